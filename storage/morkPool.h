// The pool makes rows, cell vectors and atoms out of a store's zone, and
// keeps the free list of handle frames.
#pragma once

#include "morkMemory.h"

class morkRow;
class morkCell;
class morkAtom;
class morkBookAtom;
class morkFarBookAtom;
class morkAtomSpace;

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

  morkPool(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  morkPool(const morkUsage& inUsage, nsIMdbHeap* ioSlotHeap);
  ~morkPool() override;
  void CloseSelf(morkEnv* ev) override;

  void* AllocHandleFrame(morkEnv* ev, uint32_t inSize);
  void FreeHandleFrame(morkEnv* ev, void* ioFrame);

  morkRow* NewRow(morkEnv* ev, morkZone* ioZone);
  morkCell* NewCells(morkEnv* ev, uint32_t inSize, morkZone* ioZone);
  void FreeCells(morkEnv* ev, morkCell* ioVector, uint32_t inSize, morkZone* ioZone);
  // inExact: room for just inNewSize cells (a row read whole from a file),
  // not for appends to come.
  bool AddRowCells(morkEnv* ev, morkRow* ioRow, uint32_t inNewSize, morkZone* ioZone, bool inExact = false);
  bool CutRowCells(morkEnv* ev, morkRow* ioRow, uint32_t inNewSize, morkZone* ioZone);

  morkAtom* NewAnonAtom(morkEnv* ev, const void* inBuf, uint32_t inSize, mdb_cscode inForm, morkZone* ioZone);
  morkBookAtom* NewBookAtom(morkEnv* ev, const void* inBuf, uint32_t inSize, mdb_cscode inForm,
                            mdb_scope inScope, mdb_id inAid, morkZone* ioZone);
};
