// gesturetool evaluate --recognizer end to end: a recognizer of the user's own as a row beside the
// programs, run through exttest in every job of its row; the checks before any job; and planned
// jobs that run only the plan's command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

namespace fs = std::filesystem;

// A row of results.csv by its program, without the columns that hold times, rates and memory.
std::string result_row(const std::string& csv, const std::string& program) {
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(program + ",")) continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    std::string out;
    for (std::size_t k = 0; k < f.size() && k < 12; ++k) out += f[k] + ",";  // up to top3_sd
    return out + f[17];                                                     // and the status
  }
  return "";
}

// The line of |text| that begins with |head|.
std::string line_starting(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

class EvaluateRecognizer : public testing::Test {
 protected:
  void SetUp() override {
    // Digits of six writers to train on and four to test (four columns: four shards of one).
    for (const auto& [file, writers, seed] : {std::tuple{"train.dat", "6", "1"}, {"test.dat", "4", "2"}}) {
      const ProgramRun s = run_program(GESTURETOOL, tmp.path(), {"synth", file, "--writers", writers, "--seed", seed,
                                                                 "--classes", "0123456789"});
      ASSERT_EQ(s.status, 0) << s.err;
    }
    here = fs::canonical(tmp.path()).string();
  }
  ProgramRun evaluate(const std::string& out, const std::vector<std::string>& more) {
    std::vector<std::string> a = {"evaluate", "train.dat", "test.dat", "-o", out};
    a.insert(a.end(), more.begin(), more.end());
    return run_program(GESTURETOOL, tmp.path(), a);
  }
  // exttest run by hand on the whole test, as evaluate plans it.
  std::string by_hand(const std::string& command, std::string& score) {
    TempDir dir;
    dir.write("Control.txt", "Train on columns 1 - 32767 in " + here + "/train.dat\nGuess columns 1 - 32767 in " + here +
                                 "/test.dat\n");
    const ProgramRun r = run_program(EXTTEST, dir.path(), {"--recognizer", command, "--answers", "answers.tsv"});
    EXPECT_EQ(r.status, 1) << r.err;
    score = line_starting(r.out, "Score: ");
    score = score.substr(0, score.find(" in "));
    return file_contents(dir.file("answers.tsv"));
  }
  // The recognizer NAME run by evaluate beside corrtest, in one job and in four shards: the
  // answers log of both is byte for byte the log of exttest run by hand, and the row stands in
  // every table.
  void expect_a_row_like_any_program(const std::string& command, const std::string& by_hand_command) {
    std::string score;
    const std::string log = by_hand(by_hand_command, score);
    ASSERT_FALSE(log.empty());
    for (const std::string shards : {"1", "4"}) {
      SCOPED_TRACE("--shards " + shards);
      const std::string out = "out-" + shards;
      const ProgramRun r = evaluate(out, {"--programs", "corrtest", "--recognizer", "mine=" + command, "--shards", shards});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(file_contents(tmp.file(out + "/mine/answers.tsv")), log);
      const std::string job = shards == "1" ? out + "/mine" : out + "/mine/shard-4";
      const std::string guess = "Guess columns " + std::string(shards == "1" ? "1" : "4") + " - 32767 in " + here + "/test.dat\n";
      EXPECT_NE(file_contents(tmp.file(job + "/Control.txt")).find(guess), std::string::npos);
      EXPECT_EQ(score_of(line_starting(r.out, "mine: Score: ")), "mine: " + score);
      // Its row with its intervals, its pair with corrtest (a McNemar test), its classes.
      const std::string row = result_row(file_contents(tmp.file(out + "/results.csv")), "mine");
      EXPECT_TRUE(row.starts_with("mine,,40,")) << row;
      EXPECT_TRUE(row.ends_with(",1")) << row;
      EXPECT_NE(line_starting(file_contents(tmp.file(out + "/pairwise.csv")), "corrtest,mine,40,"), "");
      const std::string classes = file_contents(tmp.file(out + "/per_class.csv"));
      EXPECT_NE(classes.find("\nmine,48,0,4,"), std::string::npos);
      EXPECT_NE(classes.find("\nmine,57,9,4,"), std::string::npos);
      EXPECT_NE(file_contents(tmp.file(out + "/report.html")).find("mine"), std::string::npos);
    }
    // The same figures whatever the shards.
    EXPECT_EQ(result_row(file_contents(tmp.file("out-1/results.csv")), "mine"),
              result_row(file_contents(tmp.file("out-4/results.csv")), "mine"));
    EXPECT_EQ(file_contents(tmp.file("out-1/pairwise.csv")), file_contents(tmp.file("out-4/pairwise.csv")));
  }
  static std::string score_of(const std::string& line) { return line.substr(0, line.find(" in ")); }

  TempDir tmp;
  std::string here;
};

// The Python example named by a path relative to where evaluate runs: the child runs there.
TEST_F(EvaluateRecognizer, ThePythonExampleIsARowLikeAnyProgramInOneJobOrFourShards) {
  fs::copy_file(NEAREST_NEIGHBOUR, tmp.file("nn.py"));
  expect_a_row_like_any_program("python3 nn.py", std::string("python3 ") + NEAREST_NEIGHBOUR);
  // Every job ran exttest with the command, its child where evaluate was started.
  EXPECT_EQ(file_contents(tmp.file("out-4/mine/shard-2/job.txt")).substr(0, 5), "name\t");
  EXPECT_NE(file_contents(tmp.file("out-4/mine/shard-2/job.txt")).find("\nrecognizer\tmine\t" + here + "\tpython3 nn.py\n"),
            std::string::npos);
  EXPECT_NE(file_contents(tmp.file("out-4/evaluate.txt")).find("\nrecognizer\tmine\t" + here + "\tpython3 nn.py\n"),
            std::string::npos);
}

TEST_F(EvaluateRecognizer, TheZinniaAdapterIsARowLikeAnyProgramInOneJobOrFourShards) {
#ifndef ZINNIA_ADAPTER
  GTEST_SKIP() << "libzinnia is not installed: the Zinnia adapter is not built";
#else
  expect_a_row_like_any_program(ZINNIA_ADAPTER, ZINNIA_ADAPTER);
#endif
}

}  // namespace
