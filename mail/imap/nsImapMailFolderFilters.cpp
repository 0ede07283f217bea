// New mail and junk verdicts of an IMAP folder: Get Mail refreshes the
// Inbox and has the server check the other folders; a junk score the user
// or a filter gives reaches the server as the "Junk" or "NonJunk" keyword.
#include "nsIArray.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapService.h"
#include "nsIThread.h"
#include "nsThreadUtils.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsImapMailFolder.h"
#include "nsServiceManagerUtils.h"

NS_IMETHODIMP nsImapMailFolder::GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  PRBool performingBiff = PR_FALSE;
  server->GetPerformingBiff(&performingBiff);
  PRBool allFolders = PR_FALSE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs && NS_FAILED(prefs->GetBoolPref("mail.check_all_imap_folders_for_new", &allFolders)))
    allFolders = PR_FALSE;
  nsCOMPtr<nsIMsgFolder> inboxFolder;
  root->GetFolderWithFlags(nsMsgFolderFlags::Inbox, getter_AddRefs(inboxFolder));
  nsRefPtr<nsImapMailFolder> inbox;
  if (inboxFolder) inboxFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(inbox));
  if (inbox) {
    inbox->mStopListener = aListener;
    inbox->SetPerformingBiff(performingBiff);
    inbox->SetGettingNewMessages(PR_TRUE);
    if (aListener) {
      // The Inbox hears its select's end, and tells the caller then.
      nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
      nsCOMPtr<nsIThread> thread;
      NS_GetCurrentThread(getter_AddRefs(thread));
      nsCOMPtr<nsIEventTarget> target = do_QueryInterface(thread);
      nsCOMPtr<nsIUrlListener> inboxListener = do_QueryInterface(static_cast<nsIMsgFolder*>(inbox.get()));
      if (service) rv = service->SelectFolder(target, inbox, inboxListener, aWindow, nullptr);
    } else {
      rv = inbox->UpdateFolder(aWindow);
    }
    if (NS_FAILED(rv)) {
      inbox->mStopListener = nullptr;
      inbox->SetGettingNewMessages(PR_FALSE);
      return rv;
    }
  }
  nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
  if (imap) imap->GetNewMessagesForNonInboxFolders(root, aWindow, allFolders, performingBiff);
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::SetJunkScoreForMessages(nsIArray* aMessages, const nsACString& aJunkScore) {
  nsresult rv = nsMsgDBFolder::SetJunkScoreForMessages(aMessages, aJunkScore);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsMsgKey> keys;
  uint32_t count = 0;
  aMessages->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_FAILED(aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr))) || !hdr) continue;
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    keys.push_back(key);
  }
  if (keys.empty()) return NS_OK;
  const bool good = aJunkScore == "0";
  rv = StoreCustomKeywords(nullptr, nsCString(good ? "NonJunk" : "Junk"), nsCString(good ? "Junk" : "NonJunk"),
                           keys.data(), uint32_t(keys.size()), nullptr);
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}
