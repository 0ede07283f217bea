// Shares one bound connection per registered server, and builds search
// filters from templates and splits DNs.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ILDAPSERVICE_IID {0x69de6fbc, 0x2e8c, 0x4482, {0xbf, 0x14, 0x35, 0x8d, 0x68, 0xb7, 0x85, 0xd1}}
#define NS_LDAPSERVICE_CID {0x6a89ae33, 0x7a90, 0x430d, {0x88, 0x8c, 0x0d, 0xed, 0xe5, 0x3a, 0x95, 0x1a}}
#define NS_LDAPSERVICE_CONTRACTID "@zoduvid.ezu/network/ldap-service;1"

class nsILDAPServer;
class nsILDAPConnection;
class nsILDAPMessageListener;

class nsILDAPService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPSERVICE_IID)
  NS_IMETHOD AddServer(nsILDAPServer* aServer) = 0;
  NS_IMETHOD DeleteServer(const PRUnichar* aKey) = 0;
  NS_IMETHOD GetServer(const PRUnichar* aKey, nsILDAPServer** aServer) = 0;
  NS_IMETHOD RequestConnection(const PRUnichar* aKey, nsILDAPMessageListener* aListener) = 0;
  NS_IMETHOD GetConnection(const PRUnichar* aKey, nsILDAPConnection** aConnection) = 0;
  NS_IMETHOD ReleaseConnection(const PRUnichar* aKey) = 0;
  NS_IMETHOD ReconnectConnection(const PRUnichar* aKey, nsILDAPMessageListener* aListener) = 0;
  // Template words: %a the attribute, %v the value, %v$ its last word,
  // %vN, %vN- and %vN-M (N, M 1-9) words joined by one blank, %% a
  // percent. Every value and word is escaped (RFC 4515); runs of "*" fold
  // to one. Longer than aMaxSize - 1 bytes: NS_ERROR_NOT_AVAILABLE.
  NS_IMETHOD CreateFilter(uint32_t aMaxSize, const nsACString& aPattern, const nsACString& aPrefix,
                          const nsACString& aSuffix, const nsACString& aAttr, const nsACString& aValue,
                          nsACString& aFilter) = 0;
  NS_IMETHOD ParseDn(const char* aDn, nsACString& aRdn, nsACString& aBaseDn, uint32_t* aRdnCount,
                     char*** aRdnAttrs) = 0;
};
