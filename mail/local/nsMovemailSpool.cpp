/*
 * Finds the user's spool file, takes two locks on it, hands out its lines and empties it, all
 * through one descriptor. A caller passes the path from MovemailFindSpool to Open and may read,
 * test AtEnd, truncate and release after kOk. The descriptor, its device and inode numbers and the
 * dot lock flag are the shared state; Release gives up the locks and the descriptor, and both Open
 * and the destructor call it. Truncate does not look at AtEnd itself, so the caller has to ask
 * first, or mail added since the last read is lost.
 */
#include "nsMovemailSpool.h"

#include <fcntl.h>
#include <lockfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "nsLog.h"

TW_LAZY_LOG_MODULE(MovemailSpoolLog, "Movemail")
#define SPOOLLOG(args) PR_LOG(MovemailSpoolLog(), PR_LOG_DEBUG, args)

namespace {

const char* const kSpoolDirs[] = {"/var/spool/mail/", "/usr/spool/mail/", "/var/mail/", "/usr/mail/"};

// Read in blocks of this size; lines are cut out of them.
constexpr size_t kReadBlock = 64 * 1024;
// A dot lock older than five minutes counts as stale to others: it is
// touched while the spool is held longer.
constexpr time_t kTouchInterval = 60;

bool Exists(const std::string& aPath) {
  struct stat st;
  return stat(aPath.c_str(), &st) == 0;
}

bool PlainLeafName(const char* aName) {
  if (!aName || !*aName || !strcmp(aName, ".") || !strcmp(aName, "..")) return false;
  return !strchr(aName, '/');
}

}  // namespace

// A set MAIL settles the answer: when it names nothing, the result is empty and the directories
// are not tried. Existence is tested through links, so a link can be returned here that Open then
// refuses.
std::string MovemailFindSpool() {
  if (const char* mail = getenv("MAIL")) {
    std::string path(mail);
    return !path.empty() && Exists(path) ? path : std::string();
  }
  const char* user = getenv("USER");
  if (!user) user = getenv("USERNAME");
  if (!PlainLeafName(user)) return std::string();
  for (const char* dir : kSpoolDirs) {
    std::string path = std::string(dir) + user;
    if (Exists(path)) return path;
  }
  return std::string();
}

nsMovemailSpool::~nsMovemailSpool() { Release(); }

nsSpoolOpen nsMovemailSpool::Open(const std::string& aPath, int aAttempts) {
  Release();
  mPath = aPath;
  mLockPath = aPath + ".lock";
  // O_NONBLOCK: a FIFO planted in the spool's place must not stall us.
  int fd = open(aPath.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SPOOLLOG(("cannot open %s: %s", aPath.c_str(), strerror(errno)));
    return nsSpoolOpen::kCannotOpen;
  }
  struct stat st;
  // Checked on the open descriptor, not on the path, so the answers belong to the very file that
  // will be read and emptied.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_nlink != 1) {
    SPOOLLOG(("%s is not a plain spool file of this user", aPath.c_str()));
    close(fd);
    return nsSpoolOpen::kCannotOpen;
  }
  // Non-blocking mode was wanted for the open alone; reads go back to blocking.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  mFd = fd;
  mDev = st.st_dev;
  mIno = st.st_ino;

  // The delivery agents' order: the fcntl lock first, then the dot lock.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool locked = false;
  for (int attempt = 1; attempt <= aAttempts; ++attempt) {
    SPOOLLOG(("Attempt %d of %d to lock %s", attempt, aAttempts, aPath.c_str()));
    if (fcntl(mFd, F_SETLK, &lock) == 0) {
      locked = true;
      break;
    }
    // Only a lock held elsewhere or a signal is worth another try; other errors end the loop at
    // once. With aAttempts 3 each lock sleeps at most twice, as there is no sleep after the last
    // try.
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) break;
    if (attempt < aAttempts) sleep(1);
  }
  if (locked) {
    for (int attempt = 1; attempt <= aAttempts; ++attempt) {
      SPOOLLOG(("Attempt %d of %d to create lock file", attempt, aAttempts));
      int result = lockfile_create(mLockPath.c_str(), 0, L_PID);
      SPOOLLOG(("Link result: %d", result));
      if (result == L_SUCCESS) {
        mDotLocked = true;
        break;
      }
      if (attempt < aAttempts) sleep(1);
    }
  }
  // The file locked must still be the one the spool's name gives.
  if (!mDotLocked || !SameFile()) {
    // Saved first, because Release clears mDotLocked. Both locks held but another file under the
    // name gives kCannotOpen; a lock not obtained gives kCannotLock.
    bool wasLocked = mDotLocked;
    Release();
    return wasLocked ? nsSpoolOpen::kCannotOpen : nsSpoolOpen::kCannotLock;
  }
  return nsSpoolOpen::kOk;
}

