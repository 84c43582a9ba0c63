// The driver, version 1.1: control-file scan, normalisation, scoring and the walk over the store.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixture_writer.h"
#include "h_main.h"
#include "h_mem.h"
#include "platform.h"
#include "recording_recognizer.h"
#include "run_program.h"

namespace {

struct Scan {
  int assigned;
  INT32 begin;
  INT32 end;
  std::string name;
};

// Scans |text| with |forms| one after another, as main does, and reports every scan.
std::vector<Scan> scan_all(const std::string& text, const std::vector<const char*>& forms) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<Scan> scans;
  for (const char* form : forms) {
    Scan s{0, -99, -99, "-"};
    s.assigned = ScanControlLine(f, form, &s.begin, &s.end, &s.name);
    scans.push_back(s);
  }
  std::fclose(f);
  return scans;
}

TEST(ControlScan, LineForms) {
  const auto s = scan_all(
      "Train on columns 1 - 14 in a.dat\nTrain on columns 2-3 in\tb.dat\n"
      "Guess   columns 15 -20 in c.dat",
      {TRAIN_FORM, TRAIN_FORM, TRAIN_FORM, TEST_FORM, TEST_FORM});
  EXPECT_EQ(s[0].assigned, 3);
  EXPECT_EQ(s[0].begin, 1);
  EXPECT_EQ(s[0].end, 14);
  EXPECT_EQ(s[0].name, "a.dat");
  EXPECT_EQ(s[1].assigned, 3);  // spaces match any run of white space, also none
  EXPECT_EQ(s[1].end, 3);
  EXPECT_EQ(s[2].assigned, 0);  // the test line is not a training line and stays unread
  EXPECT_EQ(s[3].assigned, 3);
  EXPECT_EQ(s[3].begin, 15);
  EXPECT_EQ(s[3].name, "c.dat");
  EXPECT_EQ(s[4].assigned, -1);
}

TEST(ControlScan, MismatchesStopBothLoops) {
  // Wrong case, a missing number, a missing name.
  EXPECT_EQ(scan_all("train on columns 1 - 2 in a.dat\n", {TRAIN_FORM, TEST_FORM})[1].assigned, 0);
  const auto s = scan_all("Train on columns 1 - x in a.dat\nGuess columns 1 - 2 in a.dat\n", {TRAIN_FORM, TEST_FORM});
  EXPECT_EQ(s[0].assigned, 1);
  EXPECT_EQ(s[1].assigned, 0);  // the rest of the broken line is in the way
  EXPECT_EQ(scan_all("Guess columns 1 - 2 in", {TEST_FORM})[0].assigned, 2);
}

TEST(ControlScan, LongNamesAndHugeNumbers) {
  const std::string name(300, 'x');
  const auto s = scan_all("Train on columns 1 - 99999999999 in " + name + "\n", {TRAIN_FORM});
  EXPECT_EQ(s[0].assigned, 3);
  EXPECT_EQ(s[0].name, name);
  EXPECT_EQ(s[0].end, 2147483647);
  EXPECT_EQ(scan_all("Guess columns -3 - +4 in a\n", {TEST_FORM})[0].begin, -3);
}

TEST(NormalizeChar, MovesSmallestCoordinatesTo100) {
  VHPoint a[] = {{50, -20}, {80, 10}};
  VHPoint b[] = {{-7, 300}};
  lpList s1 = static_cast<lpList>(std::malloc(list_bytes(2)));
  lpList s2 = static_cast<lpList>(std::malloc(list_bytes(1)));
  lpList empty = static_cast<lpList>(std::malloc(list_bytes(0)));
  lpList g = static_cast<lpList>(std::malloc(list_bytes(3)));
  s1->num_items = 2;
  s1->items[0].pt = a[0];
  s1->items[1].pt = a[1];
  s2->num_items = 1;
  s2->items[0].pt = b[0];
  empty->num_items = 0;
  g->num_items = 3;
  g->items[0].ptr = s1;
  g->items[1].ptr = empty;
  g->items[2].ptr = s2;
  NormalizeChar('A', 0, g);
  EXPECT_EQ(point_at(s1, 0).v, 157);  // v - (-7) + 100
  EXPECT_EQ(point_at(s1, 0).h, 100);
  EXPECT_EQ(point_at(s1, 1).h, 130);
  EXPECT_EQ(point_at(s2, 0).v, 100);
  EXPECT_EQ(point_at(s2, 0).h, 420);
  NormalizeChar('A', 0, g);  // a second move changes nothing
  EXPECT_EQ(point_at(s2, 0).h, 420);
  // Coordinates wrap as 16-bit values do.
  s2->items[0].pt = {-32768, 32767};
  s1->num_items = 0;
  NormalizeChar('A', 0, g);
  EXPECT_EQ(point_at(s2, 0).v, 100);
  EXPECT_EQ(point_at(s2, 0).h, 100);
  for (lpList p : {s1, s2, empty, g}) std::free(p);
}

