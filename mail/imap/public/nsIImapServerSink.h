// What a connection asks of its server: discovered folders, rights,
// capabilities, the URL queue, strings and alerts, the password and
// CRAM-MD5. Implemented by the IMAP incoming server; a connection calls
// it only through a synchronous proxy, so it runs on the main thread.
#pragma once
#include "nsISupports.h"

#define NS_IIMAPSERVERSINK_IID {0xd28ae335, 0xb3ce, 0x4933, {0x9b, 0x9d, 0xdc, 0x45, 0xca, 0xe5, 0xa4, 0x0d}}

// PromptForPassword: the user cancelled the prompt.
#define NS_MSG_PASSWORD_PROMPT_CANCELLED nsresult(0x00550001)

class nsIImapProtocol;
class nsIImapUrl;
class nsIMsgWindow;

class nsIImapServerSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPSERVERSINK_IID)

  NS_IMETHOD PossibleImapMailbox(const char* aFolderPath, char aHierarchyDelim, int32_t aBoxFlags,
                                 PRBool* aNewFolder) = 0;
  NS_IMETHOD FolderNeedsACLInitialized(const char* aFolderPath, PRBool* aNeedsACLInitialized) = 0;
  NS_IMETHOD AddFolderRights(const char* aMailboxName, const char* aUserName, const char* aRights) = 0;
  NS_IMETHOD RefreshFolderRights(const char* aFolderPath) = 0;
  NS_IMETHOD DiscoveryDone() = 0;
  NS_IMETHOD OnlineFolderDelete(const char* aFolderName) = 0;
  NS_IMETHOD OnlineFolderCreateFailed(const char* aFolderName) = 0;
  NS_IMETHOD OnlineFolderRename(nsIMsgWindow* aMsgWindow, const char* aOldName, const char* aNewName) = 0;
  NS_IMETHOD FolderIsNoSelect(const char* aFolderName, PRBool* aResult) = 0;
  NS_IMETHOD SetFolderAdminURL(const char* aFolderName, const char* aFolderAdminUrl) = 0;
  NS_IMETHOD FolderVerifiedOnline(const char* aFolderName, PRBool* aResult) = 0;
  NS_IMETHOD SetCapability(uint32_t aCapability) = 0;
  NS_IMETHOD LoadNextQueuedUrl(nsIImapProtocol* aProtocol, PRBool* aResult) = 0;
  NS_IMETHOD RetryUrl(nsIImapUrl* aImapUrl) = 0;
  NS_IMETHOD AbortQueuedUrls() = 0;
  // Owned UTF-16 (NS_Free); "String ID " and the number when missing.
  NS_IMETHOD GetImapStringByID(int32_t aMsgId, PRUnichar** aString) = 0;
  NS_IMETHOD FormatStringWithHostNameByID(int32_t aMsgId, PRUnichar** aString) = 0;
  NS_IMETHOD FEAlert(const PRUnichar* aText, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD FEAlertFromServer(const char* aServerResponse, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD CommitNamespaces() = 0;
  // NS_MSG_PASSWORD_PROMPT_CANCELLED when the user cancelled; aPassword
  // is owned (NS_Free) and never logged.
  NS_IMETHOD PromptForPassword(char** aPassword, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD GetUserAuthenticated(PRBool* aResult) = 0;
  NS_IMETHOD SetUserAuthenticated(PRBool aAuthenticated) = 0;
  NS_IMETHOD SetMailServerUrls(const char* aManageMailAccount, const char* aManageLists,
                               const char* aManageFilters) = 0;
  NS_IMETHOD GetArbitraryHeaders(char** aResult) = 0;
  NS_IMETHOD ForgetPassword() = 0;
  NS_IMETHOD GetShowAttachmentsInline(PRBool* aResult) = 0;
  // A new 16-byte buffer (NS_Free).
  NS_IMETHOD CramMD5Hash(const char* aDecodedChallenge, const char* aKey, char** aResult) = 0;
};
