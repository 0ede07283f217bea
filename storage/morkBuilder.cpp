/*
 * Turns the parser's events into contents of a store: dictionary aliases become atoms, and rows
 * and tables are created as their start events arrive. A row's cells gather in mBuilder_CellBuf
 * and reach the row at OnRowEnd, so OnNewRow and OnRowEnd must bracket them. Meta sections share
 * the cell events, and the flags set by OnNewMeta decide whether a value is stored or changes a
 * default such as scope, form or table kind. Those defaults flow downward, from port to dict, and
 * from row to cell. Plain cells and aliases have a bulk path that scans straight into the buffer
 * or atom space, and what it declines goes through the general events.
 */
#include "morkBuilder.h"
#include <cstring>
#include "morkAtom.h"
#include "morkFile.h"
#include "morkPlainScan.h"
#include "morkRow.h"
#include "morkRowSpace.h"
#include "morkStore.h"
#include "morkTable.h"

morkBuilder::morkBuilder(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStream* ioStream,
                         nsIMdbHeap* ioSlotHeap, morkStore* ioStore)
    : morkParser(ev, inUsage, ioHeap, ioStream, ioSlotHeap),
      mBuilder_Store(nullptr),
      mBuilder_Table(nullptr),
      mBuilder_Row(nullptr),
      mBuilder_Cell(nullptr),
      mBuilder_RowSpace(nullptr),
      mBuilder_AtomSpace(nullptr),
      mBuilder_DictSpace(nullptr),
      mBuilder_PortRowScope('r'),
      mBuilder_PortAtomScope('v'),
      mBuilder_PortForm(0),
      mBuilder_TableRowScope('r'),
      mBuilder_RowAtomScope('v'),
      mBuilder_RowForm(0),
      mBuilder_DictAtomScope('v'),
      mBuilder_DictForm(0),
      mBuilder_CellForm(0),
      mBuilder_CellAtomScope('v'),
      mBuilder_TableKind(0),
      mBuilder_TablePriority(9),
      mBuilder_TableIsUnique(0),
      mBuilder_TableIsVerbose(0),
      mBuilder_DoCutRow(0),
      mBuilder_DoCutCell(0),
      mBuilder_InMeta(0),
      mBuilder_InTableMeta(0),
      mBuilder_InRowMeta(0),
      mBuilder_RowInTableMeta(0),
      mBuilder_InDict(false),
      mBuilder_MetaIsDict(false) {
  // The base parser may already have failed on this ev. The store pointer and the builder's class
  // tag are set only once both checks pass, so a half-made builder does not carry the tag.
  if (!ev->Good()) return;
  if (!ioStore) {
    ev->NilPointerError();
    return;
  }
  mBuilder_Store = ioStore;
  mNode_ClassTag = morkClass_kBuilder;
}

morkBuilder::~morkBuilder() {}

// The table is the one strong reference held here, so it is dropped through AssignStrongNode while
// the other pointers are just cleared. The base parser closes last, after the builder's own state
// is gone.
void morkBuilder::CloseSelf(morkEnv* ev) {
  AssignStrongNode<morkTable>(nullptr, ev, &mBuilder_Table);
  mBuilder_Store = nullptr;
  mBuilder_Row = nullptr;
  mBuilder_Cell = nullptr;
  mBuilder_RowSpace = nullptr;
  mBuilder_AtomSpace = nullptr;
  mBuilder_DictSpace = nullptr;
  mBuilder_CellBuf.Release();
  morkParser::CloseSelf(ev);
}

// Picks the scope of an id in three steps: a scope given by name is turned into a token by the
// store, else a nonzero numeric scope is taken as is, else inDefault applies. The token lookup
// takes ev, so a caller that needs a usable scope checks ev afterwards.
mdb_scope morkBuilder::MidScope(morkEnv* ev, const morkMid& inMid, mdb_scope inDefault) {
  if (inMid.mMid_Buf) {
    const morkBuf* b = inMid.mMid_Buf;
    return mBuilder_Store->BufToToken(ev, b->mBuf_Body, b->mBuf_Fill);
  }
  return inMid.mMid_Oid.mOid_Scope ? inMid.mMid_Oid.mOid_Scope : inDefault;
}

// Puts the port, table and row defaults back to the values the constructor gave them, so nothing
// set under an earlier port carries over into the new one.
void morkBuilder::OnNewPort(morkEnv* ev, const morkPlace& inPlace) {
  mBuilder_PortRowScope = 'r';
  mBuilder_PortAtomScope = 'v';
  mBuilder_PortForm = 0;
  mBuilder_TableRowScope = 'r';
  mBuilder_RowAtomScope = 'v';
  mBuilder_RowForm = 0;
}

