// The news server: its preferences, the newsrc file it names and writes,
// its answers to the server base and the news-message URI functions.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <optional>

#include "nsHeadlessTreeBoxObject.h"
#include "nsIAtom.h"
#include "nsISupportsArray.h"
#include "nsITreeColumns.h"
#include "nsITreeView.h"
#include "news_test_fakes.h"
#include "nsINntpService.h"
#include "nsISubscribableServer.h"
#include "nsIUrlListener.h"
#include "nsMsgViewsModule.h"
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
    incoming->SetType(NS_LITERAL_CSTRING("nntp"));
    incoming->SetHostName(NS_LITERAL_CSTRING("news.test"));
    // The server's own directory, in this run's scratch tree.
    nsCOMPtr<nsILocalFile> local;
    NS_NewNativeLocalFile(nsCString((dir + "/news.test").c_str()), PR_TRUE, getter_AddRefs(local));
    local->Create(nsIFile::DIRECTORY_TYPE, 0700);
    incoming->SetLocalPath(local);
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
  chmod(path.get(), 0644);  // as another newsreader may have left it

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

// ------------------------------------------------- subscribe tree

namespace {

// Records the group lists the server asks for.
class ListingService final : public nsINntpService {
 public:
  NS_DECL_ISUPPORTS
  std::vector<bool> asked;  // only new groups, per request
  NS_IMETHOD GenerateNewsHeaderValsForPosting(const char*, char**, char**) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetListOfGroupsOnServer(nsINntpIncomingServer*, nsIMsgWindow*, PRBool aOnlyNew) override {
    asked.push_back(aOnlyNew);
    return NS_OK;
  }
  int counts = 0;
  NS_IMETHOD UpdateCountsForNewsgroup(nsIMsgFolder*, nsIMsgWindow*) override {
    ++counts;
    return NS_OK;
  }

 private:
  ~ListingService() override = default;
};
NS_IMPL_ISUPPORTS(ListingService, nsINntpService)

const nsCID kListingCID = {0x5b3a9e12, 0x6c4d, 0x4f8e, {0x9a, 0x21, 0x0d, 0x7e, 0x33, 0x48, 0xb1, 0x6c}};

class NntpSubscribeTree : public NntpServer {
 protected:
  void SetUp() override {
    NntpServer::SetUp();
    ASSERT_EQ(NS_OK, NS_RegisterMsgViewsModule());
    listing = new ListingService();
    contract.emplace(kListingCID, NS_NNTPSERVICE_CONTRACTID, static_cast<nsINntpService*>(listing));
    subscribable = do_QueryInterface(server);
    ASSERT_TRUE(subscribable);
    nsCOMPtr<nsILocalFile> local;
    ASSERT_EQ(NS_OK, incoming->GetLocalPath(getter_AddRefs(local)));
    nsCString path;
    local->GetNativePath(path);
    hostinfo = std::string(path.get()) + "/hostinfo.dat";
  }
  void TearDown() override {
    if (subscribable) subscribable->SubscribeCleanup();
    NntpServer::TearDown();
  }
  bool Subscribable(const char* aPath) {
    PRBool is = PR_FALSE;
    return NS_SUCCEEDED(subscribable->IsSubscribable(nsDependentCString(aPath), &is)) && is;
  }
  nsRefPtr<ListingService> listing;
  std::optional<ScopedFake> contract;
  nsCOMPtr<nsISubscribableServer> subscribable;
  std::string hostinfo;
};

const char kHostInfoHead[] =
    "# News host information file.\n# This is a generated file!  Do not edit.\n\nversion=1\n";

}  // namespace

