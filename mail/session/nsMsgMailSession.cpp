/*
 * Relays folder notifications to registered listeners, keeps the list of open message windows, and
 * tells the listeners of a URL when it starts and stops. The session is itself a folder listener:
 * an event that reaches one of its notification methods goes through Broadcast to the listeners
 * whose mask has the matching bit. Windows are added and removed by their owners, and removing the
 * last one starts the account manager's exit clean-up. The window list also answers which window
 * is topmost and whether a folder is open. The URL listener manager is separate and shares no
 * state with the session; its list is emptied once a stop has been delivered.
 */
#include "nsMsgMailSession.h"

#include <new>
#include "nsIChromeRegistry.h"
#include "nsIDOMWindow.h"
#include "nsIDirectoryService.h"
#include "nsIDocShell.h"
#include "nsILocalFile.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMessageService.h"
#include "nsIURI.h"
#include "nsIWindowMediator.h"
#include "nsMemory.h"
#include "nsMsgSessionModule.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsMsgMailSession, nsIMsgMailSession, nsIFolderListener)

nsMsgMailSession::~nsMsgMailSession() {
  // Releases the listeners before the windows, while both lists are still whole members of the
  // object.
  mListeners.Clear();
  mWindows.clear();
}

// Only the act of getting the service matters; the local reference is dropped on return. A missing
// registration is told apart from other failures by its error code, and those are passed to the
// caller.
nsresult nsMsgMailSession::Init() {
  nsresult rv;
  nsCOMPtr<nsISupports> shutdown = do_GetService(NS_MSGSHUTDOWNSERVICE_CONTRACTID, &rv);
  // Until a shutdown service is part of the program, a session without one
  // is still usable; a registered service that cannot start is a failure.
  if (rv == NS_ERROR_FACTORY_NOT_REGISTERED) return NS_OK;
  return rv;
}

// Takes a slot in the interface and does no work, so callers get success whatever the state of the
// session.
NS_IMETHODIMP nsMsgMailSession::ReservedSucceeds() { return NS_OK; }

// The flags select the events this listener hears. A listener registered with only the added bit
// is passed over when OnItemRemoved broadcasts the removed bit.
NS_IMETHODIMP nsMsgMailSession::AddFolderListener(nsIFolderListener* aListener, uint32_t aNotifyFlags) {
  NS_ENSURE_ARG_POINTER(aListener);
  return mListeners.Add(aListener, aNotifyFlags, false);
}

NS_IMETHODIMP nsMsgMailSession::RemoveFolderListener(nsIFolderListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  return mListeners.Remove(aListener);
}

// Every walk keeps its own position in the observer array, so listeners
// may add or remove listeners, or notify again, while they are called.
template <class Call>
void nsMsgMailSession::Broadcast(uint32_t aBit, Call aCall) {
  // Holds a reference to the session for the whole walk, because a listener may drop the last
  // outside one. The pointer type names one base class, since the object reaches nsISupports
  // through two and the plain conversion would be ambiguous.
  nsCOMPtr<nsIFolderListener> kungFuDeathGrip(this);
  mListeners.Broadcast(aBit, aCall);
}

