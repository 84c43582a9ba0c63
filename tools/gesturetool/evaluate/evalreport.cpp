// report.html of gesturetool evaluate: one page that needs nothing else and works from disk. Its
// heat maps are inline SVG; its test samples are embedded once as JSON (evalpage.h) and drawn by
// the page's own script when a reader asks for them, so that the page stays light at ten thousand
// samples and more.

#include <sstream>
#include <string>
#include <vector>

#include "evalreport.h"

#include "datafile.h"
#include "evalpage.h"
#include "report.h"
#include "xml.h"

namespace gesture {

namespace {

// The section of the heat maps, and the view a clicked cell opens below them.
std::string confusion_section(const std::string& maps) {
  return "<h2 id=\"confusion\">Confusion</h2>\n<p class=\"note\">Rows: the true class; columns: the first guess ("
         "\"" + std::string(kNoGuess) + "\" last). A cell's colour is its share of the row's samples; hover over it "
         "for its count, click it (or press Enter on it) for its samples.</p>\n" + heat_scale_svg() +
         "\n<div class=\"maps\">\n" + maps + "</div>\n"
         "<section id=\"cell-view\" hidden>\n<h3 id=\"cell-title\" tabindex=\"-1\"></h3>\n"
         "<p class=\"note\">Each stroke in its own colour, numbered in writing order from a dot at its start.</p>\n"
         "<div id=\"cell-samples\"></div>\n</section>\n";
}

// The contact sheets, drawn by the script into each program's element.
std::string sheets_section(const std::vector<std::string>& names, const std::vector<bool>& missed) {
  std::string s = "<h2 id=\"misrecognised\">Misrecognised samples</h2>\n<p class=\"note\">Per program, grouped by "
                  "confusion (true class as first guess), the most frequent first, at most " +
                  std::to_string(kPerPair) + " of each and " + std::to_string(kSheetCells) +
                  " in all; every sample of a confusion opens from its cell above.</p>\n";
  for (std::size_t p = 0; p < names.size(); ++p)
    s += "<h3>" + xml_escaped(names[p]) + "</h3>\n" +
         (missed[p] ? "<div class=\"sheet\" id=\"sheet-" + xml_escaped(names[p]) + "\" data-program=\"" +
                          std::to_string(p) + "\"></div>\n"
                    : "<p id=\"sheet-" + xml_escaped(names[p]) + "\">No sample misrecognised.</p>\n");
  return s;
}

// Two programs side by side: the samples one got right and the other wrong, both ways.
std::string pair_section(std::size_t programs) {
  if (programs < 2) return "";
  return "<h2 id=\"pair\">Two programs compared</h2>\n<p class=\"note\">The samples that one program got right "
         "(first guess) and the other did not, both ways.</p>\n<p><label>Program <select id=\"pair-a\"></select>"
         "</label> <label>and <select id=\"pair-b\"></select></label></p>\n"
         "<h3 id=\"pair-ab-title\"></h3>\n<div id=\"pair-ab\"></div>\n<h3 id=\"pair-ba-title\"></h3>\n"
         "<div id=\"pair-ba\"></div>\n";
}

}  // namespace

void write_report_page(const std::string& dir, const std::string& title, const std::string& tables,
                       const std::string& details,
                       const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                       std::string& error) {
  // The programs with answers, in the order given: the page data's programs.
  std::vector<std::string> names;
  std::vector<std::vector<AnswerLine>> shown;
  std::vector<bool> missed;
  std::string maps;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (answers[p].empty()) continue;
    const std::string& name = programs[p];
    const std::string log = dir + "/" + name + "/answers.tsv", svg = dir + "/" + name + "/confusion.svg";
    std::ostringstream out, err;
    if (report_answers(log, svg, out, err) != 0) {
      // Said by evaluate, under its own prefix.
      error = err.str();
      if (error.starts_with("gesturetool report: ")) error.erase(0, 20);
      while (!error.empty() && error.back() == '\n') error.pop_back();
      return;
    }
    maps += "<figure class=\"map\"><figcaption>" + xml_escaped(name) + "</figcaption><div class=\"scroll\">" +
            heat_map_svg(name, names.size(), answers[p]) + "</div></figure>\n";
    bool any = false;
    for (const AnswerLine& a : answers[p]) any = any || !top1_right(a);
    names.push_back(name), shown.push_back(answers[p]), missed.push_back(any);
  }
  std::string note;
  const std::string data = page_data_json(names, shown, note);
  // The page, section by section in reading order: a section is one entry.
  const std::vector<std::string> sections = {
      tables,
      confusion_section(maps),
      details,
      note.empty() ? "" : "<p id=\"writers-note\" class=\"err\">" + xml_escaped(note) + "</p>\n",
      sheets_section(names, missed),
      pair_section(names.size()),
  };
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                     xml_escaped(title) + ": comparison of the recognizers</title>\n<style>\n" +
                     std::string(page_style()) + "</style>\n</head>\n<body>\n<h1>" + xml_escaped(title) +
                     ": comparison of the recognizers</h1>\n";
  for (const std::string& s : sections) page += s;
  page += "<script type=\"application/json\" id=\"page-data\">" + data + "</script>\n<script>\n" +
          std::string(page_script()) + "</script>\n</body>\n</html>\n";
  error = write_file(dir + "/report.html", std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
}

}  // namespace gesture
