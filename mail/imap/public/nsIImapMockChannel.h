// The channel the platform gets for an "imap:" URL: it owns no socket and
// serves the message from the memory cache, or runs the URL on one of the
// server's connections, which then feeds the channel's listener.
#pragma once
#include "nsIChannel.h"

class nsIImapProtocol;
class nsIStreamListener;

#define NS_IIMAPMOCKCHANNEL_IID {0x2b9b7c4e, 0x8e15, 0x4f5d, {0x9d, 0x43, 0x7a, 0x06, 0x3c, 0x11, 0xe2, 0x58}}

class nsIImapMockChannel : public nsIChannel {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPMOCKCHANNEL_IID)
  NS_IMETHOD SetURI(nsIURI* aUrl) = 0;
  // Ends the channel: a cached read is recorded as ended, else the cache
  // entry is validated; the listener is dropped.
  NS_IMETHOD Close() = 0;
  NS_IMETHOD SetImapProtocol(nsIImapProtocol* aProtocol) = 0;
  NS_IMETHOD GetChannelListener(nsIStreamListener** aListener) = 0;
  NS_IMETHOD GetChannelContext(nsISupports** aContext) = 0;
  NS_IMETHOD SetSecurityInfo(nsISupports* aSecurityInfo) = 0;
};
