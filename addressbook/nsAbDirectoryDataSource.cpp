#include "nsAbDirectoryDataSource.h"

#include "nsComponentManagerUtils.h"
#include "nsDirPrefs.h"
#include "nsIArray.h"
#include "nsIObserverService.h"
#include "nsIProxyObjectManager.h"
#include "nsMemory.h"
#include "nsProxyObject.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

static const char kDataSourceURI[] = "rdf:addressdirectory";

namespace {

// Calls an observer on the main thread; the arguments are held until then.
class nsRDFObserverProxy final : public nsIRDFObserver, public nsProxyObjectBase {
 public:
  NS_DECL_ISUPPORTS
  nsRDFObserverProxy(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
      : nsProxyObjectBase(aTarget, aObject, aFlags), mReal(do_QueryInterface(aObject)) {}
  NS_IMETHOD OnAssert(nsIRDFDataSource* aDS, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                      nsIRDFNode* aTarget) override {
    nsCOMPtr<nsIRDFDataSource> ds(aDS);
    nsCOMPtr<nsIRDFResource> s(aSource), p(aProperty);
    nsCOMPtr<nsIRDFNode> t(aTarget);
    nsCOMPtr<nsIRDFObserver> real(mReal);
    return CallOnTarget([=] { return real->OnAssert(ds, s, p, t); });
  }
  NS_IMETHOD OnUnassert(nsIRDFDataSource* aDS, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                        nsIRDFNode* aTarget) override {
    nsCOMPtr<nsIRDFDataSource> ds(aDS);
    nsCOMPtr<nsIRDFResource> s(aSource), p(aProperty);
    nsCOMPtr<nsIRDFNode> t(aTarget);
    nsCOMPtr<nsIRDFObserver> real(mReal);
    return CallOnTarget([=] { return real->OnUnassert(ds, s, p, t); });
  }
  NS_IMETHOD OnChange(nsIRDFDataSource* aDS, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                      nsIRDFNode* aOldTarget, nsIRDFNode* aNewTarget) override {
    nsCOMPtr<nsIRDFDataSource> ds(aDS);
    nsCOMPtr<nsIRDFResource> s(aSource), p(aProperty);
    nsCOMPtr<nsIRDFNode> o(aOldTarget), n(aNewTarget);
    nsCOMPtr<nsIRDFObserver> real(mReal);
    return CallOnTarget([=] { return real->OnChange(ds, s, p, o, n); });
  }
  NS_IMETHOD OnMove(nsIRDFDataSource* aDS, nsIRDFResource* aOld, nsIRDFResource* aNew, nsIRDFResource* aProperty,
                    nsIRDFNode* aTarget) override {
    nsCOMPtr<nsIRDFDataSource> ds(aDS);
    nsCOMPtr<nsIRDFResource> o(aOld), n(aNew), p(aProperty);
    nsCOMPtr<nsIRDFNode> t(aTarget);
    nsCOMPtr<nsIRDFObserver> real(mReal);
    return CallOnTarget([=] { return real->OnMove(ds, o, n, p, t); });
  }
  NS_IMETHOD OnBeginUpdateBatch(nsIRDFDataSource* aDS) override {
    nsCOMPtr<nsIRDFDataSource> ds(aDS);
    nsCOMPtr<nsIRDFObserver> real(mReal);
    return CallOnTarget([=] { return real->OnBeginUpdateBatch(ds); });
  }
  NS_IMETHOD OnEndUpdateBatch(nsIRDFDataSource* aDS) override {
    nsCOMPtr<nsIRDFDataSource> ds(aDS);
    nsCOMPtr<nsIRDFObserver> real(mReal);
    return CallOnTarget([=] { return real->OnEndUpdateBatch(ds); });
  }

 private:
  ~nsRDFObserverProxy() override { ReleaseOnTarget(mReal); }
  nsCOMPtr<nsIRDFObserver> mReal;
};
NS_IMPL_ISUPPORTS(nsRDFObserverProxy, nsIRDFObserver)

nsresult RegisterObserverProxy() {
  static const nsresult sRegistered = NS_RegisterProxyClass(
      NS_GET_IID(nsIRDFObserver), NS_PROXY_CLASS_FACTORY(nsRDFObserverProxy, nsIRDFObserver));
  return sRegistered;
}

}  // namespace

// nsAbDataSourceBase.

NS_IMPL_ISUPPORTS(nsAbDataSourceBase, nsIRDFDataSource)

nsAbDataSourceBase::nsAbDataSourceBase() { mLock = PR_NewLock(); }

nsAbDataSourceBase::~nsAbDataSourceBase() {
  mObservers.clear();
  mProxyObservers.clear();
  if (mLock) PR_DestroyLock(mLock);
}

nsresult nsAbDataSourceBase::NotifyObservers(nsIRDFResource* aSubject, nsIRDFResource* aProperty,
                                             nsIRDFNode* aObject, PRBool aAssert, PRBool aChange) {
  if (!mLock) return NS_ERROR_OUT_OF_MEMORY;
  // The observers are told from a copy taken under the lock, with the lock
  // released: one may add or remove observers, or cause another change.
  std::vector<nsCOMPtr<nsIRDFObserver>> told;
  PR_Lock(mLock);
  if (NS_IsMainThread()) {
    told = mObservers;
  } else {
    nsresult rv = RegisterObserverProxy();
    nsCOMPtr<nsIProxyObjectManager> proxies;
    if (NS_SUCCEEDED(rv)) proxies = do_GetService(NS_XPCOMPROXY_CONTRACTID, &rv);
    for (size_t i = mProxyObservers.size(); NS_SUCCEEDED(rv) && i < mObservers.size(); i++) {
      nsCOMPtr<nsIRDFObserver> proxy;
      rv = proxies->GetProxyForObject(nullptr, NS_GET_IID(nsIRDFObserver), mObservers[i], PROXY_ASYNC | PROXY_ALWAYS,
                                      getter_AddRefs(proxy));
      if (NS_SUCCEEDED(rv)) mProxyObservers.push_back(proxy);
    }
    if (NS_FAILED(rv)) {
      PR_Unlock(mLock);
      return rv;
    }
    told = mProxyObservers;
  }
  PR_Unlock(mLock);
  for (nsIRDFObserver* observer : told) {
    if (aChange)
      observer->OnChange(this, aSubject, aProperty, nullptr, aObject);
    else if (aAssert)
      observer->OnAssert(this, aSubject, aProperty, aObject);
    else
      observer->OnUnassert(this, aSubject, aProperty, aObject);
  }
  return NS_OK;
}

nsresult nsAbDataSourceBase::NotifyPropertyChanged(nsIRDFResource* aResource, nsIRDFResource* aProperty,
                                                   nsIRDFNode* aNewNode) {
  return NotifyObservers(aResource, aProperty, aNewNode, PR_FALSE, PR_TRUE);
}

NS_IMETHODIMP nsAbDataSourceBase::GetURI(char** aURI) { return NS_ERROR_UNEXPECTED; }

#define TW_NO_VALUE(_out)      \
  if (_out) *(_out) = nullptr; \
  return NS_RDF_NO_VALUE;

NS_IMETHODIMP nsAbDataSourceBase::GetSource(nsIRDFResource*, nsIRDFNode*, PRBool, nsIRDFResource** aSource) {
  TW_NO_VALUE(aSource);
}
NS_IMETHODIMP nsAbDataSourceBase::GetSources(nsIRDFResource*, nsIRDFNode*, PRBool, nsISimpleEnumerator** aSources) {
  TW_NO_VALUE(aSources);
}
NS_IMETHODIMP nsAbDataSourceBase::GetTarget(nsIRDFResource*, nsIRDFResource*, PRBool, nsIRDFNode** aTarget) {
  TW_NO_VALUE(aTarget);
}
NS_IMETHODIMP nsAbDataSourceBase::GetTargets(nsIRDFResource*, nsIRDFResource*, PRBool,
                                             nsISimpleEnumerator** aTargets) {
  TW_NO_VALUE(aTargets);
}
NS_IMETHODIMP nsAbDataSourceBase::Assert(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, PRBool) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsAbDataSourceBase::Unassert(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) { return NS_RDF_NO_VALUE; }
NS_IMETHODIMP nsAbDataSourceBase::Change(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, nsIRDFNode*) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsAbDataSourceBase::Move(nsIRDFResource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsAbDataSourceBase::HasAssertion(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, PRBool,
                                               PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  *aHasAssertion = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsAbDataSourceBase::AddObserver(nsIRDFObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  if (!mLock) return NS_ERROR_OUT_OF_MEMORY;
  PR_Lock(mLock);
  bool present = false;
  for (auto& o : mObservers) present = present || o == aObserver;
  if (!present) mObservers.push_back(aObserver);
  PR_Unlock(mLock);
  return NS_OK;
}

NS_IMETHODIMP nsAbDataSourceBase::RemoveObserver(nsIRDFObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  if (!mLock) return NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsIRDFObserver> gone, goneProxy;
  PR_Lock(mLock);
  for (size_t i = 0; i < mObservers.size(); i++) {
    if (mObservers[i] != aObserver) continue;
    gone = mObservers[i];
    mObservers.erase(mObservers.begin() + i);
    if (i < mProxyObservers.size()) {
      goneProxy = mProxyObservers[i];
      mProxyObservers.erase(mProxyObservers.begin() + i);
    }
    break;
  }
  PR_Unlock(mLock);
  return NS_OK;
}

NS_IMETHODIMP nsAbDataSourceBase::ArcLabelsIn(nsIRDFNode*, nsISimpleEnumerator** aLabels) { TW_NO_VALUE(aLabels); }
NS_IMETHODIMP nsAbDataSourceBase::ArcLabelsOut(nsIRDFResource*, nsISimpleEnumerator** aLabels) {
  TW_NO_VALUE(aLabels);
}
NS_IMETHODIMP nsAbDataSourceBase::GetAllResources(nsISimpleEnumerator** aResources) { TW_NO_VALUE(aResources); }
NS_IMETHODIMP nsAbDataSourceBase::IsCommandEnabled(nsISupportsArray*, nsIRDFResource*, nsISupportsArray*,
                                                   PRBool*) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsAbDataSourceBase::DoCommand(nsISupportsArray*, nsIRDFResource*, nsISupportsArray*) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsAbDataSourceBase::GetAllCmds(nsIRDFResource*, nsISimpleEnumerator** aCommands) {
  TW_NO_VALUE(aCommands);
}
NS_IMETHODIMP nsAbDataSourceBase::HasArcIn(nsIRDFNode*, nsIRDFResource*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsAbDataSourceBase::HasArcOut(nsIRDFResource*, nsIRDFResource*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsAbDataSourceBase::BeginUpdateBatch() { return NS_OK; }
NS_IMETHODIMP nsAbDataSourceBase::EndUpdateBatch() { return NS_OK; }
#undef TW_NO_VALUE

// nsAbDirectoryDataSource.

NS_IMPL_ADDREF_INHERITED(nsAbDirectoryDataSource, nsAbDataSourceBase)
NS_IMPL_RELEASE_INHERITED(nsAbDirectoryDataSource, nsAbDataSourceBase)
NS_IMPL_QUERY_INTERFACE_INHERITED(nsAbDirectoryDataSource, nsAbDataSourceBase, nsIAbListener, nsIObserver,
                                  nsISupportsWeakReference)

static const char* const kPropertyNames[] = {"child",    "DirName",     "DirUri",
                                             "IsMailList", "IsRemote",  "IsSecure",
                                             "IsWriteable", "DirTreeNameSort", "SupportsMailingLists"};

nsAbDirectoryDataSource::nsAbDirectoryDataSource() = default;
nsAbDirectoryDataSource::~nsAbDirectoryDataSource() = default;

nsresult nsAbDirectoryDataSource::Init() {
  nsresult rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = manager->AddAddressBookListener(this, kAbListenerAll);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = rdf->RegisterDataSource(this, PR_FALSE);
  if (NS_FAILED(rv)) return rv;
  for (int i = 0; i < kPropertyCount; i++) {
    rv = rdf->GetResource(nsCString("/NC-rdf#") + kPropertyNames[i], getter_AddRefs(mProperties[i]));
    if (NS_FAILED(rv)) return rv;
  }
  rv = rdf->GetLiteral(u"true", getter_AddRefs(mTrue));
  if (NS_FAILED(rv)) return rv;
  rv = rdf->GetLiteral(u"false", getter_AddRefs(mFalse));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = observers->AddObserver(this, "profile-do-change", PR_TRUE);
  if (NS_FAILED(rv)) return rv;
  return observers->AddObserver(this, "xpcom-shutdown", PR_TRUE);
}

NS_IMETHODIMP nsAbDirectoryDataSource::Observe(nsISupports*, const char* aTopic, const PRUnichar*) {
  if (!aTopic) return NS_OK;
  bool shutdown = !strcmp(aTopic, "xpcom-shutdown");
  if (!shutdown && strcmp(aTopic, "profile-do-change")) return NS_OK;
  ShutDownDirServers();
  if (shutdown) {
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    if (rdf) rdf->UnregisterDataSource(this);
    nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
    if (manager) manager->RemoveAddressBookListener(this);
  }
  return NS_OK;
}

NS_IMETHODIMP nsAbDirectoryDataSource::GetURI(char** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  *aURI = NS_strdup(kDataSourceURI);
  return *aURI ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

int nsAbDirectoryDataSource::PropertyIndex(nsIRDFResource* aProperty) const {
  for (int i = 0; i < kPropertyCount; i++)
    if (aProperty && mProperties[i] == aProperty) return i;
  return -1;
}

nsresult nsAbDirectoryDataSource::BoolLiteral(bool aValue, nsIRDFNode** aTarget) {
  NS_IF_ADDREF(*aTarget = aValue ? mTrue : mFalse);
  return NS_OK;
}

nsresult nsAbDirectoryDataSource::DirTreeSortText(nsIAbDirectory* aDirectory, nsAString& aText) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  aText.clear();
  nsString name;
  nsresult rv = aDirectory->GetDirName(name);
  if (NS_FAILED(rv)) return rv;
  PRBool isList = PR_FALSE;
  rv = aDirectory->GetIsMailList(&isList);
  if (NS_FAILED(rv)) return rv;
  if (isList) {
    aText = u"5" + name;
    return NS_OK;
  }
  int32_t position = 0, type = 0;
  rv = aDirectory->GetPosition(&position);
  if (NS_FAILED(rv)) return rv;
  rv = aDirectory->GetDirType(&type);
  if (NS_FAILED(rv)) return rv;
  char kind = '6';
  if (type == kAbMDBDirectory) {
    nsCString uri;
    rv = aDirectory->GetURI(uri);
    if (NS_FAILED(rv)) return rv;
    kind = uri == "divo-abmdbdirectory://abook.mab" ? '0' : uri == "divo-abmdbdirectory://history.mab" ? '1' : '2';
  } else if (type == kAbLDAPDirectory) {
    kind = '3';
  } else if (type == 3) {
    kind = '4';
  } else if (type == kAbIMDirectory) {
    kind = '5';
  }
  aText.push_back(PRUnichar(position + 97));
  aText.push_back(PRUnichar(kind));
  aText.append(name);
  return NS_OK;
}

NS_IMETHODIMP nsAbDirectoryDataSource::GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                 PRBool aTruthValue, nsIRDFNode** aTarget) {
  NS_ENSURE_ARG_POINTER(aTarget);
  *aTarget = nullptr;
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(aSource);
  if (!aTruthValue || !dir) return NS_RDF_NO_VALUE;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  auto literal = [&](const nsAString& aValue) -> nsresult {
    nsCOMPtr<nsIRDFLiteral> lit;
    nsresult lrv = rdf->GetLiteral(nsString(aValue).get(), getter_AddRefs(lit));
    if (NS_FAILED(lrv)) return lrv;
    NS_ADDREF(*aTarget = lit);
    return NS_OK;
  };
  PRBool flag = PR_FALSE;
  switch (PropertyIndex(aProperty)) {
    case kChild: {
      nsCOMPtr<nsIMutableArray> lists;
      rv = dir->GetAddressLists(getter_AddRefs(lists));
      if (NS_FAILED(rv)) return rv;
      uint32_t count = 0;
      if (lists) lists->GetLength(&count);
      PRBool isList = PR_FALSE;
      dir->GetIsMailList(&isList);
      if (!count || isList) return NS_RDF_NO_VALUE;
      nsCOMPtr<nsIRDFResource> last;
      rv = lists->QueryElementAt(count - 1, NS_GET_IID(nsIRDFResource), getter_AddRefs(last));
      if (NS_FAILED(rv)) return rv;
      NS_ADDREF(*aTarget = last);
      return NS_OK;
    }
    case kDirName: {
      nsString name;
      rv = dir->GetDirName(name);
      if (NS_FAILED(rv)) return rv;
      return literal(name);
    }
    case kDirUri: {
      const char* uri = nullptr;
      rv = aSource->GetValueConst(&uri);
      if (NS_FAILED(rv)) return rv;
      return literal(NS_ConvertASCIItoUTF16(uri ? uri : ""));
    }
    case kIsMailList:
      rv = dir->GetIsMailList(&flag);
      return NS_FAILED(rv) ? rv : BoolLiteral(flag, aTarget);
    case kIsRemote:
      rv = dir->GetIsRemote(&flag);
      return NS_FAILED(rv) ? rv : BoolLiteral(flag, aTarget);
    case kIsSecure:
      rv = dir->GetIsSecure(&flag);
      return NS_FAILED(rv) ? rv : BoolLiteral(flag, aTarget);
    case kIsWriteable: {
      int32_t operations = 0;
      rv = dir->GetOperations(&operations);
      return NS_FAILED(rv) ? rv : BoolLiteral(operations & kAbDirOpWrite, aTarget);
    }
    case kSupportsMailingLists:
      rv = dir->GetSupportsMailingLists(&flag);
      return NS_FAILED(rv) ? rv : BoolLiteral(flag, aTarget);
    case kDirTreeNameSort: {
      nsString text;
      rv = DirTreeSortText(dir, text);
      if (NS_FAILED(rv)) return rv;
      if (!mCollation) {
        nsCOMPtr<nsICollationFactory> factory = do_CreateInstance(NS_COLLATIONFACTORY_CONTRACTID, &rv);
        if (NS_FAILED(rv)) return rv;
        rv = factory->CreateCollation(nullptr, getter_AddRefs(mCollation));
        if (NS_FAILED(rv)) return rv;
      }
      uint8_t* key = nullptr;
      uint32_t length = 0;
      rv = mCollation->AllocateRawSortKey(nsICollation::kCollationCaseInSensitive, text, &key, &length);
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsIRDFBlob> blob;
      rv = rdf->GetBlobLiteral(key, int32_t(length), getter_AddRefs(blob));
      NS_Free(key);
      if (NS_FAILED(rv)) return rv;
      NS_ADDREF(*aTarget = blob);
      return NS_OK;
    }
    default:
      return NS_RDF_NO_VALUE;
  }
}

NS_IMETHODIMP nsAbDirectoryDataSource::GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool,
                                                  nsISimpleEnumerator** aTargets) {
  NS_ENSURE_ARG_POINTER(aTargets);
  *aTargets = nullptr;
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(aSource);
  int index = PropertyIndex(aProperty);
  if (!dir || index < 0) return NS_NewEmptyEnumerator(aTargets);
  if (index == kChild) return dir->GetChildNodes(aTargets);
  return NS_NewSingletonEnumerator(aTargets, aProperty);
}

NS_IMETHODIMP nsAbDirectoryDataSource::Assert(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, PRBool) {
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsAbDirectoryDataSource::HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                    nsIRDFNode* aTarget, PRBool aTruthValue,
                                                    PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  *aHasAssertion = PR_FALSE;
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(aSource);
  if (!dir || !aTruthValue) return NS_OK;
  int index = PropertyIndex(aProperty);
  if (index == kChild) {
    nsCOMPtr<nsIAbDirectory> child = do_QueryInterface(aTarget);
    return child ? dir->HasDirectory(child, aHasAssertion) : NS_OK;
  }
  if (index != kIsMailList && index != kIsRemote && index != kIsSecure && index != kIsWriteable &&
      index != kSupportsMailingLists)
    return NS_OK;
  nsCOMPtr<nsIRDFNode> value;
  if (NS_FAILED(GetTarget(aSource, aProperty, PR_TRUE, getter_AddRefs(value)))) return NS_ERROR_NO_INTERFACE;
  *aHasAssertion = value && value == aTarget;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirectoryDataSource::ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) {
  NS_ENSURE_ARG_POINTER(aLabels);
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(aSource);
  if (!dir) return NS_NewEmptyEnumerator(aLabels);
  static const Property kOrder[] = {kDirName, kChild, kDirUri, kIsMailList, kIsRemote,
                                    kIsSecure, kIsWriteable, kDirTreeNameSort, kSupportsMailingLists};
  std::vector<nsCOMPtr<nsISupports>> labels;
  for (Property p : kOrder) labels.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(mProperties[p])));
  return NS_NewArrayEnumerator(aLabels, labels);
}

NS_IMETHODIMP nsAbDirectoryDataSource::HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(aSource);
  *aResult = dir && PropertyIndex(aArc) >= 0;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirectoryDataSource::OnItemAdded(nsISupports* aParent, nsISupports* aItem) {
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(aItem);
  nsCOMPtr<nsIRDFResource> parent = do_QueryInterface(aParent), item = do_QueryInterface(aItem);
  if (!dir || !parent || !item) return NS_OK;
  return NotifyObservers(parent, mProperties[kChild], item, PR_TRUE, PR_FALSE);
}

NS_IMETHODIMP nsAbDirectoryDataSource::OnItemRemoved(nsISupports* aParent, nsISupports* aItem) {
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(aItem);
  nsCOMPtr<nsIRDFResource> parent = do_QueryInterface(aParent), item = do_QueryInterface(aItem);
  if (!dir || !parent || !item) return NS_OK;
  return NotifyObservers(parent, mProperties[kChild], item, PR_FALSE, PR_FALSE);
}

NS_IMETHODIMP nsAbDirectoryDataSource::OnItemPropertyChanged(nsISupports* aItem, const char* aProperty,
                                                             const PRUnichar*, const PRUnichar* aNewValue) {
  if (!aProperty) return NS_OK;
  int index = !strcmp(aProperty, "DirName") ? kDirName : !strcmp(aProperty, "IsSecure") ? kIsSecure : -1;
  nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(aItem);
  if (index < 0 || !resource) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFLiteral> value;
  rv = rdf->GetLiteral(aNewValue ? aNewValue : u"", getter_AddRefs(value));
  if (NS_FAILED(rv)) return rv;
  return NotifyPropertyChanged(resource, mProperties[index], value);
}
