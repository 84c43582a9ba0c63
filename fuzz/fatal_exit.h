// Fatal errors of the harness and the recognizers (FatalError, mem_AllocFailed, a recognizer's
// own) end the program through plat_Exit. In a fuzz target they end one input instead: plat_Exit
// throws FatalExit, which the target catches. A fatal error with its message on bad input is the
// documented behaviour, not a finding.
#pragma once

/// What plat_Exit throws once catch_fatal_exits has run.
struct FatalExit {
  int status;
};

/// Makes plat_Exit throw FatalExit for the rest of the process.
void catch_fatal_exits();

/// The |expected| status of run_to_fatal_exit for input that is valid: every fatal exit is a finding.
constexpr int NO_FATAL_EXIT = -1;

/// Returns when |status| is |expected|; otherwise reports it and aborts the run as a finding.
void check_fatal_exit(int status, int expected);

/// Runs |body| to its end or to its fatal error, which must end with status |expected|.
template <typename Body>
void run_to_fatal_exit(Body body, int expected) {
  try {
    body();
  } catch (const FatalExit& e) {
    check_fatal_exit(e.status, expected);
  }
}
