/*
 * Tests the preference text parser on its own, and the preference service through its XPCOM
 * interfaces down to the files it writes. Parser tests feed text to ParsePrefText and check the
 * callback's arguments and the returned errors. Service tests all talk to one service, whose
 * values outlive a test; root prefixes such as "test.dv." and "test.lock." keep them apart. File
 * tests work in a temporary directory, point the service at a file there and finish by pointing it
 * back at the profile. Two tests fork, so that a file size limit and a redirected stderr stay in
 * the child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsILocalFile.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefLocalizedString.h"
#include "nsIPrefService.h"
#include "nsIRelativeFilePref.h"
#include "nsISupportsPrimitives.h"
#include "nsIWeakReference.h"
#include "nsMemory.h"
#include "nsPrefParser.h"
#include "tw_testing.h"

namespace {

// A failed lookup is only recorded, because the fatal ASSERT macros cannot be used in a function
// that returns a value. The caller goes on with whatever came back.
nsCOMPtr<nsIPrefService> Prefs() {
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  EXPECT_EQ(NS_OK, rv);
  return prefs;
}

// The root is put in front of names as it stands, so it has to bring its own trailing dot:
// "test.dv." and "n" make "test.dv.n". With aDefault set, reads and writes go to the default
// values instead of the user's.
nsCOMPtr<nsIPrefBranch> Branch(const char* aRoot, bool aDefault = false) {
  nsCOMPtr<nsIPrefBranch> branch;
  if (aDefault) Prefs()->GetDefaultBranch(aRoot, getter_AddRefs(branch));
  else Prefs()->GetBranch(aRoot, getter_AddRefs(branch));
  return branch;
}

// Owns one directory for the length of a test. The name is unique per instance, so tests running
// side by side do not meet, and the destructor removes whatever was put inside, also when an
// ASSERT leaves the test early.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tw-prefs-test-XXXXXX";
    mPath = mkdtemp(tmpl) ? tmpl : "";
  }
  ~ScratchDir() {
    // With an error code, a failed removal is reported there and not thrown; an exception leaving
    // a destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
  }
  // Only builds the path object. The file need not exist, which the save tests and the
  // missing-file test depend on.
  nsCOMPtr<nsILocalFile> File(const char* aLeaf) const {
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(mPath + "/" + aLeaf), PR_TRUE, getter_AddRefs(file));
    return file;
  }
  // Returns the raw bytes, with no newline translation. A file that cannot be opened reads as
  // empty instead of failing, so a comparison with expected content is what reveals it.
  std::string Read(const char* aLeaf) const {
    std::ifstream in(mPath + "/" + aLeaf, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string mPath;
};

// Reads a user file into a clean tree, then puts the profile's file back
// as the save target.
void ReadOnly(nsIFile* aFile) {
  // Without the reset, a value left by an earlier test could pass for one read from aFile.
  Prefs()->ResetUserPrefs();
  Prefs()->ReadUserPrefs(aFile);
}
// Null stands for the profile's own file. The service remembers the file it last read as the
// target of SavePrefFile(nullptr), so a test that skipped this would leave later saves aimed at a
// deleted directory. It comes last in a test, and an ASSERT that fails before it skips it.
void RestoreProfileFile() { Prefs()->ReadUserPrefs(nullptr); }

// Each text holds exactly one statement, so each must give one callback and no error. The keyword
// picks the kind: pref is a default, user_pref a user value, lockPref a locked one. The table also
// covers both quote characters, spaces between tokens, three comment styles and the lowest 32-bit
// integer.
TEST(PrefParser, ReadsEveryValueForm) {
  struct Case {
    const char* text;
    nsPrefStatement kind;
    const char* name;
    nsPrefValue value;
  };
  auto S = [](const char* s) { nsPrefValue v; v.mType = nsIPrefBranch::PREF_STRING; v.mString = s; return v; };
  auto I = [](PRInt32 i) { nsPrefValue v; v.mType = nsIPrefBranch::PREF_INT; v.mInt = i; return v; };
  auto B = [](bool b) { nsPrefValue v; v.mType = nsIPrefBranch::PREF_BOOL; v.mBool = b; return v; };
  // Strings here are escaped twice, for C++ and for the preference syntax. In case "s" an escaped
  // backslash followed by n must stay two characters, while the escape after it becomes a newline.
  // In case "u" the surrogate pair d83d, de00 must join into the one four-byte sequence f0 9f 98
  // 80, not two of three bytes. The expected literal is split before "A" because A is a hex digit
  // and would be taken into the escape before it.
  const Case kCases[] = {
      {"pref(\"a\", 1);", nsPrefStatement::kDefault, "a", I(1)},
      {"user_pref('a.b', -2147483648);", nsPrefStatement::kUser, "a.b", I(INT32_MIN)},
      {"lockPref(\"x\",true) ;", nsPrefStatement::kLocked, "x", B(true)},
      {"user_pref(\"s\", \"q\\\"b\\\\n\\nl\");", nsPrefStatement::kUser, "s", S("q\"b\\n\nl")},
      {"user_pref(\"u\", \"\\u00e9\\ud83d\\ude00\\x41\");", nsPrefStatement::kUser, "u", S("\xc3\xa9\xf0\x9f\x98\x80" "A")},
      {"/* c */ pref( \"sp\" , false ) ; // tail", nsPrefStatement::kDefault, "sp", B(false)},
      {"# hash comment\npref(\"h\", \"\");", nsPrefStatement::kDefault, "h", S("")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The checks inside the callback prove nothing if it is never called, so the calls are counted
    // as well.
    int calls = 0;
    auto errors = ParsePrefText(c.text, [&](nsPrefStatement k, const std::string& n, const nsPrefValue& v) {
      calls++;
      EXPECT_EQ(c.kind, k);
      EXPECT_EQ(c.name, n);
      EXPECT_TRUE(v == c.value);
    });
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(1, calls);
  }
}

