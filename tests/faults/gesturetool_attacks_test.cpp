// gesturetool attacked from outside, every run under a 1 GB address-space limit and a 60 s time
// limit: endless devices as inputs, a log far larger than memory allows to hold, the largest
// synthetic set, InkML that names one long trace over and over, XML with a huge number of
// attributes, a second run writing the same output, and signals while an output is written.
// Every run must end with its documented message and status (never an abort, never a signal
// other than the one sent) and leave every earlier file whole, with no temporary.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "e2e.h"
#include "fault_support.h"

namespace {

constexpr long long ONE_GB = 1LL << 30;
const std::string READ_BOUND = "268435456";

RunOptions bounded() {
  RunOptions o;
  o.address_space_limit = ONE_GB;
  o.kill_after = 60;
  return o;
}

const char* const UJI = "WORD a trn_UJI_W01-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 10 10 20 0\n";
const char* const ANSWER_LINES =
    "f.dat\t65\t1\t65\t900\t66\t100\t-1\t0\t0.900000\n"
    "f.dat\t66\t1\t65\t700\t66\t300\t-1\t0\t0.300000\n";

// A directory with an input of every kind and an earlier output of every writer.
void put_inputs(const TempDir& dir) {
  ASSERT_EQ(run_program(GESTURETOOL, dir.path(), {"synth", "in.dat", "--writers", "2"}).status, 0);
  dir.write("u.txt", UJI);
  dir.write("answers.tsv", ANSWER_LINES);
  dir.write("out.dat", "an earlier out.dat\n");
  dir.write("out.svg", "an earlier out.svg\n");
}

TEST(GesturetoolAttacks, EndlessDevicesAreRefusedAtTheStatedBound) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"dump", "/dev/zero"}, "gesturetool dump: /dev/zero: larger than " + READ_BOUND + " bytes\n"},
      {{"stats", "/dev/urandom"}, "gesturetool stats: /dev/urandom: larger than " + READ_BOUND + " bytes\n"},
      {{"render", "/dev/zero", "-o", "out.svg"}, "gesturetool render: /dev/zero: larger than " + READ_BOUND + " bytes\n"},
      // report reads line by line: an endless line is refused at the line bound.
      {{"report", "/dev/zero", "-o", "out.svg"}, "gesturetool report: /dev/zero: line 1: longer than 1048576 bytes\n"},
      {{"convert", "--from", "unipen", "/dev/zero", "-o", "out.dat"},
       "gesturetool convert: /dev/zero: larger than " + READ_BOUND + " bytes\n"},
      {{"convert", "--from", "uji", "/dev/urandom", "-o", "out.dat"},
       "gesturetool convert: /dev/urandom: larger than " + READ_BOUND + " bytes\n"},
      {{"convert", "--from", "inkml", "/dev/zero", "-o", "out.dat"},
       "gesturetool convert: /dev/zero: larger than " + READ_BOUND + " bytes\n"},
      {{"convert", "--from", "gesture-xml", "/dev/urandom", "-o", "out.dat"},
       "gesturetool convert: /dev/urandom: larger than " + READ_BOUND + " bytes\n"},
      {{"convert", "--from", "unipen", "inc.txt", "-o", "out.dat"},
       "gesturetool convert: inc.txt:1: .INCLUDE /dev/zero: /dev/zero: larger than " + READ_BOUND + " bytes\n"},
  };
  TempDir dir;
  put_inputs(dir);
  dir.write("inc.txt", ".INCLUDE /dev/zero\n");
  const DirSnapshot before = snapshot(dir.path());
  for (const Case& c : cases) {
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), c.args, bounded());
    EXPECT_EQ(run.status, 2) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "") << c.args[0];
    EXPECT_EQ(differences(snapshot(dir.path()), before), "") << c.args[0];
  }
  // Random lines are no answers log: the first is named.
  const ProgramRun run = run_program(GESTURETOOL, dir.path(), {"report", "/dev/urandom"}, bounded());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.substr(0, 41), "gesturetool report: /dev/urandom: line 1:");
}

