// Creating, filling, committing and reopening summaries; the open results.
#include "MsgDBTestUtils.h"
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include "nsMailDatabase.h"

// One complete message: separator line, header, blank line and body. The headers that the tests
// check are added by hand and not parsed from this text.
static const char kMbox[] = "From - Mon Jan  1 00:00:00 2001\nSubject: x\n\nbody\n";

// Fills two headers, closes the database and checks the values through a second open, so they come
// from the file and not from objects in memory. Key 10 is unread and key 20 is read, which gives
// two messages, one unread and a high water of 20.
TEST_F(MsgDBTest, CreateFillCommitReopenCompare) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("Inbox", kMbox);
  nsCOMPtr<nsIMsgDatabase> db;
  // Creating a summary still reports SUMMARY_MISSING. The database is open and usable, and the
  // code tells the caller that it has yet to be filled.
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("mailbox", mbox, true, false, db));
  ASSERT_TRUE(Exists("Inbox.msf"));
  nsCOMPtr<nsIMsgDBHdr> h1 = AddHdr(db, 10, "Hello", "<a@x>", "", 1000, 0);
  nsCOMPtr<nsIMsgDBHdr> h2 = AddHdr(db, 20, "Re: Hello", "<b@x>", "<a@x>", 2000, nsMsgMessageFlags::Read);
  h1->SetMessageSize(1234);
  h1->SetLineCount(7);
  h1->SetStatusOffset(33);
  h1->SetPriority(5);
  h1->SetCharset("iso-8859-1");
  h1->SetStringProperty("keywords", "$label1 work");
  h1->SetStringProperty("junkscore", "100");
  h1->SetUint32Property("dateReceived", 0xABCDEF);
  h1->SetCcList("cc@x");
  h1->SetRecipients("to@x");
  db->SetLabel(10, 3);
  // Marks the summary as matching the mbox as it stands now; the reopen below expects NS_OK.
  db->SetSummaryValid(true);
  db->Close(true);
  // Ends the use of this object so that the next open works from the file. Clearing db alone would
  // not do it, since mOpened holds another reference.
  db->ForceClosed();
  db = nullptr;

  ASSERT_EQ(NS_OK, OpenDB("mailbox", mbox, false, false, db));
  EXPECT_EQ((std::vector<nsMsgKey>{10, 20}), AllKeys(db));
  nsCOMPtr<nsIMsgDBHdr> r1;
  ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(10, getter_AddRefs(r1)));
  uint32_t v = 0;
  r1->GetMessageSize(&v);
  EXPECT_EQ(1234u, v);
  r1->GetLineCount(&v);
  EXPECT_EQ(7u, v);
  r1->GetStatusOffset(&v);
  EXPECT_EQ(33u, v);
  r1->GetLabel(&v);
  EXPECT_EQ(3u, v);
  r1->GetFlags(&v);
  // The label is mirrored in the flags from bit 25 upwards: 3 << 25 is 0x6000000.
  EXPECT_EQ(3u << 25, v & nsMsgMessageFlags::Labels);
  nsMsgPriorityValue prio;
  r1->GetPriority(&prio);
  EXPECT_EQ(5, prio);
  char* s = nullptr;
  r1->GetSubject(&s);
  EXPECT_EQ("Hello", Str(s));
  r1->GetMessageId(&s);
  // The angle brackets are dropped on the way in, so "<a@x>" comes back as "a@x".
  EXPECT_EQ("a@x", Str(s));
  r1->GetCharset(&s);
  EXPECT_EQ("iso-8859-1", Str(s));
  r1->GetStringProperty("keywords", &s);
  EXPECT_EQ("$label1 work", Str(s));
  r1->GetUint32Property("dateReceived", &v);
  EXPECT_EQ(0xABCDEFu, v);
  PRTime date;
  r1->GetDate(&date);
  // The date returns in microseconds, equal to the 1000 seconds given to AddHdr.
  EXPECT_EQ(PRTime(1000) * 1000000, date);
  nsCOMPtr<nsIDBFolderInfo> info;
  ASSERT_EQ(NS_OK, db->GetDBFolderInfo(getter_AddRefs(info)));
  int32_t n = 0;
  info->GetNumMessages(&n);
  EXPECT_EQ(2, n);
  info->GetNumUnreadMessages(&n);
  EXPECT_EQ(1, n);
  nsMsgKey high;
  info->GetHighWater(&high);
  EXPECT_EQ(20u, high);
  // The reply is threaded under its parent across the reopen.
  EXPECT_EQ(10u, ParentOf(db, 20));
  // Asking through the reply must lead to the thread that also holds the parent: two children, of
  // which only key 10 is unread.
  nsCOMPtr<nsIMsgThread> thread = ThreadOf(db, 20);
  ASSERT_TRUE(thread);
  uint32_t children = 0, unread = 0;
  thread->GetNumChildren(&children);
  thread->GetNumUnreadChildren(&unread);
  EXPECT_EQ(2u, children);
  EXPECT_EQ(1u, unread);
}

