/*
 * Implements three hash tables, with iterators for two of them. morkMap chains entries through
 * morkAssoc links, and an entry's index in mMap_Assocs also addresses its key, value, change flag
 * and hash in parallel arrays. morkNodeMap and morkBeadMap build on it and hold a strong reference
 * to what they store. morkRowMap and morkProbeMap keep entries in the table itself and step to the
 * next slot on a collision, so both must keep some slots empty. Changes to morkMap and
 * morkProbeMap bump a seed, which their iterators compare with their own copy to detect that the
 * map moved under them.
 */
#include "morkMap.h"
#include "morkAtom.h"
#include "morkEnv.h"
#include "morkRow.h"
#include "morkRowSpace.h"
#include "morkTable.h"

// ----- chained map

morkMap::morkMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, uint32_t inKeySize, uint32_t inValSize,
                 uint32_t inSlots, nsIMdbHeap* ioSlotHeap, bool inHoldChanges, bool inKeepHashes)
    : morkNode(ev, inUsage, ioHeap),
      mMap_Heap(nullptr),
      mMap_Tag(0),
      mMap_KeySize(inKeySize),
      mMap_ValSize(inValSize),
      mMap_HoldChanges(inHoldChanges),
      mMap_KeyIsIP(inKeySize == sizeof(void*)),
      mMap_ValIsIP(inValSize == sizeof(void*)),
      mMap_Seed(0),
      mMap_Slots(0),
      mMap_Fill(0),
      mMap_Keys(nullptr),
      mMap_Vals(nullptr),
      mMap_Assocs(nullptr),
      mMap_Changes(nullptr),
      mMap_Buckets(nullptr),
      mMap_FreeList(nullptr),
      mMap_Hashes(nullptr) {
  if (!ev->Good()) return;
  if (!ioSlotHeap) {
    ev->NilPointerError();
    return;
  }
  // CloseSelf frees the arrays through mMap_Heap, so the heap has to be in place before the first
  // allocation can fail.
  SlotStrongHeap(ioSlotHeap, ev, &mMap_Heap);
  if (inSlots < morkMap_kMinSlots) inSlots = morkMap_kMinSlots;
  if (inSlots > morkMap_kMaxSlots) inSlots = morkMap_kMaxSlots;
  size_t n = inSlots;
  mMap_Keys = static_cast<uint8_t*>(AllocFromHeap(ev, n * inKeySize, ioSlotHeap));
  if (inValSize) mMap_Vals = static_cast<uint8_t*>(AllocFromHeap(ev, n * inValSize, ioSlotHeap));
  mMap_Assocs = static_cast<morkAssoc*>(AllocFromHeap(ev, n * sizeof(morkAssoc), ioSlotHeap));
  if (inHoldChanges) mMap_Changes = static_cast<uint8_t*>(AllocFromHeap(ev, n, ioSlotHeap));
  mMap_Buckets = static_cast<morkAssoc**>(AllocFromHeap(ev, n * sizeof(morkAssoc*), ioSlotHeap));
  if (inKeepHashes) mMap_Hashes = static_cast<uint32_t*>(AllocFromHeap(ev, n * sizeof(uint32_t), ioSlotHeap));
  // One check covers all the allocations above. CloseSelf skips the arrays that are still null,
  // and since the object is under construction this call runs morkMap's own version, not a
  // subclass's.
  if (ev->Bad()) {
    CloseSelf(ev);
    return;
  }
  std::memset(mMap_Keys, 0, n * inKeySize);
  if (mMap_Vals) std::memset(mMap_Vals, 0, n * inValSize);
  if (mMap_Changes) std::memset(mMap_Changes, 0, n);
  std::memset(mMap_Buckets, 0, n * sizeof(morkAssoc*));
  mMap_Slots = inSlots;
  // Every slot starts out on the free list, which is where Put takes its entries from. mMap_Hashes
  // is left unset because Put writes a slot's hash before anything reads it.
  for (uint32_t i = inSlots; i-- > 0;) PushFree(mMap_Assocs + i);
  // The tag is set last, so a map whose setup stopped early keeps tag 0 and is turned away by
  // CheckMap.
  mMap_Tag = morkMap_kTag;
  mNode_ClassTag = morkClass_kMap;
}

morkMap::~morkMap() {}

// Frees the arrays and returns the map to its empty state with tag 0. It releases no references
// held by entries, so subclasses that own their members must drop them before calling this. The
// heap slot is emptied last because the frees above go through it.
void morkMap::CloseSelf(morkEnv* ev) {
  nsIMdbHeap* heap = mMap_Heap;
  if (heap) {
    if (mMap_Keys) heap->Free(ev, mMap_Keys);
    if (mMap_Vals) heap->Free(ev, mMap_Vals);
    if (mMap_Assocs) heap->Free(ev, mMap_Assocs);
    if (mMap_Changes) heap->Free(ev, mMap_Changes);
    if (mMap_Buckets) heap->Free(ev, mMap_Buckets);
    if (mMap_Hashes) heap->Free(ev, mMap_Hashes);
  }
  mMap_Hashes = nullptr;
  mMap_Keys = mMap_Vals = mMap_Changes = nullptr;
  mMap_Assocs = nullptr;
  mMap_Buckets = nullptr;
  mMap_FreeList = nullptr;
  mMap_Fill = mMap_Slots = 0;
  mMap_Tag = 0;
  SlotStrongHeap(nullptr, ev, &mMap_Heap);
}

bool morkMap::CheckMap(morkEnv* ev) const {
  if (!GoodMap()) {
    ev->ReportError("bad morkMap tag");
    return false;
  }
  return true;
}

// Returns the address of the link that points at the matching entry, either the bucket head or the
// previous entry's mAssoc_Next, so Cut can unlink by writing through it. Returns null when the key
// is absent. When hashes are kept, Equal runs only on entries whose full hash agrees, not on every
// entry that shares the bucket.
morkAssoc** morkMap::FindHashed(morkEnv* ev, const void* inKey, uint32_t inHash) const {
  morkAssoc** ref = mMap_Buckets + (inHash % mMap_Slots);
  const uint32_t* hashes = mMap_Hashes;
  while (*ref) {
    uint32_t i = IndexOf(*ref);
    if ((!hashes || hashes[i] == inHash) && Equal(ev, KeyAt(i), inKey)) return ref;
    ref = &(*ref)->mAssoc_Next;
  }
  return nullptr;
}

