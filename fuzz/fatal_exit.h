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

/// Runs |body| to its end or to its fatal error; a fatal exit with a status other than
/// |expected| aborts the run as a finding.
void run_to_fatal_exit(void (*body)(), int expected);
