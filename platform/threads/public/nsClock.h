// The clock that timers and mail code read: wall time in microseconds
// since 1970 (as PR_Now) and an interval clock in milliseconds that never
// goes back. Tests may freeze both and move them forward by hand; a frozen
// clock changes only through TW_AdvanceClock, which fires the timers of
// the calling thread that come due, in deadline order.
#pragma once
#include <chrono>
#include <cstdint>

// Wall time, microseconds since 1970.
int64_t TW_Now();
// Interval time in milliseconds since an arbitrary start.
uint64_t TW_IntervalNowMs();

// The interval clock as a std::chrono clock, for timer queues.
struct nsIntervalClock {
  typedef std::chrono::steady_clock::duration duration;
  typedef duration::rep rep;
  typedef duration::period period;
  typedef std::chrono::time_point<nsIntervalClock, duration> time_point;
  static constexpr bool is_steady = true;
  static time_point now();
};

// Test hook. Freezing stops both clocks at their current reading (a second
// freeze keeps the frozen time); thawing lets them run again from there on,
// without jumping back.
void TW_FreezeClock();
void TW_ThawClock();
bool TW_ClockFrozen();
// Moves a frozen clock forward by aMs, stepping to each due timer of the
// calling thread in turn and firing it, so repeating timers fire once per
// period passed. Fails (returns false) when the clock is not frozen.
bool TW_AdvanceClock(uint64_t aMs);
