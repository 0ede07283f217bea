// An LDAP connection: resolves the URL's host, opens a library handle and
// runs a thread that delivers results to the operations' listeners.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ILDAPCONNECTION_IID {0x360c1ff7, 0x15e3, 0x4ffe, {0xb4, 0xb8, 0x0e, 0xda, 0x72, 0xeb, 0xc0, 0x96}}
#define NS_ILDAPMESSAGELISTENER_IID {0xdc721d4b, 0x3ff2, 0x4387, {0xa8, 0x0c, 0x5e, 0x29, 0x54, 0x5f, 0x77, 0x4a}}
#define NS_LDAPCONNECTION_CID {0x0d871e30, 0x1dd2, 0x11b2, {0x8e, 0xa9, 0x83, 0x17, 0x78, 0xc7, 0x8e, 0x93}}
#define NS_LDAPCONNECTION_CONTRACTID "@zoduvid.ezu/network/ldap-connection;1"

class nsILDAPURL;
class nsILDAPMessage;
class nsILDAPConnection;

class nsILDAPMessageListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPMESSAGELISTENER_IID)
  // On the connection's thread (hand in a proxy to run elsewhere).
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) = 0;
  // Once, on the thread that called Init, when the connection is ready or failed.
  NS_IMETHOD OnLDAPInit(nsILDAPConnection* aConnection, nsresult aStatus) = 0;
};

class nsILDAPConnection : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPCONNECTION_IID)
  NS_IMETHOD GetErrorString(PRUnichar** aErrorString) = 0;
  NS_IMETHOD GetBindName(nsACString& aBindName) = 0;
  NS_IMETHOD GetClosure(nsISupports** aClosure) = 0;
  NS_IMETHOD SetClosure(nsISupports* aClosure) = 0;
  NS_IMETHOD Init(nsILDAPURL* aUrl, const nsACString& aBindName, nsILDAPMessageListener* aMessageListener,
                  nsISupports* aClosure, uint32_t aVersion) = 0;
  NS_IMETHOD GetLdErrno(nsACString& aMatched, nsACString& aErrString, int32_t* aCode) = 0;
};
