/*
 * Changes a row's cells and keeps in step what hangs on them: the atoms' use counts, the row's
 * seed, the space's index and the note of what changed since the last commit. The cells are either
 * a plain vector or a pack with a shared shape; reads by position work on both, while whatever
 * hands out a morkCell unpacks the row first. A new value finds or appends its cell, swaps the
 * atom, moves mRow_Seed so that cell objects look their cell up again, then dirties the row, notes
 * the column and updates the index. SetCellAtom does this without dirtying or noting.
 */
#include "morkRow.h"
#include "morkAtom.h"
#include "morkEnv.h"
#include "morkPool.h"
#include "morkRowObject.h"
#include "morkRowSpace.h"
#include "morkStore.h"

void morkCell::SetAtom(morkEnv* ev, morkAtom* ioAtom) {
  morkAtom* old = Atom();
  if (old == ioAtom) return;
  // Null is fine on either side: a null old atom has no use to drop, and a null new one just
  // empties the cell.
  if (old) old->CutCellUse(ev);
  SetAtomRaw(ioAtom);
  if (ioAtom) ioAtom->AddCellUse(ev);
}

void morkCell::GetYarn(morkEnv* ev, mdbYarn* outYarn) const { morkAtom::GetYarn(Atom(), outYarn); }
void morkCell::AliasYarn(morkEnv* ev, mdbYarn* outYarn) const { morkAtom::AliasYarn(Atom(), outYarn); }

void morkRow::InitRow(morkEnv* ev, const mdbOid* inOid, morkRowSpace* ioSpace, uint32_t inLength, morkPool* ioPool) {
  mRow_Space = ioSpace;
  mRow_Object = nullptr;
  mRow_Cells = nullptr;
  mRow_Oid = *inOid;
  mRow_DeltaColumn = 0;
  mRow_DeltaChange = 0;
  mRow_Packed = 0;
  mRow_Length = 0;
  // The seed starts from the row's address without its low three bits, cut to 16 bits: a row at
  // 0x12348 starts at 0x2469.
  mRow_Seed = uint16_t(reinterpret_cast<uintptr_t>(this) >> 3);
  mRow_GcUses = 0;
  mRow_Pad = 0;
  mRow_Flags = 0;
  mRow_Tag = morkRow_kTag;
}

void morkRow::NonRowTypeError(morkEnv* ev) const { ev->ReportError("non morkRow"); }

bool morkRow::CanNoteChanges() const { return mRow_Space && mRow_Space->mSpace_CanDirty; }

morkStore* morkRow::GetRowSpaceStore(morkEnv* ev) const {
  if (!mRow_Space) {
    ev->ReportError("nil mRow_Space");
    return nullptr;
  }
  if (!mRow_Space->mSpace_Store) ev->ReportError("nil mSpace_Store");
  return mRow_Space->mSpace_Store;
}

void morkRow::DirtyRow(morkEnv* ev) {
  if (mRow_Space && mRow_Space->mSpace_Store && mRow_Space->mSpace_Store->mStore_CanDirty) {
    SetRowDirty();
    mRow_Space->NoteRowDirty(this);
    mRow_Space->MaybeDirtyStoreAndSpace();
  }
}

void morkRow::NoteColumnAdded(morkEnv* ev, mdb_column inCol) {
  // A row holds one delta. Adding column 0x90 twice keeps it; adding 0x91 next does not fit, so
  // the row turns into a rewrite, and later notes return here until SetRowClean.
  if (!CanNoteChanges() || IsRowRewrite()) return;
  if (!HasRowDelta()) {
    mRow_DeltaColumn = inCol;
    mRow_DeltaChange = morkChange_kAdd;
  } else if (mRow_DeltaColumn != inCol || mRow_DeltaChange != morkChange_kAdd) {
    SetRowRewrite();
  }
}

