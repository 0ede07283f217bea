// The shell service against GIO's default handlers under scratch XDG
// directories, read back with `gio mime` and `xdg-mime query default`, and
// a link opened by `gio open` reaching the program as one argument.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIGConfService.h"
#include "nsILocalFile.h"
#include "nsIPrefBranch.h"
#include "nsIShellService.h"
#include "nsMailCompsModule.h"
#include "nsMailGNOMEIntegration.h"
#include "nsServiceManagerUtils.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  // A file that cannot be opened gives an empty string, so a missing file shows up as a failed
  // comparison and not as an exception.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks in fixed folders and ignores PATH, so the answer does not depend on the environment the
// tests are started from.
bool HaveTool(const char* aName) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (access((std::string(dir) + aName).c_str(), X_OK) == 0) return true;
  return false;
}

class ShellServiceTest : public ::testing::Test {
 protected:
  // This runs once for the whole suite because the XDG variables must be in place before the first
  // GIO call. All tests therefore share one set of handler settings, and what one test registers
  // is still there for the next.
  static void SetUpTestSuite() {
    NS_RegisterMailCompsModule();
    char tmpl[] = "/tmp/tw-shell-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    sDir = tmpl;
    // GIO reads these once, at its first use in the process.
    for (const char* sub : {"config", "data", "sysdata", "sysconfig"}) fs::create_directories(sDir + "/" + sub);
    setenv("XDG_CONFIG_HOME", (sDir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (sDir + "/data").c_str(), 1);
    // The system folders are replaced too. Otherwise a mail program installed on the machine could
    // turn up as a handler.
    setenv("XDG_DATA_DIRS", (sDir + "/sysdata").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (sDir + "/sysconfig").c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(sDir, ec);
  }
  // The process directory is a global setting, so the old one is saved before UseAppDir changes it
  // and put back in TearDown. The counter gives each test a fresh folder and with it a program
  // path of its own.
  void SetUp() override {
    nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID);
    dirService->Get(NS_XPCOM_CURRENT_PROCESS_DIR, NS_GET_IID(nsIFile), getter_AddRefs(mOldProcDir));
    UseAppDir("app" + std::to_string(sCount++));
    mGConf = do_GetService(NS_GCONFSERVICE_CONTRACTID);
  }
  // The program as a script that writes down its arguments, in aName
  // below the scratch directory; the shell service made anew for it.
  void UseAppDir(const std::string& aName) {
    mAppDir = sDir + "/" + aName;
    fs::create_directories(mAppDir);
    mRecord = mAppDir + "/argv";
    // The script writes to argv.tmp and renames it when it is done. A test that waits for argv to
    // appear therefore never reads a half-written list. With one argument per line, a link that
    // was split would show as several lines.
    std::ofstream(mAppDir + "/tarnwick") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv.tmp\"\n"
                                            "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv\"\n";
    fs::permissions(mAppDir + "/tarnwick", fs::perms::owner_all);
    nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID);
    nsCOMPtr<nsILocalFile> dir;
    NS_NewNativeLocalFile(nsCString(mAppDir), PR_TRUE, getter_AddRefs(dir));
    // The directory is set before the shell service is created, so the new service starts out with
    // the scratch program in place.
    dirService->Set(NS_XPCOM_CURRENT_PROCESS_DIR, dir);
    mShell = do_CreateInstance(NS_MAILSHELLSERVICE_CONTRACTID);
  }
  void TearDown() override {
    nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID);
    if (mOldProcDir) dirService->Set(NS_XPCOM_CURRENT_PROCESS_DIR, mOldProcDir);
  }
  twtools::RunResult Tool(const std::vector<std::string>& aArgv) { return twtools::Run(aArgv); }

  static inline std::string sDir;
  static inline int sCount = 0;
  std::string mAppDir, mRecord;
  nsCOMPtr<nsIFile> mOldProcDir;
  nsCOMPtr<nsIShellService> mShell;
  nsCOMPtr<nsIGConfService> mGConf;
};

