// The movemail account type: mail the local delivery left in the user's
// spool file is moved into the account's Inbox.
#pragma once
#include "nsISupports.h"

#define NS_IMOVEMAILSERVICE_IID {0x4bf4a4b4, 0x3c8f, 0x4e6a, {0x9d, 0x0e, 0x51, 0x2b, 0x7d, 0x64, 0x3a, 0x91}}
#define NS_MOVEMAILSERVICE_CONTRACTID "@zoduvid.ezu/messenger/movemailservice;1"
#define NS_MOVEMAILINCOMINGSERVER_CONTRACTID "@zoduvid.ezu/messenger/server;1?type=movemail"

class nsIMsgFolder;
class nsIMsgIncomingServer;
class nsIMsgWindow;
class nsIURI;
class nsIUrlListener;

class nsIMovemailService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMOVEMAILSERVICE_IID)
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIMsgIncomingServer* aServer, nsIURI** aURL) = 0;
  NS_IMETHOD CheckForNewMail(nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox, nsIMsgIncomingServer* aServer,
                             nsIURI** aURL) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMovemailService, NS_IMOVEMAILSERVICE_IID)
