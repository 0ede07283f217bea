// Replacing a file so that a crash at any moment leaves the old content or
// the new one, never a mix: the one way every profile file is rewritten.
//
// The new content goes to a temporary created exclusively beside the target
// ("<leaf>.tmp-<pid>-<random>", never through a symbolic link), is flushed
// to disk, renamed over the target, and the directory is flushed so the
// rename itself survives a power loss. On any failure the temporary is
// removed and the target is left as it was. Temporaries of this naming left
// by a process that no longer runs are removed before a new one is made.
#pragma once

#include <string>
#include <string_view>

#include "nsError.h"

namespace tw {

class AtomicFileWriter {
 public:
  // Mode of a new target; an existing target keeps its own mode unless
  // kForceMode is given.
  static constexpr int kKeepMode = -1;
  // Or'd into aNewFileMode: a new target's mode is narrowed by the umask,
  // as open() narrows it (for callers that create files the way open() does).
  static constexpr int kApplyUmask = 0100000;

  AtomicFileWriter() = default;
  ~AtomicFileWriter() { Abandon(); }
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // aNewFileMode: the mode of a target that does not exist yet.
  // aForceMode: the mode of the result whatever the old target's was
  // (kKeepMode: keep the old target's mode when there is one).
  nsresult Open(std::string_view aTarget, int aNewFileMode = 0600, int aForceMode = kKeepMode);

  // The temporary's descriptor, for callers that write through their own
  // layer (fdopen a dup() of it; flush and close that before Commit).
  int Fd() const { return mFd; }
  bool IsOpen() const { return mFd >= 0; }
  const std::string& TempPath() const { return mTemp; }
  const std::string& TargetPath() const { return mTarget; }

  // Writes all of aData (retrying short writes); the first failure sticks
  // and makes Commit fail.
  nsresult Write(std::string_view aData);

  // fsync, close, rename over the target, fsync the directory. After a
  // failure the temporary is gone and the target untouched, except when
  // only the directory's flush failed: the target then has the new content
  // but a power loss may still undo the rename.
  nsresult Commit();

  // Throws the new content away (the destructor does this too).
  void Abandon();

 private:
  std::string mTarget;
  std::string mTemp;
  int mFd = -1;
  nsresult mWriteResult = NS_OK;
};

// The whole of aData as the new content of aPath.
nsresult WriteFileAtomically(std::string_view aPath, std::string_view aData, int aNewFileMode = 0600,
                             int aForceMode = AtomicFileWriter::kKeepMode);

// Flushes the directory holding aPath (after a rename or create in it).
nsresult SyncParentDirectory(std::string_view aPath);

// Removes "<leaf>.tmp-<pid>-*" beside aTarget whose pid no longer runs.
void RemoveStaleTemporaries(std::string_view aTarget);

}  // namespace tw
