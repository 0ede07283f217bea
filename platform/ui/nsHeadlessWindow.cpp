/*
 * Models a window with its docshell tree: the window owns a chrome docshell, which creates one
 * content frame when "messagepane" is first asked for. Ownership runs downwards and the pointers
 * back up are raw, so each owner calls Detach on what it owns before it dies. The frame opens real
 * channels, discards the data and reports start and stop to its progress listeners. Requests for
 * prompts or the DOM window climb from frame to docshell, which answers them from the window or
 * the window watcher. Close removes the window from the mediator and the watcher, but the docshell
 * stays attached until the window is destroyed.
 */
#include "nsHeadlessWindow.h"

#include "nsHeadlessWindowMediator.h"
#include "nsHeadlessWindowWatcher.h"

#include <vector>

#include "nsIAuthPrompt.h"
#include "nsIChannel.h"
#include "nsIDocShellDocument.h"
#include "nsIDocShellTreeItem.h"
#include "nsIFrameSelection.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIPrompt.h"
#include "nsIStreamListener.h"
#include "nsIWeakReference.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsServiceManagerUtils.h"

namespace {

// What a docshell shows, for both kinds below.
class nsShownDocument : public nsIDocShellDocument {
 public:
  explicit nsShownDocument(uint32_t aAppType) : mAppType(aAppType) {}
  NS_IMETHOD GetAppType(uint32_t* aAppType) override {
    NS_ENSURE_ARG_POINTER(aAppType);
    *aAppType = mAppType;
    return NS_OK;
  }
  NS_IMETHOD SetAppType(uint32_t aAppType) override {
    mAppType = aAppType;
    return NS_OK;
  }
  NS_IMETHOD GetDocument(nsISupports** aDocument) override {
    NS_ENSURE_ARG_POINTER(aDocument);
    // No document is a valid state: the caller gets null and NS_OK.
    NS_IF_ADDREF(*aDocument = mDocument);
    return NS_OK;
  }
  NS_IMETHOD SetDocument(nsISupports* aDocument) override {
    mDocument = aDocument;
    return NS_OK;
  }
  NS_IMETHOD GetAllowPlugins(PRBool* aAllow) override {
    NS_ENSURE_ARG_POINTER(aAllow);
    *aAllow = mAllowPlugins;
    return NS_OK;
  }
  NS_IMETHOD SetAllowPlugins(PRBool aAllow) override {
    mAllowPlugins = aAllow;
    return NS_OK;
  }
 protected:
  PRBool mAllowPlugins = PR_TRUE;
  uint32_t mAppType;
  // A strong reference, so a document that refers back to its docshell forms a cycle until Detach
  // clears this.
  nsCOMPtr<nsISupports> mDocument;
};

// A frame of a window ("messagepane"): it loads a URI by opening its
// channel and reading it to the end, and tells its web progress listeners
// when the load starts and stops. What it was asked to load is kept.
class nsHeadlessFrame final : public nsIDocShell, public nsIWebProgress, public nsIWebNavigation,
                              public nsIStreamListener, public nsShownDocument, public nsIFrameSelection,
                              public nsIDocShellTreeItem {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetAppType(uint32_t* aAppType) override { return nsShownDocument::GetAppType(aAppType); }
  // Content below its window's chrome docshell.
  NS_IMETHOD GetItemType(int32_t* aType) override {
    NS_ENSURE_ARG_POINTER(aType);
    *aType = typeContent;
    return NS_OK;
  }
  NS_IMETHOD GetParent(nsIDocShellTreeItem** aParent) override {
    NS_ENSURE_ARG_POINTER(aParent);
    *aParent = nullptr;
    // A detached frame reports no parent and still succeeds.
    return mParent ? CallQueryInterface(mParent, aParent) : NS_OK;
  }
  // A message pane shows mail.
  explicit nsHeadlessFrame(nsIDocShell* aParent)
      : nsShownDocument(nsIDocShellDocument::APP_TYPE_MAIL), mParent(aParent) {}
  // Can run twice on one frame, from the parent's Detach and again from the parent's destructor.
  void Detach() {
    // Cleared before Stop, so anything the cancelled channel calls back finds no parent and cannot
    // reach one that is going away.
    mParent = nullptr;
    mDocument = nullptr;  // it may hold this docshell
    Stop();
  }

  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    // Prompts and the window are the window's.
    bool windows = aIID.Equals(NS_GET_IID(nsIPrompt)) || aIID.Equals(NS_GET_IID(nsIAuthPrompt)) ||
                   aIID.Equals(NS_GET_IID(nsIDOMWindow));
    if (windows) {
      NS_ENSURE_ARG_POINTER(aResult);
      *aResult = nullptr;
      // The docshell answers these from its window. A detached frame returns an error here, while
      // GetDOMWindow below returns null with NS_OK.
      return mParent ? mParent->GetInterface(aIID, aResult) : NS_ERROR_FAILURE;
    }
    return QueryInterface(aIID, aResult);
  }
  NS_IMETHOD GetDOMWindow(nsIDOMWindow** aWindow) override {
    NS_ENSURE_ARG_POINTER(aWindow);
    *aWindow = nullptr;
    return mParent ? mParent->GetDOMWindow(aWindow) : NS_OK;
  }
  NS_IMETHOD GetWindowType(nsAString& aType) override {
    aType.Truncate();
    return mParent ? mParent->GetWindowType(aType) : NS_OK;
  }
  NS_IMETHOD Stop() override {
    // Counts calls, not cancelled loads: an idle frame counts too, and so do the calls made by
    // LoadURI and Detach.
    mStopCount++;
    // The local reference keeps the channel alive if Cancel leads straight to OnStopRequest, which
    // clears mLoading. Nothing is cleared here, because the load counts as running until that
    // callback arrives.
    if (nsCOMPtr<nsIChannel> loading = mLoading) loading->Cancel(NS_BINDING_ABORTED);
    return NS_OK;
  }
  NS_IMETHOD GetStopCount(uint32_t* aCount) override {
    NS_ENSURE_ARG_POINTER(aCount);
    *aCount = mStopCount;
    return NS_OK;
  }

