// The IMAP service as message service: message URIs resolved to their
// folder and key, fetch URLs built behind the server's common start and
// handed to a document shell, a channel of this service or a connection.
#include <string>
#include <string_view>

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIChannel.h"
#include "nsIDocShell.h"
#include "nsIFile.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMessageSink.h"
#include "nsIImapUrl.h"
#include "nsIIOService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgWindow.h"
#include "nsIMsgDatabase.h"
#include "nsMsgSearchCore.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsIStreamConverter.h"
#include "nsIURILoader.h"
#include "nsIWindowMediator.h"
#include "nsIMessengerWindowService.h"
#include <strings.h>
#include "nsIUrlListener.h"
#include "nsImapService.h"
#include "nsImapUrl.h"
#include "nsImapUtils.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

using namespace nsImapActions;

namespace {
// In DisplayMessage and GetUrlForUri this text marks a URI that goes straight to NewURI, without
// being resolved to a folder and key.
constexpr std::string_view kMessageDisplayType = "&type=application/x-message-display";

// A null folder or a failed query counts as not held, so a URL is marked as locally cached only on
// a definite yes.
bool HasOffline(nsIMsgFolder* aFolder, nsMsgKey aKey) {
  PRBool offline = PR_FALSE;
  if (aFolder && NS_FAILED(aFolder->HasMsgOffline(aKey, &offline))) offline = PR_FALSE;
  return offline;
}

// strtoul stops at the first character that is not a digit: "12,15" gives 12, and empty text gives
// 0.
nsMsgKey KeyOf(const nsACString& aKey) {
  return nsMsgKey(strtoul(std::string(aKey).c_str(), nullptr, 10));
}

// The fetch command behind a URL's text: keyword, delimiter, the folder's
// name as URLs carry it, ">" and the ids.
void AppendFetchText(nsACString& aText, const char* aKeyword, char aDelimiter, nsIMsgFolder* aFolder,
                     const nsACString& aIds) {
  // With the keyword "fetch>UID>", the delimiter "/", the URL name INBOX and the id 42, the text
  // grows by "fetch>UID>/INBOX>42".
  nsCString name;
  nsImapService::GetFolderUrlName(aFolder, name);
  aText.Append(aKeyword);
  aText.Append(aDelimiter);
  aText.Append(name);
  aText.Append(">");
  aText.Append(aIds);
}

// Gives null for a folder that offers no message sink, so callers test it or hand it to the fetch
// methods, which skip a null sink.
nsCOMPtr<nsIImapMessageSink> SinkOf(nsIMsgFolder* aFolder) { return do_QueryInterface(aFolder); }

nsCOMPtr<nsIEventTarget> CurrentThread() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

// A null value gives an empty string. The name "a&b=c" becomes "a%26b%3Dc" and so stays one value.
std::string EscapeQueryValue(const char* aValue) {
  nsCString out;
  // A name holding "&" or "=" would otherwise add options of its own.
  NS_EscapeString(nsCString(aValue ? aValue : ""), url_XAlphas, out);
  return std::string(out);
}
}  // namespace

