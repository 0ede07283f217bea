// A socket layer (TLS) that the socket transport stacks on its socket.
// Providers are found by contract "@zoduvid.ezu/network/socket;2?type="
// followed by the layer's name ("ssl", "starttls").
#pragma once
#include <prio.h>
#include "nsCOMPtr.h"

#define NS_ISOCKETPROVIDER_IID {0x00b3df92, 0xe830, 0x11d8, {0xd4, 0x8e, 0x00, 0x04, 0xe2, 0x2b, 0x56, 0x97}}
#define NS_NETWORK_SOCKET_CONTRACTID_PREFIX "@zoduvid.ezu/network/socket;2?type="

class nsISocketProvider : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISOCKETPROVIDER_IID)
  enum : uint32_t { PROXY_RESOLVES_HOST = 1 << 0 };
  // A new TCP socket of aFamily (PR_AF_INET, PR_AF_INET6) with the layer
  // on it. The caller owns *aFileDesc.
  NS_IMETHOD NewSocket(int32_t aFamily, const char* aHost, int32_t aPort, const char* aProxyHost,
                       int32_t aProxyPort, uint32_t aFlags, PRFileDesc** aFileDesc,
                       nsISupports** aSecurityInfo) = 0;
  // Pushes the layer onto aFileDesc (connected or not); the pointer stays
  // the top of the stack.
  NS_IMETHOD AddToSocket(int32_t aFamily, const char* aHost, int32_t aPort, const char* aProxyHost,
                         int32_t aProxyPort, uint32_t aFlags, PRFileDesc* aFileDesc,
                         nsISupports** aSecurityInfo) = 0;
};
#define NS_DECL_NSISOCKETPROVIDER                                                                          \
  NS_IMETHOD NewSocket(int32_t aFamily, const char* aHost, int32_t aPort, const char* aProxyHost,          \
                       int32_t aProxyPort, uint32_t aFlags, PRFileDesc** aFileDesc,                        \
                       nsISupports** aSecurityInfo) override;                                              \
  NS_IMETHOD AddToSocket(int32_t aFamily, const char* aHost, int32_t aPort, const char* aProxyHost,        \
                         int32_t aProxyPort, uint32_t aFlags, PRFileDesc* aFileDesc,                       \
                         nsISupports** aSecurityInfo) override;