void morkBuilder::OnNewGroup(morkEnv* ev, const morkPlace& inPlace, mdb_id inGid) {
  morkStore* store = mBuilder_Store;
  // Keeps the next group id above the highest one read: with the identity at 5, group 7 moves it
  // to 8 and group 3 leaves it at 5. The largest 32-bit id is left out because adding 1 would wrap
  // the identity to 0.
  if (inGid >= store->mStore_CommitGroupIdentity && inGid != 0xFFFFFFFFu)
    store->mStore_CommitGroupIdentity = inGid + 1;
  // Position 0 means not yet set, so the first two groups met fill these two fields and later
  // groups leave them alone.
  if (!store->mStore_FirstCommitGroupPos) store->mStore_FirstCommitGroupPos = inPlace.mPlace_Pos;
  else if (!store->mStore_SecondCommitGroupPos) store->mStore_SecondCommitGroupPos = inPlace.mPlace_Pos;
}

void morkBuilder::OnGroupSkipped(morkEnv* ev, mdb_fpos inStartPos, mdb_id inGid, bool inTerminated) {
  morkStore* store = mBuilder_Store;
  // Later groups must not reuse an id a reader has seen.
  if (inGid >= store->mStore_CommitGroupIdentity && inGid != 0xFFFFFFFFu)
    store->mStore_CommitGroupIdentity = inGid + 1;
  // A group without its end mark leaves its start position in the store. A skipped group that was
  // terminated only moves the id counter.
  if (!inTerminated) store->mStore_TornGroupPos = inStartPos;
}

void morkBuilder::OnNewTable(morkEnv* ev, const morkPlace& inPlace, const morkMid& inMid, bool inCutAllRows) {
  // Table attributes are collected in these fields while the table's meta is read and copied to
  // the table in OnTableEnd, so they must be reset before each table or the previous one's would
  // leak in.
  mBuilder_TableKind = 0;
  mBuilder_TablePriority = 9;
  mBuilder_TableIsUnique = 0;
  mBuilder_TableIsVerbose = 0;
  mdbOid oid = {MidScope(ev, inMid, mBuilder_PortRowScope), inMid.mMid_Oid.mOid_Id};
  if (ev->Bad()) return;
  // Kind 'n' holds the place until the table's meta gives the real one.
  morkTable* table = mBuilder_Store->NewTableWithOid(ev, &oid, morkStore_kNoneTableKind, false, nullptr);
  AssignStrongNode(table, ev, &mBuilder_Table);
  if (!table) return;
  mBuilder_RowSpace = table->mTable_RowSpace;
  mBuilder_TableRowScope = oid.mOid_Scope;
  // The store may hand back a table that already has a real kind. Taking that kind over lets the
  // table appear again without a kind in its meta, where OnTableEnd would otherwise report it
  // missing.
  if (table->mTable_Kind != morkStore_kNoneTableKind) mBuilder_TableKind = table->mTable_Kind;
  if (inCutAllRows) table->CutAllRows(ev);
}

// Applies what the meta collected and then lets go of the table. The writes come before the strong
// reference is dropped, since that reference is what this class holds the table by. The
// missing-kind and nil-table errors are raised only when ev is still good, so an earlier error is
// not buried.
void morkBuilder::OnTableEnd(morkEnv* ev, const morkSpan& inSpan) {
  morkTable* table = mBuilder_Table;
  if (table) {
    table->mTable_Priority = mBuilder_TablePriority > 9 ? 9 : mBuilder_TablePriority;
    if (mBuilder_TableIsUnique) table->SetTableUnique();
    if (mBuilder_TableIsVerbose) table->SetTableVerbose();
    if (mBuilder_TableKind) table->mTable_Kind = mBuilder_TableKind;
    else if (ev->Good()) ev->ReportError("missing table kind");
  } else if (ev->Good()) {
    ev->ReportError("nil mBuilder_Table");
  }
  AssignStrongNode<morkTable>(nullptr, ev, &mBuilder_Table);
  mBuilder_Row = nullptr;
  mBuilder_DoCutRow = 0;
  // Only the table's scope default goes back to the port's. mBuilder_RowSpace stays as a shortcut,
  // which is harmless because OnNewRow compares its scope before using it.
  mBuilder_TableRowScope = mBuilder_PortRowScope;
}

// Sorts the meta by what encloses it. An open row wins, then a dict, then a table, so at most one
// of the three flags is set; with none of them open the meta belongs to the port or a group and
// only mBuilder_InMeta is set.
void morkBuilder::OnNewMeta(morkEnv* ev, const morkPlace& inPlace) {
  mBuilder_InMeta = 1;
  mBuilder_MetaIsDict = mBuilder_InDict && !mBuilder_Row;
  mBuilder_InTableMeta = mBuilder_Table && !mBuilder_Row && !mBuilder_InDict;
  mBuilder_InRowMeta = mBuilder_Row != nullptr;
}

