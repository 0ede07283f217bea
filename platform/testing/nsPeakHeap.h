// The most heap a piece of code holds at once, for tests of bounded memory.
#pragma once

#include <cstdint>
#include <functional>

namespace tw {

// Runs aFn and gives the most heap it held at once beyond what it started
// with: counted by the sanitizer's allocation hooks when the runtime is
// linked in, else the growth of a forked child's VmHWM. -1 when neither
// can be had.
int64_t PeakHeapOf(const std::function<void()> &aFn);

}  // namespace tw
