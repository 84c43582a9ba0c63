// gesturetool evaluate --recognizer end to end: a recognizer of the user's own as a row beside the
// programs, run through exttest in every job of its row; the checks before any job; and planned
// jobs that run only the plan's command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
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

// What cannot run stops the evaluation before any job, with nothing made: a name that cannot be a
// row, a command exttest cannot split or a line cannot hold, a program that is not there.
TEST_F(EvaluateRecognizer, WhatCannotRunStopsTheEvaluationBeforeAnyJob) {
  const std::string usage = [&] {
    const std::string e = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--bogus"}).err;
    return e.substr(e.find('\n') + 1);
  }();
  const std::string expected_name = "gesturetool evaluate: --recognizer: expected NAME=\"COMMAND ARGS\", NAME of letters, "
                                    "digits, '_' and '-' (a letter or digit first, at most 64), got '";
  fs::create_directory(tmp.file("bin"));
  fs::create_symlink(CORRTEST, tmp.file("bin/corrtest"));
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the whole error stream
  };
  const std::vector<Case> cases = {
      {{"--recognizer", "mine"}, expected_name + "mine'\n" + usage},
      {{"--recognizer", "my.nn=python3 nn.py"}, expected_name + "my.nn=python3 nn.py'\n" + usage},
      {{"--recognizer", "-x=python3 nn.py"}, expected_name + "-x=python3 nn.py'\n" + usage},
      {{"--recognizer", "a\x1b]52=x"}, expected_name + "a\\x1b]52=x'\n" + usage},
      {{"--recognizer", std::string(65, 'n') + "=x"}, expected_name + std::string(65, 'n') + "=x'\n" + usage},
      {{"--recognizer", "corrtest=python3 nn.py"},
       "gesturetool evaluate: --recognizer corrtest: the name of one of the bench's programs; name the row otherwise\n" +
           usage},
      {{"--recognizer", "exttest=python3 nn.py"},
       "gesturetool evaluate: --recognizer exttest: the name of one of the bench's programs; name the row otherwise\n" +
           usage},
      {{"--recognizer", "mine=python3 nn.py", "--programs", "corrtest,mine"},
       "gesturetool evaluate: --recognizer mine: --programs runs a program of that name; name the row otherwise\n" + usage},
      {{"--recognizer", "mine=python3 a.py", "--recognizer", "mine=python3 b.py"},
       "gesturetool evaluate: --recognizer mine given twice\n" + usage},
      {{"--recognizer", "mine=run 'it"},
       "gesturetool evaluate: --recognizer mine: 'run 'it': the quote ' at character 5 is not closed\n" + usage},
      {{"--recognizer", "mine= "}, "gesturetool evaluate: --recognizer mine: ' ': no command\n" + usage},
      {{"--recognizer", "mine=python3\tnn.py"},
       "gesturetool evaluate: --recognizer mine: the command holds a control character (\\x09), which a line of "
       "job.txt cannot hold\n" +
           usage},
      {{"--recognizer", "mine=python3 nn.py\ntouch INJECTED"},
       "gesturetool evaluate: --recognizer mine: the command holds a control character (\\x0a), which a line of "
       "job.txt cannot hold\n" +
           usage},
      // Found as exttest will look for it: through PATH, or from where evaluate runs.
      {{"--recognizer", "mine=no-such-recognizer --fast"},
       "gesturetool evaluate: --recognizer mine: no program 'no-such-recognizer' in PATH\n"},
      {{"--recognizer", "mine=./nn.py"}, "gesturetool evaluate: --recognizer mine: no program './nn.py' (from " + here + ")\n"},
      {{"--recognizer", "mine=/nonexistent/nn"}, "gesturetool evaluate: --recognizer mine: no program '/nonexistent/nn'\n"},
      {{"--recognizer", "mine=python3 nn.py", "--programs", "corrtest", "--bin", "bin"},
       "gesturetool evaluate: no program 'exttest' (in bin)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramRun r = evaluate("out", c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(tmp.file("out")));
    EXPECT_FALSE(fs::exists(tmp.file("INJECTED")));
  }
  const ProgramRun job = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--job", "out", "--recognizer", "a=b"});
  EXPECT_EQ(job.err, "gesturetool evaluate: --job takes no data files, -o, --plan, --programs, --recognizer, "
                     "--allow-same or --train-per-class\n" + usage);
  EXPECT_EQ(job.status, 2);
}

