/*
 * Turns message URIs, file URIs and folder paths into mailbox URLs and starts their loads. A URL
 * is made from a ready spec or, for a message URI, by BuildMailboxMessageUrl, then run by
 * nsMailboxProtocol or, for a docshell, through the URI loader. Message URLs draw on a table of
 * escaped folder paths and resolved files, which is emptied after a preference, profile or account
 * manager change. URL settings have to be in place before the load starts, because the protocol
 * reads them then. The same object also serves as protocol handler for the mailbox scheme.
 */
#include "nsMailboxService.h"

#include <cstring>
#include <string_view>

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIChannel.h"
#include "nsIDocShell.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgWindow.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsIURILoader.h"
#include "nsIUrlListener.h"
#include "nsLocalUtils.h"
#include "nsMailboxProtocol.h"
#include "nsMailboxUrl.h"
#include "nsServiceManagerUtils.h"

namespace {

// Marks a URI that is already a usable mailbox spec once this piece is cut out; see
// PrepareMessageUrl.
const char kMessageDisplayType[] = "&type=application/x-message-display";

// What a folder's mbox path is made from: the servers' prefs (their
// directories, names and types; a removed server's branch is deleted) and
// the account list; and, for directories relative to it, the profile.
const char* const kFolderPathPrefs[] = {"mail.server.", "mail.accountmanager."};
const char* const kFolderPathTopics[] = {"profile-before-change", "profile-do-change"};
// Folder URIs kept at most; past it the table starts again.
constexpr size_t kMaxFolderSpecs = 256;

// The URL out parameter is optional for the callers; when present it receives its own reference.
nsresult HandOutUrl(nsIURI* aURL, nsIURI** aOut) {
  if (aOut) NS_IF_ADDREF(*aOut = aURL);
  return NS_OK;
}

}  // namespace

// nsISupportsWeakReference is needed because WatchFolderChanges registers this object as a weak
// observer.
NS_IMPL_ISUPPORTS(nsMailboxService, nsIMailboxService, nsIMsgMessageService, nsIMsgMessageFetchPartService,
                  nsIProtocolHandler, nsIObserver, nsISupportsWeakReference)

NS_IMETHODIMP nsMailboxService::Observe(nsISupports*, const char*, const PRUnichar*) {
  // Which preference or topic fired does not matter. The counter merely marks the folder table as
  // stale, and FolderSpecHead empties it on its next call.
  mFolderChanges.fetch_add(1, std::memory_order_acq_rel);
  return NS_OK;
}

// Registers on first use. The PR_TRUE arguments ask for weak references, so the observer lists do
// not keep the service alive. mWatching is set once every registration has worked; after a failure
// the next call tries again, and until then nothing is kept in the table.
bool nsMailboxService::WatchFolderChanges() {
  if (mWatching) return true;
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (!prefs || !observers) return false;
  for (const char* domain : kFolderPathPrefs)
    if (NS_FAILED(prefs->AddObserver(domain, this, PR_TRUE))) return false;
  for (const char* topic : kFolderPathTopics)
    if (NS_FAILED(observers->AddObserver(this, topic, PR_TRUE))) return false;
  mWatching = true;
  return true;
}

