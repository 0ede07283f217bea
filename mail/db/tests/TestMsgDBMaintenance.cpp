// Retention by age and through the folder, commits during mass deletion,
// thread roots that went stale or lost their parent, and offline operation
// clearing and logging.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <regex>
#include "MsgDBTestUtils.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIMsgRetentionSettings.h"
#include "nsMailDatabase.h"
#include "nsMsgOfflineImapOperation.h"
#include "nsMsgDatabase.h"
#include "nsFileFaults.h"

// POSIX leaves it to the program to declare this variable. RunChild copies the environment for its
// child process from it.
extern char** environ;

// Fixture for retention, threads and commits. Tests that check what the folder is asked to do
// start with OpenWithFolder, which ties db to a TestFolder that records the calls. The others open
// path directly and leave folder null, so Folder() gives them nothing to work with.
class MsgDBMaintenanceTest : public MsgDBTest {
 protected:
  void OpenWithFolder(const char* aLeaf) {
    path = WriteFile(aLeaf, "");
    folder = new TestFolder(path, "imap");
    nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
    ASSERT_TRUE(svc);
    // The error is the expected answer for a folder without a summary; the database that comes
    // with it is new and usable.
    ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, svc->OpenFolderDB(folder, true, false, getter_AddRefs(db)));
    ASSERT_TRUE(db);
    mOpened.push_back(db);
  }
  TestFolder* Folder() { return static_cast<TestFolder*>(folder.get()); }
  // PR_Now counts microseconds and message dates count seconds, hence the division.
  static uint32_t Now() { return uint32_t(PR_Now() / 1000000); }
  // Settings under which the age in days decides what goes. With aKeepUnreadOnly, read messages go
  // as well, however recent they are.
  nsCOMPtr<nsIMsgRetentionSettings> ByAge(uint32_t aDays, bool aKeepUnreadOnly) {
    nsCOMPtr<nsIMsgRetentionSettings> s = do_CreateInstance(NS_MSG_RETENTIONSETTINGS_CONTRACTID);
    EXPECT_TRUE(s);
    s->SetRetainByPreference(2);
    s->SetDaysToKeepHdrs(aDays);
    s->SetKeepUnreadMessagesOnly(aKeepUnreadOnly);
    return s;
  }
  // Adds one unread and one read header on either side of a five-day limit: 10 and 20 are ten and
  // nine days old, 30 and 40 a day and a minute. These ages are so far from the limits used that
  // the running time of a test cannot tip them over.
  void AddAged() {
    const uint32_t day = 86400;
    AddHdr(db, 10, "old", "<old@x>", "", Now() - 10 * day);
    AddHdr(db, 20, "old read", "<oldread@x>", "", Now() - 9 * day, nsMsgMessageFlags::Read);
    AddHdr(db, 30, "recent read", "<recentread@x>", "", Now() - day, nsMsgMessageFlags::Read);
    AddHdr(db, 40, "recent", "<recent@x>", "", Now() - 60);
  }
  nsCOMPtr<nsILocalFile> path;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCOMPtr<nsIMsgDatabase> db;
};

