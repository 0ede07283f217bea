#include "nsChromeRegistry.h"

#include <mutex>
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIFile.h"

NS_IMPL_ISUPPORTS(nsChromeRegistry, nsIChromeRegistry)

namespace {
std::mutex gAppDirLock;  // Protects gAppDir.
nsCString* gAppDir = nullptr;
}  // namespace

void NS_SetAppDirForChrome(const nsACString& aAppDir) {
  std::lock_guard<std::mutex> guard(gAppDirLock);
  if (!gAppDir) gAppDir = new nsCString();
  gAppDir->Assign(aAppDir);
}

nsresult NS_GetAppChromeDir(nsACString& aResult) {
  aResult.clear();
  {
    std::lock_guard<std::mutex> guard(gAppDirLock);
    if (gAppDir && !gAppDir->empty()) {
      aResult.Assign(*gAppDir);
      aResult.Append("/chrome");
      return NS_OK;
    }
  }
  nsCOMPtr<nsIFile> dir;
  nsresult rv = NS_GetSpecialDirectory(NS_APP_CHROME_DIR, getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return dir->GetNativePath(aResult);
}

nsresult TW_ChromeURLToPath(const nsACString& aChromeURL, nsACString& aResult) {
  aResult.clear();
  // The length is checked in sight of the cut (GCC's link-time optimiser
  // does not see that a match of the prefix implies it).
  const size_t kPrefix = 9;  // "chrome://"
  if (aChromeURL.size() <= kPrefix || !StringBeginsWithIgnoreCase(aChromeURL, nsCString("chrome://")))
    return NS_ERROR_MALFORMED_URI;
  nsCString rest(aChromeURL.data() + kPrefix, aChromeURL.size() - kPrefix);
  // Needs package, provider and a path; no way out of the chrome folder.
  int32_t first = rest.FindChar('/');
  int32_t second = first > 0 ? rest.FindChar('/', first + 1) : kNotFound;
  if (first <= 0 || second <= first + 1 || size_t(second) + 1 >= rest.size()) return NS_ERROR_MALFORMED_URI;
  if (rest.Find("..") != kNotFound || rest.FindCharInSet("\\?#%") != kNotFound) return NS_ERROR_MALFORMED_URI;
  nsCString chromeDir;
  nsresult rv = NS_GetAppChromeDir(chromeDir);
  if (NS_FAILED(rv) || chromeDir.empty()) return NS_ERROR_FILE_NOT_FOUND;
  aResult.Assign(chromeDir);
  aResult.Append("/");
  aResult.Append(rest);
  return NS_OK;
}

NS_IMETHODIMP nsChromeRegistry::GetSelectedLocale(const nsACString& aPackage, nsACString& aResult) {
  // One locale is shipped: region packages name the region, the rest the
  // language.
  aResult.Assign(aPackage.EqualsLiteral("global-region") ? "US" : "en-US");
  return NS_OK;
}

NS_IMETHODIMP nsChromeRegistry::ConvertChromeURLToPath(const nsACString& aChromeURL, nsACString& aResult) {
  return TW_ChromeURLToPath(aChromeURL, aResult);
}
