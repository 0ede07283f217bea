// Base of row and atom spaces: a bead whose color is its scope token.
#pragma once

#include "morkNode.h"

class morkStore;

class morkSpace : public morkBead {
 public:
  morkStore* mSpace_Store;  // weak
  uint8_t mSpace_DoAutoIDs;
  uint8_t mSpace_HaveDoneAutoIDs;
  uint8_t mSpace_CanDirty;

  morkSpace(morkEnv* ev, const morkUsage& inUsage, mdb_scope inScope, morkStore* ioStore, nsIMdbHeap* ioHeap,
            nsIMdbHeap* ioSlotHeap);
  ~morkSpace() override;
  void CloseSelf(morkEnv* ev) override;
  mdb_scope SpaceScope() const { return mBead_Color; }
  void MaybeDirtyStoreAndSpace();
  void SetSpaceDirty() { SetNodeDirty(); }
};
