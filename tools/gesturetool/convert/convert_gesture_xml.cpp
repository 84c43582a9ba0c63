/*
 * Turns the XML tree of a gesture log into ink samples. read_gesture_xml parses the text,
 * find_gestures walks the tree, and GestureReader builds a sample from each gesture it is handed,
 * labelled by gesture_label. A gesture either becomes a whole sample or is dropped with one entry
 * in the problem list; the others in the file are still read.
 */
#include "convert_gesture_xml.h"

#include <filesystem>

#include "textscan.h"
#include "xml.h"

namespace gesture {
namespace {

class GestureReader {
 public:
  GestureReader(const std::string& file, const NameMap& map, InkSet& out)
      : file_(file), map_(map), out_(out), source_(std::filesystem::path(file).parent_path().string()) {
    // A bare file name has no parent path; "." stands for its directory, so the source is not
    // empty.
    if (source_.empty()) source_.push_back('.');
  }

  void gesture(const XmlElement& g) {
    const std::string* name = g.attribute("Name");
    if (!name || name->empty()) return problem(g.line, "<Gesture> without a Name", "");
    InkSample s;
    s.label = gesture_label(*name, map_);
    const std::string* subject = g.attribute("Subject");
    s.writer = subject && !subject->empty() ? *subject : file_;
    s.source = source_;
    s.file = file_;
    s.line = g.line;
    bool loose = false;  // points directly inside <Gesture> form one stroke
    for (const XmlElement& c : g.children) {
      const std::string_view n = local_name(c.name);
      if (n == "Point") {
        if (!point(c, s)) return;
        loose = true;
        continue;
      }
      // stroke_end holds running totals of points: two loose points, a stroke of three and one
      // more loose point give 2, 5, 6.
      if (loose) s.stroke_end.push_back(static_cast<std::uint32_t>(s.points.size())), loose = false;
      if (n != "Stroke") continue;  // other elements carry no ink
      for (const XmlElement& p : c.children)
        if (local_name(p.name) == "Point" && !point(p, s)) return;
      s.stroke_end.push_back(static_cast<std::uint32_t>(s.points.size()));
    }
    if (loose) s.stroke_end.push_back(static_cast<std::uint32_t>(s.points.size()));
    out_.samples.push_back(std::move(s));
  }

  void problem(int line, std::string what, std::string label) {
    out_.problems.push_back({file_, line, std::move(what), std::move(label)});
  }

 private:
  bool point(const XmlElement& p, InkSample& s) {
    InkPoint pt;
    const std::string* x = p.attribute("X");
    const std::string* y = p.attribute("Y");
    if (!x || !y || !parse_real(trimmed(*x), pt.x) || !parse_real(trimmed(*y), pt.y)) {
      problem(p.line, "<Point> needs numbers in X and Y", s.label);
      return false;
    }
    s.points.push_back(pt);
    return true;
  }

  const std::string& file_;
  const NameMap& map_;
  InkSet& out_;
  std::string source_;
};

// Sets found even for a gesture that is then refused, so the message about no gestures is kept for
// files with none. The search does not go below a gesture.
void find_gestures(const XmlElement& e, GestureReader& reader, bool& found) {
  if (local_name(e.name) == "Gesture") {
    found = true;
    reader.gesture(e);
    return;
  }
  for (const XmlElement& c : e.children) find_gestures(c, reader, found);
}

}  // namespace

std::string gesture_label(std::string_view name, const NameMap& map) {
  std::string_view base = name;
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.remove_suffix(1);
  // A separator goes only if digits went before it: D-3 gives D, while D- stays D-.
  if (!base.empty() && base.size() < name.size() && (base.back() == '-' || base.back() == '_')) base.remove_suffix(1);
  // A name of digits only, such as 42, would leave nothing and is kept whole.
  if (base.empty()) base = name;
  // The full name is tried against the whole map first, so an entry for arrow01 beats one for
  // arrow wherever it stands.
  for (const auto& [from, to] : map)
    if (from == name) return to;
  for (const auto& [from, to] : map)
    if (from == base) return to;
  return std::string(base);
}

void read_gesture_xml(std::string_view text, const std::string& file, const NameMap& map, InkSet& out) {
  GestureReader reader(file, map, out);
  XmlElement root;
  int line = 0;
  std::string error;
  if (!parse_xml(text, root, line, error)) return reader.problem(line, error, "");
  bool found = false;
  find_gestures(root, reader, found);
  if (!found) reader.problem(root.line, "no <Gesture> element", "");
}

}  // namespace gesture
