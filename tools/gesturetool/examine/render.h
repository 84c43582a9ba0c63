#pragma once
// gesturetool render: a contact sheet of the samples of a data file as SVG, for people to look at.

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "datafile.h"

namespace gesture {

struct RenderOptions {
  std::string input, output;
  std::optional<int> code;      // only the records of this code
  int first = 1, last = 32767;  // columns, from 1
  bool columns_given = false;
};

// Reads the words after "render" into `options`; returns "" or what is wrong with them.
std::string parse_render_args(std::span<const std::string_view> args, RenderOptions& options);

// Draws the chosen samples in a grid, each fitted to its cell upright (y grows down), its character
// and column under it, its strokes in colours by their order and a dot at each stroke's start.
// At most kMaxCells samples are drawn: without --columns, the first columns of every record, as
// many as fit; with them, the first kMaxCells chosen; either way said on `err`. Returns 0; 1 when nothing is
// chosen (no file written); 2 when the input cannot be read or is damaged (what is complete is
// drawn) or the output cannot be written.
int render(const RenderOptions& options, std::ostream& out, std::ostream& err);

inline constexpr int kMaxCells = 2000;

// The character for people: itself when printable (Latin-1 above 160 as UTF-8), else "#code".
std::string character(int code);

// One cell of a contact sheet: the sample, captioned with its character and `note`.
struct SheetSample {
  int code;
  std::string note;
  const Instance* instance;
};

// The contact sheet of `samples` in the order given, as render draws it, titled `title`.
std::string draw_sheet(const std::string& title, std::span<const SheetSample> samples);

}  // namespace gesture