TEST(PrefParser, ReportsBadLinesAndKeepsGoodOnes) {
  const char* kBad[] = {
      "user_pref(\"a\", );",        "user_pref(\"a\" 1);",   "user_pref(\"a\", 1)",      "user_pref(\"a\", 2147483648);",
      "user_pref(\"a, 1);",         "garbage",               "user_pref(\"\", 1);",      "user_pref(\"a\", tru);",
  };
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad);
    std::string text = std::string("pref(\"before\", 1);\n") + bad + "\npref(\"after\", 2);\n";
    std::vector<std::string> names;
    auto errors = ParsePrefText(text, [&](nsPrefStatement, const std::string& n, const nsPrefValue&) {
      names.push_back(n);
    });
    // Fatal, since errors[0] is read next.
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(2u, errors[0].mLine);
    EXPECT_EQ((std::vector<std::string>{"before", "after"}), names);
  }
}

// QuotePrefString has to be the exact inverse of the parser's string reading. It adds the
// surrounding quotes itself, which is why the line is joined without any.
TEST(PrefParser, SerializedStringsReadBack) {
  const char* kTexts[] = {"plain", "quote\" back\\slash", "new\nline\r", "\xe6\x97\xa5\xe6\x9c\xac", ""};
  for (const char* t : kTexts) {
    SCOPED_TRACE(t);
    std::string line = "user_pref(" + QuotePrefString("n") + ", " + QuotePrefString(t) + ");";
    // Starts as a text that is not in the table, so a callback that never ran shows up as a
    // mismatch.
    std::string got = "unset";
    auto errors = ParsePrefText(line, [&](nsPrefStatement, const std::string&, const nsPrefValue& v) { got = v.mString; });
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(t, got);
  }
}

// Sets nothing itself: the value comes from the defaults shipped with the program, and the
// expectation has to change along with them.
TEST(Prefs, ShippedDefaultsAreRead) {
  nsCString value;
  ASSERT_EQ(NS_OK, Branch("")->GetCharPref("intl.charset.default", getter_Copies(value)));
  EXPECT_EQ("ISO-8859-1", value);
}

