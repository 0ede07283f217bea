/*
 * Builds a throwaway set of certificates with the openssl command, makes NSS trust their CA, and
 * runs "openssl s_server" as a peer. The first TW_GetTestCerts() call creates the whole set in one
 * temporary directory, and later calls share it until the program ends. Generation is a chain of
 * steps that stops at the first failure, since later steps read files written by earlier ones. The
 * paths are filled in before the commands run, so callers must check ok and not whether a path is
 * empty.
 */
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

// The command goes through the shell with its output discarded; only exit status 0 counts as
// success.
static bool Sh(const std::string& aCmd) { return std::system((aCmd + " >/dev/null 2>&1").c_str()) == 0; }

static bool Write(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath);
  out << aText;
  return bool(out);
}

// The certificates each refusal case needs; the CA, the server key and
// its request exist already.
static bool MakeRefusedCerts(TestCerts& c) {
  const std::string d = c.dir + "/";
  c.expiredCert = d + "expired.pem";
  c.notYetValidCert = d + "notyet.pem";
  c.untrustedCACert = d + "untrusted.pem";
  c.clientOnlyCert = d + "clientonly.pem";
  c.sha1Cert = d + "sha1.pem";
  c.weakKey = d + "weak.key";
  c.weakKeyCert = d + "weak.pem";
  c.cnOnlyCert = d + "cnonly.pem";
  c.cnWithOtherSanCert = d + "cnsan.pem";
  const std::string days = " -days 3";
  const std::string signByCA = " -CA " + c.caCert + " -CAkey " + d + "ca.key";
  // "openssl ca" is the only way to set both ends of the validity period.
  const std::string caConfig =
      "[ca]\ndefault_ca=tw\n[tw]\ndatabase=" + d + "index.txt\nnew_certs_dir=" + d + "issued\nserial=" + d +
      "serial\ndefault_md=sha256\npolicy=any\nunique_subject=no\ncopy_extensions=none\n[any]\ncommonName=supplied\n";
  // Signs the existing server request, so these certificates carry CN=localhost and the shared
  // server key. Both have the same subject, which "openssl ca" accepts only because the config
  // sets unique_subject=no; otherwise the second call would fail.
  auto caSign = [&](const std::string& aStart, const std::string& aEnd, const std::string& aOut) {
    return Sh("openssl ca -batch -notext -config " + d + "ca.cnf -cert " + c.caCert + " -keyfile " + d +
              "ca.key -in " + d + "server.csr -extfile " + d + "leaf.ext -startdate " + aStart + " -enddate " + aEnd +
              " -out " + aOut);
  };
  const std::string usage = "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n";
  // The serial file is hexadecimal: the expired certificate gets 0x10 and the next one 0x11, clear
  // of the 2 to 9 passed to -set_serial. Serials must stay distinct under one CA, because NSS
  // identifies a certificate by issuer and serial. The last certificate uses other.ext, which
  // MakeCerts() wrote.
  return Write(d + "ca.cnf", caConfig) && Write(d + "index.txt", "") && Write(d + "serial", "10\n") &&
         Sh("mkdir -p " + d + "issued") &&
         caSign("20200101000000Z", "20200201000000Z", c.expiredCert) &&
         caSign("20400101000000Z", "20410101000000Z", c.notYetValidCert) &&
         Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "other-ca.key -out " + d + "other-ca.pem" +
            days + " -subj '/CN=Tarnwick Other CA' -addext 'basicConstraints=critical,CA:TRUE'"
            " -addext 'keyUsage=critical,keyCertSign,cRLSign'") &&
         Sh("openssl x509 -req -in " + d + "server.csr -CA " + d + "other-ca.pem -CAkey " + d +
            "other-ca.key -set_serial 4" + days + " -extfile " + d + "leaf.ext -out " + c.untrustedCACert) &&
         Write(d + "client.ext", usage + "extendedKeyUsage=clientAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n") &&
         Sh("openssl x509 -req -in " + d + "server.csr" + signByCA + " -set_serial 5" + days + " -extfile " + d +
            "client.ext -out " + c.clientOnlyCert) &&
         Sh("openssl x509 -req -sha1 -in " + d + "server.csr" + signByCA + " -set_serial 6" + days + " -extfile " + d +
            "leaf.ext -out " + c.sha1Cert) &&
         Sh("openssl req -newkey rsa:1024 -nodes -keyout " + c.weakKey + " -out " + d + "weak.csr -subj '/CN=localhost'") &&
         Sh("openssl x509 -req -sha256 -in " + d + "weak.csr" + signByCA + " -set_serial 7" + days + " -extfile " + d +
            "leaf.ext -out " + c.weakKeyCert) &&
         Sh("openssl req -new -key " + c.serverKey + " -out " + d + "cn.csr -subj '/CN=127.0.0.1'") &&
         Write(d + "cnonly.ext", usage + "extendedKeyUsage=serverAuth\n") &&
         Sh("openssl x509 -req -in " + d + "cn.csr" + signByCA + " -set_serial 8" + days + " -extfile " + d +
            "cnonly.ext -out " + c.cnOnlyCert) &&
         Sh("openssl x509 -req -in " + d + "cn.csr" + signByCA + " -set_serial 9" + days + " -extfile " + d +
            "other.ext -out " + c.cnWithOtherSanCert);
}

// Without a scratch directory the result has an empty dir and ok false. One failed step, in here
// or in MakeRefusedCerts(), makes ok false for the whole set.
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
  if (ok) ok = MakeRefusedCerts(c);
  c.ok = ok;
  return c;
}

namespace {
// Removes the directory when the program ends.
struct CertsHolder {
  TestCerts certs = MakeCerts();
  ~CertsHolder() {
    // Runs for a partly made set too, since dir is set before the first command.
    if (!certs.dir.empty()) Sh("rm -rf '" + certs.dir + "'");
  }
};
}  // namespace

// The function-local static is built on the first call, once even with several threads, and
// destroyed at normal program exit. The reference stays good until then.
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
  // The import stores the certificate without trust. The slot is a counted reference and is
  // released whether or not the import worked.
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
  // The three fields of "C,," are TLS, e-mail and object signing: the CA may issue server
  // certificates and gets no trust for the other two.
  ok = CERT_DecodeTrustString(&trust, "C,,") == SECSuccess &&
       CERT_ChangeCertTrust(CERT_GetDefaultCertDB(), stored, &trust) == SECSuccess;
  CERT_DestroyCertificate(stored);
  return ok;
}

OpenSSLServer::OpenSSLServer(const std::string& aCert, const std::string& aKey,
                             const std::vector<std::string>& aOptions) {
  std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", aCert, "-key", aKey,
                                   "-rev", "-naccept", "1"};
  args.insert(args.end(), aOptions.begin(), aOptions.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete by now: a later insert could
  // move them and leave these pointers dangling.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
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
    execvp("openssl", argv.data());
    // _exit skips the destructors of static objects. A plain exit here would run ~CertsHolder in
    // the child and delete the certificates the parent still uses.
    _exit(127);
  }
  // With the parent's copy of the write end closed, read() returns 0 once the child is gone;
  // otherwise the loop below would block forever on a server that failed to start.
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
  // "-naccept 1" lets the server exit by itself after one connection. It remains a zombie until
  // waitpid, so its pid can't be reused before this kill.
  if (mPid > 0) {
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
  }
  if (mOut >= 0) close(mOut);
}
