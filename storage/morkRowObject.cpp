/*
 * Puts rows, single cells and a walk over a row's cells behind the nsIMdb interfaces. A typical
 * call enters the environment, sets its results to nothing, checks its object with CanUseRow or
 * CanUseCell, passes the work to morkRow and returns whatever error the environment now holds.
 * Cells and cursors keep a strong reference to the row object, which in turn has a weak one to the
 * store and a plain pointer to the row. A cell object also keeps a cell pointer, good only while
 * the row's seed is the one it recorded; CanUseCell finds the cell again when the seed has moved.
 */
#include "morkRowObject.h"
#include <cstddef>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "morkAtom.h"
#include "morkRow.h"
#include "morkRowSpace.h"
#include "morkStore.h"

MORK_IMPL_OBJECT_FACE(morkRowObject, nsIMdbRow, nsIMdbObject)
MORK_IMPL_OBJECT_FACE(morkCellObject, nsIMdbCell, nsIMdbObject)
MORK_IMPL_OBJECT_FACE(morkRowCellCursor, nsIMdbRowCellCursor, nsIMdbCursor, nsIMdbObject)

static nsresult NullOut(morkEnv* ev) {
  // The error is put on the environment as well as returned, so a caller that looks only at the
  // environment sees it too.
  ev->NilPointerError();
  return ev->AsErr();
}

morkRowObject::morkRowObject(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkRow* ioRow,
                             morkStore* ioStore)
    : morkObject(ev, inUsage, ioHeap, 0), mRowObject_Row(nullptr), mRowObject_Store(nullptr) {
  if (!ev->Good()) return;
  if (!ioRow || !ioStore) {
    ev->NilPointerError();
    return;
  }
  mRowObject_Row = ioRow;
  AssignWeakNode(ioStore, ev, &mRowObject_Store);
  // The class tag goes on last: an object whose constructor returned early does not carry it, and
  // FromMdbRow turns it down.
  mNode_ClassTag = morkClass_kRowObject;
}

morkRowObject::~morkRowObject() {}

void morkRowObject::CloseSelf(morkEnv* ev) {
  // The row may already point to a newer object, since AcquireRowObject replaces one that is no
  // longer open; that pointer must be left alone.
  if (mRowObject_Row && mRowObject_Row->mRow_Object == this) mRowObject_Row->mRow_Object = nullptr;
  mRowObject_Row = nullptr;
  AssignWeakNode<morkStore>(nullptr, ev, &mRowObject_Store);
  morkObject::CloseSelf(ev);
}

// The gate for every use of the row. A null return always comes with an error on ev, so callers
// simply return ev->AsErr(). Pass inMutable as true before a change, which makes a frozen object
// fail; reads still work on it.
morkRow* morkRowObject::CanUseRow(morkEnv* ev, bool inMutable) const {
  if (!IsRowObject()) {
    ev->ReportError("non morkRowObject");
    return nullptr;
  }
  if (!IsOpenNode() || !mRowObject_Store || !mRowObject_Store->IsOpenNode()) {
    NonOpenNodeError(ev);
    return nullptr;
  }
  if (inMutable && IsFrozenNode()) {
    NonMutableNodeError(ev);
    return nullptr;
  }
  morkRow* row = mRowObject_Row;
  if (!row || !row->IsRow()) {
    ev->ReportError("non morkRow");
    return nullptr;
  }
  return row;
}

morkRowObject* morkRowObject::FromMdbRow(nsIMdbRow* ioRow) {
  if (!ioRow) return nullptr;
  nsIMdbRow* probe = nullptr;
  // Only our own rows reach here; a foreign row answers a different class tag.
  morkRowObject* obj = static_cast<morkRowObject*>(ioRow);
  (void)probe;
  // Null comes back for a null ioRow and for an object with another tag. No error is reported
  // here, so the callers do that.
  return (obj->IsNode() && obj->mNode_ClassTag == morkClass_kRowObject) ? obj : nullptr;
}

