/*
 * Supplies the hidden window, created on the first request and shared by later ones.
 */
#include "nsHeadlessAppShellService.h"

#include "nsHeadlessWindow.h"

NS_IMPL_ISUPPORTS(nsHeadlessAppShellService, nsIAppShellService)

NS_IMETHODIMP nsHeadlessAppShellService::GetHiddenDOMWindow(nsIDOMWindow** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mHiddenWindow)
    mHiddenWindow = new nsHeadlessWindow(nullptr, nsCString("about:blank"), nsString(u"hiddenWindow"),
                                         nsCString(), nullptr);
  // The member keeps its own reference; the caller gets another.
  NS_ADDREF(*aResult = mHiddenWindow);
  return NS_OK;
}
