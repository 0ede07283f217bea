/*
 * Runs the steps of going online or offline, reports progress to listeners and a dialog, and opens
 * displayable messages in their own window. The offline manager is a state machine: GoOnline or
 * SynchronizeForOffline stores the options, and AdvanceToNextState starts one asynchronous step at
 * a time. The step is given the manager as its listener, and its completion callback calls
 * AdvanceToNextState again. The progress object works apart from that: it passes state, progress
 * and status on to its listeners and remembers the latest state and status for those that register
 * late.
 */
#include "nsMsgOfflineManager.h"

#include <cstring>
#include <strings.h>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIChannel.h"
#include "nsIDOMWindow.h"
#include "nsIIOService.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsINntpService.h"
#include "nsIPrompt.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

#define MESSENGER_BUNDLE "chrome://messenger/locale/messenger.properties"
// Tells a caller of OpenProgressDialog that this object already has a dialog, as opposed to a
// failure to open one.
#define NS_ERROR_ALREADY_OPEN nsresult(0xC1F30002)

// Offline manager.

NS_IMPL_ISUPPORTS(nsMsgOfflineManager, nsIMsgOfflineManager, nsIObserver, nsISupportsWeakReference,
                  nsIMsgSendLaterListener, nsIUrlListener)

NS_IMETHODIMP nsMsgOfflineManager::GetWindow(nsIMsgWindow** aWindow) {
  NS_ENSURE_ARG(aWindow);
  // The caller gets its own reference, or null with NS_OK when no window is set.
  NS_IF_ADDREF(*aWindow = mMsgWindow);
  return NS_OK;
}

NS_IMETHODIMP nsMsgOfflineManager::SetWindow(nsIMsgWindow* aWindow) {
  mMsgWindow = aWindow;
  // Cleared first, so status text cannot go on to the previous window when the new one is null or
  // supplies no feedback object.
  mStatusFeedback = nullptr;
  if (mMsgWindow) mMsgWindow->GetStatusFeedback(getter_AddRefs(mStatusFeedback));
  return NS_OK;
}

NS_IMETHODIMP nsMsgOfflineManager::GetInProgress(PRBool* aInProgress) {
  NS_ENSURE_ARG(aInProgress);
  *aInProgress = mInProgress;
  return NS_OK;
}

// The flag is raised through here; AdvanceToNextState lowers it when a sequence ends or is
// aborted.
NS_IMETHODIMP nsMsgOfflineManager::SetInProgress(PRBool aInProgress) {
  mInProgress = aInProgress;
  return NS_OK;
}

nsresult nsMsgOfflineManager::SetOnlineState(bool aOnline) {
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The service speaks of offline and this method of online, so the value is inverted: true
  // becomes SetOffline(PR_FALSE).
  return io->SetOffline(aOnline ? PR_FALSE : PR_TRUE);
}

NS_IMETHODIMP nsMsgOfflineManager::GoOnline(PRBool aSendUnsentMessages, PRBool aPlaybackOfflineImapOperations,
                                            nsIMsgWindow* aMsgWindow) {
  // Options and state have to be in place before AdvanceToNextState runs, because it reads them to
  // choose the step, and a step may finish before its start call returns.
  mSendUnsentMessages = aSendUnsentMessages;
  mPlaybackOfflineImapOps = aPlaybackOfflineImapOperations;
  mCurOperation = kGoingOnline;
  mCurState = kNoStep;
  SetWindow(aMsgWindow);
  // The network has to be up before the first step, since both sending and playback need it.
  SetOnlineState(true);
  if (mSendUnsentMessages || mPlaybackOfflineImapOps) AdvanceToNextState(NS_OK);
  return NS_OK;
}

