/*
 * Runs the life of reference-counted nodes: birth with one strong reference, close, then
 * destruction. The total count includes the strong ones, so the weak holders number refs minus
 * uses. When the last strong reference goes, the node closes and releases what it holds; when the
 * last reference of either kind goes, its destructor runs and heap memory is returned. Slot
 * helpers move these references between pointer fields, and objects pass XPCOM AddRef and Release
 * to the same counts.
 */
#include "morkNode.h"
#include "morkEnv.h"

// Function-local statics are built on first call, so static constructors elsewhere can use these
// whatever the initialization order.
const morkUsage& morkUsage::kHeap() { static const morkUsage u(morkUsage_kHeap); return u; }
const morkUsage& morkUsage::kStack() { static const morkUsage u(morkUsage_kStack); return u; }
const morkUsage& morkUsage::kMember() { static const morkUsage u(morkUsage_kMember); return u; }
const morkUsage& morkUsage::kGlobal() { static const morkUsage u(morkUsage_kGlobal); return u; }
const morkUsage& morkUsage::kPool() { static const morkUsage u(morkUsage_kPool); return u; }
const morkUsage& morkUsage::kNone() { static const morkUsage u(morkUsage_kNone); return u; }

// Being noexcept, a null return makes the new expression yield null and skip the constructor, so
// callers must test the result.
void* operator new(size_t inSize, nsIMdbHeap& ioHeap, morkEnv* ev) noexcept {
  void* block = nullptr;
  if (ioHeap.Alloc(ev, mdb_size(inSize), &block) != NS_OK || !block) {
    if (ev) ev->OutOfMemoryError();
    return nullptr;
  }
  return block;
}

// Both counts start at 1: the creator already owns a strong reference and must cut it, not add one
// first.
morkNode::morkNode(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap)
    : mNode_Heap(ioHeap),
      mNode_NodeTag(morkNode_kNodeTag),
      mNode_ClassTag(0),
      mNode_Access(morkAccess_kOpen),
      mNode_Usage(inUsage.mUsage_Code),
      mNode_Mutable(morkMutable_kEnabled),
      mNode_DirtyState(morkDirty_kClean),
      mNode_Uses(1),
      mNode_Refs(1) {
  if (!ioHeap && mNode_Usage == morkUsage_kHeap && ev) NilHeapError(ev);
}

morkNode::morkNode(const morkUsage& inUsage)
    : mNode_Heap(nullptr),
      mNode_NodeTag(morkNode_kNodeTag),
      mNode_ClassTag(0),
      mNode_Access(morkAccess_kOpen),
      mNode_Usage(inUsage.mUsage_Code),
      mNode_Mutable(morkMutable_kEnabled),
      mNode_DirtyState(morkDirty_kClean),
      mNode_Uses(1),
      mNode_Refs(1) {}

morkNode::~morkNode() {
  // Callers close before destroying (DestroyNode does); a member node closes here.
  if (mNode_Access == morkAccess_kOpen) mNode_Access = morkAccess_kShut;
  // CloseSelf cannot be run from here: the derived parts are already destroyed, so the call would
  // reach the empty base version.
  mNode_Access = morkAccess_kDead;
  mNode_Usage = morkUsage_kNone;
}

void morkNode::CloseNode(morkEnv* ev) {
  if (IsOpenNode()) {
    // Leaving the open state before CloseSelf makes a nested CloseNode, for instance through a
    // cycle of references, do nothing.
    mNode_Access = morkAccess_kClosing;
    CloseSelf(ev);
    mNode_Access = morkAccess_kShut;
  }
}

const char* morkNode::AccessName(uint8_t inAccess) {
  switch (inAccess) {
    case morkAccess_kOpen: return "open";
    case morkAccess_kClosing: return "closing";
    case morkAccess_kShut: return "shut";
    case morkAccess_kDead: return "dead";
    default: return "broken";
  }
}

const char* morkNode::UsageName(uint8_t inUsage) {
  switch (inUsage) {
    case morkUsage_kHeap: return "heap";
    case morkUsage_kStack: return "stack";
    case morkUsage_kMember: return "member";
    case morkUsage_kGlobal: return "global";
    case morkUsage_kPool: return "pool";
    case morkUsage_kNone: return "none";
    default: return "broken";
  }
}

