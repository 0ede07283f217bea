// Fetching the rest of partial messages (each whole copy replaces its
// partial one in the summary), the fetch that waits for the Inbox's
// rebuild, and the flags a folder keeps across a rebuild of its summary.
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsLocalMailFolder.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

class DownloadingFolder : public nsMsgLocalMailFolder {
 public:
  // The state DownloadMessagesForOffline leaves while the fetch runs.
  void Downloading(nsIArray* aPartial, nsIMsgWindow* aWindow) {
    mDownloadState = 1;
    mDownloadWindow = aWindow;
    uint32_t count = 0;
    aPartial->GetLength(&count);
    for (uint32_t i = 0; i < count; ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aPartial->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
      mDownloadMessages.push_back(hdr);
    }
  }
  int32_t State() const { return mDownloadState; }
  nsMsgKey SelectKey() const { return mDownloadSelectKey; }
};

const char kPartial[] =
    "From - Thu Jan 01 10:00:00 2026\nX-Divovid-Status: 0401\nSubject: big one\nMessage-ID: <big1@x>\n\nstart\n\n"
    "From - Thu Jan 01 11:00:00 2026\nX-Divovid-Status: 0401\nSubject: big two\nMessage-ID: <big2@x>\n\nstart\n\n";
const char kWhole[] =
    "From - Thu Jan 01 12:00:00 2026\nSubject: big one\nMessage-ID: <big1@x>\n\nstart\nand the rest\n\n"
    "From - Thu Jan 01 12:00:00 2026\nSubject: other\nMessage-ID: <other@x>\n\nnew mail\n\n"
    "From - Thu Jan 01 13:00:00 2026\nSubject: big two\nMessage-ID: <big2@x>\n\nstart\nand the rest\n";

class LocalDownloadTest : public LocalFolderTest {
 protected:
  nsCOMPtr<nsIMsgDBHdr> At(nsIMsgDatabase* aDb, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aDb->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    return hdr;
  }
};

}  // namespace

TEST_F(LocalDownloadTest, EachWholeCopyReplacesItsPartialOne) {
  MakeDir();
  const std::string mbox = std::string(kPartial) + kWhole;
  WriteFile(dir + "/Box", mbox);
  nsRefPtr<DownloadingFolder> box = new DownloadingFolder;
  ASSERT_EQ(NS_OK, box->Init(("mailbox://nobody@" + host + "/Box").c_str()));
  nsCOMPtr<nsIMsgDatabase> db = Ready(box);
  ASSERT_TRUE(db);
  std::vector<nsMsgKey> keys = Keys(db);
  ASSERT_EQ(5u, keys.size());
  uint32_t flags = 0;
  At(db, keys[0])->GetFlags(&flags);
  ASSERT_TRUE(flags & nsMsgMessageFlags::Partial);
  nsCOMPtr<nsIMutableArray> partial = do_CreateInstance(NS_ARRAY_CONTRACTID);
  partial->AppendElement(At(db, keys[0]), PR_FALSE);
  partial->AppendElement(At(db, keys[1]), PR_FALSE);
  box->Downloading(partial, window);

  struct Step {
    size_t arriving;  // index of the new message's key
    bool select;
    std::vector<size_t> left;
  } steps[] = {
      {2, true, {1, 2, 3, 4}},   // the first whole copy: its partial goes, and it is the one to show
      {3, false, {1, 2, 3, 4}},  // new mail that replaces nothing
      {4, true, {2, 3, 4}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.arriving);
    PRBool select = PR_FALSE;
    ASSERT_EQ(NS_OK, box->DeleteDownloadMsg(At(db, keys[s.arriving]), &select));
    EXPECT_EQ(s.select, bool(select));
    std::vector<nsMsgKey> left;
    for (size_t i : s.left) left.push_back(keys[i]);
    EXPECT_EQ(left, Keys(db));
    EXPECT_EQ(keys[2], box->SelectKey());
    EXPECT_EQ(2, box->State());
  }
  ASSERT_EQ(NS_OK, box->SelectDownloadMsg());
  EXPECT_EQ(3, box->State());
  // The end of the fetch ends the download; later headers change nothing.
  box->OnStopRunningUrl(nullptr, NS_OK);
  EXPECT_EQ(0, box->State());
  PRBool select = PR_TRUE;
  ASSERT_EQ(NS_OK, box->DeleteDownloadMsg(At(db, keys[3]), &select));
  EXPECT_FALSE(select);
  EXPECT_EQ((std::vector<nsMsgKey>{keys[2], keys[3], keys[4]}), Keys(db));
  box->Shutdown(PR_TRUE);
}

