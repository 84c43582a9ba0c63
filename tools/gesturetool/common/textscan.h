#pragma once
// Line and token scanning shared by the text and XML ink readers, and the UTF-8 of their labels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gesture {

// White space between tokens of the text formats: space, tab, line feed, carriage return, form
// feed and vertical tab, as isspace in the C locale.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// White space in XML: space, tab, line feed and carriage return only. A form feed or vertical tab
// is no XML character at all, so the XML reader and what reads inside its text take this set.
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Takes the next line (without its "\n" or "\r\n") from `text` at `pos`; false at the end.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line);

// Removes and returns the next whitespace-separated token of `rest`; empty when none is left.
std::string_view next_token(std::string_view& rest);

// `rest` without leading and trailing whitespace.
std::string_view trimmed(std::string_view rest);

// A finite decimal number filling all of `token` ("12", "-3.5", "1e3").
bool parse_real(std::string_view token, double& value);

// A decimal integer filling all of `token`, optionally signed.
bool parse_integer(std::string_view token, long long& value);

// The code point of `text` when it is exactly one well-formed UTF-8 character.
bool single_code_point(std::string_view text, std::uint32_t& cp);

// Takes one well-formed UTF-8 character off the front of `rest` into `cp`. False, with `rest`
// as it was, when `rest` is empty or does not start with one.
bool take_code_point(std::string_view& rest, std::uint32_t& cp);

// Appends the UTF-8 form of `cp` to `out`; `cp` is a character (at most 0x10FFFF, no surrogate).
void append_utf8(std::uint32_t cp, std::string& out);

// `text` fit for a terminal: each control character (C0 but tab, and line feed unless
// `keep_line_feeds`; DEL; the C1 controls U+0080 to U+009F) and each byte that is not part of a
// well-formed UTF-8 character becomes U+FFFD. A label or file name in a message then cannot move
// the cursor, clear the screen, retitle the window or reach the clipboard (OSC 52).
std::string terminal_safe(std::string_view text, bool keep_line_feeds);

}  // namespace gesture
