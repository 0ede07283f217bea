// Undo and redo of a move or copy into a local folder, on the summaries
// of two real local folders.
#include "nsComponentManagerUtils.h"
#include "nsLocalUndoTxn.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// Sets up Src with three messages and Dst with the same three behind one extra message, so source
// i corresponds to dstKeys[i + 1]. The tests record the first two pairs at most, which leaves
// dstKeys[0] and dstKeys[3] as messages that undo must not touch.
class LocalUndoTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    MakeDir();
    WriteFile(dir + "/Src", kThreeMessages);
    // The destination holds copies of the first two at its own offsets.
    dstMbox = std::string("From x\n\n") + kThreeMessages;
    WriteFile(dir + "/Dst", dstMbox);
    src = Discover("Src");
    dst = Discover("Dst");
    ASSERT_TRUE(src && dst);
    srcDB = Ready(src);
    dstDB = Ready(dst);
    ASSERT_TRUE(srcDB && dstDB);
    srcKeys = Keys(srcDB);
    dstKeys = Keys(dstDB);
    ASSERT_EQ(3u, srcKeys.size());
    ASSERT_EQ(4u, dstKeys.size());
  }
  // Builds a transaction that only records what a move or copy would have done; no message is
  // transferred here. The status offsets 7, 8 and so on are made up, so that a test can recognize
  // them after an undo.
  nsRefPtr<nsLocalMoveCopyMsgTxn> Txn(bool aMove, size_t aCount) {
    nsRefPtr<nsLocalMoveCopyMsgTxn> txn = new nsLocalMoveCopyMsgTxn;
    EXPECT_EQ(NS_OK, txn->Init(src, dst, aMove));
    for (size_t i = 0; i < aCount; ++i) {
      txn->AddSrcKey(srcKeys[i]);
      txn->AddSrcStatusOffset(uint32_t(7 + i));
      txn->AddDstKey(dstKeys[i + 1]);
    }
    return txn;
  }
  std::string dstMbox;
  nsCOMPtr<nsIMsgFolder> src, dst;
  nsCOMPtr<nsIMsgDatabase> srcDB, dstDB;
  std::vector<nsMsgKey> srcKeys, dstKeys;
};

}  // namespace

TEST_F(LocalUndoTest, UndoOfACopyRemovesOnlyTheCopies) {
  nsRefPtr<nsLocalMoveCopyMsgTxn> txn = Txn(false, 2);
  ASSERT_EQ(NS_OK, txn->UndoTransaction());
  EXPECT_EQ(srcKeys, Keys(srcDB));
  // The messages before and after the two recorded copies stay, so undo goes by the recorded keys
  // and not by position or count.
  EXPECT_EQ((std::vector<nsMsgKey>{dstKeys[0], dstKeys[3]}), Keys(dstDB));
  ASSERT_EQ(NS_OK, txn->RedoTransaction());
  EXPECT_EQ(dstKeys, Keys(dstDB));
  EXPECT_EQ(srcKeys, Keys(srcDB));
}

TEST_F(LocalUndoTest, UndoOfAMoveBringsTheSourcesBackAndRedoTakesThemAgain) {
  // The move deleted the first two sources.
  nsMsgKeyArray moved{srcKeys[0], srcKeys[1]};
  // Stands in for the deletion a real move performs, since Txn() records keys without changing
  // either summary.
  ASSERT_EQ(NS_OK, srcDB->DeleteMessages(&moved, nullptr));
  ASSERT_EQ((std::vector<nsMsgKey>{srcKeys[2]}), Keys(srcDB));
  nsRefPtr<nsLocalMoveCopyMsgTxn> txn = Txn(true, 2);
  ASSERT_EQ(NS_OK, txn->UndoTransaction());
  EXPECT_EQ(srcKeys, Keys(srcDB));
  for (size_t i = 0; i < 2; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, srcDB->GetMsgHdrForKey(srcKeys[i], getter_AddRefs(hdr)));
    ASSERT_TRUE(hdr);
    uint32_t offset = 0, flags = 0;
    hdr->GetStatusOffset(&offset);
    hdr->GetFlags(&flags);
    // The restored headers carry the offsets recorded by Txn(), 7 for the first and 8 for the
    // second.
    EXPECT_EQ(7 + i, offset);
    EXPECT_EQ(0u, flags & nsMsgMessageFlags::Expunged);
  }
  EXPECT_EQ((std::vector<nsMsgKey>{dstKeys[0], dstKeys[3]}), Keys(dstDB));
  ASSERT_EQ(NS_OK, txn->RedoTransaction());
  EXPECT_EQ((std::vector<nsMsgKey>{srcKeys[2]}), Keys(srcDB));
  EXPECT_EQ(dstKeys, Keys(dstDB));
}

TEST_F(LocalUndoTest, AnswersItsClassIdWithItself) {
  nsRefPtr<nsLocalMoveCopyMsgTxn> txn = Txn(false, 1);
  // Asking through the nsITransaction pointer shows that a caller holding just the interface can
  // get back to the concrete class.
  nsCOMPtr<nsITransaction> asTxn = txn.get();
  void* self = nullptr;
  ASSERT_EQ(NS_OK, asTxn->QueryInterface(NS_GET_IID(nsLocalMoveCopyMsgTxn), &self));
  EXPECT_EQ(static_cast<nsITransaction*>(txn.get()), static_cast<nsITransaction*>(self));
  // QueryInterface returned a reference of its own in a raw pointer, so it has to be released by
  // hand.
  static_cast<nsITransaction*>(self)->Release();
}

TEST_F(LocalUndoTest, WithoutSourceKeysNothingChanges) {
  // Zero recorded keys make undo fail with an error, even for a move, before either summary
  // changes.
  nsRefPtr<nsLocalMoveCopyMsgTxn> txn = Txn(true, 0);
  EXPECT_EQ(NS_ERROR_UNEXPECTED, txn->UndoTransaction());
  EXPECT_EQ(srcKeys, Keys(srcDB));
  EXPECT_EQ(dstKeys, Keys(dstDB));
}

TEST_F(LocalUndoTest, UndoWaitsForTheDestinationToLoad) {
  nsRefPtr<nsLocalMoveCopyMsgTxn> txn = Txn(false, 2);
  // The destination's summary goes out of date: undo has to wait for the
  // rebuild, then acts on the rebuilt summary.
  dstDB->SetSummaryValid(PR_FALSE);
  // Both the test's reference and the folder's are dropped, so that undo cannot go on using the
  // database that is already open.
  dstDB = nullptr;
  dst->SetMsgDatabase(nullptr);
  ASSERT_EQ(NS_OK, txn->UndoTransaction());
  nsCOMPtr<nsIMsgDatabase> db;
  // UndoTransaction returns NS_OK before the copies are gone, so the test keeps fetching the
  // database until two of the four keys remain. The null check comes first because no database may
  // be available during the rebuild.
  ASSERT_TRUE(SpinUntil([&] {
    Local(dst)->GetDatabaseWOReparse(getter_AddRefs(db));
    return db && Keys(db).size() == 2;
  }, 20000));
  EXPECT_EQ((std::vector<nsMsgKey>{dstKeys[0], dstKeys[3]}), Keys(db));
}
