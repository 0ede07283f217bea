// The account-level object of a POP3 account.
#pragma once
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsINoIncomingServer.h"
#include "nsIPop3IncomingServer.h"
#include "nsIPop3Protocol.h"
#include "nsIMsgWindow.h"
#include "nsIUrlListener.h"
#include "nsMsgIncomingServer.h"

#define NS_POP3INCOMINGSERVER_CID {0xd2876e51, 0xe62c, 0x11d2, {0xb7, 0xfc, 0x00, 0x80, 0x5f, 0x05, 0xff, 0xa5}}

class nsIMutableArray;
class nsISupportsArray;

// Combines the generic incoming server with the POP3 and local-mail interfaces in one object.
// Reference counting comes from nsMsgIncomingServer, which is why the destructor is private and an
// instance goes away through Release, not through delete.
class nsPop3IncomingServer final : public nsMsgIncomingServer,
                                   public nsIPop3IncomingServer,
                                   public nsILocalMailIncomingServer {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsPop3IncomingServer();

  // nsIPop3IncomingServer
  NS_IMETHOD GetLeaveMessagesOnServer(PRBool* aValue) override;
  NS_IMETHOD SetLeaveMessagesOnServer(PRBool aValue) override;
  NS_IMETHOD GetHeadersOnly(PRBool* aValue) override;
  NS_IMETHOD SetHeadersOnly(PRBool aValue) override;
  NS_IMETHOD GetDeleteMailLeftOnServer(PRBool* aValue) override;
  NS_IMETHOD SetDeleteMailLeftOnServer(PRBool aValue) override;
  NS_IMETHOD GetAuthLogin(PRBool* aValue) override;
  NS_IMETHOD SetAuthLogin(PRBool aValue) override;
  NS_IMETHOD GetDotFix(PRBool* aValue) override;
  NS_IMETHOD SetDotFix(PRBool aValue) override;
  // Takes the flags a run has learnt: nsPop3Protocol begins with the capability flags in its
  // settings and hands changed ones to its context as soon as an answer settles them.
  NS_IMETHOD GetPop3CapabilityFlags(uint32_t* aFlags) override;
  NS_IMETHOD SetPop3CapabilityFlags(uint32_t aFlags) override;
  NS_IMETHOD GetDeleteByAgeFromServer(PRBool* aValue) override;
  NS_IMETHOD SetDeleteByAgeFromServer(PRBool aValue) override;
  // The day count matters to a run only together with the delete-by-age setting, and a check run
  // applies neither.
  NS_IMETHOD GetNumDaysToLeaveOnServer(int32_t* aDays) override;
  NS_IMETHOD SetNumDaysToLeaveOnServer(int32_t aDays) override;
  NS_IMETHOD GetRunningProtocol(nsIPop3Protocol** aProtocol) override;
  NS_IMETHOD SetRunningProtocol(nsIPop3Protocol* aProtocol) override;
  NS_IMETHOD AddUidlToMark(const char* aUidl, int32_t aMark) override;
  NS_IMETHOD MarkMessages() override;
  NS_IMETHOD GetAuthenticated(PRBool* aValue) override;
  NS_IMETHOD SetAuthenticated(PRBool aValue) override;
  NS_IMETHOD GetDeferredToAccount(nsACString& aKey) override;
  NS_IMETHOD SetDeferredToAccount(const nsACString& aKey) override;
  NS_IMETHOD GetDeferGetNewMail(PRBool* aValue) override;
  NS_IMETHOD SetDeferGetNewMail(PRBool aValue) override;
  NS_IMETHOD DownloadMailFromServers(nsISupportsArray* aServers, nsIMsgWindow* aMsgWindow, nsIMsgFolder* aFolder,
                                     nsIUrlListener* aUrlListener) override;

  // nsILocalMailIncomingServer
  NS_IMETHOD CreateDefaultMailboxes(nsIFile* aDirectory) override;
  NS_IMETHOD SetFlagsOnDefaultMailboxes() override;
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIURI** aResult) override;

  // nsIMsgIncomingServer
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  NS_IMETHOD GetRootMsgFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD PerformBiff(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetNewMessages(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener) override;
  NS_IMETHOD GetDownloadMessagesAtStartup(PRBool* aValue) override;
  NS_IMETHOD GetCanBeDefaultServer(PRBool* aValue) override;
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override;
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) override;
  NS_IMETHOD GetCanCreateFolders(PRBool* aValue) override;
  NS_IMETHOD GetCanFileMessages(PRBool* aValue) override;

  // The account's Inbox in the delivery root; 0x80550005 while a stale
  // summary is being rebuilt first.
  nsresult GetInbox(nsIMsgWindow* aMsgWindow, nsIMsgFolder** aInbox);

 private:
  ~nsPop3IncomingServer() override = default;
  bool IsDeferred();

  // Has no initializer here, unlike the member below, so the constructor must give it a value
  // before anything reads it.
  uint32_t mCapabilityFlags;
  PRBool mAuthenticated = PR_FALSE;
  // Storing a protocol here keeps it alive; storing null lets the reference go.
  nsCOMPtr<nsIPop3Protocol> mRunningProtocol;
  nsCOMPtr<nsIMsgFolder> mDeliveryRoot;
  // Held by value in the form nsPop3Protocol::MarkMessages takes. That method changes table
  // entries in memory, so marks must reach it before the run commits its UIDL state.
  std::vector<Pop3UidlMark> mUidlsToMark;
};

// Fetches the mail of several servers one after the other into one
// folder, then tells the final listener once.
class nsPop3GetMailChainer final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIURLLISTENER
  nsresult GetNewMailForServers(std::vector<nsCOMPtr<nsIPop3IncomingServer>> aServers, nsIMsgWindow* aMsgWindow,
                                nsIMsgFolder* aFolder, nsIUrlListener* aListener);

 private:
  // Private, so the object ends through Release when its last reference goes.
  ~nsPop3GetMailChainer() = default;
  nsresult RunNextServer();
  // Owning references: the servers stay alive while they wait for their turn.
  std::vector<nsCOMPtr<nsIPop3IncomingServer>> mServers;
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCOMPtr<nsIMsgWindow> mWindow;
  nsCOMPtr<nsIUrlListener> mListener;
  // While set, the object owns a reference to itself and outlives the caller's pointer between two
  // servers. Clearing it breaks the cycle; without that the object would never be freed.
  nsRefPtr<nsPop3GetMailChainer> mSelf;
};
