/*
 * Trains and tests recognizer programs in processes of their own and turns the logs they leave
 * into tables of accuracy, speed and memory. evaluate checks the data files, plans a unit for
 * every program and fold, splits it into shards by test column and writes a directory for each
 * job. The jobs run at once, or one by one through the commands in jobs.txt. collect then reads
 * the plan back from disk, even within the same run, checks data and logs against it and writes
 * the results, so plan_text and read_plan must agree on the format.
 */
#include "evaluate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "datafile.h"
#include "evalcheck.h"
#include "evaljobs.h"
#include "evalprocess.h"
#include "evalreport.h"
#include "evalrun.h"
#include "evalstats.h"
#include "outputs.h"
#include "render.h"
#include "textscan.h"

namespace gesture {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlanFile = "evaluate.txt";
// read_plan wants exactly this line, so changing it makes --collect and --force refuse directories
// planned before.
constexpr const char* kPlanHead = "gesturetool evaluate plan 1";
constexpr int kStderrTail = 400;      // bytes of a failed job's error stream shown in its row
constexpr int kLastColumn = 32767;    // the harness's columns are 16-bit

// What evaluate reads back of its own directories: regular files only (a FIFO or a device put in
// a file's place is refused without waiting on it).
std::string slurp(const std::string& path, bool& ok) {
  std::string bytes;
  ok = read_regular_file(path, bytes).empty();
  return bytes;
}

// Does not tell the caller that a read failed; it serves callers that look for text in a job's
// output and do without it when it is missing.
std::string slurp(const std::string& path) {
  bool ok;
  return slurp(path, ok);
}

// Every file of an evaluation is made fresh: what someone planted at its name is replaced.
std::string put_file(const std::string& path, std::string_view text) { return put_own_file(path, text); }

// A word for a POSIX shell: single-quoted, a quote inside as '\''.
std::string shell_quoted(std::string_view s) {
  // The quote is closed, an escaped quote added and a new one opened: it's becomes 'it'\''s'.
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Fields without a comma, quote or line end pass unchanged. In the others a quote is doubled, so a
// "b" becomes "a ""b""".
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Valid JSON whatever the bytes: a byte that is not part of well-formed UTF-8 becomes U+FFFD.
std::string json_string(std::string_view s) {
  // The library's default handler throws on bytes that are not UTF-8, and error texts and paths
  // may hold such bytes. The indent of -1 keeps the string on one line.
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string html_escaped(std::string_view s) {
  std::string q;
  for (const char c : s) {
    switch (c) {
      case '<': q += "&lt;"; break;
      case '>': q += "&gt;"; break;
      case '&': q += "&amp;"; break;
      case '"': q += "&quot;"; break;
      default: q += c;
    }
  }
  return q;
}

// NaN marks a figure that does not exist, and here it becomes an empty cell in the tables and the
// CSV.
std::string fixed(double v, int digits) {
  if (!std::isfinite(v)) return "";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// ---- Finding the programs --------------------------------------------------------------------

bool executable(const fs::path& p) {
  std::error_code ec;
  // The file type is tested as well because a directory can also pass X_OK. Links are followed, so
  // a link to a program counts as one.
  return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

// --bin DIR; else the build tree's programs beside tools/gesturetool; else gesturetool's own
// directory (an installation); else PATH. "" when not found.
std::string find_program(const std::string& name, const std::string& bin, const std::string& self) {
  std::error_code ec;
  // The directory resolved, the name kept: a program may be a symbolic link named as the program
  // it stands for (a --bin of links to several builds), and its job names it so.
  if (!bin.empty()) return executable(fs::path(bin) / name) ? (fs::canonical(bin, ec) / name).string() : "";
  // Reached only without --bin, so a program missing from that directory is not quietly taken from
  // elsewhere. With self at build/tools/gesturetool/gesturetool the first place tried is
  // build/programs, the second self's own directory.
  const fs::path here = fs::absolute(self).parent_path();
  for (const fs::path& p : {here / ".." / ".." / "programs" / name, here / name})
    if (executable(p)) return (fs::weakly_canonical(p.parent_path()) / name).string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view d = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty element of PATH, which a shell reads as the current directory, is passed over.
    if (!d.empty() && executable(fs::path(d) / name)) return (fs::canonical(fs::path(d), ec) / name).string();
  }
  return "";
}

// ---- The plan: units (a program on one train/test pair) and their jobs ------------------------

struct Unit {
  // Also the name of the program's directory in the output, hence the checks of
  // valid_program_name.
  std::string program;
  int fold = 0;  // from 1 with --folds; 0 without
  // Both ends are included. The ranges start at column 1, follow one another without a gap and end
  // at kLastColumn; read_plan refuses anything else.
  std::vector<std::pair<int, int>> ranges;  // test columns of each shard
  std::string test;
  // Needed while the job files are written. The plan does not record it, so it is empty in units
  // that come from read_plan.
  std::vector<std::string> train;
};

std::string unit_dir(const std::string& dir, const Unit& u) {
  return dir + "/" + u.program + (u.fold > 0 ? "/fold-" + std::to_string(u.fold) : "");
}

// An unsharded unit runs in its own directory, so its log already lies where a merged one would
// go. With three ranges the jobs go to shard-1 to shard-3 below it, for example
// DIR/prog/fold-2/shard-3. The path depends on the number of ranges, so the plan must give back
// every one of them.
std::string job_dir(const std::string& dir, const Unit& u, std::size_t shard) {
  return u.ranges.size() == 1 ? unit_dir(dir, u) : unit_dir(dir, u) + "/shard-" + std::to_string(shard + 1);
}

// The data files as the plan found them, in the order given: TRAIN, TEST or the folds.
using PlannedData = std::vector<std::pair<std::string, Fingerprint>>;

// The data lines come first because read_plan refuses one that follows a unit. A unit without
// folds and with two shards reads: unit, name, 0, test file, 1-40, 41-32767, separated by tabs.
std::string plan_text(const std::vector<Unit>& units, const PlannedData& data) {
  std::string s = std::string(kPlanHead) + "\n";
  for (const auto& [path, f] : data) s += fingerprint_line(path, f) + "\n";
  for (const Unit& u : units) {
    s += "unit\t" + u.program + "\t" + std::to_string(u.fold) + "\t" + u.test;
    for (const auto& [a, b] : u.ranges)
      s.append("\t").append(std::to_string(a)).append("-").append(std::to_string(b));  // not "\t" + ...: -Wrestrict
    s += "\n";
  }
  return s;
}

bool valid_program_name(std::string_view n);

// Reads DIR/evaluate.txt, checking every name that comes back from it: program names that name a
// directory of DIR and nothing else, folds and shards in the bounds evaluate plans, column ranges
// that cover the columns in order, and test files among the plan's data files.
std::string read_plan(const std::string& dir, std::vector<Unit>& units, PlannedData& data) {
  // On an error units and data may hold what was read up to the damaged line, so callers must not
  // use them then.
  std::string text;
  if (std::string e = read_regular_file(dir + "/" + kPlanFile, text); !e.empty())
    return dir + ": no " + kPlanFile + " (not a directory that gesturetool evaluate made)";
  std::size_t pos = 0;
  std::string_view line;
  if (!next_line(text, pos, line) || line != kPlanHead) return dir + "/" + kPlanFile + ": not a plan";
  // Two units of the same program and fold would share one directory, and the same log would be
  // counted twice.
  std::set<std::pair<std::string, int>> seen;
  for (int n = 2; next_line(text, pos, line); ++n) {
    const std::string damaged = dir + "/" + kPlanFile + ":" + std::to_string(n) + ": damaged";
    if (line.starts_with("data\t")) {
      // Added first and filled in place by the parser; a line that does not parse ends the
      // reading, so a half-filled entry is never used.
      std::pair<std::string, Fingerprint>& d = data.emplace_back();
      if (!units.empty() || !parse_fingerprint_line(line.substr(5), d.first, d.second)) return damaged;
      continue;
    }
    std::vector<std::string_view> f;
    // Cuts the line at its tabs from the front and eats it up on the way; what is left after the
    // last tab is the last field, added below.
    for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
      f.push_back(line.substr(0, tab));
    f.push_back(line);
    Unit u;
    long long fold = -1;
    // Four fixed fields and 1 to 4096 ranges, the same limit as --shards. The size is tested
    // first, so that a short line is refused before its missing fields are looked at.
    const bool shape = f.size() >= 5 && f.size() <= 4 + 4096 && f[0] == "unit" && valid_program_name(f[1]) &&
                       parse_integer(f[2], fold) && fold >= 0 && fold <= 4096;
    if (!shape) return damaged;
    u.program = f[1], u.fold = static_cast<int>(fold), u.test = f[3];
    if (!seen.emplace(u.program, u.fold).second) return damaged + " (a second unit of " + u.program + ")";
    if (std::none_of(data.begin(), data.end(), [&](const auto& d) { return d.first == u.test; }))
      return damaged + " (a test file the plan does not name as data)";
    for (std::size_t k = 4; k < f.size(); ++k) {
      const std::size_t dash = f[k].find('-');
      long long a = 0, b = 0;
      // The one column at which the next range may begin: 1 for the first, 41 after 1-40. A gap
      // would lose samples without a word and an overlap would count them twice.
      const long long from = u.ranges.empty() ? 1 : u.ranges.back().second + 1;
      if (dash == std::string_view::npos || !parse_integer(f[k].substr(0, dash), a) ||
          !parse_integer(f[k].substr(dash + 1), b) || a != from || b < a || b > kLastColumn)
        return damaged;
      u.ranges.emplace_back(static_cast<int>(a), static_cast<int>(b));
    }
    if (u.ranges.back().second != kLastColumn) return damaged;
    units.push_back(std::move(u));
  }
  return "";
}

// ---- The data files ---------------------------------------------------------------------------

struct DataFile {
  std::string path;
  std::map<int, int> columns;  // store slot -> instances; a later record of a slot replaces an earlier one
  long long samples = 0;
  Fingerprint fingerprint;
};

// Reads the file once, for its size, SHA-256 and the columns of each code, in memory of about the
// file's size (the samples are counted, not kept).
std::string load_data(const std::string& given, DataFile& d) {
  // Resolved once: the file checked here is the file the programs open.
  if (std::string e = resolve_existing(given, d.path); !e.empty()) return e;
  for (const char c : d.path)
    if (is_space(c))
      return given + ": the path holds white space, which a Control.txt line cannot name";
  if (std::string e = control_character_check(shown_path(given), d.path); !e.empty()) return e;
  // Read by the resolved path, named as given.
  const auto as_given = [&](std::string e) { return e.starts_with(d.path) ? given + e.substr(d.path.size()) : e; };
  // The fingerprint and the sample counts are taken from the same bytes, so they cannot describe
  // two different states of the file.
  std::string bytes;
  if (std::string e = read_regular_file(d.path, bytes); !e.empty()) return as_given(e);
  if (std::string e = fingerprint_of(d.path, bytes, d.fingerprint); !e.empty()) return as_given(e);
  TestStore store;
  long long all = 0;
  if (std::string e = read_test_store(bytes, store, all); !e.empty()) return given + ": " + e;
  for (const auto& [slot, columns] : store.slots) d.columns[slot] = static_cast<int>(columns.size());
  // Summed over the slots that remain, so samples of a record that a later one replaced do not
  // count. column_ranges relies on this total matching the columns.
  for (const auto& [code, n] : d.columns) d.samples += n;
  if (d.samples == 0) return given + ": holds no samples";
  return "";
}

// S column ranges of about equal numbers of samples (fewer when the file has fewer columns).
std::vector<std::pair<int, int>> column_ranges(const DataFile& d, int shards) {
  // Counts how many codes still have a sample in each column and cuts where the running total
  // passes an equal share. Codes with 4 and 2 samples give 2, 2, 1, 1 samples in columns 1 to 4;
  // for two shards the total after column 2 is 4, past half of 6, so the ranges are 1-2 and
  // 3-32767.
  int last = 0;
  for (const auto& [code, n] : d.columns) last = std::max(last, n);
  last = std::min(last, kLastColumn);
  // Columns count from 1, so element 0 stays unused.
  std::vector<long long> at(static_cast<std::size_t>(last) + 1, 0);  // samples in column j
  for (const auto& [code, n] : d.columns)
    for (int j = 1; j <= std::min(n, last); ++j) ++at[static_cast<std::size_t>(j)];
  std::vector<std::pair<int, int>> r;
  // Never more ranges than columns, and at least one.
  const int s = std::max(1, std::min(shards, last));
  long long seen = 0;
  int begin = 1;
  for (int j = 1; j <= last && static_cast<int>(r.size()) < s - 1; ++j) {
    seen += at[static_cast<std::size_t>(j)];
    // The first test compares the total with the share due to the ranges up to this one,
    // multiplied out to stay in whole numbers. The second leaves at least one column for every
    // range still to come, so that none is empty when the samples crowd into the first columns.
    if (seen * s >= d.samples * static_cast<long long>(r.size() + 1) && last - j >= s - 1 - static_cast<int>(r.size()))
      r.emplace_back(begin, j), begin = j + 1;
  }
  // The last range runs to the highest column there can be, not to the last one in use, because
  // read_plan expects the ranges to cover them all.
  r.emplace_back(begin, kLastColumn);
  return r;
}

// ---- Running jobs: evaljobs.h (the scheduler and its progress line), evalprocess.h (the programs)

// ---- Collecting ---------------------------------------------------------------------------

struct Outcome {
  std::string program;
  int fold = 0;
  // -1 when a job left no result. Otherwise the status of the job, where 1 and not 0 means success
  // for these programs.
  int status = -1;
  std::string error;  // why there are no numbers, or the end of a failed job's error stream
  bool ok = false;
  bool refused = false;  // it ran, but what it left is not the log of its test
  std::vector<AnswerLine> answers;
  std::string score;  // the program's score line; composed for a sharded test
  double credit = 0;
  long long top1 = 0, top3 = 0;
  // For a sharded unit the training and wall times are those of the slowest shard, while the test
  // time is the sum over the shards.
  double train_s = 0, test_s = 0, wall_s = 0;
  long long rss_kb = 0;
};

// Joined into one line so that it fits a table row. A longer text keeps its last 400 bytes behind
// "...", since the end usually says why a program stopped.
std::string stderr_tail(const std::string& job) {
  std::string e = slurp(job + "/stderr.txt");
  while (!e.empty() && (e.back() == '\n' || e.back() == '\r')) e.pop_back();
  if (e.size() > kStderrTail) e = "..." + e.substr(e.size() - kStderrTail);
  std::replace(e.begin(), e.end(), '\n', ' ');
  return e;
}

// The last "Score:" line of a job's output, its samples and rate.
bool score_line(const std::string& job, std::string& line, double& total, double& rate) {
  const std::string out = slurp(job + "/stdout.txt");
  // The line end is part of the search, so that the word matches only at the start of a line.
  // Adding 1 to the position leaves it out of the result.
  const std::size_t at = out.rfind("\nScore: ");
  if (at == std::string::npos) return false;
  line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  double right = 0, percent = 0, seconds = 0;
  // All five numbers must be there, so a line cut short by a stopped program is refused.
  return std::sscanf(line.c_str(), "Score: %lf/%lf = %lf%% in %lf seconds (%lf chars/sec)", &right, &total, &percent,
                     &seconds, &rate) == 5;
}

// A unit's jobs read back; a job whose answers log or score line is not that of its test (cut,
// doubled, foreign, out of range, or not what its own score line says) refuses the unit.
Outcome collect_unit(const std::string& dir, const Unit& u, const TestStore& store) {
  // Starts out as a success and is turned into a failure by the first job that falls short; the
  // shards after it are not looked at. A unit is taken whole or not at all, because figures from
  // some of its shards would cover only part of the test.
  Outcome o;
  o.program = u.program, o.fold = u.fold, o.status = 1, o.ok = true;
  std::vector<std::vector<AnswerLine>> shards;
  double test_seconds = 0;
  for (std::size_t s = 0; s < u.ranges.size(); ++s) {
    const std::string job = job_dir(dir, u, s);
    RunResult r;
    if (!read_result(job, r)) {
      o.ok = false, o.status = -1, o.error = "not run";
      return o;
    }
    // Taken before the status is looked at, so that a failed job still shows its time and memory.
    o.wall_s = std::max(o.wall_s, r.wall), o.rss_kb = std::max(o.rss_kb, r.rss_kb);
    if (r.status != 1) {
      o.ok = false, o.status = r.status, o.error = stderr_tail(job);
      if (o.error.empty()) o.error = "exit status " + std::to_string(r.status);
      return o;
    }
    std::string line;
    double total = 0, rate = 0;
    // Marks the outcome and returns a copy, so that a check can refuse and leave in one statement.
    // The times gathered so far stay in it, but row_of passes on only wall time and memory.
    auto refuse = [&](const std::string& why) {
      o.ok = false, o.refused = true, o.error = why;
      return o;
    };
    if (!score_line(job, line, total, rate)) return refuse("no score line in " + job + "/stdout.txt");
    // The test time is the samples over the rate, and the rest of the wall time counts as
    // training: 500 samples at 250 a second in a job of 10 seconds make 2 seconds of testing and 8
    // of training.
    const double test = rate > 0 ? total / rate : 0;
    test_seconds += test;
    o.train_s = std::max(o.train_s, r.wall - test);
    o.score = line;
    std::string text;
    if (std::string e = read_regular_file(job + "/answers.tsv", text); !e.empty()) return refuse(e);
    std::vector<AnswerLine>& a = shards.emplace_back();
    std::string e = parse_answers(text, a);
    // Checked against the shard's own column range, so a log copied over from another shard is
    // refused even though its lines are well formed.
    if (e.empty()) e = check_answers(a, u.test, store, u.ranges[s].first, u.ranges[s].second);
    if (!e.empty()) return refuse(job + "/answers.tsv: " + e);
    if (e = check_score_line(line, a); !e.empty()) return refuse(job + "/stdout.txt: " + e);
  }
  o.answers = u.ranges.size() == 1 ? std::move(shards[0]) : merge_shards(shards);
  o.test_s = test_seconds;
  AnswerTally tally;
  // The credit is summed over the merged lines and not shard by shard: a floating-point sum
  // depends on its order, and the merged order is that of an unsharded run.
  for (const AnswerLine& a : o.answers) tally.add(a);
  const double right = tally.credit;
  o.credit = right, o.top1 = tally.top1, o.top3 = tally.top3;
  // No program printed a score for the whole of a sharded test, so one is composed in the same
  // form; the tables cut it up like a printed one. When the test time is 0 the number of answers
  // stands as the rate, which avoids a division by zero.
  if (u.ranges.size() > 1) {
    const double n = static_cast<double>(o.answers.size());
    char tail[96];
    std::snprintf(tail, sizeof tail, " in %.0lf seconds (%.0lf chars/sec)", test_seconds,
                  test_seconds != 0 ? n / test_seconds : n);
    o.score = score_text(right, n) + tail;
  }
  return o;
}

// Writes the lines as they were read, since the parsed fields no longer hold the credit column.
std::string answers_text(const std::vector<AnswerLine>& lines) {
  std::string s;
  for (const AnswerLine& a : lines) s += a.text + "\n";
  return s;
}

// A figure that was not measured stays NaN, which the CSV and the tables show as empty and the
// JSON as null; a 0 would look like a result.
struct Row {  // one line of results: a program on one fold, or its mean over the folds
  std::string program, fold, status, score, error;
  long long samples = 0;
  double credit = 0, top1 = NAN, top3 = NAN, top1_sd = NAN, top3_sd = NAN;
  Interval top1_ci{NAN, NAN}, top3_ci{NAN, NAN};
  double rate = NAN, train_s = NAN, test_s = NAN, wall_s = NAN;
  long long rss_kb = 0;
  bool ok = false;
  // Ran and was read, but tested no sample (a test file of codes the harness never visits): no figure.
  bool untested() const { return ok && samples == 0; }
};

// A failed unit keeps its status, error, wall time and memory but no accuracy, and a refused one
// shows "refused" in place of the exit status, which was that of a success.
Row row_of(const Outcome& o) {
  Row r;
  r.program = o.program, r.fold = o.fold > 0 ? std::to_string(o.fold) : "", r.ok = o.ok;
  r.status = o.refused ? "refused" : o.status >= 0 ? std::to_string(o.status) : "not run";
  r.error = o.error, r.wall_s = o.wall_s, r.rss_kb = o.rss_kb;
  if (!o.ok) return r;
  const auto n = static_cast<long long>(o.answers.size());
  r.samples = n, r.credit = o.credit, r.score = o.score;
  r.train_s = o.train_s, r.test_s = o.test_s;
  // Without answers the shares below would divide by zero; the row stays ok and untested() tells
  // it apart.
  if (n == 0) return r;
  r.top1 = static_cast<double>(o.top1) / static_cast<double>(n);
  r.top3 = static_cast<double>(o.top3) / static_cast<double>(n);
  r.top1_ci = wilson95(o.top1, n), r.top3_ci = wilson95(o.top3, n);
  r.rate = o.test_s > 0 ? static_cast<double>(n) / o.test_s : NAN;
  return r;
}

// The mean over the folds that tested a sample, with the sample standard deviation as its spread.
Row mean_row(const std::string& program, const std::vector<Row>& all_folds) {
  Row m;
  m.program = program, m.fold = "mean", m.ok = true, m.status = "1";
  std::vector<Row> folds;
  for (const Row& r : all_folds) {
    // One failed fold spoils the mean: an average over the remaining folds would not compare with
    // programs that finished them all.
    if (!r.ok) {
      m.ok = false, m.status = r.status, m.error = "fold " + r.fold + " failed";
      return m;
    }
    m.rss_kb = std::max(m.rss_kb, r.rss_kb);
    if (!r.untested()) folds.push_back(r);
  }
  if (folds.empty()) return m;  // no fold tested a sample: no figure
  const double k = static_cast<double>(folds.size());
  // Takes the figure as a pointer to a member of Row, so that one piece of code serves them all.
  // Shares of 0.80 and 0.90 give a mean of 0.85 and a spread of sqrt(0.005 / 1), about 0.071; a
  // single fold has a spread of 0. A NaN in one fold makes the mean NaN.
  auto mean_sd = [&](double Row::*f, double& mean, double& sd) {
    mean = 0;
    for (const Row& r : folds) mean += r.*f / k;
    double ss = 0;
    for (const Row& r : folds) ss += (r.*f - mean) * (r.*f - mean);
    sd = folds.size() > 1 ? std::sqrt(ss / (k - 1)) : 0;
  };
  mean_sd(&Row::top1, m.top1, m.top1_sd);
  mean_sd(&Row::top3, m.top3, m.top3_sd);
  double sd;
  mean_sd(&Row::train_s, m.train_s, sd);
  mean_sd(&Row::test_s, m.test_s, sd);
  mean_sd(&Row::wall_s, m.wall_s, sd);
  double rate_unused;
  mean_sd(&Row::rate, m.rate, rate_unused);
  // Samples and credit are totals over the folds, unlike the other figures of this row.
  for (const Row& r : folds) m.samples += r.samples, m.credit += r.credit;
  return m;
}

// a_only and b_only count the samples that exactly one of the two got right; the test uses nothing
// else, and samples merely says how many were compared.
struct Pair {
  std::string a, b;
  long long samples = 0, a_only = 0, b_only = 0;
  double p = 1;
};

// Every two programs that both have answers, on the samples both answered (fold, file, code, column).
std::vector<Pair> pairwise(const std::vector<std::string>& programs,
                           const std::vector<std::vector<const Outcome*>>& by_program) {
  // For every program, a map from a sample's key to whether its first guess was right. The fold is
  // part of the key because each fold has a differently trained program behind it.
  std::vector<std::map<std::string, bool>> right(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p)
    for (const Outcome* o : by_program[p])
      for (const AnswerLine& a : o->answers)
        right[p][std::to_string(o->fold) + "\t" + a.file + "\t" + std::to_string(a.code) + "\t" +
                 std::to_string(a.column)] = top1_right(a);
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < programs.size(); ++i)
    for (std::size_t j = i + 1; j < programs.size(); ++j) {
      // collect clears the list of a program with a failed unit, so such a program has no answers
      // here and appears in no pair.
      if (right[i].empty() || right[j].empty()) continue;
      Pair q{programs[i], programs[j]};
      for (const auto& [key, ri] : right[i]) {
        const auto it = right[j].find(key);
        if (it == right[j].end()) continue;
        ++q.samples;
        // Samples that both got right or both got wrong add to neither count.
        q.a_only += ri && !it->second, q.b_only += !ri && it->second;
      }
      q.p = mcnemar_exact(q.a_only, q.b_only);
      pairs.push_back(q);
    }
  return pairs;
}

std::string percent(double share) { return std::isfinite(share) ? fixed(100 * share, 2) : ""; }

std::string results_csv(const std::vector<Row>& rows) {
  std::string s =
      "program,fold,samples,credit,top1,top1_low,top1_high,top1_sd,top3,top3_low,top3_high,top3_sd,chars_per_sec,"
      "train_s,test_s,wall_s,peak_rss_kb,status,score,error\n";
  for (const Row& r : rows) {
    // Every row has all the columns of the header, in its order; a failed one leaves its figures
    // empty. A new column must go into both places.
    const bool n = r.ok;
    s += csv_field(r.program) + "," + r.fold + "," + (n ? std::to_string(r.samples) : "") + "," +
         (n ? fixed(r.credit, 6) : "") + "," + (n ? fixed(r.top1, 6) : "") + "," + fixed(r.top1_ci.low, 6) + "," +
         fixed(r.top1_ci.high, 6) + "," + fixed(r.top1_sd, 6) + "," + (n ? fixed(r.top3, 6) : "") + "," +
         fixed(r.top3_ci.low, 6) + "," + fixed(r.top3_ci.high, 6) + "," + fixed(r.top3_sd, 6) + "," +
         fixed(r.rate, 1) + "," + fixed(r.train_s, 3) + "," + fixed(r.test_s, 3) + "," + fixed(r.wall_s, 3) + "," +
         std::to_string(r.rss_kb) + "," + csv_field(r.status) + "," + csv_field(r.score) + "," +
         csv_field(r.error) + "\n";
  }
  return s;
}

// JSON has no NaN, so a figure that is missing is written as null.
std::string json_number(double v, int digits) { return std::isfinite(v) ? fixed(v, digits) : "null"; }

std::string results_json(const std::vector<Row>& rows, const std::vector<Pair>& pairs) {
  std::string s = "{\n  \"results\": [\n";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    s += "    {\"program\": " + json_string(r.program) + ", \"fold\": " + json_string(r.fold) +
         ", \"status\": " + json_string(r.status);
    // A failed row has no accuracy members at all, whereas one that ran without testing a sample
    // has them as null. A reader has to allow for both.
    if (r.ok) {
      s += ", \"samples\": " + std::to_string(r.samples) + ", \"credit\": " + json_number(r.credit, 6) +
           ", \"top1\": " + json_number(r.top1, 6) + ", \"top1_interval\": [" + json_number(r.top1_ci.low, 6) + ", " +
           json_number(r.top1_ci.high, 6) + "], \"top1_sd\": " + json_number(r.top1_sd, 6) +
           ", \"top3\": " + json_number(r.top3, 6) + ", \"top3_interval\": [" + json_number(r.top3_ci.low, 6) +
           ", " + json_number(r.top3_ci.high, 6) + "], \"top3_sd\": " + json_number(r.top3_sd, 6) +
           ", \"chars_per_sec\": " + json_number(r.rate, 1) + ", \"train_s\": " + json_number(r.train_s, 3) +
           ", \"test_s\": " + json_number(r.test_s, 3) + ", \"score\": " + json_string(r.score);
    }
    s += ", \"wall_s\": " + json_number(r.wall_s, 3) + ", \"peak_rss_kb\": " + std::to_string(r.rss_kb) +
         ", \"error\": " + json_string(r.error) + "}" + (k + 1 < rows.size() ? "," : "") + "\n";
  }
  s += "  ],\n  \"pairwise\": [\n";
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const Pair& p = pairs[k];
    char pv[32];
    std::snprintf(pv, sizeof pv, "%.6g", p.p);
    s += "    {\"a\": " + json_string(p.a) + ", \"b\": " + json_string(p.b) + ", \"samples\": " +
         std::to_string(p.samples) + ", \"a_only\": " + std::to_string(p.a_only) + ", \"b_only\": " +
         std::to_string(p.b_only) + ", \"p\": " + pv + "}" + (k + 1 < pairs.size() ? "," : "") + "\n";
  }
  return s + "  ]\n}\n";
}

std::string p_text(double p) {
  char b[32];
  // Four decimals would show a very small value as 0.0000, so below 1e-4 the exponent form is
  // used: 0.0312 stays 0.0312 and 0.00001234 becomes 1.2e-05.
  std::snprintf(b, sizeof b, p < 1e-4 ? "%.1e" : "%.4f", p);
  return b;
}

std::string pairwise_csv(const std::vector<Pair>& pairs) {
  std::string s = "program_a,program_b,samples,a_only,b_only,p_value\n";
  for (const Pair& p : pairs) {
    char pv[32];
    std::snprintf(pv, sizeof pv, "%.6g", p.p);
    // The names need no quoting, as valid_program_name lets through neither a comma nor a quote.
    s += p.a + "," + p.b + "," + std::to_string(p.samples) + "," + std::to_string(p.a_only) + "," +
         std::to_string(p.b_only) + "," + pv + "\n";
  }
  return s;
}

struct ClassCounts {
  long long samples = 0, top1 = 0, top3 = 0;
};

std::vector<std::map<int, ClassCounts>> per_class(const std::vector<std::vector<AnswerLine>>& answers) {
  // Runs in parallel with the list of programs; one without pooled answers has an empty map, and
  // the tables leave it out.
  std::vector<std::map<int, ClassCounts>> v(answers.size());
  for (std::size_t p = 0; p < answers.size(); ++p)
    for (const AnswerLine& a : answers[p]) {
      ClassCounts& c = v[p][a.code];
      ++c.samples, c.top1 += top1_right(a), c.top3 += top3_right(a);
    }
  return v;
}

std::string per_class_csv(const std::vector<std::string>& programs, const std::vector<std::map<int, ClassCounts>>& v) {
  std::string s = "program,code,character,samples,top1,top3\n";
  for (std::size_t p = 0; p < programs.size(); ++p)
    for (const auto& [code, c] : v[p]) {
      // Cannot be zero: per_class makes an entry only when it counts an answer in it.
      const double n = static_cast<double>(c.samples);
      // The character can itself be a comma or a quote, so it goes through csv_field.
      s += programs[p] + "," + std::to_string(code) + "," + csv_field(character(code)) + "," +
           std::to_string(c.samples) + "," + fixed(static_cast<double>(c.top1) / n, 6) + "," +
           fixed(static_cast<double>(c.top3) / n, 6) + "\n";
    }
  return s;
}

std::string interval_text(double v, Interval ci) {
  return percent(v) + "% (" + percent(ci.low) + "-" + percent(ci.high) + ")";
}

// A row's top-1 or top-3 figure: with its interval, or as a mean with its spread.
std::string figure_text(const Row& r, double share, double sd, Interval ci) {
  if (!r.ok) return "";
  if (r.untested()) return "no sample tested";
  // The word "mean" in the fold column tells the two kinds of row apart. A mean has a spread but
  // no interval, a single fold the other way round.
  return r.fold == "mean" ? percent(share) + "% sd " + percent(sd) : interval_text(share, ci);
}

std::string summary_text(const std::vector<Row>& rows, const std::vector<Pair>& pairs) {
  std::string s;
  char line[400];
  std::snprintf(line, sizeof line, "%-10s %-5s %8s %-22s %-22s %10s %8s %8s %9s  %s\n", "program", "fold", "samples",
                "top-1 (95% interval)", "top-3 (95% interval)", "chars/sec", "train s", "test s", "peak MB", "status");
  s += line;
  for (const Row& r : rows) {
    const std::string t1 = figure_text(r, r.top1, r.top1_sd, r.top1_ci),
                      t3 = figure_text(r, r.top3, r.top3_sd, r.top3_ci);
    // The strings made in the argument list live until the whole statement ends, so their c_str()
    // pointers hold while snprintf reads them.
    std::snprintf(line, sizeof line, "%-10s %-5s %8s %-22s %-22s %10s %8s %8s %9s  %s%s%s\n", r.program.c_str(),
                  r.fold.empty() ? "-" : r.fold.c_str(), r.ok ? std::to_string(r.samples).c_str() : "", t1.c_str(),
                  t3.c_str(), fixed(r.rate, 0).c_str(), fixed(r.train_s, 1).c_str(), fixed(r.test_s, 1).c_str(),
                  fixed(static_cast<double>(r.rss_kb) / 1024, 1).c_str(), r.status.c_str(), r.error.empty() ? "" : ": ",
                  r.error.c_str());
    s += line;
  }
  if (!pairs.empty()) {
    s += "\npairwise, top-1 on the same samples (exact McNemar test):\n";
    std::snprintf(line, sizeof line, "%-10s %-10s %8s %8s %8s %10s\n", "a", "b", "samples", "a only", "b only",
                  "p");
    s += line;
    for (const Pair& p : pairs) {
      std::snprintf(line, sizeof line, "%-10s %-10s %8lld %8lld %8lld %10s\n", p.a.c_str(), p.b.c_str(), p.samples,
                    p.a_only, p.b_only, p_text(p.p).c_str());
      s += line;
    }
  }
  return s;
}

// The summary table; the pairwise and per-class tables into `details`.
std::string html_tables(const std::vector<Row>& rows, const std::vector<Pair>& pairs,
                        const std::vector<std::string>& programs, const std::vector<std::map<int, ClassCounts>>& pc,
                        std::string& details) {
  std::string s = "<h2>Summary</h2>\n<table id=\"summary\">\n<tr><th>program</th><th>fold</th><th>samples</th>"
                  "<th>score</th><th>top-1 (95% interval)</th><th>top-3 (95% interval)</th><th>chars/sec</th>"
                  "<th>train s</th><th>test s</th><th>peak MB</th><th>status</th></tr>\n";
  for (const Row& r : rows) {
    s += std::string("<tr class=\"") + (r.fold == "mean" ? "mean" : "program") + "\"><td>" + html_escaped(r.program) +
         "</td><td>" + html_escaped(r.fold) + "</td>";
    if (r.ok) {
      // Cuts the score line down to its middle: "Score: 95/100 = 95.0% in 3 seconds (33
      // chars/sec)" becomes "95/100 = 95.0%". The row of a mean has an empty score and stays
      // empty.
      const std::string score = r.score.substr(0, r.score.find(" in ")).substr(r.score.starts_with("Score: ") ? 7 : 0);
      s += "<td>" + std::to_string(r.samples) + "</td><td>" + html_escaped(score) + "</td><td>" +
           figure_text(r, r.top1, r.top1_sd, r.top1_ci) + "</td><td>" + figure_text(r, r.top3, r.top3_sd, r.top3_ci) +
           "</td><td>" + fixed(r.rate, 0) + "</td><td>" + fixed(r.train_s, 1) + "</td><td>" + fixed(r.test_s, 1) +
           "</td>";
    } else {
      // Seven empty cells, from samples to test s, keep the memory and status cells under their
      // headings.
      s += "<td></td><td></td><td></td><td></td><td></td><td></td><td></td>";
    }
    s += "<td>" + fixed(static_cast<double>(r.rss_kb) / 1024, 1) + "</td><td>" + html_escaped(r.status) +
         (r.error.empty() ? "" : "<br><span class=\"err\">" + html_escaped(r.error) + "</span>") + "</td></tr>\n";
  }
  s += "</table>\n";
  // Assigned and not appended to, so whatever the caller had in details is gone.
  std::string& c = details;
  c = "<h2>Pairwise</h2>\n<p>Top-1 on the samples both programs answered: how many only one of the two "
       "got right, and the two-sided exact McNemar p-value (below 0.05: a difference unlikely to be chance).</p>\n"
       "<table id=\"pairwise\">\n<tr><th>a</th><th>b</th><th>samples</th><th>a only</th><th>b only</th><th>p</th></tr>\n";
  for (const Pair& p : pairs)
    c += "<tr><td>" + html_escaped(p.a) + "</td><td>" + html_escaped(p.b) + "</td><td>" + std::to_string(p.samples) +
         "</td><td>" + std::to_string(p.a_only) + "</td><td>" + std::to_string(p.b_only) + "</td><td>" +
         p_text(p.p) + "</td></tr>\n";
  c += "</table>\n<h2>Per class</h2>\n<p>Top-1 accuracy by class.</p>\n<table id=\"per-class\">\n<tr><th>class</th>";
  // The classes of all the programs together, in ascending order of code, so that a class only one
  // of them answered still has its row.
  std::set<int> codes;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (pc[p].empty()) continue;
    c += "<th>" + html_escaped(programs[p]) + "</th>";
    for (const auto& [code, counts] : pc[p]) codes.insert(code);
  }
  c += "</tr>\n";
  for (const int code : codes) {
    c += "<tr><td>" + html_escaped(character(code)) + "</td>";
    for (std::size_t p = 0; p < programs.size(); ++p) {
      // The same test as for the heading above, which keeps the columns in line with the names.
      if (pc[p].empty()) continue;
      const auto it = pc[p].find(code);
      c += "<td>" +
           (it == pc[p].end() ? std::string()
                              : percent(static_cast<double>(it->second.top1) / static_cast<double>(it->second.samples)) +
                                    "% of " + std::to_string(it->second.samples)) +
           "</td>";
    }
    c += "</tr>\n";
  }
  c += "</table>\n";
  return s;
}

