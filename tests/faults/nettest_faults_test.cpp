// Faults under nettest's work files: a full disk at each size where another file gives out, work
// files that cannot be created or written, a saved network cut short, and a full standard output.
// Each run ends with its message and status, the saved network and every weight file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "e2e.h"
#include "fault_support.h"
#include "net_files.h"

namespace {

namespace fs = std::filesystem;

FixtureGesture rising() { return line_gesture(500, 500, 2, 1, 50); }
FixtureGesture falling() { return line_gesture(500, 600, 2, -1, 50); }

const char* const TRAIN_AND_GUESS = "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 2 in f.dat\n";
const char* const GUESS_ONLY = "Guess columns 2 - 2 in f.dat\n";
const std::string SAVE_FAILED = "Can not write SAVENET.TMP in save_net\nSAVENET.ZUL left as it was\n";

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A file system of a given size over a fresh directory, for the disk that is really full (a
// per-file size limit never lets the weight files fit and their updates fail). Mounting needs root;
// |unavailable| says why it could not be had.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(long long bytes) {
    if (geteuid() != 0) {
      unavailable = "not run as root";
      return;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      unavailable = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallFileSystem() {
    if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  TempDir dir;
  std::string unavailable;  // "" once mounted

 private:
  bool mounted = false;
};

// Bytes a file of |length| bytes takes on the small file system: whole pages.
long long pages_of(long long length) {
  const long long page = sysconf(_SC_PAGESIZE);
  return (length + page - 1) / page * page;
}

// Whether every weight of |file| is one a fresh network draws: (q - 500) / 500 for q = 0..999.
bool only_fresh_weights(const std::string& file) {
  const std::string bytes = file_contents(file);
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    float w;
    std::memcpy(&w, bytes.data() + at, 4);
    const double q = std::round(w * 500.0 + 500.0);
    if (q < 0 || q > 999 || w != static_cast<float>((q - 500) / 500.0)) return false;
  }
  return true;
}

TEST(NettestFullFileSystem, AnUpdateOrASaveWithoutRoomEndsTheRunWithEveryFileWhole) {
  const long long weights =
      pages_of(WEIGHT_FILE_BYTES[0]) + pages_of(WEIGHT_FILE_BYTES[1]) + pages_of(WEIGHT_FILE_BYTES[2]);
  const long long small_files = 4 * pages_of(1);  // Control.txt, f.dat, SCRATCH.ZUL, guess.prn
  const struct Case {
    const char* what;
    bool saved_network;  // a trained SAVENET.ZUL is there to start from
    long long size;
    std::string out_tail;
    std::string err;
  } cases[] = {
      // The fresh weights fit; the first update's temp_1.dat (w3.dat's size) does not.
      {"fresh weights, no room to update", false, weights + small_files + pages_of(1) * 8,
       "Error updating w3.dat in TRAIN_NET; it stays as it was\n",
       "Can not write temp_1.dat to update w3.dat in TRAIN_NET: No space left on device; every weight file is "
       "whole, SAVENET.ZUL as last saved\n"},
      // The reloaded weights and every update fit (w2.dat's copy the largest), the save after pass 0
      // does not.
      {"reloaded weights, no room to save", true,
       pages_of(SAVENET_BYTES) + weights + small_files + pages_of(WEIGHT_FILE_BYTES[1]) + pages_of(1) * 8,
       "Can not write SAVENET.TMP in save_net\nSAVENET.ZUL left as it was\n",
       "Can not write SAVENET.TMP in save_net: No space left on device; SAVENET.ZUL left as it was\n"},
  };
  for (const Case& c : cases) {
    SmallFileSystem fs(c.size);
    if (!fs.unavailable.empty()) GTEST_SKIP() << "no small file system to fill (" << fs.unavailable << ")";
    const TempDir& dir = fs.dir;
    FixtureWriter file;
    file.record_of('A', {rising(), rising()});
    file.record_of('B', {falling(), falling()});
    file.save(dir.file("f.dat"));
    dir.write("Control.txt", TRAIN_AND_GUESS);
    if (c.saved_network) write_two_class_net(dir.file("SAVENET.ZUL"), 30.0f, 30.0f);
    const std::string saved = file_contents(dir.file("SAVENET.ZUL"));

    const ProgramRun run = run_program(NETTEST, dir.path());
    EXPECT_EQ(run.status, 255) << c.what << "\n" << run.out;
    EXPECT_TRUE(ends_with(run.out, c.out_tail)) << c.what << ":\n" << run.out;
    EXPECT_EQ(run.err, c.err) << c.what;
    const DirSnapshot now = snapshot(dir.path());
    for (int n = 0; n < 3; ++n) {
      ASSERT_EQ(now.count(WEIGHT_FILES[n]), 1u) << c.what;
      EXPECT_EQ(static_cast<long long>(now.at(WEIGHT_FILES[n]).size()), WEIGHT_FILE_BYTES[n]) << c.what;
      // Not one update reached the fresh weights.
      if (!c.saved_network) {
        EXPECT_TRUE(only_fresh_weights(dir.file(WEIGHT_FILES[n]))) << c.what << " " << n;
      }
    }
    EXPECT_EQ(file_contents(dir.file("SAVENET.ZUL")), saved) << c.what;  // none, or the one there before
    EXPECT_EQ(now.count("temp_1.dat"), 0u) << c.what;
    EXPECT_EQ(now.count("SAVENET.TMP"), 0u) << c.what;
  }
}

// A directory after one good run: a trained network that converges in one pass, its weight files,
// the scratch file, guess log and statistics. Each fault starts from this state.
class NettestFaults : public testing::Test {
 protected:
  void SetUp() override {
    FixtureWriter file;
    file.record_of('A', {rising(), rising()});
    file.record_of('B', {falling(), falling()});
    file.save(dir.file("f.dat"));
    dir.write("Control.txt", TRAIN_AND_GUESS);
    write_two_class_net(dir.file("SAVENET.ZUL"), 30.0f, 30.0f);
    good = run_program(NETTEST, dir.path());
    ASSERT_EQ(good.status, 1) << good.out << good.err;
    ASSERT_EQ(network_files_fault(dir.path()), "");
    before = snapshot(dir.path());
  }

  // Runs nettest from the good state under |options|, after |prepare| has changed the directory.
  template <typename Prepare>
  ProgramRun run_from_good_state(const RunOptions& options, const char* control, Prepare prepare) {
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    restore(dir.path(), before);
    dir.write("Control.txt", control);
    prepare();
    return run_program(NETTEST, dir.path(), {}, options);
  }

  // The saved network and the weight files as the good run left them.
  void expect_network_unchanged(const std::string& what) {
    const DirSnapshot now = snapshot(dir.path());
    for (const char* name : {"SAVENET.ZUL", "w1.dat", "w2.dat", "w3.dat"})
      EXPECT_TRUE(now.count(name) == 1 && now.at(name) == before.at(name)) << what << ": " << name << " changed";
    for (const char* temp : {"temp_1.dat", "SAVENET.TMP"})  // none left, unless the test put a directory there
      EXPECT_TRUE(now.count(temp) == 0 || now.at(temp) == "<dir>") << what << ": " << temp << " left";
  }

  TempDir dir;
  ProgramRun good;
  DirSnapshot before;
  int held_fd = -1;
};

TEST_F(NettestFaults, FullDiskWhereEachWorkFileGivesOut) {
  struct Case {
    long long limit;
    int status;
    std::string out_tail;  // how standard output ends
    std::string err;
    bool network_unchanged;
  };
  const Case cases[] = {
      // The scratch file takes no record, or only the first.
      {0, 2, "Halvek ch= A   Features : 148    1.0\nError writing SCRATCH.ZUL\n", "", true},
      {594 + 100, 2, "Halvek ch= B   Features : 148    1.0\nError writing SCRATCH.ZUL\n", "", true},
      // The scratch file fits, no weight file does: the reload fails, then the fresh weights.
      {2 * 594, 255, "Can not load w1.dat from SAVENET file\n\n\nwrite failed, w1, with return code -1 0\n\n",
       "Can not write w1.dat in INIT_NET: File too large\n", true},
      // w1.dat fits, w2.dat does not: the fresh w1.dat is whole, w2.dat and w3.dat stay as they were.
      {400000, 255,
       "Can not load w2.dat from SAVENET file\nw1 -- Records are now on disk \n"
       "\n\n_write failed, w2, with return code -1 0\n\n",
       "Can not write w2.dat in INIT_NET: File too large\n", false},
      // Every weight file fits, the saved network does not: the first save ends the run, the old
      // saved network stays.
      {SAVENET_BYTES - 1, 255, SAVE_FAILED,
       "Can not write SAVENET.TMP in save_net: File too large; SAVENET.ZUL left as it was\n", false},
  };
  for (const Case& c : cases) {
    RunOptions full_disk;
    full_disk.file_size_limit = c.limit;
    const ProgramRun run = run_from_good_state(full_disk, TRAIN_AND_GUESS, [] {});
    const std::string what = "limit " + std::to_string(c.limit);
    EXPECT_EQ(run.status, c.status) << what;
    EXPECT_TRUE(ends_with(run.out, c.out_tail)) << what << ":\n" << run.out;
    EXPECT_EQ(run.err, c.err) << what;
    if (c.network_unchanged) expect_network_unchanged(what);
    DirSnapshot now = snapshot(dir.path());
    for (int n = 0; n < 3; ++n)
      EXPECT_EQ(static_cast<long long>(now[WEIGHT_FILES[n]].size()), WEIGHT_FILE_BYTES[n]) << what;
    EXPECT_EQ(now["SAVENET.ZUL"], before.at("SAVENET.ZUL")) << what;
    EXPECT_EQ(now.count("temp_1.dat"), 0u) << what;
    EXPECT_EQ(now.count("SAVENET.TMP"), 0u) << what;
  }

  // Room for the saved network: the run is the one without a limit.
  const ProgramRun unlimited = run_from_good_state({}, TRAIN_AND_GUESS, [] {});
  const DirSnapshot unlimited_files = snapshot(dir.path());
  RunOptions room;
  room.file_size_limit = SAVENET_BYTES;
  const ProgramRun run = run_from_good_state(room, TRAIN_AND_GUESS, [] {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(network_files_fault(dir.path()), "");
  EXPECT_EQ(differences(snapshot(dir.path()), unlimited_files), "");
}

TEST_F(NettestFaults, WorkFilesThatCannotBeCreatedOrWritten) {
  auto directory_at = [&](const char* name) {
    return [this, name] {
      fs::remove(dir.file(name));
      fs::create_directory(dir.file(name));
    };
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* control;
    int status;
    std::string out_part;  // standard output holds this
    std::string err;
    bool network_unchanged;
  };
  const Case cases[] = {
      // The guess log cannot be opened: the run goes on without it.
      {"guess.prn a directory", directory_at("guess.prn"), TRAIN_AND_GUESS, 1, "\nScore: 2/2 = 100.0%",
       "Can not open guess.prn.\n", false},
      // The statistic is not written, the run goes on.
      {"feature.sta a directory", directory_at("feature.sta"), TRAIN_AND_GUESS, 1, "\nScore: 2/2 = 100.0%",
       "Can not open FEATURE.STA\n", false},
      {"SCRATCH.ZUL a directory", directory_at("SCRATCH.ZUL"), TRAIN_AND_GUESS, 2,
       "Can not open SCRATCH.ZUL in rec_InitRecognizer\n", "", true},
      // Without its lock a run touches nothing.
      {"nettest.lock a directory", directory_at("nettest.lock"), TRAIN_AND_GUESS, 2, "",
       "Can not open nettest.lock: Is a directory; nothing was changed\n", true},
      // Every weight file is written under the temporary name: neither the reload nor fresh weights
      // can be written, and the old files stay.
      {"temp_1.dat a directory", directory_at("temp_1.dat"), TRAIN_AND_GUESS, 255,
       "Can not open temp_1.dat in load_net\nCan not open temp_1.dat in INIT_NET\n\n\nwrite failed, w1, with return "
       "code -1 0\n",
       "Can not write w1.dat in INIT_NET: Is a directory\n", true},
      {"w2.dat a directory", directory_at("w2.dat"), TRAIN_AND_GUESS, 255,
       "Can not load w2.dat from SAVENET file\nw1 -- Records are now on disk \n\n\n_write failed, w2, with return code "
       "-1 0\n",
       "Can not write w2.dat in INIT_NET: Is a directory\n", false},
      // The saved network cannot be read nor replaced: fresh weights, both saves abandoned.
      {"SAVENET.ZUL a directory",
       [this] { fs::remove(dir.file("SAVENET.ZUL")), fs::create_directory(dir.file("SAVENET.ZUL")); }, GUESS_ONLY, 1,
       "Can not read parms of SAVENET file\n", "", false},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_from_good_state({}, c.control, c.prepare);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_NE(run.out.find(c.out_part), std::string::npos) << c.what << ":\n" << run.out;
    EXPECT_EQ(run.err, c.err) << c.what;
    if (c.network_unchanged) expect_network_unchanged(c.what);
    EXPECT_FALSE(fs::exists(dir.file("temp_1.dat")) && !fs::is_directory(dir.file("temp_1.dat"))) << c.what;
    EXPECT_FALSE(fs::exists(dir.file("SAVENET.TMP"))) << c.what;
    for (int n = 0; n < 3; ++n) {
      const std::string w = dir.file(WEIGHT_FILES[n]);
      if (!fs::is_directory(w)) {
        EXPECT_EQ(static_cast<long long>(fs::file_size(w)), WEIGHT_FILE_BYTES[n]) << c.what;
      }
    }
  }
  // A guess log or statistic that cannot take its lines (a full device) is Recognizer.TextWorkFiles-
  // ThatCannotBeWritten in network_tests: a link to /dev/full at their names is now replaced (below).
}

// Regression: the work files were opened through whatever stood at their names, so a symlink
// planted at temp_1.dat left the user's file it named holding weights. Each name now gets a new
// file (or, for the two temporaries, none is left); what the links named stays as it was.
TEST_F(NettestFaults, SymlinksPlantedAtTheWorkFilesAreReplacedNotWrittenThrough) {
  const ProgramRun plain = run_from_good_state({}, TRAIN_AND_GUESS, [] {});
  DirSnapshot expected = snapshot(dir.path());
  const char* const work_files[] = {"temp_1.dat", "SAVENET.TMP", "SCRATCH.ZUL", "guess.prn", "feature.sta"};
  struct Case {
    const char* what;
    const char* target;  // of every link, relative to the run directory
  };
  RunOptions bounded;  // through the links the three weight files became one, and training never ended
  bounded.kill_after = 60;
  for (const Case& c : {Case{"links to mine.txt", "mine.txt"}, Case{"dangling links", "planted.txt"},
                        Case{"links to the full device", "/dev/full"}}) {
    const ProgramRun run = run_from_good_state(bounded, TRAIN_AND_GUESS, [&] {
      dir.write("mine.txt", "my own file\n");
      for (const char* name : work_files) {
        fs::remove(dir.file(name));
        fs::create_symlink(c.target, dir.file(name));
      }
    });
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
    EXPECT_EQ(run.err, plain.err) << c.what;
    EXPECT_EQ(mask_timing(run.out.substr(run.out.rfind("\nScore"))), "\nScore: 2/2 = 100.0% in T seconds (R chars/sec)\n")
        << c.what;
    EXPECT_EQ(file_contents(dir.file("mine.txt")), "my own file\n") << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("planted.txt")))) << c.what;
    for (const char* name : work_files)
      EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.file(name)))) << c.what << ": " << name;
    DirSnapshot now = snapshot(dir.path());
    now.erase("mine.txt");
    EXPECT_EQ(differences(now, expected), "") << c.what;
    EXPECT_EQ(network_files_fault(dir.path()), "") << c.what;
  }
}

