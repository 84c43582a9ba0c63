#pragma once
// Outputs that are whole or not there: every output is written under a temporary name in its own
// directory and renamed into place once complete; a run holds a lock on each output it writes,
// so a second run cannot write the same file at the same time; a signal or a failed allocation
// removes the temporaries and locks before the run ends.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gesture {

// One output, written in parts. Until commit() the path keeps what it had; destroyed
// uncommitted, the temporary is removed. A device or pipe at the path is written directly. Every call returns "" or "PATH: OS error".
class OutputFile {
 public:
  // Replaced, never written through, whatever is at the path (a symbolic link, a device, a pipe):
  // for a file in a directory others may write.
  enum Mode { kDevicesInPlace, kReplaceAnything };
  explicit OutputFile(std::string path, Mode mode = kDevicesInPlace) : path_(std::move(path)), mode_(mode) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::string open();
  std::string write(std::span<const std::uint8_t> bytes);
  std::string close();   // after the last write
  std::string commit();  // after close(): renames the temporary into place

  const std::string& path() const { return path_; }
  const std::string& temporary() const { return tmp_; }

 private:
  friend std::string commit_all(std::span<OutputFile* const> files);
  std::string path_, tmp_;
  Mode mode_;
  bool direct_ = false;  // a device or pipe, written where it is
  int fd_ = -1;
  int slot_ = -1;  // in the table the signal handler reads
};

// Renames the closed files into place all together or not at all: when one rename fails, the
// files renamed before it get back what they had. Returns "" or "PATH: OS error".
std::string commit_all(std::span<OutputFile* const> files);

// Writes each of `contents` to the path of the same place in `paths`, all or none.
std::string write_files(const std::vector<std::string>& paths, const std::vector<std::span<const std::uint8_t>>& contents);

// For the whole process: on SIGINT, SIGTERM, SIGHUP and SIGPIPE the temporaries and lock files
// are removed and the signal then ends the program as it would have; when an allocation fails,
// "`label`: out of memory" goes to the error stream and, after the same removal, the program
// ends with status 2. `label` must stay alive (a string literal).
void guard_outputs(const char* label);

// Takes the lock of output `path`: an exclusive lock on PATH.lock, made when missing (none for a
// device or pipe). Returns
// "" when taken, or when no lock file can be made next to the path (writing the output fails
// then with its own message); "PATH: another run holds it (PATH.lock)" when another process
// holds the lock; "PATH: its lock PATH.lock is a symbolic link" when one is there (followed, a
// dangling one would leave the output unlocked). The lock is held until release_outputs() or the end of the process.
std::string lock_output(const std::string& path);

// Whether `path` is a device or a pipe, an output written where it is (no temporary, no lock, no
// file beside it).
bool is_device_or_pipe(const std::string& path);

// Removes the lock files of the run and lets the locks go.
void release_outputs();

}  // namespace gesture
