// Tables: ordered lists of rows of one row space, with a kind, priority,
// uniqueness and an optional meta row. While the store records changes a
// table notes its additions, removals and moves, up to a limit after which it
// is written whole.
#pragma once

#include "morkEnv.h"
#include "morkMap.h"
#include "morkMemory.h"

class morkStore;
class morkRowSpace;
class morkRow;

#define morkTable_kUniqueBit 0x01
#define morkTable_kVerboseBit 0x02
#define morkTable_kRewriteBit 0x08
#define morkTable_kHasMetaRowBit 0x10
#define morkTable_kMaxTableGcUses 0xFF
#define morkTable_kMakeRowMapThreshold 16
#define morkTable_kStartChangesMax 3

#define morkTableChange_kAdd -2
#define morkTableChange_kCut -1

class morkTableChange : public morkListMember {
 public:
  morkRow* mTableChange_Row;
  mdb_pos mTableChange_Pos;
  bool IsAddRowTableChange() const { return mTableChange_Pos == morkTableChange_kAdd; }
  bool IsCutRowTableChange() const { return mTableChange_Pos == morkTableChange_kCut; }
  bool IsMoveRowTableChange() const { return mTableChange_Pos >= 0; }
};

// A table's rows in order: pointers grown as morkArray grows them, with
// room for the first one inside the table itself (a mail summary has a
// table for each thread, and most threads hold one message). The slots
// come from the table's own heap, which outlives it. The seed changes with
// every change, so cursors can tell.
class morkTableRows {
 public:
  void** mArray_Slots;  // &mArray_Inline while one slot is enough
  void* mArray_Inline;
  uint32_t mArray_Fill;
  uint32_t mArray_Size;
  uint32_t mArray_Seed;

  explicit morkTableRows(uint32_t inSeed);
  morkTableRows(const morkTableRows&) = delete;
  morkTableRows& operator=(const morkTableRows&) = delete;
  void Close(morkEnv* ev, nsIMdbHeap* ioHeap);
  int32_t AppendSlot(morkEnv* ev, nsIMdbHeap* ioHeap, void* ioSlot);
  void RemoveSlot(morkEnv* ev, uint32_t inPos);
  void RemoveAllSlots(morkEnv* ev);
  void* At(uint32_t inPos) const { return inPos < mArray_Fill ? mArray_Slots[inPos] : nullptr; }
};

// What few tables need: a meta row, a map of rows once a table has many,
// and the changes noted since the table was last written. A mail summary
// has a table for each thread and its threads need none of it, so it is
// kept apart and made on first use.
struct morkTableExtra {
  morkRow* mExtra_MetaRow = nullptr;
  mdbOid mExtra_MetaRowOid = {0, 0xFFFFFFFFu};
  morkRowMap mExtra_RowMap;  // made by the first look-up past a few rows
  morkList mExtra_ChangeList;
  uint32_t mExtra_ChangesCount = 0;
  uint32_t mExtra_ChangesMax = morkTable_kStartChangesMax;
};

class morkTable final : public morkObject, public nsIMdbTable {
 public:
  morkRowSpace* mTable_RowSpace;  // not counted; its store is the table's
  morkTableExtra* mTable_Extra;   // from the table's heap; null until needed
  morkTableRows mTable_RowArray;
  mdb_kind mTable_Kind;
  uint8_t mTable_Flags;
  mdb_priority mTable_Priority;
  uint8_t mTable_GcUses;
  uint8_t mTable_Pad;

  // Rows compared by oid in tables' arrays on this thread (each reads a row
  // elsewhere in memory): a count, so tests can see that a cut in a mapped
  // table scans none.
  static thread_local uint64_t sOidProbes;

  // ioHeap holds the table and its slots.
  morkTable(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStore* ioStore, morkRowSpace* ioRowSpace, const mdbOid* inOptionalMetaRowOid, mdb_id inTid, mdb_kind inKind,
            bool inMustBeUnique);
  ~morkTable() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsTable() const { return IsNode() && mNode_ClassTag == morkClass_kTable; }
  static morkTable* FromMdbTable(nsIMdbTable* ioTable);

