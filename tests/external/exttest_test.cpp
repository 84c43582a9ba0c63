// exttest end to end: a recognizer in a child process, well-behaved and misbehaving, and the child
// stopped on every way the run ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "e2e.h"

namespace {

const std::string BANNER = "VEXIL Harness V 1.1 (for Reduced Data Set) Recognizer: external";
const std::string CONTROL = "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 2 in f.dat\n";
const std::string LOADED = "\nReading datafile into memory... <A> <B> <C>";
const std::string EARLIER_LOG = "the earlier answers log\n";
// The log of a well-behaved child's run: 65, 66 and 67 weighted 60, 30 and 10 for A, B and C.
const std::string ANSWERS =
    "f.dat\t65\t2\t65\t60\t66\t30\t67\t10\t0.600000\n"
    "f.dat\t66\t2\t65\t60\t66\t30\t67\t10\t0.300000\n"
    "f.dat\t67\t2\t65\t60\t66\t30\t67\t10\t0.100000\n";

std::string child_command(const std::string& mode) { return std::string("python3 ") + CHILD_SCRIPT + " " + mode; }

// A (one stroke), B (two strokes) and C, two columns each.
FixtureWriter three_codes() {
  FixtureWriter file;
  file.record_of('A', {line_gesture(10, 20, 1, 2, 3), line_gesture(30, 30, 2, 0, 2)});
  file.record_of('B', {FixtureGesture{{{5, 5}, {6, 5}}, {{7, 9}}}, line_gesture(40, 40, 0, 1, 2)});
  file.record_of('C', {line_gesture(0, 0, 1, 1, 2), line_gesture(50, 50, -1, 1, 2)});
  return file;
}

struct ChildRun {
  ProgramRun run;
  std::string answers;  // the answers log after the run
  std::string received;
  bool child_gone = true;
  std::vector<std::string> files;  // the run directory after it
};

// Whether process |pid| has ended (or is a zombie that nobody waits for any more).
bool ended(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// Runs exttest with |command| and |extra| arguments in a fresh directory holding the three codes
// and an earlier answers log.
ChildRun run_child(const std::string& command, const std::vector<std::string>& extra = {},
                   const RunOptions& options = {}) {
  TempDir dir;
  dir.write("Control.txt", CONTROL);
  three_codes().save(dir.file("f.dat"));
  dir.write("answers.tsv", EARLIER_LOG);
  std::vector<std::string> args = {"--recognizer", command, "--answers", "answers.tsv"};
  args.insert(args.end(), extra.begin(), extra.end());
  ChildRun out;
  out.run = run_program(EXTTEST, dir.path(), args, options);
  out.run.out = mask_timing(out.run.out);
  out.answers = file_contents(dir.file("answers.tsv"));
  out.received = file_contents(dir.file("received.txt"));
  const std::string pid = file_contents(dir.file("child.pid"));
  if (!pid.empty()) {
    const pid_t child = static_cast<pid_t>(std::stol(pid));
    // The system's reaper may take a moment over a child whose parent was killed.
    for (int k = 0; k < 200 && !ended(child); ++k) usleep(10000);
    out.child_gone = ended(child);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    out.files.push_back(entry.path().filename().string());
  }
  std::sort(out.files.begin(), out.files.end());
  return out;
}

std::string fatal(const std::string& command, const std::string& what) {
  return "\n****Fatal Error: ***Recognizer " + child_quote(command) + " " + what + "!\n";
}

TEST(Exttest, WellBehavedChildSeesTheProtocolAndItsAnswersAreScored) {
  const std::string command = child_command("record");
  const ChildRun r = run_child(command);
  EXPECT_EQ(r.run.out, BANNER + LOADED + "\nTraining..." + LOADED +
                           "\nTesting...\nScore: 1/3 = 33.3% in T seconds (R chars/sec)\n");
  EXPECT_EQ(r.run.err, "");
  EXPECT_EQ(r.run.status, 1);
  // Normalised points (smallest x and y 100), codes in order, column 1 trained, column 2 guessed.
  EXPECT_EQ(r.received,
            "{\"protocol\":1,\"type\":\"hello\"}\n"
            "{\"type\":\"init\"}\n"
            "{\"code\":65,\"strokes\":[[[100,100],[101,102],[102,104]]],\"type\":\"train\"}\n"
            "{\"code\":66,\"strokes\":[[[100,100],[101,100]],[[102,104]]],\"type\":\"train\"}\n"
            "{\"code\":67,\"strokes\":[[[100,100],[101,101]]],\"type\":\"train\"}\n"
            "{\"type\":\"end_training\"}\n"
            "{\"strokes\":[[[100,100],[102,100]]],\"type\":\"guess\"}\n"
            "{\"strokes\":[[[100,100],[100,101]]],\"type\":\"guess\"}\n"
            "{\"strokes\":[[[101,100],[100,101]]],\"type\":\"guess\"}\n");
  EXPECT_EQ(r.answers, ANSWERS);
  EXPECT_TRUE(r.child_gone);
  EXPECT_EQ(r.files, (std::vector<std::string>{"Control.txt", "answers.tsv", "child.pid", "f.dat", "received.txt"}));
}

// A child that answers well but ends badly changes nothing of the run: a warning after the score.
TEST(Exttest, ChildThatEndsBadlyAfterARunIsWarnedAbout) {
  struct Case {
    const char* mode;
    std::string how;
  };
  for (const Case& c : {Case{"exit-5-at-end", "exited with status 5"},
                        Case{"linger-at-end", "did not end within 2 s of the end of its input and was stopped"}}) {
    SCOPED_TRACE(c.mode);
    const std::string command = child_command(c.mode);
    const ChildRun r = run_child(command);
    EXPECT_EQ(r.run.out, BANNER + LOADED + "\nTraining..." + LOADED +
                             "\nTesting...\nScore: 1/3 = 33.3% in T seconds (R chars/sec)\n");
    EXPECT_EQ(r.run.err, "\n***Warning: recognizer " + child_quote(command) + " " + c.how + " at the end of the run!");
    EXPECT_EQ(r.run.status, 1);
    EXPECT_EQ(r.answers, ANSWERS);
    EXPECT_TRUE(r.child_gone);
  }
}

// The timeouts cover the child's start too: long enough for Python to start on a loaded machine.
struct Misbehaviour {
  const char* mode;
  std::vector<std::string> extra;  // further arguments of exttest
  std::string what;                // the message after the child's name
  bool tested;                     // whether it fails in the test phase (else during training or before)
};

TEST(Exttest, MisbehavingChildrenEndTheRunLoudlyAndLoseNothing) {
  const std::vector<Misbehaviour> cases = {
      {"exit-at-start", {}, "exited with status 3 during the handshake", false},
      {"exit-mid-run", {}, "exited with status 4 at test sample 2", true},
      {"malformed",
       {},
       "wrote line 3 that is not JSON (parse error at line 1, column 1: syntax error while parsing "
       "value - invalid literal): \"Guess: A\\x1b[31m!\" at test sample 1",
       true},
      {"code-300", {}, "answered code 300 (codes are 0 to 255) on line 3 at test sample 1", true},
      {"weight-40000", {}, "answered weight 40000 (weights are 0 to 32767) on line 3 at test sample 1", true},
      {"protocol-2", {}, "speaks protocol 2, not 1 during the handshake", false},
      {"chatty",
       {},
       "wrote line 2 that is not JSON (parse error at line 1, column 3: syntax error while parsing "
       "value - invalid literal): \"training on it\" during training",
       false},
      {"silent", {"--timeout", "2"}, "stayed silent past the timeout of 2 s at test sample 1", true},
      {"unended", {"--timeout", "1.5"}, "left line 3 unfinished past the timeout of 1.5 s at test sample 1", true},
      {"long-line",
       {},
       "wrote line 3 longer than 1048576 bytes, beginning \"" + std::string(200, 'x') + "\"... at test sample 1",
       true},
      {"ignore-term", {"--timeout", "2"}, "stayed silent past the timeout of 2 s at test sample 1", true},
  };
  for (const Misbehaviour& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string command = child_command(c.mode);
    const ChildRun r = run_child(command, c.extra);
    const std::string tested = c.tested ? LOADED + "\nTesting..." : "";
    const std::string trained = c.tested || std::string(c.mode) == "chatty" ? LOADED + "\nTraining..." : "";
    EXPECT_EQ(r.run.out, BANNER + trained + tested);
    EXPECT_EQ(r.run.err, fatal(command, c.what));
    EXPECT_EQ(r.run.status, 2);
    EXPECT_EQ(r.answers, EARLIER_LOG);
    EXPECT_TRUE(r.child_gone);
    std::vector<std::string> files = {"Control.txt", "answers.tsv", "child.pid", "f.dat", "received.txt"};
    if (std::string(c.mode) == "exit-at-start") files.pop_back();  // it read nothing
    EXPECT_EQ(r.files, files);
  }
}

TEST(Exttest, ChildThatCannotStart) {
  const ChildRun r = run_child("/nonexistent/recognizer --fast");
  EXPECT_EQ(r.run.out, BANNER);
  EXPECT_EQ(r.run.err, fatal("/nonexistent/recognizer --fast", "could not be started: No such file or directory"));
  EXPECT_EQ(r.run.status, 2);
  EXPECT_EQ(r.answers, EARLIER_LOG);
}

// --child-dir: the child runs there (relative to exttest's own directory), and one that cannot be
// entered is a child that cannot start.
TEST(Exttest, TheChildRunsInTheDirectoryChildDirNames) {
  const std::string command = child_command("record");
  struct Case {
    const char* dir;
    std::string out, err;
    int status;
  };
  const std::vector<Case> cases = {
      {"child", BANNER + LOADED + "\nTraining..." + LOADED + "\nTesting...\nScore: 1/3 = 33.3% in T seconds (R chars/sec)\n",
       "", 1},
      {"nothere", BANNER, fatal(command, "could not be started in \"nothere\": No such file or directory"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    TempDir dir;
    dir.write("Control.txt", CONTROL);
    three_codes().save(dir.file("f.dat"));
    dir.write("answers.tsv", EARLIER_LOG);
    std::filesystem::create_directory(dir.file("child"));
    ProgramRun run = run_program(EXTTEST, dir.path(), {"--recognizer", command, "--answers", "answers.tsv", "--child-dir", c.dir});
    EXPECT_EQ(mask_timing(run.out), c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(file_contents(dir.file("answers.tsv")), c.status == 1 ? ANSWERS : EARLIER_LOG);
    // What the child wrote into its current directory.
    EXPECT_EQ(std::filesystem::exists(dir.file("child/received.txt")), c.status == 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("received.txt")));
  }
}

// The break key, a termination request and a hang-up in the middle of a run: the child is stopped
// (killed when it ignores SIGTERM), the run ends as the signal would have, the earlier log stays.
TEST(Exttest, SignalsStopTheChild) {
  struct Case {
    int sig;
    const char* mode;
  };
  for (const Case& c :
       {Case{SIGINT, "hang-in-training"}, Case{SIGTERM, "hang-ignoring-term"}, Case{SIGHUP, "hang-in-training"}}) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.sig));
    RunOptions options;
    options.interrupt_signal = c.sig;
    options.interrupt_after = 0.1;
    options.interrupt_marker = "training";
    const ChildRun r = run_child(child_command(c.mode), {}, options);
    EXPECT_TRUE(r.run.interrupted);
    EXPECT_EQ(r.run.status, 128 + c.sig);
    EXPECT_EQ(r.run.err, "");
    EXPECT_EQ(r.answers, EARLIER_LOG);
    EXPECT_TRUE(r.child_gone);
    EXPECT_EQ(r.files, (std::vector<std::string>{"Control.txt", "answers.tsv", "child.pid", "f.dat", "received.txt",
                                                 "training"}));
  }
}

// exttest killed outright cannot stop its child: the system does (PR_SET_PDEATHSIG).
TEST(Exttest, ChildDiesWithAKilledExttest) {
  RunOptions options;
  options.interrupt_signal = SIGKILL;
  options.interrupt_after = 0.1;
  options.interrupt_marker = "training";
  const ChildRun r = run_child(child_command("hang-ignoring-term"), {}, options);
  EXPECT_TRUE(r.run.interrupted);
  EXPECT_EQ(r.run.status, 137);
  EXPECT_NE(r.received, "");  // the child ran
  EXPECT_TRUE(r.child_gone);
}

TEST(Exttest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string usage =
      "usage: exttest --recognizer \"COMMAND ARGS\" [--timeout SECONDS] [--answers FILE] [--child-dir DIR]\n";
  const std::vector<Case> cases = {
      {{}, "exttest: --recognizer names the recognizer to run\n"},
      {{"--recognizer"}, "exttest: --recognizer needs a value\n"},
      {{"--recognizer", "a", "--recognizer", "b"}, "exttest: --recognizer given twice\n"},
      {{"--recognizer", "a", "--child-dir", "x", "--child-dir", "y"}, "exttest: --child-dir given twice\n"},
      {{"--recognizer", "a", "--child-dir"}, "exttest: --child-dir needs a value\n"},
      {{"--recognizer", "a", "--fast"}, "exttest: unexpected argument \"--fast\"\n"},
      {{"--recognizer", "a", "--timeout", "0"}, "exttest: --timeout needs a number of seconds above 0, not \"0\"\n"},
      {{"--recognizer", "a", "--timeout", "5s"}, "exttest: --timeout needs a number of seconds above 0, not \"5s\"\n"},
      {{"--recognizer", "run 'it"}, "exttest: --recognizer \"run 'it\": the quote ' at character 5 is not closed\n"},
      {{"--recognizer", "  "}, "exttest: --recognizer \"  \": no command\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProgramRun run = run_program(EXTTEST, dir.path(), c.args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + usage);
    EXPECT_EQ(run.status, 2);
  }
}

TEST(CommandWords, SplitWithoutAShell) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"python3 knn.py", {"python3", "knn.py"}},
      {"  a\t b  ", {"a", "b"}},
      {"run 'two words' \"say \\\"hi\\\" \\\\ \\n\"", {"run", "two words", "say \"hi\" \\ \\n"}},
      {"a\\ b c'd'\"e\"", {"a b", "cde"}},
      {"$HOME *.py | tee x > y; z", {"$HOME", "*.py", "|", "tee", "x", ">", "y;", "z"}},
      {"''", {""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(child_split_command(c.text, words, error)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
  std::vector<std::string> words;
  std::string error;
  EXPECT_FALSE(child_split_command("a \"b", words, error));
  EXPECT_EQ(error, "the quote \" at character 3 is not closed");
  EXPECT_FALSE(child_split_command("a\\", words, error));
  EXPECT_EQ(error, "a backslash ends the command");
}

}  // namespace
