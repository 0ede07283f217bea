// The old registry file ("appreg") in which earlier installations listed
// their profiles. Its format belongs to the platform's registry library,
// which this program does not carry: no registry on disk can be opened,
// and the profiles listed there are not found. Tests serve a registry of
// their own through the seam below.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "nsError.h"

namespace twmig {

struct RegistryProfile {
  std::string mName;                             // the subkey of "Profiles"
  std::map<std::string, std::string> mStrings;   // its string entries
};

using RegistryReader = nsresult (*)(const std::string& aPath, std::vector<RegistryProfile>& aProfiles);

// The subkeys of "Profiles" of the registry at aPath, in order.
nsresult ReadRegistryProfiles(const std::string& aPath, std::vector<RegistryProfile>& aProfiles);

// Test seam: null puts the built-in reader back.
void SetRegistryReaderForTesting(RegistryReader aReader);

}  // namespace twmig
