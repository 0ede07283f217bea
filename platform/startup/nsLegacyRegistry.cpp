/*
 * Keeps profile lists in memory, one per path, behind a single mutex. Callers exchange copies with
 * the store, so changing their vector leaves it alone.
 */
#include "nsLegacyRegistry.h"

#include <mutex>

namespace tw {

namespace {

std::mutex sLock;
std::map<std::string, std::vector<RegistryProfile>>& Store() {
  static std::map<std::string, std::vector<RegistryProfile>> sStore;
  return sStore;
}

}  // namespace

nsresult ReadRegistryProfiles(const std::string& aPath, std::vector<RegistryProfile>& aProfiles) {
  aProfiles.clear();
  std::lock_guard<std::mutex> guard(sLock);
  // Uses find because operator[] would add an empty list for an unknown path.
  auto found = Store().find(aPath);
  if (found == Store().end()) return NS_ERROR_FAILURE;
  aProfiles = found->second;
  return NS_OK;
}

void WriteRegistryProfiles(const std::string& aPath, const std::vector<RegistryProfile>& aProfiles) {
  std::lock_guard<std::mutex> guard(sLock);
  Store()[aPath] = aProfiles;
}

void ClearRegistries() {
  std::lock_guard<std::mutex> guard(sLock);
  Store().clear();
}

}  // namespace tw
