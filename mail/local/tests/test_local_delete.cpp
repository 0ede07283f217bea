// Deleting messages from a local folder: only summary entries go, the
// mbox keeps its size, and the expunged mark written into the status
// line keeps them out of a rebuilt summary.
#include <filesystem>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIDBFolderInfo.h"
#include "test_local_delete_utils.h"

using namespace lftest;

namespace {

const char kA[] =
    "From alice@example.org Thu Jan  1 10:00:00 2026\n"
    "From: Alice <alice@example.org>\n"
    "Subject: kept\n"
    "Message-ID: <a@example.org>\n"
    "X-Divovid-Status: 0001\n"
    "\n"
    "body a\n"
    "\n";
const char kB[] =
    "From bob@example.org Thu Jan  1 11:00:00 2026\n"
    "From: Bob <bob@example.org>\n"
    "Subject: deleted with status\n"
    "Message-ID: <b@example.org>\n"
    "X-Divovid-Status: 0000\n"
    "\n"
    "body b\n"
    "\n";
const char kC[] =
    "From carol@example.org Thu Jan  1 12:00:00 2026\n"
    "From: Carol <carol@example.org>\n"
    "Subject: deleted without status\n"
    "Message-ID: <c@example.org>\n"
    "\n"
    "body c\n";

class DeleteTest : public LocalFolderTest {
 protected:
  nsCOMPtr<nsIMsgDatabase> Rebuild(nsIMsgFolder* aFolder) { return RebuildSummary(aFolder, window); }
  // Trash holding A, B and C, with its summary built.
  void LoadTrash() {
    MakeDir();
    mbox = std::string(kA) + kB + kC;
    path = dir + "/Trash";
    WriteFile(path, mbox);
    trash = Discover("Trash");
    ASSERT_TRUE(trash);
    uint32_t flags = 0;
    trash->GetFlags(&flags);
    ASSERT_TRUE(flags & 0x100);
    db = Rebuild(trash);
    ASSERT_TRUE(db);
    // The rebuilt summary's folder info comes without the discovery's flags.
    trash->SetFlag(0x100);
    offsets = EnvelopeOffsets(mbox);
    ASSERT_EQ(offsets, Keys(db));
  }
  std::string mbox, path;
  nsCOMPtr<nsIMsgFolder> trash;
  nsCOMPtr<nsIMsgDatabase> db;
  std::vector<nsMsgKey> offsets;
  nsCOMPtr<nsIMutableArray> Headers(nsIMsgDatabase* aDb, const std::vector<nsMsgKey>& aKeys) {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    for (nsMsgKey key : aKeys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      EXPECT_TRUE(hdr);
      array->AppendElement(hdr, PR_FALSE);
    }
    return array;
  }
};

}  // namespace

TEST_F(DeleteTest, DeletingInTrashRemovesSummaryEntriesAndMarksStatusLines) {
  ASSERT_NO_FATAL_FAILURE(LoadTrash());
  EXPECT_EQ(NS_OK, trash->DeleteMessages(Headers(db, {offsets[1], offsets[2]}), nullptr, PR_FALSE, PR_FALSE,
                                         nullptr, PR_FALSE));
  EXPECT_EQ(std::vector<nsMsgKey>{offsets[0]}, Keys(db));
  db = nullptr;
  trash->ForceDBClosed();

  // The bytes stay; only B's status digits carry the expunged bit.
  std::string after = ReadFile(path);
  ASSERT_EQ(mbox.size(), after.size());
  std::string expected = mbox;
  size_t status = expected.find("X-Divovid-Status: 0000");
  ASSERT_NE(std::string::npos, status);
  expected.replace(status, 22, "X-Divovid-Status: 0008");
  EXPECT_EQ(expected, after);

  // A rebuilt summary leaves B out; C, without a status line to carry the
  // mark, comes back until compaction removes its bytes.
  std::filesystem::remove(path + ".msf");
  db = Rebuild(trash);
  ASSERT_TRUE(db);
  EXPECT_EQ((std::vector<nsMsgKey>{offsets[0], offsets[2]}), Keys(db));
  EXPECT_EQ(2, DriverCount(after));
}

TEST_F(DeleteTest, NoMessagesIsNullPointer) {
  MakeDir();
  WriteFile(dir + "/Trash", kA);
  nsCOMPtr<nsIMsgFolder> trash = Discover("Trash");
  ASSERT_TRUE(trash);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, trash->DeleteMessages(nullptr, nullptr, PR_TRUE, PR_FALSE, nullptr, PR_FALSE));
}

