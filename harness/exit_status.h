// Exit statuses shared by every program.
#pragma once

/// A normal run; the programs have always ended with 1 and callers rely on it.
constexpr int EXIT_NORMAL_RUN = 1;
/// A fatal error: bad input, a missing file, exhausted memory.
constexpr int EXIT_FATAL = 2;
