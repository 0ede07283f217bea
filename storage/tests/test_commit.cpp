// Writing stores: round trips through full and appended commits, the
// choice between them, the waste measure, and what a failed or torn commit
// leaves behind.
#include "MorkTestUtils.h"
#include "morkFile.h"
#include "morkWriter.h"
#include <functional>

namespace {

// A store with a table of message-like rows in scope "ns:msg:db:row:scope".
struct Sample {
  nsCOMPtr<nsIMdbStore> store;
  mdb_scope scope = 0;
  mdb_kind kind = 0;
  mdb_column subject = 0, from = 0, flags = 0;
};

}  // namespace

class MorkCommitTest : public MorkTest {
 protected:
  Sample MakeSample(const std::string& aPath, int aRows) {
    Sample s;
    s.store = CreateStore(aPath);
    s.scope = Token(s.store, "ns:msg:db:row:scope");
    s.kind = Token(s.store, "ns:msg:db:table:kind:msgs");
    s.subject = Token(s.store, "subject");
    s.from = Token(s.store, "sender");
    s.flags = Token(s.store, "flags");
    nsCOMPtr<nsIMdbTable> table = Table(s.store, s.scope, 1, s.kind);
    for (int i = 1; i <= aRows; ++i) {
      nsCOMPtr<nsIMdbRow> row = Row(s.store, s.scope, mdb_id(i));
      Set(row, s.subject, "Subject number " + std::to_string(i) + " with (parens) and $dollars\\");
      Set(row, s.from, "user" + std::to_string(i % 3) + "@example.com");
      Set(row, s.flags, std::to_string(i % 2));
      EXPECT_EQ(NS_OK, table->AddRow(mEnv, row));
    }
    return s;
  }
};

TEST_F(MorkCommitTest, FullWriteReadsBackIdentical) {
  Sample s = MakeSample(Path("a.mork"), 20);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  std::string before = "ok\n" + DumpStoreText(mEnv, s.store);
  s.store = nullptr;
  EXPECT_EQ(before, DumpFile(Path("a.mork")));
  // And a second rewrite of what was read gives the same store again.
  nsCOMPtr<nsIMdbStore> again = OpenStore(Path("a.mork"));
  ASSERT_TRUE(again);
  ASSERT_EQ(NS_OK, Commit(again, CommitKind::kCompress));
  again = nullptr;
  EXPECT_EQ(before, DumpFile(Path("a.mork")));
}

TEST_F(MorkCommitTest, FirstLargeCommitRewritesThenAppends) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("b.mork"));
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kLarge));
  std::string text = ReadFileText(Path("b.mork"));
  EXPECT_EQ(std::string(MORK_MAGIC) + "\n", text);  // shorter than 129 bytes: next is a rewrite too
  mdb_scope scope = Token(store, "r");
  nsCOMPtr<nsIMdbRow> row = Row(store, scope, 1);
  Set(row, Token(store, "subject"), std::string(200, 'x'));
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kLarge));
  text = ReadFileText(Path("b.mork"));
  EXPECT_EQ(std::string::npos, text.find("@$${"));
  ASSERT_GT(text.size(), 128u);
  Set(row, Token(store, "subject"), "short");
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kLarge));
  text = ReadFileText(Path("b.mork"));
  EXPECT_NE(std::string::npos, text.find("@$${"));
  EXPECT_NE(std::string::npos, text.find("}@\n"));
}

TEST_F(MorkCommitTest, CleanStoreAppendsNothing) {
  Sample s = MakeSample(Path("c.mork"), 5);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  std::string before = ReadFileText(Path("c.mork"));
  uint32_t steps = 0;
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession, &steps));
  EXPECT_EQ(1u, steps);
  EXPECT_EQ(before, ReadFileText(Path("c.mork")));
}

