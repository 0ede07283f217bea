// One connection to a news server, running one news URL at a time.
#pragma once

#include "nsISupports.h"

// Lets a news server manage a connection without knowing its class: nsINntpIncomingServer hands
// one out from GetNntpConnection and takes it back in RemoveConnection. The busy and cached flags
// can be set from outside, so their users must keep them true.
class nsIMsgFolder;
class nsIMsgWindow;
class nsIURI;

#define NS_INNTPPROTOCOL_IID {0x6f2d9b84, 0x1a3e, 0x47c5, {0x8d, 0x62, 0x3c, 0x0b, 0xe9, 0x75, 0x14, 0xaa}}

class nsINNTPProtocol : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INNTPPROTOCOL_IID)
  NS_IMETHOD GetIsBusy(PRBool* aBusy) = 0;
  NS_IMETHOD SetIsBusy(PRBool aBusy) = 0;
  NS_IMETHOD LoadNewsUrl(nsIURI* aUrl, nsISupports* aConsumer) = 0;
  NS_IMETHOD Initialize(nsIURI* aUrl, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD GetLastActiveTimeStamp(int64_t* aTime) = 0;
  NS_IMETHOD GetIsCachedConnection(PRBool* aCached) = 0;
  NS_IMETHOD SetIsCachedConnection(PRBool aCached) = 0;
  NS_IMETHOD GetCurrentFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD CloseConnection() = 0;
};
