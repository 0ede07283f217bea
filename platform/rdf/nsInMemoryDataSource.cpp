/*
 * Keeps an RDF graph in memory as a flat list of statements, each with a source, a property, a
 * target and a truth value, and answers queries by walking the list from the front. Assert, Change
 * and Move keep each source, property and target combination to one entry; truth is not part of
 * that key. Edits change the list first and then notify the observers, so an observer that queries
 * back sees the new state. Queries with several answers collect them without duplicates and return
 * an enumerator. Batches only count depth and notify; edits inside one are still reported one by
 * one.
 */
#include "nsInMemoryDataSource.h"

#include <algorithm>

NS_IMPL_ISUPPORTS(nsInMemoryDataSource, nsIRDFDataSource)

nsInMemoryDataSource::nsInMemoryDataSource() = default;
nsInMemoryDataSource::~nsInMemoryDataSource() = default;

// Nodes are interned by the RDF service, so identity is equality.
int32_t nsInMemoryDataSource::Find(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget) const {
  // Truth is left out of the comparison, so callers that care have to check it on the result.
  // Since a combination is stored only once, the first match is the only one. The index holds
  // until the next erase, which shifts the entries behind it.
  for (size_t i = 0; i < mStatements.size(); ++i) {
    const Statement& s = mStatements[i];
    if (s.source == aSource && s.property == aProperty && s.target == aTarget) return int32_t(i);
  }
  return -1;
}

// The query for nsISupports yields one pointer per object whichever interface it came through, so
// comparing pointers finds duplicates. Items stay in the order first seen; each addition searches
// the whole list.
template <class T>
static void AppendUnique(std::vector<nsCOMPtr<nsISupports>>& aList, T* aItem) {
  nsCOMPtr<nsISupports> item = do_QueryInterface(aItem);
  if (std::find(aList.begin(), aList.end(), item) == aList.end()) aList.push_back(item);
}

// This data source has no URI; null with NS_OK says so.
NS_IMETHODIMP nsInMemoryDataSource::GetURI(char** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  *aURI = nullptr;
  return NS_OK;
}

// With several matches the earliest in the list wins. Without one, the result is NS_RDF_NO_VALUE
// and *aSource is null.
NS_IMETHODIMP nsInMemoryDataSource::GetSource(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool aTruthValue,
                                              nsIRDFResource** aSource) {
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  NS_ENSURE_ARG_POINTER(aSource);
  *aSource = nullptr;
  for (const Statement& s : mStatements) {
    if (s.property == aProperty && s.target == aTarget && s.truth == bool(aTruthValue)) {
      // The caller gets its own reference and has to release it.
      NS_ADDREF(*aSource = s.source);
      return NS_OK;
    }
  }
  return NS_RDF_NO_VALUE;
}

// Unlike GetSource, a query without a match passes on an empty list and not NS_RDF_NO_VALUE.
NS_IMETHODIMP nsInMemoryDataSource::GetSources(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool aTruthValue,
                                               nsISimpleEnumerator** aSources) {
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  NS_ENSURE_ARG_POINTER(aSources);
  std::vector<nsCOMPtr<nsISupports>> found;
  for (const Statement& s : mStatements)
    if (s.property == aProperty && s.target == aTarget && s.truth == bool(aTruthValue)) AppendUnique(found, s.source.get());
  return NS_NewArrayEnumerator(aSources, found);
}

// The earliest match wins here too. Change overwrites an entry in its place, so a replaced target
// normally keeps its rank.
NS_IMETHODIMP nsInMemoryDataSource::GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                                              nsIRDFNode** aTarget) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  *aTarget = nullptr;
  for (const Statement& s : mStatements) {
    if (s.source == aSource && s.property == aProperty && s.truth == bool(aTruthValue)) {
      NS_ADDREF(*aTarget = s.target);
      return NS_OK;
    }
  }
  return NS_RDF_NO_VALUE;
}

// Only targets whose statement has the requested truth value are listed, in the order of the list.
NS_IMETHODIMP nsInMemoryDataSource::GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                                               nsISimpleEnumerator** aTargets) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTargets);
  std::vector<nsCOMPtr<nsISupports>> found;
  for (const Statement& s : mStatements)
    if (s.source == aSource && s.property == aProperty && s.truth == bool(aTruthValue)) AppendUnique(found, s.target.get());
  return NS_NewArrayEnumerator(aTargets, found);
}

