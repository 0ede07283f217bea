// A directory server's record: key, credentials, bind DN, size limit, URL
// and protocol version.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ILDAPSERVER_IID {0x8aa717a4, 0x1dd2, 0x11b2, {0x99, 0xc7, 0xf0, 0x1e, 0x2d, 0x44, 0x9d, 0xed}}
#define NS_LDAPSERVER_CID {0x8bbbaa54, 0xf316, 0x4271, {0x87, 0xc3, 0xd5, 0x2b, 0x5b, 0x1c, 0x1f, 0x5b}}
#define NS_LDAPSERVER_CONTRACTID "@zoduvid.ezu/network/ldap-server;1"

class nsILDAPURL;

class nsILDAPServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPSERVER_IID)
  NS_IMETHOD GetKey(PRUnichar** aKey) = 0;
  // The key is what nsILDAPService's methods take to name a server, so two registered servers need
  // different keys to be told apart.
  NS_IMETHOD SetKey(const PRUnichar* aKey) = 0;
  NS_IMETHOD GetPassword(nsACString& aPassword) = 0;
  NS_IMETHOD SetPassword(const nsACString& aPassword) = 0;
  NS_IMETHOD GetUsername(nsACString& aUsername) = 0;
  NS_IMETHOD SetUsername(const nsACString& aUsername) = 0;
  NS_IMETHOD GetBinddn(nsACString& aBinddn) = 0;
  NS_IMETHOD SetBinddn(const nsACString& aBinddn) = 0;
  NS_IMETHOD GetSizelimit(uint32_t* aSizelimit) = 0;
  NS_IMETHOD SetSizelimit(uint32_t aSizelimit) = 0;
  // By the XPCOM rule the out pointer carries a reference; receive it through getter_AddRefs.
  NS_IMETHOD GetUrl(nsILDAPURL** aUrl) = 0;
  NS_IMETHOD SetUrl(nsILDAPURL* aUrl) = 0;
  NS_IMETHOD GetProtocolVersion(uint32_t* aVersion) = 0;
  // A connection's Init accepts versions 2 and 3 and refuses 1 and 4 with NS_ERROR_INVALID_ARG, so
  // a value meant for it has to be 2 or 3.
  NS_IMETHOD SetProtocolVersion(uint32_t aVersion) = 0;
};