  mdb_id TableId() const { return mBead_Color; }
  // Null once the table is closed (its row space is then gone).
  morkStore* TableStore() const;
  morkStore* HandleStore() const override { return TableStore(); }
  morkRow* MetaRow() const { return mTable_Extra ? mTable_Extra->mExtra_MetaRow : nullptr; }
  const mdbOid& MetaRowOid() const;
  morkRowMap* RowMap() const {
    return mTable_Extra && mTable_Extra->mExtra_RowMap.IsMade() ? &mTable_Extra->mExtra_RowMap : nullptr;
  }
  morkListMember* FirstChange() const { return mTable_Extra ? mTable_Extra->mExtra_ChangeList.mList_Head : nullptr; }
  void SetMetaRow(morkEnv* ev, morkRow* ioRow);  // the table holds a use of it
  morkTableExtra* Extra(morkEnv* ev);  // made when missing; null when out of memory
  uint32_t GetRowCount() const { return mTable_RowArray.mArray_Fill; }
  bool IsTableUnique() const { return (mTable_Flags & morkTable_kUniqueBit) != 0; }
  bool IsTableVerbose() const { return (mTable_Flags & morkTable_kVerboseBit) != 0; }
  bool IsTableRewrite() const { return (mTable_Flags & morkTable_kRewriteBit) != 0; }
  void SetTableUnique() { mTable_Flags |= morkTable_kUniqueBit; }
  void SetTableVerbose() { mTable_Flags |= morkTable_kVerboseBit; }
  void SetTableRewrite() { mTable_Flags |= morkTable_kRewriteBit; }
  bool IsTableClean() const { return IsNodeClean(); }
  bool IsTableDirty() const { return IsNodeDirty(); }
  morkRow* RowAt(uint32_t inPos) const { return static_cast<morkRow*>(mTable_RowArray.At(inPos)); }
  void GetTableOid(morkEnv* ev, mdbOid* outOid) const;

  bool DirtyTable(morkEnv* ev);  // returns whether changes may be noted
  bool MayNoteChanges() const;
  void NoteTableSetAll(morkEnv* ev) { GiveUpChanges(ev); }
  void NoteRowAdded(morkEnv* ev, morkRow* ioRow) { NoteChange(ev, ioRow, morkTableChange_kAdd); }
  void NoteRowCut(morkEnv* ev, morkRow* ioRow) { NoteChange(ev, ioRow, morkTableChange_kCut); }
  void NoteRowMoved(morkEnv* ev, morkRow* ioRow, mdb_pos inPos) { NoteChange(ev, ioRow, inPos); }
  void GiveUpChanges(morkEnv* ev);
  void CleanTable(morkEnv* ev);

