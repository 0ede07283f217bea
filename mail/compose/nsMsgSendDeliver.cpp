// What the sender does with the finished message file: SMTP and news
// delivery, and the copy into a folder.
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include "nsComponentManagerUtils.h"
#include "nsIAbAddressCollector.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgSendListener.h"
#include "nsIMsgSendReport.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsINntpService.h"
#include "nsIInterfaceRequestor.h"
#include "nsIOutputStream.h"
#include "nsIPrompt.h"
#include "nsIRDFNode.h"
#include "nsIRDFService.h"
#include "nsIRequest.h"
#include "nsISmtpServer.h"
#include "nsISmtpService.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgCompFields.h"
#include "nsMsgCompUtils.h"
#include "nsMsgI18N.h"
#include "nsMsgSend.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"
#include "nsThreadUtils.h"

// Carries a finished message file out to SMTP or news and then into a folder. Delivery is
// asynchronous: DeliverFileAsMail and DeliverFileAsNews start a URL, and its listener returns
// through SendDeliveryCallback to FinishDelivery, which reports a failure, starts the mail that
// follows a news post, or calls CopyToFcc. WriteCopyFile then builds a temporary copy with its
// prefix, and StartFolderCopy passes it to a copier that finds or creates the folder. The copy
// listener closes the round in NotifyListenerOnStopCopy, which can loop back for a retry or the
// second FCC. mCopier, mSendMailAlso and mNeedToPerformSecondFCC record what is still due.
TW_LAZY_LOG_MODULE(DeliverLog, "msgcompose")

namespace {

// Keys for Text and ShowStatus, which take the wording from the string bundle. The copying and
// invalid recipient texts are formatted with a name, so their entries need a place for it.
constexpr int32_t kStatusSendingMail = 12550;
constexpr int32_t kStatusPostingNews = 12551;
constexpr int32_t kStatusCopying = 12538;
constexpr int32_t kStatusCopyDone = 12539;
constexpr int32_t kStatusCopyFailed = 12540;
constexpr int32_t kRetryCopy = 12571;
constexpr int32_t kInvalidRecipient = 12608;
constexpr uint32_t kCopyBufferSize = 10240;

// Indexed by tm_wday and tm_mon, which both count from 0. Fixed English names keep the envelope
// line independent of the user's locale, which strftime would not.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes over a buffer from the XPCOM allocator: copies it, frees it and turns null into an empty
// string. The caller must not use or free the pointer afterwards.
std::string Owned(char* aText) {
  std::string s = aText ? aText : "";
  NS_Free(aText);
  return s;
}

// Hands the send's default prompt to the SMTP URL.
class PromptRequestor final : public nsIInterfaceRequestor {
 public:
  explicit PromptRequestor(nsIPrompt* aPrompt) : mPrompt(aPrompt) {}
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    if (mPrompt && aIID.Equals(NS_GET_IID(nsIPrompt))) {
      // An interface getter hands its caller a reference of its own, so one is added before the
      // raw pointer goes out.
      NS_ADDREF(static_cast<nsIPrompt*>(mPrompt.get()));
      *aResult = mPrompt.get();
      return NS_OK;
    }
    *aResult = nullptr;
    return NS_ERROR_NO_INTERFACE;
  }

 private:
  ~PromptRequestor() = default;
  nsCOMPtr<nsIPrompt> mPrompt;
};
NS_IMPL_ISUPPORTS(PromptRequestor, nsIInterfaceRequestor)

nsresult FolderFromUri(const nsACString& aURI, nsIMsgFolder** aFolder) {
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  // RDF makes a resource for a URI it has not met before, so a folder obtained this way need not
  // exist in storage. CreateIfMissing deals with that case.
  rv = rdf->GetResource(aURI, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  // The query adds the reference that the caller then owns. A resource of another kind fails here.
  return resource->QueryInterface(NS_GET_IID(nsIMsgFolder), reinterpret_cast<void**>(aFolder));
}

}  // namespace

// ---- recipients ----

