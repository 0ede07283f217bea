// The engine's parts below the file format: nodes and counts, the
// environment, memory, maps, atoms, rows, cells, tables and cursors.
#include "MorkTestUtils.h"
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>
#include "morkAtom.h"
#include "morkFile.h"
#include "morkMap.h"
#include "morkMemory.h"
#include "nsMorkModule.h"
#include "morkRow.h"
#include "morkRowObject.h"
#include "morkRowSpace.h"
#include "morkTable.h"

namespace {

// Replaces the close step with a counter, so a test can tell how many times a node really closed.
// It lives on the stack with no heap, so the tests may force its counts without memory being given
// back.
class CountedNode : public morkNode {
 public:
  explicit CountedNode(morkEnv* ev) : morkNode(ev, morkUsage::kStack(), nullptr) {}
  void CloseSelf(morkEnv* ev) override { ++mCloses; }
  int mCloses = 0;
};

// An environment that answers NS_OK to everything and fills in no out parameter. It is no morkEnv,
// which is the point: ForeignEnvironmentIsAFailure passes it to a store that has to notice. The
// private destructor leaves Release as the way to destroy it, so it must be made with new and held
// by a reference.
class FakeEnv final : public nsIMdbEnv {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetErrorCount(mdb_count*, mdb_bool*) override { return NS_OK; }
  NS_IMETHOD GetWarningCount(mdb_count*, mdb_bool*) override { return NS_OK; }
  NS_IMETHOD GetVerboseFlag(mdb_bool*) override { return NS_OK; }
  NS_IMETHOD SetVerboseFlag(mdb_bool) override { return NS_OK; }
  NS_IMETHOD GetTraceFlag(mdb_bool*) override { return NS_OK; }
  NS_IMETHOD SetTraceFlag(mdb_bool) override { return NS_OK; }
  NS_IMETHOD GetAutoClear(mdb_bool*) override { return NS_OK; }
  NS_IMETHOD SetAutoClear(mdb_bool) override { return NS_OK; }
  NS_IMETHOD GetErrorHook(nsIMdbErrorHook**) override { return NS_OK; }
  NS_IMETHOD SetErrorHook(nsIMdbErrorHook*) override { return NS_OK; }
  NS_IMETHOD GetHeap(nsIMdbHeap**) override { return NS_OK; }
  NS_IMETHOD SetHeap(nsIMdbHeap*) override { return NS_OK; }
  NS_IMETHOD ClearErrors() override { return NS_OK; }
  NS_IMETHOD ClearWarnings() override { return NS_OK; }
  NS_IMETHOD ClearErrorsAndWarnings() override { return NS_OK; }

 private:
  ~FakeEnv() override = default;
};
NS_IMPL_ISUPPORTS(FakeEnv, nsIMdbEnv)

class U32Map : public morkMap {
 public:
  // Keys and values are both 4 bytes wide, so the tests pass plain uint32_t pointers for either;
  // Equal and Hash read exactly that width.
  U32Map(morkEnv* ev, nsIMdbHeap* h, uint32_t slots)
      : morkMap(ev, morkUsage::kStack(), nullptr, 4, 4, slots, h, false) {}
  bool Equal(morkEnv*, const void* a, const void* b) const override {
    return *static_cast<const uint32_t*>(a) == *static_cast<const uint32_t*>(b);
  }
  // The key is its own hash, which spreads the small consecutive keys of the tests evenly and
  // makes runs repeatable.
  uint32_t Hash(morkEnv*, const void* k) const override { return *static_cast<const uint32_t*>(k); }
};

class U32ProbeMap : public morkProbeMap {
 public:
  // Same 4-byte keys and values as U32Map, but heap and slot count stand in the other order in the
  // base constructor.
  U32ProbeMap(morkEnv* ev, nsIMdbHeap* h, uint32_t slots)
      : morkProbeMap(ev, morkUsage::kStack(), nullptr, 4, 4, h, slots, true) {}
  uint32_t HashKey(morkEnv*, const void* k) const override { return *static_cast<const uint32_t*>(k); }
};

}  // namespace

TEST_F(MorkTest, NodeCountsDoNotSaturateEarly) {
  morkEnv* ev = Ev();
  // A new node starts with one use and one ref, which is why 70000 strong references make 70001
  // uses below and cutting them again leaves 1 with the node still open.
  CountedNode node(ev);
  for (int i = 0; i < 70000; ++i) node.AddStrongRef(ev);  // past the old 16-bit limit
  EXPECT_EQ(70001u, node.mNode_Uses);
  for (int i = 0; i < 70000; ++i) node.CutStrongRef(ev);
  EXPECT_EQ(1u, node.mNode_Uses);
  EXPECT_TRUE(node.IsOpenNode());
  // Puts the ref count at its ceiling by hand. A strong reference then returns the old use count
  // of 1, as neither count may pass the ceiling, and a weak one returns the ceiling itself.
  node.mNode_Refs = morkNode_kCountMax;
  EXPECT_EQ(1u, node.AddStrongRef(ev));
  EXPECT_EQ(morkNode_kCountMax, node.AddWeakRef(ev));
  EXPECT_EQ(morkNode_kCountMax, node.mNode_Refs);
  EXPECT_TRUE(ev->Good());  // overflow is a warning
  // Takes back the forced ceiling, so refs and uses agree at 1 again when the node goes out of
  // scope.
  node.mNode_Refs = 1;
}

TEST_F(MorkTest, LastStrongCutClosesAndWeakKeepsMemory) {
  morkEnv* ev = Ev();
  CountedNode node(ev);
  node.AddWeakRef(ev);
  // The weak reference made refs 2 with uses 1. A strong cut lowers both, so uses reach 0, which
  // closes the node, while the weak reference still holds refs at 1.
  node.CutStrongRef(ev);
  EXPECT_EQ(1, node.mCloses);
  EXPECT_TRUE(node.IsShutNode());
  EXPECT_EQ(1u, node.mNode_Refs);
  // With the count forced to 0, a further weak cut has to stay at 0 and warn instead of wrapping
  // round to a huge unsigned number. The warnings are emptied first so that the last one must come
  // from this cut.
  node.mNode_Refs = 0;
  mLog->mWarnings.clear();
  EXPECT_EQ(0u, node.CutWeakRef(ev));
  EXPECT_EQ(0u, node.mNode_Refs);
  ASSERT_FALSE(mLog->mWarnings.empty());
  EXPECT_EQ("mNode_Refs underflow", mLog->mWarnings.back());
}

TEST_F(MorkTest, EnvironmentReportsAndAutoClear) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("env.mork"));
  mdb_token t = 0;
  // A null name makes the call fail and leaves an error in the environment; the next lines depend
  // on that error being there.
  EXPECT_EQ(NS_ERROR_FAILURE, store->StringToToken(mEnv, nullptr, &t));
  EXPECT_EQ(NS_OK, store->StringToToken(mEnv, "s", &t));  // auto-clear: the next call is clean
  // A name of one character is its own token: 's' is 0x73. Longer names get tokens from 0x80 up,
  // as AtomIdsAndYarns shows.
  EXPECT_EQ(0x73u, t);
  // Without auto-clear the error of the first call stays, so the second call fails although its
  // name is good. It is turned away without adding an error of its own, hence a count of 1 after
  // two failures.
  mEnv->SetAutoClear(0);
  EXPECT_EQ(NS_ERROR_FAILURE, store->StringToToken(mEnv, nullptr, &t));
  EXPECT_EQ(NS_ERROR_FAILURE, store->StringToToken(mEnv, "s", &t));
  mdb_count errors = 0;
  mEnv->GetErrorCount(&errors, nullptr);
  EXPECT_EQ(1u, errors);
  mEnv->ClearErrors();
  EXPECT_EQ(NS_OK, store->StringToToken(mEnv, "s", &t));
  // Auto-clear is still off here, so the warning is present during the next call. That call
  // succeeds because errors alone stop work.
  Ev()->ReportWarning("just a warning");
  EXPECT_EQ(NS_OK, store->StringToToken(mEnv, "s", &t));
  // Puts the setting back to the one the test began with.
  mEnv->SetAutoClear(1);
}

TEST_F(MorkTest, ForeignEnvironmentIsAFailure) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("fake.mork"));
  nsCOMPtr<nsIMdbEnv> fake = new FakeEnv();
  // Starts at a value other than 0, so the check below proves that a failing call writes the out
  // parameter and does not just leave it.
  mdb_token t = 7;
  EXPECT_TRUE(NS_FAILED(store->StringToToken(fake, "subject", &t)));
  EXPECT_EQ(0u, t);
  nsIMdbRow* row = nullptr;
  EXPECT_TRUE(NS_FAILED(store->NewRow(fake, 'r', &row)));
  EXPECT_EQ(nullptr, row);
}

TEST_F(MorkTest, OidAndHexText) {
  char buf[32];
  // The text is the id in hex, a colon and the scope. A scope below 0x80 is written as its
  // character, so {'m', 0x1A} gives 1A:m; from 0x80 on it becomes a caret and hex digits, as in
  // 1:^80.
  mdbOid a = {'m', 0x1A};
  morkEnv::WriteOidText(buf, a);
  EXPECT_STREQ("1A:m", buf);
  mdbOid b = {0x80, 1};
  morkEnv::WriteOidText(buf, b);
  EXPECT_STREQ("1:^80", buf);
  // An id of 0 still writes one digit; an empty id part would leave nothing before the colon.
  mdbOid c = {0x80, 0};
  morkEnv::WriteOidText(buf, c);
  EXPECT_STREQ("0:^80", buf);
  // Lower-case digits count as well: 'a' is 10, and 10 * 16 + 5 is 165, or 0xA5.
  EXPECT_EQ(0xA5, morkEnv::HexPairToByte('a', '5'));
}

TEST_F(MorkTest, ZoneRunsByClass) {
  morkEnv* ev = Ev();
  morkMallocHeap heap;
  morkZone zone(ev, morkUsage::kStack(), nullptr, &heap);
  void* big = zone.AllocRun(ev, 4096);
  ASSERT_TRUE(big);
  zone.FreeRun(ev, big);
  // The freed run is handed out again for a slightly smaller request because 4090 rounds up to
  // 4096. Equal pointers are the proof that the run was kept and reused.
  EXPECT_EQ(big, zone.AllocRun(ev, 4090));  // same class of 4096
  // One byte over 4096 leaves that class. When freed, such a run is counted among the old runs
  // instead, and it is the one run there.
  void* huge = zone.AllocRun(ev, 4097);
  zone.FreeRun(ev, huge);
  EXPECT_EQ(1u, zone.mZone_FreeOldRunCount);
  // Even a chip of 3 bytes has to start on a multiple of 8, since what is placed in it may need
  // that alignment.
  void* chip = zone.AllocChip(ev, 3);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(chip) % 8);
  EXPECT_TRUE(ev->Good());
  // A zone on the stack is closed by hand. The heap is declared before it and so outlives it.
  zone.CloseNode(ev);
}

TEST_F(MorkTest, ArraysAndSpools) {
  morkEnv* ev = Ev();
  morkMallocHeap heap;
  // Asking for no slots still gives 3, the smallest array.
  morkArray array(ev, morkUsage::kStack(), nullptr, 0, &heap);
  EXPECT_EQ(3u, array.mArray_Size);
  // Room for 4 is wanted, but growth goes by whole steps: from 3 slots a step of 3 gives 6, not 4.
  array.Grow(ev, 4);
  EXPECT_EQ(6u, array.mArray_Size);
  int x = 0;
  array.AppendSlot(ev, &x);
  // Index 1 lies within the 6 slots but past the one slot in use. The bound is the fill, not the
  // size, so the answer is null with an error.
  EXPECT_EQ(nullptr, array.SlotAt(ev, 1));
  EXPECT_EQ("array index beyond end", mLog->mFirst);
  // The error was provoked on purpose; it is dropped so that closing the array runs with a good
  // environment.
  ev->ClearAllReports();
  array.CloseNode(ev);

  for (uint32_t start : {2048u, 3000u}) {
    SCOPED_TRACE(start);
    morkCoil coil(&heap);
    coil.GrowBody(ev, start);
    morkSpool spool(ev, &coil);
    // Writes start + 1 bytes, one more than the body was asked to hold, so the spool has to
    // enlarge the coil while writing. The final sizes pin the growth rule for both starts: 2048
    // ends at 4778 and 3000 at 3512.
    for (uint32_t i = 0; i <= start; ++i) spool.Putc(ev, 'a');
    EXPECT_EQ(start == 2048 ? 4778u : 3512u, coil.mBlob_Size);
  }
}

