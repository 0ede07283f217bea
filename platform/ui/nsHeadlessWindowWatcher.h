// The headless window watcher ("@zoduvid.ezu/embedcomp/window-watcher;1").
// OpenWindow makes an nsHeadlessWindow, registers it with the window
// mediator and records the call; nothing is loaded.
//
// Test use:
//   nsHeadlessWindowWatcher::Get()->TakeOpenLog()  -> every OpenWindow call
//   nsHeadlessWindowWatcher::Get()->CloseAll()
#pragma once
#include <vector>
#include "nsIWindowWatcher.h"

struct nsOpenWindowRecord {
  nsCOMPtr<nsIDOMWindow> parent;
  nsCString url;
  nsCString name;
  nsCString features;
  nsCOMPtr<nsISupports> arguments;
  nsCOMPtr<nsIDOMWindow> window;  // what OpenWindow handed out
};

class nsHeadlessWindowWatcher final : public nsIWindowWatcher {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenWindow(nsIDOMWindow* aParent, const char* aURL, const char* aName, const char* aFeatures,
                        nsISupports* aArguments, nsIDOMWindow** aResult) override;
  NS_IMETHOD RegisterNotification(nsIObserver* aObserver) override;
  NS_IMETHOD UnregisterNotification(nsIObserver* aObserver) override;
  NS_IMETHOD GetWindowEnumerator(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetNewPrompter(nsIDOMWindow* aParent, nsIPrompt** aResult) override;
  NS_IMETHOD GetNewAuthPrompter(nsIDOMWindow* aParent, nsIAuthPrompt** aResult) override;
  NS_IMETHOD GetWindowByName(const PRUnichar* aTargetName, nsIDOMWindow* aCurrentWindow,
                             nsIDOMWindow** aResult) override;
  NS_IMETHOD GetActiveWindow(nsIDOMWindow** aActiveWindow) override;
  NS_IMETHOD SetActiveWindow(nsIDOMWindow* aActiveWindow) override;

  // The service object (made on first use; an added reference).
  static already_AddRefed<nsHeadlessWindowWatcher> GetSingleton();
  // The live service or null, without making it.
  static nsHeadlessWindowWatcher* Get() { return sInstance; }
  static void ReleaseSingleton();

  std::vector<nsOpenWindowRecord> TakeOpenLog();
  void CloseAll();
  // From nsHeadlessWindow::Close.
  void WindowClosed(nsIDOMWindow* aWindow);

 private:
  nsHeadlessWindowWatcher() = default;
  ~nsHeadlessWindowWatcher() override = default;
  void Notify(nsIDOMWindow* aWindow, const char* aTopic);

  static nsHeadlessWindowWatcher* sInstance;
  std::vector<nsCOMPtr<nsIDOMWindow>> mWindows;  // open, oldest first
  std::vector<nsCOMPtr<nsIObserver>> mObservers;
  std::vector<nsOpenWindowRecord> mOpenLog;
  nsCOMPtr<nsIDOMWindow> mActiveWindow;
};
