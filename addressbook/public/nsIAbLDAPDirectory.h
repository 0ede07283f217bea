// The LDAP-specific side of an LDAP directory: its server settings, kept in
// the preference branch of its directory-server record.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAbLDAPAttributeMap;
class nsIAddrDatabase;
class nsIArray;
class nsILDAPURL;
class nsILocalFile;

#define NS_ABLDAPDIRECTORY_CID \
  {0x783e2777, 0x66d7, 0x4826, {0x9e, 0x4b, 0x8a, 0xb5, 0x8c, 0x22, 0x8a, 0x52}}
#define NS_ABLDAPDIRECTORYQUERY_CONTRACTID "@zoduvid.ezu/addressbook/ldap-directory-query;1"
#define NS_ABLDAPDIRECTORYQUERY_CID \
  {0x783e2777, 0x66d7, 0x4826, {0x9e, 0x4b, 0x8a, 0xb5, 0x8c, 0x22, 0x8a, 0x53}}
// Told with data "succeeded" or "failed" when an add, change or delete of
// an LDAP directory's entry has its answer.
#define NS_ABLDAP_MODIFICATION_DONE_TOPIC "addrbook-ldap-modification-done"

#define NS_IABLDAPDIRECTORY_IID \
  {0x2f689622, 0x3d73, 0x43aa, {0x85, 0x80, 0x6a, 0x7b, 0xa2, 0x32, 0xbe, 0x2b}}
class nsIAbLDAPDirectory : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDAPDIRECTORY_IID)
  NS_IMETHOD GetSearchClientControls(nsIArray** aControls) = 0;
  NS_IMETHOD SetSearchClientControls(nsIArray* aControls) = 0;
  NS_IMETHOD GetSearchServerControls(nsIArray** aControls) = 0;
  NS_IMETHOD SetSearchServerControls(nsIArray* aControls) = 0;
  NS_IMETHOD GetReplicationFileName(nsACString& aName) = 0;
  NS_IMETHOD SetReplicationFileName(const nsACString& aName) = 0;
  NS_IMETHOD GetProtocolVersion(uint32_t* aVersion) = 0;
  NS_IMETHOD SetProtocolVersion(uint32_t aVersion) = 0;
  NS_IMETHOD GetAuthDn(nsACString& aDn) = 0;
  NS_IMETHOD SetAuthDn(const nsACString& aDn) = 0;
  NS_IMETHOD GetMaxHits(int32_t* aMaxHits) = 0;
  NS_IMETHOD SetMaxHits(int32_t aMaxHits) = 0;
  NS_IMETHOD GetLastChangeNumber(int32_t* aNumber) = 0;
  NS_IMETHOD SetLastChangeNumber(int32_t aNumber) = 0;
  NS_IMETHOD GetDataVersion(nsACString& aVersion) = 0;
  NS_IMETHOD SetDataVersion(const nsACString& aVersion) = 0;
  NS_IMETHOD GetAttributeMap(nsIAbLDAPAttributeMap** aMap) = 0;
  NS_IMETHOD GetLdapURL(nsILDAPURL** aURL) = 0;
  NS_IMETHOD SetLdapURL(nsILDAPURL* aURL) = 0;
  NS_IMETHOD GetReplicationFile(nsILocalFile** aFile) = 0;
  NS_IMETHOD GetReplicationDatabase(nsIAddrDatabase** aDatabase) = 0;
  NS_IMETHOD GetRdnAttributes(nsACString& aAttributes) = 0;
  NS_IMETHOD SetRdnAttributes(const nsACString& aAttributes) = 0;
  NS_IMETHOD GetObjectClasses(nsACString& aClasses) = 0;
  NS_IMETHOD SetObjectClasses(const nsACString& aClasses) = 0;
};
