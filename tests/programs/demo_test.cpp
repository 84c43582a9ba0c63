// make demo's script: the table on one screen, each program's whole output in its own directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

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
  EXPECT_NE(out.find("\nSynthetic samples (gesturetool synth), not real handwriting; a guess at random scores 1.8%.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nprogram           score  percent       ms  chars/sec\ncorrtest "), std::string::npos) << out;
  // The testing time to a hundredth of a millisecond: the harness's whole seconds are 0 here.
  for (const char* program : {"corrtest", "meantest"}) {
    const std::regex row(std::string("\n") + program + " +[0-9]+/330 +[0-9.]+% +([0-9]+\\.[0-9]{2}) +([0-9]+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, row)) << program << "\n" << out;
    EXPECT_GT(std::stod(m[1]), 0) << out;
    EXPECT_NEAR(std::stod(m[1]), 1000 * 330 / std::stod(m[2]), 0.01) << out;
  }
  EXPECT_NE(out.find("\nscore: the credit earned (rounded) / the test samples;"), std::string::npos) << out;
  std::ifstream output(demo + "/corrtest/output.txt", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  EXPECT_NE(whole.find("### "), std::string::npos);  // the trace is kept there, not shown
  EXPECT_NE(whole.find("\nScore: "), std::string::npos);
}

}  // namespace
