// The search view and the cross-folder view over real local folders: hits
// with their folders, the location column, commands split by folder,
// deletes and copies folder after folder (each folder with its own delete
// model), and a virtual folder's cached hits, refresh and counts.
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIImapIncomingServer.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsMsgSearchDBView.h"
#include "nsScopedContract.h"
#include "search_view_support.h"
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Gives every method of the interface a body from the include, so a concrete fake overrides just
// the calls its test needs.
class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};
class ImapServerStubs : public nsIImapIncomingServer {
 public:
#include "nsIImapIncomingServer_stubs.inc"
};

// A server with a delete model when it is an IMAP one.
class ModelServer final : public ServerStubs, public ImapServerStubs {
 public:
  NS_DECL_ISUPPORTS
  ModelServer(bool aImap, int32_t aModel) : imap(aImap), model(aModel) {}
  // Reached through the IMAP interface, which the map below hands out only when imap is true. A
  // server made with (false, 0) therefore has a model that no query for nsIImapIncomingServer can
  // find.
  NS_IMETHOD GetDeleteModel(int32_t* aModel) override {
    *aModel = model;
    return NS_OK;
  }
  bool imap;
  int32_t model;

 private:
  ~ModelServer() = default;
};
// The map is written by hand for two reasons. Both bases lead to nsISupports, so the cast has to
// name one of them, and the IMAP entry depends on a field, which lets one class play a local
// server and an IMAP server.
NS_IMPL_ADDREF(ModelServer)
NS_IMPL_RELEASE(ModelServer)
NS_INTERFACE_MAP_BEGIN(ModelServer)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIMsgIncomingServer)
  NS_INTERFACE_MAP_ENTRY_CONDITIONAL(nsIImapIncomingServer, imap)
NS_INTERFACE_MAP_END

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// Points at the running fixture's log: SetUp sets it and TearDown clears it. The recorders write
// through it without a null check, so they may be called only between the two.
std::vector<std::string>* gLog = nullptr;

// A real local folder's summary under a name and server of the test's
// choosing; records the deletes it is asked for.
class RecordingFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  RecordingFolder(const char* aName, nsIMsgFolder* aReal, nsIMsgIncomingServer* aServer)
      : name(aName), real(aReal), server(aServer) {}
  // Headers and keys come from the wrapped folder. Two recorders over the same real folder share
  // its messages but remain different folders to the view, as A and B do in the move test.
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow* aWindow, nsIMsgDatabase** aDb) override {
    return real->GetMsgDatabase(aWindow, aDb);
  }
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDb) override {
    return real->GetDBFolderInfoAndDB(aInfo, aDb);
  }
  NS_IMETHOD GetPrettiestName(nsAString& aName) override {
    aName = NS_ConvertUTF8toUTF16(name.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    // Assigns and adds the reference in one step, because the caller releases what a getter
    // returns. A null server is passed on as null.
    NS_IF_ADDREF(*aServer = server);
    return NS_OK;
  }
  NS_IMETHOD EnableNotifications(int32_t, PRBool, PRBool) override { return NS_OK; }
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow*, PRBool aDeleteStorage, PRBool aIsMove,
                            nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) override {
    // Only the number of messages is taken. Nothing is deleted from the real folder, so its
    // headers stay usable for the next case.
    uint32_t n = 0;
    aMessages->GetLength(&n);
    // A flag that is off mostly leaves no word: two messages with storage on and the rest off give
    // "delete imap 2 storage". Storage off is the exception and reads "trash". The listener is
    // noted but never called, so to the view this delete does not end.
    gLog->push_back("delete " + name + " " + std::to_string(n) + (aDeleteStorage ? " storage" : " trash") +
                    (aIsMove ? " move" : "") + (aListener ? " listener" : "") + (aAllowUndo ? " undo" : ""));
    return NS_OK;
  }
  std::string name;
  nsCOMPtr<nsIMsgFolder> real;
  nsCOMPtr<nsIMsgIncomingServer> server;

 private:
  ~RecordingFolder() = default;
};
NS_IMPL_ISUPPORTS(RecordingFolder, nsIMsgFolder)

