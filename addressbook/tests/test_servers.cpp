// Server records in the preferences, the root of all books with its
// factories, and the manager's hub.
#include <sys/stat.h>
#include "AbTestUtils.h"
#include "nsAbBSDirectory.h"
#include "nsComponentManagerUtils.h"
#include "nsDirPrefs.h"
#include "nsIAbDirFactory.h"
#include "nsIAbManager.h"
#include "nsICommandLine.h"
#include "nsIPrefBranch.h"
#include "nsIPrefLocalizedString.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "tw_testing.h"

namespace {

// Fixture for tests that write server records as preference branches and then read them through
// the directory server list. That list outlives a single test, so it is released on both sides of
// each one. Book writes a record and notes its branch in mMade, and TearDown deletes the noted
// branches. A test that gets its record from AddNewDirServer or the manager must push the id into
// mMade itself.
class AbServers : public AbTest {
 protected:
  void SetUp() override {
    AbTest::SetUp();
    mPrefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    // The list must go before the test writes its records, or lookups could still see one built
    // from an earlier test's preferences.
    ReleaseDirServers();
  }
  void TearDown() override {
    // The trailing dot confines the deletion to one record: "ldap_2.servers.a." does not match the
    // branch of a record named "abc".
    for (const auto& id : mMade) mPrefs->DeleteBranch((id + ".").c_str());
    ReleaseDirServers();
    AbTest::TearDown();
  }
  // Writes a record value by value without touching the loaded list, so a test may call it before
  // the first lookup or while a list is already in use. aPosition 0 marks a record as hidden.
  void Book(const char* aId, const char* aDescription, int32_t aType, int32_t aPosition, const char* aFile) {
    std::string id = std::string("ldap_2.servers.") + aId;
    mMade.push_back(id.c_str());
    nsCOMPtr<nsIPrefLocalizedString> s = do_CreateInstance(NS_PREFLOCALIZEDSTRING_CONTRACTID);
    s->SetData(AbUTF16(aDescription).get());
    mPrefs->SetComplexValue((id + ".description").c_str(), NS_GET_IID(nsIPrefLocalizedString), s);
    mPrefs->SetIntPref((id + ".dirType").c_str(), aType);
    mPrefs->SetIntPref((id + ".position").c_str(), aPosition);
    // A null aFile leaves the filename preference unset.
    if (aFile) mPrefs->SetCharPref((id + ".filename").c_str(), aFile);
  }
  // Joins the ids of the loaded records in list order. The 15 skipped characters are the length of
  // "ldap_2.servers.", so "ldap_2.servers.pab" is listed as "pab". Each prefId has to start with
  // that prefix.
  std::string Listed() {
    std::string out;
    for (DirServerRecord* r : *GetDirServerList())
      out += (out.empty() ? "" : ",") + std::string(r->prefId.c_str() + 15);
    return out;
  }
  nsCOMPtr<nsIPrefBranch> mPrefs;
  std::vector<std::string> mMade;
};

// Of the seven books, three are dropped on loading: "kind1" for its type 1, "nodesc" for its empty
// description and "hidden" for position 0. The other four are sorted together with the two default
// records, giving positions 1, 1, 2, 2, 3 and 9.
TEST_F(AbServers, LoadFiltersAndSortsByPosition) {
  Book("a", "A", 2, 3, "a.mab");
  Book("b", "B", 2, 1, "b.mab");
  Book("c", "C", 2, 2, "c.mab");
  Book("kind1", "K", 1, 4, "k.mab");
  Book("nodesc", "", 2, 4, "n.mab");
  Book("hidden", "H", 2, 0, "h.mab");
  Book("sub", "S", 2, 9, "sub/dir/x.mab");
  // The stored version is lowered before the first lookup, so that the 3 read below can only come
  // from loading the list.
  mPrefs->SetIntPref("ldap_2.version", 2);
  // pab (1) and history (2) come from the default preferences.
  EXPECT_EQ("b,pab,history,c,a,sub", Listed());
  PRInt32 version = 0;
  mPrefs->GetIntPref("ldap_2.version", &version);
  EXPECT_EQ(3, version);
  // A file name with directories is cut to its leaf, and the URI is built from that leaf:
  // "sub/dir/x.mab" becomes "x.mab" in both.
  DirServerRecord* sub = FindDirServer(nsCString("ldap_2.servers.sub"));
  ASSERT_TRUE(sub);
  EXPECT_EQ("x.mab", sub->fileName);
  EXPECT_EQ("divo-abmdbdirectory://x.mab", sub->uri);
}

TEST_F(AbServers, EqualPositionsAreNotKeptInLoadOrder) {
  // The two default records move to 7 and 8, so they cannot mix with the equal positions under
  // test. "a" and "b" then share position 2 and come out as "b,a", the reverse of the order in
  // which they were written.
  mPrefs->SetIntPref("ldap_2.servers.pab.position", 7);
  mPrefs->SetIntPref("ldap_2.servers.history.position", 8);
  Book("a", "A", 2, 2, "a.mab");
  Book("b", "B", 2, 2, "b.mab");
  Book("c", "C", 2, 1, "c.mab");
  EXPECT_EQ("c,b,a,pab,history", Listed());
  // These two branches are not in mMade, so TearDown would leave the changed positions to later
  // tests. Clearing the user values brings back the defaults 1 and 2.
  mPrefs->ClearUserPref("ldap_2.servers.pab.position");
  mPrefs->ClearUserPref("ldap_2.servers.history.position");
}

// An id keeps the plain ASCII letters of the description: "Mein Adreßbuch!" loses its blank, the
// sharp s and the "!". If nothing is left, "_nonascii" is used. The 30 letters of the fourth case
// are cut to 24, and an id already taken gets "_1".
TEST_F(AbServers, NewIdsComeFromTheDescription) {
  // The cases depend on their order: "_nonascii_1" arises because the case before it has taken
  // "_nonascii". The first literal is split in two because "b" is a hex digit and would otherwise
  // be read as part of the \x9f escape.
  struct {
    const char* description;
    const char* id;
  } cases[] = {{"Mein Adre\xc3\x9f" "buch!", "ldap_2.servers.MeinAdrebuch"},
               {"\xc3\xa9\xc3\xa9", "ldap_2.servers._nonascii"},
               {"\xc3\xa0", "ldap_2.servers._nonascii_1"},
               {"abcdefghijklmnopqrstuvwxyzABCD", "ldap_2.servers.abcdefghijklmnopqrstuvwx"},
               {"work", "ldap_2.servers.work_1"}};
  // This record occupies the id "Work" before the loop, so the last case shows that ids differing
  // only in case collide.
  Book("Work", "Work", 2, 5, "work.mab");
  for (auto& c : cases) {
    DirServerRecord* record = nullptr;
    ASSERT_EQ(NS_OK, AddNewDirServer(AbUTF16(c.description), nsCString("f.mab"), nsCString(), 2, nsCString(), &record));
    EXPECT_EQ(c.id, record->prefId) << c.description;
    mMade.push_back(record->prefId.c_str());
  }
}

// An empty file name asks AddNewDirServer to pick one and create the file. The URI passed in is
// not kept in the record, and a name with a directory part is refused before a record is handed
// out.
TEST_F(AbServers, NewLocalBookGetsAUniquePrivateFile) {
  // With abook.mab already on disk, the name made for the new book has to differ from it while
  // still starting with "abook".
  AbOpen(std::string(TW_TestProfileDir()) + "/abook.mab", true);
  WatchFile(std::string(TW_TestProfileDir()) + "/abook.mab");
  DirServerRecord* record = nullptr;
  ASSERT_EQ(NS_OK, AddNewDirServer(u"Mine", nsCString(), nsCString("ignored://"), 2, nsCString(), &record));
  mMade.push_back(record->prefId.c_str());
  EXPECT_NE("abook.mab", record->fileName);  // the default book's file exists already
  EXPECT_TRUE(StringBeginsWith(record->fileName, nsCString("abook")));
  struct stat st {};
  ASSERT_EQ(0, stat((std::string(TW_TestProfileDir()) + "/" + record->fileName).c_str(), &st));
  // Address data is private, so the new file must be readable and writable for its owner alone,
  // whatever name was picked.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_TRUE(record->uri.IsEmpty());
  DirServerRecord* bad = nullptr;
  EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED,
            AddNewDirServer(u"Bad", nsCString("../x.mab"), nsCString(), 2, nsCString(), &bad));
  EXPECT_FALSE(bad);
}

