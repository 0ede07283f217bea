// New mail and junk verdicts of an IMAP folder: Get Mail refreshes the
// Inbox and has the server check the other folders; a junk score the user
// or a filter gives reaches the server as the "Junk" or "NonJunk" keyword.
#include <algorithm>
#include "nsIArray.h"
#include "nsIImapUrl.h"
#include "nsIJunkMailPlugin.h"
#include "nsIMimeHeaders.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsISpamSettings.h"
#include "nsISupportsArray.h"
#include "nsIImapProtocol.h"
#include "nsImapLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapService.h"
#include "nsIThread.h"
#include "nsThreadUtils.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsImapMailFolder.h"
#include "nsServiceManagerUtils.h"

#ifndef NS_MSG_ERROR_CANNOT_FILE_MESSAGES
// Takes incoming mail of an IMAP folder from the request for new messages to the junk keywords
// stored on the server. ApplyIncomingFilters hands an Inbox header to the filter list, whose hits
// come back through FolderFilterHits to ApplyFilterHit. Flag changes go out at once, while moves,
// copies and junk keywords wait in members of the folder. When the download URL stops,
// EndIncomingFilters issues the copies and starts classification. PlaybackPendingJunk then sends
// the keywords and the moves, either straight away or after the last verdict has reached
// OnMessageClassified.
#define NS_MSG_ERROR_CANNOT_FILE_MESSAGES nsresult(0x80550009)
#endif

// Can be called on any folder of the account: the work is done on the Inbox found from the root,
// and the remaining folders are left to the server object. A failure to start the Inbox ends the
// call before the other folders are checked.
NS_IMETHODIMP nsImapMailFolder::GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  PRBool performingBiff = PR_FALSE;
  server->GetPerformingBiff(&performingBiff);
  PRBool allFolders = PR_FALSE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // Reset on failure, so an unset preference counts as false whatever the call did to the
  // variable.
  if (prefs && NS_FAILED(prefs->GetBoolPref("mail.check_all_imap_folders_for_new", &allFolders)))
    allFolders = PR_FALSE;
  nsCOMPtr<nsIMsgFolder> inboxFolder;
  root->GetFolderWithFlags(nsMsgFolderFlags::Inbox, getter_AddRefs(inboxFolder));
  nsRefPtr<nsImapMailFolder> inbox;
  // Asks for the concrete class, because the members set below are not part of the folder
  // interface. An Inbox of another class is left alone.
  if (inboxFolder) inboxFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(inbox));
  if (inbox) {
    // State is set before the request starts, so that it is in place whenever the select ends.
    inbox->mStopListener = aListener;
    inbox->SetPerformingBiff(performingBiff);
    inbox->SetGettingNewMessages(PR_TRUE);
    if (aListener) {
      // The Inbox hears its select's end, and tells the caller then.
      nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
      nsCOMPtr<nsIThread> thread;
      NS_GetCurrentThread(getter_AddRefs(thread));
      nsCOMPtr<nsIEventTarget> target = do_QueryInterface(thread);
      nsCOMPtr<nsIUrlListener> inboxListener = do_QueryInterface(static_cast<nsIMsgFolder*>(inbox.get()));
      if (service) rv = service->SelectFolder(target, inbox, inboxListener, aWindow, nullptr);
    } else {
      rv = inbox->UpdateFolder(aWindow);
    }
    // Takes back what was set above, since no end of a URL will come to clear it. A missing IMAP
    // service lands here too, because do_GetService stores its error in rv.
    if (NS_FAILED(rv)) {
      inbox->mStopListener = nullptr;
      inbox->SetGettingNewMessages(PR_FALSE);
      return rv;
    }
  }
  nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
  if (imap) imap->GetNewMessagesForNonInboxFolders(root, aWindow, allFolders, performingBiff);
  return NS_OK;
}

// The base class records the score first; only if that works is the server told. Exactly "0" means
// good mail and every other score counts as junk. For "0" on UIDs 12 and 15, one request adds
// "NonJunk" to both and removes "Junk", so the two keywords do not stand side by side after a
// change of mind.
NS_IMETHODIMP nsImapMailFolder::SetJunkScoreForMessages(nsIArray* aMessages, const nsACString& aJunkScore) {
  nsresult rv = nsMsgDBFolder::SetJunkScoreForMessages(aMessages, aJunkScore);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsMsgKey> keys;
  uint32_t count = 0;
  aMessages->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    // Elements that are not message headers are passed over, so keys can be shorter than the
    // array.
    if (NS_FAILED(aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr))) || !hdr) continue;
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    keys.push_back(key);
  }
  if (keys.empty()) return NS_OK;
  const bool good = aJunkScore == "0";
  rv = StoreCustomKeywords(nullptr, nsCString(good ? "NonJunk" : "Junk"), nsCString(good ? "Junk" : "NonJunk"),
                           keys.data(), uint32_t(keys.size()), nullptr);
  // Committed whether or not the keyword request was accepted, because the local scores are set
  // either way. The caller still gets the result of the request.
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

