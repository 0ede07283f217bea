// The address-book tree's data: every directory as an RDF resource with
// nine properties, and the manager's changes as RDF notifications.
#pragma once

#include <vector>

#include <prlock.h>

#include "nsCOMPtr.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsICollation.h"
#include "nsIObserver.h"
#include "nsIRDFDataSource.h"
#include "nsIRDFObserver.h"
#include "nsIRDFService.h"
#include "nsIWeakReference.h"

#define NS_ABDIRECTORYDATASOURCE_CONTRACTID NS_RDF_DATASOURCE_CONTRACTID_PREFIX "addressdirectory"
#define NS_ABDIRECTORYDATASOURCE_CID \
  {0x0a79186d, 0xf754, 0x11d2, {0xa2, 0xda, 0x00, 0x10, 0x83, 0x00, 0x3d, 0x0c}}

// Empty answers and the observer lists, for the address-book datasources.
class nsAbDataSourceBase : public nsIRDFDataSource {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRDFDATASOURCE

  nsAbDataSourceBase();

 protected:
  virtual ~nsAbDataSourceBase();
  // OnChange when aChange, else OnAssert when aAssert, else OnUnassert.
  nsresult NotifyObservers(nsIRDFResource* aSubject, nsIRDFResource* aProperty, nsIRDFNode* aObject,
                           PRBool aAssert, PRBool aChange);
  nsresult NotifyPropertyChanged(nsIRDFResource* aResource, nsIRDFResource* aProperty, nsIRDFNode* aNewNode);

  std::vector<nsCOMPtr<nsIRDFObserver>> mObservers;
  // Proxies of the observers, same order; made when a change comes from
  // another thread.
  std::vector<nsCOMPtr<nsIRDFObserver>> mProxyObservers;
  PRLock* mLock = nullptr;
};

class nsAbDirectoryDataSource final : public nsAbDataSourceBase,
                                      public nsIAbListener,
                                      public nsIObserver,
                                      public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS_INHERITED

  NS_IMETHOD GetURI(char** aURI) override;
  NS_IMETHOD GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                       nsIRDFNode** aTarget) override;
  NS_IMETHOD GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                        nsISimpleEnumerator** aTargets) override;
  NS_IMETHOD Assert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                    PRBool aTruthValue) override;
  NS_IMETHOD HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                          PRBool aTruthValue, PRBool* aHasAssertion) override;
  NS_IMETHOD ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) override;
  NS_IMETHOD HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) override;

  NS_IMETHOD OnItemAdded(nsISupports* aParent, nsISupports* aItem) override;
  NS_IMETHOD OnItemRemoved(nsISupports* aParent, nsISupports* aItem) override;
  NS_IMETHOD OnItemPropertyChanged(nsISupports* aItem, const char* aProperty, const PRUnichar* aOldValue,
                                   const PRUnichar* aNewValue) override;

  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;

  nsAbDirectoryDataSource();
  nsresult Init();

  // The text whose collation key "DirTreeNameSort" gives.
  static nsresult DirTreeSortText(nsIAbDirectory* aDirectory, nsAString& aText);

 private:
  ~nsAbDirectoryDataSource() override;
  enum Property {
    kChild,
    kDirName,
    kDirUri,
    kIsMailList,
    kIsRemote,
    kIsSecure,
    kIsWriteable,
    kDirTreeNameSort,
    kSupportsMailingLists,
    kPropertyCount
  };
  int PropertyIndex(nsIRDFResource* aProperty) const;
  nsresult BoolLiteral(bool aValue, nsIRDFNode** aTarget);

  nsCOMPtr<nsIRDFResource> mProperties[kPropertyCount];
  nsCOMPtr<nsICollation> mCollation;
  nsCOMPtr<nsIRDFLiteral> mTrue;
  nsCOMPtr<nsIRDFLiteral> mFalse;
};
