// The trace switch: DbgTrace writes a line only while the switch is on and graphics output is off.
#pragma once

#include "gesture.h"

extern INT16 do_trace;  ///< 0 at start; main switches it on

void DbgInitTrace();
void DbgStartTrace();
void DbgStopTrace();
/// Prints "\n" and |s| on standard output when the trace is on and graphics output is off.
void DbgTrace(const char* s);
