// Text transforms by contract ID, e.g.
// "@zoduvid.ezu/intl/texttransform;1?type=hankakutozenkaku" (half-width
// katakana to full-width, voiced marks merged into the preceding kana).
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ITEXTTRANSFORM_IID {0xd09217f2, 0xa7d3, 0x4a96, {0x90, 0x6e, 0xf3, 0xe0, 0xfe, 0x4d, 0xaf, 0x4d}}
#define NS_HANKAKUTOZENKAKU_CID {0x68e508c0, 0xc0c3, 0x4b0f, {0x9a, 0xbd, 0xfc, 0xe3, 0x1d, 0x9a, 0xe4, 0xd4}}
#define NS_HANKAKUTOZENKAKU_CONTRACTID "@zoduvid.ezu/intl/texttransform;1?type=hankakutozenkaku"

class nsITextTransform : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITEXTTRANSFORM_IID)
  NS_IMETHOD Change(const PRUnichar* aText, int32_t aTextLength, nsAString& aResult) = 0;
};
