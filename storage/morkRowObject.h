// The interface objects over rows and cells: nsIMdbRow, nsIMdbCell and the
// row's cell cursor.
#pragma once

#include "morkNode.h"
#include "morkEnv.h"

class morkRow;
class morkStore;
class morkCell;

// Puts the nsIMdbRow interface over one morkRow. Both pointers it keeps are raw, and the row's
// memory depends on the store, so the row pointer is of use only while the store is held.
// CanUseRow is the way from the object to its row, and its result needs a null test.
class morkRowObject final : public morkObject, public nsIMdbRow {
 public:
  morkRow* mRowObject_Row;
  morkStore* mRowObject_Store;  // weak: keeps the store's memory (the row) alive
  // Hands out the stored pointer as it is, without adding a reference for the caller.
  morkStore* HandleStore() const override { return mRowObject_Store; }
  // Where the cell after the last one aliased stands: callers mostly read a
  // row's cells in order.
  uint32_t mRowObject_CellHint = 0;

  morkRowObject(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkRow* ioRow, morkStore* ioStore);
  ~morkRowObject() override;
  void CloseSelf(morkEnv* ev) override;
  // The order matters: the class tag is compared only once IsNode has accepted the object.
  bool IsRowObject() const { return IsNode() && mNode_ClassTag == morkClass_kRowObject; }
  // The row behind the object, or null with an error on ev.
  morkRow* CanUseRow(morkEnv* ev, bool inMutable) const;
  // nsIMdbRow is the second base, so its address inside the object can differ from that of the
  // morkRowObject. Going back needs a cast that knows both types; a reinterpret_cast could give a
  // wrong pointer.
  static morkRowObject* FromMdbRow(nsIMdbRow* ioRow);

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD GetSeed(nsIMdbEnv* ev, mdb_seed* outSeed) override;
  NS_IMETHOD GetCount(nsIMdbEnv* ev, mdb_count* outCount) override;
  NS_IMETHOD GetPort(nsIMdbEnv* ev, nsIMdbPort** acqPort) override;
  NS_IMETHOD GetCursor(nsIMdbEnv* ev, mdb_pos inPos, nsIMdbCursor** acqCursor) override;
  NS_IMETHOD GetOid(nsIMdbEnv* ev, mdbOid* outOid) override;
  NS_IMETHOD GetRowCellCursor(nsIMdbEnv* ev, mdb_pos inCellPos, nsIMdbRowCellCursor** acqCursor) override;
  NS_IMETHOD AddColumn(nsIMdbEnv* ev, mdb_column inColumn, const mdbYarn* inYarn) override;
  NS_IMETHOD CutColumn(nsIMdbEnv* ev, mdb_column inColumn) override;
  NS_IMETHOD CutAllColumns(nsIMdbEnv* ev) override;
  NS_IMETHOD NewCell(nsIMdbEnv* ev, mdb_column inColumn, nsIMdbCell** acqCell) override;
  NS_IMETHOD AddCell(nsIMdbEnv* ev, const nsIMdbCell* inCell) override;
  NS_IMETHOD GetCell(nsIMdbEnv* ev, mdb_column inColumn, nsIMdbCell** acqCell) override;
  NS_IMETHOD EmptyAllCells(nsIMdbEnv* ev) override;
  NS_IMETHOD AddRow(nsIMdbEnv* ev, nsIMdbRow* ioSourceRow) override;
  NS_IMETHOD SetRow(nsIMdbEnv* ev, nsIMdbRow* ioSourceRow) override;
  NS_IMETHOD SetCellYarn(nsIMdbEnv* ev, mdb_column inColumn, const mdbYarn* inYarn) override;
  NS_IMETHOD GetCellYarn(nsIMdbEnv* ev, mdb_column inColumn, mdbYarn* outYarn) override;
  NS_IMETHOD AliasCellYarn(nsIMdbEnv* ev, mdb_column inColumn, mdbYarn* outYarn) override;
  NS_IMETHOD AliasCells(nsIMdbEnv* ev, mdbCellAlias* outCells, mdb_count inMax, mdb_count* outCount) override;
  NS_IMETHOD NextCellYarn(nsIMdbEnv* ev, mdb_column* ioColumn, mdbYarn* outYarn) override;
  NS_IMETHOD SeekCellYarn(nsIMdbEnv* ev, mdb_pos inPos, mdb_column* outColumn, mdbYarn* outYarn) override;
};

