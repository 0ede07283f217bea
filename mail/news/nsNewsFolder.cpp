#include "nsNewsFolder.h"

#include "nsComponentManagerUtils.h"
#include "nsIMsgIncomingServer.h"
#include "nsIObserverService.h"
#include "nsIURI.h"
#include "nsIIOService.h"
#include "nsIPasswordManager.h"
#include "nsIPasswordManagerInternal.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ADDREF_INHERITED(nsNewsFolder, nsMsgDBFolder)
NS_IMPL_RELEASE_INHERITED(nsNewsFolder, nsMsgDBFolder)
NS_INTERFACE_MAP_BEGIN(nsNewsFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgNewsFolder)
NS_INTERFACE_MAP_END_INHERITING(nsMsgDBFolder)

nsresult nsNewsFolder::GetIncomingServerType(nsACString& aType) {
  aType.AssignLiteral("nntp");
  return NS_OK;
}

// News summaries come with the newsgroup list of later work.
nsresult nsNewsFolder::GetDatabase(nsIMsgWindow*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsNewsFolder::GetAsciiName(nsACString& aName) {
  nsString name;
  nsresult rv = GetName(name);
  if (NS_FAILED(rv)) return rv;
  CopyUTF16toUTF8(name, aName);
  return NS_OK;
}

nsresult nsNewsFolder::SignonUrlForGroup(const nsACString& aUri, const char* aKind, nsACString& aSpec) {
  nsresult rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_ERROR_FAILURE;
  PRBool single = PR_TRUE;
  if (NS_FAILED(server->GetBoolValue("singleSignon", &single))) single = PR_TRUE;
  nsCString spec(aUri);
  if (single) server->GetServerURI(spec);
  nsCOMPtr<nsIURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  int32_t port = 0;
  url->GetPort(&port);
  if (port < 1) {
    PRBool secure = PR_FALSE;
    server->GetIsSecure(&secure);
    url->SetPort(secure ? 563 : 119);
  }
  url->SetRef(nsDependentCString(aKind));
  return url->GetSpec(aSpec);
}

namespace {

nsresult FindStored(const nsACString& aKey, nsACString& aValue) {
  aValue.Truncate();
  nsresult rv;
  nsCOMPtr<nsIPasswordManagerInternal> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString host;
  nsString user, password;
  rv = store->FindPasswordEntry(aKey, nsString(), nsString(), host, user, password);
  if (NS_SUCCEEDED(rv)) CopyUTF16toUTF8(password, aValue);
  return rv;
}

}  // namespace

nsresult nsNewsFolder::StoreCredential(const char* aKind, const nsACString& aValue) {
  nsCString key;
  nsresult rv = SignonUrlForGroup(mURI, aKind, key);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPasswordManager> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsString value;
  CopyUTF8toUTF16(aValue, value);
  return store->AddUser(key, nsString(), value);
}

nsresult nsNewsFolder::Credential(const char* aKind, nsCString& aStored, nsACString& aValue) {
  if (!aStored.IsEmpty()) {
    aValue = aStored;
    return NS_OK;
  }
  // What the store keeps under the group's key is handed out without a
  // prompt; asking the user is the front end's, which is not here yet.
  nsCString key;
  nsresult rv = SignonUrlForGroup(mURI, aKind, key);
  if (NS_FAILED(rv)) return rv;
  nsCString found;
  if (NS_SUCCEEDED(FindStored(key, found)) && !found.IsEmpty()) {
    aStored = found;
    aValue = found;
    return NS_OK;
  }
  aValue.Truncate();
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsNewsFolder::GetGroupUsername(nsACString& aUsername) {
  aUsername = mGroupUsername;
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::GetGroupPassword(nsACString& aPassword) {
  aPassword = mGroupPassword;
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::GetGroupUsernameWithUI(const nsAString&, const nsAString&, nsIMsgWindow*,
                                                   nsACString& aUsername) {
  return Credential("username", mGroupUsername, aUsername);
}

NS_IMETHODIMP nsNewsFolder::GetGroupPasswordWithUI(const nsAString&, const nsAString&, nsIMsgWindow*,
                                                   nsACString& aPassword) {
  return Credential("password", mGroupPassword, aPassword);
}

nsresult nsNewsFolder::Forget(const char* aKind, nsCString& aStored) {
  aStored.Truncate();
  nsCString key;
  nsresult rv = SignonUrlForGroup(mURI, aKind, key);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPasswordManager> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID);
  if (store) store->RemoveUser(key, nsString());
  nsCOMPtr<nsIObserverService> observers = do_GetService("@zoduvid.ezu/observer-service;1");
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  if (observers && io && NS_SUCCEEDED(io->NewURI(key, nullptr, nullptr, getter_AddRefs(uri))))
    observers->NotifyObservers(uri, "login-failed", nullptr);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::ForgetGroupUsername() { return Forget("username", mGroupUsername); }
NS_IMETHODIMP nsNewsFolder::ForgetGroupPassword() { return Forget("password", mGroupPassword); }

NS_IMETHODIMP nsNewsFolder::GetMessageIdForKey(nsMsgKey, nsACString& aMessageId) {
  aMessageId.Truncate();
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsNewsFolder::RemoveMessage(nsMsgKey) { return NS_OK; }
NS_IMETHODIMP nsNewsFolder::NotifyDownloadedLine(const char*, uint32_t, nsMsgKey) { return NS_OK; }
NS_IMETHODIMP nsNewsFolder::NotifyDownloadEnded(nsMsgKey, nsresult) { return NS_OK; }
NS_IMETHODIMP nsNewsFolder::UpdateSummaryFromNNTPInfo(int32_t, int32_t, int32_t) { return NS_OK; }
NS_IMETHODIMP nsNewsFolder::GetSaveArticleOffline(PRBool* aSave) {
  NS_ENSURE_ARG_POINTER(aSave);
  *aSave = mSaveArticleOffline;
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::SetSaveArticleOffline(PRBool aSave) {
  mSaveArticleOffline = aSave;
  return NS_OK;
}

// The read sets the newsrc keeps are not read into the folders yet: a
// newsrc written now would lose them, so writing one is refused and the
// file on disk stays as it is.
NS_IMETHODIMP nsNewsFolder::GetOptionLines(nsACString& aLines) {
  aLines.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::GetUnsubscribedNewsgroupLines(nsACString& aLines) {
  aLines.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::GetNewsrcLine(nsACString& aLine) {
  aLine.Truncate();
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsNewsFolder::CancelComplete() { return NS_OK; }
NS_IMETHODIMP nsNewsFolder::CancelFailed() { return NS_OK; }
