// Atoms: immutable byte strings holding every cell value and every column
// or scope name. Anonymous atoms belong to one cell; book atoms have an id in
// an atom space and are shared by all cells holding the same bytes.
#pragma once

#include <memory>
#include <vector>
#include "morkMap.h"
#include "morkMemory.h"
#include "morkSpace.h"

class morkAtomSpace;
class morkStore;

#define morkAtom_kKindSmallAnon 'a'
#define morkAtom_kKindBigAnon 'A'
#define morkAtom_kKindSmallBook 'b'
#define morkAtom_kKindBigBook 'B'
#define morkAtom_kKindFarBook 'f'  // lookup key only, never stored
#define morkAtom_kChangeToWrite 'a'
#define morkAtom_kMaxCellUses 0xFF

class morkAtom {
 public:
  uint8_t mAtom_Kind;
  uint8_t mAtom_CellUses;
  uint8_t mAtom_Change;
  uint8_t mAtom_Scope;  // book atoms: the scope of their atom space (always below 0x80)
  mdb_cscode mAtom_Form;
  uint32_t mAtom_Size;

  bool IsAnon() const { return mAtom_Kind == morkAtom_kKindSmallAnon || mAtom_Kind == morkAtom_kKindBigAnon; }
  bool IsBook() const {
    return mAtom_Kind == morkAtom_kKindSmallBook || mAtom_Kind == morkAtom_kKindBigBook ||
           mAtom_Kind == morkAtom_kKindFarBook;
  }
  bool IsStoredBook() const { return mAtom_Kind == morkAtom_kKindSmallBook || mAtom_Kind == morkAtom_kKindBigBook; }
  bool IsKnownKind() const { return IsAnon() || IsBook(); }
  inline const uint8_t* Body() const;
  // The bytes of an atom a cell holds (anonymous or a stored book atom,
  // never a look-up key), without Body()'s test of every kind.
  inline const uint8_t* HeldBody() const;
  mdb_id AtomId() const;  // 0 for anonymous atoms
  mdb_scope AtomScope() const { return IsBook() ? mAtom_Scope : 0; }
  bool IsToWrite() const { return mAtom_Change == morkAtom_kChangeToWrite; }
  void SetToWrite() { mAtom_Change = morkAtom_kChangeToWrite; }
  void ClearToWrite() { mAtom_Change = 0; }

  void AddCellUse(morkEnv* ev) {
    if (mAtom_CellUses < morkAtom_kMaxCellUses) ++mAtom_CellUses;  // 255 sticks: shared atoms are never freed
  }
  void CutCellUse(morkEnv* ev);

  // Copies into the caller's buffer (growing it through mYarn_Grow when set).
  static void GetYarn(const morkAtom* inAtom, mdbYarn* outYarn);
  // Points the yarn at the stored bytes.
  static void AliasYarn(const morkAtom* inAtom, mdbYarn* outYarn);
  static bool EqualBytes(const morkAtom* inAtom, const void* inBuf, uint32_t inSize);
};

// The bytes of anonymous atoms follow the 12-byte header, those of stored
// book atoms the 16-byte one; atoms are the bulk of a store, so no padding.
class morkAnonAtom : public morkAtom {
 public:
  static size_t SizeFor(uint32_t inSize) { return sizeof(morkAtom) + inSize; }
  uint8_t* AnonBody() { return reinterpret_cast<uint8_t*>(this) + sizeof(morkAtom); }
};

class morkBookAtom : public morkAtom {
 public:
  mdb_id mBookAtom_Id;
  static uint32_t HashBody(const uint8_t* inBody, uint32_t inSize);
  uint32_t HashAid() const { return mBookAtom_Id; }
  bool EqualAid(const morkBookAtom* inOther) const { return mBookAtom_Id == inOther->mBookAtom_Id; }
  uint32_t HashFormAndBody() const { return HashBody(Body(), mAtom_Size); }
  bool EqualFormAndBody(const morkBookAtom* inOther) const;
};

class morkStoredBookAtom : public morkBookAtom {
 public:
  static size_t SizeFor(uint32_t inSize) { return sizeof(morkBookAtom) + inSize; }
  uint8_t* StoredBody() { return reinterpret_cast<uint8_t*>(this) + sizeof(morkBookAtom); }
};
static_assert(sizeof(morkAtom) == 12 && sizeof(morkBookAtom) == 16, "atom headers are packed");

// A book atom whose bytes live elsewhere: the key of body lookups.
class morkFarBookAtom : public morkBookAtom {
 public:
  const uint8_t* mFarBookAtom_Body;
  void InitFarBookAtom(const void* inBuf, uint32_t inSize, mdb_cscode inForm, mdb_scope inScope, mdb_id inId) {
    mAtom_Kind = morkAtom_kKindFarBook;
    mAtom_CellUses = 0;
    mAtom_Change = 0;
    mAtom_Scope = uint8_t(inScope);
    mAtom_Form = inForm;
    mAtom_Size = inSize;
    mBookAtom_Id = inId;
    mFarBookAtom_Body = static_cast<const uint8_t*>(inBuf);
  }
};

