// Registers the storage engine's components ("@zoduvid.ezu/db/mork;1") with
// the component manager. Calling it again is harmless.
#pragma once

#include "nscore.h"

#define NS_MORKFACTORYSERVICE_CID \
  {0x764dd63e, 0x3de9, 0x405f, {0x93, 0x09, 0xef, 0x8a, 0xc0, 0x5e, 0x53, 0x28}}

nsresult NS_RegisterMorkModule();

// Bytes the engine holds for its open stores: the live blocks of its heaps
// and the atom range handed out. Cheap enough to ask at any time.
size_t NS_MorkMemoryInUse();