  bool AddRow(morkEnv* ev, morkRow* ioRow);
  bool CutRow(morkEnv* ev, morkRow* ioRow);
  void CutAllRows(morkEnv* ev);
  mdb_pos MoveRow(morkEnv* ev, morkRow* ioRow, mdb_pos inHintFromPos, mdb_pos inToPos);
  mdb_pos FindOidInArray(morkEnv* ev, const mdbOid* inOid) const;
  mdb_pos FindRowInArray(const morkRow* inRow) const;
  morkRow* FindOid(morkEnv* ev, const mdbOid* inOid);
  morkRow* GetMetaRow(morkEnv* ev, const mdbOid* inOptionalMetaRowOid);
  void AddTableGcUse(morkEnv* ev);
  void CutTableGcUse(morkEnv* ev);
  bool CanUse(morkEnv* ev) const;

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD GetSeed(nsIMdbEnv* ev, mdb_seed* outSeed) override;
  NS_IMETHOD GetCount(nsIMdbEnv* ev, mdb_count* outCount) override;
  NS_IMETHOD GetPort(nsIMdbEnv* ev, nsIMdbPort** acqPort) override;
  NS_IMETHOD GetCursor(nsIMdbEnv* ev, mdb_pos inPos, nsIMdbCursor** acqCursor) override;
  NS_IMETHOD GetOid(nsIMdbEnv* ev, mdbOid* outOid) override;
  NS_IMETHOD SetTablePriority(nsIMdbEnv* ev, mdb_priority inPrio) override;
  NS_IMETHOD GetTablePriority(nsIMdbEnv* ev, mdb_priority* outPrio) override;
  NS_IMETHOD GetTableFlag2(nsIMdbEnv* ev, mdb_bool* outFlag) override;
  NS_IMETHOD SetTableFlag2(nsIMdbEnv* ev, mdb_bool inFlag) override;
  NS_IMETHOD GetTableIsUnique(nsIMdbEnv* ev, mdb_bool* outIsUnique) override;
  NS_IMETHOD GetTableKind(nsIMdbEnv* ev, mdb_kind* outTableKind) override;
  NS_IMETHOD GetRowScope(nsIMdbEnv* ev, mdb_scope* outRowScope) override;
  NS_IMETHOD GetMetaRow(nsIMdbEnv* ev, const mdbOid* inOptionalMetaRowOid, mdbOid* outOid,
                        nsIMdbRow** acqRow) override;
  NS_IMETHOD GetTableRowCursor(nsIMdbEnv* ev, mdb_pos inRowPos, nsIMdbTableRowCursor** acqCursor) override;
  NS_IMETHOD PosToOid(nsIMdbEnv* ev, mdb_pos inRowPos, mdbOid* outOid) override;
  NS_IMETHOD OidToPos(nsIMdbEnv* ev, const mdbOid* inOid, mdb_pos* outPos) override;
  NS_IMETHOD PosToRow(nsIMdbEnv* ev, mdb_pos inRowPos, nsIMdbRow** acqRow) override;
  NS_IMETHOD RowToPos(nsIMdbEnv* ev, nsIMdbRow* ioRow, mdb_pos* outPos) override;
  NS_IMETHOD HasOid(nsIMdbEnv* ev, const mdbOid* inOid, mdb_bool* outHasOid) override;
  NS_IMETHOD CutOid(nsIMdbEnv* ev, const mdbOid* inOid) override;
  NS_IMETHOD AddOid(nsIMdbEnv* ev, const mdbOid* inOid, nsIMdbRow** acqRow) override;
  NS_IMETHOD AddRow(nsIMdbEnv* ev, nsIMdbRow* ioRow) override;
  NS_IMETHOD HasRow(nsIMdbEnv* ev, nsIMdbRow* ioRow, mdb_bool* outHasRow) override;
  NS_IMETHOD CutRow(nsIMdbEnv* ev, nsIMdbRow* ioRow) override;
  NS_IMETHOD CutAllRows(nsIMdbEnv* ev) override;
  NS_IMETHOD MoveOid(nsIMdbEnv* ev, const mdbOid* inOid, mdb_pos inHintFromPos, mdb_pos inToPos,
                     mdb_pos* outActualPos) override;
  NS_IMETHOD MoveRow(nsIMdbEnv* ev, nsIMdbRow* ioRow, mdb_pos inHintFromPos, mdb_pos inToPos,
                     mdb_pos* outActualPos) override;

 private:
  void NoteChange(morkEnv* ev, morkRow* ioRow, mdb_pos inPos);
  void ForgetChanges(morkEnv* ev);
  void FreeExtra(morkEnv* ev);
  void BuildRowMap(morkEnv* ev);
};

// A mail summary holds one table for each thread: past 104 bytes an
// allocation takes the next size of block. (Checked builds keep the
// owning thread in each object too.)
#ifndef TW_ASSERTIONS
static_assert(sizeof(morkTable) <= 104, "a thread's table grew");
#endif

class morkTableRowCursor final : public morkObject, public nsIMdbTableRowCursor {
 public:
  morkTable* mTableRowCursor_Table;  // strong
  morkStore* HandleStore() const override { return mTableRowCursor_Table ? mTableRowCursor_Table->TableStore() : nullptr; }
  mdb_pos mCursor_Pos;
  mdb_seed mCursor_Seed;
  uint8_t mCursor_DoFailOnSeedOutOfSync;

