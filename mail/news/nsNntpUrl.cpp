#include "nsNntpUrl.h"

#include <string_view>

#include "nsComponentManagerUtils.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMessageService.h"
#include "nsINewsMessageUris.h"
#include "nsINntpService.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ADDREF_INHERITED(nsNntpUrl, nsMsgMailNewsUrl)
NS_IMPL_RELEASE_INHERITED(nsNntpUrl, nsMsgMailNewsUrl)
NS_IMETHODIMP nsNntpUrl::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  NS_ENSURE_ARG_POINTER(aInstancePtr);
  if (tw::QueryInterfaceList<nsNntpUrl, nsINntpUrl, nsIMsgMessageUrl, nsIMsgI18NUrl>(this, aIID, aInstancePtr) ==
      NS_OK)
    return NS_OK;
  return nsMsgMailNewsUrl::QueryInterface(aIID, aInstancePtr);
}

nsNewsAction nsNntpUrl::ActionFromPath(const nsACString& aPath) {
  std::string_view path(aPath.BeginReading(), aPath.Length());
  if (path == "/*") return nsINntpUrl_ActionListGroups;
  if (path == "/") return 0;
  if (FindKey(path, "?part=") != std::string_view::npos || FindKey(path, "&part=") != std::string_view::npos)
    return nsINntpUrl_ActionFetchPart;
  if (FindKey(path, "?cancel") != std::string_view::npos) return nsINntpUrl_ActionCancelArticle;
  if (FindKey(path, "?list-ids") != std::string_view::npos) return nsINntpUrl_ActionListIds;
  if (path.find('@') != std::string_view::npos || path.find("%40") != std::string_view::npos)
    return nsINntpUrl_ActionFetchArticle;
  return 0;
}

NS_IMETHODIMP nsNntpUrl::SetSpec(const nsACString& aSpec) {
  nsresult rv = nsMsgMailNewsUrl::SetSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  nsCString path;
  rv = GetPath(path);
  if (NS_FAILED(rv)) return rv;
  mNewsAction = ActionFromPath(path);
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::Clone(nsIURI** aResult) {
  nsresult rv = nsMsgMailNewsUrl::Clone(aResult);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMessageUrl> clone = do_QueryInterface(*aResult);
  if (clone) clone->SetUri(mURI);
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  if (mOriginalSpec.IsEmpty()) return NS_ERROR_FAILURE;
  nsresult rv;
  nsCOMPtr<nsINewsMessageUris> uris = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsMsgKey key = nsMsgKey_None;
  return uris->DecomposeNewsURI(mOriginalSpec.get(), aFolder, &key);
}

NS_IMETHODIMP nsNntpUrl::IsUrlType(uint32_t aType, PRBool* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  // Type 2 is "display".
  *aResult = aType == 2 && mNewsAction == nsINntpUrl_ActionFetchArticle;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetMessageToPost(nsINNTPNewsgroupPost** aPost) {
  if (!aPost) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> guard(mPostLock);
  NS_IF_ADDREF(*aPost = mMessageToPost);
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetMessageToPost(nsINNTPNewsgroupPost* aPost) {
  std::lock_guard<std::mutex> guard(mPostLock);
  mMessageToPost = aPost;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetNewsAction(nsNewsAction* aAction) {
  NS_ENSURE_ARG_POINTER(aAction);
  *aAction = mNewsAction;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetNewsAction(nsNewsAction aAction) {
  mNewsAction = aAction;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetGetOldMessages(PRBool* aGetOld) {
  if (!aGetOld) return NS_ERROR_INVALID_ARG;
  *aGetOld = mGetOldMessages;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetGetOldMessages(PRBool aGetOld) {
  mGetOldMessages = aGetOld;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetUri(nsACString& aUri) {
  if (mURI.IsEmpty()) {
    nsresult rv = GetSpec(mURI);
    if (NS_FAILED(rv)) return rv;
  }
  aUri = mURI;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetUri(const nsACString& aUri) {
  mURI = aUri;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetMessageFile(nsIFile** aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aFile = mMessageFile);
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetMessageFile(nsIFile* aFile) {
  mMessageFile = aFile;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetAddDummyEnvelope(PRBool* aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  *aValue = mAddDummyEnvelope;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetAddDummyEnvelope(PRBool aValue) {
  mAddDummyEnvelope = aValue;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetCanonicalLineEnding(PRBool* aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  *aValue = mCanonicalLineEnding;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetCanonicalLineEnding(PRBool aValue) {
  mCanonicalLineEnding = aValue;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetOriginalSpec(nsACString& aSpec) {
  if (mOriginalSpec.IsEmpty()) return NS_ERROR_NULL_POINTER;
  aSpec = mOriginalSpec;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetOriginalSpec(const nsACString& aSpec) {
  mOriginalSpec = aSpec;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::GetMessageHeader(nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  if (mOriginalSpec.IsEmpty()) return NS_ERROR_FAILURE;
  nsresult rv;
  nsCOMPtr<nsIMsgMessageService> service = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->MessageURIToMsgHdr(mOriginalSpec.get(), aHdr);
}

NS_IMETHODIMP nsNntpUrl::GetFolderCharset(nsACString& aCharset) {
  aCharset.Truncate();
  nsCOMPtr<nsIMsgFolder> folder;
  nsresult rv = GetFolder(getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  if (!folder) return NS_ERROR_FAILURE;
  return folder->GetCharset(aCharset);
}

NS_IMETHODIMP nsNntpUrl::GetFolderCharsetOverride(PRBool* aOverride) {
  NS_ENSURE_ARG_POINTER(aOverride);
  *aOverride = PR_FALSE;
  nsCOMPtr<nsIMsgFolder> folder;
  nsresult rv = GetFolder(getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  if (!folder) return NS_ERROR_FAILURE;
  return folder->GetCharsetOverride(aOverride);
}

NS_IMETHODIMP nsNntpUrl::GetCharsetOverRide(nsACString& aCharset) {
  aCharset = mCharsetOverride;
  return NS_OK;
}

NS_IMETHODIMP nsNntpUrl::SetCharsetOverRide(const nsACString& aCharset) {
  mCharsetOverride = aCharset;
  return NS_OK;
}
