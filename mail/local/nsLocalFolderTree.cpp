// Changing the local folder tree on disk: making, deleting and renaming
// folders, and emptying the trash.
#include <vector>
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIDBFolderInfo.h"
#include "nsIDocShell.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgWindow.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsLocalMailFolder.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// The summary of a new folder could not be made.
#define NS_MSG_CANT_CREATE_FOLDER nsresult(0x8055000C)
// The user would not have the folder go to the trash.
#define NS_MSG_FOLDER_COPY_ABORTED nsresult(0x8055001A)

namespace {

constexpr int32_t kConfirmMoveFolderToTrashId = 4021;

// Works on a clone, because setting the leaf name would change the caller's file object. "Inbox"
// with ".msf" gives "Inbox.msf". Null comes back for a null file or a failed clone, and Exists
// takes null as absent, so the two can be chained unchecked.
nsCOMPtr<nsILocalFile> WithSuffix(nsILocalFile* aFile, const char* aSuffix) {
  nsCOMPtr<nsIFile> clone;
  if (!aFile || NS_FAILED(aFile->Clone(getter_AddRefs(clone)))) return nullptr;
  nsCOMPtr<nsILocalFile> result = do_QueryInterface(clone);
  if (!result) return nullptr;
  nsCString leaf;
  result->GetNativeLeafName(leaf);
  leaf.Append(aSuffix);
  result->SetNativeLeafName(leaf);
  return result;
}

bool Exists(nsIFile* aFile) {
  PRBool exists = PR_FALSE;
  return aFile && NS_SUCCEEDED(aFile->Exists(&exists)) && exists;
}

// The folder's subfolders as they stand now: copying them changes the
// tree the enumeration walks.
nsresult SubFoldersOf(nsIMsgFolder* aFolder, std::vector<nsCOMPtr<nsIMsgFolder>>& aChildren) {
  // The vector holds strong references, so the children outlive changes to the tree. Items that
  // are not folders are left out. On a failure midway the children found so far stay in the list.
  nsCOMPtr<nsISimpleEnumerator> e;
  nsresult rv = aFolder->GetSubFolders(getter_AddRefs(e));
  if (NS_FAILED(rv) || !e) return rv;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(rv = e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    rv = e->GetNext(getter_AddRefs(item));
    if (NS_FAILED(rv)) break;
    nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(item);
    if (child) aChildren.push_back(child);
  }
  return rv;
}

}  // namespace

// Starts at this folder, so the trash itself counts as inside. The walk ends at the first Trash
// flag (true) or at the server (false); the depth limit ends it should the parent links form a
// loop. Each path returns NS_OK, so the answer is in aInTrash alone.
nsresult nsMsgLocalMailFolder::IsInTrashSubtree(bool* aInTrash) {
  *aInTrash = false;
  nsCOMPtr<nsIMsgFolder> folder = this;
  for (int depth = 0; folder && depth < 4096; depth++) {
    PRBool isServer = PR_FALSE;
    folder->GetIsServer(&isServer);
    if (isServer) return NS_OK;
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    if (flags & nsMsgFolderFlags::Trash) {
      *aInTrash = true;
      return NS_OK;
    }
    nsCOMPtr<nsIMsgFolder> parent;
    folder->GetParentMsgFolder(getter_AddRefs(parent));
    folder = parent;
  }
  return NS_OK;
}

