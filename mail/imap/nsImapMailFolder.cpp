/*
 * Keeps the client's side of one IMAP mailbox: its names, box flags and rights, its place in the
 * folder tree and its summary database. A mailbox has two names, mFullName with "/" between the
 * segments and mOnlineName with the server's own delimiter. The tree is read from the summary
 * files on first request, and each child found there goes through CreateClientSubfolderInfo.
 * GetDBFolderInfoAndDB opens the summary on demand and brings the online name in memory and on
 * disk together; opening can call back into the folder, so a folder's path and flags have to be
 * set before. Create, rename, empty and compact hand a request to the IMAP service, apart from an
 * offline create, which is done locally.
 */
#include "nsImapMailFolder.h"

#include "nsIAtom.h"
#include "nsISimpleEnumerator.h"
#include "nsThreadUtils.h"
#include "nsIThread.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsIPrefService.h"
#include "nsIPrefBranch.h"
#include "nsIImapService.h"
#include "nsIImapIncomingServer.h"
#include <strings.h>

#include <map>

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIDBFolderInfo.h"
#include "nsILocalFile.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolderCache.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIRDFService.h"
#include "nsImapLog.h"
#include "nsImapUtils.h"
#include "nsMsgModifiedUTF7.h"
#include "nsMsgUtils.h"
#include "nsImapOfflineSync.h"
#include "nsServiceManagerUtils.h"

// The base holds the count for all the interfaces below.
NS_IMPL_ADDREF_INHERITED(nsImapMailFolder, nsMsgDBFolder)
NS_IMPL_RELEASE_INHERITED(nsImapMailFolder, nsMsgDBFolder)

NS_IMETHODIMP nsImapMailFolder::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  NS_ENSURE_ARG_POINTER(aInstancePtr);
  // The class has an IID of its own, so a query can turn an nsIMsgFolder into the concrete folder.
  // FindChild, FindOnServer and EmptyTrash rely on that, and a folder of another kind fails the
  // query instead of being miscast.
  if (aIID.Equals(NS_GET_IID(nsImapMailFolder))) {
    AddRef();
    *aInstancePtr = this;
    return NS_OK;
  }
  // Each interface is a separate base at its own address within the object. The cast picks that
  // address; storing plain "this" in the void pointer would give the caller the wrong method
  // table.
  if (aIID.Equals(NS_GET_IID(nsIImapFolderNames))) {
    AddRef();
    *aInstancePtr = static_cast<nsIImapFolderNames*>(this);
    return NS_OK;
  }
  if (aIID.Equals(NS_GET_IID(nsIImapMailFolderSink))) {
    AddRef();
    *aInstancePtr = static_cast<nsIImapMailFolderSink*>(this);
    return NS_OK;
  }
  if (aIID.Equals(NS_GET_IID(nsIImapMessageSink))) {
    AddRef();
    *aInstancePtr = static_cast<nsIImapMessageSink*>(this);
    return NS_OK;
  }
  if (aIID.Equals(NS_GET_IID(nsIMsgImapMailFolder))) {
    AddRef();
    *aInstancePtr = static_cast<nsIMsgImapMailFolder*>(this);
    return NS_OK;
  }
  // nsISupports is among what the base answers, so the object shows one identity whichever
  // interface the question came through.
  return nsMsgDBFolder::QueryInterface(aIID, aInstancePtr);
}

nsImapMailFolder::nsImapMailFolder() = default;

nsresult nsImapMailFolder::GetIncomingServerType(nsACString& aType) {
  aType.assign("imap");
  return NS_OK;
}

nsresult nsImapMailFolder::GetDatabase(nsIMsgWindow*) {
  // The summary is opened once and then kept in mDatabase; after SetMsgDatabase(nullptr) the next
  // call opens it again.
  if (mDatabase) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Opening asks this folder for its flags, which reads the folder info and
  // so may open the summary into mDatabase first: keep that one.
  nsCOMPtr<nsIMsgDatabase> db;
  rv = service->OpenFolderDB(this, PR_TRUE, PR_TRUE, getter_AddRefs(db));
  if (!mDatabase) mDatabase = db;
  // A failure code is passed on when there is no database to work with. NS_OK alone does not
  // promise one, which is why GetDBFolderInfoAndDB tests mDatabase as well.
  if (NS_FAILED(rv) && !mDatabase) return rv;
  return NS_OK;
}

