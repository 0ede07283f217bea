/*
 * Keeps a table as an ordered array of row pointers, and adds a map from oid to row once a look-up
 * in a large table needs one. AddRow, CutRow and MoveRow first mark a clean table dirty, then
 * change the array and, for adds and cuts, the map and the row's use count, and last note the
 * change. Noted changes are limited in number; past the limit the list is dropped and the table is
 * marked to be written whole. The nsIMdbTable methods unwrap and check their arguments, then hand
 * the work to these inner methods. Row cursors step through the live array by index, while the
 * port table cursor walks row spaces and the tables in each. Cursors hold strong references, yet a
 * table or store can be closed under them, so openness is tested again at use.
 */
#include "morkTable.h"
#include <cstring>
#include "morkRow.h"
#include "morkRowObject.h"
#include "morkRowSpace.h"
#include "morkStore.h"

MORK_IMPL_OBJECT_FACE(morkTable, nsIMdbTable, nsIMdbObject)
MORK_IMPL_OBJECT_FACE(morkTableRowCursor, nsIMdbTableRowCursor, nsIMdbCursor, nsIMdbObject)
MORK_IMPL_OBJECT_FACE(morkPortTableCursor, nsIMdbPortTableCursor, nsIMdbCursor, nsIMdbObject)

static const mdbOid kNoneOid = {0, 0xFFFFFFFFu};

// The array begins on its own inline slot with room for one pointer, so no heap block is needed
// yet. As mArray_Slots then points into the object itself, a bytewise copy of the object would
// still point at the old one's slot.
morkTableRows::morkTableRows(uint32_t inSeed)
    : mArray_Slots(&mArray_Inline), mArray_Inline(nullptr), mArray_Fill(0), mArray_Size(1), mArray_Seed(inSeed) {}

// Returns the array to its freshly made state, so closing it a second time frees nothing. The seed
// moves on instead of being reset, since the positions known before no longer hold.
void morkTableRows::Close(morkEnv* ev, nsIMdbHeap* ioHeap) {
  // The inline slot is part of this object and must never reach the heap's Free.
  if (ioHeap && mArray_Slots != &mArray_Inline) ioHeap->Free(ev, mArray_Slots);
  mArray_Slots = &mArray_Inline;
  mArray_Inline = nullptr;
  mArray_Size = 1;
  mArray_Fill = 0;
  ++mArray_Seed;
}

// A negative result means that the slot was not added; morkTable::AddRow relies on this.
int32_t morkTableRows::AppendSlot(morkEnv* ev, nsIMdbHeap* ioHeap, void* ioSlot) {
  return morkAppendSlot(ev, *this, ioHeap, ioSlot, &mArray_Inline);
}

void morkTableRows::RemoveSlot(morkEnv* ev, uint32_t inPos) { morkRemoveSlot(*this, inPos); }

// Empties the array but keeps its block and size for later rows. Only the filled slots need
// zeroing.
void morkTableRows::RemoveAllSlots(morkEnv* ev) {
  std::memset(mArray_Slots, 0, size_t(mArray_Fill) * sizeof(void*));
  mArray_Fill = 0;
  ++mArray_Seed;
}

// Counts the oid comparisons made by FindOidInArray on this thread. Map look-ups and the address
// search in FindRowInArray add nothing to it.
thread_local uint64_t morkTable::sOidProbes = 0;

// The class tag is set as the very last step, so a table that failed any check here is not
// accepted by FromMdbTable. The row array's seed starts from the object's address shifted right by
// four: a table at 0x1230 starts at 0x123.
morkTable::morkTable(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStore* ioStore,
                     morkRowSpace* ioRowSpace, const mdbOid* inOptionalMetaRowOid,
                     mdb_id inTid, mdb_kind inKind, bool inMustBeUnique)
    : morkObject(ev, inUsage, ioHeap, inTid),
      mTable_RowSpace(nullptr),
      mTable_Extra(nullptr),
      mTable_RowArray(uint32_t(reinterpret_cast<uintptr_t>(this) >> 4)),
      mTable_Kind(inKind),
      mTable_Flags(0),
      mTable_Priority(9),
      mTable_GcUses(0),
      mTable_Pad(0) {
  if (!ev->Good()) return;
  if (!ioStore || !ioHeap || !ioRowSpace) {
    ev->NilPointerError();
    return;
  }
  if (!inKind) {
    ev->ReportError("zero table kind");
    return;
  }
  // The table keeps no store pointer of its own. TableStore goes through the row space, so both
  // arguments must lead to the same store.
  if (ioRowSpace->mSpace_Store != ioStore) {
    ev->ReportError("table's store is not its row space's");
    return;
  }
  mTable_RowSpace = ioRowSpace;
  // Only the oid is remembered here; the meta row itself is fetched or made by the first
  // GetMetaRow.
  if (inOptionalMetaRowOid) {
    morkTableExtra* extra = Extra(ev);
    if (!extra) return;
    extra->mExtra_MetaRowOid = *inOptionalMetaRowOid;
  }
  if (inMustBeUnique) SetTableUnique();
  // A new table is marked for a whole write before any row arrives, so NoteChange returns at once
  // and no change list is built for it.
  if (ioStore->mStore_CanDirty) {
    SetTableRewrite();
    SetNodeDirty();
    ioRowSpace->NoteTableDirty(inTid);
    ioRowSpace->MaybeDirtyStoreAndSpace();
  }
  if (ev->Good()) mNode_ClassTag = morkClass_kTable;
}

// After CloseSelf both steps find nothing left to do. In a table that was never closed the row
// space is still set, and FreeExtra can reach the heap that the change records came from.
morkTable::~morkTable() {
  // A table destroyed unclosed still gives its slots back.
  mTable_RowArray.Close(morkEnv::Fallback(), mNode_Heap);
  FreeExtra(morkEnv::Fallback());
}

// Null once the table is closed or when its construction stopped early. CanUse tests for this
// before the interface methods dereference the result.
morkStore* morkTable::TableStore() const { return mTable_RowSpace ? mTable_RowSpace->mSpace_Store : nullptr; }

// Without an extra block the answer is a reference to the shared none oid, whose scope of 0 means
// that no meta row was named.
const mdbOid& morkTable::MetaRowOid() const { return mTable_Extra ? mTable_Extra->mExtra_MetaRowOid : kNoneOid; }

// The rarely needed parts (meta row, row map, change list) live in a separate block made on first
// use. Null means the allocation failed, and callers must cope with that.
morkTableExtra* morkTable::Extra(morkEnv* ev) {
  if (mTable_Extra) return mTable_Extra;
  void* block = morkNode::AllocFromHeap(ev, sizeof(morkTableExtra), mNode_Heap);
  if (block) mTable_Extra = new (block) morkTableExtra();
  return mTable_Extra;
}