// A version 1 "hostinfo.dat" with groups is the answer: no server asked,
// comment lines skipped, the file left as it was.
TEST_F(NntpSubscribeTree, CachedListAnswersWithoutTheServer) {
  const std::string cached = std::string(kHostInfoHead) +
                             "newsrcname=news.test\nlastgroupdate=1700000000\nfirstnewdate=0\nuniqueid=0\n"
                             "garbage line\n\nbegingroups\nalt.test,,1,0,0\n#comp.hidden,,1,0,0\ncomp.lang,,1,0,0\n";
  std::ofstream(hostinfo, std::ios::binary) << cached;
  ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, PR_FALSE, PR_FALSE));
  EXPECT_TRUE(listing->asked.empty());
  EXPECT_TRUE(Subscribable("alt.test"));
  EXPECT_TRUE(Subscribable("comp.lang"));
  EXPECT_FALSE(Subscribable("comp.hidden"));
  uint32_t last = 0;
  server->GetLastUpdatedTime(&last);
  EXPECT_EQ(1700000000u, last);
  ASSERT_EQ(NS_OK, server->CloseCachedConnections());
  EXPECT_EQ(cached, ReadFile(hostinfo));
}

// Version 2, no groups or --force: the server is asked; what it lists
// (each name once, names no group can have refused) becomes the tree
// and the new "hostinfo.dat", written whole with mode 0600.
TEST_F(NntpSubscribeTree, ListedGroupsBecomeTheTreeAndTheFile) {
  struct Case {
    const char* name;
    std::string file;  // empty: none
    bool force;
  } cases[] = {
      {"version 2", std::string(kHostInfoHead).replace(std::string(kHostInfoHead).find("=1"), 2, "=2") +
                        "\nbegingroups\nalt.test,,1,0,0\n",
       false},
      {"no groups", std::string(kHostInfoHead) + "\nbegingroups\n", false},
      {"no file", "", false},
      {"forced", std::string(kHostInfoHead) + "\nbegingroups\nold.group,,1,0,0\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(hostinfo.c_str());
    if (!c.file.empty()) std::ofstream(hostinfo, std::ios::binary) << c.file;
    listing->asked.clear();
    ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, c.force, PR_FALSE));
    EXPECT_EQ(std::vector<bool>{false}, listing->asked);
    for (const char* listed : {"comp.test", "alt.b", "comp.test", "bad name", "bad,name", "bad\x01name"})
      server->AddNewsgroupToList(listed);
    EXPECT_NE(NS_OK, server->AddNewsgroupToList(std::string(600, 'x').c_str()));
    nsCOMPtr<nsIUrlListener> done = do_QueryInterface(server);
    ASSERT_EQ(NS_OK, done->OnStopRunningUrl(nullptr, NS_OK));
    EXPECT_TRUE(Subscribable("comp.test"));
    EXPECT_TRUE(Subscribable("alt.b"));
    EXPECT_FALSE(Subscribable("old.group"));
    std::string written = ReadFile(hostinfo);
    EXPECT_EQ(0, written.rfind(kHostInfoHead, 0)) << written;
    EXPECT_NE(std::string::npos, written.find("\nnewsrcname=news.test\nlastgroupdate="));
    size_t groups = written.find("\n\nbegingroups\n");
    ASSERT_NE(std::string::npos, groups);
    EXPECT_EQ("comp.test,,1,0,0\nalt.b,,1,0,0\n", written.substr(groups + 14));
    EXPECT_EQ(0600u, ModeOf(hostinfo));
  }
}

