// The folder base over real summaries and a real tree in a scratch
// directory, through a small folder kind ("twtest") the tests register;
// the server is a fake until incoming servers exist.
#include <sys/stat.h>
#include "SessionTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgFolderCache.h"
#include "nsIInputStream.h"
#include "nsIPrompt.h"
#include "nsIMsgFolderCompactor.h"
#include "nsIMsgRetentionSettings.h"
#include "nsClock.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStringStream.h"
#include "nsMsgUtils.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailSession.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBFolder.h"
#include "nsMsgDBModule.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIJunkMailPlugin.h"
#include "nsISpamSettings.h"
#include "nsMimeCodecModule.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchCore.h"
#include "nsVirtualFolderChangeListener.h"
#include "nsRDFResource.h"
#include "nsMsgMailNewsUrl.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"

namespace {

// Leaves `nsISupports` to the derived class. The included text supplies the remaining interface
// methods, so `FakeServer` overrides just what these tests need. An interface method added later
// has to be covered by that text or by the fake, or `new FakeServer()` stops compiling.
class StubIncomingServer : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

class StubFilterList : public nsIMsgFilterList {
 public:
#include "nsIMsgFilterList_stubs.inc"
};

// Records what a folder asks of a server's filters.
class RecordingFilterList final : public StubFilterList {
 public:
  // The private destructor below goes with this: the object has to live on the heap, and its last
  // `Release` deletes it. Hold it in an `nsCOMPtr`, as the tests do.
  NS_DECL_ISUPPORTS
  NS_IMETHOD MatchOrChangeFilterTarget(const nsACString& aOldUri, const nsACString& aNewUri, PRBool aCaseInsensitive,
                                       PRBool* aFound) override {
    mAsked.push_back(std::string(nsCString(aOldUri).get()) + " -> " + nsCString(aNewUri).get() +
                     (aCaseInsensitive ? " (any case)" : " (exact)"));
    *aFound = mFound;
    // Success even without a match: whether a filter pointed at the folder is told through
    // `aFound` alone.
    return NS_OK;
  }
  // The count goes up before the result is chosen, so a save made to fail through `mSaveResult` is
  // counted too.
  NS_IMETHOD SaveToDefaultFile() override {
    ++mSaves;
    return mSaveResult;
  }
  std::vector<std::string> mAsked;
  // The answer scripted for a match, whatever URIs are asked about. A test sets it before the
  // rename or the lookup.
  PRBool mFound = PR_FALSE;
  int mSaves = 0;
  nsresult mSaveResult = NS_OK;

 private:
  ~RecordingFilterList() override = default;
};
NS_IMPL_ISUPPORTS(RecordingFilterList, nsIMsgFilterList)

class StubSpamSettings : public nsISpamSettings {
 public:
#include "nsISpamSettings_stubs.inc"
};

class FakeSpamSettings final : public StubSpamSettings {
 public:
  // Counting and `QueryInterface` are defined by the `NS_IMPL_ISUPPORTS` line after the class. An
  // interface not listed there cannot be reached through `QueryInterface`, even if the class
  // inherits it.
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetLevel(int32_t* aValue) override {
    *aValue = mLevel;
    return NS_OK;
  }
  // The switch is derived from the list: a non-empty `mWhiteList` turns white-listing on, so a
  // test cannot set the two inconsistently.
  NS_IMETHOD GetUseWhiteList(PRBool* aValue) override {
    *aValue = !mWhiteList.empty();
    return NS_OK;
  }
  NS_IMETHOD GetWhiteListAbURI(nsACString& aValue) override {
    aValue.Assign(mWhiteList.c_str());
    return NS_OK;
  }
  // High enough for the classifier to run in the junk test; that test sets 0 to show that the
  // level alone stops it.
  int32_t mLevel = 100;
  std::string mWhiteList;

 private:
  ~FakeSpamSettings() override = default;
};
NS_IMPL_ISUPPORTS(FakeSpamSettings, nsISpamSettings)

class StubJunkPlugin : public nsIJunkMailPlugin {
 public:
#include "nsIJunkMailPlugin_stubs.inc"
};

// Records what it is asked to classify.
class RecordingJunkPlugin final : public StubJunkPlugin {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Shutdown() override { return NS_OK; }
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  // An untrained classifier is one of the cases in which the folder must not classify anything, so
  // tests flip `mTrained` to reach that path.
  NS_IMETHOD GetUserHasClassified(PRBool* aResult) override {
    *aResult = mTrained;
    return NS_OK;
  }
  // Each call adds one inner vector, which lets a test tell one batch of four messages from four
  // batches of one. The URIs are copied into strings, so the record does not depend on the
  // caller's array after the call.
  NS_IMETHOD ClassifyMessages(uint32_t aCount, const char** aURIs, nsIMsgWindow*,
                              nsIJunkMailClassificationListener* aListener) override {
    mBatches.emplace_back();
    for (uint32_t i = 0; i < aCount; ++i) mBatches.back().push_back(aURIs[i]);
    // Remembers just whether a listener was passed. It is never called back, so no classification
    // result ever arrives from this plugin.
    mHadListener = aListener != nullptr;
    return NS_OK;
  }
  PRBool mTrained = PR_TRUE;
  bool mHadListener = false;
  std::vector<std::vector<std::string>> mBatches;

 private:
  ~RecordingJunkPlugin() override = default;
};
// `nsIMsgFilterPlugin` is listed as well because the server hands the plugin out under that type,
// and a folder that wants the junk interface has to query between the two.
NS_IMPL_ISUPPORTS(RecordingJunkPlugin, nsIJunkMailPlugin, nsIMsgFilterPlugin)

class StubCard : public nsIAbCard {
 public:
#include "nsIAbCard_stubs.inc"
};
// Carries no data. In `FakeBook` the existence of a card is the whole answer: this address is
// known.
class PlainCard final : public StubCard {
 public:
  NS_DECL_ISUPPORTS

 private:
  ~PlainCard() override = default;
};
NS_IMPL_ISUPPORTS(PlainCard, nsIAbCard)

class StubMDBDirectory : public nsIAbMDBDirectory {
 public:
#include "nsIAbMDBDirectory_stubs.inc"
};

// An address book the RDF service hands out for "twab:" URIs; it knows
// the addresses in gKnownAddresses.
std::vector<std::string> gKnownAddresses;
// Two bases each bring their own `nsISupports`. Counting and identity are forwarded to
// `nsRDFResource`, and the interface map adds just `nsIAbMDBDirectory`, so there is one reference
// count and one identity for the object.
class FakeBook final : public nsRDFResource, public StubMDBDirectory {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD CardForEmailAddress(const nsACString& aAddress, nsIAbCard** aCard) override {
    *aCard = nullptr;
    // Compares the whole address, case included. An address that is not listed gives `NS_OK` with
    // a null card, so callers have to look at the card and not at the result code.
    for (const auto& known : gKnownAddresses)
      if (known == nsCString(aAddress).get()) NS_ADDREF(*aCard = new PlainCard());
    return NS_OK;
  }

 private:
  ~FakeBook() override = default;
};
NS_IMPL_ADDREF_INHERITED(FakeBook, nsRDFResource)
NS_IMPL_RELEASE_INHERITED(FakeBook, nsRDFResource)
NS_INTERFACE_MAP_BEGIN(FakeBook)
  NS_INTERFACE_MAP_ENTRY(nsIAbMDBDirectory)
NS_INTERFACE_MAP_END_INHERITING(nsRDFResource)

nsresult FakeBookFactory(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  // Aggregation is refused before anything is allocated, with `*aResult` already null.
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  // The smart pointer holds the book across `QueryInterface`. If the query fails, leaving the
  // function frees the book; if it succeeds, `aResult` has its own reference and the book lives
  // on.
  nsCOMPtr<nsIRDFResource> book = static_cast<nsRDFResource*>(new FakeBook());
  return book->QueryInterface(aIID, aResult);
}

// One object plays the server for every folder of a test. The getters answer from public fields,
// so a test changes the server's behaviour by assigning a field between calls. The weak reference
// base lets a holder refer to the server without keeping it alive.
class FakeServer final : public StubIncomingServer, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetSpamSettings(nsISpamSettings** aSettings) override {
    // With `mSpam` unset the caller gets both a null pointer and a failure code, which is how a
    // server without spam settings looks. The plugin, filter list and root folder getters follow
    // the same pattern.
    NS_IF_ADDREF(*aSettings = mSpam);
    return mSpam ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD GetSpamFilterPlugin(nsIMsgFilterPlugin** aPlugin) override {
    NS_IF_ADDREF(*aPlugin = mJunk);
    return mJunk ? NS_OK : NS_ERROR_FAILURE;
  }
  nsCOMPtr<FakeSpamSettings> mSpam;
  nsCOMPtr<RecordingJunkPlugin> mJunk;
  // The server type that the folder asks for. The junk test switches it to "rss" to show that
  // feeds are not classified, then puts it back.
  std::string mType = "mailbox";
  // Checked apart from the list itself: a test sets this to false with a list in place and expects
  // that list not to be asked.
  NS_IMETHOD GetCanHaveFilters(PRBool* aValue) override {
    *aValue = mCanHaveFilters;
    return NS_OK;
  }
  NS_IMETHOD GetFilterList(nsIMsgWindow*, nsIMsgFilterList** aList) override {
    NS_IF_ADDREF(*aList = mFilters);
    return mFilters ? NS_OK : NS_ERROR_FAILURE;
  }
  PRBool mCanHaveFilters = PR_FALSE;
  nsCOMPtr<RecordingFilterList> mFilters;
  NS_IMETHOD GetType(nsACString& aType) override {
    aType.Assign(mType.c_str());
    return NS_OK;
  }
  // Top-level folders keep their files directly under this directory, so `mDir` has to be set
  // before the first folder asks for its path. `forget` hands the reference to the caller without
  // a release.
  NS_IMETHOD GetLocalPath(nsILocalFile** aPath) override {
    nsCOMPtr<nsILocalFile> path = LocalFile(mDir);
    path.forget(aPath);
    return NS_OK;
  }
  NS_IMETHOD GetRootMsgFolder(nsIMsgFolder** aFolder) override {
    NS_IF_ADDREF(*aFolder = mRoot);
    return mRoot ? NS_OK : NS_ERROR_FAILURE;
  }
  // The root folder's own name comes from here, not from its URI; ServerFolderAndParsedNames
  // compares against this text.
  NS_IMETHOD GetPrettyName(nsAString& aName) override {
    aName = u"Local Folders";
    return NS_OK;
  }
  NS_IMETHOD GetBiffState(uint32_t* aState) override {
    *aState = mBiff;
    return NS_OK;
  }
  // Stores the state without telling anyone, so tests set `mBiff` to a different value first and
  // then see whether the folder wrote to it.
  NS_IMETHOD SetBiffState(uint32_t aState) override {
    mBiff = aState;
    return NS_OK;
  }
  // A single field is both the switch and the limit: 0 means unlimited, while 4 means a limit is
  // on and is 4 KB, so a message of 1000 bytes fits and one of 5000 does not.
  NS_IMETHOD GetLimitOfflineMessageSize(PRBool* aValue) override {
    *aValue = mLimitKB > 0;
    return NS_OK;
  }
  NS_IMETHOD GetMaxMessageSize(int32_t* aSize) override {
    *aSize = mLimitKB;
    return NS_OK;
  }
  int32_t mLimitKB = 0;
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) override {
    *aLevel = mOfflineLevel;
    return NS_OK;
  }
  std::string mDir;
  // A raw pointer, so server and root do not keep each other alive. `SetUp` fills it after the
  // root exists and `TearDown` clears it; `GetRootMsgFolder` still gives each caller a counted
  // reference.
  nsIMsgFolder* mRoot = nullptr;  // the test holds it
  uint32_t mBiff = 1;
  int32_t mOfflineLevel = 0;

 private:
  ~FakeServer() override = default;
};
// `nsISupportsWeakReference` has to be listed, since weak pointers are obtained by querying for
// it.
NS_IMPL_ISUPPORTS(FakeServer, nsIMsgIncomingServer, nsISupportsWeakReference)

FakeServer* gServer = nullptr;
// The move (1 = first) that fails, 0 for none; and whether Delete fails.
int gFailMoveAt = 0;
// Calls of `MoveFileTo` so far. Nothing resets it between tests, so a test that injects a failure
// sets it to 0 just before the operation it wants to count.
int gMoves = 0;
// Makes `TestMailFolder::Delete` fail before it touches the disk. A test must set it back itself,
// since the flag is shared by the whole program.
bool gFailDelete = false;
// Not counted: the test's own `nsCOMPtr` keeps the cache alive, so this has to be null before that
// pointer goes. While it is null, folders find no cache at all.
nsIMsgFolderCache* gCache = nullptr;
// What the folders asked to have compacted, as text lines. The overrides in `TestMailFolder` write
// here and compact nothing.
std::vector<std::string> gCompactions;

// Any failure of `stat` counts as absent. Files and directories are treated alike, which lets the
// tests use it for stores, summaries and ".sbd" directories.
bool Exists(const std::string& aPath) {
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0;
}
// Replaces an existing file. Its directory has to exist, so "A.sbd/B" can be written only after a
// subfolder was added to A. The default text opens with the "From " line of a mailbox. A failed
// assertion here returns from this function and not from the calling test.
void Touch(const std::string& aPath, const char* aText = "From - Thu Jan  1 00:00:00 2026\n\nbody\n") {
  FILE* f = fopen(aPath.c_str(), "w");
  ASSERT_TRUE(f);
  fputs(aText, f);
  fclose(f);
}

class StubPrompt : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};
// Answers every question without a user. The texts go into two lists, alerts and questions, and
// the answers come from `mButton` and `mCheck`, which a test sets before the call that will
// prompt.
class RecordingPrompt final : public StubPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Alert(const PRUnichar*, const PRUnichar* aText) override {
    mAlerts.push_back(NS_ConvertUTF16toUTF8(nsDependentString(aText)).get());
    return NS_OK;
  }
  // Reports the number of the pressed button as it stands in `mButton`. The check box is optional
  // for this call, so its pointer may be null.
  NS_IMETHOD ConfirmEx(const PRUnichar*, const PRUnichar* aText, uint32_t aFlags, const PRUnichar*,
                       const PRUnichar*, const PRUnichar*, const PRUnichar*, PRBool* aCheckValue,
                       int32_t* aResult) override {
    mConfirms.push_back(NS_ConvertUTF16toUTF8(nsDependentString(aText)).get());
    mLastFlags = aFlags;
    if (aCheckValue) *aCheckValue = mCheck;
    *aResult = mButton;
    return NS_OK;
  }
  // Translates the same button number into yes or no: 0 is yes, anything else no. One setting of
  // `mButton` therefore serves both kinds of question.
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar* aText, PRBool* aResult) override {
    mConfirms.push_back(NS_ConvertUTF16toUTF8(nsDependentString(aText)).get());
    *aResult = mButton == 0;
    return NS_OK;
  }
  // Shows up in `mAlerts` next to plain alerts, so a count of alerts covers both. The box is set
  // to `mCheck` as if the user had ticked or cleared it.
  NS_IMETHOD AlertCheck(const PRUnichar*, const PRUnichar* aText, const PRUnichar*, PRBool* aCheckValue) override {
    mAlerts.push_back(NS_ConvertUTF16toUTF8(nsDependentString(aText)).get());
    *aCheckValue = mCheck;
    return NS_OK;
  }
  std::vector<std::string> mAlerts;
  std::vector<std::string> mConfirms;
  uint32_t mLastFlags = 0;
  // The default is the second button, so a question that a test did not expect is answered with
  // no.
  int32_t mButton = 1;
  PRBool mCheck = PR_FALSE;

 private:
  ~RecordingPrompt() override = default;
};
NS_IMPL_ISUPPORTS(RecordingPrompt, nsIPrompt)

