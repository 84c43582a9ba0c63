// Runs a built program the way a user does: in a directory of its own, capturing both streams.
#pragma once

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
  std::string out;           ///< standard output
  std::string err;           ///< error stream
  int status = -1;           ///< exit status; 128 + signal number when a signal ended it
  bool interrupted = false;  ///< the interrupt was sent (see RunOptions::interrupt_after)
};

/// Faults a run can be put under.
struct RunOptions {
  /// Largest file the program may write, in bytes (RLIMIT_FSIZE): a write past it fails with
  /// EFBIG, as on a full disk (SIGXFSZ is ignored, so the write fails rather than killing the
  /// program). The captured streams are pipes and not subject to it. -1: no limit.
  long long file_size_limit = -1;
  /// A file to take standard output instead of capturing it (say "/dev/full"); "" captures.
  std::string stdout_path;
  /// Sends the interrupt signal this many seconds after the file |interrupt_marker| (a name in the run
  /// directory) first exists, or after the start when the marker is ""; negative: never. A file
  /// the program makes tells the moment better than its buffered output can.
  double interrupt_after = -1.0;
  std::string interrupt_marker;
  /// Ends the run with SIGKILL this many seconds after the start (status 137); negative: never.
  double kill_after = -1.0;
  /// The signal interrupt_after sends.
  int interrupt_signal = SIGINT;
  /// Largest address space of the program in bytes (RLIMIT_AS), so that a run asking for more
  /// memory sees its allocations fail; -1: no limit. Under AddressSanitizer, whose shadow memory
  /// alone is larger than any such limit, the same bound is its hard_rss_limit_mb instead.
  long long address_space_limit = -1;
};

/// Runs |exe| with |args| in |dir| and waits for it.
/// |text| split at white space into words, as a shell splits a line without quotes.
std::vector<std::string> split_words(const std::string& text);

ProgramRun run_program(const std::string& exe, const std::string& dir, const std::vector<std::string>& args = {},
                       const RunOptions& options = {});

/// A fresh empty directory under the system's temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  /// Writes |text| into the file |name| of the directory.
  void write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

/// The whole contents of the file |path|; "" when it cannot be read.
std::string file_contents(const std::filesystem::path& path);

/// A fresh TempDir that is the current directory for the lifetime of the object, for code that
/// works in the current directory (the network's work files; commands run in-process, whose
/// messages then name files just as the test gave them). The previous directory comes back after.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string previous_;
};
