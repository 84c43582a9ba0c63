// gesturetool convert, run in-process in a scratch directory on small hand-written files of each
// format: what it writes, what it reports and skips, scaling, the writer split and step splitting.

#include "convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "convert_inkml.h"
#include "convert_uji.h"
#include "convert_unipen.h"
#include "datafile.h"
#include "run_program.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

using Outcome = ProgramRun;

// Puts an in-process result into the same shape as a spawned run, so tests compare status, out and
// err alike in both cases. The strings are taken by value and moved in, which lets callers hand
// over temporaries.
Outcome outcome(int status, std::string out, std::string err) {
  Outcome r;
  r.status = status, r.out = std::move(out), r.err = std::move(err);
  return r;
}

// Fixture for tests that call the converter in-process: put writes the inputs, run parses the
// arguments and converts, and records reads an output file back. They share nothing but file names
// relative to the current directory, so they depend on work_ living as long as the test.
class Convert : public testing::Test {
  WorkDir work_;  // each test in a fresh current directory: messages name files as the test gave them

 protected:
  // Writes a file byte for byte: binary mode keeps line ends and non-ASCII bytes as the test
  // spelled them. Missing parent directories are created first, since an ofstream does not make
  // them and would fail silently here. The temporary stream closes at the end of its statement, so
  // the file is complete before run opens it.
  static void put(const std::string& name, const std::string& text) {
    if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << text;
  }

  // Runs "convert ARGS" (words split at spaces) as the command line does.
  static Outcome run(const std::string& args) {
    // An argument that holds a space cannot be passed this way. The views below point into these
    // strings, so words has to outlive them and must not be changed while they are in use.
    const std::vector<std::string> words = split_words(args);
    const std::vector<std::string_view> views(words.begin(), words.end());
    ConvertOptions o;
    std::ostringstream out, err;
    // A parse error comes back as status -1 with the bare message in err. The tests here expect 0,
    // 1 or 2 from convert itself, so mistyped arguments in a test cannot pass for a conversion
    // that ended with one of those.
    if (const std::string e = parse_convert_args(views, o); !e.empty()) return outcome(-1, "", e);
    const int status = convert(o, out, err);
    return outcome(status, out.str(), err.str());
  }

  // Reads an output file back through the same parser the program uses, so tests compare strokes
  // and points instead of bytes. The checks are EXPECT and not ASSERT because ASSERT returns
  // without a value and does not compile in a function that returns one. After a failed read the
  // caller gets whatever parse makes of the bytes read.
  static std::vector<Record> records(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(read_file(name, bytes), "");
    Contents c = parse(bytes);
    EXPECT_FALSE(c.damage);
    return c.records;
  }
};

// A one-stroke instance.
Instance line(std::initializer_list<Point> pts) { return {Stroke(pts)}; }

// Covers component numbering over an include, ranges given by component and by point, pen-up ink
// left out of strokes, and the qualities OK, ? and BAD, none of which keeps a sample out.
TEST_F(Convert, UnipenCountsComponentsAcrossIncludesAndTakesRangesOfThemOrOfPoints) {
  // Components 0 to 2 are in the included file (1 is pen-up ink), 3 and 4 after it; the empty
  // pen-up between them is no component.
  put("main.pen",
      ".VERSION 1.0\n"
      ".COORD X Y T\n"
      ".WRITER_ID w7\n"
      ".INCLUDE part.pen\n"
      ".PEN_DOWN\n"
      "10 10 1 20 20 2\n"
      "30 30 3\n"
      ".PEN_UP\n"
      ".PEN_DOWN\n"
      "0 0 4\n"
      ".SEGMENT WORD 0-4 OK \"HI\"\n"
      ".SEGMENT CHARACTER 0-2 OK \"H\"\n"
      ".SEGMENT CHARACTER 3:1-4:0 ? \"i\"\n"
      ".SEGMENT CHARACTER 2,4 BAD \"\\\"\"\n");
  // .COORD holds from where it stands on, into the included file too.
  put("inc/part.pen",
      ".PEN_DOWN\n"
      "0 0 0\n"
      "0 100 1\n"
      ".PEN_UP\n"
      "0 100 2\n"
      ".PEN_DOWN 50 0 3 50 100 4\n");
  // part.pen lies in inc, not beside main.pen, so the include is found through --include. Scale 1
  // keeps the units, which lets the expected points be worked out by hand.
  const Outcome r = run("--from unipen main.pen --include inc -o out.dat --scale 1");
  EXPECT_EQ(r.err, "");
  // Classes are listed by code, 34, 72, 105, although the segments come as H, i and the quote. The
  // WORD segment is no part of the totals; it is counted on a line of its own because its level
  // was not asked for.
  EXPECT_EQ(r.out,
            "class        read  skipped  written\n"
            "34 '\"'          1        0        1\n"
            "72 'H'          1        0        1\n"
            "105 'i'         1        0        1\n"
            "total           3        0        3\n"
            "never visited by the version 1.1 programs (codes 47-57, 64-90 and 94-110 only): \" (1 written)\n"
            "segments of other levels (not read; --level NAME takes them as characters): WORD 1\n"
            "wrote out.dat: 3 records, 3 instances, 70 bytes\n");
  EXPECT_EQ(r.status, 0);
  // Every sample is moved to start at 50,50; UNIPEN's y grows up, so it is turned over.
  const std::vector<Record> want = {
      {'"', {{{{100, 150}, {100, 50}}, {{50, 150}}}}},
      {'H', {{{{50, 150}, {50, 50}}, {{100, 150}, {100, 50}}}}},
      {'i', {{{{70, 60}, {80, 50}}, {{50, 80}}}}},
  };
  // For 'i', 3:1-4:0 runs from point 1 of component 3 to point 0 of component 4: 20,20 and 30,30,
  // then 0,0. The least x is 0 and the greatest y is 30, so 20,20 becomes 50 + 20 and 50 + 30 -
  // 20, that is 70,60, and 0,0 becomes 50,80. The box is taken over the whole sample, so its
  // strokes keep their places relative to one another.
  EXPECT_EQ(records("out.dat"), want);
}

// Gives one fault to each segment but 'b', so every message can be tied to a line. Bad samples do
// not make the run fail: as long as something is written, the status is 0.
TEST_F(Convert, UnipenSamplesThatCannotBeReadAreReportedInLineOrderAndSkipped) {
  put("a.pen",
      ".PEN_DOWN\n"  // 1: component 0
      "0 0\n"        // 2
      "10 x\n"       // 3: damages component 0
      ".PEN_DOWN\n"  // 4: component 1
      "0 0\n"        // 5
      "10 10\n"      // 6
      ".PEN_DOWN\n"  // 7: component 2
      "5 5\n"        // 8
      ".SEGMENT CHARACTER 0 OK \"a\"\n"
      ".SEGMENT CHARACTER 1-2 OK \"b\"\n"  // 10: good
      ".SEGMENT CHARACTER 3 OK \"c\"\n"
      ".SEGMENT CHARACTER 1-x OK \"d\"\n"
      ".SEGMENT CHARACTER 2-1 OK \"e\"\n"
      ".SEGMENT CHARACTER 1:5-2:0 OK \"f\"\n"
      ".SEGMENT CHARACTER 1:1-1:0 OK \"g\"\n"
      ".SEGMENT CHARACTER 1 OK h\n"
      ".SEGMENT CHARACTER 1 OK \"hi\"\n");
  const Outcome r = run("--from unipen a.pen -o out.dat");
  EXPECT_EQ(r.err,
            "a.pen:9: sample 'a' skipped: component 0 at a.pen line 3: expected 2 numbers per point, got 'x'\n"
            "a.pen:11: sample 'c' skipped: range '3' names component 3 of 3\n"
            "a.pen:12: sample 'd' skipped: bad range '1-x' (expected N, N-M or N:P-M:Q, joined by ',')\n"
            "a.pen:13: sample 'e' skipped: range '2-1' runs backwards\n"
            "a.pen:14: sample 'f' skipped: range '1:5-2:0' names points beyond component 1 of 2 points\n"
            "a.pen:15: sample 'g' skipped: range '1:1-1:0' runs backwards\n"
            "a.pen:16: skipped: expected '.SEGMENT CHARACTER range quality \"label\"'\n"
            "a.pen:17: sample 'hi' skipped: label 'hi' is not one character with a code below 256\n");
  // Samples without a usable class code share the "?" row: the unquoted h and the two-character
  // "hi", 2 read and 2 skipped. With the seven labelled rows that makes 9 read, 8 skipped and 1
  // written, so read is the sum of the other two columns.
  EXPECT_EQ(r.out,
            "class        read  skipped  written\n"
            "97 'a'          1        1        0\n"
            "98 'b'          1        0        1\n"
            "99 'c'          1        1        0\n"
            "100 'd'         1        1        0\n"
            "101 'e'         1        1        0\n"
            "102 'f'         1        1        0\n"
            "103 'g'         1        1        0\n"
            "?               2        2        0\n"
            "total           9        8        1\n"
            "wrote out.dat: 1 records, 1 instances, 34 bytes\n");
  EXPECT_EQ(r.status, 0);
}

