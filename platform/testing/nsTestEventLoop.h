// Running the calling thread's events in a test until something happens.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>
#include "nsThreadUtils.h"

// Runs the current thread's events, one at a time, until aDone() holds or
// aTimeoutMs pass; true when done. aDone is checked after every event, so
// no event past the one that did it runs.
template <class Pred>
bool SpinUntil(Pred aDone, uint32_t aTimeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  while (!aDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
