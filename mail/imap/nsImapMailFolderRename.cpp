// Folders the server renamed, in two steps: the files move to the safe
// names of the new place (RenameLocal on the old folder), then the new
// parent makes the folder and its subfolders again under the new names
// (RenameClient). And a folder asked for by URI that the server may not
// hold yet (CreateStorageIfMissing).
#include "nsImapMailFolder.h"

#include <utility>
#include <vector>

#include "nsIAtom.h"
#include "nsILocalFile.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgIncomingServer.h"
#include "nsIRDFService.h"
#include "nsIThread.h"
#include "nsIURI.h"
#include "nsIUrlListener.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {
// The part after the last slash, so "a/b/c" gives "c". A name with no slash is its own leaf, and
// one that ends in a slash gives an empty string.
std::string LeafOf(const std::string& aFullName) {
  size_t slash = aFullName.rfind('/');
  return slash == std::string::npos ? aFullName : aFullName.substr(slash + 1);
}

// Null in, or a folder that is not an IMAP one, gives a null pointer back, so callers test the
// pointer and not an error code. The reference returned keeps the folder alive while they work on
// it.
nsRefPtr<nsImapMailFolder> AsImap(nsIMsgFolder* aFolder) {
  nsRefPtr<nsImapMailFolder> imap;
  if (aFolder) aFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imap));
  return imap;
}

// aOld made again below aParent as aFullName: its summary (already moved
// there), flags, verified state and the online name of the new place.
nsresult MakeAgain(nsImapMailFolder* aParent, nsImapMailFolder* aOld, const std::string& aFullName,
                   nsImapMailFolder** aNew) {
  // '^' marks a delimiter not known yet, the same mark FindNamespace replaces. It is preset so
  // that the tests below have a value even if the getter writes none.
  char delimiter = '^';
  aOld->GetHierarchyDelimiter(&delimiter);
  nsRefPtr<nsImapMailFolder> made;
  nsresult rv =
      aParent->CreateClientSubfolderInfo(aFullName, LeafOf(aFullName), delimiter, aOld->GetBoxFlags(), getter_AddRefs(made));
  if (NS_FAILED(rv)) return rv;
  uint32_t flags = 0;
  aOld->GetFlags(&flags);
  made->SetFlags(flags);
  // The mark has to be carried over: without it CreateStorageIfMissing on the new object would ask
  // the server for a folder already known to be there.
  if (aOld->GetVerifiedAsOnlineFolder()) made->SetVerifiedAsOnlineFolder(true);
  // aFullName is written with '/', the online name with the server's own delimiter: with '.',
  // "a/b" becomes "a.b". For '/', the '^' mark or a zero delimiter the name stays as it is.
  std::string online = aFullName;
  if (delimiter && delimiter != '/' && delimiter != '^') {
    for (char& c : online) {
      if (c == '/') c = delimiter;
    }
  }
  made->SetOnlineName(online);
  made.forget(aNew);
  return NS_OK;
}
}  // namespace

