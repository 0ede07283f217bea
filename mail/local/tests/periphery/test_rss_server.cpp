// The RSS account type over a recording feed downloader: its mailboxes,
// which feeds a check fetches, and the subscription updates when feed
// folders are added or moved, for two accounts.
#include "nsIDBFolderInfo.h"
#include "nsIMsgMailSession.h"
#include "nsINoIncomingServer.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIRssIncomingServer.h"
#include "nsMemory.h"
#include "nsScopedContract.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

std::vector<std::string> gDownloads;

std::string NameOf(nsIMsgFolder* aFolder) {
  nsString name;
  aFolder->GetName(name);
  return Utf8(name);
}

class RecordingDownloader final : public nsINewsBlogFeedDownloader {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD FetchFeed(const nsACString& aUrl, nsIMsgFolder* aFolder, PRBool aQuick, const nsAString& aTitle,
                       nsIUrlListener*, nsIMsgWindow*) override {
    gDownloads.push_back("fetch " + std::string(nsCString(aUrl).get()) + " " + NameOf(aFolder) + " " +
                         Utf8(aTitle) + (aQuick ? " quick" : ""));
    return NS_OK;
  }
  NS_IMETHOD SubscribeToFeed(const nsACString&, nsIMsgFolder*, nsIMsgWindow*) override { return NS_OK; }
  NS_IMETHOD UpdateFeedFolder(nsIMsgFolder* aFolder, PRBool aInTrash) override {
    gDownloads.push_back("update " + NameOf(aFolder) + (aInTrash ? " trash" : " active"));
    return NS_OK;
  }

 private:
  ~RecordingDownloader() = default;
};
NS_IMPL_ISUPPORTS(RecordingDownloader, nsINewsBlogFeedDownloader)

const nsCID kDownloaderCID = {0x2e6c1b7a, 0x4d2f, 0x4f1e, {0x9c, 0x33, 0x5e, 0x6a, 0x7b, 0x8c, 0x9d, 0x01}};

class RssTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    gDownloads.clear();
  }
  nsCOMPtr<nsIMsgIncomingServer> MakeRss(const std::string& aHost, nsIMsgFolder** aRoot) {
    nsCOMPtr<nsIMsgIncomingServer> rss;
    EXPECT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), nsCString(aHost.c_str()),
                                              NS_LITERAL_CSTRING("rss"), getter_AddRefs(rss)));
    if (!rss) return nullptr;
    std::string rdir = dir + "-" + aHost;
    mkdir(rdir.c_str(), 0700);
    // The downloader's files are no folders.
    WriteFile(rdir + "/feeds.rdf", "<rdf/>");
    WriteFile(rdir + "/feeditems.rdf", "<rdf/>");
    nsCOMPtr<nsILocalFile> path;
    NS_NewNativeLocalFile(nsCString(rdir.c_str()), PR_TRUE, getter_AddRefs(path));
    rss->SetLocalPath(path);
    nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(rss);
    EXPECT_EQ(NS_OK, local->CreateDefaultMailboxes(path));
    rss->GetRootMsgFolder(aRoot);
    Children(*aRoot);
    EXPECT_EQ(NS_OK, local->SetFlagsOnDefaultMailboxes());
    return rss;
  }
  nsCOMPtr<nsIMsgFolder> Feed(nsIMsgFolder* aParent, const char* aName, const char* aUrl) {
    aParent->CreateSubfolder(NS_ConvertUTF8toUTF16(aName), nullptr);
    nsCOMPtr<nsIMsgFolder> feed = ChildNamed(aParent, aName);
    nsCOMPtr<nsIMsgDatabase> db = feed ? Ready(feed) : nullptr;
    nsCOMPtr<nsIDBFolderInfo> info;
    if (db) db->GetDBFolderInfo(getter_AddRefs(info));
    if (info && aUrl) info->SetCharPtrProperty("feedUrl", aUrl);
    return feed;
  }
  tw::ScopedContract downloader{kDownloaderCID, NS_NEWSBLOGFEEDDOWNLOADER_CONTRACTID,
                                new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
                                  nsCOMPtr<nsINewsBlogFeedDownloader> d = new RecordingDownloader();
                                  return d->QueryInterface(aIID, aResult);
                                })};
};