NS_IMETHODIMP nsMsgOfflineManager::SynchronizeForOffline(PRBool aDownloadNews, PRBool aDownloadMail,
                                                         PRBool aSendUnsentMessages, PRBool aGoOfflineWhenDone,
                                                         nsIMsgWindow* aMsgWindow) {
  // The steps run in a fixed order: news, mail, unsent messages, then the switch to offline. The
  // switch comes last because the earlier steps need the connection.
  mDownloadMail = aDownloadMail;
  mDownloadNews = aDownloadNews;
  mSendUnsentMessages = aSendUnsentMessages;
  mCurOperation = kGoingOffline;
  SetWindow(aMsgWindow);
  mCurState = kNoStep;
  mGoOfflineWhenDone = aGoOfflineWhenDone;
  // With only aDownloadMail set, the state passes kDownloadingNews without work and stops at
  // kDownloadingMail while DownloadMail runs. Its callback then passes kSendingUnsent and reaches
  // the end.
  if (mDownloadNews || mDownloadMail || mSendUnsentMessages) return AdvanceToNextState(NS_OK);
  if (mGoOfflineWhenDone) SetOnlineState(false);
  // Nothing to do: the sequence is over at once.
  mCurState = kDone;
  mInProgress = PR_FALSE;
  return NS_OK;
}

// Called with the result of the step just finished. mCurState names that step, and the switch
// picks the one after it. A step that is not wanted is passed over by calling this method again
// with NS_OK, so the recursion is no deeper than the number of steps.
nsresult nsMsgOfflineManager::AdvanceToNextState(nsresult aStatus) {
  // Only an abort ends the sequence early, and then the switch to offline is not made. Any other
  // failure is treated as the end of that step and the next one still runs: a failed news download
  // does not keep mail from being fetched.
  if (aStatus == NS_BINDING_ABORTED) {
    mInProgress = PR_FALSE;
    return aStatus;
  }
  if (mCurOperation == kGoingOnline) {
    switch (mCurState) {
      case kNoStep:
        // The state moves before the step starts. If the step fails at once or completes during
        // the call, the nested AdvanceToNextState then goes on from this step and does not start
        // it again.
        mCurState = kSendingUnsent;
        return mSendUnsentMessages ? SendUnsentMessages() : AdvanceToNextState(NS_OK);
      case kSendingUnsent:
        mCurState = kPlayingBack;
        return mPlaybackOfflineImapOps ? PlaybackOfflineImapOperations() : AdvanceToNextState(NS_OK);
      case kPlayingBack:
        mCurState = kDone;
        mInProgress = PR_FALSE;
        return aStatus;
      // Reached in kDone, for example when a callback arrives after the end; it has no effect.
      default:
        return NS_OK;
    }
  }
  if (mCurOperation == kGoingOffline) {
    switch (mCurState) {
      case kNoStep:
        mCurState = kDownloadingNews;
        return mDownloadNews ? DownloadOfflineNewsgroups() : AdvanceToNextState(NS_OK);
      case kDownloadingNews:
        mCurState = kDownloadingMail;
        return mDownloadMail ? DownloadMail() : AdvanceToNextState(NS_OK);
      case kDownloadingMail:
        mCurState = kSendingUnsent;
        return mSendUnsentMessages ? SendUnsentMessages() : AdvanceToNextState(NS_OK);
      case kSendingUnsent:
        // The last step: the sequence ends here, offline when asked.
        if (mGoOfflineWhenDone) SetOnlineState(false);
        mCurState = kDone;
        mInProgress = PR_FALSE;
        return aStatus;
      default:
        return NS_OK;
    }
  }
  return NS_OK;
}

nsresult nsMsgOfflineManager::ShowStatus(const char* aKey) {
  // The bundle is loaded on first use and kept. If loading fails the member stays null, so the
  // next call tries again.
  if (!mStringBundle) {
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    if (bundles) bundles->CreateBundle(MESSENGER_BUNDLE, getter_AddRefs(mStringBundle));
    if (!mStringBundle) return NS_ERROR_FAILURE;
  }
  NS_ConvertUTF8toUTF16 key(aKey);
  PRUnichar* text = nullptr;
  nsresult rv = mStringBundle->GetStringFromName(key.get(), &text);
  if (NS_SUCCEEDED(rv) && text && mStatusFeedback) mStatusFeedback->ShowStatusString(nsDependentString(text));
  // GetStringFromName hands over an allocated string, so it is freed here also when there is no
  // feedback object to show it.
  if (text) NS_Free(text);
  return rv;
}

nsresult nsMsgOfflineManager::DownloadOfflineNewsgroups() {
  ShowStatus("downloadingNewsgroups");
  nsresult rv;
  nsCOMPtr<nsINntpService> news = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  // Passes this manager as the URL listener, so OnStopRunningUrl continues the sequence when the
  // download ends.
  if (NS_SUCCEEDED(rv)) rv = news->DownloadNewsgroupsForOffline(mMsgWindow, this);
  // A step that did not start brings no callback, so the sequence has to be moved on from here or
  // it would stall. The other steps do the same.
  if (NS_FAILED(rv)) return AdvanceToNextState(rv);
  return rv;
}

