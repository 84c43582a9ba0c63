/*
 * Captures the top level of a directory in memory, so that a test can compare it before and after
 * a run or put it back, and checks nettest's saved files against each other. A snapshot is a plain
 * map that the comparing and restoring code share, with the text "<dir>" marking directories.
 * Nothing descends into subdirectories, so a change inside one goes unseen.
 */
#include "fault_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "run_program.h"

DirSnapshot snapshot(const std::string& dir) {
  DirSnapshot entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    entries[name] = entry.is_directory() ? "<dir>" : file_contents(entry.path().string());
  }
  return entries;
}

std::string differences(const DirSnapshot& a, const DirSnapshot& b) {
  std::string names;
  auto note = [&](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end() || other->second != bytes) note(name);
  }
  for (const auto& [name, bytes] : b) {
    // Only names missing from the first map are noted here, since changed ones were listed above;
    // no name appears twice.
    if (a.count(name) == 0) note(name);
  }
  return names;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Stepping by one character lets matches overlap: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void restore(const std::string& dir, const DirSnapshot& files) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // is_directory follows links, so the symlink test is what gets a link to a directory removed
    // too.
    if (!entry.is_directory() || entry.is_symlink()) std::filesystem::remove(entry.path());
  }
  for (const auto& [name, bytes] : files) {
    if (bytes == "<dir>") continue;
    std::ofstream(dir + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

const char* const WEIGHT_FILES[3] = {"w1.dat", "w2.dat", "w3.dat"};

std::string network_files_fault(const std::string& dir) {
  const std::string saved = file_contents(dir + "/SAVENET.ZUL");
  if (static_cast<long long>(saved.size()) != SAVENET_BYTES)
    return "SAVENET.ZUL has " + std::to_string(saved.size()) + " bytes";
  // The explicit length 8 keeps the zero bytes, which would otherwise end the literal early. Sizes
  // are 16-bit, low byte first: 58 02 is 0x0258 = 600.
  if (saved.substr(0, 8) != std::string("\x94\x00\x58\x02\x58\x02\x41\x00", 8)) return "SAVENET.ZUL: other layer sizes";
  std::string weights;
  for (int n = 0; n < 3; ++n) {
    const std::string w = file_contents(dir + "/" + WEIGHT_FILES[n]);
    if (static_cast<long long>(w.size()) != WEIGHT_FILE_BYTES[n])
      return std::string(WEIGHT_FILES[n]) + " has " + std::to_string(w.size()) + " bytes";
    weights += w;
  }
  // The three files, 1951208 bytes joined in order, must follow the 8-byte header; the last 5052
  // bytes are not compared.
  if (saved.compare(8, weights.size(), weights) != 0) return "SAVENET.ZUL does not hold the weight files";
  for (const char* temp : {"temp_1.dat", "SAVENET.TMP"}) {
    if (std::filesystem::exists(dir + "/" + temp)) return std::string(temp) + " left behind";
  }
  return "";
}