// Deleting a record sets its position to 0, which hides it from later loads. The file goes with it
// unless it is the default book's file, here abook.mab, which must survive although the record
// "mine" names it.
TEST_F(AbServers, DeletingKeepsTheDefaultFilesAndHidesTheRecord) {
  std::string profile = TW_TestProfileDir();
  AbOpen(profile + "/abook.mab", true);
  WatchFile(profile + "/abook.mab");
  nsAddrDatabase::CleanupCache();
  Book("mine", "Mine", 2, 3, "abook.mab");
  DirServerRecord* mine = FindDirServer(nsCString("ldap_2.servers.mine"));
  ASSERT_TRUE(mine);
  ASSERT_EQ(NS_OK, DeleteDirServer(mine));
  struct stat st {};
  EXPECT_EQ(0, stat((profile + "/abook.mab").c_str(), &st));
  // Starting at -1 keeps a failed read from passing as the expected 0.
  PRInt32 position = -1;
  mPrefs->GetIntPref("ldap_2.servers.mine.position", &position);
  EXPECT_EQ(0, position);
  EXPECT_FALSE(FindDirServer(nsCString("ldap_2.servers.mine")));
  // A book of its own file loses it; a name that leaves the profile does not.
  Book("own", "Own", 2, 4, "own.mab");
  Book("evil", "Evil", 2, 5, "../outside.mab");
  AbOpen(profile + "/own.mab", true);
  // This file lies one level above the profile. Its content is compared after the deletion, so
  // both removing and rewriting it would be noticed.
  AbWriteFile(profile + "/../outside.mab", "keep me");
  nsAddrDatabase::CleanupCache();
  // The list is dropped so that the next lookup builds both new records from the preferences.
  ReleaseDirServers();
  DirServerRecord* own = FindDirServer(nsCString("ldap_2.servers.own"));
  ASSERT_TRUE(own);
  ASSERT_EQ(NS_OK, DeleteDirServer(own));
  EXPECT_NE(0, stat((profile + "/own.mab").c_str(), &st));
  DirServerRecord* evil = FindDirServer(nsCString("ldap_2.servers.evil"));
  ASSERT_TRUE(evil);
  EXPECT_EQ("outside.mab", evil->fileName);  // read as its leaf name
  // Deletion works on the leaf name, so it aims at "outside.mab" inside the profile. The test
  // creates no such file there, and the call still succeeds.
  EXPECT_EQ(NS_OK, DeleteDirServer(evil));
  EXPECT_EQ("keep me", AbReadFile(profile + "/../outside.mab"));
  remove((profile + "/../outside.mab").c_str());
}