// Moves two things on disk, the summary file and the ".sbd" directory with the subfolders' files.
// The folder objects in memory are left to RenameClient, which has to come second because the
// folders it makes expect their summaries in the new place.
nsresult nsImapMailFolder::RenameLocal(const std::string& aNewFullName, nsImapMailFolder* aNewParent) {
  if (!aNewParent || aNewFullName.empty()) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCOMPtr<nsILocalFile> serverDir, newPath;
  nsresult rv =
      SafePathBelowServer(aNewFullName, getter_AddRefs(server), getter_AddRefs(serverDir), getter_AddRefs(newPath));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> oldPath;
  rv = GetFilePath(getter_AddRefs(oldPath));
  if (NS_FAILED(rv) || !oldPath) return NS_ERROR_FAILURE;
  // No summary of the tree stays open on a file that moves.
  SetMsgDatabase(nullptr);
  // The descendants' summaries lie inside the ".sbd" directory, which moves as a whole further
  // down, so theirs are let go too.
  ForEachDescendant([](nsImapMailFolder* aChild) { aChild->SetMsgDatabase(nullptr); });
  PRBool isServer = PR_FALSE;
  aNewParent->GetIsServer(&isServer);
  // A parent that is the server needs no directory made for it. Another folder may have had no
  // subfolders so far, and its directory must exist before files can move into it.
  if (!isServer) {
    nsCOMPtr<nsILocalFile> dir;
    rv = aNewParent->CreateDirectoryForFolder(getter_AddRefs(dir));
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIFile> newParentDir;
  newPath->GetParent(getter_AddRefs(newParentDir));
  // The leaf is read from the path SafePathBelowServer made, not from aNewFullName, so both moves
  // use the same converted base: leaf "Work" gives "Work.msf" and "Work.sbd".
  nsCString newLeaf;
  newPath->GetNativeLeafName(newLeaf);
  nsCOMPtr<nsILocalFile> oldSummary;
  GetSummaryFileLocation(oldPath, getter_AddRefs(oldSummary));
  PRBool exists = PR_FALSE;
  // A folder with no summary yet is no error; the directory still gets its turn.
  if (oldSummary && NS_SUCCEEDED(oldSummary->Exists(&exists)) && exists) {
    rv = oldSummary->MoveToNative(newParentDir, nsCString(std::string(newLeaf) + ".msf"));
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIFile> oldDirFile;
  // The clone is changed so that oldPath keeps its leaf: for "Old" it comes to point at the
  // sibling "Old.sbd".
  oldPath->Clone(getter_AddRefs(oldDirFile));
  nsCOMPtr<nsILocalFile> oldDir = do_QueryInterface(oldDirFile);
  nsCString oldLeaf;
  oldPath->GetNativeLeafName(oldLeaf);
  oldDir->SetNativeLeafName(nsCString(std::string(oldLeaf) + ".sbd"));
  exists = PR_FALSE;
  if (NS_SUCCEEDED(oldDir->Exists(&exists)) && exists) {
    rv = oldDir->MoveToNative(newParentDir, nsCString(std::string(newLeaf) + ".sbd"));
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// Called on the new parent: takes aOld out of its old parent, makes the new folder here, rebuilds
// the subtree and then tells the listeners of both objects. aOldName must still be aOld's full
// name, so a request made for an earlier name is refused. On failure *aNew is null; on success it
// carries a reference the caller has to release.
nsresult nsImapMailFolder::RenameClient(nsIMsgWindow* aMsgWindow, nsImapMailFolder* aOld, const std::string& aOldName,
                                        const std::string& aNewFullName, nsImapMailFolder** aNew) {
  if (!aOld || !aNew) return NS_ERROR_NULL_POINTER;
  *aNew = nullptr;
  if (aNewFullName.empty() || aOld->FullName() != aOldName) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> oldParent;
  aOld->GetParent(getter_AddRefs(oldParent));
  nsRefPtr<nsImapMailFolder> imapOldParent = AsImap(oldParent);
  if (!imapOldParent) return NS_ERROR_FAILURE;
  // The sibling list may hold the last reference to aOld. Without this one the erase could destroy
  // it while its flags and children are still to be read.
  nsRefPtr<nsImapMailFolder> keep = aOld;
  auto& siblings = imapOldParent->mSubFolders;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i] == static_cast<nsIMsgFolder*>(aOld)) {
      siblings.erase(siblings.begin() + long(i));
      break;
    }
  }
  aOld->SetParent(nullptr);
  nsRefPtr<nsImapMailFolder> renamed;
  nsresult rv = MakeAgain(this, aOld, aNewFullName, getter_AddRefs(renamed));
  if (NS_FAILED(rv)) return rv;
  // The subfolders come before the notification, so a listener that looks below the renamed folder
  // finds the tree rebuilt.
  rv = renamed->RenameSubFolders(aMsgWindow, static_cast<nsIMsgFolder*>(aOld));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
  if (notifier) notifier->NotifyFolderRenamed(static_cast<nsIMsgFolder*>(aOld), static_cast<nsIMsgFolder*>(renamed));
  renamed.forget(aNew);
  return NS_OK;
}

// Parents before children, without recursion: a tree from a server may be
// as deep as discovery lets it.
NS_IMETHODIMP nsImapMailFolder::RenameSubFolders(nsIMsgWindow*, nsIMsgFolder* aOldFolder) {
  nsRefPtr<nsImapMailFolder> old = AsImap(aOldFolder);
  if (!old) return NS_ERROR_INVALID_ARG;
  // A pair is a folder already made and the old one it replaces. It goes in after its new folder
  // exists, so the children handled later have a parent to be made under.
  std::vector<std::pair<nsRefPtr<nsImapMailFolder>, nsRefPtr<nsImapMailFolder>>> pending{{this, old}};
  while (!pending.empty()) {
    // The pair is copied out before pop_back destroys the element; a binding by reference would be
    // left dangling.
    auto [made, was] = pending.back();
    pending.pop_back();
    // The loop runs over a copy, which holds its own references and is not upset if the old list
    // changes while folders are made.
    std::vector<nsCOMPtr<nsIMsgFolder>> children = was->mSubFolders;
    for (const auto& child : children) {
      nsRefPtr<nsImapMailFolder> imap = AsImap(child);
      if (!imap) continue;
      nsRefPtr<nsImapMailFolder> again;
      // The name is built from the new parent's name and the child's own leaf. When "A" becomes
      // "B", "A/x" turns into "B/x", and in a later round "A/x/y" into "B/x/y".
      nsresult rv = MakeAgain(made, imap, made->FullName() + "/" + LeafOf(imap->FullName()), getter_AddRefs(again));
      if (NS_FAILED(rv)) return rv;
      pending.emplace_back(again, imap);
    }
  }
  return NS_OK;
}

// A folder not yet verified needs a parent and a name: the parent comes from the tree, or else
// from the folder's URI. Both then go to the IMAP service, and the listener is handed on with
// them.
NS_IMETHODIMP nsImapMailFolder::CreateStorageIfMissing(nsIUrlListener* aUrlListener) {
  if (mVerifiedAsOnlineFolder) {
    // Known on the server: nothing to make, and a caller waiting hears so.
    if (aUrlListener) {
      aUrlListener->OnStartRunningUrl(nullptr);
      aUrlListener->OnStopRunningUrl(nullptr, NS_OK);
    }
    return NS_OK;
  }
  nsCOMPtr<nsIMsgFolder> parent;
  GetParent(getter_AddRefs(parent));
  if (!parent) {
    // Made from its URI, not by discovery: the parent is the URI's.
    nsCString uri;
    GetURI(uri);
    size_t slash = uri.rfind('/');
    if (slash == nsCString::npos || slash < 7) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIMsgIncomingServer> server;
    nsresult rv = GetServer(getter_AddRefs(server));
    if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    nsCString rootUri, parentUri(uri.get(), slash);
    server->GetServerURI(rootUri);
    // A top-level folder's parent URI equals the server's own, and the server hands out its root
    // folder. Deeper parents are looked up as RDF resources by their URI.
    if (parentUri == rootUri) {
      rv = server->GetRootFolder(getter_AddRefs(parent));
    } else {
      nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
      nsCOMPtr<nsIRDFResource> resource;
      if (rdf) rv = rdf->GetResource(parentUri, getter_AddRefs(resource));
      parent = do_QueryInterface(resource);
    }
    // A resource that is not a folder leaves parent null although rv is a success, so the pointer
    // decides and a general failure code fills in.
    if (!parent) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  nsString name;
  nsresult rv = GetName(name);
  if (NS_FAILED(rv) || name.empty()) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  nsCOMPtr<nsIEventTarget> target = do_QueryInterface(thread);
  nsCOMPtr<nsIURI> url;
  return service->EnsureFolderExists(target, parent, name, aUrlListener, getter_AddRefs(url));
}
