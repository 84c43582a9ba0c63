#include "xml.h"

#include <cstdint>
#include <iterator>
#include <unordered_set>

#include "textscan.h"

namespace gesture {
namespace {

// Deeper nesting than any ink file needs; the bound keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 256;
// Up to this many attributes an element's names are compared one by one; past it a hash set
// keeps the check for a repeated name linear in the number of attributes.
constexpr std::size_t kLinearAttributes = 8;

struct Failure {
  int line;
  std::string what;
};

class Parser {
 public:
  explicit Parser(std::string_view text)
      : s_(text), budget_(kXmlMemoryFactor * text.size() + kXmlMemoryAllowance), children_(kMaxDepth + 2) {}

  bool document(XmlElement& root) {
    if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    bool have_root = false;
    for (;;) {
      skip_space();
      if (at_end()) break;
      if (!looking_at("<")) return fail("text outside the root element");
      if (looking_at("<?")) {
        if (!instruction()) return false;
      } else if (looking_at("<!--")) {
        if (!comment()) return false;
      } else if (looking_at("<!DOCTYPE")) {
        return fail("DOCTYPE declarations are not supported");
      } else if (looking_at("</")) {
        return fail("end tag without start tag");
      } else {
        if (have_root) return fail("second root element");
        if (!element(root, 1)) return false;
        have_root = true;
      }
    }
    if (!have_root) return fail("no root element");
    return true;
  }

