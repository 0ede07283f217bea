#include "nsAbLDAPReplication.h"

#include "nsComponentManagerUtils.h"
#include "nsDirPrefs.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsILDAPMessage.h"
#include "nsILDAPOperation.h"
#include "nsILDAPURL.h"
#include "nsILocalFile.h"
#include "nsIProxyObjectManager.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

// ---- the service

NS_IMPL_ISUPPORTS(nsAbLDAPReplicationService, nsIAbLDAPReplicationService)

NS_IMETHODIMP nsAbLDAPReplicationService::StartReplication(nsIAbLDAPDirectory* aDirectory,
                                                           nsIWebProgressListener* aListener) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  if (mReplicating) return NS_ERROR_FAILURE;
  mDirectory = aDirectory;
  nsresult rv;
  mQuery = do_CreateInstance(NS_ABLDAPREPLICATIONQUERY_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = mQuery->Init(aDirectory, aListener);
  // Set before the query runs: the query may end before it returns.
  if (NS_SUCCEEDED(rv)) {
    mReplicating = true;
    rv = mQuery->DoReplicationQuery();
    if (NS_FAILED(rv)) mReplicating = false;
  }
  if (NS_FAILED(rv)) {
    if (aListener) aListener->OnStateChange(nullptr, nullptr, nsIWebProgressListener::STATE_STOP, nsresult(0));
    mDirectory = nullptr;
    mQuery = nullptr;
  }
  return rv;
}

NS_IMETHODIMP nsAbLDAPReplicationService::CancelReplication(nsIAbLDAPDirectory* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  if (aDirectory != mDirectory || !mQuery || !mReplicating) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIAbLDAPReplicationQuery> query = mQuery;
  nsresult rv = query->CancelQuery();
  if (NS_SUCCEEDED(rv)) Done(PR_FALSE);
  return rv;
}

NS_IMETHODIMP nsAbLDAPReplicationService::Done(PRBool) {
  mReplicating = false;
  mQuery = nullptr;
  mDirectory = nullptr;
  return NS_OK;
}

// ---- the query

NS_IMPL_ISUPPORTS(nsAbLDAPReplicationQuery, nsIAbLDAPReplicationQuery)

NS_IMETHODIMP nsAbLDAPReplicationQuery::Init(nsIAbLDAPDirectory* aDirectory, nsIWebProgressListener* aListener) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  mDirectory = aDirectory;
  nsresult rv = InitLDAPData();
  if (NS_FAILED(rv)) return rv;
  mDataProcessor = do_CreateInstance(NS_ABLDAPPROCESSREPLICATIONDATA_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  mInitialized = true;
  return mDataProcessor->Init(mDirectory, mConnection, mURL, this, aListener);
}

nsresult nsAbLDAPReplicationQuery::InitLDAPData() {
  nsCString fileName;
  nsresult rv = mDirectory->GetReplicationFileName(fileName);
  if (NS_FAILED(rv)) return rv;
  // The replica never takes another book's file, nor a path: a name that
  // would is replaced by one derived for this directory.
  nsCOMPtr<nsIAbDirectory> directory = do_QueryInterface(mDirectory, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString prefId;
  rv = directory->GetDirPrefId(prefId);
  if (NS_FAILED(rv)) return rv;
  nsCString safeName;
  rv = EnsureReplicaFileName(prefId, safeName);
  if (NS_FAILED(rv)) return rv;
  if (safeName != fileName) {
    rv = mDirectory->SetReplicationFileName(safeName);
    if (NS_FAILED(rv)) return rv;
  }
  rv = mDirectory->GetLdapURL(getter_AddRefs(mURL));
  if (NS_FAILED(rv)) return rv;
  rv = mDirectory->GetAuthDn(mLogin);
  if (NS_FAILED(rv)) return rv;
  mConnection = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  mOperation = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID, &rv);
  return rv;
}