TEST_F(RssTest, ChecksFetchEachFeedFolder) {
  nsCOMPtr<nsIMsgFolder> rssRoot;
  nsCOMPtr<nsIMsgIncomingServer> rss = MakeRss("feeds1" + host, getter_AddRefs(rssRoot));
  ASSERT_TRUE(rss);
  EXPECT_EQ(std::set<std::string>{"Trash"}, ChildNames(rssRoot));
  uint32_t flags = 0;
  ChildNamed(rssRoot, "Trash")->GetFlags(&flags);
  EXPECT_TRUE(flags & 0x100);
  nsCOMPtr<nsIMsgFolder> news = Feed(rssRoot, "News", "http://127.0.0.1:1/news.xml");
  nsCOMPtr<nsIMsgFolder> blog = Feed(rssRoot, "Blog", "https://127.0.0.1:1/atom");
  ASSERT_TRUE(news && blog);

  gDownloads.clear();
  ASSERT_EQ(NS_OK, news->GetNewMessages(nullptr, nullptr));
  EXPECT_EQ(std::vector<std::string>{"fetch http://127.0.0.1:1/news.xml News News"}, gDownloads);

  // The root checks every feed, Trash included; a summary being rebuilt
  // skips its feed without an error.
  nsCOMPtr<nsIMsgDatabase> db = Ready(blog);
  db->SetSummaryValid(PR_FALSE);
  gDownloads.clear();
  ASSERT_EQ(NS_OK, rss->PerformBiff(nullptr));
  std::sort(gDownloads.begin(), gDownloads.end());
  EXPECT_EQ((std::vector<std::string>{"fetch  Trash Trash", "fetch http://127.0.0.1:1/news.xml News News"}),
            gDownloads);
  db->SetSummaryValid(PR_TRUE);

  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(rss);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, local->GetNewMail(nullptr, nullptr, nullptr, nullptr));
  nsCOMPtr<nsIRssIncomingServer> feeds = do_QueryInterface(rss);
  nsCOMPtr<nsIFile> file;
  ASSERT_EQ(NS_OK, feeds->GetFeedItemsDataSourcePath(getter_AddRefs(file)));
  nsCString leaf;
  file->GetNativeLeafName(leaf);
  EXPECT_EQ("feeditems.rdf", std::string(leaf.get()));
  rssRoot->Shutdown(PR_TRUE);
}

TEST_F(RssTest, FoldersMovedToTheirOwnTrashStopTheirFeeds) {
  nsCOMPtr<nsIMsgFolder> firstRoot, secondRoot;
  nsCOMPtr<nsIMsgIncomingServer> first = MakeRss("feeds2" + host, getter_AddRefs(firstRoot));
  nsCOMPtr<nsIMsgIncomingServer> second = MakeRss("feeds3" + host, getter_AddRefs(secondRoot));
  ASSERT_TRUE(first && second);
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  nsCOMPtr<nsIFolderListener> broadcast = do_QueryInterface(session);
  // A feed folder with two below it, in the second account's Trash.
  nsCOMPtr<nsIMsgFolder> trash = ChildNamed(secondRoot, "Trash");
  nsCOMPtr<nsIMsgFolder> moved = Feed(trash, "Moved", nullptr);
  ASSERT_TRUE(moved);
  Feed(moved, "One", nullptr);
  Feed(moved, "Two", nullptr);
  nsCOMPtr<nsIMsgFolder> kept = Feed(secondRoot, "Kept", nullptr);
  struct Case {
    nsIMsgFolder* parent;
    nsIMsgFolder* folder;
    std::vector<std::string> updates;
  };
  const Case cases[] = {
      {trash, moved, {"update Moved trash", "update One trash", "update Two trash"}},
      {secondRoot, kept, {"update Kept active"}},
  };
  for (const Case& c : cases) {
    gDownloads.clear();
    // Heard once, with two RSS servers alive.
    broadcast->OnItemAdded(c.parent, c.folder);
    std::sort(gDownloads.begin(), gDownloads.end());
    EXPECT_EQ(c.updates, gDownloads);
  }
  // A message added is no folder: nothing.
  gDownloads.clear();
  nsCOMPtr<nsIFolderListener> listener = do_QueryInterface(first);
  EXPECT_EQ(NS_OK, listener->OnItemAdded(kept, nullptr));
  EXPECT_TRUE(gDownloads.empty());
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, listener->OnItemRemoved(kept, kept));
  nsCOMPtr<nsIMsgProtocolInfo> info = do_GetService(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "rss");
  ASSERT_TRUE(info);
  PRBool value = PR_TRUE;
  EXPECT_EQ(NS_OK, info->GetShowComposeMsgLink(&value));
  EXPECT_FALSE(value);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, info->SetDefaultLocalPath(nullptr));
  firstRoot->Shutdown(PR_TRUE);
  secondRoot->Shutdown(PR_TRUE);
}

}  // namespace
