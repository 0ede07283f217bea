/*
 * Implements a file object around one absolute path held in mPath. The path methods mostly edit
 * that string, while creation, copying, attributes and opening pass it to POSIX calls and turn
 * errno into an nsresult. An object starts with an empty path and has to be initialized before the
 * operations guarded by CheckInitialized. Methods taking UTF-16 strings convert them and call
 * their native counterparts. Released objects may go to a spare list, from which Make takes them
 * again.
 */
#include "nsLocalFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "nsFileFaults.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsPosixFile.h"

TW_LAZY_LOG_MODULE(FileLog, "nsLocalFile")

NS_IMPL_ADDREF(nsLocalFile)
NS_IMPL_RELEASE_WITH_DESTROY(nsLocalFile, Recycle())
NS_IMPL_QUERY_INTERFACE(nsLocalFile, nsILocalFile, nsIFile)

nsLocalFile* nsLocalFile::Make(std::string_view aPath) {
  nsLocalFile* file = Spares::Take();
  if (!file) return new nsLocalFile(nsCString(aPath.data(), aPath.size()));
  // A reused object still holds its last state, so a newly added member has to be reset here too.
  // The count starts at 0, and the caller takes the first reference.
  file->mRefCnt = 0;
  file->mPath.assign(aPath.data(), aPath.size());
  file->mFollowLinks = PR_TRUE;
  return file;
}

// Runs in place of a plain delete when the last reference goes. Objects with a large path buffer
// are freed, so the spare list does not hold on to that memory.
void nsLocalFile::Recycle() {
  if (mPath.capacity() <= 1024 && Spares::Keep(this)) return;
  delete this;
}

using tw::ResultForErrno;