// Follows one name through both layers. The default is 5 and shows through until the user sets 7;
// the default branch still reads 5 meanwhile, and clearing the user value uncovers the 5 again.
TEST(Prefs, UserValuesOverDefaultsAndClear) {
  nsCOMPtr<nsIPrefBranch> defaults = Branch("test.dv.", true);
  nsCOMPtr<nsIPrefBranch> user = Branch("test.dv.");
  ASSERT_EQ(NS_OK, defaults->SetIntPref("n", 5));
  PRInt32 n = 0;
  // Starts as the opposite of the expected answer, so a call that leaves it untouched fails the
  // test.
  PRBool hasUser = PR_TRUE;
  user->GetIntPref("n", &n);
  EXPECT_EQ(5, n);
  user->PrefHasUserValue("n", &hasUser);
  EXPECT_FALSE(hasUser);
  ASSERT_EQ(NS_OK, user->SetIntPref("n", 7));
  user->GetIntPref("n", &n);
  EXPECT_EQ(7, n);
  defaults->GetIntPref("n", &n);
  EXPECT_EQ(5, n);
  user->PrefHasUserValue("n", &hasUser);
  EXPECT_TRUE(hasUser);
  // Another type than the default's is refused.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, user->SetCharPref("n", "text"));
  PRBool b;
  EXPECT_EQ(NS_ERROR_UNEXPECTED, user->GetBoolPref("n", &b));
  // A name without any value gives the same error as a value of another type; GetPrefType below is
  // what tells the two apart.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, user->GetBoolPref("missing", &b));
  ASSERT_EQ(NS_OK, user->ClearUserPref("n"));
  user->GetIntPref("n", &n);
  EXPECT_EQ(5, n);
  // Setting the default's own value leaves no user value behind.
  user->SetIntPref("n", 5);
  user->PrefHasUserValue("n", &hasUser);
  EXPECT_FALSE(hasUser);
  PRInt32 type = 0;
  user->GetPrefType("n", &type);
  EXPECT_EQ(nsIPrefBranch::PREF_INT, type);
  user->GetPrefType("missing", &type);
  EXPECT_EQ(nsIPrefBranch::PREF_INVALID, type);
}

// A lock hides the user value without discarding the layer: reads fall back to the default for as
// long as it holds.
TEST(Prefs, LockedValuesReadAsDefault) {
  nsCOMPtr<nsIPrefBranch> defaults = Branch("test.lock.", true);
  nsCOMPtr<nsIPrefBranch> user = Branch("test.lock.");
  defaults->SetCharPref("s", "default");
  user->SetCharPref("s", "user");
  ASSERT_EQ(NS_OK, user->LockPref("s"));
  PRBool locked = PR_FALSE;
  user->PrefIsLocked("s", &locked);
  EXPECT_TRUE(locked);
  nsCString value;
  user->GetCharPref("s", getter_Copies(value));
  EXPECT_EQ("default", value);
  // A write under the lock is kept but not seen. The read after it still gives "default", and
  // "later" appears only once the lock is gone.
  user->SetCharPref("s", "later");
  user->GetCharPref("s", getter_Copies(value));
  EXPECT_EQ("default", value);
  ASSERT_EQ(NS_OK, user->UnlockPref("s"));
  user->GetCharPref("s", getter_Copies(value));
  EXPECT_EQ("later", value);
  // There must be a value to lock; an unknown name is an error and does not create one.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, user->LockPref("no.such"));
}

TEST(Prefs, ChildListAndDeleteBranch) {
  nsCOMPtr<nsIPrefBranch> branch = Branch("test.tree.");
  for (const char* name : {"a.x", "a.y", "ab", "b"}) branch->SetIntPref(name, 1);
  PRUint32 count = 0;
  char** children = nullptr;
  // The list matches by plain text prefix, so "ab" belongs to "a" here, unlike in DeleteBranch
  // below. Names come back without the branch root and are compared unsorted, so their order is
  // part of what is tested.
  ASSERT_EQ(NS_OK, branch->GetChildList("a", &count, &children));
  std::vector<std::string> names(children, children + count);
  // The array and its strings belong to the caller. The names were copied into the vector above,
  // so they can be freed before the comparison.
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, children);
  EXPECT_EQ((std::vector<std::string>{"a.x", "a.y", "ab"}), names);
  ASSERT_EQ(NS_OK, branch->DeleteBranch("a"));
  ASSERT_EQ(NS_OK, branch->GetChildList("", &count, &children));
  names.assign(children, children + count);
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, children);
  EXPECT_EQ((std::vector<std::string>{"ab", "b"}), names);  // "ab" is not below "a."
}

// Records the name in each change notice, in order of arrival. It is reference counted and its
// destructor is private, so it must be made with new and held by nsRefPtr. The weak reference base
// lets a branch hold it without keeping it alive.
class CountingObserver final : public nsIObserver, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override {
    EXPECT_STREQ(NS_PREFBRANCH_PREFCHANGE_TOPIC_ID, aTopic);
    // The data is the full preference name, not one relative to the branch the observer was added
    // to.
    mNames.push_back(NS_ConvertUTF16toUTF8(aData));
    return NS_OK;
  }
  std::vector<std::string> mNames;

 private:
  ~CountingObserver() override = default;
};
// The weak reference interface has to be listed here too, or registering with PR_TRUE could not
// obtain a weak reference from the object.
NS_IMPL_ISUPPORTS(CountingObserver, nsIObserver, nsISupportsWeakReference)

