// The URL of a POP3 run: the sink it delivers into and, for the fetch of
// one message, the URI of its local copy.
#pragma once
#include "nsISupports.h"

#define NS_IPOP3URL_IID {0x73c043d0, 0xb7e2, 0x11d2, {0xab, 0x5c, 0x00, 0x80, 0x5f, 0x8a, 0xc9, 0x68}}
#define NS_POPURL_CONTRACTID "@zoduvid.ezu/messenger/popurl;1"

class nsIPop3Sink;

class nsIPop3URL : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPOP3URL_IID)
  NS_IMETHOD GetPop3Sink(nsIPop3Sink** aSink) = 0;
  NS_IMETHOD SetPop3Sink(nsIPop3Sink* aSink) = 0;
  NS_IMETHOD GetMessageUri(char** aUri) = 0;
  NS_IMETHOD SetMessageUri(const char* aUri) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIPop3URL, NS_IPOP3URL_IID)
