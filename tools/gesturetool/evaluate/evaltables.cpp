/*
 * Renders the rows and pairs of an evaluation as CSV, JSON, plain text and HTML. Each renderer
 * returns its text, or fills a string it is given, and leaves writing files to the caller. They
 * share small formatting helpers built on one convention: a number that is not finite means there
 * is no value, which becomes an empty field in CSV, text and HTML and null in JSON. Whether a row
 * is ok, is a mean over folds or is a combination of programs decides which of its figures appear.
 */
#include "evaltables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "datafile.h"
#include "render.h"
#include "textscan.h"
#include "xml.h"

namespace gesture::eval {

// Quotes only when the content needs it, doubling inner quotes: a"b becomes "a""b", while a plain
// name is returned unchanged.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Valid JSON whatever the bytes: a byte that is not part of well-formed UTF-8 becomes U+FFFD.
std::string json_string(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The "" for NaN or infinity is what lets callers pass a missing figure straight through and get
// an empty field.
std::string fixed(double v, int digits) {
  if (!std::isfinite(v)) return "";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

namespace {

std::string percent(double share) { return std::isfinite(share) ? fixed(100 * share, 2) : ""; }

std::string joined_names(const std::vector<std::string>& names, const char* between) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : between) + n;
  return s;
}
}  // namespace

// A row's status in words: "ok", or how the job failed.
std::string status_text(const Row& r) {
  // A status that is not an integer is already words and is returned as it stands.
  long long n = 0;
  if (!parse_integer(r.status, n)) return r.status;  // "refused", "not run"
  // Here 1 is the exit status of success. A 0 matches none of the cases and ends as "failed (exit
  // status 0)".
  if (n == 1) return "ok";
  if (n == 127) return "not found or could not start (exit status 127)";
  // 128 plus the signal number is the shell's way of reporting a death by signal, so 129 to 192
  // stand for signals 1 to 64: 137 gives 9, SIGKILL.
  if (n > 128 && n < 128 + 65) {
    // Indexed by signal number in Linux's numbering. The names stop at 15, hence the sig < 16 test
    // below; higher signals are given by number alone.
    static constexpr const char* kNames[] = {"", "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT",
                                             "SIGBUS", "SIGFPE", "SIGKILL", "SIGUSR1", "SIGSEGV", "SIGUSR2",
                                             "SIGPIPE", "SIGALRM", "SIGTERM"};
    const long long sig = n - 128;
    return "killed by signal " + std::to_string(sig) +
           (sig < 16 ? std::string(" (") + kNames[sig] + ")" : std::string());
  }
  return "failed (exit status " + std::to_string(n) + ")";
}

// The fields of a row must follow the order of this head exactly. The table command finds its
// columns by name, so renaming program, fold, samples, top1 or one of the top1_low, top1_high and
// top1_sd columns makes it reject the file.
std::string results_csv(const std::vector<Row>& rows) {
  std::string s =
      "program,fold,samples,credit,top1,top1_low,top1_high,top1_sd,top3,top3_low,top3_high,top3_sd,chars_per_sec,"
      "train_s,test_s,wall_s,peak_rss_kb,status,score,error,writers,top1_writers_low,top1_writers_high,"
      "top3_writers_low,top3_writers_high,aurc_first_weight,aurc_margin,combines\n";
  for (const Row& r : rows) {
    // A row that is not ok leaves samples, credit, top1 and top3 empty whatever the fields hold.
    // The other measurements rely on fixed() alone, which drops only values that are not finite.
    const bool n = r.ok;
    s += csv_field(r.program) + "," + r.fold + "," + (n ? std::to_string(r.samples) : "") + "," +
         (n ? fixed(r.credit, 6) : "") + "," + (n ? fixed(r.top1, 6) : "") + "," + fixed(r.top1_ci.low, 6) + "," +
         fixed(r.top1_ci.high, 6) + "," + fixed(r.top1_sd, 6) + "," + (n ? fixed(r.top3, 6) : "") + "," +
         fixed(r.top3_ci.low, 6) + "," + fixed(r.top3_ci.high, 6) + "," + fixed(r.top3_sd, 6) + "," +
         fixed(r.rate, 1) + "," + fixed(r.train_s, 3) + "," + fixed(r.test_s, 3) + "," + fixed(r.wall_s, 3) + "," +
         (r.combines.empty() ? std::to_string(r.rss_kb) : "") + "," + csv_field(r.status) + "," + csv_field(r.score) + "," +
         csv_field(r.error) + "," + (r.writers > 0 ? std::to_string(r.writers) : "") + "," +
         fixed(r.top1_writers.low, 6) + "," + fixed(r.top1_writers.high, 6) + "," + fixed(r.top3_writers.low, 6) + "," +
         fixed(r.top3_writers.high, 6) + "," + fixed(r.aurc_first, 6) + "," + fixed(r.aurc_margin, 6) + "," +
         csv_field(joined_names(r.combines, "+")) + "\n";
  }
  return s;
}

namespace {

// JSON has no notation for NaN or infinity, so a missing number has to be null.
std::string json_number(double v, int digits) { return std::isfinite(v) ? fixed(v, digits) : "null"; }

// The exit status as a number; null when the job did not run or was refused.
std::string json_status(const std::string& status) {
  // Words such as "refused" do not parse and become null; the "outcome" field still carries them.
  long long n = 0;
  return parse_integer(status, n) ? std::to_string(n) : "null";
}

// A fold as a number, "mean" for the mean row, null without folds.
std::string json_fold(const std::string& fold) {
  // Fold "3" becomes the number 3 and "mean" a quoted string, so a reader must expect either type.
  long long n = 0;
  return fold.empty() ? "null" : parse_integer(fold, n) ? std::to_string(n) : json_string(fold);
}

// A p-value as "%.6g"; null when there is none.
std::string json_p(double p) {
  if (!std::isfinite(p)) return "null";
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", p);
  return b;
}

}  // namespace

// |more| is inserted after the closing bracket of "pairwise" and before the final brace, so it has
// to be empty or start with a comma followed by further members.
std::string results_json(const std::vector<Row>& rows, const std::vector<Pair>& pairs, const std::string& more) {
  std::string s = "{\n  \"results\": [\n";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    s += "    {\"program\": " + json_string(r.program) + ", \"fold\": " + json_fold(r.fold) +
         ", \"status\": " + json_status(r.status);
    // A row that failed has these keys left out, not set to null, while its status, wall time,
    // error and outcome are still written.
    if (r.ok) {
      s += ", \"samples\": " + std::to_string(r.samples) + ", \"credit\": " + json_number(r.credit, 6) +
           ", \"top1\": " + json_number(r.top1, 6) + ", \"top1_interval\": [" + json_number(r.top1_ci.low, 6) + ", " +
           json_number(r.top1_ci.high, 6) + "], \"top1_sd\": " + json_number(r.top1_sd, 6) +
           ", \"top3\": " + json_number(r.top3, 6) + ", \"top3_interval\": [" + json_number(r.top3_ci.low, 6) +
           ", " + json_number(r.top3_ci.high, 6) + "], \"top3_sd\": " + json_number(r.top3_sd, 6) +
           ", \"chars_per_sec\": " + json_number(r.rate, 1) + ", \"train_s\": " + json_number(r.train_s, 3) +
           ", \"test_s\": " + json_number(r.test_s, 3) + ", \"score\": " + json_string(r.score) +
           ", \"writers\": " + std::to_string(r.writers) + ", \"top1_writers_interval\": [" +
           json_number(r.top1_writers.low, 6) + ", " + json_number(r.top1_writers.high, 6) +
           "], \"top3_writers_interval\": [" + json_number(r.top3_writers.low, 6) + ", " +
           json_number(r.top3_writers.high, 6) + "]";
    }
    s += ", \"wall_s\": " + json_number(r.wall_s, 3) + ", \"peak_rss_kb\": " + (r.combines.empty() ? std::to_string(r.rss_kb) : "null") +
         ", \"error\": " + json_string(r.error) + ", \"outcome\": " + json_string(status_text(r));
    if (r.ok)
      s += ", \"aurc_first_weight\": " + json_number(r.aurc_first, 6) + ", \"aurc_margin\": " +
           json_number(r.aurc_margin, 6);
    if (!r.combines.empty()) {
      s += ", \"combines\": [";
      for (std::size_t c = 0; c < r.combines.size(); ++c) s += (c > 0 ? ", " : "") + json_string(r.combines[c]);
      s += "]";
    }
    // JSON allows no trailing comma, so the last element goes without; the pairs below do the
    // same.
    s += std::string("}") + (k + 1 < rows.size() ? "," : "") + "\n";
  }
  s += "  ],\n  \"pairwise\": [\n";
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const Pair& p = pairs[k];
    // Unlike p_holm, this p is printed without a check, so it has to be finite for the JSON to be
    // valid.
    char pv[32];
    std::snprintf(pv, sizeof pv, "%.6g", p.p);
    // With no writers there was no test by writers, so writers_exact is null, which keeps it apart
    // from false.
    s += "    {\"a\": " + json_string(p.a) + ", \"b\": " + json_string(p.b) + ", \"samples\": " +
         std::to_string(p.samples) + ", \"a_only\": " + std::to_string(p.a_only) + ", \"b_only\": " +
         std::to_string(p.b_only) + ", \"p\": " + pv + ", \"p_holm\": " + json_p(p.p_holm) +
         ", \"writers\": " + std::to_string(p.writers) + ", \"top1_difference\": " + json_number(p.difference, 6) +
         ", \"top1_difference_interval\": [" + json_number(p.difference_ci.low, 6) + ", " +
         json_number(p.difference_ci.high, 6) + "], \"writers_p\": " + json_p(p.writers_p) +
         ", \"writers_p_holm\": " + json_p(p.writers_p_holm) + ", \"writers_exact\": " +
         (p.writers == 0 ? "null" : p.writers_exact ? "true" : "false") + ", \"differ\": " + (p.differ ? "true" : "false") + "}" +
         (k + 1 < pairs.size() ? "," : "") + "\n";
  }
  return s + "  ]" + more + "\n}\n";
}