// The first server given stays; later calls and null change nothing. The reference is weak, so a
// folder does not keep its server alive.
void nsImapMailFolder::SetServerForRoot(nsIMsgIncomingServer* aServer) {
  if (aServer && !mServer) mServer = do_GetWeakReference(aServer);
}

NS_IMETHODIMP nsImapMailFolder::GetHierarchyDelimiter(char* aDelimiter) {
  NS_ENSURE_ARG_POINTER(aDelimiter);
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  // The root has no mailbox of its own, so its first child answers for it. With no child yet, the
  // root falls back to its own member.
  if (isServer && !mSubFolders.empty()) {
    nsCOMPtr<nsIImapFolderNames> child = do_QueryInterface(mSubFolders.front());
    if (child) return child->GetHierarchyDelimiter(aDelimiter);
  }
  ReadDBFolderInfo(false);
  *aDelimiter = mHierarchyDelimiter;
  return NS_OK;
}

// Returns what is in memory and does not open the summary, so the name can be empty until
// GetDBFolderInfoAndDB or the folder cache has filled it in.
NS_IMETHODIMP nsImapMailFolder::GetOnlineName(nsACString& aName) {
  aName.assign(mOnlineName);
  return NS_OK;
}

void nsImapMailFolder::SetOnlineName(const std::string& aName) {
  // Set before the summary is opened: GetDBFolderInfoAndDB makes up a name from mFullName when it
  // finds this member and the stored name both empty. If the summary cannot be opened, the new
  // name lives in memory alone.
  mOnlineName = aName;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_SUCCEEDED(GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) && info && db) {
    nsString wide;
    CopyUTF8toUTF16(nsCString(aName), wide);
    info->SetProperty("onlineName", wide);
    info->SetMailboxName(wide);
    db->Commit(nsMsgDBCommitType::kLargeCommit);
  }
}

// On success the caller owns a reference to both results; on every failure past the null check
// both are null. The call can also write: a summary without an online name gets one here and is
// committed.
NS_IMETHODIMP nsImapMailFolder::GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) {
  if (!aFolderInfo || !aDatabase) return NS_ERROR_NULL_POINTER;
  *aFolderInfo = nullptr;
  *aDatabase = nullptr;
  // The account's root stands for the server and has no summary.
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (isServer) return NS_ERROR_NULL_POINTER;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIDBFolderInfo> info;
  rv = mDatabase->GetDBFolderInfo(getter_AddRefs(info));
  if (NS_FAILED(rv) || !info) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsString stored;
  info->GetProperty("onlineName", stored);
  // The summary has no online name yet: take the one in memory, else build it from mFullName.
  if (stored.IsEmpty()) {
    // The stored delimiter, not GetHierarchyDelimiter: that reads the
    // folder info and so would come back here.
    std::string online = mOnlineName;
    if (online.empty()) {
      online = mFullName;
      // For "Work/2024" and the delimiter "." the name becomes "Work.2024". With "/", "^" or zero
      // as the delimiter it stays "Work/2024".
      if (mHierarchyDelimiter != '/' && mHierarchyDelimiter != '^' && mHierarchyDelimiter) {
        for (char& c : online) {
          if (c == '/') c = mHierarchyDelimiter;
        }
      }
    }
    if (!online.empty()) {
      CopyUTF8toUTF16(nsCString(online), stored);
      info->SetProperty("onlineName", stored);
      mOnlineName = online;
      mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
    }
  } else if (mOnlineName.empty()) {
    // The stored name fills an empty member and does not replace one already set, so a name held
    // in memory wins over a different one in the summary.
    nsCString narrow;
    CopyUTF16toUTF8(stored, narrow);
    mOnlineName = std::string(narrow);
  }
  // The member keeps its own reference and the caller gets a second one, while info gives up its
  // only local reference with forget.
  NS_ADDREF(*aDatabase = mDatabase);
  info.forget(aFolderInfo);
  return NS_OK;
}

uint32_t nsImapMailFolder::GetBoxFlags() { return mBoxFlags; }

