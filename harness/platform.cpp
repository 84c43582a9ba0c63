#include "platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void (*break_handler)() = nullptr;

void on_sigint(int) { break_handler(); }

unsigned long random_state = 1;

void (*exit_handler)(int) = nullptr;

}  // namespace

double plat_Seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void plat_OnBreak(void (*handler)()) {
  break_handler = handler;
  struct sigaction action {};
  action.sa_handler = handler != nullptr ? on_sigint : SIG_DFL;
  sigemptyset(&action.sa_mask);
  // A request to stop (kill, a closed terminal) ends the program as the break key does.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

long plat_FreeHeap() {
  // The heap can grow into whatever memory the system still has available.
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return 0;
  char line[128];
  long kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %ld kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib * 1024;
}

void plat_SeedRandom(unsigned seed) { random_state = seed; }

int plat_Random() {
  // The classic linear congruential generator, so that a seed gives the same run everywhere.
  random_state = (random_state * 1103515245ul + 12345ul) & 0xFFFFFFFFul;
  return static_cast<int>((random_state >> 16) & 0x7FFF);
}

long plat_Time() { return static_cast<long>(std::time(nullptr)); }

void plat_Exit(int status) {
  if (exit_handler != nullptr) exit_handler(status);
  std::exit(status);
}

void plat_SetExitHandler(void (*handler)(int status)) { exit_handler = handler; }
