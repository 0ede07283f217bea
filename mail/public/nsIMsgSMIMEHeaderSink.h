// What the message display tells the window about signed and encrypted
// layers: a status number of the CMS error numbering per layer, with the
// layer's nesting level (1: the shown message's whole body). Implemented by
// the user interface; reached through nsIMsgHeaderSink::GetSecurityInfo.
#pragma once

#include "nsISupports.h"

class nsIX509Cert;

#define NS_IMSGSMIMEHEADERSINK_IID {0x25380fa1, 0xe70c, 0x4e82, {0xb0, 0xbc, 0xf3, 0x1c, 0x2f, 0x41, 0xc4, 0x70}}

class nsIMsgSMIMEHeaderSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSMIMEHEADERSINK_IID)
  // aCert may be null.
  NS_IMETHOD SignedStatus(int32_t aNestingLevel, int32_t aSignatureStatus, nsIX509Cert* aSignerCert) = 0;
  NS_IMETHOD EncryptionStatus(int32_t aNestingLevel, int32_t aEncryptionStatus, nsIX509Cert* aReceipientCert) = 0;
  // Layers nested deeper than this are not reported.
  NS_IMETHOD GetMaxWantedNesting(int32_t* aMaxWantedNesting) = 0;
};
