// The mail kind (validity, status-line rewrites, locked mboxes), the IMAP
// kind (pending attributes), the news kind (read sets) and offline ops.
#include "MsgDBTestUtils.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsINewsDatabase.h"
#include "nsMailDatabase.h"
#include "nsMsgKeySet.h"

// Builds one mbox message: the envelope line, the status lines that are given, a subject, a blank
// line, a body and a closing blank line, with aEol as the line end throughout. A null aStatus or
// aStatus2 leaves that line out altogether, which is how the tests get messages with one status
// line or none.
static std::string Message(const char* aEol, const char* aStatus, const char* aStatus2, const char* aSubject) {
  std::string m = std::string("From - Mon Jan  1 00:00:00 2001") + aEol;
  if (aStatus) m += std::string("X-Divovid-Status: ") + aStatus + aEol;
  if (aStatus2) m += std::string("X-Divovid-Status2: ") + aStatus2 + aEol;
  m += std::string("Subject: ") + aSubject + aEol + aEol + "body" + aEol + aEol;
  return m;
}

// Fixture for mailbox summaries over a real mbox file. Build fills the four members that the tests
// then work on. offsets[i] is both the byte position of message i in the mbox and its key in the
// summary.
class MsgDBMailTest : public MsgDBTest {
 protected:
  // Builds an mbox of the given messages and a summary whose headers point
  // at their status lines.
  void Build(const std::vector<std::string>& aMessages, const char* aEol, bool aLocked = false) {
    std::string mbox;
    for (auto& m : aMessages) {
      // Taken before the append, so it is the position of this message's first byte: 0 for the
      // first message, the length of the first for the second.
      offsets.push_back(uint32_t(mbox.size()));
      mbox += m;
    }
    mboxFile = WriteFile("Local", mbox);
    folder = new TestFolder(mboxFile, "mailbox");
    nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
    // For a summary that does not exist yet the service returns an error code and still hands back
    // a usable database, so the pointer is tested and not the result.
    svc->OpenFolderDB(folder, true, false, getter_AddRefs(db));
    ASSERT_TRUE(db);
    mOpened.push_back(db);
    // The first status line follows the envelope line directly. The envelope has 31 characters, so
    // the status line starts at byte 32 of the message with LF and at byte 33 with CRLF.
    uint32_t fromLen = uint32_t(strlen("From - Mon Jan  1 00:00:00 2001") + strlen(aEol));
    for (size_t i = 0; i < offsets.size(); i++) {
      nsCOMPtr<nsIMsgDBHdr> h = AddHdr(db, offsets[i], "s", ("<m" + std::to_string(i) + "@x>").c_str());
      // The offset counts from the start of the message, and 0 stands for "no status line". The
      // colon in the search text keeps it from matching the X-Divovid-Status2 line.
      h->SetStatusOffset(aMessages[i].find("X-Divovid-Status:") == std::string::npos ? 0 : fromLen);
      h->SetMessageSize(uint32_t(aMessages[i].size()));
    }
    // Marks the summary as matching the mbox just written; the tests on size and date start from
    // this valid state.
    db->SetSummaryValid(true);
    // Set last, so that the summary is put together while the folder is still unlocked.
    static_cast<TestFolder*>(folder.get())->mLocked = aLocked;
  }
  nsCOMPtr<nsILocalFile> mboxFile;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCOMPtr<nsIMsgDatabase> db;
  std::vector<uint32_t> offsets;
};