// Regression: a FIFO as an input held the run for ever, at its open when no writer came. Every
// reader of whole files refuses it at once, as a file that cannot be opened.
TEST(GesturetoolAttacks, AFifoAsAnInputIsRefusedAtOnce) {
  TempDir dir;
  put_inputs(dir);
  dir.write("inc.txt", ".INCLUDE pipe.dat\n");
  const DirSnapshot before = snapshot(dir.path());  // taken without the FIFO, which would hold it too
  ASSERT_EQ(mkfifo(dir.file("pipe.dat").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"dump", "pipe.dat"}, "gesturetool dump: pipe.dat: not a regular file\n"},
      {{"stats", "pipe.dat"}, "gesturetool stats: pipe.dat: not a regular file\n"},
      {{"render", "pipe.dat", "-o", "out.svg"}, "gesturetool render: pipe.dat: not a regular file\n"},
      {{"convert", "--from", "uji", "pipe.dat", "-o", "out.dat"},
       "gesturetool convert: pipe.dat: not a regular file\n"},
      {{"convert", "--from", "unipen", "inc.txt", "-o", "out.dat"},
       "gesturetool convert: inc.txt:1: .INCLUDE pipe.dat: pipe.dat: not a regular file\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), c.args, bounded());
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    ASSERT_EQ(unlink(dir.file("pipe.dat").c_str()), 0);
    EXPECT_EQ(differences(snapshot(dir.path()), before), "") << c.args[0];
    ASSERT_EQ(mkfifo(dir.file("pipe.dat").c_str(), 0600), 0);
  }
}

// Regression: labels and file names went into convert's messages as they were, so a label could
// clear the screen (CSI 2J), set the clipboard (OSC 52) or, in InkML, start a line of its own.
TEST(GesturetoolAttacks, ConvertMessagesCarryNoTerminalControls) {
  const std::string FFFD = "\xEF\xBF\xBD";
  TempDir dir;
  dir.write("u.txt",
            "WORD \x1b]52;c;aGk=\x07 trn_UJI_W01-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 10 10 20 0\n"
            "WORD \x1b[2J\xc2\x9b" "2J\x9b trn_UJI_W01-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 10 10 20 0\n");
  dir.write("i.inkml",
            "<ink><trace id=\"t1\">0 0, 10 10</trace><traceGroup>"
            "<traceGroup><annotation type=\"truth\">a\r\nwrote x.dat: 9 records</annotation>"
            "<traceView traceDataRef=\"#t1\"/></traceGroup></traceGroup></ink>");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string not_one = "' is not one character with a code below 256\n";
  const Case cases[] = {
      {{"convert", "--from", "uji", "u.txt", "-o", "out.dat"},
       "u.txt:1: sample '" + FFFD + "]52;c;aGk=" + FFFD + "' skipped: label '" + FFFD + "]52;c;aGk=" + FFFD + not_one +
           "u.txt:4: sample '" + FFFD + "[2J" + FFFD + "2J" + FFFD + "' skipped: label '" + FFFD + "[2J" + FFFD + "2J" +
           FFFD + not_one + "gesturetool convert: no sample to write; no file written\n"},
      {{"convert", "--from", "inkml", "i.inkml", "-o", "out.dat"},
       "i.inkml:1: sample 'a" + FFFD + FFFD + "wrote x.dat: 9 records' skipped: label 'a" + FFFD + FFFD +
           "wrote x.dat: 9 records" + not_one + "gesturetool convert: no sample to write; no file written\n"},
      {{"convert", "--from", "uji", "\x1b[2J.txt", "-o", "out.dat"},
       "gesturetool convert: " + FFFD + "[2J.txt: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), c.args, bounded());
    EXPECT_EQ(run.err, c.err) << c.args[3];
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << c.args[3];
  }
}

// Memory that runs out is a message and status 2, not an abort, and no output is left behind.
TEST(GesturetoolAttacks, MemoryThatRunsOutEndsWithStatus2) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer ends a run itself when its memory runs out";
#endif
  TempDir dir;
  ASSERT_EQ(run_program(GESTURETOOL, dir.path(), {"synth", "big.dat", "--writers", "2000"}).status, 0);
  dir.write("out.svg", "an earlier out.svg\n");
  const DirSnapshot before = snapshot(dir.path());
  RunOptions small = bounded();
  small.address_space_limit = 40 << 20;  // the 14 MB file takes about 60 MB once read
  for (const std::string cmd : {"stats", "render"}) {
    std::vector<std::string> args = {cmd, "big.dat"};
    if (cmd == "render") args.insert(args.end(), {"-o", "out.svg"});
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), args, small);
    EXPECT_EQ(run.status, 2) << cmd;
    EXPECT_EQ(run.err, "gesturetool " + cmd + ": out of memory\n");
    EXPECT_EQ(differences(snapshot(dir.path()), before), "") << cmd;
  }
}