NS_IMETHODIMP nsImapMailFolder::SetBoxFlags(uint32_t aBoxFlags) {
  mBoxFlags = aBoxFlags;
  // ImapBox is set whatever the server reports. The sum is built in a local, so mFlags changes in
  // one step.
  uint32_t flags = mFlags | nsMsgFolderFlags::ImapBox;
  // Clears as well as sets. If a folder was unselectable and the server now reports 0,
  // ImapNoselect goes away, while flags outside the five pairs, such as Inbox or Trash, are left
  // alone.
  auto follow = [&](uint32_t aBox, uint32_t aFolder) {
    flags = (aBoxFlags & aBox) ? (flags | aFolder) : (flags & ~aFolder);
  };
  follow(kImapBoxNoInferiors, nsMsgFolderFlags::ImapNoinferiors);
  follow(kImapBoxNoSelect, nsMsgFolderFlags::ImapNoselect);
  follow(kImapBoxPublic, nsMsgFolderFlags::ImapPublic);
  follow(kImapBoxOtherUsers, nsMsgFolderFlags::ImapOtherUser);
  follow(kImapBoxPersonal, nsMsgFolderFlags::ImapPersonal);
  mFlags = flags;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::SetVerifiedAsOnlineFolder(PRBool aVerified) {
  mVerifiedAsOnlineFolder = aVerified;
  // Taking the mark away concerns this folder alone. Setting it also marks the parents, since a
  // mailbox confirmed by the server must not sit below folders that count as unconfirmed.
  if (!aVerified) return NS_OK;
  nsCOMPtr<nsIMsgFolder> parent;
  GetParent(getter_AddRefs(parent));
  while (parent) {
    nsRefPtr<nsImapMailFolder> imap;
    parent->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imap));
    // The first parent already marked ends the walk; those above it are taken to have been marked
    // along with it.
    if (!imap || imap->mVerifiedAsOnlineFolder) break;
    imap->mVerifiedAsOnlineFolder = true;
    nsCOMPtr<nsIMsgFolder> next;
    parent->GetParent(getter_AddRefs(next));
    parent = next;
  }
  return NS_OK;
}

nsresult nsImapMailFolder::WriteToFolderCacheElem(nsIMsgFolderCacheElement* aElement) {
  nsresult rv = nsMsgDBFolder::WriteToFolderCacheElem(aElement);
  if (NS_FAILED(rv)) return rv;
  aElement->SetInt32Property("boxFlags", int32_t(mBoxFlags));
  // Through unsigned char, so a byte of 0x80 or more is stored as a positive number: 0xE9 becomes
  // 233, not -23 where char is signed.
  aElement->SetInt32Property("hierDelim", int32_t(static_cast<unsigned char>(mHierarchyDelimiter)));
  aElement->SetStringProperty("onlineName", nsCString(mOnlineName));
  // Unknown rights, 0xFFFFFFFF, are stored as -1 and turn back into 0xFFFFFFFF when
  // ReadFromFolderCacheElem converts the number.
  aElement->SetInt32Property("aclFlags", int32_t(mAclFlags));
  return NS_OK;
}

nsresult nsImapMailFolder::ReadFromFolderCacheElem(nsIMsgFolderCacheElement* aElement) {
  nsresult rv = nsMsgDBFolder::ReadFromFolderCacheElem(aElement);
  if (NS_FAILED(rv)) return rv;
  int32_t value = int32_t(mBoxFlags);
  if (NS_SUCCEEDED(aElement->GetInt32Property("boxFlags", &value))) mBoxFlags = uint32_t(value);
  // Only 1 to 127 except "^" is accepted. 46 gives "."; 0, 94 and 233 leave the delimiter the
  // folder already had.
  value = '^';
  if (NS_SUCCEEDED(aElement->GetInt32Property("hierDelim", &value)) && value != '^' && value > 0 && value < 0x80)
    mHierarchyDelimiter = char(value);
  nsCString online;
  // An empty entry must not wipe out a name that is already known.
  if (NS_SUCCEEDED(aElement->GetStringProperty("onlineName", online)) && !online.empty()) mOnlineName = online;
  // A missing entry leaves the rights unknown.
  mAclFlags = 0xFFFFFFFF;
  value = 0;
  if (NS_SUCCEEDED(aElement->GetInt32Property("aclFlags", &value))) mAclFlags = uint32_t(value);
  return NS_OK;
}