void morkBuilder::OnMetaEnd(morkEnv* ev, const morkSpan& inSpan) {
  mBuilder_InMeta = 0;
  mBuilder_InTableMeta = 0;
  mBuilder_InRowMeta = 0;
  mBuilder_MetaIsDict = false;
}

// Finds or makes the row, readies the cell buffer and ties the row to the open table. The cells
// themselves come later and are written by FlushPendingCells. If no row results, mBuilder_Row is
// null and OnRowEnd takes its error branch.
void morkBuilder::OnNewRow(morkEnv* ev, const morkPlace& inPlace, const morkMid& inMid, bool inCutAllCols) {
  if (ev->Bad()) return;
  mdb_scope defScope = mBuilder_Table ? mBuilder_TableRowScope : mBuilder_PortRowScope;
  mdbOid oid = {MidScope(ev, inMid, defScope), inMid.mMid_Oid.mOid_Id};
  // A table's rows are mostly of its own space.
  morkRowSpace* space = mBuilder_RowSpace;
  // The table's row space is asked directly when the scope matches, which saves the store's lookup
  // by scope. A row naming another scope, or one read before any table, goes through the store.
  morkRow* row = space && space->SpaceScope() == oid.mOid_Scope && ev->Good() ? space->NewRowWithOid(ev, &oid)
                                                                             : mBuilder_Store->NewRowWithOid(ev, &oid);
  mBuilder_Row = row;
  // Cells left over from a row that ended early must not end up in this one, and a pending cell
  // cut must not hit its first cell.
  mBuilder_CellBuf.clear();
  mBuilder_DoCutCell = 0;
  mBuilder_RowForm = 0;
  mBuilder_RowAtomScope = 'v';
  if (!row) return;
  // A row made just now has no cells to cut; the cut is only noted when
  // the store notes changes, which it does not while a file is read.
  if (inCutAllCols && (row->mRow_Length || mBuilder_Store->mStore_CanDirty)) row->CutAllColumns(ev);
  morkTable* table = mBuilder_Table;
  if (!table) return;
  if (mBuilder_InTableMeta) {
    // The meta row's own cells are ordinary cells.
    mBuilder_RowInTableMeta = 1;
    // Meta mode is switched off for the length of this row so that OnNewCell and OnValue store its
    // cells. mBuilder_RowInTableMeta tells OnRowEnd to switch it back on, which also holds when
    // the duplicate error below returns early.
    mBuilder_InMeta = 0;
    mBuilder_InTableMeta = 0;
    if (table->MetaRow() && table->MetaRow() != row) {
      ev->ReportError("duplicate table meta row");
      return;
    }
    if (!table->MetaRow()) table->SetMetaRow(ev, row);
  } else if (mBuilder_DoCutRow) {
    // The cut mark set by OnMinusRow holds for one row. It takes the row out of the table, while
    // the row object stays current and its cells are still read.
    table->CutRow(ev, row);
    mBuilder_DoCutRow = 0;
  } else {
    table->AddRow(ev, row);
  }
}

void morkBuilder::OnRowPos(morkEnv* ev, mdb_pos inRowPos) {
  if (mBuilder_Row && mBuilder_Table && !mBuilder_InTableMeta)
    mBuilder_Table->MoveRow(ev, mBuilder_Row, -1, inRowPos);
}