nsresult nsMsgOfflineManager::DownloadMail() {
  ShowStatus("downloadingMail");
  nsresult rv;
  nsCOMPtr<nsIMsgOfflineImapService> imap = do_GetService(NS_OFFLINE_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = imap->DownloadAllOfflineImapFolders(mMsgWindow, this);
  // As with news, a failed start moves straight on to the next step, and the result returned is
  // that of the rest of the sequence.
  if (NS_FAILED(rv)) return AdvanceToNextState(rv);
  return rv;
}

nsresult nsMsgOfflineManager::PlaybackOfflineImapOperations() {
  nsresult rv;
  nsCOMPtr<nsIMsgOfflineImapService> imap = do_GetService(NS_OFFLINE_IMAPSERVICE_CONTRACTID, &rv);
  // The returned object is held while playback runs and is released in OnStopRunningUrl.
  if (NS_SUCCEEDED(rv)) rv = imap->PlaybackAllOfflineOperations(mMsgWindow, this, getter_AddRefs(mOfflineImapSync));
  if (NS_FAILED(rv)) return AdvanceToNextState(rv);
  return rv;
}

// Looks for the first identity whose unsent folder holds messages and starts sending with it. If
// none has any, there is nothing to wait for and the sequence moves on at once.
nsresult nsMsgOfflineManager::SendUnsentMessages() {
  nsresult rv;
  nsCOMPtr<nsIMsgSendLater> sendLater = do_CreateInstance(NS_MSGSENDLATER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return AdvanceToNextState(rv);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return AdvanceToNextState(rv);
  nsCOMPtr<nsIArray> identities;
  rv = am->GetAllIdentities(getter_AddRefs(identities));
  if (NS_FAILED(rv)) return AdvanceToNextState(rv);
  uint32_t count = 0;
  identities->GetLength(&count);
  nsCOMPtr<nsIMsgIdentity> chosen;
  for (uint32_t i = 0; i < count && !chosen; ++i) {
    nsCOMPtr<nsIMsgIdentity> identity;
    // An element that is not an identity is skipped, so one odd entry does not end the search.
    if (NS_FAILED(identities->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(identity)))) continue;
    nsCOMPtr<nsIMsgFolder> unsent;
    sendLater->GetUnsentMessagesFolder(identity, getter_AddRefs(unsent));
    int32_t total = 0;
    // Identities without an unsent folder, or with an unreadable count, are passed over. With
    // counts of 0, 3 and 5 the second identity is chosen and the loop ends.
    if (unsent && NS_SUCCEEDED(unsent->GetTotalMessages(PR_FALSE, &total)) && total > 0) chosen = identity;
  }
  if (!chosen) return AdvanceToNextState(NS_OK);
  // The listener and mSendLater are set before sending starts, because OnStopSending needs both
  // and may come before SendUnsentMessages returns.
  sendLater->AddListener(this);
  sendLater->SetMsgWindow(mMsgWindow);
  mSendLater = sendLater;
  rv = sendLater->SendUnsentMessages(chosen);
  ShowStatus("sendingUnsent");
  if (NS_FAILED(rv)) {
    // Undoes the registration, so a run that failed to start leaves no listener and no reference
    // behind.
    sendLater->RemoveListener(this);
    mSendLater = nullptr;
    return AdvanceToNextState(rv);
  }
  return rv;
}

NS_IMETHODIMP nsMsgOfflineManager::Observe(nsISupports*, const char*, const PRUnichar*) { return NS_OK; }
NS_IMETHODIMP nsMsgOfflineManager::OnStartSending(uint32_t) { return NS_OK; }
NS_IMETHODIMP nsMsgOfflineManager::OnProgress(uint32_t, uint32_t) { return NS_OK; }

NS_IMETHODIMP nsMsgOfflineManager::OnStatus(const PRUnichar* aMsg) {
  // Relays the sender's own text; it is dropped when the window offers no feedback object.
  if (mStatusFeedback && aMsg) mStatusFeedback->ShowStatusString(nsDependentString(aMsg));
  return NS_OK;
}

NS_IMETHODIMP nsMsgOfflineManager::OnStopSending(nsresult aStatus, const PRUnichar*, uint32_t, uint32_t) {
  // Each run of the queue hears of this manager once.
  nsCOMPtr<nsIMsgSendLater> sendLater = mSendLater.forget();
  // forget() has already emptied the member, so a next step that sets mSendLater again does not
  // have it cleared afterwards. The local reference keeps the sender alive through this call.
  if (sendLater) sendLater->RemoveListener(this);
  AdvanceToNextState(aStatus);
  return NS_OK;
}

NS_IMETHODIMP nsMsgOfflineManager::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsMsgOfflineManager::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  // Cleared before advancing, so the finished playback object is not held during the steps that
  // follow. For downloads it is already null.
  mOfflineImapSync = nullptr;
  AdvanceToNextState(aExitCode);
  return NS_OK;
}