std::string StripGroupSyntax(const std::string& aList) {
  // One pass with three states. For "x,Team:a,b;,c" the colon cuts the output back to "x,", the
  // members follow as "a,b", the semicolon and the comma after it merge into one separator, and
  // the result is "x,a,b,c".
  std::string out;
  bool inQuotes = false, atSeen = false, inGroup = false;
  size_t lastSeparator = 0;  // output position after the last separator
  auto separator = [&] {
    // Replaces a separator that is already there, so an empty entry or a comma after a group's
    // semicolon does not leave two commas in a row.
    if (!out.empty() && out.back() == ',') out.pop_back();
    out.push_back(',');
    lastSeparator = out.size();
    atSeen = false;
  };
  for (size_t i = 0; i < aList.size(); i++) {
    char c = aList[i];
    if (c == '"') {
      inQuotes = !inQuotes;
      out.push_back(c);
    } else if (c == '\\') {
      // An escaped quote is dropped together with its backslash, so it does not switch inQuotes.
      if (i + 1 < aList.size() && aList[i + 1] == '"') i++;
    } else if (inQuotes) {
      // Inside quotes, commas, colons and semicolons are plain text. This test has to come before
      // the branches that treat them as syntax.
      out.push_back(c);
    } else if (c == '@') {
      atSeen = true;
      out.push_back(c);
    } else if (c == ':' && !atSeen) {
      // What was collected since the last separator turned out to be the group's name, not a
      // mailbox, and is cut off. A colon after an "@" belongs to the address and does not get
      // here.
      out.resize(lastSeparator);
      inQuotes = atSeen = false;
      inGroup = true;
    } else if (c == ';' && inGroup) {
      // Closing a group also ends its last member. Outside a group a semicolon falls through to
      // the last branch and is kept.
      inGroup = false;
      separator();
    } else if (c == ',') {
      separator();
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == ',') out.pop_back();
  return out;
}

// Checks first and escapes afterwards, so aEscaped stays empty when a recipient is refused. The
// list has to be unfolded already, because any CR or LF in it is an error.
nsresult EscapeRecipientList(const std::string& aList, std::string& aEscaped, std::string& aBad) {
  aEscaped.clear();
  aBad.clear();
  // The mailboxes themselves must be plain ASCII: the envelope cannot
  // carry anything else, and a changed byte would mean another mailbox.
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  if (parser && !aList.empty()) {
    char* names = nullptr;
    char* addresses = nullptr;
    PRInt32 count = 0;
    if (NS_SUCCEEDED(parser->ParseHeaderAddresses(nullptr, aList.c_str(), &names, &addresses, &count)) &&
        addresses) {
      // The parser returns its addresses as consecutive strings, each ended by a NUL, with their
      // number in count. The pointer therefore moves on by the length plus one.
      const char* p = addresses;
      for (PRInt32 i = 0; i < count && aBad.empty(); i++) {
        for (const char* q = p; *q; q++) {
          unsigned char c = static_cast<unsigned char>(*q);
          if (c < 0x20 || c > 0x7E) {
            // Names the single offending mailbox, so the message to the user can point at it. The
            // outer loop stops as soon as this is set.
            aBad = p;
            break;
          }
        }
        p += strlen(p) + 1;
      }
    }
    NS_Free(names);
    NS_Free(addresses);
  }
  for (unsigned char c : aList) {
    if (aBad.empty() && (c == '\r' || c == '\n' || c == 0)) {
      // A line break in the list is never white space between addresses.
      aBad = aList;
    }
  }
  if (!aBad.empty()) return NS_MSG_INVALID_RECIPIENT;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : aList) {
    // The percent sign has to be escaped too, or the URL would decode text such as "%41" in an
    // address into "A". It is sent as "%2541", which decodes back to "%41".
    if (c == '%' || c < 0x20 || c > 0x7E) {
      aEscaped += '%';
      // High half of the byte first, then the low half: 0x09 becomes "%09". The loop variable is
      // unsigned, so bytes above 0x7F give an index within the table.
      aEscaped += kHex[c >> 4];
      aEscaped += kHex[c & 0xF];
    } else {
      aEscaped += char(c);
    }
  }
  return NS_OK;
}