TEST(Prefs, ObserversSeeChangesUnderTheirDomain) {
  // Both observers watch "mail" relative to the root, which is "test.obs.mail". Of the four
  // changes that follow, only the first set and the clear count, so each observer ends up with the
  // same name twice.
  nsCOMPtr<nsIPrefBranch2> branch = do_QueryInterface(Branch("test.obs."));
  ASSERT_TRUE(branch);
  nsRefPtr<CountingObserver> strong = new CountingObserver();
  nsRefPtr<CountingObserver> weak = new CountingObserver();
  ASSERT_EQ(NS_OK, branch->AddObserver("mail", strong, PR_FALSE));
  ASSERT_EQ(NS_OK, branch->AddObserver("mail", weak, PR_TRUE));
  branch->SetIntPref("mail.a", 1);
  branch->SetIntPref("mail.a", 1);  // same value: no news
  branch->SetIntPref("news.b", 1);  // outside the domain
  branch->ClearUserPref("mail.a");
  EXPECT_EQ((std::vector<std::string>{"test.obs.mail.a", "test.obs.mail.a"}), strong->mNames);
  EXPECT_EQ(strong->mNames, weak->mNames);

  // A weakly held observer that dies drops out; the strong one keeps going.
  weak = nullptr;
  // Third notice for the strong observer, which is also the proof that the dead one did not stop
  // the delivery.
  branch->SetIntPref("mail.c", 2);
  EXPECT_EQ(3u, strong->mNames.size());
  // After removal the count stays at 3, and removing the same pair of domain and observer again is
  // an error, not a silent success.
  ASSERT_EQ(NS_OK, branch->RemoveObserver("mail", strong));
  branch->SetIntPref("mail.c", 3);
  EXPECT_EQ(3u, strong->mNames.size());
  EXPECT_EQ(NS_ERROR_FAILURE, branch->RemoveObserver("mail", strong));
}

// A deleted branch is news to its observers, one name per value that went,
// and nothing outside the branch is reported.
TEST(Prefs, DeletingABranchTellsItsObservers) {
  // Unlike a text prefix, "srv." names the node "srv" and what lies below it. So "srv" itself
  // goes, "srv.b.c" goes from deeper down, "srv.d" goes although it has only a default, and "srvx"
  // stays.
  nsCOMPtr<nsIPrefBranch2> branch = do_QueryInterface(Branch("test.del."));
  ASSERT_TRUE(branch);
  Branch("test.del.", true)->SetIntPref("srv.d", 4);  // a default only
  for (const char* name : {"srv.a", "srv.b.c", "srvx"}) branch->SetIntPref(name, 1);
  branch->SetIntPref("srv", 2);
  nsRefPtr<CountingObserver> observer = new CountingObserver();
  // Added after the five values are in place, so their creation is not among the recorded names.
  ASSERT_EQ(NS_OK, branch->AddObserver("", observer, PR_FALSE));
  ASSERT_EQ(NS_OK, branch->DeleteBranch("srv."));
  // The order of the notices is left open here, so they are sorted before the comparison.
  std::sort(observer->mNames.begin(), observer->mNames.end());
  EXPECT_EQ((std::vector<std::string>{"test.del.srv", "test.del.srv.a", "test.del.srv.b.c", "test.del.srv.d"}),
            observer->mNames);
  PRInt32 value = 0;
  EXPECT_TRUE(NS_FAILED(branch->GetIntPref("srv.a", &value)));
  EXPECT_TRUE(NS_FAILED(branch->GetIntPref("srv.d", &value)));
  EXPECT_EQ(NS_OK, branch->GetIntPref("srvx", &value));

  // Deleting what is already gone tells nobody.
  observer->mNames.clear();
  ASSERT_EQ(NS_OK, branch->DeleteBranch("srv."));
  EXPECT_TRUE(observer->mNames.empty());
  // Removed before the cleanup below, which deletes "srvx" and would otherwise be reported too.
  ASSERT_EQ(NS_OK, branch->RemoveObserver("", observer));
  branch->DeleteBranch("");
}

// The service object answers for the branch interface as well, with an empty root: a full name set
// through it is seen as "flag" from "test.root.".
TEST(Prefs, ServiceIsTheRootBranch) {
  nsCOMPtr<nsIPrefBranch> root = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(root);
  root->SetBoolPref("test.root.flag", PR_TRUE);
  PRBool flag = PR_FALSE;
  Branch("test.root.")->GetBoolPref("flag", &flag);
  EXPECT_TRUE(flag);
}

