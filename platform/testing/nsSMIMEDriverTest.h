// The fixture of the S/MIME drivers' tests: a scratch directory with an
// empty TmpD (checked empty at the end) and a profile whose NSS database
// holds the test certificates.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "nsTestSMIME.h"
#include "tw_testing.h"

class SMIMEDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TW_REQUIRE_SMIME_CERTS();
    static int n = 0;
    mDir = std::string(TW_TestProfileDir()) + "/smime-driver-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    std::filesystem::create_directories(mDir + "/tmp");
    mProfile = mDir + "/profile";
    std::filesystem::create_directories(mProfile);
    chmod(mProfile.c_str(), 0700);
    if (!TW_SMIMEMakeProfileDB(mProfile)) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "certutil or pk12util failed";
      GTEST_SKIP() << "needs the Debian package libnss3-tools";
    }
  }
  void TearDown() override {
    if (mDir.empty() || !std::filesystem::exists(mDir + "/tmp")) return;
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(mDir + "/tmp")) left.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{}, left) << "left in TmpD";
  }
  std::string mDir, mProfile;  // mDir + "/tmp" is the drivers' TMPDIR
};