// Each rule of the format's definition on a small file of its own. Coordinates are taken as they
// stand (--y down --scale 1), so each sample is its points moved to start at 50,50.
TEST_F(Convert, UnipenComponentsLabelsAndLevelsAsTheFormatDefinesThem) {
  // One rule with its input, extra arguments and the expected messages and records. Every row is
  // expected to end with status 0 and a written out.dat, so a case that fails the run does not fit
  // this table.
  struct Row {
    const char* rule;
    std::string text;
    std::string args;  // beyond "--from unipen f.pen -o out.dat --y down --scale 1"
    std::string err;
    std::vector<Record> want;
  };
  // In the first row the pen-up point 7,7 takes number 1 but draws nothing. Sample a is then
  // component 2 alone, 1,1 and 3,5, moved to 50,50 and 52,54. Sample b holds both pen-downs and is
  // moved by its own least point 0,0, so the same 1,1 lands on 51,51.
  const std::vector<Row> rows = {
      {"a pen-up with points is component 1: 2 is the second pen-down, and 0-2 draws no pen-up ink",
       ".PEN_DOWN\n0 0\n5 5\n.PEN_UP\n7 7\n.PEN_DOWN\n1 1\n3 5\n"
       ".SEGMENT CHARACTER 2 OK \"a\"\n.SEGMENT CHARACTER 0-2 OK \"b\"\n",
       "",
       "",
       {{'a', {line({{50, 50}, {52, 54}})}}, {'b', {{{{50, 50}, {55, 55}}, {{51, 51}, {53, 55}}}}}}},
      // Found by fuzzing as well: a range over an empty component formed an iterator before the
      // start of its point list.
      {"an empty pen-down or pen-up is no component",
       ".PEN_DOWN\n.PEN_UP\n.PEN_DOWN\n0 0\n10 10\n.PEN_UP\n\n.SEGMENT CHARACTER 0 OK \"e\"\n",
       "",
       "",
       {{'e', {line({{50, 50}, {60, 60}})}}}},
      {".START_SET numbers from 0 again",
       ".PEN_DOWN\n0 0\n9 9\n.START_SET two\n.PEN_DOWN\n0 0\n4 4\n.SEGMENT CHARACTER 0 OK \"s\"\n",
       "",
       "",
       {{'s', {line({{50, 50}, {54, 54}})}}}},
      {"a keyword starts in column 1: an indented one in a text block is text",
       ".DOC notes\n  .PEN_DOWN\n  1 2\n.PEN_DOWN\n0 0\n6 6\n.SEGMENT CHARACTER 0 OK \"d\"\n",
       "",
       "",
       {{'d', {line({{50, 50}, {56, 56}})}}}},
      {"labels decode \\\" and \\\\",
       ".PEN_DOWN\n0 0\n1 1\n.PEN_DOWN\n0 0\n2 2\n"
       ".SEGMENT CHARACTER 0 OK \"\\\"\"\n.SEGMENT CHARACTER 1 OK \"\\\\\"\n",
       "",
       "",
       {{'"', {line({{50, 50}, {51, 51}})}}, {'\\', {line({{50, 50}, {52, 52}})}}}},
      {"--level takes another level, and more than one",
       ".SEGMENT DIGIT 0 OK \"7\"\n.PEN_DOWN\n0 0\n3 3\n.SEGMENT GLYPH 0 OK \"g\"\n",
       "--level DIGIT --level GLYPH",
       "",
       {{'7', {line({{50, 50}, {53, 53}})}}, {'g', {line({{50, 50}, {53, 53}})}}}},
      {"a missing include that no segment needs is a warning",
       ".INCLUDE gone.doc\n.PEN_DOWN\n0 0\n2 2\n.SEGMENT CHARACTER 0 OK \"m\"\n",
       "",
       "f.pen:1: warning: .INCLUDE gone.doc: gone.doc: No such file or directory; every segment found its "
       "components without it\n",
       {{'m', {line({{50, 50}, {52, 52}})}}}},
  };
  // The rows reuse the names f.pen and out.dat, so they run one after the other; the trace names
  // the rule in a failure message, since the line number is the same for all rows.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    put("f.pen", row.text);
    // Without this, a row that writes nothing could be compared with the file left by the row
    // before it.
    fs::remove("out.dat");
    const Outcome r = run("--from unipen f.pen -o out.dat --y down --scale 1 " + row.args);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records("out.dat"), row.want);
  }
}

TEST_F(Convert, UnipenLevelsNotAskedForAreCountedInTheSummary) {
  // UCI pendigits has its digits at level DIGIT, each .SEGMENT line before the pen-down it names.
  put("d.pen", ".SEGMENT DIGIT 0 OK \"7\"\n.PEN_DOWN\n0 0\n3 3\n.SEGMENT DIGIT 0 OK \"1\"\n.SEGMENT WORD 0 ? \"71\"\n");
  // With no --level the DIGIT segments are not read as characters, so there is nothing to write:
  // the table has only its zero total, no "wrote" line follows, and the status is 1. The count by
  // level tells the user which --level to ask for.
  const Outcome r = run("--from unipen d.pen -o out.dat");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "class        read  skipped  written\n"
            "total           0        0        0\n"
            "segments of other levels (not read; --level NAME takes them as characters): DIGIT 2 WORD 1\n");
}

// A missing include is fatal only when a segment cannot find its components without it. Other load
// errors stop the run at once, and a cycle of includes costs a warning.
TEST_F(Convert, UnipenIncludeThatCannotBeLoadedStopsWhenASegmentNeedsIt) {
  // Segment 1 names a component that the missing file may hold.
  put("a.pen", ".PEN_DOWN\n0 0\n1 1\n.INCLUDE gone.pen\n.SEGMENT CHARACTER 1 OK \"x\"\n");
  // Only component 0 is in a.pen, so component 1 could be in gone.pen. Skipping the sample would
  // hide lost data, so the run stops with status 2 and prints no table.
  Outcome r = run("--from unipen a.pen -o out.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "gesturetool convert: a.pen:4: .INCLUDE gone.pen: gone.pen: No such file or directory; a segment needs it: "
            "name the directory that holds gone.pen with --include DIR\n");
  // The stop comes before any output is created, so no partial file is left to be taken for a
  // result.
  EXPECT_FALSE(fs::exists("out.dat"));

  // A file that is there but cannot be read stops the run, needed or not.
  fs::create_directory("sub");
  // Opening a path that exists but is a directory gives a different error from a missing file.
  // This file has no segment at all, which shows that the stop does not depend on one needing the
  // include.
  put("b.pen", ".INCLUDE sub\n");
  r = run("--from unipen b.pen -o out.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool convert: b.pen:1: .INCLUDE sub: sub: Is a directory\n");

  // A file that includes itself, directly or through another, is left out at the include.
  put("self.pen", ".INCLUDE ./self.pen\n.PEN_DOWN\n0 0\n10 10\n.SEGMENT CHARACTER 0 OK \"s\"\n");
  put("ping.pen", ".INCLUDE pong.pen\n");
  put("pong.pen", ".INCLUDE ping.pen\n");
  // "./self.pen" has to be recognized as self.pen, so paths are compared in a normalized form and
  // not as spelled. In the other pair the cycle closes in pong.pen, the file that names ping.pen
  // while ping.pen is still being read, and the warning is placed there.
  r = run("--from unipen self.pen ping.pen -o out.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "pong.pen:1: warning: .INCLUDE ping.pen includes itself; left out\n"
            "self.pen:1: warning: .INCLUDE ./self.pen includes itself; left out\n");
  const std::vector<Record> recs = records("out.dat");
  // ASSERT ends the test here if the count is wrong; the next line would otherwise index an empty
  // vector. ping.pen and pong.pen hold no ink, so the one sample is from self.pen, whose own lines
  // are still read after its include is left out.
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].instances.size(), 1u);
}

