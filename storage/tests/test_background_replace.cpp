// A pack whose flush to disk and rename run on after the commit returned:
// the same bytes as a pack that waits, the store's next use of the file
// waiting for it, and a replace that fails leaving the old file whole and
// the store to be written whole again.
#include "MorkTestUtils.h"
#include "nsFileFaults.h"

namespace {

struct Big {
  nsCOMPtr<nsIMdbStore> store;
  mdb_scope scope = 0;
  mdb_column subject = 0, body = 0;
  nsCOMPtr<nsIMdbTable> table;
};

}  // namespace

class MorkBackgroundReplaceTest : public MorkTest {
 protected:
  // Past the size from which the replace runs on: about 1.5 MB.
  Big MakeBig(const std::string& aPath, int aRows = 4000) {
    Big b;
    b.store = CreateStore(aPath);
    b.scope = Token(b.store, "ns:msg:db:row:scope:msgs:all");
    b.subject = Token(b.store, "subject");
    b.body = Token(b.store, "preview");
    b.table = Table(b.store, b.scope, 1, Token(b.store, "ns:msg:db:table:kind:msgs"));
    for (int i = 1; i <= aRows; ++i) {
      nsCOMPtr<nsIMdbRow> row = Row(b.store, b.scope, mdb_id(i));
      Set(row, b.subject, "subject " + std::to_string(i));
      Set(row, b.body, std::string(300, char('a' + i % 26)) + std::to_string(i));
      EXPECT_EQ(NS_OK, b.table->AddRow(mEnv, row));
    }
    return b;
  }
  void Change(Big& b, int aRow, const std::string& aValue) {
    nsCOMPtr<nsIMdbRow> row = Row(b.store, b.scope, mdb_id(aRow));
    Set(row, b.subject, aValue);
  }
  bool Dirty(nsIMdbStore* aStore) {
    mdb_bool dirty = 0;
    EXPECT_EQ(NS_OK, aStore->GetIsStoreDirty(mEnv, &dirty));
    return dirty != 0;
  }
};

TEST_F(MorkBackgroundReplaceTest, SameBytesAndTheNextCommitAppendsToTheNewFile) {
  Big waited = MakeBig(Path("waited.mork"));
  ASSERT_EQ(NS_OK, Commit(waited.store, CommitKind::kCompress));
  const std::string packed = ReadFileText(Path("waited.mork"));
  ASSERT_GT(packed.size(), size_t(1) << 20);

  Big b = MakeBig(Path("b.mork"));
  ASSERT_EQ(NS_OK, b.store->SetReplaceInBackground(mEnv, 1));
  ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kCompress));
  EXPECT_FALSE(Dirty(b.store));
  // Straight on, without waiting: the appended group must go to the new
  // file, not to the old one the rename is about to replace.
  Change(b, 7, "changed after the pack");
  ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kLarge));
  std::string text = ReadFileText(Path("b.mork"));
  EXPECT_EQ(0u, text.rfind(packed, 0)) << "the pack's bytes, then the appended group";
  EXPECT_NE(std::string::npos, text.find("changed after the pack", packed.size()));
  std::string expected = "ok\n" + DumpStoreText(mEnv, b.store);
  b = Big();
  EXPECT_EQ(expected, DumpFile(Path("b.mork")));
}

TEST_F(MorkBackgroundReplaceTest, ClosingTheStoreWaitsForTheReplace) {
  std::string expected;
  {
    Big b = MakeBig(Path("c.mork"));
    ASSERT_EQ(NS_OK, b.store->SetReplaceInBackground(mEnv, 1));
    ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kCompress));
    expected = "ok\n" + DumpStoreText(mEnv, b.store);
  }
  EXPECT_EQ(expected, DumpFile(Path("c.mork")));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(mDir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"c.mork"}, names) << "no temporary left";
}

