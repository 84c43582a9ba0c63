#include "fault_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>

DirSnapshot snapshot(const std::string& dir) {
  DirSnapshot entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    entries[name] = entry.is_directory() ? "<dir>" : read_bytes(entry.path().string());
  }
  return entries;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
