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
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "DriverSupport.h"
#include "QuietPrompts.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIEditor.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgSend.h"
#include "nsIMsgSendListener.h"
#include "nsIMsgSendReport.h"
#include "nsIPrefService.h"
#include "nsISmtpServer.h"
#include "nsISmtpService.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"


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

// "The message was sent, but the copy into the folder failed."
constexpr uint32_t kCopyFailedAfterSending = 12532;

int Usage(const char* aWhy) {
  fprintf(stderr, "mail-send: %s\n%s", aWhy, kUsage);
  return 2;
}

struct Args {
  std::string profile, from, to, cc, subject, saveAs, body;
  std::vector<std::string> attachments;
  bool html = false, hasSubject = false;
};

class Listener final : public nsIMsgSendListener, public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  bool done = false;
  bool sent = false;  // the message went out
  nsresult status = NS_OK, copyStatus = NS_OK;
  nsCOMPtr<nsIFile> returnFile;
  NS_IMETHOD OnStartSending(const char*, PRUint32) override { return NS_OK; }
  NS_IMETHOD OnProgress(const char*, PRUint32, PRUint32) override { return NS_OK; }
  NS_IMETHOD OnStatus(const char*, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnStopSending(const char* aMsgID, nsresult aStatus, const PRUnichar*, nsIFile* aReturnFile) override {
    if (NS_SUCCEEDED(aStatus) && aMsgID) sent = true;
    if (NS_FAILED(aStatus)) {
      status = aStatus;
      done = true;
    } else if (aReturnFile) {
      returnFile = aReturnFile;
      done = true;
    }
    return NS_OK;
  }
  NS_IMETHOD OnGetDraftFolderURI(const char*) override { return NS_OK; }
  NS_IMETHOD OnSendNotPerformed(const char*, nsresult) override { return NS_OK; }
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString&) override { return NS_OK; }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    copyStatus = aStatus;
    done = true;
    return NS_OK;
  }

 private:
  ~Listener() = default;
};
NS_IMPL_ISUPPORTS(Listener, nsIMsgSendListener, nsIMsgCopyServiceListener)

int Failed(nsresult aCode, const nsAString& aText) {
  nsString text(aText);
  if (text.IsEmpty()) SmtpFormatError(aCode, nsCString(), nsCString(), text);
  fprintf(stderr, "mail-send: 0x%08x %s\n", unsigned(aCode), NS_ConvertUTF16toUTF8(text).get());
  return 1;
}

int CallFailed(nsresult aCode) { return Failed(aCode, nsString()); }

// Moves the assembled file to aPath, readable by its owner only.
nsresult SaveAs(nsIFile* aFile, const std::string& aPath) {
  nsCString from;
  aFile->GetNativePath(from);
  std::error_code ec;
  fs::rename(from.get(), aPath, ec);
  if (ec) {
    fs::copy_file(from.get(), aPath, fs::copy_options::overwrite_existing, ec);
    aFile->Remove(PR_FALSE);
    if (ec) return NS_ERROR_FAILURE;
  }
  return chmod(aPath.c_str(), 0600) == 0 ? NS_OK : NS_ERROR_FAILURE;
}

