// Sample tables beside the data files that convert writes, end to end through the built
// gesturetool: the writer each format records, escaping, what dump and stats show, a table that
// disagrees with its data file, and the within-writer split.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "datafile.h"
#include "run_program.h"
#include "samples.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

ProgramRun gesturetool(const TempDir& dir, const std::vector<std::string>& args) {
  return run_program(GESTURETOOL, dir.path(), args);
}

std::string header() { return std::string(kSampleTableHeader); }

// The names in `dir`, sorted.
std::set<std::string> names_in(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  return names;
}

TEST(SampleTables, EachFormatNamesTheWriterItRecords) {
  const struct {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    std::string table;
  } cases[] = {
      {"UNIPEN: .WRITER_ID (an escape character and a backslash in it), a pendigits comment under a "
       ".SEGMENT, else the file",
       {{"a.pen",
         ".WRITER_ID w7\n.PEN_DOWN\n0 0\n10 10\n.SEGMENT CHARACTER 0 ? \"a\"\n"
         ".WRITER_ID es\x1b"
         "c\\ape\n.PEN_DOWN\n0 0\n5 5\n.SEGMENT CHARACTER 1 ? \"b\"\n"},
        {"b.pen",
         ".SEGMENT CHARACTER 0 ? \"1\"\n.COMMENT 1 6 138\n.PEN_DOWN\n0 0\n0 10\n"
         ".SEGMENT CHARACTER 1 ? \"2\"\n.COMMENT 2 is a note\n.PEN_DOWN\n0 0\n10 0\n"}},
       {"convert", "--from", "unipen", "a.pen", "b.pen", "-o", "out.dat"},
       header() + "49\t1\tb.pen writer 6\tb.pen\n"
                  "50\t1\tb.pen\tb.pen\n"
                  "97\t1\tw7\ta.pen\n"
                  "98\t1\tes\\x1bc\\\\ape\ta.pen\n"},
      {"UJI: the writer of the WORD line's id",
       {{"u.txt",
         "WORD a trn_UJI_W01-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 4 4\n"
         "WORD b anonymous\nNUMSTROKES 1\nPOINTS 2 # 0 0 8 4\n"
         "WORD a tst_UJI_W02-03\nNUMSTROKES 1\nPOINTS 2 # 0 0 4 8\n"}},
       {"convert", "--from", "uji", "u.txt", "-o", "out.dat"},
       header() + "97\t1\tW01\tu.txt\n97\t2\tW02\tu.txt\n98\t1\tanonymous\tu.txt\n"},
      {"InkML: the writer annotation, else the file",
       {{"a.inkml",
         "<ink><annotation type=\"writer\">Ann Lee</annotation><trace id=\"t\">0 0, 9 9</trace>"
         "<traceGroup><annotation type=\"truth\">7</annotation><traceView traceDataRef=\"#t\"/></traceGroup>"
         "</ink>\n"},
        {"b.inkml", "<ink><annotation type=\"truth\">7</annotation><trace>0 0, 9 0, 0 -9</trace></ink>\n"}},
       {"convert", "--from", "inkml", "a.inkml", "b.inkml", "-o", "out.dat"},
       header() + "55\t1\tAnn Lee\ta.inkml\n55\t2\tb.inkml\tb.inkml\n"},
      {"gesture XML: the subject (a tab in it), else the file",
       {{"a.xml",
         "<Gesture Name=\"x1\" Subject=\"s&#9;01\"><Point X=\"0\" Y=\"0\"/><Point X=\"9\" Y=\"9\"/></Gesture>\n"},
        {"b.xml", "<Gesture Name=\"x2\"><Point X=\"0\" Y=\"9\"/><Point X=\"9\" Y=\"0\"/></Gesture>\n"}},
       {"convert", "--from", "gesture-xml", "a.xml", "b.xml", "-o", "out.dat"},
       header() + "120\t1\ts\\t01\ta.xml\n120\t2\tb.xml\tb.xml\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    const ProgramRun run = gesturetool(dir, c.args);
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_EQ(file_contents(dir.file("out.samples.tsv")), c.table) << c.what;
  }
}

// A tab, a C1 control (U+009B, a terminal's CSI) and a backslash in a writer.
TEST(SampleTables, ControlCharactersAndTabsInAWriterAreEscaped) {
  TempDir dir;
  dir.write("a.inkml",
            "<ink><annotation type=\"writer\">Ann&#9;Lee\xC2\x9B\\</annotation><trace id=\"t\">0 0, 9 9</trace>"
            "<traceGroup><annotation type=\"truth\">7</annotation><traceView traceDataRef=\"#t\"/></traceGroup>"
            "</ink>\n");
  const ProgramRun run = gesturetool(dir, {"convert", "--from", "inkml", "a.inkml", "-o", "out.dat"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(file_contents(dir.file("out.samples.tsv")), header() + "55\t1\tAnn\\tLee\\xc2\\x9b\\\\\ta.inkml\n");
  // Shown as the table spells it: nothing reaches the terminal raw.
  const ProgramRun dump = gesturetool(dir, {"dump", "out.dat"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.err, "");
  EXPECT_EQ(dump.out,
            "signature 0x2121, header_size 6, version 1.0\n"
            "record 1: code 55 '7', 1 instance\n"
            "  instance 1: 1 stroke; writer Ann\\tLee\\xc2\\x9b\\\\, a.inkml\n"
            "    stroke 1: 5 points, x 50..450, y 50..450\n"  // the step of 400 split in four
            "end at byte 28: 1 record, 1 instance, 1 stroke\n"
            "sample table out.samples.tsv: 1 writer, 1 source\n");
}

// Two writers, three classes: W01 writes a twice and b once, W02 writes a once and c once.
const char* const kTwoWriters =
    "WORD a trn_UJI_W01-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 4 4\n"
    "WORD a trn_UJI_W02-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 4 8\n"
    "WORD b trn_UJI_W01-02\nNUMSTROKES 1\nPOINTS 2 # 0 0 8 4\n"
    "WORD a trn_UJI_W01-03\nNUMSTROKES 2\nPOINTS 2 # 0 0 4 4\nPOINTS 2 # 4 0 0 4\n"
    "WORD c trn_UJI_W02-02\nNUMSTROKES 1\nPOINTS 3 # 0 0 4 4 8 0\n";

TEST(SampleTables, DumpAndStatsShowTheWritersOfEverySample) {
  TempDir dir;
  dir.write("u.txt", kTwoWriters);
  ASSERT_EQ(gesturetool(dir, {"convert", "--from", "uji", "u.txt", "--scale", "1", "-o", "out.dat"}).status, 0);
  // Within a record, in input order.
  EXPECT_EQ(
      file_contents(dir.file("out.samples.tsv")),
      header() + "97\t1\tW01\tu.txt\n97\t2\tW02\tu.txt\n97\t3\tW01\tu.txt\n98\t1\tW01\tu.txt\n99\t1\tW02\tu.txt\n");
  ProgramRun run = gesturetool(dir, {"dump", "out.dat"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "signature 0x2121, header_size 6, version 1.0\n"
            "record 1: code 97 'a', 3 instances\n"
            "  instance 1: 1 stroke; writer W01, u.txt\n"
            "    stroke 1: 2 points, x 50..54, y 50..54\n"
            "  instance 2: 1 stroke; writer W02, u.txt\n"
            "    stroke 1: 2 points, x 50..54, y 50..58\n"
            "  instance 3: 2 strokes; writer W01, u.txt\n"
            "    stroke 1: 2 points, x 50..54, y 50..54\n"
            "    stroke 2: 2 points, x 50..54, y 50..54\n"
            "record 2: code 98 'b', 1 instance\n"
            "  instance 1: 1 stroke; writer W01, u.txt\n"
            "    stroke 1: 2 points, x 50..58, y 50..54\n"
            "record 3: code 99 'c', 1 instance\n"
            "  instance 1: 1 stroke; writer W02, u.txt\n"
            "    stroke 1: 3 points, x 50..58, y 50..54\n"
            "end at byte 80: 3 records, 5 instances, 6 strokes\n"
            "sample table out.samples.tsv: 2 writers, 1 source\n");
  run = gesturetool(dir, {"stats", "out.dat"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "out.dat: 3 records\n"
            "                              strokes/instance    points/stroke          width              height\n"
            "code       instances  empty    min   med   max    min   med   max    min   med   max    min   med   max"
            "  writers\n"
            "97 'a'             3      0      1     1     2      2     2     2      4     4     4      4     4     8"
            "        2\n"
            "98 'b'             1      0      1     1     1      2     2     2      8     8     8      4     4     4"
            "        1\n"
            "99 'c'             1      0      1     1     1      3     3     3      8     8     8      4     4     4"
            "        1\n"
            "total              5      0      1     1     2      2     2     3      4     4     8      4     4     8"
            "        2\n"
            "sample table out.samples.tsv: 2 writers, 1 source; samples per writer: min 2, median 2, max 3\n");
}

// What makes a table unusable; dump and stats then say why, go on as without it and end as they
// would have. The data file holds a (3 columns), b and c.
TEST(SampleTables, ATableThatDisagreesWithItsDataFileIsNamedAndNotUsed) {
  const std::string rows[] = {"97\t1\tW01\tu.txt\n", "97\t2\tW02\tu.txt\n", "97\t3\tW01\tu.txt\n",
                              "98\t1\tW01\tu.txt\n", "99\t1\tW02\tu.txt\n"};
  const std::string all = rows[0] + rows[1] + rows[2] + rows[3] + rows[4];
  const struct {
    std::string table;
    std::string why;
  } cases[] = {
      // one sample fewer, one more
      {header() + rows[0] + rows[1] + rows[2] + rows[3], "out.samples.tsv: 4 samples, where out.dat has 5"},
      {header() + all + "99\t2\tW02\tu.txt\n", "out.samples.tsv: 6 samples, where out.dat has 5"},
      // another code, a column out of order
      {header() + rows[0] + rows[1] + rows[2] + "100\t1\tW01\tu.txt\n" + rows[4],
       "out.samples.tsv:5: code 100 column 1, where out.dat has code 98 column 1"},
      {header() + rows[0] + rows[2] + rows[1] + rows[3] + rows[4],
       "out.samples.tsv:3: code 97 column 3, where out.dat has code 97 column 2"},
      // not a table of this form
      {"code,column,writer,source\n" + all,
       "out.samples.tsv:1: expected the header code, column, writer, source "
       "(tab-separated)"},
      {"", "out.samples.tsv: empty (expected the header code, column, writer, source)"},
      {header() + rows[0] + "97\t2\tW02\n", "out.samples.tsv:3: expected 4 tab-separated fields, got 3"},
      {header() + "97\tone\tW01\tu.txt\n", "out.samples.tsv:2: expected a code and a column (decimal numbers)"},
      {header() + "97\t1\tW\x1b[2J\tu.txt\n",
       "out.samples.tsv:2: a control character or malformed UTF-8 in the writer or source"},
      {header() + "97\t1\tW\xff\tu.txt\n",
       "out.samples.tsv:2: a control character or malformed UTF-8 in the writer or source"},
  };
  TempDir dir;
  dir.write("u.txt", kTwoWriters);
  ASSERT_EQ(gesturetool(dir, {"convert", "--from", "uji", "u.txt", "-o", "out.dat"}).status, 0);
  fs::rename(dir.file("out.samples.tsv"), dir.file("kept.tsv"));
  const ProgramRun plain_dump = gesturetool(dir, {"dump", "out.dat"});
  const ProgramRun plain_stats = gesturetool(dir, {"stats", "out.dat"});
  ASSERT_EQ(plain_dump.status, 0);
  ASSERT_EQ(plain_dump.out.find("writer"), std::string::npos);
  fs::rename(dir.file("kept.tsv"), dir.file("out.samples.tsv"));
  ASSERT_EQ(file_contents(dir.file("out.samples.tsv")), header() + all);
  for (const auto& c : cases) {
    dir.write("out.samples.tsv", c.table);
    const ProgramRun dump = gesturetool(dir, {"dump", "out.dat"});
    EXPECT_EQ(dump.status, 0) << c.why;
    EXPECT_EQ(dump.err, "gesturetool dump: warning: " + c.why + "; the sample table is not used\n");
    EXPECT_EQ(dump.out, plain_dump.out) << c.why;
    const ProgramRun stats = gesturetool(dir, {"stats", "out.dat"});
    EXPECT_EQ(stats.status, 0) << c.why;
    EXPECT_EQ(stats.err, "gesturetool stats: warning: " + c.why + "; the sample table is not used\n");
    EXPECT_EQ(stats.out, plain_stats.out) << c.why;
  }
  // A data file cut short is checked by its complete records: the table of the whole is not its.
  dir.write("out.samples.tsv", header() + all);
  const std::string bytes = file_contents(dir.file("out.dat"));
  dir.write("out.dat", bytes.substr(0, bytes.size() - 1));
  const ProgramRun dump = gesturetool(dir, {"dump", "out.dat"});
  EXPECT_EQ(dump.status, 2);
  const std::string warning =
      "gesturetool dump: warning: out.samples.tsv: 5 samples, where out.dat has 4; the sample table is not used\n";
  EXPECT_EQ(dump.err.substr(0, warning.size()), warning);
}

// Every length of a table is read or refused with a message; no crash, no table half used.
TEST(SampleTableReader, ATableCutAtEveryLengthMatchesOnlyWhole) {
  WorkDir work;
  const std::vector<Record> records = {{97, {{}, {}}}, {98, {{}}}};
  const std::string whole = header() + "97\t1\tW01\tu.txt\n97\t2\tW\\\\2\tu.txt\n98\t1\tW01\tv.txt\n";
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    { std::ofstream("d.samples.tsv", std::ios::binary) << whole.substr(0, n); }
    SampleTable table;
    std::string why;
    const TableState state = read_sample_table("d.dat", records, table, why);
    // A table ends with a line feed: a last line without one is cut short, even where what is
    // left of it would read.
    const bool whole_enough = n == whole.size();
    EXPECT_EQ(state, whole_enough ? TableState::kMatches : TableState::kUnusable) << n;
    EXPECT_EQ(why.empty(), whole_enough) << n << why;
    if (state != TableState::kMatches) continue;
    EXPECT_EQ(table.writers, (std::vector<std::string>{"W01", "W\\\\2"}));
    EXPECT_EQ(table.sources, (std::vector<std::string>{"u.txt", "v.txt"}));
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[2].code, 98);
    EXPECT_EQ(table.rows[2].writer, 0u);
    EXPECT_EQ(table.rows[2].source, 1u);
  }
  SampleTable table;
  std::string why;
  fs::remove("d.samples.tsv");
  EXPECT_EQ(read_sample_table("d.dat", records, table, why), TableState::kAbsent);
  EXPECT_EQ(why, "");
  EXPECT_EQ(sample_table_path("dir.dat/x"), "dir.dat/x.samples.tsv");
  EXPECT_EQ(sample_table_path("a/.dat"), "a/.dat.samples.tsv");
  EXPECT_EQ(sample_table_path("a/b.dat"), "a/b.samples.tsv");
}

// The shapes dump checks a table against, taken without the points, are those of the complete
// records parse() keeps, wherever a file is cut: a record without instances, an empty instance,
// an instance of two strokes, a stroke without points.
TEST(SampleTableReader, RecordShapesAreThoseOfTheCompleteRecordsWhereverAFileIsCut) {
  const std::vector<std::uint8_t> bytes =
      encode(Header{}, {{65, {{{{1, 2}, {3, 4}}, {{5, 6}}}, {}}}, {7, {}}, {66, {{{}}, {{{9, 9}}}}}});
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::span<const std::uint8_t> cut(bytes.data(), n);
    const auto got = record_shapes(cut), want = record_shapes(parse(cut).records);
    ASSERT_EQ(got.size(), want.size()) << n;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].code, want[k].code) << n;
      EXPECT_EQ(got[k].instances, want[k].instances) << n;
    }
  }
  EXPECT_EQ(record_shapes(bytes).size(), 3u);
}

