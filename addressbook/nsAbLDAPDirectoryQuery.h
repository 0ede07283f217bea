// Searches of an LDAP directory for a boolean expression, and the helper
// that adds, changes, renames and deletes its entries.
#pragma once

#include <mutex>
#include <vector>

#include "nsAbLDAPListenerBase.h"
#include "nsCOMPtr.h"
#include "nsIAbDirectoryQuery.h"
#include "nsIAbLDAPAttributeMap.h"
#include "nsIArray.h"

class nsIAbCard;
class nsIAbLDAPDirectory;

// How the message listener reports to its query.
#define NS_IABDIRECTORYQUERYRESULTLISTENER_IID \
  {0x3f4b96c2, 0x8d1e, 0x4b7a, {0xa6, 0x0e, 0x51, 0x2c, 0x9d, 0x74, 0x08, 0xb3}}
class nsIAbDirectoryQueryResultListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRECTORYQUERYRESULTLISTENER_IID)
  NS_IMETHOD OnQueryFoundCard(nsIAbCard* aCard) = 0;
  NS_IMETHOD OnQueryResult(int32_t aResult, int32_t aErrorCode) = 0;
};

enum : int32_t { kAbQueryStopped = 2 };

class nsAbQueryLDAPMessageListener;

class nsAbLDAPDirectoryQuery final : public nsIAbDirectoryQuery, public nsIAbDirectoryQueryResultListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD DoQuery(nsIAbDirectory* aDirectory, nsIAbDirectoryQueryArguments* aArguments,
                     nsIAbDirSearchListener* aListener, int32_t aResultLimit, int32_t aTimeOut,
                     int32_t* aContextID) override;
  NS_IMETHOD StopQuery(int32_t aContextID) override;
  NS_IMETHOD OnQueryFoundCard(nsIAbCard* aCard) override;
  NS_IMETHOD OnQueryResult(int32_t aResult, int32_t aErrorCode) override;

  nsAbLDAPDirectoryQuery();

  // Flag bits of ConvertExpressionToFilter.
  enum : uint32_t { kTranslateProperties = 1, kKeepUnmapped = 2 };
  // A boolean expression (or condition) as an LDAP filter; values escaped
  // per RFC 4515. A Not of more than one operand: NS_ERROR_FAILURE.
  static nsresult ConvertExpressionToFilter(nsISupports* aExpression, nsIAbLDAPAttributeMap* aMap, uint32_t aFlags,
                                            nsACString& aFilter);
  // The whole filter a search of aDirectory for aExpression sends: the
  // expression's, or "(objectclass=inetorgperson)", combined with the
  // directory URL's own filter.
  static nsresult BuildSearchFilter(nsIAbLDAPDirectory* aDirectory, nsISupports* aExpression,
                                    nsIAbLDAPAttributeMap* aMap, nsACString& aFilter);

 private:
  ~nsAbLDAPDirectoryQuery() override;
  std::vector<nsCOMPtr<nsIAbDirSearchListener>> mListeners;
  nsCOMPtr<nsILDAPConnection> mConnection;
  nsCOMPtr<nsILDAPURL> mDirectoryUrl;
  nsCString mDirectoryUrlSpec;
  nsCString mLogin;
  uint32_t mProtocolVersion = 3;
  nsRefPtr<nsAbQueryLDAPMessageListener> mListener;
  bool mInQuery = false;
};

// One search at a time over one connection; binds first. Runs on the main
// thread: the operations call it through a proxy.
class nsAbQueryLDAPMessageListener final : public nsAbLDAPListenerBase {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override;

  // aRealmUrl is the directory's URL, under which the password is kept;
  // aSearchUrl the search's.
  nsAbQueryLDAPMessageListener(nsILDAPURL* aRealmUrl, nsILDAPURL* aSearchUrl, nsILDAPConnection* aConnection,
                               nsIAbLDAPDirectory* aDirectory, nsIAbDirectoryQueryResultListener* aResultListener,
                               const nsACString& aLogin, int32_t aResultLimit, int32_t aTimeOut);
  nsresult Start() { return Initiate(); }
  // A new search on the same bound connection.
  nsresult SearchAgain(nsILDAPURL* aSearchUrl, nsIAbDirectoryQueryResultListener* aResultListener,
                       int32_t aResultLimit);
  void Cancel();
  bool Finished();
  // Lets go of the connection and the query, for good.
  void Shutdown();

 protected:
  void InitFailed(bool aCancelled) override;
  nsresult DoTask() override;

 private:
  ~nsAbQueryLDAPMessageListener() override;
  void Finish(int32_t aResult, int32_t aCode);
  nsCOMPtr<nsILDAPURL> mSearchUrl;
  nsCOMPtr<nsIAbLDAPDirectory> mDirectory;
  nsCOMPtr<nsIAbDirectoryQueryResultListener> mResultListener;
  nsCOMPtr<nsIAbLDAPAttributeMap> mMap;
  int32_t mResultLimit;
  int32_t mFound = 0;
  bool mFinished = false;
  bool mCancelRequested = false;
  bool mSearching = false;
};

// One add (0), delete (1), modify (2) or rename (a new RDN) of an entry.
class nsAbModifyLDAPMessageListener final : public nsAbLDAPListenerBase {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override;
  nsAbModifyLDAPMessageListener(int32_t aType, const nsACString& aDn, nsIArray* aModifications,
                                const nsACString& aNewRdn, const nsACString& aNewParent, nsILDAPURL* aRealmUrl,
                                nsILDAPConnection* aConnection, const nsACString& aLogin);
  nsresult Start() { return Initiate(); }

 protected:
  void InitFailed(bool aCancelled) override;
  nsresult DoTask() override;

 private:
  ~nsAbModifyLDAPMessageListener() override;
  nsresult Send();
  void Done(bool aSucceeded);
  int32_t mType;
  nsCString mDn;
  nsCOMPtr<nsIArray> mModifications;
  nsCString mNewRdn;
  nsCString mNewParent;
  bool mFinished = false;
};

// Starts one modification of aDirectory's entry aDn on a connection of its
// own; the outcome is printed and told through the observer service.
nsresult AbLDAPDoModify(nsIAbLDAPDirectory* aDirectory, int32_t aType, const nsACString& aDn,
                        nsIArray* aModifications, const nsACString& aNewRdn, const nsACString& aNewParent);
