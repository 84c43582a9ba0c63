/*
 * Turns the programs' logged answers into text: the rows of a CSV and two sections of an HTML
 * page, each returned as a string with nothing written to disk. `programs` and `answers` run in
 * parallel, so answers[p] must exist for each p. The error-reject outputs build a curve per
 * program and ranking with reject_curve, then look up each share of kRejectReadings on it with
 * read_curve, which keeps the CSV and the page's table in step. The disagreement table works on
 * pairs of programs and uses no curve.
 */
#include "evalreject.h"

#include "answersanalysis.h"
#include "evaltables.h"
#include "xml.h"

namespace gesture::eval {

namespace {

// The order here is the order of the CSV's rows within a program and of the page's charts and
// table rows.
constexpr Ranking kRankings[] = {Ranking::first_weight, Ranking::margin};
// The charts run to half the answers rejected: the readings go to a fifth, and beyond half the
// few answers kept make the error jump.
constexpr int kChartPercent = 50;

const char* csv_ranking(Ranking r) { return r == Ranking::first_weight ? "first_weight" : "margin"; }

// An empty whole gives 0 instead of a division by zero; 3 of 200 gives 0.015, which the callers
// multiply by 100 to print a percentage.
double share(long long part, long long whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

std::string reject_csv(const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers) {
  std::string s = "program,ranking,asked_percent,rejected_percent,kept,error,flat\n";
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (answers[p].empty()) continue;
    for (const Ranking r : kRankings) {
      const RejectCurve c = reject_curve(answers[p], r);
      for (const int percent : kRejectReadings) {
        const RejectPoint at = read_curve(c, percent);
        // The share rejected is worked out from the counts, as tied answers can hold it below the
        // share asked: of 200 samples asked for 2%, 3 rejected print as 1.500000.
        s += csv_field(programs[p]) + "," + csv_ranking(r) + "," + std::to_string(percent) + "," +
             fixed(100 * share(at.rejected, c.samples), 6) + "," + std::to_string(at.kept) + "," + fixed(at.error(), 6) +
             "," + (c.flat() ? "yes" : "no") + "\n";
      }
    }
  }
  return s;
}

std::string reject_html(const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers) {
  std::string s =
      "<h2>Error and reject</h2>\n<p>Each program's answers ranked by their confidence, the first weight or the "
      "margin (the first weight less the second over their sum), and the least confident rejected, answers of "
      "equal confidence together: the error of the answers kept against the share rejected. The table reads "
      "the error at each share, rejecting whole groups of equal confidence and never more than the share (the "
      "share actually rejected in brackets); AURC is the area under the risk-coverage curve, the error averaged "
      "over every share kept (lower is better). A program whose answers are all equally confident has no "
      "ranking: its line is level at its error.</p>\n<div class=\"maps\">\n";
  std::string table = "<table id=\"reject\">\n<tr><th>program</th><th>ranking</th>";
  for (const int percent : kRejectReadings) table += "<th>" + std::to_string(percent) + "% rejected</th>";
  table += "<th>AURC</th></tr>\n";
  // One pass fills two strings, the charts in s and the rows in table, so that the table can
  // follow the charts while both use the same curves.
  for (const Ranking r : kRankings) {
    std::vector<ChartLine> lines;
    for (std::size_t p = 0; p < programs.size(); ++p)
      if (!answers[p].empty()) lines.push_back({programs[p], reject_curve(answers[p], r)});
    // Inline in the page, where the SVG namespace goes without saying.
    std::string svg = reject_chart_svg(lines, r, kChartPercent);
    // 35 is the length of the literal searched for, its leading space and both quotes included;
    // the two must change together or the erase cuts into the tag.
    if (const std::size_t at = svg.find(" xmlns=\"http://www.w3.org/2000/svg\""); at != std::string::npos)
      svg.erase(at, 35);
    s += "<figure id=\"reject-" + std::string(csv_ranking(r)) + "\">" + svg + "</figure>\n";
    for (const ChartLine& l : lines) {
      table += "<tr><td>" + xml_escaped(l.name) + "</td><td>" + ranking_name(r) +
               (l.curve.flat() ? ": the weights carry no ranking" : "") + "</td>";
      for (const int percent : kRejectReadings) {
        const RejectPoint at = read_curve(l.curve, percent);
        table += "<td>" + fixed(100 * at.error(), 2) + "%" +
                 (percent > 0 ? " (" + fixed(100 * share(at.rejected, l.curve.samples), 2) + ")" : "") + "</td>";
      }
      table += "<td>" + fixed(100 * aurc(l.curve), 2) + "%</td></tr>\n";
    }
  }
  return s + "</div>\n" + table + "</table>\n";
}

std::string disagreement_html(const std::vector<std::string>& programs,
                              const std::vector<std::vector<AnswerLine>>& answers) {
  std::string s =
      "<h2>Disagreement</h2>\n<p>For every two programs, the share of the test samples where exactly one of the "
      "two is right by its first guess: two programs that are right and wrong on the same samples gain little "
      "from being combined.</p>\n<table id=\"disagreement\">\n<tr><th>a</th><th>b</th><th>samples</th>"
      "<th>a only</th><th>b only</th><th>disagreement</th></tr>\n";
  // j starts after i, so a pair appears once and no program meets itself: three programs with
  // answers give three rows.
  for (std::size_t i = 0; i < programs.size(); ++i)
    for (std::size_t j = i + 1; j < programs.size(); ++j) {
      if (answers[i].empty() || answers[j].empty()) continue;
      Disagreement d;
      // A pair that cannot be compared keeps its row: the message spans the four cells the counts
      // would have filled.
      const std::string e = disagreement({programs[i], answers[i]}, {programs[j], answers[j]}, d);
      s += "<tr><td>" + xml_escaped(programs[i]) + "</td><td>" + xml_escaped(programs[j]) + "</td>" +
           (e.empty() ? "<td>" + std::to_string(d.samples) + "</td><td>" + std::to_string(d.only_first) + "</td><td>" +
                            std::to_string(d.only_second) + "</td><td>" + fixed(100 * d.share(), 2) + "%</td>"
                      : "<td colspan=\"4\"><span class=\"err\">" + xml_escaped(e) + "</span></td>") +
           "</tr>\n";
    }
  return s + "</table>\n";
}

}  // namespace gesture::eval
