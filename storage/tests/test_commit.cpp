// Writing stores: round trips through full and appended commits, the
// choice between them, the waste measure, and what a failed or torn commit
// leaves behind.
#include "MorkTestUtils.h"
#include "morkFile.h"
#include "morkWriter.h"
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <functional>
#include <vector>
#include "morkTable.h"
#include "morkParser.h"
#include "morkRow.h"
#include "morkRowObject.h"
#include "morkThumb.h"

namespace {

// A store with a table of message-like rows in scope "ns:msg:db:row:scope".
struct Sample {
  // The store comes with the tokens it handed out for its names. Tests go on using these tokens
  // after the store is closed and the file opened again, so the file has to bring back each name
  // under the same token.
  nsCOMPtr<nsIMdbStore> store;
  mdb_scope scope = 0;
  mdb_kind kind = 0;
  mdb_column subject = 0, from = 0, flags = 0;
};

}  // namespace

class MorkCommitTest : public MorkTest {
 protected:
  // A directory iterator gives names in no set order, so they are sorted before a test compares
  // them with a list written out in order.
  static std::vector<std::string> FilesIn(const std::string& aDir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(aDir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // lstat looks at the name itself, so a link reports its own mode and not its target's. A failed
  // call gives -1, which equals no mode, so a missing file fails the comparison. The mask drops
  // the file type and keeps the permission, set-id and sticky bits.
  static int ModeOf(const std::string& aPath) {
    struct stat st;
    return lstat(aPath.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  }

  // Fills table 1 with rows 1 to aRows and commits nothing, so each test picks its own first
  // commit. With aRows 0 the table exists but is empty. Odd rows get flags "1" and even ones "0",
  // and senders repeat every three rows, which the look-up tests and the cut tests count on.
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
      // Parentheses, the dollar sign and the backslash have a meaning in the file's syntax, so
      // each subject makes the writer escape and the reader undo it. The C++ literal ends in one
      // backslash, the last byte of the value.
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
  // DumpFile puts "ok" on a line before the content when a file reads without error, and an error
  // line otherwise. Adding the same line to the dump in memory lets one comparison check both the
  // open and the content.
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
  // The 200 bytes take the file past 128, but the size that counts is the one before the commit.
  // So this commit still rewrites, with no group mark in the text, and the one after it, finding
  // the longer file, is the first to append.
  Set(row, Token(store, "subject"), std::string(200, 'x'));
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kLarge));
  text = ReadFileText(Path("b.mork"));
  EXPECT_EQ(std::string::npos, text.find("@$${"));
  ASSERT_GT(text.size(), 128u);
  Set(row, Token(store, "subject"), "short");
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kLarge));
  text = ReadFileText(Path("b.mork"));
  // A group opens with "@$${" and its end closes with "}@" and a newline. A full rewrite writes
  // neither opening nor end, so finding the opening is how these tests tell an append from a
  // rewrite.
  EXPECT_NE(std::string::npos, text.find("@$${"));
  EXPECT_NE(std::string::npos, text.find("}@\n"));
}

TEST_F(MorkCommitTest, CleanStoreAppendsNothing) {
  Sample s = MakeSample(Path("c.mork"), 5);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  std::string before = ReadFileText(Path("c.mork"));
  uint32_t steps = 0;
  // With nothing dirty the thumb is done in its first step and the file keeps its exact bytes; an
  // empty group would show up here as growth.
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession, &steps));
  EXPECT_EQ(1u, steps);
  EXPECT_EQ(before, ReadFileText(Path("c.mork")));
}

TEST_F(MorkCommitTest, ThumbSteppedToCompletionAndDoneStaysDone) {
  Sample s = MakeSample(Path("d.mork"), 3);
  nsIMdbThumb* raw = nullptr;
  ASSERT_EQ(NS_OK, s.store->CompressCommit(mEnv, &raw));
  // The call hands over a reference the caller owns, so the raw pointer is adopted without adding
  // another. A plain assignment would count it twice and leak the thumb.
  nsCOMPtr<nsIMdbThumb> thumb = dont_AddRef(raw);
  mdb_count total = 0, current = 0;
  mdb_bool done = 0, broken = 0;
  uint32_t steps = 0;
  mdb_count lastCurrent = 0;
  // The loop ends on done alone, so the cap of 20 steps is what stops a thumb that never gets
  // there. Progress may stand still between steps but must not go back, and at the end current has
  // to equal total.
  while (!done) {
    ASSERT_EQ(NS_OK, thumb->DoMore(mEnv, &total, &current, &done, &broken));
    EXPECT_GE(current, lastCurrent);
    lastCurrent = current;
    ASSERT_LT(++steps, 20u);
  }
  EXPECT_FALSE(broken);
  EXPECT_EQ(total, current);
  // A caller may step once more after the end: the call must still succeed and report done, not
  // start the commit over or report it broken.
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
  // Each edit runs on the store the earlier ones left, and the file is read back after each
  // commit. The steps therefore build on one another, and the name in the trace tells which one
  // broke the match.
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  // The edits hold references to s and table, so both must outlive the list. The binary value is
  // built with an explicit length of 6, since its second byte is a zero and a plain literal would
  // stop after "a". It also carries a newline, a byte above 127 and a closing parenthesis.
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
         // The sample ends at row 12, so asking for row 40 creates it. The group then has to carry
         // a new row and its place in the table together.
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
  // Full rewrites would pass the comparisons above just as well. The group mark shows that the
  // file did end up with appended groups.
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
  // A missing cell is no error: the call returns NS_OK with a null cell. The count of two below
  // shows that the other cells of the row, subject and flags, came through the cut.
  EXPECT_EQ(NS_OK, again->GetCell(mEnv, s.from, &cell));
  EXPECT_EQ(nullptr, cell);
  mdb_count count = 0;
  EXPECT_EQ(NS_OK, again->GetCount(mEnv, &count));
  EXPECT_EQ(2u, count);
}