// A large table's map of rows against a set of oids, through growth and
// cuts that close their gaps: oids 4 KiB apart (a folder's message keys)
// in two scopes, half cut in a shuffled order, then cut and added again.
TEST_F(MorkTest, RowMapFindsWhatSurvivesCuts) {
  morkEnv* ev = Ev();
  morkMallocHeap heap;
  const uint32_t n = 3000;
  std::vector<morkRow> rows(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::memset(&rows[i], 0, sizeof(morkRow));
    // Multiples of 4096 have their low 12 bits zero, so a hash taken from the low bits alone would
    // throw these oids together. Neighbouring rows also differ in scope, which has to count in the
    // comparison.
    rows[i].mRow_Oid = {i % 2 ? 0x80u : 0x81u, i * 4096u};
  }
  morkRowMap map;
  // 20 rows at a load of at most three quarters need about 27 slots, and the map takes 32, which
  // hold up to 24 rows before it must grow.
  ASSERT_TRUE(map.Make(ev, &heap, 20));
  EXPECT_EQ(32u, map.Slots());
  for (morkRow& r : rows) ASSERT_TRUE(map.AddRow(ev, &heap, &r));
  EXPECT_EQ(n, map.Count());
  // The load limit written without division: count * 4 <= slots * 3. For 3000 rows it asks for at
  // least 4000 slots. Products are taken in 64 bits so they cannot overflow.
  EXPECT_LE(uint64_t(map.Count()) * 4, uint64_t(map.Slots()) * 3);
  std::vector<uint32_t> order(n);
  // Visits each index once in a scattered order: 0, 1237, 2474, then 3711 - 3000 = 711, and so on.
  // The first half of this order is what gets cut.
  for (uint32_t i = 0; i < n; ++i) order[i] = (i * 1237u) % n;  // 1237 is prime to 3000
  std::set<uint32_t> in;
  for (uint32_t i = 0; i < n; ++i) in.insert(i);
  for (uint32_t k = 0; k < n / 2; ++k) {
    // A cut returns the member it removed, or null when the row is not in the map, as the second
    // cut of the same row shows.
    EXPECT_EQ(&rows[order[k]], map.CutRow(&rows[order[k]]));
    in.erase(order[k]);
  }
  EXPECT_EQ(nullptr, map.CutRow(&rows[order[0]]));  // cut already
  // Compares the map with the set for each of the rows, members and absentees alike. A gap closed
  // wrongly would leave a surviving row in the map but out of reach of its look-up, which a check
  // of the count alone would miss.
  auto check = [&] {
    for (uint32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(in.count(i) ? &rows[i] : nullptr, map.GetOid(&rows[i].mRow_Oid));
    }
    EXPECT_EQ(in.size(), map.Count());
  };
  check();
  // Puts 750 of the 1500 cut rows back, so later members go into slots that cuts have shifted
  // about.
  for (uint32_t k = 0; k < n / 4; ++k) {
    ASSERT_TRUE(map.AddRow(ev, &heap, &rows[order[k]]));
    in.insert(order[k]);
  }
  // Only the first half of the order was cut, so this last row is still a member. The copy has its
  // oid at another address, which tells a replacement from a second entry.
  morkRow twin = rows[order[n - 1]];  // the same oid: replaces the member
  ASSERT_TRUE(map.AddRow(ev, &heap, &twin));
  EXPECT_EQ(&twin, map.GetOid(&twin.mRow_Oid));
  // The original goes back in before the check, because the check expects the address within the
  // vector; its count would also show if the twin had been added beside the row.
  ASSERT_TRUE(map.AddRow(ev, &heap, &rows[order[n - 1]]));
  check();
  map.CutAll();
  EXPECT_EQ(0u, map.Count());
  EXPECT_EQ(nullptr, map.GetOid(&rows[1].mRow_Oid));
  // CutAll empties the map but leaves it made and able to answer look-ups; Close is the step that
  // ends it.
  map.Close(ev, &heap);
  EXPECT_FALSE(map.IsMade());
  EXPECT_TRUE(ev->Good());
}

TEST_F(MorkTest, ChainedMapGrowsAndIterates) {
  morkEnv* ev = Ev();
  morkMallocHeap heap;
  // Zero slots asked for gives 3, as with arrays.
  U32Map map(ev, &heap, 0);
  EXPECT_EQ(3u, map.mMap_Slots);
  // Put answers whether the key was already there, so four new keys give false. The fourth does
  // not fit the 3 slots, and the map doubles to 6 with its entries kept.
  for (uint32_t k = 1; k <= 4; ++k) EXPECT_FALSE(map.Put(ev, &k, &k, nullptr, nullptr, nullptr));
  EXPECT_EQ(6u, map.mMap_Slots);
  uint32_t k = 2, v = 20, old = 0;
  // The key exists, so the value is replaced in place: the old value 2 comes back through the out
  // parameter and the fill stays at 4.
  EXPECT_TRUE(map.Put(ev, &k, &v, nullptr, &old, nullptr));
  EXPECT_EQ(2u, old);
  EXPECT_EQ(4u, map.mMap_Fill);
  morkMapIter it(ev, &map);
  uint32_t key = 0, seen = 0;
  for (bool more = it.First(ev, &key, nullptr); more; more = it.Next(ev, &key, nullptr)) {
    ++seen;
    // Cutting through the iterator is allowed in mid-walk: keys 1 and 3 go, yet all four keys are
    // still met once.
    if (key % 2) it.CutCurrent(ev);
  }
  EXPECT_EQ(4u, seen);
  EXPECT_EQ(2u, map.mMap_Fill);
  it.First(ev, &key, nullptr);
  k = 2;
  // This cut goes to the map directly, behind the iterator's back. The next step must notice that
  // the map has changed and stop with an error, since the entry it stands on may be the one that
  // went.
  map.Cut(ev, &k, nullptr, nullptr, nullptr);
  EXPECT_FALSE(it.Next(ev, &key, nullptr));
  EXPECT_EQ("map iter out of sync", mLog->mFirst);
  ev->ClearAllReports();
  map.CloseNode(ev);
}

TEST_F(MorkTest, ProbeMapGrowsAndCannotCut) {
  morkEnv* ev = Ev();
  morkMallocHeap heap;
  U32ProbeMap map(ev, &heap, 7);
  // Five keys fit the 7 slots without growth; the sixth, put below, is the one that takes the map
  // to 10 slots with room for 8 keys.
  for (uint32_t k = 1; k <= 5; ++k) map.ProbePut(ev, &k, &k, nullptr, nullptr);
  EXPECT_EQ(7u, map.sMap_Slots);
  uint32_t k = 6;
  map.ProbePut(ev, &k, &k, nullptr, nullptr);
  EXPECT_EQ(10u, map.sMap_Slots);
  EXPECT_EQ(8u, map.sProbeMap_MaxFill);
  uint32_t v = 0;
  // Looking up the key whose insertion made the map grow shows that it landed in the enlarged
  // table.
  EXPECT_TRUE(map.ProbeGet(ev, &k, nullptr, &v));
  EXPECT_EQ(6u, v);
  // Removal is not offered by this kind of map: the call answers false and reports an error, even
  // for a key that is present.
  EXPECT_FALSE(map.ProbeCut(ev, &k));
  EXPECT_EQ("morkProbeMap cannot cut", mLog->mFirst);
  ev->ClearAllReports();
  map.CloseNode(ev);
}

TEST_F(MorkTest, AtomIdsAndYarns) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("atoms.mork"));
  morkStore* s = morkStore::FromMdbStore(store);
  morkEnv* ev = Ev();
  mdbYarn y1 = {const_cast<char*>("first"), 5, 5, 0, 0, nullptr};
  mdbYarn y2 = {const_cast<char*>("second"), 6, 6, 0, 0, nullptr};
  // The first value takes id 0x80 and each new one the next id. Asking for the same bytes again
  // gives the first id back instead of a new atom.
  EXPECT_EQ(0x80u, s->YarnToAtom(ev, &y1)->AtomId());
  EXPECT_EQ(0x81u, s->YarnToAtom(ev, &y2)->AtomId());
  EXPECT_EQ(0x80u, s->YarnToAtom(ev, &y1)->AtomId());  // shared by bytes
  // Adding an alias with a fixed id of 0xA0 also moves the next free id past it, so the following
  // value gets 0xA1 and not 0x82; otherwise fresh ids would one day run into the alias.
  s->AddAlias(ev, 'v', 0xA0, "x", 1, 0);
  mdbYarn y3 = {const_cast<char*>("third"), 5, 5, 0, 0, nullptr};
  EXPECT_EQ(0xA1u, s->YarnToAtom(ev, &y3)->AtomId());
  char buf[8];
  mdbYarn out = {buf, 0, 8, 0, 0, nullptr};
  // Ten bytes into a buffer of eight: the copy stops at 8 and the remaining 2 are given in
  // mYarn_More, so a caller can tell a cut value from a whole one.
  morkAtom* atom = s->MakeAnonAtom(ev, "0123456789", 10, 0);
  morkAtom::GetYarn(atom, &out);
  EXPECT_EQ(8u, out.mYarn_Fill);
  EXPECT_EQ(2u, out.mYarn_More);
  mdb_token t = 0;
  EXPECT_EQ(NS_OK, store->StringToToken(mEnv, "subject", &t));
  EXPECT_GE(t, 0x80u);
  char name[16];
  mdbYarn ny = {name, 0, sizeof(name), 0, 0, nullptr};
  EXPECT_EQ(NS_OK, store->TokenToString(mEnv, t, &ny));
  EXPECT_EQ("subject", std::string(name, ny.mYarn_Fill));
  // QueryToken looks a name up without making a token. It starts from 1 to show that 0 is written,
  // and asking twice shows that the first query did not add the name.
  mdb_token q = 1;
  EXPECT_EQ(NS_OK, store->QueryToken(mEnv, "never-seen", &q));
  EXPECT_EQ(0u, q);
  EXPECT_EQ(NS_OK, store->QueryToken(mEnv, "never-seen", &q));
  EXPECT_EQ(0u, q);
}

