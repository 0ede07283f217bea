// Proxy selection. This build never proxies: Resolve answers no proxy, but
// the interfaces are here so callers pass what they would pass anyway.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IPROXYINFO_IID {0x3fe9308b, 0x1608, 0x4fa0, {0x93, 0x3c, 0xc5, 0xec, 0x2c, 0x64, 0x5b, 0x21}}
#define NS_IPROTOCOLPROXYSERVICE_IID {0xe38ab577, 0x786e, 0x4a7f, {0x93, 0x6b, 0x7a, 0xe4, 0xc7, 0xd0, 0x41, 0x9c}}
#define NS_PROTOCOLPROXYSERVICE_CONTRACTID "@zoduvid.ezu/network/protocol-proxy-service;1"

class nsIURI;

class nsIProxyInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROXYINFO_IID)
  enum : uint32_t { TRANSPARENT_PROXY_RESOLVES_HOST = 1 << 0 };
  NS_IMETHOD GetHost(nsACString& aHost) = 0;
  NS_IMETHOD GetPort(int32_t* aPort) = 0;
  // "http", "socks", "socks4" or "direct".
  NS_IMETHOD GetType(nsACString& aType) = 0;
  NS_IMETHOD GetFlags(uint32_t* aFlags) = 0;
  NS_IMETHOD GetFailoverProxy(nsIProxyInfo** aResult) = 0;
};

class nsIProtocolProxyService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROTOCOLPROXYSERVICE_IID)
  enum : uint32_t { RESOLVE_NON_BLOCKING = 1 << 0 };
  // *aResult null = connect directly.
  NS_IMETHOD Resolve(nsIURI* aURI, uint32_t aFlags, nsIProxyInfo** aResult) = 0;
  NS_IMETHOD NewProxyInfo(const nsACString& aType, const nsACString& aHost, int32_t aPort, uint32_t aFlags,
                          uint32_t aFailoverTimeout, nsIProxyInfo* aFailover, nsIProxyInfo** aResult) = 0;
};
