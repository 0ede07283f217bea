// Replacing a file so that a crash at any moment leaves the old content or
// the new one, never a mix: the one way every profile file is rewritten.
//
// The new content goes to a temporary created exclusively beside the target
// ("<leaf>.tmp-<pid>-<random>", never through a symbolic link), is flushed
// to disk, renamed over the target, and the directory is flushed so the
// rename itself survives a power loss. On any failure the temporary is
// removed and the target is left as it was. Temporaries of this naming left
// by a process that no longer runs are removed before a new one is made.
// A symbolic link at the target is replaced, never followed: the new file
// takes the new-file mode, not that of whatever the link points to.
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

  // Commit without the flushes: the content is whole when the name
  // appears, but a power loss may still lose it. For a batch of files that
  // the caller flushes together (syncfs) before anything relies on them.
  nsresult CommitUnsynced();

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

// Temporaries named after the process writing them, the writer's own and
// those of the send and copy paths alike: "<prefix><pid>-<16 hex
// digits><suffix>" in aDir, created exclusively and never through a link,
// with mode aMode exactly. A kill leaves the name, so a later start can
// tell that its writer is gone. On success aPath and aFd are the new file.
// AtomicFileWriter::kApplyUmask in aMode: the mode narrowed by the umask.
nsresult CreateProcessTemporary(std::string_view aDir, std::string_view aPrefix, std::string_view aSuffix,
                                std::string& aPath, int& aFd, int aMode = 0600);

// The writer's pid when aName has that form for aPrefix and aSuffix, else
// 0. With an empty aPrefix any stem ending in "-" matches, and the suffix
// is whatever extension follows the hex digits ("" or "." and letters or
// digits); aSuffix is then ignored.
long ProcessTemporaryWriter(std::string_view aName, std::string_view aPrefix, std::string_view aSuffix);

// Removes aDir's regular files of that form (empty aPrefix: of any stem)
// whose writer no longer runs and that belong to this user. Silent.
void RemoveDeadProcessTemporaries(std::string_view aDir, std::string_view aPrefix = {},
                                  std::string_view aSuffix = {});

}  // namespace tw
