/*
 * Serves one IMAP URL to a stream listener, from the memory cache when it can and otherwise
 * through a server connection. SetURI must come before AsyncOpen, which checks the port and the
 * action and then asks for a cache entry. OnCacheEntryAvailable gets the answer and either pumps
 * cached bytes to the listener or hands the URL to the server, with a tee that fills a new entry.
 * Close ends the load: it settles the cache entry or the folder's state and unhooks the channel
 * from its URL.
 */
#include "nsImapMockChannel.h"

#include "nsISyncStreamListener.h"

#include "nsIIOService.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapProtocol.h"
#include "nsIImapService.h"
#include "nsIInputStream.h"
#include "nsIInputStreamPump.h"
#include "nsIMsgFolder.h"
#include "nsIOutputStream.h"
#include "nsISocketTransport.h"
#include "nsIStreamListenerTee.h"
#include "nsIInterfaceRequestor.h"
#include "nsILoadGroup.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIThread.h"
#include "nsImapUrl.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

// QueryInterface answers only for the interfaces listed here, so a new base class in the header
// needs an entry too, or do_QueryInterface to it yields null.
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapMockChannel, nsIImapMockChannel, nsIChannel, nsIRequest, nsICacheListener,
                             nsITransportEventSink, nsISupportsWeakReference)

using namespace nsImapActions;

nsImapMockChannel::nsImapMockChannel() = default;

// The result is borrowed: mProgressSink owns the reference, and SetNotificationCallbacks drops it.
nsIProgressEventSink* nsImapMockChannel::ProgressSink() {
  // The flag tells "not looked up yet" from "looked up, none found", so a channel without a sink
  // does not repeat the search at every status.
  if (mProgressSinkSought) return mProgressSink;
  mProgressSinkSought = true;
  if (mCallbacks) mCallbacks->GetInterface(NS_GET_IID(nsIProgressEventSink), getter_AddRefs(mProgressSink));
  if (!mProgressSink && mLoadGroup) {
    nsCOMPtr<nsIInterfaceRequestor> groupCallbacks;
    mLoadGroup->GetNotificationCallbacks(getter_AddRefs(groupCallbacks));
    if (groupCallbacks) groupCallbacks->GetInterface(NS_GET_IID(nsIProgressEventSink), getter_AddRefs(mProgressSink));
  }
  return mProgressSink;
}

NS_IMETHODIMP nsImapMockChannel::OnTransportStatus(nsITransport*, nsresult aStatus, uint64_t, uint64_t) {
  // A cancelled load, a background load and a channel without a URL stay silent. That is not an
  // error for the transport, hence NS_OK.
  if (NS_FAILED(mStatus) || (mLoadFlags & nsIRequest::LOAD_BACKGROUND) || !mUrl) return NS_OK;
  // Bytes going out and coming in are the engine's own progress.
  if (aStatus == nsISocketTransport::STATUS_SENDING_TO || aStatus == nsISocketTransport::STATUS_RECEIVING_FROM) return NS_OK;
  nsIProgressEventSink* sink = ProgressSink();
  if (!sink) return NS_OK;
  nsCString host;
  nsCOMPtr<nsIURI> uri = do_QueryInterface(mUrl);
  if (uri) uri->GetHost(host);
  NS_ConvertUTF8toUTF16 hostText(host);
  return sink->OnStatus(this, mContext, aStatus, hostText.get());
}

nsImapMockChannel::~nsImapMockChannel() {
  // A channel dropped without Close would otherwise leave its URL pointing at a dead object, since
  // the URL holds no reference.
  if (!mChannelClosed) Close();
}

NS_IMETHODIMP nsImapMockChannel::SetURI(nsIURI* aUrl) {
  // An object that is not an IMAP URL leaves mUrl null and still returns NS_OK; AsyncOpen is where
  // that gets refused.
  mUrl = do_QueryInterface(aUrl);
  // Only the first URI becomes the original one. A later SetURI changes what is loaded but not
  // what GetOriginalURI reports.
  if (!mOriginalUri) mOriginalUri = aUrl;
  return NS_OK;
}

nsresult nsImapMockChannel::CacheKey(nsIImapUrl* aUrl, nsACString& aKey) {
  aKey.clear();
  nsCOMPtr<nsIURI> uri = do_QueryInterface(aUrl);
  if (!uri) return NS_ERROR_NULL_POINTER;
  // -1 stands for "not known" and stays when there is no folder sink. It is written as "-1", not
  // as the ffffffff that the hex form would give.
  int32_t uidValidity = -1;
  nsCOMPtr<nsIImapMailFolderSink> folder;
  if (NS_SUCCEEDED(aUrl->GetImapMailFolderSink(getter_AddRefs(folder))) && folder) folder->GetUidValidity(&uidValidity);
  char hex[16];
  snprintf(hex, sizeof hex, "%x", uint32_t(uidValidity));
  aKey.assign(uidValidity == -1 ? "-1" : hex);
  nsCString spec;
  uri->GetSpec(spec);
  size_t query = spec.find('?');
  if (query != nsCString::npos) {
    std::string_view rest(spec.data() + query, spec.size() - query);
    // The whole query must match, so "?header=filter&x=1" keeps its query and gets a key of its
    // own. With the two queries cut, these URLs share the entry of the plain message.
    if (rest == "?header=filter" || rest == "?header=attach") spec.Truncate(query);
  }
  aKey.append(spec);
  return NS_OK;
}

