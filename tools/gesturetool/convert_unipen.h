#pragma once
// Reader of UNIPEN files: keyword lines starting with '.', pen data as lines of numbers after
// .PEN_DOWN (kept) and .PEN_UP (skipped) in the fields that .COORD names (default "X Y").
// Components are the .PEN_DOWN blocks numbered from 0 across a file and everything it includes;
// ".SEGMENT CHARACTER range quality "label"" makes a sample of the components (3-5, 7, lists
// joined by ',') or points within them (5:12-6:40) that the range names.

#include <string>
#include <vector>

#include "ink.h"

namespace gesture {

struct UnipenOptions {
  LoadFile load = nullptr;
  // Searched after the including file's own directory for the targets of .INCLUDE.
  std::vector<std::string> include_dirs;
};

// Appends the samples of `file` and its includes to `out`. The writer is the .WRITER_ID in force
// where a sample's first component was written, else the file that holds that component; the
// source is the .DATA_SOURCE with the .X/Y_POINTS_PER_INCH in force there, else `file`.
// Returns false with `error` ("PATH: OS error" or "FILE:LINE: .INCLUDE NAME: ...") when `file`
// or an included file cannot be loaded; unreadable samples go to out.problems.
bool read_unipen(const std::string& file, const UnipenOptions& options, InkSet& out, std::string& error);

}  // namespace gesture
