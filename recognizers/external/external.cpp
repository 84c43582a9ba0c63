/*
 * Carries a run's training and test samples to a child process as JSON messages and turns its
 * replies into codes and weights. ext_SetRecognizer merely stores what to start;
 * rec_InitRecognizer starts the child and checks its greeting, rec_Train sends without reading a
 * reply, rec_EndTraining waits until the child is ready, and rec_Guess asks one question per test
 * sample. A reply of the wrong shape ends the run through child_fail, so code after a check can
 * rely on what was checked.
 */
#include "external.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "child.h"
#include "exit_status.h"
#include "platform.h"
#include "recognizer.h"

using nlohmann::json;

namespace {

std::vector<std::string> command_words;
std::string command_text;
std::string child_directory;
double timeout_seconds = EXT_DEFAULT_TIMEOUT;
// Number of the current test sample for messages, counted from 1 and set back to 0 by
// rec_InitRecognizer.
long test_sample = 0;

// Weights the harness sums and divides: signed 16-bit, and not below 0, so that a credit stays
// within 0 to 1.
constexpr long MAX_WEIGHT = 32767;
constexpr long MAX_CODE = 255;

// The points of |gesture| as [[[x, y], ...], ...]: strokes of points, x the h and y the v.
json strokes_of(const List* gesture) {
  // Made an array up front: a default json is null, so a gesture without strokes would be sent as
  // null instead of [].
  json strokes = json::array();
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    lpList stroke = list_at(gesture, s);
    json points = json::array();
    for (INT32 k = 0; k < stroke->num_items; ++k) {
      const VHPoint& pt = point_at(stroke, k);
      points.push_back(json::array({pt.h, pt.v}));
    }
    strokes.push_back(std::move(points));
  }
  return strokes;
}

// The parser's own words, without its exception's name and without the bytes it last read.
std::string parse_reason(const json::parse_error& e) {
  std::string what = e.what();
  // The library puts its exception's name in square brackets first, so the cut runs through the
  // first "] "; a text without that mark keeps its start.
  const std::size_t tag = what.find("] ");
  if (tag != std::string::npos) what.erase(0, tag + 2);
  const std::size_t last = what.find("; last read");
  if (last != std::string::npos) what.erase(last);
  for (char& ch : what) {
    // Catches bytes above 0x7e whether char is unsigned or signed, where they are negative and so
    // below 0x20.
    if (ch < 0x20 || ch > 0x7e) ch = '?';
  }
  return what;
}

// The child's next line as a message of |type|; ends the run when it is anything else.
json read_message(const char* type, long& line_number, std::string& line) {
  line_number = child_read_line(line);
  json message;
  try {
    message = json::parse(line);
  } catch (const json::parse_error& e) {
    child_fail("wrote line " + std::to_string(line_number) + " that is not JSON (" + parse_reason(e) +
               "): " + child_quote(line));
  }
  const auto found = message.is_object() ? message.find("type") : message.end();
  // The order of the tests matters: |found| may be dereferenced only once the message is known to
  // be an object with a type.
  if (!message.is_object() || found == message.end() || *found != type) {
    child_fail("wrote line " + std::to_string(line_number) + " that is not a \"" + type +
               "\" message: " + child_quote(line));
  }
  return message;
}

// |value| as an integer when it is one (saturated to the 64-bit range).
bool integer_of(const json& value, std::int64_t& out) {
  // Tested first because is_number_integer is true for unsigned values too. 18446744073709551615
  // becomes INT64_MAX and so fails the range tests in rec_Guess; a plain cast would make it -1. A
  // number such as 3.0 is a float and is refused.
  if (value.is_number_unsigned()) {
    const std::uint64_t u = value.get<std::uint64_t>();
    out = u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  return false;
}

// dump() without an indent writes no line ends and escapes those inside strings, so a message
// stays on one line.
void send(const json& message) { child_send(message.dump()); }

}  // namespace