TEST_F(LocalDownloadTest, SecondDownloadWhileOneRunsIsRefused) {
  MakeDir();
  WriteFile(dir + "/Box", kPartial);
  nsRefPtr<DownloadingFolder> box = new DownloadingFolder;
  ASSERT_EQ(NS_OK, box->Init(("mailbox://nobody@" + host + "/Box").c_str()));
  nsCOMPtr<nsIMsgDatabase> db = Ready(box);
  ASSERT_TRUE(db);
  nsCOMPtr<nsIMutableArray> partial = do_CreateInstance(NS_ARRAY_CONTRACTID);
  partial->AppendElement(At(db, Keys(db)[0]), PR_FALSE);
  box->Downloading(partial, window);
  EXPECT_EQ(NS_ERROR_FAILURE, box->DownloadMessagesForOffline(partial, window));
  EXPECT_EQ(1, box->State());
  box->Shutdown(PR_TRUE);
}

// Local Folders fetch nothing of their own: the download ends as soon as
// it starts, and the next one may start.
TEST_F(LocalDownloadTest, DownloadOnLocalFoldersEndsAtOnce) {
  MakeDir();
  WriteFile(dir + "/Box", kPartial);
  nsCOMPtr<nsIMsgFolder> box = Discover("Box");
  ASSERT_TRUE(box);
  nsCOMPtr<nsIMsgDatabase> db = Ready(box);
  ASSERT_TRUE(db);
  nsCOMPtr<nsIMutableArray> partial = do_CreateInstance(NS_ARRAY_CONTRACTID);
  partial->AppendElement(At(db, Keys(db)[0]), PR_FALSE);
  EXPECT_EQ(NS_OK, box->DownloadMessagesForOffline(partial, window));
  EXPECT_EQ(NS_OK, box->DownloadMessagesForOffline(partial, window));
  EXPECT_EQ(2u, Keys(db).size());
}

// Get Mail while the Inbox's summary is rebuilt waits for the rebuild and
// runs when it ends.
TEST_F(LocalDownloadTest, GetMailDuringTheInboxRebuildRunsWhenItEnds) {
  MakeDir();
  WriteFile(dir + "/Inbox", kThreeMessages);
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  inbox->SetFlag(nsMsgFolderFlags::Inbox);
  // No summary yet: asking for new mail starts its rebuild.
  ASSERT_EQ(NS_OK, inbox->GetNewMessages(window, nullptr));
  PRBool check = PR_FALSE;
  Local(inbox)->GetCheckForNewMessagesAfterParsing(&check);
  EXPECT_TRUE(check);
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_TRUE(SpinUntil([&] {
    db = nullptr;
    return NS_SUCCEEDED(Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db))) && db;
  }, 20000));
  Local(inbox)->GetCheckForNewMessagesAfterParsing(&check);
  EXPECT_FALSE(check);
  EXPECT_EQ(3u, Keys(db).size());
}

// The folder's own flags live in its summary's folder info too: a
// rebuild of a lost summary must not take them away.
TEST_F(LocalDownloadTest, RebuiltSummaryKeepsTheFolderFlags) {
  MakeDir();
  WriteFile(dir + "/Trash", kThreeMessages);
  nsCOMPtr<nsIMsgFolder> trash = Discover("Trash");
  ASSERT_TRUE(trash);
  uint32_t flags = 0;
  trash->GetFlags(&flags);
  ASSERT_TRUE(flags & nsMsgFolderFlags::Trash);
  ASSERT_TRUE(Ready(trash));
  trash->SetMsgDatabase(nullptr);
  unlink((dir + "/Trash.msf").c_str());
  nsCOMPtr<nsIMsgDatabase> db = Ready(trash);
  ASSERT_TRUE(db);
  EXPECT_EQ(3u, Keys(db).size());
  trash->GetFlags(&flags);
  EXPECT_TRUE(flags & nsMsgFolderFlags::Trash) << std::hex << flags;
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  ASSERT_TRUE(info);
  int32_t stored = 0;
  info->GetFlags(&stored);
  EXPECT_TRUE(uint32_t(stored) & nsMsgFolderFlags::Trash) << std::hex << stored;
}
