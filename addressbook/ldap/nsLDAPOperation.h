// One request at a time on an LDAP connection.
#pragma once
#include <ldap.h>

#include <atomic>
#include <mutex>

#include "nsCOMPtr.h"
#include "nsILDAPOperation.h"

class nsLDAPConnection;

// Init gives it a connection and a listener before the first request. It can be reused, but each
// request overwrites mMsgID and mResultType, so AbandonExt reaches only the latest one.
class nsLDAPOperation final : public nsILDAPOperation {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetConnection(nsILDAPConnection** aConnection) override;
  NS_IMETHOD GetMessageListener(nsILDAPMessageListener** aListener) override;
  NS_IMETHOD GetMessageId(int32_t* aMessageId) override;
  NS_IMETHOD GetClosure(nsISupports** aClosure) override;
  NS_IMETHOD SetClosure(nsISupports* aClosure) override;
  NS_IMETHOD GetServerControls(nsIArray** aControls) override;
  NS_IMETHOD SetServerControls(nsIArray* aControls) override;
  NS_IMETHOD GetClientControls(nsIArray** aControls) override;
  NS_IMETHOD SetClientControls(nsIArray* aControls) override;
  NS_IMETHOD Init(nsILDAPConnection* aConnection, nsILDAPMessageListener* aMessageListener,
                  nsISupports* aClosure) override;
  NS_IMETHOD SimpleBind(const nsACString& aPassword) override;
  NS_IMETHOD AddExt(const nsACString& aBaseDn, nsIArray* aMods) override;
  NS_IMETHOD DeleteExt(const nsACString& aBaseDn) override;
  NS_IMETHOD ModifyExt(const nsACString& aBaseDn, nsIArray* aMods) override;
  NS_IMETHOD Rename(const nsACString& aBaseDn, const nsACString& aNewRDn, const nsACString& aNewParent,
                    PRBool aDeleteOldRDn) override;
  NS_IMETHOD SearchExt(const nsACString& aBaseDn, int32_t aScope, const nsACString& aFilter, uint32_t aAttrCount,
                       const char** aAttributes, uint32_t aTimeOut, int32_t aSizeLimit) override;
  NS_IMETHOD AbandonExt() override;

  nsLDAPOperation() = default;
  // Drops the listener, the closure and the connection (after the final message).
  void Clear();
  // The message type that ends the request in flight.
  int32_t ResultType() const { return mResultType; }

  // The caller frees the list with ldap_controls_free.
  static nsresult ConvertControls(nsIArray* aControls, LDAPControl*** aList);

 private:
  ~nsLDAPOperation() override = default;
  // Common checks before a request; fills aHandle.
  nsresult Ready(LDAP** aHandle);
  // Call only after mMsgID holds the id of the request just sent.
  nsresult Register(const char* aWhat, bool aSearch);
  // On success the caller owns the list; on failure *aList is null.
  nsresult BuildMods(nsIArray* aMods, bool aAdd, LDAPMod*** aList);

  std::mutex mLock;  // orders the fields between the caller and the connection thread
  nsCOMPtr<nsILDAPMessageListener> mMessageListener;
  nsCOMPtr<nsISupports> mClosure;
  nsRefPtr<nsLDAPConnection> mConnection;
  // Copied from mConnection->Handle() and not freed here. It stays null until the connection has a
  // handle, and Clear leaves it set.
  LDAP* mConnectionHandle = nullptr;
  // The last non-empty password, so that SimpleBind can repeat a bind when given an empty one.
  nsCString mSavedPassword;
  // 0 means that no request has been sent since Init.
  std::atomic<int32_t> mMsgID{0};
  // Sent with searches only; while either array is set, AbandonExt refuses.
  nsCOMPtr<nsIArray> mClientControls;
  nsCOMPtr<nsIArray> mServerControls;
  std::atomic<int32_t> mResultType{LDAP_RES_BIND};
};
