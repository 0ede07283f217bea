// The progress object of a long mail operation (a send, going offline, a
// quit with tasks): it opens and closes the progress dialog, passes the
// web-progress calls it hears to its own listeners, gives the dialog's
// prompter and tells whether the user cancelled.
#pragma once
#include "nsIWebProgress.h"

class nsIDOMWindow;
class nsIMsgWindow;
class nsIPrompt;

#define NS_IMSGPROGRESS_IID {0x6a1b6e70, 0x2b4a, 0x4d3c, {0x9f, 0x41, 0x0c, 0x55, 0x1e, 0x93, 0x7a, 0x20}}

class nsIMsgProgress : public nsIWebProgressListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGPROGRESS_IID)
  // aParameters follow this object in the dialog's arguments.
  NS_IMETHOD OpenProgressDialog(nsIDOMWindow* aParent, nsIMsgWindow* aMsgWindow, const char* aDialogURL,
                                PRBool aModal, nsISupports* aParameters) = 0;
  NS_IMETHOD CloseProgressDialog(PRBool aForceClose) = 0;
  NS_IMETHOD RegisterListener(nsIWebProgressListener* aListener) = 0;
  NS_IMETHOD UnregisterListener(nsIWebProgressListener* aListener) = 0;
  NS_IMETHOD GetPrompter(nsIPrompt** aPrompt) = 0;
  NS_IMETHOD GetProcessCanceledByUser(PRBool* aCanceled) = 0;
  NS_IMETHOD SetProcessCanceledByUser(PRBool aCanceled) = 0;
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** aWindow) = 0;
  NS_IMETHOD SetMsgWindow(nsIMsgWindow* aWindow) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgProgress, NS_IMSGPROGRESS_IID)
