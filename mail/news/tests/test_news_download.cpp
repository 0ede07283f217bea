// Offline download of news articles through a news service that answers
// as the test says: what lands in the offline store, which flags change,
// when the chain goes on or stops, the progress texts, and the walk over
// every news server's offline groups; and the header download's status
// texts.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "news_test_fakes.h"
#include "nsClock.h"
#include "nsIArray.h"
#include "nsIInputStream.h"
#include "nsIURI.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIMsgRetentionSettings.h"
#include "nsISimpleEnumerator.h"
#include "nsINntpService.h"
#include "nsINntpUrl.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsNNTPNewsgroupList.h"
#include "nsNNTPProtocol.h"
#include "nsNewsDownloader.h"
#include "nsNewsFolder.h"
#include "nsNewsModule.h"
#include "nsNntpIncomingServer.h"
#include "nsNntpUrl.h"
#include "nsInnServer.h"
#include "nsScratchDir.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

using namespace newstest;

namespace {

// Drives the offline download of articles and headers with real folders, databases and
// downloaders. The fixture puts a fake account manager and a StepService under their contract ids,
// and AddServer and AddHeaders build servers, groups and summaries on disk. A fetch does not
// answer by itself: StepService logs it and queues a step, and running that step feeds the folder
// and tells the listener, which may queue the next fetch. Tests run the steps, then compare the
// log, the message flags and the store's text. The last test drops StepService and uses the real
// service with two INN servers.
const nsCID kDownloadAccountsCID = {0x3e81d0a4, 0x7f26, 0x4b1c, {0x9d, 0x53, 0x28, 0xa6, 0x0e, 0x71, 0xc4, 0x9f}};
// Differs from the id above because both fakes are registered at the same time.
const nsCID kDownloadServiceCID = {0x6a2f93c1, 0x0d47, 0x4e8b, {0xb5, 0x1e, 0x73, 0x0c, 0x9a, 0x24, 0x5f, 0xd8}};

// A file that cannot be opened gives an empty string, so a check that some text is absent passes
// for a missing file too. Binary mode leaves the line ends as they are.
std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// How the service answers a fetch of one article.
enum class Fetch { kWhole, kMissing, kCutShort, kNoEnd };

// Fetches and header downloads run when the test says, one at a time.
class StepService final : public nsINntpService {
 public:
  NS_DECL_ISUPPORTS
  std::map<nsMsgKey, Fetch> answers;  // unlisted keys come whole
  // One entry per request in the order made, such as "headers a.offline" or "fetch a.offline 3";
  // written when the request comes, not when its step runs.
  std::vector<std::string> log;
  // The second halves of requests, oldest first. Whoever runs a step must take it out of the
  // queue.
  std::deque<std::function<void()>> pending;
  NS_IMETHOD GenerateNewsHeaderValsForPosting(const char*, char**, char**) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetNewNews(nsINntpIncomingServer*, const char* aUri, PRBool, nsIUrlListener* aListener, nsIMsgWindow*,
                        nsIURI** aUrl) override {
    nsCOMPtr<nsIMsgMailNewsUrl> url = do_CreateInstance(NS_NNTPURL_CONTRACTID);
    if (!url) return NS_ERROR_FAILURE;
    url->SetSpec(nsDependentCString(aUri));
    // Registered before the state changes, so the listener can hear the start as well as the end.
    if (aListener) url->RegisterListener(aListener);
    url->SetUrlState(PR_TRUE, NS_OK);
    std::string uri(aUri);
    // Takes what follows the last slash. Without a slash rfind gives npos, npos + 1 wraps to 0,
    // and the whole text is logged.
    log.push_back("headers " + uri.substr(uri.rfind('/') + 1));
    // The copied nsCOMPtr keeps the URL alive until the step has run, even if the caller did not
    // ask for it.
    pending.push_back([url] { url->SetUrlState(PR_FALSE, NS_OK); });
    nsCOMPtr<nsIURI> asUri = do_QueryInterface(url);
    // The reference goes to the caller only if one wants it; otherwise asUri releases it at the
    // end of the method.
    if (aUrl) asUri.forget(aUrl);
    return NS_OK;
  }
  NS_IMETHOD FetchMessage(nsIMsgFolder* aFolder, nsMsgKey aKey, nsIMsgWindow*, nsISupports*,
                          nsIUrlListener* aListener, nsIURI**) override {
    nsString name;
    aFolder->GetName(name);
    log.push_back("fetch " + std::string(NS_ConvertUTF16toUTF8(name).get()) + " " + std::to_string(aKey));
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(aFolder);
    nsCOMPtr<nsIUrlListener> listener = aListener;
    // The answer is fixed when the fetch is asked for: a later change to answers does not reach a
    // step already queued. Looking with count first avoids adding an entry for an unlisted key.
    Fetch how = answers.count(aKey) ? answers[aKey] : Fetch::kWhole;
    // The copies of news and listener hold references, so both live until the step runs, even when
    // the code that asked has gone.
    pending.push_back([news, listener, aKey, how] {
      nsresult status = NS_OK;
      if (how == Fetch::kMissing) {
        // For a missing article the folder hears nothing at all, neither a line nor an end; only
        // the listener learns of it.
        status = NS_ERROR_NNTP_ARTICLE_NOT_FOUND;
      } else {
        std::string id = std::to_string(aKey);
        // The bare newline ends the headers. The body begins with "From " on purpose, since that
        // is the text a mailbox store has to escape. The explicit std::string gives all four list
        // elements one type, without which the braced list cannot be deduced.
        for (const std::string& line : {"Message-ID: <" + id + "@x.test>\n", "Subject: article " + id + "\n",
                                        std::string("\n"), "From the body of " + id + "\n"})
          news->NotifyDownloadedLine(line.data(), uint32_t(line.size()), aKey);
        // A cut-short article still delivers all its lines; only the status at its end tells the
        // folder to discard them.
        status = how == Fetch::kCutShort ? NS_ERROR_NET_INTERRUPT : NS_OK;
        // With kNoEnd the folder is left in the middle of an article while the listener below is
        // told NS_OK.
        if (how != Fetch::kNoEnd) news->NotifyDownloadEnded(aKey, status);
      }
      // Comes last, since the listener may ask for the next article, and by then the folder must
      // be done with this one. A listener is required; it is called without a null check.
      listener->OnStopRunningUrl(nullptr, status);
    });
    return NS_OK;
  }

