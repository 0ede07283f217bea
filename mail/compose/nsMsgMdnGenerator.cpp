/*
 * Answers a message's request for a return receipt, or declines to. Process stores its arguments
 * in members; Decide reads them to settle account, identity, requester and policy, asking the user
 * where the policy does not allow an unasked send. If Decide agrees, CreateAndSend has WriteReport
 * compose the three-part report, saves it to a temporary file and hands that to SMTP. The send
 * ends in OnStopRunningUrl, so the file has to last until then. The members are not reset between
 * calls, so one object serves one message.
 */
#include "nsMsgMdnGenerator.h"

#include <strings.h>

#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIMimeConverter.h"
#include "nsIMimeHeaders.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIStringBundle.h"
#include "nsISmtpService.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgCompUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(MdnLog, "MDN")

namespace {

const char kMdnBundle[] = "chrome://messenger/locale/msgmdn.properties";
// Indexed by mType, as are the two arrays below, so the three must keep the order of the
// disposition numbers: type 4 gives "denied", "MdnDeniedReceipt" and "MsgMdnDenied".
const char* const kWords[] = {"displayed", "dispatched", "processed", "deleted", "denied", "failed"};
const char* const kSubjectPrefixes[] = {"MdnDisplayedReceipt", "MdnDispatchedReceipt", "MdnProcessedReceipt",
                                        "MdnDeletedReceipt",   "MdnDeniedReceipt",     "MdnFailedReceipt"};
const char* const kExplanations[] = {"MsgMdnDisplayed", "MsgMdnDisptched", "MsgMdnProcessed",
                                     "MsgMdnDeleted",   "MsgMdnDenied",    "MsgMdnFailed"};
// The requester's headers and the client's own lines never go to the
// requester in the third part.
const char* const kDroppedHeaders[] = {"X-Divovid-Status", "X-Divovid-Status2", "X-Divovid-Draft-Info",
                                       "X-Divovid-Keys",   "X-Account-Key",     "X-Identity-Key",
                                       "X-UIDL",           "FCC",               "BCC"};
// A larger block is no message's header: it is cut there.
constexpr size_t kMaxHeaderBytes = 1u << 20;

// Takes over an NS_Alloc'ed string: the buffer is freed here, so the caller must not touch the
// pointer again. Null gives "".
std::string Take(char* aValue) {
  std::string s = aValue ? aValue : "";
  NS_Free(aValue);
  return s;
}

// Control bytes of a value written into the report become spaces.
std::string Clean(const std::string& aValue) {
  // A line break left in a value would start a new header line in the report: "a\r\nBcc: b"
  // becomes "a  Bcc: b" and stays one value. Bytes from 0x80 up pass, so UTF-8 text survives.
  std::string out = aValue;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// The mailboxes of an address header, in order.
std::vector<std::string> Mailboxes(const std::string& aLine) {
  std::vector<std::string> out;
  if (aLine.empty()) return out;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService("@zoduvid.ezu/messenger/headerparser;1");
  if (!parser) return out;
  char* names = nullptr;
  char* addresses = nullptr;
  PRInt32 count = 0;
  if (NS_FAILED(parser->ParseHeaderAddresses(nullptr, aLine.c_str(), &names, &addresses, &count)) || count <= 0) {
    // The parser may have filled either pointer before it failed or found nothing; both start as
    // null, so freeing them here covers each case.
    NS_Free(names);
    NS_Free(addresses);
    return out;
  }
  // The addresses lie end to end, each closed by its own NUL, and only the count tells where the
  // list stops. For "a@x\0b@y\0" with count 2, p moves 4 bytes to reach the second.
  const char* p = addresses;
  for (PRInt32 i = 0; i < count && p; ++i) {
    out.emplace_back(p);
    p += strlen(p) + 1;
  }
  NS_Free(names);
  NS_Free(addresses);
  return out;
}

// Also refuses a space, a byte from 0x80 up, and empty text, so a passing address is one unbroken
// run of visible ASCII.
bool PrintableAscii(const std::string& aText) {
  for (unsigned char c : aText)
    if (c <= 0x20 || c >= 0x7f) return false;
  return !aText.empty();
}

// Splits at the last '@': "a@b@c" gives "c". Both "a" and "a@" give "", which Decide takes as no
// usable address.
std::string Domain(const std::string& aMailbox) {
  size_t at = aMailbox.rfind('@');
  return at == std::string::npos ? std::string() : aMailbox.substr(at + 1);
}

// Ignores case in the whole address, so it is looser than MdnSameMailbox, which keeps case before
// the '@'.
bool ContainsMailbox(const std::vector<std::string>& aList, const std::string& aMailbox) {
  for (const std::string& m : aList)
    if (!strcasecmp(m.c_str(), aMailbox.c_str())) return true;
  return false;
}

// A missing bundle or string gives "" rather than an error, so a report is still written, only
// without that text. An empty aParam selects the plain lookup, which leaves any placeholder in the
// string unfilled.
std::string BundleText(nsIStringBundle* aBundle, const char* aName, const std::string& aParam = std::string()) {
  if (!aBundle) return std::string();
  NS_ConvertUTF8toUTF16 name{nsCString(aName)};
  PRUnichar* text = nullptr;
  if (aParam.empty()) {
    aBundle->GetStringFromName(name.get(), &text);
  } else {
    NS_ConvertUTF8toUTF16 param{nsCString(aParam.c_str())};
    const PRUnichar* params[] = {param.get()};
    aBundle->FormatStringFromName(name.get(), params, 1, &text);
  }
  if (!text) return std::string();
  std::string out = NS_ConvertUTF16toUTF8(nsString(text)).get();
  NS_Free(text);
  return out;
}

}  // namespace

bool MdnSameMailbox(const std::string& aA, const std::string& aB) {
  auto bare = [](const std::string& aText) {
    size_t lt = aText.find('<');
    if (lt == std::string::npos) return aText;
    // With no closing '>' the rest of the text is taken as the address.
    size_t gt = aText.find('>', lt);
    return aText.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
  };
  std::string a = bare(aA), b = bare(aB);
  size_t atA = a.rfind('@'), atB = b.rfind('@');
  if (atA == std::string::npos || atB == std::string::npos) return false;
  return a.compare(0, atA, b, 0, atB) == 0 && atA == atB &&
         !strcasecmp(a.c_str() + atA + 1, b.c_str() + atB + 1);
}

NS_IMPL_ISUPPORTS(nsMsgMdnGenerator, nsIMsgMdnGenerator, nsIUrlListener)

nsMsgMdnGenerator::~nsMsgMdnGenerator() { RemoveFile(); }

// Can be called repeatedly, since the pointer is cleared after the first removal; a failed send,
// the end of the URL and the destructor each come through here.
void nsMsgMdnGenerator::RemoveFile() {
  if (mFile) mFile->Remove(PR_FALSE);
  mFile = nullptr;
}

// A header that is absent and one that can't be extracted both read as "", so callers test only
// for emptiness.
std::string nsMsgMdnGenerator::Header(const char* aName, bool aAll) {
  char* value = nullptr;
  if (!mHeaders || NS_FAILED(mHeaders->ExtractHeader(aName, aAll, &value))) return std::string();
  return Take(value);
}

// Only bad arguments return an error. A refusal or a failed send still gives NS_OK, and the caller
// learns of it from Outcome(). aType is range-checked here because it later indexes the word
// tables.
NS_IMETHODIMP nsMsgMdnGenerator::Process(int32_t aType, nsIMsgWindow* aWindow, nsIMsgFolder* aFolder, nsMsgKey aKey,
                                         nsIMimeHeaders* aHeaders, PRBool aAutoAction) {
  if (!aWindow || !aFolder || !aHeaders) return NS_ERROR_NULL_POINTER;
  if (aKey == nsMsgKey_None) return NS_ERROR_INVALID_ARG;
  if (aType < 0 || aType > nsMdnDisposition::eFailed) return NS_ERROR_INVALID_ARG;
  mType = aType;
  mWindow = aWindow;
  mFolder = aFolder;
  mHeaders = aHeaders;
  mAutoAction = aAutoAction;
  char* all = nullptr;
  aHeaders->GetAllHeaders(&all);
  mRawHeaders = Take(all);
  if (mRawHeaders.size() > kMaxHeaderBytes) mRawHeaders.resize(kMaxHeaderBytes);
  // The server learns the receipt was answered (or refused) once.
  if (nsCOMPtr<nsIMsgImapMailFolder> imap = do_QueryInterface(aFolder)) imap->StoreImapFlags(0x80, PR_TRUE, &aKey, 1, nullptr);
  if (Decide()) {
    nsresult rv = CreateAndSend();
    if (NS_FAILED(rv)) {
      PR_LOG(MdnLog(), PR_LOG_ERROR, ("no return receipt: 0x%08x", unsigned(rv)));
      mOutcome.status = rv;
      // WriteReport sets the word before anything is sent, so a later failure has to take it back;
      // the temporary file goes as well, since no URL end will remove it.
      mOutcome.disposition.clear();
      RemoveFile();
    }
  }
  return NS_OK;
}

// Returns true only when a report is to go out; by then mIdentity, mEmail, mReceiptTo, mCharset
// and mAutoSend are filled for WriteReport and CreateAndSend. The checks that need no user come
// first, so the question appears only for a message that could be answered.
bool nsMsgMdnGenerator::Decide() {
  nsresult rv = mFolder->GetServer(getter_AddRefs(mServer));
  if (NS_FAILED(rv) || !mServer) return false;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  if (!am) return false;
  // The account key counts only as the first line, where the client
  // wrote it on download; a sender's own header names no account.
  {
    size_t start = 0;
    // If the "From " line has no line feed, find gives npos and adding 1 wraps to 0, the same
    // value as when there is no such line; the test below then skips the key.
    if (mRawHeaders.compare(0, 5, "From ") == 0) start = mRawHeaders.find('\n') + 1;
    static const char kKey[] = "X-Account-Key:";
    if (start != 0 && start < mRawHeaders.size() &&
        !strncasecmp(mRawHeaders.c_str() + start, kKey, sizeof kKey - 1)) {
      size_t end = mRawHeaders.find_first_of("\r\n", start);
      // sizeof counts the closing NUL, so the 14-character name has sizeof 15. The value starts at
      // start + 14 and its length is end - start - 14, written here as - 15 + 1.
      std::string key = mRawHeaders.substr(start + sizeof kKey - 1, end == std::string::npos ? std::string::npos
                                                                                              : end - start - sizeof kKey + 1);
      // For a value of blanks alone the search gives npos, so the whole key is erased and the
      // folder's server stays.
      key.erase(0, key.find_first_not_of(" \t"));
      nsCOMPtr<nsIMsgAccount> account;
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (!key.empty() && NS_SUCCEEDED(am->GetAccount(nsCString(key.c_str()), getter_AddRefs(account))) && account)
        account->GetIncomingServer(getter_AddRefs(server));
      if (server) mServer = server;
    }
  }
  std::vector<std::string> to = Mailboxes(Header("To", true)), cc = Mailboxes(Header("Cc", true));
  nsCOMPtr<nsIArray> identities;
  am->GetIdentitiesForServer(mServer, getter_AddRefs(identities));
  uint32_t count = 0;
  if (identities) identities->GetLength(&count);
  // To is searched through every identity before Cc, and the first match ends the search, so an
  // identity named in To wins over one named only in Cc.
  for (const std::vector<std::string>* list : {&to, &cc}) {
    for (uint32_t i = 0; i < count && !mIdentity; ++i) {
      nsCOMPtr<nsIMsgIdentity> identity;
      identities->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(identity));
      nsCString email;
      if (identity && NS_SUCCEEDED(identity->GetEmail(email)) && ContainsMailbox(*list, email.get()))
        mIdentity = identity;
    }
  }
  // With no identity addressed, as for a blind copy or a list, the server's first one answers; the
  // not-in-To-or-Cc policy can then apply below.
  if (!mIdentity && count) identities->QueryElementAt(0, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(mIdentity));
  if (!mIdentity) return false;

