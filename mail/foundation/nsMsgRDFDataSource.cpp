/*
 * Answers RDF queries with empty results and forwards change notifications to a list of observers,
 * leaving real data to whatever builds on it. Set-up is lazy: the first AddObserver runs Init,
 * which registers for the shutdown topic and fetches the RDF service. When that topic arrives,
 * Observe sets mShuttingDown and runs Cleanup, which drops the service and the window. Changes
 * enter through NotifyPropertyChanged or NotifyObservers and go out to the entries of mObservers.
 */
#include "nsMsgRDFDataSource.h"

#include "nsIObserverService.h"
#include "nsISupportsArray.h"
#include "nsServiceManagerUtils.h"

static const char kShutdownTopic[] = "xpcom-shutdown";

NS_IMPL_ADDREF(nsMsgRDFDataSource)
NS_IMPL_RELEASE(nsMsgRDFDataSource)
NS_IMPL_QUERY_INTERFACE(nsMsgRDFDataSource, nsIRDFDataSource, nsIObserver, nsISupportsWeakReference,
                        nsIMsgRDFDataSource)

nsMsgRDFDataSource::nsMsgRDFDataSource() = default;

// Cleanup clears mInitialized, so an object already cleaned up at shutdown does not go through it
// a second time here.
nsMsgRDFDataSource::~nsMsgRDFDataSource() {
  if (mInitialized) Cleanup();
  mObservers.Clear();
}

nsresult nsMsgRDFDataSource::Init() {
  if (mInitialized) return NS_ERROR_ALREADY_INITIALIZED;
  nsresult rv;
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID, &rv);
  // PR_TRUE asks the observer service for a weak reference, so registration alone does not keep
  // this object alive. That needs nsISupportsWeakReference in the interface list above. A missing
  // observer service does not fail Init; the object then gets no shutdown notice.
  if (NS_SUCCEEDED(rv)) observers->AddObserver(this, kShutdownTopic, PR_TRUE);
  GetRDFService();
  mInitialized = true;
  return NS_OK;
}

void nsMsgRDFDataSource::Cleanup() {
  mRDFService = nullptr;
  mWindow = nullptr;
  // The observer service may already be gone late in shutdown, hence the null check instead of an
  // error.
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (observers) observers->RemoveObserver(this, kShutdownTopic);
  mInitialized = false;
}

NS_IMETHODIMP nsMsgRDFDataSource::Observe(nsISupports*, const char* aTopic, const PRUnichar*) {
  if (aTopic && !strcmp(aTopic, kShutdownTopic)) {
    // Set before Cleanup so that GetRDFService cannot fetch the service again once it has been
    // released.
    mShuttingDown = true;
    Cleanup();
  }
  return NS_OK;
}

// Fetches the service on first use and caches it. The returned pointer is borrowed: the member
// holds the reference, so a caller that needs it beyond Cleanup must take its own. Null is a
// normal answer during shutdown or when the service cannot be had.
nsIRDFService* nsMsgRDFDataSource::GetRDFService() {
  if (!mRDFService && !mShuttingDown) mRDFService = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  return mShuttingDown ? nullptr : mRDFService.get();
}

NS_IMETHODIMP nsMsgRDFDataSource::GetWindow(nsIMsgWindow** aWindow) {
  NS_ENSURE_ARG_POINTER(aWindow);
  // The caller receives its own reference. With no window set the result is null and still NS_OK,
  // so callers must test the pointer.
  NS_IF_ADDREF(*aWindow = mWindow);
  return NS_OK;
}

NS_IMETHODIMP nsMsgRDFDataSource::SetWindow(nsIMsgWindow* aWindow) {
  mWindow = aWindow;
  return NS_OK;
}

// aChange is tested first, so aAssert matters only when aChange is false. The new node comes
// before the old one in this signature, but OnChange takes the old one first. What observers
// return is ignored, so one that fails does not keep the rest from being told.
nsresult nsMsgRDFDataSource::NotifyObservers(nsIRDFResource* aSubject, nsIRDFResource* aProperty,
                                             nsIRDFNode* aNewObject, nsIRDFNode* aOldObject, PRBool aAssert,
                                             PRBool aChange) {
  // An observer may remove itself, or others, while it is told: those
  // removed are skipped, those added wait for the next change, and no copy
  // of the list is made for each notification.
  nsTObserverArray<nsCOMPtr<nsIRDFObserver>>::EndLimitedIterator iter(mObservers);
  while (iter.HasMore()) {
    // The strong reference keeps the observer alive through its callback even if it removes itself
    // from mObservers meanwhile.
    nsCOMPtr<nsIRDFObserver> observer = iter.GetNext();
    if (aChange)
      observer->OnChange(this, aSubject, aProperty, aOldObject, aNewObject);
    else if (aAssert)
      observer->OnAssert(this, aSubject, aProperty, aNewObject);
    else
      observer->OnUnassert(this, aSubject, aProperty, aNewObject);
  }
  return NS_OK;
}

nsresult nsMsgRDFDataSource::NotifyPropertyChanged(nsIRDFResource* aResource, nsIRDFResource* aProperty,
                                                   nsIRDFNode* aNewNode, nsIRDFNode* aOldNode) {
  return NotifyObservers(aResource, aProperty, aNewNode, aOldNode, PR_FALSE, PR_TRUE);
}