// Two heaps are involved: change records go back to the store's port heap, while the map and the
// block itself go back to the table's own heap. The store is found through the row space, so this
// must run before mTable_RowSpace is cleared.
void morkTable::FreeExtra(morkEnv* ev) {
  if (!mTable_Extra) return;
  morkStore* store = TableStore();
  if (store && store->mPort_Heap) mTable_Extra->mExtra_ChangeList.FreeAll(ev, store->mPort_Heap);
  mTable_Extra->mExtra_RowMap.Close(ev, mNode_Heap);
  // The block was built with placement new, so its destructor has to be called by hand before the
  // memory is given back.
  mTable_Extra->~morkTableExtra();
  if (mNode_Heap) mNode_Heap->Free(ev, mTable_Extra);
  mTable_Extra = nullptr;
}

// Takes a use of the row on the table's behalf, as AddRow does for member rows. The oid is copied
// from the row, so it also covers a row whose id the store has just assigned. ioRow must not be
// null.
void morkTable::SetMetaRow(morkEnv* ev, morkRow* ioRow) {
  morkTableExtra* extra = Extra(ev);
  if (!extra) return;
  extra->mExtra_MetaRow = ioRow;
  extra->mExtra_MetaRowOid = ioRow->mRow_Oid;
  mTable_Flags |= morkTable_kHasMetaRowBit;
  ioRow->AddRowGcUse(ev);
}

// The order matters: FreeExtra needs the row space to find the store's heap, and the row space
// pointer may be dropped only after that.
void morkTable::CloseSelf(morkEnv* ev) {
  FreeExtra(ev);
  mTable_RowArray.Close(ev, mNode_Heap);
  mTable_RowSpace = nullptr;
  morkObject::CloseSelf(ev);
}

// The cast itself checks nothing; the node test and the class tag decide. Null comes back for
// null, and for a node that is not tagged as a table.
morkTable* morkTable::FromMdbTable(nsIMdbTable* ioTable) {
  morkTable* t = static_cast<morkTable*>(ioTable);
  return (t && t->IsNode() && t->mNode_ClassTag == morkClass_kTable) ? t : nullptr;
}

// The gate for the interface methods: a false result always comes with an error reported on ev, so
// callers simply return. The tag is tested first, then openness and a reachable store.
bool morkTable::CanUse(morkEnv* ev) const {
  if (!IsTable()) {
    ev->ReportError("non morkTable");
    return false;
  }
  if (!IsOpenNode() || !TableStore()) {
    NonOpenNodeError(ev);
    return false;
  }
  return true;
}

// A table's oid is made of its row space's scope and its own id, so a table without a row space
// reports scope 0.
void morkTable::GetTableOid(morkEnv* ev, mdbOid* outOid) const {
  outOid->mOid_Scope = mTable_RowSpace ? mTable_RowSpace->SpaceScope() : 0;
  outOid->mOid_Id = TableId();
}

// Looks at the row space's own flag, not the store's. While it is clear, edits still change the
// rows in memory but leave no change records.
bool morkTable::MayNoteChanges() const { return mTable_RowSpace && mTable_RowSpace->mSpace_CanDirty; }

// Call this before changing the rows, because the limit for noted changes is taken from the row
// count at that moment. It is a quarter of the count: 1000 rows allow 250 changes, and 3 rows
// allow none, so the first change already leads to a whole write. From 131072 rows on it stays at
// 32767, which is also what 131071 / 4 gives. The limit is set only when the table goes from clean
// to dirty.
bool morkTable::DirtyTable(morkEnv* ev) {
  morkStore* store = TableStore();
  if (store && store->mStore_CanDirty) mTable_RowSpace->MaybeDirtyStoreAndSpace();
  if (MayNoteChanges() && IsNodeClean()) {
    uint32_t count = GetRowCount();
    // Without room to note changes the table is written whole.
    if (morkTableExtra* extra = Extra(ev)) extra->mExtra_ChangesMax = count >= 131072 ? 32767 : count / 4;
    else SetTableRewrite();
    SetNodeDirty();
    mTable_RowSpace->NoteTableDirty(TableId());
  }
  return MayNoteChanges();
}

// Records one change for the row, in the order the changes happen. With a limit of 250 the 251st
// change does not fit: the 250 kept so far are dropped and the table is written whole. From then
// on the rewrite flag makes this return at once.
void morkTable::NoteChange(morkEnv* ev, morkRow* ioRow, mdb_pos inPos) {
  if (!MayNoteChanges() || IsTableRewrite()) return;
  morkTableExtra* extra = Extra(ev);
  if (extra && extra->mExtra_ChangesCount < extra->mExtra_ChangesMax) {
    // The record must come from the store's port heap, since ForgetChanges and FreeExtra free the
    // list there.
    void* block = morkList::AllocMember(ev, sizeof(morkTableChange), TableStore()->mPort_Heap);
    if (block) {
      morkTableChange* c = new (block) morkTableChange();
      c->mTableChange_Row = ioRow;
      c->mTableChange_Pos = inPos;
      extra->mExtra_ChangeList.PushTail(c);
      ++extra->mExtra_ChangesCount;
      return;
    }
    // The change is kept by writing the table whole instead.
    ev->ClearAllReports();
  }
  // Reached when the extra block is missing, the limit is used up or the record could not be
  // allocated. In each case a partial list would lose an edit, so the whole table is written
  // instead.
  GiveUpChanges(ev);
}

// Empties the list and its count but leaves the limit and the flags as they are.
void morkTable::ForgetChanges(morkEnv* ev) {
  if (!mTable_Extra) return;
  morkStore* store = TableStore();
  if (store) mTable_Extra->mExtra_ChangeList.FreeAll(ev, store->mPort_Heap);
  mTable_Extra->mExtra_ChangesCount = 0;
}

void morkTable::GiveUpChanges(morkEnv* ev) {
  ForgetChanges(ev);
  SetTableRewrite();
}

// Puts the table into its clean state. The mask keeps the bits that describe the table itself
// (unique, verbose, has a meta row) and clears all others. Being clean again, the table gets a new
// change limit from the next DirtyTable.
void morkTable::CleanTable(morkEnv* ev) {
  ForgetChanges(ev);
  mTable_Flags &= (morkTable_kUniqueBit | morkTable_kVerboseBit | morkTable_kHasMetaRowBit);
  SetNodeClean();
}