// Files served from memory, counting what is loaded.
struct Served {
  // Static because load is handed over as a plain function and has no object to reach its data
  // through. A test fills files before it calls read; files stay from one read to the next until
  // they are replaced or cleared.
  static inline std::map<std::string, std::string> files;
  static inline long long loads = 0, bytes = 0;
  // Stands in for reading from disk: fills text and returns "", or returns a message and leaves
  // text alone. The path is normalized, so two spellings of one file find the same entry. Each
  // served request is counted, repeats included, which is what makes a second read of the same
  // file visible; a failed lookup is not counted.
  static std::string load(const std::string& path, std::string& text) {
    const auto it = files.find(fs::path(path).lexically_normal().string());
    if (it == files.end()) return path + ": No such file or directory";
    ++loads, bytes += static_cast<long long>(it->second.size());
    text = it->second;
    return "";
  }
  // Resets the counters, so loads and bytes describe this read alone. notes is passed on without
  // being cleared here: a test that hands the same object to several reads should look at its
  // warnings with that in mind. The two empty braces give no include directories and no levels.
  static InkSet read(const std::string& top, UnipenNotes& notes) {
    loads = bytes = 0;
    InkSet set;
    std::string error;
    EXPECT_TRUE(read_unipen(top, {load, {}, {}}, set, notes, error)) << error;
    return set;
  }
};

// Makes one component of the given number of points, one point to a line, with y cycling through 0
// to 6. The text is points + 1 lines long, and the line numbers expected below rest on that: after
// pen_down(1000) the next line is 1002.
std::string pen_down(int points) {
  std::string s = ".PEN_DOWN\n";
  for (int k = 0; k < points; ++k) s += std::to_string(k) + " " + std::to_string(k % 7) + "\n";
  return s;
}

// Adds up the points the samples really hold. Ink named by two segments counts twice, so this
// measures copying and not the size of the input.
long long points_in(const InkSet& set) {
  long long n = 0;
  for (const InkSample& s : set.samples) n += static_cast<long long>(s.points.size());
  return n;
}

// Text of a few kilobytes to megabytes once asked for gigabytes: every .INCLUDE read its file again
// and every segment copied the ink it names. Each file is read once, ranges are counted before a
// sample is built, and the samples hold at most twice the ink read.
TEST(UnipenBombs, EachFileIsReadOnceAndInkIsNotCopiedOverAndOver) {
  // One object serves all four reads; its warnings are checked only after the first.
  UnipenNotes notes;
  {  // One .INCLUDE line 10,000 times.
    // top.pen starts empty and gets its lines in the loop. The segment is in leaf.pen, so reading
    // that file again for each include would also repeat its sample.
    Served::files = {{"top.pen", ""}, {"leaf.pen", pen_down(1000) + ".SEGMENT CHARACTER 0 OK \"a\"\n"}};
    for (int k = 0; k < 10000; ++k) Served::files["top.pen"] += ".INCLUDE leaf.pen\n";
    const InkSet set = Served::read("top.pen", notes);
    // One load for top.pen and one for leaf.pen, against 10,001 if each line loaded its file.
    EXPECT_EQ(Served::loads, 2);
    EXPECT_EQ(set.samples.size(), 1u);
    // The first include reads the file and the other 9,999 each give a warning. 100 are kept and
    // one closing line stands for the remaining 9,899, which makes 101 entries. The cap keeps the
    // messages from growing with the input.
    ASSERT_EQ(notes.warnings.size(), 101u);  // the first hundred, then their count
    EXPECT_EQ(notes.warnings[0].what,
              ".INCLUDE leaf.pen: read already (at top.pen:1); its components are counted once");
    EXPECT_EQ(notes.warnings.back().what, "9899 more warnings of this input left unsaid");
  }
  {  // A tree 12 levels deep, each file including the next twice: 13 files, not 8,191 reads.
    Served::files.clear();
    // l0 to l11 each include the next file twice, and l12 holds the ink. Reading every include
    // would double the work at each level: 1 + 2 + 4 + ... + 4096 = 8,191 reads.
    for (int k = 0; k < 12; ++k)
      Served::files[std::string("l").append(std::to_string(k))] =  // not "l" + ...: g++ 12's -Wrestrict
          ".INCLUDE l" + std::to_string(k + 1) + "\n.INCLUDE l" + std::to_string(k + 1) + "\n";
    Served::files["l12"] = pen_down(100) + ".SEGMENT CHARACTER 0 OK \"t\"\n";
    const InkSet set = Served::read("l0", notes);
    // l0 to l12 are 13 files. The second include on each level finds its file read already, so the
    // work grows with the number of files and not with the number of paths through them.
    EXPECT_EQ(Served::loads, 13);
    EXPECT_EQ(set.samples.size(), 1u);
  }
  {  // 10,000 .SEGMENT lines naming one component of 1,000 points.
    std::string text = pen_down(1000);
    for (int k = 0; k < 10000; ++k) text += ".SEGMENT CHARACTER 0 OK \"r\"\n";
    Served::files = {{"seg.pen", text}};
    const InkSet set = Served::read("seg.pen", notes);
    // The file holds 1,000 points and samples may hold twice that, so two copies of the component
    // fit and the third does not.
    EXPECT_LE(points_in(set), 2000);
    ASSERT_EQ(set.problems.size(), 1u);
    EXPECT_EQ(set.problems[0].line, 1002 + 2);
    EXPECT_EQ(set.problems[0].what,
              "the segments name the same ink over and over: this and 9997 later segments left out");
  }
  {  // A range naming one component a million times: refused from its counts, no sample built.
    // The range starts with one "0" and the loop adds 999,999 more, a million strokes in all.
    // Built out it would be two million points from a component of two.
    std::string text = pen_down(2) + ".SEGMENT CHARACTER 0";
    for (int k = 1; k < 1000000; ++k) text += ",0";
    Served::files = {{"many.pen", text + " OK \"m\"\n"}};
    const InkSet set = Served::read("many.pen", notes);
    EXPECT_TRUE(set.samples.empty());
    ASSERT_EQ(set.problems.size(), 1u);
    // The stroke limit is what gets reported. It can be checked from the parts of the range alone,
    // so the refusal comes before any point is copied.
    EXPECT_EQ(set.problems[0].what, "more than 32767 strokes");
  }
}