// Joins To, CC and BCC into one envelope list, reduces it to bare entries, encodes, unfolds and
// escapes it, and then starts the SMTP URL. The order matters: encoding may fold the list, and a
// fold left in place would be refused as a line break.
nsresult nsMsgSend::DeliverFileAsMail() {
  std::string list;
  static const int32_t kRecipients[] = {MSG_TO_HEADER_ID, MSG_CC_HEADER_ID, MSG_BCC_HEADER_ID};
  mSendReport->SetCurrentProcess(nsMsgSendStage::kSendMail);
  // The recipients go to the address collector when one is built in.
  nsCOMPtr<nsIAbAddressCollector> collector = do_GetService(NS_ABADDRESSCOLLECTER_CONTRACTID);
  PRBool createCards = PR_TRUE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // A missing preference service or an unset preference counts as true, whatever the failed call
  // left in the variable.
  if (collector && (!prefs || NS_FAILED(prefs->GetBoolPref("mail.collect_email_address_outgoing", &createCards))))
    createCards = PR_TRUE;
  for (int32_t index : kRecipients) {
    const char* value = mFields->GetHeaderByIndex(index);
    // The pointer is read without a null test, so an unset header has to come back as an empty
    // string. Skipping it also avoids an empty entry between two commas.
    if (!*value) continue;
    if (collector) collector->CollectAddress(value, createCards, 0);
    if (!list.empty()) list += ',';
    list += value;
  }
  list = StripGroupSyntax(list);
  const char* charset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
  // A null result leaves the list as it was; otherwise the encoder's buffer is taken over and
  // freed by Owned.
  char* encoded = MsgI18NEncodeMimePartIIStr(list.c_str(), PR_TRUE, charset, 0, GetStrictHeaderEncoding());
  if (encoded) list = Owned(encoded);
  // A folded line (CR LF and white space) and a tab are white space; any
  // other line break is refused below.
  std::string unfolded;
  for (size_t i = 0; i < list.size(); i++) {
    // The three characters of a fold become one space: "a,", CR, LF, space, "b" turns into "a, b".
    // A CR or LF that is not part of a fold is passed on unchanged, so that EscapeRecipientList
    // refuses it.
    if (list[i] == '\r' && i + 2 < list.size() && list[i + 1] == '\n' && (list[i + 2] == ' ' || list[i + 2] == '\t')) {
      i += 2;
      unfolded += ' ';
    } else {
      unfolded += list[i] == '\t' ? ' ' : list[i];
    }
  }
  list = unfolded;
  std::string escaped, bad;
  nsresult rv = EscapeRecipientList(list, escaped, bad);
  if (NS_FAILED(rv)) {
    nsString name = NS_ConvertUTF8toUTF16(bad.c_str());
    nsString text = Text(kInvalidRecipient, &name);
    nsresult ignored;
    // Reported here because the text names the bad mailbox. The code is also returned, and
    // FinishDelivery checks mStopFailureSent before it reports a failed start again.
    Fail(rv, text.get(), &ignored);
    return rv;
  }

  nsCOMPtr<nsISmtpService> smtp = do_GetService(NS_SMTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIUrlListener> listener = new nsMsgSendUrlListener(this, false);
  nsCOMPtr<nsIPrompt> prompt;
  GetDefaultPrompt(getter_AddRefs(prompt));
  nsCOMPtr<nsIInterfaceRequestor> callbacks;
  // Without a prompt the callbacks stay null, and the SMTP service receives none.
  if (prompt) callbacks = new PromptRequestor(prompt);
  ShowStatus(kStatusSendingMail);
  PR_LOG(DeliverLog(), PR_LOG_DEBUG, ("(%p) mailing to %u recipient bytes", this, unsigned(escaped.size())));
  // The progress object is preferred when it can also take status feedback; otherwise the object
  // given with the send is used, which may be null.
  nsCOMPtr<nsIMsgStatusFeedback> feedback = do_QueryInterface(mProgress);
  if (!feedback) feedback = mStatusFeedback;
  nsCOMPtr<nsIRequest> request;
  rv = smtp->SendMailMessage(mMessageFile, escaped.c_str(), mIdentity, mSmtpPassword.get(), listener, feedback,
                             callbacks, mFields->DSN(), nullptr, getter_AddRefs(request));
  // A request that is already registered stays, so the one just returned does not replace it.
  if (!mRunningRequest && request) mRunningRequest = request;
  // Aborted while the URL started: it stops now, through its listener.
  if (NS_SUCCEEDED(rv) && mStatus == NS_ERROR_ABORT && mRunningRequest) {
    // The field is emptied before Cancel, so code that Cancel runs does not find the same request
    // again. The local variable keeps the request alive during the call.
    nsCOMPtr<nsIRequest> running = mRunningRequest.forget();
    running->Cancel(NS_ERROR_ABORT);
  }
  return rv;
}

nsresult nsMsgSend::DeliverFileAsNews() {
  // Nothing to post counts as success. No URL starts in this case, so a caller cannot wait for a
  // callback.
  if (!mFields->HeaderIsSet(MSG_NEWSGROUPS_HEADER_ID)) return NS_OK;
  mSendReport->SetCurrentProcess(nsMsgSendStage::kPostNews);
  nsresult rv;
  nsCOMPtr<nsINntpService> news = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  // No news service: the message cannot be posted.
  if (NS_FAILED(rv) || !news) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIUrlListener> listener = new nsMsgSendUrlListener(this, true);
  ShowStatus(kStatusPostingNews);
  nsCOMPtr<nsIMsgWindow> window;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  // The window is optional: without a mail session it stays null and the post goes ahead.
  if (session) session->GetTopmostMsgWindow(getter_AddRefs(window));
  rv = news->PostMessage(mMessageFile, mFields->GetHeaderByIndex(MSG_NEWSGROUPS_HEADER_ID), mAccountKey.get(),
                         listener, window, nullptr);
  // A news service that cannot post is no news service.
  return rv == NS_ERROR_NOT_IMPLEMENTED ? NS_ERROR_FAILURE : rv;
}

// Translates the exit code before anything is shown. News keeps codes of the mail and news module
// and replaces others, so a refused connection becomes NS_MSG_POST_FAILED; mail goes through
// SmtpMapSendError. An abort is passed on unchanged in both cases.
NS_IMETHODIMP nsMsgSend::SendDeliveryCallback(nsIURI* aUrl, PRBool aIsNews, nsresult aExitCode) {
  // The URL has ended, so the request is released before the exits run. The mail step that may
  // follow a news post can then register its own request.
  mRunningRequest = nullptr;
  if (aIsNews) {
    if (NS_FAILED(aExitCode) && aExitCode != NS_ERROR_ABORT &&
        NS_ERROR_GET_MODULE(aExitCode) != NS_ERROR_MODULE_MAILNEWS)
      aExitCode = NS_MSG_POST_FAILED;
    DeliverAsNewsExit(aUrl, aExitCode);
    return aExitCode;
  }
  if (NS_FAILED(aExitCode) && aExitCode != NS_ERROR_ABORT) {
    // The SMTP service's mapping gives the code and the text the user sees.
    nsCString host;
    nsCOMPtr<nsISmtpService> smtp = do_GetService(NS_SMTPSERVICE_CONTRACTID);
    nsCOMPtr<nsISmtpServer> server;
    if (smtp) smtp->GetSmtpServerByIdentity(mIdentity, getter_AddRefs(server));
    char* h = nullptr;
    if (server) server->GetHostname(&h);
    host.Adopt(h);
    nsresult code = aExitCode;
    // Fills mDeliveryErrorText as well as the code; FinishDelivery reads that text next, so the
    // mapping must run before the exit. The host name stays empty when no server is found.
    SmtpMapSendError(aUrl, aExitCode, host, &code, mDeliveryErrorText);
    aExitCode = code;
  }
  DeliverAsMailExit(aUrl, aExitCode);
  return aExitCode;
}

NS_IMETHODIMP nsMsgSend::DeliverAsMailExit(nsIURI*, nsresult aExitCode) { return FinishDelivery(aExitCode, false); }

NS_IMETHODIMP nsMsgSend::DeliverAsNewsExit(nsIURI*, nsresult aExitCode) {
  // The flag is passed by value, so FinishDelivery can clear the field and still act on the
  // answer.
  return FinishDelivery(aExitCode, mSendMailAlso);
}

nsresult nsMsgSend::FinishDelivery(nsresult aCode, bool aSendMailAlso) {
  if (NS_FAILED(aCode)) {
    nsString text = mDeliveryErrorText;
    // The low 16 bits of an error code serve as the key of its text: 0x80553021 asks for 0x3021,
    // which is 12321.
    if (text.IsEmpty()) text = Text(int32_t(uint32_t(aCode) & 0xFFFF));
    nsresult ignored;
    Fail(aCode, text.get(), &ignored);
    NotifyListenerOnStopSending(nullptr, aCode, nullptr, nullptr);
    return aCode;
  }
  if (aSendMailAlso) {
    // Cleared before the mail starts, so the step is not taken a second time.
    mSendMailAlso = false;
    // A message with newsgroups alone has no mail recipients. It falls through to the stop notice
    // and the copy, as after a finished mail.
    if (mFields->HeaderIsSet(MSG_TO_HEADER_ID) || mFields->HeaderIsSet(MSG_CC_HEADER_ID) ||
        mFields->HeaderIsSet(MSG_BCC_HEADER_ID)) {
      nsresult rv = DeliverFileAsMail();
      if (NS_FAILED(rv) && !mStopFailureSent) {
        nsresult ignored;
        Fail(rv, nullptr, &ignored);
      }
      // Ends here even on success, because the mail is now under way. Its own callback comes back
      // to FinishDelivery and does the copy then, once for both deliveries.
      return rv;
    }
  }
  // The listener learns the message id and the success before the copy begins, so trouble with the
  // folder does not turn a delivered message into an unsent one.
  NotifyListenerOnStopSending(mFields->GetHeaderByIndex(MSG_MESSAGE_ID_HEADER_ID), aCode, nullptr, nullptr);
  return CopyToFcc();
}

// ---- the copy ----

bool nsMsgSend::CanFileToFolder(const nsACString& aURI) {
  if (aURI.IsEmpty()) return false;
  nsCOMPtr<nsIMsgFolder> folder;
  // The folder found here may exist as a resource alone. The question is whether its server takes
  // messages, not whether the folder has been created.
  if (NS_FAILED(FolderFromUri(aURI, getter_AddRefs(folder))) || !folder) return false;
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_FAILED(folder->GetServer(getter_AddRefs(server))) || !server) return false;
  PRBool can = PR_FALSE;
  return NS_SUCCEEDED(server->GetCanFileMessages(&can)) && can;
}

