#pragma once
// Sample tables: beside a data file NAME.dat, NAME.samples.tsv says where each of its samples came
// from. A header line "code\tcolumn\twriter\tsource", then one tab-separated line per sample in
// record order and column order: the character code (decimal), the column (1-based, as Control.txt
// counts), the writer and the input file the sample was read from. A writer or source is written
// with '\' as "\\", tab, line feed and carriage return as "\t", "\n", "\r", and every other byte
// that is a control character, part of one (U+0080 to U+009F) or not part of well-formed UTF-8 as
// "\xHH", so a field never breaks the table and is safe on a terminal.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafile.h"

namespace gesture {

inline constexpr std::string_view kSampleTableHeader = "code\tcolumn\twriter\tsource\n";

// The table of data file `data_path`: "x.dat" gives "x.samples.tsv", any other name gets
// ".samples.tsv" added ("x" gives "x.samples.tsv").
std::string sample_table_path(const std::string& data_path);

// `field` as a table holds it (see above).
std::string escaped_field(std::string_view field);

// Appends the line of one sample to `table`.
void append_sample_row(std::string& table, int code, int column, std::string_view writer, std::string_view source);

struct SampleTable {
  struct Row {
    int code = 0;
    int column = 0;
    std::uint32_t writer = 0;  // index in `writers`
    std::uint32_t source = 0;  // index in `sources`
  };
  std::vector<Row> rows;
  std::vector<std::string> writers;  // as the table spells them (escaped), in order of first appearance
  std::vector<std::string> sources;
};

enum class TableState {
  kAbsent,    // no file at the table's path
  kMatches,   // read, one row per sample of `records`, each with its record's code and its column
  kUnusable,  // cannot be read, malformed, or rows other than the data file's samples: see `why`
};

// What a table is checked against: the code and the number of instances of each complete record.
struct RecordShape {
  int code = 0;
  std::size_t instances = 0;
};
std::vector<RecordShape> record_shapes(const std::vector<Record>& records);
// The complete records of the bytes of a data file, without holding their points.
std::vector<RecordShape> record_shapes(std::span<const std::uint8_t> bytes);

// Reads the table of data file `data_path` into `table` and checks it against the complete
// records of the data file (`shapes`, or the records themselves). For kUnusable, `why` says what
// and where ("x.samples.tsv:7: code 66 column 1, where x.dat has code 65 column 6";
// "x.samples.tsv: 5 samples, where x.dat has 6"). Reads at most kMaxFileBytes; every line, the
// last too, ends with a line feed. A writer or source must be as escaped_field() leaves it: no
// control character and no malformed UTF-8, so it is safe to print as it stands.
TableState read_sample_table(const std::string& data_path, const std::vector<RecordShape>& shapes, SampleTable& table,
                             std::string& why);
TableState read_sample_table(const std::string& data_path, const std::vector<Record>& records, SampleTable& table,
                             std::string& why);
// The same check of a table's bytes `text`, read already (kMatches or kUnusable).
TableState parse_sample_table(std::string_view text, const std::string& data_path,
                              const std::vector<RecordShape>& shapes, SampleTable& table, std::string& why);

}  // namespace gesture
