#pragma once
// The parts of report.html that open to the samples: each program's confusion matrix drawn in the
// page as SVG, and the test samples embedded once, as JSON, for the page's script to draw on
// demand (a clicked cell's samples, the contact sheets, two programs side by side).

#include <string>
#include <string_view>
#include <vector>

#include "answers_log.h"

namespace gesture {

// What a no-guess answer is called on the page, in the heat maps and by the script.
inline constexpr std::string_view kNoGuess = "no guess";

// Of each confusion (true class, first guess), at most this many samples on a contact sheet; a
// sheet holds at most kSheetCells samples, the most frequent confusions first.
inline constexpr std::size_t kPerPair = 10;
inline constexpr std::size_t kSheetCells = 300;

// The confusion matrix of `answers` as an inline SVG heat map (element id "heat-NAME"): rows the
// true classes, columns the first guesses (no guess last), each cell coloured by its share of the
// row, its count in a <title> and as text where it fits. Cells that hold samples are buttons
// carrying data-t (true code) and data-g (first guess, -1 for no guess), the first of them the
// map's one stop for Tab (the page's script moves on with the arrow keys); the map carries
// data-program, the program's index in the page data.
std::string heat_map_svg(const std::string& name, std::size_t program, const std::vector<AnswerLine>& answers);

// The colour scale of the heat maps, 0% to 100% of a row.
std::string heat_scale_svg();

// What the page's script draws from: the programs, the test files, the writers, every sample
// answered by some program (its file, code, column, writer and strokes, thinned and scaled to a
// 200-unit box), each program's first guess per sample, and each program's contact sheet (its
// misrecognised samples grouped by confusion, kPerPair of each). The samples are read from the
// test files the answers name; the writers from their sample tables when those are there and
// match (else `note` says why they are not shown). JSON with '<', '>', '&' and every non-ASCII
// character escaped, so that it may stand inside a <script> block as it is.
std::string page_data_json(const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                           std::string& note);

// The page's script and style sheet (tools/gesturetool/evaluate/page/).
std::string_view page_script();
std::string_view page_style();

}  // namespace gesture
