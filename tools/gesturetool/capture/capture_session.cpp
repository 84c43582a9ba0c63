/*
 * Writes drawn samples as lines of InkML and keeps one writer's session as a file of such lines.
 * load_session accepts only the layout session_document produces, four header lines, one
 * traceGroup per line and a closing line, and fills the parallel vectors of a Session from it.
 * keep_sample puts a sample in its place, writes the whole document out again and updates the
 * Session only once that has succeeded. Nothing here locks: a caller must keep others off the path
 * from the load until the sample is kept, or their samples would be overwritten. The functions
 * that can fail return "" or a message.
 */
#include "capture_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "xml.h"

namespace gesture {
namespace {

// load_session compares the header and closing lines byte for byte, so a change to one of these
// constants makes existing sessions unreadable.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kInkOpen = "<ink xmlns=\"http://www.w3.org/2003/InkML\">";
// The order X, Y, T is the order in which sample_line writes the numbers of a point.
constexpr std::string_view kTraceFormat =
    "<traceFormat><channel name=\"X\" type=\"decimal\" units=\"css px\"/><channel name=\"Y\" type=\"decimal\" "
    "units=\"css px\"/><channel name=\"T\" type=\"decimal\" units=\"ms\"/></traceFormat>";
constexpr std::string_view kInkClose = "</ink>";
// A session of kMaxPointsPerSession points takes a few megabytes; anything far larger is not ours.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;
// Bytes of the writer's name shown in the file name, which comes to at most 40 + 1 + 12 + 6 = 59
// bytes.
constexpr std::size_t kStemBytes = 40;

std::string os_error(const std::string& path) { return path + ": " + std::strerror(errno); }

void append_number(std::string& out, double v) {
  char buf[32];
  // Gives the shortest text that reads back as the same double, whatever the locale. A decimal
  // comma would upset line_points, which counts points by commas.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc() ? end : buf);
}

// Length of the UTF-8 sequence starting at `s[i]` if well formed (no overlong forms, surrogates or
// values above U+10FFFF), else 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  // Bytes below 0xC2 here are continuation bytes or could only start overlong forms. The length
  // test on the next line comes before any following byte is read.
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
  if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
  if (c == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
  if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // above U+10FFFF
  return n;
}

// Writes `text` to `path` under a hidden temporary name beside it, flushed to the disk before the
// rename, and the directory after it, so that the name holds the old text or the new, whole.
std::string write_durably(const std::string& path, const std::string& text) {
  const std::filesystem::path p(path);
  // The temporary file goes into the same directory because rename cannot move a file to another
  // file system.
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  std::string tmp = dir + "/." + p.filename().string() + ".tmpXXXXXX";
  // Fills in the X's of `tmp` in place, so the name used from here on is the real one.
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return os_error(path);
  auto fail = [&](int f) {
    // The message is made first, since close and unlink may change errno.
    const std::string e = os_error(path);
    if (f >= 0) ::close(f);
    unlink(tmp.c_str());
    return e;
  };
  // mkostemp creates the file readable by its owner alone; this gives the session ordinary
  // permissions.
  if (fchmod(fd, 0644) != 0) return fail(fd);
  // write may take only part of the text, so the loop goes on from where it stopped.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so the message needs one.
      if (n == 0) errno = ENOSPC;
      return fail(fd);
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return fail(fd);
  // The descriptor is not to be closed again even when close fails, hence -1.
  if (::close(fd) != 0) return fail(-1);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail(-1);
  // The new text already has its name by now, so a failure to flush the directory is not reported.
  if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    fsync(d);
    ::close(d);
  }
  return "";
}

// The points of a traceGroup line as sample_line writes it: one more than the commas of each trace.
std::size_t line_points(std::string_view line) {
  std::size_t n = 0;
  // "<trace>" with its bracket does not match "<traceGroup>", and commas in the annotations lie
  // outside the traces. "<trace>1 2 0, 3 4 8</trace>" has one comma and so two points.
  for (std::size_t p = line.find("<trace>"); p != std::string_view::npos; p = line.find("<trace>", p + 1)) {
    const std::size_t end = line.find("</trace>", p);
    const std::string_view t = line.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
    n += static_cast<std::size_t>(std::count(t.begin(), t.end(), ',')) + 1;
  }
  return n;
}

// Used for writing and for checking alike, so load_session compares names in their escaped form.
std::string writer_line(const std::string& writer) {
  return "<annotation type=\"writer\">" + xml_escaped(writer) + "</annotation>";
}

}  // namespace

