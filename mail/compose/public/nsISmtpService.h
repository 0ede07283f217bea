// The list of outgoing servers, the default one, and delivery of a message
// file ("@zoduvid.ezu/messengercompose/smtp;1").
#pragma once
#include "nsISupports.h"

#define NS_ISMTPSERVICE_IID {0x8e9a7c57, 0xcee1, 0x46f2, {0xa0, 0x3b, 0x14, 0xfa, 0xc3, 0x08, 0x67, 0x06}}
#define NS_SMTPSERVICE_CID {0x5b6419f1, 0xca9b, 0x11d2, {0x80, 0x63, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}
#define NS_SMTPSERVICE_CONTRACTID "@zoduvid.ezu/messengercompose/smtp;1"
#define NS_MAILTOHANDLER_CONTRACTID "@zoduvid.ezu/network/protocol;1?name=mailto"

class nsIFile;
class nsIMsgIdentity;
class nsIInterfaceRequestor;
class nsIRequest;
class nsISimpleEnumerator;
class nsISmtpServer;
class nsIMsgStatusFeedback;
class nsIUrlListener;

class nsISmtpService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMTPSERVICE_IID)
  NS_IMETHOD SendMailMessage(nsIFile* aFile, const char* aRecipients, nsIMsgIdentity* aIdentity,
                             const char* aPassword, nsIUrlListener* aUrlListener,
                             nsIMsgStatusFeedback* aStatusFeedback, nsIInterfaceRequestor* aCallbacks,
                             PRBool aRequestDSN, nsISupports** aURL, nsIRequest** aRequest) = 0;
  NS_IMETHOD GetSmtpServerByIdentity(nsIMsgIdentity* aIdentity, nsISmtpServer** aServer) = 0;
  NS_IMETHOD GetSmtpServers(nsISimpleEnumerator** aServers) = 0;
  NS_IMETHOD GetDefaultServer(nsISmtpServer** aServer) = 0;
  NS_IMETHOD SetDefaultServer(nsISmtpServer* aServer) = 0;
  NS_IMETHOD GetSessionDefaultServer(nsISmtpServer** aServer) = 0;
  NS_IMETHOD SetSessionDefaultServer(nsISmtpServer* aServer) = 0;
  NS_IMETHOD CreateSmtpServer(nsISmtpServer** aServer) = 0;
  NS_IMETHOD FindServer(const char* aUsername, const char* aHostname, nsISmtpServer** aServer) = 0;
  NS_IMETHOD GetServerByKey(const char* aKey, nsISmtpServer** aServer) = 0;
  NS_IMETHOD DeleteSmtpServer(nsISmtpServer* aServer) = 0;
};

// Registers the SMTP service, server and URL components.
nsresult NS_RegisterComposeModule();
