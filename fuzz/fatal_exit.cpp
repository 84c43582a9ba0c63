#include "fatal_exit.h"

#include "platform.h"

namespace {

[[noreturn]] void throw_fatal_exit(int status) { throw FatalExit{status}; }

}  // namespace

void catch_fatal_exits() { plat_SetExitHandler(throw_fatal_exit); }
