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
