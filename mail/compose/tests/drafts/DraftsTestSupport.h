// What the drafts, send-later and return-receipt tests share: a scratch
// directory with an empty TmpD (checked empty at the end), a profile
// whose SMTP server is the test's aiosmtpd, and the driver's lines.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "SmtpPeer.h"
#include "tw_testing.h"

namespace draftstest {

namespace fs = std::filesystem;

// SetUp gives each test its own mDir with tmp and profile below it. RunDriver points the program
// at that tmp, and TearDown checks what was left there.
class DriverTest : public ::testing::Test {
 protected:
  explicit DriverTest(const char* aName) : mName(aName) {}
  void SetUp() override {
    static int n = 0;
    // The process id keeps parallel runs apart and the counter keeps tests of one process apart,
    // as in drafts-4242-1 and drafts-4242-2.
    mDir = std::string(TW_TestProfileDir()) + "/" + mName + "-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    fs::create_directories(mDir + "/tmp");
    Fresh();
  }
  void TearDown() override {
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(mDir + "/tmp")) left.push_back(e.path().filename().string());
    // Compares names and not a count, so a failure shows which files stayed. EXPECT lets the
    // removal below still run.
    EXPECT_EQ(std::vector<std::string>{}, left) << "left in TmpD";
    std::error_code ec;
    // The error_code form does not throw when something cannot be removed.
    fs::remove_all(mDir, ec);
  }
  // A new empty profile.
  void Fresh() {
    mProfile = mDir + "/profile";
    fs::remove_all(mProfile);
    fs::create_directories(mProfile);
    chmod(mProfile.c_str(), 0700);
  }
  bool NeedPeer() {
    if (smtppeer::HaveAiosmtpd()) return true;
    // On false the caller has to leave the test. Only CI set to exactly "true" also makes the
    // absence a failure.
    if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "aiosmtpd missing (python3-aiosmtpd)";
    return false;
  }
  void WritePrefs(uint16_t aPort) {
    // Call it after Fresh, which deletes the whole profile, this file included.
    std::ofstream(mProfile + "/prefs.js") << "user_pref(\"mail.smtpservers\", \"smtp1\");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.port\", " << aPort << ");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.auth_method\", 0);\n"
                                          << "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n";
  }
  // aProgram with aArgs, TmpD the scratch one.
  twtools::RunResult RunDriver(const char* aProgram, const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv = {aProgram};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.env["TMPDIR"] = mDir + "/tmp";
    // Keeps dates in the output independent of the machine's time zone.
    options.env["TZ"] = "UTC";
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  static std::vector<std::string> Lines(const std::string& aOut, const std::string& aKind) {
    std::vector<std::string> out;
    std::istringstream in(aOut);
    std::string line;
    // The tab is part of the comparison, so kind "field" turns "field\tto\tx" into "to\tx" but
    // does not match "fields\tx".
    while (std::getline(in, line))
      if (line.compare(0, aKind.size() + 1, aKind + "\t") == 0) out.push_back(line.substr(aKind.size() + 1));
    return out;
  }
  std::string mName, mDir, mProfile;
};

}  // namespace draftstest
