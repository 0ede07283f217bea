// Converts UTF-16 to bytes of one charset, in pieces. Made by the charset
// converter manager; one encoder serves one stream on one thread.
//
// Convert(aSrc, *aSrcLength, aDest, *aDestLength): on entry the lengths are
// the units offered and the room in aDest (bytes); on return the units
// consumed and the bytes written. Results:
//   NS_OK                  every unit consumed (a trailing lone high
//                          surrogate is held for the next call);
//   NS_OK_UENC_MOREOUTPUT  aDest was full: call again with the units after
//                          *aSrcLength;
//   NS_ERROR_UENC_NOMAPPING (a success code; signal mode only) the last
//                          character consumed (two units for a surrogate
//                          pair) has no mapping and was not written.
// Finish writes what ends the output (the shift back to ASCII of stateful
// charsets, a held lone surrogate as an unmappable character) and
// answers NS_OK_UENC_MOREOUTPUT when aDest is too small.
#pragma once
#include "nsISupports.h"

#define NS_IUNICODEENCODER_IID {0x697df092, 0x24dd, 0x4dcb, {0xb2, 0x81, 0xdc, 0x2d, 0xb8, 0x17, 0x5d, 0x89}}
#define NS_IUNICHARENCODER_IID {0x3e7f66ba, 0xd008, 0x48d9, {0x82, 0x40, 0x9e, 0x56, 0x58, 0xdd, 0x69, 0x0a}}

// Supplies the bytes for an unmappable character in callback mode.
class nsIUnicharEncoder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IUNICHARENCODER_IID)
  // Writes at most *aDestLength bytes; returns the count in *aDestLength.
  NS_IMETHOD Convert(uint32_t aChar, char* aDest, int32_t* aDestLength) = 0;
};

class nsIUnicodeEncoder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IUNICODEENCODER_IID)
  enum { kOnError_Signal = 0, kOnError_CallBack = 1, kOnError_Replace = 2 };
  NS_IMETHOD Convert(const PRUnichar* aSrc, int32_t* aSrcLength, char* aDest, int32_t* aDestLength) = 0;
  NS_IMETHOD Finish(char* aDest, int32_t* aDestLength) = 0;
  NS_IMETHOD GetMaxLength(const PRUnichar* aSrc, int32_t aSrcLength, int32_t* aDestLength) = 0;
  NS_IMETHOD Reset() = 0;
  // Replace writes aChar (encoded in this charset, '?' when aChar itself
  // has no mapping); CallBack asks aEncoder (Signal when it is null).
  NS_IMETHOD SetOutputErrorBehavior(int32_t aBehavior, nsIUnicharEncoder* aEncoder, PRUnichar aChar) = 0;
};
