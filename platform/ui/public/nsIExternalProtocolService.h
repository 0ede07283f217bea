// Schemes the application does not handle itself go to other programs.
// A scheme is "exposed" when the application handles it inside (the mail,
// news and address-book schemes); http, https and ftp are not, and have
// an external handler. Headless: LoadUrl records the URI and never starts
// a program.
#pragma once
#include "nsISupports.h"
#include "nscore.h"

#define NS_IEXTERNALPROTOCOLSERVICE_IID {0xbf9debb3, 0x98ce, 0x4ea0, {0x96, 0x99, 0xe1, 0xeb, 0xa6, 0xc4, 0x76, 0x65}}
#define NS_EXTERNALPROTOCOLSERVICE_CONTRACTID "@zoduvid.ezu/uriloader/external-protocol-service;1"

class nsIURI;

class nsIExternalProtocolService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IEXTERNALPROTOCOLSERVICE_IID)
  NS_IMETHOD ExternalProtocolHandlerExists(const char* aProtocolScheme, PRBool* aHandlerExists) = 0;
  NS_IMETHOD IsExposedProtocol(const char* aProtocolScheme, PRBool* aResult) = 0;
  NS_IMETHOD LoadUrl(nsIURI* aURL) = 0;
};
