/*
 * Supplies the storage under the engine: a process-wide arena of address space for atoms, a
 * counted malloc heap, zones, and small containers (pointer arrays, linked lists, growable byte
 * buffers). A zone carves runs and chips from hunks of its heap, and takes atom chips from
 * page-rounded arena spans. Freed runs go back to the zone's own lists, while hunks and spans are
 * handed back when the zone closes, which ends the life of all blocks carved from them. A spool
 * writes through a raw cursor into a coil's body, so the cursor must be rebuilt whenever the body
 * is reallocated.
 */
#include "morkMemory.h"
#include "nsMorkModule.h"
#include <sys/mman.h>
#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include "morkEnv.h"
#include "nsLog.h"

// ----- atom arena

namespace {

TW_LAZY_LOG_MODULE(MorkLog, "mork")

struct ArenaState {
  // Held by TakeSpan, GiveSpans and HighWater for as long as they work on the fields below.
  std::mutex mLock;
  size_t mReserved = 0;  // bytes of address range
  // Moves forward only. Spans given back are reused through mFree and do not lower it.
  size_t mBump = 0;      // first offset never handed out
  // Sorted by address with no two entries touching. GiveSpans restores that order, and TakeSpan
  // keeps it by trimming an entry from its front or erasing it.
  std::vector<morkAtomSpan> mFree;
  // The range is reserved at most once. After a failed attempt sBase stays null and later calls to
  // TakeSpan return null without trying again.
  bool mTried = false;
};

ArenaState& Arena() {
  static ArenaState* sState = new ArenaState();  // lives as long as any atom may
  return *sState;
}

size_t PageSize() {
  static const size_t sPage = size_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
  return sPage;
}

}  // namespace

std::atomic<char*> morkAtomArena::sBase{nullptr};

// Tells an arena address from other memory by range alone, whether or not the place is in use. The
// base itself is excluded, because offset 0 stands for the empty value.
bool morkAtomArena::Holds(const void* inPlace) {
  const char* base = sBase.load(std::memory_order_relaxed);
  const char* p = static_cast<const char*>(inPlace);
  return base && p > base && p < base + Arena().mReserved;
}

// Bytes from the start of the range to the bump offset: 0 before the first TakeSpan, then at least
// the one page set aside for offset 0.
size_t morkAtomArena::HighWater() {
  ArenaState& a = Arena();
  std::lock_guard<std::mutex> hold(a.mLock);
  return a.mBump;
}

