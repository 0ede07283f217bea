// Feeds the bytes of one message-copy URL into a destination folder's
// copy listener.
#pragma once

#include "nsCOMPtr.h"
#include "nsICopyMessageListener.h"
#include "nsICopyMessageStreamListener.h"
#include "nsIMsgFolder.h"
#include "nsIStreamListener.h"

#define NS_COPYMESSAGESTREAMLISTENER_CID {0x251ddf15, 0xc6af, 0x4a5e, {0x81, 0x45, 0x73, 0x47, 0x87, 0xcf, 0xf7, 0x56}}

class nsCopyMessageStreamListener final : public nsIStreamListener, public nsICopyMessageStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_DECL_NSICOPYMESSAGESTREAMLISTENER

 private:
  // Private because the object is reference counted: the last Release deletes it, and code outside
  // the class cannot delete it directly.
  ~nsCopyMessageStreamListener() = default;
  // Set by Init; while it is null the stream and copy callbacks return NS_ERROR_NOT_INITIALIZED.
  nsCOMPtr<nsICopyMessageListener> mDestination;
  nsCOMPtr<nsISupports> mListenerData;
  nsCOMPtr<nsIMsgFolder> mSrcFolder;
};
