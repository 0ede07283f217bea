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
#include "nsScriptedServer.h"
#include "nsTestEventLoop.h"
#include "nsTestCerts.h"
#include "nsUrlStopListener.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// Shared by every RecordingDownloader, because the factory makes them on request and the tests
// never hold the object. A test clears the list right before the step it measures.
std::vector<std::string> gDownloads;

std::string NameOf(nsIMsgFolder* aFolder) {
  nsString name;
  aFolder->GetName(name);
  return Utf8(name);
}

// Notes fetches and folder updates as one line each and does no work. A fetch gives address,
// folder and title with a space between them, so an empty address leaves two spaces in a row. The
// listener is never told that a fetch ended, so a test that waits for one needs the real
// downloader.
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
  // Private, so that the object goes away through Release and cannot be deleted or put on the
  // stack by a test.
  ~RecordingDownloader() = default;
};
NS_IMPL_ISUPPORTS(RecordingDownloader, nsINewsBlogFeedDownloader)

const nsCID kDownloaderCID = {0x2e6c1b7a, 0x4d2f, 0x4f1e, {0x9c, 0x33, 0x5e, 0x6a, 0x7b, 0x8c, 0x9d, 0x01}};

class RssAccountTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    gDownloads.clear();
  }
  // ASSERT macros cannot be used in a function that returns a value, so failures are noted with
  // EXPECT and callers test the returned pointer. aRoot is set only if the account was created.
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
  // Makes a folder and stores the feed's address as feedUrl in its summary database, where a later
  // check of the folder finds it. With a null aUrl the property stays unset. The result is null if
  // the folder is not found after its creation, so callers test it before use.
  nsCOMPtr<nsIMsgFolder> Feed(nsIMsgFolder* aParent, const char* aName, const char* aUrl) {
    aParent->CreateSubfolder(NS_ConvertUTF8toUTF16(aName), nullptr);
    nsCOMPtr<nsIMsgFolder> feed = ChildNamed(aParent, aName);
    nsCOMPtr<nsIMsgDatabase> db = feed ? Ready(feed) : nullptr;
    nsCOMPtr<nsIDBFolderInfo> info;
    if (db) db->GetDBFolderInfo(getter_AddRefs(info));
    if (info && aUrl) info->SetCharPtrProperty("feedUrl", aUrl);
    return feed;
  }
};

class RssTest : public RssAccountTest {
 protected:
  // A member is built before SetUp runs, so the recorder is registered before any account of the
  // test is made.
  tw::ScopedContract downloader{kDownloaderCID, NS_NEWSBLOGFEEDDOWNLOADER_CONTRACTID,
                                new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
                                  // The local pointer holds one reference and QueryInterface adds
                                  // the caller's; when the local goes, the caller is left as the
                                  // owner.
                                  nsCOMPtr<nsINewsBlogFeedDownloader> d = new RecordingDownloader();
                                  return d->QueryInterface(aIID, aResult);
                                })};
};

