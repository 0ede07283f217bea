/*
 * Supplies the movemail account's fixed answers, sets up its default mailboxes and starts its mail
 * fetches. The spool itself is left to the movemail service, which GetNewMail calls directly.
 * PerformBiff first finds the inbox, then chooses between a mere check, an immediate fetch, and a
 * rebuild of the summary with the fetch to follow.
 */
#include "nsMovemailIncomingServer.h"

#include "nsIFile.h"
#include "nsIMovemailService.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIUrlListener.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ADDREF_INHERITED(nsMovemailIncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsMovemailIncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsMovemailIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsILocalMailIncomingServer)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

namespace {
constexpr uint32_t kInboxFlag = 0x1000;
}

NS_IMETHODIMP nsMovemailIncomingServer::GetAccountManagerChrome(nsAString& aChrome) {
  aChrome.AssignLiteral("am-main.xul");
  return NS_OK;
}

NS_IMETHODIMP nsMovemailIncomingServer::GetLocalStoreType(nsACString& aType) {
  aType.AssignLiteral("mailbox");
  return NS_OK;
}

// Defines one getter that refuses a null result pointer and otherwise stores the constant.
#define TW_MOVEMAIL_SERVER_ANSWER(_name, _value)                       \
  NS_IMETHODIMP nsMovemailIncomingServer::Get##_name(PRBool* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                                     \
    *aValue = _value;                                                  \
    return NS_OK;                                                      \
  }
TW_MOVEMAIL_SERVER_ANSWER(IsSecureServer, PR_FALSE)
TW_MOVEMAIL_SERVER_ANSWER(DownloadMessagesAtStartup, PR_TRUE)
TW_MOVEMAIL_SERVER_ANSWER(CanSearchMessages, PR_TRUE)
TW_MOVEMAIL_SERVER_ANSWER(ServerRequiresPasswordForBiff, PR_FALSE)
TW_MOVEMAIL_SERVER_ANSWER(PasswordPromptRequired, PR_FALSE)

NS_IMETHODIMP nsMovemailIncomingServer::CreateDefaultMailboxes(nsIFile* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  static const char* const kNames[] = {"Inbox", "Trash", "Sent", "Drafts", "Templates", "Unsent Messages"};
  // CreateLocalFolder names a file beside the one given: start inside.
  nsCOMPtr<nsIFile> inside;
  // The clone takes the appended name, so the caller's aDirectory keeps its path.
  nsresult rv = aDirectory->Clone(getter_AddRefs(inside));
  if (NS_FAILED(rv)) return rv;
  rv = inside->AppendNative(NS_LITERAL_CSTRING("Trash"));
  if (NS_FAILED(rv)) return rv;
  // The first failure ends the loop; folders made before it stay.
  for (const char* name : kNames) {
    rv = CreateLocalFolder(inside, nsDependentCString(name));
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMovemailIncomingServer::SetFlagsOnDefaultMailboxes() {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(root);
  if (!local) return NS_ERROR_NO_INTERFACE;
  // The mask contains 0x1000, the bit by which PerformBiff and the service look up the inbox.
  local->SetFlagsOnDefaultMailboxes(0x40401F00);
  return NS_OK;
}

NS_IMETHODIMP nsMovemailIncomingServer::GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                                   nsIMsgFolder* aInbox, nsIURI** aResult) {
  nsresult rv;
  nsCOMPtr<nsIMovemailService> service = do_GetService(NS_MOVEMAILSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // nsMovemailService does not use aInbox: it finds the inbox from this server's root folder.
  return service->GetNewMail(aMsgWindow, aUrlListener, aInbox, this, aResult);
}

NS_IMETHODIMP nsMovemailIncomingServer::PerformBiff(nsIMsgWindow* aMsgWindow) {
  nsresult rv;
  nsCOMPtr<nsIMovemailService> service = do_GetService(NS_MOVEMAILSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> root, inbox;
  rv = GetRootMsgFolder(getter_AddRefs(root));
  if (NS_SUCCEEDED(rv) && root) root->GetFolderWithFlags(kInboxFlag, getter_AddRefs(inbox));
  if (!inbox) return NS_ERROR_FAILURE;
  SetPerformingBiff(PR_TRUE);
  // The inbox itself is the listener for whatever is started below; the service's GetNewMail
  // accepts a null one.
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(inbox);
  PRBool downloadOnBiff = PR_FALSE;
  GetDownloadOnBiff(&downloadOnBiff);
  if (!downloadOnBiff) {
    // nsMovemailService::CheckForNewMail moves nothing, so with download on biff off the spool
    // stays as it is.
    service->CheckForNewMail(listener, inbox, this, nullptr);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(inbox);
  if (!local) return NS_OK;
  nsCOMPtr<nsIMsgDatabase> db;
  inbox->GetMsgDatabase(aMsgWindow, getter_AddRefs(db));
  // Starts false so that a missing database is handled like an invalid summary: the folder is
  // parsed before any mail is added.
  PRBool valid = PR_FALSE;
  if (db) db->GetSummaryValid(&valid);
  if (valid) {
    service->GetNewMail(aMsgWindow, listener, inbox, this, nullptr);
    return NS_OK;
  }
  PRBool locked = PR_FALSE;
  // A locked inbox is in use elsewhere; this biff then starts neither a parse nor a fetch and
  // still returns success.
  inbox->GetLocked(&locked);
  // The mail is fetched once the summary is rebuilt.
  if (!locked && NS_SUCCEEDED(local->ParseFolder(aMsgWindow, listener))) local->SetCheckForNewMessagesAfterParsing(PR_TRUE);
  return NS_OK;
}
