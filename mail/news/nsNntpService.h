// The news service: news URLs built and run on a server's connection, the
// news URI forms, the "news" protocol handler and news account facts.
#pragma once

#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsICommandLine.h"
#include "nsIIOService.h"
#include "nsIMsgProtocolInfo.h"
#include "nsINewsMessageUris.h"
#include "nsINntpService.h"

class nsIMsgFolder;
class nsIMsgIncomingServer;
class nsINNTPProtocol;

#define NS_NNTPSERVICE_CID {0x4c9f90e6, 0x1ab3, 0x4d2e, {0x8f, 0x71, 0x05, 0xda, 0x6c, 0x3b, 0x92, 0x4e}}

class nsNntpService final : public nsINntpService,
                            public nsINewsMessageUris,
                            public nsIProtocolHandler,
                            public nsIMsgProtocolInfo,
                            public nsICommandLineHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER
  nsNntpService() = default;

  // nsINntpService
  NS_IMETHOD GenerateNewsHeaderValsForPosting(const char* aNewsgroupsList, char** aNewsgroupsHeaderVal,
                                              char** aNewsHostHeaderVal) override;
  NS_IMETHOD PostMessage(nsIFile* aFile, const char* aNewsgroups, const char* aAccountKey,
                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;

  // nsINewsMessageUris
  NS_IMETHOD DecomposeNewsURI(const char* aUri, nsIMsgFolder** aFolder, nsMsgKey* aKey) override;

  // nsIMsgProtocolInfo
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

  // nsICommandLineHandler: "-news" opens the main window.
  NS_IMETHOD Handle(nsICommandLine* aCommandLine) override;
  NS_IMETHOD GetHelpInfo(nsACString& aHelp) override;

  // Runs aUrl on a connection of its server (0x80550014 while offline).
  nsresult StartNewsUrl(nsIURI* aUrl, nsIMsgWindow* aMsgWindow, nsISupports* aConsumer);
  nsresult FindConnectionForUrl(nsIURI* aUrl, nsIMsgWindow* aMsgWindow, nsINNTPProtocol** aConnection);
  NS_IMETHOD GetCacheSession(nsICacheSession** aSession) override;

 private:
  ~nsNntpService() = default;
  nsresult AddNewsAccountForHost(const nsACString& aHost, bool aSecure, int32_t aPort,
                                 nsIMsgIncomingServer** aServer);
  nsresult FolderForUri(const nsACString& aUri, nsIMsgFolder** aFolder);
  nsresult HostCarryingGroup(const nsACString& aGroup, nsACString& aHost);
  nsresult PostingUrlForAccount(const char* aAccountKey, nsACString& aUrl);

  nsCOMPtr<nsICacheSession> mCacheSession;
};
