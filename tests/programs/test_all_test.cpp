// make test's script (tools/test-all.sh) on runs of its own making: a ctest and a make on PATH
// that print what the real ones print and end as they would, so that each ending is one row.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// ctest, run in a build directory: prints that directory's ctest.out, leaves its last.log as
// ctest's own LastTest.log and ends with the status in ctest.status.
constexpr const char* FAKE_CTEST =
    "#!/bin/bash\n"
    "cat ctest.out\n"
    "mkdir -p Testing/Temporary && cp last.log Testing/Temporary/LastTest.log\n"
    "exit $(cat ctest.status)\n";
// make fuzz-ci, run where make test runs: prints fuzz.out and ends with the status in fuzz.status.
constexpr const char* FAKE_MAKE =
    "#!/bin/bash\n"
    "[ \"$*\" = '--no-print-directory fuzz-ci' ] || { echo \"make $*?\" >&2; exit 99; }\n"
    "cat fuzz.out\n"
    "exit $(cat fuzz.status)\n";

// What ctest prints after its test lines.
std::string summary(int percent, int failed, int total) {
  // The percentage is passed in, not computed, so callers must keep it in step with the counts:
  // summary(67, 1, 3) gives "67% tests passed, 1 tests failed out of 3".
  return "\n" + std::to_string(percent) + "% tests passed, " + std::to_string(failed) + " tests failed out of " +
         std::to_string(total) + "\n\nTotal Test time (real) =   0.08 sec\n";
}

// The part of LastTest.log that holds a gtest skip.
std::string skipped_log(int n, const std::string& name, const std::string& why) {
  // The reason stands on the line after "Skipped", and the script's closing line must quote it.
  // The total is fixed at 3, the test count used in the cases below.
  return std::to_string(n) + "/3 Testing: " + name + "\n" + std::to_string(n) + "/3 Test: " + name +
         "\nOutput:\n----------------------------------------------------------\n[ RUN      ] " + name +
         "\n/src/tests/x_test.cpp:12: Skipped\n" + why + "\n[  SKIPPED ] " + name + " (0 ms)\n<end of output>\n";
}

// Put before a skip's part, this makes the script find the reason under the right test instead of
// at the top of the log.
const std::string PASSED_LOG = "1/3 Testing: A.One\n1/3 Test: A.One\nOutput:\n[ RUN      ] A.One\n<end of output>\n";

// One heading and one row per target; the heading must not be counted, so this is 2 targets.
const std::string FUZZ_OK =
    "target                       executions      cov       ft  outcome\n"
    "fuzz_control                        5120      310      602  ok\n"
    "fuzz_shape                          4096      420      815  ok\n";
// The outcome holds spaces and colons and runs to the end of the line; the script has to report it
// whole.
const std::string FUZZ_FOUND =
    "target                       executions      cov       ft  outcome\n"
    "fuzz_control                        5120      310      602  ok\n"
    "fuzz_shape                           112      420      815  FOUND (status 1): ==7==ERROR: AddressSanitizer: "
    "heap-buffer-overflow\n";

// What one fake ctest run leaves behind: the text it prints, its LastTest.log and its exit status.
struct Suite {
  std::string out, log;
  int status;
};