// Read and marked together give 0x1 | 0x4, hence 0005 in the first status line. Neither flag
// belongs on the second line, which stays at zero.
TEST_F(MsgDBMailTest, StatusLinesRewrittenWithLF) {
  Build({Message("\n", "0000", "00000000", "one"), Message("\n", "0000", "00000000", "two")}, "\n");
  db->MarkRead(offsets[1], true, nullptr);
  db->MarkMarked(offsets[1], true, nullptr);
  std::string after = ReadFile("Local");
  EXPECT_NE(std::string::npos, after.find("X-Divovid-Status: 0005\nX-Divovid-Status2: 00000000\nSubject: two"));
  // Found at position 0, so the first message is unchanged byte for byte and the rewrite went to
  // the second message's own offset.
  EXPECT_EQ(0u, after.find(Message("\n", "0000", "00000000", "one")));
  PRBool valid = false;
  // The rewrite touched the mbox, yet the summary must still count as matching it. Otherwise
  // marking a message read would make its own summary look out of date.
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
  // High flags go to the second line.
  db->MarkMDNSent(offsets[0], true, nullptr);
  // Eight digits replace eight digits, so no byte after them moves and the offsets of later
  // messages stay right.
  after = ReadFile("Local");
  EXPECT_NE(std::string::npos, after.find("X-Divovid-Status2: 00800000\nSubject: one"));
}

// Sets the high flag first and the low one second, so the second rewrite must keep what the first
// one wrote. CRLF moves the second status line one byte further along than LF does, and both lines
// still have to be hit exactly.
TEST_F(MsgDBMailTest, StatusLinesRewrittenWithCRLF) {
  Build({Message("\r\n", "0000", "00000000", "one")}, "\r\n");
  db->MarkMDNSent(offsets[0], true, nullptr);
  db->MarkRead(offsets[0], true, nullptr);
  std::string after = ReadFile("Local");
  EXPECT_NE(std::string::npos, after.find("X-Divovid-Status: 0001\r\nX-Divovid-Status2: 00800000\r\nSubject: one"))
      << after;
}

// Compares the whole file, which also shows that no second status line is inserted: just the
// digits of the first may change, from 0000 to 0001.
TEST_F(MsgDBMailTest, MissingSecondLineOnlyFirstRewritten) {
  Build({Message("\n", "0000", nullptr, "one")}, "\n");
  db->MarkRead(offsets[0], true, nullptr);
  EXPECT_EQ(Message("\n", "0001", nullptr, "one"), ReadFile("Local"));
}

// Build gives a message without status lines the offset 0. Writing there would land on the
// envelope line, so MarkRead has to leave the file alone.
TEST_F(MsgDBMailTest, ZeroStatusOffsetRewritesNothing) {
  Build({Message("\n", nullptr, nullptr, "one")}, "\n");
  std::string before = ReadFile("Local");
  db->MarkRead(offsets[0], true, nullptr);
  EXPECT_EQ(before, ReadFile("Local"));
}

// The old digits 0820 are 0x800 | 0x20. Marking the message read has to give 0801, so the rewrite
// merges the digits in the file with the summary's flags and does not simply print the latter.
TEST_F(MsgDBMailTest, QueuedBitKeptAndExpungedStatusReplaced) {
  Build({Message("\n", "0820", "00000000", "one")}, "\n");
  db->MarkRead(offsets[0], true, nullptr);
  // 0x800 survives from the file, 0x20 never comes from the summary.
  EXPECT_NE(std::string::npos, ReadFile("Local").find("X-Divovid-Status: 0801"));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(offsets[0], getter_AddRefs(hdr));
  uint32_t f;
  // Sets the flags on the header itself; the UpdateFolderFlag call below is what carries them to
  // the status line.
  hdr->OrFlags(nsMsgMessageFlags::Expunged | nsMsgMessageFlags::Elided, &f);
  auto* mail = static_cast<nsMailDatabase*>(db.get());
  nsIOutputStream* stream = nullptr;
  mail->UpdateFolderFlag(hdr, true, nsMsgMessageFlags::Expunged, &stream);
  // UpdateFolderFlag can leave the stream open for a further call. The caller then owns it and has
  // to close and release it, here before the file is read back.
  if (stream) {
    stream->Close();
    NS_RELEASE(stream);
  }
  // 0009 is the read bit 0x1 plus the expunged bit 0x8. This time the 0x800 from the file is gone,
  // and the elided flag set above is not written.
  EXPECT_NE(std::string::npos, ReadFile("Local").find("X-Divovid-Status: 0009"));
}

