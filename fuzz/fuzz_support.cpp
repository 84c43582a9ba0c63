/*
 * Keeps one scratch directory per process, whose path the file helpers and the directory guard
 * share. fuzz_init must run first, since it sets that path. Setup, writing and directory changes
 * abort the run with the system's error message when they fail.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::string scratch_dir;

void remove_scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(scratch_dir, ec);
}

[[noreturn]] void fail(const char* what, const std::string& path) {
  std::perror((std::string(what) + " " + path).c_str());
  std::abort();
}

}  // namespace

void fuzz_init() {
  // Memory-backed when there is such a file system: every input is written to a file.
  const char* tmp = std::getenv("TMPDIR");
  std::error_code ec;
  const char* base = tmp != nullptr && *tmp != '\0'                  ? tmp
                     : std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm"
                                                                     : "/tmp";
  std::string pattern = std::string(base) + "/hb-fuzz-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot create", pattern);
  scratch_dir = pattern;
  // std::abort skips this handler, so after a finding the last input's files stay in the
  // directory.
  std::atexit(remove_scratch_dir);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot reopen stdout on", "/dev/null");
}

std::string scratch_file(const char* name) { return scratch_dir + "/" + name; }

void fuzz_write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot create", path);
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // The file is closed even after a short write, and buffered data may fail only at the close, so
  // both results count.
  if (std::fclose(f) != 0 || !ok) fail("cannot write", path);
}

InScratchDir::InScratchDir() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0) fail("cannot open", ".");
  if (chdir(scratch_dir.c_str()) != 0) fail("cannot enter", scratch_dir);
}

InScratchDir::~InScratchDir() {
  if (fchdir(previous_) != 0) fail("cannot go back from", scratch_dir);
  close(previous_);
}