// The first lookup loads the list. The later changes go through the preferences alone, with no
// ReleaseDirServers between, so the list has to notice them itself.
TEST_F(AbServers, PreferenceChangesElsewhereAreFollowed) {
  Book("x", "X", 2, 4, "x.mab");
  ASSERT_TRUE(FindDirServer(nsCString("ldap_2.servers.x")));
  mPrefs->SetIntPref("ldap_2.servers.x.position", 0);
  EXPECT_FALSE(FindDirServer(nsCString("ldap_2.servers.x")));
  Book("fresh", "New", 2, 5, "fresh.mab");
  DirServerRecord* fresh = FindDirServer(nsCString("ldap_2.servers.fresh"));
  ASSERT_TRUE(fresh);
  // "fresh" has position 5, behind the defaults at 1 and 2, and "x" is hidden by then, so the new
  // record is the last one. Comparing pointers also shows that both calls read the same list.
  EXPECT_EQ(fresh, GetDirServerList()->back());
  EXPECT_EQ("New", fresh->description);
}

// A type 2 record whose file ends in ".na2" gets no book. The type 0 record does appear, as
// old.mab, although its uri preference names old.na2.
TEST_F(AbServers, RootBuildsBooksFromRecords) {
  Book("na2", "Old", 2, 4, "abook.na2");
  Book("na2ldap", "OldL", 0, 5, "ldapold.na2");
  mPrefs->SetCharPref("ldap_2.servers.na2ldap.uri", "divo-abmdbdirectory://old.na2");
  // Replaces the "ldapold.na2" that Book has just stored.
  mPrefs->SetCharPref("ldap_2.servers.na2ldap.filename", "old.mab");
  Book("plain", "Plain", 2, 6, "x.mab");
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  nsCOMPtr<nsIAbDirectory> root;
  ASSERT_EQ(NS_OK, manager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root)));
  nsCOMPtr<nsISimpleEnumerator> children;
  ASSERT_EQ(NS_OK, root->GetChildNodes(getter_AddRefs(children)));
  std::string uris;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    children->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIAbDirectory> d = do_QueryInterface(item);
    nsCString uri;
    d->GetURI(uri);
    uris += (uris.empty() ? "" : " ") + uri;
  }
  // The three URIs must be adjacent. The record "na2" has position 4, so a book built from it
  // would stand between history.mab and old.mab and break the match.
  EXPECT_NE(std::string::npos, uris.find("divo-abmdbdirectory://history.mab divo-abmdbdirectory://old.mab "
                                         "divo-abmdbdirectory://x.mab"))
      << uris;
  EXPECT_EQ(std::string::npos, uris.find("na2")) << uris;
  PRBool autocomplete = PR_FALSE;
  root->UseForAutocomplete(nsCString(), &autocomplete);
  EXPECT_TRUE(autocomplete);
}

