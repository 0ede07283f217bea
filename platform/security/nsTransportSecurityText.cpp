#include "nsTransportSecurityText.h"

#include "nsCOMPtr.h"
#include "nsISSLSocketControl.h"

namespace tw {

bool TransportSecurityFailure(nsISupports* aSecurityInfo, nsresult* aCode, nsACString& aReason) {
  nsCOMPtr<nsITransportSecurityInfo> info = do_QueryInterface(aSecurityInfo);
  nsresult code = NS_OK;
  if (!info || NS_FAILED(info->GetErrorCode(&code)) || NS_SUCCEEDED(code)) return false;
  nsCString message;
  info->GetErrorMessage(message);
  // "host:port: reason"; a host holds no ": " (an IPv6 literal has no space).
  size_t cut = message.find(": ");
  aReason = cut == nsCString::npos ? message : nsCString(message.substr(cut + 2));
  if (aReason.IsEmpty()) aReason.AssignLiteral("the TLS handshake failed");
  *aCode = code;
  return true;
}

}  // namespace tw