TEST_F(MorkCommitTest, ThumbSteppedToCompletionAndDoneStaysDone) {
  Sample s = MakeSample(Path("d.mork"), 3);
  nsIMdbThumb* raw = nullptr;
  ASSERT_EQ(NS_OK, s.store->CompressCommit(mEnv, &raw));
  nsCOMPtr<nsIMdbThumb> thumb = dont_AddRef(raw);
  mdb_count total = 0, current = 0;
  mdb_bool done = 0, broken = 0;
  uint32_t steps = 0;
  mdb_count lastCurrent = 0;
  while (!done) {
    ASSERT_EQ(NS_OK, thumb->DoMore(mEnv, &total, &current, &done, &broken));
    EXPECT_GE(current, lastCurrent);
    lastCurrent = current;
    ASSERT_LT(++steps, 20u);
  }
  EXPECT_FALSE(broken);
  EXPECT_EQ(total, current);
  EXPECT_EQ(NS_OK, thumb->DoMore(mEnv, &total, &current, &done, &broken));
  EXPECT_TRUE(done);
  EXPECT_FALSE(broken);
}

TEST_F(MorkCommitTest, AppendedGroupsRoundTrip) {
  Sample s = MakeSample(Path("e.mork"), 12);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  nsCOMPtr<nsIMdbTable> table;
  {
    mdbOid oid = {s.scope, 1};
    nsIMdbTable* t = nullptr;
    ASSERT_EQ(NS_OK, s.store->GetTable(mEnv, &oid, &t));
    table = dont_AddRef(t);
  }
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  std::vector<Step> steps = {
      {"set one cell", [&] { Set(Row(s.store, s.scope, 3), s.subject, "changed 3"); }},
      {"set two cells", [&] {
         nsCOMPtr<nsIMdbRow> r = Row(s.store, s.scope, 4);
         Set(r, s.subject, "changed 4");
         Set(r, s.flags, "9");
       }},
      {"cut a cell", [&] { EXPECT_EQ(NS_OK, Row(s.store, s.scope, 5)->CutColumn(mEnv, s.from)); }},
      {"cut all cells", [&] { EXPECT_EQ(NS_OK, Row(s.store, s.scope, 6)->CutAllColumns(mEnv)); }},
      {"new row in table", [&] {
         nsCOMPtr<nsIMdbRow> r = Row(s.store, s.scope, 40);
         Set(r, s.subject, "forty");
         EXPECT_EQ(NS_OK, table->AddRow(mEnv, r));
       }},
      {"remove a row", [&] { EXPECT_EQ(NS_OK, table->CutRow(mEnv, Row(s.store, s.scope, 2))); }},
      {"move a row", [&] {
         mdb_pos pos = -1;
         EXPECT_EQ(NS_OK, table->MoveRow(mEnv, Row(s.store, s.scope, 7), -1, 0, &pos));
         EXPECT_EQ(0, pos);
       }},
      {"new column name", [&] { Set(Row(s.store, s.scope, 8), Token(s.store, "X-Brand-New"), "v"); }},
      {"binary value", [&] { Set(Row(s.store, s.scope, 9), s.subject, std::string("a\0b\n\xff)", 6)); }},
      {"loose row in new scope", [&] { Set(Row(s.store, Token(s.store, "other"), 1), s.subject, "loose"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit();
    ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession));
    EXPECT_EQ("ok\n" + DumpStoreText(mEnv, s.store), DumpFile(Path("e.mork")));
  }
  EXPECT_NE(std::string::npos, ReadFileText(Path("e.mork")).find("@$${"));
}

TEST_F(MorkCommitTest, CutCellsAndRowsStayCutAfterReopen) {
  Sample s = MakeSample(Path("f.mork"), 10);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  nsCOMPtr<nsIMdbRow> r = Row(s.store, s.scope, 3);
  ASSERT_EQ(NS_OK, r->CutColumn(mEnv, s.from));
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession));
  s.store = nullptr;
  nsCOMPtr<nsIMdbStore> store = OpenStore(Path("f.mork"));
  ASSERT_TRUE(store);
  mdbOid oid = {s.scope, 3};
  nsIMdbRow* raw = nullptr;
  ASSERT_EQ(NS_OK, store->GetRow(mEnv, &oid, &raw));
  nsCOMPtr<nsIMdbRow> again = dont_AddRef(raw);
  nsIMdbCell* cell = nullptr;
  EXPECT_EQ(NS_OK, again->GetCell(mEnv, s.from, &cell));
  EXPECT_EQ(nullptr, cell);
  mdb_count count = 0;
  EXPECT_EQ(NS_OK, again->GetCount(mEnv, &count));
  EXPECT_EQ(2u, count);
}