// Memory taken is filled at once: its pages are made present in one call
// rather than by a fault each (a book's open touches thousands of them).
static void Prefault(void* inAt, size_t inBytes) {
#ifdef MADV_POPULATE_WRITE
  const size_t page = PageSize();
  // Rounds inwards, so only pages lying wholly inside the block are populated. With 4096-byte
  // pages, 0x2000 bytes at 0x1100 give from = 0x2000 and to = 0x3000, which is one page. A block
  // that covers no whole page gives to <= from and is left alone.
  uintptr_t from = (reinterpret_cast<uintptr_t>(inAt) + page - 1) & ~uintptr_t(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(inAt) + inBytes) & ~uintptr_t(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a hint: failure costs only the faults
#endif
}

// Hands out whole pages, first from the free spans and then from the untouched end of the range.
// The caller gets the rounded size in outBytes and must give back that same size. Returns null
// when there is no range, the range is spent or the pages can't be opened.
void* morkAtomArena::TakeSpan(size_t inBytes, size_t* outBytes) {
  ArenaState& a = Arena();
  std::lock_guard<std::mutex> hold(a.mLock);
  if (!a.mTried) {
    a.mTried = true;
    // The most 32-bit refs can name; smaller when the address space is limited.
    for (size_t want = size_t(kUnit) << 32; want >= (size_t(1) << 28); want /= 2) {
      // PROT_NONE with MAP_NORESERVE claims addresses without committing memory. Pages become
      // usable when mprotect opens them further down.
      void* range = mmap(nullptr, want, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (range != MAP_FAILED) {
        a.mReserved = want;
        a.mBump = PageSize();  // offset 0 is the empty value's ref
        sBase.store(static_cast<char*>(range), std::memory_order_relaxed);
        break;
      }
    }
    if (!a.mReserved) PR_LOG(MorkLog(), PR_LOG_ERROR, ("no address range for atoms"));
  }
  char* base = sBase.load(std::memory_order_relaxed);
  if (!base) return nullptr;
  const size_t page = PageSize();
  // Checked before rounding, so that adding page - 1 can't overflow for a huge request.
  if (inBytes > a.mReserved) return nullptr;
  // With 4096-byte pages, 5000 bytes become 8192.
  size_t bytes = (inBytes + page - 1) / page * page;
  // First fit in address order. A larger span is cut from its front and its tail stays in the list
  // at the same index, so the order holds.
  for (size_t i = 0; i < a.mFree.size(); ++i) {
    morkAtomSpan& f = a.mFree[i];
    if (f.mSpan_Bytes < bytes) continue;
    char* at = static_cast<char*>(f.mSpan_At);
    if (f.mSpan_Bytes == bytes) {
      a.mFree.erase(a.mFree.begin() + ptrdiff_t(i));
    } else {
      f.mSpan_At = at + bytes;
      f.mSpan_Bytes -= bytes;
    }
    *outBytes = bytes;
    return at;  // zero-filled: given back with MADV_DONTNEED
  }
  if (bytes > a.mReserved - a.mBump) {
    PR_LOG(MorkLog(), PR_LOG_ERROR, ("atom range spent"));
    return nullptr;
  }
  char* at = base + a.mBump;
  // On failure mBump has not moved yet, so a later call tries the same place again.
  if (mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
  Prefault(at, bytes);
  a.mBump += bytes;
  *outBytes = bytes;
  return at;
}

// Takes over spans that came from TakeSpan. Nothing may point into them afterwards, since their
// contents are dropped here.
void morkAtomArena::GiveSpans(const std::vector<morkAtomSpan>& inSpans) {
  if (inSpans.empty()) return;
  ArenaState& a = Arena();
  std::lock_guard<std::mutex> hold(a.mLock);
  for (const morkAtomSpan& s : inSpans) {
    madvise(s.mSpan_At, s.mSpan_Bytes, MADV_DONTNEED);  // back to the system; reads as zeros when taken again
    a.mFree.push_back(s);
  }
  // Neighbours merge, so a large span can be taken again after small ones.
  std::sort(a.mFree.begin(), a.mFree.end(),
            [](const morkAtomSpan& x, const morkAtomSpan& y) { return x.mSpan_At < y.mSpan_At; });
  // Merges in place: out is the last finished span and i runs ahead of it. Spans at 0x1000 and
  // 0x2000 of 0x1000 bytes each, with one at 0x5000, become one of 0x2000 bytes at 0x1000 and the
  // one at 0x5000. The list can't be empty here, because inSpans wasn't.
  size_t out = 0;
  for (size_t i = 1; i < a.mFree.size(); ++i) {
    morkAtomSpan& last = a.mFree[out];
    if (static_cast<char*>(last.mSpan_At) + last.mSpan_Bytes == a.mFree[i].mSpan_At) last.mSpan_Bytes += a.mFree[i].mSpan_Bytes;
    else a.mFree[++out] = a.mFree[i];
  }
  a.mFree.resize(out + 1);
}

// The live bytes of every malloc heap, for NS_MorkMemoryInUse.
static std::atomic<int64_t> sMallocHeapBytes{0};

// A request for zero bytes still gets a distinct block of its own, as malloc(0) may return null
// and would look like a failure.
NS_IMETHODIMP morkMallocHeap::Alloc(nsIMdbEnv* ev, mdb_size inSize, void** outBlock) {
  if (!outBlock) return NS_ERROR_NULL_POINTER;
  *outBlock = std::malloc(inSize ? inSize : 1);
  if (!*outBlock) return NS_ERROR_OUT_OF_MEMORY;
  // Counts the usable size, not the requested one, because Free can ask malloc for the same figure
  // again without a stored header.
  sMallocHeapBytes.fetch_add(int64_t(malloc_usable_size(*outBlock)), std::memory_order_relaxed);
  return NS_OK;
}

NS_IMETHODIMP morkMallocHeap::Free(nsIMdbEnv* ev, void* inBlock) {
  // The size must be read before the block is released.
  if (inBlock) sMallocHeapBytes.fetch_sub(int64_t(malloc_usable_size(inBlock)), std::memory_order_relaxed);
  std::free(inBlock);
  return NS_OK;
}

// Live malloc heap bytes plus the arena's high-water mark, so atom spans given back still count. A
// negative heap total is clamped to 0, as the cast would otherwise turn it into a huge number.
size_t NS_MorkMemoryInUse() {
  int64_t heap = sMallocHeapBytes.load(std::memory_order_relaxed);
  return size_t(heap > 0 ? heap : 0) + morkAtomArena::HighWater();
}

// ----- zone

morkZone::morkZone(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioNodeHeap, nsIMdbHeap* ioZoneHeap)
    : morkNode(ev, inUsage, ioNodeHeap),
      mZone_Heap(nullptr),
      mZone_HeapVolume(0),
      mZone_BlockVolume(0),
      mZone_RunVolume(0),
      mZone_ChipVolume(0),
      mZone_FreeOldRunVolume(0),
      mZone_HunkCount(0),
      mZone_FreeOldRunCount(0),
      mZone_HunkList(nullptr),
      mZone_FreeOldRunList(nullptr),
      mZone_At(nullptr),
      mZone_AtSize(0),
      mZone_AtomAt(nullptr),
      mZone_AtomAtSize(0) {
  std::memset(mZone_FreeRuns, 0, sizeof(mZone_FreeRuns));
  if (ev->Good()) {
    if (ioZoneHeap) {
      SlotStrongHeap(ioZoneHeap, ev, &mZone_Heap);
      // Set last, once the heap is in place, so a zone whose construction failed keeps its base
      // class tag.
      if (ev->Good()) mNode_ClassTag = morkClass_kZone;
    } else {
      ev->NilPointerError();
    }
  }
}

morkZone::~morkZone() {
  // Closing here runs while the object is still a morkZone. In the base destructor a virtual call
  // would no longer reach the CloseSelf below.
  if (IsOpenNode()) CloseNode(morkEnv::Fallback());
}

// Frees the hunks and returns the atom spans, which invalidates all runs and chips at once, freed
// or not. The heap slot is cleared last, since the hunks have to go back to that heap first.
void morkZone::CloseSelf(morkEnv* ev) {
  nsIMdbHeap* heap = mZone_Heap;
  if (heap) {
    morkHunk* hunk = mZone_HunkList;
    while (hunk) {
      // The link lives inside the hunk, so it is read before the hunk is freed.
      morkHunk* next = hunk->mHunk_Next;
      heap->Free(ev, hunk);
      hunk = next;
    }
  }
  mZone_HunkList = nullptr;
  mZone_FreeOldRunList = nullptr;
  mZone_At = nullptr;
  mZone_AtSize = 0;
  morkAtomArena::GiveSpans(mZone_AtomSpans);
  mZone_AtomSpans.clear();
  mZone_AtomSpans.shrink_to_fit();
  mZone_AtomAt = nullptr;
  mZone_AtomAtSize = 0;
  std::memset(mZone_FreeRuns, 0, sizeof(mZone_FreeRuns));
  SlotStrongHeap(nullptr, ev, &mZone_Heap);
}

bool morkZone::CheckZone(morkEnv* ev) {
  if (!IsZone()) {
    ev->ReportError("non morkZone");
    return false;
  }
  if (!mZone_Heap) {
    ev->ReportError("nil mZone_Heap");
    return false;
  }
  return true;
}

// Cuts inSize bytes from the current area, or finds a new area when too little is left. The
// callers do the rounding; the bytes are not cleared. Returns null after reporting when the heap
// has no memory.
char* morkZone::Carve(morkEnv* ev, uint32_t inSize) {
  if (mZone_AtSize >= inSize) {
    char* at = mZone_At;
    mZone_At += inSize;
    mZone_AtSize -= inSize;
    return at;
  }
  size_t hunkBytes;
  // An area with more than morkZone_kMaxFreeVolume bytes left is worth keeping, so an oversized
  // request goes around it. A smaller remainder is abandoned when the area is replaced, and comes
  // back only when the zone closes.
  bool ownHunk = mZone_AtSize > morkZone_kMaxFreeVolume;
  if (ownHunk) {
    hunkBytes = size_t(inSize);  // a hunk of its own; keep the current area
  } else {
    // Reuse a large freed run as the new area when one is big enough.
    void** link = &mZone_FreeOldRunList;
    while (*link) {
      void* body = *link;
      uint32_t runSize = RunSize(body);
      // The run's header is reclaimed along with its body. A freed run of n bytes therefore fits a
      // new run request of n exactly and leaves an area of 0 bytes.
      if (runSize + morkZone_kRunHeader >= inSize) {
        *link = *static_cast<void**>(body);
        --mZone_FreeOldRunCount;
        mZone_FreeOldRunVolume -= runSize;
        char* start = static_cast<char*>(body) - morkZone_kRunHeader;
        if (reinterpret_cast<uintptr_t>(start) & 3) ev->ReportWarning("mZone_At not aligned");
        mZone_At = start + inSize;
        mZone_AtSize = runSize + morkZone_kRunHeader - inSize;
        return start;
      }
      // The first word of a freed body holds the next body, so the body's address doubles as the
      // link to patch when a later run is unhooked.
      link = static_cast<void**>(body);
    }
    hunkBytes = inSize + 7 > morkZone_kNewHunkSize ? size_t(inSize) + 7 : size_t(morkZone_kNewHunkSize);
  }
  void* block = nullptr;
  // Rounds the hunk header up to a multiple of 8, so the area starts 8-aligned within the block:
  // 12 would become 16, and 16 stays 16.
  const size_t header = (sizeof(morkHunk) + 7) & ~size_t(7);
  // The first test keeps hunk plus header within 32 bits, the width that mHunk_Size stores.
  if (hunkBytes > 0xFFFFFFFFu - header || mZone_Heap->Alloc(ev, mdb_size(hunkBytes + header), &block) != NS_OK ||
      !block) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  morkHunk* hunk = static_cast<morkHunk*>(block);
  hunk->mHunk_Next = mZone_HunkList;
  hunk->mHunk_Size = uint32_t(hunkBytes);
  mZone_HunkList = hunk;
  ++mZone_HunkCount;
  mZone_HeapVolume += hunkBytes;
  char* area = static_cast<char*>(block) + header;
  Prefault(area, hunkBytes);
  if (ownHunk) return area;
  mZone_At = area + inSize;
  mZone_AtSize = hunkBytes - inSize;
  return area;
}

// A chip carries no size header, so it can't be freed by itself and must not be passed to FreeRun
// or GrowRun, which read a run's size. It lives until the zone closes.
void* morkZone::AllocChip(morkEnv* ev, uint32_t inSize) {
  if (!CheckZone(ev)) return nullptr;
  // Leaves headroom so the rounding below can't wrap to a small size.
  if (inSize > 0xFFFFFFF0u) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  inSize = (inSize + (morkZone_kChipRound - 1)) & ~uint32_t(morkZone_kChipRound - 1);
  if (!inSize) inSize = morkZone_kChipRound;
  char* chip = Carve(ev, inSize);
  if (chip) mZone_ChipVolume += inSize;
  return chip;
}

// Takes atom storage from the arena instead of the zone's heap, so that a 32-bit ref can name it.
// Sizes are rounded to kUnit, and a request for zero bytes still uses one unit.
void* morkZone::AllocAtomChipSlow(morkEnv* ev, uint32_t inSize) {
  if (!CheckZone(ev)) return nullptr;
  if (inSize > 0xFFFFFFF0u) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  inSize = (inSize + uint32_t(morkAtomArena::kUnit - 1)) & ~uint32_t(morkAtomArena::kUnit - 1);
  if (!inSize) inSize = uint32_t(morkAtomArena::kUnit);
  // When the area is replaced, the part left over is smaller than the request, hence under a
  // quarter of morkZone_kNewHunkSize.
  if (mZone_AtomAtSize < inSize) {
    // A big atom gets a span of its own and the current area stays.
    bool own = inSize > morkZone_kNewHunkSize / 4;
    size_t bytes = 0;
    void* span = morkAtomArena::TakeSpan(own ? inSize : morkZone_kNewHunkSize, &bytes);
    if (!span) {
      ev->OutOfMemoryError();
      return nullptr;
    }
    // Recorded with the rounded size, which is what CloseSelf gives back to the arena.
    mZone_AtomSpans.push_back({span, bytes});
    mZone_HeapVolume += bytes;
    mZone_ChipVolume += inSize;
    if (own) return span;
    mZone_AtomAt = static_cast<char*>(span);
    mZone_AtomAtSize = bytes;
  }
  char* chip = mZone_AtomAt;
  mZone_AtomAt += inSize;
  mZone_AtomAtSize -= inSize;
  mZone_ChipVolume += inSize;
  return chip;
}

// Returns a block with its size stored just in front, reusing a freed run of exactly the same
// rounded size if there is one. The contents are not cleared: a reused run still has its old
// bytes, with a list link in the first word.
void* morkZone::AllocRun(morkEnv* ev, uint32_t inSize) {
  if (!CheckZone(ev)) return nullptr;
  // Leaves room for both the rounding and the run header added further down.
  if (inSize > 0xFFFFFF00u) {
    ev->OutOfMemoryError();
    return nullptr;
  }
  inSize = (inSize + (morkZone_kRoundSize - 1)) & ~uint32_t(morkZone_kRoundSize - 1);
  if (!inSize) inSize = morkZone_kRoundSize;
  if (inSize <= morkZone_kMaxFreeVolume) {
    // Buckets are indexed by size in units of morkZone_kRoundSize, so each holds runs of a single
    // size and the first one fits. Its header still has the right size from when it was carved.
    void** bucket = &mZone_FreeRuns[inSize / morkZone_kRoundSize];
    if (*bucket) {
      void* body = *bucket;
      *bucket = *static_cast<void**>(body);
      mZone_RunVolume += inSize;
      return body;
    }
  }
  char* chip = Carve(ev, inSize + morkZone_kRunHeader);
  if (!chip) return nullptr;
  // Counts carved bytes only; taking a run from a bucket changes mZone_RunVolume but not this.
  mZone_BlockVolume += inSize + morkZone_kRunHeader;
  mZone_RunVolume += inSize;
  *reinterpret_cast<uint32_t*>(chip) = inSize;
  return chip + morkZone_kRunHeader;
}

// Keeps the run in the zone for reuse and returns nothing to the heap. The body must come from
// AllocRun or GrowRun of this zone, and its first word is overwritten by the list link.
void morkZone::FreeRun(morkEnv* ev, void* ioRunBody) {
  if (!ioRunBody || !CheckZone(ev)) return;
  uint32_t size = RunSize(ioRunBody);
  // Run sizes are rounded when allocated, so a remainder means the pointer is not a run body or
  // its header was overwritten.
  if (size % morkZone_kRoundSize) {
    ev->ReportError("bad RunSize() alignment");
    return;
  }
  mZone_RunVolume -= size;
  if (size <= morkZone_kMaxFreeVolume) {
    void** bucket = &mZone_FreeRuns[size / morkZone_kRoundSize];
    *static_cast<void**>(ioRunBody) = *bucket;
    *bucket = ioRunBody;
  } else {
    *static_cast<void**>(ioRunBody) = mZone_FreeOldRunList;
    // Large runs share one list of mixed sizes, which Carve searches for a new area. AllocRun
    // doesn't look in it directly.
    mZone_FreeOldRunList = ioRunBody;
    ++mZone_FreeOldRunCount;
    mZone_FreeOldRunVolume += size;
  }
}

// Returns a run of at least inSize bytes, moving the contents if needed; it doesn't shrink a run.
// After a move the old pointer is dead, and the bytes past the old size are not initialised. If it
// returns null the old run is untouched and still belongs to the caller.
void* morkZone::GrowRun(morkEnv* ev, void* ioRunBody, uint32_t inSize) {
  if (!ioRunBody) return AllocRun(ev, inSize);
  uint32_t old = RunSize(ioRunBody);
  inSize = (inSize + 3) & ~uint32_t(3);
  // The header records the rounded size, so small growth often fits in place: a 16-byte run asked
  // for 13 bytes is returned as it is.
  if (inSize <= old) return ioRunBody;
  void* fresh = AllocRun(ev, inSize);
  if (!fresh) return nullptr;
  std::memcpy(fresh, ioRunBody, old);
  // Clears the body only. The size header in front of it must survive, because FreeRun reads it
  // next.
  std::memset(ioRunBody, 0, old);
  FreeRun(ev, ioRunBody);
  return fresh;
}

// The heap interface over AllocRun, which lets a zone stand wherever an nsIMdbHeap is expected.
// The result code reflects the error state of the environment, not just this one call.
NS_IMETHODIMP morkZone::Alloc(nsIMdbEnv* mev, mdb_size inSize, void** outBlock) {
  morkEnv* ev = morkEnv::FromMdbEnv(mev);
  if (outBlock) *outBlock = nullptr;
  if (!ev) return 1;
  void* block = AllocRun(ev, inSize);
  if (outBlock) *outBlock = block;
  return ev->AsErr();
}

NS_IMETHODIMP morkZone::Free(nsIMdbEnv* mev, void* inBlock) {
  morkEnv* ev = morkEnv::FromMdbEnv(mev);
  if (!ev) return 1;
  if (inBlock) FreeRun(ev, inBlock);
  return ev->AsErr();
}

// ----- array

morkArray::morkArray(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, uint32_t inSize,
                     nsIMdbHeap* ioSlotHeap)
    : morkNode(ev, inUsage, ioHeap), mArray_Slots(nullptr), mArray_Heap(nullptr), mArray_Fill(0), mArray_Size(0),
      mArray_Seed(uint32_t(reinterpret_cast<uintptr_t>(this) >> 4)) {
  if (!ev->Good()) return;
  if (!ioSlotHeap) {
    ev->NilPointerError();
    return;
  }
  SlotStrongHeap(ioSlotHeap, ev, &mArray_Heap);
  // An array starts with at least three slots, all null. If the block can't be had, the size stays
  // 0 and the array tag is not set.
  if (inSize < 3) inSize = 3;
  void* block = AllocFromHeap(ev, size_t(inSize) * sizeof(void*), ioSlotHeap);
  if (block) {
    std::memset(block, 0, size_t(inSize) * sizeof(void*));
    mArray_Slots = static_cast<void**>(block);
    mArray_Size = inSize;
    mNode_ClassTag = morkClass_kArray;
  }
}

morkArray::~morkArray() {
  if (IsOpenNode()) CloseNode(morkEnv::Fallback());
}

// Frees the slot block but not what the slots point at; those objects belong to others.
void morkArray::CloseSelf(morkEnv* ev) {
  if (mArray_Heap && mArray_Slots) mArray_Heap->Free(ev, mArray_Slots);
  mArray_Slots = nullptr;
  mArray_Size = mArray_Fill = 0;
  ++mArray_Seed;
  SlotStrongHeap(nullptr, ev, &mArray_Heap);
}

bool morkArray::Grow(morkEnv* ev, uint32_t inNewSize) { return morkGrowSlots(ev, *this, mArray_Heap, inNewSize); }

int32_t morkArray::AppendSlot(morkEnv* ev, void* ioSlot) { return morkAppendSlot(ev, *this, mArray_Heap, ioSlot); }

// Opens a gap at inPos by shifting the tail up one slot. With five filled and inPos 2, three
// pointers move; inPos equal to the fill appends.
void morkArray::InsertSlot(morkEnv* ev, uint32_t inPos, void* ioSlot) {
  if (inPos > mArray_Fill) {
    ev->ReportError("array index beyond end");
    return;
  }
  // Must come before the shift, which writes one slot past the current fill and has to use the
  // block as it is after growing.
  if (!Grow(ev, mArray_Fill + 1)) return;
  std::memmove(mArray_Slots + inPos + 1, mArray_Slots + inPos, size_t(mArray_Fill - inPos) * sizeof(void*));
  mArray_Slots[inPos] = ioSlot;
  ++mArray_Fill;
}

void morkArray::RemoveSlot(morkEnv* ev, uint32_t inPos) { morkRemoveSlot(*this, inPos); }

// Empties the array but keeps its block for refilling. The fill is clamped to the size first, so
// the memset stays inside the block.
void morkArray::RemoveAllSlots(morkEnv* ev) {
  if (!mArray_Slots) {
    ev->ReportError("nil mArray_Slots");
    return;
  }
  if (mArray_Fill > mArray_Size) {
    ev->ReportError("mArray_Fill > mArray_Size");
    mArray_Fill = mArray_Size;
  }
  std::memset(mArray_Slots, 0, size_t(mArray_Fill) * sizeof(void*));
  mArray_Fill = 0;
  ++mArray_Seed;
}

void* morkArray::SlotAt(morkEnv* ev, uint32_t inPos) {
  if (inPos < mArray_Fill) return mArray_Slots[inPos];
  ev->ReportError("array index beyond end");
  return nullptr;
}

// Replaces a filled slot and can't extend the array: a position equal to the fill is an error.
void morkArray::PutSlotAt(morkEnv* ev, uint32_t inPos, void* ioSlot) {
  if (inPos < mArray_Fill) {
    mArray_Slots[inPos] = ioSlot;
    ++mArray_Seed;
  } else {
    ev->ReportError("array index beyond end");
  }
}

// ----- lists

void morkDeque::AddFirst(morkLink* ioLink) {
  // The list is a ring through mDeque_Head, so no end needs a null check. In an empty ring the
  // head is its own neighbour, and the last two lines then set both of its links.
  ioLink->mLink_Next = mDeque_Head.mLink_Next;
  ioLink->mLink_Prev = &mDeque_Head;
  // Must run before the head's next link changes, as it reaches the old first link through it.
  mDeque_Head.mLink_Next->mLink_Prev = ioLink;
  mDeque_Head.mLink_Next = ioLink;
}

void morkDeque::AddLast(morkLink* ioLink) {
  ioLink->mLink_Prev = mDeque_Head.mLink_Prev;
  ioLink->mLink_Next = &mDeque_Head;
  mDeque_Head.mLink_Prev->mLink_Next = ioLink;
  mDeque_Head.mLink_Prev = ioLink;
}

morkLink* morkDeque::RemoveFirst() {
  morkLink* link = First();
  if (link) link->Remove();
  return link;
}

morkLink* morkDeque::RemoveLast() {
  morkLink* link = Last();
  if (link) link->Remove();
  return link;
}

// Positions count from 1, so 0 and positions past the end both give null.
morkLink* morkDeque::At(uint32_t inIndex) const {
  uint32_t i = 0;
  for (morkLink* l = First(); l; l = After(l))
    if (++i == inIndex) return l;
  return nullptr;
}

// Counts from 1 to match At, which leaves 0 free to mean that the link isn't in the list.
uint32_t morkDeque::IndexOf(const morkLink* inLink) const {
  uint32_t i = 0;
  for (morkLink* l = First(); l; l = After(l)) {
    ++i;
    if (l == inLink) return i;
  }
  return 0;
}

uint32_t morkDeque::Length() const {
  uint32_t n = 0;
  for (morkLink* l = First(); l; l = After(l)) ++n;
  return n;
}

// Returns 1, 0 or -1 as the list is longer than, equal to or shorter than inCount. It stops at the
// first link too many: for inCount 2 a list of 1000 is decided at the third.
int morkDeque::LengthCompare(uint32_t inCount) const {
  uint32_t n = 0;
  for (morkLink* l = First(); l; l = After(l))
    if (++n > inCount) return 1;
  return n == inCount ? 0 : -1;
}

void morkList::PushHead(morkListMember* ioMember) {
  ioMember->mListMember_Next = mList_Head;
  mList_Head = ioMember;
  if (!mList_Tail) mList_Tail = ioMember;
}

// The member must not be in a list already, because its next pointer is overwritten and that list
// would lose its rest.
void morkList::PushTail(morkListMember* ioMember) {
  ioMember->mListMember_Next = nullptr;
  if (mList_Tail) mList_Tail->mListMember_Next = ioMember;
  else mList_Head = ioMember;
  mList_Tail = ioMember;
}

morkListMember* morkList::PopHead() {
  morkListMember* m = mList_Head;
  if (m) {
    mList_Head = m->mListMember_Next;
    // Taking the last member must clear the tail too, or the next PushTail would link onto a
    // member that has left the list.
    if (!mList_Head) mList_Tail = nullptr;
    m->mListMember_Next = nullptr;
  }
  return m;
}

// The members must have come from ioHeap. The list is emptied before the first one is freed, and
// each next pointer is read while its member is still there.
void morkList::FreeAll(morkEnv* ev, nsIMdbHeap* ioHeap) {
  morkListMember* m = mList_Head;
  mList_Head = mList_Tail = nullptr;
  while (m) {
    morkListMember* next = m->mListMember_Next;
    FreeMember(ev, m, ioHeap);
    m = next;
  }
}

void* morkList::AllocMember(morkEnv* ev, size_t inSize, nsIMdbHeap* ioHeap) {
  void* block = nullptr;
  if (ioHeap) ioHeap->Alloc(ev, mdb_size(inSize), &block);
  // Judges by the block rather than the heap's result code, so a missing heap is also reported as
  // out of memory.
  if (!block) ev->OutOfMemoryError();
  return block;
}

void morkList::FreeMember(morkEnv* ev, void* ioMember, nsIMdbHeap* ioHeap) {
  if (ioHeap && ioMember) ioHeap->Free(ev, ioMember);
}

// ----- coil and spool

morkCoil::~morkCoil() {
  // No environment is at hand in a destructor, so the heap gets null for it; CloseCoil is the way
  // to close with one.
  if (mBuf_Body && mCoil_Heap) mCoil_Heap->Free(nullptr, mBuf_Body);
}

void morkCoil::CloseCoil(morkEnv* ev) {
  if (mBuf_Body && mCoil_Heap) mCoil_Heap->Free(ev, mBuf_Body);
  mBuf_Body = nullptr;
  mBuf_Fill = mBlob_Size = 0;
  mCoil_Heap = nullptr;
}

// Makes the body at least inNewSize bytes, exactly that when it has to grow, so any slack is up to
// the caller. Only the first mBuf_Fill bytes are carried over. On failure the old body and its
// contents stay.
bool morkCoil::GrowBody(morkEnv* ev, uint32_t inNewSize) {
  if (!mCoil_Heap) {
    ev->NilPointerError();
    return false;
  }
  if (!mBuf_Body) mBlob_Size = 0;
  // Keeps the copy below within the old body. With no body the size has just become 0, so a stale
  // fill drops to 0 as well.
  if (mBuf_Fill > mBlob_Size) {
    ev->ReportWarning("mBuf_Fill > mBlob_Size");
    mBuf_Fill = mBlob_Size;
  }
  if (mBlob_Size < inNewSize) {
    void* body = nullptr;
    mCoil_Heap->Alloc(ev, inNewSize, &body);
    if (!body) {
      ev->OutOfMemoryError();
    } else {
      if (mBuf_Body) {
        if (mBuf_Fill) std::memcpy(body, mBuf_Body, mBuf_Fill);
        mCoil_Heap->Free(ev, mBuf_Body);
      }
      mBuf_Body = body;
      mBlob_Size = inNewSize;
    }
  }
  if (mBlob_Size < inNewSize) {
    ev->ReportError("mBlob_Size < inNewSize");
    return false;
  }
  return true;
}

morkSpool::morkSpool(morkEnv* ev, morkCoil* ioCoil) : mSpool_Coil(ioCoil) {
  if (!ioCoil) {
    ev->ReportError("nil mSpool_Coil");
    return;
  }
  // Gives the cursor at least 64 bytes to start with. Writing begins at the front of the body,
  // over whatever the coil held.
  if (ioCoil->mBlob_Size < 64 || !ioCoil->mBuf_Body) ioCoil->GrowBody(ev, 64);
  if (ioCoil->mBuf_Body) {
    mSink_At = static_cast<uint8_t*>(ioCoil->mBuf_Body);
    mSink_End = mSink_At + ioCoil->mBlob_Size;
  }
}

// Turns the cursor's position into the coil's fill. The bytes are already in the body; only the
// count is brought up to date.
void morkSpool::Flush(morkEnv* ev) {
  morkCoil* coil = mSpool_Coil;
  if (!coil || !coil->mBuf_Body) return;
  uint8_t* body = static_cast<uint8_t*>(coil->mBuf_Body);
  uint32_t fill = uint32_t(mSink_At - body);
  if (fill > coil->mBlob_Size) {
    ev->ReportError("mBuf_Fill > mBlob_Size");
    fill = coil->mBlob_Size;
  }
  coil->mBuf_Fill = fill;
}

void morkSpool::PutByteGrowing(morkEnv* ev, uint8_t inByte) {
  morkCoil* coil = mSpool_Coil;
  if (!coil || !coil->mBuf_Body) {
    ev->ReportError("nil mSpool_Coil");
    return;
  }
  uint8_t* body = static_cast<uint8_t*>(coil->mBuf_Body);
  if (mSink_At < body || mSink_At > mSink_End) {
    ev->ReportError("bad morkSpool cursor order");
    return;
  }
  uint32_t fill = uint32_t(mSink_At - body);
  // Must be set before GrowBody, which copies only mBuf_Fill bytes into the new body.
  coil->mBuf_Fill = fill;
  if (mSink_At >= mSink_End) {
    uint32_t size = coil->mBlob_Size;
    // Up to 2048 bytes the body more than doubles, and beyond that it gains 512 at a time: 64
    // grows by 85 to 149, 2048 by 2730 to 4778, and 3000 to 3512. The floor of 64 matters for tiny
    // bodies, where 30 becomes 94.
    uint32_t grow = size > 2048 ? 512 : size * 4 / 3;
    if (grow < 64) grow = 64;
    if (!coil->GrowBody(ev, size + grow)) return;
    body = static_cast<uint8_t*>(coil->mBuf_Body);
    // GrowBody may have moved the body, so both cursor pointers are rebuilt from the saved offset.
    mSink_At = body + fill;
    mSink_End = body + coil->mBlob_Size;
  }
  *mSink_At++ = inByte;
  coil->mBuf_Fill = fill + 1;
}

bool morkSpool::Seek(morkEnv* ev, uint32_t inPos) {
  morkCoil* coil = mSpool_Coil;
  if (!coil) return false;
  // Leaves at least 64 bytes of room after the new position.
  if (coil->mBlob_Size < inPos + 64 && !coil->GrowBody(ev, inPos + 64)) return false;
  coil->mBuf_Fill = inPos;
  uint8_t* body = static_cast<uint8_t*>(coil->mBuf_Body);
  mSink_At = body + inPos;
  mSink_End = body + coil->mBlob_Size;
  return true;
}

bool morkSpool::Write(morkEnv* ev, const void* inBuf, uint32_t inSize) {
  morkCoil* coil = mSpool_Coil;
  if (!coil || !coil->mBuf_Body) return false;
  uint8_t* body = static_cast<uint8_t*>(coil->mBuf_Body);
  uint32_t fill = uint32_t(mSink_At - body);
  if (uint32_t(mSink_End - mSink_At) < inSize) {
    if (!coil->GrowBody(ev, coil->mBlob_Size + inSize + 16)) return false;
    body = static_cast<uint8_t*>(coil->mBuf_Body);
    mSink_At = body + fill;
    mSink_End = body + coil->mBlob_Size;
    // Tests the rebuilt cursor once more, so the copy can't run past the end of the body.
    if (uint32_t(mSink_End - mSink_At) < inSize) {
      ev->ReportError("insufficient morkSpool space");
      return false;
    }
  }
  if (inSize) std::memcpy(mSink_At, inBuf, inSize);
  mSink_At += inSize;
  coil->mBuf_Fill = fill + inSize;
  return true;
}

morkYarn::morkYarn(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap) : morkNode(ev, inUsage, ioHeap) {
  // Cleared even when the environment has already failed, so the yarn's fields are zero in either
  // case.
  std::memset(&mYarn_Body, 0, sizeof(mYarn_Body));
  if (ev->Good()) mNode_ClassTag = morkClass_kYarn;
}

morkYarn::~morkYarn() {}
