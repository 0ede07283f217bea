// The news server: its preferences, the newsrc file it names and writes,
// its answers to the server base and the news-message URI functions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "news_test_fakes.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgSearchCore.h"
#include "nsMsgSessionModule.h"
#include "nsNewsModule.h"
#include "nsNewsUtils.h"
#include "nsNntpIncomingServer.h"
#include "nsScratchDir.h"
#include "nsServiceManagerUtils.h"

using namespace newstest;

namespace {

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

uint32_t ModeOf(const std::string& aPath) {
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0 ? uint32_t(st.st_mode & 0777) : 0xFFFFFFFFu;
}

class NntpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterNewsModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    dir = tw::MakeScratchDirForRun("nntp-server");
    prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(prefs);
    nsCOMPtr<nsILocalFile> root;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString((dir + "/newsrcs").c_str()), PR_TRUE, getter_AddRefs(root)));
    prefs->SetComplexValue("mail.newsrc_root", NS_GET_IID(nsILocalFile), root);
    prefs->ClearUserPref("mail.newsrc_root-rel");
    static int made = 0;
    key = "newstest" + std::to_string(++made);
    server = do_CreateInstance(NS_NNTPINCOMINGSERVER_CONTRACTID);
    ASSERT_TRUE(server);
    incoming = do_QueryInterface(server);
    incoming->SetKey(nsCString(key.c_str()));
    incoming->SetHostName(NS_LITERAL_CSTRING("news.test"));
  }
  void TearDown() override {
    if (incoming) incoming->SetRootFolder(nullptr);
  }
  std::string Pref(const char* aName) { return "mail.server." + key + "." + aName; }
  std::string dir, key;
  nsCOMPtr<nsIPrefBranch> prefs;
  nsCOMPtr<nsINntpIncomingServer> server;
  nsCOMPtr<nsIMsgIncomingServer> incoming;
};

}  // namespace

// Each boolean preference lives on the server's branch under its name.
TEST_F(NntpServer, PreferencesOnTheServerBranch) {
  using Getter = nsresult (nsINntpIncomingServer::*)(PRBool*);
  using Setter = nsresult (nsINntpIncomingServer::*)(PRBool);
  struct Case {
    const char* pref;
    Getter get;
    Setter set;
  } cases[] = {
      {"notify.on", &nsINntpIncomingServer::GetNotifyOn, &nsINntpIncomingServer::SetNotifyOn},
      {"mark_old_read", &nsINntpIncomingServer::GetMarkOldRead, &nsINntpIncomingServer::SetMarkOldRead},
      {"abbreviate", &nsINntpIncomingServer::GetAbbreviate, &nsINntpIncomingServer::SetAbbreviate},
      {"singleSignon", &nsINntpIncomingServer::GetSingleSignon, &nsINntpIncomingServer::SetSingleSignon},
      {"always_authenticate", &nsINntpIncomingServer::GetAlwaysAuthenticate,
       &nsINntpIncomingServer::SetAlwaysAuthenticate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pref);
    for (PRBool value : {PR_TRUE, PR_FALSE}) {
      ASSERT_EQ(NS_OK, (server.get()->*c.set)(value));
      // On the server's branch, or cleared there when the default says it.
      PRBool stored = !value;
      if (NS_FAILED(prefs->GetBoolPref(Pref(c.pref).c_str(), &stored))) {
        ASSERT_EQ(NS_OK, prefs->GetBoolPref((std::string("mail.server.default.") + c.pref).c_str(), &stored));
      }
      EXPECT_EQ(value, stored);
      PRBool read = !value;
      ASSERT_EQ(NS_OK, (server.get()->*c.get)(&read));
      EXPECT_EQ(value, read);
    }
  }
  ASSERT_EQ(NS_OK, server->SetMaxArticles(42));
  int32_t max = 0;
  server->GetMaxArticles(&max);
  EXPECT_EQ(42, max);
  ASSERT_EQ(NS_OK, server->SetMaximumConnectionsNumber(3));
  server->GetMaximumConnectionsNumber(&max);
  EXPECT_EQ(3, max);
  nsCString charset;
  server->GetCharset(charset);
  EXPECT_FALSE(charset.IsEmpty());
  server->SetCharset(NS_LITERAL_CSTRING("UTF-8"));
  server->GetCharset(charset);
  EXPECT_STREQ("UTF-8", charset.get());
}