// ---- Arguments of the run ----------------------------------------------------------------

bool valid_program_name(std::string_view n) {
  // These names become directories of the output and are looked up in program directories, so a
  // '/' is not allowed, nor are "." and "..", which would lead out of the place meant. The cast is
  // there because isalnum is undefined for a negative char.
  if (n.empty()) return false;
  for (const char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  return n != "." && n != "..";
}

bool parse_count(std::string_view v, int lo, int hi, int& out) {
  // The first character must be a digit, so that a sign is refused whatever parse_integer accepts.
  // out is left alone when the value is refused.
  long long n = 0;
  if (v.empty() || v[0] < '0' || v[0] > '9' || !parse_integer(v, n) || n < lo || n > hi) return false;
  out = static_cast<int>(n);
  return true;
}

// When two of the data files hold the same bytes, a program is tested on samples it was trained on.
std::string recall_note(const PlannedData& data) {
  // Reports the first pair it finds. With folds every file trains the programs for the other
  // folds, so any two equal files matter, not just the first and the last.
  for (std::size_t i = 0; i < data.size(); ++i)
    for (std::size_t j = i + 1; j < data.size(); ++j)
      if (data[i].second.sha256 == data[j].second.sha256)
        return (data[i].first == data[j].first ? data[i].first + " is both a training and a test file"
                                               : data[i].first + " and " + data[j].first + " hold the same data") +
               ": the programs are tested on samples they were trained on, and the figures measure recall, not "
               "accuracy";
  return "";
}

// Collects the jobs of `dir` (a resolved path), naming it `shown` in what it prints.
int collect(const std::string& dir, const std::string& shown, std::ostream& out, std::ostream& err) {
  // Returns 0 when every unit gave figures, 1 when the results are written but some unit failed or
  // was refused, and 2 when the plan, the data or the writing failed.
  std::vector<Unit> units;
  PlannedData data;
  std::string problem = read_plan(dir, units, data);
  if (problem.empty() && (data.empty() || units.empty()))
    problem = dir + "/" + kPlanFile + ": names no data files or no jobs (plan again)";
  // The data as it was planned, and the samples each test file offers the harness.
  std::map<std::string, TestStore> stores;
  for (std::size_t k = 0; k < data.size() && problem.empty(); ++k) {
    const std::string& path = data[k].first;
    std::string bytes;
    // The check also hands over the bytes it read, so the samples below come from exactly the
    // content that was checked. Training files are checked too but not parsed.
    problem = check_unchanged(path, data[k].second, &bytes);
    const bool test = std::any_of(units.begin(), units.end(), [&](const Unit& u) { return u.test == path; });
    long long all = 0;
    // A path can stand twice in the plan after --allow-same, and one reading is enough. The store
    // is filled inside the condition itself, as part of the test for a problem.
    if (problem.empty() && test && !stores.count(path) &&
        !(problem = read_test_store(bytes, stores[path], all)).empty())
      problem = path + ": " + problem;
  }
  if (!problem.empty()) {
    // Messages begin with the resolved path; its front is replaced so that the user sees the
    // directory as it was typed.
    err << "gesturetool evaluate: " << (problem.starts_with(dir) ? shown + problem.substr(dir.size()) : problem)
        << "\n";
    return 2;
  }
  const std::string recall = recall_note(data);
  std::vector<std::string> programs;
  for (const Unit& u : units)
    if (std::find(programs.begin(), programs.end(), u.program) == programs.end()) programs.push_back(u.program);
  // by_program will hold pointers into this vector, so nothing may be added to it once they are
  // taken.
  std::vector<Outcome> outcomes;
  outcomes.reserve(units.size());
  for (const Unit& u : units) {
    // at() finds an entry for each unit, because read_plan refuses a unit whose test file is not
    // among the data and every such file was read above.
    outcomes.push_back(collect_unit(dir, u, stores.at(u.test)));
    // The loop below moves on past each replacement, so it ends even when the typed path contains
    // the resolved one.
    Outcome& o = outcomes.back();
    // Read by the resolved path, named as the user gave it.
    for (std::size_t at = 0; (at = o.error.find(dir + "/", at)) != std::string::npos; at += shown.size() + 1)
      o.error.replace(at, dir.size(), shown);
    if (o.refused)
      err << "gesturetool evaluate: refused " << o.program << (o.fold > 0 ? " fold " + std::to_string(o.fold) : "")
          << ": " << o.error << "\n";
  }
  std::vector<std::vector<const Outcome*>> by_program(programs.size());
  std::vector<std::vector<AnswerLine>> pooled(programs.size());
  std::vector<Row> rows;
  bool all_ok = true;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<Row> folds;
    bool program_ok = true;
    for (const Outcome& o : outcomes) {
      if (o.program != programs[p]) continue;
      folds.push_back(row_of(o));
      rows.push_back(folds.back());
      program_ok = program_ok && o.ok;
      by_program[p].push_back(&o);
    }
    all_ok = all_ok && program_ok;
    if (folds.size() > 1) rows.push_back(mean_row(programs[p], folds));
    // A program with a failed fold keeps its rows but leaves the pairwise test, the per-class
    // table and the pictures, which would otherwise rest on part of the samples.
    if (!program_ok) {
      by_program[p].clear();
      continue;
    }
    for (const Outcome* o : by_program[p]) pooled[p].insert(pooled[p].end(), o->answers.begin(), o->answers.end());
  }
  // The merged logs of sharded or folded units, each program's whole log, then the results: a
  // stop signal waits until they are all written, so that they are a set.
  SignalsHeld held;
  auto say_held = [&] {
    if (const int sig = held.pending(); sig != 0)
      err << "gesturetool evaluate: signal " << sig << " came while the results were written; they are whole\n";
  };
  for (std::size_t k = 0; k < units.size(); ++k) {
    const Outcome& o = outcomes[k];
    // An unsharded unit already has its log at this path, written by the program itself.
    if (!o.ok || units[k].ranges.size() == 1) continue;
    if (const std::string e = put_file(unit_dir(dir, units[k]) + "/answers.tsv", answers_text(o.answers)); !e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
  }
  for (std::size_t p = 0; p < programs.size(); ++p) {
    // A program with one unit has no fold directories, so its log is in place already. For the
    // others the folds are joined in the order of the plan, and write_report_page then reads this
    // file for the heat map.
    if (pooled[p].empty() || by_program[p].size() == 1) continue;
    if (const std::string e = put_file(dir + "/" + programs[p] + "/answers.tsv", answers_text(pooled[p])); !e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
  }
  const std::vector<Pair> pairs = pairwise(programs, by_program);
  const auto pc = per_class(pooled);
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"results.csv", results_csv(rows)},
           {"results.json", results_json(rows, pairs)},
           {"per_class.csv", per_class_csv(programs, pc)},
           {"pairwise.csv", pairwise_csv(pairs)}}) {
    if (const std::string e = put_file(dir + "/" + name, text); !e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
  }
  std::string error;
  std::string details;
  std::string summary = html_tables(rows, pairs, programs, pc, details);
  // The note goes in after the first line end, which puts it between the heading and the summary
  // table.
  if (!recall.empty())
    summary.insert(summary.find('\n') + 1, "<p id=\"recall\" class=\"err\">" + html_escaped(recall) + "</p>\n");
  // Adding an empty component and normalizing gives the path exactly one '/' at its end, so that
  // parent_path is the directory itself: /tmp/run1 becomes /tmp/run1/ and then the title run1.
  const std::string title = (fs::absolute(dir) / "").lexically_normal().parent_path().filename().string();
  write_report_page(dir, title, summary, details, programs, pooled, error);
  say_held();
  if (!error.empty()) {
    err << "gesturetool evaluate: " << error << "\n";
    return 2;
  }
  for (const Outcome& o : outcomes)
    if (o.ok) out << o.program << (o.fold > 0 ? " fold " + std::to_string(o.fold) : "") << ": " << o.score << "\n";
  out << "\n"
      << (recall.empty() ? "" : "note: " + recall + "\n") << summary_text(rows, pairs) << "\nwrote " << shown
      << "/results.csv, results.json, per_class.csv, "
      << "pairwise.csv, report.html\n";
  return all_ok ? 0 : 1;
}

