/*
 * Carries out the update as a linked list of actions that ActionList drives in three passes.
 * Prepare stops at the first error. Execute stops at the first failed action. Finish then visits
 * the whole list with the final status, including actions that never executed, so each action
 * records in its own flags what it really did and undoes only that. The conditional actions wrap
 * AddFile and PatchFile, and settle in Prepare whether they take part at all.
 */
#include "Actions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileOps.h"
#include "Manifest.h"
#include "MarFile.h"
#include "ProgressUI.h"
#include "UpdaterCommon.h"

namespace {

// Each PatchFile::Prepare takes the next number for its staged "<n>.patch", so two patches in one
// process never share a file.
int gPatchCounter = 0;
ActionTestHook gTestHook = nullptr;

}  // namespace

void ResetPatchIndexForTest() { gPatchCounter = 0; }
void SetActionTestHook(ActionTestHook aHook) { gTestHook = aHook; }

// ---- ActionList

ActionList::~ActionList() {
  while (mHead) {
    Action* next = mHead->mNext;
    delete mHead;
    mHead = next;
  }
}

void ActionList::Append(Action* aAction) {
  if (mTail) {
    mTail->mNext = aAction;
  } else {
    mHead = aAction;
  }
  mTail = aAction;
  ++mCount;
}

// An empty list counts as an error here, not as an update with nothing to do.
int32_t ActionList::Prepare() {
  if (mCount == 0) {
    LogPrintf("empty action list\n");
    return UPD_ERR_UNEXPECTED;
  }
  for (Action* a = mHead; a; a = a->mNext) {
    int32_t status = a->Prepare();
    if (status != UPD_OK) return status;
  }
  UpdateProgressUI(1.0f);
  return UPD_OK;
}

int32_t ActionList::Execute() {
  uint32_t n = 0;
  for (Action* a = mHead; a; a = a->mNext, ++n) {
    // Maps progress into 1 to 99: with 4 actions the steps show 1, 25.5, 50 and 74.5. The final
    // 100 comes from Finish, after a failure too.
    UpdateProgressUI(float(n) / (float(mCount) / 98.0f) + 1.0f);
    if (gTestHook) gTestHook(n, mCount);
    int32_t status = a->Execute();
    if (status != UPD_OK) {
      LogPrintf("### execution failed\n");
      return status;
    }
  }
  return UPD_OK;
}

void ActionList::Finish(int32_t aStatus) {
  for (Action* a = mHead; a; a = a->mNext) a->Finish(aStatus);
  if (aStatus != UPD_OK) {
    // Later actions may have put files into directories earlier ones made:
    // undo the directories last to first.
    std::vector<Action*> order;
    order.reserve(mCount);
    for (Action* a = mHead; a; a = a->mNext) order.push_back(a);
    // If one action made "a" and a later one "a/b", "a" can only go once "a/b" is gone.
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->RemoveCreatedDirectories();
  }
  UpdateProgressUI(100.0f);
}

// ---- AddFile

int32_t AddFile::Parse(char* aLine) {
  char** args[] = {const_cast<char**>(&mFile)};
  return ParseQuotedArgs(aLine, args, 1);
}

int32_t AddFile::Prepare() {
  LogPrintf("PREPARE ADD %s\n", mFile);
  return UPD_OK;
}

int32_t AddFile::Execute() {
  LogPrintf("EXECUTE ADD %s\n", mFile);
  int32_t status;
  if (!FileExists(mFile)) {
    status = create_parent_dirs(mFile, &mCreatedDirs);
    if (status != UPD_OK) return status;
    // Set before extraction, so that a half-written file is also removed by Finish.
    mCreatedFile = true;
  } else {
    status = backup_create(mFile);
    if (status != UPD_OK) return status;
    // Set before the removal: from here on any failure must bring the old file back. Removing it
    // first also lets the new file get its mode from the archive entry, since opening an existing
    // file would keep the old mode.
    mBackedUp = true;
    if (remove_file_logged(mFile) != UPD_OK) return UPD_ERR_WRITE;
  }
  return MarExtractItem(GetUpdateArchive(), mFile, mFile);
}

