/*
 * Serves a ready stream or a local file as a channel and stands between the pump and the listener.
 * OpenContentStream picks the source; Open hands that stream to the caller, while AsyncOpen feeds
 * it to a pump with the channel itself as listener. The pump's callbacks are then passed on with
 * the channel as the request, so that the listener and the load group know one object. mOpened
 * allows a single successful open, and OnStopRequest drops the listener, its context and the pump.
 */
#include "nsInputStreamChannel.h"

#include "nsIFile.h"
#include "nsNetUtil.h"

NS_IMPL_ISUPPORTS(nsInputStreamChannel, nsIChannel, nsIRequest, nsIInputStreamChannel, nsIStreamListener,
                  nsIRequestObserver)

nsInputStreamChannel::nsInputStreamChannel(nsIURI* aURI, nsIFile* aFile) : mURI(aURI), mFile(aFile) {
  PRInt64 size = 0;
  // The length is an int32_t with -1 for unknown: a 1000-byte file sets 1000, while one of
  // 3000000000 bytes, or a failed size query, leaves -1.
  if (aFile && NS_SUCCEEDED(aFile->GetFileSize(&size)) && size >= 0 && size <= INT32_MAX)
    mContentLength = int32_t(size);
}

NS_IMETHODIMP nsInputStreamChannel::SetURI(nsIURI* aURI) {
  // The URI and the stream can be replaced just until the channel is opened; a later change would
  // not reach the stream already handed out.
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  mURI = aURI;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetContentStream(nsIInputStream** aStream) {
  NS_IF_ADDREF(*aStream = mStream.get());
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetContentStream(nsIInputStream* aStream) {
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  mStream = aStream;
  return NS_OK;
}

// A file takes precedence over a stream set with SetContentStream, and each successful call opens
// it anew. With neither, the channel cannot open. On success aResult carries a reference the
// caller owns.
nsresult nsInputStreamChannel::OpenContentStream(nsIInputStream** aResult) {
  if (mFile) {
    PRBool exists = PR_FALSE;
    // A failed check is reported like a missing file.
    if (NS_FAILED(mFile->Exists(&exists)) || !exists) return NS_ERROR_FILE_NOT_FOUND;
    return NS_NewLocalFileInputStream(aResult, mFile);
  }
  if (!mStream) return NS_ERROR_NOT_INITIALIZED;
  NS_ADDREF(*aResult = mStream.get());
  return NS_OK;
}

// nsIRequest
NS_IMETHODIMP nsInputStreamChannel::GetName(nsACString& aName) {
  aName.clear();
  return mURI ? mURI->GetSpec(aName) : NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::IsPending(PRBool* aResult) {
  *aResult = mPump != nullptr;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetStatus(nsresult* aStatus) {
  *aStatus = mStatus;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::Cancel(nsresult aStatus) {
  // The first failure sticks. A success code would not mark the load as cancelled, so
  // Cancel(NS_OK) records NS_BINDING_ABORTED instead.
  if (NS_SUCCEEDED(mStatus)) mStatus = NS_FAILED(aStatus) ? aStatus : NS_BINDING_ABORTED;
  if (mPump) mPump->Cancel(mStatus);
  return NS_OK;
}
// Pausing acts on the pump, so it is unavailable before AsyncOpen, after the load ends and for a
// channel opened with Open.
NS_IMETHODIMP nsInputStreamChannel::Suspend() { return mPump ? mPump->Suspend() : NS_ERROR_NOT_AVAILABLE; }
NS_IMETHODIMP nsInputStreamChannel::Resume() { return mPump ? mPump->Resume() : NS_ERROR_NOT_AVAILABLE; }
NS_IMETHODIMP nsInputStreamChannel::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  NS_IF_ADDREF(*aLoadGroup = mLoadGroup.get());
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  mLoadGroup = aLoadGroup;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetLoadFlags(nsLoadFlags* aLoadFlags) {
  *aLoadFlags = mLoadFlags;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetLoadFlags(nsLoadFlags aLoadFlags) {
  mLoadFlags = aLoadFlags;
  return NS_OK;
}

// nsIChannel
NS_IMETHODIMP nsInputStreamChannel::GetOriginalURI(nsIURI** aURI) {
  NS_IF_ADDREF(*aURI = mOriginalURI ? mOriginalURI.get() : mURI.get());
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetOriginalURI(nsIURI* aURI) {
  mOriginalURI = aURI;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetURI(nsIURI** aURI) {
  NS_IF_ADDREF(*aURI = mURI.get());
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetOwner(nsISupports** aOwner) {
  NS_IF_ADDREF(*aOwner = mOwner.get());
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetOwner(nsISupports* aOwner) {
  mOwner = aOwner;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) {
  NS_IF_ADDREF(*aCallbacks = mCallbacks.get());
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) {
  mCallbacks = aCallbacks;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetSecurityInfo(nsISupports** aSecurityInfo) {
  *aSecurityInfo = nullptr;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetContentType(nsACString& aType) {
  aType = mContentType.empty() ? nsCString("application/octet-stream") : mContentType;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetContentType(const nsACString& aType) {
  mContentType = aType;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetContentCharset(nsACString& aCharset) {
  aCharset = mContentCharset;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetContentCharset(const nsACString& aCharset) {
  mContentCharset = aCharset;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::GetContentLength(int32_t* aLength) {
  *aLength = mContentLength;
  return NS_OK;
}
NS_IMETHODIMP nsInputStreamChannel::SetContentLength(int32_t aLength) {
  mContentLength = aLength;
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamChannel::Open(nsIInputStream** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  nsresult rv = OpenContentStream(aResult);
  // A failed open leaves the channel unopened, so a stream can be set and Open tried again.
  if (NS_SUCCEEDED(rv)) mOpened = true;
  return rv;
}

NS_IMETHODIMP nsInputStreamChannel::AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  nsCOMPtr<nsIInputStream> stream;
  nsresult rv = OpenContentStream(getter_AddRefs(stream));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStreamPump> pump;
  rv = NS_NewInputStreamPump(getter_AddRefs(pump), stream, -1, -1, 0, 0, PR_TRUE);
  if (NS_FAILED(rv)) return rv;
  rv = pump->AsyncRead(this, nullptr);
  if (NS_FAILED(rv)) return rv;
  // State changes come after the last step that can return an error, so a failed call leaves no
  // listener behind and mOpened still false.
  mOpened = true;
  mPump = pump;
  mListener = aListener;
  mListenerContext = aContext;
  if (mLoadGroup) mLoadGroup->AddRequest(this, aContext);
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamChannel::OnStartRequest(nsIRequest*, nsISupports*) {
  return mListener ? mListener->OnStartRequest(this, mListenerContext) : NS_OK;
}

NS_IMETHODIMP nsInputStreamChannel::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream,
                                                    uint32_t aOffset, uint32_t aCount) {
  return mListener ? mListener->OnDataAvailable(this, mListenerContext, aStream, aOffset, aCount) : NS_OK;
}

NS_IMETHODIMP nsInputStreamChannel::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  // A status set by Cancel wins over the one the pump reports.
  if (NS_SUCCEEDED(mStatus)) mStatus = aStatus;
  nsCOMPtr<nsIStreamListener> listener;
  // Moved to locals first: the members are empty while the listener runs, and the channel's
  // reference to it goes when this method returns.
  listener.swap(mListener);
  nsCOMPtr<nsISupports> context;
  context.swap(mListenerContext);
  if (listener) listener->OnStopRequest(this, context, mStatus);
  if (mLoadGroup) mLoadGroup->RemoveRequest(this, context, mStatus);
  // Cleared last, so IsPending still answers true while the listener and the load group are told
  // of the end.
  mPump = nullptr;
  return NS_OK;
}