TEST_F(MorkTest, RowChangesAndCellObjects) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("rows.mork"));
  mdb_scope scope = Token(store, "r");
  mdb_column a = Token(store, "a"), b = Token(store, "b");
  nsCOMPtr<nsIMdbRow> row = Row(store, scope, 1);
  morkRow* r = morkRowObject::FromMdbRow(row)->mRowObject_Row;
  Set(row, a, "1");
  // Forgets the changes that building the row made, so the steps below start from a row with
  // nothing to write.
  r->SetRowClean();
  mdb_seed seed = 0, seed2 = 0;
  row->GetSeed(mEnv, &seed);
  // Setting the value a cell already has is no change: the seed stays and the row has nothing to
  // write.
  Set(row, a, "1");
  row->GetSeed(mEnv, &seed2);
  EXPECT_EQ(seed, seed2);
  EXPECT_TRUE(r->IsRowClean());
  // The first change is noted as a delta, which has room for one column. A second change to that
  // same column still fits; a change to b does not, and the row must then be written whole.
  Set(row, a, "2");
  EXPECT_EQ(a, r->mRow_DeltaColumn);
  EXPECT_EQ(morkChange_kAdd, r->mRow_DeltaChange);
  Set(row, a, "3");
  EXPECT_FALSE(r->IsRowRewrite());
  Set(row, b, "x");
  EXPECT_TRUE(r->IsRowRewrite());

  nsIMdbCell* rawCell = nullptr;
  ASSERT_EQ(NS_OK, row->GetCell(mEnv, b, &rawCell));
  nsCOMPtr<nsIMdbCell> cell = dont_AddRef(rawCell);
  // Cutting a moves the cell of b to another place in the row. The cell object must find it again
  // by its column, so it still reads x.
  ASSERT_EQ(NS_OK, row->CutColumn(mEnv, a));
  mdbYarn y = {};
  EXPECT_EQ(NS_OK, cell->AliasYarn(mEnv, &y));
  EXPECT_EQ("x", std::string(static_cast<char*>(y.mYarn_Buf), y.mYarn_Fill));
  // With its column gone the cell object has nothing to stand for, and it fails with an error
  // instead of reading a neighbour.
  ASSERT_EQ(NS_OK, row->CutColumn(mEnv, b));
  EXPECT_EQ(NS_ERROR_FAILURE, cell->AliasYarn(mEnv, &y));
  EXPECT_EQ("mCellObject_Col not in mCellObject_Row", mLog->mFirst);

  Set(row, a, "again");
  nsIMdbRowCellCursor* rawCursor = nullptr;
  // Position -1 stands before the first cell, so the first NextCell gives cell 0.
  ASSERT_EQ(NS_OK, row->GetRowCellCursor(mEnv, -1, &rawCursor));
  nsCOMPtr<nsIMdbRowCellCursor> cursor = dont_AddRef(rawCursor);
  nsIMdbCell* next = nullptr;
  mdb_column col = 0;
  mdb_pos pos = 0;
  ASSERT_EQ(NS_OK, cursor->NextCell(mEnv, &next, &col, &pos));
  // The cell handed out is the caller's to release; the macro also sets the pointer to null, ready
  // for the next call.
  NS_IF_RELEASE(next);
  EXPECT_EQ(a, col);
  // The end of the row is not an error: NS_OK comes with a null cell, column 0 and position -1,
  // and callers must test those.
  ASSERT_EQ(NS_OK, cursor->NextCell(mEnv, &next, &col, &pos));
  EXPECT_EQ(nullptr, next);
  EXPECT_EQ(0u, col);
  EXPECT_EQ(-1, pos);

  nsIMdbPort* port = nullptr;
  ASSERT_EQ(NS_OK, row->GetPort(mEnv, &port));
  EXPECT_EQ(static_cast<nsIMdbPort*>(store.get()), port);
  NS_RELEASE(port);
}

TEST_F(MorkTest, NewRowWithoutFreeIdFails) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("ids.mork"));
  mdb_scope scope = Token(store, "r");
  for (mdb_id id = 1; id <= 8; ++id) Row(store, scope, id);
  morkRowSpace* space = morkStore::FromMdbStore(store)->LazyGetRowSpace(Ev(), scope);
  // Sends the search for a free id back to 1, although 1 to 8 are taken. A call gives up after a
  // limited number of tries but leaves the next id moved on, so the first NewRow fails and the
  // second one gets 9.
  space->mRowSpace_NextRowId = 1;
  nsIMdbRow* row = nullptr;
  EXPECT_EQ(NS_ERROR_FAILURE, store->NewRow(mEnv, scope, &row));
  EXPECT_EQ(nullptr, row);
  EXPECT_EQ(NS_OK, store->NewRow(mEnv, scope, &row));  // the next call tries further on
  ASSERT_TRUE(row);
  mdbOid oid;
  row->GetOid(mEnv, &oid);
  EXPECT_EQ(9u, oid.mOid_Id);
  NS_RELEASE(row);
}

// Cuts at the start, the end, the middle and next to each end of a table
// large enough for its map of rows leave the others in their order.
TEST_F(MorkTest, CutsAnywhereKeepTheOrder) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("cuts.mork"));
  mdb_scope scope = Token(store, "r");
  nsCOMPtr<nsIMdbTable> table = Table(store, scope, 1, Token(store, "k1"));
  std::vector<mdb_id> want;
  for (mdb_id id = 1; id <= 41; ++id) {
    ASSERT_EQ(NS_OK, table->AddRow(mEnv, Row(store, scope, id)));
    want.push_back(id);
  }
  // Once 1 and 41 are gone, 2 and 40 are themselves the first and last rows. Once 21 is gone, 20
  // and 22 stand side by side. Each cut thus meets the table in a state that the cuts before it
  // made.
  for (mdb_id id : {mdb_id(1), mdb_id(41), mdb_id(21), mdb_id(2), mdb_id(40), mdb_id(20), mdb_id(22)}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(NS_OK, table->CutRow(mEnv, Row(store, scope, id)));
    want.erase(std::find(want.begin(), want.end(), id));
    mdb_count count = 0;
    table->GetCount(mEnv, &count);
    ASSERT_EQ(want.size(), count);
    // Reads each position after each cut, because rows shifted the wrong way would still give the
    // right count.
    for (size_t i = 0; i < want.size(); ++i) {
      mdbOid oid = {0, 0};
      table->PosToOid(mEnv, mdb_pos(i), &oid);
      EXPECT_EQ(want[i], oid.mOid_Id);
    }
  }
}

TEST_F(MorkTest, TableChangesCursorsAndMoves) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("tables.mork"));
  mdb_scope scope = Token(store, "r");
  mdb_kind kind = Token(store, "k1");
  nsCOMPtr<nsIMdbTable> table = Table(store, scope, 1, kind);
  morkTable* t = morkTable::FromMdbTable(table);
  for (mdb_id id = 1; id <= 8; ++id) ASSERT_EQ(NS_OK, table->AddRow(mEnv, Row(store, scope, id)));
  EXPECT_TRUE(t->IsTableRewrite());       // new tables are written whole
  EXPECT_EQ(nullptr, t->mTable_Extra);    // and note nothing, in no room of their own
  // A table marked as cleaned starts to note single changes, which a table due to be written whole
  // does not.
  t->CleanTable(Ev());
  ASSERT_EQ(NS_OK, table->AddRow(mEnv, Row(store, scope, 20)));
  ASSERT_NE(nullptr, t->mTable_Extra);
  EXPECT_EQ(2u, t->mTable_Extra->mExtra_ChangesMax);
  // The cut does not cancel the earlier add: both are noted, which fills the room for 2.
  ASSERT_EQ(NS_OK, table->CutRow(mEnv, Row(store, scope, 20)));
  EXPECT_EQ(2u, t->mTable_Extra->mExtra_ChangesCount);
  mdb_pos pos = -1;
  // Position 99 is pulled back to the last place, 7 among 8 rows. A move is not noted as a single
  // change: the table falls back to being written whole and drops the notes it had.
  ASSERT_EQ(NS_OK, table->MoveRow(mEnv, Row(store, scope, 1), 0, 99, &pos));
  EXPECT_EQ(7, pos);
  EXPECT_TRUE(t->IsTableRewrite());
  EXPECT_EQ(0u, t->mTable_Extra->mExtra_ChangesCount);
  mdb_seed seed = 0, seed2 = 0;
  table->GetSeed(mEnv, &seed);
  // A move to where the row already stands leaves the seed alone, so holders of the seed see no
  // change.
  ASSERT_EQ(NS_OK, table->MoveRow(mEnv, Row(store, scope, 1), 7, 7, &pos));
  table->GetSeed(mEnv, &seed2);
  EXPECT_EQ(seed, seed2);

  // Brings the table to 17 rows, the size at which the look-up below builds a row map.
  for (mdb_id id = 9; id <= 17; ++id) ASSERT_EQ(NS_OK, table->AddRow(mEnv, Row(store, scope, id)));
  EXPECT_EQ(nullptr, t->RowMap());  // built by the first look-up
  mdbOid oid = {scope, 17};
  mdb_bool has = 0;
  EXPECT_EQ(NS_OK, table->HasOid(mEnv, &oid, &has));
  EXPECT_TRUE(has);
  EXPECT_NE(nullptr, t->RowMap());
  // The map exists by now, so adding and cutting row 18 must keep it in step. The flag is set to
  // the opposite before each query so that a stale value cannot pass for an answer.
  ASSERT_EQ(NS_OK, table->AddRow(mEnv, Row(store, scope, 18)));
  oid.mOid_Id = 18;
  has = 0;
  EXPECT_EQ(NS_OK, table->HasOid(mEnv, &oid, &has));
  EXPECT_TRUE(has);
  ASSERT_EQ(NS_OK, table->CutRow(mEnv, Row(store, scope, 18)));
  has = 1;
  EXPECT_EQ(NS_OK, table->HasOid(mEnv, &oid, &has));
  EXPECT_FALSE(has);

  nsIMdbPort* port = nullptr;
  ASSERT_EQ(NS_OK, table->GetPort(mEnv, &port));
  ASSERT_TRUE(port);
  // Counted while the port is still held; after the release the count has to be exactly one lower.
  mdb_count strong = 0;
  store->GetStrongRefCount(mEnv, &strong);
  NS_RELEASE(port);
  mdb_count after = 0;
  store->GetStrongRefCount(mEnv, &after);
  EXPECT_EQ(strong - 1, after);  // GetPort handed out a reference of its own

  nsCOMPtr<nsIMdbTable> empty = Table(store, scope, 2, kind);
  nsIMdbTableRowCursor* rawCursor = nullptr;
  ASSERT_EQ(NS_OK, empty->GetTableRowCursor(mEnv, -1, &rawCursor));
  nsCOMPtr<nsIMdbTableRowCursor> cursor = dont_AddRef(rawCursor);
  mdbOid got;
  mdb_pos gotPos = 0;
  // An empty table ends the walk at once with NS_OK. The id 0xFFFFFFFF marks that there is no row,
  // and the position goes back to -1.
  EXPECT_EQ(NS_OK, cursor->NextRowOid(mEnv, &got, &gotPos));
  EXPECT_EQ(0xFFFFFFFFu, got.mOid_Id);
  mdb_pos cur = 5;
  cursor->GetPos(mEnv, &cur);
  EXPECT_EQ(-1, cur);

  // Priorities stop at 9, so 12 is stored as 9 and the call still succeeds.
  ASSERT_EQ(NS_OK, table->SetTablePriority(mEnv, 12));
  mdb_priority prio = 0;
  table->GetTablePriority(mEnv, &prio);
  EXPECT_EQ(9, prio);

  nsCOMPtr<nsIMdbTable> other = Table(store, Token(store, "s2"), 1, Token(store, "k2"));
  nsIMdbPortTableCursor* rawPort = nullptr;
  // Zero for scope and kind sets no limit, so the walk meets tables 1 and 2 of scope r and the one
  // of s2: three in all.
  ASSERT_EQ(NS_OK, store->GetPortTableCursor(mEnv, 0, 0, &rawPort));
  nsCOMPtr<nsIMdbPortTableCursor> ports = dont_AddRef(rawPort);
  int tables = 0;
  for (;;) {
    nsIMdbTable* next = nullptr;
    ASSERT_EQ(NS_OK, ports->NextTable(mEnv, &next));
    if (!next) break;
    ++tables;
    // NextTable hands out a reference with each table, and the caller has to give it back.
    next->Release();
  }
  EXPECT_EQ(3, tables);
}

TEST_F(MorkTest, InterfaceIdsAreDistinct) {
  const nsIID ids[] = {NS_GET_IID(nsIMdbObject),          NS_GET_IID(nsIMdbEnv),
                       NS_GET_IID(nsIMdbErrorHook),       NS_GET_IID(nsIMdbFile),
                       NS_GET_IID(nsIMdbFactory),         NS_GET_IID(nsIMdbFactoryService),
                       NS_GET_IID(nsIMdbThumb),           NS_GET_IID(nsIMdbPort),
                       NS_GET_IID(nsIMdbStore),           NS_GET_IID(nsIMdbCursor),
                       NS_GET_IID(nsIMdbTableRowCursor),  NS_GET_IID(nsIMdbPortTableCursor),
                       NS_GET_IID(nsIMdbTable),           NS_GET_IID(nsIMdbRow),
                       NS_GET_IID(nsIMdbRowCellCursor),   NS_GET_IID(nsIMdbCell)};
  // Compares each of the 120 pairs among the 16 ids once. Two interfaces with the same id would
  // make QueryInterface hand out one as the other.
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_FALSE(ids[i].Equals(ids[j])) << i << " " << j;
}