// Each output is optional and skipped when null. The copies use the map's own key and value sizes,
// so the caller's buffers must be at least that large. A map without change flags reports 0.
void morkMap::CopyOut(uint32_t i, void* outKey, void* outVal, uint8_t* outChange) const {
  if (outKey) std::memcpy(outKey, KeyAt(i), mMap_KeySize);
  if (outVal && mMap_ValSize) std::memcpy(outVal, ValAt(i), mMap_ValSize);
  if (outChange) *outChange = mMap_Changes ? mMap_Changes[i] : 0;
}

// Builds a complete second set of arrays and switches to it only once all allocations have
// succeeded, so a failure leaves the old map usable. Entries keep their index and only the bucket
// chains are rebuilt. Pointers to associations or links taken before the call are stale
// afterwards.
bool morkMap::Grow(morkEnv* ev) {
  uint32_t oldSlots = mMap_Slots;
  // Refusing more than 0x3FFFFFFF slots keeps the new count within 32 bits. Below the limit, 2048
  // slots become 4096, and 4096 become 6144.
  if (oldSlots > 0x7FFFFFFFu / 2) {
    ev->OutOfMemoryError();
    return false;
  }
  // Large maps (the rows of a book) grow by half: one more row past a
  // doubling would otherwise hold twice the slots it needs.
  uint32_t newSlots = oldSlots < 4096 ? oldSlots * 2 : oldSlots + oldSlots / 2;
  size_t n = newSlots;
  nsIMdbHeap* heap = mMap_Heap;
  uint8_t* keys = static_cast<uint8_t*>(AllocFromHeap(ev, n * mMap_KeySize, heap));
  uint8_t* vals = mMap_ValSize ? static_cast<uint8_t*>(AllocFromHeap(ev, n * mMap_ValSize, heap)) : nullptr;
  morkAssoc* assocs = static_cast<morkAssoc*>(AllocFromHeap(ev, n * sizeof(morkAssoc), heap));
  uint8_t* changes = mMap_HoldChanges ? static_cast<uint8_t*>(AllocFromHeap(ev, n, heap)) : nullptr;
  morkAssoc** buckets = static_cast<morkAssoc**>(AllocFromHeap(ev, n * sizeof(morkAssoc*), heap));
  uint32_t* hashes = mMap_Hashes ? static_cast<uint32_t*>(AllocFromHeap(ev, n * sizeof(uint32_t), heap)) : nullptr;
  if (ev->Bad()) {
    if (hashes) heap->Free(ev, hashes);
    if (keys) heap->Free(ev, keys);
    if (vals) heap->Free(ev, vals);
    if (assocs) heap->Free(ev, assocs);
    if (changes) heap->Free(ev, changes);
    if (buckets) heap->Free(ev, buckets);
    return false;
  }
  // Because indexes do not change, keys, values and hashes can be copied as whole blocks instead
  // of entry by entry.
  std::memcpy(keys, mMap_Keys, size_t(oldSlots) * mMap_KeySize);
  std::memset(keys + size_t(oldSlots) * mMap_KeySize, 0, size_t(newSlots - oldSlots) * mMap_KeySize);
  if (vals) {
    std::memcpy(vals, mMap_Vals, size_t(oldSlots) * mMap_ValSize);
    std::memset(vals + size_t(oldSlots) * mMap_ValSize, 0, size_t(newSlots - oldSlots) * mMap_ValSize);
  }
  if (changes) std::memset(changes, 0, n);
  std::memset(buckets, 0, n * sizeof(morkAssoc*));
  if (hashes) std::memcpy(hashes, mMap_Hashes, size_t(oldSlots) * sizeof(uint32_t));
  // Rehash every old association at the same index.
  for (uint32_t b = 0; b < oldSlots; ++b) {
    // The walk reads links from the old array and writes them to the new one, so relinking an
    // entry does not disturb the chain being followed.
    for (morkAssoc* a = mMap_Buckets[b]; a; a = a->mAssoc_Next) {
      uint32_t i = IndexOf(a);
      // A kept hash saves calling Hash again, which for beads would mean reading each bead.
      uint32_t h = hashes ? hashes[i] : Hash(ev, keys + size_t(i) * mMap_KeySize);
      morkAssoc** head = buckets + (h % newSlots);
      assocs[i].mAssoc_Next = *head;
      *head = assocs + i;
    }
  }
  heap->Free(ev, mMap_Keys);
  if (mMap_Vals) heap->Free(ev, mMap_Vals);
  heap->Free(ev, mMap_Assocs);
  if (mMap_Changes) heap->Free(ev, mMap_Changes);
  heap->Free(ev, mMap_Buckets);
  if (mMap_Hashes) heap->Free(ev, mMap_Hashes);
  mMap_Hashes = hashes;
  mMap_Keys = keys;
  mMap_Vals = vals;
  mMap_Assocs = assocs;
  mMap_Changes = changes;
  mMap_Buckets = buckets;
  mMap_Slots = newSlots;
  // Put grows only when the free list is empty, so resetting it loses no slots. The added indexes
  // alone make up the new list.
  mMap_FreeList = nullptr;
  for (uint32_t i = newSlots; i-- > oldSlots;) PushFree(assocs + i);
  ++mMap_Seed;
  return true;
}

// Returns true if the key was already present, in which case the old key, value and change flag
// are copied out before being overwritten. A false result means either a new entry or a failure,
// so callers have to look at ev to tell them apart. The outputs are not written unless the key was
// found.
bool morkMap::Put(morkEnv* ev, const void* inKey, const void* inVal, void* outKey, void* outVal,
                  uint8_t* outChange) {
  if (!CheckMap(ev)) return false;
  ++mMap_Seed;
  uint32_t h = Hash(ev, inKey);
  morkAssoc** ref = FindHashed(ev, inKey, h);
  uint32_t i;
  bool had = ref != nullptr;
  if (had) {
    i = IndexOf(*ref);
    CopyOut(i, outKey, outVal, outChange);
  } else {
    // On failure nothing has been linked yet, so the entries are as they were.
    if (!mMap_FreeList && !Grow(ev)) return false;
    morkAssoc* a = mMap_FreeList;
    mMap_FreeList = a->mAssoc_Next;
    i = IndexOf(a);
    // The bucket is worked out after the possible Grow, since a different mMap_Slots sends the
    // same hash elsewhere. With hash 300, for instance, 256 slots give bucket 44 and 512 slots
    // give bucket 300.
    morkAssoc** head = mMap_Buckets + (h % mMap_Slots);
    a->mAssoc_Next = *head;
    *head = a;
    ++mMap_Fill;
  }
  if (mMap_Hashes) mMap_Hashes[i] = h;
  // The key is rewritten even on a hit. For maps keyed by pointer this matters: an equal key may
  // be a different object, and the map must now point at the new one.
  std::memcpy(KeyAt(i), inKey, mMap_KeySize);
  if (mMap_ValSize) {
    if (inVal) std::memcpy(ValAt(i), inVal, mMap_ValSize);
    else std::memset(ValAt(i), 0, mMap_ValSize);
  }
  if (mMap_Changes) mMap_Changes[i] = 0;
  return had;
}