void morkRow::NoteColumnCut(morkEnv* ev, mdb_column inCol) {
  if (!CanNoteChanges() || IsRowRewrite()) return;
  if (!HasRowDelta()) {
    mRow_DeltaColumn = inCol;
    mRow_DeltaChange = morkChange_kCut;
  } else if (mRow_DeltaColumn != inCol || mRow_DeltaChange != morkChange_kCut) {
    SetRowRewrite();
  }
}

void morkRow::NoteColumnSet(morkEnv* ev, mdb_column inCol) {
  // Unlike an add or a cut, a set on top of an existing delta forces a rewrite even when the
  // column and change are the same.
  if (!CanNoteChanges() || IsRowRewrite()) return;
  if (!HasRowDelta()) {
    mRow_DeltaColumn = inCol;
    mRow_DeltaChange = morkChange_kSet;
  } else {
    SetRowRewrite();
  }
}

bool morkRow::Unpack(morkEnv* ev) {
  if (!mRow_Packed) return true;
  morkStore* store = GetRowSpaceStore(ev);
  if (!store) return false;
  const morkRowPack* pack = Pack();
  const morkRowShape* shape = pack->mPack_Shape;
  const uint32_t n = mRow_Length;
  // The cells need no zeroing, since the loop below writes both fields of each. On failure nothing
  // has changed yet and the row is still packed.
  morkCell* cells = store->mStore_Pool.NewCells(ev, n, &store->mStore_Zone, false);
  if (!cells) return false;
  const mdb_column* cols = shape->Cols();
  const uint16_t* slots = shape->Slots();
  const uint32_t* refs = pack->Refs();
  for (uint32_t i = 0; i < n; ++i) {
    cells[i].mCell_Col = cols[i];
    // The refs move over as they are, so no use count changes. With slots {kEmpty, 0, 1} and refs
    // {7, 9} the cells get refs 0, 7 and 9.
    cells[i].mCell_AtomRef = slots[i] == morkRowShape::kEmpty ? 0 : refs[slots[i]];
  }
  // Just the pack is freed, after its last read; the shape may serve other rows and stays in the
  // zone.
  store->mStore_Zone.FreeRun(ev, const_cast<morkRowPack*>(pack));
  mRow_Cells = cells;
  mRow_Packed = 0;
  ++mRow_Seed;
  return true;
}

morkCell* morkRow::GetCell(morkEnv* ev, mdb_column inCol, mdb_pos* outPos) const {
  // Const to the caller, yet this may replace the row's storage: a Pack() or Refs() pointer taken
  // earlier must be fetched again.
  if (mRow_Packed && !const_cast<morkRow*>(this)->Unpack(ev)) {
    if (outPos) *outPos = -1;
    return nullptr;
  }
  for (uint32_t i = 0; i < mRow_Length; ++i) {
    if (mRow_Cells[i].mCell_Col == inCol) {
      if (outPos) *outPos = mdb_pos(i);
      return mRow_Cells + i;
    }
  }
  if (outPos) *outPos = -1;
  return nullptr;
}

morkCell* morkRow::CellAt(morkEnv* ev, mdb_pos inPos) const {
  if (mRow_Packed && !const_cast<morkRow*>(this)->Unpack(ev)) return nullptr;
  if (inPos >= 0 && uint32_t(inPos) < mRow_Length) return mRow_Cells + inPos;
  return nullptr;
}

bool morkRow::GrowCells(morkEnv* ev, uint32_t inNewLength, morkStore* ioStore) {
  return ioStore->mStore_Pool.AddRowCells(ev, this, inNewLength, &ioStore->mStore_Zone);
}

// Appends without looking for inCol, so callers first make sure the row lacks it. mRow_Cells is
// read after growing, because an empty row has no vector before that.
morkCell* morkRow::NewCell(morkEnv* ev, mdb_column inCol, mdb_pos* outPos, morkStore* ioStore) {
  if (!Unpack(ev)) return nullptr;
  uint32_t len = mRow_Length;
  if (!GrowCells(ev, len + 1, ioStore)) return nullptr;
  morkCell* cell = mRow_Cells + len;
  cell->SetColumn(inCol);
  cell->SetAtomRaw(nullptr);
  if (outPos) *outPos = mdb_pos(len);
  return cell;
}

