// The application shell: here only the hidden window, a window that is
// always there (never registered with the mediator) for code that needs a
// parent when no other window is open.
#pragma once
#include "nsIDOMWindow.h"

#define NS_IAPPSHELLSERVICE_IID {0xe75e01e4, 0xff1a, 0x42f6, {0x95, 0xd3, 0xf0, 0x48, 0x5c, 0x2c, 0x02, 0x4e}}
#define NS_APPSHELLSERVICE_CONTRACTID "@zoduvid.ezu/appshell/appShellService;1"

class nsIAppShellService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAPPSHELLSERVICE_IID)
  NS_IMETHOD GetHiddenDOMWindow(nsIDOMWindow** aResult) = 0;
};
