// An "ldap:" or "ldaps:" URL held in its parts (RFC 4516): host, port,
// base DN, attributes, scope, filter and the SSL option.
#pragma once
#include "nsIURI.h"

#define NS_ILDAPURL_IID {0x7310562d, 0x1567, 0x43c7, {0xa1, 0x23, 0x63, 0x3c, 0x1b, 0xa3, 0x66, 0x3e}}
#define NS_LDAPURL_CID {0xcb7c67f8, 0x0053, 0x4072, {0x89, 0xe9, 0x50, 0x1c, 0xbd, 0x1b, 0x35, 0xab}}
#define NS_LDAPURL_CONTRACTID "@zoduvid.ezu/network/ldap-url;1"

class nsILDAPURL : public nsIURI {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPURL_IID)
  enum : int32_t { SCOPE_BASE = 0, SCOPE_ONELEVEL = 1, SCOPE_SUBTREE = 2 };
  enum : uint32_t { OPT_SECURE = 1 };
  NS_IMETHOD GetDn(nsACString& aDn) = 0;
  NS_IMETHOD SetDn(const nsACString& aDn) = 0;
  // Copies; an empty list gives count 0 and a null array. Free with
  // NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY.
  NS_IMETHOD GetAttributes(uint32_t* aCount, char*** aAttrs) = 0;
  NS_IMETHOD SetAttributes(uint32_t aCount, const char** aAttrs) = 0;
  NS_IMETHOD AddAttribute(const char* aAttribute) = 0;
  NS_IMETHOD RemoveAttribute(const char* aAttribute) = 0;
  NS_IMETHOD HasAttribute(const char* aAttribute, PRBool* aResult) = 0;
  NS_IMETHOD GetScope(int32_t* aScope) = 0;
  NS_IMETHOD SetScope(int32_t aScope) = 0;
  NS_IMETHOD GetFilter(nsACString& aFilter) = 0;
  NS_IMETHOD SetFilter(const nsACString& aFilter) = 0;
  NS_IMETHOD GetOptions(uint32_t* aOptions) = 0;
  NS_IMETHOD SetOptions(uint32_t aOptions) = 0;
};
