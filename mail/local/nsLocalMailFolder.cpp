/*
 * Implements a mail folder whose messages live in one mbox file, indexed by a summary database
 * beside it. Discovery turns the files of a mail directory into subfolders; opening the summary
 * either hands it out or starts a rebuild that ends in OnStopRunningUrl. Incoming messages share
 * one mCopyState: InitCopyState locks the folder and opens the mbox, BeginCopy, StartMessage,
 * CopyData and EndCopy append and index them, EndMove then deletes the sources of a move, and
 * OnCopyCompleted drops state and lock. mDatabase, mParsingFolder and the folder's semaphore
 * decide what may run at a given moment. The last functions read POP3 account keys and UIDLs back
 * out of the mbox to mark messages on their server.
 */
#include "nsLocalMailFolder.h"

#include <fcntl.h>
#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <chrono>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsICopyMessageStreamListener.h"
#include "nsIFileStreams.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsMemory.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgParseMailMsgState.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISeekableStream.h"
#include "nsIStringBundle.h"
#include "nsITransactionManager.h"
#include "nsIPop3IncomingServer.h"
#include "nsIMsgMailSession.h"
#include "nsIPop3Sink.h"
#include "nsIPop3URL.h"
#include "nsLocalUndoTxn.h"
#include "nsParseNewMail.h"
#include "nsEscape.h"
#include "nsIAtom.h"
#include "nsIDBFolderInfo.h"
#include "nsIIOService.h"
#include "nsIMailboxService.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolderCache.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsINoIncomingServer.h"
#include "nsISimpleEnumerator.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsLocalUtils.h"
#include "nsLog.h"
#include "nsMsgUtils.h"
#include "nsParseMailbox.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(MailboxLog, "MAILBOX")

