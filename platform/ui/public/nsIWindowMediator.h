// Knows the open windows by "windowtype" and in z-order. Windows opened by
// the window watcher are registered here automatically; other stand-ins
// call RegisterWindow. A null or empty type means every window.
#pragma once
#include "nsIDOMWindow.h"
#include "nsISimpleEnumerator.h"

#define NS_IWINDOWMEDIATOR_IID {0xc53acd1e, 0x3502, 0x4cc0, {0x8d, 0x87, 0xbd, 0xf8, 0x69, 0x4f, 0x64, 0x98}}
#define NS_WINDOWMEDIATOR_CONTRACTID "@zoduvid.ezu/appshell/window-mediator;1"

class nsIWindowMediator : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWINDOWMEDIATOR_IID)
  // Oldest registration first.
  NS_IMETHOD GetEnumerator(const PRUnichar* aWindowType, nsISimpleEnumerator** aResult) = 0;
  // The window of that type brought forward last; null (NS_OK) when none.
  NS_IMETHOD GetMostRecentWindow(const PRUnichar* aWindowType, nsIDOMWindow** aResult) = 0;
  NS_IMETHOD GetZOrderDOMWindowEnumerator(const PRUnichar* aWindowType, PRBool aFrontToBack,
                                          nsISimpleEnumerator** aResult) = 0;
  // Registering an open window again brings it to the front.
  NS_IMETHOD RegisterWindow(nsIDOMWindow* aWindow) = 0;
  NS_IMETHOD UnregisterWindow(nsIDOMWindow* aWindow) = 0;
};