// The server base's answers for news.
TEST_F(NntpServer, BaseAnswers) {
  int32_t value = 0;
  incoming->GetFilterScope(&value);
  EXPECT_EQ(10, value);
  incoming->GetSearchScope(&value);
  EXPECT_EQ(5, value);
  incoming->GetOfflineSupportLevel(&value);
  EXPECT_EQ(20, value);
  PRBool answer = PR_FALSE;
  incoming->GetCanSearchMessages(&answer);
  EXPECT_TRUE(answer);
  for (auto get : {&nsIMsgIncomingServer::GetCanCreateFolders, &nsIMsgIncomingServer::GetCanFileMessages,
                   &nsIMsgIncomingServer::GetAllowsSpecialFoldersUsage,
                   &nsIMsgIncomingServer::GetServerRequiresPasswordForBiff}) {
    answer = PR_TRUE;
    (incoming.get()->*get)(&answer);
    EXPECT_FALSE(answer);
  }
  nsCString type;
  incoming->GetLocalStoreType(type);
  EXPECT_STREQ("news", type.get());
  PRBool has = PR_TRUE;
  EXPECT_EQ(NS_OK, server->QueryExtension("SEARCH", &has));
  EXPECT_FALSE(has);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, server->AddExtension("SEARCH"));
}

// The newsrc is "newsrc-" and the host in the newsrc root, made for this
// user alone; a second server of the same host gets its own file.
TEST_F(NntpServer, NewsrcFileNamesAndModes) {
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, server->GetNewsrcFilePath(getter_AddRefs(file)));
  nsCString path;
  file->GetNativePath(path);
  EXPECT_EQ(dir + "/newsrcs/newsrc-news.test", std::string(path.get()));
  EXPECT_EQ(0600u, ModeOf(path.get()));
  EXPECT_EQ(0700u, ModeOf(dir + "/newsrcs"));

  nsCOMPtr<nsINntpIncomingServer> other = do_CreateInstance(NS_NNTPINCOMINGSERVER_CONTRACTID);
  nsCOMPtr<nsIMsgIncomingServer> otherIncoming = do_QueryInterface(other);
  otherIncoming->SetKey(nsCString((key + "b").c_str()));
  otherIncoming->SetHostName(NS_LITERAL_CSTRING("news.test"));
  nsCOMPtr<nsILocalFile> second;
  ASSERT_EQ(NS_OK, other->GetNewsrcFilePath(getter_AddRefs(second)));
  nsCString secondPath;
  second->GetNativePath(secondPath);
  EXPECT_NE(std::string(path.get()), std::string(secondPath.get()));
  // Kept: asked again, the same file.
  nsCOMPtr<nsILocalFile> again;
  ASSERT_EQ(NS_OK, server->GetNewsrcFilePath(getter_AddRefs(again)));
  nsCString againPath;
  again->GetNativePath(againPath);
  EXPECT_STREQ(path.get(), againPath.get());
}