// Offset 3 lies inside the envelope line, where no status line starts. MarkRead must notice this
// before it writes: the mbox stays as it was, and the database counts one request for a reparse.
TEST_F(MsgDBMailTest, WrongStatusLineAsksForReparse) {
  Build({Message("\n", "0000", nullptr, "one")}, "\n");
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(offsets[0], getter_AddRefs(hdr));
  hdr->SetStatusOffset(3);
  db->MarkRead(offsets[0], true, nullptr);
  EXPECT_EQ(1u, static_cast<nsMailDatabase*>(db.get())->GetReparse());
  EXPECT_EQ(Message("\n", "0000", nullptr, "one"), ReadFile("Local"));
}

// A locked mbox: the summary takes the change at once and stays consistent;
// the status line follows when the lock is gone.
TEST_F(MsgDBMailTest, LockedMboxKeepsCountsAndHeaderInStep) {
  Build({Message("\n", "0000", "00000000", "one")}, "\n", true);
  std::string before = ReadFile("Local");
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  // Starts at -1, so a call that fills in nothing cannot pass for a real count.
  int32_t unread = -1;
  info->GetNumUnreadMessages(&unread);
  EXPECT_EQ(1, unread);
  // Succeeds although the mbox cannot be written yet: the flag and the unread count change now,
  // and the status line is queued.
  EXPECT_EQ(NS_OK, db->MarkRead(offsets[0], true, nullptr));
  PRBool read = false;
  db->IsRead(offsets[0], &read);
  EXPECT_TRUE(read);
  info->GetNumUnreadMessages(&unread);
  EXPECT_EQ(0, unread);
  EXPECT_EQ(before, ReadFile("Local"));
  auto* mail = static_cast<nsMailDatabase*>(db.get());
  EXPECT_EQ(1u, mail->PendingStatusRewrites());
  // A batch needs the mbox, so StartBatch reports busy while the lock is held and the queued
  // rewrite keeps waiting. With the lock gone, StartBatch and EndBatch between them write it out
  // and the queue drops to 0.
  EXPECT_EQ(NS_MSG_FOLDER_BUSY, db->StartBatch());
  static_cast<TestFolder*>(folder.get())->mLocked = false;
  EXPECT_EQ(NS_OK, db->StartBatch());
  EXPECT_EQ(NS_OK, db->EndBatch());
  EXPECT_EQ(0u, mail->PendingStatusRewrites());
  EXPECT_NE(std::string::npos, ReadFile("Local").find("X-Divovid-Status: 0001"));
  PRBool valid = false;
  // The late rewrite changed the mbox once more, so the summary must have been brought back in
  // step with it.
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
}

// A header taken out while the mbox is locked still gets its deleted mark
// once the lock goes; else a rebuild would bring the message back.
TEST_F(MsgDBMailTest, HeaderDeletedWhileLockedIsMarkedOnceUnlocked) {
  Build({Message("\n", "0000", "00000000", "one"), Message("\n", "0000", "00000000", "two")}, "\n", true);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(offsets[0], getter_AddRefs(hdr)));
  ASSERT_TRUE(hdr);
  ASSERT_EQ(NS_OK, db->DeleteHeader(hdr, nullptr, PR_FALSE, PR_TRUE));
  // Gives up the test's own reference, so the deleted mark has to be written from what the
  // database kept for itself.
  hdr = nullptr;
  static_cast<TestFolder*>(folder.get())->mLocked = false;
  EXPECT_EQ(NS_OK, db->StartBatch());
  EXPECT_EQ(NS_OK, db->EndBatch());
  const std::string mbox = ReadFile("Local");
  const size_t first = mbox.find("X-Divovid-Status: ");
  ASSERT_NE(std::string::npos, first);
  // The label with its colon and space takes 18 characters and the digits 4, hence 22. 0008 is the
  // expunged bit alone, as the message was unread.
  EXPECT_EQ("X-Divovid-Status: 0008", mbox.substr(first, 22)) << mbox;
  EXPECT_NE(std::string::npos, mbox.find("X-Divovid-Status: 0000", first + 22)) << "the other message keeps its own";
}

