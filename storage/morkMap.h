// The engine's two map families, with fixed-size keys and values held by
// copy: the chained map (buckets of linked associations; members can be
// cut) and the probe map (open addressing with linear probing; members
// cannot be cut). Subclasses choose sizes, hashing and equality.
#pragma once

#include <cstring>
#include "morkNode.h"

class morkEnv;
class morkRow;
class morkTable;

#define morkMap_kTag 0x6D4D6150
#define morkProbeMap_kTag 0x70724D50
#define morkMap_kMinSlots 3
#define morkMap_kMaxSlots 131072
#define morkProbeMap_kMinSlots 7

struct morkAssoc {
  morkAssoc* mAssoc_Next;
};

class morkMap : public morkNode {
 public:
  nsIMdbHeap* mMap_Heap;
  uint32_t mMap_Tag;
  uint32_t mMap_KeySize;
  uint32_t mMap_ValSize;
  uint8_t mMap_HoldChanges;
  uint8_t mMap_KeyIsIP;
  uint8_t mMap_ValIsIP;
  uint32_t mMap_Seed;
  uint32_t mMap_Slots;
  uint32_t mMap_Fill;
  uint8_t* mMap_Keys;
  uint8_t* mMap_Vals;
  morkAssoc* mMap_Assocs;
  uint8_t* mMap_Changes;
  morkAssoc** mMap_Buckets;
  morkAssoc* mMap_FreeList;
  // Each member's hash, for maps whose Hash reads through the key: growing
  // and probing then touch no member (same buckets, same order).
  uint32_t* mMap_Hashes;

  morkMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, uint32_t inKeySize, uint32_t inValSize,
          uint32_t inSlots, nsIMdbHeap* ioSlotHeap, bool inHoldChanges, bool inKeepHashes = false);
  ~morkMap() override;
  void CloseSelf(morkEnv* ev) override;

  virtual bool Equal(morkEnv* ev, const void* inKeyA, const void* inKeyB) const = 0;
  virtual uint32_t Hash(morkEnv* ev, const void* inKey) const = 0;

  bool GoodMap() const { return mMap_Tag == morkMap_kTag; }
  bool CheckMap(morkEnv* ev) const;

  bool Put(morkEnv* ev, const void* inKey, const void* inVal, void* outKey, void* outVal, uint8_t* outChange);
  bool Get(morkEnv* ev, const void* inKey, void* outKey, void* outVal, uint8_t* outChange);
  bool Cut(morkEnv* ev, const void* inKey, void* outKey, void* outVal, uint8_t* outChange);
  uint32_t CutAll(morkEnv* ev);

  uint8_t* KeyAt(uint32_t i) const { return mMap_Keys + size_t(i) * mMap_KeySize; }
  uint8_t* ValAt(uint32_t i) const { return mMap_ValSize ? mMap_Vals + size_t(i) * mMap_ValSize : nullptr; }
  uint32_t IndexOf(const morkAssoc* a) const { return uint32_t(a - mMap_Assocs); }
  morkAssoc** Find(morkEnv* ev, const void* inKey) const { return FindHashed(ev, inKey, Hash(ev, inKey)); }
  morkAssoc** FindHashed(morkEnv* ev, const void* inKey, uint32_t inHash) const;
  void CopyOut(uint32_t i, void* outKey, void* outVal, uint8_t* outChange) const;
  bool Grow(morkEnv* ev);
  void PushFree(morkAssoc* a) {
    a->mAssoc_Next = mMap_FreeList;
    mMap_FreeList = a;
  }
};

class morkMapIter {
 public:
  morkMap* mMapIter_Map;
  uint32_t mMapIter_Seed;
  uint32_t mMapIter_Bucket;
  morkAssoc* mMapIter_Here;
  morkAssoc** mMapIter_Ref;  // the link pointing at Here
  bool mMapIter_Cut;

  morkMapIter(morkEnv* ev, morkMap* ioMap);
  void InitMapIter(morkEnv* ev, morkMap* ioMap);
  // Each returns whether a member is current; Here copies it out.
  bool First(morkEnv* ev, void* outKey, void* outVal);
  bool Next(morkEnv* ev, void* outKey, void* outVal);
  bool Here(morkEnv* ev, void* outKey, void* outVal);
  bool CutCurrent(morkEnv* ev);

 private:
  bool Sync(morkEnv* ev);
  bool FromBucket(morkEnv* ev, uint32_t inBucket, void* outKey, void* outVal);
};