inline const uint8_t* morkAtom::Body() const {
  if (mAtom_Kind == morkAtom_kKindSmallAnon || mAtom_Kind == morkAtom_kKindBigAnon)
    return reinterpret_cast<const uint8_t*>(this) + sizeof(morkAtom);
  if (mAtom_Kind == morkAtom_kKindSmallBook || mAtom_Kind == morkAtom_kKindBigBook)
    return reinterpret_cast<const uint8_t*>(this) + sizeof(morkBookAtom);
  if (mAtom_Kind == morkAtom_kKindFarBook) return static_cast<const morkFarBookAtom*>(this)->mFarBookAtom_Body;
  return nullptr;
}

inline const uint8_t* morkAtom::HeldBody() const {
  TW_ASSERT(IsAnon() || IsStoredBook(), "a cell holds an anonymous or stored book atom");
  return reinterpret_cast<const uint8_t*>(this) + (IsAnon() ? sizeof(morkAtom) : sizeof(morkBookAtom));
}

// Book atoms by id. Ids are mostly dense from 0x80 up, so they index an
// array directly (no probing, and in-order ids stay in cache order); ids
// far beyond the count go to the probe map, whose key is the id itself
// (ids are never 0, so 0 marks an empty slot). The array is made of fixed
// chunks, each made when an id first lands in it: it grows without a copy
// and holds at most one chunk more than its ids need.
class morkAtomAidMap : public morkProbeMap {
 public:
  static constexpr uint32_t kChunkShift = 12;
  static constexpr uint32_t kChunkSize = 1u << kChunkShift;
  std::vector<std::unique_ptr<uint32_t[]>> mAtomAidMap_Dense;  // chunks of atom arena refs
  uint32_t mAtomAidMap_DenseCount = 0;
  // One past the highest id in the array: a walk of a small store stops
  // there instead of visiting every slot of its chunk.
  mdb_id mAtomAidMap_DenseEnd = 0;
  size_t DenseSize() const { return mAtomAidMap_Dense.size() << kChunkShift; }
  void NoteDenseId(mdb_id inAid) {
    if (inAid >= mAtomAidMap_DenseEnd) mAtomAidMap_DenseEnd = inAid + 1;
  }
  // Bounds of the ids in the probe map, so most misses skip probing.
  mdb_id mAtomAidMap_SparseLow = 0xFFFFFFFFu;
  mdb_id mAtomAidMap_SparseHigh = 0;
  uint32_t AtomCount() const { return mAtomAidMap_DenseCount + sMap_Fill; }
  template <class F>
  void ForEachAtom(morkEnv* ev, F&& aVisit) {
    // Atoms are scattered through the zone: fetch a few ahead.
    const size_t chunks = mAtomAidMap_Dense.size();
    for (size_t c = 0; c < chunks; ++c) {
      const size_t base = c << kChunkShift;
      if (base >= mAtomAidMap_DenseEnd) break;
      const uint32_t* d = mAtomAidMap_Dense[c].get();
      if (!d) continue;
      const uint32_t end = mAtomAidMap_DenseEnd - base < kChunkSize ? uint32_t(mAtomAidMap_DenseEnd - base) : kChunkSize;
      for (uint32_t i = 0; i < end; ++i) {
        if (i + 8 < end && d[i + 8]) __builtin_prefetch(morkAtomArena::FromRef(d[i + 8]));
        if (d[i]) aVisit(static_cast<morkBookAtom*>(morkAtomArena::FromRef(d[i])));
      }
    }
    morkProbeMapIter i(ev, this);
    for (void* v = i.FirstValPtr(ev); v; v = i.NextValPtr(ev)) aVisit(static_cast<morkBookAtom*>(v));
  }

  morkAtomAidMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  uint32_t HashKey(morkEnv* ev, const void* inKey) const override;
  int TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const override {
    uint32_t slot, key;
    std::memcpy(&slot, inSlotKey, 4);
    std::memcpy(&key, inKey, 4);
    return slot == key ? 0 : (slot ? 1 : 2);
  }
  bool IsKeyEmpty(morkEnv* ev, const void* inSlotKey) const override {
    uint32_t slot;
    std::memcpy(&slot, inSlotKey, 4);
    return slot == 0;
  }
  bool AddAtom(morkEnv* ev, morkBookAtom* ioAtom);
  // The array slot of an id AddAtom keeps in the array (its chunk made as
  // needed), or null for an id it keeps in the probe map and on no memory.
  uint32_t* DenseSlot(morkEnv* ev, mdb_id inAid) {
    const size_t chunk = inAid >> kChunkShift;
    if (chunk < mAtomAidMap_Dense.size() && mAtomAidMap_Dense[chunk])
      return &mAtomAidMap_Dense[chunk][inAid & (kChunkSize - 1)];
    return NewDenseSlot(ev, inAid);
  }
  uint32_t* NewDenseSlot(morkEnv* ev, mdb_id inAid);  // DenseSlot past the chunks made
  morkBookAtom* GetAid(morkEnv* ev, mdb_id inAid) {
    const size_t chunk = inAid >> kChunkShift;
    if (chunk < mAtomAidMap_Dense.size() && mAtomAidMap_Dense[chunk]) {
      if (uint32_t ref = mAtomAidMap_Dense[chunk][inAid & (kChunkSize - 1)])
        return static_cast<morkBookAtom*>(morkAtomArena::FromRef(ref));
    }
    return sMap_Fill && inAid >= mAtomAidMap_SparseLow && inAid <= mAtomAidMap_SparseHigh ? GetSparse(ev, inAid)
                                                                                         : nullptr;
  }
  morkBookAtom* GetSparse(morkEnv* ev, mdb_id inAid);
};

