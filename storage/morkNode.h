// Nodes: the base of every long-lived engine object. A node carries its own
// strong (uses) and total (refs) counts, an access state and a class tag that
// is checked before any operation touches it. Counts are 32 bits so they
// cannot saturate in practice. Main thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include "mdb.h"
#include "nsThreadOwner.h"

class morkEnv;

#define morkNode_kNodeTag 0x4E64
#define morkNode_kCountMax 0xFFFFFFFFu

#define morkAccess_kOpen 'o'
#define morkAccess_kClosing 'c'
#define morkAccess_kShut 's'
#define morkAccess_kDead 'd'

#define morkUsage_kHeap 'h'
#define morkUsage_kStack 's'
#define morkUsage_kMember 'm'
#define morkUsage_kGlobal 'g'
#define morkUsage_kPool 'p'
#define morkUsage_kNone 'n'

#define morkMutable_kEnabled 0x55
#define morkMutable_kDisabled 0xAA
#define morkDirty_kClean 0x22
#define morkDirty_kDirty 0xDD

#define morkClass_kObject 0x6F42
#define morkClass_kEnv 0x4576
#define morkClass_kCursor 0x4375
#define morkClass_kPool 0x706C
#define morkClass_kMap 0x4D70
#define morkClass_kIntMap 0x694D
#define morkClass_kNodeMap 0x6E4D
#define morkClass_kProbeMap 0x7072
#define morkClass_kZone 0x5A6E
#define morkClass_kArray 0x4179
#define morkClass_kBead 0x426F
#define morkClass_kSpace 0x5370
#define morkClass_kRowSpace 0x7253
#define morkClass_kRowMap 0x724D
#define morkClass_kRowProbeMap 0x726D
#define morkClass_kBeadProbeMap 0x6D74
#define morkClass_kRowSpaceMap 0x725A
#define morkClass_kBeadMap 0x744D
#define morkClass_kTableMap 0x744D
#define morkClass_kTable 0x5462
#define morkClass_kRowObject 0x724F
#define morkClass_kCellObject 0x634F
#define morkClass_kRowCellCursor 0x6343
#define morkClass_kPortTableCursor 0x7443
#define morkClass_kYarn 0x7952
#define morkClass_kHandle 0x486E
#define morkClass_kTableRowCursor 0x7243
// Classes the node table leaves untagged get their own private values.
#define morkClass_kAtomSpace 0x4153
#define morkClass_kStore 0x5374
#define morkClass_kFactory 0x4674
#define morkClass_kFile 0x4669
#define morkClass_kStream 0x5374
#define morkClass_kParser 0x5072
#define morkClass_kBuilder 0x4275
#define morkClass_kWriter 0x5772
#define morkClass_kThumb 0x5468
#define morkClass_kAtomAidMap 0x6141
#define morkClass_kAtomBodyMap 0x6142

class morkUsage {
 public:
  uint8_t mUsage_Code;
  explicit constexpr morkUsage(uint8_t inCode) : mUsage_Code(inCode) {}
  static const morkUsage& kHeap();
  static const morkUsage& kStack();
  static const morkUsage& kMember();
  static const morkUsage& kGlobal();
  static const morkUsage& kPool();
  static const morkUsage& kNone();
};

// Placement allocation of nodes from an nsIMdbHeap.
void* operator new(size_t inSize, nsIMdbHeap& ioHeap, morkEnv* ev) noexcept;

class morkNode {
 public:
  nsIMdbHeap* mNode_Heap;
  uint16_t mNode_NodeTag;
  uint16_t mNode_ClassTag;
  uint8_t mNode_Access;
  uint8_t mNode_Usage;
  uint8_t mNode_Mutable;
  uint8_t mNode_DirtyState;
  uint32_t mNode_Uses;
  uint32_t mNode_Refs;

  morkNode(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap);
  explicit morkNode(const morkUsage& inUsage);  // no environment: static and member nodes
  virtual ~morkNode();

  // Closes once: access 'c', the class's CloseSelf, then 's'.
  void CloseNode(morkEnv* ev);
  // The class's own close; subclasses release what they hold and call up.
  virtual void CloseSelf(morkEnv* ev) {}