nsresult nsMsgSend::CopyToFcc() {
  nsCString fcc(mFields->GetHeaderByIndex(MSG_FCC_HEADER_ID));
  // No usable FCC folder is not an error: the copy step ends as a success.
  // NotifyListenerOnStopCopy still runs, so a second FCC gets its turn even when the first header
  // is empty.
  if (!CanFileToFolder(fcc)) {
    NotifyListenerOnStopSending(nullptr, NS_OK, nullptr, nullptr);
    NotifyListenerOnStopCopy(NS_OK);
    return NS_OK;
  }
  mSendReport->SetCurrentProcess(nsMsgSendStage::kCopyToFcc);
  nsresult rv = WriteCopyFile(nsMsgDeliverMode::kDeliverNow, fcc);
  // A failure that comes back here has not been reported yet. One that the copy listener has
  // already handled returns as NS_OK from StartFolderCopy.
  if (NS_FAILED(rv)) NotifyListenerOnStopCopy(rv);
  return rv;
}

nsresult nsMsgSend::SaveToSpecialFolder(int32_t aMode) {
  nsresult rv = WriteCopyFile(aMode, nsCString(mFields->GetHeaderByIndex(MSG_FCC_HEADER_ID)));
  if (NS_FAILED(rv)) NotifyListenerOnStopCopy(rv);
  return rv;
}