// A cached read is told to the folder as a URL that runs and ends.
void nsImapMockChannel::NotifyCachedRead(bool aStarting) {
  // Close reads this flag to choose its path, so it is set even when there is no folder to tell.
  // Clearing it keeps a second Close from reporting the end again.
  mReadingFromCache = aStarting;
  nsCOMPtr<nsIImapMailFolderSink> folder;
  if (mUrl && NS_SUCCEEDED(mUrl->GetImapMailFolderSink(getter_AddRefs(folder))) && folder) {
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mUrl);
    folder->SetUrlState(nullptr, mailUrl, aStarting, NS_OK);
  }
}

NS_IMETHODIMP nsImapMockChannel::AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) {
  if (!mUrl) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIURI> uri = do_QueryInterface(mUrl);
  // -1 remains when the URL names no port, meaning the protocol's default port.
  int32_t port = -1;
  uri->GetPort(&port);
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool allowed = PR_FALSE;
  rv = io->AllowPort(port, "imap", &allowed);
  if (NS_FAILED(rv) || !allowed) return NS_ERROR_PORT_ACCESS_NOT_ALLOWED;
  // Both are stored before any read starts, because the cache callback and the connection take
  // them from the members.
  mListener = aListener;
  mContext = aContext;
  // A link may only show a folder or a message, never delete, copy or
  // save one.
  PRBool link = PR_FALSE;
  mUrl->GetExternalLinkUrl(&link);
  nsImapAction action = 0;
  mUrl->GetImapAction(&action);
  if (link && action != kSelectFolder && action != kMsgFetch && action != kOpenMimePart && action != kMsgFetchPeek)
    return NS_ERROR_FAILURE;
  // A download for offline use skips the memory cache both ways: it is neither read from an entry
  // nor teed into one.
  if (action == kDownloadForOffline) return ReadFromImapConnection();
  // NS_OK here means only that the lookup has begun; OnCacheEntryAvailable carries on from there.
  // If the lookup cannot even start, the connection is used at once.
  if (NS_FAILED(OpenCacheEntry())) return ReadFromImapConnection();
  return NS_OK;
}

nsresult nsImapMockChannel::OpenCacheEntry() {
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsICacheSession> session;
  rv = service->GetCacheSession(getter_AddRefs(session));
  if (NS_FAILED(rv)) return rv;
  nsCString key;
  rv = CacheKey(mUrl, key);
  if (NS_FAILED(rv)) return rv;
  // Read and write access is requested, but the access granted is what tells a new entry from a
  // filled one in the callback.
  return session->AsyncOpenCacheEntry(key, nsICache::ACCESS_READ_WRITE, this);
}

NS_IMETHODIMP nsImapMockChannel::OnCacheEntryAvailable(nsICacheEntryDescriptor* aEntry, nsCacheAccessMode aAccess,
                                                       nsresult aStatus) {
  // The lookup may finish after Close has dropped the listener. Nothing may start then, and the
  // entry is doomed so that no later load finds it unfilled.
  if (mChannelClosed) {
    if (aEntry) aEntry->Doom();
    return NS_OK;
  }
  // Without an entry the load still goes ahead, only with nothing stored.
  if (NS_FAILED(aStatus) || !aEntry) return ReadFromImapConnection();
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mUrl);
  // The URL carries the entry from here on; Close fetches it back from there to mark it valid.
  mailUrl->SetMemCacheEntry(aEntry);
  // Write access without read access means the entry holds no data yet. Read and write together
  // means an existing entry, which is handled below.
  if ((aAccess & nsICache::ACCESS_WRITE) && !(aAccess & nsICache::ACCESS_READ)) {
    // A new entry: what the connection shows is stored as it goes.
    nsCOMPtr<nsIOutputStream> out;
    nsresult rv;
    nsCOMPtr<nsIStreamListenerTee> tee = do_CreateInstance(NS_STREAMLISTENERTEE_CONTRACTID, &rv);
    // Each step has to succeed before mListener is replaced. If one fails, the original listener
    // stays and the message is shown without being cached.
    if (NS_SUCCEEDED(rv) && NS_SUCCEEDED(aEntry->OpenOutputStream(0, getter_AddRefs(out))) &&
        NS_SUCCEEDED(tee->Init(mListener, out)))
      mListener = tee;
    return ReadFromImapConnection();
  }
  nsresult rv = ReadFromMemCache(aEntry);
  if (NS_SUCCEEDED(rv)) {
    // The pump delivers through the event loop, so the folder hears of the start before the
    // listener gets any data.
    NotifyCachedRead(true);
    if (aAccess & nsICache::ACCESS_WRITE) aEntry->MarkValid();
    return NS_OK;
  }
  // An unusable entry is doomed and also taken off the URL, so that Close does not mark it valid.
  // This load is not teed, so a later one fills a new entry.
  aEntry->Doom();
  mailUrl->SetMemCacheEntry(nullptr);
  return ReadFromImapConnection();
}

