// The database service: opens folder summaries through the process-wide
// list of open databases; and the module table of this folder.
#include "nsMsgDBModule.h"

#include <algorithm>
#include "nsComponentManagerUtils.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsDBFolderInfo.h"
#include "nsImapMailDatabase.h"
#include "nsMailDatabase.h"
#include "nsMsgDownloadSettings.h"
#include "nsMsgRetentionSettings.h"
#include "nsNewsDatabase.h"
#include "nsModule.h"
#include "nsMsgUtils.h"
#include "nsThreadOwner.h"

class nsMsgDBService final : public nsIMsgDBService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenFolderDB(nsIMsgFolder* aFolder, PRBool aCreate, PRBool aLeaveInvalidDB,
                          nsIMsgDatabase** aResult) override;
  NS_IMETHOD OpenMailDBFromFile(nsILocalFile* aFolderName, PRBool aCreate, PRBool aLeaveInvalidDB,
                                nsIMsgDatabase** aResult) override;
  NS_IMETHOD RegisterPendingListener(nsIMsgFolder* aFolder, nsIDBChangeListener* aListener) override;
  NS_IMETHOD UnregisterPendingListener(nsIDBChangeListener* aListener) override;

 private:
  ~nsMsgDBService() = default;
  void HookupPendingListeners(nsIMsgDatabase* aDb, nsIMsgFolder* aFolder);
  // Parallel lists: entry i of one belongs to entry i of the other, so both must grow and shrink
  // together. An entry stays after its listener was attached, so a database opened again later
  // gets the listener again.
  std::vector<nsCOMPtr<nsIMsgFolder>> m_foldersPendingListeners;
  std::vector<nsCOMPtr<nsIDBChangeListener>> m_pendingListeners;
  // The open-database list and the databases are main thread only.
  nsThreadOwner m_owner;
};

NS_IMPL_ISUPPORTS(nsMsgDBService, nsIMsgDBService)

NS_IMETHODIMP nsMsgDBService::OpenFolderDB(nsIMsgFolder* aFolder, PRBool aCreate, PRBool aLeaveInvalidDB,
                                           nsIMsgDatabase** aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDBService::OpenFolderDB");
  if (!aFolder) return NS_ERROR_INVALID_ARG;
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // The reference that FindInCacheForFolder adds passes straight on to the caller through aResult.
  nsMsgDatabase* cached = nsMsgDatabase::FindInCacheForFolder(aFolder);
  if (cached) {
    // A database opened by path through OpenMailDBFromFile may have no folder yet; the first open
    // by folder supplies it.
    if (!cached->GetFolder()) cached->SetFolder(aFolder);
    *aResult = cached;
    return NS_OK;
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = aFolder->GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString type;
  rv = server->GetType(type);
  if (NS_FAILED(rv)) return rv;
  // The server type completes the contract ID, so each kind of account gets its own database
  // class: for the type "imap" the instance is asked for under the prefix followed by "imap".
  nsCString contract(NS_MSGDB_CONTRACTID_PREFIX);
  contract.Append(type);
  nsCOMPtr<nsIMsgDatabase> db = do_CreateInstance(contract.get(), &rv);
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsILocalFile> folderPath;
  rv = aFolder->GetFilePath(getter_AddRefs(folderPath));
  if (NS_FAILED(rv)) return rv;
  // A kind registered from elsewhere cannot be bound to the folder here.
  nsMsgDatabase* msgDB = nsMsgDatabase::FromMsgDatabase(db);
  if (!msgDB) return NS_ERROR_NO_INTERFACE;
  // The owner is known before the validity check, which may ask it.
  msgDB->SetFolder(aFolder);
  rv = db->Open(folderPath, aCreate, aLeaveInvalidDB);
  // A missing or out-of-date summary is an answer as well as an error: with aCreate the caller
  // gets both the database and the code, and can then fill the summary. Without aCreate, or on
  // another failure, aResult stays null.
  if (NS_SUCCEEDED(rv) ||
      ((rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE || rv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) && aCreate)) {
    if (NS_SUCCEEDED(rv)) {
      uint32_t folderFlags = 0;
      aFolder->GetFlags(&folderFlags);
      if (!(folderFlags & nsMsgFolderFlags::Virtual)) msgDB->SyncCountsIfOff();
      HookupPendingListeners(db, aFolder);
    }
    db.forget(aResult);
    return rv;
  }
  // Nobody receives this database, so the folder set before Open is taken off again.
  msgDB->SetFolder(nullptr);
  return rv;
}

NS_IMETHODIMP nsMsgDBService::OpenMailDBFromFile(nsILocalFile* aFolderName, PRBool aCreate, PRBool aLeaveInvalidDB,
                                                 nsIMsgDatabase** aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDBService::OpenMailDBFromFile");
  if (!aFolderName || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // The open list is searched by the summary's path, so the folder's path is turned into that
  // first.
  nsCOMPtr<nsILocalFile> summary;
  nsresult rv = GetSummaryFileLocation(aFolderName, getter_AddRefs(summary));
  if (NS_FAILED(rv)) return rv;
  nsMsgDatabase* cached = nsMsgDatabase::FindInCache(summary);
  if (cached) {
    *aResult = cached;
    return NS_OK;
  }
  // A bare file has no server to ask for a type, so it is opened as the mailbox kind.
  nsCOMPtr<nsIMsgDatabase> db = do_CreateInstance(NS_MAILBOXDB_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = db->Open(aFolderName, aCreate, aLeaveInvalidDB);
  // When the summary file could not be created there is no store behind the database, and none is
  // handed out.
  if (rv == NS_ERROR_FILE_COULD_NOT_CREATE_SUMMARY) return rv;
  // Open reports a summary it has just made as missing. A caller who asked for creation gets
  // success here, while OpenFolderDB passes the code on.
  if (aCreate && rv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) rv = NS_OK;
  db.forget(aResult);
  return rv;
}

void nsMsgDBService::HookupPendingListeners(nsIMsgDatabase* aDb, nsIMsgFolder* aFolder) {
  // AddListener keeps a listener once, so one registered twice for the same folder still hears
  // each change once.
  for (size_t i = 0; i < m_foldersPendingListeners.size(); i++)
    if (m_foldersPendingListeners[i] == aFolder) aDb->AddListener(m_pendingListeners[i]);
}

NS_IMETHODIMP nsMsgDBService::RegisterPendingListener(nsIMsgFolder* aFolder, nsIDBChangeListener* aListener) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDBService::RegisterPendingListener");
  if (!aFolder || !aListener) return NS_ERROR_NULL_POINTER;
  m_foldersPendingListeners.emplace_back(aFolder);
  m_pendingListeners.emplace_back(aListener);
  // If the folder's database is open already, no later OpenFolderDB would make it afresh and
  // attach the listener, so that is done at once.
  nsMsgDatabase* cached = nsMsgDatabase::FindInCacheForFolder(aFolder);
  if (cached) {
    cached->AddListener(aListener);
    // Gives back the reference that FindInCacheForFolder added.
    cached->Release();
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBService::UnregisterPendingListener(nsIDBChangeListener* aListener) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDBService::UnregisterPendingListener");
  for (size_t i = 0; i < m_pendingListeners.size(); i++) {
    // The call returns after the first match, so a listener registered for two folders needs two
    // calls.
    if (m_pendingListeners[i] != aListener) continue;
    nsMsgDatabase* cached = nsMsgDatabase::FindInCacheForFolder(m_foldersPendingListeners[i]);
    if (cached) {
      cached->RemoveListener(aListener);
      cached->Release();
    }
    // Both erasures use the same index, which keeps the two lists paired.
    m_foldersPendingListeners.erase(m_foldersPendingListeners.begin() + i);
    m_pendingListeners.erase(m_pendingListeners.begin() + i);
    return NS_OK;
  }
  return NS_ERROR_FAILURE;
}

// ---------------------------------------------------------------------------
// Module.

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgDBService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailDatabase)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImapMailDatabase)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNewsDatabase)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgRetentionSettings)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgDownloadSettings)

