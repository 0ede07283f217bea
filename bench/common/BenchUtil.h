// Small helpers shared by the benchmarks: elapsed time and the process's
// own memory figures.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point aStart) {
  return std::chrono::duration<double>(Clock::now() - aStart).count();
}

// A "/proc/self/status" field in KB ("VmHWM", "VmRSS"); 0 when unknown.
inline long StatusKB(const char* aField) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  size_t n = strlen(aField);
  while (fgets(line, sizeof line, f)) {
    if (!strncmp(line, aField, n) && line[n] == ':') {
      kb = atol(line + n + 1);
      break;
    }
  }
  fclose(f);
  return kb;
}

}  // namespace bench
