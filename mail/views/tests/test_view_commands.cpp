// Commands on the selection, their status, navigation, cells, junk by hand
// with a classifier that answers late, and deletes while one is pending.
#include <ctime>

#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsIAtom.h"
#include "nsScopedContract.h"
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Five messages: 0 read, 1 unread, 2 read and flagged, 3 unread, 4 read.
std::vector<Msg> Five() {
  std::vector<Msg> m(5);
  // Hexadecimal flag words: 0005 is the read bit 1 plus the flagged bit 4.
  const char* status[] = {"0001", "0000", "0005", "0000", "0001"};
  for (size_t i = 0; i < 5; i++) {
    m[i].status = status[i];
    m[i].subject = "s" + std::to_string(i);
    m[i].date = "Thu, " + std::to_string(i + 1) + " Jan 2026 10:00:00 +0000";
  }
  return m;
}

// Starts each test with a flat view sorted by id, so row i shows keys[i] until a test sorts or
// deletes. Read and Flagged ask the summary rather than the view, which shows that a command was
// really stored.
class ViewCommandTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    MakeFolder(Five());
    OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  }
  bool Read(nsMsgKey aKey) {
    PRBool read = PR_FALSE;
    db->IsRead(aKey, &read);
    return read;
  }
  bool Flagged(nsMsgKey aKey) {
    PRBool marked = PR_FALSE;
    db->IsMarked(aKey, &marked);
    return marked;
  }
};

TEST_F(ViewCommandTest, CommandStatusFollowsTheSelection) {
  struct StatusCase {
    nsMsgViewCommandTypeValue command;
    // The result expected with nothing selected. When it is a failure, the enabled value is not
    // compared at all, in either half of the loop.
    nsresult rvWithout;
    bool without, with;
  };
  // Marking all read is the one command here that is enabled without a selection, since it acts on
  // the whole folder. The last three must fail outright instead of answering "disabled".
  const StatusCase kCases[] = {
      {nsMsgViewCommandType::markMessagesRead, NS_OK, false, true},
      {nsMsgViewCommandType::flagMessages, NS_OK, false, true},
      {nsMsgViewCommandType::deleteMsg, NS_OK, false, true},
      {nsMsgViewCommandType::markAllRead, NS_OK, true, true},
      {nsMsgViewCommandType::junk, NS_OK, false, true},
      {nsMsgViewCommandType::cmdRequiringMsgBody, NS_OK, false, true},
      {nsMsgViewCommandType::expandAll, NS_ERROR_FAILURE, false, false},
      {nsMsgViewCommandType::toggleThreadKilled, NS_ERROR_FAILURE, false, false},
      {33, NS_ERROR_FAILURE, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    selection->ClearSelection();
    // Preset to true, so a command expected to be disabled fails the check if the answer is never
    // written. The second half presets false for the same reason.
    PRBool enabled = PR_TRUE;
    EXPECT_EQ(c.rvWithout, view->GetCommandStatus(c.command, &enabled, nullptr));
    if (NS_SUCCEEDED(c.rvWithout)) {
      EXPECT_EQ(c.without, bool(enabled));
    }
    Select({1});
    enabled = PR_FALSE;
    view->GetCommandStatus(c.command, &enabled, nullptr);
    if (NS_SUCCEEDED(c.rvWithout)) {
      EXPECT_EQ(c.with, bool(enabled));
    }
  }
  EXPECT_EQ(NS_ERROR_UNEXPECTED, view->DoCommand(nsMsgViewCommandType::toggleThreadKilled));
  // Copying needs a destination, so it is refused here and belongs to DoCommandWithFolder, which
  // in turn refuses a null folder.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, view->DoCommand(nsMsgViewCommandType::copyMessages));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, view->DoCommandWithFolder(nsMsgViewCommandType::copyMessages, nullptr));
}

TEST_F(ViewCommandTest, MarkingCommandsOnOneAndManyRows) {
  // Rows 1 and 3 are the two unread messages, so the marking has a visible effect on both.
  Select({1, 3});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::markMessagesRead));
  EXPECT_TRUE(Read(keys[1]));
  EXPECT_TRUE(Read(keys[3]));
  // Both rows are read at this point, so the toggle makes both unread.
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::toggleMessageRead));
  EXPECT_FALSE(Read(keys[1]));
  EXPECT_FALSE(Read(keys[3]));
  Select({0});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::flagMessages));
  EXPECT_TRUE(Flagged(keys[0]));
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::unflagMessages));
  EXPECT_FALSE(Flagged(keys[0]));
  EXPECT_EQ("s1", Cell(1, "subjectCol"));
  // Clicking the flag column flags, clicking again unflags.
  nsCOMPtr<nsITreeColumn> flagCol = NS_NewTreeColumn(NS_ConvertUTF8toUTF16("flaggedCol"), 0);
  ASSERT_EQ(NS_OK, treeView->CycleCell(4, flagCol));
  EXPECT_TRUE(Flagged(keys[4]));
  ASSERT_EQ(NS_OK, treeView->CycleCell(4, flagCol));
  EXPECT_FALSE(Flagged(keys[4]));
  nsCOMPtr<nsITreeColumn> unreadCol = NS_NewTreeColumn(NS_ConvertUTF8toUTF16("unreadButtonColHeader"), 0);
  // Row 0 starts out read, so one click on this column must make it unread.
  ASSERT_EQ(NS_OK, treeView->CycleCell(0, unreadCol));
  EXPECT_FALSE(Read(keys[0]));
  // With five rows, 5 is the first index past the end.
  EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->CycleCell(5, flagCol));
}

