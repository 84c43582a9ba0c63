#pragma once
// The command line of every gesturetool command: a table of the options a command takes and one
// parser, so that a missing value, an unknown option and a bad number read alike everywhere.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gesture {

// One option a command takes.
struct OptionRule {
  enum Kind : unsigned char {
    kFlag,    // no value
    kText,    // a value the command reads itself
    kNumber,  // a whole number from `lo` to `hi`
  };
  std::string_view name;
  Kind kind = kFlag;
  std::uint64_t lo = 0, hi = 0;
  bool repeatable = false;  // else given twice is an error
};

// An option as given, in the order of the command line.
struct GivenOption {
  std::string_view name;
  std::string_view value;    // empty for a flag
  std::uint64_t number = 0;  // the value of a number
};

struct ParsedArgs {
  std::vector<GivenOption> options;
  std::vector<std::string_view> operands;  // the words that are no option nor an option's value

  bool has(std::string_view name) const;
};

// Splits `args` by `table`. A word starting with '-' (but "-" alone, which names standard input or
// output) is an option; the word after an option that takes a value is its value, whatever it looks
// like. Returns "" or the one message of what is wrong, without the command's prefix:
//   "unknown option 'X'", "X needs a value", "more than one X",
//   "X: expected a whole number from LO to HI, got 'V'".
std::string parse_options(std::span<const std::string_view> args, std::span<const OptionRule> table,
                          ParsedArgs& parsed);

}  // namespace gesture