NS_IMETHODIMP nsInMemoryDataSource::Assert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                                           PRBool aTruthValue) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  int32_t i = Find(aSource, aProperty, aTarget);
  if (i >= 0) {
    // Asserting what is already there with the same truth changes nothing, so no observer hears of
    // it.
    if (mStatements[size_t(i)].truth == bool(aTruthValue)) return NS_OK;
    // The other truth value replaces the stored one; the two never stand side by side. OnAssert is
    // sent for this as for a new statement, and does not carry the truth value.
    mStatements[size_t(i)].truth = aTruthValue;
  } else {
    mStatements.push_back(Statement{aSource, aProperty, aTarget, bool(aTruthValue)});
  }
  for (auto& observer : ObserverSnapshot()) observer->OnAssert(this, aSource, aProperty, aTarget);
  return NS_OK;
}

// Takes no truth value: the statement goes whether it was stored as true or false.
NS_IMETHODIMP nsInMemoryDataSource::Unassert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  int32_t i = Find(aSource, aProperty, aTarget);
  if (i < 0) return NS_RDF_ASSERTION_REJECTED;
  // Keep the nodes alive for the observers.
  Statement gone = std::move(mStatements[size_t(i)]);
  // The copy taken above still holds the three nodes, even if the list had their last references.
  mStatements.erase(mStatements.begin() + i);
  for (auto& observer : ObserverSnapshot()) observer->OnUnassert(this, aSource, aProperty, aTarget);
  return NS_OK;
}

// With targets a and b stored for one source and property, changing a to b leaves a single b, and
// changing a to c puts c in a's place. Changing a to a finds itself as the duplicate, keeps the
// entry and still notifies.
NS_IMETHODIMP nsInMemoryDataSource::Change(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aOldTarget,
                                           nsIRDFNode* aNewTarget) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aOldTarget);
  NS_ENSURE_ARG_POINTER(aNewTarget);
  int32_t i = Find(aSource, aProperty, aOldTarget);
  if (i < 0) return NS_RDF_ASSERTION_REJECTED;
  // The list may hold the last reference to the old target, and OnChange needs it after the entry
  // is overwritten or erased.
  nsCOMPtr<nsIRDFNode> oldTarget = aOldTarget;
  // The match ignores truth. A statement that exists already keeps its own truth value, while an
  // overwritten entry carries the old one along.
  int32_t dup = Find(aSource, aProperty, aNewTarget);
  if (dup >= 0 && dup != i) {
    // The new statement exists already: the old one simply goes.
    mStatements.erase(mStatements.begin() + i);
  } else {
    mStatements[size_t(i)].target = aNewTarget;
  }
  for (auto& observer : ObserverSnapshot()) observer->OnChange(this, aSource, aProperty, oldTarget, aNewTarget);
  return NS_OK;
}

// Does for the source what Change does for the target: the entry is rewritten in place, or dropped
// if the new source already has the same property and target.
NS_IMETHODIMP nsInMemoryDataSource::Move(nsIRDFResource* aOldSource, nsIRDFResource* aNewSource,
                                         nsIRDFResource* aProperty, nsIRDFNode* aTarget) {
  NS_ENSURE_ARG_POINTER(aOldSource);
  NS_ENSURE_ARG_POINTER(aNewSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  int32_t i = Find(aOldSource, aProperty, aTarget);
  if (i < 0) return NS_RDF_ASSERTION_REJECTED;
  // Held for OnMove, since the edit below may release the list's last reference.
  nsCOMPtr<nsIRDFResource> oldSource = aOldSource;
  int32_t dup = Find(aNewSource, aProperty, aTarget);
  if (dup >= 0 && dup != i) {
    mStatements.erase(mStatements.begin() + i);
  } else {
    mStatements[size_t(i)].source = aNewSource;
  }
  for (auto& observer : ObserverSnapshot()) observer->OnMove(this, oldSource, aNewSource, aProperty, aTarget);
  return NS_OK;
}

NS_IMETHODIMP nsInMemoryDataSource::HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                 nsIRDFNode* aTarget, PRBool aTruthValue, PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  // A statement stored with the other truth value counts as not asserted.
  int32_t i = Find(aSource, aProperty, aTarget);
  *aHasAssertion = i >= 0 && mStatements[size_t(i)].truth == bool(aTruthValue);
  return NS_OK;
}