 private:
  ~StepService() override = default;
};
NS_IMPL_ISUPPORTS(StepService, nsINntpService)

class RecordingFeedback final : public nsIMsgStatusFeedback, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> texts;
  std::vector<int32_t> percents;
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override {
    texts.push_back(NS_ConvertUTF16toUTF8(aStatus).get());
    return NS_OK;
  }
  NS_IMETHOD StartMeteors() override { return NS_OK; }
  NS_IMETHOD StopMeteors() override { return NS_OK; }
  NS_IMETHOD ShowProgress(int32_t aPercent) override {
    // Zero is left out, so percents holds actual progress only.
    if (aPercent) percents.push_back(aPercent);
    return NS_OK;
  }
  NS_IMETHOD SetStatusString(const nsAString&) override { return NS_OK; }
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback*) override { return NS_OK; }

 private:
  ~RecordingFeedback() override = default;
};
NS_IMPL_ISUPPORTS(RecordingFeedback, nsIMsgStatusFeedback, nsISupportsWeakReference)

class StoppableWindow final : public WindowStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  PRBool stopped = PR_TRUE;
  // Made along with the window, so GetStatusFeedback always has an object to hand out.
  nsRefPtr<RecordingFeedback> feedback = new RecordingFeedback();
  NS_IMETHOD GetStopped(PRBool* r) override {
    *r = stopped;
    return NS_OK;
  }
  // The field begins as PR_TRUE so that a test can see the downloader clear it.
  NS_IMETHOD SetStopped(PRBool aStopped) override {
    stopped = aStopped;
    return NS_OK;
  }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** r) override {
    NS_ADDREF(*r = feedback);
    return NS_OK;
  }
  NS_IMETHOD GetDomWindow(nsIDOMWindow** r) override {
    *r = nullptr;
    return NS_OK;
  }

 private:
  ~StoppableWindow() override = default;
};
NS_IMPL_ISUPPORTS(StoppableWindow, nsIMsgWindow, nsISupportsWeakReference)

class DoneListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  int stops = 0;
  nsresult status = NS_OK;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // Counts every notice, so a chain that reports its end twice shows up as 2; tests also use the
  // count to know when to stop running steps.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    ++stops;
    status = aStatus;
    return NS_OK;
  }

 private:
  ~DoneListener() override = default;
};
NS_IMPL_ISUPPORTS(DoneListener, nsIUrlListener)

class NewsDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The modules have to be registered before any contract of theirs is created below. A failed
    // ASSERT here keeps the test body from running.
    ASSERT_EQ(NS_OK, NS_RegisterNewsModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSearchModule());
    dir = tw::MakeScratchDirForRun("news-download");
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    nsCOMPtr<nsILocalFile> newsrcRoot;
    NS_NewNativeLocalFile(nsCString((dir + "/newsrcs").c_str()), PR_TRUE, getter_AddRefs(newsrcRoot));
    newsrcRoot->Create(nsIFile::DIRECTORY_TYPE, 0700);
    prefs->SetComplexValue("mail.newsrc_root", NS_GET_IID(nsILocalFile), newsrcRoot);
    // Cleared so that no relative newsrc root stands beside the absolute one just set.
    prefs->ClearUserPref("mail.newsrc_root-rel");
    accounts = new FakeAccountManager();
    contract.emplace(kDownloadAccountsCID, NS_MSGACCOUNTMANAGER_CONTRACTID, accounts);
    service = new StepService();
    // Goes on top of the service the news module registered, so it must follow
    // NS_RegisterNewsModule; dropping it brings the real service back.
    serviceContract.emplace(kDownloadServiceCID, NS_NNTPSERVICE_CONTRACTID, service);
    window = new StoppableWindow();
  }
  void TearDown() override {
    // The folders are shut down, subfolders included, while their servers still exist; after that
    // each server lets go of its root folder.
    for (auto& root : roots) root->Shutdown(PR_TRUE);
    for (auto& server : servers) server->SetRootFolder(nullptr);
    // Done here and not in the tests, as an ASSERT can leave a test early and a frozen clock would
    // carry over into the next one.
    if (TW_ClockFrozen()) TW_ThawClock();
  }
  // A news server whose newsrc holds aNewsrc; its groups.
  std::vector<nsCOMPtr<nsIMsgFolder>> AddServer(const std::string& aNewsrc, const std::string& aHost = std::string(),
                                                int32_t aPort = 0) {
    // Counts on across all tests of the process, so server keys, default hosts and directories do
    // not repeat.
    static int made = 0;
    ++made;
    // Without aHost the second server made is "download2.test" and its place below is
    // "download2.test-2".
    std::string host = aHost.empty() ? "download" + std::to_string(made) + ".test" : aHost;
    nsCOMPtr<nsIMsgIncomingServer> incoming = do_CreateInstance(NS_NNTPINCOMINGSERVER_CONTRACTID);
    EXPECT_TRUE(incoming);
    // Set first, because a server keeps its other settings in the prefs under its key.
    incoming->SetKey(nsCString(("newsdownload" + std::to_string(made)).c_str()));
    incoming->SetType(NS_LITERAL_CSTRING("nntp"));
    incoming->SetHostName(nsCString(host.c_str()));
    if (aPort) incoming->SetPort(aPort);
    // Includes the number as well, so that two servers given the same host have separate
    // directories and newsrc files.
    std::string place = host + "-" + std::to_string(made);
    nsCOMPtr<nsILocalFile> local;
    NS_NewNativeLocalFile(nsCString((dir + "/" + place).c_str()), PR_TRUE, getter_AddRefs(local));
    local->Create(nsIFile::DIRECTORY_TYPE, 0700);
    incoming->SetLocalPath(local);
    std::string newsrc = dir + "/newsrcs/newsrc-" + place;
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before the server is pointed at it.
    std::ofstream(newsrc, std::ios::binary) << aNewsrc;
    nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(incoming);
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(newsrc.c_str()), PR_TRUE, getter_AddRefs(file));
    news->SetNewsrcFilePath(file);
    // The first server becomes the account manager's fallback for lookups that match no listed
    // server.
    if (!accounts->server) accounts->server = incoming;
    // Listed before the root folder is asked for, so that lookups through the account manager can
    // already find this server.
    accounts->servers.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(incoming)));
    servers.push_back(incoming);
    nsCOMPtr<nsIMsgFolder> root;
    incoming->GetRootFolder(getter_AddRefs(root));
    roots.push_back(root);
    std::vector<nsCOMPtr<nsIMsgFolder>> groups;
    nsCOMPtr<nsISimpleEnumerator> children;
    // The groups come from the newsrc: "a.offline:\na.plain:\n" yields two folders, returned in
    // the order of the enumeration.
    root->GetSubFolders(getter_AddRefs(children));
    PRBool more = PR_FALSE;
    while (children && NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      children->GetNext(getter_AddRefs(item));
      groups.push_back(do_QueryInterface(item));
    }
    return groups;
  }
  // Headers aFirst..aLast in aGroup's summary; aMarked of them marked.
  void AddHeaders(nsIMsgFolder* aGroup, int32_t aFirst, int32_t aLast, std::vector<nsMsgKey> aMarked = {}) {
    // Uses the real header parser, so the summary is filled the way a server's answer would fill
    // it, without a connection.
    nsCOMPtr<nsINNTPNewsgroupList> list = do_CreateInstance(NS_NNTPNEWSGROUPLIST_CONTRACTID);
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(aGroup);
    ASSERT_EQ(NS_OK, list->Initialize(nullptr, news));
    nsCOMPtr<nsINntpIncomingServer> server;
    nsCOMPtr<nsIMsgIncomingServer> incoming;
    aGroup->GetServer(getter_AddRefs(incoming));
    server = do_QueryInterface(incoming);
    server->SetNotifyOn(PR_FALSE);
    int32_t first = 0, last = 0, status = 0;
    // first and last come back as the range still to be fetched, which the loop below follows;
    // 1000 is well above any count used here.
    ASSERT_EQ(NS_OK, list->GetRangeOfArtsToDownload(nullptr, aFirst, aLast, 1000, &first, &last, &status));
    ASSERT_EQ(NS_OK, list->InitXOVER(first, last));
    for (int32_t n = first; n <= last; ++n) {
      // The tab-separated overview fields are number, subject, sender, date, message id,
      // references, bytes and lines. The two tabs in a row leave the references empty, so no
      // article is threaded under another.
      std::string line = std::to_string(n) + "\tarticle " + std::to_string(n) +
                         "\tA <a@x.test>\tThu, 01 Jan 2026 00:00:00 +0000\t<" + std::to_string(n) +
                         "@x.test>\t\t100\t5";
      uint32_t ignored = 0;
      ASSERT_EQ(NS_OK, list->ProcessXOVERLINE(line.c_str(), &ignored));
    }
    int32_t done = 0;
    list->FinishXOVERLINE(0, &done);
    list = nullptr;
    nsCOMPtr<nsIMsgDatabase> db;
    aGroup->GetMsgDatabase(nullptr, getter_AddRefs(db));
    ASSERT_TRUE(db);
    // Marking needs the headers to exist, so it follows the parsing.
    for (nsMsgKey key : aMarked) db->MarkMarked(key, PR_TRUE, nullptr);
  }
  // A message without a header gives 0, so a check that a flag is clear also passes for an article
  // that was never listed. In these tests 0x4 is the mark and 0x80 means stored offline.
  uint32_t Flags(nsIMsgFolder* aGroup, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDBHdr> header;
    aGroup->GetMessageHeader(aKey, getter_AddRefs(header));
    uint32_t flags = 0;
    if (header) header->GetFlags(&flags);
    return flags;
  }
  // Reads the store file from disk, not through the folder; a store not yet created reads as
  // empty.
  std::string Store(nsIMsgFolder* aGroup) {
    nsCOMPtr<nsILocalFile> path;
    aGroup->GetFilePath(getter_AddRefs(path));
    nsCString native;
    path->GetNativePath(native);
    return ReadFile(native.get());
  }
  // Runs what the service holds until aDone says so (or nothing is left).
  void Run(const std::function<bool()>& aDone) {
    // aDone is asked before each step, so steps queued after the end stay in pending, where a test
    // can see them.
    while (!aDone() && !service->pending.empty()) {
      auto step = service->pending.front();
      // Taken out before it runs, because the step may queue the next fetch; pending then holds
      // just what is still to come.
      service->pending.pop_front();
      step();
    }
  }

  std::string dir;
  nsRefPtr<FakeAccountManager> accounts;
  std::optional<ScopedFake> contract;
  nsRefPtr<StepService> service;
  // Optional because the service exists only from SetUp on, and because
  // AllOfflineGroupsOnTwoInnServers takes the registration away.
  std::optional<ScopedFake> serviceContract;
  nsRefPtr<StoppableWindow> window;
  std::vector<nsCOMPtr<nsIMsgIncomingServer>> servers;
  // Kept for TearDown, which has to shut down every root folder that AddServer opened.
  std::vector<nsCOMPtr<nsIMsgFolder>> roots;
};