// Writes the buffered cells to the row by the cheapest way that fits. A row that is empty and
// whose space has no index is packed whole, or failing that filled in one growth; a row with
// cells, or in an indexed space, goes cell by cell. Each path leaves the buffer empty.
void morkBuilder::FlushPendingCells(morkEnv* ev) {
  morkRow* row = mBuilder_Row;
  morkStore* store = mBuilder_Store;
  if (!row->mRow_Length && ev->Good() && !row->mRow_Space->mRowSpace_IndexCount) {
    // A fresh row (the usual case): append in one growth, and look for an
    // earlier cell of the same column only when a 64-bit filter says one
    // may exist.
    uint32_t n = mBuilder_CellBuf.size() - mBuilder_CellBuf.CutCount();
    // Packing needs at least four cells, no cuts and a count within the row's maximum. With 5
    // cells and 1 cut, n is 4 but the buffer's size is 5, so the row takes the filling loop below.
    if (n >= 4 && n == mBuilder_CellBuf.size() && n <= morkRow_kMaxLength && PackRow(ev, row)) {
      ++row->mRow_Seed;
      mBuilder_CellBuf.clear();
      return;
    }
    // A pack that was declined without an error falls through to the loop. One that failed with an
    // error drops the cells, as nothing further should be written.
    if (ev->Bad()) {
      mBuilder_CellBuf.clear();
      return;
    }
    if (n > morkRow_kMaxLength) n = morkRow_kMaxLength;
    if (n && store->mStore_Pool.AddRowCells(ev, row, n, &store->mStore_Zone, true)) {
      // AddRowCells made room for n cells. The length restarts at 0 and grows with each cell
      // filled, so lookups and cuts made during the loop see just the cells written so far.
      row->mRow_Length = 0;  // filled below
      uint64_t seen = 0;
      const morkBuilderCell* c = mBuilder_CellBuf.data();
      const morkBuilderCell* const end = c + mBuilder_CellBuf.size();
      for (; c != end; ++c) {
        if (c->mCut) {
          // A clear bit proves the column is not in the row yet, so there is nothing to cut. A set
          // bit proves nothing: columns 128 and 192 both map to bit 0, and the row itself has to
          // be asked.
          if (!(seen & (1ull << (c->mCol & 63)))) continue;
          row->CutColumn(ev, c->mCol);
          // Cutting the only cell frees the cells made room for: the rest
          // take the general way.
          if (!row->mRow_Cells) {
            // This cut is already done, so c steps past it before the remaining cells are handed
            // on.
            ++c;
            break;
          }
          continue;
        }
        uint64_t bit = 1ull << (c->mCol & 63);
        // On a repeated column the later value replaces the earlier one in place, so a column
        // never gets two cells.
        morkCell* cell = (seen & bit) ? row->GetCell(ev, c->mCol, nullptr) : nullptr;
        if (cell) {
          cell->SetAtom(ev, c->mAtom);
        } else {
          // Past the most cells a row holds: the rest take the general
          // way, which refuses a new column there instead of dropping it.
          if (row->mRow_Length >= n) break;
          cell = row->mRow_Cells + row->mRow_Length++;
          cell->SetColumn(c->mCol);
          // The raw setter is paired with an explicit AddCellUse, which keeps the atom's use count
          // in step with the cells that point to it. A cell without a value has no atom to count.
          cell->SetAtomRaw(c->mAtom);
          if (c->mAtom) c->mAtom->AddCellUse(ev);
        }
        seen |= bit;
      }
      ++row->mRow_Seed;
      // After a full pass c equals end and this call only clears the buffer. After a break it
      // stores the rest, starting with the first cell not yet handled.
      StoreCellsOneByOne(ev, c, end);
      return;
    }
  }
  StoreCellsOneByOne(ev, mBuilder_CellBuf.data(), mBuilder_CellBuf.data() + mBuilder_CellBuf.size());
}

// Applies cells in file order, which matters: a cut removes only what came before it, and a later
// value for the same column wins. The range points into mBuilder_CellBuf, so the buffer is cleared
// only after the loop, and also when an error stopped it early.
void morkBuilder::StoreCellsOneByOne(morkEnv* ev, const morkBuilderCell* inCell, const morkBuilderCell* inEnd) {
  morkRow* row = mBuilder_Row;
  morkStore* store = mBuilder_Store;
  for (; inCell != inEnd; ++inCell) {
    if (ev->Bad()) break;
    if (inCell->mCut) row->CutColumn(ev, inCell->mCol);
    else row->SetCellAtom(ev, inCell->mCol, inCell->mAtom, store);
  }
  mBuilder_CellBuf.clear();
}

// A fresh row's cells, none cut, as a pack; false leaves them to be stored
// one by one.
bool morkBuilder::PackRow(morkEnv* ev, morkRow* ioRow) {
  morkStore* store = mBuilder_Store;
  return store->mStore_Pool.PackRow(ev, ioRow, mBuilder_CellBuf.data(), mBuilder_CellBuf.size(), true,
                                    &store->mStore_Zone);
}

void morkBuilder::OnRowEnd(morkEnv* ev, const morkSpan& inSpan) {
  // The flush needs mBuilder_Row, so it must come before the pointer is cleared.
  if (mBuilder_Row) FlushPendingCells(ev);
  else if (ev->Good()) ev->ReportError("nil mBuilder_Row");
  mBuilder_Row = nullptr;
  mBuilder_Cell = nullptr;
  mBuilder_DoCutCell = 0;
  mBuilder_RowForm = 0;
  mBuilder_RowAtomScope = 'v';
  // Ends the break in meta mode that OnNewRow made for a table's meta row. The rest of the table's
  // meta is then read as meta again.
  if (mBuilder_RowInTableMeta) {
    mBuilder_RowInTableMeta = 0;
    mBuilder_InMeta = 1;
    mBuilder_InTableMeta = 1;
  }
}

