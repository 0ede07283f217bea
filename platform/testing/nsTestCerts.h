// Certificates for TLS tests, made with the openssl command in a temporary
// directory on first use (one set per test program): a test CA, a server
// certificate it signed for "localhost" and 127.0.0.1, one it signed for
// another host name, a self-signed one for "localhost", and one for each
// way a certificate is refused or weak (see the fields). Also starts
// "openssl s_server" as a real TLS peer.
#pragma once
#include <sys/types.h>
#include <string>
#include <vector>

struct TestCerts {
  std::string dir;
  std::string caCert;         // PEM files
  std::string serverKey;      // PKCS#8, shared by the three server certificates
  std::string serverCert;     // CA-signed, localhost + 127.0.0.1
  std::string otherHostCert;  // CA-signed, "other.invalid"
  std::string selfSignedCert; // self-signed, localhost + 127.0.0.1
  // CA-signed for localhost + 127.0.0.1 with serverKey unless noted.
  std::string expiredCert;       // valid only in 2020
  std::string notYetValidCert;   // valid from 2040
  std::string untrustedCACert;   // signed by a second CA nobody trusts
  std::string clientOnlyCert;    // extended key usage clientAuth only
  std::string sha1Cert;          // signed with SHA-1
  std::string weakKey;           // a 1024-bit RSA key
  std::string weakKeyCert;       // for weakKey, signed with SHA-256
  std::string cnOnlyCert;        // CN=127.0.0.1, no subjectAltName
  std::string cnWithOtherSanCert;  // CN=127.0.0.1, subjectAltName other.invalid
  bool ok = false;
};

// Made once; ok is false when openssl is missing or failed.
const TestCerts& TW_GetTestCerts();
// Adds the test CA to the profile's certificate database as trusted for
// servers. Needs NSS running on the profile.
bool TW_TrustTestCA();

// "openssl s_server -rev" (answers each line reversed) on 127.0.0.1, a
// free port; stopped by the destructor.
class OpenSSLServer {
 public:
  // aOptions go to s_server as they are (for example "-tls1_1").
  OpenSSLServer(const std::string& aCert, const std::string& aKey, const std::vector<std::string>& aOptions = {});
  ~OpenSSLServer();
  uint16_t Port() const { return mPort; }  // 0 when it did not start

 private:
  pid_t mPid = -1;
  int mOut = -1;
  uint16_t mPort = 0;
};