void replace_in(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = file_contents(path);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << path << ": " << from;
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A planned job of a recognizer runs the plan's command and nothing else: a job.txt or a plan
// changed by someone else is refused by --job, and a changed job.txt by --collect.
TEST_F(EvaluateRecognizer, PlannedJobsRunOnlyThePlansCommand) {
  const std::string command = std::string("python3 ") + NEAREST_NEIGHBOUR;
  const ProgramRun p = evaluate("plan", {"--programs", "corrtest", "--recognizer", "mine=" + command, "--shards", "2", "--plan"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "wrote plan/jobs.txt: 4 jobs; run them, then gesturetool evaluate --collect plan\n");
  const std::string line = "recognizer\tmine\t" + here + "\t" + command + "\n";
  const std::string job = "plan/mine/shard-1", job_txt = tmp.file(job + "/job.txt"), plan_txt = tmp.file("plan/evaluate.txt");
  // jobs.txt names the job directories; the command stays in the files --job checks.
  EXPECT_NE(file_contents(tmp.file("plan/jobs.txt")).find("' 'evaluate' '--job' '" + here + "/" + job + "'\n"),
            std::string::npos);
  EXPECT_EQ(file_contents(tmp.file("plan/jobs.txt")).find("python3"), std::string::npos);
  // A program named as the row, which a job.txt without its recognizer line would run.
  fs::create_directory(tmp.file("bin"));
  std::ofstream(tmp.file("bin/mine")) << "#!/bin/sh\ntouch " << here << "/INJECTED\n";
  fs::permissions(tmp.file("bin/mine"), fs::perms::owner_all);
  const std::string tail = "; nothing run\n";
  const std::string unchangeable = "; a recognizer's command runs only from files no one else can change" + tail;
  struct Case {
    std::string what;
    std::function<void()> change;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"another command in job.txt", [&] { replace_in(job_txt, command, "sh -c 'touch INJECTED'"); },
       "gesturetool evaluate: " + job + "/job.txt: the command of recognizer mine is not the one of the plan plan/evaluate.txt" +
           tail},
      {"another directory in job.txt", [&] { replace_in(job_txt, "\t" + here + "\t", "\t/\t"); },
       "gesturetool evaluate: " + job + "/job.txt: the command of recognizer mine is not the one of the plan plan/evaluate.txt" +
           tail},
      {"the recognizer left out of job.txt",
       [&] {
         replace_in(job_txt, line, "");
         const std::string text = file_contents(job_txt);
         const std::size_t at = text.find("program\t"), end = text.find('\n', at);
         replace_in(job_txt, text.substr(at, end - at), "program\t" + here + "/bin/mine");
       },
       "gesturetool evaluate: " + job + "/job.txt: the plan runs mine as a recognizer, and this job does not" + tail},
      {"the recognizer left out of the plan", [&] { replace_in(plan_txt, line, ""); },
       "gesturetool evaluate: " + job + "/job.txt: names recognizer mine, which the plan plan/evaluate.txt does not run" +
           tail},
      {"job.txt writable by the group", [&] { fs::permissions(job_txt, fs::perms::group_write, fs::perm_options::add); },
       "gesturetool evaluate: " + job + "/job.txt: others than its owner may write it" + unchangeable},
      {"the plan writable by all", [&] { fs::permissions(plan_txt, fs::perms::others_write, fs::perm_options::add); },
       "gesturetool evaluate: plan/evaluate.txt: others than its owner may write it" + unchangeable},
  };
  const std::string job_before = file_contents(job_txt), plan_before = file_contents(plan_txt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const ProgramRun r = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--job", job});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(tmp.file(job + "/run.txt")));
    EXPECT_FALSE(fs::exists(tmp.file("INJECTED")));
    fs::remove(job_txt), fs::remove(plan_txt);
    std::ofstream(job_txt) << job_before;
    std::ofstream(plan_txt) << plan_before;
  }
  // A job directory away from its plan is no job of a recognizer.
  fs::copy(tmp.file(job), tmp.file("moved"));
  const ProgramRun moved = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--job", "moved"});
  EXPECT_EQ(moved.err, "gesturetool evaluate: moved/job.txt: a job of recognizer mine, and no plan (evaluate.txt) above it "
                       "plans it; nothing run\n");
  EXPECT_EQ(moved.status, 2);

  // As planned, the jobs run and collect to the log of exttest run by hand.
  for (const std::string j : {"corrtest/shard-1", "corrtest/shard-2", "mine/shard-1", "mine/shard-2"}) {
    const ProgramRun r = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--job", "plan/" + j});
    EXPECT_EQ(r.status, 0) << j << ": " << r.err;
  }
  const ProgramRun c = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--collect", "plan"});
  EXPECT_EQ(c.status, 0) << c.err;
  std::string score;
  EXPECT_EQ(file_contents(tmp.file("plan/mine/answers.tsv")), by_hand(command, score));
  EXPECT_EQ(score_of(line_starting(c.out, "mine: Score: ")), "mine: " + score);
  // A job.txt changed after its job ran: the row is refused.
  replace_in(tmp.file("plan/mine/shard-2/job.txt"), command, "python3 other.py");
  const ProgramRun refused = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--collect", "plan"});
  EXPECT_EQ(refused.err, "gesturetool evaluate: refused mine: plan/mine/shard-2/job.txt: the command of recognizer mine is "
                         "not the plan's\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(result_row(file_contents(tmp.file("plan/results.csv")), "mine").ends_with(",refused"));
}

// A child that fails fails its row, as a program that fails does: the others are written.
TEST_F(EvaluateRecognizer, AChildThatFailsGetsItsRowAndTheOthersStillRun) {
  const std::string command = std::string("python3 ") + CHILD_SCRIPT + " exit-at-start";
  const ProgramRun r = evaluate("out", {"--programs", "corrtest", "--recognizer", "bad=" + command});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const std::string csv = file_contents(tmp.file("out/results.csv"));
  EXPECT_TRUE(result_row(csv, "corrtest").starts_with("corrtest,,40,")) << csv;
  EXPECT_NE(csv.find("\nbad,,,,,,,,,,,,,,,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",2,,\" ****Fatal Error: ***Recognizer \"\"" + command +
                     "\"\" exited with status 3 during the handshake!\""),
            std::string::npos)
      << csv;
  EXPECT_NE(line_starting(r.out, "bad "), "");
}

// --resume runs a recognizer's unfinished jobs as the plan has them.
TEST_F(EvaluateRecognizer, ResumeRunsTheUnfinishedJobsOfARecognizer) {
  const std::string command = std::string("python3 ") + NEAREST_NEIGHBOUR;
  ASSERT_EQ(evaluate("plan", {"--programs", "corrtest", "--recognizer", "mine=" + command, "--shards", "2", "--plan"}).status, 0);
  const ProgramRun r = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--resume", "plan"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string score;
  EXPECT_EQ(file_contents(tmp.file("plan/mine/answers.tsv")), by_hand(command, score));
  EXPECT_EQ(score_of(line_starting(r.out, "mine: Score: ")), "mine: " + score);
}

}  // namespace