// Progress object.

NS_IMPL_ISUPPORTS(nsMsgProgress, nsIMsgProgress, nsIWebProgressListener, nsIMsgStatusFeedback, nsIProgressEventSink,
                  nsISupportsWeakReference)

NS_IMETHODIMP nsMsgProgress::OpenProgressDialog(nsIDOMWindow* aParent, nsIMsgWindow* aMsgWindow,
                                                const char* aDialogURL, PRBool aModal, nsISupports* aParameters) {
  // Comes before the check for an open dialog, so a call that is refused below still directs the
  // window's feedback to this object.
  if (aMsgWindow) {
    SetMsgWindow(aMsgWindow);
    aMsgWindow->SetStatusFeedback(this);
  }
  if (mDialog) return NS_ERROR_ALREADY_OPEN;
  NS_ENSURE_ARG_POINTER(aDialogURL);
  NS_ENSURE_ARG_POINTER(aParent);
  nsCOMPtr<nsISupportsArray> args;
  nsresult rv = NS_NewISupportsArray(getter_AddRefs(args));
  if (NS_FAILED(rv)) return rv;
  // The window arguments carry this object first and aParameters second, if given. The cast picks
  // one base, because the class reaches nsISupports by several.
  nsCOMPtr<nsISupportsInterfacePointer> self =
      NS_NewSupportsInterfacePointer(static_cast<nsIMsgProgress*>(this));
  if (!self) return NS_ERROR_OUT_OF_MEMORY;
  args->AppendElement(self);
  if (aParameters) args->AppendElement(aParameters);
  nsCString features("chrome,titlebar,dependent");
  if (aModal) features.AppendLiteral(",modal");
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The dialog is kept, so its prompter can be had and a second refused.
  return watcher->OpenWindow(aParent, aDialogURL, "_blank", features.get(), args, getter_AddRefs(mDialog));
}

NS_IMETHODIMP nsMsgProgress::CloseProgressDialog(PRBool aForceClose) {
  // Set before the stop goes out, so listeners that ask for a prompter while closing are refused,
  // and ones that register later are told to stop at once.
  mCloseProgress = PR_TRUE;
  // A forced close is sent as a failure, which makes OnStateChange stop the window's URLs as well;
  // a normal close only informs the listeners.
  return OnStateChange(nullptr, nullptr, nsIWebProgressListener::STATE_STOP,
                       aForceClose ? NS_ERROR_FAILURE : NS_OK);
}