// The marked articles of a group, one after the other: a whole one is
// stored and loses its mark; one the server no longer has keeps it and
// the chain goes on; one cut short keeps its mark, leaves nothing in the
// store and ends the chain with its failure, told to the listener once.
TEST_F(NewsDownload, MarkedArticlesKeepTheirMarkUnlessStored) {
  auto groups = AddServer("g.marked:\n");
  ASSERT_EQ(1u, groups.size());
  // Key 5 is left unmarked to show that it is passed over. Key 6 is marked but comes after the
  // failing 4, so it must stay as it was.
  AddHeaders(groups[0], 1, 6, {1, 2, 3, 4, 6});
  service->answers = {{2, Fetch::kMissing}, {4, Fetch::kCutShort}};
  nsCOMPtr<nsIMsgDatabase> db;
  groups[0]->GetMsgDatabase(nullptr, getter_AddRefs(db));
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(groups[0]);
  // Set by hand because the downloader is driven directly here; the tests that go through
  // DownloadAllForOffline do not set it.
  news->SetSaveArticleOffline(PR_TRUE);
  nsRefPtr<DoneListener> done = new DoneListener();
  {
    // The test's reference ends with this block while the first fetch is still pending, so the
    // downloader has to be kept alive by the chain itself.
    nsRefPtr<nsOfflineStoreNewsDownloader> downloader = new nsOfflineStoreNewsDownloader(window, db, done);
    EXPECT_FALSE(window->stopped);
    // With no key list given, the downloader picks the marked articles from the database.
    ASSERT_EQ(NS_OK, downloader->FetchArticles(window, groups[0], nullptr));
  }
  Run([&] { return done->stops > 0; });
  EXPECT_EQ(1, done->stops);
  EXPECT_EQ(NS_ERROR_NET_INTERRUPT, done->status);
  // Four fetches and not five: the failure of 4 ended the chain before 6 was asked for.
  EXPECT_EQ((std::vector<std::string>{"fetch g.marked 1", "fetch g.marked 2", "fetch g.marked 3",
                                      "fetch g.marked 4"}),
            service->log);
  struct Row {
    nsMsgKey key;
    bool marked, offline;
  };
  for (const Row& row : {Row{1, false, true}, Row{2, true, false}, Row{3, false, true}, Row{4, true, false},
                         Row{5, false, false}, Row{6, true, false}}) {
    uint32_t flags = Flags(groups[0], row.key);
    // For row 1 the mark bit must be gone and the offline bit set; for row 2, which the server
    // lacked, it is the other way round.
    EXPECT_EQ(row.marked, (flags & 0x4) != 0) << row.key;
    EXPECT_EQ(row.offline, (flags & 0x80) != 0) << row.key;
  }
  std::string store = Store(groups[0]);
  // The ">" is added on storing, so that a body line starting with "From " is not taken for the
  // start of the next message.
  EXPECT_NE(std::string::npos, store.find("\n>From the body of 1\n")) << store;
  EXPECT_NE(std::string::npos, store.find("\n>From the body of 3\n")) << store;
  // All lines of article 4 had reached the folder before the failure, so their absence shows that
  // the store was cut back.
  EXPECT_EQ(std::string::npos, store.find("of 4")) << store;
  // What the store holds of an article is read back from its offset.
  nsCOMPtr<nsIInputStream> in;
  uint32_t offset = 0, size = 0;
  ASSERT_EQ(NS_OK, groups[0]->GetOfflineFileStream(3, &offset, &size, getter_AddRefs(in)));
  std::string three = store.substr(offset, size);
  // rfind with position 0 can match only at the start, so this checks that the article begins with
  // its envelope line.
  EXPECT_EQ(0u, three.rfind("From - ", 0)) << three;
  EXPECT_NE(std::string::npos, three.find("Subject: article 3\n\n>From the body of 3\n")) << three;
  // Article 3 is the last one stored, so its end must be the end of the file; leftover bytes of 4
  // would make the store longer.
  EXPECT_EQ(store.size(), size_t(offset) + size);
}

