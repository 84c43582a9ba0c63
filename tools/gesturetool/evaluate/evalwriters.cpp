/*
 * Ties each answer of an evaluation to the writer of its test sample and turns the outcomes into
 * intervals, tests and report text. plan_tables notes each sample table and its fingerprint when
 * jobs are planned; read_test_table later refuses a table that changed since and indexes a
 * matching one by class. writer_results then finds each answer's writer, fills the rows and pairs
 * it is given in place, and returns pieces of summary, JSON, CSV and HTML. One table that does not
 * match, or one answer without a row, puts the whole result back on single samples. pooled_row
 * adds up the folds' counts for a program's "pooled" row.
 */
#include "evalwriters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "datafile.h"
#include "evalcheck.h"
#include "evalcounted.h"
#include "evalrun.h"
#include "evaltables.h"
#include "writerstats.h"
#include "xml.h"

namespace gesture::eval {

namespace {

// A share as a percentage without its sign, so 0.875 gives 87.50; a figure that is not finite
// becomes an empty string, which leaves its table cell blank.
std::string pct(double share) { return std::isfinite(share) ? fixed(100 * share, 2) : ""; }

// Six significant digits for the JSON, where p_shown rounds further for people to read.
std::string p_string(double p) {
  if (!std::isfinite(p)) return "";
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", p);
  return b;
}

// Below 0.0001 four decimals would round to 0.0001 or 0.0000, so small values switch to an
// exponent: 0.00003 shows as 3.0e-05, 0.0312 as 0.0312.
std::string p_shown(double p) {
  if (!std::isfinite(p)) return "";
  char b[32];
  std::snprintf(b, sizeof b, p < 1e-4 ? "%.1e" : "%.4f", p);
  return b;
}

// JSON has no way to write NaN or infinity, so these become null.
std::string json_num(double v, int digits) { return std::isfinite(v) ? fixed(v, digits) : "null"; }

// A difference carries its sign both ways: 0.02 gives +2.00 and -0.02 gives -2.00, where the minus
// comes from the number itself. Zero counts as positive.
std::string signed_pct(double share) {
  if (!std::isfinite(share)) return "";
  const std::string s = pct(share);
  return share >= 0 ? "+" + s : s;
}

// Each writer of every program's outcomes, named once across the folds' tables.
struct Writers {
  // The id of a writer is its index here, and `ids` is the way back; both grow together in id(),
  // which keeps them in step.
  std::vector<std::string> names;
  std::map<std::string, std::uint32_t> ids;
  // The next free id is names.size() before the push. For a known name emplace changes nothing and
  // returns the old entry, so the same name in two folds' tables gets one id.
  std::uint32_t id(const std::string& name) {
    const auto [it, added] = ids.emplace(name, static_cast<std::uint32_t>(names.size()));
    if (added) names.push_back(name);
    return it->second;
  }
};

// The outcomes of one unit's answers with their writers; false when an answer has no row.
bool outcomes_of(const Outcome& o, const std::map<std::string, TestTable>& tables, Writers& writers,
                 std::vector<SampleOutcome>& out) {
  // On false, `out` may already hold the answers before the one that failed; the caller then gives
  // up the figures by writer altogether.
  for (const AnswerLine& a : o.answers) {
    const auto t = tables.find(a.file);
    if (t == tables.end() || t->second.state != TableState::kMatches) return false;
    // This index counts within one table only. The same writer can stand at another index in the
    // next fold's table, so the name is looked up and turned into the shared id.
    const long long w = t->second.writer_of(a.code, a.column);
    if (w < 0) return false;
    out.push_back({writers.id(t->second.table.writers[static_cast<std::size_t>(w)]), answer_credit(a), top1_right(a),
                   top3_right(a)});
  }
  return true;
}

// A strip plot of the writers' top-1 per program: a row per program, each writer a point.
std::string strip_plot(const std::vector<std::string>& programs, const std::vector<std::vector<WriterFigures>>& figures,
                       const Writers& writers) {
  // Starts at 1 so that the minimum over all writers of all programs sets the axis, which every
  // row of the plot shares.
  double lowest = 1;
  std::size_t name_chars = 4;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    // Programs without figures get no row. The row count below and the drawing loop make the same
    // test, and must go on doing so for the height to fit the rows drawn.
    if (figures[p].empty()) continue;
    name_chars = std::max(name_chars, programs[p].size());
    for (const WriterFigures& f : figures[p])
      lowest = std::min(lowest, static_cast<double>(f.top1) / static_cast<double>(f.samples));
  }
  // The axis from the tens below the lowest writer to 100%.
  const int from = std::max(0, static_cast<int>(std::floor(lowest * 10 - 1e-9)) * 10);
  // The left margin grows by 7 units per byte of the longest name, so a name of 9 characters gives
  // 20 + 63 = 83. `from` is 80 for a lowest share of 0.873, and also for exactly 0.9, because of
  // the small amount taken off before the floor; it is never above 90, so x_of divides by at least
  // 10.
  const double left = 20 + 7.0 * static_cast<double>(name_chars), width = 480, row_h = 28, top = 10;
  std::size_t rows = 0;
  for (const auto& f : figures) rows += !f.empty();
  const double axis_y = top + row_h * static_cast<double>(rows) + 4, height = axis_y + 44;
  // With `from` 80 and `left` 83, a share of 0.9 lands at 83 + 10 / 20 * 480 = 323, the middle of
  // the axis.
  auto x_of = [&](double share) { return left + (100 * share - from) / (100 - from) * width; };
  std::string s;
  char b[512];
  // Formats through a buffer of 512 bytes, which would cut longer text. Program and writer names
  // can be any length, so they are appended to `s` directly, after escaping.
  auto put = [&](const char* format, auto... v) {
    std::snprintf(b, sizeof b, format, v...);
    s += b;
  };
  put("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"writer-strips\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
      left + width + 30, height, left + width + 30, height);
  s += "<title>Each writer's top-1, one point per writer</title>\n";
  put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", left, axis_y, left + width, axis_y);
  // Ticks every 2, 5 or 10 points for a span of up to 20, up to 50 or more. As the span is a
  // multiple of ten, each step ends exactly on 100.
  const int step = 100 - from <= 20 ? 2 : 100 - from <= 50 ? 5 : 10;
  for (int t = from; t <= 100; t += step) {
    const double x = x_of(t / 100.0);
    put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>", x, axis_y, x, axis_y + 4);
    put("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%d</text>\n", x, axis_y + 16, t);
  }
  put("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">writer's top-1 (%%), one point per writer</text>\n",
      left + width / 2, axis_y + 36);
  std::size_t row = 0;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (figures[p].empty()) continue;
    // `row` counts the rows drawn, not the programs, so a skipped program leaves no gap.
    const double y = top + row_h * (static_cast<double>(row++) + 0.5);
    put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>", left, y, left + width, y);
    put("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">", left - 8, y + 4);
    s += xml_escaped(programs[p]) + "</text>\n";
    for (std::size_t k = 0; k < figures[p].size(); ++k) {
      const WriterFigures& f = figures[p][k];
      const double share = static_cast<double>(f.top1) / static_cast<double>(f.samples);
      // Spread up and down a little by the writer's place, so that equal figures stay apart.
      const double dy = (static_cast<double>(k % 5) - 2) * 2.5;
      // The shift is -5, -2.5, 0, 2.5 or 5 units, which stays well inside the row height of 28.
      // The title inside the circle is what a browser shows when pointing at it.
      put("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"#36c\" fill-opacity=\"0.6\"><title>", x_of(share), y + dy);
      s += xml_escaped(writers.names[f.writer]) + ": " + pct(share) + "% of " + std::to_string(f.samples) +
           "</title></circle>\n";
    }
  }
  return s + "</svg>\n";
}

}  // namespace

// The table row of a sample is found by arithmetic: first_row gives the row of the class's column
// 1, and the later columns follow it. Returns an index into table.writers, or -1 for an unknown
// class or a column that is not there.
long long TestTable::writer_of(int code, int column) const {
  const auto it = first_row.find(store_slot(code));
  if (it == first_row.end() || column < 1) return -1;
  // Column 3 of a class that starts at row 40 is row 42. Columns below 1 were turned away above,
  // as they would wrap around in the unsigned sum.
  const std::size_t row = it->second + static_cast<std::size_t>(column) - 1;
  // A column past the end of its class lands in the next class's rows or beyond the table, so the
  // row must confirm both its column and its slot.
  if (row >= table.rows.size() || table.rows[row].column != column ||
      store_slot(table.rows[row].code) != store_slot(code))
    return -1;
  return table.rows[row].writer;
}

// Returns "" or the first error; `out` then keeps the entries made before it. A table that does
// not exist is no error: it is entered with `present` unset, so that one appearing later can be
// noticed.
std::string plan_tables(const std::vector<std::string>& tests, PlannedTables& out) {
  for (const std::string& test : tests) {
    PlannedTable t;
    t.path = sample_table_path(test);
    // Tests that share a table path give one entry, since read_test_table looks entries up by
    // path.
    if (std::any_of(out.begin(), out.end(), [&](const PlannedTable& x) { return x.path == t.path; })) continue;
    std::error_code ec;
    // symlink_status does not follow links, so a link with a missing target still counts as
    // something there and goes on to the read, rather than passing for an absent table.
    if (std::filesystem::exists(std::filesystem::symlink_status(t.path, ec))) {
      std::string bytes;
      if (std::string e = read_regular_file(t.path, bytes); !e.empty()) return e;
      if (std::string e = fingerprint_of(t.path, bytes, t.fingerprint); !e.empty()) return e;
      t.present = true;
    }
    out.push_back(std::move(t));
  }
  return "";
}

// A returned message means that the table differs from the plan or could not be checked. A table
// that is absent or does not fit its test file returns "" as well, and the caller learns of it
// from t.state and t.why.
std::string read_test_table(const std::string& test, std::string_view bytes, const PlannedTables& planned,
                            TestTable& t) {
  t = TestTable{};
  t.test = test, t.path = sample_table_path(test);
  const auto p = std::find_if(planned.begin(), planned.end(), [&](const PlannedTable& x) { return x.path == t.path; });
  std::error_code ec;
  const bool there = std::filesystem::exists(std::filesystem::symlink_status(t.path, ec));
  if (p == planned.end()) {  // a plan of an earlier gesturetool: by sample only
    t.planned = false;
    return "";
  }
  // Absent at planning and absent now is fine and leaves the state as TestTable{} sets it. Absent
  // then and there now is an error, because jobs planned without a table would otherwise be scored
  // with one.
  if (!p->present) return there ? t.path + ": changed since the plan (there was none then)" : "";
  std::string text;
  if (std::string e = check_unchanged(t.path, p->fingerprint, &text); !e.empty()) return e;
  // The shapes come from the test file's own bytes, so the table is held against the records it
  // claims to describe.
  const std::vector<RecordShape> shapes =
      record_shapes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  t.state = parse_sample_table(text, test, shapes, t.table, t.why);
  if (t.state != TableState::kMatches) return "";
  // Only a matching table gets its index; without it writer_of returns -1 for everything.
  for (std::size_t r = 0; r < t.table.rows.size(); ++r)
    if (t.table.rows[r].column == 1) t.first_row[store_slot(t.table.rows[r].code)] = r;
  return "";
}

// Adds the counts first and divides once, so a large fold weighs more than a small one: 90 of 100
// and 10 of 20 pool to 100 of 120, 83.33%, where the mean of the two folds' figures would be 70%.
Row pooled_row(const std::string& program, const std::vector<const Outcome*>& folds) {
  Row m;
  m.program = program, m.fold = "pooled", m.ok = true, m.status = "1";
  long long top1 = 0, top3 = 0;
  for (const Outcome* o : folds) {
    // One failed fold fails the whole row, since a share over the remaining folds would not
    // compare with the other programs'. The first failure gives the status and the error.
    if (!o->ok) {
      m.ok = false, m.status = o->refused ? "refused" : o->status >= 0 ? std::to_string(o->status) : "not run";
      m.error = "fold " + std::to_string(o->fold) + " failed";
      return m;
    }
    // Memory is the largest of the folds' figures, not their sum.
    m.rss_kb = std::max(m.rss_kb, o->rss_kb);
    m.samples += static_cast<long long>(o->answers.size()), m.credit += o->credit;
    top1 += o->top1, top3 += o->top3;
  }
  // Without answers there is nothing to divide by; the row stays ok, with its shares as Row sets
  // them.
  if (m.samples == 0) return m;
  const double n = static_cast<double>(m.samples);
  m.top1 = static_cast<double>(top1) / n, m.top3 = static_cast<double>(top3) / n;
  m.top1_ci = wilson95(top1, m.samples), m.top3_ci = wilson95(top3, m.samples);
  return m;
}

// by_program runs parallel to `programs`. Pairs must arrive with p, a_only, b_only and samples
// filled in; the corrected values, the difference and the verdict are set here. The order matters:
// whether the result is by writer is settled before any text is written, as all of it depends on
// that.
WriterResults writer_results(const std::vector<std::string>& programs,
                             const std::vector<std::vector<const Outcome*>>& by_program,
                             const std::map<std::string, TestTable>& tables, int folds, std::vector<Row>& rows,
                             std::vector<Pair>& pairs) {
  WriterResults w;
  // By writer only when every test file's table matches it.
  std::string note;
  std::vector<std::string> table_names;
  for (const auto& [test, t] : tables) {
    table_names.push_back(t.path);
    // The first problem becomes the note, but the loop goes on so that table_names lists every
    // table.
    if (!note.empty()) continue;
    if (t.state == TableState::kAbsent)
      note = t.planned ? "by sample only: no sample table (" + shown_path(t.path) + ")"
                       : "by sample only: the plan names no sample table (an earlier gesturetool's; plan again)";
    if (t.state == TableState::kUnusable) note = "by sample only: the sample table does not match (" + t.why + ")";
  }
  w.by_writer = note.empty() && !tables.empty();

  // Holm over all pairs for the test on samples, whatever else there is.
  std::vector<double> p_samples;
  for (const Pair& q : pairs) p_samples.push_back(q.p);
  // Holm's correction multiplies the smallest p by the number of pairs, the next by one less, and
  // never lets a later one fall below an earlier: 0.01, 0.03 and 0.04 become 0.03, 0.06 and 0.06,
  // so only the first pair differs at 0.05.
  const std::vector<double> holm_samples = holm_adjusted(p_samples);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    Pair& q = pairs[k];
    q.p_holm = holm_samples[k];
    // With a_only 30, b_only 18 and 600 samples the difference is 12 / 600 = 0.02, shown as +2.00.
    // Difference and verdict are by sample here, and both may be replaced below when writers are
    // known.
    q.difference = q.samples > 0 ? static_cast<double>(q.a_only - q.b_only) / static_cast<double>(q.samples) : NAN;
    q.differ = q.p_holm < 0.05;
  }

