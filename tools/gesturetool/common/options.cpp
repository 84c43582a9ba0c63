/*
 * Sorts a command's words into options and operands in one pass from left to right, checking each
 * against the caller's table. The first word that is wrong ends the pass with a message, and what
 * was parsed before it stays in the result.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace gesture {

bool ParsedArgs::has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const GivenOption& g) { return g.name == name; });
}

std::string parse_options(std::span<const std::string_view> args, std::span<const OptionRule> table,
                          ParsedArgs& parsed) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const auto rule = std::find_if(table.begin(), table.end(), [&](const OptionRule& r) { return r.name == a; });
    if (rule == table.end()) {
      if (a.starts_with("-") && a.size() > 1) return "unknown option '" + std::string(a) + "'";
      parsed.operands.push_back(a);
      continue;
    }
    // Looks in what has been collected so far, so the second occurrence is the one refused.
    if (!rule->repeatable && parsed.has(a)) return "more than one " + std::string(a);
    // Name and value are views into the caller's words, which must outlive the parsed result.
    GivenOption given{a, {}, 0};
    if (rule->kind != OptionRule::kFlag) {
      if (i + 1 == args.size()) return std::string(a) + " needs a value";
      given.value = args[++i];
    }
    if (rule->kind == OptionRule::kNumber) {
      const std::string_view v = given.value;
      const char* end = v.data() + v.size();
      // A number too big for 64 bits sets ec and so gets the same message as one outside the
      // rule's range.
      const auto [p, ec] = std::from_chars(v.data(), end, given.number);
      // Digits only: from_chars takes no sign, and "+1", " 1" and "1x" are refused alike.
      if (v.empty() || ec != std::errc() || p != end || given.number < rule->lo || given.number > rule->hi) {
        // Through a stream: g++ 12 takes the string concatenation of these for an overlapping copy
        // (-Wrestrict).
        std::ostringstream m;
        m << a << ": expected a whole number from " << rule->lo << " to " << rule->hi << ", got '" << v << "'";
        return m.str();
      }
    }
    parsed.options.push_back(given);
  }
  return "";
}

}  // namespace gesture
