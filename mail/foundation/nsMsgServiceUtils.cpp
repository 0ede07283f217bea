// Message-service lookups of the mail utilities.
#include "nsCOMPtr.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgMessageService.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// Maps the URI to a contract ID and fetches that service. The result is null on every failure; on
// success the caller owns the reference.
nsresult GetMessageServiceFromURI(const nsACString& aUri, nsIMsgMessageService** aMessageService) {
  NS_ENSURE_ARG_POINTER(aMessageService);
  *aMessageService = nullptr;
  nsCString contractID;
  nsresult rv = GetMessageServiceContractIDForURI(aUri.get(), contractID);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMessageService> service = do_GetService(contractID.get(), &rv);
  if (NS_FAILED(rv)) return rv;
  if (!service) return NS_ERROR_FAILURE;
  service.forget(aMessageService);
  return NS_OK;
}

nsresult GetMsgDBHdrFromURI(const char* aMsgURI, nsIMsgDBHdr** aMsgHdr) {
  NS_ENSURE_ARG_POINTER(aMsgURI);
  NS_ENSURE_ARG_POINTER(aMsgHdr);
  *aMsgHdr = nullptr;
  nsCOMPtr<nsIMsgMessageService> service;
  // nsDependentCString wraps the caller's characters without copying and needs a non-null string,
  // so the argument checks must come first.
  nsresult rv = GetMessageServiceFromURI(nsDependentCString(aMsgURI), getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  return service->MessageURIToMsgHdr(aMsgURI, aMsgHdr);
}
