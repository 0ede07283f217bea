// The "x-imap4-modified-utf7" decoder and encoder, offered to the charset
// converter manager through its "charset-decoders"/"charset-encoders"
// categories. Both keep the state of an unfinished base64 run between
// calls, so input may be split anywhere.
#pragma once

#include "nsIUnicodeDecoder.h"
#include "nsMsgModifiedUTF7.h"
#include "nsIUnicodeEncoder.h"
#include "nsStringAPI.h"

#define NS_MUTF7_DECODER_CONTRACTID "@zoduvid.ezu/messenger/charset-decoder;1?charset=x-imap4-modified-utf7"
#define NS_MUTF7_ENCODER_CONTRACTID "@zoduvid.ezu/messenger/charset-encoder;1?charset=x-imap4-modified-utf7"
#define NS_MUTF7_DECODER_CID {0x5b1f7f0e, 0x2c61, 0x4f0a, {0x9e, 0x51, 0x1d, 0x6c, 0x3a, 0x84, 0x20, 0x11}}
#define NS_MUTF7_ENCODER_CID {0x5b1f7f0e, 0x2c61, 0x4f0a, {0x9e, 0x51, 0x1d, 0x6c, 0x3a, 0x84, 0x20, 0x12}}

class nsMUTF7ToUnicode final : public nsIUnicodeDecoder {
 public:
  NS_DECL_ISUPPORTS
  nsMUTF7ToUnicode() = default;
  NS_IMETHOD Convert(const char* aSrc, int32_t* aSrcLength, PRUnichar* aDest, int32_t* aDestLength) override;
  NS_IMETHOD GetMaxLength(const char* aSrc, int32_t aSrcLength, int32_t* aDestLength) override;
  NS_IMETHOD Reset() override;
  NS_IMETHOD_(void) SetInputErrorBehavior(int32_t aBehavior) override { mBehavior = aBehavior; }

 private:
  ~nsMUTF7ToUnicode() override = default;
  nsCString mRun;  // "&..." seen so far, "-" not yet
  int32_t mBehavior = kOnError_Recover;
};

class nsUnicodeToMUTF7 final : public nsIUnicodeEncoder {
 public:
  NS_DECL_ISUPPORTS
  nsUnicodeToMUTF7() = default;
  NS_IMETHOD Convert(const PRUnichar* aSrc, int32_t* aSrcLength, char* aDest, int32_t* aDestLength) override;
  NS_IMETHOD Finish(char* aDest, int32_t* aDestLength) override;
  NS_IMETHOD GetMaxLength(const PRUnichar* aSrc, int32_t aSrcLength, int32_t* aDestLength) override;
  NS_IMETHOD Reset() override;
  NS_IMETHOD SetOutputErrorBehavior(int32_t aBehavior, nsIUnicharEncoder* aEncoder, PRUnichar aChar) override;

 private:
  ~nsUnicodeToMUTF7() override = default;
  nsMUTF7Writer mWriter;
  PRUnichar mHeldHigh = 0;
  int32_t mBehavior = kOnError_Signal;
  PRUnichar mReplacement = '?';
};