nsresult nsMailboxService::FolderSpecHead(const nsCString& aFolderURI, nsCString& aHead, FolderSpec** aKept) {
  *aKept = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Read before the path is worked out, so a change during that work shows up as a different count
  // further down.
  uint32_t changes = mFolderChanges.load(std::memory_order_acquire);
  // Another account manager or a moved counter can mean other directories for the same folder
  // URIs, so the whole table goes.
  if (accounts != mFolderSpecsAccounts || changes != mFolderSpecsChanges) {
    mFolderSpecs.clear();
    mFolderSpecsAccounts = accounts;
    mFolderSpecsChanges = changes;
  }
  if (auto it = mFolderSpecs.find(aFolderURI); it != mFolderSpecs.end()) {
    aHead.assign(it->second.head);
    *aKept = &it->second;
    return NS_OK;
  }

  nsCString path;
  rv = MsgLocalUriToPath(nsCString(LOCAL_MESSAGE_ROOT_URI), aFolderURI, path);
  if (NS_FAILED(rv)) return rv;
  aHead.clear();
  // Room for a moderate number of escapes, to save reallocations: a path of 100 bytes reserves
  // 214. A longer result still fits, since the string grows.
  aHead.reserve(path.size() * 3 / 2 + 64);
  aHead.Append("mailbox://");
  // esc_Forced escapes a percent sign already in the path, so a folder named "a%41" becomes
  // "a%2541" and decodes back to its real name. esc_AlwaysCopy appends the path even when nothing
  // in it needed escaping.
  NS_EscapeURL(path, esc_Directory | esc_Forced | esc_AlwaysCopy, aHead);
  // Kept only when nothing moved while it was worked out (finding a
  // server's directory may itself write it to the prefs).
  if (WatchFolderChanges() && changes == mFolderChanges.load(std::memory_order_acquire)) {
    // Emptying comes before the insertion, so the pointer handed out refers to an entry that is
    // still there.
    if (mFolderSpecs.size() >= kMaxFolderSpecs) mFolderSpecs.clear();
    *aKept = &mFolderSpecs.try_emplace(aFolderURI, FolderSpec{aHead, {}, nullptr}).first->second;
  }
  return NS_OK;
}

// Runs a URL directly, without the URI loader. The order is fixed: Initialize opens the range and
// reads the action, and LoadUrl depends on both.
nsresult nsMailboxService::RunMailboxUrl(nsIURI* aMailboxUrl, nsISupports* aDisplayConsumer) {
  NS_ENSURE_ARG(aMailboxUrl);
  nsRefPtr<nsMailboxProtocol> protocol = new nsMailboxProtocol(aMailboxUrl);
  nsresult rv = protocol->Initialize(aMailboxUrl);
  if (NS_FAILED(rv)) return rv;
  return protocol->LoadUrl(aMailboxUrl, aDisplayConsumer);
}

