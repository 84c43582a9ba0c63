#pragma once
// A small strict XML reader for the ink formats: elements, attributes, character data, comments,
// CDATA, processing instructions (the XML declaration) and the five named and numeric entities.
// No DOCTYPE, no external entities, no namespaces beyond keeping the prefix in the name.

#include <string>
#include <string_view>
#include <vector>

namespace gesture {

struct XmlAttribute {
  std::string_view name;  // as written, a view into the parsed text
  std::string value;      // entities decoded
};

struct XmlElement {
  std::string name;  // as written, prefix included
  int line = 0;      // of the '<' that opens it
  std::vector<XmlAttribute> attributes;
  std::string text;  // all character data directly inside, in order, entities decoded
  std::vector<XmlElement> children;

  // The value of attribute `attr`, or nullptr when absent.
  const std::string* attribute(std::string_view attr) const;
};

// The part of a name after its namespace prefix: "inkml:trace" gives "trace".
std::string_view local_name(std::string_view name);

// `text` for the character data and attribute values of XML and HTML: &, <, > and " written as
// entities, a control character XML forbids and a byte that is not part of well-formed UTF-8 as
// U+FFFD. The one escaper of every page, picture and document gesturetool writes.
std::string xml_escaped(std::string_view text);

// Parses a whole document (UTF-8, an optional byte order mark) into its root element. Returns
// true, or false with `error_line` and `error` saying where and what was wrong. Attribute names
// point into `text`, which must outlive the tree. The tree may take at most kXmlMemoryFactor
// times the size of `text` (plus kXmlMemoryAllowance): a document of more elements than that,
// such as millions of empty ones, is refused before it takes more.
bool parse_xml(std::string_view text, XmlElement& root, int& error_line, std::string& error);

inline constexpr std::size_t kXmlMemoryFactor = 12;
inline constexpr std::size_t kXmlMemoryAllowance = std::size_t{16} << 20;

}  // namespace gesture
