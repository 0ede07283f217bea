// Fetching POP3 mail: builds the run's URL and sink for a server and
// Inbox and runs the protocol on them; also the "pop3" protocol
// information.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "nsError.h"

#include "nsIIOService.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIPop3Service.h"

#define NS_POP3SERVICE_CID {0x3bb459e3, 0xd746, 0x11d2, {0x80, 0x6a, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}

class nsIMsgIncomingServer;
class nsIMsgDBHdr;

// The "pop" protocol handler's flags: no relative URIs, proxies allowed,
// dangerous to load.
constexpr uint32_t kPop3ProtocolFlags = nsIProtocolHandler::URI_NORELATIVE | nsIProtocolHandler::ALLOWS_PROXY |
                                        nsIProtocolHandler::URI_DANGEROUS_TO_LOAD;

class nsPop3Service final : public nsIPop3Service, public nsIMsgProtocolInfo, public nsIProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIPop3IncomingServer* aServer, nsIURI** aURL) override;
  NS_IMETHOD CheckForNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                             nsIPop3IncomingServer* aServer, nsIURI** aURL) override;

  NS_IMETHOD GetDefaultLocalPath(nsILocalFile** aPath) override;
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) override;
  NS_IMETHOD GetServerIID(nsIID** aIID) override;
  NS_IMETHOD GetRequiresUsername(PRBool* aValue) override;
  NS_IMETHOD GetPreflightPrettyNameWithEmailAddress(PRBool* aValue) override;
  NS_IMETHOD GetCanDelete(PRBool* aValue) override;
  NS_IMETHOD GetCanLoginAtStartUp(PRBool* aValue) override;
  NS_IMETHOD GetCanDuplicate(PRBool* aValue) override;
  NS_IMETHOD GetDefaultServerPort(PRBool aIsSecure, int32_t* aPort) override;
  NS_IMETHOD GetCanGetMessages(PRBool* aValue) override;
  NS_IMETHOD GetCanGetIncomingMessages(PRBool* aValue) override;
  NS_IMETHOD GetDefaultDoBiff(PRBool* aValue) override;
  NS_IMETHOD GetShowComposeMsgLink(PRBool* aValue) override;
  NS_IMETHOD GetNeedToBuildSpecialFolderURIs(PRBool* aValue) override;

 private:
  ~nsPop3Service() = default;
  nsresult GetMail(bool aDownload, nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                   nsIPop3IncomingServer* aServer, nsIURI** aURL);
};

// Hooks of the test driver: a mask of the login methods the client may
// use (POP3_HAS_AUTH_* bits), what becomes of alerts when there is no
// window to show them in, and each message once it is delivered.
struct nsPop3DriverHooks {
  uint32_t authMask = ~0u;
  std::function<void(int32_t aId, const std::string& aText)> onAlert;
  // The run's own failure (a text naming the server and the cause).
  std::function<void(nsresult aStatus, const std::string& aText)> onFailure;
  std::function<void(nsIMsgDBHdr*, const std::string& aUidl)> onDelivered;
};
nsPop3DriverHooks& Pop3DriverHooks();
