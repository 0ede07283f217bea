// Whole updates run in-process on a scratch installation: the actions,
// their backups and rollback, the status and log texts.
#include <gtest/gtest.h>

#include "Actions.h"
#include "ProgressUI.h"
#include "UpdaterCommon.h"
#include "FileOps.h"
#include "MarFile.h"
#include "UpdateRunFixture.h"

using namespace updtest;


// Missing parents are made with mode 0755 under the fixture's umask of 022, while the file takes
// the 0640 stored with its archive item.
TEST_F(UpdateRun, AddCreatesParentDirectories) {
  EXPECT_EQ(Update(MarBuilder().Add("a/b/c.txt", "new file", 0640), "add \"a/b/c.txt\"\n"), UPD_OK);
  EXPECT_EQ(ReadFile(InInstall("a/b/c.txt")), "new file");
  EXPECT_EQ(ModeOf(InInstall("a")), 0755u);
  EXPECT_EQ(ModeOf(InInstall("a/b")), 0755u);
  EXPECT_EQ(ModeOf(InInstall("a/b/c.txt")), 0640u);
  EXPECT_EQ(Status(), "succeeded\n");
  EXPECT_EQ(Log(),
            "PREPARE ADD a/b/c.txt\nEXECUTE ADD a/b/c.txt\nFINISH ADD a/b/c.txt\n"
            "succeeded\ncalling QuitProgressUI\n");
  // The manifest is unpacked into the update directory and is still there after a successful run.
  EXPECT_TRUE(Exists(UpdateDir() + "/update.manifest"));
}

TEST_F(UpdateRun, ReplacesReadOnlyFilesAndKeepsPatchedModes) {
  const std::string oldPatched = "version one of the library";
  // Neither file is writable. A patch keeps the mode of the installed file, here 0555, whereas an
  // add takes the mode from the archive, so readme goes from 0444 to 0644.
  WriteFile(InInstall("lib.so"), oldPatched, 0555);
  WriteFile(InInstall("readme"), "old readme", 0444);
  const std::string manifest = "patch \"lib.patch\" \"lib.so\"\nadd \"readme\"\n";
  EXPECT_EQ(Update(MarBuilder()
                       .Add("lib.patch", MakePatch(oldPatched, "version two of the library, longer"))
                       .Add("readme", "new readme", 0644),
                   manifest),
            UPD_OK);
  EXPECT_EQ(ReadFile(InInstall("lib.so")), "version two of the library, longer");
  EXPECT_EQ(ModeOf(InInstall("lib.so")), 0555u);
  EXPECT_EQ(ReadFile(InInstall("readme")), "new readme");
  EXPECT_EQ(ModeOf(InInstall("readme")), 0644u);
  // Backups and the unpacked patch exist only during the run; a success must leave none of them
  // behind.
  EXPECT_FALSE(Exists(InInstall("lib.so.divo-backup")));
  EXPECT_FALSE(Exists(InInstall("readme.divo-backup")));
  EXPECT_FALSE(Exists(UpdateDir() + "/0.patch"));
  // The log goes phase by phase, not file by file: no action executes until all of them have been
  // prepared.
  EXPECT_EQ(Log(),
            "PREPARE PATCH lib.so\nPREPARE ADD readme\n"
            "EXECUTE PATCH lib.so\nEXECUTE ADD readme\n"
            "FINISH PATCH lib.so\nFINISH ADD readme\n"
            "succeeded\ncalling QuitProgressUI\n");
}

// A remove of something already gone is no error. The action stays in the list and still logs its
// EXECUTE and FINISH lines, but it changes nothing.
TEST_F(UpdateRun, RemoveOfMissingFileIsSkipped) {
  WriteFile(InInstall("present"), "x");
  EXPECT_EQ(Update(MarBuilder(), "remove \"absent\"\nremove \"present\"\n"), UPD_OK);
  EXPECT_FALSE(Exists(InInstall("present")));
  EXPECT_FALSE(Exists(InInstall("present.divo-backup")));
  EXPECT_EQ(Log(),
            "PREPARE REMOVE absent\n"
            "file cannot be removed because it does not exist; skipping\n"
            "PREPARE REMOVE present\n"
            "EXECUTE REMOVE absent\nEXECUTE REMOVE present\n"
            "FINISH REMOVE absent\nFINISH REMOVE present\n"
            "succeeded\ncalling QuitProgressUI\n");
}

