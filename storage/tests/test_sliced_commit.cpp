// A full rewrite driven over several DoMore calls: the same bytes however
// small its steps, the store looked at but never changed under it (any
// other use finishes it first), and one dropped part-way leaving the old
// file whole.
#include "MorkTestUtils.h"
#include "morkThumb.h"
#include "morkWriter.h"

namespace {

struct Stepped {
  nsCOMPtr<nsIMdbStore> store;
  mdb_scope scope = 0;
  mdb_column subject = 0, from = 0;
  nsCOMPtr<nsIMdbTable> table;
};

// Restores the step size at the end of a test.
struct StepSize {
  explicit StepSize(uint32_t aWork) { morkWriter::sWorkPerStep = aWork; }
  ~StepSize() { morkWriter::sWorkPerStep = morkWriter_kWorkPerStep; }
};

}  // namespace

class MorkSlicedCommitTest : public MorkTest {
 protected:
  Stepped Make(const std::string& aPath, int aRows) {
    Stepped s;
    s.store = CreateStore(aPath);
    s.scope = Token(s.store, "ns:msg:db:row:scope:msgs:all");
    s.subject = Token(s.store, "subject");
    s.from = Token(s.store, "sender");
    s.table = Table(s.store, s.scope, 1, Token(s.store, "ns:msg:db:table:kind:msgs"));
    mdb_kind threadKind = Token(s.store, "ns:msg:db:table:kind:thread");
    mdb_scope threads = Token(s.store, "ns:msg:db:row:scope:threads:all");
    for (int i = 1; i <= aRows; ++i) {
      nsCOMPtr<nsIMdbRow> row = Row(s.store, s.scope, mdb_id(i));
      Set(row, s.subject, "subject $" + std::to_string(i) + std::string(size_t(i % 90), 'x'));
      Set(row, s.from, "user" + std::to_string(i % 7) + "@example.org");
      EXPECT_EQ(NS_OK, s.table->AddRow(mEnv, row));
      if (i % 5 == 0) {
        nsCOMPtr<nsIMdbTable> thread = Table(s.store, threads, mdb_id(i), threadKind);
        EXPECT_EQ(NS_OK, thread->AddRow(mEnv, row));
      }
    }
    for (int i = 1; i <= 30; ++i) Set(Row(s.store, Token(s.store, "loose"), mdb_id(i)), s.subject, "loose");
    return s;
  }
  nsCOMPtr<nsIMdbThumb> Start(nsIMdbStore* aStore) {
    nsIMdbThumb* raw = nullptr;
    EXPECT_EQ(NS_OK, aStore->CompressCommit(mEnv, &raw));
    return dont_AddRef(raw);
  }
  // DoMore calls until done; aBetween runs after each that left work.
  uint32_t Drive(nsIMdbThumb* aThumb, const std::function<void()>& aBetween = nullptr) {
    mdb_bool done = 0, broken = 0;
    uint32_t steps = 0;
    while (!done && !broken) {
      EXPECT_EQ(NS_OK, aThumb->DoMore(mEnv, nullptr, nullptr, &done, &broken));
      ++steps;
      if (!done && aBetween) aBetween();
    }
    EXPECT_FALSE(broken);
    return steps;
  }
  bool Dirty(nsIMdbStore* aStore) {
    mdb_bool dirty = 0;
    EXPECT_EQ(NS_OK, aStore->GetIsStoreDirty(mEnv, &dirty));
    return dirty != 0;
  }
};

// One step per row, table or slot, against steps too big to split: the
// same file, and the store looked at in between stays as it was.
TEST_F(MorkSlicedCommitTest, SmallStepsWriteTheSameBytes) {
  std::string whole;
  {
    StepSize big(UINT32_MAX);
    Stepped s = Make(Path("whole.mork"), 600);
    EXPECT_LE(Drive(Start(s.store)), 5u);
    whole = ReadFileText(Path("whole.mork"));
  }
  StepSize one(1);
  Stepped s = Make(Path("sliced.mork"), 600);
  nsCOMPtr<nsIMdbThumb> thumb = Start(s.store);
  uint32_t looks = 0;
  uint32_t steps = Drive(thumb, [&] {
    EXPECT_FALSE(Dirty(s.store)) << "everything is in the pack under way";
    mdb_bool should = 1;
    EXPECT_EQ(NS_OK, s.store->ShouldCompress(mEnv, 30, nullptr, &should));
    // Reading rows leaves the pack running.
    nsCOMPtr<nsIMdbRow> row;
    EXPECT_EQ(NS_OK, s.table->PosToRow(mEnv, mdb_pos(looks % 600), getter_AddRefs(row)));
    ASSERT_TRUE(row);
    EXPECT_EQ(0u, Get(row, s.from).rfind("user", 0));
    EXPECT_EQ(morkThumb::FromMdbThumb(thumb), morkThumb::UnfinishedCommit());
    ++looks;
  });
  EXPECT_GT(steps, 1000u);
  EXPECT_GT(looks, 1000u);
  EXPECT_EQ(whole, ReadFileText(Path("sliced.mork")));
  EXPECT_FALSE(Dirty(s.store));
}

