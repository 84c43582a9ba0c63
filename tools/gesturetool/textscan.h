#pragma once
// Line and token scanning shared by the text and XML ink readers.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gesture {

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

}  // namespace gesture