std::string job_file_text(const std::string& name, const std::string& program) {
  // The first two lines of job.txt; evaluate appends a data line for each file the job uses. An
  // empty path stands for a program that was not found.
  return "name\t" + name + "\nprogram\t" + program + "\n";
}

// job.txt: the program's name and path, and the data files as the plan found them.
bool read_job_file(const std::string& job, std::string& name, std::string& program, PlannedData& data) {
  bool ok;
  const std::string text = slurp(job + "/job.txt", ok);
  std::size_t pos = 0;
  std::string_view line;
  bool got = false;
  while (ok && next_line(text, pos, line)) {
    if (line.starts_with("name\t")) name = line.substr(5), got = true;
    if (line.starts_with("program\t")) program = line.substr(8);
    if (line.starts_with("data\t")) {
      std::pair<std::string, Fingerprint>& d = data.emplace_back();
      // A data line that does not parse ends the loop and fails the whole file, so no job runs
      // with part of its files unchecked.
      ok = parse_fingerprint_line(line.substr(5), d.first, d.second);
    }
  }
  return ok && got;
}

// Runs the job in `job` (a resolved path), naming it `shown` in what it prints.
int run_one_job(const std::string& job, const std::string& shown, std::ostream& err) {
  // Returns 0 when the program ended with its success status, 1 when it did not, 2 when the job's
  // files are damaged or its data has changed; another status of the scheduler is passed on.
  std::string name, program;
  PlannedData data;
  if (!read_job_file(job, name, program, data)) {
    err << "gesturetool evaluate: " << shown << ": no job.txt (not a job directory that gesturetool evaluate made)\n";
    return 2;
  }
  // What it names is run: a program of the plan's name, by an absolute path, and nothing else.
  const fs::path p(program);
  // An empty path is let through, since planning writes one when the program was not found.
  // Otherwise the last part of the path must equal the name, so the two lines cannot speak of
  // different programs.
  if (!valid_program_name(name) || (!program.empty() && (!p.is_absolute() || p.filename() != name))) {
    err << "gesturetool evaluate: " << shown << "/job.txt: damaged (a program name or path evaluate does not plan)\n";
    return 2;
  }
  // Looked at before the program starts: a run on changed data could take long, and collect would
  // refuse the plan afterwards anyway.
  for (const auto& [path, planned] : data)
    if (const std::string e = check_unchanged(path, planned); !e.empty()) {
      err << "gesturetool evaluate: " << shown << ": " << e << "; nothing run\n";
      return 2;
    }
  ProcessRunner runner(err);
  Progress progress(err, isatty(2) != 0, 1);
  const int status = run_jobs({{job, name, program}}, 1, runner, progress, err);
  if (status != 0) return status;
  RunResult r;
  return read_result(job, r) && r.status == 1 ? 0 : 1;
}

}  // namespace

