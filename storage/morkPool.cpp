/*
 * Makes and resizes rows, cell vectors and atoms in memory taken from a morkZone, and recycles
 * handle frames taken from a heap. A row keeps its cells either as a vector of morkCell, which
 * AddRowCells and CutRowCells change, or packed by PackRow as a shape and one 32-bit reference per
 * value. To pack, the column list picks a family and the bit mask of empty cells picks a shape
 * within it, so rows alike in both share one shape. Families, the last one used and the shape
 * count stay in the pool until CloseSelf, while the shapes they point to lie in the zone, which
 * must last as long as they are used.
 */
#include "morkPool.h"
#include <cstddef>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "morkAtom.h"
#include "morkEnv.h"
#include "morkRow.h"

// Handle frames come from ioSlotHeap when it is given, otherwise from the node's own heap.
morkPool::morkPool(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkNode(ev, inUsage, ioHeap), mPool_Heap(ioSlotHeap ? ioSlotHeap : ioHeap), mPool_UsedFramesCount(0),
      mPool_FreeFramesCount(0) {
  if (ev->Good()) mNode_ClassTag = morkClass_kPool;
}

// There is no second heap to fall back on here, so mPool_Heap may be null; CloseSelf tests for
// that before it frees.
morkPool::morkPool(const morkUsage& inUsage, nsIMdbHeap* ioSlotHeap)
    : morkNode(inUsage), mPool_Heap(ioSlotHeap), mPool_UsedFramesCount(0), mPool_FreeFramesCount(0) {
  mNode_ClassTag = morkClass_kPool;
}

morkPool::~morkPool() {
  // A destructor is handed no env, so the fallback one serves. A pool closed earlier is not closed
  // again.
  if (IsOpenNode()) CloseNode(morkEnv::Fallback());
}

// Frames still in use are freed along with the free ones, so no handle frame may be touched after
// this. Without a heap the links are only taken off their lists.
void morkPool::CloseSelf(morkEnv* ev) {
  morkDeque* lists[] = {&mPool_UsedHandleFrames, &mPool_FreeHandleFrames, &mPool_Blocks};
  for (morkDeque* d : lists) {
    while (morkLink* l = d->RemoveFirst())
      if (mPool_Heap) mPool_Heap->Free(ev, l);
  }
  mPool_UsedFramesCount = mPool_FreeFramesCount = 0;
  mPool_Families.clear();
  // It pointed at a family that the clear above has just destroyed.
  mPool_LastFamily = nullptr;
  mPool_ShapeCount = 0;
}

// The free list is tried before the heap. A frame's first bytes serve as its list link, so a frame
// can move between the used and free lists without further memory. Null means the heap gave
// nothing, and then neither count has changed.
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

// The frame leaves the used list for the free one; its memory goes back to the heap only in
// CloseSelf. Null is ignored.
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
  // All zero is an empty row: length 0 and no cell vector, the state AddRowCells grows from.
  std::memset(chip, 0, sizeof(morkRow));
  return static_cast<morkRow*>(chip);
}

morkCell* morkPool::NewCells(morkEnv* ev, uint32_t inSize, morkZone* ioZone, bool inZero) {
  // Null for no cells is no error, so a caller that takes null for failure must ask for at least
  // one cell.
  if (!inSize) return nullptr;
  size_t bytes = size_t(inSize) * sizeof(morkCell);
  // Tested in size_t, before the cast to uint32_t below could drop high bits and yield a run that
  // is too small.
  if (bytes > 0xFFFFFF00u) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  void* run = ioZone->AllocRun(ev, uint32_t(bytes));
  if (run && inZero) std::memset(run, 0, bytes);
  return static_cast<morkCell*>(run);
}

// The run is given back by its address alone; null is let through, since an empty row has no
// vector.
void morkPool::FreeCells(morkEnv* ev, morkCell* ioVector, uint32_t inSize, morkZone* ioZone) {
  if (ioVector) ioZone->FreeRun(ev, ioVector);
}

