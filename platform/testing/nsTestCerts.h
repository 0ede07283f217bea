// Certificates for TLS tests, made with the openssl command in a temporary
// directory on first use (one set per test program): a test CA, a server
// certificate it signed for "localhost" and 127.0.0.1, one it signed for
// another host name, and a self-signed one for "localhost". Also starts
// "openssl s_server" as a real TLS peer.
#pragma once
#include <sys/types.h>
#include <string>

struct TestCerts {
  std::string dir;
  std::string caCert;         // PEM files
  std::string serverKey;      // PKCS#8, shared by the three server certificates
  std::string serverCert;     // CA-signed, localhost + 127.0.0.1
  std::string otherHostCert;  // CA-signed, "other.invalid"
  std::string selfSignedCert; // self-signed, localhost + 127.0.0.1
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
  OpenSSLServer(const std::string& aCert, const std::string& aKey);
  ~OpenSSLServer();
  uint16_t Port() const { return mPort; }  // 0 when it did not start

 private:
  pid_t mPid = -1;
  int mOut = -1;
  uint16_t mPort = 0;
};
