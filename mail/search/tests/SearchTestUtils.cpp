/*
 * Backs the search and filter tests with the fakes' longer methods and with helpers for
 * components, prefs, terms, times and scratch files. SetUpSearchComponents has to run before
 * components are asked for; it registers the real MIME and search components once per process and
 * adds a fake tag service through RegisterFake and FakeFactory. The tag service answers from one
 * set shared by the whole process, so keys given to SetValidTags stay until the next call replaces
 * them.
 */
#include "SearchTestUtils.h"

#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <ctime>
#include <functional>

#include "nsComponentManagerUtils.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsILocalFile.h"
#include "nsIMsgTagService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMimeCodecModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSearchTerm.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

NS_IMPL_ISUPPORTS(FakeHdr, nsIMsgDBHdr)
NS_IMPL_ISUPPORTS(FakeFolder, nsIMsgFolder)

NS_IMPL_ISUPPORTS(FakeServer, nsIMsgIncomingServer)
NS_IMPL_ISUPPORTS(FakePrompt, nsIPrompt)
NS_IMPL_ISUPPORTS(FakeWindow, nsIMsgWindow)

NS_IMETHODIMP FakeServer::GetLocalPath(nsILocalFile** r) {
  return NS_NewNativeLocalFile(nsCString(localPath.c_str()), PR_TRUE, r);
}

NS_IMETHODIMP FakeFolder::GetChildWithURI(const nsACString& aUri, PRBool aDeep, PRBool aCaseInsensitive,
                                          nsIMsgFolder** r) {
  *r = nullptr;
  // A child's own URI is compared before its descendants are searched. Finding nothing also
  // returns NS_OK with *r null, so a caller has to test the pointer as well as the status.
  for (auto& child : children) {
    nsCString uri;
    child->GetURI(uri);
    if (uri == aUri) {
      NS_ADDREF(*r = child);
      return NS_OK;
    }
    if (aDeep && NS_SUCCEEDED(child->GetChildWithURI(aUri, aDeep, aCaseInsensitive, r)) && *r) return NS_OK;
  }
  return NS_OK;
}

NS_IMETHODIMP FakeFolder::GetFilePath(nsILocalFile** r) {
  // An empty path stands for a folder without a mail file and makes the call fail.
  if (filePath.empty()) return NS_ERROR_FAILURE;
  return NS_NewNativeLocalFile(nsCString(filePath.c_str()), PR_TRUE, r);
}

namespace {

std::set<std::string> gValidTags;

class TagServiceStubs : public nsIMsgTagService {
 public:
#include "nsIMsgTagService_stubs.inc"
};

class FakeTagService final : public TagServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD IsValidKey(const nsACString& aKey, PRBool* aResult) override {
    *aResult = gValidTags.count(std::string(aKey)) != 0;
    return NS_OK;
  }

 private:
  ~FakeTagService() override = default;
};
NS_IMPL_ISUPPORTS(FakeTagService, nsIMsgTagService)

// Hands out a new fake from its maker for every instance asked for.
class FakeFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeFactory(std::function<nsISupports*()> aMake) : mMake(std::move(aMake)) {}
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    // The new object is held before QueryInterface runs, so it is freed on return if it lacks the
    // interface asked for; on success the caller's reference keeps it.
    nsCOMPtr<nsISupports> made = mMake();
    return made->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~FakeFactory() override = default;
  std::function<nsISupports*()> mMake;
};
NS_IMPL_ISUPPORTS(FakeFactory, nsIFactory)

}  // namespace

void SetUpSearchComponents() {
  static bool done = false;
  if (done) return;
  // Set before the registrations, so a failed one is not tried again by the next test. ASSERT_EQ
  // returns from this function only, not from the test that called it.
  done = true;
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  ASSERT_EQ(NS_OK, NS_RegisterMsgSearchModule());
  static const nsCID kCID = {0x279e0914, 0xf37c, 0x4aef, {0xb3, 0x82, 0xb7, 0x22, 0x83, 0x3e, 0x7b, 0x93}};
  RegisterFake(kCID, "fake tags", NS_MSGTAGSERVICE_CONTRACTID,
               [] { return static_cast<nsISupports*>(new FakeTagService()); });
}

void RegisterFake(const nsCID& aCID, const char* aName, const char* aContractID, std::function<nsISupports*()> aMake) {
  nsCOMPtr<nsIComponentRegistrar> reg;
  ASSERT_EQ(NS_OK, NS_GetComponentRegistrar(getter_AddRefs(reg)));
  nsCOMPtr<nsIFactory> f = new FakeFactory(std::move(aMake));
  ASSERT_EQ(NS_OK, reg->RegisterFactory(aCID, aName, aContractID, f));
}

void SetValidTags(const std::vector<std::string>& aKeys) { gValidTags = {aKeys.begin(), aKeys.end()}; }

void SetCustomHeaders(const char* aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  if (aValue) prefs->SetCharPref(NS_MSG_CUSTOM_HEADERS_PREF, aValue);
  else prefs->ClearUserPref(NS_MSG_CUSTOM_HEADERS_PREF);
}

nsCOMPtr<nsIMsgSearchTerm> ParseTerm(const char* aText, nsresult* aRv) {
  nsMsgSearchTerm* term = new nsMsgSearchTerm();
  // Holding the term before parsing frees it on the failure path, where null is returned and aRv
  // tells why.
  nsCOMPtr<nsIMsgSearchTerm> hold = term;
  nsresult rv = term->ParseFromText(nsCString(aText));
  if (aRv) *aRv = rv;
  return NS_SUCCEEDED(rv) ? hold : nullptr;
}

PRTime LocalTime(int aYear, int aMonth, int aDay, int aHour, int aMin, int aSec) {
  struct tm tm = {};
  // struct tm counts years from 1900 and months from 0: January 2024 becomes 124 and 0.
  tm.tm_year = aYear - 1900;
  tm.tm_mon = aMonth - 1;
  tm.tm_mday = aDay;
  tm.tm_hour = aHour;
  tm.tm_min = aMin;
  tm.tm_sec = aSec;
  // A negative value lets mktime work out whether daylight saving time applies on that day.
  tm.tm_isdst = -1;
  return PRTime(mktime(&tm)) * PR_USEC_PER_SEC;
}

std::string ScratchDir(const char* aName) {
  std::string dir = std::string(TW_TestProfileDir()) + "/" + aName;
  // The result is ignored because the directory may exist already. Files of earlier tests then
  // remain in it, and a nested name such as "filters/server" needs "filters" made first.
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& aPath, const std::string& aData) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aData;
}
