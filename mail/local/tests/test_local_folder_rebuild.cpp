// Rebuilding a local folder's summary from its mbox through the mailbox
// service and parser: who hears the end, what a busy or oversized folder
// answers, and that the mbox is only ever read.
#include "nsIAtom.h"
#include "nsIDBFolderInfo.h"
#include "nsIFolderListener.h"
#include "nsMboxFormat.h"
#include "nsMemory.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {


// Records the name of each folder event in order of arrival. Names are kept as text so that tests
// can compare them with literals.
class EventListener final : public StubFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnItemEvent(nsIMsgFolder*, nsIAtom* aEvent) override {
    nsCString name;
    aEvent->ToUTF8String(name);
    events.push_back(name.get());
    return NS_OK;
  }
  int Count(const char* aEvent) const { return int(std::count(events.begin(), events.end(), aEvent)); }
  std::vector<std::string> events;

 private:
  ~EventListener() = default;
};
NS_IMPL_ISUPPORTS(EventListener, nsIFolderListener)

const char kTwoOthers[] =
    "From dave@example.org Fri Jan  2 09:00:00 2026\n"
    "From: Dave <dave@example.org>\n"
    "Subject: a rather longer first subject line so that the offsets move\n"
    "Message-ID: <four@example.org>\n"
    "\n"
    "body\n"
    "\n"
    "From erin@example.org Fri Jan  2 09:30:00 2026\n"
    "From: Erin <erin@example.org>\n"
    "Subject: five\n"
    "Message-ID: <five@example.org>\n"
    "\n"
    "body\n";

class RebuildTest : public LocalFolderTest {
 protected:
  // Discovers aName holding aMbox, with its summary (if any) closed.
  nsCOMPtr<nsIMsgFolder> FolderWith(const char* aName, const std::string& aMbox) {
    // Harmless when a test calls this twice: the second mkdir fails because the directory is
    // there, and the result is not looked at.
    MakeDir();
    WriteFile(dir + "/" + aName, aMbox);
    // Read the tree again so the new file is in it.
    root->Shutdown(PR_TRUE);
    nsCOMPtr<nsIMsgFolder> folder = Discover(aName);
    EXPECT_TRUE(folder);
    // Closed so that the next request has to open the summary from disk and judge it anew.
    if (folder) folder->ForceDBClosed();
    return folder;
  }

  // Starts a rebuild and waits for its end; the summary afterwards.
  nsCOMPtr<nsIMsgDatabase> Rebuild(nsIMsgFolder* aFolder, nsresult aExpected = NS_ERROR_NOT_INITIALIZED) {
    nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
    nsCOMPtr<nsIMsgDatabase> db;
    // With the default expectation this insists that a rebuild really starts. A stale summary
    // accepted as valid fails here.
    EXPECT_EQ(aExpected, Local(aFolder)->GetDatabaseWithReparse(listener, window, getter_AddRefs(db)));
    if (aExpected == NS_ERROR_NOT_INITIALIZED) {
      EXPECT_FALSE(db);
      EXPECT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 20000));
      // Exactly one notification: the wait above would be content with two.
      EXPECT_EQ(1, listener->stops);
      EXPECT_EQ(NS_OK, listener->status);
      db = nullptr;
      EXPECT_EQ(NS_OK, Local(aFolder)->GetDatabaseWOReparse(getter_AddRefs(db)));
    }
    // With any other expected code there is nothing to wait for, and this is whatever the call
    // handed out.
    return db;
  }

  // Every header's key is the offset of one of the mbox's envelope lines,
  // and every envelope line has its header.
  static void ExpectKeysAreEnvelopes(nsIMsgDatabase* aDb, const std::string& aMbox) {
    // Ends this helper only. The calling test goes on, with the failure recorded.
    ASSERT_TRUE(aDb);
    std::vector<nsMsgKey> keys = Keys(aDb);
    EXPECT_EQ(EnvelopeOffsets(aMbox), keys);
    // Checks each key against the bytes directly as well, so the result does not rest on
    // EnvelopeOffsets alone.
    for (nsMsgKey key : keys) {
      // Comes before the compare, which throws for a position past the end.
      ASSERT_LT(size_t(key), aMbox.size());
      EXPECT_EQ(0, aMbox.compare(key, 5, "From ")) << key;
      // Key 0 is tested first because it has no byte in front of it to look at.
      EXPECT_TRUE(key == 0 || aMbox[key - 1] == '\n') << key;
    }
  }

  static std::vector<std::string> Subjects(nsIMsgDatabase* aDb) {
    std::vector<std::string> subjects;
    for (nsMsgKey key : Keys(aDb)) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      // GetSubject allocates the string and the caller frees it. It is copied into the vector
      // before NS_Free, and a null pointer may be freed too.
      char* subject = nullptr;
      if (hdr) hdr->GetSubject(&subject);
      // The placeholder keeps the list in step with the keys when a header or subject is absent.
      subjects.push_back(subject ? subject : "(none)");
      NS_Free(subject);
    }
    return subjects;
  }
};

}  // namespace

