// The new-mail alert window: shown when a folder's biff state turns to new
// mail, once at a time.
#pragma once

#include "nsCOMPtr.h"
#include "nsIAtom.h"
#include "nsIMsgFolder.h"
#include "nsIDOMWindow.h"
#include "nsIFolderListener.h"
#include "nsIObserver.h"
#include "nsIWeakReference.h"

class nsIDOMWindow;
class nsIMsgFolder;

#define NS_MESSENGERUNIXINTEGRATION_CID {0xf62f3d3a, 0x1dd1, 0x11b2, {0xa5, 0x16, 0xef, 0xad, 0xb1, 0x31, 0x61, 0x5c}}

// Takes part both as a folder listener and as an observer, and supports weak references, so a
// service can register it without keeping it alive.
class nsMessengerUnixIntegration final : public nsIFolderListener,
                                         public nsIObserver,
                                         public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIFOLDERLISTENER
  NS_DECL_NSIOBSERVER

  nsMessengerUnixIntegration() = default;
  nsresult Init();

 private:
  // Private, so the object ends only through its last Release(); a stack instance or a plain
  // delete from outside will not compile.
  ~nsMessengerUnixIntegration() = default;
  void ShowNewMailAlert(nsIMsgFolder* aFolder);

  nsCOMPtr<nsIAtom> mBiffStateAtom;
  nsCOMPtr<nsIMsgFolder> mFolderWithNewMail;
  nsCOMPtr<nsIDOMWindow> mAlertWindow;
  bool mAlertShowing = false;
};
