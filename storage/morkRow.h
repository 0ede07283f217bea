// Rows: ordered cells (column token plus value atom) in a row space. Rows
// live in the store's zone and are never freed one by one. Each row notes
// what changed since the last commit so an appended group can hold just that.
#pragma once

#include "morkMemory.h"
#include "morkNode.h"

class morkAtom;
class morkRowSpace;
class morkRowObject;
class morkStore;
class morkCellObject;
class morkPool;

#define morkRow_kTag 'r'
#define morkRow_kMaxLength 0xFFFF
#define morkRow_kMaxGcUses 0xFF
#define morkRow_kRewriteBit 0x02
#define morkRow_kDirtyBit 0x04
#define morkRow_kWrittenBit 0x08  // writer: already written in this commit

#define morkChange_kAdd 'a'
#define morkChange_kCut 'c'
#define morkChange_kSet 's'
#define morkChange_kDup 'd'
#define morkChange_kNil 0

// Cells are most of a store in memory (a card row holds some sixty, most of
// them empty), so they are 8 bytes: the column and the atom's ref in the
// atom arena; what changed in a row is kept on the row (its delta) and its
// space's change notes, not per cell.
class morkCell {
 public:
  mdb_column mCell_Col;    // full 32 bits: a token from a file is never cut short
  uint32_t mCell_AtomRef;  // 0: no value

  morkAtom* Atom() const { return static_cast<morkAtom*>(morkAtomArena::FromRef(mCell_AtomRef)); }
  // Sets the atom without counting its use.
  void SetAtomRaw(morkAtom* inAtom) { mCell_AtomRef = morkAtomArena::ToRef(inAtom); }
  void SetAtom(morkEnv* ev, morkAtom* ioAtom);
  void SetColumn(mdb_column inCol) { mCell_Col = inCol; }
  mdb_column GetColumn() const { return mCell_Col; }
  void GetYarn(morkEnv* ev, mdbYarn* outYarn) const;
  void AliasYarn(morkEnv* ev, mdbYarn* outYarn) const;
};
static_assert(sizeof(morkCell) == 8, "cells are packed");

class morkRow {
 public:
  morkRowSpace* mRow_Space;
  morkRowObject* mRow_Object;  // made on demand; not counted
  morkCell* mRow_Cells;
  mdbOid mRow_Oid;
  mdb_column mRow_DeltaColumn;
  uint8_t mRow_DeltaChange;
  uint16_t mRow_Length;
  uint16_t mRow_Seed;
  uint8_t mRow_GcUses;
  uint8_t mRow_Pad;  // 1 while the row is on its space's dirty list
  uint8_t mRow_Flags;
  uint8_t mRow_Tag;

  bool IsRow() const { return mRow_Tag == morkRow_kTag; }
  void InitRow(morkEnv* ev, const mdbOid* inOid, morkRowSpace* ioSpace, uint32_t inLength, morkPool* ioPool);
  bool IsRowDirty() const { return (mRow_Flags & morkRow_kDirtyBit) != 0; }
  bool IsRowRewrite() const { return (mRow_Flags & morkRow_kRewriteBit) != 0; }
  bool IsRowClean() const { return !IsRowDirty(); }
  void SetRowDirty() { mRow_Flags |= morkRow_kDirtyBit; }
  void SetRowClean() {
    mRow_Flags = 0;
    mRow_DeltaColumn = 0;
    mRow_DeltaChange = 0;
  }
  void SetRowRewrite() {
    mRow_Flags |= morkRow_kRewriteBit;
    mRow_DeltaColumn = 0;
    mRow_DeltaChange = 0;
  }
  bool HasRowDelta() const { return mRow_DeltaChange != 0; }
  bool IsWritten() const { return (mRow_Flags & morkRow_kWrittenBit) != 0; }
  void SetWritten() { mRow_Flags |= morkRow_kWrittenBit; }

  void NoteColumnAdded(morkEnv* ev, mdb_column inCol);
  void NoteColumnCut(morkEnv* ev, mdb_column inCol);
  void NoteColumnSet(morkEnv* ev, mdb_column inCol);
  void FlagRowRewrite() { SetRowRewrite(); }
  void DirtyRow(morkEnv* ev);  // also flags the space and store
  bool CanNoteChanges() const;

  morkStore* GetRowSpaceStore(morkEnv* ev) const;
  morkCell* GetCell(morkEnv* ev, mdb_column inCol, mdb_pos* outPos) const;
  // The same cell, looked for from inFrom on first: readers mostly ask for
  // columns in the order the row holds them.
  morkCell* GetCellFrom(mdb_column inCol, uint32_t inFrom) const {
    for (uint32_t i = inFrom; i < mRow_Length; ++i)
      if (mRow_Cells[i].mCell_Col == inCol) return mRow_Cells + i;
    for (uint32_t i = 0; i < inFrom && i < mRow_Length; ++i)
      if (mRow_Cells[i].mCell_Col == inCol) return mRow_Cells + i;
    return nullptr;
  }
  morkCell* CellAt(morkEnv* ev, mdb_pos inPos) const;
  morkCell* NewCell(morkEnv* ev, mdb_column inCol, mdb_pos* outPos, morkStore* ioStore);

  void AddColumn(morkEnv* ev, mdb_column inCol, const mdbYarn* inYarn, morkStore* ioStore);
  void CutColumn(morkEnv* ev, mdb_column inCol);
  void CutAllColumns(morkEnv* ev);
  void EmptyAllCells(morkEnv* ev);
  void SetRow(morkEnv* ev, const morkRow* inSourceRow);
  void AddRow(morkEnv* ev, const morkRow* inSourceRow);
  // Sets an atom directly (the builder's cells); a null atom is an empty value.
  void SetCellAtom(morkEnv* ev, mdb_column inCol, morkAtom* ioAtom, morkStore* ioStore);

  void AddRowGcUse(morkEnv* ev);
  void CutRowGcUse(morkEnv* ev);
  morkRowObject* AcquireRowObject(morkEnv* ev, morkStore* ioStore);

  void NextColumn(morkEnv* ev, mdb_column* ioColumn, mdbYarn* outYarn);
  void SeekColumn(morkEnv* ev, mdb_pos inPos, mdb_column* outColumn, mdbYarn* outYarn);

  void NonRowTypeError(morkEnv* ev) const;
  static bool EqualOid(const mdbOid& a, const mdbOid& b) {
    return a.mOid_Scope == b.mOid_Scope && a.mOid_Id == b.mOid_Id;
  }

 private:
  void IndexCell(morkEnv* ev, mdb_column inCol, const morkAtom* inOld, const morkAtom* inNew);
  bool GrowCells(morkEnv* ev, uint32_t inNewLength, morkStore* ioStore);
};
