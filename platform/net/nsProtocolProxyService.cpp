#include "nsProtocolProxyService.h"

// A proxy description handed back by NewProxyInfo.
class nsProxyInfo final : public nsIProxyInfo {
 public:
  NS_DECL_ISUPPORTS
  nsProxyInfo(const nsACString& aType, const nsACString& aHost, int32_t aPort, uint32_t aFlags, nsIProxyInfo* aNext)
      : mType(aType), mHost(aHost), mPort(aPort), mFlags(aFlags), mNext(aNext) {}
  NS_IMETHOD GetHost(nsACString& aHost) override {
    aHost = mHost;
    return NS_OK;
  }
  NS_IMETHOD GetPort(int32_t* aPort) override {
    *aPort = mPort;
    return NS_OK;
  }
  NS_IMETHOD GetType(nsACString& aType) override {
    aType = mType;
    return NS_OK;
  }
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = mFlags;
    return NS_OK;
  }
  NS_IMETHOD GetFailoverProxy(nsIProxyInfo** aResult) override {
    NS_IF_ADDREF(*aResult = mNext.get());
    return NS_OK;
  }

 private:
  ~nsProxyInfo() = default;
  nsCString mType, mHost;
  int32_t mPort;
  uint32_t mFlags;
  nsCOMPtr<nsIProxyInfo> mNext;
};
NS_IMPL_ISUPPORTS(nsProxyInfo, nsIProxyInfo)

NS_IMPL_ISUPPORTS(nsProtocolProxyService, nsIProtocolProxyService)

NS_IMETHODIMP nsProtocolProxyService::Resolve(nsIURI* aURI, uint32_t, nsIProxyInfo** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  return aURI ? NS_OK : NS_ERROR_NULL_POINTER;
}

NS_IMETHODIMP nsProtocolProxyService::NewProxyInfo(const nsACString& aType, const nsACString& aHost, int32_t aPort,
                                                   uint32_t aFlags, uint32_t, nsIProxyInfo* aFailover,
                                                   nsIProxyInfo** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (aType != "http" && aType != "socks" && aType != "socks4" && aType != "direct") return NS_ERROR_INVALID_ARG;
  NS_ADDREF(*aResult = new nsProxyInfo(aType, aHost, aPort, aFlags, aFailover));
  return NS_OK;
}
