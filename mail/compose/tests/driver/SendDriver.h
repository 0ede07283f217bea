// What mail-send and smime-send share: the composition of one message
// from the command line's parts, the send as Send Now (or Save as Draft)
// does, and the output of the run.
#pragma once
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

#include <functional>
#include "nsMsgCompUtils.h"

namespace {

struct SendRequest {
  const char* name = "";  // the driver's name in its messages
  std::string profile, from, to, cc, bcc, subject, saveAs, body;
  std::vector<std::string> attachments;
  bool html = false, hasSubject = false;
  int32_t mode = nsMsgDeliverMode::kDeliverNow;
  // The copy key printed when the message went out but its copy did not.
  const char* noCopyKey = "";
  // Reports bad usage; its result is the exit status.
  std::function<int(const char*)> usage;
  // Called with the identity and the fields before sending.
  std::function<nsresult(nsIMsgIdentity*, nsIMsgComposeFields*)> prepare;
};

// A driver's own option: takes arg (reading its value through the
// function given) and answers true, else false; clears the bool when the
// value is missing.
using ExtraOption = std::function<bool(const std::string&, const std::function<bool(std::string&)>&, bool&)>;

// Reads the command line into a: the options every send driver takes, then
// aExtra's. -1 to go on, else the exit status: 0 after --help (aUsageText
// on standard output), a.usage's for bad usage.
inline int ParseSendArgs(int argc, char** argv, SendRequest& a, const char* aUsageText, const ExtraOption& aExtra) {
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
      fputs(aUsageText, stdout);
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
    else if (aExtra && aExtra(arg, value, ok)) {
    } else if (!arg.empty() && arg[0] == '-') return a.usage(("unknown option " + arg).c_str());
    else if (a.body.empty()) a.body = arg;
    else return a.usage("one BODY-FILE only");
    if (!ok) return a.usage(("missing value after " + arg).c_str());
  }
  return -1;
}

// "The message was sent, but the copy into the folder failed."
constexpr uint32_t kCopyFailedAfterSending = 12532;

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

inline int SendFailed(const char* aName, nsresult aCode, const nsAString& aText) {
  nsString text(aText);
  if (text.IsEmpty()) SmtpFormatError(aCode, nsCString(), nsCString(), text);
  fprintf(stderr, "%s: 0x%08x %s\n", aName, unsigned(aCode), NS_ConvertUTF16toUTF8(text).get());
  return 1;
}


// Moves the assembled file to aPath, readable by its owner only.
inline nsresult SaveAs(nsIFile* aFile, const std::string& aPath) {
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

// Composes and sends (or with a.saveAs only assembles) one message; the
// exit status of the drivers.
inline int SendComposed(const SendRequest& a) {
  auto Failed = [&](nsresult aCode, const nsAString& aText) { return SendFailed(a.name, aCode, aText); };
  auto CallFailed = [&](nsresult aCode) { return SendFailed(a.name, aCode, nsString()); };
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
  if (a.mode == nsMsgDeliverMode::kSaveAsDraft) {
    nsCString drafts;
    identity->GetDraftFolder(drafts);
    if (drafts.IsEmpty()) {
      nsCOMPtr<nsIMsgIncomingServer> local;
      rv = LocalFoldersServer(am, getter_AddRefs(local));
      if (NS_FAILED(rv)) return CallFailed(rv);
      local->GetServerURI(drafts);
      drafts.Append("/Drafts");
      identity->SetDraftFolder(drafts);
    }
  }
  bool saveOnly = !a.saveAs.empty();
  if (!saveOnly && a.mode == nsMsgDeliverMode::kDeliverNow) {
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
  if (!a.bcc.empty()) fields->SetBcc(NS_ConvertUTF8toUTF16(a.bcc.c_str()));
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
  if (!ReadFile(a.body, body)) return a.usage("BODY-FILE cannot be read");
  unsigned char high = 0;
  for (unsigned char c : body) high |= c;
  fields->SetBodyIsAsciiOnly(high < 0x80);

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

  if (a.prepare) {
    rv = a.prepare(identity, fields);
    if (NS_FAILED(rv)) return CallFailed(rv);
  }

  nsCOMPtr<nsIMsgSend> sender = do_CreateInstance(NS_MSGSEND_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed(rv);
  nsRefPtr<Listener> listener = new Listener();
  nsRefPtr<Progress> progress = new Progress();
  rv = sender->CreateAndSendMessage(editor, identity, nullptr, fields, PR_FALSE, saveOnly, a.mode, nullptr,
                                    a.html ? "text/html" : "text/plain",
                                    body.c_str(), uint32_t(body.size()), nullptr, nullptr, nullptr, nullptr, progress,
                                    static_cast<nsIMsgSendListener*>(listener.get()), nullptr, nsCString(), 0);
  // The sender has taken its own copy of the body.
  body.clear();
  body.shrink_to_fit();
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
    printf("%s\t%s\n", messageId.get(), a.noCopyKey);
    fprintf(stderr, "%s: warning: 0x%08x %s\n", a.name, unsigned(listener->copyStatus),
            NS_ConvertUTF16toUTF8(text).get());
    return 0;
  }
  nsMsgKey copyKey = nsMsgKey_None;
  sender->GetMessageKey(&copyKey);
  printf("%s\t%u\n", messageId.get(), unsigned(copyKey));
  return 0;
}

}  // namespace
