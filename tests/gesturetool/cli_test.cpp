// Runs the built gesturetool in a temporary directory and checks its whole output and status.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "datafile.h"
#include "run_program.h"
#include "synth.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

using Outcome = ProgramRun;

// Gives each test a temporary directory of its own. put() drops a binary input there, run() starts
// the tool with that directory as its working directory, and the test compares status, standard
// output and standard error. Since the tool starts there, a bare name in the arguments or in an
// expected message, such as tiny.dat, means the same file as dir / name does here.
class Cli : public testing::Test {
 protected:
  // Runs "gesturetool ARGS" (words split at spaces) in the test's directory.
  Outcome run(const std::string& args) const { return run_program(GESTURETOOL, tmp_.path(), split_words(args)); }
  // Opening the stream truncates the file, so a test may put a new version under a name it has
  // used before. The stream is a temporary that closes at the end of the statement, so the bytes
  // are on disk before the tool starts. Binary mode keeps bytes that look like line ends from
  // being translated.
  void put(const std::string& name, const std::vector<std::uint8_t>& b) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  // Must stay declared above dir: members are initialised in the order of declaration, and dir is
  // built from tmp_.path().
  TempDir tmp_;
  const fs::path dir = tmp_.path();
};

// Two records: 'A' with a two-stroke instance (one step long enough to be split) and an empty
// one; code 7 with no instances.
std::vector<std::uint8_t> tiny() {
  // The step from x 12 to x 200 is 188, more than the 127 a signed byte holds, so encoding splits
  // it into two steps of 94 through 106,18: the stroke has 3 points here and 4 when read back. The
  // file takes 38 bytes: 8 of header, 4 of heading for 'A', 22 for its two instances and 4 of
  // heading for code 7. The tests that cut or extend it rely on these offsets.
  return encode(Header{0x2121, 6, 1, 2}, {{65, {{{{10, 20}, {12, 18}, {200, 18}}, {{-3, 5}}}, {}}}, {7, {}}});
}

