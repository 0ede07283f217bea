// A news account's server: its preferences, the connections it keeps
// and the flag state of its credentials.
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsINNTPProtocol.h"
#include "nsINntpIncomingServer.h"
#include "nsMsgIncomingServer.h"

class nsNNTPProtocol;

#define NS_NNTPINCOMINGSERVER_CID {0x6ff28d0a, 0x2bb0, 0x4b4f, {0x9a, 0x57, 0x4c, 0x8e, 0x13, 0xd2, 0x0f, 0x65}}

class nsNntpIncomingServer final : public nsMsgIncomingServer, public nsINntpIncomingServer {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsNntpIncomingServer() = default;

  // nsIMsgIncomingServer
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  NS_IMETHOD Shutdown() override;

  // nsINntpIncomingServer
  NS_IMETHOD GetAlwaysAuthenticate(PRBool* aAlways) override;
  NS_IMETHOD SetPostingAllowed(PRBool aAllowed) override;
  NS_IMETHOD GetFlagState(PRBool* aState) override;
  NS_IMETHOD SetFlagState(PRBool aState) override;
  NS_IMETHOD GetMaxArticles(int32_t* aMax) override;
  NS_IMETHOD AddNewsgroupToList(const char* aName) override;
  NS_IMETHOD FindGroup(const nsACString& aName, nsIMsgNewsFolder** aFolder) override;
  NS_IMETHOD ContainsNewsgroup(const nsACString& aName, PRBool* aContains) override;
  NS_IMETHOD SubscribeToNewsgroup(const nsACString& aName) override;
  NS_IMETHOD QueryExtension(const char* aExtension, PRBool* aHas) override;
  NS_IMETHOD GetLastUpdatedTime(uint32_t* aTime) override;
  NS_IMETHOD RemoveConnection(nsINNTPProtocol* aConnection) override;
  NS_IMETHOD GroupNotFound(nsIMsgWindow* aWindow, const nsAString& aName, PRBool aOpening) override;
  NS_IMETHOD StartGroupCountsUpdate(int32_t* aTotal) override;
  NS_IMETHOD GetFirstGroupNeedingCounts(nsIMsgNewsFolder** aFolder) override;
  NS_IMETHOD DisplaySubscribedGroup(nsIMsgNewsFolder* aFolder, int32_t aFirst, int32_t aLast,
                                    int32_t aCount) override;
  NS_IMETHOD GetNntpConnection(nsIURI* aUrl, nsIMsgWindow* aWindow, nsINNTPProtocol** aConnection) override;
  NS_IMETHOD CloseCachedConnections() override;

  // Seconds an idle connection is kept.
  static const int64_t kIdleSeconds = 170;
  size_t ConnectionCountForTesting() const { return mConnections.size(); }

 private:
  ~nsNntpIncomingServer() override;

  std::vector<nsCOMPtr<nsINNTPProtocol>> mConnections;
  std::vector<nsCOMPtr<nsIMsgNewsFolder>> mGroupsNeedingCounts;
  bool mFlagState = false;
  bool mPostingAllowed = true;
};