NS_IMETHODIMP morkRowObject::GetSeed(nsIMdbEnv* mev, mdb_seed* outSeed) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (outSeed) *outSeed = 0;
  morkRow* row = CanUseRow(ev, false);
  // The seed is a 16-bit count that wraps from 65535 to 0, so compare it for equality only, never
  // for order.
  if (row && outSeed) *outSeed = row->mRow_Seed;
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::GetCount(nsIMdbEnv* mev, mdb_count* outCount) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (outCount) *outCount = 0;
  morkRow* row = CanUseRow(ev, false);
  // Cells without a value are counted too: a row with sixty cells, ten of them filled, answers 60.
  if (row && outCount) *outCount = row->mRow_Length;
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::GetPort(nsIMdbEnv* mev, nsIMdbPort** acqPort) {
  MORK_ENTER_HANDLE(mev);
  if (!acqPort) return NS_ERROR_NULL_POINTER;
  *acqPort = nullptr;
  if (CanUseRow(ev, false)) {
    // The reference is added for the caller, who must release it.
    mRowObject_Store->AddRef();
    *acqPort = mRowObject_Store;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::GetCursor(nsIMdbEnv* mev, mdb_pos inPos, nsIMdbCursor** acqCursor) {
  if (!acqCursor) return NS_ERROR_NULL_POINTER;
  // A pointer to an nsIMdbRowCellCursor pointer does not convert to one for the base interface, so
  // the result goes through a local. It stays null on failure, and so does *acqCursor.
  nsIMdbRowCellCursor* c = nullptr;
  nsresult rv = GetRowCellCursor(mev, inPos, &c);
  *acqCursor = c;
  return rv;
}

NS_IMETHODIMP morkRowObject::GetOid(nsIMdbEnv* mev, mdbOid* outOid) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outOid) return NullOut(ev);
  // These values stay in place when the row cannot be used, so outOid is never left unset.
  outOid->mOid_Scope = 0;
  outOid->mOid_Id = 0xFFFFFFFFu;
  morkRow* row = CanUseRow(ev, false);
  if (row) *outOid = row->mRow_Oid;
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::GetRowCellCursor(nsIMdbEnv* mev, mdb_pos inPos, nsIMdbRowCellCursor** acqCursor) {
  MORK_ENTER_HANDLE(mev);
  if (!acqCursor) return NS_ERROR_NULL_POINTER;
  *acqCursor = nullptr;
  if (!CanUseRow(ev, false)) return ev->AsErr();
  nsIMdbHeap* heap = mRowObject_Store->mPort_Heap;
  morkRowCellCursor* c = new (*heap, ev) morkRowCellCursor(ev, morkUsage::kHeap(), heap, this);
  if (c) {
    // The position is taken unchecked and names the current cell, not the next: with 3,
    // GetCurrentCell gives cell 3 and NextCell cell 4. Pass -1 to have NextCell begin at the first
    // cell.
    c->mCursor_Pos = inPos;
    if (ev->Good()) *acqCursor = c;
    else c->CutStrongRef(ev);
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::AddColumn(nsIMdbEnv* mev, mdb_column inColumn, const mdbYarn* inYarn) {
  MORK_ENTER_HANDLE(mev);
  if (!inYarn) return NullOut(ev);
  morkRow* row = CanUseRow(ev, true);
  // The yarn becomes an atom of this object's store. The row may stay packed if the column already
  // has a value.
  if (row) row->AddColumn(ev, inColumn, inYarn, mRowObject_Store);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::CutColumn(nsIMdbEnv* mev, mdb_column inColumn) {
  MORK_ENTER_HANDLE(mev);
  morkRow* row = CanUseRow(ev, true);
  if (row) row->CutColumn(ev, inColumn);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::CutAllColumns(nsIMdbEnv* mev) {
  MORK_ENTER_HANDLE(mev);
  morkRow* row = CanUseRow(ev, true);
  if (row) row->CutAllColumns(ev);
  return ev->AsErr();
}

static nsresult MakeCellObject(morkEnv* ev, morkRowObject* ioObj, morkRow* ioRow, mdb_column inCol, mdb_pos inPos,
                               nsIMdbCell** acqCell) {
  // CellAt may unpack the row and so move its seed; it has to run before the constructor records
  // that seed. For a position outside the row it gives null, which the constructor reports as an
  // error. *acqCell is then not written, so callers set it to null beforehand.
  morkCell* cell = ioRow->CellAt(ev, inPos);
  nsIMdbHeap* heap = ioObj->mRowObject_Store->mPort_Heap;
  morkCellObject* c = new (*heap, ev) morkCellObject(ev, morkUsage::kHeap(), heap, ioRow, cell, inCol, inPos);
  if (c) {
    if (ev->Good()) *acqCell = c;
    else c->CutStrongRef(ev);
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::NewCell(nsIMdbEnv* mev, mdb_column inColumn, nsIMdbCell** acqCell) {
  MORK_ENTER_HANDLE(mev);
  if (!acqCell) return NS_ERROR_NULL_POINTER;
  *acqCell = nullptr;
  morkRow* row = CanUseRow(ev, true);
  if (!row) return ev->AsErr();
  mdb_pos pos = -1;
  // An existing column keeps its value and its cell is handed out. A missing one is first added
  // with an empty yarn, and the second lookup then finds its position.
  if (!row->GetCell(ev, inColumn, &pos)) {
    mdbYarn empty = {nullptr, 0, 0, 0, 0, nullptr};
    row->AddColumn(ev, inColumn, &empty, mRowObject_Store);
    row->GetCell(ev, inColumn, &pos);
  }
  // The position is still -1 if the column could not be added, and then no cell object is made.
  if (ev->Good() && pos >= 0) MakeCellObject(ev, this, row, inColumn, pos, acqCell);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::AddCell(nsIMdbEnv* mev, const nsIMdbCell* inCell) {
  MORK_ENTER_HANDLE(mev);
  if (!inCell) return NullOut(ev);
  morkRow* row = CanUseRow(ev, true);
  if (!row) return ev->AsErr();
  morkCellObject* src = static_cast<morkCellObject*>(const_cast<nsIMdbCell*>(inCell));
  if (!src->IsCellObject()) {
    ev->ReportError("non morkCellObject");
    return ev->AsErr();
  }
  morkCell* cell = src->CanUseCell(ev, false);
  if (!cell) return ev->AsErr();
  mdbYarn y;
  // The yarn points at the source atom's own bytes, without a copy, so it is good only as long as
  // that atom is.
  morkAtom::AliasYarn(cell->Atom(), &y);
  mdb_column col = cell->mCell_Col;
  morkStore* srcStore = src->mCellObject_RowObject->mRowObject_Store;
  // Tokens below 0x80 are taken over as they are. Higher ones are numbered by each store, so 0x85
  // there may be another column here; the column is looked up by its name instead.
  if (srcStore != mRowObject_Store && col >= 0x80) {
    char name[512];
    // The yarn offers 511 of the 512 bytes, and mYarn_Fill then tells how many the name took.
    mdbYarn ny = {name, 0, sizeof(name) - 1, 0, 0, nullptr};
    srcStore->TokenToString(ev, col, &ny);
    col = mRowObject_Store->BufToToken(ev, name, ny.mYarn_Fill);
  }
  row->AddColumn(ev, col, &y, mRowObject_Store);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::GetCell(nsIMdbEnv* mev, mdb_column inColumn, nsIMdbCell** acqCell) {
  MORK_ENTER_HANDLE(mev);
  if (!acqCell) return NS_ERROR_NULL_POINTER;
  *acqCell = nullptr;
  if (!inColumn) return NullOut(ev);
  morkRow* row = CanUseRow(ev, false);
  if (!row) return ev->AsErr();
  mdb_pos pos = -1;
  // A column the row lacks is no error: the call succeeds with a null cell. Asking for a cell
  // object unpacks a packed row, which AliasCellYarn and GetCellYarn avoid.
  if (row->GetCell(ev, inColumn, &pos)) MakeCellObject(ev, this, row, inColumn, pos, acqCell);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::EmptyAllCells(nsIMdbEnv* mev) {
  MORK_ENTER_HANDLE(mev);
  morkRow* row = CanUseRow(ev, true);
  if (row) row->EmptyAllCells(ev);
  return ev->AsErr();
}

static morkRow* SourceRow(morkEnv* ev, nsIMdbRow* ioSourceRow) {
  morkRowObject* src = morkRowObject::FromMdbRow(ioSourceRow);
  if (!src) {
    ev->ReportError("non morkRowObject");
    return nullptr;
  }
  // The source is only read, so a frozen row object will do.
  return src->CanUseRow(ev, false);
}

NS_IMETHODIMP morkRowObject::AddRow(nsIMdbEnv* mev, nsIMdbRow* ioSourceRow) {
  MORK_ENTER_HANDLE(mev);
  morkRow* row = CanUseRow(ev, true);
  morkRow* src = row ? SourceRow(ev, ioSourceRow) : nullptr;
  // Works only on a row without cells; otherwise morkRow::AddRow reports an error and changes
  // nothing.
  if (src) row->AddRow(ev, src);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::SetRow(nsIMdbEnv* mev, nsIMdbRow* ioSourceRow) {
  MORK_ENTER_HANDLE(mev);
  morkRow* row = CanUseRow(ev, true);
  morkRow* src = row ? SourceRow(ev, ioSourceRow) : nullptr;
  // The row's old columns are cut before the source's are copied in. Setting a row to itself
  // changes nothing.
  if (src) row->SetRow(ev, src);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::SetCellYarn(nsIMdbEnv* mev, mdb_column inColumn, const mdbYarn* inYarn) {
  return AddColumn(mev, inColumn, inYarn);
}

NS_IMETHODIMP morkRowObject::GetCellYarn(nsIMdbEnv* mev, mdb_column inColumn, mdbYarn* outYarn) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outYarn) return NullOut(ev);
  morkRow* row = CanUseRow(ev, false);
  // FindColumn and AtomAt read either form, so a packed row stays packed. A missing column gives
  // the yarn of a null atom and no error.
  int32_t pos = row ? row->FindColumn(inColumn) : -1;
  morkAtom::GetYarn(pos >= 0 ? row->AtomAt(uint32_t(pos)) : nullptr, outYarn);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::AliasCellYarn(nsIMdbEnv* mev, mdb_column inColumn, mdbYarn* outYarn) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outYarn) return NullOut(ev);
  morkRow* row = CanUseRow(ev, false);
  morkAtom* atom = nullptr;
  if (row) {
    // Columns are unique in a row, so the first match from the hint on is the cell.
    int32_t pos = row->FindColumn(inColumn, mRowObject_CellHint);
    if (pos >= 0) {
      // The next search starts just past this cell, so columns asked for in row order are found at
      // the first compare. After a hit at 4 the search tries 5 and up, then 0 to 4. A hint beyond
      // the end of a row that has shrunk does no harm, since FindColumn bounds both of its loops
      // by the length.
      mRowObject_CellHint = uint32_t(pos) + 1;
      atom = row->AtomAt(uint32_t(pos));
    }
  }
  morkAtom::AliasYarn(atom, outYarn);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::AliasCells(nsIMdbEnv* mev, mdbCellAlias* outCells, mdb_count inMax,
                                        mdb_count* outCount) {
  MORK_ENTER_HANDLE_LOOK(mev);
  // A null outCells is allowed when inMax is 0, which lets a caller ask for the count alone.
  if (!outCount || (inMax && !outCells)) return NullOut(ev);
  *outCount = 0;
  if (morkRow* row = CanUseRow(ev, false)) {
    const uint32_t length = row->mRow_Length;
    *outCount = length;
    // *outCount tells the row's full length even when fewer cells fit. With 60 cells and inMax 20,
    // 20 are written and the count is 60, so the caller can see that some are left.
    const uint32_t n = inMax < length ? inMax : length;
    if (row->IsPacked()) {
      // Every cell as empty, then the few with a value: a card row's cells
      // are mostly empty.
      const morkRowShape* shape = row->Pack()->mPack_Shape;
      const mdb_column* cols = shape->Cols();
      uint32_t i = 0;
#ifdef __SSE2__
      // Four at a time: each cell's column, then twelve zero bytes.
      static_assert(sizeof(mdbCellAlias) == 16 && offsetof(mdbCellAlias, mCellAlias_Fill) == 4 &&
                        offsetof(mdbCellAlias, mCellAlias_Buf) == 8,
                    "a cell alias is its column, its fill and its pointer");
      const __m128i zero = _mm_setzero_si128();
      // Runs while four whole cells are left: with n equal to 10 it writes cells 0 to 7, and the
      // plain loop below writes 8 and 9.
      for (; i + 4 <= n; i += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + i));
        // Columns a, b, c, d become a,0,b,0 in lo and c,0,d,0 in hi. The stores below widen each
        // pair with zeros to a,0,0,0 and so on, which is a cell alias with fill 0 and a null
        // pointer.
        const __m128i lo = _mm_unpacklo_epi32(c, zero), hi = _mm_unpackhi_epi32(c, zero);
        __m128i* out = reinterpret_cast<__m128i*>(outCells + i);
        _mm_storeu_si128(out, _mm_unpacklo_epi64(lo, zero));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi64(lo, zero));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi64(hi, zero));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi64(hi, zero));
      }
#endif
      for (; i < n; ++i) outCells[i] = {cols[i], 0, nullptr};
      const uint16_t* filledAt = shape->FilledAt();
      const uint32_t* refs = row->Pack()->Refs();
      const char* base = morkAtomArena::Base();
      // The positions rise, so the first one at or past n ends the loop. With positions {0, 3, 9}
      // and n equal to 5, cells 0 and 3 are filled in.
      for (uint32_t k = 0, filled = shape->mShape_Filled; k < filled && filledAt[k] < n; ++k) {
        // A pack holds refs only for cells with a value, so no null test is needed here, unlike in
        // the unpacked loop below.
        const morkAtom* atom = reinterpret_cast<const morkAtom*>(base + size_t(refs[k]) * morkAtomArena::kUnit);
        mdbCellAlias& out = outCells[filledAt[k]];
        out.mCellAlias_Fill = atom->mAtom_Size;
        out.mCellAlias_Buf = atom->HeldBody();
      }
      return ev->AsErr();
    }
    for (uint32_t i = 0; i < n; ++i) {
      // In a plain vector an empty cell has a null atom; it is written as fill 0 and a null
      // pointer, just as for a packed row.
      const morkAtom* atom = row->AtomAt(i);
      outCells[i] = {row->ColumnAt(i), atom ? atom->mAtom_Size : 0, atom ? atom->Body() : nullptr};
    }
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::NextCellYarn(nsIMdbEnv* mev, mdb_column* ioColumn, mdbYarn* outYarn) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!ioColumn) return NullOut(ev);
  morkRow* row = CanUseRow(ev, false);
  // The caller passes column 0 to begin and gets 0 back after the last cell. The position is found
  // anew from the column on each call, so no state is kept between calls.
  if (row) row->NextColumn(ev, ioColumn, outYarn);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowObject::SeekCellYarn(nsIMdbEnv* mev, mdb_pos inPos, mdb_column* outColumn, mdbYarn* outYarn) {
  MORK_ENTER_HANDLE_LOOK(mev);
  morkRow* row = CanUseRow(ev, false);
  // Either result pointer may be null when the caller wants just the other.
  if (row) row->SeekColumn(ev, inPos, outColumn, outYarn);
  return ev->AsErr();
}

// ----- cell object

morkCellObject::morkCellObject(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkRow* ioRow,
                               morkCell* ioCell, mdb_column inCol, mdb_pos inPos)
    : morkObject(ev, inUsage, ioHeap, 0),
      mCellObject_RowObject(nullptr),
      mCellObject_Row(nullptr),
      mCellObject_Cell(nullptr),
      mCellObject_Col(inCol),
      mCellObject_RowSeed(0),
      mCellObject_Pos(inPos) {
  if (!ev->Good()) return;
  // A null cell comes from MakeCellObject when the position is outside the row or the row could
  // not be unpacked.
  if (!ioRow || !ioCell) {
    ev->NilPointerError();
    return;
  }
  morkStore* store = ioRow->GetRowSpaceStore(ev);
  if (!store) return;
  morkRowObject* obj = ioRow->AcquireRowObject(ev, store);
  if (!obj) return;
  mCellObject_RowObject = obj;  // keeps the acquired reference
  mCellObject_Row = ioRow;
  mCellObject_Cell = ioCell;
  // Pairs with the cell pointer above: as long as the row's seed equals this one, the pointer is
  // used without a lookup.
  mCellObject_RowSeed = ioRow->mRow_Seed;
  mNode_ClassTag = morkClass_kCellObject;
}

morkCellObject::~morkCellObject() {}

void morkCellObject::CloseSelf(morkEnv* ev) {
  // Gives back the reference taken in the constructor.
  AssignStrongNode<morkRowObject>(nullptr, ev, &mCellObject_RowObject);
  mCellObject_Row = nullptr;
  mCellObject_Cell = nullptr;
  morkObject::CloseSelf(ev);
}

morkCell* morkCellObject::CanUseCell(morkEnv* ev, bool inMutable) {
  if (!IsCellObject()) {
    ev->ReportError("non morkCellObject");
    return nullptr;
  }
  if (inMutable && IsFrozenNode()) {
    NonMutableNodeError(ev);
    return nullptr;
  }
  if (!mCellObject_RowObject) {
    ev->ReportError("nil mCellObject_RowObject");
    return nullptr;
  }
  if (!mCellObject_Row) {
    ev->ReportError("nil mCellObject_Row");
    return nullptr;
  }
  // Also catches a row object that has been closed, since closing it sets its row pointer to null.
  if (mCellObject_Row != mCellObject_RowObject->mRowObject_Row) {
    ev->ReportError("mCellObject_Row != mCellObject_RowObject->mRowObject_Row");
    return nullptr;
  }
  if (!mCellObject_RowObject->CanUseRow(ev, inMutable)) return nullptr;
  morkRow* row = mCellObject_Row;
  // Cells move when a column is cut or the vector is replaced, so after a seed change the old
  // pointer must not be read. If 12 was recorded and the row is now at 13, the column is looked up
  // again and the pointer, position and seed are renewed together.
  if (row->mRow_Seed != mCellObject_RowSeed) {
    mdb_pos pos = -1;
    morkCell* cell = row->GetCell(ev, mCellObject_Col, &pos);
    if (!cell) {
      // The recorded seed is left as it was, so the next call normally looks again and works if
      // the column has come back by then.
      mCellObject_Cell = nullptr;
      ev->ReportError("mCellObject_Col not in mCellObject_Row");
      return nullptr;
    }
    mCellObject_Cell = cell;
    mCellObject_Pos = pos;
    mCellObject_RowSeed = row->mRow_Seed;
  }
  if (!mCellObject_Cell) ev->ReportError("nil mCellObject_Cell");
  return mCellObject_Cell;
}

NS_IMETHODIMP morkCellObject::SetYarn(nsIMdbEnv* mev, const mdbYarn* inYarn) {
  MORK_ENTER_HANDLE(mev);
  if (!inYarn) return NullOut(ev);
  // The value is written by column rather than through the cell pointer, so the row also does its
  // dirtying, noting and indexing. That may move the seed, and the next CanUseCell then catches
  // up.
  if (CanUseCell(ev, true))
    mCellObject_Row->AddColumn(ev, mCellObject_Col, inYarn, mCellObject_RowObject->mRowObject_Store);
  return ev->AsErr();
}

NS_IMETHODIMP morkCellObject::GetYarn(nsIMdbEnv* mev, mdbYarn* outYarn) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outYarn) return NullOut(ev);
  morkCell* cell = CanUseCell(ev, false);
  // outYarn is filled from a null atom when the cell cannot be used; the error is in the return
  // value.
  morkAtom::GetYarn(cell ? cell->Atom() : nullptr, outYarn);
  return ev->AsErr();
}

NS_IMETHODIMP morkCellObject::AliasYarn(nsIMdbEnv* mev, mdbYarn* outYarn) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outYarn) return NullOut(ev);
  morkCell* cell = CanUseCell(ev, false);
  morkAtom::AliasYarn(cell ? cell->Atom() : nullptr, outYarn);
  return ev->AsErr();
}

NS_IMETHODIMP morkCellObject::GetColumn(nsIMdbEnv* mev, mdb_column* outColumn) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outColumn) return NullOut(ev);
  *outColumn = 0;
  // The column comes from this object, but only after the check that the row can still supply the
  // cell.
  if (CanUseCell(ev, false)) *outColumn = mCellObject_Col;
  return ev->AsErr();
}