// Makes the map at the current row count and fills it from the array. On failure the error stays
// on ev.
void morkTable::BuildRowMap(morkEnv* ev) {
  morkTableExtra* extra = Extra(ev);
  if (!extra) return;
  morkRowMap& map = extra->mExtra_RowMap;
  if (!map.Make(ev, mNode_Heap, GetRowCount())) return;
  for (uint32_t i = 0; i < GetRowCount() && ev->Good(); ++i) map.AddRow(ev, mNode_Heap, RowAt(i));
  // A partly filled map would be worse than none: FindOid takes a miss in the map as final and
  // would deny rows that are in the array.
  if (ev->Bad()) map.Close(ev, mNode_Heap);
}

// Once a map exists, its answer is not checked against the array, so whatever adds or cuts a row
// must update both. Small tables, and tables whose map could not be built, are searched in the
// array.
morkRow* morkTable::FindOid(morkEnv* ev, const mdbOid* inOid) {
  // The map is built by the first look-up that needs one, at its full size:
  // reading a file adds every row and looks up none.
  if (!RowMap() && GetRowCount() > morkTable_kMakeRowMapThreshold && ev->Good()) BuildRowMap(ev);
  if (morkRowMap* map = RowMap()) return map->GetOid(inOid);
  mdb_pos pos = FindOidInArray(ev, inOid);
  return pos >= 0 ? RowAt(uint32_t(pos)) : nullptr;
}

// Compares oids from the front and gives the position, which the map cannot: it yields rows, not
// places. This is why OidToPos and RowToPos come here even for large tables.
mdb_pos morkTable::FindOidInArray(morkEnv* ev, const mdbOid* inOid) const {
  for (uint32_t i = 0; i < GetRowCount(); ++i) {
    ++sOidProbes;
    if (morkRow::EqualOid(RowAt(i)->mRow_Oid, *inOid)) return mdb_pos(i);
  }
  return -1;
}

mdb_pos morkTable::FindRowInArray(const morkRow* inRow) const {
  // Compares slots only, from both ends at once: a row near the end costs
  // no more than the shift that removing its slot does anyway, and one
  // near the start (cuts of the oldest messages first) no more than its
  // place.
  void* const* slots = mTable_RowArray.mArray_Slots;
  // With 10 rows, one in slot 8 is found by the third comparison: slot 9, slot 0, slot 8. With an
  // odd count the last round tests the middle slot twice, and then lo passes hi. Inside the loop
  // hi is at least lo + 1, so hi - 1 cannot wrap below zero.
  uint32_t lo = 0, hi = GetRowCount();
  while (lo < hi) {
    if (slots[hi - 1] == inRow) return mdb_pos(hi - 1);
    if (slots[lo] == inRow) return mdb_pos(lo);
    --hi;
    ++lo;
  }
  return -1;
}

// A row that is already here counts as success: nothing is dirtied, counted or noted.
bool morkTable::AddRow(morkEnv* ev, morkRow* ioRow) {
  // Each table holding a row counts a use of it, and a store has one row per
  // oid: a row without uses is in no table (the usual case while reading).
  if (ioRow->mRow_GcUses && FindOid(ev, &ioRow->mRow_Oid)) return true;
  // Marked dirty before the append, so that the change limit is worked out from the rows the table
  // had before this edit.
  if (IsTableClean()) DirtyTable(ev);
  if (mTable_RowArray.AppendSlot(ev, mNode_Heap, ioRow) < 0) return false;
  ioRow->AddRowGcUse(ev);
  if (morkRowMap* map = RowMap()) {
    // Array and map must hold the same rows. If the map cannot take the row, its slot (the last
    // one, just appended) and its use are given back, and no change is noted.
    if (!map->AddRow(ev, mNode_Heap, ioRow)) {
      mTable_RowArray.RemoveSlot(ev, GetRowCount() - 1);
      ioRow->CutRowGcUse(ev);
      return false;
    }
  }
  NoteRowAdded(ev, ioRow);
  return ev->Good();
}

// Gives false, without dirtying the table, when the row is not in it. Otherwise the slot, the map
// entry and the table's use of the row are all given up.
bool morkTable::CutRow(morkEnv* ev, morkRow* ioRow) {
  // A file that lists many cuts in a large table (an edited book's groups)
  // would otherwise compare each cut's oid against every row before it. The
  // map says whether the row is here and which row it is; its slot is then
  // found by address.
  if (!RowMap() && GetRowCount() > morkTable_kMakeRowMapThreshold && ev->Good()) BuildRowMap(ev);
  mdb_pos pos = -1;
  bool inMap = false;
  if (morkRowMap* map = RowMap()) {
    morkRow* member = map->GetOid(&ioRow->mRow_Oid);
    inMap = member != nullptr;
    // The search by address uses the row object that the map returned, as the slot holds that
    // pointer. If it finds nothing, the oid is compared instead.
    if (member) pos = FindRowInArray(member);
    if (member && pos < 0) pos = FindOidInArray(ev, &ioRow->mRow_Oid);
  } else {
    pos = FindOidInArray(ev, &ioRow->mRow_Oid);
  }
  // A row known to the map but absent from the array is still worked off: it leaves the map and
  // gives up its use, with only a warning about the slot.
  if (pos < 0 && !inMap) return false;
  if (IsTableClean()) DirtyTable(ev);
  if (pos >= 0) mTable_RowArray.RemoveSlot(ev, uint32_t(pos));
  else ev->ReportWarning("row not found in array");
  if (morkRowMap* map = RowMap()) map->CutRow(ioRow);
  NoteRowCut(ev, ioRow);
  ioRow->CutRowGcUse(ev);
  return true;
}

// Removes every row at once. The table is marked for a whole write up front, so no change record
// per row is needed.
void morkTable::CutAllRows(morkEnv* ev) {
  if (IsTableClean()) DirtyTable(ev);
  GiveUpChanges(ev);
  // The uses are given back while the slots still hold the row pointers; RemoveAllSlots wipes them
  // afterwards.
  for (uint32_t i = 0; i < GetRowCount(); ++i) {
    morkRow* r = RowAt(i);
    if (r) r->CutRowGcUse(ev);
    else ev->ReportWarning("nil row in table map");
  }
  mTable_RowArray.RemoveAllSlots(ev);
  if (morkRowMap* map = RowMap()) map->CutAll();
}

