// One outgoing server over the preference branch "mail.smtpserver." + key
// + ".", with "mail.smtpserver.default." as fallback for some values.
#pragma once
#include "nsCOMPtr.h"
#include "nsIPrefBranch.h"
#include "nsISmtpServer.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

class nsIMsgIncomingServer;

#define NS_SMTPSERVER_CID {0x60dc861a, 0x56ce, 0x11d3, {0x9f, 0x38, 0x00, 0x60, 0x08, 0x3c, 0x0c, 0xee}}

class nsSmtpServer final : public nsISmtpServer, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  nsSmtpServer();

  NS_IMETHOD GetKey(char** aKey) override;
  NS_IMETHOD SetKey(const char* aKey) override;
  NS_IMETHOD GetDescription(char** aDescription) override;
  NS_IMETHOD SetDescription(const char* aDescription) override;
  NS_IMETHOD GetHostname(char** aHostname) override;
  NS_IMETHOD SetHostname(const char* aHostname) override;
  NS_IMETHOD GetPort(PRInt32* aPort) override;
  NS_IMETHOD SetPort(PRInt32 aPort) override;
  NS_IMETHOD GetUsername(char** aUsername) override;
  NS_IMETHOD SetUsername(const char* aUsername) override;
  NS_IMETHOD GetPassword(char** aPassword) override;
  NS_IMETHOD SetPassword(const char* aPassword) override;
  NS_IMETHOD GetDisplayname(char** aDisplayname) override;
  NS_IMETHOD GetAuthMethod(PRInt32* aAuthMethod) override;
  NS_IMETHOD SetAuthMethod(PRInt32 aAuthMethod) override;
  NS_IMETHOD GetUseSecAuth(PRBool* aUseSecAuth) override;
  NS_IMETHOD SetUseSecAuth(PRBool aUseSecAuth) override;
  NS_IMETHOD GetTrySecAuth(PRBool* aTrySecAuth) override;
  NS_IMETHOD SetTrySecAuth(PRBool aTrySecAuth) override;
  NS_IMETHOD GetTrySSL(PRInt32* aTrySSL) override;
  NS_IMETHOD SetTrySSL(PRInt32 aTrySSL) override;
  NS_IMETHOD GetHelloArgument(char** aHelloArgument) override;
  NS_IMETHOD GetServerURI(char** aServerURI) override;
  NS_IMETHOD GetPasswordWithUI(const PRUnichar* aPromptString, const PRUnichar* aPromptTitle,
                               nsIAuthPrompt* aDialog, char** aPassword) override;
  NS_IMETHOD GetUsernamePasswordWithUI(const PRUnichar* aPromptString, const PRUnichar* aPromptTitle,
                                       nsIAuthPrompt* aDialog, char** aUsername, char** aPassword) override;
  NS_IMETHOD ForgetPassword() override;
  NS_IMETHOD ClearAllValues() override;

 private:
  ~nsSmtpServer() override = default;
  nsresult ServerURI(nsCString& aURI);
  // The incoming server whose password this one borrows, if any.
  nsCOMPtr<nsIMsgIncomingServer> LendingServer();
  char* CharPref(const char* aName, bool aFallback);
  PRInt32 IntPref(const char* aName, PRInt32 aDefault);

  nsCString mKey;
  bool mHasKey = false;
  nsCOMPtr<nsIPrefBranch> mPrefBranch;
  nsCOMPtr<nsIPrefBranch> mDefPrefBranch;
  nsCString mPassword;
  bool mLogonFailed = false;
};

// Domain matching lends an incoming server's password to an SMTP server on
// a host of the same domain: both host names cut before their first ".".
// A cut of fewer than two labels (".com") never matches.
bool SmtpHostDomainsMatch(const nsACString& aSmtpHost, const nsACString& aIncomingHost);