// ---------------------------------------------------------------------------
// Incoming filters and junk verdicts on new Inbox mail.

namespace {
// Filter hits, junk verdicts and the end of the header download, for one
// folder: the folder itself answers none of these interfaces.
class FolderFilterHits final : public nsIMsgFilterHitNotify,
                               public nsIJunkMailClassificationListener,
                               public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  FolderFilterHits(nsImapMailFolder* aFolder, nsIMsgWindow* aWindow) : mFolder(aFolder), mWindow(aWindow) {}
  // The notification does not carry the header; the folder takes it from mFilterHdr, which
  // ApplyIncomingFilters sets for the length of the filter run.
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow* aMsgWindow, PRBool* aApplyMore) override {
    return mFolder->ApplyFilterHit(aFilter, aMsgWindow, aApplyMore);
  }
  NS_IMETHOD OnMessageClassified(const char* aUri, uint32_t aClassification, uint32_t aPercent) override {
    return mFolder->OnMessageClassified(aUri, aClassification, aPercent);
  }
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // The exit status is not looked at: headers that did arrive before a failure have been filtered,
  // and their queued actions still have to go out.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult) override {
    mFolder->EndIncomingFilters(mWindow);
    return NS_OK;
  }

 private:
  ~FolderFilterHits() = default;
  // A strong reference. While the folder also holds this object in mFilterEnd the two keep each
  // other alive, until EndIncomingFilters lets go of it.
  nsRefPtr<nsImapMailFolder> mFolder;
  nsCOMPtr<nsIMsgWindow> mWindow;
};
NS_IMPL_ISUPPORTS(FolderFilterHits, nsIMsgFilterHitNotify, nsIJunkMailClassificationListener, nsIUrlListener)

PRBool BoolPref(const char* aName) {
  PRBool value = PR_FALSE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs || NS_FAILED(prefs->GetBoolPref(aName, &value))) value = PR_FALSE;
  return value;
}

// Changes A to Z only and leaves other bytes alone, so the result does not depend on the locale
// and UTF-8 text stays intact.
std::string LowerAscii(std::string aText) {
  for (char& c : aText)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return aText;
}

// Strips blanks, tabs and line ends from both sides. For " no\r\n" start is 1 and end is 2, which
// gives "no"; text of nothing but such characters gives an empty string.
std::string Trimmed(const std::string& aText) {
  size_t start = aText.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  size_t end = aText.find_last_not_of(" \t\r\n");
  return aText.substr(start, end - start + 1);
}
}  // namespace

// Replies and forwards a filter sends go only to mail a person wrote: not
// to automatic mail, lists or bulk, nor to the user's own, which could
// start a loop between two auto-responders.
bool nsImapMailFolder::MayAutoRespond(nsIMsgDBHdr* aHdr) {
  std::string_view text = mFilterHeaders;
  size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) end = text.find("\n\n");
  // Cuts the text down to the header block and copies it, since the view need not end in a null.
  // The two extra characters keep the last header's line end: in "A: b\r\n\r\nbody" the blank line
  // is found at 4 and the first 6 characters are kept.
  nsCString block(text.data(), uint32_t(end == std::string_view::npos ? text.size() : end + 2));
  nsCOMPtr<nsIMimeHeaders> headers = do_CreateInstance(NS_IMIMEHEADERS_CONTRACTID);
  // Headers that cannot be parsed mean no answer, as the checks below would have nothing to go by.
  if (!headers || NS_FAILED(headers->Initialize(block.get(), int32_t(block.Length())))) return false;
  // Returns the value trimmed and in lower case, so the comparisons below ignore case. A missing
  // header and an empty one both give an empty string.
  auto header = [&headers](const char* aName) {
    char* value = nullptr;
    headers->ExtractHeader(aName, PR_FALSE, &value);
    std::string out = value ? LowerAscii(Trimmed(value)) : std::string();
    NS_Free(value);
    return out;
  };
  std::string autoSubmitted = header("Auto-Submitted");
  // The keyword may carry parameters ("no; reason").
  autoSubmitted = Trimmed(autoSubmitted.substr(0, autoSubmitted.find(';')));
  if (!autoSubmitted.empty() && autoSubmitted != "no") return false;
  const std::string precedence = header("Precedence");
  if (precedence == "bulk" || precedence == "list" || precedence == "junk") return false;
  if (!header("List-Id").empty()) return false;
  nsCString author;
  aHdr->GetAuthor(getter_Copies(author));
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  char* mailboxes = nullptr;
  if (parser) parser->ExtractHeaderAddressMailboxes(nullptr, author.get(), &mailboxes);
  std::string sender = mailboxes ? LowerAscii(Trimmed(mailboxes)) : std::string();
  NS_Free(mailboxes);
  if (sender.empty()) return false;  // no one to answer
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIArray> identities;
  if (accounts) accounts->GetAllIdentities(getter_AddRefs(identities));
  uint32_t count = 0;
  if (identities) identities->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIdentity> identity;
    identities->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(identity));
    nsCString email;
    if (identity) identity->GetEmail(email);
    if (!email.IsEmpty() && LowerAscii(Trimmed(std::string(email.get(), email.Length()))) == sender) return false;
  }
  return true;
}

