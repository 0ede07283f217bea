#include "nsNSSSocketInfo.h"
#include "nsHex.h"

#include <certdb.h>
#include <keyhi.h>
#include <prnetdb.h>
#include <secitem.h>
#include <cstring>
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
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i) out += ':';
    out += tw::kHexUpper[(unsigned char)digest[i] >> 4];
    out += tw::kHexUpper[(unsigned char)digest[i] & 15];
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
  nsresult code = NS_ERROR_SEC_HANDSHAKE_FAILED;
  nsCString reason;
  switch (aPRError) {
    case SSL_ERROR_WEAK_SERVER_CERT_KEY:
    case SSL_ERROR_WEAK_SERVER_EPHEMERAL_DH_KEY:
      // The TLS layer refuses these before the certificate hook runs.
      code = NS_ERROR_SEC_WEAK_CERT;
      reason = "the server's key is shorter than " + std::to_string(nsNSSComponent::kMinKeyBits) + " bits";
      break;
    case SSL_ERROR_UNSUPPORTED_VERSION:
    case SSL_ERROR_PROTOCOL_VERSION_ALERT:
      reason = "the server offers only TLS versions older than 1.2";
      break;
    default: {
      const char* name = PR_ErrorToName(aPRError);
      reason = "the TLS handshake failed (";
      reason += name ? name : std::to_string(aPRError);
      reason += ")";
      break;
    }
  }
  RecordFailure(code, reason);
  std::lock_guard<std::mutex> g(mLock);
  *aResult = mError;
  return NS_OK;
}

void nsNSSSocketInfo::HandshakeDoneHook(PRFileDesc*, void* aArg) {
  auto* self = static_cast<nsNSSSocketInfo*>(aArg);
  std::lock_guard<std::mutex> g(self->mLock);
  self->mHandshakeDone = true;
}

bool nsNSSSocketInfo::HasStrongKey(CERTCertificate* aCert) {
  SECKEYPublicKey* key = CERT_ExtractPublicKey(aCert);
  if (!key) return false;
  KeyType type = SECKEY_GetPublicKeyType(key);
  unsigned bits = SECKEY_PublicKeyStrengthInBits(key);
  SECKEY_DestroyPublicKey(key);
  if (type == rsaKey || type == rsaPssKey || type == dhKey || type == dsaKey)
    return bits >= unsigned(nsNSSComponent::kMinKeyBits);
  return true;  // elliptic curves: NSS accepts only strong named curves
}

namespace {
bool EqualsIgnoringCase(const char* aA, size_t aALen, const char* aB, size_t aBLen) {
  if (aALen != aBLen) return false;
  for (size_t i = 0; i < aALen; ++i) {
    char a = aA[i], b = aB[i];
    if (a >= 'A' && a <= 'Z') a = char(a + 32);
    if (b >= 'A' && b <= 'Z') b = char(b + 32);
    if (a != b) return false;
  }
  return true;
}

// A DNS name of the subjectAltName against a host name: the same name, or
// "*.rest" for one label followed by "rest".
bool DNSNameMatches(const SECItem& aName, const nsCString& aHost) {
  const char* name = reinterpret_cast<const char*>(aName.data);
  size_t len = aName.len;
  if (len > 1 && name[len - 1] == '.') --len;  // a root dot changes nothing
  if (len > 2 && name[0] == '*' && name[1] == '.') {
    size_t dot = aHost.find('.');
    if (dot == nsCString::npos || dot == 0) return false;
    return EqualsIgnoringCase(name + 1, len - 1, aHost.c_str() + dot, aHost.size() - dot);
  }
  return EqualsIgnoringCase(name, len, aHost.c_str(), aHost.size());
}
}  // namespace