// Folds and the writer split write a table beside every file; the fold pass's training side
// leaves none behind.
TEST(SampleTables, SplitsAndFoldsWriteATableBesideEveryFile) {
  TempDir dir;
  dir.write("u.txt", kTwoWriters);
  ProgramRun run = gesturetool(dir, {"convert", "--from", "uji", "u.txt", "--split", "writer", "--test-share", "1/2",
                                     "-o", "train.dat", "-o", "test.dat"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(file_contents(dir.file("train.samples.tsv")),
            header() + "97\t1\tW01\tu.txt\n97\t2\tW01\tu.txt\n98\t1\tW01\tu.txt\n");
  EXPECT_EQ(file_contents(dir.file("test.samples.tsv")), header() + "97\t1\tW02\tu.txt\n99\t1\tW02\tu.txt\n");
  run = gesturetool(dir, {"convert", "--from", "uji", "u.txt", "--split", "writer", "--folds", "2", "-o", "f.dat"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(file_contents(dir.file("f1.samples.tsv")), file_contents(dir.file("train.samples.tsv")));
  EXPECT_EQ(file_contents(dir.file("f2.samples.tsv")), file_contents(dir.file("test.samples.tsv")));
  EXPECT_EQ(names_in(dir),
            (std::set<std::string>{"u.txt", "train.dat", "train.samples.tsv", "test.dat", "test.samples.tsv", "f1.dat",
                                   "f1.samples.tsv", "f2.dat", "f2.samples.tsv"}));
}

// W01 writes a three times, b once and c five times; W02 writes a twice. Each sample is a
// line of its own width (10 to 20), which tells it in the output.
std::string within_writer_input(bool with_w02) {
  std::string text;
  int width = 10, n = 0;
  auto write = [&](const char* label, const char* writer, int count) {
    for (int k = 0; k < count; ++k, ++width)
      if (with_w02 || std::string(writer) != "W02")
        text += std::string("WORD ") + label + " trn_UJI_" + writer + "-" + std::to_string(++n) +
                "\nNUMSTROKES 1\nPOINTS 2 # 0 0 " + std::to_string(width) + " 4\n";
  };
  write("a", "W01", 2), write("c", "W01", 3), write("a", "W02", 2), write("b", "W01", 1), write("a", "W01", 1);
  write("c", "W01", 2);
  return text;
}

// The widths of every code's samples in a data file, in column order.
std::map<int, std::vector<int>> widths_in(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(read_file(path, bytes), "");
  std::map<int, std::vector<int>> widths;
  for (const Record& r : parse(bytes).records)
    for (const Instance& in : r.instances) widths[r.code].push_back(in.at(0).at(1).x - in.at(0).at(0).x);
  return widths;
}

// Of a writer's n samples of a class, the nearest whole number to n times the share go to TEST
// (a half rounded up): with 1/3, W01's three a give 1, W02's two a give 1 (2/3 rounds to 1), W01's
// one b gives 0 and its five c give 2 (5/3); with 1/2, 2 (1.5), 1, 1 (0.5) and 3 (2.5).
TEST(WithinWriterSplit, EachWritersShareOfEachClassWorkedByHand) {
  const struct {
    std::vector<std::string> share;
    std::string summary;  // the lines of the test side's counts
    std::map<int, std::size_t> test;
  } cases[] = {
      {{},
       "97 'a'          5        0        3        2\n"
       "98 'b'          1        0        1        0\n"
       "99 'c'          5        0        3        2\n"
       "total          11        0        7        4\n"
       "writers: 2 train, 2 test (of each writer's samples of each class 1/3 to test, rounded; seed 1)\n",
       {{'a', 2}, {'c', 2}}},
      {{"--test-share", "1/2"},
       "97 'a'          5        0        2        3\n"
       "98 'b'          1        0        0        1\n"
       "99 'c'          5        0        2        3\n"
       "total          11        0        4        7\n"
       "writers: 2 train, 2 test (of each writer's samples of each class 1/2 to test, rounded; seed 1)\n",
       {{'a', 3}, {'b', 1}, {'c', 3}}},
  };
  const std::map<int, std::vector<int>> all = {{'a', {10, 11, 15, 16, 18}}, {'b', {17}}, {'c', {12, 13, 14, 19, 20}}};
  const std::set<int> w02 = {15, 16};
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("u.txt", within_writer_input(true));
    std::vector<std::string> args = {"convert", "--from",        "uji", "u.txt",     "--scale", "1",
                                     "--split", "within-writer", "-o",  "train.dat", "-o",      "test.dat"};
    args.insert(args.end(), c.share.begin(), c.share.end());
    const ProgramRun run = gesturetool(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, run.out.find("wrote")), "class        read  skipped    train     test\n" + c.summary);
    // Every sample on one side, the shares as worked out, and each table naming the side's writers.
    const auto train = widths_in(dir.file("train.dat")), test = widths_in(dir.file("test.dat"));
    std::string test_table = header(), train_table = header();
    for (const auto& [code_of_all, widths] : all) {
      const int code = code_of_all;  // a lambda takes no structured binding in clang 14
      std::vector<int> both;
      const auto side = [&](const std::map<int, std::vector<int>>& m) {
        return m.count(code) ? m.at(code) : std::vector<int>{};
      };
      const std::vector<int> tr = side(train), te = side(test);
      EXPECT_EQ(te.size(), c.test.count(code) ? c.test.at(code) : 0u) << code;
      both.insert(both.end(), tr.begin(), tr.end());
      both.insert(both.end(), te.begin(), te.end());
      std::sort(both.begin(), both.end());
      EXPECT_EQ(both, widths) << code;
      // W02's one a of the two goes to test with either share.
      if (code == 'a') {
        EXPECT_EQ(std::count_if(te.begin(), te.end(), [&](int w) { return w02.count(w) > 0; }), 1);
      }
      for (std::size_t k = 0; k < tr.size(); ++k)
        train_table += std::to_string(code) + "\t" + std::to_string(k + 1) + "\t" + (w02.count(tr[k]) ? "W02" : "W01") +
                       "\tu.txt\n";
      for (std::size_t k = 0; k < te.size(); ++k)
        test_table += std::to_string(code) + "\t" + std::to_string(k + 1) + "\t" + (w02.count(te[k]) ? "W02" : "W01") +
                      "\tu.txt\n";
    }
    EXPECT_EQ(file_contents(dir.file("train.samples.tsv")), train_table);
    EXPECT_EQ(file_contents(dir.file("test.samples.tsv")), test_table);
  }
}

// The pick is the seed's: the same seed the same files, 1 by default; another seed another
// pick; and a writer's pick depends on nothing but the seed, its name and the class.
TEST(WithinWriterSplit, SeededAndIndependentOfTheOtherWriters) {
  TempDir dir;
  dir.write("u.txt", within_writer_input(true));
  dir.write("w01.txt", within_writer_input(false));
  auto split = [&](const std::string& input, const std::string& seed) {
    std::vector<std::string> args = {"convert", "--from",        "uji", input,       "--scale", "1",
                                     "--split", "within-writer", "-o",  "train.dat", "-o",      "test.dat"};
    if (!seed.empty()) args.insert(args.end(), {"--seed", seed});
    EXPECT_EQ(gesturetool(dir, args).status, 0);
    return std::make_pair(widths_in(dir.file("test.dat")), file_contents(dir.file("test.samples.tsv")));
  };
  const auto by_default = split("u.txt", "");
  EXPECT_EQ(split("u.txt", "1"), by_default);
  EXPECT_EQ(split("u.txt", ""), by_default);
  bool other = false;
  for (const char* seed : {"2", "3", "4", "5"}) other = other || split("u.txt", seed).first != by_default.first;
  EXPECT_TRUE(other);
  for (const char* seed : {"1", "2", "3"}) {
    auto with = split("u.txt", seed).first, without = split("w01.txt", seed).first;
    std::erase_if(with['a'], [](int w) { return w == 15 || w == 16; });  // W02's
    EXPECT_EQ(with, without) << seed;
  }
}

}  // namespace
}  // namespace gesture