// Names a hostile LIST may carry: empty levels, "..", a slash and a name
// of 2,000 bytes. The tree takes what it can hold and refuses the rest
// with an error, nothing crashes; subscribing to the name with a slash is
// refused too and makes no file anywhere.
TEST_F(NntpSubscribeTree, HostileListedNames) {
  ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, PR_TRUE, PR_FALSE));
  for (const char* listed : {"a..b", ".lead", "trail.", "x/../../escape", "comp.ok"})
    EXPECT_EQ(NS_OK, server->AddNewsgroupToList(listed)) << listed;
  EXPECT_NE(NS_OK, server->AddNewsgroupToList(".."));
  EXPECT_NE(NS_OK, server->AddNewsgroupToList(std::string(2000, 'y').c_str()));
  nsCOMPtr<nsIUrlListener> done = do_QueryInterface(server);
  ASSERT_EQ(NS_OK, done->OnStopRunningUrl(nullptr, NS_OK));
  EXPECT_TRUE(Subscribable("comp.ok"));
  EXPECT_TRUE(Subscribable("x/../../escape"));
  std::string written = ReadFile(hostinfo);
  EXPECT_EQ(std::string::npos, written.find("yyyy"));
  EXPECT_NE(std::string::npos, written.find("\nx/../../escape,,1,0,0\n")) << written;

  nsCOMPtr<nsILocalFile> local;
  ASSERT_EQ(NS_OK, incoming->GetLocalPath(getter_AddRefs(local)));
  nsCString serverDir;
  local->GetNativePath(serverDir);
  std::filesystem::path above = std::filesystem::path(serverDir.get()).parent_path();
  auto before = std::distance(std::filesystem::recursive_directory_iterator(above),
                              std::filesystem::recursive_directory_iterator());
  EXPECT_NE(NS_OK, server->SubscribeToNewsgroup(NS_LITERAL_CSTRING("x/../../escape")));
  nsCOMPtr<nsIMsgNewsFolder> group;
  EXPECT_NE(NS_OK, server->FindGroup(NS_LITERAL_CSTRING("x/../../escape"), getter_AddRefs(group)));
  EXPECT_EQ(before, std::distance(std::filesystem::recursive_directory_iterator(above),
                                  std::filesystem::recursive_directory_iterator()));
  EXPECT_FALSE(std::filesystem::exists(above.parent_path() / "escape"));
}

// A group list that failed or was cut short is not the server's list:
// "hostinfo.dat" keeps the cached one, also when the connections close,
// and the populate reports the failure.
TEST_F(NntpSubscribeTree, CutListKeepsTheCachedFile) {
  const std::string cached = std::string(kHostInfoHead) + "\nbegingroups\nalt.test,,1,0,0\ncomp.lang,,1,0,0\n";
  std::ofstream(hostinfo, std::ios::binary) << cached;
  ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, PR_TRUE, PR_FALSE));
  server->AddNewsgroupToList("alt.test");
  nsCOMPtr<nsIUrlListener> done = do_QueryInterface(server);
  ASSERT_EQ(NS_OK, done->OnStopRunningUrl(nullptr, NS_ERROR_NET_INTERRUPT));
  ASSERT_EQ(NS_OK, server->CloseCachedConnections());
  EXPECT_EQ(cached, ReadFile(hostinfo));
  EXPECT_EQ(NS_ERROR_NET_INTERRUPT, static_cast<nsNntpIncomingServer*>(server.get())->LastPopulateStatus());
  EXPECT_TRUE(Subscribable("alt.test"));

  // A whole list afterwards replaces the file.
  ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, PR_TRUE, PR_FALSE));
  server->AddNewsgroupToList("rec.new");
  ASSERT_EQ(NS_OK, done->OnStopRunningUrl(nullptr, NS_OK));
  EXPECT_EQ(NS_OK, static_cast<nsNntpIncomingServer*>(server.get())->LastPopulateStatus());
  std::string written = ReadFile(hostinfo);
  EXPECT_EQ("rec.new,,1,0,0\n", written.substr(written.find("\nbegingroups\n") + 13)) << written;
}