// The same bomb for the built command under an address space of 1 GB: 3 MB of segment lines over a
// component of 16,000 points asked for 25 GB and ended in SIGABRT.
TEST(UnipenBombs, RepeatedSegmentsConvertWithinAGigabyte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
  TempDir dir;
  std::string text = pen_down(16000);
  for (int k = 0; k < 100000; ++k) text += ".SEGMENT CHARACTER 0 OK \"a\"\n";
  dir.write("bomb.pen", text);
  // ulimit -v counts in units of 1,024 bytes, so 1048576 is 1 GB. It is set inside a shell so that
  // the test process keeps its own limits, and exec replaces that shell with the program, whose
  // status is then what the run reports. The path from GESTURETOOL is joined in as a string
  // literal and single-quoted, so spaces in it do no harm but a single quote would break the
  // command.
  const ProgramRun run =
      run_program("/bin/sh", dir.path(),
                  {"-c", "ulimit -v 1048576 && exec '" GESTURETOOL "' convert --from unipen bomb.pen -o out.dat"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "bomb.pen:16004: sample 'a' skipped: the segments name the same ink over and over: this and 99997 "
            "later segments left out\n");
  EXPECT_EQ(run.out,
            "class        read  skipped  written\n"
            "97 'a'     100000    99998        2\n"
            "total      100000    99998        2\n"
            "wrote out.dat: 1 records, 2 instances, 64024 bytes\n");
#endif
}

// One file with a fault in most samples checks that each costs its own sample only, and that
// reading picks up again at the next WORD line.
TEST_F(Convert, UjiSamplesAndEachWayTheLayoutBreaks) {
  put("u.txt",
      "// UJI Pen Characters\n"          // 1
      "WORD a trn_UJI_W01-01\n"          // 2
      "  NUMSTROKES 2\n"                 // 3
      "    POINTS 3 # 0 0 10 10 20 0\n"  // 4
      "    POINTS 1 # 5 -5\n"            // 5
      "WORD b trn_UJI_W01-02\n"          // 6
      "  NUMSTROKES 1\n"                 // 7
      "    POINTS 2 # 0 0 0 40 5\n"      // 8: odd count
      "WORD c trn_UJI_W02-01\n"          // 9
      "  NUMSTROKES 2\n"                 // 10
      "    POINTS 2 # 0 0 0 40\n"        // 11
      "WORD d trn_UJI_W02-02\n"          // 12: c ended a stroke short
      "  NUMSTROKES 1\n"                 // 13
      "    POINTS 3 # 0 0 0 40\n"        // 14: count differs
      "stray\n"                          // 15: belongs to the dropped d
      "WORD e trn_UJI_W02-03\n"          // 16
      "  POINTS 1 # 1 1\n"               // 17
      "WORD f trn_UJI_W02-04\n"          // 18
      "  NUMSTROKES 0\n"                 // 19
      "WORD g\n"                         // 20: no id: the writer is the file
      "  NUMSTROKES 1\n"                 // 21
      "    POINTS 1 # 1e1 2.5\n"         // 22
      "junk after\n"                     // 23
      "more junk\n"                      // 24
      "WORD h trn_UJI_W03-01\n"          // 25
      "  NUMSTROKES 1\n"                 // 26
      "    POINTS 2 # 0 0 1 nan\n"       // 27
      "WORD i trn_UJI_W03-02\n"          // 28
      "  NUMSTROKES 1\n");               // 29: file ends
  const Outcome r = run("--from uji u.txt -o out.dat --scale 1");
  // A fault in a line is reported at that line, but a sample that ends too early is reported at
  // its WORD line: c at 9 and i at 28. After a fault, lines up to the next WORD are passed over in
  // silence, so "stray" on 15 gives no message. Junk after a complete sample is reported once, at
  // 23, and not again at 24.
  EXPECT_EQ(r.err,
            "u.txt:8: sample 'b' skipped: odd number of coordinates\n"
            "u.txt:9: sample 'c' skipped: sample ends after 1 of 2 strokes\n"
            "u.txt:14: sample 'd' skipped: POINTS says 3 points, the line has 2\n"
            "u.txt:17: sample 'e' skipped: POINTS before NUMSTROKES\n"
            "u.txt:19: sample 'f' skipped: expected 'NUMSTROKES n' with n from 1 to 32767\n"
            "u.txt:23: skipped: expected WORD, got 'junk'\n"
            "u.txt:27: sample 'h' skipped: bad coordinate in point 2\n"
            "u.txt:28: sample 'i' skipped: file ends after 0 of 1 strokes\n");
  EXPECT_EQ(r.status, 0);
  // UJI's y grows down the screen, as a data file's: only moved to start at 50,50.
  const std::vector<Record> want = {
      {'a', {{{{50, 55}, {60, 65}, {70, 55}}, {{55, 50}}}}},
      {'g', {line({{50, 50}})}},
  };
  // Sample a has its least x, 0, in the first stroke and its least y, -5, in the second, so 0,0
  // becomes 50,55 and 5,-5 becomes 55,50. Sample g shows that 1e1 and 2.5 are read as numbers; nan
  // in sample h is not.
  EXPECT_EQ(records("out.dat"), want);
}

TEST_F(Convert, InkmlChannelsDifferencesTraceViewsAndBrokenDocuments) {
  // t1 to t4 are defined ahead of the groups that refer to them, and each group tests one thing:
  // references with and without '#', an id given as xml:id, an unknown id, a group without traces,
  // and traces that cannot be read. The outer group has a truth annotation too, but it holds
  // groups and is neither taken as a sample nor reported.
  put("a.inkml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"       // 1
      "<ink xmlns=\"http://www.w3.org/2003/InkML\">\n"     // 2
      "  <annotation type=\"writer\">anna</annotation>\n"  // 3
      "  <traceFormat><channel name=\"Y\"/><channel name=\"X\"/><channel name=\"T\"/></traceFormat>\n"
      "  <trace id=\"t1\">0 0 0, 10 5 1, 20 10 2</trace>\n"                     // 5
      "  <trace id=\"t2\">10 20 0, '1 '2 1, 1 2 2, \"1 \"1 0, 0 0 0</trace>\n"  // 6
      "  <trace xml:id=\"t3\">5 5 0, x 1 1</trace>\n"                           // 7
      "  <trace id=\"t4\">'1 1 1</trace>\n"                                     // 8
      "  <traceGroup>\n"                                                        // 9
      "    <annotation type=\"truth\">Segmentation</annotation>\n"              // 10
      "    <traceGroup><annotation type=\"truth\">1</annotation><traceView traceDataRef=\"#t1\"/></traceGroup>\n"
      "    <traceGroup><annotation type=\"truth\">&amp;</annotation>\n"                         // 12
      "      <traceView traceDataRef=\"#t2\"/><traceView traceDataRef=\"t1\"/></traceGroup>\n"  // 13
      "    <traceGroup><annotation type=\"truth\">x</annotation><traceView traceDataRef=\"#t3\"/></traceGroup>\n"
      "    <traceGroup><annotation type=\"truth\">y</annotation><traceView traceDataRef=\"#t9\"/></traceGroup>\n"
      "    <traceGroup><annotation type=\"truth\">z</annotation></traceGroup>\n"  // 16
      "    <traceGroup><annotation type=\"truth\">w</annotation><traceView traceDataRef=\"#t4\"/></traceGroup>\n"
      "  </traceGroup>\n"
      "</ink>\n");
  put("bad.inkml", "<ink>\n  <trace>1 2</trace>\n  <traceGroup><annotation type=\"truth\">q</annotation>\n</ink>\n");
  // With no traceGroup, a truth annotation directly under <ink> labels the whole document, so its
  // trace becomes a sample of class 7. none.inkml lacks that annotation and is reported.
  put("whole.inkml", "<ink><annotation type=\"truth\">7</annotation><trace>0 0, 9 0, 0 -9</trace></ink>\n");
  put("none.inkml", "<ink><trace>0 0, 9 0</trace></ink>\n");
  put("notink.inkml", "<svg/>");
  const Outcome r = run("--from inkml a.inkml bad.inkml whole.inkml none.inkml notink.inkml -o out.dat --scale 1");
  // A broken trace is reported at the line of the group that uses it, with the trace's own line in
  // the text. Messages follow the order of the input files, and three documents skipped whole do
  // not change the status.
  EXPECT_EQ(r.err,
            "a.inkml:14: sample 'x' skipped: trace of line 7, point 2: expected a number, got 'x 1 1'\n"
            "a.inkml:15: sample 'y' skipped: traceView of line 15: no trace with id 't9'\n"
            "a.inkml:16: sample 'z' skipped: traceGroup holds no trace\n"
            "a.inkml:17: sample 'w' skipped: trace of line 8, point 1: a difference needs a point before it\n"
            "bad.inkml:4: skipped: end tag </ink> does not match <traceGroup> of line 3\n"
            "none.inkml:1: skipped: no traceGroup with an <annotation type=\"truth\">\n"
            "notink.inkml:1: skipped: root element <svg>, expected <ink>\n");
  EXPECT_EQ(r.status, 0);
  // Channels come in the order Y X T; InkML's y grows down, as a data file's.
  // t2: 20,10 then first differences 2,1 twice, then second differences 1,1 and 0,0.
  const std::vector<Record> want = {
      {'&', {{{{70, 60}, {72, 61}, {74, 62}, {77, 64}, {80, 66}}, {{50, 50}, {55, 60}, {60, 70}}}}},
      {'1', {line({{50, 50}, {55, 60}, {60, 70}})}},
      {'7', {line({{50, 59}, {59, 59}, {50, 50}})}},
  };
  // For t2 the start 10 20 gives x 20, y 10. '1 '2 switches to first differences: 22,11. The next
  // point has no marks and stays in that mode: 24,12. "1 "1 raises the step from 2,1 to 3,2:
  // 27,14. Zero second differences keep that step: 30,16. Sample '&' also holds t1, whose first
  // point is 0,0, so adding 50 gives 70,60 to 80,66.
  EXPECT_EQ(records("out.dat"), want);
}

// Two layouts of one log format are read here: points directly under <Gesture>, which form a
// single stroke, and points grouped in <Stroke>.
TEST_F(Convert, GestureLogsWithStrokesOrLoosePointsAndNamesMappedToCharacters) {
  put("logs/s01/arrow01.xml",
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
      "<Gesture Name=\"arrow01\" Subject=\"01\" Speed=\"medium\" Number=\"1\" NumPts=\"3\">\n"
      "  <Point X=\"100\" Y=\"100\" T=\"1\"/>\n"
      "  <Point X=\"110\" Y=\"120\" T=\"2\"/>\n"
      "  <Point X=\"130\" Y=\"100\" T=\"3\"/>\n"
      "</Gesture>\n");
  put("logs/s01/x-2.xml",
      "<Gesture Name=\"x-2\" Subject=\"01\">\n"
      "  <Stroke index=\"1\"><Point X=\"0\" Y=\"0\"/><Point X=\"10\" Y=\"10\"/></Stroke>\n"
      "  <Stroke index=\"2\"><Point X=\"10\" Y=\"0\"/><Point X=\"0\" Y=\"10\"/></Stroke>\n"
      "</Gesture>\n");
  put("logs/s01/star03.xml", "<Gesture Name=\"star03\">\n  <Point X=\"1\" Y=\"2\"/>\n</Gesture>\n");
  put("logs/s01/bad.xml",
      "<Gestures>\n<Gesture Name=\"arrow09\">\n  <Point X=\"1\" Y=\"oops\"/>\n</Gesture></Gestures>\n");
  put("logs/s01/notes.txt", "not a log");
  // The input is a directory, searched below its top level; notes.txt is passed over without a
  // message. The '>' needs no quoting, since run splits the words itself and no shell is involved.
  const Outcome r = run("--from gesture-xml logs -o out.dat --scale 1 --map arrow=>");
  // The faulty point of arrow09 is reported under '>', the label after mapping and not the name in
  // the log. star03 loses its number to become "star", which is not in the map and is too long to
  // be a class.
  EXPECT_EQ(r.err,
            "gesturetool convert: warning: --map arrow=>: the version 1.1 programs never visit '>' (codes 47-57, "
            "64-90 and 94-110 only)\n"
            "logs/s01/bad.xml:3: sample '>' skipped: <Point> needs numbers in X and Y\n"
            "logs/s01/star03.xml:1: sample 'star' skipped: label 'star' is not one character with a code below 256 "
            "(give it one with --map NAME=C)\n");
  EXPECT_EQ(r.status, 0);
  const std::vector<Record> want = {
      {'>', {line({{50, 50}, {60, 70}, {80, 50}})}},
      {'x', {{{{50, 50}, {60, 60}}, {{60, 50}, {50, 60}}}}},
  };
  // x-2 gives class x without a map entry, because what is left without its number is a single
  // character. Both strokes are moved together: 10,0 becomes 60,50 against the common least point
  // 0,0.
  EXPECT_EQ(records("out.dat"), want);
}

TEST(GestureLabel, MapThenNameWithoutItsNumber) {
  // The map holds "arrow" without a number and "check07" with one. check08 matches neither entry
  // and just loses its number, so the pair check07 and check08 tells a match on the whole name
  // from one on the shortened name.
  const NameMap map = {{"arrow", ">"}, {"check07", "v"}};
  const struct {
    const char* name;
    const char* label;
  } cases[] = {
      {"arrow01", ">"},                        // the map, by the name without its number
      {"check07", "v"},                        // the map, by the whole name first
      {"check08", "check"},   {"x-2", "x"},    // '-' or '_' before the number goes too
      {"A_10", "A"},          {"123", "123"},  // nothing but digits: the name stays
      {"pigtail", "pigtail"},
  };
  for (const auto& c : cases) EXPECT_EQ(gesture_label(c.name, map), c.label) << c.name;
}

// Two UJI files (two sources) with 3 samples each, sizes 10, 20, 30 units times `unit`.
std::string three_sizes(double unit) {
  std::string s;
  for (int k = 1; k <= 3; ++k) {
    const std::string v = std::to_string(10 * k * unit);
    s += "WORD o trn_UJI_W0" + std::to_string(k) + "-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 " + v + " " + v + "\n";
  }
  return s;
}

TEST_F(Convert, AutoScaleGivesTheMedianSampleOfEverySource400UnitsAndScaleFMultiplies) {
  // Sizes are 300, 600 and 900 here and 10, 20 and 30 in the other file. A median over both files
  // together would not bring either one to 400.
  put("fine.txt", three_sizes(30));  // a tablet of 30 times the resolution
  put("coarse.txt", three_sizes(1));
  EXPECT_EQ(run("--from uji fine.txt coarse.txt -o out.dat").status, 0);
  std::vector<Record> got = records("out.dat");
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].instances.size(), 6u);
  // The median size (20 units) becomes 400, the others 200 and 600, whatever the resolution.
  const int sizes[] = {200, 400, 600, 200, 400, 600};
  // Each file has its own factor: 400 / 600 for fine.txt turns 300 and 900 into 200 and 600, and
  // 400 / 20 for coarse.txt turns 10 and 30 into the same. Instances keep the order of the files
  // and of the samples in them, which is why the list of sizes repeats.
  for (int i = 0; i < 6; ++i) {
    const Stroke& st = got[0].instances[static_cast<std::size_t>(i)][0];
    EXPECT_EQ(st.front(), (Point{50, 50})) << i;
    EXPECT_EQ(st.back(), (Point{50 + sizes[i], 50 + sizes[i]})) << i;
  }

  // A dot alone tells nothing of the resolution and keeps scale 1.
  put("dot.txt", "WORD o id\nNUMSTROKES 1\nPOINTS 1 # 3 4\n");
  // A single point has size 0, so 400 divided by the median would have no meaning; this input must
  // take the other path.
  EXPECT_EQ(run("--from uji dot.txt -o dot.dat").status, 0);
  EXPECT_EQ(records("dot.dat"), (std::vector<Record>{{'o', {line({{50, 50}})}}}));

  // A number for --scale replaces the automatic factor: 10 units become 25 and end at 75, where
  // auto would give 200.
  EXPECT_EQ(run("--from uji coarse.txt -o out.dat --scale 2.5").status, 0);
  got = records("out.dat");
  ASSERT_EQ(got[0].instances.size(), 3u);
  EXPECT_EQ(got[0].instances[0][0].back(), (Point{75, 75}));  // 10 units times 2.5
  EXPECT_EQ(got[0].instances[2][0].back(), (Point{125, 125}));

  // Too large for 16 bits once scaled: reported, not wrapped.
  const Outcome r = run("--from uji coarse.txt -o out.dat --scale 1200");
  // 30 x 1200 = 36000. Samples start at 50, and 50 + 32717 = 32767 is the largest signed 16-bit
  // value, hence the limit. The other two reach 12000 and 24000 and are kept.
  EXPECT_EQ(r.err, "coarse.txt:7: sample 'o' skipped: 36000 x 36000 units after scaling, above 32717\n");
  EXPECT_EQ(records("out.dat")[0].instances.size(), 2u);
}

