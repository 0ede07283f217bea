// "@zoduvid.ezu/intl/semanticunitscanner;1": cuts text into words (runs of
// letters and digits; each ideograph and each kana run is its own unit),
// by ICU's word BreakIterator. Spaces and punctuation are skipped.
#pragma once
#include "nsISupports.h"

#define NS_ISEMANTICUNITSCANNER_IID {0x8f606fde, 0x6b11, 0x4558, {0xac, 0xe9, 0x18, 0xe6, 0x62, 0x56, 0x01, 0xf3}}
#define NS_SEMANTICUNITSCANNER_CID {0x4896bbba, 0x14d6, 0x4b62, {0x8b, 0x2c, 0x46, 0x2c, 0xd7, 0xab, 0x79, 0x42}}
#define NS_SEMANTICUNITSCANNER_CONTRACTID "@zoduvid.ezu/intl/semanticunitscanner;1"

class nsISemanticUnitScanner : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISEMANTICUNITSCANNER_IID)
  NS_IMETHOD Start(const char* aCharacterSet) = 0;
  // The next unit at or after aPos: *aBegin, *aEnd (UTF-16 offsets) and
  // true; false when none is left (then *aBegin == *aEnd == aLength).
  // aIsLastBuffer is accepted for callers that feed pieces; every buffer
  // is scanned as if it were complete.
  NS_IMETHOD Next(const PRUnichar* aText, int32_t aLength, int32_t aPos, PRBool aIsLastBuffer, int32_t* aBegin,
                  int32_t* aEnd, PRBool* aResult) = 0;
};