namespace {

// The atom is made on the first call and kept in the static for the life of the process, so
// callers pass it on without owning a reference. The other atom getters work the same way.
nsIAtom* FolderLoadedAtom() {
  static nsIAtom* sAtom = NS_NewAtom("FolderLoaded");
  return sAtom;
}
nsIAtom* FolderSizeAtom() {
  static nsIAtom* sAtom = NS_NewAtom("FolderSize");
  return sAtom;
}
nsIAtom* DeleteOrMoveMsgCompletedAtom() {
  static nsIAtom* sAtom = NS_NewAtom("DeleteOrMoveMsgCompleted");
  return sAtom;
}

// Only the letters A to Z of aName are folded to lower case, so aEnding must be given in lower
// case or it can't match. For "Inbox.MSF" and ".msf", n is 4 and the comparison runs from index 5
// to 8. An ending longer than the name gives false before the index could wrap.
bool EndsWithNoCase(const nsAString& aName, const char* aEnding) {
  size_t n = strlen(aEnding);
  if (aName.Length() < n) return false;
  for (size_t i = 0; i < n; i++) {
    PRUnichar c = aName[aName.Length() - n + i];
    if (c >= 'A' && c <= 'Z') c = PRUnichar(c + 32);
    if (c != PRUnichar(aEnding[i])) return false;
  }
  return true;
}

// With the lengths equal, the tail that EndsWithNoCase compares is the whole name. aOther must be
// lower case here too.
bool EqualsNoCase(const nsAString& aName, const char* aOther) {
  return aName.Length() == strlen(aOther) && EndsWithNoCase(aName, aOther);
}

// Files that share a mail directory with the mboxes but are not folders:
// filter and POP3 state files, logs, feed lists, other programs' indexes,
// summaries and subfolder directories, hidden and backup files.
bool IsSkippedEntry(const nsAString& aLeaf) {
  // The test for an empty name has to stay first: the ones behind it read the first and the last
  // character.
  if (aLeaf.IsEmpty() || aLeaf[0] == '.' || aLeaf[0] == '#' || aLeaf[aLeaf.Length() - 1] == '~') return true;
  static const char* const kNames[] = {"msgfilterrules.dat", "rules.dat",   "filterlog.html", "junklog.html",
                                       "rulesbackup.dat",    "popstate.dat", "sort.dat",       "mailfilt.log",
                                       "filters.js",         "feeds.rdf",   "feeditems.rdf"};
  for (const char* name : kNames)
    if (EqualsNoCase(aLeaf, name)) return true;
  static const char* const kEndings[] = {".snm", ".toc", ".divomsgs", ".sbd", ".msf"};
  // The name must be longer than the ending, so something has to stand before it: "Inbox.msf" has
  // 9 characters against 4 and is skipped.
  for (const char* ending : kEndings)
    if (aLeaf.Length() > strlen(ending) && EndsWithNoCase(aLeaf, ending)) return true;
  return false;
}

// Only regular files (links followed) can hold a folder's messages: a
// stray directory or a FIFO is not a mailbox, and reading a FIFO would
// stall the rebuild.
bool IsRegularFile(nsIFile* aFile) {
  nsCString path;
  // A path that can't be had, or a file that stat can't reach, counts as not regular, so callers
  // get false for a missing mbox without asking separately.
  if (NS_FAILED(aFile->GetNativePath(path))) return false;
  struct stat st {};
  return stat(path.get(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the folder's summary into aSlot. Opening reads the folder's flags,
// and a first read opens the same summary from inside: the reference that
// nested open stored must stay, not be written over. aNested tells that
// the nested open already set the slot up (and its listener).
nsresult OpenSummaryInto(nsIMsgDBService* aService, nsIMsgFolder* aFolder, PRBool aCreate, PRBool aLeaveInvalid,
                         nsCOMPtr<nsIMsgDatabase>& aSlot, bool& aNested) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aService->OpenFolderDB(aFolder, aCreate, aLeaveInvalid, getter_AddRefs(db));
  // The slot is looked at only after the call, because the nested open fills it while the service
  // runs. Callers must therefore enter with an empty slot, or an old reference would be taken for
  // a nested open. The result of the open is returned even when a database was stored: callers
  // tell an outdated or missing summary by that code.
  aNested = aSlot != nullptr;
  if (!aNested) aSlot = db;
  return rv;
}

}  // namespace

NS_IMPL_ADDREF_INHERITED(nsMsgLocalMailFolder, nsMsgDBFolder)
NS_IMPL_RELEASE_INHERITED(nsMsgLocalMailFolder, nsMsgDBFolder)
NS_INTERFACE_MAP_BEGIN(nsMsgLocalMailFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgLocalMailFolder)
  NS_INTERFACE_MAP_ENTRY(nsICopyMessageListener)
  NS_INTERFACE_MAP_ENTRY(nsIJunkMailClassificationListener)
NS_INTERFACE_MAP_END_INHERITING(nsMsgDBFolder)

nsMsgLocalMailFolder::nsMsgLocalMailFolder() = default;
nsMsgLocalMailFolder::~nsMsgLocalMailFolder() = default;

// ---------------------------------------------------------------------------
// Identity: URIs, server type, file URL.

nsresult nsMsgLocalMailFolder::CreateBaseMessageURI(const nsACString& aURI) {
  return MsgCreateLocalMessageBaseUri(aURI, mBaseMessageURI);
}

// Puts each local account kind in turn into the folder's URI as its scheme and asks the account
// manager for a server of that kind. The first hit ends the search and is kept in mType, so later
// calls skip it. Without a hit the call still succeeds with an empty type, and the next call
// searches again.
nsresult nsMsgLocalMailFolder::GetIncomingServerType(nsACString& aType) {
  if (mType.IsEmpty()) {
    nsresult rv;
    nsCOMPtr<nsIURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = url->SetSpec(mURI);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // Every local kind shares the "mailbox" scheme; the server tells which
    // account kind this folder belongs to.
    static const char* const kTypes[] = {"none", "pop3", "rss", "movemail", "blog"};
    for (const char* type : kTypes) {
      url->SetScheme(nsDependentCString(type));
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (NS_SUCCEEDED(am->FindServerByURI(url, PR_FALSE, getter_AddRefs(server))) && server) {
        mType.Assign(type);
        break;
      }
    }
  }
  aType = mType;
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::GetFolderURL(nsACString& aURL) {
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> fileURI;
  rv = io->NewFileURI(path, getter_AddRefs(fileURI));
  if (NS_FAILED(rv)) return rv;
  nsCString spec;
  rv = fileURI->GetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  if (!StringBeginsWith(spec, NS_LITERAL_CSTRING("file:"))) return NS_ERROR_UNEXPECTED;
  aURL.Assign("mailbox:");
  aURL.Append(Substring(spec, 5));
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Discovery.

NS_IMETHODIMP nsMsgLocalMailFolder::GetSubFolders(nsISimpleEnumerator** aResult) {
  // The disk is read only while mInitialized is false; later calls go straight to the base class
  // and its list. Shutdown clears the flag, so the next call discovers anew.
  if (!mInitialized) {
    nsCOMPtr<nsILocalFile> path;
    nsresult rv = GetFilePath(getter_AddRefs(path));
    if (NS_FAILED(rv)) return rv;
    PRBool exists = PR_FALSE;
    path->Exists(&exists);
    PRBool isServer = PR_FALSE;
    GetIsServer(&isServer);
    if (!exists && isServer) {
      // A server's directory comes into being here; mail is the user's own.
      // Below the root a missing path is an mbox still to be made, never a
      // directory in its place.
      rv = path->Create(nsIFile::DIRECTORY_TYPE, 0700);
      if (NS_FAILED(rv)) return rv;
    }
    // The children of an mbox live in a directory of the same name with ".sbd" added: those of
    // Inbox are looked for in Inbox.sbd. A path that is itself a directory, such as a server's, is
    // used as it stands.
    PRBool isDir = PR_FALSE;
    path->IsDirectory(&isDir);
    if (!isDir) {
      nsCString leaf;
      path->GetNativeLeafName(leaf);
      leaf.AppendLiteral(".sbd");
      path->SetNativeLeafName(leaf);
    }
    // Set before the first child is made, so a call that comes back here during discovery does not
    // start a second one. It is set for a folder without a child directory too, which spares
    // asking the disk again.
    mInitialized = true;
    isDir = PR_FALSE;
    if (NS_SUCCEEDED(path->IsDirectory(&isDir)) && isDir) {
      // One at a time: SetFlag takes a mask as set when any of its bits is.
      SetFlag(nsMsgFolderFlags::Mail);
      SetFlag(nsMsgFolderFlags::Directory);
      SetFlag(nsMsgFolderFlags::Elided);
      nsCOMPtr<nsILocalMailIncomingServer> localServer;
      bool createdDefaults = false;
      if (isServer) {
        nsCOMPtr<nsIMsgIncomingServer> server;
        GetServer(getter_AddRefs(server));
        localServer = do_QueryInterface(server);
        if (!localServer) return NS_MSG_INVALID_OR_MISSING_SERVER;
        // The order matters: what this puts into the directory is found by the scan below, and the
        // flags can be set only once the scan has made folders for those files. A failure here is
        // logged and does not stop the scan.
        rv = localServer->CreateDefaultMailboxes(path);
        createdDefaults = NS_SUCCEEDED(rv);
        if (!createdDefaults)
          PR_LOG(MailboxLog(), PR_LOG_ALWAYS, ("(%p) default mailboxes not made: 0x%08x", this, unsigned(rv)));
      }
      rv = AddDirectoryEntries(path);
      if (createdDefaults && NS_SUCCEEDED(rv)) localServer->SetFlagsOnDefaultMailboxes();
      // Read the whole tree below at once.
      std::vector<nsCOMPtr<nsIMsgFolder>> children(mSubFolders);
      // The loop walks a copy of mSubFolders, so a change to the list during the recursive calls
      // can't upset it. The null argument makes each child discover its own children and then
      // return NS_ERROR_NULL_POINTER, which is expected and ignored.
      for (const auto& child : children) child->GetSubFolders(nullptr);
    }
    UpdateSummaryTotals(PR_FALSE);
  }
  // A null argument only asks for discovery.
  if (!aResult) return NS_ERROR_NULL_POINTER;
  return nsMsgDBFolder::GetSubFolders(aResult);
}

nsresult nsMsgLocalMailFolder::AddDirectoryEntries(nsILocalFile* aDirectory) {
  nsCOMPtr<nsISimpleEnumerator> entries;
  nsresult rv = aDirectory->GetDirectoryEntries(getter_AddRefs(entries));
  if (NS_FAILED(rv)) return rv;
  // Sorted, so the tree comes out the same whatever order the disk gives.
  std::vector<nsString> leaves;
  PRBool more = PR_FALSE;
  // The names are gathered completely before a folder is made, so the enumeration is over by the
  // time AddSubfolder can touch the directory. A failing enumerator ends the loop with the names
  // found so far; an entry that is no file or has no usable name is passed over.
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIFile> entry = do_QueryInterface(item);
    if (!entry) continue;
    nsString leaf;
    if (NS_FAILED(entry->GetLeafName(leaf)) || IsSkippedEntry(leaf) || !IsRegularFile(entry)) continue;
    // A name the folder's path would not give back (control bytes, too
    // long) cannot be this folder's mbox: adding it would make an empty
    // mbox under the hashed name beside it.
    nsString mapped(leaf);
    if (NS_FAILED(MsgHashIfNecessary(mapped)) || !mapped.Equals(leaf)) continue;
    leaves.push_back(leaf);
  }
  std::sort(leaves.begin(), leaves.end(), [](const nsString& a, const nsString& b) {
    // Compares UTF-16 code units, not letters as a reader would sort them: "Zoo" comes before
    // "apple", since Z is 0x5A and a is 0x61. The order has to be strict and free of ties between
    // different names, which this gives.
    return std::u16string_view(a.get(), a.Length()) < std::u16string_view(b.get(), b.Length());
  });
  for (const nsString& leaf : leaves) {
    nsCOMPtr<nsIMsgFolder> child;
    rv = AddSubfolder(leaf, getter_AddRefs(child));
    // One file that can't become a folder is left out; the others are still added and the scan
    // still succeeds.
    if (NS_FAILED(rv) || !child) continue;
    nsString name;
    child->GetName(name);
    // The leaf becomes the name only where the folder has none yet, so a name restored from
    // elsewhere is not overwritten by the file name.
    if (name.IsEmpty()) child->SetPrettyName(leaf);
  }
  return NS_OK;
}

// The base class makes the folder object and this adds the mbox for it. Discovery comes through
// here for files that already hold mail, so an existing file must be left untouched: only a
// missing one is created.
NS_IMETHODIMP nsMsgLocalMailFolder::AddSubfolder(const nsAString& aName, nsIMsgFolder** aNewFolder) {
  nsresult rv = nsMsgDBFolder::AddSubfolder(aName, aNewFolder);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> path;
  rv = (*aNewFolder)->GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  PRBool exists = PR_FALSE;
  path->Exists(&exists);
  // Owner only: the mbox holds the user's mail.
  if (!exists) path->Create(nsIFile::NORMAL_FILE_TYPE, 0600);
  return NS_OK;
}

// aFlags is a mask that picks the folders to treat: with the Inbox and Trash bits set, the other
// five entries are passed over. A default folder that does not exist is skipped, not created.
NS_IMETHODIMP nsMsgLocalMailFolder::SetFlagsOnDefaultMailboxes(uint32_t aFlags) {
  static const struct {
    uint32_t flag;
    const char* name;
  } kDefaults[] = {
      {nsMsgFolderFlags::Inbox, "Inbox"},       {nsMsgFolderFlags::SentMail, "Sent"},
      {nsMsgFolderFlags::Drafts, "Drafts"},     {nsMsgFolderFlags::Templates, "Templates"},
      {nsMsgFolderFlags::Trash, "Trash"},       {nsMsgFolderFlags::Queue, "Unsent Messages"},
      {nsMsgFolderFlags::Junk, "Junk"},
  };
  for (const auto& entry : kDefaults) {
    if (!(aFlags & entry.flag)) continue;
    nsCString escaped;
    // Subfolders are looked up by their escaped name, so the space in "Unsent Messages" has to
    // become "%20" first.
    if (NS_FAILED(MsgEscapeEncodeURLPath(NS_ConvertASCIItoUTF16(entry.name), escaped))) continue;
    nsCOMPtr<nsIMsgFolder> folder;
    if (NS_FAILED(FindSubFolder(escaped, getter_AddRefs(folder))) || !folder) continue;
    nsCOMPtr<nsIMsgFolder> parent;
    folder->GetParent(getter_AddRefs(parent));
    // A folder without a parent is not linked into the tree; it gets neither the flag nor the
    // name.
    if (!parent) continue;
    folder->SetFlag(entry.flag);
    folder->SetPrettyName(NS_ConvertASCIItoUTF16(entry.name));
  }
  return NS_OK;
}

// Clearing mInitialized lets the next GetSubFolders read the directory again after the base class
// has let go of the tree.
NS_IMETHODIMP nsMsgLocalMailFolder::Shutdown(PRBool aShutdownChildren) {
  mInitialized = false;
  return nsMsgDBFolder::Shutdown(aShutdownChildren);
}

// ---------------------------------------------------------------------------
// Names and the folder cache.

NS_IMETHODIMP nsMsgLocalMailFolder::GetName(nsAString& aName) {
  ReadDBFolderInfo(false);
  // The name is taken from the URI only if the URI was not parsed yet and no name is known, so a
  // name that was set or cached wins over the one in the path.
  if (!mHaveParsedURI && mName.IsEmpty()) ParseURI(false);
  PRBool isServer = PR_FALSE;
  // A server's folder goes by the name of its account, so it is asked of the server each time and
  // mName is not used.
  if (NS_SUCCEEDED(GetIsServer(&isServer)) && isServer) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    nsresult rv = GetServer(getter_AddRefs(server));
    if (NS_FAILED(rv)) return rv;
    return server->GetPrettyName(aName);
  }
  aName = mName;
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::GetPrettyName(nsAString& aName) { return GetName(aName); }

NS_IMETHODIMP nsMsgLocalMailFolder::SetPrettyName(const nsAString& aName) {
  nsresult rv = nsMsgDBFolder::SetPrettyName(aName);
  if (NS_FAILED(rv)) return rv;
  // What gets stored is mName, the name as the base class took it, not the argument. It is kept in
  // UTF-8 under "folderName".
  NS_ConvertUTF16toUTF8 utf8(mName);
  nsCString stored;
  // Discovery can set the same name again, so the property is written only when it is missing or
  // differs; an unchanged name costs no write.
  if (NS_FAILED(GetStringProperty("folderName", stored)) || !stored.Equals(utf8))
    return SetStringProperty("folderName", utf8);
  return NS_OK;
}

nsresult nsMsgLocalMailFolder::WriteToFolderCacheElem(nsIMsgFolderCacheElement* aElement) {
  nsresult rv = nsMsgDBFolder::WriteToFolderCacheElem(aElement);
  if (NS_FAILED(rv)) return rv;
  return aElement->SetStringProperty("folderName", NS_ConvertUTF16toUTF8(mName));
}

// The counterpart of WriteToFolderCacheElem: the same "folderName" property is turned back from
// UTF-8. An empty or missing value leaves mName as it was, so an old cache entry can't blank the
// name.
nsresult nsMsgLocalMailFolder::ReadFromFolderCacheElem(nsIMsgFolderCacheElement* aElement) {
  nsresult rv = nsMsgDBFolder::ReadFromFolderCacheElem(aElement);
  if (NS_FAILED(rv)) return rv;
  nsCString utf8;
  if (NS_SUCCEEDED(aElement->GetStringProperty("folderName", utf8)) && !utf8.IsEmpty())
    mName = NS_ConvertUTF8toUTF16(utf8);
  return NS_OK;
}

// ---------------------------------------------------------------------------
// The summary.

nsresult nsMsgLocalMailFolder::GetDatabase(nsIMsgWindow*) {
  // Called for its effect on mDatabase: the reference handed out is dropped at the end, while the
  // folder keeps its own. The window is not needed, as no rebuild starts here.
  nsCOMPtr<nsIMsgDatabase> db;
  return GetDatabaseWOReparse(getter_AddRefs(db));
}

// Opens only a summary that exists: aCreate is false and no rebuild is started, which is what
// GetDatabaseWithReparse is for. While a rebuild runs, the half-filled summary is withheld and the
// caller hears that it is out of date. The result pointer is null whenever no database is handed
// out.
NS_IMETHODIMP nsMsgLocalMailFolder::GetDatabaseWOReparse(nsIMsgDatabase** aDatabase) {
  if (!aDatabase) return NS_ERROR_INVALID_ARG;
  *aDatabase = nullptr;
  if (mParsingFolder) return NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
  nsresult rv = NS_OK;
  if (!mDatabase) {
    nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    bool nested = false;
    rv = OpenSummaryInto(service, this, PR_FALSE, PR_TRUE, mDatabase, nested);
    if (mDatabase && NS_SUCCEEDED(rv) && !nested) {
      mDatabase->AddListener(this);
      UpdateNewMessages();
    } else if (mDatabase) {
      // A summary that does not match the mbox is not the folder's: kept
      // here, the next call would hand it out as if it were.
      mDatabase->ForceClosed();
      mDatabase = nullptr;
    }
  }
  NS_IF_ADDREF(*aDatabase = mDatabase);
  return rv;
}

// A good summary is handed out at once. A missing or outdated one is made anew and ParseFolder is
// started; the caller then gets NS_MSG_SUMMARY_BEING_REBUILT with a null database, and aListener
// is told from OnStopRunningUrl when the rebuild ends. Callers must treat that code as "come back
// later", not as a failure.
NS_IMETHODIMP nsMsgLocalMailFolder::GetDatabaseWithReparse(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                                                         nsIMsgDatabase** aDatabase) {
  NS_ENSURE_ARG_POINTER(aDatabase);
  *aDatabase = nullptr;
  if (mParsingFolder) {
    // The running rebuild tells the last caller who asked.
    mReparseListener = aListener;
    return NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
  }
  if (mDatabase) {
    NS_ADDREF(*aDatabase = mDatabase);
    return NS_OK;
  }
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  // A server's folder is a directory: it has no messages of its own and
  // no summary is made beside it.
  if (!IsRegularFile(path)) return NS_ERROR_NULL_POINTER;

  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  bool nested = false;
  // The result of this first open is kept apart in openRv. rv is overwritten when the summary is
  // opened a second time, but whether a rebuild is needed depends on what the first open found.
  nsresult openRv = OpenSummaryInto(service, this, PR_TRUE, PR_TRUE, mDatabase, nested);
  rv = openRv;
  nsCOMPtr<nsIDBFolderInfo> transferInfo;
  if (rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE) {
    // Keep what the user set on the folder (view, sort, charset...); the
    // counts and every header come back from the mbox.
    if (mDatabase) {
      nsCOMPtr<nsIDBFolderInfo> info;
      mDatabase->GetDBFolderInfo(getter_AddRefs(info));
      if (info) {
        // The counts are zeroed before the properties are copied, so the copy carried into the new
        // summary does not bring old totals along; the rebuild would otherwise add to them.
        info->SetNumMessages(0);
        info->SetNumUnreadMessages(0);
        info->GetPropertyCopy(getter_AddRefs(transferInfo));
      }
      mDatabase->ForceClosed();
      mDatabase = nullptr;
    }
    nsCOMPtr<nsILocalFile> summary;
    // The old database is closed and released above before its file goes, so nothing can write it
    // back. The open that follows then finds no file and creates an empty summary.
    if (NS_SUCCEEDED(GetSummaryFileLocation(path, getter_AddRefs(summary))) && summary) summary->Remove(PR_FALSE);
    rv = OpenSummaryInto(service, this, PR_TRUE, PR_TRUE, mDatabase, nested);
    // With the file just removed, "missing" or "out of date" is the normal answer for a new, empty
    // summary and leads on to the rebuild. Other errors mean no summary could be made at all.
    if (NS_FAILED(rv) && rv != NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE && rv != NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) {
      mDatabase = nullptr;
      return rv;
    }
    if (transferInfo && mDatabase) {
      SetDBTransferInfo(transferInfo);
      // The carried-over settings alone must not make the empty summary pass for a match of the
      // mbox, so it stays marked invalid until the rebuild has filled it.
      mDatabase->SetSummaryValid(PR_FALSE);
    }
  }

  if (mDatabase) {
    // A nested open already registered this folder as a listener; a second registration would make
    // it hear each change twice.
    if (mAddListener && !nested) mDatabase->AddListener(this);
    if (openRv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE || openRv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) {
      // The new summary's folder info starts from nothing: the folder's
      // flags (Trash, Inbox...) go into it before anyone reads them back.
      nsCOMPtr<nsIDBFolderInfo> info;
      mDatabase->GetDBFolderInfo(getter_AddRefs(info));
      if (info) {
        info->SetFlags(int32_t(mFlags));
        mInitializedFromCache = true;
      }
      rv = ParseFolder(aMsgWindow, aListener);
      if (NS_SUCCEEDED(rv)) return NS_MSG_SUMMARY_BEING_REBUILT;
      // Without a rebuild the new summary is empty: never hand it out as
      // the folder's, or the next caller would take it for the real one.
      if (rv == NS_MSG_FOLDER_BUSY) ThrowAlertMsg("parsingFolderFailed", aMsgWindow);
      if (mDatabase) {
        mDatabase->RemoveListener(this);
        mDatabase = nullptr;
      }
      return rv;
    }
    // Reached only when the first open needed no rebuild: the stored counts are right and are
    // announced to listeners.
    UpdateSummaryTotals(PR_TRUE);
  }
  NS_IF_ADDREF(*aDatabase = mDatabase);
  return rv;
}

nsresult nsMsgLocalMailFolder::CreateMailboxParser(nsIStreamListener** aParser) {
  NS_ENSURE_ARG_POINTER(aParser);
  nsCOMPtr<nsIStreamListener> parser = new nsMsgMailboxParser(this);
  parser.forget(aParser);
  return NS_OK;
}

// Starts a rebuild and returns while it runs. The checks come before the lock is taken, so the
// early refusals have nothing to undo. The parser itself holds the folder's semaphore, which is
// why the failure path below releases it with that same object; on success the lock is still held
// when this returns.
NS_IMETHODIMP nsMsgLocalMailFolder::ParseFolder(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) {
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  if (!IsRegularFile(path)) return NS_ERROR_FILE_NOT_FOUND;
  nsCOMPtr<nsIMailboxService> mailboxService = do_GetService(NS_MAILBOXSERVICE_CONTRACTID1, &rv);
  if (NS_FAILED(rv)) return rv;
  // Keys are 32-bit offsets: an mbox they cannot address is refused before
  // a single byte is read, and the summary stays as it is.
  int64_t size = 0;
  // The limit is 4294967295 bytes; an mbox of exactly that size still passes. A size that can't be
  // read is not taken as too large.
  if (NS_SUCCEEDED(GetMailboxSize(size)) && size > int64_t(UINT32_MAX)) {
    ThrowAlertMsg("mailboxTooLarge", aMsgWindow);
    return NS_MSG_ERROR_MBOX_TOO_LARGE;
  }
  nsCOMPtr<nsIStreamListener> parser;
  rv = CreateMailboxParser(getter_AddRefs(parser));
  if (NS_FAILED(rv)) return rv;
  PRBool locked = PR_FALSE;
  GetLocked(&locked);
  if (locked) return NS_MSG_FOLDER_BUSY;
  rv = AcquireSemaphore(parser);
  if (NS_FAILED(rv)) return rv;
  // The folder is already the URL's listener in the call below. Stored as the reparse listener as
  // well, it would have its own OnStopRunningUrl called a second time from inside that method.
  if (aListener != static_cast<nsIUrlListener*>(this)) mReparseListener = aListener;
  rv = mailboxService->ParseMailbox(aMsgWindow, path, parser, this, nullptr);
  if (NS_FAILED(rv)) {
    // Nothing runs that would let go of the lock.
    ReleaseSemaphore(parser);
    mReparseListener = nullptr;
    return rv;
  }
  // Set only once the service has accepted the work. From here to OnStopRunningUrl,
  // GetDatabaseWOReparse and GetDatabaseWithReparse refuse to hand out the summary, which is still
  // being filled. The window is kept for an alert at the end.
  mParsingFolder = true;
  mParseWindow = aMsgWindow;
  PR_LOG(MailboxLog(), PR_LOG_DEBUG, ("(%p) rebuilding the summary of %s", this, mURI.get()));
  return rv;
}

NS_IMETHODIMP nsMsgLocalMailFolder::OnStartRunningUrl(nsIURI* aUrl) {
  nsCOMPtr<nsIPop3URL> pop3Url = do_QueryInterface(aUrl);
  if (pop3Url) {
    nsCString spec;
    aUrl->GetSpec(spec);
    // "uidl=" in the spec marks a fetch of one whole message in place of its partial copy;
    // OnStopRunningUrl makes the same test to remove the old entry. Other POP3 URLs need nothing
    // from the folder here.
    if (spec.Find("uidl=") >= 0) {
      nsCOMPtr<nsIPop3Sink> sink;
      pop3Url->GetPop3Sink(getter_AddRefs(sink));
      if (sink) sink->SetBaseMessageUri(mBaseMessageURI.get());
    }
  }
  return nsMsgDBFolder::OnStartRunningUrl(aUrl);
}

NS_IMETHODIMP nsMsgLocalMailFolder::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  // A nonzero download state means that the URL which ended belongs to a download of chosen
  // messages. Its bookkeeping is cleared and the rebuild handling below is left out.
  if (mDownloadState != 0) {
    mDownloadState = 0;
    mDownloadMessages.clear();
    mDownloadWindow = nullptr;
    return nsMsgDBFolder::OnStopRunningUrl(aUrl, aExitCode);
  }
  // Remembered because the flag is cleared before the steps that depend on it.
  bool wasParsing = mParsingFolder;
  nsCOMPtr<nsIMsgWindow> window = mParseWindow.forget();
  // The rebuild is over before anyone hears of it: a listener that opens
  // the summary from here must get it, not "out of date" again.
  mParsingFolder = false;
  nsCOMPtr<nsIPop3URL> pop3Url = do_QueryInterface(aUrl);
  if (NS_SUCCEEDED(aExitCode)) {
    nsCOMPtr<nsIMsgWindow> topWindow;
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    if (session) session->GetTopmostMsgWindow(getter_AddRefs(topWindow));
    // The topmost window is preferred; the one the rebuild was started with stands in when there
    // is none.
    if (!topWindow) topWindow = window;
    nsCString spec;
    if (aUrl) aUrl->GetSpec(spec);
    if (pop3Url && spec.Find("uidl=") >= 0) {
      // The whole message replaced its partial copy: the old entry goes.
      char* uri = nullptr;
      pop3Url->GetMessageUri(&uri);
      nsCOMPtr<nsIMsgDBHdr> partial;
      if (uri && *uri) GetMsgDBHdrFromURI(uri, getter_AddRefs(partial));
      NS_Free(uri);
      if (partial && mDatabase) mDatabase->DeleteHeader(partial, nullptr, PR_TRUE, PR_TRUE);
    }
    // The request is cleared before it is acted on, so a later stop does not fetch the mail a
    // second time. The fetch runs only if the summary is valid and a window is there.
    if ((mFlags & nsMsgFolderFlags::Inbox) && mDatabase && mCheckForNewMessagesAfterParsing) {
      // Get Mail was asked for while the summary was rebuilt: now it runs.
      mCheckForNewMessagesAfterParsing = false;
      PRBool valid = PR_FALSE;
      mDatabase->GetSummaryValid(&valid);
      if (valid && topWindow) GetNewMessages(topWindow, nullptr);
    }
  }
  // Stands outside the success branch on purpose of effect: after a failed download the server
  // must stop counting as checking for mail too, or it would stay in that condition.
  if (pop3Url && (mFlags & nsMsgFolderFlags::Inbox)) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(GetServer(getter_AddRefs(server))) && server) server->SetPerformingBiff(PR_FALSE);
  }
  if (wasParsing) {
    PR_LOG(MailboxLog(), PR_LOG_DEBUG, ("(%p) summary rebuild of %s ended: 0x%08x", this, mURI.get(), unsigned(aExitCode)));
    if (aExitCode == NS_MSG_ERROR_MBOX_TOO_LARGE) ThrowAlertMsg("mailboxTooLarge", window);
    if (NS_SUCCEEDED(aExitCode)) {
      // The parser adds its headers quietly: take the new counts in one go.
      UpdateSummaryTotals(PR_TRUE);
    } else if (mDatabase) {
      // A summary the rebuild left half made is not the folder's; the next
      // open starts over.
      mDatabase->RemoveListener(this);
      mDatabase = nullptr;
    }
    // The listener is moved out of the member before it is called. If it starts another rebuild
    // from inside the callback, the listener stored for that one is not lost afterwards. It is
    // told after the totals are updated or the failed summary is dropped, so it sees the final
    // condition.
    nsCOMPtr<nsIUrlListener> listener = mReparseListener.forget();
    if (listener) listener->OnStopRunningUrl(aUrl, aExitCode);
  }
  return nsMsgDBFolder::OnStopRunningUrl(aUrl, aExitCode);
}