std::string MakeEnvelopeLine(time_t aTime) {
  struct tm t;
  // The reentrant form fills a local struct instead of the shared buffer of localtime.
  localtime_r(&aTime, &t);
  char line[64];
  // Gives for example "From - Tue Mar 05 09:07:02 2024" and CR LF, 33 characters in all, well
  // within the buffer. tm_year counts from 1900.
  snprintf(line, sizeof line, "From - %s %s %02d %02d:%02d:%02d %04d\r\n", kDays[t.tm_wday % 7],
           kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return line;
}

// Returns the lines in the order they stand in the file. The envelope line comes first, since an
// mbox reader finds the start of a message by it; the headers after it run straight into those of
// the message, so no empty line may be added here.
std::string CopyFilePrefix(int32_t aMode, bool aMbox, const nsACString& aFolderURI, const nsACString& aIdentityKey,
                           const nsACString& aAccountKey, const char* aBcc, const char* aNewsUrl,
                           const char* aCharset, time_t aNow) {
  std::string out;
  char line[128];
  // Copies that will be opened again later, as opposed to copies of sent mail. They carry the
  // folder, identity, account and news host along.
  bool saved = aMode == nsMsgDeliverMode::kQueueForLater || aMode == nsMsgDeliverMode::kSaveAsDraft ||
               aMode == nsMsgDeliverMode::kSaveAsTemplate;
  if (aMbox) {
    out += MakeEnvelopeLine(aNow);
    // With any other mode an mbox copy gets the envelope line and no status lines.
    if (saved || aMode == nsMsgDeliverMode::kDeliverNow || aMode == nsMsgDeliverMode::kSendUnsent) {
      uint32_t flags = aMode == nsMsgDeliverMode::kQueueForLater ? 0x0800
                       : aMode == nsMsgDeliverMode::kSaveAsDraft ? 0x0000
                                                                 : 0x0001;
      uint32_t flags2 = aMode == nsMsgDeliverMode::kDeliverNow || aMode == nsMsgDeliverMode::kSendUnsent ? 0x00800000
                        : aMode == nsMsgDeliverMode::kSaveAsTemplate                                    ? 0x01000000
                                                                                                       : 0;
      // The fixed width gives "0001" and "00800000" for kDeliverNow, "0800" and "00000000" for
      // kQueueForLater, and zeros in both for kSaveAsDraft.
      snprintf(line, sizeof line, "X-Divovid-Status: %04x\r\n", flags);
      out += line;
      snprintf(line, sizeof line, "X-Divovid-Status2: %08x\r\n", flags2);
      out += line;
      out += "X-Divovid-Keys:" + std::string(81, ' ') + "\n";
    }
  }
  if (saved && !aFolderURI.IsEmpty()) out += "FCC: " + std::string(PromiseFlatCString(aFolderURI).get()) + "\r\n";
  if (saved && !aIdentityKey.IsEmpty())
    out += "X-Identity-Key: " + std::string(PromiseFlatCString(aIdentityKey).get()) + "\r\n";
  if (saved && !aAccountKey.IsEmpty())
    out += "X-Account-Key: " + std::string(PromiseFlatCString(aAccountKey).get()) + "\r\n";
  // Not tied to the saved modes: the copy of a sent message records its BCC recipients too.
  if (aBcc && *aBcc) {
    char* encoded = MsgI18NEncodeMimePartIIStr(aBcc, PR_TRUE, aCharset, 6, GetStrictHeaderEncoding());
    // The unencoded value is used when the encoder returns null, so the header is not lost.
    std::string bcc = encoded ? encoded : aBcc;
    NS_Free(encoded);
    out += "BCC: " + bcc + "\r\n";
  }
  if (saved && aNewsUrl && *aNewsUrl) {
    // The scheme's first letter decides: "snews" is secure and adds "/secure" after the host,
    // "news" is not.
    bool secure = aNewsUrl[0] == 's' || aNewsUrl[0] == 'S';
    std::string host = Owned(GetUrlHostName(aNewsUrl));
    if (host.empty()) {
      // No handler for the news scheme yet: the URL's authority.
      const char* start = strstr(aNewsUrl, "://");
      if (start) {
        start += 3;
        // Takes the text between "://" and the next slash, question mark or hash, or up to the
        // end. A port stays part of the host.
        host.assign(start, strcspn(start, "/?#"));
      }
    }
    size_t at = host.find('@');
    // Drops a user name in front of the host, so "user@host:563" is written as "host:563".
    if (at != std::string::npos) host.erase(0, at + 1);
    if (!host.empty() || !secure) out += "X-Divovid-News-Host: " + host + (secure ? "/secure" : "") + "\r\n";
  }
  return out;
}

bool IsMailboxUri(const nsACString& aURI) { return strncasecmp(PromiseFlatCString(aURI).get(), "mailbox:", 8) == 0; }

// Writes prefix, message and a closing line break to a new temporary file and starts the folder
// copy with it. Errors go back to the caller, which must end the copy step; a file that cannot be
// opened is also reported here with its path.
nsresult nsMsgSend::WriteCopyFile(int32_t aMode, const nsACString& aFolderURI) {
  if (mProgress) {
    PRBool canceled = PR_FALSE;
    mProgress->GetProcessCanceledByUser(&canceled);
    // An abort code makes NotifyListenerOnStopCopy skip the retry question, as the user has
    // already decided.
    if (canceled) return NS_ERROR_ABORT;
    // Totals of -1 tell a progress listener that the amount is not known.
    mProgress->OnProgressChange(nullptr, nullptr, 0, -1, 0, -1);
  }
  if (mCopyFile) {
    if (mOldCopyFile) mOldCopyFile->Remove(PR_FALSE);
    // The previous copy file is kept for one more round, and the one before it is deleted. forget
    // empties mCopyFile for the new file.
    mOldCopyFile = mCopyFile.forget();
  }
  nsCString path;
  nsresult rv = MakeComposeTempFile("nscopy.tmp", getter_AddRefs(mCopyFile));
  if (mCopyFile) mCopyFile->GetNativePath(path);
  nsCOMPtr<nsIOutputStream> out;
  // Mode 0600 lets the owner alone read the file, which holds the whole message and its BCC line.
  if (NS_SUCCEEDED(rv)) rv = NS_NewLocalFileOutputStream(getter_AddRefs(out), mCopyFile, -1, 0600);
  if (NS_FAILED(rv)) {
    ReportFileError(NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE, path.get());
    return NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE;
  }
  nsCOMPtr<nsIInputStream> in;
  rv = NS_NewLocalFileInputStream(getter_AddRefs(in), mMessageFile);
  if (NS_FAILED(rv)) {
    out->Close();
    nsCString messagePath;
    mMessageFile->GetNativePath(messagePath);
    ReportFileError(NS_MSG_SEND_UNABLE_TO_OPEN_FILE, messagePath.get());
    return NS_MSG_SEND_UNABLE_TO_OPEN_FILE;
  }

  nsCString uri(aFolderURI);
  nsCOMPtr<nsIMsgFolder> folder;
  // A sent message may name its folder directly, and a folder that exists is used as named.
  // Queued, draft and template copies go straight to the preferences.
  if (aMode == nsMsgDeliverMode::kDeliverNow || aMode == nsMsgDeliverMode::kSendUnsent)
    GetExistingFolder(aFolderURI, getter_AddRefs(folder));
  if (!folder) GetFolderUriFromPrefs(aMode, mIdentity, uri);
  // "anyfolder://" names no store of its own: the folder the copy will
  // find decides the copy's form, and its URI is the one reported.
  if (!folder && uri.EqualsIgnoreCase("anyfolder://") &&
      NS_SUCCEEDED(FindCopyTargetFolder(mIdentity, aMode, uri, getter_AddRefs(folder))) && folder)
    folder->GetURI(uri);
  bool mbox = IsMailboxUri(uri);
  if (!folder) GetExistingFolder(uri, getter_AddRefs(folder));
  nsString name;
  if (folder) folder->GetPrettyName(name);
  ShowStatus(kStatusCopying, &name);

  nsCString identityKey;
  if (mIdentity) mIdentity->GetKey(identityKey);
  char* newsUrl = nullptr;
  mFields->GetNewsPostUrl(&newsUrl);
  std::string news = Owned(newsUrl);
  // Receives the folder URI the caller gave, not the resolved one, so the FCC line keeps the
  // original request.
  std::string prefix = CopyFilePrefix(aMode, mbox, aFolderURI, identityKey, mAccountKey,
                                      mFields->GetHeaderByIndex(MSG_BCC_HEADER_ID), news.c_str(),
                                      mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID), time(nullptr));
  auto writeAll = [&](const char* aData, uint32_t aLength) -> nsresult {
    // A stream may accept fewer bytes than offered, so the rest is offered again from where it
    // stopped.
    while (aLength) {
      uint32_t written = 0;
      nsresult w = out->Write(aData, aLength, &written);
      if (NS_FAILED(w)) return NS_ERROR_FAILURE;
      // Without this test, a stream that accepts nothing but reports no error would keep the loop
      // running forever.
      if (!written) return NS_MSG_SEND_ERROR_WRITING_FILE;
      aData += written;
      aLength -= written;
    }
    return NS_OK;
  };
  rv = writeAll(prefix.data(), uint32_t(prefix.size()));
  // The message's bytes as they are: a NUL is data, and the end of the
  // file ends the copy.
  std::string buffer(kCopyBufferSize, '\0');
  // Ends on an error or when a read returns no bytes, which marks the end of the file. A short
  // read is not the end.
  while (NS_SUCCEEDED(rv)) {
    uint32_t read = 0;
    nsresult r = in->Read(&buffer[0], kCopyBufferSize, &read);
    if (NS_FAILED(r)) {
      rv = NS_ERROR_FAILURE;
      break;
    }
    if (!read) break;
    rv = writeAll(buffer.data(), read);
  }
  // In an mbox file this leaves an empty line before the next envelope line when the message
  // already ends with a line break.
  if (NS_SUCCEEDED(rv)) rv = writeAll("\r\n", 2);
  // Buffered bytes may reach the disk only here, so a full disk can show up in this call. Checking
  // it keeps a cut-off file from being copied.
  if (NS_SUCCEEDED(rv) && NS_FAILED(out->Flush())) rv = NS_MSG_SEND_ERROR_WRITING_FILE;
  out->Close();
  in->Close();
  if (NS_FAILED(rv)) {
    // A partial file must not reach the copy service, nor be kept as the old copy file of the next
    // attempt.
    mCopyFile->Remove(PR_FALSE);
    mCopyFile = nullptr;
    return rv;
  }
  return StartFolderCopy(mCopyFile, aMode, uri);
}

