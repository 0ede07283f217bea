// Opens and tracks windows, and makes prompts for them. Headless: a window
// is an nsIDOMWindow record; nothing is drawn and no script runs.
// Registered notification observers get "domwindowopened" and
// "domwindowclosed" with the window as subject.
#pragma once
#include "nsIAuthPrompt.h"
#include "nsIDOMWindow.h"
#include "nsIObserver.h"
#include "nsISimpleEnumerator.h"

#define NS_IWINDOWWATCHER_IID {0x23b4acf9, 0xaf99, 0x4f38, {0x98, 0x40, 0x33, 0x15, 0x42, 0xf4, 0x41, 0xc2}}
#define NS_WINDOWWATCHER_CONTRACTID "@zoduvid.ezu/embedcomp/window-watcher;1"

class nsIWindowWatcher : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWINDOWWATCHER_IID)
  // aName "_blank" or empty always opens a new window; another name
  // reuses the open window of that name (its URL and arguments replaced).
  NS_IMETHOD OpenWindow(nsIDOMWindow* aParent, const char* aURL, const char* aName, const char* aFeatures,
                        nsISupports* aArguments, nsIDOMWindow** aResult) = 0;
  NS_IMETHOD RegisterNotification(nsIObserver* aObserver) = 0;
  NS_IMETHOD UnregisterNotification(nsIObserver* aObserver) = 0;
  // Open windows, oldest first.
  NS_IMETHOD GetWindowEnumerator(nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD GetNewPrompter(nsIDOMWindow* aParent, nsIPrompt** aResult) = 0;
  // Asks the password store's prompt factory first, then wraps the
  // single-sign-on prompt around a new prompter, then a plain prompt.
  NS_IMETHOD GetNewAuthPrompter(nsIDOMWindow* aParent, nsIAuthPrompt** aResult) = 0;
  // Null (NS_OK) when no open window has that name.
  NS_IMETHOD GetWindowByName(const PRUnichar* aTargetName, nsIDOMWindow* aCurrentWindow,
                             nsIDOMWindow** aResult) = 0;
  NS_IMETHOD GetActiveWindow(nsIDOMWindow** aActiveWindow) = 0;
  NS_IMETHOD SetActiveWindow(nsIDOMWindow* aActiveWindow) = 0;
};