void morkRow::IndexCell(morkEnv* ev, mdb_column inCol, const morkAtom* inOld, const morkAtom* inNew) {
  if (mRow_Space) mRow_Space->NoteCellChange(ev, this, inCol, inOld, inNew);
}

void morkRow::AddColumn(morkEnv* ev, mdb_column inCol, const mdbYarn* inYarn, morkStore* ioStore) {
  if (!ev->Good()) return;
  morkAtom* atom = ioStore->YarnToAtom(ev, inYarn);
  if (!ev->Good()) return;
  if (mRow_Packed && atom) {
    // A new value for a column that has one keeps the row's shape: the
    // row stays packed and the value changes in place.
    int32_t at = FindColumn(inCol);
    morkAtom* old = at >= 0 ? AtomAt(uint32_t(at)) : nullptr;
    if (old == atom) return;
    if (old) {
      const bool sameBytes =
          atom->mAtom_Form == old->mAtom_Form && morkAtom::EqualBytes(old, atom->Body(), atom->mAtom_Size);
      uint32_t* refs = reinterpret_cast<morkRowPack*>(mRow_Cells)->Refs();
      // The position leads to the slot and the slot to the ref: with at 5 and Slots()[5] equal to
      // 2, refs[2] is replaced. The slot cannot be kEmpty here, since old is not null.
      const uint16_t slot = Pack()->mPack_Shape->Slots()[at];
      old->CutCellUse(ev);
      refs[slot] = morkAtomArena::ToRef(atom);
      atom->AddCellUse(ev);
      // The same form and bytes are the same value to a reader, so the ref is swapped but the row
      // is not dirtied, noted or indexed again.
      if (sameBytes) return;
      ++mRow_Seed;
      DirtyRow(ev);
      NoteColumnAdded(ev, inCol);
      IndexCell(ev, inCol, old, atom);
      return;
    }
  }
  // Besides unpacked rows, null atoms and columns without a value in the pack come here: the shape
  // has no slot for them, so GetCell unpacks.
  mdb_pos pos = -1;
  morkCell* cell = GetCell(ev, inCol, &pos);
  morkAtom* old = nullptr;
  if (cell) {
    old = cell->Atom();
    if (old == atom) return;  // same value: nothing changes
    // An anonymous atom holding the same bytes is the same value too.
    if (atom && old && atom->mAtom_Form == old->mAtom_Form &&
        morkAtom::EqualBytes(old, atom->Body(), atom->mAtom_Size)) {
      cell->SetAtom(ev, atom);
      return;
    }
  } else {
    cell = NewCell(ev, inCol, &pos, ioStore);
    if (!cell) return;
  }
  cell->SetAtom(ev, atom);
  ++mRow_Seed;
  DirtyRow(ev);
  // An add note covers a replaced value as well as a new column.
  NoteColumnAdded(ev, inCol);
  IndexCell(ev, inCol, old, atom);
}

void morkRow::SetCellAtom(morkEnv* ev, mdb_column inCol, morkAtom* ioAtom, morkStore* ioStore) {
  mdb_pos pos = -1;
  morkCell* cell = GetCell(ev, inCol, &pos);
  morkAtom* old = nullptr;
  if (cell) {
    old = cell->Atom();
  } else {
    cell = NewCell(ev, inCol, &pos, ioStore);
    if (!cell) return;
  }
  cell->SetAtom(ev, ioAtom);
  ++mRow_Seed;
  IndexCell(ev, inCol, old, ioAtom);
}

