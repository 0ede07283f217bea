// Converts bytes of one charset to UTF-16, in pieces. Made by the charset
// converter manager; one decoder serves one stream on one thread.
//
// Convert(aSrc, *aSrcLength, aDest, *aDestLength): on entry the lengths are
// the bytes offered and the room in aDest (UTF-16 units); on return they
// are the bytes consumed and the units written. Results:
//   NS_OK                 every byte consumed and converted;
//   NS_OK_UDEC_MOREINPUT  every byte consumed, but the input ended inside a
//                         character: the decoder keeps those bytes and
//                         finishes the character on the next call;
//   NS_OK_UDEC_MOREOUTPUT aDest was full: call again with the bytes after
//                         *aSrcLength (the consumed bytes produced exactly
//                         what was written);
//   NS_ERROR_ILLEGAL_INPUT (signal mode only) a bad sequence starts at
//                         *aSrcLength; the units before it were written and
//                         the decoder is reset.
// In the default recover mode each bad sequence becomes U+FFFD.
#pragma once
#include "nsISupports.h"

#define NS_IUNICODEDECODER_IID {0xbbba2eff, 0x7fdd, 0x4f26, {0x94, 0x2a, 0x36, 0x60, 0x06, 0xeb, 0x1e, 0xb9}}

class nsIUnicodeDecoder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IUNICODEDECODER_IID)
  enum { kOnError_Recover = 1, kOnError_Signal = 2 };
  NS_IMETHOD Convert(const char* aSrc, int32_t* aSrcLength, PRUnichar* aDest, int32_t* aDestLength) = 0;
  // Room enough for converting aSrcLength more bytes (with anything held
  // from earlier calls).
  NS_IMETHOD GetMaxLength(const char* aSrc, int32_t aSrcLength, int32_t* aDestLength) = 0;
  // Forgets held bytes and shift state.
  NS_IMETHOD Reset() = 0;
  NS_IMETHOD_(void) SetInputErrorBehavior(int32_t aBehavior) = 0;
};
