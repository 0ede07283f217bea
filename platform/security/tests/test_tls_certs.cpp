// Certificates a TLS connection refuses, each with its own code, against
// openssl s_server (which serves weak certificates and old TLS versions
// when told to), and the ones it still accepts.
#include <gtest/gtest.h>

#include "nsICertOverrideService.h"
#include "nsISSLSocketControl.h"
#include "nsSecurityErrors.h"
#include "nsSocketTestUtil.h"
#include "nsTestCerts.h"

using namespace sockettest;

namespace {

// Lets s_server load SHA-1 and 1024-bit certificates and speak TLS 1.0.
const char kAnything[] = "DEFAULT:@SECLEVEL=0";

class TLSCerts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool trusted = TW_TrustTestCA();
    ASSERT_TRUE(trusted) << "test certificates could not be made (is openssl installed?)";
  }
};

// What one connection gave, copied out so that it can be checked after the server and transport
// are gone. The starting code matches none of the results the tests expect, so a server that did
// not start cannot pass for a refusal or a success.
struct Outcome {
  nsresult rv = NS_ERROR_UNEXPECTED;
  std::string line;
  std::string message;
  std::string fingerprint;
  bool secure = false;
};

// Sends a line to s_server -rev over "ssl" and reads the answer.
Outcome Exchange(const std::string& aCert, const std::string& aKey, std::vector<std::string> aOptions,
                 void (*aBefore)(uint16_t aPort, const std::string& aFingerprint) = nullptr,
                 const std::string& aFingerprint = "") {
  Outcome o;
  // Added for every server, also for those with a good certificate, so the cases differ only in
  // the certificate, the key and the options the caller passes.
  aOptions.insert(aOptions.end(), {"-cipher", kAnything});
  OpenSSLServer server(aCert, aKey, aOptions);
  EXPECT_NE(0, server.Port()) << "s_server did not start";
  if (!server.Port()) return o;
  // The port is known only once the server is up, and an exception is stored per host and port, so
  // this hook runs between the start of the server and the connection.
  if (aBefore) aBefore(server.Port(), aFingerprint);
  nsCOMPtr<nsISocketTransport> t = Open(server.Port(), "ssl");
  t->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, 10);
  t->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, 10);
  Streams s = OpenBlocking(t);
  o.rv = WriteAll(s.out, "tarnwick\n");
  // After a refusal nothing is read and the line stays empty, which the tests use as proof that no
  // server data was taken.
  if (NS_SUCCEEDED(o.rv)) o.rv = ReadLine(s.in, o.line);
  nsCOMPtr<nsISupports> info;
  t->GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsITransportSecurityInfo> sec = do_QueryInterface(info);
  // The info is read for failures as well as successes, since the message and the fingerprint
  // matter most when the connection was refused.
  if (sec) {
    nsCString msg, fp;
    sec->GetErrorMessage(msg);
    sec->GetServerCertFingerprint(fp);
    PRBool secure = PR_FALSE;
    sec->GetIsSecure(&secure);
    o.message = msg;
    o.fingerprint = fp;
    o.secure = secure;
  }
  t->Close(NS_OK);
  return o;
}

// The certificate and key are pointers to members of TestCerts, so the table names fields and the
// loop picks the paths out of the one shared object with c.*(r.cert).
struct Refusal {
  const char* name;
  std::string TestCerts::*cert;
  std::string TestCerts::*key;
  std::vector<std::string> options;
  nsresult expected;
  const char* reason;
};

}  // namespace