std::string writer_name_problem(std::string_view name) {
  if (name.empty()) return "no writer's name given";
  if (name.size() > kMaxWriterBytes)
    return "a writer's name of " + std::to_string(name.size()) + " bytes, above " + std::to_string(kMaxWriterBytes);
  // The InkML reader trims the writer's annotation: " Ann" would be read as "Ann", another session's name.
  if (name.front() == ' ' || name.back() == ' ') return "a writer's name that starts or ends with a space";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = utf8_length(name, i);
    if (n == 0) return "a writer's name that is not UTF-8 (byte " + std::to_string(i + 1) + ")";
    const auto c = static_cast<unsigned char>(name[i]);
    // A length of 2 guarantees that the second byte is there to read.
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;  // U+0080..U+009F
    if ((n == 1 && (c < 0x20 || c == 0x7F)) || c1)
      return "a writer's name with a control character (byte " + std::to_string(i + 1) + ")";
    if (c == '/' || c == '\\') return "a writer's name with a path separator '" + std::string(1, name[i]) + "'";
    i += n;
  }
  return "";
}

// The stem is for people to read, the hash keeps names apart: "Ann B" and "Ann_B" share the stem
// "Ann_B". A session is found again only by computing this name, so a change here cuts writers off
// from their existing files.
std::string session_file_name(std::string_view writer) {
  std::string stem;
  // Works by bytes, so a character of two bytes becomes two underscores and a cut in the middle of
  // one does no harm.
  for (const char c : writer.substr(0, kStemBytes)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    stem += kept ? c : '_';
  }
  // Hashes the whole name, including what the stem leaves out. The multiplications are meant to
  // wrap modulo 2^64.
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : writer) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  // FNV-1a alone leaves "Writer 1" and "Writer 2" a digit apart; the finalizer of splitmix64 spreads them.
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  h ^= h >> 31;
  char hash[16];
  // The upper 48 bits make exactly 12 hex digits, which with the terminator fit the buffer.
  std::snprintf(hash, sizeof hash, "%012llx", static_cast<unsigned long long>(h >> 16));
  return stem + "-" + hash + ".inkml";
}

// The result must stay on one line, because load_session splits the file at newlines. It also
// relies on the order of the children: the label first, the prompt second, then the device and the
// traces.
std::string sample_line(const SessionSample& s) {
  std::string line = "<traceGroup><annotation type=\"truth\">" + xml_escaped(s.label) +
                     "</annotation><annotation type=\"prompt\">" + std::to_string(s.prompt) +
                     "</annotation><annotation type=\"device\">";
  // A mouse sample on an 800 by 600 area at ratio 2 reads "800 x 600 css px, 2 px per css px,
  // mouse".
  append_number(line, s.width);
  line += " x ";
  append_number(line, s.height);
  line += " css px, ";
  append_number(line, s.pixel_ratio);
  line += " px per css px, " + xml_escaped(s.pointer) + "</annotation>";
  for (const auto& stroke : s.strokes) {
    line += "<trace>";
    for (std::size_t k = 0; k < stroke.size(); ++k) {
      if (k > 0) line += ", ";
      append_number(line, stroke[k].x);
      line += ' ';
      append_number(line, stroke[k].y);
      line += ' ';
      append_number(line, stroke[k].t);
    }
    line += "</trace>";
  }
  return line + "</traceGroup>";
}

// Every line ends in a newline, the last included; load_session takes a missing one as a sign of a
// cut file.
std::string session_document(const Session& session) {
  std::string doc;
  for (const std::string_view l : {kDeclaration, kInkOpen}) doc.append(l).append("\n");
  doc += writer_line(session.writer) + "\n";
  doc.append(kTraceFormat).append("\n");
  for (const std::string& l : session.lines) doc += l + "\n";
  doc.append(kInkClose).append("\n");
  return doc;
}

