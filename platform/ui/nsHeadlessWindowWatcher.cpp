/*
 * Opens windows or reuses them by name, logs each request and tells observers when a window
 * appears or goes. A window being opened is listed, logged, registered with the mediator and made
 * active before observers hear of it. Closing starts in the window, whose Close calls back into
 * WindowClosed here. The prompter methods build prompts for a given parent and touch none of the
 * window lists.
 */
#include "nsHeadlessWindowWatcher.h"

#include <algorithm>
#include "nsComponentManagerUtils.h"
#include "nsHeadlessPromptService.h"
#include "nsHeadlessWindow.h"
#include "nsHeadlessWindowMediator.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(WatcherLog, "WindowWatcher")

nsHeadlessWindowWatcher* nsHeadlessWindowWatcher::sInstance = nullptr;

NS_IMPL_ISUPPORTS(nsHeadlessWindowWatcher, nsIWindowWatcher)

already_AddRefed<nsHeadlessWindowWatcher> nsHeadlessWindowWatcher::GetSingleton() {
  if (!sInstance) {
    sInstance = new nsHeadlessWindowWatcher();
    sInstance->AddRef();  // released by ReleaseSingleton at shutdown
  }
  sInstance->AddRef();
  return already_AddRefed<nsHeadlessWindowWatcher>(sInstance);
}

void nsHeadlessWindowWatcher::ReleaseSingleton() {
  nsHeadlessWindowWatcher* watcher = sInstance;
  if (!watcher) return;
  // Nobody is told at shutdown: observers may already be gone.
  watcher->mObservers.clear();
  // sInstance must still be set here, since each window's Close finds its way back to WindowClosed
  // through Get(). That is why it is cleared only afterwards.
  watcher->CloseAll();
  watcher->mOpenLog.clear();
  sInstance = nullptr;
  watcher->Release();
}

// Null, empty and "_blank" ask for a new window. Any other name is compared literally.
static bool IsBlankName(const char* aName) { return !aName || !*aName || strcmp(aName, "_blank") == 0; }

NS_IMETHODIMP nsHeadlessWindowWatcher::OpenWindow(nsIDOMWindow* aParent, const char* aURL, const char* aName,
                                                  const char* aFeatures, nsISupports* aArguments,
                                                  nsIDOMWindow** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString url(aURL), name(aName), features(aFeatures);
  PR_LOG(WatcherLog(), PR_LOG_DEBUG,
         ("OpenWindow %s name=%s features=%s", EscapeForLog(url).get(), EscapeForLog(name).get(),
          EscapeForLog(features).get()));
  nsCOMPtr<nsIDOMWindow> window;
  if (!IsBlankName(aName)) {
    // The search covers all open windows; aParent has no influence on it.
    GetWindowByName(NS_ConvertUTF8toUTF16(name).get(), aParent, getter_AddRefs(window));
    if (window) static_cast<nsHeadlessWindow*>(window.get())->Reload(url, features, aArguments);
  }
  // Opening "compose" twice gives one window: the second call reloads it, adds a second log record
  // and brings it to the front, but "domwindowopened" is sent only once.
  bool isNew = !window;
  if (isNew) {
    nsString windowName;
    // "_blank" is not stored as a name, so such windows stay unnamed.
    if (!IsBlankName(aName)) windowName = NS_ConvertUTF8toUTF16(name);
    window = new nsHeadlessWindow(aParent, url, windowName, features, aArguments);
    mWindows.push_back(window);
  }
  mOpenLog.push_back(nsOpenWindowRecord{aParent, url, name, features, aArguments, window});
  if (nsHeadlessWindowMediator* mediator = nsHeadlessWindowMediator::Get()) mediator->RegisterWindow(window);
  mActiveWindow = window;
  // An observer may close the window at once. The local reference keeps it alive, so the caller
  // can receive a window that already reports itself closed.
  if (isNew) Notify(window, "domwindowopened");
  window.forget(aResult);
  return NS_OK;
}

// Only windows made here are reused by name, so the cast above is safe.
NS_IMETHODIMP nsHeadlessWindowWatcher::GetWindowByName(const PRUnichar* aTargetName, nsIDOMWindow* aCurrentWindow,
                                                       nsIDOMWindow** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // Unnamed windows store an empty name, so an empty target would otherwise match the first of
  // them.
  if (!aTargetName || !*aTargetName) return NS_OK;
  nsString wanted(aTargetName);
  for (auto& window : mWindows) {
    nsString name;
    window->GetName(name);
    // If several windows share a name, after SetName for example, the one opened first wins.
    if (name == wanted) {
      NS_ADDREF(*aResult = window);
      break;
    }
  }
  return NS_OK;
}

