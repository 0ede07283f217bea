/*
 * Implements the URI-named node that the service shares between callers. An object is blank until
 * Init stores the URI and enters the object in the service's table; after that the URI is fixed,
 * and the destructor takes the entry out again. Before Init the getters fail with
 * NS_ERROR_NOT_INITIALIZED, while EqualsString just answers false.
 */
#include "nsRDFResource.h"

#include "nsComponentManagerUtils.h"
#include "nsMemory.h"
#include "nsRDFService.h"

NS_IMPL_ISUPPORTS(nsRDFResource, nsIRDFResource, nsIRDFNode)

nsRDFResource::nsRDFResource() = default;

nsRDFResource::~nsRDFResource() {
  // UnregisterResource reads the URI back through GetValueConst, which still works because mURI
  // and mInitialized are intact here. An object that never had Init has no entry to remove.
  if (mInitialized) {
    if (nsRDFService* service = nsRDFService::Instance()) service->UnregisterResource(this);
  }
}

NS_IMETHODIMP nsRDFResource::Init(const char* aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  if (mInitialized) return NS_ERROR_ALREADY_INITIALIZED;
  mURI.Assign(aURI);
  // Set before registering, because RegisterResource asks this object for its URI and would get an
  // error from an uninitialized one.
  mInitialized = true;
  nsRDFService* service = nsRDFService::Instance();
  if (!service) {
    // Made directly, before anyone asked for the service: start it so the
    // cache knows this object.
    nsCOMPtr<nsIRDFService> started = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    service = nsRDFService::Instance();
  }
  // PR_TRUE lets this object take over the slot of an older one with the same URI.
  if (service) service->RegisterResource(this, PR_TRUE);
  return NS_OK;
}

NS_IMETHODIMP nsRDFResource::EqualsNode(nsIRDFNode* aNode, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aNode);
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIRDFResource> other = do_QueryInterface(aNode);
  if (!other) {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  // Makes a node equal to itself even before Init.
  if (other.get() == static_cast<nsIRDFResource*>(this)) {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  const char* uri = nullptr;
  // If the other node is uninitialized, its error is returned and aResult is left unwritten, so
  // callers must check the result code first.
  nsresult rv = other->GetValueConst(&uri);
  if (NS_FAILED(rv)) return rv;
  *aResult = uri && mInitialized && mURI.Equals(uri);
  return NS_OK;
}

NS_IMETHODIMP nsRDFResource::GetValue(char** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = nullptr;
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  *aValue = NS_strdup(mURI.get());
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsRDFResource::GetValueUTF8(nsACString& aValue) {
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  aValue.Assign(mURI);
  return NS_OK;
}

NS_IMETHODIMP nsRDFResource::GetValueConst(const char** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mInitialized ? mURI.get() : nullptr;
  return mInitialized ? NS_OK : NS_ERROR_NOT_INITIALIZED;
}

NS_IMETHODIMP nsRDFResource::EqualsString(const char* aURI, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mInitialized && mURI.Equals(aURI);
  return NS_OK;
}