// A missing file is a new, empty session and no error. After a message `session` may be partly
// filled and is not to be used.
std::string load_session(const std::string& path, const std::string& writer, Session& session) {
  session = Session{};
  session.writer = writer;
  // A name planted as a link to another file is not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? "" : os_error(path);
  struct stat st;
  // Asks the open descriptor and not the path, so the file checked is the file read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return path + ": not a regular file";
  }
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  // Checked before memory for the text is set aside.
  if (size > kMaxFileBytes) {
    ::close(fd);
    return path + ": " + std::to_string(size) + " bytes, more than a session holds";
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The file ended before the size fstat gave.
  if (got != text.size()) return path + ": changed while it was read";
  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return path + ": not a capture session (its last line is cut)";
    lines.push_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
  const auto not_ours = [&](std::size_t line) {
    return path + ":" + std::to_string(line + 1) + ": not a capture session (this line is not as capture writes it)";
  };
  // Four header lines and the closing one are the least a session has, even without samples.
  if (lines.size() < 5) return not_ours(lines.size());
  if (lines[0] != kDeclaration) return not_ours(0);
  if (lines[1] != kInkOpen) return not_ours(1);
  if (lines[2] != writer_line(writer)) return path + ":3: the session of another writer";
  if (lines[3] != kTraceFormat) return not_ours(3);
  if (lines.back() != kInkClose) return not_ours(lines.size() - 1);
  // Starts after the header and stops short of the closing line.
  for (std::size_t k = 4; k + 1 < lines.size(); ++k) {
    XmlElement g;
    int at = 0;
    std::string error;
    if (!lines[k].starts_with("<traceGroup>") || !parse_xml(lines[k], g, at, error) || g.name != "traceGroup" ||
        g.children.size() < 4 || g.children[0].name != "annotation" || g.children[1].name != "annotation")
      return not_ours(k);
    const std::string& digits = g.children[1].text;
    std::size_t prompt = 0;
    // The whole text must be digits: "12x" stops early and is refused. Prompts must also rise
    // strictly, which rules out duplicates and lets keep_sample use a binary search.
    const auto [end, perr] = std::from_chars(digits.data(), digits.data() + digits.size(), prompt);
    if (perr != std::errc() || end != digits.data() + digits.size() ||
        (!session.prompts.empty() && prompt <= session.prompts.back()))
      return not_ours(k);
    session.prompts.push_back(prompt);
    session.labels.push_back(g.children[0].text);
    // Copied, because the views point into `text`, which ends with this function.
    session.lines.emplace_back(lines[k]);
    session.points += line_points(lines[k]);
  }
  return "";
}

std::string keep_sample(const std::string& path, Session& session, const SessionSample& sample) {
  // Finds where the sample belongs. With prompts 0, 2, 5 a sample for 2 gives k = 1 and replaces;
  // one for 3 gives k = 2 and goes in before the 5.
  const auto at = std::lower_bound(session.prompts.begin(), session.prompts.end(), sample.prompt);
  const auto k = at - session.prompts.begin();
  const bool replaces = at != session.prompts.end() && *at == sample.prompt;
  // Replacing adds no sample, so it is still possible in a full session.
  if (!replaces && session.prompts.size() >= kMaxSamplesPerSession)
    return "the session holds " + std::to_string(kMaxSamplesPerSession) + " samples, as many as one may";
  std::size_t points = 0;
  for (const auto& s : sample.strokes) points += s.size();
  // A replaced sample gives its points back.
  const std::size_t kept = session.points - (replaces ? line_points(session.lines[static_cast<std::size_t>(k)]) : 0);
  // For a session of 1000 points, swapping a sample of 40 points for one of 60 is counted as 960 +
  // 60 = 1020.
  if (kept + points > kMaxPointsPerSession)
    return "the session would hold " + std::to_string(kept + points) + " points, above " +
           std::to_string(kMaxPointsPerSession);
  // Changes go into a copy, so after a failed write `session` still matches the file on disk.
  Session next = session;
  if (replaces) {
    next.lines[static_cast<std::size_t>(k)] = sample_line(sample);
    next.labels[static_cast<std::size_t>(k)] = sample.label;
  } else {
    // The three vectors are parallel, so each insertion uses the same place.
    next.prompts.insert(next.prompts.begin() + k, sample.prompt);
    next.labels.insert(next.labels.begin() + k, sample.label);
    next.lines.insert(next.lines.begin() + k, sample_line(sample));
  }
  next.points = kept + points;
  if (std::string e = write_durably(path, session_document(next)); !e.empty()) return e;
  session = std::move(next);
  return "";
}

}  // namespace gesture
