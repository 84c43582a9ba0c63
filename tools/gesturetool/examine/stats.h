#pragma once
// gesturetool stats: what a data file holds, per record and in total.

#include <ostream>
#include <string>

namespace gesture {

// Writes to `out`, per record and for the whole file: instances (and how many are empty), strokes
// per instance, points per stroke and the width and height of the instances' boxes, each as min,
// median and max. A file damaged part way is described up to its last complete record (a file
// without one, only named) and the damage goes to `err` as "gesturetool stats: PATH: WHAT at byte
// N; " and what the programs do with it (programs_outcome). Records that fill the same slot of the
// programs' store (the same code; codes of 256 and above fill slot 1) are named, since the programs
// keep only the last. When the file's sample table (sample_table_path) matches it, each row also
// counts its distinct writers, and a line gives the writers, the sources and the samples per
// writer; a table that does not match is named on `err` as a warning and not used. Returns 0, or 2
// for damage or a file that cannot be read.
int stats_file(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace gesture
