#include "nsStreamConverterService.h"

#include <string>

#include "nsComponentManagerUtils.h"
#include "nsCOMPtr.h"

NS_IMPL_ISUPPORTS(nsStreamConverterService, nsIStreamConverterService)

static std::string ContractID(const char* aFrom, const char* aTo) {
  return std::string(NS_ISTREAMCONVERTER_KEY) + "?from=" + aFrom + "&to=" + aTo;
}

nsresult nsStreamConverterService::Find(const char* aFromType, const char* aToType, nsIStreamConverter** aResult) {
  *aResult = nullptr;
  if (!aFromType || !aToType || !*aFromType || !*aToType) return NS_ERROR_INVALID_ARG;
  nsresult rv;
  nsCOMPtr<nsIStreamConverter> conv = do_CreateInstance(ContractID(aFromType, aToType).c_str(), &rv);
  if (!conv) conv = do_CreateInstance(ContractID(aFromType, "*/*").c_str(), &rv);
  if (!conv) return NS_ERROR_FACTORY_NOT_REGISTERED;
  conv.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsStreamConverterService::CanConvert(const char* aFromType, const char* aToType, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIStreamConverter> conv;
  *aResult = NS_SUCCEEDED(Find(aFromType, aToType, getter_AddRefs(conv)));
  return NS_OK;
}

NS_IMETHODIMP nsStreamConverterService::Convert(nsIInputStream* aFromStream, const char* aFromType,
                                                const char* aToType, nsISupports* aCtxt, nsIInputStream** aResult) {
  if (!aFromStream || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsCOMPtr<nsIStreamConverter> conv;
  nsresult rv = Find(aFromType, aToType, getter_AddRefs(conv));
  if (NS_FAILED(rv)) return rv;
  return conv->Convert(aFromStream, aFromType, aToType, aCtxt, aResult);
}

NS_IMETHODIMP nsStreamConverterService::AsyncConvertData(const char* aFromType, const char* aToType,
                                                         nsIStreamListener* aListener, nsISupports* aCtxt,
                                                         nsIStreamListener** aResult) {
  if (!aListener || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsCOMPtr<nsIStreamConverter> conv;
  nsresult rv = Find(aFromType, aToType, getter_AddRefs(conv));
  if (NS_FAILED(rv)) return rv;
  rv = conv->AsyncConvertData(aFromType, aToType, aListener, aCtxt);
  if (NS_FAILED(rv)) return rv;
  conv.forget(aResult);
  return NS_OK;
}