// Book atoms by bytes and form. A slot is the mixed hash and the atom's id,
// 8 bytes (the space's id map holds the atom), so the index of a large book
// stays small, growing never rehashes bytes and most probes never touch an
// atom. Ids are never 0: 0 marks an empty slot, and in a look-up key, the
// atom being looked for.
struct morkBodyKey {
  uint32_t mBodyKey_Hash;
  mdb_id mBodyKey_Id;
};
static_assert(sizeof(morkBodyKey) == 8, "body index slots are packed");

#define morkAtomBodyMap_kBatch 256

// Where a look-up by bytes that found nothing ended.
struct morkBodyMiss {
  bool mMiss_Valid = false;
  uint32_t mMiss_Hash = 0;
  uint32_t mMiss_Slot = 0;
  uint32_t mMiss_Seed = 0;
  uint32_t mMiss_Slots = 0;
};

class morkAtomBodyMap : public morkProbeMap {
 public:
  morkAtomBodyMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap,
                  morkAtomAidMap* ioAids);
  int TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const override;
  uint32_t HashKey(morkEnv* ev, const void* inKey) const override;
  bool IsKeyEmpty(morkEnv* ev, const void* inSlotKey) const override {
    return !static_cast<const morkBodyKey*>(inSlotKey)->mBodyKey_Id;
  }
  bool AddAtom(morkEnv* ev, morkBookAtom* ioAtom);
  // Puts keys already hashed, in order (a later equal body replaces an earlier one).
  void PutKeys(morkEnv* ev, const morkBodyKey* inKeys, uint32_t inCount);
  // On a miss, fills outMiss (when given) with where the bytes would go.
  morkBookAtom* GetAtom(morkEnv* ev, const morkBookAtom* inKeyAtom, morkBodyMiss* outMiss = nullptr);
  // AddAtom of a new atom holding the bytes a GetAtom missed: their hash
  // and the empty slot the look-up ended on are used as they are when
  // nothing was put in between.
  bool AddMissedAtom(morkEnv* ev, morkBookAtom* ioAtom, const morkBodyMiss& inMiss);
  static uint32_t MixedHash(const morkBookAtom* inAtom);

 private:
  morkAtomAidMap* mAtomBodyMap_Aids;         // the space's, which outlives this map
  const morkBookAtom* mAtomBodyMap_Sought;   // the atom of a look-up key (id 0)
};

#define morkAtomSpace_kMinUnderId 0x80
#define morkAtomSpace_kMinOverId 0x1000

class morkAtomSpace : public morkSpace {
 public:
  mdb_id mAtomSpace_HighUnderId;
  mdb_id mAtomSpace_HighOverId;
  morkAtomAidMap mAtomSpace_AtomAids;
  morkAtomBodyMap mAtomSpace_AtomBodies;
  // Reading a file fills only the id map; the body map is built on the
  // first look-up by bytes, so opening and reading never pays for it.
  uint8_t mAtomSpace_BodiesIndexed;

  morkAtomSpace(morkEnv* ev, const morkUsage& inUsage, mdb_scope inScope, morkStore* ioStore, nsIMdbHeap* ioNodeHeap,
                nsIMdbHeap* ioSlotHeap);
  ~morkAtomSpace() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsAtomSpace() const { return IsNode() && mNode_ClassTag == morkClass_kAtomSpace; }

  // A new book atom with the next free id; null when none was found.
  // inMiss, when given, is what FindByBody left for these same bytes.
  morkBookAtom* MakeBookAtomCopy(morkEnv* ev, const morkFarBookAtom& inAtom, const morkBodyMiss* inMiss = nullptr);
  // The book atom of a file's dict entry: made with the given id, or the one
  // the id already names when its bytes and form are the same (outMade
  // false); a different one is an error.
  morkBookAtom* MakeAliasAtom(morkEnv* ev, mdb_id inAid, const void* inBuf, uint32_t inSize, mdb_cscode inForm,
                              bool* outMade);
  morkBookAtom* FindByBody(morkEnv* ev, const morkFarBookAtom& inAtom, morkBodyMiss* outMiss = nullptr);
  morkBookAtom* FindById(morkEnv* ev, mdb_id inAid) { return mAtomSpace_AtomAids.GetAid(ev, inAid); }
  // Flags every atom to be written; returns how many.
  uint32_t FlagAllAtomsToWrite(morkEnv* ev);
};
