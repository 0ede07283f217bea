// Memory of the engine: the malloc heap, the atom arena, the zone (a
// sub-allocator carving small pieces out of 64 KiB hunks), the pointer
// array, lists, and the growable byte buffer (coil) with its writer (spool).
#pragma once

#include <atomic>
#include <cstring>
#include <vector>
#include "morkNode.h"

class morkEnv;

// The default heap: forwards to the global allocator and counts nothing.
class morkMallocHeap final : public nsIMdbHeap {
 public:
  NS_IMETHOD Alloc(nsIMdbEnv* ev, mdb_size inSize, void** outBlock) override;
  NS_IMETHOD Free(nsIMdbEnv* ev, void* inBlock) override;
  NS_IMETHOD HeapAddStrongRef(nsIMdbEnv* ev) override { return NS_OK; }
  NS_IMETHOD HeapCutStrongRef(nsIMdbEnv* ev) override { return NS_OK; }
  ~morkMallocHeap() override = default;
};

#define morkZone_kNewHunkSize 65536
#define morkZone_kMaxFreeVolume 4096
#define morkZone_kRoundSize 16
#define morkZone_kBuckets (morkZone_kMaxFreeVolume / morkZone_kRoundSize + 1)
#define morkZone_kMaxCachedRun morkZone_kMaxFreeVolume

struct morkHunk {
  morkHunk* mHunk_Next;
  uint32_t mHunk_Size;
};

// One span of the atom arena a zone holds.
struct morkAtomSpan {
  void* mSpan_At;
  size_t mSpan_Bytes;
};

// Every atom of the process lives in one reserved address range, so a cell
// names its atom in 32 bits (its offset in 4-byte units) and packs to 8
// bytes. Zones take page-rounded spans of the range for their atoms and give
// them back when they close; memory is committed only as spans are taken.
class morkAtomArena {
 public:
  static constexpr size_t kUnit = 4;  // atoms need no more alignment than their 32-bit fields
  // A span of at least inBytes (rounded up to whole pages, written to
  // outBytes), zero-filled; null once the range is spent.
  static void* TakeSpan(size_t inBytes, size_t* outBytes);
  static void GiveSpans(const std::vector<morkAtomSpan>& inSpans);
  static uint32_t ToRef(const void* inAtom) {
    if (!inAtom) return 0;
    const char* base = sBase.load(std::memory_order_relaxed);
    TW_ASSERT(Holds(inAtom) && (static_cast<const char*>(inAtom) - base) % kUnit == 0, "atom outside the atom arena");
    return uint32_t(size_t(static_cast<const char*>(inAtom) - base) / kUnit);
  }
  static void* FromRef(uint32_t inRef) {
    return inRef ? sBase.load(std::memory_order_relaxed) + size_t(inRef) * kUnit : nullptr;
  }
  // Where ref 0 would be: a loop over many refs takes it once.
  static char* Base() { return sBase.load(std::memory_order_relaxed); }
  static bool Holds(const void* inPlace);
  // Bytes of the range ever handed out (spans given back are taken again first).
  static size_t HighWater();

 private:
  static std::atomic<char*> sBase;  // set once, before the first span
};

// A run is a block with an 8-byte header holding its size (a multiple of
// 16) in front; while free, its first word links it into a free list. Chips
// are bare and rounded to 8 bytes so every piece stays pointer-aligned.
#define morkZone_kRunHeader 8
#define morkZone_kChipRound 8

class morkZone final : public morkNode, public nsIMdbHeap {
 public:
  nsIMdbHeap* mZone_Heap;
  uint64_t mZone_HeapVolume;
  uint64_t mZone_BlockVolume;
  uint64_t mZone_RunVolume;
  uint64_t mZone_ChipVolume;
  uint64_t mZone_FreeOldRunVolume;
  uint32_t mZone_HunkCount;
  uint32_t mZone_FreeOldRunCount;
  morkHunk* mZone_HunkList;
  void* mZone_FreeOldRunList;  // runs of more than 4096 bytes, each with its size word
  char* mZone_At;
  size_t mZone_AtSize;
  void* mZone_FreeRuns[morkZone_kBuckets];
  std::vector<morkAtomSpan> mZone_AtomSpans;
  char* mZone_AtomAt;
  size_t mZone_AtomAtSize;

  morkZone(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioNodeHeap, nsIMdbHeap* ioZoneHeap);
  ~morkZone() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsZone() const { return IsNode() && mNode_ClassTag == morkClass_kZone; }