  NS_IMETHOD AddProgressListener(nsIWebProgressListener* aListener, uint32_t) override {
    NS_ENSURE_ARG_POINTER(aListener);
    for (const Entry& e : mListeners) {
      nsCOMPtr<nsIWebProgressListener> known = e.Get();
      // One object can be reached through different interface pointers, so identity is compared
      // and not the raw addresses. Adding a listener again changes nothing.
      if (SameCOMIdentity(known.get(), aListener)) return NS_OK;
    }
    // The mask argument is ignored: a listener is told of each state change whatever it asked for.
    Entry entry;
    entry.weak = do_GetWeakReference(aListener);
    if (!entry.weak) entry.strong = aListener;
    mListeners.push_back(entry);
    return NS_OK;
  }
  NS_IMETHOD RemoveProgressListener(nsIWebProgressListener* aListener) override {
    for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
      nsCOMPtr<nsIWebProgressListener> listener = it->Get();
      if (SameCOMIdentity(listener.get(), aListener)) {
        mListeners.erase(it);
        return NS_OK;
      }
    }
    // Removing an unknown listener fails, although adding a known one succeeds.
    return NS_ERROR_FAILURE;
  }

  NS_IMETHOD SetSelection(const nsAString& aHTML, const nsAString& aText) override {
    // Both forms are stored as given, with no check that they match. They last until the next
    // LoadURI or SetSelection.
    mSelectionHTML = aHTML;
    mSelectionText = aText;
    return NS_OK;
  }
  NS_IMETHOD GetSelectionHTML(nsAString& aHTML) override {
    aHTML = mSelectionHTML;
    return NS_OK;
  }
  NS_IMETHOD GetSelectionText(nsAString& aText) override {
    aText = mSelectionText;
    return NS_OK;
  }

  NS_IMETHOD LoadURI(const nsACString& aURI, uint32_t, nsIURI*, nsIInputStream*, nsIInputStream*) override {
    // The selection belongs to the page being replaced, so it goes even if the new load fails.
    mSelectionHTML.Truncate();
    mSelectionText.Truncate();
    mCurrentURI = aURI;
    // URI and count are recorded before any step that can fail, so a refused load still shows in
    // GetCurrentURI and GetLoadCount.
    mLoadCount++;
    // The old channel may deliver its OnStopRequest only after mLoading holds the new one, which
    // is why OnStopRequest compares the two before clearing.
    if (mLoading) Stop();
    nsresult rv;
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIChannel> channel;
    rv = io->NewChannel(aURI, nullptr, nullptr, getter_AddRefs(channel));
    // No STATE_START has been sent yet, so returning here leaves no listener waiting for a stop.
    if (NS_FAILED(rv)) return rv;
    // Set before the listeners hear of the start, so one that calls Stop from its callback reaches
    // this channel.
    mLoading = channel;
    Notify(channel, nsIWebProgressListener::STATE_START, NS_OK);
    rv = channel->AsyncOpen(this, nullptr);
    // A channel that fails to open does not call its listener, so OnStopRequest will not come. The
    // stop that pairs with the STATE_START above has to be sent from here.
    if (NS_FAILED(rv)) {
      mLoading = nullptr;
      Notify(channel, nsIWebProgressListener::STATE_STOP, rv);
    }
    return rv;
  }
  NS_IMETHOD GetCurrentURI(nsACString& aURI) override {
    aURI = mCurrentURI;
    return NS_OK;
  }
  NS_IMETHOD GetLoadCount(uint32_t* aCount) override {
    NS_ENSURE_ARG_POINTER(aCount);
    *aCount = mLoadCount;
    return NS_OK;
  }

  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                             uint32_t aCount) override {
    char buf[4096];
    // The stream has to be drained although the bytes are not used. With aCount 10000 and full
    // reads, the rounds take 4096, 4096 and 1808 bytes.
    while (aCount) {
      uint32_t got = 0;
      nsresult rv = aStream->Read(buf, std::min<uint32_t>(aCount, sizeof buf), &got);
      // A read of zero bytes with some still due counts as a failure; otherwise the loop would
      // spin without end.
      if (NS_FAILED(rv) || !got) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
      aCount -= got;
    }
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports*, nsresult aStatus) override {
    // Clearing mLoading may drop the last reference to the request, and the listeners still need
    // it below.
    nsCOMPtr<nsIRequest> request = aRequest;
    // Cleared before the listeners are told, so one that starts a new load from STATE_STOP does
    // not cancel a finished channel. A late stop from a replaced channel does not match and leaves
    // the current load alone.
    if (SameCOMIdentity(aRequest, mLoading.get())) mLoading = nullptr;
    Notify(request, nsIWebProgressListener::STATE_STOP, aStatus);
    return NS_OK;
  }

 private:
  // Holds a weak reference where the listener supports one and a strong one otherwise. Get returns
  // null when a weakly held listener is gone.
  struct Entry {
    nsCOMPtr<nsIWeakReference> weak;
    nsCOMPtr<nsIWebProgressListener> strong;
    already_AddRefed<nsIWebProgressListener> Get() const {
      nsCOMPtr<nsIWebProgressListener> l = strong;
      if (!l && weak) l = do_QueryReferent(weak);
      return l.forget();
    }
  };
  // A whole-page load: the request, the document, the window and the
  // network all start and stop with it.
  void Notify(nsIRequest* aRequest, uint32_t aState, nsresult aStatus) {
    uint32_t flags = aState | nsIWebProgressListener::STATE_IS_REQUEST | nsIWebProgressListener::STATE_IS_DOCUMENT |
                     nsIWebProgressListener::STATE_IS_NETWORK | nsIWebProgressListener::STATE_IS_WINDOW;
    // Works on a copy, since a listener may add or remove listeners from its callback and that
    // would invalidate a walk over mListeners. One removed during the round is therefore still
    // called in that round.
    std::vector<nsCOMPtr<nsIWebProgressListener>> listeners;
    for (const Entry& e : mListeners) {
      nsCOMPtr<nsIWebProgressListener> l = e.Get();
      if (l) listeners.push_back(l);
    }
    // Keeps the frame alive if a listener drops the last outside reference to it.
    nsCOMPtr<nsIWebProgress> self = this;
    for (const auto& l : listeners) l->OnStateChange(self, aRequest, flags, aStatus);
  }
  ~nsHeadlessFrame() = default;
  // Raw, because the parent owns this frame and a strong pointer would make a cycle. The parent
  // must call Detach before it goes.
  nsIDocShell* mParent;
  std::vector<Entry> mListeners;
  // Set from just before STATE_START until the channel's stop or a failed open.
  nsCOMPtr<nsIChannel> mLoading;
  nsCString mCurrentURI;
  uint32_t mLoadCount = 0;
  uint32_t mStopCount = 0;
  nsString mSelectionHTML, mSelectionText;
};
// QueryInterface answers only for what is listed here, so nsIInterfaceRequestor and
// nsIRequestObserver are named although the class does not list them as direct bases.
NS_IMPL_ISUPPORTS(nsHeadlessFrame, nsIDocShell, nsIInterfaceRequestor, nsIWebProgress, nsIWebNavigation,
                  nsIStreamListener, nsIRequestObserver, nsIDocShellDocument, nsIFrameSelection, nsIDocShellTreeItem)