void AddFile::Finish(int32_t aStatus) {
  LogPrintf("FINISH ADD %s\n", mFile);
  if (aStatus != UPD_OK && mCreatedFile) {
    // The file was not there before the update: take it away again.
    if (FileExists(mFile)) remove_file_logged(mFile);
    return;
  }
  if (mBackedUp) backup_finish(mFile, aStatus);
}

void AddFile::RemoveCreatedDirectories() {
  // Directories were recorded outermost first, so the reverse order empties each parent before its
  // turn.
  for (auto it = mCreatedDirs.rbegin(); it != mCreatedDirs.rend(); ++it) remove_dir(it->c_str());
  mCreatedDirs.clear();
}

// ---- RemoveFile

int32_t RemoveFile::Parse(char* aLine) {
  char** args[] = {const_cast<char**>(&mFile)};
  return ParseQuotedArgs(aLine, args, 1);
}

int32_t RemoveFile::Prepare() {
  LogPrintf("PREPARE REMOVE %s\n", mFile);
  if (!FileExists(mFile)) {
    LogPrintf("file cannot be removed because it does not exist; skipping\n");
    mSkip = true;
    return UPD_OK;
  }
  // The directory that holds the file, as the walk reached it.
  ParentDir dir(mFile);
  // Deleting an entry needs write permission on its directory, not on the file itself.
  if (!dir.Ok() || faccessat(dir.Fd(), ".", W_OK, 0) != 0) {
    LogPrintf("access failed: %d\n", errno);
    return UPD_ERR_WRITE;
  }
  return UPD_OK;
}

int32_t RemoveFile::Execute() {
  LogPrintf("EXECUTE REMOVE %s\n", mFile);
  if (mSkip) return UPD_OK;
  // Checked again because the file can vanish after Prepare, for instance through an earlier
  // action in the list.
  if (!FileExists(mFile)) {
    LogPrintf("file cannot be removed because it does not exist; skipping\n");
    mSkip = true;
    return UPD_OK;
  }
  int32_t status = backup_create(mFile);
  if (status != UPD_OK) {
    LogPrintf("backup_create failed: %d\n", status);
    return status;
  }
  mBackedUp = true;
  return remove_file_logged(mFile) == UPD_OK ? UPD_OK : UPD_ERR_WRITE;
}

void RemoveFile::Finish(int32_t aStatus) {
  LogPrintf("FINISH REMOVE %s\n", mFile);
  // Without a backup the file was not removed by this action, so there is nothing to restore or
  // discard.
  if (mSkip || !mBackedUp) return;
  backup_finish(mFile, aStatus);
}

// ---- PatchFile

PatchFile::~PatchFile() {
  if (mPatchFd >= 0) close(mPatchFd);
  // The index stays -1 until Prepare runs, so an action that was never prepared deletes no patch
  // file. Otherwise the staged patch lives as long as the action.
  if (mPatchIndex >= 0) {
    UpdatePath path;
    if (FormatPath(path, "%s/%d.patch", GetUpdateDirectory(), mPatchIndex)) unlink(path);
  }
  free(mSourceBuffer);
}

int32_t PatchFile::Parse(char* aLine) {
  char** args[] = {const_cast<char**>(&mPatchItem), const_cast<char**>(&mFile)};
  return ParseQuotedArgs(aLine, args, 2);
}

