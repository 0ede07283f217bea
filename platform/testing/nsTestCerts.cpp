#include "nsTestCerts.h"

#include "nscore.h"
#include <cert.h>
#include <certdb.h>
#include <fcntl.h>
#include <pk11pub.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include "nsNSSComponent.h"

static bool Sh(const std::string& aCmd) { return std::system((aCmd + " >/dev/null 2>&1").c_str()) == 0; }

static bool Write(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath);
  out << aText;
  return bool(out);
}

static TestCerts MakeCerts() {
  TestCerts c;
  char tmpl[] = "/tmp/tw-test-certs-XXXXXX";
  if (!mkdtemp(tmpl)) return c;
  c.dir = tmpl;
  const std::string d = c.dir + "/";
  c.caCert = d + "ca.pem";
  c.serverKey = d + "server.key";
  c.serverCert = d + "server.pem";
  c.otherHostCert = d + "other.pem";
  c.selfSignedCert = d + "self.pem";
  const std::string days = " -days 3";
  bool ok =
      Write(d + "ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n") &&
      Write(d + "leaf.ext",
            "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=DNS:localhost,IP:127.0.0.1\n") &&
      Write(d + "other.ext",
            "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=DNS:other.invalid\n") &&
      Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "ca.key -out " + c.caCert + days +
         " -subj '/CN=Tarnwick Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
         " -addext 'keyUsage=critical,keyCertSign,cRLSign'") &&
      Sh("openssl req -newkey rsa:2048 -nodes -keyout " + c.serverKey + " -out " + d + "server.csr" +
         " -subj '/CN=localhost'") &&
      Sh("openssl x509 -req -in " + d + "server.csr -CA " + c.caCert + " -CAkey " + d + "ca.key -set_serial 2" + days +
         " -extfile " + d + "leaf.ext -out " + c.serverCert) &&
      Sh("openssl x509 -req -in " + d + "server.csr -CA " + c.caCert + " -CAkey " + d + "ca.key -set_serial 3" + days +
         " -extfile " + d + "other.ext -out " + c.otherHostCert) &&
      Sh("openssl x509 -req -in " + d + "server.csr -signkey " + c.serverKey + days + " -extfile " + d +
         "leaf.ext -out " + c.selfSignedCert);
  c.ok = ok;
  return c;
}

namespace {
// Removes the directory when the program ends.
struct CertsHolder {
  TestCerts certs = MakeCerts();
  ~CertsHolder() {
    if (!certs.dir.empty()) Sh("rm -rf '" + certs.dir + "'");
  }
};
}  // namespace

const TestCerts& TW_GetTestCerts() {
  static CertsHolder holder;
  return holder.certs;
}

bool TW_TrustTestCA() {
  const TestCerts& c = TW_GetTestCerts();
  if (!c.ok || NS_FAILED(nsNSSComponent::EnsureInitialized())) return false;
  std::ifstream in(c.caCert);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string pem = ss.str();
  CERTCertificate* ca = CERT_DecodeCertFromPackage(pem.data(), int(pem.size()));
  if (!ca) return false;
  PK11SlotInfo* slot = PK11_GetInternalKeySlot();
  bool ok = slot && PK11_ImportCert(slot, ca, CK_INVALID_HANDLE, "Tarnwick Test CA", PR_FALSE) == SECSuccess;
  if (slot) PK11_FreeSlot(slot);
  CERT_DestroyCertificate(ca);
  if (!ok) return false;
  // Look it up again: the trust goes on the database's own copy.
  ca = CERT_DecodeCertFromPackage(pem.data(), int(pem.size()));
  CERTCertificate* stored = ca ? CERT_FindCertByDERCert(CERT_GetDefaultCertDB(), &ca->derCert) : nullptr;
  if (ca) CERT_DestroyCertificate(ca);
  if (!stored) return false;
  CERTCertTrust trust;
  ok = CERT_DecodeTrustString(&trust, "C,,") == SECSuccess &&
       CERT_ChangeCertTrust(CERT_GetDefaultCertDB(), stored, &trust) == SECSuccess;
  CERT_DestroyCertificate(stored);
  return ok;
}

OpenSSLServer::OpenSSLServer(const std::string& aCert, const std::string& aKey) {
  int out[2];
  if (pipe(out) != 0) return;
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    close(out[0]);
    execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", aCert.c_str(), "-key", aKey.c_str(),
           "-rev", "-naccept", "1", (char*)nullptr);
    _exit(127);
  }
  close(out[1]);
  mPid = pid;
  mOut = out[0];
  // Its first lines name the port: "ACCEPT 127.0.0.1:NNNNN".
  std::string text;
  char buf[256];
  for (int tries = 0; tries < 200 && mPort == 0; ++tries) {
    ssize_t n = read(mOut, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
    size_t at = text.find("ACCEPT 127.0.0.1:");
    size_t eol = at == std::string::npos ? at : text.find('\n', at);
    if (eol != std::string::npos) mPort = uint16_t(std::atoi(text.c_str() + at + 17));
  }
  // Keep its output flowing so it never blocks on a full pipe.
  fcntl(mOut, F_SETFL, O_NONBLOCK);
}

OpenSSLServer::~OpenSSLServer() {
  if (mPid > 0) {
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
  }
  if (mOut >= 0) close(mOut);
}
