#include "fatal_exit.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace {

[[noreturn]] void throw_fatal_exit(int status) { throw FatalExit{status}; }

}  // namespace

void catch_fatal_exits() { plat_SetExitHandler(throw_fatal_exit); }

void run_to_fatal_exit(void (*body)(), int expected) {
  try {
    body();
  } catch (const FatalExit& e) {
    if (e.status == expected) return;
    std::fprintf(stderr, "\nfatal exit with status %d, expected %d\n", e.status, expected);
    std::abort();
  }
}
