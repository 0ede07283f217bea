// The IMAP folder's status texts and progress in the URL's window, search
// hits, the mock channel's end, and the folder's page on the server.
#include <string>
#include <vector>

#include "nsIExternalProtocolService.h"
#include "nsIIOService.h"
#include "nsIImapMockChannel.h"
#include "nsIImapProtocol.h"
#include "nsIImapServerSink.h"
#include "nsIImapService.h"
#include "nsIImapUrl.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsIThread.h"
#include "nsIURI.h"
#include "nsImapLog.h"
#include "nsIMsgImapFolderProps.h"
#include "nsImapHostSessionList.h"
#include "nsImapMailFolder.h"
#include "nsMemory.h"
#include "nsMsgSearchCore.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {
// Text id of the question FolderPrivileges puts to the user; the "%S" in it takes the page's
// address.
constexpr int32_t kConfirmFolderPage = 5105;

// Goes from the protocol to its running URL and on to that URL's window. A URL may have no window,
// so the callers test the window and not the result code.
nsresult WindowOfProtocol(nsIImapProtocol* aProtocol, nsIMsgWindow** aWindow) {
  *aWindow = nullptr;
  if (!aProtocol) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIURI> uri;
  aProtocol->GetRunningUrl(getter_AddRefs(uri));
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(uri);
  if (!url) return NS_ERROR_FAILURE;
  return url->GetMsgWindow(aWindow);
}

// "%S" in the text takes aArg (the first one only).
nsString Format(const nsString& aText, const PRUnichar* aArg) {
  // With no argument the text comes back unchanged, a "%S" in it included.
  if (!aArg) return aText;
  std::u16string text(aText.get(), aText.Length());
  size_t at = text.find(u"%S");
  if (at == std::u16string::npos) return aText;
  // The 2 is the length of "%S": "Open %S?" with "x" gives "Open x?". The text is not searched
  // again, so a "%S" inside aArg stays as it is.
  text.replace(at, 2, reinterpret_cast<const char16_t*>(aArg));
  nsString out;
  out.Assign(reinterpret_cast<const PRUnichar*>(text.data()), uint32_t(text.size()));
  return out;
}
}  // namespace

nsresult nsImapMailFolder::GetImapString(int32_t aId, nsString& aText) {
  aText.Truncate();
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapServerSink> sink = do_QueryInterface(server);
  // The query gives null for a missing server as well as for one that is no sink, so a success in
  // rv cannot be returned as it stands.
  if (!sink) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  PRUnichar* text = nullptr;
  rv = sink->GetImapStringByID(aId, &text);
  // The sink hands over the buffer, so the text is copied before it is freed. On failure aText
  // stays empty.
  if (text) aText.Assign(text);
  NS_Free(text);
  return rv;
}

// Shows a numbered text, with aExtraInfo put in, in the window of the running URL. With no window
// or no feedback there is nobody to tell, and that counts as success so that the protocol goes on.
NS_IMETHODIMP nsImapMailFolder::ProgressStatus(nsIImapProtocol* aProtocol, uint32_t aStatusId,
                                               const PRUnichar* aExtraInfo) {
  nsCOMPtr<nsIMsgWindow> window;
  WindowOfProtocol(aProtocol, getter_AddRefs(window));
  if (!window) return NS_OK;
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  window->GetStatusFeedback(getter_AddRefs(feedback));
  if (!feedback) return NS_OK;
  nsString text;
  GetImapString(int32_t(aStatusId), text);
  return feedback->ShowStatusString(Format(text, aExtraInfo));
}

NS_IMETHODIMP nsImapMailFolder::PercentProgress(nsIImapProtocol* aProtocol, const PRUnichar* aMessage,
                                                int64_t aCurrent, int64_t aMax) {
  nsCOMPtr<nsIMsgWindow> window;
  WindowOfProtocol(aProtocol, getter_AddRefs(window));
  if (!window) return NS_OK;
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  window->GetStatusFeedback(getter_AddRefs(feedback));
  if (!feedback) return NS_OK;
  if (aMessage) feedback->ShowStatusString(nsString(aMessage));
  // Held between 0 and 100: 50 of 200 gives 25, 300 of 200 gives 100 and a negative current gives
  // 0. An aMax of zero or less means the size is unknown; it gives 0 and avoids dividing by zero.
  int32_t percent = aMax > 0 ? int32_t(std::min<int64_t>(100, std::max<int64_t>(0, aCurrent) * 100 / aMax)) : 0;
  return feedback->ShowProgress(percent);
}

