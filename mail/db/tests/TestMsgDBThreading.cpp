// Threading by references and by subject, counts, roots and hostile input.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include "MsgDBTestUtils.h"
#include "nsMsgDatabase.h"

// Checks which thread and which parent a message gets as headers are added to, changed in and
// deleted from a mail summary database. A test opens a new summary over an empty folder file,
// feeds it headers made of key, subject, message id, references, date and flags, and reads the
// result back through ParentOf, ThreadOf and ThreadKeys. The order of the AddHdr calls is the
// order of arrival, and many results depend on it. Tests that need other threading prefs set them
// and call TW_MsgDBResetThreadingPrefs before Open. Some tests close the database and open the
// same path again, and others register a listener to see when a change is announced.
class MsgDBThreadingTest : public MsgDBTest {
 protected:
  // The base class sets up first, then the empty folder file is written. Its path stays in the
  // fixture because the reopen tests pass it to OpenDB again, and its leaf name gives the
  // "Threads.msf" that SummaryBytesStayTheSame reads.
  void SetUp() override {
    MsgDBTest::SetUp();
    path = WriteFile("Threads", "");
  }
  // A missing summary is the expected answer for a new folder file, and db is usable all the same.
  // The ASSERT leaves only this helper, so after a failure the calling test still runs on.
  void Open() { ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", path, true, false, db)); }
  nsCOMPtr<nsILocalFile> path;
  nsCOMPtr<nsIMsgDatabase> db;
};

namespace {
// Asks the header itself, not the database. A key without a header is recorded as a failure and
// then answers false, so an EXPECT_FALSE on it cannot hide the missing message.
bool IsIgnored(nsIMsgDatabase* aDB, nsMsgKey aKey) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  aDB->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  PRBool result = false;
  EXPECT_TRUE(hdr) << aKey;
  if (hdr) hdr->GetIsIgnored(&result);
  return bool(result);
}
}  // namespace

TEST_F(MsgDBThreadingTest, ReplyChain) {
  Open();
  AddHdr(db, 10, "topic", "<a@x>", "", 100);
  AddHdr(db, 20, "topic", "<b@x>", "<a@x>", 200, nsMsgMessageFlags::HasRe);
  AddHdr(db, 30, "topic", "<c@x>", "<a@x> <b@x>", 300, nsMsgMessageFlags::HasRe);
  // The last reference names the direct parent: 30 lists <a@x> <b@x> and hangs below 20, not below
  // 10. A root has nsMsgKey_None as its parent.
  EXPECT_EQ(nsMsgKey_None, ParentOf(db, 10));
  EXPECT_EQ(10u, ParentOf(db, 20));
  EXPECT_EQ(20u, ParentOf(db, 30));
  nsCOMPtr<nsIMsgThread> t = ThreadOf(db, 30);
  ASSERT_TRUE(t);
  nsMsgKey threadKey;
  t->GetThreadKey(&threadKey);
  EXPECT_EQ(10u, threadKey);
  EXPECT_EQ((std::vector<nsMsgKey>{10, 20, 30}), ThreadKeys(t));
  uint32_t n = 0, newest = 0;
  t->GetNumUnreadChildren(&n);
  EXPECT_EQ(3u, n);
  t->GetNewestMsgDate(&newest);
  EXPECT_EQ(300u, newest);
  // Of the three unread messages this leaves 10 and 30, so the count falls from 3 to 2.
  // MarkThreadRead below then reports just those two keys, because 20 needs no change.
  db->MarkRead(20, true, nullptr);
  t->GetNumUnreadChildren(&n);
  EXPECT_EQ(2u, n);
  int32_t index = -1;
  nsCOMPtr<nsIMsgDBHdr> root;
  t->GetRootHdr(&index, getter_AddRefs(root));
  nsMsgKey rootKey;
  root->GetMessageKey(&rootKey);
  EXPECT_EQ(10u, rootKey);
  EXPECT_EQ(0, index);
  nsMsgKeyArray marked;
  db->MarkThreadRead(t, nullptr, &marked);
  EXPECT_EQ((nsMsgKeyArray{10, 30}), marked);
  t->GetNumUnreadChildren(&n);
  EXPECT_EQ(0u, n);
}

TEST_F(MsgDBThreadingTest, MissingParentJoinsGrandparent) {
  Open();
  AddHdr(db, 10, "g", "<grand@x>", "", 100);
  // The parent <parent@x> never arrived.
  AddHdr(db, 30, "g", "<child@x>", "<grand@x> <parent@x>", 300, nsMsgMessageFlags::HasRe);
  // The references run from the oldest ancestor to the nearest. With <parent@x> absent, the next
  // one back, <grand@x>, supplies the parent, so the message neither starts a thread of its own
  // nor is left without a parent.
  EXPECT_EQ(10u, ParentOf(db, 30));
  EXPECT_EQ(ThreadKeys(ThreadOf(db, 10)), ThreadKeys(ThreadOf(db, 30)));
}

