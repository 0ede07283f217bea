// The new-mail parser on a real inbox: appended messages reach the
// summary, a filter move copies whole messages or nothing, and the POP3
// lines are read only where the sink writes them.
#include "nsComponentManagerUtils.h"
#include "nsIFileStreams.h"
#include "nsIStringStream.h"
#include "nsLocalMailFolder.h"
#include "nsMsgUtils.h"
#include "nsParseNewMail.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// Runs the local folder code and the new-mail parser on real mbox files in the fixture's
// directory, then compares file bytes, summary keys and scan results. Each test writes its files
// before it discovers the folder, and builds the summary through Ready before it relies on keys.
// The helper here only turns a path into a file object.
class NewMailTest : public LocalFolderTest {
 protected:
  nsCOMPtr<nsILocalFile> File(const std::string& aPath) {
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(aPath.c_str()), PR_TRUE, getter_AddRefs(file));
    return file;
  }
  // The folder's summary, built from its mbox when there is none.
};

// Exposes the bookkeeping scan.
class ScanningFolder : public nsMsgLocalMailFolder {
 public:
  using nsMsgLocalMailFolder::ScanPop3Lines;
};

}  // namespace

// AddMessage must append the text exactly as given, with no separator of its own, and leave the
// folder unlocked.
TEST_F(NewMailTest, AddedMessagesReachTheSummaryAtTheirOffsets) {
  MakeDir();
  WriteFile(dir + "/Inbox", "");
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  ASSERT_TRUE(Ready(inbox));
  const char first[] = "From - Thu Jan 01 10:00:00 2026\nSubject: a\nMessage-ID: <a@x>\n\nbody a\n\n";
  const char second[] = "From - Thu Jan 01 11:00:00 2026\nSubject: b\nMessage-ID: <b@x>\n\nbody b\n";
  ASSERT_EQ(NS_OK, Local(inbox)->AddMessage(first));
  ASSERT_EQ(NS_OK, Local(inbox)->AddMessage(second));
  std::string mbox = ReadFile(dir + "/Inbox");
  EXPECT_EQ(std::string(first) + second, mbox);
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db)));
  // Keys are envelope offsets: the first message is 70 bytes long, so the expected keys are 0 and
  // 70.
  EXPECT_EQ(EnvelopeOffsets(mbox), Keys(db));
  // Starts as true, so the check passes only if GetLocked really answers false.
  PRBool locked = PR_TRUE;
  inbox->GetLocked(&locked);
  EXPECT_FALSE(locked);
}

// A copy that runs out of source bytes must fail and leave the destination at its former content,
// not with half a message.
TEST_F(NewMailTest, ShortFilterCopyFailsAndCutsTheDestinationBack) {
  MakeDir();
  const std::string inboxText = "From - x\nSubject: m\n\n0123456789\n";
  WriteFile(dir + "/Inbox", inboxText);
  WriteFile(dir + "/Dest", "From - y\n\nold\n");
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  ASSERT_TRUE(Ready(inbox));
  nsRefPtr<nsParseNewMailState> parser = new nsParseNewMailState;
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, MsgGetFileStream(File(dir + "/Inbox"), getter_AddRefs(out)));
  ASSERT_EQ(NS_OK, parser->Init(root, inbox, File(dir + "/Inbox"), out, nullptr, PR_FALSE));
  // The same stream object is used for reading, so the output stream of the Inbox must support
  // both directions.
  nsCOMPtr<nsIInputStream> in = do_QueryInterface(out);
  ASSERT_TRUE(in);
  // inboxText is 32 bytes. The second case asks for 33 of them, the third for bytes 10 to 42, of
  // which 22 exist.
  struct Case {
    uint32_t offset, size;
    bool ok;
  } cases[] = {
      {0, uint32_t(inboxText.size()), true},       // the whole message
      {0, uint32_t(inboxText.size()) + 1, false},  // one byte past the end
      {10, uint32_t(inboxText.size()), false},     // runs out after 10 bytes
  };
  for (const Case& c : cases) {
    // Read again for each case, because the successful first one makes Dest longer.
    std::string destBefore = ReadFile(dir + "/Dest");
    nsresult rv = parser->AppendMsgFromFile(in, c.offset, c.size, File(dir + "/Dest"));
    if (c.ok) {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_EQ(destBefore + inboxText, ReadFile(dir + "/Dest"));
    } else {
      EXPECT_EQ(NS_MSG_ERROR_WRITING_MAIL_FOLDER, rv) << c.offset << "+" << c.size;
      EXPECT_EQ(destBefore, ReadFile(dir + "/Dest")) << c.offset << "+" << c.size;
    }
  }
  out->Close();
  // Copying out of the Inbox must not change it, whether the copy worked or not.
  EXPECT_EQ(inboxText, ReadFile(dir + "/Inbox"));
}

