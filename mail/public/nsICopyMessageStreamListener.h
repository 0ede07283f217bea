// "@zoduvid.ezu/messenger/copymessagestreamlistener;1": the stream
// listener a message service feeds with one message-copy URL's bytes; it
// passes them on to the destination's nsICopyMessageListener.
#pragma once

#include "MailNewsTypes.h"
#include "nsISupports.h"

class nsICopyMessageListener;
class nsIMsgFolder;

#define NS_ICOPYMESSAGESTREAMLISTENER_IID \
  {0x4f27ea0c, 0xeccd, 0x4c3a, {0xb4, 0x22, 0x5e, 0xd9, 0xac, 0xe0, 0x41, 0x58}}
#define NS_COPYMESSAGESTREAMLISTENER_CONTRACTID "@zoduvid.ezu/messenger/copymessagestreamlistener;1"

class nsICopyMessageStreamListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOPYMESSAGESTREAMLISTENER_IID)
  NS_IMETHOD Init(nsIMsgFolder* aSrcFolder, nsICopyMessageListener* aDestination, nsISupports* aListenerData) = 0;
  NS_IMETHOD StartMessage() = 0;
  NS_IMETHOD EndMessage(nsMsgKey aKey) = 0;
  // aUrl: the message-copy URL that ended with aStatus.
  NS_IMETHOD EndCopy(nsISupports* aUrl, nsresult aStatus) = 0;
};

#define NS_DECL_NSICOPYMESSAGESTREAMLISTENER                                                                \
  NS_IMETHOD Init(nsIMsgFolder* aSrcFolder, nsICopyMessageListener* aDestination, nsISupports* aListenerData) \
      override;                                                                                             \
  NS_IMETHOD StartMessage() override;                                                                       \
  NS_IMETHOD EndMessage(nsMsgKey aKey) override;                                                            \
  NS_IMETHOD EndCopy(nsISupports* aUrl, nsresult aStatus) override;