std::string parse_evaluate_args(std::span<const std::string_view> args, EvaluateOptions& o) {
  // Remembers that the option was there, because the default list is filled in only at the end and
  // --job and --collect must refuse an explicit one.
  bool programs_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--folds") {
      o.folds = true;
      continue;
    }
    if (a == "--force" || a == "--plan") {
      (a == "--force" ? o.force : o.plan) = true;
      continue;
    }
    if (a == "--allow-same") {
      o.allow_same = true;
      continue;
    }
    const bool takes_value =
        a == "-o" || a == "--programs" || a == "-j" || a == "--shards" || a == "--bin" || a == "--collect" || a == "--job";
    if (!takes_value) {
      // A lone "-" counts as a file name, not as an option.
      if (a.starts_with("-") && a.size() > 1) return "unknown option '" + std::string(a) + "'";
      o.data.emplace_back(a);
      continue;
    }
    if (i + 1 == args.size()) return std::string(a) + " needs a value";
    // The next argument is the value whatever it looks like, even when it begins with a dash.
    const std::string_view v = args[++i];
    if (a == "-o") {
      if (!o.out.empty()) return "more than one -o";
      o.out = v;
    } else if (a == "--programs") {
      programs_given = true;
      std::string_view rest = v;
      while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        // An empty name is refused as well, so "a,,b" and a comma at the end are errors.
        if (!valid_program_name(name)) return "--programs: expected names joined by ',', got '" + std::string(v) + "'";
        // A name given twice is kept once; two units of one program and fold would write to the
        // same directory, and read_plan refuses such a plan.
        if (std::find(o.programs.begin(), o.programs.end(), name) == o.programs.end()) o.programs.emplace_back(name);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
      }
    } else if (a == "-j" || a == "--shards") {
      if (!parse_count(v, 1, 4096, a == "-j" ? o.jobs : o.shards))
        return std::string(a) + ": expected a number from 1 to 4096, got '" + std::string(v) + "'";
    } else if (a == "--bin") {
      o.bin = v;
    } else if (a == "--collect") {
      o.collect = v;
    } else {
      o.job = v;
    }
  }
  if (!o.job.empty() || !o.collect.empty()) {
    if (!o.job.empty() && !o.collect.empty()) return "--job and --collect exclude each other";
    if (!o.data.empty() || !o.out.empty() || o.plan || o.folds || programs_given || o.allow_same)
      return std::string(o.job.empty() ? "--collect" : "--job") +
             " takes no data files, -o, --plan, --programs or --allow-same";
    return "";
  }
  if (o.out.empty()) return "no -o DIR";
  if (o.folds) {
    // Each fold is tested by programs trained on the others, so a single file would leave nothing
    // to train on.
    if (o.data.size() < 2) return "--folds needs at least 2 fold files, got " + std::to_string(o.data.size());
  } else if (o.data.size() != 2) {
    return "expected TRAIN.dat and TEST.dat (or --folds F1.dat ... FK.dat), got " + std::to_string(o.data.size()) +
           " files";
  }
  if (!programs_given) o.programs.assign(std::begin(kQuickPrograms), std::end(kQuickPrograms));
  return "";
}