TEST_F(MorkCommitTest, RowsOfManyCellsReadBack) {
  // The counts lie below 64, on it, one past it and far past it, so a row is read back on both
  // sides of that size. Each cell has a column name of its own, so none replaces another, and up
  // to 300 names go through the file as well.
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
  // A priority above 9 is held at 9, so 12 reads back as 9 and the status in the file is the
  // single digit in "(s=9".
  ASSERT_EQ(NS_OK, table->SetTablePriority(mEnv, 12));
  mdb_priority prio = 0;
  EXPECT_EQ(NS_OK, table->GetTablePriority(mEnv, &prio));
  EXPECT_EQ(9, prio);
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kCompress));
  std::string text = ReadFileText(Path("g.mork"));
  // No written line may pass 78 characters, so the 200-byte value has to be broken over several.
  // The last check of this test finds its 200 letters in one run again, which shows that the
  // reader joins the pieces without leaving a break in the value.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 78u) << line;
  // In the file the newline of the value becomes "$0A" and the closing parenthesis gets a
  // backslash before it. Written bare, the parenthesis would end the cell after "b".
  EXPECT_NE(std::string::npos, text.find("a$0Ab\\)c"));
  EXPECT_NE(std::string::npos, text.find("(s=9"));
  store = nullptr;
  EXPECT_NE(std::string::npos, DumpFile(Path("g.mork")).find("subject=" + std::string(200, 'y')));
}

TEST_F(MorkCommitTest, VerboseWritingReadsBack) {
  // The flag belongs to the environment, not the store, so it is set before the commit. Only the
  // content read back is compared, which leaves the wording of verbose output free to change.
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
  // Both results start with values the call must not leave, 99 and true, so a call that returned
  // without writing them would fail the two checks.
  mdb_percent waste = 99;
  mdb_bool should = 1;
  ASSERT_EQ(NS_OK, s.store->ShouldCompress(mEnv, 10, &waste, &should));
  EXPECT_EQ(0u, waste);  // only ever fully rewritten
  EXPECT_FALSE(should);

  // The group positions are set by hand and the file is stretched to a round length, so the
  // percentage can be worked out without writing real groups. Position 5000 in 10000 bytes gives
  // 50, while the first position, 100, would give 1 or 99: the second one counts here. Waste equal
  // to the asked percentage is already enough to compress.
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
  // The length is 5368709120 bytes and the position half of it. Cut to 32 bits the length would be
  // 1073741824, less than the position, and the result could not be 50. With the second position
  // at 0, the first one is the one measured.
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
  // The yarn points at the string's own bytes without copying, so the string has to live through
  // the call. The id starts as 1, a real row, so a look-up that finds nothing must overwrite it:
  // the answer for no match is 0xFFFFFFFF together with NS_OK. The row comes back with a
  // reference, or null, and is released here.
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
  // The look-up for "never stored" must not leave that value behind in the store as something to
  // write. If it did, this commit would append and the bytes would differ.
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kSession));
  EXPECT_EQ(before, ReadFileText(Path("i.mork")));
  // Cuts and changes reach the index.
  mdbOid oid = {s.scope, 1};
  nsIMdbRow* raw = nullptr;
  ASSERT_EQ(NS_OK, store->GetRow(mEnv, &oid, &raw));
  nsCOMPtr<nsIMdbRow> row1 = dont_AddRef(raw);
  ASSERT_EQ(NS_OK, row1->CutColumn(mEnv, s.flags));
  // Row 1 no longer has the cell, so the next odd row answers. The earlier look-ups in this column
  // had already run, so the cut has to change what a later search finds.
  EXPECT_EQ(3u, find(s.flags, "1"));
  Set(row1, s.subject, "moved");
  EXPECT_EQ(1u, find(s.subject, "moved"));
  EXPECT_EQ(0xFFFFFFFFu, find(s.subject, "Subject number 1 with (parens) and $dollars\\"));
}

