// Shared fixture of the password store tests: the wallet module
// registered, the store unloaded and its file removed, default preferences
// and an empty prompt script before every test.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nsCOMPtr.h"
#include "nsHeadlessPrompter.h"
#include "nsIPassword.h"
#include "nsIPasswordManager.h"
#include "nsIPasswordManagerInternal.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsSignonStore.h"
#include "nsWalletModule.h"
#include "tw_testing.h"

// Gives password store tests a known starting state and short helpers over the XPCOM interfaces.
// SetUp fills prefs, pm and pmi, so the helpers that use them work only after it has passed. List
// and Find go through the password manager and return plain strings, while ReadFile and WriteFile
// reach the signon file directly, past the store. A test that edits the file must therefore mind
// whether the store is loaded at that moment.
inline const char* kSignonFile = "signons-test.s";

// While it lives, a write past aBytes fails, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t aBytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an error
    // that the code under test can handle. The destructor does not restore the signal's handling.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &mOld);
    // Starts from the old limits so that only the soft one changes. Lowering the hard limit too
    // would keep an unprivileged process from raising it again in the destructor.
    struct rlimit tiny = mOld;
    tiny.rlim_cur = aBytes;
    // This fails when aBytes is above the hard limit, so a test should check IsSet before it
    // expects writes to fail.
    mSet = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &mOld); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool IsSet() const { return mSet; }

 private:
  struct rlimit mOld;
  bool mSet = false;
};

class SignonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterWalletModule());
    // Memory first, then disk: logins still loaded would otherwise outlast the removed file.
    Si_Unload();
    RemoveFiles();
    prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(prefs);
    prefs->SetCharPref("signon.SignonFileName", kSignonFile);
    for (const char* name : {"signon.rememberSignons", "wallet.crypto", "wallet.caveat", "signon.expireMasterPassword"}) prefs->ClearUserPref(name);
    // A preference watcher may have loaded the store meanwhile.
    Si_Unload();
    RemoveFiles();
    pm = do_GetService(NS_PASSWORDMANAGER_CONTRACTID);
    // Querying a null pm gives a null pmi, so the assertion below covers both steps.
    pmi = do_QueryInterface(pm);
    ASSERT_TRUE(pm && pmi);
    nsHeadlessPrompter::Get()->Reset();
  }
  void TearDown() override {
    Si_Unload();
    nsHeadlessPrompter::Get()->Reset();
  }

  static std::string Profile() { return TW_TestProfileDir(); }
  static std::string FilePath() { return Profile() + "/" + kSignonFile; }
  // Matches by prefix: "signons-test.s" and "signons-test.s.tmp" go, "old-signons-test.s" stays.
  // With the error code, a missing directory is just an empty loop.
  static void RemoveFiles() {
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(Profile(), ec))
      if (e.path().filename().string().rfind(kSignonFile, 0) == 0) std::filesystem::remove(e.path(), ec);
  }
  // A file that cannot be opened reads as an empty string, just like an empty file.
  static std::string ReadFile(const std::string& aPath = FilePath()) {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::string& aContent, const std::string& aPath = FilePath()) {
    std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
    out << aContent;
  }
  void SetBool(const char* aName, bool aValue) { prefs->SetBoolPref(aName, aValue); }

  // host and user of every login, in enumerator order.
  std::vector<std::pair<std::string, std::string>> List() {
    std::vector<std::pair<std::string, std::string>> out;
    nsCOMPtr<nsISimpleEnumerator> e;
    EXPECT_EQ(NS_OK, pm->GetEnumerator(getter_AddRefs(e)));
    PRBool more = PR_FALSE;
    while (e && NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(e->GetNext(getter_AddRefs(item)))) continue;
      nsCOMPtr<nsIPassword> p = do_QueryInterface(item);
      nsCString host;
      nsString user;
      p->GetHost(host);
      p->GetUser(user);
      out.emplace_back(host, NS_ConvertUTF16toUTF8(user));
    }
    return out;
  }
  // The password FindPasswordEntry gives for (host, user, password), or
  // "<none>".
  std::string Find(const char* aHost, const char16_t* aUser = u"", const char16_t* aPassword = u"") {
    // Marker values show whether a failed lookup wrote to its outs: host and user must still hold
    // them afterwards.
    nsCString host("unchanged");
    nsString user(u"unchanged"), password(u"unchanged");
    nsresult rv = pmi->FindPasswordEntry(nsCString(aHost), nsString(aUser), nsString(aPassword), host, user, password);
    if (NS_FAILED(rv)) {
      EXPECT_EQ("unchanged", host);
      EXPECT_EQ(u"unchanged", user);
      return "<none>";
    }
    return NS_ConvertUTF16toUTF8(password);
  }

  nsCOMPtr<nsIPrefBranch> prefs;
  nsCOMPtr<nsIPasswordManager> pm;
  nsCOMPtr<nsIPasswordManagerInternal> pmi;
};
