// The mailbox service keeps the mbox path of each folder URI it has
// turned into a URL; these show the kept path never outlives what it was
// made from: the server's directory prefs, the server itself, the folder's
// place in the tree.
#include <sys/stat.h>

#include <string>

#include "mailbox_test_fakes.h"
#include "nsDirectoryServiceUtils.h"
#include "nsEscape.h"
#include "nsIMailboxService.h"
#include "nsIMsgAccount.h"
#include "nsIMsgMessageService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

class MailboxFolderPaths : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    service = do_GetService(NS_MAILBOXSERVICE_CONTRACTID3);
    ASSERT_TRUE(service);
    MakeDir();
  }

  std::string MessageUri(const std::string& aFolderPath, nsMsgKey aKey = 0) {
    return "mailbox-message://nobody@" + host + "/" + aFolderPath + "#" + std::to_string(aKey);
  }

  // The spec of the mailbox URL of message 0 of a folder, or "failed".
  std::string SpecOf(const std::string& aFolderPath) {
    nsCOMPtr<nsIURI> url;
    if (NS_FAILED(service->GetUrlForUri(MessageUri(aFolderPath).c_str(), getter_AddRefs(url), nullptr)) || !url)
      return "failed";
    nsCString spec;
    url->GetSpec(spec);
    return spec;
  }

  static std::string SpecFor(const std::string& aFile) {
    nsCString spec("mailbox://");
    NS_EscapeURL(nsCString(aFile), esc_Directory | esc_Forced | esc_AlwaysCopy, spec);
    spec.Append("?number=0");
    return spec;
  }

  // What streaming a message gives, or "failed".
  std::string Read(const std::string& aUri) {
    nsRefPtr<mailboxtest::RecordingStreamListener> listener = new mailboxtest::RecordingStreamListener();
    if (NS_FAILED(service->StreamMessage(aUri.c_str(), listener, nullptr, nullptr, PR_FALSE, "", nullptr)))
      return "failed";
    if (!SpinUntil([&] { return listener->stops > 0; })) return "hung";
    return NS_SUCCEEDED(listener->stopStatus) ? listener->data : "failed";
  }

  nsCOMPtr<nsIPrefBranch> ServerPrefs() {
    nsCString key;
    server->GetKey(key);
    nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    nsCOMPtr<nsIPrefBranch> branch;
    if (prefs) prefs->GetBranch(("mail.server." + std::string(key) + ".").c_str(), getter_AddRefs(branch));
    return branch;
  }

  static nsCOMPtr<nsILocalFile> File(const std::string& aPath) {
    mkdir(aPath.c_str(), 0700);
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(aPath), PR_TRUE, getter_AddRefs(file));
    return file;
  }

  nsCOMPtr<nsIMsgMessageService> service;
};

}  // namespace

// Each way a server's directory can change is seen by the next URL, with
// the old one kept (asked twice) just before.
TEST_F(MailboxFolderPaths, DirectoryPrefsAreSeenAtOnce) {
  nsCOMPtr<nsIFile> profile;
  ASSERT_EQ(NS_OK, NS_GetSpecialDirectory("ProfD", getter_AddRefs(profile)));
  nsCString profilePath;
  profile->GetNativePath(profilePath);
  nsCOMPtr<nsIPrefBranch> prefs = ServerPrefs();
  ASSERT_TRUE(prefs);

  struct Case {
    const char* what;
    std::function<std::string()> change;  // gives the new directory
  };
  const Case cases[] = {
      {"the server's own setter",
       [&] {
         std::string moved = dir + "-set";
         server->SetLocalPath(File(moved));
         return moved;
       }},
      {"\"directory-rel\" alone",
       [&] {
         std::string leaf = "local-" + host + "-rel";
         File(std::string(profilePath) + "/" + leaf);
         prefs->SetCharPref("directory-rel", ("[ProfD]" + leaf).c_str());
         return std::string(profilePath) + "/" + leaf;
       }},
      {"\"directory\" with no relative form left",
       [&] {
         std::string moved = dir + "-abs";
         prefs->ClearUserPref("directory-rel");
         prefs->SetComplexValue("directory", NS_GET_IID(nsILocalFile), File(moved));
         return moved;
       }},
  };
  std::string current = dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SpecFor(current + "/Inbox"), SpecOf("Inbox"));
    EXPECT_EQ(SpecFor(current + "/Inbox"), SpecOf("Inbox"));
    current = c.change();
    EXPECT_EQ(SpecFor(current + "/Inbox"), SpecOf("Inbox"));
  }
}

// A removed server's folders have no file any more, and a server added
// again under the same names is found with its own directory.
TEST_F(MailboxFolderPaths, RemovedAndAddedAgainServers) {
  nsCOMPtr<nsIMsgAccount> account;
  ASSERT_EQ(NS_OK, am->CreateAccount(getter_AddRefs(account)));
  ASSERT_EQ(NS_OK, account->SetIncomingServer(server));
  EXPECT_EQ(SpecFor(dir + "/Inbox"), SpecOf("Inbox"));
  EXPECT_EQ(SpecFor(dir + "/Inbox"), SpecOf("Inbox"));

  root->Shutdown(PR_TRUE);
  root = nullptr;
  ASSERT_EQ(NS_OK, am->RemoveAccount(account));
  EXPECT_EQ("failed", SpecOf("Inbox"));

  nsCOMPtr<nsIMsgIncomingServer> again;
  ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), nsCString(host.c_str()),
                                            NS_LITERAL_CSTRING("none"), getter_AddRefs(again)));
  std::string otherDir = dir + "-again";
  ASSERT_EQ(NS_OK, again->SetLocalPath(File(otherDir)));
  EXPECT_EQ(SpecFor(otherDir + "/Inbox"), SpecOf("Inbox"));
  server = again;
  ASSERT_EQ(NS_OK, server->GetRootFolder(getter_AddRefs(root)));
}

// A folder moved into another is read from its new file under its new
// URI, right after its old one was used.
TEST_F(MailboxFolderPaths, MovedFolderIsReadFromItsNewPlace) {
  WriteFile(dir + "/work", kThreeMessages);
  WriteFile(dir + "/Archive", "");
  nsCOMPtr<nsIMsgFolder> work = Discover("work"), archive = Discover("Archive");
  ASSERT_TRUE(work && archive);
  ASSERT_TRUE(Ready(work) && Ready(archive));
  const std::string all(kThreeMessages);
  const std::string first = all.substr(0, all.find("From bob"));
  EXPECT_EQ(first, Read(MessageUri("work")));
  EXPECT_EQ(SpecFor(dir + "/work"), SpecOf("work"));

  ASSERT_EQ(NS_OK, Local(archive)->CopyFolderLocal(work, PR_TRUE, window, nullptr));
  EXPECT_EQ(SpecFor(dir + "/Archive.sbd/work"), SpecOf("Archive/work"));
  EXPECT_EQ(first, Read(MessageUri("Archive/work")));
  // The old URI names the file that went: none of the message is read.
  EXPECT_EQ(std::string::npos, Read(MessageUri("work")).find("first body"));
}
