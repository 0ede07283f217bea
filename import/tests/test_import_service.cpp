// The import service's module list, filters, descriptors and strings.
#include "ImportTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIImportDescriptors.h"
#include "nsIImportFieldMap.h"
#include "nsIImportModule.h"
#include "nsIImportService.h"
#include "nsImportService.h"
#include "nsImportStringBundle.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsServiceManagerUtils.h"

namespace {

// A module whose name can be made to fail.
class nsTestModule : public nsIImportModule {
 public:
  // Declares the reference counting that NS_IMPL_ISUPPORTS defines below.
  NS_DECL_ISUPPORTS
  explicit nsTestModule(const char* aName) : mName(aName) {}
  // A null mName makes this fail, which is how the nameless module gets its place in the list as
  // "Unknown". Otherwise the caller receives its own copy and frees it with NS_Free.
  NS_IMETHOD GetName(PRUnichar** aName) override {
    if (!mName) return NS_ERROR_FAILURE;
    *aName = NS_strdup(NS_ConvertUTF8toUTF16(mName).get());
    return NS_OK;
  }
  NS_IMETHOD GetDescription(PRUnichar** aDescription) override {
    *aDescription = NS_strdup(u"test module");
    return NS_OK;
  }
  // This says only "mail", yet the module is also found under "addressbook", because the filters
  // go by the value in the category entry.
  NS_IMETHOD GetSupports(char** aSupports) override {
    *aSupports = NS_strdup("mail");
    return NS_OK;
  }
  NS_IMETHOD GetSupportsUpgrade(PRBool* aUpgrade) override {
    *aUpgrade = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetImportInterface(const char*, nsISupports**) override { return NS_ERROR_NOT_AVAILABLE; }

 protected:
  // Protected, so outside code cannot delete the object and has to release it. Virtual, because
  // Release is written for this base class but destroys objects of the derived ones.
  virtual ~nsTestModule() = default;
  // Not owned. The derived classes pass a string literal or null, so the pointer stays valid for
  // as long as the module lives.
  const char* mName;
};
NS_IMPL_ISUPPORTS(nsTestModule, nsIImportModule)

class nsMailAndBooksModule final : public nsTestModule {
 public:
  // The generic factory macro creates objects without arguments, so each module class needs a
  // default constructor.
  nsMailAndBooksModule() : nsTestModule("Mail and books") {}
};
class nsNamelessModule final : public nsTestModule {
 public:
  nsNamelessModule() : nsTestModule(nullptr) {}
};
// Defines nsMailAndBooksModuleConstructor, the function that the component table below refers to.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailAndBooksModule)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNamelessModule)

#define MAIL_AND_BOOKS_CID                                    \
  {                                                           \
    0x1d2c3b4a, 0x0001, 0x4000, { 0x80, 0, 0, 0, 0, 0, 0, 1 } \
  }
#define NAMELESS_CID                                          \
  {                                                           \
    0x1d2c3b4a, 0x0002, 0x4000, { 0x80, 0, 0, 0, 0, 0, 0, 2 } \
  }
const char kMailAndBooks[] = "{1d2c3b4a-0001-4000-8000-000000000001}";
// The text form of NAMELESS_CID. The two must agree, since the category entry holds the text and
// the component table holds the binary value. The bytes 0x80, 0 become the group 8000, and the
// other six the last group.
const char kNameless[] = "{1d2c3b4a-0002-4000-8000-000000000002}";
// No component is registered under this ID, so a category entry for it leads to a module that
// cannot be created.
const char kUncreatable[] = "{1d2c3b4a-0003-4000-8000-000000000003}";

const nsModuleComponentInfo kTestComponents[] = {
    {"mail and books", MAIL_AND_BOOKS_CID, nullptr, nsMailAndBooksModuleConstructor, nullptr, nullptr},
    {"nameless", NAMELESS_CID, nullptr, nsNamelessModuleConstructor, nullptr, nullptr},
};
const nsModuleInfo kTestModules = {"test importers", kTestComponents, NS_MODULE_COUNT(kTestComponents), nullptr};

class ImportService : public ::testing::Test {
 protected:
  void SetUp() override {
    ImportRegisterModules();
    // This runs again for each test in the same process, and a repeated registration must also
    // return NS_OK.
    ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kTestModules));
    mCatMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
    ASSERT_TRUE(mCatMan);
    // The order of these three calls is the order in which the tests expect the modules, after the
    // built-in ones. The last flag allows an existing entry to be replaced.
    mCatMan->AddCategoryEntry(NS_IMPORT_CATEGORY, kMailAndBooks, "mail,addressbook", PR_FALSE, PR_TRUE, nullptr);
    // The capital letter is deliberate: filters are turned to lower case, so this entry is found
    // only with an empty filter.
    mCatMan->AddCategoryEntry(NS_IMPORT_CATEGORY, kNameless, "Mail", PR_FALSE, PR_TRUE, nullptr);
    mCatMan->AddCategoryEntry(NS_IMPORT_CATEGORY, kUncreatable, "mail", PR_FALSE, PR_TRUE, nullptr);
    // A new instance for each test, made after the entries are in place. The shared service could
    // still hold a module list from before.
    mService = do_CreateInstance(NS_IMPORTSERVICE_CONTRACTID);
    ASSERT_TRUE(mService);
  }
  void TearDown() override {
    // The category manager outlives the test, so entries left here would show up in other import
    // tests.
    mCatMan->DeleteCategoryEntry(NS_IMPORT_CATEGORY, kMailAndBooks, PR_FALSE);
    mCatMan->DeleteCategoryEntry(NS_IMPORT_CATEGORY, kNameless, PR_FALSE);
    mCatMan->DeleteCategoryEntry(NS_IMPORT_CATEGORY, kUncreatable, PR_FALSE);
  }
  std::string Name(const char* aFilter, int32_t aIndex) {
    PRUnichar* name = nullptr;
    nsresult rv = mService->GetModuleName(aFilter, aIndex, &name);
    // "(failed)" marks an error from the call, which keeps it apart from the "Unknown" that a
    // successful call gives for a module without a name.
    std::string out = NS_SUCCEEDED(rv) ? ImportUTF8(name) : "(failed)";
    if (name) NS_Free(name);
    return out;
  }
  nsCOMPtr<nsICategoryManager> mCatMan;
  nsCOMPtr<nsIImportService> mService;
};

