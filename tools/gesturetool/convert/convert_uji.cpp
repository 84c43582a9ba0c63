/*
 * Reads handwriting samples from a line-based text format with a keyword at the start of each
 * line. run hands each line to the step for its keyword: WORD opens a sample, NUMSTROKES says how
 * many strokes it has, and each POINTS line adds one. The sample goes to the output as soon as its
 * last stroke is in. A fault drops only the sample it is in, and reading resumes at the next WORD.
 */
#include "convert_uji.h"

#include "textscan.h"

namespace gesture {
namespace {

// "trn_UJI_W01-01": the writer is the part after the last '_' up to the '-' that numbers the
// writer's repetitions; an id without that shape names the writer as a whole.
std::string writer_of(std::string_view id, const std::string& file) {
  if (id.empty()) return file;
  const std::size_t underscore = id.rfind('_');
  if (underscore != std::string_view::npos) id.remove_prefix(underscore + 1);
  // A dash in front is not taken as the separator, since cutting there would leave an empty
  // writer.
  if (const std::size_t dash = id.find('-'); dash != std::string_view::npos && dash > 0) id = id.substr(0, dash);
  return std::string(id);
}

// open_ says that sample_ is being filled. lost_ says that lines outside a sample have been
// reported or belong to a refused one, so more of them pass in silence until WORD clears it.
class UjiReader {
 public:
  UjiReader(const std::string& file, InkSet& out) : file_(file), out_(out) {}

  void run(std::string_view text) {
    // A byte order mark is no part of the first line.
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::string_view line;
    while (next_line(text, pos, line)) {
      ++line_no_;
      std::string_view rest = line;
      const std::string_view key = next_token(rest);
      // Blank lines and // lines are skipped but already counted, so reported line numbers match
      // the file.
      if (key.empty() || key.starts_with("//")) continue;
      if (key == "WORD") {
        if (open_)
          problem(sample_.line, "sample ends after " + std::to_string(strokes_seen_) + " of " +
                                    std::to_string(strokes_wanted_) + " strokes");
        start(rest);
      } else if (!open_) {
        // One message per run of lines that belong to no sample.
        if (!lost_) problem(line_no_, "expected WORD, got '" + std::string(key) + "'", "");
        lost_ = true;
      } else if (key == "NUMSTROKES") {
        numstrokes(rest);
      } else if (key == "POINTS") {
        points(rest);
      } else {
        fail("expected " + std::string(strokes_wanted_ < 0 ? "NUMSTROKES" : "POINTS") + ", got '" + std::string(key) +
             "'");
      }
    }
    if (open_)
      problem(sample_.line, "file ends after " + std::to_string(strokes_seen_) + " of " +
                                std::to_string(strokes_wanted_ < 0 ? 0 : strokes_wanted_) + " strokes");
  }

 private:
  void start(std::string_view rest) {
    lost_ = false;
    const std::string_view label = next_token(rest);
    const std::string_view id = next_token(rest);
    // Replaces the whole sample, since the last one may have been moved from or left half filled.
    sample_ = InkSample{};
    sample_.line = line_no_;
    sample_.label = label;
    if (label.empty() || !trimmed(rest).empty()) {
      problem(line_no_, "expected 'WORD LABEL ID'", std::string(label));
      return;
    }
    sample_.writer = writer_of(id, file_);
    if (id.starts_with("trn_") || id.starts_with("tst_")) sample_.part = id.substr(0, 3);
    sample_.source = file_;
    sample_.file = file_;
    open_ = true;
    // -1 means that NUMSTROKES has not been read; numstrokes and points both test the sign to
    // enforce the order.
    strokes_wanted_ = -1;
    strokes_seen_ = 0;
  }

  void numstrokes(std::string_view rest) {
    long long n = 0;
    if (strokes_wanted_ >= 0) return fail("second NUMSTROKES");
    const std::string_view t = next_token(rest);
    if (!parse_integer(t, n) || n < 1 || n > 32767 || !trimmed(rest).empty())
      return fail("expected 'NUMSTROKES n' with n from 1 to 32767");
    strokes_wanted_ = static_cast<int>(n);
  }

  void points(std::string_view rest) {
    if (strokes_wanted_ < 0) return fail("POINTS before NUMSTROKES");
    long long k = 0;
    if (!parse_integer(next_token(rest), k) || k < 1 || next_token(rest) != "#")
      return fail("expected 'POINTS k # x y ...' with k at least 1");
    long long got = 0;
    // Takes two tokens a round, t for x and ty for y: 'POINTS 2 # 1 2 3 4' ends with got at 2.
    for (std::string_view t = next_token(rest); !t.empty(); t = next_token(rest), ++got) {
      InkPoint p;
      const std::string_view ty = next_token(rest);
      if (!parse_real(t, p.x) || !parse_real(ty, p.y)) {
        if (ty.empty() && parse_real(t, p.x)) return fail("odd number of coordinates");
        return fail("bad coordinate in point " + std::to_string(got + 1));
      }
      sample_.points.push_back(p);
    }
    if (got != k) return fail("POINTS says " + std::to_string(k) + " points, the line has " + std::to_string(got));
    // The end is a running total over the sample: strokes of 3 and 2 points give 3 and 5.
    sample_.stroke_end.push_back(static_cast<std::uint32_t>(sample_.points.size()));
    // Closing here means that a POINTS line beyond the promised count leaves the finished sample
    // alone and is reported as a line outside any sample.
    if (++strokes_seen_ == strokes_wanted_) {
      out_.samples.push_back(std::move(sample_));
      open_ = false;
    }
  }

  // Takes the label from sample_, so it is for use while a sample is open, before sample_ is moved
  // out.
  void problem(int line, std::string what) { problem(line, std::move(what), sample_.label), open_ = false; }
  void problem(int line, std::string what, std::string label) {
    out_.problems.push_back({file_, line, std::move(what), std::move(label)});
    open_ = false;
  }
  // Drops the open sample; the lines up to the next WORD belong to it and say nothing more.
  void fail(std::string what) {
    problem(line_no_, std::move(what));
    lost_ = true;
  }

  const std::string& file_;
  InkSet& out_;
  int line_no_ = 0;
  InkSample sample_;
  bool open_ = false;
  bool lost_ = false;
  int strokes_wanted_ = -1;
  int strokes_seen_ = 0;
};

}  // namespace

void read_uji(std::string_view text, const std::string& file, InkSet& out) { UjiReader(file, out).run(text); }

}  // namespace gesture
