// The channel of an "imap:" URL (see nsIImapMockChannel.h). AsyncOpen:
// the port must be allowed; a link may only show or fetch a message; then
// the folder's offline store, the memory cache, or a connection. Main
// thread only.
#pragma once
#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsIImapMockChannel.h"
#include "nsIImapUrl.h"
#include "nsIProgressEventSink.h"
#include "nsITransport.h"
#include "nsIStreamListener.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

#define NS_IMAPMOCKCHANNEL_CID {0x4eca51df, 0x6734, 0x11d3, {0x98, 0x9a, 0x00, 0x10, 0x83, 0x01, 0x0e, 0x9b}}

class nsILoadGroup;
class nsIInterfaceRequestor;

class nsImapMockChannel final : public nsIImapMockChannel,
                                public nsICacheListener,
                                public nsITransportEventSink,
                                public nsSupportsWeakReference {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSICHANNEL
  nsImapMockChannel();

  NS_IMETHOD SetURI(nsIURI* aUrl) override;
  NS_IMETHOD Close() override;
  NS_IMETHOD SetImapProtocol(nsIImapProtocol* aProtocol) override;
  NS_IMETHOD GetChannelListener(nsIStreamListener** aListener) override;
  NS_IMETHOD GetChannelContext(nsISupports** aContext) override;
  NS_IMETHOD SetSecurityInfo(nsISupports* aSecurityInfo) override;

  // nsITransportEventSink: the connection's transport status, told to the
  // progress sink with the URL's host. Main thread.
  NS_DECL_NSITRANSPORTEVENTSINK
  // The progress sink of the notification callbacks, else of the load
  // group's; looked up once. Main thread.
  nsIProgressEventSink* ProgressSink();

  // nsICacheListener
  NS_IMETHOD OnCacheEntryAvailable(nsICacheEntryDescriptor* aEntry, nsCacheAccessMode aAccess,
                                   nsresult aStatus) override;

  // The memory-cache key of a URL: the folder's UID validity in hex,
  // then the text, the "?header=filter" and "?header=attach" queries cut.
  static nsresult CacheKey(nsIImapUrl* aUrl, nsACString& aKey);

 private:
  ~nsImapMockChannel() override;
  nsresult OpenCacheEntry();
  // A message the folder holds offline, read from its store without a
  // connection; fails when the URL is not marked as held there or the
  // store does not hold the message.
  nsresult ReadFromLocalCache();
  nsresult ReadFromMemCache(nsICacheEntryDescriptor* aEntry);
  // Reads through a pump into the channel's listener; the channel is the
  // request the listener sees, and it closes when the read ends.
  nsresult PumpToListener(nsIInputStream* aStream, int64_t aOffset, int64_t aLength);
  nsresult ReadFromImapConnection();
  void NotifyCachedRead(bool aStarting);

  nsCOMPtr<nsIImapUrl> mUrl;
  nsCOMPtr<nsIURI> mOriginalUri;
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsISupports> mContext;
  nsCOMPtr<nsILoadGroup> mLoadGroup;
  nsCOMPtr<nsISupports> mOwner;
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;
  nsCOMPtr<nsISupports> mSecurityInfo;
  nsCString mContentType;
  nsCString mCharset;
  int32_t mContentLength = -1;
  nsLoadFlags mLoadFlags = 0;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIRequest> mCacheRequest;  // the pump of a cached read
  nsCOMPtr<nsIWeakReference> mProtocol;
  nsCOMPtr<nsIProgressEventSink> mProgressSink;
  bool mProgressSinkSought = false;
  bool mChannelClosed = false;
  bool mReadingFromCache = false;
};