TEST_F(MorkCommitTest, TooManyIndexesIsAnError) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("j.mork"));
  mdb_scope scope = Token(store, "r");
  Set(Row(store, scope, 1), Token(store, "c0"), "x");
  // Each round searches a column not searched before. The first eight succeed, even where no row
  // has the column, and the ninth, c8, fails with an error in the log. A search that finds nothing
  // thus counts towards the limit too.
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
  // This change is made once, before all the failures. It has to survive each of them in memory
  // and reach the file with the commit at the end.
  Set(Row(s.store, s.scope, 2), s.subject, "new value");
  // A budget is the number of bytes written before writes start to fail: 0 stops the first byte,
  // and half the old size stops well inside the content. The small ones stop around the start of
  // the file.
  for (int64_t budget : {int64_t(0), int64_t(1), int64_t(33), int64_t(100), int64_t(old.size() / 2)}) {
    SCOPED_TRACE(budget);
    morkStdioFile::sFailWritesAfterBytes = budget;
    EXPECT_NE(NS_OK, Commit(s.store, CommitKind::kCompress));
    // The switch is static and shared by all stores, so it goes back to -1, meaning no failure,
    // before anything else is written. The check on the commit before it is an EXPECT, which does
    // not return and so cannot skip this line.
    morkStdioFile::sFailWritesAfterBytes = -1;
    EXPECT_EQ(old, ReadFileText(Path("k.mork")));
    EXPECT_EQ(std::vector<std::string>{"k.mork"}, FilesIn(mDir)) << "a failed commit leaves no temporary";
  }
  // A session commit would normally append a group. After a failed rewrite it has to write the
  // store whole instead, and the dump of the file shows that the change to row 2 arrived.
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession));
  EXPECT_EQ("ok\n" + DumpStoreText(mEnv, s.store), DumpFile(Path("k.mork")));
}

