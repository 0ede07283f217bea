#include "nsNntpIncomingServer.h"

#include <prtime.h>

#include "nsClock.h"

#include "nsIMsgFolder.h"
#include "nsISimpleEnumerator.h"
#include "nsIMsgNewsFolder.h"
#include "nsNNTPProtocol.h"

NS_IMPL_ADDREF_INHERITED(nsNntpIncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsNntpIncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsNntpIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsINntpIncomingServer)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

nsNntpIncomingServer::~nsNntpIncomingServer() { CloseCachedConnections(); }

NS_IMETHODIMP nsNntpIncomingServer::GetLocalStoreType(nsACString& aType) {
  aType.AssignLiteral("news");
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::Shutdown() {
  CloseCachedConnections();
  return nsMsgIncomingServer::Shutdown();
}

NS_IMETHODIMP nsNntpIncomingServer::GetAlwaysAuthenticate(PRBool* aAlways) {
  NS_ENSURE_ARG_POINTER(aAlways);
  *aAlways = PR_FALSE;
  GetBoolValue("always_authenticate", aAlways);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetPostingAllowed(PRBool aAllowed) {
  mPostingAllowed = aAllowed;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetFlagState(PRBool* aState) {
  NS_ENSURE_ARG_POINTER(aState);
  *aState = mFlagState;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetFlagState(PRBool aState) {
  mFlagState = aState;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetMaxArticles(int32_t* aMax) {
  NS_ENSURE_ARG_POINTER(aMax);
  *aMax = 500;
  int32_t value = 0;
  if (NS_SUCCEEDED(GetIntValue("max_articles", &value)) && value > 0) *aMax = value;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::AddNewsgroupToList(const char*) { return NS_OK; }

NS_IMETHODIMP nsNntpIncomingServer::FindGroup(const nsACString& aName, nsIMsgNewsFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> child;
  rv = root->GetChildNamed(NS_ConvertUTF8toUTF16(aName), getter_AddRefs(child));
  if (NS_FAILED(rv) || !child) return NS_ERROR_FAILURE;
  return child->QueryInterface(NS_GET_IID(nsIMsgNewsFolder), reinterpret_cast<void**>(aFolder));
}

NS_IMETHODIMP nsNntpIncomingServer::ContainsNewsgroup(const nsACString& aName, PRBool* aContains) {
  NS_ENSURE_ARG_POINTER(aContains);
  nsCOMPtr<nsIMsgNewsFolder> folder;
  *aContains = NS_SUCCEEDED(FindGroup(aName, getter_AddRefs(folder))) && folder;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SubscribeToNewsgroup(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsNntpIncomingServer::QueryExtension(const char*, PRBool* aHas) {
  NS_ENSURE_ARG_POINTER(aHas);
  *aHas = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetLastUpdatedTime(uint32_t* aTime) {
  NS_ENSURE_ARG_POINTER(aTime);
  int32_t value = 0;
  GetIntValue("lastGroupDate", &value);
  *aTime = value > 0 ? uint32_t(value) : 0;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::RemoveConnection(nsINNTPProtocol* aConnection) {
  for (auto it = mConnections.begin(); it != mConnections.end(); ++it) {
    if (it->get() == aConnection) {
      mConnections.erase(it);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GroupNotFound(nsIMsgWindow*, const nsAString&, PRBool) { return NS_OK; }

NS_IMETHODIMP nsNntpIncomingServer::StartGroupCountsUpdate(int32_t* aTotal) {
  NS_ENSURE_ARG_POINTER(aTotal);
  mGroupsNeedingCounts.clear();
  nsCOMPtr<nsIMsgFolder> root;
  GetRootFolder(getter_AddRefs(root));
  nsCOMPtr<nsISimpleEnumerator> children;
  if (root) root->GetSubFolders(getter_AddRefs(children));
  PRBool more = PR_FALSE;
  while (children && NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> child;
    children->GetNext(getter_AddRefs(child));
    nsCOMPtr<nsIMsgNewsFolder> group = do_QueryInterface(child);
    if (group) mGroupsNeedingCounts.push_back(group);
  }
  *aTotal = int32_t(mGroupsNeedingCounts.size());
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetFirstGroupNeedingCounts(nsIMsgNewsFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  if (mGroupsNeedingCounts.empty()) return NS_OK;
  mGroupsNeedingCounts.front().forget(aFolder);
  mGroupsNeedingCounts.erase(mGroupsNeedingCounts.begin());
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::DisplaySubscribedGroup(nsIMsgNewsFolder* aFolder, int32_t aFirst, int32_t aLast,
                                                           int32_t aCount) {
  if (!aFolder) return NS_ERROR_NULL_POINTER;
  return aFolder->UpdateSummaryFromNNTPInfo(aFirst, aLast, aCount);
}

NS_IMETHODIMP nsNntpIncomingServer::GetNntpConnection(nsIURI* aUrl, nsIMsgWindow* aWindow,
                                                      nsINNTPProtocol** aConnection) {
  NS_ENSURE_ARG_POINTER(aConnection);
  *aConnection = nullptr;
  int64_t now = TW_Now();
  // Idle ones past their time are closed; the first free one left serves.
  std::vector<nsCOMPtr<nsINNTPProtocol>> idle(mConnections);
  for (nsINNTPProtocol* connection : idle) {
    PRBool busy = PR_TRUE;
    connection->GetIsBusy(&busy);
    if (busy) continue;
    int64_t last = 0;
    connection->GetLastActiveTimeStamp(&last);
    if (last && now - last > kIdleSeconds * PR_USEC_PER_SEC) {
      connection->CloseConnection();
      RemoveConnection(connection);
      continue;
    }
    if (!*aConnection) {
      connection->SetIsCachedConnection(PR_TRUE);
      NS_ADDREF(*aConnection = connection);
    }
  }
  if (*aConnection) return NS_OK;
  nsCOMPtr<nsINNTPProtocol> made = new nsNNTPProtocol(aUrl, aWindow);
  mConnections.push_back(made);
  made.forget(aConnection);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::CloseCachedConnections() {
  std::vector<nsCOMPtr<nsINNTPProtocol>> all;
  all.swap(mConnections);
  for (nsINNTPProtocol* connection : all) connection->CloseConnection();
  return NS_OK;
}
