// The pool makes rows, cell vectors and atoms out of a store's zone, and
// keeps the free list of handle frames and the shapes of packed rows.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "morkAtom.h"
#include "morkMemory.h"

class morkRow;
class morkCell;
class morkAtom;
class morkBookAtom;
class morkFarBookAtom;
class morkAtomSpace;
struct morkRowShape;

// One cell of a row to pack: its column and atom (null: empty). mCut is
// the reader's, for a cell read cut ("-"); such a row is never packed.
struct morkPackCell {
  mdb_column mCol;
  uint32_t mCut;
  morkAtom* mAtom;
};

// The shapes of the rows with one column list (at most 64 columns), by
// their empty cells, a bit each.
struct morkShapeFamily {
  std::vector<mdb_column> mFamily_Cols;
  std::unordered_map<uint64_t, const morkRowShape*> mFamily_Shapes;
};

#define morkHandleFrame_kSize 64

struct morkHandleFrame {
  morkLink mHandleFrame_Link;
  uint8_t mHandleFrame_Body[morkHandleFrame_kSize - sizeof(morkLink)];
};

class morkPool : public morkNode {
 public:
  nsIMdbHeap* mPool_Heap;  // not counted
  morkDeque mPool_Blocks;
  morkDeque mPool_UsedHandleFrames;
  morkDeque mPool_FreeHandleFrames;
  uint32_t mPool_UsedFramesCount;
  uint32_t mPool_FreeFramesCount;
  // The shapes of packed rows, by their column list (a family) and then by
  // which cells are empty; the shapes live in the zone. Past the limit (rows
  // all unlike) rows stay unpacked.
  static constexpr size_t kMaxRowShapes = 4096;
  std::unordered_map<std::string, std::unique_ptr<morkShapeFamily>> mPool_Families;
  std::string mPool_ShapeKey;
  morkShapeFamily* mPool_LastFamily = nullptr;
  size_t mPool_ShapeCount = 0;

  morkPool(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  morkPool(const morkUsage& inUsage, nsIMdbHeap* ioSlotHeap);
  ~morkPool() override;
  void CloseSelf(morkEnv* ev) override;

  void* AllocHandleFrame(morkEnv* ev, uint32_t inSize);
  void FreeHandleFrame(morkEnv* ev, void* ioFrame);

  morkRow* NewRow(morkEnv* ev, morkZone* ioZone);
  morkCell* NewCells(morkEnv* ev, uint32_t inSize, morkZone* ioZone, bool inZero = true);
  void FreeCells(morkEnv* ev, morkCell* ioVector, uint32_t inSize, morkZone* ioZone);
  // inExact: room for just inNewSize cells (a row read whole from a file),
  // not for appends to come; the new cells of an empty row are left for the
  // caller to fill.
  bool AddRowCells(morkEnv* ev, morkRow* ioRow, uint32_t inNewSize, morkZone* ioZone, bool inExact = false);
  bool CutRowCells(morkEnv* ev, morkRow* ioRow, uint32_t inNewSize, morkZone* ioZone);

  // Packs a row from its cells, in order, each column once (see
  // morkRowShape); inCountUses: the cells are new uses of their atoms, else
  // they take over the uses of the row's own unpacked cells, which are freed.
  // False leaves the row as it was (a column that may come twice, too many
  // shapes, no memory).
  bool PackRow(morkEnv* ev, morkRow* ioRow, const morkPackCell* inCells, uint32_t inCount, bool inCountUses,
               morkZone* ioZone);
  morkShapeFamily* FindFamily(morkEnv* ev, const morkPackCell* inCells, uint32_t inCount);
  const morkRowShape* FindShape(morkEnv* ev, const morkPackCell* inCells, uint32_t inCount, morkZone* ioZone);
  // A clean row of one cell per column, packed when that saves memory.
  void PackCleanRow(morkEnv* ev, morkRow* ioRow, morkZone* ioZone);

  morkAtom* NewAnonAtom(morkEnv* ev, const void* inBuf, uint32_t inSize, mdb_cscode inForm, morkZone* ioZone);
  // Inline: a file's dicts make one for each of their aliases.
  morkBookAtom* NewBookAtom(morkEnv* ev, const void* inBuf, uint32_t inSize, mdb_cscode inForm, mdb_scope inScope,
                            mdb_id inAid, morkZone* ioZone) {
    const size_t bytes = morkStoredBookAtom::SizeFor(inSize);
    if (bytes > 0xFFFFFF00u) {
      AtomTooLarge(ev);
      return nullptr;
    }
    morkStoredBookAtom* atom = static_cast<morkStoredBookAtom*>(ioZone->AllocAtomChip(ev, uint32_t(bytes)));
    if (!atom) return nullptr;
    atom->mAtom_Kind = (inForm == 0 && inSize < 256) ? morkAtom_kKindSmallBook : morkAtom_kKindBigBook;
    atom->mAtom_CellUses = 0;
    atom->mAtom_Change = 0;
    atom->mAtom_Scope = uint8_t(inScope);
    atom->mAtom_Form = inForm;
    atom->mAtom_Size = inSize;
    atom->mBookAtom_Id = inAid;
    if (inSize) std::memcpy(atom->StoredBody(), inBuf, inSize);
    return atom;
  }

 private:
  static void AtomTooLarge(morkEnv* ev);
};