// A dict starts from the port's scope and form. A meta inside the dict may then change both,
// through OnValue and OnCellForm, for the aliases that follow.
void morkBuilder::OnNewDict(morkEnv* ev, const morkPlace& inPlace) {
  mBuilder_InDict = true;
  mBuilder_DictAtomScope = mBuilder_PortAtomScope;
  mBuilder_DictForm = mBuilder_PortForm;
}

void morkBuilder::OnDictEnd(morkEnv* ev, const morkSpan& inSpan) {
  mBuilder_InDict = false;
  mBuilder_DictForm = 0;
  mBuilder_DictAtomScope = 'v';
}

void morkBuilder::OnAlias(morkEnv* ev, const morkSpan& inSpan, const morkMid& inMid) {
  if (!mBuilder_InDict) {
    ev->ReportError("alias not in dict");
    return;
  }
  // A form given with the alias itself wins, and 0 means none was given.
  mdb_cscode form = mParser_AliasForm ? mParser_AliasForm : mBuilder_DictForm;
  morkAtomSpace* space = DictAtomSpace(ev);
  if (!space) return;
  mBuilder_Store->AddAlias(ev, space, inMid.mMid_Oid.mOid_Id, mParser_ValueBuf.mBuf_Body, mParser_ValueBuf.mBuf_Fill,
                           form);
}

// A dict's aliases all go to one space.
morkAtomSpace* morkBuilder::DictAtomSpace(morkEnv* ev) {
  morkAtomSpace* space = mBuilder_DictSpace;
  // The scope is compared on each call because a meta in the middle of a dict can change it, after
  // which the kept space would be the wrong one.
  if (!space || space->SpaceScope() != mBuilder_DictAtomScope)
    space = mBuilder_DictSpace = mBuilder_Store->LazyGetAtomSpace(ev, mBuilder_DictAtomScope);
  return space;
}

// A dict's plain aliases go straight to its atom space, as OnAlias stores
// them (their form is the dict's).
bool morkBuilder::ReadPlainAliases(morkEnv* ev) {
  // Outside a dict the base reader takes over, and its events lead to the error in OnAlias.
  if (!mBuilder_InDict) return morkParser::ReadPlainAliases(ev);
  morkAtomSpace* space = ev->Good() ? DictAtomSpace(ev) : nullptr;
  if (!space) return false;
  struct DictSink {
    morkStore* mStore;
    morkAtomSpace* mSpace;
    morkEnv* mEnv;
    mdb_cscode mForm;
    bool Take(mdb_id inId, const uint8_t* inBytes, uint32_t inSize, const uint8_t*) {
      mStore->AddAlias(mEnv, mSpace, inId, inBytes, inSize, mForm);
      return mEnv->Good();
    }
  };
  // Clears the form of an earlier alias. Otherwise an alias that later goes through OnAlias could
  // pick up that old form in place of the dict's.
  mParser_AliasForm = 0;
  DictSink sink{mBuilder_Store, space, ev, mBuilder_DictForm};
  return morkPlainScan::ScanAliases(mParser_Stream, mParser_Limits.mMaxValueSize, &mParser_LineCount, sink) &&
         ev->Good();
}

// Starts a cell in the buffer and leaves mBuilder_Cell pointing at it for the form and value
// events. The column comes from an id or from a name turned into a token, and column 0 is refused.
// On an error return no cell is pushed.
void morkBuilder::OnNewCell(morkEnv* ev, const morkPlace& inPlace, const morkMid* inMid, const morkBuf* inBuf) {
  if (ev->Bad()) return;
  mdb_column col = 0;
  if (inMid) {
    mdb_scope scope = inMid->mMid_Buf ? MidScope(ev, *inMid, 0) : inMid->mMid_Oid.mOid_Scope;
    // Scope 0 means the column id was written without a scope and is accepted.
    if (scope && scope != morkStore_kColumnSpaceScope) {
      ev->ReportError("column mids need column scope");
      return;
    }
    col = inMid->mMid_Oid.mOid_Id;
  } else if (inBuf) {
    col = mBuilder_Store->BufToToken(ev, inBuf->mBuf_Body, inBuf->mBuf_Fill);
  }
  if (!col) {
    if (ev->Good()) ev->ReportError("expected column scope");
    return;
  }
  mBuilder_CellForm = mBuilder_RowForm;
  mBuilder_CellAtomScope = mBuilder_RowAtomScope;
  // Counts cells already in the row plus those buffered, before duplicates and cuts are worked
  // out. A row holding 3 cells with 5 buffered counts as 8 even if the new ones replace old ones.
  size_t held = mBuilder_CellBuf.size() + (mBuilder_Row ? mBuilder_Row->mRow_Length : 0);
  if (held >= mParser_Limits.mMaxRowCells) {
    ev->ReportError("too many cells in row");
    return;
  }
  if (mBuilder_InMeta) {
    // Meta cells set scopes, forms, kinds and status; they are not stored.
    mBuilder_CellBuf.push_back({col, 0, nullptr});
    // The pointer goes into a growing vector, so it holds only until the next push. The cell's
    // value events must arrive before another cell starts.
    mBuilder_Cell = &mBuilder_CellBuf.back();
    return;
  }
  if (!mBuilder_Row) {
    ev->ReportError("nil mBuilder_Row");
    return;
  }
  mBuilder_Cell = PushRowCell(ev, col);
}