// A server's folder has no mbox and so no folder info: it answers with an error and both results
// null. Otherwise the database is opened here if needed, without starting a rebuild.
NS_IMETHODIMP nsMsgLocalMailFolder::GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) {
  if (!aFolderInfo || !aDatabase) return NS_ERROR_NULL_POINTER;
  *aFolderInfo = nullptr;
  *aDatabase = nullptr;
  nsCOMPtr<nsILocalFile> path;
  if (NS_FAILED(GetFilePath(getter_AddRefs(path))) || !path) return NS_ERROR_NULL_POINTER;
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (isServer) return NS_ERROR_NULL_POINTER;
  nsresult rv = NS_OK;
  if (!mDatabase) {
    // The size starts at -1 so that a file whose size can't be read is not mistaken for an empty
    // one.
    int64_t size = -1;
    bool empty = NS_SUCCEEDED(GetMailboxSize(size)) && size == 0;
    nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    bool nested = false;
    // A summary is created only for an empty mbox. For one with mail, a freshly made empty summary
    // would look as if the folder had no messages; there the open has to report what is missing.
    rv = OpenSummaryInto(service, this, empty, PR_FALSE, mDatabase, nested);
    if (empty) {
      if (rv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING && mDatabase) {
        // An empty mbox has nothing to rebuild: its new summary is right.
        mDatabase->SetSummaryValid(PR_TRUE);
        rv = NS_OK;
      } else if (NS_FAILED(rv)) {
        mDatabase = nullptr;
      }
    }
    if (mDatabase && mAddListener && !nested) mDatabase->AddListener(this);
  }
  NS_IF_ADDREF(*aDatabase = mDatabase);
  // The folder info is asked for only after a good open, while the database pointer is filled with
  // whatever mDatabase holds. Callers need to look at the result before using the info.
  if (NS_SUCCEEDED(rv) && mDatabase) rv = mDatabase->GetDBFolderInfo(aFolderInfo);
  return rv;
}

NS_IMETHODIMP nsMsgLocalMailFolder::GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIMsgDatabase> db;
  // Listing messages does not start a rebuild: a missing or outdated summary comes back as an
  // error, and UpdateFolder or GetDatabaseWithReparse has to be run first.
  nsresult rv = GetDatabaseWOReparse(getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!db) return NS_ERROR_FAILURE;
  return db->EnumerateMessages(aResult);
}

NS_IMETHODIMP nsMsgLocalMailFolder::OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aInstigator) {
  // The copy state, once copies exist, forgets its database here too.
  return nsMsgDBFolder::OnAnnouncerGoingAway(aInstigator);
}

// ---------------------------------------------------------------------------
// Refreshing.

NS_IMETHODIMP nsMsgLocalMailFolder::UpdateFolder(nsIMsgWindow* aWindow) {
  // Brings the folder up to date for display: its size first, then the password where one is
  // required, then the summary. FolderLoaded is fired here unless a rebuild is still running on an
  // invalid summary.
  RefreshSizeOnDisk();
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool needsAuth = PR_FALSE;
  am->GetUserNeedsToAuthenticate(&needsAuth);
  if (needsAuth) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_FAILED(GetServer(getter_AddRefs(server))) || !server) return NS_MSG_INVALID_OR_MISSING_SERVER;
    // Local Folders are guarded by the default account's password.
    nsCOMPtr<nsINoIncomingServer> none = do_QueryInterface(server);
    if (none) {
      server = nullptr;
      nsCOMPtr<nsIMsgAccount> account;
      if (NS_SUCCEEDED(am->GetDefaultAccount(getter_AddRefs(account))) && account)
        account->GetIncomingServer(getter_AddRefs(server));
    }
    if (server) {
      bool ok = false;
      // The password is asked for before the summary is opened; if it is not given, the update
      // ends here and no headers are loaded.
      PromptForCachePassword(server, aWindow, ok);
      if (!ok) return NS_ERROR_FAILURE;
    }
  }
  rv = NS_OK;
  if (!mDatabase) {
    nsCOMPtr<nsIMsgDatabase> db;
    // A rebuild started here reports to this folder.
    rv = GetDatabaseWithReparse(this, aWindow, getter_AddRefs(db));
    // A rebuild under way is not a failure of the update.
    if (rv == NS_MSG_SUMMARY_BEING_REBUILT) rv = NS_OK;
  }
  if (mDatabase) {
    PRBool valid = PR_FALSE;
    mDatabase->GetSummaryValid(&valid);
    // An invalid summary whose rebuild runs fires the event when it ends.
    if (valid || !mParsingFolder) NotifyFolderEvent(FolderLoadedAtom());
    ApplyRetentionSettings();
    if (NS_SUCCEEDED(rv)) {
      PRBool hasNew = PR_FALSE;
      // New messages go to the filters only if the summary was opened without an error; a rebuild
      // that was just started counts as no error here.
      GetHasNewMessages(&hasNew);
      PRBool filtersRun = PR_FALSE;
      if (hasNew) CallFilterPlugins(aWindow, &filtersRun);
    }
  }
  return rv;
}

// ---------------------------------------------------------------------------
// Sizes.

nsresult nsMsgLocalMailFolder::GetMailboxSize(int64_t& aSize) {
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  PRInt64 size = 0;
  rv = path->GetFileSize(&size);
  if (NS_FAILED(rv)) return rv;
  // aSize is written only on success, so a caller can set it beforehand to a value that means
  // "unknown", as GetDBFolderInfoAndDB does with -1. It is 64 bits wide because an mbox may be
  // larger than a message key can address.
  aSize = size;
  return NS_OK;
}