TEST_F(MorkTest, FactoryOddments) {
  WriteFileText(Path("x.mork"), std::string(MORK_MAGIC) + "\n");
  nsIMdbFile* file = nullptr;
  ASSERT_EQ(NS_OK, mFactory->OpenOldFile(mEnv, nullptr, Path("x.mork").c_str(), 1, &file));
  nsCOMPtr<nsIMdbFile> holder = dont_AddRef(file);
  mdbOpenPolicy policy = {};
  // A pointer that is not null and is never followed, so the null found afterwards must have been
  // written by the call.
  nsIMdbThumb* thumb = reinterpret_cast<nsIMdbThumb*>(1);
  EXPECT_EQ(NS_OK, mFactory->OpenFilePort(mEnv, nullptr, file, &policy, &thumb));
  EXPECT_EQ(nullptr, thumb);
  char buf[256];
  mdb_size n = 0;
  // More room than the file has is no failure: the count gives what was read, here the magic text
  // and its newline.
  EXPECT_EQ(NS_OK, file->ReadAt(mEnv, buf, sizeof(buf), 0, &n));
  EXPECT_EQ(34u, n);
  // The file was opened as frozen by the 1 passed to OpenOldFile, so writing is refused.
  EXPECT_EQ(NS_ERROR_FAILURE, file->Write(mEnv, "x", 1, &n));
  EXPECT_EQ("file frozen", mLog->mFirst);
  nsIMdbFile* missing = nullptr;
  EXPECT_EQ(NS_ERROR_FAILURE, mFactory->OpenOldFile(mEnv, nullptr, Path("absent").c_str(), 0, &missing));
  EXPECT_EQ(nullptr, missing);
  nsIMdbEnv* env = nullptr;
  // Without a place for the result the factory has nothing to fill in, and it answers with the
  // null pointer error instead of an engine failure.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mFactory->MakeEnv(nullptr, nullptr));
  ASSERT_EQ(NS_OK, mFactory->MakeEnv(nullptr, &env));
  NS_RELEASE(env);
}

// Closing a handle leaves it answering "not open", and a closed table
// refuses work while the store goes on.
TEST_F(MorkTest, CloseAndIsOpenOnHandles) {
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("close.mork"));
  mdb_scope scope = Token(store, "r");
  mdb_column subject = Token(store, "subject");
  nsCOMPtr<nsIMdbTable> table = Table(store, scope, 1, Token(store, "k"));
  nsCOMPtr<nsIMdbRow> row = Row(store, scope, 1);
  Set(row, subject, "x");
  ASSERT_EQ(NS_OK, table->AddRow(mEnv, row));
  nsIMdbTable* second = nullptr;
  mdbOid toid = {scope, 1};
  // Takes a second use of the table, so that closing it below only closes. With a single use the
  // close would also spend the reference that the smart pointer still means to release.
  ASSERT_EQ(NS_OK, store->GetTable(mEnv, &toid, &second));
  nsCOMPtr<nsIMdbTable> secondHolder = dont_AddRef(second);
  for (nsIMdbObject* o : {static_cast<nsIMdbObject*>(store.get()), static_cast<nsIMdbObject*>(table.get()),
                          static_cast<nsIMdbObject*>(row.get())}) {
    mdb_bool open = 0;
    EXPECT_EQ(NS_OK, o->IsOpenMdbObject(mEnv, &open));
    EXPECT_TRUE(open);
  }
  EXPECT_EQ(NS_OK, table->CloseMdbObject(mEnv));
  mdb_bool open = 1;
  EXPECT_EQ(NS_OK, table->IsOpenMdbObject(mEnv, &open));
  EXPECT_FALSE(open);
  // A closed table answers whether it is open but refuses work such as counting its rows; the
  // store and the row handle carry on.
  mdb_count count = 7;
  EXPECT_NE(NS_OK, table->GetCount(mEnv, &count));
  open = 0;
  EXPECT_EQ(NS_OK, store->IsOpenMdbObject(mEnv, &open));
  EXPECT_TRUE(open);
  EXPECT_EQ("x", Get(row, subject));
  // With the only use, closing is the caller's release (the leak checker
  // sees a row handle that stays).
  mdbOid roid = {scope, 1};
  nsIMdbRow* only = nullptr;
  // Drops the earlier handle so that the one fetched next is the only use of the row handle. It is
  // not released after the close, as the close itself does that.
  row = nullptr;
  ASSERT_EQ(NS_OK, store->GetRow(mEnv, &roid, &only));
  ASSERT_TRUE(only);
  EXPECT_EQ(NS_OK, only->CloseMdbObject(mEnv));
  // With several uses it only closes.
  store->AddRef();
  // The extra AddRef above gives the store two uses, so it is still there to be asked after the
  // close, and it refuses to make tokens.
  EXPECT_EQ(NS_OK, store->CloseMdbObject(mEnv));
  EXPECT_EQ(NS_OK, store->IsOpenMdbObject(mEnv, &open));
  EXPECT_FALSE(open);
  mdb_token t = 0;
  EXPECT_NE(NS_OK, store->StringToToken(mEnv, "y", &t));
  // Gives back the extra use; the smart pointer then lets go of the last one.
  store->Release();
}

// A read stream seeks to the file's length but not one byte beyond it.
TEST_F(MorkTest, StreamSeekAtAndPastTheEnd) {
  morkEnv* ev = Ev();
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  WriteFileText(Path("seek"), text);
  // The text has 36 bytes: a buffer of 8 has to be refilled and seeks leave it, while one of 4096
  // holds the whole text at once. Both must behave alike.
  for (uint32_t bufSize : {8u, 4096u}) {
    SCOPED_TRACE(bufSize);
    morkStdioFile* file = morkStdioFile::OpenOldStdioFile(ev, ev->mEnv_Heap, Path("seek").c_str(), true);
    ASSERT_TRUE(file);
    morkStream* s = new (*ev->mEnv_Heap, ev) morkStream(ev, morkUsage::kHeap(), ev->mEnv_Heap, file, bufSize, true);
    ASSERT_TRUE(s && ev->Good());
    EXPECT_EQ('0', s->Getc(ev));
    mdb_fpos pos = 99;
    // Position 36 is the end itself and is allowed; reading there gives -1. The seek back to 10
    // shows that having met the end does not stick.
    EXPECT_EQ(NS_OK, s->Seek(mEnv, text.size(), &pos));
    EXPECT_EQ(text.size(), pos);
    EXPECT_EQ(-1, s->Getc(ev));
    EXPECT_EQ(NS_OK, s->Seek(mEnv, 10, &pos));
    EXPECT_EQ('a', s->Getc(ev));
    // Emptied so that the message checked below must come from the seek to 37, the first position
    // refused.
    mLog->mFirst.clear();
    EXPECT_NE(NS_OK, s->Seek(mEnv, text.size() + 1, nullptr));
    EXPECT_EQ("stream pos beyond eof", mLog->mFirst);
    ev->ClearAllReports();
    EXPECT_EQ(NS_OK, s->Seek(mEnv, text.size() - 1, &pos));
    EXPECT_EQ('z', s->Getc(ev));
    EXPECT_EQ(-1, s->Getc(ev));
    // The stream goes before the file it was made on. Both are heap nodes, which end by having
    // their last use cut and not by delete.
    s->CutStrongRef(ev);
    file->CutStrongRef(ev);
  }
}

// An array of 2 slots grows to 5 (small arrays grow by 3, larger ones
// double), keeping its slots and zeroing the rest.
TEST_F(MorkTest, ArrayGrowsFromTwoToFive) {
  morkEnv* ev = Ev();
  morkMallocHeap heap;
  morkArray array(ev, morkUsage::kStack(), nullptr, 2, &heap);
  EXPECT_EQ(3u, array.mArray_Size);  // made with at least 3
  // Claims less room than was allotted, so the next slots are still within the array's memory. Two
  // slots cannot be had from the constructor, which gives at least 3.
  array.mArray_Size = 2;             // the state of an array of two slots
  int a = 1, b = 2, c = 3;
  // AppendSlot returns the index of the slot it filled. The second append fills the array without
  // enlarging it.
  EXPECT_EQ(0, array.AppendSlot(ev, &a));
  EXPECT_EQ(1, array.AppendSlot(ev, &b));
  EXPECT_EQ(2u, array.mArray_Size);
  uint32_t seed = array.mArray_Seed;
  // No slot is free, so the array first grows by 3 from 2 to 5. The seed goes up with it, which is
  // how a holder of the old slots can tell.
  EXPECT_EQ(2, array.AppendSlot(ev, &c));
  EXPECT_EQ(5u, array.mArray_Size);
  EXPECT_GT(array.mArray_Seed, seed);
  EXPECT_EQ(&a, array.At(0));
  EXPECT_EQ(&b, array.At(1));
  EXPECT_EQ(&c, array.At(2));
  // Looks at the raw slots because indices 3 and 4 lie past the fill of 3; growth must leave them
  // null.
  EXPECT_EQ(nullptr, array.mArray_Slots[3]);
  EXPECT_EQ(nullptr, array.mArray_Slots[4]);
  int d = 4, e = 5, f = 6;
  array.AppendSlot(ev, &d);
  array.AppendSlot(ev, &e);
  EXPECT_EQ(5u, array.mArray_Size);
  // Five slots are full again, and this time the array doubles to 10 instead of adding 3.
  array.AppendSlot(ev, &f);
  EXPECT_EQ(10u, array.mArray_Size);
  EXPECT_EQ(&a, array.At(0));
  EXPECT_EQ(&f, array.At(5));
  EXPECT_TRUE(ev->Good());
  array.CloseNode(ev);
}

TEST_F(MorkTest, CutsReadFromGroupsDoNotScanTheTable) {
  // An edited book: a large table, then one group per removed row, the rows
  // scattered through the table. Reading it must not compare each cut with
  // the rows before it.
  const uint32_t kRows = 2000;
  // Upper-case hex without leading zeros, the way ids are written in the file text.
  auto hex = [](uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%X", v);
    return std::string(buf);
  };
  // Table 1 of scope 80, which the dict names rows, is written with its 2000 rows in id order; the
  // order is checked again at the end.
  std::string text = MORK_MAGIC "\n< <(a=c)> (80=rows)>\n{1:^80 {(k^80:c)(s=9)}";
  for (uint32_t id = 1; id <= kRows; ++id) text += " [" + hex(id) + "(^80=r" + hex(id) + ")]";
  text += "}\n";
  uint32_t group = 1;
  for (uint32_t i = 0; i < kRows; ++i) {
    uint32_t id = (i * 7919) % kRows + 1;  // a permutation: 7919 is prime to kRows
    // Only odd ids are removed, so 1000 of the 2000 rounds write a group. The first rounds give 1,
    // then 1920 (skipped), then 1839, far apart in the table.
    if (id % 2 == 0) continue;
    std::string g = hex(++group);
    // A group names its id at both ends, and the two must agree. The minus sign before the row id
    // cuts that row from the table. Groups are numbered from 2 here and go up by one.
    text += "@$${" + g + "{@{1:^80 {(k^80:c)(s=9)} -" + hex(id) + " }@$$}" + g + "}@\n";
  }
  std::string g = hex(++group);
  // Cutting a row that the table does not hold must change nothing, and must not make the reader
  // search the whole table either.
  text += "@$${" + g + "{@{1:^80 {(k^80:c)(s=9)} -" + hex(kRows + 7) + " }@$$}" + g + "}@\n";  // a row not in the table
  WriteFileText(Path("cuts.mork"), text);

  std::string error;
  // The counter is shared by all tables and keeps running, so only its rise across the opening of
  // this file is measured.
  const uint64_t probesBefore = morkTable::sOidProbes;
  nsCOMPtr<nsIMdbStore> store = OpenStore(Path("cuts.mork"), &error);
  const uint64_t probes = morkTable::sOidProbes - probesBefore;
  ASSERT_TRUE(store) << error;
  mdbOid tableOid = {Token(store, "rows"), 1};
  nsIMdbTable* raw = nullptr;
  ASSERT_EQ(NS_OK, store->GetTable(mEnv, &tableOid, &raw));
  nsCOMPtr<nsIMdbTable> table = dont_AddRef(raw);
  morkTable* t = morkTable::FromMdbTable(table);
  ASSERT_TRUE(t);
  // The bound is 2000 probes for about a thousand cuts, while comparing each cut with the rows
  // before it would take around a million.
  EXPECT_LT(probes, uint64_t(kRows));  // a scan per cut makes about kRows * kRows / 4
  ASSERT_EQ(kRows / 2, t->GetRowCount());
  for (uint32_t pos = 0; pos < kRows / 2; ++pos) {
    mdbOid oid = {};
    ASSERT_EQ(NS_OK, table->PosToOid(mEnv, mdb_pos(pos), &oid));
    // The even ids are left in their old order: position 0 holds 2, position 1 holds 4, and
    // position 999 holds 2000.
    ASSERT_EQ(mdb_id(2 * (pos + 1)), oid.mOid_Id) << "at " << pos;
  }
  mdbOid cut = {tableOid.mOid_Scope, 3};
  mdb_bool has = 1;
  EXPECT_EQ(NS_OK, table->HasOid(mEnv, &cut, &has));
  EXPECT_FALSE(has);
}