// The scan takes the account key first and the UIDL after it, both at line starts and with the
// full name up to the colon, so X-Account-Keys does not match. The last row has no status line and
// is still read.
TEST_F(NewMailTest, Pop3LinesCountOnlyBeforeTheStatusLine) {
  struct Case {
    const char* block;
    const char* key;
    const char* uidl;
  } cases[] = {
      {"From - x\nX-Account-Key: account2\nX-UIDL: 17abc\nX-Divovid-Status: 0001\n\n", "account2", "17abc"},
      {"From - x\r\nX-Account-Key: account2\r\nX-UIDL: 17abc\r\nX-Divovid-Status: 0001\r\n\r\n", "account2",
       "17abc"},
      // The UIDL before the key is not the sink's order.
      {"From - x\nX-UIDL: 17abc\nX-Account-Key: account2\nX-Divovid-Status: 0001\n\n", "account2", ""},
      // Past the status line the names are the sender's.
      {"From - x\nX-Divovid-Status: 0001\nX-Account-Key: evil\nX-UIDL: forged\n\n", "", ""},
      // Inside another header, not at a line start.
      {"From - x\nSubject: X-Account-Key: evil X-UIDL: forged\n\n", "", ""},
      {"From - x\nX-Account-Keys: no\nX-Account-Key: a1\nX-UIDLS: no\nX-UIDL: u1\n", "a1", "u1"},
  };
  for (const Case& c : cases) {
    // New strings for each row, so a value from the row before cannot hide a line that was not
    // found.
    nsCString key, uidl;
    ScanningFolder::ScanPop3Lines(c.block, uint32_t(strlen(c.block)), key, uidl);
    EXPECT_STREQ(c.key, key.get()) << c.block;
    EXPECT_STREQ(c.uidl, uidl.get()) << c.block;
  }
}

TEST_F(NewMailTest, UidlIsReadFromTheMessageInTheMbox) {
  MakeDir();
  const std::string mbox =
      "From - x\nX-Account-Key: account9\nX-UIDL: UID-1\nX-Divovid-Status: 0001\nSubject: a\n\nbody\n\n"
      "From - y\nX-Divovid-Status: 0001\nX-UIDL: forged\nSubject: b\n\nbody\n";
  WriteFile(dir + "/Inbox", mbox);
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  nsCOMPtr<nsIMsgDatabase> db = Ready(inbox);
  ASSERT_TRUE(db);
  std::vector<nsMsgKey> keys = Keys(db);
  ASSERT_EQ(2u, keys.size());
  MboxHeaderScanState state;
  // One scan state serves both messages and carries the open file stream between them; the test
  // closes that stream at the end.
  ASSERT_EQ(NS_OK, Local(inbox)->GetFolderScanState(&state));
  // The second message has its X-UIDL after the status line, so none may be reported.
  const char* expect[] = {"UID-1", nullptr};
  for (size_t i = 0; i < 2; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(keys[i], getter_AddRefs(hdr));
    ASSERT_EQ(NS_OK, Local(inbox)->GetUidlFromFolder(&state, hdr));
    if (expect[i]) {
      EXPECT_STREQ(expect[i], state.mUidl);
      EXPECT_STREQ("account9", state.mAccountKey.get());
    } else {
      // Both fields must be reset for each message, or the second one would inherit UID-1 and
      // account9 from the first.
      EXPECT_EQ(nullptr, state.mUidl);
      EXPECT_STREQ("", state.mAccountKey.get());
    }
  }
  state.mFileStream->Close();
}