// The window's root docshell. The window owns it; the back pointer is
// cleared when the window goes, so a docshell kept by mail code outlives
// its window safely.
class nsHeadlessDocShell final : public nsIDocShell, public nsIDocShellTreeNode, public nsShownDocument,
                                 public nsIDocShellTreeItem {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetAppType(uint32_t* aAppType) override { return nsShownDocument::GetAppType(aAppType); }
  // The window's chrome, the root of its tree.
  NS_IMETHOD GetItemType(int32_t* aType) override {
    NS_ENSURE_ARG_POINTER(aType);
    *aType = typeChrome;
    return NS_OK;
  }
  NS_IMETHOD GetParent(nsIDocShellTreeItem** aParent) override {
    NS_ENSURE_ARG_POINTER(aParent);
    *aParent = nullptr;
    return NS_OK;
  }
  explicit nsHeadlessDocShell(nsIDOMWindow* aWindow)
      : nsShownDocument(nsIDocShellDocument::APP_TYPE_UNKNOWN), mWindow(aWindow) {}
  void Detach() {
    // Cleared before the pane is stopped. The window is already in its destructor at this point,
    // and a listener hearing of the stop must not be handed a reference to it.
    mWindow = nullptr;
    mDocument = nullptr;  // it may hold this docshell
    // The cast holds because FindChildWithName is the only code that sets mMessagePane, and it
    // stores an nsHeadlessFrame.
    if (mMessagePane) static_cast<nsHeadlessFrame*>(mMessagePane.get())->Detach();
  }

  // Each window has its one message pane.
  NS_IMETHOD FindChildWithName(const nsAString& aName, nsIDocShell** aChild) override {
    NS_ENSURE_ARG_POINTER(aChild);
    *aChild = nullptr;
    // Success does not mean a child was found: another name, or a docshell whose window is gone,
    // gives null with NS_OK.
    if (!aName.EqualsLiteral("messagepane") || !mWindow) return NS_OK;
    // Made on first request and then kept, so later lookups return the same frame with its
    // listeners, counts and selection.
    if (!mMessagePane) mMessagePane = new nsHeadlessFrame(this);
    NS_ADDREF(*aChild = mMessagePane);
    return NS_OK;
  }

  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    if (aIID.Equals(NS_GET_IID(nsIPrompt))) {
      if (!mWindow) return NS_ERROR_FAILURE;
      nsresult rv;
      nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      // The IID has just been matched, so the caller's pointer really is for an nsIPrompt and the
      // cast fits. The auth prompt branch relies on the same reasoning.
      return watcher->GetNewPrompter(mWindow, reinterpret_cast<nsIPrompt**>(aResult));
    }
    if (aIID.Equals(NS_GET_IID(nsIAuthPrompt))) {
      if (!mWindow) return NS_ERROR_FAILURE;
      nsresult rv;
      nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      return watcher->GetNewAuthPrompter(mWindow, reinterpret_cast<nsIAuthPrompt**>(aResult));
    }
    if (aIID.Equals(NS_GET_IID(nsIDOMWindow))) {
      if (!mWindow) return NS_ERROR_FAILURE;
      NS_ADDREF(mWindow);
      *aResult = mWindow;
      return NS_OK;
    }
    // Other interfaces are those of the docshell itself.
    return QueryInterface(aIID, aResult);
  }
  NS_IMETHOD GetDOMWindow(nsIDOMWindow** aWindow) override {
    NS_ENSURE_ARG_POINTER(aWindow);
    NS_IF_ADDREF(*aWindow = mWindow);
    return NS_OK;
  }
  NS_IMETHOD GetWindowType(nsAString& aType) override {
    aType.Truncate();
    return mWindow ? mWindow->GetWindowType(aType) : NS_OK;
  }
  NS_IMETHOD Stop() override {
    // Counted apart from the pane: a stop here adds one to both counts if the pane exists, while a
    // stop on the pane alone leaves this one unchanged.
    mStopCount++;
    if (mMessagePane) mMessagePane->Stop();
    return NS_OK;
  }
  NS_IMETHOD GetStopCount(uint32_t* aCount) override {
    NS_ENSURE_ARG_POINTER(aCount);
    *aCount = mStopCount;
    return NS_OK;
  }

 private:
  ~nsHeadlessDocShell() {
    // Someone else may still hold the frame, and its raw mParent would dangle without this.
    if (mMessagePane) static_cast<nsHeadlessFrame*>(mMessagePane.get())->Detach();
  }
  // Raw, because the window owns this docshell. Null after Detach.
  nsIDOMWindow* mWindow;
  uint32_t mStopCount = 0;
  nsCOMPtr<nsIDocShell> mMessagePane;
};
NS_IMPL_ISUPPORTS(nsHeadlessDocShell, nsIDocShell, nsIInterfaceRequestor, nsIDocShellTreeNode, nsIDocShellDocument,
                  nsIDocShellTreeItem)
}  // namespace

