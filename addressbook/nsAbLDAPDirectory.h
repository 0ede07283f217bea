// An address book whose cards live on an LDAP server: searched online,
// read from its local replica offline, changed on the server.
#pragma once

#include <mutex>
#include <vector>

#include "nsAbDirProperty.h"
#include "nsAbQuery.h"
#include "nsCOMPtr.h"
#include "nsIAbDirectoryQuery.h"
#include "nsIAbLDAPDirectory.h"

class nsIAbLDAPCard;

class nsAbLDAPDirectory final : public nsAbDirRDFResource,
                                public nsAbDirProperty,
                                public nsIAbDirSearchListener,
                                public nsIAbLDAPDirectory,
                                public nsIAbDirectorySearch {
 public:
  NS_DECL_ISUPPORTS_INHERITED

  NS_IMETHOD Init(const char* aURI) override;

  NS_IMETHOD GetPropertiesChromeURI(nsACString& aURI) override;
  NS_IMETHOD GetOperations(int32_t* aOperations) override;
  NS_IMETHOD GetURI(nsACString& aURI) override;
  NS_IMETHOD GetChildNodes(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetChildCards(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD HasCard(nsIAbCard* aCard, PRBool* aResult) override;
  NS_IMETHOD AddCard(nsIAbCard* aCard, nsIAbCard** aAddedCard) override;
  NS_IMETHOD ModifyCard(nsIAbCard* aCard) override;
  NS_IMETHOD DeleteCards(nsIArray* aCards) override;
  NS_IMETHOD GetIsRemote(PRBool* aIsRemote) override;
  NS_IMETHOD GetIsSecure(PRBool* aIsSecure) override;
  NS_IMETHOD UseForAutocomplete(const nsACString& aIdentityKey, PRBool* aResult) override;
  NS_IMETHOD GetSupportsMailingLists(PRBool* aResult) override;

  NS_IMETHOD OnSearchFinished(int32_t aResult, const nsAString& aErrorMessage) override;
  NS_IMETHOD OnSearchFoundCard(nsIAbCard* aCard) override;

  NS_IMETHOD StartSearch() override;
  NS_IMETHOD StopSearch() override;

  NS_IMETHOD GetSearchClientControls(nsIArray** aControls) override;
  NS_IMETHOD SetSearchClientControls(nsIArray* aControls) override;
  NS_IMETHOD GetSearchServerControls(nsIArray** aControls) override;
  NS_IMETHOD SetSearchServerControls(nsIArray* aControls) override;
  NS_IMETHOD GetReplicationFileName(nsACString& aName) override;
  NS_IMETHOD SetReplicationFileName(const nsACString& aName) override;
  NS_IMETHOD GetProtocolVersion(uint32_t* aVersion) override;
  NS_IMETHOD SetProtocolVersion(uint32_t aVersion) override;
  NS_IMETHOD GetAuthDn(nsACString& aDn) override;
  NS_IMETHOD SetAuthDn(const nsACString& aDn) override;
  NS_IMETHOD GetMaxHits(int32_t* aMaxHits) override;
  NS_IMETHOD SetMaxHits(int32_t aMaxHits) override;
  NS_IMETHOD GetLastChangeNumber(int32_t* aNumber) override;
  NS_IMETHOD SetLastChangeNumber(int32_t aNumber) override;
  NS_IMETHOD GetDataVersion(nsACString& aVersion) override;
  NS_IMETHOD SetDataVersion(const nsACString& aVersion) override;
  NS_IMETHOD GetAttributeMap(nsIAbLDAPAttributeMap** aMap) override;
  NS_IMETHOD GetLdapURL(nsILDAPURL** aURL) override;
  NS_IMETHOD SetLdapURL(nsILDAPURL* aURL) override;
  NS_IMETHOD GetReplicationFile(nsILocalFile** aFile) override;
  NS_IMETHOD GetReplicationDatabase(nsIAddrDatabase** aDatabase) override;
  NS_IMETHOD GetRdnAttributes(nsACString& aAttributes) override;
  NS_IMETHOD SetRdnAttributes(const nsACString& aAttributes) override;
  NS_IMETHOD GetObjectClasses(nsACString& aClasses) override;
  NS_IMETHOD SetObjectClasses(const nsACString& aClasses) override;

  nsAbLDAPDirectory();

 private:
  ~nsAbLDAPDirectory() override;
  // The modifications and the escaped RDN that add or change aCard's entry.
  nsresult CardRequest(nsIAbLDAPCard* aCard, int32_t aOperation, nsIArray** aModifications, nsACString& aRdn);

  nsCOMPtr<nsIArray> mSearchServerControls;
  nsCOMPtr<nsIArray> mSearchClientControls;
  bool mPerformingQuery = false;
  int32_t mContext = 0;
  std::vector<nsCOMPtr<nsIAbCard>> mCache;
  nsCOMPtr<nsIAbDirectoryQuery> mDirectoryQuery;
  std::mutex mLock;
  bool mInitialized = false;
};
