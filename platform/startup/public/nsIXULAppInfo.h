// The running application's name and version from its "application.ini"
// ("@zoduvid.ezu/xre/app-info;1"). Before the main program sets them (in
// tests and tools) they are the product's own defaults.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IXULAPPINFO_IID {0xa61ede2a, 0xef09, 0x11d9, {0xa5, 0xce, 0x00, 0x11, 0x24, 0x78, 0xd6, 0x26}}
#define NS_XULAPPINFO_CONTRACTID "@zoduvid.ezu/xre/app-info;1"

class nsIXULAppInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IXULAPPINFO_IID)
  NS_IMETHOD GetName(nsACString& aValue) = 0;
  NS_IMETHOD GetVersion(nsACString& aValue) = 0;
};

// Called by XRE_main with the [App] values; null keeps the default.
void TW_SetAppInfo(const char* aName, const char* aVersion);
nsresult NS_RegisterXULAppInfo();