TEST_F(UpdateRun, FailureInTheMiddleRollsEverythingBack) {
  const std::string p2old = "patch me please";
  WriteFile(InInstall("one"), "one old", 0644);
  WriteFile(InInstall("two"), p2old, 0700);
  WriteFile(InInstall("three"), "three old", 0600);
  WriteFile(InInstall("four"), "four old", 0644);
  mkdir(InInstall("keep").c_str(), 0755);
  // The snapshot holds modes and directories as well as contents, so comparing it also catches a
  // lost 0700, a leftover backup or a directory that was not removed.
  const auto before = Tree();

  // The third action's item is missing from the archive.
  const std::string manifest =
      "add \"one\"\n"
      "patch \"two.patch\" \"two\"\n"
      "add \"three\"\n"
      "remove \"four\"\n"
      "add \"new/dir/five\"\n";
  // The missing item "three" is noticed only in the execute phase, when "one" and "two" have
  // already been replaced, so there is real work to undo.
  int32_t status = Update(MarBuilder()
                              .Add("one", "one new", 0755)
                              .Add("two.patch", MakePatch(p2old, "patched!"))
                              .Add("new/dir/five", "five"),
                          manifest);
  EXPECT_EQ(status, UPD_ERR_READ);
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(Status(), "failed: 6\n");
  EXPECT_FALSE(Exists(UpdateDir() + "/0.patch"));
  // Execution stops at the third action, yet all five log FINISH. Finishing must therefore cope
  // with actions that never executed, here "four" and "new/dir/five".
  EXPECT_EQ(Log(),
            "PREPARE ADD one\nPREPARE PATCH two\nPREPARE ADD three\nPREPARE REMOVE four\n"
            "PREPARE ADD new/dir/five\n"
            "EXECUTE ADD one\nEXECUTE PATCH two\nEXECUTE ADD three\n"
            "### execution failed\n"
            "FINISH ADD one\nFINISH PATCH two\nFINISH ADD three\nFINISH REMOVE four\n"
            "FINISH ADD new/dir/five\n"
            "failed: 6\ncalling QuitProgressUI\n");
}

TEST_F(UpdateRun, RollbackRemovesWhatWasAdded) {
  WriteFile(InInstall("old"), "old");
  const auto before = Tree();
  // The item "missing" comes last, so the three adds and the remove have all executed before the
  // failure. Both files below deep must be gone before that directory can be removed.
  const std::string manifest =
      "add \"fresh\"\nadd \"deep/er/file\"\nadd \"deep/other\"\nremove \"old\"\nadd \"missing\"\n";
  EXPECT_EQ(Update(MarBuilder()
                       .Add("fresh", "f")
                       .Add("deep/er/file", "d")
                       .Add("deep/other", "o"),
                   manifest),
            UPD_ERR_READ);
  EXPECT_EQ(Tree(), before);
}

TEST_F(UpdateRun, DamagedPatchInExecuteIsRolledBack) {
  const std::string old = "0123456789";
  WriteFile(InInstall("f"), old, 0644);
  WriteFile(InInstall("g"), "g old", 0644);
  const auto before = Tree();
  // The header is right, the second triple reaches past the extra block.
  std::string lying = MakePatchRaw(old, {{10, 0, -10}, {5, 9, 0}}, std::string(15, '\1'), "abc");
  EXPECT_EQ(Update(MarBuilder().Add("g", "g new").Add("f.patch", lying),
                   "add \"g\"\npatch \"f.patch\" \"f\"\n"),
            UPD_ERR_UNEXPECTED);
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(Status(), "failed: 8\n");
}