TEST_F(NettestFaults, SavedNetworkCutShortIsReportedAndReplaced) {
  const std::string saved = before.at("SAVENET.ZUL");
  const struct {
    std::size_t length;
    std::string message;
  } cuts[] = {
      {0, "Can not read parms of SAVENET file\n"},
      {7, "Can not read parms of SAVENET file\n"},
      {8, "SAVENET file has 8 bytes, not 1956268\n"},
      {355208, "SAVENET file has 355208 bytes, not 1956268\n"},
      {saved.size() - 1, "SAVENET file has 1956267 bytes, not 1956268\n"},
  };
  for (const auto& cut : cuts) {
    const ProgramRun run =
        run_from_good_state({}, GUESS_ONLY, [&] { dir.write("SAVENET.ZUL", saved.substr(0, cut.length)); });
    EXPECT_EQ(run.status, 1) << cut.length;
    EXPECT_NE(run.out.find(cut.message + "w1 -- Records are now on disk \n"), std::string::npos)
        << cut.length << run.out;
    EXPECT_EQ(network_files_fault(dir.path()), "") << cut.length;
  }
}

TEST_F(NettestFaults, FullStandardOutputIsAFatalErrorWithTheNetworkSaved) {
  RunOptions full;
  full.stdout_path = "/dev/full";
  const ProgramRun run = run_from_good_state(full, TRAIN_AND_GUESS, [] {});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "\n****Fatal Error: ***Error writing standard output: No space left on device!\n");
  EXPECT_EQ(network_files_fault(dir.path()), "");
  EXPECT_EQ(file_contents(dir.file("guess.prn")), before.at("guess.prn"));
}

}  // namespace