  // One numbering for all programs and folds: paired_writers matches two programs' figures by
  // these ids.
  Writers writers;
  // Each program's outcomes per fold (0 without folds) and all of them together.
  std::vector<std::map<int, std::vector<WriterFigures>>> per_fold(programs.size());
  std::vector<std::vector<WriterFigures>> pooled(programs.size());
  // The loop ends as soon as one answer has no writer, as a comparison with some programs by
  // writer and others by sample would not be even.
  for (std::size_t p = 0; p < programs.size() && w.by_writer; ++p) {
    std::vector<SampleOutcome> all;
    for (const Outcome* o : by_program[p]) {
      std::vector<SampleOutcome> mine;
      if (!outcomes_of(*o, tables, writers, mine)) {
        w.by_writer = false;
        note = "by sample only: an answer of " + programs[p] + " names a sample the sample table does not";
        break;
      }
      per_fold[p][o->fold] = per_writer(mine);
      all.insert(all.end(), mine.begin(), mine.end());
    }
    // Counted anew from all outcomes rather than joined from the folds, so a writer with samples
    // in several folds is one writer here, not several.
    pooled[p] = per_writer(all);
  }

  // By sample only, the CSV keeps just this header.
  w.per_writer_csv = "program,fold,writer,samples,credit,top1,top3\n";
  // The text begins with a comma because it continues a JSON object that already has a member. It
  // is written in both cases, so that the results say which unit the tests used, and why.
  w.json = ",\n  \"writer_statistics\": {\"by\": " + json_string(w.by_writer ? "writer" : "sample") +
           ", \"note\": " + json_string(note) + ", \"sample_tables\": [";
  for (std::size_t k = 0; k < table_names.size(); ++k) w.json += (k ? ", " : "") + json_string(table_names[k]);
  char head[256];
  std::snprintf(head, sizeof head,
                "], \"seed\": %llu, \"resamples\": %d, \"interval\": \"percentile 95%%\", \"permutation_exact_up_to\": "
                "%d, \"permutation_draws\": %d, \"correction\": \"Holm\"}",
                static_cast<unsigned long long>(kWriterStatsSeed), kBootstrapResamples, kExactPermutationWriters,
                kPermutationDraws);
  w.json += head;