TEST_F(UpdateRun, PrepareFailuresChangeNothing) {
  const std::string old = "source bytes";
  std::string badControl = MakePatchRaw(old, {{1, 0, 0}}, "\0", "");
  SetBE32(badControl, 20, 0);  // control block length 0
  // One triple takes 12 bytes. They are cut out behind the 32-byte header, 12 zero bytes are added
  // at the end and the length at offset 28 is set to match. The total still agrees with the
  // header, which leaves the empty control block as the reason for the refusal.
  badControl.erase(32, 12);
  badControl.insert(badControl.end(), 12, '\0');  // keep the size right
  SetBE32(badControl, 28, 12);

  struct Case {
    const char* what;
    std::string patch;
    std::string installed;
    int32_t status;
    const char* logTail;
  } cases[] = {
      {"checksum", MakePatch(old, "new"), "source bytez", UPD_ERR_CRC,
       "PREPARE PATCH f\nCRC check failed\nLoadSourceFile failed\nfailed: 4\n"},
      {"source longer", MakePatch(old, "new"), old + "!", UPD_ERR_UNEXPECTED,
       "PREPARE PATCH f\nLoadSourceFile failed\nfailed: 8\n"},
      {"bad magic", "MBDIFF11" + MakePatch(old, "new").substr(8), old, UPD_ERR_UNEXPECTED,
       "PREPARE PATCH f\nfailed: 8\n"},
      {"empty control block", badControl, old, UPD_ERR_UNEXPECTED, "PREPARE PATCH f\nfailed: 8\n"},
  };
  // "source bytez" is as long as the original, so it gets as far as the checksum; the longer
  // source is refused before that and logs no CRC line. The add of g prepares without trouble, so
  // an unchanged g shows that nothing executes when a later action fails to prepare.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(InInstall("f"), c.installed);
    WriteFile(InInstall("g"), "g old");
    // Taken anew in each round, because the installed contents of f differ from case to case.
    const auto before = Tree();
    EXPECT_EQ(Update(MarBuilder().Add("g", "g new").Add("f.patch", c.patch),
                     "add \"g\"\npatch \"f.patch\" \"f\"\n"),
              c.status);
    EXPECT_EQ(Tree(), before);
    // No EXECUTE or FINISH line may appear: a failure while preparing ends the run before either
    // phase.
    EXPECT_EQ(Log(), std::string("PREPARE ADD g\n") + c.logTail + "calling QuitProgressUI\n");
    EXPECT_EQ(Status(), "failed: " + std::to_string(c.status) + "\n");
  }
}

