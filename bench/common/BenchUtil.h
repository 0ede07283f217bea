// Small helpers shared by the benchmarks: elapsed time and the process's
// own memory figures.
#pragma once

#include <chrono>
#include <cstdint>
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

// A seeded generator (splitmix64): the same input files from the same seed.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
};

}  // namespace bench