TEST_F(RebuildTest, MissingSummaryIsRebuiltFromTheMboxAlone) {
  nsCOMPtr<nsIMsgFolder> inbox = FolderWith("Inbox", kThreeMessages);
  ASSERT_TRUE(inbox);
  // The result is ignored, since the summary may not have been written yet. What counts is that
  // there is none now.
  unlink((dir + "/Inbox.msf").c_str());
  FileMark mbox = Mark(dir + "/Inbox");
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  nsCOMPtr<nsIMsgDatabase> db;
  // Not a failure here: it says that a rebuild has started and that the listener will hear of its
  // end.
  ASSERT_EQ(NS_ERROR_NOT_INITIALIZED, Local(inbox)->GetDatabaseWithReparse(listener, window, getter_AddRefs(db)));
  EXPECT_FALSE(db);
  // While it runs the summary is not handed out, and the parser holds the
  // folder.
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db)));
  EXPECT_FALSE(db);
  PRBool locked = PR_FALSE;
  inbox->GetLocked(&locked);
  EXPECT_TRUE(locked);
  ASSERT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 20000));
  EXPECT_EQ(NS_OK, listener->status);
  // By the time the wait returns the parser has let go of the folder, or the next operation on it
  // would be turned away as busy.
  inbox->GetLocked(&locked);
  EXPECT_FALSE(locked);
  ASSERT_EQ(NS_OK, Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db)));
  PRBool valid = PR_FALSE;
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
  ExpectKeysAreEnvelopes(db, kThreeMessages);
  // The second subject is "Re: two" in the mbox. The summary stores it without the prefix.
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), Subjects(db));
  int32_t total = 0, unread = 0;
  inbox->GetTotalMessages(PR_FALSE, &total);
  inbox->GetNumUnread(PR_FALSE, &unread);
  EXPECT_EQ(3, total);
  // None of the three messages carries a status header, so all of them count as unread.
  EXPECT_EQ(3, unread);
  // Includes the modification time, so even writing back the same bytes would show.
  EXPECT_TRUE(mbox == Mark(dir + "/Inbox"));
  EXPECT_TRUE(window->Alerts().empty());
  // Now open: handed out at once.
  nsCOMPtr<nsIMsgDatabase> again;
  EXPECT_EQ(NS_OK, Local(inbox)->GetDatabaseWithReparse(nullptr, window, getter_AddRefs(again)));
  // The same object, not a second opening of the same file.
  EXPECT_EQ(db.get(), again.get());
}