bool morkMap::Get(morkEnv* ev, const void* inKey, void* outKey, void* outVal, uint8_t* outChange) {
  if (!CheckMap(ev)) return false;
  morkAssoc** ref = Find(ev, inKey);
  if (!ref) return false;
  CopyOut(IndexOf(*ref), outKey, outVal, outChange);
  return true;
}

bool morkMap::Cut(morkEnv* ev, const void* inKey, void* outKey, void* outVal, uint8_t* outChange) {
  if (!CheckMap(ev)) return false;
  morkAssoc** ref = Find(ev, inKey);
  if (!ref) return false;
  morkAssoc* a = *ref;
  // The copy is made before the slot goes to the free list, where the next Put may overwrite it.
  CopyOut(IndexOf(a), outKey, outVal, outChange);
  *ref = a->mAssoc_Next;
  // The free list reuses mAssoc_Next, so the entry must be unlinked from its chain before it is
  // pushed.
  PushFree(a);
  if (mMap_Fill) --mMap_Fill;
  else ev->ReportWarning("member count underflow");
  ++mMap_Seed;
  return true;
}

// Forgets all entries but keeps the arrays at their current size, and returns how many entries
// there were. It drops no strong references, which is why the node and bead maps empty themselves
// with their own loops.
uint32_t morkMap::CutAll(morkEnv* ev) {
  if (!CheckMap(ev)) return 0;
  uint32_t old = mMap_Fill;
  std::memset(mMap_Buckets, 0, size_t(mMap_Slots) * sizeof(morkAssoc*));
  mMap_FreeList = nullptr;
  for (uint32_t i = mMap_Slots; i-- > 0;) PushFree(mMap_Assocs + i);
  mMap_Fill = 0;
  ++mMap_Seed;
  return old;
}

// ----- chained iterator

morkMapIter::morkMapIter(morkEnv* ev, morkMap* ioMap) { InitMapIter(ev, ioMap); }

// A null map is accepted; First and Next then return false.
void morkMapIter::InitMapIter(morkEnv* ev, morkMap* ioMap) {
  mMapIter_Map = ioMap;
  mMapIter_Seed = ioMap ? ioMap->mMap_Seed : 0;
  mMapIter_Bucket = 0;
  mMapIter_Here = nullptr;
  mMapIter_Ref = nullptr;
  mMapIter_Cut = false;
}

// Any Put, Cut, CutAll or Grow made outside this iterator changes the map's seed and makes this
// fail, because the saved link and entry pointers may no longer be valid.
bool morkMapIter::Sync(morkEnv* ev) {
  if (!mMapIter_Map || !mMapIter_Map->CheckMap(ev)) return false;
  if (mMapIter_Seed != mMapIter_Map->mMap_Seed) {
    ev->ReportError("map iter out of sync");
    return false;
  }
  return true;
}

// Moves to the head of the first non-empty bucket at or after inBucket. When none is left, the
// bucket is parked at mMap_Slots with no current entry, so a further Next returns false.
bool morkMapIter::FromBucket(morkEnv* ev, uint32_t inBucket, void* outKey, void* outVal) {
  morkMap* map = mMapIter_Map;
  for (uint32_t b = inBucket; b < map->mMap_Slots; ++b) {
    if (map->mMap_Buckets[b]) {
      mMapIter_Bucket = b;
      mMapIter_Ref = map->mMap_Buckets + b;
      mMapIter_Here = *mMapIter_Ref;
      mMapIter_Cut = false;
      return Here(ev, outKey, outVal);
    }
  }
  mMapIter_Bucket = map->mMap_Slots;
  mMapIter_Here = nullptr;
  mMapIter_Ref = nullptr;
  mMapIter_Cut = false;
  return false;
}

bool morkMapIter::First(morkEnv* ev, void* outKey, void* outVal) {
  if (!mMapIter_Map || !mMapIter_Map->CheckMap(ev)) return false;
  // Taking the seed afresh lets First restart an iterator that had gone out of sync.
  mMapIter_Seed = mMapIter_Map->mMap_Seed;
  return FromBucket(ev, 0, outKey, outVal);
}

bool morkMapIter::Next(morkEnv* ev, void* outKey, void* outVal) {
  if (!Sync(ev)) return false;
  // After a cut, mMapIter_Ref already leads to the entry that followed the removed one, so it is
  // visited without advancing. In a chain A, B, C with B cut, the link in A now points at C;
  // moving on from there would skip C.
  if (mMapIter_Cut) {
    mMapIter_Cut = false;
    if (mMapIter_Ref && *mMapIter_Ref) {
      mMapIter_Here = *mMapIter_Ref;
      return Here(ev, outKey, outVal);
    }
    return FromBucket(ev, mMapIter_Bucket + 1, outKey, outVal);
  }
  if (!mMapIter_Here) return false;
  if (mMapIter_Here->mAssoc_Next) {
    mMapIter_Ref = &mMapIter_Here->mAssoc_Next;
    mMapIter_Here = *mMapIter_Ref;
    return Here(ev, outKey, outVal);
  }
  return FromBucket(ev, mMapIter_Bucket + 1, outKey, outVal);
}

bool morkMapIter::Here(morkEnv* ev, void* outKey, void* outVal) {
  if (!mMapIter_Here) return false;
  mMapIter_Map->CopyOut(mMapIter_Map->IndexOf(mMapIter_Here), outKey, outVal, nullptr);
  return true;
}

// Removes the current entry and leaves the iterator able to continue with Next. Until then there
// is no current entry, so Here and a second CutCurrent both return false.
bool morkMapIter::CutCurrent(morkEnv* ev) {
  if (!Sync(ev) || !mMapIter_Here || mMapIter_Cut) return false;
  morkMap* map = mMapIter_Map;
  morkAssoc* a = mMapIter_Here;
  *mMapIter_Ref = a->mAssoc_Next;
  map->PushFree(a);
  if (map->mMap_Fill) --map->mMap_Fill;
  ++map->mMap_Seed;
  // Adopting the new seed keeps this iterator in step after its own change, while other iterators
  // on the same map will report being out of sync.
  mMapIter_Seed = map->mMap_Seed;
  mMapIter_Here = nullptr;
  mMapIter_Cut = true;
  return true;
}

