// LDAP replication: the service that runs one replication at a time, the
// query that gathers the directory's settings and connects, and the
// processor that downloads every entry into a fresh replica, keeping the
// old one aside until the new one is on disk.
#pragma once

#include "nsAbLDAPListenerBase.h"
#include "nsCOMPtr.h"
#include "nsIAbLDAPAttributeMap.h"
#include "nsIAbLDAPDirectory.h"
#include "nsIAbLDAPReplication.h"
#include "nsIAddrDatabase.h"
#include "nsIFile.h"
#include "nsIWebProgress.h"

class nsAbLDAPReplicationService final : public nsIAbLDAPReplicationService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD StartReplication(nsIAbLDAPDirectory* aDirectory, nsIWebProgressListener* aListener) override;
  NS_IMETHOD CancelReplication(nsIAbLDAPDirectory* aDirectory) override;
  NS_IMETHOD Done(PRBool aSuccess) override;

 private:
  ~nsAbLDAPReplicationService() = default;
  nsCOMPtr<nsIAbLDAPReplicationQuery> mQuery;
  bool mReplicating = false;
  nsCOMPtr<nsIAbLDAPDirectory> mDirectory;
};

class nsAbLDAPReplicationQuery final : public nsIAbLDAPReplicationQuery {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsIAbLDAPDirectory* aDirectory, nsIWebProgressListener* aListener) override;
  NS_IMETHOD DoReplicationQuery() override;
  NS_IMETHOD CancelQuery() override;
  NS_IMETHOD Done(PRBool aSuccess) override;

 private:
  ~nsAbLDAPReplicationQuery() = default;
  nsresult InitLDAPData();
  nsCOMPtr<nsILDAPConnection> mConnection;
  nsCOMPtr<nsILDAPOperation> mOperation;
  nsCOMPtr<nsILDAPURL> mURL;
  nsCOMPtr<nsIAbLDAPDirectory> mDirectory;
  nsCOMPtr<nsIAbLDAPProcessReplicationData> mDataProcessor;
  bool mInitialized = false;
  nsCString mLogin;
};

class nsAbLDAPProcessReplicationData final : public nsAbLDAPListenerBase, public nsIAbLDAPProcessReplicationData {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetReplicationState(int32_t* aState) override;
  NS_IMETHOD GetProtocolUsed(int32_t* aProtocol) override;
  NS_IMETHOD Init(nsIAbLDAPDirectory* aDirectory, nsILDAPConnection* aConnection, nsILDAPURL* aURL,
                  nsIAbLDAPReplicationQuery* aQuery, nsIWebProgressListener* aListener) override;
  NS_IMETHOD Abort() override;
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override;

  nsAbLDAPProcessReplicationData();

 protected:
  void InitFailed(bool aCancelled) override;
  nsresult DoTask() override;

 private:
  ~nsAbLDAPProcessReplicationData() override;
  nsresult OnLDAPSearchEntry(nsILDAPMessage* aMessage);
  nsresult OnLDAPSearchResult(nsILDAPMessage* aMessage);
  nsresult OpenABForReplicatedDir(bool aCreate);
  // Drops the unfinished replica and puts the old one back.
  void RollBack();
  void Done(bool aSuccess);

  nsCOMPtr<nsIWebProgressListener> mListener;
  nsCOMPtr<nsIAbLDAPReplicationQuery> mQuery;
  nsCOMPtr<nsIAddrDatabase> mReplicationDB;
  nsCOMPtr<nsIFile> mReplicationFile;
  int32_t mState = kIdle;
  int32_t mProtocol = -1;
  int32_t mCount = 0;
  bool mDBOpen = false;
  bool mInitializedHere = false;
  nsCOMPtr<nsIAbLDAPDirectory> mDirectory;
  nsCOMPtr<nsIAbLDAPAttributeMap> mAttrMap;
  nsCOMPtr<nsIFile> mBackupReplicationFile;
};
