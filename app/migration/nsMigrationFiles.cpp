#include "nsMigrationFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "nsAtomicFileWriter.h"

namespace twmig {

namespace {

nsresult FromErrno(int aErr) {
  switch (aErr) {
    case ENOENT:
    case ENOTDIR: return NS_ERROR_FILE_NOT_FOUND;
    case EEXIST: return NS_ERROR_FILE_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return NS_ERROR_FILE_NO_DEVICE_SPACE;
    case EACCES:
    case EPERM: return NS_ERROR_FILE_ACCESS_DENIED;
    case ELOOP: return NS_ERROR_FILE_UNRECOGNIZED_PATH;
    default: return NS_ERROR_FAILURE;
  }
}

std::string ParentOf(const std::string& aPath) {
  size_t slash = aPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : aPath.substr(0, slash);
}

struct DirCloser {
  void operator()(DIR* aDir) const { closedir(aDir); }
};

}  // namespace

std::string Canonical(const std::string& aPath) {
  if (aPath.empty() || aPath.find('\0') != std::string::npos) return {};
  char resolved[PATH_MAX];
  if (!realpath(aPath.c_str(), resolved)) return {};
  return resolved;
}

bool IsInside(const std::string& aRoot, const std::string& aPath) {
  if (aRoot.empty() || aPath.empty()) return false;
  if (aPath == aRoot) return true;
  if (aRoot == "/") return aPath[0] == '/';
  return aPath.size() > aRoot.size() && aPath.compare(0, aRoot.size(), aRoot) == 0 && aPath[aRoot.size()] == '/';
}

std::string ResolveUnder(const std::string& aPath, const std::vector<std::string>& aRoots) {
  std::string path = Canonical(aPath);
  if (path.empty()) return {};
  for (const auto& root : aRoots) {
    std::string canonicalRoot = Canonical(root);
    // A root of "/" would let anything in.
    if (canonicalRoot.empty() || canonicalRoot == "/") continue;
    if (IsInside(canonicalRoot, path)) return path;
  }
  return {};
}

bool IsSafeLeaf(const std::string& aName) {
  if (aName.empty() || aName.size() > kMaxLeafBytes || aName == "." || aName == "..") return false;
  for (unsigned char c : aName) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool IsRegularFile(const std::string& aPath, int64_t* aSize) {
  struct stat st;
  if (lstat(aPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (aSize) *aSize = int64_t(st.st_size);
  return true;
}

bool IsRealDirectory(const std::string& aPath) {
  struct stat st;
  return lstat(aPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& aPath) {
  struct stat st;
  return lstat(aPath.c_str(), &st) == 0;
}

void MadeList::RemoveAll() {
  for (auto it = mPaths.rbegin(); it != mPaths.rend(); ++it) {
    struct stat st;
    if (lstat(it->c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) rmdir(it->c_str());  // only when nothing else was put there
    else unlink(it->c_str());
  }
  mPaths.clear();
}

nsresult MakeDirectory(const std::string& aPath, MadeList& aMade) {
  if (mkdir(aPath.c_str(), 0700) == 0) {
    aMade.Add(aPath);
    return NS_OK;
  }
  if (errno == EEXIST) return IsRealDirectory(aPath) ? NS_OK : NS_ERROR_FILE_ALREADY_EXISTS;
  return FromErrno(errno);
}

nsresult MakeUniqueDirectory(const std::string& aParent, const std::string& aLeaf, MadeList& aMade,
                             std::string& aResult) {
  if (!IsSafeLeaf(aLeaf)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  for (int n = 0; n < 10000; n++) {
    std::string path = aParent + "/" + aLeaf + (n ? "-" + std::to_string(n) : std::string());
    if (mkdir(path.c_str(), 0700) == 0) {
      aMade.Add(path);
      aResult = path;
      return NS_OK;
    }
    if (errno != EEXIST) return FromErrno(errno);
  }
  return NS_ERROR_FILE_ALREADY_EXISTS;
}

std::string UniqueFileName(const std::string& aDir, const std::string& aLeaf,
                           const std::vector<std::string>& aReserved) {
  size_t dot = aLeaf.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = aLeaf.size();
  for (int n = 0; n < 10000; n++) {
    std::string name = n ? aLeaf.substr(0, dot) + "-" + std::to_string(n) + aLeaf.substr(dot) : aLeaf;
    if (std::find(aReserved.begin(), aReserved.end(), name) != aReserved.end()) continue;
    if (!Exists(aDir + "/" + name)) return name;
  }
  return {};
}

nsresult CopyRegularFile(const QueuedCopy& aCopy, const std::vector<std::string>& aSourceRoots, MadeList& aMade,
                         int64_t* aCopied) {
  if (aCopied) *aCopied = 0;
  if (!IsSafeLeaf(aCopy.mLeaf)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  // The directory the file is in, as it is now: still under a source root.
  if (ResolveUnder(ParentOf(aCopy.mSource), aSourceRoots).empty()) return NS_ERROR_FILE_ACCESS_DENIED;
  std::string target = aCopy.mDestDir + "/" + aCopy.mLeaf;
  if (Exists(target)) return NS_ERROR_FILE_ALREADY_EXISTS;

  int fd = open(aCopy.mSource.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FromErrno(errno);
  struct stat before;
  if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
    close(fd);
    return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  }
  tw::AtomicFileWriter writer;
  nsresult rv = writer.Open(target, 0600, 0600);
  if (NS_FAILED(rv)) {
    close(fd);
    return rv;
  }
  int64_t copied = 0;
  // The kernel copies the bytes itself where it can; a file system that
  // cannot (or a source that grows) is read through the buffer instead.
  for (bool kernel = true; kernel;) {
    ssize_t n = copy_file_range(fd, nullptr, writer.Fd(), nullptr, size_t(1) << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
      rv = FromErrno(errno);
      break;
    }
    if (n == 0) {
      kernel = false;
      break;
    }
    copied += n;
    if (copied > int64_t(before.st_size)) {  // growing while we read
      rv = NS_ERROR_ABORT;
      break;
    }
  }
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (bool more = NS_SUCCEEDED(rv) && copied == 0; more;) {
    ssize_t n = read(fd, buffer.get(), 1 << 16);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rv = FromErrno(errno);
      break;
    }
    if (n == 0) break;
    copied += n;
    if (copied > int64_t(before.st_size)) {  // growing while we read
      rv = NS_ERROR_ABORT;
      break;
    }
    rv = writer.Write(std::string_view(buffer.get(), size_t(n)));
    if (NS_FAILED(rv)) break;
  }
  struct stat after;
  if (NS_SUCCEEDED(rv) && (fstat(fd, &after) != 0 || after.st_size != before.st_size || copied != before.st_size ||
                           after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                           after.st_mtim.tv_nsec != before.st_mtim.tv_nsec))
    rv = NS_ERROR_ABORT;  // changed while it was copied
  close(fd);
  if (NS_SUCCEEDED(rv) && Exists(target)) rv = NS_ERROR_FILE_ALREADY_EXISTS;  // appeared meanwhile
  if (NS_FAILED(rv)) {
    writer.Abandon();
    return rv;
  }
  // The run flushes the new profile once, before its prefs.js names the copies.
  rv = writer.CommitUnsynced();
  if (NS_FAILED(rv)) return rv;
  aMade.Add(target);
  if (aCopied) *aCopied = copied;
  return NS_OK;
}

nsresult SyncFileSystemOf(const std::string& aPath) {
  int fd = open(aPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  int result = syncfs(fd);
  int err = errno;
  close(fd);
  return result == 0 ? NS_OK : FromErrno(err);
}

nsresult QueueTree(const std::string& aSrcDir, const std::string& aDestDir, SkipName aSkip,
                   const std::string& aRenameFrom, const std::string& aRenameTo, std::vector<QueuedCopy>& aQueue,
                   MadeList& aMade, int aDepth) {
  if (aDepth > kMaxDepth) return NS_OK;
  if (!IsRealDirectory(aSrcDir)) return NS_ERROR_INVALID_ARG;
  nsresult rv = MakeDirectory(aDestDir, aMade);
  if (NS_FAILED(rv)) return rv;
  int fd = open(aSrcDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return FromErrno(errno);
  }
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());  // the same order on every run
  for (const auto& name : names) {
    if (!IsSafeLeaf(name) || (aSkip && aSkip(name))) continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string src = aSrcDir + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      if (aDepth + 1 > kMaxDepth) continue;
      rv = QueueTree(src, aDestDir + "/" + name, aSkip, aRenameFrom, aRenameTo, aQueue, aMade, aDepth + 1);
      if (NS_FAILED(rv) && rv != NS_ERROR_INVALID_ARG) return rv;
    } else if (S_ISREG(st.st_mode)) {
      std::string leaf = !aRenameFrom.empty() && name == aRenameFrom ? aRenameTo : name;
      aQueue.push_back({src, aDestDir, leaf});
    }
  }
  return NS_OK;
}

}  // namespace twmig