// The newsrc is written only when it changed: options, unsubscribed lines,
// then each group's line in folder order, all replaced at once. A failure
// on the way keeps the old file and the changed flag.
TEST_F(NntpServer, NewsrcWrittenWholeOrNotAtAll) {
  nsRefPtr<FakeNewsFolder> root = new FakeNewsFolder();
  root->optionLines = "options -n\n";
  root->unsubscribedLines = "old.group! 1-3\n";
  nsRefPtr<FakeNewsFolder> a = new FakeNewsFolder(), b = new FakeNewsFolder(), bare = new FakeNewsFolder();
  a->newsrcLine = "comp.a: 1-10,12\n";
  b->newsrcLine = "comp.b: 1-2\n";
  root->children["comp.a"] = static_cast<nsIMsgFolder*>(a.get());
  root->children["none"] = static_cast<nsIMsgFolder*>(bare.get());
  root->children["comp.b"] = static_cast<nsIMsgFolder*>(b.get());
  root->order = {"comp.a", "none", "comp.b"};
  incoming->SetRootFolder(static_cast<nsIMsgFolder*>(root.get()));
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, server->GetNewsrcFilePath(getter_AddRefs(file)));
  nsCString path;
  file->GetNativePath(path);
  std::ofstream(path.get(), std::ios::binary) << "comp.a: 1-5\n";

  // Unchanged: the bytes stay.
  ASSERT_EQ(NS_OK, server->WriteNewsrcFile());
  EXPECT_EQ("comp.a: 1-5\n", ReadFile(path.get()));

  server->SetNewsrcHasChanged(PR_TRUE);
  b->newsrcLineStatus = NS_ERROR_FAILURE;
  EXPECT_TRUE(NS_FAILED(server->WriteNewsrcFile()));
  EXPECT_EQ("comp.a: 1-5\n", ReadFile(path.get()));
  PRBool changed = PR_FALSE;
  server->GetNewsrcHasChanged(&changed);
  EXPECT_TRUE(changed);

  // A directory that takes no new file: the old newsrc stays whole.
  b->newsrcLineStatus = NS_OK;
  chmod((dir + "/newsrcs").c_str(), 0500);
  if (access((dir + "/newsrcs/probe").c_str(), F_OK) != 0 && geteuid() != 0) {
    EXPECT_TRUE(NS_FAILED(server->WriteNewsrcFile()));
    EXPECT_EQ("comp.a: 1-5\n", ReadFile(path.get()));
    server->GetNewsrcHasChanged(&changed);
    EXPECT_TRUE(changed);
  }
  chmod((dir + "/newsrcs").c_str(), 0700);

  ASSERT_EQ(NS_OK, server->WriteNewsrcFile());
  EXPECT_EQ("options -n\nold.group! 1-3\ncomp.a: 1-10,12\ncomp.b: 1-2\n", ReadFile(path.get()));
  EXPECT_EQ(0600u, ModeOf(path.get()));
  server->GetNewsrcHasChanged(&changed);
  EXPECT_FALSE(changed);
}

// news-message URIs and the news URIs of their folders.
TEST(NewsMessageUris, MakeAndSplit) {
  nsCString made;
  MakeNewsMessageURI(NS_LITERAL_CSTRING("news://h.test/comp.x"), made);
  EXPECT_STREQ("news-message://h.test/comp.x", made.get());
  struct Case {
    const char* uri;
    nsresult rv;
    const char* base;
    nsMsgKey key;
  } cases[] = {
      {"news-message://h.test/comp.x#17", NS_OK, "news://h.test/comp.x", 17},
      {"news-message://h.test/comp.x#17?header=filter", NS_OK, "news://h.test/comp.x", 17},
      {"news-message://h.test/comp.x#17&part=2", NS_OK, "news://h.test/comp.x", 17},
      {"news-message://h.test/comp.x", NS_ERROR_FAILURE, "", 0},
      {"news-message://h.test/comp.x#", NS_ERROR_FAILURE, "", 0},
      {"news-message://h.test/comp.x#1a", NS_ERROR_FAILURE, "", 0},
      {"news-message://h.test/comp.x#4294967295", NS_ERROR_FAILURE, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    nsCString base;
    nsMsgKey key = 0;
    EXPECT_EQ(c.rv, SplitNewsMessageURI(c.uri, base, &key));
    if (NS_SUCCEEDED(c.rv)) {
      EXPECT_STREQ(c.base, base.get());
      EXPECT_EQ(c.key, key);
    }
  }
  nsCString base;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, SplitNewsMessageURI(nullptr, base, nullptr));
}