// Listener that logs each call as its name plus the event, so that several hubs on one manager can
// be told apart. It can also unregister itself in the middle of a notification.
class Hub final : public nsIAbListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnItemAdded(nsISupports*, nsISupports*) override {
    mEvents.push_back(mName + " added");
    // Runs while the manager is still going through its listeners, so the manager must cope with
    // its list shrinking during the walk.
    if (mRemoveSelf) mManager->RemoveAddressBookListener(this);
    return NS_OK;
  }
  NS_IMETHOD OnItemRemoved(nsISupports*, nsISupports*) override {
    mEvents.push_back(mName + " removed");
    return NS_OK;
  }
  NS_IMETHOD OnItemPropertyChanged(nsISupports*, const char* aProperty, const PRUnichar*,
                                   const PRUnichar*) override {
    mEvents.push_back(mName + " changed " + (aProperty ? aProperty : ""));
    return NS_OK;
  }
  std::string mName;
  bool mRemoveSelf = false;
  // A strong reference, needed only by a hub that removes itself. The test clears it once the hub
  // has done so.
  nsCOMPtr<nsIAbManager> mManager;
  std::vector<std::string> mEvents;

 private:
  ~Hub() = default;
};
NS_IMPL_ISUPPORTS(Hub, nsIAbListener)

TEST_F(AbServers, ManagerHubFlagsAndRemovalDuringNotification) {
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  Hub* a = new Hub();
  Hub* b = new Hub();
  Hub* c = new Hub();
  // The destructor is private and the hubs live by reference count. These references keep "a"
  // alive after it has unregistered, so its events can still be read.
  nsCOMPtr<nsIAbListener> ha(a), hb(b), hc(c);
  a->mName = "a";
  b->mName = "b";
  c->mName = "c";
  a->mRemoveSelf = true;
  a->mManager = manager;
  manager->AddAddressBookListener(a, kAbListenerAll);
  manager->AddAddressBookListener(b, kAbListenerItemAdded | kAbListenerDirectoryRemoved);
  manager->AddAddressBookListener(b, kAbListenerAll);  // ignored: first flags stay
  manager->AddAddressBookListener(c, kAbListenerItemRemoved | kAbListenerPropertyChanged);
  nsCOMPtr<nsIAbDirectory> dir = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
  manager->NotifyDirectoryItemAdded(dir, dir);
  manager->NotifyDirectoryItemAdded(dir, dir);
  // Deleting an item and deleting a directory both arrive as OnItemRemoved but under different
  // flags. "b" asked for the directory flag and "c" for the item flag, so each logs one "removed"
  // from these two calls.
  manager->NotifyDirectoryItemDeleted(dir, dir);
  manager->NotifyDirectoryDeleted(dir, dir);
  manager->NotifyItemPropertyChanged(dir, "DirName", u"o", u"n");
  EXPECT_EQ(std::vector<std::string>{"a added"}, a->mEvents);
  EXPECT_EQ((std::vector<std::string>{"b added", "b added", "b removed"}), b->mEvents);
  EXPECT_EQ((std::vector<std::string>{"c removed", "c changed DirName"}), c->mEvents);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, manager->AddAddressBookListener(nullptr, 1));
  manager->RemoveAddressBookListener(b);
  manager->RemoveAddressBookListener(c);
  // Removing a listener that is no longer registered counts as success.
  EXPECT_EQ(NS_OK, manager->RemoveAddressBookListener(c));
  a->mManager = nullptr;
  nsCOMPtr<nsICommandLineHandler> handler = do_QueryInterface(manager);
  nsCString help;
  handler->GetHelpInfo(help);
  EXPECT_EQ("  -addressbook         Open the address book at startup.\n", help);
}

