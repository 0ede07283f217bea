// What the offline manager asks of the services above the mail session
// when it takes the client offline or online: the IMAP service's offline
// download and playback, the news service's offline download and the
// send-later queue. Each service answers the interface by its own contract
// ID; one that does not makes its step fail, and the sequence goes on.
#pragma once
#include "nsISupports.h"

class nsIMsgFolder;
class nsIMsgIdentity;
class nsIMsgWindow;
class nsIURI;
class nsIUrlListener;

#define NS_IMSGOFFLINEIMAPSERVICE_IID {0x2a1f7d40, 0x6c0e, 0x4b8e, {0x9f, 0x31, 0x7e, 0x52, 0xd1, 0x0a, 0x64, 0x01}}
#define NS_IMSGOFFLINENEWSSERVICE_IID {0x2a1f7d40, 0x6c0e, 0x4b8e, {0x9f, 0x31, 0x7e, 0x52, 0xd1, 0x0a, 0x64, 0x02}}
#define NS_IMSGOFFLINESENDLATER_IID {0x2a1f7d40, 0x6c0e, 0x4b8e, {0x9f, 0x31, 0x7e, 0x52, 0xd1, 0x0a, 0x64, 0x03}}
#define NS_IMSGOFFLINESENDLATERLISTENER_IID {0x607da5a8, 0x289d, 0x11d3, {0x82, 0xb7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x02}}

#define NS_OFFLINE_IMAPSERVICE_CONTRACTID "@zoduvid.ezu/messenger/imapservice;1"
#define NS_OFFLINE_NNTPSERVICE_CONTRACTID "@zoduvid.ezu/messenger/nntpservice;1"
#define NS_OFFLINE_SENDLATER_CONTRACTID "@zoduvid.ezu/messengercompose/sendlater;1"

class nsIMsgOfflineImapService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGOFFLINEIMAPSERVICE_IID)
  NS_IMETHOD DownloadAllOfflineImapFolders(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) = 0;
  NS_IMETHOD PlaybackAllOfflineOperations(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener, nsIURI** aURL) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgOfflineImapService, NS_IMSGOFFLINEIMAPSERVICE_IID)

class nsIMsgOfflineNewsService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGOFFLINENEWSSERVICE_IID)
  NS_IMETHOD DownloadNewsgroupsForOffline(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgOfflineNewsService, NS_IMSGOFFLINENEWSSERVICE_IID)

class nsIMsgOfflineSendLaterListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGOFFLINESENDLATERLISTENER_IID)
  NS_IMETHOD OnStartSending(uint32_t aTotalMessageCount) = 0;
  NS_IMETHOD OnProgress(uint32_t aCurrentMessage, uint32_t aTotalMessages) = 0;
  NS_IMETHOD OnStatus(const PRUnichar* aMsg) = 0;
  NS_IMETHOD OnStopSending(nsresult aStatus, const PRUnichar* aMsg, uint32_t aTotalTried, uint32_t aSuccessful) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgOfflineSendLaterListener, NS_IMSGOFFLINESENDLATERLISTENER_IID)

class nsIMsgOfflineSendLater : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGOFFLINESENDLATER_IID)
  NS_IMETHOD SendUnsentMessages(nsIMsgIdentity* aIdentity) = 0;
  NS_IMETHOD SetMsgWindow(nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD AddListener(nsIMsgOfflineSendLaterListener* aListener) = 0;
  NS_IMETHOD RemoveListener(nsIMsgOfflineSendLaterListener* aListener) = 0;
  NS_IMETHOD GetUnsentMessagesFolder(nsIMsgIdentity* aIdentity, nsIMsgFolder** aFolder) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgOfflineSendLater, NS_IMSGOFFLINESENDLATER_IID)