// An empty instance and a code without instances are no damage: status 0 and a silent error
// stream. The closing line counts the empty instance among its 2 instances, while both strokes
// come from instance 1.
TEST_F(Cli, DumpListsWholeFile) {
  put("tiny.dat", tiny());
  // POINTS1 and POINTS2 mark where --points adds a line below its stroke. They have no newline of
  // their own, so a replacement brings its newline with it, and an empty one leaves no blank line
  // behind.
  const std::string listing =
      "signature 0x2121, header_size 6, version 1.2\n"
      "record 1: code 65 'A', 2 instances\n"
      "  instance 1: 2 strokes\n"
      "    stroke 1: 4 points, x 10..200, y 18..20\n"
      "POINTS1"
      "    stroke 2: 1 point, x -3..-3, y 5..5\n"
      "POINTS2"
      "  instance 2: empty\n"
      "record 2: code 7, 0 instances\n"
      "end at byte 38: 2 records, 2 instances, 2 strokes\n";
  // Works on a copy, so that one listing serves both cases. Keep both markers in the listing: if
  // find() misses one it returns npos, and replace() then throws. The 7 is the length of a marker.
  auto with = [&](const std::string& p1, const std::string& p2) {
    std::string s = listing;
    s.replace(s.find("POINTS1"), 7, p1);
    s.replace(s.find("POINTS2"), 7, p2);
    return s;
  };
  const struct {
    const char* args;
    std::string out;
  } cases[] = {
      {"dump tiny.dat", with("", "")},
      {"dump --points tiny.dat", with("      10,20 12,18 106,18 200,18\n", "      -3,5\n")},
  };
  for (const auto& c : cases) {
    // Adds the row's arguments to a failure message, which would otherwise give just the line of
    // the expectation, the same for each row.
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Damage shows in two places: the strokes read completely are listed on standard output, and the
// error stream names the first item that is not complete, with status 2. The closing "end at byte"
// line is missing because the end was not reached.
TEST_F(Cli, DumpOfDamagedFileListsWhatIsCompleteThenFails) {
  auto b = tiny();
  // Stroke 2 starts at byte 26, so 30 bytes leave it begun but not whole. The message gives the
  // byte where the unfinished stroke starts, 26, and not the place of the cut.
  b.resize(30);  // inside the second stroke of 'A'
  put("cut.dat", b);
  Outcome r = run("dump cut.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out,
            "signature 0x2121, header_size 6, version 1.2\n"
            "record 1: code 65 'A', 2 instances\n"
            "  instance 1: 2 strokes\n"
            "    stroke 1: 4 points, x 10..200, y 18..20\n");
  EXPECT_EQ(r.err, "gesturetool dump: cut.dat: file ends inside stroke 2 of instance 1 of record 1 (code 65 'A') at byte 26; the programs use "
            "what was read completely\n");

  b = tiny();
  // One byte after a complete file counts as the start of a third record. The message gives byte
  // 38, where that record starts, and no code, since none could be read.
  b.push_back(0);
  put("odd.dat", b);
  r = run("dump odd.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool dump: odd.dat: file ends inside record 3 at byte 38; the programs use what was read completely\n");
}

// Reading and writing failures are worded alike: command, path as typed, then the system's text
// for the error. These texts are the platform's own, so the rows hold where the system words them
// this way. The synth row has valid options, so what fails is its output path.
TEST_F(Cli, UnreadableFilesNameFileAndError) {
  fs::create_directory(dir / "sub");
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"dump none.dat", "gesturetool dump: none.dat: No such file or directory\n"},
      {"dump sub", "gesturetool dump: sub: Is a directory\n"},
      {"synth nodir/out.dat --writers 1", "gesturetool synth: nodir/out.dat: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A row asks for one text in each stream. An empty string is found at position 0 of every string,
// so "" makes no demand on that stream. Help goes to standard output with status 0, a mistake to
// the error stream with status 2.
TEST_F(Cli, CommandLineIsParsedStrictly) {
  const struct {
    const char* args;
    int status;
    const char* out_has;
    const char* err_has;
  } cases[] = {
      {"", 2, "", "  synth OUT.dat"},
      {"--help", 0, "  dump FILE.dat [--points]\n", ""},
      {"dump --help", 0, "usage: gesturetool dump FILE.dat [--points]\n", ""},
      {"frob", 2, "", "gesturetool: unknown command 'frob'\nusage: gesturetool COMMAND ARGS...\n  synth"},
      {"synth", 2, "", "gesturetool synth: no output file\nusage: gesturetool synth OUT.dat"},
      {"synth a.dat --writers", 2, "", "--writers needs a value"},
      {"synth a.dat --writers 12x", 2, "", "--writers: expected a whole number from 1 to 32767, got '12x'"},
      {"synth a.dat --writers 0", 2, "", "--writers: expected a whole number from 1 to 32767, got '0'"},
      {"synth a.dat --seed -1", 2, "", "--seed: expected a whole number from 0 to 18446744073709551615, got '-1'"},
      {"synth a.dat b.dat", 2, "", "more than one output file"},
      {"synth a.dat --classes", 2, "", "--classes needs a value"},
      {"synth a.dat --classes xyz", 2, "", "--classes: none of 'xyz' is drawn"},
      {"dump a.dat --pts", 2, "", "gesturetool dump: unknown option '--pts'"},
      {"dump", 2, "", "gesturetool dump: no input file"},
      {"report --help", 0, "usage: gesturetool report ANSWERS [-o confusion.svg]\n", ""},
      {"report", 2, "", "gesturetool report: no answers file\nusage: gesturetool report ANSWERS"},
      {"report a.tsv b.tsv", 2, "", "gesturetool report: more than one answers file"},
      {"report a.tsv -o", 2, "", "gesturetool report: -o needs a value"},
      {"report a.tsv --top 5", 2, "", "gesturetool report: unknown option '--top'"},
      {"render --help", 0, "usage: gesturetool render FILE.dat -o OUT.svg [--code C] [--columns A-B]\n", ""},
      {"render a.dat", 2, "", "gesturetool render: no -o OUT.svg\nusage: gesturetool render"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    // For a help request the empty err_has proves nothing, so the silent error stream is checked
    // separately.
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  // The refused synth rows that name an output name a.dat first. Its absence shows that the
  // command line is judged whole before the output is created, even where the mistake comes after
  // the file name.
  EXPECT_FALSE(fs::exists(dir / "a.dat"));
}

// Every command words a missing value, an unknown option, an option given twice and a number it
// cannot take alike, after its name, and shows its usage as --help does.
TEST_F(Cli, EveryCommandWordsItsCommandLineErrorsAlike) {
  // A row holds just what differs. The full error text is put together below from the command, the
  // message and the usage cut out of that command's own --help. A reworded usage therefore needs
  // no change here, but an error that shows another usage than --help fails.
  const struct {
    const char* command;
    const char* args;
    const char* message;
  } cases[] = {
      {"synth", "a.dat --writers", "--writers needs a value"},
      {"synth", "a.dat --frob", "unknown option '--frob'"},
      {"synth", "a.dat --writers 32768", "--writers: expected a whole number from 1 to 32767, got '32768'"},
      {"synth", "a.dat --seed x", "--seed: expected a whole number from 0 to 18446744073709551615, got 'x'"},
      {"synth", "a.dat --seed 1 --seed 2", "more than one --seed"},
      {"dump", "a.dat -x", "unknown option '-x'"},
      {"dump", "a.dat --points --points", "more than one --points"},
      {"stats", "a.dat --points", "unknown option '--points'"},
      {"render", "a.dat -o", "-o needs a value"},
      {"render", "a.dat -o x.svg --frob", "unknown option '--frob'"},
      {"render", "a.dat -o x.svg -o y.svg", "more than one -o"},
      {"report", "a.tsv -o", "-o needs a value"},
      {"report", "a.tsv --frob", "unknown option '--frob'"},
      {"report", "a.tsv -o x.svg -o y.svg", "more than one -o"},
      {"convert", "--from", "--from needs a value"},
      {"convert", "--from uji a -o o.dat --frob", "unknown option '--frob'"},
      {"convert", "--from uji a -o o.dat --folds 1001", "--folds: expected a whole number from 2 to 1000, got '1001'"},
      {"convert", "--from uji a -o o.dat --seed +1",
       "--seed: expected a whole number from 0 to 9223372036854775807, got '+1'"},
      {"convert", "--from uji --from inkml a -o o.dat", "more than one --from"},
      {"evaluate", "a.dat b.dat -o d -j", "-j needs a value"},
      {"evaluate", "a.dat b.dat -o d --frob", "unknown option '--frob'"},
      {"evaluate", "a.dat b.dat -o d -j 0", "-j: expected a whole number from 1 to 4096, got '0'"},
      {"evaluate", "a.dat b.dat -o d --shards 2x", "--shards: expected a whole number from 1 to 4096, got '2x'"},
      {"evaluate", "a.dat b.dat -o d -o e", "more than one -o"},
      {"capture", "d --port", "--port needs a value"},
      {"capture", "d --frob", "unknown option '--frob'"},
      {"capture", "d --port 65536", "--port: expected a whole number from 0 to 65535, got '65536'"},
      {"capture", "d --repeat two", "--repeat: expected a whole number from 1 to 100, got 'two'"},
      {"capture", "d --repeat 2 --repeat 3", "more than one --repeat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // The usage is the first part of --help: the lines up to the help text, indented by two.
    const Outcome help = run(std::string(c.command) + " --help");
    // Finds the first line indented by exactly two spaces. help.out[end + 3] is the character
    // after those two spaces; if it is a space too, the line continues the usage and the search
    // goes on. With "usage: ...", "\n      more" and "\n  Text" it passes the second and stops at
    // the third. Starting again from end + 1 makes each round move forward.
    std::size_t end = 0;
    while ((end = help.out.find("\n  ", end + 1)) != std::string::npos && help.out[end + 3] == ' ') {
    }
    ASSERT_NE(end, std::string::npos) << help.out;
    // end is the newline before the help text. Taking end + 1 characters keeps that newline, which
    // the error output ends with as well.
    const std::string usage = help.out.substr(0, end + 1);
    // A capture that took its options would serve until stopped.
    RunOptions options;
    // A limit on the run, so that a capture wrongly started ends in a failed check instead of a
    // test that hangs.
    options.kill_after = 60;
    const Outcome r = run_program(GESTURETOOL, dir, split_words(std::string(c.command) + " " + c.args), options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "gesturetool " + std::string(c.command) + ": " + c.message + "\n" + usage);
  }
  // Several refused rows name outputs such as o.dat, x.svg or the directory d. An empty directory
  // after the loop shows that none of them was created.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Cli, SynthWritesTheFileDumpReads) {
  // The expected bytes come from the same library calls, made here with 2 writers and seed 5. The
  // test thus demands that the file depends on nothing but these two values, and that the tool
  // writes the default header, which dump shows below as version 1.0.
  const auto want = encode(Header{}, synthesize(2, 5));
  Outcome r = run("synth out.dat --writers 2 --seed 5");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wrote out.dat: 55 records, 2 instances each, " + std::to_string(want.size()) + " bytes\n");
  EXPECT_EQ(r.err, "");
  const std::string got = file_contents(dir / "out.dat");
  EXPECT_EQ(got, std::string(want.begin(), want.end()));
  // The empty braces become a default directory_iterator, which is the end iterator, so this
  // counts the directory's entries.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);  // the table beside it, no temporary left
  // Instance n of every record is writer n's.
  std::string table = "code\tcolumn\twriter\tsource\n";
  // One row per code and writer, codes in the order of synth_codes() and columns counted from 1.
  // With 55 codes and 2 writers that makes 110 rows, as many as dump counts instances below.
  for (const int code : synth_codes())
    for (int w = 1; w <= 2; ++w)
      table += std::to_string(code) + "\t" + std::to_string(w) + "\tW" + std::to_string(w) + "\tsynth seed 5\n";
  EXPECT_EQ(file_contents(dir / "out.samples.tsv"), table);

  // dump is not told of the sample table: it finds out.samples.tsv from the name out.dat and takes
  // "writer W1, synth seed 5" from it. The 45 characters compared are the first line with its
  // newline.
  r = run("dump out.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 45), "signature 0x2121, header_size 6, version 1.0\n");
  EXPECT_NE(r.out.find("record 55: code 110 'n', 2 instances\n  instance 1: 1 stroke; writer W1, synth seed 5\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("end at byte " + std::to_string(want.size()) + ": 55 records, 110 instances, "),
            std::string::npos);

  // A subset holds the same drawings as the whole set.
  auto some = synthesize(2, 5);
  // erase_if keeps the remaining records in order, so the expected file has them as the full set
  // does, whatever the order of the letters given to --classes.
  std::erase_if(some, [](const Record& rec) { return rec.code != '0' && rec.code != 'B'; });
  const auto want_some = encode(Header{}, some);
  r = run("synth some.dat --writers 2 --seed 5 --classes B0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wrote some.dat: 2 records, 2 instances each, " + std::to_string(want_some.size()) + " bytes\n");
  EXPECT_EQ(file_contents(dir / "some.dat"), std::string(want_some.begin(), want_some.end()));
}

TEST_F(Cli, ConvertReportsSkipsAndSummarises) {
  std::ofstream(dir / "u.txt") << "WORD a trn_UJI_W01-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 4 4\n"
                                  "WORD b trn_UJI_W01-02\nNUMSTROKES 1\nPOINTS 2 # 0 0\n";
  Outcome r = run("convert --from uji u.txt -o out.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "u.txt:6: sample 'b' skipped: POINTS says 2 points, the line has 1\n");
  EXPECT_EQ(r.out,
            "class        read  skipped  written\n"
            "97 'a'          1        0        1\n"
            "98 'b'          1        1        0\n"
            "total           2        1        1\n"
            "wrote out.dat: 1 records, 1 instances, 28 bytes\n");
  // The drawing of 4 units is scaled to 400 with a margin of 50, so 0 becomes 50 and 4 becomes
  // 450. Three steps over 400 would be about 133 each, too long for a signed byte, so four steps
  // of 100 are written, which makes the two points five.
  r = run("dump --points out.dat");
  EXPECT_EQ(r.out,
            "signature 0x2121, header_size 6, version 1.0\n"
            "record 1: code 97 'a', 1 instance\n"
            "  instance 1: 1 stroke; writer W01, u.txt\n"
            "    stroke 1: 5 points, x 50..450, y 50..450\n"
            "      50,50 150,150 250,250 350,350 450,450\n"  // UJI's y grows down, as a data file's
            "end at byte 28: 1 record, 1 instance, 1 stroke\n"
            "sample table out.samples.tsv: 1 writer, 1 source\n");

  // Just the start of the usage is compared here and for --help below, so the rest of the text may
  // change without touching this test.
  r = run("convert --from uji u.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, 53), "gesturetool convert: no -o OUT.dat\nusage: gesturetool");
  r = run("convert --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 46), "usage: gesturetool convert --from unipen|uji|i");
}

// Samples of 'A', one stroke each straight up or down the page: UJI text (y grows down) and
// UNIPEN text drawn with y growing down, as UJI Pen Characters v1 has it.
std::string uji_strokes(int up, int down) {
  // The numbers of a POINTS line are x y pairs. A rising sample is "0 100 0 0", from y 100 to y 0,
  // which is upwards where y grows down; a falling one is "0 0 0 100". The first up samples rise
  // and the other down samples fall.
  std::string s;
  for (int i = 0; i < up + down; ++i)
    s += "WORD A trn_UJI_W01-" + std::to_string(i) + "\nNUMSTROKES 1\nPOINTS 2 # 0 " + (i < up ? "100 0 0" : "0 0 100") +
         "\n";
  return s;
}
std::string unipen_strokes_down_the_screen(int n) {
  // Each sample goes from y 0 to y 100. Read with UNIPEN's upward y that is a stroke running up,
  // although it was drawn downwards. The segment number i ties each label to the pen stroke just
  // before it.
  std::string s = ".COORD X Y\n";
  for (int i = 0; i < n; ++i)
    s += ".PEN_DOWN\n0 0\n0 100\n.SEGMENT CHARACTER " + std::to_string(i) + " ? \"A\"\n";
  return s;
}

TEST_F(Cli, ConvertHintsNameTheOptionThatMends) {
  // The counts lie on both sides of the hint's two limits. 14 rising against 7 falling is exactly
  // twice and stays silent, 15 against 7 is more and warns. 19 samples are too few to judge even
  // though they all rise, while the 20 of screen.pen are enough. Changing a count can move a file
  // across a limit.
  std::ofstream(dir / "u14-7.txt") << uji_strokes(14, 7);
  std::ofstream(dir / "u15-7.txt") << uji_strokes(15, 7);
  std::ofstream(dir / "u19-0.txt") << uji_strokes(19, 0);
  std::ofstream(dir / "screen.pen") << unipen_strokes_down_the_screen(20);
  fs::create_directories(dir / "inc" / "w1");
  // The ink lies in inc/w1, so the name w1/ink.pen leads to it from inc, but not from the
  // directory that holds seg.dat.
  std::ofstream(dir / "inc" / "w1" / "ink.pen") << ".PEN_DOWN\n0 100\n0 0\n";
  std::ofstream(dir / "seg.dat") << ".INCLUDE w1/ink.pen\n.SEGMENT CHARACTER 0 ? \"A\"\n";
  // The file: 12 bytes of header and record heading, then 16 for each instance of one stroke of
  // five points (the 400 units split into steps a signed byte holds).
  auto summary = [](int n) {
    const std::string a = std::to_string(n);
    return "class        read  skipped  written\n65 'A'   " + std::string(8 - a.size(), ' ') + a + "        0" +
           std::string(9 - a.size(), ' ') + a + "\ntotal    " + std::string(8 - a.size(), ' ') + a + "        0" +
           std::string(9 - a.size(), ' ') + a + "\nwrote out.dat: 1 records, " + a + " instances, " +
           std::to_string(12 + 16 * n) + " bytes\n";
  };
  const std::string upside_down = "gesturetool convert: warning: the strokes of ";
  const struct {
    const char* args;
    int status;
    std::string out, err;
  } cases[] = {
      // Twice as many samples running up as down is still within what right-way-up sets show.
      {"convert --from uji u14-7.txt -o out.dat", 0, summary(21), ""},
      {"convert --from uji u15-7.txt -o out.dat", 0, summary(22),
       upside_down + "15 of 22 samples run from bottom to top, as handwriting seldom does: the input's y seems to "
                     "grow up; convert with --y up\n"},
      // Too few samples to tell.
      {"convert --from uji u19-0.txt -o out.dat", 0, summary(19), ""},
      // UNIPEN's y grows up unless --y says otherwise.
      {"convert --from unipen screen.pen -o out.dat", 0, summary(20),
       upside_down + "20 of 20 samples run from bottom to top, as handwriting seldom does: the input's y seems to "
                     "grow down; convert with --y down\n"},
      {"convert --from unipen screen.pen --y down -o out.dat", 0, summary(20), ""},
      // An .INCLUDE is looked for beside the file that names it, then in each --include directory.
      {"convert --from unipen seg.dat -o out.dat", 2, "",
       "gesturetool convert: seg.dat:1: .INCLUDE w1/ink.pen: w1/ink.pen: No such file or directory; a segment needs "
       "it: name the directory that holds w1/ink.pen with --include DIR\n"},
      {"convert --from unipen seg.dat --include inc -o out.dat", 0, summary(1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The rows share one output name. Without this, the file of an earlier row would make the
    // failing row seem to have written one, and would hide a successful row that wrote none.
    fs::remove(dir / "out.dat");
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fs::exists(dir / "out.dat"), c.status == 0);
  }
}

TEST_F(Cli, StatsSummarisesEachRecordAndTheFile) {
  // tiny() and a second record for 'A', which replaces the first in the programs.
  auto b = tiny();
  const auto more = encode(Header{}, {{65, {{{{0, 0}, {3, 4}}}}}});
  // Skips the 8 bytes of the second header, so that just its record follows those of tiny(). The
  // 38 bytes grow by 14 to 52.
  b.insert(b.end(), more.begin() + 8, more.end());
  put("s.dat", b);
  // The empty instance has a column of its own and stays out of the other figures, so the first
  // 'A' has 2 strokes throughout. Its strokes have 4 and 1 points, and of two middle values the
  // lower is the median, 1. Width and height span the whole instance: -3 to 200 is 203, 5 to 20 is
  // 15. Code 7 has nothing to measure and shows dashes. The total includes the replaced record:
  // points 1, 2 and 4 have the median 2.
  const std::string table =
      "s.dat: 3 records\n"
      "                              strokes/instance    points/stroke          width              height\n"
      "code       instances  empty    min   med   max    min   med   max    min   med   max    min   med   max\n"
      "65 'A'             2      1      2     2     2      1     1     4    203   203   203     15    15    15\n"
      "7                  0      0      -     -     -      -     -     -      -     -     -      -     -     -\n"
      "65 'A'             1      0      1     1     1      2     2     2      3     3     3      4     4     4\n"
      "total              3      1      1     1     2      1     2     4      3     3   203      4     4    15\n"
      "code 65 'A' is in records 1 and 3: the programs keep only the last\n";
  Outcome r = run("stats s.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, table);
  EXPECT_EQ(r.err, "");

  // Cut inside the third record: the complete ones are described, the damage named.
  b.resize(b.size() - 1);
  put("s.dat", b);
  r = run("stats s.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.substr(0, 17), "s.dat: 2 records\n");
  EXPECT_NE(r.out.find("\ntotal              2      1      2     2     2      1     1     4"), std::string::npos);
  EXPECT_EQ(r.err, "gesturetool stats: s.dat: file ends inside stroke 1 of instance 1 of record 3 (code 65 'A') at byte 44; the programs "
            "use what was read completely\n");

  const struct {
    const char* args;
    const char* err;
  } errors[] = {
      {"stats", "gesturetool stats: no input file\nusage: gesturetool stats FILE.dat\n"},
      {"stats a b", "gesturetool stats: more than one input file\nusage: gesturetool stats FILE.dat\n"},
      {"stats --all", "gesturetool stats: unknown option '--all'\nusage: gesturetool stats FILE.dat\n"},
      {"stats none.dat", "gesturetool stats: none.dat: No such file or directory\n"},
      {"stats text.dat", "gesturetool stats: text.dat: bad signature 0x2f2f at byte 0; the programs stop with a fatal error\n"},  // no table
  };
  // The character '/' is 0x2f, so the first two bytes read as the signature 0x2f2f. The file has
  // to exist before the loop below, whereas none.dat must stay absent.
  put("text.dat", {'/', '/', ' ', 'x'});
  for (const auto& e : errors) {
    r = run(e.args);
    EXPECT_EQ(r.status, 2) << e.args;
    EXPECT_EQ(r.out, "") << e.args;
    EXPECT_EQ(r.err, e.err) << e.args;
  }
}

// dump, stats and the programs read a file outside the usual layout alike: a header_size below 6
// loads, a negative code is fatal, codes of 256 and above share slot 1, an odd last byte is a cut.
TEST_F(Cli, DumpAndStatsSayWhatTheProgramsDoWithAFile) {
  const Instance a = {{{0, 0}, {30, 40}}};
  // patch_at 0 means no change, so byte 0 cannot be patched. Patching byte 3 with 2 changes
  // header_size, which follows the two signature bytes with its high byte first: 00 06 becomes 00
  // 02.
  const auto file = [](std::vector<std::uint8_t> b, std::size_t patch_at = 0, std::uint8_t value = 0) {
    if (patch_at != 0) b[patch_at] = value;
    return b;
  };
  // The encoded file has 32 bytes, so the added byte lies at offset 32 and begins a second record.
  // dump names 32, where that record starts; the program names 33, where the file ends.
  std::vector<std::uint8_t> odd = encode(Header{}, {{65, {a, a}}});
  odd.push_back(0x41);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int dump_status;
    const char* dump_has;  // in the listing, or the error stream when dump fails
    int program_status;
    const char* program_err;
  } cases[] = {
      {"header_size 2", file(encode(Header{}, {{65, {a, a}}}), 3, 2), 0,
       "header_size 2, version 1.0 (header_size below 6: read as 6, the records follow the version)\n", 1, ""},
      {"negative code", encode(Header{}, {{65, {a, a}}, {-1, {}}}), 2,
       "negative char_code -1 in record 2 at byte 32; the programs stop with a fatal error\n", 2,
       "\n****Fatal Error: \n***Negative char_code -1 at byte 32 of data file f.dat!\n"},
      {"code 300", encode(Header{}, {{65, {a, a}}, {1, {a}}, {300, {}}}), 0,
       "record 3: code 300 (the programs store it as code 1), 0 instances\n", 1, ""},
      {"odd last byte", odd, 2, "file ends inside record 2 at byte 32; the programs use what was read completely\n",
       1, "\n***Warning: data file f.dat ends inside a record at byte 33!"
          "\n***Warning: data file f.dat ends inside a record at byte 33!"},  // once per control line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("f.dat", c.bytes);
    const Outcome dump = run("dump f.dat");
    EXPECT_EQ(dump.status, c.dump_status);
    EXPECT_NE((c.dump_status == 0 ? dump.out : dump.err).find(c.dump_has), std::string::npos) << dump.out << dump.err;
    // Training takes column 1 and guessing column 2, which is why 'A' has two instances in each
    // case. Both lines read f.dat, so a warning about the file appears twice, while a fatal error
    // ends the program at the first line.
    std::ofstream(dir / "Control.txt") << "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 2 in f.dat\n";
    const ProgramRun program = run_program(CORRTEST, dir.string());
    EXPECT_EQ(program.status, c.program_status);
    EXPECT_EQ(program.err, c.program_err);
  }

  // Records 1, 2 and 4 hold codes 1, 300 and 256, which share one place. Record 3 with code 65
  // lies between them and must not be listed.
  put("f.dat", encode(Header{}, {{1, {a}}, {300, {}}, {65, {a}}, {256, {}}}));
  const Outcome stats = run("stats f.dat");
  EXPECT_EQ(stats.status, 0);
  EXPECT_NE(stats.out.find("\ncode 1 (1, 256, 300: codes of 256 and above are stored as 1) is in records 1, 2 and 4: "
                           "the programs keep only the last\n"),
            std::string::npos)
      << stats.out;
}

// The way to evaluate on public data: convert with a writer split, run a program with an answers
// log, read the report. Six writers print 'A' as a rising and 'B' as a falling line.
TEST_F(Cli, PublicDataToAWriterSplitToAProgramToItsReport) {
  std::ofstream u(dir / "u.txt");
  for (int w = 1; w <= 6; ++w)
    for (const char c : {'A', 'B'}) {
      // w % 3 runs 1, 2, 0, 1, 2, 0, so the middle point has x 51, 52 or 50. The ends stay fixed:
      // 'A' goes from 0,100 to 100,0 and 'B' from 0,0 to 100,100, with y growing down.
      const int lean = w % 3;  // writers differ a little
      u << "WORD " << c << " trn_UJI_W0" << w << "-01\nNUMSTROKES 1\nPOINTS 3 # 0 " << (c == 'A' ? 100 : 0) << " "
        << 50 + lean << " 50 100 " << (c == 'A' ? 0 : 100) << "\n";
    }
  // This stream is a named object that lives until the test ends, so it must be closed here for
  // its buffered text to reach the file before convert reads it.
  u.close();
  Outcome r = run("convert --from uji u.txt --split writer -o train.dat -o test.dat");
  ASSERT_EQ(r.status, 0) << r.err;
  // Two test writers with two letters each make the 4 samples that the score and the report count
  // below.
  EXPECT_NE(r.out.find("writers: 4 train, 2 test\n"), std::string::npos);
  std::ofstream(dir / "Control.txt")
      << "Train on columns 1 - 32767 in train.dat\nGuess columns 1 - 32767 in test.dat\n";
  const ProgramRun program = run_program(CORRTEST, dir.string(), {"--answers", "answers.tsv"});
  ASSERT_EQ(program.status, 1) << program.err;  // the harness's status after a run
  EXPECT_NE(program.out.find("Score: 4/4 = 100.0%"), std::string::npos) << program.out;
  r = run("report answers.tsv -o confusion.svg");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, 136),
            "answers.tsv: 4 samples of 2 classes\n"
            "credit:                  100.00%\n"
            "top-1 accuracy:          100.00%\n"
            "top-3 accuracy:          100.00%\n\n");
  EXPECT_TRUE(fs::exists(dir / "confusion.svg"));
}

}  // namespace
}  // namespace gesture
