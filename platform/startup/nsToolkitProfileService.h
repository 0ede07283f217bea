// The profiles the start-up chooses from, listed in "profiles.ini" of the
// program's data directory ($HOME/.<name>): sections "Profile0",
// "Profile1", ... each with Name, IsRelative and Path (relative to the
// data directory when IsRelative is 1).
#pragma once
#include "nsIToolkitProfileService.h"

nsresult NS_NewToolkitProfileService(nsISupports* aOuter, REFNSIID aIID, void** aResult);
#define NS_TOOLKITPROFILESERVICE_CID {0x5f5e59ce, 0x27bc, 0x47eb, {0x9d, 0x1f, 0xb0, 0x9c, 0xa9, 0x04, 0x98, 0x36}}

#include <vector>

// The program's data directory, where "profiles.ini" lives; unset, it is
// "$HOME/." and the application's name in lower case.
void TW_SetProfileDataDirectory(const nsACString& aDir);

struct TWListedProfile {
  nsCString mName;
  nsCString mDir;  // absolute
  bool mDefault = false;
};

// The profiles "profiles.ini" of aDataDir lists, up to the first missing
// "ProfileN"; none when there is no such file. A relative path that would
// leave the data directory is passed over.
std::vector<TWListedProfile> TW_ReadProfileList(const nsACString& aDataDir);
