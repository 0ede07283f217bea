// "@zoduvid.ezu/intl/charsetalias;1": preferred charset names.
// Unknown names give NS_ERROR_UCONV_NOCONV.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ICHARSETALIAS_IID {0x34749c8b, 0xc5ac, 0x45a3, {0xa1, 0xc7, 0xe3, 0x81, 0xaa, 0x4b, 0xe4, 0x18}}
#define NS_CHARSETALIAS_CID {0x2b9689cc, 0xe01c, 0x4c38, {0xa7, 0xa6, 0x78, 0x16, 0x84, 0xd2, 0xc7, 0xd8}}
#define NS_CHARSETALIAS_CONTRACTID "@zoduvid.ezu/intl/charsetalias;1"

class nsICharsetAlias : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICHARSETALIAS_IID)
  NS_IMETHOD GetPreferred(const nsACString& aAlias, nsACString& aResult) = 0;
  // True when both name the same charset (unknown names compare by text,
  // ignoring case).
  NS_IMETHOD Equals(const nsACString& aCharset1, const nsACString& aCharset2, PRBool* aResult) = 0;
};
