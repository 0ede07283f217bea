// A news server as the NNTP protocol uses it: its settings and flag
// state, its group list and the connections it keeps.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgNewsFolder;
class nsIMsgWindow;
class nsINNTPProtocol;
class nsIURI;

#define NS_NNTPINCOMINGSERVER_CONTRACTID "@zoduvid.ezu/messenger/server;1?type=nntp"
#define NS_INNTPINCOMINGSERVER_IID {0x325e8bac, 0x7640, 0x4263, {0xa7, 0x35, 0x95, 0x81, 0x40, 0xdd, 0xa2, 0x0b}}

class nsINntpIncomingServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INNTPINCOMINGSERVER_IID)
  NS_IMETHOD GetAlwaysAuthenticate(PRBool* aAlways) = 0;
  NS_IMETHOD SetPostingAllowed(PRBool aAllowed) = 0;
  // Whether the stored credentials have been accepted once.
  NS_IMETHOD GetFlagState(PRBool* aState) = 0;
  NS_IMETHOD SetFlagState(PRBool aState) = 0;
  NS_IMETHOD GetMaxArticles(int32_t* aMax) = 0;
  NS_IMETHOD AddNewsgroupToList(const char* aName) = 0;
  NS_IMETHOD FindGroup(const nsACString& aName, nsIMsgNewsFolder** aFolder) = 0;
  NS_IMETHOD ContainsNewsgroup(const nsACString& aName, PRBool* aContains) = 0;
  NS_IMETHOD SubscribeToNewsgroup(const nsACString& aName) = 0;
  NS_IMETHOD QueryExtension(const char* aExtension, PRBool* aHas) = 0;
  // Seconds since 1970 of the last full list; 0 when none.
  NS_IMETHOD GetLastUpdatedTime(uint32_t* aTime) = 0;
  NS_IMETHOD RemoveConnection(nsINNTPProtocol* aConnection) = 0;
  NS_IMETHOD GroupNotFound(nsIMsgWindow* aWindow, const nsAString& aName, PRBool aOpening) = 0;
  // The newsrc pass: how many groups need counts, the next of them (null
  // when none is left), and the counts a group's GROUP answer gave.
  NS_IMETHOD StartGroupCountsUpdate(int32_t* aTotal) = 0;
  NS_IMETHOD GetFirstGroupNeedingCounts(nsIMsgNewsFolder** aFolder) = 0;
  NS_IMETHOD DisplaySubscribedGroup(nsIMsgNewsFolder* aFolder, int32_t aFirst, int32_t aLast, int32_t aCount) = 0;
  // A free cached connection for aUrl, or a new one.
  NS_IMETHOD GetNntpConnection(nsIURI* aUrl, nsIMsgWindow* aWindow, nsINNTPProtocol** aConnection) = 0;
  // Closes every cached connection.
  NS_IMETHOD CloseCachedConnections() = 0;
};