NS_IMETHODIMP morkCellObject::GetRow(nsIMdbEnv* mev, nsIMdbRow** acqRow) {
  MORK_ENTER_HANDLE(mev);
  if (!acqRow) return NS_ERROR_NULL_POINTER;
  *acqRow = nullptr;
  if (CanUseCell(ev, false)) {
    // Hands out the row object this cell holds, with a reference added for the caller.
    mCellObject_RowObject->AddRef();
    *acqRow = mCellObject_RowObject;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkCellObject::GetPort(nsIMdbEnv* mev, nsIMdbPort** acqPort) {
  MORK_ENTER_HANDLE(mev);
  if (!acqPort) return NS_ERROR_NULL_POINTER;
  *acqPort = nullptr;
  if (CanUseCell(ev, false)) {
    // The store is reached through the row object, whose link to it CanUseCell has just checked.
    morkStore* store = mCellObject_RowObject->mRowObject_Store;
    store->AddRef();
    *acqPort = store;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkCellObject::GetChildOid(nsIMdbEnv* mev, mdbOid* outOid, mdb_bool* outIsRow) {
  MORK_ENTER_HANDLE(mev);
  if (outOid) {
    outOid->mOid_Scope = 0;
    outOid->mOid_Id = 0xFFFFFFFFu;
  }
  if (outIsRow) *outIsRow = 0;
  // Called for its error alone; the result values set above are the answer either way.
  CanUseCell(ev, false);  // no cell holds a row or table reference in this engine
  return ev->AsErr();
}

// ----- row cell cursor

morkRowCellCursor::morkRowCellCursor(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap,
                                     morkRowObject* ioRowObject)
    : morkObject(ev, inUsage, ioHeap, 0),
      mRowCellCursor_RowObject(nullptr),
      mRowCellCursor_Col(0),
      mCursor_Pos(-1),
      mCursor_Seed(0),
      mCursor_DoFailOnSeedOutOfSync(0) {
  if (!ev->Good()) return;
  // The strong reference keeps the row object alive as long as the cursor holds it.
  AssignStrongNode(ioRowObject, ev, &mRowCellCursor_RowObject);
  if (ev->Good()) mNode_ClassTag = morkClass_kRowCellCursor;
}

morkRowCellCursor::~morkRowCellCursor() {}

void morkRowCellCursor::CloseSelf(morkEnv* ev) {
  AssignStrongNode<morkRowObject>(nullptr, ev, &mRowCellCursor_RowObject);
  morkObject::CloseSelf(ev);
}

NS_IMETHODIMP morkRowCellCursor::SetRow(nsIMdbEnv* mev, nsIMdbRow* ioRow) {
  MORK_ENTER_HANDLE(mev);
  morkRowObject* obj = morkRowObject::FromMdbRow(ioRow);
  if (!obj) {
    ev->ReportError("non morkRowObject");
    return ev->AsErr();
  }
  morkRow* row = obj->CanUseRow(ev, false);
  if (!row) return ev->AsErr();
  // The new row has been checked by now, so a failure above leaves the cursor on its old row.
  AssignStrongNode(obj, ev, &mRowCellCursor_RowObject);
  mdb_pos pos = -1;
  // The cursor moves to the same column in the new row. If that row lacks it, the position becomes
  // -1 and NextCell begins at the first cell.
  row->GetCell(ev, mRowCellCursor_Col, &pos);
  mCursor_Pos = pos;
  return ev->AsErr();
}

NS_IMETHODIMP morkRowCellCursor::GetRow(nsIMdbEnv* mev, nsIMdbRow** acqRow) {
  MORK_ENTER_HANDLE(mev);
  if (!acqRow) return NS_ERROR_NULL_POINTER;
  *acqRow = mRowCellCursor_RowObject;
  // A cursor without a row object answers null and no error.
  if (*acqRow) (*acqRow)->AddRef();
  return ev->AsErr();
}

NS_IMETHODIMP morkRowCellCursor::GetCurrentCell(nsIMdbEnv* mev, mdb_column* outColumn, mdb_pos* outPos,
                                                nsIMdbCell** acqCell) {
  MORK_ENTER_HANDLE(mev);
  if (outColumn) *outColumn = 0;
  if (outPos) *outPos = -1;
  if (acqCell) *acqCell = nullptr;
  morkRow* row = mRowCellCursor_RowObject ? mRowCellCursor_RowObject->CanUseRow(ev, false) : nullptr;
  if (!row) return ev->AsErr();
  morkCell* cell = row->CellAt(ev, mCursor_Pos);
  // A position of -1 or past the end is no error by itself; the results stay at 0, -1 and null.
  if (!cell) return ev->AsErr();
  if (outColumn) *outColumn = cell->mCell_Col;
  if (outPos) *outPos = mCursor_Pos;
  if (acqCell) MakeCellObject(ev, mRowCellCursor_RowObject, row, cell->mCell_Col, mCursor_Pos, acqCell);
  return ev->AsErr();
}

NS_IMETHODIMP morkRowCellCursor::NextCell(nsIMdbEnv* mev, nsIMdbCell** acqCell, mdb_column* outColumn,
                                          mdb_pos* outPos) {
  MORK_ENTER_HANDLE(mev);
  if (acqCell) *acqCell = nullptr;
  if (outColumn) *outColumn = 0;
  if (outPos) *outPos = -1;
  morkRow* row = mRowCellCursor_RowObject ? mRowCellCursor_RowObject->CanUseRow(ev, false) : nullptr;
  if (!row) return ev->AsErr();
  // On a row of three cells, calls starting from -1 give positions 0, 1 and 2.
  mdb_pos pos = mCursor_Pos < 0 ? 0 : mCursor_Pos + 1;
  morkCell* cell = row->CellAt(ev, pos);
  // At the end the position is not advanced, so further calls keep giving no cell, and a cell
  // appended later is still found.
  if (!cell) return ev->AsErr();
  mCursor_Pos = pos;
  // Remembered for SetRow, which looks for this column in the row it switches to.
  mRowCellCursor_Col = cell->mCell_Col;
  if (outColumn) *outColumn = cell->mCell_Col;
  if (outPos) *outPos = pos;
  if (acqCell) MakeCellObject(ev, mRowCellCursor_RowObject, row, cell->mCell_Col, pos, acqCell);
  return ev->AsErr();
}