TEST_F(MsgDBMaintenanceTest, RetentionByAgeDeletesOlderHeaders) {
  OpenWithFolder("Aged");
  AddAged();
  // With false as the second argument the database removes the headers itself, so 10 and 20 leave
  // the summary and the folder gets no delete call.
  ASSERT_EQ(NS_OK, db->ApplyRetentionSettings(ByAge(5, false), false));
  EXPECT_EQ((std::vector<nsMsgKey>{30, 40}), AllKeys(db));
  EXPECT_EQ(0, Folder()->mDeleteCalls);
  // The purge time is written as "Thu Dec 31 11:22:33 2026".
  EXPECT_EQ("LastPurgeTime", std::string(Folder()->mLastProperty.get()));
  // The value holds the current time, so its form is all that can be checked. regex_match has to
  // cover the whole string, so stray text or a line end after the year would fail.
  EXPECT_TRUE(std::regex_match(Folder()->mLastValue.get(),
                               std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                          "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                          "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
      << Folder()->mLastValue.get();
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  int32_t n = 0;
  info->GetNumMessages(&n);
  // The stored message count has to follow the deletions, from 4 down to 2.
  EXPECT_EQ(2, n);
}

TEST_F(MsgDBMaintenanceTest, RetentionByAgeKeepingUnreadOnlyDropsReadOnes) {
  OpenWithFolder("AgedUnread");
  AddAged();
  ASSERT_EQ(NS_OK, db->ApplyRetentionSettings(ByAge(5, true), false));
  // Both rules apply together: 10 is unread but too old, 30 is recent but read, and 20 fails on
  // both counts, which leaves 40.
  EXPECT_EQ((std::vector<nsMsgKey>{40}), AllKeys(db));
}

TEST_F(MsgDBMaintenanceTest, RetentionThroughTheFolderLeavesTheSummaryAlone) {
  OpenWithFolder("AgedFolder");
  AddAged();
  ASSERT_EQ(NS_OK, db->ApplyRetentionSettings(ByAge(5, false), true));
  // With true, the keys that are too old go to the folder in a single call. Taking them out of the
  // summary is then the folder's task, and since TestFolder just records the call, the four
  // headers are still there below.
  EXPECT_EQ(1, Folder()->mDeleteCalls);
  EXPECT_EQ((std::vector<nsMsgKey>{10, 20}), Folder()->mDeletedKeys);
  // The purge asks for deletion from storage, with no window, no listener and no undo.
  EXPECT_EQ("no-window storage delete no-listener no-undo", Folder()->mDeleteArgs);
  EXPECT_EQ((std::vector<nsMsgKey>{10, 20, 30, 40}), AllKeys(db));
  EXPECT_EQ("LastPurgeTime", std::string(Folder()->mLastProperty.get()));
  // Nothing to delete: the folder is not asked.
  ASSERT_EQ(NS_OK, db->ApplyRetentionSettings(ByAge(30, false), true));
  // Still 1 from the first purge: the oldest header is ten days old, well within 30.
  EXPECT_EQ(1, Folder()->mDeleteCalls);
}

// Under this retain setting age does not count, yet the unread-only rule still applies on top. So
// 20 and 30 go because they are read, and 10 stays although it is ten days old.
TEST_F(MsgDBMaintenanceTest, RetentionKeepAllWithUnreadOnlyDropsReadOnes) {
  OpenWithFolder("KeepAll");
  AddAged();
  nsCOMPtr<nsIMsgRetentionSettings> s = do_CreateInstance(NS_MSG_RETENTIONSETTINGS_CONTRACTID);
  s->SetRetainByPreference(1);
  s->SetKeepUnreadMessagesOnly(true);
  ASSERT_EQ(NS_OK, db->ApplyRetentionSettings(s, false));
  EXPECT_EQ((std::vector<nsMsgKey>{10, 40}), AllKeys(db));
  // Keep-all alone deletes nothing.
  s->SetKeepUnreadMessagesOnly(false);
  ASSERT_EQ(NS_OK, db->ApplyRetentionSettings(s, false));
  EXPECT_EQ((std::vector<nsMsgKey>{10, 40}), AllKeys(db));
}

// Takes a snapshot of the summary file at every deletion notice: the file
// changes between two notices exactly when the earlier deletion committed.
class SnapshotListener final : public nsIDBChangeListener {
 public:
  NS_DECL_ISUPPORTS
  explicit SnapshotListener(std::function<std::string()> aRead) : mRead(std::move(aRead)) {}
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr*, uint32_t, uint32_t, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr*, nsMsgKey, int32_t, nsIDBChangeListener*) override {
    // Reads the file while the deletion is still under way. A commit that follows this notice
    // therefore shows up in the next snapshot and not in this one.
    mSnapshots.push_back(mRead());
    return NS_OK;
  }
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr*, nsMsgKey, int32_t, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnParentChanged(nsMsgKey, nsMsgKey, nsMsgKey, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) override { return NS_OK; }
  NS_IMETHOD OnReadChanged(nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener*) override { return NS_OK; }
  std::function<std::string()> mRead;
  std::vector<std::string> mSnapshots;

 private:
  // Private because the object is reference-counted: Release destroys it, and a stray delete or an
  // instance on the stack does not compile.
  ~SnapshotListener() = default;
};
NS_IMPL_ISUPPORTS(SnapshotListener, nsIDBChangeListener)

TEST_F(MsgDBMaintenanceTest, MassDeletionCommitsEveryThreeHundred) {
  path = WriteFile("Mass", "");
  ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", path, true, false, db));
  // Enough to pass deletions 300 and 600 and to leave a tail of 49 behind them, 601 to 649.
  const nsMsgKey kCount = 650;
  for (nsMsgKey k = 1; k <= kCount; k++)
    AddHdr(db, k, "mass", ("<m" + std::to_string(k) + "@x>").c_str(), "", 1000 + k, 0, false);
  // Brings the file in step with the 650 headers first, so that later changes to it come from the
  // deletions alone.
  ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kSessionCommit));
  std::string before = ReadFile("Mass.msf");
  ASSERT_FALSE(before.empty());
  nsRefPtr<SnapshotListener> listener = new SnapshotListener([this] { return ReadFile("Mass.msf"); });
  db->AddListener(listener);
  nsMsgKeyArray keys;
  for (nsMsgKey k = 1; k <= kCount; k++) keys.push_back(k);
  ASSERT_EQ(NS_OK, db->DeleteMessages(&keys, nullptr));
  db->RemoveListener(listener);
  ASSERT_EQ(size_t(kCount), listener->mSnapshots.size());
  // The first notice goes out before the first commit, so this snapshot still equals the file from
  // before. Comparing inside EXPECT_TRUE keeps a failure from printing two whole summaries.
  EXPECT_TRUE(before == listener->mSnapshots[0]);
  std::vector<size_t> committedAfter;
  // If snapshot i differs from snapshot i - 1, a commit ran between the two notices, and deletion
  // i - 1 is noted as the one that caused it. For example, a change between snapshots 300 and 301
  // is noted as 300.
  for (size_t i = 1; i < listener->mSnapshots.size(); i++)
    if (listener->mSnapshots[i] != listener->mSnapshots[i - 1]) committedAfter.push_back(i - 1);
  // Deletions 0, 300 and 600 (counted from 0) commit; the rest wait.
  EXPECT_EQ((std::vector<size_t>{0, 300, 600}), committedAfter);
  EXPECT_TRUE(AllKeys(db).empty());
  // The closing small commit may leave the tail for the next larger one.
  std::string last = listener->mSnapshots.back();
  listener = nullptr;
  db->Close(true);
  // The last snapshot dates from the notice for deletion 649, when the file held the changes up to
  // deletion 600. The committing close has to write the other 49, so the file must differ now.
  EXPECT_TRUE(last != ReadFile("Mass.msf"));
}