// 600 MB of answers through a pipe: more than the address space can hold, read line by line.
// Under AddressSanitizer, which reads them six times slower, 100 MB within 128 MB.
TEST(GesturetoolAttacks, ReportReadsALogLargerThanMemoryLineByLine) {
#ifdef __SANITIZE_ADDRESS__
  const long long log_bytes = 100'000'000, memory = 128LL << 20;
#else
  const long long log_bytes = 600'000'000, memory = ONE_GB;
#endif
  TempDir dir;
  const std::string fifo = dir.file("answers.tsv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string lines(ANSWER_LINES);
  const long long repeats = log_bytes / static_cast<long long>(lines.size());
  std::thread writer([&] {
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::string block;
    for (int k = 0; k < 1000; ++k) block += lines;
    for (long long k = 0; k < repeats / 1000; ++k)
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
    close(fd);
  });
  RunOptions o = bounded();
  o.address_space_limit = memory;
  const ProgramRun run = run_program(GESTURETOOL, dir.path(), {"report", "answers.tsv"}, o);
  writer.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const long long samples = repeats / 1000 * 1000 * 2;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "answers.tsv: " + std::to_string(samples) + " samples of 2 classes");
  EXPECT_NE(run.out.find("credit:                   60.00%\n"), std::string::npos) << run.out;
}

// 32,767 writers make a file of 229 MB that once took 1.7 GB to draw: written record by record,
// the run stays small; here the disk fills after a few records.
TEST(GesturetoolAttacks, SynthOfTheLargestSetWritesRecordByRecord) {
  TempDir dir;
  dir.write("big.dat", "an earlier big.dat\n");
  const DirSnapshot before = snapshot(dir.path());
  RunOptions o = bounded();
  o.file_size_limit = 6'000'000;
  const ProgramRun run = run_program(GESTURETOOL, dir.path(), {"synth", "big.dat", "--writers", "32767"}, o);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "gesturetool synth: big.dat: File too large\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(differences(snapshot(dir.path()), before), "");
}

std::string long_trace(int points) {
  std::string t = "<trace xml:id=\"t\">";
  for (int k = 0; k < points; ++k) t += std::to_string(k % 100) + " " + std::to_string(k / 100) + ",";
  return t + "</trace>\n";
}

TEST(GesturetoolAttacks, InkmlTraceViewsReferToTheirTraceInsteadOfCopyingIt) {
  TempDir dir;
  // One sample naming a trace of 16,000 points 100,000 times (9 MB).
  std::string one = "<ink>\n" + long_trace(16000) + "<traceGroup>\n<annotation type=\"truth\">a</annotation>\n";
  for (int k = 0; k < 100000; ++k) one += "<traceView traceDataRef=\"#t\"/>";
  dir.write("one.inkml", one + "\n</traceGroup>\n</ink>\n");
  ProgramRun run = run_program(GESTURETOOL, dir.path(), {"convert", "--from", "inkml", "one.inkml", "-o", "o.dat"},
                               bounded());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "one.inkml:3: sample 'a' skipped: more than 16383 strokes\n"
            "gesturetool convert: no sample to write; no file written\n");

  // 5,000 samples naming it 16 times each: the first four fit in the budget of twice the file's
  // points plus 1,048,576; every later one is named and skipped.
  std::string many = "<ink>\n" + long_trace(16000);
  for (int s = 0; s < 5000; ++s) {
    many += "<traceGroup><annotation type=\"truth\">b</annotation>";
    for (int k = 0; k < 16; ++k) many += "<traceView traceDataRef=\"#t\"/>";
    many += "</traceGroup>\n";
  }
  dir.write("many.inkml", many + "</ink>\n");
  run = run_program(GESTURETOOL, dir.path(), {"convert", "--from", "inkml", "many.inkml", "-o", "o.dat"}, bounded());
  EXPECT_EQ(run.status, 0) << run.err.substr(0, 500);
  EXPECT_EQ(count_of(run.err, "\n"), 4996u);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "many.inkml:7: sample 'b' skipped: its traceViews repeat the file's traces: 1280000 points in samples "
            "from 16000 in traces, above 2 times as many plus 1048576\n");
  EXPECT_NE(run.out.find("wrote o.dat: 1 records, 4 instances"), std::string::npos) << run.out;
}

