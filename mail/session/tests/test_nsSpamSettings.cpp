/*
 * Tests the spam settings object: its initial values, the lookup of a server filter file and the
 * junk log. The log and filter files are real files in the test profile directory, and a directory
 * provider registered once per process points "ISPDL" at an "isp" folder there. Logging depends on
 * a preference, and the log has to be released with SetLogStream(nullptr) before a test reads the
 * file back. Each test gets a new settings object, while the preference and the log file persist
 * and are reset in TearDown.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIncomingServer.h"
#include "nsMemory.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsISpamSettings.h"
#include "nsMailModule.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

namespace {

nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

// Reads in binary mode so that line ends compare byte for byte; a file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string IspDir() { return std::string(TW_TestProfileDir()) + "/isp"; }

// Answers "ISPDL" with one directory of the test profile.
class IspProvider final : public nsIDirectoryServiceProvider2 {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetFile(const char*, PRBool*, nsIFile**) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetFiles(const char* aKey, nsISimpleEnumerator** aResult) override {
    // For other keys the error tells the directory service that this provider has no answer, so it
    // can ask the next one.
    if (strcmp(aKey, "ISPDL")) return NS_ERROR_FAILURE;
    nsCOMPtr<nsILocalFile> dir;
    // This only builds a path object; the directory itself is created by the test that needs it.
    NS_NewNativeLocalFile(nsCString(IspDir().c_str()), PR_TRUE, getter_AddRefs(dir));
    std::vector<nsCOMPtr<nsISupports>> dirs;
    dirs.emplace_back(dir.get());
    return NS_NewArrayEnumerator(aResult, dirs);
  }

 private:
  ~IspProvider() = default;
};
NS_IMPL_ISUPPORTS(IspProvider, nsIDirectoryServiceProvider, nsIDirectoryServiceProvider2)

class HdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};

// Supplies just the four fields the junk log prints; the stubs cover the rest of the interface.
class LoggedHdr final : public HdrStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDecodedAuthor(nsAString& aValue) override {
    aValue.AssignLiteral("Eve <eve@example.com>");
    return NS_OK;
  }
  NS_IMETHOD GetDecodedSubject(nsAString& aValue) override {
    // Contains markup characters on purpose, so that the log test can see them escaped.
    aValue.AssignLiteral("Cheap <pills> & more");
    return NS_OK;
  }
  // The string is a fresh allocation that the caller has to free.
  NS_IMETHOD GetMessageId(char** aValue) override {
    *aValue = NS_strdup("spam1@example.com");
    return NS_OK;
  }
  // PRTime counts microseconds, hence the factor of 1000000 on a value in seconds. The moment lies
  // in mid-November, so the year prints as "23" in any time zone.
  NS_IMETHOD GetDate(PRTime* aValue) override {
    *aValue = PRTime(1700000000) * 1000000;
    return NS_OK;
  }

 private:
  ~LoggedHdr() override = default;
};
NS_IMPL_ISUPPORTS(LoggedHdr, nsIMsgDBHdr)

class SpamSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registering the provider again for each test would add the same directory to the "ISPDL"
    // list over and over.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      nsCOMPtr<nsIDirectoryService> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID);
      ASSERT_TRUE(dirService);
      ASSERT_EQ(NS_OK, dirService->RegisterProvider(new IspProvider()));
      registered = true;
    }
    mSettings = do_CreateInstance(NS_SPAMSETTINGS_CONTRACTID);
    ASSERT_TRUE(mSettings);
  }
  void TearDown() override {
    Prefs()->ClearUserPref("mail.spam.logging.enabled");
    // Releases the log before the file is deleted, so that no open stream is left pointing at it.
    mSettings->SetLogStream(nullptr);
    // A log that was never written is no problem: remove() just returns false for a path that does
    // not exist.
    std::filesystem::remove(std::string(TW_TestProfileDir()) + "/junklog.html");
  }
  nsCOMPtr<nsISpamSettings> mSettings;
};

TEST_F(SpamSettingsTest, FreshObject) {
  // Each variable starts with a value other than the expected one, so a getter that writes nothing
  // is caught.
  int32_t interval = 0, level = 1, mode = 1;
  PRBool purge = PR_TRUE, move = PR_TRUE, white = PR_TRUE, server = PR_TRUE;
  mSettings->GetPurgeInterval(&interval);
  mSettings->GetLevel(&level);
  mSettings->GetMoveTargetMode(&mode);
  mSettings->GetPurge(&purge);
  mSettings->GetMoveOnSpam(&move);
  mSettings->GetUseWhiteList(&white);
  mSettings->GetUseServerFilter(&server);
  EXPECT_EQ(14, interval);
  EXPECT_EQ(0, level);
  EXPECT_EQ(0, mode);
  EXPECT_FALSE(purge || move || white || server);
  nsCString uri("x");
  EXPECT_EQ(NS_OK, mSettings->GetSpamFolderURI(uri));
  EXPECT_TRUE(uri.IsEmpty()) << "no target account: no junk folder";
  // In folder mode the URI is the target folder just as it was set, with its "%20" still encoded.
  mSettings->SetMoveTargetMode(nsISpamSettings::MOVE_TARGET_MODE_FOLDER);
  mSettings->SetActionTargetFolder(NS_LITERAL_CSTRING("mailbox://nobody@Local%20Folders/Spam"));
  mSettings->GetSpamFolderURI(uri);
  EXPECT_EQ("mailbox://nobody@Local%20Folders/Spam", uri);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mSettings->GetLevel(nullptr));
}

TEST_F(SpamSettingsTest, ServerFilterFileIsALeafInTheIspDirectories) {
  std::filesystem::create_directories(IspDir());
  std::ofstream(IspDir() + "/myisp.sfd") << "version=\"6\"\n";
  // Lies one level above the isp folder, so "../outside" would lead to a real file. Finding
  // nothing then means the name was refused, not that the file was absent.
  std::ofstream(std::string(TW_TestProfileDir()) + "/outside.sfd") << "version=\"6\"\n";
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"myisp", true}, {"../outside", false}, {"..", false}, {"", false}, {"sub/myisp", false}, {"nosuch", false},
  };
  for (const auto& c : cases) {
    mSettings->SetServerFilterName(nsCString(c.name));
    nsCOMPtr<nsILocalFile> file;
    // Having no filter file is not an error: the call succeeds and leaves the pointer null.
    EXPECT_EQ(NS_OK, mSettings->GetServerFilterFile(getter_AddRefs(file))) << c.name;
    EXPECT_EQ(c.found, bool(file)) << c.name;
    if (file) {
      nsCString path;
      file->GetNativePath(path);
      EXPECT_EQ(IspDir() + "/myisp.sfd", std::string(path));
    }
  }
}

TEST_F(SpamSettingsTest, JunkHitIsLoggedEscapedWithItsMove) {
  std::string path = std::string(TW_TestProfileDir()) + "/junklog.html";
  nsCOMPtr<nsIMsgDBHdr> hdr = new LoggedHdr();
  EXPECT_EQ(NS_OK, mSettings->LogJunkHit(hdr, PR_TRUE));
  EXPECT_FALSE(std::filesystem::exists(path)) << "logging is off";

  Prefs()->SetBoolPref("mail.spam.logging.enabled", PR_TRUE);
  EXPECT_EQ(NS_OK, mSettings->LogJunkHit(hdr, PR_FALSE));
  EXPECT_EQ(NS_OK, mSettings->LogJunkHit(hdr, PR_TRUE));
  // The entries must have reached the disk before ReadFile looks at them.
  mSettings->SetLogStream(nullptr);
  const std::string log = ReadFile(path);
  // Stops at " at " because the time that follows is formatted text whose exact form the test
  // leaves open.
  const std::string detect = "<p>\nDetected junk message from Eve &lt;eve@example.com&gt; - Cheap &lt;pills&gt; &amp; more at ";
  size_t first = log.find(detect);
  ASSERT_NE(std::string::npos, first) << log;
  // Searching from first + 1 skips the match already found.
  size_t second = log.find(detect, first + 1);
  ASSERT_NE(std::string::npos, second) << log;
  // The first entry has no move line; the second names the message.
  std::string one = log.substr(first, second - first);
  EXPECT_EQ(std::string::npos, one.find("moved"));
  EXPECT_NE(std::string::npos, one.find("/23 ")) << "the message's date: " << one;
  // The six characters are a line feed, the four of the closing tag and another line feed.
  EXPECT_EQ("\n</p>\n", one.substr(one.size() - 6));
  std::string two = log.substr(second);
  // Nothing stands between "to " and the line feed, as these fresh settings have no junk folder to
  // name.
  EXPECT_NE(std::string::npos, two.find("\nmoved message id = spam1@example.com to \n</p>\n")) << two;
}

TEST_F(SpamSettingsTest, JunkLogBytes) {
  std::string path = std::string(TW_TestProfileDir()) + "/junklog.html";
  EXPECT_EQ(NS_OK, mSettings->LogJunkString("not logged"));
  EXPECT_FALSE(std::filesystem::exists(path)) << "logging is off";

  Prefs()->SetBoolPref("mail.spam.logging.enabled", PR_TRUE);
  // Holds all five characters that need escaping in HTML: both kinds of quote, the angle brackets
  // and the ampersand.
  EXPECT_EQ(NS_OK, mSettings->LogJunkString("From \"Eve\" <eve@example.com> & 'friends'"));
  EXPECT_EQ(NS_OK, mSettings->LogJunkString("second"));
  mSettings->SetLogStream(nullptr);
  // A new session appends below, without a second head.
  nsCOMPtr<nsISpamSettings> again = do_CreateInstance(NS_SPAMSETTINGS_CONTRACTID);
  EXPECT_EQ(NS_OK, again->LogJunkString("third"));
  again->SetLogStream(nullptr);

  const std::string head = "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>";
  // The head is written without a line feed, so the first entry follows directly after its 80
  // bytes.
  EXPECT_EQ(80u, head.size());
  EXPECT_EQ(head +
                "<p>\nFrom &quot;Eve&quot; &lt;eve@example.com&gt; &amp; &#39;friends&#39;</p>\n"
                "<p>\nsecond</p>\n"
                "<p>\nthird</p>\n",
            ReadFile(path));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // The mask drops the file type bits. The log quotes senders and subjects, so only the owner may
  // read or write it.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

}  // namespace
