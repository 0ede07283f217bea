// Certificates for S/MIME tests, made with the openssl command in a
// scratch directory on first use (one set per test program) and loaded
// into the profile's NSS database: a CA trusted for mail and one nobody
// trusts, and people each with NAME.pem and NAME.key in dir: alice (her
// address in subject and subjectAltName; her key and certificate are in
// the database too), bob (no key in the database), nobody (no address),
// stranger (alice's address, signed by the untrusted CA), expired (alice's
// key and address, valid only in 2020).
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

struct TestSMIMECerts {
  std::string dir;
  bool ok = false;  // false when openssl is missing or failed
};

const TestSMIMECerts& TW_GetTestSMIMECerts();

// A file of that directory.
std::string TW_SMIMEPath(const std::string& aName);
std::string TW_SMIMEReadFile(const std::string& aPath);
void TW_SMIMEWriteFile(const std::string& aPath, const std::string& aData);
// Runs a shell command in that directory's terms (stderr dropped); its
// standard output in *aOut when given.
bool TW_SMIMERun(const std::string& aCmd, std::string* aOut = nullptr);

// Makes aProfile's NSS database with certutil and pk12util (Debian package
// libnss3-tools), no password: the CA trusted for mail, alice's key and
// certificate, bob's certificate. False when a tool is missing or failed.
bool TW_SMIMEMakeProfileDB(const std::string& aProfile);

// Skips a test without the certificates, except under CI.
#define TW_REQUIRE_SMIME_CERTS()                                                     \
  do {                                                                               \
    if (!TW_GetTestSMIMECerts().ok) {                                                \
      if (getenv("CI") && !strcmp(getenv("CI"), "true")) FAIL() << "openssl failed"; \
      GTEST_SKIP() << "needs openssl (Debian package openssl) and NSS";              \
    }                                                                                \
  } while (0)
