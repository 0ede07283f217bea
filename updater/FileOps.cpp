#include "FileOps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UpdaterCommon.h"

namespace {

constexpr size_t kCopyChunk = 8192;

}  // namespace

bool BackupName(const char* aFile, UpdatePath& aOut) {
  return FormatPath(aOut, "%s.divo-backup", aFile);
}

bool FileExists(const char* aPath) {
  struct stat st;
  return lstat(aPath, &st) == 0;
}

void make_writable(const char* aPath) {
  struct stat st;
  if (stat(aPath, &st) == 0 && !(st.st_mode & S_IWUSR)) chmod(aPath, (st.st_mode & 07777) | S_IWUSR);
}

int32_t remove_file_logged(const char* aPath) {
  make_writable(aPath);
  int rv = unlink(aPath);
  if (rv != 0) {
    LogPrintf("remove failed: %d,%d (%s)\n", rv, errno, aPath);
    return UPD_ERR_WRITE;
  }
  return UPD_OK;
}

int32_t create_parent_dirs(const char* aPath, std::vector<std::string>* aCreated) {
  UpdatePath buf;
  if (!FormatPath(buf, "%s", aPath)) return UPD_ERR_WRITE;
  char* last = strrchr(buf, '/');
  if (!last) return UPD_OK;
  for (char* p = buf + 1; p <= last; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    if (mkdir(buf, 0755) == 0) {
      if (aCreated) aCreated->emplace_back(buf);
    } else {
      struct stat st;
      if (errno != EEXIST || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *p = '/';
        return UPD_ERR_WRITE;
      }
    }
    *p = '/';
  }
  return UPD_OK;
}

int32_t copy_file(const char* aSource, const char* aDestination) {
  int32_t status = create_parent_dirs(aDestination);
  if (status != UPD_OK) return status;

  struct stat st;
  int sfd = open(aSource, O_RDONLY | O_CLOEXEC);
  if (sfd < 0 || fstat(sfd, &st) != 0) {
    LogPrintf("copy_file: failed to open or stat: %d,%s,%d\n", sfd, aSource, errno);
    if (sfd >= 0) close(sfd);
    return UPD_ERR_READ;
  }
  make_writable(aDestination);
  mode_t mode = st.st_mode & 07777;
  int dfd = open(aDestination, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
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
  if (status != UPD_OK) unlink(backup);
  return status;
}

int32_t backup_restore(const char* aFile) {
  UpdatePath backup;
  if (!BackupName(aFile, backup)) return UPD_ERR_WRITE;
  int32_t status = copy_file(backup, aFile);
  if (status != UPD_OK) return status;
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