nsresult nsMsgSend::StartFolderCopy(nsIFile* aFile, int32_t aMode, const nsACString& aURI) {
  nsRefPtr<nsMsgSendCopier> copier = new nsMsgSendCopier();
  // Stored in the field before the copy starts, because the copy may end during the call. The
  // local reference keeps the copier alive when NotifyListenerOnStopCopy clears the field.
  mCopier = copier;
  nsCString uri(aURI);
  if (uri.IsEmpty()) GetFolderUriFromPrefs(aMode, mIdentity, uri);
  // Told for every mode, not just for drafts, and before the copy is tried, so the folder may
  // still turn out to be unusable.
  if (mListener) mListener->OnGetDraftFolderURI(uri.get());
  nsresult rv = copier->StartCopyOperation(mIdentity, aFile, aMode, this, uri, mMsgToReplace);
  // A copy that failed at once may have ended through its listener
  // already (which drops the copier): it is not reported a second time.
  if (NS_FAILED(rv) && mCopier != copier) return NS_OK;
  return rv;
}

NS_IMETHODIMP nsMsgSend::NotifyListenerOnStopCopy(nsresult aStatus) {
  // Dropped before anything else, since the retry and the second FCC below each set a new copier.
  // It also breaks the reference cycle between send and copier.
  mCopier = nullptr;
  ShowStatus(NS_SUCCEEDED(aStatus) ? kStatusCopyDone : kStatusCopyFailed);
  if (NS_FAILED(aStatus)) {
    if (aStatus != NS_ERROR_ABORT && AskYesNo(Text(kRetryCopy))) {
      // WriteCopyFile asks the progress object whether the user has cancelled. Without it the
      // retry runs and is not stopped by an earlier cancel.
      mProgress = nullptr;
      return CopyToFcc();
    }
    nsresult ignored;
    Fail(aStatus, nullptr, &ignored);
  } else if (mNeedToPerformSecondFCC) {
    mSendReport->SetCurrentProcess(nsMsgSendStage::kCopyToFcc2);
    // Must be cleared before the copy is written: the end of the second copy returns to this
    // method and would otherwise start it again.
    mNeedToPerformSecondFCC = false;
    nsCString fcc2(mFields->GetHeaderByIndex(MSG_FCC2_HEADER_ID));
    if (!fcc2.IsEmpty()) {
      nsresult rv = WriteCopyFile(nsMsgDeliverMode::kDeliverNow, fcc2);
      // The second copy is under way and will call back here, so the listener is not told yet. It
      // hears of both copies as one end.
      if (NS_SUCCEEDED(rv)) return rv;
      nsresult ignored;
      Fail(rv, nullptr, &ignored);
      // The first copy succeeded, but the listener gets the failure of the second.
      aStatus = rv;
    }
  }
  nsCOMPtr<nsIMsgCopyServiceListener> copy = do_QueryInterface(mListener);
  // Reached when no further copy was started. A listener that does not implement the copy
  // interface is left out.
  if (copy) copy->OnStopCopy(aStatus);
  return aStatus;
}

