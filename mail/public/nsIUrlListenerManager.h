// The listener list a mail or news URL keeps: "@zoduvid.ezu/messenger/
// urlListenerManager;1", a new instance per request. The last listener
// registered is called first; after a stop it holds no listeners.
#pragma once

#include "nsISupports.h"

class nsIURI;
class nsIUrlListener;

#define NS_IURLLISTENERMANAGER_IID {0x5bcdb610, 0xd00d, 0x11d2, {0x80, 0x69, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}
#define NS_URLLISTENERMANAGER_CONTRACTID "@zoduvid.ezu/messenger/urlListenerManager;1"

class nsIUrlListenerManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IURLLISTENERMANAGER_IID)
  NS_IMETHOD RegisterListener(nsIUrlListener* aListener) = 0;
  NS_IMETHOD UnRegisterListener(nsIUrlListener* aListener) = 0;
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) = 0;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) = 0;
};