TEST_F(Convert, SamplesFarLargerThanTheirSourcesMedianAreSkipped) {
  // Five samples 10 units across and one of 100 (stray points, say): more than 8 times the median.
  std::string text;
  for (int k = 1; k <= 6; ++k)
    text += "WORD o w-" + std::to_string(k) + "\nNUMSTROKES 1\nPOINTS 2 # 0 0 " + (k == 4 ? "100 100" : "10 10") + "\n";
  put("u.txt", text);
  Outcome r = run("--from uji u.txt -o out.dat");
  // The sizes are five times 10 and once 100, so the median is 10 and the ratio 10 is above 8. The
  // median is hardly moved by one stray sample; with a mean of 25 the same sample would be at
  // ratio 4 and pass.
  EXPECT_EQ(r.err, "u.txt:10: sample 'o' skipped: 100 units across, more than 8 times the median 10 of its source\n");
  EXPECT_EQ(r.out,
            "class        read  skipped  written\n"
            "111 'o'         6        1        5\n"
            "total           6        1        5\n"
            "skipped as too large (more than 8 times the median size of their source; --max-size-ratio R, 0 keeps "
            "all): 1\n"
            "never visited by the version 1.1 programs (codes 47-57, 64-90 and 94-110 only): o (5 written)\n"
            "wrote out.dat: 1 records, 5 instances, 92 bytes\n");
  // 0 turns the check off, and 12 is a limit that the ratio of 10 stays under. In both cases all
  // six samples are written without a message.
  for (const char* keep : {"0", "12"}) {
    r = run(std::string("--from uji u.txt -o out.dat --max-size-ratio ") + keep);
    EXPECT_EQ(r.err, "") << keep;
    EXPECT_EQ(records("out.dat")[0].instances.size(), 6u) << keep;
  }
}

