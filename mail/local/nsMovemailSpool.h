// The user's mail spool as the system's delivery leaves it: where it is,
// how it is locked against the delivery agent, and reading it line by line
// through the descriptor that was checked, so the file read and emptied is
// the one that was locked.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The spool file: $MAIL when set (only when it exists), else the first of
// the spool directories holding a file named after $USER (else $USERNAME).
// Empty when none is found; a user name that is no plain leaf name finds
// nothing.
std::string MovemailFindSpool();

// Outcome of taking the spool.
enum class nsSpoolOpen {
  kOk,
  kCannotOpen,  // missing, unreadable, a link, not a regular file or not ours
  kCannotLock,  // another program holds the spool's locks
};

class nsMovemailSpool {
 public:
  nsMovemailSpool() = default;
  ~nsMovemailSpool();
  nsMovemailSpool(const nsMovemailSpool&) = delete;
  nsMovemailSpool& operator=(const nsMovemailSpool&) = delete;

  // Opens aPath without following a link, checks that it is a regular file
  // of this user with one name, then takes the fcntl lock and the dot lock
  // (aPath + ".lock", through liblockfile), each tried aAttempts times a
  // second apart. Any failure leaves nothing held.
  nsSpoolOpen Open(const std::string& aPath, int aAttempts);

  // Calls aLine for every line from where the last call stopped to the
  // end, in pieces of about aPiece bytes; a line ends at LF only and keeps
  // every byte (CR and NUL too). False on a read error (errno kept in
  // ReadErrno()) or when aLine answers false.
  bool ReadLines(size_t aPiece, const std::function<bool(const char*, size_t)>& aLine);
  // Everything the file holds now was read.
  bool AtEnd() const;

  // Empties the spool through the locked descriptor. False on failure.
  bool Truncate();

  // Drops both locks and closes the file; true when the dot lock was
  // removed (or none was held).
  bool Release();

  const std::string& Path() const { return mPath; }
  const std::string& LockPath() const { return mLockPath; }
  int ReadErrno() const { return mReadErrno; }

 private:
  // The path still names the file that was opened.
  bool SameFile() const;

  std::string mPath;
  std::string mLockPath;
  int mFd = -1;
  bool mDotLocked = false;
  dev_t mDev = 0;
  ino_t mIno = 0;
  int mReadErrno = 0;
};
