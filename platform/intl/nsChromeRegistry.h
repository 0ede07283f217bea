// "@zoduvid.ezu/chrome/chrome-registry;1".
#pragma once
#include "nsIChromeRegistry.h"

// Keeps no state in the object: URL conversion goes to TW_ChromeURLToPath, and the application
// directory is a global behind a mutex, shared by all instances.
class nsChromeRegistry final : public nsIChromeRegistry {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetSelectedLocale(const nsACString& aPackage, nsACString& aResult) override;
  NS_IMETHOD ConvertChromeURLToPath(const nsACString& aChromeURL, nsACString& aResult) override;

 private:
  ~nsChromeRegistry() override = default;
};

// "chrome://PACKAGE/PROVIDER/PATH" to a path below the chrome folder.
nsresult TW_ChromeURLToPath(const nsACString& aChromeURL, nsACString& aResult);