int Send(const Args& a) {
  nsresult rv = NS_RegisterMorkModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgDBModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMimeCodecModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgSessionModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailLocalModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterComposeModule();
  if (NS_FAILED(rv)) return CallFailed(rv);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed(rv);
  rv = am->LoadAccounts();
  if (NS_FAILED(rv)) return CallFailed(rv);
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = IdentityFor(am, a.from, getter_AddRefs(identity));
  if (NS_FAILED(rv)) return CallFailed(rv);
  // Without a Sent folder of its own the copy goes to Local Folders.
  nsCString fcc;
  identity->GetFccFolder(fcc);
  if (fcc.IsEmpty()) {
    nsCOMPtr<nsIMsgIncomingServer> local;
    rv = LocalFoldersServer(am, getter_AddRefs(local));
    if (NS_FAILED(rv)) return CallFailed(rv);
    nsCString uri;
    local->GetServerURI(uri);
    uri.Append("/Sent");
    identity->SetFccFolder(uri);
  }
  nsCString key;
  identity->GetKey(key);
  bool saveOnly = !a.saveAs.empty();
  if (!saveOnly) {
    // Said here in words: the send service has only a bare failure for it.
    nsCOMPtr<nsISmtpService> smtp = do_GetService(NS_SMTPSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return CallFailed(rv);
    nsCOMPtr<nsISmtpServer> server;
    smtp->GetSmtpServerByIdentity(identity, getter_AddRefs(server));
    if (!server) return Failed(NS_ERROR_FAILURE, NS_ConvertUTF8toUTF16("no outgoing server is set up"));
  }

  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed(rv);
  nsString fullName;
  identity->GetFullName(fullName);
  std::string from = a.from;
  if (!fullName.IsEmpty()) from = std::string("\"") + NS_ConvertUTF16toUTF8(fullName).get() + "\" <" + a.from + ">";
  fields->SetFrom(NS_ConvertUTF8toUTF16(from.c_str()));
  fields->SetTo(NS_ConvertUTF8toUTF16(a.to.c_str()));
  if (!a.cc.empty()) fields->SetCc(NS_ConvertUTF8toUTF16(a.cc.c_str()));
  fields->SetSubject(NS_ConvertUTF8toUTF16(a.subject.c_str()));
  fields->SetCharacterSet("UTF-8");
  for (const std::string& path : a.attachments) {
    nsCOMPtr<nsIMsgComposeAttachment> attachment = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return CallFailed(rv);
    attachment->SetUrl(FileUrl(path).c_str());
    attachment->SetName(NS_ConvertUTF8toUTF16(fs::path(path).filename().string().c_str()));
    fields->AddAttachment(attachment);
  }
  std::string body;
  if (!ReadFile(a.body, body)) return Usage("BODY-FILE cannot be read");
  bool ascii = true;
  for (unsigned char c : body) ascii = ascii && c < 0x80;
  fields->SetBodyIsAsciiOnly(ascii);

  // With --html the body is the editor's document; its local images go
  // with it.
  nsCOMPtr<nsIEditor> editor;
  if (a.html) {
    editor = do_CreateInstance(NS_HTMLEDITOR_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return CallFailed(rv);
    rv = editor->LoadDocument(NS_ConvertUTF8toUTF16(body.data(), body.size()), nsCString(FileUrl(a.body).c_str()));
    if (NS_FAILED(rv)) return CallFailed(rv);
    body.clear();
  }

  nsCOMPtr<nsIMsgSend> sender = do_CreateInstance(NS_MSGSEND_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed(rv);
  nsRefPtr<Listener> listener = new Listener();
  nsRefPtr<Progress> progress = new Progress();
  rv = sender->CreateAndSendMessage(editor, identity, nullptr, fields, PR_FALSE, saveOnly, 0, nullptr,
                                    a.html ? "text/html" : "text/plain",
                                    body.c_str(), uint32_t(body.size()), nullptr, nullptr, nullptr, nullptr, progress,
                                    static_cast<nsIMsgSendListener*>(listener.get()), nullptr, nsCString(), 0);
  if (NS_SUCCEEDED(rv))
    while (!listener->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
  nsresult status = NS_FAILED(rv) ? rv : listener->status;
  // A copy that failed before anything went out fails the send.
  if (NS_SUCCEEDED(status) && NS_FAILED(listener->copyStatus) && !listener->sent) status = listener->copyStatus;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->SavePrefFile(nullptr);
  if (NS_FAILED(status)) {
    // The report holds what the failing step said.
    nsCOMPtr<nsIMsgSendErrorReport> report;
    sender->GetSendReport(getter_AddRefs(report));
    nsCOMPtr<nsIMsgSendStageReport> stage;
    if (report) report->GetProcessReport(nsMsgSendStage::kCurrent, getter_AddRefs(stage));
    nsresult code = status;
    nsString text;
    if (stage) {
      nsresult error = NS_OK;
      stage->GetError(&error);
      if (NS_FAILED(error)) code = error;
      stage->GetMessage(text);
    }
    return Failed(code, text);
  }
  if (saveOnly) {
    if (!listener->returnFile) return CallFailed(NS_ERROR_FAILURE);
    rv = SaveAs(listener->returnFile, a.saveAs);
    if (NS_FAILED(rv)) return CallFailed(rv);
    return 0;
  }
  nsCString messageId;
  sender->GetMessageId(messageId);
  if (NS_FAILED(listener->copyStatus)) {
    // Sent: only the copy is missing, which sending again would not mend.
    nsString text;
    SmtpFormatError(kSmtpCode(kCopyFailedAfterSending), nsCString(), nsCString(), text);
    printf("%s\t\n", messageId.get());
    fprintf(stderr, "mail-send: warning: 0x%08x %s\n", unsigned(listener->copyStatus),
            NS_ConvertUTF16toUTF8(text).get());
    return 0;
  }
  nsMsgKey copyKey = nsMsgKey_None;
  sender->GetMessageKey(&copyKey);
  printf("%s\t%u\n", messageId.get(), unsigned(copyKey));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    auto value = [&](std::string& aOut) {
      if (i + 1 >= argc) return false;
      aOut = argv[++i];
      return true;
    };
    bool ok = true;
    std::string file;
    if (arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--profile") ok = value(a.profile);
    else if (arg == "--identity-from") ok = value(a.from);
    else if (arg == "--to") ok = value(a.to);
    else if (arg == "--cc") ok = value(a.cc);
    else if (arg == "--subject") ok = a.hasSubject = value(a.subject);
    else if (arg == "--save-as") ok = value(a.saveAs);
    else if (arg == "--attach") {
      ok = value(file);
      if (ok) a.attachments.push_back(file);
    } else if (arg == "--html") a.html = true;
    else if (!arg.empty() && arg[0] == '-') return Usage(("unknown option " + arg).c_str());
    else if (a.body.empty()) a.body = arg;
    else return Usage("one BODY-FILE only");
    if (!ok) return Usage(("missing value after " + arg).c_str());
  }
  if (a.profile.empty() || a.from.empty() || a.to.empty() || !a.hasSubject || a.body.empty())
    return Usage("--profile, --identity-from, --to, --subject and BODY-FILE are needed");
  if (!fs::is_regular_file(a.body)) return Usage("no such BODY-FILE");

  return RunOnPlatform("mail-send", a.profile, [&] { return Send(a); });
}
