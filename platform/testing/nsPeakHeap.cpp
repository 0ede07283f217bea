/*
 * Measures the peak heap use of a callback, by one of two routes. Where the sanitizer runtime
 * offers allocation hooks, they keep a live total and its maximum in atomics shared by all threads
 * while the callback runs in this process. Otherwise the callback runs in a forked child, which
 * sends the growth of its resident high-water mark back through a pipe.
 */
#include "nsPeakHeap.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t), void (*)(const volatile void *))
    __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void *) __attribute__((weak));
}

namespace {

std::atomic<int64_t> gLive{0}, gPeak{0};
std::atomic<bool> gCounting{false};

void OnMalloc(const volatile void *, size_t aSize) {
  if (!gCounting) return;
  int64_t now = gLive += static_cast<int64_t>(aSize);
  int64_t peak = gPeak;
  // A failed exchange reloads peak: with now 300 and peak 200, another thread storing 250 causes a
  // retry, storing 350 ends the loop.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

void OnFree(const volatile void *aPtr) {
  if (gCounting && aPtr) gLive -= static_cast<int64_t>(__sanitizer_get_allocated_size(aPtr));
}

int64_t HighWaterMark() {
  FILE *f = fopen("/proc/self/status", "r");
  long kb = 0;
  char line[256];
  while (f && fgets(line, sizeof line, f))
    if (!strncmp(line, "VmHWM:", 6)) kb = atol(line + 6);
  if (f) fclose(f);
  return static_cast<int64_t>(kb) * 1024;
}

}  // namespace

int64_t tw::PeakHeapOf(const std::function<void()> &aFn) {
  static bool hooked = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                       __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  if (hooked) {
    gLive = 0;
    gPeak = 0;
    gCounting = true;
    aFn();
    gCounting = false;
    return gPeak;
  }
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int64_t before = HighWaterMark();
    aFn();
    int64_t grown = HighWaterMark() - before;
    if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early gives end of file, hence -1,
  // instead of a read that blocks.
  close(fds[1]);
  int64_t grown = -1;
  if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return grown;
}