TEST_F(MsgDBThreadingTest, LateParentAdoptsChildren) {
  Open();
  AddHdr(db, 10, "g", "<grand@x>", "", 100);
  AddHdr(db, 30, "g", "<child@x>", "<grand@x> <parent@x>", 300, nsMsgMessageFlags::HasRe);
  RecordingListener* rec = new RecordingListener();
  // This pointer keeps a reference to the listener for the whole test, while rec stays a raw
  // pointer of the concrete type, which is needed to read mEvents.
  nsCOMPtr<nsIDBChangeListener> hold = rec;
  db->AddListener(rec);
  AddHdr(db, 20, "g", "<parent@x>", "<grand@x>", 200, nsMsgMessageFlags::HasRe);
  EXPECT_EQ(10u, ParentOf(db, 20));
  EXPECT_EQ(20u, ParentOf(db, 30));
  // Two events must exist before they are indexed. The order matters to listeners: they hear that
  // 30 moves from 10 to 20 before they hear that 20 was added.
  ASSERT_GE(rec->mEvents.size(), 2u);
  EXPECT_EQ("parent 30 10->20", rec->mEvents[0]);
  EXPECT_EQ("added 20 parent 10", rec->mEvents[1]);
  db->RemoveListener(rec);
}

TEST_F(MsgDBThreadingTest, SubjectThreadingNeedsRe) {
  Open();
  AddHdr(db, 10, "Lunch", "<l1@x>", "", 100);
  AddHdr(db, 20, "Lunch", "<l2@x>", "", 200);
  // Equal subjects alone do not join messages. What counts is the HasRe flag, which is passed
  // apart from the subject text: all three subjects here read just "Lunch".
  EXPECT_NE(ThreadKeys(ThreadOf(db, 10)), ThreadKeys(ThreadOf(db, 20)));
  // A reply without references joins by subject.
  AddHdr(db, 30, "Lunch", "<l3@x>", "", 300, nsMsgMessageFlags::HasRe);
  nsMsgKey t10, t20, t30;
  ThreadOf(db, 10)->GetThreadKey(&t10);
  ThreadOf(db, 20)->GetThreadKey(&t20);
  ThreadOf(db, 30)->GetThreadKey(&t30);
  // Two threads carry the same subject, and the test accepts either one for the reply.
  EXPECT_TRUE(t30 == t10 || t30 == t20);
}

TEST_F(MsgDBThreadingTest, ThreadWithoutRe) {
  SetBoolPref("mail.thread_without_re", true);
  TW_MsgDBResetThreadingPrefs();
  Open();
  AddHdr(db, 10, "Lunch", "<l1@x>", "", 100);
  AddHdr(db, 20, "Lunch", "<l2@x>", "", 200);
  nsMsgKey t10, t20;
  ThreadOf(db, 10)->GetThreadKey(&t10);
  ThreadOf(db, 20)->GetThreadKey(&t20);
  // These are the same two headers that stay apart in SubjectThreadingNeedsRe. With
  // mail.thread_without_re on, the second joins the first although neither has HasRe.
  EXPECT_EQ(t10, t20);
}

// Strict threading outranks both ways of joining by subject: mail.thread_without_re is on and the
// second message has HasRe, yet without references the two stay apart.
TEST_F(MsgDBThreadingTest, StrictThreadingKeepsSubjectsApart) {
  SetBoolPref("mail.strict_threading", true);
  SetBoolPref("mail.thread_without_re", true);
  TW_MsgDBResetThreadingPrefs();
  Open();
  AddHdr(db, 10, "Same", "<s1@x>", "", 100);
  AddHdr(db, 20, "Same", "<s2@x>", "", 200, nsMsgMessageFlags::HasRe);
  nsMsgKey t10, t20;
  ThreadOf(db, 10)->GetThreadKey(&t10);
  ThreadOf(db, 20)->GetThreadKey(&t20);
  EXPECT_NE(t10, t20);
}

TEST_F(MsgDBThreadingTest, CorrectThreadingFindsChildrenOfLateMessages) {
  SetBoolPref("mail.correct_threading", true);
  TW_MsgDBResetThreadingPrefs();
  Open();
  // Two replies to a message that has not arrived: they meet in one thread.
  AddHdr(db, 10, "a", "<r1@x>", "<orig@x>", 100, nsMsgMessageFlags::HasRe);
  // The subjects "a", "b" and "c" all differ, so only the shared reference to <orig@x> can bring
  // these messages together.
  AddHdr(db, 20, "b", "<r2@x>", "<orig@x>", 200, nsMsgMessageFlags::HasRe);
  nsMsgKey t10, t20;
  ThreadOf(db, 10)->GetThreadKey(&t10);
  ThreadOf(db, 20)->GetThreadKey(&t20);
  EXPECT_EQ(t10, t20);
  // And the original, when it comes, joins them.
  AddHdr(db, 5, "c", "<orig@x>", "", 50);
  nsMsgKey t5;
  ThreadOf(db, 5)->GetThreadKey(&t5);
  // t10 was read before the original arrived. Equality therefore means that message 5 joined the
  // existing thread and took its key, although it is older and has the lowest message key.
  EXPECT_EQ(t10, t5);
}