// Asking for new groups only leaves "hostinfo.dat" as it was.
TEST_F(NntpSubscribeTree, NewGroupsOnlyKeepTheFile) {
  const std::string cached = std::string(kHostInfoHead) + "\nbegingroups\nalt.test,,1,0,0\n";
  std::ofstream(hostinfo, std::ios::binary) << cached;
  ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, PR_TRUE, PR_TRUE));
  EXPECT_EQ(std::vector<bool>{true}, listing->asked);
  server->AddNewsgroupToList("alt.brand.new");
  nsCOMPtr<nsIUrlListener> done = do_QueryInterface(server);
  ASSERT_EQ(NS_OK, done->OnStopRunningUrl(nullptr, NS_OK));
  ASSERT_EQ(NS_OK, server->CloseCachedConnections());
  EXPECT_EQ(cached, ReadFile(hostinfo));
  EXPECT_TRUE(Subscribable("alt.brand.new"));
}

// The flat search list: names holding the value, ignoring case, sorted
// ignoring case.
TEST_F(NntpSubscribeTree, SearchValueFiltersTheList) {
  ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, PR_TRUE, PR_FALSE));
  for (const char* name : {"rec.x", "comp.lang", "alt.Comp.x"}) server->AddNewsgroupToList(name);
  ASSERT_EQ(NS_OK, subscribable->SetSearchValue(NS_LITERAL_STRING("comp")));
  nsNntpIncomingServer* impl = static_cast<nsNntpIncomingServer*>(server.get());
  std::vector<std::string> rows;
  for (const nsCString& row : impl->SearchResultsForTesting()) rows.push_back(row.get());
  EXPECT_EQ((std::vector<std::string>{"alt.Comp.x", "comp.lang"}), rows);
  PRBool supports = PR_FALSE;
  subscribable->GetSupportsSubscribeSearch(&supports);
  EXPECT_TRUE(supports);
}

