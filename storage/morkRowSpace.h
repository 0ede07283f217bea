// A row space holds the rows and tables of one row scope, hands out new row
// and table ids, and keeps the per-column indexes behind FindRow.
#pragma once

#include <string>
#include <string_view>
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
  // Looked up by the bytes of a cell, without copying them into a string.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view inKey) const noexcept { return std::hash<std::string_view>()(inKey); }
  };
  // Most values (message ids) name one row: it is held in place, and only
  // the rows after it in a vector.
  struct Rows {
    morkRow* mRows_First = nullptr;
    std::vector<morkRow*> mRows_More;
  };
  mdb_column mColumnIndex_Column;
  std::unordered_map<std::string, Rows, Hash, std::equal_to<>> mColumnIndex_Rows;
  void Add(std::string_view inKey, morkRow* ioRow);
  void Cut(std::string_view inKey, morkRow* ioRow);
  morkRow* Find(std::string_view inKey) const;
};

// The rows of one space by id (every row of a space has its scope): ids
// and rows in two arrays, open addressing at most three quarters full, so
// a look-up compares ids and touches no row it does not return. Rows never
// leave their space. Walks go slot by slot.
class morkRowsById {
 public:
  morkRow* Get(mdb_id inId) const {
    if (!mFill) return nullptr;
    for (uint32_t i = Home(inId);; i = (i + 1) & mMask) {
      if (!mRows[i]) return nullptr;
      if (mIds[i] == inId) return mRows[i];
    }
  }
  // A row whose id is not here yet; false when memory runs out.
  bool Add(mdb_id inId, morkRow* ioRow);
  // The slot holding inId, or -1.
  int64_t SlotOf(mdb_id inId) const;
  uint32_t Slots() const { return uint32_t(mRows.size()); }
  morkRow* AtSlot(uint32_t inSlot) const { return mRows[inSlot]; }
  uint32_t Count() const { return mFill; }
  void Clear();

 private:
  // Dense ids take their own slots, so a walk meets them in id order (the
  // first of equal values FindRow gives is the oldest row); the high half
  // folded in spreads ids that share their low bits.
  uint32_t Home(mdb_id inId) const { return (inId ^ (inId >> 16)) & mMask; }
  bool Grow();
  std::vector<mdb_id> mIds;
  std::vector<morkRow*> mRows;
  uint32_t mFill = 0;
  uint32_t mMask = 0;
};

class morkRowSpace : public morkSpace {
 public:
  nsIMdbHeap* mRowSpace_SlotHeap;
  morkRowsById mRowSpace_Rows;
  // Tables by id, open-addressed and at most half full like the rows; the
  // space holds a strong reference to each. Tables never leave it either.
  morkBeadProbeMap mRowSpace_Tables;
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
  void AddTableToMap(morkEnv* ev, morkTable* ioTable);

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

std::string_view morkAtomKey(const morkAtom* inAtom);