// The size is set as a number and read as raw text, then set as text and read as a number, so both
// directions of the conversion are checked.
TEST_F(MsgDBTest, NumbersAreLowerCaseHexInCells) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("Hex", kMbox);
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("mailbox", mbox, true, false, db);
  nsCOMPtr<nsIMsgDBHdr> h = AddHdr(db, 5, "s", "<id@x>");
  h->SetMessageSize(0xABCD);
  char* s = nullptr;
  h->GetStringProperty("size", &s);
  EXPECT_EQ("abcd", Str(s));
  // Read back from at most 8 leading hex digits, either case.
  h->SetStringProperty("size", "1F2x");
  uint32_t v = 0;
  h->GetMessageSize(&v);
  EXPECT_EQ(0x1F2u, v);
  // The ninth digit is ignored and not shifted in, so the result is 0x12345678 and not 0x23456789.
  h->SetStringProperty("size", "123456789");
  h->GetMessageSize(&v);
  EXPECT_EQ(0x12345678u, v);
}

// Without aCreate a failed open must leave nothing behind: no file, and no entry in the list of
// open databases that a later lookup could find.
TEST_F(MsgDBTest, MissingSummaryWithoutCreate) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("Missing", kMbox);
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("mailbox", mbox, false, false, db));
  EXPECT_FALSE(Exists("Missing.msf"));
  nsCOMPtr<nsILocalFile> summary = File("Missing.msf");
  EXPECT_EQ(nullptr, nsMsgDatabase::FindInCache(summary));
}

// A summary file of length zero is handled like an absent one and not like a damaged one. The
// folder info shows that a working database was still set up.
TEST_F(MsgDBTest, EmptySummaryCountsAsMissing) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("Empty", kMbox);
  WriteFile("Empty.msf", "");
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("mailbox", mbox, true, false, db));
  nsCOMPtr<nsIDBFolderInfo> info;
  EXPECT_EQ(NS_OK, db->GetDBFolderInfo(getter_AddRefs(info)));
}

// Opening by file through the service returns NS_OK for a newly created summary, where OpenDB and
// OpenFolderDB report SUMMARY_MISSING.
TEST_F(MsgDBTest, ServiceOpenMailDBFromFileCreates) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("Svc", kMbox);
  nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  ASSERT_TRUE(svc);
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_OK, svc->OpenMailDBFromFile(mbox, true, false, getter_AddRefs(db)));
  ASSERT_TRUE(db);
  // The service bypasses OpenDB, so the database is added by hand for TearDown to close.
  mOpened.push_back(db);
  // The second request is answered from the open-database list.
  nsCOMPtr<nsIMsgDatabase> again;
  EXPECT_EQ(NS_OK, svc->OpenMailDBFromFile(mbox, false, false, getter_AddRefs(again)));
  EXPECT_EQ(db.get(), again.get());
}

// The folder's server type picks the kind. The first call creates the summary and reports it as
// missing while still handing out the database; the second finds that same object and returns
// NS_OK.
TEST_F(MsgDBTest, ServiceOpenFolderDBPicksKindAndCaches) {
  nsCOMPtr<nsILocalFile> path = WriteFile("ImapBox", "");
  nsCOMPtr<nsIMsgFolder> folder = new TestFolder(path, "imap");
  nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, svc->OpenFolderDB(folder, true, false, getter_AddRefs(db)));
  ASSERT_TRUE(db);
  mOpened.push_back(db);
  // The IMAP kind answers pending attributes; the mail kind does not.
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // The header is only created, not added, so it can serve as the pending one in the call below.
  db->CreateNewHdr(3, getter_AddRefs(hdr));
  hdr->SetMessageId("<p@x>");
  EXPECT_EQ(NS_OK, db->SetAttributesOnPendingHdr(hdr, "keywords", "k", 0));
  nsCOMPtr<nsIMsgDatabase> again;
  EXPECT_EQ(NS_OK, svc->OpenFolderDB(folder, false, false, getter_AddRefs(again)));
  EXPECT_EQ(db.get(), again.get());
  // A null folder is an argument error and is kept apart from a missing summary.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, svc->OpenFolderDB(nullptr, false, false, getter_AddRefs(again)));
}

