// What a URL that addresses one message tells about it; answered by the
// mailbox, IMAP and news message URLs.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIMsgDBHdr;

#define NS_IMSGMESSAGEURL_IID {0x1a7340d8, 0xbe3c, 0x4fb6, {0x91, 0x9d, 0x15, 0x2f, 0xb3, 0x07, 0x4d, 0xa7}}

class nsIMsgMessageUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMESSAGEURL_IID)
  NS_IMETHOD GetUri(nsACString& aUri) = 0;
  NS_IMETHOD SetUri(const nsACString& aUri) = 0;
  NS_IMETHOD GetMessageFile(nsIFile** aFile) = 0;
  NS_IMETHOD SetMessageFile(nsIFile* aFile) = 0;
  NS_IMETHOD GetAddDummyEnvelope(PRBool* aValue) = 0;
  NS_IMETHOD SetAddDummyEnvelope(PRBool aValue) = 0;
  NS_IMETHOD GetCanonicalLineEnding(PRBool* aValue) = 0;
  NS_IMETHOD SetCanonicalLineEnding(PRBool aValue) = 0;
  // NS_ERROR_NULL_POINTER when none was set.
  NS_IMETHOD GetOriginalSpec(nsACString& aSpec) = 0;
  NS_IMETHOD SetOriginalSpec(const nsACString& aSpec) = 0;
  NS_IMETHOD GetMessageHeader(nsIMsgDBHdr** aHeader) = 0;
};