// GetRootHdr has to cope with a first row whose header has gone to another thread. It fails in
// both halves of this test, but what it does to the row depends on the size of the header.
TEST_F(MsgDBMaintenanceTest, StaleRootRowIsCutWhenItsHeaderIsEmpty) {
  path = WriteFile("Stale", "");
  ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", path, true, false, db));
  nsCOMPtr<nsIMsgDBHdr> root = AddHdr(db, 10, "t", "<r@x>", "", 100);
  AddHdr(db, 20, "t", "<c1@x>", "<r@x>", 200, nsMsgMessageFlags::HasRe);
  // Fetched before header 10 is changed: once that header names thread 999, it can no longer be
  // relied on to lead to this thread.
  nsCOMPtr<nsIMsgThread> thread = ThreadOf(db, 10);
  ASSERT_TRUE(thread);
  // The root's header now names another thread: its row here is stale.
  root->SetMessageSize(500);
  root->SetThreadId(999);
  nsCOMPtr<nsIMsgDBHdr> got;
  int32_t index = -1;
  // Row 10 is still first in the thread, but its header names thread 999 and so cannot serve as
  // root. The call fails and hands back no header.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, thread->GetRootHdr(&index, getter_AddRefs(got)));
  EXPECT_EQ(nullptr, got.get());
  nsMsgKey first = 0;
  thread->GetChildKeyAt(0, &first);
  EXPECT_EQ(10u, first) << "a header with a size keeps its row";
  // A header of size 0 is a leftover: its row leaves this thread.
  root->SetMessageSize(0);
  // The call fails again, but this time it cuts the row on the way: the first child key goes from
  // 10 to 20. A caller that holds row positions must not count on them after such a call.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, thread->GetRootHdr(&index, getter_AddRefs(got)));
  thread->GetChildKeyAt(0, &first);
  EXPECT_EQ(20u, first);
}

