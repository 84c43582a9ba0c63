/*
 * Compares two finished evaluations sample by sample. read_run loads the answers.csv of each and,
 * where it can, the manifest in results.json; compare_evaluations matches the samples, tallies how
 * the guesses of each program found in both runs changed, and fills the tables, text and page
 * section of ComparisonFiles without writing a file. compare_command puts a command line around it
 * and writes the files when given a directory. At the other end, answers_files makes the
 * answers.csv that such a comparison reads, and baseline_check makes sure that a run to compare
 * with has one.
 */
#include "evalcompare.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "datafile.h"
#include "evalcheck.h"
#include "evalexport.h"
#include "evalrun.h"
#include "evalstats.h"
#include "evaltables.h"
#include "xml.h"
#include "manifest.h"
#include "options.h"
#include "render.h"
#include <nlohmann/json.hpp>

namespace gesture::eval {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDrawnChanges = 300;  // changed samples drawn per program on the page
constexpr std::size_t kNamedOnPage = 200;   // samples of one run only named on the page

// One sample of answers.csv.
struct Sample {
  std::string file, name;  // as the harness saw it; its last part, by which runs are matched
  int code = 0, column = 0;
  std::string ink;
  std::vector<int> guess;       // per program: -1 no guess, -2 not answered
};

// Each sample's `guess` runs parallel to `programs`. compare_evaluations keeps pointers into
// `samples`, so that vector must not change once read_run has filled it.
struct Run {
  std::vector<std::string> programs;
  std::vector<Sample> samples;
  std::string manifest;
};

// Takes a string only if the whole of it is a number that fits 16 signed bits: for "12x" stol
// stops after 2 of 3 characters and the field is refused. stol throws on text that is no number or
// too large for a long, which becomes false here. `v` is set on success only.
bool to_int(const std::string& s, int& v) {
  if (s.empty()) return false;
  std::size_t used = 0;
  try {
    const long n = std::stol(s, &used);
    if (used != s.size() || n < -32768 || n > 32767) return false;
    v = static_cast<int>(n);
  } catch (...) {
    return false;
  }
  return true;
}

// `dir` is the path opened and `shown` its form in messages. On an error `run` may be partly
// filled and is not to be used.
std::string read_run(const std::string& dir, const std::string& shown, Run& run) {
  std::string text;
  if (!read_regular_file(dir + "/answers.csv", text).empty())
    return shown + ": no answers.csv (not an evaluation, or one made before runs could be compared)";
  const auto records = csv_records(text);
  // A head has four fixed columns, two for each program and the ink's hash at the end, 5 + 2P in
  // all: two programs make 9, and an even number cannot be a head.
  if (records.empty() || records[0].size() < 5 || records[0][0] != "file" || records[0].back() != "sample_sha256" ||
      (records[0].size() - 5) % 2 != 0)
    return shown + "/answers.csv: line 1: not the head of an answers table";
  const auto& head = records[0];
  // The first heading of each pair is the program's name and a suffix of six characters, which is
  // cut off. The bound k + 1 < size keeps the loop from taking the hash column for a program.
  for (std::size_t k = 4; k + 1 < head.size(); k += 2) run.programs.push_back(head[k].substr(0, head[k].size() - 6));
  for (std::size_t r = 1; r < records.size(); ++r) {
    const auto& f = records[r];
    const std::string where = shown + "/answers.csv: line " + std::to_string(r + 1) + ": ";
    Sample s;
    // With as many fields as the head has, the pairs read below exist and `guess` gets exactly one
    // entry per program.
    if (f.size() != head.size()) return where + "expected " + std::to_string(head.size()) + " fields, got " + std::to_string(f.size());
    if (!to_int(f[1], s.column) || !to_int(f[2], s.code)) return where + "expected a column and a code";
    s.file = f[0], s.name = fs::path(f[0]).filename().string(), s.ink = f.back();
    for (std::size_t k = 4; k + 1 < f.size(); k += 2) {
      int g = -1;
      // An empty guess has two meanings, told apart by the second field of the pair: if that is
      // empty too, the program did not answer the sample (-2), otherwise it answered without a
      // guess (-1).
      if (f[k].empty()) g = f[k + 1].empty() ? -2 : -1;
      else if (!to_int(f[k], g)) return where + "expected a guess, got '" + f[k] + "'";
      s.guess.push_back(g);
    }
    run.samples.push_back(std::move(s));
  }
  std::string json_text;
  // The manifest is optional: when results.json cannot be read or parsed it stays empty, and the
  // samples are compared all the same. The false passed to parse makes bad JSON a discarded value
  // instead of an exception.
  if (read_regular_file(dir + "/results.json", json_text).empty()) {
    const nlohmann::json j = nlohmann::json::parse(json_text, nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.contains("manifest")) run.manifest = j["manifest"].dump();
  }
  return "";
}

using Key = std::tuple<std::string, int, int>;  // file name, code, column

std::string guess_name(int g) { return g < 0 ? "no guess" : character(g); }

// Counts of one program over the samples both runs answered. new_right equals old_right -
// right_wrong + wrong_right: 90 right before, 5 lost and 8 gained make 93. wrong_wrong counts only
// wrong answers whose guess changed, so the fields need not add up to `shared`.
struct Tally {
  long long shared = 0, old_right = 0, new_right = 0, right_wrong = 0, wrong_right = 0, wrong_wrong = 0;
};

struct Change {
  // Points at the new run's sample, whose path is the one opened later to draw the ink.
  const Sample* s;
  std::size_t program;  // in the new run
  int old_guess, new_guess;
  std::string kind;
};

std::string percent_text(long long k, long long n) { return n == 0 ? "" : fixed(100.0 * static_cast<double>(k) / static_cast<double>(n), 2); }

std::string p_text(double p) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", p);
  return b;
}

