// The reader bound to a store: turns the reader's events into row spaces,
// rows, cells, tables, atoms and aliases of the store.
#pragma once

#include <algorithm>
#include <vector>
#include "morkParser.h"
#include "morkPool.h"

class morkStore;
class morkTable;
class morkRow;
class morkAtom;
class morkRowSpace;
class morkAtomSpace;

class morkBookAtom;

// The cells read from the file and not yet stored into their row, laid out
// as the pool packs them, so a row read whole packs straight from here. The
// list grows as needed (a row of any size the writer writes must read back)
// and keeps its room between rows.
using morkBuilderCell = morkPackCell;

class morkBuilderCells {
 public:
  uint32_t size() const { return mCount; }
  bool empty() const { return !mCount; }
  morkBuilderCell* data() { return mSlots.data(); }
  morkBuilderCell* begin() { return mSlots.data(); }
  morkBuilderCell* end() { return mSlots.data() + mCount; }
  morkBuilderCell& back() { return mSlots[mCount - 1]; }
  uint32_t CutCount() const { return mCuts; }
  void push_back(const morkBuilderCell& inCell) {
    *Append(1) = inCell;
    mCuts += inCell.mCut != 0;
  }
  void pop_back() { mCuts -= mSlots[--mCount].mCut != 0; }
  void clear() { mCount = mCuts = 0; }
  // Room for inCount more cells, which the caller fills (noting cut ones).
  morkBuilderCell* Append(uint32_t inCount) {
    if (mSlots.size() - mCount < inCount) mSlots.resize(std::max<size_t>(mCount + inCount, mSlots.size() * 2));
    morkBuilderCell* at = mSlots.data() + mCount;
    mCount += inCount;
    return at;
  }
  void NoteCut() { ++mCuts; }
  // The room past the cells, at least inAtLeast, for the caller to fill up
  // to some point and then Commit; *outEnd: the end of the room.
  morkBuilderCell* Room(uint32_t inAtLeast, morkBuilderCell** outEnd) {
    if (mSlots.size() - mCount < inAtLeast) mSlots.resize(std::max<size_t>(mCount + inAtLeast, mSlots.size() * 2));
    *outEnd = mSlots.data() + mSlots.size();
    return mSlots.data() + mCount;
  }
  void Commit(const morkBuilderCell* inEnd) { mCount = uint32_t(inEnd - mSlots.data()); }
  void Truncate(uint32_t inCount) { mCount = inCount; }  // of cells appended but never filled
  void Release() {
    clear();
    std::vector<morkBuilderCell>().swap(mSlots);
  }

 private:
  std::vector<morkBuilderCell> mSlots;
  uint32_t mCount = 0;
  uint32_t mCuts = 0;
};

class morkBuilder final : public morkParser {
 public:
  morkStore* mBuilder_Store;  // weak
  morkTable* mBuilder_Table;  // strong
  morkRow* mBuilder_Row;
  morkBuilderCell* mBuilder_Cell;  // the cell being read, or null
  morkRowSpace* mBuilder_RowSpace;
  morkAtomSpace* mBuilder_AtomSpace;  // of the last cell atom found by id
  morkAtomSpace* mBuilder_DictSpace;  // of the last alias

  mdb_scope mBuilder_PortRowScope;
  mdb_scope mBuilder_PortAtomScope;
  mdb_cscode mBuilder_PortForm;
  mdb_scope mBuilder_TableRowScope;
  mdb_scope mBuilder_RowAtomScope;
  mdb_cscode mBuilder_RowForm;
  mdb_scope mBuilder_DictAtomScope;
  mdb_cscode mBuilder_DictForm;
  mdb_cscode mBuilder_CellForm;
  mdb_scope mBuilder_CellAtomScope;

  mdb_kind mBuilder_TableKind;
  mdb_priority mBuilder_TablePriority;
  uint8_t mBuilder_TableIsUnique;
  uint8_t mBuilder_TableIsVerbose;

  morkBuilderCells mBuilder_CellBuf;
  // Recent short literal values ("0", a date): the cells of a file repeat
  // them thousands of times, and atoms are never changed or freed one by
  // one, so equal ones share a single anonymous atom.
  static constexpr uint32_t kShortAtomSize = 8;
  static constexpr uint32_t kShortAtomSlots = 64;
  morkAtom* mBuilder_ShortAtoms[kShortAtomSlots] = {};
  uint8_t mBuilder_DoCutRow;
  uint8_t mBuilder_DoCutCell;
  uint8_t mBuilder_InMeta;
  uint8_t mBuilder_InTableMeta;
  uint8_t mBuilder_InRowMeta;
  uint8_t mBuilder_RowInTableMeta;

