// The request object of one SMTP delivery ("smtp://[user@]host[:port]"):
// a mail URL (running state, listeners, status feedback) that also carries
// what the delivery needs.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ISMTPURL_IID {0x2a9b3f0c, 0x61d4, 0x4b8e, {0x8c, 0x51, 0x0e, 0x73, 0x9a, 0x24, 0xd6, 0x1b}}
#define NS_SMTPURL_CONTRACTID "@zoduvid.ezu/messengercompose/smtpurl;1"
#define NS_SMTPURL_CID {0xbe59dbf0, 0x2812, 0x11d3, {0x80, 0xa3, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}

class nsIFile;
class nsIPrompt;
class nsIAuthPrompt;
class nsIInterfaceRequestor;
class nsIMsgIdentity;
class nsISmtpServer;

class nsISmtpUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMTPURL_IID)
  // Comma-separated header form; the stored copy is %XX-decoded.
  NS_IMETHOD GetRecipients(char** aRecipients) = 0;
  NS_IMETHOD SetRecipients(const char* aRecipients) = 0;
  NS_IMETHOD GetPostFlag(PRBool* aPostFlag) = 0;
  NS_IMETHOD SetPostFlag(PRBool aPostFlag) = 0;
  NS_IMETHOD GetMessageFile(nsIFile** aFile) = 0;
  NS_IMETHOD SetMessageFile(nsIFile* aFile) = 0;
  NS_IMETHOD GetRequestDsn(PRBool* aRequestDsn) = 0;
  NS_IMETHOD SetRequestDsn(PRBool aRequestDsn) = 0;
  NS_IMETHOD GetSenderIdentity(nsIMsgIdentity** aIdentity) = 0;
  NS_IMETHOD SetSenderIdentity(nsIMsgIdentity* aIdentity) = 0;
  NS_IMETHOD GetPrompt(nsIPrompt** aPrompt) = 0;
  NS_IMETHOD SetPrompt(nsIPrompt* aPrompt) = 0;
  NS_IMETHOD GetAuthPrompt(nsIAuthPrompt** aAuthPrompt) = 0;
  NS_IMETHOD SetAuthPrompt(nsIAuthPrompt* aAuthPrompt) = 0;
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) = 0;
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;
  NS_IMETHOD GetSmtpServer(nsISmtpServer** aServer) = 0;
  NS_IMETHOD SetSmtpServer(nsISmtpServer* aServer) = 0;
};