// Parses the URI into folder URI, key and optional part, then finds the folder through RDF. Once
// the pointer check has passed, folder and key are cleared, and they are filled only when every
// lookup has succeeded, so a failure leaves a null folder and an empty key.
nsresult nsImapService::ResolveMessageUri(const char* aUri, nsIMsgFolder** aFolder, nsACString& aKey,
                                          nsACString* aPart) {
  if (!aUri || !aFolder) return NS_ERROR_NULL_POINTER;
  *aFolder = nullptr;
  aKey.clear();
  nsCString folderUri;
  uint32_t key = 0;
  std::string_view uri(aUri);
  // A URI without "#" carries no message key. It gets a different error from one that has the mark
  // but cannot be parsed.
  if (uri.find('#') == std::string_view::npos) return NS_ERROR_FAILURE;
  if (NS_FAILED(ParseImapMessageURI(nsCString(uri), folderUri, &key, aPart))) return NS_MSG_MESSAGE_NOT_FOUND;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  // RDF hands out one resource object per URI, so repeated lookups of a folder meet the same
  // object. The query below fails if that object is not a mail folder.
  rv = rdf->GetResource(folderUri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
  if (!folder) return NS_ERROR_FAILURE;
  // The key travels as decimal text: callers append it to URLs as it is and use KeyOf where they
  // need the number.
  aKey.AppendInt(key);
  folder.forget(aFolder);
  return NS_OK;
}

// The common first step for methods that start from a message URI. The folder must be resolved
// first, since StartImapUrl works from it; the text and delimiter are for callers that append a
// command of their own.
nsresult nsImapService::MessageUrl(const char* aUri, nsIUrlListener* aListener, nsIImapUrl** aUrl,
                                   nsIMsgFolder** aFolder, nsACString& aKey, nsACString& aText, char& aDelimiter,
                                   nsACString* aPart) {
  nsresult rv = ResolveMessageUri(aUri, aFolder, aKey, aPart);
  if (NS_FAILED(rv)) return rv;
  return StartImapUrl(nsCString(aUri), aUrl, *aFolder, aListener, aText, aDelimiter);
}

// Loads the URL through a channel of this service and delivers the data to aListener, directly or
// by way of the message converter.
nsresult nsImapService::OpenThroughChannel(nsIImapUrl* aUrl, nsIStreamListener* aListener, bool aConvert) {
  nsCOMPtr<nsIURI> uri = do_QueryInterface(aUrl);
  nsCOMPtr<nsIChannel> channel;
  nsresult rv = NewChannel(uri, getter_AddRefs(channel));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  nsCOMPtr<nsILoadGroup> group;
  if (mailUrl) mailUrl->GetLoadGroup(getter_AddRefs(group));
  // A URL that belongs to no load group gets a fresh one; if even that cannot be made, the channel
  // opens without a group.
  if (!group) group = do_CreateInstance(NS_LOADGROUP_CONTRACTID);
  if (group) channel->SetLoadGroup(group);
  nsCOMPtr<nsIStreamListener> listener = aListener;
  // The converter is placed in front: the channel feeds it, and it feeds aListener. If it cannot
  // be set up the load is not opened, so the listener never receives raw message text in place of
  // converted output.
  if (aConvert) {
    nsCOMPtr<nsIStreamConverterService> converter = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIStreamListener> converting;
    // The landed converter reads the URL and the output type from the channel.
    rv = converter->AsyncConvertData("message/rfc822", "*/*", aListener, channel, getter_AddRefs(converting));
    if (NS_FAILED(rv)) return rv;
    listener = converting;
  }
  // The URL goes along as the context argument, which the listener gets back in its callbacks.
  return channel->AsyncOpen(listener, uri);
}

// Completes the URL with the fetch command and the action, then lets the consumer's type choose
// the way: a document shell loads through the URI loader, a stream listener through
// OpenThroughChannel, and anything else, null included, goes straight to a connection. aIds may be
// a single key or a list.
NS_IMETHODIMP nsImapService::FetchMessage(nsIImapUrl* aUrl, uint32_t aAction, nsIMsgFolder* aFolder,
                                          nsIImapMessageSink* aSink, nsIMsgWindow* aMsgWindow,
                                          nsISupports* aConsumer, const nsACString& aIds, PRBool aConvert,
                                          const char* aExtraHeader, nsIURI** aURL) {
  // The folder's message sink comes with the folder's own sinks; until it
  // answers one the fetch goes on without it.
  if (!aUrl || !aFolder) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  if (WeAreOffline()) {
    PRBool inCache = PR_FALSE;
    // Callers must therefore set the local cache mark before they come here. Offline and without
    // it, a consumer gets the server's offline display; a call without a consumer, as from
    // DownloadMessagesForOffline, carries on.
    mailUrl->GetMsgIsInLocalCache(&inCache);
    if (!inCache) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      aFolder->GetServer(getter_AddRefs(server));
      if (server && aConsumer) return server->DisplayOfflineMsg(aMsgWindow);
    }
  }
  // Handed out before the later steps, so a caller can hold a URL although the result is an error.
  if (aURL) NS_IF_ADDREF(*aURL = mailUrl);
  AttachUrlSinks(aFolder, aUrl);
  // Set after AttachUrlSinks so that the caller's sink has the last word; a null one leaves the
  // URL as that call left it.
  if (aSink) aUrl->SetImapMessageSink(aSink);
  nsCString spec;
  mailUrl->GetSpec(spec);
  // Holds only until the folder names its own delimiter.
  char delimiter = '^';
  nsCOMPtr<nsIImapFolderNames> names = do_QueryInterface(aFolder);
  if (names) names->GetHierarchyDelimiter(&delimiter);
  // No leading slash here, because the command is appended to the spec read back from the URL.
  // OpenAttachment and Search append to the text from StartImapUrl and bring their own slash.
  AppendFetchText(spec, "fetch>UID>", delimiter, aFolder, aIds);
  // The option follows the ids as a query, so printing message 42 ends the spec in
  // ">42?header=print".
  if (aExtraHeader && *aExtraHeader) {
    spec.Append("?header=");
    spec.Append(aExtraHeader);
  }
  nsresult rv = mailUrl->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  // The text only says "fetch"; this action is what tells displaying, peeking, copying, moving,
  // saving and downloading apart.
  aUrl->SetImapAction(aAction);

  nsCOMPtr<nsIDocShell> docShell = do_QueryInterface(aConsumer);
  if (docShell) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    aFolder->GetServer(getter_AddRefs(server));
    nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
    PRBool interrupted = PR_FALSE;
    // Asks the server object to break off a message still loading for this window before the new
    // one starts. Whether it did so is not checked.
    if (imapServer) imapServer->PseudoInterruptMsgLoad(aFolder, aMsgWindow, &interrupted);
    nsCOMPtr<nsIChannel> channel;
    rv = NewChannel(mailUrl, getter_AddRefs(channel));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIURILoader> loader = do_GetService(NS_URI_LOADER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // PR_FALSE says that showing a message is not a followed link, unlike an attachment opened in
    // FetchMessagePart.
    return loader->OpenURI(channel, PR_FALSE, docShell);
  }
  // Set only when given, so a null does not wipe out a window the caller has already put on the
  // URL.
  if (aMsgWindow) mailUrl->SetMsgWindow(aMsgWindow);
  nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(aConsumer);
  if (listener) return OpenThroughChannel(aUrl, listener, aConvert != PR_FALSE);
  return GetImapConnectionAndLoadUrl(CurrentThread(), aUrl, aConsumer, nullptr);
}