void morkRow::CutColumn(morkEnv* ev, mdb_column inCol) {
  mdb_pos pos = -1;
  morkCell* cell = GetCell(ev, inCol, &pos);
  if (!cell) return;
  morkAtom* old = cell->Atom();
  // The use is dropped before the move below, which copies raw refs and counts nothing.
  cell->SetAtom(ev, nullptr);
  uint32_t tail = mRow_Length - uint32_t(pos) - 1;
  // Cutting position 1 of 5 gives a tail of 3: cells 2 to 4 move to 1 to 3, and cell 4 is zeroed
  // so that its ref does not stand twice.
  if (tail) std::memmove(cell, cell + 1, size_t(tail) * sizeof(morkCell));
  std::memset(mRow_Cells + mRow_Length - 1, 0, sizeof(morkCell));
  --mRow_Length;
  if (!mRow_Length) {
    morkStore* store = GetRowSpaceStore(ev);
    if (store) store->mStore_Pool.FreeCells(ev, mRow_Cells, 0, &store->mStore_Zone);
    // SetRow tests for this null when it decides whether a pack can be copied in.
    mRow_Cells = nullptr;
  }
  ++mRow_Seed;
  IndexCell(ev, inCol, old, nullptr);
  DirtyRow(ev);
  NoteColumnCut(ev, inCol);
}

void morkRow::CutAllColumns(morkEnv* ev) {
  morkStore* store = GetRowSpaceStore(ev);
  if (!store || !Unpack(ev)) return;
  // The index entries go first, while the cells still tell which atoms they hold.
  for (uint32_t i = 0; i < mRow_Length; ++i) IndexCell(ev, mRow_Cells[i].mCell_Col, mRow_Cells[i].Atom(), nullptr);
  store->mStore_Pool.CutRowCells(ev, this, 0, &store->mStore_Zone);
  DirtyRow(ev);
  if (CanNoteChanges()) SetRowRewrite();
}

void morkRow::EmptyAllCells(morkEnv* ev) {
  if (!Unpack(ev)) return;
  // The columns and mRow_Length stay; just the values go.
  for (uint32_t i = 0; i < mRow_Length; ++i) {
    morkCell* c = mRow_Cells + i;
    IndexCell(ev, c->mCell_Col, c->Atom(), nullptr);
    c->SetAtom(ev, nullptr);
  }
  ++mRow_Seed;
  DirtyRow(ev);
  if (CanNoteChanges()) SetRowRewrite();
}

void morkRow::SetRow(morkEnv* ev, const morkRow* inSourceRow) {
  morkStore* store = GetRowSpaceStore(ev);
  morkStore* srcStore = inSourceRow->GetRowSpaceStore(ev);
  // The self test must come before CutAllColumns, which would wipe the source.
  if (!store || !srcStore || inSourceRow == this) return;
  CutAllColumns(ev);
  // A packed row (as read from a file) is copied packed into a row that
  // has no cells yet: a compaction copies every header of a folder while
  // the old summary is still open.
  const uint32_t n = inSourceRow->mRow_Length;
  // The upper bound is the size of the array below. Rows outside the range are copied cell by
  // cell.
  if (inSourceRow->IsPacked() && !mRow_Cells && n >= 4 && n <= 256) {
    morkPackCell cells[256];
    for (uint32_t i = 0; i < n && ev->Good(); ++i) {
      mdb_column col = inSourceRow->ColumnAt(i);
      morkAtom* atom = inSourceRow->AtomAt(i);
      if (srcStore != store) {
        // Column tokens and atoms belong to one store, so a copy between stores translates both.
        col = store->ColumnFrom(ev, srcStore, col);
        atom = store->CopyAtom(ev, atom);
      }
      cells[i] = {col, 0, atom};
    }
    // The uses count as new because the source row keeps its own. When packing fails without an
    // error, this row is still empty and the loop further down fills it from the start.
    if (ev->Good() && store->mStore_Pool.PackRow(ev, this, cells, n, true, &store->mStore_Zone)) {
      for (uint32_t i = 0; i < n && ev->Good(); ++i) IndexCell(ev, cells[i].mCol, nullptr, cells[i].mAtom);
      ++mRow_Seed;
      DirtyRow(ev);
      if (CanNoteChanges()) SetRowRewrite();
      return;
    }
    if (!ev->Good()) return;
  }
  for (uint32_t i = 0; i < inSourceRow->mRow_Length && ev->Good(); ++i) {
    mdb_column col = inSourceRow->ColumnAt(i);
    morkAtom* atom = inSourceRow->AtomAt(i);
    if (srcStore != store) {
      col = store->ColumnFrom(ev, srcStore, col);
      atom = store->CopyAtom(ev, atom);
    }
    morkCell* cell = NewCell(ev, col, nullptr, store);
    if (!cell) return;
    cell->SetAtom(ev, atom);
    IndexCell(ev, col, nullptr, atom);
  }
  ++mRow_Seed;
  DirtyRow(ev);
  if (CanNoteChanges()) SetRowRewrite();
}

