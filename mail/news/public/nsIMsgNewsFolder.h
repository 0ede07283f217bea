// A newsgroup as the NNTP protocol uses it: its name on the wire, the
// credentials kept for it, and the article bytes it stores offline.
#pragma once

#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIInputStream;
class nsIMsgFolder;
class nsIMsgWindow;

#define NS_IMSGNEWSFOLDER_IID {0x5e31c0a9, 0x2f47, 0x4b8d, {0x9e, 0x16, 0x7a, 0x05, 0xd3, 0xc2, 0x48, 0xe1}}

class nsIMsgNewsFolder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGNEWSFOLDER_IID)
  NS_IMETHOD GetAsciiName(nsACString& aName) = 0;
  NS_IMETHOD GetGroupUsername(nsACString& aUsername) = 0;
  NS_IMETHOD GetGroupPassword(nsACString& aPassword) = 0;
  // Ask the user; a refusal is a failure.
  NS_IMETHOD GetGroupUsernameWithUI(const nsAString& aText, const nsAString& aTitle, nsIMsgWindow* aWindow,
                                    nsACString& aUsername) = 0;
  NS_IMETHOD GetGroupPasswordWithUI(const nsAString& aText, const nsAString& aTitle, nsIMsgWindow* aWindow,
                                    nsACString& aPassword) = 0;
  NS_IMETHOD ForgetGroupUsername() = 0;
  NS_IMETHOD ForgetGroupPassword() = 0;
  NS_IMETHOD GetMessageIdForKey(nsMsgKey aKey, nsACString& aMessageId) = 0;
  NS_IMETHOD RemoveMessage(nsMsgKey aKey) = 0;
  // The article's own bytes (unstuffed, lines ending in LF), in pieces.
  NS_IMETHOD NotifyDownloadedLine(const char* aData, uint32_t aLength, nsMsgKey aKey) = 0;
  // The article under aKey ended: whole after its final "." (NS_OK), or
  // cut short (a failure), when the offline copy is dropped.
  NS_IMETHOD NotifyDownloadEnded(nsMsgKey aKey, nsresult aStatus) = 0;
  // The counts a GROUP answer gave.
  NS_IMETHOD UpdateSummaryFromNNTPInfo(int32_t aOldest, int32_t aYoungest, int32_t aTotal) = 0;
  // Whether the article being fetched is to be kept in the offline store.
  NS_IMETHOD GetSaveArticleOffline(PRBool* aSave) = 0;
  NS_IMETHOD SetSaveArticleOffline(PRBool aSave) = 0;
  // The newsrc texts, each line ending in LF: the root's option and
  // unsubscribed lines, a group's own line (empty when it has none).
  NS_IMETHOD GetOptionLines(nsACString& aLines) = 0;
  NS_IMETHOD GetUnsubscribedNewsgroupLines(nsACString& aLines) = 0;
  NS_IMETHOD GetNewsrcLine(nsACString& aLine) = 0;
  NS_IMETHOD CancelComplete() = 0;
  NS_IMETHOD CancelFailed() = 0;
  // A subscribed group under this root: its folder, read set from the
  // newsrc text (numbers and ranges, "1-5,7").
  NS_IMETHOD AddNewsgroup(const nsACString& aName, const nsACString& aReadSet, nsIMsgNewsFolder** aFolder) = 0;
  NS_IMETHOD SetReadSetFromStr(const nsACString& aReadSet) = 0;
  NS_IMETHOD SetNewsrcHasChanged(PRBool aChanged) = 0;
  // Moves aFolder before (aOrientation < 0) or after aReference among the
  // root's groups, renumbering their sort orders.
  NS_IMETHOD MoveFolder(nsIMsgFolder* aFolder, nsIMsgFolder* aReference, int32_t aOrientation) = 0;
  // New headers, older ones too.
  NS_IMETHOD GetNewsMessages(nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD NotifyFinishedDownloadinghdrs() = 0;
};