// Like the notification methods after it, this pairs one mask bit with the listener method of the
// same event. What a listener returns is dropped, so one that fails neither stops the walk nor
// changes the NS_OK result. A new event needs its own bit and its own forwarding method.
NS_IMETHODIMP nsMsgMailSession::OnItemAdded(nsIMsgFolder* aParentItem, nsISupports* aItem) {
  Broadcast(nsIFolderListenerMask::added, [&](nsIFolderListener* l) { l->OnItemAdded(aParentItem, aItem); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailSession::OnItemRemoved(nsIMsgFolder* aParentItem, nsISupports* aItem) {
  Broadcast(nsIFolderListenerMask::removed, [&](nsIFolderListener* l) { l->OnItemRemoved(aParentItem, aItem); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailSession::OnItemPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, const char* aOld,
                                                      const char* aNew) {
  Broadcast(nsIFolderListenerMask::propertyChanged,
            [&](nsIFolderListener* l) { l->OnItemPropertyChanged(aItem, aProperty, aOld, aNew); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailSession::OnItemIntPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, int32_t aOld,
                                                         int32_t aNew) {
  Broadcast(nsIFolderListenerMask::intPropertyChanged,
            [&](nsIFolderListener* l) { l->OnItemIntPropertyChanged(aItem, aProperty, aOld, aNew); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailSession::OnItemBoolPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, PRBool aOld,
                                                          PRBool aNew) {
  Broadcast(nsIFolderListenerMask::boolPropertyChanged,
            [&](nsIFolderListener* l) { l->OnItemBoolPropertyChanged(aItem, aProperty, aOld, aNew); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailSession::OnItemUnicharPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty,
                                                             const PRUnichar* aOld, const PRUnichar* aNew) {
  Broadcast(nsIFolderListenerMask::unicharPropertyChanged,
            [&](nsIFolderListener* l) { l->OnItemUnicharPropertyChanged(aItem, aProperty, aOld, aNew); });
  return NS_OK;
}
// The subject here is a message header, not a folder as in the other property notifications, and
// the old and new values are whole flag words.
NS_IMETHODIMP nsMsgMailSession::OnItemPropertyFlagChanged(nsIMsgDBHdr* aItem, nsIAtom* aProperty, uint32_t aOld,
                                                          uint32_t aNew) {
  Broadcast(nsIFolderListenerMask::propertyFlagChanged,
            [&](nsIFolderListener* l) { l->OnItemPropertyFlagChanged(aItem, aProperty, aOld, aNew); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailSession::OnItemEvent(nsIMsgFolder* aItem, nsIAtom* aEvent) {
  Broadcast(nsIFolderListenerMask::event, [&](nsIFolderListener* l) { l->OnItemEvent(aItem, aEvent); });
  return NS_OK;
}

// Message windows.

NS_IMETHODIMP nsMsgMailSession::AddMsgWindow(nsIMsgWindow* aMsgWindow) {
  // Null is refused here, so the loops over the windows can call through each entry without
  // testing it.
  NS_ENSURE_ARG_POINTER(aMsgWindow);
  // Growing the vector can throw, and an exception must not leave an XPCOM method, so it is turned
  // into an error code. Duplicates are kept: a window added twice has to be removed twice.
  try {
    mWindows.emplace_back(aMsgWindow);
  } catch (const std::bad_alloc&) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailSession::RemoveMsgWindow(nsIMsgWindow* aMsgWindow) {
  bool removed = false;
  for (auto it = mWindows.begin(); it != mWindows.end(); ++it) {
    if (*it == aMsgWindow) {
      // Erasing invalidates the iterator, so the loop has to end right after it. Only the first
      // match goes.
      mWindows.erase(it);
      removed = true;
      break;
    }
  }
  // Clean-up is tied to the step from one window to none. Removing an unknown window, or removing
  // again from an empty list, returns here and cannot start it a second time.
  if (!removed || !mWindows.empty()) return NS_OK;
  // The last window went: the account manager's exit clean-up.
  nsresult rv;
  nsCOMPtr<nsISupports> accountManager = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The clean-up interface is optional: an account manager without it still gives success. The
  // window is already off the list by now, also when the service could not be had.
  nsCOMPtr<nsIMsgSessionExitCleanup> cleanup = do_QueryInterface(accountManager);
  if (cleanup) cleanup->CleanupOnExit();
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailSession::IsFolderOpenInWindow(nsIMsgFolder* aFolder, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  for (const auto& window : mWindows) {
    nsCOMPtr<nsIMsgFolder> open;
    window->GetOpenFolder(getter_AddRefs(open));
    // The test for an open folder comes first, so a null aFolder does not match a window that
    // shows no folder.
    if (open && open.get() == aFolder) {
      *aResult = PR_TRUE;
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailSession::GetTopmostMsgWindow(nsIMsgWindow** aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aMsgWindow);
  *aMsgWindow = nullptr;
  // With no windows the call fails and the result stays null.
  if (mWindows.empty()) return NS_ERROR_FAILURE;
  // A single window is topmost by definition, so the window mediator is not asked.
  if (mWindows.size() == 1) {
    NS_ADDREF(*aMsgWindow = mWindows[0]);
    return NS_OK;
  }
  nsresult rv;
  nsCOMPtr<nsIWindowMediator> mediator = do_GetService(NS_WINDOWMEDIATOR_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> windows;
  // A null type asks for windows of every type, and PR_TRUE for front to back order, so the first
  // mail window met below is the topmost one.
  rv = mediator->GetZOrderDOMWindowEnumerator(nullptr, PR_TRUE, getter_AddRefs(windows));
  if (NS_FAILED(rv)) return rv;
  if (!windows) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIDOMWindow> mailWindow;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(windows->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    rv = windows->GetNext(getter_AddRefs(item));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIDOMWindow> window = do_QueryInterface(item);
    if (!window) return NS_ERROR_FAILURE;
    nsString type;
    rv = window->GetWindowType(type);
    if (NS_FAILED(rv)) return rv;
    // Other kinds of window may lie in front and are passed over. With a compose window above a
    // "mail:3pane" one, the second is taken.
    if (type.EqualsLiteral("mail:3pane") || type.EqualsLiteral("mail:messageWindow")) {
      mailWindow = window;
      break;
    }
  }
  if (!mailWindow) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIDocShell> docShell;
  rv = mailWindow->GetDocShell(getter_AddRefs(docShell));
  if (NS_FAILED(rv)) return rv;
  // A null shell has to stop here; otherwise it would equal the null root of a window that has
  // none in the loop below.
  if (!docShell) return NS_ERROR_FAILURE;
  // The index is unsigned, so it is tested before it is lowered: with three windows the loop
  // visits 2, 1 and 0 and then ends. The shared root shell is what ties a DOM window to its
  // message window.
  for (size_t i = mWindows.size(); i-- > 0;) {
    nsCOMPtr<nsIDocShell> root;
    mWindows[i]->GetRootDocShell(getter_AddRefs(root));
    if (root == docShell) {
      NS_ADDREF(*aMsgWindow = mWindows[i]);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgMailSession::ConvertMsgURIToMsgURL(const char* aURI, nsIMsgWindow* aMsgWindow, char** aURL) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_ENSURE_ARG_POINTER(aURL);
  *aURL = nullptr;
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = GetMessageServiceFromURI(nsDependentCString(aURI), getter_AddRefs(service));
  // Failure to find the service or the URL is reported as one code, whatever the cause; only a
  // failing GetSpec below passes on its own.
  if (NS_FAILED(rv) || !service) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIURI> url;
  rv = service->GetUrlForUri(aURI, getter_AddRefs(url), aMsgWindow);
  if (NS_FAILED(rv) || !url) return NS_ERROR_NULL_POINTER;
  nsCString spec;
  rv = url->GetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  *aURL = ToNewCString(spec);
  // The string is a fresh allocation that belongs to the caller, who frees it with NS_Free.
  return *aURL ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Starts from the application defaults folder, adds aDirName when given, and prefers a subfolder
// named after the selected region locale if one exists. For "messenger" and the locale "US" the
// result is messenger/US when present, else messenger.
NS_IMETHODIMP nsMsgMailSession::GetDataFilesDir(const char* aDirName, nsIFile** aDataFilesDir) {
  NS_ENSURE_ARG_POINTER(aDataFilesDir);
  *aDataFilesDir = nullptr;
  nsresult rv;
  nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> dir;
  rv = dirService->Get(NS_APP_DEFAULTS_50_DIR, NS_GET_IID(nsIFile), getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  if (!dir) return NS_ERROR_FAILURE;
  if (aDirName) {
    rv = dir->AppendNative(nsDependentCString(aDirName));
    if (NS_FAILED(rv)) return rv;
  }
  PRBool exists = PR_FALSE;
  rv = dir->Exists(&exists);
  if (NS_SUCCEEDED(rv) && exists) {
    nsCOMPtr<nsIChromeRegistry> chrome = do_GetService(NS_CHROMEREGISTRY_CONTRACTID, &rv);
    nsCString locale;
    if (NS_SUCCEEDED(rv)) rv = chrome->GetSelectedLocale(nsCString("global-region"), locale);
    // A locale is one plain name; anything else is not a subfolder.
    if (NS_SUCCEEDED(rv) && !locale.IsEmpty() && locale.FindChar('/') < 0 && !locale.EqualsLiteral("..") &&
        !locale.EqualsLiteral(".")) {
      nsCOMPtr<nsIFile> localeDir;
      // AppendNative changes the object it is called on, so the locale is tried on a clone and dir
      // still names the parent if the subfolder is absent.
      rv = dir->Clone(getter_AddRefs(localeDir));
      if (NS_SUCCEEDED(rv)) rv = localeDir->AppendNative(locale);
      PRBool localeExists = PR_FALSE;
      if (NS_SUCCEEDED(rv) && NS_SUCCEEDED(localeDir->Exists(&localeExists)) && localeExists) dir = localeDir;
    }
  }
  NS_ADDREF(*aDataFilesDir = dir);
  return rv;
}

// URL listener manager.

NS_IMPL_ISUPPORTS(nsUrlListenerManager, nsIUrlListenerManager)

nsUrlListenerManager::~nsUrlListenerManager() { ReleaseAll(); }

// Drops one reference at a time and tests the list again after each, so the loop copes with a list
// that changes while a listener is being released.
void nsUrlListenerManager::ReleaseAll() {
  while (!mListeners.empty()) mListeners.pop_back();
}

NS_IMETHODIMP nsUrlListenerManager::RegisterListener(nsIUrlListener* aListener) {
  // Null is accepted and ignored, so callers need not test an optional listener first.
  if (!aListener) return NS_OK;
  try {
    // The same listener may be stored more than once and is then told once per entry;
    // UnRegisterListener takes out one entry per call.
    mListeners.emplace_back(aListener);
  } catch (const std::bad_alloc&) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

NS_IMETHODIMP nsUrlListenerManager::UnRegisterListener(nsIUrlListener* aListener) {
  if (!aListener) return NS_OK;
  for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
    if (*it == aListener) {
      mListeners.erase(it);
      break;
    }
  }
  return NS_OK;
}

// Last registered first. The count is taken once; a listener that changes
// the list during the walk shifts it, so each step re-checks the index.
NS_IMETHODIMP nsUrlListenerManager::OnStartRunningUrl(nsIURI* aUrl) {
  if (!aUrl) return NS_OK;
  for (size_t i = mListeners.size(); i-- > 0;) {
    // With five listeners, if the call at index 4 leaves only two, indices 3 and 2 are skipped and
    // 1 and 0 are still called.
    if (i >= mListeners.size()) continue;
    // The local reference keeps the listener alive through its call, even if it unregisters itself
    // and the list held the last other reference.
    nsCOMPtr<nsIUrlListener> listener = mListeners[i];
    if (listener) listener->OnStartRunningUrl(aUrl);
  }
  return NS_OK;
}

NS_IMETHODIMP nsUrlListenerManager::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  if (!aUrl) return NS_OK;
  for (size_t i = mListeners.size(); i-- > 0;) {
    if (i >= mListeners.size()) continue;
    nsCOMPtr<nsIUrlListener> listener = mListeners[i];
    if (listener) listener->OnStopRunningUrl(aUrl, aExitCode);
  }
  // A registration lasts for one run of a URL. After the stop has gone out the references are
  // dropped, including those added during the walk, so a listener has to register again for the
  // next run.
  ReleaseAll();
  return NS_OK;
}