static void nsMsgDBModuleDestructor() { nsMsgDatabase::CleanupCache(); }

// Callers reach these classes by contract ID alone: OpenMailDBFromFile needs the mailbox entry,
// and OpenFolderDB needs an entry whose ID is the shared prefix plus the server type.
static const nsModuleComponentInfo kMsgDBComponents[] = {
    {"message database service",
     {0x92c252ff, 0xe728, 0x4a00, {0x9c, 0xcf, 0x2d, 0x77, 0x22, 0xf6, 0xea, 0xd2}},
     NS_MSGDB_SERVICE_CONTRACTID, nsMsgDBServiceConstructor, nullptr, nullptr},
    {"mailbox summary",
     {0x97af1e06, 0xd5c0, 0x447f, {0x84, 0x8e, 0x0d, 0x80, 0xd7, 0x09, 0x0e, 0x6d}},
     NS_MAILBOXDB_CONTRACTID, nsMailDatabaseConstructor, nullptr, nullptr},
    {"IMAP summary",
     {0x67c982c4, 0xb14d, 0x4db3, {0x82, 0x8f, 0xff, 0x51, 0xec, 0xa2, 0x8d, 0xd4}},
     NS_IMAPDB_CONTRACTID, nsImapMailDatabaseConstructor, nullptr, nullptr},
    {"news summary",
     {0x393149f3, 0x086f, 0x4c1a, {0xad, 0x63, 0x0c, 0x6e, 0xde, 0x5c, 0xa6, 0xb5}},
     NS_NEWSDB_CONTRACTID, nsNewsDatabaseConstructor, nullptr, nullptr},
    {"retention settings",
     {0xf69af94e, 0xc9b8, 0x4c16, {0x86, 0xba, 0xf6, 0xd9, 0x79, 0x39, 0x83, 0x77}},
     NS_MSG_RETENTIONSETTINGS_CONTRACTID, nsMsgRetentionSettingsConstructor, nullptr, nullptr},
    {"download settings",
     {0xa196a1a1, 0x9abe, 0x4fa6, {0x8a, 0xfd, 0xd3, 0x88, 0x34, 0x19, 0xbe, 0xb2}},
     NS_MSG_DOWNLOADSETTINGS_CONTRACTID, nsMsgDownloadSettingsConstructor, nullptr, nullptr},
};

// The module's destructor goes through CleanupCache, which force-closes the databases still on the
// open list.
static const nsModuleInfo kMsgDBModule = {"nsMsgDBModule", kMsgDBComponents, NS_MODULE_COUNT(kMsgDBComponents),
                                          nsMsgDBModuleDestructor};

nsresult NS_RegisterMsgDBModule() { return NS_RegisterStaticModule(kMsgDBModule); }