  std::string html = "<h2 id=\"writers\">Writers</h2>\n";
  if (!w.by_writer) {
    w.summary = "\n" + note + "\n";
    html += "<p id=\"by-sample\">" + xml_escaped(note) +
            ": the intervals and tests treat every sample as independent, which claims more than the data holds "
            "when a writer's samples share their faults.</p>\n";
  } else {
    for (std::size_t p = 0; p < programs.size(); ++p)
      for (const auto& [fold, figures] : per_fold[p])
        for (const WriterFigures& f : figures)
          w.per_writer_csv += csv_field(programs[p]) + "," + (fold > 0 ? std::to_string(fold) : "") + "," +
                              csv_field(writers.names[f.writer]) + "," + std::to_string(f.samples) + "," +
                              fixed(f.credit, 6) + "," +
                              fixed(static_cast<double>(f.top1) / static_cast<double>(f.samples), 6) + "," +
                              fixed(static_cast<double>(f.top3) / static_cast<double>(f.samples), 6) + "\n";
    // The rows: a fold's from its writers, the pooled row (or the only one) from all of them.
    for (Row& r : rows) {
      const auto p = static_cast<std::size_t>(std::find(programs.begin(), programs.end(), r.program) - programs.begin());
      // Failed and untested rows have no figures, and "mean" is an average of folds with no
      // samples of its own to resample.
      if (p >= programs.size() || !r.ok || r.untested() || r.fold == "mean") continue;
      const std::vector<WriterFigures>* f = nullptr;
      // A run without folds has an empty label, and its single unit is all there is in `pooled`.
      // Whatever label is left must be a fold number, as std::stoi throws on other text.
      if (r.fold.empty() || r.fold == "pooled") {
        f = &pooled[p];
      } else if (const auto it = per_fold[p].find(std::stoi(r.fold)); it != per_fold[p].end()) {
        f = &it->second;
      }
      if (f == nullptr || f->empty()) continue;
      r.writers = static_cast<long long>(f->size());
      // One writer has no spread to resample: its figure at both ends would pass for an interval.
      if (f->size() < 2) continue;
      const WriterIntervals ci = bootstrap_writers(*f);
      r.top1_writers = ci.top1, r.top3_writers = ci.top3;
    }
    std::vector<double> p_writers;
    // Both names of a pair must be among `programs`, since their places index `pooled` directly.
    for (Pair& q : pairs) {
      const auto a = static_cast<std::size_t>(std::find(programs.begin(), programs.end(), q.a) - programs.begin());
      const auto b = static_cast<std::size_t>(std::find(programs.begin(), programs.end(), q.b) - programs.begin());
      const PairedWriters t = paired_writers(pooled[a], pooled[b]);
      q.writers = static_cast<long long>(t.writers);
      // The difference by writer replaces the one by sample, so that the figure shown belongs to
      // the interval beside it. With no writers to pair, the one by sample stays.
      if (t.writers > 0) {
        q.difference = t.difference, q.difference_ci = t.difference_ci;
        q.writers_p = t.p, q.writers_exact = t.exact;
      }
      // Pushed for every pair, even one without writers, so that the corrected values line up with
      // `pairs` by index.
      p_writers.push_back(q.writers_p);
    }
    const std::vector<double> holm_writers = holm_adjusted(p_writers);
    for (std::size_t k = 0; k < pairs.size(); ++k)
      pairs[k].writers_p_holm = holm_writers[k], pairs[k].differ = holm_writers[k] < 0.05;

    // The summary: the rows over writers, then the pairs.
    char line[400];
    std::string names = table_names.size() == 1 ? shown_path(table_names[0])
                                                : "the sample tables of the " + std::to_string(table_names.size()) +
                                                      " test files";
    // Counts the writers met in the answers, so one who is in a table but has no answered sample
    // is not included.
    w.summary = "\nover writers (" + std::to_string(writers.names.size()) + " writers in " + names +
                "): cluster bootstrap, " + thousands(kBootstrapResamples) + " resamples, seed " +
                std::to_string(kWriterStatsSeed) + "\n";
    std::snprintf(line, sizeof line, "%-10s %-6s %7s  %-24s %-24s\n", "program", "fold", "writers",
                  "top-1 (95% interval)", "top-3 (95% interval)");
    w.summary += line;
    for (const Row& r : rows) {
      // Relies on the low end not being finite where no bootstrap ran, which leaves out "mean"
      // rows, failed rows and rows with a single writer.
      if (!std::isfinite(r.top1_writers.low)) continue;
      const std::string t1 = pct(r.top1) + "% (" + pct(r.top1_writers.low) + "-" + pct(r.top1_writers.high) + ")";
      const std::string t3 = pct(r.top3) + "% (" + pct(r.top3_writers.low) + "-" + pct(r.top3_writers.high) + ")";
      std::snprintf(line, sizeof line, "%-10s %-6s %7lld  %-24s %-24s\n", r.program.c_str(),
                    r.fold.empty() ? "-" : r.fold.c_str(), r.writers, t1.c_str(), t3.c_str());
      w.summary += line;
    }
    html += "<p>Each writer's samples counted together: the intervals resample the writers (a cluster bootstrap of " +
            thousands(kBootstrapResamples) + " resamples, percentile 95%, seed " +
            std::to_string(kWriterStatsSeed) + "), beside Wilson's over samples. " +
            std::to_string(writers.names.size()) + " writers in " + xml_escaped(names) + ".</p>\n" +
            "<table id=\"over-writers\">\n<tr><th>program</th><th>fold</th><th>samples</th><th>writers</th>"
            "<th>top-1</th><th>over samples (Wilson)</th><th>over writers</th><th>top-3</th>"
            "<th>over samples (Wilson)</th><th>over writers</th></tr>\n";
    for (const Row& r : rows) {
      if (!std::isfinite(r.top1_writers.low)) continue;
      html += "<tr><td>" + xml_escaped(r.program) + "</td><td>" + xml_escaped(r.fold) + "</td><td>" +
              std::to_string(r.samples) + "</td><td>" + std::to_string(r.writers) + "</td><td>" + pct(r.top1) +
              "%</td><td>" + pct(r.top1_ci.low) + "-" + pct(r.top1_ci.high) + "</td><td>" + pct(r.top1_writers.low) +
              "-" + pct(r.top1_writers.high) + "</td><td>" + pct(r.top3) + "%</td><td>" + pct(r.top3_ci.low) + "-" +
              pct(r.top3_ci.high) + "</td><td>" + pct(r.top3_writers.low) + "-" + pct(r.top3_writers.high) +
              "</td></tr>\n";
    }
    // The plot takes the pooled figures, so a writer is one point per program however many folds
    // there are.
    html += "</table>\n<figure id=\"writer-spread\">" + strip_plot(programs, pooled, writers) +
            "<figcaption>The spread of the writers' top-1" + (folds > 0 ? std::string(", all folds") : "") +
            "</figcaption></figure>\n";
  }