  void* AllocRun(morkEnv* ev, uint32_t inSize);
  void FreeRun(morkEnv* ev, void* ioRunBody);
  void* GrowRun(morkEnv* ev, void* ioRunBody, uint32_t inSize);
  void* AllocChip(morkEnv* ev, uint32_t inSize);
  // A chip for an atom: from the atom arena, never freed before the zone closes.
  // Atoms are carved from the current area of the atom range; while it has
  // room (nearly always) that takes no call.
  void* AllocAtomChip(morkEnv* ev, uint32_t inSize) {
    const uint32_t size = (inSize + uint32_t(morkAtomArena::kUnit - 1)) & ~uint32_t(morkAtomArena::kUnit - 1);
    if (inSize > 0xFFFFFFF0u || !size || mZone_AtomAtSize < size) return AllocAtomChipSlow(ev, inSize);
    char* chip = mZone_AtomAt;
    mZone_AtomAt += size;
    mZone_AtomAtSize -= size;
    mZone_ChipVolume += size;
    return chip;
  }
  void* AllocAtomChipSlow(morkEnv* ev, uint32_t inSize);
  static uint32_t RunSize(const void* inRunBody) {
    return *reinterpret_cast<const uint32_t*>(static_cast<const char*>(inRunBody) - 8);
  }

  NS_IMETHOD Alloc(nsIMdbEnv* ev, mdb_size inSize, void** outBlock) override;
  NS_IMETHOD Free(nsIMdbEnv* ev, void* inBlock) override;
  NS_IMETHOD HeapAddStrongRef(nsIMdbEnv* ev) override { return NS_OK; }
  NS_IMETHOD HeapCutStrongRef(nsIMdbEnv* ev) override { return NS_OK; }

 private:
  bool CheckZone(morkEnv* ev);
  char* Carve(morkEnv* ev, uint32_t inSize);
};

// Vector of pointers with a seed bumped by every change.
class morkArray : public morkNode {
 public:
  void** mArray_Slots;
  nsIMdbHeap* mArray_Heap;
  uint32_t mArray_Fill;
  uint32_t mArray_Size;
  uint32_t mArray_Seed;

  morkArray(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, uint32_t inSize, nsIMdbHeap* ioSlotHeap);
  ~morkArray() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsArray() const { return IsNode() && mNode_ClassTag == morkClass_kArray; }

  bool Grow(morkEnv* ev, uint32_t inNewSize);
  int32_t AppendSlot(morkEnv* ev, void* ioSlot);
  void InsertSlot(morkEnv* ev, uint32_t inPos, void* ioSlot);
  void RemoveSlot(morkEnv* ev, uint32_t inPos);
  void RemoveAllSlots(morkEnv* ev);
  void* SlotAt(morkEnv* ev, uint32_t inPos);
  void PutSlotAt(morkEnv* ev, uint32_t inPos, void* ioSlot);
  void* At(uint32_t inPos) const { return inPos < mArray_Fill ? mArray_Slots[inPos] : nullptr; }
  uint32_t Length() const { return mArray_Fill; }
};

// The steps of a vector of slots that morkArray and a table's rows share:
// T has mArray_Slots, mArray_Fill, mArray_Size and mArray_Seed; the slots
// come from ioHeap. inInline: a buffer of the owner's the slots may start
// in (never freed). (The environment is a parameter so that it need only
// be complete where the steps are used.)
template <class T, class Env>
bool morkGrowSlots(Env* ev, T& a, nsIMdbHeap* ioHeap, uint32_t inNewSize, void** inInline = nullptr) {
  if (a.mArray_Size < inNewSize && ev->Good()) {
    if (a.mArray_Fill > a.mArray_Size) {
      ev->ReportError("mArray_Fill > mArray_Size");
      return false;
    }
    if (!ioHeap) {
      ev->NilPointerError();
      return false;
    }
    uint32_t newSize = a.mArray_Size > 3 ? a.mArray_Size * 2 : a.mArray_Size + 3;
    if (newSize < a.mArray_Size) newSize = 0xFFFFFFFFu / sizeof(void*);
    if (newSize < inNewSize) newSize = inNewSize;
    void* block = morkNode::AllocFromHeap(ev, size_t(newSize) * sizeof(void*), ioHeap);
    if (!block) return false;
    void** slots = static_cast<void**>(block);
    if (a.mArray_Fill) std::memcpy(slots, a.mArray_Slots, size_t(a.mArray_Fill) * sizeof(void*));
    std::memset(slots + a.mArray_Fill, 0, size_t(newSize - a.mArray_Fill) * sizeof(void*));
    if (a.mArray_Slots && a.mArray_Slots != inInline) ioHeap->Free(ev, a.mArray_Slots);
    a.mArray_Slots = slots;
    a.mArray_Size = newSize;
  }
  ++a.mArray_Seed;
  return ev->Good() && a.mArray_Size >= inNewSize;
}

template <class T, class Env>
int32_t morkAppendSlot(Env* ev, T& a, nsIMdbHeap* ioHeap, void* ioSlot, void** inInline = nullptr) {
  if (a.mArray_Fill >= 0x7FFFFFFF) return -1;
  if (!morkGrowSlots(ev, a, ioHeap, a.mArray_Fill + 1, inInline)) return -1;
  a.mArray_Slots[a.mArray_Fill] = ioSlot;
  return int32_t(a.mArray_Fill++);
}

