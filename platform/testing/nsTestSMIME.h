// Certificates for S/MIME tests, made with the openssl command in a
// scratch directory on first use (one set per test program) and loaded
// into the profile's NSS database: a CA trusted for mail and one nobody
// trusts, and people each with NAME.pem and NAME.key in dir: alice (her
// address in subject and subjectAltName; her key and certificate are in
// the database too), bob (no key in the database), nobody (no address),
// stranger (alice's address, signed by the untrusted CA), expired (alice's
// key and address, valid only in 2020).
#pragma once
#include <string>

struct TestSMIMECerts {
  std::string dir;
  bool ok = false;  // false when openssl is missing or failed
};

const TestSMIMECerts& TW_GetTestSMIMECerts();
