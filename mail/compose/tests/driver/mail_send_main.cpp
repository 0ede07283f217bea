// mail-send: composes one message and sends it as Send Now does.
//
//   mail-send --profile DIR --identity-from ADDR --to ADDR --subject TEXT
//             [--cc ADDR] [--attach FILE]... [--html] [--save-as FILE]
//             BODY-FILE
//
// The identity with address ADDR (else a new one on Local Folders) sends
// through its SMTP server, else the default one, and the copy goes to its
// Sent folder; with --html BODY-FILE is an HTML document whose local
// images become related parts. Prints the Message-ID, a tab and the copy's key. With
// --save-as the message is only assembled and written to FILE (0600).
// Exit 0 when done; 1 with "mail-send: 0xCODE TEXT" (CODE in lower-case
// hex) on standard error when the send failed, a missing attachment or no
// outgoing server included; 2 for bad usage; --help prints the usage. A
// message sent whose copy failed exits 0 with "mail-send: warning: 0xCODE
// TEXT" on standard error and an empty copy key.
#include <string>
#include <vector>
#include "SendDriver.h"

namespace {

const char kUsage[] =
    "usage: mail-send --profile DIR --identity-from ADDR --to ADDR --subject TEXT [--cc ADDR] "
    "[--attach FILE]... [--html] [--save-as FILE] BODY-FILE\n"
    "Composes BODY-FILE (with --html an HTML document) as Send Now does, sends it through the identity's\n"
    "SMTP server and copies it to the identity's Sent folder; with --save-as only writes it to FILE.\n"
    "Output: one line MESSAGE-ID<TAB>COPY-KEY (the Message-ID sent, the message key of the copy in Sent;\n"
    "COPY-KEY empty when the copy failed); nothing with --save-as. Exit 0 when sent, also when only the\n"
    "copy failed (then \"mail-send: warning: 0xCODE TEXT\" on standard error), 1 with\n"
    "\"mail-send: 0xCODE TEXT\" on standard error when not sent, 2 for bad usage.\n";

int Usage(const char* aWhy) {
  fprintf(stderr, "mail-send: %s\n%s", aWhy, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SendRequest a;
  a.name = "mail-send";
  a.usage = Usage;
  int status = ParseSendArgs(argc, argv, a, kUsage, nullptr);
  if (status >= 0) return status;
  if (a.profile.empty() || a.from.empty() || a.to.empty() || !a.hasSubject || a.body.empty())
    return Usage("--profile, --identity-from, --to, --subject and BODY-FILE are needed");
  if (!fs::is_regular_file(a.body)) return Usage("no such BODY-FILE");

  return RunOnPlatform("mail-send", a.profile, [&] { return SendComposed(a); });
}