NS_IMETHODIMP nsAbLDAPReplicationQuery::DoReplicationQuery() {
  if (!mInitialized || !mURL) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  nsCOMPtr<nsILDAPMessageListener> listener = do_QueryInterface(mDataProcessor, &rv);
  if (NS_FAILED(rv)) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIProxyObjectManager> proxies = do_GetService(NS_XPCOMPROXY_CONTRACTID, &rv);
  nsCOMPtr<nsILDAPMessageListener> proxy;
  if (NS_SUCCEEDED(rv))
    rv = proxies->GetProxyForObject(nullptr, NS_GET_IID(nsILDAPMessageListener), listener, PROXY_SYNC | PROXY_ALWAYS,
                                    getter_AddRefs(proxy));
  if (NS_FAILED(rv) || !proxy) return NS_ERROR_FAILURE;
  int32_t state = 0;
  mDataProcessor->GetReplicationState(&state);
  if (state != nsIAbLDAPProcessReplicationData::kIdle) return NS_OK;
  uint32_t version = 3;
  mDirectory->GetProtocolVersion(&version);
  return mConnection->Init(mURL, mLogin, proxy, nullptr, version);
}

NS_IMETHODIMP nsAbLDAPReplicationQuery::CancelQuery() {
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  return mDataProcessor->Abort();
}

