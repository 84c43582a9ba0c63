// The 16-bit arithmetic of the harness and the recognizers: coordinates and the features made of
// them are 16-bit values, and a sum or a difference that leaves 16 bits wraps as it does in 16-bit
// registers. The wrap is meant (the features are defined in these widths); the operands are taken
// 32 bits wide, so that a sum of 16-bit values passes in without a conversion of its own.
#pragma once

#include "gesture.h"

/// a + b and a - b wrapped into 16 bits.
constexpr INT16 add16(INT32 a, INT32 b) { return wrap16(a + b); }
constexpr INT16 sub16(INT32 a, INT32 b) { return wrap16(a - b); }

/// |x| in 16 bits: |-32768| wraps to -32768.
constexpr INT16 abs16(INT16 x) { return wrap16(x < 0 ? -INT32{x} : INT32{x}); }

/// The city-block distance |a.h - b.h| + |a.v - b.v|, every step in 16 bits.
constexpr INT16 city_block(VHPoint a, VHPoint b) { return add16(abs16(sub16(a.h, b.h)), abs16(sub16(a.v, b.v))); }
