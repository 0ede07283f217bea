// A channel over an input stream: the "input-stream-channel" component,
// and the file channel (the same over a local file, opened on demand).
// Data reaches the listener through an input stream pump on the thread
// that called AsyncOpen, with this channel as the request.
#pragma once
#include "nsCOMPtr.h"
#include "nsIChannel.h"
#include "nsIInputStreamPump.h"
#include "nsIInterfaceRequestor.h"
#include "nsIStreamListener.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIURI.h"

class nsInputStreamChannel final : public nsIChannel, public nsIInputStreamChannel, public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSICHANNEL
  NS_IMETHOD SetURI(nsIURI* aURI) override;
  NS_IMETHOD GetContentStream(nsIInputStream** aStream) override;
  NS_IMETHOD SetContentStream(nsIInputStream* aStream) override;
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER

  nsInputStreamChannel() = default;
  // A file channel: the content comes from aFile when the channel opens.
  nsInputStreamChannel(nsIURI* aURI, nsIFile* aFile);

 private:
  ~nsInputStreamChannel() = default;
  nsresult OpenContentStream(nsIInputStream** aResult);

  nsCOMPtr<nsIURI> mURI;
  nsCOMPtr<nsIURI> mOriginalURI;
  nsCOMPtr<nsIFile> mFile;
  nsCOMPtr<nsIInputStream> mStream;
  nsCOMPtr<nsISupports> mOwner;
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;
  nsCOMPtr<nsILoadGroup> mLoadGroup;
  nsCOMPtr<nsIInputStreamPump> mPump;
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsISupports> mListenerContext;
  nsCString mContentType;
  nsCString mContentCharset;
  int32_t mContentLength = -1;
  nsLoadFlags mLoadFlags = LOAD_NORMAL;
  nsresult mStatus = NS_OK;
  bool mOpened = false;
};