TEST(Prefs, ComplexValues) {
  nsCOMPtr<nsIPrefBranch> branch = Branch("test.complex.");
  // Unicode strings.
  nsCOMPtr<nsISupportsString> str = NS_NewSupportsString(nsString(u"caf\u00e9"));
  // Stored as UTF-8 in an ordinary string value: the one UTF-16 unit 00e9 becomes the bytes c3 a9
  // in the raw read below.
  ASSERT_EQ(NS_OK, branch->SetComplexValue("str", NS_GET_IID(nsISupportsString), str));
  nsCString raw;
  branch->GetCharPref("str", getter_Copies(raw));
  EXPECT_EQ("caf\xc3\xa9", raw);
  nsCOMPtr<nsISupportsString> back;
  ASSERT_EQ(NS_OK, branch->GetComplexValue("str", NS_GET_IID(nsISupportsString), getter_AddRefs(back)));
  nsString data;
  back->GetData(data);
  EXPECT_EQ(u"caf\u00e9", data);

  // Files relative to the profile.
  nsCOMPtr<nsIFile> profile;
  ASSERT_EQ(NS_OK, NS_GetSpecialDirectory("ProfD", getter_AddRefs(profile)));
  // QueryInterface gives another pointer to the same object, so the append below changes profile
  // as well; profile no longer names the profile directory afterwards.
  nsCOMPtr<nsILocalFile> folder = do_QueryInterface(profile);
  folder->AppendRelativeNativePath(nsCString("Mail/Local Folders"));
  nsCOMPtr<nsIRelativeFilePref> rel;
  ASSERT_EQ(NS_OK, NS_NewRelativeFilePref(folder, nsCString("ProfD"), getter_AddRefs(rel)));
  ASSERT_EQ(NS_OK, branch->SetComplexValue("dir-rel", NS_GET_IID(nsIRelativeFilePref), rel));
  // The stored text is the directory key in brackets followed by the path below that directory, so
  // the value survives a move of the profile.
  branch->GetCharPref("dir-rel", getter_Copies(raw));
  EXPECT_EQ("[ProfD]Mail/Local Folders", raw);
  nsCOMPtr<nsIRelativeFilePref> relBack;
  ASSERT_EQ(NS_OK, branch->GetComplexValue("dir-rel", NS_GET_IID(nsIRelativeFilePref), getter_AddRefs(relBack)));
  nsCOMPtr<nsILocalFile> file;
  relBack->GetFile(getter_AddRefs(file));
  PRBool same = PR_FALSE;
  file->Equals(folder, &same);
  EXPECT_TRUE(same);
  nsCString key;
  relBack->GetRelativeToKey(key);
  EXPECT_EQ("ProfD", key);
  // Text without a bracketed key cannot be resolved, and the read fails instead of treating it as
  // a plain path.
  branch->SetCharPref("bad-rel", "no brackets");
  EXPECT_EQ(NS_ERROR_FAILURE, branch->GetComplexValue("bad-rel", NS_GET_IID(nsIRelativeFilePref), getter_AddRefs(relBack)));

  // Absolute files.
  ASSERT_EQ(NS_OK, branch->SetComplexValue("dir", NS_GET_IID(nsILocalFile), folder));
  ASSERT_EQ(NS_OK, branch->GetComplexValue("dir", NS_GET_IID(nsILocalFile), getter_AddRefs(file)));
  file->Equals(folder, &same);
  EXPECT_TRUE(same);

  // Localized strings: without a bundle entry the raw value stands.
  nsCOMPtr<nsIPrefBranch> defaults = Branch("test.complex.", true);
  defaults->SetCharPref("loc", "chrome://nothing/locale/none.properties");
  nsCOMPtr<nsIPrefLocalizedString> loc;
  ASSERT_EQ(NS_OK, branch->GetComplexValue("loc", NS_GET_IID(nsIPrefLocalizedString), getter_AddRefs(loc)));
  nsString text;
  loc->GetData(getter_Copies(text));
  EXPECT_EQ(u"chrome://nothing/locale/none.properties", text);
}