uint32_t morkNode::AddWeakRef(morkEnv* ev) {
  if (!IsNode()) {
    NonNodeError(ev);
    return 0;
  }
  if (mNode_Refs == morkNode_kCountMax) {
    ev->ReportWarning("mNode_Refs overflow");
    return mNode_Refs;
  }
  return ++mNode_Refs;
}

uint32_t morkNode::AddStrongRef(morkEnv* ev) {
  if (!IsNode()) {
    NonNodeError(ev);
    return 0;
  }
  // Each strong reference is also counted in refs, so refs may not be below uses; a broken count
  // is reported and raised before going on.
  if (mNode_Refs < mNode_Uses) {
    ev->ReportError("mNode_Refs < mNode_Uses");
    mNode_Refs = mNode_Uses;
  }
  if (mNode_Refs == morkNode_kCountMax) {
    ev->ReportWarning("mNode_Refs overflow");
    return mNode_Uses;
  }
  ++mNode_Refs;
  return ++mNode_Uses;
}

// Drops only the strong half of a reference. The matching refs unit stays, which keeps the memory
// valid while CloseNode runs. False is returned only for a non-node.
bool morkNode::CutStrongUse(morkEnv* ev) {
  if (!IsNode()) {
    NonNodeError(ev);
    return false;
  }
  if (mNode_Uses == 0) {
    ev->ReportWarning("mNode_Uses underflow");
    return true;
  }
  if (--mNode_Uses == 0 && IsOpenNode()) {
    if (mNode_Refs == 0) {
      ev->ReportWarning("mNode_Refs underflow");
      // With refs at 0 the CutWeakRef that follows would return early and the node would never be
      // destroyed.
      mNode_Refs = 1;
    }
    CloseNode(ev);
  }
  return true;
}

uint32_t morkNode::CutWeakRef(morkEnv* ev) {
  if (!IsNode()) {
    NonNodeError(ev);
    return 0;
  }
  if (mNode_Refs == 0) {
    ev->ReportWarning("mNode_Refs underflow");
    return 0;
  }
  --mNode_Refs;
  if (mNode_Refs < mNode_Uses) {
    ev->ReportError("mNode_Refs < mNode_Uses");
    mNode_Refs = mNode_Uses;
  }
  // Copied first because DestroyNode may free this object.
  uint32_t refs = mNode_Refs;
  if (refs == 0) DestroyNode(ev);
  return refs;
}

// With uses 1 and refs 2, uses falls to 0 and the node closes, then refs falls to 1: the shut node
// stays in memory until the weak holder cuts its reference.
uint32_t morkNode::CutStrongRef(morkEnv* ev) {
  if (CutStrongUse(ev)) return CutWeakRef(ev);
  return 0;
}

void morkNode::DestroyNode(morkEnv* ev) {
  if (!IsNode()) return;
  if (IsOpenNode()) CloseNode(ev);
  // Heap and usage are read before the destructor, which sets usage to none. Stack, member and
  // other non-heap nodes are destroyed but not freed.
  nsIMdbHeap* heap = mNode_Heap;
  uint8_t usage = mNode_Usage;
  this->~morkNode();
  if (heap && usage == morkUsage_kHeap) heap->Free(ev, this);
}

void morkNode::NonNodeError(morkEnv* ev) const { ev->ReportError("non-morkNode"); }
void morkNode::NonOpenNodeError(morkEnv* ev) const { ev->ReportError("non-open-morkNode"); }
void morkNode::NonMutableNodeError(morkEnv* ev) const { ev->ReportError("non-mutable-morkNode"); }
void morkNode::NilHeapError(morkEnv* ev) const { ev->ReportError("nil mNode_Heap"); }

// The slot is emptied before the old reference is cut, so code run by that cut never finds a dying
// node in it. It stays null if the new reference is refused.
void morkNode::SlotWeakNode(morkNode* me, morkEnv* ev, morkNode** ioSlot) {
  morkNode* old = *ioSlot;
  if (old == me) return;
  *ioSlot = nullptr;
  if (old) old->CutWeakRef(ev);
  if (me && me->AddWeakRef(ev)) *ioSlot = me;
}

