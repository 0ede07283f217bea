// The base of the mail RDF datasources (folder tree, account manager,
// address books): empty answers that subclasses replace, the datasource's
// observers in the order they were added, the RDF service got on first use
// and the message window. The platform has no cycle collector: Cleanup,
// run at "xpcom-shutdown" or by the owner, releases the service and the
// window; observers are released with the object.
#pragma once

#include <vector>
#include "nsCOMPtr.h"
#include "nsIMsgWindow.h"
#include "nsIObserver.h"
#include "nsIRDFDataSource.h"
#include "nsIRDFObserver.h"
#include "nsIRDFService.h"
#include "nsIWeakReference.h"
#include "nsTObserverArray.h"

class nsISupportsArray;

#define NS_IMSGRDFDATASOURCE_IID {0xbb460dfe, 0x8bf0, 0x11d3, {0x8a, 0xfe, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xd2}}

class nsIMsgRDFDataSource : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGRDFDATASOURCE_IID)
  NS_IMETHOD GetWindow(nsIMsgWindow** aWindow) = 0;
  NS_IMETHOD SetWindow(nsIMsgWindow* aWindow) = 0;
};

class nsMsgRDFDataSource : public nsIRDFDataSource,
                           public nsIObserver,
                           public nsSupportsWeakReference,
                           public nsIMsgRDFDataSource {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRDFDATASOURCE
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;
  NS_IMETHOD GetWindow(nsIMsgWindow** aWindow) override;
  NS_IMETHOD SetWindow(nsIMsgWindow* aWindow) override;

  nsMsgRDFDataSource();
  virtual nsresult Init();
  virtual void Cleanup();
  virtual nsresult NotifyPropertyChanged(nsIRDFResource* aResource, nsIRDFResource* aProperty, nsIRDFNode* aNewNode,
                                         nsIRDFNode* aOldNode = nullptr);

  // OnChange when aChange, else OnAssert when aAssert, else OnUnassert.
  nsresult NotifyObservers(nsIRDFResource* aSubject, nsIRDFResource* aProperty, nsIRDFNode* aNewObject,
                           nsIRDFNode* aOldObject, PRBool aAssert, PRBool aChange);
  // Null while shutting down.
  nsIRDFService* GetRDFService();
  // Takes the first element out of the array (a command argument); null
  // when the array is empty.
  static already_AddRefed<nsISupports> GetFirstElement(nsISupportsArray* aArray);

 protected:
  virtual ~nsMsgRDFDataSource();
  nsCOMPtr<nsIRDFService> mRDFService;
  nsCOMPtr<nsIMsgWindow> mWindow;
  // Changes while the observers are being told are seen by the walk.
  nsTObserverArray<nsCOMPtr<nsIRDFObserver>> mObservers;
  bool mInitialized = false;
  bool mShuttingDown = false;
};
