// Export of a book to CSV, TAB and LDIF files, read back by other readers.
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "AbTestUtils.h"
#include "nsAbDirProperty.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbManager.h"
#include "nsIArray.h"
#include "nsIDOMWindow.h"
#include "nsIFilePicker.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsModule.h"
#include "tw_testing.h"

namespace {

// Exports a small address book through the manager and checks the written file, as raw text and
// through Python's csv and ldif readers. The manager creates its own file picker by contract id,
// so a test never holds that object; the two sides meet in the global gPicker instead. Export
// fills in the answer, filter index and path, ScriptedPicker hands them to the manager, and the
// filters the manager offers are recorded on the way. The fixture must register the picker module
// before the first export and resets gPicker for each test.
struct PickerScript {
  int16_t answer = nsIFilePicker::returnCancel;
  std::string path;
  int32_t filter = 0;
  std::vector<std::string> filters;
} gPicker;

// Stands in for the file dialog. Apart from recording filters and returning the scripted filter
// index, file and answer, its methods do nothing or report that they are not implemented.
class ScriptedPicker final : public nsIFilePicker {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsIDOMWindow*, const nsAString&, int16_t) override { return NS_OK; }
  NS_IMETHOD AppendFilters(int32_t) override { return NS_OK; }
  NS_IMETHOD AppendFilter(const nsAString& aTitle, const nsAString& aFilter) override {
    // Title and pattern are joined with a bar so that a test can compare the whole offered list,
    // order included, in one assertion.
    gPicker.filters.push_back(AbUTF8(aTitle) + "|" + AbUTF8(aFilter));
    return NS_OK;
  }
  NS_IMETHOD GetDefaultString(nsAString&) override { return NS_OK; }
  NS_IMETHOD SetDefaultString(const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetDefaultExtension(nsAString&) override { return NS_OK; }
  NS_IMETHOD SetDefaultExtension(const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetFilterIndex(int32_t* aIndex) override {
    *aIndex = gPicker.filter;
    return NS_OK;
  }
  NS_IMETHOD SetFilterIndex(int32_t) override { return NS_OK; }
  NS_IMETHOD GetDisplayDirectory(nsILocalFile**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDisplayDirectory(nsILocalFile*) override { return NS_OK; }
  NS_IMETHOD GetFile(nsILocalFile** aFile) override {
    nsCOMPtr<nsILocalFile> f = AbFile(gPicker.path);
    // Passes the reference on to the caller, who then owns it; without this the file would be
    // released when f goes out of scope.
    f.forget(aFile);
    return NS_OK;
  }
  NS_IMETHOD GetFiles(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Returns at once with the scripted answer, so no export waits for a user.
  NS_IMETHOD Show(int16_t* aReturn) override {
    *aReturn = gPicker.answer;
    return NS_OK;
  }

 private:
  // Private because the reference count decides when the object dies; it must be made with new and
  // held through a counted pointer.
  ~ScriptedPicker() = default;
};
NS_IMPL_ISUPPORTS(ScriptedPicker, nsIFilePicker)
NS_GENERIC_FACTORY_CONSTRUCTOR(ScriptedPicker)
const nsModuleComponentInfo kPickerComponents[] = {
    {"scripted picker",
     {0x6a0c7b55, 0x21d4, 0x4a3f, {0x8e, 0x90, 0x1d, 0x7f, 0x2c, 0x33, 0x5e, 0x81}},
     NS_FILEPICKER_CONTRACTID, ScriptedPickerConstructor, nullptr, nullptr}};
// The 1 is the number of entries in kPickerComponents and has to grow with that array.
const nsModuleInfo kPickerModule = {"scripted picker", kPickerComponents, 1, nullptr};

// Export refuses a null window, so this supplies one that exists but has no arguments, opener or
// doc shell.
class FakeWindow final : public nsIDOMWindow {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetName(nsAString&) override { return NS_OK; }
  NS_IMETHOD SetName(const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetURL(nsACString&) override { return NS_OK; }
  NS_IMETHOD GetFeatures(nsACString&) override { return NS_OK; }
  NS_IMETHOD GetWindowType(nsAString&) override { return NS_OK; }
  NS_IMETHOD SetWindowType(const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetArguments(nsISupports** aArguments) override {
    *aArguments = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetOpener(nsIDOMWindow** aOpener) override {
    *aOpener = nullptr;
    return NS_OK;
  }
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD GetClosed(PRBool* aClosed) override {
    *aClosed = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetDocShell(nsIDocShell** aDocShell) override {
    *aDocShell = nullptr;
    return NS_ERROR_NOT_IMPLEMENTED;
  }

 private:
  ~FakeWindow() = default;
};
NS_IMPL_ISUPPORTS(FakeWindow, nsIDOMWindow)

std::string Shell(const std::string& aCommand) {
  // Runs the command through the shell and returns its standard output only; a caller that wants
  // error text adds 2>&1. The exit status is dropped, and a pipe that cannot be opened gives the
  // same result as a command that prints nothing.
  FILE* p = popen(aCommand.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class AbExport : public AbTest {
 protected:
  void SetUp() override {
    AbTest::SetUp();
    // SetUp runs for each test but the module may be registered only once in the process, hence
    // the static flag. It is set before the assertion, so a failed registration is not tried
    // again.
    static bool registered = false;
    if (!registered) {
      registered = true;
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kPickerModule));
    }
    // AppendFilter only ever adds to the list, so filters from an earlier test would otherwise
    // still be there.
    gPicker = PickerScript();
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    // The preference, the file on disk and the resource URI below must all name exp.mab to
    // describe one and the same book.
    prefs->SetCharPref("ldap_2.servers.exp.filename", "exp.mab");
    prefs->SetIntPref("ldap_2.servers.exp.dirType", 2);
    std::string file = std::string(TW_TestProfileDir()) + "/exp.mab";
    // Removes the book a previous test left behind, so that each test starts with no cards.
    std::remove(file.c_str());
    AbOpen(file, true);
    WatchFile(file);
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    nsCOMPtr<nsIRDFResource> r;
    rdf->GetResource(nsCString("divo-abmdbdirectory://exp.mab"), getter_AddRefs(r));
    mBook = do_QueryInterface(r);
    ASSERT_TRUE(mBook);
    mManager = do_GetService(NS_ABMANAGER_CONTRACTID);
    mWindow = new FakeWindow();
  }
  void TearDown() override {
    nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(mBook);
    // The pointer is null if SetUp stopped before it found the book.
    if (mdb) mdb->ClearDatabase();
    mBook = nullptr;
    AbTest::TearDown();
  }
  // A failed assertion here leaves only this helper; the calling test is marked as failed but runs
  // on.
  void Add(nsIAbCard* aCard) {
    nsCOMPtr<nsIAbCard> stored;
    ASSERT_EQ(NS_OK, mBook->AddCard(aCard, getter_AddRefs(stored)));
  }
  // aFilter is the position in the offered filter list: 0 for LDIF, 1 for CSV, 2 for tab
  // delimited. aLeaf is the name as the user would type it, which may differ from the name finally
  // written.
  nsresult Export(int32_t aFilter, const std::string& aLeaf, int16_t aAnswer = nsIFilePicker::returnOK) {
    gPicker.answer = aAnswer;
    gPicker.filter = aFilter;
    gPicker.path = mDir + "/" + aLeaf;
    return mManager->ExportAddressBook(mWindow, mBook);
  }
  nsCOMPtr<nsIAbDirectory> mBook;
  nsCOMPtr<nsIAbManager> mManager;
  nsCOMPtr<nsIDOMWindow> mWindow;
};

TEST_F(AbExport, EmptyBookCSVHasOnlyTheHeadingLine) {
  ASSERT_EQ(NS_OK, Export(1, "out"));
  std::string text = AbReadFile(mDir + "/out.csv");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(35, std::count(text.begin(), text.end(), ','));  // 36 headings
  EXPECT_EQ(0u, text.find("First Name,Last Name,Display Name,Nickname,Primary Email,"));
  struct stat st {};
  ASSERT_EQ(0, stat((mDir + "/out.csv").c_str(), &st));
  // The file holds personal data, so only its owner may read or write it.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // This order gives the filter index its meaning. The comparison works after a single export,
  // since each further one appends the same three entries again.
  EXPECT_EQ((std::vector<std::string>{"LDIF|*.ldi; *.ldif", "Comma Separated|*.csv", "Tab Delimited|*.tab; *.txt"}),
            gPicker.filters);
}

TEST_F(AbExport, LeafNamesAndCancel) {
  // A known extension is kept whatever its case, as in book.CSV. A name without one gets the
  // filter's own, and the kinds with two extensions accept either but add a fixed one: .txt for
  // tab files, .ldif for LDIF.
  struct {
    int32_t filter;
    const char* leaf;
    const char* written;
  } cases[] = {{1, "book.CSV", "book.CSV"}, {1, "book", "book.csv"},   {2, "book.tab", "book.tab"},
               {2, "other", "other.txt"},   {0, "people.LDI", "people.LDI"}, {0, "people", "people.ldif"}};
  for (const auto& c : cases) {
    ASSERT_EQ(NS_OK, Export(c.filter, c.leaf)) << c.leaf;
    struct stat st {};
    EXPECT_EQ(0, stat((mDir + "/" + c.written).c_str(), &st)) << c.leaf;
  }
  // Cancelling counts as success, so only the unchanged number of files shows that nothing was
  // written.
  size_t before = AbListDir(mDir).size();
  EXPECT_EQ(NS_OK, Export(1, "cancelled", nsIFilePicker::returnCancel));
  EXPECT_EQ(before, AbListDir(mDir).size());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mManager->ExportAddressBook(nullptr, mBook));
}

TEST_F(AbExport, CSVQuotingReadsBackThroughPythonCsv) {
  nsCOMPtr<nsIAbCard> card = AbNewCard("Ann", "Lee, Jr", "ann@example.com");
  // A line break and double quotes both force quoting, and the name with a comma above does too.
  card->SetNotes(u"line one\nshe said \"hi\"");
  card->SetCompany(u"tab\there");
  Add(card);
  Add(AbNewCard("Bo", "", "bo@example.com"));
  nsCOMPtr<nsIAbDirectory> list = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
  list->SetIsMailList(PR_TRUE);
  list->SetDirName(u"Skipped");
  ASSERT_EQ(NS_OK, mBook->AddMailList(list));
  ASSERT_EQ(NS_OK, Export(1, "people.csv"));
  std::string path = mDir + "/people.csv";
  std::string text = AbReadFile(path);
  // In the raw file the field is wrapped in quotes, each inner quote is doubled and the line break
  // stays as it is.
  EXPECT_NE(std::string::npos, text.find("\"line one\nshe said \"\"hi\"\"\"")) << text;
  // The empty newline argument leaves line ends to the csv reader, which needs that to keep the
  // break inside the notes. The JSON output escapes breaks, tabs and quotes, which is why the
  // strings expected below carry extra backslashes.
  std::string rows = Shell("/usr/bin/python3 -c 'import csv,sys,json; print(json.dumps(list(csv.reader(open(sys.argv[1], "
                           "newline=\"\")))))' '" + path + "'");
  EXPECT_NE(std::string::npos, rows.find("[\"Ann\", \"Lee, Jr\", \"\", \"\", \"ann@example.com\"")) << rows;
  // The closing bracket shows that the notes are the last column.
  EXPECT_NE(std::string::npos, rows.find("\"line one\\nshe said \\\"hi\\\"\"]")) << rows;
  EXPECT_NE(std::string::npos, rows.find("\"tab\\there\"")) << rows;
  // Mailing lists have no row in a CSV export.
  EXPECT_EQ(std::string::npos, rows.find("Skipped")) << rows;
  std::string count = Shell("/usr/bin/python3 -c 'import csv,sys; print(len(list(csv.reader(open(sys.argv[1], newline=\"\")))))' '" +
                            path + "'");
  // One heading and two cards. Counting text lines would give 4, because Ann's notes span two.
  EXPECT_EQ("3\n", count);
}

TEST_F(AbExport, LDIFValuesAndDNs) {
  nsCOMPtr<nsIAbCard> card = AbNewCard("Ann", "Lee", "ann@example.com");
  // Comma and plus separate the parts of a DN, so both must be written with a backslash there.
  card->SetDisplayName(u"Lee, Ann + co");
  card->SetNotes(u"caf\u00e9");
  card->SetPreferMailFormat(2);
  Add(card);
  Add(AbNewCard("No", "Name", "nn@example.com"));
  nsCOMPtr<nsIAbDirectory> list = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
  list->SetIsMailList(PR_TRUE);
  list->SetDirName(u"Team");
  nsCOMPtr<nsIMutableArray> members;
  list->GetAddressLists(getter_AddRefs(members));
  // The member carries only an address. The member line expected below also has a display name,
  // which must therefore come from the stored card with the same address.
  nsCOMPtr<nsIAbCard> member = AbNewCard("", "", "ann@example.com");
  members->AppendElement(member, PR_FALSE);
  ASSERT_EQ(NS_OK, mBook->AddMailList(list));
  ASSERT_EQ(NS_OK, Export(0, "people.ldif"));
  std::string text = AbReadFile(mDir + "/people.ldif");
  EXPECT_NE(std::string::npos, text.find("dn: cn=Lee\\, Ann \\+ co,mail=ann@example.com\nobjectclass: top\n")) << text;
  EXPECT_NE(std::string::npos, text.find("dn: mail=nn@example.com\n")) << text;  // no display name: no comma
  // The double colon marks a base64 value, needed because the accented letter is not ASCII.
  EXPECT_NE(std::string::npos, text.find("description:: Y2Fmw6k=\n")) << text;
  EXPECT_NE(std::string::npos, text.find("divovidUseHTMLMail: true\n")) << text;
  EXPECT_NE(std::string::npos, text.find("dn: cn=Team\nobjectclass: top\nobjectclass: groupOfNames\ncn: Team\n")) << text;
  EXPECT_NE(std::string::npos, text.find("member: cn=Lee\\, Ann \\+ co,mail=ann@example.com\n")) << text;
  // A successful import prints nothing, so any text, error output included, means the module
  // cannot be used.
  std::string probe = Shell("/usr/bin/python3 -c 'import ldif' 2>&1");
  if (!probe.empty()) {
    // On a build server that sets CI to true the missing module is a failure, elsewhere a skip.
    // The text checks above have run by then in both cases.
    if (getenv("CI") && !strcmp(getenv("CI"), "true")) FAIL() << "python3-ldap is needed";
    GTEST_SKIP() << "needs the Debian package python3-ldap to read the file back";
  }
  std::string parsed = Shell(
      "/usr/bin/python3 -c 'import ldif,sys; p=ldif.LDIFRecordList(open(sys.argv[1],\"rb\")); p.parse(); "
      "print([(d, sorted(e.keys())) for d,e in p.all_records])' '" + mDir + "/people.ldif'");
  // Python prints the DN as a quoted string and doubles its backslashes, so the two looked for
  // here stand for one in the file.
  EXPECT_NE(std::string::npos, parsed.find("cn=Lee\\\\, Ann \\\\+ co,mail=ann@example.com")) << parsed;
}

}  // namespace
