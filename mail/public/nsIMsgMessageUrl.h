// What a URL that addresses one stored message answers: its message URI,
// the file a save writes to and how, the spec it was made from, and the
// message's header.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIMsgDBHdr;

#define NS_IMSGMESSAGEURL_IID {0x60acccaa, 0x9f25, 0x4aeb, {0xae, 0xe1, 0xf6, 0x24, 0x8d, 0x7f, 0x25, 0xba}}

class nsIMsgMessageUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMESSAGEURL_IID)
  // The stored message URI, else one built from the URL's folder and key.
  NS_IMETHOD GetUri(nsACString& aUri) = 0;
  NS_IMETHOD SetUri(const nsACString& aUri) = 0;
  NS_IMETHOD GetMessageFile(nsIFile** aFile) = 0;
  NS_IMETHOD SetMessageFile(nsIFile* aFile) = 0;
  NS_IMETHOD GetAddDummyEnvelope(PRBool* aValue) = 0;
  NS_IMETHOD SetAddDummyEnvelope(PRBool aValue) = 0;
  // Whether a message saved through the URL gets CR LF line ends.
  NS_IMETHOD GetCanonicalLineEnding(PRBool* aValue) = 0;
  NS_IMETHOD SetCanonicalLineEnding(PRBool aValue) = 0;
  // NS_ERROR_NULL_POINTER when none was set.
  NS_IMETHOD GetOriginalSpec(nsACString& aSpec) = 0;
  NS_IMETHOD SetOriginalSpec(const nsACString& aSpec) = 0;
  // Null (NS_OK) when the URL carries no message.
  NS_IMETHOD GetMessageHeader(nsIMsgDBHdr** aHdr) = 0;
};
