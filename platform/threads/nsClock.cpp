/*
 * Supplies interval and wall clock readings that can be frozen together, stepped by hand and
 * thawed again. One mutex guards the readings and offsets, so both clocks change mode at the same
 * moment. While frozen, time moves through TW_AdvanceClock, which also fires the calling thread's
 * due timers on the way.
 */
#include "nsClock.h"

#include <prtime.h>
#include <atomic>
#include <mutex>
#include "nsThread.h"

namespace {
std::mutex sClockLock;
std::atomic<bool> sFrozen{false};
// While frozen: the readings. While running: what to add to the real
// clocks, so that thawing never moves a clock back.
nsIntervalClock::duration sFrozenInterval{};
int64_t sFrozenWall = 0;
nsIntervalClock::duration sIntervalOffset{};
int64_t sWallOffset = 0;

nsIntervalClock::duration RealInterval() { return std::chrono::steady_clock::now().time_since_epoch(); }
}  // namespace

nsIntervalClock::time_point nsIntervalClock::now() {
  std::lock_guard<std::mutex> guard(sClockLock);
  return time_point(sFrozen ? sFrozenInterval : RealInterval() + sIntervalOffset);
}

int64_t TW_Now() {
  std::lock_guard<std::mutex> guard(sClockLock);
  return sFrozen ? sFrozenWall : PR_Now() + sWallOffset;
}

uint64_t TW_IntervalNowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(nsIntervalClock::now().time_since_epoch())
                      .count());
}

void TW_FreezeClock() {
  std::lock_guard<std::mutex> guard(sClockLock);
  if (sFrozen) return;
  sFrozenInterval = RealInterval() + sIntervalOffset;
  sFrozenWall = PR_Now() + sWallOffset;
  sFrozen = true;
}

void TW_ThawClock() {
  std::lock_guard<std::mutex> guard(sClockLock);
  if (!sFrozen) return;
  // Real time plus offset must equal the frozen reading at this instant: frozen at 5000 ms with
  // the real clock at 8000 ms, the offset becomes -3000 ms.
  sIntervalOffset = sFrozenInterval - RealInterval();
  sWallOffset = sFrozenWall - PR_Now();
  sFrozen = false;
}

bool TW_ClockFrozen() { return sFrozen; }

static void MoveFrozenTo(nsIntervalClock::time_point aTarget) {
  std::lock_guard<std::mutex> guard(sClockLock);
  auto step = aTarget.time_since_epoch() - sFrozenInterval;
  // An overdue timer has a deadline behind the current reading; it must not pull the clock back.
  if (step <= nsIntervalClock::duration::zero()) return;
  sFrozenInterval += step;
  sFrozenWall += std::chrono::duration_cast<std::chrono::microseconds>(step).count();
}

bool TW_AdvanceClock(uint64_t aMs) {
  if (!sFrozen) return false;
  const nsIntervalClock::time_point target = nsIntervalClock::now() + std::chrono::milliseconds(aMs);
  nsThread* thread = nsThread::Current();
  // Stops at each deadline so that a callback sees the time its timer was due. The next deadline
  // is read afresh each time round: a timer due in 40 ms that re-arms itself for 40 ms more fires
  // twice in a 100 ms step.
  while (thread) {
    nsIntervalClock::time_point next;
    if (!thread->NextTimerDeadline(&next) || next > target) break;
    MoveFrozenTo(next);
    thread->FireOneDueTimer();
  }
  MoveFrozenTo(target);
  return true;
}