  PRBool enabled = PR_FALSE;
  // Policy 0 sends nothing, so a value that can't be read keeps its default and leads to no
  // receipt.
  int32_t notInToCcPolicy = 0, outsidePolicy = 0, otherPolicy = 0;
  PRBool custom = PR_FALSE;
  mIdentity->GetBoolAttribute("use_custom_prefs", &custom);
  // The identity only says whether custom settings hold; the values themselves come from its
  // server. Otherwise the global preferences decide.
  if (custom) {
    mServer->GetBoolValue("mdn_report_enabled", &enabled);
    mServer->GetIntValue("mdn_not_in_to_cc", &notInToCcPolicy);
    mServer->GetIntValue("mdn_outside_domain", &outsidePolicy);
    mServer->GetIntValue("mdn_other", &otherPolicy);
  } else if (nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID)) {
    prefs->GetBoolPref("mail.mdn.report.enabled", &enabled);
    prefs->GetIntPref("mail.mdn.report.not_in_to_cc", &notInToCcPolicy);
    prefs->GetIntPref("mail.mdn.report.outside_domain", &outsidePolicy);
    prefs->GetIntPref("mail.mdn.report.other", &otherPolicy);
  }
  nsCString charset;
  mFolder->GetCharset(charset);
  mCharset = charset.get();
  if (!enabled) return false;

  // One requester, and only one a reply can safely go to.
  std::string asked = Header("Disposition-Notification-To", true);
  // The older header is consulted only when the first one is absent or empty.
  if (asked.empty()) asked = Header("Return-Receipt-To", true);
  std::vector<std::string> requesters = Mailboxes(asked);
  // When several mailboxes are listed, the first is the one used. It has to be plain visible ASCII
  // with a domain, as it goes into the To line and to SMTP as the recipient.
  if (requesters.empty() || !PrintableAscii(requesters[0]) || Domain(requesters[0]).empty()) return false;
  mReceiptTo = requesters[0];
  mOutcome.requester = mReceiptTo;
  // Reports and automatic mail are never answered.
  std::string type = Header("Content-Type");
  // Sixteen characters are the length of "multipart/report", so parameters after the type don't
  // matter.
  if (!strncasecmp(type.c_str(), "multipart/report", 16)) return false;
  std::string autoSubmitted = Header("Auto-Submitted");
  autoSubmitted.erase(0, autoSubmitted.find_first_not_of(" \t"));
  if (!autoSubmitted.empty() && strncasecmp(autoSubmitted.c_str(), "no", 2)) return false;

  nsCString email;
  mIdentity->GetEmail(email);
  mEmail = email.get();
  if (mEmail.empty() || mEmail.find('@') == std::string::npos) return false;
  // A receipt to the identity's own address is never sent.
  if (MdnSameMailbox(mReceiptTo, mEmail)) return false;
  bool outside = strcasecmp(Domain(mReceiptTo).c_str(), Domain(mEmail).c_str()) != 0;
  nsCString replyTo;
  mIdentity->GetReplyTo(replyTo);
  std::vector<std::string> replyBoxes = Mailboxes(replyTo.get());
  // The message also counts as addressed to the user when To or Cc names the identity's Reply-To
  // address instead of its own.
  bool mine = ContainsMailbox(to, mEmail) || ContainsMailbox(cc, mEmail);
  for (const std::string& r : replyBoxes) mine = mine || ContainsMailbox(to, r) || ContainsMailbox(cc, r);
  bool notInToCc = !mine;
  mReallySend = true;
  bool ask = false;
  // Turns a policy number into action: 1 sends unasked, 2 asks, 3 sends a "denied" report unasked,
  // and other values send nothing. Where aDeniedAllowed is false, 3 also sends nothing.
  auto apply = [&](int32_t aPolicy, bool aDeniedAllowed) {
    if (aPolicy == 1) mAutoSend = true;
    else if (aPolicy == 2) ask = true;
    else if (aPolicy == 3 && aDeniedAllowed) {
      mAutoSend = true;
      // Replaces the type the caller passed, so the subject, explanation and disposition word of
      // the report all say "denied".
      mType = nsMdnDisposition::eDenied;
    } else mReallySend = false;
  };
  // Two facts, outside domain and not in To or Cc, give four cases. The "other" policy covers the
  // case where neither holds, and it is the only one that may deny.
  if (!outside && !notInToCc) apply(otherPolicy, true);
  else if (outside && notInToCc) {
    // Both policies apply here, so they must agree: outside 1 with not-in-To-or-Cc 0 asks the
    // user, while 1 with 1 sends unasked.
    if (outsidePolicy != notInToCcPolicy) ask = true;
    else apply(outsidePolicy, false);
  } else if (outside) apply(outsidePolicy, false);
  else apply(notInToCcPolicy, false);
  if (!mReallySend) return false;
  if (mAutoSend) {
    // An unasked report goes only where Return-Path names the same mailbox as the request. If that
    // header is missing or differs, the user is asked instead.
    std::vector<std::string> returnPath = Mailboxes(Header("Return-Path"));
    if (returnPath.empty() || !MdnSameMailbox(returnPath[0], mReceiptTo)) {
      mAutoSend = false;
      ask = true;
    }
  }
  if (mAutoSend) {
    mOutcome.decision = nsMdnOutcome::kAuto;
    return true;
  }
  (void)ask;
  // Reached when the policy permits a report but not an unasked one, so the user has the last
  // word. With no prompt, or a failed one, the answer stays no and is recorded as kAskedNo.
  nsCOMPtr<nsIPrompt> prompt;
  mWindow->GetPromptDialog(getter_AddRefs(prompt));
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(kMdnBundle, getter_AddRefs(bundle));
  PRBool yes = PR_FALSE;
  std::string question = BundleText(bundle, "MsgMdnWishToSend");
  if (prompt) prompt->Confirm(nullptr, NS_ConvertUTF8toUTF16(nsCString(question.c_str())).get(), &yes);
  mOutcome.decision = yes ? nsMdnOutcome::kAskedYes : nsMdnOutcome::kAskedNo;
  return yes;
}

