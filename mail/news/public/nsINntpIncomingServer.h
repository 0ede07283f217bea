// A news server as the NNTP protocol uses it: its settings and flag
// state, its group list and the connections it keeps.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgNewsFolder;
class nsIMsgWindow;
class nsINNTPProtocol;

#define NS_INNTPINCOMINGSERVER_IID {0x0c7b54e2, 0x8d19, 0x4a63, {0xb5, 0x70, 0x2e, 0x9c, 0x41, 0x6f, 0xd8, 0x33}}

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
};
