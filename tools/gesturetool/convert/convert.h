#pragma once
// gesturetool convert: public pen data (UNIPEN, UJI, InkML, gesture XML logs) to data files, with
// scaling per source, an optional writer-independent split and a per-class summary.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert_gesture_xml.h"

namespace gesture {

// Which way y grows in the input; kFormat: the way the format itself has it (up for UNIPEN tablets,
// down for the screen formats). Output files have y growing downward, down the page.
enum class Orientation { kFormat, kUp, kDown };

struct ConvertOptions {
  std::string format;  // "unipen", "uji", "inkml", "gesture-xml"
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;  // one, or train then test with a split
  bool auto_scale = true;            // else every coordinate times `scale`
  double scale = 1;
  bool split_by_writer = false;
  // Of each writer's samples of each class, a share to the test file (the nearest whole number).
  bool split_within_writer = false;
  // The training and test partition the input names (UJI's trn_ and tst_ ids).
  bool split_given = false;
  std::uint64_t seed = 1;                // which of a writer's samples the within-writer split takes
  long long test_num = 1, test_den = 3;  // share of the writers (or of each writer's samples) to the test file
  int folds = 0;  // --folds K with split_by_writer: writer i (by name) goes to the test side of fold i % K
  int fold = 0;   // the fold whose test side convert() writes
  bool class_filter = false;
  bool keep_class[256] = {};
  NameMap names;           // --map: gesture names (gesture-xml) or labels to characters
  bool fold_case = false;  // lower-case letters written as upper-case ones
  Orientation y = Orientation::kFormat;
  std::vector<std::string> include_dirs;
  std::vector<std::string> levels;  // UNIPEN .SEGMENT levels taken as characters; empty: CHARACTER
  double max_size_ratio = 8;        // samples larger than this times their source's median are skipped; 0: none
};

// Reads the words after "convert" into `options`; returns "" or what is wrong with them.
std::string parse_convert_args(std::span<const std::string_view> args, ConvertOptions& options);

// Converts as `options` say: unreadable samples reported on `err` as "FILE:LINE: ..." and skipped,
// the summary on `out`. Returns 0; 1 when no sample is left to write (nothing is written then);
// 2 when an input cannot be loaded or an output cannot be written.
int convert(const ConvertOptions& options, std::ostream& out, std::ostream& err);

}  // namespace gesture
