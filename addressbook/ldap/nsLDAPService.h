// The directory server record and the service that shares one bound
// connection per server.
#pragma once
#include <map>
#include <mutex>
#include <vector>

#include "nsCOMPtr.h"
#include "nsILDAPConnection.h"
#include "nsILDAPMessage.h"
#include "nsILDAPServer.h"
#include "nsILDAPService.h"
#include "nsILDAPURL.h"

class nsLDAPServer final : public nsILDAPServer {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetKey(PRUnichar** aKey) override;
  NS_IMETHOD SetKey(const PRUnichar* aKey) override;
  NS_IMETHOD GetPassword(nsACString& aPassword) override;
  NS_IMETHOD SetPassword(const nsACString& aPassword) override;
  NS_IMETHOD GetUsername(nsACString& aUsername) override;
  NS_IMETHOD SetUsername(const nsACString& aUsername) override;
  NS_IMETHOD GetBinddn(nsACString& aBinddn) override;
  NS_IMETHOD SetBinddn(const nsACString& aBinddn) override;
  NS_IMETHOD GetSizelimit(uint32_t* aSizelimit) override;
  NS_IMETHOD SetSizelimit(uint32_t aSizelimit) override;
  NS_IMETHOD GetUrl(nsILDAPURL** aUrl) override;
  NS_IMETHOD SetUrl(nsILDAPURL* aUrl) override;
  NS_IMETHOD GetProtocolVersion(uint32_t* aVersion) override;
  NS_IMETHOD SetProtocolVersion(uint32_t aVersion) override;

 private:
  ~nsLDAPServer() override = default;
  nsString mKey;
  nsCString mUsername;
  nsCString mPassword;
  nsCString mBindDN;
  uint32_t mSizeLimit = 0;
  uint32_t mProtocolVersion = 3;
  nsCOMPtr<nsILDAPURL> mURL;
};

class nsLDAPService final : public nsILDAPService, public nsILDAPMessageListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD AddServer(nsILDAPServer* aServer) override;
  NS_IMETHOD DeleteServer(const PRUnichar* aKey) override;
  NS_IMETHOD GetServer(const PRUnichar* aKey, nsILDAPServer** aServer) override;
  NS_IMETHOD RequestConnection(const PRUnichar* aKey, nsILDAPMessageListener* aListener) override;
  NS_IMETHOD GetConnection(const PRUnichar* aKey, nsILDAPConnection** aConnection) override;
  NS_IMETHOD ReleaseConnection(const PRUnichar* aKey) override;
  NS_IMETHOD ReconnectConnection(const PRUnichar* aKey, nsILDAPMessageListener* aListener) override;
  NS_IMETHOD CreateFilter(uint32_t aMaxSize, const nsACString& aPattern, const nsACString& aPrefix,
                          const nsACString& aSuffix, const nsACString& aAttr, const nsACString& aValue,
                          nsACString& aFilter) override;
  NS_IMETHOD ParseDn(const char* aDn, nsACString& aRdn, nsACString& aBaseDn, uint32_t* aRdnCount,
                     char*** aRdnAttrs) override;
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override;
  NS_IMETHOD OnLDAPInit(nsILDAPConnection* aConnection, nsresult aStatus) override;

  nsLDAPService() = default;
  nsresult Init() { return NS_OK; }

 private:
  struct Entry {
    uint32_t leases = 0;
    int64_t timestamp = 0;
    bool toDelete = false;
    bool rebinding = false;
    nsCOMPtr<nsILDAPServer> server;
    nsCOMPtr<nsILDAPConnection> connection;
    nsCOMPtr<nsILDAPMessage> bindMessage;
    std::vector<nsCOMPtr<nsILDAPMessageListener>> listeners;
  };
  ~nsLDAPService() override;
  nsresult EstablishConnection(Entry* aEntry, nsILDAPMessageListener* aListener);
  Entry* Find(const PRUnichar* aKey);  // under mLock

  std::mutex mLock;
  std::map<nsString, Entry*> mServers;
  std::map<nsILDAPConnection*, Entry*> mConnections;
};
