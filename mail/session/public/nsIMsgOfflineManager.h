// Taking the client offline or online in one step ("@zoduvid.ezu/messenger/
// offline-manager;1"), and the progress object of mail operations with a
// dialog ("@zoduvid.ezu/messenger/progress;1").
#pragma once
#include "nsISupports.h"
#include "nsIWebProgress.h"

class nsIDOMWindow;
class nsIMsgWindow;
class nsIPrompt;

#define NS_IMSGOFFLINEMANAGER_IID {0x5e885fec, 0x09b0, 0x11d5, {0xa5, 0xbf, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}
#define NS_IMSGPROGRESS_IID {0x6f9f2a4e, 0x7c1b, 0x4f6e, {0x8c, 0x15, 0x3a, 0x52, 0xe0, 0x9d, 0x41, 0x7b}}
#define NS_MSGOFFLINEMANAGER_CONTRACTID "@zoduvid.ezu/messenger/offline-manager;1"
#define NS_MSGPROGRESS_CONTRACTID "@zoduvid.ezu/messenger/progress;1"
#define NS_MESSENGERCONTENTHANDLER_CONTRACTID \
  "@zoduvid.ezu/uriloader/content-handler;1?type=application/x-message-display"

class nsIMsgOfflineManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGOFFLINEMANAGER_IID)
  NS_IMETHOD GetWindow(nsIMsgWindow** aWindow) = 0;
  NS_IMETHOD SetWindow(nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD GetInProgress(PRBool* aInProgress) = 0;
  NS_IMETHOD SetInProgress(PRBool aInProgress) = 0;
  NS_IMETHOD GoOnline(PRBool aSendUnsentMessages, PRBool aPlaybackOfflineImapOperations,
                      nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD SynchronizeForOffline(PRBool aDownloadNews, PRBool aDownloadMail, PRBool aSendUnsentMessages,
                                   PRBool aGoOfflineWhenDone, nsIMsgWindow* aMsgWindow) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgOfflineManager, NS_IMSGOFFLINEMANAGER_IID)

class nsIMsgProgress : public nsIWebProgressListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGPROGRESS_IID)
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
