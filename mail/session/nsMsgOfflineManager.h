// The offline manager, the progress object and the message-display content
// handler.
#pragma once

#include <vector>
#include "nsCOMPtr.h"
#include "nsIMsgOfflineManager.h"
#include "nsIMsgOfflineSteps.h"
#include "nsIMsgSendLater.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIObserver.h"
#include "nsIProgressEventSink.h"
#include "nsIStringBundle.h"
#include "nsIURI.h"
#include "nsIURILoader.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

#define NS_MSGOFFLINEMANAGER_CID {0xac6c518a, 0x09b2, 0x11d5, {0xa5, 0xbf, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}
#define NS_MSGPROGRESS_CID {0x9f4dd201, 0x3b1f, 0x11d5, {0x9d, 0xaa, 0xc3, 0x45, 0xc9, 0x45, 0x3d, 0x3c}}
#define NS_MESSENGERCONTENTHANDLER_CID {0x57e1bcbb, 0x1fba, 0x47e7, {0xb9, 0x6b, 0xf5, 0x9e, 0x39, 0x24, 0x73, 0xb0}}

class nsMsgOfflineManager final : public nsIMsgOfflineManager,
                                  public nsIObserver,
                                  public nsSupportsWeakReference,
                                  public nsIMsgSendLaterListener,
                                  public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER
  NS_IMETHOD GetWindow(nsIMsgWindow** aWindow) override;
  NS_IMETHOD SetWindow(nsIMsgWindow* aWindow) override;
  NS_IMETHOD GetInProgress(PRBool* aInProgress) override;
  NS_IMETHOD SetInProgress(PRBool aInProgress) override;
  NS_IMETHOD GoOnline(PRBool aSendUnsentMessages, PRBool aPlaybackOfflineImapOperations,
                      nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD SynchronizeForOffline(PRBool aDownloadNews, PRBool aDownloadMail, PRBool aSendUnsentMessages,
                                   PRBool aGoOfflineWhenDone, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD OnStartSending(uint32_t aTotalMessageCount) override;
  NS_IMETHOD OnProgress(uint32_t aCurrentMessage, uint32_t aTotalMessages) override;
  NS_IMETHOD OnStatus(const PRUnichar* aMsg) override;
  NS_IMETHOD OnStopSending(nsresult aStatus, const PRUnichar* aMsg, uint32_t aTotalTried,
                           uint32_t aSuccessful) override;
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

  nsMsgOfflineManager() = default;

 private:
  enum Step : int32_t {
    kPlayingBack = 1,
    kDownloadingNews = 2,
    kDownloadingMail = 3,
    kSendingUnsent = 4,
    kDone = 5,
    kNoStep = 6,
  };
  enum Direction : int32_t { kGoingOnline = 0, kGoingOffline = 1, kNoDirection = 2 };

  ~nsMsgOfflineManager() = default;
  nsresult AdvanceToNextState(nsresult aStatus);
  nsresult SendUnsentMessages();
  nsresult DownloadOfflineNewsgroups();
  nsresult DownloadMail();
  nsresult PlaybackOfflineImapOperations();
  nsresult ShowStatus(const char* aKey);
  nsresult SetOnlineState(bool aOnline);

  PRBool mInProgress = PR_FALSE;
  PRBool mSendUnsentMessages = PR_FALSE;
  PRBool mDownloadNews = PR_FALSE;
  PRBool mDownloadMail = PR_FALSE;
  PRBool mPlaybackOfflineImapOps = PR_FALSE;
  PRBool mGoOfflineWhenDone = PR_FALSE;
  int32_t mCurState = kNoStep;
  int32_t mCurOperation = kNoDirection;
  nsCOMPtr<nsIMsgWindow> mMsgWindow;
  nsCOMPtr<nsIMsgStatusFeedback> mStatusFeedback;
  nsCOMPtr<nsIStringBundle> mStringBundle;
  nsCOMPtr<nsIURI> mOfflineImapSync;
  nsCOMPtr<nsIMsgSendLater> mSendLater;
};

class nsMsgProgress final : public nsIMsgProgress,
                            public nsIMsgStatusFeedback,
                            public nsIProgressEventSink,
                            public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStateChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, uint32_t aStateFlags,
                           nsresult aStatus) override;
  NS_IMETHOD OnProgressChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, int32_t aCurSelfProgress,
                              int32_t aMaxSelfProgress, int32_t aCurTotalProgress,
                              int32_t aMaxTotalProgress) override;
  NS_IMETHOD OnLocationChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, nsIURI* aLocation) override;
  NS_IMETHOD OnStatusChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, nsresult aStatus,
                            const PRUnichar* aMessage) override;
  NS_IMETHOD OnSecurityChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, uint32_t aState) override;
  NS_IMETHOD OpenProgressDialog(nsIDOMWindow* aParent, nsIMsgWindow* aMsgWindow, const char* aDialogURL,
                                PRBool aModal, nsISupports* aParameters) override;
  NS_IMETHOD CloseProgressDialog(PRBool aForceClose) override;
  NS_IMETHOD RegisterListener(nsIWebProgressListener* aListener) override;
  NS_IMETHOD UnregisterListener(nsIWebProgressListener* aListener) override;
  NS_IMETHOD GetPrompter(nsIPrompt** aPrompt) override;
  NS_IMETHOD GetProcessCanceledByUser(PRBool* aCanceled) override;
  NS_IMETHOD SetProcessCanceledByUser(PRBool aCanceled) override;
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** aWindow) override;
  NS_IMETHOD SetMsgWindow(nsIMsgWindow* aWindow) override;
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override;
  NS_IMETHOD StartMeteors() override;
  NS_IMETHOD StopMeteors() override;
  NS_IMETHOD ShowProgress(int32_t aPercent) override;
  NS_IMETHOD SetStatusString(const nsAString& aStatus) override;
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback* aFeedback) override;
  NS_DECL_NSIPROGRESSEVENTSINK

  nsMsgProgress() = default;

 private:
  ~nsMsgProgress() = default;

  PRBool mCloseProgress = PR_FALSE;
  PRBool mProcessCanceled = PR_FALSE;
  nsString mPendingStatus;
  int32_t mPendingStateFlags = -1;
  nsresult mPendingStateValue = NS_OK;
  nsCOMPtr<nsIDOMWindow> mDialog;
  nsCOMPtr<nsIWeakReference> mMsgWindowWeak;
  std::vector<nsCOMPtr<nsIWebProgressListener>> mListeners;
};

class nsMessengerContentHandler final : public nsIContentHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD HandleContent(const char* aContentType, nsIInterfaceRequestor* aWindowContext,
                           nsIRequest* aRequest) override;
  nsMessengerContentHandler() = default;

 private:
  ~nsMessengerContentHandler() = default;
};
