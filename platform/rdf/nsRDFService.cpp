/*
 * Interns RDF nodes and keeps the registry of datasources. A lookup searches a table by value and,
 * on a miss, makes the node, enters a bare pointer and returns a counted reference; the node's
 * destructor comes back through UnregisterResource or a Dying hook to erase that pointer.
 * Resources take a longer path, through a factory picked by URI scheme and then Init, which
 * normally registers them. mLock guards the node tables and is not recursive, so a thread must not
 * hold it while creating a resource or dropping a node's last reference.
 */
#include "nsRDFService.h"

#include <cstdio>
#include "nsComponentManagerUtils.h"
#include "nsIObserverService.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsRDFLiteral.h"
#include "nsRDFResource.h"

TW_LAZY_LOG_MODULE(RDFLog, "RDF")

nsRDFService* nsRDFService::sInstance = nullptr;

NS_IMPL_ISUPPORTS(nsRDFService, nsIRDFService, nsIObserver)

nsRDFService::nsRDFService() { sInstance = this; }

// One instance only, however it is asked for: the caches must be shared.
nsRDFService* nsRDFService::GetSingleton() {
  // sInstance is not a counted reference, so the caller is given one of its own. The constructor
  // sets sInstance, so a request made while Init is still running finds the same object.
  if (sInstance) {
    NS_ADDREF(sInstance);
    return sInstance;
  }
  nsRDFService* service = new nsRDFService();
  NS_ADDREF(service);
  // NS_RELEASE also nulls the pointer, so a failed Init would make this return null.
  if (NS_FAILED(service->Init())) NS_RELEASE(service);
  return service;
}

nsRDFService::~nsRDFService() {
  // From here on, nodes that die later get null from Instance() and skip the tables.
  if (sInstance == this) sInstance = nullptr;
}

nsresult nsRDFService::Init() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  // Datasources often hold the service; dropping them at shutdown breaks
  // the cycle.
  if (obs) obs->AddObserver(this, NS_XPCOM_SHUTDOWN_OBSERVER_ID, PR_FALSE);
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) {
  if (strcmp(aTopic, NS_XPCOM_SHUTDOWN_OBSERVER_ID) != 0) return NS_OK;
  std::map<std::string, nsCOMPtr<nsIRDFDataSource>> dying;
  // After the swap mDataSources is empty, so a datasource that calls UnregisterDataSource from its
  // destructor finds nothing and does not disturb the map being cleared.
  dying.swap(mDataSources);
  dying.clear();  // outside our own state: destructors may call back
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->RemoveObserver(this, NS_XPCOM_SHUTDOWN_OBSERVER_ID);
  return NS_OK;
}

// Schemes name contract IDs; anything odd gets the plain resource.
static bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