// Builds root 10 with the replies 20, 30 and 40, and 50 as a reply to 30. Then it takes the root
// away and lets GetRootHdr choose a new one and put the parents right.
TEST_F(MsgDBMaintenanceTest, NewRootAdoptsEveryChildWhoseParentLeft) {
  path = WriteFile("Reroot", "");
  ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", path, true, false, db));
  nsCOMPtr<nsIMsgDBHdr> root = AddHdr(db, 10, "t", "<r@x>", "", 100);
  nsCOMPtr<nsIMsgDBHdr> top = AddHdr(db, 20, "t", "<a@x>", "<r@x>", 200, nsMsgMessageFlags::HasRe);
  AddHdr(db, 30, "t", "<b@x>", "<r@x>", 300, nsMsgMessageFlags::HasRe);
  AddHdr(db, 40, "t", "<c@x>", "<r@x>", 400, nsMsgMessageFlags::HasRe);
  AddHdr(db, 50, "t", "<d@x>", "<r@x> <b@x>", 500, nsMsgMessageFlags::HasRe);
  nsCOMPtr<nsIMsgThread> thread = ThreadOf(db, 10);
  // References run from the root to the nearest parent. For 50 the last of them is <b@x>, so its
  // parent is 30 and not 10.
  ASSERT_EQ(30u, ParentOf(db, 50));
  // The root moved away, leaving an empty row; one reply was made top-level.
  root->SetThreadId(999);
  // Called for its side effect: as in the test above, it cuts the row of an empty header that
  // names another thread. Without this call row 10 would still come first. The index may be null
  // when the caller has no use for it.
  thread->GetRootHdr(nullptr, getter_AddRefs(root));
  // Now 20 is the one member without a parent, while 30 and 40 still name 10, which is no longer
  // in the thread.
  top->SetThreadParent(nsMsgKey_None);
  nsCOMPtr<nsIMsgDBHdr> got;
  int32_t index = -1;
  ASSERT_EQ(NS_OK, thread->GetRootHdr(&index, getter_AddRefs(got)));
  nsMsgKey key = 0;
  got->GetMessageKey(&key);
  EXPECT_EQ(20u, key);
  EXPECT_EQ(0, index);
  // Children of the departed root hang from the new one; the reply to a
  // member keeps its parent.
  EXPECT_EQ(20u, ParentOf(db, 30));
  EXPECT_EQ(20u, ParentOf(db, 40));
  EXPECT_EQ(30u, ParentOf(db, 50));
  // The adoption must pass over the new root, or 20 would become its own parent.
  EXPECT_EQ(nsMsgKey_None, ParentOf(db, 20));
  // The root is remembered.
  got = nullptr;
  ASSERT_EQ(NS_OK, thread->GetRootHdr(&index, getter_AddRefs(got)));
  got->GetMessageKey(&key);
  EXPECT_EQ(20u, key);
}

// Here the root is deleted through the database, and the listener records how the replies are
// rearranged. One reply has to become the root and take over the others, since a thread with
// several parentless replies would have no single root.
TEST_F(MsgDBMaintenanceTest, DeletingRootWithSeveralChildrenKeepsOneRoot) {
  path = WriteFile("Orphans", "");
  ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", path, true, false, db));
  AddHdr(db, 10, "t", "<r@x>", "", 100);
  AddHdr(db, 20, "t", "<a@x>", "<r@x>", 200, nsMsgMessageFlags::HasRe);
  AddHdr(db, 30, "t", "<b@x>", "<r@x>", 300, nsMsgMessageFlags::HasRe);
  AddHdr(db, 40, "t", "<c@x>", "<r@x>", 400, nsMsgMessageFlags::HasRe);
  AddHdr(db, 50, "t", "<d@x>", "<r@x> <b@x>", 500, nsMsgMessageFlags::HasRe);
  nsRefPtr<RecordingListener> rec = new RecordingListener();
  db->AddListener(rec);
  ASSERT_EQ(NS_OK, db->DeleteMessage(10, nullptr, false));
  db->RemoveListener(rec);
  // 4294967295 is nsMsgKey_None as a number. The parent changes are announced before the deletion:
  // 20 loses its parent and becomes the root, then 30 and 40 move from 10 to 20. There is no event
  // for 50, because its parent 30 is still there.
  EXPECT_EQ((std::vector<std::string>{"parent 20 10->4294967295", "parent 30 10->20", "parent 40 10->20",
                                      "deleted 10 parent 4294967295"}),
            rec->mEvents);
  EXPECT_EQ(nsMsgKey_None, ParentOf(db, 20));
  EXPECT_EQ(20u, ParentOf(db, 30));
  EXPECT_EQ(20u, ParentOf(db, 40));
  EXPECT_EQ(30u, ParentOf(db, 50));
  nsCOMPtr<nsIMsgThread> thread = ThreadOf(db, 20);
  uint32_t n = 0;
  thread->GetNumChildren(&n);
  // The thread lives on under its new root, with the deleted header taken off the count: five less
  // one.
  EXPECT_EQ(4u, n);
  nsCOMPtr<nsIMsgDBHdr> got;
  int32_t index = -1;
  ASSERT_EQ(NS_OK, thread->GetRootHdr(&index, getter_AddRefs(got)));
  nsMsgKey key = 0;
  got->GetMessageKey(&key);
  EXPECT_EQ(20u, key);
  // Deleting the new root promotes the next orphan the same way.
  ASSERT_EQ(NS_OK, db->DeleteMessage(20, nullptr, false));
  EXPECT_EQ(nsMsgKey_None, ParentOf(db, 30));
  // 40 moves on from 20 to 30. 50 already hung from 30, so nothing changes for it.
  EXPECT_EQ(30u, ParentOf(db, 40));
  EXPECT_EQ(30u, ParentOf(db, 50));
}

