// make demo's script: the table on one screen, each program's whole output in its own directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "run_program.h"

namespace {

TEST(Demo, PrintsTheTableAndWhereTheOutputsAreOnOneScreen) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  const ProgramRun run =
      run_program("/usr/bin/env", dir.path(), {"DEMO_DIR=" + demo, "bash", DEMO_SCRIPT, BUILD_DIR, "corrtest", "meantest"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string& out = run.out;
  EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 24) << out;
  EXPECT_EQ(out.rfind("Each program runs in " + demo + "/PROGRAM; its whole output is in output.txt there.\n", 0), 0u)
      << out;
  EXPECT_NE(out.find("\nprogram           score  percent  seconds  chars/sec\ncorrtest "), std::string::npos) << out;
  EXPECT_NE(out.find("\nmeantest "), std::string::npos) << out;
  EXPECT_NE(out.find("\nscore: the credit earned (rounded) / the test samples;"), std::string::npos) << out;
  std::ifstream output(demo + "/corrtest/output.txt", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  EXPECT_NE(whole.find("### "), std::string::npos);  // the trace is kept there, not shown
  EXPECT_NE(whole.find("\nScore: "), std::string::npos);
}

}  // namespace