void nsHeadlessWindowWatcher::Notify(nsIDOMWindow* aWindow, const char* aTopic) {
  // Copied, as observers may register or unregister during the call; the copy also keeps them
  // alive until the round ends.
  std::vector<nsCOMPtr<nsIObserver>> observers = mObservers;
  for (auto& observer : observers) observer->Observe(aWindow, aTopic, nullptr);
}

void nsHeadlessWindowWatcher::WindowClosed(nsIDOMWindow* aWindow) {
  auto it = std::find(mWindows.begin(), mWindows.end(), aWindow);
  // A window that is not in the list is ignored and causes no notification.
  if (it == mWindows.end()) return;
  // Keeps the window alive through the notification, while the list no longer shows it to
  // observers.
  nsCOMPtr<nsIDOMWindow> window = std::move(*it);
  mWindows.erase(it);
  // No other window is promoted, so there is no active window until one is opened or set.
  if (mActiveWindow == aWindow) mActiveWindow = nullptr;
  Notify(window, "domwindowclosed");
}

void nsHeadlessWindowWatcher::CloseAll() {
  // Each Close erases its window from mWindows through WindowClosed, so the loop needs its own
  // copy.
  std::vector<nsCOMPtr<nsIDOMWindow>> windows = mWindows;
  for (auto& window : windows) window->Close();
  mWindows.clear();
  mActiveWindow = nullptr;
}

std::vector<nsOpenWindowRecord> nsHeadlessWindowWatcher::TakeOpenLog() {
  std::vector<nsOpenWindowRecord> log;
  log.swap(mOpenLog);
  return log;
}

NS_IMETHODIMP nsHeadlessWindowWatcher::RegisterNotification(nsIObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  // A second registration is ignored, so a single unregister is enough to end the notifications.
  if (std::find(mObservers.begin(), mObservers.end(), aObserver) == mObservers.end())
    mObservers.push_back(aObserver);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindowWatcher::UnregisterNotification(nsIObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  auto it = std::find(mObservers.begin(), mObservers.end(), aObserver);
  if (it == mObservers.end()) return NS_ERROR_FAILURE;
  mObservers.erase(it);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindowWatcher::GetWindowEnumerator(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::vector<nsCOMPtr<nsISupports>> items;
  for (auto& window : mWindows) items.emplace_back(window.get());
  return NS_NewArrayEnumerator(aResult, items);
}

NS_IMETHODIMP nsHeadlessWindowWatcher::GetNewPrompter(nsIDOMWindow* aParent, nsIPrompt** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIPrompt> prompt = new nsHeadlessPrompt(aParent);
  prompt.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindowWatcher::GetNewAuthPrompter(nsIDOMWindow* aParent, nsIAuthPrompt** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // The password store, when present, puts saved logins in between.
  nsCOMPtr<nsIPromptFactory> factory = do_GetService(NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID);
  // Success alone is not enough: a factory that returns no prompt falls through to the dialogs
  // below.
  if (factory &&
      NS_SUCCEEDED(factory->GetPrompt(aParent, NS_GET_IID(nsIAuthPrompt), reinterpret_cast<void**>(aResult))) &&
      *aResult)
    return NS_OK;
  nsCOMPtr<nsIPrompt> dialogs = new nsHeadlessPrompt(aParent);
  nsCOMPtr<nsIAuthPromptWrapper> wrapper = do_CreateInstance(NS_SINGLESIGNONPROMPT_CONTRACTID);
  // The wrapper is optional. If it cannot be created, refuses the dialogs or is no nsIAuthPrompt,
  // the plain dialogs are used instead.
  if (wrapper && NS_SUCCEEDED(wrapper->SetPromptDialogs(dialogs))) {
    nsCOMPtr<nsIAuthPrompt> wrapped = do_QueryInterface(wrapper);
    if (wrapped) {
      wrapped.forget(aResult);
      return NS_OK;
    }
  }
  // The last resort hands out the dialogs object itself, and QueryInterface takes the caller's
  // reference before the local one is released.
  return dialogs->QueryInterface(NS_GET_IID(nsIAuthPrompt), reinterpret_cast<void**>(aResult));
}

NS_IMETHODIMP nsHeadlessWindowWatcher::GetActiveWindow(nsIDOMWindow** aActiveWindow) {
  NS_ENSURE_ARG_POINTER(aActiveWindow);
  NS_IF_ADDREF(*aActiveWindow = mActiveWindow);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessWindowWatcher::SetActiveWindow(nsIDOMWindow* aActiveWindow) {
  // Null clears the active window but leaves the mediator's z-order as it was.
  mActiveWindow = aActiveWindow;
  if (aActiveWindow)
    if (nsHeadlessWindowMediator* mediator = nsHeadlessWindowMediator::Get()) mediator->BringToFront(aActiveWindow);
  return NS_OK;
}