TEST(ImportFilter, PiecesAreTrimmedLowerCasedAndMatchedAsSubstrings) {
  // Each piece of the filter must occur somewhere in the supports list, so "mail,news" fails on
  // its second piece. Empty pieces are skipped, which makes ",," match like no filter at all.
  // Trimming removes control characters as well as blanks: "\t\r\naddress\b" becomes "address",
  // which is found inside "addressbook".
  struct Case {
    const char* supports;
    const char* filter;
    bool matches;
  } cases[] = {
      {"mail,addressbook", "mail", true},
      {"mail,addressbook", "Mail ,addressbook", true},
      {"mail,addressbook", "mail,news", false},
      {"mail,addressbook", "addressbook,", true},
      {"mail,addressbook", "", true},
      {"mail,addressbook", nullptr, true},
      {"mail,addressbook", ",,", true},
      {"Mail", "mail", false},  // the supports list is expected in lower case
      {"Mail", "", true},
      {"addressbook", "\t\r\naddress\b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.matches, nsImportService::MatchesSupportsFilter(nsCString(c.supports), c.filter))
        << c.supports << " / " << (c.filter ? c.filter : "(null)");
}

TEST_F(ImportService, ModulesAreListedInCategoryOrderAndUncreatableOnesLeftOut) {
  int32_t all = 0, mail = 0, books = 0;
  ASSERT_EQ(NS_OK, mService->GetModuleCount("", &all));
  ASSERT_EQ(NS_OK, mService->GetModuleCount("mail", &mail));
  ASSERT_EQ(NS_OK, mService->GetModuleCount("addressbook", &books));
  // The built-in importers come first ("addressbook", then "mail"); the
  // capitalised "Mail" never matches a filter.
  EXPECT_EQ(4, all);
  // These are the Communicator importer and "Mail and books". The nameless module is registered as
  // "Mail" and does not count.
  EXPECT_EQ(2, mail);
  EXPECT_EQ(2, books);
  EXPECT_EQ("Netscape Communicator 4.x", Name("mail", 0));
  EXPECT_EQ("Mail and books", Name("mail", 1));
  // Index 3 is the nameless module. Its GetName fails, but the service still succeeds and supplies
  // this text.
  EXPECT_EQ("Unknown", Name("", 3));
  // Two modules match "mail", so index 2 is the first one past the end.
  EXPECT_EQ("(failed)", Name("mail", 2));
  EXPECT_EQ("(failed)", Name("", 4));
  EXPECT_EQ("(failed)", Name("", -1));
  // The index counts every entry: a match past the number of matches fails.
  nsCOMPtr<nsIImportModule> module;
  EXPECT_EQ(NS_ERROR_FAILURE, mService->GetModule("news", 0, getter_AddRefs(module)));
  EXPECT_FALSE(module);
}

TEST_F(ImportService, EveryLookupMakesANewModuleAndUnknownClassesAreNotAvailable) {
  nsCOMPtr<nsIImportModule> a, b;
  ASSERT_EQ(NS_OK, mService->GetModule("mail", 0, getter_AddRefs(a)));
  ASSERT_EQ(NS_OK, mService->GetModule("mail", 0, getter_AddRefs(b)));
  // Both modules are still held here, so different addresses prove two objects. Had the first been
  // released, its address could have been used again.
  EXPECT_NE(a.get(), b.get());
  nsCID cid = MAIL_AND_BOOKS_CID;
  nsCOMPtr<nsIImportModule> specific;
  EXPECT_EQ(NS_OK, mService->GetSpecificModule(cid, getter_AddRefs(specific)));
  EXPECT_TRUE(specific);
  nsCID unknown = {0x1d2c3b4a, 0x0009, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 9}};
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, mService->GetSpecificModule(unknown, getter_AddRefs(specific)));
  // The pointer held a module before the call, so this also shows that a failed lookup does not
  // leave the old one behind.
  EXPECT_FALSE(specific);
}