NS_IMPL_ISUPPORTS(nsHeadlessWindow, nsIDOMWindow)

nsHeadlessWindow::nsHeadlessWindow(nsIDOMWindow* aOpener, const nsACString& aURL, const nsAString& aName,
                                   const nsACString& aFeatures, nsISupports* aArguments)
    : mOpener(aOpener), mURL(aURL), mName(aName), mFeatures(aFeatures), mArguments(aArguments),
      mDocShell(new nsHeadlessDocShell(this)) {}

// The cast relies on the constructor, the only place that sets mDocShell.
nsHeadlessWindow::~nsHeadlessWindow() { static_cast<nsHeadlessDocShell*>(mDocShell.get())->Detach(); }

NS_IMETHODIMP nsHeadlessWindow::GetDocShell(nsIDocShell** aDocShell) {
  NS_ENSURE_ARG_POINTER(aDocShell);
  NS_ADDREF(*aDocShell = mDocShell);
  return NS_OK;
}

// Replaces only the stored values. Name, opener, window type and docshell carry over from the
// earlier opening, and the docshell is not asked to load anything.
void nsHeadlessWindow::Reload(const nsACString& aURL, const nsACString& aFeatures, nsISupports* aArguments) {
  mURL = aURL;
  mFeatures = aFeatures;
  mArguments = aArguments;
}

