// The base of the address book's LDAP listeners: once the connection is
// up it asks for the password (when a login is set), binds, and starts the
// subclass's task when the bind succeeds; a refused password is forgotten
// and asked for again.
#pragma once
#include <memory>
#include <mutex>

#include "nsCOMPtr.h"
#include "nsILDAPConnection.h"
#include "nsILDAPMessage.h"
#include "nsILDAPOperation.h"
#include "nsILDAPURL.h"

class nsAbLDAPListenerBase : public nsILDAPMessageListener {
 public:
  NS_IMETHOD OnLDAPInit(nsILDAPConnection* aConn, nsresult aStatus) override;

 protected:
  nsAbLDAPListenerBase(nsILDAPURL* aDirectoryUrl, nsILDAPConnection* aConnection, const nsACString& aLogin,
                       int32_t aTimeOut);
  ~nsAbLDAPListenerBase() override;

  nsresult Initiate();
  // For the subclass's OnLDAPMessage when a bind result arrives.
  nsresult OnLDAPMessageBind(nsILDAPMessage* aMessage);
  // mFailure holds why, when it is not a cancel.
  virtual void InitFailed(bool aCancelled = false) = 0;
  virtual nsresult DoTask() = 0;

  nsCOMPtr<nsILDAPURL> mDirectoryUrl;
  nsCOMPtr<nsILDAPOperation> mOperation;
  nsCOMPtr<nsILDAPConnection> mConnection;
  nsCString mLogin;
  int32_t mTimeOut;
  bool mBound = false;
  bool mInitialized = false;
  nsresult mFailure = NS_OK;
  std::unique_ptr<std::mutex> mLock;
};