namespace {

std::string p_text(double p) {
  char b[32];
  std::snprintf(b, sizeof b, p < 1e-4 ? "%.1e" : "%.4f", p);
  return b;
}

// Has the digits of json_p, but an empty field where that would say null.
std::string p_csv(double p) { return std::isfinite(p) ? json_p(p) : ""; }

}  // namespace

// The fields must keep the order of the head. The verdict repeats the pair's |differ| flag;
// nothing is tested or corrected here.
std::string pairwise_csv(const std::vector<Pair>& pairs) {
  std::string s = "program_a,program_b,samples,a_only,b_only,p_value,p_value_holm,writers,top1_difference,"
                  "top1_difference_low,top1_difference_high,writers_p_value,writers_p_value_holm,verdict\n";
  for (const Pair& p : pairs) {
    char pv[32];
    std::snprintf(pv, sizeof pv, "%.6g", p.p);
    s += p.a + "," + p.b + "," + std::to_string(p.samples) + "," + std::to_string(p.a_only) + "," +
         std::to_string(p.b_only) + "," + pv + "," + p_csv(p.p_holm) + "," +
         (p.writers > 0 ? std::to_string(p.writers) : "") + "," + fixed(p.difference, 6) + "," +
         fixed(p.difference_ci.low, 6) + "," + fixed(p.difference_ci.high, 6) + "," + p_csv(p.writers_p) + "," +
         p_csv(p.writers_p_holm) + "," + (p.differ ? "differ" : "not shown to differ") + "\n";
  }
  return s;
}