// ---------------------------------------------------------------------------
// Offline operations.

TEST_F(MsgDBTest, ClearOperationDropsWhatTheBitCarried) {
  nsCOMPtr<nsILocalFile> path = WriteFile("ClearOps", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  ASSERT_EQ(NS_OK, db->GetOfflineOpForKey(7, true, getter_AddRefs(op)));
  // Sets two bits in one call. The copy bit is not among them; AddMessageCopyOperation adds it
  // below.
  op->SetOperation(nsMsgOfflineImapOperationType::kMsgMoved | nsMsgOfflineImapOperationType::kFlagsChanged);
  op->SetDestinationFolderURI("imap://u@h/Dest");
  op->AddMessageCopyOperation("imap://u@h/C1");
  op->AddMessageCopyOperation("imap://u@h/C2");
  uint32_t bits = 0;
  op->GetOperation(&bits);
  // 0x1 for changed flags, 0x2 for the move and 0x4 for the copy. The clearing below takes one bit
  // at a time: 0x7 without 0x2 is 0x5, and without 0x4 it is 0x1.
  EXPECT_EQ(0x7u, bits);

  EXPECT_EQ(NS_OK, op->ClearOperation(nsMsgOfflineImapOperationType::kMsgMoved));
  op->GetOperation(&bits);
  EXPECT_EQ(0x5u, bits);
  // Only the cached destination goes; the stored one is what readers get.
  char* s = nullptr;
  op->GetDestinationFolderURI(&s);
  EXPECT_EQ("imap://u@h/Dest", Str(s));

  EXPECT_EQ(NS_OK, op->ClearOperation(nsMsgOfflineImapOperationType::kMsgCopy));
  op->GetOperation(&bits);
  EXPECT_EQ(0x1u, bits);
  // Likewise the stored copy list is left whole.
  int32_t copies = 0;
  op->GetNumberOfCopies(&copies);
  EXPECT_EQ(2, copies);
  op->GetCopyDestination(0, &s);
  EXPECT_EQ("imap://u@h/C1", Str(s));

  // Draft and template appends carry the destination too.
  op->SetDestinationFolderURI("imap://u@h/Drafts");
  // SetOperation adds to the bits that are already there, so the flag bit 0x1 outlasts both the
  // setting and the clearing of the template bit.
  op->SetOperation(nsMsgOfflineImapOperationType::kAppendTemplate);
  EXPECT_EQ(NS_OK, op->ClearOperation(nsMsgOfflineImapOperationType::kAppendTemplate));
  op->GetOperation(&bits);
  EXPECT_EQ(0x1u, bits);
  // Clearing a bit that is not set changes nothing and is stored.
  EXPECT_EQ(NS_OK, op->ClearOperation(nsMsgOfflineImapOperationType::kAddKeywords));
  op = nullptr;
  db->Close(true);
  db->ForceClosed();
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  db->GetOfflineOpForKey(7, false, getter_AddRefs(op));
  ASSERT_TRUE(op);
  op->GetOperation(&bits);
  // Read from the reopened summary: the cleared bits have to be gone from the file too and not
  // just from the object used above.
  EXPECT_EQ(0x1u, bits);
}

// Run only inside a child process started by the test below, with the log
// module switched on (or off) from its environment.
TEST_F(MsgDBTest, DISABLED_OfflineLogChild) {
  nsCOMPtr<nsILocalFile> path = WriteFile("LogOps", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  // The log prints keys in hexadecimal, so this one appears as "msg id 2a" in the lines the parent
  // test looks for.
  ASSERT_EQ(NS_OK, db->GetOfflineOpForKey(0x2a, true, getter_AddRefs(op)));
  op->SetOperation(nsMsgOfflineImapOperationType::kMsgMoved);
  op->SetDestinationFolderURI("imap://u@h/Dest");
  op->SetFlagOperation(0x3);
  op->SetNewFlags(0x3);  // unchanged: no line
  op->AddMessageCopyOperation("imap://u@h/C1");
  op->AddKeywordToAdd("work");
  op->AddKeywordToRemove("junk");
  // Gives Log an append line to write, beside those for the move, the copy, the flags and the
  // keywords.
  op->SetOperation(nsMsgOfflineImapOperationType::kAppendDraft);
  static_cast<nsMsgOfflineImapOperation*>(op.get())->Log();
  // Comes after Log, so that the full listing still includes the copy. The line for this call
  // shows the bits as they stood before the clearing.
  op->ClearOperation(nsMsgOfflineImapOperationType::kMsgCopy);
}

// NSPR takes its log settings from the environment when a process starts up, so a test cannot
// switch the module on for itself. These tests run the same program again as a child with an
// environment of its own, and then read the log file it wrote.
class OfflineLogTest : public MsgDBTest {
 protected:
  // Runs the child test with the given log modules; returns the log text.
  std::string RunChild(const char* aModules) {
    std::string logPath = Path("offline.log");
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
      std::string v = *e;
      // rfind with position 0 looks just at the start of the string, so this is a test for a
      // prefix. Log settings of the outer run would blur the result, and inherited GTEST_ settings
      // could keep the child from running its one test.
      if (v.rfind("NSPR_LOG_", 0) == 0 || v.rfind("GTEST_", 0) == 0) continue;
      env.push_back(v);
    }
    // A null aModules leaves the variable out altogether, which is the case of the module being
    // off. The log file is named either way.
    if (aModules) env.push_back(std::string("NSPR_LOG_MODULES=") + aModules);
    env.push_back("NSPR_LOG_FILE=" + logPath);
    std::vector<char*> envp;
    // The pointers lead into the strings held by env, so env must not change from here on and has
    // to outlive the spawn call. The null pushed afterwards ends the list, as the call requires.
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    // On Linux this link leads to the running program, so the child is this same test binary
    // wherever it was built.
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=MsgDBTest.DISABLED_OfflineLogChild";
    // The child test carries DISABLED_ in its name, so the filter alone would not make it run.
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(0, posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()));
    int status = 0;
    // The child has to be gone before its log is read, or the last lines might still be missing.
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    // WEXITSTATUS has a meaning just when WIFEXITED holds, so a child killed by a signal counts as
    // failed here, like one whose own checks failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return ReadFile("offline.log");
  }
  // The added line end makes the match reach to the end of the line, so "add 2" is not found in
  // "add 20". The start is left open, because the logger may put a prefix before the text.
  static bool Has(const std::string& aLog, const std::string& aLine) {
    return aLog.find(aLine + "\n") != std::string::npos;
  }
};