// ---- URL listener ----

NS_IMPL_THREADSAFE_ISUPPORTS(nsMsgSendUrlListener, nsIUrlListener)

NS_IMETHODIMP nsMsgSendUrlListener::OnStartRunningUrl(nsIURI*) {
  if (mSend) mSend->NotifyListenerOnStartSending(nullptr, 0);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSendUrlListener::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(aUrl);
  // The URL need not call this listener again, and removing it releases the URL's reference to it.
  if (url) url->UnRegisterListener(this);
  // Empties the member while the local variable keeps the send alive through both calls. A second
  // stop event then finds nothing to report.
  nsCOMPtr<nsIMsgSend> send = mSend.forget();
  if (send) {
    send->NotifyListenerOnStopSending(nullptr, aExitCode, nullptr, nullptr);
    send->SendDeliveryCallback(aUrl, mIsNews, aExitCode);
  }
  return NS_OK;
}

// ---- copier ----

NS_IMPL_THREADSAFE_ISUPPORTS(nsMsgSendCopier, nsIUrlListener)

NS_IMETHODIMP nsMsgSendCopier::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsMsgSendCopier::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  if (NS_FAILED(aExitCode)) return aExitCode;
  // Runs with the values StartCopyOperation stored. The window is not among them, so this copy has
  // none.
  return DoCopy(mFile, mDstFolder, mMsgToReplace, mIsDraft, nullptr, mSend);
}

nsresult FindCopyTargetFolder(nsIMsgIdentity* aIdentity, int32_t aMode, const nsACString& aURI,
                              nsIMsgFolder** aFolder) {
  if (!aFolder) return NS_ERROR_NULL_POINTER;
  *aFolder = nullptr;
  if (aURI.IsEmpty()) return NS_ERROR_INVALID_ARG;
  nsresult rv;
  if (PromiseFlatCString(aURI).EqualsIgnoreCase("anyfolder://")) {
    if (!aIdentity) return NS_ERROR_INVALID_ARG;
    // Queued, draft and template copies each look for their own flag. Every other mode shares
    // 0x200, so kDeliverNow and kSendUnsent find the same folder.
    uint32_t flag = aMode == nsMsgDeliverMode::kQueueForLater ? 0x800
                    : aMode == nsMsgDeliverMode::kSaveAsDraft ? 0x400
                    : aMode == nsMsgDeliverMode::kSaveAsTemplate ? 0x400000
                                                                 : 0x200;
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIArray> servers;
    rv = am->GetServersForIdentity(aIdentity, getter_AddRefs(servers));
    if (NS_FAILED(rv)) return rv;
    uint32_t count = 0;
    if (servers) servers->GetLength(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server));
      nsCString serverUri;
      // A server that cannot be read or has no URI is passed over, so it does not end the search
      // for the ones after it.
      if (!server || NS_FAILED(server->GetServerURI(serverUri)) || serverUri.IsEmpty()) continue;
      nsCOMPtr<nsIMsgFolder> root;
      server->GetRootFolder(getter_AddRefs(root));
      // The first match wins, so the order of the account manager's list decides between several
      // servers with such a folder.
      if (root && NS_SUCCEEDED(root->GetFolderWithFlags(flag, aFolder)) && *aFolder) return NS_OK;
    }
    return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgFolder> folder;
  rv = FolderFromUri(aURI, getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = folder->GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  if (!server) return NS_ERROR_FAILURE;
  // The server's answer is returned, not the RDF resource, which served to find the server.
  return server->GetMsgFolderFromURI(folder, aURI, aFolder);
}

nsresult nsMsgSendCopier::CreateIfMissing(nsIMsgFolder* aFolder, bool* aWait) {
  *aWait = false;
  nsCOMPtr<nsIMsgFolder> parent;
  aFolder->GetParent(getter_AddRefs(parent));
  // A parent shows that the folder is part of the folder tree and so exists already.
  if (parent) return NS_OK;
  nsCString uri;
  aFolder->GetURI(uri);
  bool imap = strncasecmp(uri.get(), "imap:", 5) == 0;
  PRBool exists = PR_FALSE;
  if (!imap) {
    nsCOMPtr<nsILocalFile> path;
    // A local folder without a parent may still have its file on disk; then nothing needs to be
    // created. For IMAP no such look is possible, and creation is always requested.
    if (NS_SUCCEEDED(aFolder->GetFilePath(getter_AddRefs(path))) && path) path->Exists(&exists);
  }
  if (imap || !exists) {
    // The copier passes itself as the URL listener, so the end of the creation arrives in
    // OnStopRunningUrl.
    nsresult rv = aFolder->CreateStorageIfMissing(this);
    if (NS_FAILED(rv)) return rv;
    *aWait = imap;
  }
  return NS_OK;
}

nsresult nsMsgSendCopier::GetFolder(nsIMsgIdentity* aIdentity, int32_t aMode, nsIMsgFolder** aFolder,
                                    bool* aWait) {
  nsresult rv = FindCopyTargetFolder(aIdentity, aMode, mSavePref, aFolder);
  // Success without a folder is turned into a failure, so CreateIfMissing can use the pointer
  // without a test.
  if (NS_FAILED(rv) || !*aFolder) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return CreateIfMissing(*aFolder, aWait);
}

