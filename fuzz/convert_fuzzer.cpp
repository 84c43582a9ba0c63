// gesturetool convert on arbitrary input of one format (FUZZ_FORMAT): the bytes become the one
// input file, with options picked by a hash of the bytes (scaling, orientation, a writer split, a
// class filter), and every data file written must read back whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "convert.h"
#include "datafile.h"
#include "fuzz_support.h"

namespace {

std::string input;
std::string outputs[2];

gesture::ConvertOptions options_for(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t k = 0; k < size; ++k) hash = (hash ^ data[k]) * 16777619u;
  gesture::ConvertOptions o;
  o.format = FUZZ_FORMAT;
  o.inputs = {input};
  o.auto_scale = (hash & 1) == 0;
  const double scales[] = {1, 0.01, 37.5, 1e6};
  o.scale = scales[hash >> 1 & 3];
  o.y = static_cast<gesture::Orientation>(hash >> 3 & 1 ? 0 : (hash >> 4 & 1) + 1);
  o.split_by_writer = (hash >> 5 & 1) != 0;
  o.outputs.assign(outputs, outputs + (o.split_by_writer ? 2 : 1));
  o.class_filter = (hash >> 6 & 3) == 0;
  for (int c = 'a'; c <= 'z'; ++c) o.keep_class[c] = true;
  if (o.format == "gesture-xml" && (hash >> 8 & 1) != 0) o.names = {{"arrow", ">"}, {"x", "xx"}};
  return o;
}

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "\n%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  input = scratch_file("input");
  outputs[0] = scratch_file("train.dat");
  outputs[1] = scratch_file("test.dat");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_write_file(input, data, size);
  const gesture::ConvertOptions o = options_for(data, size);
  std::ostringstream out, err;
  const int status = gesture::convert(o, out, err);
  // 2 only when a file cannot be loaded: the input is there, but a UNIPEN file may include others.
  const bool may_fail = o.format == "unipen";
  if (status != 0 && status != 1 && !(status == 2 && may_fail)) {
    broken("convert returned " + std::to_string(status) + ": " + err.str());
  }
  for (const std::string& path : o.outputs) {
    if (!std::filesystem::exists(path)) continue;
    if (status != 0) broken("convert wrote " + path + " and returned " + std::to_string(status));
    std::vector<std::uint8_t> bytes;
    if (const std::string e = gesture::read_file(path, bytes); !e.empty()) broken(e);
    const gesture::Contents contents = gesture::parse(bytes);
    if (contents.damage)
      broken(path + " reads back damaged at byte " + std::to_string(contents.damage->byte) + ": " +
             contents.damage->what);
    std::filesystem::remove(path);
  }
  return 0;
}