TEST_F(MorkCommitTest, RowsOfManyCellsReadBack) {
  for (int cells : {60, 64, 65, 300}) {
    SCOPED_TRACE(cells);
    std::string path = Path("wide" + std::to_string(cells) + ".mork");
    nsCOMPtr<nsIMdbStore> store = CreateStore(path);
    mdb_scope scope = Token(store, "ns:addrbk:db:row:scope:card:all");
    nsCOMPtr<nsIMdbRow> row = Row(store, scope, 1);
    for (int i = 0; i < cells; ++i) Set(row, Token(store, ("Column" + std::to_string(i)).c_str()), "v" + std::to_string(i));
    ASSERT_EQ(NS_OK, Commit(store, CommitKind::kCompress));
    std::string expected = "ok\n" + DumpStoreText(mEnv, store);
    store = nullptr;
    EXPECT_EQ(expected, DumpFile(path));
  }
}

TEST_F(MorkCommitTest, WrittenFormDetails) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("g.mork"));
  mdb_scope scope = Token(store, "r");
  nsCOMPtr<nsIMdbRow> row = Row(store, scope, 1);
  mdb_column col = Token(store, "subject");
  Set(row, col, std::string(200, 'y'));
  nsCOMPtr<nsIMdbRow> row2 = Row(store, scope, 2);
  Set(row2, col, "a\nb)c");
  nsCOMPtr<nsIMdbTable> table = Table(store, scope, 1, Token(store, "kind"));
  ASSERT_EQ(NS_OK, table->SetTablePriority(mEnv, 12));
  mdb_priority prio = 0;
  EXPECT_EQ(NS_OK, table->GetTablePriority(mEnv, &prio));
  EXPECT_EQ(9, prio);
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kCompress));
  std::string text = ReadFileText(Path("g.mork"));
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 78u) << line;
  EXPECT_NE(std::string::npos, text.find("a$0Ab\\)c"));
  EXPECT_NE(std::string::npos, text.find("(s=9"));
  store = nullptr;
  EXPECT_NE(std::string::npos, DumpFile(Path("g.mork")).find("subject=" + std::string(200, 'y')));
}

TEST_F(MorkCommitTest, VerboseWritingReadsBack) {
  mEnv->SetVerboseFlag(1);
  Sample s = MakeSample(Path("v.mork"), 4);
  nsIMdbTable* raw = nullptr;
  mdbOid oid = {s.scope, 1};
  ASSERT_EQ(NS_OK, s.store->GetTable(mEnv, &oid, &raw));
  nsCOMPtr<nsIMdbTable> table = dont_AddRef(raw);
  ASSERT_EQ(NS_OK, table->SetTableFlag2(mEnv, 1));
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  std::string expected = "ok\n" + DumpStoreText(mEnv, s.store);
  s.store = nullptr;
  EXPECT_EQ(expected, DumpFile(Path("v.mork")));
}

TEST_F(MorkCommitTest, ShouldCompressMeasuresWaste) {
  Sample s = MakeSample(Path("h.mork"), 5);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  mdb_percent waste = 99;
  mdb_bool should = 1;
  ASSERT_EQ(NS_OK, s.store->ShouldCompress(mEnv, 10, &waste, &should));
  EXPECT_EQ(0u, waste);  // only ever fully rewritten
  EXPECT_FALSE(should);

  morkStore* store = morkStore::FromMdbStore(s.store);
  std::string path = Path("h.mork");
  ASSERT_EQ(0, truncate(path.c_str(), 10000));
  store->mStore_FirstCommitGroupPos = 100;
  store->mStore_SecondCommitGroupPos = 5000;
  ASSERT_EQ(NS_OK, s.store->ShouldCompress(mEnv, 50, &waste, &should));
  EXPECT_EQ(50u, waste);
  EXPECT_TRUE(should);
  ASSERT_EQ(NS_OK, s.store->ShouldCompress(mEnv, 150, &waste, &should));
  EXPECT_FALSE(should);  // above 100 counts as 100

  // Positions and lengths past 4 GB (sparse file) must not wrap.
  const uint64_t kBig = 5ull << 30;
  ASSERT_EQ(0, truncate(path.c_str(), off_t(kBig)));
  store->mStore_FirstCommitGroupPos = kBig / 2;
  store->mStore_SecondCommitGroupPos = 0;
  ASSERT_EQ(NS_OK, s.store->ShouldCompress(mEnv, 10, &waste, &should));
  EXPECT_EQ(50u, waste);
  ASSERT_EQ(0, truncate(path.c_str(), 0));
}

