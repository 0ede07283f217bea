/*
 * Builds a throwaway S/MIME certificate set by running a generated shell script, then loads the CA
 * and alice's key into NSS. The work happens once, inside the static initialiser of
 * TW_GetTestSMIMECerts, and the result is kept for the life of the program. TW_SMIMEPath and the
 * helpers built on it go through that getter, so whichever is called first triggers the whole
 * setup. Code that runs inside the initialiser therefore sticks to full paths and the plain file
 * helpers, because calling the getter there would re-enter an initialisation still in progress.
 */
#include "nsTestSMIME.h"

#include "nscore.h"
#include <cert.h>
#include <p12.h>
#include <pk11pub.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "nsNSSComponent.h"
#include "nsScratchDir.h"

namespace {

bool Sh(const std::string& aCmd) { return std::system((aCmd + " >/dev/null 2>&1").c_str()) == 0; }

SECItem* Nickname(SECItem* aOld, PRBool* aCancel, void*) {
  *aCancel = PR_FALSE;
  if (aOld) return nullptr;
  static const char kName[] = "alice";
  // The length leaves out the terminating NUL: sizeof kName is 6, so the item holds 5 bytes.
  SECItem* item = SECITEM_AllocItem(nullptr, nullptr, sizeof kName - 1);
  if (item) memcpy(item->data, kName, sizeof kName - 1);
  return item;
}

bool ImportP12(const std::string& aPath) {
  std::string der = TW_SMIMEReadFile(aPath);
  // NSS takes the password as big-endian UTF-16 with its terminator.
  unsigned char pw[] = {0, 't', 0, 'e', 0, 's', 0, 't', 0, 0};
  SECItem pwItem{siBuffer, pw, sizeof pw};
  PK11SlotInfo* slot = PK11_GetInternalKeySlot();
  if (!slot) return false;
  SEC_PKCS12DecoderContext* dcx =
      SEC_PKCS12DecoderStart(&pwItem, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The chain keeps the order the decoder needs: feed the data, verify it, settle nicknames,
  // import. A failure skips the later steps, but a context that was created is still finished
  // below.
  bool ok = dcx && SEC_PKCS12DecoderUpdate(dcx, reinterpret_cast<unsigned char*>(der.data()), der.size()) ==
                       SECSuccess &&
            SEC_PKCS12DecoderVerify(dcx) == SECSuccess &&
            SEC_PKCS12DecoderValidateBags(dcx, Nickname) == SECSuccess &&
            SEC_PKCS12DecoderImportBags(dcx) == SECSuccess;
  if (dcx) SEC_PKCS12DecoderFinish(dcx);
  PK11_FreeSlot(slot);
  return ok;
}

bool TrustCA(const std::string& aPath) {
  std::string pem = TW_SMIMEReadFile(aPath);
  CERTCertificate* ca = CERT_DecodeCertFromPackage(pem.data(), int(pem.size()));
  if (!ca) return false;
  PK11SlotInfo* slot = PK11_GetInternalKeySlot();
  bool ok = slot && PK11_ImportCert(slot, ca, CK_INVALID_HANDLE, "Tarnwick S/MIME CA", PR_FALSE) == SECSuccess;
  if (slot) PK11_FreeSlot(slot);
  // Looks the certificate up again so that the trust change applies to the database's entry. This
  // needs ca->derCert, so ca is released only afterwards.
  CERTCertificate* stored = ok ? CERT_FindCertByDERCert(CERT_GetDefaultCertDB(), &ca->derCert) : nullptr;
  CERT_DestroyCertificate(ca);
  if (!stored) return false;
  CERTCertTrust trust;
  // The three fields are trust for SSL, e-mail and object signing; C marks a trusted CA.
  ok = CERT_DecodeTrustString(&trust, "C,C,C") == SECSuccess &&
       CERT_ChangeCertTrust(CERT_GetDefaultCertDB(), stored, &trust) == SECSuccess;
  CERT_DestroyCertificate(stored);
  return ok;
}

}  // namespace

const TestSMIMECerts& TW_GetTestSMIMECerts() {
  // An early return leaves ok false, and the static keeps that result, so a failed setup is not
  // tried again.
  static TestSMIMECerts f = [] {
    TestSMIMECerts x;
    x.dir = tw::MakeScratchDirForRun("tw-smime");
    if (x.dir.empty()) return x;
    const std::string d = x.dir + "/";
    // set -e makes a failing openssl command fail the script. The counter n starts at 10 and is
    // raised before use, so the four leaf certificates get serials 11 to 14. The expired one goes
    // through "openssl ca" because that takes explicit start and end dates, and it reuses
    // alice.csr to keep her key.
    std::string script =
        "set -e; cd " + x.dir +
        "\n"
        "ca() { openssl req -x509 -newkey rsa:2048 -nodes -keyout $1.key -out $1.pem -days 30 -subj \"/CN=$2\" "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign; }\n"
        "ca ca 'Tarnwick SMIME CA'; ca other 'Tarnwick Other CA'\n"
        "n=10\n"
        "leaf() { openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj \"$2\";"
        " printf 'basicConstraints=CA:FALSE\\nkeyUsage=digitalSignature,keyEncipherment\\n"
        "extendedKeyUsage=emailProtection\\n%s\\n' \"$3\" > $1.ext; n=$((n+1));"
        " openssl x509 -req -in $1.csr -CA $4.pem -CAkey $4.key -set_serial $n -days 30 -extfile $1.ext"
        " -out $1.pem; }\n"
        "leaf alice '/CN=Alice/emailAddress=alice@example.com' subjectAltName=email:alice@example.com ca\n"
        "leaf bob '/CN=Bob' subjectAltName=email:bob@example.com ca\n"
        "leaf nobody '/CN=Nobody' '' ca\n"
        "leaf stranger '/CN=Stranger' subjectAltName=email:alice@example.com other\n"
        "printf '[ca]\\ndefault_ca=tw\\n[tw]\\ndatabase=index.txt\\nnew_certs_dir=.\\nserial=serial\\n"
        "default_md=sha256\\npolicy=any\\nunique_subject=no\\n[any]\\ncommonName=supplied\\n' > ca.cnf\n"
        ": > index.txt; echo 40 > serial\n"
        "openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in alice.csr -extfile alice.ext"
        " -startdate 20200101000000Z -enddate 20200201000000Z -out expired.pem\n"
        "openssl pkcs12 -export -in alice.pem -inkey alice.key -out alice.p12 -passout pass:test -name alice\n";
    TW_SMIMEWriteFile(d + "make.sh", script);
    if (!Sh("bash " + d + "make.sh")) return x;
    // NSS must be up before the next step, which uses its internal key slot and default
    // certificate database.
    if (NS_FAILED(nsNSSComponent::EnsureInitialized())) return x;
    x.ok = TrustCA(d + "ca.pem") && ImportP12(d + "alice.p12");
    return x;
  }();
  return f;
}