bool nsNSSSocketInfo::MatchesHost(CERTCertificate* aCert, const nsCString& aHost) {
  SECItem san{siBuffer, nullptr, 0};
  if (CERT_FindCertExtension(aCert, SEC_OID_X509_SUBJECT_ALT_NAME, &san) != SECSuccess)
    return CERT_VerifyCertName(aCert, aHost.c_str()) == SECSuccess;  // no SAN: the common name
  // With a SAN its names are the only ones: NSS would still try the common
  // name when the SAN lists no name of the host's kind.
  PLArenaPool* arena = PORT_NewArena(1024);
  CERTGeneralName* names = arena ? CERT_DecodeAltNameExtension(arena, &san) : nullptr;
  SECITEM_FreeItem(&san, PR_FALSE);
  PRNetAddr addr;
  bool isIP = PR_StringToNetAddr(aHost.c_str(), &addr) == PR_SUCCESS;
  bool found = false;
  for (CERTGeneralName* n = names; n && !found;) {
    if (isIP && n->type == certIPAddress) {
      const SECItem& ip = n->name.other;
      if (addr.raw.family == PR_AF_INET)
        found = ip.len == 4 && memcmp(ip.data, &addr.inet.ip, 4) == 0;
      else if (addr.raw.family == PR_AF_INET6)
        found = ip.len == 16 && memcmp(ip.data, &addr.ipv6.ip, 16) == 0;
    } else if (!isIP && n->type == certDNSName) {
      found = DNSNameMatches(n->name.other, aHost);
    }
    n = CERT_GetNextGeneralName(n);
    if (n == names) break;
  }
  if (arena) PORT_FreeArena(arena, PR_FALSE);
  return found;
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
  if (!HasStrongKey(cert))
    err = SSL_ERROR_WEAK_SERVER_CERT_KEY;  // before the chain: no exception may accept it
  else if (CERT_VerifyCertificateNow(CERT_GetDefaultCertDB(), cert, PR_TRUE, certificateUsageSSLServer, this,
                                     nullptr) != SECSuccess)
    err = PORT_GetError();
  else if (!MatchesHost(cert, mHost))
    err = SSL_ERROR_BAD_CERT_DOMAIN;
  bool selfSigned = cert->isRoot;
  bool notYetValid = CERT_CheckCertValidTimes(cert, PR_Now(), PR_FALSE) == secCertTimeNotValidYet;
  CERT_DestroyCertificate(cert);
  if (!err) return SECSuccess;

  nsresult code;
  nsCString reason;
  switch (err) {
    case SEC_ERROR_UNKNOWN_ISSUER:
    case SEC_ERROR_UNTRUSTED_ISSUER:
    case SEC_ERROR_UNTRUSTED_CERT:
    case SEC_ERROR_CA_CERT_INVALID:
      code = selfSigned ? NS_ERROR_SEC_SELF_SIGNED_CERT : NS_ERROR_SEC_UNTRUSTED_CERT;
      reason = selfSigned ? "the certificate is self-signed and not trusted"
                          : "the certificate is not signed by a trusted authority";
      break;
    case SEC_ERROR_EXPIRED_CERTIFICATE:
    case SEC_ERROR_EXPIRED_ISSUER_CERTIFICATE:
      code = NS_ERROR_SEC_CERT_EXPIRED;
      reason = notYetValid ? "the certificate is not yet valid" : "the certificate has expired";
      break;
    case SSL_ERROR_BAD_CERT_DOMAIN:
      code = NS_ERROR_SEC_HOST_MISMATCH;
      reason = "the certificate belongs to another host name";
      break;
    case SEC_ERROR_INADEQUATE_KEY_USAGE:
    case SEC_ERROR_INADEQUATE_CERT_TYPE:
      code = NS_ERROR_SEC_BAD_CERT;
      reason = "the certificate is not meant for a TLS server";
      break;
    case SEC_ERROR_CERT_SIGNATURE_ALGORITHM_DISABLED:
      code = NS_ERROR_SEC_WEAK_CERT;
      reason = "the certificate is signed with SHA-1";
      break;
    case SEC_ERROR_INVALID_KEY:
    case SSL_ERROR_WEAK_SERVER_CERT_KEY:
      code = NS_ERROR_SEC_WEAK_CERT;
      reason = "a key in the certificate chain is shorter than " + std::to_string(nsNSSComponent::kMinKeyBits) +
               " bits";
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
  if (code == NS_ERROR_SEC_WEAK_CERT) {
    // An exception accepts a certificate the user looked at, not broken
    // cryptography.
    RecordFailure(code, reason);
    PORT_SetError(err);
    return SECFailure;
  }

  nsRefPtr<nsCertOverrideService> overrides =
      already_AddRefed<nsCertOverrideService>(nsCertOverrideService::GetSingleton());
  PRBool excepted = PR_FALSE;
  if (overrides && !fp.empty()) overrides->HasMatchingOverride(mHost, mPort, fp, &excepted);
  if (excepted) {
    SSL_LOG(("(%p) certificate of %s accepted by a stored exception", this, EscapeForLog(mHost).c_str()));
    return SECSuccess;
  }
  RecordFailure(code, reason);
  PORT_SetError(err);
  return SECFailure;
}
