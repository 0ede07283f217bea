// Displaying messages and the selection: loads on single selection, the
// suppress flag, reloads, clones, and the command updater's calls.
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Checks what a view loads and answers as its selection, suppress flag and folder change. SetUp
// fills a folder with three messages and opens it flat, sorted by id, so row 0 is "one" and row 2
// is "three". The display tests then compare what messenger and updater recorded, in call order,
// with URIs asked from the same view. The watch test needs threads, so it builds its own mail on
// the plain fixture.
class ViewDisplayTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    std::vector<Msg> m(3);
    m[0].subject = "one";
    m[1].subject = "two";
    m[2].subject = "three";
    MakeFolder(m);
    OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  }
  std::string Uri(int32_t aRow) {
    nsCString uri;
    view->GetURIForViewIndex(nsMsgViewIndex(aRow), uri);
    return uri;
  }
};

TEST_F(ViewDisplayTest, SingleSelectionLoadsTheMessage) {
  Select({1});
  ASSERT_EQ(1u, messenger->opened.size());
  EXPECT_EQ(Uri(1), messenger->opened[0]);
  EXPECT_EQ((std::vector<std::string>{"two"}), updater->subjects);
  // Starts at "none", so the expected 1 can only come from the call.
  nsMsgViewIndex shown = nsMsgViewIndex_None;
  view->GetCurrentlyDisplayedMessage(&shown);
  EXPECT_EQ(1u, shown);
  Select({0, 2});  // several rows: nothing more is loaded
  EXPECT_EQ(1u, messenger->opened.size());
}

TEST_F(ViewDisplayTest, ClearingSuppressLoadsOnlyASingleSelection) {
  view->SetSuppressMsgDisplay(PR_TRUE);
  Select({2});
  EXPECT_TRUE(messenger->opened.empty());
  view->SetSuppressMsgDisplay(PR_FALSE);
  // No new selection is made here: clearing the flag is itself what loads row 2, selected while
  // display was suppressed.
  ASSERT_EQ(1u, messenger->opened.size());
  EXPECT_EQ(Uri(2), messenger->opened[0]);
  view->SetSuppressMsgDisplay(PR_TRUE);
  Select({0, 1});
  view->SetSuppressMsgDisplay(PR_FALSE);
  EXPECT_EQ(1u, messenger->opened.size());
}

TEST_F(ViewDisplayTest, ReloadsAfterLoadsAndUrls) {
  Select({0});
  ASSERT_EQ(NS_OK, view->ReloadMessageWithAllParts());
  ASSERT_EQ(2u, messenger->opened.size());
  std::string uri = Uri(0);
  // The parameter starts a query with "?" or joins an existing one with "&": a URI ending in "#5"
  // becomes "#5?fetchCompleteMessage=true".
  std::string expected = uri + (uri.find('?') == std::string::npos ? "?" : "&") + "fetchCompleteMessage=true";
  EXPECT_EQ(expected, messenger->opened[1]);
  // A plain URL is recorded in loaded, not opened, and leaves no message displayed, which the
  // ReloadMessage check below depends on.
  ASSERT_EQ(NS_OK, view->LoadMessageByUrl(NS_LITERAL_CSTRING("about:blank")));
  EXPECT_EQ((std::vector<std::string>{"about:blank"}), messenger->loaded);
  ASSERT_EQ(NS_OK, view->ReloadMessage());  // nothing shown: no reload
  EXPECT_EQ(2u, messenger->opened.size());
  EXPECT_EQ(NS_ERROR_UNEXPECTED, view->LoadMessageByViewIndex(nsMsgViewIndex_None));
}