// A flag change on a locked mbox is queued, but DeleteMessages is refused outright. The header
// must still be there afterwards, so the check for the lock has to come before anything is
// removed.
TEST_F(MsgDBMailTest, LockedMboxRefusesDelete) {
  Build({Message("\n", "0000", "00000000", "one")}, "\n", true);
  nsMsgKeyArray keys{offsets[0]};
  EXPECT_EQ(NS_MSG_FOLDER_BUSY, db->DeleteMessages(&keys, nullptr));
  EXPECT_EQ(std::vector<nsMsgKey>{offsets[0]}, AllKeys(db));
}

TEST_F(MsgDBMailTest, SizeOffByOneIsInvalid) {
  Build({Message("\n", "0000", "00000000", "one")}, "\n");
  PRBool valid = false;
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
  // Adds one byte without telling the database. The size has no leeway, so this is enough to make
  // the summary invalid.
  WriteFile("Local", ReadFile("Local") + "x");
  db->GetSummaryValid(&valid);
  EXPECT_FALSE(valid);
  // Reopening then finds the summary out of date.
  db->Close(true);
  // Puts the open database out of use, so that the next OpenDB reads the summary from disk and
  // compares it with the mbox.
  db->ForceClosed();
  nsCOMPtr<nsIMsgDatabase> again;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("mailbox", mboxFile, false, false, again));
}

// The leeway includes its limit: with 10 set, a stored date 10 below the recorded one is still
// valid and 11 below is not.
TEST_F(MsgDBMailTest, TimestampLeeway) {
  SetIntPref("mail.db_timestamp_leeway", 10);
  // Comes after the preference is set and before Build opens the database, so that the new value
  // is the one in force.
  TW_MailDBResetPrefs();
  Build({Message("\n", "0000", "00000000", "one")}, "\n");
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  uint32_t date = 0;
  info->GetFolderDate(&date);
  PRBool valid = false;
  // Moves the date stored in the summary and not that of the mbox, which gives exact steps and
  // leaves the file's size out of the matter.
  info->SetFolderDate(date - 10);
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
  info->SetFolderDate(date - 11);
  db->GetSummaryValid(&valid);
  EXPECT_FALSE(valid);
}

TEST_F(MsgDBMailTest, SetSummaryValidNeedsTheMbox) {
  Build({Message("\n", "0000", "00000000", "one")}, "\n");
  // With the mbox gone there is no file for the summary to match, so marking it valid has to fail
  // with an error of its own.
  mboxFile->Remove(false);
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_MISSING, db->SetSummaryValid(true));
}

// Asks about the second message because its key is not 0. For the first, an offset left at its
// initial 0 would pass unnoticed.
TEST_F(MsgDBMailTest, MessageOffsetIsKeyUnlessOffline) {
  Build({Message("\n", "0000", "00000000", "one"), Message("\n", "0000", "00000000", "two")}, "\n");
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(offsets[1], getter_AddRefs(hdr));
  uint32_t off = 0;
  hdr->GetMessageOffset(&off);
  EXPECT_EQ(offsets[1], off);
}

// ---------------------------------------------------------------------------