TEST_F(MsgDBThreadingTest, KeyOneGetsThreadFFFFFFFE) {
  Open();
  AddHdr(db, 1, "first", "<one@x>");
  nsCOMPtr<nsIMsgThread> t = ThreadOf(db, 1);
  ASSERT_TRUE(t);
  nsMsgKey key;
  t->GetThreadKey(&key);
  // A thread normally takes the key of its first message, as in ReplyChain. Message key 1 is the
  // exception, and only the thread key is replaced: AllKeys still lists the message under 1.
  EXPECT_EQ(0xFFFFFFFEu, key);
  EXPECT_EQ(std::vector<nsMsgKey>{1}, AllKeys(db));
}

TEST_F(MsgDBThreadingTest, OlderNonReplyBecomesRoot) {
  SetBoolPref("mail.thread_without_re", true);
  TW_MsgDBResetThreadingPrefs();
  Open();
  AddHdr(db, 10, "Party", "<p1@x>", "", 500);
  AddHdr(db, 20, "Party", "<p2@x>", "", 100);
  nsCOMPtr<nsIMsgThread> t = ThreadOf(db, 20);
  nsMsgKey tk;
  t->GetThreadKey(&tk);
  // The thread key and the root are separate things. Message 20 arrives second but is dated 100
  // against 500, so it becomes the root and is listed first, while the thread keeps the key 10 it
  // was created with.
  EXPECT_EQ(10u, tk);
  EXPECT_EQ((std::vector<nsMsgKey>{20, 10}), ThreadKeys(t));
  EXPECT_EQ(nsMsgKey_None, ParentOf(db, 20));
  EXPECT_EQ(20u, ParentOf(db, 10));
  int32_t index = -1;
  nsCOMPtr<nsIMsgDBHdr> root;
  t->GetRootHdr(&index, getter_AddRefs(root));
  nsMsgKey rootKey;
  root->GetMessageKey(&rootKey);
  EXPECT_EQ(20u, rootKey);
}

TEST_F(MsgDBThreadingTest, RemovingOnlyChildDropsThreadRow) {
  Open();
  AddHdr(db, 10, "alone", "<alone@x>");
  AddHdr(db, 20, "other", "<other@x>");
  // Counts by walking the enumerator, so a thread whose last message is gone must no longer be
  // handed out.
  auto countThreads = [&]() {
    nsCOMPtr<nsISimpleEnumerator> e;
    db->EnumerateThreads(getter_AddRefs(e));
    int n = 0;
    PRBool more = false;
    while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      e->GetNext(getter_AddRefs(item));
      n++;
    }
    return n;
  };
  EXPECT_EQ(2, countThreads());
  nsCOMPtr<nsIMsgThread> t = ThreadOf(db, 10);
  db->DeleteMessage(10, nullptr, false);
  // Starts at 1 so that a call that wrote nothing would not pass for an empty thread. t was
  // fetched before the deletion and must still answer after it.
  uint32_t n = 1;
  t->GetNumChildren(&n);
  EXPECT_EQ(0u, n);
  EXPECT_EQ(1, countThreads());
}

TEST_F(MsgDBThreadingTest, DeletingRootPromotesFirstChild) {
  Open();
  AddHdr(db, 10, "t", "<r@x>", "", 100);
  AddHdr(db, 20, "t", "<c1@x>", "<r@x>", 200, nsMsgMessageFlags::HasRe);
  AddHdr(db, 30, "t", "<c2@x>", "<r@x>", 300, nsMsgMessageFlags::HasRe);
  db->DeleteMessage(10, nullptr, false);
  // 20 and 30 were siblings below 10. Once 10 is deleted, 20 moves up to be the root and 30 is
  // hung below it, which keeps the thread a single tree.
  EXPECT_EQ(nsMsgKey_None, ParentOf(db, 20));
  EXPECT_EQ(20u, ParentOf(db, 30));
  nsCOMPtr<nsIMsgDBHdr> root;
  int32_t index;
  ThreadOf(db, 20)->GetRootHdr(&index, getter_AddRefs(root));
  nsMsgKey rootKey;
  root->GetMessageKey(&rootKey);
  EXPECT_EQ(20u, rootKey);
}