// Stages all that Execute needs: the patch is extracted to disk and reopened for reading, its
// header is parsed, and the source file is loaded into memory. A bad patch or unreadable source
// thus stops the update before any installed file changes.
int32_t PatchFile::Prepare() {
  LogPrintf("PREPARE PATCH %s\n", mFile);
  mPatchIndex = gPatchCounter++;
  UpdatePath path;
  if (!FormatPath(path, "%s/%d.patch", GetUpdateDirectory(), mPatchIndex)) return UPD_ERR_WRITE;
  // A leftover from an earlier run would make the O_EXCL open below fail.
  unlink(path);
  int wfd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  FILE* out = wfd >= 0 ? fdopen(wfd, "wb") : nullptr;
  if (!out) {
    if (wfd >= 0) close(wfd);
    return UPD_ERR_WRITE;
  }
  int32_t status = MarExtractToStream(GetUpdateArchive(), mPatchItem, out);
  // Buffered data may only reach the disk at fclose, so its failure counts, but it does not
  // replace an earlier error.
  if (fclose(out) != 0 && status == UPD_OK) status = UPD_ERR_WRITE;
  if (status != UPD_OK) return status;

  mPatchFd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (mPatchFd < 0) return UPD_ERR_READ;
  status = ReadPatchHeader(mPatchFd, &mHeader);
  if (status != UPD_OK) return status;

  int sfd = OpenNoFollow(mFile, O_RDONLY | O_NONBLOCK);
  if (sfd < 0) return UPD_ERR_READ;
  status = LoadSourceFile(sfd, mHeader, &mSourceBuffer);
  close(sfd);
  if (status != UPD_OK) {
    LogPrintf("LoadSourceFile failed\n");
    return status;
  }
  return UPD_OK;
}

int32_t PatchFile::Execute() {
  LogPrintf("EXECUTE PATCH %s\n", mFile);
  struct stat st;
  // The mode must be read now, as the file is removed before its replacement is created.
  if (!StatNoFollow(mFile, &st)) return UPD_ERR_READ;
  int32_t status = backup_create(mFile);
  if (status != UPD_OK) return status;
  mBackedUp = true;
  if (remove_file_logged(mFile) != UPD_OK) return UPD_ERR_WRITE;
  mode_t mode = st.st_mode & 07777;
  int ofd = OpenNoFollow(mFile, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (ofd < 0) return UPD_ERR_WRITE;
  // The patched file keeps exactly the old bits, whatever the umask.
  fchmod(ofd, mode);
  // The old file is already gone from its path; its content comes from the buffer loaded in
  // Prepare.
  status = ApplyPatch(mHeader, mPatchFd, mSourceBuffer, ofd);
  // Must come before close, because it starts write-out through the open descriptor.
  if (status == UPD_OK) NoteWrittenFile(ofd, mFile);
  if (close(ofd) != 0 && status == UPD_OK) status = UPD_ERR_WRITE;
  return status;
}

void PatchFile::Finish(int32_t aStatus) {
  LogPrintf("FINISH PATCH %s\n", mFile);
  // Without a backup from this run the file was never touched.
  if (mBackedUp) backup_finish(mFile, aStatus);
}

// ---- conditional actions

int32_t AddIfFile::Parse(char* aLine) {
  char** args[] = {const_cast<char**>(&mTestFile), const_cast<char**>(&mFile)};
  return ParseQuotedArgs(aLine, args, 2);
}

int32_t AddIfFile::Prepare() {
  if (!FileExists(mTestFile)) {
    // Clearing the name switches the action off for the later passes. The choice is made once,
    // before any file changes, so an earlier action that adds or removes the test file during
    // Execute does not alter it.
    mTestFile = nullptr;
    return UPD_OK;
  }
  return AddFile::Prepare();
}

int32_t AddIfFile::Execute() { return mTestFile ? AddFile::Execute() : UPD_OK; }

void AddIfFile::Finish(int32_t aStatus) {
  if (mTestFile) AddFile::Finish(aStatus);
}

int32_t PatchIfFile::Parse(char* aLine) {
  char** args[] = {const_cast<char**>(&mTestFile), const_cast<char**>(&mPatchItem),
                   const_cast<char**>(&mFile)};
  return ParseQuotedArgs(aLine, args, 3);
}

int32_t PatchIfFile::Prepare() {
  // When switched off here, no patch number is used and the destructor has nothing to unlink.
  if (!FileExists(mTestFile)) {
    mTestFile = nullptr;
    return UPD_OK;
  }
  return PatchFile::Prepare();
}

int32_t PatchIfFile::Execute() { return mTestFile ? PatchFile::Execute() : UPD_OK; }

void PatchIfFile::Finish(int32_t aStatus) {
  if (mTestFile) PatchFile::Finish(aStatus);
}