class PromptDocShell final : public nsIDocShell {
 public:
  NS_DECL_ISUPPORTS
  explicit PromptDocShell(nsIPrompt* aPrompt) : mPrompt(aPrompt) {}
  // The prompt is a separate object, so `QueryInterface` could not find it; it is handed out here
  // with a reference for the caller. Requests for other interfaces fall back to what the shell
  // itself implements.
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    if (aIID.Equals(NS_GET_IID(nsIPrompt))) {
      NS_ADDREF(mPrompt.get());
      *aResult = mPrompt.get();
      return NS_OK;
    }
    return QueryInterface(aIID, aResult);
  }
  // Succeeds with a null window: the tests have no document window, and a caller must check the
  // pointer.
  NS_IMETHOD GetDOMWindow(nsIDOMWindow** aWindow) override {
    *aWindow = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetWindowType(nsAString& aType) override {
    aType.Truncate();
    return NS_OK;
  }
  NS_IMETHOD Stop() override { return NS_OK; }
  NS_IMETHOD GetStopCount(uint32_t* aCount) override {
    *aCount = 0;
    return NS_OK;
  }

 private:
  ~PromptDocShell() = default;
  nsCOMPtr<nsIPrompt> mPrompt;
};
// `nsIInterfaceRequestor` is listed so that code that queries the shell for it reaches
// `GetInterface`, and through it the recording prompt.
NS_IMPL_ISUPPORTS(PromptDocShell, nsIDocShell, nsIInterfaceRequestor)

// The small folder kind: summaries through the database service.
class TestMailFolder final : public nsMsgDBFolder {
 public:
  nsresult GetIncomingServerType(nsACString& aType) override {
    aType.Assign("none");
    return NS_OK;
  }
  nsresult CreateBaseMessageURI(const nsACString& aURI) override {
    mBaseMessageURI.Assign("twtest-message");
    mBaseMessageURI.Append(Substring(aURI, 6));
    return NS_OK;
  }
  // Opens the summary on first use and keeps it in `mDatabase`. After that, the folder hears of
  // header changes as a listener, which is how tests that write to the database directly still see
  // the folder's counts and notifications move.
  nsresult GetDatabase(nsIMsgWindow*) override {
    if (mDatabase) return NS_OK;
    nsresult rv;
    nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgDatabase> db;
    rv = service->OpenFolderDB(this, PR_TRUE, PR_TRUE, getter_AddRefs(db));
    // Judges by the database and not by the result code: a new summary without a store can come
    // back with a failure code and still be usable. A missing database always becomes a failure,
    // even if the service reported success.
    if (!db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    mDatabase = db;
    // Registered once, right after opening; the early return above keeps a second call from adding
    // the folder twice.
    mDatabase->AddListener(this);
    return NS_OK;
  }
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDb) override {
    nsresult rv = GetDatabase(nullptr);
    if (NS_FAILED(rv)) return rv;
    // The caller gets its own reference to the database, before the folder info is asked for. If
    // the info then fails, `aDb` is nevertheless filled.
    NS_ADDREF(*aDb = mDatabase);
    return mDatabase->GetDBFolderInfo(aInfo);
  }
  nsresult MoveFileTo(nsILocalFile* aFile, const nsACString& aNewLeafName) override {
    // Counts first, then compares, so the first move is number 1 and a setting of 0 never matches.
    // With 2, the first move happens, the second returns an error and leaves its file alone, and
    // the third reaches the real move again.
    if (++gMoves == gFailMoveAt) return NS_ERROR_FILE_ACCESS_DENIED;
    return nsMsgDBFolder::MoveFileTo(aFile, aNewLeafName);
  }
  NS_IMETHOD Delete() override {
    // Refuses before the database is closed or a file removed, so the folder's storage is complete
    // after the failure.
    if (gFailDelete) return NS_ERROR_FILE_ACCESS_DENIED;
    // The summary file is among the files removed below, so the database is closed first.
    ForceDBClosed();
    nsCOMPtr<nsILocalFile> path;
    nsresult rv = GetFilePath(getter_AddRefs(path));
    if (NS_FAILED(rv)) return rv;
    nsCString base;
    path->GetNativePath(base);
    // For a folder A this covers the store "A", the summary "A.msf" and the directory "A.sbd", the
    // last one with its contents. Files that do not exist are skipped, which is normal for a
    // folder that was added without a store.
    for (const char* suffix : {"", ".msf", ".sbd"}) {
      nsCOMPtr<nsILocalFile> file = LocalFile(std::string(base.get()) + suffix);
      PRBool exists = PR_FALSE;
      if (NS_SUCCEEDED(file->Exists(&exists)) && exists) file->Remove(PR_TRUE);
    }
    return NS_OK;
  }
  // Writes a line such as "all from big1: 3 local, offline no 0", so a test sees which folder was
  // asked and how many it was given. A null array counts as 0.
  NS_IMETHOD CompactAll(nsIUrlListener*, nsIMsgWindow*, nsISupportsArray* aFolders, PRBool aOffline,
                        nsISupportsArray* aOfflineFolders) override {
    uint32_t n = 0, m = 0;
    if (aFolders) aFolders->Count(&n);
    if (aOfflineFolders) aOfflineFolders->Count(&m);
    nsString name;
    GetName(name);
    gCompactions.push_back("all from " + std::string(NS_ConvertUTF16toUTF8(name).get()) + ": " +
                           std::to_string(n) + " local, offline " + (aOffline ? "yes " : "no ") + std::to_string(m));
    return NS_OK;
  }
  // Logs the request in place of the base class's work. OfflineStoresGoToTheOfflineCompactor
  // bypasses this override with a qualified call to test that base class code.
  NS_IMETHOD CompactAllOfflineStores(nsIMsgWindow*, nsISupportsArray* aFolders) override {
    uint32_t n = 0;
    if (aFolders) aFolders->Count(&n);
    gCompactions.push_back("offline stores: " + std::to_string(n));
    return NS_OK;
  }
  // Gives one server, or an empty list with success once `gServer` is null.
  nsresult GetAllServers(std::vector<nsCOMPtr<nsIMsgIncomingServer>>& aServers) override {
    if (gServer) aServers.emplace_back(gServer);
    return NS_OK;
  }
  nsresult GetFolderCache(nsIMsgFolderCache** aCache) override {
    // No cache is an ordinary state: most tests run that way, and folders then have to work from
    // their summaries.
    if (!gCache) return NS_ERROR_NOT_AVAILABLE;
    NS_ADDREF(*aCache = gCache);
    return NS_OK;
  }
  // Does not look at the URI, so all test folders belong to the one fake server. It fails when no
  // test is set up, because `TearDown` clears `gServer`.
  nsresult FindServerForURI(nsIMsgIncomingServer** aServer) override {
    if (!gServer) return NS_ERROR_FAILURE;
    NS_ADDREF(*aServer = gServer);
    return NS_OK;
  }
  // Tests look at the fields the interface does not show.
  using nsMsgDBFolder::mNumTotalMessages;
  using nsMsgDBFolder::mNumUnreadMessages;
  using nsMsgDBFolder::mCharset;
};

static nsresult TestFolderFactory(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  // Held as a folder while it is queried for the interface the caller wants; the RDF service asks
  // for a resource, which the same object also is.
  nsCOMPtr<nsIMsgFolder> folder = new TestMailFolder();
  return folder->QueryInterface(aIID, aResult);
}

const nsModuleComponentInfo kFolderKind[] = {
    {"twtest folders",
     {0x2b7f1a90, 0x6c3d, 0x4e8a, {0xb1, 0x55, 0x0f, 0x9e, 0x3c, 0x71, 0x28, 0xd4}},
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "twtest", TestFolderFactory, nullptr, nullptr},
    {"twab books",
     {0x5d2e8b31, 0x0c47, 0x4f1a, {0x9b, 0x63, 0x7e, 0x12, 0xa8, 0x40, 0xd5, 0x9c}},
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "twab", FakeBookFactory, nullptr, nullptr},
};
const nsModuleInfo kFolderKindModule = {"twtest folder kind", kFolderKind, NS_MODULE_COUNT(kFolderKind), nullptr};

// Gives each test a fresh scratch directory, a fake server and a root folder for it. The order of
// calls matters: the modules are registered once, `SetUp` publishes the server before it makes the
// root, and `TearDown` takes both away after the test's local objects are gone.
class FolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite derived from this class runs the same function again. The flag makes registration
    // happen once in the process.
    static bool registered = false;
    if (registered) return;
    registered = true;
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFolderKindModule));
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  }
  void SetUp() override {
    server = new FakeServer();
    server->mDir = ScratchDir("folders");
    // Published before the root folder is made, because folders find their server through
    // `gServer`.
    gServer = server;
    host = "twtest://nobody@" + server->mDir.substr(server->mDir.rfind('/') + 1);
    root = Folder(host.c_str());
    ASSERT_TRUE(root);
    // Possible only now that the root exists; from here on the server can lead back to it.
    server->mRoot = root;
    session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    ASSERT_TRUE(session);
  }
  void TearDown() override {
    // The test body has returned and its own pointer to the cache is gone, so the raw pointer has
    // to be dropped before the folders shut down.
    gCache = nullptr;
    // Shuts down the tree below the root too. The check is for a `SetUp` that stopped before there
    // was a root.
    if (root) root->Shutdown(PR_TRUE);
    server->mRoot = nullptr;
    gServer = nullptr;
  }
  // Asking twice for one URI gives the same object. The folder is not yet attached to a parent, so
  // tests that use this in place of `Add` call `SetParent` themselves. A resource that is no
  // folder comes back as null.
  static nsCOMPtr<nsIMsgFolder> Folder(const char* aURI) {
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    nsCOMPtr<nsIRDFResource> resource;
    EXPECT_EQ(NS_OK, rdf->GetResource(nsDependentCString(aURI), getter_AddRefs(resource)));
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
    return folder;
  }
  // `aExpected` lets a test state the failure it wants, such as `NS_MSG_FOLDER_EXISTS`; the
  // returned pointer is then of no use. The check does not stop the test, so callers that go on
  // with the child assert it.
  nsCOMPtr<nsIMsgFolder> Add(nsIMsgFolder* aParent, const char16_t* aName, nsresult aExpected = NS_OK) {
    nsCOMPtr<nsIMsgFolder> child;
    EXPECT_EQ(aExpected, aParent->AddSubfolder(nsString(aName), getter_AddRefs(child)));
    return child;
  }
  // A folder cache on aFile that the test's folders use until it ends.
  static nsCOMPtr<nsIMsgFolderCache> UseFolderCache(const std::string& aFile) {
    nsCOMPtr<nsIMsgFolderCache> cache = do_CreateInstance("@zoduvid.ezu/messenger/msgFolderCache;1");
    EXPECT_EQ(NS_OK, cache->Init(LocalFile(aFile)));
    // Just the raw pointer is stored. The caller must keep the returned `nsCOMPtr` for as long as
    // folders may ask for the cache.
    gCache = cache;
    return cache;
  }
  // A folder without a path gives the text "(none)", which matches no expected path and shows
  // clearly in a failure message.
  static std::string PathOf(nsIMsgFolder* aFolder) {
    nsCOMPtr<nsILocalFile> path;
    if (NS_FAILED(aFolder->GetFilePath(getter_AddRefs(path))) || !path) return "(none)";
    nsCString text;
    path->GetNativePath(text);
    return text.get();
  }
  static std::string UriOf(nsIMsgFolder* aFolder) {
    nsCString uri;
    aFolder->GetURI(uri);
    return uri.get();
  }

  nsCOMPtr<FakeServer> server;
  // The root's URI without a slash at the end; a child's URI is this, a slash and the escaped
  // name.
  std::string host;
  nsCOMPtr<nsIMsgFolder> root;
  nsCOMPtr<nsIMsgMailSession> session;
};

}  // namespace

TEST_F(FolderTest, ServerFolderAndParsedNames) {
  PRBool isServer = PR_FALSE;
  ASSERT_EQ(NS_OK, root->GetIsServer(&isServer));
  EXPECT_TRUE(isServer);
  nsString name;
  root->GetName(name);
  EXPECT_EQ(nsString(u"Local Folders"), name);
  nsCOMPtr<nsIMsgFolder> child = Add(root, u"Lists");
  ASSERT_TRUE(child);
  child->GetIsServer(&isServer);
  EXPECT_FALSE(isServer);
  child->GetName(name);
  EXPECT_EQ(nsString(u"Lists"), name);
  EXPECT_EQ(host + "/Lists", UriOf(child));
  EXPECT_EQ(server->mDir + "/Lists", PathOf(child));
  nsCOMPtr<nsIMsgFolder> parent;
  child->GetParent(getter_AddRefs(parent));
  EXPECT_EQ(root.get(), parent.get());
  nsCString msgUri;
  ASSERT_EQ(NS_OK, child->GenerateMessageURI(42, msgUri));
  // Takes what follows the "@" in `host`, since the scheme changes from "twtest" to
  // "twtest-message" while the rest stays. The message key is appended after "#".
  EXPECT_EQ("twtest-message://nobody@" + host.substr(host.find('@') + 1) + "/Lists#42", std::string(msgUri.get()));
}

