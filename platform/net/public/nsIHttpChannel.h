// A channel that speaks HTTP: what the authentication prompts need of it.
#pragma once
#include "nsIChannel.h"

#define NS_IHTTPCHANNEL_IID {0x9277fe09, 0xf0cc, 0x4cd9, {0xbb, 0xce, 0x58, 0x1d, 0xd9, 0x4b, 0x02, 0x60}}

class nsIHttpChannel : public nsIChannel {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHTTPCHANNEL_IID)
  NS_IMETHOD GetRequestMethod(nsACString& aMethod) = 0;
  NS_IMETHOD SetRequestMethod(const nsACString& aMethod) = 0;
  NS_IMETHOD GetResponseStatus(uint32_t* aStatus) = 0;
  // The proxy the channel goes through; an empty host when it goes direct.
  NS_IMETHOD GetProxyHostPort(nsACString& aHost, int32_t* aPort) = 0;
};