TEST_F(MsgDBThreadingTest, ReferenceLoopMakesNoCycle) {
  Open();
  AddHdr(db, 10, "loop", "<a@x>", "<b@x>", 100, nsMsgMessageFlags::HasRe);
  // Its reference makes 20 a child of 10, while 10, already stored, names 20 as its own parent.
  // Following both would close a ring.
  AddHdr(db, 20, "loop", "<b@x>", "<a@x>", 200, nsMsgMessageFlags::HasRe);
  // Walking up from either message ends.
  for (nsMsgKey start : {10u, 20u}) {
    nsMsgKey k = start;
    int steps = 0;
    // With two messages, a walk that ends takes at most two steps. The limit of 10 turns a cycle
    // into a failed check instead of a test that hangs.
    while (k != nsMsgKey_None && steps < 10) {
      k = ParentOf(db, k);
      steps++;
    }
    EXPECT_LT(steps, 10) << "cycle from " << start;
  }
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(20, getter_AddRefs(hdr));
  // Set to true beforehand, so the check below holds only if GetIsIgnored writes its answer. That
  // answer depends on the ancestors, so this lookup must come to an end as well.
  PRBool ignored = true;
  EXPECT_EQ(NS_OK, hdr->GetIsIgnored(&ignored));
  EXPECT_FALSE(ignored);
}

TEST_F(MsgDBThreadingTest, SelfReferenceLosesMessageId) {
  Open();
  nsCOMPtr<nsIMsgDBHdr> hdr = AddHdr(db, 10, "me", "<me@x>", "<me@x>");
  char* id = nullptr;
  hdr->GetMessageId(&id);
  // A message that lists its own id would be its own parent. The id is stored as empty instead,
  // and the message still gets a thread.
  EXPECT_EQ("", Str(id));
  EXPECT_TRUE(ThreadOf(db, 10));
}

TEST_F(MsgDBThreadingTest, HostileHeadersStayFast) {
  Open();
  std::string refs;
  for (int i = 0; i < 10000; i++) refs += "<ref" + std::to_string(i) + "@x> ";
  // The subject is 1 MiB long. Together with the 10000 references it goes into 51 of the 52
  // headers, about 510000 references in all, so work that grows with the square of either length
  // would show in the time.
  std::string subject(1 << 20, 's');
  auto start = std::chrono::steady_clock::now();
  AddHdr(db, 10, subject.c_str(), "<hostile@x>", refs.c_str(), 100, nsMsgMessageFlags::HasRe);
  // A message that is referenced by the hostile one joins its thread.
  AddHdr(db, 20, "short", "<ref9999@x>", "", 50);
  for (nsMsgKey k = 30; k < 80; k++)
    AddHdr(db, k, subject.c_str(), ("<h" + std::to_string(k) + "@x>").c_str(), refs.c_str(), 100 + k,
           nsMsgMessageFlags::HasRe);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 60.0);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(10, getter_AddRefs(hdr));
  uint16_t numRefs = 0;
  hdr->GetNumReferences(&numRefs);
  EXPECT_EQ(10001u, numRefs);  // the text ends in a blank: one empty reference
  char* s = nullptr;
  hdr->GetSubject(&s);
  // Only the length is compared: the long subject must come back uncut.
  EXPECT_EQ(subject.size(), Str(s).size());
}

TEST_F(MsgDBThreadingTest, MessageIdCollisionKeepsBoth) {
  Open();
  AddHdr(db, 10, "one", "<same@x>");
  AddHdr(db, 20, "two", "<same@x>");
  EXPECT_EQ((std::vector<nsMsgKey>{10, 20}), AllKeys(db));
  AddHdr(db, 30, "reply", "<r@x>", "<same@x>", 3000, nsMsgMessageFlags::HasRe);
  // With two messages under one id, either may become the parent. What matters is that neither was
  // dropped and that the reply finds one of them.
  nsMsgKey parent = ParentOf(db, 30);
  EXPECT_TRUE(parent == 10u || parent == 20u);
}

TEST_F(MsgDBThreadingTest, IgnoredThreadMarksNewChildrenRead) {
  Open();
  AddHdr(db, 10, "t", "<i@x>", "", 100);
  nsCOMPtr<nsIMsgThread> t = ThreadOf(db, 10);
  // The thread is ignored before the reply exists, so 20 must pick up both its read state and its
  // ignored state while it is being added.
  db->MarkThreadIgnored(t, 10, true, nullptr);
  AddHdr(db, 20, "t", "<i2@x>", "<i@x>", 200, nsMsgMessageFlags::HasRe);
  PRBool read = false;
  db->IsRead(20, &read);
  EXPECT_TRUE(read);
  PRBool ignored = false;
  db->IsIgnored(20, &ignored);
  EXPECT_TRUE(ignored);
  db->MarkThreadWatched(t, 10, true, nullptr);
  uint32_t flags;
  t->GetFlags(&flags);
  // Masked to the two bits because the thread may carry other flags. Watching has to clear the
  // Ignored bit set above, not just add its own.
  EXPECT_EQ(nsMsgMessageFlags::Watched, flags & (nsMsgMessageFlags::Watched | nsMsgMessageFlags::Ignored));
}