TEST_F(ViewCommandTest, CellTexts) {
  EXPECT_EQ("s0", Cell(0, "subjectCol"));
  EXPECT_EQ("Alice", Cell(0, "senderCol"));
  EXPECT_EQ("Bob", Cell(0, "recipientCol"));
  EXPECT_EQ("1KB", Cell(0, "sizeCol"));
  EXPECT_EQ("Read", Cell(0, "statusCol"));
  // Row 1 is unread and has no other state to name, so its text is empty.
  EXPECT_EQ("", Cell(1, "statusCol"));
  EXPECT_EQ(std::to_string(keys[3]), Cell(3, "idCol"));
  EXPECT_EQ("", Cell(0, "priorityCol"));
  Hdr(keys[0])->SetPriority(6);
  Hdr(keys[1])->SetPriority(1);
  // The priorities were written straight to the headers, so the view is opened again before its
  // cells are read.
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  EXPECT_EQ("Highest", Cell(0, "priorityCol"));
  // A priority of 1 shows nothing, just like one that was never set.
  EXPECT_EQ("", Cell(1, "priorityCol"));
  uint32_t result = 0;
  // The reply prefix is kept as a flag apart from the subject: the stored "s2" must be shown as
  // "Re: s2".
  Hdr(keys[2])->OrFlags(nsMsgMessageFlags::HasRe, &result);
  // The largest 32-bit size. Divided by 1024 and rounded down it gives 4194303; a signed reading
  // would make it negative.
  Hdr(keys[2])->SetMessageSize(0xFFFFFFFF);
  // One byte short of 2 KB; rounding down gives 1KB, while rounding to the nearest would give 2KB.
  Hdr(keys[3])->SetMessageSize(2047);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  EXPECT_EQ("Re: s2", Cell(2, "subjectCol"));
  EXPECT_EQ("4194303KB", Cell(2, "sizeCol"));
  EXPECT_EQ("1KB", Cell(3, "sizeCol"));
  nsString text;
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(NS_ConvertUTF8toUTF16("subjectCol"), 0);
  EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->GetCellText(5, col, text));
  EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->GetCellText(-1, col, text));
}

