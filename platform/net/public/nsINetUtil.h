// "@zoduvid.ezu/network/util;1": string escaping for callers that reach
// the escaper through a service.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_INETUTIL_IID {0x4bb0d1a5, 0x8a2e, 0x4a47, {0x9c, 0x36, 0x53, 0x1c, 0x7d, 0x63, 0x58, 0x2f}}
#define NS_NETUTIL_CONTRACTID "@zoduvid.ezu/network/util;1"

class nsINetUtil : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INETUTIL_IID)
  enum : uint32_t { ESCAPE_ALL = 0, ESCAPE_XALPHAS = 1, ESCAPE_XPALPHAS = 2, ESCAPE_URL_PATH = 4 };
  // Escape types of the old escaper (nsEscapeMask).
  NS_IMETHOD EscapeString(const nsACString& aString, uint32_t aEscapeType, nsACString& aResult) = 0;
  // NS_EscapeURL with esc_ flags.
  NS_IMETHOD EscapeURL(const nsACString& aStr, uint32_t aFlags, nsACString& aResult) = 0;
  // NS_UnescapeURL with esu_ flags (0 = unescape everything).
  NS_IMETHOD UnescapeString(const nsACString& aStr, uint32_t aFlags, nsACString& aResult) = 0;
  NS_IMETHOD ExtractURLScheme(const nsACString& aURL, nsACString& aScheme) = 0;
};
