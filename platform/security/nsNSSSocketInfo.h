// The security info of one TLS socket: sets NSS up on the descriptor,
// checks the server's certificate (chain against the profile's database
// and system roots, then the host name, then the user's exceptions), and
// remembers why a connection was refused.
#pragma once
#include "nscore.h"
#include <cert.h>
#include <prio.h>
#include <mutex>
#include "nsCOMPtr.h"
#include "nsIInterfaceRequestor.h"
#include "nsISSLSocketControl.h"

class nsNSSSocketInfo final : public nsISSLSocketControl, public nsITransportSecurityInfo {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aResult) override;
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) override;
  NS_IMETHOD StartTLS() override;
  NS_IMETHOD GetErrorCode(nsresult* aResult) override;
  NS_IMETHOD GetErrorMessage(nsACString& aResult) override;
  NS_IMETHOD GetIsSecure(PRBool* aResult) override;
  NS_IMETHOD GetServerCertFingerprint(nsACString& aResult) override;
  NS_IMETHOD MapPRError(int32_t aPRError, nsresult* aResult) override;

  enum class Mode : uint8_t { kTLSNow, kTLSLater };
  nsNSSSocketInfo(const char* aHost, int32_t aPort, Mode aMode) : mHost(aHost ? aHost : ""), mPort(aPort), mMode(aMode) {}
  // Pushes the SSL layer onto aFD (which keeps being the top).
  nsresult Setup(PRFileDesc* aFD);

  // Upper-case hex pairs joined by ':'.
  static nsCString Fingerprint(CERTCertificate* aCert);

 private:
  ~nsNSSSocketInfo() = default;
  static SECStatus AuthCertificateHook(void* aArg, PRFileDesc* aFD, PRBool aCheckSig, PRBool aIsServer);
  static void HandshakeDoneHook(PRFileDesc* aFD, void* aArg);
  SECStatus CheckServerCert(PRFileDesc* aFD);
  // RSA, DSA and DH keys of nsNSSComponent::kMinKeyBits at least.
  static bool HasStrongKey(CERTCertificate* aCert);
  // The names of the subjectAltName when it is there; the common name
  // only in a certificate without one.
  static bool MatchesHost(CERTCertificate* aCert, const nsCString& aHost);
  void RecordFailure(nsresult aCode, const nsACString& aReason);
  nsresult StartTLSNow();

  const nsCString mHost;
  const int32_t mPort;
  const Mode mMode;
  PRFileDesc* mFD = nullptr;  // not owned: the transport's descriptor

  std::mutex mLock;  // Protects the members below.
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;
  bool mTLSStarted = false;
  bool mHandshakeDone = false;
  nsresult mError = NS_OK;
  nsCString mErrorMessage;
  nsCString mFingerprint;
};
