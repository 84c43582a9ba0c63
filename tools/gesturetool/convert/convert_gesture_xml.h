#pragma once
// Reader of the XML gesture logs of the $-family recognizers: a <Gesture Name="..." Subject="...">
// (the root, or each one inside another root) holding <Point X="" Y=""/> elements, directly (one
// stroke) or inside <Stroke> elements (one stroke each).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ink.h"

namespace gesture {

// Gesture names and the characters they stand for ("arrow" -> ">").
using NameMap = std::vector<std::pair<std::string, std::string>>;

// The character for a gesture name: `map`'s entry for the name, else for the name without its
// trailing repetition number ("arrow01", "D-3"), else that shortened name itself.
std::string gesture_label(std::string_view name, const NameMap& map);

// Appends the gestures of `text` (the contents of `file`) to `out`, labelled by gesture_label:
// the writer is the Subject attribute, else the file; the source is the file's directory (a log
// folder is one device). Points keep the logs' screen orientation (y down).
void read_gesture_xml(std::string_view text, const std::string& file, const NameMap& map, InkSet& out);

}  // namespace gesture
