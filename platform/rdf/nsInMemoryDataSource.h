// A plain triple store ("@zoduvid.ezu/rdf/datasource;1?name=in-memory-datasource"):
// statements in the order they were asserted, observers told after each
// change in the order they were added. It has no URI (so the RDF service
// does not share it) and no commands. Linear scans: meant for small
// graphs, tests and as a base. Main thread only.
//
// Assert of a statement already there with the same truth changes nothing
// and tells nobody; with the other truth the truth is flipped and
// observers get OnAssert. Unassert, Change and Move of a missing statement
// answer NS_RDF_ASSERTION_REJECTED and tell nobody.
#pragma once
#include <vector>
#include "nsIRDFDataSource.h"

class nsInMemoryDataSource : public nsIRDFDataSource {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRDFDATASOURCE

  nsInMemoryDataSource();

 protected:
  ~nsInMemoryDataSource() override;

  struct Statement {
    nsCOMPtr<nsIRDFResource> source;
    nsCOMPtr<nsIRDFResource> property;
    nsCOMPtr<nsIRDFNode> target;
    bool truth;
  };
  // Index into mStatements, or -1.
  int32_t Find(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget) const;
  // Observers may add or remove observers while being told.
  std::vector<nsCOMPtr<nsIRDFObserver>> ObserverSnapshot() const { return mObservers; }

  std::vector<Statement> mStatements;
  std::vector<nsCOMPtr<nsIRDFObserver>> mObservers;
  int32_t mBatchDepth = 0;
};
