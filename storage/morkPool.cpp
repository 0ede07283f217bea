#include "morkPool.h"
#include "morkAtom.h"
#include "morkEnv.h"
#include "morkRow.h"

morkPool::morkPool(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkNode(ev, inUsage, ioHeap), mPool_Heap(ioSlotHeap ? ioSlotHeap : ioHeap), mPool_UsedFramesCount(0),
      mPool_FreeFramesCount(0) {
  if (ev->Good()) mNode_ClassTag = morkClass_kPool;
}

morkPool::morkPool(const morkUsage& inUsage, nsIMdbHeap* ioSlotHeap)
    : morkNode(inUsage), mPool_Heap(ioSlotHeap), mPool_UsedFramesCount(0), mPool_FreeFramesCount(0) {
  mNode_ClassTag = morkClass_kPool;
}

morkPool::~morkPool() {
  if (IsOpenNode()) CloseNode(morkEnv::Fallback());
}

void morkPool::CloseSelf(morkEnv* ev) {
  morkDeque* lists[] = {&mPool_UsedHandleFrames, &mPool_FreeHandleFrames, &mPool_Blocks};
  for (morkDeque* d : lists) {
    while (morkLink* l = d->RemoveFirst())
      if (mPool_Heap) mPool_Heap->Free(ev, l);
  }
  mPool_UsedFramesCount = mPool_FreeFramesCount = 0;
}

void* morkPool::AllocHandleFrame(morkEnv* ev, uint32_t inSize) {
  if (inSize > sizeof(morkHandleFrame)) {
    ev->ReportWarning("inSize > sizeof(morkHandleFrame)");
    void* block = morkNode::AllocFromHeap(ev, inSize, mPool_Heap);
    return block;
  }
  morkLink* link = mPool_FreeHandleFrames.RemoveFirst();
  if (link) {
    if (mPool_FreeFramesCount) --mPool_FreeFramesCount;
    else ev->ReportWarning("mPool_FreeFramesCount underflow");
  } else {
    link = static_cast<morkLink*>(morkNode::AllocFromHeap(ev, sizeof(morkHandleFrame), mPool_Heap));
    if (!link) return nullptr;
  }
  mPool_UsedHandleFrames.AddLast(link);
  ++mPool_UsedFramesCount;
  return link;
}

void morkPool::FreeHandleFrame(morkEnv* ev, void* ioFrame) {
  if (!ioFrame) return;
  morkLink* link = static_cast<morkLink*>(ioFrame);
  link->Remove();
  if (mPool_UsedFramesCount) --mPool_UsedFramesCount;
  mPool_FreeHandleFrames.AddLast(link);
  ++mPool_FreeFramesCount;
}

morkRow* morkPool::NewRow(morkEnv* ev, morkZone* ioZone) {
  void* chip = ioZone->AllocChip(ev, sizeof(morkRow));
  if (!chip) return nullptr;
  std::memset(chip, 0, sizeof(morkRow));
  return static_cast<morkRow*>(chip);
}

morkCell* morkPool::NewCells(morkEnv* ev, uint32_t inSize, morkZone* ioZone) {
  if (!inSize) return nullptr;
  size_t bytes = size_t(inSize) * sizeof(morkCell);
  if (bytes > 0xFFFFFF00u) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  void* run = ioZone->AllocRun(ev, uint32_t(bytes));
  if (run) std::memset(run, 0, bytes);
  return static_cast<morkCell*>(run);
}

void morkPool::FreeCells(morkEnv* ev, morkCell* ioVector, uint32_t inSize, morkZone* ioZone) {
  if (ioVector) ioZone->FreeRun(ev, ioVector);
}

bool morkPool::AddRowCells(morkEnv* ev, morkRow* ioRow, uint32_t inNewSize, morkZone* ioZone, bool inExact) {
  uint32_t len = ioRow->mRow_Length;
  if (len >= inNewSize) return true;
  if (inNewSize > morkRow_kMaxLength) {
    ev->ReportError("mRow_Length over max");
    return false;
  }
  // Cell vectors are runs: there may be room left in the current one.
  if (ioRow->mRow_Cells && morkZone::RunSize(ioRow->mRow_Cells) >= inNewSize * sizeof(morkCell)) {
    std::memset(ioRow->mRow_Cells + len, 0, size_t(inNewSize - len) * sizeof(morkCell));
  } else {
    uint32_t room = inNewSize < 4 || inExact ? inNewSize : inNewSize + inNewSize / 4;  // grow ahead of single appends
    if (room > morkRow_kMaxLength) room = morkRow_kMaxLength;
    morkCell* cells = NewCells(ev, room, ioZone);
    if (!cells) return false;
    if (len) std::memcpy(cells, ioRow->mRow_Cells, size_t(len) * sizeof(morkCell));
    if (ioRow->mRow_Cells) {
      std::memset(ioRow->mRow_Cells, 0, size_t(len) * sizeof(morkCell));
      FreeCells(ev, ioRow->mRow_Cells, len, ioZone);
    }
    ioRow->mRow_Cells = cells;
  }
  ioRow->mRow_Length = uint16_t(inNewSize);
  ++ioRow->mRow_Seed;
  return true;
}

bool morkPool::CutRowCells(morkEnv* ev, morkRow* ioRow, uint32_t inNewSize, morkZone* ioZone) {
  uint32_t len = ioRow->mRow_Length;
  if (len <= inNewSize) return true;
  for (uint32_t i = inNewSize; i < len; ++i) {
    morkCell* c = ioRow->mRow_Cells + i;
    if (morkAtom* a = c->Atom()) a->CutCellUse(ev);
    c->SetAtomRaw(nullptr);
  }
  if (inNewSize == 0) {
    FreeCells(ev, ioRow->mRow_Cells, len, ioZone);
    ioRow->mRow_Cells = nullptr;
  } else {
    std::memset(ioRow->mRow_Cells + inNewSize, 0, size_t(len - inNewSize) * sizeof(morkCell));
  }
  ioRow->mRow_Length = uint16_t(inNewSize);
  ++ioRow->mRow_Seed;
  return true;
}

morkAtom* morkPool::NewAnonAtom(morkEnv* ev, const void* inBuf, uint32_t inSize, mdb_cscode inForm,
                                morkZone* ioZone) {
  size_t bytes = morkAnonAtom::SizeFor(inSize);
  if (bytes > 0xFFFFFF00u) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  morkAnonAtom* atom = static_cast<morkAnonAtom*>(ioZone->AllocAtomChip(ev, uint32_t(bytes)));
  if (!atom) return nullptr;
  atom->mAtom_Kind = (inForm == 0 && inSize < 256) ? morkAtom_kKindSmallAnon : morkAtom_kKindBigAnon;
  atom->mAtom_CellUses = 0;
  atom->mAtom_Change = 0;
  atom->mAtom_Scope = 0;
  atom->mAtom_Form = inForm;
  atom->mAtom_Size = inSize;
  if (inSize) std::memcpy(atom->AnonBody(), inBuf, inSize);
  return atom;
}

morkBookAtom* morkPool::NewBookAtom(morkEnv* ev, const void* inBuf, uint32_t inSize, mdb_cscode inForm,
                                    mdb_scope inScope, mdb_id inAid, morkZone* ioZone) {
  size_t bytes = morkStoredBookAtom::SizeFor(inSize);
  if (bytes > 0xFFFFFF00u) {
    ev->OutOfMemoryError();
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