// The size is cached in a signed 32-bit member, where 0 stands for "not measured yet"; an empty
// mbox is therefore measured on each call. The casts keep the bit pattern: 3000000000 bytes are
// held as -1294967296 and come back as 3000000000.
NS_IMETHODIMP nsMsgLocalMailFolder::GetSizeOnDisk(uint32_t* aSize) {
  NS_ENSURE_ARG_POINTER(aSize);
  if (!mFolderSize) {
    int64_t size = 0;
    if (NS_SUCCEEDED(GetMailboxSize(size))) mFolderSize = int32_t(uint32_t(size));
  }
  *aSize = uint32_t(mFolderSize);
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::RefreshSizeOnDisk() {
  // The old size has to be taken before the cache is set to 0, which forces GetSizeOnDisk to
  // measure again. Listeners get both values.
  uint32_t oldSize = uint32_t(mFolderSize);
  mFolderSize = 0;
  uint32_t newSize = 0;
  GetSizeOnDisk(&newSize);
  return NotifyIntPropertyChanged(FolderSizeAtom(), int32_t(oldSize), int32_t(newSize));
}

// The answer is in aTooBig, not in the result, which is NS_OK either way. Exactly
// kMaxLocalMailboxSize bytes is still accepted, and a size that can't be read raises no warning.
NS_IMETHODIMP nsMsgLocalMailFolder::WarnIfLocalFileTooBig(nsIMsgWindow* aMsgWindow, PRBool* aTooBig) {
  NS_ENSURE_ARG_POINTER(aTooBig);
  *aTooBig = PR_FALSE;
  int64_t size = 0;
  if (NS_SUCCEEDED(GetMailboxSize(size)) && size > kMaxLocalMailboxSize) {
    ThrowAlertMsg("mailboxTooLarge", aMsgWindow);
    *aTooBig = PR_TRUE;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::GetManyHeadersToDownload(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  PRBool locked = PR_FALSE;
  GetLocked(&locked);
  // A locked folder answers yes without asking the base class, which would have to look into a
  // folder that is being written.
  if (locked) {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  return nsMsgDBFolder::GetManyHeadersToDownload(aResult);
}

// ---------------------------------------------------------------------------
// Small members.

NS_IMETHODIMP nsMsgLocalMailFolder::GetCheckForNewMessagesAfterParsing(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mCheckForNewMessagesAfterParsing;
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::SetCheckForNewMessagesAfterParsing(PRBool aValue) {
  mCheckForNewMessagesAfterParsing = aValue;
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::NotifyDelete() { return NotifyFolderEvent(DeleteOrMoveMsgCompletedAtom()); }


// ---------------------------------------------------------------------------
// Receiving copies: the copy state, the copy listener, file copies and
// appended texts.

namespace {

nsIAtom* DeleteOrMoveMsgFailedAtom() {
  static nsIAtom* sAtom = NS_NewAtom("DeleteOrMoveMsgFailed");
  return sAtom;
}

// Sets several sizes: the first data buffer, the pieces CopyFileMessage reads, and the limits in
// WriteCopyBytes, where a quarter of it (4096) is written directly and four times it (65536)
// empties the queue.
constexpr uint32_t kCopyBufferSize = 16384;
// 4 << 20 is 4194304 bytes: during a move the disk is set to work after each further 4 MiB.
constexpr int64_t kWritebackStep = 4 << 20;
constexpr int64_t kProgressIntervalMs = 500;
// Numbers of the two texts that ShowCopyProgress takes from the localMsgs bundle; the bundle must
// hold both, each with three parameters.
constexpr int32_t kCopyingMsgsId = 4027;
constexpr int32_t kMovingMsgsId = 4028;
// Write-only, create.
constexpr int32_t kMboxAppendFlags = 0x02 | 0x08;

// Added to the steady clock by TW_CopyProgressClock and changed only by TW_AdvanceClock.
int64_t sClockOffsetMs = 0;

// A null array, an index past the end and an element without the wanted interface all give null,
// so callers need to test only the result.
template <class T>
nsCOMPtr<T> ElementAt(nsIArray* aArray, uint32_t aIndex) {
  nsCOMPtr<T> element;
  if (aArray) aArray->QueryElementAt(aIndex, NS_GET_IID(T), getter_AddRefs(element));
  return element;
}

// A URI that begins "imap:" has its colon at 4 and gives "imap". A null folder or a URI without a
// colon gives an empty string, which matches none of the schemes compared against.
nsCString SchemeOf(nsIMsgFolder* aFolder) {
  nsCString uri;
  if (aFolder) aFolder->GetURI(uri);
  int32_t colon = uri.FindChar(':');
  return colon < 0 ? nsCString() : nsCString(Substring(uri, 0, colon));
}

nsresult SeekToEnd(nsIOutputStream* aStream) {
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(aStream);
  return seekable ? seekable->Seek(nsISeekableStream::NS_SEEK_END, 0) : NS_ERROR_NO_INTERFACE;
}

// A stream that can't seek and a failing Tell both give -1, so a negative position is the one
// thing callers have to check.
int64_t StreamPosition(nsIOutputStream* aStream) {
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(aStream);
  int64_t pos = -1;
  if (!seekable || NS_FAILED(seekable->Tell(&pos))) return -1;
  return pos;
}

// A complete line ends at LF, at CRLF, or at a CR followed by another byte:
// a CR at the very end may still be joined by its LF.
uint32_t LineLength(const char* aData, uint32_t aLength) {
  // Returns the length of the first line with its ending, or 0 if the line is not complete yet.
  // "ab\r\n" gives 4, "a\rb" gives 2 and "ab\r" gives 0, since the next piece of data may begin
  // with the LF.
  const char* lf = static_cast<const char*>(memchr(aData, '\n', aLength));
  uint32_t limit = lf ? uint32_t(lf - aData) : aLength;
  // The search for a CR stops at the first LF: a CR behind it belongs to a later line.
  const char* cr = static_cast<const char*>(memchr(aData, '\r', limit));
  if (cr) {
    uint32_t i = uint32_t(cr - aData);
    if (i + 1 == aLength) return 0;
    return aData[i + 1] == '\n' ? i + 2 : i + 1;
  }
  return lf ? limit + 1 : 0;
}

// Where the complete lines of aData end: behind its last LF, or its last
// CR that is followed by another byte.
uint32_t CompleteLinesLength(const char* aData, uint32_t aLength) {
  // Searches from the end, so it stops after the unfinished last line. In "a\nbc\r" the CR at
  // index 4 has nothing behind it and is passed over, the LF at 1 gives 2, and "bc\r" stays for
  // the next piece.
  for (uint32_t i = aLength; i-- > 0;) {
    if (aData[i] == '\n') return i + 1;
    if (aData[i] == '\r' && i + 1 < aLength) return i + 1;
  }
  return 0;
}

// The length is tested first so that memcmp does not read past aEnd. aAt must not be larger than
// aEnd, because the difference is unsigned.
bool StartsEnvelope(const char* aData, uint32_t aAt, uint32_t aEnd) {
  return aEnd - aAt >= 5 && !memcmp(aData + aAt, "From ", 5);
}

// Of the line starts marked in aHits (bit i: aAt + i begins with an F after
// a line break), the first that begins "From "; aEnd when none does.
uint32_t FirstEnvelopeHit(const char* aData, uint32_t aAt, unsigned aHits, uint32_t aEnd) {
  // The lowest set bit is the earliest place; aHits & (aHits - 1) then removes it. Hits of binary
  // 10100 are tried at aAt + 2 and then at aAt + 4. The loop ends at zero, for which __builtin_ctz
  // has no defined result.
  for (; aHits; aHits &= aHits - 1) {
    uint32_t hit = aAt + uint32_t(__builtin_ctz(aHits));
    if (StartsEnvelope(aData, hit, aEnd)) return hit;
  }
  return aEnd;
}

#if defined(__x86_64__) && defined(__GNUC__)
// NextEnvelopeLine's scan thirty-two bytes at a time, for processors that
// have AVX2; aEnd when no line start from aAt on begins with "From ".
// Fewer than 32 bytes before aEnd stay unscanned: aAt is moved to where
// the caller goes on.
__attribute__((target("avx2"))) uint32_t NextEnvelopeLineWide(const char* aData, uint32_t& aAt, uint32_t aEnd) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'), f = _mm256_set1_epi8('F');
  uint32_t at = aAt;
  for (; at + 32 <= aEnd; at += 32) {
    // "before" is the same block shifted back by one byte, so bit i pairs byte i with the one in
    // front of it. That is why at has to be 1 or more: at 0 the load would begin ahead of the
    // data.
    __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aData + at - 1));
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aData + at));
    __m256i breaks = _mm256_or_si256(_mm256_cmpeq_epi8(before, lf), _mm256_cmpeq_epi8(before, cr));
    unsigned hits = unsigned(_mm256_movemask_epi8(_mm256_and_si256(breaks, _mm256_cmpeq_epi8(here, f))));
    // The block only finds the F; the rest is compared in the data itself up to aEnd. A "From "
    // that starts on the last byte of a block and runs on into the next is found this way.
    uint32_t hit = hits ? FirstEnvelopeHit(aData, at, hits, aEnd) : aEnd;
    if (hit < aEnd) return hit;
  }
  aAt = at;
  return aEnd;
}
#endif

// The first line start at or after aFrom, before aEnd, that begins with
// "From "; aEnd when there is none. aData[0] begins a line and aEnd ends
// one. Sixteen (or, with AVX2, thirty-two) bytes at a time: a line break
// followed by an F.
uint32_t NextEnvelopeLine(const char* aData, uint32_t aFrom, uint32_t aEnd) {
  uint32_t at = aFrom;
  // The first byte has no byte before it to look at, so it is tested by hand. Going on from 1
  // keeps the reads at at - 1 inside the data.
  if (at == 0) {
    if (StartsEnvelope(aData, 0, aEnd)) return 0;
    at = 1;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  // The processor is asked once per process. The wide function is compiled with AVX2 instructions
  // and may be called only where this says they exist.
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) {
    // at is passed by reference: without a hit it has moved past the blocks already searched, so
    // the loops below have fewer than 32 bytes left.
    uint32_t hit = NextEnvelopeLineWide(aData, at, aEnd);
    if (hit < aEnd) return hit;
  }
#endif
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), f = _mm_set1_epi8('F');
  for (; at + 16 <= aEnd; at += 16) {
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aData + at - 1));
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aData + at));
    __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(before, lf), _mm_cmpeq_epi8(before, cr));
    unsigned hits = unsigned(_mm_movemask_epi8(_mm_and_si128(breaks, _mm_cmpeq_epi8(here, f))));
    uint32_t hit = hits ? FirstEnvelopeHit(aData, at, hits, aEnd) : aEnd;
    if (hit < aEnd) return hit;
  }
#endif
  // Takes the bytes that do not fill a block, or the whole range where SSE2 is not built in. It
  // makes the same test as the blocks do, one byte at a time.
  for (; at < aEnd; at++) {
    if ((aData[at - 1] == '\n' || aData[at - 1] == '\r') && StartsEnvelope(aData, at, aEnd)) return at;
  }
  return aEnd;
}

}  // namespace

// Milliseconds on a steady clock, so a change of the system time does not hold up or hasten the
// progress display. Only differences between two readings mean something.
int64_t TW_CopyProgressClock() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + sClockOffsetMs;
}
void TW_AdvanceClock(int64_t aMilliseconds) { sClockOffsetMs += aMilliseconds; }

LocalFolderCopyState::LocalFolderCopyState() { m_lastProgressTime = TW_CopyProgressClock(); }
// Runs when mCopyState is reset or replaced, so the mbox stream and the extra descriptor are
// closed whichever way the copy ends. TruncateToCurrentMessage may have closed the stream and set
// it to null already.
LocalFolderCopyState::~LocalFolderCopyState() {
  if (m_fileStream) m_fileStream->Close();
  if (m_writebackFd >= 0) close(m_writebackFd);
}

// Takes the folder's lock, opens the mbox and moves to its end, and stores mCopyState only after
// all of this has worked. On failure there is no new state and a lock taken here is given back, so
// callers must check the result before they touch mCopyState. On success the lock stays until
// OnCopyCompleted.
nsresult nsMsgLocalMailFolder::InitCopyState(nsISupports* aSupport, nsIArray* aMessages, PRBool aIsMove,
                                             nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow,
                                             PRBool aIsFolder, PRBool aAllowUndo) {
  if (mCopyState) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgDatabase> db;
  // The result is not looked at: without a valid summary db stays null, the messages are still
  // appended to the mbox, and the later steps leave out the summary entries.
  GetDatabaseWOReparse(getter_AddRefs(db));
  PRBool locked = PR_FALSE;
  // Asks whether this folder itself holds the semaphore, in which case being locked is no
  // obstacle. The same cast to nsIMsgLocalMailFolder is used at every lock call of the copy code,
  // because the holder is known by its pointer and another base class would give a different one.
  TestSemaphore(static_cast<nsIMsgLocalMailFolder*>(this), &locked);
  if (!locked) {
    PRBool busy = PR_FALSE;
    GetLocked(&busy);
    if (busy) return NS_MSG_FOLDER_BUSY;
  }
  nsresult rv = AcquireSemaphore(static_cast<nsIMsgLocalMailFolder*>(this));
  if (NS_FAILED(rv)) return NS_MSG_FOLDER_BUSY;

  auto state = std::make_unique<LocalFolderCopyState>();
  // One byte more than the usable size: CopyData puts its data from index 1 on, so a ">" can be
  // set in front of the first line without moving anything.
  state->m_dataBuffer.resize(kCopyBufferSize + 1);
  state->m_dataBufferSize = kCopyBufferSize;
  state->m_destDB = db;
  nsCOMPtr<nsILocalFile> path;
  rv = GetFilePath(getter_AddRefs(path));
  nsCOMPtr<nsIFileOutputStream> out;
  if (NS_SUCCEEDED(rv)) out = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = out->Init(path, kMboxAppendFlags, 0600, 0);
  if (NS_SUCCEEDED(rv)) rv = SeekToEnd(out);
  int64_t end = NS_SUCCEEDED(rv) ? StreamPosition(out) : -1;
  if (NS_SUCCEEDED(rv) && end < 0) rv = NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  // A copy (the Sent copy among them) never joins a message cut off at the end.
  if (NS_SUCCEEDED(rv)) rv = MsgStartAppendOnFreshLine(path, out, &end);
  if (NS_FAILED(rv)) {
    ReleaseSemaphore(static_cast<nsIMsgLocalMailFolder*>(this));
    return rv;
  }
#ifdef __linux__
  if (aIsMove) {
    nsCString nativePath;
    path->GetNativePath(nativePath);
    // A second descriptor on the mbox, used only to start writing to disk early. Moves have one
    // because EndMove waits for the disk before it deletes the sources. If it can't be opened it
    // stays negative, and WriteAllCopyBytes leaves that step out.
    state->m_writebackFd = open(nativePath.get(), O_RDONLY | O_CLOEXEC);
  }
#endif
  state->m_writebackStart = state->m_writeEnd = end;
  state->m_fileStream = out;
  state->m_srcSupport = aSupport;
  state->m_messages = aMessages;
  state->m_isMove = aIsMove;
  state->m_isFolder = aIsFolder;
  state->m_allowUndo = aAllowUndo;
  state->m_msgWindow = aMsgWindow;
  state->m_listener = aListener;
  if (aMessages) aMessages->GetLength(&state->m_totalMsgCount);
  mCopyState = std::move(state);
  return NS_OK;
}

// Only the text "failed" selects the failure event; other texts count as completed. A source that
// is not a folder, such as the file given to CopyFileMessage, is not told.
void nsMsgLocalMailFolder::NotifySourceEvent(const char* aEvent) {
  if (!mCopyState) return;
  nsCOMPtr<nsIMsgFolder> src = do_QueryInterface(mCopyState->m_srcSupport);
  if (!src) return;
  src->NotifyFolderEvent(strcmp(aEvent, "failed") == 0 ? DeleteOrMoveMsgFailedAtom()
                                                       : DeleteOrMoveMsgCompletedAtom());
}