// A whole message is served only when it was cached whole and unaltered.
nsresult nsImapMockChannel::ReadFromMemCache(nsICacheEntryDescriptor* aEntry) {
  nsCString key;
  aEntry->GetKey(key);
  // CacheKey has already cut the two header queries, so those URLs count as whole messages here. A
  // key that still has a '?', such as one ending in "?part=1.2", skips the "Not Modified" test and
  // takes its stored content type instead.
  if (key.find('?') == nsCString::npos) {
    nsCString modified;
    aEntry->GetMetaDataElement("ContentModified", modified);
    if (modified != "Not Modified") return NS_ERROR_FAILURE;
  } else {
    nsCString type;
    if (NS_SUCCEEDED(aEntry->GetMetaDataElement("contentType", type)) && !type.empty()) mContentType = type;
  }
  uint32_t size = 0;
  aEntry->GetDataSize(&size);
  // An entry without data would reach the listener as an empty message, so it counts as a failure
  // and the caller turns to the connection.
  if (!size) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIInputStream> in;
  nsresult rv = aEntry->OpenInputStream(0, getter_AddRefs(in));
  if (NS_FAILED(rv) || !in) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIInputStreamPump> pump;
  rv = NS_NewInputStreamPump(getter_AddRefs(pump), in);
  if (NS_FAILED(rv)) return rv;
  rv = pump->AsyncRead(mListener, mContext);
  if (NS_FAILED(rv)) return rv;
  // Kept only once the read is running, so that Cancel, Suspend and Resume have a pump to act on.
  mCacheRequest = pump;
  mUrl->SetMsgLoadingFromCache(PR_TRUE);
  return NS_OK;
}

nsresult nsImapMockChannel::ReadFromImapConnection() {
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mUrl);
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = mailUrl->GetServer(getter_AddRefs(server));
  // A URL that cannot name its server itself may still have a folder that can.
  if (NS_FAILED(rv) || !server) {
    nsCOMPtr<nsIMsgFolder> folder;
    mailUrl->GetFolder(getter_AddRefs(folder));
    if (folder) rv = folder->GetServer(getter_AddRefs(server));
  }
  nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
  // The query also gives null for a null server or one that is not IMAP. rv may be a success code
  // in those cases, so a failure is returned in its place.
  if (!imap) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // Set before the URL is handed over, so that whoever runs it can find the channel; Close undoes
  // it.
  mUrl->SetMockChannel(this);
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  // As the consumer the channel stays alive while its URL waits in the
  // server's queue: the URL does not hold it.
  return imap->GetImapConnectionAndLoadUrl(thread, mailUrl, static_cast<nsIImapMockChannel*>(this));
}

NS_IMETHODIMP nsImapMockChannel::Close() {
  // A cached read has a start to balance with an end at the folder. Otherwise, an entry still on
  // the URL was filled by the tee, and it is marked valid so that later loads can read it.
  if (mReadingFromCache) {
    NotifyCachedRead(false);
  } else if (mUrl) {
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mUrl);
    nsCOMPtr<nsICacheEntryDescriptor> entry;
    if (mailUrl && NS_SUCCEEDED(mailUrl->GetMemCacheEntry(getter_AddRefs(entry))) && entry) entry->MarkValid();
  }
  if (mUrl) {
    nsIImapMockChannel* current = nullptr;
    mUrl->GetMockChannel(&current);
    // The URL may have been given another channel in the meantime, and that one must stay
    // attached.
    if (current == this) mUrl->SetMockChannel(nullptr);
    // GetMockChannel hands back a counted reference in a raw pointer, so it is released by hand.
    if (current) NS_RELEASE(current);
  }
  // Dropping the listener makes IsPending false, and mChannelClosed turns away a cache answer that
  // comes late.
  mListener = nullptr;
  mCacheRequest = nullptr;
  mChannelClosed = true;
  return NS_OK;
}