class CopyStubs : public nsIMsgCopyService {
 public:
#include "nsIMsgCopyService_stubs.inc"
};

class RecordingCopyService final : public CopyStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrc, nsIArray* aMessages, nsIMsgFolder*, PRBool aIsMove,
                          nsIMsgCopyServiceListener* aListener, nsIMsgWindow*, PRBool) override {
    uint32_t n = 0;
    aMessages->GetLength(&n);
    nsString name;
    aSrc->GetPrettiestName(name);
    gLog->push_back(std::string(aIsMove ? "move " : "copy ") + NS_ConvertUTF16toUTF8(name).get() + " " +
                    std::to_string(n));
    // Kept but never called: success here means only that the copy was accepted. The test decides
    // when and how it ends by calling OnStopCopy on the view itself.
    listener = aListener;
    return NS_OK;
  }
  nsCOMPtr<nsIMsgCopyServiceListener> listener;

 private:
  ~RecordingCopyService() = default;
};
NS_IMPL_ISUPPORTS(RecordingCopyService, nsIMsgCopyService)

std::vector<Msg> Subjects(std::initializer_list<const char*> aSubjects, const char* aTag) {
  // The ids join the tag and the position, so tag "t" gives "t0@x", "t1@x" and "t2@x". A different
  // tag per folder keeps ids from colliding across folders.
  std::vector<Msg> m;
  int i = 0;
  for (const char* s : aSubjects) {
    Msg msg;
    msg.subject = s;
    msg.id = std::string(aTag) + std::to_string(i++) + "@x";
    m.push_back(msg);
  }
  return m;
}

class SearchViewTest : public ViewTest {
 protected:
  static void SetUpTestSuite() {
    // This static function hides the base one, so the base setup runs only because it is called
    // here.
    ViewTest::SetUpTestSuite();
    RegisterSearchModuleOnce();
  }
  void SetUp() override {
    ViewTest::SetUp();
    gLog = &log;
    // All files first, with their contents: the folder list is read once.
    const std::vector<std::pair<const char*, std::vector<Msg>>> files = {
        {"two", Subjects({"hit a", "miss", "hit b"}, "t")},
        {"three", Subjects({"nothing"}, "h")},
        {"saved", Subjects({}, "s")},
        {"one", Subjects({"hit c", "other"}, "o")}};
    for (const auto& [name, msgs] : files) std::ofstream(dir + "/" + name, std::ios::binary) << MakeMbox(msgs);
    for (const auto& [name, msgs] : files) {
      MakeFolder(msgs, name);
      if (std::string(name) == "two") {
        // MakeFolder leaves its result in the inherited folder and keys, which the next round
        // overwrites, so what a test needs later is copied out now.
        two = folder;
        twoKeys = keys;
      } else if (std::string(name) == "three") {
        three = folder;
      } else if (std::string(name) == "saved") {
        saved = folder;
      } else {
        // "one" is last in the list, so after the loop the inherited keys still belong to it. The
        // tests rely on this when they use keys[0] ("hit c") and keys[1] ("other") with oneDb; a
        // new last entry would break them.
        one = folder;
      }
    }
  }
  void TearDown() override {
    // The session is let go before the base class takes down what it was built on.
    session = nullptr;
    gLog = nullptr;
    ViewTest::TearDown();
  }
  nsCOMPtr<nsIMsgSearchNotify> Notify() { return do_QueryInterface(view); }
  // The cast is unchecked, so it may be used only while the open view really is a search view.
  nsMsgSearchDBView* SearchView() { return static_cast<nsMsgSearchDBView*>(view.get()); }
  // The order of the scopes matters, since hits arrive scope by scope. The view must already be
  // open, as it is registered as a listener here and then given the session.
  void MakeSession(std::vector<nsIMsgFolder*> aScopes) {
    session = SubjectContainsSession("hit");
    for (nsIMsgFolder* f : aScopes) session->AddScopeTerm(0, f);
    session->RegisterListener(Notify());
    view->SetSearchSession(session);
  }
  void RunSession() {
    // A new flag for each run starts at zero, so a second search cannot be taken as done because
    // of the first. The wait has a limit, and a failed assertion leaves only this helper, not the
    // calling test.
    nsCOMPtr<SearchDoneFlag> done = new SearchDoneFlag();
    session->RegisterListener(done);
    ASSERT_EQ(NS_OK, session->Search(nullptr));
    ASSERT_TRUE(SpinUntil([&] { return done->count > 0; }, 20000));
    session->UnregisterListener(done);
  }
  std::vector<std::string> log;
  nsCOMPtr<nsIMsgFolder> one, two, three, saved;
  std::vector<nsMsgKey> twoKeys;
  nsCOMPtr<nsIMsgSearchSession> session;
};