// The listener is registered for the folder before any database exists. The first open creates the
// summary and does not return NS_OK, so the test closes and reopens to get the success that the
// registration waits for.
TEST_F(MsgDBTest, PendingListenersAreAttached) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Pend", kMbox);
  nsCOMPtr<nsIMsgFolder> folder = new TestFolder(path, "imap");
  nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIDBChangeListener> listener = new RecordingListener();
  svc->RegisterPendingListener(folder, listener);
  nsCOMPtr<nsIMsgDatabase> db;
  svc->OpenFolderDB(folder, true, false, getter_AddRefs(db));
  ASSERT_TRUE(db);
  mOpened.push_back(db);
  db->Close(true);
  db->ForceClosed();
  db = nullptr;
  // Reopened: the registration is applied on a successful open.
  EXPECT_EQ(NS_OK, svc->OpenFolderDB(folder, false, false, getter_AddRefs(db)));
  ASSERT_TRUE(db);
  mOpened.push_back(db);
  AddHdr(db, 1, "s", "<l@x>");
  // The cast is valid because the object was created as a RecordingListener above.
  auto* rec = static_cast<RecordingListener*>(listener.get());
  ASSERT_FALSE(rec->mEvents.empty());
  // 4294967295 is 0xFFFFFFFF, the parent reported for a message that starts its own thread.
  EXPECT_EQ("added 1 parent 4294967295", rec->mEvents.back());
  EXPECT_EQ(NS_OK, svc->UnregisterPendingListener(listener));
  // The first call removed the only registration, so the second finds nothing and fails.
  EXPECT_EQ(NS_ERROR_FAILURE, svc->UnregisterPendingListener(listener));
}

// The order of the two reopens matters: the one with aLeaveInvalid true keeps the file, so the
// next can meet the same wrong version and delete it.
TEST_F(MsgDBTest, WrongVersionIsOutOfDateAndDeleted) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Ver", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->SetVersion(2);
  db->Close(true);
  db->ForceClosed();
  // With leave-invalid the file stays and the database is open but not listed.
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("imap", path, false, true, db));
  EXPECT_TRUE(Exists("Ver.msf"));
  nsCOMPtr<nsILocalFile> summary = File("Ver.msf");
  EXPECT_EQ(nullptr, nsMsgDatabase::FindInCache(summary));
  // The database was left open although it is not listed, so it is closed before the same file is
  // opened again.
  db->ForceClosed();
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("imap", path, false, false, db));
  EXPECT_FALSE(Exists("Ver.msf"));
}

// 0x10001 loses everything above bit 15 and becomes 1. The cell text is checked too, which shows
// that the stored value is cut and not only the one returned.
TEST_F(MsgDBTest, SetVersionKeeps16Bits) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Ver16", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->SetVersion(0x10001);
  uint32_t v = 0;
  info->GetVersion(&v);
  EXPECT_EQ(1u, v);
  char* s = nullptr;
  info->GetCharPtrProperty("version", &s);
  EXPECT_EQ("1", Str(s));
}

// Contents that cannot be read as a summary give OUT_OF_DATE and not MISSING. With aLeaveInvalid
// false the file is removed as well.
TEST_F(MsgDBTest, DamagedSummaryIsOutOfDate) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Bad", "");
  // The letter g ends the \x02 escape. A word starting with a to f would be read as more hex
  // digits.
  WriteFile("Bad.msf", "this is not a summary at all\n\x01\x02garbage");
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("imap", path, false, false, db));
  EXPECT_FALSE(Exists("Bad.msf"));
  // With create a damaged summary is also reported, for a rebuild.
  WriteFile("Bad.msf", "garbage again");
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("imap", path, true, false, db));
}

// Cuts a real summary in half, so the file starts correctly and then breaks off, unlike the plain
// garbage of the test above.
TEST_F(MsgDBTest, TruncatedSummaryIsOutOfDate) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Trunc", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  // Adds keys 11 to 30. The temporary string lives until the call returns, so its c_str() stays
  // valid for AddHdr.
  for (nsMsgKey k = 1; k <= 20; k++) AddHdr(db, k + 10, "subject", ("<t" + std::to_string(k) + "@x>").c_str());
  db->Close(true);
  db->ForceClosed();
  std::string whole = ReadFile("Trunc.msf");
  // Makes sure there is enough content to cut; a nearly empty file could fail for another reason.
  ASSERT_GT(whole.size(), 40u);
  WriteFile("Trunc.msf", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("imap", path, false, false, db));
}

