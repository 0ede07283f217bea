// Tests that run the imap-ops driver against a dovecot of their own: the
// user "alice" with password "pw", a profile directory per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "nsDovecotServer.h"
#include "tw_testing.h"

class ImapOpsDriverTest : public ::testing::Test {
 protected:
  // Starts the server; aPrefix names the test's directory below the
  // profile directory.
  void StartServer(const char* aPrefix) {
    if (!DovecotServer::ImapInstalled()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
    }
    DovecotServer::Options options;
    options.imap = true;
    dc = std::make_unique<DovecotServer>(std::vector<DovecotServer::User>{{"alice", "pw"}}, options);
    ASSERT_TRUE(dc->Started()) << dc->Error();
    dir = std::string(TW_TestProfileDir()) + "/" + aPrefix +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/pw") << "pw\n";
  }
  // imap-ops with the account's options, then aOps.
  twtools::RunResult Run(std::vector<std::string> aOps) {
    std::vector<std::string> argv = {TW_IMAP_OPS, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port",
                                     std::to_string(dc->ImapPort()), "--user", "alice", "--password-file",
                                     dir + "/pw"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), aOps.begin(), aOps.end());
    twtools::RunOptions o;
    o.timeoutSeconds = 120;
    return twtools::Run(argv, o);
  }
  std::unique_ptr<DovecotServer> dc;
  std::string dir;
  std::vector<std::string> options;  // before the OPs, such as "--delete-model"
};
