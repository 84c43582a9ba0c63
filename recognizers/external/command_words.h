// How a recognizer's command line becomes the words of the program it starts: exttest splits its
// --recognizer value so, and gesturetool evaluate checks a --recognizer command with the same rule
// before it plans the jobs that run it.
#pragma once

#include <string>
#include <vector>

/// Splits |text| into words: runs of blanks separate words; '...' keeps everything up to the next
/// single quote as it is; "..." does the same up to the next double quote, where \" and \\ stand
/// for " and \; a backslash outside quotes takes the next character as it is. No other character
/// is special (no variables, patterns, pipes or redirections: no shell runs the command). False,
/// with |error| set, for an unclosed quote, a trailing backslash or no word at all.
bool child_split_command(const std::string& text, std::vector<std::string>& words, std::string& error);