// Has three ways through: run one planned job, collect a planned directory, or plan and, unless
// --plan is given, run and collect. Returns 0 or 1 as collect does, 2 for an error found here, or
// the scheduler's status when the jobs were stopped.
int evaluate(const EvaluateOptions& o, const std::string& self, std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& e) {
    err << "gesturetool evaluate: " << e << "\n";
    return 2;
  };
  if (!o.job.empty()) {
    std::string job;
    if (std::string e = resolve_existing(o.job, job); !e.empty()) return fail(e);
    return run_one_job(job, o.job, err);
  }
  if (!o.collect.empty()) {
    std::string dir;
    if (std::string e = resolve_existing(o.collect, dir); !e.empty()) return fail(e);
    if (std::string e = lock_output(dir); !e.empty()) return fail(e + "; nothing written");
    return collect(dir, o.collect, out, err);
  }

  // Every check that can fail comes before the first job.
  std::vector<DataFile> data(o.data.size());
  for (std::size_t k = 0; k < o.data.size(); ++k)
    if (const std::string e = load_data(o.data[k], data[k]); !e.empty()) return fail(e);
  // A test file that is also a training file (two names of one file, or two copies) measures recall.
  for (std::size_t i = 0; i < data.size() && !o.allow_same; ++i)
    for (std::size_t j = i + 1; j < data.size(); ++j) {
      // Device and inode find one file under two names, the digest finds copies. With folds every
      // pair is compared, as each file is both test and training data.
      const Fingerprint &a = data[i].fingerprint, &b = data[j].fingerprint;
      const bool inode = a.device == b.device && a.inode == b.inode;
      if (!inode && a.sha256 != b.sha256) continue;
      return fail(o.data[i] + " and " + o.data[j] + (inode ? " are the same file" : " hold the same data") +
                  ": the programs would be tested on samples they were trained on (recall, not accuracy); "
                  "--allow-same evaluates it so");
    }
  PlannedData planned;
  for (const DataFile& d : data) planned.emplace_back(d.path, d.fingerprint);
  // DIR resolved once: the directory checked, locked and written is the one collected.
  std::string dir;
  if (std::string e = resolve_directory(o.out, dir); !e.empty()) return fail(e);
  if (std::string e = control_character_check(shown_path(o.out), dir); !e.empty()) return fail(e);
  if (std::string e = control_character_check(shown_path(self), self); !e.empty()) return fail(e);
  std::vector<Unit> units;
  std::vector<Job> jobs;
  const int folds = o.folds ? static_cast<int>(data.size()) : 1;
  for (const std::string& name : o.programs) {
    for (int f = 0; f < folds; ++f) {
      Unit u;
      u.program = name, u.fold = o.folds ? f + 1 : 0;
      // With folds, file f is the test and the others train: for the second of three files the
      // training files are F1 and F3. Without folds, the first file given trains and the second
      // tests.
      const DataFile& test = o.folds ? data[static_cast<std::size_t>(f)] : data[1];
      u.test = test.path;
      for (int t = 0; t < folds; ++t)
        if (o.folds ? t != f : true) u.train.push_back(o.folds ? data[static_cast<std::size_t>(t)].path : data[0].path);
      // nettest draws fresh weights in every run: shards would guess with different networks.
      u.ranges = column_ranges(test, name == "nettest" ? 1 : o.shards);
      units.push_back(u);
    }
  }
  // The longest name a job's files are written under: "confusion.svg" with a temporary's suffix.
  constexpr std::size_t kLongestFile = 24;
  // The last shard has the number with the most digits and so the longest directory name of its
  // unit. The 1 stands for the '/' before the file name.
  for (const Unit& u : units)
    if (job_dir(dir, u, u.ranges.size() - 1).size() + 1 + kLongestFile > kLongestPath)
      return fail(shown_path(o.out) + ": the files of its jobs would have paths longer than a path may be (" +
                  std::to_string(kLongestPath) + ")");
  // The programs' paths go into the job files, line by line.
  std::map<std::string, std::string> found;
  for (const std::string& name : o.programs) {
    const std::string& program = found[name] = find_program(name, o.bin, self);
    if (std::string e = control_character_check(shown_path(program), program); !e.empty()) return fail(e);
  }
  // The lock comes after the checks above and before the directory is looked at or changed, so a
  // run that cannot have it leaves everything as it was.
  if (std::string e = lock_output(dir); !e.empty()) return fail(e + "; nothing written");
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
    if (!o.force)
      return fail(o.out + " is not empty (an earlier evaluation?); --force replaces it");
    // --force: an earlier evaluation goes, all of it and nothing else.
    const std::string tail = "; --force replaces only what gesturetool evaluate made; nothing removed";
    const std::string shown = shown_path(o.out);
    // Without a plan the directory may hold somebody's other files, so --force refuses to touch
    // it. A plan that is there must also read without error, because it decides what is removed.
    if (!fs::exists(fs::path(dir) / kPlanFile, ec)) return fail(shown + ": not an earlier evaluation (no evaluate.txt)" + tail);
    std::vector<Unit> earlier;
    PlannedData earlier_data;
    if (std::string e = read_plan(dir, earlier, earlier_data); !e.empty()) return fail(e + tail);
    std::vector<std::string> earlier_jobs;
    for (const Unit& u : earlier) {
      if (!valid_program_name(u.program) || u.ranges.empty())
        return fail(shown + "/" + kPlanFile + ": damaged" + tail);
      // With an empty directory name job_dir gives "/prog/fold-1"; dropping the first character
      // leaves the path relative to the output directory.
      for (std::size_t k = 0; k < u.ranges.size(); ++k) earlier_jobs.push_back(job_dir("", u, k).substr(1));
    }
    if (std::string e = remove_earlier_evaluation(dir, shown, earlier_jobs); !e.empty()) return fail(e + tail);
  }
  std::string jobs_txt;
  for (const Unit& u : units) {
    const std::string& program = found[u.program];
    for (std::size_t s = 0; s < u.ranges.size(); ++s) {
      const std::string jd = job_dir(dir, u, s);
      fs::create_directories(jd, ec);
      if (ec) {
        err << "gesturetool evaluate: " << jd << ": " << ec.message() << "\n";
        return 2;
      }
      std::string control;
      // Every shard trains on all columns of all its training files and differs from the others
      // only in the columns it guesses. For a first shard the file ends with "Guess columns 1 - 40
      // in" and the test file.
      for (const std::string& t : u.train) control += "Train on columns 1 - " + std::to_string(kLastColumn) + " in " + t + "\n";
      control += "Guess columns " + std::to_string(u.ranges[s].first) + " - " + std::to_string(u.ranges[s].second) +
                 " in " + u.test + "\n";
      std::string job_text = job_file_text(u.program, program);
      // Holds the fingerprints of just the files this job uses, so that --job can check them
      // without reading the plan.
      for (const DataFile& d : data)
        if (d.path == u.test || std::find(u.train.begin(), u.train.end(), d.path) != u.train.end())
          job_text += fingerprint_line(d.path, d.fingerprint) + "\n";
      for (const auto& [name, text] : {std::pair{"Control.txt", control}, {"job.txt", job_text}})
        if (const std::string e = put_file(jd + "/" + name, text); !e.empty()) {
          err << "gesturetool evaluate: " << e << "\n";
          return 2;
        }
      jobs.push_back({jd, u.program, program});
      // One complete shell command to a line, so the lines can be shared out among machines or
      // handed to a batch system.
      jobs_txt += shell_quoted(self) + " 'evaluate' '--job' " + shell_quoted(jd) + "\n";
    }
  }
  // Written after every job directory, so a plan that exists names only jobs whose Control.txt and
  // job.txt are in place.
  if (const std::string e = put_file(dir + "/" + kPlanFile, plan_text(units, planned)); !e.empty()) {
    err << "gesturetool evaluate: " << e << "\n";
    return 2;
  }
  if (o.plan) {
    if (const std::string e = put_file(dir + "/jobs.txt", jobs_txt); !e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
    out << "wrote " << o.out << "/jobs.txt: " << jobs.size() << " jobs; run them, then gesturetool evaluate --collect "
        << o.out << "\n";
    return 0;
  }
  // 0 means that -j was not given, as parse_count accepts nothing below 1.
  const int parallel = o.jobs > 0 ? o.jobs : usable_cpus();
  ProcessRunner runner(err);
  Progress progress(err, isatty(2) != 0, jobs.size());
  // Nothing is collected unless the scheduler returns 0. A status above 128 is 128 plus the number
  // of the signal, so 130 is reported as signal 2.
  if (const int status = run_jobs(jobs, parallel, runner, progress, err); status != 0) {
    if (status > 128)
      err << "gesturetool evaluate: stopped by signal " << status - 128 << "; no result written; the job directories "
          << "stay in " << o.out << "\n";
    return status;
  }
  // Named as given, so that the summary shows the path the user typed.
  return collect(dir, o.out, out, err);
}

}  // namespace gesture
