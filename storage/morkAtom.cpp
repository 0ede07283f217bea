/*
 * Reads and compares atoms, and makes, finds and indexes the book atoms of a space. The id map
 * holds references to the atoms; the body map holds just hashes and ids and reaches the bytes
 * through the id map, so an atom has to enter the id map first. MakeAliasAtom is given an id and
 * MakeBookAtomCopy picks one; both take memory from the store's pool. FindByBody fills the body
 * map late when needed, and the miss it records can spare MakeBookAtomCopy a second probe.
 */
#include "morkAtom.h"
#include <new>
#include "morkEnv.h"
#include "morkPool.h"
#include "morkStore.h"

// The cast holds only after IsBook(), since an anonymous atom has its bytes where the id would be.
// A far look-up key counts as a book atom, so its id is returned too.
mdb_id morkAtom::AtomId() const { return IsBook() ? static_cast<const morkBookAtom*>(this)->mBookAtom_Id : 0; }

void morkAtom::CutCellUse(morkEnv* ev) {
  // A count of 0 stays 0 instead of wrapping to 255. A count of 255 is not lowered either: uses
  // past it were never counted, so the true number is unknown.
  if (mAtom_CellUses == 0) ev->ReportWarning("mAtom_CellUses underflow");
  else if (mAtom_CellUses < morkAtom_kMaxCellUses) --mAtom_CellUses;
}

// Copies what fits and reports the rest: a 10-byte atom read into a 4-byte buffer with no grow
// function gives a fill of 4 and a more of 6. A null atom reads as empty with form 0.
void morkAtom::GetYarn(const morkAtom* inAtom, mdbYarn* outYarn) {
  uint32_t size = inAtom ? inAtom->mAtom_Size : 0;
  const uint8_t* body = inAtom ? inAtom->Body() : nullptr;
  if (size > outYarn->mYarn_Size && outYarn->mYarn_Grow) (*outYarn->mYarn_Grow)(outYarn, size);
  uint32_t n = size;
  // Buffer and size are read after the grow call, which may have changed both. With no buffer
  // nothing is copied and the whole size ends up in mYarn_More.
  if (!outYarn->mYarn_Buf) n = 0;
  else if (n > outYarn->mYarn_Size) n = outYarn->mYarn_Size;
  if (n) std::memcpy(outYarn->mYarn_Buf, body, n);
  outYarn->mYarn_Fill = n;
  outYarn->mYarn_More = size - n;
  outYarn->mYarn_Form = inAtom ? inAtom->mAtom_Form : 0;
}

// No bytes are copied, so the yarn is good only while the atom's memory lives, and its buffer must
// not be written to although the const is cast away.
void morkAtom::AliasYarn(const morkAtom* inAtom, mdbYarn* outYarn) {
  outYarn->mYarn_More = 0;
  if (inAtom) {
    outYarn->mYarn_Buf = const_cast<uint8_t*>(inAtom->Body());
    outYarn->mYarn_Fill = outYarn->mYarn_Size = inAtom->mAtom_Size;
    outYarn->mYarn_Form = inAtom->mAtom_Form;
  } else {
    outYarn->mYarn_Buf = nullptr;
    outYarn->mYarn_Fill = outYarn->mYarn_Size = 0;
    outYarn->mYarn_Form = 0;
  }
  // Clearing the grow function keeps a later fill of this yarn from trying to resize memory that
  // belongs to the atom.
  outYarn->mYarn_Grow = nullptr;
}

bool morkAtom::EqualBytes(const morkAtom* inAtom, const void* inBuf, uint32_t inSize) {
  uint32_t size = inAtom ? inAtom->mAtom_Size : 0;
  if (size != inSize) return false;
  // A null atom equals an empty buffer; testing the size first keeps both pointers unread in that
  // case.
  return !size || std::memcmp(inAtom->Body(), inBuf, size) == 0;
}

