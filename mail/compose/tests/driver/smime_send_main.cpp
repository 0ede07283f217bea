// smime-send: composes one message as mail-send does, signed and/or
// encrypted with the certificates of the profile's NSS database.
//
//   smime-send --profile DIR --identity-from ADDR [--to ADDR[,ADDR...]]
//              [--cc ADDR] [--bcc ADDR] --subject TEXT [--sign] [--encrypt]
//              [--signing-cert NICK] [--encryption-cert NICK]
//              [--attach FILE]... [--html] [--draft] [--save-as FILE]
//              BODY-FILE
//
// --sign and --encrypt go into the fields' S/MIME security info; a NICK
// becomes the identity's "signing_cert_name" or "encryption_cert_name".
// Sends now, or with --draft saves into Drafts, and prints the Message-ID,
// a tab and the copy's key (4294967295 without a copy); with --save-as
// only writes the assembled message to FILE (0600) and prints nothing.
// Exit 0 when done; 1 with "smime-send: 0xCODE TEXT" on standard error;
// 2 for bad usage.
#include <string>
#include <vector>
#include "SendDriver.h"
#include "nsIMsgComposeSecure.h"

namespace {

const char kUsage[] =
    "usage: smime-send --profile DIR --identity-from ADDR [--to ADDR[,ADDR...]] [--cc ADDR] [--bcc ADDR] "
    "--subject TEXT [--sign] [--encrypt] [--signing-cert NICK] [--encryption-cert NICK] [--attach FILE]... "
    "[--html] [--draft] [--save-as FILE] BODY-FILE\n"
    "Composes BODY-FILE as mail-send does, signed (--sign) and/or encrypted (--encrypt) with the profile's\n"
    "certificates, and sends it (with --draft saves it into Drafts); with --save-as only writes it to FILE.\n"
    "Output: one line MESSAGE-ID<TAB>COPY-KEY (4294967295 without a copy); nothing with --save-as.\n"
    "Exit 0 when done, 1 with \"smime-send: 0xCODE TEXT\" on standard error when not, 2 for bad usage.\n";

int Usage(const char* aWhy) {
  fprintf(stderr, "smime-send: %s\n%s", aWhy, kUsage);
  return 2;
}

struct Args : SendRequest {
  std::string signingCert, encryptionCert;
  bool sign = false, encrypt = false, draft = false;
};

}  // namespace

int main(int argc, char** argv) {
  Args a;
  a.name = "smime-send";
  a.usage = Usage;
  int status = ParseSendArgs(argc, argv, a, kUsage, [&](const std::string& aArg, const auto& aValue, bool& aOk) {
    if (aArg == "--bcc") aOk = aValue(a.bcc);
    else if (aArg == "--signing-cert") aOk = aValue(a.signingCert) && !a.signingCert.empty();
    else if (aArg == "--encryption-cert") aOk = aValue(a.encryptionCert) && !a.encryptionCert.empty();
    else if (aArg == "--sign") a.sign = true;
    else if (aArg == "--encrypt") a.encrypt = true;
    else if (aArg == "--draft") a.draft = true;
    else return false;
    return true;
  });
  if (status >= 0) return status;
  if (a.profile.empty() || a.from.empty() || !a.hasSubject || a.body.empty())
    return Usage("--profile, --identity-from, --subject and BODY-FILE are needed");
  if (!fs::is_regular_file(a.body)) return Usage("no such BODY-FILE");

  a.noCopyKey = "4294967295";
  if (a.draft) a.mode = nsMsgDeliverMode::kSaveAsDraft;
  a.prepare = [&](nsIMsgIdentity* aIdentity, nsIMsgComposeFields* aFields) {
    nsresult rv;
    nsCOMPtr<nsIMsgSMIMEComposeFields> smime = do_CreateInstance(NS_MSGSMIMECOMPFIELDS_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    smime->SetSignMessage(a.sign);
    smime->SetRequireEncryptMessage(a.encrypt);
    aFields->SetSecurityInfo(smime);
    if (!a.signingCert.empty())
      aIdentity->SetUnicharAttribute("signing_cert_name", NS_ConvertUTF8toUTF16(a.signingCert.c_str()));
    if (!a.encryptionCert.empty())
      aIdentity->SetUnicharAttribute("encryption_cert_name", NS_ConvertUTF8toUTF16(a.encryptionCert.c_str()));
    return NS_OK;
  };
  return RunOnPlatform("smime-send", a.profile, [&] { return SendComposed(a); });
}