// Some cases share a code, such as "expired" and "not yet valid", so the reason text is checked
// too: it is what tells them apart. The key must belong to the certificate for the server to load
// it, hence weakKey beside weakKeyCert.
TEST_F(TLSCerts, EachRefusalHasItsCode) {
  const TestCerts& c = TW_GetTestCerts();
  const Refusal kCases[] = {
      {"expired", &TestCerts::expiredCert, &TestCerts::serverKey, {}, NS_ERROR_SEC_CERT_EXPIRED, "has expired"},
      {"not yet valid", &TestCerts::notYetValidCert, &TestCerts::serverKey, {}, NS_ERROR_SEC_CERT_EXPIRED,
       "not yet valid"},
      {"untrusted CA", &TestCerts::untrustedCACert, &TestCerts::serverKey, {}, NS_ERROR_SEC_UNTRUSTED_CERT,
       "not signed by a trusted authority"},
      {"client certificate only", &TestCerts::clientOnlyCert, &TestCerts::serverKey, {}, NS_ERROR_SEC_BAD_CERT,
       "not meant for a TLS server"},
      {"TLS 1.1 only", &TestCerts::serverCert, &TestCerts::serverKey, {"-tls1_1"}, NS_ERROR_SEC_HANDSHAKE_FAILED,
       "older than 1.2"},
      {"TLS 1.0 only", &TestCerts::serverCert, &TestCerts::serverKey, {"-tls1"}, NS_ERROR_SEC_HANDSHAKE_FAILED,
       "older than 1.2"},
      {"SHA-1 signed leaf", &TestCerts::sha1Cert, &TestCerts::serverKey, {}, NS_ERROR_SEC_WEAK_CERT, "SHA-1"},
      {"1024-bit RSA leaf", &TestCerts::weakKeyCert, &TestCerts::weakKey, {}, NS_ERROR_SEC_WEAK_CERT,
       "shorter than 2048 bits"},
      {"1024-bit RSA leaf over TLS 1.2", &TestCerts::weakKeyCert, &TestCerts::weakKey, {"-tls1_2"},
       NS_ERROR_SEC_WEAK_CERT, "shorter than 2048 bits"},
      {"name only in the CN, SAN names another host", &TestCerts::cnWithOtherSanCert, &TestCerts::serverKey, {},
       NS_ERROR_SEC_HOST_MISMATCH, "another host name"},
  };
  for (const Refusal& r : kCases) {
    SCOPED_TRACE(r.name);
    Outcome o = Exchange(c.*(r.cert), c.*(r.key), r.options);
    EXPECT_EQ(r.expected, o.rv);
    EXPECT_EQ("", o.line);  // nothing from the server was taken
    EXPECT_FALSE(o.secure);
    EXPECT_NE(std::string::npos, o.message.find("127.0.0.1:")) << o.message;
    EXPECT_NE(std::string::npos, o.message.find(r.reason)) << o.message;
  }
}

// The CN counts only when the certificate has no SAN: here a CN-only certificate is accepted,
// while the refusal table above has one whose CN fits but whose SAN names another host.
TEST_F(TLSCerts, StillAccepted) {
  const TestCerts& c = TW_GetTestCerts();
  const struct {
    const char* name;
    std::string TestCerts::*cert;
  } kCases[] = {
      {"trusted, name in the SAN", &TestCerts::serverCert},
      {"CN-only certificate without a SAN, for its CN", &TestCerts::cnOnlyCert},
  };
  for (const auto& a : kCases) {
    SCOPED_TRACE(a.name);
    Outcome o = Exchange(c.*(a.cert), c.serverKey, {});
    // Prints the stored message on failure, so the log says why a certificate that should pass was
    // refused.
    EXPECT_EQ(NS_OK, o.rv) << o.message;
    EXPECT_EQ("kciwnrat", o.line);
    EXPECT_TRUE(o.secure);
  }
}

TEST_F(TLSCerts, NoExceptionAcceptsAWeakCertificate) {
  const TestCerts& c = TW_GetTestCerts();
  // The first, refused connection supplies the fingerprint that the exception is then stored
  // under.
  Outcome first = Exchange(c.sha1Cert, c.serverKey, {});
  ASSERT_EQ(NS_ERROR_SEC_WEAK_CERT, first.rv) << first.message;
  ASSERT_FALSE(first.fingerprint.empty());
  // The lambda captures nothing, since only then does it convert to the plain function pointer
  // Exchange takes. That is why the fingerprint is handed through as an argument.
  auto remember = [](uint16_t aPort, const std::string& aFingerprint) {
    nsCOMPtr<nsICertOverrideService> overrides = do_GetService(NS_CERTOVERRIDE_CONTRACTID);
    ASSERT_TRUE(overrides);
    ASSERT_EQ(NS_OK, overrides->RememberValidityOverride(nsCString("127.0.0.1"), aPort, nsCString(aFingerprint)));
  };
  // The exception fits this server's host, port and certificate exactly, so the refusal is not due
  // to a failed match. A self-signed certificate with such an exception would be let through; a
  // weak one is not.
  Outcome again = Exchange(c.sha1Cert, c.serverKey, {}, remember, first.fingerprint);
  EXPECT_EQ(NS_ERROR_SEC_WEAK_CERT, again.rv) << again.message;
  EXPECT_EQ("", again.line);
}