TEST_F(MorkCommitTest, FindRowFindsInlineValuesAfterReopenAndAddsNothing) {
  Sample s = MakeSample(Path("i.mork"), 30);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  s.store = nullptr;
  nsCOMPtr<nsIMdbStore> store = OpenStore(Path("i.mork"));
  ASSERT_TRUE(store);
  auto find = [&](mdb_column aCol, const std::string& aValue) -> mdb_id {
    mdbYarn y = {const_cast<char*>(aValue.data()), mdb_fill(aValue.size()), mdb_size(aValue.size()), 0, 0, nullptr};
    mdbOid oid = {1, 1};
    nsIMdbRow* row = nullptr;
    EXPECT_EQ(NS_OK, store->FindRow(mEnv, s.scope, aCol, &y, &oid, &row));
    NS_IF_RELEASE(row);
    return oid.mOid_Id;
  };
  EXPECT_EQ(1u, find(s.flags, "1"));  // one-byte values are written inline
  EXPECT_EQ(2u, find(s.flags, "0"));
  EXPECT_EQ(7u, find(s.subject, "Subject number 7 with (parens) and $dollars\\"));
  EXPECT_EQ(0xFFFFFFFFu, find(s.subject, "never stored"));
  // A look-up adds nothing: the store stays clean and writes nothing.
  std::string before = ReadFileText(Path("i.mork"));
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kSession));
  EXPECT_EQ(before, ReadFileText(Path("i.mork")));
  // Cuts and changes reach the index.
  mdbOid oid = {s.scope, 1};
  nsIMdbRow* raw = nullptr;
  ASSERT_EQ(NS_OK, store->GetRow(mEnv, &oid, &raw));
  nsCOMPtr<nsIMdbRow> row1 = dont_AddRef(raw);
  ASSERT_EQ(NS_OK, row1->CutColumn(mEnv, s.flags));
  EXPECT_EQ(3u, find(s.flags, "1"));
  Set(row1, s.subject, "moved");
  EXPECT_EQ(1u, find(s.subject, "moved"));
  EXPECT_EQ(0xFFFFFFFFu, find(s.subject, "Subject number 1 with (parens) and $dollars\\"));
}

TEST_F(MorkCommitTest, TooManyIndexesIsAnError) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("j.mork"));
  mdb_scope scope = Token(store, "r");
  Set(Row(store, scope, 1), Token(store, "c0"), "x");
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    std::string v = "x";
    mdbYarn y = {v.data(), 1, 1, 0, 0, nullptr};
    mdbOid oid;
    nsIMdbRow* row = nullptr;
    nsresult rv = store->FindRow(mEnv, scope, Token(store, ("c" + std::to_string(i)).c_str()), &y, &oid, &row);
    NS_IF_RELEASE(row);
    if (i < 8) EXPECT_EQ(NS_OK, rv);
    else {
      EXPECT_EQ(NS_ERROR_FAILURE, rv);
      EXPECT_EQ("too many indexes", mLog->mFirst);
    }
  }
}

// A full rewrite that fails at any byte leaves the old file as it was; the
// next commit writes everything.
TEST_F(MorkCommitTest, FailedRewriteKeepsOldFile) {
  Sample s = MakeSample(Path("k.mork"), 8);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  const std::string old = ReadFileText(Path("k.mork"));
  Set(Row(s.store, s.scope, 2), s.subject, "new value");
  for (int64_t budget : {int64_t(0), int64_t(1), int64_t(33), int64_t(100), int64_t(old.size() / 2)}) {
    SCOPED_TRACE(budget);
    morkStdioFile::sFailWritesAfterBytes = budget;
    EXPECT_NE(NS_OK, Commit(s.store, CommitKind::kCompress));
    morkStdioFile::sFailWritesAfterBytes = -1;
    EXPECT_EQ(old, ReadFileText(Path("k.mork")));
    EXPECT_FALSE(std::filesystem::exists(Path("k.mork.tmp")));
  }
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession));
  EXPECT_EQ("ok\n" + DumpStoreText(mEnv, s.store), DumpFile(Path("k.mork")));
}