namespace {

// One path component: not empty, no separator, not "." or "..".
bool IsValidNode(const nsACString& aNode) {
  if (aNode.empty() || aNode == "." || aNode == "..") return false;
  // A NUL inside the name would end the path early once it reaches a system call.
  return aNode.find('/') == std::string::npos && aNode.find('\0') == std::string::npos;
}

// "/a/b" gives "b"; the root gives an empty name.
nsCString LeafOf(const nsACString& aPath) {
  size_t slash = aPath.rfind('/');
  return slash == std::string::npos ? nsCString(aPath) : nsCString(aPath.substr(slash + 1));
}

// An empty result means there is no parent, which callers test for. "/a/b" gives "/a", "/a" gives
// "/", and "/" gives the empty string.
nsCString ParentOf(const nsACString& aPath) {
  size_t slash = aPath.rfind('/');
  if (slash == std::string::npos || aPath == "/") return nsCString();
  if (slash == 0) return nsCString("/");
  return nsCString(aPath.substr(0, slash));
}

nsCString JoinPath(const nsACString& aDir, const nsACString& aNode) {
  nsCString out(aDir);
  // The root already ends in a slash, so joining "/" and "a" gives "/a" and not "//a".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(aNode);
  return out;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". Setting i to j + 1 moves it past the end
// after the last part, which ends the loop.
std::vector<std::string> SplitComponents(const std::string& aPath) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= aPath.size()) {
    size_t j = aPath.find('/', i);
    if (j == std::string::npos) j = aPath.size();
    if (j > i) parts.emplace_back(aPath.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// "." and ".." removed without touching the file system.
nsCString LexicalNormalize(const nsACString& aPath) {
  // "/a/./b/../c" becomes "/a/c", and a ".." at the root is ignored. If "b" were a link, the
  // result could differ from what the file system would resolve.
  std::vector<std::string> out;
  for (auto& part : SplitComponents(aPath)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  nsCString result;
  for (auto& part : out) {
    result.push_back('/');
    result.append(part);
  }
  if (result.empty()) result.assign("/");
  return result;
}

// Drops the part below a millisecond. One millisecond before the epoch is held as -1 s and
// 999000000 ns, which gives -1000 + 999 = -1.
PRInt64 MillisecondsOf(const struct timespec& aTime) {
  return PRInt64(aTime.tv_sec) * 1000 + aTime.tv_nsec / 1000000;
}

nsresult PathOf(nsIFile* aFile, nsCString& aPath) {
  // Because of this check, Equals and Contains answer a null file with an error, not with false.
  if (!aFile) return NS_ERROR_NULL_POINTER;
  return aFile->GetNativePath(aPath);
}

nsresult CopyRegularFile(const nsCString& aFrom, const nsCString& aTo, mode_t aMode) {
  int in = open(aFrom.get(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ResultForErrno(errno);
  // O_EXCL: a copy never overwrites what is already there.
  int out = open(aTo.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, aMode & 07777);
  if (out < 0) {
    // close may change errno, so it is kept first.
    int err = errno;
    close(in);
    return ResultForErrno(err);
  }
  nsresult rv = ResultForErrno(tw::CopyFdContent(in, out));
  close(in);
  // Some file systems report a failed write only at close. An earlier copy error takes precedence.
  if (close(out) != 0 && NS_SUCCEEDED(rv)) rv = ResultForErrno(errno);
  if (NS_FAILED(rv)) unlink(aTo.get());  // never leave half a copy
  return rv;
}

// Copies links as links, with their target text unchanged, and descends into directories. The
// first failure stops the walk and leaves what was copied so far to the caller.
nsresult CopyTree(const nsCString& aFrom, const nsCString& aTo) {
  struct stat st;
  if (lstat(aFrom.get(), &st) != 0) return ResultForErrno(errno);
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    ssize_t len = readlink(aFrom.get(), target, sizeof target - 1);
    if (len < 0) return ResultForErrno(errno);
    // readlink does not terminate the text; the size passed above leaves room for this byte.
    target[len] = '\0';
    if (symlink(target, aTo.get()) != 0) return ResultForErrno(errno);
    return NS_OK;
  }
  if (!S_ISDIR(st.st_mode)) return CopyRegularFile(aFrom, aTo, st.st_mode);
  // The owner needs full access while the directory is being filled. A 0555 directory is made with
  // 0755 and set back to 0555 at the end, which also restores bits the umask removed.
  if (mkdir(aTo.get(), (st.st_mode & 07777) | 0700) != 0) return ResultForErrno(errno);
  DIR* dir = opendir(aFrom.get());
  if (!dir) return ResultForErrno(errno);
  nsresult rv = NS_OK;
  while (struct dirent* entry = readdir(dir)) {
    nsCString name(entry->d_name);
    if (name == "." || name == "..") continue;
    rv = CopyTree(JoinPath(aFrom, name), JoinPath(aTo, name));
    if (NS_FAILED(rv)) break;
  }
  closedir(dir);
  if (NS_SUCCEEDED(rv)) chmod(aTo.get(), st.st_mode & 07777);
  return rv;
}

// Removes the children before their directory, since rmdir needs it empty. lstat makes a link
// count as an entry of its own, so what it points to stays. After a failure, entries already
// removed stay removed.
nsresult RemoveTree(const nsCString& aPath) {
  struct stat st;
  if (lstat(aPath.get(), &st) != 0) return ResultForErrno(errno);
  if (!S_ISDIR(st.st_mode)) {
    int err = tw::RemovePath(aPath.get());
    return err ? ResultForErrno(err) : NS_OK;
  }
  DIR* dir = opendir(aPath.get());
  if (!dir) return ResultForErrno(errno);
  nsresult rv = NS_OK;
  while (struct dirent* entry = readdir(dir)) {
    nsCString name(entry->d_name);
    if (name == "." || name == "..") continue;
    rv = RemoveTree(JoinPath(aPath, name));
    if (NS_FAILED(rv)) break;
  }
  closedir(dir);
  if (NS_FAILED(rv)) return rv;
  return rmdir(aPath.get()) == 0 ? NS_OK : ResultForErrno(errno);
}

// A snapshot of a directory's entries, sorted by name.
class nsDirEnumerator final : public nsISimpleEnumerator, public nsIDirectoryEnumerator {
 public:
  // The paths are collected before construction, so files added or removed during the iteration do
  // not change the list.
  NS_DECL_ISUPPORTS
  explicit nsDirEnumerator(std::vector<nsCString>&& aPaths) : mPaths(std::move(aPaths)) {}
  NS_IMETHOD HasMoreElements(PRBool* aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = mNext < mPaths.size();
    return NS_OK;
  }
  NS_IMETHOD GetNext(nsISupports** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    nsCOMPtr<nsIFile> file;
    GetNextFile(getter_AddRefs(file));
    // GetNextFile signals the end with success and a null file; here the end is an error.
    if (!file) {
      *aResult = nullptr;
      return NS_ERROR_FAILURE;
    }
    nsIFile* raw;
    file.forget(&raw);
    *aResult = raw;
    return NS_OK;
  }
  NS_IMETHOD GetNextFile(nsIFile** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    if (mNext >= mPaths.size()) return NS_OK;
    // File objects are made one at a time as they are asked for, from full paths.
    NS_ADDREF(*aResult = nsLocalFile::Make(mPaths[mNext++]));
    return NS_OK;
  }
  NS_IMETHOD Close() override {
    // Moving to the end makes later calls behave as if the list were used up.
    mNext = mPaths.size();
    return NS_OK;
  }

 private:
  ~nsDirEnumerator() override = default;
  std::vector<nsCString> mPaths;
  size_t mNext = 0;
};
NS_IMPL_ISUPPORTS(nsDirEnumerator, nsISimpleEnumerator, nsIDirectoryEnumerator)

}  // namespace

// ---- paths ----

NS_IMETHODIMP nsLocalFile::InitWithNativePath(const nsACString& aPath) {
  // Relative paths are refused, and a refused path leaves mPath as it was.
  if (aPath.empty() || aPath[0] != '/' || aPath.find('\0') != std::string::npos)
    return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  // The loop below strips trailing slashes, so "/a/b//" is stored as "/a/b" while "/" stays.
  // LeafOf would otherwise return an empty name, and Equals would see two different paths.
  mPath.assign(aPath);
  while (mPath.size() > 1 && mPath.back() == '/') mPath.pop_back();
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::InitWithPath(const nsAString& aPath) {
  return InitWithNativePath(NS_ConvertUTF16toUTF8(aPath));
}

// Copies the path but not the follow-links setting. A file that was not initialized has an empty
// path, which is refused.
NS_IMETHODIMP nsLocalFile::InitWithFile(nsILocalFile* aFile) {
  nsCString path;
  nsresult rv = PathOf(aFile, path);
  NS_ENSURE_SUCCESS(rv, rv);
  return InitWithNativePath(path);
}

NS_IMETHODIMP nsLocalFile::AppendNative(const nsACString& aNode) {
  // Must come first, because back() on an empty string is undefined.
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  if (!IsValidNode(aNode)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  if (mPath.back() != '/') mPath.push_back('/');  // initialized: never empty
  mPath.append(aNode);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::Append(const nsAString& aNode) { return AppendNative(NS_ConvertUTF16toUTF8(aNode)); }

NS_IMETHODIMP nsLocalFile::AppendRelativeNativePath(const nsACString& aRelativePath) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  if (aRelativePath.empty()) return NS_OK;
  if (aRelativePath[0] == '/' || aRelativePath.find('\0') != std::string::npos)
    return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  auto parts = SplitComponents(aRelativePath);
  // Every part is checked before the first is appended, so a refused path leaves mPath unchanged.
  // Refusing ".." keeps the result textually below the starting directory.
  for (auto& part : parts)
    if (part == "..") return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  for (auto& part : parts)
    if (part != ".") mPath = JoinPath(mPath, part);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::AppendRelativePath(const nsAString& aRelativePath) {
  return AppendRelativeNativePath(NS_ConvertUTF16toUTF8(aRelativePath));
}

NS_IMETHODIMP nsLocalFile::Normalize() {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  char resolved[PATH_MAX];
  // realpath also resolves links, but it needs the path to exist; otherwise the text alone is
  // cleaned up.
  if (realpath(mPath.get(), resolved)) mPath.assign(resolved);
  else mPath = LexicalNormalize(mPath);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::GetNativeLeafName(nsACString& aLeafName) {
  aLeafName = LeafOf(mPath);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::GetLeafName(nsAString& aLeafName) {
  aLeafName = NS_ConvertUTF8toUTF16(LeafOf(mPath));
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::SetNativeLeafName(const nsACString& aLeafName) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  if (!IsValidNode(aLeafName)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  // Replacing the leaf of "/a/b" with "c" cuts the path to "/a" and gives "/a/c". For "/b" the
  // slash is at 0, so one character is kept and the result is "/c".
  size_t slash = mPath.rfind('/');
  if (slash == std::string::npos || mPath == "/") return NS_ERROR_FILE_UNRECOGNIZED_PATH;  // the root has no leaf
  // The parent, then "/" unless it ends with one, in place.
  mPath.resize(slash ? slash : 1);
  if (mPath.back() != '/') mPath.push_back('/');
  mPath.append(aLeafName);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::SetLeafName(const nsAString& aLeafName) {
  return SetNativeLeafName(NS_ConvertUTF16toUTF8(aLeafName));
}

// Succeeds with an empty path on an uninitialized object, so callers that need a real path check
// for that.
NS_IMETHODIMP nsLocalFile::GetNativePath(nsACString& aPath) {
  aPath = mPath;
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::GetPath(nsAString& aPath) {
  aPath = NS_ConvertUTF8toUTF16(mPath);
  return NS_OK;
}

// A path that is not a link is its own target.
NS_IMETHODIMP nsLocalFile::GetNativeTarget(nsACString& aTarget) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  struct stat st;
  if (lstat(mPath.get(), &st) != 0) return ResultForErrno(errno);
  if (!S_ISLNK(st.st_mode)) {
    aTarget = mPath;
    return NS_OK;
  }
  char resolved[PATH_MAX];
  // Follows a whole chain of links to the final file; the fallback below reads just the first
  // link.
  if (realpath(mPath.get(), resolved)) {
    aTarget.assign(resolved);
    return NS_OK;
  }
  // Dangling link: report where it points.
  char target[PATH_MAX];
  ssize_t len = readlink(mPath.get(), target, sizeof target - 1);
  if (len < 0) return ResultForErrno(errno);
  target[len] = '\0';
  // Relative link text counts from the link's own directory, so "/a/link" holding "b" gives
  // "/a/b". Any ".." in it is kept as it stands.
  aTarget = target[0] == '/' ? nsCString(target) : JoinPath(ParentOf(mPath), nsCString(target));
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::GetTarget(nsAString& aTarget) {
  nsCString target;
  nsresult rv = GetNativeTarget(target);
  NS_ENSURE_SUCCESS(rv, rv);
  aTarget = NS_ConvertUTF8toUTF16(target);
  return NS_OK;
}

// The descriptor is the plain native path, so it does not follow a file that is moved.
NS_IMETHODIMP nsLocalFile::GetPersistentDescriptor(nsACString& aDescriptor) { return GetNativePath(aDescriptor); }

NS_IMETHODIMP nsLocalFile::SetPersistentDescriptor(const nsACString& aDescriptor) {
  return InitWithNativePath(aDescriptor);
}

// Describes this path as steps from aFromFile, which is treated as a directory. From "/a/x" to
// "/a/b/c" one part is shared, "x" costs one "../", and the result is "../b/c". Equal paths give
// an empty string.
NS_IMETHODIMP nsLocalFile::GetRelativeDescriptor(nsILocalFile* aFromFile, nsACString& aResult) {
  NS_ENSURE_ARG_POINTER(aFromFile);
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  nsCString from;
  nsresult rv = aFromFile->GetNativePath(from);
  NS_ENSURE_SUCCESS(rv, rv);
  auto mine = SplitComponents(mPath);
  auto theirs = SplitComponents(from);
  size_t common = 0;
  while (common < mine.size() && common < theirs.size() && mine[common] == theirs[common]) common++;
  nsCString out;
  for (size_t i = common; i < theirs.size(); i++) out.append("../");
  for (size_t i = common; i < mine.size(); i++) {
    out.append(mine[i]);
    if (i + 1 < mine.size()) out.push_back('/');
  }
  aResult = out;
  return NS_OK;
}

// The reverse of GetRelativeDescriptor: "../b/c" applied to "/a/x" goes to "/a" and then to
// "/a/b/c". The steps work on a local copy, so mPath keeps its value if one is refused.
NS_IMETHODIMP nsLocalFile::SetRelativeDescriptor(nsILocalFile* aFromFile, const nsACString& aRelativeDesc) {
  NS_ENSURE_ARG_POINTER(aFromFile);
  nsCString path;
  nsresult rv = aFromFile->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  if (path.empty()) return NS_ERROR_NOT_INITIALIZED;
  if (!aRelativeDesc.empty() && aRelativeDesc[0] == '/') return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  for (auto& part : SplitComponents(aRelativeDesc)) {
    if (part == ".") continue;
    if (part == "..") {
      nsCString parent = ParentOf(path);
      // The descriptor climbs above the root.
      if (parent.empty()) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
      path = parent;
    } else {
      path = JoinPath(path, part);
    }
  }
  return InitWithNativePath(path);
}

// ---- creation and removal ----

nsresult nsLocalFile::CreateOne(uint32_t aType, uint32_t aPermissions) {
  // Shifting a read bit right by two gives the search bit of the same user class, so 0644 becomes
  // 0755 and 0600 becomes 0700. The umask still applies.
  if (aType == DIRECTORY_TYPE) {
    // A directory without search permission is useless to its owner.
    mode_t mode = mode_t(aPermissions | ((aPermissions & 0444) >> 2));
    return mkdir(mPath.get(), mode & 07777) == 0 ? NS_OK : ResultForErrno(errno);
  }
  // O_EXCL makes an existing name an error; CreateUnique relies on that to claim a name in a
  // single step.
  int fd = open(mPath.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(aPermissions & 07777));
  if (fd < 0) return ResultForErrno(errno);
  close(fd);
  return NS_OK;
}

// Creates the file or directory and, if that fails because something on the way is missing, the
// directories above it. Those get 0755 less the umask, whatever aPermissions says.
NS_IMETHODIMP nsLocalFile::Create(uint32_t aType, uint32_t aPermissions) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  if (aType != NORMAL_FILE_TYPE && aType != DIRECTORY_TYPE) return NS_ERROR_FILE_UNKNOWN_TYPE;
  nsresult rv = CreateOne(aType, aPermissions);
  if (rv != NS_ERROR_FILE_NOT_FOUND) return rv;
  // Missing parents: make each one, then try again.
  nsCString partial;
  auto parts = SplitComponents(mPath);
  // Stops before the last part, which is the item itself: for "/a/b/c" it makes "/a" and "/a/b".
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    partial.push_back('/');
    partial.append(parts[i]);
    // EEXIST is the normal case for the upper parents and also covers another process making one
    // at the same moment.
    if (mkdir(partial.get(), 0755) != 0 && errno != EEXIST) return ResultForErrno(errno);
  }
  return CreateOne(aType, aPermissions);
}

// Tries the given name, then numbered ones, and leaves mPath on the name that was created. "a.txt"
// is followed by "a-1.txt" and ".rc" by ".rc-1"; a directory gets the number at its very end.
NS_IMETHODIMP nsLocalFile::CreateUnique(uint32_t aType, uint32_t aPermissions) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  nsresult rv = Create(aType, aPermissions);
  if (rv != NS_ERROR_FILE_ALREADY_EXISTS) return rv;
  nsCString leaf = LeafOf(mPath);
  nsCString parent = ParentOf(mPath);
  size_t dot = leaf.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == 0 || dot == std::string::npos || aType == DIRECTORY_TYPE) dot = leaf.size();
  nsCString stem(leaf.substr(0, dot));
  nsCString ext(leaf.substr(dot));
  for (int i = 1; i < 10000; i++) {
    nsCString candidate = stem;
    candidate.append("-");
    candidate.append(std::to_string(i));
    candidate.append(ext);
    // CreateOne works on mPath, so the candidate is put there and the old path comes back if it
    // fails.
    nsCString saved = mPath;
    mPath = JoinPath(parent, candidate);
    // The first Create got as far as finding the name taken, so the parents exist and need no
    // further handling.
    rv = CreateOne(aType, aPermissions);
    if (NS_SUCCEEDED(rv)) return NS_OK;
    if (rv != NS_ERROR_FILE_ALREADY_EXISTS) {
      mPath = saved;
      return rv;
    }
    mPath = saved;
  }
  return NS_ERROR_FILE_TOO_BIG;
}

NS_IMETHODIMP nsLocalFile::Remove(PRBool aRecursive) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  struct stat st;
  // lstat, so that removing a link to a directory removes the link and not the directory's
  // content.
  if (lstat(mPath.get(), &st) != 0) return ResultForErrno(errno);
  if (!S_ISDIR(st.st_mode)) {
    int err = tw::RemovePath(mPath.get());
    return err ? ResultForErrno(err) : NS_OK;
  }
  if (aRecursive) return RemoveTree(mPath);
  if (rmdir(mPath.get()) == 0) return NS_OK;
  // POSIX lets rmdir report a directory that is not empty as EEXIST or ENOTEMPTY; the latter goes
  // through ResultForErrno.
  return errno == EEXIST ? NS_ERROR_FILE_DIR_NOT_EMPTY : ResultForErrno(errno);
}

// ---- copy and move ----

nsresult nsLocalFile::TargetPath(nsIFile* aNewParentDir, const nsACString& aNewName, nsCString& aTarget) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  // An empty name is allowed and means that the present leaf name is kept.
  if (!aNewName.empty() && !IsValidNode(aNewName)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  nsCString parent;
  if (aNewParentDir) {
    nsresult rv = aNewParentDir->GetNativePath(parent);
    NS_ENSURE_SUCCESS(rv, rv);
    if (parent.empty()) return NS_ERROR_NOT_INITIALIZED;
    struct stat st;
    if (stat(parent.get(), &st) != 0) {
      if (errno != ENOENT) return ResultForErrno(errno);
      // A missing destination directory is made here, before the copy or move starts. If another
      // process made it in the meantime, that is accepted.
      rv = aNewParentDir->Create(DIRECTORY_TYPE, 0755);
      if (NS_FAILED(rv) && rv != NS_ERROR_FILE_ALREADY_EXISTS) return rv;
    } else if (!S_ISDIR(st.st_mode)) {
      return NS_ERROR_FILE_DESTINATION_NOT_DIR;
    }
  } else {
    // Without a destination directory the file stays in its own, which turns a move into a rename.
    parent = ParentOf(mPath);
    if (parent.empty()) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  }
  aTarget = JoinPath(parent, aNewName.empty() ? LeafOf(mPath) : nsCString(aNewName));
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::CopyToNative(nsIFile* aNewParentDir, const nsACString& aNewName) {
  nsCString target;
  nsresult rv = TargetPath(aNewParentDir, aNewName, target);
  NS_ENSURE_SUCCESS(rv, rv);
  // A copy onto itself is an error, whereas MoveToNative treats the same case as already done.
  if (target == mPath) return NS_ERROR_FILE_ALREADY_EXISTS;
  struct stat st;
  if (stat(mPath.get(), &st) != 0) return ResultForErrno(errno);
  // Copying into a subdirectory of the source would keep finding its own output. The added slash
  // keeps "/a/bc" from counting as inside "/a/b".
  if (S_ISDIR(st.st_mode) && StringBeginsWith(target, nsCString(mPath + "/")))
    return NS_ERROR_FILE_COPY_OR_MOVE_FAILED;  // into itself
  // Links are followed at the top: copying a link copies what it names.
  rv = S_ISDIR(st.st_mode) ? CopyTree(mPath, target) : CopyRegularFile(mPath, target, st.st_mode);
  PR_LOG(FileLog(), PR_LOG_DEBUG, ("copy %s -> %s: 0x%08x", EscapeForLog(mPath).get(), EscapeForLog(target).get(), rv));
  return rv;
}

NS_IMETHODIMP nsLocalFile::CopyTo(nsIFile* aNewParentDir, const nsAString& aNewName) {
  return CopyToNative(aNewParentDir, NS_ConvertUTF16toUTF8(aNewName));
}

// Renames when it can and falls back to copying across file systems. mPath takes the new location
// only once the source is gone from the old one.
NS_IMETHODIMP nsLocalFile::MoveToNative(nsIFile* aNewParentDir, const nsACString& aNewName) {
  nsCString target;
  nsresult rv = TargetPath(aNewParentDir, aNewName, target);
  NS_ENSURE_SUCCESS(rv, rv);
  if (target == mPath) return NS_OK;
  int err = tw::RenamePath(mPath.get(), target.get());
  if (err == 0) {
    mPath = target;
    return NS_OK;
  }
  if (err != EXDEV) return ResultForErrno(err);
  // Another file system: copy, then remove the original only when the copy is whole.
  struct stat st;
  // The copy creates its files exclusively, so an existing file or link at the target must go
  // first. An existing directory is refused rather than merged.
  if (lstat(target.get(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return NS_ERROR_FILE_ALREADY_EXISTS;
    if (unlink(target.get()) != 0) return ResultForErrno(errno);
  }
  rv = CopyTree(mPath, target);
  if (NS_FAILED(rv)) {
    // Clears the partial copy; the original has not been touched at this point.
    RemoveTree(target);
    return rv;
  }
  rv = RemoveTree(mPath);
  if (NS_FAILED(rv)) return rv;
  mPath = target;
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::MoveTo(nsIFile* aNewParentDir, const nsAString& aNewName) {
  return MoveToNative(aNewParentDir, NS_ConvertUTF16toUTF8(aNewName));
}

// ---- attributes ----

#define TW_STAT_OR_RETURN(fn, st)                                  \
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED); \
  struct stat st;                                                  \
  if (fn(mPath.get(), &st) != 0) return ResultForErrno(errno)

NS_IMETHODIMP nsLocalFile::GetPermissions(uint32_t* aPermissions) {
  NS_ENSURE_ARG_POINTER(aPermissions);
  // The macro declares st in this method and returns from it if the object is not initialized or
  // the call fails.
  TW_STAT_OR_RETURN(stat, st);
  *aPermissions = st.st_mode & 07777;
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::GetPermissionsOfLink(uint32_t* aPermissions) {
  NS_ENSURE_ARG_POINTER(aPermissions);
  // lstat reads the link itself, where GetPermissions reads the file it points to.
  TW_STAT_OR_RETURN(lstat, st);
  *aPermissions = st.st_mode & 07777;
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::SetPermissions(uint32_t aPermissions) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  // Unlike the mode given to Create, the bits set by chmod are not reduced by the umask.
  return chmod(mPath.get(), mode_t(aPermissions & 07777)) == 0 ? NS_OK : ResultForErrno(errno);
}

NS_IMETHODIMP nsLocalFile::SetPermissionsOfLink(uint32_t aPermissions) {
  // Links carry no permissions of their own on this system.
  return SetPermissions(aPermissions);
}

// Milliseconds since the epoch, the same unit SetLastModifiedTime takes.
NS_IMETHODIMP nsLocalFile::GetLastModifiedTime(PRInt64* aTime) {
  NS_ENSURE_ARG_POINTER(aTime);
  TW_STAT_OR_RETURN(stat, st);
  *aTime = MillisecondsOf(st.st_mtim);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::GetLastModifiedTimeOfLink(PRInt64* aTime) {
  NS_ENSURE_ARG_POINTER(aTime);
  TW_STAT_OR_RETURN(lstat, st);
  *aTime = MillisecondsOf(st.st_mtim);
  return NS_OK;
}

// Sets both the access and the modification time to aTime, given in milliseconds since the epoch.
static nsresult SetTimes(const char* aPath, PRInt64 aTime, int aFlags) {
  struct timespec times[2];
  if (aTime == 0) {  // 0 means "now"
    times[0].tv_nsec = times[1].tv_nsec = UTIME_NOW;
    times[0].tv_sec = times[1].tv_sec = 0;
  } else {
    times[0].tv_sec = time_t(aTime / 1000);
    times[0].tv_nsec = long(aTime % 1000) * 1000000;
    // Division rounds toward zero, so times before the epoch leave a negative remainder, which
    // utimensat does not accept. For -1 the parts are 0 s and -1000000 ns, which become -1 s and
    // 999000000 ns.
    if (times[0].tv_nsec < 0) {
      times[0].tv_sec -= 1;
      times[0].tv_nsec += 1000000000;
    }
    times[1] = times[0];
  }
  return utimensat(AT_FDCWD, aPath, times, aFlags) == 0 ? NS_OK : ResultForErrno(errno);
}

NS_IMETHODIMP nsLocalFile::SetLastModifiedTime(PRInt64 aTime) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  return SetTimes(mPath.get(), aTime, 0);
}

NS_IMETHODIMP nsLocalFile::SetLastModifiedTimeOfLink(PRInt64 aTime) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  // The flag changes the time of the link itself and leaves its target alone.
  return SetTimes(mPath.get(), aTime, AT_SYMLINK_NOFOLLOW);
}

NS_IMETHODIMP nsLocalFile::GetFileSize(PRInt64* aSize) {
  NS_ENSURE_ARG_POINTER(aSize);
  *aSize = 0;
  TW_STAT_OR_RETURN(stat, st);
  // Directories report 0, because their st_size says nothing about the files inside.
  if (!S_ISDIR(st.st_mode)) *aSize = PRInt64(st.st_size);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::GetFileSizeOfLink(PRInt64* aSize) {
  NS_ENSURE_ARG_POINTER(aSize);
  *aSize = 0;
  TW_STAT_OR_RETURN(lstat, st);
  // For a link, st_size is the length of the path text it holds.
  if (!S_ISDIR(st.st_mode)) *aSize = PRInt64(st.st_size);
  return NS_OK;
}

// Cuts the file or extends it with zero bytes; the file must already exist.
NS_IMETHODIMP nsLocalFile::SetFileSize(PRInt64 aSize) {
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  if (aSize < 0) return NS_ERROR_INVALID_ARG;
  return truncate(mPath.get(), off_t(aSize)) == 0 ? NS_OK : ResultForErrno(errno);
}

// Follows links, so a dangling link does not exist by this test. Other failures, such as a parent
// that may not be searched, also give false and not an error.
NS_IMETHODIMP nsLocalFile::Exists(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  *aResult = access(mPath.get(), F_OK) == 0;
  return NS_OK;
}

// Refused permission and a read-only file system are the answer "no" with success, while a missing
// file is an error. access tests the real user id, not the effective one.
static nsresult AccessCheck(const nsCString& aPath, int aMode, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (aPath.empty()) return NS_ERROR_NOT_INITIALIZED;
  *aResult = PR_FALSE;
  if (access(aPath.get(), aMode) == 0) {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  return errno == EACCES || errno == EROFS ? NS_OK : ResultForErrno(errno);
}

NS_IMETHODIMP nsLocalFile::IsWritable(PRBool* aResult) { return AccessCheck(mPath, W_OK, aResult); }
NS_IMETHODIMP nsLocalFile::IsReadable(PRBool* aResult) { return AccessCheck(mPath, R_OK, aResult); }

NS_IMETHODIMP nsLocalFile::IsExecutable(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  TW_STAT_OR_RETURN(stat, st);
  // access with X_OK succeeds for a searchable directory, so directories are answered before that
  // test.
  if (S_ISDIR(st.st_mode)) return NS_OK;  // searchable is not executable
  return AccessCheck(mPath, X_OK, aResult);
}

// Looks at the name alone, so the file need not exist.
NS_IMETHODIMP nsLocalFile::IsHidden(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  *aResult = LeafOf(mPath).starts_with('.');
  return NS_OK;
}

// Follows links, so a link to a directory counts as one.
NS_IMETHODIMP nsLocalFile::IsDirectory(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  TW_STAT_OR_RETURN(stat, st);
  *aResult = S_ISDIR(st.st_mode);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::IsFile(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  TW_STAT_OR_RETURN(stat, st);
  *aResult = S_ISREG(st.st_mode);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::IsSymlink(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  // stat would follow the link and describe its target, so the link could not be seen.
  TW_STAT_OR_RETURN(lstat, st);
  *aResult = S_ISLNK(st.st_mode);
  return NS_OK;
}

// True for devices, pipes and sockets, with links followed first.
NS_IMETHODIMP nsLocalFile::IsSpecial(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  TW_STAT_OR_RETURN(stat, st);
  *aResult = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  return NS_OK;
}

#undef TW_STAT_OR_RETURN

// ---- relations ----

NS_IMETHODIMP nsLocalFile::Clone(nsIFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsLocalFile* copy = Make(mPath);
  // Make sets the flag to true, so the clone needs this object's setting copied over.
  copy->mFollowLinks = mFollowLinks;
  NS_ADDREF(*aResult = copy);
  return NS_OK;
}

// Compares the text of the paths, so two names for one file, such as "/a/../b" and "/b", are not
// equal.
NS_IMETHODIMP nsLocalFile::Equals(nsIFile* aOther, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsCString other;
  nsresult rv = PathOf(aOther, other);
  NS_ENSURE_SUCCESS(rv, rv);
  *aResult = other == mPath;
  return NS_OK;
}

// aRecursive is accepted but, as callers have always relied on, any depth counts.
NS_IMETHODIMP nsLocalFile::Contains(nsIFile* aOther, PRBool aRecursive, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  nsCString other;
  nsresult rv = PathOf(aOther, other);
  NS_ENSURE_SUCCESS(rv, rv);
  // The slash keeps "/a/b" from containing "/a/bc". The root already ends in one, and a second
  // would match no stored child path. A path does not contain itself, being shorter than its own
  // prefix.
  nsCString prefix = mPath == "/" ? mPath : nsCString(mPath + "/");
  *aResult = other.size() > prefix.size() && StringBeginsWith(other, prefix);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::GetParent(nsIFile** aParent) {
  NS_ENSURE_ARG_POINTER(aParent);
  *aParent = nullptr;
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  nsCString parent = ParentOf(mPath);
  // The root has no parent: the call succeeds and leaves a null result.
  if (parent.empty()) return NS_OK;
  NS_ADDREF(*aParent = Make(parent));
  return NS_OK;
}

// Reads the directory in full and closes it before returning, so an enumerator kept for long holds
// no descriptor.
NS_IMETHODIMP nsLocalFile::GetDirectoryEntries(nsISimpleEnumerator** aEntries) {
  NS_ENSURE_ARG_POINTER(aEntries);
  *aEntries = nullptr;
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  DIR* dir = opendir(mPath.get());
  if (!dir) return errno == ENOTDIR ? NS_ERROR_FILE_NOT_DIRECTORY : ResultForErrno(errno);
  std::vector<nsCString> names;
  while (struct dirent* entry = readdir(dir)) {
    nsCString name(entry->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order. Sorting compares bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  for (auto& name : names) name = JoinPath(mPath, name);
  NS_ADDREF(*aEntries = new nsDirEnumerator(std::move(names)));
  return NS_OK;
}

// ---- opening ----

NS_IMETHODIMP nsLocalFile::GetFollowLinks(PRBool* aFollow) {
  NS_ENSURE_ARG_POINTER(aFollow);
  *aFollow = mFollowLinks;
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::SetFollowLinks(PRBool aFollow) {
  mFollowLinks = aFollow;
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::OpenNSPRFileDesc(PRInt32 aFlags, PRInt32 aMode, PRFileDesc** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  // PR_Open reports errors through its own interface and may leave errno alone. Clearing it keeps
  // an old value from being taken for the cause; a failure with errno still 0 is reported as EIO.
  errno = 0;
  // A non-zero value here stands in for an error from the system, and the file is then not opened
  // or created at all.
  int err = tw::FileOpenFaultFor(mPath.get());
  if (!err) {
    *aResult = PR_Open(mPath.get(), aFlags, aMode);
    if (*aResult) return NS_OK;
    err = errno ? errno : EIO;
  }
  PR_LOG(FileLog(), PR_LOG_DEBUG, ("open %s failed: errno %d", EscapeForLog(mPath).get(), err));
  return ResultForErrno(err);
}

NS_IMETHODIMP nsLocalFile::OpenANSIFileDesc(const char* aMode, FILE** aResult) {
  NS_ENSURE_ARG_POINTER(aMode);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  // The same check as in OpenNSPRFileDesc, made before fopen, since a write mode could already
  // empty the file.
  if (int err = tw::FileOpenFaultFor(mPath.get())) return ResultForErrno(err);
  *aResult = fopen(mPath.get(), aMode);
  return *aResult ? NS_OK : ResultForErrno(errno);
}

NS_IMETHODIMP nsLocalFile::GetDiskSpaceAvailable(PRInt64* aSpace) {
  NS_ENSURE_ARG_POINTER(aSpace);
  *aSpace = 0;
  NS_ENSURE_SUCCESS(CheckInitialized(), NS_ERROR_NOT_INITIALIZED);
  struct statvfs fs;
  // A file that is not there yet is measured on its folder.
  nsCString path = mPath;
  // Climbs one directory at a time while the path is missing, so "/a/b/new" is measured on "/a/b"
  // if that exists. ENOENT at the root ends the climb, because the root's parent is empty.
  while (statvfs(path.get(), &fs) != 0) {
    if (errno != ENOENT) return ResultForErrno(errno);
    path = ParentOf(path);
    if (path.empty()) return NS_ERROR_FILE_NOT_FOUND;
  }
  *aSpace = PRInt64(fs.f_bavail) * PRInt64(fs.f_frsize);
  return NS_OK;
}

NS_IMETHODIMP nsLocalFile::Reveal() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsLocalFile::Launch() { return NS_ERROR_NOT_IMPLEMENTED; }

// ---- helpers ----

nsresult NS_NewNativeLocalFile(const nsACString& aPath, PRBool aFollowLinks, nsILocalFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // An empty aPath gives an uninitialized object for the caller to initialize later. Any other
  // path must be absolute, and if it is refused the smart pointer releases the object.
  nsRefPtr<nsLocalFile> file = nsLocalFile::Make(std::string_view());
  file->SetFollowLinks(aFollowLinks);
  if (!aPath.empty()) {
    nsresult rv = file->InitWithNativePath(aPath);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // The caller's reference is added while file still holds its own, so the count does not reach
  // zero when file goes out of scope.
  NS_ADDREF(*aResult = file.get());
  return NS_OK;
}

nsresult NS_NewLocalFile(const nsAString& aPath, PRBool aFollowLinks, nsILocalFile** aResult) {
  return NS_NewNativeLocalFile(NS_ConvertUTF16toUTF8(aPath), aFollowLinks, aResult);
}
