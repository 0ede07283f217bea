// "@zoduvid.ezu/messenger/mimeconverter;1": RFC 2047 encoding of header
// text, decoding of encoded words (through the platform's header-parameter
// service), and the streaming transfer encoders as opaque handles.
// Stateless; may be shared between threads. Out strings are NS_Alloc'ed
// and freed by the caller.
#pragma once
#include "MimeTransferCodec.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMIMECONVERTER_IID {0x879f3aeb, 0xb48a, 0x40c1, {0xae, 0x94, 0xed, 0x8f, 0x6e, 0xcd, 0xbc, 0x90}}
#define NS_MIME_CONVERTER_CID {0x6b9c3d1e, 0x2a4f, 0x4e8b, {0x91, 0x7c, 0x5d, 0x20, 0xa3, 0x6f, 0x18, 0xe4}}
#define NS_MIME_CONVERTER_CONTRACTID "@zoduvid.ezu/messenger/mimeconverter;1"

class nsIMimeConverter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMECONVERTER_IID)

  // aHeader in aMailCharset; otherwise as EncodeMimePartIIStrUTF8.
  NS_IMETHOD EncodeMimePartIIStr(const char* aHeader, PRBool aStructured, const char* aMailCharset,
                                 PRInt32 aFieldNameLength, PRInt32 aEncodedWordSize, char** aResult) = 0;
  // The UTF-8 header as encoded words of aMailCharset (B for multi-byte
  // charsets, Q otherwise), folded at aEncodedWordSize columns; the first
  // line already holds aFieldNameLength columns. NS_ERROR_FAILURE when no
  // encoded result can be made.
  NS_IMETHOD EncodeMimePartIIStrUTF8(const char* aHeader, PRBool aStructured, const char* aMailCharset,
                                     PRInt32 aFieldNameLength, PRInt32 aEncodedWordSize, char** aResult) = 0;
  // Encoded words decoded to UTF-8; *aResult null when the header cannot
  // be decoded. Always succeeds.
  NS_IMETHOD DecodeMimeHeader(const char* aHeader, const char* aDefaultCharset, PRBool aOverrideCharset,
                              PRBool aEatContinuations, char** aResult) = 0;
  // The same into UTF-16; the raw header read as UTF-8 when it cannot be
  // decoded. Always succeeds.
  NS_IMETHOD DecodeMimeHeaderToUnicode(const char* aHeader, const char* aDefaultCharset, PRBool aOverrideCharset,
                                       PRBool aEatContinuations, nsAString& aResult) = 0;

  NS_IMETHOD CreateBase64Encoder(MimeConverterOutputCallback aCallback, void* aClosure,
                                 MimeTransferEncoder** aEncoder) = 0;
  NS_IMETHOD CreateQuotedPrintableEncoder(MimeConverterOutputCallback aCallback, void* aClosure,
                                          MimeTransferEncoder** aEncoder) = 0;
  NS_IMETHOD CreateUuencodeEncoder(const char* aFileName, MimeConverterOutputCallback aCallback, void* aClosure,
                                   MimeTransferEncoder** aEncoder) = 0;
  NS_IMETHOD DestroyEncoder(MimeTransferEncoder* aEncoder, PRBool aAbort) = 0;
  // *aWritten: the encoder's result (0, or a negative callback result).
  NS_IMETHOD EncoderWrite(MimeTransferEncoder* aEncoder, const char* aBuffer, PRInt32 aLength,
                          PRInt32* aWritten) = 0;
};