morkBuilderCell* morkBuilder::PushRowCell(morkEnv* ev, mdb_column inCol) {
  mBuilder_CellBuf.push_back({inCol, mBuilder_DoCutCell, nullptr});
  // A minus applies to one cell only, so the mark is used up here.
  mBuilder_DoCutCell = 0;
  return &mBuilder_CellBuf.back();
}

// The general events hold for meta cells and for any row state they check;
// a row's own cells, the bulk of a file, go straight to the row's buffer.
morkBuilderCell* morkBuilder::PushPlainCell(morkEnv* ev, mdb_column inCol) {
  if (mBuilder_InMeta || !mBuilder_Row || ev->Bad() ||
      mBuilder_CellBuf.size() + mBuilder_Row->mRow_Length >= mParser_Limits.mMaxRowCells)
    return nullptr;
  mBuilder_CellForm = mBuilder_RowForm;
  mBuilder_CellAtomScope = mBuilder_RowAtomScope;
  mBuilder_Cell = nullptr;  // the cell ends with its one event
  return PushRowCell(ev, inCol);
}

void morkBuilder::OnPlainCellMid(morkEnv* ev, mdb_column inCol, mdb_id inId) {
  morkBuilderCell* cell = PushPlainCell(ev, inCol);
  if (!cell) morkParser::OnPlainCellMid(ev, inCol, inId);
  else if (!cell->mCut) cell->mAtom = CellAtomById(ev, 0, inId);
}

void morkBuilder::OnPlainCellValue(morkEnv* ev, mdb_column inCol, const morkBuf& inBuf) {
  morkBuilderCell* cell = PushPlainCell(ev, inCol);
  if (!cell) morkParser::OnPlainCellValue(ev, inCol, inBuf);
  else if (!cell->mCut && inBuf.mBuf_Fill)
    cell->mAtom = MakeCellAtom(ev, static_cast<const uint8_t*>(inBuf.mBuf_Body), inBuf.mBuf_Fill);
}

