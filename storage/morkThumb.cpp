/*
 * Runs an open or a commit in steps: a Make_ function builds a thumb that holds the store, its
 * file and either the builder that parses or the writer that writes, and DoMore advances that
 * worker and copies its progress into the thumb. An error in a step sets both the done and the
 * broken flag, after which DoMore only reports. A commit that stops part-way is noted per thread
 * in gMorkUnfinishedCommit, so other code can run it to its end before it touches the store.
 */
#include "morkThumb.h"
#include "morkBuilder.h"
#include "morkFile.h"
#include "morkStore.h"
#include "morkWriter.h"

MORK_IMPL_OBJECT_FACE(morkThumb, nsIMdbThumb, nsIMdbObject)

morkThumb::morkThumb(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap,
                     uint32_t inMagic)
    : morkObject(ev, inUsage, ioHeap, 0),
      mThumb_Magic(inMagic),
      mThumb_Total(0),
      mThumb_Current(0),
      mThumb_Done(0),
      mThumb_Broken(0),
      mThumb_Store(nullptr),
      mThumb_File(nullptr),
      mThumb_Writer(nullptr),
      mThumb_Builder(nullptr) {
  if (ev->Good()) mNode_ClassTag = morkClass_kThumb;
}

// Holds no use of the thumb it points at, so both CloseSelf and the destructor must clear it or
// UnfinishedCommit would hand out a dead object.
thread_local void* gMorkUnfinishedCommit = nullptr;

// A null inStore matches a commit of whatever store; otherwise only a commit of that very store is
// finished.
void morkThumb_FinishUnfinishedCommitOf(morkStore* inStore) {
  morkThumb* t = morkThumb::UnfinishedCommit();
  if (t && (!inStore || inStore == t->mThumb_Store)) morkThumb::FinishUnfinishedCommit();
}

morkThumb::~morkThumb() {
  if (gMorkUnfinishedCommit == this) gMorkUnfinishedCommit = nullptr;
}

void morkThumb::FinishUnfinishedCommit() {
  morkThumb* t = UnfinishedCommit();
  if (!t) return;
  // Cleared before the first step, so a call that comes back here while the steps run finds
  // nothing to finish instead of recursing.
  gMorkUnfinishedCommit = nullptr;
  // Its own quiet environment: a failure ends the commit (the next one
  // writes the store whole) and is not the caller's.
  morkEnv* ev = morkEnv::Fallback();
  while (!t->mThumb_Done && !t->mThumb_Broken) t->StepCommit(ev);
  ev->ClearAllReports();
}

// One WriteMore, then the writer's counts are copied. An error counts as done as well as broken,
// which is what ends the loop in FinishUnfinishedCommit.
void morkThumb::StepCommit(morkEnv* ev) {
  if (!mThumb_Writer) {
    ev->ReportError("nil mThumb_Writer");
    mThumb_Done = mThumb_Broken = 1;
    return;
  }
  mThumb_Writer->WriteMore(ev);
  mThumb_Total = mThumb_Writer->mWriter_TotalCount;
  mThumb_Current = mThumb_Writer->mWriter_DoneCount;
  mThumb_Done = ev->Bad() || mThumb_Writer->IsWritingDone();
  mThumb_Broken = ev->Bad();
}

void morkThumb::CloseSelf(morkEnv* ev) {
  if (gMorkUnfinishedCommit == this) gMorkUnfinishedCommit = nullptr;
  // The store may have moved on to another builder; it forgets its builder only if that is still
  // this thumb's.
  if (mThumb_Builder && mThumb_Store && mThumb_Store->mStore_Builder == mThumb_Builder) mThumb_Store->ForgetBuilder(ev);
  AssignStrongNode<morkBuilder>(nullptr, ev, &mThumb_Builder);
  // The writer goes before the store: it keeps an uncounted pointer to the store, and closing it
  // half way runs FailCommit, which sets a flag there.
  AssignStrongNode<morkWriter>(nullptr, ev, &mThumb_Writer);
  AssignInterface<nsIMdbFile>(nullptr, ev, &mThumb_File);
  AssignStrongNode<morkStore>(nullptr, ev, &mThumb_Store);
  morkObject::CloseSelf(ev);
}

morkThumb* morkThumb::FromMdbThumb(nsIMdbThumb* ioThumb) {
  morkThumb* t = static_cast<morkThumb*>(ioThumb);
  // The tag is set only by a constructor that saw no error, so a thumb that failed to build comes
  // back as null here.
  return (t && t->IsNode() && t->mNode_ClassTag == morkClass_kThumb) ? t : nullptr;
}

morkThumb* morkThumb::Make_OpenFileStore(morkEnv* ev, nsIMdbHeap* ioHeap, morkStore* ioStore) {
  if (!ioStore) {
    ev->ReportError("nil mThumb_Store");
    return nullptr;
  }
  if (!ioStore->mStore_File) {
    ev->ReportError("nil mThumb_File");
    return nullptr;
  }
  morkThumb* t = new (*ioHeap, ev) morkThumb(ev, morkUsage::kHeap(), ioHeap, ioHeap, morkThumb_kMagic_OpenFileStore);
  if (!t) return nullptr;
  morkBuilder* b = ioStore->LazyGetBuilder(ev);
  if (b && ev->Good()) {
    AssignStrongNode(ioStore, ev, &t->mThumb_Store);
    AssignInterface(ioStore->mStore_File, ev, &t->mThumb_File);
    AssignStrongNode(b, ev, &t->mThumb_Builder);
    // Nothing is parsed yet. The total is the file's length because DoMore reports the parse
    // position as the current count.
    t->mThumb_Total = mdb_count(ioStore->FileLength(ev));
  }
  if (ev->Bad()) {
    t->CutStrongRef(ev);
    return nullptr;
  }
  return t;
}

