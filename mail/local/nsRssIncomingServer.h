// The RSS account's server and the protocol information of its type.
#pragma once

#include "nsIFolderListener.h"
#include "nsIMsgProtocolInfo.h"
#include "nsINoIncomingServer.h"
#include "nsIRssIncomingServer.h"
#include "nsMsgIncomingServer.h"

#define NS_RSSINCOMINGSERVER_CID {0x3a874285, 0x5520, 0x41a0, {0xbc, 0xda, 0xa3, 0xde, 0xe3, 0xdb, 0xf4, 0xf3}}
#define NS_RSSSERVICE_CID {0x44aef4ce, 0x475b, 0x42e3, {0xbc, 0x42, 0x7a, 0xc2, 0x3b, 0x3a, 0x3d, 0x7b}}

class nsRssIncomingServer final : public nsMsgIncomingServer,
                                  public nsIRssIncomingServer,
                                  public nsILocalMailIncomingServer,
                                  public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIFOLDERLISTENER
  nsRssIncomingServer();

  NS_IMETHOD GetSubscriptionsDataSourcePath(nsIFile** aPath) override;
  NS_IMETHOD GetFeedItemsDataSourcePath(nsIFile** aPath) override;
  NS_IMETHOD CreateDefaultMailboxes(nsIFile* aDirectory) override;
  NS_IMETHOD SetFlagsOnDefaultMailboxes() override;
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aFolder,
                        nsIURI** aResult) override;

  NS_IMETHOD GetAccountManagerChrome(nsAString& aChrome) override;
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  NS_IMETHOD PerformBiff(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) override;
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override;
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) override;
  NS_IMETHOD GetSupportsDiskSpace(PRBool* aValue) override;

 private:
  ~nsRssIncomingServer() override;
  nsresult DataFile(const char* aName, nsIFile** aPath);
  static int32_t sServerCount;
};

class nsRssService final : public nsIMsgProtocolInfo {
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
  ~nsRssService() = default;
};
