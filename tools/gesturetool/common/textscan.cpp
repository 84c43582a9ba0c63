/*
 * Splits text into lines and tokens, parses tokens as numbers, and decodes, encodes and cleans
 * UTF-8. The scanners hand back views into the caller's text, so that text must outlive them. The
 * caller holds the position: next_line moves an offset, while next_token and take_code_point
 * shorten the view passed to them. take_code_point only measures a character and leaves its checks
 * to single_code_point; terminal_safe in turn relies on take_code_point.
 */
#include "textscan.h"

#include <charconv>
#include <cmath>

namespace gesture {

bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A last line without a line feed leaves `pos` at size + 1, which the `>=` test above accepts as
  // the end. "a\n" gives one line, not a second empty one.
  pos = end + 1;
  return true;
}

std::string_view next_token(std::string_view& rest) {
  std::size_t i = 0;
  while (i < rest.size() && is_space(rest[i])) ++i;
  std::size_t j = i;
  while (j < rest.size() && !is_space(rest[j])) ++j;
  const std::string_view token = rest.substr(i, j - i);
  // The whitespace after the token stays in `rest` and is skipped by the next call.
  rest.remove_prefix(j);
  return token;
}

std::string_view trimmed(std::string_view rest) {
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
  return rest;
}

bool parse_real(std::string_view token, double& value) {
  // from_chars takes a leading '-' but no '+'.
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  if (token.empty()) return false;
  // from_chars would also take "inf" and "nan"; a coordinate must start like a number.
  const char c = token[0] == '-' && token.size() > 1 ? token[1] : token[0];
  if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  const char* end = token.data() + token.size();
  const auto [p, ec] = std::from_chars(token.data(), end, value);
  // "12abc" fails because `p` stops early, yet `value` is already 12, so it means nothing after
  // false. "1e999" fails as out of range.
  return ec == std::errc() && p == end && std::isfinite(value);
}

bool parse_integer(std::string_view token, long long& value) {
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  if (token.empty()) return false;
  const char* end = token.data() + token.size();
  const auto [p, ec] = std::from_chars(token.data(), end, value);
  return ec == std::errc() && p == end;
}

bool single_code_point(std::string_view text, std::uint32_t& cp) {
  if (text.empty()) return false;
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t len = 0;
  if (b0 < 0x80) {
    len = 1, cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07u;
  } else {
    return false;
  }
  // An exact length also keeps the loop below inside `text`.
  if (text.size() != len) return false;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Overlong forms and surrogates are not characters.
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // `kMin` is indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must reach, and
  // is refused.
  return cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

bool take_code_point(std::string_view& rest, std::uint32_t& cp) {
  if (rest.empty()) return false;
  // The length the lead byte announces; single_code_point refuses a lead byte that announces none.
  const auto b0 = static_cast<unsigned char>(rest[0]);
  const std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (len > rest.size() || !single_code_point(rest.substr(0, len), cp)) return false;
  rest.remove_prefix(len);
  return true;
}

void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string terminal_safe(std::string_view text, bool keep_line_feeds) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) {
      const bool control = (c < 0x20 && c != '\t' && !(c == '\n' && keep_line_feeds)) || c == 0x7F;
      if (control) {
        out += kReplacement;
      } else {
        out += static_cast<char>(c);
      }
      text.remove_prefix(1);
      continue;
    }
    std::string_view rest = text;
    std::uint32_t cp = 0;
    if (!take_code_point(rest, cp)) {
      out += kReplacement;
      // Dropping one byte, not the announced length, keeps what follows: C3 then 'A' gives U+FFFD
      // and 'A'.
      text.remove_prefix(1);
      continue;
    }
    // No lower bound is needed, since ASCII was handled above and overlong forms were refused.
    if (cp <= 0x9F) {
      out += kReplacement;  // a C1 control, one character of two bytes
    } else {
      out.append(text.substr(0, text.size() - rest.size()));
    }
    text = rest;
  }
  return out;
}

}  // namespace gesture