// These failures come before the first action is prepared, so no log has a PREPARE line. In "path
// outside" the valid add before the bad path is not started either: the manifest is accepted or
// refused as a whole.
TEST_F(UpdateRun, ArchiveAndManifestFailures) {
  WriteFile(InInstall("f"), "keep");
  const auto before = Tree();
  struct Case {
    const char* what;
    std::string archive;  // empty: no update.mar at all
    int32_t status;
    const char* log;
  } cases[] = {
      {"no archive", "", UPD_ERR_READ, "failed: 6\n"},
      {"not an archive", "MAR2....", UPD_ERR_READ, "failed: 6\n"},
      {"no manifest item", MarBuilder().Add("f", "x").Build(), UPD_ERR_READ, "failed: 6\n"},
      {"damaged manifest item",
       MarBuilder().AddRaw("update.manifest", Bz2("add \"f\"\n").substr(0, 20)).Build(),
       UPD_ERR_UNEXPECTED, "failed: 8\n"},
      {"empty manifest", MarBuilder().Add("update.manifest", "# nothing\n").Build(),
       UPD_ERR_UNEXPECTED, "empty action list\nfailed: 8\n"},
      {"path outside", MarBuilder().Add("update.manifest", "add \"f\"\nremove \"../f\"\n").Build(),
       UPD_ERR_SYNTAX, "failed: 5\n"},
      {"absolute path", MarBuilder().Add("update.manifest", "remove \"/tmp/f\"\n").Build(),
       UPD_ERR_SYNTAX, "failed: 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the archive of the round before, so that a case with an empty string really runs
    // without update.mar.
    unlink((UpdateDir() + "/update.mar").c_str());
    if (!c.archive.empty()) WriteFile(UpdateDir() + "/update.mar", c.archive);
    EXPECT_EQ(RunBare(), c.status);
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(Log(), std::string(c.log) + "calling QuitProgressUI\n");
    EXPECT_EQ(Status(), "failed: " + std::to_string(c.status) + "\n");
  }
}

// The run fails at "missing", before "current" has executed. Rollback must not take the old
// .divo-backup for one made in this run, or it would put stale contents over a good file. The
// snapshot also requires the stale backup itself to stay.
TEST_F(UpdateRun, StaleBackupOfAnUntouchedFileIsLeftAlone) {
  WriteFile(InInstall("current"), "current contents");
  WriteFile(InInstall("current.divo-backup"), "stale backup from long ago");
  const auto before = Tree();
  EXPECT_EQ(Update(MarBuilder().Add("current", "new"), "add \"missing\"\nadd \"current\"\n"),
            UPD_ERR_READ);
  EXPECT_EQ(Tree(), before);
}

TEST_F(UpdateRun, ConditionalActions) {
  const std::string old = "patchable";
  // The marker is empty: the condition asks whether the file exists, not what it holds.
  WriteFile(InInstall("marker"), "");
  WriteFile(InInstall("p1"), old);
  WriteFile(InInstall("p2"), old);
  const std::string manifest =
      "add-if \"no-marker\" \"skipped-add\"\n"
      "add-if \"marker\" \"done-add\"\n"
      "patch-if \"no-marker\" \"x.patch\" \"p1\"\n"
      "patch-if \"marker\" \"x.patch\" \"p2\"\n";
  EXPECT_EQ(Update(MarBuilder()
                       .Add("skipped-add", "no")
                       .Add("done-add", "yes")
                       .Add("x.patch", MakePatch(old, "patched")),
                   manifest),
            UPD_OK);
  EXPECT_FALSE(Exists(InInstall("skipped-add")));
  EXPECT_EQ(ReadFile(InInstall("done-add")), "yes");
  EXPECT_EQ(ReadFile(InInstall("p1")), old);
  EXPECT_EQ(ReadFile(InInstall("p2")), "patched");
  // An action whose condition fails leaves no trace in the log, unlike a remove of a missing file,
  // which is still listed.
  EXPECT_EQ(Log(),
            "PREPARE ADD done-add\nPREPARE PATCH p2\n"
            "EXECUTE ADD done-add\nEXECUTE PATCH p2\n"
            "FINISH ADD done-add\nFINISH PATCH p2\n"
            "succeeded\ncalling QuitProgressUI\n");
}

namespace {
std::vector<float> gSeenProgress;
// Called once per action in the execute phase, before that action counts as done, so the first
// value recorded is the starting one.
void RecordProgress(uint32_t, uint32_t) { gSeenProgress.push_back(GetProgress()); }
}  // namespace

// The values follow 1 + 98 * done / total. With 49 actions each is worth 2 points: 1 at the first,
// 3 at the second, 1 + 2 * 48 = 97 at the last. The step to 100 comes only after the execute
// phase.
TEST_F(UpdateRun, ProgressOfFortyNineActions) {
  std::string manifest;
  for (int i = 0; i < 49; ++i) manifest += "remove \"gone" + std::to_string(i) + "\"\n";
  gSeenProgress.clear();
  SetActionTestHook(RecordProgress);
  EXPECT_EQ(Update(MarBuilder(), manifest), UPD_OK);
  ASSERT_EQ(gSeenProgress.size(), 49u);
  EXPECT_FLOAT_EQ(gSeenProgress.front(), 1.0f);
  EXPECT_FLOAT_EQ(gSeenProgress[1], 3.0f);
  EXPECT_FLOAT_EQ(gSeenProgress.back(), 97.0f);
  EXPECT_FLOAT_EQ(GetProgress(), 100.0f);
  EXPECT_TRUE(IsProgressDone());
}

// Every single damaged byte and every truncation of an archive ends either
// in the complete update or in the untouched installation, never a crash.
TEST_F(UpdateRun, DamagedArchivesLeaveTheInstallationIntactOrUpdated) {
  const std::string old = "the old version of the patched file";
  const std::string neu = "the new version of the patched file, longer";
  MarBuilder builder;
  builder.Add("added", "added contents")
      .Add("p.patch", MakePatch(old, neu))
      .Add("update.manifest", "add \"added\"\npatch \"p.patch\" \"patched\"\nremove \"removed\"\n");
  const std::string good = builder.Build();

  // A round that succeeds changes all three files, so the starting state is rebuilt before each
  // run; otherwise the comparison with the snapshot would mean nothing.
  auto reset = [&] {
    unlink(InInstall("added").c_str());
    WriteFile(InInstall("patched"), old);
    WriteFile(InInstall("removed"), "to be removed");
  };
  reset();
  const auto before = Tree();

  // A changed byte need not affect the result, so success is accepted too, but only with all three
  // actions carried out. Any other status requires the untouched tree; a mixture of old and new
  // files fails in both branches.
  auto check = [&](const std::string& aArchive) {
    reset();
    WriteFile(UpdateDir() + "/update.mar", aArchive);
    int32_t status = RunBare();
    if (status == UPD_OK) {
      EXPECT_EQ(ReadFile(InInstall("added")), "added contents");
      EXPECT_EQ(ReadFile(InInstall("patched")), neu);
      EXPECT_FALSE(Exists(InInstall("removed")));
    } else {
      EXPECT_EQ(Tree(), before);
    }
    EXPECT_FALSE(Exists(UpdateDir() + "/0.patch"));
  };
  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(i));
    std::string damaged = good;
    // XOR with a non-zero value changes the byte whatever it was, so no round runs on an intact
    // archive.
    damaged[i] = char(damaged[i] ^ 0x5A);
    check(damaged);
    // Without the reset a later round would number its patch file differently, and the check for a
    // leftover 0.patch would no longer look at the right name.
    ResetPatchIndexForTest();
  }
  // Lengths go up in steps of seven, starting with an archive of no bytes at all.
  for (size_t len = 0; len < good.size(); len += 7) {
    SCOPED_TRACE("length " + std::to_string(len));
    check(good.substr(0, len));
    ResetPatchIndexForTest();
  }
}