TEST_F(Convert, WrongFormatMapCollisionsAndHiddenEntriesAreNamed) {
  // UJI Pen Characters v1 ships as UNIPEN files.
  put("v1.txt", ".LEXICON \"a\"\n.PEN_DOWN\n0 0\n1 1\n.SEGMENT CHARACTER 0 OK \"a\"\n");
  // The format is recognized from the content, not from the file name. Stopping with status 2 and
  // naming the right option replaces a long list of skipped lines.
  Outcome r = run("--from uji v1.txt -o out.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "gesturetool convert: v1.txt: a UNIPEN file (keywords such as .PEN_DOWN in column 1); convert it with "
            "--from unipen (UJI Pen Characters v1 has y growing down: add --y down)\n");
  EXPECT_EQ(run("--from unipen v1.txt --y down -o out.dat").status, 0);

  // A release's directory of segment files, at any depth, with the pen files they include elsewhere.
  put("rel/data/1b/w/x/s1.dat", ".INCLUDE w/p1.pen\n.SEGMENT CHARACTER 0 OK \"A\"\n");
  // Both segment files include the same p1.pen and each calls its ink component 0. Numbering and
  // the record of files read therefore start afresh for each input file; otherwise the second
  // would be told that the ink was read already.
  put("rel/data/1b/w/s2.dat", ".INCLUDE w/p1.pen\n.SEGMENT CHARACTER 0 OK \"B\"\n");
  put("rel/data/1b/w/.s3.dat", ".INCLUDE w/p1.pen\n.SEGMENT CHARACTER 0 OK \"C\"\n");
  put("rel/include/w/p1.pen", ".PEN_DOWN\n0 0\n9 9\n");
  // Two records, A and B: the walk goes down to w/x, and .s3.dat with its leading dot is passed
  // over without a message. The include w/p1.pen is resolved against --include, since it does not
  // lie beside the segment files.
  r = run("--from unipen rel/data/1b --include rel/include -o out.dat");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(records("out.dat").size(), 2u);

  // Two names made one class; a notebook's checkpoint copy is no data.
  put("logs/a.xml", "<Gesture Name=\"arrow01\"><Point X=\"0\" Y=\"0\"/><Point X=\"5\" Y=\"5\"/></Gesture>\n");
  put("logs/.ipynb_checkpoints/a-checkpoint.xml", "<Gesture Name=\"arrow01\"><Point X=\"0\" Y=\"0\"/></Gesture>\n");
  put("logs/.hidden.xml", "<Gesture Name=\"arrow01\"><Point X=\"0\" Y=\"0\"/></Gesture>\n");
  // Giving one character to two names is allowed, as merging classes can be intended, but it is
  // announced before the notes on '>' itself. chevron is in the map though no log uses it, so
  // these warnings come from the arguments and not from the data.
  r = run("--from gesture-xml logs -o out.dat --map arrow=>,chevron=>");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "gesturetool convert: warning: --map gives '>' to both arrow and chevron; their samples share one class\n"
            "gesturetool convert: warning: --map arrow=>: the version 1.1 programs never visit '>' (codes 47-57, "
            "64-90 and 94-110 only)\n"
            "gesturetool convert: warning: --map chevron=>: the version 1.1 programs never visit '>' (codes 47-57, "
            "64-90 and 94-110 only)\n");
  // Only a.xml counts. The checkpoint copy and .hidden.xml would each add an instance to the same
  // class, so a count of 1 shows that hidden directories and hidden files are both passed over.
  EXPECT_EQ(records("out.dat")[0].instances.size(), 1u);
}

TEST_F(Convert, SplitByWriterPutsEachWritersSamplesOnOneSide) {
  // Writers W1..W6 in a shuffled order, two samples ('a', 'b') each; the sample's x tells its writer.
  std::string text;
  for (const int w : {4, 1, 6, 2, 5, 3})
    for (const char c : {'a', 'b'})
      text += std::string("WORD ") + c + " trn_UJI_W" + std::to_string(w) + "-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 " +
              std::to_string(w) + " 0\n";
  put("u.txt", text);
  // With a share of 1/3, W3 and W6 of the sorted names go to the test side. The fixed scale of 10
  // is needed by widths below: the line of writer w is w units long and ends at x = 50 + 10 * w.
  const Outcome r = run("--from uji u.txt --split writer --test-share 1/3 -o train.dat -o test.dat --scale 10");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "class        read  skipped    train     test\n"
            "97 'a'          6        0        4        2\n"
            "98 'b'          6        0        4        2\n"
            "total          12        0        8        4\n"
            "writers: 4 train, 2 test\n"
            "wrote train.dat: 2 records, 8 instances, 96 bytes\n"
            "wrote test.dat: 2 records, 4 instances, 56 bytes\n");
  EXPECT_EQ(r.status, 0);
  // Writers sorted by name, every third one to the test side; instances grouped by writer in the
  // order writers first appear.
  auto widths = [](const std::vector<Record>& recs) {
    // Gives one list per record with the writer number of each instance, found by undoing the move
    // and the scale: an end at x = 90 gives (90 - 50) / 10 = 4.
    std::vector<std::vector<int>> w;
    for (const Record& rec : recs) {
      w.emplace_back();
      for (const Instance& in : rec.instances) w.back().push_back((in[0].back().x - 50) / 10);
    }
    return w;
  };
  // The input order is 4, 1, 6, 2, 5, 3. Taking out 6 and 3 leaves 4, 1, 2, 5 for training. Both
  // classes show the same lists, as the side is chosen per writer and not per sample.
  EXPECT_EQ(widths(records("train.dat")), (std::vector<std::vector<int>>{{4, 1, 2, 5}, {4, 1, 2, 5}}));
  EXPECT_EQ(widths(records("test.dat")), (std::vector<std::vector<int>>{{6, 3}, {6, 3}}));

  // One writer only: the test file is written empty, with a warning.
  put("one.txt", "WORD a trn_UJI_W1-01\nNUMSTROKES 1\nPOINTS 1 # 0 0\n");
  // The single writer goes to the training side. test.dat still exists from the run above, so
  // finding it empty also shows that the old file was replaced.
  const Outcome one = run("--from uji one.txt --split writer -o train.dat -o test.dat");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "gesturetool convert: test.dat gets no sample: too few writers for the split\n");
  // An empty test set is still a valid data file: records checks that it reads without an error
  // and without damage.
  EXPECT_TRUE(records("test.dat").empty());
}

