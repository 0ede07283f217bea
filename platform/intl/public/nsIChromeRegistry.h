// "@zoduvid.ezu/chrome/chrome-registry;1": the selected locale of a chrome
// package ("global-region" -> "US"; every other package -> "en-US"), and
// chrome URL to file mapping.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ICHROMEREGISTRY_IID {0x5a854f52, 0x4bcb, 0x4f10, {0xaf, 0x54, 0x8e, 0x4d, 0xac, 0xbd, 0xcd, 0xb8}}
#define NS_CHROMEREGISTRY_CID {0x32e4be36, 0x2f6e, 0x47de, {0xbf, 0x41, 0x20, 0x68, 0xd3, 0x50, 0xe9, 0xc0}}
#define NS_CHROMEREGISTRY_CONTRACTID "@zoduvid.ezu/chrome/chrome-registry;1"

class nsIChromeRegistry : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICHROMEREGISTRY_IID)
  NS_IMETHOD GetSelectedLocale(const nsACString& aPackage, nsACString& aResult) = 0;
  // "chrome://PACKAGE/PROVIDER/PATH" -> absolute native path under the
  // application's chrome folder; NS_ERROR_MALFORMED_URI for anything else
  // (including ".." segments).
  NS_IMETHOD ConvertChromeURLToPath(const nsACString& aChromeURL, nsACString& aResult) = 0;
};

// The application's chrome folder ("<appdir>/chrome"). Empty when unknown.
nsresult NS_GetAppChromeDir(nsACString& aResult);
// Tests and the start-up may name the application folder explicitly.
void NS_SetAppDirForChrome(const nsACString& aAppDir);