// Only grows: a row already long enough is left alone and counts as success. On false the row
// still has its old cells and length.
bool morkPool::AddRowCells(morkEnv* ev, morkRow* ioRow, uint32_t inNewSize, morkZone* ioZone, bool inExact) {
  TW_ASSERT(!ioRow->IsPacked(), "cells of a packed row are changed only unpacked");
  uint32_t len = ioRow->mRow_Length;
  if (len >= inNewSize) return true;
  if (inNewSize > morkRow_kMaxLength) {
    ev->ReportError("mRow_Length over max");
    return false;
  }
  // Cell vectors are runs: there may be room left in the current one.
  if (ioRow->mRow_Cells && morkZone::RunSize(ioRow->mRow_Cells) >= inNewSize * sizeof(morkCell)) {
    // Cells past the row's length may hold leftovers, so they are cleared although the run is
    // already there.
    std::memset(ioRow->mRow_Cells + len, 0, size_t(inNewSize - len) * sizeof(morkCell));
  } else {
    // A size of 12 gets room for 15, a size of 3 just 3. The spare room lets later calls take the
    // branch above without a new run.
    uint32_t room = inNewSize < 4 || inExact ? inNewSize : inNewSize + inNewSize / 4;  // grow ahead of single appends
    if (room > morkRow_kMaxLength) room = morkRow_kMaxLength;
    // A row read whole is filled by its reader; cells past the length it
    // ends with are set when a later growth reaches them.
    morkCell* cells = NewCells(ev, room, ioZone, !(inExact && !len));
    if (!cells) return false;
    // The atom pointers move with their uses, so no use count is changed here; the old vector is
    // then wiped and freed without cutting any.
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

// Only shrinks. Each cell cut gives back its use of its atom before the pointer is cleared; the
// other way round the use could no longer be found.
bool morkPool::CutRowCells(morkEnv* ev, morkRow* ioRow, uint32_t inNewSize, morkZone* ioZone) {
  TW_ASSERT(!ioRow->IsPacked(), "cells of a packed row are changed only unpacked");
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
    // The run is kept, so a later AddRowCells can grow the row in place. This also clears the
    // columns, which the loop left standing.
    std::memset(ioRow->mRow_Cells + inNewSize, 0, size_t(len - inNewSize) * sizeof(morkCell));
  }
  ioRow->mRow_Length = uint16_t(inNewSize);
  ++ioRow->mRow_Seed;
  return true;
}

// The family of a row's column list, found by the list or made; null when a
// column may come twice (a 64-bit filter: a row of more than 64 columns
// always may) or out of memory.
morkShapeFamily* morkPool::FindFamily(morkEnv* ev, const morkPackCell* inCells, uint32_t inCount) {
  std::string& key = mPool_ShapeKey;
  key.resize(size_t(inCount) * sizeof(mdb_column));
  uint64_t seen = 0;
  for (uint32_t i = 0; i < inCount; ++i) {
    // Columns 0x01 and 0x41 share bit 1, so a row with both is turned down although they differ. A
    // real duplicate always meets its own bit, so none gets through.
    uint64_t bit = 1ull << (inCells[i].mCol & 63);
    if (seen & bit) return nullptr;
    seen |= bit;
    std::memcpy(key.data() + size_t(i) * sizeof(mdb_column), &inCells[i].mCol, sizeof(mdb_column));
  }
  // The map owns each family through a pointer, so mPool_LastFamily stays good when more families
  // are added.
  std::unique_ptr<morkShapeFamily>& family = mPool_Families[key];
  if (!family) {
    family.reset(new (std::nothrow) morkShapeFamily);
    if (!family) {
      // The look-up above has already put a null entry under this key; it is taken out again.
      mPool_Families.erase(key);
      ev->OutOfMemoryError();
      return nullptr;
    }
    family->mFamily_Cols.resize(inCount);
    for (uint32_t i = 0; i < inCount; ++i) family->mFamily_Cols[i] = inCells[i].mCol;
  }
  return family.get();
}

// Whether the cells have the columns inCols, and which of them are empty,
// a bit each (a family has at most 64 columns).
static inline bool MatchCells(const morkPackCell* inCells, const mdb_column* inCols, uint32_t inCount,
                              uint64_t* outEmpty) {
  TW_ASSERT(inCount <= 64, "a family has at most 64 columns");
  uint64_t empty = 0;
  uint32_t i = 0;
  bool same = true;
#ifdef __SSE2__
  // Four cells a step: their columns side by side, and the two halves of
  // their atom pointers or-ed, each lane zero for an empty cell.
  static_assert(sizeof(morkPackCell) == 16 && offsetof(morkPackCell, mAtom) == 8, "a pack cell is its column, its cut and its atom");
  __m128i differ = _mm_setzero_si128();
  // With atoms in cells 0 and 2 only, this step sets bits 1 and 3 of empty, shifted up by i.
  // Column differences are gathered in differ and judged once after the loop.
  for (; i + 4 <= inCount; i += 4) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(inCells + i));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(inCells + i + 1));
    const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(inCells + i + 2));
    const __m128 d = _mm_loadu_ps(reinterpret_cast<const float*>(inCells + i + 3));
    const __m128 atomsAB = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128 atomsCD = _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128i atoms = _mm_or_si128(_mm_castps_si128(_mm_shuffle_ps(atomsAB, atomsCD, _MM_SHUFFLE(2, 0, 2, 0))),
                                       _mm_castps_si128(_mm_shuffle_ps(atomsAB, atomsCD, _MM_SHUFFLE(3, 1, 3, 1))));
    empty |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(atoms, _mm_setzero_si128())))) << i;
    const __m128 colsAB = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 colsCD = _mm_shuffle_ps(c, d, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i cols = _mm_castps_si128(_mm_shuffle_ps(colsAB, colsCD, _MM_SHUFFLE(2, 0, 2, 0)));
    differ = _mm_or_si128(differ, _mm_xor_si128(cols, _mm_loadu_si128(reinterpret_cast<const __m128i*>(inCols + i))));
  }
  same = _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xFFFF;