nsresult nsMsgSendCopier::StartCopyOperation(nsIMsgIdentity* aIdentity, nsIFile* aFile, int32_t aMode,
                                             nsMsgSend* aSend, const nsACString& aFolderURI,
                                             nsIMsgDBHdr* aMsgToReplace) {
  if (!aSend) return NS_ERROR_INVALID_ARG;
  mSavePref.Assign(aFolderURI);
  nsCOMPtr<nsIMsgFolder> folder;
  bool wait = false;
  nsresult rv = GetFolder(aIdentity, aMode, getter_AddRefs(folder), &wait);
  // The user needs to know what could not be done, so the mode decides the error and the cause
  // from GetFolder is replaced. A draft gives NS_MSG_UNABLE_TO_SAVE_DRAFT, a sent message
  // NS_MSG_COULDNT_OPEN_FCC_FOLDER.
  nsresult missing = aMode == nsMsgDeliverMode::kQueueForLater   ? NS_MSG_UNABLE_TO_SEND_LATER
                     : aMode == nsMsgDeliverMode::kSaveAsDraft    ? NS_MSG_UNABLE_TO_SAVE_DRAFT
                     : aMode == nsMsgDeliverMode::kSaveAsTemplate ? NS_MSG_UNABLE_TO_SAVE_TEMPLATE
                                                                  : NS_MSG_COULDNT_OPEN_FCC_FOLDER;
  if (NS_FAILED(rv) || !folder) return missing;
  mIsDraft = aMode == nsMsgDeliverMode::kSaveAsDraft;
  nsCOMPtr<nsIMsgWindow> window;
  nsCOMPtr<nsIMsgProgress> progress;
  aSend->GetProgress(getter_AddRefs(progress));
  if (progress) progress->GetMsgWindow(getter_AddRefs(window));
  mMode = aMode;
  // Kept for the postponed case, where the arguments are gone by the time OnStopRunningUrl runs.
  mFile = aFile;
  mDstFolder = folder;
  mMsgToReplace = aMsgToReplace;
  mSend = aSend;
  // NS_OK here means that the copy is pending, not that it has begun.
  if (wait) return NS_OK;
  return DoCopy(aFile, folder, aMsgToReplace, mIsDraft, window, aSend);
}

nsresult nsMsgSendCopier::DoCopy(nsIFile* aFile, nsIMsgFolder* aFolder, nsIMsgDBHdr* aMsgToReplace, bool aIsDraft,
                                 nsIMsgWindow* aWindow, nsMsgSend* aSend) {
  if (!aFile || !aFolder) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsILocalFile> file = do_QueryInterface(aFile);
  if (!file) return NS_ERROR_INVALID_ARG;
  // Each copy gets a new listener with its own reference to the send, which it gives up in
  // OnStopCopy.
  nsRefPtr<nsMsgSendCopyListener> listener = new nsMsgSendCopyListener(aSend);
  nsresult rv;
  nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (aIsDraft) {
    nsCString uri;
    aFolder->GetURI(uri);
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    PRBool shutdown = PR_FALSE;
    if (am) am->GetShutdownInProgress(&shutdown);
    // Set before the copy starts: the copy may end during the call, and setting the flag
    // afterwards would leave the loop below waiting for an event that has already passed.
    if (shutdown && strncasecmp(uri.get(), "imap:", 5) == 0) listener->mCopyInProgress = true;
  }
  // The listener answers for the result from here on; the returned code says whether the copy
  // could be started. When the start fails, the loop below is skipped.
  rv = copyService->CopyFileMessage(file, aFolder, aMsgToReplace, aIsDraft, 0x1, listener, aWindow);
  // Only while the application shuts down: the copy must end before it.
  while (NS_SUCCEEDED(rv) && listener->mCopyInProgress) NS_ProcessNextEvent(nullptr, PR_TRUE);
  return rv;
}

// ---- copy listener ----

NS_IMPL_THREADSAFE_ISUPPORTS(nsMsgSendCopyListener, nsIMsgCopyServiceListener)

NS_IMETHODIMP nsMsgSendCopyListener::OnStartCopy() { return mSend ? mSend->NotifyListenerOnStartCopy() : NS_OK; }
NS_IMETHODIMP nsMsgSendCopyListener::OnProgress(uint32_t aProgress, uint32_t aProgressMax) {
  return mSend ? mSend->NotifyListenerOnProgressCopy(aProgress, aProgressMax) : NS_OK;
}
// Passes the key the copied message got in its folder on to the send. After OnStopCopy there is no
// send left and the call is ignored.
NS_IMETHODIMP nsMsgSendCopyListener::SetMessageKey(nsMsgKey aKey) {
  return mSend ? mSend->SetMessageKey(aKey) : NS_OK;
}
NS_IMETHODIMP nsMsgSendCopyListener::GetMessageId(nsACString& aMessageId) {
  // An error rather than NS_OK, since without a send the caller's string is not filled.
  return mSend ? mSend->GetMessageId(aMessageId) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgSendCopyListener::OnStopCopy(nsresult aStatus) {
  // Lets the waiting loop in DoCopy finish. It is reset for each status, so a failed copy does not
  // hold up the shutdown.
  mCopyInProgress = false;
  // The member is emptied first, so a repeated stop event is not reported twice, while the local
  // reference keeps the send alive during the call.
  nsRefPtr<nsMsgSend> send = mSend.forget();
  if (send) send->NotifyListenerOnStopCopy(aStatus);
  return NS_OK;
}
