/*
 * Decides which loads a mail window may make, and whether a channel may use cookies. ShouldLoad
 * settles the simple cases by docshell, content type and scheme, then hands http and https loads
 * to ComposeRule for a compose window or to MessageRule for others. Both look up a message header
 * and put it to RemoteContentRule, which weighs the message's own setting, feeds, the listed
 * domains and finally the sender's address book card. Preferences are held in members and
 * refreshed through Observe. The last server, author and address book answer are also kept,
 * because one message can ask for many images in a row. The cookie policy at the end holds no such
 * state.
 */
#include "nsMsgContentPolicy.h"

#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIChannel.h"
#include "nsIDocShell.h"
#include "nsIDOMElement.h"
#include "nsIDOMWindow.h"
#include "nsIDocShellTreeItem.h"
#include "nsIExternalProtocolService.h"
#include "nsILoadGroup.h"
#include "nsIMsgCompose.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIInterfaceRequestor.h"
#include "nsIIOService.h"
#include "nsIMsgWindow.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsIURI.h"
#include "nsIWebProgress.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

#define kBlockRemoteImages "mailnews.message_display.disable_remote_image"
#define kAllowPlugins "mailnews.message_display.allow.plugins"
#define kTrustedDomains "mail.trusteddomains"

namespace {

// A null URI gives an empty scheme, which matches none of the schemes tested here. Lower case lets
// the callers compare exactly.
nsCString SchemeOf(nsIURI* aURI) {
  nsCString scheme;
  if (aURI) aURI->GetScheme(scheme);
  scheme.ToLowerCase();
  return scheme;
}

bool IsOneOf(const nsCString& aScheme, std::initializer_list<const char*> aSchemes) {
  for (const char* s : aSchemes)
    if (aScheme.EqualsASCII(s)) return true;
  return false;
}

// The docshell tree item of a load's context.
nsCOMPtr<nsIDocShellTreeItem> TreeItemOf(nsISupports* aContext) {
  nsCOMPtr<nsIDocShellTreeItem> item = do_QueryInterface(aContext);
  if (!item) {
    nsCOMPtr<nsIInterfaceRequestor> requestor = do_QueryInterface(aContext);
    if (requestor) requestor->GetInterface(NS_GET_IID(nsIDocShellTreeItem), getter_AddRefs(item));
  }
  return item;
}

nsCOMPtr<nsIDocShellTreeItem> RootOf(nsIDocShellTreeItem* aItem) {
  nsCOMPtr<nsIDocShellTreeItem> item = aItem;
  // Bounded: a tree is never this deep.
  for (int depth = 0; item && depth < 64; ++depth) {
    nsCOMPtr<nsIDocShellTreeItem> parent;
    if (NS_FAILED(item->GetParent(getter_AddRefs(parent))) || !parent) break;
    item = parent;
  }
  return item;
}

// The path without query or fragment.
nsCString PathOnly(nsIURI* aURI) {
  nsCString path;
  if (aURI) aURI->GetPath(path);
  int32_t cut = path.FindCharInSet("?#");
  if (cut >= 0) path.SetLength(uint32_t(cut));
  return path;
}

}  // namespace

// Accepts a null header, and answers false whenever the folder, server or type cannot be had.
bool MsgIsRSSArticle(nsIMsgDBHdr* aHdr) {
  nsCOMPtr<nsIMsgFolder> folder;
  if (!aHdr || NS_FAILED(aHdr->GetFolder(getter_AddRefs(folder))) || !folder) return false;
  nsCOMPtr<nsIMsgIncomingServer> server;
  folder->GetServer(getter_AddRefs(server));
  nsCString type;
  return server && NS_SUCCEEDED(server->GetType(type)) && type.EqualsLiteral("rss");
}

NS_IMPL_ISUPPORTS(nsMsgContentPolicy, nsIContentPolicy, nsIObserver, nsISupportsWeakReference)

nsresult nsMsgContentPolicy::Init() {
  nsresult rv;
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !prefs) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // Each of the three is read again when it changes, so a plug-in switched
  // off or a domain no longer trusted counts at once.
  prefs->AddObserver(kBlockRemoteImages, this, PR_TRUE);
  // The last argument asks the preference service to hold this observer weakly, which is why the
  // class supports weak references; the registration does not keep the policy alive.
  prefs->AddObserver(kAllowPlugins, this, PR_TRUE);
  prefs->AddObserver(kTrustedDomains, this, PR_TRUE);
  ReadPrefs();
  return NS_OK;
}

