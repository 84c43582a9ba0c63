// Compiled into every test binary (an interface source of test_support): the process keeps its
// temporary files in a directory of its own, removed when the process that made it exits, so that
// a test that fails halfway leaves no scratch directory in the system's temporary directory.
// Children and the programs the tests run inherit TMPDIR and work inside it too. (gtest's output
// capture writes to /tmp itself; a capture is ended in the process that began it, never left to
// a child that exits.)
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateTmpdir {
 public:
  PrivateTmpdir() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "hbtests-XXXXXX").string();
    if (ec || mkdtemp(pattern.data()) == nullptr) return;  // tests then use the system's directory
    path_ = pattern;
    owner_ = getpid();
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~PrivateTmpdir() {
    // A forked child that exits normally runs this too; only the process that made it removes it.
    if (path_.empty() || getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateTmpdir(const PrivateTmpdir&) = delete;
  PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;

 private:
  std::string path_;
  pid_t owner_ = 0;
};

const PrivateTmpdir private_tmpdir;

}  // namespace