// Compares the "/" form of the name, case included. The pointer returned carries no reference of
// its own: the tree keeps the folder alive, so a caller about to change the tree has to take a
// reference first.
nsImapMailFolder* nsImapMailFolder::FindOnServer(nsIMsgIncomingServer* aServer, const std::string& aFullName) {
  if (!aServer || aFullName.empty()) return nullptr;
  nsCOMPtr<nsIMsgFolder> rootFolder;
  aServer->GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  nsImapMailFolder* found = nullptr;
  if (root) {
    root->ForEachDescendant([&](nsImapMailFolder* aChild) {
      // The walk goes on after a match, so the test of "found" is what makes the first match
      // count.
      if (!found && aChild->FullName() == aFullName) found = aChild;
    });
  }
  return found;
}

// Looks at direct children already in memory and starts no read of the disk, so
// ReadSubFoldersFromDisk can use it halfway through its own work. The leaf is what follows the
// last slash: "2024" for "Work/2024", and the whole name when there is no slash.
nsImapMailFolder* nsImapMailFolder::FindChild(const std::string& aLeaf) {
  for (const auto& child : mSubFolders) {
    nsRefPtr<nsImapMailFolder> imap;
    child->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imap));
    if (!imap) continue;
    const std::string& full = imap->mFullName;
    size_t slash = full.rfind('/');
    // The local reference ends with the return, but mSubFolders still holds the child, so the bare
    // pointer stays good while the child is in the list.
    if ((slash == std::string::npos ? full : full.substr(slash + 1)) == aLeaf) return imap.get();
  }
  return nullptr;
}

// The file names come from the server: each segment through the safe
// leaf rules, so no name climbs out of the server's directory or lands on
// another folder's summary.
nsresult nsImapMailFolder::SafePathBelowServer(const std::string& aFullName, nsIMsgIncomingServer** aServer,
                                               nsILocalFile** aServerDir, nsILocalFile** aPath) {
  // The results are filled in one by one, so after a failure the server or its directory may be
  // set while the path is not. Use them after a success.
  nsresult rv = GetServer(aServer);
  if (NS_FAILED(rv) || !*aServer) return NS_ERROR_FAILURE;
  rv = (*aServer)->GetLocalPath(aServerDir);
  if (NS_FAILED(rv) || !*aServerDir) return NS_ERROR_FAILURE;
  return ImapFolderPathBelow(*aServerDir, aFullName, aPath);
}