void nsMsgContentPolicy::ReadPrefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // What cannot be read blocks.
  PRBool value = PR_FALSE;
  mAllowPlugins = prefs && NS_SUCCEEDED(prefs->GetBoolPref(kAllowPlugins, &value)) && value;
  value = PR_TRUE;
  mBlockRemoteContent = !prefs || NS_FAILED(prefs->GetBoolPref(kBlockRemoteImages, &value)) || value;
  // Emptied first, so a list that cannot be read leaves no domain listed instead of the previous
  // ones. GetCharPref hands over an allocated string, which is freed here.
  mTrustedDomains.Truncate();
  char* domains = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref(kTrustedDomains, &domains)) && domains) mTrustedDomains.Assign(domains);
  if (domains) NS_Free(domains);
}

NS_IMETHODIMP nsMsgContentPolicy::Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) {
  if (!aTopic || strcmp(aTopic, "nsPref:changed") || !aData) return NS_OK;
  NS_ConvertUTF16toUTF8 name(aData);
  // Preference observers are matched by prefix, so a longer name starting with one of these also
  // arrives here; the exact comparison filters it out.
  if (name.EqualsLiteral(kBlockRemoteImages) || name.EqualsLiteral(kAllowPlugins) ||
      name.EqualsLiteral(kTrustedDomains))
    ReadPrefs();
  return NS_OK;
}

NS_IMETHODIMP nsMsgContentPolicy::ShouldLoad(uint32_t aContentType, nsIURI* aContentLocation,
                                             nsIURI* aRequestingLocation, nsISupports* aContext, const nsACString&,
                                             nsISupports*, int16_t* aDecision) {
  NS_ENSURE_ARG_POINTER(aDecision);
  *aDecision = ACCEPT;
  if (!aContentLocation || !aRequestingLocation) return NS_ERROR_NULL_POINTER;

  // Loads in a browser or other non-mail docshell are not mail's to judge.
  nsCOMPtr<nsIDocShellTreeItem> item = TreeItemOf(aContext);
  // Walks from the load's own docshell up to the root. One ancestor of a known type other than
  // mail is enough to let the load through; an unknown type decides nothing and the walk goes on.
  for (nsCOMPtr<nsIDocShellTreeItem> it = item; it;) {
    uint32_t appType = 0;
    if (NS_SUCCEEDED(it->GetAppType(&appType)) && appType != nsIDocShellTreeItem::APP_TYPE_UNKNOWN &&
        appType != nsIDocShellTreeItem::APP_TYPE_MAIL)
      return NS_OK;
    nsCOMPtr<nsIDocShellTreeItem> parent;
    if (NS_FAILED(it->GetParent(getter_AddRefs(parent)))) break;
    it = parent;
  }

  // Tested before the requesting scheme, so the plug-in preference also governs objects in the
  // application's own pages.
  if (aContentType == TYPE_OBJECT) {
    *aDecision = mAllowPlugins ? ACCEPT : REJECT_TYPE;
    return NS_OK;
  }
  nsCString requestingScheme = SchemeOf(aRequestingLocation);
  if (IsOneOf(requestingScheme, {"chrome", "resource", "about"})) return NS_OK;

  *aDecision = REJECT_REQUEST;
  // From here on the answer is a refusal unless a rule below lifts it, so a plain return of NS_OK
  // means the load is blocked.
  nsCString contentScheme = SchemeOf(aContentLocation);
  PRBool exposed = PR_FALSE;
  if (!mExternalProtocols) mExternalProtocols = do_GetService(NS_EXTERNALPROTOCOLSERVICE_CONTRACTID);
  nsCOMPtr<nsIExternalProtocolService> external = do_QueryInterface(mExternalProtocols);
  // If the service is missing, exposed stays false and just chrome and resource pass at this
  // point.
  if (external) external->IsExposedProtocol(contentScheme.get(), &exposed);
  if (exposed || IsOneOf(contentScheme, {"chrome", "resource"})) {
    *aDecision = ACCEPT;
    return NS_OK;
  }

  if (contentScheme.EqualsLiteral("file")) {
    // A local file is no remote content: only a part of the message shown
    // from that same file may load, whatever the user trusts.
    if (requestingScheme.EqualsLiteral("file") && PathOnly(aContentLocation) == PathOnly(aRequestingLocation))
      *aDecision = ACCEPT;
    return NS_OK;
  }
  // Any other scheme that is not exposed keeps the refusal set above.
  if (!IsOneOf(contentScheme, {"http", "https"})) return NS_OK;
  if (!mBlockRemoteContent) {
    *aDecision = ACCEPT;
    return NS_OK;
  }
  // The kind of window is read from the root docshell, since the load may come from a frame deep
  // inside it. Without a root the type stays empty and the message rule applies.
  nsCOMPtr<nsIDocShellTreeItem> root = RootOf(item);
  nsCOMPtr<nsIDocShell> rootShell = do_QueryInterface(root);
  nsString windowType;
  if (rootShell) rootShell->GetWindowType(windowType);
  if (windowType.EqualsLiteral("msgcompose")) {
    *aDecision = ComposeRule(rootShell, aContext, aContentLocation);
    return NS_OK;
  }
  // The message the window's pane shows is the one that asks.
  nsCOMPtr<nsIURI> requesting = aRequestingLocation;
  nsCOMPtr<nsIDocShellTreeNode> node = do_QueryInterface(rootShell);
  nsCOMPtr<nsIDocShell> pane;
  if (node) node->FindChildWithName(NS_LITERAL_STRING("messagepane"), getter_AddRefs(pane));
  nsCOMPtr<nsIWebNavigation> nav = do_QueryInterface(pane);
  nsCString shown;
  // This matters for a web page framed inside a message: its own http address would pass
  // MessageRule at once, whereas the pane's address leads to the message's header. If the pane is
  // missing or its address cannot be parsed, the requesting location given by the caller is used.
  if (nav && NS_SUCCEEDED(nav->GetCurrentURI(shown)) && !shown.IsEmpty()) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIURI> shownUri;
    if (io && NS_SUCCEEDED(io->NewURI(shown, nullptr, nullptr, getter_AddRefs(shownUri))) && shownUri)
      requesting = shownUri;
  }
  *aDecision = MessageRule(requesting, aContentLocation);
  return NS_OK;
}

