// Runs a built program the way a user does: in a directory of its own, capturing both streams.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  std::string out;  ///< standard output
  std::string err;  ///< error stream
  int status = -1;  ///< exit status; 128 + signal number when a signal ended it
};

/// Runs |exe| with |args| in |dir| and waits for it.
ProgramRun run_program(const std::string& exe, const std::string& dir, const std::vector<std::string>& args = {});

/// A program started by start_program, for tests that act on it while it runs.
struct StartedProgram {
  int pid = -1;     ///< -1 when it could not be started
  std::string dir;  ///< where it runs and keeps its two streams
  std::string exe;
};
/// Starts |exe| as run_program does, without waiting.
StartedProgram start_program(const std::string& exe, const std::string& dir, const std::vector<std::string>& args = {});
/// Waits for |program| to end and collects its streams and status.
ProgramRun finish_program(const StartedProgram& program);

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