// Builds the whole message in aOut with CRLF line ends: the mail headers, a readable explanation,
// the machine-readable disposition, then the original's headers. It relies on Decide having chosen
// the identity and addresses.
nsresult nsMsgMdnGenerator::WriteReport(std::string& aOut) {
  if (mType < 0 || mType > nsMdnDisposition::eFailed) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(kMdnBundle, getter_AddRefs(bundle));
  nsCOMPtr<nsIMimeConverter> converter = do_GetService("@zoduvid.ezu/messenger/mimeconverter;1");
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService("@zoduvid.ezu/messenger/headerparser;1");
  if (!converter || !parser) return NS_ERROR_FAILURE;
  const char* charset = mCharset.empty() ? "UTF-8" : mCharset.c_str();
  // aNameLength is the length of the header's name with its colon and space, as the value follows
  // on the same line: 6 for "From: ", 9 for "Subject: ", 4 for "To: ". If encoding fails, the text
  // is used unencoded.
  auto encode = [&](const std::string& aText, bool aStructured, int32_t aNameLength) {
    char* out = nullptr;
    if (NS_FAILED(converter->EncodeMimePartIIStrUTF8(aText.c_str(), aStructured, charset, aNameLength, 72, &out)) ||
        !out)
      return aText;
    return Take(out);
  };
  char* separator = MakeMimeSeparator("mdn");
  std::string boundary = Take(separator);
  if (boundary.empty()) return NS_ERROR_OUT_OF_MEMORY;

  std::string& o = aOut;
  o = MsgDateHeaderLine().get();
  nsString fullName;
  mIdentity->GetFullName(fullName);
  char* full = nullptr;
  parser->MakeFullAddressString(NS_ConvertUTF16toUTF8(fullName).get(), mEmail.c_str(), &full);
  o += "From: " + encode(Clean(full ? full : mEmail), true, 6) + "\r\n";
  NS_Free(full);
  char* id = GenerateMessageId(mIdentity);
  std::string messageId = Take(id);
  if (!messageId.empty()) o += "Message-ID: " + messageId + "\r\n";
  std::string subject = Header("Subject");
  if (!subject.empty()) {
    char* decoded = nullptr;
    // The subject is decoded first so that it can be joined to the localized prefix and encoded
    // again as one text. Clean must follow the decoding, because an encoded word can hide a line
    // break. If decoding yields nothing, the raw subject is used.
    converter->DecodeMimeHeader(subject.c_str(), charset, PR_FALSE, PR_TRUE, &decoded);
    if (decoded) subject = Take(decoded);
  } else {
    subject = "[no subject]";
  }
  o += "Subject: " + encode(Clean(BundleText(bundle, kSubjectPrefixes[mType]) + " - " + subject), false, 9) + "\r\n";
  o += "To: " + encode(mReceiptTo, true, 4) + "\r\n";
  std::string original = Clean(Header("Message-ID"));
  // Clean can leave leading spaces, and these must go before the test for '<': " a@b" then becomes
  // "<a@b>", while "<a@b>" is kept as it is.
  original.erase(0, original.find_first_not_of(' '));
  if (!original.empty()) o += "References: " + (original[0] == '<' ? original : "<" + original + ">") + "\r\n";
  o += "MIME-Version: 1.0\r\nContent-Type: multipart/report; report-type=disposition-notification;\r\n\tboundary=\"" +
       boundary + "\"\r\n\r\n";

  o += "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  o += BundleText(bundle, "MsgMdnMsgSentTo", mEmail) + "\r\n\r\n";
  o += BundleText(bundle, kExplanations[mType]) + "\r\n\r\n";

  o += "--" + boundary +
       "\r\nContent-Type: message/disposition-notification; name=\"MDNPart2.txt\"\r\nContent-Disposition: "
       "inline\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
  std::string agent = MsgUserAgent().get();
  if (!agent.empty()) o += "Reporting-UA: " + Clean(agent) + "\r\n";
  std::string originalRecipient = Clean(Header("Original-Recipient"));
  if (!originalRecipient.empty()) o += "Original-Recipient: " + originalRecipient + "\r\n";
  o += "Final-Recipient: rfc822;" + mEmail + "\r\n";
  if (!original.empty()) o += "Original-Message-ID: " + (original[0] == '<' ? original : "<" + original + ">") + "\r\n";
  // The first pair tells what caused the disposition, the second how the report was released: a
  // user's own action under an auto-send policy reads "manual-action/MDN-sent-automatically;
  // displayed".
  o += std::string("Disposition: ") + (mAutoAction ? "automatic-action" : "manual-action") + "/" +
       (mAutoSend ? "MDN-sent-automatically" : "MDN-sent-manually") + "; " + kWords[mType] + "\r\n\r\n";

  o += "--" + boundary +
       "\r\nContent-Type: text/rfc822-headers; name=\"MDNPart3.txt\"\r\nContent-Transfer-Encoding: "
       "7bit\r\nContent-Disposition: inline\r\n\r\n";
  // The original header block, one header with its continuations at a time.
  size_t pos = 0;
  // Kept across lines, so the continuations of a dropped header are dropped with it.
  bool dropping = false;
  bool first = true;
  while (pos < mRawHeaders.size()) {
    size_t end = mRawHeaders.find('\n', pos);
    std::string line = mRawHeaders.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? mRawHeaders.size() : end + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line ends the header block; nothing after it is copied.
    if (line.empty()) break;
    bool continuation = line[0] == ' ' || line[0] == '\t';
    if (!continuation) {
      // Only the very first line can be the mailbox's "From " separator, which is no header and is
      // left out.
      dropping = first && line.compare(0, 5, "From ") == 0;
      // A line without a colon gets an empty name, which matches no entry of the list, so it is
      // copied.
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon == std::string::npos ? 0 : colon);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      for (const char* d : kDroppedHeaders) dropping = dropping || !strcasecmp(name.c_str(), d);
    }
    first = false;
    if (dropping) continue;
    // Tabs stay, since a continuation line may begin with one.
    for (char& c : line)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) c = ' ';
    o += line + "\r\n";
  }
  o += "\r\n--" + boundary + "--\r\n";
  mOutcome.disposition = kWords[mType];
  return NS_OK;
}

