/*
 * Works out the label a sample is written under and checks the options that steer it. Labels are
 * UTF-8 text; one that is a single character with a code from 1 to 255 can also be handled as that
 * code, which is how case folding works. The two checks return a message, empty when the options
 * fit. relabel sends samples, problems and left-out counts through the same mapped_label, so that
 * all three name a character alike.
 */
#include "convert_classes.h"

#include <cstdint>
#include <map>

#include "textscan.h"

namespace gesture {
namespace {

// Gives -1 for a label that is no single code point, or whose code is 0 or above 255; callers test
// for a negative result.
int one_code(std::string_view text) {
  std::uint32_t cp = 0;
  if (!single_code_point(text, cp) || cp == 0 || cp > 255) return -1;
  return static_cast<int>(cp);
}

// Upper case of a code below 256: a to z, and the Latin-1 letters from 0xE0 but the division sign
// (0xF7) and y with diaeresis (0xFF, whose upper case lies above 255).
int upper_case(int code) {
  if (code >= 'a' && code <= 'z') return code - 32;
  if (code >= 0xE0 && code <= 0xFE && code != 0xF7) return code - 32;
  return code;
}

std::string folded(const std::string& label) {
  const int code = one_code(label);
  // A label of several characters, such as "arrow", comes back as it is.
  if (code < 0 || upper_case(code) == code) return label;
  std::string out;
  append_utf8(static_cast<std::uint32_t>(upper_case(code)), out);
  return out;
}

}  // namespace

std::string check_class_maps(const ConvertOptions& o) {
  if (o.format == "gesture-xml") return "";
  for (const auto& [from, to] : o.names)
    if (one_code(to) < 0)
      return "--map: the label '" + from + "' must be taken as one character with a code from 1 to 255, got '" + to +
             "'";
  return "";
}

// The two flags come from the caller because test_num, test_den and seed hold defaults, which look
// the same as values given on purpose.
std::string check_given_split(const ConvertOptions& o, bool share_given, bool seed_given) {
  if (!o.split_given) return "";
  if (o.format != "uji")
    return "--split given: " + o.format +
           " files name no training and test partition; --split writer makes a writer-independent one";
  if (share_given) return "--test-share does not go with --split given: the input names the partition";
  if (seed_given) return "--seed needs --split within-writer";
  if (o.folds > 0) return "--folds needs --split writer";
  if (o.outputs.size() != 2) return "--split given needs two outputs: -o TRAIN.dat -o TEST.dat";
  if (o.outputs[0] == o.outputs[1]) return "the two outputs are the same file";
  return "";
}

std::string mapped_label(const ConvertOptions& o, const std::string& label) {
  std::string out = label;
  if (o.format != "gesture-xml")
    for (const auto& [from, to] : o.names)
      if (from == label) {
        // With two entries for one label the first wins.
        out = to;
        break;
      }
  return o.fold_case ? folded(out) : out;
}

void relabel(const ConvertOptions& o, InkSet& ink, UnipenNotes& notes) {
  if (!o.fold_case && (o.names.empty() || o.format == "gesture-xml")) return;
  for (InkSample& s : ink.samples) s.label = mapped_label(o, s.label);
  for (InkProblem& p : ink.problems)
    if (!p.label.empty()) p.label = mapped_label(o, p.label);
  std::map<std::string, long long> left_out;
  // Adds rather than assigns, since two labels can become one: with 0=O, counts of 3 for 0 and 4
  // for O give 7 for O.
  for (const auto& [label, n] : notes.left_out) left_out[label.empty() ? label : mapped_label(o, label)] += n;
  notes.left_out = std::move(left_out);
}

void warn_unvisited_targets(const ConvertOptions& o, bool (*visited)(int code), std::ostream& err) {
  for (const auto& [from, to] : o.names) {
    // The target as it is written: --fold-case folds it in turn.
    const std::string written = o.fold_case ? folded(to) : to;
    const int code = one_code(written);
    if (code < 0 || visited(code)) continue;
    err << "gesturetool convert: warning: --map " << from << "=" << to << ": the version 1.1 programs never visit '"
        << written << "' (codes 47-57, 64-90 and 94-110 only)\n";
  }
}

}  // namespace gesture