// A manifest of a few hundred compressed bytes that would unpack to twice
// the largest manifest: refused before it is written whole.
TEST_F(UpdateRun, ManifestBombIsRefused) {
  // The manifest starts with a valid action. If it were cut at the limit instead of refused, f
  // would be added and the check below would notice.
  std::string bomb = "add \"f\"\n" + std::string(2 * kMaxManifestBytes, '\n');
  MarBuilder archive;
  archive.Add("f", "f").Add("update.manifest", bomb);
  bomb.clear();
  // The manifest was added last, so back() is its compressed entry; the check confirms that the
  // stored item really is small.
  ASSERT_LT(archive.entries.back().data.size(), 4096u);
  WriteFile(UpdateDir() + "/update.mar", archive.Build());
  EXPECT_EQ(RunBare(), UPD_ERR_UNEXPECTED);
  EXPECT_FALSE(Exists(InInstall("f")));
  EXPECT_EQ(Status(), "failed: 8\n");
  struct stat st;
  // The file may be missing or partly written. If it is there, it may exceed the limit by no more
  // than 64 KiB, far below the full unpacked size.
  if (stat((UpdateDir() + "/update.manifest").c_str(), &st) == 0) {
    EXPECT_LE(uint64_t(st.st_size), kMaxManifestBytes + 65536);
  }
}