TEST_F(FolderTest, AddSubfolderSpecialNamesAndFlags) {
  struct Case {
    const char16_t* name;
    // The name as it ends in the URI. Known names take their fixed spelling, so "INBOX" becomes
    // "Inbox", but "outbox" stays as typed, and a space becomes "%20".
    const char* leaf;
    // The expected flags exactly, not a subset. "DRAFTS" gets its fixed spelling and yet no
    // special flag, unlike "trash".
    uint32_t flags;
  } cases[] = {
      {u"INBOX", "Inbox", nsMsgFolderFlags::Mail | nsMsgFolderFlags::Inbox},
      {u"trash", "Trash", nsMsgFolderFlags::Mail | nsMsgFolderFlags::Trash},
      {u"Unsent Messages", "Unsent%20Messages", nsMsgFolderFlags::Mail | nsMsgFolderFlags::Queue},
      {u"outbox", "outbox", nsMsgFolderFlags::Mail | nsMsgFolderFlags::Queue},
      {u"DRAFTS", "Drafts", nsMsgFolderFlags::Mail},
      {u"a b", "a%20b", nsMsgFolderFlags::Mail},
  };
  // A starting value that differs from 2, so the check after the loop shows that adding the Inbox
  // changed it.
  server->mBiff = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    nsCOMPtr<nsIMsgFolder> child = Add(root, c.name);
    ASSERT_TRUE(child);
    EXPECT_EQ(host + "/" + c.leaf, UriOf(child));
    uint32_t flags = 0;
    child->GetFlags(&flags);
    EXPECT_EQ(c.flags, flags);
  }
  EXPECT_EQ(2u, server->mBiff);  // an Inbox makes the biff state unknown
  // Again, or differing only in case: the folder exists.
  Add(root, u"INBOX", NS_MSG_FOLDER_EXISTS);
  // Compared with "a b" from the table without regard to case. A second folder of that name would
  // share a file on systems that ignore case.
  Add(root, u"A B", NS_MSG_FOLDER_EXISTS);
  uint32_t count = 0;
  root->GetNumSubFolders(&count);
  // The six from the table: the two refused additions left nothing behind in the tree.
  EXPECT_EQ(6u, count);
  // Special names only under the server: a nested "inbox" stays as given.
  nsCOMPtr<nsIMsgFolder> lists = Add(root, u"Lists");
  nsCOMPtr<nsIMsgFolder> nested = Add(lists, u"inbox");
  ASSERT_TRUE(nested);
  EXPECT_EQ(host + "/Lists/inbox", UriOf(nested));
  uint32_t flags = 0;
  nested->GetFlags(&flags);
  EXPECT_EQ(nsMsgFolderFlags::Mail, flags);
  // The parent got its subfolder directory, owner only.
  struct stat st {};
  ASSERT_EQ(0, stat((server->mDir + "/Lists.sbd").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask keeps the permission bits alone, since `st_mode` also holds the file type tested on
  // the line before.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // A nested folder's file sits in its parent's ".sbd" directory, while its URI, "/Lists/inbox",
  // does not mention that directory.
  EXPECT_EQ(server->mDir + "/Lists.sbd/inbox", PathOf(nested));
}

// Names that must not leave the server's directory.
TEST_F(FolderTest, UnsafeNamesStayUnderTheServerDirectory) {
  // The name with a zero character is built with its length, 3, because the literal alone would
  // end after "x". The thousand letters go well past the 255 bytes tested below.
  const std::u16string names[] = {u"..", u"a/b", std::u16string(u"x\0y", 3), std::u16string(1000, u'n'),
                                  u"Inbox.msf", u"Stuff.sbd", u".hidden", u"%2F", u"%00"};
  int made = 0;
  for (const auto& name : names) {
    nsCOMPtr<nsIMsgFolder> child;
    // Passes the length too, so the zero character reaches the folder code and is not cut off
    // here.
    nsresult rv = root->AddSubfolder(nsString(name.data(), name.size()), getter_AddRefs(child));
    if (NS_FAILED(rv)) continue;  // refusing is fine; escaping is too
    made++;
    std::string path = PathOf(child);
    SCOPED_TRACE(path);
    // Position 0 is demanded, so the path has to begin with the server's directory and a slash.
    // The fatal form matters: the `substr` that follows relies on that prefix.
    ASSERT_EQ(0u, path.find(server->mDir + "/"));
    // All that follows the directory. A slash in it would mean the folder landed one level further
    // down than a direct child should.
    std::string leaf = path.substr(server->mDir.size() + 1);
    EXPECT_EQ(std::string::npos, leaf.find('/'));
    EXPECT_NE("..", leaf);
    EXPECT_NE(".", leaf.substr(0, 1));
    EXPECT_LE(leaf.size(), 255u);
    // Never a name a sibling's summary or subfolder directory would have.
    EXPECT_FALSE(leaf.size() > 4 && (leaf.substr(leaf.size() - 4) == ".msf" || leaf.substr(leaf.size() - 4) == ".sbd"));
  }
  // Nine names are tried, so at most two may be refused. Without this line the test would pass if
  // all of them were.
  EXPECT_GE(made, 7);  // most are escaped and hashed, not refused
}

TEST_F(FolderTest, TreeQueries) {
  // The tree for most checks: A with the child A1, and B without children. A is marked as
  // collapsed afterwards.
  nsCOMPtr<nsIMsgFolder> a = Add(root, u"A"), b = Add(root, u"B");
  nsCOMPtr<nsIMsgFolder> a1 = Add(a, u"A1");
  a->SetFlag(nsMsgFolderFlags::Elided);
  PRBool yes = PR_FALSE;
  root->IsAncestorOf(a1, &yes);
  EXPECT_TRUE(yes);
  b->IsAncestorOf(a1, &yes);
  EXPECT_FALSE(yes);
  nsCOMPtr<nsIMsgFolder> found;
  // Finds "A" by "a": the lookup ignores case. The next check shows that it looks at direct
  // children alone, since A1 is one level down.
  EXPECT_EQ(NS_OK, root->GetChildNamed(nsString(u"a"), getter_AddRefs(found)));
  EXPECT_EQ(a.get(), found.get());
  EXPECT_EQ(NS_ERROR_FAILURE, root->GetChildNamed(nsString(u"A1"), getter_AddRefs(found)));
  root->GetChildWithURI(nsCString((host + "/A/A1").c_str()), PR_TRUE, PR_FALSE, getter_AddRefs(found));
  EXPECT_EQ(a1.get(), found.get());
  // The last flag decides about case: without it "/a/a1" finds nothing and `found` ends up null;
  // with it, in the next call, the same text finds A1.
  root->GetChildWithURI(nsCString((host + "/a/a1").c_str()), PR_TRUE, PR_FALSE, getter_AddRefs(found));
  EXPECT_FALSE(found);
  root->GetChildWithURI(nsCString((host + "/a/a1").c_str()), PR_TRUE, PR_TRUE, getter_AddRefs(found));
  EXPECT_EQ(a1.get(), found.get());
  nsCOMPtr<nsISupportsArray> all = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  root->ListDescendants(all);
  uint32_t count = 0;
  all->Count(&count);
  // A, A1 and B. The root is not among its own descendants.
  EXPECT_EQ(3u, count);
  nsCOMPtr<nsISupportsArray> expansion = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  root->GetExpansionArray(expansion);
  expansion->Count(&count);
  EXPECT_EQ(2u, count);  // A is collapsed
  nsString unique;
  Add(root, u"x0");
  // Numbers are tried after the given prefix: "x0" was just added, so the answer is "x1".
  root->GenerateUniqueSubfolderName(nsString(u"x"), nullptr, unique);
  EXPECT_EQ(nsString(u"x1"), unique);
  nsCOMPtr<nsIMsgFolder> withFlags;
  root->GetFolderWithFlags(nsMsgFolderFlags::Elided, getter_AddRefs(withFlags));
  EXPECT_EQ(a.get(), withFlags.get());
}

TEST_F(FolderTest, PrettyNamesSortOrderAndCapabilities) {
  // The flag decides whether a name gets its fixed spelling. "INBOX" with the Inbox flag is shown
  // as "Inbox", but as typed without it. A name that is no spelling of the special one, such as
  // "Papierkorb" for Trash, is kept.
  struct NameCase {
    uint32_t flag;
    const char16_t* given;
    const char16_t* shown;
  } names[] = {
      {nsMsgFolderFlags::Inbox, u"INBOX", u"Inbox"},      {0, u"INBOX", u"INBOX"},
      {nsMsgFolderFlags::Drafts, u"draft", u"Drafts"},    {nsMsgFolderFlags::Queue, u"unsent messages", u"Unsent Messages"},
      {nsMsgFolderFlags::Junk, u"JUNK", u"Junk"},         {nsMsgFolderFlags::Trash, u"Papierkorb", u"Papierkorb"},
  };
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"f");
  for (const NameCase& c : names) {
    // Set before the name, because the treatment of the name depends on the flags. The one folder
    // is reused, so each round replaces the flags of the last.
    f->SetFlags(nsMsgFolderFlags::Mail | c.flag);
    f->SetPrettyName(nsString(c.given));
    nsString shown;
    f->GetPrettyName(shown);
    EXPECT_EQ(nsString(c.shown), shown) << NS_ConvertUTF16toUTF8(nsString(c.given)).get();
  }
  // Some rows combine flags to fix which wins. Inbox with Trash sorts as 0 and not 6. SentMail
  // alone shows recipients, but together with Inbox it sorts as 0 and shows senders.
  struct FlagCase {
    uint32_t flags;
    int32_t order;
    bool canRename, canFile, canCreate, displayRecipients;
  } flagCases[] = {
      {nsMsgFolderFlags::Inbox | nsMsgFolderFlags::Trash, 0, false, true, true, false},
      {nsMsgFolderFlags::Queue, 1, false, false, false, true},
      {nsMsgFolderFlags::Drafts, 2, false, true, true, false},
      {nsMsgFolderFlags::Templates, 3, false, true, true, false},
      {nsMsgFolderFlags::SentMail, 4, false, true, true, true},
      {nsMsgFolderFlags::SentMail | nsMsgFolderFlags::Inbox, 0, false, true, true, false},
      {nsMsgFolderFlags::Junk, 5, false, true, true, false},
      {nsMsgFolderFlags::Trash, 6, false, true, true, false},
      {nsMsgFolderFlags::Virtual, 7, true, false, false, false},
      {0, 8, true, true, true, false},
  };
  for (const FlagCase& c : flagCases) {
    SCOPED_TRACE(c.flags);
    f->SetFlags(c.flags);
    // No valid order is negative, so a getter that leaves the value alone is caught.
    int32_t order = -1;
    PRBool canRename, canFile, canCreate, display;
    f->GetSortOrder(&order);
    f->GetCanRename(&canRename);
    f->GetCanFileMessages(&canFile);
    f->GetCanCreateSubfolders(&canCreate);
    f->GetDisplayRecipients(&display);
    EXPECT_EQ(c.order, order);
    EXPECT_EQ(c.canRename, bool(canRename));
    EXPECT_EQ(c.canFile, bool(canFile));
    EXPECT_EQ(c.canCreate, bool(canCreate));
    EXPECT_EQ(c.displayRecipients, bool(display));
  }
  // Preset to true because the expected answer is false; the checks pass only if the root folder
  // writes its answer.
  PRBool canRename = PR_TRUE, canFile = PR_TRUE;
  root->GetCanRename(&canRename);
  root->GetCanFileMessages(&canFile);
  EXPECT_FALSE(canRename);
  EXPECT_FALSE(canFile);
}

TEST_F(FolderTest, SemaphoreKeepsTheFirstHolder) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"f");
  // Serve just as two different object identities. The semaphore cares about who holds it, not
  // about what the holder is.
  nsCOMPtr<nsISupports> one = new FakeFolder(), two = new FakeFolder();
  EXPECT_EQ(NS_OK, f->AcquireSemaphore(one));
  EXPECT_EQ(NS_MSG_FOLDER_BUSY, f->AcquireSemaphore(two));
  PRBool holds = PR_FALSE;
  f->TestSemaphore(one, &holds);
  EXPECT_TRUE(holds);
  f->ReleaseSemaphore(two);  // not the holder: nothing changes
  PRBool locked = PR_FALSE;
  f->GetLocked(&locked);
  EXPECT_TRUE(locked);
  f->ReleaseSemaphore(one);
  f->GetLocked(&locked);
  EXPECT_FALSE(locked);
}

// The folder's own listeners first, then the session's; count
// notifications switched off drop only the count properties.
TEST_F(FolderTest, NotificationOrderAndCountsOff) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"f");
  // Both listeners write to the same log, so the order of the lines is the order of delivery.
  std::vector<std::string> log;
  nsCOMPtr<nsIFolderListener> own = new RecordingFolderListener("own", &log);
  nsCOMPtr<nsIFolderListener> viaSession = new RecordingFolderListener("session", &log);
  ASSERT_EQ(NS_OK, f->AddFolderListener(own));
  ASSERT_EQ(NS_OK, session->AddFolderListener(viaSession, nsIFolderListenerMask::all));
  nsCOMPtr<nsIAtom> total = dont_AddRef(NS_NewAtom("TotalMessages"));
  nsCOMPtr<nsIAtom> size = dont_AddRef(NS_NewAtom("FolderSize"));
  f->NotifyItemAdded(nullptr);
  f->NotifyIntPropertyChanged(total, 1, 2);
  f->EnableNotifications(0, PR_FALSE, PR_FALSE);
  // Falls in the time when counts are off and is lost for good: after switching back on, the log
  // goes on with 3->4 and 2->3 is never delivered. The size change right after this one does pass.
  f->NotifyIntPropertyChanged(total, 2, 3);
  f->NotifyIntPropertyChanged(size, 10, 20);
  f->EnableNotifications(0, PR_TRUE, PR_FALSE);
  f->NotifyIntPropertyChanged(total, 3, 4);
  EXPECT_EQ((std::vector<std::string>{"own added", "session added", "own int TotalMessages 1->2",
                                      "session int TotalMessages 1->2", "own int FolderSize 10->20",
                                      "session int FolderSize 10->20", "own int TotalMessages 3->4",
                                      "session int TotalMessages 3->4"}),
            log);
  // The session service and the folder can outlive this function, while the listeners point at the
  // local `log`. Both have to be taken off here.
  session->RemoveFolderListener(viaSession);
  f->RemoveFolderListener(own);
}

TEST_F(FolderTest, CountsUnknownDeepAndVirtual) {
  // Not through AddSubfolder, which reads the flags and so the summary.
  nsCOMPtr<nsIMsgFolder> f = Folder((host + "/f").c_str());
  // The folder came from the RDF service without a parent; attaching it by hand keeps its counts
  // at "never read".
  f->SetParent(root);
  nsCOMPtr<nsIMsgFolder> child = Add(f, u"child");
  nsCOMPtr<nsIMsgFolder> saved = Add(f, u"saved");
  saved->SetFlags(nsMsgFolderFlags::Virtual);
  // The cast reaches the count fields that `TestMailFolder` makes public. It is valid because the
  // "twtest" factory makes every folder here.
  auto* childImpl = static_cast<TestMailFolder*>(child.get());
  auto* savedImpl = static_cast<TestMailFolder*>(saved.get());
  childImpl->mNumTotalMessages = 5;
  childImpl->mNumUnreadMessages = 2;
  // Large on purpose: if a virtual folder were added to the deep totals, they would be off by 100.
  // Its messages are already counted in the folders they live in.
  savedImpl->mNumTotalMessages = 100;
  savedImpl->mNumUnreadMessages = 100;
  int32_t n = 0;
  f->GetTotalMessages(PR_FALSE, &n);
  EXPECT_EQ(-1, n);  // never read
  f->GetTotalMessages(PR_TRUE, &n);
  EXPECT_EQ(5, n);  // 0 for itself, the virtual child left out
  f->GetNumUnread(PR_TRUE, &n);
  EXPECT_EQ(2, n);
  auto* fImpl = static_cast<nsMsgDBFolder*>(static_cast<TestMailFolder*>(f.get()));
  std::vector<std::string> log;
  nsCOMPtr<nsIFolderListener> own = new RecordingFolderListener("own", &log);
  f->AddFolderListener(own);
  fImpl->ChangeNumPendingUnread(-3);  // -1 + -3 would be shown: no notification
  f->GetNumUnread(PR_FALSE, &n);
  // The pending change is added to the unknown count: -1 and -3 give -4. The listener log stays
  // empty because the result is below zero.
  EXPECT_EQ(-4, n);
  EXPECT_TRUE(log.empty());
  // -4 and 6 give 2, a count that can be shown, so this time the listeners hear of it, with the
  // internal old value -4 in the message.
  fImpl->ChangeNumPendingUnread(6);
  EXPECT_EQ((std::vector<std::string>{"own int TotalUnreadMessages -4->2"}), log);
  f->RemoveFolderListener(own);
}

