// The thumb through which callers drive opening a store and committing it,
// one step per DoMore.
#pragma once

#include "morkEnv.h"

class morkStore;
class morkFile;
class morkWriter;
class morkBuilder;

#define morkThumb_kMagic_OpenFileStore 2
#define morkThumb_kMagic_LargeCommit 5
#define morkThumb_kMagic_SessionCommit 6
#define morkThumb_kMagic_CompressCommit 7

class morkThumb final : public morkObject, public nsIMdbThumb {
 public:
  uint32_t mThumb_Magic;
  mdb_count mThumb_Total;
  mdb_count mThumb_Current;
  uint8_t mThumb_Done;
  uint8_t mThumb_Broken;
  morkStore* mThumb_Store;    // strong
  nsIMdbFile* mThumb_File;    // strong
  morkWriter* mThumb_Writer;  // strong
  morkBuilder* mThumb_Builder;  // strong

  morkThumb(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap, uint32_t inMagic);
  ~morkThumb() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsThumb() const { return IsNode() && mNode_ClassTag == morkClass_kThumb; }
  static morkThumb* FromMdbThumb(nsIMdbThumb* ioThumb);

  static morkThumb* Make_OpenFileStore(morkEnv* ev, nsIMdbHeap* ioHeap, morkStore* ioStore);
  static morkThumb* Make_LargeCommit(morkEnv* ev, nsIMdbHeap* ioHeap, morkStore* ioStore);
  static morkThumb* Make_CompressCommit(morkEnv* ev, nsIMdbHeap* ioHeap, morkStore* ioStore);
  morkStore* ThumbToOpenStore(morkEnv* ev);

  // A commit left part-way between DoMore calls (at most one per thread):
  // any other use of a store first finishes it, so the store a commit
  // writes never changes under it.
  static morkThumb* UnfinishedCommit() { return static_cast<morkThumb*>(gMorkUnfinishedCommit); }
  static void FinishUnfinishedCommit();
  void StepCommit(morkEnv* ev);

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD GetProgress(nsIMdbEnv* ev, mdb_count* outTotal, mdb_count* outCurrent, mdb_bool* outDone,
                         mdb_bool* outBroken) override;
  NS_IMETHOD DoMore(nsIMdbEnv* ev, mdb_count* outTotal, mdb_count* outCurrent, mdb_bool* outDone,
                    mdb_bool* outBroken) override;
  NS_IMETHOD CancelAndBreakThumb(nsIMdbEnv* ev) override;
};
