// The movemail service and the protocol information of its type.
#pragma once

#include <functional>
#include <string>
#include "nsCOMPtr.h"
#include "nsIMovemailService.h"
#include "nsIMsgProtocolInfo.h"
#include "nsStringAPI.h"

class nsIMsgDBHdr;

#define NS_MOVEMAILSERVICE_CID {0x0e4db62e, 0x1dd2, 0x11b2, {0x9a, 0x6c, 0xb6, 0x5e, 0x8e, 0x7b, 0x7d, 0x43}}

#define MOVEMAIL_SPOOL_FILE_NOT_FOUND 4033
#define MOVEMAIL_SPOOL_FILE_LOCKED 4034
#define MOVEMAIL_CANT_DELETE_LOCK 4035
#define MOVEMAIL_CANT_TRUNCATE_SPOOL_FILE 4036
#define MOVEMAIL_SPOOL_FILE_NOT_FOUND_NO_PATH 4037
// Writing the Inbox failed (a full disk): the spool was left as it was.
#define MOVEMAIL_CANT_WRITE_INBOX 4006

// Hooks of the test driver: an alert with no window to show it in, and
// each message moved into the Inbox once the spool is emptied.
struct nsMovemailDriverHooks {
  std::function<void(int32_t aId, const std::string& aText)> onAlert;
  std::function<void(nsIMsgDBHdr* aHdr)> onMoved;
};
nsMovemailDriverHooks& MovemailDriverHooks();

class nsMovemailService final : public nsIMovemailService, public nsIMsgProtocolInfo {
 public:
  NS_DECL_ISUPPORTS
  nsMovemailService();

  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIMsgIncomingServer* aServer, nsIURI** aURL) override;
  NS_IMETHOD CheckForNewMail(nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox, nsIMsgIncomingServer* aServer,
                             nsIURI** aURL) override;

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
  ~nsMovemailService() = default;
  nsresult MoveSpool(nsIMsgIncomingServer* aServer, const std::string& aSpool);
  void Alert(int32_t aId, const std::string& aParam);

  nsCOMPtr<nsIMsgWindow> mMsgWindow;
};
