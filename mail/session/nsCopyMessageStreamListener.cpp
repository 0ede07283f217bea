/*
 * Passes the stream of one message-copy URL on to a destination folder's copy listener. Init has
 * to supply the destination first; OnStartRequest then looks up the message header and begins the
 * copy, OnDataAvailable hands the bytes on, and OnStopRequest closes through EndCopy, which also
 * finishes a move when the URL is one.
 */
#include "nsCopyMessageStreamListener.h"

#include "nsIMsgDBHdr.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIURI.h"
#include "nsImapMoveCoalescer.h"
#include "nsMsgUtils.h"

NS_IMPL_ISUPPORTS(nsCopyMessageStreamListener, nsIStreamListener, nsIRequestObserver, nsICopyMessageStreamListener)

NS_IMETHODIMP nsCopyMessageStreamListener::Init(nsIMsgFolder* aSrcFolder, nsICopyMessageListener* aDestination,
                                                nsISupports* aListenerData) {
  mSrcFolder = aSrcFolder;
  mDestination = aDestination;
  mListenerData = aListenerData;
  return NS_OK;
}

NS_IMETHODIMP nsCopyMessageStreamListener::StartMessage() {
  if (!mDestination) return NS_ERROR_NOT_INITIALIZED;
  return mDestination->StartMessage();
}

NS_IMETHODIMP nsCopyMessageStreamListener::EndMessage(nsMsgKey aKey) {
  if (!mDestination) return NS_ERROR_NOT_INITIALIZED;
  return mDestination->EndMessage(aKey);
}

NS_IMETHODIMP nsCopyMessageStreamListener::OnStartRequest(nsIRequest*, nsISupports* aContext) {
  if (!mDestination) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  nsCOMPtr<nsIMsgMessageUrl> messageUrl = do_QueryInterface(aContext, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString uri;
  // The original spec is preferred for finding the header; when it fails or is empty, the URL's
  // own URI is used instead.
  if (NS_FAILED(messageUrl->GetOriginalSpec(uri)) || uri.IsEmpty()) {
    rv = messageUrl->GetUri(uri);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIMsgDBHdr> message;
  rv = GetMsgDBHdrFromURI(uri.get(), getter_AddRefs(message));
  if (NS_FAILED(rv)) return rv;
  return mDestination->BeginCopy(message);
}

NS_IMETHODIMP nsCopyMessageStreamListener::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream,
                                                           uint32_t, uint32_t aCount) {
  if (!mDestination) return NS_ERROR_NOT_INITIALIZED;
  return mDestination->CopyData(aStream, int32_t(aCount));
}

NS_IMETHODIMP nsCopyMessageStreamListener::OnStopRequest(nsIRequest*, nsISupports* aContext, nsresult aStatus) {
  return EndCopy(aContext, aStatus);
}

NS_IMETHODIMP nsCopyMessageStreamListener::EndCopy(nsISupports* aUrl, nsresult aStatus) {
  if (!mDestination) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  nsCOMPtr<nsIURI> uri = do_QueryInterface(aUrl, &rv);
  if (NS_FAILED(rv)) return rv;
  // Only NS_OK counts: any other code, even a success code, is reported as a failed copy.
  PRBool copySucceeded = aStatus == NS_OK;
  rv = mDestination->EndCopy(copySucceeded);
  // A destination that cannot finish the copy gets no EndMove, and the request still ends with
  // NS_OK.
  if (NS_FAILED(rv)) return NS_OK;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  PRBool isMove = PR_FALSE;
  if (mailUrl) mailUrl->IsUrlType(1 /* move */, &isMove);
  if (!isMove) return NS_OK;
  // An IMAP destination finishes moves itself.
  nsCOMPtr<nsIMsgFolder> destFolder = do_QueryInterface(mDestination);
  if (MsgFolderIsImap(destFolder)) return NS_OK;
  // A failed copy gets here too, so the outcome is passed a second time.
  mDestination->EndMove(copySucceeded);
  return NS_OK;
}