TEST(AnswerCredit, ShareOfTheFirstMatchingGuess) {
  struct Case {
    INT16 g1, g2, g3, w1, w2, w3;
    double want;
  };
  const Case cases[] = {
      {'B', 'A', 'C', 60, 30, 10, 0.3},                        // second guess right
      {'A', 'B', 'A', 60, 30, 10, 0.6},                        // only the first matching guess counts
      {'B', 'C', 'D', 60, 30, 10, 0.0},                        // not among the guesses
      {-1, -1, -1, 0, 0, 0, 0.0},                              // presets left alone
      {'A', -1, -1, 0, 0, 0, 0.0},                             // right, but the weights sum to 0
      {'A', 'B', 'C', 30000, 30000, 5536, 30000.0 / 65536.0},  // 16 bits would wrap to 0
      {'A', 0, 0, 87, 0, 0, 1.0},
      {'A', 'B', -1, 5, -3, 0, 2.5},                           // a negative weight: above 1
      {'A', 'B', -1, -5, 10, 0, -1.0},                         // or below 0
      {'A', 'B', 'C', 5, 3, -4, 5.0 / 4},                      // every weight in the sum, a negative too
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(AnswerCredit('A', c.g1, c.g2, c.g3, c.w1, c.w2, c.w3), c.want);
  }
}

// The filter of version 1.1 that harness_visits reports, and that the fuzz checkers and the data
// file writer's tests ask instead of keeping a copy: its edges, and codes no data file slot holds.
TEST(HarnessVisits, EdgesOfTheFilterOfVersion11) {
  struct Case {
    int code;
    bool visited;
  };
  const Case cases[] = {
      {-1, false},  {0, false},   {1, false},    {46, false},  {47, true},   {57, true},
      {58, false},  {63, false},  {64, true},    {90, true},   {91, false},  {93, false},
      {94, true},   {110, true},  {111, false},  {255, false}, {256, false}, {300, false},
  };
  for (const Case& c : cases) EXPECT_EQ(harness_visits(c.code), c.visited) << c.code;
  int count = 0;
  for (int code = 0; code <= 255; ++code) count += harness_visits(code);
  EXPECT_EQ(count, 11 + 27 + 17);
  EXPECT_FALSE(harness_keeps_empty_instances());
}

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    recorded_calls.clear();
    answer_script = nullptr;
    Right = Total = ElapsedTime = 0.0;
  }
  void TearDown() override {
    FreeMemStructures();
    answer_script = nullptr;
  }
  TempDir dir;
};

TEST_F(Walk, TrainingVisitsFilteredCodesAndColumnsInOrder) {
  FixtureWriter file;
  // Codes out of order in the file, codes outside the filter, and an empty instance.
  for (int code :
       {int{'b'}, int{':'}, int{'/'}, int{'@'}, int{'['}, int{'n'}, int{'o'}, int{'0'}, int{'^'}, int{'`'}, 46, 111}) {
    file.record_of(code,
                   {line_gesture(500, 600, 1, 1, 2), {}, line_gesture(-5, 7, 1, 0, 3), line_gesture(0, 0, 1, 1, 2)});
  }
  file.save(dir.file("f.dat"));
  ::testing::internal::CaptureStdout();
  LoadAndTrain(dir.file("f.dat").c_str(), 0, 2);
  const std::string out = ::testing::internal::GetCapturedStdout();

  std::string order;
  for (const RecordedCall& c : recorded_calls) {
    EXPECT_EQ(c.what, "train");
    EXPECT_EQ(c.first_h, 100);  // every gesture normalised before the call
    EXPECT_EQ(c.first_v, 100);
    order.push_back(static_cast<char>(c.char_code));
  }
  EXPECT_EQ(order, "//00@@^^``bbnn");
  EXPECT_NE(out.find("\nTraining...\nSkipped char=/ inst=1\nSkipped char=0 inst=1\nSkipped char=@ inst=1"),
            std::string::npos)
      << out;
}

TEST_F(Walk, ColumnRanges) {
  FixtureWriter file;
  file.record_of('A', {line_gesture(0, 0, 1, 1, 2), line_gesture(0, 0, 1, 1, 2)});
  file.save(dir.file("f.dat"));
  ::testing::internal::CaptureStdout();
  LoadAndTrain(dir.file("f.dat").c_str(), 1, 32766);  // beyond the record: stops at its end
  LoadAndTrain(dir.file("f.dat").c_str(), 1, 0);      // end below begin: nothing
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(recorded_calls.size(), 1u);
}

