/* Preloaded into mediapoll by its tests: records every open and close on a
 * log file and makes chosen paths look like block devices, so the opens can
 * be seen without touching a real drive.
 *   TW_SHIM_LOG      file the records are appended to
 *   TW_SHIM_DEVICES  paths, separated by ":", reported as block devices;
 *                    a leading "!" makes the open of that path fail */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

/* Takes the place of the C library's open, close and stat calls in the program under test and
   passes them on to the real ones found with dlsym. For a chosen device, stat reports a made-up
   block device and open hands out a descriptor on /dev/null. This array keeps those descriptors in
   the order they were opened; close logs the index, not the descriptor, so the tests can expect
   "close 0" whatever number the system gave. */
static int gHanded[64];
static int gHandedCount;

/* 1: a chosen device, 2: a chosen device whose open fails, 0: neither. */
static int Chosen(const char* aPath) {
  const char* list = getenv("TW_SHIM_DEVICES");
  if (!list || !aPath) return 0;
  size_t len = strlen(aPath);
  for (const char* p = list; *p;) {
    const char* end = strchr(p, ':');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    int fail = *p == '!';
    /* The lengths must agree, so "/dev/sr1" does not match an entry "/dev/sr12". For "!/dev/sr0" n
       is 9 and fail is 1, which leaves the 8 characters of the path. */
    if (n - fail == len && memcmp(p + fail, aPath, len) == 0) return fail ? 2 : 1;
    if (!end) break;
    p = end + 1;
  }
  return 0;
}

static void Record(const char* aFormat, ...) {
  const char* log = getenv("TW_SHIM_LOG");
  if (!log) return;
  static int (*realOpen)(const char*, int, ...);
  /* Calling open by name would enter the shim again, and logging would then recurse without end. */
  if (!realOpen) realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[8192];
  va_list ap;
  va_start(ap, aFormat);
  int n = vsnprintf(line, sizeof line, aFormat, ap);
  va_end(ap);
  if (n > 0) {
    /* vsnprintf returns the untruncated length, so a longer record is cut to the 8191 bytes the
       buffer holds. */
    ssize_t w = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    (void)w;
  }
  close(fd);
}

static int OpenCommon(const char* aName, const char* aPath, int aFlags, mode_t aMode) {
  int chosen = Chosen(aPath);
  /* Logged before the outcome is known, so failed opens show up too. */
  Record("open %s 0x%x\n", aPath, (unsigned)aFlags & ~(unsigned)O_LARGEFILE);
  static int (*realOpen)(const char*, int, ...);
  if (!realOpen) realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, aName);
  /* Nothing is added to gHanded, so no close is logged for a failed open. */
  if (chosen == 2) {
    errno = ENOMEDIUM;
    return -1;
  }
  if (chosen == 1) {
    int fd = realOpen("/dev/null", O_RDONLY);
    if (fd >= 0 && gHandedCount < 64) gHanded[gHandedCount++] = fd;
    return fd;
  }
  return realOpen(aPath, aFlags, aMode);
}

static mode_t ModeOf(va_list aAp, int aFlags) {
  /* The mode argument is passed only with flags that may create a file; reading an absent one is
     undefined. */
  return (aFlags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(aAp, int) : 0;
}

int open(const char* aPath, int aFlags, ...) {
  va_list ap;
  va_start(ap, aFlags);
  mode_t mode = ModeOf(ap, aFlags);
  va_end(ap);
  return OpenCommon("open", aPath, aFlags, mode);
}

int open64(const char* aPath, int aFlags, ...) {
  va_list ap;
  va_start(ap, aFlags);
  mode_t mode = ModeOf(ap, aFlags);
  va_end(ap);
  return OpenCommon("open64", aPath, aFlags, mode);
}

/* glibc's fortified headers turn two-argument opens into these calls. */
int __open_2(const char* aPath, int aFlags) { return OpenCommon("open", aPath, aFlags, 0); }
int __open64_2(const char* aPath, int aFlags) { return OpenCommon("open64", aPath, aFlags, 0); }

int close(int aFd) {
  for (int i = 0; i < gHandedCount; i++) {
    if (gHanded[i] == aFd) {
      /* Logged while aFd is still open, so the log's own descriptor cannot get the same number and
         match this slot again. */
      Record("close %d\n", i);
      gHanded[i] = -1;
    }
  }
  static int (*realClose)(int);
  if (!realClose) realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
  return realClose(aFd);
}

static void FakeBlock(struct stat* aSt) {
  memset(aSt, 0, sizeof *aSt);
  aSt->st_mode = S_IFBLK | 0660;
  aSt->st_rdev = makedev(11, 0);
}

int stat(const char* aPath, struct stat* aSt) {
  /* Both nonzero results count: a device whose open is to fail must still look like a block
     device, or mediapoll would never try it. */
  if (Chosen(aPath)) {
    FakeBlock(aSt);
    return 0;
  }
  static int (*realStat)(const char*, struct stat*);
  if (!realStat) realStat = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
  return realStat(aPath, aSt);
}

int stat64(const char* aPath, struct stat64* aSt) {
  if (Chosen(aPath)) {
    /* The cast relies on both structures having the same layout, as on 64-bit Linux. */
    FakeBlock((struct stat*)aSt);
    return 0;
  }
  static int (*realStat)(const char*, struct stat64*);
  if (!realStat) realStat = (int (*)(const char*, struct stat64*))dlsym(RTLD_NEXT, "stat64");
  return realStat(aPath, aSt);
}