int16_t nsMsgContentPolicy::MessageRule(nsIURI* aRequestingLocation, nsIURI* aContentLocation) {
  if (!aRequestingLocation) return REJECT_REQUEST;
  nsCString scheme = SchemeOf(aRequestingLocation);
  // When the pane itself shows a web page, that page may load its own remote parts.
  if (IsOneOf(scheme, {"http", "https"})) return ACCEPT;
  nsCOMPtr<nsIMsgMessageUrl> messageUrl = do_QueryInterface(aRequestingLocation);
  nsCString uri;
  if (messageUrl) messageUrl->GetUri(uri);
  // A URL that names no message is looked up by its full text. If no header is found, hdr stays
  // null and RemoteContentRule refuses.
  if (uri.IsEmpty()) aRequestingLocation->GetSpec(uri);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  GetMsgDBHdrFromURI(uri.get(), getter_AddRefs(hdr));
  int16_t decision = RemoteContentRule(hdr, aContentLocation);
  if (decision != ACCEPT) {
    // On a refusal the window's header sink is told, so that it can react to the blocked content.
    // Each link from URL to window to sink may be absent, in which case the refusal stands without
    // notice. The header passed on may be null.
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aRequestingLocation);
    nsCOMPtr<nsIMsgWindow> window;
    if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
    nsCOMPtr<nsIMsgHeaderSink> sink;
    if (window) window->GetMsgHeaderSink(getter_AddRefs(sink));
    if (sink) sink->OnMsgHasRemoteContent(hdr);
  }
  return decision;
}

// The header must not be null; RemoteContentRule checks that before calling.
bool nsMsgContentPolicy::IsFeedArticle(nsIMsgDBHdr* aHdr) {
  nsCOMPtr<nsIMsgFolder> folder;
  if (NS_FAILED(aHdr->GetFolder(getter_AddRefs(folder))) || !folder) return false;
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_FAILED(folder->GetServer(getter_AddRefs(server))) || !server) return false;
  // A server's type is fixed when it is made; the last one asked is kept.
  nsCOMPtr<nsIMsgIncomingServer> last = do_QueryReferent(mLastServer);
  if (last && last == server) return mLastServerIsFeed;
  nsCString type;
  bool feed = NS_SUCCEEDED(server->GetType(type)) && type.EqualsLiteral("rss");
  mLastServer = do_GetWeakReference(server);
  mLastServerIsFeed = feed;
  return feed;
}