TEST_F(MsgDBTest, ImapPendingAttributesReachTheHeader) {
  nsCOMPtr<nsILocalFile> path = WriteFile("ImapPend", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIMsgDBHdr> proto;
  // This header is not added to the database. It lends its message id to the pending attributes,
  // and that id ties them to the header that arrives later under a different key, 77.
  db->CreateNewHdr(0xFFFFFF00, getter_AddRefs(proto));
  proto->SetMessageId("<later@x>");
  EXPECT_EQ(NS_OK, db->SetAttributesOnPendingHdr(proto, "junkscore", "100", 0));
  // A second attribute for the same message id joins the first and does not replace it; both are
  // checked on the arrived header.
  EXPECT_EQ(NS_OK, db->SetAttributesOnPendingHdr(proto, "keywords", "work", 0));
  nsCOMPtr<nsIMsgDBHdr> empty;
  db->CreateNewHdr(0xFFFFFF01, getter_AddRefs(empty));
  // Attributes filed under an empty id could not be matched to one particular message, so the call
  // fails. A null header gets a different error code.
  empty->SetMessageId("");
  EXPECT_EQ(NS_ERROR_FAILURE, db->SetAttributesOnPendingHdr(empty, "keywords", "x", 0));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, db->SetAttributesOnPendingHdr(nullptr, "keywords", "x", 0));
  nsCOMPtr<nsIMsgDBHdr> arrived = AddHdr(db, 77, "s", "<later@x>");
  char* s = nullptr;
  arrived->GetStringProperty("junkscore", &s);
  EXPECT_EQ("100", Str(s));
  arrived->GetStringProperty("keywords", &s);
  EXPECT_EQ("work", Str(s));
}

// A freshly created IMAP summary counts as valid without being marked so.
TEST_F(MsgDBTest, ImapValidityIsVersionOnly) {
  nsCOMPtr<nsILocalFile> path = WriteFile("ImapValid", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  PRBool valid = false;
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
  db->SetSummaryValid(false);
  db->GetSummaryValid(&valid);
  EXPECT_FALSE(valid);
  // There is no committing close before this, so SetSummaryValid(false) has to have reached the
  // file by itself for the reopen to report it.
  db->ForceClosed();
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("imap", path, false, false, db));
}

