// "@zoduvid.ezu/intl/utf8converterservice;1": 8-bit text to UTF-8.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IUTF8CONVERTERSERVICE_IID {0x8b40f16b, 0x46e4, 0x416f, {0x9e, 0xa8, 0x9d, 0x89, 0xc4, 0xd3, 0x28, 0x5a}}
#define NS_UTF8CONVERTERSERVICE_CID {0x32774a31, 0xcf5a, 0x4875, {0x8d, 0xed, 0x83, 0xb6, 0x3c, 0x6f, 0x8a, 0xd5}}
#define NS_UTF8CONVERTERSERVICE_CONTRACTID "@zoduvid.ezu/intl/utf8converterservice;1"

class nsIUTF8ConverterService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IUTF8CONVERTERSERVICE_IID)
  // Unless aSkipCheck, text that is already valid UTF-8 (or ASCII, for a
  // stateful charset only when it has no ESC byte) is returned unchanged.
  // Otherwise it is decoded from aCharset; bytes that are not valid in
  // aCharset fail with NS_ERROR_ILLEGAL_INPUT and leave aResult empty.
  NS_IMETHOD ConvertStringToUTF8(const nsACString& aString, const char* aCharset, PRBool aSkipCheck,
                                 nsACString& aResult) = 0;
  // Unescapes %XX in a URI spec and converts as above; a spec that
  // unescapes to valid UTF-8 is returned as given.
  NS_IMETHOD ConvertURISpecToUTF8(const nsACString& aSpec, const char* aCharset, nsACString& aResult) = 0;
};