TEST(Prefs, PrefFileRoundTrip) {
  ScratchDir dir;
  nsCOMPtr<nsIPrefBranch> branch = Branch("test.rt.");
  branch->SetCharPref("escapes", "a\"b\\c\nd\re");
  branch->SetCharPref("unicode", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
  branch->SetIntPref("neg", -42);
  branch->SetBoolPref("flag", PR_FALSE);
  nsCOMPtr<nsILocalFile> file = dir.File("prefs.js");
  // The name given here need not exist yet; the next checks look at the exact line format and make
  // sure that an ordinary save makes no backup.
  ASSERT_EQ(NS_OK, Prefs()->SavePrefFile(file));
  EXPECT_NE(std::string::npos, dir.Read("prefs.js").find("user_pref(\"test.rt.neg\", -42);\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.mPath + "/prefs.js.bak"));

  // The tree is emptied before the read, so the values checked below can only come from the file.
  ReadOnly(file);
  nsCString s;
  branch->GetCharPref("escapes", getter_Copies(s));
  EXPECT_EQ("a\"b\\c\nd\re", s);
  branch->GetCharPref("unicode", getter_Copies(s));
  EXPECT_EQ("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", s);
  PRInt32 n = 0;
  branch->GetIntPref("neg", &n);
  EXPECT_EQ(-42, n);
  // Starts as true, so that the false read from the file is told from an untouched variable.
  PRBool flag = PR_TRUE;
  EXPECT_EQ(NS_OK, branch->GetBoolPref("flag", &flag));
  EXPECT_FALSE(flag);
  // What was saved reads back to the same file, byte for byte.
  ASSERT_EQ(NS_OK, Prefs()->SavePrefFile(nullptr));
  // Equal bytes after another read and save mean that the order of the lines and the escaping do
  // not depend on how the values got into the tree.
  std::string first = dir.Read("prefs.js");
  ReadOnly(file);
  Prefs()->SavePrefFile(nullptr);
  EXPECT_EQ(first, dir.Read("prefs.js"));
  // No temporary files left beside it.
  int entries = 0;
  // Each regular file adds 1, so a forgotten temporary or backup raises the sum above the one
  // prefs.js.
  for (auto& e : std::filesystem::directory_iterator(dir.mPath)) entries += e.is_regular_file();
  EXPECT_EQ(1, entries);
  RestoreProfileFile();
}

TEST(Prefs, DamagedFileKeepsGoodLinesAndABackup) {
  ScratchDir dir;
  // Works on a copy, since the save below rewrites the file and the test data must stay as it is.
  std::filesystem::copy_file(std::string(TW_SOURCE_DIR) + "/platform/prefs/tests/data/damaged-prefs.js", dir.mPath + "/prefs.js");
  const std::string original = dir.Read("prefs.js");
  nsCOMPtr<nsILocalFile> file = dir.File("prefs.js");
  ReadOnly(file);
  nsCOMPtr<nsIPrefBranch> root = Branch("");
  PRInt32 n = 0;
  nsCString s;
  PRBool b = PR_FALSE;
  EXPECT_EQ(NS_OK, root->GetIntPref("good.first", &n));
  EXPECT_EQ(NS_OK, root->GetCharPref("good.second", getter_Copies(s)));
  EXPECT_EQ(NS_OK, root->GetBoolPref("good.third", &b));
  PRInt32 type = 1;
  root->GetPrefType("bad.int", &type);
  EXPECT_EQ(nsIPrefBranch::PREF_INVALID, type);
  // The backup is there before any save: reading the damaged file makes it, byte for byte.
  EXPECT_EQ(original, dir.Read("prefs.js.bak"));
  ASSERT_EQ(NS_OK, Prefs()->SavePrefFile(nullptr));
  EXPECT_EQ(original, dir.Read("prefs.js.bak"));  // the backup survives the save
  // The bad lines live on only in the backup; the save writes what was understood.
  EXPECT_EQ(std::string::npos, dir.Read("prefs.js").find("bad"));
  RestoreProfileFile();
}

TEST(Prefs, DamagedFileBackupNeverReplacesAnOlderOne) {
  ScratchDir dir;
  std::filesystem::copy_file(std::string(TW_SOURCE_DIR) + "/platform/prefs/tests/data/damaged-prefs.js", dir.mPath + "/prefs.js");
  const std::string original = dir.Read("prefs.js");
  // The temporary stream closes at the end of this statement, so the older backup is on disk
  // before the read. With prefs.js.bak taken, the copy goes to prefs.js-1.bak.
  std::ofstream(dir.mPath + "/prefs.js.bak") << "an older backup\n";
  ReadOnly(dir.File("prefs.js"));
  EXPECT_EQ("an older backup\n", dir.Read("prefs.js.bak"));
  EXPECT_EQ(original, dir.Read("prefs.js-1.bak"));
  RestoreProfileFile();
}

// A user file that did not load at all (too large here) is never written
// over: it moves aside whole, the defaults stand, and the user is told.
TEST(Prefs, FileThatDidNotLoadIsKeptWholeAndNotOverwritten) {
  // The sizes are 40 and 70 MiB. For both case names to hold, the size limit has to stay above 20
  // and below 35 MiB; a change to it may need new sizes here.
  struct Case {
    const char* name;
    off_t size;
    bool olderBackup;  // a "prefs.js.bak" from before is there
  } cases[] = {
      {"between the limit and twice it", off_t(40) << 20, true},
      {"over twice the limit", off_t(70) << 20, false},
  };
  // Markers for the two ends of the file. Together with the size they show later that the file was
  // kept whole and not cut at the limit.
  const std::string first = "user_pref(\"big.first\", 7);\n";
  const std::string last = "user_pref(\"big.last\", 8);\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.mPath + "/prefs.js";
    {
      // Sparse: the size without the disk space.
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ssize_t(first.size()), write(fd, first.data(), first.size()));
      // Written so that its last byte is the last byte of the file: the offset is the wanted size
      // less the length of the text. The gap before it is a hole that reads as zeros.
      ASSERT_EQ(ssize_t(last.size()), pwrite(fd, last.data(), last.size(), c.size - off_t(last.size())));
      close(fd);
    }
    if (c.olderBackup) std::ofstream(dir.mPath + "/prefs.js.bak") << "an older backup\n";
    // Where the file is expected to end up: the plain name if it is free, otherwise the first
    // numbered one.
    std::string kept = dir.mPath + (c.olderBackup ? "/prefs.js-1.bak" : "/prefs.js.bak");

    Prefs()->ResetUserPrefs();
    testing::internal::CaptureStderr();
    // The read still succeeds, since the service can go on with the defaults. The message on
    // stderr, captured around this call alone, is what tells the user where the file went.
    EXPECT_EQ(NS_OK, Prefs()->ReadUserPrefs(dir.File("prefs.js")));
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, told.find(kept)) << told;
    PRInt32 n = 0;
    EXPECT_TRUE(NS_FAILED(Branch("")->GetIntPref("big.first", &n)));  // the defaults, nothing of the file

    // A later save must still work and goes to prefs.js, whose name the move has freed.
    Branch("")->SetIntPref("big.new", 1);
    ASSERT_EQ(NS_OK, Prefs()->SavePrefFile(nullptr));
    EXPECT_NE(std::string::npos, dir.Read("prefs.js").find("\"big.new\", 1"));
    if (c.olderBackup) {
      EXPECT_EQ("an older backup\n", dir.Read("prefs.js.bak"));
    }
    struct stat st;
    ASSERT_EQ(0, stat(kept.c_str(), &st));
    EXPECT_EQ(c.size, st.st_size);
    std::ifstream in(kept, std::ios::binary);
    std::string head(first.size(), '\0'), tail(last.size(), '\0');
    in.read(head.data(), std::streamsize(head.size()));
    in.seekg(c.size - off_t(last.size()));
    in.read(tail.data(), std::streamsize(tail.size()));
    EXPECT_EQ(first, head);
    EXPECT_EQ(last, tail);
    // Drops "big.new", so that it reaches neither the next case nor the profile.
    Prefs()->ResetUserPrefs();
  }
  RestoreProfileFile();
}