NS_IMETHODIMP nsAbLDAPReplicationQuery::Done(PRBool aSuccess) {
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  nsCOMPtr<nsIAbLDAPReplicationService> service = do_GetService(NS_ABLDAPREPLICATIONSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The processor and the connection hold each other until now.
  mDataProcessor = nullptr;
  mConnection = nullptr;
  mOperation = nullptr;
  return service->Done(aSuccess);
}

// ---- the processor

NS_IMPL_ISUPPORTS(nsAbLDAPProcessReplicationData, nsIAbLDAPProcessReplicationData, nsILDAPMessageListener)

nsAbLDAPProcessReplicationData::nsAbLDAPProcessReplicationData()
    : nsAbLDAPListenerBase(nullptr, nullptr, nsCString(), 0) {}

nsAbLDAPProcessReplicationData::~nsAbLDAPProcessReplicationData() {
  if (mDBOpen && mReplicationDB) mReplicationDB->ForceClosed();
}

NS_IMETHODIMP nsAbLDAPProcessReplicationData::GetReplicationState(int32_t* aState) {
  NS_ENSURE_ARG_POINTER(aState);
  *aState = mState;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPProcessReplicationData::GetProtocolUsed(int32_t* aProtocol) {
  NS_ENSURE_ARG_POINTER(aProtocol);
  *aProtocol = mProtocol;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPProcessReplicationData::Init(nsIAbLDAPDirectory* aDirectory, nsILDAPConnection* aConnection,
                                                   nsILDAPURL* aURL, nsIAbLDAPReplicationQuery* aQuery,
                                                   nsIWebProgressListener* aListener) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  NS_ENSURE_ARG_POINTER(aConnection);
  NS_ENSURE_ARG_POINTER(aURL);
  NS_ENSURE_ARG_POINTER(aQuery);
  mDirectory = aDirectory;
  mConnection = aConnection;
  mDirectoryUrl = aURL;
  mQuery = aQuery;
  mListener = aListener;
  nsresult rv = mDirectory->GetAttributeMap(getter_AddRefs(mAttrMap));
  if (NS_SUCCEEDED(rv)) rv = mDirectory->GetAuthDn(mLogin);
  if (NS_SUCCEEDED(rv)) rv = Initiate();
  if (NS_FAILED(rv)) {
    mQuery = nullptr;
    return rv;
  }
  mInitializedHere = true;
  return NS_OK;
}

void nsAbLDAPProcessReplicationData::InitFailed(bool) { Done(false); }

nsresult nsAbLDAPProcessReplicationData::DoTask() {
  if (!mInitializedHere) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = OpenABForReplicatedDir(true);
  if (NS_FAILED(rv)) return rv;
  mOperation = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIProxyObjectManager> proxies = do_GetService(NS_XPCOMPROXY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILDAPMessageListener> proxy;
  rv = proxies->GetProxyForObject(nullptr, NS_GET_IID(nsILDAPMessageListener),
                                  static_cast<nsILDAPMessageListener*>(this), PROXY_ASYNC | PROXY_ALWAYS,
                                  getter_AddRefs(proxy));
  if (NS_FAILED(rv)) return rv;
  rv = mOperation->Init(mConnection, proxy, nullptr);
  if (NS_FAILED(rv)) return rv;
  nsCString filter, dn;
  int32_t scope = nsILDAPURL::SCOPE_SUBTREE;
  mDirectoryUrl->GetFilter(filter);
  mDirectoryUrl->GetDn(dn);
  if (dn.IsEmpty()) return NS_ERROR_UNEXPECTED;
  mDirectoryUrl->GetScope(&scope);
  uint32_t count = 0;
  char** attributes = nullptr;
  mDirectoryUrl->GetAttributes(&count, &attributes);
  mState = kReplicatingAll;
  if (mListener) mListener->OnStateChange(nullptr, nullptr, nsIWebProgressListener::STATE_START, nsresult(1));
  rv = mOperation->SearchExt(dn, scope, filter, count, const_cast<const char**>(attributes), 0, 0);
  if (attributes) NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, attributes);
  return rv;
}

nsresult nsAbLDAPProcessReplicationData::OpenABForReplicatedDir(bool aCreate) {
  if (!mInitializedHere) return NS_ERROR_NOT_INITIALIZED;
  nsCOMPtr<nsILocalFile> replica;
  nsresult rv = mDirectory->GetReplicationFile(getter_AddRefs(replica));
  if (NS_FAILED(rv)) {
    Done(false);
    return NS_ERROR_FAILURE;
  }
  mReplicationFile = replica;
  nsCString leaf;
  rv = mReplicationFile->GetNativeLeafName(leaf);
  if (NS_FAILED(rv)) {
    Done(false);
    return rv;
  }
  PRBool exists = PR_FALSE;
  mReplicationFile->Exists(&exists);
  if (exists) {
    // The old replica steps aside under a unique name until the new one is
    // committed.
    nsCOMPtr<nsIFile> probe, parent, moving;
    nsCString backupLeaf;
    rv = mReplicationFile->Clone(getter_AddRefs(probe));
    if (NS_SUCCEEDED(rv)) rv = probe->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600);
    if (NS_SUCCEEDED(rv)) rv = probe->GetNativeLeafName(backupLeaf);
    if (NS_SUCCEEDED(rv)) rv = probe->Remove(PR_FALSE);
    if (NS_SUCCEEDED(rv)) rv = mReplicationFile->GetParent(getter_AddRefs(parent));
    if (NS_SUCCEEDED(rv)) rv = mReplicationFile->Clone(getter_AddRefs(moving));
    if (NS_SUCCEEDED(rv))
      rv = aCreate ? moving->MoveToNative(nullptr, backupLeaf) : moving->CopyToNative(nullptr, backupLeaf);
    if (NS_SUCCEEDED(rv)) rv = parent->Clone(getter_AddRefs(mBackupReplicationFile));
    if (NS_SUCCEEDED(rv)) rv = mBackupReplicationFile->AppendNative(backupLeaf);
    if (NS_FAILED(rv)) {
      mBackupReplicationFile = nullptr;
      Done(false);
      return rv;
    }
  }
  nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = service->Open(mReplicationFile, aCreate, PR_TRUE, getter_AddRefs(mReplicationDB));
  if (NS_FAILED(rv) || !mReplicationDB) {
    RollBack();
    Done(false);
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  mDBOpen = true;
  return NS_OK;
}

void nsAbLDAPProcessReplicationData::RollBack() {
  if (mDBOpen && mReplicationDB) mReplicationDB->ForceClosed();
  mDBOpen = false;
  mReplicationDB = nullptr;
  bool removed = true;
  if (mReplicationFile) {
    PRBool exists = PR_FALSE;
    mReplicationFile->Exists(&exists);
    if (exists) removed = NS_SUCCEEDED(mReplicationFile->Remove(PR_FALSE));
  }
  if (removed && mBackupReplicationFile) {
    nsCString name;
    mReplicationFile->GetNativeLeafName(name);
    if (!name.IsEmpty()) mBackupReplicationFile->MoveToNative(nullptr, name);
    mBackupReplicationFile = nullptr;
  }
}

NS_IMETHODIMP nsAbLDAPProcessReplicationData::OnLDAPMessage(nsILDAPMessage* aMessage) {
  NS_ENSURE_ARG_POINTER(aMessage);
  if (!mInitializedHere) return NS_ERROR_NOT_INITIALIZED;
  nsRefPtr<nsAbLDAPProcessReplicationData> kungFuDeathGrip(this);
  int32_t type = 0;
  nsresult rv = aMessage->GetType(&type);
  if (NS_FAILED(rv)) {
    Done(false);
    return rv;
  }
  switch (type) {
    case nsILDAPMessage::RES_SEARCH_ENTRY:
      return OnLDAPSearchEntry(aMessage);
    case nsILDAPMessage::RES_SEARCH_RESULT:
      return OnLDAPSearchResult(aMessage);
    case nsILDAPMessage::RES_BIND:
      rv = OnLDAPMessageBind(aMessage);
      if (NS_FAILED(rv)) Abort();
      return rv;
    default:
      return NS_OK;
  }
}

nsresult nsAbLDAPProcessReplicationData::OnLDAPSearchEntry(nsILDAPMessage* aMessage) {
  if (mState == kDone) return NS_OK;
  if (!mReplicationDB || !mDBOpen) return NS_ERROR_FAILURE;
  nsresult rv;
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABMDBCARD_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    Abort();
    return rv;
  }
  // An entry that gives the card nothing is left out.
  if (!mAttrMap || NS_FAILED(mAttrMap->SetCardPropertiesFromLDAPMessage(aMessage, card))) return NS_OK;
  rv = mReplicationDB->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr);
  if (NS_FAILED(rv)) {
    Abort();
    return rv;
  }
  nsCString dn;
  aMessage->GetDn(dn);
  if (!dn.IsEmpty()) {
    nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(card);
    if (dbCard) {
      dbCard->SetAbDatabase(mReplicationDB);
      dbCard->SetStringAttribute("_DN", NS_ConvertUTF8toUTF16(dn).get());
    }
  }
  rv = mReplicationDB->EditCard(card, PR_FALSE, nullptr);
  if (NS_FAILED(rv)) {
    Abort();
    return rv;
  }
  mCount++;
  if (mListener && !(mCount % 10)) mListener->OnProgressChange(nullptr, nullptr, mCount, -1, mCount, -1);
  return NS_OK;
}