// A read error is not a reason to throw the summary away: it may hold
// offline operations and keywords nothing else has.
TEST_F(MsgDBTest, TransientReadErrorKeepsSummary) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Keep", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  AddHdr(db, 7, "precious", "<k@x>");
  db->Close(true);
  db->ForceClosed();
  // Kept to show afterwards that the failed open changed not a single byte.
  std::string before = ReadFile("Keep.msf");
  nsresult rv;
  {
    // No file descriptor left: the open fails as a busy system would.
    struct rlimit old;
    getrlimit(RLIMIT_NOFILE, &old);
    // open returns the lowest free descriptor number. With 0 to 9 in use it gives 10, and a limit
    // of 10 allows only 0 to 9, so nothing more can be opened.
    int lowestFree = open("/dev/null", O_RDONLY);
    close(lowestFree);
    struct rlimit tight = old;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    tight.rlim_cur = rlim_t(lowestFree);
    setrlimit(RLIMIT_NOFILE, &tight);
    rv = OpenDB("imap", path, true, false, db);
    // Restored before the checks, since ReadFile and the last open need a descriptor.
    setrlimit(RLIMIT_NOFILE, &old);
  }
  EXPECT_TRUE(NS_FAILED(rv));
  // This code and the next tell the caller to rebuild the summary, so a passing failure must not
  // use either.
  EXPECT_NE(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, rv);
  EXPECT_NE(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, rv);
  EXPECT_EQ(before, ReadFile("Keep.msf"));
  // With descriptors available again, the same file opens normally and still holds key 7.
  EXPECT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  EXPECT_EQ(std::vector<nsMsgKey>{7}, AllKeys(db));
}

// Gives header 5 a reference to its own message ID and turns the "fixedBadRefThreading" mark off.
// The reopen must report the summary as out of date and leave the mark on.
TEST_F(MsgDBTest, BadRefThreadingRebuildsOnce) {
  nsCOMPtr<nsILocalFile> path = WriteFile("BadRef", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  AddHdr(db, 5, "loop", "<self@x>");
  // An old summary: a header naming itself first, and the fix not yet made.
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(5, getter_AddRefs(hdr));
  // Both cells are written directly as text, so the count has to be set by hand to match the
  // single reference.
  hdr->SetStringProperty("references", "<self@x>");
  hdr->SetStringProperty("numRefs", "1");
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->SetBooleanProperty("fixedBadRefThreading", false);
  // The header and folder info are let go before their database is closed.
  hdr = nullptr;
  info = nullptr;
  db->Close(true);
  db->ForceClosed();
  // aLeaveInvalid keeps the database open despite the error, so the folder info can be read below.
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("imap", path, false, true, db));
  db->GetDBFolderInfo(getter_AddRefs(info));
  ASSERT_TRUE(info);
  PRBool fixed = false;
  info->GetBooleanProperty("fixedBadRefThreading", false, &fixed);
  EXPECT_TRUE(fixed);
}

// A key whose row was made but never added is not a message of the folder.
TEST_F(MsgDBTest, GetMsgHdrForKeyOnlyForMessagesTable) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Keys", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIMsgDBHdr> made;
  // This makes a row for key 42 without filing it, while key 999 below has no row at all. Both
  // must look the same to a lookup.
  db->CreateNewHdr(42, getter_AddRefs(made));
  nsCOMPtr<nsIMsgDBHdr> got;
  db->GetMsgHdrForKey(42, getter_AddRefs(got));
  EXPECT_EQ(nullptr, got.get());
  db->GetMsgHdrForKey(999, getter_AddRefs(got));
  EXPECT_EQ(nullptr, got.get());
  AddHdr(db, 43, "s", "<k43@x>");
  db->GetMsgHdrForKey(43, getter_AddRefs(got));
  EXPECT_TRUE(got);
  db->DeleteMessage(43, nullptr, false);
  // getter_AddRefs empties got before the call, so the header found earlier cannot be mistaken for
  // a result.
  db->GetMsgHdrForKey(43, getter_AddRefs(got));
  EXPECT_EQ(nullptr, got.get());
  PRBool read;
  // Here the key is looked up first, so an unfiled one is an error. The news kind differs: it
  // answers from its read set for keys without a message too.
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, db->IsRead(42, &read));
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, db->MarkRead(42, true, nullptr));
}

