/*
 * Turns what a unit's jobs left on disk into figures. collect_unit reads each shard's result,
 * score line and answers log, checks them against the test store and gives one Outcome; row_of
 * makes a Row of it, and mean_row averages a program's rows over the folds. pairwise and per_class
 * count from the answers themselves instead of the rows. An outcome that is not ok still gets a
 * row, with its status and error but no score or accuracy.
 */
#include "evalcollect.h"

#include <algorithm>
#include <cstdio>

#include "answersanalysis.h"
#include "datafile.h"
#include "evalprocess.h"

namespace gesture::eval {

namespace {

constexpr int kStderrTail = 400;  // bytes of a failed job's error stream shown in its row

// Line ends at the end are dropped first, so a stream of nothing but newlines gives "" and the
// caller falls back to the exit status. A stream of 1000 bytes is shown as "..." and its bytes 600
// to 999; newlines inside become spaces to keep the error on one line.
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
  // The newline in the pattern ties the match to the start of a line, and rfind takes the last
  // such line. When no newline closes it, find gives npos and substr runs to the end of the
  // output.
  const std::size_t at = out.rfind("\nScore: ");
  if (at == std::string::npos) return false;
  line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  double right = 0, percent = 0, seconds = 0;
  return std::sscanf(line.c_str(), "Score: %lf/%lf = %lf%% in %lf seconds (%lf chars/sec)", &right, &total, &percent,
                     &seconds, &rate) == 5;
}

}  // namespace

// A unit's jobs read back; a job whose answers log or score line is not that of its test (cut,
// doubled, foreign, out of range, or not what its own score line says) refuses the unit.
Outcome collect_unit(const std::string& dir, const Unit& u, const TestStore& store) {
  Outcome o;
  o.program = u.program, o.fold = u.fold, o.status = 1, o.ok = true;
  std::vector<std::vector<AnswerLine>> shards;
  double test_seconds = 0;
  for (std::size_t s = 0; s < u.ranges.size(); ++s) {
    const std::string job = job_dir(dir, u, s);
    RunResult r;
    // Status -1 is what row_of shows as "not run"; the error holds the command that runs the job.
    if (!read_result(job, r)) {
      o.ok = false, o.status = -1, o.error = job + ": gesturetool evaluate --job " + job + " runs it";
      return o;
    }
    // Shards count by their largest wall time and memory, whereas their test seconds are added up.
    o.wall_s = std::max(o.wall_s, r.wall), o.rss_kb = std::max(o.rss_kb, r.rss_kb);
    // Success is exit status 1 here, so a job that ends with 0 is a failure too.
    if (r.status != 1) {
      o.ok = false, o.status = r.status, o.error = stderr_tail(job);
      if (o.error.empty()) o.error = "exit status " + std::to_string(r.status);
      return o;
    }
    std::string line;
    double total = 0, rate = 0;
    // Status stays 1 on a refusal; `refused` alone tells it apart, which is why row_of looks at
    // that flag first.
    auto refuse = [&](const std::string& why) {
      o.ok = false, o.refused = true, o.error = why;
      return o;
    };
    if (!score_line(job, line, total, rate)) return refuse("no score line in " + job + "/stdout.txt");
    // Samples divided by samples per second: 1000 at 50 chars/sec is 20 s of testing, and the rest
    // of the wall time counts as training. A rate of 0 counts the whole wall time as training.
    const double test = rate > 0 ? total / rate : 0;
    test_seconds += test;
    o.train_s = std::max(o.train_s, r.wall - test);
    o.score = line;
    std::string text;
    if (std::string e = read_regular_file(job + "/answers.tsv", text); !e.empty()) return refuse(e);
    // The reference holds for this round only, since the next emplace_back may move the vectors.
    std::vector<AnswerLine>& a = shards.emplace_back();
    std::string e = parse_answers(text, a);
    // The checks build on each other: only a log that parses is compared with the test, and only
    // then is the score line summed against it. One bad shard refuses the whole unit.
    if (e.empty()) e = check_answers(a, u.test, store, u.ranges[s].first, u.ranges[s].second);
    if (!e.empty()) return refuse(job + "/answers.tsv: " + e);
    if (e = check_score_line(line, a); !e.empty()) return refuse(job + "/stdout.txt: " + e);
  }
  o.answers = u.ranges.size() == 1 ? std::move(shards[0]) : merge_shards(shards);
  o.test_s = test_seconds;
  AnswerTally tally;
  for (const AnswerLine& a : o.answers) tally.add(a);
  const double right = tally.credit;
  o.credit = right, o.top1 = tally.top1, o.top3 = tally.top3;
  // Until here o.score holds the last shard's line, which covers only its own columns, so a line
  // for the whole test is composed from the merged answers.
  if (u.ranges.size() > 1) {
    const double n = static_cast<double>(o.answers.size());
    char tail[96];
    std::snprintf(tail, sizeof tail, " in %.0lf seconds (%.0lf chars/sec)", test_seconds,
                  test_seconds != 0 ? n / test_seconds : n);
    o.score = score_text(right, n) + tail;
  }
  return o;
}