// An appended group that fails at any byte is cut off again; the next
// commit is a full rewrite, so no change is lost.
TEST_F(MorkCommitTest, FailedAppendIsCutAndNextCommitIsFull) {
  Sample s = MakeSample(Path("l.mork"), 8);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  const std::string old = ReadFileText(Path("l.mork"));
  for (int64_t budget = 0; budget < 200; budget += 7) {
    SCOPED_TRACE(budget);
    Set(Row(s.store, s.scope, 2), s.subject, "attempt " + std::to_string(budget));
    Set(Row(s.store, s.scope, 3), s.subject, "second " + std::to_string(budget));
    morkStdioFile::sFailWritesAfterBytes = budget;
    nsresult rv = Commit(s.store, CommitKind::kSession);
    morkStdioFile::sFailWritesAfterBytes = -1;
    if (rv == NS_OK) break;  // the budget covered the whole group
    EXPECT_EQ(old, ReadFileText(Path("l.mork")));
    EXPECT_TRUE(morkStore::FromMdbStore(s.store)->mStore_NeedFullCommit);
  }
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession));
  EXPECT_EQ("ok\n" + DumpStoreText(mEnv, s.store), DumpFile(Path("l.mork")));
}

// A crash inside an append leaves a group without its end: the file opens
// with the state before the group, the next append cuts the torn tail, and
// the group counter stays above every id seen.
TEST_F(MorkCommitTest, TornGroupAtEveryByte) {
  Sample s = MakeSample(Path("m.mork"), 6);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  const std::string base = ReadFileText(Path("m.mork"));
  const std::string baseDump = "ok\n" + DumpStoreText(mEnv, s.store);
  Set(Row(s.store, s.scope, 2), s.subject, "in the torn group");
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession));
  const std::string full = ReadFileText(Path("m.mork"));
  s.store = nullptr;
  ASSERT_GT(full.size(), base.size());
  for (size_t cut = base.size(); cut < full.size() - 1; ++cut) {
    SCOPED_TRACE(cut);
    WriteFileText(Path("m.mork"), full.substr(0, cut));
    ASSERT_EQ(baseDump, DumpFile(Path("m.mork")));
    nsCOMPtr<nsIMdbStore> store = OpenStore(Path("m.mork"));
    ASSERT_TRUE(store);
    if (cut >= base.size() + 7) EXPECT_GE(morkStore::FromMdbStore(store)->mStore_CommitGroupIdentity, 2u);
    Set(Row(store, s.scope, 4), s.subject, "after the crash");
    ASSERT_EQ(NS_OK, Commit(store, CommitKind::kSession));
    std::string expected = "ok\n" + DumpStoreText(mEnv, store);
    store = nullptr;
    ASSERT_EQ(expected, DumpFile(Path("m.mork")));
    EXPECT_EQ(std::string::npos, DumpFile(Path("m.mork")).find("in the torn group"));
  }
}

TEST_F(MorkCommitTest, ReaderAcceptsTheWritersAbortEnd) {
  Sample s = MakeSample(Path("n.mork"), 6);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  const std::string expected = "ok\n" + DumpStoreText(mEnv, s.store);
  s.store = nullptr;
  std::string text = ReadFileText(Path("n.mork"));
  text += "\n@$${7{@\n[2:^80(^81=dropped)]\n@$$}~~}@\n";
  WriteFileText(Path("n.mork"), text);
  EXPECT_EQ(expected, DumpFile(Path("n.mork")));
}

