/*
 * Sends LDAP requests (bind, add, delete, modify, rename, search) through the library's
 * asynchronous calls. Init must come first, with the connection and the listener. A request then
 * checks its state, converts its arguments to library structures, records the message type that
 * ends it, sends, stores the message id and lists the operation as pending on the connection; if
 * that last step fails, the request is abandoned. mLock covers the listener, closure, connection
 * and saved password, while the message id and result type are atomic. After Clear, requests are
 * refused until another Init.
 */
#include "nsLDAPOperation.h"

#include <vector>

#include "nsISimpleEnumerator.h"
#include "nsLDAPConnection.h"
#include "nsLDAPInternal.h"
#include "nsLDAPValues.h"

NS_IMETHODIMP nsLDAPOperation::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  static nsLDAPClassInfo sInfo(NS_LDAPOPERATION_CID, NS_LDAPOPERATION_CONTRACTID, "LDAP Operation", {NS_GET_IID(nsILDAPOperation)});
  if (aInstancePtr && aIID.Equals(NS_GET_IID(nsIClassInfo))) {
    *aInstancePtr = static_cast<nsIClassInfo*>(&sInfo);
    return NS_OK;
  }
  return tw::QueryInterfaceList<nsLDAPOperation, nsILDAPOperation>(this, aIID, aInstancePtr);
}
NS_IMPL_ADDREF(nsLDAPOperation)
NS_IMPL_RELEASE(nsLDAPOperation)

namespace {

// Also frees a half-built list: BuildMods zero-fills the array, so the walk stops at the first
// unfilled slot, and an entry whose type or values were not set yet holds null there.
void FreeMods(LDAPMod** aList) {
  if (!aList) return;
  for (LDAPMod** m = aList; *m; m++) {
    ber_memfree((*m)->mod_type);
    if ((*m)->mod_bvalues) ber_bvecfree((*m)->mod_bvalues);
    ber_memfree(*m);
  }
  ber_memfree(aList);
}

// The library asserts on a null string; DNs and RDNs may be empty.
const char* Str(const nsACString& aText) { return aText.c_str(); }

}  // namespace

NS_IMETHODIMP nsLDAPOperation::GetConnection(nsILDAPConnection** aConnection) {
  if (!aConnection) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mLock);
  // After Clear the connection is null, and the getter then hands back null with NS_OK, so callers
  // must check the pointer as well as the result.
  NS_IF_ADDREF(*aConnection = mConnection.get());
  return NS_OK;
}