// Builds a thumb and its writer without writing anything; the first DoMore starts the work. On
// error, cutting the thumb's only use releases whatever was already assigned to it.
static morkThumb* MakeCommit(morkEnv* ev, nsIMdbHeap* ioHeap, morkStore* ioStore, uint32_t inMagic, bool inFull) {
  morkFile* file = morkFile::FromMdbFile(ioStore->mStore_File);
  if (!file) {
    ev->ReportError("nil mThumb_File");
    return nullptr;
  }
  morkThumb* t = new (*ioHeap, ev) morkThumb(ev, morkUsage::kHeap(), ioHeap, ioHeap, inMagic);
  if (!t) return nullptr;
  morkWriter* w = new (*ioHeap, ev) morkWriter(ev, morkUsage::kHeap(), ioHeap, ioStore, file, ioHeap);
  if (w) {
    if (inFull) {
      w->mWriter_NeedDirtyAll = 1;
    } else {
      // Each appended commit takes a new number for its group, and the number goes unused if the
      // store turns out to be clean. A full rewrite has no group and takes none.
      w->mWriter_CommitGroupIdentity = ++ioStore->mStore_CommitGroupIdentity;
    }
    AssignStrongNode(w, ev, &t->mThumb_Writer);
    // Drops the use the new writer was born with, leaving the thumb as its one owner. The builder
    // above needs no such cut, since it came from the store.
    w->CutStrongRef(ev);
  }
  AssignStrongNode(ioStore, ev, &t->mThumb_Store);
  AssignInterface(ioStore->mStore_File, ev, &t->mThumb_File);
  if (ev->Bad()) {
    t->CutStrongRef(ev);
    return nullptr;
  }
  return t;
}

morkThumb* morkThumb::Make_LargeCommit(morkEnv* ev, nsIMdbHeap* ioHeap, morkStore* ioStore) {
  return MakeCommit(ev, ioHeap, ioStore, morkThumb_kMagic_LargeCommit, false);
}

morkThumb* morkThumb::Make_CompressCommit(morkEnv* ev, nsIMdbHeap* ioHeap, morkStore* ioStore) {
  return MakeCommit(ev, ioHeap, ioStore, morkThumb_kMagic_CompressCommit, true);
}

morkStore* morkThumb::ThumbToOpenStore(morkEnv* ev) {
  if (mThumb_Magic != morkThumb_kMagic_OpenFileStore) {
    ev->ReportError("unsupported mThumb_Magic");
    return nullptr;
  }
  return mThumb_Store;
}

NS_IMETHODIMP morkThumb::GetProgress(nsIMdbEnv* mev, mdb_count* outTotal, mdb_count* outCurrent, mdb_bool* outDone,
                                     mdb_bool* outBroken) {
  MORK_ENTER(mev);
  if (outTotal) *outTotal = mThumb_Total;
  if (outCurrent) *outCurrent = mThumb_Current;
  if (outDone) *outDone = mThumb_Done;
  if (outBroken) *outBroken = mThumb_Broken;
  return ev->AsErr();
}

NS_IMETHODIMP morkThumb::DoMore(nsIMdbEnv* mev, mdb_count* outTotal, mdb_count* outCurrent, mdb_bool* outDone,
                                mdb_bool* outBroken) {
  MORK_ENTER(mev);
  if (!mThumb_Done && !mThumb_Broken) {
    switch (mThumb_Magic) {
      case morkThumb_kMagic_OpenFileStore:
        if (mThumb_Builder) {
          mdb_fpos pos = 0;
          mThumb_Builder->ParseMore(ev, &pos, &mThumb_Done, &mThumb_Broken);
          mThumb_Current = mdb_count(pos);
          if (ev->Bad()) mThumb_Done = mThumb_Broken = 1;
        } else {
          ev->ReportError("nil mThumb_Builder");
          mThumb_Done = mThumb_Broken = 1;
        }
        break;
      case morkThumb_kMagic_LargeCommit:
      case morkThumb_kMagic_SessionCommit:
      case morkThumb_kMagic_CompressCommit:
        // Another commit left part-way ends first.
        if (gMorkUnfinishedCommit && gMorkUnfinishedCommit != this) FinishUnfinishedCommit();
        StepCommit(ev);
        // Noted only while steps remain, so a commit that finishes in this call leaves nothing
        // behind.
        if (!mThumb_Done && !mThumb_Broken) gMorkUnfinishedCommit = this;
        else if (gMorkUnfinishedCommit == this) gMorkUnfinishedCommit = nullptr;
        break;
      default:
        ev->ReportError("unsupported mThumb_Magic");
        mThumb_Done = mThumb_Broken = 1;
        break;
    }
  }
  if (outTotal) *outTotal = mThumb_Total;
  if (outCurrent) *outCurrent = mThumb_Current;
  if (outDone) *outDone = mThumb_Done;
  if (outBroken) *outBroken = mThumb_Broken;
  return ev->AsErr();
}

NS_IMETHODIMP morkThumb::CancelAndBreakThumb(nsIMdbEnv* mev) {
  MORK_ENTER(mev);
  // Set before closing, so a later DoMore takes no step on the released writer or builder.
  mThumb_Done = mThumb_Broken = 1;
  CloseNode(ev);
  return ev->AsErr();
}