nsresult nsImapMailFolder::CreateClientSubfolderInfo(const std::string& aFullName, const std::string& aLeaf,
                                                     char aDelimiter, uint32_t aBoxFlags,
                                                     nsImapMailFolder** aChild) {
  NS_ENSURE_ARG_POINTER(aChild);
  *aChild = nullptr;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCOMPtr<nsILocalFile> serverDir, path;
  // The path is settled first, so a name that gives no usable path fails before a directory or
  // folder object has been made.
  nsresult rv = SafePathBelowServer(aFullName, getter_AddRefs(server), getter_AddRefs(serverDir), getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> dir;
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  // Children of an ordinary folder need a directory belonging to that folder. Children of the root
  // lie directly in the server's directory, made here if need be with access for the owner alone.
  if (!isServer) {
    rv = CreateDirectoryForFolder(getter_AddRefs(dir));
    if (NS_FAILED(rv)) return rv;
  } else {
    PRBool exists = PR_FALSE;
    serverDir->Exists(&exists);
    if (!exists) serverDir->Create(nsIFile::DIRECTORY_TYPE, 0700);
  }
  nsCString escapedLeaf;
  // The leaf becomes part of a URI, so "Sent Items" goes in as "Sent%20Items".
  NS_EscapeString(nsCString(aLeaf), url_Path, escapedLeaf);
  nsCString uri(mURI);
  uri.Append('/');
  uri.Append(escapedLeaf);
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  // RDF hands out one object per URI. Asking again for a known URI can therefore return a folder
  // that already exists, and the assignments below then overwrite its fields.
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsImapMailFolder> child;
  rv = resource->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(child));
  if (NS_FAILED(rv) || !child) return NS_ERROR_FAILURE;
  // All of this has to be in place before OpenFolderDB below, since opening asks the child for its
  // flags.
  child->mFullName = aFullName;
  child->SetFilePath(path);
  child->SetParent(this);
  child->mServer = do_GetWeakReference(server);
  child->mHierarchyDelimiter = aDelimiter;
  child->SetBoxFlags(aBoxFlags);
  child->mFlags |= nsMsgFolderFlags::Mail;
  // Exactly "INBOX" directly below the root. "Work/INBOX" is an ordinary folder, and another
  // spelling at the top does not get the flag here.
  if (isServer && aLeaf == "INBOX") child->mFlags |= nsMsgFolderFlags::Inbox;
  nsString pretty;
  // Mailbox names use IMAP's modified UTF-7, in which "&AOk-t&AOk-" stands for "été". A name that
  // does not decode is shown as UTF-8 instead of being refused.
  if (NS_FAILED(CopyMUTF7toUTF16(nsCString(aLeaf), pretty))) CopyUTF8toUTF16(nsCString(aLeaf), pretty);
  child->SetPrettyName(pretty);
  // The summary, empty until headers arrive.
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) {
    nsCOMPtr<nsIMsgDatabase> db;
    rv = service->OpenFolderDB(child, PR_TRUE, PR_TRUE, getter_AddRefs(db));
    // Tests the database, not rv: one that came back along with a failure code is still used.
    // Without a database the child joins the tree all the same and the log notes the failure.
    if (db) {
      nsCOMPtr<nsIDBFolderInfo> info;
      db->GetDBFolderInfo(getter_AddRefs(info));
      if (info) {
        info->SetMailboxName(pretty);
        // The summary keeps what the folder was told of itself outside the
        // server's answers; the rest comes from the answers just taken.
        int32_t stored = 0;
        info->GetFlags(&stored);
        const uint32_t fromBox = nsMsgFolderFlags::ImapNoinferiors | nsMsgFolderFlags::ImapNoselect |
                                 nsMsgFolderFlags::ImapPublic | nsMsgFolderFlags::ImapOtherUser |
                                 nsMsgFolderFlags::ImapPersonal;
        // If the summary holds Trash and ImapNoselect and the server no longer reports the folder
        // as unselectable, Trash is carried over and ImapNoselect is not. The five masked flags
        // come from SetBoxFlags alone.
        child->mFlags |= uint32_t(stored) & ~fromBox;
        info->SetFlags(int32_t(child->mFlags));
      }
      db->SetSummaryValid(PR_TRUE);
      db->Close(PR_TRUE);
    } else {
      PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("summary of %s not made: 0x%08x", NS_EscapeUnsafeBytes(nsCString(aFullName)).get(), unsigned(rv)));
    }
  }
  // The child joins the list last, once its fields are complete. Nothing here looks for a
  // duplicate, so the caller has to, as ReadSubFoldersFromDisk does through FindChild.
  mSubFolders.push_back(child.get());
  child.forget(aChild);
  return NS_OK;
}

nsresult nsImapMailFolder::RemoveSubFolder(nsImapMailFolder* aChild) {
  if (!aChild) return NS_ERROR_NULL_POINTER;
  // The list may hold the last other reference, and aChild is still used after the erase.
  nsCOMPtr<nsIMsgFolder> keep = aChild;
  for (size_t i = 0; i < mSubFolders.size(); ++i) {
    if (mSubFolders[i] != static_cast<nsIMsgFolder*>(aChild)) continue;
    mSubFolders.erase(mSubFolders.begin() + long(i));
    // Lets go of the open summary before its file is removed below.
    aChild->SetMsgDatabase(nullptr);
    nsCOMPtr<nsILocalFile> path;
    if (NS_SUCCEEDED(aChild->GetFilePath(getter_AddRefs(path))) && path) {
      nsCOMPtr<nsILocalFile> summary;
      // The summary's place is worked out from the folder's own path, so this has to come before
      // the leaf name is changed to the directory's.
      if (NS_SUCCEEDED(GetSummaryFileLocation(path, getter_AddRefs(summary))) && summary) summary->Remove(PR_FALSE);
      nsCString leaf;
      path->GetNativeLeafName(leaf);
      leaf.Append(".sbd");
      path->SetNativeLeafName(leaf);
      PRBool exists = PR_FALSE;
      path->Exists(&exists);
      // Recursive: everything below the folder goes with it, so removing "Work" deletes all of
      // "Work.sbd".
      if (exists) path->Remove(PR_TRUE);
    }
    aChild->SetParent(nullptr);
    return NS_OK;
  }
  return NS_ERROR_FAILURE;
}

