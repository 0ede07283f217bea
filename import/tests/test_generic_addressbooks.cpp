// The generic address-book driver: keyed data, the worker writing through
// a main-thread proxy, progress, destinations and cancelling.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "ImportTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbDirectory.h"
#include "nsIImportDescriptors.h"
#include "nsIImportFieldMap.h"
#include "nsIImportModule.h"
#include "nsIImportService.h"
#include "nsIRDFService.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsTextImport.h"
#include "nsThreadUtils.h"
#include "tw_testing.h"

namespace {

// Runs whole address-book imports from small CSV files and looks at the books that appear in the
// test profile. The fixture gets the generic driver from the text import module, and the tests
// feed it a location, a field map and a list of book descriptors through SetData before calling
// BeginImport. The worker needs the main thread, so a test must keep running events until the
// progress reaches 100. Results are then read from the .mab files themselves and from the two log
// strings. The profile directory is shared, so SetUp removes the impab books left by earlier
// tests.
std::vector<std::string> ImportedBooks() {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(TW_TestProfileDir())) {
    std::string leaf = entry.path().filename().string();
    if (leaf.rfind("impab", 0) == 0 && leaf.size() > 4 && leaf.substr(leaf.size() - 4) == ".mab") out.push_back(leaf);
  }
  // Directory order is unspecified, and the tests index into this list. Since '-' sorts before
  // '.', a name like impab-1.mab would come before impab.mab.
  std::sort(out.begin(), out.end());
  return out;
}

// Runs main-thread events until aDone says so or aMs have passed.
void RunUntil(const std::function<bool()>& aDone, int aMs = 30000) {
  // The steady clock keeps a change of the system time from cutting the wait short or stretching
  // it.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  // The condition and the deadline are looked at between events, so one long event can overrun the
  // limit. When no event is pending, the loop sleeps for a millisecond instead of spinning.
  // Nothing tells the caller whether the wait timed out, so the caller has to check the state
  // itself.
  while (!aDone() && std::chrono::steady_clock::now() < end)
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) usleep(1000);
}

class GenericAddressBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    ImportRegisterModules();
    // This flag is static and outlives a test, so it is put back before each one.
    FakeLDIF::sFail = false;
    mDir = ImportScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Left-over books would upset the counts and could take the name impab.mab, which the tests
    // expect for the first book.
    for (const std::string& leaf : ImportedBooks())
      std::filesystem::remove(std::string(TW_TestProfileDir()) + "/" + leaf);
    nsCOMPtr<nsIImportModule> module = do_CreateInstance(NS_TEXTIMPORT_CONTRACTID);
    ASSERT_TRUE(module);
    nsCOMPtr<nsISupports> generic;
    ASSERT_EQ(NS_OK, module->GetImportInterface("addressbook", getter_AddRefs(generic)));
    mGeneric = do_QueryInterface(generic);
    ASSERT_TRUE(mGeneric);
    mSuccess = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
    mError = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
  }
  std::string Write(const std::string& aLeaf, const std::string& aData) {
    std::string path = mDir + "/" + aLeaf;
    ImportWriteFile(path, aData);
    return path;
  }
  nsCOMPtr<nsIImportABDescriptor> Book(const std::string& aPath, const char16_t* aName, bool aImport = true) {
    nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID);
    nsCOMPtr<nsIImportABDescriptor> book;
    service->CreateNewABDescriptor(getter_AddRefs(book));
    book->SetPreferredName(aName);
    book->SetFileSpec(ImportFile(aPath));
    // file_size throws when the file does not exist, so the file must be written before its
    // descriptor is made.
    book->SetSize(std::filesystem::file_size(aPath));
    book->SetImport(aImport);
    return book;
  }
  // Waits, running main-thread events, until the driver says 100.
  int32_t RunToEnd() {
    int32_t progress = 0;
    RunUntil([&] {
      mGeneric->GetProgress(&progress);
      return progress == 100;
    });
    // The condition is never true, so this runs events for the full 50 ms and lets those posted
    // around the end of the import be handled.
    RunUntil([] { return false; }, 50);
    // After a timeout this is the last progress seen, so a caller comparing it with 100 fails.
    return progress;
  }
  void SetMap() {
    nsCOMPtr<nsISupports> item;
    ASSERT_EQ(NS_OK, mGeneric->GetData("fieldMap", getter_AddRefs(item)));
    nsCOMPtr<nsIImportFieldMap> map = do_QueryInterface(item);
    ASSERT_TRUE(map);
    // Three columns are mapped: column 0 to field 0, column 1 to field 1 and column 2 to field 4.
    // These are the first name, last name and primary email that Cards() reads back.
    map->SetFieldMapSize(3);
    map->SetFieldMap(0, 0);
    map->SetFieldMap(1, 1);
    map->SetFieldMap(2, 4);
  }
  std::string Log(nsISupportsString* aLog) {
    nsString text;
    aLog->GetData(text);
    return std::string(NS_ConvertUTF16toUTF8(text));
  }
  std::string Cards(const std::string& aLeaf) {
    nsCOMPtr<nsIAddrDatabase> db = ImportOpenBook(std::string(TW_TestProfileDir()) + "/" + aLeaf);
    std::string out = ImportCards(db, {"FirstName", "LastName", "PrimaryEmail"});
    // The book may have failed to open, and then there is nothing to close.
    if (db) db->Close(PR_FALSE);
    return out;
  }

  std::string mDir;
  nsCOMPtr<nsIImportGeneric> mGeneric;
  nsCOMPtr<nsISupportsString> mSuccess, mError;
};