std::string answers_text(const std::vector<AnswerLine>& lines) {
  std::string s;
  for (const AnswerLine& a : lines) s += a.text + "\n";
  return s;
}


Row row_of(const Outcome& o) {
  Row r;
  r.program = o.program, r.fold = o.fold > 0 ? std::to_string(o.fold) : "", r.ok = o.ok;
  // The order of the cases matters: a refused unit has status 1 and would otherwise pass for a
  // finished one.
  r.status = o.refused ? "refused" : o.status >= 0 ? std::to_string(o.status) : "not run";
  r.error = o.error, r.wall_s = o.wall_s, r.rss_kb = o.rss_kb;
  if (!o.ok) return r;
  const auto n = static_cast<long long>(o.answers.size());
  r.samples = n, r.credit = o.credit, r.score = o.score;
  r.train_s = o.train_s, r.test_s = o.test_s;
  // Without answers the accuracies stay NaN instead of becoming 0/0, and untested() is true for
  // the row.
  if (n == 0) return r;
  r.top1 = static_cast<double>(o.top1) / static_cast<double>(n);
  r.top3 = static_cast<double>(o.top3) / static_cast<double>(n);
  r.top1_ci = wilson95(o.top1, n), r.top3_ci = wilson95(o.top3, n);
  r.rate = o.test_s > 0 ? static_cast<double>(n) / o.test_s : NAN;
  r.aurc_first = aurc(reject_curve(o.answers, Ranking::first_weight));
  r.aurc_margin = aurc(reject_curve(o.answers, Ranking::margin));
  return r;
}

// The mean over the folds that tested a sample, with the sample standard deviation as its spread.
Row mean_row(const std::string& program, const std::vector<Row>& all_folds) {
  Row m;
  m.program = program, m.fold = "mean", m.ok = true, m.status = "1";
  std::vector<Row> folds;
  // A single failed fold ends the mean, so no mean is given over the remaining folds.
  for (const Row& r : all_folds) {
    if (!r.ok) {
      m.ok = false, m.status = r.status, m.error = "fold " + r.fold + " failed";
      return m;
    }
    m.rss_kb = std::max(m.rss_kb, r.rss_kb);
    if (!r.untested()) folds.push_back(r);
  }
  if (folds.empty()) return m;  // no fold tested a sample: no figure
  const double k = static_cast<double>(folds.size());
  // The spread divides by k - 1: folds of 0.8 and 0.9 have mean 0.85, squares summing to 0.005 and
  // sd 0.0707. One fold has spread 0. A NaN in one fold, such as a rate without test time, makes
  // the mean NaN.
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
  mean_sd(&Row::aurc_first, m.aurc_first, sd);
  mean_sd(&Row::aurc_margin, m.aurc_margin, sd);
  // Samples and credit are totals over the folds, not means.
  for (const Row& r : folds) m.samples += r.samples, m.credit += r.credit;
  return m;
}


// Every two programs that both have answers, on the samples both answered (fold, file, code, column).
std::vector<Pair> pairwise(const std::vector<std::string>& programs,
                           const std::vector<std::vector<const Outcome*>>& by_program) {
  // One map per program, from the sample's key to whether its first guess was right; by_program
  // must follow the order of `programs`.
  std::vector<std::map<std::string, bool>> right(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p)
    for (const Outcome* o : by_program[p])
      for (const AnswerLine& a : o->answers)
        right[p][std::to_string(o->fold) + "\t" + a.file + "\t" + std::to_string(a.code) + "\t" +
                 std::to_string(a.column)] = top1_right(a);
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < programs.size(); ++i)
    for (std::size_t j = i + 1; j < programs.size(); ++j) {
      if (right[i].empty() || right[j].empty()) continue;
      Pair q{programs[i], programs[j]};
      for (const auto& [key, ri] : right[i]) {
        const auto it = right[j].find(key);
        if (it == right[j].end()) continue;
        ++q.samples;
        // Only samples that exactly one of the two got right enter the McNemar test; those both
        // got right or both got wrong add to q.samples alone.
        q.a_only += ri && !it->second, q.b_only += !ri && it->second;
      }
      q.p = mcnemar_exact(q.a_only, q.b_only);
      pairs.push_back(q);
    }
  return pairs;
}


std::vector<std::map<int, ClassCounts>> per_class(const std::vector<std::vector<AnswerLine>>& answers) {
  std::vector<std::map<int, ClassCounts>> v(answers.size());
  for (std::size_t p = 0; p < answers.size(); ++p)
    for (const AnswerLine& a : answers[p]) {
      // Indexing creates a zero count at a class's first answer, so a class without answers is
      // absent from the map.
      ClassCounts& c = v[p][a.code];
      ++c.samples, c.top1 += top1_right(a), c.top3 += top3_right(a);
    }
  return v;
}

}  // namespace gesture::eval
