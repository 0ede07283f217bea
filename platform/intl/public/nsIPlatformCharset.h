// "@zoduvid.ezu/intl/platformcharset;1": the charset the system uses for
// a purpose, from the process locale's codeset (nl_langinfo(CODESET)),
// "ISO-8859-1" when the locale gives none or the plain "C" locale.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IPLATFORMCHARSET_IID {0xb3f28bbe, 0x3367, 0x4288, {0x8e, 0x98, 0xe3, 0xeb, 0x61, 0xeb, 0x5b, 0x74}}
#define NS_PLATFORMCHARSET_CID {0x73565028, 0x8de0, 0x41ec, {0x9d, 0x94, 0x91, 0x07, 0x5e, 0x5a, 0x8d, 0x30}}
#define NS_PLATFORMCHARSET_CONTRACTID "@zoduvid.ezu/intl/platformcharset;1"

enum nsPlatformCharsetSel {
  kPlatformCharsetSel_PlainTextInClipboard = 0,
  kPlatformCharsetSel_FileName = 1,
  kPlatformCharsetSel_Menu = 2,
  kPlatformCharsetSel_4xBookmarkFile = 3,
  kPlatformCharsetSel_KeyboardInput = 4,
  kPlatformCharsetSel_WindowManager = 5,
  kPlatformCharsetSel_4xPrefsJS = 6,
  kPlatformCharsetSel_PlainTextInFile = 7
};

class nsIPlatformCharset : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPLATFORMCHARSET_IID)
  NS_IMETHOD GetCharset(nsPlatformCharsetSel aSelector, nsACString& aResult) = 0;
  // The usual charset of a locale name ("ja-JP" -> "EUC-JP" ...).
  NS_IMETHOD GetDefaultCharsetForLocale(const nsAString& aLocaleName, nsACString& aResult) = 0;
};