// Tells whether the filters need more than a short set of headers. MayAutoRespond looks for
// Auto-Submitted, Precedence and List-Id, so one enabled Inbox rule that replies or forwards is
// enough to say yes. Without a server or a filter list the answer is no.
bool nsImapMailFolder::IncomingFiltersNeedAllHeaders() {
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIMsgFilterList> list;
  if (server) server->GetFilterList(nullptr, getter_AddRefs(list));
  uint32_t count = 0;
  if (list) list->GetFilterCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgFilter> filter;
    list->GetFilterAt(i, getter_AddRefs(filter));
    PRBool enabled = PR_FALSE;
    nsMsgFilterTypeType type = 0;
    if (!filter || NS_FAILED(filter->GetEnabled(&enabled)) || !enabled) continue;
    filter->GetFilterType(&type);
    if (!(type & nsMsgFilterType::InboxRule)) continue;
    // No action count is asked for: the loop ends at the first index that yields no action.
    for (int32_t a = 0;; ++a) {
      nsCOMPtr<nsIMsgRuleAction> action;
      if (NS_FAILED(filter->GetActionAt(a, getter_AddRefs(action))) || !action) break;
      nsMsgRuleActionType actionType = 0;
      action->GetType(&actionType);
      if (actionType == nsMsgFilterAction::Reply || actionType == nsMsgFilterAction::Forward) return true;
    }
  }
  return false;
}

// Runs the Inbox rules on one header and does nothing in other folders. The header and its text
// are lent to ApplyFilterHit through members for the length of this call, so aHeaders has to stay
// valid until it returns. aDropped becomes true only when a Delete action marked the message
// deleted in place; a message queued for a move leaves it false, because its row is still needed.
nsresult nsImapMailFolder::ApplyIncomingFilters(nsIImapProtocol* aProtocol, nsIMsgDBHdr* aHdr,
                                                std::string_view aHeaders, bool* aDropped) {
  NS_ENSURE_ARG_POINTER(aHdr);
  NS_ENSURE_ARG_POINTER(aDropped);
  *aDropped = false;
  if (!(mFlags & nsMsgFolderFlags::Inbox)) return NS_OK;
  nsCOMPtr<nsIImapUrl> imapUrl;
  if (aProtocol) aProtocol->GetRunningImapURL(getter_AddRefs(imapUrl));
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(imapUrl);
  nsCOMPtr<nsIMsgWindow> window;
  if (url) url->GetMsgWindow(getter_AddRefs(window));
  // Once per download: its end plays back what the filters and the
  // classifier decided.
  nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
  // mFilteredUrl marks the URL that already has its listener, so later headers of one download do
  // not register another. This comes before the filter count is looked at, because the end of the
  // URL also starts junk classification, which an Inbox without filters needs as well.
  if (uri && uri != mFilteredUrl) {
    nsCOMPtr<nsIUrlListener> end = new FolderFilterHits(this, window);
    if (NS_SUCCEEDED(url->RegisterListener(end))) {
      mFilteredUrl = uri;
      mFilterEnd = end;
    }
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIMsgFilterList> list;
  if (server) server->GetFilterList(window, getter_AddRefs(list));
  uint32_t filters = 0;
  if (list) list->GetFilterCount(&filters);
  if (!filters) return NS_OK;
  // Has to exist before the filters run, as FilterMove queues nothing without it. One coalescer
  // gathers the moves of the whole download until PlaybackPendingJunk takes it.
  if (!mMoveCoalescer) mMoveCoalescer = new nsImapMoveCoalescer(this, window);
  nsCOMPtr<nsIMsgFilterHitNotify> hits =
      mFilterEnd ? do_QueryInterface(mFilterEnd) : nsCOMPtr<nsIMsgFilterHitNotify>(new FolderFilterHits(this, window));
  mFilterHdr = aHdr;
  // A view, not a copy; it is emptied again below, before the caller's text can go away.
  mFilterHeaders = aHeaders;
  mMovedByFilter = false;
  // A filter that matches calls ApplyFilterHit from inside this call, possibly several times for
  // one header.
  nsresult rv = list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, aHdr, this, mDatabase, aHeaders.data(),
                                        uint32_t(aHeaders.size()), hits, window, nullptr);
  *aDropped = mMovedByFilter;
  mFilterHdr = nullptr;
  mFilterHeaders = std::string_view();
  mMovedByFilter = false;
  return rv;
}

