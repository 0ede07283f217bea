#include "nsLocalMailFolder.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <string>
#include "nsComponentManagerUtils.h"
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

bool EqualsNoCase(const nsAString& aName, const char* aOther) {
  return aName.Length() == strlen(aOther) && EndsWithNoCase(aName, aOther);
}

// Files that share a mail directory with the mboxes but are not folders:
// filter and POP3 state files, logs, feed lists, other programs' indexes,
// summaries and subfolder directories, hidden and backup files.
bool IsSkippedEntry(const nsAString& aLeaf) {
  if (aLeaf.IsEmpty() || aLeaf[0] == '.' || aLeaf[0] == '#' || aLeaf[aLeaf.Length() - 1] == '~') return true;
  static const char* const kNames[] = {"msgfilterrules.dat", "rules.dat",   "filterlog.html", "junklog.html",
                                       "rulesbackup.dat",    "popstate.dat", "sort.dat",       "mailfilt.log",
                                       "filters.js",         "feeds.rdf",   "feeditems.rdf"};
  for (const char* name : kNames)
    if (EqualsNoCase(aLeaf, name)) return true;
  static const char* const kEndings[] = {".snm", ".toc", ".divomsgs", ".sbd", ".msf"};
  for (const char* ending : kEndings)
    if (aLeaf.Length() > strlen(ending) && EndsWithNoCase(aLeaf, ending)) return true;
  return false;
}

// Only regular files (links followed) can hold a folder's messages: a
// stray directory or a FIFO is not a mailbox, and reading a FIFO would
// stall the rebuild.
bool IsRegularFile(nsIFile* aFile) {
  nsCString path;
  if (NS_FAILED(aFile->GetNativePath(path))) return false;
  struct stat st {};
  return stat(path.get(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

NS_IMPL_ADDREF_INHERITED(nsMsgLocalMailFolder, nsMsgDBFolder)
NS_IMPL_RELEASE_INHERITED(nsMsgLocalMailFolder, nsMsgDBFolder)
NS_INTERFACE_MAP_BEGIN(nsMsgLocalMailFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgLocalMailFolder)
NS_INTERFACE_MAP_END_INHERITING(nsMsgDBFolder)

nsMsgLocalMailFolder::nsMsgLocalMailFolder() = default;
nsMsgLocalMailFolder::~nsMsgLocalMailFolder() = default;

// ---------------------------------------------------------------------------
// Identity: URIs, server type, file URL.

nsresult nsMsgLocalMailFolder::CreateBaseMessageURI(const nsACString& aURI) {
  return MsgCreateLocalMessageBaseUri(aURI, mBaseMessageURI);
}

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
    PRBool isDir = PR_FALSE;
    path->IsDirectory(&isDir);
    if (!isDir) {
      nsCString leaf;
      path->GetNativeLeafName(leaf);
      leaf.AppendLiteral(".sbd");
      path->SetNativeLeafName(leaf);
    }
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
        rv = localServer->CreateDefaultMailboxes(path);
        createdDefaults = NS_SUCCEEDED(rv);
        if (!createdDefaults)
          PR_LOG(MailboxLog(), PR_LOG_ALWAYS, ("(%p) default mailboxes not made: 0x%08x", this, unsigned(rv)));
      }
      rv = AddDirectoryEntries(path);
      if (createdDefaults && NS_SUCCEEDED(rv)) localServer->SetFlagsOnDefaultMailboxes();
      // Read the whole tree below at once.
      std::vector<nsCOMPtr<nsIMsgFolder>> children(mSubFolders);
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
    return std::u16string_view(a.get(), a.Length()) < std::u16string_view(b.get(), b.Length());
  });
  for (const nsString& leaf : leaves) {
    nsCOMPtr<nsIMsgFolder> child;
    rv = AddSubfolder(leaf, getter_AddRefs(child));
    if (NS_FAILED(rv) || !child) continue;
    nsString name;
    child->GetName(name);
    if (name.IsEmpty()) child->SetPrettyName(leaf);
  }
  return NS_OK;
}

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
    if (NS_FAILED(MsgEscapeEncodeURLPath(NS_ConvertASCIItoUTF16(entry.name), escaped))) continue;
    nsCOMPtr<nsIMsgFolder> folder;
    if (NS_FAILED(FindSubFolder(escaped, getter_AddRefs(folder))) || !folder) continue;
    nsCOMPtr<nsIMsgFolder> parent;
    folder->GetParent(getter_AddRefs(parent));
    if (!parent) continue;
    folder->SetFlag(entry.flag);
    folder->SetPrettyName(NS_ConvertASCIItoUTF16(entry.name));
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::Shutdown(PRBool aShutdownChildren) {
  mInitialized = false;
  return nsMsgDBFolder::Shutdown(aShutdownChildren);
}

