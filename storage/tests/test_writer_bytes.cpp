// The writer's bytes: a store of varied content (every byte value, long
// values across line breaks, wide rows, charset forms, several scopes,
// tables with meta rows and flags, loose rows), packed, then changed and
// appended to, gives exactly the bytes the files in tests/data hold. Other
// programs and files already on disk rely on this text.
#include "MorkTestUtils.h"

namespace {

std::string Fixture(const std::string& aName) { return std::string(TW_TEST_DATA) + "/" + aName; }

struct Varied {
  nsCOMPtr<nsIMdbStore> store;
  mdb_scope msgs = 0, threads = 0, loose = 0;
  std::vector<mdb_column> cols;
  nsCOMPtr<nsIMdbTable> all, byThread;
  std::vector<nsCOMPtr<nsIMdbRow>> rows;
};

}  // namespace

class MorkWriterBytesTest : public MorkTest {
 protected:
  void SetForm(nsIMdbRow* aRow, mdb_column aCol, const std::string& aValue, mdb_cscode aForm) {
    mdbYarn y = {const_cast<char*>(aValue.data()), mdb_fill(aValue.size()), mdb_size(aValue.size()), 0, aForm,
                 nullptr};
    EXPECT_EQ(NS_OK, aRow->AddColumn(mEnv, aCol, &y));
  }

  Varied MakeVaried(const std::string& aPath) {
    Varied v;
    v.store = CreateStore(aPath);
    v.msgs = Token(v.store, "ns:msg:db:row:scope:msgs:all");
    v.threads = Token(v.store, "ns:msg:db:row:scope:threads:all");
    v.loose = Token(v.store, "loose");
    for (const char* name : {"subject", "sender", "message-id", "date", "flags", "size", "keywords", "x"})
      v.cols.push_back(Token(v.store, name));
    v.all = Table(v.store, v.msgs, 1, Token(v.store, "ns:msg:db:table:kind:msgs"));
    v.byThread = Table(v.store, v.threads, 7, Token(v.store, "ns:msg:db:table:kind:thread"));
    EXPECT_EQ(NS_OK, v.byThread->SetTablePriority(mEnv, 3));
    nsCOMPtr<nsIMdbRow> meta;
    mdbOid metaOid = {};
    EXPECT_EQ(NS_OK, v.byThread->GetMetaRow(mEnv, nullptr, &metaOid, getter_AddRefs(meta)));
    if (meta) Set(meta, v.cols[0], "thread meta (with) $ and \\");
    for (int i = 1; i <= 40; ++i) {
      nsCOMPtr<nsIMdbRow> row = Row(v.store, v.msgs, mdb_id(i * 37));
      std::string bytes;
      for (int b = 0; b < 256; b += 1 + i % 5) bytes += char((b + i) & 0xFF);
      Set(row, v.cols[0], "Subject " + std::to_string(i) + " (re: $5) back\\slash " + std::string(i * 3, 'q'));
      Set(row, v.cols[1], "user" + std::to_string(i % 4) + "@example.org");
      Set(row, v.cols[2], std::to_string(i));  // short enough to stand in the cell
      Set(row, v.cols[3], std::to_string(1700000000 + i * 3600));
      Set(row, v.cols[4], std::to_string(i % 3));
      if (i % 3 == 0) Set(row, v.cols[5], bytes);
      if (i % 4 == 0) SetForm(row, v.cols[6], "form " + std::to_string(i), mdb_cscode(0x55 + i % 2));
      if (i % 7 == 0) {
        // A wide row: many columns and a value far past the line length.
        for (int c = 0; c < 30; ++c)
          Set(row, Token(v.store, ("wide" + std::to_string(c)).c_str()), std::string(size_t(c % 9 + 1), 'a' + c % 26));
        Set(row, v.cols[7], std::string(300, 'z') + "\n" + std::string(100, ')'));
      }
      EXPECT_EQ(NS_OK, v.all->AddRow(mEnv, row));
      if (i % 2) {
        EXPECT_EQ(NS_OK, v.byThread->AddRow(mEnv, row));
      }
      v.rows.push_back(row);
    }
    for (int i = 1; i <= 5; ++i) {
      nsCOMPtr<nsIMdbRow> row = Row(v.store, v.loose, mdb_id(i));
      Set(row, v.cols[0], "loose row " + std::to_string(i));
      Set(row, v.cols[1], "user" + std::to_string(i % 4) + "@example.org");  // shared with the table rows
    }
    return v;
  }

  // Changes of each kind an appended group carries.
  void Change(Varied& v) {
    EXPECT_EQ(NS_OK, v.rows[0]->CutColumn(mEnv, v.cols[1]));
    Set(v.rows[1], v.cols[4], "5");
    Set(v.rows[2], v.cols[0], "a new subject with $ ) \\ and \x01\x7f\xff");
    EXPECT_EQ(NS_OK, v.all->CutRow(mEnv, v.rows[3]));
    mdb_pos actual = 0;
    EXPECT_EQ(NS_OK, v.all->MoveRow(mEnv, v.rows[10], 10, 2, &actual));
    for (int i = 41; i <= 44; ++i) {
      nsCOMPtr<nsIMdbRow> row = Row(v.store, v.msgs, mdb_id(i * 37));
      Set(row, v.cols[0], "added later " + std::to_string(i));
      Set(row, v.cols[2], std::to_string(i));
      EXPECT_EQ(NS_OK, v.all->AddRow(mEnv, row));
    }
    nsCOMPtr<nsIMdbTable> fresh = Table(v.store, v.threads, 9, Token(v.store, "ns:msg:db:table:kind:thread"));
    EXPECT_EQ(NS_OK, fresh->AddRow(mEnv, v.rows[5]));
  }
};

// Set TW_WRITE_WRITER_FIXTURES=1 to write the fixtures anew (only when the
// format is meant to change).
TEST_F(MorkWriterBytesTest, PackedAndAppendedBytesAreTheFixtures) {
  const bool rewrite = getenv("TW_WRITE_WRITER_FIXTURES") != nullptr;
  std::string path = Path("varied.mork");
  Varied v = MakeVaried(path);
  ASSERT_EQ(NS_OK, Commit(v.store, CommitKind::kCompress));
  std::string packed = ReadFileText(path);
  Change(v);
  ASSERT_EQ(NS_OK, Commit(v.store, CommitKind::kLarge));
  std::string appended = ReadFileText(path);
  ASSERT_EQ(0u, appended.rfind(packed, 0)) << "a large commit of a packed store appends";
  std::string expected = "ok\n" + DumpStoreText(mEnv, v.store);
  // And a pack of the changed store, as a reopened one gives.
  ASSERT_EQ(NS_OK, Commit(v.store, CommitKind::kCompress));
  std::string repacked = ReadFileText(path);
  v = Varied();
  EXPECT_EQ(expected, DumpFile(path));
  if (rewrite) {
    WriteFileText(Fixture("writer-packed.mork"), packed);
    WriteFileText(Fixture("writer-appended.mork"), appended);
    WriteFileText(Fixture("writer-repacked.mork"), repacked);
  }
  EXPECT_EQ(ReadFileText(Fixture("writer-packed.mork")), packed);
  EXPECT_EQ(ReadFileText(Fixture("writer-appended.mork")), appended);
  EXPECT_EQ(ReadFileText(Fixture("writer-repacked.mork")), repacked);
}