// Queues a move and does not carry it out. The target must be in the folder tree, which its having
// a parent shows, and must accept messages. Otherwise the filter is switched off and saved, so it
// does not fail again on every new message, and the user is alerted.
nsresult nsImapMailFolder::FilterMove(const nsCString& aTarget, nsIMsgDBHdr* aHdr, nsIMsgFilter* aFilter,
                                      nsIMsgWindow* aWindow) {
  if (!mMoveCoalescer) return NS_OK;
  nsCOMPtr<nsIMsgFolder> dest;
  GetExistingFolder(aTarget, getter_AddRefs(dest));
  nsCOMPtr<nsIMsgFolder> parent;
  PRBool canFile = PR_FALSE;
  if (dest) dest->GetParent(getter_AddRefs(parent));
  if (parent) dest->GetCanFileMessages(&canFile);
  if (!parent || !canFile) {
    // Without a filter there is nothing to disable, so only the error goes back.
    if (!aFilter) return NS_MSG_ERROR_CANNOT_FILE_MESSAGES;
    aFilter->SetEnabled(PR_FALSE);
    nsCOMPtr<nsIMsgFilterList> list;
    aFilter->GetFilterList(getter_AddRefs(list));
    if (list) list->SaveToDefaultFile();
    // The alert is raised on the target if it was found at all, otherwise on this folder.
    nsCOMPtr<nsIMsgFolder> alertFolder = dest ? dest : nsCOMPtr<nsIMsgFolder>(this);
    alertFolder->ThrowAlertMsg("filterDisabled", aWindow);
    PR_LOG(IMAPLog(), PR_LOG_WARNING, ("filter disabled: its folder %s cannot take messages", aTarget.get()));
    return NS_MSG_ERROR_CANNOT_FILE_MESSAGES;
  }
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  nsresult rv = mMoveCoalescer->AddMove(dest, key);
  if (NS_FAILED(rv)) return rv;
  PRBool read = PR_FALSE;
  aHdr->GetIsRead(&read);
  // The target is flagged as having new mail only for an unread message, which is why mark-as-read
  // actions matter to a move after them.
  if (!read) dest->SetFlag(nsMsgFolderFlags::GotNew);
  return NS_OK;
}