  // The pairs, corrected for their number.
  if (!pairs.empty()) {
    char line[400];
    // The family for Holm is all pairs of this evaluation, so adding a program raises the
    // corrected p-values of the others too.
    const std::string family = std::to_string(pairs.size()) + (pairs.size() == 1 ? " pair" : " pairs");
    if (w.by_writer) {
      w.summary += "\npairs over writers: sign-flip test of the writers' top-1 differences, Holm over " + family +
                   "; \"differ\" where its corrected p is below 0.05\n";
      std::snprintf(line, sizeof line, "%-10s %-10s %7s  %-27s %10s %10s %10s %10s  %s\n", "a", "b", "writers",
                    "top-1 a-b (95% interval)", "p writers", "Holm", "p samples", "Holm", "verdict");
    } else {
      w.summary += "\npairs: exact McNemar test, Holm over " + family +
                   "; \"differ\" where its corrected p is below 0.05\n";
      std::snprintf(line, sizeof line, "%-10s %-10s %-10s %10s %10s  %s\n", "a", "b", "top-1 a-b", "p samples", "Holm",
                    "verdict");
    }
    w.summary += line;
    html += std::string("<h2 id=\"pairs\">Pairs, corrected for their number</h2>\n<p>") +
            (w.by_writer ? "Two programs differ where the paired sign-flip test over writers (exact up to " +
                               std::to_string(kExactPermutationWriters) +
                               " writers with a difference, else a seeded Monte Carlo of " +
                               thousands(kPermutationDraws) + " draws) gives a p-value below 0.05 after Holm's "
                               "correction over all " + family + "; the exact McNemar test over samples stands beside "
                               "it, corrected the same way."
                         : "By sample only: two programs differ where the exact McNemar test gives a p-value below "
                           "0.05 after Holm's correction over all " + family + ".") +
            " Elsewhere they are not shown to differ, which is not the same as being equal.</p>\n"
            "<table id=\"pairs-corrected\">\n<tr><th>a</th><th>b</th>" +
            (w.by_writer ? "<th>writers</th>" : "") + "<th>top-1 a&minus;b</th>" +
            (w.by_writer ? "<th>95% interval over writers</th><th>p over writers</th><th>Holm</th>" : "") +
            "<th>p over samples</th><th>Holm</th><th>verdict</th></tr>\n";
    for (const Pair& q : pairs) {
      const std::string verdict = q.differ ? "differ" : "not shown to differ";
      const std::string ci = signed_pct(q.difference) + " (" + signed_pct(q.difference_ci.low) + " to " +
                             signed_pct(q.difference_ci.high) + ")";
      if (w.by_writer)
        std::snprintf(line, sizeof line, "%-10s %-10s %7lld  %-27s %10s %10s %10s %10s  %s\n", q.a.c_str(),
                      q.b.c_str(), q.writers, ci.c_str(), p_shown(q.writers_p).c_str(),
                      p_shown(q.writers_p_holm).c_str(), p_shown(q.p).c_str(), p_shown(q.p_holm).c_str(),
                      verdict.c_str());
      else
        std::snprintf(line, sizeof line, "%-10s %-10s %-10s %10s %10s  %s\n", q.a.c_str(), q.b.c_str(),
                      signed_pct(q.difference).c_str(), p_shown(q.p).c_str(), p_shown(q.p_holm).c_str(),
                      verdict.c_str());
      w.summary += line;
      html += "<tr><td>" + xml_escaped(q.a) + "</td><td>" + xml_escaped(q.b) + "</td>" +
              (w.by_writer ? "<td>" + std::to_string(q.writers) + "</td>" : "") + "<td>" + signed_pct(q.difference) +
              "</td>" +
              (w.by_writer ? "<td>" + signed_pct(q.difference_ci.low) + " to " + signed_pct(q.difference_ci.high) +
                                 "</td><td>" + p_shown(q.writers_p) + (q.writers_exact ? "" : " (Monte Carlo)") +
                                 "</td><td>" + p_shown(q.writers_p_holm) + "</td>"
                           : "") +
              "<td>" + p_shown(q.p) + "</td><td>" + p_shown(q.p_holm) + "</td><td class=\"" +
              (q.differ ? "differ" : "same") + "\">" + verdict + "</td></tr>\n";
    }
    html += "</table>\n";
  }

