// gesturetool convert's class maps (--map FROM=TO, --fold-case) on each format and --split given,
// run as a user runs the command: the whole summary, the messages, the status and the files.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

class ConvertClasses : public testing::Test {
 protected:
  // Runs "gesturetool convert ARGS" (words split at spaces) in the test's directory.
  Outcome run(const std::string& args) const {
    std::vector<std::string> words = {"convert"};
    std::istringstream in(args);
    for (std::string w; in >> w;) words.push_back(w);
    const ProgramRun r = run_program(GESTURETOOL, tmp_.path(), words);
    return {r.status, r.out, r.err};
  }
  void put(const std::string& name, const std::string& text) const { tmp_.write(name, text); }
  std::string file(const std::string& name) const { return file_contents(tmp_.file(name)); }
  // The data file as `gesturetool dump` shows it.
  std::string dump(const std::string& name) const {
    const ProgramRun r = run_program(GESTURETOOL, tmp_.path(), {"dump", name});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  TempDir tmp_;
};

// The table every format gives for its five samples 0, O, o, a and A with --map 0=O --fold-case:
// 0 and O and o are one class, a and A another.
constexpr const char* kMergedSummary =
    "class        read  skipped  written\n"
    "65 'A'          2        0        2\n"
    "79 'O'          3        0        3\n"
    "total           5        0        5\n";

TEST_F(ConvertClasses, EveryFormatMapsAndFoldsLabelsBeforeTheyAreWritten) {
  std::string unipen = ".COORD X Y\n.WRITER_ID w1\n";
  for (int k = 0; k < 5; ++k) unipen += ".PEN_DOWN\n0 0\n10 10\n.PEN_UP\n";
  int component = 0;
  for (const char* label : {"0", "O", "o", "a", "A"})
    unipen += ".SEGMENT CHARACTER " + std::to_string(component++) + " OK \"" + label + "\"\n";
  put("u.dat", unipen);
  std::string uji;
  for (const char* label : {"0", "O", "o", "a", "A"})
    uji += std::string("WORD ") + label + " trn_UJI_W01-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 10 10\n";
  put("u.txt", uji);
  std::string inkml =
      "<ink xmlns=\"http://www.w3.org/2003/InkML\">\n"
      "  <traceFormat><channel name=\"X\"/><channel name=\"Y\"/></traceFormat>\n";
  std::string groups;
  int t = 0;
  for (const char* label : {"0", "O", "o", "a", "A"}) {
    inkml += "  <trace id=\"t" + std::to_string(++t) + "\">0 0, 10 10</trace>\n";
    groups += "  <traceGroup><annotation type=\"truth\">" + std::string(label) +
              "</annotation><traceView traceDataRef=\"#t" + std::to_string(t) + "\"/></traceGroup>\n";
  }
  put("u.inkml", inkml + groups + "</ink>\n");
  // gesture-xml: the map names the character of a gesture name; --fold-case then folds it.
  std::string xml = "<Gestures>\n";
  for (const char* name : {"zero01", "O02", "o03", "a04", "A05"})
    xml += std::string("<Gesture Name=\"") + name + "\"><Point X=\"0\" Y=\"0\"/><Point X=\"10\" Y=\"10\"/></Gesture>\n";
  put("g.xml", xml + "</Gestures>\n");

  const struct {
    const char* args;
    const char* writer;  // as the format names it (the file where it names none)
    const char* file;
  } cases[] = {
      {"--from unipen u.dat --map 0=O --fold-case -o out.dat --scale 1", "w1", "u.dat"},
      {"--from uji u.txt --map 0=O --fold-case -o out.dat --scale 1", "W01", "u.txt"},
      {"--from inkml u.inkml --map 0=O --fold-case -o out.dat --scale 1", "u.inkml", "u.inkml"},
      {"--from gesture-xml g.xml --map zero=O --fold-case -o out.dat --scale 1", "g.xml", "g.xml"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.out, std::string(kMergedSummary) + "wrote out.dat: 2 records, 5 instances, 66 bytes\n") << c.args;
    const std::string instance = std::string(": 1 stroke; writer ") + c.writer + ", " + c.file +
                                 "\n    stroke 1: 2 points, x 50..60, y 50..60\n";
    EXPECT_EQ(dump("out.dat"),
              "signature 0x2121, header_size 6, version 1.0\n"
              "record 1: code 65 'A', 2 instances\n"
              "  instance 1" +
                  instance + "  instance 2" + instance +
                  "record 2: code 79 'O', 3 instances\n"
                  "  instance 1" +
                  instance + "  instance 2" + instance + "  instance 3" + instance +
                  "end at byte 66: 2 records, 5 instances, 5 strokes\n"
                  "sample table out.samples.tsv: 1 writer, 1 source\n")
        << c.args;
  }
}

// A target the version 1.1 programs never reach is warned of before anything is read (the
// warning names it as written, after --fold-case), and the summary's count says how many samples
// went there; a label with no entry stays as it is, and a map is not followed from entry to entry.
TEST_F(ConvertClasses, TargetsTheProgramsNeverVisitAreWarnedOf) {
  std::string uji;
  for (const char* label : {"0", "1", "2", "x"})
    uji += std::string("WORD ") + label + " trn_UJI_W01-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 10 10\n";
  put("u.txt", uji);
  Outcome r = run("--from uji u.txt --map 0=o,1=2,2=~ -o out.dat --scale 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "gesturetool convert: warning: --map 0=o: the version 1.1 programs never visit 'o' (codes 47-57, 64-90 "
            "and 94-110 only)\n"
            "gesturetool convert: warning: --map 2=~: the version 1.1 programs never visit '~' (codes 47-57, 64-90 "
            "and 94-110 only)\n");
  EXPECT_EQ(r.out,
            "class        read  skipped  written\n"
            "50 '2'          1        0        1\n"
            "111 'o'         1        0        1\n"
            "120 'x'         1        0        1\n"
            "126 '~'         1        0        1\n"
            "total           4        0        4\n"
            "never visited by the version 1.1 programs (codes 47-57, 64-90 and 94-110 only): o x ~ (3 written)\n"
            "wrote out.dat: 4 records, 4 instances, 64 bytes\n");
  // Folded, the same targets are letters the programs visit; gesture-xml's names are warned of alike.
  r = run("--from uji u.txt --map 0=o --fold-case -o out.dat --scale 1");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "class        read  skipped  written\n"
            "49 '1'          1        0        1\n"
            "50 '2'          1        0        1\n"
            "79 'O'          1        0        1\n"
            "88 'X'          1        0        1\n"
            "total           4        0        4\n"
            "wrote out.dat: 4 records, 4 instances, 64 bytes\n");
  put("g.xml", "<Gesture Name=\"tilde01\"><Point X=\"0\" Y=\"0\"/><Point X=\"9\" Y=\"9\"/></Gesture>\n");
  r = run("--from gesture-xml g.xml --map tilde=~ -o out.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "gesturetool convert: warning: --map tilde=~: the version 1.1 programs never visit '~' (codes 47-57, "
            "64-90 and 94-110 only)\n");
}

// UJI Pen Characters v2 names its partition in every sample's id: "trn_UJI_W01-01" is writer W01's
// first repetition in the training partition, "tst_UJI_W41-02" writer W41's second in the test one.
TEST_F(ConvertClasses, SplitGivenKeepsThePartitionTheInputNames) {
  put("ujipenchars2.txt",
      "// UJI Pen Characters v2\n"
      "// ASCII char: a\n"
      "WORD a trn_UJI_W01-01\n  NUMSTROKES 1\n  POINTS 2 # 0 0 10 10\n"
      "WORD a trn_UJI_W02-01\n  NUMSTROKES 1\n  POINTS 2 # 0 0 10 10\n"
      "WORD a tst_UJI_W41-01\n  NUMSTROKES 1\n  POINTS 2 # 0 0 10 10\n"
      "WORD a tst_UJI_W41-02\n  NUMSTROKES 1\n  POINTS 2 # 0 0 10 10\n"
      "// ASCII char: b\n"
      "WORD b trn_UJI_W01-01\n  NUMSTROKES 2\n  POINTS 2 # 0 0 0 10\n  POINTS 2 # 0 10 5 5\n"
      "WORD b tst_UJI_W41-01\n  NUMSTROKES 1\n  POINTS 2 # 0 0 10 10\n"
      "WORD b UJI_W03-01\n  NUMSTROKES 1\n  POINTS 2 # 0 0 10 10\n");
  Outcome r = run("--from uji ujipenchars2.txt --split given -o train.dat -o test.dat --scale 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "ujipenchars2.txt:23: sample 'b' skipped: its id names no partition (trn_ or tst_)\n");
  EXPECT_EQ(r.out,
            "class        read  skipped    train     test\n"
            "97 'a'          4        0        2        2\n"
            "98 'b'          3        1        1        1\n"
            "total           7        1        3        3\n"
            "writers: 2 train, 1 test (the partition the input names)\n"
            "wrote train.dat: 2 records, 3 instances, 54 bytes\n"
            "wrote test.dat: 2 records, 3 instances, 46 bytes\n");
  EXPECT_EQ(file("train.samples.tsv"),
            "code\tcolumn\twriter\tsource\n"
            "97\t1\tW01\tujipenchars2.txt\n97\t2\tW02\tujipenchars2.txt\n98\t1\tW01\tujipenchars2.txt\n");
  EXPECT_EQ(file("test.samples.tsv"),
            "code\tcolumn\twriter\tsource\n"
            "97\t1\tW41\tujipenchars2.txt\n97\t2\tW41\tujipenchars2.txt\n98\t1\tW41\tujipenchars2.txt\n");

  // A file with no test partition writes the test file empty and says why.
  put("trn.txt", "WORD a trn_UJI_W01-01\nNUMSTROKES 1\nPOINTS 1 # 0 0\n");
  r = run("--from uji trn.txt --split given -o train.dat -o test.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "gesturetool convert: test.dat gets no sample: the input names none of its partition\n");
}

TEST_F(ConvertClasses, MistakesAreNamed) {
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"--from unipen a --split given -o t.dat -o s.dat",
       "--split given: unipen files name no training and test partition; --split writer makes a writer-independent "
       "one"},
      {"--from inkml a --split given -o t.dat -o s.dat",
       "--split given: inkml files name no training and test partition; --split writer makes a writer-independent "
       "one"},
      {"--from gesture-xml a --split given -o t.dat -o s.dat",
       "--split given: gesture-xml files name no training and test partition; --split writer makes a "
       "writer-independent one"},
      {"--from uji a --split given -o t.dat", "--split given needs two outputs: -o TRAIN.dat -o TEST.dat"},
      {"--from uji a --split given -o t.dat -o s.dat --test-share 1/3",
       "--test-share does not go with --split given: the input names the partition"},
      {"--from uji a --split given -o t.dat -o s.dat --seed 2", "--seed needs --split within-writer"},
      {"--from uji a --split given -o t.dat --folds 3", "--folds needs --split writer"},
      {"--from uji a -o o.dat --split page", "--split: expected 'writer', 'within-writer' or 'given', got 'page'"},
      {"--from uji a -o o.dat --map 0=OO",
       "--map: the label '0' must be taken as one character with a code from 1 to 255, got 'OO'"},
      {"--from unipen a -o o.dat --map 0", "--map: expected NAME=C entries joined by ',', got '0'"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("gesturetool convert: ") + c.error) << c.args;
  }
}

}  // namespace
