// What displayed mail may load: remote content only for trusted messages,
// senders and domains, plug-ins only when allowed, no cookies for mail.
#pragma once

#include "nsCOMPtr.h"
#include "nsIAbChangeCount.h"
#include "nsIAbDirectory.h"
#include "nsICookiePermission.h"
#include "nsIContentPolicy.h"
#include "nsIObserver.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

class nsIDocShell;
class nsIMsgDBHdr;
class nsIURI;

#define NS_MSGCONTENTPOLICY_CID {0x175219c6, 0x4c3a, 0x4b25, {0xaa, 0x6e, 0x7b, 0x37, 0xd0, 0x6f, 0x0d, 0x83}}
#define NS_MSGCOOKIEPOLICY_CID {0x4c5ba5d1, 0x6bc6, 0x4b6f, {0x8a, 0x51, 0x8f, 0x24, 0x39, 0xb4, 0x6b, 0x45}}
#define NS_MSGCONTENTPOLICY_CONTRACTID "@zoduvid.ezu/messenger/content-policy;1"

class nsMsgContentPolicy final : public nsIContentPolicy, public nsIObserver, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER
  NS_IMETHOD ShouldLoad(uint32_t aContentType, nsIURI* aContentLocation, nsIURI* aRequestOrigin,
                        nsISupports* aContext, const nsACString& aMimeTypeGuess, nsISupports* aExtra,
                        int16_t* aDecision) override;
  NS_IMETHOD ShouldProcess(uint32_t aContentType, nsIURI* aContentLocation, nsIURI* aRequestOrigin,
                           nsISupports* aContext, const nsACString& aMimeType, nsISupports* aExtra,
                           int16_t* aDecision) override;

  nsMsgContentPolicy() = default;
  nsresult Init();

 private:
  ~nsMsgContentPolicy() = default;
  void ReadPrefs();
  int16_t MessageRule(nsIURI* aRequestingLocation, nsIURI* aContentLocation);
  int16_t ComposeRule(nsIDocShell* aRoot, nsISupports* aContext, nsIURI* aContentLocation);
  int16_t RemoteContentRule(nsIMsgDBHdr* aHdr, nsIURI* aContentLocation);
  bool SenderAllowsRemoteContent(nsIMsgDBHdr* aHdr);
  bool IsFeedArticle(nsIMsgDBHdr* aHdr);

  bool mBlockRemoteContent = true;
  bool mAllowPlugins = false;
  nsCString mTrustedDomains;
  nsCOMPtr<nsIAbDirectory> mAddressBooks;
  // Asked on every decision: kept after first use.
  nsCOMPtr<nsISupports> mExternalProtocols;
  nsCOMPtr<nsISupports> mHeaderParser;
  nsCString mLastAuthor;  // and its mailbox address
  nsCString mLastAddress;
  bool mLastAuthorParsed = false;
  nsCOMPtr<nsIWeakReference> mLastServer;  // and whether it is a feed account
  bool mLastServerIsFeed = false;
  // The books' answer for the last address, good while the books' change
  // count stays what it was before the answer was looked up.
  nsCOMPtr<nsIAbChangeCount> mBookChanges;
  nsCString mAnswerAddress;
  uint64_t mAnswerCount = 0;
  bool mAnswerKnown = false;
  bool mAnswerAllows = false;
};

class nsMsgCookiePolicy final : public nsICookiePermission {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CanAccess(nsIURI* aURI, nsIChannel* aChannel, int32_t* aAccess) override;
  nsMsgCookiePolicy() = default;

 private:
  ~nsMsgCookiePolicy() = default;
};

// Whether a message belongs to a feed account.
bool MsgIsRSSArticle(nsIMsgDBHdr* aHdr);
