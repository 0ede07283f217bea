// The interface of a POP3 account's server: its download settings, the
// protocol running for it, and the UIDLs queued to be marked (deleted,
// fetched or kept) on the server at the next connection.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgFolder;
class nsIMsgWindow;
class nsIPop3Protocol;
class nsISupportsArray;
class nsIUrlListener;

#define NS_IPOP3INCOMINGSERVER_IID {0xfc67f5c9, 0xc8bb, 0x46c1, {0x90, 0xcb, 0x1e, 0x75, 0x2e, 0xcc, 0xeb, 0x19}}

class nsIPop3IncomingServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPOP3INCOMINGSERVER_IID)

  NS_IMETHOD GetLeaveMessagesOnServer(PRBool* aValue) = 0;
  NS_IMETHOD SetLeaveMessagesOnServer(PRBool aValue) = 0;
  NS_IMETHOD GetHeadersOnly(PRBool* aValue) = 0;
  NS_IMETHOD SetHeadersOnly(PRBool aValue) = 0;
  NS_IMETHOD GetDeleteMailLeftOnServer(PRBool* aValue) = 0;
  NS_IMETHOD SetDeleteMailLeftOnServer(PRBool aValue) = 0;
  NS_IMETHOD GetAuthLogin(PRBool* aValue) = 0;
  NS_IMETHOD SetAuthLogin(PRBool aValue) = 0;
  NS_IMETHOD GetDotFix(PRBool* aValue) = 0;
  NS_IMETHOD SetDotFix(PRBool aValue) = 0;
  NS_IMETHOD GetPop3CapabilityFlags(uint32_t* aFlags) = 0;
  NS_IMETHOD SetPop3CapabilityFlags(uint32_t aFlags) = 0;
  NS_IMETHOD GetDeleteByAgeFromServer(PRBool* aValue) = 0;
  NS_IMETHOD SetDeleteByAgeFromServer(PRBool aValue) = 0;
  NS_IMETHOD GetNumDaysToLeaveOnServer(int32_t* aDays) = 0;
  NS_IMETHOD SetNumDaysToLeaveOnServer(int32_t aDays) = 0;
  NS_IMETHOD GetRunningProtocol(nsIPop3Protocol** aProtocol) = 0;
  NS_IMETHOD SetRunningProtocol(nsIPop3Protocol* aProtocol) = 0;
  // aMark: 1 delete, 2 fetch the body, anything else keep.
  NS_IMETHOD AddUidlToMark(const char* aUidl, int32_t aMark) = 0;
  // Applies the queued marks to the stored UIDL state.
  NS_IMETHOD MarkMessages() = 0;
  NS_IMETHOD GetAuthenticated(PRBool* aValue) = 0;
  NS_IMETHOD SetAuthenticated(PRBool aValue) = 0;
  NS_IMETHOD GetDeferredToAccount(nsACString& aKey) = 0;
  NS_IMETHOD SetDeferredToAccount(const nsACString& aKey) = 0;
  NS_IMETHOD GetDeferGetNewMail(PRBool* aValue) = 0;
  NS_IMETHOD SetDeferGetNewMail(PRBool aValue) = 0;
  NS_IMETHOD DownloadMailFromServers(nsISupportsArray* aServers, nsIMsgWindow* aMsgWindow, nsIMsgFolder* aFolder,
                                     nsIUrlListener* aUrlListener) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIPop3IncomingServer, NS_IPOP3INCOMINGSERVER_IID)