// Loads one part, choosing the way by the consumer's type as FetchMessage does. It appends no
// fetch command: the URL runs with the spec it arrives with, as OpenAttachment prepares it, and
// aPart is not read.
nsresult nsImapService::FetchMessagePart(nsIImapUrl* aUrl, uint32_t aAction, nsIMsgFolder* aFolder,
                                         nsIImapMessageSink* aSink, nsIURI** aURL, nsISupports* aConsumer,
                                         const nsACString& aIds, const nsACString& aPart) {
  if (!aUrl || !aFolder) return NS_ERROR_NULL_POINTER;
  (void)aPart;
  AttachUrlSinks(aFolder, aUrl);
  // kOpenMimePart matters only inside this method: the URL runs as an ordinary fetch, while the
  // original aAction later decides whether the load counts as a followed link.
  uint32_t runAs = aAction == kOpenMimePart ? kMsgFetch : aAction;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  // Empty ids would turn into key 0 in KeyOf, so the folder is asked only when there is a key.
  if (!aIds.empty() && HasOffline(aFolder, KeyOf(aIds))) mailUrl->SetMsgIsInLocalCache(PR_TRUE);
  if (aSink) aUrl->SetImapMessageSink(aSink);
  nsCString spec;
  mailUrl->GetSpec(spec);
  // mPrinting is true only while DisplayMessageForPrinting runs, so other part fetches keep their
  // spec.
  if (mPrinting) spec.Append("?header=print");
  nsresult rv = mailUrl->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  aUrl->SetImapAction(runAs);
  // Handed out only once the spec has been accepted, unlike in FetchMessage.
  if (aURL) NS_IF_ADDREF(*aURL = mailUrl);
  // Only a load that somebody is waiting for interrupts the one in progress. This method is given
  // no window, so null is passed for it.
  if (aConsumer) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    aFolder->GetServer(getter_AddRefs(server));
    nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
    PRBool interrupted = PR_FALSE;
    if (imapServer) imapServer->PseudoInterruptMsgLoad(aFolder, nullptr, &interrupted);
  }
  nsCOMPtr<nsIDocShell> docShell = do_QueryInterface(aConsumer);
  if (docShell) {
    nsCOMPtr<nsIChannel> channel;
    rv = NewChannel(mailUrl, getter_AddRefs(channel));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIURILoader> loader = do_GetService(NS_URI_LOADER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // An attachment opened by the user loads as a followed link.
    return loader->OpenURI(channel, aAction == kOpenMimePart ? PR_TRUE : PR_FALSE, docShell);
  }
  nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(aConsumer);
  if (listener) return OpenThroughChannel(aUrl, listener, false);
  return GetImapConnectionAndLoadUrl(CurrentThread(), aUrl, aConsumer, nullptr);
}