// |v| runs parallel to |programs| and must be at least as long, since v[p] is read for each
// program. Rows come out by program, then by ascending code, the order of the map.
std::string per_class_csv(const std::vector<std::string>& programs, const std::vector<std::map<int, ClassCounts>>& v) {
  std::string s = "program,code,character,samples,top1,top3\n";
  for (std::size_t p = 0; p < programs.size(); ++p)
    for (const auto& [code, c] : v[p]) {
      // A class with no samples gives 0/0, a NaN, which fixed() turns into empty fields.
      const double n = static_cast<double>(c.samples);
      s += programs[p] + "," + std::to_string(code) + "," + csv_field(character(code)) + "," +
           std::to_string(c.samples) + "," + fixed(static_cast<double>(c.top1) / n, 6) + "," +
           fixed(static_cast<double>(c.top3) / n, 6) + "\n";
    }
  return s;
}

namespace {

// Takes fractions: 0.944 with 0.9361 to 0.9509 reads "94.40% (93.61-95.09)".
std::string interval_text(double v, Interval ci) {
  return percent(v) + "% (" + percent(ci.low) + "-" + percent(ci.high) + ")";
}

// A row's top-1 or top-3 figure: with its interval, or as a mean with its spread.
std::string figure_text(const Row& r, double share, double sd, Interval ci) {
  // The order matters: a failed row shows nothing, an ok row without tested samples says so in
  // words, and only then is there a figure to format.
  if (!r.ok) return "";
  if (r.untested()) return "no sample tested";
  return r.fold == "mean" ? percent(share) + "% sd " + percent(sd) : interval_text(share, ci);
}

// A combination runs no process of its own: no memory to show.
std::string peak_mb(const Row& r) { return r.combines.empty() ? fixed(static_cast<double>(r.rss_kb) / 1024, 1) : ""; }
}  // namespace

