/*
 * Holds the rows and tables of one scope of a store and finds them by id, by table kind or by the
 * value of a column. Rows sit in an open-addressed hash table, tables in a probe map that owns a
 * strong reference to each. A column index is built by the first FindRow on that column, and from
 * then on NoteCellChange has to hear of each cell change to keep it true. Changed rows and tables
 * are listed as they come, the two MapOrder methods give those still dirty in slot order, and the
 * DropClean methods prune the lists once the dirty marks are gone.
 */
#include "morkRowSpace.h"
#include <algorithm>
#include <new>
#include "morkAtom.h"
#include "morkEnv.h"
#include "morkRow.h"
#include "morkStore.h"
#include "morkTable.h"

// A null atom and an atom of size 0 give the same empty key, so an index files both together. The
// view points into the atom's own bytes and is valid only as long as the atom is.
std::string_view morkAtomKey(const morkAtom* inAtom) {
  if (!inAtom || !inAtom->mAtom_Size) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(inAtom->Body()), inAtom->mAtom_Size);
}

// The first row of a key sits in the entry itself and only further ones go into the vector, so a
// unique value needs no second allocation. Duplicates are not looked for: a row added twice under
// a key has to be cut twice. The key is copied, so the caller's view may die afterwards.
void morkColumnIndex::Add(std::string_view inKey, morkRow* ioRow) {
  auto it = mColumnIndex_Rows.find(inKey);
  if (it == mColumnIndex_Rows.end()) {
    mColumnIndex_Rows.emplace(std::string(inKey), Rows{ioRow, {}});
    return;
  }
  it->second.mRows_More.push_back(ioRow);
}

// An unknown key or row is ignored. An entry never stays behind without a row, which lets Find
// return mRows_First untested.
void morkColumnIndex::Cut(std::string_view inKey, morkRow* ioRow) {
  auto it = mColumnIndex_Rows.find(inKey);
  if (it == mColumnIndex_Rows.end()) return;
  Rows& rows = it->second;
  if (rows.mRows_First == ioRow) {
    if (rows.mRows_More.empty()) {
      mColumnIndex_Rows.erase(it);
      return;
    }
    // The oldest remaining row moves up, so order of arrival is kept: with A first and B, C behind
    // it, cutting A leaves B first and C behind.
    rows.mRows_First = rows.mRows_More.front();
    rows.mRows_More.erase(rows.mRows_More.begin());
    return;
  }
  auto r = std::find(rows.mRows_More.begin(), rows.mRows_More.end(), ioRow);
  if (r != rows.mRows_More.end()) rows.mRows_More.erase(r);
}

morkRow* morkColumnIndex::Find(std::string_view inKey) const {
  auto it = mColumnIndex_Rows.find(inKey);
  return it == mColumnIndex_Rows.end() ? nullptr : it->second.mRows_First;
}

