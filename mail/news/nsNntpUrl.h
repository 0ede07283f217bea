// The news URL: the news action (taken from the path, then set by the
// service), the article to post and the message-URL attributes.
#pragma once

#include <mutex>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsINNTPNewsgroupPost.h"
#include "nsINntpUrl.h"
#include "nsMsgMailNewsUrl.h"

#define NS_NNTPURL_CONTRACTID "@zoduvid.ezu/messenger/nntpurl;1"
#define NS_NNTPURL_CID {0x9a4c1e27, 0x3b58, 0x4f0d, {0x86, 0x7a, 0x51, 0xe2, 0x0c, 0x94, 0xd3, 0x6b}}

// News actions. The service's numbers: post is 5, search 6.
enum : nsNewsAction {
  nsINntpUrl_ActionGetNewNews = 1,
  nsINntpUrl_ActionFetchArticle = 2,
  nsINntpUrl_ActionSaveMessageToDisk = 3,
  nsINntpUrl_ActionCancelArticle = 4,
  nsINntpUrl_ActionPostArticle = 5,
  nsINntpUrl_ActionSearch = 6,
  nsINntpUrl_ActionUpdateCounts = 7,
  nsINntpUrl_ActionListGroups = 8,
  nsINntpUrl_ActionFetchPart = 9,
  nsINntpUrl_ActionListIds = 11,
};

class nsNntpUrl final : public nsMsgMailNewsUrl, public nsINntpUrl, public nsIMsgMessageUrl, public nsIMsgI18NUrl {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsNntpUrl() = default;

  NS_IMETHOD SetSpec(const nsACString& aSpec) override;
  NS_IMETHOD Clone(nsIURI** aResult) override;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD IsUrlType(uint32_t aType, PRBool* aResult) override;

  // nsINntpUrl
  NS_IMETHOD GetMessageToPost(nsINNTPNewsgroupPost** aPost) override;
  NS_IMETHOD SetMessageToPost(nsINNTPNewsgroupPost* aPost) override;
  NS_IMETHOD GetNewsAction(nsNewsAction* aAction) override;
  NS_IMETHOD SetNewsAction(nsNewsAction aAction) override;
  NS_IMETHOD GetGetOldMessages(PRBool* aGetOld) override;
  NS_IMETHOD SetGetOldMessages(PRBool aGetOld) override;

  // nsIMsgMessageUrl
  NS_IMETHOD GetUri(nsACString& aUri) override;
  NS_IMETHOD SetUri(const nsACString& aUri) override;
  NS_IMETHOD GetMessageFile(nsIFile** aFile) override;
  NS_IMETHOD SetMessageFile(nsIFile* aFile) override;
  NS_IMETHOD GetAddDummyEnvelope(PRBool* aValue) override;
  NS_IMETHOD SetAddDummyEnvelope(PRBool aValue) override;
  NS_IMETHOD GetCanonicalLineEnding(PRBool* aValue) override;
  NS_IMETHOD SetCanonicalLineEnding(PRBool aValue) override;
  NS_IMETHOD GetOriginalSpec(nsACString& aSpec) override;
  NS_IMETHOD SetOriginalSpec(const nsACString& aSpec) override;
  NS_IMETHOD GetMessageHeader(nsIMsgDBHdr** aHdr) override;

  // nsIMsgI18NUrl
  NS_IMETHOD GetFolderCharset(nsACString& aCharset) override;
  NS_IMETHOD GetFolderCharsetOverride(PRBool* aOverride) override;
  NS_IMETHOD GetCharsetOverRide(nsACString& aCharset) override;
  NS_IMETHOD SetCharsetOverRide(const nsACString& aCharset) override;

  // The action a path gives before the service sets one.
  static nsNewsAction ActionFromPath(const nsACString& aPath);

 private:
  ~nsNntpUrl() override = default;

  nsNewsAction mNewsAction = 0;
  std::mutex mPostLock;
  nsCOMPtr<nsINNTPNewsgroupPost> mMessageToPost;
  nsCString mURI;
  nsCString mCharsetOverride;
  nsCString mOriginalSpec;
  nsCOMPtr<nsIFile> mMessageFile;
  bool mAddDummyEnvelope = false;
  bool mCanonicalLineEnding = false;
  bool mGetOldMessages = false;
};
