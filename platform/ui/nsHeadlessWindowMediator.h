// The headless window mediator ("@zoduvid.ezu/appshell/window-mediator;1"):
// registered windows in registration order and in z-order (the last one
// registered or activated is in front).
#pragma once
#include <vector>
#include "nsIWindowMediator.h"

class nsHeadlessWindowMediator final : public nsIWindowMediator {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetEnumerator(const PRUnichar* aWindowType, nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetMostRecentWindow(const PRUnichar* aWindowType, nsIDOMWindow** aResult) override;
  NS_IMETHOD GetZOrderDOMWindowEnumerator(const PRUnichar* aWindowType, PRBool aFrontToBack,
                                          nsISimpleEnumerator** aResult) override;
  NS_IMETHOD RegisterWindow(nsIDOMWindow* aWindow) override;
  NS_IMETHOD UnregisterWindow(nsIDOMWindow* aWindow) override;

  static already_AddRefed<nsHeadlessWindowMediator> GetSingleton();
  static nsHeadlessWindowMediator* Get() { return sInstance; }
  static void ReleaseSingleton();
  // Moves a registered window to the front (the watcher's SetActiveWindow).
  void BringToFront(nsIDOMWindow* aWindow);

 private:
  nsHeadlessWindowMediator() = default;
  ~nsHeadlessWindowMediator() override = default;

  static nsHeadlessWindowMediator* sInstance;
  std::vector<nsCOMPtr<nsIDOMWindow>> mWindows;  // registration order
  std::vector<nsIDOMWindow*> mZOrder;           // back to front; entries are in mWindows
};