TEST_F(ImportService, ARegistrationIsSeenOnlyAfterDiscoverModules) {
  int32_t before = 0, stale = 0, after = 0;
  mService->GetModuleCount("", &before);
  // TearDown deletes this entry a second time and ignores the result.
  mCatMan->DeleteCategoryEntry(NS_IMPORT_CATEGORY, kMailAndBooks, PR_FALSE);
  mService->GetModuleCount("", &stale);
  ASSERT_EQ(NS_OK, mService->DiscoverModules());
  mService->GetModuleCount("", &after);
  // The service keeps the list it has already built, so the deletion does not show until the
  // modules are discovered again.
  EXPECT_EQ(before, stale);
  EXPECT_EQ(before - 1, after);
}

TEST_F(ImportService, DescriptorsShareTheirFileOrCloneIt) {
  nsCOMPtr<nsIImportMailboxDescriptor> mailbox;
  ASSERT_EQ(NS_OK, mService->CreateNewMailboxDescriptor(getter_AddRefs(mailbox)));
  nsCOMPtr<nsIFile> f1, f2;
  ASSERT_EQ(NS_OK, mailbox->GetFile(getter_AddRefs(f1)));
  ASSERT_EQ(NS_OK, mailbox->GetFile(getter_AddRefs(f2)));
  // Both calls give the same object, so a change made through one pointer is seen through the
  // other.
  EXPECT_EQ(f1.get(), f2.get());
  PRBool import = PR_FALSE;
  mailbox->GetImport(&import);
  EXPECT_TRUE(import);
  // Sizes past 4 GiB stay whole.
  mailbox->SetSize(uint64_t(5) << 30);
  uint64_t size = 0;
  mailbox->GetSize(&size);
  EXPECT_EQ(uint64_t(5) << 30, size);

  nsCOMPtr<nsIImportABDescriptor> book;
  ASSERT_EQ(NS_OK, mService->CreateNewABDescriptor(getter_AddRefs(book)));
  nsCOMPtr<nsIFile> none;
  // A new book descriptor has no file, unlike the mailbox descriptor above, which has one from the
  // start.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, book->GetFileSpec(getter_AddRefs(none)));
  nsCOMPtr<nsILocalFile> given = ImportFile("/tmp/people.csv");
  ASSERT_EQ(NS_OK, book->SetFileSpec(given));
  // Renames the caller's object after it was handed over. The descriptor still answers people.csv,
  // so it took its own copy in SetFileSpec.
  given->SetNativeLeafName(nsCString("changed.csv"));
  nsCOMPtr<nsIFile> copy;
  ASSERT_EQ(NS_OK, book->GetFileSpec(getter_AddRefs(copy)));
  nsCString leaf;
  copy->GetNativeLeafName(leaf);
  EXPECT_EQ("people.csv", std::string(leaf));
  // Null is accepted and clears the file, so the getter fails as it did at the start.
  ASSERT_EQ(NS_OK, book->SetFileSpec(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, book->GetFileSpec(getter_AddRefs(none)));
}

TEST(ImportStrings, AMissingTextNamesItsNumber) {
  ImportRegisterModules();
  nsString text;
  // With no bundle to look in, the text is a placeholder carrying the number. The last lookup
  // below shows the same for a number the bundle lacks.
  nsImportStringBundle::GetStringByID(2010, nullptr, text);
  EXPECT_EQ("[StringID 2010?]", std::string(NS_ConvertUTF16toUTF8(text)));
  nsCOMPtr<nsIStringBundle> bundle;
  ASSERT_EQ(NS_OK, nsImportStringBundle::GetStringBundle(IMPORT_MSGS_URL, getter_AddRefs(bundle)));
  nsImportStringBundle::GetStringByID(2100, bundle, text);
  EXPECT_EQ("First Name", std::string(NS_ConvertUTF16toUTF8(text)));
  nsImportStringBundle::GetStringByID(99999, bundle, text);
  EXPECT_EQ("[StringID 99999?]", std::string(NS_ConvertUTF16toUTF8(text)));
  nsImportStringBundle::FormatWithName(2003, bundle, nsString(u"Friends"), text);
  std::string formatted = ImportUTF8(text.get());
  EXPECT_NE(std::string::npos, formatted.find("Friends")) << formatted;
  EXPECT_EQ('\n', formatted.back());
}

}  // namespace