// The root is not null here, because the caller read the window type "msgcompose" from it. A
// window with no composition yet is refused.
int16_t nsMsgContentPolicy::ComposeRule(nsIDocShell* aRoot, nsISupports* aContext, nsIURI* aContentLocation) {
  // The window's composition, reached through the compose service.
  nsCOMPtr<nsIDOMWindow> window;
  aRoot->GetDOMWindow(getter_AddRefs(window));
  nsCOMPtr<nsIMsgComposeService> service = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgCompose> compose;
  if (!window || !service || NS_FAILED(service->GetMsgComposeForWindow(window, getter_AddRefs(compose))) || !compose)
    return REJECT_REQUEST;
  int32_t type = -1;
  // A message written from scratch quotes nobody, so its content loads. If the type cannot be read
  // it stays -1 and the stricter path below is taken.
  if (NS_SUCCEEDED(compose->GetType(&type)) && type == nsIMsgCompType::New) return ACCEPT;
  int16_t decision = REJECT_REQUEST;
  char* original = nullptr;
  if (NS_SUCCEEDED(compose->GetOriginalMsgURI(&original)) && original && *original) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    GetMsgDBHdrFromURI(original, getter_AddRefs(hdr));
    // A reply or forward inherits the verdict on its original: what was allowed to load there
    // loads here too.
    decision = RemoteContentRule(hdr, aContentLocation);
  }
  if (original) NS_Free(original);
  if (decision == ACCEPT) return ACCEPT;
  // What the user puts in loads; what comes quoted from the original, or
  // is marked not to be sent, does not.
  PRBool quoting = PR_TRUE;
  // Both flags start out true, so a failed call counts as quoting or as not to be sent, and the
  // refusal stands.
  if (NS_FAILED(compose->GetInsertingQuotedContent(&quoting)) || quoting) return decision;
  nsCOMPtr<nsIDOMElement> element = do_QueryInterface(aContext);
  nsString tag;
  PRBool notSent = PR_TRUE;
  if (element && NS_SUCCEEDED(element->GetTagName(tag)) && tag.EqualsLiteral("img") &&
      NS_SUCCEEDED(element->HasAttribute(NS_LITERAL_STRING("divo-do-not-send"), &notSent)) && !notSent)
    return ACCEPT;
  return decision;
}

int16_t nsMsgContentPolicy::RemoteContentRule(nsIMsgDBHdr* aHdr, nsIURI* aContentLocation) {
  // A message the folders do not know has no one who trusted it.
  if (!aHdr) return REJECT_REQUEST;
  uint32_t policy = 0;
  aHdr->GetUint32Property("remoteContentPolicy", &policy);
  // The property stays 0 if it cannot be read. Values other than 2 do not block by themselves;
  // they leave the decision to the checks that follow. The address book comes last because it is
  // the costliest to ask.
  if (policy == 2 || IsFeedArticle(aHdr)) return ACCEPT;
  if (!mTrustedDomains.IsEmpty()) {
    nsCString host;
    // It is the host the content comes from that is compared with the list, not the sender's
    // domain.
    if (aContentLocation && NS_SUCCEEDED(aContentLocation->GetAsciiHost(host)) && !host.IsEmpty() &&
        MsgHostDomainIsTrusted(host, mTrustedDomains))
      return ACCEPT;
  }
  return SenderAllowsRemoteContent(aHdr) ? ACCEPT : REJECT_REQUEST;
}

