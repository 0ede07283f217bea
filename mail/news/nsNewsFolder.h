// A newsgroup folder, and the news server's root folder: its name on the
// wire and the credentials kept for it in the password store.
#pragma once

#include "nsIMsgNewsFolder.h"
#include "nsMsgDBFolder.h"

#define NS_NEWSFOLDERRESOURCE_CID {0x2b40c57e, 0x9d13, 0x4f2a, {0x86, 0x0b, 0x7c, 0x31, 0xe5, 0x4a, 0x92, 0xd8}}

class nsNewsFolder final : public nsMsgDBFolder, public nsIMsgNewsFolder {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsNewsFolder() = default;

  // nsIMsgNewsFolder
  NS_IMETHOD GetAsciiName(nsACString& aName) override;
  NS_IMETHOD GetGroupUsername(nsACString& aUsername) override;
  NS_IMETHOD GetGroupPassword(nsACString& aPassword) override;
  NS_IMETHOD GetGroupUsernameWithUI(const nsAString& aText, const nsAString& aTitle, nsIMsgWindow* aWindow,
                                    nsACString& aUsername) override;
  NS_IMETHOD GetGroupPasswordWithUI(const nsAString& aText, const nsAString& aTitle, nsIMsgWindow* aWindow,
                                    nsACString& aPassword) override;
  NS_IMETHOD ForgetGroupUsername() override;
  NS_IMETHOD ForgetGroupPassword() override;
  NS_IMETHOD GetMessageIdForKey(nsMsgKey aKey, nsACString& aMessageId) override;
  NS_IMETHOD RemoveMessage(nsMsgKey aKey) override;
  NS_IMETHOD NotifyDownloadedLine(const char* aData, uint32_t aLength, nsMsgKey aKey) override;
  NS_IMETHOD NotifyDownloadEnded(nsMsgKey aKey, nsresult aStatus) override;
  NS_IMETHOD UpdateSummaryFromNNTPInfo(int32_t aOldest, int32_t aYoungest, int32_t aTotal) override;
  NS_IMETHOD GetSaveArticleOffline(PRBool* aSave) override;
  NS_IMETHOD SetSaveArticleOffline(PRBool aSave) override;
  NS_IMETHOD GetOptionLines(nsACString& aLines) override;
  NS_IMETHOD GetUnsubscribedNewsgroupLines(nsACString& aLines) override;
  NS_IMETHOD GetNewsrcLine(nsACString& aLine) override;
  NS_IMETHOD CancelComplete() override;
  NS_IMETHOD CancelFailed() override;

  // The password store's key of a credential of the group at aUri:
  // "username" or "password".
  nsresult SignonUrlForGroup(const nsACString& aUri, const char* aKind, nsACString& aSpec);
  // Keeps aValue in the password store under this folder's key of aKind.
  nsresult StoreCredential(const char* aKind, const nsACString& aValue);

 protected:
  nsresult GetIncomingServerType(nsACString& aType) override;
  nsresult GetDatabase(nsIMsgWindow* aMsgWindow) override;

 private:
  ~nsNewsFolder() override = default;
  nsresult Credential(const char* aKind, nsCString& aStored, nsACString& aValue);
  nsresult Forget(const char* aKind, nsCString& aStored);

  nsCString mGroupUsername;
  nsCString mGroupPassword;
  PRBool mSaveArticleOffline = PR_FALSE;
};