// ---------------------------------------------------------------------------
// Names and the folder cache.

NS_IMETHODIMP nsMsgLocalMailFolder::GetName(nsAString& aName) {
  ReadDBFolderInfo(false);
  if (!mHaveParsedURI && mName.IsEmpty()) ParseURI(false);
  PRBool isServer = PR_FALSE;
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
  NS_ConvertUTF16toUTF8 utf8(mName);
  nsCString stored;
  if (NS_FAILED(GetStringProperty("folderName", stored)) || !stored.Equals(utf8))
    return SetStringProperty("folderName", utf8);
  return NS_OK;
}

nsresult nsMsgLocalMailFolder::WriteToFolderCacheElem(nsIMsgFolderCacheElement* aElement) {
  nsresult rv = nsMsgDBFolder::WriteToFolderCacheElem(aElement);
  if (NS_FAILED(rv)) return rv;
  return aElement->SetStringProperty("folderName", NS_ConvertUTF16toUTF8(mName));
}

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
  nsCOMPtr<nsIMsgDatabase> db;
  return GetDatabaseWOReparse(getter_AddRefs(db));
}

NS_IMETHODIMP nsMsgLocalMailFolder::GetDatabaseWOReparse(nsIMsgDatabase** aDatabase) {
  if (!aDatabase) return NS_ERROR_INVALID_ARG;
  *aDatabase = nullptr;
  if (mParsingFolder) return NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
  nsresult rv = NS_OK;
  if (!mDatabase) {
    nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = service->OpenFolderDB(this, PR_FALSE, PR_TRUE, getter_AddRefs(mDatabase));
    if (mDatabase && NS_SUCCEEDED(rv)) {
      mDatabase->AddListener(this);
      UpdateNewMessages();
    }
  }
  NS_IF_ADDREF(*aDatabase = mDatabase);
  return rv;
}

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
  nsresult openRv = service->OpenFolderDB(this, PR_TRUE, PR_TRUE, getter_AddRefs(mDatabase));
  rv = openRv;
  nsCOMPtr<nsIDBFolderInfo> transferInfo;
  if (rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE) {
    // Keep what the user set on the folder (view, sort, charset...); the
    // counts and every header come back from the mbox.
    if (mDatabase) {
      nsCOMPtr<nsIDBFolderInfo> info;
      mDatabase->GetDBFolderInfo(getter_AddRefs(info));
      if (info) {
        info->SetNumMessages(0);
        info->SetNumUnreadMessages(0);
        info->GetPropertyCopy(getter_AddRefs(transferInfo));
      }
      mDatabase->ForceClosed();
      mDatabase = nullptr;
    }
    nsCOMPtr<nsILocalFile> summary;
    if (NS_SUCCEEDED(GetSummaryFileLocation(path, getter_AddRefs(summary))) && summary) summary->Remove(PR_FALSE);
    rv = service->OpenFolderDB(this, PR_TRUE, PR_TRUE, getter_AddRefs(mDatabase));
    if (NS_FAILED(rv) && rv != NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE && rv != NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) {
      mDatabase = nullptr;
      return rv;
    }
    if (transferInfo && mDatabase) {
      SetDBTransferInfo(transferInfo);
      mDatabase->SetSummaryValid(PR_FALSE);
    }
  }

  if (mDatabase) {
    if (mAddListener) mDatabase->AddListener(this);
    if (openRv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE || openRv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) {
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
  if (aListener != static_cast<nsIUrlListener*>(this)) mReparseListener = aListener;
  rv = mailboxService->ParseMailbox(aMsgWindow, path, parser, this, nullptr);
  if (NS_FAILED(rv)) {
    // Nothing runs that would let go of the lock.
    ReleaseSemaphore(parser);
    mReparseListener = nullptr;
    return rv;
  }
  mParsingFolder = true;
  mParseWindow = aMsgWindow;
  PR_LOG(MailboxLog(), PR_LOG_DEBUG, ("(%p) rebuilding the summary of %s", this, mURI.get()));
  return rv;
}

NS_IMETHODIMP nsMsgLocalMailFolder::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  bool wasParsing = mParsingFolder;
  nsCOMPtr<nsIMsgWindow> window = mParseWindow.forget();
  // The rebuild is over before anyone hears of it: a listener that opens
  // the summary from here must get it, not "out of date" again.
  mParsingFolder = false;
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
    nsCOMPtr<nsIUrlListener> listener = mReparseListener.forget();
    if (listener) listener->OnStopRunningUrl(aUrl, aExitCode);
  }
  return nsMsgDBFolder::OnStopRunningUrl(aUrl, aExitCode);
}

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
    int64_t size = -1;
    bool empty = NS_SUCCEEDED(GetMailboxSize(size)) && size == 0;
    nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = service->OpenFolderDB(this, empty, PR_FALSE, getter_AddRefs(mDatabase));
    if (empty) {
      if (rv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING && mDatabase) {
        // An empty mbox has nothing to rebuild: its new summary is right.
        mDatabase->SetSummaryValid(PR_TRUE);
        rv = NS_OK;
      } else if (NS_FAILED(rv)) {
        mDatabase = nullptr;
      }
    }
    if (mDatabase && mAddListener) mDatabase->AddListener(this);
  }
  NS_IF_ADDREF(*aDatabase = mDatabase);
  if (NS_SUCCEEDED(rv) && mDatabase) rv = mDatabase->GetDBFolderInfo(aFolderInfo);
  return rv;
}