TEST_F(Convert, StepsLongerThanASignedByteGetPointsOnTheStraightLine) {
  // One step of 300 units right and 100 down the screen, one of 127 exactly, one of 128.
  put("u.txt", "WORD l id\nNUMSTROKES 1\nPOINTS 4 # 0 0 300 100 427 100 555 100\n");
  // Scale 1 is needed here, since auto would change the step lengths that the test is about.
  ASSERT_EQ(run("--from uji u.txt -o out.dat --scale 1").status, 0);
  const std::vector<Record> got = records("out.dat");
  ASSERT_EQ(got.size(), 1u);
  // The first step needs ceil(300 / 127) = 3 parts: 100,33.3 and 200,66.7 round to 33 and 67,
  // giving 150,83 and 250,117, and the end 350,150 is hit exactly. 127 still fits a signed byte
  // and stays one step, from 350 to 477. 128 does not, and becomes two steps of 64.
  const Stroke want = {{50, 50}, {150, 83}, {250, 117}, {350, 150}, {477, 150}, {541, 150}, {605, 150}};
  EXPECT_EQ(got[0].instances[0][0], want);
}

// A stroke is bounded by the points it has once its long steps are split, as the file holds it.
TEST_F(Convert, AStrokeIsBoundedByItsPointsAfterSplitting) {
  // A zigzag of |points| points between x 0 and x |width|: each move is split into
  // ceil(width / 127) steps.
  const auto zigzag = [](char label, int points, int width) {
    std::string s = std::string("WORD ") + label + " w-1\nNUMSTROKES 1\nPOINTS " + std::to_string(points) + " #";
    const std::string far = std::string(" ").append(std::to_string(width)).append(" 0");
    // Even points lie at x 0 and odd ones at the full width, so each of the points - 1 moves
    // crosses the whole width and is split into the same number of steps.
    for (int k = 0; k < points; ++k) s += k % 2 == 0 ? " 0 0" : far;
    return s + "\n";
  };
  // The widths are multiples of 127, so the division leaves no rest. A is 254 x 127 = 32258 units
  // wide, below the 32717 that fit after scaling, so the number of points is the only limit that
  // can stop it. A reaches that limit exactly and B passes it by one.
  put("z.txt", zigzag('A', 130, 254 * 127)        // 1 + 129 x 254 = 32767 points
                   + zigzag('B', 218, 151 * 127)  // 1 + 217 x 151 = 32768
                   + zigzag('C', 2, 1));
  const Outcome r = run("--from uji z.txt -o z.dat --scale 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "z.txt:4: sample 'B' skipped: a stroke of more than 32767 points\n");
  const std::vector<Record> recs = records("z.dat");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].code, 'A');
  // 32767 points are allowed, though the input named only 130. C after the refused B shows that
  // the rest of the file is still read.
  EXPECT_EQ(recs[0].instances.at(0).at(0).size(), 32767u);
  EXPECT_EQ(recs[1].code, 'C');
}

TEST_F(Convert, ClassesKeepOnlyTheCharactersNamed) {
  put("u.txt",
      "WORD a w-1\nNUMSTROKES 1\nPOINTS 1 # 0 0\n"
      "WORD b w-1\nNUMSTROKES 1\nPOINTS x # 0 0\n"  // broken, but of a class left out: no message
      "WORD \xC3\xA9 w-1\nNUMSTROKES 1\nPOINTS 1 # 0 0\n"
      "WORD c w-1\nNUMSTROKES 1\nPOINTS 1 # 0 0\n");
  // The literal is cut in two because a hex escape takes as many hex digits as follow: "\xA9a"
  // would be read as one escape and not as the byte A9 and the letter a.
  const Outcome r =
      run("--from uji u.txt -o out.dat --classes \xC3\xA9"
          "a");
  EXPECT_EQ(r.err, "");
  // b and c are counted as left out and get no row in the table, not even b with its broken POINTS
  // line. Code 233 is shown as a bare number, without a quoted character.
  EXPECT_EQ(r.out,
            "class        read  skipped  written\n"
            "97 'a'          1        0        1\n"
            "233             1        0        1\n"
            "total           2        0        2\n"
            "left out: 2 samples of other classes\n"
            "never visited by the version 1.1 programs (codes 47-57, 64-90 and 94-110 only): 233 (1 written)\n"
            "wrote out.dat: 2 records, 2 instances, 32 bytes\n");
  const std::vector<Record> recs = records("out.dat");
  // The label is two bytes of UTF-8, C3 A9. Their payload bits are 3 and 41, and 3 x 64 + 41 =
  // 233, which fits below 256, so both the label and the --classes argument count as one
  // character.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].code, 233);  // é, as its Latin-1 code
}

TEST_F(Convert, NothingToWriteLeavesNoFileAndInputsThatCannotBeReadStop) {
  put("u.txt", "WORD ab w-1\nNUMSTROKES 1\nPOINTS 1 # 0 0\n");
  // Status 1 means that the input was read but gave no sample. Status 2, in the cases below, is
  // for a file or directory that could not be used at all.
  Outcome r = run("--from uji u.txt -o out.dat");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "u.txt:1: sample 'ab' skipped: label 'ab' is not one character with a code below 256\n"
            "gesturetool convert: no sample to write; no file written\n");
  EXPECT_FALSE(fs::exists("out.dat"));

  fs::create_directory("d");
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"--from uji gone.txt -o out.dat", "gesturetool convert: gone.txt: No such file or directory\n"},
      {"--from uji d -o out.dat", "gesturetool convert: d: is a directory (name the uji files)\n"},
  };
  // Both cases fail on the input, before there is any question of output. The UJI reader takes
  // named files only, while the UNIPEN and gesture-xml tests above pass directories.
  for (const auto& c : cases) {
    r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  put("ok.txt", "WORD a w-1\nNUMSTROKES 1\nPOINTS 1 # 0 0\n");
  // The input is good here and the fault is in the output path: the missing directory is reported
  // and not created.
  r = run("--from uji ok.txt -o nodir/out.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool convert: nodir/out.dat: No such file or directory\n");
}