TEST_F(MsgDBThreadingTest, ThreadEnumeratorsAndFirstUnread) {
  Open();
  AddHdr(db, 10, "t", "<e1@x>", "", 100, nsMsgMessageFlags::Read);
  AddHdr(db, 20, "t", "<e2@x>", "<e1@x>", 200, nsMsgMessageFlags::HasRe);
  AddHdr(db, 30, "t", "<e3@x>", "<e1@x> <e2@x>", 300, nsMsgMessageFlags::HasRe);
  nsCOMPtr<nsIMsgThread> t = ThreadOf(db, 10);
  nsCOMPtr<nsISimpleEnumerator> e;
  t->EnumerateMessages(10, getter_AddRefs(e));
  std::vector<nsMsgKey> kids;
  PRBool more = false;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> h = do_QueryInterface(item);
    nsMsgKey k;
    h->GetMessageKey(&k);
    kids.push_back(k);
  }
  // The enumerator yields direct children only. 30 names <e2@x> last, so it hangs below 20 and is
  // not listed for 10.
  EXPECT_EQ(std::vector<nsMsgKey>{20}, kids);
  nsCOMPtr<nsIMsgDBHdr> first;
  t->GetFirstUnreadChild(getter_AddRefs(first));
  nsMsgKey k;
  first->GetMessageKey(&k);
  // 10 was added with the Read flag, so the search passes over it and stops at 20.
  EXPECT_EQ(20u, k);
  nsCOMPtr<nsIMsgDBHdr> none;
  // The thread has three messages, so index 7 is out of range. That must give an error code, not
  // success with a null header.
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, t->GetChildAt(7, getter_AddRefs(none)));
}

TEST_F(MsgDBThreadingTest, ThreadsSurviveReopen) {
  Open();
  AddHdr(db, 10, "t", "<s1@x>", "", 100);
  AddHdr(db, 20, "t", "<s2@x>", "<s1@x>", 200, nsMsgMessageFlags::HasRe);
  AddHdr(db, 30, "u", "<s3@x>", "", 300);
  // The closing commit comes before ForceClosed. The OpenDB below does not pass the true that
  // Open() does and expects NS_OK, so the summary must already be there and valid.
  db->Close(true);
  db->ForceClosed();
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  EXPECT_EQ((std::vector<nsMsgKey>{10, 20}), ThreadKeys(ThreadOf(db, 20)));
  EXPECT_EQ(10u, ParentOf(db, 20));
  // A new reply after the reopen still finds its parent.
  AddHdr(db, 40, "t", "<s4@x>", "<s1@x> <s2@x>", 400, nsMsgMessageFlags::HasRe);
  EXPECT_EQ(20u, ParentOf(db, 40));
}

// Records, at each header change, the flags of a thread as stored then.
class ThreadFlagsAtChange final : public nsIDBChangeListener {
 public:
  explicit ThreadFlagsAtChange(nsIMsgThread* aThread) : mThread(aThread) {}
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr*, uint32_t aOld, uint32_t aNew, nsIDBChangeListener*) override {
    // Reads the thread from inside the callback. The value shows whether the database had already
    // stored the new flags when it sent the notice, which the old and new arguments alone cannot
    // tell.
    uint32_t stored = 0;
    mThread->GetFlags(&stored);
    mSeen.push_back({aOld, aNew, stored});
    return NS_OK;
  }
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr*, nsMsgKey, int32_t, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr*, nsMsgKey, int32_t, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnParentChanged(nsMsgKey, nsMsgKey, nsMsgKey, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) override { return NS_OK; }
  NS_IMETHOD OnReadChanged(nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener*) override { return NS_OK; }
  // The defaulted comparison lets the test check the whole sequence as one vector, order and count
  // included.
  struct Seen {
    uint32_t oldFlags, newFlags, stored;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> mSeen;

 private:
  // Private, so the object can only be deleted through its reference count. Users must hold it in
  // a smart pointer and cannot put it on the stack.
  ~ThreadFlagsAtChange() = default;
  nsCOMPtr<nsIMsgThread> mThread;
};
NS_IMPL_ISUPPORTS(ThreadFlagsAtChange, nsIDBChangeListener)

// Watching tells the listeners before the thread's flags change, ignoring
// after; each clears the other bit when it sets its own.
TEST_F(MsgDBThreadingTest, WatchNotifiesBeforeAndIgnoreAfterTheFlagsChange) {
  Open();
  AddHdr(db, 10, "t", "<w@x>", "", 100);
  nsCOMPtr<nsIMsgThread> t = ThreadOf(db, 10);
  ASSERT_TRUE(t);
  nsRefPtr<ThreadFlagsAtChange> rec = new ThreadFlagsAtChange(t);
  db->AddListener(rec);
  const uint32_t W = nsMsgMessageFlags::Watched, I = nsMsgMessageFlags::Ignored;
  EXPECT_EQ(NS_OK, db->MarkThreadWatched(t, 10, true, nullptr));
  EXPECT_EQ(NS_OK, db->MarkThreadIgnored(t, 10, true, nullptr));
  EXPECT_EQ(NS_OK, db->MarkThreadWatched(t, 10, true, nullptr));
  EXPECT_EQ(NS_OK, db->MarkThreadWatched(t, 10, false, nullptr));
  EXPECT_EQ(NS_OK, db->MarkThreadIgnored(t, 10, true, nullptr));
  EXPECT_EQ(NS_OK, db->MarkThreadIgnored(t, 10, false, nullptr));
  db->RemoveListener(rec);
  using S = ThreadFlagsAtChange::Seen;
  // Each entry is old flags, new flags, flags stored at that moment. In the watch calls the stored
  // value equals the old one, as in {I, W, I}; in the ignore calls it equals the new one, as in
  // {W, I, I}. Swapping the store and the notice in either method breaks this list.
  EXPECT_EQ((std::vector<S>{{0, W, 0}, {W, I, I}, {I, W, I}, {W, 0, W}, {0, I, I}, {I, 0, 0}}), rec->mSeen);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->MarkThreadWatched(nullptr, 10, true, nullptr));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->MarkThreadIgnored(nullptr, 10, true, nullptr));
}