  morkTableRowCursor(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkTable* ioTable, mdb_pos inPos);
  ~morkTableRowCursor() override;
  void CloseSelf(morkEnv* ev) override;
  morkRow* NextRowStep(morkEnv* ev, mdbOid* outOid, mdb_pos* outPos);
  morkRow* PrevRowStep(morkEnv* ev, mdbOid* outOid, mdb_pos* outPos);

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD GetCount(nsIMdbEnv* ev, mdb_count* outCount) override;
  NS_IMETHOD GetSeed(nsIMdbEnv* ev, mdb_seed* outSeed) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetPos(nsIMdbEnv* ev, mdb_pos inPos) override;
  NS_IMETHOD GetPos(nsIMdbEnv* ev, mdb_pos* outPos) override;
  NS_IMETHOD SetCursorFlag(nsIMdbEnv* ev, mdb_bool inFlag) override;
  NS_IMETHOD GetCursorFlag(nsIMdbEnv* ev, mdb_bool* outFlag) override;
  NS_IMETHOD GetTable(nsIMdbEnv* ev, nsIMdbTable** acqTable) override;
  NS_IMETHOD CanHaveDuplicateRows(nsIMdbEnv* ev, mdb_bool* outCanHaveDups) override;
  NS_IMETHOD GetUniqueCursor(nsIMdbEnv* ev, nsIMdbTableRowCursor** acqCursor) override;
  NS_IMETHOD NextRowOid(nsIMdbEnv* ev, mdbOid* outOid, mdb_pos* outRowPos) override;
  NS_IMETHOD NextRow(nsIMdbEnv* ev, nsIMdbRow** acqRow, mdb_pos* outRowPos) override;
  NS_IMETHOD PrevRowOid(nsIMdbEnv* ev, mdbOid* outOid, mdb_pos* outRowPos) override;
  NS_IMETHOD PrevRow(nsIMdbEnv* ev, nsIMdbRow** acqRow, mdb_pos* outRowPos) override;
};

class morkPortTableCursor final : public morkObject, public nsIMdbPortTableCursor {
 public:
  morkStore* mPortTableCursor_Store;  // strong
  morkStore* HandleStore() const override { return mPortTableCursor_Store; }
  mdb_scope mPortTableCursor_RowScope;
  mdb_kind mPortTableCursor_TableKind;
  morkTable* mPortTableCursor_LastTable;  // strong
  morkRowSpace* mPortTableCursor_RowSpace;  // strong
  morkMapIter mPortTableCursor_SpaceIter;
  morkProbeMapIter mPortTableCursor_TableIter;
  uint8_t mPortTableCursor_TablesDidEnd;
  uint8_t mPortTableCursor_SpacesDidEnd;
  uint8_t mPortTableCursor_TableIterStarted;

  morkPortTableCursor(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStore* ioStore,
                      mdb_scope inRowScope, mdb_kind inTableKind);
  ~morkPortTableCursor() override;
  void CloseSelf(morkEnv* ev) override;
  bool CheckCursor(morkEnv* ev) const;
  morkTable* NextTableStep(morkEnv* ev);

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD GetCount(nsIMdbEnv* ev, mdb_count* outCount) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSeed(nsIMdbEnv* ev, mdb_seed* outSeed) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetPos(nsIMdbEnv* ev, mdb_pos inPos) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPos(nsIMdbEnv* ev, mdb_pos* outPos) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCursorFlag(nsIMdbEnv* ev, mdb_bool inFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCursorFlag(nsIMdbEnv* ev, mdb_bool* outFlag) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPort(nsIMdbEnv* ev, nsIMdbPort** acqPort) override;
  NS_IMETHOD SetRowScope(nsIMdbEnv* ev, mdb_scope inRowScope) override;
  NS_IMETHOD GetRowScope(nsIMdbEnv* ev, mdb_scope* outRowScope) override;
  NS_IMETHOD SetTableKind(nsIMdbEnv* ev, mdb_kind inTableKind) override;
  NS_IMETHOD GetTableKind(nsIMdbEnv* ev, mdb_kind* outTableKind) override;
  NS_IMETHOD NextTable(nsIMdbEnv* ev, nsIMdbTable** acqTable) override;

 private:
  void InitSpaceWalk(morkEnv* ev, mdb_scope inRowScope);
  void InitTableWalk(morkEnv* ev);
  bool NextSpace(morkEnv* ev);
};
