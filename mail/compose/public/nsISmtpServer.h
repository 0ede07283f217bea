// One outgoing (SMTP) server: its settings under "mail.smtpserver." + key
// + ".", its password in memory, and its name in the password store.
// Text out-parameters are NS_Alloc'ed (NS_Free); a null text means unset.
#pragma once
#include "nsISupports.h"

#define NS_ISMTPSERVER_IID {0x5b3d9b9e, 0x2a61, 0x4c0e, {0x9f, 0x43, 0x6d, 0x1e, 0x27, 0x88, 0xa0, 0x5c}}
#define NS_SMTPSERVER_CONTRACTID "@zoduvid.ezu/messenger/smtp/server;1"

class nsIAuthPrompt;

class nsISmtpServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMTPSERVER_IID)

  NS_IMETHOD GetKey(char** aKey) = 0;
  NS_IMETHOD SetKey(const char* aKey) = 0;
  NS_IMETHOD GetDescription(char** aDescription) = 0;
  NS_IMETHOD SetDescription(const char* aDescription) = 0;
  NS_IMETHOD GetHostname(char** aHostname) = 0;
  NS_IMETHOD SetHostname(const char* aHostname) = 0;
  NS_IMETHOD GetPort(PRInt32* aPort) = 0;
  NS_IMETHOD SetPort(PRInt32 aPort) = 0;
  NS_IMETHOD GetUsername(char** aUsername) = 0;
  NS_IMETHOD SetUsername(const char* aUsername) = 0;
  NS_IMETHOD GetPassword(char** aPassword) = 0;
  NS_IMETHOD SetPassword(const char* aPassword) = 0;
  NS_IMETHOD GetDisplayname(char** aDisplayname) = 0;
  // 0 none, 1 name and password.
  NS_IMETHOD GetAuthMethod(PRInt32* aAuthMethod) = 0;
  NS_IMETHOD SetAuthMethod(PRInt32 aAuthMethod) = 0;
  NS_IMETHOD GetUseSecAuth(PRBool* aUseSecAuth) = 0;
  NS_IMETHOD SetUseSecAuth(PRBool aUseSecAuth) = 0;
  NS_IMETHOD GetTrySecAuth(PRBool* aTrySecAuth) = 0;
  NS_IMETHOD SetTrySecAuth(PRBool aTrySecAuth) = 0;
  // 0 plain, 1 STARTTLS when offered, 2 STARTTLS required, 3 SSL.
  NS_IMETHOD GetTrySSL(PRInt32* aTrySSL) = 0;
  NS_IMETHOD SetTrySSL(PRInt32 aTrySSL) = 0;
  NS_IMETHOD GetHelloArgument(char** aHelloArgument) = 0;
  NS_IMETHOD GetServerURI(char** aServerURI) = 0;
  // A null password with success: the user cancelled.
  NS_IMETHOD GetPasswordWithUI(const PRUnichar* aPromptString, const PRUnichar* aPromptTitle,
                               nsIAuthPrompt* aDialog, char** aPassword) = 0;
  NS_IMETHOD GetUsernamePasswordWithUI(const PRUnichar* aPromptString, const PRUnichar* aPromptTitle,
                                       nsIAuthPrompt* aDialog, char** aUsername, char** aPassword) = 0;
  NS_IMETHOD ForgetPassword() = 0;
  NS_IMETHOD ClearAllValues() = 0;
};