// ----- chained subclasses

morkIntMap::morkIntMap(morkEnv* ev, const morkUsage& inUsage, uint32_t inValSize, nsIMdbHeap* ioHeap,
                       nsIMdbHeap* ioSlotHeap, bool inHoldChanges)
    : morkMap(ev, inUsage, ioHeap, sizeof(uint32_t), inValSize, 256, ioSlotHeap, inHoldChanges) {
  if (ev->Good()) mNode_ClassTag = morkClass_kIntMap;
}

morkNodeMap::morkNodeMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkIntMap(ev, inUsage, sizeof(morkNode*), ioHeap, ioSlotHeap, true) {
  if (ev->Good()) mNode_ClassTag = morkClass_kNodeMap;
}

morkNodeMap::~morkNodeMap() {}

// References are released while the entries can still be walked, then the arrays are freed. The
// base version clears the tag, so a second call skips the release.
void morkNodeMap::CloseSelf(morkEnv* ev) {
  if (GoodMap()) CutAllNodes(ev);
  morkMap::CloseSelf(ev);
}

// Stores the node and takes one strong reference on it, releasing the one held on a node it
// replaces. Adding the same node under the same token again takes no further reference. Null nodes
// are refused.
bool morkNodeMap::AddNode(morkEnv* ev, mdb_token inToken, morkNode* ioNode) {
  if (!ioNode) return false;
  morkNode* old = nullptr;
  bool had = Put(ev, &inToken, &ioNode, nullptr, &old, nullptr);
  if (ev->Bad()) return false;
  if (had && old == ioNode) return true;
  if (had && old) old->CutStrongRef(ev);
  if (!ioNode->AddStrongRef(ev)) {
    // Without a reference the map must not keep the pointer, so the entry is taken out again.
    Cut(ev, &inToken, nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

bool morkNodeMap::CutNode(morkEnv* ev, mdb_token inToken) {
  morkNode* old = nullptr;
  bool had = Cut(ev, &inToken, nullptr, &old, nullptr);
  if (had && old) old->CutStrongRef(ev);
  return had;
}

// The result is borrowed: no reference is added for the caller. It is null when the token is
// absent, because Get leaves the output alone.
morkNode* morkNodeMap::GetNode(morkEnv* ev, mdb_token inToken) {
  morkNode* node = nullptr;
  Get(ev, &inToken, nullptr, &node, nullptr);
  return node;
}

uint32_t morkNodeMap::CutAllNodes(morkEnv* ev) {
  uint32_t n = 0;
  morkMapIter i(ev, this);
  mdb_token key;
  morkNode* node = nullptr;
  for (bool more = i.First(ev, &key, &node); more; more = i.Next(ev, &key, &node)) {
    // The entry leaves the map before its reference is dropped, so the map holds no pointer to a
    // node that the release may destroy. The node pointer was copied out by First or Next and
    // survives the cut.
    i.CutCurrent(ev);
    if (node) node->CutStrongRef(ev);
    ++n;
  }
  return n;
}

morkRowSpaceMap::morkRowSpaceMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkNodeMap(ev, inUsage, ioHeap, ioSlotHeap) {
  if (ev->Good()) mNode_ClassTag = morkClass_kRowSpaceMap;
}

morkRowSpace* morkRowSpaceMap::GetRowSpace(morkEnv* ev, mdb_scope inScope) {
  // The cast is unchecked, so this map must hold nothing but morkRowSpace nodes.
  return static_cast<morkRowSpace*>(GetNode(ev, inScope));
}

morkAtomSpaceMap::morkAtomSpaceMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap,
                                   nsIMdbHeap* ioSlotHeap)
    : morkNodeMap(ev, inUsage, ioHeap, ioSlotHeap) {}

morkAtomSpace* morkAtomSpaceMap::GetAtomSpace(morkEnv* ev, mdb_scope inScope) {
  return static_cast<morkAtomSpace*>(GetNode(ev, inScope));
}

// Kept hashes spare a visit to every bead of a chain: a folder's thread
// tables are keyed by mbox offsets, and offsets of equal-sized messages
// share many buckets.
morkBeadMap::morkBeadMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkMap(ev, inUsage, ioHeap, sizeof(morkBead*), 0, 11, ioSlotHeap, false, true) {
  if (ev->Good()) mNode_ClassTag = morkClass_kBeadMap;
}

morkBeadMap::~morkBeadMap() {}

void morkBeadMap::CloseSelf(morkEnv* ev) {
  if (GoodMap()) CutAllBeads(ev);
  morkMap::CloseSelf(ev);
}

// Beads are equal when their colors are, whatever their addresses. That is what lets CutBead and
// GetBead search with a temporary bead that carries only the color.
bool morkBeadMap::Equal(morkEnv* ev, const void* a, const void* b) const {
  return (*static_cast<morkBead* const*>(a))->mBead_Color == (*static_cast<morkBead* const*>(b))->mBead_Color;
}

// The color picks the bucket and is also stored as the kept hash, so it must not change while a
// bead is in the map; lookups would then miss it.
uint32_t morkBeadMap::Hash(morkEnv* ev, const void* k) const { return (*static_cast<morkBead* const*>(k))->mBead_Color; }

// A bead with the same color is replaced and loses the map's reference, while adding the very same
// bead again changes no counts. The old bead comes back through the key output, since this map
// stores keys and no values.
bool morkBeadMap::AddBead(morkEnv* ev, morkBead* ioBead) {
  if (!ioBead) return false;
  morkBead* old = nullptr;
  bool had = Put(ev, &ioBead, nullptr, &old, nullptr, nullptr);
  if (ev->Bad()) return false;
  if (had && old == ioBead) return true;
  if (had && old) old->CutStrongRef(ev);
  ioBead->AddStrongRef(ev);
  return true;
}

bool morkBeadMap::CutBead(morkEnv* ev, mdb_id inColor) {
  morkBead key(inColor);
  morkBead* keyPtr = &key;
  morkBead* old = nullptr;
  // old receives the stored bead from the key slot, not the temporary one used for the search, so
  // the reference is dropped on the right object.
  bool had = Cut(ev, &keyPtr, &old, nullptr, nullptr);
  key.mBead_Color = 0;
  if (had && old) old->CutStrongRef(ev);
  return had;
}

morkBead* morkBeadMap::GetBead(morkEnv* ev, mdb_id inColor) {
  morkBead key(inColor);
  morkBead* keyPtr = &key;
  morkBead* found = nullptr;
  Get(ev, &keyPtr, &found, nullptr, nullptr);
  key.mBead_Color = 0;
  return found;
}

uint32_t morkBeadMap::CutAllBeads(morkEnv* ev) {
  uint32_t n = 0;
  morkMapIter i(ev, this);
  morkBead* bead = nullptr;
  for (bool more = i.First(ev, &bead, nullptr); more; more = i.Next(ev, &bead, nullptr)) {
    i.CutCurrent(ev);
    if (bead) bead->CutStrongRef(ev);
    ++n;
  }
  return n;
}

morkTableMap::morkTableMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkBeadMap(ev, inUsage, ioHeap, ioSlotHeap) {
  if (ev->Good()) mNode_ClassTag = morkClass_kTableMap;
}

morkTable* morkTableMap::GetTable(morkEnv* ev, mdb_id inTid) { return static_cast<morkTable*>(GetBead(ev, inTid)); }

bool morkTableMap::AddTable(morkEnv* ev, morkTable* ioTable) { return AddBead(ev, ioTable); }

static inline uint32_t RowHash(const morkRow* r) { return (r->mRow_Oid.mOid_Scope << 16) ^ r->mRow_Oid.mOid_Id; }

static inline bool SameOid(const mdbOid& a, const mdbOid& b) {
  return a.mOid_Scope == b.mOid_Scope && a.mOid_Id == b.mOid_Id;
}

// Mixes id and scope, then folds high bits down, because the mask keeps low bits only. The mask
// works as a remainder only if the slot count is a power of two.
uint32_t morkRowMap::HomeOf(const mdbOid& inOid) const {
  // Message keys are file offsets: their low bits alone would crowd.
  uint32_t h = inOid.mOid_Id * 0x9E3779B1u + inOid.mOid_Scope * 0x85EBCA77u;
  return (h ^ (h >> 15)) & mRowMap_Mask;
}

// Returns the slot holding inOid or, if absent, the empty slot where it belongs. The loop ends
// only because AddRow keeps a quarter of the slots empty, and the table must exist. For example,
// with 32 slots and scope 0, ids 1 and 2 both have home 31, so the second one added wraps round to
// slot 0.
uint32_t morkRowMap::FindSlot(const mdbOid& inOid) const {
  uint32_t i = HomeOf(inOid);
  while (mRowMap_Slots[i] && !SameOid(mRowMap_Slots[i]->mRow_Oid, inOid)) i = (i + 1) & mRowMap_Mask;
  return i;
}

bool morkRowMap::Make(morkEnv* ev, nsIMdbHeap* ioHeap, uint32_t inCount) {
  // Picks the smallest power of two, from 32 up, that holds inCount rows and one more at three
  // quarters full, so AddRow need not grow on the way. A count of 23 gives 32 slots, since 96
  // meets 96; a count of 24 needs 100 and gives 64.
  uint32_t slots = 32;
  while (slots < 0x80000000u && uint64_t(slots) * 3 < uint64_t(inCount) * 4 + 4) slots *= 2;
  return Grow(ev, ioHeap, slots);
}

// inSlots must be a power of two with room for the present rows. If the allocation fails, the old
// table stays in use.
bool morkRowMap::Grow(morkEnv* ev, nsIMdbHeap* ioHeap, uint32_t inSlots) {
  if (!ioHeap) {
    ev->NilPointerError();
    return false;
  }
  void* block = morkNode::AllocFromHeap(ev, size_t(inSlots) * sizeof(morkRow*), ioHeap);
  if (!block) return false;
  std::memset(block, 0, size_t(inSlots) * sizeof(morkRow*));
  morkRow** old = mRowMap_Slots;
  const uint32_t oldSlots = Slots();
  // FindSlot works on the members, so the new table and mask have to be installed before the old
  // rows are placed.
  mRowMap_Slots = static_cast<morkRow**>(block);
  mRowMap_Mask = inSlots - 1;
  for (uint32_t i = 0; i < oldSlots; ++i)
    if (old[i]) mRowMap_Slots[FindSlot(old[i]->mRow_Oid)] = old[i];
  if (old) ioHeap->Free(ev, old);
  return true;
}

// The table is freed through the heap passed in, which must be the one it was allocated from. The
// rows themselves are not freed.
void morkRowMap::Close(morkEnv* ev, nsIMdbHeap* ioHeap) {
  if (mRowMap_Slots && ioHeap) ioHeap->Free(ev, mRowMap_Slots);
  mRowMap_Slots = nullptr;
  mRowMap_Mask = mRowMap_Fill = 0;
}

// Make must have succeeded first, otherwise this returns false. A row with the same oid is
// replaced without changing the count. The map stores just the pointer, so the row must outlive
// its entry and keep its oid.
bool morkRowMap::AddRow(morkEnv* ev, nsIMdbHeap* ioHeap, morkRow* ioRow) {
  if (!mRowMap_Slots) return false;
  // Grows before the table would pass three quarters full: 32 slots take 24 rows, and the 25th
  // gives 100 against 96 and doubles the table.
  if (uint64_t(mRowMap_Fill + 1) * 4 > uint64_t(Slots()) * 3) {
    if (Slots() >= 0x80000000u) {
      ev->OutOfMemoryError();
      return false;
    }
    if (!Grow(ev, ioHeap, Slots() * 2)) return false;
  }
  uint32_t i = FindSlot(ioRow->mRow_Oid);
  if (!mRowMap_Slots[i]) ++mRowMap_Fill;
  mRowMap_Slots[i] = ioRow;
  return true;
}

morkRow* morkRowMap::GetOid(const mdbOid* inOid) const {
  return mRowMap_Slots ? mRowMap_Slots[FindSlot(*inOid)] : nullptr;
}

// Matches by oid rather than by address and returns the stored row, or null if there is none.
// Simply emptying the slot would hide rows further along the same run, since FindSlot stops at the
// first empty slot, so later rows are shifted back instead.
morkRow* morkRowMap::CutRow(const morkRow* ioRow) {
  if (!mRowMap_Slots) return nullptr;
  uint32_t i = FindSlot(ioRow->mRow_Oid);
  morkRow* old = mRowMap_Slots[i];
  if (!old) return nullptr;
  // Members after the gap move back into it unless their home lies
  // (cyclically) after the gap and at or before where they stand.
  for (uint32_t j = (i + 1) & mRowMap_Mask; mRowMap_Slots[j]; j = (j + 1) & mRowMap_Mask) {
    const uint32_t home = HomeOf(mRowMap_Slots[j]->mRow_Oid);
    // The second form covers a run that wraps past the end of the table. With the gap at 31 and a
    // row at slot 0 whose home is 31, neither test holds, so the row moves to 31 and the gap
    // becomes slot 0.
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    mRowMap_Slots[i] = mRowMap_Slots[j];
    i = j;
  }
  mRowMap_Slots[i] = nullptr;
  --mRowMap_Fill;
  return old;
}

void morkRowMap::CutAll() {
  if (mRowMap_Slots) std::memset(mRowMap_Slots, 0, size_t(Slots()) * sizeof(morkRow*));
  mRowMap_Fill = 0;
}

// ----- probe map

morkProbeMap::morkProbeMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioNodeHeap, uint32_t inKeySize,
                           uint32_t inValSize, nsIMdbHeap* ioMapHeap, uint32_t inSlots, bool inZeroIsClearKey)
    : morkNode(ev, inUsage, ioNodeHeap),
      sMap_Heap(nullptr),
      sMap_Keys(nullptr),
      sMap_Vals(nullptr),
      sMap_Seed(0),
      sMap_Slots(0),
      sMap_Fill(0),
      sMap_KeySize(inKeySize),
      sMap_ValSize(inValSize),
      sMap_KeyIsIP(inKeySize == sizeof(void*)),
      sMap_ValIsIP(inValSize == sizeof(void*)),
      sProbeMap_MaxFill(0),
      sProbeMap_LazyClearOnAdd(0),
      sProbeMap_ZeroIsClearKey(inZeroIsClearKey),
      sProbeMap_HalfLoad(0),
      sProbeMap_Tag(0) {
  if (!ev->Good()) return;
  if (!ioMapHeap) {
    ev->NilPointerError();
    return;
  }
  SlotStrongHeap(ioMapHeap, ev, &sMap_Heap);
  if (inSlots < morkProbeMap_kMinSlots) inSlots = morkProbeMap_kMinSlots;
  if (inSlots > morkMap_kMaxSlots) inSlots = morkMap_kMaxSlots;
  sMap_Keys = static_cast<uint8_t*>(AllocFromHeap(ev, size_t(inSlots) * inKeySize, ioMapHeap));
  if (inValSize) sMap_Vals = static_cast<uint8_t*>(AllocFromHeap(ev, size_t(inSlots) * inValSize, ioMapHeap));
  if (ev->Bad()) {
    CloseSelf(ev);
    return;
  }
  sMap_Slots = inSlots;
  // About a seventh of the slots and one more stay free, so a probe for an absent key meets an
  // empty slot. For 70 slots the limit is 59.
  sProbeMap_MaxFill = inSlots - inSlots / 7 - 1;
  // Without a zero clear key the key memory stays uninitialised until LazyClear runs, so code must
  // not read the slots while the 'c' flag is set.
  if (inZeroIsClearKey) std::memset(sMap_Keys, 0, size_t(inSlots) * inKeySize);
  else sProbeMap_LazyClearOnAdd = 'c';
  if (sMap_Vals) std::memset(sMap_Vals, 0, size_t(inSlots) * inValSize);
  sProbeMap_Tag = morkProbeMap_kTag;
  mNode_ClassTag = morkClass_kProbeMap;
}

morkProbeMap::~morkProbeMap() {}

void morkProbeMap::CloseSelf(morkEnv* ev) {
  if (sMap_Heap) {
    if (sMap_Keys) sMap_Heap->Free(ev, sMap_Keys);
    if (sMap_Vals) sMap_Heap->Free(ev, sMap_Vals);
  }
  sMap_Keys = sMap_Vals = nullptr;
  sMap_Slots = sMap_Fill = 0;
  sProbeMap_Tag = 0;
  SlotStrongHeap(nullptr, ev, &sMap_Heap);
}

// Result codes steer FindSlot: 0 is a match, 1 means another key is there and probing goes on, 2
// means an empty slot that ends the search. In this base version a key of all zero bytes marks an
// empty slot.
int morkProbeMap::TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const {
  if (std::memcmp(inSlotKey, inKey, sMap_KeySize) == 0) return 0;
  return IsKeyEmpty(ev, inSlotKey) ? 2 : 1;
}

bool morkProbeMap::IsKeyEmpty(morkEnv* ev, const void* inSlotKey) const {
  const uint8_t* k = static_cast<const uint8_t*>(inSlotKey);
  for (uint32_t i = 0; i < sMap_KeySize; ++i)
    if (k[i]) return false;
  return true;
}

void morkProbeMap::ClearKeys(morkEnv* ev, void* ioKeys, uint32_t inCount) const {
  std::memset(ioKeys, 0, size_t(inCount) * sMap_KeySize);
}

bool morkProbeMap::CheckProbeMap(morkEnv* ev) const {
  if (!GoodProbeMap()) {
    ev->ReportError("bad sProbeMap_Tag");
    return false;
  }
  return true;
}

void morkProbeMap::LazyClear(morkEnv* ev) {
  if (sProbeMap_LazyClearOnAdd == 'c') {
    ClearKeys(ev, sMap_Keys, sMap_Slots);
    sProbeMap_LazyClearOnAdd = 0;
  }
}

// Probes one slot at a time from the key's home. It returns the matching slot with outHit true, or
// the first empty one with outHit false, ready for an insert. The 64-bit result leaves room for
// -1, which is returned with an error if a full circle finds neither.
int64_t morkProbeMap::FindSlot(morkEnv* ev, const void* inKey, bool* outHit) const {
  *outHit = false;
  uint32_t start = HashKey(ev, inKey) % sMap_Slots;
  uint32_t i = start;
  do {
    int t = TestSlot(ev, KeyAt(i), inKey);
    if (t == 0) {
      *outHit = true;
      return i;
    }
    if (t != 1) return i;
    if (++i >= sMap_Slots) i = 0;
  } while (i != start);
  ev->ReportError("wrap without void morkProbeMap slot");
  return -1;
}

// Makes room for inCount more keys ahead of time. Reserving 60 in an empty map that is too small
// asks for 60 * 7 / 6 + 8 = 78 slots, or 128 at half load.
bool morkProbeMap::ProbeReserve(morkEnv* ev, uint32_t inCount) {
  if (!CheckProbeMap(ev)) return false;
  uint64_t want = uint64_t(sMap_Fill) + inCount;
  if (want <= sProbeMap_MaxFill) return true;
  uint64_t slots = sProbeMap_HalfLoad ? want * 2 + 8 : want * 7 / 6 + 8;
  if (slots > 0x5FFFFFFFu) {
    ev->OutOfMemoryError();
    return false;
  }
  // Grow decides which old slots to move by reading their keys, so those must be initialised
  // first.
  LazyClear(ev);
  return Grow(ev, uint32_t(slots));
}

// Moves the keys into a larger table and undoes everything if that fails. The usual step is a
// third more plus one, or double plus one at half load: 11 slots become 15 or 23.
bool morkProbeMap::Grow(morkEnv* ev, uint32_t inMinSlots) {
  uint32_t oldSlots = sMap_Slots;
  // At this limit the results are 0x7FFFFFFF and 0xBFFFFFFF, which still fit in 32 bits.
  if (oldSlots > 0x5FFFFFFFu) {
    ev->OutOfMemoryError();
    return false;
  }
  uint32_t newSlots = uint32_t(uint64_t(oldSlots) * (sProbeMap_HalfLoad ? 2 : 4) / (sProbeMap_HalfLoad ? 1 : 3) + 1);
  if (newSlots < inMinSlots) newSlots = inMinSlots;
  uint8_t* oldKeys = sMap_Keys;
  uint8_t* oldVals = sMap_Vals;
  uint32_t oldFill = sMap_Fill;
  uint8_t* keys = static_cast<uint8_t*>(AllocFromHeap(ev, size_t(newSlots) * sMap_KeySize, sMap_Heap));
  uint8_t* vals =
      sMap_ValSize ? static_cast<uint8_t*>(AllocFromHeap(ev, size_t(newSlots) * sMap_ValSize, sMap_Heap)) : nullptr;
  if (ev->Bad()) {
    if (keys) sMap_Heap->Free(ev, keys);
    if (vals) sMap_Heap->Free(ev, vals);
    return false;
  }
  ClearKeys(ev, keys, newSlots);
  if (vals) std::memset(vals, 0, size_t(newSlots) * sMap_ValSize);
  // KeyAt and ValAt read the members, so the new arrays are installed before the rehash; the old
  // pointers are kept in locals for the rollback.
  sMap_Keys = keys;
  sMap_Vals = vals;
  sMap_Slots = newSlots;
  uint32_t placed = 0;
  for (uint32_t i = 0; i < oldSlots && ev->Good(); ++i) {
    const uint8_t* k = oldKeys + size_t(i) * sMap_KeySize;
    if (IsKeyEmpty(ev, k)) continue;
    // Stored keys are distinct, so no comparison is needed and the first empty slot from the new
    // home will do.
    uint32_t j = RehashKey(ev, k) % newSlots;
    while (!IsKeyEmpty(ev, KeyAt(j)))
      if (++j >= newSlots) j = 0;
    std::memcpy(KeyAt(j), k, sMap_KeySize);
    if (vals) std::memcpy(ValAt(j), oldVals + size_t(i) * sMap_ValSize, sMap_ValSize);
    ++placed;
  }
  if (placed != sMap_Fill) {
    ev->ReportWarning("fill != sMap_Fill");
    sMap_Fill = placed;
  }
  sProbeMap_MaxFill = MaxFillFor(newSlots);
  if (sMap_Fill >= sProbeMap_MaxFill) ev->ReportError("grow fails morkEnv > sMap_Fill");
  // Covers errors raised during the rehash as well as a table that is still too full. The old
  // arrays were not modified, so restoring the members brings back the earlier state.
  if (ev->Bad()) {
    sMap_Heap->Free(ev, keys);
    if (vals) sMap_Heap->Free(ev, vals);
    sMap_Keys = oldKeys;
    sMap_Vals = oldVals;
    sMap_Slots = oldSlots;
    sMap_Fill = oldFill;
    sProbeMap_MaxFill = MaxFillFor(oldSlots);
    return false;
  }
  ++sMap_Seed;
  sMap_Heap->Free(ev, oldKeys);
  if (oldVals) sMap_Heap->Free(ev, oldVals);
  return true;
}

// Returns true if the key was present, with the old key and value copied out first. False covers
// both a new key and a failure, so ev tells which. On a hit the stored key is still overwritten,
// which replaces the pointer in maps keyed by pointer.
bool morkProbeMap::ProbePut(morkEnv* ev, const void* inKey, const void* inVal, void* outKey, void* outVal) {
  if (!CheckProbeMap(ev)) return false;
  LazyClear(ev);
  bool hit = false;
  int64_t i = FindSlot(ev, inKey, &hit);
  if (i < 0) return false;
  if (hit) {
    if (outKey) std::memcpy(outKey, KeyAt(uint32_t(i)), sMap_KeySize);
    if (outVal && sMap_ValSize) std::memcpy(outVal, ValAt(uint32_t(i)), sMap_ValSize);
  }
  std::memcpy(KeyAt(uint32_t(i)), inKey, sMap_KeySize);
  if (sMap_ValSize) {
    if (inVal) std::memcpy(ValAt(uint32_t(i)), inVal, sMap_ValSize);
    else std::memset(ValAt(uint32_t(i)), 0, sMap_ValSize);
  }
  ++sMap_Seed;
  // Growth comes after the insert, so if it fails the entry is already stored and the error shows
  // only in ev. Slot numbers obtained earlier are invalid after a successful Grow.
  if (!hit && ++sMap_Fill > sProbeMap_MaxFill) Grow(ev);
  return hit;
}

// inSlot must be an empty slot found for this same key, with no change to the map in between;
// nothing is checked here. The value starts as zeros.
void morkProbeMap::PutInEmptySlot(morkEnv* ev, uint32_t inSlot, const void* inKey) {
  std::memcpy(KeyAt(inSlot), inKey, sMap_KeySize);
  if (sMap_ValSize) std::memset(ValAt(inSlot), 0, sMap_ValSize);
  ++sMap_Seed;
  if (++sMap_Fill > sProbeMap_MaxFill) Grow(ev);
}

bool morkProbeMap::ProbeGet(morkEnv* ev, const void* inKey, void* outKey, void* outVal) {
  if (!CheckProbeMap(ev)) return false;
  // Even a lookup needs initialised keys, because FindSlot compares whatever bytes the slots
  // contain.
  LazyClear(ev);
  bool hit = false;
  int64_t i = FindSlot(ev, inKey, &hit);
  if (i < 0 || !hit) return false;
  if (outKey) std::memcpy(outKey, KeyAt(uint32_t(i)), sMap_KeySize);
  if (outVal && sMap_ValSize) std::memcpy(outVal, ValAt(uint32_t(i)), sMap_ValSize);
  return true;
}

// Removing single keys is not supported: an emptied slot would end the search early for keys that
// had probed past it. ProbeCutAll clears the whole table and has no such problem.
bool morkProbeMap::ProbeCut(morkEnv* ev, const void* inKey) {
  ev->ReportError("morkProbeMap cannot cut");
  return false;
}

uint32_t morkProbeMap::ProbeCutAll(morkEnv* ev) {
  if (!CheckProbeMap(ev)) return 0;
  uint32_t old = sMap_Fill;
  ClearKeys(ev, sMap_Keys, sMap_Slots);
  sMap_Fill = 0;
  ++sMap_Seed;
  return old;
}

morkProbeMapIter::morkProbeMapIter(morkEnv* ev, morkProbeMap* ioMap)
    : sProbeMapIter_Map(ioMap), sProbeMapIter_Seed(ioMap ? ioMap->sMap_Seed : 0), sProbeMapIter_HereIx(-1) {}

bool morkProbeMapIter::First(morkEnv* ev, void* outKey, void* outVal) {
  if (!sProbeMapIter_Map) return false;
  sProbeMapIter_Seed = sProbeMapIter_Map->sMap_Seed;
  // Next starts at the slot after this index, so -1 makes it begin with slot 0.
  sProbeMapIter_HereIx = -1;
  return Next(ev, outKey, outVal);
}

bool morkProbeMapIter::Next(morkEnv* ev, void* outKey, void* outVal) {
  morkProbeMap* map = sProbeMapIter_Map;
  if (!map || !map->GoodProbeMap()) return false;
  if (sProbeMapIter_Seed != map->sMap_Seed) {
    ev->ReportError("sMap_Seed out of sync");
    return false;
  }
  // The keys are not initialised yet, so there is nothing meaningful to walk.
  if (map->sProbeMap_LazyClearOnAdd == 'c') return false;
  for (int64_t i = sProbeMapIter_HereIx + 1; i < int64_t(map->sMap_Slots); ++i) {
    const uint8_t* k = map->KeyAt(uint32_t(i));
    if (map->IsKeyEmpty(ev, k)) continue;
    sProbeMapIter_HereIx = i;
    if (outKey) std::memcpy(outKey, k, map->sMap_KeySize);
    if (outVal && map->sMap_ValSize) std::memcpy(outVal, map->ValAt(uint32_t(i)), map->sMap_ValSize);
    return true;
  }
  // Parking the index at the end makes further calls return false until First is called.
  sProbeMapIter_HereIx = map->sMap_Slots;
  return false;
}

// Copies the key into a pointer-sized local, so the map's keys must be exactly that size. Null
// stands for an empty map as well as an error.
void* morkProbeMapIter::FirstKeyPtr(morkEnv* ev) {
  if (!sProbeMapIter_Map->sMap_KeyIsIP) {
    ev->ReportError("not sMap_KeyIsIP");
    return nullptr;
  }
  void* k = nullptr;
  return First(ev, &k, nullptr) ? k : nullptr;
}

void* morkProbeMapIter::NextKeyPtr(morkEnv* ev) {
  if (!sProbeMapIter_Map->sMap_KeyIsIP) {
    ev->ReportError("not sMap_KeyIsIP");
    return nullptr;
  }
  void* k = nullptr;
  return Next(ev, &k, nullptr) ? k : nullptr;
}

// A stored null value gives the same result as the end of the map, so loops that stop on null suit
// maps whose values are all non-null.
void* morkProbeMapIter::FirstValPtr(morkEnv* ev) {
  if (!sProbeMapIter_Map->sMap_ValIsIP) {
    ev->ReportError("not sMap_ValIsIP");
    return nullptr;
  }
  void* v = nullptr;
  return First(ev, nullptr, &v) ? v : nullptr;
}

void* morkProbeMapIter::NextValPtr(morkEnv* ev) {
  if (!sProbeMapIter_Map->sMap_ValIsIP) {
    ev->ReportError("not sMap_ValIsIP");
    return nullptr;
  }
  void* v = nullptr;
  return Next(ev, nullptr, &v) ? v : nullptr;
}

morkBeadProbeMap::morkBeadProbeMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap,
                                   nsIMdbHeap* ioSlotHeap)
    : morkProbeMap(ev, inUsage, ioHeap, sizeof(morkBead*), 0, ioSlotHeap, 11, true) {
  if (ev->Good()) mNode_ClassTag = morkClass_kBeadProbeMap;
}