// A local folder's thread keys are mbox offsets; messages of one size put
// them a fixed step apart, so many share a bucket of the engine's table
// map. Every thread must still be found through growth, removal and
// re-adding, and after a reopen.
TEST_F(MsgDBThreadingTest, ThreadsAtEvenlySpacedOffsets) {
  Open();
  // Message i gets the key (i + 1) * kStep, so no key is 0. The largest, 3000 * 50016 = 150048000,
  // fits the 32-bit key easily.
  const nsMsgKey kStep = 50016;
  const int kCount = 3000;
  std::vector<std::string> ids(kCount);
  for (int i = 0; i < kCount; i++) {
    ids[i] = "<m" + std::to_string(i) + "@x>";
    // Every fifth message answers the one before it.
    bool reply = i % 5 == 4;
    AddHdr(db, nsMsgKey(i + 1) * kStep, "s", ids[i].c_str(), reply ? ids[i - 1].c_str() : "", 100 + i,
           reply ? uint32_t(nsMsgMessageFlags::HasRe) : 0u);
  }
  // A message without a thread yields nsMsgKey_None, which equals no expected key, so a lost
  // thread shows up as a mismatch instead of a null call.
  auto threadKey = [&](int i) {
    nsCOMPtr<nsIMsgThread> t = ThreadOf(db, nsMsgKey(i + 1) * kStep);
    nsMsgKey key = nsMsgKey_None;
    if (t) t->GetThreadKey(&key);
    return key;
  };
  // A reply shares the thread of the message before it. Message 4 answers message 3, so its thread
  // key is 4 * 50016 = 200064; message 5 starts its own thread at 6 * 50016 = 300096.
  auto expected = [&](int i) { return nsMsgKey(i % 5 == 4 ? i : i + 1) * kStep; };
  auto checkAll = [&](const char* aWhen) {
    for (int i = 0; i < kCount; i++) {
      if (i % 3 == 1) continue;  // removed
      ASSERT_EQ(expected(i), threadKey(i)) << aWhen << ", message " << i;
    }
  };
  // Drop every third message that nobody answers, then bring half of them back.
  for (int i = 1; i < kCount; i += 3) {
    // Index 13, for example, is kept because message 14 answers it. Deleting it would change the
    // thread under its reply and make expected() wrong.
    if (i % 5 == 3) continue;
    ASSERT_EQ(NS_OK, db->DeleteMessage(nsMsgKey(i + 1) * kStep, nullptr, false));
  }
  for (int i = 1; i < kCount; i += 6) {
    // Indexes with remainder 3 were never deleted, and those with remainder 4 were replies, which
    // this call without references would not restore. So 1, 7 and 25 come back, while 13 and 19
    // are skipped.
    if (i % 5 == 3 || i % 5 == 4) continue;
    AddHdr(db, nsMsgKey(i + 1) * kStep, "s", ids[i].c_str(), "", 100 + i);
    // Checked at once because checkAll passes over all indexes with i % 3 == 1, the re-added ones
    // among them.
    ASSERT_EQ(nsMsgKey(i + 1) * kStep, threadKey(i)) << "re-added " << i;
  }
  checkAll("after removals");
  db->Close(true);
  db->ForceClosed();
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  checkAll("after reopen");
}