NS_IMETHODIMP nsLDAPOperation::GetMessageListener(nsILDAPMessageListener** aListener) {
  if (!aListener) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mLock);
  NS_IF_ADDREF(*aListener = mMessageListener);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPOperation::GetMessageId(int32_t* aMessageId) {
  if (!aMessageId) return NS_ERROR_INVALID_ARG;
  *aMessageId = mMsgID;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPOperation::GetClosure(nsISupports** aClosure) {
  if (!aClosure) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mLock);
  NS_IF_ADDREF(*aClosure = mClosure);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPOperation::SetClosure(nsISupports* aClosure) {
  std::lock_guard<std::mutex> lock(mLock);
  mClosure = aClosure;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPOperation::GetServerControls(nsIArray** aControls) {
  if (!aControls) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aControls = mServerControls);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPOperation::SetServerControls(nsIArray* aControls) {
  mServerControls = aControls;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPOperation::GetClientControls(nsIArray** aControls) {
  if (!aControls) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aControls = mClientControls);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPOperation::SetClientControls(nsIArray* aControls) {
  mClientControls = aControls;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPOperation::Init(nsILDAPConnection* aConnection, nsILDAPMessageListener* aMessageListener,
                                    nsISupports* aClosure) {
  if (!aConnection) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mLock);
  // Message id 0 is not used by client requests in LDAP, so it can stand for nothing sent yet;
  // AbandonExt and SimpleBind test for it.
  mMsgID = 0;
  // The cast assumes this layer's own nsLDAPConnection; another implementation of the interface
  // must not be passed in.
  mConnection = static_cast<nsLDAPConnection*>(aConnection);
  mMessageListener = aMessageListener;
  mClosure = aClosure;
  mConnectionHandle = mConnection->Handle();
  return NS_OK;
}

void nsLDAPOperation::Clear() {
  nsCOMPtr<nsILDAPMessageListener> listener;
  nsCOMPtr<nsISupports> closure;
  nsRefPtr<nsLDAPConnection> connection;
  {
    // The references are moved into locals under the lock and released when those go out of scope,
    // after the unlock. Releasing can run a destructor that calls back into this operation, which
    // would deadlock on mLock if it were still held.
    std::lock_guard<std::mutex> lock(mLock);
    listener = std::move(mMessageListener);
    closure = std::move(mClosure);
    connection = std::move(mConnection);
  }
}

nsresult nsLDAPOperation::Ready(LDAP** aHandle) {
  std::lock_guard<std::mutex> lock(mLock);
  // Both are missing before Init and after Clear. An Init without a listener also ends here, as
  // nobody would receive the answer.
  if (!mMessageListener || !mConnection) return NS_ERROR_NOT_INITIALIZED;
  // The handle exists only once the connection reported success.
  if (!mConnectionHandle) mConnectionHandle = mConnection->Handle();
  if (!mConnectionHandle) return NS_ERROR_NOT_INITIALIZED;
  if (mConnection->IsDead()) return NS_ERROR_LDAP_SERVER_DOWN;
  *aHandle = mConnectionHandle;
  return NS_OK;
}

// Runs after the request went out and mMsgID was set. If the connection does not take the
// operation, the request is abandoned, since nobody would collect its answer. A search reports
// such failures as NS_ERROR_UNEXPECTED, except out of memory; the other requests return the code
// unchanged.
nsresult nsLDAPOperation::Register(const char* aWhat, bool aSearch) {
  nsRefPtr<nsLDAPConnection> connection;
  {
    std::lock_guard<std::mutex> lock(mLock);
    connection = mConnection;
  }
  nsresult rv = connection ? connection->AddPendingOperation(this) : NS_ERROR_NOT_INITIALIZED;
  if (NS_FAILED(rv)) {
    ldap_abandon_ext(mConnectionHandle, mMsgID, nullptr, nullptr);
    if (aSearch) return rv == NS_ERROR_OUT_OF_MEMORY ? rv : NS_ERROR_UNEXPECTED;
    LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPOperation::AddExt(): abandoned due to rv %x", unsigned(rv)));
  }
  return rv;
}

NS_IMETHODIMP nsLDAPOperation::SimpleBind(const nsACString& aPassword) {
  nsRefPtr<nsLDAPConnection> connection;
  {
    std::lock_guard<std::mutex> lock(mLock);
    connection = mConnection;
    // An empty password keeps the one saved before: a bind with a password followed by a bind with
    // an empty string sends the same password twice.
    if (!aPassword.IsEmpty()) mSavedPassword = aPassword;
  }
  if (!connection) return NS_ERROR_NOT_INITIALIZED;
  // The handle exists only once the connection reported success.
  LDAP* handle = connection->Handle();
  if (!handle) return NS_ERROR_NOT_INITIALIZED;
  if (connection->IsDead()) return NS_ERROR_LDAP_SERVER_DOWN;
  mConnectionHandle = handle;
  nsresult rv;
  nsCString bindName;
  rv = connection->GetBindName(bindName);
  if (NS_FAILED(rv)) return rv;
  // The password never reaches the log.
  LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPOperation::SimpleBind(): called; bindName = '%s'; ",
                          EscapeForLog(bindName).c_str()));
  // A repeated bind leaves the pending list first, while mMsgID still holds the id of the earlier
  // request.
  if (mMsgID) connection->RemovePendingOperation(this);

  struct berval cred;
  nsCString password;
  {
    std::lock_guard<std::mutex> lock(mLock);
    password = mSavedPassword;
  }
  cred.bv_val = password.data();
  cred.bv_len = password.size();
  int msgId = -1;
  // Set before sending, since the connection thread may look at it as soon as an answer arrives,
  // which can be before this method returns.
  mResultType = LDAP_RES_BIND;
  int rc = ldap_sasl_bind(handle, bindName.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, &msgId);
  if (rc != LDAP_SUCCESS) return TranslateLDAPErrorToNSError(LDAPHandleError(handle));
  mMsgID = msgId;
  rv = connection->AddPendingOperation(this);
  if (NS_FAILED(rv)) {
    ldap_abandon_ext(handle, msgId, nullptr, nullptr);
    return rv == NS_ERROR_OUT_OF_MEMORY ? rv : NS_ERROR_UNEXPECTED;
  }
  return NS_OK;
}

// Converts an array of nsILDAPModification to the library's null-terminated list. For an add, the
// modification's own operation is not read and each entry gets LDAP_MOD_ADD.
nsresult nsLDAPOperation::BuildMods(nsIArray* aMods, bool aAdd, LDAPMod*** aList) {
  *aList = nullptr;
  if (!aMods) return NS_ERROR_NULL_POINTER;
  uint32_t n = 0;
  nsresult rv = aMods->GetLength(&n);
  if (NS_FAILED(rv)) return rv;
  // Nothing to send would leave the request waiting for no answer.
  if (!n) return NS_ERROR_INVALID_ARG;
  // One zeroed slot more than there are entries gives the terminator: two modifications take three
  // slots and the third stays null.
  auto** list = static_cast<LDAPMod**>(ber_memcalloc(n + 1, sizeof(LDAPMod*)));
  if (!list) return NS_ERROR_OUT_OF_MEMORY;
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsILDAPModification> mod;
    rv = aMods->QueryElementAt(i, NS_GET_IID(nsILDAPModification), getter_AddRefs(mod));
    if (NS_FAILED(rv)) break;
    int32_t op = 0;
    if (!aAdd && NS_FAILED(rv = mod->GetOperation(&op))) break;
    nsCString type;
    if (NS_FAILED(rv = mod->GetType(type))) break;
    list[i] = static_cast<LDAPMod*>(ber_memcalloc(1, sizeof(LDAPMod)));
    if (!list[i] || !(list[i]->mod_type = ber_strdup(type.c_str()))) {
      rv = NS_ERROR_OUT_OF_MEMORY;
      break;
    }
    // The flag tells the library that the values are bervals with a length, not C strings, so
    // binary data with zero bytes survives. A replace, 2, becomes 0x82.
    list[i]->mod_op = (aAdd ? LDAP_MOD_ADD : op) | LDAP_MOD_BVALUES;
    rv = nsLDAPModification::ToBervals(mod, &list[i]->mod_bvalues);
    if (NS_FAILED(rv)) {
      rv = NS_ERROR_OUT_OF_MEMORY;
      break;
    }
  }
  if (NS_FAILED(rv)) {
    FreeMods(list);
    return rv;
  }
  *aList = list;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPOperation::AddExt(const nsACString& aBaseDn, nsIArray* aMods) {
  LDAP* handle;
  nsresult rv = Ready(&handle);
  if (NS_FAILED(rv)) return rv;
  LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPOperation::AddExt(): called with aBaseDn = '%s'", EscapeForLog(aBaseDn).c_str()));
  LDAPMod** mods = nullptr;
  rv = BuildMods(aMods, true, &mods);
  if (NS_FAILED(rv)) return rv;
  int msgId = -1;
  mResultType = LDAP_RES_ADD;
  int rc = ldap_add_ext(handle, Str(aBaseDn), mods, nullptr, nullptr, &msgId);
  // The library has encoded the list into its request by the time it returns, so the list can go
  // whether or not the send worked.
  FreeMods(mods);
  if (rc != LDAP_SUCCESS) return TranslateLDAPErrorToNSError(rc);
  mMsgID = msgId;
  return Register("AddExt", false);
}

NS_IMETHODIMP nsLDAPOperation::DeleteExt(const nsACString& aBaseDn) {
  LDAP* handle;
  nsresult rv = Ready(&handle);
  if (NS_FAILED(rv)) return rv;
  LDAP_LOG(PR_LOG_DEBUG,
           ("nsLDAPOperation::DeleteExt(): called with aBaseDn = '%s'", EscapeForLog(aBaseDn).c_str()));
  int msgId = -1;
  mResultType = LDAP_RES_DELETE;
  int rc = ldap_delete_ext(handle, Str(aBaseDn), nullptr, nullptr, &msgId);
  if (rc != LDAP_SUCCESS) return TranslateLDAPErrorToNSError(rc);
  mMsgID = msgId;
  return Register("DeleteExt", false);
}

NS_IMETHODIMP nsLDAPOperation::ModifyExt(const nsACString& aBaseDn, nsIArray* aMods) {
  LDAP* handle;
  nsresult rv = Ready(&handle);
  if (NS_FAILED(rv)) return rv;
  LDAP_LOG(PR_LOG_DEBUG,
           ("nsLDAPOperation::ModifyExt(): called with aBaseDn = '%s'", EscapeForLog(aBaseDn).c_str()));
  LDAPMod** mods = nullptr;
  rv = BuildMods(aMods, false, &mods);
  if (NS_FAILED(rv)) return rv;
  int msgId = -1;
  mResultType = LDAP_RES_MODIFY;
  int rc = ldap_modify_ext(handle, Str(aBaseDn), mods, nullptr, nullptr, &msgId);
  FreeMods(mods);
  if (rc != LDAP_SUCCESS) return TranslateLDAPErrorToNSError(rc);
  mMsgID = msgId;
  return Register("ModifyExt", false);
}

NS_IMETHODIMP nsLDAPOperation::Rename(const nsACString& aBaseDn, const nsACString& aNewRDn,
                                      const nsACString& aNewParent, PRBool aDeleteOldRDn) {
  LDAP* handle;
  nsresult rv = Ready(&handle);
  if (NS_FAILED(rv)) return rv;
  LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPOperation::Rename(): called with aBaseDn = '%s'", EscapeForLog(aBaseDn).c_str()));
  int msgId = -1;
  mResultType = LDAP_RES_MODDN;
  // An empty new parent is passed as null, which leaves the new superior out of the request so
  // that the entry stays under its present parent. An empty string would ask for a move to the
  // root.
  int rc = ldap_rename(handle, Str(aBaseDn), Str(aNewRDn), aNewParent.IsEmpty() ? nullptr : Str(aNewParent),
                       aDeleteOldRDn ? 1 : 0, nullptr, nullptr, &msgId);
  if (rc != LDAP_SUCCESS) return TranslateLDAPErrorToNSError(rc);
  mMsgID = msgId;
  return Register("Rename", false);
}

nsresult nsLDAPOperation::ConvertControls(nsIArray* aControls, LDAPControl*** aList) {
  *aList = nullptr;
  uint32_t n = 0;
  // A null or empty array, or one whose length cannot be read, is no error: it gives a null list,
  // which the library takes as no controls.
  if (!aControls || NS_FAILED(aControls->GetLength(&n)) || !n) return NS_OK;
  auto** list = static_cast<LDAPControl**>(ber_memcalloc(n + 1, sizeof(LDAPControl*)));
  if (!list) return NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsISimpleEnumerator> e;
  nsresult rv = aControls->Enumerate(getter_AddRefs(e));
  if (NS_FAILED(rv)) rv = NS_ERROR_UNEXPECTED;
  uint32_t i = 0;
  PRBool more = PR_FALSE;
  // The test of rv comes first because e may be null when Enumerate failed. The bound i < n keeps
  // the last slot null even if the enumerator yields more elements than GetLength reported.
  while (NS_SUCCEEDED(rv) && NS_SUCCEEDED(e->HasMoreElements(&more)) && more && i < n) {
    nsCOMPtr<nsISupports> element;
    if (NS_FAILED(e->GetNext(getter_AddRefs(element)))) {
      rv = NS_ERROR_UNEXPECTED;
      break;
    }
    nsCOMPtr<nsILDAPControl> control = do_QueryInterface(element);
    if (!control) {
      rv = NS_ERROR_INVALID_ARG;
      break;
    }
    rv = static_cast<nsLDAPControl*>(control.get())->ToLDAPControl(&list[i]);
    if (NS_SUCCEEDED(rv)) i++;
  }
  if (NS_FAILED(rv)) {
    ldap_controls_free(list);
    return rv;
  }
  *aList = list;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPOperation::SearchExt(const nsACString& aBaseDn, int32_t aScope, const nsACString& aFilter,
                                         uint32_t aAttrCount, const char** aAttributes, uint32_t aTimeOut,
                                         int32_t aSizeLimit) {
  LDAP* handle;
  nsresult rv = Ready(&handle);
  if (NS_FAILED(rv)) return rv;
  // An empty filter is a protocol error to the server, which hangs up.
  nsCString filter(aFilter.IsEmpty() ? nsCString("(objectclass=*)") : nsCString(aFilter));
  LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPOperation::SearchExt(): called with aBaseDn = '%s'; aFilter = '%s', aAttrCounts = "
                          "%u, aSizeLimit = %d",
                          EscapeForLog(aBaseDn).c_str(), EscapeForLog(filter).c_str(), aAttrCount, aSizeLimit));
  // Borrows the caller's strings for the length of the call. If no names are given, the vector
  // stays empty and null is passed, which asks for all user attributes.
  std::vector<char*> attrs;
  if (aAttrCount && aAttributes) {
    for (uint32_t i = 0; i < aAttrCount; i++) attrs.push_back(const_cast<char*>(aAttributes[i]));
    attrs.push_back(nullptr);
  }
  LDAPControl** serverControls = nullptr;
  LDAPControl** clientControls = nullptr;
  rv = ConvertControls(mServerControls, &serverControls);
  if (NS_FAILED(rv)) {
    LDAP_LOG(PR_LOG_ERROR, ("nsLDAPOperation::SearchExt(): error converting server control array: %x", unsigned(rv)));
    return rv;
  }
  rv = ConvertControls(mClientControls, &clientControls);
  if (NS_FAILED(rv)) {
    LDAP_LOG(PR_LOG_ERROR, ("nsLDAPOperation::SearchExt(): error converting client control array: %x", unsigned(rv)));
    ldap_controls_free(serverControls);
    return rv;
  }
  int msgId = -1;
  mResultType = LDAP_RES_SEARCH_RESULT;
  int rc = ldap_search_ext(handle, Str(aBaseDn), aScope, filter.c_str(), attrs.empty() ? nullptr : attrs.data(), 0,
                           serverControls, clientControls, nullptr, aSizeLimit, &msgId);
  ldap_controls_free(serverControls);
  ldap_controls_free(clientControls);
  if (rc != LDAP_SUCCESS) return TranslateLDAPErrorToNSError(rc);
  mMsgID = msgId;
  return Register("SearchExt", true);
}

// Cancels the request in flight. LDAP sends no answer to an abandon, so the operation has to be
// taken off the pending list here, or it would wait for a final message that does not come.
NS_IMETHODIMP nsLDAPOperation::AbandonExt() {
  nsRefPtr<nsLDAPConnection> connection;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mMessageListener || !mMsgID) return NS_ERROR_NOT_INITIALIZED;
    connection = mConnection;
  }
  // The abandon call below passes no controls, so an operation that carries any is refused rather
  // than sent without them.
  if (mServerControls || mClientControls) return NS_ERROR_NOT_IMPLEMENTED;
  if (!mConnectionHandle) return NS_ERROR_NOT_INITIALIZED;
  int rc = ldap_abandon_ext(mConnectionHandle, mMsgID, nullptr, nullptr);
  nsresult rv = TranslateLDAPErrorToNSError(rc);
  // If the abandon could not be sent, the operation stays pending and its answer may still arrive.
  if (NS_FAILED(rv)) return rv;
  if (connection) connection->RemovePendingOperation(this);
  return NS_OK;
}
