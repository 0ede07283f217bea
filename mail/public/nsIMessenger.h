// The messenger of a window as the message views use it: showing a
// message or URL in the message pane, and the navigation history (pairs
// of message URI and folder URI, oldest first).
#pragma once
#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgDBHdr;
class nsIMsgWindow;

#define NS_IMESSENGER_IID {0x5c1e2d7a, 0x93b4, 0x4f61, {0x8a, 0x0e, 0x27, 0xd4, 0x61, 0xc9, 0x3b, 0x85}}
#define NS_MESSENGER_CONTRACTID "@zoduvid.ezu/messenger/messenger;1"

class nsIMessenger : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMESSENGER_IID)
  NS_IMETHOD OpenURL(const nsACString& aURL) = 0;
  NS_IMETHOD LoadURL(nsIMsgWindow* aWindow, const nsACString& aURL) = 0;
  // The history flattened: message URI, folder URI, message URI, ...
  // The array and its strings are the caller's (NS_Free each, then it).
  NS_IMETHOD GetNavigateHistory(uint32_t* aCount, char*** aHistory) = 0;
  NS_IMETHOD GetNavigatePos(int32_t* aPos) = 0;
  NS_IMETHOD SetNavigatePos(int32_t aPos) = 0;
  // aPos counts pairs from the start (0 the oldest).
  NS_IMETHOD GetFolderUriAtNavigatePos(int32_t aPos, nsACString& aFolderURI) = 0;
  NS_IMETHOD GetMsgUriAtNavigatePos(int32_t aPos, nsACString& aMsgURI) = 0;
  NS_IMETHOD MsgHdrFromURI(const nsACString& aURI, nsIMsgDBHdr** aHdr) = 0;
};