// Goes through two rounds of closing and opening. The first shows that the counts are written, the
// second that a commit after merely loading them does not lose them.
TEST_F(MsgDBTest, PendingCountsSurviveReopen) {
  nsCOMPtr<nsILocalFile> path = WriteFile("PendCount", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->SetImapTotalPendingMessages(12);
  info->SetImapUnreadPendingMessages(5);
  info = nullptr;
  db->Close(true);
  db->ForceClosed();
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  db->GetDBFolderInfo(getter_AddRefs(info));
  int32_t total = 0, unread = 0;
  info->GetImapTotalPendingMessages(&total);
  info->GetImapUnreadPendingMessages(&unread);
  EXPECT_EQ(12, total);
  EXPECT_EQ(5, unread);
  // And the next commit keeps them.
  db->Close(true);
  db->ForceClosed();
  info = nullptr;
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->GetImapTotalPendingMessages(&total);
  EXPECT_EQ(12, total);
}

// Covers three routes for wide strings: the folder info's own setters, its general properties and
// a header's properties. Each must return the same text after a reopen.
TEST_F(MsgDBTest, NonAsciiPropertiesSurvive) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Utf", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  // Holds UTF-8 sequences of two, three and four bytes. The longest becomes a surrogate pair in
  // UTF-16, so a conversion that works on single units would damage it.
  nsString name = NS_ConvertUTF8toUTF16("Gel\xC3\xB6schte \xE2\x82\xAC \xF0\x9F\x93\xA7");
  info->SetMailboxName(name);
  info->SetLocale(NS_ConvertUTF8toUTF16("de-\xC3\x9F"));
  info->SetProperty("onlineName", name);
  nsCOMPtr<nsIMsgDBHdr> hdr = AddHdr(db, 9, "s", "<u@x>");
  hdr->SetProperty("note", name);
  hdr = nullptr;
  info = nullptr;
  db->Close(true);
  db->ForceClosed();
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  db->GetDBFolderInfo(getter_AddRefs(info));
  nsString got;
  info->GetMailboxName(got);
  EXPECT_TRUE(got == name);
  info->GetProperty("onlineName", got);
  EXPECT_TRUE(got == name);
  info->GetLocale(got);
  EXPECT_TRUE(got == NS_ConvertUTF8toUTF16("de-\xC3\x9F"));
  db->GetMsgHdrForKey(9, getter_AddRefs(hdr));
  hdr->GetProperty("note", got);
  EXPECT_TRUE(got == name);
}

// Fills the header cache exactly to its limit and then adds one more entry.
TEST_F(MsgDBTest, HeaderCacheEmptiesBeforeOverflow) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Cache", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  auto* mdb = nsMsgDatabase::FromMsgDatabase(db);
  uint32_t size = 0;
  db->GetMsgHdrCacheSize(&size);
  EXPECT_EQ(512u, size);
  // Each pointer is released at the end of its pass, so the headers counted afterwards are those
  // held by the cache. The keys 100 to 611 are all different and take 512 entries.
  for (nsMsgKey k = 100; k < 100 + 512; k++) {
    nsCOMPtr<nsIMsgDBHdr> h;
    db->CreateNewHdr(k, getter_AddRefs(h));
  }
  EXPECT_EQ(512u, mdb->CachedHeaderCount());
  nsCOMPtr<nsIMsgDBHdr> h;
  db->CreateNewHdr(100 + 512, getter_AddRefs(h));
  // The 513th entry empties the cache first: never more than its size.
  EXPECT_EQ(1u, mdb->CachedHeaderCount());
}

// The table of headers in use follows the headers held, not the folder:
// walking a big summary one header at a time keeps it small.
TEST_F(MsgDBTest, HeadersInUseTableFollowsHeldHeaders) {
  nsCOMPtr<nsILocalFile> path = WriteFile("InUse", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  ASSERT_TRUE(db);
  // Far more rows than the 2048 buckets allowed at the end, so a table that grew with the folder
  // would fail the test.
  const nsMsgKey kRows = 20000;
  for (nsMsgKey k = 1; k <= kRows; k++) {
    nsCOMPtr<nsIMsgDBHdr> h;
    ASSERT_EQ(NS_OK, db->CreateNewHdr(k, getter_AddRefs(h)));
    ASSERT_EQ(NS_OK, db->AddNewHdrToDB(h, false));
  }
  db->SetSummaryValid(true);
  ASSERT_EQ(NS_OK, db->Close(true));
  db->ForceClosed();
  db = nullptr;
  // The reopened database starts without the headers made while filling it, so the table size
  // reflects the walk alone.
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  auto* mdb = nsMsgDatabase::FromMsgDatabase(db);
  // Steps of 7 give 2858 lookups, over five times the cache size, so the cache has to empty itself
  // several times on the way.
  for (nsMsgKey k = 1; k <= kRows; k += 7) {
    nsCOMPtr<nsIMsgDBHdr> h;
    ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(k, getter_AddRefs(h)));
    uint32_t key = 0;
    h->GetMessageKey(&key);
    ASSERT_EQ(k, key);
  }
  // At most the header cache's 512 are held at once.
  EXPECT_LE(mdb->HeadersInUseBuckets(), size_t(2048));
}