TEST_F(SearchViewTest, HitsKeepTheirFoldersThroughSorts) {
  OpenView("search", nsMsgViewSortType::byNone, nsMsgViewSortOrder::ascending, 0);
  nsMsgViewTypeValue type;
  // A plain search view has no view type to report, and type stays unset here. The "xfvf" view in
  // the last test answers 5.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, view->GetViewType(&type));
  nsCOMPtr<nsIMsgFolder> viewsFolder;
  view->GetMsgFolder(getter_AddRefs(viewsFolder));
  EXPECT_FALSE(viewsFolder) << "rows carry their own folders";
  // "three" is searched but holds no match, so it must add no row between the hits of "two" and
  // "one".
  MakeSession({two, three, one});
  RunSession();
  // Hit order: scope order, then each summary's order; no sort of its own.
  EXPECT_EQ((std::vector<std::string>{"hit a", "hit b", "hit c"}), Column("subjectCol"));
  EXPECT_EQ((std::vector<std::string>{"two", "two", "one"}), Column("locationCol"));
  // Keys and folders have to move together. "hit c" comes first in descending order and must bring
  // "one" with it; sorting only the keys would show it in "two".
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::descending));
  EXPECT_EQ((std::vector<std::string>{"hit c", "hit b", "hit a"}), Column("subjectCol"));
  EXPECT_EQ((std::vector<std::string>{"one", "two", "two"}), Column("locationCol"));
  nsMsgViewSortOrderValue order = 0;
  view->GetSortOrder(&order);
  EXPECT_EQ(nsMsgViewSortOrder::descending, order);
  // Same column, opposite order: the rows can simply be turned around, and the list of folders
  // must be turned around with them.
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending));
  EXPECT_EQ((std::vector<std::string>{"two", "two", "one"}), Column("locationCol")) << "the reversal shortcut";
  EXPECT_EQ((std::vector<std::string>{"hit a", "hit b", "hit c"}), Column("subjectCol"));
  // New mail in a searched folder does not join a search view.
  AddHeader(90000, "hit late", 1767348000);
  // The header went into "one", the folder the fixture made last, and its subject does match. The
  // count still stays at the three hits of the finished search.
  EXPECT_EQ(3, RowCount());
}