// On an early return mFile may still be set, and Process removes it. After a successful hand-over
// the file has to stay, because SMTP is given the file and not its text.
nsresult nsMsgMdnGenerator::CreateAndSend() {
  std::string report;
  nsresult rv = WriteReport(report);
  if (NS_FAILED(rv)) return rv;
  rv = MakeComposeTempFile("mdnmsg", getter_AddRefs(mFile));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIOutputStream> out;
  // Mode 0600 asks for a file that only its owner can read or write, as the report quotes the
  // original's headers.
  rv = NS_NewLocalFileOutputStream(getter_AddRefs(out), mFile, -1, 0600);
  if (NS_FAILED(rv)) return rv;
  uint32_t written = 0;
  rv = out->Write(report.data(), uint32_t(report.size()), &written);
  out->Close();
  // A short write counts as failure even when the stream reports success, so a truncated report is
  // never sent.
  if (NS_FAILED(rv) || written != report.size()) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsISmtpService> smtp = do_GetService(NS_SMTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Set before the call, so a callback arriving during it already sees the report as sending; it
  // is reset if the hand-over fails.
  mOutcome.sending = true;
  rv = smtp->SendMailMessage(mFile, mReceiptTo.c_str(), mIdentity, nullptr, this, nullptr, nullptr, PR_FALSE, nullptr,
                             nullptr);
  if (NS_FAILED(rv)) mOutcome.sending = false;
  return rv;
}

NS_IMETHODIMP nsMsgMdnGenerator::OnStartRunningUrl(nsIURI*) { return NS_OK; }

// Runs for a good or a failed end alike: the file is no longer needed either way, and aExitCode
// becomes the final status.
NS_IMETHODIMP nsMsgMdnGenerator::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  RemoveFile();
  mOutcome.done = true;
  mOutcome.status = aExitCode;
  return NS_OK;
}

// ---- module

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgMdnGenerator)

static const nsModuleComponentInfo kMdnComponents[] = {
    {"Msg Mdn Generator", NS_MSGMDNGENERATOR_CID, NS_MSGMDNGENERATOR_CONTRACTID, nsMsgMdnGeneratorConstructor,
     nullptr, nullptr},
};
static const nsModuleInfo kMdnModule = {"mail-mdn", kMdnComponents, NS_MODULE_COUNT(kMdnComponents), nullptr};

nsresult NS_RegisterMdnModule() { return NS_RegisterStaticModule(kMdnModule); }