// Appended groups found from the dirty lists must be the bytes the walk
// of every table and row writes.
TEST_F(MorkCommitTest, AppendedGroupsMatchTheWalkOfEverything) {
  Sample a = MakeSample(Path("listed.mork"), 300);
  Sample b = MakeSample(Path("walked.mork"), 300);
  std::vector<Sample*> both = {&a, &b};
  auto commitBoth = [&](CommitKind aKind) {
    for (Sample* s : both) {
      morkWriter::sWalkAll = s == &b;
      EXPECT_EQ(NS_OK, Commit(s->store, aKind));
    }
    morkWriter::sWalkAll = false;
    EXPECT_EQ(ReadFileText(Path("walked.mork")), ReadFileText(Path("listed.mork")));
  };
  auto edit = [&](const std::function<void(Sample&)>& aEdit) {
    for (Sample* s : both) aEdit(*s);
  };
  commitBoth(CommitKind::kSession);  // first commit rewrites
  commitBoth(CommitKind::kSession);  // nothing changed
  edit([&](Sample& s) { Set(Row(s.store, s.scope, 17), s.flags, "1"); });
  commitBoth(CommitKind::kSession);
  // Many rows, changed out of id order, some twice, some in a second scope.
  edit([&](Sample& s) {
    for (int i = 290; i > 0; i -= 7) Set(Row(s.store, s.scope, mdb_id(i)), s.flags, std::to_string(i));
    for (int i = 3; i < 300; i += 11) Set(Row(s.store, s.scope, mdb_id(i)), s.subject, "again " + std::to_string(i));
    mdb_scope other = Token(s.store, "other");
    for (int i = 40; i > 0; --i) Set(Row(s.store, other, mdb_id(i * 5)), s.from, "loose " + std::to_string(i));
    EXPECT_EQ(NS_OK, Row(s.store, s.scope, 44)->CutColumn(mEnv, s.from));
  });
  commitBoth(CommitKind::kLarge);
  // New rows, enough to grow the row map, plus edits of old ones.
  edit([&](Sample& s) {
    for (int i = 1000; i < 1700; ++i) Set(Row(s.store, s.scope, mdb_id(i)), s.subject, "new " + std::to_string(i));
    Set(Row(s.store, s.scope, 5), s.subject, "changed 5");
  });
  commitBoth(CommitKind::kSession);
  // Tables: many new ones, members added, cut and moved, a meta row.
  edit([&](Sample& s) {
    mdb_kind thread = Token(s.store, "ns:msg:db:table:kind:thread");
    for (int t = 2; t < 400; t += 3) {
      nsCOMPtr<nsIMdbTable> table = Table(s.store, s.scope, mdb_id(t), thread);
      for (int i = t; i < t + 3; ++i) EXPECT_EQ(NS_OK, table->AddRow(mEnv, Row(s.store, s.scope, mdb_id(i))));
    }
  });
  commitBoth(CommitKind::kSession);
  edit([&](Sample& s) {
    mdb_kind thread = Token(s.store, "ns:msg:db:table:kind:thread");
    for (int t = 398; t > 2; t -= 9) {
      nsCOMPtr<nsIMdbTable> table = Table(s.store, s.scope, mdb_id(t), thread);
      EXPECT_EQ(NS_OK, table->AddRow(mEnv, Row(s.store, s.scope, mdb_id(t + 500))));
      EXPECT_EQ(NS_OK, table->CutRow(mEnv, Row(s.store, s.scope, mdb_id(t))));
    }
    nsCOMPtr<nsIMdbTable> first = Table(s.store, s.scope, 1, s.kind);
    mdb_pos pos = -1;
    EXPECT_EQ(NS_OK, first->MoveRow(mEnv, Row(s.store, s.scope, 30), -1, 0, &pos));
    Set(Row(s.store, s.scope, 31), s.flags, "moved too");
  });
  commitBoth(CommitKind::kSession);
  // After a rewrite, appends go on from the lists again.
  edit([&](Sample& s) { Set(Row(s.store, s.scope, 9), s.flags, "x"); });
  commitBoth(CommitKind::kCompress);
  edit([&](Sample& s) {
    Set(Row(s.store, s.scope, 1200), s.flags, "y");
    Set(Row(s.store, s.scope, 2), s.flags, "z");
  });
  commitBoth(CommitKind::kSession);
  EXPECT_NE(std::string::npos, ReadFileText(Path("listed.mork")).find("@$${"));
  a.store = nullptr;
  EXPECT_EQ("ok\n" + DumpStoreText(mEnv, b.store), DumpFile(Path("listed.mork")));
}
