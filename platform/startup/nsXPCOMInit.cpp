#include "nsXPCOMInit.h"

#include "nsComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsIObserverService.h"
#include "nsPlatformModules.h"

nsresult TW_InitPlatform(const nsPlatformInitOptions& aOptions) {
  nsresult rv = NS_InitXPCOMCore();
  if (NS_FAILED(rv)) return rv;
  nsresult (*const kParts[])() = {NS_RegisterXPCOMModules, NS_RegisterThreadsModules, NS_RegisterFileModules,
                                  NS_RegisterIOModules,    NS_RegisterPrefsModules,   NS_RegisterDataModules,
                                  NS_RegisterIntlModules,  NS_RegisterMimeHdrModules, NS_RegisterRDFModules,     NS_RegisterUIModules,
                                  NS_RegisterNetModules,   NS_RegisterSecurityModules};
  for (auto part : kParts) {
    rv = part();
    if (NS_FAILED(rv)) {
      NS_ShutdownXPCOMCore();
      return rv;
    }
  }
  return NS_OK;
}

void TW_ShutdownPlatform() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) {
    obs->NotifyObservers(nullptr, NS_XPCOM_SHUTDOWN_OBSERVER_ID, nullptr);
    obs->NotifyObservers(nullptr, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID, nullptr);
  }
  obs = nullptr;
  NS_ShutdownXPCOMCore();
}