// Over a real summary: headers added and changed reach the folder's
// listeners with the right notifications, and keywords go on and off.
TEST_F(FolderTest, RealSummaryNotificationsAndKeywords) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"mbox");
  ASSERT_TRUE(f);
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, f->GetMsgDatabase(nullptr, getter_AddRefs(db)));
  ASSERT_TRUE(db);
  std::vector<std::string> log;
  // Added after the database is open, so the log begins with the header added below and not with
  // events from opening the summary.
  nsCOMPtr<nsIFolderListener> own = new RecordingFolderListener("own", &log);
  f->AddFolderListener(own);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  ASSERT_EQ(NS_OK, db->CreateNewHdr(1, getter_AddRefs(hdr)));
  hdr->SetSubject("hello");
  hdr->SetMessageId("<1@example.org>");
  hdr->SetFlags(0x10000);
  ASSERT_EQ(NS_OK, db->AddNewHdrToDB(hdr, PR_TRUE));
  PRBool hasNew = PR_FALSE;
  f->GetHasNewMessages(&hasNew);
  EXPECT_TRUE(hasNew);
  ASSERT_FALSE(log.empty());
  // The new-mail notification comes before the one for the added header.
  EXPECT_EQ("own bool NewMessages 0->1", log[0]);
  EXPECT_EQ("own added", log[1]);
  log.clear();
  // Read and New change together: "Status" and the server's biff state 1.
  server->mBiff = 0;
  ASSERT_EQ(NS_OK, db->MarkRead(1, PR_TRUE, nullptr));
  bool sawStatus = false;
  // `rfind` with position 0 asks whether the line starts with the text. Marking a message read
  // produces several lines, so the loop looks for one of that kind and does not depend on its
  // place.
  for (const auto& line : log) sawStatus |= line.rfind("own flag Status", 0) == 0;
  EXPECT_TRUE(sawStatus);
  EXPECT_EQ(1u, server->mBiff);
  log.clear();
  db->MarkMarked(1, PR_TRUE, nullptr);
  bool sawFlagged = false;
  for (const auto& line : log) sawFlagged |= line.rfind("own flag Flagged", 0) == 0;
  EXPECT_TRUE(sawFlagged);

  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
  messages->AppendElement(hdr, PR_FALSE);
  // Three keywords go in at once; adding "work" again must not double it. Removing it from the
  // middle leaves "$label2 later" with a single space, so the neighbours stay separate words.
  ASSERT_EQ(NS_OK, f->AddKeywordsToMessages(messages, nsCString("$label2 work later")));
  ASSERT_EQ(NS_OK, f->AddKeywordsToMessages(messages, nsCString("work")));
  char* keywords = nullptr;
  hdr->GetStringProperty("keywords", &keywords);
  EXPECT_STREQ("$label2 work later", keywords);
  // `GetStringProperty` returns an allocated string here, so each reading is freed before the
  // pointer is used again.
  NS_Free(keywords);
  ASSERT_EQ(NS_OK, f->RemoveKeywordsFromMessages(messages, nsCString("work")));
  hdr->GetStringProperty("keywords", &keywords);
  EXPECT_STREQ("$label2 later", keywords);
  NS_Free(keywords);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, f->AddKeywordsToMessages(nullptr, nsCString("x")));
  // The score is kept on the header as text, which is why it is read back as a string property.
  ASSERT_EQ(NS_OK, f->SetJunkScoreForMessages(messages, nsCString("100")));
  char* score = nullptr;
  hdr->GetStringProperty("junkscore", &score);
  EXPECT_STREQ("100", score);
  NS_Free(score);
  f->RemoveFolderListener(own);
}

namespace {
struct RenameFixture {
  nsCOMPtr<nsIMsgFolder> a;
  nsCOMPtr<nsIMsgFolder> b;
};
}  // namespace

// Rename on disk, with a failure injected at each move: whatever fails,
// the store, its summary and its subfolders stay together under one name.
TEST_F(FolderTest, RenameMovesEverythingOrNothing) {
  struct Case {
    // Number of the move to fail, counted from 1. There are three to fail, as the store, the
    // summary and the subfolder directory each move; 0 lets the rename go through.
    int failAt;
    bool renamed;
  } cases[] = {{1, false}, {2, false}, {3, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    nsCOMPtr<nsIMsgFolder> a = Add(root, u"A");
    ASSERT_TRUE(a);
    nsCOMPtr<nsIMsgFolder> b = Add(a, u"B");
    ASSERT_TRUE(b);
    const std::string dir = server->mDir;
    // Adding A and B made objects and the "A.sbd" directory. The store files are written here so
    // that there is something on disk to move, and B's file can be written only because that
    // directory now exists.
    Touch(dir + "/A");
    Touch(dir + "/A.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
    Touch(dir + "/A.sbd/B");
    nsCOMPtr<RecordingPrompt> prompt = new RecordingPrompt();
    nsCOMPtr<FakeMsgWindow> window = new FakeMsgWindow();
    window->SetRootDocShell(new PromptDocShell(prompt));
    std::vector<std::string> log;
    // Listens on the root, since a rename changes the list of the parent's children.
    nsCOMPtr<nsIFolderListener> own = new RecordingFolderListener("root", &log);
    root->AddFolderListener(own);
    // Set to 0 after the folders were added, so move number 1 is the first one of the rename
    // itself.
    gMoves = 0;
    gFailMoveAt = c.failAt;
    nsresult rv = a->Rename(nsString(u"C"), window);
    // Switched off at once, so the clean-up at the end of the round works on a normal file system.
    gFailMoveAt = 0;
    root->RemoveFolderListener(own);
    // The pair swaps with the outcome: after a success "C" must have all four files and "A" none,
    // after a failure the other way round. A partial move breaks one check on each side.
    const char* gone = c.renamed ? "A" : "C";
    const char* there = c.renamed ? "C" : "A";
    for (const char* suffix : {"", ".msf", ".sbd", ".sbd/B"}) {
      EXPECT_TRUE(Exists(dir + "/" + there + suffix)) << there << suffix;
      EXPECT_FALSE(Exists(dir + "/" + gone + suffix)) << gone << suffix;
    }
    nsCOMPtr<nsIMsgFolder> child;
    root->GetChildNamed(nsString(c.renamed ? u"C" : u"A"), getter_AddRefs(child));
    EXPECT_TRUE(child);
    if (c.renamed) {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_TRUE(prompt->mAlerts.empty());
      // A successful rename shows as the old folder going and a new one arriving, because the URI
      // is part of a folder's identity. A failed one must not send either.
      EXPECT_EQ((std::vector<std::string>{"root removed", "root added"}), log);
    } else {
      EXPECT_TRUE(NS_FAILED(rv));
      // One alert for the whole operation, not one for each file that had to stay. The fatal form
      // guards the index on the next line.
      ASSERT_EQ(1u, prompt->mAlerts.size());
      EXPECT_NE(std::string::npos, prompt->mAlerts[0].find("could not be renamed"));
      EXPECT_TRUE(log.empty());
    }
    // Clean up for the next case.
    if (child) root->PropagateDelete(child, PR_TRUE, nullptr);
  }
}

TEST_F(FolderTest, RenameNeverReplacesWhatExists) {
  const std::string dir = server->mDir;
  nsCOMPtr<nsIMsgFolder> a = Add(root, u"A");
  Add(root, u"Work");
  Touch(dir + "/A");
  // Nothing in the tree shows this name is taken, so the rename has to look at the disk as well as
  // at the children.
  Touch(dir + "/Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");  // a summary without a folder object
  nsCOMPtr<RecordingPrompt> prompt = new RecordingPrompt();
  nsCOMPtr<FakeMsgWindow> window = new FakeMsgWindow();
  window->SetRootDocShell(new PromptDocShell(prompt));
  // Three kinds of clash: another folder's name in other case, the folder's own name in other
  // case, and a name that exists as a summary file alone.
  struct Case {
    const char16_t* name;
  } cases[] = {{u"work"}, {u"a"}, {u"Inbox"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(NS_ConvertUTF16toUTF8(nsString(c.name)).get());
    EXPECT_EQ(NS_MSG_FOLDER_EXISTS, a->Rename(nsString(c.name), window));
  }
  EXPECT_EQ(3u, prompt->mAlerts.size());
  for (const auto& alert : prompt->mAlerts) EXPECT_NE(std::string::npos, alert.find("already exists"));
  EXPECT_TRUE(Exists(dir + "/A"));
  EXPECT_TRUE(Exists(dir + "/Inbox.msf"));
  nsCOMPtr<nsIMsgFolder> still;
  root->GetChildNamed(nsString(u"A"), getter_AddRefs(still));
  // The same object as before, so a refused rename neither replaced nor detached the folder.
  EXPECT_EQ(a.get(), still.get());
}

TEST_F(FolderTest, DeleteRemovesTreeOrKeepsTheFolderAttached) {
  const std::string dir = server->mDir;
  nsCOMPtr<nsIMsgFolder> a = Add(root, u"A");
  nsCOMPtr<nsIMsgFolder> b = Add(a, u"B");
  Touch(dir + "/A");
  Touch(dir + "/A.sbd/B");
  gFailDelete = true;
  // The folder is taken out of the tree as part of the deletion, and its `Delete` then refuses.
  // The checks below show that it is put back.
  EXPECT_TRUE(NS_FAILED(root->PropagateDelete(a, PR_TRUE, nullptr)));
  gFailDelete = false;
  nsCOMPtr<nsIMsgFolder> parent;
  a->GetParent(getter_AddRefs(parent));
  EXPECT_EQ(root.get(), parent.get());  // re-attached: its storage is still there
  EXPECT_TRUE(Exists(dir + "/A"));
  PRBool child = PR_FALSE;
  root->ContainsChildNamed(nsString(u"A"), &child);
  EXPECT_TRUE(child);

  std::vector<std::string> log;
  nsCOMPtr<nsIFolderListener> own = new RecordingFolderListener("root", &log);
  root->AddFolderListener(own);
  EXPECT_EQ(NS_OK, root->PropagateDelete(a, PR_TRUE, nullptr));
  root->RemoveFolderListener(own);
  // One event for the whole tree: B goes with A and is not announced to the root's listener by
  // itself.
  EXPECT_EQ((std::vector<std::string>{"root removed"}), log);
  EXPECT_FALSE(Exists(dir + "/A"));
  EXPECT_FALSE(Exists(dir + "/A.sbd"));
  root->ContainsChildNamed(nsString(u"A"), &child);
  EXPECT_FALSE(child);
}

// Counts through the folder cache: written from the summary, read back by a
// fresh folder object without opening the summary; string properties.
TEST_F(FolderTest, FolderCacheElementsAndStringProperties) {
  nsCOMPtr<nsIMsgFolderCache> cache = do_CreateInstance("@zoduvid.ezu/messenger/msgFolderCache;1");
  ASSERT_TRUE(cache);
  // The cache file lies in the scratch directory, away from the cache of any other test.
  ASSERT_EQ(NS_OK, cache->Init(LocalFile(server->mDir + "/redudav.dat")));
  gCache = cache;
  nsCString value;
  // No element and no summary: nothing can answer.
  nsCOMPtr<nsIMsgFolder> bare = Folder((host + "/bare").c_str());
  bare->SetParent(root);
  EXPECT_EQ(NS_MSGCOMP_ERROR_NO_STRING_PROPERTY, bare->GetStringProperty("MRUTime", value));
  // Asking for a property must not create a summary as a side effect.
  EXPECT_FALSE(Exists(server->mDir + "/bare.msf"));
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"cached");
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, f->GetMsgDatabase(nullptr, getter_AddRefs(db)));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // Three unread headers, one of which is marked read after the loop. The cache should then say 3
  // in total and 2 unread.
  for (nsMsgKey key : {1u, 2u, 3u}) {
    db->CreateNewHdr(key, getter_AddRefs(hdr));
    hdr->SetMessageId(("<" + std::to_string(key) + "@x>").c_str());
    db->AddNewHdrToDB(hdr, PR_TRUE);
  }
  db->MarkRead(1, PR_TRUE, nullptr);
  ASSERT_EQ(NS_OK, f->WriteToFolderCache(cache, PR_TRUE));
  ASSERT_EQ(NS_OK, f->SetStringProperty("sortOrder", nsCString("3")));
  EXPECT_EQ(NS_OK, f->GetStringProperty("sortOrder", value));
  EXPECT_STREQ("3", value.get());
  // An element's key is the persistent descriptor of the summary file, not the folder's URI. That
  // lets a second folder object on the same path find it.
  nsCOMPtr<nsILocalFile> summary = LocalFile(server->mDir + "/cached.msf");
  nsCString key;
  summary->GetPersistentDescriptor(key);
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  ASSERT_EQ(NS_OK, cache->GetCacheElement(key, PR_FALSE, getter_AddRefs(element)));
  int32_t total = 0, unread = 0;
  element->GetInt32Property("totalMsgs", &total);
  element->GetInt32Property("totalUnreadMsgs", &unread);
  EXPECT_EQ(3, total);
  EXPECT_EQ(2, unread);
  // A second folder object on the same path reads the cache.
  f->Shutdown(PR_TRUE);
  // The summary holds 3, so reading 77 later proves that the number came from the cache and that
  // the summary was not consulted.
  element->SetInt32Property("totalMsgs", 77);  // only the cache says so
  // Made directly and given another URI, because the RDF service would return the existing object
  // for the old one. `SetFilePath` then points it at the first folder's files.
  nsCOMPtr<nsIMsgFolder> again = new TestMailFolder();
  nsCOMPtr<nsIRDFResource> asResource = do_QueryInterface(again);
  ASSERT_EQ(NS_OK, asResource->Init((host + "/cached2").c_str()));
  again->SetParent(root);
  again->SetFilePath(LocalFile(server->mDir + "/cached"));
  uint32_t flags = 0;
  // Has to come before the count is read: the shallow total is answered from fields that this call
  // fills.
  again->GetFlags(&flags);  // reads the folder info: the cache first
  int32_t n = 0;
  again->GetTotalMessages(PR_FALSE, &n);
  EXPECT_EQ(77, n);
  gCache = nullptr;
}

namespace {
// Looks without creating, so probing leaves the cache as it was. -100 means there is no element
// for the summary, -200 that an element exists but gave no value; no real count is negative like
// that.
int32_t CachedInt(nsIMsgFolderCache* aCache, const std::string& aSummary, const char* aName) {
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  if (NS_FAILED(aCache->GetCacheElement(nsCString(aSummary.c_str()), PR_FALSE, getter_AddRefs(element))) || !element)
    return -100;
  int32_t value = -200;
  element->GetInt32Property(aName, &value);
  return value;
}
}  // namespace

// Every header added or removed leaves the folder cache with the counts
// the listeners were told of, whatever else wrote to the element, and the
// file keeps them.
TEST_F(FolderTest, FolderCacheFollowsEveryHeaderAddedAndRemoved) {
  std::string file = server->mDir + "/redudav.dat";
  nsCOMPtr<nsIMsgFolderCache> cache = UseFolderCache(file);
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"many");
  ASSERT_TRUE(f);
  std::string summary = server->mDir + "/many.msf";
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, f->GetMsgDatabase(nullptr, getter_AddRefs(db)));
  std::vector<std::string> log, expected;
  nsCOMPtr<nsIFolderListener> own = new RecordingFolderListener("own", &log);
  f->AddFolderListener(own);
  const int kHeaders = 400;
  int unread = 0;
  for (int i = 1; i <= kHeaders; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->CreateNewHdr(nsMsgKey(i), getter_AddRefs(hdr)));
    hdr->SetMessageId(("<" + std::to_string(i) + "@many>").c_str());
    // Every third header is read. Of 400 headers 133 are read and 267 unread, so the two counts
    // drift apart and cannot be confused.
    bool read = i % 3 == 0;
    if (read) hdr->SetFlags(nsMsgMessageFlags::Read);
    // 201 is divisible by 3, so this header arrives read and changes just the total. The unread
    // count, flags and charset must nevertheless be right in the element after it, although the
    // folder's own values for them did not change.
    if (i == 201) {
      // Someone else's values in the cells a read header leaves alone.
      nsCOMPtr<nsIMsgFolderCacheElement> element;
      ASSERT_EQ(NS_OK, cache->GetCacheElement(nsCString(summary.c_str()), PR_FALSE, getter_AddRefs(element)));
      element->SetInt32Property("totalUnreadMsgs", 9999);
      element->SetInt32Property("flags", 0x12345);
      element->SetStringProperty("charset", nsCString("x-foreign"));
      // Guards the choice of 201: if the rule for read headers changes, this fails instead of the
      // case quietly testing something else.
      ASSERT_TRUE(read);
    }
    ASSERT_EQ(NS_OK, db->AddNewHdrToDB(hdr, PR_TRUE));
    // What listeners should hear. Header 1 gives "own added", then total 0->1 and unread 0->1.
    // Header 3 gives "own added" and total 2->3, with no unread line.
    expected.push_back("own added");
    expected.push_back("own int TotalMessages " + std::to_string(i - 1) + "->" + std::to_string(i));
    if (!read) {
      expected.push_back("own int TotalUnreadMessages " + std::to_string(unread) + "->" + std::to_string(unread + 1));
      ++unread;
    }
    // Checked after each header and not just at the end, so a write that is put off until later is
    // caught at the header where it lags.
    ASSERT_EQ(i, CachedInt(cache, summary, "totalMsgs")) << "after header " << i;
    ASSERT_EQ(unread, CachedInt(cache, summary, "totalUnreadMsgs")) << "after header " << i;
  }
  uint32_t flags = 0;
  f->GetFlags(&flags);
  EXPECT_EQ(int32_t(flags), CachedInt(cache, summary, "flags"));
  nsCString cachedCharset;
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  ASSERT_EQ(NS_OK, cache->GetCacheElement(nsCString(summary.c_str()), PR_FALSE, getter_AddRefs(element)));
  element->GetStringProperty("charset", cachedCharset);
  EXPECT_STREQ(static_cast<TestMailFolder*>(f.get())->mCharset.get(), cachedCharset.get());
  // An unread header goes: both counts drop.
  ASSERT_EQ(NS_OK, db->DeleteMessage(nsMsgKey(1), nullptr, PR_TRUE));
  // Header 1 was unread, so deleting it takes one from each count: 399 in total and 266 unread.
  EXPECT_EQ(kHeaders - 1, CachedInt(cache, summary, "totalMsgs"));
  EXPECT_EQ(unread - 1, CachedInt(cache, summary, "totalUnreadMsgs"));
  bool sawRemoval = false;
  for (size_t i = expected.size(); i < log.size(); ++i)
    sawRemoval |= log[i] == "own int TotalMessages " + std::to_string(kHeaders) + "->" + std::to_string(kHeaders - 1);
  EXPECT_TRUE(sawRemoval);
  // Cuts off the lines of the deletion, so the rest can be compared with `expected`. Taking the
  // smaller size keeps `resize` from padding a log that is too short with empty lines.
  log.resize(std::min(log.size(), expected.size()));
  EXPECT_EQ(expected, log);
  f->RemoveFolderListener(own);
  // What was flushed is what the file holds once the cache is closed.
  element = nullptr;
  // Writes the cache out. The references are dropped afterwards, `gCache` before the owning
  // pointer, and a second cache object then reads the file from scratch.
  ASSERT_EQ(NS_OK, cache->Close());
  gCache = nullptr;
  cache = nullptr;
  nsCOMPtr<nsIMsgFolderCache> reopened = do_CreateInstance("@zoduvid.ezu/messenger/msgFolderCache;1");
  ASSERT_EQ(NS_OK, reopened->Init(LocalFile(file)));
  EXPECT_EQ(kHeaders - 1, CachedInt(reopened, summary, "totalMsgs"));
  EXPECT_EQ(unread - 1, CachedInt(reopened, summary, "totalUnreadMsgs"));
  EXPECT_EQ(int32_t(flags), CachedInt(reopened, summary, "flags"));
}