// Uses lstat and opens nothing: a link put in place counts as a change, and closing a second
// descriptor of the file would drop this process's fcntl lock.
bool nsMovemailSpool::SameFile() const {
  struct stat st;
  return lstat(mPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == mDev && st.st_ino == mIno;
}

bool nsMovemailSpool::ReadLines(size_t aPiece, const std::function<bool(const char*, size_t)>& aLine) {
  // Stays 0 when aLine stops the reading, which tells that case from a read error.
  mReadErrno = 0;
  if (mFd < 0 || aPiece == 0) {
    mReadErrno = EBADF;
    return false;
  }
  std::vector<char> block(kReadBlock);
  std::string line;
  time_t touched = time(nullptr);
  for (;;) {
    ssize_t n = read(mFd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      mReadErrno = errno;
      return false;
    }
    if (n == 0) break;
    const char* p = block.data();
    const char* end = p + n;
    while (p < end) {
      const char* lf = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
      const char* stop = lf ? lf + 1 : end;
      line.append(p, size_t(stop - p));
      p = stop;
      if (lf) {
        if (!aLine(line.data(), line.size())) return false;
        line.clear();
      }
      // A long line goes on in pieces; a piece never ends in CR, which a
      // reader would take for a line end.
      while (line.size() >= aPiece) {
        size_t take = aPiece;
        // With aPiece 4 and "abc\rd" pending, "abc" goes out and "\rd" waits for more input.
        if (line[take - 1] == '\r') --take;
        if (take == 0) take = 1;
        if (!aLine(line.data(), take)) return false;
        line.erase(0, take);
      }
    }
    time_t now = time(nullptr);
    if (now - touched >= kTouchInterval) {
      lockfile_touch(mLockPath.c_str());
      touched = now;
    }
  }
  if (!line.empty() && !aLine(line.data(), line.size())) return false;
  return true;
}

bool nsMovemailSpool::AtEnd() const {
  struct stat st;
  off_t pos = mFd >= 0 ? lseek(mFd, 0, SEEK_CUR) : -1;
  return pos >= 0 && fstat(mFd, &st) == 0 && st.st_size == pos;
}

bool nsMovemailSpool::Truncate() {
  if (mFd < 0) return false;
  return ftruncate(mFd, 0) == 0 && fsync(mFd) == 0;
}

bool nsMovemailSpool::Release() {
  bool removed = true;
  if (mDotLocked) {
    SPOOLLOG(("YieldSpoolLock(%s)", mPath.c_str()));
    removed = lockfile_remove(mLockPath.c_str()) == 0;
    if (removed) SPOOLLOG(("YieldSpoolLock was successful."));
    else SPOOLLOG(("Unable to delete %s", mLockPath.c_str()));
    // Cleared even when the removal failed: a second Release does not try again and returns true.
    mDotLocked = false;
  }
  if (mFd >= 0) {
    // Closing drops the fcntl lock.
    close(mFd);
    mFd = -1;
  }
  return removed;
}