// Lines of an article whose end never came are not kept: not when the
// next article begins, not when the folder shuts down.
TEST_F(NewsDownload, ArticleWithoutItsEndIsNotKept) {
  auto groups = AddServer("g.noend:\n");
  AddHeaders(groups[0], 1, 3);
  // Key 1 is still open when 2 begins, and key 3 is still open when the folder shuts down; 2 comes
  // whole in between.
  service->answers = {{1, Fetch::kNoEnd}, {3, Fetch::kNoEnd}};
  nsRefPtr<DoneListener> done = new DoneListener();
  ASSERT_EQ(NS_OK, groups[0]->DownloadAllForOffline(done, window));
  Run([&] { return done->stops > 0; });
  // The service reports success to the listener even for an article without an end, so only flags
  // and store can show the difference.
  EXPECT_EQ(NS_OK, done->status);
  EXPECT_FALSE(Flags(groups[0], 1) & 0x80);
  EXPECT_TRUE(Flags(groups[0], 2) & 0x80);
  EXPECT_FALSE(Flags(groups[0], 3) & 0x80);
  // Has to come before the store is read, since no further article begins after 3 that could make
  // the folder drop its lines.
  groups[0]->Shutdown(PR_FALSE);
  std::string store = Store(groups[0]);
  EXPECT_EQ(std::string::npos, store.find("body of 1")) << store;
  EXPECT_EQ(std::string::npos, store.find("body of 3")) << store;
  EXPECT_NE(std::string::npos, store.find("body of 2")) << store;
  // The store starts directly with the envelope of article 2, so nothing of 1 is left in front of
  // it.
  EXPECT_EQ(0u, store.rfind("From - ", 0)) << store;
}