template <class T>
void morkRemoveSlot(T& a, uint32_t inPos) {
  if (inPos < a.mArray_Fill) {
    std::memmove(a.mArray_Slots + inPos, a.mArray_Slots + inPos + 1, size_t(a.mArray_Fill - inPos - 1) * sizeof(void*));
    a.mArray_Slots[--a.mArray_Fill] = nullptr;
    ++a.mArray_Seed;
  }
}

struct morkLink {
  morkLink* mLink_Next;
  morkLink* mLink_Prev;
  void Remove() {
    mLink_Prev->mLink_Next = mLink_Next;
    mLink_Next->mLink_Prev = mLink_Prev;
    mLink_Next = mLink_Prev = nullptr;
  }
};

class morkDeque {
 public:
  morkLink mDeque_Head;
  morkDeque() { mDeque_Head.mLink_Next = mDeque_Head.mLink_Prev = &mDeque_Head; }
  bool IsEmpty() const { return mDeque_Head.mLink_Next == &mDeque_Head; }
  morkLink* First() const { return IsEmpty() ? nullptr : mDeque_Head.mLink_Next; }
  morkLink* Last() const { return IsEmpty() ? nullptr : mDeque_Head.mLink_Prev; }
  morkLink* After(const morkLink* inLink) const {
    return inLink->mLink_Next == &mDeque_Head ? nullptr : inLink->mLink_Next;
  }
  void AddFirst(morkLink* ioLink);
  void AddLast(morkLink* ioLink);
  morkLink* RemoveFirst();
  morkLink* RemoveLast();
  morkLink* At(uint32_t inIndex) const;  // 1-based
  uint32_t IndexOf(const morkLink* inLink) const;
  uint32_t Length() const;
  int LengthCompare(uint32_t inCount) const;
};

struct morkListMember {
  morkListMember* mListMember_Next;
};

class morkList {
 public:
  morkListMember* mList_Head = nullptr;
  morkListMember* mList_Tail = nullptr;
  bool IsEmpty() const { return !mList_Head; }
  void PushHead(morkListMember* ioMember);
  void PushTail(morkListMember* ioMember);
  morkListMember* PopHead();
  void UnlinkAll() { mList_Head = mList_Tail = nullptr; }
  void FreeAll(morkEnv* ev, nsIMdbHeap* ioHeap);
  static void* AllocMember(morkEnv* ev, size_t inSize, nsIMdbHeap* ioHeap);
  static void FreeMember(morkEnv* ev, void* ioMember, nsIMdbHeap* ioHeap);
};

class morkBuf {
 public:
  void* mBuf_Body = nullptr;
  uint32_t mBuf_Fill = 0;
};

class morkBlob : public morkBuf {
 public:
  uint32_t mBlob_Size = 0;
};

// Growable byte buffer over a heap.
class morkCoil : public morkBlob {
 public:
  mdb_cscode mText_Form = 0;
  nsIMdbHeap* mCoil_Heap = nullptr;
  explicit morkCoil(nsIMdbHeap* ioHeap) : mCoil_Heap(ioHeap) {}
  ~morkCoil();
  morkCoil(const morkCoil&) = delete;
  morkCoil& operator=(const morkCoil&) = delete;
  bool GrowBody(morkEnv* ev, uint32_t inNewSize);
  void CloseCoil(morkEnv* ev);
};

class morkSink {
 public:
  uint8_t* mSink_At = nullptr;
  uint8_t* mSink_End = nullptr;
  virtual ~morkSink() = default;
  virtual void Flush(morkEnv* ev) = 0;
  virtual void PutByteGrowing(morkEnv* ev, uint8_t inByte) = 0;
  void Putc(morkEnv* ev, int c) {
    if (mSink_At < mSink_End) *mSink_At++ = uint8_t(c);
    else PutByteGrowing(ev, uint8_t(c));
  }
};

// A sink writing into a coil.
class morkSpool final : public morkSink {
 public:
  morkCoil* mSpool_Coil;
  morkSpool(morkEnv* ev, morkCoil* ioCoil);
  void Flush(morkEnv* ev) override;
  void PutByteGrowing(morkEnv* ev, uint8_t inByte) override;
  bool Seek(morkEnv* ev, uint32_t inPos);
  bool Write(morkEnv* ev, const void* inBuf, uint32_t inSize);
  bool PutString(morkEnv* ev, const char* inText) { return Write(ev, inText, uint32_t(strlen(inText))); }
};

// A node holding one mdbYarn body.
class morkYarn : public morkNode {
 public:
  mdbYarn mYarn_Body;
  morkYarn(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap);
  ~morkYarn() override;
};