TEST_F(SearchViewTest, CommandsSplitByFolder) {
  OpenView("search", nsMsgViewSortType::byNone, nsMsgViewSortOrder::ascending, 0);
  MakeSession({two, one});
  RunSession();
  // Rows 0 and 1 are "hit a" and "hit b" from "two", row 2 is "hit c" from "one", so a single
  // command has to reach two databases.
  Select({0, 1, 2});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::markMessagesRead));
  nsCOMPtr<nsIMsgDatabase> twoDb, oneDb;
  two->GetMsgDatabase(nullptr, getter_AddRefs(twoDb));
  one->GetMsgDatabase(nullptr, getter_AddRefs(oneDb));
  // Holds three flags for "two", then two for "one". In the expected {1, 0, 1, 1, 0} the zeros are
  // "miss" and "other", messages that share a folder with a hit but were not selected.
  std::vector<int> read;
  for (nsMsgKey k : twoKeys) {
    PRBool r = PR_FALSE;
    twoDb->IsRead(k, &r);
    read.push_back(r);
  }
  PRBool r = PR_FALSE;
  oneDb->IsRead(keys[0], &r);
  read.push_back(r);
  oneDb->IsRead(keys[1], &r);
  read.push_back(r);
  EXPECT_EQ((std::vector<int>{1, 0, 1, 1, 0}), read) << "each hit in its own folder, nothing else";
  // Starts as true so that a false afterwards must have been written by the call.
  PRBool enabled = PR_TRUE;
  nsMsgViewCommandCheckStateValue checked;
  EXPECT_EQ(NS_OK, view->GetCommandStatus(nsMsgViewCommandType::applyFilters, &enabled, &checked));
  EXPECT_FALSE(enabled);
}

// Each folder's delete follows its own server: an IMAP folder that deletes
// at once must not make the local hits vanish, nor a local folder first
// make IMAP "mark as deleted" hits move.
TEST_F(SearchViewTest, DeleteFollowsEachFoldersOwnServer) {
  // The expected lines are in sorted order, to match the sorted log below. With model 2 the IMAP
  // delete removes storage, with model 0 it does not, and neither passes a listener. With model 1
  // only the local delete is logged: its recorder never calls the listener back, so nothing that
  // waits for its end can run.
  struct Case {
    bool firstImap;
    int32_t imapModel;
    std::vector<std::string> expected;
  } cases[] = {
      {true, 2, {"delete imap 2 storage", "delete local 1 trash listener undo"}},
      {false, 0, {"delete imap 2 trash", "delete local 1 trash listener undo"}},
      {false, 1, {"delete local 1 trash listener undo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imapModel);
    // One fixture serves all the cases, so lines from the case before must go first.
    log.clear();
    OpenView("search", nsMsgViewSortType::byNone, nsMsgViewSortOrder::ascending, 0);
    nsCOMPtr<nsIMsgFolder> imap =
        new RecordingFolder("imap", two, new ModelServer(true, c.imapModel));
    nsCOMPtr<nsIMsgFolder> local = new RecordingFolder("local", one, new ModelServer(false, 0));
    nsCOMPtr<nsIMsgDatabase> twoDb, oneDb;
    two->GetMsgDatabase(nullptr, getter_AddRefs(twoDb));
    one->GetMsgDatabase(nullptr, getter_AddRefs(oneDb));
    // Hits are fed in by hand because OnSearchHit takes the folder apart from the header. That way
    // the rows carry the recorders, while the headers come from the real summaries.
    auto hit = [&](nsIMsgDatabase* aDb, nsMsgKey aKey, nsIMsgFolder* aFolder) {
      nsCOMPtr<nsIMsgDBHdr> h;
      aDb->GetMsgHdrForKey(aKey, getter_AddRefs(h));
      ASSERT_EQ(NS_OK, Notify()->OnSearchHit(h, aFolder));
    };
    Notify()->OnNewSearch();
    // The first hit decides which folder heads the selection, and with it whose server would
    // wrongly be applied to all rows if only one were asked.
    if (c.firstImap) {
      hit(twoDb, twoKeys[0], imap);
      hit(twoDb, twoKeys[2], imap);
      hit(oneDb, keys[0], local);
    } else {
      hit(oneDb, keys[0], local);
      hit(twoDb, twoKeys[0], imap);
      hit(twoDb, twoKeys[2], imap);
    }
    Notify()->OnSearchDone(NS_OK);
    Select({0, 1, 2});
    ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::deleteMsg));
    std::vector<std::string> got = log;
    // Sorting removes the order of the calls from the comparison, so one form of expected list
    // fits both hit orders.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(c.expected, got);
    CloseView();
  }
}

