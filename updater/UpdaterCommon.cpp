#include "UpdaterCommon.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
std::string gUpdateDir;
MarFile* gArchive = nullptr;
FILE* gLog = nullptr;
SyncObserver gSyncObserver = nullptr;
}  // namespace

bool FormatPath(UpdatePath& aOut, const char* aFormat, ...) {
  va_list args;
  va_start(args, aFormat);
  int n = vsnprintf(aOut, sizeof(aOut), aFormat, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) > kMaxUpdatePath) {
    aOut[0] = '\0';
    return false;
  }
  return true;
}

void SetUpdateDirectory(const char* aDir) { gUpdateDir = aDir ? aDir : ""; }
const char* GetUpdateDirectory() { return gUpdateDir.c_str(); }

void SetUpdateArchive(MarFile* aArchive) { gArchive = aArchive; }
MarFile* GetUpdateArchive() { return gArchive; }

void LogInit() {
  if (gLog) return;
  UpdatePath path;
  if (!FormatPath(path, "%s/update.log", GetUpdateDirectory())) return;
  int fd = CreateForWriting(path, 0644);
  if (fd < 0) return;
  gLog = fdopen(fd, "w");
  if (!gLog) close(fd);
}

void LogPrintf(const char* aFormat, ...) {
  if (!gLog) return;
  va_list args;
  va_start(args, aFormat);
  vfprintf(gLog, aFormat, args);
  va_end(args);
  // Lines must survive a crash of a later step.
  fflush(gLog);
}

void LogFinish() {
  if (!gLog) return;
  fclose(gLog);
  gLog = nullptr;
}

bool IsConfinedPath(const char* aPath) {
  if (!aPath || !*aPath || aPath[0] == '/') return false;
  const char* p = aPath;
  while (*p) {
    const char* end = strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

int CreateForWriting(const char* aPath, unsigned aMode) {
  return open(aPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, aMode);
}

void SetSyncObserverForTest(SyncObserver aObserver) { gSyncObserver = aObserver; }

void ReportSynced(const char* aPath) {
  if (gSyncObserver) gSyncObserver(aPath);
}