// A folder given a new path (its store moved) writes its counts under the
// key of the new summary, and the old summary's element keeps what it had.
TEST_F(FolderTest, FolderCacheKeyFollowsTheFolderPath) {
  nsCOMPtr<nsIMsgFolderCache> cache = UseFolderCache(server->mDir + "/redudav.dat");
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"before");
  ASSERT_TRUE(f);
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, f->GetMsgDatabase(nullptr, getter_AddRefs(db)));
  // A failed assertion returns from the lambda alone. `db` is taken by reference, so the lambda
  // works on the database opened above.
  auto addHeader = [&](nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->CreateNewHdr(aKey, getter_AddRefs(hdr)));
    hdr->SetMessageId(("<" + std::to_string(aKey) + "@moved>").c_str());
    ASSERT_EQ(NS_OK, db->AddNewHdrToDB(hdr, PR_TRUE));
  };
  addHeader(1);
  addHeader(2);
  std::string before = server->mDir + "/before.msf", after = server->mDir + "/moved/after.msf";
  ASSERT_EQ(2, CachedInt(cache, before, "totalMsgs"));
  // Only the folder's idea of its path changes: no file is moved, and the open database stays in
  // use for the headers added below.
  ASSERT_EQ(NS_OK, f->SetFilePath(LocalFile(server->mDir + "/moved/after")));
  // A new path by itself writes nothing: the element under the new key appears with the next count
  // change.
  ASSERT_EQ(-100, CachedInt(cache, after, "totalMsgs"));
  addHeader(3);
  EXPECT_EQ(3, CachedInt(cache, after, "totalMsgs"));
  EXPECT_EQ(3, CachedInt(cache, after, "totalUnreadMsgs"));
  EXPECT_EQ(2, CachedInt(cache, before, "totalMsgs"));
  // And back: the first key is made again, not the last one kept.
  ASSERT_EQ(NS_OK, f->SetFilePath(LocalFile(server->mDir + "/before")));
  addHeader(4);
  // Under the first key the count jumps from 2 to 4, because header 3 was written under the other
  // one. The second key keeps its 3.
  EXPECT_EQ(4, CachedInt(cache, before, "totalMsgs"));
  EXPECT_EQ(3, CachedInt(cache, after, "totalMsgs"));
  db = nullptr;
}

TEST_F(FolderTest, GetFolderCacheKeyMakesAnOwnerOnlySummary) {
  // Not through AddSubfolder, whose flag read opens the summary.
  nsCOMPtr<nsIMsgFolder> f = Folder((host + "/keyed").c_str());
  f->SetParent(root);
  ASSERT_FALSE(Exists(server->mDir + "/keyed.msf"));
  auto* impl = static_cast<TestMailFolder*>(f.get());
  nsCOMPtr<nsILocalFile> key;
  // The second argument asks for the file to be created if it is missing; the check above made
  // sure that it was.
  ASSERT_EQ(NS_OK, impl->GetFolderCacheKey(getter_AddRefs(key), true));
  struct stat st {};
  ASSERT_EQ(0, stat((server->mDir + "/keyed.msf").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(FolderTest, OfflineStoreEnvelopeCheck) {
  const std::string dir = server->mDir;
  struct Case {
    const char* content;
    // The flag matters for text that begins with "FCC:": it is accepted in a Drafts folder and
    // refused elsewhere.
    uint32_t folderFlag;
    bool accepted;
  } cases[] = {
      {"From - Thu Jan  1 00:00:00 2026\nSubject: x\n\nbody\n", 0, true},
      {"FCC: imap://x/Sent\nSubject: x\n\nbody\n", 0, false},
      {"FCC: imap://x/Sent\nSubject: x\n\nbody\n", nsMsgFolderFlags::Drafts, true},
      {"Subject: no envelope\n\nbody\n", 0, false},
      {"From ", 0, false},  // shorter than ten bytes
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::string name = "off" + std::to_string(i++);
    nsCOMPtr<nsIMsgFolder> f = Add(root, NS_ConvertUTF8toUTF16(nsCString(name.c_str())).get());
    Touch(dir + "/" + name, c.content);
    // Replaces all flags, so Mail is given again along with the flag of the case.
    f->SetFlags(nsMsgFolderFlags::Mail | c.folderFlag);
    nsCOMPtr<nsIMsgDatabase> db;
    ASSERT_EQ(NS_OK, f->GetMsgDatabase(nullptr, getter_AddRefs(db)));
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->CreateNewHdr(0, getter_AddRefs(hdr));
    hdr->SetMessageId("<o@x>");
    // Marks the header as having a copy in the offline store, which starts at offset 0 in the file
    // written above.
    hdr->SetFlags(0x80);
    db->AddNewHdrToDB(hdr, PR_FALSE);
    uint32_t offset = 1, size = 1;
    nsCOMPtr<nsIInputStream> stream;
    // Has to come before `HasMsgOffline`: this is the call that looks at the stored text and takes
    // the offline mark off a header whose copy is no good.
    nsresult rv = f->GetOfflineFileStream(0, &offset, &size, getter_AddRefs(stream));
    EXPECT_EQ(c.accepted, NS_SUCCEEDED(rv));
    PRBool offline = PR_FALSE;
    f->HasMsgOffline(0, &offline);
    EXPECT_EQ(c.accepted, bool(offline));  // a bad copy loses its offline flag
  }
}

namespace {
nsCOMPtr<nsIInputStream> StringStream(const std::string& aText) {
  nsCOMPtr<nsIStringInputStream> stream = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID);
  EXPECT_TRUE(stream);
  // The length is passed along, so text with zero bytes or without an end mark is read in full.
  stream->SetData(aText.data(), int32_t(aText.size()));
  nsCOMPtr<nsIInputStream> in = do_QueryInterface(stream);
  return in;
}
// Checks two rules on top of returning the text: the preview never exceeds `aMax` bytes and is
// valid UTF-8, whatever the message was. Tests with broken input depend on these checks.
std::string Preview(nsIMsgFolder* aFolder, const std::string& aMessage, uint32_t aMax = 255,
                    const char* aCharset = "") {
  nsCString type, text;
  EXPECT_EQ(NS_OK, aFolder->GetMsgTextFromStream(StringStream(aMessage), nsCString(aCharset), 2048, aMax, PR_TRUE,
                                                 PR_TRUE, type, text));
  EXPECT_LE(text.Length(), aMax);
  EXPECT_TRUE(MsgIsUTF8(text));
  return text.get();
}
}  // namespace

TEST_F(FolderTest, PreviewText) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"preview");
  // The rows fix how text is made readable. CRLF becomes LF; in quoted-printable a "=" at the end
  // of a line joins it with the next, so "=" and "noir" give one line; the Latin-1 byte E9 becomes
  // the two bytes C3 A9; and an introduction with its quoted lines shrinks to " ... ".
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  } cases[] = {
      {"plain", "Subject: x\r\n\r\nHello there\r\nsecond line\r\n", "Hello there\nsecond line\n"},
      {"one-line boundary",
       "Content-Type: multipart/alternative; boundary=\"XX\"\n\npreamble\n--XX\nContent-Type: text/plain\n\nfirst "
       "part\n--XX\nContent-Type: text/html\n\n<b>second</b>\n--XX--\n",
       "first part\n"},
      {"folded boundary",
       "Content-Type: multipart/mixed;\n\tcharset=us-ascii;\n boundary=\"YY\"\n\n--YY\n\nin part\n--YY--\n",
       "in part\n"},
      {"base64", "Content-Transfer-Encoding: base64\n\nSGVsbG8gd29ybGQ=\n", "Hello world"},
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\ncaf=C3=A9 =\nnoir\n", "caf\xC3\xA9 noir\n"},
      {"latin-1", "Content-Type: text/plain; charset=ISO-8859-1\n\ncaf\xE9\n", "caf\xC3\xA9\n"},
      {"unknown charset", "Content-Type: text/plain; charset=x-no-such\n\ncaf\xE9\n", "caf\xC3\xA9\n"},
      {"quotes compressed", "\nHi\nJoe wrote:\n> quoted\n> more\nanswer\n", "Hi\n ... answer\n"},
      {"no blank line", "Subject: x\nFrom: y\n", ""},
      {"html", "Content-Type: text/html\n\n<p>Hello <b>you</b></p>\n", "Hello you"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = Preview(f, c.message);
    // HTML is searched for the text and not compared, so white space around it does not decide the
    // result.
    if (!strcmp(c.name, "html"))
      EXPECT_NE(std::string::npos, got.find(c.expected)) << got;
    else
      EXPECT_EQ(c.expected, got);
  }
}