// Moves a row to inToPos, which is its place in the finished order, and returns that place, or -1
// for an empty table or a row not in it. Positions are clamped: with 5 rows, 9 becomes 4 and -3
// becomes 0. The hint only speeds up the search and may be wrong.
mdb_pos morkTable::MoveRow(morkEnv* ev, morkRow* ioRow, mdb_pos inHintFromPos, mdb_pos inToPos) {
  int64_t count = GetRowCount();
  if (!count || !mTable_RowArray.mArray_Slots) return -1;
  int64_t to = inToPos < 0 ? 0 : (inToPos >= count ? count - 1 : inToPos);
  int64_t hint = inHintFromPos < 0 ? 0 : (inHintFromPos >= count ? count - 1 : inHintFromPos);
  int64_t from = -1;
  // A hint of 0 is searched from the front. Any other hint is searched outward from where it
  // points.
  if (hint == 0) {
    for (int64_t i = 0; i < count && from < 0; ++i)
      if (RowAt(uint32_t(i)) == ioRow) from = i;
  } else {
    // With 5 rows and hint 3 the slots are tried in the order 3, 2, 4, 1, 0. The loop ends once
    // both sides have left the array.
    for (int64_t d = 0; from < 0 && (hint - d >= 0 || hint + d < count); ++d) {
      if (hint - d >= 0 && RowAt(uint32_t(hint - d)) == ioRow) from = hint - d;
      else if (hint + d < count && RowAt(uint32_t(hint + d)) == ioRow) from = hint + d;
    }
  }
  if (from < 0) return -1;
  // A row already in place leaves the table clean and the seed unchanged.
  if (from == to) return mdb_pos(to);
  if (IsTableClean()) DirtyTable(ev);
  void** slots = mTable_RowArray.mArray_Slots;
  // Closes the gap at the old place and opens one at the new. From A B C D, moving slot 0 to 2
  // gives B C A D, and moving slot 3 to 1 gives A D B C. The ranges overlap, hence memmove.
  if (from < to) std::memmove(slots + from, slots + from + 1, size_t(to - from) * sizeof(void*));
  else std::memmove(slots + to + 1, slots + to, size_t(from - to) * sizeof(void*));
  slots[to] = ioRow;
  // The slots were written directly, so the seed is moved on by hand. The map needs no change, as
  // it does not depend on row order.
  ++mTable_RowArray.mArray_Seed;
  NoteRowMoved(ev, ioRow, mdb_pos(to));
  return mdb_pos(to);
}

// Finds the meta row in steps: the one already set, then the oid remembered for this table, then
// the caller's oid, and with none of these a new row in the meta scope. The caller's oid is
// ignored when the table already has one. The meta row is not put into the row array, so it does
// not show in the row count.
morkRow* morkTable::GetMetaRow(morkEnv* ev, const mdbOid* inOptionalMetaRowOid) {
  if (morkRow* meta = MetaRow()) return meta;
  morkTableExtra* extra = Extra(ev);
  if (!extra) return nullptr;
  // A reference into the extra block: an oid accepted from the caller stays remembered even if no
  // row can be had this time.
  mdbOid& oid = extra->mExtra_MetaRowOid;
  if (inOptionalMetaRowOid && oid.mOid_Scope == 0) oid = *inOptionalMetaRowOid;
  morkRow* row = oid.mOid_Scope ? TableStore()->NewRowWithOid(ev, &oid)
                                : TableStore()->NewRow(ev, morkStore_kMetaRowScope);
  if (!row) return nullptr;
  SetMetaRow(ev, row);
  if (IsTableClean()) DirtyTable(ev);
  return row;
}

// The count sticks at its maximum. Beyond that the true number is unknown, so CutTableGcUse does
// not lower it again either.
void morkTable::AddTableGcUse(morkEnv* ev) {
  if (mTable_GcUses < morkTable_kMaxTableGcUses) ++mTable_GcUses;
}

void morkTable::CutTableGcUse(morkEnv* ev) {
  if (mTable_GcUses == 0) ev->ReportWarning("mTable_GcUses underflow");
  else if (mTable_GcUses < morkTable_kMaxTableGcUses) --mTable_GcUses;
}

// ----- nsIMdbTable

static morkRow* RowOf(morkEnv* ev, nsIMdbRow* ioRow) {
  // Unwraps the row handed in by the caller. A foreign or null object is reported as an error, and
  // the callers go on only with a non-null row.
  morkRowObject* obj = morkRowObject::FromMdbRow(ioRow);
  if (!obj) {
    ev->ReportError("non morkRowObject");
    return nullptr;
  }
  return obj->CanUseRow(ev, false);
}

