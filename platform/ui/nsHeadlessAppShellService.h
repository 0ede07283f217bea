// The headless application shell ("@zoduvid.ezu/appshell/appShellService;1"):
// owns the hidden window, an nsHeadlessWindow named "hiddenWindow" on
// "about:blank" that is never registered with the mediator.
#pragma once
#include "nsIAppShellService.h"

class nsHeadlessAppShellService final : public nsIAppShellService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetHiddenDOMWindow(nsIDOMWindow** aResult) override;

 private:
  ~nsHeadlessAppShellService() override = default;
  nsCOMPtr<nsIDOMWindow> mHiddenWindow;
};