// Takes the URL object from aURI, but folder, key and part from the text in aUri. The window and
// listener are put on the URL even when the text names no part; NS_OK then comes back with nothing
// fetched.
NS_IMETHODIMP nsImapService::FetchMimePart(nsIURI* aURI, const char* aUri, nsISupports* aDisplayConsumer,
                                           nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIURI** aURL) {
  if (!aURI || !aUri) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIImapUrl> aUrl = do_QueryInterface(aURI);
  if (!aUrl) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key, part;
  nsresult rv = ResolveMessageUri(aUri, getter_AddRefs(folder), key, &part);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  if (!mailUrl) return NS_ERROR_NO_INTERFACE;
  mailUrl->SetMsgWindow(aMsgWindow);
  if (aUrlListener) mailUrl->RegisterListener(aUrlListener);
  if (part.empty()) return NS_OK;
  return FetchMessagePart(aUrl, kMsgFetch, folder, SinkOf(folder), aURL, aDisplayConsumer, key, part);
}

// Streams one message to aCopyListener. Copy and move differ here only in the action put on the
// URL.
NS_IMETHODIMP nsImapService::CopyMessage(const char* aSrcURI, nsIStreamListener* aCopyListener, PRBool aMoveMessage,
                                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aURL) {
  NS_ENSURE_ARG_POINTER(aSrcURI);
  NS_ENSURE_ARG_POINTER(aCopyListener);
  nsCOMPtr<nsIImapUrl> url;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key, text;
  char delimiter = '^';
  nsresult rv = MessageUrl(aSrcURI, aUrlListener, getter_AddRefs(url), getter_AddRefs(folder), key, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  // Has to come before FetchMessage, which when offline sends a URL without this mark to the
  // server's offline display instead of copying.
  if (HasOffline(folder, KeyOf(key))) mailUrl->SetMsgIsInLocalCache(PR_TRUE);
  return FetchMessage(url, aMoveMessage ? kOnlineToOfflineMove : kOnlineToOfflineCopy, folder, SinkOf(folder),
                      aMsgWindow, aCopyListener, key, PR_FALSE, nullptr, aURL);
}

// Fetches a batch from one folder through a single URL instead of one URL for each message.
NS_IMETHODIMP nsImapService::CopyMessages(uint32_t aNumKeys, const nsMsgKey* aKeys, nsIMsgFolder* aSrcFolder,
                                          nsIStreamListener* aCopyListener, PRBool aMoveMessage,
                                          nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aURL) {
  NS_ENSURE_ARG_POINTER(aCopyListener);
  NS_ENSURE_ARG_POINTER(aSrcFolder);
  // An empty batch must stop here, because aKeys[0] is read below.
  if (!aKeys || !aNumKeys) return NS_ERROR_INVALID_ARG;
  nsCString folderUri, base, messageUri;
  aSrcFolder->GetURI(folderUri);
  nsresult rv = CreateImapBaseMessageURI(folderUri, base);
  if (NS_FAILED(rv)) return rv;
  // MessageUrl needs the URI of a message, so the first key stands in for the batch. The key it
  // returns is not used; the id string built below names what is fetched.
  rv = BuildImapMessageURI(base, aKeys[0], messageUri);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImapUrl> url;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key, text;
  char delimiter = '^';
  rv = MessageUrl(messageUri.get(), aUrlListener, getter_AddRefs(url), getter_AddRefs(folder), key, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  nsCString ids;
  uint32_t count = aNumKeys;
  AllocateImapUidString(aKeys, count, nullptr, ids);
  // The listener travels twice, as the URL's copy state and as the consumer of the data.
  url->SetCopyState(aCopyListener);
  return FetchMessage(url, aMoveMessage ? kOnlineToOfflineMove : kOnlineToOfflineCopy, folder, SinkOf(folder),
                      aMsgWindow, aCopyListener, ids, PR_FALSE, nullptr, aURL);
}

// A URI with the display type is opened as a URL of its own, one that names a part goes to
// FetchMessagePart, and a whole message goes to FetchMessage once it is settled whether to load it
// in parts, store it offline and let the fetch mark it read.
NS_IMETHODIMP nsImapService::DisplayMessage(const char* aMessageURI, nsISupports* aDisplayConsumer,
                                            nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                            const char* aCharsetOverride, nsIURI** aURL) {
  NS_ENSURE_ARG_POINTER(aMessageURI);
  nsresult rv;
  std::string uri(aMessageURI);
  size_t display = uri.find(kMessageDisplayType);
  if (display != std::string::npos) {
    // Cuts out this one option and keeps the others:
    // "?part=1.2&type=application/x-message-display&filename=a.eml" becomes
    // "?part=1.2&filename=a.eml".
    uri.erase(display, kMessageDisplayType.size());
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIURI> url;
    rv = io->NewURI(nsCString(uri), nullptr, nullptr, getter_AddRefs(url));
    if (NS_FAILED(rv)) return rv;
    if (aURL) NS_IF_ADDREF(*aURL = url);
    nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(aDisplayConsumer);
    nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
    // Only a stream listener is fed here. For another consumer nothing is opened, and the URL is
    // just handed out through aURL.
    if (listener && imapUrl) return OpenThroughChannel(imapUrl, listener, false);
    return NS_OK;
  }
  nsCOMPtr<nsIImapUrl> url;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key, text, part;
  char delimiter = '^';
  rv = MessageUrl(aMessageURI, aUrlListener, getter_AddRefs(url), getter_AddRefs(folder), key, text, delimiter,
                  &part);
  if (NS_FAILED(rv)) return rv;
  if (!part.empty()) {
    nsCOMPtr<nsIImapMessageSink> sink = SinkOf(folder);
    return FetchMessagePart(url, kMsgFetch, folder, sink, aURL, aDisplayConsumer, key, part);
  }
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  nsCOMPtr<nsIMsgI18NUrl> i18n = do_QueryInterface(url);
  if (i18n) i18n->SetCharsetOverRide(nsCString(aCharsetOverride ? aCharsetOverride : ""));
  nsCOMPtr<nsIImapMessageSink> sink = SinkOf(folder);
  // Stays 0 without a sink, which puts the message below any positive threshold, so it is loaded
  // whole.
  uint32_t size = 0;
  if (sink) sink->GetMessageSizeFromDB(key.get(), &size);
  mailUrl->SetMsgWindow(aMsgWindow);
  bool onDemand = sMimePartsOnDemand;
  nsCOMPtr<nsIMsgIncomingServer> server;
  folder->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
  PRBool serverOnDemand = PR_FALSE;
  // The server's own setting replaces the service-wide one, but only when it could be read.
  if (imapServer && NS_SUCCEEDED(imapServer->GetMimePartsOnDemand(&serverOnDemand))) onDemand = serverOnDemand;
  // Searches only behind the last "#", so the same words in the folder's part of the URI do not
  // count.
  size_t hash = uri.rfind('#');
  if (hash != std::string::npos && uri.find("fetchCompleteMessage=true", hash) != std::string::npos)
    onDemand = false;
  nsMsgKey msgKey = KeyOf(key);
  PRBool storeOffline = PR_FALSE;
  folder->ShouldStoreMsgOffline(msgKey, &storeOffline);
  bool heldOffline = HasOffline(folder, msgKey);
  // The threshold itself counts as large: at 30000, a message of 29999 bytes loads whole and one
  // of 30000 in parts.
  if (onDemand && size >= uint32_t(sMimePartsOnDemandThreshold)) {
    url->SetFetchPartsOnDemand(PR_TRUE);
    // A message loaded in parts may stay incomplete, so it is neither stored offline nor kept in
    // the memory cache. The wish to store it is saved on the URL first, for a fallback to a full
    // fetch, and only then cleared; the order matters.
    url->SetStoreOfflineOnFallback(storeOffline);
    storeOffline = PR_FALSE;
    mailUrl->SetAddToMemoryCache(PR_FALSE);
  } else {
    url->SetFetchPartsOnDemand(PR_FALSE);
    mailUrl->SetAddToMemoryCache(PR_TRUE);
  }
  // Only a message not yet held needs its lines passed on for storing. One already held marks the
  // URL instead, which lets FetchMessage go ahead when offline.
  if (!heldOffline) {
    if (sink) sink->SetNotifyDownloadedLines(storeOffline);
  } else {
    mailUrl->SetMsgIsInLocalCache(PR_TRUE);
  }
  uint32_t action = kMsgFetch;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool autoRead = PR_TRUE, delay = PR_FALSE;
  if (prefs) {
    // A failed read puts the default back, automatic marking without delay, and with that the
    // action stays a plain kMsgFetch.
    if (NS_FAILED(prefs->GetBoolPref("mailnews.mark_message_read.auto", &autoRead))) autoRead = PR_TRUE;
    if (NS_FAILED(prefs->GetBoolPref("mailnews.mark_message_read.delay", &delay))) delay = PR_FALSE;
  }
  // The window marks it read later; the fetch must not set \Seen itself.
  if (autoRead && delay) action = kMsgFetchPeek;
  return FetchMessage(url, action, folder, sink, aMsgWindow, aDisplayConsumer, key, PR_FALSE,
                      mPrinting ? "print" : nullptr, aURL);
}

// mPrinting is state of the whole service, raised just around this call and lowered on failure
// too. DisplayMessage and FetchMessagePart read it while they build the spec, so it need not last
// until the data arrives.
NS_IMETHODIMP nsImapService::DisplayMessageForPrinting(const char* aMessageURI, nsISupports* aDisplayConsumer,
                                                       nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                                       const char* aCharsetOverride, nsIURI** aURL) {
  mPrinting = true;
  nsresult rv = DisplayMessage(aMessageURI, aDisplayConsumer, aMsgWindow, aUrlListener, aCharsetOverride, aURL);
  mPrinting = false;
  return rv;
}

// Moves the part reference from the attachment's URL onto the message URI, resolves the result
// like any message URI and loads the part as a link the user followed.
NS_IMETHODIMP nsImapService::OpenAttachment(const char* aContentType, const char* aFileName, const char* aUrl,
                                            const char* aMessageUri, nsISupports* aDisplayConsumer,
                                            nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener) {
  NS_ENSURE_ARG_POINTER(aUrl);
  NS_ENSURE_ARG_POINTER(aMessageUri);
  std::string partUrl(aUrl);
  size_t section = partUrl.find("/;section");
  // The 9 is the length of "/;section": "/;section=2" becomes "?section=2", so the search below
  // has one form to look for.
  if (section != std::string::npos) partUrl.replace(section, 9, "?section");
  std::string uri(aMessageUri);
  size_t query = partUrl.find("?section");
  // The rest of the URL from the mark onwards is taken over. A message URI ending in "#7" becomes
  // "#7?section=2", or "#7?part=1.2" when the attachment's URL uses the other form.
  if (query != std::string::npos && query > 0) {
    uri += partUrl.substr(query);
  } else {
    size_t part = partUrl.find("part=");
    if (part != std::string::npos) {
      uri += "?";
      uri += partUrl.substr(part);
    }
  }
  uri += "&type=" + EscapeQueryValue(aContentType);
  uri += "&filename=" + EscapeQueryValue(aFileName);
  nsCOMPtr<nsIImapUrl> url;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key, text, mimePart;
  char delimiter = '^';
  nsresult rv = MessageUrl(uri.c_str(), aUrlListener, getter_AddRefs(url), getter_AddRefs(folder), key, text,
                           delimiter, &mimePart);
  if (NS_FAILED(rv)) return rv;
  AppendFetchText(text, "/fetch>UID>", delimiter, folder, key);
  // Nothing is put between key and part, so mimePart has to bring its own separator.
  text.Append(mimePart);
  // When the parser found no part in the combined URI, nothing is opened and the call still
  // succeeds.
  if (mimePart.empty()) return NS_OK;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  rv = mailUrl->SetSpec(text);
  if (NS_FAILED(rv)) return rv;
  mailUrl->SetMsgWindow(aMsgWindow);
  return FetchMessagePart(url, kOpenMimePart, folder, SinkOf(folder), nullptr, aDisplayConsumer, key, mimePart);
}

// Puts the file and its format options on the URL, then has the URL make the listener that
// receives the message.
NS_IMETHODIMP nsImapService::SaveMessageToDisk(const char* aMessageURI, nsIFile* aFile, PRBool aGenerateDummyEnvelope,
                                               nsIUrlListener* aUrlListener, nsIURI** aURL,
                                               PRBool aCanonicalLineEnding, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aMessageURI);
  NS_ENSURE_ARG_POINTER(aFile);
  nsCOMPtr<nsIImapUrl> url;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key, text;
  char delimiter = '^';
  nsresult rv =
      MessageUrl(aMessageURI, aUrlListener, getter_AddRefs(url), getter_AddRefs(folder), key, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMessageUrl> messageUrl = do_QueryInterface(url);
  messageUrl->SetMessageFile(aFile);
  // The envelope choice is given twice, to the URL here and to the save listener below; the two
  // must agree.
  messageUrl->SetAddDummyEnvelope(aGenerateDummyEnvelope);
  messageUrl->SetCanonicalLineEnding(aCanonicalLineEnding);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (HasOffline(folder, KeyOf(key))) mailUrl->SetMsgIsInLocalCache(PR_TRUE);
  nsCOMPtr<nsIStreamListener> saver;
  // The listener is the fetch's consumer and no document shell, so FetchMessage feeds it through a
  // channel.
  rv = mailUrl->GetSaveAsListener(aGenerateDummyEnvelope, aFile, getter_AddRefs(saver));
  if (NS_FAILED(rv)) return rv;
  return FetchMessage(url, kSaveMessageToDisk, folder, SinkOf(folder), aMsgWindow, saver, key, PR_FALSE, nullptr, aURL);
}

// Builds the URL that would fetch the message but does not run it; loading it is up to the caller.
// *aURL is cleared before anything is looked up.
NS_IMETHODIMP nsImapService::GetUrlForUri(const char* aMessageURI, nsIURI** aURL, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aMessageURI);
  NS_ENSURE_ARG_POINTER(aURL);
  *aURL = nullptr;
  nsresult rv;
  std::string uri(aMessageURI);
  if (uri.find(kMessageDisplayType) != std::string::npos) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // Unlike DisplayMessage, this leaves the display type in the URI, so the URL returned still
    // carries it.
    return io->NewURI(nsCString(uri), nullptr, nullptr, aURL);
  }
  nsCOMPtr<nsIImapUrl> url;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key, text;
  char delimiter = '^';
  rv = MessageUrl(aMessageURI, nullptr, getter_AddRefs(url), getter_AddRefs(folder), key, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  AttachUrlSinks(folder, url);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  mailUrl->SetMsgWindow(aMsgWindow);
  if (HasOffline(folder, KeyOf(key))) mailUrl->SetMsgIsInLocalCache(PR_TRUE);
  nsCString spec;
  mailUrl->GetSpec(spec);
  // The same command text that FetchMessage appends, so a later load of this URL names the same
  // message.
  AppendFetchText(spec, "fetch>UID>", delimiter, folder, key);
  rv = mailUrl->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  *aURL = mailUrl.forget().take();
  return NS_OK;
}

// Builds a search command for one folder and hands it straight to a connection, with no consumer
// for a data stream.
NS_IMETHODIMP nsImapService::Search(nsIMsgSearchSession* aSearchSession, nsIMsgWindow* aMsgWindow,
                                    nsIMsgFolder* aMsgFolder, const char* aSearchUri) {
  NS_ENSURE_ARG_POINTER(aSearchSession);
  NS_ENSURE_ARG_POINTER(aMsgFolder);
  NS_ENSURE_ARG_POINTER(aSearchUri);
  // The session doubles as the URL's listener where it implements that interface; otherwise the
  // listener is null.
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(aSearchSession);
  nsCOMPtr<nsIImapUrl> url;
  nsCString text;
  char delimiter = '^';
  nsresult rv = StartImapUrl(nsCString(), getter_AddRefs(url), aMsgFolder, listener, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  AttachUrlSinks(aMsgFolder, url);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  mailUrl->SetSearchSession(aSearchSession);
  mailUrl->SetMsgWindow(aMsgWindow);
  // With no window to show them in, errors of the search are kept quiet.
  if (!aMsgWindow) mailUrl->SetSuppressErrorMsgs(PR_TRUE);
  nsCString name, criteria;
  GetFolderUrlName(aMsgFolder, name);
  // ">" separates the fields of the command, so one inside the criteria must be escaped; it
  // becomes "%3E".
  NS_EscapeString(nsCString(aSearchUri), url_XAlphas, criteria);
  text.Append("/search>UID>");
  text.Append(delimiter);
  text.Append(name);
  text.Append(">");
  text.Append(criteria);
  rv = mailUrl->SetSpec(text);
  if (NS_FAILED(rv)) return rv;
  return GetImapConnectionAndLoadUrl(CurrentThread(), url, nullptr, nullptr);
}

// Feeds a whole message to a consumer without marking it read, since the action is a peek.
// aConvertData has an effect only for a stream listener, because FetchMessage looks at it on that
// way alone.
NS_IMETHODIMP nsImapService::StreamMessage(const char* aMessageURI, nsISupports* aConsumer, nsIMsgWindow* aMsgWindow,
                                           nsIUrlListener* aUrlListener, PRBool aConvertData,
                                           const char* aAdditionalHeader, nsIURI** aURL) {
  NS_ENSURE_ARG_POINTER(aMessageURI);
  nsCOMPtr<nsIImapUrl> url;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key, text;
  char delimiter = '^';
  nsresult rv =
      MessageUrl(aMessageURI, aUrlListener, getter_AddRefs(url), getter_AddRefs(folder), key, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  mailUrl->SetMsgWindow(aMsgWindow);
  // Whatever the message's size, it is fetched whole, and so it may go into the memory cache.
  url->SetFetchPartsOnDemand(PR_FALSE);
  mailUrl->SetAddToMemoryCache(PR_TRUE);
  nsMsgKey msgKey = KeyOf(key);
  PRBool storeOffline = PR_FALSE;
  folder->ShouldStoreMsgOffline(msgKey, &storeOffline);
  nsCOMPtr<nsIImapMessageSink> sink = SinkOf(folder);
  if (sink) sink->SetNotifyDownloadedLines(storeOffline);
  if (HasOffline(folder, msgKey)) mailUrl->SetMsgIsInLocalCache(PR_TRUE);
  return FetchMessage(url, kMsgFetchPeek, folder, sink, aMsgWindow, aConsumer, key, aConvertData, aAdditionalHeader,
                      aURL);
}

// Only looks the header up: no URL is built and nothing is fetched. A part named in the URI is
// ignored.
NS_IMETHODIMP nsImapService::MessageURIToMsgHdr(const char* aURI, nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCString key;
  nsresult rv = ResolveMessageUri(aURI, getter_AddRefs(folder), key);
  if (NS_FAILED(rv)) return rv;
  return folder->GetMessageHeader(KeyOf(key), aHdr);
}

// Passes no consumer, so FetchMessage does not stop at its offline check and goes directly to a
// connection. The folder's message sink is the one put on the URL.
NS_IMETHODIMP nsImapService::DownloadMessagesForOffline(const nsACString& aIds, nsIMsgFolder* aFolder,
                                                        nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aFolder);
  nsCOMPtr<nsIImapUrl> url;
  nsCString text;
  char delimiter = '^';
  nsresult rv = StartImapUrl(nsCString(), getter_AddRefs(url), aFolder, nullptr, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> made;
  rv = FetchMessage(url, kDownloadForOffline, aFolder, SinkOf(aFolder), aMsgWindow, nullptr, aIds, PR_FALSE, nullptr,
                    getter_AddRefs(made));
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(made);
  // Registered only after the fetch was started, so a failed start is told by the return value
  // alone. FetchMessage fills made early, hence the check of rv as well.
  if (NS_SUCCEEDED(rv) && mailUrl && aListener) mailUrl->RegisterListener(aListener);
  return rv;
}

// Takes over loads of the IMAP folder content type, compared without regard to case, and opens a
// mail window on the folder instead. Other types are declined, which leaves them to another
// handler.
NS_IMETHODIMP nsImapService::HandleContent(const char* aContentType, nsIInterfaceRequestor*, nsIRequest* aRequest) {
  if (!aContentType || strcasecmp(aContentType, "x-application-imapfolder") != 0) return NS_ERROR_WONT_HANDLE_CONTENT;
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  if (!channel) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsIURI> uri;
  nsresult rv = channel->GetURI(getter_AddRefs(uri));
  // A call that succeeds but yields no URI must count as a failure too, since the URI is needed
  // below.
  if (NS_FAILED(rv) || !uri) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // The original load ends here, so it stays cancelled even if one of the services below cannot be
  // had.
  aRequest->Cancel(NS_BINDING_ABORTED);
  nsCOMPtr<nsIWindowMediator> mediator = do_GetService(NS_WINDOWMEDIATOR_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString spec;
  uri->GetSpec(spec);
  nsCOMPtr<nsIMessengerWindowService> windows = do_GetService(NS_MESSENGERWINDOWSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // nsMsgKey_None opens the folder without choosing a message in it.
  return windows->OpenMessengerWindowWithUri("mail:3pane", spec.get(), nsMsgKey_None);
}
