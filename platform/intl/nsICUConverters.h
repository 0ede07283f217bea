// nsIUnicodeDecoder and nsIUnicodeEncoder over one ICU converter each.
// Bad input is handled here rather than by ICU callbacks, so recover mode
// always yields U+FFFD and replacement always goes through the charset.
#pragma once
#include <unicode/ucnv.h>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIUnicodeDecoder.h"
#include "nsIUnicodeEncoder.h"
#include "nsStringAPI.h"

class nsICUDecoder final : public nsIUnicodeDecoder {
 public:
  NS_DECL_ISUPPORTS
  // Takes ownership of aConverter.
  explicit nsICUDecoder(UConverter* aConverter);
  NS_IMETHOD Convert(const char* aSrc, int32_t* aSrcLength, PRUnichar* aDest, int32_t* aDestLength) override;
  NS_IMETHOD GetMaxLength(const char* aSrc, int32_t aSrcLength, int32_t* aDestLength) override;
  NS_IMETHOD Reset() override;
  NS_IMETHOD_(void) SetInputErrorBehavior(int32_t aBehavior) override { mBehavior = aBehavior; }

 private:
  ~nsICUDecoder() override;
  // Converts all of [aSrc, aSrc + aLength) into aOut. False (signal mode)
  // at a bad sequence starting at *aBadAt.
  bool Run(UConverter* aConv, const char* aSrc, int32_t aLength, std::u16string& aOut,
           std::vector<int32_t>* aOffsets, int32_t* aBadAt);
  UConverter* mConv;
  int32_t mBehavior;
};

class nsICUEncoder final : public nsIUnicodeEncoder {
 public:
  NS_DECL_ISUPPORTS
  explicit nsICUEncoder(UConverter* aConverter);
  NS_IMETHOD Convert(const PRUnichar* aSrc, int32_t* aSrcLength, char* aDest, int32_t* aDestLength) override;
  NS_IMETHOD Finish(char* aDest, int32_t* aDestLength) override;
  NS_IMETHOD GetMaxLength(const PRUnichar* aSrc, int32_t aSrcLength, int32_t* aDestLength) override;
  NS_IMETHOD Reset() override;
  NS_IMETHOD SetOutputErrorBehavior(int32_t aBehavior, nsIUnicharEncoder* aEncoder, PRUnichar aChar) override;

 private:
  ~nsICUEncoder() override;
  // Converts [aSrc, aSrc + aLength) (flushing when aFlush) into aOut. False
  // (signal mode) at an unmappable character; *aStopAt is the offset just
  // after it.
  bool Run(UConverter* aConv, const UChar* aSrc, int32_t aLength, bool aFlush, std::string& aOut,
           std::vector<int32_t>* aOffsets, int32_t* aStopAt);
  // Writes the replacement for an unmappable code point.
  void Substitute(UConverter* aConv, uint32_t aChar, std::string& aOut, std::vector<int32_t>* aOffsets,
                  int32_t aOffset);
  UConverter* mConv;
  int32_t mBehavior;
  nsCOMPtr<nsIUnicharEncoder> mCallback;
  PRUnichar mReplacement;
};