NS_IMETHODIMP nsHeadlessWindow::GetName(nsAString& aName) { aName = mName; return NS_OK; }
NS_IMETHODIMP nsHeadlessWindow::SetName(const nsAString& aName) { mName = aName; return NS_OK; }
NS_IMETHODIMP nsHeadlessWindow::GetURL(nsACString& aURL) { aURL = mURL; return NS_OK; }
NS_IMETHODIMP nsHeadlessWindow::GetFeatures(nsACString& aFeatures) { aFeatures = mFeatures; return NS_OK; }
NS_IMETHODIMP nsHeadlessWindow::GetWindowType(nsAString& aType) { aType = mWindowType; return NS_OK; }
NS_IMETHODIMP nsHeadlessWindow::SetWindowType(const nsAString& aType) { mWindowType = aType; return NS_OK; }

NS_IMETHODIMP nsHeadlessWindow::GetArguments(nsISupports** aArguments) {
  NS_ENSURE_ARG_POINTER(aArguments);
  NS_IF_ADDREF(*aArguments = mArguments);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindow::GetOpener(nsIDOMWindow** aOpener) {
  NS_ENSURE_ARG_POINTER(aOpener);
  NS_IF_ADDREF(*aOpener = mOpener);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindow::Close() {
  if (mClosed) return NS_OK;
  // Set before anyone is told, so an observer that calls Close again returns at once, and the
  // mediator refuses to register the window anew.
  mClosed = true;
  // The mediator and the watcher may hold the last references, and the members are still used
  // after both have let go.
  nsCOMPtr<nsIDOMWindow> kungFuDeathGrip = this;
  // The mediator goes first because the watcher notifies observers, who should find the window
  // gone from both. Either Get() is null when that service was not created or has been released.
  if (nsHeadlessWindowMediator* mediator = nsHeadlessWindowMediator::Get()) mediator->UnregisterWindow(this);
  if (nsHeadlessWindowWatcher* watcher = nsHeadlessWindowWatcher::Get()) watcher->WindowClosed(this);
  // An opener chain must not keep closed windows alive.
  mOpener = nullptr;
  // Opener and arguments are dropped only after the notification, so observers can still read
  // them.
  mArguments = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindow::GetClosed(PRBool* aClosed) {
  NS_ENSURE_ARG_POINTER(aClosed);
  *aClosed = mClosed;
  return NS_OK;
}