// Each message of a long chain replies to the one before. Whether a message
// is ignored depends on every ancestor; adding to the chain must not walk
// it again each time, and a change anywhere in the ancestry must show.
TEST_F(MsgDBThreadingTest, DeepChainIgnoredAnswersStayRightAndCheap) {
  Open();
  // The concrete class is needed for AncestryStepCount, which counts the steps taken up the
  // ancestry and lets the test measure cost without a clock.
  nsMsgDatabase* impl = nsMsgDatabase::FromMsgDatabase(db);
  ASSERT_TRUE(impl);
  const nsMsgKey depth = 1500;
  auto id = [](nsMsgKey k) { return "<d" + std::to_string(k) + "@x>"; };
  auto add = [&](nsMsgKey k) {
    std::string refs = k > 1 ? id(k - 1) : std::string();
    AddHdr(db, k, "deep", id(k).c_str(), refs.c_str(), 1000 + k, k > 1 ? uint32_t(nsMsgMessageFlags::HasRe) : 0u);
  };
  auto ignored = [&](nsMsgKey k) { return IsIgnored(db, k); };
  auto read = [&](nsMsgKey k) {
    PRBool result = false;
    db->IsRead(k, &result);
    return bool(result);
  };
  // The counter keeps running, so only differences are compared. The limit is 4 * 1500 = 6000
  // steps, against 1125000 if each new message walked the whole chain.
  uint64_t before = impl->AncestryStepCount();
  for (nsMsgKey k = 1; k <= depth; k++) add(k);
  // A whole walk per message would take depth * depth / 2 steps.
  EXPECT_LT(impl->AncestryStepCount() - before, 4ull * depth);
  EXPECT_EQ(depth - 1, ParentOf(db, depth));

  nsCOMPtr<nsIMsgDBHdr> middle;
  db->GetMsgHdrForKey(500, getter_AddRefs(middle));
  ASSERT_EQ(NS_OK, db->MarkHeaderIgnored(middle, true, nullptr));
  // The flag reaches the message itself and what hangs below it, never what is above: 499 stays
  // clear while 500 and 501 are ignored.
  for (nsMsgKey k : {1u, 250u, 499u}) EXPECT_FALSE(ignored(k)) << k;
  for (nsMsgKey k : {500u, 501u, 1000u, depth}) EXPECT_TRUE(ignored(k)) << k;
  // New replies below the ignored message are read at once.
  before = impl->AncestryStepCount();
  for (nsMsgKey k = depth + 1; k <= depth + 100; k++) add(k);
  // That is under four steps for each of the 100 messages. Walking from each one up to message 500
  // would take over 1000 steps apiece.
  EXPECT_LT(impl->AncestryStepCount() - before, 400u);
  EXPECT_TRUE(read(depth + 100));
  EXPECT_TRUE(ignored(depth + 100));

  // Cutting the chain below the ignored message frees what hangs below.
  nsCOMPtr<nsIMsgDBHdr> cut;
  db->GetMsgHdrForKey(1200, getter_AddRefs(cut));
  // Only header 1200 is touched, yet the answer already given for 1600 has to change with it.
  // Remembered answers must therefore be dropped when a parent changes anywhere above, and again
  // when the parent is put back below.
  cut->SetThreadParent(nsMsgKey_None);
  EXPECT_TRUE(ignored(1199));
  EXPECT_FALSE(ignored(1200));
  EXPECT_FALSE(ignored(depth + 100));
  cut->SetThreadParent(1199);
  EXPECT_TRUE(ignored(depth + 100));

  // Taking the flag off clears the whole chain; marking read does not count.
  db->MarkRead(700, true, nullptr);
  EXPECT_TRUE(ignored(800));
  ASSERT_EQ(NS_OK, db->MarkHeaderIgnored(middle, false, nullptr));
  for (nsMsgKey k : {500u, 800u, depth + 100}) EXPECT_FALSE(ignored(k)) << k;
  add(depth + 101);
  // In contrast to 1600, which was added while 500 was ignored, this one stays unread because no
  // ancestor carries the flag any more.
  EXPECT_FALSE(read(depth + 101));

  // Deleting a message of the chain leaves its children without it.
  db->MarkHeaderIgnored(middle, true, nullptr);
  EXPECT_TRUE(ignored(600));
  ASSERT_EQ(NS_OK, db->DeleteHeader(middle, nullptr, false, false));
  EXPECT_FALSE(ignored(499));

  // The thread's own flags keep to watched or ignored, not both.
  nsCOMPtr<nsIMsgThread> t = ThreadOf(db, 1);
  ASSERT_TRUE(t);
  db->MarkThreadWatched(t, 1, true, nullptr);
  uint32_t flags = 0;
  t->GetFlags(&flags);
  EXPECT_EQ(nsMsgMessageFlags::Watched, flags & (nsMsgMessageFlags::Watched | nsMsgMessageFlags::Ignored));
  db->MarkThreadIgnored(t, 1, true, nullptr);
  t->GetFlags(&flags);
  EXPECT_EQ(nsMsgMessageFlags::Ignored, flags & (nsMsgMessageFlags::Watched | nsMsgMessageFlags::Ignored));
  add(depth + 102);
  EXPECT_TRUE(read(depth + 102));
}

