// The data-file loader of one harness variant on arbitrary bytes: the bytes are loaded as a data
// file and every column of every visited code is trained on, as a training line over all columns
// does, with a recognizer that reads and checks every gesture (store_check_recognizer.cpp).
// A fatal error is the documented outcome of a damaged file; the store is emptied after it.
#include <climits>
#include <cstdint>
#include <string>

#include "exit_status.h"
#include "fatal_exit.h"
#include "fuzz_support.h"
#include "h_main.h"

namespace {

std::string data_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  catch_fatal_exits();
  data_path = scratch_file("data.dat");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_write_file(data_path, data, size);
  run_to_fatal_exit([] { LoadAndTrain(data_path.c_str(), 0, INT32_MAX); }, EXIT_FATAL);
  FreeMemStructures();
  return 0;
}