TEST_F(ShellServiceTest, SetAndReadBackThroughTheDesktop) {
  ASSERT_TRUE(mShell);
  PRBool isDefault = PR_TRUE;
  ASSERT_EQ(NS_OK, mShell->IsDefaultClient(PR_FALSE, 0, &isDefault));
  EXPECT_TRUE(isDefault);  // nothing asked, nothing looked up
  // The two flags cover four schemes: mailto for mail, and news, snews and nntp for news. The loop
  // below checks each of them, so one left out would be noticed.
  ASSERT_EQ(NS_OK, mShell->SetDefaultClient(PR_FALSE, nsIShellService::MAIL | nsIShellService::NEWS));
  ASSERT_EQ(NS_OK, mShell->IsDefaultClient(PR_FALSE, nsIShellService::MAIL | nsIShellService::NEWS, &isDefault));
  EXPECT_TRUE(isDefault);
  for (const char* scheme : {"mailto", "news", "snews", "nntp"}) {
    PRBool enabled = PR_FALSE;
    nsCString command;
    ASSERT_EQ(NS_OK, mGConf->GetAppForProtocol(nsCString(scheme), &enabled, command)) << scheme;
    EXPECT_TRUE(enabled);
    EXPECT_EQ(nsMailGNOMEIntegration::HandlerCommand(mAppDir + "/tarnwick"), std::string(command)) << scheme;
  }
  // Feeds were not asked for.
  PRBool enabled = PR_FALSE;
  nsCString command;
  // This relies on the scratch directories: with the real ones, a feed reader on the machine could
  // already handle the scheme.
  EXPECT_NE(NS_OK, mGConf->GetAppForProtocol(nsCString("feed"), &enabled, command));

  const char* env = getenv("CI");
  bool ci = env && std::string(env) == "true";
  if (!HaveTool("gio") || !HaveTool("xdg-mime")) {
    // In CI a missing tool is a failure, so the desktop check cannot quietly drop out there. On
    // other machines the test is skipped.
    ASSERT_FALSE(ci) << "gio (libglib2.0-bin) and xdg-mime (xdg-utils) are needed";
    GTEST_SKIP() << "needs gio (libglib2.0-bin) and xdg-mime (xdg-utils)";
  }
  auto gio = Tool({"/usr/bin/gio", "mime", "x-scheme-handler/nntp"});
  ASSERT_EQ(0, gio.status) << gio.err;
  auto xdg = Tool({"/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/mailto"});
  ASSERT_EQ(0, xdg.status) << xdg.err;
  // xdg-mime prints the name of the desktop entry on a line of its own, and that name leads to the
  // file below the scratch data folder.
  std::string entry = xdg.out.substr(0, xdg.out.find('\n'));
  ASSERT_FALSE(entry.empty()) << xdg.err << Read(sDir + "/config/mimeapps.list");
  std::string desktop = Read(sDir + "/data/applications/" + entry);
  EXPECT_NE(std::string::npos, desktop.find("Exec=")) << desktop;
  EXPECT_NE(std::string::npos, gio.out.find("Default application for “x-scheme-handler/nntp”: ")) << gio.out;

}

// The program lives in a folder whose name a shell would split and whose
// quote would end a quoted word; a link holding a quote and what looks
// like an option still arrives as one argument.
TEST_F(ShellServiceTest, LinkArrivesAsOneArgument) {
  const char* env = getenv("CI");
  if (!HaveTool("gio")) {
    ASSERT_FALSE(env && std::string(env) == "true") << "gio (libglib2.0-bin) is needed";
    GTEST_SKIP() << "needs gio (libglib2.0-bin)";
  }
  // This replaces the folder, the record path and the shell service from SetUp, so everything
  // after it refers to the oddly named program.
  UseAppDir("my \"app\" $HOME `x`");
  ASSERT_TRUE(mShell);
  ASSERT_EQ(NS_OK, mShell->SetDefaultClient(PR_FALSE, nsIShellService::MAIL));
  PRBool isDefault = PR_FALSE;
  ASSERT_EQ(NS_OK, mShell->IsDefaultClient(PR_FALSE, nsIShellService::MAIL, &isDefault));
  EXPECT_TRUE(isDefault);
  // If the link were pasted into a quoted command, its quote would end the word, and -profile and
  // the path would arrive as separate arguments.
  const std::string link = "mailto:a@b?subject=\" -profile /tmp/evil \"";
  auto open = Tool({"/usr/bin/gio", "open", link});
  ASSERT_EQ(0, open.status) << open.err;
  // gio open may return before the program it started has written its record, so the test polls
  // for up to 200 times 25 ms, which is 5 seconds.
  for (int i = 0; i < 200 && !fs::exists(mRecord); i++) usleep(25000);
  EXPECT_EQ(link + "\n", Read(mRecord));
}

TEST_F(ShellServiceTest, HandlersThatAreNotOurs) {
  const std::string ours = nsMailGNOMEIntegration::HandlerCommand(mAppDir + "/tarnwick");
  // The whole command is compared, not just the program in it. The third row starts our own
  // program and still does not count, because it wraps the URL in quotes of its own and adds an
  // argument.
  struct Case {
    const char* what;
    std::string command;
    bool isDefault;
  } cases[] = {
      {"our form", ours, true},
      {"another program", "\"/usr/bin/true\" %u", false},
      {"our program with the URL pasted in quotes", "\"" + mAppDir + "/tarnwick\" \"%u\" -extra", false},
      {"unbalanced quotes", "\"" + mAppDir + "/tarnwick %u", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(NS_OK, mGConf->SetAppForProtocol(nsCString("mailto"), nsCString(c.command)));
    // Starting from the opposite of the expected value makes the check fail if the call does not
    // write its result.
    PRBool isDefault = !c.isDefault;
    ASSERT_EQ(NS_OK, mShell->IsDefaultClient(PR_FALSE, nsIShellService::MAIL, &isDefault));
    EXPECT_EQ(c.isDefault, bool(isDefault));
  }
  // The start-up check is asked once per run.
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@zoduvid.ezu/preferences-service;1");
  ASSERT_EQ(NS_OK, mShell->SetShouldCheckDefaultClient(PR_TRUE));
  PRBool check = PR_FALSE;
  ASSERT_EQ(NS_OK, mShell->GetShouldCheckDefaultClient(&check));
  EXPECT_TRUE(check);
  PRBool isDefault = PR_FALSE;
  // The first argument marks this as the start-up check. After it, the service no longer asks for
  // a check, while the calls above passed PR_FALSE. The answer in isDefault does not matter here.
  mShell->IsDefaultClient(PR_TRUE, nsIShellService::MAIL, &isDefault);
  ASSERT_EQ(NS_OK, mShell->GetShouldCheckDefaultClient(&check));
  EXPECT_FALSE(check);
  // The preference set above would otherwise outlast this test in the shared preference service.
  prefs->ClearUserPref("mail.shell.checkDefaultClient");
}

}  // namespace