// None marked: the download ends at once, its listener told success.
TEST_F(NewsDownload, NothingMarkedEndsAtOnce) {
  auto groups = AddServer("g.none:\n");
  AddHeaders(groups[0], 1, 3);
  nsCOMPtr<nsIMsgDatabase> db;
  groups[0]->GetMsgDatabase(nullptr, getter_AddRefs(db));
  nsRefPtr<DoneListener> done = new DoneListener();
  {
    nsRefPtr<nsOfflineStoreNewsDownloader> downloader = new nsOfflineStoreNewsDownloader(window, db, done);
    // The return value says that no fetch was started, while the listener is told NS_OK, because
    // having nothing to do is not a failed download.
    EXPECT_EQ(NS_ERROR_FAILURE, downloader->FetchArticles(window, groups[0], nullptr));
  }
  EXPECT_EQ(1, done->stops);
  EXPECT_EQ(NS_OK, done->status);
  EXPECT_TRUE(service->log.empty());
}

// Ten keys fetched while the clock stands: the progress texts of the
// first key and of the last (100 %), no others; a window stopped during
// the run stops it at the next fetch's end with 0x804b0002.
TEST_F(NewsDownload, ProgressTextsAndStoppedWindow) {
  auto groups = AddServer("g.keys:\n");
  AddHeaders(groups[0], 1, 10);
  // Progress is spaced out by time, so with a running clock a slow machine could add texts between
  // the first and the last.
  TW_FreezeClock();
  nsRefPtr<DoneListener> done = new DoneListener();
  ASSERT_EQ(NS_OK, groups[0]->DownloadAllForOffline(done, window));
  Run([&] { return done->stops > 0; });
  EXPECT_EQ(1, done->stops);
  EXPECT_EQ(NS_OK, done->status);
  EXPECT_EQ((std::vector<std::string>{"Downloading articles for offline use: 1 of 10 in g.keys",
                                      "Downloading articles for offline use: 10 of 10 in g.keys"}),
            window->feedback->texts);
  // One of ten is 10 percent and ten of ten is 100.
  EXPECT_EQ((std::vector<int32_t>{10, 100}), window->feedback->percents);
  for (nsMsgKey key = 1; key <= 10; ++key) EXPECT_TRUE(Flags(groups[0], key) & 0x80) << key;

  // All stored: nothing fits the criteria any more.
  service->log.clear();
  done = new DoneListener();
  ASSERT_EQ(NS_OK, groups[0]->DownloadAllForOffline(done, window));
  // Checked without running any step: the listener is told before DownloadAllForOffline returns.
  EXPECT_EQ(1, done->stops);
  EXPECT_TRUE(service->log.empty());

  auto more = AddServer("g.stop:\n");
  AddHeaders(more[0], 1, 5);
  done = new DoneListener();
  ASSERT_EQ(NS_OK, more[0]->DownloadAllForOffline(done, window));
  // The first fetch is on its way but has not ended, so the stop set next falls in the middle of
  // the run.
  ASSERT_EQ(1u, service->pending.size());
  window->stopped = PR_TRUE;
  Run([&] { return done->stops > 0; });
  EXPECT_EQ(1, done->stops);
  EXPECT_EQ(NS_BINDING_ABORTED, done->status);
  // The fetch already begun is allowed to end; the stop shows in that no request for article 2
  // follows.
  EXPECT_EQ((std::vector<std::string>{"fetch g.stop 1"}), service->log);
  EXPECT_TRUE(service->pending.empty());
}