// The null test comes first because the color is read through the slot's pointer, and an empty
// slot holds null.
int morkBeadProbeMap::TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const {
  const morkBead* s = *static_cast<morkBead* const*>(inSlotKey);
  if (!s) return 2;
  return s->mBead_Color == (*static_cast<morkBead* const*>(inKey))->mBead_Color ? 0 : 1;
}

uint32_t morkBeadProbeMap::HashKey(morkEnv* ev, const void* inKey) const {
  const morkBead* b = *static_cast<morkBead* const*>(inKey);
  if (!b) {
    ev->NilPointerWarning();
    return 0;
  }
  return b->mBead_Color;
}

// Searches with a temporary bead carrying just the color and returns the stored bead, or null. No
// reference is added for the caller.
morkBead* morkBeadProbeMap::GetBead(morkEnv* ev, mdb_id inColor) {
  morkBead key(inColor);
  morkBead* keyPtr = &key;
  morkBead* found = nullptr;
  ProbeGet(ev, &keyPtr, &found, nullptr);
  key.mBead_Color = 0;
  return found;
}

morkRowProbeMap::morkRowProbeMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap,
                                 uint32_t inSlots)
    : morkProbeMap(ev, inUsage, ioHeap, sizeof(morkRow*), 0, ioSlotHeap, inSlots, true) {
  if (ev->Good()) mNode_ClassTag = morkClass_kRowProbeMap;
}

// Compares scope and id, so two row objects with the same oid count as one key.
int morkRowProbeMap::TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const {
  const morkRow* s = *static_cast<morkRow* const*>(inSlotKey);
  if (!s) return 2;
  const morkRow* k = *static_cast<morkRow* const*>(inKey);
  return (s->mRow_Oid.mOid_Scope == k->mRow_Oid.mOid_Scope && s->mRow_Oid.mOid_Id == k->mRow_Oid.mOid_Id) ? 0 : 1;
}

uint32_t morkRowProbeMap::HashKey(morkEnv* ev, const void* inKey) const {
  const morkRow* r = *static_cast<morkRow* const*>(inKey);
  if (!r) {
    ev->NilPointerWarning();
    return 0;
  }
  return RowHash(r);
}

// The temporary row needs only its oid, since HashKey and TestSlot read nothing else from it.
morkRow* morkRowProbeMap::GetOid(morkEnv* ev, const mdbOid* inOid) {
  morkRow key;
  key.mRow_Oid = *inOid;
  const morkRow* keyPtr = &key;
  morkRow* found = nullptr;
  ProbeGet(ev, &keyPtr, &found, nullptr);
  return found;
}
