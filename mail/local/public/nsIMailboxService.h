// The message service of local folders. Registered under
// NS_MAILBOXSERVICE_CONTRACTID1..3 and as the protocol handler of the
// "mailbox" scheme (NS_MAILBOXSERVICE_CONTRACTID4); its own interface
// starts the parse of a whole folder file.
#pragma once

#include "nsISupports.h"

class nsILocalFile;
class nsIMsgWindow;
class nsIStreamListener;
class nsIURI;
class nsIUrlListener;

#define NS_IMAILBOXSERVICE_IID {0x645d3b65, 0xd597, 0x4eba, {0x8f, 0x87, 0xd6, 0x9a, 0xc9, 0x1e, 0xcb, 0x1f}}
#define NS_MAILBOXSERVICE_CID {0xb17d0457, 0x3141, 0x48ba, {0xa1, 0xea, 0xd6, 0xff, 0xad, 0x5e, 0x3d, 0x24}}
#define NS_MAILBOXSERVICE_CONTRACTID1 "@zoduvid.ezu/messenger/mailboxservice;1"
#define NS_MAILBOXSERVICE_CONTRACTID2 "@zoduvid.ezu/messenger/messageservice;1?type=mailbox"
#define NS_MAILBOXSERVICE_CONTRACTID3 "@zoduvid.ezu/messenger/messageservice;1?type=mailbox-message"
#define NS_MAILBOXSERVICE_CONTRACTID4 "@zoduvid.ezu/network/protocol;1?name=mailbox"

class nsIMailboxService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAILBOXSERVICE_IID)
  // Runs a parse URL over the whole file: its bytes go to aMailboxParser
  // (OnStartRequest, OnDataAvailable..., OnStopRequest); aUrlListener
  // hears the URL start and stop. *aURL (may be null) gets the URL.
  NS_IMETHOD ParseMailbox(nsIMsgWindow* aMsgWindow, nsILocalFile* aMailboxPath, nsIStreamListener* aMailboxParser,
                          nsIUrlListener* aUrlListener, nsIURI** aURL) = 0;
};
