#pragma once
// The session files of gesturetool capture: one InkML document per writer in the capture
// directory, rewritten whole (temporary name, fsync, rename, fsync of the directory) for every
// sample kept, so that a crash loses at most the sample being written. The layout is the reader's
// (convert_inkml.h) and line-based, one sample a line, so that a session can be read back and
// resumed:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <ink xmlns="http://www.w3.org/2003/InkML">
//   <annotation type="writer">NAME</annotation>
//   <traceFormat>...X, Y and T (milliseconds since the sample's first point)...</traceFormat>
//   <traceGroup><annotation type="truth">C</annotation><annotation type="prompt">I</annotation>
//     <annotation type="device">W x H css px, R px per css px, POINTER</annotation><trace>x y t, ...</trace>...</traceGroup>
//   </ink>
//
// (each traceGroup on one line, in prompt order I.)

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gesture {

// Bounds of what a page may send and a session may hold.
inline constexpr std::size_t kMaxWriterBytes = 200;        // a writer's name, UTF-8
inline constexpr std::size_t kMaxStrokesPerSample = 64;
inline constexpr std::size_t kMaxPointsPerSample = 4000;
inline constexpr std::size_t kMaxSamplesPerSession = 1000;  // also the longest prompt list
inline constexpr std::size_t kMaxPointsPerSession = 200000;
inline constexpr double kMaxCoordinate = 100000;            // css pixels, either sign
inline constexpr double kMaxMillis = 3600000;               // one hour for one character

// "" when `name` may name a writer, else why not: empty, longer than kMaxWriterBytes, not UTF-8,
// holding a control character (XML cannot hold most of them), starting or ending with a space
// (the InkML reader trims them), or holding a path separator '/' or '\'.
// Names are taken as given; the page trims spaces before it sends one.
std::string writer_name_problem(std::string_view name);

// The file name of the writer's session: the name with every byte outside [A-Za-z0-9-] made '_'
// and cut to 40 bytes, then '-' and the top 12 hex digits of a 64-bit FNV-1a hash of the whole
// name passed through splitmix64's finalizer, then ".inkml". It never holds a separator, a leading dot or "..", and names that differ only in the
// bytes made '_' or past the cut still get files of their own.
std::string session_file_name(std::string_view writer);

struct SessionPoint {
  double x = 0, y = 0, t = 0;
};

struct SessionSample {
  std::size_t prompt = 0;  // its place in the prompt list
  std::string label;       // the character, UTF-8
  double width = 0, height = 0, pixel_ratio = 1;  // the drawing area in css pixels
  std::string pointer;                            // "mouse", "pen" or "touch"
  std::vector<std::vector<SessionPoint>> strokes;
};

// What is kept of one writer: the samples' prompts and labels, and each sample's line in the file.
struct Session {
  std::string writer;
  std::vector<std::size_t> prompts;  // sorted
  std::vector<std::string> labels;   // of prompts[k]
  std::vector<std::string> lines;    // the traceGroup of prompts[k]
  std::size_t points = 0;
};

// Loads the session of `path` into `session` (none there: an empty session of `writer`). Returns
// "" or what is wrong: the file cannot be read, is not in the layout above, or names another writer.
std::string load_session(const std::string& path, const std::string& writer, Session& session);

// One traceGroup line of `sample`.
std::string sample_line(const SessionSample& sample);

// Puts `sample` into `session` (replacing a sample of the same prompt) and writes the session to
// `path` as described at the top. Returns "" or what went wrong; the file keeps what it had then.
// The bounds of the session (samples, points) are checked first, with a message saying which.
std::string keep_sample(const std::string& path, Session& session, const SessionSample& sample);

// The whole document of `session`.
std::string session_document(const Session& session);

}  // namespace gesture