// Makes a URL from a complete spec. It sets no mailbox action and does not use the folder table,
// unlike BuildMailboxMessageUrl. aURL stays null unless the spec was accepted.
nsresult nsMailboxService::NewMailboxUrl(const nsACString& aSpec, nsIMsgWindow* aMsgWindow,
                                         nsIUrlListener* aUrlListener, nsIURI** aURL) {
  *aURL = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_CreateInstance(NS_MAILBOXURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  url->SetMsgWindow(aMsgWindow);
  if (aUrlListener) url->RegisterListener(aUrlListener);
  url.forget(aURL);
  return NS_OK;
}

// A docshell shows content, so it goes through the URI loader, which finds a handler for the data
// the channel delivers. Other consumers, a stream listener or null, are served by the protocol
// itself.
nsresult nsMailboxService::LoadOrRun(nsIURI* aURL, nsISupports* aConsumer, bool aLinkLoad) {
  nsCOMPtr<nsIDocShell> docShell = do_QueryInterface(aConsumer);
  if (!docShell) return RunMailboxUrl(aURL, aConsumer);
  nsresult rv;
  nsCOMPtr<nsIChannel> channel;
  rv = NewChannel(aURL, getter_AddRefs(channel));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURILoader> loader = do_GetService(NS_URI_LOADER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return loader->OpenURI(channel, aLinkLoad ? PR_TRUE : PR_FALSE, docShell);
}

nsresult nsMailboxService::BuildMailboxMessageUrl(const char* aUri, nsIUrlListener* aUrlListener,
                                                  nsMailboxAction aAction, nsIMailboxUrl** aUrl,
                                                  nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG(aUri);
  NS_ENSURE_ARG_POINTER(aUrl);
  *aUrl = nullptr;
  nsresult rv;
  // The same object under three pointers: the class itself for the folder file calls, which are
  // made on the concrete type, and two interfaces for the rest.
  nsRefPtr<nsMailboxUrl> made = new nsMailboxUrl();
  nsCOMPtr<nsIMailboxUrl> mailboxUrl = made.get();
  nsCOMPtr<nsIMsgMailNewsUrl> url = made.get();

  nsCString uri(aUri), folderURI, spec;
  nsMsgKey key = nsMsgKey_None;
  rv = MsgParseLocalMessageUri(uri, folderURI, &key);
  if (NS_FAILED(rv)) return rv;
  // Stays null when the folder could not be kept in the table; the URL then resolves its file by
  // itself.
  FolderSpec* kept = nullptr;
  rv = FolderSpecHead(folderURI, spec, &kept);
  if (NS_FAILED(rv)) return rv;
  spec.Append("?number=");
  spec.AppendInt(uint32_t(key));
  // While printing, the print header replaces whatever part or header request the URI carries.
  if (mPrintingOperation) {
    spec.Append("&header=print");
  } else {
    std::string_view whole(uri);
    size_t tail = whole.find("part=");
    // The copied tail runs from the match to the end of the URI. One ending in
    // "part=1.2&filename=a.txt" adds "&part=1.2&filename=a.txt" to the spec; "header=" is looked
    // for only when there is no "part=".
    if (tail == std::string_view::npos) tail = whole.find("header=");
    if (tail != std::string_view::npos) {
      spec.Append('&');
      spec.append(whole.substr(tail));
    }
  }
  // Has to come before SetSpec, because the URL resolves its folder file while parsing the spec.
  // The path goes along so that the file can be matched to it.
  if (kept && kept->file) made->ExpectFolderFile(kept->filePath, kept->file);
  rv = url->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  // The first URL made for a folder fills in the file for later ones. The table gets a clone, so a
  // change to the URL's own file object does not reach it. If cloning fails the entry simply stays
  // without a file.
  if (kept && !kept->file && made->ResolvedFile()) {
    nsCOMPtr<nsIFile> copy;
    if (NS_SUCCEEDED(made->ResolvedFile()->Clone(getter_AddRefs(copy)))) {
      kept->file = do_QueryInterface(copy);
      if (kept->file) kept->filePath = made->ResolvedFilePath();
    }
  }
  mailboxUrl->SetMailboxAction(aAction);
  if (aUrlListener) url->RegisterListener(aUrlListener);
  url->SetMsgWindow(aMsgWindow);
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(url);
  if (msgUrl) {
    // The URI is stored as the caller gave it, not as the spec built from it, so the URL can still
    // name its message.
    msgUrl->SetOriginalSpec(uri);
    msgUrl->SetUri(uri);
  }
  mailboxUrl.forget(aUrl);
  return NS_OK;
}

// Common path for copying, displaying and streaming one message. It accepts three forms: a file
// URI, a spec carrying the display type marker, and an ordinary message URI. aAction is applied
// only to the last of these, through BuildMailboxMessageUrl.
nsresult nsMailboxService::PrepareMessageUrl(const char* aSrcMsgURI, nsISupports* aConsumer,
                                             nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                             nsMailboxAction aAction,
                                             const char* aCharsetOverride, nsIURI** aURL) {
  NS_ENSURE_ARG(aSrcMsgURI);
  nsresult rv;
  std::string_view uri(aSrcMsgURI);
  nsCOMPtr<nsIURI> url;
  if (uri.starts_with("file:")) {
    // A message file opened from disk: read all of it, as message 0.
    nsCString spec("mailbox:");
    spec.append(uri.substr(5));
    spec.Append(spec.FindChar('?') >= 0 ? "&number=0" : "?number=0");
    rv = NewMailboxUrl(spec, aMsgWindow, aUrlListener, getter_AddRefs(url));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMailboxUrl> mailboxUrl = do_QueryInterface(url);
    nsCOMPtr<nsIURL> asUrl = do_QueryInterface(url);
    nsCString filePath;
    nsCOMPtr<nsILocalFile> file;
    if (asUrl && NS_SUCCEEDED(asUrl->GetFilePath(filePath)) &&
        NS_SUCCEEDED(nsMailboxUrl::FileFromPath(filePath, getter_AddRefs(file)))) {
      PRInt64 size = 0;
      // The protocol reads as many bytes as the message size says. Left at zero, Initialize would
      // turn to a message header for the size instead of using the file's length.
      if (NS_SUCCEEDED(file->GetFileSize(&size)) && mailboxUrl) mailboxUrl->SetMessageSize(uint32_t(size));
    }
  } else if (size_t at = uri.find(kMessageDisplayType); at != std::string_view::npos) {
    nsCString spec(uri);
    // The size of the array counts its terminating null, hence the minus one.
    spec.Cut(size_t(at), sizeof kMessageDisplayType - 1);
    rv = NewMailboxUrl(spec, aMsgWindow, aUrlListener, getter_AddRefs(url));
    if (NS_FAILED(rv)) return rv;
  } else {
    nsCOMPtr<nsIMailboxUrl> mailboxUrl;
    rv = BuildMailboxMessageUrl(aSrcMsgURI, aUrlListener, aAction, getter_AddRefs(mailboxUrl), aMsgWindow);
    if (NS_FAILED(rv)) return rv;
    url = do_QueryInterface(mailboxUrl);
  }
  if (!url) return NS_ERROR_FAILURE;

  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (mailUrl) mailUrl->SetMsgWindow(aMsgWindow);
  nsCOMPtr<nsIMsgI18NUrl> i18nUrl = do_QueryInterface(url);
  if (i18nUrl) i18nUrl->SetCharsetOverRide(nsCString(aCharsetOverride ? aCharsetOverride : ""));

  // Handed out before the load starts, so the caller has the URL even when LoadOrRun returns an
  // error.
  HandOutUrl(url, aURL);
  return LoadOrRun(url, aConsumer, aAction == nsIMailboxUrl::ActionFetchPart);
}

// nsIMailboxService

NS_IMETHODIMP nsMailboxService::ParseMailbox(nsIMsgWindow* aMsgWindow, nsILocalFile* aMailboxPath,
                                             nsIStreamListener* aMailboxParser, nsIUrlListener* aUrlListener,
                                             nsIURI** aURL) {
  NS_ENSURE_ARG(aMailboxPath);
  nsCString path;
  nsresult rv = aMailboxPath->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  nsCString spec("mailbox://");
  // Escaped as a directory: escaping for every URL part would let a "#",
  // "?" or ";" of the path through, and the URL would name another file.
  NS_EscapeURL(path, esc_Directory | esc_Forced | esc_AlwaysCopy, spec);
  nsCOMPtr<nsIURI> url;
  rv = NewMailboxUrl(spec, aMsgWindow, aUrlListener, getter_AddRefs(url));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  nsCOMPtr<nsIMailboxUrl> mailboxUrl = do_QueryInterface(url);
  if (!mailUrl || !mailboxUrl) return NS_ERROR_UNEXPECTED;
  // Tells the URL that this load is a folder update. Like the parser below, it must be set before
  // the run, since LoadUrl refuses a folder read without a parser.
  mailUrl->SetUpdatingFolder(PR_TRUE);
  mailboxUrl->SetMailboxParser(aMailboxParser);
  HandOutUrl(url, aURL);
  // No consumer is given because the bytes go to the parser held by the URL.
  return RunMailboxUrl(url, nullptr);
}

// nsIMsgMessageService

NS_IMETHODIMP nsMailboxService::CopyMessage(const char* aSrcURI, nsIStreamListener* aCopyListener,
                                            PRBool aMoveMessage, nsIUrlListener* aUrlListener,
                                            nsIMsgWindow* aMsgWindow, nsIURI** aURL) {
  // Moving and copying read the message in the same way; the action is what tells the two apart
  // later.
  nsMailboxAction action = aMoveMessage ? nsIMailboxUrl::ActionMoveMessage : nsIMailboxUrl::ActionCopyMessage;
  return PrepareMessageUrl(aSrcURI, aCopyListener, aMsgWindow, aUrlListener, action, nullptr, aURL);
}

// Copies several messages of one folder with a single URL. The URL is built for the first key and
// then given the whole list, and nsMailboxProtocol steps through the rest in the order of aKeys.
NS_IMETHODIMP nsMailboxService::CopyMessages(uint32_t aNumKeys, const nsMsgKey* aKeys, nsIMsgFolder* aSrcFolder,
                                             nsIStreamListener* aCopyListener, PRBool aMoveMessage,
                                             nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow,
                                             nsIURI** aURL) {
  NS_ENSURE_ARG(aSrcFolder);
  NS_ENSURE_ARG(aKeys);
  // The first key is read below, so an empty list has to be turned away here.
  if (!aNumKeys) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aSrcFolder->GetMsgDatabase(aMsgWindow, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!db) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  rv = db->GetMsgHdrForKey(aKeys[0], getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return rv;
  // The lookup can succeed and still give no header, so both results are tested before the URI is
  // made.
  if (!hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  nsCString uri;
  rv = aSrcFolder->GetUriForMsg(hdr, uri);
  if (NS_FAILED(rv)) return rv;

  nsMailboxAction action = aMoveMessage ? nsIMailboxUrl::ActionMoveMessage : nsIMailboxUrl::ActionCopyMessage;
  nsCOMPtr<nsIMailboxUrl> mailboxUrl;
  rv = BuildMailboxMessageUrl(uri.get(), aUrlListener, action, getter_AddRefs(mailboxUrl), aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> url = do_QueryInterface(mailboxUrl);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (mailUrl) mailUrl->SetMsgWindow(aMsgWindow);
  // Initialize asks the URL for the number of messages to decide whether to open one shared
  // stream. Set after the run started, the list would come too late and only the first message
  // would be copied.
  mailboxUrl->SetMoveCopyMsgKeys(aKeys, aNumKeys);
  HandOutUrl(url, aURL);
  // Run directly, without looking for a docshell as LoadOrRun does: the consumer is a stream
  // listener by its type.
  return RunMailboxUrl(url, aCopyListener);
}

NS_IMETHODIMP nsMailboxService::DisplayMessage(const char* aMessageURI, nsISupports* aDisplayConsumer,
                                               nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                               const char* aCharsetOverride, nsIURI** aURL) {
  return PrepareMessageUrl(aMessageURI, aDisplayConsumer, aMsgWindow, aUrlListener,
                           nsIMailboxUrl::ActionDisplayMessage, aCharsetOverride, aURL);
}

NS_IMETHODIMP nsMailboxService::DisplayMessageForPrinting(const char* aMessageURI, nsISupports* aDisplayConsumer,
                                                          nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                                          const char* aCharsetOverride, nsIURI** aURL) {
  // BuildMailboxMessageUrl reads this flag while DisplayMessage runs and adds the print header. It
  // is a member, not an argument, so it must be cleared again whatever the result, or later URLs
  // would also be built for printing.
  mPrintingOperation = true;
  nsresult rv = DisplayMessage(aMessageURI, aDisplayConsumer, aMsgWindow, aUrlListener, aCharsetOverride, aURL);
  mPrintingOperation = false;
  return rv;
}

NS_IMETHODIMP nsMailboxService::OpenAttachment(const char* aContentType, const char* aFileName, const char* aUrl,
                                               const char* aMessageUri, nsISupports* aDisplayConsumer,
                                               nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener) {
  NS_ENSURE_ARG(aUrl);
  NS_ENSURE_ARG(aContentType);
  NS_ENSURE_ARG(aFileName);
  (void)aMessageUri;
  // The additions start with an ampersand, so aUrl is expected to have a query already, such as
  // the number and part of the attachment.
  nsCString spec(aUrl);
  spec.Append("&type=");
  spec.Append(aContentType);
  spec.Append("&filename=");
  spec.Append(aFileName);
  nsCOMPtr<nsIURI> url;
  nsresult rv = NewMailboxUrl(spec, aMsgWindow, aUrlListener, getter_AddRefs(url));
  if (NS_FAILED(rv)) return rv;
  // A docshell consumer gets this as a link load, unlike a message shown through DisplayMessage.
  return LoadOrRun(url, aDisplayConsumer, true);
}

NS_IMETHODIMP nsMailboxService::SaveMessageToDisk(const char* aMessageURI, nsIFile* aFile,
                                                  PRBool aGenerateDummyEnvelope, nsIUrlListener* aUrlListener,
                                                  nsIURI** aURL, PRBool aCanonicalLineEnding,
                                                  nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG(aFile);
  nsCOMPtr<nsIMailboxUrl> mailboxUrl;
  nsresult rv = BuildMailboxMessageUrl(aMessageURI, aUrlListener, nsIMailboxUrl::ActionSaveMessageToDisk,
                                       getter_AddRefs(mailboxUrl), aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(mailboxUrl, &rv);
  if (NS_FAILED(rv)) return rv;
  // LoadUrl reads the file and both options from the URL as it starts, and fails without a file,
  // so they are set before the run.
  msgUrl->SetMessageFile(aFile);
  msgUrl->SetAddDummyEnvelope(aGenerateDummyEnvelope);
  msgUrl->SetCanonicalLineEnding(aCanonicalLineEnding);
  nsCOMPtr<nsIURI> url = do_QueryInterface(mailboxUrl);
  HandOutUrl(url, aURL);
  // The missing consumer is what sends the bytes to the file: with a listener set,
  // ReadMessageResponse would give them to it instead.
  return RunMailboxUrl(url, nullptr);
}

// Makes the URL without starting a load. aURL is null on failure.
NS_IMETHODIMP nsMailboxService::GetUrlForUri(const char* aMessageURI, nsIURI** aURL, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG(aMessageURI);
  NS_ENSURE_ARG_POINTER(aURL);
  *aURL = nullptr;
  nsCString uri(aMessageURI);
  // These forms are taken as complete specs. Anything else is treated as a message URI and goes
  // through the folder table.
  if (StringBeginsWith(uri, nsCString("file:")) || StringBeginsWith(uri, nsCString("mailbox:")) ||
      uri.Find("type=application/x-message-display") >= 0)
    return NewMailboxUrl(uri, aMsgWindow, nullptr, aURL);
  nsCOMPtr<nsIMailboxUrl> mailboxUrl;
  nsresult rv = BuildMailboxMessageUrl(aMessageURI, nullptr, nsIMailboxUrl::ActionDisplayMessage,
                                       getter_AddRefs(mailboxUrl), aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  // The query adds the caller's reference, which outlives the local pointer.
  return CallQueryInterface(mailboxUrl.get(), aURL);
}

NS_IMETHODIMP nsMailboxService::Search(nsIMsgSearchSession*, nsIMsgWindow*, nsIMsgFolder*, const char*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsMailboxService::StreamMessage(const char* aMessageURI, nsISupports* aConsumer,
                                              nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                              PRBool aConvertData, const char* aAdditionalHeader, nsIURI** aURL) {
  NS_ENSURE_ARG(aMessageURI);
  (void)aConvertData;
  nsCString uri(aMessageURI);
  if (aAdditionalHeader && *aAdditionalHeader) {
    // Joined with a question mark or, if the URI already has one, an ampersand. An added header of
    // "filter" becomes "header=filter", which BuildMailboxMessageUrl copies into the spec and
    // LoadUrl recognises as a request for conversion.
    uri.Append(uri.FindChar('?') >= 0 ? '&' : '?');
    uri.Append("header=");
    uri.Append(aAdditionalHeader);
  }
  return PrepareMessageUrl(uri.get(), aConsumer, aMsgWindow, aUrlListener, nsIMailboxUrl::ActionDisplayMessage,
                           nullptr, aURL);
}

// Splits the URI into folder and key, finds the folder as an RDF resource and asks it for the
// header. No URL is made and no message is read.
NS_IMETHODIMP nsMailboxService::MessageURIToMsgHdr(const char* aURI, nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  nsCString folderURI;
  nsMsgKey key = nsMsgKey_None;
  nsresult rv = MsgParseLocalMessageUri(nsCString(aURI), folderURI, &key);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(folderURI, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  // RDF can return a resource that is not a mail folder; the failed query then ends the lookup
  // with its error.
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  return folder->GetMessageHeader(key, aHdr);
}

// nsIMsgMessageFetchPartService

NS_IMETHODIMP nsMailboxService::FetchMimePart(nsIURI* aURI, const char* aMessageURI, nsISupports* aDisplayConsumer,
                                              nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                              nsIURI** aURL) {
  NS_ENSURE_ARG(aURI);
  (void)aMessageURI;
  // The URI is expected to be a finished mailbox URL. It runs with the action it already carries,
  // since none is set here.
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURI);
  if (mailUrl) {
    mailUrl->SetMsgWindow(aMsgWindow);
    // Registered before the run so that the listener is in place when the load begins.
    if (aUrlListener) mailUrl->RegisterListener(aUrlListener);
  }
  HandOutUrl(aURI, aURL);
  return RunMailboxUrl(aURI, aDisplayConsumer);
}

// nsIProtocolHandler

NS_IMETHODIMP nsMailboxService::GetScheme(nsACString& aScheme) {
  aScheme.Assign("mailbox");
  return NS_OK;
}

// Mailbox URLs name local files, so there is no port; -1 is the usual way to say so.
NS_IMETHODIMP nsMailboxService::GetDefaultPort(int32_t* aPort) {
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = -1;
  return NS_OK;
}

NS_IMETHODIMP nsMailboxService::GetProtocolFlags(uint32_t* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  // Content may not load local mail: a page naming a mailbox URL must
  // not read the user's files.
  *aFlags = URI_DANGEROUS_TO_LOAD | URI_FORBIDS_AUTOMATIC_DOCUMENT_REPLACEMENT;
  return NS_OK;
}

// No port is accepted for this scheme, whatever number is asked about.
NS_IMETHODIMP nsMailboxService::AllowPort(int32_t, const char*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMailboxService::NewURI(const nsACString& aSpec, const char*, nsIURI* aBaseURI, nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString spec(aSpec);
  // With a base, aSpec may be relative and is resolved against it first; without one it has to be
  // complete.
  if (aBaseURI) {
    nsCString resolved;
    nsresult rv = aBaseURI->Resolve(aSpec, resolved);
    if (NS_FAILED(rv)) return rv;
    spec = resolved;
  }
  return NewMailboxUrl(spec, nullptr, nullptr, aResult);
}

// Gives the channel for a URL without calling LoadUrl. Messages still on the POP3 server are
// passed to that handler, and the rest get a mailbox protocol object.
NS_IMETHODIMP nsMailboxService::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  NS_ENSURE_ARG(aURI);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString spec;
  nsresult rv = aURI->GetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  // The leading question mark or ampersand makes this match a query parameter, so a folder whose
  // name contains "uidl=" is not taken for one.
  if (spec.Find("?uidl=") >= 0 || spec.Find("&uidl=") >= 0) {
    // The message is on the POP3 server, not in the file yet.
    nsCOMPtr<nsIProtocolHandler> pop3 = do_GetService(NS_MAILBOX_POP3_HANDLER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIURI> pop3Uri;
    // The same spec is parsed again by the POP3 handler, so that its channel works on a URL of its
    // own kind.
    rv = pop3->NewURI(spec, "", aURI, getter_AddRefs(pop3Uri));
    if (NS_FAILED(rv)) return rv;
    return pop3->NewChannel(pop3Uri, aResult);
  }
  nsRefPtr<nsMailboxProtocol> protocol = new nsMailboxProtocol(aURI);
  // Done before the channel is handed out, so an error here is returned instead of a channel.
  rv = protocol->Initialize(aURI);
  if (NS_FAILED(rv)) return rv;
  // The caller's reference is added here and keeps the protocol object alive once the local
  // pointer is gone.
  return CallQueryInterface(static_cast<nsIChannel*>(protocol.get()), aResult);
}
