// "rdf:msgaccountmanager": the account settings' graph. The root
// "msgaccounts:/" lists every server (as its root folder's resource), the
// SMTP page and, when wanted, the fake account page; each server lists its
// settings pages, extension pages included. It follows servers being loaded
// and unloaded, the default server and "mailnews.fakeaccount.show".
#pragma once

#include "nsIFolderListener.h"
#include "nsIMsgAccountManager.h"
#include "nsMsgRDFDataSource.h"

class nsIMsgIncomingServer;
class nsIRDFLiteral;
class nsIStringBundle;

class nsMsgAccountManagerDataSource final : public nsMsgRDFDataSource,
                                            public nsIFolderListener,
                                            public nsIIncomingServerListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIFOLDERLISTENER
  NS_IMETHOD OnServerLoaded(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD OnServerUnloaded(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD OnServerChanged(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;

  NS_IMETHOD GetURI(char** aURI) override;
  NS_IMETHOD GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                       nsIRDFNode** aTarget) override;
  NS_IMETHOD GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                        nsISimpleEnumerator** aTargets) override;
  NS_IMETHOD HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                          PRBool aTruthValue, PRBool* aHasAssertion) override;
  NS_IMETHOD ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) override;
  NS_IMETHOD HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) override;

  nsMsgAccountManagerDataSource();
  nsresult Init() override;
  void Cleanup() override;

  // The extension name R of a page resource "/NC-rdf#PageTitle" + R; false
  // unless R is letters, digits, "-" and "_" only.
  static bool ExtensionName(const char* aURI, nsACString& aName);

 private:
  ~nsMsgAccountManagerDataSource() override;
  already_AddRefed<nsIMsgAccountManager> AccountManager();
  static nsresult ServerForResource(nsIRDFResource* aResource, nsIMsgIncomingServer** aServer);
  bool FakeAccountPageWanted();
  bool IsFakeAccountServer(nsIMsgIncomingServer* aServer);
  bool ServerOffersIdentityPages(nsIMsgIncomingServer* aServer);
  bool IsDefaultServerOf(nsIMsgIncomingServer* aServer);
  nsresult ServerPages(nsIMsgIncomingServer* aServer, std::vector<nsCOMPtr<nsISupports>>& aPages);
  void AppendExtensionPages(nsIMsgIncomingServer* aServer, std::vector<nsCOMPtr<nsISupports>>& aPages);
  nsresult TitleOf(nsIRDFResource* aSource, nsAString& aText);
  nsresult PageTagOf(nsIRDFResource* aSource, nsAString& aText);
  nsresult SortKeyOf(nsIRDFResource* aSource, nsAString& aText);
  nsresult BoolPropertyOf(nsIRDFResource* aSource, nsIRDFResource* aProperty, bool* aValue);
  bool IsBoolProperty(nsIRDFResource* aProperty);
  nsresult ServerResource(nsIMsgIncomingServer* aServer, nsIRDFResource** aResource);
  void NotifyFakeAccountGone();

  nsCOMPtr<nsIWeakReference> mAccountManager;
  nsCOMPtr<nsIStringBundle> mPrefsBundle;
  bool mListening = false;
};