TEST(ConvertArgs, MistakesAreNamed) {
  // Each case has one mistake and the exact message it must give. Among the less obvious ones, a
  // share of 3/3 is refused because both ends, 0 and 1, are excluded. For --classes, E2 82 AC is a
  // valid character whose code, 8364, is above 255, while C3 alone is a UTF-8 sequence without its
  // second byte.
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"a -o o.dat", "no --from FORMAT (unipen, uji, inkml, gesture-xml)"},
      {"--from svg a -o o.dat", "unknown format 'svg' (unipen, uji, inkml, gesture-xml)"},
      {"--from uji -o o.dat", "no input files"},
      {"--from uji a", "no -o OUT.dat"},
      {"--from uji a -o o.dat -o p.dat", "more than one -o"},
      {"--from uji a -o", "-o needs a value"},
      {"--from uji a -o o.dat --frob", "unknown option '--frob'"},
      {"--from uji a -o o.dat --scale 0", "--scale: expected 'auto' or a number above 0, got '0'"},
      {"--from uji a -o o.dat --scale inf", "--scale: expected 'auto' or a number above 0, got 'inf'"},
      {"--from uji a -o o.dat --split page", "--split: expected 'writer', 'within-writer' or 'given', got 'page'"},
      {"--from uji a --split within-writer -o o.dat",
       "--split within-writer needs two outputs: -o TRAIN.dat -o TEST.dat"},
      {"--from uji a -o o.dat --seed 2", "--seed needs --split within-writer"},
      {"--from uji a --split writer -o o -o p --seed 2", "--seed needs --split within-writer"},
      {"--from uji a --split within-writer -o o -o p --seed -2",
       "--seed: expected a whole number from 0 to 9223372036854775807, got '-2'"},
      {"--from uji a --split within-writer -o o -o p --folds 3", "--folds needs --split writer"},
      // A table is named after its data file without ".dat".
      {"--from uji a --split writer -o o.dat -o o",
       "the outputs o.dat and o would share one sample table, o.samples.tsv"},
      {"--from uji a --split writer -o o.samples.tsv -o o.dat",
       "the output o.samples.tsv is the sample table of o.dat"},
      {"--from uji a --split writer -o o.dat", "--split writer needs two outputs: -o TRAIN.dat -o TEST.dat"},
      {"--from uji a --split writer -o o.dat -o o.dat", "the two outputs are the same file"},
      {"--from uji a -o o.dat --test-share 1/3", "--test-share needs --split writer or --split within-writer"},
      {"--from uji a --split writer -o o -o p --test-share 3/3",
       "--test-share: expected a share between 0 and 1 such as 1/3 or 0.25, got '3/3'"},
      {"--from uji a --split writer -o o -o p --test-share -1/3",
       "--test-share: expected a share between 0 and 1 such as 1/3 or 0.25, got '-1/3'"},
      {"--from uji a --split writer -o o -o p --test-share 1.5",
       "--test-share: expected a share between 0 and 1 such as 1/3 or 0.25, got '1.5'"},
      {"--from uji a -o o.dat --classes \xE2\x82\xAC", "--classes: expected characters with codes from 1 to 255"},
      {"--from uji a -o o.dat --classes \xC3", "--classes: expected characters with codes from 1 to 255"},
      {"--from uji a -o o.dat --map arrow=>>", "--map: the label 'arrow' must be taken as one character with a code from 1 to 255, got '>>'"},
      {"--from gesture-xml a -o o.dat --map arrow", "--map: expected NAME=C entries joined by ',', got 'arrow'"},
      {"--from gesture-xml a -o o.dat --map =x", "--map: expected NAME=C entries joined by ',', got '=x'"},
      {"--from uji a -o o.dat --y sideways", "--y: expected 'up' or 'down', got 'sideways'"},
      {"--from uji a -o o.dat --include d", "--include is for --from unipen"},
      {"--from uji a -o o.dat --level DIGIT", "--level is for --from unipen"},
      {"--from uji a -o o.dat --max-size-ratio 0.5",
       "--max-size-ratio: expected 0 (keep all) or a number of 1 or more, got '0.5'"},
      {"--from uji a -o o.dat --max-size-ratio x",
       "--max-size-ratio: expected 0 (keep all) or a number of 1 or more, got 'x'"},
  };
  // The parser is called directly, so messages come without the "gesturetool convert:" prefix that
  // the program adds. No file is touched, which is why the inputs named here need not exist.
  for (const auto& c : cases) {
    std::vector<std::string> words;
    std::istringstream in(c.args);
    for (std::string w; in >> w;) words.push_back(w);
    const std::vector<std::string_view> views(words.begin(), words.end());
    // Fresh for every case, so that an option set by one case cannot satisfy or upset the next.
    ConvertOptions o;
    EXPECT_EQ(parse_convert_args(views, o), c.error) << c.args;
  }
  // The share as a decimal fraction is taken exactly.
  const std::vector<std::string_view> ok = {"--from", "uji", "a", "--split",      "writer", "-o",
                                            "o",      "-o",  "p", "--test-share", "0.25"};
  ConvertOptions o;
  // 0.25 is held as 25 / 100, straight from its two decimals and not reduced. Whole numbers avoid
  // the rounding of a floating-point share, which could move a writer across the split.
  EXPECT_EQ(parse_convert_args(ok, o), "");
  EXPECT_EQ(o.test_num, 25);
  EXPECT_EQ(o.test_den, 100);
}

// Every readers' loop meets files cut at any byte: they must report or read, never crash (the
// sanitizer build runs this too).
TEST(ConvertReaders, FilesCutAtEveryLengthAreReadOrReported) {
  // The three texts are short but use the constructs where a cut hurts most: counts that promise
  // more lines, quoted differences, entities, comments, CDATA, and a range that ends inside a
  // component.
  const std::string uji = "WORD a trn_UJI_W01-01\nNUMSTROKES 2\nPOINTS 2 # 0 0 10 10\nPOINTS 1 # 5 -5\n";
  const std::string inkml =
      "<ink><traceFormat><channel name=\"X\"/><channel name=\"Y\"/></traceFormat>"
      "<trace id=\"t\">0 0, '1 '2, \"1 \"1</trace><traceGroup><annotation type=\"truth\">&#65;</annotation>"
      "<traceView traceDataRef=\"#t\"/></traceGroup><!-- c --><![CDATA[x]]></ink>";
  const std::string unipen =
      ".COORD X Y\n.PEN_DOWN\n0 0\n1 1\n.PEN_UP\n.PEN_DOWN\n2 2\n.SEGMENT CHARACTER 0:1-1:0 ? \"q\"\n";
  // The loop runs over the longest text, and the two shorter ones drop out once their full length
  // is reached. The bound is inclusive, so both the empty input and each complete text are tried.
  // If another text ever became longer than inkml, its tail would go untested.
  for (std::size_t n = 0; n <= inkml.size(); ++n) {
    InkSet set;
    if (n <= uji.size()) read_uji(std::string_view(uji).substr(0, n), "u", set);
    read_inkml(std::string_view(inkml).substr(0, n), "i", set);
    // The gesture reader gets InkML on purpose of coverage: it meets cut XML and, at full length,
    // a well-formed document with a root that is not its own.
    read_gesture_xml(std::string_view(inkml).substr(0, n), "g", {}, set);
    if (n <= unipen.size()) {
      // Static so that the loader lambda below can use it without a capture. It is assigned anew
      // on each round, since the loader returns the text for whatever path it is asked for.
      static std::string text;
      text = unipen.substr(0, n);
      const UnipenOptions uo{[](const std::string&, std::string& t) {
                               t = text;
                               return std::string();
                             },
                             {},
                             {}};
      std::string error;
      UnipenNotes notes;
      // Cut content has to end up as problems or notes and not as a failed read: the loader
      // reports success every time, so false here would mean that damaged text stopped the reader.
      EXPECT_TRUE(read_unipen("p", uo, set, notes, error));
    }
    // stroke_end holds the end of each stroke as an index into points, so the last one must equal
    // the number of points; otherwise points would belong to no stroke or a stroke would run past
    // the data. The check also requires that no reader leaves a sample without strokes, as back()
    // on an empty vector is undefined.
    for (const InkSample& s : set.samples) EXPECT_EQ(s.stroke_end.back(), s.points.size());
  }
}

}  // namespace
}  // namespace gesture
