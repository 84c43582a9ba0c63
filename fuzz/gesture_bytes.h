// Gestures from fuzz input, in the layout the harness hands to a recognizer (lists from the
// counted heap). The bytes are read from the front, big-endian; past the end every byte reads 0.
//
//   gesture := num_strokes:u16 stroke{num_strokes}
//   stroke  := num_pts:u16 mode:u8 h:i16 v:i16 pattern_len:u8 step{pattern_len or 1}
//   step    := dh:i8 dv:i8         (mode bit 0 clear: each point moves by the next step, as in a
//                                   data file, wrapping in 16 bits)
//            | h:i16 v:i16         (mode bit 0 set: each point is the next step)
//
// Counts are taken modulo 32768, the largest a data file holds; the steps repeat in a cycle, so
// that a few bytes make a stroke of any length. A budget of points and strokes per input keeps
// one input fast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gesture.h"

/// Reads fuzz input from the front; past the end it reads zeros.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t word() {
    const std::uint16_t high = byte();
    return static_cast<std::uint16_t>(high << 8 | byte());
  }
  bool at_end() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// Points and strokes that the gestures of one input may hold together.
struct GestureBudget {
  INT32 points;
  INT32 strokes;
};

/// Reads one gesture; a count beyond the budget is cut to what is left of it. Without
/// |allow_empty| a gesture has at least one stroke (version 1.1 of the harness never hands over
/// one without). Release the gesture with free_gesture(gesture).
lpList read_gesture(ByteReader& in, GestureBudget& budget, bool allow_empty);

/// One step of the recognizer targets: kind:u8 code:u8 gesture, a guess when bit 0 of kind is set.
/// The code byte is the target's to map onto the codes its harness hands over.
struct GestureOp {
  bool guess;
  std::uint8_t code;
  lpList gesture;
};
GestureOp read_op(ByteReader& in, GestureBudget& budget, bool allow_empty);
