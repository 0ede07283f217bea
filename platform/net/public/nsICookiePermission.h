// Asked whether a load may read or set cookies
// ("@zoduvid.ezu/cookie/permission;1").
#pragma once
#include "nsISupports.h"

#define NS_ICOOKIEPERMISSION_IID {0x91f1c3ec, 0x73a0, 0x4bf0, {0xbd, 0xc5, 0x34, 0x8a, 0x16, 0x64, 0x06, 0xa5}}
#define NS_COOKIEPERMISSION_CONTRACTID "@zoduvid.ezu/cookie/permission;1"

class nsIChannel;
class nsIURI;

class nsICookiePermission : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOOKIEPERMISSION_IID)
  enum : int32_t { ACCESS_DEFAULT = 0, ACCESS_ALLOW = 1, ACCESS_DENY = 2 };
  NS_IMETHOD CanAccess(nsIURI* aURI, nsIChannel* aChannel, int32_t* aAccess) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsICookiePermission, NS_ICOOKIEPERMISSION_IID)
