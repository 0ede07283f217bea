// Whole updates run in-process on a scratch installation beside a scratch
// update directory.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <climits>

#include "Actions.h"
#include "ProgressUI.h"
#include "UpdaterCommon.h"
#include "Updater.h"
#include "UpdaterTestUtil.h"

namespace updtest {

// Base of the tests that call the worker's job directly, without UpdaterMain or a window. A test
// lays out files, calls Update or RunBare, then compares Tree, Log and Status with what it
// expects.
class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(mOldCwd, sizeof(mOldCwd)));
    mkdir(Install().c_str(), 0755);
    mkdir(UpdateDir().c_str(), 0755);
    // Manifest paths are relative, so the installation has to be the current directory while the
    // actions run.
    ASSERT_EQ(chdir(Install().c_str()), 0);
    // A fixed umask makes mode checks such as 0755 for new directories independent of the
    // environment the tests are started in.
    mOldUmask = umask(022);
    // The number in names such as 0.patch carries on through the process; tests that look for
    // 0.patch need it to start from zero.
    ResetPatchIndexForTest();
    ResetProgressUI();
  }
  void TearDown() override {
    SetActionTestHook(nullptr);
    umask(mOldUmask);
    // The process leaves the scratch tree here, before mDir is destroyed along with the fixture.
    EXPECT_EQ(chdir(mOldCwd), 0);
  }

  std::string Install() const { return mDir / "install"; }
  std::string UpdateDir() const { return mDir / "upd"; }
  std::string InInstall(const std::string& aName) const { return Install() + "/" + aName; }

  // Writes the archive (with the manifest) and runs the worker's job.
  int32_t Update(MarBuilder aArchive, const std::string& aManifest) {
    // The builder was passed by value, so the caller's archive does not gain a manifest and can be
    // used for a second run.
    aArchive.Add("update.manifest", aManifest);
    WriteFile(UpdateDir() + "/update.mar", aArchive.Build());
    return RunBare();
  }
  // Runs on whatever update.mar is in place, even none. The directory must be set before LogInit,
  // as the log is kept there, and the log is finished before a test reads it.
  int32_t RunBare() {
    SetUpdateDirectory(UpdateDir().c_str());
    LogInit();
    int32_t status = RunUpdate();
    LogFinish();
    return status;
  }
  std::string Log() const { return ReadFile(UpdateDir() + "/update.log"); }
  std::string Status() const { return ReadFile(UpdateDir() + "/update.status"); }

  // Every file below the installation, with its contents.
  std::vector<std::pair<std::string, std::string>> Tree() const { return TreeOf(Install()); }

  // Every entry below aRoot: directories and files with their modes and
  // contents, symbolic links with their targets.
  static std::vector<std::pair<std::string, std::string>> TreeOf(const std::string& aRoot) {
    std::vector<std::pair<std::string, std::string>> out;
    // The empty string stands for aRoot itself. Names are kept relative to it, so two listings can
    // be compared directly.
    std::vector<std::string> dirs = {""};
    while (!dirs.empty()) {
      std::string rel = dirs.back();
      dirs.pop_back();
      DIR* d = opendir((aRoot + "/" + rel).c_str());
      // A directory that cannot be opened adds no contents; a missing aRoot therefore gives an
      // empty list.
      if (!d) continue;
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string relName = rel.empty() ? name : rel + "/" + name;
        const std::string full = aRoot + "/" + relName;
        struct stat st;
        // lstat() does not follow links, so a link is recorded as a link and one that points to a
        // directory is not walked into.
        lstat(full.c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
          dirs.push_back(relName);
          // The slash tells a directory from a file of the same name. The mode is written in
          // decimal: 0755 appears as 493.
          out.emplace_back(relName + "/", std::to_string(st.st_mode & 07777));
        } else if (S_ISLNK(st.st_mode)) {
          char target[PATH_MAX];
          ssize_t n = readlink(full.c_str(), target, sizeof(target));
          // readlink() does not end the target with a null byte, so the string is built from the
          // returned length; a failure gives an empty target.
          out.emplace_back(relName, "-> " + std::string(target, n > 0 ? size_t(n) : 0));
        } else {
          out.emplace_back(relName, std::to_string(st.st_mode & 07777) + ":" + ReadFile(full));
        }
      }
      closedir(d);
    }
    // readdir() promises no order, so equal trees compare equal only once sorted.
    std::sort(out.begin(), out.end());
    return out;
  }

  ScratchDir mDir;
  char mOldCwd[PATH_MAX];
  // TearDown also runs when an assertion stops SetUp early, and then this default is what it
  // passes to umask().
  mode_t mOldUmask = 022;
};

}  // namespace updtest