// Both new arrays are allocated before anything is swapped, so running out of memory leaves the
// table as it was.
bool morkRowsById::Grow() {
  uint32_t slots = mRows.empty() ? 16 : uint32_t(mRows.size()) * 2;
  // Doubling 2147483648 slots wraps to 0 in 32 bits; that is refused here.
  if (!slots) return false;
  std::vector<mdb_id> ids;
  std::vector<morkRow*> rows;
  try {
    ids.assign(slots, 0);
    rows.assign(slots, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  mIds.swap(ids);
  mRows.swap(rows);
  // Works as a mask only because the slot count is a power of two: 16 slots give 15, and each
  // growth doubles.
  mMask = slots - 1;
  // After the swaps the locals hold the old arrays. Each row is probed for again, since its place
  // depends on the table's size.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i]) continue;
    uint32_t at = Home(ids[i]);
    while (mRows[at]) at = (at + 1) & mMask;
    mIds[at] = ids[i];
    mRows[at] = rows[i];
  }
  return true;
}

// Does not check whether the id is present, so the caller must look first, as NewRowWithOid does;
// a second row under one id would stay hidden behind the first. Null is refused because a null row
// marks a free slot.
bool morkRowsById::Add(mdb_id inId, morkRow* ioRow) {
  if (!ioRow) return false;
  // Keeps the table at most three quarters full. With 16 slots the twelfth row gives 48 > 48 and
  // fits, the thirteenth gives 52 > 48 and grows the table first. The free slots this leaves are
  // what ends the probe loops.
  if ((uint64_t(mFill) + 1) * 4 > uint64_t(mRows.size()) * 3 && !Grow()) return false;
  uint32_t at = Home(inId);
  while (mRows[at]) at = (at + 1) & mMask;
  mIds[at] = inId;
  mRows[at] = ioRow;
  ++mFill;
  return true;
}

// Follows the same probe path as Add and gives up at the first free slot, so emptying a slot in
// the middle of a run would hide the rows after it. The test of mFill keeps an unallocated table
// from being indexed.
int64_t morkRowsById::SlotOf(mdb_id inId) const {
  if (!mFill) return -1;
  for (uint32_t i = Home(inId);; i = (i + 1) & mMask) {
    if (!mRows[i]) return -1;
    if (mIds[i] == inId) return i;
  }
}

// Swapping with empty vectors gives the memory back, which clear() need not do. The rows
// themselves are not freed here.
void morkRowsById::Clear() {
  std::vector<mdb_id>().swap(mIds);
  std::vector<morkRow*>().swap(mRows);
  mFill = 0;
  mMask = 0;
}

morkRowSpace::morkRowSpace(morkEnv* ev, const morkUsage& inUsage, mdb_scope inScope, morkStore* ioStore,
                           nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkSpace(ev, inUsage, inScope, ioStore, ioHeap, ioSlotHeap),
      mRowSpace_SlotHeap(ioSlotHeap),
      mRowSpace_Tables(ev, morkUsage::kMember(), nullptr, ioSlotHeap),
      mRowSpace_NextTableId(1),
      mRowSpace_NextRowId(1),
      mRowSpace_IndexCount(0),
      mRowSpace_Unlisted(0) {
  for (auto& slot : mRowSpace_IndexCache) slot = nullptr;
  mRowSpace_Tables.UseHalfLoad();
  // The tag is set last and only without an error, so a space whose construction failed is not
  // taken for a row space.
  if (ev->Good()) mNode_ClassTag = morkClass_kRowSpace;
}

// Frees the indexes again in case CloseSelf has not run. Each slot is nulled after its delete, so
// doing both is harmless.
morkRowSpace::~morkRowSpace() {
  for (auto& slot : mRowSpace_IndexCache) {
    delete slot;
    slot = nullptr;
  }
}

void morkRowSpace::CloseSelf(morkEnv* ev) {
  for (auto& slot : mRowSpace_IndexCache) {
    delete slot;
    slot = nullptr;
  }
  mRowSpace_IndexCount = 0;
  if (mRowSpace_Tables.GoodProbeMap()) {
    // Emptied first: a table's closing may look at its space.
    std::vector<morkBead*> tables;
    tables.reserve(mRowSpace_Tables.sMap_Fill);
    morkProbeMapIter i(ev, &mRowSpace_Tables);
    morkBead* t = nullptr;
    for (bool more = i.First(ev, &t, nullptr); more; more = i.Next(ev, &t, nullptr)) tables.push_back(t);
    // The map's references are not released by this; they pass to the vector and are cut one by
    // one below.
    mRowSpace_Tables.ProbeCutAll(ev);
    // Closed even where a caller still holds one: a table finds its store
    // through this space, which goes with the store.
    for (morkBead* table : tables) {
      // Closing comes before the cut, because the cut may drop the last reference and free the
      // table.
      table->CloseNode(ev);
      table->CutStrongRef(ev);
    }
  }
  mRowSpace_Tables.CloseNode(ev);
  // Done after the tables have closed, so rows can still be found by id while they do.
  mRowSpace_Rows.Clear();
  morkSpace::CloseSelf(ev);
}

morkRow* morkRowSpace::GetRow(morkEnv* ev, mdb_id inId) {
  return mRowSpace_Rows.Get(inId);
}

// Returns the row that already has this id, if there is one, so the result is not necessarily new
// or empty. Null means an error is on ev.
morkRow* morkRowSpace::NewRowWithOid(morkEnv* ev, const mdbOid* inOid) {
  if (inOid->mOid_Id == 0xFFFFFFFFu) {
    ev->ReportError("row ID -1 refused");
    return nullptr;
  }
  morkRow* row = mRowSpace_Rows.Get(inOid->mOid_Id);
  if (row || ev->Bad()) return row;
  morkStore* store = mSpace_Store;
  if (!store) {
    ev->ReportError("nil mSpace_Store");
    return nullptr;
  }
  row = store->mStore_Pool.NewRow(ev, &store->mStore_Zone);
  if (!row) return nullptr;
  row->InitRow(ev, inOid, this, 0, &store->mStore_Pool);
  if (!mRowSpace_Rows.Add(inOid->mOid_Id, row)) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  // Keeps the next id above each id in use: with 10 next, id 41 moves it to 42 while id 5 leaves
  // it at 10. The sum cannot wrap, as 0xFFFFFFFF was refused above.
  if (inOid->mOid_Id >= mRowSpace_NextRowId) mRowSpace_NextRowId = inOid->mOid_Id + 1;
  if (mSpace_CanDirty) {
    row->DirtyRow(ev);
    row->SetRowRewrite();
  }
  // Indexes cover every row of the space, empty ones included.
  return row;
}

// Searches upwards for a bounded number of ids and returns 0 when none is free, which is why 0 is
// never given out. With 7 next and 7 and 8 taken, it returns 9 and leaves 10 next. A skipped
// reserved id uses up a try too.
mdb_id morkRowSpace::NextFreeRowId(morkEnv* ev) {
  mdb_id id = mRowSpace_NextRowId;
  for (int i = 0; i < morkRowSpace_kFreeIdTries; ++i, ++id) {
    if (id == 0 || id == 0xFFFFFFFFu) continue;
    if (!GetRow(ev, id)) {
      mRowSpace_NextRowId = id + 1;
      return id;
    }
  }
  // Stored on failure as well, so the next call goes on where this one stopped and does not search
  // the same ids again.
  mRowSpace_NextRowId = id;
  return 0;
}

// A failed id search gives null without reporting an error here, so test the result and not only
// ev.
morkRow* morkRowSpace::NewRow(morkEnv* ev) {
  mdb_id id = NextFreeRowId(ev);
  if (!id) return nullptr;
  mdbOid oid = {SpaceScope(), id};
  return NewRowWithOid(ev, &oid);
}

mdb_id morkRowSpace::NextFreeTableId(morkEnv* ev) {
  mdb_id id = mRowSpace_NextTableId;
  for (int i = 0; i < morkRowSpace_kFreeIdTries; ++i, ++id) {
    if (id == 0 || id == 0xFFFFFFFFu) continue;
    if (!FindTableById(ev, id)) {
      mRowSpace_NextTableId = id + 1;
      return id;
    }
  }
  mRowSpace_NextTableId = id;
  return 0;
}

// The cast relies on the map holding nothing but morkTable beads, as AddTableToMap puts them in.
morkTable* morkRowSpace::FindTableById(morkEnv* ev, mdb_id inTid) {
  return static_cast<morkTable*>(mRowSpace_Tables.GetBead(ev, inTid));
}

// Keeps one reference per table in the map. Putting in the same table again changes no count, a
// table pushed out loses the map's reference, and after an error none is taken.
void morkRowSpace::AddTableToMap(morkEnv* ev, morkTable* ioTable) {
  morkBead* bead = ioTable;
  morkBead* old = nullptr;
  bool had = mRowSpace_Tables.ProbePut(ev, &bead, nullptr, &old, nullptr);
  if (ev->Bad() || (had && old == bead)) return;
  if (had && old) old->CutStrongRef(ev);
  ioTable->AddStrongRef(ev);
}

// The pointer returned carries no reference for the caller; the map's own keeps the table alive.
// An id already in the map is not refused here, so callers pick a free one first if the old table
// is to stay.
morkTable* morkRowSpace::NewTableWithId(morkEnv* ev, mdb_id inTid, mdb_kind inKind,
                                        const mdbOid* inOptionalMetaRowOid) {
  if (!inKind) {
    ZeroKindError(ev);
    return nullptr;
  }
  if (!inTid) {
    ZeroTableIdError(ev);
    return nullptr;
  }
  morkStore* store = mSpace_Store;
  if (!store) {
    ev->ReportError("nil mSpace_Store");
    return nullptr;
  }
  nsIMdbHeap* heap = store->mPort_Heap;
  morkTable* table = new (*heap, ev) morkTable(ev, morkUsage::kHeap(), heap, store, this, inOptionalMetaRowOid,
                                               inTid, inKind, false);
  if (!table) return nullptr;
  if (ev->Good()) AddTableToMap(ev, table);
  // If the table did not get into the map, this gives up the creator's reference, and the pointer
  // must not be used after it.
  table->CutStrongRef(ev);  // the map holds it now
  if (ev->Bad()) return nullptr;
  if (inTid >= mRowSpace_NextTableId && inTid != 0xFFFFFFFFu) mRowSpace_NextTableId = inTid + 1;
  MaybeDirtyStoreAndSpace();
  return table;
}

morkTable* morkRowSpace::NewTable(morkEnv* ev, mdb_kind inKind, bool inMustBeUnique,
                                  const mdbOid* inOptionalMetaRowOid) {
  if (!inKind) {
    ZeroKindError(ev);
    return nullptr;
  }
  // Any table of this kind will do, marked unique or not, and the meta row passed in is then
  // ignored.
  if (inMustBeUnique) {
    morkTable* t = FindTableByKind(ev, inKind);
    if (t) return t;
  }
  mdb_id id = NextFreeTableId(ev);
  if (!id) {
    ev->ReportError("no free table id");
    return nullptr;
  }
  morkTable* t = NewTableWithId(ev, id, inKind, inOptionalMetaRowOid);
  if (t && inMustBeUnique) t->SetTableUnique();
  return t;
}

// Walks the whole map, so the cost grows with the number of tables. Where several share a kind,
// the first in map order wins, not the oldest.
morkTable* morkRowSpace::FindTableByKind(morkEnv* ev, mdb_kind inKind) {
  morkProbeMapIter i(ev, &mRowSpace_Tables);
  morkTable* t = nullptr;
  for (bool more = i.First(ev, &t, nullptr); more; more = i.Next(ev, &t, nullptr))
    if (t && t->mTable_Kind == inKind) return t;
  return nullptr;
}

// Starts at the column modulo the cache size and goes once round. An empty slot does not end the
// search, so nothing depends on the slots being filled without gaps.
morkColumnIndex* morkRowSpace::FindColumnIndex(mdb_column inCol) const {
  if (!mRowSpace_IndexCount) return nullptr;
  uint32_t start = inCol % morkRowSpace_kCacheSlots;
  for (uint32_t k = 0; k < morkRowSpace_kCacheSlots; ++k) {
    morkColumnIndex* ix = mRowSpace_IndexCache[(start + k) % morkRowSpace_kCacheSlots];
    if (ix && ix->mColumnIndex_Column == inCol) return ix;
  }
  return nullptr;
}

morkColumnIndex* morkRowSpace::GetColumnIndex(morkEnv* ev, mdb_column inCol) {
  morkColumnIndex* ix = FindColumnIndex(inCol);
  if (ix) return ix;
  if (mRowSpace_IndexCount >= morkRowSpace_kMaxIndexCount) {
    ev->ReportError("too many indexes");
    return nullptr;
  }
  uint32_t start = inCol % morkRowSpace_kCacheSlots;
  morkColumnIndex** slot = nullptr;
  for (uint32_t k = 0; k < morkRowSpace_kCacheSlots && !slot; ++k) {
    morkColumnIndex** s = &mRowSpace_IndexCache[(start + k) % morkRowSpace_kCacheSlots];
    if (!*s) slot = s;
  }
  if (!slot) {
    ev->ReportError("no free cache slots");
    return nullptr;
  }
  ix = new (std::nothrow) morkColumnIndex;
  if (!ix) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  ix->mColumnIndex_Column = inCol;
  // This slot hides the outer pointer of the same name, which is in force again after the loop,
  // where the finished index is stored.
  for (uint32_t slot = 0; slot < mRowSpace_Rows.Slots(); ++slot) {
    morkRow* row = mRowSpace_Rows.AtSlot(slot);
    if (!row) continue;
    int32_t pos = row->FindColumn(inCol);  // a read: packed rows stay packed
    // A row that has the column with an empty value is filed under the empty key; a row without
    // the column is left out.
    if (pos >= 0) ix->Add(morkAtomKey(row->AtomAt(uint32_t(pos))), row);
  }
  *slot = ix;
  ++mRowSpace_IndexCount;
  return ix;
}

// Call it after the row has changed, since it asks the row whether the cell still exists, and
// while inOld is still alive, since the old key is read from its bytes. Without an index on the
// column there is nothing to do.
void morkRowSpace::NoteCellChange(morkEnv* ev, morkRow* ioRow, mdb_column inCol, const morkAtom* inOld,
                                  const morkAtom* inNew) {
  morkColumnIndex* ix = FindColumnIndex(inCol);
  if (!ix) return;
  // The row had a cell before when inOld is set or when it still has one.
  ix->Cut(morkAtomKey(inOld), ioRow);
  // A null inNew has two meanings: if the row still has the cell it goes under the empty key, and
  // if the cell is gone the row stays out of the index.
  if (inNew || ioRow->GetCell(ev, inCol, nullptr)) ix->Add(morkAtomKey(inNew), ioRow);
}

// The first search on a column scans all rows to build its index; later ones are a single map
// lookup. Only the bytes are compared, and a null buffer counts as empty whatever its fill says.
// Of several matches the first one filed is returned.
morkRow* morkRowSpace::FindRow(morkEnv* ev, mdb_column inCol, const mdbYarn* inYarn) {
  morkColumnIndex* ix = GetColumnIndex(ev, inCol);
  if (!ix) return nullptr;
  std::string_view key(static_cast<const char*>(inYarn->mYarn_Buf ? inYarn->mYarn_Buf : ""),
                       inYarn->mYarn_Buf ? inYarn->mYarn_Fill : 0);
  return ix->Find(key);
}

// mRow_Pad serves as the mark for "already listed". It is set after the push, so a push that
// throws does not leave a row marked but missing from the list.
void morkRowSpace::NoteRowDirty(morkRow* ioRow) {
  if (ioRow->mRow_Pad) return;
  mRowSpace_DirtyRows.push_back(ioRow);
  ioRow->mRow_Pad = 1;
}

void morkRowSpace::DirtyRowsInMapOrder(morkEnv* ev, std::vector<morkRow*>* outRows) {
  outRows->clear();
  std::vector<std::pair<uint64_t, morkRow*>> order;
  order.reserve(mRowSpace_DirtyRows.size());
  for (morkRow* row : mRowSpace_DirtyRows) {
    if (!row->IsRowDirty()) continue;
    // The walk goes slot by slot.
    int64_t slot = mRowSpace_Rows.SlotOf(row->mRow_Oid.mOid_Id);
    // Compares the pointer as well as the id, so a listed row is left out when another row holds
    // its id in the map.
    if (slot >= 0 && mRowSpace_Rows.AtSlot(uint32_t(slot)) == row)
      order.emplace_back(uint64_t(slot), row);  // rows not in the map are never walked
  }
  // Slots differ between rows, so the pairs sort by slot, and equal pairs end up side by side for
  // unique: slots 9, 2, 9 come out as 2, 9.
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  outRows->reserve(order.size());
  for (auto& o : order) outRows->push_back(o.second);
}

// Compacts the list in place, keeping its order; keep never passes the element being read.
// Clearing mRow_Pad on a dropped row is what lets NoteRowDirty list it again.
void morkRowSpace::DropCleanDirtyRows() {
  size_t keep = 0;
  for (morkRow* row : mRowSpace_DirtyRows) {
    if (row->IsRowDirty()) mRowSpace_DirtyRows[keep++] = row;
    else row->mRow_Pad = 0;
  }
  mRowSpace_DirtyRows.resize(keep);
  // Gives memory back only after a large burst: at a capacity of 8192 it takes fewer than 1024
  // rows left.
  if (mRowSpace_DirtyRows.capacity() > 4096 && keep < mRowSpace_DirtyRows.capacity() / 8)
    mRowSpace_DirtyRows.shrink_to_fit();
}

void morkRowSpace::DirtyTablesInMapOrder(morkEnv* ev, std::vector<morkTable*>* outTables) {
  outTables->clear();
  morkBeadProbeMap& map = mRowSpace_Tables;
  if (!map.sMap_Slots) return;
  std::vector<std::pair<uint64_t, morkTable*>> order;
  order.reserve(mRowSpace_DirtyTables.size());
  for (mdb_id tid : mRowSpace_DirtyTables) {
    // Ids, not pointers, are listed; the walk goes slot by slot.
    morkBead key(tid);
    // The map is searched by bead, so a temporary one carrying just the id stands in for the
    // table.
    morkBead* keyPtr = &key;
    bool hit = false;
    int64_t slot = map.FindSlot(ev, &keyPtr, &hit);
    key.mBead_Color = 0;
    // An id whose table has left the map is passed over, which a listed pointer could not allow.
    if (!hit) continue;
    morkTable* t = *reinterpret_cast<morkTable**>(map.KeyAt(uint32_t(slot)));
    if (t->IsTableDirty()) order.emplace_back(uint64_t(slot), t);
  }
  std::sort(order.begin(), order.end());
  // An id can be listed more than once, and the table must still come out once.
  order.erase(std::unique(order.begin(), order.end()), order.end());
  outTables->reserve(order.size());
  for (auto& o : order) outTables->push_back(o.second);
}

// Ids without a table go along with the clean ones. Repeated ids of a dirty table are all kept, as
// DirtyTablesInMapOrder sorts them out.
void morkRowSpace::DropCleanDirtyTables(morkEnv* ev) {
  size_t keep = 0;
  for (mdb_id tid : mRowSpace_DirtyTables) {
    morkTable* t = FindTableById(ev, tid);
    if (t && t->IsTableDirty()) mRowSpace_DirtyTables[keep++] = tid;
  }
  mRowSpace_DirtyTables.resize(keep);
  if (mRowSpace_DirtyTables.capacity() > 4096 && keep < mRowSpace_DirtyTables.capacity() / 8)
    mRowSpace_DirtyTables.shrink_to_fit();
}

// Marks the contents for a full rewrite and returns how many rows and tables were marked. Nothing
// is added to the dirty lists here; mRowSpace_Unlisted is raised instead.
uint32_t morkRowSpace::FlagAllToWrite(morkEnv* ev) {
  uint32_t n = 0;
  SetNodeDirty();
  mRowSpace_Unlisted = 1;
  for (uint32_t slot = 0; slot < mRowSpace_Rows.Slots(); ++slot) {
    morkRow* row = mRowSpace_Rows.AtSlot(slot);
    if (!row) continue;
    // A clean row with no cells and no uses is skipped, while tables are marked without a test.
    // Three rows, one of them such a row, and two tables give 4.
    if (row->mRow_Length || row->mRow_GcUses || row->IsRowDirty()) {
      row->SetRowDirty();
      row->SetRowRewrite();
      ++n;
    }
  }
  morkProbeMapIter ti(ev, &mRowSpace_Tables);
  morkTable* t = nullptr;
  for (bool more = ti.First(ev, &t, nullptr); more; more = ti.Next(ev, &t, nullptr)) {
    t->SetNodeDirty();
    t->SetTableRewrite();
    ++n;
  }
  return n;
}
