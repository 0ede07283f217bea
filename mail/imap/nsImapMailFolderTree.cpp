// Deleting and moving whole IMAP folders: to the Trash by the server's
// folder move, or deleted on the server, always after the user agreed;
// a folder leaves the tree only once the server has let it go. Copies and
// folders from elsewhere are made anew (nsImapMailFolderCopyFolder.cpp).
#include "nsIArray.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapService.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgWindow.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIThread.h"
#include "nsIUrlListener.h"
#include "nsComponentManagerUtils.h"
#include "nsImapLog.h"
#include "nsImapMailFolder.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Both numbers are string ids for GetImapString. DeleteSubFolders picks one by moveToTrash, so the
// question names what is really about to happen.
constexpr int32_t kConfirmMoveFolderToTrash = 5055;
constexpr int32_t kConfirmDeleteFolder = 5058;
// The user kept a folder filters file into.
constexpr nsresult kFolderCopyAborted = nsresult(0x8055001A);

// The service calls below take an event target first, and this supplies the current thread.
// do_QueryInterface accepts null, so a failed thread lookup gives a null target.
nsCOMPtr<nsIEventTarget> Here() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

// A folder deleted on the server goes from the tree, with its storage,
// only when the server's DELETE went through.
class nsImapFolderDeleted final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  nsImapFolderDeleted(nsIMsgFolder* aParent, nsIMsgFolder* aFolder, nsIMsgWindow* aWindow)
      : mParent(aParent), mFolder(aFolder), mWindow(aWindow) {}
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // Acts once: the first call empties mParent, and a later one returns at the null check. A
  // failing exit code is only logged, which leaves the folder and its storage in place.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aExitCode) override {
    if (!mParent) return NS_OK;
    // The members are empty from here on, so these locals are what keeps both folders alive while
    // the removal runs.
    nsCOMPtr<nsIMsgFolder> parent = mParent.forget(), folder = mFolder.forget();
    if (NS_FAILED(aExitCode)) {
      PR_LOG(IMAPLog(), PR_LOG_WARNING, ("folder delete refused, folder kept: 0x%08x", unsigned(aExitCode)));
      return NS_OK;
    }
    // The base class deletes by array, so the single folder is wrapped in one. PR_FALSE asks for a
    // strong reference, not a weak one.
    nsCOMPtr<nsIMutableArray> one = do_CreateInstance(NS_ARRAY_CONTRACTID);
    if (!one) return NS_OK;
    one->AppendElement(folder, PR_FALSE);
    // Calling the parent's own DeleteSubFolders here would ask the user again and send a second
    // DELETE.
    nsImapMailFolder::RemoveDeletedSubFolders(parent, one, mWindow);
    return NS_OK;
  }

 private:
  ~nsImapFolderDeleted() override = default;
  nsCOMPtr<nsIMsgFolder> mParent, mFolder;
  nsCOMPtr<nsIMsgWindow> mWindow;
};
NS_IMPL_ISUPPORTS(nsImapFolderDeleted, nsIUrlListener)

// A folder filters still file into goes only when the user agrees.
bool FiltersMayLose(nsIMsgFolder* aFolder, nsIMsgWindow* aWindow) {
  // The results of both calls are ignored, so these initial values decide when a call fails
  // without writing: no filter known means yes, no answer to the question means no.
  PRBool filtered = PR_FALSE;
  aFolder->MatchOrChangeFilterDestination(nullptr, PR_FALSE, &filtered);
  if (!filtered) return true;
  PRBool ok = PR_FALSE;
  aFolder->ConfirmFolderDeletionForFilter(aWindow, &ok);
  return ok;
}

}  // namespace

// Lets a listener outside the class reach the base class's removal. A null parent, or one that is
// not an nsImapMailFolder, gives NS_ERROR_INVALID_ARG and nothing is removed.
nsresult nsImapMailFolder::RemoveDeletedSubFolders(nsIMsgFolder* aParent, nsIArray* aFolders, nsIMsgWindow* aWindow) {
  nsRefPtr<nsImapMailFolder> parent;
  if (aParent) aParent->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(parent));
  if (!parent) return NS_ERROR_INVALID_ARG;
  // The qualified name bypasses virtual dispatch; without it the override below would run and
  // start the whole deletion over.
  return parent->nsMsgDBFolder::DeleteSubFolders(aFolders, aWindow);
}

// Walks from this folder up through its parents, so the Trash itself answers true as well as
// anything below it.
bool nsImapMailFolder::IsInTrash() {
  nsCOMPtr<nsIMsgFolder> folder = this;
  // The bound ends the walk after 4096 folders should the parent links form a loop; the answer is
  // then false.
  for (int depth = 0; folder && depth < 4096; ++depth) {
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    if (flags & nsMsgFolderFlags::Trash) return true;
    nsCOMPtr<nsIMsgFolder> parent;
    folder->GetParent(getter_AddRefs(parent));
    folder = parent;
  }
  return false;
}

