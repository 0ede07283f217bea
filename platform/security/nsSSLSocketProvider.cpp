#include "nsSSLSocketProvider.h"

NS_IMPL_ISUPPORTS(nsSSLSocketProvider, nsISocketProvider)

NS_IMETHODIMP nsSSLSocketProvider::NewSocket(int32_t aFamily, const char* aHost, int32_t aPort,
                                             const char* aProxyHost, int32_t aProxyPort, uint32_t aFlags,
                                             PRFileDesc** aFileDesc, nsISupports** aSecurityInfo) {
  *aFileDesc = nullptr;
  PRFileDesc* fd = PR_OpenTCPSocket(aFamily);
  if (!fd) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = AddToSocket(aFamily, aHost, aPort, aProxyHost, aProxyPort, aFlags, fd, aSecurityInfo);
  if (NS_FAILED(rv)) {
    PR_Close(fd);
    return rv;
  }
  *aFileDesc = fd;
  return NS_OK;
}

NS_IMETHODIMP nsSSLSocketProvider::AddToSocket(int32_t, const char* aHost, int32_t aPort, const char* aProxyHost,
                                               int32_t, uint32_t, PRFileDesc* aFileDesc,
                                               nsISupports** aSecurityInfo) {
  if (!aFileDesc || !aSecurityInfo || !aHost || !*aHost) return NS_ERROR_INVALID_ARG;
  *aSecurityInfo = nullptr;
  // No proxies: a TLS session through one would need its own tunnel.
  if (aProxyHost && *aProxyHost) return NS_ERROR_UNKNOWN_PROXY_HOST;
  nsRefPtr<nsNSSSocketInfo> info = new nsNSSSocketInfo(aHost, aPort, mMode);
  nsresult rv = info->Setup(aFileDesc);
  if (NS_FAILED(rv)) return rv;
  *aSecurityInfo = static_cast<nsISSLSocketControl*>(info.get());
  NS_ADDREF(*aSecurityInfo);
  return NS_OK;
}