TEST_F(Walk, TestingPresetsAnswersAndScores) {
  FixtureWriter file;
  file.record_of('A', {line_gesture(0, 0, 1, 1, 2), line_gesture(0, 0, 1, 1, 3), {}, line_gesture(0, 0, 1, 1, 4)});
  file.record_of('B', {line_gesture(0, 0, 1, 1, 2)});
  file.save(dir.file("f.dat"));
  // Right with full weight for two points, with a third of the weight for three, wrong for four.
  answer_script = [](const List* g) {
    switch (list_at(g, 0)->num_items) {
      case 2:
        return Answer{'A', -1, -1, 10, 0, 0};
      case 3:
        return Answer{'B', 'A', -1, 20, 10, 0};
      default:
        return Answer{'B', -1, -1, 5, 0, 0};
    }
  };
  ::testing::internal::CaptureStdout();
  LoadAndTest(dir.file("f.dat").c_str(), 0, 9);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nReading datafile into memory... <A> <B>\nTesting...\nSkipped char=A inst=2");
  EXPECT_EQ(Total, 4.0);
  EXPECT_DOUBLE_EQ(Right, 1.0 + 1.0 / 3.0 + 0.0 + 0.0);
  for (const RecordedCall& c : recorded_calls) EXPECT_EQ(c.char_code, 1) << "presets -1 and 0";
  EXPECT_GE(ElapsedTime, 0.0);
}

// The answers log's lines are formatted by hand; they must be the bytes that
// "%s\t%d\t%ld\t%d\t%d\t%d\t%d\t%d\t%d\t%.6f\n" gives, whatever the weights make of the credit.
TEST_F(Walk, AnswersLogLinesAreThePrintfBytes) {
  const std::vector<Answer> answers = {
      {'A', -1, -1, 10, 0, 0},             // 1
      {'B', 'A', -1, 20, 10, 0},           // a third
      {'B', 'C', 'A', 1, 1, 1},            // a third from g3
      {-1, -1, -1, 0, 0, 0},               // presets: 0
      {'A', 'B', -1, 0, -5, 0},            // 0 over a negative sum: -0
      {'A', 'B', -1, -5, 10, 0},           // negative credit
      {'A', 'B', -1, 32767, -32766, 0},    // far above 1
      {'A', 'B', 'C', 2, 32767, 32767},    // a small fraction
      {'A', 'B', 'C', 7, 9990, 3},         // rounds at the sixth digit
      {'A', 'A', 'A', 0, 0, 0},            // weights summing to 0
      {-32768, 32767, 0, -32768, 32767, 0}, // the widest fields
  };
  FixtureWriter file;
  std::vector<FixtureGesture> gestures;
  for (std::size_t k = 0; k < answers.size(); ++k) gestures.push_back(line_gesture(0, 0, 1, 1, 2 + static_cast<int>(k)));
  file.record_of('A', gestures);
  file.save(dir.file("f.dat"));
  static const std::vector<Answer>* script;
  script = &answers;
  answer_script = [](const List* g) { return (*script)[static_cast<std::size_t>(list_at(g, 0)->num_items - 2)]; };
  OpenAnswers(dir.file("answers.tsv").c_str());
  ::testing::internal::CaptureStdout();
  LoadAndTest(dir.file("f.dat").c_str(), 0, 99);
  ::testing::internal::GetCapturedStdout();
  CloseAnswers();
  std::string want;
  for (std::size_t k = 0; k < answers.size(); ++k) {
    const Answer& a = answers[k];
    char line[256];
    std::snprintf(line, sizeof line, "%s\t%d\t%ld\t%d\t%d\t%d\t%d\t%d\t%d\t%.6f\n", dir.file("f.dat").c_str(), 'A',
                  static_cast<long>(k) + 1, a.g1, a.w1, a.g2, a.w2, a.g3, a.w3,
                  AnswerCredit('A', a.g1, a.g2, a.g3, a.w1, a.w2, a.w3));
    want += line;
  }
  std::FILE* log = std::fopen(dir.file("answers.tsv").c_str(), "rb");
  ASSERT_NE(log, nullptr);
  std::string got(4096, '\0');
  got.resize(std::fread(got.data(), 1, got.size(), log));
  std::fclose(log);
  EXPECT_EQ(got, want);
}

TEST(FatalErrorDeathTest, WritesPrefixAndMessageAsPlainText) {
  EXPECT_EXIT(FatalError("100% sure %s"), ::testing::ExitedWithCode(2), "^\n\\*\\*\\*\\*Fatal Error: 100% sure %s$");
}

// The exit handler that fuzz targets install: every fatal path reaches it with its status, after
// its message; without one the program ends.
TEST(FatalErrorDeathTest, ExitHandlerTakesOverTheEndingUntilReset) {
  struct Ended {
    int status;
  };
  plat_SetExitHandler([](int status) { throw Ended{status}; });
  auto status_of = [](auto fatal) {
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      fatal();
    } catch (const Ended& e) {
      status = e.status;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err, "");
    return status;
  };
  EXPECT_EQ(status_of([] { FatalError("bad"); }), 2);
  EXPECT_EQ(status_of([] { mem_AllocFailed(12); }), 2);
  EXPECT_EQ(status_of([] { ReadDataIntoMemory("/nonexistent/f.dat"); }), 2);
  plat_SetExitHandler(nullptr);
  EXPECT_EXIT(FatalError("bad"), ::testing::ExitedWithCode(2), "bad");
}

}  // namespace
