// Helpers for authentication prompts.
#pragma once
#include "nsCOMPtr.h"
#include "nsIAuthInformation.h"
#include "nsIHttpChannel.h"
#include "nsIURI.h"

// The host and port an authentication request is for: the proxy's for a
// proxy request, otherwise the channel URI's (its scheme's default port
// when the URI names none).
inline nsresult NS_GetAuthHostPort(nsIChannel* aChannel, nsIAuthInformation* aAuthInfo, nsACString& aHost,
                                   int32_t* aPort) {
  if (!aChannel || !aAuthInfo || !aPort) return NS_ERROR_INVALID_ARG;
  uint32_t flags = 0;
  aAuthInfo->GetFlags(&flags);
  if (flags & nsIAuthInformation::AUTH_PROXY) {
    nsCOMPtr<nsIHttpChannel> http = do_QueryInterface(aChannel);
    if (!http) return NS_ERROR_NOT_AVAILABLE;
    nsresult rv = http->GetProxyHostPort(aHost, aPort);
    if (NS_FAILED(rv)) return rv;
    return aHost.empty() ? NS_ERROR_NOT_AVAILABLE : NS_OK;
  }
  nsCOMPtr<nsIURI> uri;
  nsresult rv = aChannel->GetURI(getter_AddRefs(uri));
  if (NS_FAILED(rv) || !uri) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = uri->GetHost(aHost);
  if (NS_FAILED(rv)) return rv;
  rv = uri->GetPort(aPort);
  if (NS_FAILED(rv)) return rv;
  if (*aPort == -1) {
    nsCString scheme;
    uri->GetScheme(scheme);
    *aPort = scheme == "https" ? 443 : 80;
  }
  return NS_OK;
}