// The seed lets a caller tell that the order or number of rows has changed since it last looked.
// An unusable table reports 0.
NS_IMETHODIMP morkTable::GetSeed(nsIMdbEnv* mev, mdb_seed* outSeed) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (outSeed) *outSeed = CanUse(ev) ? mTable_RowArray.mArray_Seed : 0;
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::GetCount(nsIMdbEnv* mev, mdb_count* outCount) {
  if (!outCount) return NS_ERROR_NULL_POINTER;
  *outCount = 0;
  MORK_ENTER_HANDLE_LOOK(mev);
  if (CanUse(ev)) *outCount = GetRowCount();
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::GetPort(nsIMdbEnv* mev, nsIMdbPort** acqPort) {
  if (!acqPort) return NS_ERROR_NULL_POINTER;
  *acqPort = nullptr;
  MORK_ENTER_HANDLE(mev);
  if (CanUse(ev)) {
    TableStore()->AddRef();  // every out pointer carries a reference
    *acqPort = TableStore();
  }
  return ev->AsErr();
}

// The typed cursor goes through a local variable, since a pointer to one interface pointer type
// cannot stand in for another. On failure it is still null, and so is the result.
NS_IMETHODIMP morkTable::GetCursor(nsIMdbEnv* mev, mdb_pos inPos, nsIMdbCursor** acqCursor) {
  if (!acqCursor) return NS_ERROR_NULL_POINTER;
  nsIMdbTableRowCursor* c = nullptr;
  nsresult rv = GetTableRowCursor(mev, inPos, &c);
  *acqCursor = c;
  return rv;
}

NS_IMETHODIMP morkTable::GetOid(nsIMdbEnv* mev, mdbOid* outOid) {
  if (!outOid) return NS_ERROR_NULL_POINTER;
  *outOid = kNoneOid;
  MORK_ENTER_HANDLE_LOOK(mev);
  if (CanUse(ev)) GetTableOid(ev, outOid);
  return ev->AsErr();
}

// Values above 9 are stored as 9. A clean table becomes dirty, but no row change is noted.
NS_IMETHODIMP morkTable::SetTablePriority(nsIMdbEnv* mev, mdb_priority inPrio) {
  MORK_ENTER_HANDLE(mev);
  if (CanUse(ev)) {
    mTable_Priority = inPrio > 9 ? 9 : inPrio;
    if (IsTableClean()) DirtyTable(ev);
  }
  return ev->AsErr();
}

// Applies the same upper bound to the stored field as well. There is no CanUse check, so a closed
// table still answers.
NS_IMETHODIMP morkTable::GetTablePriority(nsIMdbEnv* mev, mdb_priority* outPrio) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (mTable_Priority > 9) mTable_Priority = 9;
  if (outPrio) *outPrio = mTable_Priority;
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::GetTableFlag2(nsIMdbEnv* mev, mdb_bool* outFlag) {
  if (!outFlag) return NS_ERROR_NULL_POINTER;
  MORK_ENTER_HANDLE_LOOK(mev);
  *outFlag = IsTableVerbose();
  return ev->AsErr();
}

// Changes the verbose bit without marking the table dirty. CleanTable keeps the bit.
NS_IMETHODIMP morkTable::SetTableFlag2(nsIMdbEnv* mev, mdb_bool inFlag) {
  MORK_ENTER_HANDLE(mev);
  if (inFlag) mTable_Flags |= morkTable_kVerboseBit;
  else mTable_Flags &= ~morkTable_kVerboseBit;
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::GetTableIsUnique(nsIMdbEnv* mev, mdb_bool* outIsUnique) {
  if (!outIsUnique) return NS_ERROR_NULL_POINTER;
  MORK_ENTER_HANDLE_LOOK(mev);
  *outIsUnique = IsTableUnique();
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::GetTableKind(nsIMdbEnv* mev, mdb_kind* outTableKind) {
  if (!outTableKind) return NS_ERROR_NULL_POINTER;
  MORK_ENTER_HANDLE_LOOK(mev);
  *outTableKind = mTable_Kind;
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::GetRowScope(nsIMdbEnv* mev, mdb_scope* outRowScope) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (outRowScope) *outRowScope = CanUse(ev) ? mTable_RowSpace->SpaceScope() : 0;
  return ev->AsErr();
}

// Both outputs are optional and start out as none. A returned row object belongs to the caller.
NS_IMETHODIMP morkTable::GetMetaRow(nsIMdbEnv* mev, const mdbOid* inOptionalMetaRowOid, mdbOid* outOid,
                                    nsIMdbRow** acqRow) {
  if (outOid) *outOid = kNoneOid;
  if (acqRow) *acqRow = nullptr;
  MORK_ENTER_HANDLE(mev);
  if (!CanUse(ev)) return ev->AsErr();
  morkRow* row = GetMetaRow(ev, inOptionalMetaRowOid);
  if (row && ev->Good()) {
    if (outOid) *outOid = row->mRow_Oid;
    if (acqRow) *acqRow = row->AcquireRowObject(ev, TableStore());
  }
  // Getting the row object may fail after the oid was filled in; the oid is then taken back so
  // that the two outputs agree.
  if (ev->Bad() && outOid) *outOid = kNoneOid;
  return ev->AsErr();
}

// The cursor treats inRowPos as the row already passed: -1 makes the first NextRow give row 0, and
// 4 makes it give row 5.
NS_IMETHODIMP morkTable::GetTableRowCursor(nsIMdbEnv* mev, mdb_pos inRowPos, nsIMdbTableRowCursor** acqCursor) {
  if (!acqCursor) return NS_ERROR_NULL_POINTER;
  *acqCursor = nullptr;
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!CanUse(ev)) return ev->AsErr();
  nsIMdbHeap* heap = TableStore()->mPort_Heap;
  morkTableRowCursor* c = new (*heap, ev) morkTableRowCursor(ev, morkUsage::kHeap(), heap, this, inRowPos);
  if (c) {
    // The constructor can fail and still leave an object behind. Its reference is then dropped
    // here instead of being handed out.
    if (ev->Good()) *acqCursor = c;
    else c->CutStrongRef(ev);
  }
  return ev->AsErr();
}

// A position outside the table is no error; the caller gets the none oid.
NS_IMETHODIMP morkTable::PosToOid(nsIMdbEnv* mev, mdb_pos inRowPos, mdbOid* outOid) {
  if (!outOid) return NS_ERROR_NULL_POINTER;
  *outOid = kNoneOid;
  MORK_ENTER_HANDLE_LOOK(mev);
  if (CanUse(ev) && inRowPos >= 0 && uint32_t(inRowPos) < GetRowCount()) *outOid = RowAt(uint32_t(inRowPos))->mRow_Oid;
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::OidToPos(nsIMdbEnv* mev, const mdbOid* inOid, mdb_pos* outPos) {
  if (!outPos) return NS_ERROR_NULL_POINTER;
  *outPos = -1;
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (CanUse(ev)) *outPos = FindOidInArray(ev, inOid);
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::PosToRow(nsIMdbEnv* mev, mdb_pos inRowPos, nsIMdbRow** acqRow) {
  if (!acqRow) return NS_ERROR_NULL_POINTER;
  *acqRow = nullptr;
  MORK_ENTER_HANDLE_LOOK(mev);
  if (CanUse(ev) && inRowPos >= 0 && uint32_t(inRowPos) < GetRowCount())
    *acqRow = RowAt(uint32_t(inRowPos))->AcquireRowObject(ev, TableStore());
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::RowToPos(nsIMdbEnv* mev, nsIMdbRow* ioRow, mdb_pos* outPos) {
  if (!outPos) return NS_ERROR_NULL_POINTER;
  *outPos = -1;
  MORK_ENTER_HANDLE_LOOK(mev);
  morkRow* row = RowOf(ev, ioRow);
  if (row && CanUse(ev)) *outPos = FindOidInArray(ev, &row->mRow_Oid);
  return ev->AsErr();
}

// Though only a question, this can build the row map through FindOid when the table is large.
NS_IMETHODIMP morkTable::HasOid(nsIMdbEnv* mev, const mdbOid* inOid, mdb_bool* outHasOid) {
  if (!outHasOid) return NS_ERROR_NULL_POINTER;
  *outHasOid = 0;
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (CanUse(ev)) *outHasOid = FindOid(ev, inOid) != nullptr;
  return ev->AsErr();
}

// An oid that names no row in the store, or a row not in this table, is passed over without an
// error, unlike CutRow, which reports it.
NS_IMETHODIMP morkTable::CutOid(nsIMdbEnv* mev, const mdbOid* inOid) {
  MORK_ENTER_HANDLE(mev);
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!CanUse(ev)) return ev->AsErr();
  morkRow* row = TableStore()->GetRow(ev, inOid);
  if (row) CutRow(ev, row);
  return ev->AsErr();
}

// An id of 0xFFFFFFFF asks for a new row in the given scope, with the store choosing the id. Any
// other id is used as given.
NS_IMETHODIMP morkTable::AddOid(nsIMdbEnv* mev, const mdbOid* inOid, nsIMdbRow** acqRow) {
  if (acqRow) *acqRow = nullptr;
  MORK_ENTER_HANDLE(mev);
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!CanUse(ev)) return ev->AsErr();
  morkRow* row = inOid->mOid_Id == 0xFFFFFFFFu ? TableStore()->NewRow(ev, inOid->mOid_Scope)
                                                : TableStore()->NewRowWithOid(ev, inOid);
  // The store may return no row without reporting why, so an error is added to keep the failure
  // from looking like success.
  if (!row) {
    if (ev->Good()) ev->ReportError("no row for oid");
    return ev->AsErr();
  }
  if (AddRow(ev, row) && acqRow) *acqRow = row->AcquireRowObject(ev, TableStore());
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::AddRow(nsIMdbEnv* mev, nsIMdbRow* ioRow) {
  MORK_ENTER_HANDLE(mev);
  morkRow* row = RowOf(ev, ioRow);
  if (row && CanUse(ev)) AddRow(ev, row);
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::HasRow(nsIMdbEnv* mev, nsIMdbRow* ioRow, mdb_bool* outHasRow) {
  if (!outHasRow) return NS_ERROR_NULL_POINTER;
  *outHasRow = 0;
  MORK_ENTER_HANDLE_LOOK(mev);
  morkRow* row = RowOf(ev, ioRow);
  if (row && CanUse(ev)) *outHasRow = FindOid(ev, &row->mRow_Oid) != nullptr;
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::CutRow(nsIMdbEnv* mev, nsIMdbRow* ioRow) {
  MORK_ENTER_HANDLE(mev);
  morkRow* row = RowOf(ev, ioRow);
  if (row && CanUse(ev) && !CutRow(ev, row)) ev->ReportError("row not in table");
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::CutAllRows(nsIMdbEnv* mev) {
  MORK_ENTER_HANDLE(mev);
  if (CanUse(ev)) CutAllRows(ev);
  return ev->AsErr();
}

// A row that is not in the table gives position -1 and no error, so callers must look at
// outActualPos.
NS_IMETHODIMP morkTable::MoveOid(nsIMdbEnv* mev, const mdbOid* inOid, mdb_pos inHintFromPos, mdb_pos inToPos,
                                 mdb_pos* outActualPos) {
  if (outActualPos) *outActualPos = -1;
  MORK_ENTER_HANDLE(mev);
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!CanUse(ev)) return ev->AsErr();
  morkRow* row = TableStore()->GetRow(ev, inOid);
  mdb_pos pos = row ? MoveRow(ev, row, inHintFromPos, inToPos) : -1;
  if (outActualPos) *outActualPos = pos;
  return ev->AsErr();
}

NS_IMETHODIMP morkTable::MoveRow(nsIMdbEnv* mev, nsIMdbRow* ioRow, mdb_pos inHintFromPos, mdb_pos inToPos,
                                 mdb_pos* outActualPos) {
  if (outActualPos) *outActualPos = -1;
  MORK_ENTER_HANDLE(mev);
  morkRow* row = RowOf(ev, ioRow);
  if (!row || !CanUse(ev)) return ev->AsErr();
  mdb_pos pos = MoveRow(ev, row, inHintFromPos, inToPos);
  if (outActualPos) *outActualPos = pos;
  return ev->AsErr();
}

// ----- table row cursor

morkTableRowCursor::morkTableRowCursor(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkTable* ioTable,
                                       mdb_pos inPos)
    : morkObject(ev, inUsage, ioHeap, 0),
      mTableRowCursor_Table(nullptr),
      mCursor_Pos(inPos),
      mCursor_Seed(0),
      mCursor_DoFailOnSeedOutOfSync(0) {
  if (!ev->Good()) return;
  // The strong reference keeps the table object in memory but does not stop it from being closed,
  // so each step tests IsOpenNode again.
  AssignStrongNode(ioTable, ev, &mTableRowCursor_Table);
  mCursor_Seed = ioTable->mTable_RowArray.mArray_Seed;
  if (ev->Good()) mNode_ClassTag = morkClass_kTableRowCursor;
}

morkTableRowCursor::~morkTableRowCursor() {}

// With the table let go, a later step reports an error instead of touching it.
void morkTableRowCursor::CloseSelf(morkEnv* ev) {
  AssignStrongNode<morkTable>(nullptr, ev, &mTableRowCursor_Table);
  morkObject::CloseSelf(ev);
}

// mCursor_Pos is the index of the row last given, and any negative value means before the first.
// At the end the cursor stays where it is: with 3 rows and position 2, outPos becomes 3, the
// result is null without an error, and a row appended later is found by the next call.
morkRow* morkTableRowCursor::NextRowStep(morkEnv* ev, mdbOid* outOid, mdb_pos* outPos) {
  if (outOid) *outOid = kNoneOid;
  morkTable* t = mTableRowCursor_Table;
  mdb_pos pos = mCursor_Pos < 0 ? 0 : mCursor_Pos + 1;
  if (outPos) *outPos = pos;
  if (!t || !t->IsOpenNode()) {
    ev->ReportError("non-open-morkNode");
    return nullptr;
  }
  if (uint32_t(pos) < t->GetRowCount()) {
    morkRow* row = t->RowAt(uint32_t(pos));
    mCursor_Pos = pos;
    if (outOid) *outOid = row->mRow_Oid;
    return row;
  }
  return nullptr;
}

// Mirrors NextRowStep. With 3 rows, a cursor set to 3 gives row 2 first. At row 0 it gives null
// with outPos -1 and stays at 0, so a following forward step gives row 1.
morkRow* morkTableRowCursor::PrevRowStep(morkEnv* ev, mdbOid* outOid, mdb_pos* outPos) {
  if (outOid) *outOid = kNoneOid;
  morkTable* t = mTableRowCursor_Table;
  mdb_pos pos = mCursor_Pos - 1;
  if (outPos) *outPos = pos;
  if (!t || !t->IsOpenNode()) {
    ev->ReportError("non-open-morkNode");
    return nullptr;
  }
  if (pos >= 0 && uint32_t(pos) < t->GetRowCount()) {
    morkRow* row = t->RowAt(uint32_t(pos));
    mCursor_Pos = pos;
    if (outOid) *outOid = row->mRow_Oid;
    return row;
  }
  return nullptr;
}

NS_IMETHODIMP morkTableRowCursor::GetCount(nsIMdbEnv* mev, mdb_count* outCount) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (outCount) *outCount = mTableRowCursor_Table ? mTableRowCursor_Table->GetRowCount() : 0;
  return ev->AsErr();
}

// Takes the value unchecked, as the steps test the range themselves. Setting -1 starts the walk
// over.
NS_IMETHODIMP morkTableRowCursor::SetPos(nsIMdbEnv* mev, mdb_pos inPos) {
  MORK_ENTER_HANDLE_LOOK(mev);
  mCursor_Pos = inPos;
  return ev->AsErr();
}

NS_IMETHODIMP morkTableRowCursor::GetPos(nsIMdbEnv* mev, mdb_pos* outPos) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (outPos) *outPos = mCursor_Pos;
  return ev->AsErr();
}

NS_IMETHODIMP morkTableRowCursor::SetCursorFlag(nsIMdbEnv* mev, mdb_bool inFlag) {
  MORK_ENTER_HANDLE(mev);
  mCursor_DoFailOnSeedOutOfSync = inFlag;
  return ev->AsErr();
}

NS_IMETHODIMP morkTableRowCursor::GetCursorFlag(nsIMdbEnv* mev, mdb_bool* outFlag) {
  if (!outFlag) return NS_ERROR_NULL_POINTER;
  MORK_ENTER_HANDLE_LOOK(mev);
  *outFlag = mCursor_DoFailOnSeedOutOfSync;
  return ev->AsErr();
}

// Null after the cursor was closed, so the reference is added only when there is a table.
NS_IMETHODIMP morkTableRowCursor::GetTable(nsIMdbEnv* mev, nsIMdbTable** acqTable) {
  if (!acqTable) return NS_ERROR_NULL_POINTER;
  MORK_ENTER_HANDLE_LOOK(mev);
  *acqTable = mTableRowCursor_Table;
  if (*acqTable) (*acqTable)->AddRef();
  return ev->AsErr();
}

// AddRow lets a row into a table once only, so the answer is always no.
NS_IMETHODIMP morkTableRowCursor::CanHaveDuplicateRows(nsIMdbEnv* mev, mdb_bool* outCanHaveDups) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (outCanHaveDups) *outCanHaveDups = 0;
  return ev->AsErr();
}

// The rows are unique already, so the cursor hands out itself with another reference. Both
// pointers share one position.
NS_IMETHODIMP morkTableRowCursor::GetUniqueCursor(nsIMdbEnv* mev, nsIMdbTableRowCursor** acqCursor) {
  if (!acqCursor) return NS_ERROR_NULL_POINTER;
  MORK_ENTER_HANDLE(mev);
  AddRef();
  *acqCursor = this;
  return ev->AsErr();
}

// The end of the table shows as the none oid, not as an error.
NS_IMETHODIMP morkTableRowCursor::NextRowOid(nsIMdbEnv* mev, mdbOid* outOid, mdb_pos* outRowPos) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  NextRowStep(ev, outOid, outRowPos);
  return ev->AsErr();
}

// The end of the table shows as a null row with a good result. A non-null row implies that the
// cursor still has its table.
NS_IMETHODIMP morkTableRowCursor::NextRow(nsIMdbEnv* mev, nsIMdbRow** acqRow, mdb_pos* outRowPos) {
  if (!acqRow) return NS_ERROR_NULL_POINTER;
  *acqRow = nullptr;
  MORK_ENTER_HANDLE_LOOK(mev);
  morkRow* row = NextRowStep(ev, nullptr, outRowPos);
  if (row) *acqRow = row->AcquireRowObject(ev, mTableRowCursor_Table->TableStore());
  return ev->AsErr();
}

NS_IMETHODIMP morkTableRowCursor::PrevRowOid(nsIMdbEnv* mev, mdbOid* outOid, mdb_pos* outRowPos) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  PrevRowStep(ev, outOid, outRowPos);
  return ev->AsErr();
}

NS_IMETHODIMP morkTableRowCursor::PrevRow(nsIMdbEnv* mev, nsIMdbRow** acqRow, mdb_pos* outRowPos) {
  if (!acqRow) return NS_ERROR_NULL_POINTER;
  *acqRow = nullptr;
  MORK_ENTER_HANDLE_LOOK(mev);
  morkRow* row = PrevRowStep(ev, nullptr, outRowPos);
  if (row) *acqRow = row->AcquireRowObject(ev, mTableRowCursor_Table->TableStore());
  return ev->AsErr();
}

// ----- port table cursor

morkPortTableCursor::morkPortTableCursor(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap,
                                         morkStore* ioStore, mdb_scope inRowScope, mdb_kind inTableKind)
    : morkObject(ev, inUsage, ioHeap, 0),
      mPortTableCursor_Store(nullptr),
      mPortTableCursor_RowScope(0),
      mPortTableCursor_TableKind(inTableKind),
      mPortTableCursor_LastTable(nullptr),
      mPortTableCursor_RowSpace(nullptr),
      mPortTableCursor_SpaceIter(ev, nullptr),
      mPortTableCursor_TableIter(ev, nullptr),
      mPortTableCursor_TablesDidEnd(0),
      mPortTableCursor_SpacesDidEnd(0),
      mPortTableCursor_TableIterStarted(0) {
  if (!ev->Good()) return;
  if (!ioStore) {
    ev->NilPointerError();
    return;
  }
  // The store must be set before InitSpaceWalk, which reads its row spaces.
  AssignStrongNode(ioStore, ev, &mPortTableCursor_Store);
  InitSpaceWalk(ev, inRowScope);
  if (ev->Good()) mNode_ClassTag = morkClass_kPortTableCursor;
}

morkPortTableCursor::~morkPortTableCursor() {}

void morkPortTableCursor::CloseSelf(morkEnv* ev) {
  AssignStrongNode<morkTable>(nullptr, ev, &mPortTableCursor_LastTable);
  AssignStrongNode<morkRowSpace>(nullptr, ev, &mPortTableCursor_RowSpace);
  AssignStrongNode<morkStore>(nullptr, ev, &mPortTableCursor_Store);
  morkObject::CloseSelf(ev);
}

// The strong reference to the store does not keep it open, so the store's state is tested as well
// as the cursor's own.
bool morkPortTableCursor::CheckCursor(morkEnv* ev) const {
  if (!IsNode() || mNode_ClassTag != morkClass_kPortTableCursor || !IsOpenNode()) {
    ev->ReportError("non morkPortTableCursor");
    return false;
  }
  if (!mPortTableCursor_Store || !mPortTableCursor_Store->IsOpenNode()) {
    ev->ReportError("nil mPortTableCursor_Store");
    return false;
  }
  return true;
}

// Starts over on the tables of the current row space. Without a space the tables count as ended,
// which sends NextTableStep straight on to the next space.
void morkPortTableCursor::InitTableWalk(morkEnv* ev) {
  mPortTableCursor_TablesDidEnd = 0;
  mPortTableCursor_TableIterStarted = 0;
  if (mPortTableCursor_RowSpace)
    mPortTableCursor_TableIter = morkProbeMapIter(ev, &mPortTableCursor_RowSpace->mRowSpace_Tables);
  else mPortTableCursor_TablesDidEnd = 1;
}

// A scope other than 0 limits the walk to that one row space; 0 walks all of the store's spaces.
// Whatever the previous walk held is let go first.
void morkPortTableCursor::InitSpaceWalk(morkEnv* ev, mdb_scope inRowScope) {
  mPortTableCursor_RowScope = inRowScope;
  AssignStrongNode<morkTable>(nullptr, ev, &mPortTableCursor_LastTable);
  AssignStrongNode<morkRowSpace>(nullptr, ev, &mPortTableCursor_RowSpace);
  mPortTableCursor_SpacesDidEnd = 0;
  morkStore* store = mPortTableCursor_Store;
  if (inRowScope) {
    morkRowSpace* space = store->LazyGetRowSpace(ev, inRowScope);
    AssignStrongNode(space, ev, &mPortTableCursor_RowSpace);
    mPortTableCursor_SpacesDidEnd = 1;  // this space only
  } else {
    mPortTableCursor_SpaceIter.InitMapIter(ev, &store->mStore_RowSpaces);
    mdb_scope key = 0;
    morkRowSpace* space = nullptr;
    // The first space is taken here, which is why NextSpace can go on with Next.
    if (mPortTableCursor_SpaceIter.First(ev, &key, &space)) AssignStrongNode(space, ev, &mPortTableCursor_RowSpace);
    else mPortTableCursor_SpacesDidEnd = 1;
  }
  // Has to follow the choice of space, because the table iterator points into that space's table
  // map.
  InitTableWalk(ev);
}

// Once the spaces have run out the flag stays set, so further calls keep giving false until a new
// walk is started.
bool morkPortTableCursor::NextSpace(morkEnv* ev) {
  if (mPortTableCursor_SpacesDidEnd) return false;
  mdb_scope key = 0;
  morkRowSpace* space = nullptr;
  if (mPortTableCursor_SpaceIter.Next(ev, &key, &space)) {
    AssignStrongNode(space, ev, &mPortTableCursor_RowSpace);
    InitTableWalk(ev);
    return true;
  }
  mPortTableCursor_SpacesDidEnd = 1;
  return false;
}

// Walks two levels in one loop: the tables of the current space, then the next space, until a
// table fits or the spaces run out. Empty spaces and tables of another kind are stepped over
// without the caller noticing.
morkTable* morkPortTableCursor::NextTableStep(morkEnv* ev) {
  for (;;) {
    if (!mPortTableCursor_TablesDidEnd && mPortTableCursor_RowSpace) {
      morkTable* t = nullptr;
      bool more = mPortTableCursor_TableIterStarted ? mPortTableCursor_TableIter.Next(ev, &t, nullptr)
                                                    : mPortTableCursor_TableIter.First(ev, &t, nullptr);
      // Set before the result is looked at, so that each continue below moves on with Next instead
      // of taking the first table again.
      mPortTableCursor_TableIterStarted = 1;
      if (ev->Bad()) return nullptr;
      if (more) {
        if (!t || !t->IsTable()) {
          ev->ReportWarning("non morkTable");
          continue;
        }
        // A kind of 0 accepts every table.
        if (mPortTableCursor_TableKind && t->mTable_Kind != mPortTableCursor_TableKind) continue;
        return t;
      }
      mPortTableCursor_TablesDidEnd = 1;
    }
    if (!NextSpace(ev)) return nullptr;
  }
}

NS_IMETHODIMP morkPortTableCursor::GetPort(nsIMdbEnv* mev, nsIMdbPort** acqPort) {
  if (!acqPort) return NS_ERROR_NULL_POINTER;
  *acqPort = nullptr;
  MORK_ENTER_HANDLE(mev);
  if (CheckCursor(ev)) {
    mPortTableCursor_Store->AddRef();
    *acqPort = mPortTableCursor_Store;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkPortTableCursor::SetRowScope(nsIMdbEnv* mev, mdb_scope inRowScope) {
  MORK_ENTER_HANDLE(mev);
  if (CheckCursor(ev)) InitSpaceWalk(ev, inRowScope);
  return ev->AsErr();
}

NS_IMETHODIMP morkPortTableCursor::GetRowScope(nsIMdbEnv* mev, mdb_scope* outRowScope) {
  MORK_ENTER_HANDLE(mev);
  if (outRowScope) *outRowScope = CheckCursor(ev) ? mPortTableCursor_RowScope : 0;
  return ev->AsErr();
}

// Starts the tables of the current space over with the new kind. A walk over all scopes that found
// no space begins again from the spaces, so one added since then is seen.
NS_IMETHODIMP morkPortTableCursor::SetTableKind(nsIMdbEnv* mev, mdb_kind inTableKind) {
  MORK_ENTER_HANDLE(mev);
  if (CheckCursor(ev)) {
    mPortTableCursor_TableKind = inTableKind;
    if (!mPortTableCursor_RowSpace && !mPortTableCursor_RowScope) InitSpaceWalk(ev, 0);
    else InitTableWalk(ev);
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkPortTableCursor::GetTableKind(nsIMdbEnv* mev, mdb_kind* outTableKind) {
  MORK_ENTER_HANDLE(mev);
  if (outTableKind) *outTableKind = CheckCursor(ev) ? mPortTableCursor_TableKind : 0;
  return ev->AsErr();
}

// The cursor keeps its own reference to the table it gave last until the next step, apart from the
// one given to the caller. At the end of the walk the result is null without an error.
NS_IMETHODIMP morkPortTableCursor::NextTable(nsIMdbEnv* mev, nsIMdbTable** acqTable) {
  if (!acqTable) return NS_ERROR_NULL_POINTER;
  *acqTable = nullptr;
  MORK_ENTER_HANDLE(mev);
  if (!CheckCursor(ev)) return ev->AsErr();
  morkTable* t = NextTableStep(ev);
  AssignStrongNode(t, ev, &mPortTableCursor_LastTable);
  if (t) {
    t->AddRef();
    *acqTable = t;
  }
  return ev->AsErr();
}
