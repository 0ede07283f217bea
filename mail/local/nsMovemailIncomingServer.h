// The movemail account's server: a local store filled from the spool.
#pragma once

#include "nsINoIncomingServer.h"
#include "nsMsgIncomingServer.h"

#define NS_MOVEMAILINCOMINGSERVER_CID {0x6eddc7e8, 0x1dd2, 0x11b2, {0x9d, 0x44, 0xd5, 0x6f, 0x13, 0x2a, 0x0c, 0x58}}

// Two bases bring in nsISupports; reference counting is the one inherited from
// nsMsgIncomingServer, and nsILocalMailIncomingServer is added to the interface map.
class nsMovemailIncomingServer final : public nsMsgIncomingServer, public nsILocalMailIncomingServer {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD CreateDefaultMailboxes(nsIFile* aDirectory) override;
  NS_IMETHOD SetFlagsOnDefaultMailboxes() override;
  // Passes this object to the movemail service as the server to fetch for.
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIURI** aResult) override;

  NS_IMETHOD PerformBiff(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetAccountManagerChrome(nsAString& aChrome) override;
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  // This getter and the four after it are generated by TW_MOVEMAIL_SERVER_ANSWER as constants.
  NS_IMETHOD GetIsSecureServer(PRBool* aValue) override;
  NS_IMETHOD GetDownloadMessagesAtStartup(PRBool* aValue) override;
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override;
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) override;
  NS_IMETHOD GetPasswordPromptRequired(PRBool* aValue) override;

 private:
  // Private, since the object's lifetime belongs to its reference count.
  ~nsMovemailIncomingServer() override = default;
};