// u32 keys.
class morkIntMap : public morkMap {
 public:
  morkIntMap(morkEnv* ev, const morkUsage& inUsage, uint32_t inValSize, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap,
             bool inHoldChanges);
  bool Equal(morkEnv* ev, const void* a, const void* b) const override {
    return *static_cast<const uint32_t*>(a) == *static_cast<const uint32_t*>(b);
  }
  uint32_t Hash(morkEnv* ev, const void* k) const override { return *static_cast<const uint32_t*>(k); }
  bool AddInt(morkEnv* ev, uint32_t inKey, const void* inVal) { return Put(ev, &inKey, inVal, nullptr, nullptr, nullptr); }
  bool CutInt(morkEnv* ev, uint32_t inKey) { return Cut(ev, &inKey, nullptr, nullptr, nullptr); }
  bool GetInt(morkEnv* ev, uint32_t inKey, void* outVal) { return Get(ev, &inKey, nullptr, outVal, nullptr); }
  bool HasInt(morkEnv* ev, uint32_t inKey) { return Get(ev, &inKey, nullptr, nullptr, nullptr); }
};

// Token -> node, holding a strong reference to each node.
class morkNodeMap : public morkIntMap {
 public:
  morkNodeMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  ~morkNodeMap() override;
  void CloseSelf(morkEnv* ev) override;
  bool AddNode(morkEnv* ev, mdb_token inToken, morkNode* ioNode);
  bool CutNode(morkEnv* ev, mdb_token inToken);
  morkNode* GetNode(morkEnv* ev, mdb_token inToken);
  uint32_t CutAllNodes(morkEnv* ev);
};

class morkRowSpace;
class morkRowSpaceMap : public morkNodeMap {
 public:
  morkRowSpaceMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  morkRowSpace* GetRowSpace(morkEnv* ev, mdb_scope inScope);
};

class morkAtomSpace;
class morkAtomSpaceMap : public morkNodeMap {
 public:
  morkAtomSpaceMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  morkAtomSpace* GetAtomSpace(morkEnv* ev, mdb_scope inScope);
};

// Bead pointer keys (no values), hashed and compared by color. Holds a
// strong reference to each bead.
class morkBeadMap : public morkMap {
 public:
  morkBeadMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  ~morkBeadMap() override;
  void CloseSelf(morkEnv* ev) override;
  bool Equal(morkEnv* ev, const void* a, const void* b) const override;
  uint32_t Hash(morkEnv* ev, const void* k) const override;
  bool AddBead(morkEnv* ev, morkBead* ioBead);
  bool CutBead(morkEnv* ev, mdb_id inColor);
  morkBead* GetBead(morkEnv* ev, mdb_id inColor);
  uint32_t CutAllBeads(morkEnv* ev);
};

class morkTableMap : public morkBeadMap {
 public:
  morkTableMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  morkTable* GetTable(morkEnv* ev, mdb_id inTid);
  bool AddTable(morkEnv* ev, morkTable* ioTable);
};

// A large table's rows by oid: row pointers in open addressing (linear
// probing; a cut closes its gap, so there are no tombstones), 8 bytes a
// slot and at most three quarters full, where a chained map took 28 bytes
// a slot. The owner passes the heap the slots come from each time.
class morkRowMap {
 public:
  morkRowMap() = default;
  morkRowMap(const morkRowMap&) = delete;
  morkRowMap& operator=(const morkRowMap&) = delete;

  bool IsMade() const { return mRowMap_Slots != nullptr; }
  bool Make(morkEnv* ev, nsIMdbHeap* ioHeap, uint32_t inCount);  // room for inCount rows
  void Close(morkEnv* ev, nsIMdbHeap* ioHeap);
  // A row of the same oid is replaced.
  bool AddRow(morkEnv* ev, nsIMdbHeap* ioHeap, morkRow* ioRow);
  morkRow* CutRow(const morkRow* ioRow);  // the member of the row's oid, or null
  morkRow* GetOid(const mdbOid* inOid) const;
  void CutAll();
  uint32_t Count() const { return mRowMap_Fill; }
  uint32_t Slots() const { return mRowMap_Slots ? mRowMap_Mask + 1 : 0; }

 private:
  bool Grow(morkEnv* ev, nsIMdbHeap* ioHeap, uint32_t inSlots);
  uint32_t HomeOf(const mdbOid& inOid) const;
  uint32_t FindSlot(const mdbOid& inOid) const;  // the member's slot, or the empty one where it goes

  morkRow** mRowMap_Slots = nullptr;
  uint32_t mRowMap_Mask = 0;
  uint32_t mRowMap_Fill = 0;
};

class morkProbeMap : public morkNode {
 public:
  nsIMdbHeap* sMap_Heap;
  uint8_t* sMap_Keys;
  uint8_t* sMap_Vals;
  uint32_t sMap_Seed;
  uint32_t sMap_Slots;
  uint32_t sMap_Fill;
  uint32_t sMap_KeySize;
  uint32_t sMap_ValSize;
  uint8_t sMap_KeyIsIP;
  uint8_t sMap_ValIsIP;
  uint32_t sProbeMap_MaxFill;
  uint8_t sProbeMap_LazyClearOnAdd;
  uint8_t sProbeMap_ZeroIsClearKey;
  uint8_t sProbeMap_HalfLoad;  // grow past half full instead of six sevenths
  uint32_t sProbeMap_Tag;

  morkProbeMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioNodeHeap, uint32_t inKeySize,
               uint32_t inValSize, nsIMdbHeap* ioMapHeap, uint32_t inSlots, bool inZeroIsClearKey);
  ~morkProbeMap() override;
  void CloseSelf(morkEnv* ev) override;

  // 0 hit, 1 occupied by another key, anything else empty.
  virtual int TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const;
  virtual uint32_t HashKey(morkEnv* ev, const void* inKey) const = 0;
  virtual uint32_t RehashKey(morkEnv* ev, const void* inSlotKey) const { return HashKey(ev, inSlotKey); }
  virtual bool IsKeyEmpty(morkEnv* ev, const void* inSlotKey) const;
  virtual void ClearKeys(morkEnv* ev, void* ioKeys, uint32_t inCount) const;

  bool GoodProbeMap() const { return sProbeMap_Tag == morkProbeMap_kTag; }
  bool ProbePut(morkEnv* ev, const void* inKey, const void* inVal, void* outKey, void* outVal);
  bool ProbeGet(morkEnv* ev, const void* inKey, void* outKey, void* outVal);
  bool ProbeCut(morkEnv* ev, const void* inKey);
  // Grows ahead of inCount more members, so a bulk fill rehashes once.
  bool ProbeReserve(morkEnv* ev, uint32_t inCount);
  uint32_t ProbeCutAll(morkEnv* ev);

  uint8_t* KeyAt(uint32_t i) const { return sMap_Keys + size_t(i) * sMap_KeySize; }
  uint8_t* ValAt(uint32_t i) const { return sMap_ValSize ? sMap_Vals + size_t(i) * sMap_ValSize : nullptr; }
  // Index of the slot holding the key or of the empty slot where it goes; -1 on error.
  int64_t FindSlot(morkEnv* ev, const void* inKey, bool* outHit) const;
  // For the atom maps, which hold the bulk of a store and are probed for
  // every cell read: short probe runs matter more than slots.
  void UseHalfLoad() {
    sProbeMap_HalfLoad = 1;
    sProbeMap_MaxFill = MaxFillFor(sMap_Slots);
  }
  uint32_t MaxFillFor(uint32_t inSlots) const {
    return sProbeMap_HalfLoad ? inSlots / 2 : inSlots - inSlots / 7 - 1;
  }

 protected:
  bool CheckProbeMap(morkEnv* ev) const;
  void LazyClear(morkEnv* ev);
  // ProbePut of a key a look-up has just missed, into the empty slot that
  // look-up ended on (nothing put since): no second probe.
  void PutInEmptySlot(morkEnv* ev, uint32_t inSlot, const void* inKey);

 private:
  bool Grow(morkEnv* ev, uint32_t inMinSlots = 0);
};

class morkProbeMapIter {
 public:
  morkProbeMap* sProbeMapIter_Map;
  uint32_t sProbeMapIter_Seed;
  int64_t sProbeMapIter_HereIx;  // -1 before the first
  morkProbeMapIter(morkEnv* ev, morkProbeMap* ioMap);
  bool First(morkEnv* ev, void* outKey, void* outVal);
  bool Next(morkEnv* ev, void* outKey, void* outVal);
  void* FirstKeyPtr(morkEnv* ev);
  void* NextKeyPtr(morkEnv* ev);
  void* FirstValPtr(morkEnv* ev);
  void* NextValPtr(morkEnv* ev);
};

// Bead pointer keys, zero is a clear key, by color.
class morkBeadProbeMap : public morkProbeMap {
 public:
  morkBeadProbeMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  int TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const override;
  uint32_t HashKey(morkEnv* ev, const void* inKey) const override;
  bool AddBead(morkEnv* ev, morkBead* ioBead) { return ProbePut(ev, &ioBead, nullptr, nullptr, nullptr); }
  morkBead* GetBead(morkEnv* ev, mdb_id inColor);
};

// Row pointer keys, zero is a clear key, by oid.
class morkRowProbeMap : public morkProbeMap {
 public:
  morkRowProbeMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap,
                  uint32_t inSlots);
  int TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const override;
  uint32_t HashKey(morkEnv* ev, const void* inKey) const override;
  bool AddRow(morkEnv* ev, morkRow* ioRow) { return ProbePut(ev, &ioRow, nullptr, nullptr, nullptr); }
  morkRow* GetOid(morkEnv* ev, const mdbOid* inOid);
};