// An appended group that fails at any byte is cut off again; the next
// commit is a full rewrite, so no change is lost.
TEST_F(MorkCommitTest, FailedAppendIsCutAndNextCommitIsFull) {
  Sample s = MakeSample(Path("l.mork"), 8);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  const std::string old = ReadFileText(Path("l.mork"));
  int failed = 0;
  for (int64_t budget = 0; budget < 200; budget += 7) {
    SCOPED_TRACE(budget);
    // A new value in each round makes sure there is something to write. With the same text again,
    // a round could find nothing changed and never reach the budget.
    Set(Row(s.store, s.scope, 2), s.subject, "attempt " + std::to_string(budget));
    Set(Row(s.store, s.scope, 3), s.subject, "second " + std::to_string(budget));
    morkStdioFile::sFailWritesAfterBytes = budget;
    nsresult rv = Commit(s.store, CommitKind::kSession);
    morkStdioFile::sFailWritesAfterBytes = -1;
    if (rv == NS_OK) break;  // the budget covered the whole group
    ++failed;
    EXPECT_EQ(old, ReadFileText(Path("l.mork")));
    // This flag is how a failure reaches the next commit: while it is set, the store must not
    // append, because the changes of the lost group are in no file.
    EXPECT_TRUE(morkStore::FromMdbStore(s.store)->mStore_NeedFullCommit);
  }
  EXPECT_GT(failed, 0) << "the write failure never happened";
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
  // The store is closed before the test writes over its file, so no open store is left working on
  // bytes that change under it.
  s.store = nullptr;
  ASSERT_GT(full.size(), base.size());
  // The first cut leaves no byte of the group, and the last one drops two bytes. Dropping one
  // would remove just the newline after "}@", and the group would then be complete and count.
  for (size_t cut = base.size(); cut < full.size() - 1; ++cut) {
    SCOPED_TRACE(cut);
    WriteFileText(Path("m.mork"), full.substr(0, cut));
    ASSERT_EQ(baseDump, DumpFile(Path("m.mork")));
    nsCOMPtr<nsIMdbStore> store = OpenStore(Path("m.mork"));
    ASSERT_TRUE(store);
    // The group opens with "@$${1{@", perhaps after a newline. Either way seven bytes reach past
    // the id and the brace behind it, so the reader has seen id 1 and the next group must get at
    // least 2. With fewer bytes the id may still be cut short.
    if (cut >= base.size() + 7) {
      EXPECT_GE(morkStore::FromMdbStore(store)->mStore_CommitGroupIdentity, 2u);
    }
    // The new change goes to row 4, not to the torn group's row 2. If the append left any of the
    // torn text in a form the reader takes, the old subject would come back in row 2, which the
    // last check of the round would find.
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
  // The added group has a start and an end, but the end is the abort form with "~~" in place of an
  // id. Its change to row 2 must be dropped and the file still open without error.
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
  // The static switch makes the second store walk all its tables and rows, while the first relies
  // on its dirty lists. It is set per store inside the loop and cleared before the files are
  // compared byte for byte.
  auto commitBoth = [&](CommitKind aKind) {
    for (Sample* s : both) {
      morkWriter::sWalkAll = s == &b;
      EXPECT_EQ(NS_OK, Commit(s->store, aKind));
    }
    morkWriter::sWalkAll = false;
    EXPECT_EQ(ReadFileText(Path("walked.mork")), ReadFileText(Path("listed.mork")));
  };
  // The same edit runs on both stores in the same order. This matters because tokens and positions
  // follow from the order of calls, and a difference there would change the bytes without any
  // fault in the lists.
  auto edit = [&](const std::function<void(Sample&)>& aEdit) {
    for (Sample* s : both) aEdit(*s);
  };
  commitBoth(CommitKind::kSession);  // first commit rewrites
  commitBoth(CommitKind::kSession);  // nothing changed
  edit([&](Sample& s) { Set(Row(s.store, s.scope, 17), s.flags, "1"); });
  commitBoth(CommitKind::kSession);
  // Many rows, changed out of id order, some twice, some in a second scope.
  edit([&](Sample& s) {
    // The first loop goes down from 290 to 3 in sevens and the second up from 3 in elevens. They
    // meet at rows 3, 80, 157 and 234, which are changed twice and must still be written as the
    // walk writes them.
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
    // Tables 2, 5 and so on up to 398 each take three rows, their own id and the two after it.
    // Past row 300 the rows do not exist yet and are created here, so new tables and new rows
    // share one group.
    for (int t = 2; t < 400; t += 3) {
      nsCOMPtr<nsIMdbTable> table = Table(s.store, s.scope, mdb_id(t), thread);
      for (int i = t; i < t + 3; ++i) EXPECT_EQ(NS_OK, table->AddRow(mEnv, Row(s.store, s.scope, mdb_id(i))));
    }
  });
  commitBoth(CommitKind::kSession);
  edit([&](Sample& s) {
    mdb_kind thread = Token(s.store, "ns:msg:db:table:kind:thread");
    // Nine is a multiple of the three used above, so each id from 398 down to 11 names a table
    // that exists. Each gains a new row at t + 500 and loses its first one, so a table's change
    // holds an added and a cut member at once.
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
  // The file written from the lists is compared with the content of the other store. Equal bytes
  // could still be equally wrong, so this checks that they also read back as the right content.
  a.store = nullptr;
  EXPECT_EQ("ok\n" + DumpStoreText(mEnv, b.store), DumpFile(Path("listed.mork")));
}

// The rewrite never goes through a name someone else planted: neither the
// old fixed temporary name nor anything else beside the store is followed.
TEST_F(MorkCommitTest, RewriteFollowsNoPlantedLink) {
  Sample s = MakeSample(Path("p.mork"), 6);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  const std::string victim = Path("victim");
  WriteFileText(victim, "precious");
  // The mode is set outright because the one the file was created with depends on the umask. The
  // check after the rewrite can then expect exactly 0644.
  chmod(victim.c_str(), 0644);
  ASSERT_EQ(0, symlink(victim.c_str(), Path("p.mork.tmp").c_str()));
  Set(Row(s.store, s.scope, 2), s.subject, "rewritten");
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  EXPECT_EQ("precious", ReadFileText(victim));
  EXPECT_EQ(0644, ModeOf(victim));
  struct stat st;
  ASSERT_EQ(0, lstat(Path("p.mork").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the store must stay a plain file";
  ASSERT_EQ(0, lstat(Path("p.mork.tmp").c_str(), &st));
  // The link stays where it was, while the next test expects a plain file under the same name to
  // be removed. The cleanup has to tell the two apart.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The extra parentheses are needed: without them the macro would split its arguments at the
  // commas inside the braces.
  EXPECT_EQ((std::vector<std::string>{"p.mork", "p.mork.tmp", "victim"}), FilesIn(mDir));
  EXPECT_EQ("ok\n" + DumpStoreText(mEnv, s.store), DumpFile(Path("p.mork")));
}

// A rewrite removes the temporary an older version's crash left under the
// fixed name, and temporaries of the current naming whose writer is gone.
TEST_F(MorkCommitTest, RewriteRemovesStaleTemporaries) {
  Sample s = MakeSample(Path("q.mork"), 4);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  WriteFileText(Path("q.mork.tmp"), std::string(1000, 'z'));
  // A pid that cannot run: above the kernel's largest.
  WriteFileText(Path("q.mork.tmp-99999999-0123456789abcdef"), "stale");
  Set(Row(s.store, s.scope, 2), s.subject, "again");
  // This one rewrite has to clear both leftovers and keep its own new file. The directory listing
  // afterwards may show the store alone.
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  EXPECT_EQ(std::vector<std::string>{"q.mork"}, FilesIn(mDir));
  EXPECT_EQ("ok\n" + DumpStoreText(mEnv, s.store), DumpFile(Path("q.mork")));
}

// A store file the program creates is the user's alone, whatever the
// umask; a rewrite, a commit in place and a new store over an old file keep
// the mode the file has.
TEST_F(MorkCommitTest, StoreFileModes) {
  // With a umask of 022 or 0, a file created with the usual open mode would end up as 0644 or
  // 0666. Finding 0600 under both shows that the program asks for it and does not lean on the
  // umask.
  for (mode_t mask : {mode_t(022), mode_t(0)}) {
    SCOPED_TRACE(mask);
    mode_t old = umask(mask);
    const std::string path = Path(mask ? "n.mork" : "open.mork");
    Sample s = MakeSample(path, 3);
    // The mode is checked before any commit too, since the file already exists once the store is
    // created and must not be open to others even for that time.
    EXPECT_EQ(0600, ModeOf(path));
    ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
    EXPECT_EQ(0600, ModeOf(path));
    // A mode the user chose stays through every kind of write.
    chmod(path.c_str(), 0640);
    Set(Row(s.store, s.scope, 2), s.subject, "again");
    // A rewrite puts a new file in the old one's place, so 0640 survives only if it is carried
    // over. The session commit after it writes into the same file. Both paths are checked because
    // they keep the mode in different ways.
    ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
    EXPECT_EQ(0640, ModeOf(path));
    Set(Row(s.store, s.scope, 2), s.subject, "in place");
    ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession));
    EXPECT_EQ(0640, ModeOf(path));
    s.store = nullptr;
    nsCOMPtr<nsIMdbFile> file;
    // Creating a new file over an existing one empties it but keeps its mode, as the two checks
    // after it show.
    ASSERT_EQ(NS_OK, mFactory->CreateNewFile(mEnv, nullptr, path.c_str(), getter_AddRefs(file)));
    file = nullptr;
    EXPECT_EQ(0640, ModeOf(path));
    EXPECT_EQ("", ReadFileText(path));
    // The umask belongs to the whole process, so the value saved at the start of the round is put
    // back for the tests that follow.
    umask(old);
  }
}

TEST_F(MorkCommitTest, NewStoreIsNotCreatedThroughALink) {
  const std::string victim = Path("victim.txt");
  WriteFileText(victim, "untouched");
  ASSERT_EQ(0, symlink(victim.c_str(), Path("linked.mork").c_str()));
  nsIMdbFile* file = nullptr;
  // The name is a link to a file that exists. Following it would empty the target, so creation
  // must fail, give back no file and leave the target's text as it was.
  EXPECT_NE(NS_OK, mFactory->CreateNewFile(mEnv, nullptr, Path("linked.mork").c_str(), &file));
  EXPECT_EQ(nullptr, file);
  if (file) file->Release();
  mEnv->ClearErrors();
  EXPECT_EQ("untouched", ReadFileText(victim));
}

// A table that held fewer than 4 rows when it became dirty is written whole
// from its first change; a larger one writes the change alone.
TEST_F(MorkCommitTest, SmallTableIsRewrittenFromItsFirstChange) {
  for (int rows : {1, 3, 4, 8}) {
    SCOPED_TRACE(rows);
    std::string path = Path("small" + std::to_string(rows) + ".mork");
    Sample s = MakeSample(path, rows);
    // Three loose rows of 60 bytes each bring even the one-row sample past 128 bytes. Without them
    // the session commit could be a full rewrite, and there would be no group to look at.
    for (int i = 0; i < 3; ++i) Set(Row(s.store, s.scope, mdb_id(100 + i)), s.subject, std::string(60, 'x'));
    ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
    const std::string before = ReadFileText(path);
    nsCOMPtr<nsIMdbTable> table = Table(s.store, s.scope, 1, s.kind);
    nsCOMPtr<nsIMdbRow> added = Row(s.store, s.scope, 50);
    ASSERT_EQ(NS_OK, table->AddRow(mEnv, added));
    ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kSession));
    const std::string after = ReadFileText(path);
    // The old bytes must still stand at the start of the file, or cutting them off by length would
    // not leave just the new group.
    ASSERT_EQ(0u, after.rfind(before, 0)) << "the commit must append";
    const std::string group = after.substr(before.size());
    // A table written whole is marked "{-1:" in the group. The row counts are those before row 50
    // is added: 3 gives the mark although the table then holds 4 rows, and 4 does not.
    bool whole = group.find("{-1:") != std::string::npos;
    EXPECT_EQ(rows < 4, whole) << group;
    EXPECT_EQ("ok\n" + DumpStoreText(mEnv, s.store), DumpFile(path));
  }
}

// An appended group on an empty file starts with the magic line so the file
// stays a store; on a short file that has it, it is not written twice.
TEST_F(MorkCommitTest, MagicLineBeforeAGroupOnAShortFile) {
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty);
    std::string path = Path(empty ? "e.mork" : "f.mork");
    WriteFileText(path, empty ? "" : MORK_MAGIC "\n");
    nsIMdbFile* file = nullptr;
    ASSERT_EQ(NS_OK, mFactory->OpenOldFile(mEnv, nullptr, path.c_str(), 0, &file));
    nsCOMPtr<nsIMdbFile> holder = dont_AddRef(file);
    mdbOpenPolicy policy = {};
    nsIMdbStore* raw = nullptr;
    ASSERT_EQ(NS_OK, mFactory->CreateNewFileStore(mEnv, nullptr, file, &policy, &raw));
    nsCOMPtr<nsIMdbStore> store = dont_AddRef(raw);
    Set(Row(store, Token(store, "r"), 1), Token(store, "subject"), "hi");
    morkEnv* ev = Ev();
    // The large commit is made directly, not through the store, because the store would choose a
    // full rewrite for a file this short. This is how the appending path gets to run on an empty
    // file and on one with just the magic line.
    morkThumb* thumb = morkThumb::Make_LargeCommit(ev, ev->mEnv_Heap, morkStore::FromMdbStore(store));
    ASSERT_TRUE(thumb);
    nsCOMPtr<nsIMdbThumb> thumbHolder = dont_AddRef(static_cast<nsIMdbThumb*>(thumb));
    mdb_bool done = 0, broken = 0;
    while (!done && !broken) ASSERT_EQ(NS_OK, thumb->DoMore(mEnv, nullptr, nullptr, &done, &broken));
    ASSERT_FALSE(broken);
    const std::string text = ReadFileText(path);
    ASSERT_LT(text.size(), 200u);
    EXPECT_EQ(0u, text.rfind(MORK_MAGIC "\n", 0)) << text;
    // The first and the last place of the magic text are the same, so it stands in the file
    // exactly once. Together with the check before it, that place is the start.
    EXPECT_EQ(text.find(MORK_MAGIC), text.rfind(MORK_MAGIC)) << text;
    EXPECT_NE(std::string::npos, text.find("@$${1{@")) << text;
    store = nullptr;
    EXPECT_NE(std::string::npos, DumpFile(path).find("subject=hi")) << DumpFile(path);
  }
}

