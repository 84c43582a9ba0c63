// gesturetool evaluate attacked from outside: --force over a directory that is not an
// evaluation, names with control characters, a second run of the same directory, paths that name
// two places, symlinks planted where evaluate writes, signals and SIGKILL at bad moments, a run
// pinned to one CPU and a full memory directory. Programs are the built ones or shell scripts
// standing in for them.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "e2e.h"
#include "fault_support.h"

namespace {

namespace fs = std::filesystem;

const std::string PROGRAMS_DIR = fs::path(CORRTEST).parent_path().string();
const char* const RESULTS[] = {"results.csv", "results.json", "per_class.csv", "pairwise.csv", "report.html",
                               "per_writer.csv"};
// How a stand-in program ends: as a real program, whose answers log and score line are those of
// its test (evaluate believes no other).
const std::string SCORE = "exec '" + PROGRAMS_DIR + "/meantest' \"$@\"\n";

// Every file and directory under |dir| by relative path, a file with its bytes, a symlink with
// its target; nothing is followed.
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> t;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink())
      t[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      t[rel] = "<dir>";
    else  // the bytes, shortened to a digest when long
      t[rel] = it->file_size() < 200 ? file_contents(it->path())
                                     : std::to_string(std::hash<std::string>{}(file_contents(it->path())));
  }
  return t;
}

// An executable shell script in |dir|, standing in for a program.
void script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::create_directories(dir);
  std::ofstream(dir / name) << "#!/bin/sh\n" << body;
  fs::permissions(dir / name, fs::perms::owner_all);
}

// True once |pid| has ended (gone, or a zombie no one has reaped yet); waits up to 10 s.
bool ended(pid_t pid) {
  for (int k = 0; k < 500; ++k) {
    const std::string stat = file_contents("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A small memory file system of its own (needs root), for a memory directory that is full.
class SmallMemory {
 public:
  explicit SmallMemory(long long bytes) {
    if (geteuid() != 0) return;
    mounted = mount("tmpfs", dir.path().c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
  }
  ~SmallMemory() {
    if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
  }
  SmallMemory(const SmallMemory&) = delete;
  SmallMemory& operator=(const SmallMemory&) = delete;
  TempDir dir;
  bool mounted = false;
};

class EvaluateAttacks : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"synth", "train.dat", "--writers", "6", "--seed", "1"}).status, 0);
    ASSERT_EQ(run({"synth", "test.dat", "--writers", "3", "--seed", "2"}).status, 0);
  }
  void TearDown() override { unsetenv("GESTURETOOL_MEMORY_DIR"); }
  ProgramRun run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(GESTURETOOL, tmp.path(), args, options);
  }
  std::vector<std::string> evaluate(const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"evaluate", tmp.file("train.dat"), tmp.file("test.dat"), "-o", out};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  TempDir tmp;
};