// Every news server's offline groups, in order: new headers of each, then
// the articles its settings select (unread ones here); a group not
// flagged offline is skipped, and the listener hears the end once.
TEST_F(NewsDownload, AllOfflineGroupsOfEveryServer) {
  auto first = AddServer("a.offline:\na.plain:\n");
  auto second = AddServer("b.offline:\n");
  ASSERT_EQ(2u, first.size());
  AddHeaders(first[0], 1, 3);
  AddHeaders(first[1], 1, 2);
  AddHeaders(second[0], 1, 2);
  first[0]->SetFlag(nsMsgFolderFlags::Offline);
  second[0]->SetFlag(nsMsgFolderFlags::Offline);
  nsCOMPtr<nsIMsgDatabase> db;
  first[0]->GetMsgDatabase(nullptr, getter_AddRefs(db));
  // Article 2 becomes read, so a selection of unread articles leaves 1 and 3.
  db->MarkRead(2, PR_TRUE, nullptr);
  nsCOMPtr<nsIMsgDownloadSettings> settings;
  db->GetMsgDownloadSettings(getter_AddRefs(settings));
  ASSERT_TRUE(settings);
  // Without this the group would follow its server's settings, and the unread-only choice on the
  // next line would not count.
  settings->SetUseServerDefaults(PR_FALSE);
  settings->SetDownloadUnreadOnly(PR_TRUE);
  first[0]->SetDownloadSettings(settings);

  nsRefPtr<DoneListener> done = new DoneListener();
  nsRefPtr<nsMsgDownloadAllNewsgroups> all = new nsMsgDownloadAllNewsgroups(window, done);
  // One call starts the whole walk; the later groups follow from the ends of the earlier steps.
  ASSERT_EQ(NS_OK, all->ProcessNextGroup());
  // The walk has to keep itself alive from here on, as the test no longer holds it.
  all = nullptr;
  // The search over the offline summary runs in slices of the event loop.
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  // The limit on turns lets the test fail at the checks below instead of hanging when the end
  // never comes.
  for (int turns = 0; done->stops == 0 && turns < 100000; ++turns) {
    if (!service->pending.empty()) {
      auto step = service->pending.front();
      service->pending.pop_front();
      step();
    } else {
      // PR_FALSE means not waiting for an event, so the loop returns to look at pending even when
      // the event queue is empty.
      NS_ProcessNextEvent(thread, PR_FALSE);
    }
  }
  EXPECT_EQ(1, done->stops);
  EXPECT_EQ(NS_OK, done->status);
  // Fetches of a.offline all come before the headers of b.offline, so one group is finished before
  // the next begins. Article 2 is missing for the first group only, as b.offline has nothing read.
  EXPECT_EQ((std::vector<std::string>{"headers a.offline", "fetch a.offline 1", "fetch a.offline 3",
                                      "headers b.offline", "fetch b.offline 1", "fetch b.offline 2"}),
            service->log);
  EXPECT_TRUE(Flags(first[0], 3) & 0x80);
  EXPECT_FALSE(Flags(first[0], 2) & 0x80);
  EXPECT_FALSE(Flags(first[1], 1) & 0x80);
  // Starts as PR_TRUE, so a getter that wrote nothing would be noticed. The walk must leave saving
  // switched off once it is done.
  PRBool saving = PR_TRUE;
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(second[0]);
  news->GetSaveArticleOffline(&saving);
  EXPECT_FALSE(saving);
}

// The header download's texts in the URL's status line: the first line
// and the range's last, the progress with them, the wind-up's text, and
// "no new messages" when the newest article is known.
TEST_F(NewsDownload, HeaderDownloadStatusTexts) {
  auto groups = AddServer("g.status:\n");
  nsCOMPtr<nsIMsgIncomingServer> incoming;
  groups[0]->GetServer(getter_AddRefs(incoming));
  nsCOMPtr<nsINntpIncomingServer> server = do_QueryInterface(incoming);
  server->SetNotifyOn(PR_FALSE);
  nsRefPtr<RecordingFeedback> feedback = new RecordingFeedback();
  // An ASSERT in here leaves only the lambda, not the test; the comparisons after each call then
  // show the failure.
  auto download = [&](int32_t aLast) {
    nsCOMPtr<nsINntpUrl> url = do_CreateInstance(NS_NNTPURL_CONTRACTID);
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    mailUrl->SetStatusFeedback(feedback);
    nsCOMPtr<nsINNTPNewsgroupList> list = do_CreateInstance(NS_NNTPNEWSGROUPLIST_CONTRACTID);
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(groups[0]);
    ASSERT_EQ(NS_OK, list->Initialize(url, news));
    int32_t first = 0, last = 0, status = 0;
    ASSERT_EQ(NS_OK, list->GetRangeOfArtsToDownload(nullptr, 1, aLast, 1000, &first, &last, &status));
    // A first of 0 means there is nothing new to fetch; the status text has been given by then.
    if (!first) return;
    list->InitXOVER(first, last);
    for (int32_t n = first; n <= last; ++n) {
      std::string line = std::to_string(n) + "\ts\ta@x.test\tThu, 01 Jan 2026 00:00:00 +0000\t<h" +
                         std::to_string(n) + "@x.test>";
      uint32_t ignored = 0;
      list->ProcessXOVERLINE(line.c_str(), &ignored);
    }
    int32_t done = 0;
    list->FinishXOVERLINE(0, &done);
  };
  TW_FreezeClock();
  download(5);
  EXPECT_EQ((std::vector<std::string>{"Downloading 1 of 5 headers", "Downloading 5 of 5 headers",
                                      "Downloaded 5 of 5 headers"}),
            feedback->texts);
  // One of five is 20 percent and five of five is 100; the closing text brings no percentage of
  // its own.
  EXPECT_EQ((std::vector<int32_t>{20, 100}), feedback->percents);
  // Emptied so that the second run is judged by its own texts alone.
  feedback->texts.clear();
  // The same last article again: the summary already knows all five, so the range comes back
  // empty.
  download(5);
  EXPECT_EQ((std::vector<std::string>{"There are no new messages on the server."}), feedback->texts);
}