// "(s=5u)" gives the table its priority and uniqueness, and the rewrite
// gives them back.
TEST_F(MorkCommitTest, TablePriorityAndUniquenessFromStatus) {
  // The digit is the priority, and a "u" in either case makes the table unique. Another letter
  // does not: "7v" gives priority 7 and a table that is not unique.
  struct Case {
    const char* status;
    mdb_priority priority;
    bool unique;
  } const kCases[] = {{"5u", 5, true}, {"9", 9, false}, {"0U", 0, true}, {"7v", 7, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    std::string path = Path("s.mork");
    WriteFileText(path, std::string(MORK_MAGIC "\n< <(a=c)> (80=subject)(81=msgs)>\n{1:^81 {(k^81:c)(s=") +
                            c.status + ")} [1(^80=x)] }\n");
    nsCOMPtr<nsIMdbStore> store = OpenStore(path);
    ASSERT_TRUE(store) << mLog->mFirst;
    mdb_count count = 0;
    mdb_bool unique = 2;
    nsIMdbTable* raw = nullptr;
    // The text uses token 81 as both the scope and the kind of the table, so the same number is
    // passed twice.
    ASSERT_EQ(NS_OK, store->GetTableKind(mEnv, 0x81, 0x81, &count, &unique, &raw));
    nsCOMPtr<nsIMdbTable> table = dont_AddRef(raw);
    ASSERT_TRUE(table);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(c.unique, bool(unique));
    morkTable* t = morkTable::FromMdbTable(table);
    ASSERT_TRUE(t);
    EXPECT_EQ(c.priority, t->mTable_Priority);
    EXPECT_EQ(c.unique, t->IsTableUnique());
    ASSERT_EQ(NS_OK, Commit(store, CommitKind::kCompress));
    std::string written = ReadFileText(path);
    std::string expected = "(s=" + std::to_string(c.priority) + (c.unique ? "u" : "");
    EXPECT_NE(std::string::npos, written.find(expected)) << written;
  }
}

// A hostile file cannot make the reader hold an unbounded value or row: past
// the limits the open fails with an error, and memory stays near the limit.
TEST_F(MorkCommitTest, ReadLimitsRefuseHugeValuesAndRows) {
  // The limits are static and apply to any file read afterwards, so they are saved here and put
  // back at the end. The checks between are all EXPECTs, which do not return early, so the last
  // line is reached.
  const MorkReadLimits saved = MorkReadLimits::sCurrent;
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  std::string bigValue(200000, 'v');
  std::string bigEscaped;
  // Each "$41" is three characters in the file and one byte in the value. The 70000 bytes after
  // decoding are just over the limit of 65536, so the case is refused whether the limit counts the
  // text or the value.
  for (int i = 0; i < 70000; ++i) bigEscaped += "$41";
  std::string manyCells;
  // Each cell names a different column. Repeated columns could replace one another and leave the
  // row with few cells, however long the text.
  for (int i = 0; i < 3000; ++i) manyCells += "(^" + std::to_string(100 + i) + "=x)";
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "/*";
  for (int i = 0; i < 100; ++i) deep += "*/";
  const std::string head = MORK_MAGIC "\n< <(a=c)> (80=subject)>\n";
  const Case kCases[] = {
      {"plain value", head + "[1(^80=" + bigValue + ")]\n", "value too large"},
      {"escaped value", head + "[1(^80=" + bigEscaped + ")]\n", "value too large"},
      {"alias value", head + "<(A1=" + bigValue + ")>\n", "value too large"},
      {"column name", head + "[1(" + std::string(200000, 'n') + "=x)]\n", "value too large"},
      {"cells in a row", head + "[1" + manyCells + "]\n", "too many cells in row"},
      {"comment nesting", head + deep + "\n", "comments nested too deep"},
  };
  MorkReadLimits low;
  low.mMaxValueSize = 65536;
  low.mMaxRowCells = 1000;
  low.mMaxNesting = 50;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each text is read twice. Under the saved limits it must open, which shows that the text
    // itself is well formed, so the error under the low limits can come from nothing but the
    // limit.
    MorkReadLimits::sCurrent = saved;
    EXPECT_EQ(0u, DumpText(c.text).rfind("ok\n", 0)) << "the default limits take it";
    MorkReadLimits::sCurrent = low;
    EXPECT_EQ("error: " + c.error + "\n", DumpText(c.text));
  }

  // A value of 48 MB under a 64 KiB limit: the reader stops long before it
  // has held a copy (the high-water mark of the process barely moves).
  std::string huge = head + "[1(^80=" + std::string(48u << 20, 'v') + ")]\n";
  WriteFileText(Path("huge.mork"), huge);
  huge.clear();
  huge.shrink_to_fit();
  MorkReadLimits::sCurrent = low;
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ("error: value too large\n", DumpFile(Path("huge.mork")));
  getrusage(RUSAGE_SELF, &after);
  // On Linux ru_maxrss counts KiB, so the bound is 16 MiB, a third of the value's 48 MiB. A reader
  // that collected the whole value before checking its size would need far more.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB more at the peak";
  MorkReadLimits::sCurrent = saved;
}