uint32_t morkBookAtom::HashBody(const uint8_t* inBody, uint32_t inSize) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < inSize; ++i) {
    h = (h << 4) + inBody[i];
    // The top four bits are folded into bits 4 to 7 and then cleared, so the result stays below
    // 2^28. Bytes 0x61, 0x62 give 0x61, then 0x610 + 0x62 = 0x672, with nothing to fold.
    uint32_t top = h & 0xF0000000u;
    if (top) {
      h ^= top >> 24;
      h &= ~top;
    }
  }
  return h;
}

bool morkBookAtom::EqualFormAndBody(const morkBookAtom* inOther) const {
  if (mAtom_Size != inOther->mAtom_Size) return false;
  if (!mAtom_Size) return true;  // empty bodies are equal whatever their forms
  return mAtom_Form == inOther->mAtom_Form && std::memcmp(Body(), inOther->Body(), mAtom_Size) == 0;
}

// ----- atom maps

morkAtomAidMap::morkAtomAidMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkProbeMap(ev, inUsage, ioHeap, sizeof(mdb_id), sizeof(morkBookAtom*), ioSlotHeap, 23, true) {
  UseHalfLoad();
  if (ev->Good()) mNode_ClassTag = morkClass_kAtomAidMap;
}

uint32_t morkAtomAidMap::HashKey(morkEnv* ev, const void* inKey) const {
  // Ids come in any order after a rewrite; an unmixed id modulo the table
  // size forms long clusters under linear probing.
  uint32_t h;
  std::memcpy(&h, inKey, sizeof(h));
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// Null means either that the id belongs in the probe map or that memory ran out; callers tell the
// two apart by ev->Bad(). In an empty map id 65536 still gets a slot, while 65537 does not.
uint32_t* morkAtomAidMap::NewDenseSlot(morkEnv* ev, mdb_id inAid) {
  // Dense while the array stays within a few slots per atom.
  if (inAid >= DenseSize() && uint64_t(inAid) > 4ull * AtomCount() + 65536) return nullptr;
  const size_t chunk = inAid >> kChunkShift;
  // Growing the vector adds null chunks only, so a gap in the ids costs one pointer per 4096 ids.
  if (chunk >= mAtomAidMap_Dense.size()) mAtomAidMap_Dense.resize(chunk + 1);
  std::unique_ptr<uint32_t[]>& slots = mAtomAidMap_Dense[chunk];
  if (!slots) {
    // The trailing parentheses zero the chunk, which matters because a 0 reference marks a free
    // slot.
    slots.reset(new (std::nothrow) uint32_t[kChunkSize]());
    if (!slots) {
      ev->OutOfMemoryError();
      return nullptr;
    }
  }
  return &slots[inAid & (kChunkSize - 1)];
}

bool morkAtomAidMap::AddAtom(morkEnv* ev, morkBookAtom* ioAtom) {
  mdb_id id = ioAtom->mBookAtom_Id;
  if (uint32_t* slot = DenseSlot(ev, id)) {
    // Replacing the atom of an id already in the array must not raise the count, which AtomCount()
    // relies on.
    if (!*slot) ++mAtomAidMap_DenseCount;
    *slot = morkAtomArena::ToRef(ioAtom);
    NoteDenseId(id);
    return true;
  }
  if (ev->Bad()) return false;
  // GetAid skips the probe map for ids outside these bounds, so they have to widen with each id
  // put there or the atom could not be found.
  if (id < mAtomAidMap_SparseLow) mAtomAidMap_SparseLow = id;
  if (id > mAtomAidMap_SparseHigh) mAtomAidMap_SparseHigh = id;
  return ProbePut(ev, &ioAtom->mBookAtom_Id, &ioAtom, nullptr, nullptr);
}

morkBookAtom* morkAtomAidMap::GetSparse(morkEnv* ev, mdb_id inAid) {
  // An id of 0 would match the first empty slot in TestSlot and look like a hit.
  if (!inAid) return nullptr;
  morkBookAtom* found = nullptr;
  ProbeGet(ev, &inAid, nullptr, &found);
  return found;
}

morkAtomBodyMap::morkAtomBodyMap(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap,
                                 morkAtomAidMap* ioAids)
    : morkProbeMap(ev, inUsage, ioHeap, sizeof(morkBodyKey), 0, ioSlotHeap, 23, true),
      mAtomBodyMap_Aids(ioAids),
      mAtomBodyMap_Sought(nullptr) {
  UseHalfLoad();
  if (ev->Good()) mNode_ClassTag = morkClass_kAtomBodyMap;
}

// The form is left out of the hash, so atoms with equal bytes but different forms collide and
// EqualFormAndBody separates them. Empty atoms, equal whatever their forms, need this to hash
// alike.
uint32_t morkAtomBodyMap::MixedHash(const morkBookAtom* inAtom) {
  // Eight bytes a step, mixed by multiplication: similar texts (subjects,
  // addresses, message ids) must not share hashes, or linear probing runs
  // into long clusters and compares bodies.
  const uint8_t* p = inAtom->Body();
  uint32_t n = inAtom->mAtom_Size;
  // Starting from the length keeps a short body apart from the same body with trailing zero bytes,
  // which the zero-padded tail below would otherwise make equal.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ (w * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  // The last 1 to 7 bytes are padded to a full word: a 20-byte body takes two steps above and
  // leaves 4 bytes here.
  if (n) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ (w * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return uint32_t(h);
}

// Returns 0 for a match, 1 for a slot taken by another body and 2 for an empty slot. Hashes and
// ids are compared first, so atoms are fetched only when the hashes agree and the ids differ.
int morkAtomBodyMap::TestSlot(morkEnv* ev, const void* inSlotKey, const void* inKey) const {
  const morkBodyKey* s = static_cast<const morkBodyKey*>(inSlotKey);
  if (!s->mBodyKey_Id) return 2;
  const morkBodyKey* k = static_cast<const morkBodyKey*>(inKey);
  if (s->mBodyKey_Hash != k->mBodyKey_Hash) return 1;
  if (s->mBodyKey_Id == k->mBodyKey_Id) return 0;
  const morkBookAtom* slotAtom = mAtomBodyMap_Aids->GetAid(ev, s->mBodyKey_Id);
  const morkBookAtom* keyAtom = k->mBodyKey_Id ? mAtomBodyMap_Aids->GetAid(ev, k->mBodyKey_Id) : mAtomBodyMap_Sought;
  return slotAtom && keyAtom && slotAtom->EqualFormAndBody(keyAtom) ? 0 : 1;
}

uint32_t morkAtomBodyMap::HashKey(morkEnv* ev, const void* inKey) const {
  return static_cast<const morkBodyKey*>(inKey)->mBodyKey_Hash;
}

void morkAtomBodyMap::PutKeys(morkEnv* ev, const morkBodyKey* inKeys, uint32_t inCount) {
  const uint32_t ahead = 8;
  const uint32_t slots = sMap_Slots;
  auto fetch = [&](uint32_t i) {
    // The prefetch changes no data; the bound on i lets the loops below ask past the end of the
    // batch.
    if (slots && i < inCount) __builtin_prefetch(KeyAt(inKeys[i].mBodyKey_Hash % slots), 1);
  };
  for (uint32_t i = 0; i < ahead; ++i) fetch(i);
  for (uint32_t i = 0; i < inCount && ev->Good(); ++i) {
    fetch(i + ahead);
    ProbePut(ev, inKeys + i, nullptr, nullptr, nullptr);
  }
}

bool morkAtomBodyMap::AddAtom(morkEnv* ev, morkBookAtom* ioAtom) {
  if (!ioAtom->mBookAtom_Id) return false;
  morkBodyKey key = {MixedHash(ioAtom), ioAtom->mBookAtom_Id};
  return ProbePut(ev, &key, nullptr, nullptr, nullptr);
}

bool morkAtomBodyMap::AddMissedAtom(morkEnv* ev, morkBookAtom* ioAtom, const morkBodyMiss& inMiss) {
  // The recorded slot is usable only while the table has the same seed and slot count as at the
  // look-up. Otherwise AddAtom hashes and probes afresh, which is slower but gives a right place.
  if (!ioAtom->mBookAtom_Id || !inMiss.mMiss_Valid || inMiss.mMiss_Seed != sMap_Seed ||
      inMiss.mMiss_Slots != sMap_Slots || !CheckProbeMap(ev))
    return AddAtom(ev, ioAtom);
  morkBodyKey key = {inMiss.mMiss_Hash, ioAtom->mBookAtom_Id};
  PutInEmptySlot(ev, inMiss.mMiss_Slot, &key);
  return true;
}

morkBookAtom* morkAtomBodyMap::GetAtom(morkEnv* ev, const morkBookAtom* inKeyAtom, morkBodyMiss* outMiss) {
  // The probe of ProbeGet and TestSlot, without a virtual call per slot:
  // every value a summary stores is looked up here, and most are new.
  if (!CheckProbeMap(ev)) return nullptr;
  // Pending clearing has to be done before the slots are read directly below.
  LazyClear(ev);
  const uint32_t slots = sMap_Slots;
  if (!slots) return nullptr;
  const uint32_t hash = MixedHash(inKeyAtom);
  const morkBodyKey* keys = reinterpret_cast<const morkBodyKey*>(sMap_Keys);
  uint32_t i = hash % slots;
  for (uint32_t n = 0; n < slots; ++n) {
    const morkBodyKey& k = keys[i];
    if (!k.mBodyKey_Id) {
      // An empty slot ends the probe, since a put would have used it. With 23 slots and hash 50
      // the walk starts at slot 4, and after slot 22 it goes on at 0.
      if (outMiss) *outMiss = {true, hash, i, sMap_Seed, slots};
      return nullptr;
    }
    if (k.mBodyKey_Hash == hash) {
      morkBookAtom* atom = mAtomBodyMap_Aids->GetAid(ev, k.mBodyKey_Id);
      if (atom && atom->EqualFormAndBody(inKeyAtom)) return atom;
    }
    if (++i == slots) i = 0;
  }
  // Reached only when each slot is taken and none matched; outMiss is left as it was.
  ev->ReportError("wrap without void morkProbeMap slot");
  return nullptr;
}

// ----- spaces

morkSpace::morkSpace(morkEnv* ev, const morkUsage& inUsage, mdb_scope inScope, morkStore* ioStore,
                     nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkBead(ev, inUsage, ioHeap, inScope),
      mSpace_Store(nullptr),
      mSpace_DoAutoIDs(0),
      mSpace_HaveDoneAutoIDs(0),
      mSpace_CanDirty(0) {
  if (!ev->Good()) return;
  if (!ioStore || !ioSlotHeap) {
    ev->NilPointerError();
    return;
  }
  // The store is set only once both pointers are known to be non-null, so after a failed
  // construction mSpace_Store is null, which the atom makers test for.
  mSpace_Store = ioStore;
  // This is a copy taken at construction; MaybeDirtyStoreAndSpace reads the store's current flag
  // instead.
  mSpace_CanDirty = ioStore->mStore_CanDirty;
  if (mSpace_CanDirty) {
    ioStore->SetNodeDirty();
    SetNodeDirty();
  }
  mNode_ClassTag = morkClass_kSpace;
}

morkSpace::~morkSpace() {}

void morkSpace::CloseSelf(morkEnv* ev) {
  mSpace_Store = nullptr;
  morkBead::CloseSelf(ev);
}

void morkSpace::MaybeDirtyStoreAndSpace() {
  if (mSpace_Store && mSpace_Store->mStore_CanDirty) {
    mSpace_Store->SetNodeDirty();
    SetNodeDirty();
  }
}

morkAtomSpace::morkAtomSpace(morkEnv* ev, const morkUsage& inUsage, mdb_scope inScope, morkStore* ioStore,
                             nsIMdbHeap* ioNodeHeap, nsIMdbHeap* ioSlotHeap)
    : morkSpace(ev, inUsage, inScope, ioStore, ioNodeHeap, ioSlotHeap),
      mAtomSpace_HighUnderId(morkAtomSpace_kMinUnderId),
      mAtomSpace_HighOverId(morkAtomSpace_kMinOverId),
      mAtomSpace_AtomAids(ev, morkUsage::kMember(), nullptr, ioSlotHeap),
      mAtomSpace_AtomBodies(ev, morkUsage::kMember(), nullptr, ioSlotHeap, &mAtomSpace_AtomAids),
      mAtomSpace_BodiesIndexed(ioStore ? ioStore->mStore_CanDirty : 1) {
  if (!ev->Good()) return;
  // Scopes 1 to 0x7F are accepted. The atom space class tag is set only after both tests, so a
  // rejected space fails IsAtomSpace().
  if (inScope > 0x7F) {
    ev->ReportError("SpaceScope() > 0x7F");
    return;
  }
  if (inScope == 0) {
    ev->ReportError("SpaceScope()==0");
    return;
  }
  mNode_ClassTag = morkClass_kAtomSpace;
}

morkAtomSpace::~morkAtomSpace() {}

void morkAtomSpace::CloseSelf(morkEnv* ev) {
  // This drops the references, not the atoms, whose memory came from the store's pool. Count and
  // end are reset with the array, so AtomCount() and ForEachAtom agree that it is empty.
  mAtomSpace_AtomAids.mAtomAidMap_Dense.clear();
  mAtomSpace_AtomAids.mAtomAidMap_Dense.shrink_to_fit();
  mAtomSpace_AtomAids.mAtomAidMap_DenseCount = 0;
  mAtomSpace_AtomAids.mAtomAidMap_DenseEnd = 0;
  mAtomSpace_AtomAids.CloseNode(ev);
  mAtomSpace_AtomBodies.CloseNode(ev);
  morkSpace::CloseSelf(ev);
}

morkBookAtom* morkAtomSpace::MakeAliasAtom(morkEnv* ev, mdb_id inAid, const void* inBuf, uint32_t inSize,
                                           mdb_cscode inForm, bool* outMade) {
  *outMade = false;
  if (!inAid) {
    ev->ReportError("zero atom ID");
    return nullptr;
  }
  morkStore* store = mSpace_Store;
  if (!store) {
    ev->ReportError("nil mSpace_Store");
    return nullptr;
  }
  // One look-up of the id both finds an atom it already names and, in the
  // usual case, is where the new one goes.
  morkAtomAidMap& aids = mAtomSpace_AtomAids;
  uint32_t* slot = aids.DenseSlot(ev, inAid);
  // A null slot is normal for an id kept in the probe map, so only the environment shows that a
  // chunk could not be allocated.
  if (ev->Bad()) return nullptr;
  morkBookAtom* old =
      slot ? static_cast<morkBookAtom*>(morkAtomArena::FromRef(*slot)) : aids.GetAid(ev, inAid);
  if (old) {
    // Repeating an identical entry is harmless and returns the first atom, with outMade still
    // false.
    if (old->mAtom_Form == inForm && morkAtom::EqualBytes(old, inBuf, inSize)) return old;
    ev->ReportError("duplicate alias ID");
    return nullptr;
  }
  morkBookAtom* atom =
      store->mStore_Pool.NewBookAtom(ev, inBuf, inSize, inForm, SpaceScope(), inAid, &store->mStore_Zone);
  if (!atom) return nullptr;
  if (slot) {
    *slot = morkAtomArena::ToRef(atom);
    ++aids.mAtomAidMap_DenseCount;
    aids.NoteDenseId(inAid);
  } else if (!aids.AddAtom(ev, atom)) {
    return nullptr;
  }
  *outMade = true;
  if (mAtomSpace_BodiesIndexed) mAtomSpace_AtomBodies.AddAtom(ev, atom);
  if (mSpace_CanDirty) {
    atom->SetToWrite();
    MaybeDirtyStoreAndSpace();
  }
  // A hostile id near the top must not wrap the counter back into used ids.
  if (inAid >= mAtomSpace_HighUnderId && inAid != 0xFFFFFFFFu) mAtomSpace_HighUnderId = inAid + 1;
  // The next free id has moved past this one: with a counter of 0x80, id 0x95 leaves it at 0x96.
  return atom;
}

// Adds an atom without looking for an equal one, so sharing depends on the caller trying
// FindByBody first.
morkBookAtom* morkAtomSpace::MakeBookAtomCopy(morkEnv* ev, const morkFarBookAtom& inAtom,
                                              const morkBodyMiss* inMiss) {
  morkStore* store = mSpace_Store;
  if (!store) {
    ev->ReportError("nil mSpace_Store");
    return nullptr;
  }
  if (!store->mStore_CanAutoAssignAtomIdentity) {
    ev->ReportError("false mStore_CanAutoAssignAtomIdentity");
    return nullptr;
  }
  mdb_id id = mAtomSpace_HighUnderId;
  // At most eight ids are tried per call. If 0x80 to 0x87 are all taken the call fails, but the
  // counter is left at 0x88 and the next call goes on from there.
  for (int tries = 0; tries < 8; ++tries, ++id) {
    // Id 0 marks empty slots and 0xFFFFFFFF has no successor, so both restart the search at 0x80,
    // where GetAid skips ids in use.
    if (id == 0 || id == 0xFFFFFFFFu) id = morkAtomSpace_kMinUnderId;
    if (!mAtomSpace_AtomAids.GetAid(ev, id)) {
      morkBookAtom* atom = store->mStore_Pool.NewBookAtom(ev, inAtom.Body(), inAtom.mAtom_Size, inAtom.mAtom_Form,
                                                          SpaceScope(), id, &store->mStore_Zone);
      if (!atom) return nullptr;
      mAtomSpace_AtomAids.AddAtom(ev, atom);
      if (mAtomSpace_BodiesIndexed) {
        if (inMiss) mAtomSpace_AtomBodies.AddMissedAtom(ev, atom, *inMiss);
        else mAtomSpace_AtomBodies.AddAtom(ev, atom);
      }
      if (store->mStore_CanDirty) atom->SetToWrite();
      MaybeDirtyStoreAndSpace();
      SetNodeDirty();
      mAtomSpace_HighUnderId = id + 1;
      return atom;
    }
  }
  mAtomSpace_HighUnderId = id;
  ev->ReportError("no free atom id");
  return nullptr;
}

morkBookAtom* morkAtomSpace::FindByBody(morkEnv* ev, const morkFarBookAtom& inAtom, morkBodyMiss* outMiss) {
  if (!mAtomSpace_BodiesIndexed) {
    // From here on the atom makers keep the body map up to date themselves, so the fill below runs
    // once per space.
    mAtomSpace_BodiesIndexed = 1;
    morkAtomBodyMap& bodies = mAtomSpace_AtomBodies;
    // Room for the atoms of a session's edits, so new atoms do not regrow
    // the whole index (a growth holds the old slots and the new at once).
    uint32_t count = mAtomSpace_AtomAids.AtomCount();
    // For 1000 atoms this reserves room for 1000 + 250 + 64 = 1314.
    bodies.ProbeReserve(ev, count + count / 4 + 64);
    // In batches: hash a run of atoms, then put them while the slots of
    // the next ones are being fetched.
    morkBodyKey batch[morkAtomBodyMap_kBatch];
    uint32_t n = 0;
    mAtomSpace_AtomAids.ForEachAtom(ev, [&](morkBookAtom* a) {
      if (a->mBookAtom_Id) batch[n++] = {morkAtomBodyMap::MixedHash(a), a->mBookAtom_Id};
      if (n == morkAtomBodyMap_kBatch) {
        bodies.PutKeys(ev, batch, n);
        n = 0;
      }
    });
    // Puts the last, partly filled batch: of 300 atoms, 256 go in above and 44 here. Without it
    // they could not be found by their bytes.
    bodies.PutKeys(ev, batch, n);
  }
  return mAtomSpace_AtomBodies.GetAtom(ev, &inAtom, outMiss);
}

// Marks the atoms only; neither the space nor the store is made dirty here.
uint32_t morkAtomSpace::FlagAllAtomsToWrite(morkEnv* ev) {
  uint32_t n = 0;
  mAtomSpace_AtomAids.ForEachAtom(ev, [&](morkBookAtom* a) {
    a->SetToWrite();
    ++n;
  });
  return n;
}