TEST_F(DeleteTest, DeletableExceptServerAndSpecialFolders) {
  MakeDir();
  WriteFile(dir + "/work", "");
  nsCOMPtr<nsIMsgFolder> work = Discover("work");
  nsCOMPtr<nsIMsgFolder> trash = Discover("Trash");
  ASSERT_TRUE(work && trash);
  PRBool deletable = PR_FALSE;
  EXPECT_EQ(NS_OK, work->GetDeletable(&deletable));
  EXPECT_TRUE(deletable);
  EXPECT_EQ(NS_OK, trash->GetDeletable(&deletable));
  EXPECT_FALSE(deletable);
  EXPECT_EQ(NS_OK, root->GetDeletable(&deletable));
  EXPECT_FALSE(deletable);
  const uint32_t special[] = {0x40000000, 0x400000, 0x1000, 0x400};
  for (uint32_t flag : special) {
    work->SetFlag(flag);
    EXPECT_EQ(NS_OK, work->GetDeletable(&deletable));
    EXPECT_FALSE(deletable) << std::hex << flag;
    work->ClearFlag(flag);
  }
}

NS_IMPL_ISUPPORTS(CompactEvents, nsIFolderListener)

// Deleted messages leave the mbox only when the folder is compacted.
TEST_F(DeleteTest, CompactingRemovesTheDeletedBytes) {
  ASSERT_NO_FATAL_FAILURE(LoadTrash());
  nsCOMPtr<CompactEvents> events = new CompactEvents();
  ASSERT_EQ(NS_OK, trash->AddFolderListener(events));

  // Nothing deleted yet: done at once, the file untouched.
  FileMark mark = Mark(path);
  EXPECT_EQ(NS_OK, trash->Compact(nullptr, window));
  EXPECT_EQ(1, events->completed);
  EXPECT_TRUE(mark == Mark(path));

  ASSERT_EQ(NS_OK, trash->DeleteMessages(Headers(db, {offsets[1]}), nullptr, PR_TRUE, PR_FALSE, nullptr, PR_FALSE));
  uint32_t expunged = 0;
  trash->GetExpungedBytes(&expunged);
  EXPECT_GT(expunged, 0u);
  db = nullptr;
  EXPECT_EQ(NS_OK, trash->Compact(nullptr, window));
  EXPECT_TRUE(SpinUntil([&] { return events->completed == 2; }, 20000));
  trash->GetExpungedBytes(&expunged);
  EXPECT_EQ(0u, expunged);
  std::string after = ReadFile(path);
  EXPECT_EQ(std::string::npos, after.find("<b@example.org>"));
  EXPECT_NE(std::string::npos, after.find("<a@example.org>"));
  EXPECT_NE(std::string::npos, after.find("<c@example.org>"));
  EXPECT_EQ(2, DriverCount(after));
  trash->RemoveFolderListener(events);
}

// Deleting outside the trash moves the messages into it.
TEST_F(DeleteTest, DeletingElsewhereMovesToTheTrash) {
  MakeDir();
  const std::string mbox = std::string(kA) + kB + kC;
  WriteFile(dir + "/work", mbox);
  nsCOMPtr<nsIMsgFolder> work = Discover("work");
  nsCOMPtr<nsIMsgFolder> trashFolder = Discover("Trash");
  ASSERT_TRUE(work && trashFolder);
  nsCOMPtr<nsIMsgDatabase> workDb = Rebuild(work);
  ASSERT_TRUE(workDb);
  std::vector<nsMsgKey> keys = EnvelopeOffsets(mbox);
  ASSERT_EQ(NS_OK, work->DeleteMessages(Headers(workDb, {keys[1]}), window, PR_FALSE, PR_FALSE, nullptr, PR_FALSE));
  EXPECT_TRUE(SpinUntil([&] { return ReadFile(dir + "/Trash").find("<b@example.org>") != std::string::npos; },
                        20000));
  EXPECT_TRUE(SpinUntil([&] { return Keys(workDb).size() == 2; }, 20000));
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[2]}), Keys(workDb));
  EXPECT_EQ(1, DriverCount(ReadFile(dir + "/Trash")));
}