  Failure failure;

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  bool looking_at(std::string_view w) const { return s_.substr(pos_).starts_with(w); }
  bool fail(std::string what) {
    failure = {line_, std::move(what)};
    return false;
  }
  void advance(std::size_t n) {
    for (std::size_t i = 0; i < n && pos_ < s_.size(); ++i)
      if (s_[pos_++] == '\n') ++line_;
  }
  void skip_space() {
    while (!at_end() && is_xml_space(s_[pos_])) advance(1);
  }
  static bool name_start(unsigned char c) {
    return c == '_' || c == ':' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80;
  }
  static bool name_char(unsigned char c) { return name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

  bool name(std::string& out) {
    if (at_end() || !name_start(static_cast<unsigned char>(s_[pos_]))) return fail("expected a name");
    const std::size_t start = pos_;
    while (!at_end() && name_char(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    name_read_ = s_.substr(start, pos_ - start);
    out.assign(name_read_);
    return true;
  }

  // Skips to just past `end`, which must come before the end of the text.
  bool skip_past(std::string_view end, const char* what) {
    const int start_line = line_;
    const std::size_t at = s_.find(end, pos_);
    if (at == std::string_view::npos) {
      line_ = start_line;
      return fail(std::string("unterminated ") + what);
    }
    advance(at + end.size() - pos_);
    return true;
  }
  bool instruction() { return skip_past("?>", "processing instruction"); }
  bool comment() {
    advance(4);
    const std::size_t at = s_.find("--", pos_);
    if (at == std::string_view::npos) return fail("unterminated comment");
    advance(at - pos_);
    if (!looking_at("-->")) return fail("'--' inside a comment");
    advance(3);
    return true;
  }

  // At '&': decodes one reference into `out`.
  bool entity(std::string& out) {
    const std::size_t semi = s_.find(';', pos_);
    if (semi == std::string_view::npos || semi - pos_ > 12) return fail("'&' not followed by an entity reference");
    const std::string_view ref = s_.substr(pos_ + 1, semi - pos_ - 1);
    static constexpr struct {
      std::string_view name;
      char c;
    } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& n : kNamed)
      if (ref == n.name) {
        out += n.c;
        advance(semi + 1 - pos_);
        return true;
      }
    if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      bool ok = !digits.empty();
      for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = (c | 0x20) - 'a' + 10;
        if (d < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (ok && cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        append_utf8(cp, out);
        advance(semi + 1 - pos_);
        return true;
      }
    }
    return fail("unknown entity '&" + std::string(ref) + ";'");
  }

  bool attribute_value(std::string& out) {
    if (at_end() || (s_[pos_] != '"' && s_[pos_] != '\'')) return fail("expected a quoted attribute value");
    const char quote = s_[pos_];
    advance(1);
    for (;;) {
      if (at_end()) return fail("unterminated attribute value");
      const char c = s_[pos_];
      if (c == quote) break;
      if (c == '<') return fail("'<' inside an attribute value");
      if (c == '&') {
        if (!entity(out)) return false;
        continue;
      }
      // Normalised as XML does: a whitespace character in a value reads as a space.
      out += is_xml_space(c) ? ' ' : c;
      advance(1);
    }
    advance(1);
    return true;
  }

  // True when the name just read (`name_read_`, a view into the text) is new among the element's
  // attributes so far, whose names `seen` holds as views into the text too.
  bool new_attribute_name(std::vector<std::string_view>& seen, std::unordered_set<std::string_view>& names) const {
    if (seen.size() < kLinearAttributes) {
      for (const std::string_view o : seen)
        if (o == name_read_) return false;
      seen.push_back(name_read_);
      return true;
    }
    if (names.empty()) names.insert(seen.begin(), seen.end());
    return names.insert(name_read_).second;
  }

  // Counts |bytes| more of memory the tree holds; false, with the failure set, past the budget.
  bool charge(std::size_t bytes) {
    charged_ += bytes;
    if (charged_ <= budget_) return true;
    return over_budget();
  }
  // A scratch list about to grow moves into a new block twice its size while the old one is
  // still held: the new block must fit beside what is charged already.
  bool room_to_grow(const std::vector<XmlElement>& list) {
    if (list.size() < list.capacity()) return true;
    const std::size_t next = list.capacity() == 0 ? 1 : 2 * list.capacity();
    if (charged_ + next * sizeof(XmlElement) <= budget_) return true;
    return over_budget();
  }
  bool over_budget() {
    return fail("the elements would take more than " + std::to_string(kXmlMemoryFactor) +
                " times the document's size in memory (" + std::to_string(elements_) + " elements read)");
  }
  // Heap bytes of a string beyond what it holds in place.
  static std::size_t heap_bytes(const std::string& t) { return t.capacity() > 15 ? t.capacity() + 1 : 0; }

  // The element's attributes, taken from the scratch list with no room to spare.
  bool keep_attributes(XmlElement& e) {
    if (attributes_.empty()) return true;
    std::size_t bytes = attributes_.size() * sizeof(XmlAttribute);
    for (const XmlAttribute& a : attributes_) bytes += heap_bytes(a.value);
    e.attributes.reserve(attributes_.size());
    std::move(attributes_.begin(), attributes_.end(), std::back_inserter(e.attributes));
    attributes_.clear();
    return charge(bytes);
  }

  // The element's children, gathered in the scratch list of their depth (reused by every element
  // at that depth, so it grows once), moved into the element with no room to spare. A vector
  // grown child by child would hold up to twice its children, and with elements of 120 bytes
  // an empty one written in 4 bytes took some 34 times the text.
  bool keep_children(XmlElement& e, int depth) {
    std::vector<XmlElement>& kids = children_[static_cast<std::size_t>(depth)];
    if (!kids.empty()) {
      e.children.reserve(kids.size());
      std::move(kids.begin(), kids.end(), std::back_inserter(e.children));
      kids.clear();
    }
    return charge(e.children.size() * sizeof(XmlElement) + heap_bytes(e.text) + heap_bytes(e.name));
  }

  bool element(XmlElement& e, int depth) {
    if (depth > kMaxDepth) return fail("elements nested deeper than " + std::to_string(kMaxDepth));
    ++elements_;
    e.line = line_;
    advance(1);
    if (!name(e.name)) return false;
    std::vector<std::string_view> seen;          // attribute names, up to kLinearAttributes
    std::unordered_set<std::string_view> names;  // all of them, once there are more
    attributes_.clear();
    for (;;) {
      const std::size_t before = pos_;
      skip_space();
      if (at_end()) return fail("unterminated start tag <" + e.name + ">");
      if (looking_at("/>")) {
        advance(2);
        return keep_attributes(e) && keep_children(e, depth);
      }
      if (looking_at(">")) {
        advance(1);
        break;
      }
      if (pos_ == before) return fail("expected whitespace, '>' or '/>' in <" + e.name + ">");
      XmlAttribute a;
      std::string attribute_name;
      if (!name(attribute_name)) return false;
      a.name = name_read_;
      skip_space();
      if (!looking_at("=")) return fail("expected '=' after attribute " + attribute_name);
      advance(1);
      skip_space();
      if (!attribute_value(a.value)) return false;
      if (!new_attribute_name(seen, names)) return fail("attribute " + attribute_name + " given twice");
      const std::size_t room = attributes_.capacity();
      attributes_.push_back(std::move(a));
      if (attributes_.capacity() != room && !charge((attributes_.capacity() - room) * sizeof(XmlAttribute)))
        return false;
    }
    if (!keep_attributes(e)) return false;
    std::vector<XmlElement>& kids = children_[static_cast<std::size_t>(depth)];
    for (;;) {
      if (at_end()) {
        line_ = e.line;
        return fail("element <" + e.name + "> is not closed");
      }
      const char c = s_[pos_];
      if (c == '&') {
        if (!entity(e.text)) return false;
      } else if (c != '<') {
        const std::size_t next = s_.find_first_of("<&", pos_);
        const std::size_t end = next == std::string_view::npos ? s_.size() : next;
        e.text.append(s_.substr(pos_, end - pos_));
        advance(end - pos_);
      } else if (looking_at("</")) {
        advance(2);
        std::string closing;
        if (!name(closing)) return false;
        if (closing != e.name)
          return fail("end tag </" + closing + "> does not match <" + e.name + "> of line " + std::to_string(e.line));
        skip_space();
        if (!looking_at(">")) return fail("expected '>' after </" + closing);
        advance(1);
        return keep_children(e, depth);
      } else if (looking_at("<!--")) {
        if (!comment()) return false;
      } else if (looking_at("<![CDATA[")) {
        advance(9);
        const std::size_t end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) return fail("unterminated CDATA section");
        e.text.append(s_.substr(pos_, end - pos_));
        advance(end + 3 - pos_);
      } else if (looking_at("<?")) {
        if (!instruction()) return false;
      } else if (looking_at("<!")) {
        return fail("unexpected '<!'");
      } else {
        if (!room_to_grow(kids)) return false;
        const std::size_t room = kids.capacity();
        kids.emplace_back();
        if (kids.capacity() != room && !charge((kids.capacity() - room) * sizeof(XmlElement))) return false;
        if (!element(kids.back(), depth + 1)) return false;
      }
    }
  }

  std::string_view s_;
  std::string_view name_read_;  // the last name read
  std::size_t pos_ = 0;
  int line_ = 1;
  std::size_t budget_;                               // bytes the tree may take
  std::size_t charged_ = 0;                          // bytes it takes so far, scratch lists included
  long long elements_ = 0;                           // start tags read
  std::vector<XmlAttribute> attributes_;             // of the start tag being read
  std::vector<std::vector<XmlElement>> children_;    // per depth, of the element open there
};

}  // namespace

const std::string* XmlElement::attribute(std::string_view attr) const {
  for (const XmlAttribute& a : attributes)
    if (a.name == attr) return &a.value;
  return nullptr;
}

std::string xml_escaped(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      if (c == '&')
        out += "&amp;";
      else if (c == '<')
        out += "&lt;";
      else if (c == '>')
        out += "&gt;";
      else if (c == '"')
        out += "&quot;";
      else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        out += kReplacement;  // no XML 1.0 document may hold these, not even as references
      else
        out += static_cast<char>(c);
      continue;
    }
    // A well-formed UTF-8 sequence of a character XML allows is kept; any other byte (a file
    // name in Latin-1, say) becomes U+FFFD, so the document stays well-formed.
    std::string_view rest = text.substr(i);
    std::uint32_t cp = 0;
    if (take_code_point(rest, cp) && cp != 0xFFFE && cp != 0xFFFF) {
      const std::size_t len = text.size() - i - rest.size();
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool parse_xml(std::string_view text, XmlElement& root, int& error_line, std::string& error) {
  Parser p(text);
  root = XmlElement{};
  if (p.document(root)) return true;
  error_line = p.failure.line;
  error = p.failure.what;
  return false;
}

}  // namespace gesture
