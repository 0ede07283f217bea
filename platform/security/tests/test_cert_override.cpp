// The certificate exceptions file in the profile: who may read it, and
// what a name planted beside it can do.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nsCOMPtr.h"
#include "nsICertOverrideService.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

namespace {

std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

nsCString Fingerprint(char aDigit) {
  nsCString fp;
  for (int i = 0; i < 32; ++i) {
    if (i) fp += ':';
    fp += aDigit;
    fp += aDigit;
  }
  return fp;
}

TEST(CertOverrides, FileIsPrivateAndPlantedLinksLeadNowhere) {
  nsCOMPtr<nsICertOverrideService> overrides = do_GetService(NS_CERTOVERRIDE_CONTRACTID);
  ASSERT_TRUE(overrides);
  const std::string path = std::string(TW_TestProfileDir()) + "/cert_exceptions.txt";
  char tmpl[] = "/tmp/tw-override-test-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string victim = std::string(tmpl) + "/victim";
  std::ofstream(victim) << "precious\n";

  // One save makes the file; then it is made readable for all, and a link
  // to another file is planted under the name of the old fixed temporary.
  ASSERT_EQ(NS_OK, overrides->RememberValidityOverride(nsCString("mail.example.org"), 993, Fingerprint('A')));
  struct stat st;
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  chmod(path.c_str(), 0644);
  ASSERT_EQ(0, symlink(victim.c_str(), (path + ".tmp").c_str()));

  ASSERT_EQ(NS_OK, overrides->RememberValidityOverride(nsCString("mail.example.org"), 995, Fingerprint('B')));
  EXPECT_EQ("precious\n", ReadAll(victim));
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  std::string text = ReadAll(path);
  EXPECT_NE(std::string::npos, text.find("mail.example.org:993\t" + Fingerprint('A')));
  EXPECT_NE(std::string::npos, text.find("mail.example.org:995\t" + Fingerprint('B')));
  // No temporary of the writer's own stays beside it.
  for (auto& e : std::filesystem::directory_iterator(TW_TestProfileDir()))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find("cert_exceptions.txt.tmp-")) << e.path();

  unlink((path + ".tmp").c_str());
  std::filesystem::remove_all(tmpl);
  EXPECT_EQ(NS_OK, overrides->ClearValidityOverride(nsCString("mail.example.org"), 993));
  EXPECT_EQ(NS_OK, overrides->ClearValidityOverride(nsCString("mail.example.org"), 995));
  EXPECT_EQ(std::string::npos, ReadAll(path).find("mail.example.org"));
}

}  // namespace