// Each line is laid out in a fixed buffer by snprintf, which cuts what does not fit, so the parts
// of a row that can be long are joined on as strings.
std::string summary_text(const std::vector<Row>& rows, const std::vector<Pair>& pairs) {
  std::string s;
  char line[400];
  // The program column as wide as its longest name (a merged row's "PROGRAM (merged 0=O)").
  int wide = 10;
  // The column is between 10 and 60 wide. A longer name is still printed whole and pushes the rest
  // of its own line to the right.
  for (const Row& r : rows) wide = std::max(wide, static_cast<int>(std::min<std::size_t>(r.program.size(), 60)));
  std::snprintf(line, sizeof line, "%-*s %-6s %7s %-22s %-22s %10s %8s %8s %9s  %s\n", wide, "program", "fold",
                "samples", "top-1 (95% interval)", "top-3 (95% interval)", "chars/sec", "train s", "test s", "peak MB",
                "status");
  s += line;
  for (const Row& r : rows) {
    const std::string t1 = figure_text(r, r.top1, r.top1_sd, r.top1_ci),
                      t3 = figure_text(r, r.top3, r.top3_sd, r.top3_ci);
    // The name, the status and the error appended whole: a long name or an error's tail does not
    // fit the buffer's line.
    std::string name = r.program;
    // Only pads: without the size check, resize would cut a name longer than the column.
    if (name.size() < static_cast<std::size_t>(wide)) name.resize(static_cast<std::size_t>(wide), ' ');
    // The temporaries behind these c_str() calls live until the end of the statement, long enough
    // for snprintf to copy them.
    std::snprintf(line, sizeof line, " %-6s %7s %-22s %-22s %10s %8s %8s %9s  ", r.fold.empty() ? "-" : r.fold.c_str(),
                  r.ok ? std::to_string(r.samples).c_str() : "", t1.c_str(), t3.c_str(), fixed(r.rate, 0).c_str(),
                  fixed(r.train_s, 1).c_str(), fixed(r.test_s, 1).c_str(),
                  peak_mb(r).c_str());
    s += name + line + status_text(r) + (r.error.empty() ? "" : ": " + r.error) + "\n";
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
  // The heads and the cells below are written separately, so a new column needs a cell in both
  // branches of the row loop.
  std::string s = "<h2>Summary</h2>\n<table id=\"summary\">\n<tr><th>program</th><th>fold</th><th>samples</th>"
                  "<th>score</th><th>top-1 (95% interval)</th><th>top-3 (95% interval)</th><th>chars/sec</th>"
                  "<th>train s</th><th>test s</th><th>peak MB</th><th>status</th></tr>\n";
  for (const Row& r : rows) {
    s += std::string("<tr class=\"") + (r.fold == "mean" ? "mean" : "program") + "\"><td>" + xml_escaped(r.program) +
         "</td><td>" + xml_escaped(r.fold) + "</td>";
    if (r.ok) {
      // Takes the figure out of the score line: "Score: 95 in 3 s" gives "95". Without the prefix
      // or the " in " the corresponding part is left uncut.
      const std::string score = r.score.substr(0, r.score.find(" in ")).substr(r.score.starts_with("Score: ") ? 7 : 0);
      s += "<td>" + std::to_string(r.samples) + "</td><td>" + xml_escaped(score) + "</td><td>" +
           figure_text(r, r.top1, r.top1_sd, r.top1_ci) + "</td><td>" + figure_text(r, r.top3, r.top3_sd, r.top3_ci) +
           "</td><td>" + fixed(r.rate, 0) + "</td><td>" + fixed(r.train_s, 1) + "</td><td>" + fixed(r.test_s, 1) +
           "</td>";
    } else {
      // Seven empty cells, one for each column from samples to test s, keep the peak memory and
      // the status under their headings.
      s += "<td></td><td></td><td></td><td></td><td></td><td></td><td></td>";
    }
    s += "<td>" + peak_mb(r) + "</td><td>" + xml_escaped(status_text(r)) +
         (r.error.empty() ? "" : "<br><span class=\"err\">" + xml_escaped(r.error) + "</span>") + "</td></tr>\n";
  }
  s += "</table>\n";
  // |details| is overwritten, not appended to: what it held before is lost.
  std::string& c = details;
  c = "<h2>Pairwise</h2>\n<p>Top-1 on the samples both programs answered: how many only one of the two "
       "got right, and the two-sided exact McNemar p-value, uncorrected (the verdicts, corrected for the number of "
       "pairs, are under Pairs, corrected for their number).</p>\n"
       "<table id=\"pairwise\">\n<tr><th>a</th><th>b</th><th>samples</th><th>a only</th><th>b only</th><th>p</th></tr>\n";
  for (const Pair& p : pairs)
    c += "<tr><td>" + xml_escaped(p.a) + "</td><td>" + xml_escaped(p.b) + "</td><td>" + std::to_string(p.samples) +
         "</td><td>" + std::to_string(p.a_only) + "</td><td>" + std::to_string(p.b_only) + "</td><td>" +
         p_text(p.p) + "</td></tr>\n";
  c += "</table>\n<h2>Per class</h2>\n<p>Top-1 accuracy by class, with its 95% interval (Wilson), of the class's samples.</p>\n<table id=\"per-class\">\n<tr><th>class</th>";
  // The union of the classes of all programs, sorted by code, so that a class only some programs
  // have still gets exactly one row.
  std::set<int> codes;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    // A program without class counts gets no column. The row loop below has to skip the same
    // programs, or its cells would land under the wrong headings.
    if (pc[p].empty()) continue;
    c += "<th>" + xml_escaped(programs[p]) + "</th>";
    for (const auto& [code, counts] : pc[p]) codes.insert(code);
  }
  c += "</tr>\n";
  for (const int code : codes) {
    c += "<tr><td>" + xml_escaped(character(code)) + "</td>";
    for (std::size_t p = 0; p < programs.size(); ++p) {
      if (pc[p].empty()) continue;
      const auto it = pc[p].find(code);
      // A program that lacks this class gets an empty cell, which holds the column. Otherwise the
      // interval is worked out here from the counts: 10 right of 10 gives "100.00% (72.25-100.00)
      // of 10".
      c += "<td>" +
           (it == pc[p].end() ? std::string()
                              : interval_text(static_cast<double>(it->second.top1) /
                                                  static_cast<double>(it->second.samples),
                                              wilson95(it->second.top1, it->second.samples)) +
                                    " of " + std::to_string(it->second.samples)) +
           "</td>";
    }
    c += "</tr>\n";
  }
  c += "</table>\n";
  return s;
}

}  // namespace gesture::eval
