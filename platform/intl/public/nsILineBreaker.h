// "@zoduvid.ezu/intl/lbrk;1": line-break opportunities in UTF-16 text, by
// ICU's line BreakIterator (and "@zoduvid.ezu/intl/wbrk;1",
// nsIWordBreaker, for word boundaries). Positions are UTF-16 offsets.
#pragma once
#include "nsISupports.h"

#define NS_ILINEBREAKER_IID {0xade755ba, 0x1a56, 0x4f9e, {0xa0, 0xc0, 0x37, 0x91, 0x1a, 0x73, 0x00, 0x54}}
#define NS_IWORDBREAKER_IID {0xdbf6f5ca, 0xde5b, 0x469a, {0xb2, 0x70, 0xbb, 0xad, 0x4e, 0x44, 0xd8, 0xa7}}
#define NS_LINEBREAKER_CID {0x0a63a96a, 0xb475, 0x471c, {0xaf, 0x12, 0x51, 0x76, 0xb5, 0xb4, 0x8a, 0xf7}}
#define NS_WORDBREAKER_CID {0x31403648, 0xbc0c, 0x4018, {0xaf, 0x29, 0x71, 0x7b, 0xfb, 0xc3, 0x7a, 0x8c}}
#define NS_LINEBREAKER_CONTRACTID "@zoduvid.ezu/intl/lbrk;1"
#define NS_WORDBREAKER_CONTRACTID "@zoduvid.ezu/intl/wbrk;1"
#define NS_LINEBREAKER_NEED_MORE_TEXT -1
#define NS_WORDBREAKER_NEED_MORE_TEXT -1

class nsILineBreaker : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILINEBREAKER_IID)
  // The first break after aPos (< aLength), or NS_LINEBREAKER_NEED_MORE_TEXT
  // when there is none before the end of the text.
  NS_IMETHOD_(int32_t) Next(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) = 0;
  // The last break before aPos, or NS_LINEBREAKER_NEED_MORE_TEXT.
  NS_IMETHOD_(int32_t) Prev(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) = 0;
};

struct nsWordRange {
  uint32_t mBegin;
  uint32_t mEnd;
};

class nsIWordBreaker : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWORDBREAKER_IID)
  // True when a word boundary lies between the end of aText1 and the start
  // of aText2.
  NS_IMETHOD_(PRBool) BreakInBetween(const PRUnichar* aText1, uint32_t aTextLen1, const PRUnichar* aText2,
                                     uint32_t aTextLen2) = 0;
  // The word (or run of non-word characters) holding aOffset.
  NS_IMETHOD_(nsWordRange) FindWord(const PRUnichar* aText, uint32_t aLength, uint32_t aOffset) = 0;
  NS_IMETHOD_(int32_t) NextWord(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) = 0;
};