// An item larger than the free space of its file system stops there, and
// the update is rolled back.
TEST_F(UpdateRun, ItemLargerThanTheFreeSpaceIsRefused) {
  WriteFile(InInstall("small"), "old small");
  const auto before = Tree();
  MarBuilder archive;
  // The item "small" is replaced first and has to be restored when "big", 8 MiB against a limit of
  // 1 MiB, cannot be written.
  archive.Add("small", "new small").Add("big", std::string(8 << 20, 'z'));
  const std::string manifest = "add \"small\"\nadd \"big\"\n";
  SetFreeSpaceForTest(1 << 20);
  int32_t status = Update(archive, manifest);
  // The limit is lifted right after the run, before the checks, so it does not carry over into
  // later tests.
  SetFreeSpaceForTest(-1);
  EXPECT_EQ(status, UPD_ERR_WRITE);
  EXPECT_EQ(Tree(), before);
  // Within the free space all goes through.
  SetFreeSpaceForTest(9 << 20);
  status = Update(archive, manifest);
  SetFreeSpaceForTest(-1);
  EXPECT_EQ(status, UPD_OK);
  EXPECT_EQ(ReadFile(InInstall("big")).size(), size_t(8 << 20));
}

namespace {
std::vector<std::string> gSynced;
// Keeps paths as the program passed them: relative for files of the installation, absolute for the
// status file.
void RecordSync(const char* aPath) { gSynced.push_back(aPath); }
}  // namespace

// Every file written and every directory changed is synced before the
// status file, which is synced last (with its directory).
TEST_F(UpdateRun, ChangesAreSyncedBeforeTheStatus) {
  const std::string old = "old patched";
  WriteFile(InInstall("p"), old);
  mkdir(InInstall("d").c_str(), 0755);
  WriteFile(InInstall("d/e"), "to remove");
  gSynced.clear();
  SetSyncObserverForTest(RecordSync);
  EXPECT_EQ(Update(MarBuilder().Add("a/b/c", "new").Add("p.patch", MakePatch(old, "new patched")),
                   "add \"a/b/c\"\npatch \"p.patch\" \"p\"\nremove \"d/e\"\n"),
            UPD_OK);
  // Removed before the first ASSERT, which could leave the test early with the observer still
  // installed.
  SetSyncObserverForTest(nullptr);
  const std::string status = UpdateDir() + "/update.status";
  ASSERT_GE(gSynced.size(), 2u);
  EXPECT_EQ(gSynced[gSynced.size() - 2], status);
  EXPECT_EQ(gSynced.back(), UpdateDir());
  // The last two entries are the status file and its directory. What remains was synced earlier,
  // so a status on disk cannot run ahead of the changes it reports.
  const std::vector<std::string> before(gSynced.begin(), gSynced.end() - 2);
  // A new, replaced or removed name lasts only once its directory is synced: "." for a and p, "a"
  // for b, "a/b" for c and "d" for the removed e. Only presence is checked, not the order among
  // them.
  for (const char* path : {"a/b/c", "p", ".", "a", "a/b", "d"}) {
    EXPECT_NE(std::find(before.begin(), before.end(), path), before.end()) << path;
  }
}

// The directories and files put back by a rollback are synced as well.
TEST_F(UpdateRun, RollbackIsSyncedBeforeTheStatus) {
  mkdir(InInstall("d").c_str(), 0755);
  WriteFile(InInstall("d/e"), "restored");
  gSynced.clear();
  SetSyncObserverForTest(RecordSync);
  // The remove has executed by the time "missing" fails, so d/e has to be put back; that changes
  // the file and its directory once more, and both must reach the disk.
  EXPECT_EQ(Update(MarBuilder(), "remove \"d/e\"\nadd \"missing\"\n"), UPD_ERR_READ);
  SetSyncObserverForTest(nullptr);
  EXPECT_EQ(ReadFile(InInstall("d/e")), "restored");
  ASSERT_GE(gSynced.size(), 2u);
  EXPECT_EQ(gSynced[gSynced.size() - 2], UpdateDir() + "/update.status");
  for (const char* path : {"d/e", "d"}) {
    EXPECT_NE(std::find(gSynced.begin(), gSynced.end() - 2, path), gSynced.end() - 2) << path;
  }
}