NS_IMETHODIMP nsImapMockChannel::SetImapProtocol(nsIImapProtocol* aProtocol) {
  mProtocol = nullptr;
  // Held weakly, so the channel does not keep the protocol object alive.
  if (aProtocol) mProtocol = do_GetWeakReference(aProtocol);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetChannelListener(nsIStreamListener** aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  // This is the tee once a new cache entry is being filled, so data sent to it reaches both the
  // consumer and the cache. After Close it is null.
  NS_IF_ADDREF(*aListener = mListener);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetChannelContext(nsISupports** aContext) {
  NS_ENSURE_ARG_POINTER(aContext);
  NS_IF_ADDREF(*aContext = mContext);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetSecurityInfo(nsISupports* aSecurityInfo) {
  mSecurityInfo = aSecurityInfo;
  return NS_OK;
}

// Channel and request ---------------------------------------------------

NS_IMETHODIMP nsImapMockChannel::GetOriginalURI(nsIURI** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_IF_ADDREF(*aURI = mOriginalUri);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetOriginalURI(nsIURI* aURI) {
  mOriginalUri = aURI;
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetURI(nsIURI** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  *aURI = nullptr;
  if (!mUrl) return NS_OK;
  // QueryInterface adds the reference the caller must release.
  return mUrl->QueryInterface(NS_GET_IID(nsIURI), reinterpret_cast<void**>(aURI));
}
NS_IMETHODIMP nsImapMockChannel::GetOwner(nsISupports** aOwner) {
  NS_ENSURE_ARG_POINTER(aOwner);
  NS_IF_ADDREF(*aOwner = mOwner);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetOwner(nsISupports* aOwner) {
  mOwner = aOwner;
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) {
  NS_ENSURE_ARG_POINTER(aCallbacks);
  NS_IF_ADDREF(*aCallbacks = mCallbacks);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) {
  mCallbacks = aCallbacks;
  // The old sink came from the previous callbacks, so the next status has to look it up afresh.
  mProgressSink = nullptr;
  mProgressSinkSought = false;
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetSecurityInfo(nsISupports** aSecurityInfo) {
  NS_ENSURE_ARG_POINTER(aSecurityInfo);
  NS_IF_ADDREF(*aSecurityInfo = mSecurityInfo);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetContentType(nsACString& aType) {
  // A type set by a caller or read from a cached part wins. Otherwise the action decides, and the
  // folder type is the one the module registers a content handler for.
  if (!mContentType.empty()) {
    aType.assign(mContentType);
    return NS_OK;
  }
  nsImapAction action = 0;
  if (mUrl) mUrl->GetImapAction(&action);
  aType.assign(action == kSelectFolder ? "x-application-imapfolder" : "message/rfc822");
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetContentType(const nsACString& aType) {
  mContentType.assign(aType);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetContentCharset(nsACString& aCharset) {
  aCharset.assign(mCharset);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetContentCharset(const nsACString& aCharset) {
  mCharset.assign(aCharset);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetContentLength(int32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = mContentLength;
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetContentLength(int32_t aLength) {
  mContentLength = aLength;
  return NS_OK;
}
// Read as it arrives: the caller's reads turn this thread's event loop.
NS_IMETHODIMP nsImapMockChannel::Open(nsIInputStream** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsISyncStreamListener> listener = do_CreateInstance(NS_SYNCSTREAMLISTENER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // On failure the caller gets the error and a null stream.
  rv = AsyncOpen(listener, nullptr);
  if (NS_FAILED(rv)) return rv;
  return listener->GetInputStream(aResult);
}

NS_IMETHODIMP nsImapMockChannel::GetName(nsACString& aName) {
  aName.clear();
  nsCOMPtr<nsIURI> uri = do_QueryInterface(mUrl);
  return uri ? uri->GetSpec(aName) : NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::IsPending(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mListener != nullptr;
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetStatus(nsresult* aStatus) {
  NS_ENSURE_ARG_POINTER(aStatus);
  *aStatus = mStatus;
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::Cancel(nsresult aStatus) {
  // A failure code here also silences OnTransportStatus.
  mStatus = aStatus;
  if (mCacheRequest) mCacheRequest->Cancel(aStatus);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::Suspend() { return mCacheRequest ? mCacheRequest->Suspend() : NS_OK; }
NS_IMETHODIMP nsImapMockChannel::Resume() { return mCacheRequest ? mCacheRequest->Resume() : NS_OK; }
NS_IMETHODIMP nsImapMockChannel::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  NS_ENSURE_ARG_POINTER(aLoadGroup);
  NS_IF_ADDREF(*aLoadGroup = mLoadGroup);
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  mLoadGroup = aLoadGroup;
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::GetLoadFlags(nsLoadFlags* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  *aFlags = mLoadFlags;
  return NS_OK;
}
NS_IMETHODIMP nsImapMockChannel::SetLoadFlags(nsLoadFlags aFlags) {
  mLoadFlags = aFlags;
  return NS_OK;
}
