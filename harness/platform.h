// Services the programs need from the machine: a monotonic clock, the console break key, the free
// heap, a pseudo-random generator, the calendar time and the ending of the program.
#pragma once

/// Seconds on a monotonic clock, at its full resolution; only differences are meaningful.
double plat_Seconds();

/// Installs |handler| for the console break key (SIGINT) and the requests to stop that act like it
/// (SIGTERM, SIGHUP). The handler runs in signal context: it
/// either ends the program with async-signal-safe calls only, or just records the break (in a
/// volatile sig_atomic_t) and returns. A null handler restores the default effect.
void plat_OnBreak(void (*handler)());

/// Bytes of memory still available to the program, as the system reports it (0 when unknown).
long plat_FreeHeap();

/// Seeds the pseudo-random generator.
void plat_SeedRandom(unsigned seed);
/// The next pseudo-random value, 0 to 32767; the same sequence for the same seed on every machine.
int plat_Random();

/// The calendar time in seconds.
long plat_Time();

/// Ends the program with |status| (std::exit). Every ending but the return of main comes here:
/// the harness's FatalError, mem_AllocFailed, and a recognizer's own failures and break key.
[[noreturn]] void plat_Exit(int status);

/// Testing: makes plat_Exit call |handler| instead of ending the program. The handler must not
/// return: it throws or jumps back to its caller, which then owns whatever the interrupted call
/// left behind. Fuzz targets use it, so that a fatal error on bad input ends one input, not the
/// fuzzing. A null handler restores the ending of the program.
void plat_SetExitHandler(void (*handler)(int status));
