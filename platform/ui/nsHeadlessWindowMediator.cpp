/*
 * Keeps registered windows in two lists and finds them by window type. mWindows owns them, while
 * mZOrder holds raw pointers to the same windows, so a window has to leave mZOrder before its
 * reference in mWindows goes. Registering also moves a window to the front, and closing one
 * unregisters it.
 */
#include "nsHeadlessWindowMediator.h"

#include <algorithm>

nsHeadlessWindowMediator* nsHeadlessWindowMediator::sInstance = nullptr;

NS_IMPL_ISUPPORTS(nsHeadlessWindowMediator, nsIWindowMediator)

already_AddRefed<nsHeadlessWindowMediator> nsHeadlessWindowMediator::GetSingleton() {
  if (!sInstance) {
    sInstance = new nsHeadlessWindowMediator();
    sInstance->AddRef();  // released by ReleaseSingleton at shutdown
  }
  sInstance->AddRef();
  return already_AddRefed<nsHeadlessWindowMediator>(sInstance);
}

void nsHeadlessWindowMediator::ReleaseSingleton() {
  nsHeadlessWindowMediator* mediator = sInstance;
  if (!mediator) return;
  sInstance = nullptr;
  // The raw pointers go before the references that keep them valid.
  mediator->mZOrder.clear();
  mediator->mWindows.clear();
  mediator->Release();
}

static bool TypeMatches(nsIDOMWindow* aWindow, const PRUnichar* aType) {
  // A null or empty type matches any window. Otherwise the type is read at query time and must
  // match exactly.
  if (!aType || !*aType) return true;
  nsString type;
  aWindow->GetWindowType(type);
  return type.Equals(aType);
}

NS_IMETHODIMP nsHeadlessWindowMediator::GetEnumerator(const PRUnichar* aWindowType, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::vector<nsCOMPtr<nsISupports>> items;
  for (auto& window : mWindows)
    if (TypeMatches(window, aWindowType)) items.emplace_back(window.get());
  return NS_NewArrayEnumerator(aResult, items);
}

NS_IMETHODIMP nsHeadlessWindowMediator::GetMostRecentWindow(const PRUnichar* aWindowType, nsIDOMWindow** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // The front window is last in mZOrder, hence the reverse walk. With no match the result is null
  // and still NS_OK.
  for (auto it = mZOrder.rbegin(); it != mZOrder.rend(); ++it) {
    if (TypeMatches(*it, aWindowType)) {
      NS_ADDREF(*aResult = *it);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindowMediator::GetZOrderDOMWindowEnumerator(const PRUnichar* aWindowType,
                                                                     PRBool aFrontToBack,
                                                                     nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::vector<nsCOMPtr<nsISupports>> items;
  for (nsIDOMWindow* window : mZOrder)
    if (TypeMatches(window, aWindowType)) items.emplace_back(window);
  // After registering A, B and C the list reads A, B, C, and front to back gives C, B, A.
  if (aFrontToBack) std::reverse(items.begin(), items.end());
  return NS_NewArrayEnumerator(aResult, items);
}

NS_IMETHODIMP nsHeadlessWindowMediator::RegisterWindow(nsIDOMWindow* aWindow) {
  NS_ENSURE_ARG_POINTER(aWindow);
  PRBool closed = PR_FALSE;
  aWindow->GetClosed(&closed);
  // A closed window has already unregistered and will not do so again, so its entry would stay
  // behind.
  if (closed) return NS_ERROR_FAILURE;
  // Registering again keeps the window's place in this list and only brings it to the front.
  if (std::find(mWindows.begin(), mWindows.end(), aWindow) == mWindows.end()) mWindows.push_back(aWindow);
  BringToFront(aWindow);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindowMediator::UnregisterWindow(nsIDOMWindow* aWindow) {
  NS_ENSURE_ARG_POINTER(aWindow);
  auto it = std::find(mWindows.begin(), mWindows.end(), aWindow);
  if (it == mWindows.end()) return NS_ERROR_INVALID_ARG;
  mZOrder.erase(std::remove(mZOrder.begin(), mZOrder.end(), aWindow), mZOrder.end());
  // Takes over the reference so that a final release happens on return, when both lists are
  // already consistent.
  nsCOMPtr<nsIDOMWindow> gone = std::move(*it);
  mWindows.erase(it);
  return NS_OK;
}

void nsHeadlessWindowMediator::BringToFront(nsIDOMWindow* aWindow) {
  // An unregistered window would leave a pointer in mZOrder that nothing keeps alive.
  if (std::find(mWindows.begin(), mWindows.end(), aWindow) == mWindows.end()) return;
  mZOrder.erase(std::remove(mZOrder.begin(), mZOrder.end(), aWindow), mZOrder.end());
  mZOrder.push_back(aWindow);
}
