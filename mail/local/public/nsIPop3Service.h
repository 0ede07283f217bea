// The entry point for fetching POP3 mail into an Inbox.
#pragma once
#include "nsISupports.h"

#define NS_IPOP3SERVICE_IID {0x3bb459e0, 0xd746, 0x11d2, {0x80, 0x6a, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}
#define NS_POP3SERVICE_CONTRACTID "@zoduvid.ezu/messenger/popservice;1"
// Components are looked up by the whole contract ID, so the account type is part of the name:
// "?type=pop3" here, "?type=rss" for feed accounts.
#define NS_POP3INCOMINGSERVER_CONTRACTID "@zoduvid.ezu/messenger/server;1?type=pop3"

class nsIMsgFolder;
class nsIMsgWindow;
class nsIPop3IncomingServer;
class nsIURI;
class nsIUrlListener;

class nsIPop3Service : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPOP3SERVICE_IID)
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIPop3IncomingServer* aServer, nsIURI** aURL) = 0;
  // Takes the same arguments as GetNewMail. By XPCOM convention an interface returned through an
  // out parameter such as aURL carries a reference that the caller must release.
  NS_IMETHOD CheckForNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                             nsIPop3IncomingServer* aServer, nsIURI** aURL) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIPop3Service, NS_IPOP3SERVICE_IID)
