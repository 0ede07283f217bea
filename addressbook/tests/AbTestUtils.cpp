/*
 * Runs address-book tests against real store files and checks what ends up on disk. SetUp
 * registers the modules once per process, empties the shared alert list, makes a fresh scratch
 * directory and fixes the clock. The test then opens databases and builds cards through the
 * helpers, while alerts raised by the code under test collect in gAlerts instead of opening a
 * dialog. TearDown closes the databases first and only then dumps the written files with mork-dump
 * and compares the text with the stored dump.
 */
#include "AbTestUtils.h"
#include "nsMimeCodecModule.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "nsAddressBookModule.h"
#include "nsComponentManagerUtils.h"
#include "nsIPromptService.h"
#include "nsModule.h"
#include "nsMorkModule.h"
#include "tw_testing.h"

namespace {
// Shared by the whole process: RecordingPrompts appends to it and AbTakeAlerts empties it, so
// alerts left by one test would reach the next if SetUp did not drain it.
std::vector<AbAlert> gAlerts;

// Never waits for a user. Alert is recorded; each question is answered at once as if declined, and
// leaves no record.
class RecordingPrompts final : public nsIPromptService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Alert(nsIDOMWindow*, const PRUnichar* aTitle, const PRUnichar* aText) override {
    // A null title or text is recorded as an empty string, so tests can compare both fields
    // without a null check.
    gAlerts.push_back({AbUTF8(nsString(aTitle ? aTitle : u"")), AbUTF8(nsString(aText ? aText : u""))});
    return NS_OK;
  }
  NS_IMETHOD AlertCheck(nsIDOMWindow*, const PRUnichar*, const PRUnichar*, const PRUnichar*, PRBool*) override {
    // Fails instead of recording, so a caller that starts to use this variant sees an error
    // result.
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD Confirm(nsIDOMWindow*, const PRUnichar*, const PRUnichar*, PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD ConfirmCheck(nsIDOMWindow*, const PRUnichar*, const PRUnichar*, const PRUnichar*, PRBool*,
                          PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  // The answer is a button index and not a yes or no: 1 is the second button, where 0 would be the
  // first.
  NS_IMETHOD ConfirmEx(nsIDOMWindow*, const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar*,
                       const PRUnichar*, const PRUnichar*, const PRUnichar*, PRBool*, int32_t* aResult) override {
    *aResult = 1;
    return NS_OK;
  }
  NS_IMETHOD Prompt(nsIDOMWindow*, const PRUnichar*, const PRUnichar*, PRUnichar**, const PRUnichar*, PRBool*,
                    PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD PromptUsernameAndPassword(nsIDOMWindow*, const PRUnichar*, const PRUnichar*, PRUnichar**, PRUnichar**,
                                       const PRUnichar*, PRBool*, PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD PromptPassword(nsIDOMWindow*, const PRUnichar*, const PRUnichar*, PRUnichar**, const PRUnichar*,
                            PRBool*, PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD Select(nsIDOMWindow*, const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar**, int32_t*,
                    PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }

 private:
  // Private because the object is reference-counted: it is destroyed by the last Release, never by
  // a direct delete or by going out of scope.
  ~RecordingPrompts() = default;
};
NS_IMPL_ISUPPORTS(RecordingPrompts, nsIPromptService)
NS_GENERIC_FACTORY_CONSTRUCTOR(RecordingPrompts)

const nsModuleComponentInfo kPromptComponents[] = {
    {"recording prompts",
     {0x3b1f0c2e, 0x6a55, 0x4e8e, {0x9d, 0x1c, 0x2b, 0x7e, 0x55, 0x0a, 0x91, 0x64}},
     NS_PROMPTSERVICE_CONTRACTID, RecordingPromptsConstructor, nullptr, nullptr}};
// The 1 is the number of entries in kPromptComponents and must grow with that array.
const nsModuleInfo kPromptModule = {"recording prompts", kPromptComponents, 1, nullptr};
}  // namespace

void AbRegisterModules() {
  // Registration lasts for the whole process while SetUp runs before each test, so later calls
  // must do nothing.
  static bool done = false;
  if (done) return;
  done = true;
  ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
  ASSERT_EQ(NS_OK, NS_RegisterAddressBookModule());
  // The header parser, which completion and collection format and split
  // addresses with.
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kPromptModule));
}

std::vector<AbAlert> AbTakeAlerts() {
  std::vector<AbAlert> out;
  // Swapping hands over the alerts and leaves the shared list empty: a second call in a row
  // returns nothing.
  out.swap(gAlerts);
  return out;
}

std::string AbScratchDir(const std::string& aName) {
  std::string dir = std::string(TW_TestProfileDir()) + "/" + aName;
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing. create_directories below has no
  // such argument and does throw, as a test cannot run without its directory.
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir;
}

nsCOMPtr<nsILocalFile> AbFile(const std::string& aPath) {
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(aPath.c_str()), PR_TRUE, getter_AddRefs(file));
  return file;
}

std::string AbReadFile(const std::string& aPath) {
  // A file that cannot be opened reads as an empty string; CheckWrittenFiles relies on this when
  // the expected dump is missing.
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void AbWriteFile(const std::string& aPath, const std::string& aData) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aData;
}

std::vector<std::string> AbListDir(const std::string& aDir) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(aDir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order. Sorting fixes the order of the stores in the
  // combined dump, which is compared as one text.
  std::sort(names.begin(), names.end());
  return names;
}

std::string AbMorkDump(const std::string& aPath) {
  // Error output is merged into the text, so a complaint from the tool appears in the dump and
  // shows up in the comparison.
  std::string cmd = std::string(TW_BIN_DIR) + "/mork-dump '" + aPath + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

nsCOMPtr<nsIAddrDatabase> AbOpen(const std::string& aPath, bool aCreate, nsresult* aResult) {
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID, &rv);
  nsCOMPtr<nsIAddrDatabase> db;
  // Without a service, rv keeps the error from do_GetService; otherwise it is the result of Open.
  // The caller may get a null database and can learn the reason from aResult.
  if (service) rv = service->Open(AbFile(aPath), aCreate, PR_FALSE, getter_AddRefs(db));
  if (aResult) *aResult = rv;
  return db;
}

nsCOMPtr<nsIAbCard> AbNewCard(const char* aFirst, const char* aLast, const char* aEmail) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  if (!card) return card;
  card->SetFirstName(AbUTF16(aFirst));
  card->SetLastName(AbUTF16(aLast));
  card->SetPrimaryEmail(AbUTF16(aEmail));
  return card;
}

std::string AbUTF8(const nsAString& aText) { return NS_ConvertUTF16toUTF8(aText); }
nsString AbUTF16(const char* aText) { return NS_ConvertUTF8toUTF16(aText ? aText : ""); }

std::vector<nsCOMPtr<nsIAbCard>> AbCards(nsISimpleEnumerator* aEnum) {
  std::vector<nsCOMPtr<nsIAbCard>> cards;
  PRBool more = PR_FALSE;
  // A null enumerator gives an empty vector, and a failing call ends the loop with the cards
  // gathered so far.
  while (aEnum && NS_SUCCEEDED(aEnum->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(aEnum->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
    // An item that is not a card is kept as a null entry, so positions still match the
    // enumeration; AbCardEmails prints it as "?".
    cards.push_back(card);
  }
  return cards;
}

std::string AbCardEmails(nsIAddrDatabase* aDb) {
  nsCOMPtr<nsISimpleEnumerator> e;
  aDb->EnumerateCards(nullptr, getter_AddRefs(e));
  std::string out;
  for (auto& card : AbCards(e)) {
    if (!out.empty()) out += ",";
    if (!card) {
      out += "?";
      continue;
    }
    PRBool list = PR_FALSE;
    card->GetIsMailList(&list);
    nsString value;
    // A list has no address of its own to show, so its display name stands in brackets: a card a@x
    // followed by a list Team gives "a@x,[Team]".
    if (list) {
      card->GetDisplayName(value);
      out += "[" + AbUTF8(value) + "]";
    } else {
      card->GetPrimaryEmail(value);
      out += AbUTF8(value);
    }
  }
  return out;
}

uint32_t AbKey(nsIAbCard* aCard) {
  nsCOMPtr<nsIAbMDBCard> c = do_QueryInterface(aCard);
  // Stays 0 for a null card or one without nsIAbMDBCard; AbRowID does the same.
  uint32_t key = 0;
  if (c) c->GetKey(&key);
  return key;
}

uint32_t AbRowID(nsIAbCard* aCard) {
  nsCOMPtr<nsIAbMDBCard> c = do_QueryInterface(aCard);
  uint32_t id = 0;
  if (c) c->GetDbRowID(&id);
  return id;
}

void AbTest::SetUp() {
  AbRegisterModules();
  // The result is dropped on purpose: this only discards alerts from earlier tests.
  AbTakeAlerts();
  nsAddrDatabase::ResetLockedAlertForTesting();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  mDir = AbScratchDir(std::string(info->test_suite_name()) + "." + info->name());
  nsAddrDatabase::SetClockForTesting([]() -> uint32_t { return kAbTestClock; });
}

void AbTest::TearDown() {
  // Closing without a commit: the dumps show what the test itself saved.
  nsAddrDatabase::CleanupCache();
  nsAddrDatabase::SetClockForTesting(nullptr);
  // Must follow the cache cleanup, so that the dumps are taken after the databases are closed.
  CheckWrittenFiles();
}

void AbTest::ExpectDumpHere(const std::string& aPath, const std::string& aExpected) {
  // Noted before comparing, so a mismatch is reported here only. The final check matches paths as
  // exact strings, so pass it as mDir + "/" + name.
  mCheckedHere.push_back(aPath);
  std::string actual = AbMorkDump(aPath);
  EXPECT_EQ(aExpected.size(), actual.size()) << aPath;
  // Compares with == inside EXPECT_TRUE because EXPECT_EQ would print both texts in full, and
  // these dumps are large.
  EXPECT_TRUE(aExpected == actual) << aPath << " dumps otherwise; its first 2,000 bytes:\n" << actual.substr(0, 2000);
}

void AbTest::CheckWrittenFiles() {
  std::vector<std::string> files;
  for (const std::string& name : AbListDir(mDir))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mab") == 0) files.push_back(mDir + "/" + name);
  // Watched files follow the sorted scratch files in the order they were named, and that order is
  // part of the expected text. A .mab file of the scratch directory that is watched as well would
  // be dumped twice.
  files.insert(files.end(), mWatched.begin(), mWatched.end());
  std::erase_if(files, [this](const std::string& f) {
    return std::find(mCheckedHere.begin(), mCheckedHere.end(), f) != mCheckedHere.end();
  });
  std::string actual;
  for (const std::string& path : files) {
    // A watched path that was never written adds nothing, not even a heading.
    if (!std::filesystem::exists(path)) continue;
    actual += "== " + std::filesystem::path(path).filename().string() + "\n" + AbMorkDump(path);
  }
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have slashes in their names, which would point into subdirectories:
  // "All/Suite.Test/0" becomes "All_Suite.Test_0.dump".
  std::replace(name.begin(), name.end(), '/', '_');
  name += ".dump";
  // In this mode nothing is compared, and a test that wrote no store produces no file.
  if (const char* out = getenv("TW_AB_WRITE_DUMPS")) {
    if (!actual.empty()) AbWriteFile(std::string(out) + "/" + name, actual);
    return;
  }
  std::string expectedPath = std::string(TW_TEST_DATA) + "/dumps/" + name;
  if (actual.empty()) {
    // A test that writes no store must have no expected dump either, so a test that stops saving
    // is caught instead of passing with nothing to compare.
    EXPECT_FALSE(std::filesystem::exists(expectedPath))
        << "no store file written, yet " << expectedPath << " expects one";
    return;
  }
  EXPECT_TRUE(std::filesystem::exists(expectedPath)) << "no expected dump " << expectedPath << ", written:\n" << actual;
  std::string expected = AbReadFile(expectedPath);
  if (expected == actual) return;
  std::istringstream e(expected), a(actual);
  std::string el, al;
  int line = 0;
  while (true) {
    ++line;
    bool moreE = bool(std::getline(e, el)), moreA = bool(std::getline(a, al));
    if (!moreE && !moreA) break;
    // The flags are compared as well as the text, since a blank last line and the end of the other
    // text would both look like an empty string.
    if (moreE != moreA || el != al) {
      ADD_FAILURE() << "written stores differ from " << expectedPath << " at line " << line << ":\n  expected: "
                    << (moreE ? el : "<end>") << "\n  written:  " << (moreA ? al : "<end>");
      return;
    }
  }
  // Reached when the texts differ but each line read is equal, which leaves only a final newline
  // present on one side: "a\n" against "a".
  ADD_FAILURE() << "written stores differ from " << expectedPath << " in line ends";
}
