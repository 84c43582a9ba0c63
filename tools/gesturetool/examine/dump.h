#pragma once
// Lists the structure of a gesture data file as text.

#include <ostream>
#include <string>

namespace gesture {

// Writes the listing of the file at `path` to `out` (with every point when `points`), stopping at
// damage, which goes to `err` as "gesturetool dump: PATH: WHAT at byte N; " and what the programs
// do with it (programs_outcome). A header_size below 6 and a code of 256 or above are listed with
// how the programs read them. When the file's sample table (sample_table_path) matches it, each
// instance line names its writer and source; a table that does not match is named on `err` as a
// warning and not used. Returns 0, or 2 for damage or a file that cannot be read.
int dump_file(const std::string& path, bool points, std::ostream& out, std::ostream& err);

}  // namespace gesture
