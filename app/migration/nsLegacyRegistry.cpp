#include "nsLegacyRegistry.h"

namespace twmig {

namespace {

nsresult NoRegistry(const std::string&, std::vector<RegistryProfile>&) { return NS_ERROR_FAILURE; }

RegistryReader sReader = NoRegistry;

}  // namespace

nsresult ReadRegistryProfiles(const std::string& aPath, std::vector<RegistryProfile>& aProfiles) {
  aProfiles.clear();
  return sReader(aPath, aProfiles);
}

void SetRegistryReaderForTesting(RegistryReader aReader) { sReader = aReader ? aReader : NoRegistry; }

}  // namespace twmig