TEST_F(RebuildTest, SummaryOfAnotherMboxIsRebuiltForThisOne) {
  nsCOMPtr<nsIMsgFolder> a = FolderWith("A", kThreeMessages);
  nsCOMPtr<nsIMsgFolder> b = FolderWith("B", kTwoOthers);
  ASSERT_TRUE(a && b);
  nsCOMPtr<nsIMsgDatabase> db = Rebuild(a);
  ExpectKeysAreEnvelopes(db, kThreeMessages);
  // The reference is dropped and both folders are closed before the swap, so that the next open
  // reads the replaced file and not a database still in memory.
  db = nullptr;
  a->ForceDBClosed();
  b->ForceDBClosed();
  // B's summary is now A's.
  WriteFile(dir + "/B.msf", ReadFile(dir + "/A.msf"));
  FileMark mboxA = Mark(dir + "/A"), mboxB = Mark(dir + "/B");
  // Expects a rebuild to start. The borrowed summary holds the keys 0, 173 and 357, while this
  // mbox has its envelopes at 0 and 184.
  db = Rebuild(b);
  ExpectKeysAreEnvelopes(db, kTwoOthers);
  EXPECT_EQ((std::vector<std::string>{"a rather longer first subject line so that the offsets move", "five"}),
            Subjects(db));
  // Rebuilding one folder must leave the mbox the borrowed summary came from alone as well.
  EXPECT_TRUE(mboxA == Mark(dir + "/A"));
  EXPECT_TRUE(mboxB == Mark(dir + "/B"));
}

TEST_F(RebuildTest, SummaryLeftBehindByNewMailIsRebuiltWithTheNewMessage) {
  nsCOMPtr<nsIMsgFolder> inbox = FolderWith("Inbox", kThreeMessages);
  ASSERT_TRUE(inbox);
  nsCOMPtr<nsIMsgDatabase> db = Rebuild(inbox);
  ASSERT_TRUE(db);
  // Something kept in the summary for the user survives the rebuild.
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  ASSERT_TRUE(info);
  // The mbox says nothing of this, so after the rebuild it can only have come from the old
  // summary.
  info->SetCharacterSet("ISO-8859-2");
  // Written out before the database is closed, so that the rebuild finds it in the file.
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  db = nullptr;
  inbox->ForceDBClosed();
  // The extra newline is the blank line that separates two messages. The three messages take 533
  // bytes, so the new envelopes are at 534 and 534 + 184 = 718.
  std::string grown = std::string(kThreeMessages) + "\n" + kTwoOthers;
  WriteFile(dir + "/Inbox", grown);
  FileMark mbox = Mark(dir + "/Inbox");
  db = Rebuild(inbox);
  ExpectKeysAreEnvelopes(db, grown);
  EXPECT_EQ(5u, Keys(db).size());
  // Cleared so that the earlier object cannot answer should the call below yield nothing.
  info = nullptr;
  db->GetDBFolderInfo(getter_AddRefs(info));
  char* charset = nullptr;
  if (info) info->GetCharacterSet(&charset);
  // Compares text and copes with a null pointer, which counts as a mismatch.
  EXPECT_STREQ("ISO-8859-2", charset);
  NS_Free(charset);
  EXPECT_TRUE(mbox == Mark(dir + "/Inbox"));
}

TEST_F(RebuildTest, OnlyTheLastCallerDuringARebuildIsTold) {
  nsCOMPtr<nsIMsgFolder> inbox = FolderWith("Inbox", kThreeMessages);
  ASSERT_TRUE(inbox);
  nsCOMPtr<RecordingUrlListener> starter = new RecordingUrlListener();
  nsCOMPtr<RecordingUrlListener> first = new RecordingUrlListener();
  nsCOMPtr<RecordingUrlListener> second = new RecordingUrlListener();
  nsCOMPtr<nsIMsgDatabase> db, seen;
  // Only this call starts a rebuild. The next two find it running and get the out-of-date code,
  // but each takes over as the one to be told.
  ASSERT_EQ(NS_ERROR_NOT_INITIALIZED, Local(inbox)->GetDatabaseWithReparse(starter, window, getter_AddRefs(db)));
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE,
            Local(inbox)->GetDatabaseWithReparse(first, window, getter_AddRefs(db)));
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE,
            Local(inbox)->GetDatabaseWithReparse(second, window, getter_AddRefs(db)));
  EXPECT_FALSE(db);
  // The one told may open the summary right there.
  nsresult openedRv = NS_ERROR_FAILURE;
  // Set before the event loop runs, so it is in place when the end is announced. openedRv starts
  // as a failure, so a callback that does not run cannot pass for a successful open.
  second->onStop = [&] { openedRv = Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(seen)); };
  ASSERT_TRUE(SpinUntil([&] { return second->stops > 0; }, 20000));
  SpinUntil([] { return false; }, 100);  // nothing else is on its way
  EXPECT_EQ(1, second->stops);
  // A caller that is replaced gets no notification, not even a failed one. Code that waits on its
  // listener has to allow for that.
  EXPECT_EQ(0, first->stops);
  EXPECT_EQ(0, starter->stops);
  EXPECT_EQ(NS_OK, openedRv);
  ExpectKeysAreEnvelopes(seen, kThreeMessages);
}