TEST_F(FolderTest, PreviewOfHostileInputIsBounded) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"hostile");
  std::string folded = "Content-Type: multipart/mixed;";
  // Ten thousand continuation lines, with the boundary on the very last one. The header has to be
  // joined without the work growing out of hand.
  for (int i = 0; i < 10000; i++) folded += "\n x=y;";
  folded += "\n boundary=Z\n\n--Z\n\nafter folds\n";
  std::string hugeBoundary = "Content-Type: multipart/mixed; boundary=\"" + std::string(1 << 20, 'b') +
                             "\"\n\n--" + std::string(1 << 20, 'b') + "\n\ntext\n";
  std::string cutBase64 = "Content-Transfer-Encoding: base64\n\n";
  // Each line has 28 characters and so decodes by itself to 21 bytes. The 2000 lines make 42,000
  // bytes, far beyond a preview, so decoding has to cope with input that is cut off.
  for (int i = 0; i < 2000; i++) cutBase64 += "SGVsbG8gd29ybGQgSGVsbG8gd29y\n";
  std::string longUtf8 = "\n";
  for (int i = 0; i < 300; i++) longUtf8 += "\xC3\xA9";  // 600 bytes of two-byte characters
  const std::string inputs[] = {
      std::string(10 << 20, 'h'),  // a 10 MB header with no line end at all
      "Subject: " + std::string(10 << 20, 'h') + "\n\nbody\n",
      folded,
      hugeBoundary,
      cutBase64,
      longUtf8,
      "Content-Type: text/plain; charset=UTF-8\n\n\xFF\xFE broken \xC3\n",
  };
  for (const auto& input : inputs) {
    std::string got = Preview(f, input);
    EXPECT_LE(got.size(), 255u);
  }
  // A limit of 255 would split the 128th two-byte character, so the text ends after 127 of them:
  // 254 bytes.
  EXPECT_EQ(254u, Preview(f, longUtf8).size());  // cut at a character boundary
}

TEST_F(FolderTest, PreviewBecomesTheHeadersProperty) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"prop");
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, f->GetMsgDatabase(nullptr, getter_AddRefs(db)));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->CreateNewHdr(5, getter_AddRefs(hdr));
  auto* impl = static_cast<TestMailFolder*>(f.get());
  // The first line end closes an empty header block. In the stored property, line ends and runs of
  // spaces become one space and the edges are trimmed, giving "Hello world".
  ASSERT_EQ(NS_OK, impl->GetMsgPreviewTextFromStream(hdr, StringStream("\n  Hello\n\n   world  \n")));
  char* preview = nullptr;
  hdr->GetStringProperty("preview", &preview);
  EXPECT_STREQ("Hello world", preview);
  NS_Free(preview);
}

// Automatic compaction over the test clock: at most one check an hour,
// byte totals past 4 GB counted in full, the question asked when wanted.
TEST_F(FolderTest, AutoCompact) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  TW_FreezeClock();
  // The time of the last check is kept between tests of the same program, so two hours are skipped
  // to be sure that the first check is due.
  TW_AdvanceClock(2 * 3600 * 1000);  // past any earlier check
  // Three times this is 9,663,676,416 bytes. In 32 bits the sum would wrap to 1,073,741,824 and
  // stay below the threshold set later, so the test fails if the total is kept in a type that is
  // too small.
  const uint32_t kThreeGB = 0xC0000000u;
  std::vector<nsCOMPtr<nsIMsgFolder>> folders;
  for (const char16_t* name : {u"big1", u"big2", u"big3"}) {
    nsCOMPtr<nsIMsgFolder> f = Add(root, name);
    nsCOMPtr<nsIMsgDatabase> db;
    ASSERT_EQ(NS_OK, f->GetMsgDatabase(nullptr, getter_AddRefs(db)));
    nsCOMPtr<nsIDBFolderInfo> info;
    db->GetDBFolderInfo(getter_AddRefs(info));
    ASSERT_TRUE(info);
    info->SetExpungedBytes(kThreeGB);
    folders.push_back(f);
  }
  auto* rootImpl = static_cast<TestMailFolder*>(root.get());
  nsCOMPtr<RecordingPrompt> prompt = new RecordingPrompt();
  nsCOMPtr<FakeMsgWindow> window = new FakeMsgWindow();
  window->SetRootDocShell(new PromptDocShell(prompt));
  std::vector<std::string> log;
  nsCOMPtr<nsIFolderListener> own = new RecordingFolderListener("root", &log);
  root->AddFolderListener(own);

  prefs->SetBoolPref("mail.prompt_purge_threshhold", PR_FALSE);
  gCompactions.clear();
  rootImpl->AutoCompact(window);
  EXPECT_TRUE(gCompactions.empty());  // switched off

  prefs->SetBoolPref("mail.prompt_purge_threshhold", PR_TRUE);
  // In KB: 4,000,000 times 1024 is 4,096,000,000 bytes.
  prefs->SetIntPref("mail.purge_threshhold", 4000000);  // ~3.8 GB, below the 9 GB wasted
  prefs->SetBoolPref("mail.purge.ask", PR_FALSE);
  rootImpl->AutoCompact(window);
  // One request, made to the first folder in the list, with all three folders in it.
  EXPECT_EQ((std::vector<std::string>{"all from big1: 3 local, offline no 0"}), gCompactions);
  EXPECT_EQ((std::vector<std::string>{"root event AboutToCompact"}), log);

  // Within the hour: no second check.
  gCompactions.clear();
  // The clock is frozen, so just these steps move it. 30 minutes after the check nothing runs; the
  // 31 added afterwards make 61 and the next check is due.
  TW_AdvanceClock(30 * 60 * 1000);
  rootImpl->AutoCompact(window);
  EXPECT_TRUE(gCompactions.empty());

  // Later: asked; "No" stops, "Yes" with the box ticked compacts and stops asking.
  TW_AdvanceClock(31 * 60 * 1000);
  prefs->SetBoolPref("mail.purge.ask", PR_TRUE);
  prompt->mButton = 1;
  rootImpl->AutoCompact(window);
  EXPECT_TRUE(gCompactions.empty());
  ASSERT_EQ(1u, prompt->mConfirms.size());
  EXPECT_EQ(1027u, prompt->mLastFlags);
  // The question answered with no was also a check, so another hour has to pass before the next
  // one.
  TW_AdvanceClock(61 * 60 * 1000);
  prompt->mButton = 0;
  prompt->mCheck = PR_TRUE;
  rootImpl->AutoCompact(window);
  EXPECT_EQ(1u, gCompactions.size());
  PRBool ask = PR_TRUE;
  prefs->GetBoolPref("mail.purge.ask", &ask);
  // The tick in the box has cleared the preference, so later compactions would go ahead without a
  // question.
  EXPECT_FALSE(ask);

  // A threshold above the waste: nothing to do.
  TW_AdvanceClock(61 * 60 * 1000);
  gCompactions.clear();
  // 10,000,000 KB are 10,240,000,000 bytes, more than the 9,663,676,416 wasted.
  prefs->SetIntPref("mail.purge_threshhold", 10000000);
  rootImpl->AutoCompact(window);
  EXPECT_TRUE(gCompactions.empty());

  root->RemoveFolderListener(own);
  // Preferences last beyond the test. With this one off, no other test starts a compaction by
  // chance.
  prefs->SetBoolPref("mail.prompt_purge_threshhold", PR_FALSE);
  TW_ThawClock();
}

TEST_F(FolderTest, SortKeysFollowSortOrderThenNameIgnoringCase) {
  nsCOMPtr<nsIMsgFolder> inbox = Add(root, u"Inbox");
  nsCOMPtr<nsIMsgFolder> trash = Add(root, u"Trash");
  nsCOMPtr<nsIMsgFolder> zeta = Add(root, u"zeta");
  nsCOMPtr<nsIMsgFolder> alpha = Add(root, u"Alpha");
  nsCOMPtr<nsIMsgFolder> alphaLower = Add(root, u"alpha2");
  // The expected sign fixes two rules. Inbox comes before Trash, and Trash before an ordinary
  // folder, by sort order; among ordinary folders the name decides without regard to case, so
  // "Alpha" is before "zeta" and before the longer "alpha2".
  struct Case {
    nsIMsgFolder* a;
    nsIMsgFolder* b;
    int sign;
  } cases[] = {{inbox, trash, -1}, {trash, alpha, -1}, {alpha, zeta, -1}, {alpha, alphaLower, -1},
               {zeta, alpha, 1},   {alpha, alpha, 0}};
  for (const Case& c : cases) {
    int32_t result = 99;
    ASSERT_EQ(NS_OK, c.a->CompareSortKeys(c.b, &result));
    // Turns the result into -1, 0 or 1, since a comparison promises a sign and not a size.
    EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << UriOf(c.a) << " vs " << UriOf(c.b);
  }
}

TEST_F(FolderTest, FilterPrompts) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"Filtered");
  nsCOMPtr<RecordingPrompt> prompt = new RecordingPrompt();
  nsCOMPtr<FakeMsgWindow> window = new FakeMsgWindow();
  window->SetRootDocShell(new PromptDocShell(prompt));
  // Starts as true, so the answer no has to be written by the folder.
  PRBool confirmed = PR_TRUE;
  prompt->mButton = 1;
  ASSERT_EQ(NS_OK, f->ConfirmFolderDeletionForFilter(window, &confirmed));
  EXPECT_FALSE(confirmed);
  ASSERT_EQ(1u, prompt->mConfirms.size());
  EXPECT_NE(std::string::npos, prompt->mConfirms[0].find("'Filtered'"));

  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // False means that the warning is still to be shown. Ticking the box sets it to true, which
  // silences the second call; the setting therefore reads the other way round from what its name
  // suggests.
  prefs->SetBoolPref("mail.warn_filter_changed", PR_FALSE);
  prompt->mCheck = PR_TRUE;
  ASSERT_EQ(NS_OK, f->AlertFilterChanged(window));
  ASSERT_EQ(NS_OK, f->AlertFilterChanged(window));  // the box was ticked: not again
  EXPECT_EQ(1u, prompt->mAlerts.size());
  PRBool warned = PR_FALSE;
  prefs->GetBoolPref("mail.warn_filter_changed", &warned);
  EXPECT_TRUE(warned);
  prefs->SetBoolPref("mail.warn_filter_changed", PR_FALSE);
}

// Filters that point at a renamed folder follow it; the rules file is saved
// only when a target changed, and the user is told once.
TEST_F(FolderTest, FilterTargetsFollowARename) {
  // The last row offers a match although the server keeps no filters, so it fails if the folder
  // asks the list without checking the server first.
  struct Case {
    const char* name;
    PRBool canHaveFilters;
    PRBool found;
    bool asked, saved, alerted;
  } cases[] = {
      {"a filter moves to the folder", PR_TRUE, PR_TRUE, true, true, true},
      {"no filter moves there", PR_TRUE, PR_FALSE, true, false, false},
      {"the server keeps no filters", PR_FALSE, PR_TRUE, false, false, false},
  };
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prefs->SetBoolPref("mail.warn_filter_changed", PR_FALSE);
    nsCOMPtr<nsIMsgFolder> a = Add(root, u"Old");
    ASSERT_TRUE(a);
    const std::string oldUri = UriOf(a);
    // A new recorder for each case, so its counts start at zero.
    server->mFilters = new RecordingFilterList();
    server->mFilters->mFound = c.found;
    server->mCanHaveFilters = c.canHaveFilters;
    nsCOMPtr<RecordingPrompt> prompt = new RecordingPrompt();
    nsCOMPtr<FakeMsgWindow> window = new FakeMsgWindow();
    window->SetRootDocShell(new PromptDocShell(prompt));
    ASSERT_EQ(NS_OK, a->Rename(nsString(u"New"), window));
    nsCOMPtr<nsIMsgFolder> renamed;
    root->GetChildNamed(nsString(u"New"), getter_AddRefs(renamed));
    ASSERT_TRUE(renamed);
    if (c.asked) {
      ASSERT_EQ(1u, server->mFilters->mAsked.size());
      EXPECT_EQ(oldUri + " -> " + UriOf(renamed) + " (any case)", server->mFilters->mAsked[0]);
    } else {
      EXPECT_TRUE(server->mFilters->mAsked.empty());
    }
    EXPECT_EQ(c.saved ? 1 : 0, server->mFilters->mSaves);
    EXPECT_EQ(c.alerted ? 1u : 0u, prompt->mAlerts.size());
    // Frees both names for the next round, which adds "Old" and renames it to "New" again.
    root->PropagateDelete(renamed, PR_TRUE, nullptr);
  }

  // A match without a new folder (a delete checking for filters) reports
  // the match and leaves the rules file as it is.
  nsCOMPtr<nsIMsgFolder> target = Add(root, u"Target");
  server->mFilters = new RecordingFilterList();
  server->mFilters->mFound = PR_TRUE;
  server->mCanHaveFilters = PR_TRUE;
  PRBool found = PR_FALSE;
  // With no new folder the new URI is empty, so the list is merely asked for a match. The exact
  // comparison asked for here shows as "(exact)" in the record.
  ASSERT_EQ(NS_OK, target->MatchOrChangeFilterDestination(nullptr, PR_FALSE, &found));
  EXPECT_TRUE(found);
  ASSERT_EQ(1u, server->mFilters->mAsked.size());
  EXPECT_EQ(UriOf(target) + " ->  (exact)", server->mFilters->mAsked[0]);
  EXPECT_EQ(0, server->mFilters->mSaves);

  // A rules file that cannot be saved is reported.
  nsCOMPtr<nsIMsgFolder> other = Add(root, u"Other");
  server->mFilters->mSaveResult = NS_ERROR_FILE_NO_DEVICE_SPACE;
  // The error from saving is passed up unchanged, so a caller can tell a full disk from a rename
  // without matching filters.
  EXPECT_EQ(NS_ERROR_FILE_NO_DEVICE_SPACE, target->MatchOrChangeFilterDestination(other, PR_TRUE, &found));
  server->mFilters = nullptr;
  server->mCanHaveFilters = PR_FALSE;
  prefs->SetBoolPref("mail.warn_filter_changed", PR_FALSE);
}