// Carries out the actions of one matching filter on the header in mFilterHdr. Clearing aApplyMore
// ends this filter's remaining actions and tells the filter list to stop as well. A single action
// that fails does not make the method fail: the errors it returns come from before the loop.
nsresult nsImapMailFolder::ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow* aMsgWindow, PRBool* aApplyMore) {
  NS_ENSURE_ARG_POINTER(aFilter);
  NS_ENSURE_ARG_POINTER(aApplyMore);
  *aApplyMore = PR_TRUE;
  nsCOMPtr<nsIMsgDBHdr> hdr = mFilterHdr;
  if (!hdr) return NS_ERROR_NOT_INITIALIZED;
  // Cleared by any action after which the message should not count as new. The count is lowered
  // once at the end, however many actions cleared it.
  bool msgIsNew = true;
  // With a delete model of 1 a Delete action becomes a move to the Trash folder; with other values
  // the message is marked deleted where it is.
  const bool moveToTrash = DeleteModel() == 1;
  nsresult rv;
  nsCOMPtr<nsISupportsArray> actions = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = aFilter->GetSortedActionList(actions);
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  actions->Count(&count);
  PRBool logging = PR_FALSE;
  nsCOMPtr<nsIMsgFilterList> list;
  aFilter->GetFilterList(getter_AddRefs(list));
  if (list) list->GetLoggingEnabled(&logging);
  nsCString ownUri;
  GetURI(ownUri);
  nsMsgKey key = nsMsgKey_None;
  hdr->GetMessageKey(&key);
  uint32_t flags = 0;
  // A message asking for a read receipt that is moved unread will not be
  // asked again where it lands.
  auto mdnRule = [&hdr, &flags]() {
    hdr->GetFlags(&flags);
    if ((flags & nsMsgMessageFlags::MDNReportNeeded) && !(flags & nsMsgMessageFlags::Read)) {
      hdr->AndFlags(~uint32_t(nsMsgMessageFlags::MDNReportNeeded), &flags);
      hdr->OrFlags(nsMsgMessageFlags::MDNReportSent, &flags);
    }
  };
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgRuleAction> action;
    actions->QueryElementAt(i, NS_GET_IID(nsIMsgRuleAction), getter_AddRefs(action));
    if (!action) continue;
    nsMsgRuleActionType type;
    if (NS_FAILED(action->GetType(&type))) continue;
    nsCString target;
    if (type == nsMsgFilterAction::MoveToFolder || type == nsMsgFilterAction::CopyToFolder) {
      action->GetTargetFolderUri(target);
      // A move or copy without a target is skipped before the switch, so it neither logs nor stops
      // the later actions.
      if (target.IsEmpty()) continue;
    }
    bool logIt = true;
    switch (type) {
      case nsMsgFilterAction::Delete:
        msgIsNew = false;
        if (moveToTrash) {
          nsCOMPtr<nsIMsgFolder> root, trash;
          GetRootFolder(getter_AddRefs(root));
          if (root) root->GetFolderWithFlags(nsMsgFolderFlags::Trash, getter_AddRefs(trash));
          if (trash) trash->GetURI(target);
        } else {
          // Read and deleted are set on the header and on the server alike, and mMovedByFilter
          // reports the message as dropped. The target stays empty, so the move code below is
          // passed over.
          hdr->OrFlags(nsMsgMessageFlags::Read | nsMsgMessageFlags::ImapDeleted, &flags);
          hdr->AndFlags(~uint32_t(nsMsgMessageFlags::New), &flags);
          StoreImapFlags(kImapMsgSeen | kImapMsgDeleted, PR_TRUE, &key, 1, nullptr);
          mMovedByFilter = true;
        }
        [[fallthrough]];
      case nsMsgFilterAction::MoveToFolder:
        // Reached with a target by a real move and by a Delete that goes to Trash. A message
        // already in its target folder needs no move, but further filtering stops all the same.
        if (!target.IsEmpty() && !target.Equals(ownUri)) {
          mdnRule();
          // The row stays until the coalesced move takes it: the move
          // finds its messages in the summary.
          rv = FilterMove(target, hdr, aFilter, aMsgWindow);
          // A move refused for its target is logged too, so the log shows which rule was hit when
          // the filter got disabled.
          logIt = NS_SUCCEEDED(rv) || rv == NS_MSG_ERROR_CANNOT_FILE_MESSAGES;
        } else if (type == nsMsgFilterAction::Delete) {
          logIt = !moveToTrash;
        } else {
          logIt = false;
        }
        *aApplyMore = PR_FALSE;
        break;
      case nsMsgFilterAction::ChangePriority: {
        nsMsgPriorityValue priority;
        action->GetPriority(&priority);
        hdr->SetPriority(priority);
        break;
      }
      case nsMsgFilterAction::MarkRead:
        hdr->OrFlags(nsMsgMessageFlags::Read, &flags);
        hdr->AndFlags(~uint32_t(nsMsgMessageFlags::New), &flags);
        StoreImapFlags(kImapMsgSeen, PR_TRUE, &key, 1, nullptr);
        msgIsNew = false;
        break;
      case nsMsgFilterAction::KillThread:
        // Stored as a property for the thread, while KillSubthread further down sets the Ignored
        // flag on this one header.
        hdr->SetUint32Property("ProtoThreadFlags", nsMsgMessageFlags::Ignored);
        break;
      case nsMsgFilterAction::WatchThread:
        hdr->OrFlags(nsMsgMessageFlags::Watched, &flags);
        break;
      case nsMsgFilterAction::MarkFlagged:
        hdr->OrFlags(nsMsgMessageFlags::Marked, &flags);
        StoreImapFlags(kImapMsgFlagged, PR_TRUE, &key, 1, nullptr);
        break;
      case nsMsgFilterAction::Label: {
        uint32_t label = 0;
        action->GetLabel(&label);
        if (label > 7) break;
        hdr->SetLabel(label);
        // Labels 1 to 7 travel in the flag word shifted up by 9 bits: label 3 is sent as 1536 and
        // label 7 as 3584. A label of 0 changes the header only.
        if (label) StoreImapFlags(int32_t(label << 9), PR_TRUE, &key, 1, nullptr);
        break;
      }
      case nsMsgFilterAction::Reply:
      case nsMsgFilterAction::Forward: {
        nsCString value;
        action->GetStrValue(value);
        // The value is the template for a reply or the address for a forward; without it there is
        // nothing to send.
        if (value.IsEmpty()) break;
        if (!MayAutoRespond(hdr)) {
          PR_LOG(IMAPLog(), PR_LOG_DEBUG, ("folder %s: no filter reply or forward for UID %u (automatic, list "
                                           "or own mail)", mOnlineName.c_str(), key));
          logIt = false;
          break;
        }
        nsCOMPtr<nsIMsgComposeService> compose = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
        if (!compose) {
          PR_LOG(IMAPLog(), PR_LOG_WARNING, ("filter reply or forward skipped: no compose service"));
          logIt = false;
          break;
        }
        nsCOMPtr<nsIMsgIncomingServer> server;
        GetServer(getter_AddRefs(server));
        // Kept in its own variable: a reply that cannot be sent is logged and the remaining
        // actions go on.
        nsresult res = type == nsMsgFilterAction::Reply
                           ? compose->ReplyWithTemplate(hdr, value.get(), aMsgWindow, server)
                           : compose->ForwardMessage(NS_ConvertUTF8toUTF16(value), hdr, aMsgWindow, server);
        if (NS_FAILED(res))
          PR_LOG(IMAPLog(), PR_LOG_WARNING, ("filter reply or forward failed: 0x%08x", unsigned(res)));
        break;
      }
      case nsMsgFilterAction::StopExecution:
        *aApplyMore = PR_FALSE;
        break;
      case nsMsgFilterAction::JunkScore: {
        int32_t score = 0;
        action->GetJunkScore(&score);
        nsCString text;
        text.AppendInt(score);
        hdr->SetStringProperty("junkscore", text.get());
        hdr->SetStringProperty("junkscoreorigin", "filter");
        // Scores of 100 and 0 also wait for a server keyword, in slot 0 for "Junk" and slot 1 for
        // "NonJunk". A score of 50 is kept on the header and sends nothing. Only a score of 100
        // takes the message out of the new count.
        if (score == 100) {
          mPendingJunk[0].push_back(key);
          msgIsNew = false;
        } else if (score == 0) {
          mPendingJunk[1].push_back(key);
        }
        break;
      }
      case nsMsgFilterAction::CopyToFolder: {
        // A copy into the folder the message is already in would only make a duplicate.
        if (target.Equals(ownUri)) break;
        mdnRule();
        nsCOMPtr<nsIMsgFolder> dest;
        GetExistingFolder(target, getter_AddRefs(dest));
        if (!dest) {
          PR_LOG(IMAPLog(), PR_LOG_WARNING, ("filter copy skipped: no folder %s", target.get()));
          logIt = false;
          break;
        }
        // Copied at the download's end, with the row in the summary.
        mFilterCopies.emplace_back(dest, key);
        break;
      }
      case nsMsgFilterAction::AddTag: {
        nsCString tag;
        action->GetStrValue(tag);
        if (tag.IsEmpty()) break;
        nsCString keywords;
        hdr->GetStringProperty("keywords", getter_Copies(keywords));
        // Padding both sides with blanks makes the search match whole keywords. With "work2 home"
        // and the tag "work", " work " is not found, so the result is "work2 home work"; a plain
        // search would have stopped at "work2".
        const std::string have = " " + std::string(keywords.get(), keywords.Length()) + " ";
        if (have.find(" " + std::string(tag.get(), tag.Length()) + " ") == std::string::npos) {
          if (!keywords.IsEmpty()) keywords.Append(" ");
          keywords.Append(tag);
          hdr->SetStringProperty("keywords", keywords.get());
        }
        // Sent even if the header already carried the tag; adding a keyword twice changes nothing
        // on an IMAP server.
        StoreCustomKeywords(aMsgWindow, tag, nsCString(), &key, 1, nullptr);
        break;
      }
      case nsMsgFilterAction::KillSubthread:
        hdr->OrFlags(nsMsgMessageFlags::Ignored, &flags);
        break;
      default:
        logIt = false;
        break;
    }
    if (logging && logIt) aFilter->LogRuleHit(action, hdr);
    if (!*aApplyMore) break;
  }
  if (!msgIsNew) {
    int32_t numNew = 0;
    GetNumNewMessages(PR_FALSE, &numNew);
    // Lowered by one at most, and not below zero.
    if (numNew > 0) SetNumNewMessages(numNew - 1);
  }
  return NS_OK;
}