// Works in two remembered steps: author text to address, then address to the answer from the
// books. The first is renewed when the author text differs, the second when the address or the
// books' change count does.
bool nsMsgContentPolicy::SenderAllowsRemoteContent(nsIMsgDBHdr* aHdr) {
  char* author = nullptr;
  if (NS_FAILED(aHdr->GetAuthor(&author)) || !author) return false;
  nsCString authorText(author);
  NS_Free(author);
  // A message's remote images are asked for one after the other: the
  // address of the last author is kept.
  if (!mLastAuthorParsed || authorText != mLastAuthor) {
    if (!mHeaderParser) mHeaderParser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
    nsCOMPtr<nsIMsgHeaderParser> parser = do_QueryInterface(mHeaderParser);
    char* mailbox = nullptr;
    if (!parser || NS_FAILED(parser->ExtractHeaderAddressMailboxes(nullptr, authorText.get(), &mailbox)) || !mailbox)
      return false;
    // Text, address and flag are set together and only after a successful parse, so a failure
    // leaves the previous pair matched and is tried again next time.
    mLastAddress.Assign(mailbox);
    NS_Free(mailbox);
    mLastAuthor = authorText;
    mLastAuthorParsed = true;
  }
  const nsCString& address = mLastAddress;
  // One address only: a list of senders trusts none of them.
  if (address.IsEmpty() || address.FindChar(',') >= 0) return false;
  if (!mAddressBooks) {
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    nsCOMPtr<nsIRDFResource> resource;
    if (rdf) rdf->GetResource(NS_LITERAL_CSTRING("divo-abdirectory://"), getter_AddRefs(resource));
    mAddressBooks = do_QueryInterface(resource);
    if (!mAddressBooks) return false;
    mBookChanges = do_QueryInterface(mAddressBooks);
  }
  // Any change to a card, a book's store or the list of books advances the
  // count, so a kept answer never outlives a revoked sender.
  uint64_t count = 0;
  // Without a readable count there is no telling whether a kept answer is still current, so none
  // is used or stored and the books are searched each time.
  bool counted = mBookChanges && NS_SUCCEEDED(mBookChanges->GetChangeCount(&count));
  if (counted && mAnswerKnown && mAnswerCount == count && mAnswerAddress == address) return mAnswerAllows;
  // Cleared before the search, so the early return below leaves no outdated answer marked as
  // known.
  mAnswerKnown = false;
  bool allows = false;
  nsCOMPtr<nsISimpleEnumerator> books;
  if (NS_FAILED(mAddressBooks->GetChildNodes(getter_AddRefs(books))) || !books) return false;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(books->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    books->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIAbMDBDirectory> book = do_QueryInterface(item);
    nsCOMPtr<nsIAbCard> card;
    // The first book with a card for the address decides. If book one holds the card without
    // permission and book two holds it with permission, the answer is no.
    if (!book || NS_FAILED(book->CardForEmailAddress(address, getter_AddRefs(card))) || !card) continue;
    PRBool allow = PR_FALSE;
    allows = NS_SUCCEEDED(card->GetAllowRemoteContent(&allow)) && allow;
    break;
  }
  if (counted) {
    mAnswerAddress = address;
    // The count was read before the search, so a change made during it gives a different count
    // next time and forces a new search.
    mAnswerCount = count;
    mAnswerAllows = allows;
    mAnswerKnown = true;
  }
  return allows;
}

// Nothing is judged at this stage; the rules are applied in ShouldLoad.
NS_IMETHODIMP nsMsgContentPolicy::ShouldProcess(uint32_t, nsIURI*, nsIURI*, nsISupports*, const nsACString&,
                                                nsISupports*, int16_t* aDecision) {
  NS_ENSURE_ARG_POINTER(aDecision);
  *aDecision = ACCEPT;
  return NS_OK;
}

// Cookie policy.

NS_IMPL_ISUPPORTS(nsMsgCookiePolicy, nsICookiePermission)

NS_IMETHODIMP nsMsgCookiePolicy::CanAccess(nsIURI* aURI, nsIChannel* aChannel, int32_t* aAccess) {
  NS_ENSURE_ARG_POINTER(aAccess);
  *aAccess = ACCESS_DENY;
  if (!aChannel) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIDocShellTreeItem> item;
  nsCOMPtr<nsIInterfaceRequestor> callbacks;
  aChannel->GetNotificationCallbacks(getter_AddRefs(callbacks));
  if (callbacks) callbacks->GetInterface(NS_GET_IID(nsIDocShellTreeItem), getter_AddRefs(item));
  // The channel's own callbacks are asked first, then those of its load group. Clearing the
  // pointer in between keeps the first set from being asked again when there is no group.
  if (!item) {
    nsCOMPtr<nsILoadGroup> group;
    aChannel->GetLoadGroup(getter_AddRefs(group));
    callbacks = nullptr;
    if (group) group->GetNotificationCallbacks(getter_AddRefs(callbacks));
    if (callbacks) callbacks->GetInterface(NS_GET_IID(nsIDocShellTreeItem), getter_AddRefs(item));
  }
  // A channel that leads to no docshell keeps the denial, though the call itself succeeds.
  if (!item) return NS_OK;
  // Preset to content, so if the type cannot be read the stricter path is taken. Chrome gets the
  // default access, which leaves the decision to the ordinary cookie settings.
  int32_t type = nsIDocShellTreeItem::typeContent;
  item->GetItemType(&type);
  if (type == nsIDocShellTreeItem::typeChrome) {
    *aAccess = ACCESS_DEFAULT;
    return NS_OK;
  }
  // A feed article is a web page the user subscribed to.
  nsCOMPtr<nsIMsgMessageUrl> messageUrl = do_QueryInterface(aURI);
  nsCString uri;
  if (messageUrl && NS_SUCCEEDED(messageUrl->GetUri(uri)) && !uri.IsEmpty()) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    GetMsgDBHdrFromURI(uri.get(), getter_AddRefs(hdr));
    // A null header counts as no feed article, so a message that cannot be found stays denied, as
    // does a URI that is no message URL.
    if (MsgIsRSSArticle(hdr)) *aAccess = ACCESS_DEFAULT;
  }
  return NS_OK;
}