// Sorts the folders into virtual and real, hands the virtual ones to the base class, then asks
// once for all the real ones and starts a request for each. The result tells only whether the
// requests could be started; how a server delete ended reaches nsImapFolderDeleted later.
NS_IMETHODIMP nsImapMailFolder::DeleteSubFolders(nsIArray* aFolders, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aFolders);
  // Only a delete model of 1 outside the Trash leaves this false. With a model of 2, or when this
  // parent lies in the Trash, it is true and the Trash is not even looked up.
  bool deleteNoTrash = IsInTrash() || DeleteModel() != 1;
  bool canGoToTrash = false;
  nsCOMPtr<nsIMsgFolder> trash;
  if (!deleteNoTrash) {
    nsCOMPtr<nsIMsgFolder> root;
    GetRootFolder(getter_AddRefs(root));
    if (root) root->GetFolderWithFlags(nsMsgFolderFlags::Trash, getter_AddRefs(trash));
    // Going on without a Trash would leave canGoToTrash false and turn the move into a delete on
    // the server.
    if (!trash) return NS_ERROR_FAILURE;
    PRBool trashTakesFolders = PR_FALSE, dualUse = PR_FALSE;
    trash->GetCanCreateSubfolders(&trashTakesFolders);
    nsCOMPtr<nsIMsgIncomingServer> server;
    GetServer(getter_AddRefs(server));
    nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
    if (imap) imap->GetDualUseFolders(&dualUse);
    // The Trash must accept subfolders and the server must have dual-use folders, which hold both
    // messages and folders. If either is missing, the folders are deleted on the server instead,
    // after the other question.
    canGoToTrash = trashTakesFolders && dualUse;
  }
  const bool moveToTrash = !deleteNoTrash && canGoToTrash;

  // Virtual folders have nothing on the server.
  nsresult rv;
  nsCOMPtr<nsIMutableArray> virtuals = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsCOMPtr<nsIMsgFolder>> real;
  uint32_t count = 0;
  aFolders->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgFolder> folder;
    // An entry that is not a folder is passed over, and the rest of the list is still handled.
    if (NS_FAILED(aFolders->QueryElementAt(i, NS_GET_IID(nsIMsgFolder), getter_AddRefs(folder))) || !folder)
      continue;
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    if (flags & nsMsgFolderFlags::Virtual)
      virtuals->AppendElement(folder, PR_FALSE);
    else
      real.push_back(folder);
  }
  uint32_t virtualCount = 0;
  virtuals->GetLength(&virtualCount);
  // Handled before the question below, which concerns the real folders alone.
  if (virtualCount) nsMsgDBFolder::DeleteSubFolders(virtuals, aMsgWindow);
  if (real.empty()) return NS_OK;

  // A delete always asks; a move to the Trash as the preference says.
  PRBool confirm = PR_TRUE;
  if (moveToTrash) {
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    // An unreadable preference means a move without a question. A delete skips this block and
    // keeps PR_TRUE.
    if (!prefs || NS_FAILED(prefs->GetBoolPref("mailnews.confirm.moveFoldersToTrash", &confirm))) confirm = PR_FALSE;
  }
  if (confirm) {
    // Without a window nobody can be asked, so the deletion stops here. A move that needs no
    // question gets by without a window.
    if (!aMsgWindow) return NS_ERROR_NULL_POINTER;
    nsCOMPtr<nsIPrompt> prompt;
    aMsgWindow->GetPromptDialog(getter_AddRefs(prompt));
    if (!prompt) return NS_ERROR_NULL_POINTER;
    nsString text;
    rv = GetImapString(moveToTrash ? kConfirmMoveFolderToTrash : kConfirmDeleteFolder, text);
    if (NS_FAILED(rv)) return rv;
    PRBool agreed = PR_FALSE;
    rv = prompt->Confirm(nullptr, text.get(), &agreed);
    if (NS_FAILED(rv)) return rv;
    // Declining is a normal outcome, not an error for the caller.
    if (!agreed) return NS_OK;
  }

  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // One failure does not stop the others, and the first is the one returned: if folders 1 and 3 of
  // three fail, folder 2 is still handled and the error of folder 1 comes back.
  nsresult first = NS_OK;
  for (const auto& folder : real) {
    if (moveToTrash) {
      if (!FiltersMayLose(folder, aMsgWindow)) continue;
      // No listener is passed, so only a failure to start the move shows up here.
      rv = service->MoveFolder(Here(), folder, trash, nullptr, aMsgWindow, nullptr);
    } else {
      // The folder stays in the tree for now; the listener holds it and this parent until the
      // server has answered.
      nsRefPtr<nsImapFolderDeleted> removal = new nsImapFolderDeleted(this, folder, aMsgWindow);
      rv = service->DeleteFolder(Here(), folder, removal, aMsgWindow, nullptr);
    }
    if (NS_FAILED(rv) && NS_SUCCEEDED(first)) first = rv;
  }
  return first;
}

