// gesturetool convert on arbitrary input of one format (FUZZ_FORMAT). One input is a small set
// of files: the bytes up to the first line "--- NAME" are the main input, and each such line
// starts another file of that NAME beside it (at most kMaxFiles, names of letters, digits and
// dots), which a UNIPEN .INCLUDE can name and which the other formats read as further inputs.
// Options are picked by a hash of the bytes (scaling, orientation, a writer split, a class
// filter), and every data file written must read back whole. fuzz/run.sh runs it with a malloc
// limit, so an input that asks for far more memory than it holds is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "datafile.h"
#include "fuzz_support.h"
#include "samples.h"

namespace {

constexpr std::size_t kMaxFiles = 8;
constexpr std::size_t kMaxName = 12;
std::string files_dir;  // the set of files of one input, made afresh for each
std::string outputs[2];

struct File {
  std::string name;
  std::string_view text;
};

// The main input, then each "--- NAME" part; a line that does not name a file right stays text.
std::vector<File> split_files(std::string_view bytes) {
  std::vector<File> files{{"input", bytes}};
  static constexpr std::string_view kMark = "\n--- ";
  std::size_t from = 0;
  while (files.size() < kMaxFiles) {
    const std::size_t at = bytes.find(kMark, from);
    if (at == std::string_view::npos) break;
    const std::size_t name_at = at + kMark.size();
    const std::size_t end = bytes.find('\n', name_at);
    const std::string_view name = bytes.substr(name_at, (end == std::string_view::npos ? bytes.size() : end) - name_at);
    const bool good = !name.empty() && name.size() <= kMaxName && name != "input" && name[0] != '.' &&
                      name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.") == std::string_view::npos;
    from = name_at;
    if (!good) continue;
    File& last = files.back();
    last.text = last.text.substr(0, at + 1 - static_cast<std::size_t>(last.text.data() - bytes.data()));
    files.push_back({std::string(name), end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1)});
  }
  return files;
}

gesture::ConvertOptions options_for(const std::uint8_t* data, std::size_t size, const std::vector<std::string>& inputs) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t k = 0; k < size; ++k) hash = (hash ^ data[k]) * 16777619u;
  gesture::ConvertOptions o;
  o.format = FUZZ_FORMAT;
  o.inputs = inputs;
  o.auto_scale = (hash & 1) == 0;
  const double scales[] = {1, 0.01, 37.5, 1e6};
  o.scale = scales[hash >> 1 & 3];
  o.y = static_cast<gesture::Orientation>(hash >> 3 & 1 ? 0 : (hash >> 4 & 1) + 1);
  o.split_by_writer = (hash >> 5 & 1) != 0;
  o.split_within_writer = !o.split_by_writer && (hash >> 9 & 1) != 0;
  o.seed = hash >> 10;
  o.outputs.assign(outputs, outputs + (o.split_by_writer || o.split_within_writer ? 2 : 1));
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
  files_dir = scratch_file("files");
  outputs[0] = scratch_file("train.dat");
  outputs[1] = scratch_file("test.dat");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  std::filesystem::remove_all(files_dir, ec);
  std::filesystem::create_directory(files_dir, ec);
  const std::vector<File> files =
      split_files(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> inputs;
  for (const File& f : files) {
    const std::string path = files_dir + "/" + f.name;
    fuzz_write_file(path, reinterpret_cast<const std::uint8_t*>(f.text.data()), f.text.size());
    // UNIPEN takes the others through .INCLUDE; the other formats read them all.
    if (inputs.empty() || std::string_view(FUZZ_FORMAT) != "unipen") inputs.push_back(path);
  }
  const gesture::ConvertOptions o = options_for(data, size, inputs);
  std::ostringstream out, err;
  const int status = gesture::convert(o, out, err);
  // 2 only when a file cannot be loaded (the input is there, but a UNIPEN file may include others)
  // or when UJI text is UNIPEN's (the message names the format to use instead).
  const bool may_fail = o.format == "unipen" ||
                        (o.format == "uji" && err.str().find(": a UNIPEN file (keywords") != std::string::npos);
  if (status != 0 && status != 1 && !(status == 2 && may_fail)) {
    broken("convert returned " + std::to_string(status) + ": " + err.str());
  }
  for (const std::string& path : o.outputs) {
    if (!std::filesystem::exists(path)) {
      if (std::filesystem::exists(gesture::sample_table_path(path))) broken(path + ": a sample table without its file");
      continue;
    }
    if (status != 0) broken("convert wrote " + path + " and returned " + std::to_string(status));
    std::vector<std::uint8_t> bytes;
    if (const std::string e = gesture::read_file(path, bytes); !e.empty()) broken(e);
    const gesture::Contents contents = gesture::parse(bytes);
    if (contents.damage)
      broken(path + " reads back damaged at byte " + std::to_string(contents.damage->byte) + ": " +
             contents.damage->what);
    // Its sample table, written with it, names every sample of it.
    gesture::SampleTable table;
    std::string why;
    if (gesture::read_sample_table(path, contents.records, table, why) != gesture::TableState::kMatches)
      broken(path + ": its sample table does not read back: " + why);
    std::filesystem::remove(path);
    std::filesystem::remove(gesture::sample_table_path(path));
  }
  return 0;
}