// New mail is handed to the junk classifier in one batch, except what the
// trusted domains or the white-list books vouch for; only the sender's first
// mailbox counts.
TEST_F(FolderTest, CallFilterPluginsClassifiesWhatNoListVouchesFor) {
  nsCOMPtr<nsIMsgFolder> inbox = Add(root, u"Inbox");
  ASSERT_TRUE(inbox);
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, inbox->GetMsgDatabase(nullptr, getter_AddRefs(db)));
  // The senders probe who counts as trusted. 2 is in a subdomain of the trusted domain and passes.
  // 5 names a trusted mailbox second and 6 carries one in the display name, and neither helps. 7
  // has no address, and 8 was scored before the run.
  struct Msg {
    nsMsgKey key;
    const char* author;
    const char* junkscore;  // set before the run, or null
    const char* expectScore;
    const char* expectOrigin;
  } msgs[] = {
      {1, "Friend <pal@trusted.example>", nullptr, "0", "whitelist"},
      {2, "pal@mail.trusted.example", nullptr, "0", "whitelist"},
      {3, "Known <known@example.com>", nullptr, "0", "whitelist"},
      {4, "Stranger <x@evil.example>", nullptr, "", ""},
      {5, "Ann <a@b.example>, Pal <pal@trusted.example>", nullptr, "", ""},
      {6, "\"pal@trusted.example\" <z@evil.example>", nullptr, "", ""},
      {7, "no address at all", nullptr, "", ""},
      {8, "Scored <s@evil.example>", "100", "100", ""},
  };
  for (const Msg& m : msgs) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->CreateNewHdr(m.key, getter_AddRefs(hdr)));
    hdr->SetAuthor(m.author);
    hdr->SetFlags(0x10000);
    ASSERT_EQ(NS_OK, db->AddNewHdrToDB(hdr, PR_FALSE));
    if (m.junkscore) db->SetStringProperty(m.key, "junkscore", m.junkscore);
  }
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  prefs->SetCharPref("mail.trusteddomains", "trusted.example");
  server->mSpam = new FakeSpamSettings();
  // Two books, so the folder has to split the list. Both answer from `gKnownAddresses`, which lets
  // message 3 through.
  server->mSpam->mWhiteList = "twab://book1 twab://book2";
  server->mJunk = new RecordingJunkPlugin();
  gKnownAddresses = {"known@example.com"};

  PRBool ran = PR_FALSE;
  ASSERT_EQ(NS_OK, inbox->CallFilterPlugins(nullptr, &ran));
  EXPECT_TRUE(ran);
  ASSERT_EQ(1u, server->mJunk->mBatches.size());
  std::vector<std::string> expected;
  // 1 and 2 are vouched for by the domain and 3 by a book; 8 already has a score. That leaves
  // these four, in one batch and in key order.
  for (nsMsgKey key : {4u, 5u, 6u, 7u}) {
    nsCString uri;
    inbox->GenerateMessageURI(key, uri);
    expected.push_back(uri.get());
  }
  EXPECT_EQ(expected, server->mJunk->mBatches[0]);
  EXPECT_FALSE(server->mJunk->mHadListener);
  for (const Msg& m : msgs) {
    SCOPED_TRACE(m.key);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(m.key, getter_AddRefs(hdr));
    ASSERT_TRUE(hdr);
    nsCString score, origin;
    // `getter_Copies` takes over the allocated string, so nothing has to be freed here, unlike the
    // tests that read into a plain pointer.
    hdr->GetStringProperty("junkscore", getter_Copies(score));
    hdr->GetStringProperty("junkscoreorigin", getter_Copies(origin));
    EXPECT_STREQ(m.expectScore, score.get());
    EXPECT_STREQ(m.expectOrigin, origin.get());
  }

  // Nothing runs for an untrained classifier, a level of 0, a Trash folder
  // or a feed server.
  struct Skip {
    const char* name;
    PRBool trained;
    int32_t level;
    uint32_t extraFlag;
    const char* type;
  } skips[] = {
      {"untrained", PR_FALSE, 100, 0, "mailbox"},
      {"level 0", PR_TRUE, 0, 0, "mailbox"},
      {"trash", PR_TRUE, 100, nsMsgFolderFlags::Trash, "mailbox"},
      {"feeds", PR_TRUE, 100, 0, "rss"},
  };
  // A second folder with one unscored message from a stranger. In the Inbox, the run above has
  // already been over the messages.
  nsCOMPtr<nsIMsgFolder> other = Add(root, u"Other");
  nsCOMPtr<nsIMsgDatabase> otherDb;
  ASSERT_EQ(NS_OK, other->GetMsgDatabase(nullptr, getter_AddRefs(otherDb)));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  ASSERT_EQ(NS_OK, otherDb->CreateNewHdr(1, getter_AddRefs(hdr)));
  hdr->SetAuthor("x@evil.example");
  hdr->SetFlags(0x10000);
  ASSERT_EQ(NS_OK, otherDb->AddNewHdrToDB(hdr, PR_FALSE));
  for (const Skip& k : skips) {
    SCOPED_TRACE(k.name);
    server->mJunk = new RecordingJunkPlugin();
    server->mJunk->mTrained = k.trained;
    server->mSpam->mLevel = k.level;
    server->mType = k.type;
    uint32_t flags = 0;
    other->GetFlags(&flags);
    other->SetFlags(flags | k.extraFlag);
    // Set to true so that a skipped run has to write false.
    ran = PR_TRUE;
    EXPECT_EQ(NS_OK, other->CallFilterPlugins(nullptr, &ran));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(server->mJunk->mBatches.empty());
    // Takes the extra flag off again, so the Trash case does not decide the ones after it.
    other->SetFlags(flags);
  }
  server->mType = "mailbox";
  server->mSpam->mLevel = 100;
  // The counter-check: the same message is classified once nothing stands in the way, so the skips
  // above were due to their settings and not to the message.
  server->mJunk = new RecordingJunkPlugin();
  ran = PR_FALSE;
  EXPECT_EQ(NS_OK, other->CallFilterPlugins(nullptr, &ran));
  EXPECT_TRUE(ran) << "the same folder with every setting in favour";

  prefs->ClearUserPref("mail.trusteddomains");
  server->mSpam = nullptr;
  server->mJunk = nullptr;
  gKnownAddresses.clear();
}

// A summary someone else opened is closed too before a folder's files move.
TEST_F(FolderTest, ForceDBClosedReachesASummaryTheFolderDoesNotHold) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"Shared");
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  // The store does not exist, so the new summary opens as out of date.
  nsCOMPtr<nsIMsgDatabase> held;
  // The result code is not checked, since an out-of-date summary is reported as a failure while
  // the database is still returned.
  service->OpenFolderDB(f, PR_TRUE, PR_TRUE, getter_AddRefs(held));
  ASSERT_TRUE(held);
  nsCOMPtr<nsIMsgDatabase> again;
  service->OpenFolderDB(f, PR_TRUE, PR_TRUE, getter_AddRefs(again));
  EXPECT_EQ(held.get(), again.get());  // one cached summary per folder
  // Lets go of the second reference, so that a new one can be fetched below, while `held` stays
  // with the test as the other holder.
  again = nullptr;
  ASSERT_EQ(NS_OK, f->ForceDBClosed());
  service->OpenFolderDB(f, PR_TRUE, PR_TRUE, getter_AddRefs(again));
  ASSERT_TRUE(again);
  // A different object means the old one was closed and dropped from the service's cache. `held`
  // keeps the old one alive, so its address cannot be reused and make the two look equal.
  EXPECT_NE(held.get(), again.get());
  again->ForceClosed();
}

// A mail URL that updated the folder ends in "FolderLoaded"; either way the
// folder stops listening to it.
TEST_F(FolderTest, FinishedUpdateUrlLoadsTheFolder) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"Loaded");
  nsCOMPtr<nsIUrlListener> asListener = do_QueryInterface(f);
  ASSERT_TRUE(asListener);
  for (PRBool updating : {PR_TRUE, PR_FALSE}) {
    SCOPED_TRACE(updating);
    std::vector<std::string> log;
    nsCOMPtr<nsIFolderListener> own = new RecordingFolderListener("f", &log);
    f->AddFolderListener(own);
    nsCOMPtr<nsMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
    ASSERT_EQ(NS_OK, url->SetSpec(nsCString("mailbox:///tmp/x")));
    url->SetUpdatingFolder(updating);
    // The folder registers as it would for a real URL, so that its listener entry is there to be
    // removed.
    url->RegisterListener(asListener);
    // Called directly in place of running the URL. In both rounds the folder has to take itself
    // off the URL's listeners; the event is sent only when the URL was updating the folder.
    EXPECT_EQ(NS_OK, asListener->OnStopRunningUrl(url, NS_OK));
    f->RemoveFolderListener(own);
    if (updating)
      EXPECT_EQ((std::vector<std::string>{"f event FolderLoaded"}), log);
    else
      EXPECT_TRUE(log.empty());
    // Unregistered: ending the URL again reaches nobody.
    log.clear();
    f->AddFolderListener(own);
    // Ends the URL, which tells whoever is still registered. An entry left over from before would
    // send "FolderLoaded" again in the updating round.
    url->SetUrlState(PR_FALSE, NS_OK);
    f->RemoveFolderListener(own);
    EXPECT_TRUE(log.empty());
  }
  // A null URL is refused with an error before anything is read from it.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, asListener->OnStopRunningUrl(nullptr, NS_OK));
}

// A tree 1,000 levels deep: made as far as the file system allows, with a
// clear failure past that, walked and deleted without running away.
TEST_F(FolderTest, ThousandLevelsDeep) {
  nsCOMPtr<nsIMsgFolder> parent = root;
  int made = 0;
  nsresult last = NS_OK;
  // Each level adds "d.sbd/" to the path, 6 bytes. Where a path may have 4096 bytes, that ends
  // before level 683 and the loop stops at the first refusal.
  for (int level = 0; level < 1000; level++) {
    nsCOMPtr<nsIMsgFolder> child;
    last = parent->AddSubfolder(nsString(u"d"), getter_AddRefs(child));
    if (NS_FAILED(last)) break;
    made++;
    // After the loop this is the deepest folder that was made, which the ancestor check below
    // uses.
    parent = child;
  }
  EXPECT_GT(made, 100);
  if (made < 1000) {
    EXPECT_TRUE(NS_FAILED(last));  // refused, not silently misplaced
  }
  nsCOMPtr<nsISupportsArray> all = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  root->ListDescendants(all);
  uint32_t count = 0;
  all->Count(&count);
  // The refused level must not have left an object in the tree.
  EXPECT_EQ(uint32_t(made), count);
  nsCOMPtr<nsIMsgFolder> top;
  root->GetChildNamed(nsString(u"d"), getter_AddRefs(top));
  ASSERT_TRUE(top);
  PRBool ancestor = PR_FALSE;
  root->IsAncestorOf(parent, &ancestor);
  EXPECT_TRUE(ancestor);
  EXPECT_EQ(NS_OK, root->PropagateDelete(top, PR_TRUE, nullptr));
  EXPECT_FALSE(Exists(server->mDir + "/d"));
  EXPECT_FALSE(Exists(server->mDir + "/d.sbd"));
}

TEST_F(FolderTest, OfflineDownloadCriteria) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"imapish");
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, f->GetMsgDatabase(nullptr, getter_AddRefs(db)));
  struct Msg {
    nsMsgKey key;
    uint32_t size, flags;
  } msgs[] = {{1, 1000, 0}, {2, 5000, 0}, {3, 100, 0x80}};
  for (const Msg& m : msgs) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->CreateNewHdr(m.key, getter_AddRefs(hdr));
    hdr->SetMessageId(("<" + std::to_string(m.key) + "@d>").c_str());
    hdr->SetMessageSize(m.size);
    hdr->SetFlags(m.flags);
    db->AddNewHdrToDB(hdr, PR_FALSE);
  }
  struct Case {
    uint32_t folderFlags;
    int32_t limitKB;
    nsMsgKey key;
    bool store;
  } cases[] = {
      {0, 0, 1, false},                          // not an offline folder
      {nsMsgFolderFlags::Offline, 0, 1, true},   // no size limit
      {nsMsgFolderFlags::Offline, 0, 3, false},  // already offline
      {nsMsgFolderFlags::Offline, 4, 1, true},   // 1000 bytes under 4 KB
      {nsMsgFolderFlags::Offline, 4, 2, false},  // 5000 bytes over 4 KB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    f->SetFlags(nsMsgFolderFlags::Mail | c.folderFlags);
    server->mLimitKB = c.limitKB;
    // Starts as the opposite of the expected answer, so a method that leaves it alone fails in
    // each case.
    PRBool store = !c.store;
    EXPECT_EQ(NS_OK, f->ShouldStoreMsgOffline(c.key, &store));
    EXPECT_EQ(c.store, bool(store));
  }
  server->mLimitKB = 0;
}

TEST_F(FolderTest, RetentionSettingsLiveInTheSummary) {
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"kept");
  nsCOMPtr<nsIMsgRetentionSettings> settings = do_CreateInstance(NS_MSG_RETENTIONSETTINGS_CONTRACTID);
  ASSERT_TRUE(settings);
  settings->SetUseServerDefaults(PR_FALSE);
  settings->SetRetainByPreference(2);
  settings->SetNumHeadersToKeep(42);
  ASSERT_EQ(NS_OK, f->SetRetentionSettings(settings));
  nsCOMPtr<nsIMsgDatabase> db;
  f->GetMsgDatabase(nullptr, getter_AddRefs(db));
  ASSERT_TRUE(db);
  // Commits the settings before the folder is shut down, so that what follows depends on the
  // summary file and not on this object.
  db->Commit(1);
  f->Shutdown(PR_TRUE);
  // A new object for the same folder reads them from the summary.
  nsCOMPtr<nsIMsgFolder> again = new TestMailFolder();
  nsCOMPtr<nsIRDFResource> asResource = do_QueryInterface(again);
  // Another URI with the same file path: the settings found are those of the file and not of a
  // folder object known to the RDF service.
  ASSERT_EQ(NS_OK, asResource->Init((host + "/kept2").c_str()));
  again->SetParent(root);
  again->SetFilePath(LocalFile(server->mDir + "/kept"));
  nsCOMPtr<nsIMsgRetentionSettings> read;
  ASSERT_EQ(NS_OK, again->GetRetentionSettings(getter_AddRefs(read)));
  uint32_t keep = 0;
  read->GetNumHeadersToKeep(&keep);
  EXPECT_EQ(42u, keep);
  // This folder was not added with `AddSubfolder`, so the test shuts it down itself.
  again->Shutdown(PR_TRUE);
}

TEST_F(FolderTest, TransferInfoCarriesFolderProperties) {
  Touch(server->mDir + "/to");  // a valid mailbox summary needs its store
  nsCOMPtr<nsIMsgFolder> from = Add(root, u"from");
  nsCOMPtr<nsIMsgFolder> to = Add(root, u"to");
  // A property that a folder keeps in its summary. It has to survive when a summary is replaced or
  // copied, which is what the transfer info is for.
  ASSERT_EQ(NS_OK, from->SetStringProperty("columnStates", nsCString("subject,date")));
  nsCOMPtr<nsIDBFolderInfo> transfer;
  ASSERT_EQ(NS_OK, from->GetDBTransferInfo(getter_AddRefs(transfer)));
  ASSERT_TRUE(transfer);
  // Writes the carried properties into the other folder's summary. "to" never had this one, so
  // finding it there proves the transfer.
  ASSERT_EQ(NS_OK, to->SetDBTransferInfo(transfer));
  nsCString value;
  EXPECT_EQ(NS_OK, to->GetStringProperty("columnStates", value));
  EXPECT_STREQ("subject,date", value.get());
}