TEST_F(SearchViewTest, MovesRunFolderAfterFolderAndStopAtAFailure) {
  nsCOMPtr<RecordingCopyService> copies = new RecordingCopyService();
  nsCOMPtr<nsIMsgCopyService> svc = copies.get();
  static const nsCID kCID = {0x2b8e5a3c, 0x71c0, 0x4f0e, {0x9a, 0x51, 0x0c, 0x3d, 0x55, 0x2e, 0x61, 0x09}};
  // Each request for the service gets this same recorder, so what the view sends to the copy
  // service ends up in the log.
  nsCOMPtr<nsIFactory> factory =
      new tw::TestFactory([svc](nsISupports*, REFNSIID aIID, void** aResult) { return svc->QueryInterface(aIID, aResult); });
  tw::ScopedContract contract(kCID, NS_MSGCOPYSERVICE_CONTRACTID, factory);
  OpenView("search", nsMsgViewSortType::byNone, nsMsgViewSortOrder::ascending, 0);
  nsCOMPtr<nsIMsgIncomingServer> server = new ModelServer(false, 0);
  // A and B wrap the same real folder, so the split must go by folder object and not by database.
  nsCOMPtr<nsIMsgFolder> a = new RecordingFolder("A", two, server), b = new RecordingFolder("B", two, server),
                         c = new RecordingFolder("C", one, server), dest = new RecordingFolder("D", saved, server);
  nsCOMPtr<nsIMsgDatabase> twoDb, oneDb;
  two->GetMsgDatabase(nullptr, getter_AddRefs(twoDb));
  one->GetMsgDatabase(nullptr, getter_AddRefs(oneDb));
  auto hit = [&](nsIMsgDatabase* aDb, nsMsgKey aKey, nsIMsgFolder* aFolder) {
    nsCOMPtr<nsIMsgDBHdr> h;
    aDb->GetMsgHdrForKey(aKey, getter_AddRefs(h));
    Notify()->OnSearchHit(h, aFolder);
  };
  hit(twoDb, twoKeys[0], a);
  hit(twoDb, twoKeys[2], b);
  hit(oneDb, keys[0], c);
  // A's second hit comes after those of B and C. It must still join the first request, which is
  // why "move A 2" is expected and not two moves of one message.
  hit(twoDb, twoKeys[1], a);
  Select({0, 1, 2, 3});
  ASSERT_EQ(NS_OK, view->DoCommandWithFolder(nsMsgViewCommandType::moveMessages, dest));
  EXPECT_EQ((std::vector<std::string>{"move A 2"}), log) << "one folder at a time";
  nsCOMPtr<nsIMsgCopyServiceListener> listener = do_QueryInterface(view);
  // The end of one copy starts the next: success for A brings "move B 1".
  listener->OnStopCopy(NS_OK);
  EXPECT_EQ((std::vector<std::string>{"move A 2", "move B 1"}), log);
  // A failure drops the rest of the queue, so C is never asked and no folder is left pending.
  listener->OnStopCopy(NS_ERROR_FAILURE);
  EXPECT_EQ((std::vector<std::string>{"move A 2", "move B 1"}), log) << "C is left alone";
  EXPECT_EQ(0u, SearchView()->PendingFolders());
  // Hits already in the destination are skipped.
  log.clear();
  // The third hit was added with c as its folder, and c is now the destination, so there is
  // nothing to send to the copy service.
  Select({2});
  ASSERT_EQ(NS_OK, view->DoCommandWithFolder(nsMsgViewCommandType::copyMessages, c));
  EXPECT_TRUE(log.empty());
}