// The flat list as the subscribe dialog's tree: a row per name, the name
// unescaped in the name column, "subscribed" on a name marked subscribed
// and "nntp" in the name column; the tree's sort column says descending,
// which reverses the rows, and cycling its header turns them back and
// says so in the column's "sortDirection"; a new search value replaces the
// rows in one batch.
TEST_F(NntpSubscribeTree, FlatListAsATree) {
  ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, PR_TRUE, PR_FALSE));
  for (const char* name : {"rec.x", "comp.lang", "alt.Comp.x", "de.comp.%C3%A4"}) server->AddNewsgroupToList(name);
  PRBool changed = PR_FALSE;
  ASSERT_EQ(NS_OK, subscribable->SetState(NS_LITERAL_CSTRING("comp.lang"), PR_TRUE, &changed));
  nsCOMPtr<nsITreeView> view = do_QueryInterface(server);
  ASSERT_TRUE(view);
  nsCOMPtr<nsITreeColumn> nameColumn = NS_NewTreeColumn(NS_LITERAL_STRING("nameColumn"), 0, PR_TRUE);
  nsCOMPtr<nsITreeColumn> subscribedColumn = NS_NewTreeColumn(NS_LITERAL_STRING("subscribedColumn"), 1);
  nsCOMPtr<nsITreeColumnElement> element;
  nameColumn->GetElement(getter_AddRefs(element));
  element->SetAttribute(NS_LITERAL_STRING("sortDirection"), NS_LITERAL_STRING("descending"));
  nsRefPtr<nsHeadlessTreeBoxObject> tree = new nsHeadlessTreeBoxObject();
  tree->SetColumns(nsCOMPtr<nsITreeColumns>(NS_NewTreeColumns({nameColumn, subscribedColumn})));
  ASSERT_EQ(NS_OK, tree->SetView(view));
  ASSERT_EQ(NS_OK, subscribable->SetSearchValue(NS_LITERAL_STRING("comp")));
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{NS_LITERAL_CSTRING("BeginUpdateBatch")},
                                        {NS_LITERAL_CSTRING("RowCountChanged"), 0, 0},
                                        {NS_LITERAL_CSTRING("RowCountChanged"), 0, 3},
                                        {NS_LITERAL_CSTRING("EndUpdateBatch")}}),
            tree->TakeCalls());
  auto rows = [&] {
    int32_t count = 0;
    view->GetRowCount(&count);
    std::vector<std::string> texts;
    for (int32_t row = 0; row < count; ++row) {
      nsString text;
      EXPECT_EQ(NS_OK, view->GetCellText(row, nameColumn, text));
      texts.push_back(NS_ConvertUTF16toUTF8(text).get());
    }
    return texts;
  };
  EXPECT_EQ((std::vector<std::string>{"de.comp.\xC3\xA4", "comp.lang", "alt.Comp.x"}), rows());
  nsString text;
  EXPECT_EQ(NS_OK, view->GetCellText(0, subscribedColumn, text));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(NS_ERROR_UNEXPECTED, view->GetCellText(3, nameColumn, text));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, view->GetCellText(0, nullptr, text));

  auto properties = [&](int32_t aRow, nsITreeColumn* aColumn) {
    nsCOMPtr<nsISupportsArray> atoms;
    NS_NewISupportsArray(getter_AddRefs(atoms));
    EXPECT_EQ(NS_OK, view->GetCellProperties(aRow, aColumn, atoms));
    uint32_t count = 0;
    atoms->Count(&count);
    std::string names;
    for (uint32_t i = 0; i < count; ++i) {
      nsCOMPtr<nsISupports> item;
      atoms->GetElementAt(i, getter_AddRefs(item));
      nsCOMPtr<nsIAtom> atom = do_QueryInterface(item);
      nsCString name;
      if (atom) atom->ToUTF8String(name);
      names += name.get();
    }
    return names;
  };
  EXPECT_EQ("subscribed", properties(1, subscribedColumn));
  EXPECT_EQ("", properties(0, subscribedColumn));
  EXPECT_EQ("nntp", properties(2, nameColumn));
  nsCOMPtr<nsISupportsArray> atoms;
  NS_NewISupportsArray(getter_AddRefs(atoms));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, view->GetCellProperties(-1, nameColumn, atoms));

  ASSERT_EQ(NS_OK, view->CycleHeader(nameColumn));
  EXPECT_EQ((std::vector<std::string>{"alt.Comp.x", "comp.lang", "de.comp.\xC3\xA4"}), rows());
  nsString direction;
  element->GetAttribute(NS_LITERAL_STRING("sortDirection"), direction);
  EXPECT_STREQ("ascending", NS_ConvertUTF16toUTF8(direction).get());
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{NS_LITERAL_CSTRING("Invalidate")}}), tree->TakeCalls());

  ASSERT_EQ(NS_OK, subscribable->SetSearchValue(NS_LITERAL_STRING("rec")));
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{NS_LITERAL_CSTRING("BeginUpdateBatch")},
                                        {NS_LITERAL_CSTRING("RowCountChanged"), 0, -3},
                                        {NS_LITERAL_CSTRING("RowCountChanged"), 0, 1},
                                        {NS_LITERAL_CSTRING("EndUpdateBatch")}}),
            tree->TakeCalls());
  EXPECT_EQ((std::vector<std::string>{"rec.x"}), rows());
  PRBool flag = PR_TRUE;
  EXPECT_EQ(NS_OK, view->IsContainer(0, &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, view->ToggleOpenState(0));
  tree->SetView(nullptr);
}