// The test owns the read set and the database works on that same object, so marks made through the
// database must show up in it. Article 1 is read but has no header, since headers exist for 2 to
// 6.
TEST_F(MsgDBTest, NewsReadSet) {
  nsCOMPtr<nsILocalFile> path = WriteFile("news.group", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("news", path, true, false, db);
  nsCOMPtr<nsINewsDatabase> news = do_QueryInterface(db);
  ASSERT_TRUE(news);
  nsMsgKeySet* set = nsMsgKeySet::CreateFromString("1-3");
  news->SetReadSet(set);
  for (nsMsgKey k = 2; k <= 6; k++) AddHdr(db, k, "n", ("<n" + std::to_string(k) + "@x>").c_str());
  PRBool read = false;
  db->IsRead(3, &read);
  EXPECT_TRUE(read);
  db->IsRead(4, &read);
  EXPECT_FALSE(read);
  // The marks go into the set in both directions: 1-3 becomes 1-3 and 5, and after article 2 is
  // made unread, 1, 3 and 5.
  db->MarkRead(5, true, nullptr);
  EXPECT_TRUE(set->IsMember(5));
  db->MarkRead(2, false, nullptr);
  EXPECT_FALSE(set->IsMember(2));
  nsMsgKey low = 0, high = 0;
  db->GetLowWaterArticleNum(&low);
  db->GetHighWaterArticleNum(&high);
  // The water marks follow the headers and not the read set: the lowest is 2 although the set
  // begins at 1.
  EXPECT_EQ(2u, low);
  EXPECT_EQ(6u, high);
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  char* text = nullptr;
  // After the commit the folder information must hold the set as text, equal to what the set's own
  // Output gives.
  info->GetCharPtrProperty("readSet", &text);
  char* expected = nullptr;
  set->Output(&expected);
  EXPECT_EQ(Str(expected), Str(text));
  nsMsgKeyArray marked;
  db->MarkAllRead(&marked);
  // Starts at 1, which has no header: MarkAllRead must not drop an article that the set already
  // held.
  for (nsMsgKey k = 1; k <= 6; k++) EXPECT_TRUE(set->IsMember(int32_t(k))) << k;
  // The order matters: the database lets go of the set first, then closes, and the set is deleted
  // last, so no pointer to a deleted set is left in use.
  news->SetReadSet(nullptr);
  db->ForceClosed();
  delete set;
}

// The headers are added under an empty set, so 4 count as unread. Attaching the set 1-2 afterwards
// has to correct what is already stored: the count falls to 2 and header 1 gets its read flag.
TEST_F(MsgDBTest, NewsReadSetCorrectsHeadersAndCounts) {
  nsCOMPtr<nsILocalFile> path = WriteFile("news.other", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("news", path, true, false, db);
  nsCOMPtr<nsINewsDatabase> news = do_QueryInterface(db);
  nsMsgKeySet* empty = nsMsgKeySet::Create();
  news->SetReadSet(empty);
  for (nsMsgKey k = 1; k <= 4; k++) AddHdr(db, k, "n", ("<o" + std::to_string(k) + "@x>").c_str());
  nsMsgKeySet* set = nsMsgKeySet::CreateFromString("1-2");
  news->SetReadSet(set);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  int32_t unread = 0;
  info->GetNumUnreadMessages(&unread);
  EXPECT_EQ(2, unread);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(1, getter_AddRefs(hdr));
  PRBool isRead = false;
  hdr->GetIsRead(&isRead);
  EXPECT_TRUE(isRead);
  news->SetReadSet(nullptr);
  db->ForceClosed();
  delete empty;
  delete set;
}

TEST_F(MsgDBTest, OfflineOperations) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Offline", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  AddHdr(db, 5, "s", "<o5@x>", "", 100, nsMsgMessageFlags::Read | nsMsgMessageFlags::Marked);
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  // The second argument says whether to create a missing operation. With false, a missing one is
  // no error: the result is NS_OK with a null pointer, so a caller has to test the pointer.
  EXPECT_EQ(NS_OK, db->GetOfflineOpForKey(5, false, getter_AddRefs(op)));
  EXPECT_EQ(nullptr, op.get());
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  int32_t flags = 0;
  info->GetFlags(&flags);
  // This folder flag follows the operations: a mere lookup leaves it clear, and creating the first
  // operation sets it.
  EXPECT_EQ(0, flags & 0x10000000);
  ASSERT_EQ(NS_OK, db->GetOfflineOpForKey(5, true, getter_AddRefs(op)));
  ASSERT_TRUE(op);
  info->GetFlags(&flags);
  EXPECT_EQ(0x10000000, flags & 0x10000000);
  uint16_t newFlags = 0;
  op->GetNewFlags(&newFlags);
  // A new operation starts out with the flags its message has in the summary, here read and
  // marked.
  EXPECT_EQ(nsMsgMessageFlags::Read | nsMsgMessageFlags::Marked, newFlags);
  op->AddMessageCopyOperation("imap://u@h/A");
  op->AddMessageCopyOperation("imap://u@h/B");
  int32_t copies = 0;
  op->GetNumberOfCopies(&copies);
  EXPECT_EQ(2, copies);
  char* s = nullptr;
  op->GetCopyDestination(1, &s);
  EXPECT_EQ("imap://u@h/B", Str(s));
  // The index counts from 0, so 2 is one past the last of two destinations.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, op->GetCopyDestination(2, &s));
  op->AddKeywordToRemove("junk");
  op->AddKeywordToAdd("work");
  // Moves "junk" from one list to the other: it joins "work" and leaves the list of keywords to
  // remove empty. The bit for removed keywords stays set all the same, as the check of the
  // operation bits shows.
  op->AddKeywordToAdd("junk");
  op->GetKeywordsToAdd(&s);
  EXPECT_EQ("work junk", Str(s));
  op->GetKeywordsToRemove(&s);
  EXPECT_EQ("", Str(s));
  uint32_t bits = 0;
  op->GetOperation(&bits);
  EXPECT_EQ(nsMsgOfflineImapOperationType::kMsgCopy | nsMsgOfflineImapOperationType::kAddKeywords |
                nsMsgOfflineImapOperationType::kRemoveKeywords,
            bits);
  // Naming a source folder is enough to set the move-result bit; no SetOperation call is needed.
  op->SetSourceFolderURI("imap://u@h/Src");
  op->GetOperation(&bits);
  EXPECT_TRUE(bits & nsMsgOfflineImapOperationType::kMoveResult);

  // Flag-only operations count as deletes exactly when the new flags carry 0x80.
  nsCOMPtr<nsIMsgOfflineImapOperation> flagOp, moveOp;
  // Keys 8 and 9 have no header, so an operation can exist without its message being in the
  // summary.
  db->GetOfflineOpForKey(8, true, getter_AddRefs(flagOp));
  flagOp->SetFlagOperation(0x2);
  db->GetOfflineOpForKey(9, true, getter_AddRefs(moveOp));
  moveOp->SetOperation(nsMsgOfflineImapOperationType::kMsgMoved);
  moveOp->SetDestinationFolderURI("imap://u@h/Trash");
  nsMsgKeyArray deletes;
  db->ListAllOfflineDeletes(&deletes);
  EXPECT_EQ(nsMsgKeyArray{9}, deletes);
  flagOp->SetFlagOperation(0x80);
  deletes.clear();
  db->ListAllOfflineDeletes(&deletes);
  std::sort(deletes.begin(), deletes.end());
  EXPECT_EQ((nsMsgKeyArray{8, 9}), deletes);

  // Lets go of the objects taken from the old database before it closes, so that what follows
  // comes from the file.
  op = flagOp = moveOp = nullptr;
  info = nullptr;
  db->Close(true);
  db->ForceClosed();
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  nsMsgKeyArray ids;
  db->ListAllOfflineOpIds(&ids);
  // Compared without sorting, unlike the deletes above, so the ids have to come back in ascending
  // order.
  EXPECT_EQ((nsMsgKeyArray{5, 8, 9}), ids);
  db->GetOfflineOpForKey(9, false, getter_AddRefs(op));
  ASSERT_TRUE(op);
  op->GetDestinationFolderURI(&s);
  EXPECT_EQ("imap://u@h/Trash", Str(s));
  EXPECT_EQ(NS_OK, db->RemoveOfflineOp(op));
  ids.clear();
  db->ListAllOfflineOpIds(&ids);
  EXPECT_EQ((nsMsgKeyArray{5, 8}), ids);
}

// The copy destinations share one "copyDests" cell, joined by the byte 0x01
// (written "$01" in the summary), and come back apart after a reopen.
TEST_F(MsgDBTest, CopyDestinationsJoinedByByteOne) {
  nsCOMPtr<nsILocalFile> path = WriteFile("Copies", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  ASSERT_EQ(NS_OK, db->GetOfflineOpForKey(3, true, getter_AddRefs(op)));
  // The second destination contains a space, which must not be taken for a separator.
  const char* dests[] = {"imap://u@h/A", "imap://u@h/B b", "imap://u@h/C"};
  for (const char* d : dests) ASSERT_EQ(NS_OK, op->AddMessageCopyOperation(d));
  op = nullptr;
  db->Close(true);
  db->ForceClosed();
  EXPECT_NE(std::string::npos, ReadFile("Copies.msf").find("imap://u@h/A$01imap://u@h/B b$01imap://u@h/C"));

  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  // Looks up without creating, so a lost operation cannot be replaced by a new, empty one.
  ASSERT_EQ(NS_OK, db->GetOfflineOpForKey(3, false, getter_AddRefs(op)));
  ASSERT_TRUE(op);
  int32_t copies = 0;
  op->GetNumberOfCopies(&copies);
  ASSERT_EQ(3, copies);
  for (int32_t i = 0; i < copies; i++) {
    char* s = nullptr;
    ASSERT_EQ(NS_OK, op->GetCopyDestination(i, &s));
    EXPECT_EQ(dests[i], Str(s));
  }
}