namespace {
nsCOMPtr<nsIEventTarget> MainTarget() {
  nsCOMPtr<nsIThread> thread;
  // Takes the current thread, which is the main one only if the caller runs there. The user
  // actions below therefore have to start on the main thread.
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}
}  // namespace

NS_IMETHODIMP nsImapMailFolder::CreateSubfolder(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow) {
  if (aFolderName.empty()) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
  nsString trash;
  if (imapServer) imapServer->GetTrashFolderName(trash);
  nsCString name;
  CopyUTF16toUTF8(aFolderName, name);
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  // INBOX is reserved in any case, but just at the top level: "inbox" below the root is refused,
  // below "Work" it is allowed. The trash name is refused at any level, and only when it matches
  // exactly.
  bool inbox = isServer && name.size() == 5 && strncasecmp(name.get(), "inbox", 5) == 0;
  if (nsString(aFolderName) == trash || inbox) {
    ThrowAlertMsg("folderExists", aMsgWindow);
    return NS_MSG_FOLDER_EXISTS;
  }
  // Offline the folder is made here and created on the server by the
  // playback.
  if (WeAreOffline()) return CreateImapFolderOffline(this, aFolderName);
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Success means that the request was accepted. No child is added to the tree here, so a caller
  // cannot expect to find the new folder right after the call.
  return service->CreateFolder(MainTarget(), this, aFolderName, nullptr, nullptr);
}

NS_IMETHODIMP nsImapMailFolder::Rename(const nsAString& aName, nsIMsgWindow* aMsgWindow) {
  if (aName.empty()) return NS_ERROR_FAILURE;
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Starts the rename on the server; the names held in this object are not changed here.
  return service->RenameLeaf(MainTarget(), this, aName, nullptr, aMsgWindow, nullptr);
}

// Can be called on any folder of the account: the trash is looked up from the root by its flag,
// not by name, and the first one found is used.
NS_IMETHODIMP nsImapMailFolder::EmptyTrash(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) {
  nsCOMPtr<nsIMsgFolder> rootFolder;
  GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (!root) return NS_ERROR_FAILURE;
  nsImapMailFolder* trash = nullptr;
  root->ForEachDescendant([&](nsImapMailFolder* aFolder) {
    uint32_t flags = 0;
    aFolder->GetFlags(&flags);
    if (!trash && (flags & nsMsgFolderFlags::Trash)) trash = aFolder;
  });
  if (!trash) return NS_ERROR_FAILURE;
  // Folders inside the trash go too: the user says so first, when asked to.
  if (!trash->mSubFolders.empty()) {
    // Stays false when the preference cannot be read, and then the trash is emptied without a
    // question.
    PRBool confirm = PR_FALSE;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) prefs->GetBoolPref("mail.imap.confirm_emptyTrashFolderDeletion", &confirm);
    if (confirm) {
      nsCOMPtr<nsIPrompt> prompt;
      if (aMsgWindow) aMsgWindow->GetPromptDialog(getter_AddRefs(prompt));
      PRBool yes = PR_FALSE;
      nsString text;
      trash->GetName(text);
      // No window, a prompt that fails and a "no" all count as refusal. NS_OK then means that
      // nothing was started, and aListener is not called.
      if (!prompt || NS_FAILED(prompt->Confirm(nullptr, text.get(), &yes)) || !yes) return NS_OK;
    }
  }
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->DeleteAllMessages(MainTarget(), static_cast<nsIMsgFolder*>(trash), aListener, nullptr);
}

NS_IMETHODIMP nsImapMailFolder::Compact(nsIUrlListener* aListener, nsIMsgWindow*) {
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Asks the server to remove for good the messages marked as deleted; nothing is rewritten
  // locally here.
  return service->Expunge(MainTarget(), this, aListener, nullptr);
}

NS_IMETHODIMP nsImapMailFolder::GetSubFolders(nsISimpleEnumerator** aSubFolders) {
  if (!mSubFoldersRead) {
    // Set before the read, since making the children can lead back here, and a second read would
    // then start inside the first. The directory is read once per object, even if nothing was
    // found.
    mSubFoldersRead = true;
    ReadSubFoldersFromDisk();
  }
  return nsMsgDBFolder::GetSubFolders(aSubFolders);
}