nsresult nsImapMailFolder::SpamFilterClassifyMessage(const char* aURI, nsIMsgWindow* aMsgWindow,
                                                     nsIJunkMailPlugin* aJunkMailPlugin) {
  NS_ENSURE_ARG_POINTER(aJunkMailPlugin);
  // Counted before the call, because the verdict may arrive while the call is still running.
  // OnMessageClassified takes it off again and treats a count of zero as the end of the batch.
  ++mClassificationCount;
  nsCOMPtr<nsIJunkMailClassificationListener> listener = new FolderFilterHits(this, aMsgWindow);
  nsresult rv = aJunkMailPlugin->ClassifyMessage(aURI, aMsgWindow, listener);
  // No verdict is expected after a failed start, so the count is taken back, unless a verdict has
  // already done that.
  if (NS_FAILED(rv) && mClassificationCount > 0) --mClassificationCount;
  return rv;
}

nsresult nsImapMailFolder::SpamFilterClassifyMessages(const char** aURIs, uint32_t aCount, nsIMsgWindow* aMsgWindow,
                                                      nsIJunkMailPlugin* aJunkMailPlugin) {
  NS_ENSURE_ARG_POINTER(aJunkMailPlugin);
  mClassificationCount += int32_t(aCount);
  nsCOMPtr<nsIJunkMailClassificationListener> listener = new FolderFilterHits(this, aMsgWindow);
  nsresult rv = aJunkMailPlugin->ClassifyMessages(aCount, aURIs, aMsgWindow, listener);
  // Verdicts may have come in before the failure. With 5 messages and 2 verdicts the count is 3,
  // and 3 minus 5 would be -2; it is held at 0 so that the next batch starts from a true count.
  if (NS_FAILED(rv)) mClassificationCount = std::max(0, mClassificationCount - int32_t(aCount));
  return rv;
}

