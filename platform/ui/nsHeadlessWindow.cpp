#include "nsHeadlessWindow.h"

#include "nsHeadlessWindowMediator.h"
#include "nsHeadlessWindowWatcher.h"

#include "nsIAuthPrompt.h"
#include "nsIPrompt.h"
#include "nsIWindowWatcher.h"
#include "nsServiceManagerUtils.h"

namespace {
// The window's root docshell. The window owns it; the back pointer is
// cleared when the window goes, so a docshell kept by mail code outlives
// its window safely.
class nsHeadlessDocShell final : public nsIDocShell {
 public:
  NS_DECL_ISUPPORTS
  explicit nsHeadlessDocShell(nsIDOMWindow* aWindow) : mWindow(aWindow) {}
  void Detach() { mWindow = nullptr; }

  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    if (aIID.Equals(NS_GET_IID(nsIPrompt))) {
      if (!mWindow) return NS_ERROR_FAILURE;
      nsresult rv;
      nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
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
    mStopCount++;
    return NS_OK;
  }
  NS_IMETHOD GetStopCount(uint32_t* aCount) override {
    NS_ENSURE_ARG_POINTER(aCount);
    *aCount = mStopCount;
    return NS_OK;
  }

 private:
  ~nsHeadlessDocShell() = default;
  nsIDOMWindow* mWindow;
  uint32_t mStopCount = 0;
};
NS_IMPL_ISUPPORTS(nsHeadlessDocShell, nsIDocShell, nsIInterfaceRequestor)
}  // namespace

NS_IMPL_ISUPPORTS(nsHeadlessWindow, nsIDOMWindow)

nsHeadlessWindow::nsHeadlessWindow(nsIDOMWindow* aOpener, const nsACString& aURL, const nsAString& aName,
                                   const nsACString& aFeatures, nsISupports* aArguments)
    : mOpener(aOpener), mURL(aURL), mName(aName), mFeatures(aFeatures), mArguments(aArguments),
      mDocShell(new nsHeadlessDocShell(this)) {}

nsHeadlessWindow::~nsHeadlessWindow() { static_cast<nsHeadlessDocShell*>(mDocShell.get())->Detach(); }

NS_IMETHODIMP nsHeadlessWindow::GetDocShell(nsIDocShell** aDocShell) {
  NS_ENSURE_ARG_POINTER(aDocShell);
  NS_ADDREF(*aDocShell = mDocShell);
  return NS_OK;
}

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
  mClosed = true;
  nsCOMPtr<nsIDOMWindow> kungFuDeathGrip = this;
  if (nsHeadlessWindowMediator* mediator = nsHeadlessWindowMediator::Get()) mediator->UnregisterWindow(this);
  if (nsHeadlessWindowWatcher* watcher = nsHeadlessWindowWatcher::Get()) watcher->WindowClosed(this);
  // An opener chain must not keep closed windows alive.
  mOpener = nullptr;
  mArguments = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindow::GetClosed(PRBool* aClosed) {
  NS_ENSURE_ARG_POINTER(aClosed);
  *aClosed = mClosed;
  return NS_OK;
}
