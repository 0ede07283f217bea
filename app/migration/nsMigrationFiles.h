// File handling of a migration from another client's profile. Everything
// read there is treated as hostile: only regular files and real
// directories are taken (links, FIFOs and devices are passed over), trees
// are walked at most kMaxDepth deep, sources must lie under the roots the
// migration allows, and nothing that exists in the new profile is written
// over. What a run makes is remembered so that a failed run can take it
// away again.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nsError.h"

namespace twmig {

constexpr int kMaxDepth = 64;
constexpr size_t kMaxLeafBytes = 255;

// A path with symbolic links and dot segments resolved; empty when it
// cannot be resolved (missing or unreadable).
std::string Canonical(const std::string& aPath);

// aPath (canonical) is aRoot (canonical) or lies below it.
bool IsInside(const std::string& aRoot, const std::string& aPath);

// The canonical form of aPath when it lies under one of aRoots.
std::string ResolveUnder(const std::string& aPath, const std::vector<std::string>& aRoots);

// One name of a directory: not empty, not "." or "..", no "/", no NUL or
// other control byte, at most kMaxLeafBytes bytes.
bool IsSafeLeaf(const std::string& aName);

// aPath names a regular file (not followed when it is a link) / a real directory.
bool IsRegularFile(const std::string& aPath, int64_t* aSize = nullptr);
bool IsRealDirectory(const std::string& aPath);
bool Exists(const std::string& aPath);  // anything at all, a dangling link too

struct QueuedCopy {
  std::string mSource;    // full path of a regular file
  std::string mDestDir;   // full path of a directory of the new profile
  std::string mLeaf;      // name in mDestDir
};

// What a run made in the new profile, in the order it was made.
class MadeList {
 public:
  void Add(const std::string& aPath) { mPaths.push_back(aPath); }
  // Removes everything made, the newest first.
  void RemoveAll();
  void Forget() { mPaths.clear(); }
  const std::vector<std::string>& Paths() const { return mPaths; }

 private:
  std::vector<std::string> mPaths;
};

// Creates aPath as a directory with mode 0700 unless a real directory is
// there already (then nothing is done); anything else there fails.
nsresult MakeDirectory(const std::string& aPath, MadeList& aMade);

// Creates a new directory aParent/aLeaf, or aParent/aLeaf-1, -2 ... when the
// name is taken; aResult is its path.
nsresult MakeUniqueDirectory(const std::string& aParent, const std::string& aLeaf, MadeList& aMade,
                             std::string& aResult);

// A name for a new file in aDir: aLeaf, else aLeaf-1, -2 ... (before the
// extension), never one of aReserved.
std::string UniqueFileName(const std::string& aDir, const std::string& aLeaf,
                           const std::vector<std::string>& aReserved);

// Copies the regular file aSource to aDestDir/aLeaf, which must not exist,
// whole or not at all (the platform's atomic writer, mode 0600); fails
// when the source is not a regular file, is longer than aMaxBytes or
// changes while it is copied. The copy is not flushed to disk on its own:
// see SyncFileSystemOf. aSourceRoots: the source must still lie
// under one of them when it is opened.
nsresult CopyRegularFile(const QueuedCopy& aCopy, const std::vector<std::string>& aSourceRoots, MadeList& aMade,
                         int64_t* aCopied = nullptr);

// Flushes the file system holding aPath, so that every copy made so far
// survives a power loss before a file that names them is written.
nsresult SyncFileSystemOf(const std::string& aPath);

// Queues every regular file of the tree aSrcDir for aDestDir, making the
// directories of the tree below aDestDir (0700); links and special files
// are passed over, directories deeper than kMaxDepth are not entered.
// aSkip (may be null) tells names that are not taken. aRename: a leaf
// name given a new name wherever it is met (empty: none).
using SkipName = bool (*)(const std::string& aLeaf);
nsresult QueueTree(const std::string& aSrcDir, const std::string& aDestDir, SkipName aSkip,
                   const std::string& aRenameFrom, const std::string& aRenameTo, std::vector<QueuedCopy>& aQueue,
                   MadeList& aMade, int aDepth = 0);

}  // namespace twmig
