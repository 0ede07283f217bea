#include "nsSmtpUrl.h"

#include <cstdlib>
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsEscape.h"

NS_IMPL_ADDREF_INHERITED(nsSmtpUrl, nsMsgMailNewsUrl)
NS_IMPL_RELEASE_INHERITED(nsSmtpUrl, nsMsgMailNewsUrl)
NS_INTERFACE_MAP_BEGIN(nsSmtpUrl)
  NS_INTERFACE_MAP_ENTRY(nsISmtpUrl)
  } else if (aIID.Equals(NS_GET_IID(nsSmtpUrl))) {
    // The first base sits at the class's own address.
    foundInterface = static_cast<nsIMsgMailNewsUrl*>(this);
NS_INTERFACE_MAP_END_INHERITING(nsMsgMailNewsUrl)

template <class T>
static nsresult HandOut(T* aValue, T** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aResult = aValue);
  return NS_OK;
}

template <class T>
static nsresult HandOutSet(T* aValue, T** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!aValue) {
    *aResult = nullptr;
    return NS_ERROR_NULL_POINTER;
  }
  NS_ADDREF(*aResult = aValue);
  return NS_OK;
}

NS_IMETHODIMP nsSmtpUrl::GetRecipients(char** aRecipients) {
  if (!aRecipients) return NS_ERROR_NULL_POINTER;
  *aRecipients = NS_strdup(mRecipients.get());
  return *aRecipients ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsSmtpUrl::SetRecipients(const char* aRecipients) {
  if (!aRecipients) return NS_ERROR_INVALID_ARG;
  // Stored decoded; the protocol refuses control bytes that come out of it.
  nsCString decoded;
  if (NS_FAILED(MsgUnescapeString(nsCString(aRecipients), 0, decoded))) decoded.Assign(aRecipients);
  mRecipients = decoded;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpUrl::GetPostFlag(PRBool* aPostMessage) {
  if (!aPostMessage) return NS_ERROR_NULL_POINTER;
  *aPostMessage = mPostMessage;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::SetPostFlag(PRBool aPostMessage) {
  mPostMessage = aPostMessage;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetMessageFile(nsIFile** aFile) { return HandOut(mFile.get(), aFile); }
NS_IMETHODIMP nsSmtpUrl::SetMessageFile(nsIFile* aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  mFile = aFile;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetRequestDsn(PRBool* aRequestDSN) {
  if (!aRequestDSN) return NS_ERROR_NULL_POINTER;
  *aRequestDSN = mRequestDSN;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::SetRequestDsn(PRBool aRequestDSN) {
  mRequestDSN = aRequestDSN;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetSenderIdentity(nsIMsgIdentity** aIdentity) { return HandOut(mSender.get(), aIdentity); }
NS_IMETHODIMP nsSmtpUrl::SetSenderIdentity(nsIMsgIdentity* aIdentity) {
  if (!aIdentity) return NS_ERROR_NULL_POINTER;
  mSender = aIdentity;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetPrompt(nsIPrompt** aPrompt) { return HandOutSet(mPrompt.get(), aPrompt); }
NS_IMETHODIMP nsSmtpUrl::SetPrompt(nsIPrompt* aPrompt) {
  if (!aPrompt) return NS_ERROR_NULL_POINTER;
  mPrompt = aPrompt;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetAuthPrompt(nsIAuthPrompt** aAuthPrompt) {
  return HandOutSet(mAuthPrompt.get(), aAuthPrompt);
}
NS_IMETHODIMP nsSmtpUrl::SetAuthPrompt(nsIAuthPrompt* aAuthPrompt) {
  if (!aAuthPrompt) return NS_ERROR_NULL_POINTER;
  mAuthPrompt = aAuthPrompt;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) {
  return HandOutSet(mCallbacks.get(), aCallbacks);
}
NS_IMETHODIMP nsSmtpUrl::SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) {
  if (!aCallbacks) return NS_ERROR_NULL_POINTER;
  mCallbacks = aCallbacks;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetSmtpServer(nsISmtpServer** aServer) { return HandOutSet(mServer.get(), aServer); }
NS_IMETHODIMP nsSmtpUrl::SetSmtpServer(nsISmtpServer* aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  mServer = aServer;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpUrl::GetUsername(nsACString& aUsername) {
  nsCString escaped;
  nsresult rv = nsMsgMailNewsUrl::GetUsername(escaped);
  if (NS_FAILED(rv)) return rv;
  nsCString user;
  if (NS_FAILED(MsgUnescapeString(escaped, 0, user))) user = escaped;
  aUsername = user;
  return NS_OK;
}