TEST_F(OfflineLogTest, LinesWhenTheModuleIsOn) {
  std::string log = RunChild("IMAPOFFLINE:5");
  // The line gives the bits before the call and the bits added, in hexadecimal.
  EXPECT_TRUE(Has(log, "msg id 2a setOperation was 0 add 2")) << log;
  EXPECT_TRUE(Has(log, "msg id 2a SetDestinationFolderURI to imap://u@h/Dest")) << log;
  // The single SetFlagOperation(0x3) in the child accounts for this line and the next two: it also
  // adds the flag bit 0x1 to the move bit 0x2 and takes the new flags from 0 to 3.
  EXPECT_TRUE(Has(log, "msg id 2a setFlagOperation was 0 add 3")) << log;
  EXPECT_TRUE(Has(log, "msg id 2a setOperation was 2 add 1")) << log;
  EXPECT_TRUE(Has(log, "msg id 2a SetNewFlags was 0 to 3")) << log;
  EXPECT_EQ(std::string::npos, log.find("SetNewFlags was 3 to 3")) << log;
  // The whole operation, one line per part.
  EXPECT_TRUE(Has(log, "msg id 2a changeFlag:3")) << log;
  EXPECT_TRUE(Has(log, "msg id 2a moveTo:imap://u@h/Dest")) << log;
  // A copy is listed with the same word as a move; the destination C1 tells the two apart.
  EXPECT_TRUE(Has(log, "msg id 2a moveTo:imap://u@h/C1")) << log;
  EXPECT_TRUE(Has(log, "msg id 2a append draft")) << log;
  EXPECT_TRUE(Has(log, "msg id 2a add keyword:work")) << log;
  EXPECT_TRUE(Has(log, "msg id 2a remove keyword:junk")) << log;
  // 0xc17 is 0x7 for flags, move and copy, plus 0x10, 0x400 and 0x800 for the draft append and the
  // two keyword changes. The 4 is the copy bit being cleared.
  EXPECT_TRUE(Has(log, "msg id 2a clearOperation was c17 clear 4")) << log;
}