TEST_F(RssTest, ChecksFetchEachFeedFolder) {
  nsCOMPtr<nsIMsgFolder> rssRoot;
  nsCOMPtr<nsIMsgIncomingServer> rss = MakeRss("feeds1" + host, getter_AddRefs(rssRoot));
  ASSERT_TRUE(rss);
  // The two .rdf files that MakeRss wrote must not show up as folders.
  EXPECT_EQ(std::set<std::string>{"Trash"}, ChildNames(rssRoot));
  uint32_t flags = 0;
  ChildNamed(rssRoot, "Trash")->GetFlags(&flags);
  EXPECT_TRUE(flags & 0x100);
  nsCOMPtr<nsIMsgFolder> news = Feed(rssRoot, "News", "http://127.0.0.1:1/news.xml");
  nsCOMPtr<nsIMsgFolder> blog = Feed(rssRoot, "Blog", "https://127.0.0.1:1/atom");
  ASSERT_TRUE(news && blog);

  // Creating the folders may have recorded lines of its own.
  gDownloads.clear();
  ASSERT_EQ(NS_OK, news->GetNewMessages(nullptr, nullptr));
  // The folder's name is passed as the title too. Nothing connects to the address, as the recorder
  // only writes it down.
  EXPECT_EQ(std::vector<std::string>{"fetch http://127.0.0.1:1/news.xml News News"}, gDownloads);

  // The root checks every feed, Trash included; a summary being rebuilt
  // skips its feed without an error.
  nsCOMPtr<nsIMsgDatabase> db = Ready(blog);
  db->SetSummaryValid(PR_FALSE);
  gDownloads.clear();
  ASSERT_EQ(NS_OK, rss->PerformBiff(nullptr));
  // The order in which folders are visited is no part of the test. Trash has no feedUrl and is
  // passed on with an empty address, while Blog is absent because its summary is marked invalid.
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
  // The session hands a folder event to its listeners, both RSS servers among them. Only the
  // server that owns the folder may act; if both did, each expected line would appear twice.
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  nsCOMPtr<nsIFolderListener> broadcast = do_QueryInterface(session);
  // A feed folder with two below it, in the second account's Trash.
  nsCOMPtr<nsIMsgFolder> trash = ChildNamed(secondRoot, "Trash");
  nsCOMPtr<nsIMsgFolder> moved = Feed(trash, "Moved", nullptr);
  ASSERT_TRUE(moved);
  Feed(moved, "One", nullptr);
  Feed(moved, "Two", nullptr);
  nsCOMPtr<nsIMsgFolder> kept = Feed(secondRoot, "Kept", nullptr);
  // The folder pointers are borrowed from the nsCOMPtrs above, which outlive the loop. For Moved
  // the two folders below it have to be reported as well, since they went to the Trash with it.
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
  // Called directly and not through the session, so that this server's own return codes can be
  // seen.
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

// The real downloader against scripted web servers.
class FeedDownloaderTest : public RssAccountTest {
 protected:
  // Content-Length is worked out from the body, so a changed feed needs no edit here. The seven
  // entries for the request are repeated in the test of the size cap, so a change to their number
  // has to be made in both places.
  static std::vector<std::string> Serve(const std::string& aBody) {
    std::vector<std::string> script(7, "C: ?");  // the request, checked elsewhere
    script.push_back("P: HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                     std::to_string(aBody.size()) + "\r\n\r\n" + aBody);
    script.push_back("X");
    return script;
  }
  // Two items with ids of their own, hence the two keys that a full fetch leaves in a folder.
  static constexpr char kFeed[] =
      "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>c</title>"
      "<item><title>One</title><guid>urn:one</guid><description>first</description></item>"
      "<item><title>Two</title><guid>urn:two</guid><description>second</description></item>"
      "</channel></rss>";
  // No recorder is registered in this fixture, so the contract gives the real downloader.
  nsCOMPtr<nsINewsBlogFeedDownloader> Downloader() {
    return do_GetService(NS_NEWSBLOGFEEDDOWNLOADER_CONTRACTID);
  }
};

TEST_F(FeedDownloaderTest, AFeedInTheTrashIsNotFetched) {
  nsCOMPtr<nsIMsgFolder> root;
  nsCOMPtr<nsIMsgIncomingServer> rss = MakeRss("dl1" + host, getter_AddRefs(root));
  ASSERT_TRUE(rss);
  ScriptedServer srv(Serve(kFeed));
  std::string url = "http://127.0.0.1:" + std::to_string(srv.Port()) + "/feed.xml";
  nsCOMPtr<nsIMsgFolder> news = Feed(root, "News", url.c_str());
  ASSERT_TRUE(news);
  nsCOMPtr<nsINewsBlogFeedDownloader> d = Downloader();
  ASSERT_TRUE(d);
  ASSERT_EQ(NS_OK, d->UpdateFeedFolder(news, PR_TRUE));
  EXPECT_NE(std::string::npos, ReadFile(dir + "-dl1" + host + "/feeds.rdf").find("<fz:active>false</fz:active>"));
  nsRefPtr<nsUrlStopListener> done = new nsUrlStopListener();
  ASSERT_EQ(NS_OK, news->GetNewMessages(nullptr, done));
  // For a trashed feed everything ends inside the call: the listener has already been told, with
  // success, and the server has seen no request.
  EXPECT_TRUE(done->mDone);
  EXPECT_EQ(NS_OK, done->mStatus);
  EXPECT_TRUE(Keys(Ready(news)).empty());
  EXPECT_EQ("", srv.Received());

  // Restored from the trash: fetched again.
  ASSERT_EQ(NS_OK, d->UpdateFeedFolder(news, PR_FALSE));
  // A new listener, since the first one already counts as done and the wait below would end at
  // once.
  done = new nsUrlStopListener();
  ASSERT_EQ(NS_OK, news->GetNewMessages(nullptr, done));
  // This time the call only starts the load. The listener must not be told before the event loop
  // runs, which happens in SpinUntil.
  EXPECT_FALSE(done->mDone) << "the feed comes from the event loop";
  ASSERT_TRUE(SpinUntil([&] { return done->mDone; }, 20000));
  EXPECT_EQ(NS_OK, done->mStatus);
  EXPECT_EQ(2u, Keys(Ready(news)).size());
  // A check of every folder reaches Trash, which follows no feed: the
  // subscriptions stay as they were.
  const std::string feeds = ReadFile(dir + "-dl1" + host + "/feeds.rdf");
  // The same arguments that PerformBiff passes for Trash in ChecksFetchEachFeedFolder: an empty
  // address and the Trash folder.
  EXPECT_EQ(NS_OK, d->FetchFeed(nsCString(), ChildNamed(root, "Trash"), PR_FALSE, nsString(), nullptr, nullptr));
  EXPECT_EQ(feeds, ReadFile(dir + "-dl1" + host + "/feeds.rdf"));
  root->Shutdown(PR_TRUE);
}

TEST_F(FeedDownloaderTest, HttpsFeedWithTheTrustedCA) {
  // Trust in the test CA has to come first; without it the handshake would fail and the listener
  // would get an error.
  ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (is openssl installed?)";
  nsCOMPtr<nsIMsgFolder> root;
  nsCOMPtr<nsIMsgIncomingServer> rss = MakeRss("dl2" + host, getter_AddRefs(root));
  ASSERT_TRUE(rss);
  ScriptedServer::Tls tls{TW_GetTestCerts().serverCert, TW_GetTestCerts().serverKey};
  std::vector<std::string> script = Serve(kFeed);
  // The handshake comes before the request, so its step goes to the front of the script.
  script.insert(script.begin(), "TLS");
  ScriptedServer srv(script, &tls);
  std::string url = "https://localhost:" + std::to_string(srv.Port()) + "/feed.xml";
  nsCOMPtr<nsIMsgFolder> news = Feed(root, "Secure", url.c_str());
  ASSERT_TRUE(news);
  nsRefPtr<nsUrlStopListener> done = new nsUrlStopListener();
  ASSERT_EQ(NS_OK, news->GetNewMessages(nullptr, done));
  ASSERT_TRUE(SpinUntil([&] { return done->mDone; }, 20000));
  EXPECT_EQ(NS_OK, done->mStatus);
  EXPECT_EQ(2u, Keys(Ready(news)).size());
  root->Shutdown(PR_TRUE);
}

TEST_F(FeedDownloaderTest, ADamagedItemListStopsTheFetch) {
  nsCOMPtr<nsIMsgFolder> root;
  nsCOMPtr<nsIMsgIncomingServer> rss = MakeRss("dl3" + host, getter_AddRefs(root));
  ASSERT_TRUE(rss);
  const std::string items = dir + "-dl3" + host + "/feeditems.rdf";
  const std::string damaged = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>";
  // Written after MakeRss, which puts its own feeditems.rdf there.
  WriteFile(items, damaged);
  ScriptedServer srv(Serve(kFeed));
  std::string url = "http://127.0.0.1:" + std::to_string(srv.Port()) + "/feed.xml";
  nsCOMPtr<nsIMsgFolder> news = Feed(root, "News", url.c_str());
  ASSERT_TRUE(news);
  nsRefPtr<nsUrlStopListener> done = new nsUrlStopListener();
  // The return value is not checked here; the status given to the listener tells the result.
  news->GetNewMessages(nullptr, done);
  ASSERT_TRUE(SpinUntil([&] { return done->mDone; }, 20000));
  EXPECT_EQ(NS_ERROR_FILE_CORRUPTED, done->mStatus);
  // The feed itself is good, as the other tests show, so only the damaged list can keep the folder
  // empty.
  EXPECT_TRUE(Keys(Ready(news)).empty());
  // The damaged file has to stay as it was, byte for byte, and not be replaced by a fresh list.
  EXPECT_EQ(damaged, ReadFile(items));
  root->Shutdown(PR_TRUE);
}

TEST_F(FeedDownloaderTest, AFeedOverTheCapIsStoppedAndAddsNothing) {
  nsCOMPtr<nsIMsgFolder> root;
  nsCOMPtr<nsIMsgIncomingServer> rss = MakeRss("dl4" + host, getter_AddRefs(root));
  ASSERT_TRUE(rss);
  // A feed that goes on past 16 MiB without a declared length.
  ScriptedServer srv({"C: ?", "C: ?", "C: ?", "C: ?", "C: ?", "C: ?", "C: ?",
                      std::string("P: HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n") + kFeed,
                      "SEND 16777216", "X"});
  std::string url = "http://127.0.0.1:" + std::to_string(srv.Port()) + "/feed.xml";
  nsCOMPtr<nsIMsgFolder> news = Feed(root, "Big", url.c_str());
  ASSERT_TRUE(news);
  nsRefPtr<nsUrlStopListener> done = new nsUrlStopListener();
  ASSERT_EQ(NS_OK, news->GetNewMessages(nullptr, done));
  ASSERT_TRUE(SpinUntil([&] { return done->mDone; }, 20000));
  // The HTTP/1.0 response gives no length, so its size shows only while the bytes arrive. kFeed
  // and 16777216 bytes (16 x 1024 x 1024) after it go over 16 MiB by the length of kFeed.
  EXPECT_EQ(NS_ERROR_FILE_TOO_BIG, done->mStatus);
  // The response begins with a complete kFeed, so two articles were there to take. None may be
  // stored before the whole feed has been accepted.
  EXPECT_TRUE(Keys(Ready(news)).empty());
  root->Shutdown(PR_TRUE);
}

}  // namespace
