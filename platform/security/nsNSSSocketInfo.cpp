#include "nsNSSSocketInfo.h"

#include <certdb.h>
#include <prerror.h>
#include <secerr.h>
#include <ssl.h>
#include <sslerr.h>
#include <sslproto.h>
#include "nsCertOverrideService.h"
#include "nsICryptoHash.h"
#include "nsIEventTarget.h"
#include "nsISocketTransport.h"
#include "nsLog.h"
#include "nsNSSComponent.h"
#include "nsSecurityErrors.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

TW_LAZY_LOG_MODULE(SSLLog, "tls")
#define SSL_LOG(args) PR_LOG(SSLLog(), PR_LOG_DEBUG, args)

NS_IMPL_ISUPPORTS(nsNSSSocketInfo, nsISSLSocketControl, nsITransportSecurityInfo)

// Longest wait for a handshake on a caller's blocking socket.
static const uint32_t kBlockingHandshakeSeconds = 60;

nsCString nsNSSSocketInfo::Fingerprint(CERTCertificate* aCert) {
  nsCString digest, out;
  nsCString der(reinterpret_cast<const char*>(aCert->derCert.data), aCert->derCert.len);
  if (NS_FAILED(NS_ComputeHash(nsICryptoHash::SHA256, der, digest))) return out;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i) out += ':';
    out += kHex[(unsigned char)digest[i] >> 4];
    out += kHex[(unsigned char)digest[i] & 15];
  }
  return out;
}

nsresult nsNSSSocketInfo::Setup(PRFileDesc* aFD) {
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  PRFileDesc* ssl = SSL_ImportFD(nullptr, aFD);
  if (!ssl) return NS_ERROR_SEC_NOT_INITIALIZED;
  mFD = ssl;
  SSLVersionRange range{SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_3};
  if (SSL_OptionSet(ssl, SSL_SECURITY, PR_TRUE) != SECSuccess ||
      SSL_OptionSet(ssl, SSL_HANDSHAKE_AS_CLIENT, PR_TRUE) != SECSuccess ||
      SSL_OptionSet(ssl, SSL_HANDSHAKE_AS_SERVER, PR_FALSE) != SECSuccess ||
      SSL_VersionRangeSet(ssl, &range) != SECSuccess || SSL_SetURL(ssl, mHost.c_str()) != SECSuccess ||
      SSL_AuthCertificateHook(ssl, AuthCertificateHook, this) != SECSuccess ||
      SSL_HandshakeCallback(ssl, HandshakeDoneHook, this) != SECSuccess ||
      SSL_SetPKCS11PinArg(ssl, this) != SECSuccess)
    return NS_ERROR_SEC_NOT_INITIALIZED;
  if (mMode == Mode::kTLSLater) {
    // Plain text passes through the layer until StartTLS.
    if (SSL_OptionSet(ssl, SSL_SECURITY, PR_FALSE) != SECSuccess) return NS_ERROR_SEC_NOT_INITIALIZED;
    return NS_OK;
  }
  std::lock_guard<std::mutex> g(mLock);
  mTLSStarted = true;
  return SSL_ResetHandshake(ssl, PR_FALSE) == SECSuccess ? NS_OK : NS_ERROR_SEC_NOT_INITIALIZED;
}

NS_IMETHODIMP nsNSSSocketInfo::GetNotificationCallbacks(nsIInterfaceRequestor** aResult) {
  std::lock_guard<std::mutex> g(mLock);
  NS_IF_ADDREF(*aResult = mCallbacks.get());
  return NS_OK;
}

NS_IMETHODIMP nsNSSSocketInfo::SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) {
  std::lock_guard<std::mutex> g(mLock);
  mCallbacks = aCallbacks;
  return NS_OK;
}

