// gesturetool: make and inspect gesture data files.

#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "datafile.h"
#include "dump.h"
#include "synth.h"

namespace {

using Args = std::vector<std::string_view>;

struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  int (*run)(const Args& args);
};

int run_synth(const Args& args);
int run_dump(const Args& args);

const Command kCommands[] = {
    {"synth", "synth OUT.dat [--writers N] [--seed S]",
     "write synthetic characters, N instances per character (default 20, seed 1)", run_synth},
    {"dump", "dump FILE.dat [--points]", "list header, records, instances and strokes", run_dump},
};

int usage_error(std::string_view cmd, const std::string& what) {
  std::cerr << "gesturetool " << cmd << ": " << what << "\n";
  for (const Command& c : kCommands)
    if (c.name == cmd) std::cerr << "usage: gesturetool " << c.usage << "\n";
  return 2;
}

// Unsigned decimal in [lo, hi]; on failure `error` names the character position within the value.
template <typename T>
bool parse_number(std::string_view text, T lo, T hi, T& value, std::string& error) {
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    error = "expected a decimal number at character 1 of '" + std::string(text) + "'";
    return false;
  }
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc() && p != end) {
    error = "unexpected '" + std::string(1, *p) + "' at character " + std::to_string(p - text.data() + 1) + " of '" +
            std::string(text) + "'";
    return false;
  }
  if (ec != std::errc() || value < lo || value > hi) {
    error = "'" + std::string(text) + "' is outside " + std::to_string(lo) + ".." + std::to_string(hi);
    return false;
  }
  return true;
}

// True when stdout took everything; a full disk must not look like success.
bool stdout_ok(std::string_view cmd) {
  std::cout.flush();
  if (std::cout) return true;
  std::cerr << "gesturetool " << cmd << ": error writing standard output\n";
  return false;
}

int run_synth(const Args& args) {
  std::string out;
  int writers = 20;
  std::uint64_t seed = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    std::string error;
    if (a == "--writers" || a == "--seed") {
      if (i + 1 == args.size()) return usage_error("synth", std::string(a) + " needs a value");
      const std::string_view v = args[++i];
      const bool ok = a == "--writers" ? parse_number(v, 1, 32767, writers, error)
                                       : parse_number<std::uint64_t>(v, 0, UINT64_MAX, seed, error);
      if (!ok) return usage_error("synth", std::string(a) + ": " + error);
    } else if (a.starts_with("-") && a.size() > 1) {
      return usage_error("synth", "unknown option '" + std::string(a) + "'");
    } else if (out.empty()) {
      out = a;
    } else {
      return usage_error("synth", "more than one output file");
    }
  }
  if (out.empty()) return usage_error("synth", "no output file");
  const auto records = gesture::synthesize(writers, seed);
  const auto bytes = gesture::encode(gesture::Header{}, records);
  if (const std::string e = gesture::write_file(out, bytes); !e.empty()) {
    std::cerr << "gesturetool synth: " << e << "\n";
    return 2;
  }
  std::cout << "wrote " << out << ": " << records.size() << " records, " << writers << " instances each, "
            << bytes.size() << " bytes\n";
  return stdout_ok("synth") ? 0 : 2;
}

int run_dump(const Args& args) {
  std::string in;
  bool points = false;
  for (const std::string_view a : args) {
    if (a == "--points") {
      points = true;
    } else if (a.starts_with("-") && a.size() > 1) {
      return usage_error("dump", "unknown option '" + std::string(a) + "'");
    } else if (in.empty()) {
      in = a;
    } else {
      return usage_error("dump", "more than one input file");
    }
  }
  if (in.empty()) return usage_error("dump", "no input file");
  const int status = gesture::dump_file(in, points, std::cout, std::cerr);
  return stdout_ok("dump") ? status : 2;
}

void list_commands(std::ostream& os) {
  os << "usage: gesturetool COMMAND ARGS...\n";
  for (const Command& c : kCommands) os << "  " << c.usage << "\n      " << c.help << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const Args all(argv + 1, argv + argc);
  if (all.empty()) {
    list_commands(std::cerr);
    return 2;
  }
  if (all[0] == "--help" || all[0] == "-h") {
    list_commands(std::cout);
    return stdout_ok("--help") ? 0 : 2;
  }
  for (const Command& c : kCommands) {
    if (c.name != all[0]) continue;
    const Args rest(all.begin() + 1, all.end());
    for (const std::string_view a : rest)
      if (a == "--help" || a == "-h") {
        std::cout << "usage: gesturetool " << c.usage << "\n  " << c.help << "\n";
        return stdout_ok(c.name) ? 0 : 2;
      }
    return c.run(rest);
  }
  std::cerr << "gesturetool: unknown command '" << all[0] << "'\n";
  list_commands(std::cerr);
  return 2;
}
