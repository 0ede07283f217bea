// A large commit that packs a big summary may leave the rest of the pack to
// later events of the thread: whatever happens before they run (a change,
// a close, events run or not), the summary read back afterwards holds
// every header and every change.
#include "MsgDBTestUtils.h"
#include "nsThreadUtils.h"

namespace {

const nsMsgKey kHeaders = 6000;

}  // namespace

class MsgDBPackInPartsTest : public MsgDBTest {
 protected:
  // A summary of many headers committed in slices, so that its waste asks
  // for a pack at the next large commit.
  nsCOMPtr<nsIMsgDatabase> Grown(const char* aLeaf, nsCOMPtr<nsILocalFile>& aPath) {
    aPath = WriteFile(aLeaf, "");
    nsCOMPtr<nsIMsgDatabase> db;
    EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", aPath, true, false, db));
    EXPECT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
    for (nsMsgKey k = 1; k <= kHeaders; k++) {
      AddHdr(db, k, ("subject " + std::to_string(k)).c_str(), ("<m" + std::to_string(k) + "@x>").c_str(), "",
             1000 + k, 0, false);
      if (k % 1000 == 0) {
        EXPECT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kIncrementalCommit));
      }
    }
    return db;
  }
  bool IsRead(nsIMsgDatabase* aDB, nsMsgKey aKey) {
    PRBool read = false;
    aDB->IsRead(aKey, &read);
    return read;
  }
};

TEST_F(MsgDBPackInPartsTest, EveryHeaderAndChangeSurvivesWhateverFollows) {
  enum Then { kRunEvents, kChangeThenRunEvents, kChangeThenClose, kCloseAtOnce };
  int n = 0;
  for (Then then : {kRunEvents, kChangeThenRunEvents, kChangeThenClose, kCloseAtOnce}) {
    SCOPED_TRACE(then);
    nsCOMPtr<nsILocalFile> path;
    const std::string leaf = "Pack" + std::to_string(++n);
    nsCOMPtr<nsIMsgDatabase> db = Grown(leaf.c_str(), path);
    ASSERT_EQ(NS_OK, db->MarkRead(17, PR_TRUE, nullptr));
    ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
    bool changed = then == kChangeThenRunEvents || then == kChangeThenClose;
    if (changed) {
      ASSERT_EQ(NS_OK, db->MarkRead(kHeaders - 3, PR_TRUE, nullptr));
      ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
    }
    if (then == kRunEvents || then == kChangeThenRunEvents) NS_ProcessPendingEvents(nullptr);
    db->Close(PR_TRUE);
    db = nullptr;
    ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
    EXPECT_EQ(size_t(kHeaders), AllKeys(db).size());
    EXPECT_TRUE(IsRead(db, 17));
    EXPECT_EQ(changed, IsRead(db, kHeaders - 3));
    db->ForceClosed();
    db = nullptr;
  }
}

// Dropped without a closing commit while the pack's events are still to
// run: what the commits wrote is there.
TEST_F(MsgDBPackInPartsTest, ForceClosedFinishesThePack) {
  nsCOMPtr<nsILocalFile> path;
  nsCOMPtr<nsIMsgDatabase> db = Grown("Forced", path);
  ASSERT_EQ(NS_OK, db->MarkRead(9, PR_TRUE, nullptr));
  ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
  db->ForceClosed();
  db = nullptr;
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  EXPECT_EQ(size_t(kHeaders), AllKeys(db).size());
  EXPECT_TRUE(IsRead(db, 9));
  db->ForceClosed();
  NS_ProcessPendingEvents(nullptr);
}