// Three bytes make 24 bits, written as four characters of 6 bits each. Bytes lacking at the end
// count as 0 and their characters become '=': "M" (77) gives 19, 16 and two pads, "TQ==". The
// casts to unsigned char keep bytes above 127 from turning into negative numbers.
std::string base64(std::string_view in) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const unsigned a = static_cast<unsigned char>(in[i]);
    const unsigned b = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
    const unsigned c = i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0;
    const unsigned v = a << 16 | b << 8 | c;
    out += k[v >> 18 & 63], out += k[v >> 12 & 63];
    out += i + 1 < in.size() ? k[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
  }
  return out;
}

}  // namespace

// The two reads are the only steps that can fail; `files` is untouched until both have succeeded.
std::string compare_evaluations(const std::string& old_dir, const std::string& old_shown, const std::string& new_dir,
                                const std::string& new_shown, ComparisonFiles& files) {
  Run a, b;
  if (std::string e = read_run(old_dir, old_shown, a); !e.empty()) return e;
  if (std::string e = read_run(new_dir, new_shown, b); !e.empty()) return e;
  std::map<Key, const Sample*> in_old;
  // The key holds the file's last name part instead of its path, so runs whose data lay in
  // different directories still match. Of two old samples with the same key the first is kept.
  for (const Sample& s : a.samples) in_old.try_emplace({s.name, s.code, s.column}, &s);
  std::set<Key> matched;
  std::vector<std::pair<const Sample*, const Sample*>> shared;  // old, new
  std::vector<const Sample*> only_old, only_new;
  for (const Sample& s : b.samples) {
    const auto it = in_old.find({s.name, s.code, s.column});
    // The same place is not enough: the ink's hash must agree too, and an empty hash matches
    // nothing. A sample whose ink changed thus lands in both one-run lists and is counted as
    // replaced further down.
    if (it != in_old.end() && it->second->ink == s.ink && !s.ink.empty()) {
      shared.emplace_back(it->second, &s), matched.insert(it->first);
    } else {
      only_new.push_back(&s);
    }
  }
  for (const Sample& s : a.samples)
    if (!matched.count({s.name, s.code, s.column})) only_old.push_back(&s);
  // Programs by name; those of one run only are named.
  std::vector<std::pair<std::size_t, std::size_t>> programs;  // old index, new index
  std::string one_run_programs;
  // The runs may list their programs in different orders, so each shared program is kept as a pair
  // of indexes, one into each run's guesses.
  for (std::size_t q = 0; q < b.programs.size(); ++q) {
    const auto it = std::find(a.programs.begin(), a.programs.end(), b.programs[q]);
    if (it == a.programs.end()) one_run_programs += shown_path(b.programs[q]) + " (only in " + new_shown + ") ";
    else programs.emplace_back(static_cast<std::size_t>(it - a.programs.begin()), q);
  }
  for (const std::string& p : a.programs)
    if (std::find(b.programs.begin(), b.programs.end(), p) == b.programs.end())
      one_run_programs += shown_path(p) + " (only in " + old_shown + ") ";
  // Both are indexed by the position in `programs`, whereas Change::program is an index into the
  // new run's programs; the two differ as soon as the new run has a program the old one lacks.
  std::vector<Tally> totals(programs.size());
  std::vector<std::map<int, Tally>> per_class(programs.size());
  std::vector<Change> changes;
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const auto [po, pn] = programs[k];
    for (const auto& [so, sn] : shared) {
      const int go = so->guess[po], gn = sn->guess[pn];
      // Leaving these out here keeps them out of the rates and the test alike. No guess (-1) stays
      // in and counts as wrong, since it does not equal the code.
      if (go == -2 || gn == -2) continue;  // not answered in one of the runs
      const bool ro = go == so->code, rn = gn == sn->code;
      // The same counts go to the program's total and to the tally of the character's class, which
      // is created at its first sample.
      for (Tally* t : {&totals[k], &per_class[k][sn->code]}) {
        ++t->shared, t->old_right += ro, t->new_right += rn;
        t->right_wrong += ro && !rn, t->wrong_right += !ro && rn, t->wrong_wrong += !ro && !rn && go != gn;
      }
      // With code 65, a guess going from 66 to 67 is a change from wrong to another wrong, as is
      // one going from no guess to 66; 66 in both runs is no change.
      if (ro != rn || go != gn)
        changes.push_back({sn, pn, go, gn, ro ? "right to wrong" : rn ? "wrong to right" : "wrong to another wrong"});
    }
  }
  // changes.csv and compare.csv.
  std::string& cc = files.changes_csv;
  cc = "program,file,code,character,column,change,old_guess,new_guess\n";
  // Not answered and no guess both become an empty field.
  auto guess_field = [](int g) { return g < 0 ? std::string() : std::to_string(g); };
  for (const Change& c : changes)
    cc += csv_field(b.programs[c.program]) + "," + csv_field(c.s->file) + "," + std::to_string(c.s->code) + "," +
          csv_field(character(c.s->code)) + "," + std::to_string(c.s->column) + "," + c.kind + "," +
          guess_field(c.old_guess) + "," + guess_field(c.new_guess) + "\n";
  // These rows belong to no program, so they begin with an empty field and leave both guesses
  // empty, which keeps the eight columns of the head.
  for (const auto& [list, kind] : {std::pair{&only_old, "only in old"}, {&only_new, "only in new"}})
    for (const Sample* s : *list)
      cc += "," + csv_field(s->file) + "," + std::to_string(s->code) + "," + csv_field(character(s->code)) + "," +
            std::to_string(s->column) + "," + kind + ",,\n";
  std::string& pc = files.compare_csv;
  pc = "program,code,character,samples,old_top1,new_top1,change,right_to_wrong,wrong_to_right,wrong_to_another_wrong,"
       "p_value\n";
  // Gives the columns from `samples` on; the caller puts program, code and character before them.
  // Rates are fractions here, while the text and the page show percent. Without shared samples the
  // two rates and the change stay empty, so nothing is divided by zero.
  auto tally_row = [&](const Tally& t) {
    const double d = t.shared == 0 ? 0 : static_cast<double>(t.new_right - t.old_right) / static_cast<double>(t.shared);
    return std::to_string(t.shared) + "," + (t.shared ? fixed(static_cast<double>(t.old_right) / static_cast<double>(t.shared), 6) : "") + "," +
           (t.shared ? fixed(static_cast<double>(t.new_right) / static_cast<double>(t.shared), 6) : "") + "," +
           (t.shared ? fixed(d, 6) : "") + "," + std::to_string(t.right_wrong) + "," + std::to_string(t.wrong_right) + "," +
           std::to_string(t.wrong_wrong) + "," + p_text(mcnemar_exact(t.right_wrong, t.wrong_right)) + "\n";
  };
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const std::string& name = b.programs[programs[k].second];
    // The row over all classes has "all" for its code and an empty character.
    pc += csv_field(name) + ",all,," + tally_row(totals[k]);
    for (const auto& [code, t] : per_class[k])
      pc += csv_field(name) + "," + std::to_string(code) + "," + csv_field(character(code)) + "," + tally_row(t);
  }
  // What else differs.
  std::string changed_programs;
  const std::string differences = manifest_differences(a.manifest, b.manifest, changed_programs);
  // The text.
  std::string& t = files.text;
  // A sample of one run only at a place (file name, code, column) the other run also has: replaced.
  std::set<Key> new_places;
  for (const Sample* s : only_new) new_places.insert({s->name, s->code, s->column});
  std::size_t replaced = 0;
  // The set holds each place once, so every old sample adds 0 or 1.
  for (const Sample* s : only_old) replaced += new_places.count({s->name, s->code, s->column});
  t = "compared " + old_shown + " (old) with " + new_shown + " (new): " + std::to_string(shared.size()) +
      " samples in both, " + std::to_string(only_old.size()) + " only in old, " + std::to_string(only_new.size()) +
      " only in new" +
      (replaced == 0 ? "" : " (" + std::to_string(replaced) + " replaced: the same file name, code and column, other ink)") +
      "\n";
  // Each entry was added with a space after it; the last one is cut off here.
  if (!one_run_programs.empty()) t += "programs of one run only: " + one_run_programs.substr(0, one_run_programs.size() - 1) + "\n";
  char line[300];
  // snprintf cuts a line at 299 characters, so a very long program name cannot run past the
  // buffer. In the rows below the percent columns are one narrower than here, as the % sign takes
  // the last place.
  std::snprintf(line, sizeof line, "%-10s %8s %9s %9s %8s %12s %12s %12s %10s\n", "program", "samples", "old top-1",
                "new top-1", "change", "right>wrong", "wrong>right", "wrong>wrong", "p");
  t += line;
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const Tally& x = totals[k];
    std::snprintf(line, sizeof line, "%-10s %8lld %8s%% %8s%% %+7.2f%% %12lld %12lld %12lld %10s\n",
                  shown_path(b.programs[programs[k].second]).c_str(), x.shared, percent_text(x.old_right, x.shared).c_str(),
                  percent_text(x.new_right, x.shared).c_str(),
                  x.shared ? 100.0 * static_cast<double>(x.new_right - x.old_right) / static_cast<double>(x.shared) : 0.0,
                  x.right_wrong, x.wrong_right, x.wrong_wrong, p_text(mcnemar_exact(x.right_wrong, x.wrong_right)).c_str());
    t += line;
  }
  t += changes.empty() ? "no answer changed\n" : "answers changed:\n";
  for (const Change& c : changes)
    t += "  " + shown_path(b.programs[c.program]) + " " + shown_path(c.s->name) + " column " + std::to_string(c.s->column) + " " +
         character(c.s->code) + ": " + c.kind + " (" + guess_name(c.old_guess) + " -> " + guess_name(c.new_guess) + ")\n";
  if (!only_old.empty() || !only_new.empty()) t += "samples of one run only:\n";
  for (const auto& [list, kind] : {std::pair{&only_old, "only in old"}, {&only_new, "only in new"}})
    for (const Sample* s : *list)
      t += "  " + shown_path(s->name) + " column " + std::to_string(s->column) + " " + character(s->code) + ": " + kind +
           "\n";
  if (!changed_programs.empty()) t += "programs changed: " + shown_path(changed_programs) + "\n";
  t += differences.empty() ? "the runs differ in nothing else but their times\n" : "the runs also differ in:\n";
  // Walks the differences line by line. Each one has to end in a newline: without it `end` would
  // be npos, end + 1 would wrap to 0 and the loop would start over. The same holds for the list of
  // the page below.
  for (std::size_t at = 0; at < differences.size();) {
    const std::size_t end = differences.find('\n', at);
    t += "  " + shown_path(differences.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  // The page's section: the table, the changed samples drawn from the new run's files, the
  // samples of one run only named.
  std::string& h = files.html;
  h = "<h2 id=\"changes\">Changes from " + xml_escaped(old_shown) + "</h2>\n<p>" + std::to_string(shared.size()) +
      " samples in both runs, " + std::to_string(only_old.size()) + " only in " + xml_escaped(old_shown) + ", " +
      std::to_string(only_new.size()) + " only in " + xml_escaped(new_shown) + ".</p>\n";
  if (!differences.empty() || !changed_programs.empty()) {
    h += "<ul class=\"err\">\n";
    if (!changed_programs.empty()) h += "<li>programs changed: " + xml_escaped(changed_programs) + "</li>\n";
    for (std::size_t at = 0; at < differences.size();) {
      const std::size_t end = differences.find('\n', at);
      h += "<li>" + xml_escaped(differences.substr(at, end - at)) + "</li>\n";
      at = end + 1;
    }
    h += "</ul>\n";
  }
  h += "<table id=\"change-table\">\n<tr><th>program</th><th>samples</th><th>old top-1</th><th>new top-1</th>"
       "<th>right to wrong</th><th>wrong to right</th><th>wrong to another wrong</th><th>McNemar p</th></tr>\n";
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const Tally& x = totals[k];
    h += "<tr><td>" + xml_escaped(b.programs[programs[k].second]) + "</td><td>" + std::to_string(x.shared) +
         "</td><td>" + percent_text(x.old_right, x.shared) + "%</td><td>" + percent_text(x.new_right, x.shared) +
         "%</td><td>" + std::to_string(x.right_wrong) + "</td><td>" + std::to_string(x.wrong_right) + "</td><td>" +
         std::to_string(x.wrong_wrong) + "</td><td>" + p_text(mcnemar_exact(x.right_wrong, x.wrong_right)) +
         "</td></tr>\n";
  }
  h += "</table>\n";
  // Collects what to draw by file first, so that each data file is read once for all programs. The
  // key is the store slot and column, the same that is looked up in `kept` when the cells are
  // made.
  std::map<std::string, std::set<std::pair<int, int>>> wanted;
  std::vector<std::size_t> drawn_of(b.programs.size(), 0);
  // The count goes up for each change, drawn or not, so only a program's first 300 are asked for.
  for (const Change& c : changes)
    if (drawn_of[c.program]++ < kDrawnChanges) wanted[c.s->file].insert({store_slot(c.s->code), c.s->column});
  std::map<std::string, SampleInk> inks;
  for (const auto& [file, keys] : wanted) read_sample_ink(file, keys, inks[file]);  // what it reads is drawn
  for (std::size_t q = 0; q < b.programs.size(); ++q) {
    std::vector<SheetSample> cells;
    std::size_t total = 0;
    for (const Change& c : changes) {
      if (c.program != q) continue;
      // Counted before the limit and before the ink is looked up, so the title tells how many
      // changes there are beside how many are drawn, such as 300 of 412.
      ++total;
      if (cells.size() == kDrawnChanges) continue;
      // A file of which nothing was asked for gets an empty entry here, and its changes are
      // skipped just below. Adding entries to a std::map does not move the others.
      const SampleInk& ink = inks[c.s->file];
      const auto it = ink.kept.find({store_slot(c.s->code), c.s->column});
      if (it == ink.kept.end()) continue;
      // The cell holds a pointer to the ink inside `inks`, which therefore has to outlive the call
      // of draw_sheet.
      cells.push_back({c.s->code, "col " + std::to_string(c.s->column) + ": " + (c.old_guess < 0 ? "none" : character(c.old_guess)) +
                                      " > " + (c.new_guess < 0 ? "none" : character(c.new_guess)), &it->second});
    }
    if (total == 0) continue;
    const std::string title = b.programs[q] + ": " + std::to_string(cells.size()) + " of " + std::to_string(total) +
                              " changed answers, true character, column: old guess > new guess";
    // The drawing goes into the page itself as a data URI, so the page needs no image files beside
    // it.
    h += "<h3>" + xml_escaped(b.programs[q]) + "</h3>\n<img id=\"changes-" + xml_escaped(b.programs[q]) +
         "\" alt=\"" + xml_escaped(b.programs[q] + ": changed answers") + "\" src=\"data:image/svg+xml;base64," +
         base64(draw_sheet(title, cells)) + "\">\n";
  }
  if (!only_old.empty() || !only_new.empty()) {
    h += "<p>Samples of one run only (all of them in changes.csv):</p>\n<ul id=\"one-run\">\n";
    std::size_t named = 0;
    for (const auto& [list, kind] : {std::pair{&only_old, "only in old"}, {&only_new, "only in new"}})
      for (const Sample* s : *list)
        if (named++ < kNamedOnPage)
          h += "<li>" + xml_escaped(s->name) + " column " + std::to_string(s->column) + " " +
               xml_escaped(character(s->code)) + ": " + kind + "</li>\n";
    h += "</ul>\n";
  }
  return "";
}

