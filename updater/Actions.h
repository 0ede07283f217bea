// The update actions, one per manifest line, and the list that runs them in
// three passes: Prepare (check and stage, change nothing), Execute (change
// the files, backing up every file replaced or removed) and Finish (discard
// the backups after success, put them back after a failure).
//
// The string fields point into the manifest text, which outlives the list.
// Everything runs on the update worker thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PatchFormat.h"

class Action {
 public:
  virtual ~Action() = default;
  // aLine is the text right after the keyword's terminating blank (or null).
  virtual int32_t Parse(char* aLine) = 0;
  virtual int32_t Prepare() = 0;
  virtual int32_t Execute() = 0;
  virtual void Finish(int32_t aStatus) = 0;
  // After a failed update, once every Finish has run: remove the
  // directories this action created (they are empty again by then).
  virtual void RemoveCreatedDirectories() {}

 private:
  friend class ActionList;
  Action* mNext = nullptr;
};

class ActionList {
 public:
  ActionList() = default;
  ActionList(const ActionList&) = delete;
  ActionList& operator=(const ActionList&) = delete;
  ~ActionList();

  void Append(Action* aAction);  // takes ownership
  int32_t Prepare();
  int32_t Execute();
  void Finish(int32_t aStatus);
  uint32_t Count() const { return mCount; }

 private:
  Action* mHead = nullptr;
  Action* mTail = nullptr;
  uint32_t mCount = 0;
};

class AddFile : public Action {
 public:
  int32_t Parse(char* aLine) override;
  int32_t Prepare() override;
  int32_t Execute() override;
  void Finish(int32_t aStatus) override;
  void RemoveCreatedDirectories() override;

 protected:
  const char* mFile = nullptr;

 private:
  bool mBackedUp = false;     // this run made the backup
  bool mCreatedFile = false;  // there was no file before this run
  std::vector<std::string> mCreatedDirs;
};

class RemoveFile : public Action {
 public:
  int32_t Parse(char* aLine) override;
  int32_t Prepare() override;
  int32_t Execute() override;
  void Finish(int32_t aStatus) override;

 private:
  const char* mFile = nullptr;
  bool mSkip = false;
  bool mBackedUp = false;
};

class PatchFile : public Action {
 public:
  ~PatchFile() override;
  int32_t Parse(char* aLine) override;
  int32_t Prepare() override;
  int32_t Execute() override;
  void Finish(int32_t aStatus) override;

 protected:
  const char* mPatchItem = nullptr;
  const char* mFile = nullptr;

 private:
  int mPatchIndex = -1;
  int mPatchFd = -1;
  PatchHeader mHeader = {};
  unsigned char* mSourceBuffer = nullptr;
  bool mBackedUp = false;
};

class AddIfFile : public AddFile {
 public:
  int32_t Parse(char* aLine) override;
  int32_t Prepare() override;
  int32_t Execute() override;
  void Finish(int32_t aStatus) override;

 private:
  const char* mTestFile = nullptr;  // null: switched off
};

class PatchIfFile : public PatchFile {
 public:
  int32_t Parse(char* aLine) override;
  int32_t Prepare() override;
  int32_t Execute() override;
  void Finish(int32_t aStatus) override;

 private:
  const char* mTestFile = nullptr;  // null: switched off
};

// Patch files are numbered from 0 per process. Tests reset the counter.
void ResetPatchIndexForTest();

// Called before each Execute with the action's index; tests use it to make
// an update take a known time.
using ActionTestHook = void (*)(uint32_t aIndex, uint32_t aCount);
void SetActionTestHook(ActionTestHook aHook);