// Half a million attributes on one element: each is checked against the earlier ones in
// constant time (this took almost four minutes).
TEST(GesturetoolAttacks, XmlWithHalfAMillionAttributesIsReadInLinearTime) {
  TempDir dir;
  std::string ink = "<ink";
  for (int k = 0; k < 500000; ++k) ink += " a" + std::to_string(k) + "=\"\"";
  dir.write("attrs.inkml", ink + " a17=\"\"></ink>\n");
  const ProgramRun run = run_program(GESTURETOOL, dir.path(),
                                     {"convert", "--from", "inkml", "attrs.inkml", "-o", "o.dat"}, bounded());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "attrs.inkml:1: skipped: attribute a17 given twice\n"
            "gesturetool convert: no sample to write; no file written\n");
}

// Regression: the XML reader held some 34 times its input for a document of many empty elements
// (30 MB of "<a/>" took 1.0 GB; under a 1 GB address space, "out of memory"). The tree is now
// bounded by 12 times the document plus 16 MiB, and such a document is refused; one of as many
// bytes of points, each an element with three attributes, is still read whole.
TEST(GesturetoolAttacks, XmlOfManyEmptyElementsIsRefusedWithinABoundOfItsSize) {
  TempDir dir;
  std::string empties = "<ink>";
  for (int k = 0; k < 7500000; ++k) empties += "<a/>";
  dir.write("empty.inkml", empties + "</ink>");
  std::string points;
  for (int k = 0; k < 1000; ++k) points += "<Point X=\"" + std::to_string(k % 10) + "\" Y=\"5\" T=\"1\"/>";
  std::string gestures = "<Gestures>";
  while (gestures.size() < empties.size()) gestures += "<Gesture Name=\"a\">" + points + "</Gesture>";
  dir.write("points.xml", gestures + "</Gestures>");

  const ProgramRun refused = run_program(GESTURETOOL, dir.path(),
                                         {"convert", "--from", "inkml", "empty.inkml", "-o", "o.dat"}, bounded());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "empty.inkml:1: skipped: the elements would take more than 12 times the document's size in memory "
            "(1048577 elements read)\n"
            "gesturetool convert: no sample to write; no file written\n");
  const ProgramRun read = run_program(GESTURETOOL, dir.path(),
                                      {"convert", "--from", "gesture-xml", "points.xml", "-o", "o.dat"}, bounded());
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("wrote o.dat: 1 records,"), std::string::npos) << read.out;
}

struct Writer {
  std::vector<std::string> args;
  std::string output;
};
const Writer WRITERS[] = {
    {{"synth", "out.dat", "--writers", "2"}, "out.dat"},
    {{"convert", "--from", "uji", "u.txt", "-o", "out.dat"}, "out.dat"},
    {{"render", "in.dat", "-o", "out.svg"}, "out.svg"},
    {{"report", "answers.tsv", "-o", "out.svg"}, "out.svg"},
};

