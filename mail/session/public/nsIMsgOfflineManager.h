// Taking the client offline or online in one step ("@zoduvid.ezu/messenger/
// offline-manager;1"), and the progress object of mail operations with a
// dialog ("@zoduvid.ezu/messenger/progress;1").
#pragma once
#include "nsISupports.h"
#include "nsIMsgProgress.h"

class nsIMsgWindow;

// The IID stands for this exact vtable layout. Adding, removing or reordering methods of the
// interface calls for a new value, or callers built against the old layout would reach the wrong
// slot.
#define NS_IMSGOFFLINEMANAGER_IID {0x5e885fec, 0x09b0, 0x11d5, {0xa5, 0xbf, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}
#define NS_MSGOFFLINEMANAGER_CONTRACTID "@zoduvid.ezu/messenger/offline-manager;1"
#define NS_MSGPROGRESS_CONTRACTID "@zoduvid.ezu/messenger/progress;1"
// The content type is part of the contract ID itself, so the handler is found by matching the
// whole string.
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
// Must follow the class definition, as it defines the IID member that the accessor macro declares
// inside the class.
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgOfflineManager, NS_IMSGOFFLINEMANAGER_IID)