  // Over folds: Friedman's test over the programs' ranks per fold.
  w.json += ",\n  \"friedman\": ";
  // Friedman's test needs a score from every program in every fold. scores[f][k] is the top-1 of
  // ranked[k] in fold f + 1, so both must be filled together.
  std::vector<std::string> ranked;
  // A negative count would turn into a huge size when cast, hence the max.
  std::vector<std::vector<double>> scores(static_cast<std::size_t>(std::max(folds, 0)));
  if (folds > 1) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      // Starts as NAN so that a fold without a usable row shows up as a gap below.
      std::vector<double> top1(scores.size(), NAN);
      for (const Row& r : rows) {
        if (r.program != programs[p] || !r.ok || r.untested() || r.fold.empty() || r.fold == "mean" ||
            r.fold == "pooled")
          continue;
        if (const int f = std::stoi(r.fold); f >= 1 && static_cast<std::size_t>(f) <= top1.size())
          top1[static_cast<std::size_t>(f - 1)] = r.top1;
      }
      // A program with a gap is left out of the ranking, not the fold: if one of three programs
      // failed in fold 3 of 5, the test runs on two programs over all 5 folds.
      if (std::any_of(top1.begin(), top1.end(), [](double v) { return !std::isfinite(v); })) continue;
      ranked.push_back(programs[p]);
      for (std::size_t f = 0; f < scores.size(); ++f) scores[f].push_back(top1[f]);
    }
  }
  // Ranks need at least two programs. Otherwise the empty Friedman, with no blocks, leads to null
  // in the JSON and no section in the page.
  const Friedman fr = ranked.size() >= 2 ? friedman_test(scores) : Friedman{};
  if (fr.blocks == 0) {
    w.json += "null";
  } else {
    w.json += "{\"folds\": " + std::to_string(fr.blocks) + ", \"programs\": [";
    for (std::size_t k = 0; k < ranked.size(); ++k) w.json += (k ? ", " : "") + json_string(ranked[k]);
    w.json += "], \"mean_ranks\": [";
    for (std::size_t k = 0; k < ranked.size(); ++k) w.json += (k ? ", " : "") + json_num(fr.mean_ranks[k], 6);
    w.json += "], \"chi_square\": " + json_num(fr.chi_square, 6) + ", \"p\": " + p_string(fr.p) +
              ", \"critical_difference\": " + json_num(fr.critical_difference, 6) + "}";
    std::string ranks;
    for (std::size_t k = 0; k < ranked.size(); ++k) ranks += (k ? ", " : "") + ranked[k] + " " + fixed(fr.mean_ranks[k], 2);
    w.summary += "\nover folds (Friedman, " + std::to_string(fr.blocks) + " folds, rank 1 the best): chi-square " +
                 fixed(fr.chi_square, 3) + ", p " + p_shown(fr.p) + "; mean ranks " + ranks +
                 (std::isfinite(fr.critical_difference) ? "; Nemenyi critical difference " +
                                                              fixed(fr.critical_difference, 3)
                                                        : std::string()) +
                 "\n";
    html += "<h2 id=\"folds\">Folds</h2>\n<p>Friedman's test over the programs' ranks on each of the " +
            std::to_string(fr.blocks) + " folds: chi-square " + fixed(fr.chi_square, 3) + ", p " + p_shown(fr.p) +
            ". Programs joined by a bar are within the Nemenyi critical difference" +
            (std::isfinite(fr.critical_difference) ? " (" + fixed(fr.critical_difference, 3) + ")" : std::string()) +
            " of one another and not shown to differ.</p>\n<figure id=\"cd-diagram\">" +
            cd_diagram_svg(ranked, fr.mean_ranks, fr.critical_difference) +
            "<figcaption>Mean ranks over the folds, 1 the best</figcaption></figure>\n";
  }
  // Printed for any run with folds, also when the Friedman test had too few programs.
  if (folds > 1)
    w.summary += "\nfolds: \"mean\" is the mean of the folds' figures (sd: their spread), \"pooled\" all folds' "
                 "samples together\n";
  w.html = html;
  return w;
}

}  // namespace gesture::eval