// A run holding an output's lock (PATH.lock, as every gesturetool run takes it): a second run
// writing the same output says so and changes nothing.
TEST(GesturetoolAttacks, SecondRunWritingTheSameOutputChangesNothing) {
  for (const Writer& w : WRITERS) {
    TempDir dir;
    put_inputs(dir);
    const int held = open(dir.file(w.output + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const DirSnapshot before = snapshot(dir.path());
    ProgramRun run = run_program(GESTURETOOL, dir.path(), w.args, bounded());
    EXPECT_EQ(run.status, 2) << w.args[0];
    EXPECT_EQ(run.err, "gesturetool " + w.args[0] + ": " + w.output + ": another run holds it (" + w.output +
                           ".lock); nothing written\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(differences(snapshot(dir.path()), before), "") << w.args[0];
    // Once the other run is over (its lock file gone), the output is written and no lock is left.
    unlink(dir.file(w.output + ".lock").c_str());
    close(held);
    run = run_program(GESTURETOOL, dir.path(), w.args, bounded());
    EXPECT_EQ(run.status, 0) << w.args[0] << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file(w.output + ".lock"))) << w.args[0];
    EXPECT_NE(file_contents(dir.file(w.output)), before.at(w.output)) << w.args[0];
  }
}

// The sample table beside a data file has a lock of its own ("x" and "x.dat" share one table):
// while another run holds it, synth and convert say so and change nothing.
TEST(GesturetoolAttacks, SecondRunWritingTheSameSampleTableChangesNothing) {
  for (const Writer& w : WRITERS) {
    if (w.output != "out.dat") continue;  // the writers of data files
    TempDir dir;
    put_inputs(dir);
    dir.write("out.samples.tsv", "an earlier table\n");
    const int held = open(dir.file("out.samples.tsv.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const DirSnapshot before = snapshot(dir.path());
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), w.args, bounded());
    EXPECT_EQ(run.status, 2) << w.args[0];
    EXPECT_EQ(run.err, "gesturetool " + w.args[0] +
                           ": out.samples.tsv: another run holds it (out.samples.tsv.lock); nothing written\n");
    EXPECT_EQ(differences(snapshot(dir.path()), before), "") << w.args[0];
    close(held);
  }
}

// A lock file left by a run that was killed (SIGKILL leaves no chance to remove it) holds
// nobody: the next run takes it.
TEST(GesturetoolAttacks, LockFileOfAKilledRunDoesNotStopTheNext) {
  TempDir dir;
  put_inputs(dir);
  dir.write("out.dat.lock", "");
  const ProgramRun run = run_program(GESTURETOOL, dir.path(), {"synth", "out.dat", "--writers", "2"}, bounded());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dat.lock")));
}

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A signal while synth writes its 229 MB: the temporary and the lock go, the earlier file stays,
// and the run ends by the signal itself.
TEST(GesturetoolAttacks, SignalWhileWritingRemovesTheTemporaryAndEndsAsTheSignalWould) {
  for (const int sig : SIGNALS) {
    TempDir dir;
    dir.write("big.dat", "an earlier big.dat\n");
    const DirSnapshot before = snapshot(dir.path());
    RunOptions o = bounded();
    o.interrupt_signal = sig;
    o.interrupt_marker = "big.dat.lock";
    o.interrupt_after = 0.3;
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), {"synth", "big.dat", "--writers", "32767"}, o);
    EXPECT_EQ(run.status, 128 + sig) << sig << run.err;
    EXPECT_EQ(run.err, "") << sig;
    EXPECT_EQ(differences(snapshot(dir.path()), before), "") << sig;
  }
}

// Every other writer, a signal at a random moment of its short run: it ends by the signal or
// normally, and the directory holds the earlier output or the whole new one, nothing else.
TEST(GesturetoolAttacks, SignalAtARandomMomentLeavesTheEarlierOrTheNewOutput) {
  std::mt19937 random(13);
  for (const Writer& w : WRITERS) {
    TempDir dir;
    put_inputs(dir);
    const DirSnapshot before = snapshot(dir.path());
    ASSERT_EQ(run_program(GESTURETOOL, dir.path(), w.args).status, 0);
    const DirSnapshot after = snapshot(dir.path());
    for (int k = 0; k < 8; ++k) {
      restore(dir.path(), before);
      RunOptions o = bounded();
      o.interrupt_signal = SIGNALS[k % 4];
      o.interrupt_after = std::uniform_real_distribution<double>(0, 0.004)(random);
      const ProgramRun run = run_program(GESTURETOOL, dir.path(), w.args, o);
      const DirSnapshot now = snapshot(dir.path());
      if (run.status != 0) {
        EXPECT_EQ(run.status, 128 + o.interrupt_signal) << w.args[0] << run.err;
      }
      // Before the rename the earlier output, after it the new one; never a temporary or a lock.
      if (run.status == 0 || differences(now, before) != "") {
        EXPECT_EQ(differences(now, after), "") << w.args[0];
      }
    }
  }
}

// The SVG keeps the input's name in its title: a name that is not UTF-8 (Latin-1, a control
// character) is written with U+FFFD in its place, so the SVG stays well-formed XML.
// evaluate checks a data file once before any job: in memory of about the file's size, also for a
// file of 5 million one-point strokes (30 MB), whose records built in memory would take ten times that.
TEST(GesturetoolAttacks, EvaluateChecksADataFileInMemoryOfAboutItsSize) {
  TempDir dir;
  FixtureWriter w;
  w.record(48, 170);
  const FixtureGesture dots(30000, FixtureStroke{{1, 2}});
  for (int k = 0; k < 170; ++k) w.instance(dots);
  w.save(dir.file("big.dat"));
  FixtureWriter().record_of(48, {line_gesture(0, 0, 1, 1, 5)}).save(dir.file("one.dat"));
  RunOptions o = bounded();
  o.address_space_limit = 3 * static_cast<long long>(w.bytes().size()) + (64LL << 20);
  const ProgramRun run = run_program(
      GESTURETOOL, dir.path(), {"evaluate", "one.dat", "big.dat", "-o", "out", "--programs", "meantest", "--plan"}, o);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(
      file_contents(dir.file("out/evaluate.txt")).find("\nunit\tmeantest\t0\t" + dir.file("big.dat") + "\t1-32767\n"),
      std::string::npos);
}