nsresult nsImapMailFolder::ReadSubFoldersFromDisk() {
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  nsCOMPtr<nsILocalFile> dir;
  if (isServer) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    GetServer(getter_AddRefs(server));
    if (server) server->GetLocalPath(getter_AddRefs(dir));
  } else {
    nsCOMPtr<nsILocalFile> path;
    if (NS_SUCCEEDED(GetFilePath(getter_AddRefs(path))) && path) {
      // A clone, because setting the leaf name changes the file object in place and path may be
      // shared with the folder. For "Work" the directory is "Work.sbd".
      nsCOMPtr<nsIFile> clone;
      path->Clone(getter_AddRefs(clone));
      dir = do_QueryInterface(clone);
      nsCString leaf;
      path->GetNativeLeafName(leaf);
      if (dir) dir->SetNativeLeafName(nsCString(std::string(leaf) + ".sbd"));
    }
  }
  PRBool isDir = PR_FALSE;
  // A directory that does not exist means no children, not an error.
  if (dir && NS_SUCCEEDED(dir->IsDirectory(&isDir)) && isDir) {
    nsCOMPtr<nsISimpleEnumerator> entries;
    if (NS_SUCCEEDED(dir->GetDirectoryEntries(getter_AddRefs(entries))) && entries) {
      PRBool more = PR_FALSE;
      while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> item;
        entries->GetNext(getter_AddRefs(item));
        nsCOMPtr<nsILocalFile> file = do_QueryInterface(item);
        if (!file) continue;
        nsCString fileLeaf;
        file->GetNativeLeafName(fileLeaf);
        std::string name(fileLeaf);
        // "INBOX.msf" yields "INBOX". A file called just ".msf" is skipped, as it would leave an
        // empty name.
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".msf") != 0) continue;
        name.resize(name.size() - 4);
        // The server's name of the folder, as the cache kept it.
        char delimiter = '/';
        uint32_t boxFlags = 0;
        std::string online;
        nsCOMPtr<nsIMsgFolderCacheElement> element;
        if (NS_SUCCEEDED(GetFolderCacheElemFromFile(file, getter_AddRefs(element))) && element) {
          int32_t value = 0;
          // The same range as in ReadFromFolderCacheElem; anything else leaves "/" as the
          // delimiter.
          if (NS_SUCCEEDED(element->GetInt32Property("hierDelim", &value)) && value > 0 && value < 0x80 &&
              value != '^')
            delimiter = char(value);
          if (NS_SUCCEEDED(element->GetInt32Property("boxFlags", &value))) boxFlags = uint32_t(value);
          nsCString cached;
          if (NS_SUCCEEDED(element->GetStringProperty("onlineName", cached))) online = std::string(cached);
        }
        std::string full;
        if (!online.empty()) {
          full = online;
          // Brings the server's name into the "/" form used for mFullName: "Work.2024" with "."
          // becomes "Work/2024".
          if (delimiter != '/') {
            for (char& c : full) {
              if (c == delimiter) c = '/';
            }
          }
        } else {
          // Without a cached name the file name has to serve. It has been through the leaf rules,
          // so it can differ from the server's spelling.
          full = isServer ? name : mFullName + "/" + name;
        }
        // A cached name must lie below this folder, one level down.
        std::string prefix = isServer ? std::string() : mFullName + "/";
        // Below "Work" the prefix is "Work/", so "Workshop" is dropped here. "Work/2024/May"
        // passes but leaves "2024/May", which the next test refuses for its slash. At the root the
        // prefix is empty and every name passes.
        if (full.compare(0, prefix.size(), prefix) != 0) continue;
        std::string leaf = full.substr(prefix.size());
        if (leaf.empty() || leaf.find('/') != std::string::npos || FindChild(leaf)) continue;
        nsRefPtr<nsImapMailFolder> child;
        // One folder that cannot be made does not stop the others from being read.
        if (NS_FAILED(CreateClientSubfolderInfo(full, leaf, delimiter, boxFlags, getter_AddRefs(child)))) continue;
        // Comes after the child is made, because storing the name needs its path and summary.
        // Without a cached name, GetDBFolderInfoAndDB derives one later.
        if (!online.empty()) child->SetOnlineName(online);
      }
    }
  }
  // Every IMAP account has an INBOX, so the root shows one even when nothing is on disk yet. It
  // starts with "/" as delimiter and no box flags.
  if (isServer && !FindChild("INBOX")) {
    nsRefPtr<nsImapMailFolder> inbox;
    CreateClientSubfolderInfo("INBOX", "INBOX", '/', 0, getter_AddRefs(inbox));
  }
  return NS_OK;
}


