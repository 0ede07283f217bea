// The request object of one SMTP delivery ("smtp://[user@]host[:port]"),
// and what sending hands it until the shared mail URL base and the status
// feedback of the other parts land: nsISmtpRunningUrl (running state,
// listeners, host), nsISmtpUrlListener and nsISmtpStatusFeedback.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ISMTPURL_IID {0x2a9b3f0c, 0x61d4, 0x4b8e, {0x8c, 0x51, 0x0e, 0x73, 0x9a, 0x24, 0xd6, 0x1b}}
#define NS_ISMTPRUNNINGURL_IID {0x7f10c2aa, 0x3e55, 0x4d9b, {0xa1, 0x0c, 0x52, 0x88, 0x6e, 0x07, 0x91, 0x3d}}
#define NS_ISMTPURLLISTENER_IID {0xc4e1a7d2, 0x0b93, 0x4f61, {0x9d, 0x2e, 0x71, 0x35, 0xb8, 0x40, 0x6c, 0x0a}}
#define NS_ISMTPSTATUSFEEDBACK_IID {0x0e6c5a31, 0xd2f8, 0x47b4, {0x86, 0x19, 0xa4, 0x5d, 0x30, 0xcb, 0x12, 0xe7}}
#define NS_SMTPURL_CONTRACTID "@zoduvid.ezu/messengercompose/smtpurl;1"
#define NS_SMTPURL_CID {0xbe59dbf0, 0x2812, 0x11d3, {0x80, 0xa3, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}

class nsIFile;
class nsIPrompt;
class nsIAuthPrompt;
class nsIInterfaceRequestor;
class nsIMsgIdentity;
class nsISmtpServer;


class nsISmtpStatusFeedback : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMTPSTATUSFEEDBACK_IID)
  NS_IMETHOD ShowStatusString(const PRUnichar* aStatus) = 0;
};

class nsISmtpUrlListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMTPURLLISTENER_IID)
  NS_IMETHOD OnStartRunningUrl(nsISupports* aUrl) = 0;
  NS_IMETHOD OnStopRunningUrl(nsISupports* aUrl, nsresult aExitCode) = 0;
};

class nsISmtpUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMTPURL_IID)
  // Comma-separated header form; the stored copy is %XX-decoded.
  NS_IMETHOD GetRecipients(char** aRecipients) = 0;
  NS_IMETHOD SetRecipients(const char* aRecipients) = 0;
  NS_IMETHOD GetPostMessage(PRBool* aPostMessage) = 0;
  NS_IMETHOD SetPostMessage(PRBool aPostMessage) = 0;
  NS_IMETHOD GetPostMessageFile(nsIFile** aFile) = 0;
  NS_IMETHOD SetPostMessageFile(nsIFile* aFile) = 0;
  NS_IMETHOD GetRequestDSN(PRBool* aRequestDSN) = 0;
  NS_IMETHOD SetRequestDSN(PRBool aRequestDSN) = 0;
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

class nsISmtpRunningUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMTPRUNNINGURL_IID)
  NS_IMETHOD SetSpec(const nsACString& aSpec) = 0;
  NS_IMETHOD GetSpec(nsACString& aSpec) = 0;
  // Without brackets for an IPv6 literal.
  NS_IMETHOD GetHost(nsACString& aHost) = 0;
  NS_IMETHOD GetPort(PRInt32* aPort) = 0;
  NS_IMETHOD GetUsername(nsACString& aUsername) = 0;
  // Tells the listeners: start when running, stop with aExitCode otherwise.
  NS_IMETHOD SetUrlState(PRBool aRunning, nsresult aExitCode) = 0;
  NS_IMETHOD GetUrlState(PRBool* aRunning) = 0;
  NS_IMETHOD RegisterListener(nsISmtpUrlListener* aListener) = 0;
  NS_IMETHOD UnRegisterListener(nsISmtpUrlListener* aListener) = 0;
  NS_IMETHOD SetStatusFeedback(nsISmtpStatusFeedback* aFeedback) = 0;
  NS_IMETHOD GetStatusFeedback(nsISmtpStatusFeedback** aFeedback) = 0;
  // What went wrong, as the protocol found it: the code before the alert
  // replaced it, and the text the alert showed (empty when none).
  NS_IMETHOD SetErrorInfo(nsresult aCode, const nsAString& aText) = 0;
  NS_IMETHOD GetErrorInfo(nsresult* aCode, nsAString& aText) = 0;
};
