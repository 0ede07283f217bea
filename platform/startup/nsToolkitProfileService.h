// The profiles the start-up chooses from, listed in "profiles.ini" of the
// program's data directory ($HOME/.<name>): sections "Profile0",
// "Profile1", ... each with Name, IsRelative and Path (relative to the
// data directory when IsRelative is 1).
#pragma once
#include "nsIToolkitProfileService.h"

nsresult NS_NewToolkitProfileService(nsISupports* aOuter, REFNSIID aIID, void** aResult);
#define NS_TOOLKITPROFILESERVICE_CID {0x5f5e59ce, 0x27bc, 0x47eb, {0x9d, 0x1f, 0xb0, 0x9c, 0xa9, 0x04, 0x98, 0x36}}