TEST_F(EvaluateAttacks, ForceRemovesOnlyWhatAnEarlierEvaluationMade) {
  const std::string tail = "; --force replaces only what gesturetool evaluate made; nothing removed\n";
  // A directory of programs, as -o . would name it.
  script(tmp.file("bin"), "corrtest", "exit 0\n");
  // A user's work that is no evaluation at all.
  fs::create_directories(tmp.file("mywork/corrtest"));
  tmp.write("mywork/corrtest/notes.txt", "my notes\n");
  // Earlier evaluations with something of the user's added.
  for (const char* d : {"e1", "e2", "e3"}) ASSERT_EQ(run(evaluate(d, {"--programs", "meantest", "--plan"})).status, 0);
  tmp.write("e1/notes.txt", "my notes\n");
  fs::create_directories(tmp.file("e2/corrtest"));
  tmp.write("e2/corrtest/notes.txt", "my notes\n");
  fs::remove(tmp.file("e3/meantest/job.txt"));  // a directory at a job's place without its job file
  const struct {
    std::string dir, cwd, error;
  } cases[] = {
      {"mywork", tmp.path(), "mywork: not an earlier evaluation (no evaluate.txt)" + tail},
      {".", tmp.file("bin"), ".: not an earlier evaluation (no evaluate.txt)" + tail},
      {"e1", tmp.path(), "e1/notes.txt: not made by gesturetool evaluate" + tail},
      {"e2", tmp.path(), "e2/corrtest: not made by gesturetool evaluate" + tail},
      {"e3", tmp.path(), "e3/meantest: not made by gesturetool evaluate" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const auto before = tree(tmp.path());
    const ProgramRun r = run_program(GESTURETOOL, c.cwd, evaluate(c.dir, {"--programs", "codetest", "--force"}));
    EXPECT_EQ(r.err, "gesturetool evaluate: " + c.error);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(tree(tmp.path()), before);
  }
  // Without the foreign file the earlier evaluation goes whole, its programs as well as the new run's.
  fs::remove(tmp.file("e1/notes.txt"));
  const ProgramRun r = run(evaluate("e1", {"--programs", "codetest", "--force", "--plan"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(tmp.file("e1/meantest")));
  EXPECT_TRUE(fs::exists(tmp.file("e1/codetest/job.txt")));
}

TEST_F(EvaluateAttacks, ControlCharactersInPathsAreRefusedAndJobsTxtQuotesEveryWord) {
  fs::copy_file(tmp.file("test.dat"), tmp.file("t\x01.dat"));
  script(tmp.file("b\x01in"), "p", "exit 1\n");
  const std::string tail = ": the path holds a control character, which a line of jobs.txt or Control.txt cannot hold\n";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {evaluate("x\ntouch INJECTED #", {"--plan"}), "x\\x0atouch INJECTED #" + tail},
      {evaluate("x\x1b]52;c;aGk=\x07", {"--plan"}), "x\\x1b]52;c;aGk=\\x07" + tail},
      {{"evaluate", "train.dat", "t\x01.dat", "-o", "out", "--plan"}, "t\\x01.dat" + tail},
      {evaluate("out", {"--programs", "p", "--bin", "b\x01in", "--plan"}), tmp.path() + "/b\\x01in/p" + tail},
  };
  for (const auto& c : cases) {
    const auto before = tree(tmp.path());
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.err, "gesturetool evaluate: " + c.error);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(tree(tmp.path()), before);
  }
  // Every word of a line of jobs.txt is quoted, gesturetool's own path and the words between.
  ASSERT_EQ(run(evaluate("it's", {"--programs", "meantest", "--plan"})).status, 0);
  EXPECT_EQ(file_contents(tmp.file("it's/jobs.txt")), "'" + fs::canonical(GESTURETOOL).string() +
                                                          "' 'evaluate' '--job' '" + tmp.path() + "/it'\\''s/meantest'\n");
}

TEST_F(EvaluateAttacks, ASecondRunOfTheSameDirectoryIsRefused) {
  ASSERT_EQ(run(evaluate("planned", {"--programs", "meantest", "--plan"})).status, 0);
  const std::string out = tmp.file("out"), planned = tmp.file("planned");
  const struct {
    std::vector<std::string> args;
    std::string lock, error;
  } cases[] = {
      {evaluate("out", {"--plan"}), out + ".lock", out + ": another run holds it (" + out + ".lock); nothing written\n"},
      {{"evaluate", "--collect", "planned"}, planned + ".lock",
       planned + ": another run holds it (" + planned + ".lock); nothing written\n"},
  };
  for (const auto& c : cases) {
    const int fd = open(c.lock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const auto before = tree(tmp.path());
    const ProgramRun r = run(c.args);
    close(fd);
    EXPECT_EQ(r.err, "gesturetool evaluate: " + c.error);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(tree(tmp.path()), before);
    fs::remove(c.lock);
  }
  // A dangling symlink at a lock's name does not turn the lock off.
  ASSERT_EQ(symlink("nowhere", tmp.file("out.lock").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tmp.file("s.dat.lock").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } dangling[] = {
      {evaluate("out", {"--plan"}),
       "gesturetool evaluate: " + out + ": its lock " + out + ".lock is a symbolic link; nothing written\n"},
      {{"synth", "s.dat"}, "gesturetool synth: s.dat: its lock s.dat.lock is a symbolic link; nothing written\n"},
  };
  for (const auto& c : dangling) {
    const auto before = tree(tmp.path());
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(tree(tmp.path()), before);
  }
}

TEST_F(EvaluateAttacks, EachPathIsResolvedOnceAndTheProgramsSeeTheFilesChecked) {
  // link -> real/sub: link/.. is real, not the directory link is in.
  fs::create_directories(tmp.file("real/sub"));
  fs::create_symlink("real/sub", tmp.file("link"));
  // An older evaluation at real/old: a run into link/../old must not take it for its own.
  ASSERT_EQ(run(evaluate(tmp.file("real/old"), {"--programs", "meantest"})).status, 0);
  const ProgramRun r = run(evaluate("link/../old", {"--programs", "codetest"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool evaluate: link/../old is not empty (an earlier evaluation?); --force replaces it\n");
  EXPECT_FALSE(fs::exists(tmp.file("old")));
  // The data file the programs are given is the one that was checked.
  ASSERT_EQ(run({"synth", "real/train.dat", "--writers", "2", "--seed", "7"}).status, 0);
  ASSERT_EQ(run({"evaluate", "link/../train.dat", "test.dat", "-o", "new", "--programs", "meantest", "--plan"}).status,
            0);
  EXPECT_EQ(file_contents(tmp.file("new/meantest/Control.txt")),
            "Train on columns 1 - 32767 in " + tmp.file("real/train.dat") + "\nGuess columns 1 - 32767 in " +
                tmp.file("test.dat") + "\n");
}

// A --bin of links named as the programs they stand for (two builds side by side): the link's own
// name is the program's, so its job is run, not refused as a name the plan does not know.
TEST_F(EvaluateAttacks, AProgramThatIsALinkUnderItsOwnNameIsRun) {
  fs::create_directories(tmp.file("bin"));
  fs::create_symlink(PROGRAMS_DIR + "/meantest", tmp.file("bin/mine"));
  const ProgramRun r = run(evaluate("out", {"--programs", "mine", "--bin", "bin"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_contents(tmp.file("out/mine/job.txt")).substr(0, 5 + 4 + 1 + 8 + tmp.file("bin/mine").size() + 1),
            "name\tmine\nprogram\t" + tmp.file("bin/mine") + "\n");
}

TEST_F(EvaluateAttacks, APathTooLongOnceMadeAbsoluteIsRefusedAtTheStart) {
  // A working directory of some 3,900 bytes, and names in it that are short as given.
  std::string deep = tmp.path();
  while (deep.size() < 3900) deep += "/" + std::string(200, 'd');
  fs::create_directories(deep);
  const std::string name = std::string(240, 'n');
  const int at = open(deep.c_str(), O_DIRECTORY | O_RDONLY);
  ASSERT_GE(at, 0);
  ASSERT_EQ(mkdirat(at, "d", 0755), 0);
  const std::string data = file_contents(tmp.file("train.dat"));
  const int fd = openat(at, ("d/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd), close(at);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"evaluate", "d/" + name, tmp.file("test.dat"), "-o", "out", "--plan"},
       "d/" + name + ": " + std::to_string(deep.size() + 3 + name.size()) +
           " bytes once made absolute, longer than a path may be (4095)\n"},
      {{"evaluate", tmp.file("train.dat"), tmp.file("test.dat"), "-o", "d/" + std::string(150, 'o'), "--plan"},
       "d/" + std::string(150, 'o') + ": the files of its jobs would have paths longer than a path may be (4095)\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run_program(GESTURETOOL, deep, c.args);
    EXPECT_EQ(r.err, "gesturetool evaluate: " + c.error);
    EXPECT_EQ(r.status, 2);
  }
}

TEST_F(EvaluateAttacks, NoFileIsWrittenThroughASymlinkPlantedInAJob) {
  const fs::path bin = tmp.file("bin"), mem = tmp.file("mem");
  fs::create_directories(mem);
  setenv("GESTURETOOL_MEMORY_DIR", mem.c_str(), 1);
  script(bin, "nettest", "echo weights > w1.dat\n" + SCORE);
  ASSERT_EQ(run(evaluate("out", {"--programs", "nettest", "--bin", bin.string(), "--plan"})).status, 0);
  tmp.write("victim.txt", "mine\n");
  for (const char* f : {"w1.dat", "run.txt"})
    ASSERT_EQ(symlink(tmp.file("victim.txt").c_str(), tmp.file("out/nettest/" + std::string(f)).c_str()), 0);
  const ProgramRun r = run({"evaluate", "--job", "out/nettest"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_contents(tmp.file("victim.txt")), "mine\n");
  EXPECT_EQ(file_contents(tmp.file("out/nettest/w1.dat")), "weights\n");
  EXPECT_FALSE(fs::is_symlink(tmp.file("out/nettest/w1.dat")));
}

// Another user planting symlinks at the job's stream files as fast as it can, while 20 jobs start.
TEST_F(EvaluateAttacks, TheStreamsOfAJobAreNeverOpenedThroughAPlantedSymlink) {
  ASSERT_EQ(run({"synth", "wide.dat", "--writers", "20", "--seed", "3"}).status, 0);
  script(tmp.file("bin"), "quick", "echo out; echo err >&2\n" + SCORE);
  tmp.write("victim.txt", "mine\n");
  std::atomic<bool> stop = false;
  std::thread planter([&] {
    while (!stop)
      for (int k = 1; k <= 20; ++k)
        for (const char* f : {"stdout.txt", "stderr.txt"})
          symlink(tmp.file("victim.txt").c_str(), tmp.file("out/quick/shard-" + std::to_string(k) + "/" + f).c_str());
  });
  const ProgramRun r = run({"evaluate", "train.dat", "wide.dat", "-o", "out", "--programs", "quick", "--bin",
                            tmp.file("bin"), "--shards", "20", "-j", "4"});
  stop = true;
  planter.join();
  EXPECT_EQ(file_contents(tmp.file("victim.txt")), "mine\n");
  (void)r;
}

TEST_F(EvaluateAttacks, ASignalWhileTheResultsAreWrittenLeavesThemWhole) {
  // 40 writers to test on, in two shards: the results take some 35 ms to write, from the first
  // merged log on. A signal sent then finds them being written; one that comes too late (a busy
  // machine) is sent again in a fresh run.
  ASSERT_EQ(run({"synth", "test.dat", "--writers", "40", "--seed", "2"}).status, 0);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    bool came = false;
    for (int attempt = 0; attempt < 5 && !came; ++attempt) {
      const std::string out = "out" + std::to_string(sig) + "-" + std::to_string(attempt);
      RunOptions o;
      o.interrupt_after = 0;
      o.interrupt_marker = out + "/corrtest/answers.tsv";
      o.interrupt_signal = sig;
      const ProgramRun r = run(evaluate(out, {"--programs", "corrtest,meantest,shapetest", "--shards", "2"}), o);
      came = r.err.find("gesturetool evaluate: signal " + std::to_string(sig) +
                        " came while the results were written; they are whole\n") != std::string::npos;
      if (came) {
        EXPECT_EQ(r.status, 128 + sig);
      }
      for (const char* f : RESULTS) EXPECT_TRUE(fs::is_regular_file(tmp.file(out + "/" + f))) << f;
      for (const auto& [name, bytes] : tree(tmp.file(out))) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
    EXPECT_TRUE(came);
  }
}

TEST_F(EvaluateAttacks, AKilledRunTakesItsProgramsAlongAndTheNextCleansItsMemoryDirectory) {
  const fs::path bin = tmp.file("bin"), mem = tmp.file("mem");
  fs::create_directories(mem / "gesturetool-nettest-notours");  // no mark of a run: left alone
  setenv("GESTURETOOL_MEMORY_DIR", mem.c_str(), 1);
  // The marker appears whole (written aside, then renamed): the kill must not find it empty.
  script(bin, "nettest", "if [ ! -e " + tmp.file("quick") + " ]; then echo $$ > " + tmp.file("pid.part") + " && mv " +
                             tmp.file("pid.part") + " " + tmp.file("nettest.pid") + "; exec sleep 30; fi\n" + SCORE);
  RunOptions o;
  o.interrupt_after = 0;
  o.interrupt_marker = "nettest.pid";
  o.interrupt_signal = SIGKILL;
  const ProgramRun killed = run(evaluate("out1", {"--programs", "nettest", "--bin", bin.string()}), o);
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  const pid_t child = std::stoi(file_contents(tmp.file("nettest.pid")));
  EXPECT_TRUE(ended(child));
  if (!ended(child)) kill(child, SIGKILL);
  EXPECT_EQ(std::distance(fs::directory_iterator(mem), fs::directory_iterator()), 2L);  // the dead run's, and not ours
  tmp.write("quick", "");
  const ProgramRun next = run(evaluate("out2", {"--programs", "nettest", "--bin", bin.string()}));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(tree(mem.string()), (std::map<std::string, std::string>{{"gesturetool-nettest-notours", "<dir>"}}));
}

TEST_F(EvaluateAttacks, ASignalIgnoredWhenTheRunStartedStaysIgnored) {
  // nohup: the hang-up ignored, by evaluate and by the programs it starts (one sends it itself).
  script(tmp.file("bin"), "slow", "kill -HUP $$\necho $$ > " + tmp.file("slow.pid") + "\nsleep 0.3\n" + SCORE);
  RunOptions o;
  o.interrupt_after = 0;
  o.interrupt_marker = "slow.pid";
  o.interrupt_signal = SIGHUP;
  std::vector<std::string> args = evaluate("out", {"--programs", "slow", "--bin", tmp.file("bin")});
  args.insert(args.begin(), GESTURETOOL);
  const ProgramRun r = run_program("/usr/bin/nohup", tmp.path(), args, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_contents(tmp.file("out/slow/run.txt")).substr(0, 9), "status 1\n");
  EXPECT_TRUE(fs::is_regular_file(tmp.file("out/report.html")));
}

TEST_F(EvaluateAttacks, TheDefaultJobsAreTheCpusTheRunMayUse) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::size_t cpu = 0;
  while (!CPU_ISSET(cpu, &set)) ++cpu;
  // Each notes when it finds another at work.
  const std::string busy = tmp.file("busy"), overlap = tmp.file("overlap.txt");
  for (const char* p : {"p1", "p2", "p3"})
    script(tmp.file("bin"), p,
           "mkdir " + busy + " 2>/dev/null || echo $0 >> " + overlap + "\nsleep 0.2\nrmdir " + busy + "\n" + SCORE);
  std::vector<std::string> args = evaluate("out", {"--programs", "p1,p2,p3", "--bin", tmp.file("bin")});
  args.insert(args.begin(), {"-c", std::to_string(cpu), GESTURETOOL});
  const ProgramRun r = run_program("/usr/bin/taskset", tmp.path(), args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(overlap)) << file_contents(overlap);
}

TEST_F(EvaluateAttacks, AFullMemoryDirectoryIsNamedAndTheJobWorksInDir) {
  const struct {
    long long memory, work;  // bytes of the memory file system, and of the work file written
    std::string says;        // what is said of it, before the name of the job directory
  } cases[] = {
      // Too small from the start: the job never goes there.
      {64 << 10, 1 << 20, " MB free, too little for nettest's work files; it works in "},
      // Room at the start that the job's files then fill: the job runs again in DIR.
      {18 << 20, 20 << 20, " ran out of space; nettest runs again in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory);
    SmallMemory mem(c.memory);
    if (!mem.mounted) GTEST_SKIP() << "a small memory file system needs root";
    setenv("GESTURETOOL_MEMORY_DIR", mem.dir.path().c_str(), 1);
    const std::string out = "out" + std::to_string(c.memory);
    script(tmp.file("bin"), "nettest",
           "pwd > " + tmp.file("where.txt") + "\nhead -c " + std::to_string(c.work) + " /dev/zero > w1.dat || exit 255\n" +
               SCORE);
    const ProgramRun r = run(evaluate(out, {"--programs", "nettest", "--bin", tmp.file("bin")}));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string job = tmp.file(out + "/nettest");
    EXPECT_EQ(file_contents(tmp.file("where.txt")), job + "\n");
    EXPECT_NE(r.err.find("gesturetool evaluate: the memory directory " + mem.dir.path()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says + job + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(job + "/w1.dat"), static_cast<std::uintmax_t>(c.work));
    EXPECT_TRUE(fs::is_empty(mem.dir.path()));
  }
}

}  // namespace