  bool IsNode() const { return mNode_NodeTag == morkNode_kNodeTag; }
  bool IsOpenNode() const { return mNode_Access == morkAccess_kOpen; }
  bool IsShutNode() const { return mNode_Access == morkAccess_kShut; }
  bool IsDeadNode() const { return mNode_Access == morkAccess_kDead; }
  bool IsNodeClean() const { return mNode_DirtyState == morkDirty_kClean; }
  bool IsNodeDirty() const { return mNode_DirtyState == morkDirty_kDirty; }
  void SetNodeClean() { mNode_DirtyState = morkDirty_kClean; }
  void SetNodeDirty() { mNode_DirtyState = morkDirty_kDirty; }
  bool IsFrozenNode() const { return mNode_Mutable == morkMutable_kDisabled; }
  bool IsMutable() const { return mNode_Mutable == morkMutable_kEnabled; }
  void SetFrozen() { mNode_Mutable = morkMutable_kDisabled; }
  bool IsOpenOrClosingNode() const { return mNode_Access == morkAccess_kOpen || mNode_Access == morkAccess_kClosing; }

  static const char* AccessName(uint8_t inAccess);
  static const char* UsageName(uint8_t inUsage);

  uint32_t AddWeakRef(morkEnv* ev);
  uint32_t AddStrongRef(morkEnv* ev);
  bool CutStrongUse(morkEnv* ev);
  uint32_t CutWeakRef(morkEnv* ev);
  uint32_t CutStrongRef(morkEnv* ev);
  void DestroyNode(morkEnv* ev);

  void NonNodeError(morkEnv* ev) const;
  void NonOpenNodeError(morkEnv* ev) const;
  void NonMutableNodeError(morkEnv* ev) const;
  void NilHeapError(morkEnv* ev) const;

  static void SlotWeakNode(morkNode* me, morkEnv* ev, morkNode** ioSlot);
  static void SlotStrongNode(morkNode* me, morkEnv* ev, morkNode** ioSlot);
  static void SlotStrongHeap(nsIMdbHeap* me, morkEnv* ev, nsIMdbHeap** ioSlot);
  static void* AllocFromHeap(morkEnv* ev, size_t inSize, nsIMdbHeap* ioHeap);
};

// Typed forms of the slot operations.
template <class T>
inline void AssignWeakNode(T* inValue, morkEnv* ev, T** ioSlot) {
  morkNode::SlotWeakNode(inValue, ev, reinterpret_cast<morkNode**>(ioSlot));
}
template <class T>
inline void AssignStrongNode(T* inValue, morkEnv* ev, T** ioSlot) {
  morkNode::SlotStrongNode(inValue, ev, reinterpret_cast<morkNode**>(ioSlot));
}
// Interface slot (files, hooks, factories): Release the old, AddRef the new.
template <class T>
inline void AssignInterface(T* inValue, morkEnv* ev, T** ioSlot);

// A node filed under a 32-bit id (its color) by bead maps.
class morkBead : public morkNode {
 public:
  mdb_id mBead_Color;
  morkBead(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, mdb_id inColor);
  explicit morkBead(mdb_id inColor);  // stack bead used as a lookup key
  ~morkBead() override;
  void CloseSelf(morkEnv* ev) override;
};

// Bead plus an interface face. The XPCOM count and the node's strong count
// are one count: AddRef is AddStrongRef and Release is CutStrongRef, so an
// object held by the engine (a table in its space) cannot be freed under it
// by a caller's Release.
class morkStore;

class morkObject : public morkBead {
 public:
  // The store and what it hands out are used on the thread that made them.
  [[no_unique_address]] nsThreadOwner mObject_Owner;

  morkObject(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, mdb_id inColor);
  ~morkObject() override;
  void CloseSelf(morkEnv* ev) override;

