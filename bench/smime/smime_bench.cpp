// S/MIME over a large message: smime-send --save-as signing it against
// `openssl cms -sign -md sha256` over the same content, smime-show
// verifying what it wrote against `openssl cms -verify`; then the same
// with encryption (AES-256-CBC) and decryption. 5 MB and 25 MB, so the
// peak memory shows whether it grows with the message, and the same
// message composed and shown without S/MIME beside them. Prints times,
// ratios and each run's peak resident memory, and beside each goal what
// S/MIME costs over the plain run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"

namespace {

using Result = bench::ChildResult;

Result Spawn(const std::vector<std::string>& aArgv, const std::string& aTmp, const std::string& aOut = "") {
  return bench::RunChild(aArgv, aTmp, aOut);
}

bool Sh(const std::string& aCmd) { return system((aCmd + " >/dev/null 2>&1").c_str()) == 0; }

// Plain text lines of about aBytes.
void WriteBody(const std::string& aPath, size_t aBytes) {
  std::ofstream out(aPath, std::ios::binary);
  size_t written = 0;
  for (int n = 0; written < aBytes; n++) {
    std::string line = "line " + std::to_string(n) + " of the report, figures and words to sign and seal\n";
    out << line;
    written += line.size();
  }
}

// The same content as a MIME entity, CRLF, for openssl.
void WriteEntity(const std::string& aBody, const std::string& aPath) {
  std::ifstream in(aBody, std::ios::binary);
  std::ofstream out(aPath, std::ios::binary);
  out << "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
  std::string line;
  while (std::getline(in, line)) out << line << "\r\n";
}

bool g_failed = false;

Result Check(const char* aWhat, Result aResult) {
  if (aResult.status != 0) {
    fprintf(stderr, "smime_bench: %s failed (%d)\n", aWhat, aResult.status);
    g_failed = true;
  }
  return aResult;
}

void Print(const char* aWhat, size_t aMB, const Result& aOurs, const Result& aOpenssl) {
  double ratio = aOurs.seconds / aOpenssl.seconds;
  printf("%2zu MB %-8s ours %.2f s peak %ld KiB; openssl %.2f s peak %ld KiB; ratio %.2f (goal 1.0 or less) %s\n",
         aMB, aWhat, aOurs.seconds, aOurs.peakKiB, aOpenssl.seconds, aOpenssl.peakKiB, ratio,
         ratio <= 1.0 ? "met" : "MISSED");
}

// openssl signs or seals an entity that is already composed and writes no
// page: beside the goal, what the run costs over the same composition or
// display without S/MIME, against openssl.
void PrintShare(const char* aWhat, size_t aMB, const Result& aOurs, const Result& aPlain, const Result& aOpenssl) {
  double own = aOurs.seconds - aPlain.seconds;
  printf("%2zu MB %-8s over plain %.2f s; ratio to openssl %.2f (not the goal)\n", aMB, aWhat, own,
         own / aOpenssl.seconds);
}

}  // namespace