namespace {

const std::string BANNER = "VEXIL TEST HARNESS for Recognition Contest -- Version 1.0\nVersion uses incremental I/O";
const std::string HELD = "Another nettest run holds this directory (nettest.lock); nothing was changed\n";

TEST_F(NettestFaults, ADirectoryHeldByAnotherRunIsLeftAsItWas) {
  const ProgramRun run = run_from_good_state({}, TRAIN_AND_GUESS, [this] {
    const int fd = open(dir.file("nettest.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);  // held until closed below
    before = snapshot(dir.path());
    held_fd = fd;
  });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, BANNER);
  EXPECT_EQ(run.err, HELD);
  EXPECT_EQ(differences(snapshot(dir.path()), before), "");
  close(held_fd);
  // Once free, the directory is the next run's.
  const ProgramRun next = run_program(NETTEST, dir.path());
  EXPECT_EQ(next.status, 1) << next.err;
}

TEST(NettestTwoRuns, TheSecondRunInOneDirectoryEndsWith2AndTheFirstGoesOnWhole) {
  // The first trains on and on (one stroke as two classes) until the break key stops it.
  TempDir dir;
  FixtureWriter file;
  file.record_of('A', {rising()});
  file.record_of('B', {rising()});
  file.save(dir.file("f.dat"));
  dir.write("Control.txt", "Train on columns 1 - 1 in f.dat\nGuess columns 1 - 1 in f.dat\n");
  RunOptions until_break;
  until_break.interrupt_marker = "SAVENET.ZUL";  // saved after pass 0
  until_break.interrupt_after = 1.0;
  ProgramRun first;
  std::thread running([&] { first = run_program(NETTEST, dir.path(), {}, until_break); });

  for (int ms = 0; ms < 20000 && !fs::exists(dir.file("SAVENET.ZUL")); ++ms) usleep(1000);
  RunOptions bounded;  // a second run that trained too would never end by itself
  bounded.interrupt_after = 5.0;
  const ProgramRun second = run_program(NETTEST, dir.path(), {"--answers", "answers.tsv"}, bounded);
  running.join();

  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.out, BANNER);
  EXPECT_EQ(without_overlap_warnings(second.err), HELD);
  EXPECT_EQ(first.status, 99) << first.out.substr(first.out.size() > 2000 ? first.out.size() - 2000 : 0);
  EXPECT_EQ(without_overlap_warnings(first.err), "");
  EXPECT_EQ(count_of(first.out, "Error updating"), 0u);
  EXPECT_EQ(network_files_fault(dir.path()), "");
  EXPECT_EQ(file_contents(dir.file("SCRATCH.ZUL")).size(), 2u * 594);  // the first run's, not truncated
  EXPECT_FALSE(fs::exists(dir.file("answers.tsv")));
}

}  // namespace