// The flush to disk and the rename each fail in turn: the file keeps the
// content of the commit before, whole; the store is dirty again and its
// next commit writes everything, the change made since included.
TEST_F(MorkBackgroundReplaceTest, FailedReplaceKeepsTheOldFileAndTheNextCommitWritesAll) {
  for (tw::FileOp op : {tw::FileOp::kSync, tw::FileOp::kRename}) {
    SCOPED_TRACE(tw::FileOpName(op));
    const std::string path = Path(std::string("f") + tw::FileOpName(op) + ".mork");
    Big b = MakeBig(path);
    ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kCompress));
    const std::string before = ReadFileText(path);
    const std::string beforeDump = DumpFile(path);
    Change(b, 3, "in the pack that fails");
    ASSERT_EQ(NS_OK, b.store->SetReplaceInBackground(mEnv, 1));
    {
      tw::FileFaultScope fault(op, 1, 5 /* EIO */);
      ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kCompress));
      EXPECT_EQ(NS_OK, b.store->WaitForReplace(mEnv));
      EXPECT_TRUE(tw::FileFaultScope::Fired());
    }
    EXPECT_EQ(before, ReadFileText(path));
    EXPECT_EQ(beforeDump, DumpFile(path));
    EXPECT_TRUE(Dirty(b.store));
    Change(b, 4, "after the failure");
    ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kLarge));
    ASSERT_EQ(NS_OK, b.store->WaitForReplace(mEnv));
    EXPECT_FALSE(Dirty(b.store));
    std::string expected = "ok\n" + DumpStoreText(mEnv, b.store);
    EXPECT_NE(std::string::npos, expected.find("in the pack that fails"));
    b = Big();
    EXPECT_EQ(expected, DumpFile(path));
  }
}

// Below a megabyte the file is replaced before the commit returns.
TEST_F(MorkBackgroundReplaceTest, SmallPackReplacesTheFileBeforeReturning) {
  Big b = MakeBig(Path("s.mork"), 50);
  ASSERT_EQ(NS_OK, b.store->SetReplaceInBackground(mEnv, 1));
  ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kCompress));
  std::string expected = "ok\n" + DumpStoreText(mEnv, b.store);
  EXPECT_EQ(expected, DumpFile(Path("s.mork")));
}

// An appended group's flush to disk runs on too; when it fails, the store
// is written whole by its next commit.
TEST_F(MorkBackgroundReplaceTest, FailedFlushOfAnAppendedGroupMakesTheNextCommitWriteAll) {
  Big b = MakeBig(Path("g.mork"), 200);
  ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kCompress));
  ASSERT_EQ(NS_OK, b.store->SetReplaceInBackground(mEnv, 1));
  Change(b, 5, "appended in the background");
  ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kLarge));
  ASSERT_EQ(NS_OK, b.store->WaitForReplace(mEnv));
  EXPECT_FALSE(Dirty(b.store));
  const std::string appended = ReadFileText(Path("g.mork"));
  EXPECT_NE(std::string::npos, appended.find("appended in the background"));
  Change(b, 6, "in a group whose flush fails");
  {
    tw::FileFaultScope fault(tw::FileOp::kSync, 1, 5 /* EIO */);
    ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kLarge));
    EXPECT_EQ(NS_OK, b.store->WaitForReplace(mEnv));
    EXPECT_TRUE(tw::FileFaultScope::Fired());
  }
  EXPECT_TRUE(Dirty(b.store));
  ASSERT_EQ(NS_OK, Commit(b.store, CommitKind::kLarge));
  ASSERT_EQ(NS_OK, b.store->WaitForReplace(mEnv));
  EXPECT_FALSE(Dirty(b.store));
  EXPECT_EQ(std::string::npos, ReadFileText(Path("g.mork")).find("@$${")) << "written whole";
  std::string expected = "ok\n" + DumpStoreText(mEnv, b.store);
  b = Big();
  EXPECT_EQ(expected, DumpFile(Path("g.mork")));
}