// Builds the folder in layers: the directory for subfolders, an empty mailbox file, the folder
// object, then its summary. A failure after the file was made takes the file away again, and the
// folder object too if it exists, so a later attempt with the same name is not refused because of
// leftovers.
NS_IMETHODIMP nsMsgLocalMailFolder::CreateSubfolder(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow) {
  nsresult rv = CheckIfFolderExists(aFolderName, this, aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> dir;
  rv = CreateDirectoryForFolder(getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;

  // Names the store would take for one of its own files (summaries,
  // state files, hidden or backup files) are hashed like unsafe ones.
  nsString safeName(aFolderName);
  // From here safeName names the file, the folder object and the mailbox in the summary, while
  // aFolderName remains what the user sees. Code that looks the folder up later must hash the name
  // the same way, as CopyFolderFromOtherStore does.
  MsgHashIfNecessary(safeName);
  NS_ConvertUTF16toUTF8 nativeName(safeName);
  if (nativeName.IsEmpty()) {
    ThrowAlertMsg("folderCreationFailed", aMsgWindow);
    return NS_MSG_FOLDER_EXISTS;
  }
  nsCOMPtr<nsIFile> clone;
  rv = dir->Clone(getter_AddRefs(clone));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> path = do_QueryInterface(clone);
  path->AppendNative(nativeName);
  // Asks the disk, with the hashed name; the check at the top was given the name as typed.
  if (Exists(path)) {
    ThrowAlertMsg("folderExists", aMsgWindow);
    return NS_MSG_FOLDER_EXISTS;
  }
  rv = path->Create(nsIFile::NORMAL_FILE_TYPE, 0600);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIMsgFolder> child;
  rv = AddSubfolder(safeName, getter_AddRefs(child));
  if (NS_FAILED(rv) || !child) {
    path->Remove(PR_FALSE);
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  nsCOMPtr<nsIMsgDatabase> db;
  // A mailbox file made a moment ago has no summary yet, so "missing" and "out of date" are
  // expected answers here. They count as success provided a database was handed back; any other
  // failure undoes the folder.
  if (NS_SUCCEEDED(rv)) rv = dbService->OpenFolderDB(child, PR_TRUE, PR_TRUE, getter_AddRefs(db));
  if ((NS_FAILED(rv) && rv != NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE &&
       rv != NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) ||
      !db) {
    PropagateDelete(child, PR_FALSE, aMsgWindow);
    path->Remove(PR_FALSE);
    return NS_MSG_CANT_CREATE_FOLDER;
  }
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  if (info) info->SetMailboxName(safeName);
  // Marked valid before the close, so that the next opening does not take the new, empty summary
  // for an outdated one.
  db->SetSummaryValid(PR_TRUE);
  db->Close(PR_TRUE);

  child->OnFlagChange(mFlags);
  child->SetPrettyName(aFolderName);
  // Announced last, when the child has its flags, its display name and its files.
  NotifyItemAdded(child);
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::CreateStorageIfMissing(nsIUrlListener*) {
  nsCOMPtr<nsIMsgFolder> parent;
  GetParentMsgFolder(getter_AddRefs(parent));
  if (!parent) {
    // Without a parent link the parent is found through the URI: everything before the last slash
    // names it, so a URI ending in "/Mail/Work" leads to the one ending in "/Mail". A URI with no
    // such part has no parent to ask, and the call succeeds without doing anything.
    int32_t slash = mURI.RFindChar('/');
    if (slash <= 0) return NS_OK;
    nsCString parentURI(mURI.get(), uint32_t(slash));
    nsresult rv;
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIRDFResource> resource;
    rv = rdf->GetResource(parentURI, getter_AddRefs(resource));
    if (NS_FAILED(rv)) return rv;
    parent = do_QueryInterface(resource);
  }
  if (!parent) return NS_OK;
  nsString name;
  GetName(name);
  // The parent does the work, without a window for its alerts. If the mailbox file is already
  // there, its refusal is what the caller gets.
  return parent->CreateSubfolder(name, nullptr);
}

NS_IMETHODIMP nsMsgLocalMailFolder::Delete() {
  // The database is closed and let go before its file is removed; an open file cannot be deleted
  // on some platforms. Every file below is tested for first, so the method also serves to clear a
  // half-made copy in CopyFolderLocal.
  ForceDBClosed();
  mDatabase = nullptr;
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> summary = WithSuffix(path, ".msf");
  if (Exists(summary)) summary->Remove(PR_FALSE);
  if (Exists(path)) {
    PRBool isDir = PR_FALSE;
    path->IsDirectory(&isDir);
    // Only a plain mailbox file is removed; a path that is itself a directory is left alone.
    if (!isDir) path->Remove(PR_FALSE);
  }
  nsCOMPtr<nsILocalFile> dir = WithSuffix(path, ".sbd");
  // Recursive: the mailboxes and summaries of all subfolders go with the directory.
  // CopyFolderLocal relies on this to remove a moved tree in one step.
  if (Exists(dir)) dir->Remove(PR_TRUE);
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::DeleteSubFolders(nsIArray* aFolders, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aFolders);
  bool inTrash = false;
  IsInTrashSubtree(&inTrash);
  uint32_t count = 0;
  aFolders->GetLength(&count);
  nsCOMPtr<nsIMsgFolder> first;
  if (count) aFolders->QueryElementAt(0, NS_GET_IID(nsIMsgFolder), getter_AddRefs(first));
  uint32_t firstFlags = 0;
  if (first) first->GetFlags(&firstFlags);
  // Folders already in the trash, and virtual ones, which have no mailbox of their own to move, go
  // to the base class. All others are moved to the trash by the copy service.
  if (inTrash || (firstFlags & nsMsgFolderFlags::Virtual)) return nsMsgDBFolder::DeleteSubFolders(aFolders, aMsgWindow);
  nsCOMPtr<nsIMsgFolder> trash;
  nsresult rv = FindTrashFolder(getter_AddRefs(trash));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISupportsArray> folders;
  rv = NS_NewISupportsArray(getter_AddRefs(folders));
  if (NS_FAILED(rv)) return rv;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgFolder> folder;
    rv = aFolders->QueryElementAt(i, NS_GET_IID(nsIMsgFolder), getter_AddRefs(folder));
    // The list is completed before the copy service is called, so a bad element ends the call with
    // nothing moved.
    if (NS_FAILED(rv)) return rv;
    folders->AppendElement(folder);
  }
  return copyService->CopyFolders(folders, trash, PR_TRUE, nullptr, aMsgWindow);
}

// Called on the new folder with the old one as argument: it rebuilds the folder objects below the
// new one from those below the old. It moves no files itself.
NS_IMETHODIMP nsMsgLocalMailFolder::RenameSubFolders(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aOldFolder) {
  NS_ENSURE_ARG_POINTER(aOldFolder);
  mInitialized = true;
  uint32_t flags = 0;
  aOldFolder->GetFlags(&flags);
  SetFlags(flags);
  nsCOMPtr<nsISimpleEnumerator> children;
  nsresult rv = aOldFolder->GetSubFolders(getter_AddRefs(children));
  if (NS_FAILED(rv)) return rv;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    children->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> oldChild = do_QueryInterface(item);
    if (!oldChild) continue;
    nsString name;
    oldChild->GetName(name);
    nsCOMPtr<nsIMsgFolder> newChild;
    rv = AddSubfolder(name, getter_AddRefs(newChild));
    // A child that cannot be added is skipped with everything below it, and its siblings still go
    // on.
    if (NS_FAILED(rv) || !newChild) continue;
    newChild->SetPrettyName(name);
    PRBool changed = PR_FALSE;
    // Filters that deliver to the old child are pointed at the new one, and the user is told only
    // if one really changed.
    oldChild->MatchOrChangeFilterDestination(newChild, PR_TRUE, &changed);
    if (changed) oldChild->AlertFilterChanged(aMsgWindow);
    newChild->RenameSubFolders(aMsgWindow, oldChild);
  }
  return NS_OK;
}

// Empties the trash by deleting the whole folder and making a new one, which also disposes of its
// subfolders. The steps depend on their order: save the settings, drop the old folder with its
// files, create the new one, then restore the settings.
NS_IMETHODIMP nsMsgLocalMailFolder::EmptyTrash(nsIMsgWindow* aMsgWindow, nsIUrlListener*) {
  nsCOMPtr<nsIMsgFolder> trash;
  nsresult rv = FindTrashFolder(getter_AddRefs(trash));
  if (NS_FAILED(rv)) return rv;
  int32_t total = 0;
  trash->GetTotalMessages(PR_TRUE, &total);
  PRBool hasSubfolders = PR_FALSE;
  trash->GetHasSubFolders(&hasSubfolders);
  // The total includes subfolders, yet a trash holding nothing but empty subfolders has a total of
  // 0 and still needs emptying, hence the second test.
  if (total <= 0 && !hasSubfolders) return NS_OK;

  nsCOMPtr<nsIMsgFolder> parent;
  trash->GetParentMsgFolder(getter_AddRefs(parent));
  if (!parent) return NS_ERROR_FAILURE;
  // Must be taken while the old database exists; it is handed to the new trash below.
  nsCOMPtr<nsIDBFolderInfo> transferInfo;
  trash->GetDBTransferInfo(getter_AddRefs(transferInfo));
  trash->SetParent(nullptr);
  // PR_TRUE has the files deleted as well. They must be gone before the next call, since
  // CreateSubfolder refuses a name whose file is still on disk.
  parent->PropagateDelete(trash, PR_TRUE, aMsgWindow);
  rv = parent->CreateSubfolder(NS_LITERAL_STRING("Trash"), nullptr);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIMsgFolder> newTrash;
  // Looked up again because "trash" still refers to the folder object just removed.
  rv = FindTrashFolder(getter_AddRefs(newTrash));
  if (NS_FAILED(rv)) return rv;
  if (transferInfo) newTrash->SetDBTransferInfo(transferInfo);
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(newTrash);
  if (local) local->RefreshSizeOnDisk();
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_SUCCEEDED(newTrash->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) && info) {
    // Zeroed after the transfer, so that no count from the old trash remains in the new one.
    info->SetNumMessages(0);
    info->SetNumUnreadMessages(0);
  }
  newTrash->UpdateSummaryTotals(PR_TRUE);
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Copying and moving folder trees.

NS_IMETHODIMP nsMsgLocalMailFolder::CopyFolder(nsIMsgFolder* aSrcFolder, PRBool aIsMoveFolder,
                                               nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) {
  if (!aSrcFolder) return NS_ERROR_NULL_POINTER;
  // Checked before either path starts, as both descend into the source's subfolders.
  if (IsSelfOrAncestor(aSrcFolder)) return NS_ERROR_INVALID_ARG;
  // A move copies the mailbox files whole and then removes the source; a plain copy goes through
  // the messages, which works whatever store the source belongs to.
  if (aIsMoveFolder) return CopyFolderLocal(aSrcFolder, PR_TRUE, aMsgWindow, aListener);
  return CopyFolderFromOtherStore(aSrcFolder, aMsgWindow, aListener);
}

nsresult nsMsgLocalMailFolder::CopyFolderFromOtherStore(nsIMsgFolder* aSrcFolder, nsIMsgWindow* aMsgWindow,
                                                        nsIMsgCopyServiceListener* aListener) {
  NS_ENSURE_ARG_POINTER(aSrcFolder);
  mInitialized = true;
  nsString name;
  aSrcFolder->GetName(name);
  nsresult rv = CreateSubfolder(name, aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  // CreateSubfolder returns no folder object, so the new folder is looked up by name, hashed as it
  // was there and then escaped for the lookup.
  nsString safeName(name);
  MsgHashIfNecessary(safeName);
  nsCString escaped;
  rv = MsgEscapeString(NS_ConvertUTF16toUTF8(safeName), 0, escaped);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> newFolder;
  rv = FindSubFolder(escaped, getter_AddRefs(newFolder));
  if (NS_FAILED(rv) || !newFolder) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;

  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> all;
  if (NS_SUCCEEDED(aSrcFolder->GetMessages(aMsgWindow, getter_AddRefs(all))) && all) {
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(all->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      all->GetNext(getter_AddRefs(item));
      if (item) messages->AppendElement(item, PR_FALSE);
    }
  }
  uint32_t count = 0;
  messages->GetLength(&count);
  // With messages to copy, the result of CopyMessages is returned at once, and the PR_TRUE near
  // the end of its arguments marks this as part of a folder copy. Only a folder without messages
  // goes on to its subfolders here, and it reports its own completion because no message copy
  // will.
  if (count > 0)
    return newFolder->CopyMessages(aSrcFolder, messages, PR_FALSE, aMsgWindow, aListener, PR_TRUE, PR_FALSE);
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(newFolder);
  if (!local) return NS_ERROR_NO_INTERFACE;
  rv = local->CopyAllSubFolders(aSrcFolder, aMsgWindow, aListener);
  local->OnCopyCompleted(newFolder, PR_TRUE);
  return rv;
}

bool nsMsgLocalMailFolder::IsSelfOrAncestor(nsIMsgFolder* aFolder) {
  // A folder copied into itself or below itself would copy without end; a
  // server's root is no folder to copy at all.
  PRBool isServer = PR_FALSE;
  aFolder->GetIsServer(&isServer);
  if (isServer) return true;
  nsCOMPtr<nsIMsgFolder> ancestor = this;
  for (int depth = 0; ancestor && depth < 4096; depth++) {
    // Compares object identity, starting with this folder. Copying A into A/B/C visits C, B and
    // then A, and is refused.
    if (ancestor == aFolder) return true;
    nsCOMPtr<nsIMsgFolder> parent;
    ancestor->GetParentMsgFolder(getter_AddRefs(parent));
    ancestor = parent;
  }
  return false;
}

// aOk is written only once there is an answer. The caller must set it to false beforehand: with no
// window, no doc shell or an error it stays as it was, and CopyFolderLocal, which ignores the
// return code, then treats the move as declined.
nsresult nsMsgLocalMailFolder::ConfirmMoveFolderToTrash(nsIMsgWindow* aMsgWindow, bool* aOk) {
  NS_ENSURE_ARG_POINTER(aOk);
  if (!aMsgWindow) return NS_OK;
  nsCOMPtr<nsIDocShell> docShell;
  aMsgWindow->GetRootDocShell(getter_AddRefs(docShell));
  if (!docShell) return NS_OK;
  PRBool confirm = PR_TRUE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // A preference that cannot be read means asking; the value is set again in case the failed call
  // touched it.
  if (prefs && NS_FAILED(prefs->GetBoolPref("mailnews.confirm.moveFoldersToTrash", &confirm))) confirm = PR_TRUE;
  if (!confirm) {
    *aOk = true;
    return NS_OK;
  }
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStringBundle> bundle;
  rv = bundles->CreateBundle("chrome://messenger/locale/localMsgs.properties", getter_AddRefs(bundle));
  if (NS_FAILED(rv) || !bundle) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  PRUnichar* text = nullptr;
  rv = bundle->GetStringFromID(kConfirmMoveFolderToTrashId, &text);
  if (NS_FAILED(rv) || !text) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIPrompt> prompt;
  docShell->GetInterface(NS_GET_IID(nsIPrompt), getter_AddRefs(prompt));
  PRBool ok = PR_FALSE;
  if (prompt) rv = prompt->Confirm(nullptr, text, &ok);
  // Freed before the test for a missing prompt, so both ways out release the string.
  NS_Free(text);
  if (!prompt) return NS_ERROR_FAILURE;
  if (NS_SUCCEEDED(rv)) *aOk = ok;
  return rv;
}

// Copies the mailbox file, the summary and the subfolders, and for a move removes the source only
// after all of that has succeeded. Subfolders are copied by recursion with aIsMove false, so
// removal, notification and the move question happen once, at the top of the tree.
NS_IMETHODIMP nsMsgLocalMailFolder::CopyFolderLocal(nsIMsgFolder* aSrcFolder, PRBool aIsMove,
                                                    nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener) {
  NS_ENSURE_ARG_POINTER(aSrcFolder);
  if (IsSelfOrAncestor(aSrcFolder)) return NS_ERROR_INVALID_ARG;
  mInitialized = true;
  bool inTrash = false;
  IsInTrashSubtree(&inTrash);
  if (inTrash) {
    if (aIsMove && aMsgWindow) {
      bool ok = false;
      ConfirmMoveFolderToTrash(aMsgWindow, &ok);
      if (!ok) return NS_MSG_FOLDER_COPY_ABORTED;
    }
    // Cleared before the flags are read for the copy further down, so the folder does not arrive
    // in the trash as a favourite.
    if (aIsMove) aSrcFolder->ClearFlag(nsMsgFolderFlags::Favorite);
    PRBool filtered = PR_FALSE;
    // With no new folder and PR_FALSE this only asks whether a filter delivers to the source; the
    // change itself comes after the copy.
    aSrcFolder->MatchOrChangeFilterDestination(nullptr, PR_FALSE, &filtered);
    if (filtered && aMsgWindow) {
      PRBool ok = PR_FALSE;
      aSrcFolder->ConfirmFolderDeletionForFilter(aMsgWindow, &ok);
      if (!ok) return NS_MSG_FOLDER_COPY_ABORTED;
    }
  }

  nsString name;
  aSrcFolder->GetName(name);
  nsString safeName(name);
  MsgHashIfNecessary(safeName);
  nsCOMPtr<nsIMsgLocalMailFolder> localSrc = do_QueryInterface(aSrcFolder);
  nsCOMPtr<nsIMsgDatabase> srcDB;
  // Fetched before the close below. Whether it is set later tells if the source had a summary that
  // opened without a reparse, and so whether the copied one may be declared valid.
  if (localSrc) localSrc->GetDatabaseWOReparse(getter_AddRefs(srcDB));
  aSrcFolder->ForceDBClosed();

  nsCOMPtr<nsILocalFile> oldPath;
  nsresult rv = aSrcFolder->GetFilePath(getter_AddRefs(oldPath));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> oldSummary = WithSuffix(oldPath, ".msf");
  nsCOMPtr<nsILocalFile> newDir;
  rv = GetFilePath(getter_AddRefs(newDir));
  if (NS_FAILED(rv)) return rv;
  PRBool isDir = PR_FALSE;
  // A server's path is a directory that can take the file directly. An ordinary folder's path is
  // its mailbox file, so the directory for its subfolders is used, and made if need be.
  newDir->IsDirectory(&isDir);
  if (!isDir) {
    newDir = nullptr;
    rv = CreateDirectoryForFolder(getter_AddRefs(newDir));
    if (NS_FAILED(rv)) return rv;
  }
  // Must come before the first file is copied: the undo steps below remove the target's files,
  // which must therefore be ones made here.
  rv = CheckIfFolderExists(name, this, aMsgWindow);
  if (NS_FAILED(rv)) return rv;

  nsCString leaf;
  oldPath->GetNativeLeafName(leaf);
  rv = oldPath->CopyToNative(newDir, leaf);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> copiedMbox;
  newDir->Clone(getter_AddRefs(copiedMbox));
  if (copiedMbox) copiedMbox->AppendNative(leaf);
  // The new folder object comes first: made while its summary is there,
  // it would open that summary from inside its own first flag read.
  nsCOMPtr<nsIMsgFolder> newFolder;
  rv = AddSubfolder(safeName, getter_AddRefs(newFolder));
  if (NS_FAILED(rv) || !newFolder) {
    if (copiedMbox) copiedMbox->Remove(PR_FALSE);
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  nsCString summaryLeaf(leaf);
  summaryLeaf.Append(".msf");
  int64_t summarySize = 0;
  if (Exists(oldSummary)) oldSummary->GetFileSize(&summarySize);
  // A source without a summary is no obstacle: the size stays 0 and the copy goes on with the
  // mailbox alone. Only when a summary with content cannot be copied is the new folder taken back.
  rv = Exists(oldSummary) ? oldSummary->CopyToNative(newDir, summaryLeaf) : NS_ERROR_FILE_NOT_FOUND;
  if (NS_FAILED(rv) && summarySize > 0) {
    // The mbox alone would come back without its flags and tags.
    newFolder->SetParent(nullptr);
    // PropagateDelete with PR_FALSE drops only the folder object; the Delete that follows removes
    // the files.
    PropagateDelete(newFolder, PR_FALSE, aMsgWindow);
    newFolder->Delete();
    return rv;
  }
  nsCOMPtr<nsILocalFile> copiedFile = do_QueryInterface(copiedMbox);
  if (srcDB && copiedFile) {
    // The copy has a new date: the summary stays what it was.
    nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
    nsCOMPtr<nsIMsgDatabase> copiedDB;
    nsresult openRv = dbService ? dbService->OpenMailDBFromFile(copiedFile, PR_FALSE, PR_TRUE,
                                                                getter_AddRefs(copiedDB))
                                : NS_ERROR_FAILURE;
    // Opening reports "out of date" because of the copied file's date; marking it valid keeps the
    // flags and tags from being lost to a reparse.
    if (openRv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE && copiedDB) copiedDB->SetSummaryValid(PR_TRUE);
    if (copiedDB) copiedDB->Close(PR_TRUE);
  }
  newFolder->SetPrettyName(name);
  uint32_t flags = 0;
  aSrcFolder->GetFlags(&flags);
  newFolder->SetFlags(flags);
  PRBool changed = PR_FALSE;
  // This runs in the recursive calls too, so filters that deliver to a subfolder follow it to its
  // new place.
  aSrcFolder->MatchOrChangeFilterDestination(newFolder, PR_TRUE, &changed);
  if (changed) AlertFilterChanged(aMsgWindow);

  nsCOMPtr<nsIMsgLocalMailFolder> localNew = do_QueryInterface(newFolder);
  if (!localNew) return NS_ERROR_NO_INTERFACE;
  bool childFailed = false;
  std::vector<nsCOMPtr<nsIMsgFolder>> children;
  SubFoldersOf(aSrcFolder, children);
  for (const auto& child : children) {
    rv = localNew->CopyFolderLocal(child, PR_FALSE, aMsgWindow, aListener);
    if (NS_FAILED(rv)) {
      childFailed = true;
      break;
    }
  }
  // Setting the flags opened the new folder's summary; nothing shows it.
  newFolder->SetMsgDatabase(nullptr);
  // Recursive calls leave here, so a failed child is passed up level by level until the call that
  // started the move undoes the whole copy.
  if (!aIsMove) return childFailed ? rv : NS_OK;

  if (childFailed) {
    // Nothing of the half-made copy stays; the source is untouched.
    newFolder->ForceDBClosed();
    newFolder->SetParent(nullptr);
    PropagateDelete(newFolder, PR_FALSE, aMsgWindow);
    newFolder->Delete();
    return NS_ERROR_FAILURE;
  }
  localNew->OnCopyCompleted(aSrcFolder, PR_TRUE);
  NotifyItemAdded(newFolder);
  nsCOMPtr<nsIMsgFolder> oldParent;
  // Read before the next line cuts the link; the old parent is needed for the removal and for its
  // directory at the end.
  aSrcFolder->GetParent(getter_AddRefs(oldParent));
  aSrcFolder->SetParent(nullptr);
  if (oldParent) oldParent->PropagateDelete(aSrcFolder, PR_FALSE, aMsgWindow);
  // Lets go of the source's database before its files are deleted.
  srcDB = nullptr;
  // Uses the path read at the start, when the source still had its parent. Delete then removes the
  // summary and the directory with the subfolders, whose copies are complete by now.
  if (Exists(oldPath)) oldPath->Remove(PR_FALSE);
  aSrcFolder->Delete();
  if (oldParent) {
    nsCOMPtr<nsILocalFile> parentPath;
    oldParent->GetFilePath(getter_AddRefs(parentPath));
    nsCOMPtr<nsILocalFile> parentDir = WithSuffix(parentPath, ".sbd");
    // Only an empty directory goes: a non-recursive remove refuses others.
    if (Exists(parentDir)) parentDir->Remove(PR_FALSE);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::CopyAllSubFolders(nsIMsgFolder* aSrcFolder, nsIMsgWindow* aMsgWindow,
                                                      nsIMsgCopyServiceListener* aListener) {
  NS_ENSURE_ARG_POINTER(aSrcFolder);
  std::vector<nsCOMPtr<nsIMsgFolder>> children;
  nsresult rv = SubFoldersOf(aSrcFolder, children);
  // Each child is created below this folder and filled in turn; one without messages comes back to
  // this method for its own subfolders. The list is taken beforehand, so folders created meanwhile
  // are not visited.
  for (const auto& child : children) CopyFolderFromOtherStore(child, aMsgWindow, aListener);
  return rv;
}
