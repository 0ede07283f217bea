#include "nsSmtpUrl.h"

#include <cstdlib>
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsEscape.h"

NS_IMPL_ISUPPORTS(nsSmtpUrl, nsISmtpUrl, nsISmtpRunningUrl)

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
  // Decoded as the Part's callers expect; the protocol refuses control
  // bytes that come out of it.
  nsCString decoded;
  if (NS_FAILED(MsgUnescapeString(nsCString(aRecipients), 0, decoded))) decoded.Assign(aRecipients);
  mRecipients = decoded;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpUrl::GetPostMessage(PRBool* aPostMessage) {
  if (!aPostMessage) return NS_ERROR_NULL_POINTER;
  *aPostMessage = mPostMessage;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::SetPostMessage(PRBool aPostMessage) {
  mPostMessage = aPostMessage;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetPostMessageFile(nsIFile** aFile) { return HandOut(mFile.get(), aFile); }
NS_IMETHODIMP nsSmtpUrl::SetPostMessageFile(nsIFile* aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  mFile = aFile;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetRequestDSN(PRBool* aRequestDSN) {
  if (!aRequestDSN) return NS_ERROR_NULL_POINTER;
  *aRequestDSN = mRequestDSN;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::SetRequestDSN(PRBool aRequestDSN) {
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

// "smtp://" [user "@"] (host | "[" v6 "]") [":" port]
NS_IMETHODIMP nsSmtpUrl::SetSpec(const nsACString& aSpec) {
  mSpec = aSpec;
  mHost.Truncate();
  mUsername.Truncate();
  mPort = -1;
  int32_t scheme = mSpec.Find("://");
  if (scheme < 0) return NS_ERROR_MALFORMED_URI;
  nsCString rest(Substring(mSpec, scheme + 3));
  int32_t slash = rest.FindChar('/');
  if (slash >= 0) rest.Truncate(slash);
  int32_t at = rest.RFindChar('@');
  if (at >= 0) {
    nsCString user(Substring(rest, 0, at));
    if (NS_FAILED(MsgUnescapeString(user, 0, mUsername))) mUsername = user;
    rest.Cut(0, at + 1);
  }
  nsCString portText;
  if (!rest.IsEmpty() && rest[0] == '[') {
    int32_t close = rest.FindChar(']');
    if (close < 0) return NS_ERROR_MALFORMED_URI;
    mHost.Assign(Substring(rest, 1, close - 1));
    if (close + 1 < int32_t(rest.Length()) && rest[close + 1] == ':') portText.Assign(Substring(rest, close + 2));
  } else {
    int32_t colon = rest.FindChar(':');
    mHost.Assign(colon >= 0 ? Substring(rest, 0, colon) : rest);
    if (colon >= 0) portText.Assign(Substring(rest, colon + 1));
  }
  if (!portText.IsEmpty()) {
    char* end = nullptr;
    long port = strtol(portText.get(), &end, 10);
    if (*end || port <= 0 || port > 65535) return NS_ERROR_MALFORMED_URI;
    mPort = PRInt32(port);
  }
  return NS_OK;
}

NS_IMETHODIMP nsSmtpUrl::GetSpec(nsACString& aSpec) {
  aSpec = mSpec;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetHost(nsACString& aHost) {
  aHost = mHost;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetPort(PRInt32* aPort) {
  if (!aPort) return NS_ERROR_NULL_POINTER;
  *aPort = mPort;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetUsername(nsACString& aUsername) {
  aUsername = mUsername;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpUrl::SetUrlState(PRBool aRunning, nsresult aExitCode) {
  if (bool(aRunning) == bool(mRunning)) return NS_OK;
  mRunning = aRunning;
  nsCOMPtr<nsISupports> self = static_cast<nsISmtpUrl*>(this);
  auto listeners = mListeners;  // a listener may unregister itself
  for (auto& l : listeners) {
    if (aRunning) l->OnStartRunningUrl(self);
    else l->OnStopRunningUrl(self, aExitCode);
  }
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetUrlState(PRBool* aRunning) {
  if (!aRunning) return NS_ERROR_NULL_POINTER;
  *aRunning = mRunning;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::RegisterListener(nsISmtpUrlListener* aListener) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  mListeners.emplace_back(aListener);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::UnRegisterListener(nsISmtpUrlListener* aListener) {
  for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
    if (*it == aListener) {
      mListeners.erase(it);
      return NS_OK;
    }
  }
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::SetStatusFeedback(nsISmtpStatusFeedback* aFeedback) {
  mFeedback = aFeedback;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetStatusFeedback(nsISmtpStatusFeedback** aFeedback) {
  return HandOut(mFeedback.get(), aFeedback);
}
NS_IMETHODIMP nsSmtpUrl::SetErrorInfo(nsresult aCode, const nsAString& aText) {
  mErrorCode = aCode;
  mErrorText = aText;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpUrl::GetErrorInfo(nsresult* aCode, nsAString& aText) {
  if (!aCode) return NS_ERROR_NULL_POINTER;
  *aCode = mErrorCode;
  aText = mErrorText;
  return NS_OK;
}
