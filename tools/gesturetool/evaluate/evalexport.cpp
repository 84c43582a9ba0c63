/*
 * Turns data files and answers into what the evaluation exports: a hash of each sample's ink, a
 * confusion table and a table of answers by sample. read_sample_ink walks a data file with
 * InkReader, which fills a SampleInk by slot and column; answers_csv then looks the hashes up
 * through ink_of. csv_records goes the other way and splits CSV text into fields.
 */
#include "evalexport.h"

#include <algorithm>
#include <tuple>

#include "evalcheck.h"
#include "evaltables.h"
#include "render.h"

namespace gesture::eval {

namespace {

// Every instance hashed over its strokes' points in order; a later record of a slot replaces
// what an earlier one gave, as in the harness's store.
class InkReader : public Visitor {
 public:
  // Both arguments are held by reference and must outlive the reader.
  InkReader(const std::set<std::pair<int, int>>& keep, SampleInk& ink) : keep_(keep), ink_(ink) {}
  // An instance is hashed only when the next record or instance begins, so the last one of a file
  // is hashed here.
  ~InkReader() override { finish(); }
  void record(std::size_t, int code, int) override {
    // Must come before slot_ changes, or the open instance would be filed under the new record's
    // slot.
    finish();
    slot_ = store_slot(code);
    // Keys sort by slot, then column, so this range is every column of the slot from 0 up.
    // Dropping them all matters when the later record has fewer instances than the earlier one.
    ink_.sha256.erase(ink_.sha256.lower_bound({slot_, 0}), ink_.sha256.lower_bound({slot_ + 1, 0}));
    ink_.kept.erase(ink_.kept.lower_bound({slot_, 0}), ink_.kept.lower_bound({slot_ + 1, 0}));
  }
  void instance(int column, int) override {
    finish();
    column_ = column, open_ = true, text_.clear();
    // Points at the stored copy when the caller asked for this sample, else null, so that stroke()
    // copies only wanted ink. Assigning a new Instance clears what was there.
    kept_ = keep_.count({slot_, column}) ? &(ink_.kept[{slot_, column}] = Instance()) : nullptr;
  }
  void stroke(int, int num_pts, std::span<const Point> stored) override {
    // The point count marks where each stroke begins, so the same points divided differently hash
    // differently. Points (1,2) and (3,4) in one stroke give "s2:1,2;3,4;", in two strokes
    // "s1:1,2;s1:3,4;". With num_pts 0 the stored points are ignored.
    text_ += "s" + std::to_string(num_pts == 0 ? 0 : stored.size()) + ":";
    if (num_pts != 0)
      for (const Point& p : stored) text_ += std::to_string(p.x) + "," + std::to_string(p.y) + ";";
    if (kept_ != nullptr) kept_->emplace_back(num_pts == 0 ? Stroke() : Stroke(stored.begin(), stored.end()));
  }
  void finish() {
    // open_ makes repeated calls harmless; without it the first record would file a hash for no
    // instance.
    if (open_) ink_.sha256[{slot_, column_}] = sha256_hex(text_);
    open_ = false;
  }

 private:
  const std::set<std::pair<int, int>>& keep_;
  SampleInk& ink_;
  int slot_ = 0, column_ = 0;
  bool open_ = false;
  std::string text_;
  Instance* kept_ = nullptr;
};

std::string guess_field(int guess, int weight) { return is_no_guess(guess, weight) ? "" : std::to_string(guess); }

}  // namespace

// Inside quotes, commas and line ends belong to the field, and a doubled quote stands for one.
// `any` tells whether the current line has begun, so a final newline adds no extra record, while a
// last line without one is still returned.
std::vector<std::vector<std::string>> csv_records(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> rec;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true, any = true;
    } else if (c == ',') {
      rec.push_back(std::move(field)), field.clear(), any = true;
    } else if (c == '\n') {
      rec.push_back(std::move(field)), field.clear();
      records.push_back(std::move(rec)), rec.clear(), any = false;
    } else {
      field += c, any = true;
    }
  }
  if (any) rec.push_back(std::move(field)), records.push_back(std::move(rec));
  return records;
}