TEST_F(ViewCommandTest, CellPropertiesInOrder) {
  db->SetStringProperty(keys[2], "keywords", "$label1 work");
  db->SetStringProperty(keys[2], "junkscore", "100");
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  nsCOMPtr<nsISupportsArray> props = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  ASSERT_TRUE(props);
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(NS_ConvertUTF8toUTF16("flaggedCol"), 0);
  // Row 2 is the message that is both read and flagged, so both properties must turn up.
  ASSERT_EQ(NS_OK, treeView->GetCellProperties(2, col, props));
  std::vector<std::string> names;
  uint32_t n = 0;
  props->Count(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsISupports> item;
    props->GetElementAt(i, getter_AddRefs(item));
    nsCOMPtr<nsIAtom> atom = do_QueryInterface(item);
    // Something that is not an atom still takes a place in the list, so the positions checked
    // below do not shift.
    names.push_back(atom ? std::string(atom->UTF8()) : std::string("?"));
  }
  // The tag colour atoms come from the tag service's colour of $label1.
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ("read", names[0]);
  EXPECT_EQ("offline", names[1]);
  EXPECT_EQ("none", names[2]);
  EXPECT_EQ("junk", names[3]);
  // The last three are counted from the end, because the number of tag colour atoms before them is
  // not fixed here.
  EXPECT_EQ("kw-$label1", names[names.size() - 3]);
  EXPECT_EQ("kw-work", names[names.size() - 2]);
  EXPECT_EQ("flagged", names.back());
}

// One motion from one starting row. The expected row also serves as the index into keys, which
// works because the view is flat and sorted by id.
struct NavCase {
  const char* name;
  nsMsgNavigationTypeValue motion;
  int32_t start;  // -1: no current row
  // Whether the search may go on from the first row after it has passed the last.
  bool wrap;
  int32_t row;    // expected; -1 for none
};

TEST_F(ViewCommandTest, NavigationFromFirstMiddleLastAndNone) {
  using namespace nsMsgNavigationType;
  // Rows 1 and 3 are unread and row 2 is flagged. Plain next and previous stop at the ends and
  // stay there, while unread and flagged searches answer none when nothing is left. With wrap,
  // next unread from row 3 passes 4 and 0 and finds 1. The "first" motions ignore the start, so
  // first flagged from row 4 is still 2.
  const NavCase kCases[] = {
      {"first from middle", firstMessage, 2, false, 0},
      {"next from none", nextMessage, -1, false, 0},
      {"next from last stays", nextMessage, 4, false, 4},
      {"previous from first stays", previousMessage, 0, false, 0},
      {"previous from middle", previousMessage, 2, false, 1},
      {"last", lastMessage, -1, false, 4},
      {"next unread from none", nextUnreadMessage, -1, false, 1},
      {"next unread from first", nextUnreadMessage, 0, false, 1},
      {"next unread from middle", nextUnreadMessage, 2, false, 3},
      {"next unread from last unread, no wrap", nextUnreadMessage, 3, false, -1},
      {"next unread from last unread, wrap", nextUnreadMessage, 3, true, 1},
      {"next unread from last row, wrap", nextUnreadMessage, 4, true, 1},
      {"first unread", firstUnreadMessage, 4, false, 1},
      {"previous unread from first", previousUnreadMessage, 0, false, -1},
      {"previous unread from last", previousUnreadMessage, 4, false, 3},
      {"previous unread from none", previousUnreadMessage, -1, false, -1},
      {"first flagged", firstFlagged, 4, false, 2},
      {"next flagged from first", nextFlagged, 0, false, 2},
      {"next flagged from the flagged row", nextFlagged, 2, false, -1},
      {"previous flagged from last", previousFlagged, 4, false, 2},
      {"previous flagged from first", previousFlagged, 0, false, -1},
      {"no motion", readMore, 1, false, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    selection->ClearSelection();
    selection->SetCurrentIndex(c.start);
    nsMsgKey key = 0xFFFFFFFF;
    nsMsgViewIndex row = 0xFFFFFFFF, threadRow = 0xFFFFFFFF;
    // Finding nothing is not an error: the call still succeeds and reports it through the row and
    // key.
    ASSERT_EQ(NS_OK, view->ViewNavigate(c.motion, &key, &row, &threadRow, c.wrap));
    // The cast makes the unsigned "no row" value compare equal to the -1 in the table.
    EXPECT_EQ(c.row, int32_t(row));
    // The sign is tested first, so that -1 is never used as an index into keys.
    EXPECT_EQ(c.row < 0 ? nsMsgKey_None : keys[c.row], key);
  }
  PRBool enabled = PR_TRUE;
  view->NavigateStatus(toggleSubthreadKilled, &enabled);
  EXPECT_FALSE(enabled);
  // Nothing lies before row 0, so the motion is disabled; from row 4 it can reach the unread row
  // 3.
  selection->SetCurrentIndex(0);
  view->NavigateStatus(previousUnreadMessage, &enabled);
  EXPECT_FALSE(enabled);
  selection->SetCurrentIndex(4);
  view->NavigateStatus(previousUnreadMessage, &enabled);
  EXPECT_TRUE(enabled);
}

TEST_F(ViewCommandTest, NextUnreadWithWrapFindingOnlyItselfIsNone) {
  Select({1});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::markMessagesRead));
  // Row 3 is now the only unread message. The wrapped search passes 4, 0, 1 and 2 and comes back
  // to its start, which must not count as a find.
  selection->SetCurrentIndex(3);
  // Starting from 0 rather than from the "none" values proves that ViewNavigate writes them.
  nsMsgKey key = 0;
  nsMsgViewIndex row = 0, threadRow = 0;
  ASSERT_EQ(NS_OK, view->ViewNavigate(nsMsgNavigationType::nextUnreadMessage, &key, &row, &threadRow, PR_TRUE));
  EXPECT_EQ(nsMsgViewIndex_None, row);
  EXPECT_EQ(nsMsgKey_None, key);
}