// A book read from a file indexes its atoms by bytes on the first look-up:
// every value finds the atom the file named, dense or far-off id, and bytes
// under another form or not in the book find none.
TEST_F(MorkTest, AtomsOfAFileAreFoundByTheirBytes) {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)>\n<";
  // Ids run without a gap from 0x80 to 0x1407, the dense case. The two ids added after them lie
  // far away from these.
  for (int i = 0; i < 5000; ++i) text += "(" + DumpHex(mdb_id(0x80 + i)) + "=value " + std::to_string(i) + ")";
  text += "(7FFFFF00=far away)>\n<<(f=x)> (A0000000=formed)>\n";
  std::string path = Path("atoms.mork");
  WriteFileText(path, text);
  nsCOMPtr<nsIMdbStore> store = OpenStore(path);
  ASSERT_TRUE(store);
  morkStore* s = morkStore::FromMdbStore(store);
  morkEnv* ev = Ev();
  morkAtomSpace* space = s->LazyGetGroundAtomSpace(ev);
  ASSERT_TRUE(space);
  // Builds a key from the bytes and the form and looks it up in the ground space, giving 0 when
  // there is no such atom; no value in this text has id 0.
  auto find = [&](const std::string& aBytes, mdb_cscode aForm) -> mdb_id {
    morkFarBookAtom key;
    key.InitFarBookAtom(aBytes.data(), uint32_t(aBytes.size()), aForm, space->SpaceScope(), 0);
    morkBookAtom* atom = space->FindByBody(ev, key);
    return atom ? atom->AtomId() : 0;
  };
  for (int i = 0; i < 5000; i += 7) EXPECT_EQ(mdb_id(0x80 + i), find("value " + std::to_string(i), 0)) << i;
  EXPECT_EQ(0x7FFFFF00u, find("far away", 0));
  // The form belongs to the identity of a value: formed is found under 'x' but not under form 0.
  // Value 5000 is one past the last value written.
  EXPECT_EQ(0xA0000000u, find("formed", 'x'));
  EXPECT_EQ(0u, find("formed", 0));
  EXPECT_EQ(0u, find("value 5000", 0));
  // A new value gets a fresh id and is found by its bytes from then on.
  mdbYarn y = {const_cast<char*>("newcomer"), 8, 8, 0, 0, nullptr};
  mdb_id fresh = s->YarnToAtom(ev, &y)->AtomId();
  EXPECT_NE(0u, fresh);
  EXPECT_EQ(fresh, find("newcomer", 0));
  // The comma expression refills y before its address is passed. The bytes are already in the
  // book, so the id from the file comes back, 0x80 + 12 = 0x8C, and not a fresh one.
  EXPECT_EQ(mdb_id(0x80 + 12), s->YarnToAtom(ev, (y = {const_cast<char*>("value 12"), 8, 8, 0, 0, nullptr}, &y))->AtomId());
}

// The engine's figure for what it holds grows with an open store and goes
// back to the same value each time the store closes.
TEST_F(MorkTest, MemoryInUseFollowsTheOpenStores) {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=s)(81=col)>\n<";
  for (int i = 0; i < 3000; ++i) text += "(" + DumpHex(mdb_id(0x100 + i)) + "=value number " + std::to_string(i) + ")";
  text += ">\n{1:^80 {(k^80:c)(s=9)} [1(^81^100)]}\n";
  std::string path = Path("inuse.mork");
  WriteFileText(path, text);
  size_t open = 0;
  auto openAndRead = [&]() {
    nsCOMPtr<nsIMdbStore> store = OpenStore(path);
    if (!store) return;
    // Taken while the store is still open. The store goes when the lambda returns, so the reading
    // after the call is that of a closed store.
    open = NS_MorkMemoryInUse();
  };
  openAndRead();
  // The baseline is taken after one full open and close, so anything the engine keeps from its
  // first use does not upset the comparison with the second.
  size_t closed = NS_MorkMemoryInUse();
  openAndRead();
  EXPECT_GT(open, closed + 3000 * 16);  // at least the values and their ids
  EXPECT_EQ(closed, NS_MorkMemoryInUse());
}

TEST_F(MorkTest, ClosedStoresGiveTheirAtomSpansBack) {
  // Big and small values, each an atom of its own.
  std::string big(300000, 'b');
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=s)(81=col)>\n<(90=" + big + ")";
  for (int i = 0; i < 3000; ++i) text += "(" + DumpHex(mdb_id(0x100 + i)) + "=value " + std::to_string(i) + ")";
  // Column 81 stands twice in this row, so the later value takes the place of the first. Both a
  // large value of the dict and a large one written in the row are thereby read.
  text += ">\n{1:^80 {(k^80:c)(s=9)} [1(^81^90)(^81=inline " + big + ")]}\n";
  std::string path = Path("spans.mork");
  WriteFileText(path, text);
  auto openAndRead = [&]() {
    nsCOMPtr<nsIMdbStore> store = OpenStore(path);
    if (!store) return std::string("no store");
    return DumpStoreText(mEnv, store);  // the last reference goes: the store closes
  };
  std::string first = openAndRead();
  ASSERT_NE(std::string::npos, first.find(big)) << first.substr(0, 200);
  // The mark after one open and close. An open that failed to give its large spans back would push
  // it up over the 40 rounds that follow.
  size_t high = morkAtomArena::HighWater();
  for (int i = 0; i < 40; ++i) ASSERT_EQ(first, openAndRead()) << i;
  // Forty more opens take no more of the range: each close gave its spans back.
  EXPECT_EQ(high, morkAtomArena::HighWater());
}

TEST_F(MorkTest, CellsNameAtomsOfTheArena) {
  static_assert(sizeof(morkCell) == 8, "a cell is a column and a 32-bit atom ref");
  nsCOMPtr<nsIMdbStore> store = CreateStore(Path("cells.mork"));
  ASSERT_TRUE(store);
  morkStore* s = morkStore::FromMdbStore(store);
  morkEnv* ev = Ev();
  mdbYarn y = {const_cast<char*>("a value"), 7, 7, 0, 0, nullptr};
  morkAtom* atom = s->YarnToAtom(ev, &y);
  ASSERT_TRUE(atom);
  EXPECT_TRUE(morkAtomArena::Holds(atom));
  // A zeroed cell has no atom: a ref of 0 stands for none. Cells that are cleared in bulk are
  // therefore empty cells at once.
  morkCell cell{};
  EXPECT_EQ(nullptr, cell.Atom());
  cell.SetAtomRaw(atom);
  EXPECT_NE(0u, cell.mCell_AtomRef);
  EXPECT_EQ(atom, cell.Atom());
  cell.SetAtomRaw(nullptr);
  EXPECT_EQ(0u, cell.mCell_AtomRef);
}

TEST_F(MorkTest, AliasCellsGivesEveryCellInRowOrder) {
  std::string text = std::string(MORK_MAGIC) +
                     "\n< <(a=c)> (80=s)(81=one)(82=two)(83=three)(84=four)(85=five)>\n<(90=shared)(12345=far)>\n"
                     "{1:^80 {(k^80:c)(s=9)} [1(^83=third)(^81^90)(^82=)]\n"
                     "  [2(^83=a long value of its own)(^81^90)(^82=)(^84=0)(^85^12345)]}\n";
  std::string path = Path("alias.mork");
  WriteFileText(path, text);
  nsCOMPtr<nsIMdbStore> store = OpenStore(path);
  ASSERT_TRUE(store);
  mdbOid oid{0x80, 1};
  nsCOMPtr<nsIMdbRow> row;
  ASSERT_EQ(NS_OK, store->GetRow(mEnv, &oid, getter_AddRefs(row)));
  ASSERT_TRUE(row);
  mdbCellAlias cells[4] = {};
  mdb_count count = 0;
  // Cells come in the order of the row, 83, 81, 82, and not by column number. Room for 4 is more
  // than the row needs, so the count gives its 3 cells.
  ASSERT_EQ(NS_OK, row->AliasCells(mEnv, cells, 4, &count));
  ASSERT_EQ(3u, count);
  auto text_of = [](const mdbCellAlias& c) {
    return c.mCellAlias_Buf ? std::string(static_cast<const char*>(c.mCellAlias_Buf), c.mCellAlias_Fill) : "<none>";
  };
  EXPECT_EQ(0x83u, cells[0].mCellAlias_Column);
  EXPECT_EQ("third", text_of(cells[0]));
  EXPECT_EQ(0x81u, cells[1].mCellAlias_Column);
  EXPECT_EQ("shared", text_of(cells[1]));
  EXPECT_EQ(0x82u, cells[2].mCellAlias_Column);
  EXPECT_EQ(0u, cells[2].mCellAlias_Fill);
  // Too little room: the count says how much to ask for; only that much is written.
  mdbCellAlias one[2] = {{0, 0, nullptr}, {0x7777, 7, nullptr}};
  // The second entry is a marker outside the room of 1 given to the call. It has to stay as it is,
  // while the count still reports all 3 cells.
  ASSERT_EQ(NS_OK, row->AliasCells(mEnv, one, 1, &count));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(0x83u, one[0].mCellAlias_Column);
  EXPECT_EQ(0x7777u, one[1].mCellAlias_Column);
  // No buffer with no room is a way to ask for the count alone. No buffer with room for 2 is a
  // caller's mistake and fails.
  EXPECT_EQ(NS_OK, row->AliasCells(mEnv, nullptr, 0, &count));
  EXPECT_EQ(3u, count);
  EXPECT_NE(NS_OK, row->AliasCells(mEnv, nullptr, 2, &count));

  // A packed row gives the bytes of each kind of atom its cells hold: book
  // atoms of the dict, short shared values, long values of the cell's own,
  // and empty cells.
  mdbOid packedOid{0x80, 2};
  // Looks at the row itself to make sure it is packed, so that the handle fetched below is known
  // to read through the packed form.
  morkRow* raw = morkStore::FromMdbStore(store)->GetRow(Ev(), &packedOid);
  ASSERT_TRUE(raw && raw->IsPacked());
  nsCOMPtr<nsIMdbRow> packed;
  ASSERT_EQ(NS_OK, store->GetRow(mEnv, &packedOid, getter_AddRefs(packed)));
  ASSERT_TRUE(packed);
  mdbCellAlias five[5] = {};
  ASSERT_EQ(NS_OK, packed->AliasCells(mEnv, five, 5, &count));
  ASSERT_EQ(5u, count);
  const struct {
    mdb_column col;
    const char* text;
  } kPacked[] = {{0x83, "a long value of its own"}, {0x81, "shared"}, {0x82, "<none>"}, {0x84, "0"}, {0x85, "far"}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(kPacked[i].col, five[i].mCellAlias_Column) << i;
    EXPECT_EQ(kPacked[i].text, text_of(five[i])) << i;
  }
}

