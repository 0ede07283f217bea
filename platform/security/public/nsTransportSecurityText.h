// What a connection's TLS layer says about its failure, for texts that name
// the server themselves.
#pragma once
#include "nsError.h"
#include "nsStringAPI.h"

class nsISupports;

namespace tw {

// False while the connection's security info (a socket's, or null) records
// no failure; else its NS_ERROR_SEC_* code and its reason without the
// "host:port: " the layer puts first, as "the server's certificate has
// expired". Never empty: "the TLS handshake failed" when no reason came.
bool TransportSecurityFailure(nsISupports* aSecurityInfo, nsresult* aCode, nsACString& aReason);

}  // namespace tw