// A delete while one is still pending is refused as busy, not dropped while
// answering success; the pending state ends with OnDeleteCompleted.
TEST_F(ViewCommandTest, DeleteWhileDeletePendingIsBusy) {
  Select({0});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::deleteNoTrash));
  ASSERT_TRUE(SpinUntil([&] { return !Hdr(keys[0]); }, 10000));
  // The header has left the summary, yet the delete stays pending until the view is told that it
  // completed.
  EXPECT_TRUE(static_cast<nsMsgDBView*>(view.get())->DeleteInProgress());
  Select({0});
  EXPECT_EQ(NS_MSG_FOLDER_BUSY, view->DoCommand(nsMsgViewCommandType::deleteNoTrash));
  // Pending ends even when the delete is reported as not successful; otherwise the view would
  // refuse deletes from then on.
  ASSERT_EQ(NS_OK, view->OnDeleteCompleted(PR_FALSE));
  EXPECT_FALSE(static_cast<nsMsgDBView*>(view.get())->DeleteInProgress());
  nsMsgKey shown = nsMsgKey_None;
  // Asks which message is now in row 0, so that the wait below watches the one really deleted.
  view->GetKeyAt(0, &shown);
  Select({0});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::deleteNoTrash));
  ASSERT_TRUE(SpinUntil([&] { return !Hdr(shown); }, 10000));
}

