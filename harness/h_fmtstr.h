// The message formatter: a small printf of its own for fatal-error texts.
//
// Directives: flags "-" (left-justify), "#" (alternate form), "+" and " " (accepted, no effect);
// width ("0" for zero fill, "*" or digits); precision ("." then digits or "*", used by s only);
// "l" for a 32-bit argument; conversions d u o x X c s. Without "l" an integer argument is taken
// as a 16-bit int (d sign-extends, u o x X zero-extend). "%%" writes "%"; an unknown conversion
// writes nothing and the rest of the directive is copied as text.
#pragma once

#include "gesture.h"

/// Formats |inpCh| with the arguments that follow into one static 256-byte buffer and returns it;
/// valid until the next call. A result longer than 255 characters is cut there.
char* FmtStr(const char* inpCh, ...);

/// Writes the digits of |val| in base |radix| (2..16; negative for a signed conversion, which puts
/// "-" before a negative value) at |outCh|, most significant first, digits above 9 as A to F, and
/// a terminating zero. Returns the position of the terminating zero.
char* numberAsString(INT32 val, int radix, char* outCh);
