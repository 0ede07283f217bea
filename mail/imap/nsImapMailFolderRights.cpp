// An IMAP folder's rights: the ACL the server reported, kept in the
// folder's rights table, and the questions the rest of the client asks of
// it (may the user open, delete from or file into this folder; is it
// shared).
#include "nsIIOService.h"
#include "nsImapFolderRightsTable.h"
#include "nsImapMailFolder.h"
#include "nsServiceManagerUtils.h"

// The table is made on first use, so callers need no null test. The folder owns it, and
// ClearFolderRights replaces it, so the raw pointer must not be kept across calls.
nsImapFolderRightsTable* nsImapMailFolder::RightsTable() {
  if (!mRightsTable) mRightsTable = std::make_unique<nsImapFolderRightsTable>(this);
  return mRightsTable.get();
}

// The answer has arrived, so no listing needs to be asked for. The shared flag is not touched
// here; RefreshFolderRights sets it from the table.
nsresult nsImapMailFolder::AddFolderRights(const nsACString& aUser, const nsACString& aRights) {
  SetFolderNeedsACLListed(PR_FALSE);
  RightsTable()->SetRightsForUser(aUser, aRights);
  return NS_OK;
}

nsresult nsImapMailFolder::RefreshFolderRights() {
  if (RightsTable()->IsShared())
    SetFlag(nsMsgFolderFlags::PersonalShared);
  else
    ClearFlag(nsMsgFolderFlags::PersonalShared);
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::ClearFolderRights() {
  SetFolderNeedsACLListed(PR_FALSE);
  mRightsTable = std::make_unique<nsImapFolderRightsTable>(this);
  return NS_OK;
}

// A folder marked noselect cannot be opened, whatever its rights say; the rights are consulted
// after that test.
nsresult nsImapMailFolder::GetCanIOpenThisFolder(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  PRBool noSelect = PR_FALSE;
  GetFlag(nsMsgFolderFlags::ImapNoselect, &noSelect);
  *aResult = !noSelect && RightsTable()->CanRead();
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::GetCanDeleteMessages(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = RightsTable()->CanDelete();
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::GetCanFileMessages(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The base class speaks first and its "no" is final; the noselect flag and the ACL can just
  // narrow a "yes".
  nsresult rv = nsMsgDBFolder::GetCanFileMessages(aResult);
  if (NS_FAILED(rv) || !*aResult) return rv;
  PRBool noSelect = PR_FALSE;
  GetFlag(nsMsgFolderFlags::ImapNoselect, &noSelect);
  *aResult = !noSelect && RightsTable()->CanInsert();
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::IsCommandEnabled(const nsACString& aCommand, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  PRBool offline = PR_FALSE;
  if (io) io->GetOffline(&offline);
  // Being offline turns off the commands named here; other names stay enabled. Without an IO
  // service the client counts as online.
  if (offline && (aCommand == "cmd_renameFolder" || aCommand == "cmd_compactFolder" ||
                  aCommand == "button_compact" || aCommand == "cmd_delete" || aCommand == "button_delete"))
    *aResult = PR_FALSE;
  return NS_OK;
}

nsresult nsImapMailFolder::GetRightsDescription(nsAString& aText) {
  return RightsTable()->RightsDescription(aText);
}
