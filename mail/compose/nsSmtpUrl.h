// The SMTP URL: one delivery's recipients, file, sender and server, with
// the running state and listeners every mail URL has.
#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsIAuthPrompt.h"
#include "nsIFile.h"
#include "nsIInterfaceRequestor.h"
#include "nsIMsgIdentity.h"
#include "nsIPrompt.h"
#include "nsISmtpServer.h"
#include "nsISmtpUrl.h"

class nsSmtpUrl final : public nsISmtpUrl, public nsISmtpRunningUrl {
 public:
  NS_DECL_ISUPPORTS
  nsSmtpUrl() = default;

  NS_IMETHOD GetRecipients(char** aRecipients) override;
  NS_IMETHOD SetRecipients(const char* aRecipients) override;
  NS_IMETHOD GetPostMessage(PRBool* aPostMessage) override;
  NS_IMETHOD SetPostMessage(PRBool aPostMessage) override;
  NS_IMETHOD GetPostMessageFile(nsIFile** aFile) override;
  NS_IMETHOD SetPostMessageFile(nsIFile* aFile) override;
  NS_IMETHOD GetRequestDSN(PRBool* aRequestDSN) override;
  NS_IMETHOD SetRequestDSN(PRBool aRequestDSN) override;
  NS_IMETHOD GetSenderIdentity(nsIMsgIdentity** aIdentity) override;
  NS_IMETHOD SetSenderIdentity(nsIMsgIdentity* aIdentity) override;
  NS_IMETHOD GetPrompt(nsIPrompt** aPrompt) override;
  NS_IMETHOD SetPrompt(nsIPrompt* aPrompt) override;
  NS_IMETHOD GetAuthPrompt(nsIAuthPrompt** aAuthPrompt) override;
  NS_IMETHOD SetAuthPrompt(nsIAuthPrompt* aAuthPrompt) override;
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) override;
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) override;
  NS_IMETHOD GetSmtpServer(nsISmtpServer** aServer) override;
  NS_IMETHOD SetSmtpServer(nsISmtpServer* aServer) override;

  NS_IMETHOD SetSpec(const nsACString& aSpec) override;
  NS_IMETHOD GetSpec(nsACString& aSpec) override;
  NS_IMETHOD GetHost(nsACString& aHost) override;
  NS_IMETHOD GetPort(PRInt32* aPort) override;
  NS_IMETHOD GetUsername(nsACString& aUsername) override;
  NS_IMETHOD SetUrlState(PRBool aRunning, nsresult aExitCode) override;
  NS_IMETHOD GetUrlState(PRBool* aRunning) override;
  NS_IMETHOD RegisterListener(nsISmtpUrlListener* aListener) override;
  NS_IMETHOD UnRegisterListener(nsISmtpUrlListener* aListener) override;
  NS_IMETHOD SetStatusFeedback(nsISmtpStatusFeedback* aFeedback) override;
  NS_IMETHOD GetStatusFeedback(nsISmtpStatusFeedback** aFeedback) override;
  NS_IMETHOD SetErrorInfo(nsresult aCode, const nsAString& aText) override;
  NS_IMETHOD GetErrorInfo(nsresult* aCode, nsAString& aText) override;

 private:
  ~nsSmtpUrl() = default;

  nsCString mSpec, mHost, mUsername;
  PRInt32 mPort = -1;
  nsCString mRecipients;
  PRBool mPostMessage = PR_TRUE;
  PRBool mRequestDSN = PR_FALSE;
  PRBool mRunning = PR_FALSE;
  nsCOMPtr<nsIFile> mFile;
  nsCOMPtr<nsIMsgIdentity> mSender;
  nsCOMPtr<nsIPrompt> mPrompt;
  nsCOMPtr<nsIAuthPrompt> mAuthPrompt;
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;
  nsCOMPtr<nsISmtpServer> mServer;
  nsCOMPtr<nsISmtpStatusFeedback> mFeedback;
  std::vector<nsCOMPtr<nsISmtpUrlListener>> mListeners;
  nsresult mErrorCode = NS_OK;
  nsString mErrorText;
};