// A change while the pack is under way first finishes the pack (without
// the change), then is made; the next commit appends it.
TEST_F(MorkSlicedCommitTest, ChangeDuringThePackFinishesItFirst) {
  std::string whole;
  {
    StepSize big(UINT32_MAX);
    Stepped s = Make(Path("whole.mork"), 600);
    Drive(Start(s.store));
    whole = ReadFileText(Path("whole.mork"));
  }
  StepSize small(64);
  Stepped s = Make(Path("c.mork"), 600);
  nsCOMPtr<nsIMdbThumb> thumb = Start(s.store);
  mdb_bool done = 0, broken = 0;
  ASSERT_EQ(NS_OK, thumb->DoMore(mEnv, nullptr, nullptr, &done, &broken));
  ASSERT_EQ(NS_OK, thumb->DoMore(mEnv, nullptr, nullptr, &done, &broken));
  ASSERT_FALSE(done);
  ASSERT_EQ(morkThumb::FromMdbThumb(thumb), morkThumb::UnfinishedCommit());
  // A row the pack has not reached and one of a new table.
  nsCOMPtr<nsIMdbRow> late = Row(s.store, s.scope, 599);
  Set(late, s.subject, "changed while packing");
  EXPECT_EQ(nullptr, morkThumb::UnfinishedCommit());
  EXPECT_EQ(NS_OK, thumb->DoMore(mEnv, nullptr, nullptr, &done, &broken));
  EXPECT_TRUE(done);
  EXPECT_FALSE(broken);
  EXPECT_EQ(whole, ReadFileText(Path("c.mork"))) << "the pack holds the store as it was when it began";
  EXPECT_TRUE(Dirty(s.store));
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kLarge));
  std::string expected = "ok\n" + DumpStoreText(mEnv, s.store);
  EXPECT_NE(std::string::npos, expected.find("changed while packing"));
  s = Stepped();
  late = nullptr;
  EXPECT_EQ(expected, DumpFile(Path("c.mork")));
}

// Dropped part-way: the old file is whole and reads as before, and the
// store is written whole by its next commit.
TEST_F(MorkSlicedCommitTest, DroppedPartWayLeavesTheOldFile) {
  StepSize small(64);
  Stepped s = Make(Path("d.mork"), 600);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  const std::string before = ReadFileText(Path("d.mork"));
  const std::string beforeDump = DumpFile(Path("d.mork"));
  Set(Row(s.store, s.scope, 3), s.subject, "in the dropped pack");
  {
    nsCOMPtr<nsIMdbThumb> thumb = Start(s.store);
    mdb_bool done = 0, broken = 0;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(NS_OK, thumb->DoMore(mEnv, nullptr, nullptr, &done, &broken));
    ASSERT_FALSE(done);
  }
  EXPECT_EQ(nullptr, morkThumb::UnfinishedCommit());
  EXPECT_EQ(before, ReadFileText(Path("d.mork")));
  EXPECT_EQ(beforeDump, DumpFile(Path("d.mork")));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(mDir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"d.mork"}, names) << "the dropped pack's temporary is gone";
  EXPECT_TRUE(Dirty(s.store));
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kLarge));
  std::string expected = "ok\n" + DumpStoreText(mEnv, s.store);
  EXPECT_NE(std::string::npos, expected.find("in the dropped pack"));
  s = Stepped();
  EXPECT_EQ(expected, DumpFile(Path("d.mork")));
}

// Another store used and changed meanwhile (the folder cache beside a
// summary) leaves the pack running; its own bytes are as without it.
TEST_F(MorkSlicedCommitTest, AnotherStoresChangesLeaveThePackRunning) {
  std::string whole;
  {
    StepSize big(UINT32_MAX);
    Stepped s = Make(Path("whole.mork"), 300);
    Drive(Start(s.store));
    whole = ReadFileText(Path("whole.mork"));
  }
  StepSize small(64);
  Stepped s = Make(Path("p.mork"), 300);
  Stepped other = Make(Path("other.mork"), 3);
  nsCOMPtr<nsIMdbThumb> thumb = Start(s.store);
  int n = 0;
  Drive(thumb, [&] {
    Set(Row(other.store, other.scope, mdb_id(100 + n)), other.subject, "other " + std::to_string(n));
    ++n;
    EXPECT_EQ(morkThumb::FromMdbThumb(thumb), morkThumb::UnfinishedCommit());
  });
  EXPECT_GT(n, 3);
  EXPECT_EQ(whole, ReadFileText(Path("p.mork")));
  ASSERT_EQ(NS_OK, Commit(other.store, CommitKind::kCompress));
  std::string expected = "ok\n" + DumpStoreText(mEnv, other.store);
  other = Stepped();
  EXPECT_EQ(expected, DumpFile(Path("other.mork")));
}