// On damage the error is returned, but what was read before it stays in `ink`.
std::string read_sample_ink(const std::string& path, const std::set<std::pair<int, int>>& keep, SampleInk& ink) {
  std::string bytes;
  if (std::string e = read_regular_file(path, bytes); !e.empty()) return e;
  std::optional<Damage> damage;
  {
    InkReader reader(keep, ink);
    damage = walk(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), reader);
  }
  return damage ? path + ": " + damage->what + " at byte " + std::to_string(damage->byte) : "";
}

// Uses the same store_slot mapping as InkReader, so the keys match; an unknown file or sample
// gives "".
std::string ink_of(const std::map<std::string, SampleInk>& inks, const AnswerLine& a) {
  const auto f = inks.find(a.file);
  if (f == inks.end()) return "";
  const auto s = f->second.sha256.find({store_slot(a.code), a.column});
  return s == f->second.sha256.end() ? "" : s->second;
}

std::string confusion_csv(const std::vector<AnswerLine>& answers) {
  std::map<int, std::map<int, long long>> cells;  // true class -> first guess (-1: none) -> count
  std::set<int> guessed;
  for (const AnswerLine& a : answers) {
    const int g = first_guess(a);
    ++cells[a.code][g];
    // True classes get a column even when nobody guessed them. Three samples of 97 answered 97, 98
    // and nothing give columns 97 and 98 and the counts 3, 1, 1 and 1 for no_guess.
    guessed.insert(a.code);
    if (g >= 0) guessed.insert(g);
  }
  std::string s = "code,character,samples";
  for (const int g : guessed) s += "," + std::to_string(g);
  s += ",no_guess\n";
  for (const auto& [code, row] : cells) {
    long long n = 0;
    for (const auto& [g, count] : row) n += count;
    s += std::to_string(code) + "," + csv_field(character(code)) + "," + std::to_string(n);
    for (const int g : guessed) s += "," + std::to_string(row.count(g) ? row.at(g) : 0);
    s += "," + std::to_string(row.count(-1) ? row.at(-1) : 0) + "\n";
  }
  return s;
}

// Merges the programs' answers into one row per sample, in the order samples are first met.
// `answers` needs an entry for every program.
std::string answers_csv(const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                        const std::map<std::string, SampleInk>& inks) {
  using Key = std::tuple<std::string, int, int>;  // file, code, column
  std::map<Key, std::size_t> index;
  struct Sample {
    const AnswerLine* first;
    std::vector<const AnswerLine*> by_program;
  };
  std::vector<Sample> samples;
  for (std::size_t p = 0; p < programs.size(); ++p)
    for (const AnswerLine& a : answers[p]) {
      // samples.size() is the index the new sample will get, so the push must follow at once when
      // the key was added.
      const auto [it, added] = index.try_emplace(Key{a.file, a.code, a.column}, samples.size());
      if (added) samples.push_back({&a, std::vector<const AnswerLine*>(programs.size(), nullptr)});
      samples[it->second].by_program[p] = &a;
    }
  std::string s = "file,column,code,character";
  for (const std::string& p : programs) s += "," + csv_field(p + "_guess") + "," + csv_field(p + "_weight");
  s += ",sample_sha256\n";
  for (const Sample& x : samples) {
    const AnswerLine& a = *x.first;
    s += csv_field(a.file) + "," + std::to_string(a.column) + "," + std::to_string(a.code) + "," +
         csv_field(character(a.code));
    // A program without an answer leaves two empty fields, keeping the columns aligned; one that
    // answered without a guess leaves only the guess empty.
    for (const AnswerLine* b : x.by_program)
      s += b == nullptr ? ",," : "," + guess_field(b->guess[0], b->weight[0]) + "," + std::to_string(b->weight[0]);
    s += "," + ink_of(inks, a) + "\n";
  }
  return s;
}

}  // namespace gesture::eval
