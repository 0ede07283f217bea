/*
 * Stores one address book in a Mork database and answers for its cards, mailing lists and deletion
 * records. Open shares an already open book through a cache searched by file, or loads the file,
 * makes the column tokens and fetches the book table. Cards, lists and one data row sit in that
 * table as rows told apart by scope; text cells hold UTF-8 and numbers hold hex digits. Row and
 * table writes go through NoteChange, which advances a counter shared by all books, and reach the
 * file through Commit. Code that makes list objects relies on mCurrentDirectory having been set
 * first.
 */
#include "nsAddrDatabase.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include "nsAbCardProperty.h"
#include "nsAbChangeCount.h"
#include "nsAbMDBCard.h"
#include "nsComponentManagerUtils.h"
#include "nsHex.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIPromptService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsIStringBundle.h"
#include "nsLog.h"
#include "nsMemory.h"

TW_LAZY_LOG_MODULE(AddrDBLog, "addrbook")

#define AB_BUNDLE_URL "chrome://messenger/locale/addressbook/addressBook.properties"

static const char kCardScope[] = "ns:addrbk:db:row:scope:card:all";
// A row is identified by scope and id together. The same id may therefore occur once as a card and
// once as a list, and code that looks up a row by id has to pick the right scope first.
static const char kListScope[] = "ns:addrbk:db:row:scope:list:all";
static const char kDataScope[] = "ns:addrbk:db:row:scope:data:all";
static const char kPabTableKind[] = "ns:addrbk:db:table:kind:pab";
static const char kDeletedCardsTableKind[] = "ns:addrbk:db:table:kind:deleted";
static const mdb_id kPabTableId = 1;
// Both tables are looked up under the card scope token, so the id alone separates the book table
// from the table of deletion records.
static const mdb_id kDeletedCardsTableId = 2;
// The data row holds LastRecordKey, the counter for new record keys. It is a row of the book table
// like the cards are, so code that walks or counts that table has to leave it out.
static const mdb_id kDataRowId = 1;
// Deleted-card records kept before the oldest are purged, and their age.
static const uint32_t kMaxDeletedCards = 49;

// Advanced before every write to any book's store and whenever a store is
// opened or closed, so a kept answer about the books can tell it is stale.
static std::atomic<uint64_t> sChangeCount{0};

// Relaxed order is enough to compare counter values, but it orders no other memory: seeing a new
// count does not by itself make another thread's other writes visible.
uint64_t NS_AbChangeCount() { return sChangeCount.load(std::memory_order_relaxed); }
void NS_AbNoteChange() { sChangeCount.fetch_add(1, std::memory_order_relaxed); }

// Returns its argument so that the count can be advanced in the same expression as the write, as
// in NoteChange(row)->AddColumn(...). The object expression is evaluated before the call, so the
// count moves first. The second overload is needed because template deduction does not turn an
// nsCOMPtr into a plain pointer.
template <class T>
static T* NoteChange(T* aTarget) {
  NS_AbNoteChange();
  return aTarget;
}
template <class T>
static T* NoteChange(const nsCOMPtr<T>& aTarget) {
  NS_AbNoteChange();
  return aTarget.get();
}
// 182 days come to 15,724,800 seconds, which fits the 32-bit clock values used here.
static const uint32_t kPurgeAgeSeconds = 182 * 24 * 60 * 60;

// The pointers are not owned. A database therefore has to take itself out before it goes away,
// which both ForceClosed and the destructor do; a stale entry would be dereferenced by the next
// FindInCache.
static std::vector<nsAddrDatabase*>* sDBCache = nullptr;
static bool sLockedAlertShown = false;
static uint32_t SystemClock() { return uint32_t(time(nullptr)); }
static nsAddrDatabase::Clock sClock = SystemClock;

// A null clock brings the system clock back.
void nsAddrDatabase::SetClockForTesting(Clock aClock) { sClock = aClock ? aClock : SystemClock; }
void nsAddrDatabase::ResetLockedAlertForTesting() { sLockedAlertShown = false; }
uint32_t nsAddrDatabase::Now() { return sClock(); }

// Yarns over our own bytes.
static mdbYarn InYarn(const char* aData, size_t aLength) {
  // The yarn borrows the caller's bytes, so the buffer has to outlive the store call that uses it.
  // The const_cast is there because the yarn's buffer field is not const; the yarns made here are
  // passed as input.
  return mdbYarn{const_cast<char*>(aData), mdb_fill(aLength), mdb_size(aLength), 0, 0, nullptr};
}

// At most the first eight hex digits, stopping at the first other byte.
static uint32_t ParseHex(const char* aData, uint32_t aLength) {
  // Read as unsigned so that bytes of 0x80 and above do not turn into negative numbers on their
  // way to HexDigitValue.
  const unsigned char* digits = reinterpret_cast<const unsigned char*>(aData);
  const unsigned char* end = digits + std::min<uint32_t>(aLength, 8);
  uint32_t value = 0;
  for (; digits != end; ++digits) {
    int digit = tw::HexDigitValue(*digits);
    if (digit < 0) break;
    // Eight digits of four bits fill the 32-bit value exactly, hence the limit above. "1f" gives
    // 1, then 1 * 16 + 15 = 31; "12g4" stops at the g and gives 18; text that starts with no hex
    // digit gives 0.
    value = value << 4 | uint32_t(digit);
  }
  return value;
}

// A placeholder until InitMDBInfo knows the card scope token and can name the real table.
nsAddrDatabase::nsAddrDatabase() { mTableOID = {0, mdb_id(-1)}; }

nsAddrDatabase::~nsAddrDatabase() {
  // PR_FALSE means no commit, so changes that were not committed earlier are not written here.
  // Below, the members are dropped from the dependent ones to the ones they came from: tables,
  // store, environment, factory.
  CloseMDB(PR_FALSE);
  RemoveFromCache(this);
  mMdbDeletedCardsTable = nullptr;
  mMdbPabTable = nullptr;
  mMdbStore = nullptr;
  mMdbEnv = nullptr;
  mMdbFactory = nullptr;
}

NS_IMPL_ADDREF(nsAddrDatabase)
NS_IMPL_RELEASE(nsAddrDatabase)
NS_IMPL_QUERY_INTERFACE(nsAddrDatabase, nsIAddrDatabase, nsIAddrDBAnnouncer)

// ---------------------------------------------------------------------------
// The cache of open databases.

nsAddrDatabase* nsAddrDatabase::FindInCache(nsIFile* aFile) {
  // The result carries no reference; OpenInternal adds one before handing it out. A database
  // without a path, or one whose comparison fails, is passed over.
  if (!sDBCache || !aFile) return nullptr;
  for (nsAddrDatabase* db : *sDBCache) {
    PRBool equal = PR_FALSE;
    if (db->mDbPath && NS_SUCCEEDED(db->mDbPath->Equals(aFile, &equal)) && equal) return db;
  }
  return nullptr;
}

void nsAddrDatabase::RemoveFromCache(nsAddrDatabase* aDatabase) {
  if (!sDBCache) return;
  for (auto it = sDBCache->begin(); it != sDBCache->end(); ++it) {
    if (*it == aDatabase) {
      sDBCache->erase(it);
      return;
    }
  }
}

void nsAddrDatabase::CleanupCache() {
  if (!sDBCache) return;
  while (!sDBCache->empty()) {
    nsAddrDatabase* db = sDBCache->front();
    size_t before = sDBCache->size();
    db->ForceClosed();
    // ForceClosed normally takes the database out of the list. If the list did not shrink, the
    // entry is removed by hand, otherwise the loop would never end. By now db may have been
    // destroyed, so it serves only as an address to compare.
    if (sDBCache && sDBCache->size() == before) RemoveFromCache(db);
  }
  delete sDBCache;
  sDBCache = nullptr;
}

// ---------------------------------------------------------------------------
// Listeners.