// A row's own plain cells, the bulk of a file, are scanned straight into
// the row's cell list with their atoms; meta cells, cells outside a row and
// a cell after a "-" take the reader's events. A cell past the row's limit
// is left to them, to be refused.
bool morkBuilder::ReadPlainCells(morkEnv* ev) {
  if (mBuilder_InMeta || !mBuilder_Row) return morkParser::ReadPlainCells(ev);
  // A pending minus belongs to the next cell, and the sink writes cells with the cut flag at 0.
  // Returning false leaves that cell to the general events.
  if (ev->Bad() || mBuilder_DoCutCell) return false;
  constexpr uint32_t kRoom = 64;
  struct RowSink {
    morkBuilderCells& mCells;
    morkBuilder* mBuilder;
    morkEnv* mEnv;
    morkAtomSpace* mSpace;
    size_t mLeft;  // cells the row may take past mEnd
    morkBuilderCell* mAt;
    morkBuilderCell* mEnd;
    // More room; false when the row is full.
    bool Grow() {
      if (!mLeft) return false;
      // Cells written through mAt are not in the list's count yet. They must be committed first,
      // since Room hands out space from the count onward and may move the storage, which makes the
      // old mAt and mEnd invalid.
      mCells.Commit(mAt);
      morkBuilderCell* end = nullptr;
      mAt = mCells.Room(kRoom, &end);
      // Caps the room at what the row may still take. With 990 cells held and a limit of 1000,
      // mLeft starts at 10: the first Grow offers 10 slots though at least 64 are free, and the
      // eleventh cell finds mLeft at 0 and is turned down.
      const size_t n = std::min<size_t>(size_t(end - mAt), mLeft);
      mEnd = mAt + n;
      mLeft -= n;
      return true;
    }
    bool Empty(mdb_column inCol, const uint8_t*) {
      if (mAt == mEnd && !Grow()) return false;
      *mAt++ = {inCol, 0, nullptr};
      return true;
    }
    bool Id(mdb_column inCol, mdb_id inId, const uint8_t*) {
      // Room is checked before the lookup, so a cell refused for a full row does not also report a
      // missing atom.
      if (mAt == mEnd && !Grow()) return false;
      morkAtom* atom = mSpace ? mSpace->FindById(mEnv, inId) : nullptr;
      if (!atom) {
        mBuilder->ReportMissingAtom(mEnv);
        return false;
      }
      __builtin_prefetch(atom, 1);  // its use count is bumped at the row's end
      *mAt++ = {inCol, 0, atom};
      return true;
    }
    bool Take(const morkPlainCell& inCell, const uint8_t* inAt) {
      if (inCell.mId) return Id(inCell.mCol, inCell.mId, inAt);
      if (mAt == mEnd && !Grow()) return false;
      morkAtom* atom = nullptr;
      if (inCell.mSize) {
        atom = mBuilder->MakeCellAtom(mEnv, inCell.mBytes, inCell.mSize);
        // A null atom stops the run only when it comes with an error.
        if (!atom && mEnv->Bad()) return false;
      }
      *mAt++ = {inCell.mCol, 0, atom};
      return true;
    }
  };
  // What PushPlainCell checks and sets, once for the run.
  mBuilder_CellForm = mBuilder_RowForm;
  // Must be set before the sink is built, because CellAtomSpace reads this scope when it is given
  // none. The space may come back null: literal values still work then, and the first id reports a
  // missing atom.
  mBuilder_CellAtomScope = mBuilder_RowAtomScope;
  mBuilder_Cell = nullptr;
  const size_t held = mBuilder_CellBuf.size() + mBuilder_Row->mRow_Length;
  const size_t limit = mParser_Limits.mMaxRowCells;
  RowSink sink{mBuilder_CellBuf, this, ev, CellAtomSpace(ev), held < limit ? limit - held : 0, mBuilder_CellBuf.end(),
               mBuilder_CellBuf.end()};
  bool any = morkPlainScan::ScanCells(mParser_Stream, mParser_Limits.mMaxValueSize, &mParser_LineCount, sink);
  // Keeps the cells finished before the scan stopped, even when it stopped on an error or a cell
  // it could not take. The cut count needs no change as none of these cells is a cut.
  mBuilder_CellBuf.Commit(sink.mAt);
  return any && ev->Good();
}

// Shares atoms for values of up to 8 bytes through a table of 64 slots. The hash mixes size, form
// and bytes and picks a slot from bits 7 to 12; "0" with form 0 lands in slot 12. Form and bytes
// are compared before a hit counts, so two values meeting in one slot merely replace each other.
morkAtom* morkBuilder::MakeCellAtom(morkEnv* ev, const uint8_t* inBytes, uint32_t inSize) {
  if (inSize > kShortAtomSize) return mBuilder_Store->MakeAnonAtom(ev, inBytes, inSize, mBuilder_CellForm);
  uint32_t h = inSize * 0x9E3779B1u ^ mBuilder_CellForm;
  for (uint32_t i = 0; i < inSize; ++i) h = (h ^ inBytes[i]) * 0x01000193u;
  morkAtom*& slot = mBuilder_ShortAtoms[(h >> 7) % kShortAtomSlots];
  if (slot && slot->mAtom_Form == mBuilder_CellForm && morkAtom::EqualBytes(slot, inBytes, inSize)) return slot;
  morkAtom* atom = mBuilder_Store->MakeAnonAtom(ev, inBytes, inSize, mBuilder_CellForm);
  if (atom) slot = atom;
  return atom;
}

// Inside a dict's or row's meta the form becomes the default for what follows, as OnNewCell copies
// mBuilder_RowForm into each new cell's form. Elsewhere it holds for the current cell alone.
void morkBuilder::OnCellForm(morkEnv* ev, mdb_cscode inCharsetFormat) {
  if (mBuilder_MetaIsDict) mBuilder_DictForm = inCharsetFormat;
  else if (mBuilder_InRowMeta) mBuilder_RowForm = inCharsetFormat;
  mBuilder_CellForm = inCharsetFormat;
}

void morkBuilder::OnCellEnd(morkEnv* ev, const morkSpan& inSpan) {
  // Checking mBuilder_Cell matters in a row's meta. If OnNewCell failed, no placeholder was
  // pushed, and popping would remove one of the row's real cells.
  if (mBuilder_InMeta && mBuilder_Cell) {
    // Drop the placeholder of a meta cell.
    mBuilder_CellBuf.pop_back();
  }
  mBuilder_Cell = nullptr;
}