// Shutdown closes every listed database; one still held elsewhere stays a
// valid (closed) object.
TEST_F(MsgDBTest, CleanupCacheClosesButKeepsHeldDatabases) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("Clean", kMbox);
  nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> db;
  svc->OpenMailDBFromFile(mbox, true, false, getter_AddRefs(db));
  // Not added to mOpened, because CleanupCache below does the closing.
  ASSERT_TRUE(db);
  RecordingListener* rec = new RecordingListener();
  // Owns the listener until the test ends, so mEvents can still be read after the database has
  // closed.
  nsCOMPtr<nsIDBChangeListener> hold = rec;
  db->AddListener(rec);
  nsMsgDatabase::CleanupCache();
  nsCOMPtr<nsILocalFile> summary = File("Clean.msf");
  EXPECT_EQ(nullptr, nsMsgDatabase::FindInCache(summary));
  ASSERT_FALSE(rec->mEvents.empty());
  EXPECT_EQ("going away", rec->mEvents.back());
  nsCOMPtr<nsIDBFolderInfo> info;
  // The object is still alive, but closing took its folder info away, so the call returns an error
  // instead of a stale pointer.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, db->GetDBFolderInfo(getter_AddRefs(info)));
}

// Changes the mbox after its summary was marked valid, then uses SetFolderInfoValid to make the
// two agree again, so that the ordinary open succeeds.
TEST_F(MsgDBTest, SetFolderInfoValidAfterMboxChange) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("Fiv", kMbox);
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("mailbox", mbox, true, false, db);
  db->SetSummaryValid(true);
  db->Close(true);
  db->ForceClosed();
  // The mbox now holds two messages and no longer has the size recorded when the summary was
  // marked valid.
  WriteFile("Fiv", std::string(kMbox) + kMbox);
  EXPECT_EQ(NS_OK, nsMailDatabase::SetFolderInfoValid(mbox, 1, 1));
  ASSERT_EQ(NS_OK, OpenDB("mailbox", mbox, false, false, db));
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  int32_t n = 0;
  info->GetNumMessages(&n);
  // The mbox has two messages, so a count of 1 shows that the number comes from the arguments and
  // not from parsing the file.
  EXPECT_EQ(1, n);
  nsCOMPtr<nsILocalFile> gone = File("NoSuchMbox");
  // Without an mbox there is nothing to match a summary against, and the call says so.
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, nsMailDatabase::SetFolderInfoValid(gone, 0, 0));
}

// Every number a cell holds is lower-case hex without leading zeros, as
// files written earlier hold them.
TEST_F(MsgDBTest, NumbersInCellsAtTheirEdges) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("HexEdges", kMbox);
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("mailbox", mbox, true, false, db);
  nsCOMPtr<nsIMsgDBHdr> h = AddHdr(db, 5, "s", "<id@x>");
  ASSERT_TRUE(h);
  // Zero must give one digit and not an empty cell, 0xF and 0x10 sit on either side of a new
  // digit, 0x1F00D has zeros inside that must stay, and the last two have the top bit set, which a
  // signed conversion would turn negative.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0"}, {0xF, "f"}, {0x10, "10"}, {0x1F00D, "1f00d"}, {0xABCDEF, "abcdef"},
      {0x80000000, "80000000"}, {0xFFFFFFFF, "ffffffff"},
  };
  for (const auto& [value, text] : cases) {
    h->SetMessageSize(value);
    char* s = nullptr;
    h->GetStringProperty("size", &s);
    EXPECT_EQ(text, Str(s)) << std::hex << value;
    // Starts with old text to show that MsgUint32ToHex replaces the contents and does not append
    // to them.
    nsCString hex("stale");
    MsgUint32ToHex(value, hex);
    EXPECT_STREQ(text, hex.get()) << std::hex << value;
  }
}