TEST_F(SearchViewTest, VirtualFolderCachesRefreshAndCounts) {
  nsCString uri;
  saved->GetURI(uri);
  nsCOMPtr<nsIMsgDatabase> twoDb, threeDb, oneDb;
  two->GetMsgDatabase(nullptr, getter_AddRefs(twoDb));
  three->GetMsgDatabase(nullptr, getter_AddRefs(threeDb));
  one->GetMsgDatabase(nullptr, getter_AddRefs(oneDb));
  std::vector<nsMsgKey> threeKeys;
  // The inherited keys belong to "one", so those of "three" are read from its own database.
  threeDb->ListAllKeys(&threeKeys);
  auto cache = [&](nsIMsgDatabase* aDb, std::vector<nsMsgKey> aKeys) {
    uint32_t n = 0;
    nsMsgKey* stale = nullptr;
    // Stores the keys as this folder's cached hits under the virtual folder's URI. The call also
    // returns an array of keys that dropped out, which the caller has to free.
    ASSERT_EQ(NS_OK, aDb->RefreshCache(uri.get(), uint32_t(aKeys.size()), aKeys.data(), &n, &stale));
    NS_Free(stale);
  };
  // Cached from last time: "miss" (no longer matching) and "hit a" in two,
  // the only message of three (which has no hit at all).
  cache(twoDb, {twoKeys[0], twoKeys[1]});
  cache(threeDb, threeKeys);
  // "hit c" is read before the search, which is what makes the unread count at the end differ from
  // the total.
  oneDb->MarkRead(keys[0], PR_TRUE, nullptr);
  // The view is opened on the virtual folder, whose URI names the caches filled above.
  folder = saved;
  OpenView("xfvf", nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending, 0);
  nsMsgViewTypeValue type = 0;
  view->GetViewType(&type);
  EXPECT_EQ(5, type);
  MakeSession({two, three, one});
  // Called by hand, with no search running, so that the rows can be checked while they come from
  // the caches alone. "hit b" and "hit c" are missing because neither was cached.
  Notify()->OnNewSearch();
  EXPECT_EQ((std::vector<std::string>{"hit a", "miss", "nothing"}), Column("subjectCol")) << "cached hits, sorted";
  Notify()->OnSearchDone(NS_OK);
  // The real search replaces the cached rows: "miss" and "nothing" go, "hit b" and "hit c" come
  // in.
  RunSession();
  EXPECT_EQ((std::vector<std::string>{"hit a", "hit b", "hit c"}), Column("subjectCol"));
  EXPECT_EQ((std::vector<std::string>{"two", "two", "one"}), Column("locationCol"));
  auto cached = [&](nsIMsgDatabase* aDb, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDBHdr> h;
    aDb->GetMsgHdrForKey(aKey, getter_AddRefs(h));
    PRBool in = PR_FALSE;
    aDb->HdrIsInCache(uri.get(), h, &in);
    return bool(in);
  };
  // The caches must now equal the new hits: "hit a" stays, "miss" goes, "hit b" is added, and
  // "one" gets a first entry for "hit c".
  EXPECT_TRUE(cached(twoDb, twoKeys[0]));
  EXPECT_FALSE(cached(twoDb, twoKeys[1]));
  EXPECT_TRUE(cached(twoDb, twoKeys[2]));
  EXPECT_FALSE(cached(threeDb, threeKeys[0])) << "a scope without hits loses its cache";
  EXPECT_TRUE(cached(oneDb, keys[0]));
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> savedDb;
  saved->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(savedDb));
  // Starting at -1 shows a count that was never written.
  int32_t total = -1, unread = -1;
  info->GetNumMessages(&total);
  info->GetNumUnreadMessages(&unread);
  // The counts go to the virtual folder's own summary: three hits, of which "hit a" and "hit b"
  // are unread.
  EXPECT_EQ(3, total);
  EXPECT_EQ(2, unread);
  // Between searches new matching mail in a searched folder joins in order.
  folder = two;
  // The fixture's folder and database are both turned to "two", so that the added header lands in
  // a searched folder. Its subject sorts after "hit c", which puts it last.
  db = twoDb;
  AddHeader(95000, "hit new", 1767348000);
  EXPECT_EQ((std::vector<std::string>{"hit a", "hit b", "hit c", "hit new"}), Column("subjectCol"));
}

}  // namespace
}  // namespace viewtest