// Stands for one cell of a row by keeping its column and position beside the raw cell pointer.
// Code that wants the cell goes through CanUseCell first; that method is not const, so it can
// refresh the saved fields.
class morkCellObject final : public morkObject, public nsIMdbCell {
 public:
  morkRowObject* mCellObject_RowObject;  // strong
  // The store is reached through the row object, so without one the answer is null and callers
  // have to allow for it.
  morkStore* HandleStore() const override {
    return mCellObject_RowObject ? mCellObject_RowObject->mRowObject_Store : nullptr;
  }
  morkRow* mCellObject_Row;
  // Raw pointer to a cell that belongs to the row. A later change to the row can leave it stale,
  // so it is only as good as the last CanUseCell call.
  morkCell* mCellObject_Cell;
  mdb_column mCellObject_Col;
  // Sixteen bits wide: a value stored here is taken modulo 65536, so 65536 reads back as 0. That
  // makes it fit for a test of equality, not of greater or less.
  uint16_t mCellObject_RowSeed;
  mdb_pos mCellObject_Pos;

  morkCellObject(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkRow* ioRow, morkCell* ioCell,
                 mdb_column inCol, mdb_pos inPos);
  ~morkCellObject() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsCellObject() const { return IsNode() && mNode_ClassTag == morkClass_kCellObject; }
  // Revalidates against the row (which may have changed) and returns the cell.
  morkCell* CanUseCell(morkEnv* ev, bool inMutable);

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD SetYarn(nsIMdbEnv* ev, const mdbYarn* inYarn) override;
  NS_IMETHOD GetYarn(nsIMdbEnv* ev, mdbYarn* outYarn) override;
  NS_IMETHOD AliasYarn(nsIMdbEnv* ev, mdbYarn* outYarn) override;
  NS_IMETHOD GetColumn(nsIMdbEnv* ev, mdb_column* outColumn) override;
  NS_IMETHOD GetRow(nsIMdbEnv* ev, nsIMdbRow** acqRow) override;
  NS_IMETHOD GetPort(nsIMdbEnv* ev, nsIMdbPort** acqPort) override;
  NS_IMETHOD GetChildOid(nsIMdbEnv* ev, mdbOid* outOid, mdb_bool* outIsRow) override;
};

// Walks the cells of one row object. NextCell and GetCurrentCell report column and position
// through their out parameters, which is how a caller learns them, since GetPos is not
// implemented.
class morkRowCellCursor final : public morkObject, public nsIMdbRowCellCursor {
 public:
  // Owning this reference keeps the path to the store open for HandleStore. Putting another row
  // object here means taking a reference on the new one and releasing the old.
  morkRowObject* mRowCellCursor_RowObject;  // strong
  morkStore* HandleStore() const override {
    return mRowCellCursor_RowObject ? mRowCellCursor_RowObject->mRowObject_Store : nullptr;
  }
  mdb_column mRowCellCursor_Col;
  mdb_pos mCursor_Pos;
  mdb_seed mCursor_Seed;
  uint8_t mCursor_DoFailOnSeedOutOfSync;

  morkRowCellCursor(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkRowObject* ioRowObject);
  ~morkRowCellCursor() override;
  void CloseSelf(morkEnv* ev) override;

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD GetCount(nsIMdbEnv* ev, mdb_count* outCount) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Like the other refused getters here, it returns without writing its out parameter, so a caller
  // that ignores the result reads whatever the variable held before.
  NS_IMETHOD GetSeed(nsIMdbEnv* ev, mdb_seed* outSeed) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetPos(nsIMdbEnv* ev, mdb_pos inPos) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPos(nsIMdbEnv* ev, mdb_pos* outPos) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Both flag calls are refused, so mCursor_DoFailOnSeedOutOfSync cannot be reached through this
  // pair.
  NS_IMETHOD SetCursorFlag(nsIMdbEnv* ev, mdb_bool inFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCursorFlag(nsIMdbEnv* ev, mdb_bool* outFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetRow(nsIMdbEnv* ev, nsIMdbRow* ioRow) override;
  NS_IMETHOD GetRow(nsIMdbEnv* ev, nsIMdbRow** acqRow) override;
  NS_IMETHOD GetCurrentCell(nsIMdbEnv* ev, mdb_column* outColumn, mdb_pos* outPos, nsIMdbCell** acqCell) override;
  NS_IMETHOD NextCell(nsIMdbEnv* ev, nsIMdbCell** acqCell, mdb_column* outColumn, mdb_pos* outPos) override;
};