// Packed rows of every length a pack takes, with their values in every
// place, and rows of one column list with values in other places: each
// gives its file's cells, through AliasCells for any room the caller has
// (writing nothing past it) and cell by cell.
TEST_F(MorkTest, AliasCellsOfPackedRowsOfEveryLength) {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=s)>\n<(90=shared)(12345=far)>\n{1:^80 {(k^80:c)(s=9)}\n";
  const struct {
    const char* cell;
    const char* value;
  } kValues[] = {{"=)", "<none>"}, {"^90)", "shared"}, {"=short)", "short"}, {"=)", "<none>"},
                 {"=a longer value of its own)", "a longer value of its own"}, {"^12345)", "far"}, {"=)", "<none>"}};
  std::map<mdb_id, std::vector<std::pair<mdb_column, std::string>>> rows;
  // Writes a row into the file text and notes what it should give in the same pass, so the two
  // cannot drift apart. The value number is taken modulo 7, so the callers may pass any number.
  auto addRow = [&](mdb_id aId, uint32_t aCells, const std::function<uint32_t(uint32_t)>& aValueOf) {
    text += "[" + DumpHex(aId);
    for (uint32_t c = 0; c < aCells; ++c) {
      const auto& v = kValues[aValueOf(c) % 7];
      text += "(^" + DumpHex(0x100 + c) + v.cell;
      rows[aId].emplace_back(0x100 + c, v.value);
    }
    text += "]\n";
  };
  // Mixes row and cell number so that the empty cells fall in varied places. For row 4, cell 0
  // gives 12 + 0 + 4 = 16, and 16 % 7 = 2, the value short. Lengths run from 4 to 64 cells.
  for (uint32_t r = 4; r <= 64; ++r) addRow(r, r, [r](uint32_t c) { return r * 3 + c * c + (r >> c % 7); });
  // One length and one column list for 300 rows. Since r * 21 is a multiple of 7, what makes these
  // rows differ is the shift of r alone.
  for (uint32_t r = 100; r < 400; ++r) addRow(r, 57, [r](uint32_t c) { return r * 21 + c * c + (r >> c % 7); });
  // Rows alike but for one cell, empty in one and not in the other, at
  // every place: each has a shape of its own.
  auto base = [](uint32_t c) { return c % 3 ? 0u : 2u; };
  // For each place p, the row with the even id has cell p empty and its partner with the odd id
  // has it filled. A shape mistaken for the other one would move or lose a value in just that
  // cell.
  for (uint32_t p = 0; p < 57; ++p) {
    addRow(0x1000 + 2 * p, 57, [&](uint32_t c) { return c == p ? 0u : base(c); });
    addRow(0x1001 + 2 * p, 57, [&](uint32_t c) { return c == p ? 2u : base(c); });
  }
  WriteFileText(Path("packed.mork"), text + "}\n");
  nsCOMPtr<nsIMdbStore> store = OpenStore(Path("packed.mork"));
  ASSERT_TRUE(store);
  for (const auto& [id, expected] : rows) {
    SCOPED_TRACE(id);
    const mdb_count length = mdb_count(expected.size());
    mdbOid oid{0x80, id};
    morkRow* raw = morkStore::FromMdbStore(store)->GetRow(Ev(), &oid);
    ASSERT_TRUE(raw && raw->IsPacked());
    nsCOMPtr<nsIMdbRow> row;
    ASSERT_EQ(NS_OK, store->GetRow(mEnv, &oid, getter_AddRefs(row)));
    for (mdb_pos i = 0; i < mdb_pos(length); ++i) {
      mdb_column col = 0;
      char buf[64];
      mdbYarn y = {buf, 0, sizeof buf, 0, 0, nullptr};
      ASSERT_EQ(NS_OK, row->SeekCellYarn(mEnv, i, &col, &y));
      EXPECT_EQ(expected[i].first, col) << i;
      EXPECT_EQ(expected[i].second, y.mYarn_Fill ? std::string(buf, y.mYarn_Fill) : "<none>") << i;
    }
    // Tries each room from none up to one more than the row needs; the count must be the full
    // length each time, whatever fits.
    for (mdb_count room = 0; room <= length + 1; ++room) {
      // Two entries more than the room that is told to the call, set to a marker, so that a write
      // past the room or past the row's end shows.
      std::vector<mdbCellAlias> cells(room + 2, mdbCellAlias{0x7777, 7, nullptr});
      mdb_count count = 0;
      ASSERT_EQ(NS_OK, row->AliasCells(mEnv, cells.data(), room, &count));
      EXPECT_EQ(length, count);
      for (mdb_count i = 0; i < room + 2; ++i) {
        if (i >= room || i >= length) {
          EXPECT_EQ(0x7777u, cells[i].mCellAlias_Column) << room << " " << i;
          continue;
        }
        EXPECT_EQ(expected[i].first, cells[i].mCellAlias_Column) << room << " " << i;
        std::string got = cells[i].mCellAlias_Buf
                              ? std::string(static_cast<const char*>(cells[i].mCellAlias_Buf), cells[i].mCellAlias_Fill)
                              : "<none>";
        EXPECT_EQ(expected[i].second, got) << room << " " << i;
      }
    }
  }
}

// A space's rows by id: every row is found after the table grows, ids that
// share their low bits included, a missing id is not, and a walk meets
// dense ids in id order (FindRow's first of equal values is the oldest).
TEST_F(MorkTest, RowsByIdFindEveryRowAndWalkDenseIdsInOrder) {
  struct Case {
    const char* name;
    std::function<mdb_id(uint32_t)> id;
  } cases[] = {
      {"dense", [](uint32_t i) { return mdb_id(i + 1); }},
      {"offsets", [](uint32_t i) { return mdb_id(i * 8191u + 7u); }},
      {"same low bits", [](uint32_t i) { return mdb_id(i << 16); }},
      {"zero and the top", [](uint32_t i) { return i % 2 ? mdb_id(0xFFFFFFFEu - i) : mdb_id(i); }},
  };
  const uint32_t kRows = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<morkRow> rows(kRows);
    morkRowsById byId;
    for (uint32_t i = 0; i < kRows; ++i) {
      rows[i].mRow_Oid.mOid_Id = c.id(i);
      ASSERT_TRUE(byId.Add(c.id(i), &rows[i]));
    }
    EXPECT_EQ(kRows, byId.Count());
    // At most three quarters of the slots are in use; for 5000 rows that means at least 6667
    // slots.
    EXPECT_LE(uint64_t(byId.Count()) * 4, uint64_t(byId.Slots()) * 3);
    for (uint32_t i = 0; i < kRows; ++i) {
      ASSERT_EQ(&rows[i], byId.Get(c.id(i))) << i;
      // The two ways in must agree: the slot found for an id has to hold the row that Get returns.
      int64_t slot = byId.SlotOf(c.id(i));
      ASSERT_GE(slot, 0);
      ASSERT_EQ(&rows[i], byId.AtSlot(uint32_t(slot)));
    }
    // No case makes this id: the highest one used is 0xFFFFFFFD, in the last case. A missing id
    // gives null from Get and -1 from SlotOf.
    EXPECT_EQ(nullptr, byId.Get(0xFFFFFFFFu));
    EXPECT_EQ(-1, byId.SlotOf(0xFFFFFFFFu));
    uint32_t walked = 0;
    mdb_id last = 0;
    for (uint32_t slot = 0; slot < byId.Slots(); ++slot) {
      morkRow* r = byId.AtSlot(slot);
      if (!r) continue;
      if (std::string(c.name) == "dense") {
        // Dense ids begin at 1, so a strict comparison works with last starting at 0.
        EXPECT_GT(r->mRow_Oid.mOid_Id, last);
      }
      last = r->mRow_Oid.mOid_Id;
      ++walked;
    }
    // Together with the look-ups above this shows that the walk meets each row once and no slot
    // holds a leftover.
    EXPECT_EQ(kRows, walked);
    byId.Clear();
    EXPECT_EQ(nullptr, byId.Get(c.id(0)));
  }
}

