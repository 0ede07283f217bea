// "@zoduvid.ezu/intl/texttosuburi;1": between UTF-16 text and
// %-escaped bytes of a charset (URI parts).
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ITEXTTOSUBURI_IID {0x8d56fe4c, 0xc000, 0x47eb, {0x8b, 0xd5, 0xd3, 0x62, 0xb5, 0x20, 0x7b, 0x7b}}
#define NS_TEXTTOSUBURI_CID {0x2436950d, 0x3e02, 0x4e89, {0x93, 0x5f, 0xa9, 0xc1, 0x85, 0xe4, 0xcd, 0xa5}}
#define NS_TEXTTOSUBURI_CONTRACTID "@zoduvid.ezu/intl/texttosuburi;1"

class nsITextToSubURI : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITEXTTOSUBURI_IID)
  // Encodes aText in aCharset (unmappable characters as "?") and escapes
  // every byte outside A-Z a-z 0-9 and "-_.!~*'()" as %XX (space as "+").
  // NS_Alloc'ed result.
  NS_IMETHOD ConvertAndEscape(const char* aCharset, const PRUnichar* aText, char** aResult) = 0;
  // Unescapes %XX (and "+" as space) and decodes from aCharset.
  NS_IMETHOD UnEscapeAndConvert(const char* aCharset, const char* aText, PRUnichar** aResult) = 0;
  // For display: unescapes and decodes; when the bytes are not valid in
  // aCharset the URI is returned as given (widened).
  NS_IMETHOD UnEscapeURIForUI(const nsACString& aCharset, const nsACString& aURIFragment, nsAString& aResult) = 0;
};