TEST_F(GenericAddressBooks, EachSelectedBookBecomesANewBookOfItsOwn) {
  std::string a = Write("a.csv", "Ada,Lovelace,ada@x\n");
  std::string b = Write("b.csv", "Bob,Jones,bob@x\n");
  // Of the four descriptors only two give a book. This one is selected but its file has no
  // records, and the last has a record but is not selected.
  std::string empty = Write("c.csv", "");
  std::string unselected = Write("d.csv", "Dan,Dare,dan@x\n");
  ASSERT_EQ(NS_OK, mGeneric->SetData("addressLocation", ImportFile(a)));
  SetMap();
  nsCOMPtr<nsISupportsArray> books;
  NS_NewISupportsArray(getter_AddRefs(books));
  books->AppendElement(Book(a, u"Friends"));
  books->AppendElement(Book(b, u"Work"));
  books->AppendElement(Book(empty, u"Empty"));
  books->AppendElement(Book(unselected, u"Skipped", false));
  ASSERT_EQ(NS_OK, mGeneric->SetData("addressBooks", books));
  PRBool wants = PR_FALSE, ok = PR_FALSE;
  // The tests that import books call WantsProgress before BeginImport, with the data already set.
  ASSERT_EQ(NS_OK, mGeneric->WantsProgress(&wants));
  EXPECT_TRUE(wants);
  ASSERT_EQ(NS_OK, mGeneric->BeginImport(mSuccess, mError, PR_FALSE, &ok));
  ASSERT_TRUE(ok) << Log(mError);
  // The worker waits on the main thread for its first book: not yet 0.
  int32_t progress = -1;
  mGeneric->GetProgress(&progress);
  EXPECT_EQ(5, progress);
  EXPECT_EQ(100, RunToEnd());
  EXPECT_EQ("", Log(mError));
  std::vector<std::string> made = ImportedBooks();
  ASSERT_EQ(2u, made.size());
  // The list is sorted, so the first book made, impab.mab, comes second. The other name is only
  // known to start with impab and is taken from the list.
  EXPECT_EQ("impab.mab", made[1]);
  EXPECT_EQ("Ada|Lovelace|ada@x\n", Cards("impab.mab"));
  EXPECT_EQ("Bob|Jones|bob@x\n", Cards(made[0]));
  // Both are registered under their names.
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFResource> resource;
  // The part of the URI after the scheme is the file's leaf name, which ties the directory entry
  // to the book on disk.
  rdf->GetResource(nsCString("divo-abmdbdirectory://impab.mab"), getter_AddRefs(resource));
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(resource);
  ASSERT_TRUE(dir);
  nsString name;
  dir->GetDirName(name);
  // The directory shows the descriptor's preferred name, not the name of the CSV file.
  EXPECT_EQ("Friends", std::string(NS_ConvertUTF16toUTF8(name)));
  EXPECT_NE(std::string::npos, Log(mSuccess).find("Friends")) << Log(mSuccess);
}

