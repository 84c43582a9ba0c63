// What every fuzz target shares: a scratch directory for the files it writes, and standard output
// dropped (the programs trace every record and sample there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Makes a fresh scratch directory in $TMPDIR, else /dev/shm, else /tmp (removed when the process
/// exits normally) and sends standard
/// output to /dev/null. Call once, from LLVMFuzzerInitialize. The working directory stays, since
/// libFuzzer reads its corpus and writes its findings there.
void fuzz_init();

/// The path of |name| in the scratch directory.
std::string scratch_file(const char* name);

/// Writes |size| bytes of |data| to |path|, replacing it; aborts the run when that fails.
void fuzz_write_file(const std::string& path, const std::uint8_t* data, std::size_t size);

/// Makes the scratch directory the working directory for its lifetime, for code that works in
/// the current directory (the driver reads "Control.txt" there).
class InScratchDir {
 public:
  InScratchDir();
  ~InScratchDir();
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  int previous_;  // a descriptor of the working directory before
};
