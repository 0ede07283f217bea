// "rdf:subscribe": the subscribe dialog's read-only view of a server's
// subscribable names. A resource is the server URI, "/" and a name path;
// the server is found through the folder of that URI and answers from its
// name tree. It relays the tree's announcements to its observers.
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsIRDFDataSource.h"
#include "nsIRDFService.h"
#include "nsISubscribableServer.h"

class nsIMsgIncomingServer;
class nsIRDFLiteral;

class nsSubscribeDataSource final : public nsIRDFDataSource, public nsISubscribeDataSource {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRDFDATASOURCE
  NS_IMETHOD GetHasObservers(PRBool* aHasObservers) override;
  NS_IMETHOD NotifyObservers(nsIRDFResource* aSubject, nsIRDFResource* aProperty, nsIRDFNode* aObject,
                             PRBool aIsAssert, PRBool aIsChange) override;

  nsSubscribeDataSource();
  nsresult Init();

  // The server of a resource and the name path inside it (empty for the
  // server's own URI). Only a URI equal to the server URI, or beginning
  // with it and "/", resolves.
  nsresult ResolveServerAndPath(nsIRDFResource* aSource, nsISubscribableServer** aServer, nsACString& aPath,
                                nsIMsgIncomingServer** aIncoming = nullptr);

 private:
  ~nsSubscribeDataSource();
  nsresult Literal(const nsAString& aText, nsIRDFNode** aNode);

  nsCOMPtr<nsIRDFService> mRDF;
  nsCOMPtr<nsIRDFResource> mChild, mName, mLeafName, mSubscribed, mSubscribable, mServerType;
  nsCOMPtr<nsIRDFLiteral> mTrue, mFalse;
  std::vector<nsCOMPtr<nsIRDFObserver>> mObservers;
};