// A failing save (the disk full, here the file size limit) says so in
// its result and on stderr, and the old file stays whole.
TEST(Prefs, FailedSaveIsReportedAndKeepsTheOldFile) {
  ScratchDir dir;
  nsCOMPtr<nsILocalFile> file = dir.File("prefs.js");
  Prefs()->ResetUserPrefs();
  Branch("")->SetIntPref("test.save.small", 1);
  ASSERT_EQ(NS_OK, Prefs()->SavePrefFile(file));
  const std::string before = dir.Read("prefs.js");
  // At 20000 characters this value alone is larger than the 4096 bytes allowed in the child, so
  // the save is bound to fail part way.
  Branch("")->SetCharPref("test.save.large", std::string(20000, 'x').c_str());
  std::string errPath = dir.mPath + "/stderr.txt";

  // The child starts with a copy of the service and its values. The limit cannot simply be lifted
  // again once its hard value is lowered, so it is set in a process that ends right after.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 3 marks a failed setup, so it is not mistaken for the save's own result: 0 for the
    // expected error, 1 for any other.
    if (err < 0 || dup2(err, 2) < 0) _exit(3);
    // By default this signal kills the process at the limit. Ignored, it lets the write fail with
    // an error that the save can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    nsresult rv = Prefs()->SavePrefFile(file);
    // Leaves without exit handlers or a flush of inherited stdio buffers, which belong to the
    // parent's test run.
    _exit(rv == NS_ERROR_FILE_TOO_BIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos, dir.Read("stderr.txt").find("could not be saved to " + dir.mPath + "/prefs.js"))
      << dir.Read("stderr.txt");
  EXPECT_EQ(before, dir.Read("prefs.js"));
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.mPath)) entries += e.is_regular_file();
  EXPECT_EQ(2, entries);  // prefs.js and the captured stderr: no temporary left
  // The large value is still in the parent's tree and has to go before the profile becomes the
  // save target again.
  Prefs()->ResetUserPrefs();
  RestoreProfileFile();
}

