/*
 * Gates trace printing on a shared flag; DbgInitTrace leaves that flag as is.
 */
#include "h_dbg.h"

#include <cstdio>

#include "h_grafic.h"

INT16 do_trace = 0;

void DbgInitTrace() {}

void DbgStartTrace() { do_trace = 1; }

void DbgStopTrace() { do_trace = 0; }

void DbgTrace(const char* s) {
  if (do_trace != 0 && GRAPHICS_ENABLED == 0) std::printf("\n%s", s);
}