void morkNode::SlotStrongNode(morkNode* me, morkEnv* ev, morkNode** ioSlot) {
  morkNode* old = *ioSlot;
  if (old == me) return;
  *ioSlot = nullptr;
  if (old) old->CutStrongRef(ev);
  if (me && me->AddStrongRef(ev)) *ioSlot = me;
}

void morkNode::SlotStrongHeap(nsIMdbHeap* me, morkEnv* ev, nsIMdbHeap** ioSlot) {
  nsIMdbHeap* old = *ioSlot;
  if (old == me) return;
  *ioSlot = nullptr;
  if (old) old->HeapCutStrongRef(ev);
  // With an error already pending in the environment, the old heap is still released but the slot
  // is left null.
  if (me && ev->Good() && me->HeapAddStrongRef(ev) == NS_OK) *ioSlot = me;
}

void* morkNode::AllocFromHeap(morkEnv* ev, size_t inSize, nsIMdbHeap* ioHeap) {
  void* block = nullptr;
  if (!ioHeap) {
    ev->NilPointerError();
    return nullptr;
  }
  // Success is judged by the block alone; it starts null, so a failing Alloc that leaves it
  // untouched is reported as out of memory.
  ioHeap->Alloc(ev, mdb_size(inSize), &block);
  if (!block) ev->OutOfMemoryError();
  return block;
}

// ----- bead and object

morkBead::morkBead(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, mdb_id inColor)
    : morkNode(ev, inUsage, ioHeap), mBead_Color(inColor) {
  // The class tag stays 0 when the environment holds an error, so a bead whose construction failed
  // does not pass as one.
  if (ev && ev->Good()) mNode_ClassTag = morkClass_kBead;
}

morkBead::morkBead(mdb_id inColor) : morkNode(morkUsage::kStack()), mBead_Color(inColor) {}

morkBead::~morkBead() {}

void morkBead::CloseSelf(morkEnv* ev) { mBead_Color = 0; }

morkObject::morkObject(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, mdb_id inColor)
    : morkBead(ev, inUsage, ioHeap, inColor) {
  if (!ev || ev->Good()) mNode_ClassTag = morkClass_kObject;
}

morkObject::~morkObject() {}

void morkObject::CloseSelf(morkEnv* ev) { morkBead::CloseSelf(ev); }

// AddRef and Release receive no environment, so the fallback one takes any count errors.
nsrefcnt morkObject::ObjectAddRef() { return AddStrongRef(morkEnv::Fallback()); }

nsrefcnt morkObject::ObjectRelease() { return CutStrongRef(morkEnv::Fallback()); }

nsresult morkObject::ObjectIsFrozen(nsIMdbEnv* mev, mdb_bool* outFrozen) {
  morkEnv* ev = morkEnv::FromMdbEnv(mev);
  if (!ev) return NS_ERROR_INVALID_ARG;
  if (outFrozen) *outFrozen = IsFrozenNode();
  return NS_OK;
}


nsresult morkObject::ObjectCloseMdbObject(nsIMdbEnv* mev) {
  morkEnv* ev = morkEnv::FromMdbEnv(mev);
  if (!ev) return NS_ERROR_INVALID_ARG;
  // As sole strong holder, the caller gives up its reference here and must not release it again.
  // With more holders the object is closed in place, counts untouched, and each still owes its own
  // release.
  if (mNode_Uses == 1) {
    // Keep our env's errors: CutStrongRef may destroy this object.
    nsresult rv;
    CutStrongRef(ev);
    rv = ev->AsErr();
    return rv;
  }
  if (IsOpenNode()) CloseNode(ev);
  return ev->AsErr();
}

nsresult morkObject::ObjectIsOpen(nsIMdbEnv* mev, mdb_bool* outOpen) {
  morkEnv* ev = morkEnv::FromMdbEnv(mev);
  if (!ev) return NS_ERROR_INVALID_ARG;
  if (outOpen) *outOpen = IsOpenNode();
  return NS_OK;
}