namespace {

// A folder moved on the server reports to the copy service by the folder
// it became below the destination, or by the destination when it stayed.
class nsImapFolderMoved final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  nsImapFolderMoved(nsIMsgFolder* aSrc, nsIMsgFolder* aDst, nsIMsgCopyServiceListener* aListener)
      : mSrc(aSrc), mDst(aDst), mListener(aListener) {
    // Read before the move starts, because OnStopRunningUrl finds the moved folder below the
    // destination by this name.
    aSrc->GetName(mName);
  }
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // Reports once: the first call empties mDst, and later calls return at the null check.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aExitCode) override {
    if (!mDst) return NS_OK;
    nsCOMPtr<nsIMsgFolder> src = mSrc.forget(), dst = mDst.forget();
    nsCOMPtr<nsIMsgFolder> moved;
    if (NS_SUCCEEDED(aExitCode)) dst->GetChildNamed(mName, getter_AddRefs(moved));
    // Success needs the folder to be visible below the destination; otherwise a good exit code
    // would be reported along with a null folder.
    if (NS_SUCCEEDED(aExitCode) && !moved) aExitCode = NS_ERROR_FAILURE;
    nsImapMailFolder::FolderCopyEnded(src, dst, moved, mListener, aExitCode);
    return NS_OK;
  }

 private:
  ~nsImapFolderMoved() override = default;
  nsCOMPtr<nsIMsgFolder> mSrc, mDst;
  nsCOMPtr<nsIMsgCopyServiceListener> mListener;
  nsString mName;
};
NS_IMPL_ISUPPORTS(nsImapFolderMoved, nsIUrlListener)

}  // namespace

// After the checks the work takes one of three ways: a virtual folder goes to CopyVirtualFolder, a
// move within one server to the server's own folder move, and everything else to CopyFolderTree.
NS_IMETHODIMP nsImapMailFolder::CopyFolder(nsIMsgFolder* aSrcFolder, PRBool aIsMoveFolder, nsIMsgWindow* aMsgWindow,
                                           nsIMsgCopyServiceListener* aListener) {
  NS_ENSURE_ARG_POINTER(aSrcFolder);
  PRBool isServer = PR_FALSE;
  aSrcFolder->GetIsServer(&isServer);
  if (isServer) return NS_ERROR_INVALID_ARG;
  // Never into itself or below itself.
  for (nsCOMPtr<nsIMsgFolder> up = this; up;) {
    // The walk starts at this folder, so a drop onto itself is refused too. Moving A into A/B/C
    // visits C, B and then A, where it stops.
    if (up == aSrcFolder) return NS_ERROR_INVALID_ARG;
    nsCOMPtr<nsIMsgFolder> parent;
    up->GetParent(getter_AddRefs(parent));
    up = parent;
  }
  // A name taken here is refused before the server is asked.
  nsString name;
  aSrcFolder->GetName(name);
  PRBool taken = PR_FALSE;
  ContainsChildNamed(name, &taken);
  if (taken) return NS_ERROR_FAILURE;
  uint32_t srcFlags = 0;
  aSrcFolder->GetFlags(&srcFlags);
  // Decided before the servers are compared, so that a virtual folder is never sent to MoveFolder.
  if (srcFlags & nsMsgFolderFlags::Virtual) return CopyVirtualFolder(aSrcFolder, aIsMoveFolder, aMsgWindow, aListener);
  PRBool isTrash = PR_FALSE;
  GetFlag(nsMsgFolderFlags::Trash, &isTrash);
  if (aIsMoveFolder && isTrash) {
    // The separate error code lets a caller tell the user's refusal from a failure.
    if (!FiltersMayLose(aSrcFolder, aMsgWindow)) return kFolderCopyAborted;
  }
  nsCOMPtr<nsIMsgIncomingServer> srcServer, dstServer;
  aSrcFolder->GetServer(getter_AddRefs(srcServer));
  GetServer(getter_AddRefs(dstServer));
  PRBool sameServer = PR_FALSE;
  if (srcServer && dstServer) srcServer->Equals(dstServer, &sameServer);
  // sameServer stays false when either server is unknown, so such a move is made by copying and
  // not by the server.
  if (!aIsMoveFolder || !sameServer) return CopyFolderTree(aSrcFolder, aIsMoveFolder, aMsgWindow, aListener);
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Completion reaches aListener through this object, not through the return value, which only
  // covers starting the move.
  nsRefPtr<nsImapFolderMoved> moved = new nsImapFolderMoved(aSrcFolder, this, aListener);
  return service->MoveFolder(Here(), aSrcFolder, this, moved, aMsgWindow, nullptr);
}