// A group the server does not know: the user is asked, naming group and
// host; yes unsubscribes it and marks the newsrc changed, no keeps it.
TEST_F(NntpServer, GroupNotFoundAsksBeforeUnsubscribing) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    nsRefPtr<FakeNewsFolder> root = new FakeNewsFolder();
    nsRefPtr<FakeNewsFolder> gone = new FakeNewsFolder();
    root->children["comp.gone"] = static_cast<nsIMsgFolder*>(gone.get());
    incoming->SetRootFolder(static_cast<nsIMsgFolder*>(root.get()));
    server->SetNewsrcHasChanged(PR_FALSE);
    nsRefPtr<FakePrompt> prompt = new FakePrompt();
    prompt->confirm = yes;
    nsRefPtr<FakeWindow> window = new FakeWindow();
    window->prompt = prompt;
    ASSERT_EQ(NS_OK, server->GroupNotFound(window, NS_LITERAL_STRING("comp.gone"), PR_TRUE));
    ASSERT_EQ(1u, prompt->questions.size());
    EXPECT_NE(std::string::npos, prompt->questions[0].find("comp.gone"));
    EXPECT_NE(std::string::npos, prompt->questions[0].find("news.test"));
    EXPECT_EQ(yes ? 1u : 0u, root->deleted.size());
    PRBool changed = PR_FALSE;
    server->GetNewsrcHasChanged(&changed);
    EXPECT_EQ(yes, bool(changed));
    incoming->SetRootFolder(nullptr);
  }
}

// Subscribed names are matched unescaped and exactly.
TEST_F(NntpServer, ContainsSubscribedNames) {
  nsRefPtr<FakeNewsFolder> root = new FakeNewsFolder();
  incoming->SetRootFolder(static_cast<nsIMsgFolder*>(root.get()));
  server->AddNewsgroup(NS_LITERAL_STRING("comp.x"));
  struct Case {
    const char* name;
    nsresult rv;
    bool contains;
  } cases[] = {{"comp.x", NS_OK, true}, {"comp%2Ex", NS_OK, true}, {"comp.X", NS_OK, false},
               {"comp.x.y", NS_OK, false}, {"", NS_ERROR_FAILURE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PRBool contains = !c.contains;
    EXPECT_EQ(c.rv, server->ContainsNewsgroup(nsDependentCString(c.name), &contains));
    EXPECT_EQ(c.contains, bool(contains));
  }
  server->RemoveNewsgroup(NS_LITERAL_STRING("comp.x"));
  PRBool contains = PR_TRUE;
  server->ContainsNewsgroup(NS_LITERAL_CSTRING("comp.x"), &contains);
  EXPECT_FALSE(contains);
}

// "max_cached_connections" 0 or unset is stored as 2, below 1 as 1; the
// cache is not bounded by it.
TEST_F(NntpServer, ConnectionPreferenceKeptSound) {
  struct Case {
    int32_t set;  // -1000: unset
    int32_t stored;
  } cases[] = {{-1000, 2}, {0, 2}, {-5, 1}, {4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    prefs->ClearUserPref(Pref("max_cached_connections").c_str());
    if (c.set != -1000) prefs->SetIntPref(Pref("max_cached_connections").c_str(), c.set);
    nsCOMPtr<nsINNTPProtocol> connection;
    ASSERT_EQ(NS_OK, server->GetNntpConnection(nullptr, nullptr, getter_AddRefs(connection)));
    int32_t stored = 0;
    server->GetMaximumConnectionsNumber(&stored);
    EXPECT_EQ(c.stored, stored);
    server->CloseCachedConnections();
  }
}

// Expanding the server asks for the groups' counts unless
// "news.update_unread_on_expand" says no.
TEST_F(NntpSubscribeTree, ExpandUpdatesCounts) {
  nsRefPtr<FakeNewsFolder> root = new FakeNewsFolder();
  nsRefPtr<FakeNewsFolder> group = new FakeNewsFolder();
  root->children["comp.x"] = static_cast<nsIMsgFolder*>(group.get());
  root->order = {"comp.x"};
  incoming->SetRootFolder(static_cast<nsIMsgFolder*>(root.get()));
  prefs->SetBoolPref("news.update_unread_on_expand", PR_FALSE);
  ASSERT_EQ(NS_OK, incoming->PerformExpand(nullptr));
  EXPECT_EQ(0, listing->counts);
  prefs->ClearUserPref("news.update_unread_on_expand");
  ASSERT_EQ(NS_OK, incoming->PerformBiff(nullptr));
  EXPECT_EQ(1, listing->counts);
}
