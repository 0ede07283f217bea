#include "nsHeadlessWindow.h"

#include "nsHeadlessWindowMediator.h"
#include "nsHeadlessWindowWatcher.h"

NS_IMPL_ISUPPORTS(nsHeadlessWindow, nsIDOMWindow)

nsHeadlessWindow::nsHeadlessWindow(nsIDOMWindow* aOpener, const nsACString& aURL, const nsAString& aName,
                                   const nsACString& aFeatures, nsISupports* aArguments)
    : mOpener(aOpener), mURL(aURL), mName(aName), mFeatures(aFeatures), mArguments(aArguments) {}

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
