// "@zoduvid.ezu/intl/entityconverter;1": characters to HTML entities
// (or, with the transliterate table, to plain ASCII look-alikes).
// Versions combine as bits; the first table that knows a character wins.
#pragma once
#include "nsISupports.h"

#define NS_IENTITYCONVERTER_IID {0x41b8cee4, 0x72ad, 0x48e3, {0x98, 0xa1, 0x75, 0x02, 0x76, 0x6c, 0x47, 0xa1}}
#define NS_ENTITYCONVERTER_CID {0x6405ac7b, 0x7ee0, 0x41a6, {0xaa, 0x77, 0x8c, 0x21, 0x85, 0x96, 0x85, 0x6b}}
#define NS_ENTITYCONVERTER_CONTRACTID "@zoduvid.ezu/intl/entityconverter;1"

class nsIEntityConverter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IENTITYCONVERTER_IID)
  enum : uint32_t {
    entityNone = 0,
    html40Latin1 = 1,   // U+00A0..U+00FF: "&nbsp;" ...
    html40Symbol = 2,   // Greek letters, arrows, math symbols
    html40Special = 4,  // "&quot;" "&amp;" "&lt;" "&gt;", typographic marks, "&euro;"
    transliterate = 8,  // ASCII stand-ins: U+201C -> "\"", U+2014 -> "--" ...
    mathml20 = 16,      // no table here; accepted and ignored
    html32 = html40Latin1,
    html40 = html40Latin1 + html40Symbol + html40Special,
    entityW3C = html40 + mathml20
  };
  // *aResult: NS_Alloc'ed ASCII text; NS_ERROR_ILLEGAL_VALUE when no table
  // of aEntityVersion knows the character.
  NS_IMETHOD ConvertToEntity(PRUnichar aCharacter, uint32_t aEntityVersion, char** aResult) = 0;
  // Replaces every known character; others are kept. NS_Alloc'ed result.
  NS_IMETHOD ConvertToEntities(const PRUnichar* aInString, uint32_t aEntityVersion, PRUnichar** aResult) = 0;
};