NS_IMETHODIMP nsNSSSocketInfo::StartTLS() {
  if (!mFD) return NS_ERROR_NOT_INITIALIZED;
  PRSocketOptionData opt;
  opt.option = PR_SockOpt_Nonblocking;
  bool nonBlocking = PR_GetSocketOption(mFD, &opt) == PR_SUCCESS && opt.value.non_blocking;
  if (!nonBlocking) return StartTLSNow();  // a caller's own blocking socket (LDAP): handshake now
  // Our transport's socket: the socket thread may be polling it, so the
  // switch happens there, between two polls.
  nsCOMPtr<nsIEventTarget> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID);
  if (!sts) return StartTLSNow();
  nsresult result = NS_ERROR_FAILURE;
  nsRefPtr<nsNSSSocketInfo> self(this);
  nsCOMPtr<nsIRunnable> ev = NS_NewRunnableFunction([self, &result]() { result = self->StartTLSNow(); });
  nsresult rv = sts->Dispatch(ev, nsIEventTarget::DISPATCH_SYNC);
  return NS_FAILED(rv) ? rv : result;
}

nsresult nsNSSSocketInfo::StartTLSNow() {
  {
    std::lock_guard<std::mutex> g(mLock);
    if (mMode != Mode::kTLSLater || mTLSStarted) return NS_ERROR_ALREADY_INITIALIZED;
    if (NS_FAILED(mError)) return mError;
    mTLSStarted = true;
  }
  // Whatever the server sent after the reply that allowed the upgrade was
  // sent in the clear; it must never be read as part of the TLS session.
  char junk[4096];
  uint64_t dropped = 0;
  for (;;) {
    int32_t n = PR_Recv(mFD, junk, sizeof junk, 0, PR_INTERVAL_NO_WAIT);
    if (n <= 0) break;
    dropped += uint32_t(n);
  }
  if (dropped) SSL_LOG(("(%p) discarded %llu plain-text bytes before TLS", this, (unsigned long long)dropped));
  if (SSL_OptionSet(mFD, SSL_SECURITY, PR_TRUE) != SECSuccess ||
      SSL_OptionSet(mFD, SSL_HANDSHAKE_AS_CLIENT, PR_TRUE) != SECSuccess ||
      SSL_ResetHandshake(mFD, PR_FALSE) != SECSuccess) {
    nsresult rv;
    MapPRError(PR_GetError(), &rv);
    return rv;
  }
  // On a blocking socket the whole handshake runs here, bounded, so that a
  // failure shows at once; otherwise this sends the ClientHello and the
  // rest runs on the next read or write.
  PRSocketOptionData opt;
  opt.option = PR_SockOpt_Nonblocking;
  bool nonBlocking = PR_GetSocketOption(mFD, &opt) == PR_SUCCESS && opt.value.non_blocking;
  SECStatus st = nonBlocking ? SSL_ForceHandshake(mFD)
                             : SSL_ForceHandshakeWithTimeout(mFD, PR_SecondsToInterval(kBlockingHandshakeSeconds));
  if (st != SECSuccess) {
    int32_t err = PR_GetError();
    if (err != PR_WOULD_BLOCK_ERROR) {
      nsresult rv;
      MapPRError(err, &rv);
      return rv;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsNSSSocketInfo::GetErrorCode(nsresult* aResult) {
  std::lock_guard<std::mutex> g(mLock);
  *aResult = mError;
  return NS_OK;
}

NS_IMETHODIMP nsNSSSocketInfo::GetErrorMessage(nsACString& aResult) {
  std::lock_guard<std::mutex> g(mLock);
  aResult = mErrorMessage;
  return NS_OK;
}

NS_IMETHODIMP nsNSSSocketInfo::GetIsSecure(PRBool* aResult) {
  std::lock_guard<std::mutex> g(mLock);
  *aResult = mHandshakeDone && NS_SUCCEEDED(mError);
  return NS_OK;
}

NS_IMETHODIMP nsNSSSocketInfo::GetServerCertFingerprint(nsACString& aResult) {
  std::lock_guard<std::mutex> g(mLock);
  aResult = mFingerprint;
  return NS_OK;
}

void nsNSSSocketInfo::RecordFailure(nsresult aCode, const nsACString& aReason) {
  std::lock_guard<std::mutex> g(mLock);
  if (NS_FAILED(mError)) return;
  mError = aCode;
  mErrorMessage = mHost + ":" + std::to_string(mPort) + ": " + aReason;
  SSL_LOG(("(%p) %s", this, EscapeForLog(mErrorMessage).c_str()));
}

NS_IMETHODIMP nsNSSSocketInfo::MapPRError(int32_t aPRError, nsresult* aResult) {
  {
    std::lock_guard<std::mutex> g(mLock);
    if (NS_FAILED(mError)) {
      *aResult = mError;
      return NS_OK;
    }
  }
  const char* name = PR_ErrorToName(aPRError);
  nsCString reason("the TLS handshake failed (");
  reason += name ? name : std::to_string(aPRError);
  reason += ")";
  RecordFailure(NS_ERROR_SEC_HANDSHAKE_FAILED, reason);
  std::lock_guard<std::mutex> g(mLock);
  *aResult = mError;
  return NS_OK;
}

void nsNSSSocketInfo::HandshakeDoneHook(PRFileDesc*, void* aArg) {
  auto* self = static_cast<nsNSSSocketInfo*>(aArg);
  std::lock_guard<std::mutex> g(self->mLock);
  self->mHandshakeDone = true;
}

SECStatus nsNSSSocketInfo::AuthCertificateHook(void* aArg, PRFileDesc* aFD, PRBool, PRBool aIsServer) {
  if (aIsServer) return SECFailure;
  return static_cast<nsNSSSocketInfo*>(aArg)->CheckServerCert(aFD);
}

SECStatus nsNSSSocketInfo::CheckServerCert(PRFileDesc* aFD) {
  CERTCertificate* cert = SSL_PeerCertificate(aFD);
  if (!cert) {
    RecordFailure(NS_ERROR_SEC_BAD_CERT, nsCString("the server sent no certificate"));
    PORT_SetError(SSL_ERROR_BAD_CERTIFICATE);
    return SECFailure;
  }
  nsCString fp = Fingerprint(cert);
  {
    std::lock_guard<std::mutex> g(mLock);
    mFingerprint = fp;
  }
  PRErrorCode err = 0;
  if (CERT_VerifyCertificateNow(CERT_GetDefaultCertDB(), cert, PR_TRUE, certificateUsageSSLServer, this, nullptr) !=
      SECSuccess)
    err = PORT_GetError();
  else if (CERT_VerifyCertName(cert, mHost.c_str()) != SECSuccess)
    err = SSL_ERROR_BAD_CERT_DOMAIN;
  bool selfSigned = cert->isRoot;
  CERT_DestroyCertificate(cert);
  if (!err) return SECSuccess;

  nsRefPtr<nsCertOverrideService> overrides =
      already_AddRefed<nsCertOverrideService>(nsCertOverrideService::GetSingleton());
  PRBool excepted = PR_FALSE;
  if (overrides && !fp.empty()) overrides->HasMatchingOverride(mHost, mPort, fp, &excepted);
  if (excepted) {
    SSL_LOG(("(%p) certificate of %s accepted by a stored exception", this, EscapeForLog(mHost).c_str()));
    return SECSuccess;
  }

  nsresult code;
  nsCString reason;
  switch (err) {
    case SEC_ERROR_UNKNOWN_ISSUER:
    case SEC_ERROR_UNTRUSTED_ISSUER:
    case SEC_ERROR_UNTRUSTED_CERT:
    case SEC_ERROR_CA_CERT_INVALID:
    case SEC_ERROR_INADEQUATE_KEY_USAGE:
      code = selfSigned ? NS_ERROR_SEC_SELF_SIGNED_CERT : NS_ERROR_SEC_UNTRUSTED_CERT;
      reason = selfSigned ? "the certificate is self-signed and not trusted"
                          : "the certificate is not signed by a trusted authority";
      break;
    case SEC_ERROR_EXPIRED_CERTIFICATE:
    case SEC_ERROR_EXPIRED_ISSUER_CERTIFICATE:
      code = NS_ERROR_SEC_CERT_EXPIRED;
      reason = "the certificate has expired or is not yet valid";
      break;
    case SSL_ERROR_BAD_CERT_DOMAIN:
      code = NS_ERROR_SEC_HOST_MISMATCH;
      reason = "the certificate belongs to another host name";
      break;
    default: {
      code = NS_ERROR_SEC_BAD_CERT;
      const char* name = PR_ErrorToName(err);
      reason = "the certificate was refused (";
      reason += name ? name : std::to_string(err);
      reason += ")";
      break;
    }
  }
  RecordFailure(code, reason);
  PORT_SetError(err);
  return SECFailure;
}