TEST_F(RebuildTest, BusyFolderIsNotRebuiltAndSaysSo) {
  nsCOMPtr<nsIMsgFolder> inbox = FolderWith("Inbox", kThreeMessages);
  ASSERT_TRUE(inbox);
  FileMark mbox = Mark(dir + "/Inbox");
  // The lock only needs an object to identify its holder. The server serves because nothing in the
  // rebuild uses it as one.
  nsCOMPtr<nsISupports> holder = do_QueryInterface(server);
  ASSERT_EQ(NS_OK, inbox->AcquireSemaphore(holder));
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_MSG_FOLDER_BUSY, Local(inbox)->GetDatabaseWithReparse(listener, window, getter_AddRefs(db)));
  EXPECT_FALSE(db);
  // Counted before ParseFolder is called below, so the one alert belongs to the database request.
  // The assertion also guards the index in the next line.
  ASSERT_EQ(1u, window->Alerts().size());
  EXPECT_NE(std::string::npos, window->Alerts()[0].find("Inbox")) << window->Alerts()[0];
  EXPECT_EQ(NS_MSG_FOLDER_BUSY, Local(inbox)->ParseFolder(window, listener));
  // The holder keeps its lock; nobody is told of a rebuild that never ran.
  PRBool held = PR_FALSE;
  inbox->TestSemaphore(holder, &held);
  // Being refused must not release a lock that belongs to somebody else.
  EXPECT_TRUE(held);
  // The condition is never true, so this simply runs the event loop for 100 ms and gives a stray
  // notification time to arrive.
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(0, listener->stops);
  // The empty summary made for the rebuild is not kept as the folder's.
  EXPECT_NE(NS_OK, Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db)));
  EXPECT_FALSE(db);
  // Must come before the second attempt, which would otherwise be refused in the same way.
  inbox->ReleaseSemaphore(holder);
  EXPECT_TRUE(mbox == Mark(dir + "/Inbox"));
  // Once free, it rebuilds.
  db = Rebuild(inbox);
  ExpectKeysAreEnvelopes(db, kThreeMessages);
}

TEST_F(RebuildTest, SecondRebuildWhileOneRunsIsRefused) {
  nsCOMPtr<nsIMsgFolder> inbox = FolderWith("Inbox", kThreeMessages);
  ASSERT_TRUE(inbox);
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  nsCOMPtr<RecordingUrlListener> late = new RecordingUrlListener();
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_ERROR_NOT_INITIALIZED, Local(inbox)->GetDatabaseWithReparse(listener, window, getter_AddRefs(db)));
  // ParseFolder does not take over the listener as GetDatabaseWithReparse does: the late caller is
  // told "busy" at once, and the first keeps its notification.
  EXPECT_EQ(NS_MSG_FOLDER_BUSY, Local(inbox)->ParseFolder(window, late));
  ASSERT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 20000));
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(1, listener->stops);
  EXPECT_EQ(NS_OK, listener->status);
  EXPECT_EQ(0, late->stops);
  ASSERT_EQ(NS_OK, Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db)));
  ExpectKeysAreEnvelopes(db, kThreeMessages);
}

