#pragma once
// Samples as the format readers deliver them: labelled pen strokes in the units of their source,
// before scaling, orientation and the 16-bit limits of a data file apply.

#include <cstdint>
#include <string>
#include <vector>

namespace gesture {

struct InkPoint {
  double x = 0;
  double y = 0;
};

struct InkSample {
  std::string label;   // the character as the source names it (UTF-8), or a gesture name
  std::string writer;  // samples of one writer all go to one side of a split
  std::string source;  // samples of one source (tablet, file) share one scale
  std::string file;    // where the sample starts, for messages
  std::string part;    // the partition the input puts it in ("trn", "tst"); empty: none named
  int line = 0;
  std::vector<InkPoint> points;           // all strokes, one after the other
  std::vector<std::uint32_t> stroke_end;  // stroke k is points [stroke_end[k-1], stroke_end[k])
};

// A sample that could not be read; `label` is empty when the damage hides it.
struct InkProblem {
  std::string file;
  int line = 0;
  std::string what;
  std::string label;
};

struct InkSet {
  std::vector<InkSample> samples;
  std::vector<InkProblem> problems;
};

// Loads a whole file; returns "" or "PATH: OS error". Readers that follow references to other
// files (UNIPEN .INCLUDE) take one, so tests can serve files from memory.
using LoadFile = std::string (*)(const std::string& path, std::string& text);

}  // namespace gesture
