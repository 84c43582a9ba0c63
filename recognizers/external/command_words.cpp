/*
 * Splits a command into words in one left-to-right pass, gathering characters in |word| until an
 * unquoted blank or the end of the text closes it.
 */
#include "command_words.h"

bool child_split_command(const std::string& text, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  // Set by an opening quote as well as by a plain character, so that '' yields an empty word while
  // a run of blanks yields none.
  bool in_word = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char ch = text[k];
    if (ch == ' ' || ch == '\t' || ch == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (ch == '\\') {
      if (++k == text.size()) {
        error = "a backslash ends the command";
        return false;
      }
      word += text[k];
    } else if (ch == '\'' || ch == '"') {
      const std::size_t start = k;
      for (++k; k < text.size() && text[k] != ch; ++k) {
        // Before any other character the backslash is kept: "a\b" gives a\b.
        if (ch == '"' && text[k] == '\\' && k + 1 < text.size() && (text[k + 1] == '"' || text[k + 1] == '\\')) ++k;
        word += text[k];
      }
      if (k == text.size()) {
        error = std::string("the quote ") + ch + " at character " + std::to_string(start + 1) + " is not closed";
        return false;
      }
    } else {
      word += ch;
    }
  }
  if (in_word) words.push_back(word);
  if (words.empty()) {
    error = "no command";
    return false;
  }
  return true;
}