// The walk over every offline group against two real INN servers, through
// the news service and connections: each offline group's headers, then
// its articles, stored whole with their bodies; a group not flagged
// offline gets nothing.
TEST_F(NewsDownload, AllOfflineGroupsOnTwoInnServers) {
  serviceContract.reset();  // the real news service
  InnServer::Options first;
  first.groups = {"a.one", "a.two"};
  InnServer innA(first);
  InnServer::Options second;
  second.groups = {"b.one"};
  InnServer innB(second);
  for (InnServer* inn : {&innA, &innB}) {
    if (!inn->Started()) {
      // Where CI is "true" a server that does not start fails the test, while elsewhere the test
      // is skipped. The first getenv guards against building a string from null.
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "INN did not start: " << inn->Error();
      GTEST_SKIP() << "INN (Debian package inn2) did not start: " << inn->Error();
    }
  }
  auto feed = [](const std::string& aGroup, int aCount) {
    std::vector<std::string> articles;
    for (int i = 1; i <= aCount; ++i)
      articles.push_back("From: p@x.test\nNewsgroups: " + aGroup + "\nSubject: " + aGroup + " " + std::to_string(i) +
                         "\nMessage-ID: <" + std::to_string(i) + "." + aGroup + "@x.test>\nDate: Thu, 01 Jan 2026 00:00:00 +0000\n\nbody of " + aGroup +
                         " " + std::to_string(i) + "\n");
    return articles;
  };
  ASSERT_TRUE(innA.AddArticles(feed("a.one", 3))) << innA.Log();
  ASSERT_TRUE(innA.AddArticles(feed("a.two", 2))) << innA.Log();
  ASSERT_TRUE(innB.AddArticles(feed("b.one", 2))) << innB.Log();
  auto a = AddServer("a.one:\na.two:\n", "127.0.0.1", innA.Port());
  // Folders are named by host, not port: the second server is "localhost".
  auto b = AddServer("b.one:\n", "localhost", innB.Port());
  ASSERT_EQ(2u, a.size());
  ASSERT_EQ(1u, b.size());
  for (auto& server : servers) {
    nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
    news->SetNotifyOn(PR_FALSE);
  }
  a[0]->SetFlag(nsMsgFolderFlags::Offline);
  b[0]->SetFlag(nsMsgFolderFlags::Offline);

  nsRefPtr<DoneListener> done = new DoneListener();
  nsCOMPtr<nsINntpService> news = do_GetService(NS_NNTPSERVICE_CONTRACTID);
  ASSERT_TRUE(news);
  // Runs the same walk as the test before, but entered through the service's own method and with
  // real connections behind it.
  ASSERT_EQ(NS_OK, news->DownloadNewsgroupsForOffline(window, done));
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  // A server that stops answering ends the wait after 30 seconds. The loop does not block on
  // events, so the deadline is looked at even when none arrive.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done->stops == 0 && std::chrono::steady_clock::now() < deadline) NS_ProcessNextEvent(thread, PR_FALSE);
  ASSERT_EQ(1, done->stops);
  EXPECT_EQ(NS_OK, done->status);
  struct Row {
    nsIMsgFolder* group;
    const char* name;
    int count;
  };
  for (const Row& row : {Row{a[0], "a.one", 3}, Row{b[0], "b.one", 2}}) {
    std::string store = Store(row.group);
    // A new group numbers its articles from 1 in the order they were fed, so article i has key i.
    for (int i = 1; i <= row.count; ++i) {
      EXPECT_TRUE(Flags(row.group, nsMsgKey(i)) & 0x80) << row.name << " " << i;
      // These bodies start with "body of" and not "From ", so they are stored without an added
      // ">".
      EXPECT_NE(std::string::npos, store.find("\nbody of " + std::string(row.name) + " " + std::to_string(i) + "\n"))
          << store;
    }
  }
  nsCOMPtr<nsIMsgDBHdr> header;
  // The server holds two articles of a.two, yet the summary must have no header for key 1: the
  // walk did not even fetch the headers of that group.
  a[1]->GetMessageHeader(1, getter_AddRefs(header));
  EXPECT_FALSE(header);
  for (auto& server : servers) {
    nsCOMPtr<nsINntpIncomingServer> each = do_QueryInterface(server);
    // Closed while both INN servers are still running; innA and innB are destroyed when the test
    // body ends, before TearDown shuts the folders down.
    each->CloseCachedConnections();
  }
}

}  // namespace