// Each case runs the script on two fake builds and a fake fuzz run, then compares the whole output
// and the status. The fuzz targets count like tests: with everything passing, 3 + 3 + 2 = 8
// passed.
TEST(TestAll, EndsWithWhatRanWhatWasSkippedAndWhyWhatFailedThenTheCounts) {
  const Suite all_passed{summary(100, 0, 3), PASSED_LOG, 0};
  // ctest's summary counts a skipped test as passed, so the script must take it off: 3 - 1 = 2
  // passed here. With a skip in each build and two fuzz targets that makes 2 + 2 + 2 = 6 passed, 2
  // skipped.
  const Suite one_skipped{
      summary(100, 0, 3) + "\nThe following tests did not run:\n\t  2 - K.Avx512 (Skipped)\n",
      PASSED_LOG + skipped_log(2, "K.Avx512", "this processor lacks the kernel"), 0};
  const Suite other_skipped{
      summary(100, 0, 3) + "\nThe following tests did not run:\n\t  3 - C.Memory (Skipped)\n",
      skipped_log(3, "C.Memory", "AddressSanitizer reserves more address space than the limit"), 0};
  // ctest ends with 8 when a test fails. In the case that uses this, the plain build gives 2
  // passed and 1 failed, the sanitizer build 2 passed and 1 skipped, the fuzz run 1 passed and 1
  // failed: 5, 2 and 1 in all.
  const Suite one_failed{
      summary(67, 1, 3) + "\nThe following tests FAILED:\n\t  3 - Convert.Hints (Failed)\nErrors while running CTest\n",
      PASSED_LOG, 8};
  // With no summary there is nothing to count, so the build as a whole is one failure. A fuzz run
  // without its table is another, which gives the "2 failed" of the last case.
  const Suite no_tests{"No tests were found!!!\n", "", 8};
  const struct {
    const char* what;
    Suite plain, sanitizer;
    std::string fuzz;
    int fuzz_status;
    // The last two lines the script prints. SAN/ and PLAIN/ in |line| stand for the build
    // directories and are replaced before the comparison.
    std::string line, counts;
    // The script's own status: 1 for a failure of whatever kind, even where ctest ended with 8.
    int status;
  } cases[] = {
      {"all passed", all_passed, all_passed, FUZZ_OK, 0,
       "make test: plain build 3 tests, sanitizer build 3 tests, 2 fuzz targets ok", "8 passed, 0 failed", 0},
      {"a skip in each build, each with its reason", one_skipped, other_skipped, FUZZ_OK, 0,
       "make test: plain build 3 tests, sanitizer build 3 tests, 2 fuzz targets ok; skipped: K.Avx512 (plain: this "
       "processor lacks the kernel), C.Memory (sanitizer: AddressSanitizer reserves more address space than the limit)",
       "6 passed, 0 failed, 2 skipped", 0},
      // A failure in the plain build does not keep the others from running.
      {"a failing test and a fuzz finding", one_failed, one_skipped, FUZZ_FOUND, 1,
       "make test: plain build 3 tests, sanitizer build 3 tests, 1 of 2 fuzz targets ok; skipped: K.Avx512 (sanitizer: "
       "this processor lacks the kernel); FAILED: plain: Convert.Hints (Failed), fuzz: fuzz_shape FOUND (status 1): "
       "==7==ERROR: AddressSanitizer: heap-buffer-overflow",
       "5 passed, 2 failed, 1 skipped", 1},
      {"a build without tests, a fuzz run without a table", all_passed, no_tests, "no fuzz target fuzz_x in b\n", 1,
       "make test: plain build 3 tests, 0 fuzz targets ok; FAILED: sanitizer build: ctest ended with status 8 and no "
       "summary (see SAN/ctest.log), fuzz: make fuzz-ci ended with status 1 before its table (see PLAIN/fuzz-ci.log)",
       "3 passed, 2 failed", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.file("bin"));
    dir.write("bin/ctest", FAKE_CTEST);
    dir.write("bin/make", FAKE_MAKE);
    // The scripts are started as programs, so they need the execute permission.
    fs::permissions(dir.file("bin/ctest"), fs::perms::owner_all);
    fs::permissions(dir.file("bin/make"), fs::perms::owner_all);
    // The names are both the directories made here and the arguments given to the script below.
    const std::pair<std::string, const Suite*> suites[] = {{"plain", &c.plain}, {"san", &c.sanitizer}};
    for (const auto& [name, suite] : suites) {
      fs::create_directories(dir.file(name));
      dir.write(name + "/ctest.out", suite->out);
      dir.write(name + "/last.log", suite->log);
      dir.write(name + "/ctest.status", std::to_string(suite->status));
    }
    dir.write("fuzz.out", c.fuzz);
    dir.write("fuzz.status", std::to_string(c.fuzz_status));
    // The fake ctest is found because bin comes first on PATH; the system directories stay for
    // cat, mkdir and cp, which the fakes call. The fake make is named through MAKE.
    const ProgramRun run = run_program("/usr/bin/env", dir.path(),
                                       {"PATH=" + dir.file("bin") + ":/usr/bin:/bin", "MAKE=" + dir.file("bin/make"),
                                        "bash", TEST_ALL_SCRIPT, "plain", "san", "4"});
    std::string line = c.line;
    // Only the first match of each is replaced, and a line without one stays as it is: "see
    // SAN/ctest.log" becomes "see san/ctest.log".
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"SAN/", "san/"}, {"PLAIN/", "plain/"}})
      if (const std::size_t at = line.find(from); at != std::string::npos) line.replace(at, from.size(), to);
    // The output of all three runs passes through unchanged and in this order, then come an empty
    // line and the two closing lines. A make called with other arguments would not print |c.fuzz|,
    // so this checks the call too.
    EXPECT_EQ(run.out, c.plain.out + c.sanitizer.out + c.fuzz + "\n" + line + "\n" + c.counts + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(file_contents(dir.file("plain/ctest.log")), c.plain.out);  // ctest's output kept
  }
}

}  // namespace
