/*
 * Turns plat_Exit into a C++ exception, so that one process can go through many inputs, and aborts
 * the run when an exit's status differs from the expected one.
 */
#include "fatal_exit.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace {

[[noreturn]] void throw_fatal_exit(int status) { throw FatalExit{status}; }

}  // namespace

void catch_fatal_exits() { plat_SetExitHandler(throw_fatal_exit); }

void check_fatal_exit(int status, int expected) {
  if (status == expected) return;
  if (expected == NO_FATAL_EXIT) {
    std::fprintf(stderr, "\nfatal exit (status %d) on valid input\n", status);
  } else {
    std::fprintf(stderr, "\nfatal exit with status %d, expected %d\n", status, expected);
  }
  std::abort();
}
