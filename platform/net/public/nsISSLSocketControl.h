// The security info of a TLS socket: start TLS on a "starttls" socket, and
// read why a connection failed. Implemented by the security part.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ISSLSOCKETCONTROL_IID {0x8b3e8488, 0x1dd2, 0x11b2, {0xae, 0xc5, 0xbb, 0x2e, 0x8a, 0x36, 0xc5, 0x3c}}
#define NS_ITRANSPORTSECURITYINFO_IID {0x0d0a6b62, 0xd4a9, 0x402e, {0xa1, 0x97, 0x6b, 0xc6, 0xe3, 0x58, 0xfe, 0xc9}}

class nsIInterfaceRequestor;

class nsISSLSocketControl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISSLSOCKETCONTROL_IID)
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aResult) = 0;
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;
  // Call only once the plain-text reply that allows it has been read
  // completely. Bytes still unread on the socket are thrown away so that
  // nothing sent in the clear reaches the TLS session. The handshake runs
  // on the next read or write (a blocking one waits for it).
  NS_IMETHOD StartTLS() = 0;
};

class nsITransportSecurityInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITRANSPORTSECURITYINFO_IID)
  // NS_OK while nothing failed; else one of the NS_ERROR_SEC_* codes.
  NS_IMETHOD GetErrorCode(nsresult* aResult) = 0;
  // Names the host and the reason; empty while nothing failed.
  NS_IMETHOD GetErrorMessage(nsACString& aResult) = 0;
  // Whether TLS is running (after the handshake).
  NS_IMETHOD GetIsSecure(PRBool* aResult) = 0;
  // SHA-256 of the server's certificate ("AB:CD:..."), once one was seen;
  // what an exception for it must name.
  NS_IMETHOD GetServerCertFingerprint(nsACString& aResult) = 0;
  // For the transport: the result for an NSPR/NSS error of this socket.
  // A refusal of the certificate already recorded wins; otherwise the
  // error is recorded as a handshake failure.
  NS_IMETHOD MapPRError(int32_t aPRError, nsresult* aResult) = 0;
};
