// GoogleTest main for tests that need the platform: starts it on a
// scratch profile directory (removed afterwards unless TW_KEEP_PROFILE is
// set) and shuts it down after the last test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include "nsXPCOMInit.h"
#include "tw_testing.h"

static std::string gProfileDir;

const char* TW_TestProfileDir() { return gProfileDir.c_str(); }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char tmpl[] = "/tmp/tw-test-profile-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    perror("mkdtemp");
    return 2;
  }
  gProfileDir = dir;
  nsPlatformInitOptions options;
  options.mProfileDir = gProfileDir;
  options.mAppDir = TW_BIN_DIR_FOR_TESTS;
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "platform start-up failed: 0x%08x\n", rv);
    return 2;
  }
  int result = RUN_ALL_TESTS();
  TW_ShutdownPlatform();
  if (!getenv("TW_KEEP_PROFILE")) {
    std::error_code ec;
    std::filesystem::remove_all(gProfileDir, ec);
  }
  return result;
}
