#include "FileOps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "UpdaterCommon.h"

namespace {

constexpr size_t kCopyChunk = 8192;
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Directories whose entries this run created or removed, files it wrote.
std::set<std::string> gChangedDirs;
std::set<std::string> gWrittenFiles;

void NoteChanged(const char* aPath) {
  const char* slash = strrchr(aPath, '/');
  if (!slash) {
    gChangedDirs.emplace(".");
  } else if (slash == aPath) {
    gChangedDirs.emplace("/");
  } else {
    gChangedDirs.emplace(aPath, static_cast<size_t>(slash - aPath));
  }
}

int OpenWalkStart(const char* aPath) {
  return open(aPath[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Steps from aDirFd into its subdirectory aName, closing aDirFd. -1 (errno
// kept) when aName is not a directory or is a link.
int StepInto(int aDirFd, const char* aName) {
  int sub = openat(aDirFd, aName, kWalkFlags);
  int saved = errno;
  close(aDirFd);
  errno = saved;
  return sub;
}

}  // namespace

ParentDir::ParentDir(const char* aPath) {
  if (!FormatPath(mPath, "%s", aPath)) {
    errno = ENAMETOOLONG;
    return;
  }
  int fd = OpenWalkStart(mPath);
  char* p = mPath;
  while (fd >= 0) {
    char* slash = strchr(p, '/');
    if (!slash) break;
    *slash = '\0';
    // Empty components ("a//b", a leading "/") stay where they are.
    if (*p) fd = StepInto(fd, p);
    p = slash + 1;
  }
  if (fd < 0) return;
  mFd = fd;
  mLeaf = p;
}

ParentDir::~ParentDir() {
  if (mFd >= 0) close(mFd);
}

int OpenNoFollow(const char* aPath, int aFlags, mode_t aMode) {
  ParentDir parent(aPath);
  if (!parent.Ok()) return -1;
  int fd = openat(parent.Fd(), parent.Leaf(), aFlags | O_NOFOLLOW | O_CLOEXEC, aMode);
  if (fd >= 0 && (aFlags & (O_CREAT | O_TRUNC))) NoteChanged(aPath);
  return fd;
}

bool StatNoFollow(const char* aPath, struct stat* aStat) {
  ParentDir parent(aPath);
  return parent.Ok() && fstatat(parent.Fd(), parent.Leaf(), aStat, AT_SYMLINK_NOFOLLOW) == 0;
}

bool BackupName(const char* aFile, UpdatePath& aOut) {
  return FormatPath(aOut, "%s.divo-backup", aFile);
}

bool FileExists(const char* aPath) {
  struct stat st;
  return StatNoFollow(aPath, &st);
}

void make_writable(const char* aPath) {
  ParentDir parent(aPath);
  struct stat st;
  if (!parent.Ok() || fstatat(parent.Fd(), parent.Leaf(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  // A link's target is not ours to change.
  if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return;
  const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
  if (fchmodat(parent.Fd(), parent.Leaf(), mode, AT_SYMLINK_NOFOLLOW) != 0 &&
      (errno == ENOTSUP || errno == ENOSYS)) {
    // No way to refuse links here (no /proc): the entry was no link an
    // instant ago, in a directory the walk holds.
    fchmodat(parent.Fd(), parent.Leaf(), mode, 0);
  }
}

int32_t remove_file_logged(const char* aPath) {
  make_writable(aPath);
  ParentDir parent(aPath);
  int rv = parent.Ok() ? unlinkat(parent.Fd(), parent.Leaf(), 0) : -1;
  if (rv != 0) {
    LogPrintf("remove failed: %d,%d (%s)\n", rv, errno, aPath);
    return UPD_ERR_WRITE;
  }
  NoteChanged(aPath);
  return UPD_OK;
}

int32_t create_parent_dirs(const char* aPath, std::vector<std::string>* aCreated) {
  UpdatePath buf;
  if (!FormatPath(buf, "%s", aPath)) return UPD_ERR_WRITE;
  if (!strchr(buf, '/')) return UPD_OK;
  int fd = OpenWalkStart(buf);
  char* p = buf;
  while (fd >= 0) {
    char* slash = strchr(p, '/');
    if (!slash) break;
    *slash = '\0';
    if (*p) {
      // buf now holds the path of this directory.
      if (mkdirat(fd, p, 0755) == 0) {
        NoteChanged(buf);
        if (aCreated) aCreated->emplace_back(buf);
      } else if (errno != EEXIST) {
        close(fd);
        return UPD_ERR_WRITE;
      }
      fd = StepInto(fd, p);
    }
    *slash = '/';
    p = slash + 1;
  }
  if (fd < 0) return UPD_ERR_WRITE;
  close(fd);
  return UPD_OK;
}

void remove_dir(const char* aPath) {
  ParentDir parent(aPath);
  if (parent.Ok() && unlinkat(parent.Fd(), parent.Leaf(), AT_REMOVEDIR) == 0) NoteChanged(aPath);
}

int32_t copy_file(const char* aSource, const char* aDestination) {
  int32_t status = create_parent_dirs(aDestination);
  if (status != UPD_OK) return status;

  struct stat st;
  // Non-blocking: a FIFO in the installation must not stall the update.
  int sfd = OpenNoFollow(aSource, O_RDONLY | O_NONBLOCK);
  if (sfd < 0 || fstat(sfd, &st) != 0 || !S_ISREG(st.st_mode)) {
    LogPrintf("copy_file: failed to open or stat: %d,%s,%d\n", sfd, aSource, errno);
    if (sfd >= 0) close(sfd);
    return UPD_ERR_READ;
  }
  make_writable(aDestination);
  mode_t mode = st.st_mode & 07777;
  int dfd = OpenNoFollow(aDestination, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (dfd < 0) {
    LogPrintf("copy_file: failed to open: %s,%d\n", aDestination, errno);
    close(sfd);
    return UPD_ERR_WRITE;
  }
  // A file that already existed keeps its old mode through O_TRUNC; a
  // restored file must come back exactly as it was.
  fchmod(dfd, mode);

  char buf[kCopyChunk];
  for (;;) {
    ssize_t n = read(sfd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      LogPrintf("copy_file: failed to read: %d\n", errno);
      status = UPD_ERR_READ;
      break;
    }
    if (n == 0) break;
    const char* p = buf;
    while (n > 0) {
      ssize_t w = write(dfd, p, static_cast<size_t>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        LogPrintf("copy_file: failed to write: %d\n", errno);
        status = UPD_ERR_WRITE;
        break;
      }
      p += w;
      n -= w;
    }
    if (status != UPD_OK) break;
  }
  close(sfd);
  if (close(dfd) != 0 && status == UPD_OK) {
    LogPrintf("copy_file: failed to write: %d\n", errno);
    status = UPD_ERR_WRITE;
  }
  return status;
}

int32_t backup_create(const char* aFile) {
  UpdatePath backup;
  if (!BackupName(aFile, backup)) return UPD_ERR_WRITE;
  int32_t status = copy_file(aFile, backup);
  // A half-written copy is no backup.
  if (status != UPD_OK) {
    ParentDir parent(backup);
    if (parent.Ok() && unlinkat(parent.Fd(), parent.Leaf(), 0) == 0) NoteChanged(backup);
  }
  return status;
}

int32_t backup_restore(const char* aFile) {
  UpdatePath backup;
  if (!BackupName(aFile, backup)) return UPD_ERR_WRITE;
  int32_t status = copy_file(backup, aFile);
  if (status != UPD_OK) return status;
  NoteWrittenFile(-1, aFile);
  return remove_file_logged(backup);
}

int32_t backup_discard(const char* aFile) {
  UpdatePath backup;
  if (!BackupName(aFile, backup)) return UPD_ERR_WRITE;
  return remove_file_logged(backup);
}

void backup_finish(const char* aFile, int32_t aStatus) {
  if (aStatus != UPD_OK) {
    backup_restore(aFile);
  } else {
    backup_discard(aFile);
  }
}

void NoteWrittenFile(int aFd, const char* aPath) {
  // Started here, the writing overlaps the rest of the update; one journal
  // commit at the end then covers most files.
  if (aFd >= 0) sync_file_range(aFd, 0, 0, SYNC_FILE_RANGE_WRITE);
  gWrittenFiles.emplace(aPath);
}

void SyncChanges() {
  for (const std::string& file : gWrittenFiles) {
    // A file a rollback took away again is not there to sync.
    int fd = OpenNoFollow(file.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) continue;
    if (fsync(fd) == 0) ReportSynced(file.c_str());
    close(fd);
  }
  gWrittenFiles.clear();
  for (const std::string& dir : gChangedDirs) {
    // So are directories a rollback removed.
    int fd = dir == "/" ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : OpenNoFollow(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) continue;
    if (fsync(fd) == 0) ReportSynced(dir.c_str());
    close(fd);
  }
  gChangedDirs.clear();
}