// Takes the first element out of the array, so repeated calls drain it in order. A null or empty
// array, or a failing Count, gives null.
already_AddRefed<nsISupports> nsMsgRDFDataSource::GetFirstElement(nsISupportsArray* aArray) {
  nsISupports* first = nullptr;
  uint32_t count = 0;
  if (aArray && NS_SUCCEEDED(aArray->Count(&count)) && count > 0) {
    // GetElementAt adds a reference, which becomes the caller's. It has to come before the
    // removal, which drops the array's own reference and might otherwise destroy the element.
    aArray->GetElementAt(0, &first);
    aArray->RemoveElementAt(0);
  }
  return already_AddRefed<nsISupports>(first);
}

// nsIRDFDataSource: the empty answers.

NS_IMETHODIMP nsMsgRDFDataSource::GetURI(char** aURI) { return NS_ERROR_UNEXPECTED; }

// Contains the return itself, so nothing after it in a method runs. NS_RDF_NO_VALUE is a success
// code: NS_FAILED does not catch it, and callers must compare the code or test for the null
// result.
#define NO_VALUE(_out)            \
  if (_out) *(_out) = nullptr;    \
  return NS_RDF_NO_VALUE;

NS_IMETHODIMP nsMsgRDFDataSource::GetSource(nsIRDFResource*, nsIRDFNode*, PRBool, nsIRDFResource** aSource) {
  NO_VALUE(aSource);
}
NS_IMETHODIMP nsMsgRDFDataSource::GetSources(nsIRDFResource*, nsIRDFNode*, PRBool, nsISimpleEnumerator** aSources) {
  NO_VALUE(aSources);
}
NS_IMETHODIMP nsMsgRDFDataSource::GetTarget(nsIRDFResource*, nsIRDFResource*, PRBool, nsIRDFNode** aTarget) {
  NO_VALUE(aTarget);
}
NS_IMETHODIMP nsMsgRDFDataSource::GetTargets(nsIRDFResource*, nsIRDFResource*, PRBool,
                                             nsISimpleEnumerator** aTargets) {
  NO_VALUE(aTargets);
}
NS_IMETHODIMP nsMsgRDFDataSource::Assert(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, PRBool) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsMsgRDFDataSource::Unassert(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) { return NS_RDF_NO_VALUE; }
NS_IMETHODIMP nsMsgRDFDataSource::Change(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, nsIRDFNode*) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsMsgRDFDataSource::Move(nsIRDFResource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsMsgRDFDataSource::HasAssertion(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, PRBool,
                                               PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  *aHasAssertion = PR_FALSE;
  return NS_OK;
}

// Duplicates are kept: an observer added twice is told twice about each change and needs two
// RemoveObserver calls.
NS_IMETHODIMP nsMsgRDFDataSource::AddObserver(nsIRDFObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  if (!mInitialized) Init();
  mObservers.AppendElement(nsCOMPtr<nsIRDFObserver>(aObserver));
  return NS_OK;
}

NS_IMETHODIMP nsMsgRDFDataSource::RemoveObserver(nsIRDFObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  for (size_t i = 0; i < mObservers.Length(); i++) {
    // Matches by pointer and removes the first match only. An observer that was never added is
    // ignored and still gives NS_OK.
    if (mObservers.ElementAt(i) == aObserver) {
      mObservers.RemoveElementAt(i);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgRDFDataSource::ArcLabelsIn(nsIRDFNode*, nsISimpleEnumerator** aLabels) {
  // Unlike ArcLabelsOut, this hands back a real enumerator with no elements, so the out pointer is
  // required.
  NS_ENSURE_ARG_POINTER(aLabels);
  return NS_NewEmptyEnumerator(aLabels);
}
NS_IMETHODIMP nsMsgRDFDataSource::ArcLabelsOut(nsIRDFResource*, nsISimpleEnumerator** aLabels) { NO_VALUE(aLabels); }
NS_IMETHODIMP nsMsgRDFDataSource::GetAllResources(nsISimpleEnumerator** aResources) { NO_VALUE(aResources); }
NS_IMETHODIMP nsMsgRDFDataSource::IsCommandEnabled(nsISupportsArray*, nsIRDFResource*, nsISupportsArray*,
                                                   PRBool* aResult) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsMsgRDFDataSource::DoCommand(nsISupportsArray*, nsIRDFResource*, nsISupportsArray*) {
  return NS_RDF_NO_VALUE;
}
NS_IMETHODIMP nsMsgRDFDataSource::GetAllCmds(nsIRDFResource*, nsISimpleEnumerator** aCommands) {
  NO_VALUE(aCommands);
}
NS_IMETHODIMP nsMsgRDFDataSource::HasArcIn(nsIRDFNode*, nsIRDFResource*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRDFDataSource::HasArcOut(nsIRDFResource*, nsIRDFResource*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRDFDataSource::BeginUpdateBatch() { return NS_OK; }
NS_IMETHODIMP nsMsgRDFDataSource::EndUpdateBatch() { return NS_OK; }
#undef NO_VALUE