// A classifier that keeps every request until the test lets it answer.
class LateJunkPlugin final : public nsIJunkMailPlugin {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Shutdown() override { return NS_OK; }
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  // Accepts the request but never calls the listener; only SetMessageClassification keeps requests
  // for later.
  NS_IMETHOD ClassifyMessage(const char*, nsIMsgWindow*, nsIJunkMailClassificationListener*) override {
    return NS_OK;
  }
  NS_IMETHOD ClassifyMessages(uint32_t, const char**, nsIMsgWindow*, nsIJunkMailClassificationListener*) override {
    return NS_OK;
  }
  NS_IMETHOD SetMessageClassification(const char* aURI, uint32_t, uint32_t aNew, nsIMsgWindow*,
                                      nsIJunkMailClassificationListener* aListener) override {
    // The address is copied into a string and the listener is held by a counted reference, so both
    // last until AnswerAll, however late it runs.
    pending.push_back({aURI, aNew, aListener});
    return NS_OK;
  }
  NS_IMETHOD GetUserHasClassified(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD ResetTrainingData() override { return NS_OK; }
  // Answers the requests, last first.
  void AnswerAll() {
    while (!pending.empty()) {
      Request r = pending.back();
      // Taken off the list before the listener is called, so that a request made from within the
      // callback cannot disturb this one. The loop then answers that new request as well.
      pending.pop_back();
      r.listener->OnMessageClassified(r.uri.c_str(), r.classification, r.classification == JUNK ? 100 : 0);
    }
  }
  struct Request {
    std::string uri;
    uint32_t classification;
    nsCOMPtr<nsIJunkMailClassificationListener> listener;
  };
  std::vector<Request> pending;

 private:
  // Private, so the object can be destroyed only through its reference count; hold it in an
  // nsCOMPtr, not on the stack.
  ~LateJunkPlugin() = default;
};
NS_IMPL_ISUPPORTS(LateJunkPlugin, nsIJunkMailPlugin, nsIMsgFilterPlugin)

// Junk marked by hand is acted on when the last verdict comes; rows move
// in between (new mail sorts above them), and the action must take the
// marked messages, not whatever now sits in their old rows.
TEST_F(ViewCommandTest, JunkActionTakesTheMarkedMessagesAfterRowsMoved) {
  nsCOMPtr<LateJunkPlugin> plugin = new LateJunkPlugin();
  nsCID cid = {0x6c1b3a2e, 0x51f0, 0x4d7a, {0x9e, 0x11, 0x2b, 0x8c, 0x44, 0x70, 0x1d, 0x93}};
  // Hands out the same plugin each time instead of a new one, so the requests the view makes land
  // in the list the test can see. The lambda's copy of the pointer keeps the plugin alive as long
  // as the factory.
  nsCOMPtr<nsIFactory> factory = new tw::TestFactory([plugin](nsISupports*, REFNSIID aIID, void** aResult) {
    return plugin->QueryInterface(aIID, aResult);
  });
  // Must be in place before the junk command runs, so that the view finds this classifier and not
  // the real one.
  tw::ScopedContract contract(cid, NS_JUNKMAILPLUGIN_CONTRACTID, factory);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  prefs->SetBoolPref("mail.spam.manualMark", PR_TRUE);
  prefs->SetIntPref("mail.spam.manualMarkMode", 1);  // delete
  server->SetIntValue("spamLevel", 100);
  Select({0, 1});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::junk));
  // Both verdicts are still outstanding, so the delete cannot have started yet.
  ASSERT_EQ(2u, plugin->pending.size());
  // The score is shown at once, without waiting for the classifier.
  EXPECT_EQ("100", Cell(1, "junkStatusCol"));
  // New mail with smaller keys is not possible in a file; sort instead, so
  // that the marked rows move.
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byId, nsMsgViewSortOrder::descending));
  plugin->AnswerAll();
  // Rows 0 and 1 now show keys[4] and keys[3]; those must stay.
  ASSERT_TRUE(SpinUntil([&] { return !Hdr(keys[0]) && !Hdr(keys[1]); }, 10000));
  // Checks every message that was not marked, including the two that took over the old rows.
  for (size_t i : {2u, 3u, 4u}) EXPECT_TRUE(Hdr(keys[i])) << i;
  // Preferences are shared by the whole process, so they are cleared here to keep manual marking
  // from affecting later tests.
  prefs->ClearUserPref("mail.spam.manualMark");
  prefs->ClearUserPref("mail.spam.manualMarkMode");
}

TEST_F(ViewCommandTest, CloseDropsPendingVerdicts) {
  nsCOMPtr<LateJunkPlugin> plugin = new LateJunkPlugin();
  nsCID cid = {0x7d2c4b3f, 0x62a1, 0x4e8b, {0xaf, 0x22, 0x3c, 0x9d, 0x55, 0x81, 0x2e, 0xa4}};
  nsCOMPtr<nsIFactory> factory = new tw::TestFactory([plugin](nsISupports*, REFNSIID aIID, void** aResult) {
    return plugin->QueryInterface(aIID, aResult);
  });
  tw::ScopedContract contract(cid, NS_JUNKMAILPLUGIN_CONTRACTID, factory);
  Select({1});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::junk));
  EXPECT_EQ(1u, static_cast<nsMsgDBView*>(view.get())->PendingJunkCount());
  // Close must forget the outstanding request itself; the plugin still holds its listener and will
  // call it below.
  view->Close();
  EXPECT_EQ(0u, static_cast<nsMsgDBView*>(view.get())->PendingJunkCount());
  plugin->AnswerAll();  // a late verdict after the close does nothing
  // The message must still be there after the late junk verdict.
  EXPECT_TRUE(Hdr(keys[1]));
}

}  // namespace
}  // namespace viewtest
