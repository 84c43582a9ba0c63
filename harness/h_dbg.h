// The trace switch: DbgTrace writes a line only while the switch is on and graphics output is off.
//
// Nothing reads the switch today: the recognizers print their traces unconditionally, whatever
// the switch says. It stays as the harness's trace facility that every module may call, which the
// driver switches on at the start of each run; the reduced variant (codetest2) is built without it,
// and that absence is one of the differences between the driver variants.
#pragma once

#include "gesture.h"

extern INT16 do_trace;  ///< 0 at start; main switches it on

void DbgInitTrace();
void DbgStartTrace();
void DbgStopTrace();
/// Prints "\n" and |s| on standard output when the trace is on and graphics output is off.
void DbgTrace(const char* s);