// Rows read whole keep their cells packed, rows laid out alike sharing one
// shape. Every way of reading a row gives what the file holds; a change
// unpacks just its own row, and the rows that shared its shape keep theirs.
TEST_F(MorkTest, PackedRowsReadAndChangeAsTheFileSays) {
  // Rows 1 and 2 have the same columns with the same cells empty, row 3 has others empty. Row 4
  // uses 81 and C1, which agree in their low six bits, and row 5 names 81 twice. The line break
  // inside row 2 must make no difference to its shape.
  std::string text = std::string(MORK_MAGIC) +
                     "\n< <(a=c)> (80=s)(81=one)(82=two)(83=three)(84=four)(C1=far)>\n<(90=shared)(91=other)>\n"
                     "{1:^80 {(k^80:c)(s=9)}\n"
                     "  [1(^81=a1)(^82=)(^83^90)(^84=)]\n"
                     "  [2(^81=a2)(^82=)\n    (^83^91)(^84=)]\n"
                     "  [3(^81=)(^82=b3)(^83=)(^84=d3)]\n"
                     "  [4(^81=x)(^C1=y)(^82=)(^83=z)]\n"
                     "  [5(^81=e5)(^82=)(^81=e5 again)(^83=)]}\n";
  std::string path = Path("packed.mork");
  WriteFileText(path, text);
  nsCOMPtr<nsIMdbStore> store = OpenStore(path);
  ASSERT_TRUE(store);
  morkStore* s = morkStore::FromMdbStore(store);
  morkEnv* ev = Ev();
  // Fetches the row itself and not a handle, so that the test can see whether it is packed. It is
  // looked up anew each time, which shows the state after each change.
  auto raw = [&](mdb_id aId) {
    mdbOid oid{0x80, aId};
    return s->GetRow(ev, &oid);
  };
  for (mdb_id id : {1u, 2u, 3u}) ASSERT_TRUE(raw(id) && raw(id)->IsPacked()) << id;
  // A shape is the list of columns together with which cells are empty; the values do not count.
  // That is why row 3, with the columns of row 1, has another shape.
  EXPECT_EQ(raw(1)->Pack()->mPack_Shape, raw(2)->Pack()->mPack_Shape);
  EXPECT_NE(raw(1)->Pack()->mPack_Shape, raw(3)->Pack()->mPack_Shape);
  // Columns that may repeat (the same low bits, or the very same column) take the cell-by-cell way.
  EXPECT_FALSE(raw(4)->IsPacked());
  EXPECT_FALSE(raw(5)->IsPacked());

  // Each row as every reader sees it: "col=value" in row order.
  auto readings = [&](mdb_id aId) {
    mdbOid oid{0x80, aId};
    nsCOMPtr<nsIMdbRow> row;
    EXPECT_EQ(NS_OK, store->GetRow(mEnv, &oid, getter_AddRefs(row)));
    // One string for each of five readers: AliasCells, SeekCellYarn by position, GetCellYarn by
    // column, the Get helper, and a walk with NextCellYarn. They must all agree with the text
    // expected for the row.
    std::vector<std::string> out(5);
    if (!row) return out;
    auto text_of = [](const void* aBuf, mdb_fill aFill) {
      return aBuf ? std::string(static_cast<const char*>(aBuf), aFill) : std::string();
    };
    mdbCellAlias cells[8] = {};
    mdb_count n = 0;
    EXPECT_EQ(NS_OK, row->AliasCells(mEnv, cells, 8, &n));
    mdb_count count = 0;
    EXPECT_EQ(NS_OK, row->GetCount(mEnv, &count));
    EXPECT_EQ(n, count);
    for (mdb_count i = 0; i < n && i < 8; ++i) {
      std::string c = DumpHex(cells[i].mCellAlias_Column) + "=";
      out[0] += c + text_of(cells[i].mCellAlias_Buf, cells[i].mCellAlias_Fill) + " ";
      mdb_column col = 0;
      char buf[32];
      mdbYarn y = {buf, 0, sizeof buf, 0, 0, nullptr};
      EXPECT_EQ(NS_OK, row->SeekCellYarn(mEnv, mdb_pos(i), &col, &y));
      out[1] += DumpHex(col) + "=" + text_of(buf, y.mYarn_Fill) + " ";
      // The yarn is set up again before each read, so the fill of the last cell cannot pass for
      // that of an empty one.
      y = {buf, 0, sizeof buf, 0, 0, nullptr};
      EXPECT_EQ(NS_OK, row->GetCellYarn(mEnv, cells[i].mCellAlias_Column, &y));
      out[2] += c + text_of(buf, y.mYarn_Fill) + " ";
      out[3] += c + Get(row, cells[i].mCellAlias_Column) + " ";
    }
    mdb_column col = 0;
    char buf[32];
    mdbYarn y = {buf, 0, sizeof buf, 0, 0, nullptr};
    // The walk reports its end by column 0 with a success code, so both the result and the column
    // are tested.
    while (NS_SUCCEEDED(row->NextCellYarn(mEnv, &col, &y)) && col) {
      out[4] += DumpHex(col) + "=" + text_of(buf, y.mYarn_Fill) + " ";
      y = {buf, 0, sizeof buf, 0, 0, nullptr};
    }
    return out;
  };
  const std::vector<std::string> kRows = {
      "81=a1 82= 83=shared 84= ",
      "81=a2 82= 83=other 84= ",
      "81= 82=b3 83= 84=d3 ",
      "81=x c1=y 82= 83=z ",
      "81=e5 again 82= 83= ",
  };
  for (mdb_id id = 1; id <= 5; ++id) {
    std::vector<std::string> r = readings(id);
    for (size_t k = 0; k < r.size(); ++k) EXPECT_EQ(kRows[id - 1], r[k]) << "row " << id << " reader " << k;
  }
  // Reading packed rows leaves them packed.
  EXPECT_TRUE(raw(1)->IsPacked());

  auto row = [&](mdb_id aId) {
    mdbOid oid{0x80, aId};
    nsCOMPtr<nsIMdbRow> r;
    EXPECT_EQ(NS_OK, store->GetRow(mEnv, &oid, getter_AddRefs(r)));
    return r;
  };
  // Filling a cell that was empty alters which cells are empty, so row 1 no longer fits the shared
  // shape and is unpacked. Row 2, which used the same shape, must not notice.
  Set(row(1), 0x82, "b1");
  EXPECT_FALSE(raw(1)->IsPacked());
  EXPECT_TRUE(raw(2)->IsPacked());
  EXPECT_EQ(NS_OK, row(2)->CutColumn(mEnv, 0x83));
  EXPECT_EQ(NS_OK, row(3)->EmptyAllCells(mEnv));
  EXPECT_EQ("81=a1 82=b1 83=shared 84= ", readings(1)[0]);
  EXPECT_EQ("81=a2 82= 84= ", readings(2)[1]);
  EXPECT_EQ("81= 82= 83= 84= ", readings(3)[2]);
  // The shape the changed rows shared is still whole.
  std::string rewritten = text;
  // The numbers 16, 13 and 31 are the lengths of the strings searched for, so exactly the old
  // cells are replaced. The result is the file as it would be had the changes been written in it
  // by hand.
  rewritten.replace(rewritten.find("[1(^81=a1)(^82=)"), 16, "[1(^81=a1)(^82=b1)");
  rewritten.replace(rewritten.find("\n    (^83^91)"), 13, "");
  rewritten.replace(rewritten.find("[3(^81=)(^82=b3)(^83=)(^84=d3)]"), 31, "[3(^81=)(^82=)(^83=)(^84=)]");
  rewritten += "[6:^80(^81=a6)(^82=)(^83^90)(^84=)]\n";  // one more row of the first shape
  std::string rewrittenPath = Path("packed-expected.mork");
  WriteFileText(rewrittenPath, rewritten);
  std::string expected = DumpFile(rewrittenPath);
  // rfind with position 0 tests whether the text starts with ok, that is, whether the expected
  // file was read without failure.
  ASSERT_EQ(0u, expected.rfind("ok\n", 0)) << expected;
  nsCOMPtr<nsIMdbRow> sixth = Row(store, 0x80, 6);
  ASSERT_TRUE(sixth);
  Set(sixth, 0x81, "a6");
  Set(sixth, 0x82, "");
  Set(sixth, 0x83, "shared");
  Set(sixth, 0x84, "");
  // The changed store in memory must give the same dump as a file holding the same rows, before
  // anything has been written.
  EXPECT_EQ(expected, "ok\n" + DumpStoreText(mEnv, store));
  // Written whole and read back, byte for byte what was read.
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kCompress));
  EXPECT_EQ(expected, DumpFile(path));
  // Rows written are packed again; a later change unpacks one and the
  // appended commit holds it.
  EXPECT_TRUE(raw(1)->IsPacked());
  EXPECT_TRUE(raw(6)->IsPacked());
  EXPECT_EQ(expected, "ok\n" + DumpStoreText(mEnv, store));
  // The cell was empty, so the value unpacks row 6 and leaves it as the one row changed since the
  // last commit.
  Set(row(6), 0x84, "d6");
  EXPECT_FALSE(raw(6)->IsPacked());
  // A cell object taken from the unpacked row still names its cell once the
  // commit has packed the row again.
  nsCOMPtr<nsIMdbCell> held;
  ASSERT_EQ(NS_OK, row(6)->GetCell(mEnv, 0x81, getter_AddRefs(held)));
  ASSERT_TRUE(held);
  EXPECT_TRUE(raw(1)->IsPacked());
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kSession));
  std::string changed = "ok\n" + DumpStoreText(mEnv, store);
  EXPECT_NE(std::string::npos, changed.find("  four=d6\n  one=a6\n")) << changed;
  EXPECT_EQ(changed, DumpFile(path));
  EXPECT_EQ("81=a1 82=b1 83=shared 84= ", readings(1)[4]);
  EXPECT_TRUE(raw(6)->IsPacked());
  // Frees nothing itself but asks for new cells and a long value, which may land in the memory row
  // 6 gave up when it was packed. A cell object still pointing there would then read wrong bytes.
  Set(row(5), 0x81, std::string(200, 'x'));  // new cells take the freed runs
  mdbYarn y = {};
  ASSERT_EQ(NS_OK, held->AliasYarn(mEnv, &y));
  EXPECT_EQ("a6", std::string(static_cast<const char*>(y.mYarn_Buf), y.mYarn_Fill));
  mdbYarn changedValue = {const_cast<char*>("a6 held"), 7, 7, 0, 0, nullptr};
  // Writing through the held cell must reach the packed row it now stands for, and must leave the
  // other cells of that row as they were.
  ASSERT_EQ(NS_OK, held->SetYarn(mEnv, &changedValue));
  EXPECT_EQ("a6 held", Get(row(6), 0x81));
  EXPECT_EQ("d6", Get(row(6), 0x84));
}

// Rows all laid out differently: past the store's limit on shapes the rest
// stay unpacked, and every row reads and writes back the same either way.
TEST_F(MorkTest, RowsLaidOutAlikeShareAShapeAfterTheShapesGrow) {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=s)";
  for (int c = 0; c < 10; ++c) text += "(" + DumpHex(0x81 + c) + "=c" + std::to_string(c) + ")";
  text += ">\n{1:^80 {(k^80:c)(s=9)}\n";
  const int kPatterns = 300, kRows = 2 * kPatterns;  // each pattern of empty cells twice, far apart
  // Gives 1 to 300 and then starts again, so rows 1 and 301 are alike. Bit c of the number decides
  // whether column c has a value; ten columns are enough for 300 patterns.
  auto pattern = [&](int aRow) { return 1 + (aRow - 1) % kPatterns; };
  for (int r = 1; r <= kRows; ++r) {
    text += "[" + DumpHex(mdb_id(r));
    for (int c = 0; c < 10; ++c)
      text += "(^" + DumpHex(0x81 + c) + "=" + ((pattern(r) >> c) & 1 ? "v" + std::to_string(r) : std::string()) + ")";
    text += "]\n";
  }
  text += "}\n";
  std::string path = Path("alike.mork");
  WriteFileText(path, text);
  std::string expected = DumpFile(path);
  nsCOMPtr<nsIMdbStore> store = OpenStore(path);
  ASSERT_TRUE(store);
  morkStore* s = morkStore::FromMdbStore(store);
  morkEnv* ev = Ev();
  auto shape = [&](int aRow) -> const morkRowShape* {
    mdbOid oid{0x80, mdb_id(aRow)};
    morkRow* row = s->GetRow(ev, &oid);
    return row && row->IsPacked() ? row->Pack()->mPack_Shape : nullptr;
  };
  for (int r = 1; r <= kPatterns; ++r) {
    ASSERT_TRUE(shape(r)) << r;
    // The partner comes 300 rows later, after many other shapes have been added, so the first
    // shape must still be found then. Neighbouring rows have different patterns and so different
    // shapes.
    EXPECT_EQ(shape(r), shape(r + kPatterns)) << r;
    if (r > 1) {
      EXPECT_NE(shape(r), shape(r - 1)) << r;
    }
  }
  EXPECT_EQ(expected, "ok\n" + DumpStoreText(mEnv, store));
}

TEST_F(MorkTest, RowsPastTheShapeLimitStayUnpacked) {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=s)";
  for (int c = 0; c < 13; ++c) text += "(" + DumpHex(0x81 + c) + "=c" + std::to_string(c) + ")";
  text += ">\n{1:^80 {(k^80:c)(s=9)}\n";
  // Thirteen columns allow 8192 patterns, so each of the 5000 rows has one to itself and no shape
  // can be shared.
  const int kRows = 5000;  // each its own pattern of empty cells
  for (int r = 1; r <= kRows; ++r) {
    text += "[" + DumpHex(mdb_id(r)) + "";
    for (int c = 0; c < 13; ++c)
      text += "(^" + DumpHex(0x81 + c) + "=" + ((r >> c) & 1 ? "v" + std::to_string(r) : std::string()) + ")";
    text += "]\n";
  }
  text += "}\n";
  std::string path = Path("shapes.mork");
  WriteFileText(path, text);
  std::string expected = DumpFile(path);
  ASSERT_EQ(0u, expected.rfind("ok\n", 0)) << expected.substr(0, 200);
  nsCOMPtr<nsIMdbStore> store = OpenStore(path);
  ASSERT_TRUE(store);
  morkStore* s = morkStore::FromMdbStore(store);
  morkEnv* ev = Ev();
  uint32_t packed = 0;
  for (int r = 1; r <= kRows; ++r) {
    mdbOid oid{0x80, mdb_id(r)};
    morkRow* row = s->GetRow(ev, &oid);
    ASSERT_TRUE(row) << r;
    packed += row->IsPacked();
  }
  // With one shape for each row, the number of packed rows is the number of shapes made, and it
  // must stop exactly at the limit.
  EXPECT_EQ(morkPool::kMaxRowShapes, packed);
  EXPECT_EQ(expected, "ok\n" + DumpStoreText(mEnv, store));
  // Rows kept packed and rows left unpacked are both written; the file and the store after the
  // commit must still give the dump of the file first read.
  ASSERT_EQ(NS_OK, Commit(store, CommitKind::kCompress));
  EXPECT_EQ(expected, DumpFile(path));
  EXPECT_EQ(expected, "ok\n" + DumpStoreText(mEnv, store));
}