// Copies or moves messages from another folder into this one. It refuses what can't work, sorts
// the messages, sets up the copy state and starts the streaming; the data then arrives through
// BeginCopy, CopyData, EndCopy and EndMove. NS_OK means that the transfer was started.
NS_IMETHODIMP nsMsgLocalMailFolder::CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, PRBool aIsMove,
                                                 nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener,
                                                 PRBool aIsFolder, PRBool aAllowUndo) {
  if (!aSrcFolder || !aMessages) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISupports> srcSupport = do_QueryInterface(aSrcFolder);
  PRBool isServer = PR_FALSE, tooBig = PR_FALSE;
  GetIsServer(&isServer);
  if (!isServer) WarnIfLocalFileTooBig(aMsgWindow, &tooBig);
  // A server's folder has no mbox to append to, and one that is too large takes nothing more. Both
  // are turned away before a lock is taken; a move's source hears of the failure so that it does
  // not wait for its messages to go.
  if (isServer || tooBig) {
    if (aIsMove) aSrcFolder->NotifyFolderEvent(DeleteOrMoveMsgFailedAtom());
    OnCopyCompleted(srcSupport, PR_FALSE);
    return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  }
  nsCString scheme = SchemeOf(aSrcFolder);
  uint32_t count = 0;
  aMessages->GetLength(&count);
  // Without a connection, a message from a remote server can be copied only if its body is stored
  // here. One that is not refuses the whole batch before a byte is written, so no half of it
  // arrives.
  if (WeAreOffline() && (scheme.LowerCaseEqualsLiteral("imap") || scheme.LowerCaseEqualsLiteral("news"))) {
    for (uint32_t i = 0; i < count; ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr = ElementAt<nsIMsgDBHdr>(aMessages, i);
      nsMsgKey key = nsMsgKey_None;
      if (hdr) hdr->GetMessageKey(&key);
      PRBool offline = PR_FALSE;
      aSrcFolder->HasMsgOffline(key, &offline);
      if (!offline) {
        if (aIsMove) aSrcFolder->NotifyFolderEvent(DeleteOrMoveMsgFailedAtom());
        ThrowAlertMsg("cantMoveMsgWOBodyOffline", aMsgWindow);
        OnCopyCompleted(srcSupport, PR_FALSE);
        return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
      }
    }
  }
  EnableNotifications(0, PR_FALSE, PR_FALSE);

  // Keys in ascending order, so the source is read front to back.
  nsCOMPtr<nsIArray> messages = aMessages;
  std::vector<nsMsgKey> keys;
  if (count > 1) {
    nsCOMPtr<nsIMsgDatabase> srcDB;
    aSrcFolder->GetMsgDatabase(nullptr, getter_AddRefs(srcDB));
    for (uint32_t i = 0; i < count; ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr = ElementAt<nsIMsgDBHdr>(aMessages, i);
      nsMsgKey key;
      if (hdr && NS_SUCCEEDED(hdr->GetMessageKey(&key))) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    nsresult rv;
    nsCOMPtr<nsIMutableArray> sorted = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    std::vector<nsMsgKey> found;
    // Each header is fetched again by its key in sorted order. A key the source no longer knows is
    // dropped from both lists, so position i in keys and in messages keeps meaning the same
    // message.
    for (nsMsgKey key : keys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (srcDB) srcDB->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      if (!hdr) continue;
      sorted->AppendElement(hdr, PR_FALSE);
      found.push_back(key);
    }
    keys.swap(found);
    messages = sorted;
  }
  nsresult rv = InitCopyState(srcSupport, messages, aIsMove, aListener, aMsgWindow, aIsFolder, aAllowUndo);
  if (NS_FAILED(rv)) {
    ThrowAlertMsg("operationFailedFolderBusy", aMsgWindow);
    if (aIsMove) aSrcFolder->NotifyFolderEvent(DeleteOrMoveMsgFailedAtom());
    EnableNotifications(0, PR_TRUE, PR_FALSE);
    nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    // The copy service is told directly and not through OnCopyCompleted: InitCopyState also fails
    // when a copy is already under way, and OnCopyCompleted would throw away that copy's state.
    if (copyService) copyService->NotifyCompletion(srcSupport, this, rv);
    return rv;
  }
  // Messages from such a source come without an mbox envelope, so StartMessage has to write one.
  // The parser builds the new header from the bytes as they pass; for a "mailbox" source no parser
  // is set and EndCopy clones the existing header instead.
  if (!scheme.LowerCaseEqualsLiteral("mailbox")) {
    mCopyState->m_dummyEnvelopeNeeded = true;
    nsCOMPtr<nsIMsgParseMailMsgState> parser = do_CreateInstance(NS_PARSEMAILMSGSTATE_CONTRACTID, &rv);
    if (parser) {
      parser->SetMailDB(mCopyState->m_destDB);
      mCopyState->m_parseMsgState = parser;
    }
  }
  if (aAllowUndo) {
    nsRefPtr<nsLocalMoveCopyMsgTxn> txn = new nsLocalMoveCopyMsgTxn;
    if (NS_FAILED(txn->Init(aSrcFolder, this, aIsMove))) {
      OnCopyCompleted(srcSupport, PR_FALSE);
      return NS_ERROR_OUT_OF_MEMORY;
    }
    txn->SetMsgWindow(aMsgWindow);
    // The type tells the kind of action to undo: 1 for a move into a Trash folder, 2 for another
    // move, 3 for a copy.
    if (aIsMove)
      txn->SetTransactionType((mFlags & nsMsgFolderFlags::Trash) ? 1 : 2);
    else
      txn->SetTransactionType(3);
    mCopyState->m_undoMsgTxn = txn;
  }
  // Several messages from a local or connected IMAP folder are asked for in one request. In the
  // other cases only the first is requested here, and EndCopy requests the next one each time.
  if (count > 1 && (scheme.LowerCaseEqualsLiteral("mailbox") ||
                    (scheme.LowerCaseEqualsLiteral("imap") && !WeAreOffline()))) {
    mCopyState->m_copyingMultipleMessages = true;
    rv = StreamMessagesIn(keys, aMsgWindow, aIsMove);
  } else {
    nsCOMPtr<nsISupports> first = ElementAt<nsISupports>(messages, 0);
    rv = StreamOneMessageIn(first, aMsgWindow, aIsMove);
  }
  if (NS_FAILED(rv)) {
    if (aIsMove) aSrcFolder->NotifyFolderEvent(DeleteOrMoveMsgFailedAtom());
    EnableNotifications(0, PR_TRUE, PR_FALSE);
    OnCopyCompleted(srcSupport, PR_FALSE);
  }
  return rv;
}

// Requests a single message; EndCopy comes back here for each further one. Success means that the
// request was accepted: the bytes come later through the copy listener methods of this folder. The
// message service is looked up for the first message and kept in the copy state.
nsresult nsMsgLocalMailFolder::StreamOneMessageIn(nsISupports* aMessage, nsIMsgWindow* aMsgWindow, PRBool aIsMove) {
  if (!mCopyState) return NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(aMessage);
  if (!hdr) return NS_ERROR_NO_INTERFACE;
  mCopyState->m_message = hdr;
  nsCOMPtr<nsIMsgFolder> src = do_QueryInterface(mCopyState->m_srcSupport);
  if (!src) return NS_ERROR_NO_INTERFACE;
  nsCString uri;
  nsresult rv = src->GetUriForMsg(hdr, uri);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsICopyMessageStreamListener> listener = do_CreateInstance(NS_COPYMESSAGESTREAMLISTENER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = listener->Init(src, static_cast<nsICopyMessageListener*>(this), nullptr);
  if (NS_FAILED(rv)) return rv;
  if (!mCopyState->m_messageService) {
    rv = GetMessageServiceFromURI(uri, getter_AddRefs(mCopyState->m_messageService));
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIStreamListener> streamListener = do_QueryInterface(listener, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> url;
  return mCopyState->m_messageService->CopyMessage(uri.get(), streamListener, aIsMove, nullptr, aMsgWindow,
                                                  getter_AddRefs(url));
}

nsresult nsMsgLocalMailFolder::StreamMessagesIn(const std::vector<nsMsgKey>& aKeys, nsIMsgWindow* aMsgWindow,
                                                PRBool aIsMove) {
  if (!mCopyState) return NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsIMsgFolder> src = do_QueryInterface(mCopyState->m_srcSupport);
  if (!src) return NS_ERROR_NO_INTERFACE;
  nsresult rv;
  nsCOMPtr<nsICopyMessageStreamListener> listener = do_CreateInstance(NS_COPYMESSAGESTREAMLISTENER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = listener->Init(src, static_cast<nsICopyMessageListener*>(this), nullptr);
  if (NS_FAILED(rv)) return rv;
  if (!mCopyState->m_messageService) {
    nsCString uri;
    src->GetURI(uri);
    rv = GetMessageServiceFromURI(uri, getter_AddRefs(mCopyState->m_messageService));
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIStreamListener> streamListener = do_QueryInterface(listener, &rv);
  if (NS_FAILED(rv)) return rv;
  mCopyState->m_curCopyIndex = 0;
  nsCOMPtr<nsIMsgLocalMailFolder> localSrc = do_QueryInterface(src);
  // For a local source the first message is started here, which raises m_curCopyIndex to 1 before
  // BeginCopy arrives; BeginCopy subtracts that 1 again to find the message.
  if (localSrc) StartMessage();
  nsCOMPtr<nsIURI> url;
  return mCopyState->m_messageService->CopyMessages(uint32_t(aKeys.size()), aKeys.data(), src, streamListener,
                                                   aIsMove, nullptr, aMsgWindow, getter_AddRefs(url));
}

void nsMsgLocalMailFolder::ShowCopyProgress() {
  // The window for the status text comes from the undo transaction, so a copy without undo shows
  // no progress.
  if (!mCopyState || !mCopyState->m_undoMsgTxn) return;
  // The status object and the string bundle are looked up once and kept in the copy state, as this
  // runs for message after message.
  if (!mCopyState->m_statusFeedback) {
    nsCOMPtr<nsIMsgWindow> window;
    mCopyState->m_undoMsgTxn->GetMsgWindow(getter_AddRefs(window));
    if (window) window->GetStatusFeedback(getter_AddRefs(mCopyState->m_statusFeedback));
  }
  if (!mCopyState->m_statusFeedback) return;
  if (!mCopyState->m_stringBundle) {
    nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    if (service)
      service->CreateBundle("chrome://messenger/locale/localMsgs.properties",
                            getter_AddRefs(mCopyState->m_stringBundle));
    if (!mCopyState->m_stringBundle) return;
  }
  uint32_t index = mCopyState->m_copyingMultipleMessages ? mCopyState->m_curCopyIndex : 1;
  uint32_t total = mCopyState->m_totalMsgCount;
  int64_t now = TW_CopyProgressClock();
  // The first message is shown at once, the last always, the ones between
  // at most every half second.
  if (index > 1 && index < total && now - mCopyState->m_lastProgressTime < kProgressIntervalMs) return;
  nsString number, count, name;
  number.AppendInt(int32_t(index));
  count.AppendInt(int32_t(total));
  GetName(name);
  const PRUnichar* params[] = {number.get(), count.get(), name.get()};
  PRUnichar* text = nullptr;
  mCopyState->m_stringBundle->FormatStringFromID(mCopyState->m_isMove ? kMovingMsgsId : kCopyingMsgsId, params, 3,
                                                 &text);
  if (!text) return;
  mCopyState->m_statusFeedback->ShowStatusString(nsDependentString(text));
  NS_Free(text);
  // The product is formed in 64 bits, as index * 100 could outgrow 32 bits. Message 3 of 8 gives
  // 300 / 8, shown as 37 percent; the test for a total of 0 keeps the division valid.
  if (total) mCopyState->m_statusFeedback->ShowProgress(int32_t(uint64_t(index) * 100 / total));
  mCopyState->m_lastProgressTime = now;
}

// Opens a transfer: finds the end of the mbox, picks the current message and shows the progress. A
// single message is also started here; in a run of several, StartMessage is called separately for
// each.
NS_IMETHODIMP nsMsgLocalMailFolder::BeginCopy(nsIMsgDBHdr*) {
  if (!mCopyState) return NS_ERROR_NULL_POINTER;
  nsresult rv = SeekToEnd(mCopyState->m_fileStream);
  if (NS_FAILED(rv)) return rv;
  // From here on only this copy writes the mbox (the folder is locked):
  // its end is where the last write ended.
  mCopyState->m_writeEnd = StreamPosition(mCopyState->m_fileStream);
  if (mCopyState->m_writeEnd < 0) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  mCopyState->m_writebackStart = std::min(mCopyState->m_writebackStart, mCopyState->m_writeEnd);
  // m_curCopyIndex counts the messages started. In a single transfer StartMessage has not run yet,
  // so the count is the index itself; in a run from a local folder it was already raised, hence
  // the 1 taken off. A run whose first message was not started gives -1, and no message is chosen
  // yet.
  int32_t index = int32_t(mCopyState->m_curCopyIndex) - (mCopyState->m_copyingMultipleMessages ? 1 : 0);
  if (index >= 0 && mCopyState->m_messages) {
    nsCOMPtr<nsIMsgDBHdr> hdr = ElementAt<nsIMsgDBHdr>(mCopyState->m_messages, uint32_t(index));
    if (hdr) mCopyState->m_message = hdr;
  }
  ShowCopyProgress();
  if (!mCopyState->m_copyingMultipleMessages) return StartMessage();
  return NS_OK;
}

// Gathers small writes and lets long ones through. With an empty queue, 5000 bytes (4096 or more)
// go straight to the file, while 200 bytes wait until the queue reaches 65536 or is flushed. The
// direct way is closed while something is queued, or the bytes would change their order.
nsresult nsMsgLocalMailFolder::WriteCopyBytes(const char* aData, uint32_t aLength) {
  if (mCopyState->m_writeFailed) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  // A long run with nothing queued before it goes out as it stands.
  if (mCopyState->m_pendingOut.empty() && aLength >= kCopyBufferSize / 4) return WriteAllCopyBytes(aData, aLength);
  mCopyState->m_pendingOut.append(aData, aLength);
  if (mCopyState->m_pendingOut.size() >= 4 * kCopyBufferSize) return FlushCopyBytes();
  return NS_OK;
}

nsresult nsMsgLocalMailFolder::FlushCopyBytes() {
  nsresult rv = WriteAllCopyBytes(mCopyState->m_pendingOut.data(), uint32_t(mCopyState->m_pendingOut.size()));
  // Cleared after a failed write as well: m_writeFailed then refuses all further writing, and the
  // message is cut off the mbox anyway.
  mCopyState->m_pendingOut.clear();
  return rv;
}

nsresult nsMsgLocalMailFolder::WriteAllCopyBytes(const char* aData, uint32_t aLength) {
  LocalFolderCopyState& st = *mCopyState;
  if (st.m_writeFailed) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  const char* data = aData;
  uint32_t left = aLength;
  while (left) {
    uint32_t written = 0;
    nsresult rv = st.m_fileStream->Write(data, left, &written);
    // A stream may take fewer bytes than offered, so the loop offers the rest again. Zero bytes
    // without an error count as a failure, since the loop would otherwise not end. The flag set
    // here makes later writes fail at once, so the user sees the alert once per copy.
    if (NS_FAILED(rv) || written == 0) {
      if (!st.m_writeFailed) ThrowAlertMsg("copyMsgWriteFailed", st.m_msgWindow);
      st.m_writeFailed = true;
      return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
    }
    data += written;
    left -= written;
  }
  // Advanced only after all the bytes are out. StartMessage takes the next message's key from it,
  // so it has to agree with the length of the file.
  st.m_writeEnd += aLength;
#ifdef __linux__
  if (st.m_writebackFd >= 0 && st.m_writeEnd - st.m_writebackStart >= kWritebackStep) {
    // Only starts the writing; EndMove's sync waits for all of it.
    sync_file_range(st.m_writebackFd, off_t(st.m_writebackStart), off_t(st.m_writeEnd - st.m_writebackStart),
                    SYNC_FILE_RANGE_WRITE);
    st.m_writebackStart = st.m_writeEnd;
  }
#endif
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::StartMessage() {
  if (!mCopyState) return NS_ERROR_NULL_POINTER;
  // A message's key is the offset of its first byte in the mbox. Queued bytes are not in the file
  // yet and have to be counted: a write end of 1000 with 24 bytes queued gives key 1024. It must
  // be taken before the envelope is written.
  int64_t pos = mCopyState->m_writeEnd + int64_t(mCopyState->m_pendingOut.size());
  if (pos < 0 || pos > int64_t(kMboxMaxFileSize)) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  mCopyState->m_curDstKey = nsMsgKey(pos);
  mCopyState->m_leftOver = 0;
  if (mCopyState->m_parseMsgState) {
    mCopyState->m_parseMsgState->SetEnvelopePos(mCopyState->m_curDstKey);
    mCopyState->m_parseMsgState->SetState(1);
  }
  nsresult rv = NS_OK;
  // Writes the lines an mbox message begins with and shows each to the parser as well, so that its
  // offsets match the file. The status line takes its flags from the source header.
  if (mCopyState->m_dummyEnvelopeNeeded) {
    nsCString envelope, status, status2;
    MboxEnvelopeLine(MboxDateForm::kUSEnglish, "\n", envelope);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (mCopyState->m_messages && mCopyState->m_curCopyIndex < mCopyState->m_totalMsgCount)
      hdr = ElementAt<nsIMsgDBHdr>(mCopyState->m_messages, mCopyState->m_curCopyIndex);
    uint32_t flags = 0x0001;
    if (hdr) {
      hdr->GetFlags(&flags);
      // Keeps the low sixteen bits except 0x20 and 0x80: flags of 0x100A1 become 0x0001. Without a
      // header the start value 0x0001 is used as it is.
      flags &= 0xFF5F;
    }
    MboxStatusLine(flags, "\n", status);
    status2.AssignLiteral("X-Divovid-Status2: 00000000\n");
    nsCString keys(kMboxKeysLine, kMboxKeysLineLength);
    for (const nsCString* line : {&envelope, &status, &status2, &keys}) {
      rv = WriteCopyBytes(line->get(), line->Length());
      if (NS_FAILED(rv)) return rv;
      if (mCopyState->m_parseMsgState) mCopyState->m_parseMsgState->ParseAFolderLine(line->get(), line->Length());
    }
    rv = FlushCopyBytes();
    if (NS_FAILED(rv)) return rv;
    // With the envelope written here, a line that looks like one in the incoming data is text and
    // gets a ">" in front. In the other branch the first line of the data is the real envelope and
    // has to pass unchanged.
    mCopyState->m_fromLineSeen = true;
  } else {
    mCopyState->m_fromLineSeen = false;
  }
  // Several messages in one run hear BeginCopy only for the first: the
  // message being received is the one this call starts.
  if (mCopyState->m_copyingMultipleMessages && mCopyState->m_messages) {
    nsCOMPtr<nsIMsgDBHdr> hdr = ElementAt<nsIMsgDBHdr>(mCopyState->m_messages, mCopyState->m_curCopyIndex);
    if (hdr) mCopyState->m_message = hdr;
  }
  // Raised after the message was picked by the old value. From here on the counter is the number
  // of messages started, and also the index of the next one, which is how EndCopy uses it.
  mCopyState->m_curCopyIndex++;
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::CopyData(nsIInputStream* aStream, int32_t aLength) {
  // Data is accepted only while this folder itself holds the lock; without it another writer could
  // be appending to the same mbox.
  PRBool holder = PR_FALSE;
  TestSemaphore(static_cast<nsIMsgLocalMailFolder*>(this), &holder);
  if (!holder) return NS_MSG_FOLDER_BUSY;
  if (!mCopyState) return NS_ERROR_OUT_OF_MEMORY;
  if (aLength < 0) return NS_ERROR_INVALID_ARG;
  LocalFolderCopyState& st = *mCopyState;
  if (st.m_writeFailed) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  // Room for the old rest and the new bytes, plus one spare byte in front and one for the closing
  // zero: 16384 new bytes behind a rest of 10 need 16396. Growing the vector keeps the rest in its
  // place.
  uint32_t need = uint32_t(aLength) + st.m_leftOver + 2;
  if (st.m_dataBuffer.size() < need) {
    try {
      st.m_dataBuffer.resize(need);
    } catch (const std::bad_alloc&) {
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  st.m_dataBufferSize = uint32_t(aLength) + st.m_leftOver + 1;
  char* data = st.m_dataBuffer.data() + 1;
  uint32_t read = 0;
  // The new bytes go directly behind the unfinished line of the last call. The stream may deliver
  // fewer than asked for, so the code below works with the number read.
  nsresult rv = aStream->Read(data + st.m_leftOver, uint32_t(aLength), &read);
  if (NS_FAILED(rv)) return rv;
  uint32_t avail = st.m_leftOver + read;
  data[avail] = '\0';

  // Complete lines go out in runs; a run ends only where a line needs its
  // ">" in front.
  uint32_t start = 0;
  char* run = data;  // may start at the spare byte before the data
  if (!st.m_parseMsgState) {
    // Nobody needs the lines one by one: look only for the line starts
    // that take a ">" and for where the last complete line ends.
    start = CompleteLinesLength(data, avail);
    uint32_t at = 0;
    // The first complete line of a message is its own envelope, which must not be quoted. The
    // search for further ones starts behind it.
    if (start && !st.m_fromLineSeen) {
      st.m_fromLineSeen = true;
      at = LineLength(data, avail);
    }
    for (; (at = NextEnvelopeLine(data, at, start)) < start; at += 5) {
      // In "x\nFrom y\n" the search stops at 2. "x\n" is written or queued, then the run begins
      // again at index 1, where the LF is no longer needed and is overwritten by ">"; the next run
      // is ">From y\n". No byte has to be moved.
      rv = WriteCopyBytes(run, uint32_t(data + at - run));
      if (NS_FAILED(rv)) return rv;
      // The byte before the line is spare or already queued.
      run = data + at - 1;
      *run = '>';
    }
  }
  while (st.m_parseMsgState && start < avail) {
    uint32_t len = LineLength(data + start, avail - start);
    // An unfinished line stays for the next call, where the rest of it arrives.
    if (len == 0) break;
    char* line = data + start;
    uint32_t writeLen = len;
    if (!st.m_fromLineSeen) {
      st.m_fromLineSeen = true;
    } else if (MboxIsEnvelopeLine(line, len)) {
      rv = WriteCopyBytes(run, uint32_t(line - run));
      if (NS_FAILED(rv)) return rv;
      // The byte before the line is spare or already queued.
      --line;
      *line = '>';
      ++writeLen;
      run = line;
    }
    // The parser gets the line as it goes into the file, with the ">" if one was added; otherwise
    // the sizes and offsets it counts would differ from the mbox.
    st.m_parseMsgState->ParseAFolderLine(line, writeLen);
    start += len;
  }
  rv = WriteCopyBytes(run, uint32_t(data + start - run));
  if (NS_SUCCEEDED(rv)) rv = FlushCopyBytes();
  if (NS_FAILED(rv)) return rv;
  // The unfinished line is moved to the front of the data and waits for the next CopyData, or for
  // FinishCopiedMessage if the message ends there. The two ranges may overlap, hence memmove.
  st.m_leftOver = avail - start;
  if (st.m_leftOver && start) memmove(data, data + start, st.m_leftOver);
  return NS_OK;
}

// Writes what a message still lacks at its end: a last line that came without a line break, and
// the blank line that separates it from the next envelope. Called from EndMessage and from
// EndCopy.
nsresult nsMsgLocalMailFolder::FinishCopiedMessage() {
  LocalFolderCopyState& st = *mCopyState;
  nsresult rv = NS_OK;
  if (st.m_leftOver) {
    // A last line without its end: it ends here, ahead of the separator.
    char* line = st.m_dataBuffer.data() + 1;
    uint32_t len = st.m_leftOver;
    st.m_leftOver = 0;
    uint32_t writeLen = len;
    if (st.m_fromLineSeen && MboxIsEnvelopeLine(line, len)) {
      --line;
      *line = '>';
      ++writeLen;
    }
    // "abc" gets an LF and becomes "abc\n"; "abc\r" already has its line end, because no LF can
    // follow any more. writeLen is at least 1 here, so the index is valid.
    bool endsWithCR = line[writeLen - 1] == '\r';
    nsCString whole(line, writeLen);
    if (!endsWithCR) whole.Append('\n');
    st.m_fromLineSeen = true;
    rv = WriteCopyBytes(whole.get(), whole.Length());
    if (NS_FAILED(rv)) return rv;
    if (st.m_parseMsgState) st.m_parseMsgState->ParseAFolderLine(whole.get(), whole.Length());
  }
  // Messages that got their envelope here also need the blank line behind them; those taken over
  // from another mbox bring their own.
  if (st.m_dummyEnvelopeNeeded) {
    rv = WriteCopyBytes("\n", 1);
    if (NS_FAILED(rv)) return rv;
    if (st.m_parseMsgState) st.m_parseMsgState->ParseAFolderLine("\r", 1);
  }
  return FlushCopyBytes();
}

// A header the parser makes from the copied bytes lacks what the source's summary knew about the
// message. The text values are copied only where the source has them, the label in each case. The
// strings are allocated for the caller and freed here.
void nsMsgLocalMailFolder::CarryHeaderProperties(nsIMsgDBHdr* aNewHdr, nsIMsgDBHdr* aSrcHdr) {
  if (!aNewHdr || !aSrcHdr) return;
  for (const char* name : {"junkscore", "junkscoreorigin", "junkpercent", "keywords"}) {
    char* value = nullptr;
    aSrcHdr->GetStringProperty(name, &value);
    if (value) {
      aNewHdr->SetStringProperty(name, value);
      NS_Free(value);
    }
  }
  uint32_t label = 0;
  aSrcHdr->GetLabel(&label);
  aNewHdr->SetLabel(label);
}

// Removes the message being received and keeps the ones before it: if the second message starts at
// 5000 and fails, the mbox is cut back to 5000 bytes. The queue is emptied and the stream closed
// first, so nothing is written behind the cut. Without a started message nothing is cut.
nsresult nsMsgLocalMailFolder::TruncateToCurrentMessage() {
  LocalFolderCopyState& st = *mCopyState;
  st.m_pendingOut.clear();
  if (st.m_fileStream) {
    st.m_fileStream->Close();
    // SyncCopyDestination takes the missing stream as the sign that a message failed.
    st.m_fileStream = nullptr;
  }
  if (st.m_curDstKey == nsMsgKey_None) return NS_OK;
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  return path->SetFileSize(int64_t(st.m_curDstKey));
}

// Ends one message inside a run and makes its summary entry; the state stays open for the next.
// aKey is the message's key in the source, used for the undo record and to find the header whose
// marks are carried over.
NS_IMETHODIMP nsMsgLocalMailFolder::EndMessage(nsMsgKey aKey) {
  if (!mCopyState) return NS_ERROR_NULL_POINTER;
  LocalFolderCopyState& st = *mCopyState;
  if (st.m_undoMsgTxn) {
    st.m_undoMsgTxn->AddSrcKey(aKey);
    st.m_undoMsgTxn->AddDstKey(st.m_curDstKey);
  }
  // Makes FinishCopiedMessage write the separating blank line, and the next StartMessage write an
  // envelope.
  st.m_dummyEnvelopeNeeded = true;
  nsresult rv = FinishCopiedMessage();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> srcHdr;
  nsCOMPtr<nsIMsgFolder> src = do_QueryInterface(st.m_srcSupport);
  if (src) {
    nsCOMPtr<nsIMsgDatabase> srcDB;
    src->GetMsgDatabase(nullptr, getter_AddRefs(srcDB));
    if (srcDB) srcDB->GetMsgHdrForKey(aKey, getter_AddRefs(srcHdr));
  }
  if (st.m_parseMsgState) {
    st.m_parseMsgState->FinishHeader();
    nsCOMPtr<nsIMsgDBHdr> newHdr;
    st.m_parseMsgState->GetNewMsgHdr(getter_AddRefs(newHdr));
    CarryHeaderProperties(newHdr, srcHdr);
    if (newHdr && st.m_destDB) {
      uint32_t size = 0;
      newHdr->GetMessageSize(&size);
      st.m_destDB->AddNewHdrToDB(newHdr, PR_TRUE);
      if (st.m_undoMsgTxn) st.m_undoMsgTxn->AddDstMsgSize(size);
    } else if (!st.m_destDB) {
      // Without a summary here the copies have no entries that an undo could look up, so undo is
      // given up for this copy.
      st.m_undoMsgTxn = nullptr;
    }
    // Clear also makes the parser forget its database; it is set again so that the next message is
    // entered in the same summary.
    st.m_parseMsgState->Clear();
    st.m_parseMsgState->SetMailDB(st.m_destDB);
    if (st.m_listener) st.m_listener->SetMessageKey(st.m_curDstKey);
  }
  return st.m_fileStream->Flush();
}

// Finishes the current message, enters it in the summary and decides what follows: the next
// message, the end of a copy, or, for a move, a return that leaves the state and the lock for
// EndMove.
NS_IMETHODIMP nsMsgLocalMailFolder::EndCopy(PRBool aCopySucceeded) {
  if (!mCopyState) return NS_OK;
  LocalFolderCopyState& st = *mCopyState;
  if (aCopySucceeded && !st.m_writeFailed) {
    nsresult rv = FinishCopiedMessage();
    if (NS_SUCCEEDED(rv)) rv = st.m_fileStream->Flush();
    // A failed flush is turned into a write failure, so the branch below cuts the message off and
    // no header is made for bytes that may not be there.
    if (NS_FAILED(rv)) st.m_writeFailed = true;
  }
  if (!aCopySucceeded || st.m_writeFailed) {
    TruncateToCurrentMessage();
    // The messages before keep their entries: the summary matches the mbox.
    if (st.m_destDB) st.m_destDB->SetSummaryValid(PR_TRUE);
    // Only a copy is ended here. For a move the state has to survive, because EndMove reads
    // m_writeFailed from it and then reports the failure.
    if (!st.m_isMove) {
      // OnCopyCompleted frees the state that st refers to. The source is therefore held in a local
      // reference, and st must not be used after that call.
      nsCOMPtr<nsISupports> src = st.m_srcSupport;
      OnCopyCompleted(src, PR_FALSE);
      EnableNotifications(0, PR_TRUE, PR_FALSE);
    }
    return NS_OK;
  }
  // With three messages the counter reaches 3 when the third is started. A file copied without a
  // message to replace has a total of 0 and is done at once.
  bool allDone = st.m_curCopyIndex >= st.m_totalMsgCount;
  st.m_fromLineSeen = false;

  nsCOMPtr<nsIMsgDBHdr> newHdr;
  if (st.m_message) {
    if (!st.m_parseMsgState && st.m_destDB) {
      // A message from another mbox is copied byte for byte, so its existing header is cloned
      // under the new key instead of being parsed again. The Offline flag is then taken off the
      // clone.
      st.m_destDB->CopyHdrFromExistingHdr(st.m_curDstKey, st.m_message, PR_TRUE, getter_AddRefs(newHdr));
      uint32_t flags;
      if (newHdr) newHdr->AndFlags(~uint32_t(nsMsgMessageFlags::Offline), &flags);
    }
    PRBool srcIsImap = PR_FALSE;
    if (st.m_undoMsgTxn) st.m_undoMsgTxn->GetSrcIsImap(&srcIsImap);
    // In a run from IMAP, EndMessage has recorded the keys of each message already; adding them
    // here would list the last one twice.
    if (st.m_undoMsgTxn && !(srcIsImap && st.m_copyingMultipleMessages)) {
      nsMsgKey key = nsMsgKey_None;
      uint32_t statusOffset = 0;
      st.m_message->GetMessageKey(&key);
      st.m_message->GetStatusOffset(&statusOffset);
      st.m_undoMsgTxn->AddSrcKey(key);
      st.m_undoMsgTxn->AddSrcStatusOffset(statusOffset);
      st.m_undoMsgTxn->AddDstKey(st.m_curDstKey);
    }
  }
  if (st.m_parseMsgState) {
    st.m_parseMsgState->FinishHeader();
    if (st.m_destDB) st.m_parseMsgState->GetNewMsgHdr(getter_AddRefs(newHdr));
    CarryHeaderProperties(newHdr, st.m_message);
    if (newHdr && st.m_destDB) {
      uint32_t size = 0;
      newHdr->GetMessageSize(&size);
      st.m_destDB->AddNewHdrToDB(newHdr, PR_TRUE);
      if (st.m_undoMsgTxn) st.m_undoMsgTxn->AddDstMsgSize(size);
    } else {
      st.m_undoMsgTxn = nullptr;
    }
    st.m_parseMsgState->Clear();
    st.m_parseMsgState->SetMailDB(st.m_destDB);
    // After EndMessage nothing is left to make: that key was told already.
    if (st.m_listener && newHdr) st.m_listener->SetMessageKey(st.m_curDstKey);
  }

  if (!allDone && !st.m_copyingMultipleMessages) {
    // The counter, raised when the finished message was started, is now the index of the next one.
    nsCOMPtr<nsISupports> next = ElementAt<nsISupports>(st.m_messages, st.m_curCopyIndex);
    return StreamOneMessageIn(next, st.m_msgWindow, st.m_isMove);
  }
  // In a run the remaining messages follow in the same transfer, so there is nothing to start.
  if (!allDone) return NS_OK;

  uint32_t messageCount = 0;
  if (st.m_messages) st.m_messages->GetLength(&messageCount);
  // Listeners hear of the whole batch in one call. The contents of a copied folder are left out
  // here.
  if (messageCount && !st.m_isFolder) {
    nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
    if (notifier) notifier->NotifyItemMoveCopyCompleted(st.m_isMove, st.m_messages, this);
  }
  // An empty list means a file was copied in without replacing a message; listeners are then told
  // of the new header alone.
  if (!messageCount && newHdr) {
    nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
    if (notifier) notifier->NotifyItemAdded(newHdr);
  }
  if (!st.m_isMove) {
    nsCOMPtr<nsIMsgFolder> src = do_QueryInterface(st.m_srcSupport);
    // The folder's own messages are complete by now; its subfolders follow only for a folder copy.
    if (st.m_isFolder && src) CopyAllSubFolders(src, nullptr, nullptr);
    if (st.m_msgWindow && st.m_undoMsgTxn) {
      nsCOMPtr<nsITransactionManager> txnMgr;
      st.m_msgWindow->GetTransactionManager(getter_AddRefs(txnMgr));
      if (txnMgr) txnMgr->DoTransaction(st.m_undoMsgTxn);
    }
    if (!st.m_isFolder && src) src->NotifyFolderEvent(DeleteOrMoveMsgCompletedAtom());
    nsCOMPtr<nsISupports> srcSupport = st.m_srcSupport;
    OnCopyCompleted(srcSupport, PR_TRUE);
    EnableNotifications(0, PR_TRUE, PR_FALSE);
  }
  return NS_OK;
}

// Ends a move after the last message has been copied: waits for the disk, deletes the sources,
// records the undo and completes the copy state. If something fails before the deletion, the
// originals stay where they are.
NS_IMETHODIMP nsMsgLocalMailFolder::EndMove(PRBool aMoveSucceeded) {
  if (!mCopyState) return NS_OK;
  LocalFolderCopyState& st = *mCopyState;
  nsCOMPtr<nsISupports> srcSupport = st.m_srcSupport;
  nsCOMPtr<nsIMsgFolder> src = do_QueryInterface(srcSupport);
  if (!aMoveSucceeded || st.m_writeFailed) {
    // The sources stay; the copy service hears of the failure.
    if (src) src->NotifyFolderEvent(DeleteOrMoveMsgFailedAtom());
    OnCopyCompleted(srcSupport, PR_FALSE);
    EnableNotifications(0, PR_TRUE, PR_FALSE);
    return NS_OK;
  }
  // Messages are still to come; the call after the last one does the work.
  if (st.m_curCopyIndex < st.m_totalMsgCount) return NS_OK;
  if (!src) {
    OnCopyCompleted(srcSupport, PR_FALSE);
    return NS_OK;
  }
  // The copies must be on disk before the originals are marked deleted:
  // otherwise a crash could leave the messages in neither folder.
  nsresult syncRv = SyncCopyDestination();
  if (NS_FAILED(syncRv)) {
    PR_LOG(MailboxLog(), PR_LOG_ERROR, ("(%p) move kept its sources: the copies did not reach the disk (0x%08x)",
                                          this, unsigned(syncRv)));
    src->NotifyFolderEvent(DeleteOrMoveMsgFailedAtom());
    OnCopyCompleted(srcSupport, PR_FALSE);
    EnableNotifications(0, PR_TRUE, PR_FALSE);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgLocalMailFolder> localSrc = do_QueryInterface(src);
  if (localSrc && (mFlags & nsMsgFolderFlags::Trash)) {
    // -1 means that the preference was not read yet. It is read once per process, so a change
    // takes effect only after a restart.
    static int sDeleteFromServerOnMove = -1;
    if (sDeleteFromServerOnMove < 0) {
      PRBool pref = PR_FALSE;
      nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
      if (prefs) prefs->GetBoolPref("mail.pop3.deleteFromServerOnMove", &pref);
      sDeleteFromServerOnMove = pref ? 1 : 0;
    }
    // Has to come before DeleteMessages: the account keys and UIDLs are read out of the source's
    // mbox through the headers in m_messages.
    if (!sDeleteFromServerOnMove) localSrc->MarkMsgsOnPop3Server(st.m_messages, 1);
  }
  // The window and the transaction are held in locals, so the undo step further down does not
  // depend on what the calls in between do to the copy state.
  nsCOMPtr<nsIMsgWindow> window = st.m_msgWindow;
  nsRefPtr<nsLocalMoveCopyMsgTxn> txn = st.m_undoMsgTxn;
  nsresult rv = src->DeleteMessages(st.m_messages, window, PR_TRUE, PR_TRUE, nullptr, st.m_allowUndo);
  src->NotifyFolderEvent(NS_SUCCEEDED(rv) ? DeleteOrMoveMsgCompletedAtom() : DeleteOrMoveMsgFailedAtom());
  AutoCompact(window);
  EnableNotifications(0, PR_TRUE, PR_FALSE);
  // The move can be undone only if the sources were really deleted; otherwise there is nothing to
  // bring back.
  if (NS_SUCCEEDED(rv) && window && txn) {
    nsCOMPtr<nsITransactionManager> txnMgr;
    window->GetTransactionManager(getter_AddRefs(txnMgr));
    if (txnMgr) txnMgr->DoTransaction(txn);
  }
  OnCopyCompleted(srcSupport, NS_SUCCEEDED(rv));
  return NS_OK;
}

nsresult nsMsgLocalMailFolder::SyncCopyDestination() {
  // No stream left: a failed message cut the mbox back and closed it.
  if (!mCopyState->m_fileStream) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  nsCOMPtr<nsIFileOutputStream> file = do_QueryInterface(mCopyState->m_fileStream);
  // Sync waits until the data is on the disk. A stream that has no such call can only be flushed.
  return file ? file->Sync() : mCopyState->m_fileStream->Flush();
}

// The common end of copies and moves, successful or not. It is also called when CopyMessages
// refuses early, so it must cope with a missing state and a lock that is not held.
NS_IMETHODIMP nsMsgLocalMailFolder::OnCopyCompleted(nsISupports* aSrcSupport, PRBool aMoveCopySucceeded) {
  // Keeps the source alive: the caller's pointer may come from the copy state, which is freed two
  // lines on.
  nsCOMPtr<nsISupports> src = aSrcSupport;
  if (mCopyState && mCopyState->m_notifyFolderLoaded) NotifyFolderEvent(FolderLoadedAtom());
  // The state goes first and the lock after it, both before the copy service is told. The service
  // may start the next copy into this folder from that call, and InitCopyState refuses while
  // either is still there.
  mCopyState.reset();
  RefreshSizeOnDisk();
  if (aMoveCopySucceeded && mDatabase) {
    // The mbox has grown, so a summary made for its old size would count as outdated. Marking it
    // valid ties it to the file as it is now.
    mDatabase->SetSummaryValid(PR_TRUE);
    CloseDBIfFolderNotOpen();
  }
  PRBool holder = PR_FALSE;
  TestSemaphore(static_cast<nsIMsgLocalMailFolder*>(this), &holder);
  if (holder) ReleaseSemaphore(static_cast<nsIMsgLocalMailFolder*>(this));
  nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  if (copyService) copyService->NotifyCompletion(src, this, aMoveCopySucceeded ? NS_OK : NS_ERROR_FAILURE);
  return NS_OK;
}

// Appends the message in a file to the folder, as when a sent message is filed. It plays the part
// of a message service by calling BeginCopy, CopyData and EndCopy itself, so all the work is done
// when it returns. A given aMsgToReplace is deleted once the new message is in.
NS_IMETHODIMP nsMsgLocalMailFolder::CopyFileMessage(nsILocalFile* aFile, nsIMsgDBHdr* aMsgToReplace, PRBool,
                                                    uint32_t, nsIMsgWindow* aMsgWindow,
                                                    nsIMsgCopyServiceListener* aListener) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  nsresult rv;
  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The list holds one message or none. BeginCopy takes the replaced message as the current one,
  // so EndCopy carries its junk marks, keywords and label over to the new header.
  if (aMsgToReplace) messages->AppendElement(aMsgToReplace, PR_FALSE);
  nsCOMPtr<nsISupports> fileSupport = do_QueryInterface(aFile);
  // A replacement is set up as a move, which keeps EndCopy from ending the state. The old message
  // then goes further down, and EndMove is not used.
  rv = InitCopyState(fileSupport, messages, aMsgToReplace != nullptr, aListener, aMsgWindow, PR_FALSE, PR_FALSE);
  if (NS_FAILED(rv)) {
    nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    if (copyService) copyService->NotifyCompletion(fileSupport, this, rv);
    return rv;
  }
  nsCOMPtr<nsIMsgParseMailMsgState> parser = do_CreateInstance(NS_PARSEMAILMSGSTATE_CONTRACTID, &rv);
  if (parser) {
    parser->SetMailDB(mCopyState->m_destDB);
    mCopyState->m_parseMsgState = parser;
  }
  nsCOMPtr<nsIFileInputStream> input = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = input->Init(aFile, 0x01, 0, 0);
  uint32_t size = 0;
  if (NS_SUCCEEDED(rv)) rv = input->Available(&size);
  if (NS_SUCCEEDED(rv)) rv = BeginCopy(nullptr);
  // The file is read in pieces, as a message service would hand it over.
  while (NS_SUCCEEDED(rv) && size > 0) {
    // A file of 40000 bytes is handed over in pieces of 16384, 16384 and 7232. Lines cut between
    // two pieces are joined again in CopyData.
    uint32_t piece = std::min(size, kCopyBufferSize);
    rv = CopyData(input, int32_t(piece));
    size -= piece;
  }
  if (NS_SUCCEEDED(rv) && mCopyState) {
    // EndCopy ends the copy state: keep what the summary step needs.
    nsCOMPtr<nsIMsgDatabase> db = mCopyState->m_destDB;
    bool failed = mCopyState->m_writeFailed;
    rv = EndCopy(PR_TRUE);
    if (failed) rv = NS_MSG_ERROR_WRITING_MAIL_FOLDER;
    // The old entry goes only after the new message was finished without an error, so a failure
    // leaves the user with the message as it was.
    if (NS_SUCCEEDED(rv) && aMsgToReplace && db) db->DeleteHeader(aMsgToReplace, nullptr, PR_TRUE, PR_TRUE);
    // A replacement counts as a move: EndCopy left the ending to us.
    if (mCopyState) OnCopyCompleted(fileSupport, NS_SUCCEEDED(rv));
  }
  if (input) input->Close();
  if (NS_FAILED(rv) && mCopyState) {
    // Cuts the half-written message off the mbox. For a plain copy this also ends the state, and
    // the test that follows keeps the completion from being reported twice; for a replacement the
    // state is still there and is ended here.
    EndCopy(PR_FALSE);
    if (mCopyState) OnCopyCompleted(fileSupport, PR_FALSE);
  }
  return rv;
}

// ---------------------------------------------------------------------------
// Appended texts and the POP3 bookkeeping lines.

NS_IMETHODIMP nsMsgLocalMailFolder::AddMessage(const char* aMessage) {
  if (!aMessage) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  // The length before anything is written, kept so that a failed write can be cut off again.
  int64_t startSize = 0;
  path->GetFileSize(&startSize);
  nsCOMPtr<nsIOutputStream> out;
  rv = MsgGetFileStream(path, getter_AddRefs(out));
  if (NS_FAILED(rv)) return rv;
  SeekToEnd(out);
  nsRefPtr<nsParseNewMailState> parser = new nsParseNewMailState;
  PRBool locked = PR_FALSE;
  GetLocked(&locked);
  if (locked) {
    out->Close();
    return NS_MSG_FOLDER_BUSY;
  }
  nsISupports* holder = static_cast<nsIMsgLocalMailFolder*>(this);
  AcquireSemaphore(holder);
  nsCOMPtr<nsIMsgFolder> root;
  GetRootFolder(getter_AddRefs(root));
  rv = parser->Init(root, this, path, out, nullptr, PR_FALSE);
  PRBool gettingNew = PR_FALSE;
  GetGettingNewMessages(&gettingNew);
  // Filters are left to run only while the folder is fetching mail; a text added at another time
  // stays in this folder.
  if (!gettingNew) parser->SetDisableFilters(true);
  if (NS_SUCCEEDED(rv)) {
    uint32_t length = uint32_t(strlen(aMessage)), written = 0;
    nsresult wrv = out->Write(aMessage, length, &written);
    // Fewer bytes than asked for count as a failure here, since no second attempt is made.
    if (NS_SUCCEEDED(wrv) && written != length) wrv = NS_MSG_ERROR_WRITING_MAIL_FOLDER;
    if (NS_SUCCEEDED(wrv)) wrv = out->Flush();
    if (NS_FAILED(wrv)) {
      // Nothing half-written stays behind, and the summary learns nothing.
      out->Close();
      path->SetFileSize(startSize);
      ReleaseSemaphore(holder);
      return wrv;
    }
    // The parser sees the text only after it was written and flushed, so a header is made only for
    // a message that is in the mbox.
    parser->BufferMessageText(aMessage, length);
    parser->DoneParsingFolder(NS_OK);
  }
  nsIOutputStream* current = parser->GetInboxStream();
  if (current) current->Close();
  parser->EndMsgDownload();
  ReleaseSemaphore(holder);
  return rv;
}

// Opens the mbox once for reading and gives out the same stream under several interfaces. They
// share one position: a seek through mSeekableStream moves what mInputStream reads next. The
// caller closes mFileStream, as MarkMsgsOnPop3Server does.
NS_IMETHODIMP nsMsgLocalMailFolder::GetFolderScanState(MboxHeaderScanState* aState) {
  if (!aState) return NS_ERROR_NULL_POINTER;
  nsresult rv = GetFilePath(getter_AddRefs(aState->mLocalFile));
  if (NS_FAILED(rv)) return rv;
  aState->mFileStream = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = aState->mFileStream->Init(aState->mLocalFile, 0x01, 0664, 0);
  if (NS_FAILED(rv)) return rv;
  aState->mInputStream = do_QueryInterface(aState->mFileStream);
  aState->mSeekableStream = do_QueryInterface(aState->mFileStream);
  aState->mLineStream = do_QueryInterface(aState->mFileStream);
  aState->mUidl = nullptr;
  return NS_OK;
}

// The POP3 sink writes "X-Account-Key" and "X-UIDL" between the envelope
// and the first status line. Only there are they the system's own: the
// same names further down belong to the sender.
void nsMsgLocalMailFolder::ScanPop3Lines(const char* aBlock, uint32_t aLength, nsACString& aAccountKey,
                                         nsACString& aUidl) {
  // Both results are emptied first, so values of the message scanned before can't remain when this
  // one has none.
  aAccountKey.Truncate();
  aUidl.Truncate();
  uint32_t pos = 0;
  bool first = true;
  while (pos < aLength) {
    const char* line = aBlock + pos;
    const char* end = static_cast<const char*>(memchr(line, '\n', aLength - pos));
    // A last line without an LF is taken to the end of the block. The position moves past the LF
    // if there is one, so each turn makes progress.
    uint32_t len = end ? uint32_t(end - line) : aLength - pos;
    pos += len + (end ? 1 : 0);
    uint32_t textLen = len;
    if (textLen && line[textLen - 1] == '\r') --textLen;
    if (first) {
      first = false;
      // The envelope is skipped only if it really is one; a block that starts without it has its
      // first line examined like the others.
      if (MboxIsEnvelopeLine(line, len + (end ? 1 : 0))) continue;
    }
    // A blank line ends the headers, and what follows is text from the sender.
    if (textLen == 0) break;
    auto valueOf = [&](const char* aName, nsACString& aValue) {
      size_t n = strlen(aName);
      // The name must match in case and be followed by a colon and at least one more character.
      // For "X-UIDL: abc", n is 6, the colon is at 6, the blank at 7 is skipped and "abc" is taken
      // from 8. The length is tested first, so line[n] lies inside the line.
      if (textLen <= n + 1 || strncmp(line, aName, n) != 0 || line[n] != ':') return false;
      uint32_t v = uint32_t(n + 1);
      while (v < textLen && (line[v] == ' ' || line[v] == '\t')) ++v;
      aValue.Assign(line + v, textLen - v);
      return true;
    };
    if (strncmp(line, X_DIVOVID_STATUS, X_DIVOVID_STATUS_LEN) == 0) break;
    if (aAccountKey.IsEmpty() && valueOf("X-Account-Key", aAccountKey)) continue;
    // A UIDL only counts behind the account key, where the sink puts it.
    if (!aAccountKey.IsEmpty() && valueOf("X-UIDL", aUidl)) break;
  }
}

NS_IMETHODIMP nsMsgLocalMailFolder::GetUidlFromFolder(MboxHeaderScanState* aState, nsIMsgDBHdr* aMsgHdr) {
  if (!aState || !aMsgHdr || !aState->mSeekableStream || !aState->mInputStream) return NS_ERROR_NULL_POINTER;
  uint32_t offset = 0, size = 0;
  aMsgHdr->GetMessageOffset(&offset);
  aMsgHdr->GetMessageSize(&size);
  // Cleared before the first step that can fail, so after an error the state does not still show
  // the message before.
  aState->mUidl = nullptr;
  aState->mAccountKey.Truncate();
  nsresult rv = aState->mSeekableStream->Seek(nsISeekableStream::NS_SEEK_SET, int64_t(offset));
  if (NS_FAILED(rv)) return rv;
  // The lines the sink writes come first: a few kilobytes are enough.
  uint32_t want = std::min<uint32_t>(size, 4096);
  // The block is no longer than the message, so with a message of 300 bytes the scan can't run on
  // into the one behind it.
  std::string block(want, '\0');
  uint32_t got = 0;
  // A read may bring less than asked for, so it is repeated until the block is full, the file ends
  // or an error comes. The scan then uses only the bytes that arrived.
  while (got < want) {
    uint32_t read = 0;
    rv = aState->mInputStream->Read(&block[got], want - got, &read);
    if (NS_FAILED(rv) || read == 0) break;
    got += read;
  }
  nsCString uidl;
  ScanPop3Lines(block.data(), got, aState->mAccountKey, uidl);
  aState->mHeader = uidl;
  // mUidl points into mHeader and is valid only until the next message is scanned with the same
  // state. It stays null if no UIDL was found, which is what the caller tests.
  if (!uidl.IsEmpty()) aState->mUidl = aState->mHeader.get();
  return NS_OK;
}

// Tells the POP3 servers what to do with these messages. For each one the UIDL is read out of the
// mbox, the server is chosen and the mark is queued; the servers are contacted at the end.
// Messages without a UIDL or a POP3 server are skipped.
NS_IMETHODIMP nsMsgLocalMailFolder::MarkMsgsOnPop3Server(nsIArray* aMessages, int32_t aMark) {
  if (!aMessages) return NS_ERROR_NULL_POINTER;
  // A 3 is recorded as a delete, but marks even where mail is left.
  int32_t recorded = aMark == 3 ? 1 : aMark;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_MSG_INVALID_OR_MISSING_SERVER;
  nsCOMPtr<nsIPop3IncomingServer> ownPop3 = do_QueryInterface(server);
  MboxHeaderScanState state;
  rv = GetFolderScanState(&state);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  std::vector<nsCOMPtr<nsIPop3IncomingServer>> marked;
  uint32_t count = 0;
  aMessages->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr = ElementAt<nsIMsgDBHdr>(aMessages, i);
    if (!hdr) continue;
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    // Starts from this folder's own server, which is null if it is not POP3. The account key
    // stored in the message takes its place where it leads to a server, so a message now lying in
    // another account's folder still reaches the one it was fetched from.
    nsCOMPtr<nsIPop3IncomingServer> pop3 = ownPop3;
    GetUidlFromFolder(&state, hdr);
    if (!state.mAccountKey.IsEmpty() && accounts) {
      nsCOMPtr<nsIMsgAccount> account;
      accounts->GetAccount(state.mAccountKey, getter_AddRefs(account));
      nsCOMPtr<nsIMsgIncomingServer> accountServer;
      if (account) account->GetIncomingServer(getter_AddRefs(accountServer));
      if (accountServer) pop3 = do_QueryInterface(accountServer);
    }
    if (!pop3 || !state.mUidl) continue;
    PRBool leave = PR_FALSE, deleteLeft = PR_FALSE;
    pop3->GetLeaveMessagesOnServer(&leave);
    pop3->GetDeleteMailLeftOnServer(&deleteLeft);
    // Only a partial message, or an account that leaves mail on the server, has something there to
    // mark. With mail left there, a mark of 1 passes only if deleteLeft is set, while a 3 passes
    // either way and is recorded as 1. A whole message with leave off is skipped.
    bool partialOrLeft = (flags & nsMsgMessageFlags::Partial) || leave;
    bool markAllowed = aMark != 1 || !leave || deleteLeft;
    if (!partialOrLeft || !markAllowed) continue;
    pop3->AddUidlToMark(state.mUidl, recorded);
    // Several messages may share a server; it is listed once, so MarkMessages runs once for it.
    if (std::find(marked.begin(), marked.end(), pop3) == marked.end()) marked.push_back(pop3);
  }
  if (state.mFileStream) state.mFileStream->Close();
  // Runs after the loop, so one call per server covers all of its queued UIDLs, and after the mbox
  // was closed.
  for (auto& pop3 : marked) pop3->MarkMessages();
  return NS_OK;
}