int main() {
  if (!Sh("command -v openssl && command -v certutil && command -v pk12util")) {
    fprintf(stderr, "smime_bench: needs the Debian packages openssl and libnss3-tools\n");
    return 1;
  }
  char tmpl[] = "/tmp/smime-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string tmp = dir + "/tmp", profile = dir + "/profile";
  mkdir(tmp.c_str(), 0700);
  mkdir(profile.c_str(), 0700);
  // A CA trusted for mail and the sender's certificate and key, in the
  // profile's NSS database (no password) and as files for openssl.
  const std::string make =
      "set -e; cd " + dir +
      "\n"
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj '/CN=Bench CA'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign\n"
      "openssl req -newkey rsa:2048 -nodes -keyout alice.key -out alice.csr -subj '/CN=Alice'\n"
      "printf 'basicConstraints=CA:FALSE\\nkeyUsage=digitalSignature,keyEncipherment\\n"
      "extendedKeyUsage=emailProtection\\nsubjectAltName=email:alice@example.com\\n' > alice.ext\n"
      "openssl x509 -req -in alice.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -extfile alice.ext"
      " -out alice.pem\n"
      "openssl pkcs12 -export -in alice.pem -inkey alice.key -out alice.p12 -passout pass:bench -name alice\n"
      "certutil -N --empty-password -d sql:profile\n"
      "certutil -A -n 'Bench CA' -t C,C,C -i ca.pem -d sql:profile\n"
      "pk12util -i alice.p12 -W bench -K '' -d sql:profile\n";
  std::ofstream(dir + "/make.sh") << make;
  if (!Sh("bash " + dir + "/make.sh")) {
    fprintf(stderr, "smime_bench: making the certificates failed\n");
    return 1;
  }
  const std::vector<std::string> send = {TW_SMIME_SEND, "--profile", profile, "--identity-from",
                                         "alice@example.com", "--to", "alice@example.com", "--subject", "report"};
  for (size_t mb : {5u, 25u}) {
    const std::string body = dir + "/body.txt", entity = dir + "/entity.txt";
    WriteBody(body, mb << 20);
    WriteEntity(body, entity);
    const std::string ours = dir + "/ours.eml", theirs = dir + "/theirs.eml";

    // The same composition without S/MIME: what the drivers cost before
    // any signing, encrypting or verifying.
    std::vector<std::string> plain = send;
    plain.insert(plain.end(), {"--save-as", ours, body});
    Result p = Check("smime-send (plain)", Spawn(plain, tmp));
    Result ps = Check("smime-show (plain)", Spawn({TW_SMIME_SHOW, "--profile", profile, ours}, tmp));
    printf("%2zu MB plain    smime-send %.2f s peak %ld KiB; smime-show %.2f s peak %ld KiB\n", mb, p.seconds,
           p.peakKiB, ps.seconds, ps.peakKiB);

    std::vector<std::string> sign = send;
    sign.insert(sign.end(), {"--sign", "--signing-cert", "alice", "--save-as", ours, body});
    Result s = Check("smime-send --sign", Spawn(sign, tmp));
    Result os = Check("openssl cms -sign",
                      Spawn({"openssl", "cms", "-sign", "-md", "sha256", "-binary", "-in", entity, "-signer",
                             dir + "/alice.pem", "-inkey", dir + "/alice.key", "-out", theirs},
                            tmp));
    Print("sign", mb, s, os);
    PrintShare("sign", mb, s, p, os);
    Result v = Check("smime-show (signed)", Spawn({TW_SMIME_SHOW, "--profile", profile, ours}, tmp, dir + "/shown"));
    if (!Sh("grep -q '^signed\t1\t0\t' " + dir + "/shown")) {
      fprintf(stderr, "smime_bench: the signature did not verify\n");
      g_failed = true;
    }
    Result ov = Check("openssl cms -verify", Spawn({"openssl", "cms", "-verify", "-CAfile",
                                                    dir + "/ca.pem", "-in", ours, "-out", "/dev/null"},
                                                   tmp));
    Print("verify", mb, v, ov);
    PrintShare("verify", mb, v, ps, ov);

    std::vector<std::string> encrypt = send;
    encrypt.insert(encrypt.end(), {"--encrypt", "--encryption-cert", "alice", "--save-as", ours, body});
    Result e = Check("smime-send --encrypt", Spawn(encrypt, tmp));
    Result oe = Check("openssl cms -encrypt", Spawn({"openssl", "cms", "-encrypt", "-aes256", "-binary", "-in",
                                                     entity, "-out", theirs, dir + "/alice.pem"},
                                                    tmp));
    Print("encrypt", mb, e, oe);
    PrintShare("encrypt", mb, e, p, oe);
    Result d =
        Check("smime-show (encrypted)", Spawn({TW_SMIME_SHOW, "--profile", profile, ours}, tmp, dir + "/shown"));
    if (!Sh("grep -q '^encrypted\t1\t0\t' " + dir + "/shown")) {
      fprintf(stderr, "smime_bench: the message did not open\n");
      g_failed = true;
    }
    Result od = Check("openssl cms -decrypt",
                      Spawn({"openssl", "cms", "-decrypt", "-binary", "-in", ours, "-recip", dir + "/alice.pem",
                             "-inkey", dir + "/alice.key", "-out", "/dev/null"},
                            tmp));
    Print("decrypt", mb, d, od);
    PrintShare("decrypt", mb, d, ps, od);
  }
  if (!Sh("rm -rf " + dir)) g_failed = true;
  return g_failed ? 1 : 0;
}