// Rows of three column lists in turn (ten columns, the same ten in another
// order, forty) with their empty cells in many patterns: rows alike share
// one shape, rows of another list or pattern never do, and every row reads
// back as written.
TEST_F(MorkTest, RowsOfColumnListsInTurnFindTheirOwnShapes) {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=s)";
  for (int c = 0; c < 70; ++c) text += "(" + DumpHex(0x81 + c) + "=c" + std::to_string(c) + ")";
  text += ">\n{1:^80 {(k^80:c)(s=9)}\n";
  // The row number modulo 3 picks the list: 81 to 8A, the same columns backwards, or forty columns
  // from 81 on. The first two hold the same set, so order must count in a shape.
  auto columns = [](int aRow) {
    std::vector<mdb_column> cols;
    int kind = aRow % 3;
    for (int c = 0; c < (kind == 2 ? 40 : 10); ++c) cols.push_back(mdb_column(0x81 + (kind == 1 ? 9 - c : c)));
    return cols;
  };
  // The six low bits of a pattern from 1 to 40 repeat along the row, so cells 0 and 6 are filled
  // or empty together. The first six cells already tell any two patterns apart.
  auto value = [](int aRow, size_t aCell) {
    int pattern = (aRow / 3) % 40 + 1;
    return (pattern >> (aCell % 6)) & 1 ? "v" + std::to_string(aRow) + "." + std::to_string(aCell) : std::string();
  };
  // Three lists times forty patterns make 120 kinds of row, and 720 rows give each kind six times.
  const int kRows = 720;
  for (int r = 1; r <= kRows; ++r) {
    text += "[" + DumpHex(mdb_id(r));
    std::vector<mdb_column> cols = columns(r);
    for (size_t i = 0; i < cols.size(); ++i) text += "(^" + DumpHex(cols[i]) + "=" + value(r, i) + ")";
    text += "]\n";
  }
  text += "}\n";
  std::string path = Path("lists.mork");
  WriteFileText(path, text);
  nsCOMPtr<nsIMdbStore> store = OpenStore(path);
  ASSERT_TRUE(store);
  morkStore* s = morkStore::FromMdbStore(store);
  morkEnv* ev = Ev();
  std::map<std::pair<int, int>, const morkRowShape*> seen;  // (list, pattern) -> shape
  std::set<const morkRowShape*> shapes;
  for (int r = 1; r <= kRows; ++r) {
    SCOPED_TRACE(r);
    mdbOid oid{0x80, mdb_id(r)};
    morkRow* row = s->GetRow(ev, &oid);
    ASSERT_TRUE(row && row->IsPacked());
    const morkRowShape* shape = row->Pack()->mPack_Shape;
    auto key = std::make_pair(r % 3, (r / 3) % 40);
    // The first row of a kind records its shape, and later rows of that kind must have the very
    // same one. On that first row the set also refuses a shape that another kind already uses.
    auto [at, fresh] = seen.emplace(key, shape);
    EXPECT_EQ(at->second, shape);
    if (fresh) {
      EXPECT_TRUE(shapes.insert(shape).second) << "a shape shared by rows unalike";
    }
    std::vector<mdb_column> cols = columns(r);
    ASSERT_EQ(cols.size(), row->mRow_Length);
    for (size_t i = 0; i < cols.size(); ++i) {
      EXPECT_EQ(cols[i], row->ColumnAt(uint32_t(i)));
      // An empty cell has no atom, which is read as an empty string here to match what value
      // gives.
      const morkAtom* atom = row->AtomAt(uint32_t(i));
      std::string got = atom ? std::string(reinterpret_cast<const char*>(atom->Body()), atom->mAtom_Size) : "";
      EXPECT_EQ(value(r, i), got) << i;
    }
  }
  EXPECT_EQ(seen.size(), shapes.size());
}

// Rows read from a file are packed; copied into another store whole they
// stay packed, and so they do when a value they hold changes (a compaction
// copies every header and then sets its offsets). The store written from
// them is the one written from rows set a cell at a time.
TEST_F(MorkTest, PackedRowsCopiedAndChangedStayPacked) {
  std::string text = std::string(MORK_MAGIC) +
                     "\n< <(a=c)> (80=s)(81=one)(82=two)(83=three)(84=four)>\n<(90=shared)>\n"
                     "{1:^80 {(k^80:c)(s=9)}\n"
                     "  [1(^81=a1)(^82=)(^83^90)(^84=d1)]\n"
                     "  [2(^81=a2)(^82=b2)(^83^90)(^84=d2)]}\n";
  WriteFileText(Path("source.mork"), text);
  nsCOMPtr<nsIMdbStore> source = OpenStore(Path("source.mork"));
  ASSERT_TRUE(source);
  morkEnv* ev = Ev();
  auto raw = [&](nsIMdbStore* aStore, mdb_scope aScope, mdb_id aId) {
    mdbOid oid{aScope, aId};
    return morkStore::FromMdbStore(aStore)->GetRow(ev, &oid);
  };
  nsCOMPtr<nsIMdbStore> copies = CreateStore(Path("copies.mork"));
  nsCOMPtr<nsIMdbStore> cells = CreateStore(Path("cells.mork"));
  const char* const kNames[] = {"one", "two", "three", "four"};
  // Names are given to both stores in the same order, so they get the same tokens. The two files
  // are compared byte for byte later, which needs this.
  for (nsIMdbStore* store : {copies.get(), cells.get()})
    for (const char* name : kNames) Token(store, name);
  mdb_scope scope = Token(copies, "s");
  ASSERT_EQ(scope, Token(cells, "s"));
  nsCOMPtr<nsIMdbTable> copiesTable = Table(copies, scope, 1, Token(copies, "k"));
  nsCOMPtr<nsIMdbTable> cellsTable = Table(cells, scope, 1, Token(cells, "k"));
  for (mdb_id id : {1u, 2u}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(raw(source, 0x80, id)->IsPacked());
    mdbOid from{0x80, id};
    nsCOMPtr<nsIMdbRow> src;
    ASSERT_EQ(NS_OK, source->GetRow(mEnv, &from, getter_AddRefs(src)));
    nsCOMPtr<nsIMdbRow> copy = Row(copies, scope, id);
    ASSERT_EQ(NS_OK, copy->SetRow(mEnv, src));
    ASSERT_EQ(NS_OK, copiesTable->AddRow(mEnv, copy));
    EXPECT_TRUE(raw(copies, scope, id)->IsPacked());
    nsCOMPtr<nsIMdbRow> set = Row(cells, scope, id);
    // Builds the same row one cell at a time by column name, as the yardstick for the row copied
    // whole.
    for (const char* name : kNames) Set(set, Token(cells, name), Get(src, Token(source, name)));
    ASSERT_EQ(NS_OK, cellsTable->AddRow(mEnv, set));
  }
  morkRow* first = raw(copies, scope, 1);
  uint16_t seed = first->mRow_Seed;
  nsCOMPtr<nsIMdbRow> one = Row(copies, scope, 1);
  Set(one, Token(copies, "one"), "a1");  // the value it has: nothing changes
  EXPECT_EQ(seed, first->mRow_Seed);
  // Replacing one filled value by another leaves the shape as it is, so the row stays packed while
  // its seed moves. Row 2 had the same text in this column and must keep it.
  Set(one, Token(copies, "three"), "changed");
  Set(Row(cells, scope, 1), Token(cells, "three"), "changed");
  EXPECT_TRUE(first->IsPacked());
  EXPECT_NE(seed, first->mRow_Seed);
  EXPECT_EQ("changed", Get(one, Token(copies, "three")));
  EXPECT_EQ("shared", Get(Row(copies, scope, 2), Token(copies, "three")));  // its own value
  Set(one, Token(copies, "two"), "b1");  // an empty cell filled: another shape
  Set(Row(cells, scope, 1), Token(cells, "two"), "b1");
  EXPECT_FALSE(first->IsPacked());
  EXPECT_TRUE(raw(copies, scope, 2)->IsPacked());
  ASSERT_EQ(NS_OK, Commit(copies, CommitKind::kCompress));
  ASSERT_EQ(NS_OK, Commit(cells, CommitKind::kCompress));
  // Whether rows were copied packed or set cell by cell must leave no trace in the file.
  EXPECT_EQ(ReadFileText(Path("cells.mork")), ReadFileText(Path("copies.mork")));
  EXPECT_NE(std::string::npos, DumpFile(Path("copies.mork")).find("three=changed")) << DumpFile(Path("copies.mork"));
  // A value changed in a row read from the file goes out as an appended
  // change, and the row stays packed through the commit.
  ASSERT_EQ(NS_OK, Commit(source, CommitKind::kLarge));  // the first rewrites
  std::string before = ReadFileText(Path("source.mork"));
  mdbOid second{0x80, 2};
  nsCOMPtr<nsIMdbRow> two;
  ASSERT_EQ(NS_OK, source->GetRow(mEnv, &second, getter_AddRefs(two)));
  ASSERT_TRUE(raw(source, 0x80, 2)->IsPacked());
  Set(two, Token(source, "four"), "d2 changed");
  EXPECT_TRUE(raw(source, 0x80, 2)->IsPacked());
  // Taken after the change, so that the commit is what the comparison below tests: unpacking and
  // packing again would move the seed.
  const uint16_t seedBefore = raw(source, 0x80, 2)->mRow_Seed;
  ASSERT_EQ(NS_OK, Commit(source, CommitKind::kLarge));
  EXPECT_TRUE(raw(source, 0x80, 2)->IsPacked());
  EXPECT_EQ(seedBefore, raw(source, 0x80, 2)->mRow_Seed) << "written without unpacking and packing again";
  std::string after = ReadFileText(Path("source.mork"));
  // The old text must be the start of the new one. The changed value is then searched for from the
  // old length on, so that it is found in the appended part.
  ASSERT_EQ(0u, after.rfind(before, 0)) << "appended, not rewritten";
  EXPECT_NE(std::string::npos, after.find("d2 changed", before.size())) << after.substr(before.size());
  std::string dump = DumpFile(Path("source.mork"));
  EXPECT_NE(std::string::npos, dump.find("four=d2 changed")) << dump;
  EXPECT_TRUE(ev->Good());
}

TEST_F(MorkTest, DumpKeepsTablesOfUnnamedScopesApart) {
  // Scopes 83 and C83 have no names: both tables 1 and both rows 5 show.
  std::string dump = DumpText(std::string(MORK_MAGIC) +
                              "\n< <(a=c)> (80=kind)(81=col)>\n"
                              "{1:^83 {(k^80:c)(s=9)} [5(^81=low)]}\n"
                              "{1:^C83 {(k^80:c)(s=9)} [5(^81=high)]}\n");
  // Both tables have id 1 and both rows id 5, so a dump that told them apart by id alone would
  // show one of each. The values low and high prove that each row is its own.
  EXPECT_EQ("ok\n"
            "table 1: kind=kind\n  row 5:\n"
            "table 1: kind=kind\n  row 5:\n"
            "row 5:\n  col=low\n"
            "row 5:\n  col=high\n",
            dump);
}

// A row copied from another store keeps the names of its columns, also
// when the next source store gives the same names other tokens.
TEST_F(MorkTest, RowsCopiedBetweenStoresKeepTheirColumnNames) {
  nsCOMPtr<nsIMdbStore> target = CreateStore(Path("target.mork"));
  mdb_scope scope = Token(target, "r");
  const struct {
    const char* file;
    const char* first;   // named first in the source: its lowest token
    // The second source names beta before alpha, so the two tokens change places against the
    // first. Carrying a column translation over from one source to the next would swap the values.
    const char* second;
  } kSources[] = {{"first.mork", "alpha", "beta"}, {"second.mork", "beta", "alpha"}, {"third.mork", "gamma", "alpha"}};
  mdb_id id = 1;
  for (const auto& source : kSources) {
    SCOPED_TRACE(source.file);
    nsCOMPtr<nsIMdbRow> copy = Row(target, scope, id++);
    {
      // The source lives in this inner block and is gone before the copy is read, so the copied
      // values may not lean on the source's memory.
      nsCOMPtr<nsIMdbStore> store = CreateStore(Path(source.file));
      mdb_column first = Token(store, source.first), second = Token(store, source.second);
      nsCOMPtr<nsIMdbRow> row = Row(store, Token(store, "r"), 1);
      Set(row, first, std::string(source.first) + " of " + source.file);
      Set(row, second, std::string(source.second) + " of " + source.file);
      ASSERT_EQ(NS_OK, copy->SetRow(mEnv, row));
    }  // the source store goes
    for (const char* name : {source.first, source.second}) {
      mdbYarn y = {};
      // Looks the cell up by the token the target gives the name. The value tells both the column
      // and the source file, so a mix-up of either shows.
      ASSERT_EQ(NS_OK, copy->AliasCellYarn(mEnv, Token(target, name), &y)) << name;
      EXPECT_EQ(std::string(name) + " of " + source.file, std::string(static_cast<char*>(y.mYarn_Buf), y.mYarn_Fill));
    }
  }
}