nsresult nsAbLDAPProcessReplicationData::OnLDAPSearchResult(nsILDAPMessage* aMessage) {
  if (mState == kDone) return NS_OK;
  int32_t code = -1;
  nsresult rv = aMessage->GetErrorCode(&code);
  if (NS_SUCCEEDED(rv) && (code == nsILDAPMessage::SUCCESS || code == nsILDAPMessage::SIZELIMIT_EXCEEDED)) {
    // The new replica is committed first; only once it is on disk does the
    // old one go, and only then is success told.
    nsresult commit = mDBOpen && mReplicationDB ? mReplicationDB->Close(PR_TRUE) : NS_ERROR_FAILURE;
    if (NS_SUCCEEDED(commit)) {
      mDBOpen = false;
      mReplicationDB = nullptr;
      if (mBackupReplicationFile) mBackupReplicationFile->Remove(PR_FALSE);
      mBackupReplicationFile = nullptr;
      Done(true);
      return NS_OK;
    }
  }
  RollBack();
  Done(false);
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPProcessReplicationData::Abort() {
  if (!mInitializedHere) return NS_ERROR_NOT_INITIALIZED;
  nsRefPtr<nsAbLDAPProcessReplicationData> kungFuDeathGrip(this);
  nsresult rv = NS_OK;
  if (mState != kIdle && mState != kDone && mOperation) {
    rv = mOperation->AbandonExt();
    // The search's answer may have come already, still on its way here:
    // nothing is left to abandon.
    if (rv == NS_ERROR_NOT_INITIALIZED) rv = NS_OK;
    if (NS_SUCCEEDED(rv)) mState = kIdle;
  }
  if (mDBOpen) RollBack();
  Done(false);
  return rv;
}

void nsAbLDAPProcessReplicationData::Done(bool aSuccess) {
  if (!mInitializedHere || mState == kDone) return;
  mState = kDone;
  nsCOMPtr<nsIAbLDAPReplicationQuery> query;
  query.swap(mQuery);
  nsCOMPtr<nsIWebProgressListener> listener;
  listener.swap(mListener);
  if (query) query->Done(aSuccess);
  if (listener) listener->OnStateChange(nullptr, nullptr, nsIWebProgressListener::STATE_STOP, nsresult(aSuccess ? 1 : 0));
  mOperation = nullptr;
  mConnection = nullptr;
}
