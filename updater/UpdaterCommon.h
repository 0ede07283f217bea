// Definitions every part of the updater shares: the status codes, the
// update log and the little process-wide state (update directory,
// open archive). The updater is a program of its own and links none of the
// main program's code.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct MarFile;

// Status codes. Every updater operation returns one of these.
enum : int32_t {
  UPD_OK = 0,
  UPD_ERR_MEMORY = 1,      // out of memory
  UPD_ERR_CRC = 4,         // a patch source does not have the expected checksum
  UPD_ERR_SYNTAX = 5,      // manifest line or strings file
  UPD_ERR_READ = 6,        // cannot open, examine or read; archive item missing
  UPD_ERR_WRITE = 7,       // cannot create, write, make writable or remove
  UPD_ERR_UNEXPECTED = 8,  // wrong size, bad header, damaged item, empty list
};

// Longest path the updater builds. A path that would be longer is refused
// (never cut: a cut name could be some other file of the installation).
constexpr size_t kMaxUpdatePath = 4095;
using UpdatePath = char[kMaxUpdatePath + 1];

// snprintf into a path buffer; false when the result does not fit.
bool FormatPath(UpdatePath& aOut, const char* aFormat, ...)
    __attribute__((format(printf, 2, 3)));

// The update directory (argument 1). Holds update.mar, update.log, ...
void SetUpdateDirectory(const char* aDir);
const char* GetUpdateDirectory();

// The archive the worker has open while the actions run, or null.
void SetUpdateArchive(MarFile* aArchive);
MarFile* GetUpdateArchive();

// "update.log" in the update directory. Only the worker writes to it while
// it runs; the main thread opens it before and closes it after.
void LogInit();
void LogPrintf(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));
void LogFinish();

// Reads a range of a file forwards through a buffer of its own, for input
// whose stated sizes must never become one allocation.
class RangeReader {
 public:
  static constexpr size_t kBufferSize = 1 << 16;
  RangeReader(int aFd, uint64_t aOffset, uint64_t aSize)
      : mFd(aFd), mPos(aOffset), mUnread(aSize) {}
  // Bytes of the range not consumed yet.
  uint64_t Left() const { return mUnread + (mLen - mAt); }
  // Makes min(aWant, Left()) bytes available at Data() (aWant at most
  // kBufferSize). Status code: 6 on a read error, 8 when the file ends
  // before the range.
  int32_t Fill(size_t aWant);
  const unsigned char* Data() const { return mBuf + mAt; }
  size_t Available() const { return mLen - mAt; }
  void Consume(size_t aLen) { mAt += aLen; }

 private:
  int mFd;
  uint64_t mPos;     // file offset of the next byte to read
  uint64_t mUnread;  // bytes of the range not read from the file yet
  size_t mAt = 0, mLen = 0;
  unsigned char mBuf[kBufferSize];
};

// Lexical checks on a path named by the (unsigned) archive's manifest:
// no absolute path, no ".." component, not empty. Links on the way are
// the file helpers' to refuse (FileOps.h).
bool IsConfinedPath(const char* aPath);

// Creates or truncates a file of the update directory for writing, never
// through a symbolic link. A descriptor, or -1.
int CreateForWriting(const char* aPath, unsigned aMode);

// Tests: called with the path of every file and directory synced.
using SyncObserver = void (*)(const char* aPath);
void SetSyncObserverForTest(SyncObserver aObserver);
void ReportSynced(const char* aPath);