  nsrefcnt ObjectAddRef();
  nsrefcnt ObjectRelease();
  nsresult ObjectIsFrozen(nsIMdbEnv* mev, mdb_bool* outFrozen);
  nsresult ObjectGetMdbFactory(nsIMdbEnv* mev, nsIMdbFactory** acqFactory);
  nsresult ObjectCloseMdbObject(nsIMdbEnv* mev);
  nsresult ObjectIsOpen(nsIMdbEnv* mev, mdb_bool* outOpen);
  // The store a handle belongs to, when it has one: a commit of another
  // store running over several calls goes on while this one is used.
  virtual morkStore* HandleStore() const { return nullptr; }
};

// Implements nsISupports (with the listed interfaces) and nsIMdbObject for a
// class deriving from morkObject.
#define MORK_DECL_OBJECT_FACE                                                          \
 public:                                                                               \
  using morkNode::AddStrongRef;                                                        \
  using morkNode::AddWeakRef;                                                          \
  using morkNode::CutStrongRef;                                                        \
  using morkNode::CutWeakRef;                                                          \
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aResult) override;                   \
  NS_IMETHOD_(nsrefcnt) AddRef() override { return ObjectAddRef(); }                   \
  NS_IMETHOD_(nsrefcnt) Release() override { return ObjectRelease(); }                 \
  NS_IMETHOD IsFrozen(nsIMdbEnv* ev, mdb_bool* o) override { return ObjectIsFrozen(ev, o); } \
  NS_IMETHOD GetMdbFactory(nsIMdbEnv* ev, nsIMdbFactory** o) override { return ObjectGetMdbFactory(ev, o); } \
  NS_IMETHOD GetWeakRefCount(nsIMdbEnv* ev, mdb_count* o) override {                   \
    if (o) *o = mNode_Refs - mNode_Uses;                                               \
    return NS_OK;                                                                      \
  }                                                                                    \
  NS_IMETHOD GetStrongRefCount(nsIMdbEnv* ev, mdb_count* o) override {                 \
    if (o) *o = mNode_Uses;                                                            \
    return NS_OK;                                                                      \
  }                                                                                    \
  NS_IMETHOD AddWeakRef(nsIMdbEnv* ev) override;                                       \
  NS_IMETHOD AddStrongRef(nsIMdbEnv* ev) override;                                     \
  NS_IMETHOD CutWeakRef(nsIMdbEnv* ev) override;                                       \
  NS_IMETHOD CutStrongRef(nsIMdbEnv* ev) override;                                     \
  NS_IMETHOD CloseMdbObject(nsIMdbEnv* ev) override { return ObjectCloseMdbObject(ev); } \
  NS_IMETHOD IsOpenMdbObject(nsIMdbEnv* ev, mdb_bool* o) override { return ObjectIsOpen(ev, o); }

#define MORK_IMPL_OBJECT_FACE(_class, ...)                                                \
  NS_IMETHODIMP _class::QueryInterface(REFNSIID aIID, void** aResult) {                 \
    return tw::QueryInterfaceList<_class, __VA_ARGS__>(this, aIID, aResult);           \
  }                                                                                     \
  MORK_IMPL_OBJECT_REFS(_class)

#define MORK_IMPL_OBJECT_REFS(_class)                                                     \
  NS_IMETHODIMP _class::AddWeakRef(nsIMdbEnv* mev) {                                    \
    morkEnv* ev = morkEnv::FromMdbEnv(mev);                                             \
    return ev ? morkNode::AddWeakRef(ev) : 0;                                           \
  }                                                                                     \
  NS_IMETHODIMP _class::AddStrongRef(nsIMdbEnv* mev) {                                  \
    morkEnv* ev = morkEnv::FromMdbEnv(mev);                                             \
    return ev ? morkNode::AddStrongRef(ev) : 0;                                         \
  }                                                                                     \
  NS_IMETHODIMP _class::CutWeakRef(nsIMdbEnv* mev) {                                    \
    morkEnv* ev = morkEnv::FromMdbEnv(mev);                                             \
    return ev ? morkNode::CutWeakRef(ev) : 0;                                           \
  }                                                                                     \
  NS_IMETHODIMP _class::CutStrongRef(nsIMdbEnv* mev) {                                  \
    morkEnv* ev = morkEnv::FromMdbEnv(mev);                                             \
    return ev ? morkNode::CutStrongRef(ev) : 0;                                         \
  }