// A whole batch deleted at once leaves the same bytes and summary as the
// same messages deleted one by one from the summary, whatever the line
// ends and status lines of the mbox.
TEST_F(DeleteTest, BatchDeleteLeavesWhatOneByOneLeaves) {
  auto message = [](const std::string& aEol, const char* aStatus, const char* aStatus2, int aIndex) {
    std::string n = std::to_string(aIndex);
    std::string m = "From a@example.org Thu Jan  1 10:00:00 2026" + aEol;
    if (aStatus) m += std::string("X-Divovid-Status: ") + aStatus + aEol;
    if (aStatus2) m += std::string("X-Divovid-Status2: ") + aStatus2 + aEol;
    m += "Subject: m" + n + aEol + "Message-ID: <" + n + "@example.org>" + aEol + aEol + "body " + n + aEol + aEol;
    return m;
  };
  struct Case {
    const char* name;
    std::string eol;
  } cases[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
  auto mboxFor = [&](const std::string& aEol, int& aCount) {
    std::string mbox;
    aCount = 0;
    for (const char* status : {"0000", "0001", "0801", "0003"})
      for (const char* status2 : {"00000000", "00800000", static_cast<const char*>(nullptr)})
        mbox += message(aEol, status, status2, aCount++);
    mbox += message(aEol, nullptr, nullptr, aCount++);
    mbox += message(aEol, "0000", "00000000", aCount++);
    return mbox;
  };
  // The folders are found on disk once: every file is there before.
  MakeDir();
  for (const Case& c : cases) {
    int unused = 0;
    WriteFile(dir + "/batch" + c.name, mboxFor(c.eol, unused));
    WriteFile(dir + "/single" + c.name, mboxFor(c.eol, unused));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int i = 0;
    const std::string mbox = mboxFor(c.eol, i);
    const std::string batchName = std::string("batch") + c.name, singleName = std::string("single") + c.name;
    nsCOMPtr<nsIMsgFolder> batch = Discover(batchName.c_str()), single = Discover(singleName.c_str());
    ASSERT_TRUE(batch && single);
    nsCOMPtr<nsIMsgDatabase> batchDb = Rebuild(batch), singleDb = Rebuild(single);
    ASSERT_TRUE(batchDb && singleDb);
    std::vector<nsMsgKey> keys = Keys(batchDb);
    ASSERT_EQ(size_t(i), keys.size());
    ASSERT_EQ(keys, Keys(singleDb));
    // All but the last, out of order.
    std::vector<nsMsgKey> gone(keys.begin(), keys.end() - 1);
    std::reverse(gone.begin(), gone.begin() + 5);

    ASSERT_EQ(NS_OK, batch->DeleteMessages(Headers(batchDb, gone), nullptr, PR_TRUE, PR_TRUE, nullptr, PR_FALSE));
    for (nsMsgKey key : gone) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      singleDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      ASSERT_TRUE(hdr);
      ASSERT_EQ(NS_OK, singleDb->DeleteHeader(hdr, nullptr, PR_TRUE, PR_TRUE));
    }
    const std::string batchBytes = ReadFile(dir + "/" + batchName);
    EXPECT_EQ(ReadFile(dir + "/" + singleName), batchBytes);
    EXPECT_EQ(mbox.size(), batchBytes.size());
    EXPECT_NE(batchBytes, mbox);
    EXPECT_EQ(std::vector<nsMsgKey>{keys.back()}, Keys(batchDb));
    EXPECT_EQ(Keys(singleDb), Keys(batchDb));
    auto count = [](nsIMsgDatabase* aDb) {
      nsCOMPtr<nsIDBFolderInfo> info;
      int32_t n = -1;
      if (NS_SUCCEEDED(aDb->GetDBFolderInfo(getter_AddRefs(info))) && info) info->GetNumMessages(&n);
      return n;
    };
    int32_t batchCount = count(batchDb), singleCount = count(singleDb);
    EXPECT_EQ(singleCount, batchCount);
    EXPECT_EQ(1, batchCount);
    PRBool valid = PR_FALSE;
    EXPECT_EQ(NS_OK, batchDb->GetSummaryValid(&valid));
    EXPECT_TRUE(valid);
    // The status lines keep the deleted ones out of a rebuilt summary; the
    // one without a status line comes back.
    batchDb = nullptr;
    batch->ForceDBClosed();
    std::filesystem::remove(dir + "/" + batchName + ".msf");
    batchDb = Rebuild(batch);
    ASSERT_TRUE(batchDb);
    EXPECT_EQ(2u, Keys(batchDb).size());
  }
}
