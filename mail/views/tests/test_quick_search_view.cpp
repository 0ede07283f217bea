// The quick-search view over a real local folder, fed by a real search
// session: the rows are the hits, flat or threaded; inside a virtual
// folder the cached hits come first and the cache follows the search.
#include "nsMsgQuickSearchDBView.h"
#include "search_view_support.h"
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// a and e stand alone; b, c and d form a thread three deep. "report" is in messages 0, 3 and 4,
// and "lunch" in 1, 2 and 3. Message 3 has both, so a search for "report" hits a reply whose root
// is no hit. Dates ascend with the index.
std::vector<Msg> Mixed() {
  std::vector<Msg> m(5);
  m[0].id = "a@x";
  m[0].subject = "weekly report";
  m[1].id = "b@x";
  m[1].subject = "lunch";
  m[2].id = "c@x";
  m[2].subject = "Re: lunch";
  m[2].references = "b@x";
  m[3].id = "d@x";
  m[3].subject = "Re: lunch report";
  m[3].references = "b@x c@x";
  m[4].id = "e@x";
  m[4].subject = "monthly report";
  for (size_t i = 0; i < m.size(); i++) m[i].date = "Thu, " + std::to_string(i + 1) + " Jan 2026 10:00:00 +0000";
  return m;
}

class QuickSearchTest : public ViewTest {
 protected:
  static void SetUpTestSuite() {
    ViewTest::SetUpTestSuite();
    RegisterSearchModuleOnce();
  }
  void TearDown() override {
    // The session has the folder as its scope, so it is released before the base class takes the
    // fixture down.
    session = nullptr;
    ViewTest::TearDown();
  }
  // The cast isn't checked, so call this only after OpenView has made a "quicksearch" view.
  nsMsgQuickSearchDBView* Quick() { return static_cast<nsMsgQuickSearchDBView*>(view.get()); }
  // A session over the folder with one "subject contains" term, the view
  // its listener.
  void Search(const char* aText) {
    // The scope, the listeners and the view's link to the session must be in place before the
    // search starts, or the view would miss hits. The view stops listening at the end, but the
    // session stays alive for new headers to be matched against it.
    session = SubjectContainsSession(aText);
    ASSERT_TRUE(session);
    session->AddScopeTerm(0, folder);
    nsCOMPtr<nsIMsgSearchNotify> notify = do_QueryInterface(view);
    ASSERT_TRUE(notify);
    session->RegisterListener(notify);
    session->RegisterListener(done);
    view->SetSearchSession(session);
    ASSERT_EQ(NS_OK, session->Search(nullptr));
    ASSERT_TRUE(SpinUntil([&] { return done->count > 0; }, 20000));
    session->UnregisterListener(notify);
  }
  // Keeps the session alive for the view. Once this is cleared, the view no longer matches new
  // headers, which FlatHitsAndNewHeaders checks.
  nsCOMPtr<nsIMsgSearchSession> session;
  nsCOMPtr<SearchDoneFlag> done = new SearchDoneFlag();
};

TEST_F(QuickSearchTest, IdentityAndOpen) {
  MakeFolder(Mixed());
  nsresult rv = NS_OK;
  OpenView("quicksearch", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0, &rv);
  ASSERT_EQ(NS_OK, rv);
  EXPECT_EQ(keys, RowKeys()) << "the whole folder until a search starts";
  nsMsgViewTypeValue type = -1;
  view->GetViewType(&type);
  EXPECT_EQ(4, type);
  nsCOMPtr<nsIMsgFolder> viewFolder;
  view->GetViewFolder(getter_AddRefs(viewFolder));
  EXPECT_FALSE(viewFolder) << "cleared by Open";
  nsCOMPtr<nsIMsgSearchSession> got;
  // The session can be set on the view but not read back from it.
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, view->GetSearchSession(getter_AddRefs(got)));
  nsCOMPtr<nsIMsgSearchNotify> notify = do_QueryInterface(view);
  ASSERT_TRUE(notify);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, notify->OnSearchHit(nullptr, folder));
}

