// The control-file scan and the driver of version 1.1 on arbitrary text: the bytes become
// "Control.txt" in a directory that holds two small data files, "a" and "b.dat", and the whole
// run goes through harness_main with a recognizer that reads and checks every gesture
// (store_check_recognizer.cpp). A fatal error (a bad control line, a missing file) is the
// documented outcome of a bad control file.
#include <cstdint>

#include "exit_status.h"
#include "fatal_exit.h"
#include "fuzz_support.h"
#include "h_main.h"

namespace {

// Two instances of 'A' (a stroke of three points, then two strokes) and one of '1' with an empty
// instance after it.
const std::uint8_t DATA_A[] = {
    0x21, 0x21, 0x00, 0x06, 0x00, 0x01, 0x00, 0x00,                                      // header
    0x00, 0x41, 0x00, 0x02,                                                              // 'A', 2
    0x00, 0x01, 0x00, 0x03, 0x00, 0x10, 0x00, 0x20, 0x05, 0x05, 0xFB, 0x07,              // 1 stroke
    0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x7F, 0x80, 0x00, 0x00,  // 2 strokes
    0x00, 0x00,                                                                          //
    0x00, 0x31, 0x00, 0x02,                                                              // '1', 2
    0x00, 0x01, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x09,                          // 1 stroke
    0x00, 0x00,                                                                          // empty
};

// A header with two extra words and one record of 'z' cut inside its only instance.
const std::uint8_t DATA_B[] = {
    0x21, 0x21, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x00,
    0x7A, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x01,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  catch_fatal_exits();
  fuzz_write_file(scratch_file("a"), DATA_A, sizeof DATA_A);
  fuzz_write_file(scratch_file("b.dat"), DATA_B, sizeof DATA_B);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_write_file(scratch_file("Control.txt"), data, size);
  const InScratchDir in_scratch_dir;
  run_to_fatal_exit([] { harness_main("FUZZ"); }, EXIT_FATAL);
  FreeMemStructures();
  return 0;
}
