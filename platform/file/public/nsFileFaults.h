// A test's way to make the disk fail on cue: the Nth write, flush, sync,
// rename, remove, open or read made through the platform's file code (file
// streams, local files, the atomic writer, the storage engine's files)
// fails with an errno of the test's choosing, whoever runs the test (file
// modes do not bind root). Off unless a test turns it on; then
// every such call is counted, so a test can first learn how many steps a
// run takes and then fail each one in turn.
#pragma once

#include <cstdint>
#include <string_view>

namespace tw {

// The steps that change the disk come first: kFileOpCount of them. Opening
// a file and reading from it follow.
enum class FileOp : int { kWrite, kFlush, kSync, kRename, kRemove, kOpen, kRead };
constexpr int kFileOpCount = 5;
constexpr int kAllFileOpCount = 7;
const char* FileOpName(FileOp aOp);

// Called by the file code before each operation: 0 to go on, otherwise the
// errno to fail with. Costs one relaxed load while no test has it on.
int FileFaultFor(FileOp aOp);
// The same for an open of aPath (a kOpen), which a scope may fail by name.
int FileOpenFaultFor(const char* aPath);

// Turns counting on (counts start at 0) and, with aNth > 0, fails the
// aNth call of aOp with aErrno; that one call only. Off again on
// destruction. One at a time.
class FileFaultScope {
 public:
  explicit FileFaultScope(FileOp aOp = FileOp::kWrite, uint32_t aNth = 0, int aErrno = 5 /* EIO */);
  // Fails every open of the file named aOpenPath (as the caller names it)
  // with aErrno, and counts as above.
  FileFaultScope(std::string_view aOpenPath, int aErrno);
  ~FileFaultScope();
  FileFaultScope(const FileFaultScope&) = delete;
  FileFaultScope& operator=(const FileFaultScope&) = delete;

  // Calls of aOp seen so far under this scope.
  static uint32_t Count(FileOp aOp);
  // Whether the armed fault has been hit.
  static bool Fired();
};

}  // namespace tw