NS_IMETHODIMP nsMsgProgress::GetProcessCanceledByUser(PRBool* aCanceled) {
  NS_ENSURE_ARG_POINTER(aCanceled);
  *aCanceled = mProcessCanceled;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProgress::SetProcessCanceledByUser(PRBool aCanceled) {
  mProcessCanceled = aCanceled;
  // NS_BINDING_ABORTED counts as a failure, so this stop also ends the window's running URLs. The
  // flag is set first so that a listener asking during the call sees it.
  OnStateChange(nullptr, nullptr, nsIWebProgressListener::STATE_STOP, NS_BINDING_ABORTED);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProgress::RegisterListener(nsIWebProgressListener* aListener) {
  if (!aListener) return NS_OK;
  // Forwarding to itself would recurse without end, so this object is refused as its own listener.
  if (aListener == static_cast<nsIWebProgressListener*>(this)) return NS_ERROR_INVALID_ARG;
  // Stored before the replay below, so a listener that unregisters during those calls is found and
  // removed.
  mListeners.push_back(aListener);
  // A late listener is brought up to date: after a close or cancel it gets a stop, otherwise the
  // last status text and state. A dialog that loads slowly thus starts from the current state, not
  // from blank.
  if (mCloseProgress || mProcessCanceled) {
    aListener->OnStateChange(nullptr, nullptr, nsIWebProgressListener::STATE_STOP, NS_OK);
  } else {
    aListener->OnStatusChange(nullptr, nullptr, NS_OK, mPendingStatus.get());
    // -1 stands for no state change seen so far, in which case none is replayed.
    if (mPendingStateFlags != -1)
      aListener->OnStateChange(nullptr, nullptr, uint32_t(mPendingStateFlags), mPendingStateValue);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgProgress::UnregisterListener(nsIWebProgressListener* aListener) {
  if (!aListener) return NS_OK;
  for (auto it = mListeners.begin(); it != mListeners.end(); ++it)
    if (*it == aListener) {
      mListeners.erase(it);
      break;
    }
  return NS_OK;
}

NS_IMETHODIMP nsMsgProgress::OnStateChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, uint32_t aStateFlags,
                                           nsresult aStatus) {
  // Recorded before the listeners are told, so one that registers during the walk is given this
  // state.
  mPendingStateFlags = int32_t(aStateFlags);
  mPendingStateValue = aStatus;
  nsCOMPtr<nsIMsgWindow> window;
  GetMsgWindow(getter_AddRefs(window));
  // The flags have to equal STATE_STOP exactly; a stop combined with further flags is only
  // forwarded. The window may be gone, as it is held weakly, so it is tested too.
  if (aStateFlags == nsIWebProgressListener::STATE_STOP && window && NS_FAILED(aStatus)) {
    window->StopUrls();
    // Detaches this object from the window, so the window's later status text no longer arrives
    // here.
    window->SetStatusFeedback(nullptr);
  }
  // A listener may unregister itself while it is told.
  auto listeners = mListeners;
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
    (*it)->OnStateChange(aWebProgress, aRequest, aStateFlags, aStatus);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProgress::OnProgressChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest,
                                              int32_t aCurSelfProgress, int32_t aMaxSelfProgress,
                                              int32_t aCurTotalProgress, int32_t aMaxTotalProgress) {
  // Walks a copy, last registered first, as OnStateChange does. Progress numbers are not
  // remembered, so a late listener waits for the next change.
  auto listeners = mListeners;
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
    (*it)->OnProgressChange(aWebProgress, aRequest, aCurSelfProgress, aMaxSelfProgress, aCurTotalProgress,
                            aMaxTotalProgress);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProgress::OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsMsgProgress::OnStatusChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, nsresult aStatus,
                                            const PRUnichar* aMessage) {
  // Null and empty messages are still forwarded but do not replace the remembered text, so a late
  // listener gets the last text that said something.
  if (aMessage && *aMessage) mPendingStatus.Assign(aMessage);
  auto listeners = mListeners;
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
    (*it)->OnStatusChange(aWebProgress, aRequest, aStatus, aMessage);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProgress::OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) { return NS_OK; }

NS_IMETHODIMP nsMsgProgress::GetPrompter(nsIPrompt** aPrompt) {
  NS_ENSURE_ARG_POINTER(aPrompt);
  *aPrompt = nullptr;
  // The prompter belongs to the dialog, so there is none before it has opened or once closing has
  // begun.
  if (mCloseProgress || !mDialog) return NS_ERROR_FAILURE;
  nsresult rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return watcher->GetNewPrompter(mDialog, aPrompt);
}

NS_IMETHODIMP nsMsgProgress::GetMsgWindow(nsIMsgWindow** aWindow) {
  NS_ENSURE_ARG_POINTER(aWindow);
  *aWindow = nullptr;
  if (mMsgWindowWeak) {
    // Gives null when the window no longer exists. That is not an error, so callers have to test
    // the pointer as well as the result.
    nsCOMPtr<nsIMsgWindow> window = do_QueryReferent(mMsgWindowWeak);
    window.forget(aWindow);
  }
  return NS_OK;
}

// Holds the window weakly, so that this object does not keep it alive; passing null detaches it.
NS_IMETHODIMP nsMsgProgress::SetMsgWindow(nsIMsgWindow* aWindow) {
  mMsgWindowWeak = nullptr;
  if (aWindow) mMsgWindowWeak = do_GetWeakReference(aWindow);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProgress::ShowStatusString(const nsAString& aStatus) {
  // An nsAString need not end in a null character, while OnStatusChange takes a plain pointer, so
  // the text is copied into a string that does.
  nsString text(aStatus);
  return OnStatusChange(nullptr, nullptr, NS_OK, text.get());
}
NS_IMETHODIMP nsMsgProgress::SetStatusString(const nsAString& aStatus) { return ShowStatusString(aStatus); }
NS_IMETHODIMP nsMsgProgress::StartMeteors() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgProgress::StopMeteors() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgProgress::ShowProgress(int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgProgress::SetWrappedStatusFeedback(nsIMsgStatusFeedback*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsMsgProgress::OnProgress(nsIRequest* aRequest, nsISupports*, uint64_t aProgress,
                                        uint64_t aProgressMax) {
  // Only one pair of numbers comes in, so it serves both as the request's own progress and as the
  // total.
  return OnProgressChange(nullptr, aRequest, int32_t(aProgress), int32_t(aProgressMax), int32_t(aProgress),
                          int32_t(aProgressMax));
}

NS_IMETHODIMP nsMsgProgress::OnStatus(nsIRequest*, nsISupports*, nsresult aStatus, const PRUnichar* aStatusArg) {
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRUnichar* text = nullptr;
  // The status code and its argument become readable text, allocated by the service and freed
  // below. Without text the empty message is forwarded and the remembered status stays.
  rv = bundles->FormatStatusMessage(aStatus, aStatusArg, &text);
  if (NS_FAILED(rv)) return rv;
  nsString message;
  if (text) {
    message.Assign(text);
    NS_Free(text);
  }
  return ShowStatusString(message);
}

// Message-display content handler.

NS_IMPL_ISUPPORTS(nsMessengerContentHandler, nsIContentHandler)

NS_IMETHODIMP nsMessengerContentHandler::HandleContent(const char* aContentType, nsIInterfaceRequestor*,
                                                       nsIRequest* aRequest) {
  if (!aRequest) return NS_ERROR_NULL_POINTER;
  if (!aContentType || strcasecmp(aContentType, "application/x-message-display") != 0) return NS_OK;
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  if (!channel) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIURI> uri;
  nsresult rv = channel->GetURI(getter_AddRefs(uri));
  if (NS_FAILED(rv) || !uri) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // The new window is given the URI to load for itself, so the original request is ended here.
  // This comes before the scheme check, so a refused request is cancelled too.
  aRequest->Cancel(NS_BINDING_ABORTED);
  // Only messages open in a message window: a web page that calls itself
  // one is not shown in mail's chrome.
  nsCString scheme;
  uri->GetScheme(scheme);
  static const char* const kMessageSchemes[] = {"mailbox", "imap", "news", "snews", "file"};
  bool message = false;
  for (const char* s : kMessageSchemes) message = message || scheme.LowerCaseEqualsASCII(s);
  if (!message) return NS_ERROR_FAILURE;
  nsCString spec;
  uri->GetSpec(spec);
  int32_t queryStart = spec.FindChar('?');
  // The search starts at the question mark, so the same words in a path are left alone; without a
  // query there is no match.
  int32_t at = queryStart >= 0 ? spec.Find("type=message/rfc822", false, queryStart) : -1;
  if (at >= 0) {
    // Swaps only the type value and keeps what surrounds it:
    // "?number=5&type=message/rfc822&part=1" becomes
    // "?number=5&type=application/x-message-display&part=1".
    nsCString replaced(spec.substr(0, size_t(at)));
    replaced.AppendLiteral("type=application/x-message-display");
    replaced.Append(spec.substr(size_t(at) + strlen("type=message/rfc822")));
    uri->SetSpec(replaced);
  }
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIDOMWindow> window;
  // The null parent makes this an independent window, and the URI, with any change made above, is
  // passed as its argument.
  return watcher->OpenWindow(nullptr, "chrome://messenger/content/messageWindow.xul", "_blank",
                             "all,chrome,dialog=no,status,toolbar", uri, getter_AddRefs(window));
}