// Each data file's ink is read once, however many programs answered it. The test with count has to
// come before inks[a.file], which creates the entry. The first file that cannot be read ends the
// work before anything is added to `files`; a program without answers gets no confusion table.
std::string answers_files(const std::vector<std::string>& programs,
                          const std::vector<std::vector<AnswerLine>>& answers,
                          std::vector<std::pair<std::string, std::string>>& files) {
  std::map<std::string, SampleInk> inks;
  for (const auto& program_answers : answers)
    for (const AnswerLine& a : program_answers)
      if (!inks.count(a.file))
        if (std::string e = read_sample_ink(a.file, {}, inks[a.file]); !e.empty()) return e;
  files.emplace_back("answers.csv", answers_csv(programs, answers, inks));
  for (std::size_t p = 0; p < programs.size(); ++p)
    if (!answers[p].empty()) files.emplace_back("confusion_" + programs[p] + ".csv", confusion_csv(answers[p]));
  return "";
}

// An empty `baseline` means none was asked for. `dir` is compared as text with the resolved path,
// so it has to be in resolved form as well for the run's own directory to be recognized. lstat
// does not follow links, so an answers.csv that is a link is refused.
std::string baseline_check(const std::string& baseline, const std::string& dir) {
  if (baseline.empty()) return "";
  std::string resolved;
  if (std::string e = resolve_existing(baseline, resolved); !e.empty()) return "--baseline " + e;
  if (resolved == dir) return "--baseline " + shown_path(baseline) + ": the directory this run writes into";
  struct stat st;
  if (lstat((resolved + "/answers.csv").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return "--baseline " + shown_path(baseline) +
           ": no answers.csv (not an evaluation, or one made before runs could be compared)";
  return "";
}

// Returns 0 when the comparison was made, whether or not answers changed, and 2 on any error,
// wrong usage included. The report goes to `out` only after the files are written, so a failed
// write leaves `out` empty.
int compare_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> dirs;
  std::string to;
  auto usage = [&](const std::string& e) {
    err << "gesturetool compare: " << e << "\nusage: gesturetool compare OLD_DIR NEW_DIR [-o DIR]\n";
    return 2;
  };
  static constexpr OptionRule kOptions[] = {{"-o", OptionRule::kText}};
  ParsedArgs parsed;
  if (std::string e = parse_options(args, kOptions, parsed); !e.empty()) return usage(e);
  dirs.assign(parsed.operands.begin(), parsed.operands.end());
  for (const GivenOption& g : parsed.options) to = g.value;
  if (dirs.size() != 2) return usage("expected OLD_DIR and NEW_DIR, got " + std::to_string(dirs.size()));
  auto fail = [&](const std::string& e) {
    err << "gesturetool compare: " << e << "\n";
    return 2;
  };
  ComparisonFiles files;
  if (std::string e = compare_evaluations(dirs[0], shown_path(dirs[0]), dirs[1], shown_path(dirs[1]), files); !e.empty())
    return fail(e);
  if (!to.empty()) {
    // When DIR does not exist yet, opening the iterator sets `ec` and the scan ends at once;
    // create_directories then makes the directory or reports why it cannot.
    std::error_code ec;
    // Its own files are replaced; anything else in DIR is left alone and nothing is written.
    for (fs::directory_iterator it(to, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // symlink_status looks at the entry itself, so a link is refused even under one of the
      // expected names.
      if (std::none_of(std::begin(kCompareFiles), std::end(kCompareFiles), [&](const char* f) { return name == f; }) ||
          it->symlink_status().type() != fs::file_type::regular)
        return fail(shown_path(to) + "/" + shown_path(name) + ": not made by gesturetool compare; nothing written");
    }
    fs::create_directories(to, ec);
    if (ec) return fail(shown_path(to) + ": " + ec.message());
    // files.html is only a section, without head or body, so it is wrapped here to make a page
    // that stands alone.
    const std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                             xml_escaped(dirs[0] + " and " + dirs[1]) +
                             "</title>\n<style>body{font:14px sans-serif;margin:1em 2em}table{border-collapse:collapse}"
                             "td,th{border:1px solid #ccc;padding:2px 6px}.err{color:#a00}img{display:block;max-width:100%}"
                             "</style>\n</head>\n<body>\n" + files.html + "</body>\n</html>\n";
    // These names have to be among kCompareFiles, or a second run into the same DIR would refuse
    // its own earlier files.
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"changes.csv", &files.changes_csv},
                                     {"compare.csv", &files.compare_csv}, {"compare.html", &page}})
      if (std::string e = put_own_file(to + "/" + name, *text); !e.empty()) return fail(e);
  }
  out << files.text;
  if (!to.empty()) out << "wrote " << shown_path(to) << "/changes.csv, compare.csv, compare.html\n";
  return 0;
}

}  // namespace gesture::eval