#endif
  // Takes the last one to three cells after the vector steps, or all of them without SSE2.
  for (; i < inCount; ++i) {
    same &= inCols[i] == inCells[i].mCol;
    empty |= uint64_t(!inCells[i].mAtom) << i;
  }
  *outEmpty = empty;
  return same;
}

// The shape of a row's cells: rows of a file mostly have the same columns
// and differ in which are empty, so the last family is tried first and a
// family's shapes are found by the row's empty cells. Null when the row
// cannot be packed (see FindFamily), past the limit on shapes, or out of
// memory.
const morkRowShape* morkPool::FindShape(morkEnv* ev, const morkPackCell* inCells, uint32_t inCount,
                                        morkZone* ioZone) {
  morkShapeFamily* family = mPool_LastFamily;
  uint64_t empty = 0;
  // The size test comes first: it keeps MatchCells within both arrays and, as no family has more
  // than 64 columns, within the 64 bits of the mask.
  if (!family || family->mFamily_Cols.size() != inCount ||
      !MatchCells(inCells, family->mFamily_Cols.data(), inCount, &empty)) {
    family = FindFamily(ev, inCells, inCount);
    if (!family) return nullptr;
    mPool_LastFamily = family;
    // Run for the mask alone, as the family was found by these very columns. The first try may
    // have skipped MatchCells and left empty at 0.
    MatchCells(inCells, family->mFamily_Cols.data(), inCount, &empty);
  }
  auto found = family->mFamily_Shapes.find(empty);
  if (found != family->mFamily_Shapes.end()) return found->second;
  // Only new shapes are refused at the limit; rows that fit a known shape can still be packed.
  if (mPool_ShapeCount >= kMaxRowShapes) return nullptr;
  uint32_t filled = 0;
  for (uint32_t i = 0; i < inCount; ++i) filled += inCells[i].mAtom != nullptr;
  morkRowShape* shape =
      static_cast<morkRowShape*>(ioZone->AllocChip(ev, uint32_t(morkRowShape::SizeFor(inCount, filled))));
  if (!shape) return nullptr;
  shape->mShape_Count = uint16_t(inCount);
  shape->mShape_Filled = uint16_t(filled);
  mdb_column* cols = shape->Cols();
  uint16_t* slots = shape->Slots();
  uint16_t* filledAt = shape->FilledAt();
  uint16_t next = 0;
  // Slots and FilledAt are inverse maps. For cells filled, empty, filled, the slots are 0, kEmpty,
  // 1 and FilledAt is 0, 2.
  for (uint32_t i = 0; i < inCount; ++i) {
    cols[i] = inCells[i].mCol;
    slots[i] = morkRowShape::kEmpty;
    if (inCells[i].mAtom) {
      filledAt[next] = uint16_t(i);
      slots[i] = next++;
    }
  }
  family->mFamily_Shapes.emplace(empty, shape);
  ++mPool_ShapeCount;
  return shape;
}

