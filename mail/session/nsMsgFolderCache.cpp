#include "nsMsgFolderCache.h"
#include "nsHex.h"

#include <sys/stat.h>
#include <cstring>
#include <vector>
#include "nsILocalFile.h"
#include "nsIMsgDatabase.h"
#include "nsLog.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(FolderCacheLog, "MsgFolderCache")

static const char kFoldersScope[] = "ns:msg:db:row:scope:folders:all";
static const char kFoldersTableKind[] = "ns:msg:db:table:kind:folders";
static const char kKeyColumn[] = "key";

// ---------------------------------------------------------------------------
// Element.

NS_IMPL_ISUPPORTS(nsMsgFolderCacheElement, nsIMsgFolderCacheElement)

nsMsgFolderCacheElement::nsMsgFolderCacheElement(nsMsgFolderCache* aOwner, nsIMdbRow* aRow, const nsACString& aKey)
    : mRow(aRow), mOwner(aOwner), mKey(aKey) {}

void nsMsgFolderCacheElement::Detach() {
  mOwner = nullptr;
  mRow = nullptr;
}

NS_IMETHODIMP nsMsgFolderCacheElement::GetKey(nsACString& aKey) {
  aKey = mKey;
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderCacheElement::SetKey(const nsACString& aKey) {
  mKey = aKey;
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderCacheElement::GetStringProperty(const char* aName, nsACString& aValue) {
  NS_ENSURE_ARG_POINTER(aName);
  if (!mRow || !mOwner) return NS_ERROR_FAILURE;
  mdb_token column = mOwner->Token(aName);
  if (!column) return NS_ERROR_FAILURE;
  mdbYarn yarn{};
  nsresult rv = mRow->AliasCellYarn(mOwner->Env(), column, &yarn);
  if (NS_SUCCEEDED(rv) && yarn.mYarn_Buf && yarn.mYarn_Fill)
    aValue.Assign(static_cast<const char*>(yarn.mYarn_Buf), yarn.mYarn_Fill);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderCacheElement::GetInt32Property(const char* aName, int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aName);
  NS_ENSURE_ARG_POINTER(aValue);
  if (!mRow) return NS_ERROR_FAILURE;
  nsCString text;
  nsresult rv = GetStringProperty(aName, text);
  if (NS_FAILED(rv)) return rv;
  if (text.IsEmpty()) return NS_ERROR_FAILURE;
  uint32_t value = 0;
  for (size_t i = 0; i < text.Length(); i++) {
    int digit = tw::HexDigitValue((unsigned char)text[i]);
    if (digit < 0) break;
    value = (value << 4) | uint32_t(digit);
  }
  *aValue = int32_t(value);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderCacheElement::SetStringProperty(const char* aName, const nsACString& aValue) {
  NS_ENSURE_ARG_POINTER(aName);
  if (!mRow) return NS_ERROR_FAILURE;
  if (!mOwner) return NS_OK;
  mdb_token column = mOwner->Token(aName);
  if (!column) return NS_ERROR_FAILURE;
  // The cell ends at the first NUL, as the text form of the file demands.
  size_t length = aValue.Length();
  const void* nul = std::memchr(aValue.BeginReading(), 0, length);
  if (nul) length = size_t(static_cast<const char*>(nul) - aValue.BeginReading());
  mdbYarn yarn{const_cast<char*>(aValue.BeginReading()), mdb_fill(length), mdb_size(length), 0, 0, nullptr};
  return mRow->AddColumn(mOwner->Env(), column, &yarn);
}

NS_IMETHODIMP nsMsgFolderCacheElement::SetInt32Property(const char* aName, int32_t aValue) {
  NS_ENSURE_ARG_POINTER(aName);
  if (!mRow) return NS_ERROR_FAILURE;
  char hex[9];
  snprintf(hex, sizeof hex, "%x", uint32_t(aValue));
  return SetStringProperty(aName, nsDependentCString(hex));
}

// ---------------------------------------------------------------------------
// Cache.

NS_IMPL_ISUPPORTS(nsMsgFolderCache, nsIMsgFolderCache)

nsMsgFolderCache::~nsMsgFolderCache() {
  DropElements();
  ReleaseStore();
  mEnv = nullptr;
  mFactory = nullptr;
}

void nsMsgFolderCache::DropElements() {
  for (auto& entry : mElements) entry.second->Detach();
  mElements.clear();
}

void nsMsgFolderCache::ReleaseStore() {
  mTable = nullptr;
  mStore = nullptr;
}

mdb_token nsMsgFolderCache::Token(const char* aName) {
  mdb_token token = 0;
  if (mStore && mEnv) mStore->StringToToken(mEnv, aName, &token);
  return token;
}

nsresult nsMsgFolderCache::InitTokens() {
  mRowScope = Token(kFoldersScope);
  mTableKind = Token(kFoldersTableKind);
  mKeyColumn = Token(kKeyColumn);
  if (!mRowScope || !mTableKind || !mKeyColumn) return NS_ERROR_FAILURE;
  mTableOid.mOid_Scope = mRowScope;
  mTableOid.mOid_Id = 1;
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderCache::Init(nsILocalFile* aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  DropElements();
  ReleaseStore();
  mElements.reserve(16);
  PRBool exists = PR_FALSE;
  nsresult rv = aFile->Exists(&exists);
  if (NS_FAILED(rv)) return rv;
  nsCString path;
  rv = aFile->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  OpenResult result = OpenResult::Opened;
  rv = OpenStore(path.get(), exists, &result);
  if (NS_SUCCEEDED(rv)) return rv;
  ReleaseStore();
  DropElements();
  if (result == OpenResult::Unreadable) {
    // Keep a file we could not read: the folders read their summaries.
    PR_LOG(FolderCacheLog(), PR_LOG_ALWAYS, ("(%p) %s unreadable (0x%08x), kept; no cache this run", this,
                                             EscapeForLog(path).get(), uint32_t(rv)));
    return rv;
  }
  PR_LOG(FolderCacheLog(), PR_LOG_ALWAYS,
         ("(%p) %s is no folder cache (0x%08x), replaced", this, EscapeForLog(path).get(), uint32_t(rv)));
  return CreateStore(path.get());
}

nsresult nsMsgFolderCache::OpenStore(const char* aPath, bool aExists, OpenResult* aResult) {
  *aResult = OpenResult::Opened;
  if (!mFactory) {
    nsresult rv;
    nsCOMPtr<nsIMdbFactoryService> service = do_GetService(MORK_CONTRACTID, &rv);
    if (NS_FAILED(rv) || !service) return NS_OK;  // no engine, no cache
    service->GetMdbFactory(getter_AddRefs(mFactory));
    if (!mFactory) return NS_OK;
  }
  if (!mEnv) {
    nsresult rv = mFactory->MakeEnv(nullptr, getter_AddRefs(mEnv));
    if (NS_FAILED(rv) || !mEnv) return NS_ERROR_FAILURE;
    mEnv->SetAutoClear(true);
  }
  if (!aExists) return CreateStore(aPath);

  struct stat st {};
  if (stat(aPath, &st) != 0 || !S_ISREG(st.st_mode)) {
    *aResult = OpenResult::Unreadable;
    return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMdbFile> oldFile;
  nsresult rv = mFactory->OpenOldFile(mEnv, nullptr, aPath, false, getter_AddRefs(oldFile));
  if (NS_FAILED(rv) || !oldFile) {
    *aResult = OpenResult::Unreadable;
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  mdb_bool canOpen = false;
  mdbYarn version{};
  rv = mFactory->CanOpenFilePort(mEnv, oldFile, &canOpen, &version);
  if (NS_FAILED(rv) || !canOpen) {
    *aResult = OpenResult::NotAStore;
    return NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
  }
  mdbOpenPolicy policy{};
  nsCOMPtr<nsIMdbThumb> thumb;
  rv = mFactory->OpenFileStore(mEnv, nullptr, oldFile, &policy, getter_AddRefs(thumb));
  oldFile = nullptr;
  if (NS_FAILED(rv) || !thumb) {
    *aResult = OpenResult::NotAStore;
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  mdb_count total = 0, current = 0;
  mdb_bool done = false, broken = false;
  do {
    rv = thumb->DoMore(mEnv, &total, &current, &done, &broken);
  } while (NS_SUCCEEDED(rv) && !done && !broken);
  if (NS_FAILED(rv) || !done) {
    *aResult = OpenResult::NotAStore;
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  rv = mFactory->ThumbToOpenStore(mEnv, thumb, getter_AddRefs(mStore));
  if (NS_FAILED(rv) || !mStore) {
    *aResult = OpenResult::NotAStore;
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  rv = LoadExisting();
  if (NS_FAILED(rv)) *aResult = OpenResult::NotAStore;
  return rv;
}

nsresult nsMsgFolderCache::CreateStore(const char* aPath) {
  if (!mFactory || !mEnv) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMdbFile> newFile;
  nsresult rv = mFactory->CreateNewFile(mEnv, nullptr, aPath, getter_AddRefs(newFile));
  if (NS_FAILED(rv) || !newFile) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // The cache names the user's folders: owner only.
  chmod(aPath, 0600);
  mdbOpenPolicy policy{};
  rv = mFactory->CreateNewFileStore(mEnv, nullptr, newFile, &policy, getter_AddRefs(mStore));
  if (NS_FAILED(rv) || !mStore) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = InitTokens();
  if (NS_FAILED(rv)) return rv;
  rv = mStore->NewTable(mEnv, mRowScope, mTableKind, false, nullptr, getter_AddRefs(mTable));
  if (NS_FAILED(rv) || !mTable) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return NS_OK;
}

nsresult nsMsgFolderCache::LoadExisting() {
  nsresult rv = InitTokens();
  if (NS_FAILED(rv)) return rv;
  rv = mStore->GetTable(mEnv, &mTableOid, getter_AddRefs(mTable));
  if (NS_FAILED(rv) || !mTable) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  rv = mTable->GetTableRowCursor(mEnv, -1, getter_AddRefs(cursor));
  if (NS_FAILED(rv) || !cursor) return NS_ERROR_FAILURE;
  // Rows that share a key: the last one wins and the earlier ones are cut,
  // so a removed element cannot come back from an older row.
  std::vector<nsCOMPtr<nsIMdbRow>> superseded;
  while (true) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = -1;
    rv = cursor->NextRow(mEnv, getter_AddRefs(row), &pos);
    if (NS_FAILED(rv)) return rv;
    if (!row) break;
    mdbYarn yarn{};
    nsCString key;
    if (NS_SUCCEEDED(row->AliasCellYarn(mEnv, mKeyColumn, &yarn)) && yarn.mYarn_Buf && yarn.mYarn_Fill)
      key.Assign(static_cast<const char*>(yarn.mYarn_Buf), yarn.mYarn_Fill);
    nsCOMPtr<nsMsgFolderCacheElement> element = new (std::nothrow) nsMsgFolderCacheElement(this, row, key);
    if (!element) return NS_ERROR_OUT_OF_MEMORY;
    auto& slot = mElements[std::string(key.BeginReading(), key.Length())];
    if (slot) {
      superseded.push_back(slot->Row());
      slot->Detach();
    }
    slot = element;
  }
  cursor = nullptr;
  for (auto& row : superseded) mTable->CutRow(mEnv, row);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderCache::GetCacheElement(const nsACString& aKey, PRBool aCreateIfMissing,
                                                nsIMsgFolderCacheElement** aElement) {
  NS_ENSURE_ARG_POINTER(aElement);
  *aElement = nullptr;
  if (aKey.IsEmpty()) return NS_ERROR_FAILURE;
  std::string key(aKey.BeginReading(), aKey.Length());
  auto it = mElements.find(key);
  if (it != mElements.end()) {
    NS_ADDREF(*aElement = it->second);
    return NS_OK;
  }
  if (!aCreateIfMissing || !mStore || !mTable) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = mStore->NewRow(mEnv, mRowScope, getter_AddRefs(row));
  if (NS_FAILED(rv) || !row) return NS_ERROR_FAILURE;
  rv = mTable->AddRow(mEnv, row);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsMsgFolderCacheElement> element = new (std::nothrow) nsMsgFolderCacheElement(this, row, aKey);
  if (!element) return NS_ERROR_OUT_OF_MEMORY;
  mElements[key] = element;
  rv = element->SetStringProperty(kKeyColumn, aKey);
  if (NS_FAILED(rv)) return rv;
  NS_ADDREF(*aElement = element);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderCache::Clear() {
  DropElements();
  if (mTable && mEnv) mTable->CutAllRows(mEnv);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderCache::Close() { return Commit(PR_TRUE); }

NS_IMETHODIMP nsMsgFolderCache::Commit(PRBool aCompress) {
  if (!mStore) return NS_OK;
  nsCOMPtr<nsIMdbThumb> thumb;
  nsresult rv = aCompress ? mStore->CompressCommit(mEnv, getter_AddRefs(thumb))
                          : mStore->LargeCommit(mEnv, getter_AddRefs(thumb));
  if (NS_SUCCEEDED(rv) && thumb) {
    mdb_count total = 0, current = 0;
    mdb_bool done = false, broken = false;
    do {
      rv = thumb->DoMore(mEnv, &total, &current, &done, &broken);
    } while (NS_SUCCEEDED(rv) && !done && !broken);
    // A commit that broke off did not reach the file.
    if (NS_SUCCEEDED(rv) && !done) rv = NS_ERROR_FAILURE;
  }
  mEnv->ClearErrors();
  return rv;
}

NS_IMETHODIMP nsMsgFolderCache::RemoveElement(const nsACString& aKey) {
  auto it = mElements.find(std::string(aKey.BeginReading(), aKey.Length()));
  if (it == mElements.end()) return NS_ERROR_FAILURE;
  if (mTable && it->second->Row()) mTable->CutRow(mEnv, it->second->Row());
  it->second->Detach();
  mElements.erase(it);
  return NS_OK;
}