void morkRow::AddRow(morkEnv* ev, const morkRow* inSourceRow) {
  if (mRow_Length == 0) SetRow(ev, inSourceRow);
  else ev->StubMethodOnlyError();
}

void morkRow::AddRowGcUse(morkEnv* ev) {
  // The count sticks at 255: once there, neither an add nor a cut moves it, as the true number is
  // no longer known.
  if (mRow_GcUses < morkRow_kMaxGcUses) ++mRow_GcUses;
}

void morkRow::CutRowGcUse(morkEnv* ev) {
  if (mRow_GcUses == 0) ev->ReportWarning("mRow_GcUses underflow");
  else if (mRow_GcUses < morkRow_kMaxGcUses) --mRow_GcUses;
}

morkRowObject* morkRow::AcquireRowObject(morkEnv* ev, morkStore* ioStore) {
  // One object serves the row while it is open, and each caller gets a strong reference of its
  // own. The row holds none, so morkRowObject::CloseSelf clears the pointer.
  if (mRow_Object && mRow_Object->IsOpenNode()) {
    mRow_Object->AddStrongRef(ev);
    return mRow_Object;
  }
  nsIMdbHeap* heap = ioStore->mPort_Heap;
  morkRowObject* obj = new (*heap, ev) morkRowObject(ev, morkUsage::kHeap(), heap, this, ioStore);
  if (!obj) return nullptr;
  if (ev->Bad()) {
    obj->CutStrongRef(ev);
    return nullptr;
  }
  mRow_Object = obj;
  return obj;
}

void morkRow::NextColumn(morkEnv* ev, mdb_column* ioColumn, mdbYarn* outYarn) {
  uint32_t next = 0;
  // Column 0 starts the walk. On columns 0x81 and 0x85 the calls give 0x81, then 0x85, then 0; a
  // column the row lacks ends the walk too.
  if (*ioColumn) {
    int32_t pos = FindColumn(*ioColumn);
    next = pos >= 0 ? uint32_t(pos) + 1 : mRow_Length;
  }
  if (next < mRow_Length) {
    *ioColumn = ColumnAt(next);
    if (outYarn) morkAtom::GetYarn(AtomAt(next), outYarn);
  } else {
    *ioColumn = 0;
    if (outYarn) morkAtom::GetYarn(nullptr, outYarn);
  }
}

void morkRow::SeekColumn(morkEnv* ev, mdb_pos inPos, mdb_column* outColumn, mdbYarn* outYarn) {
  // A position out of range is no error: it gives column 0 and the yarn of a null atom.
  bool in = inPos >= 0 && uint32_t(inPos) < mRow_Length;
  if (outColumn) *outColumn = in ? ColumnAt(uint32_t(inPos)) : 0;
  if (outYarn) morkAtom::GetYarn(in ? AtomAt(uint32_t(inPos)) : nullptr, outYarn);
}