TEST_F(ViewDisplayTest, LookupsOutsideTheRows) {
  nsMsgKey key = 0;
  // Rows run from 0 to 2, so 3 is one past the end. GetKeyAt answers that with success and the
  // "none" key, while GetURIForViewIndex reports a bad index as an error.
  ASSERT_EQ(NS_OK, view->GetKeyAt(3, &key));
  EXPECT_EQ(nsMsgKey_None, key);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, view->GetKeyAt(0, nullptr));
  nsCString uri;
  EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, view->GetURIForViewIndex(nsMsgViewIndex_None, uri));
  nsMsgViewTypeValue type = -1;
  ASSERT_EQ(NS_OK, view->GetViewType(&type));
  EXPECT_EQ(nsMsgViewType::eShowAllThreads, type);
  PRBool threading = PR_FALSE;
  view->GetSupportsThreading(&threading);
  EXPECT_TRUE(threading);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, view->SetSearchSession(nullptr));
  // Neither of these views is opened: the type must be known from creation alone.
  nsCOMPtr<nsIMsgDBView> unread = do_CreateInstance(NS_MSGDBVIEW_CONTRACTID_PREFIX "threadswithunread");
  nsCOMPtr<nsIMsgDBView> watched = do_CreateInstance(NS_MSGDBVIEW_CONTRACTID_PREFIX "watchedthreadswithunread");
  ASSERT_TRUE(unread && watched);
  unread->GetViewType(&type);
  EXPECT_EQ(nsMsgViewType::eShowThreadsWithUnread, type);
  watched->GetViewType(&type);
  EXPECT_EQ(nsMsgViewType::eShowWatchedThreadsWithUnread, type);
  // Only the four interfaces and nsISupports.
  nsCOMPtr<nsIDBChangeListener> listener = do_QueryInterface(view);
  nsCOMPtr<nsIJunkMailClassificationListener> junk = do_QueryInterface(view);
  nsCOMPtr<nsIUrlListener> url = do_QueryInterface(view);
  EXPECT_TRUE(listener && junk);
  EXPECT_FALSE(url);
}

TEST_F(ViewDisplayTest, CloneHasTheSameRowsAndFollowsTheSummary) {
  nsCOMPtr<nsIMsgDBView> clone;
  ASSERT_EQ(NS_OK, view->CloneDBView(messenger, window, updater, getter_AddRefs(clone)));
  nsMsgViewTypeValue type = -1;
  clone->GetViewType(&type);
  EXPECT_EQ(nsMsgViewType::eShowAllThreads, type);
  nsCOMPtr<nsITreeView> tv = do_QueryInterface(clone);
  int32_t rows = 0;
  tv->GetRowCount(&rows);
  EXPECT_EQ(3, rows);
  // Deleted through the database, not through a view, so the drop from 3 rows to 2 shows that the
  // clone follows database changes.
  ASSERT_EQ(NS_OK, db->DeleteMessage(keys[0], nullptr, PR_TRUE));
  tv->GetRowCount(&rows);
  EXPECT_EQ(2, rows);
  clone->Close();
}

class ViewWatchTest : public ViewTest {};

TEST_F(ViewWatchTest, WatchTogglesFromTheFirstThreadsState) {
  std::vector<Msg> m(4);
  m[0].id = "w1@x";
  m[1].id = "w2@x";
  m[1].references = "w1@x";
  m[2].id = "u1@x";
  m[3].id = "u2@x";
  m[3].references = "u1@x";
  MakeFolder(m);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, nsMsgViewFlagsType::kThreadedDisplay);
  ASSERT_EQ(2, RowCount());
  // Reads the flag from the thread rather than the message header. A key without a thread counts
  // as unwatched.
  auto watchedOf = [&](nsMsgKey aKey) {
    nsCOMPtr<nsIMsgThread> thread;
    db->GetThreadContainingMsgHdr(Hdr(aKey), getter_AddRefs(thread));
    uint32_t flags = 0;
    if (thread) thread->GetFlags(&flags);
    return (flags & nsMsgMessageFlags::Watched) != 0;
  };
  Select({0});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::toggleThreadWatched));
  ASSERT_TRUE(watchedOf(keys[0]));
  // First watched, second not: the first is unwatched, the second left.
  Select({0, 1});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::toggleThreadWatched));
  // Toggling each thread by its own state would have left the second one watched.
  EXPECT_FALSE(watchedOf(keys[0]));
  EXPECT_FALSE(watchedOf(keys[2]));
}

}  // namespace
}  // namespace viewtest
