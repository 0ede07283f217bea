// File helpers of the update actions: copies, backups, directory creation.
// Paths are relative to the working directory (the installation). Each
// returns a status code and logs its failures to the update log.
//
// Every path is walked one component at a time without following a
// symbolic link (the last component included): a link inside the
// installation cannot lead the update to read or change anything outside.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "UpdaterCommon.h"

// The directory that holds a path's last component, opened by that walk.
class ParentDir {
 public:
  explicit ParentDir(const char* aPath);
  ~ParentDir();
  ParentDir(const ParentDir&) = delete;
  ParentDir& operator=(const ParentDir&) = delete;

  bool Ok() const { return mFd >= 0; }
  int Fd() const { return mFd; }
  const char* Leaf() const { return mLeaf; }

 private:
  int mFd = -1;
  const char* mLeaf = "";
  UpdatePath mPath;
};

// open() of the path reached by the walk; never follows a link. A file
// created or truncated marks its directory as changed.
int OpenNoFollow(const char* aPath, int aFlags, mode_t aMode = 0);

// lstat() of the path reached by the walk.
bool StatNoFollow(const char* aPath, struct stat* aStat);

// Backup copy of a file: "<file>.divo-backup".
bool BackupName(const char* aFile, UpdatePath& aOut);

bool FileExists(const char* aPath);

int32_t copy_file(const char* aSource, const char* aDestination);

// Creates every directory above the last "/" (outermost first) with 0755.
// Directories it had to create are appended to aCreated when given.
int32_t create_parent_dirs(const char* aPath, std::vector<std::string>* aCreated = nullptr);
void remove_dir(const char* aPath);

void make_writable(const char* aPath);
int32_t remove_file_logged(const char* aPath);

int32_t backup_create(const char* aFile);
int32_t backup_restore(const char* aFile);
int32_t backup_discard(const char* aFile);
void backup_finish(const char* aFile, int32_t aStatus);

// A file of the installation this run has written (it is still open as
// aFd): its data go to disk now, SyncChanges waits for them.
void NoteWrittenFile(int aFd, const char* aPath);
// Syncs every file noted and every directory whose entries this run
// changed, then forgets them.
void SyncChanges();