nsresult nsRDFService::CreateResource(const nsACString& aURI, nsIRDFResource** aResource) {
  *aResource = nullptr;
  nsCOMPtr<nsIRDFResource> resource;
  // The scheme is the text before the first colon: "foo:bar" tries the factory prefix plus "foo",
  // while ":bar", "a b:c" and a URI without a colon skip the factory lookup.
  size_t colon = aURI.find(':');
  bool schemeOK = colon != std::string::npos && colon > 0;
  for (size_t i = 0; schemeOK && i < colon; ++i) schemeOK = IsSchemeChar(aURI[i]);
  if (schemeOK) {
    nsCString contractID(NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX);
    contractID.append(aURI, 0, colon);
    nsresult rv = NS_OK;
    resource = do_CreateInstance(contractID.get(), &rv);
    // Only a missing factory falls through to nsRDFResource. One that exists but fails is reported
    // to the caller, so a broken factory does not silently yield a resource of another class.
    if (NS_FAILED(rv) && rv != NS_ERROR_FACTORY_NOT_REGISTERED) {
      PR_LOG(RDFLog(), PR_LOG_ERROR, ("factory %s failed: 0x%08x", contractID.get(), unsigned(rv)));
      return rv;
    }
  }
  if (!resource) resource = new nsRDFResource();
  // Factory-made and plain resources are both initialized here, so a factory must return its
  // object without calling Init; nsRDFResource answers a second Init with an error.
  nsresult rv = resource->Init(aURI.get());
  if (NS_FAILED(rv)) return rv;
  resource.forget(aResource);
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::GetResource(const nsACString& aURI, nsIRDFResource** aResource) {
  NS_ENSURE_ARG_POINTER(aResource);
  *aResource = nullptr;
  if (aURI.IsEmpty()) return NS_ERROR_INVALID_ARG;
  {
    // The lock covers only the search. CreateResource leads to RegisterResource, which takes mLock
    // itself, and locking a std::mutex twice on one thread can deadlock.
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mResources.find(aURI);
    if (it != mResources.end()) {
      NS_ADDREF(*aResource = it->second);
      return NS_OK;
    }
  }
  nsCOMPtr<nsIRDFResource> resource;
  nsresult rv = CreateResource(aURI, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  // Init normally registered it; a factory object whose Init does not
  // reach nsRDFResource::Init is registered here.
  RegisterResource(resource, PR_FALSE);
  resource.forget(aResource);
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::GetUnicodeResource(const nsAString& aURI, nsIRDFResource** aResource) {
  return GetResource(NS_ConvertUTF16toUTF8(aURI), aResource);
}

NS_IMETHODIMP nsRDFService::GetAnonymousResource(nsIRDFResource** aResource) {
  NS_ENSURE_ARG_POINTER(aResource);
  *aResource = nullptr;
  // Counts up until a name is not in the table, since a caller may have taken such a name through
  // GetResource. With none taken, the first call gives "rdf:#$1" and the tenth "rdf:#$a".
  for (;;) {
    // Six prefix characters, at most eight hex digits and the terminator need 15 bytes, so the
    // name is never cut short.
    char buf[32];
    snprintf(buf, sizeof(buf), "rdf:#$%x", ++mAnonymousCounter);
    {
      std::lock_guard<std::mutex> guard(mLock);
      if (mResources.count(buf)) continue;
    }
    return GetResource(nsCString(buf), aResource);
  }
}

NS_IMETHODIMP nsRDFService::GetLiteral(const PRUnichar* aValue, nsIRDFLiteral** aLiteral) {
  NS_ENSURE_ARG_POINTER(aValue);
  NS_ENSURE_ARG_POINTER(aLiteral);
  // Search and insertion happen under one hold of the lock, so two callers cannot both miss and
  // create two objects for one value.
  std::lock_guard<std::mutex> guard(mLock);
  nsString key(aValue);
  auto it = mLiterals.find(key);
  if (it != mLiterals.end()) {
    NS_ADDREF(*aLiteral = it->second);
    return NS_OK;
  }
  nsRDFLiteral* literal = new nsRDFLiteral(aValue);
  mLiterals.emplace(std::move(key), literal);
  // The table's pointer is not counted, so this is the new literal's first reference, and it
  // belongs to the caller.
  NS_ADDREF(*aLiteral = literal);
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::GetDateLiteral(PRTime aValue, nsIRDFDate** aLiteral) {
  NS_ENSURE_ARG_POINTER(aLiteral);
  std::lock_guard<std::mutex> guard(mLock);
  auto it = mDates.find(aValue);
  if (it != mDates.end()) {
    NS_ADDREF(*aLiteral = it->second);
    return NS_OK;
  }
  nsRDFDateLiteral* literal = new nsRDFDateLiteral(aValue);
  mDates.emplace(aValue, literal);
  NS_ADDREF(*aLiteral = literal);
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::GetIntLiteral(int32_t aValue, nsIRDFInt** aLiteral) {
  NS_ENSURE_ARG_POINTER(aLiteral);
  std::lock_guard<std::mutex> guard(mLock);
  auto it = mInts.find(aValue);
  if (it != mInts.end()) {
    NS_ADDREF(*aLiteral = it->second);
    return NS_OK;
  }
  nsRDFIntLiteral* literal = new nsRDFIntLiteral(aValue);
  mInts.emplace(aValue, literal);
  NS_ADDREF(*aLiteral = literal);
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::GetBlobLiteral(const uint8_t* aValue, int32_t aLength, nsIRDFBlob** aLiteral) {
  NS_ENSURE_ARG_POINTER(aLiteral);
  *aLiteral = nullptr;
  // A null pointer is accepted only with length 0, which gives the empty blob.
  if (aLength < 0 || (aLength > 0 && !aValue)) return NS_ERROR_INVALID_ARG;
  std::string bytes(reinterpret_cast<const char*>(aValue ? aValue : reinterpret_cast<const uint8_t*>("")),
                    size_t(aLength));
  std::lock_guard<std::mutex> guard(mLock);
  // Keys compare over their full length, so blobs that differ only after a zero byte stay
  // distinct.
  auto it = mBlobs.find(bytes);
  if (it != mBlobs.end()) {
    NS_ADDREF(*aLiteral = it->second);
    return NS_OK;
  }
  nsRDFBlobLiteral* literal = new nsRDFBlobLiteral(bytes);
  mBlobs.emplace(std::move(bytes), literal);
  NS_ADDREF(*aLiteral = literal);
  return NS_OK;
}

// The dying-node hooks run from destructors: the count is already zero, so
// an entry must go even if a lookup is waiting for the lock.
void nsRDFService::LiteralDying(nsRDFLiteral* aLiteral, const nsString& aValue) {
  std::lock_guard<std::mutex> guard(mLock);
  auto it = mLiterals.find(aValue);
  // The pointer check matters when an equal literal was constructed outside the tables: its death
  // must not erase the entry of the interned one.
  if (it != mLiterals.end() && it->second == aLiteral) mLiterals.erase(it);
}
void nsRDFService::DateDying(nsRDFDateLiteral* aLiteral, PRTime aValue) {
  std::lock_guard<std::mutex> guard(mLock);
  auto it = mDates.find(aValue);
  if (it != mDates.end() && it->second == aLiteral) mDates.erase(it);
}
void nsRDFService::IntDying(nsRDFIntLiteral* aLiteral, int32_t aValue) {
  std::lock_guard<std::mutex> guard(mLock);
  auto it = mInts.find(aValue);
  if (it != mInts.end() && it->second == aLiteral) mInts.erase(it);
}
void nsRDFService::BlobDying(nsRDFBlobLiteral* aLiteral, const std::string& aBytes) {
  std::lock_guard<std::mutex> guard(mLock);
  auto it = mBlobs.find(aBytes);
  if (it != mBlobs.end() && it->second == aLiteral) mBlobs.erase(it);
}

NS_IMETHODIMP nsRDFService::RegisterResource(nsIRDFResource* aResource, PRBool aReplace) {
  NS_ENSURE_ARG_POINTER(aResource);
  const char* uri = nullptr;
  nsresult rv = aResource->GetValueConst(&uri);
  if (NS_FAILED(rv)) return rv;
  if (!uri || !*uri) return NS_ERROR_UNEXPECTED;
  std::lock_guard<std::mutex> guard(mLock);
  auto it = mResources.find(uri);
  if (it != mResources.end()) {
    // The usual outcome when GetResource calls, because the new resource has already registered
    // itself from Init.
    if (it->second == aResource) return NS_OK;
    if (!aReplace) return NS_ERROR_FAILURE;
    // The displaced object is not released, as the table held no reference to it. When it dies,
    // UnregisterResource finds another pointer in the slot and leaves it alone.
    it->second = aResource;
  } else {
    mResources.emplace(uri, aResource);
  }
  PR_LOG(RDFLog(), PR_LOG_DEBUG, ("(%p) registered %s", static_cast<void*>(aResource), uri));
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::UnregisterResource(nsIRDFResource* aResource) {
  NS_ENSURE_ARG_POINTER(aResource);
  const char* uri = nullptr;
  nsresult rv = aResource->GetValueConst(&uri);
  if (NS_FAILED(rv)) return rv;
  if (!uri) return NS_ERROR_UNEXPECTED;
  std::lock_guard<std::mutex> guard(mLock);
  auto it = mResources.find(uri);
  if (it != mResources.end() && it->second == aResource) mResources.erase(it);
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::RegisterDataSource(nsIRDFDataSource* aDataSource, PRBool aReplace) {
  NS_ENSURE_ARG_POINTER(aDataSource);
  char* uri = nullptr;
  nsresult rv = aDataSource->GetURI(&uri);
  if (NS_FAILED(rv)) return rv;
  if (!uri) return NS_ERROR_UNEXPECTED;
  // Copied so that the string can be freed at once, ahead of the early returns below.
  std::string key(uri);
  NS_Free(uri);
  auto it = mDataSources.find(key);
  if (it != mDataSources.end()) {
    if (it->second == aDataSource) return NS_OK;
    if (!aReplace) return NS_ERROR_FAILURE;
    // Keeps the displaced datasource alive until the slot holds the new one, so a destructor that
    // calls back sees a finished map.
    nsCOMPtr<nsIRDFDataSource> old = std::move(it->second);
    it->second = aDataSource;
    return NS_OK;
  }
  mDataSources.emplace(key, aDataSource);
  PR_LOG(RDFLog(), PR_LOG_DEBUG, ("(%p) datasource %s", static_cast<void*>(aDataSource), key.c_str()));
  return NS_OK;
}

NS_IMETHODIMP nsRDFService::UnregisterDataSource(nsIRDFDataSource* aDataSource) {
  NS_ENSURE_ARG_POINTER(aDataSource);
  // Declared outside the loop so that the reference is dropped only after erase is done. The
  // datasource's destructor may run at that point and call back into this service.
  nsCOMPtr<nsIRDFDataSource> kungFuDeathGrip;
  // Searches by pointer, so removal does not depend on what GetURI answers now.
  for (auto it = mDataSources.begin(); it != mDataSources.end(); ++it) {
    if (it->second == aDataSource) {
      kungFuDeathGrip = std::move(it->second);
      mDataSources.erase(it);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsRDFService::GetDataSource(const char* aURI, nsIRDFDataSource** aDataSource) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_ENSURE_ARG_POINTER(aDataSource);
  *aDataSource = nullptr;
  auto it = mDataSources.find(aURI);
  if (it != mDataSources.end()) {
    NS_ADDREF(*aDataSource = it->second);
    return NS_OK;
  }
  // Only "rdf:" plus a name can be created on demand: "rdf:foo" becomes the contract ID prefix
  // plus "foo". A bare "rdf:" or another scheme works only if registered earlier.
  if (strncmp(aURI, "rdf:", 4) != 0 || !aURI[4]) {
    PR_LOG(RDFLog(), PR_LOG_WARNING, ("no datasource for %s", aURI));
    return NS_ERROR_FAILURE;
  }
  nsCString contractID(NS_RDF_DATASOURCE_CONTRACTID_PREFIX);
  contractID.Append(aURI + 4);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIRDFDataSource> ds = do_CreateInstance(contractID.get(), &rv);
  if (NS_FAILED(rv)) return rv;
  // Most datasources register themselves as they start; the rest are
  // kept under the URI they report. Ones without a URI are not shared.
  char* uri = nullptr;
  if (NS_SUCCEEDED(ds->GetURI(&uri)) && uri) {
    NS_Free(uri);
    // Returns NS_OK without change if the datasource registered itself under this URI. If another
    // one holds the URI, the failure is ignored: that one stays registered and the caller still
    // gets the new object.
    RegisterDataSource(ds, PR_FALSE);
  }
  ds.forget(aDataSource);
  return NS_OK;
}