NS_IMETHODIMP nsImapMailFolder::NotifySearchHit(nsIMsgMailNewsUrl* aUrl, const char* aHitLine) {
  NS_ENSURE_ARG_POINTER(aUrl);
  if (!aHitLine) return NS_ERROR_NULL_POINTER;
  // The hits are UIDs and need the summary to become headers, so it is opened before the line is
  // read.
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgSearchSession> session;
  aUrl->GetSearchSession(getter_AddRefs(session));
  if (!session) return NS_OK;
  std::string line(aHitLine);
  size_t at = line.find("SEARCH");
  // The 6 is the length of "SEARCH": "* SEARCH 4 17" leaves " 4 17", which gives 4 and 17. Without
  // the word the whole line is read, and tokens that are not numbers drop out below.
  std::string rest = at == std::string::npos ? line : line.substr(at + 6);
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t end = rest.find_first_of(" \r\n", pos);
    if (end == std::string::npos) end = rest.size();
    std::string token = rest.substr(pos, end - pos);
    pos = end + 1;
    // Two blanks in a row give an empty token. Ten digits are enough for a 32-bit number, and with
    // this limit and the digit test std::stoull cannot throw.
    if (token.empty() || token.size() > 10 || token.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned long long uid = std::stoull(token);
    // Ten digits can still be too large: 4294967296 passes the length test and is dropped here,
    // before the cast could turn it into another key.
    if (uid > 0xFFFFFFFFull) continue;
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mDatabase->GetMsgHdrForKey(nsMsgKey(uid), getter_AddRefs(hdr));
    // A UID the summary does not hold has no header to show and is passed over.
    if (hdr) session->AddSearchHit(hdr, this);
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::CloseMockChannel(nsISupports* aChannel) {
  nsCOMPtr<nsIImapMockChannel> channel = do_QueryInterface(aChannel);
  // A null argument and an object of another kind both end here with the same error.
  if (!channel) return NS_ERROR_NULL_POINTER;
  return channel->Close();
}

// The server's page for this folder opens elsewhere only for http and
// https, and only once the user agreed.
nsresult nsImapMailFolder::FolderPrivileges(nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aMsgWindow);
  nsresult rv;
  // With no address yet, the server is asked for the folder's URLs and the call ends. A success
  // then means that the request has started, not that a page was opened. mUrlRunning is set after
  // that success, so a failed start does not leave the folder marked busy.
  if (mAdminUrl.empty()) {
    nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIThread> thread;
    NS_GetCurrentThread(getter_AddRefs(thread));
    rv = service->RefreshFolderUrls(thread, this, nullptr, aMsgWindow, nullptr);
    if (NS_SUCCEEDED(rv)) mUrlRunning = true;
    return rv;
  }
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> uri;
  rv = io->NewURI(nsCString(mAdminUrl), nullptr, nullptr, getter_AddRefs(uri));
  if (NS_FAILED(rv) || !uri) return NS_FAILED(rv) ? rv : NS_ERROR_MALFORMED_URI;
  nsCString scheme;
  uri->GetScheme(scheme);
  if (scheme != "http" && scheme != "https") {
    PR_LOG(IMAPLog(), PR_LOG_WARNING, ("folder %s: page of scheme %s not opened", mOnlineName.c_str(), scheme.get()));
    return NS_ERROR_UNKNOWN_PROTOCOL;
  }
  nsCOMPtr<nsIExternalProtocolService> external =
      do_GetService("@zoduvid.ezu/uriloader/external-protocol-service;1", &rv);
  // With no external handler or no prompt the call ends as a success with nothing opened, just as
  // when the user declines.
  if (NS_FAILED(rv) || !external) return NS_OK;
  nsCOMPtr<nsIPrompt> prompt;
  aMsgWindow->GetPromptDialog(getter_AddRefs(prompt));
  if (!prompt) return NS_OK;
  nsString text, spec;
  GetImapString(kConfirmFolderPage, text);
  // The question shows the address of the parsed URI, the same one handed to LoadUrl, so the user
  // agrees to what is then opened.
  nsCString specUtf8;
  uri->GetSpec(specUtf8);
  CopyUTF8toUTF16(specUtf8, spec);
  // Preset to false, so a dialog that fails counts as a "no".
  PRBool agreed = PR_FALSE;
  rv = prompt->Confirm(nullptr, Format(text, spec.get()).get(), &agreed);
  if (NS_FAILED(rv) || !agreed) return NS_OK;
  return external->LoadUrl(uri);
}

// Quota, then sharing: the server's capabilities decide what is known.
nsresult nsImapMailFolder::FillInFolderProps(nsIMsgImapFolderProps* aProps) {
  NS_ENSURE_ARG_POINTER(aProps);
  constexpr uint32_t kCapQuota = 0x40000, kCapAcl = 0x100;
  // Stays 0 if the server or the host list cannot be had. The quota then counts as unknown, and
  // sharing takes the path for a server without ACL.
  uint32_t capability = 0;
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsRefPtr<nsImapHostSessionList> hosts;
  if (server && NS_SUCCEEDED(nsImapHostSessionList::Get(getter_AddRefs(hosts))) && hosts) {
    nsCString key;
    server->GetKey(key);
    hosts->GetCapabilityForHost(key.get(), &capability);
  }
  nsString text;
  // 0 means that the figures are shown; another value is the id of the text shown in their place.
  int32_t quotaStatus = 0;
  if (capability & kCapQuota) {
    // The figures count once the command was sent and its answer was valid. Until then the text
    // depends on whether the command went out at all.
    if (mQuotaCommandIssued && mQuotaDataValid) aProps->SetQuotaData(nsCString(mQuotaRoot), mQuotaUsedKB, mQuotaLimitKB);
    else quotaStatus = mQuotaCommandIssued ? 5097 : 5095;
  } else {
    // A known capability without the quota bit has a text of its own. An unknown one gets the same
    // text as a command not yet sent.
    quotaStatus = capability ? 5096 : 5095;
  }
  aProps->ShowQuotaData(quotaStatus ? PR_FALSE : PR_TRUE);
  if (quotaStatus) {
    GetImapString(quotaStatus, text);
    aProps->SetQuotaStatus(text);
  }
  // Without ACL there is neither an owner nor a list of rights to show, so the method ends here
  // and the fields below stay unset.
  if (!(capability & kCapAcl)) {
    GetImapString(5084, text);
    aProps->SetFolderType(text);
    return aProps->ServerDoesntSupportACL();
  }
  int32_t type = 5066, description = 5069;
  // Public is tested first, so a folder with both flags is described as public. A personal folder
  // changes just its description when it is shared, not its type.
  if (mFlags & nsMsgFolderFlags::ImapPublic) {
    type = 5067;
    description = 5071;
  } else if (mFlags & nsMsgFolderFlags::ImapOtherUser) {
    type = 5068;
    description = 5072;
  } else if (mAclFlags != 0xFFFFFFFF && mSharedWithAnyone) {
    description = 5070;
  }
  GetImapString(type, text);
  aProps->SetFolderType(text);
  nsCString owner;
  // 5072 is the description with a place for the owner's name. With no owner to put in, 5068 is
  // used, the same text as the type of another user's folder.
  if (description == 5072 && (NS_FAILED(GetOwnersOnlineFolderName(owner)) || owner.IsEmpty())) description = 5068;
  GetImapString(description, text);
  if (description == 5072) {
    nsString wideOwner;
    CopyUTF8toUTF16(owner, wideOwner);
    text = Format(text, wideOwner.get());
  }
  aProps->SetFolderTypeDescription(text);
  nsString rights;
  // The rights come last, after type and description are set, so if they fail the dialog's other
  // fields are already filled in.
  nsresult rv = GetRightsDescription(rights);
  if (NS_FAILED(rv)) return rv;
  return aProps->SetFolderPermissions(rights);
}