TEST(Prefs, SaveRemovesTemporariesLeftByOlderSaves) {
  ScratchDir dir;
  // Only the first has a suffix of exactly six letters or digits. The others have five, seven, and
  // six with a dash, so the cleanup must leave them.
  for (const char* leaf : {"prefs.js.tmp-a1B2c3", "prefs.js.tmp-a1B2c", "prefs.js.tmp-a1B2c3d", "prefs.js.tmp-a1-2c3"})
    std::ofstream(dir.mPath + "/" + leaf) << "left over";
  Prefs()->ResetUserPrefs();
  ASSERT_EQ(NS_OK, Prefs()->SavePrefFile(dir.File("prefs.js")));
  EXPECT_FALSE(std::filesystem::exists(dir.mPath + "/prefs.js.tmp-a1B2c3"));
  // Names the old writer could not have made stay.
  EXPECT_TRUE(std::filesystem::exists(dir.mPath + "/prefs.js.tmp-a1B2c"));
  EXPECT_TRUE(std::filesystem::exists(dir.mPath + "/prefs.js.tmp-a1B2c3d"));
  EXPECT_TRUE(std::filesystem::exists(dir.mPath + "/prefs.js.tmp-a1-2c3"));
  RestoreProfileFile();
}

TEST(Prefs, SavedFileIsTheUsersAlone) {
  ScratchDir dir;
  std::string path = dir.mPath + "/prefs.js";
  std::ofstream(path) << "user_pref(\"test.mode\", 1);\n";
  // Set explicitly, because the mode of a newly created file depends on the umask.
  chmod(path.c_str(), 0644);
  ReadOnly(dir.File("prefs.js"));
  ASSERT_EQ(NS_OK, Prefs()->SavePrefFile(nullptr));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // The mask also covers the set-id and sticky bits, so the mode has to be exactly 0600 and not
  // merely include it.
  EXPECT_EQ(0600u, st.st_mode & 07777);
  Prefs()->ResetUserPrefs();
  RestoreProfileFile();
}

TEST(Prefs, ReadingAMissingNamedFileFails) {
  ScratchDir dir;
  // A file named by the caller has to exist; the read reports this instead of starting with an
  // empty set.
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, Prefs()->ReadUserPrefs(dir.File("none.js")));
  RestoreProfileFile();
}

}  // namespace

// A damaged file that could not be copied aside is never saved over: a
// save would leave only its good lines.
TEST(Prefs, DamagedFileWithoutABackupIsNotSavedOver) {
  ScratchDir dir;
  std::filesystem::copy_file(std::string(TW_SOURCE_DIR) + "/platform/prefs/tests/data/damaged-prefs.js", dir.mPath + "/prefs.js");
  const std::string original = dir.Read("prefs.js");
  // The child may write no more than 64 bytes to a file, so the backup copy fails only if the
  // damaged file is longer than that.
  ASSERT_GT(original.size(), 64u);
  std::string errPath = dir.mPath + "/stderr.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0) _exit(3);
    signal(SIGXFSZ, SIG_IGN);
    // The copy of the damaged file cannot be written; the save after it could.
    struct rlimit small = {64, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &small);
    // The read has to succeed even though its backup failed; code 4 tells this step from the save.
    if (Prefs()->ReadUserPrefs(dir.File("prefs.js")) != NS_OK) _exit(4);
    // Lifted so that a failing save can only be a refusal, not a write error. The limit applied to
    // stderr.txt as well, and the message looked for below comes from the save.
    struct rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    nsresult rv = Prefs()->SavePrefFile(nullptr);
    _exit(NS_FAILED(rv) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << dir.Read("stderr.txt");
  EXPECT_EQ(original, dir.Read("prefs.js"));
  EXPECT_NE(std::string::npos, dir.Read("stderr.txt").find("The preferences were not saved")) << dir.Read("stderr.txt");
  RestoreProfileFile();
}