// Rows read from a file repeat the same short literal values; changing the
// value of one row, then writing (appended and in full), leaves the others'.
TEST_F(MorkCommitTest, RepeatedLiteralValuesStayEachRowsOwn) {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=flags)(81=date)>\n";
  // Row ids are hexadecimal in the file, so row 10 is written as "a". The rows name no scope, and
  // the look-ups below find them in scope 'r'.
  for (int i = 1; i <= 40; ++i) text += "[" + DumpHex(mdb_id(i)) + "(^80=0)(^81=6553f100)]\n";
  std::string path = Path("rows.mork");
  for (CommitKind kind : {CommitKind::kLarge, CommitKind::kCompress}) {
    SCOPED_TRACE(int(kind));
    WriteFileText(path, text);
    {
      nsCOMPtr<nsIMdbStore> store = OpenStore(path);
      ASSERT_TRUE(store);
      mdb_column flags = Token(store, "flags"), date = Token(store, "date");
      nsCOMPtr<nsIMdbRow> row = Row(store, 'r', 7);
      ASSERT_EQ("0", Get(row, flags));
      Set(row, flags, "1");
      Set(Row(store, 'r', 8), date, "6553f101");
      // Row 6 had the same literal "0" as row 7. It is read right after row 7 changes, so a value
      // shared between rows and changed in place would show up here before anything is written.
      EXPECT_EQ("0", Get(Row(store, 'r', 6), flags));
      ASSERT_EQ(NS_OK, Commit(store, kind));
    }
    // The first store is gone by now, so these values come from the file. All 40 rows are checked,
    // and just row 7's flags and row 8's date may differ from the text.
    nsCOMPtr<nsIMdbStore> store = OpenStore(path);
    ASSERT_TRUE(store);
    mdb_column flags = Token(store, "flags"), date = Token(store, "date");
    for (mdb_id id = 1; id <= 40; ++id) {
      SCOPED_TRACE(id);
      EXPECT_EQ(id == 7 ? "1" : "0", Get(Row(store, 'r', id), flags));
      EXPECT_EQ(id == 8 ? "6553f101" : "6553f100", Get(Row(store, 'r', id), date));
    }
  }
}

