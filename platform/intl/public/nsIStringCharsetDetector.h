// "@zoduvid.ezu/intl/stringcharsetdetect;1?type=" + detector name: guesses
// the charset of a text. The detector here ("universal_charset_detector",
// "ja_parallel_state_machine" and any other name map to the same one)
// recognises UTF-8 (with or without BOM), UTF-16 by BOM, ISO-2022-JP by
// its escape sequences, ASCII, and otherwise answers windows-1252 with low
// confidence.
#pragma once
#include "nsISupports.h"

#define NS_ISTRINGCHARSETDETECTOR_IID {0x3a98acf8, 0xb422, 0x4d2e, {0xbf, 0xd6, 0xa1, 0x89, 0xba, 0x4b, 0x25, 0xf1}}
#define NS_STRINGCHARSETDETECTOR_CID {0xe342ad48, 0xe5ec, 0x4a04, {0x81, 0x72, 0xc7, 0x8a, 0x18, 0x0c, 0x32, 0x68}}
#define NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "@zoduvid.ezu/intl/stringcharsetdetect;1?type="

enum nsDetectionConfident { eNoAnswerYet = 0, eBestAnswer, eSureAnswer, eNoAnswerMatch };

class nsIStringCharsetDetector : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTRINGCHARSETDETECTOR_IID)
  // *aCharset points to a static name (never freed).
  NS_IMETHOD DoIt(const char* aBytes, uint32_t aLength, const char** aCharset, nsDetectionConfident* aConfidence) = 0;
};