TEST_F(RebuildTest, MboxPastFourGibibytesIsRefusedUntouched) {
  nsCOMPtr<nsIMsgFolder> huge = FolderWith("Huge", kThreeMessages);
  ASSERT_TRUE(huge);
  std::string path = dir + "/Huge";
  // Grown only after the folder was discovered with its three messages. A key is a 32-bit byte
  // offset, so envelopes at or past 4 GiB could not be told from earlier ones. The added part is a
  // hole and takes hardly any disk space.
  ASSERT_EQ(0, truncate(path.c_str(), off_t(0x100000000LL) + 16)) << "sparse file";
  // Size and time only, as the content would not sensibly fit in memory. The first 533 bytes are
  // compared separately below.
  FileMark before = Mark(path, false);
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_MSG_ERROR_MBOX_TOO_LARGE, Local(huge)->GetDatabaseWithReparse(listener, window, getter_AddRefs(db)));
  EXPECT_FALSE(db);
  ASSERT_EQ(1u, window->Alerts().size());
  EXPECT_NE(std::string::npos, window->Alerts()[0].find("Huge")) << window->Alerts()[0];
  SpinUntil([] { return false; }, 100);
  // The refusal is the return value itself, so the listener has nothing to hear.
  EXPECT_EQ(0, listener->stops);
  // No valid summary came of it, and a second try still refuses.
  EXPECT_NE(NS_OK, Local(huge)->GetDatabaseWOReparse(getter_AddRefs(db)));
  EXPECT_EQ(NS_MSG_ERROR_MBOX_TOO_LARGE, Local(huge)->GetDatabaseWithReparse(listener, window, getter_AddRefs(db)));
  EXPECT_TRUE(before == Mark(path, false));
  std::ifstream in(path, std::ios::binary);
  // One less than the array's size, which counts the terminating zero.
  std::string head(sizeof(kThreeMessages) - 1, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  EXPECT_EQ(std::string(kThreeMessages), head);
  unlink(path.c_str());
}

TEST_F(RebuildTest, UpdateFolderIsLoadedWhenTheRebuildEnds) {
  nsCOMPtr<nsIMsgFolder> inbox = FolderWith("Inbox", kThreeMessages);
  ASSERT_TRUE(inbox);
  nsCOMPtr<EventListener> events = new EventListener();
  ASSERT_EQ(NS_OK, inbox->AddFolderListener(events));
  EXPECT_EQ(NS_OK, inbox->UpdateFolder(window));
  // UpdateFolder returns success while the rebuild is still running. The event, not the return
  // value, tells a view that it may list messages.
  EXPECT_EQ(0, events->Count("FolderLoaded"));
  ASSERT_TRUE(SpinUntil([&] { return events->Count("FolderLoaded") > 0; }, 20000));
  SpinUntil([] { return false; }, 100);
  // Counted after a further 100 ms, so a second event from the same rebuild would be noticed.
  EXPECT_EQ(1, events->Count("FolderLoaded"));
  // A valid summary: loaded at once.
  EXPECT_EQ(NS_OK, inbox->UpdateFolder(window));
  // Checked with no wait in between: with a valid summary the event is sent before UpdateFolder
  // returns.
  EXPECT_EQ(2, events->Count("FolderLoaded"));
  nsCOMPtr<nsISimpleEnumerator> messages;
  ASSERT_EQ(NS_OK, inbox->GetMessages(window, getter_AddRefs(messages)));
  int count = 0;
  PRBool more = PR_FALSE;
  // Walks the messages as a view would, to show that the loaded folder really yields all three.
  while (NS_SUCCEEDED(messages->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    messages->GetNext(getter_AddRefs(item));
    count++;
  }
  EXPECT_EQ(3, count);
  // Undoes AddFolderListener while folder and listener are both alive, before teardown shuts the
  // tree down.
  inbox->RemoveFolderListener(events);
}