// A mail summary's shape: rows with ids spread like mbox offsets, and a
// table per thread, most of one row. Tables that grow past their first
// row, shrink to none and grow again, and the maps that grow under them,
// keep every row where it was, in memory and read back.
TEST_F(MorkCommitTest, ThreadTablesOfOneRowAndSpreadIdsReadBackWhole) {
  Sample s = MakeSample(Path("spread.mork"), 0);
  mdb_kind threadKind = Token(s.store, "ns:msg:db:table:kind:thread");
  const uint32_t kMessages = 3000;
  // The ids are 8191 apart, from 7 for message 0 to 24564816 for message 2999, so they are far
  // from the dense 1 to n of the other tests.
  auto idOf = [](uint32_t i) { return mdb_id(i * 8191u + 7u); };
  nsCOMPtr<nsIMdbTable> all = Table(s.store, s.scope, 1, s.kind);
  // This is the expected result, kept apart from the store: for each thread, its row ids in table
  // order. An empty list means that no table was made for that number.
  std::vector<std::vector<mdb_id>> members(kMessages);
  for (uint32_t i = 0; i < kMessages; ++i) {
    nsCOMPtr<nsIMdbRow> row = Row(s.store, s.scope, idOf(i));
    Set(row, s.subject, "message " + std::to_string(i));
    ASSERT_EQ(NS_OK, all->AddRow(mEnv, row));
    // Thread i is found under the id of its first message.
    uint32_t thread = i % 7 == 3 ? i - 1 : i;
    nsCOMPtr<nsIMdbTable> table = Table(s.store, s.scope, idOf(thread), threadKind);
    mdb_seed before = 0, after = 0;
    table->GetSeed(mEnv, &before);
    ASSERT_EQ(NS_OK, table->AddRow(mEnv, row));
    table->GetSeed(mEnv, &after);
    EXPECT_NE(before, after) << "a cursor can tell the table changed";
    members[thread].push_back(idOf(i));
  }
  // Every ninth thread loses its rows and gets one back.
  for (uint32_t t = 0; t < kMessages; t += 9) {
    if (members[t].empty()) continue;
    nsCOMPtr<nsIMdbTable> table = Table(s.store, s.scope, idOf(t), threadKind);
    for (mdb_id id : members[t]) ASSERT_EQ(NS_OK, table->CutRow(mEnv, Row(s.store, s.scope, id)));
    // The count starts at 1 so that a call that wrote nothing could not pass for an empty table.
    mdb_count count = 1;
    table->GetCount(mEnv, &count);
    ASSERT_EQ(0u, count);
    // The row that comes in belongs to another message and is not taken out of any other table, so
    // one row can be in several threads. The remainder keeps the number in range: thread 2997 gets
    // message 2.
    members[t] = {idOf((t + 5) % kMessages)};
    ASSERT_EQ(NS_OK, table->AddRow(mEnv, Row(s.store, s.scope, members[t][0])));
  }
  // The same checks run on the live store and on the one read back. An ASSERT in here returns from
  // the lambda, not from the test.
  auto check = [&](nsIMdbStore* aStore) {
    for (uint32_t t = 0; t < kMessages; ++t) {
      if (members[t].empty()) continue;
      mdbOid oid = {s.scope, idOf(t)};
      nsIMdbTable* raw = nullptr;
      ASSERT_EQ(NS_OK, aStore->GetTable(mEnv, &oid, &raw));
      ASSERT_TRUE(raw) << "thread " << t;
      nsCOMPtr<nsIMdbTable> table = dont_AddRef(raw);
      mdb_count count = 0;
      table->GetCount(mEnv, &count);
      ASSERT_EQ(members[t].size(), count) << "thread " << t;
      for (size_t pos = 0; pos < members[t].size(); ++pos) {
        mdbOid at = {};
        ASSERT_EQ(NS_OK, table->PosToOid(mEnv, mdb_pos(pos), &at));
        EXPECT_EQ(members[t][pos], at.mOid_Id) << "thread " << t << " at " << pos;
      }
    }
    for (uint32_t i = 0; i < kMessages; i += 13) {
      mdbOid oid = {s.scope, idOf(i)};
      mdb_bool has = 0;
      // HasRow is asked first because Row creates a row that is missing, so going straight to it
      // could hide a lost one.
      ASSERT_EQ(NS_OK, aStore->HasRow(mEnv, &oid, &has));
      EXPECT_TRUE(has) << i;
      EXPECT_EQ("message " + std::to_string(i), Get(Row(aStore, s.scope, idOf(i)), s.subject));
    }
  };
  check(s.store);
  ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
  const std::string dump = "ok\n" + DumpStoreText(mEnv, s.store);
  all = nullptr;
  s.store = nullptr;
  EXPECT_EQ(dump, DumpFile(Path("spread.mork")));
  nsCOMPtr<nsIMdbStore> again = OpenStore(Path("spread.mork"));
  ASSERT_TRUE(again);
  check(again);
}