// All that can fail comes before the row is touched, so on false it keeps its cells as they were.
// inCountUses tells whether the atoms need a new use each, or the row's present cells already hold
// those uses and hand them on to the pack.
bool morkPool::PackRow(morkEnv* ev, morkRow* ioRow, const morkPackCell* inCells, uint32_t inCount, bool inCountUses,
                       morkZone* ioZone) {
  if (!inCount || inCount > morkRow_kMaxLength || ev->Bad()) return false;
  const size_t n = inCount;
  const morkRowShape* shape = FindShape(ev, inCells, inCount, ioZone);
  if (!shape) return false;
  const uint32_t filled = shape->mShape_Filled;
  morkRowPack* pack = static_cast<morkRowPack*>(ioZone->AllocRun(ev, uint32_t(morkRowPack::SizeFor(filled))));
  if (!pack) return false;
  pack->mPack_Shape = shape;
  // The shape was found by which cells are empty: it says where the values stand.
  uint32_t* refs = pack->Refs();
  const uint16_t* filledAt = shape->FilledAt();
  for (uint32_t k = 0; k < filled; ++k) {
    morkAtom* atom = inCells[filledAt[k]].mAtom;
    TW_ASSERT(atom, "a shape's value stands where the row has one");
    refs[k] = morkAtomArena::ToRef(atom);
    if (inCountUses) atom->AddCellUse(ev);
  }
  // The old vector is freed without cutting uses, since the pack has taken them over.
  if (!inCountUses && ioRow->mRow_Cells && !ioRow->IsPacked()) FreeCells(ev, ioRow->mRow_Cells, ioRow->mRow_Length, ioZone);
  ioRow->SetPacked(pack, uint16_t(n));
  return true;
}

void morkPool::PackCleanRow(morkEnv* ev, morkRow* ioRow, morkZone* ioZone) {
  const uint32_t n = ioRow->mRow_Length;
  // A packed row of n cells, f with a value, takes 8 + 4f bytes for 8n.
  if (ioRow->IsPacked() || ioRow->IsRowDirty() || n < 4 || n > 256) return;
  // The limit of 256 above bounds this copy. PackRow reads from it, not from the vector that it
  // frees.
  morkPackCell cells[256];
  for (uint32_t i = 0; i < n; ++i) cells[i] = {ioRow->mRow_Cells[i].mCell_Col, 0, ioRow->mRow_Cells[i].Atom()};
  // The result is not needed: a row that cannot be packed just stays a plain vector.
  PackRow(ev, ioRow, cells, n, false, ioZone);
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
  // With form 0, 255 bytes make a small atom and 256 a big one; any other form makes a big one
  // whatever the size.
  atom->mAtom_Kind = (inForm == 0 && inSize < 256) ? morkAtom_kKindSmallAnon : morkAtom_kKindBigAnon;
  // A new atom has no uses yet; whoever puts it in a cell has to count that use.
  atom->mAtom_CellUses = 0;
  atom->mAtom_Change = 0;
  atom->mAtom_Scope = 0;
  atom->mAtom_Form = inForm;
  atom->mAtom_Size = inSize;
  // An empty value may come with a null inBuf, which memcpy should not be given even for zero
  // bytes.
  if (inSize) std::memcpy(atom->AnonBody(), inBuf, inSize);
  return atom;
}

void morkPool::AtomTooLarge(morkEnv* ev) { ev->OutOfMemoryError(); }
