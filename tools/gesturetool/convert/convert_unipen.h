#pragma once
// Reader of UNIPEN files as the format's definition (unipen.def) has them: a keyword is a word
// starting with '.' in column 1; pen data are lines of numbers after .PEN_DOWN and .PEN_UP in the
// fields that .COORD names (default "X Y"). Components are the non-empty .PEN_DOWN and .PEN_UP
// blocks, numbered from 0 across a file and everything it includes, and from 0 again after each
// .START_SET. ".SEGMENT LEVEL range quality "label"" of a level asked for makes a sample of the
// pen-down components (3-5, 7, lists joined by ',') or points within them (5:12-6:40) that the
// range names; pen-up components count in the numbering but draw nothing.

#include <map>
#include <string>
#include <vector>

#include "ink.h"

namespace gesture {

struct UnipenOptions {
  LoadFile load = nullptr;
  // Searched after the including file's own directory for the targets of .INCLUDE.
  std::vector<std::string> include_dirs;
  // The .SEGMENT levels that are samples; empty: CHARACTER.
  std::vector<std::string> levels;
};

// What a reader passed over that a user should know of.
struct UnipenNotes {
  std::map<std::string, long long> other_levels;  // .SEGMENT lines of levels not asked for, by level
  std::vector<InkProblem> warnings;               // includes left out; no sample lost by them
  std::map<std::string, long long> left_out;      // segments left out unreported, by label (see out.problems)
};

// Appends the samples of `file` and its includes to `out`. The writer is the .WRITER_ID in force
// where a sample's first component was written, else the writer that a ".COMMENT LABEL W N" right
// under its .SEGMENT names (as UCI pendigits does: "FILE writer W"), else the file that holds that
// component; the
// source is the .DATA_SOURCE with the .X/Y_POINTS_PER_INCH in force there, else `file`, and
// each .START_BOX begins a source of its own. Every file is read once per input: a repeated
// .INCLUDE is a warning. Counts are checked before a sample is built (at most kMaxInkCount strokes,
// points per stroke), and the samples of one input hold at most a few times the points read.
// Returns false with `error` ("PATH: OS error" or "FILE:LINE: .INCLUDE NAME: ...") when `file`
// cannot be loaded, or an included file cannot be loaded while a requested segment names a
// component beyond those read; unreadable samples go to out.problems.
bool read_unipen(const std::string& file, const UnipenOptions& options, InkSet& out, UnipenNotes& notes,
                 std::string& error);

// Strokes per sample and points per stroke that a sample may have before it is built: a data
// file holds each count in a signed 16-bit word.
constexpr long long kMaxInkCount = 32767;

}  // namespace gesture
