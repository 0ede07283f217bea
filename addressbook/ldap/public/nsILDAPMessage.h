// One result message of an LDAP request, as the connection delivers it.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ILDAPMESSAGE_IID {0x973ff50f, 0x2002, 0x4f0c, {0xb5, 0x7d, 0x22, 0x42, 0x15, 0x61, 0x39, 0xa2}}
#define NS_LDAPMESSAGE_CID {0x76e061ad, 0xa59f, 0x43b6, {0xb8, 0x12, 0xee, 0x6e, 0x8e, 0x69, 0x42, 0x3f}}
#define NS_LDAPMESSAGE_CONTRACTID "@zoduvid.ezu/network/ldap-message;1"

class nsILDAPOperation;
class nsILDAPBERValue;

class nsILDAPMessage : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPMESSAGE_IID)
  // Message types: the protocol's result tags.
  enum : int32_t {
    RES_BIND = 0x61,
    RES_SEARCH_ENTRY = 0x64,
    RES_SEARCH_RESULT = 0x65,
    RES_MODIFY = 0x67,
    RES_ADD = 0x69,
    RES_DELETE = 0x6b,
    RES_MODDN = 0x6d,
    RES_COMPARE = 0x6f,
    RES_SEARCH_REFERENCE = 0x73,
    RES_EXTENDED = 0x78,
  };
  // Result codes the layer compares.
  enum : int32_t {
    SUCCESS = 0,
    PROTOCOL_ERROR = 2,
    SIZELIMIT_EXCEEDED = 4,
    REFERRAL = 10,
    INAPPROPRIATE_AUTH = 48,
    INVALID_CREDENTIALS = 49,
    SERVER_DOWN = 81,
    LOCAL_ERROR = 82,
    ENCODING_ERROR = 83,
    DECODING_ERROR = 84,
    TIMEOUT = 85,
    FILTER_ERROR = 87,
    USER_CANCELLED = 88,
    PARAM_ERROR = 89,
    NO_MEMORY = 90,
    CONNECT_ERROR = 91,
    NOT_SUPPORTED = 92,
  };
  NS_IMETHOD GetDn(nsACString& aDn) = 0;
  // NS_Free each name and the array.
  NS_IMETHOD GetAttributes(uint32_t* aCount, char*** aAttributes) = 0;
  // UTF-8 values as UTF-16, other bytes widened one by one (Latin-1).
  NS_IMETHOD GetValues(const char* aAttr, uint32_t* aCount, PRUnichar*** aValues) = 0;
  NS_IMETHOD GetOperation(nsILDAPOperation** aOperation) = 0;
  NS_IMETHOD GetErrorCode(int32_t* aErrorCode) = 0;
  NS_IMETHOD GetType(int32_t* aType) = 0;
  NS_IMETHOD UnimplementedA() = 0;
  NS_IMETHOD GetErrorMessage(nsACString& aErrorMessage) = 0;
  NS_IMETHOD GetMatchedDn(nsACString& aMatchedDn) = 0;
  // Release each value and NS_Free the array.
  NS_IMETHOD GetBinaryValues(const char* aAttr, uint32_t* aCount, nsILDAPBERValue*** aValues) = 0;
};
