// A TCP connection (optionally under TLS) as an nsITransport.
//
// Connecting starts when the first stream is opened. Streams opened with
// OPEN_BLOCKING wait on the calling thread (for the IMAP and LDAP
// threads); the others are nsIAsyncInputStream / nsIAsyncOutputStream
// whose callbacks come from the socket thread's poll. Every failure ends
// both streams with the same status: NS_ERROR_CONNECTION_REFUSED,
// NS_ERROR_UNKNOWN_HOST, NS_ERROR_NET_TIMEOUT, NS_ERROR_NET_RESET,
// NS_ERROR_NET_INTERRUPT, an NS_ERROR_SEC_* code, or the reason given to
// Close. The transport never logs the bytes it carries.
#pragma once
#include <prio.h>
#include "nsITransport.h"
#include "nsStringAPI.h"

#define NS_ISOCKETTRANSPORT_IID {0x66418cc8, 0x5f5d, 0x4f52, {0xa7, 0xf9, 0xdb, 0x8f, 0xb3, 0xb2, 0xcf, 0xe6}}

class nsIInterfaceRequestor;

class nsISocketTransport : public nsITransport {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISOCKETTRANSPORT_IID)
  enum : uint32_t { TIMEOUT_CONNECT = 0, TIMEOUT_READ_WRITE = 1 };
  enum : nsresult {
    STATUS_RESOLVING = 0x804B0003,
    STATUS_CONNECTED_TO = 0x804B0004,
    STATUS_SENDING_TO = 0x804B0005,
    STATUS_RECEIVING_FROM = 0x804B0006,
    STATUS_CONNECTING_TO = 0x804B0007,
    STATUS_WAITING_FOR = 0x804B000A,
  };
  NS_IMETHOD GetHost(nsACString& aHost) = 0;
  NS_IMETHOD GetPort(int32_t* aPort) = 0;
  NS_IMETHOD GetPeerAddr(PRNetAddr* aAddr) = 0;
  NS_IMETHOD GetSelfAddr(PRNetAddr* aAddr) = 0;
  // The TLS layer's security info (nsISSLSocketControl,
  // nsITransportSecurityInfo); null for a plain socket.
  NS_IMETHOD GetSecurityInfo(nsISupports** aResult) = 0;
  NS_IMETHOD GetSecurityCallbacks(nsIInterfaceRequestor** aResult) = 0;
  NS_IMETHOD SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;
  // Connected and not closed by either side.
  NS_IMETHOD IsAlive(PRBool* aResult) = 0;
  // Seconds; PR_UINT32_MAX (-1) = no limit. Takes effect at once.
  NS_IMETHOD GetTimeout(uint32_t aType, uint32_t* aSeconds) = 0;
  NS_IMETHOD SetTimeout(uint32_t aType, uint32_t aSeconds) = 0;
};

#define NS_SOCKETTRANSPORTSERVICE_CONTRACTID "@zoduvid.ezu/network/socket-transport-service;1"
#define NS_ISOCKETTRANSPORTSERVICE_IID {0x185b3a5d, 0x8729, 0x436d, {0x9b, 0x7c, 0x6a, 0x0e, 0x34, 0x50, 0x58, 0x33}}

class nsIProxyInfo;

class nsISocketTransportService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISOCKETTRANSPORTSERVICE_IID)
  // aSocketTypes: layers from the bottom up ("ssl", "starttls"); aTypeCount
  // 0 for a plain socket. aProxyInfo may be null.
  NS_IMETHOD CreateTransport(const char** aSocketTypes, uint32_t aTypeCount, const nsACString& aHost,
                             int32_t aPort, nsIProxyInfo* aProxyInfo, nsISocketTransport** aResult) = 0;
  // Ends every open socket with NS_ERROR_ABORT and returns once that is
  // done (NSS must not shut down under a TLS socket). Does nothing after
  // the service shut down.
  NS_IMETHOD CloseAllSockets() = 0;
};