TEST_F(QuickSearchTest, FlatHitsAndNewHeaders) {
  MakeFolder(Mixed());
  OpenView("quicksearch", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  Search("report");
  // The thread doesn't matter in the flat view: message 3 is listed without its root, which has no
  // "report" in its subject.
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[3], keys[4]}), RowKeys());
  EXPECT_EQ((std::vector<nsMsgKey>{}), Quick()->HitKeys()) << "hits arrive as rows; new matches join the keys";
  AddHeader(90000, "no match here", 1767348000);
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[3], keys[4]}), RowKeys()) << "a new non-match never appears";
  // The rows are sorted by id, so a key above all the others puts the new row last. Its date, 2
  // January, plays no part.
  AddHeader(90500, "late report", 1767348000);
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[3], keys[4], 90500}), RowKeys());
  EXPECT_EQ((std::vector<nsMsgKey>{90500}), Quick()->HitKeys());
  // Without a live session new headers are not matched and get no row.
  session = nullptr;
  AddHeader(91000, "another report", 1767348000);
  // Still the three hits and 90500.
  EXPECT_EQ(4, RowCount());
}

TEST_F(QuickSearchTest, AllReadMarksOnlyTheListedRows) {
  MakeFolder(Mixed());
  OpenView("quicksearch", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  Search("report");
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::markAllRead));
  std::vector<int> read;
  for (nsMsgKey k : keys) {
    PRBool r = PR_FALSE;
    db->IsRead(k, &r);
    read.push_back(r);
  }
  // The two messages that the search left out, 1 and 2, stay unread although they are in the same
  // folder.
  EXPECT_EQ((std::vector<int>{1, 0, 0, 1, 1}), read);
}

TEST_F(QuickSearchTest, ThreadsShowTheHitNearestTheRoot) {
  MakeFolder(Mixed());
  OpenView("quicksearch", nsMsgViewSortType::byThread, nsMsgViewSortOrder::ascending,
           nsMsgViewFlagsType::kThreadedDisplay);
  Search("lunch");
  // Sorting again by thread lists each thread's hits under its best top.
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byThread, nsMsgViewSortOrder::ascending));
  EXPECT_EQ((std::vector<nsMsgKey>{keys[1], keys[2], keys[3]}), RowKeys());
  EXPECT_EQ((std::vector<nsMsgKey>{keys[1], keys[2], keys[3]}), Quick()->HitKeys());
  std::vector<int> levels;
  for (const Row& r : Rows()) levels.push_back(r.level);
  // b is the root, c its reply and d the reply to c, so each hit is one level deeper than the one
  // before.
  EXPECT_EQ((std::vector<int>{0, 1, 2}), levels);
  // The root no longer matches: its nearest matching reply leads.
  session = nullptr;
  // Takes the first search's session off the view before the second one is set up.
  view->SetSearchSession(nullptr);
  Search("Re: lunch");
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byThread, nsMsgViewSortOrder::ascending));
  // "Re: lunch" leaves out b, whose subject is just "lunch". c moves up to the top of the thread,
  // and d goes from level 2 to level 1.
  EXPECT_EQ((std::vector<nsMsgKey>{keys[2], keys[3]}), RowKeys());
  EXPECT_EQ(nsMsgViewRowFlags::ThreadTop, Quick()->FlagsAt(0) & nsMsgViewRowFlags::ThreadTop);
  EXPECT_EQ(1, Quick()->LevelAt(1));
}