// The child runs the same operations and is still given a log file, so it is the missing module
// list that keeps the lines out. RunChild also checks that the child succeeded, so a child that
// failed to run cannot pass for a quiet log.
TEST_F(OfflineLogTest, NothingWhenTheModuleIsOff) {
  std::string log = RunChild(nullptr);
  EXPECT_EQ(std::string::npos, log.find("msg id")) << log;
}

namespace {

// Bytes alone cannot show that a file was left alone, as the same content may have been written
// again. The time stamp shows such a write, and the inode shows a file that was replaced by a new
// one.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  int64_t mtimeNs = 0;
};

FileState StateOf(const std::string& aPath, const std::string& aBytes) {
  struct stat st {};
  stat(aPath.c_str(), &st);
  // Joins seconds and nanoseconds into one 64-bit count, so that two writes within the same second
  // can still be told apart.
  return {aBytes, st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

// A commit with nothing new leaves the file alone (no append, no rewrite
// to drop waste); whatever changed after a commit, down to the folder
// information, is in the file after the next one.
TEST_F(MsgDBMaintenanceTest, CommitWritesOnlyWhatChangedSinceTheLastOne) {
  // Gives null when no header has the key; the deletion case relies on this.
  auto hdrOf = [](nsIMsgDatabase* aDB, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aDB->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    return hdr;
  };
  auto infoOf = [](nsIMsgDatabase* aDB) {
    nsCOMPtr<nsIDBFolderInfo> info;
    aDB->GetDBFolderInfo(getter_AddRefs(info));
    return info;
  };
  // One kind of change, a check that it is there after a reopen, and the number of headers then
  // expected: 400 at the start, 401 after the new header and 399 after the deletion.
  struct Case {
    const char* name;
    std::function<void(nsIMsgDatabase*)> change;
    std::function<bool(nsIMsgDatabase*)> kept;
    size_t keys;  // afterwards
  } cases[] = {
      {"flag", [](nsIMsgDatabase* aDB) { aDB->MarkRead(7, PR_TRUE, nullptr); },
       [](nsIMsgDatabase* aDB) {
         PRBool read = false;
         aDB->IsRead(7, &read);
         return bool(read);
       },
       400},
      {"property", [&](nsIMsgDatabase* aDB) { hdrOf(aDB, 8)->SetStringProperty("keywords", "work"); },
       [&](nsIMsgDatabase* aDB) {
         char* keywords = nullptr;
         hdrOf(aDB, 8)->GetStringProperty("keywords", &keywords);
         bool kept = keywords && !strcmp(keywords, "work");
         // The property comes back as a string that the caller owns.
         NS_Free(keywords);
         return kept;
       },
       400},
      {"folder info", [&](nsIMsgDatabase* aDB) { infoOf(aDB)->SetFolderSize(123456); },
       [&](nsIMsgDatabase* aDB) {
         uint32_t size = 0;
         infoOf(aDB)->GetFolderSize(&size);
         return size == 123456;
       },
       400},
      {"new header", [this](nsIMsgDatabase* aDB) { AddHdr(aDB, 5000, "late", "<late@x>"); },
       [&](nsIMsgDatabase* aDB) { return hdrOf(aDB, 5000) != nullptr; }, 401},
      {"deletion", [](nsIMsgDatabase* aDB) { aDB->DeleteMessage(9, nullptr, PR_FALSE); },
       [&](nsIMsgDatabase* aDB) { return hdrOf(aDB, 9) == nullptr; }, 399},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file for every case, so none sees what another one changed.
    const std::string leaf = "Clean" + std::to_string(++n);
    path = WriteFile(leaf.c_str(), "");
    ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", path, true, false, db));
    // Writes the still empty summary, so that the rows below are added to a file that already
    // exists.
    ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
    // Many rows appended behind a small file: by its measure mostly waste.
    for (nsMsgKey k = 1; k <= 400; k++)
      AddHdr(db, k, "clean", ("<c" + std::to_string(k) + "@x>").c_str(), "", 1000 + k, 0, false);
    ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
    const std::string msf = Path((leaf + ".msf").c_str());
    // The state right after a commit that took in everything; the commits below are measured
    // against it.
    FileState committed = StateOf(msf, ReadFile((leaf + ".msf").c_str()));
    usleep(20000);  // a rewrite would show in the time stamp too
    // Neither kind of commit may find anything to write here, so both are tried on the same
    // unchanged summary.
    for (int32_t type : {nsMsgDBCommitType::kLargeCommit, nsMsgDBCommitType::kSessionCommit})
      ASSERT_EQ(NS_OK, db->Commit(type));
    FileState again = StateOf(msf, ReadFile((leaf + ".msf").c_str()));
    EXPECT_TRUE(committed.bytes == again.bytes);
    // The inode is the same, so no new file was written and moved into place.
    EXPECT_EQ(committed.inode, again.inode);
    EXPECT_EQ(committed.mtimeNs, again.mtimeNs);

    c.change(db);
    ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
    EXPECT_TRUE(committed.bytes != ReadFile((leaf + ".msf").c_str()));
    // Dropped without a closing commit: only what the commits wrote is left.
    db->ForceClosed();
    // Lets go of the old database as well, so that the checks below see what the reopened file
    // holds.
    db = nullptr;
    ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
    EXPECT_TRUE(c.kept(db));
    EXPECT_EQ(c.keys, AllKeys(db).size());
    // Opened and read, down to properties no row has: still nothing to write.
    FileState opened = StateOf(msf, ReadFile((leaf + ".msf").c_str()));
    char* none = nullptr;
    // Asking for a property must not add it to the row or mark the header as changed, or merely
    // looking at a message would cause a write at the next commit.
    hdrOf(db, 10)->GetStringProperty("neverSet", &none);
    NS_Free(none);
    // Starts at 1, so the 0 expected below must come from the call and not from the variable.
    uint32_t zero = 1;
    hdrOf(db, 10)->GetUint32Property("neverSetEither", &zero);
    EXPECT_EQ(0u, zero);
    ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
    FileState reread = StateOf(msf, ReadFile((leaf + ".msf").c_str()));
    EXPECT_TRUE(opened.bytes == reread.bytes);
    EXPECT_EQ(opened.mtimeNs, reread.mtimeNs);
    db->ForceClosed();
    db = nullptr;
  }
}

// A close that commits says whether the changes reached the file: a full
// disk is not reported as success, and the next close can still write them.
TEST_F(MsgDBMaintenanceTest, CloseWithCommitReportsAFailedWrite) {
  path = WriteFile("CloseFails", "");
  ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", path, true, false, db));
  for (nsMsgKey k = 1; k <= 20; k++) AddHdr(db, k, "close", ("<cl" + std::to_string(k) + "@x>").c_str());
  {
    // Brings on a write error for a full disk, ENOSPC, inside this block; the close after the
    // block runs without it.
    tw::FileFaultScope full(tw::FileOp::kWrite, 1, ENOSPC);
    EXPECT_TRUE(NS_FAILED(db->Close(PR_TRUE)));
    // Confirms that the injected fault was reached, so the failed close is down to that and not to
    // some other error.
    EXPECT_TRUE(tw::FileFaultScope::Fired());
  }
  // The failed close must not have counted the 20 headers as written or thrown them away, since
  // this second one still has to store them.
  EXPECT_EQ(NS_OK, db->Close(PR_TRUE));
  db->ForceClosed();
  db = nullptr;
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  EXPECT_EQ(20u, AllKeys(db).size());
  // Nothing to write: a plain success.
  EXPECT_EQ(NS_OK, db->Close(PR_TRUE));
}

// Marking a mailbox summary valid commits it: a mark that failed to reach
// the file is reported, and the summary reopens as it was before.
TEST_F(MsgDBMaintenanceTest, SetSummaryValidReportsAFailedCommit) {
  path = WriteFile("ValidFails", "From - x\n\n");
  ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("mailbox", path, true, false, db));
  // For a mailbox the key is the message's offset in the mbox, and the one message starts at 0. So
  // 0 is an ordinary key here and does not mean "none".
  AddHdr(db, 0, "only", "<only@x>");
  {
    tw::FileFaultScope full(tw::FileOp::kWrite, 1, ENOSPC);
    EXPECT_TRUE(NS_FAILED(db->SetSummaryValid(PR_TRUE)));
    EXPECT_TRUE(tw::FileFaultScope::Fired());
  }
  // The failed attempt must not leave the summary believing that its mark is already stored, or
  // this call would have nothing to write.
  EXPECT_EQ(NS_OK, db->SetSummaryValid(PR_TRUE));
  // No committing close comes first, so the NS_OK from the reopen shows that SetSummaryValid put
  // the mark into the file by itself.
  db->ForceClosed();
  db = nullptr;
  EXPECT_EQ(NS_OK, OpenDB("mailbox", path, false, false, db));
}
