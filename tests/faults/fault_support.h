// Helpers of the fault tests: what a run directory holds, byte for byte.
#pragma once

#include <cstddef>
#include <map>
#include <string>

/// Every entry of |dir| by name: a file's bytes, or "<dir>" for a directory.
using DirSnapshot = std::map<std::string, std::string>;
DirSnapshot snapshot(const std::string& dir);

/// The names whose entries differ between |a| and |b| (present in one only, or with other bytes),
/// comma-separated; "" when the two are equal.
std::string differences(const DirSnapshot& a, const DirSnapshot& b);

/// How often |part| occurs in |text| (overlapping occurrences counted).
std::size_t count_of(const std::string& text, const std::string& part);

/// Makes |dir| hold exactly the files of |files| (directories in it are left alone).
void restore(const std::string& dir, const DirSnapshot& files);

/// Work files of nettest.
constexpr long long SAVENET_BYTES = 1956268;
constexpr long long WEIGHT_FILE_BYTES[3] = {355200, 1440000, 156000};
extern const char* const WEIGHT_FILES[3];

/// Checks that the saved network in |dir| is whole (exact length, the layer sizes 148, 600, 600
/// and 65) and holds the weight files as they are, each of its exact length, with no temporary
/// file of either left. Empty when so, else what is wrong.
std::string network_files_fault(const std::string& dir);