// Folder sink -------------------------------------------------------------

#define SINK_BOOL(_get, _set, _member)                        \
  NS_IMETHODIMP nsImapMailFolder::_get(PRBool* aResult) {     \
    NS_ENSURE_ARG_POINTER(aResult);                           \
    *aResult = _member;                                       \
    return NS_OK;                                             \
  }                                                           \
  NS_IMETHODIMP nsImapMailFolder::_set(PRBool aValue) {       \
    _member = aValue;                                         \
    return NS_OK;                                             \
  }
SINK_BOOL(GetFolderNeedsSubscribing, SetFolderNeedsSubscribing, mNeedsSubscribing)
SINK_BOOL(GetFolderNeedsAdded, SetFolderNeedsAdded, mNeedsAdded)
SINK_BOOL(GetFolderQuotaCommandIssued, SetFolderQuotaCommandIssued, mQuotaCommandIssued)
#undef SINK_BOOL

NS_IMETHODIMP nsImapMailFolder::GetFolderNeedsACLListed(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  uint32_t flags = 0;
  GetFlags(&flags);
  // A selectable namespace folder that is not the inbox answers no even while its mark is set. The
  // mark itself stays as it was.
  bool isNamespace = (mBoxFlags & kImapBoxNamespace) != 0;
  *aResult = mNeedsACLListed &&
             ((flags & nsMsgFolderFlags::ImapNoselect) || (flags & nsMsgFolderFlags::Inbox) || !isNamespace);
  return NS_OK;
}
NS_IMETHODIMP nsImapMailFolder::SetFolderNeedsACLListed(PRBool aValue) {
  mNeedsACLListed = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsImapMailFolder::GetAclFlags(uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mAclFlags;
  return NS_OK;
}
NS_IMETHODIMP nsImapMailFolder::SetAclFlags(uint32_t aValue) {
  mAclFlags = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsImapMailFolder::GetUidValidity(int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // -1 means not read yet. If the summary cannot be opened the value stays -1, and the next call
  // tries again.
  if (mUidValidity == -1) {
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> db;
    if (NS_SUCCEEDED(GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) && info)
      info->GetImapUidValidity(&mUidValidity);
  }
  *aResult = mUidValidity;
  return NS_OK;
}
NS_IMETHODIMP nsImapMailFolder::SetUidValidity(int32_t aValue) {
  // Changes the member and not the summary. Any value but -1 also keeps GetUidValidity from
  // reading the stored one.
  mUidValidity = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsImapMailFolder::SetFolderQuotaData(const char* aFolderQuotaRoot, uint32_t aUsedKB, uint32_t aMaxKB) {
  mQuotaDataValid = true;
  // A null root is kept as an empty string, since std::string cannot be assigned from null.
  mQuotaRoot = aFolderQuotaRoot ? aFolderQuotaRoot : "";
  mQuotaUsedKB = aUsedKB;
  mQuotaLimitKB = aMaxKB;
  return NS_OK;
}
NS_IMETHODIMP nsImapMailFolder::GetShouldDownloadAllHeaders(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = (mFlags & nsMsgFolderFlags::Inbox) && IncomingFiltersNeedAllHeaders();
  return NS_OK;
}
// For the root this is the delimiter of its first child, as in GetHierarchyDelimiter.
NS_IMETHODIMP nsImapMailFolder::GetOnlineDelimiter(char* aResult) { return GetHierarchyDelimiter(aResult); }

NS_IMETHODIMP nsImapMailFolder::ReleaseUrlCacheEntry(nsIMsgMailNewsUrl* aUrl) {
  if (!aUrl) return NS_ERROR_NULL_POINTER;
  // Setting null makes the URL give up its hold on the memory cache entry.
  return aUrl->SetMemCacheEntry(nullptr);
}

NS_IMETHODIMP nsImapMailFolder::CopyNextStreamMessage(PRBool, nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsImapMailFolder::SetBiffStateAndUpdate(int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
