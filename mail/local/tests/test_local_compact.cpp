// The compactor on local folders: a summary found out of date is rebuilt
// from the mbox before the folder is compacted, and compact-all walks its
// folders one after another.
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgFolderCompactor.h"
#include "nsISupportsArray.h"
#include "test_local_delete_utils.h"

using namespace lftest;

namespace {

// Compacts mbox folders from which one message was deleted and checks both the file and its
// summary afterwards. Load writes messages A, B and C, deletes B through the folder, can make the
// summary stale by appending D, and attaches a listener. The tests start the compactor, spin the
// event loop until the listener counts a completion, and pass each box to ExpectCompacted, which
// also detaches the listener.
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
    "Subject: deleted\n"
    "Message-ID: <b@example.org>\n"
    "X-Divovid-Status: 0000\n"
    "\n"
    "body b\n"
    "\n";
const char kC[] =
    "From carol@example.org Thu Jan  1 12:00:00 2026\n"
    "From: Carol <carol@example.org>\n"
    "Subject: kept too\n"
    "Message-ID: <c@example.org>\n"
    "X-Divovid-Status: 0001\n"
    "\n"
    "body c\n"
    "\n";
// Carries no X-Divovid-Status line, unlike the other three.
const char kD[] =
    "From dave@example.org Thu Jan  1 13:00:00 2026\n"
    "From: Dave <dave@example.org>\n"
    "Subject: arrived behind the summary's back\n"
    "Message-ID: <d@example.org>\n"
    "\n"
    "body d\n"
    "\n";

class CompactTest : public LocalFolderTest {
 protected:
  struct Box {
    std::string path;
    nsCOMPtr<nsIMsgFolder> folder;
    // Stays null when Load gives up early, so the tests check it before they use the box.
    nsCOMPtr<CompactEvents> events;
  };
  // A folder holding A, B and C with B deleted; with aStale, D is then
  // appended to the mbox, so its summary no longer matches.
  Box Load(const char* aName, bool aStale) {
    Box box;
    box.path = dir + "/" + aName;
    std::string mbox = std::string(kA) + kB + kC;
    WriteFile(box.path, mbox);
    box.folder = Discover(aName);
    EXPECT_TRUE(box.folder);
    if (!box.folder) return box;
    nsCOMPtr<nsIMsgDatabase> db = RebuildSummary(box.folder, window);
    EXPECT_TRUE(db);
    if (!db) return box;
    // Keys here are the byte offsets of the envelope lines, so offsets[1] is the length of kA,
    // where B begins.
    std::vector<nsMsgKey> offsets = EnvelopeOffsets(mbox);
    nsCOMPtr<nsIMutableArray> doomed = do_CreateInstance(NS_ARRAY_CONTRACTID);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(offsets[1], getter_AddRefs(hdr));
    EXPECT_TRUE(hdr);
    doomed->AppendElement(hdr, PR_FALSE);
    EXPECT_EQ(NS_OK, box.folder->DeleteMessages(doomed, nullptr, PR_TRUE, PR_FALSE, nullptr, PR_FALSE));
    // The header and database references go before ForceDBClosed, so this function holds neither
    // while the summary is closed.
    hdr = nullptr;
    db = nullptr;
    if (aStale) {
      box.folder->ForceDBClosed();
      // Written straight to the file, so the summary doesn't learn of D.
      WriteFile(box.path, ReadFile(box.path) + kD);
      nsCOMPtr<nsIMsgDatabase> stale;
      // Proves the starting point: if the summary still opened here, the test could pass without a
      // rebuild.
      EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, Local(box.folder)->GetDatabaseWOReparse(getter_AddRefs(stale)));
    }
    box.events = new CompactEvents();
    // Attached after the rebuild and the deletion, so their notifications aren't counted and a
    // completed count of 1 belongs to the compaction.
    box.folder->AddFolderListener(box.events);
    return box;
  }
  // B gone, the others there, and a summary whose keys are the new offsets.
  void ExpectCompacted(const Box& aBox, bool aWithD) {
    std::string after = ReadFile(aBox.path);
    EXPECT_EQ(std::string::npos, after.find("<b@example.org>")) << aBox.path;
    for (const char* id : {"<a@example.org>", "<c@example.org>"}) EXPECT_NE(std::string::npos, after.find(id)) << id;
    EXPECT_EQ(aWithD, after.find("<d@example.org>") != std::string::npos);
    // A, C and D make 3; without D it is 2.
    EXPECT_EQ(aWithD ? 3 : 2, DriverCount(after));
    nsCOMPtr<nsIMsgDatabase> db;
    ASSERT_EQ(NS_OK, Local(aBox.folder)->GetDatabaseWOReparse(getter_AddRefs(db)));
    // With B gone, C begins where B did, so a summary that kept the old keys fails here.
    EXPECT_EQ(EnvelopeOffsets(after), Keys(db)) << aBox.path;
    aBox.folder->RemoveFolderListener(aBox.events);
  }
};

TEST_F(CompactTest, AnOutOfDateSummaryIsRebuiltAndTheFolderThenCompacted) {
  MakeDir();
  Box box = Load("work", true);
  ASSERT_TRUE(box.events);
  nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID);
  ASSERT_TRUE(compactor);
  ASSERT_EQ(NS_OK, compactor->Compact(box.folder, PR_FALSE, window));
  compactor = nullptr;  // the compactor keeps itself alive while it works
  ASSERT_TRUE(SpinUntil([&] { return box.events->completed > 0; }, 20000));
  EXPECT_EQ(1, box.events->completed);
  ExpectCompacted(box, true);
  // An out-of-date summary is put right without an alert to the user.
  EXPECT_TRUE(window->prompt->alerts.empty());
}

TEST_F(CompactTest, CompactAllWalksEveryFolderStaleOrNot) {
  MakeDir();
  // All three there before the folders are first looked for.
  for (const char* name : {"one", "two", "three"}) WriteFile(dir + "/" + name, std::string(kA) + kB + kC);
  // A braced list is evaluated from left to right, so the folders are loaded in the order they are
  // listed.
  Box boxes[] = {Load("one", true), Load("two", false), Load("three", false)};
  nsCOMPtr<nsISupportsArray> folders;
  ASSERT_EQ(NS_OK, NS_NewISupportsArray(getter_AddRefs(folders)));
  for (const Box& box : boxes) {
    ASSERT_TRUE(box.events);
    folders->AppendElement(box.folder);
  }
  nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID);
  ASSERT_TRUE(compactor);
  ASSERT_EQ(NS_OK, compactor->CompactAll(folders, window, PR_FALSE, nullptr));
  compactor = nullptr;
  // Waits for the last folder alone. The loop below then needs each folder to have completed
  // exactly once, so this holds only if the folders are worked through in array order.
  ASSERT_TRUE(SpinUntil([&] { return boxes[2].events->completed > 0; }, 20000));
  for (const Box& box : boxes) EXPECT_EQ(1, box.events->completed) << box.path;
  ExpectCompacted(boxes[0], true);
  ExpectCompacted(boxes[1], false);
  ExpectCompacted(boxes[2], false);
}

}  // namespace
