// What the offline manager asks of the IMAP service, which lies above the
// mail session, when it takes the client offline or online: the offline
// download and the playback of offline operations. The IMAP service
// answers it by its own contract ID; the news service and the send-later
// queue are asked through nsINntpService and nsIMsgSendLater.
#pragma once
#include "nsISupports.h"

class nsIMsgWindow;
class nsIURI;
class nsIUrlListener;

#define NS_IMSGOFFLINEIMAPSERVICE_IID {0x2a1f7d40, 0x6c0e, 0x4b8e, {0x9f, 0x31, 0x7e, 0x52, 0xd1, 0x0a, 0x64, 0x01}}

#define NS_OFFLINE_IMAPSERVICE_CONTRACTID "@zoduvid.ezu/messenger/imapservice;1"

class nsIMsgOfflineImapService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGOFFLINEIMAPSERVICE_IID)
  // Each ends through aListener's OnStopRunningUrl once it started.
  NS_IMETHOD DownloadAllOfflineImapFolders(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) = 0;
  NS_IMETHOD PlaybackAllOfflineOperations(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener, nsIURI** aURL) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgOfflineImapService, NS_IMSGOFFLINEIMAPSERVICE_IID)
