// The proxy service of a build without proxies: every URI goes direct.
#pragma once
#include "nsIProtocolProxyService.h"

class nsProtocolProxyService final : public nsIProtocolProxyService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Resolve(nsIURI* aURI, uint32_t aFlags, nsIProxyInfo** aResult) override;
  NS_IMETHOD NewProxyInfo(const nsACString& aType, const nsACString& aHost, int32_t aPort, uint32_t aFlags,
                          uint32_t aFailoverTimeout, nsIProxyInfo* aFailover, nsIProxyInfo** aResult) override;

 private:
  ~nsProtocolProxyService() = default;
};
