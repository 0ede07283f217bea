// The "none" server of Local Folders and its protocol information.
#pragma once

#include "nsIMsgProtocolInfo.h"
#include "nsINoIncomingServer.h"
#include "nsMsgIncomingServer.h"

// Class IDs have to stay unique among components, since lookups go by their value.
#define NS_NOINCOMINGSERVER_CID {0xca5ffe7e, 0x5f47, 0x11d3, {0x9a, 0x51, 0x00, 0x4f, 0x05, 0x82, 0x6b, 0x4a}}
#define NS_NONESERVICE_CID {0x75b63b46, 0x1dd2, 0x11b2, {0x9d, 0x6e, 0xe8, 0x35, 0x41, 0x6b, 0x10, 0x0e}}
#define NS_NONESERVICE_CONTRACTID "@zoduvid.ezu/messenger/noneservice;1"

// Joins the general account behaviour of nsMsgIncomingServer with the two interfaces of a server
// that only has local folders.
class nsNoIncomingServer final : public nsMsgIncomingServer,
                                 public nsINoIncomingServer,
                                 public nsILocalMailIncomingServer {
 public:
  // Several bases declare AddRef and Release; all of them share the count kept in
  // nsMsgIncomingServer.
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD CopyDefaultMessages(const char* aFolderNameOnDisk, nsIFile* aParentDir) override;
  NS_IMETHOD CreateDefaultMailboxes(nsIFile* aDirectory) override;
  NS_IMETHOD SetFlagsOnDefaultMailboxes() override;
  // Fetches through the first server deferred to this one; with none it only tells aUrlListener
  // that it is done.
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIURI** aResult) override;

  NS_IMETHOD GetAccountManagerChrome(nsAString& aChrome) override;
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) override;
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override;
  // Not a plain getter: it can save a directory it finds through SetLocalPath.
  NS_IMETHOD GetLocalPath(nsILocalFile** aPath) override;

 private:
  // Private, so that outside code ends the object through Release and cannot delete it directly.
  ~nsNoIncomingServer() override = default;
};

// Holds no data of its own: the answers are constants, except the default local path, which lives
// in preferences.
class nsNoneService final : public nsIMsgProtocolInfo {
 public:
  NS_DECL_ISUPPORTS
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
  ~nsNoneService() = default;
};