TEST_F(QuickSearchTest, VirtualFolderShowsCachedHitsFirstAndRefreshesThem) {
  MakeFolder(Mixed());
  OpenView("quicksearch", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  // The saved search's folder: flagged virtual, its URI names the cache.
  nsCOMPtr<nsIMsgFolder> saved = root;
  ASSERT_EQ(NS_OK, saved->SetFlag(nsMsgFolderFlags::Virtual));
  nsCString uri;
  saved->GetURI(uri);
  // Cached from an earlier run: one still matches, one no longer does.
  std::vector<nsMsgKey> cached = {keys[1], keys[4]};
  uint32_t staleCount = 0;
  nsMsgKey* stale = nullptr;
  // Fills the cache for this URI and returns an array of stale keys, which the caller has to free.
  ASSERT_EQ(NS_OK, db->RefreshCache(uri.get(), uint32_t(cached.size()), cached.data(), &staleCount, &stale));
  NS_Free(stale);
  // Has to come after OpenView, because opening clears the view's folder.
  view->SetViewFolder(saved);
  nsCOMPtr<nsIMsgSearchNotify> notify = do_QueryInterface(view);
  // Called by hand so that the cached rows can be checked before a real search delivers anything.
  ASSERT_EQ(NS_OK, notify->OnNewSearch());
  EXPECT_EQ(cached, RowKeys()) << "shown before any hit arrives";
  Search("report");
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[3], keys[4]}), RowKeys()) << "the stale cached hit is gone";
  std::vector<int> inCache;
  for (nsMsgKey k : keys) {
    PRBool in = PR_FALSE;
    db->HdrIsInCache(uri.get(), Hdr(k), &in);
    inCache.push_back(in);
  }
  // The cache now holds just the hits of this search: keys[1] was dropped, keys[0] and keys[3]
  // were added, and keys[4] stayed.
  EXPECT_EQ((std::vector<int>{1, 0, 0, 1, 1}), inCache);
  saved->ClearFlag(nsMsgFolderFlags::Virtual);
}

// A message the plug-in scores as junk leaves a search for non-junk mail
// as soon as the verdict's notification arrives.
TEST_F(QuickSearchTest, JunkVerdictRematchesTheRow) {
  MakeFolder(Mixed());
  OpenView("quicksearch", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  // Built here and not through Search, which only makes "subject contains" terms. The view also
  // has to go on listening after the search is done.
  session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID);
  nsCOMPtr<nsIMsgSearchTerm> term;
  session->CreateTerm(getter_AddRefs(term));
  term->SetAttrib(nsMsgSearchAttrib::JunkStatus);
  term->SetOp(nsMsgSearchOp::Isnt);
  nsCOMPtr<nsIMsgSearchValue> value;
  term->GetValue(getter_AddRefs(value));
  value->SetAttrib(nsMsgSearchAttrib::JunkStatus);
  value->SetJunkStatus(nsMsgJunkStatus::Junk);
  term->SetValue(value);
  term->SetBooleanAnd(PR_TRUE);
  session->AppendTerm(term);
  session->AddScopeTerm(0, folder);
  nsCOMPtr<nsIMsgSearchNotify> notify = do_QueryInterface(view);
  session->RegisterListener(notify);
  session->RegisterListener(done);
  view->SetSearchSession(session);
  ASSERT_EQ(NS_OK, session->Search(nullptr));
  ASSERT_TRUE(SpinUntil([&] { return done->count > 0; }, 20000));
  // No message has a junk score yet, so "isn't junk" matches all five.
  ASSERT_EQ(keys, RowKeys());
  struct Case {
    const char* origin;
    bool leaves;
  } cases[] = {{"user", false}, {"plugin", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    // Each case uses its own message, so the first verdict can't affect the second. Both get the
    // same score, and only the origin differs.
    nsMsgKey key = keys[c.leaves ? 2 : 1];
    // Both properties are stored before the notification, because the view matches the header
    // again when it arrives.
    db->SetStringProperty(key, "junkscoreorigin", c.origin);
    db->SetStringProperty(key, "junkscore", "100");
    nsCOMPtr<nsIDBChangeListener> listener = do_QueryInterface(view);
    const uint32_t classified = nsMsgMessageFlags::New;
    // Old and new flags are the same, so no flag change can be the reason for the row to go.
    listener->OnHdrChange(Hdr(key), classified, classified, nullptr);
    nsMsgViewIndex row = nsMsgViewIndex_None;
    view->FindIndexFromKey(key, PR_FALSE, &row);
    // No index means that the row is gone. The plug-in's verdict removes it, while the user's
    // leaves it in place despite the junk score.
    EXPECT_EQ(c.leaves, row == nsMsgViewIndex_None);
  }
  session->UnregisterListener(notify);
}

}  // namespace
}  // namespace viewtest