// Roots are answered from their own row and not remembered; what their
// replies remember must still follow a change of the root.
TEST_F(MsgDBThreadingTest, RootsAskedAloneThenTheirRepliesFollowTheRoot) {
  Open();
  auto ignored = [&](nsMsgKey k) { return IsIgnored(db, k); };
  // Fetches the header anew for each call. Its ASSERTs leave only the lambda, so a missing header
  // is reported and the checks that follow still run.
  auto mark = [&](nsMsgKey k, bool aOn) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(k, getter_AddRefs(hdr));
    ASSERT_TRUE(hdr);
    ASSERT_EQ(NS_OK, db->MarkHeaderIgnored(hdr, aOn, nullptr));
  };
  for (nsMsgKey k : {1u, 2u, 3u}) {
    std::string id = "<r" + std::to_string(k) + "@x>";
    AddHdr(db, k, ("topic " + std::to_string(k)).c_str(), id.c_str(), "", 100 + k);
    EXPECT_FALSE(ignored(k)) << k;
  }
  // A reply asked after its root was asked alone.
  AddHdr(db, 11, "topic 1", "<c1@x>", "<r1@x>", 200, nsMsgMessageFlags::HasRe);
  // Asking before the mark matters, since it gives the database a chance to remember false for the
  // reply. The checks after each mark then show that changing only the root's row replaces that
  // answer, both to true and back.
  EXPECT_FALSE(ignored(11));
  mark(1, true);
  EXPECT_TRUE(ignored(1));
  EXPECT_TRUE(ignored(11));
  mark(1, false);
  EXPECT_FALSE(ignored(11));
  // A root asked alone, then marked.
  mark(2, true);
  EXPECT_TRUE(ignored(2));
  mark(2, false);
  EXPECT_FALSE(ignored(2));
  // A reply of a reply, the root asked alone between them.
  AddHdr(db, 31, "topic 3", "<c3@x>", "<r3@x>", 300, nsMsgMessageFlags::HasRe);
  // Asked between the two AddHdr calls, so the root has been looked up alone after 31 exists and
  // before 32 does. Marking 3 must still reach both levels.
  EXPECT_FALSE(ignored(3));
  AddHdr(db, 32, "topic 3", "<d3@x>", "<r3@x> <c3@x>", 301, nsMsgMessageFlags::HasRe);
  EXPECT_FALSE(ignored(32));
  mark(3, true);
  EXPECT_TRUE(ignored(31));
  EXPECT_TRUE(ignored(32));
}

// The bytes a summary is written as: threads, re-parenting, ignored and
// watched messages, repeated and unique values. Speed work on the engine
// and the database must leave them as they are. Set TW_WRITE_GOLDEN=1 to
// write the file anew after a change meant to alter the format.
TEST_F(MsgDBThreadingTest, SummaryBytesStayTheSame) {
  Open();
  for (nsMsgKey k = 1; k <= 120; k++) {
    // Twelve messages make a thread: k from 1 to 12 gives thread 0 with first 1, and k = 13 starts
    // thread 1 with first 13. The 120 messages fill ten threads.
    nsMsgKey thread = (k - 1) / 12, first = thread * 12 + 1;
    std::string id = "<g" + std::to_string(k) + "@golden.test>";
    std::string refs;
    // Replies arrive in an order that makes the database move some of them.
    if (k != first) refs = "<g" + std::to_string(first) + "@golden.test> <g" + std::to_string(k - 1) + "@golden.test>";
    std::string subject = (k == first ? "topic " : "Re: topic ") + std::to_string(thread);
    // The dates do not rise with the keys: k = 27 gives 5999 and k = 28 gives 5036, so a later
    // reply can be dated before the messages it answers.
    nsCOMPtr<nsIMsgDBHdr> hdr = AddHdr(db, k * 3, subject.c_str(), id.c_str(), refs.c_str(), 5000 + (k * 37) % 1000,
                                       k == first ? 0u : uint32_t(nsMsgMessageFlags::HasRe));
    hdr->SetMessageSize(1000 + k);
    hdr->SetStringProperty("keywords", k % 5 ? "" : "$label2");
    // Done inside the loop so that messages 31 to 36 of the same thread arrive after the mark, as
    // replies that follow an ignored message.
    if (k == 30) db->MarkHeaderIgnored(hdr, true, nullptr);
  }
  // k = 61 is the first message of its thread, since 60 / 12 = 5 and 5 * 12 + 1 = 61. Keys are k
  // times 3, hence the factor here and in the next call.
  db->MarkThreadWatched(ThreadOf(db, 3 * 61), 3 * 61, true, nullptr);
  db->MarkRead(3 * 50, true, nullptr);
  db->SetSummaryValid(true);
  // The database is committed, closed and released before the file is read, so that the comparison
  // sees the finished bytes.
  db->Close(true);
  db->ForceClosed();
  db = nullptr;
  std::string bytes = ReadFile("Threads.msf");
  ASSERT_FALSE(bytes.empty());
  std::string golden = std::string(TW_MSGDB_TEST_DATA) + "/threads.msf";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is opened again below. Binary mode keeps line ends from being translated on
  // either side.
  if (getenv("TW_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << bytes;
  std::ifstream in(golden, std::ios::binary);
  std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The sizes are compared first because they print usefully. The contents go through EXPECT_TRUE
  // so that a difference does not dump two whole summaries into the log.
  EXPECT_EQ(expected.size(), bytes.size());
  EXPECT_TRUE(expected == bytes) << "the summary differs from " << golden;
}