// Takes one verdict at a time. The score goes to the summary at once, while keywords, moves and
// read marks are gathered until the last outstanding verdict. A verdict without a message still
// counts, otherwise the batch would never end.
nsresult nsImapMailFolder::OnMessageClassified(const char* aUri, uint32_t aClassification, uint32_t aJunkPercent) {
  if (mClassificationCount > 0) --mClassificationCount;
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsCOMPtr<nsISpamSettings> spamSettings;
  if (server) server->GetSpamSettings(getter_AddRefs(spamSettings));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (aUri) GetMsgDBHdrFromURI(aUri, getter_AddRefs(hdr));
  if (!mDatabase) GetDatabase(nullptr);
  if (hdr && mDatabase) {
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    const bool junk = aClassification == nsIJunkMailPlugin::JUNK;
    mDatabase->SetStringProperty(key, "junkscore", junk ? "100" : "0");
    mDatabase->SetStringProperty(key, "junkscoreorigin", "plugin");
    nsCString percent;
    percent.AppendInt(int32_t(aJunkPercent));
    mDatabase->SetStringProperty(key, "junkpercent", percent.get());
    mPendingJunk[junk ? 0 : 1].push_back(key);
    if (junk && spamSettings) {
      bool moved = false;
      PRBool moveOnSpam = PR_FALSE;
      spamSettings->GetMoveOnSpam(&moveOnSpam);
      // Mail found in Junk or Trash stays there; moving it out of Trash would undo a deletion.
      if (!(mFlags & (nsMsgFolderFlags::Junk | nsMsgFolderFlags::Trash)) && moveOnSpam) {
        nsCString junkUri;
        spamSettings->GetSpamFolderURI(junkUri);
        nsCOMPtr<nsIMsgFolder> junkFolder;
        if (!junkUri.IsEmpty()) GetExistingFolder(junkUri, getter_AddRefs(junkFolder));
        if (junkFolder) {
          junkFolder->SetFlag(nsMsgFolderFlags::Junk);
          // ApplyIncomingFilters creates one only when there are filters, and an earlier playback
          // gives it away, so there may be none here.
          if (!mMoveCoalescer) mMoveCoalescer = new nsImapMoveCoalescer(this, nullptr);
          moved = NS_SUCCEEDED(mMoveCoalescer->AddMove(junkFolder, key));
        }
      }
      spamSettings->LogJunkHit(hdr, moved);
      PRBool markRead = PR_FALSE;
      spamSettings->GetMarkAsReadOnSpam(&markRead);
      // Gathered so that the whole batch is marked in one call, below.
      if (markRead) mJunkToMarkRead.push_back(key);
    }
  }
  // All that follows runs once per batch, on its last verdict.
  if (mClassificationCount > 0) return NS_OK;
  if (!mJunkToMarkRead.empty() && mDatabase) {
    nsCOMPtr<nsIMutableArray> messages;
    std::vector<nsMsgKey> keys;
    // Swapped out first, so that the member is empty for the next batch whatever happens to this
    // one. The marking comes before the playback, while the messages are still in this folder.
    keys.swap(mJunkToMarkRead);
    if (NS_SUCCEEDED(NS_NewArray(getter_AddRefs(messages))) &&
        NS_SUCCEEDED(MsgGetHeadersFromKeys(mDatabase, keys, messages)))
      MarkMessagesRead(messages, PR_TRUE);
  }
  // Must be asked before the playback, which takes the coalescer out of mMoveCoalescer; afterwards
  // the answer would be no in every case.
  const bool hadMoves = mMoveCoalescer && mMoveCoalescer->HasPendingMoves();
  PlaybackPendingJunk();
  // With moves on their way and the preview preference on, the notification is not given here. The
  // same preference is passed to PlaybackMoves.
  if ((!hadMoves || !BoolPref("mail.biff.alert.show_preview")) && GetPerformingBiff()) {
    nsMsgDBFolder::PerformBiffNotifications();
    if (server) server->SetPerformingBiff(PR_FALSE);
    SetPerformingBiff(false);
  }
  return NS_OK;
}