NS_IMETHODIMP nsMsgLocalMailFolder::GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIMsgDatabase> db;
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
  aSize = size;
  return NS_OK;
}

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
  uint32_t oldSize = uint32_t(mFolderSize);
  mFolderSize = 0;
  uint32_t newSize = 0;
  GetSizeOnDisk(&newSize);
  return NotifyIntPropertyChanged(FolderSizeAtom(), int32_t(oldSize), int32_t(newSize));
}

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

// Receiving and copying messages, the POP3 bookkeeping, downloads and
// folder copies are built on top of this storage.
NS_IMETHODIMP nsMsgLocalMailFolder::CopyFolderLocal(nsIMsgFolder*, PRBool, nsIMsgWindow*, nsIMsgCopyServiceListener*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgLocalMailFolder::CopyAllSubFolders(nsIMsgFolder*, nsIMsgWindow*, nsIMsgCopyServiceListener*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgLocalMailFolder::OnCopyCompleted(nsISupports*, PRBool) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgLocalMailFolder::MarkMsgsOnPop3Server(nsIArray*, int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgLocalMailFolder::AddMessage(const char*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgLocalMailFolder::DeleteDownloadMsg(nsIMsgDBHdr*, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgLocalMailFolder::SelectDownloadMsg() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgLocalMailFolder::GetFolderScanState(MboxHeaderScanState*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgLocalMailFolder::GetUidlFromFolder(MboxHeaderScanState*, nsIMsgDBHdr*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
