// Shared by the compose tests: the modules, preferences, a scratch TmpD
// that must be empty after every case, and identities.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "SmtpTestUtils.h"
#include "nsISmtpService.h"
#include "nsMimeCodecModule.h"
#include "nsMsgCompUtils.h"

namespace composetest {
namespace {

inline nsresult RegisterModules() {
  static nsresult rv = [] {
    nsresult r = NS_RegisterMimeCodecModule();
    return NS_SUCCEEDED(r) ? NS_RegisterComposeModule() : r;
  }();
  return rv;
}

inline nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

// Leaves the process-wide strict header flag off, as at start.
inline void ResetStrictHeaderEncoding() {
  Prefs()->SetBoolPref("mail.strictly_mime_headers", PR_FALSE);
  SetStrictHeaderEncoding(false);
  Prefs()->ClearUserPref("mail.strictly_mime_headers");
}

inline std::string Take(char* aText) {
  std::string s = aText ? aText : "<null>";
  NS_Free(aText);
  return s;
}

// Every case runs with TMPDIR on a directory of its own and leaves it
// empty.
class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, RegisterModules());
    char tmpl[] = "/tmp/tw-compose-tmp-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mTmp = tmpl;
    const char* old = getenv("TMPDIR");
    mOldTmp = old ? old : "";
    mHadTmp = old != nullptr;
    setenv("TMPDIR", mTmp.c_str(), 1);
  }
  void TearDown() override {
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(mTmp)) left.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{}, left) << "left in TmpD";
    std::filesystem::remove_all(mTmp);
    if (mHadTmp)
      setenv("TMPDIR", mOldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::string mTmp, mOldTmp;
  bool mHadTmp = false;
};

// An identity with an FQDN attribute and an address.
class FakeIdentity final : public smtptest::StubIdentity {
 public:
  NS_DECL_ISUPPORTS
  FakeIdentity(const char* aFqdn, const char* aEmail) : fqdn(aFqdn ? aFqdn : ""), email(aEmail ? aEmail : "") {}
  nsCString fqdn, email, drafts, templates, sent;
  PRBool doFcc = PR_TRUE;
  NS_IMETHOD GetCharAttribute(const char* aName, nsACString& aValue) override {
    if (strcmp(aName, "FQDN")) return NS_ERROR_FAILURE;
    aValue = fqdn;
    return NS_OK;
  }
  NS_IMETHOD GetEmail(nsACString& aValue) override {
    aValue = email;
    return NS_OK;
  }
  NS_IMETHOD GetDraftFolder(nsACString& aValue) override {
    aValue = drafts;
    return NS_OK;
  }
  NS_IMETHOD GetStationeryFolder(nsACString& aValue) override {
    aValue = templates;
    return NS_OK;
  }
  NS_IMETHOD GetFccFolder(nsACString& aValue) override {
    aValue = sent;
    return NS_OK;
  }
  NS_IMETHOD GetDoFcc(PRBool* aValue) override {
    *aValue = doFcc;
    return NS_OK;
  }

 private:
  ~FakeIdentity() = default;
};
NS_IMPL_ISUPPORTS(FakeIdentity, nsIMsgIdentity)

}  // namespace
}  // namespace composetest
