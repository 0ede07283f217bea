// One LDAP request at a time on a connection; results reach its listener.
#pragma once
#include "nsIArray.h"
#include "nsILDAPConnection.h"

#define NS_ILDAPOPERATION_IID {0xb9a7ed9d, 0xadf9, 0x4612, {0x8c, 0xb7, 0xcd, 0xb5, 0xc4, 0xef, 0x16, 0xfd}}
#define NS_LDAPOPERATION_CID {0x97a479d0, 0x9a44, 0x47c6, {0xa1, 0x7a, 0x87, 0xf9, 0xb0, 0x02, 0x94, 0xbb}}
#define NS_LDAPOPERATION_CONTRACTID "@zoduvid.ezu/network/ldap-operation;1"

// Init ties the operation to a connection and a listener, and a request method then sends. The
// final message ends the request, and DeleteExt after that returns NS_ERROR_NOT_INITIALIZED.
class nsILDAPOperation : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPOPERATION_IID)
  enum : int32_t { SCOPE_BASE = 0, SCOPE_ONELEVEL = 1, SCOPE_SUBTREE = 2 };
  NS_IMETHOD GetConnection(nsILDAPConnection** aConnection) = 0;
  // Gives null once the final message has been delivered, since the listener is let go then.
  NS_IMETHOD GetMessageListener(nsILDAPMessageListener** aListener) = 0;
  NS_IMETHOD GetMessageId(int32_t* aMessageId) = 0;
  NS_IMETHOD GetClosure(nsISupports** aClosure) = 0;
  NS_IMETHOD SetClosure(nsISupports* aClosure) = 0;
  NS_IMETHOD GetServerControls(nsIArray** aControls) = 0;
  NS_IMETHOD SetServerControls(nsIArray* aControls) = 0;
  NS_IMETHOD GetClientControls(nsIArray** aControls) = 0;
  NS_IMETHOD SetClientControls(nsIArray* aControls) = 0;
  // aConnection may still lack its handle here; requests then return NS_ERROR_NOT_INITIALIZED.
  NS_IMETHOD Init(nsILDAPConnection* aConnection, nsILDAPMessageListener* aMessageListener,
                  nsISupports* aClosure) = 0;
  NS_IMETHOD SimpleBind(const nsACString& aPassword) = 0;
  NS_IMETHOD AddExt(const nsACString& aBaseDn, nsIArray* aMods) = 0;
  NS_IMETHOD DeleteExt(const nsACString& aBaseDn) = 0;
  NS_IMETHOD ModifyExt(const nsACString& aBaseDn, nsIArray* aMods) = 0;
  // With an empty aNewParent the entry stays under its present parent.
  NS_IMETHOD Rename(const nsACString& aBaseDn, const nsACString& aNewRDn, const nsACString& aNewParent,
                    PRBool aDeleteOldRDn) = 0;
  // aAttributes may be null when aAttrCount is 0. An empty aFilter matches whatever lies in scope.
  NS_IMETHOD SearchExt(const nsACString& aBaseDn, int32_t aScope, const nsACString& aFilter, uint32_t aAttrCount,
                       const char** aAttributes, uint32_t aTimeOut, int32_t aSizeLimit) = 0;
  // Ends a pending request without a final message to the listener.
  NS_IMETHOD AbandonExt() = 0;
};