TEST(GesturetoolAttacks, SvgOfAFileNameThatIsNotUtf8IsWellFormed) {
  TempDir dir;
  put_inputs(dir);
  const std::string data = "caf\xe9\x01<&.dat", log = "\xff\xfe" "answers.tsv";
  std::filesystem::copy_file(dir.file("in.dat"), dir.file(data));
  std::filesystem::copy_file(dir.file("answers.tsv"), dir.file(log));
  const std::string shown = "caf\xEF\xBF\xBD\xEF\xBF\xBD&lt;&amp;.dat";
  ProgramRun run = run_program(GESTURETOOL, dir.path(), {"render", data, "-o", "out.svg", "--code", "A"}, bounded());
  ASSERT_EQ(run.status, 0) << run.err;
  std::string svg = file_contents(dir.file("out.svg"));
  EXPECT_NE(svg.find("<text class=\"t\" x=\"4\" y=\"14\">" + shown + ": 2 samples</text>\n"), std::string::npos)
      << svg.substr(0, 600);
  run = run_program(GESTURETOOL, dir.path(), {"report", log, "-o", "out.svg"}, bounded());
  ASSERT_EQ(run.status, 0) << run.err;
  svg = file_contents(dir.file("out.svg"));
  EXPECT_NE(svg.find("<text x=\"4\" y=\"14\">\xEF\xBF\xBD\xEF\xBF\xBD" "answers.tsv: rows true"), std::string::npos)
      << svg.substr(0, 600);
}

// A UJI file saved with a UTF-8 byte order mark reads as the same file without it.
TEST(GesturetoolAttacks, UjiByteOrderMarkIsNoPartOfTheFirstSample) {
  TempDir dir;
  dir.write("plain.txt", UJI);
  dir.write("bom.txt", "\xEF\xBB\xBF" + std::string(UJI));
  const ProgramRun plain =
      run_program(GESTURETOOL, dir.path(), {"convert", "--from", "uji", "plain.txt", "-o", "plain.dat"}, bounded());
  const ProgramRun bom =
      run_program(GESTURETOOL, dir.path(), {"convert", "--from", "uji", "bom.txt", "-o", "bom.dat"}, bounded());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(bom.status, 0);
  EXPECT_EQ(bom.err, "");
  EXPECT_EQ(bom.out, std::regex_replace(plain.out, std::regex("plain"), "bom"));
  EXPECT_EQ(file_contents(dir.file("bom.dat")), file_contents(dir.file("plain.dat")));
}

}  // namespace

// An output that is a device or a pipe (-o /dev/stdout, a FIFO) is written where it is: renaming
// a temporary over it would put a regular file in its place (as root, even over /dev/null).
TEST(GesturetoolAttacks, AnOutputThatIsAPipeIsWrittenIntoThePipeAndStaysAPipe) {
  TempDir dir;
  ASSERT_EQ(run_program(GESTURETOOL, dir.path(), {"synth", "file.dat", "--writers", "1", "--classes", "A"}).status, 0);
  const std::string fifo = dir.path() + "/out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Held open for reading and writing so that neither side waits; the set fits the pipe's buffer.
  const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const ProgramRun run =
      run_program(GESTURETOOL, dir.path(), {"synth", "out.fifo", "--writers", "1", "--classes", "A"}, bounded());
  EXPECT_EQ(run.status, 0) << run.err;
  std::string piped;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) piped.append(buf, static_cast<std::size_t>(n));
  close(fd);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(piped, file_contents(dir.file("file.dat")));
  // No temporary, no lock, and no sample table beside the pipe (file.dat has its own).
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().filename() == "file.dat" || e.path().filename() == "file.samples.tsv" ||
                e.path().filename() == "out.fifo")
        << e.path();
}
