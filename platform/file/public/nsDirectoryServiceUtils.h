// Shorthand for the most common directory-service lookup.
#pragma once
#include "nsComponentManagerUtils.h"
#include "nsIDirectoryService.h"

// Fetches the directory service and asks it for aKey as an nsIFile, returning the failure code of
// whichever step fails.
inline nsresult NS_GetSpecialDirectory(const char* aKey, nsIFile** aResult) {
  nsresult rv;
  nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return dirService->Get(aKey, NS_GET_IID(nsIFile), reinterpret_cast<void**>(aResult));
}
