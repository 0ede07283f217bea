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

// A row read whole from a file keeps its cells packed until its first
// change: the columns in a shape shared by every row laid out alike (the
// same columns, the same ones empty), and the atom refs of just the cells
// with a value. A card row holds some sixty cells, most of them empty, so a
// packed one takes a fifth of the memory. Reads take either form.
struct morkRowShape {
  uint16_t mShape_Count;   // cells
  uint16_t mShape_Filled;  // cells with a value
  static constexpr uint16_t kEmpty = 0xFFFF;
  // mShape_Count columns, then as many slots: each cell's index among the
  // refs of the pack, or kEmpty; then mShape_Filled positions: where the
  // cells with a value stand, in order (the k-th is the k-th ref's).
  const mdb_column* Cols() const { return reinterpret_cast<const mdb_column*>(this + 1); }
  const uint16_t* Slots() const { return reinterpret_cast<const uint16_t*>(Cols() + mShape_Count); }
  const uint16_t* FilledAt() const { return Slots() + mShape_Count; }
  mdb_column* Cols() { return reinterpret_cast<mdb_column*>(this + 1); }
  uint16_t* Slots() { return reinterpret_cast<uint16_t*>(Cols() + mShape_Count); }
  uint16_t* FilledAt() { return Slots() + mShape_Count; }
  static size_t SizeFor(uint32_t inCount, uint32_t inFilled) {
    return sizeof(morkRowShape) + size_t(inCount) * (sizeof(mdb_column) + 2) + size_t(inFilled) * 2;
  }
};
static_assert(sizeof(morkRowShape) == 4, "shapes are packed");

struct morkRowPack {
  const morkRowShape* mPack_Shape;  // in the store's zone, never freed before it
  uint32_t* Refs() { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* Refs() const { return reinterpret_cast<const uint32_t*>(this + 1); }
  static size_t SizeFor(uint32_t inFilled) { return sizeof(morkRowPack) + size_t(inFilled) * sizeof(uint32_t); }
};

class morkRow {
 public:
  morkRowSpace* mRow_Space;
  morkRowObject* mRow_Object;  // made on demand; not counted
  morkCell* mRow_Cells;  // a morkRowPack when mRow_Packed
  mdbOid mRow_Oid;
  mdb_column mRow_DeltaColumn;
  uint8_t mRow_DeltaChange;
  uint8_t mRow_Packed;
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
  // The cell itself, to read or change: a packed row is unpacked first (null
  // when that fails).
  morkCell* GetCell(morkEnv* ev, mdb_column inCol, mdb_pos* outPos) const;
  morkCell* CellAt(morkEnv* ev, mdb_pos inPos) const;

  // Reads in either form. inPos below mRow_Length.
  bool IsPacked() const { return mRow_Packed != 0; }
  mdb_column ColumnAt(uint32_t inPos) const {
    return mRow_Packed ? Pack()->mPack_Shape->Cols()[inPos] : mRow_Cells[inPos].mCell_Col;
  }
  morkAtom* AtomAt(uint32_t inPos) const {
    if (!mRow_Packed) return mRow_Cells[inPos].Atom();
    uint16_t slot = Pack()->mPack_Shape->Slots()[inPos];
    return slot == morkRowShape::kEmpty ? nullptr : static_cast<morkAtom*>(morkAtomArena::FromRef(Pack()->Refs()[slot]));
  }
  // The position of inCol's cell, looked for from inFrom on first (readers
  // mostly ask for columns in the order the row holds them); -1 when none.
  int32_t FindColumn(mdb_column inCol, uint32_t inFrom = 0) const {
    const uint32_t n = mRow_Length;
    if (mRow_Packed) {
      const mdb_column* cols = Pack()->mPack_Shape->Cols();
      for (uint32_t i = inFrom; i < n; ++i)
        if (cols[i] == inCol) return int32_t(i);
      for (uint32_t i = 0; i < inFrom && i < n; ++i)
        if (cols[i] == inCol) return int32_t(i);
      return -1;
    }
    for (uint32_t i = inFrom; i < n; ++i)
      if (mRow_Cells[i].mCell_Col == inCol) return int32_t(i);
    for (uint32_t i = 0; i < inFrom && i < n; ++i)
      if (mRow_Cells[i].mCell_Col == inCol) return int32_t(i);
    return -1;
  }
  // Takes a pack from the store's zone as the row's cells (see
  // morkPool::PackRow). The seed moves: cell objects holding a cell of the
  // row look it up again.
  void SetPacked(morkRowPack* ioPack, uint16_t inCount) {
    mRow_Cells = reinterpret_cast<morkCell*>(ioPack);
    mRow_Length = inCount;
    mRow_Packed = 1;
    ++mRow_Seed;
  }
  // Back to one cell per column (the seed moves); false when out of memory.
  bool Unpack(morkEnv* ev);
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
  const morkRowPack* Pack() const { return reinterpret_cast<const morkRowPack*>(mRow_Cells); }
  static bool EqualOid(const mdbOid& a, const mdbOid& b) {
    return a.mOid_Scope == b.mOid_Scope && a.mOid_Id == b.mOid_Id;
  }

 private:
  void IndexCell(morkEnv* ev, mdb_column inCol, const morkAtom* inOld, const morkAtom* inNew);
  bool GrowCells(morkEnv* ev, uint32_t inNewLength, morkStore* ioStore);
};