NS_IMETHODIMP nsAddrDatabase::AddListener(nsIAddrDBListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  // There is no test for duplicates: a listener added twice is told twice, and needs two calls of
  // RemoveListener, which takes out the first match only.
  mListeners.AppendElement(nsCOMPtr<nsIAddrDBListener>(aListener));
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::RemoveListener(nsIAddrDBListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  for (size_t i = 0; i < mListeners.Length(); i++) {
    if (mListeners.ElementAt(i) == aListener) {
      mListeners.RemoveElementAt(i);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

// The end-limited iterator stops at the length the array had when the round began, so listeners
// added during a notification are not told of it. The local strong reference keeps a listener
// alive through its own call, even if it removes itself there.
#define TW_NOTIFY_LISTENERS(_call)                                            \
  do {                                                                        \
    nsTObserverArray<nsCOMPtr<nsIAddrDBListener>>::EndLimitedIterator it(mListeners); \
    while (it.HasMore()) {                                                    \
      nsCOMPtr<nsIAddrDBListener> listener = it.GetNext();                    \
      if (listener) listener->_call;                                          \
    }                                                                         \
  } while (0)

NS_IMETHODIMP nsAddrDatabase::NotifyCardAttribChange(uint32_t aCode) {
  TW_NOTIFY_LISTENERS(OnCardAttribChange(aCode));
  return NS_OK;
}
NS_IMETHODIMP nsAddrDatabase::NotifyCardEntryChange(uint32_t aCode, nsIAbCard* aCard, nsIAbDirectory* aParent) {
  TW_NOTIFY_LISTENERS(OnCardEntryChange(aCode, aCard, aParent));
  return NS_OK;
}
void nsAddrDatabase::NotifyListEntryChange(uint32_t aCode, nsIAbDirectory* aList) {
  TW_NOTIFY_LISTENERS(OnListEntryChange(aCode, aList));
}
NS_IMETHODIMP nsAddrDatabase::NotifyAnnouncerGoingAway() {
  TW_NOTIFY_LISTENERS(OnAnnouncerGoingAway());
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Opening and closing.

NS_IMETHODIMP nsAddrDatabase::GetDbPath(nsIFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  *aPath = nullptr;
  if (!mDbPath) return NS_ERROR_NULL_POINTER;
  // Callers get a clone, and SetDbPath stores one as well. FindInCache compares against mDbPath,
  // so a path that somebody else could still alter would make an open book impossible to find.
  return mDbPath->Clone(aPath);
}

NS_IMETHODIMP nsAddrDatabase::SetDbPath(nsIFile* aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  nsCOMPtr<nsIFile> copy;
  nsresult rv = aPath->Clone(getter_AddRefs(copy));
  if (NS_FAILED(rv)) return rv;
  mDbPath = copy;
  return NS_OK;
}

// A book that is already open is shared, and aCreate plays no part then. A new one enters the
// cache only after both the open and the path have succeeded. On failure ForceClosed drops
// whatever had been loaded before the holder releases the object.
nsresult nsAddrDatabase::OpenInternal(nsIFile* aFile, PRBool aCreate, nsIAddrDatabase** aResult) {
  nsAddrDatabase* cached = FindInCache(aFile);
  if (cached) {
    NS_ADDREF(*aResult = cached);
    return NS_OK;
  }
  nsCOMPtr<nsIAddrDatabase> holder = new nsAddrDatabase();
  nsAddrDatabase* db = static_cast<nsAddrDatabase*>(holder.get());
  nsresult rv = db->OpenMDB(aFile, aCreate);
  if (NS_FAILED(rv)) {
    db->ForceClosed();
    return rv;
  }
  // Has to come before the database is added to the cache, since a cached entry without a path
  // never matches a file.
  rv = db->SetDbPath(aFile);
  if (NS_FAILED(rv)) {
    db->ForceClosed();
    return rv;
  }
  if (!sDBCache) sDBCache = new std::vector<nsAddrDatabase*>();
  sDBCache->push_back(db);
  holder.forget(aResult);
  return NS_OK;
}

void nsAddrDatabase::AlertOpenFailure(nsIFile* aFile, nsresult aFailure, nsIFile* aBackup) {
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(AB_BUNDLE_URL, getter_AddRefs(bundle));
  nsCOMPtr<nsIPromptService> prompts = do_GetService(NS_PROMPTSERVICE_CONTRACTID, &rv);
  if (!bundle || !prompts) return;
  nsString leaf, backupLeaf;
  aFile->GetLeafName(leaf);
  if (aBackup) aBackup->GetLeafName(backupLeaf);
  // Picks both the texts and the number of parameters. The locked message gets just the file name;
  // the damaged one gets the file name twice and then the name of the backup.
  bool locked = aFailure == NS_ERROR_FILE_ACCESS_DENIED;
  const PRUnichar* params[3] = {leaf.get(), leaf.get(), backupLeaf.get()};
  PRUnichar* text = nullptr;
  PRUnichar* title = nullptr;
  bundle->FormatStringFromName(locked ? u"lockedMabFileAlert" : u"corruptMabFileAlert", params, locked ? 1 : 3,
                               &text);
  bundle->GetStringFromName(locked ? u"lockedMabFileTitle" : u"corruptMabFileTitle", &title);
  prompts->Alert(nullptr, title, text);
  NS_Free(text);
  NS_Free(title);
}

// Has three outcomes beyond plain success: a file that may not be written is left alone and
// reported once, a damaged file is moved aside and replaced by a new book if aCreate allows it,
// and any other failure is returned as it is.
NS_IMETHODIMP nsAddrDatabase::Open(nsIFile* aFile, PRBool aCreate, PRBool aUpgrading, nsIAddrDatabase** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  NS_ENSURE_ARG_POINTER(aFile);
  nsresult rv = OpenInternal(aFile, aCreate, aResult);
  if (NS_SUCCEEDED(rv)) return rv;

  if (rv == NS_ERROR_FILE_ACCESS_DENIED) {
    // Locked or not ours to write: nothing is moved, one alert per run.
    PR_LOG(AddrDBLog(), PR_LOG_WARNING, ("address book file cannot be opened read-write"));
    if (!sLockedAlertShown) {
      sLockedAlertShown = true;
      AlertOpenFailure(aFile, rv, nullptr);
    }
    return rv;
  }
  // Without aCreate a damaged file stays where it is. NS_ERROR_FILE_NOT_FOUND also leaves here, so
  // only proven damage leads to a file being moved.
  if (rv != NS_ERROR_FILE_CORRUPTED || !aCreate) return rv;

  // Damaged: keep it as a unique "<name>.bak" beside it and start afresh.
  PR_LOG(AddrDBLog(), PR_LOG_WARNING, ("address book file damaged; keeping a backup"));
  nsCOMPtr<nsIFile> backup, damaged, parent;
  nsresult frv = aFile->Clone(getter_AddRefs(backup));
  if (NS_FAILED(frv)) return frv;
  frv = aFile->Clone(getter_AddRefs(damaged));
  if (NS_FAILED(frv)) return frv;
  nsCString leaf;
  backup->GetNativeLeafName(leaf);
  leaf.Append(".bak");
  backup->SetNativeLeafName(leaf);
  // Reserves the name by creating an empty file that only the owner can read and write. If
  // "abook.mab.bak" is taken already, another name is chosen, which is why the leaf name is read
  // back before the move instead of reusing the one built above.
  frv = backup->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600);
  if (NS_FAILED(frv)) return frv;
  nsCString backupLeaf;
  backup->GetNativeLeafName(backupLeaf);
  frv = damaged->GetParent(getter_AddRefs(parent));
  if (NS_FAILED(frv)) return frv;
  frv = damaged->MoveToNative(parent, backupLeaf);
  if (NS_FAILED(frv)) {
    // The move failed, so the empty file that held the name is taken away again; the damaged book
    // is still in its old place.
    backup->Remove(PR_FALSE);
    return frv;
  }
  // The path is free now, so this second attempt takes the creating branch of OpenMDB. The user is
  // told about the backup only when the new book could be opened.
  rv = OpenInternal(aFile, aCreate, aResult);
  if (NS_SUCCEEDED(rv)) AlertOpenFailure(aFile, NS_ERROR_FILE_CORRUPTED, backup);
  return rv;
}

// The error code decides what Open does next: NS_ERROR_FILE_ACCESS_DENIED leaves the file
// untouched, while NS_ERROR_FILE_CORRUPTED lets it be moved to a backup. A new failure path here
// has to choose between them with that in mind.
NS_IMETHODIMP nsAddrDatabase::OpenMDB(nsIFile* aFile, PRBool aCreate) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_AbNoteChange();
  nsresult rv;
  if (!mMdbFactory) {
    nsCOMPtr<nsIMdbFactoryService> service = do_GetService(MORK_CONTRACTID, &rv);
    if (service) service->GetMdbFactory(getter_AddRefs(mMdbFactory));
    // Without the engine there is no book to open.
    if (!mMdbFactory) return NS_ERROR_FAILURE;
  }
  rv = mMdbFactory->MakeEnv(nullptr, getter_AddRefs(mMdbEnv));
  if (NS_FAILED(rv) || !mMdbEnv) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  mMdbEnv->SetAutoClear(PR_TRUE);
  nsCString path;
  rv = aFile->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;

  struct stat st {};
  // lstat does not follow a symbolic link, so a link counts as something other than a regular
  // file, just like a directory, and is refused on the next line without being moved or replaced.
  bool exists = lstat(path.get(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return NS_ERROR_FILE_ACCESS_DENIED;
  // An empty file is treated as no book yet: it falls through to the creating branch below.
  // Without aCreate it is reported as damaged, whereas a missing file is reported as not found.
  if (exists && st.st_size > 0) {
    if (access(path.get(), R_OK | W_OK) != 0) return NS_ERROR_FILE_ACCESS_DENIED;
    nsCOMPtr<nsIMdbFile> oldFile;
    rv = mMdbFactory->OpenOldFile(mMdbEnv, nullptr, path.get(), PR_FALSE, getter_AddRefs(oldFile));
    if (NS_FAILED(rv) || !oldFile) return NS_ERROR_FILE_ACCESS_DENIED;
    // From here on the file could be opened, so failures to make sense of it count as damage and
    // not as lack of access.
    mdb_bool canOpen = PR_FALSE;
    mdbYarn version{};
    rv = mMdbFactory->CanOpenFilePort(mMdbEnv, oldFile, &canOpen, &version);
    if (NS_FAILED(rv) || !canOpen) return NS_ERROR_FILE_CORRUPTED;
    nsCOMPtr<nsIMdbThumb> thumb;
    mdbOpenPolicy policy{};
    rv = mMdbFactory->OpenFileStore(mMdbEnv, nullptr, oldFile, &policy, getter_AddRefs(thumb));
    oldFile = nullptr;
    if (NS_FAILED(rv) || !thumb) return NS_ERROR_FILE_CORRUPTED;
    mdb_count total = 0, current = 0;
    mdb_bool done = PR_FALSE, broken = PR_FALSE;
    // The thumb loads the store in steps. A success code other than NS_OK is taken as the end of
    // the work. The loop also stops on an error or a broken thumb, and the test after it accepts
    // the file only if the work was really finished.
    do {
      rv = thumb->DoMore(mMdbEnv, &total, &current, &done, &broken);
      if (NS_SUCCEEDED(rv) && rv != NS_OK) done = PR_TRUE;
    } while (rv == NS_OK && !done && !broken);
    if (NS_FAILED(rv) || broken || !done) return NS_ERROR_FILE_CORRUPTED;
    rv = mMdbFactory->ThumbToOpenStore(mMdbEnv, thumb, getter_AddRefs(mMdbStore));
    if (NS_FAILED(rv) || !mMdbStore) return NS_ERROR_FILE_CORRUPTED;
    return InitExistingDB();
  }
  if (!aCreate) return exists ? NS_ERROR_FILE_CORRUPTED : NS_ERROR_FILE_NOT_FOUND;
  nsCOMPtr<nsIMdbFile> newFile;
  rv = mMdbFactory->CreateNewFile(mMdbEnv, nullptr, path.get(), getter_AddRefs(newFile));
  if (NS_FAILED(rv) || !newFile) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  mdbOpenPolicy policy{};
  rv = mMdbFactory->CreateNewFileStore(mMdbEnv, nullptr, newFile, &policy, getter_AddRefs(mMdbStore));
  if (NS_FAILED(rv) || !mMdbStore) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return InitNewDB();
}

// Closes nothing by itself: it commits when asked to and leaves tables and store in place. They
// are released by ForceClosed or by the destructor.
NS_IMETHODIMP nsAddrDatabase::CloseMDB(PRBool aCommit) {
  // A save that failed is the caller's to report, not a quiet close.
  return aCommit && mMdbStore ? Commit(kAbSessionCommit) : NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::Close(PRBool aForceCommit) { return CloseMDB(aForceCommit); }

// The local reference keeps the object alive while listeners drop theirs in OnAnnouncerGoingAway.
// They are told first, while tables and store still exist. Leaving the cache makes the next Open
// load the file anew instead of sharing this emptied object. Nothing is committed, and the
// environment and factory stay until destruction.
NS_IMETHODIMP nsAddrDatabase::ForceClosed() {
  NS_AbNoteChange();
  nsCOMPtr<nsIAddrDatabase> kungFuDeathGrip(this);
  NotifyAnnouncerGoingAway();
  RemoveFromCache(this);
  nsresult rv = CloseMDB(PR_FALSE);
  mMdbDeletedCardsTable = nullptr;
  mMdbPabTable = nullptr;
  mMdbStore = nullptr;
  return rv;
}

NS_IMETHODIMP nsAddrDatabase::Commit(uint32_t aKind) {
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsresult rv = NS_OK;
  // Large and session commits become a compressing commit when the store, asked with a threshold
  // of 30 percent waste, says it is worth it. A small commit is never widened in this way.
  if (aKind == kAbLargeCommit || aKind == kAbSessionCommit) {
    mdb_percent waste = 0;
    mdb_bool should = PR_FALSE;
    if (NS_SUCCEEDED(mMdbStore->ShouldCompress(mMdbEnv, 30, &waste, &should)) && should)
      aKind = kAbCompressCommit;
  }
  nsCOMPtr<nsIMdbThumb> thumb;
  switch (aKind) {
    case kAbSmallCommit:
      rv = mMdbStore->SmallCommit(mMdbEnv);
      break;
    case kAbLargeCommit:
      rv = mMdbStore->LargeCommit(mMdbEnv, getter_AddRefs(thumb));
      break;
    case kAbSessionCommit:
      rv = mMdbStore->SessionCommit(mMdbEnv, getter_AddRefs(thumb));
      break;
    case kAbCompressCommit:
      rv = mMdbStore->CompressCommit(mMdbEnv, getter_AddRefs(thumb));
      break;
    default:
      return NS_ERROR_INVALID_ARG;
  }
  // A small commit finishes in its one call and has no thumb. The other kinds only begin there;
  // the work is done by the DoMore steps below, so leaving the loop out would leave the commit
  // undone.
  if (thumb && NS_SUCCEEDED(rv)) {
    mdb_count total = 0, current = 0;
    mdb_bool done = PR_FALSE, broken = PR_FALSE;
    while (!done && !broken && rv == NS_OK) rv = thumb->DoMore(mMdbEnv, &total, &current, &done, &broken);
    // A commit that broke off left the file as it was: say so.
    if (NS_SUCCEEDED(rv) && broken) rv = NS_ERROR_FAILURE;
  }
  thumb = nullptr;
  // Clears the environment's errors whether or not the commit worked, so that they do not carry
  // over into later calls that share it.
  mMdbEnv->ClearErrors();
  return rv;
}

// ---------------------------------------------------------------------------
// Schema.

nsresult nsAddrDatabase::InitMDBInfo() {
  // Tokens belong to one store and are made once per object. Without an environment or store the
  // call answers NS_OK and does nothing, and the flag stays unset so that a later call can still
  // do the work.
  if (mTokensInitialized || !mMdbEnv || !mMdbStore) return NS_OK;
  mTokensInitialized = true;
  nsresult rv = mMdbStore->StringToToken(mMdbEnv, kCardScope, &mCardRowScopeToken);
  if (NS_FAILED(rv)) return rv;
  mMdbStore->StringToToken(mMdbEnv, kListScope, &mListRowScopeToken);
  rv = mMdbStore->StringToToken(mMdbEnv, kDataScope, &mDataRowScopeToken);
  if (NS_FAILED(rv)) return rv;
  // Failures are not reported one by one: a column whose token could not be made is meant to have
  // token 0, and BuildCardColumns leaves such columns out.
  auto token = [&](const char* aName, mdb_token* aToken) { mMdbStore->StringToToken(mMdbEnv, aName, aToken); };
#define TW_ADDRDB_MAKE_TOKEN(_name, _column) token(_column, &m##_name##ColumnToken);
  TW_ADDRDB_STRING_SETTERS_1(TW_ADDRDB_MAKE_TOKEN)
  token("PrimaryEmail", &mPrimaryEmailColumnToken);
  token("LowercasePrimaryEmail", &mLowerPrimaryEmailColumnToken);
  token("SecondEmail", &mSecondEmailColumnToken);
  token("PreferMailFormat", &mPreferMailFormatColumnToken);
  token("PopularityIndex", &mPopularityIndexColumnToken);
  token("AllowRemoteContent", &mAllowRemoteContentColumnToken);
  // WorkPhone to Notes, in schema order (SecondEmail already made).
  bool pastSecond = false;
// The first entry of this list only flips the flag, because its token was made above in its place
// in the order; the entries after it make theirs.
#define TW_ADDRDB_MAKE_LATER_TOKEN(_name, _column)                  \
  if (pastSecond) token(_column, &m##_name##ColumnToken);          \
  pastSecond = true;
  TW_ADDRDB_STRING_SETTERS_2(TW_ADDRDB_MAKE_LATER_TOKEN)
#undef TW_ADDRDB_MAKE_LATER_TOKEN
#undef TW_ADDRDB_MAKE_TOKEN
  token("LastModifiedDate", &mLastModDateColumnToken);
  token("RecordKey", &mRecordKeyColumnToken);
  token("AddrCharSet", &mAddrCharSetColumnToken);
  token("LastRecordKey", &mLastRecordKeyColumnToken);
  rv = mMdbStore->StringToToken(mMdbEnv, kPabTableKind, &mPabTableKind);
  token("ListName", &mListNameColumnToken);
  token("ListNickName", &mListNickNameColumnToken);
  token("ListDescription", &mListDescriptionColumnToken);
  token("ListTotalAddresses", &mListTotalColumnToken);
  token("LowercaseListName", &mLowerListNameColumnToken);
  token(kDeletedCardsTableKind, &mDeletedCardsTableKind);
  // Needs the card scope token, so it cannot be set earlier. BuildCardColumns comes last for the
  // same reason: it reads the column tokens made above.
  mTableOID = {mCardRowScopeToken, kPabTableId};
  BuildCardColumns();
  return rv;
}

namespace {

using CardStringSetter = nsresult (nsIAbCard::*)(const nsAString&);
// The string setters by the card's own slots.
#define TW_ADDRDB_SETTER(_name, _key) &nsIAbCard::Set##_name,
// Indexed by the slot number that BuildCardColumns stores for a string column. The assertion
// checks the number of setters but not their order, and a wrong order would put values into the
// wrong properties.
const CardStringSetter kCardStringSetters[] = {TW_AB_CARD_STRING_PROPERTIES(TW_ADDRDB_SETTER)};
#undef TW_ADDRDB_SETTER
static_assert(std::size(kCardStringSetters) == nsAbCardProperty::kStringCount, "a setter per slot");
// What a column means to a card: zero and above is a string slot, -1 is not a card column, and -2
// to -6 are the numbers. The reader turns a number code into an array index with -what - 2, so -2
// becomes 0 and -6 becomes 4.
const int16_t kCardColumnNone = -1;
const int16_t kCardColumnPreferMailFormat = -2;
const int16_t kCardColumnPopularityIndex = -3;
const int16_t kCardColumnAllowRemoteContent = -4;
const int16_t kCardColumnLastModifiedDate = -5;
const int16_t kCardColumnRecordKey = -6;  // the last of the numbers
// With the last code at -6 this gives 5, one place for each number. A new number column has to
// take the next lower code and be named here, or the array in InitCardFromRowCells would be too
// short.
const int kCardNumberCount = -kCardColumnRecordKey - 1;
// Keeps the direct table to at most 4096 entries of two bytes, 8 KB in all.
const mdb_token kMaxCardColumnSpan = 4096;

}  // namespace

// Builds two forms of the same mapping from token to slot or number code: a sorted list, which is
// always there, and a table indexed by token minus the lowest token, which is made only when the
// tokens lie close enough together.
void nsAddrDatabase::BuildCardColumns() {
  std::vector<std::pair<mdb_token, int16_t>> columns;
#define TW_ADDRDB_COLUMN(_name, _column) columns.push_back({m##_name##ColumnToken, nsAbCardProperty::k##_name});
  TW_ADDRDB_STRING_SETTERS_1(TW_ADDRDB_COLUMN)
  columns.push_back({mPrimaryEmailColumnToken, nsAbCardProperty::kPrimaryEmail});
  TW_ADDRDB_STRING_SETTERS_2(TW_ADDRDB_COLUMN)
#undef TW_ADDRDB_COLUMN
  columns.push_back({mPreferMailFormatColumnToken, kCardColumnPreferMailFormat});
  columns.push_back({mPopularityIndexColumnToken, kCardColumnPopularityIndex});
  columns.push_back({mAllowRemoteContentColumnToken, kCardColumnAllowRemoteContent});
  columns.push_back({mLastModDateColumnToken, kCardColumnLastModifiedDate});
  columns.push_back({mRecordKeyColumnToken, kCardColumnRecordKey});
  std::erase_if(columns, [](const auto& c) { return c.first == 0; });  // a token that could not be made
  std::sort(columns.begin(), columns.end());
  mCardColumnList = columns;
  mCardColumns.clear();
  // The table stays empty when there are no columns or their tokens are spread too widely, and
  // CardColumnFor then searches the list. With tokens from 200 to 260 the distance is 60, so the
  // table gets 61 entries, and those without a column say kCardColumnNone.
  if (columns.empty() || columns.back().first - columns.front().first >= kMaxCardColumnSpan) return;
  mCardColumnBase = columns.front().first;
  mCardColumns.assign(size_t(columns.back().first - mCardColumnBase) + 1, kCardColumnNone);
  for (const auto& c : columns) mCardColumns[c.first - mCardColumnBase] = c.second;
}

// Asked for every non-empty cell of every card read: the table, inline.
inline int16_t nsAddrDatabase::CardColumnFor(mdb_token aColumn) const {
  mdb_token at = aColumn - mCardColumnBase;  // below the base wraps past the end
  if (at < mCardColumns.size()) return mCardColumns[at];
  // If a table exists it covers all card columns, so a token outside it cannot be one. Only an
  // empty table leads on to the search.
  if (!mCardColumns.empty()) return kCardColumnNone;
  // A file's own tokens, too far apart for a table.
  auto it = std::lower_bound(mCardColumnList.begin(), mCardColumnList.end(),
                             std::make_pair(aColumn, std::numeric_limits<int16_t>::min()));
  // The pair searched for carries the smallest int16_t, so it sorts before any entry with the same
  // token, including those with negative codes. The search therefore lands on that entry if there
  // is one, and the token is compared to find out.
  return it != mCardColumnList.end() && it->first == aColumn ? it->second : kCardColumnNone;
}

// Writes the data row with a counter worked out from the rows present and makes it part of the
// book table. Used for a new book, where the largest key is 0, and for a book whose data row is
// missing.
nsresult nsAddrDatabase::InitLastRecKey() {
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  mdbOid oid{mDataRowScopeToken, kDataRowId};
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = mMdbStore->NewRowWithOid(mMdbEnv, &oid, getter_AddRefs(row));
  if (NS_FAILED(rv) || !row) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // Keys in use stay unique: continue after the largest one present.
  mLastRecordKey = LargestRecordKey();
  // The counter has just been taken from the rows themselves, so the later check would find
  // nothing new.
  mRecordKeysUnchecked = false;
  AddIntColumn(row, mLastRecordKeyColumnToken, mLastRecordKey);
  if (mMdbPabTable) NoteChange(mMdbPabTable)->AddRow(mMdbEnv, row);
  return NS_OK;
}

// Raises the counter once if the file's value lags behind. If the file says 5 but a row has key 9,
// the counter becomes 9 and the next key is 10. It has to run before a key is given out and before
// a row is cut, because a cut row no longer shows its key to the walk.
void nsAddrDatabase::CheckRecordKeys() {
  if (!mRecordKeysUnchecked) return;
  mRecordKeysUnchecked = false;
  uint32_t largest = LargestRecordKey();
  if (largest > mLastRecordKey) mLastRecordKey = largest;
}

uint32_t nsAddrDatabase::LargestRecordKey() {
  uint32_t largest = 0;
  ForEachRow(mMdbPabTable, [&](nsIMdbRow* aRow, const mdbOid& aOid) {
    uint32_t key = 0;
    // The data row holds the counter and not a key of its own, so it is passed over. A row without
    // a key leaves the value at 0 and does not affect the result; with no table or no keys the
    // answer is 0.
    if (aOid.mOid_Scope != mDataRowScopeToken) ReadUInt32(aRow, mRecordKeyColumnToken, &key);
    if (key > largest) largest = key;
    return true;
  });
  return largest;
}

// The order matters: the table needs the scope token, and the data row is added to the table. The
// commit at the end writes the new book to the file, so that it can be opened again even if
// nothing is ever added.
nsresult nsAddrDatabase::InitNewDB() {
  nsresult rv = InitMDBInfo();
  if (NS_FAILED(rv)) return rv;
  rv = mMdbStore->NewTableWithOid(mMdbEnv, &mTableOID, mPabTableKind, PR_FALSE, nullptr,
                                  getter_AddRefs(mMdbPabTable));
  if (NS_FAILED(rv) || !mMdbPabTable) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = InitLastRecKey();
  if (NS_FAILED(rv)) return rv;
  return Commit(kAbLargeCommit);
}

nsresult nsAddrDatabase::InitExistingDB() {
  nsresult rv = InitMDBInfo();
  if (NS_FAILED(rv)) return rv;
  rv = mMdbStore->GetTable(mMdbEnv, &mTableOID, getter_AddRefs(mMdbPabTable));
  if (NS_FAILED(rv) || !mMdbPabTable) {
    // No book table: the book opens empty-handed and its operations refuse.
    PR_LOG(AddrDBLog(), PR_LOG_WARNING, ("address book without its card table"));
    return rv;
  }
  mdbOid oid{mDataRowScopeToken, kDataRowId};
  nsCOMPtr<nsIMdbRow> dataRow;
  mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(dataRow));
  if (dataRow) {
    // If the cell is missing or empty the counter keeps the value it had, and the check before the
    // first new key then brings it up to the largest key in use.
    ReadUInt32(dataRow, mLastRecordKeyColumnToken, &mLastRecordKey);
    // A counter behind the keys in use would hand out duplicates; the walk
    // that rules it out waits for the first change, so a book only read
    // never pays for it.
    mRecordKeysUnchecked = true;
  } else {
    RebuildRecordKeys();
  }
  AddLowercaseColumns();
  return NS_OK;
}

// Gives keys to rows that lack them. The counter starts at the largest key present, so with rows
// keyed 4, none and 7 the middle one gets 8. The data row was written by InitLastRecKey with 7, so
// it is written again after the walk with the final value.
nsresult nsAddrDatabase::RebuildRecordKeys() {
  nsresult rv = InitLastRecKey();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  rv = mMdbPabTable->GetTableRowCursor(mMdbEnv, -1, getter_AddRefs(cursor));
  if (NS_FAILED(rv) || !cursor) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  for (;;) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = 0;
    if (NS_FAILED(cursor->NextRow(mMdbEnv, getter_AddRefs(row), &pos)) || !row) break;
    mdbOid rowOid{};
    row->GetOid(mMdbEnv, &rowOid);
    if (rowOid.mOid_Scope == mDataRowScopeToken) continue;
    mdbYarn yarn{};
    // Rows that have a key keep it; only the missing ones are given out.
    if (NS_SUCCEEDED(row->AliasCellYarn(mMdbEnv, mRecordKeyColumnToken, &yarn)) && yarn.mYarn_Fill) continue;
    AddIntColumn(row, mRecordKeyColumnToken, ++mLastRecordKey);
  }
  mdbOid oid{mDataRowScopeToken, kDataRowId};
  nsCOMPtr<nsIMdbRow> dataRow;
  mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(dataRow));
  if (dataRow) AddIntColumn(dataRow, mLastRecordKeyColumnToken, mLastRecordKey);
  return Commit(kAbLargeCommit);
}

// Fills in the lower-cased e-mail and list name cells that look-ups without regard to case depend
// on. The file is committed only if a cell was added.
nsresult nsAddrDatabase::AddLowercaseColumns() {
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  nsresult rv = mMdbPabTable->GetTableRowCursor(mMdbEnv, -1, getter_AddRefs(cursor));
  if (NS_FAILED(rv) || !cursor) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  bool changed = false;
  for (;;) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = 0;
    if (NS_FAILED(cursor->NextRow(mMdbEnv, getter_AddRefs(row), &pos)) || !row) break;
    mdbOid oid{};
    row->GetOid(mMdbEnv, &oid);
    mdb_token source, lower;
    if (oid.mOid_Scope == mCardRowScopeToken) {
      source = mPrimaryEmailColumnToken;
      lower = mLowerPrimaryEmailColumnToken;
    } else if (oid.mOid_Scope == mListRowScopeToken) {
      source = mListNameColumnToken;
      lower = mLowerListNameColumnToken;
    } else {
      continue;
    }
    nsCString existing;
    ReadString(row, lower, existing);
    if (!existing.IsEmpty()) break;  // the rest was written by a version that kept them
    nsCString value;
    ReadString(row, source, value);
    // A row without an address or name has nothing to copy and stays without a lower-cased cell.
    // It must not end the walk, since later rows may still need theirs.
    if (value.IsEmpty()) continue;
    AddLowercaseCopy(row, source, lower, nullptr);
    changed = true;
  }
  return changed ? Commit(kAbLargeCommit) : NS_OK;
}

// ---------------------------------------------------------------------------
// Cells.

nsresult nsAddrDatabase::AliasValue(nsIMdbRow* aRow, mdb_token aColumn, mdbYarn* aYarn) {
  *aYarn = mdbYarn{};
  // The yarn comes back pointing at bytes that belong to the store, not at a copy, so it should be
  // used up before the row is changed. ReadString copies the bytes and ReadUInt32 parses them at
  // once.
  if (!aRow || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsresult rv = aRow->AliasCellYarn(mMdbEnv, aColumn, aYarn);
  if (NS_FAILED(rv)) return rv;
  // An empty cell is reported as a failure, just like an absent one, so callers do not have to
  // tell the two apart.
  return aYarn->mYarn_Buf && aYarn->mYarn_Fill ? NS_OK : NS_ERROR_FAILURE;
}

nsresult nsAddrDatabase::ReadString(nsIMdbRow* aRow, mdb_token aColumn, nsCString& aValue) {
  // Cleared first, so that a failed read leaves an empty string and not the value of an earlier
  // read into the same variable.
  aValue.clear();
  mdbYarn yarn;
  nsresult rv = AliasValue(aRow, aColumn, &yarn);
  if (NS_FAILED(rv)) return rv;
  aValue.Assign(static_cast<const char*>(yarn.mYarn_Buf), yarn.mYarn_Fill);
  return NS_OK;
}

// On failure *aValue is not touched. Callers count on this: they set a default, mostly 0, before
// the call and often ignore the result.
nsresult nsAddrDatabase::ReadUInt32(nsIMdbRow* aRow, mdb_token aColumn, uint32_t* aValue) {
  mdbYarn yarn;
  nsresult rv = AliasValue(aRow, aColumn, &yarn);
  if (NS_FAILED(rv)) return rv;
  *aValue = ParseHex(static_cast<const char*>(yarn.mYarn_Buf), yarn.mYarn_Fill);
  return NS_OK;
}

nsresult nsAddrDatabase::AddStringColumn(nsIMdbRow* aRow, mdb_token aColumn, const char* aValue) {
  if (!aRow || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  // The index of second addresses is built from these cells, so a write to one makes it out of
  // date. It is rebuilt at the next search.
  if (aColumn == mSecondEmailColumnToken) mSecondEmailIndexValid = false;
  // A null value is stored as an empty cell; the old content does not survive. The length comes
  // from strlen, so text ends at its first null character.
  const char* value = aValue ? aValue : "";
  mdbYarn yarn = InYarn(value, strlen(value));
  return NS_FAILED(NoteChange(aRow)->AddColumn(mMdbEnv, aColumn, &yarn)) ? NS_ERROR_FAILURE : NS_OK;
}

nsresult nsAddrDatabase::AddStringColumn(nsIMdbRow* aRow, mdb_token aColumn, const nsAString& aValue) {
  // The converted temporary lives until the end of the full expression, so the pointer from get()
  // stays valid through the call.
  return AddStringColumn(aRow, aColumn, NS_ConvertUTF16toUTF8(aValue).get());
}

nsresult nsAddrDatabase::AddIntColumn(nsIMdbRow* aRow, mdb_token aColumn, uint32_t aValue) {
  if (!aRow || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  char buf[16];
  // Lower-case hex without a prefix, the form ParseHex reads: 31 is stored as "1f". A 32-bit value
  // needs at most eight digits, so the buffer has room to spare.
  int n = snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(aValue));
  mdbYarn yarn = InYarn(buf, size_t(n));
  return NS_FAILED(NoteChange(aRow)->AddColumn(mMdbEnv, aColumn, &yarn)) ? NS_ERROR_FAILURE : NS_OK;
}

// Writes the value (when given) and its lower-cased copy; with no value the
// source cell already holds it.
nsresult nsAddrDatabase::AddLowercaseCopy(nsIMdbRow* aRow, mdb_token aSource, mdb_token aLower, const char* aValue) {
  nsCString value;
  if (aValue) {
    nsresult rv = AddStringColumn(aRow, aSource, aValue);
    if (NS_FAILED(rv)) return rv;
    value.Assign(aValue);
  } else {
    ReadString(aRow, aSource, value);
  }
  // The text goes through UTF-16 so that lower-casing works on characters and not on single bytes
  // of a UTF-8 sequence.
  nsString lower = NS_ConvertUTF8toUTF16(value);
  ToLowerCase(lower);
  return AddStringColumn(aRow, aLower, lower);
}

NS_IMETHODIMP nsAddrDatabase::AddPrimaryEmail(nsIMdbRow* aRow, const char* aValue) {
  // A null must not get through: AddLowercaseCopy would take it to mean that the source cell is
  // already written, and would copy whatever is there.
  NS_ENSURE_ARG_POINTER(aValue);
  return AddLowercaseCopy(aRow, mPrimaryEmailColumnToken, mLowerPrimaryEmailColumnToken, aValue);
}
NS_IMETHODIMP nsAddrDatabase::AddListName(nsIMdbRow* aRow, const char* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  return AddLowercaseCopy(aRow, mListNameColumnToken, mLowerListNameColumnToken, aValue);
}
NS_IMETHODIMP nsAddrDatabase::AddListNickName(nsIMdbRow* aRow, const char* aValue) {
  return AddStringColumn(aRow, mListNickNameColumnToken, aValue);
}
NS_IMETHODIMP nsAddrDatabase::AddListDescription(nsIMdbRow* aRow, const char* aValue) {
  return AddStringColumn(aRow, mListDescriptionColumnToken, aValue);
}
NS_IMETHODIMP nsAddrDatabase::AddPreferMailFormat(nsIMdbRow* aRow, uint32_t aValue) {
  return AddIntColumn(aRow, mPreferMailFormatColumnToken, aValue);
}
NS_IMETHODIMP nsAddrDatabase::AddPopularityIndex(nsIMdbRow* aRow, uint32_t aValue) {
  return AddIntColumn(aRow, mPopularityIndexColumnToken, aValue);
}
NS_IMETHODIMP nsAddrDatabase::AddAllowRemoteContent(nsIMdbRow* aRow, PRBool aValue) {
  return AddIntColumn(aRow, mAllowRemoteContentColumnToken, aValue ? 1 : 0);
}
NS_IMETHODIMP nsAddrDatabase::AddListTotalAddresses(nsIMdbRow* aRow, uint32_t aCount) {
  return AddIntColumn(aRow, mListTotalColumnToken, aCount);
}

// Answers 0 when there is no row or its oid cannot be read, so a 0 here need not name a row.
uint32_t nsAddrDatabase::RowID(nsIMdbRow* aRow) {
  mdbOid oid{0, 0};
  if (!aRow || NS_FAILED(aRow->GetOid(mMdbEnv, &oid))) return 0;
  return oid.mOid_Id;
}

// Visits the rows of a table in order while aVisit (row, oid) says true.
template <class F>
void nsAddrDatabase::ForEachRow(nsIMdbTable* aTable, F&& aVisit) {
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  // Without a table or cursor no row is visited and the caller's variables keep their starting
  // values. Callers that want to cut rows or change lists collect the rows first and do the work
  // after the walk, so that the cursor does not run over a table that is changing.
  if (aTable) aTable->GetTableRowCursor(mMdbEnv, -1, getter_AddRefs(cursor));
  while (cursor) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = 0;
    if (NS_FAILED(cursor->NextRow(mMdbEnv, getter_AddRefs(row), &pos)) || !row) break;
    mdbOid oid{};
    row->GetOid(mMdbEnv, &oid);
    if (!aVisit(row.get(), oid)) break;
  }
}

// ---------------------------------------------------------------------------
// Rows and record keys.

NS_IMETHODIMP nsAddrDatabase::GetNewRow(nsIMdbRow** aRow) {
  NS_ENSURE_ARG_POINTER(aRow);
  *aRow = nullptr;
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  // The new row belongs to the store but to no table yet. It becomes part of the book, or of the
  // deletion records, once it is added to that table.
  return mMdbStore->NewRow(mMdbEnv, mCardRowScopeToken, aRow);
}

NS_IMETHODIMP nsAddrDatabase::GetNewListRow(nsIMdbRow** aRow) {
  NS_ENSURE_ARG_POINTER(aRow);
  *aRow = nullptr;
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  return mMdbStore->NewRow(mMdbEnv, mListRowScopeToken, aRow);
}

// Gives the row the next key, adds it to the book table and saves the counter in the data row. The
// counter is raised first, so afterwards mLastRecordKey is the key just given;
// CreateNewCardAndAddToDB reads it from there.
nsresult nsAddrDatabase::AddRecordKeyColumnToRow(nsIMdbRow* aRow) {
  if (!aRow || !mMdbPabTable || !mMdbStore) return NS_ERROR_NULL_POINTER;
  CheckRecordKeys();
  AddIntColumn(aRow, mRecordKeyColumnToken, ++mLastRecordKey);
  nsresult rv = NoteChange(mMdbPabTable)->AddRow(mMdbEnv, aRow);
  if (NS_FAILED(rv)) return NS_ERROR_FAILURE;
  mdbOid oid{mDataRowScopeToken, kDataRowId};
  nsCOMPtr<nsIMdbRow> dataRow;
  mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(dataRow));
  // No data row: InitLastRecKey makes one. The new row is already in the table, so its key is
  // counted when the largest is looked for.
  if (!dataRow) return InitLastRecKey();
  AddIntColumn(dataRow, mLastRecordKeyColumnToken, mLastRecordKey);
  NoteChange(mMdbPabTable)->AddRow(mMdbEnv, dataRow);
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::AddCardRowToDB(nsIMdbRow* aRow) {
  NS_ENSURE_ARG_POINTER(aRow);
  if (!mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  if (NS_FAILED(NoteChange(mMdbPabTable)->AddRow(mMdbEnv, aRow))) return NS_ERROR_FAILURE;
  return AddRecordKeyColumnToRow(aRow);
}

// Success does not promise a row: callers test both the code and the pointer, since an id that the
// store does not know can come back as null.
nsresult nsAddrDatabase::GetRowForCardID(uint32_t aRowID, nsIMdbRow** aRow) {
  *aRow = nullptr;
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  mdbOid oid{mCardRowScopeToken, aRowID};
  return mMdbStore->GetRow(mMdbEnv, &oid, aRow);
}

// ---------------------------------------------------------------------------
// Cards.

nsresult nsAddrDatabase::WriteCardToRow(nsIAbCard* aCard, nsIMdbRow* aRow) {
  if (!aCard || !aRow) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  if (dbCard) {
    // The card learns its table and row before the cells are written. Later calls such as
    // GetCardValue, EditCard and DeleteCard find the row through this id.
    dbCard->SetDbTableID(kPabTableId);
    dbCard->SetDbRowID(RowID(aRow));
  }
  nsString value;
// The value is cleared before each getter, so a getter that fails leaves an empty string and not
// the previous property. Empty values are written too, which is how a property emptied on the card
// also empties its cell.
#define TW_WRITE(_name, _token) \
  value.clear();                \
  aCard->Get##_name(value);     \
  AddStringColumn(aRow, _token, value);
  TW_WRITE(FirstName, mFirstNameColumnToken)
  TW_WRITE(LastName, mLastNameColumnToken)
  TW_WRITE(PhoneticFirstName, mPhoneticFirstNameColumnToken)
  TW_WRITE(PhoneticLastName, mPhoneticLastNameColumnToken)
  TW_WRITE(DisplayName, mDisplayNameColumnToken)
  TW_WRITE(NickName, mNickNameColumnToken)
  value.clear();
  aCard->GetPrimaryEmail(value);
  if (!value.IsEmpty()) AddPrimaryEmail(aRow, NS_ConvertUTF16toUTF8(value).get());
  uint32_t number = 0;
  aCard->GetPreferMailFormat(&number);
  bool numbersWritten = false;
// The three numbers go in right after the first string of this list, which keeps the cells in the
// order in which InitMDBInfo makes their tokens. The flag makes sure this happens once.
#define TW_WRITE_LATER(_name, _column)                                  \
  if (!numbersWritten) {                                                \
    TW_WRITE(_name, m##_name##ColumnToken)                              \
    AddPreferMailFormat(aRow, number);                                  \
    number = 0;                                                         \
    aCard->GetPopularityIndex(&number);                                 \
    AddPopularityIndex(aRow, number);                                   \
    PRBool allow = PR_FALSE;                                            \
    aCard->GetAllowRemoteContent(&allow);                               \
    AddAllowRemoteContent(aRow, allow);                                 \
    numbersWritten = true;                                              \
  } else {                                                              \
    TW_WRITE(_name, m##_name##ColumnToken)                              \
  }
  TW_ADDRDB_STRING_SETTERS_2(TW_WRITE_LATER)
#undef TW_WRITE_LATER
#undef TW_WRITE
  number = 0;
  aCard->GetLastModifiedDate(&number);
  AddIntColumn(aRow, mLastModDateColumnToken, number);
  return NS_OK;
}

// All of a row's cells in one call, each to its property by its column; an
// empty or absent value leaves the property alone. The answer says whether
// the row has a record key.
NS_IMETHODIMP nsAddrDatabase::InitCardFromRow(nsIAbCard* aCard, nsIMdbRow* aRow) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aRow);
  return InitCardFromRowCells(aCard, aRow, nullptr);
}

// Without aCard, a new card of the book's own class is made, once the row's
// cells are read, into *aMade: its strings take the stored bytes in one step
// in the card's own allocation instead of a setter and a string per value (a
// row holds each column once, so each property comes once).
nsresult nsAddrDatabase::InitCardFromRowCells(nsIAbCard* aCard, nsIMdbRow* aRow, nsAbMDBCard** aMade) {
  constexpr mdb_count kInline = 96;
  mdbCellAlias inlineCells[kInline];
  std::vector<mdbCellAlias> moreCells;
  mdbCellAlias* cells = inlineCells;
  mdb_count count = 0;
  nsresult rv = mMdbEnv ? aRow->AliasCells(mMdbEnv, cells, kInline, &count) : NS_ERROR_NULL_POINTER;
  // A row with more than 96 cells is asked for again with a buffer of the size just reported. The
  // count is then held to that size, so the loops below cannot run past the vector even if the
  // second call reports more.
  if (NS_SUCCEEDED(rv) && count > kInline) {
    moreCells.resize(count);
    cells = moreCells.data();
    rv = aRow->AliasCells(mMdbEnv, cells, count, &count);
    count = std::min<mdb_count>(count, mdb_count(moreCells.size()));
  }
  if (NS_FAILED(rv)) count = 0;  // a new card is still made, empty
  nsAbCardStrings::UTF8Batch strings;
  // The numbers, by -what - 2, set once the card is there.
  uint32_t numbers[kCardNumberCount];
  // One bit for each entry of numbers that has been filled. The array itself is not initialised,
  // so an entry may be read only after its bit was tested.
  unsigned hasNumber = 0;
  // The column table, held here: the stores below could be taken to change it.
  const int16_t* columns = mCardColumns.data();
  const size_t columnCount = mCardColumns.size();
  const mdb_token columnBase = mCardColumnBase;
  auto take = [&](const mdbCellAlias& c) __attribute__((always_inline)) {
    mdb_token at = c.mCellAlias_Column - columnBase;  // below the base wraps past the end
    // With a table, a token outside it comes back as kCardColumnNone; without one, columnCount is
    // 0 and each token goes through the search in the list.
    int16_t what = at < columnCount ? columns[at] : CardColumnFor(c.mCellAlias_Column);
    if (what == kCardColumnNone || !c.mCellAlias_Buf) return;
    const char* bytes = static_cast<const char*>(c.mCellAlias_Buf);
    if (what >= 0) {
      if (!aCard) {
        strings.Add(what, bytes, c.mCellAlias_Fill);
      } else {
        nsString value;
        AppendUTF8toUTF16(bytes, c.mCellAlias_Fill, value);
        (aCard->*kCardStringSetters[what])(value);
      }
      return;
    }
    // Maps the codes -2 to -6 onto 0 to 4; kCardColumnLastModifiedDate, for instance, is -5 and
    // goes to entry 3.
    int index = -what - 2;
    numbers[index] = ParseHex(bytes, c.mCellAlias_Fill);
    hasNumber |= 1u << index;
  };
  // Most of a row's cells are empty (the format keeps them): passed over on
  // their lengths alone, two at a time.
  const mdbCellAlias* cell = cells;
  for (const mdbCellAlias* pairsEnd = cells + (count & ~mdb_count(1)); cell != pairsEnd; cell += 2) {
    // The two lengths combined with a bitwise or are zero only if both are zero, so one test
    // passes over two empty cells.
    if (!(cell[0].mCellAlias_Fill | cell[1].mCellAlias_Fill)) continue;
    if (cell[0].mCellAlias_Fill) take(cell[0]);
    if (cell[1].mCellAlias_Fill) take(cell[1]);
  }
  // With an odd count the pair loop stops one short: for 7 cells it covers 6 and leaves the
  // pointer on the last one, which is handled here.
  if (count & 1 && cell->mCellAlias_Fill) take(*cell);

  nsAbMDBCard* made = nullptr;
  if (!aCard) {
    char* room = nullptr;
    // The room for the strings is computed from the whole batch and allocated together with the
    // card, which is why the cells are gathered before the card is made. The pointer goes out as a
    // plain one; MakeCardFromRow takes hold of it with an nsCOMPtr.
    made = nsAbMDBCard::NewWithRoom(nsAbCardStrings::RoomFor(strings), &room);
    made->AddStringsFromUTF8(strings, room);
    aCard = made;
    *aMade = made;
  }
  auto has = [&](int16_t aWhat) { return hasNumber & (1u << (-aWhat - 2)); };
  auto number = [&](int16_t aWhat) { return numbers[-aWhat - 2]; };
  if (has(kCardColumnPreferMailFormat)) aCard->SetPreferMailFormat(number(kCardColumnPreferMailFormat));
  if (has(kCardColumnPopularityIndex)) aCard->SetPopularityIndex(number(kCardColumnPopularityIndex));
  if (has(kCardColumnAllowRemoteContent)) aCard->SetAllowRemoteContent(number(kCardColumnAllowRemoteContent) != 0);
  if (has(kCardColumnLastModifiedDate)) aCard->SetLastModifiedDate(number(kCardColumnLastModifiedDate));
  // A row without a record key makes the call fail, but the properties read so far stay set.
  // MakeCardFromRow ignores this answer, since deletion records have no key and still need a card.
  if (!has(kCardColumnRecordKey)) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  if (made) {
    made->SetKey(number(kCardColumnRecordKey));
  } else {
    nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
    if (dbCard) dbCard->SetKey(number(kCardColumnRecordKey));
  }
  return NS_OK;
}

nsresult nsAddrDatabase::MakeCardFromRow(nsIMdbRow* aRow, nsIAbCard** aCard) {
  return MakeCardFromRow(aRow, RowID(aRow), aCard);
}

nsresult nsAddrDatabase::MakeCardFromRow(nsIMdbRow* aRow, mdb_id aRowID, nsIAbCard** aCard) {
  *aCard = nullptr;
  if (!aRow) return NS_ERROR_NULL_POINTER;
  // The book's own card class, made directly: a book enumerated makes one
  // per row, and the contract's look-up would cost more than the card.
  nsAbMDBCard* made = nullptr;
  InitCardFromRowCells(nullptr, aRow, &made);
  nsCOMPtr<nsIAbCard> card = made;  // holds it
  // The card is marked as belonging to the book table whatever table the row came from. Callers
  // working on deletion records set the table id again afterwards.
  made->SetDbTableID(kPabTableId);
  made->SetDbRowID(aRowID);
  made->SetAbDatabase(this);
  card.forget(aCard);
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::CreateNewCardAndAddToDB(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) {
  NS_ENSURE_ARG_POINTER(aCard);
  if (!mMdbStore || !mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = GetNewRow(getter_AddRefs(row));
  if (NS_FAILED(rv) || !row) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  WriteCardToRow(aCard, row);
  rv = AddRecordKeyColumnToRow(row);
  if (NS_FAILED(rv)) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  // Works because AddRecordKeyColumnToRow left the key it gave out in mLastRecordKey. Another key
  // given out between the two calls would put the wrong one on the card.
  if (dbCard) dbCard->SetKey(mLastRecordKey);
  if (NS_FAILED(NoteChange(mMdbPabTable)->AddRow(mMdbEnv, row))) return NS_ERROR_FAILURE;
  if (aNotify) NotifyCardEntryChange(kAbEntryInserted, aCard, aParent);
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::EditCard(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) {
  NS_ENSURE_ARG_POINTER(aCard);
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  // Set before WriteCardToRow, which takes the date from the card, so that the card object and its
  // row agree on it.
  aCard->SetLastModifiedDate(Now());
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  uint32_t rowID = 0;
  if (dbCard) dbCard->GetDbRowID(&rowID);
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = GetRowForCardID(rowID, getter_AddRefs(row));
  if (NS_FAILED(rv)) return rv;
  // A card whose row does not exist is not an error, but nothing is written and no listener is
  // told.
  if (!row) return NS_OK;
  rv = WriteCardToRow(aCard, row);
  if (NS_FAILED(rv)) return rv;
  if (aNotify) NotifyCardEntryChange(kAbEntryChanged, aCard, aParent);
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::ContainsCard(nsIAbCard* aCard, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  if (!mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  PRBool isList = PR_FALSE;
  aCard->GetIsMailList(&isList);
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  uint32_t rowID = 0;
  if (dbCard) dbCard->GetDbRowID(&rowID);
  // Lists have ids in a scope of their own. Without this choice a list card could be taken for an
  // ordinary card that happens to have the same number.
  mdbOid oid{isList ? mListRowScopeToken : mCardRowScopeToken, rowID};
  mdb_bool has = PR_FALSE;
  nsresult rv = mMdbPabTable->HasOid(mMdbEnv, &oid, &has);
  *aResult = has;
  return rv;
}

NS_IMETHODIMP nsAddrDatabase::GetCardCount(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = 0;
  if (!mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  mdb_count count = 0;
  nsresult rv = mMdbPabTable->GetCount(mMdbEnv, &count);
  if (NS_FAILED(rv)) return rv;
  *aCount = count ? count - 1 : 0;
  return NS_OK;
}

nsresult nsAddrDatabase::GetDeletedCardsTable(nsIMdbTable** aTable) {
  *aTable = nullptr;
  // Fetched at the first request and kept. A book that never had a deletion may lack the table;
  // the call still answers NS_OK and gives null, so callers test the pointer.
  if (!mMdbDeletedCardsTable && mMdbStore) {
    mdbOid oid{mCardRowScopeToken, kDeletedCardsTableId};
    mMdbStore->GetTable(mMdbEnv, &oid, getter_AddRefs(mMdbDeletedCardsTable));
  }
  NS_IF_ADDREF(*aTable = mMdbDeletedCardsTable);
  return NS_OK;
}

nsresult nsAddrDatabase::CreateDeletedCardsTable() {
  nsCOMPtr<nsIMdbTable> table;
  GetDeletedCardsTable(getter_AddRefs(table));
  if (table) return NS_OK;
  mdbOid oid{mCardRowScopeToken, kDeletedCardsTableId};
  nsresult rv = mMdbStore->NewTableWithOid(mMdbEnv, &oid, mDeletedCardsTableKind, PR_TRUE, nullptr,
                                           getter_AddRefs(mMdbDeletedCardsTable));
  if (NS_FAILED(rv) || !mMdbDeletedCardsTable) return NS_ERROR_FAILURE;
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::PurgeDeletedCardTable() {
  nsCOMPtr<nsIMdbTable> table;
  GetDeletedCardsTable(getter_AddRefs(table));
  if (!table) return NS_OK;
  mdb_count count = 0;
  table->GetCount(mMdbEnv, &count);
  // Up to 49 records are kept however old they are; age counts only beyond that number.
  if (count <= kMaxDeletedCards) return NS_OK;
  uint32_t now = Now();
  // With a clock at 20,000,000 the limit is 4,275,200, and records dated before it go. A clock
  // earlier than the purge age would wrap around in the subtraction, so the limit becomes 0 and
  // nothing is old enough.
  uint32_t cutoff = now > kPurgeAgeSeconds ? now - kPurgeAgeSeconds : 0;
  // Oldest first: stop at the first record too young (or undated) to go.
  std::vector<nsCOMPtr<nsIMdbRow>> expired;
  ForEachRow(table, [&](nsIMdbRow* aRow, const mdbOid&) {
    uint32_t date = 0;
    ReadUInt32(aRow, mLastModDateColumnToken, &date);
    if (!date || date >= cutoff) return false;
    expired.push_back(nsCOMPtr<nsIMdbRow>(aRow));
    return true;
  });
  for (auto& row : expired) {
    NoteChange(row)->CutAllColumns(mMdbEnv);
    NoteChange(table)->CutRow(mMdbEnv, row);
  }
  return NS_OK;
}

// Keeps the names, primary address and time of deletion in a new row of the deleted cards table,
// and the PalmRecId value if the card has one. It reads cells of the card's own row, so it has to
// run before DeleteCard empties that row.
nsresult nsAddrDatabase::RecordDeletedCard(nsIAbCard* aCard, nsIMdbRow** aRow) {
  *aRow = nullptr;
  nsresult rv = CreateDeletedCardsTable();
  if (NS_FAILED(rv)) return rv;
  PurgeDeletedCardTable();
  nsCOMPtr<nsIMdbRow> row;
  rv = GetNewRow(getter_AddRefs(row));
  if (NS_FAILED(rv) || !row) return NS_ERROR_FAILURE;
  // Added to the deletion table only. The record has the same scope as live cards, so a store-wide
  // search can find it, which is why FindRowByValue checks its matches against this table.
  if (NS_FAILED(NoteChange(mMdbDeletedCardsTable)->AddRow(mMdbEnv, row))) return NS_ERROR_FAILURE;
  nsString value;
  aCard->GetFirstName(value);
  AddStringColumn(row, mFirstNameColumnToken, value);
  aCard->GetLastName(value);
  AddStringColumn(row, mLastNameColumnToken, value);
  aCard->GetDisplayName(value);
  AddStringColumn(row, mDisplayNameColumnToken, value);
  aCard->GetPrimaryEmail(value);
  if (!value.IsEmpty()) AddPrimaryEmail(row, NS_ConvertUTF16toUTF8(value).get());
  AddIntColumn(row, mLastModDateColumnToken, Now());
  PRUnichar* palmID = nullptr;
  GetCardValue(aCard, "PalmRecId", &palmID);
  if (palmID && *palmID) {
    nsCOMPtr<nsIAbCard> record;
    // SetCardValue finds its row through a card's row id, so the new row is wrapped in a card of
    // its own just for this call.
    MakeCardFromRow(row, getter_AddRefs(record));
    nsCOMPtr<nsIAbMDBCard> dbRecord = do_QueryInterface(record);
    if (dbRecord) {
      dbRecord->SetDbTableID(kDeletedCardsTableId);
      SetCardValue(record, "PalmRecId", palmID, PR_FALSE);
    }
  }
  NS_Free(palmID);
  row.forget(aRow);
  Commit(kAbLargeCommit);
  return NS_OK;
}

// Works in a fixed order: settle the key counter, write the deletion record, cut the row from the
// book, empty its cells, then take the card out of the lists. A row that is not in the store
// counts as already deleted and answers NS_OK without a notice.
NS_IMETHODIMP nsAddrDatabase::DeleteCard(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) {
  NS_ENSURE_ARG_POINTER(aCard);
  if (!mMdbPabTable || !mMdbEnv || !mMdbStore) return NS_ERROR_NULL_POINTER;
  PRBool isList = PR_FALSE;
  aCard->GetIsMailList(&isList);
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  uint32_t rowID = 0;
  if (dbCard) dbCard->GetDbRowID(&rowID);
  mdbOid oid{isList ? mListRowScopeToken : mCardRowScopeToken, rowID};
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(row));
  if (NS_FAILED(rv)) return rv;
  if (!row) return NS_OK;
  CheckRecordKeys();  // while the row still counts
  nsCOMPtr<nsIMdbRow> record;
  RecordDeletedCard(aCard, getter_AddRefs(record));
  // The row's second address is about to go with its cells. CutAllColumns does not pass through
  // AddStringColumn, so the index has to be marked here.
  mSecondEmailIndexValid = false;
  // Cut from the book first: a row the book does not hold keeps its cells.
  rv = NoteChange(mMdbPabTable)->CutRow(mMdbEnv, row);
  if (NS_SUCCEEDED(rv)) rv = NoteChange(row)->CutAllColumns(mMdbEnv);
  if (NS_FAILED(rv)) {
    // The card stays: its deletion record must not claim otherwise.
    if (record && mMdbDeletedCardsTable) {
      NoteChange(record)->CutAllColumns(mMdbEnv);
      NoteChange(mMdbDeletedCardsTable)->CutRow(mMdbEnv, record);
    }
    return NS_ERROR_FAILURE;
  }
  // Member cells of a list name card rows by number. Running this for a deleted list would throw
  // out a card that merely has the same number in its own scope.
  if (!isList) RemoveCardFromAllLists(rowID);
  if (aNotify) NotifyCardEntryChange(kAbEntryDeleted, aCard, aParent);
  return NS_OK;
}

// Answers NS_OK with a null value when the row, the column or a non-empty cell is missing, so
// callers test the value and not only the code. The string is a new allocation that the caller
// frees with NS_Free, as RecordDeletedCard does.
NS_IMETHODIMP nsAddrDatabase::GetCardValue(nsIAbCard* aCard, const char* aName, PRUnichar** aValue) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aName);
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = nullptr;
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  uint32_t rowID = 0;
  if (dbCard) dbCard->GetDbRowID(&rowID);
  nsCOMPtr<nsIMdbRow> row;
  GetRowForCardID(rowID, getter_AddRefs(row));
  if (!row) return NS_OK;
  mdb_token token = 0;
  // Only a column the store already knows can hold a value.
  if (NS_FAILED(mMdbStore->QueryToken(mMdbEnv, aName, &token)) || !token) return NS_OK;
  nsCString value;
  if (NS_FAILED(ReadString(row, token, value))) return NS_OK;
  *aValue = ToNewUnicode(NS_ConvertUTF8toUTF16(value));
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsAddrDatabase::SetCardValue(nsIAbCard* aCard, const char* aName, const PRUnichar* aValue,
                                           PRBool aNotify) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aName);
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  uint32_t rowID = 0;
  if (dbCard) dbCard->GetDbRowID(&rowID);
  nsCOMPtr<nsIMdbRow> row;
  GetRowForCardID(rowID, getter_AddRefs(row));
  if (!row) return NS_OK;
  mdb_token token = 0;
  // StringToToken makes the column if the store does not know it yet, unlike the QueryToken used
  // for reading, so a value can be stored under a new name.
  nsresult rv = mMdbStore->StringToToken(mMdbEnv, aName, &token);
  if (NS_FAILED(rv)) return rv;
  return AddStringColumn(row, token, nsString(aValue));
}

NS_IMETHODIMP nsAddrDatabase::GetDeletedCardList(nsIArray** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMdbTable> table;
  GetDeletedCardsTable(getter_AddRefs(table));
  ForEachRow(table, [&](nsIMdbRow* aRow, const mdbOid&) {
    nsCOMPtr<nsIAbCard> card;
    MakeCardFromRow(aRow, getter_AddRefs(card));
    nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(card);
    // MakeCardFromRow has marked the card as one of the book's; this corrects it so that the card
    // names the table it really came from.
    if (dbCard) dbCard->SetDbTableID(kDeletedCardsTableId);
    if (card) array->AppendElement(card, PR_FALSE);
    return true;
  });
  NS_ADDREF(*aResult = array);
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::GetDeletedCardCount(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = 0;
  nsCOMPtr<nsIMdbTable> table;
  GetDeletedCardsTable(getter_AddRefs(table));
  mdb_count count = 0;
  if (table) table->GetCount(mMdbEnv, &count);
  *aCount = count;
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Lookups.

nsresult nsAddrDatabase::FindRowByValue(const nsAString& aValue, mdb_token aColumn, mdb_scope aScope,
                                        nsIMdbRow** aRow) {
  *aRow = nullptr;
  if (!mMdbStore || !mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  NS_ConvertUTF16toUTF8 utf8(aValue);
  mdbYarn yarn = InYarn(utf8.get(), utf8.Length());
  mdbOid oid{0, mdb_id(-1)};
  nsCOMPtr<nsIMdbRow> row;
  // The search covers the whole store and not just the book table, so a match is only a candidate.
  // It is a quick way to the usual case; a search that finds nothing ends here without the walk
  // below.
  mMdbStore->FindRow(mMdbEnv, aScope, aColumn, &yarn, &oid, getter_AddRefs(row));
  if (!row) return NS_ERROR_FAILURE;
  // A card match is accepted if it is not a deletion record. Matches in other scopes, such as
  // lists, always go on to the walk, which proves that the row is in the book.
  if (aScope == mCardRowScopeToken) {
    nsCOMPtr<nsIMdbTable> deleted;
    GetDeletedCardsTable(getter_AddRefs(deleted));
    mdb_bool isDeleted = PR_FALSE;
    if (deleted) deleted->HasRow(mMdbEnv, row, &isDeleted);
    if (!isDeleted) {
      row.forget(aRow);
      return NS_OK;
    }
  }
  // The engine's match may be a deletion record or a list elsewhere: walk
  // the book for the first live row of the scope.
  nsCOMPtr<nsIMdbRow> match;
  ForEachRow(mMdbPabTable, [&](nsIMdbRow* aCandidate, const mdbOid& aOid) {
    nsCString value;
    // The comparison is exact, byte by byte. For a search that ignores case, the caller has to
    // pass lower-cased text together with a column that holds lower-cased copies.
    if (aOid.mOid_Scope == aScope && NS_SUCCEEDED(ReadString(aCandidate, aColumn, value)) && value == utf8)
      match = aCandidate;
    // Going on only while nothing was found makes the first match in table order win.
    return !match;
  });
  if (!match) return NS_ERROR_FAILURE;
  match.forget(aRow);
  return NS_OK;
}

nsresult nsAddrDatabase::GetRowFromAttribute(const char* aName, const char* aUTF8Value, PRBool aCaseInsensitive,
                                             nsIMdbRow** aRow) {
  *aRow = nullptr;
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  mdb_token token = 0;
  nsresult rv = mMdbStore->StringToToken(mMdbEnv, aName, &token);
  if (NS_FAILED(rv)) return rv;
  nsString value = NS_ConvertUTF8toUTF16(aUTF8Value);
  // Only the value sought is lower-cased, not the cells, so a search without regard to case works
  // on a column such as LowercasePrimaryEmail.
  if (aCaseInsensitive) ToLowerCase(value);
  return FindRowByValue(value, token, mCardRowScopeToken, aRow);
}

NS_IMETHODIMP nsAddrDatabase::GetCardFromAttribute(nsIAbDirectory* aDirectory, const char* aName,
                                                   const char* aValue, PRBool aCaseInsensitive, nsIAbCard** aCard) {
  NS_ENSURE_ARG_POINTER(aName);
  NS_ENSURE_ARG_POINTER(aValue);
  NS_ENSURE_ARG_POINTER(aCard);
  *aCard = nullptr;
  mCurrentDirectory = aDirectory;
  nsCOMPtr<nsIMdbRow> row;
  if (NS_SUCCEEDED(GetRowFromAttribute(aName, aValue, aCaseInsensitive, getter_AddRefs(row))) && row)
    return MakeCardFromRow(row, aCard);
  // No match is not an error: the caller gets NS_OK and a null card.
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::FindRowByCard(nsIAbCard* aCard, nsIMdbRow** aRow) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aRow);
  nsString email;
  aCard->GetPrimaryEmail(email);
  return FindRowByValue(email, mPrimaryEmailColumnToken, mCardRowScopeToken, aRow);
}

nsresult nsAddrDatabase::FindCardBySecondEmail(const nsAString& aAddress, nsIAbCard** aCard) {
  *aCard = nullptr;
  if (!mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  // The index is built by one walk over the cards at the first search, so a run of searches costs
  // one walk. AddStringColumn and DeleteCard mark it as out of date.
  if (!mSecondEmailIndexValid) {
    mSecondEmailIndex.clear();
    ForEachRow(mMdbPabTable, [&](nsIMdbRow* aRow, const mdbOid& aOid) {
      nsCString value;
      if (aOid.mOid_Scope != mCardRowScopeToken || NS_FAILED(ReadString(aRow, mSecondEmailColumnToken, value)))
        return true;
      nsString lower = NS_ConvertUTF8toUTF16(value);
      ToLowerCase(lower);
      mSecondEmailIndex.emplace(lower, aOid.mOid_Id);  // the first in table order wins
      return true;
    });
    mSecondEmailIndexValid = true;
  }
  nsString lower(aAddress);
  ToLowerCase(lower);
  auto found = mSecondEmailIndex.find(lower);
  if (found == mSecondEmailIndex.end()) return NS_OK;
  nsCOMPtr<nsIMdbRow> row;
  GetRowForCardID(found->second, getter_AddRefs(row));
  mdb_bool live = PR_FALSE;
  // The index stores row ids and not rows, so the row is fetched again and must still be in the
  // book table. If not, the answer is the same as for an unknown address: NS_OK and no card.
  if (row) mMdbPabTable->HasRow(mMdbEnv, row, &live);
  if (!live) return NS_OK;
  return MakeCardFromRow(row, aCard);
}

NS_IMETHODIMP nsAddrDatabase::FindMailListbyUnicodeName(const PRUnichar* aName, PRBool* aExists) {
  NS_ENSURE_ARG_POINTER(aName);
  NS_ENSURE_ARG_POINTER(aExists);
  *aExists = PR_FALSE;
  nsString lower(aName);
  ToLowerCase(lower);
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = FindRowByValue(lower, mLowerListNameColumnToken, mListRowScopeToken, getter_AddRefs(row));
  *aExists = NS_SUCCEEDED(rv) && row;
  // A name that is not there gives both PR_FALSE and an error code, so callers cannot treat the
  // failure code as a sign of trouble with the store.
  return *aExists ? NS_OK : NS_ERROR_FAILURE;
}

// ---------------------------------------------------------------------------
// Mailing lists.

nsresult nsAddrDatabase::ListMemberColumn(uint32_t aPos, mdb_token* aToken) {
  // "Address" and the ten digits of the largest position need 18 characters with the terminator.
  // This helper makes the column if it is new and is meant for writing; the readers use
  // QueryToken, so that reading a list with a very large total does not fill the store with new
  // column names.
  char name[24];
  snprintf(name, sizeof name, "Address%u", aPos);
  return mMdbStore->StringToToken(mMdbEnv, name, aToken);
}

nsresult nsAddrDatabase::GetListAddressTotal(nsIMdbRow* aListRow, uint32_t* aTotal) {
  *aTotal = 0;
  return ReadUInt32(aListRow, mListTotalColumnToken, aTotal);
}

// The card row that member cell Address<aPos> names, or null.
nsresult nsAddrDatabase::GetAddressRowByPos(nsIMdbRow* aListRow, uint32_t aPos, nsIMdbRow** aCardRow) {
  *aCardRow = nullptr;
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  mdb_token column = 0;
  char name[24];
  snprintf(name, sizeof name, "Address%u", aPos);
  if (NS_FAILED(mMdbStore->QueryToken(mMdbEnv, name, &column)) || !column) return NS_ERROR_FAILURE;
  uint32_t rowID = 0;
  nsresult rv = ReadUInt32(aListRow, column, &rowID);
  if (NS_FAILED(rv)) return rv;
  // The two kinds of nothing differ: a missing column or cell was a failure above and marks the
  // end of the list, while a cell that names a card the store no longer has can give success and a
  // null row, which callers step over.
  return GetRowForCardID(rowID, aCardRow);
}

nsresult nsAddrDatabase::BuildListURI(uint32_t aRowID, nsCString& aURI) {
  aURI.clear();
  int32_t type = 0;
  if (mCurrentDirectory) mCurrentDirectory->GetDirType(&type);
  nsCString leaf;
  if (mDbPath) mDbPath->GetNativeLeafName(leaf);
  aURI.Assign(type == kAbIMDirectory ? "divo-abimdirectory://" : "divo-abmdbdirectory://");
  aURI.Append(leaf);
  AppendPrintf(aURI, "/MailList%u", aRowID);
  return NS_OK;
}

nsresult nsAddrDatabase::MakeListCard(nsIMdbRow* aListRow, nsIAbCard** aCard) {
  *aCard = nullptr;
  uint32_t rowID = RowID(aListRow);
  nsresult rv;
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABMDBCARD_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString value;
  if (NS_SUCCEEDED(ReadString(aListRow, mListNameColumnToken, value))) {
    // A list has one name, which serves as both display name and last name of its card; the
    // description takes the place of the notes.
    card->SetDisplayName(NS_ConvertUTF8toUTF16(value));
    card->SetLastName(NS_ConvertUTF8toUTF16(value));
  }
  if (NS_SUCCEEDED(ReadString(aListRow, mListNickNameColumnToken, value)))
    card->SetNickName(NS_ConvertUTF8toUTF16(value));
  if (NS_SUCCEEDED(ReadString(aListRow, mListDescriptionColumnToken, value)))
    card->SetNotes(NS_ConvertUTF8toUTF16(value));
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(card);
  uint32_t key = 0;
  if (dbCard) {
    if (NS_SUCCEEDED(ReadUInt32(aListRow, mRecordKeyColumnToken, &key))) dbCard->SetKey(key);
    dbCard->SetDbTableID(kPabTableId);
    dbCard->SetDbRowID(rowID);
    dbCard->SetAbDatabase(this);
  }
  card->SetIsMailList(PR_TRUE);
  // The URI depends on the directory that is being worked on, so a list card made before
  // mCurrentDirectory is set has no URI.
  if (mCurrentDirectory) {
    nsCString uri;
    BuildListURI(rowID, uri);
    card->SetMailListURI(uri.get());
  }
  card.forget(aCard);
  return NS_OK;
}

nsresult nsAddrDatabase::LoadListFromRow(nsIAbDirectory* aList, nsIMdbRow* aListRow) {
  nsCString value;
  if (NS_SUCCEEDED(ReadString(aListRow, mListNameColumnToken, value)))
    aList->SetDirName(NS_ConvertUTF8toUTF16(value));
  if (NS_SUCCEEDED(ReadString(aListRow, mListNickNameColumnToken, value)))
    aList->SetListNickName(NS_ConvertUTF8toUTF16(value));
  if (NS_SUCCEEDED(ReadString(aListRow, mListDescriptionColumnToken, value)))
    aList->SetDescription(NS_ConvertUTF8toUTF16(value));
  nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(aList);
  uint32_t total = 0;
  GetListAddressTotal(aListRow, &total);
  // A hostile total costs only the cells that are present.
  for (uint32_t pos = 1; pos <= total; pos++) {
    mdb_token column = 0;
    char name[24];
    snprintf(name, sizeof name, "Address%u", pos);
    if (NS_FAILED(mMdbStore->QueryToken(mMdbEnv, name, &column)) || !column) break;
    uint32_t rowID = 0;
    if (NS_FAILED(ReadUInt32(aListRow, column, &rowID))) break;
    nsCOMPtr<nsIMdbRow> cardRow;
    if (NS_FAILED(GetRowForCardID(rowID, getter_AddRefs(cardRow)))) break;
    // A member whose card is gone is passed over and the rest still load. A missing column or
    // cell, by contrast, ended the loop above, because positions are filled without gaps.
    if (!cardRow) continue;
    nsCOMPtr<nsIAbCard> card;
    MakeCardFromRow(cardRow, getter_AddRefs(card));
    if (card && dbList) dbList->AddToAddressList(card);
  }
  return NS_OK;
}

nsresult nsAddrDatabase::MakeListDirectory(nsIMdbRow* aListRow, nsIAbDirectory** aList) {
  *aList = nullptr;
  nsCOMPtr<nsIAbMDBDirectory> parent = do_QueryInterface(mCurrentDirectory);
  // The list is made as a child of mCurrentDirectory, which therefore has to be a database
  // directory. GetMailingListsFromDB and CreateABList set it before they call this.
  if (!parent) return NS_ERROR_NULL_POINTER;
  uint32_t rowID = RowID(aListRow);
  nsCString uri;
  BuildListURI(rowID, uri);
  nsCOMPtr<nsIAbDirectory> child;
  nsresult rv = parent->AddDirectory(uri.get(), getter_AddRefs(child));
  if (NS_FAILED(rv) || !child) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIAbMDBDirectory> dbChild = do_QueryInterface(child);
  uint32_t known = 0;
  if (dbChild) dbChild->GetDbRowID(&known);
  // A child that already carries this row id has been loaded before. Loading it again would add
  // its members to the address list a second time. The id is set last, after the list has been
  // filled.
  if (dbChild && known != rowID) {
    child->SetIsMailList(PR_TRUE);
    LoadListFromRow(child, aListRow);
    dbChild->SetDbRowID(rowID);
  }
  parent->AddMailListToDirectory(child);
  child.forget(aList);
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::GetMailingListsFromDB(nsIAbDirectory* aParent) {
  if (!mMdbPabTable || !mMdbEnv) return NS_ERROR_FAILURE;
  mCurrentDirectory = aParent;
  ForEachRow(mMdbPabTable, [&](nsIMdbRow* aRow, const mdbOid& aOid) {
    nsCOMPtr<nsIAbDirectory> list;
    if (aOid.mOid_Scope == mListRowScopeToken) MakeListDirectory(aRow, getter_AddRefs(list));
    return true;
  });
  return NS_OK;
}

// Writes one member of a list. The list stores no address, just the row id of a card in the book,
// so the card is looked up by primary address and created if missing. A card without an address
// cannot be a member and is passed over with NS_OK.
NS_IMETHODIMP nsAddrDatabase::AddListCardColumnsToRow(nsIAbCard* aCard, nsIMdbRow* aListRow, uint32_t aPosition,
                                                      nsIAbCard** aStoredCard, PRBool aInList,
                                                      nsIAbDirectory* aList, nsIAbDirectory* aParent) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aListRow);
  if (aStoredCard) *aStoredCard = nullptr;
  if (!mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsString email;
  aCard->GetPrimaryEmail(email);
  if (email.IsEmpty()) return NS_OK;
  nsCOMPtr<nsIMdbRow> cardRow;
  FindRowByValue(email, mPrimaryEmailColumnToken, mCardRowScopeToken, getter_AddRefs(cardRow));
  bool isNew = false;
  if (!cardRow) {
    GetNewRow(getter_AddRefs(cardRow));
    if (!cardRow) return NS_ERROR_NULL_POINTER;
    AddPrimaryEmail(cardRow, NS_ConvertUTF16toUTF8(email).get());
    AddCardRowToDB(cardRow);
    isNew = true;
  }
  nsString name;
  aCard->GetDisplayName(name);
  // A display name on the incoming card replaces the one stored in the book; an empty one leaves
  // the stored name as it is.
  if (!name.IsEmpty()) {
    AddStringColumn(cardRow, mDisplayNameColumnToken, name);
    NoteChange(mMdbPabTable)->AddRow(mMdbEnv, cardRow);
  }
  nsCOMPtr<nsIAbCard> stored;
  MakeCardFromRow(cardRow, getter_AddRefs(stored));
  if (isNew) {
    NotifyCardEntryChange(kAbEntryInserted, stored, aList);
    if (aParent) NotifyCardEntryChange(kAbEntryInserted, stored, aParent);
  } else if (aInList) {
    NotifyCardEntryChange(kAbEntryChanged, aCard, aList);
  } else {
    // The card exists in the book but is new to the list, so the book has not changed. Just the
    // list object is told, and only if it is registered as a listener.
    nsCOMPtr<nsIAddrDBListener> listListener = do_QueryInterface(aList);
    if (listListener && mListeners.Contains(listListener))
      listListener->OnCardEntryChange(kAbEntryInserted, aCard, aList);
  }
  mdb_token column = 0;
  ListMemberColumn(aPosition, &column);
  AddIntColumn(aListRow, column, RowID(cardRow));
  if (aStoredCard) stored.forget(aStoredCard);
  return NS_OK;
}

nsresult nsAddrDatabase::WriteListToRow(nsIAbDirectory* aList, nsIMdbRow* aListRow, nsIAbDirectory* aParent) {
  if (!aList || !aListRow) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(aList);
  if (dbList) dbList->SetDbRowID(RowID(aListRow));
  nsString value;
  aList->GetDirName(value);
  if (!value.IsEmpty()) AddListName(aListRow, NS_ConvertUTF16toUTF8(value).get());
  value.clear();
  aList->GetListNickName(value);
  AddStringColumn(aListRow, mListNickNameColumnToken, value);
  value.clear();
  aList->GetDescription(value);
  AddStringColumn(aListRow, mListDescriptionColumnToken, value);
  nsCOMPtr<nsIMutableArray> members;
  aList->GetAddressLists(getter_AddRefs(members));
  uint32_t length = 0;
  if (members) members->GetLength(&length);
  std::vector<nsCOMPtr<nsIAbCard>> cards(length);
  uint32_t withAddress = 0;
  // The first pass counts the members with an address, since that is the total to store; the
  // second writes them. The cards are kept in between, so both passes see the same objects.
  for (uint32_t i = 0; i < length; i++) {
    members->QueryElementAt(i, NS_GET_IID(nsIAbCard), getter_AddRefs(cards[i]));
    nsString email;
    if (cards[i]) cards[i]->GetPrimaryEmail(email);
    if (!email.IsEmpty()) withAddress++;
  }
  AddListTotalAddresses(aListRow, withAddress);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < length; i++) {
    if (!cards[i]) continue;
    nsString email;
    cards[i]->GetPrimaryEmail(email);
    if (email.IsEmpty()) continue;
    PRBool inList = PR_FALSE;
    aList->HasCard(cards[i], &inList);
    nsCOMPtr<nsIAbCard> stored;
    // The position moves on only for members that are written, so it has no gaps. With three
    // members of which the second has no address, the total is 2 and the others become Address1
    // and Address2.
    AddListCardColumnsToRow(cards[i], aListRow, ++pos, getter_AddRefs(stored), inList, aList, aParent);
    // Puts the card made from the book's row in place of the one supplied, so that the members in
    // memory carry the row ids that later removals search for.
    if (stored) members->ReplaceElementAt(stored, i, PR_FALSE);
  }
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::CreateMailListAndAddToDB(nsIAbDirectory* aList, PRBool aNotify,
                                                       nsIAbDirectory* aParent) {
  NS_ENSURE_ARG_POINTER(aList);
  if (!mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = GetNewListRow(getter_AddRefs(row));
  if (NS_FAILED(rv) || !row) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // Runs before the record key is given. Members that are new to the book get their keys inside
  // this call, so the list's key follows theirs.
  WriteListToRow(aList, row, aParent);
  if (NS_FAILED(AddRecordKeyColumnToRow(row))) return NS_ERROR_FAILURE;
  if (NS_FAILED(NoteChange(mMdbPabTable)->AddRow(mMdbEnv, row))) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIAbCard> listCard;
  MakeListCard(row, getter_AddRefs(listCard));
  NotifyCardEntryChange(kAbEntryInserted, listCard, aParent);
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::EditMailList(nsIAbDirectory* aList, nsIAbCard* aListCard, PRBool aNotify) {
  NS_ENSURE_ARG_POINTER(aList);
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(aList);
  uint32_t rowID = 0;
  if (dbList) dbList->GetDbRowID(&rowID);
  mdbOid oid{mListRowScopeToken, rowID};
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(row));
  if (NS_FAILED(rv)) return rv;
  // A list without a row is accepted silently: nothing is written and nobody is told.
  if (!row) return NS_OK;
  WriteListToRow(aList, row, aList);
  if (aNotify) {
    NotifyListEntryChange(kAbEntryChanged, aList);
    if (aListCard) NotifyCardEntryChange(kAbEntryChanged, aListCard, aList);
  }
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::DeleteMailList(nsIAbDirectory* aList) {
  NS_ENSURE_ARG_POINTER(aList);
  if (!mMdbStore || !mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(aList);
  uint32_t rowID = 0;
  if (dbList) dbList->GetDbRowID(&rowID);
  mdbOid oid{mListRowScopeToken, rowID};
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(row));
  if (NS_FAILED(rv)) return rv;
  if (!row) return NS_OK;
  // Lists have record keys as well. If this row holds the largest one, the counter has to learn of
  // it before the cells are gone, or the key could be given out again.
  CheckRecordKeys();
  rv = NoteChange(row)->CutAllColumns(mMdbEnv);
  nsresult cut = NoteChange(mMdbPabTable)->CutRow(mMdbEnv, row);
  return NS_FAILED(rv) || NS_FAILED(cut) ? NS_ERROR_FAILURE : NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::ContainsMailList(nsIAbDirectory* aList, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aList);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  if (!mMdbPabTable || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(aList);
  uint32_t rowID = 0;
  if (dbList) dbList->GetDbRowID(&rowID);
  mdbOid oid{mListRowScopeToken, rowID};
  mdb_bool has = PR_FALSE;
  if (NS_FAILED(mMdbPabTable->HasOid(mMdbEnv, &oid, &has))) return NS_ERROR_FAILURE;
  *aResult = has;
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::CreateNewListCardAndAddToDB(nsIAbDirectory* aList, uint32_t aListRowID,
                                                          nsIAbCard* aCard, PRBool aNotify) {
  NS_ENSURE_ARG_POINTER(aList);
  NS_ENSURE_ARG_POINTER(aCard);
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  mdbOid oid{mListRowScopeToken, aListRowID};
  nsCOMPtr<nsIMdbRow> listRow;
  mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(listRow));
  if (!listRow) return NS_OK;
  nsCOMPtr<nsIMutableArray> members;
  nsresult rv = aList->GetAddressLists(getter_AddRefs(members));
  if (NS_FAILED(rv)) return rv;
  nsString email;
  aCard->GetPrimaryEmail(email);
  uint32_t length = 0;
  if (members) members->GetLength(&length);
  for (uint32_t i = 0; i < length; i++) {
    nsCOMPtr<nsIAbCard> member;
    rv = members->QueryElementAt(i, NS_GET_IID(nsIAbCard), getter_AddRefs(member));
    if (NS_FAILED(rv)) return rv;
    PRBool equal = PR_FALSE;
    member->Equals(aCard, &equal);
    nsString memberEmail;
    member->GetPrimaryEmail(memberEmail);
    // A card that equals a member, or has the same primary address, is taken as already on the
    // list. The call then succeeds without a change and without a notice.
    if (equal || memberEmail == email) return NS_OK;
  }
  uint32_t total = 0;
  GetListAddressTotal(listRow, &total);
  // The new total is also the new member's position: a list of two gets a total of 3 and the cell
  // Address3.
  AddListTotalAddresses(listRow, ++total);
  nsCOMPtr<nsIAbCard> stored;
  AddListCardColumnsToRow(aCard, listRow, total, getter_AddRefs(stored), PR_TRUE, aList, nullptr);
  if (members) members->AppendElement(aCard, PR_FALSE);
  if (aNotify) NotifyCardEntryChange(kAbEntryInserted, aCard, aList);
  return NS_OK;
}

// Takes out the first cell that names the card and closes the gap with the last member, which
// keeps the positions free of holes but changes the order. Removing position 2 of 4 copies
// Address4 into Address2, cuts Address4 and sets the total to 3. The call succeeds even if the
// card is not on the list.
nsresult nsAddrDatabase::RemoveListMember(nsIMdbRow* aListRow, uint32_t aCardRowID) {
  uint32_t total = 0;
  GetListAddressTotal(aListRow, &total);
  for (uint32_t pos = 1; pos <= total; pos++) {
    mdb_token column = 0;
    char name[24];
    snprintf(name, sizeof name, "Address%u", pos);
    if (NS_FAILED(mMdbStore->QueryToken(mMdbEnv, name, &column)) || !column) break;
    uint32_t rowID = 0;
    if (NS_FAILED(ReadUInt32(aListRow, column, &rowID))) break;
    if (rowID != aCardRowID) continue;
    mdb_token lastColumn = 0;
    ListMemberColumn(total, &lastColumn);
    // For the last member there is nothing to move; cutting its column is enough.
    if (pos != total) {
      uint32_t lastID = 0;
      ReadUInt32(aListRow, lastColumn, &lastID);
      AddIntColumn(aListRow, column, lastID);
    }
    NoteChange(aListRow)->CutColumn(mMdbEnv, lastColumn);
    AddListTotalAddresses(aListRow, total - 1);
    return NS_OK;
  }
  return NS_OK;
}

nsresult nsAddrDatabase::RemoveCardFromAllLists(uint32_t aCardRowID) {
  if (!mMdbPabTable) return NS_ERROR_NULL_POINTER;
  // The rows are collected with strong references before any is changed, so the cursor has
  // finished by the time the member cells are rewritten.
  std::vector<nsCOMPtr<nsIMdbRow>> lists;
  ForEachRow(mMdbPabTable, [&](nsIMdbRow* aRow, const mdbOid& aOid) {
    if (aOid.mOid_Scope == mListRowScopeToken) lists.push_back(nsCOMPtr<nsIMdbRow>(aRow));
    return true;
  });
  for (auto& row : lists) RemoveListMember(row, aCardRowID);
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::DeleteCardFromMailList(nsIAbDirectory* aList, nsIAbCard* aCard, PRBool aNotify) {
  NS_ENSURE_ARG_POINTER(aList);
  NS_ENSURE_ARG_POINTER(aCard);
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(aList);
  uint32_t listRowID = 0;
  if (dbList) dbList->GetDbRowID(&listRowID);
  mdbOid oid{mListRowScopeToken, listRowID};
  nsCOMPtr<nsIMdbRow> listRow;
  nsresult rv = mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(listRow));
  if (NS_FAILED(rv)) return rv;
  // Unlike EditMailList, a list without a row is an error here, and no notice is sent.
  if (!listRow) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  uint32_t cardRowID = 0;
  if (dbCard) dbCard->GetDbRowID(&cardRowID);
  rv = RemoveListMember(listRow, cardRowID);
  if (NS_SUCCEEDED(rv) && aNotify) NotifyCardEntryChange(kAbEntryDeleted, aCard, aList);
  return rv;
}

NS_IMETHODIMP nsAddrDatabase::AddLdifListMember(nsIMdbRow* aListRow, const char* aValue) {
  NS_ENSURE_ARG_POINTER(aListRow);
  NS_ENSURE_ARG_POINTER(aValue);
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  uint32_t total = 0;
  GetListAddressTotal(aListRow, &total);
  // Takes the text after "mail=" up to the end, so "cn=A,mail=X" gives "X". A value without that
  // mark loses its first four characters, and one of four or fewer names nobody.
  const char* mail = strstr(aValue, "mail=");
  nsCString address;
  if (mail)
    address.Assign(mail + 5);
  else if (strlen(aValue) > 4)
    address.Assign(aValue + 4);
  if (address.IsEmpty()) return NS_OK;  // nothing names a member
  nsCOMPtr<nsIMdbRow> cardRow;
  FindRowByValue(NS_ConvertUTF8toUTF16(address), mPrimaryEmailColumnToken, mCardRowScopeToken,
                 getter_AddRefs(cardRow));
  // An address that is not in the book is left out and the total stays as it was. During an import
  // the cards therefore have to be stored before the lists that name them.
  if (!cardRow) return NS_OK;
  mdb_token column = 0;
  ListMemberColumn(total + 1, &column);
  AddIntColumn(aListRow, column, RowID(cardRow));
  return AddListTotalAddresses(aListRow, total + 1);
}

NS_IMETHODIMP nsAddrDatabase::CreateABList(nsIMdbRow* aListRow) {
  NS_ENSURE_ARG_POINTER(aListRow);
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString leaf;
  if (mDbPath) mDbPath->GetNativeLeafName(leaf);
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(nsCString("divo-abmdbdirectory://") + leaf, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectory> book = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  // MakeListDirectory takes the parent and the URI from this member, so it has to point at the
  // book first. The directory is found through its URI, which is the scheme followed by the file's
  // leaf name.
  mCurrentDirectory = book;
  nsCOMPtr<nsIAbDirectory> child;
  rv = MakeListDirectory(aListRow, getter_AddRefs(child));
  nsCOMPtr<nsIAbMDBDirectory> dbBook = do_QueryInterface(book);
  if (child && dbBook) dbBook->NotifyDirItemAdded(child);
  return rv;
}

// ---------------------------------------------------------------------------
// Enumerators.

namespace {
// Walks the book table with a look-ahead of one row. HasMoreElements may be called any number of
// times without moving on, and GetNext works without it, since both go through LookAhead and share
// the row held in mNext.
class nsAbCardsEnumerator final : public nsISimpleEnumerator {
 public:
  NS_DECL_ISUPPORTS
  explicit nsAbCardsEnumerator(nsAddrDatabase* aDb) : mDb(aDb), mHold(aDb) {}

  // The look-ahead takes the next card or list row from the cursor and keeps
  // it for GetNext: one step of the cursor a card.
  NS_IMETHOD HasMoreElements(PRBool* aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = PR_FALSE;
    nsresult rv = LookAhead();
    if (NS_FAILED(rv)) return rv;
    *aResult = mNext != nullptr;
    return NS_OK;
  }

  NS_IMETHOD GetNext(nsISupports** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    if (NS_FAILED(LookAhead()) || !mNext) return NS_ERROR_FAILURE;
    // Moving the row out leaves mNext empty, which is what makes the next LookAhead take another
    // step. mNextOid is still valid here and saves asking the row for its id again.
    nsCOMPtr<nsIMdbRow> row = std::move(mNext);
    nsCOMPtr<nsIAbCard> card;
    if (mNextOid.mOid_Scope == mDb->ListScope())
      mDb->MakeListCard(row, getter_AddRefs(card));
    else
      mDb->MakeCardFromRow(row, mNextOid.mOid_Id, getter_AddRefs(card));
    if (!card) return NS_ERROR_FAILURE;
    nsIAbCard* raw = nullptr;
    card.forget(&raw);
    *aResult = raw;
    return NS_OK;
  }

 private:
  ~nsAbCardsEnumerator() = default;
  // Finds the next card or list row unless one is held; none at the end. A
  // row of a scope a book does not have fails, now and on every later call.
  nsresult LookAhead() {
    if (mNext) return NS_OK;
    if (mBroken) return NS_ERROR_FAILURE;
    // Asked for on each step rather than kept: a database that was closed in the meantime has no
    // table, and the walk then fails instead of using an old one.
    nsIMdbTable* table = mDb->GetPabTable();
    if (!table) return NS_ERROR_NULL_POINTER;
    if (!mCursor) table->GetTableRowCursor(mDb->GetEnv(), -1, getter_AddRefs(mCursor));
    if (!mCursor) return NS_ERROR_FAILURE;
    for (;;) {
      nsCOMPtr<nsIMdbRow> row;
      mdb_pos pos = -1;
      // The end of the table is a success with mNext still null. HasMoreElements turns that into
      // PR_FALSE and GetNext into a failure.
      if (NS_FAILED(mCursor->NextRow(mDb->GetEnv(), getter_AddRefs(row), &pos)) || !row) return NS_OK;
      mdbOid oid{};
      row->GetOid(mDb->GetEnv(), &oid);
      // The data row is not an entry of the book and is stepped over here, so callers never see
      // it.
      if (oid.mOid_Scope == mDb->DataScope()) continue;
      if (oid.mOid_Scope != mDb->CardScope() && oid.mOid_Scope != mDb->ListScope()) {
        mBroken = true;
        return NS_ERROR_FAILURE;
      }
      mNext = std::move(row);
      mNextOid = oid;
      return NS_OK;
    }
  }

  // The plain pointer gives access to the class's own methods, which the interface lacks; mHold
  // beside it is the reference that keeps the database alive as long as the enumerator.
  nsAddrDatabase* mDb;
  nsCOMPtr<nsIAddrDatabase> mHold;
  nsCOMPtr<nsIMdbTableRowCursor> mCursor;
  nsCOMPtr<nsIMdbRow> mNext;  // the row GetNext gives next, when looked at
  mdbOid mNextOid{};
  bool mBroken = false;
};
NS_IMPL_ISUPPORTS(nsAbCardsEnumerator, nsISimpleEnumerator)

// Members by position; stops at the first missing Address<i>, as loading
// a list does, so a hostile total costs only the cells present.
class nsAbListMembersEnumerator final : public nsISimpleEnumerator {
 public:
  NS_DECL_ISUPPORTS
  nsAbListMembersEnumerator(nsAddrDatabase* aDb, nsIMdbRow* aListRow) : mDb(aDb), mHold(aDb), mListRow(aListRow) {
    mDb->GetListAddressTotal(aListRow, &mTotal);
  }

  NS_IMETHOD HasMoreElements(PRBool* aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = PR_FALSE;
    // mPos counts the positions already used up. Positions whose card no longer exists are used up
    // here, but the one that is found is not, so asking again gives the same answer until GetNext
    // takes it.
    while (mPos < mTotal) {
      nsCOMPtr<nsIMdbRow> row;
      nsresult rv = mDb->GetAddressRowByPos(mListRow, mPos + 1, getter_AddRefs(row));
      if (NS_FAILED(rv)) {
        mTotal = mPos;  // no such cell: the list ends here
        return NS_OK;
      }
      if (row) {
        *aResult = PR_TRUE;
        return NS_OK;
      }
      mPos++;
    }
    return NS_OK;
  }

  NS_IMETHOD GetNext(nsISupports** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    PRBool more = PR_FALSE;
    HasMoreElements(&more);
    if (!more) return NS_ERROR_FAILURE;
    // HasMoreElements stopped just before a position with a card, so one step reaches it.
    // Positions count from 1: starting at 0, the first member read is Address1.
    mPos++;
    nsCOMPtr<nsIMdbRow> row;
    mDb->GetAddressRowByPos(mListRow, mPos, getter_AddRefs(row));
    nsCOMPtr<nsIAbCard> card;
    nsresult rv = mDb->MakeCardFromRow(row, getter_AddRefs(card));
    if (NS_FAILED(rv)) return rv;
    nsIAbCard* raw = nullptr;
    card.forget(&raw);
    *aResult = raw;
    return NS_OK;
  }

 private:
  ~nsAbListMembersEnumerator() = default;
  nsAddrDatabase* mDb;
  nsCOMPtr<nsIAddrDatabase> mHold;
  nsCOMPtr<nsIMdbRow> mListRow;
  uint32_t mTotal = 0;
  uint32_t mPos = 0;
};
NS_IMPL_ISUPPORTS(nsAbListMembersEnumerator, nsISimpleEnumerator)
}  // namespace

NS_IMETHODIMP nsAddrDatabase::EnumerateCards(nsIAbDirectory* aDirectory, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!mMdbPabTable) return NS_ERROR_NULL_POINTER;
  // Kept in the database and not in the enumerator: list cards read it when they are made, so
  // their URIs follow whichever directory was set last.
  mCurrentDirectory = aDirectory;
  NS_ADDREF(*aResult = new nsAbCardsEnumerator(this));
  return NS_OK;
}

NS_IMETHODIMP nsAddrDatabase::EnumerateListAddresses(nsIAbDirectory* aList, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aList);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!mMdbStore || !mMdbEnv) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(aList);
  uint32_t rowID = 0;
  if (dbList) dbList->GetDbRowID(&rowID);
  mdbOid oid{mListRowScopeToken, rowID};
  nsCOMPtr<nsIMdbRow> listRow;
  nsresult rv = mMdbStore->GetRow(mMdbEnv, &oid, getter_AddRefs(listRow));
  if (NS_FAILED(rv)) return rv;
  // A list whose row is not in the store is an error, whereas a list with a row but no members
  // gives an enumerator that ends at once.
  if (!listRow) return NS_ERROR_NULL_POINTER;
  mCurrentDirectory = aList;
  NS_ADDREF(*aResult = new nsAbListMembersEnumerator(this, listRow));
  return NS_OK;
}