// Sends the gathered junk keywords, then the gathered moves. The order matters: the keys are UIDs
// of this folder and no longer serve once a move has taken the messages away. Calling it with
// nothing pending does nothing.
void nsImapMailFolder::PlaybackPendingJunk() {
  for (int index = 0; index < 2; ++index) {
    std::vector<nsMsgKey> keys;
    // The swap empties the member before the request, so no key is sent twice.
    keys.swap(mPendingJunk[index]);
    if (!keys.empty())
      StoreCustomKeywords(nullptr, nsCString(index == 0 ? "Junk" : "NonJunk"), nsCString(), keys.data(),
                          uint32_t(keys.size()), nullptr);
  }
  // The coalescer holds this folder: it goes once its moves are issued.
  if (nsRefPtr<nsImapMoveCoalescer> coalescer = mMoveCoalescer.forget())
    coalescer->PlaybackMoves(BoolPref("mail.biff.alert.show_preview"));
}

// Runs when the header download's URL stops. Clearing mFilteredUrl lets the next download register
// its own listener.
void nsImapMailFolder::EndIncomingFilters(nsIMsgWindow* aMsgWindow) {
  mFilteredUrl = nullptr;
  // This method is called from the very object mFilterEnd points to. Forgetting it breaks the
  // reference cycle with the folder, and the local reference keeps it alive until the method
  // returns.
  nsCOMPtr<nsIUrlListener> keep = mFilterEnd.forget();
  if (!mDatabase) GetDatabase(nullptr);
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  // One copy per target folder, of the rows now in the summary.
  std::vector<std::pair<nsCOMPtr<nsIMsgFolder>, nsMsgKey>> copies;
  copies.swap(mFilterCopies);
  nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  // Each pass takes out every entry of the front one's target, so the list shrinks even when the
  // pass ends early. From (A, 5), (B, 6), (A, 9) the first pass copies 5 and 9 to A and the second
  // copies 6 to B.
  while (!copies.empty() && mDatabase && copyService) {
    nsCOMPtr<nsIMsgFolder> dest = copies.front().first;
    std::vector<nsMsgKey> keys;
    for (auto it = copies.begin(); it != copies.end();) {
      if (it->first == dest) {
        keys.push_back(it->second);
        it = copies.erase(it);
      } else {
        ++it;
      }
    }
    nsCOMPtr<nsIMutableArray> messages;
    if (NS_FAILED(NS_NewArray(getter_AddRefs(messages))) ||
        NS_FAILED(MsgGetHeadersFromKeys(mDatabase, keys, messages)))
      continue;
    uint32_t found = 0;
    messages->GetLength(&found);
    // A row may have left the summary since the filter ran; with none left there is nothing to
    // copy.
    if (!found) continue;
    nsresult rv = copyService->CopyMessages(this, messages, dest, PR_FALSE, nullptr, aMsgWindow, PR_FALSE);
    if (NS_FAILED(rv)) PR_LOG(IMAPLog(), PR_LOG_WARNING, ("filter copy failed: 0x%08x", unsigned(rv)));
  }
  PRBool classifying = PR_FALSE;
  // Started after the copies have been issued. If messages went to the classifier, the last
  // verdict does the playback; a count already back at zero means the verdicts came in during the
  // call.
  CallFilterPlugins(aMsgWindow, &classifying);
  // Without verdicts to wait for, what the filters decided goes now.
  if (!classifying || mClassificationCount <= 0) PlaybackPendingJunk();
}

// The IDLE response told of new mail: the folder is brought up to date,
// as news when it is one the user wants to hear of.
NS_IMETHODIMP nsImapMailFolder::OnNewIdleMessages() {
  // These folders stay silent under the check-all preference. The Inbox flag or the CheckNew flag
  // outweighs that: a Sent folder marked CheckNew is still announced.
  const bool excluded = (mFlags & (nsMsgFolderFlags::Junk | nsMsgFolderFlags::ImapNoselect |
                                   nsMsgFolderFlags::SentMail | nsMsgFolderFlags::Trash)) != 0;
  if ((BoolPref("mail.check_all_imap_folders_for_new") && !excluded) ||
      (mFlags & (nsMsgFolderFlags::Inbox | nsMsgFolderFlags::CheckNew)))
    SetPerformingBiff(true);
  // The refresh takes place in either case; the flags above decide only whether it counts as a
  // check for new mail.
  return UpdateFolder(nullptr);
}