void morkBuilder::OnValue(morkEnv* ev, const morkSpan& inSpan, const morkBuf& inBuf) {
  morkBuilderCell* cell = mBuilder_Cell;
  if (!cell) {
    if (ev->Good()) ev->ReportError("nil mBuilder_Cell");
    return;
  }
  const uint8_t* b = static_cast<const uint8_t*>(inBuf.mBuf_Body);
  uint32_t n = inBuf.mBuf_Fill;
  if (mBuilder_InMeta) {
    if (mBuilder_MetaIsDict || mBuilder_InRowMeta) {
      // A scope is a single byte here, so longer or empty values are ignored, as are other columns
      // in these metas.
      if (cell->mCol == morkStore_kAtomScopeColumn && n == 1) {
        if (mBuilder_MetaIsDict) mBuilder_DictAtomScope = b[0];
        else mBuilder_RowAtomScope = b[0];
      }
      return;
    }
    if (!mBuilder_InTableMeta || !mBuilder_Table) {
      if (cell->mCol == morkStore_kKindColumn) ev->ReportError("mBuilder_TableKind not in table");
      else if (cell->mCol == morkStore_kStatusColumn) ev->ReportError("mBuilder_TableStatus not in table");
      return;
    }
    if (cell->mCol == morkStore_kKindColumn) {
      mBuilder_TableKind = mBuilder_Store->BufToToken(ev, b, n);
    } else if (cell->mCol == morkStore_kStatusColumn) {
      // Status is read character by character and the last digit wins: "3u" gives priority 3 and
      // unique, "12" gives priority 2. Other characters are passed over.
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = b[i];
        if (c >= '0' && c <= '9') mBuilder_TablePriority = mdb_priority(c - '0');
        else if (c == 'u' || c == 'U') mBuilder_TableIsUnique = 1;
        else if (c == 'v' || c == 'V') mBuilder_TableIsVerbose = 1;
      }
    }
    return;
  }
  if (cell->mCut) return;
  cell->mAtom = n ? MakeCellAtom(ev, b, n) : nullptr;
}

void morkBuilder::OnValueMid(morkEnv* ev, const morkSpan& inSpan, const morkMid& inMid) {
  morkBuilderCell* cell = mBuilder_Cell;
  if (!cell) {
    if (ev->Good()) ev->ReportError("nil mBuilder_Cell");
    return;
  }
  mdb_scope scope = inMid.mMid_Buf ? MidScope(ev, inMid, 0) : inMid.mMid_Oid.mOid_Scope;
  mdb_id id = inMid.mMid_Oid.mOid_Id;
  if (mBuilder_InMeta) {
    if (mBuilder_InTableMeta && mBuilder_Table && cell->mCol == morkStore_kKindColumn) {
      // A kind given by id is a column token, so its scope must be the column one or absent.
      if (scope && scope != morkStore_kColumnSpaceScope) ev->ReportError("column space != 'c'");
      else mBuilder_TableKind = id;
    } else if (!mBuilder_InTableMeta && cell->mCol == morkStore_kKindColumn) {
      ev->ReportError("mBuilder_TableKind not in table");
    } else if (!mBuilder_InTableMeta && cell->mCol == morkStore_kStatusColumn) {
      ev->ReportError("mBuilder_TableStatus not in table");
    }
    return;
  }
  if (cell->mCut) return;
  // Scope 0 makes CellAtomSpace fall back to the cell's own atom scope.
  cell->mAtom = CellAtomById(ev, scope, id);
}

// The atom space of cells without a scope of their own: cells mostly name
// atoms of one space, so the last one found is kept.
morkAtomSpace* morkBuilder::CellAtomSpace(morkEnv* ev, mdb_scope inScope) {
  mdb_scope atomScope = inScope ? inScope : mBuilder_CellAtomScope;
  morkAtomSpace* space = mBuilder_AtomSpace;
  if (!space || space->SpaceScope() != atomScope) {
    // Scopes above 0x7F are not looked up and count as having no space. A null result is not
    // remembered as an answer: the next call sees no space and looks again, so a space made in
    // between is found.
    space = atomScope <= 0x7F ? mBuilder_Store->mStore_AtomSpaces.GetAtomSpace(ev, atomScope) : nullptr;
    mBuilder_AtomSpace = space;
  }
  return space;
}

void morkBuilder::ReportMissingAtom(morkEnv* ev) { ev->ReportError("undefined cell value alias"); }

// Looks an atom up by id without creating one, so the alias must have been read before the cell
// that names it. A missing space and a missing id give the same error and a null atom.
morkBookAtom* morkBuilder::CellAtomById(morkEnv* ev, mdb_scope inScope, mdb_id inId) {
  morkAtomSpace* space = CellAtomSpace(ev, inScope);
  morkBookAtom* atom = space ? space->FindById(ev, inId) : nullptr;
  if (!atom) {
    ReportMissingAtom(ev);
    return nullptr;
  }
  // The atom was read long before; its use count is bumped at the row's end.
  __builtin_prefetch(atom, 1);
  return atom;
}