TEST_F(GenericAddressBooks, ADestinationTakesEveryBook) {
  std::string dest = std::string(TW_TestProfileDir()) + "/dest.mab";
  // SetUp does not remove this file, because its name does not start with impab.
  std::filesystem::remove(dest);
  {
    // The inner block drops the reference to the database before the import opens the same file.
    nsCOMPtr<nsIAddrDatabase> db = ImportOpenBook(dest);
    ASSERT_TRUE(db);
    db->Close(PR_TRUE);
  }
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFResource> root;
  rdf->GetResource(nsCString("divo-abdirectory://"), getter_AddRefs(root));
  nsCOMPtr<nsIAbDirectory> rootDir = do_QueryInterface(root);
  ASSERT_TRUE(rootDir);
  // The URI given here must be the same as the one passed as addressDestination below.
  rootDir->CreateDirectoryByURI(nsString(u"Destination"), nsCString("divo-abmdbdirectory://dest.mab"));

  std::string a = Write("a.csv", "Ada,Lovelace,ada@x\n");
  std::string b = Write("b.csv", "Bob,Jones,bob@x\n");
  ASSERT_EQ(NS_OK, mGeneric->SetData("addressLocation", ImportFile(a)));
  SetMap();
  // SetData takes objects, so the URI travels in a string wrapper.
  nsCOMPtr<nsISupportsCString> uri = do_CreateInstance(NS_SUPPORTS_CSTRING_CONTRACTID);
  uri->SetData(nsCString("divo-abmdbdirectory://dest.mab"));
  ASSERT_EQ(NS_OK, mGeneric->SetData("addressDestination", uri));
  nsCOMPtr<nsISupports> back;
  mGeneric->GetData("addressDestination", getter_AddRefs(back));
  nsCOMPtr<nsISupportsCString> backText = do_QueryInterface(back);
  ASSERT_TRUE(backText);
  nsCOMPtr<nsISupportsArray> books;
  NS_NewISupportsArray(getter_AddRefs(books));
  books->AppendElement(Book(a, u"A"));
  books->AppendElement(Book(b, u"B"));
  mGeneric->SetData("addressBooks", books);
  PRBool wants = PR_FALSE, ok = PR_FALSE;
  mGeneric->WantsProgress(&wants);
  // Comparing the list before and after shows that no impab book was made.
  std::vector<std::string> before = ImportedBooks();
  ASSERT_EQ(NS_OK, mGeneric->BeginImport(mSuccess, mError, PR_FALSE, &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(100, RunToEnd());
  EXPECT_EQ(before, ImportedBooks());  // no new book
  // One file now holds both cards, in the order of the descriptors.
  EXPECT_EQ("Ada|Lovelace|ada@x\nBob|Jones|bob@x\n", Cards("dest.mab"));
}

TEST_F(GenericAddressBooks, NothingSelectedOrNotSetUpIsSaidInTheLogs) {
  PRBool ok = PR_FALSE;
  // Nothing has been set yet. That counts as a successful import with nothing to do, and the
  // message goes to the success log.
  ASSERT_EQ(NS_OK, mGeneric->BeginImport(mSuccess, mError, PR_FALSE, &ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(Log(mSuccess).empty());
  // A delimited file needs a map: without one the import does not start.
  std::string a = Write("a.csv", "Ada,Lovelace,ada@x\n");
  mGeneric->SetData("addressLocation", ImportFile(a));
  nsCOMPtr<nsISupportsArray> books;
  NS_NewISupportsArray(getter_AddRefs(books));
  books->AppendElement(Book(a, u"A"));
  mGeneric->SetData("addressBooks", books);
  // A null value takes away the map that the driver would otherwise use.
  mGeneric->SetData("fieldMap", nullptr);
  PRBool wants = PR_FALSE;
  mGeneric->WantsProgress(&wants);
  // The refusal is in the ok flag and the error log, while the call itself still returns NS_OK.
  ASSERT_EQ(NS_OK, mGeneric->BeginImport(mSuccess, mError, PR_FALSE, &ok));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(Log(mError).empty());
  EXPECT_TRUE(ImportedBooks().empty());
}

TEST_F(GenericAddressBooks, SampleDataAndStatusGoToTheImporter) {
  std::string a = Write("a.csv", "r0\nr1\nr2\nthird,record\n");
  mGeneric->SetData("addressLocation", ImportFile(a));
  nsCOMPtr<nsISupports> item;
  // The number after the dash is a record index from 0, so 3 picks the fourth line. Its fields
  // come back one per line. The key is accepted with either a capital or a small first letter.
  ASSERT_EQ(NS_OK, mGeneric->GetData("SampleData-3", getter_AddRefs(item)));
  nsCOMPtr<nsISupportsString> text = do_QueryInterface(item);
  ASSERT_TRUE(text);
  nsString value;
  text->GetData(value);
  EXPECT_EQ("third\nrecord", std::string(NS_ConvertUTF16toUTF8(value)));
  // The file has only four records. Asking for index 9 is no error, but the item comes back null.
  ASSERT_EQ(NS_OK, mGeneric->GetData("sampleData-9", getter_AddRefs(item)));
  EXPECT_FALSE(item);
  int32_t status = -1;
  mGeneric->GetStatus("needsFieldMap", &status);
  EXPECT_EQ(1, status);
  mGeneric->GetStatus("supportsMultiple", &status);
  EXPECT_EQ(0, status);
  mGeneric->GetStatus("canUserSetLocation", &status);
  EXPECT_EQ(1, status);
  // status still holds the 1 from the call above, so the 0 shows that an unknown name writes a
  // value.
  mGeneric->GetStatus("unknown", &status);
  EXPECT_EQ(0, status);
}

TEST_F(GenericAddressBooks, ACancelKeepsWhatWasImported) {
  std::string a = Write("a.csv", "Ada,Lovelace,ada@x\n");
  std::string b = Write("b.csv", "Bob,Jones,bob@x\n");
  mGeneric->SetData("addressLocation", ImportFile(a));
  SetMap();
  nsCOMPtr<nsISupportsArray> books;
  NS_NewISupportsArray(getter_AddRefs(books));
  books->AppendElement(Book(a, u"A"));
  books->AppendElement(Book(b, u"B"));
  mGeneric->SetData("addressBooks", books);
  PRBool wants = PR_FALSE, ok = PR_FALSE;
  mGeneric->WantsProgress(&wants);
  ASSERT_EQ(NS_OK, mGeneric->BeginImport(mSuccess, mError, PR_FALSE, &ok));
  ASSERT_TRUE(ok);
  // Let the first book be made, then cancel.
  RunUntil([] { return !ImportedBooks().empty(); });
  // The first book's file exists by now, but the worker may be anywhere between that and the end
  // of the second book.
  ASSERT_EQ(NS_OK, mGeneric->CancelImport());
  int32_t progress = 0;
  mGeneric->GetProgress(&progress);
  // Progress reads 100 straight after the cancel, whether or not the worker has stopped.
  EXPECT_EQ(100, progress);
  // Gives the worker half a second of main-thread events to finish what it was doing before the
  // files are read.
  RunUntil([] { return false; }, 500);
  std::vector<std::string> made = ImportedBooks();
  ASSERT_FALSE(made.empty());
  // How far the worker got depends on timing, so one book or two are both right.
  EXPECT_LE(made.size(), 2u);
  EXPECT_EQ("Ada|Lovelace|ada@x\n", Cards("impab.mab"));
}

}  // namespace
