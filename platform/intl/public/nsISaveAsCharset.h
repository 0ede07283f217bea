// "@zoduvid.ezu/intl/saveascharset;1": UTF-16 text to a charset, with
// fallbacks for characters the charset lacks. Init takes the charset (or,
// with attr_CharsetFallback, a comma-separated list tried in order until
// one holds the whole text), the attributes and the entity versions of
// nsIEntityConverter. Convert returns NS_Alloc'ed bytes and answers
// NS_ERROR_UENC_NOMAPPING (a success code) when some character had to be
// replaced by the fallback of the attributes.
#pragma once
#include "nsISupports.h"

#define NS_ISAVEASCHARSET_IID {0x61d7d092, 0x9d14, 0x42bb, {0x96, 0xd2, 0x3a, 0x35, 0x77, 0xbc, 0x0f, 0xf2}}
#define NS_SAVEASCHARSET_CID {0xcddbc882, 0x84d4, 0x43be, {0x98, 0xb5, 0xd3, 0xfe, 0xa5, 0xf1, 0x40, 0x6c}}
#define NS_SAVEASCHARSET_CONTRACTID "@zoduvid.ezu/intl/saveascharset;1"

class nsISaveAsCharset : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISAVEASCHARSET_IID)
  enum : uint32_t {
    mask_Fallback = 0xFF,
    attr_FallbackNone = 0,          // unmappable characters are dropped
    attr_FallbackQuestionMark = 1,  // "?"
    attr_FallbackEscapeU = 2,       // "\uXXXX"
    attr_FallbackDecimalNCR = 3,    // "&#NNNN;"
    attr_FallbackHexNCR = 4,        // "&#xHHHH;"
    mask_Entity = 0x300,
    attr_EntityNone = 0,
    attr_EntityBeforeCharsetConv = 0x100,  // every known character becomes an entity
    attr_EntityAfterCharsetConv = 0x200,   // only unmappable ones do
    mask_CharsetFallback = 0x400,
    attr_CharsetFallback = 0x400,
    mask_IgnorableFallback = 0x800,
    attr_IgnoreIgnorableFallback = 0x800,  // drop unmappable ignorables (soft hyphen, ZWJ ...) silently
    attr_plainTextDefault = attr_FallbackQuestionMark + attr_EntityNone,
    attr_htmlTextDefault = attr_FallbackDecimalNCR + attr_EntityBeforeCharsetConv
  };
  NS_IMETHOD GetCharset(char** aResult) = 0;
  NS_IMETHOD Init(const char* aCharset, uint32_t aAttr, uint32_t aEntityVersion) = 0;
  NS_IMETHOD Convert(const PRUnichar* aInString, char** aResult) = 0;
};
