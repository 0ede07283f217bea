// A row space holds the rows and tables of one row scope, hands out new row
// and table ids, and keeps the per-column indexes behind FindRow.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>
#include "morkEnv.h"
#include "morkMap.h"
#include "morkMemory.h"
#include "morkSpace.h"

class morkRow;
class morkTable;
class morkAtom;

#define morkRowSpace_kCacheSlots 17
#define morkRowSpace_kMaxIndexCount 8
#define morkRowSpace_kPriorities 10
#define morkRowSpace_kFreeIdTries 8

// Rows of a space by the bytes of their cell in one column. Keyed by bytes,
// not atom ids: inline values read back from a file have no id but must
// still be found.
class morkColumnIndex {
 public:
  mdb_column mColumnIndex_Column;
  std::unordered_map<std::string, std::vector<morkRow*>> mColumnIndex_Rows;
  void Add(const std::string& inKey, morkRow* ioRow) { mColumnIndex_Rows[inKey].push_back(ioRow); }
  void Cut(const std::string& inKey, morkRow* ioRow);
  morkRow* Find(const std::string& inKey) const;
};

class morkRowSpace : public morkSpace {
 public:
  nsIMdbHeap* mRowSpace_SlotHeap;
  // Open addressing, half full at most: a row costs a pointer or two here
  // rather than a chained entry, and rows never leave their space.
  morkRowProbeMap mRowSpace_Rows;
  morkTableMap mRowSpace_Tables;
  mdb_id mRowSpace_NextTableId;
  mdb_id mRowSpace_NextRowId;
  uint32_t mRowSpace_IndexCount;
  morkColumnIndex* mRowSpace_IndexCache[morkRowSpace_kCacheSlots];
  morkDeque mRowSpace_TablesByPriority[morkRowSpace_kPriorities];
  // Rows and tables (by id) dirtied since the last commit, so an appended
  // group need not walk them all. FlagAllToWrite dirties without listing;
  // until a walk of everything has cleaned those, appends walk everything.
  std::vector<morkRow*> mRowSpace_DirtyRows;
  std::vector<mdb_id> mRowSpace_DirtyTables;
  uint8_t mRowSpace_Unlisted;

  morkRowSpace(morkEnv* ev, const morkUsage& inUsage, mdb_scope inScope, morkStore* ioStore, nsIMdbHeap* ioHeap,
               nsIMdbHeap* ioSlotHeap);
  ~morkRowSpace() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsRowSpace() const { return IsNode() && mNode_ClassTag == morkClass_kRowSpace; }

  morkRow* NewRowWithOid(morkEnv* ev, const mdbOid* inOid);
  morkRow* NewRow(morkEnv* ev);
  morkRow* GetRow(morkEnv* ev, mdb_id inId);
  mdb_id NextFreeRowId(morkEnv* ev);
  mdb_id NextFreeTableId(morkEnv* ev);

  morkTable* NewTableWithId(morkEnv* ev, mdb_id inTid, mdb_kind inKind, const mdbOid* inOptionalMetaRowOid);
  morkTable* NewTable(morkEnv* ev, mdb_kind inKind, bool inMustBeUnique, const mdbOid* inOptionalMetaRowOid);
  morkTable* FindTableByKind(morkEnv* ev, mdb_kind inKind);
  morkTable* FindTableById(morkEnv* ev, mdb_id inTid);

  // A look-up: adds nothing to the store.
  morkRow* FindRow(morkEnv* ev, mdb_column inCol, const mdbYarn* inYarn);
  morkColumnIndex* GetColumnIndex(morkEnv* ev, mdb_column inCol);
  morkColumnIndex* FindColumnIndex(mdb_column inCol) const;
  // Keeps an existing index of the column current.
  void NoteCellChange(morkEnv* ev, morkRow* ioRow, mdb_column inCol, const morkAtom* inOld, const morkAtom* inNew);

  void SetRowSpaceCanDirty(bool inCanDirty) { mSpace_CanDirty = inCanDirty; }
  uint32_t FlagAllToWrite(morkEnv* ev);  // full rewrite: returns how many items
  void NoteRowDirty(morkRow* ioRow);
  // The listed rows still dirty, in the order a walk of the row map meets them.
  void DirtyRowsInMapOrder(morkEnv* ev, std::vector<morkRow*>* outRows);
  // After a commit: drops the rows it cleaned from the list.
  void DropCleanDirtyRows();
  void NoteTableDirty(mdb_id inTid) { mRowSpace_DirtyTables.push_back(inTid); }
  void DirtyTablesInMapOrder(morkEnv* ev, std::vector<morkTable*>* outTables);
  void DropCleanDirtyTables(morkEnv* ev);
  void ZeroTableIdError(morkEnv* ev) const { ev->ReportError("zero table ID"); }
  void ZeroKindError(morkEnv* ev) const { ev->ReportError("zero table kind"); }
};

std::string morkAtomKey(const morkAtom* inAtom);
