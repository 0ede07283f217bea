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

// Lexical checks on a path named by the (unsigned) archive's manifest:
// no absolute path, no ".." component, not empty.
bool IsConfinedPath(const char* aPath);

// Creates or truncates a file of the update directory for writing, never
// through a symbolic link. A descriptor, or -1.
int CreateForWriting(const char* aPath, unsigned aMode);

// Tests: called with the path of every file and directory synced.
using SyncObserver = void (*)(const char* aPath);
void SetSyncObserverForTest(SyncObserver aObserver);
void ReportSynced(const char* aPath);
