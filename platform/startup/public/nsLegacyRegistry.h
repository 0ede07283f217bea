// The old registry ("appreg") in which earlier installations listed their
// profiles. Its file format belongs to a registry library this platform
// does not carry, so no registry file is parsed: a path holds what was
// written for it into this process's store below (a test writes one to
// stand for an old installation's file).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "nsError.h"

namespace tw {

struct RegistryProfile {
  std::string mName;                             // the subkey of "Profiles"
  std::map<std::string, std::string> mStrings;   // its string entries
};

// The subkeys of "Profiles" of the registry at aPath, in order; failure
// when no registry was written for that path.
nsresult ReadRegistryProfiles(const std::string& aPath, std::vector<RegistryProfile>& aProfiles);

// Makes aProfiles the "Profiles" key of the registry at aPath, replacing
// what was written for it before.
void WriteRegistryProfiles(const std::string& aPath, const std::vector<RegistryProfile>& aProfiles);

// Forgets every registry written.
void ClearRegistries();

}  // namespace tw