std::string TW_SMIMEPath(const std::string& aName) { return TW_GetTestSMIMECerts().dir + "/" + aName; }

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file.
std::string TW_SMIMEReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void TW_SMIMEWriteFile(const std::string& aPath, const std::string& aData) {
  std::ofstream out(aPath, std::ios::binary);
  out << aData;
}

// The redirections are appended to aCmd, so a compound command needs parentheses for all its
// output to be caught, as in the tool check of TW_SMIMEMakeProfileDB. *aOut is filled even when
// the command fails.
bool TW_SMIMERun(const std::string& aCmd, std::string* aOut) {
  static int n = 0;
  std::string out = TW_SMIMEPath("run" + std::to_string(++n) + ".out");
  bool ok = std::system((aCmd + " >" + out + " 2>/dev/null").c_str()) == 0;
  if (aOut) *aOut = TW_SMIMEReadFile(out);
  std::remove(out.c_str());
  return ok;
}

bool TW_SMIMEMakeProfileDB(const std::string& aProfile) {
  if (!TW_SMIMERun("(command -v certutil && command -v pk12util)")) return false;
  const std::string db = " -d 'sql:" + aProfile + "'";
  // The database has to be created before anything can be added to it; the first failure ends the
  // chain.
  return TW_SMIMERun("certutil -N --empty-password" + db) &&
         TW_SMIMERun("certutil -A -n 'Tarnwick S/MIME CA' -t C,C,C -i " + TW_SMIMEPath("ca.pem") + db) &&
         TW_SMIMERun("pk12util -i " + TW_SMIMEPath("alice.p12") + " -W test -K ''" + db) &&
         TW_SMIMERun("certutil -A -n bob -t ,, -i " + TW_SMIMEPath("bob.pem") + db);
}