NS_IMETHODIMP nsInMemoryDataSource::AddObserver(nsIRDFObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  // A second registration is ignored, so a single RemoveObserver undoes any number of adds.
  if (std::find(mObservers.begin(), mObservers.end(), aObserver) == mObservers.end())
    mObservers.push_back(aObserver);
  return NS_OK;
}

NS_IMETHODIMP nsInMemoryDataSource::RemoveObserver(nsIRDFObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  auto it = std::find(mObservers.begin(), mObservers.end(), aObserver);
  if (it != mObservers.end()) {
    // Moved out first, so that the reference is dropped only after the erase. If that destroys the
    // observer and its destructor calls back here, the list is already consistent.
    nsCOMPtr<nsIRDFObserver> gone = std::move(*it);
    mObservers.erase(it);
  }
  // Removing an observer that was never added also succeeds.
  return NS_OK;
}

// Lists a property once however many statements use it: with a and b both pointing to the node
// through p, the answer is p alone. Truth is ignored.
NS_IMETHODIMP nsInMemoryDataSource::ArcLabelsIn(nsIRDFNode* aNode, nsISimpleEnumerator** aLabels) {
  NS_ENSURE_ARG_POINTER(aNode);
  NS_ENSURE_ARG_POINTER(aLabels);
  std::vector<nsCOMPtr<nsISupports>> found;
  for (const Statement& s : mStatements)
    if (s.target == aNode) AppendUnique(found, s.property.get());
  return NS_NewArrayEnumerator(aLabels, found);
}

// Statements stored as false count here too, as they do in HasArcOut.
NS_IMETHODIMP nsInMemoryDataSource::ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aLabels);
  std::vector<nsCOMPtr<nsISupports>> found;
  for (const Statement& s : mStatements)
    if (s.source == aSource) AppendUnique(found, s.property.get());
  return NS_NewArrayEnumerator(aLabels, found);
}

// Only sources are listed. A resource that occurs just as a property or target does not appear.
NS_IMETHODIMP nsInMemoryDataSource::GetAllResources(nsISimpleEnumerator** aResources) {
  NS_ENSURE_ARG_POINTER(aResources);
  std::vector<nsCOMPtr<nsISupports>> found;
  for (const Statement& s : mStatements) AppendUnique(found, s.source.get());
  return NS_NewArrayEnumerator(aResources, found);
}

// There are no commands in this data source: none is enabled, DoCommand refuses, and GetAllCmds
// gives an empty enumerator.
NS_IMETHODIMP nsInMemoryDataSource::IsCommandEnabled(nsISupportsArray* aSources, nsIRDFResource* aCommand,
                                                     nsISupportsArray* aArguments, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsInMemoryDataSource::DoCommand(nsISupportsArray* aSources, nsIRDFResource* aCommand,
                                              nsISupportsArray* aArguments) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsInMemoryDataSource::GetAllCmds(nsIRDFResource* aSource, nsISimpleEnumerator** aCommands) {
  NS_ENSURE_ARG_POINTER(aCommands);
  return NS_NewEmptyEnumerator(aCommands);
}

// Agrees with ArcLabelsIn: true exactly when that list would contain aArc, whatever the truth
// values.
NS_IMETHODIMP nsInMemoryDataSource::HasArcIn(nsIRDFNode* aNode, nsIRDFResource* aArc, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aNode);
  NS_ENSURE_ARG_POINTER(aArc);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = std::any_of(mStatements.begin(), mStatements.end(),
                         [&](const Statement& s) { return s.target == aNode && s.property == aArc; });
  return NS_OK;
}

NS_IMETHODIMP nsInMemoryDataSource::HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aArc);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = std::any_of(mStatements.begin(), mStatements.end(),
                         [&](const Statement& s) { return s.source == aSource && s.property == aArc; });
  return NS_OK;
}

// Batches nest. Observers hear of each begin and end, not only the outermost, so they have to keep
// count themselves.
NS_IMETHODIMP nsInMemoryDataSource::BeginUpdateBatch() {
  ++mBatchDepth;
  for (auto& observer : ObserverSnapshot()) observer->OnBeginUpdateBatch(this);
  return NS_OK;
}

NS_IMETHODIMP nsInMemoryDataSource::EndUpdateBatch() {
  // An end without a begin is refused before anything else happens, which keeps the depth from
  // dropping below zero and the observers' count in step.
  if (mBatchDepth == 0) return NS_ERROR_UNEXPECTED;
  --mBatchDepth;
  for (auto& observer : ObserverSnapshot()) observer->OnEndUpdateBatch(this);
  return NS_OK;
}
