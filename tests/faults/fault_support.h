// Helpers of the fault tests: what a run directory holds, byte for byte.
#pragma once

#include <map>
#include <string>

/// Every entry of |dir| by name: a file's bytes, or "<dir>" for a directory.
using DirSnapshot = std::map<std::string, std::string>;
DirSnapshot snapshot(const std::string& dir);

/// The whole contents of |path|; "" when it cannot be read.
std::string read_bytes(const std::string& path);