namespace {
// Kept apart from `gCompactions`: that one shows what reached a folder, this one what a folder
// passed on to the compactor service.
std::vector<std::string> gCompactorCalls;
class FakeCompactor final : public nsIMsgFolderCompactor {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Compact(nsIMsgFolder* aFolder, PRBool aOffline, nsIMsgWindow* aWindow) override {
    nsString name;
    // A null folder leaves the name empty and the line then reads "compact ", so such a call is
    // recorded and not hidden.
    if (aFolder) aFolder->GetName(name);
    gCompactorCalls.push_back("compact " + std::string(NS_ConvertUTF16toUTF8(name).get()) +
                              (aOffline ? " offline" : "") + (aWindow ? " window" : ""));
    return NS_OK;
  }
  NS_IMETHOD CompactAll(nsISupportsArray* aFolders, nsIMsgWindow* aWindow, PRBool aOfflineToo,
                        nsISupportsArray*) override {
    uint32_t n = 0;
    if (aFolders) aFolders->Count(&n);
    // Logs the number of folders, for instance "all 2 window". The word "window" appears only when
    // one was passed, so a lost window shows.
    gCompactorCalls.push_back("all " + std::to_string(n) + (aOfflineToo ? " offline too" : "") +
                              (aWindow ? " window" : ""));
    return NS_OK;
  }

 private:
  ~FakeCompactor() = default;
};
NS_IMPL_ISUPPORTS(FakeCompactor, nsIMsgFolderCompactor)
NS_GENERIC_FACTORY_CONSTRUCTOR(FakeCompactor)
const nsModuleComponentInfo kCompactor[] = {
    {"offline store compactor stand-in",
     {0x44d1e2b0, 0x91f3, 0x4a7c, {0x8e, 0x12, 0x6b, 0x3f, 0x0a, 0xd9, 0x55, 0x21}},
     NS_MSGOFFLINESTORECOMPACTOR_CONTRACTID, FakeCompactorConstructor, nullptr, nullptr},
};
// Registered by the test that needs it, so the tests before it run without this compactor.
const nsModuleInfo kCompactorModule = {"compactor stand-in", kCompactor, NS_MODULE_COUNT(kCompactor), nullptr};
}  // namespace

TEST_F(FolderTest, OfflineStoresGoToTheOfflineCompactor) {
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kCompactorModule));
  nsCOMPtr<nsIMsgFolder> f = Add(root, u"news");
  nsCOMPtr<nsISupportsArray> folders = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  folders->AppendElement(f);
  folders->AppendElement(root);
  nsCOMPtr<nsIMsgWindow> window = new FakeMsgWindow();
  auto* impl = static_cast<TestMailFolder*>(f.get());
  gCompactorCalls.clear();
  // The qualified name calls the base class's code; a plain call would end in the override in
  // `TestMailFolder`, which merely logs.
  EXPECT_EQ(NS_OK, impl->nsMsgDBFolder::CompactAllOfflineStores(window, folders));
  EXPECT_EQ(NS_OK, impl->CompactOfflineStore(nullptr));
  EXPECT_EQ((std::vector<std::string>{"all 2 window", "compact news offline"}), gCompactorCalls);
}

// Saved searches: the change listener of a searched folder.
namespace {

// The saved search, reduced to what the listener needs: a condition text
// "subject:WORD" or "status:unread", passed from the filter to its term.
class TermStubs : public nsIMsgSearchTerm {
 public:
#include "nsIMsgSearchTerm_stubs.inc"
};
// The condition travels as text from `TempList::ParseCondition` to the filter, on to this term,
// and into `ConditionSession`, which evaluates it.
class ConditionTerm final : public TermStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit ConditionTerm(std::string aCondition) : condition(std::move(aCondition)) {}
  // The listener asks which part of a message a term looks at. Text that starts with "status:" is
  // a status term, and everything else counts as subject.
  NS_IMETHOD GetAttrib(nsMsgSearchAttribValue* aAttrib) override {
    *aAttrib = condition.rfind("status:", 0) == 0 ? nsMsgSearchAttrib::MsgStatus : nsMsgSearchAttrib::Subject;
    return NS_OK;
  }
  std::string condition;

 private:
  ~ConditionTerm() override = default;
};
NS_IMPL_ISUPPORTS(ConditionTerm, nsIMsgSearchTerm)

class FilterStubs : public nsIMsgFilter {
 public:
#include "nsIMsgFilter_stubs.inc"
};
class ConditionFilter final : public FilterStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetSearchTerms(nsISupportsArray** aTerms) override {
    nsCOMPtr<nsISupportsArray> terms = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
    // An empty condition gives an empty array and not a null one. `AppendElement` holds its own
    // reference, which keeps the new term alive.
    if (!condition.empty()) terms->AppendElement(static_cast<nsIMsgSearchTerm*>(new ConditionTerm(condition)));
    terms.forget(aTerms);
    return NS_OK;
  }
  std::string condition;

 private:
  ~ConditionFilter() override = default;
};
NS_IMPL_ISUPPORTS(ConditionFilter, nsIMsgFilter)

class ListStubs : public nsIMsgFilterList {
 public:
#include "nsIMsgFilterList_stubs.inc"
};
class TempList final : public ListStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateFilter(const nsAString&, nsIMsgFilter** aFilter) override {
    NS_ADDREF(*aFilter = new ConditionFilter());
    return NS_OK;
  }
  NS_IMETHOD ParseCondition(nsIMsgFilter* aFilter, const char* aCondition) override {
    // The cast relies on filters coming from `CreateFilter` above, which makes no other kind.
    static_cast<ConditionFilter*>(aFilter)->condition = aCondition;
    return NS_OK;
  }

 private:
  ~TempList() override = default;
};
NS_IMPL_ISUPPORTS(TempList, nsIMsgFilterList)

class FilterServiceStubs : public nsIMsgFilterService {
 public:
#include "nsIMsgFilterService_stubs.inc"
};
class TempListService final : public FilterServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetTempFilterList(nsIMsgFolder*, nsIMsgFilterList** aList) override {
    // A new list for each request, so conditions of different virtual folders cannot mix.
    NS_ADDREF(*aList = new TempList());
    return NS_OK;
  }

 private:
  ~TempListService() override = default;
};
NS_IMPL_ISUPPORTS(TempListService, nsIMsgFilterService)

int gScopesOpen = 0;

class SessionStubs : public nsIMsgSearchSession {
 public:
#include "nsIMsgSearchSession_stubs.inc"
};
class ConditionSession final : public SessionStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD AppendTerm(nsIMsgSearchTerm* aTerm) override {
    // Copies the condition, so the session does not depend on the term. The cast holds because
    // `ConditionFilter` is what makes the terms.
    terms.push_back(static_cast<ConditionTerm*>(aTerm)->condition);
    return NS_OK;
  }
  NS_IMETHOD AddScopeTerm(nsMsgSearchScopeValue, nsIMsgFolder*) override {
    // `ClearScopes` takes this back. A test expects 0 at the end, which shows that each scope
    // opened for a match was cleared.
    ++gScopesOpen;
    return NS_OK;
  }
  NS_IMETHOD ClearScopes() override {
    --gScopesOpen;
    return NS_OK;
  }
  // All terms have to hold, and a session without terms matches every header. The answer starts as
  // true and each term can only turn it to false.
  NS_IMETHOD MatchHdr(nsIMsgDBHdr* aHdr, nsIMsgDatabase*, PRBool* aResult) override {
    *aResult = PR_TRUE;
    for (const auto& t : terms) {
      if (t == "status:unread") {
        uint32_t flags = 0;
        aHdr->GetFlags(&flags);
        *aResult = *aResult && !(flags & nsMsgMessageFlags::Read);
      } else if (t.rfind("subject:", 0) == 0) {
        // The 8 below is the length of "subject:", so "subject:hit" looks for "hit" anywhere in
        // the subject, with case. A header without a subject does not match, and the allocated
        // copy is freed either way.
        char* subject = nullptr;
        aHdr->GetSubject(&subject);
        *aResult = *aResult && subject && strstr(subject, t.c_str() + 8);
        NS_Free(subject);
      }
    }
    return NS_OK;
  }
  std::vector<std::string> terms;

 private:
  ~ConditionSession() override = default;
};
NS_IMPL_ISUPPORTS(ConditionSession, nsIMsgSearchSession)

NS_GENERIC_FACTORY_CONSTRUCTOR(TempListService)
NS_GENERIC_FACTORY_CONSTRUCTOR(ConditionSession)
const nsModuleComponentInfo kSearchFakes[] = {
    {"temp filter lists", {0x3f6a2b10, 0x8c1e, 0x4d07, {0xa2, 0x55, 0x19, 0x0e, 0x7b, 0x63, 0xc4, 0x81}},
     NS_MSGFILTERSERVICE_CONTRACTID, TempListServiceConstructor, nullptr, nullptr},
    {"condition sessions", {0x3f6a2b11, 0x8c1e, 0x4d07, {0xa2, 0x55, 0x19, 0x0e, 0x7b, 0x63, 0xc4, 0x81}},
     NS_MSGSEARCHSESSION_CONTRACTID, ConditionSessionConstructor, nullptr, nullptr},
};
const nsModuleInfo kSearchFakeModule = {"search fakes", kSearchFakes, NS_MODULE_COUNT(kSearchFakes), nullptr};

}  // namespace

namespace {
// Adds a virtual folder and the folder it searches to the basic set-up. A test calls `Watch`
// first, then changes headers through `AddMsg` or `watchedDb`, compares `Counts`, and finally
// removes the listener.
class VirtualFolderListenerTest : public FolderTest {
 protected:
  void SetUp() override {
    // The base comes first: it makes the server and root that the rest needs. The flag below is
    // separate from the base's, as this module is registered for this suite alone.
    FolderTest::SetUp();
    static bool registered = false;
    if (!registered) {
      registered = true;
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kSearchFakeModule));
    }
  }

  // Makes the virtual folder "Saved" searching "Inbox" with aCondition.
  nsCOMPtr<nsVirtualFolderChangeListener> Watch(const char* aCondition) {
    virtualFolder = Add(root, u"Saved");
    watched = Add(root, u"Inbox");
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> vdb;
    EXPECT_EQ(NS_OK, virtualFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(vdb)));
    // Stored before `Init`, which builds the search from it.
    info->SetCharPtrProperty("searchStr", aCondition);
    EXPECT_EQ(NS_OK, watched->GetMsgDatabase(nullptr, getter_AddRefs(watchedDb)));
    nsCOMPtr<nsVirtualFolderChangeListener> listener = new nsVirtualFolderChangeListener(virtualFolder, watched);
    EXPECT_EQ(NS_OK, listener->Init());
    // From here on the listener hears of header changes in the Inbox. The database outlives the
    // test's pointer to the listener, so each test takes it off at the end.
    watchedDb->AddListener(listener);
    return listener;
  }
  nsCOMPtr<nsIMsgDBHdr> AddMsg(nsMsgKey aKey, const char* aSubject, uint32_t aFlags) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    EXPECT_EQ(NS_OK, watchedDb->CreateNewHdr(aKey, getter_AddRefs(hdr)));
    hdr->SetSubject(aSubject);
    hdr->SetFlags(aFlags);
    // Notification is switched on, as the listener learns of the header in no other way. Subject
    // and flags are set before this, because the match is made at once.
    EXPECT_EQ(NS_OK, watchedDb->AddNewHdrToDB(hdr, PR_TRUE));
    return hdr;
  }
  // "total/unread/new cached"
  std::string Counts() {
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> vdb;
    virtualFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(vdb));
    int32_t total = 0, unread = 0, numNew = 0;
    info->GetNumMessages(&total);
    info->GetNumUnreadMessages(&unread);
    virtualFolder->GetNumNewMessages(PR_FALSE, &numNew);
    nsCString uri;
    virtualFolder->GetURI(uri);
    int cached = 0;
    nsCOMPtr<nsISimpleEnumerator> hits;
    // The hits are kept in the searched folder's database under the virtual folder's URI, not in
    // the virtual folder's own summary. Counting them shows whether that list keeps up with the
    // totals.
    if (NS_SUCCEEDED(watchedDb->GetCachedHits(uri.get(), getter_AddRefs(hits))) && hits) {
      PRBool more = PR_FALSE;
      while (NS_SUCCEEDED(hits->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> item;
        hits->GetNext(getter_AddRefs(item));
        ++cached;
      }
    }
    return std::to_string(total) + "/" + std::to_string(unread) + "/" + std::to_string(numNew) + " " +
           std::to_string(cached);
  }

  nsCOMPtr<nsIMsgFolder> virtualFolder, watched;
  nsCOMPtr<nsIMsgDatabase> watchedDb;
};

}  // namespace

TEST_F(VirtualFolderListenerTest, AddedChangedAndRemovedHitsMoveTheCounts) {
  nsCOMPtr<nsVirtualFolderChangeListener> listener = Watch("subject:hit");
  AddMsg(1, "a hit", nsMsgMessageFlags::New);
  AddMsg(2, "a miss", nsMsgMessageFlags::New);
  nsCOMPtr<nsIMsgDBHdr> readHit = AddMsg(3, "old hit", nsMsgMessageFlags::Read);
  // Messages 1 and 3 contain "hit". One of them is unread and one is new, and both are in the
  // cached list; message 2 leaves no trace.
  EXPECT_EQ("2/1/1 2", Counts());
  EXPECT_EQ(0, gScopesOpen) << "every match clears its scope";
  // Reading a hit moves only the unread count.
  ASSERT_EQ(NS_OK, watchedDb->MarkRead(1, PR_TRUE, nullptr));
  EXPECT_EQ("2/0/1 2", Counts());
  // Reading a miss changes nothing.
  ASSERT_EQ(NS_OK, watchedDb->MarkRead(2, PR_TRUE, nullptr));
  EXPECT_EQ("2/0/1 2", Counts());
  ASSERT_EQ(NS_OK, watchedDb->DeleteHeader(readHit, nullptr, PR_TRUE, PR_TRUE));
  // The deleted hit was already read, so the total and the cached list drop by one while the
  // unread count stays at 0.
  EXPECT_EQ("1/0/1 1", Counts());
  watchedDb->RemoveListener(listener);
}

// A search on the read status: reading a hit takes it out of the result,
// unreading brings it back.
TEST_F(VirtualFolderListenerTest, StatusSearchFollowsTheReadFlag) {
  nsCOMPtr<nsVirtualFolderChangeListener> listener = Watch("status:unread");
  AddMsg(1, "one", nsMsgMessageFlags::New);
  // No flags at all means unread but not new, so it counts in the first two numbers and not in the
  // third.
  AddMsg(2, "two", 0);
  EXPECT_EQ("2/2/1 2", Counts());
  ASSERT_EQ(NS_OK, watchedDb->MarkRead(1, PR_TRUE, nullptr));
  // The read message no longer matches, so it leaves the total, the unread count, the new count
  // and the cached list together.
  EXPECT_EQ("1/1/0 1", Counts()) << "left while unread and new";
  ASSERT_EQ(NS_OK, watchedDb->MarkRead(1, PR_FALSE, nullptr));
  // The message is back as a hit and as unread. It is not new any more, so the third number stays
  // at 0.
  EXPECT_EQ("2/2/0 2", Counts());
  watchedDb->RemoveListener(listener);
}