// A store closed after its commit writes the same file, and its rows stay
// as they were instead of being packed.
TEST_F(MorkCommitTest, CommitBeforeClosingLeavesRowsUnpackedAndTheFileTheSame) {
  std::string files[2];
  for (int closing = 0; closing < 2; ++closing) {
    SCOPED_TRACE(closing ? "closing" : "staying open");
    files[closing] = Path(closing ? "closing.mork" : "open.mork");
    Sample s = MakeSample(files[closing], 6);
    mdb_column date = Token(s.store, "date");
    // Holding the rows keeps the same objects in hand through the commit, so their state can be
    // looked at afterwards.
    std::vector<nsCOMPtr<nsIMdbRow>> rows;
    for (int i = 1; i <= 6; ++i) {
      rows.push_back(Row(s.store, s.scope, mdb_id(i)));
      Set(rows.back(), date, std::to_string(1000 + i));
    }
    // The store must be told before the commit, since it is the commit that packs the rows or
    // leaves them.
    ASSERT_EQ(NS_OK, s.store->SetClosingAfterCommit(mEnv, closing != 0));
    ASSERT_EQ(NS_OK, Commit(s.store, CommitKind::kCompress));
    // Rows are packed after the commit of the store that stays open and not in the one about to
    // close. This line shows that the setting had an effect, and the comparison of the two files
    // shows that it did not reach the bytes.
    for (const auto& row : rows) EXPECT_EQ(closing == 0, morkRowObject::FromMdbRow(row)->mRowObject_Row->IsPacked());
  }
  EXPECT_EQ(ReadFileText(files[0]), ReadFileText(files[1]));
}