void ext_SetRecognizer(const std::vector<std::string>& words, const std::string& command, double timeout,
                       const std::string& directory) {
  command_words = words;
  child_directory = directory;
  command_text = command;
  timeout_seconds = timeout;
}

void rec_InitRecognizer() {
  if (command_words.empty()) {
    std::fprintf(stderr, "\n****Fatal Error: ***No recognizer command to start!\n");
    plat_Exit(EXIT_FATAL);
  }
  test_sample = 0;
  // Must come before child_set_phase, since child_start clears the phase.
  child_start(command_words, command_text, timeout_seconds, child_directory);
  child_set_phase("during the handshake");
  send({{"type", "hello"}, {"protocol", EXT_PROTOCOL_VERSION}});
  long line = 0;
  std::string text;
  const json hello = read_message("hello", line, text);
  const auto version = hello.find("protocol");
  std::int64_t number = 0;
  if (version == hello.end() || !integer_of(*version, number)) {
    child_fail("wrote line " + std::to_string(line) +
               " that is not a \"hello\" message (no protocol number): " + child_quote(text));
  }
  if (number != EXT_PROTOCOL_VERSION) {
    child_fail("speaks protocol " + version->dump() + ", not " + std::to_string(EXT_PROTOCOL_VERSION));
  }
  child_set_phase("during training");
  send({{"type", "init"}});
}

void rec_Train(lpList gesture, INT16 char_code) {
  send({{"type", "train"}, {"code", char_code}, {"strokes", strokes_of(gesture)}});
}

// The wait for "ready" covers whatever work the child put off until now, and the timeout counts
// from the start of that wait. The phase is still "during training".
void rec_EndTraining() {
  send({{"type", "end_training"}});
  long line = 0;
  std::string text;
  read_message("ready", line, text);
}

// Fills the outputs in the order of the child's list; with fewer than three guesses the remaining
// ones keep the values the caller put there.
void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  ++test_sample;
  child_set_phase("at test sample " + std::to_string(test_sample));
  send({{"type", "guess"}, {"strokes", strokes_of(gesture)}});
  long line = 0;
  std::string text;
  const json answer = read_message("guess", line, text);
  const std::string on_line = " on line " + std::to_string(line);
  const auto guesses = answer.find("guesses");
  const bool listed = guesses != answer.end() && guesses->is_array() && guesses->size() <= 3;
  LPINT16 codes[] = {g1, g2, g3};
  LPINT16 weights[] = {w1, w2, w3};
  std::size_t k = 0;
  for (; listed && k < guesses->size(); ++k) {
    const json& guess = (*guesses)[k];
    // Leaving the loop early keeps k below the list's size, which the test after it reports. The
    // keys are checked first because operator[] on a const object needs them to exist.
    if (!guess.is_object() || !guess.contains("code") || !guess.contains("weight")) break;
    std::int64_t code = 0;
    std::int64_t weight = 0;
    if (!integer_of(guess["code"], code) || !integer_of(guess["weight"], weight)) break;
    // Compared in 64 bits, before the cast to INT16, which would turn 65537 into 1.
    if (code < 0 || code > MAX_CODE) {
      child_fail("answered code " + guess["code"].dump() + " (codes are 0 to " + std::to_string(MAX_CODE) + ")" +
                 on_line);
    }
    if (weight < 0 || weight > MAX_WEIGHT) {
      child_fail("answered weight " + guess["weight"].dump() + " (weights are 0 to " + std::to_string(MAX_WEIGHT) +
                 ")" + on_line);
    }
    *codes[k] = static_cast<INT16>(code);
    *weights[k] = static_cast<INT16>(weight);
  }
  if (!listed || k < guesses->size()) {
    child_fail("wrote line " + std::to_string(line) +
               " that is not a \"guess\" message (\"guesses\": up to three {\"code\": C, \"weight\": W}): " +
               child_quote(text));
  }
}
