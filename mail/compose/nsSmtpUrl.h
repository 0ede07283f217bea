// The SMTP URL: one delivery's recipients, file, sender and server on the
// mail URL base, which keeps the running state, listeners and feedback.
#pragma once
#include "nsCOMPtr.h"
#include "nsIAuthPrompt.h"
#include "nsIFile.h"
#include "nsIInterfaceRequestor.h"
#include "nsIMsgIdentity.h"
#include "nsIPrompt.h"
#include "nsISmtpServer.h"
#include "nsISmtpUrl.h"
#include "nsMsgMailNewsUrl.h"

// Asks an nsISupports for the class itself (inside this library only).
#define NS_SMTPURL_IMPL_IID {0x6d0e27b4, 0x93a1, 0x4c58, {0xb2, 0x7e, 0x11, 0x4f, 0xc8, 0x5a, 0x30, 0x9d}}

class nsSmtpUrl final : public nsMsgMailNewsUrl, public nsISmtpUrl {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_SMTPURL_IMPL_IID)
  NS_DECL_ISUPPORTS_INHERITED
  nsSmtpUrl() = default;

  NS_IMETHOD GetRecipients(char** aRecipients) override;
  NS_IMETHOD SetRecipients(const char* aRecipients) override;
  NS_IMETHOD GetPostFlag(PRBool* aPostFlag) override;
  NS_IMETHOD SetPostFlag(PRBool aPostFlag) override;
  NS_IMETHOD GetMessageFile(nsIFile** aFile) override;
  NS_IMETHOD SetMessageFile(nsIFile* aFile) override;
  NS_IMETHOD GetRequestDsn(PRBool* aRequestDsn) override;
  NS_IMETHOD SetRequestDsn(PRBool aRequestDsn) override;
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

  // The user name as the server knows it: without the %-escapes of the spec.
  NS_IMETHOD GetUsername(nsACString& aUsername) override;

  // What went wrong, as the protocol found it: the code before the alert
  // replaced it, and the text the alert showed (empty when none).
  void SetErrorInfo(nsresult aCode, const nsAString& aText) {
    mErrorCode = aCode;
    mErrorText = aText;
  }
  void GetErrorInfo(nsresult* aCode, nsAString& aText) const {
    *aCode = mErrorCode;
    aText = mErrorText;
  }

 private:
  ~nsSmtpUrl() override = default;

  nsCString mRecipients;
  PRBool mPostMessage = PR_TRUE;
  PRBool mRequestDSN = PR_FALSE;
  nsCOMPtr<nsIFile> mFile;
  nsCOMPtr<nsIMsgIdentity> mSender;
  nsCOMPtr<nsIPrompt> mPrompt;
  nsCOMPtr<nsIAuthPrompt> mAuthPrompt;
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;
  nsCOMPtr<nsISmtpServer> mServer;
  nsresult mErrorCode = NS_OK;
  nsString mErrorText;
};