// Follows a book from creation to deletion through the manager alone. The URI passed in is not
// used for the book: its address is built from the file name that the record received.
TEST_F(AbServers, NewBookThroughTheManagerAndItsDeletion) {
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  Hub* hub = new Hub();
  nsCOMPtr<nsIAbListener> hold(hub);
  hub->mName = "h";
  manager->AddAddressBookListener(hub, kAbListenerAll);
  nsCString prefId;
  ASSERT_EQ(NS_OK, manager->NewAddressBook(u"Club", nsCString("whatever"), 2, nsCString(), prefId));
  mMade.push_back(prefId.c_str());
  EXPECT_EQ("ldap_2.servers.Club", prefId);
  DirServerRecord* record = FindDirServer(prefId);
  ASSERT_TRUE(record);
  std::string uri = "divo-abmdbdirectory://" + std::string(record->fileName.c_str());
  nsCOMPtr<nsIAbDirectory> book;
  ASSERT_EQ(NS_OK, manager->GetDirectory(nsCString(uri.c_str()), getter_AddRefs(book)));
  nsString name;
  book->GetDirName(name);
  EXPECT_EQ("Club", AbUTF8(name));
  nsCOMPtr<nsIAbCard> stored;
  // Storing a card and finding the file on disk first gives meaning to the later check that the
  // file is gone.
  ASSERT_EQ(NS_OK, book->AddCard(AbNewCard("A", "B", "a@b"), getter_AddRefs(stored)));
  std::string path = std::string(TW_TestProfileDir()) + "/" + record->fileName.c_str();
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // Drops the events of the creation and the added card, so the comparison below covers the
  // deletion alone: one "removed", not one per card.
  hub->mEvents.clear();
  ASSERT_EQ(NS_OK, manager->DeleteAddressBook(nsCString(uri.c_str())));
  EXPECT_NE(0, stat(path.c_str(), &st));
  EXPECT_EQ(std::vector<std::string>{"h removed"}, hub->mEvents);
  manager->RemoveAddressBookListener(hub);
  nsCOMPtr<nsIAbDirectory> root;
  manager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root));
  // Starts true, so the expected false has to be written by the call.
  PRBool has = PR_TRUE;
  root->HasDirectory(book, &has);
  EXPECT_FALSE(has);
}

// The factory is chosen by the scheme before the colon, and "LDAPS" shows that its case does not
// matter. An unknown scheme is an error, not a null factory with success.
TEST_F(AbServers, FactoriesByScheme) {
  nsCOMPtr<nsIAbDirFactoryService> service = do_GetService(NS_ABDIRFACTORYSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  for (const char* uri : {"divo-abmdbdirectory://x.mab", "divo-abimdirectory://imbook.mab",
                          "divo-abldapdirectory://x", "ldap://host/dc=x", "LDAPS://host"}) {
    nsCOMPtr<nsIAbDirFactory> factory;
    EXPECT_EQ(NS_OK, service->GetDirFactory(nsCString(uri), getter_AddRefs(factory))) << uri;
    EXPECT_TRUE(factory) << uri;
  }
  nsCOMPtr<nsIAbDirFactory> none;
  EXPECT_NE(NS_OK, service->GetDirFactory(nsCString("nosuch://x"), getter_AddRefs(none)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, service->GetDirFactory(nsCString("x://"), nullptr));
}

}  // namespace
