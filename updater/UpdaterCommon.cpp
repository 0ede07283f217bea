/*
 * Keeps the updater's process-wide state (update directory, open archive, log stream, sync
 * observer) in file-local variables behind small accessors, next to the path, log and buffered
 * reading helpers. The update directory has to be set before LogInit, which builds the log's path
 * from it. While no log is open, LogPrintf and LogFinish do nothing, so callers need not check.
 */
#include "UpdaterCommon.h"

#include <cerrno>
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
  // vsnprintf returns the length of the uncut text: 4095 characters fit with their terminator,
  // 4096 are refused, and emptying the buffer leaves no cut path behind.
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
    // Only a whole component counts: "a/.." is refused, "..a/b.." passes.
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

int32_t RangeReader::Fill(size_t aWant) {
  if (mLen - mAt >= aWant) return UPD_OK;
  // Moving the unconsumed bytes to the front frees the rest of the buffer for reading; pointers
  // taken from Data() earlier are stale afterwards.
  memmove(mBuf, mBuf + mAt, mLen - mAt);
  mLen -= mAt;
  mAt = 0;
  while (mLen < aWant && mUnread > 0) {
    size_t chunk = sizeof(mBuf) - mLen;
    if (chunk > mUnread) chunk = static_cast<size_t>(mUnread);
    ssize_t n = pread(mFd, mBuf + mLen, chunk, static_cast<off_t>(mPos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return UPD_ERR_READ;
    // The file ended although the range still has unread bytes.
    if (n == 0) return UPD_ERR_UNEXPECTED;
    mLen += static_cast<size_t>(n);
    mPos += static_cast<uint64_t>(n);
    mUnread -= static_cast<uint64_t>(n);
  }
  return UPD_OK;
}