  morkBuilder(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStream* ioStream,
              nsIMdbHeap* ioSlotHeap, morkStore* ioStore);
  ~morkBuilder() override;
  void CloseSelf(morkEnv* ev) override;

  void OnNewPort(morkEnv* ev, const morkPlace& inPlace) override;
  void OnPortEnd(morkEnv* ev, const morkSpan& inSpan) override {}
  void OnNewGroup(morkEnv* ev, const morkPlace& inPlace, mdb_id inGid) override;
  void OnGroupCommitEnd(morkEnv* ev, const morkSpan& inSpan) override {}
  void OnGroupAbortEnd(morkEnv* ev, const morkSpan& inSpan) override {}
  void OnGroupSkipped(morkEnv* ev, mdb_fpos inStartPos, mdb_id inGid, bool inTerminated) override;
  void OnNewTable(morkEnv* ev, const morkPlace& inPlace, const morkMid& inMid, bool inCutAllRows) override;
  void OnTableEnd(morkEnv* ev, const morkSpan& inSpan) override;
  void OnNewMeta(morkEnv* ev, const morkPlace& inPlace) override;
  void OnMetaEnd(morkEnv* ev, const morkSpan& inSpan) override;
  void OnMinusRow(morkEnv* ev) override { mBuilder_DoCutRow = 1; }
  void OnNewRow(morkEnv* ev, const morkPlace& inPlace, const morkMid& inMid, bool inCutAllCols) override;
  void OnRowPos(morkEnv* ev, mdb_pos inRowPos) override;
  void OnRowEnd(morkEnv* ev, const morkSpan& inSpan) override;
  void OnNewDict(morkEnv* ev, const morkPlace& inPlace) override;
  void OnDictEnd(morkEnv* ev, const morkSpan& inSpan) override;
  void OnAlias(morkEnv* ev, const morkSpan& inSpan, const morkMid& inMid) override;
  void OnMinusCell(morkEnv* ev) override { mBuilder_DoCutCell = 1; }
  void OnNewCell(morkEnv* ev, const morkPlace& inPlace, const morkMid* inMid, const morkBuf* inBuf) override;
  void OnCellForm(morkEnv* ev, mdb_cscode inCharsetFormat) override;
  void OnCellEnd(morkEnv* ev, const morkSpan& inSpan) override;
  void OnValue(morkEnv* ev, const morkSpan& inSpan, const morkBuf& inBuf) override;
  void OnValueMid(morkEnv* ev, const morkSpan& inSpan, const morkMid& inMid) override;
  void OnPlainCellMid(morkEnv* ev, mdb_column inCol, mdb_id inId) override;
  void OnPlainCellValue(morkEnv* ev, mdb_column inCol, const morkBuf& inBuf) override;

 protected:
  bool ReadPlainCells(morkEnv* ev) override;
  bool ReadPlainAliases(morkEnv* ev) override;

 private:
  morkBuilderCell* PushRowCell(morkEnv* ev, mdb_column inCol);
  // The buffered cell of a plain row cell, or null when the general events
  // must take it (meta cells, no row, a row at its limit).
  morkBuilderCell* PushPlainCell(morkEnv* ev, mdb_column inCol);
  morkAtom* MakeCellAtom(morkEnv* ev, const uint8_t* inBytes, uint32_t inSize);
  morkBookAtom* CellAtomById(morkEnv* ev, mdb_scope inScope, mdb_id inId);
  morkAtomSpace* CellAtomSpace(morkEnv* ev, mdb_scope inScope = 0);
  morkAtomSpace* DictAtomSpace(morkEnv* ev);
  void ReportMissingAtom(morkEnv* ev);
  mdb_scope MidScope(morkEnv* ev, const morkMid& inMid, mdb_scope inDefault);
  void FlushPendingCells(morkEnv* ev);
  void StoreCellsOneByOne(morkEnv* ev, const morkBuilderCell* inCell, const morkBuilderCell* inEnd);
  bool PackRow(morkEnv* ev, morkRow* ioRow);
  bool mBuilder_InDict;
  bool mBuilder_MetaIsDict;
};
