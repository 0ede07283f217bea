/*
 * Drives the search adapter for offline mail through a scope term, with fakes in place of the
 * folder, its summary and the session. A test builds an nsMsgSearchScopeTerm from a session, a
 * scope type and a folder, and must call InitializeAdapter before it can use mAdapter. Search then
 * opens the summary through SummaryFolder. Hits, pauses and resumes are recorded in FakeSession
 * and reparses in SummaryFolder, where the tests read them back.
 */
#include <vector>

#include "SearchTestUtils.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsMsgSearchAdapter.h"
#include "nsMsgSearchTerm.h"

namespace {

// The stubs come in layers, one include for each interface, so a fake on top overrides just the
// methods its test needs.
class AnnouncerStubs : public nsIMsgDatabase {
 public:
#include "nsIDBChangeAnnouncer_stubs.inc"
};
class DatabaseStubs : public AnnouncerStubs {
 public:
#include "nsIMsgDatabase_stubs.inc"
};

class FakeDatabase final : public DatabaseStubs {
 public:
  NS_DECL_ISUPPORTS
  std::vector<nsCOMPtr<nsISupports>> hdrs;
  int closes = 0;
  // Headers come out in the order of hdrs, so a test can tell which hit must be last.
  NS_IMETHOD EnumerateMessages(nsISimpleEnumerator** r) override { return NS_NewArrayEnumerator(r, hdrs); }
  NS_IMETHOD Close(PRBool) override {
    closes++;
    return NS_OK;
  }

 private:
  // Private, so nobody can delete the object directly or put it on the stack; it goes when Release
  // drops the last reference.
  ~FakeDatabase() override = default;
};
NS_IMPL_ISUPPORTS(FakeDatabase, nsIMsgDatabase)

class LocalStubs : public nsIMsgLocalMailFolder {
 public:
#include "nsIMsgLocalMailFolder_stubs.inc"
};

// A folder whose summary answers with a given status; as a local folder it
// records the reparses it is asked for.
class SummaryFolder final : public FolderStubs, public LocalStubs {
 public:
  NS_DECL_ISUPPORTS
  bool local = false;
  // Strong references keep each listener alive after Search returns, so a test can end the reparse
  // later by hand.
  std::vector<nsCOMPtr<nsIUrlListener>> reparses;
  // Borrowed pointers, kept only for comparison. Entry i belongs to the same call as reparses[i].
  std::vector<nsIMsgWindow*> reparseWindows;
  NS_IMETHOD ParseFolder(nsIMsgWindow* aWindow, nsIUrlListener* aListener) override {
    reparses.emplace_back(aListener);
    reparseWindows.push_back(aWindow);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult status = NS_OK;
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDb) override {
    *aInfo = nullptr;
    // A failing status gives null for both results and is returned unchanged, so a test can look
    // for the same code coming out of Search.
    if (NS_FAILED(status)) {
      *aDb = nullptr;
      return status;
    }
    // The caller gets its own reference; a null db is passed on as null, still with NS_OK.
    NS_IF_ADDREF(*aDb = db);
    return NS_OK;
  }
  NS_IMETHOD GetCharset(nsACString& r) override {
    r.Truncate();
    return NS_OK;
  }

 private:
  ~SummaryFolder() override = default;
};
// Written out by hand because the answer for nsIMsgLocalMailFolder depends on local: when it is
// false the query fails, although the class derives from that interface. Both bases lead to
// nsISupports, so the last entry has to name the path through nsIMsgFolder.
NS_IMPL_ADDREF(SummaryFolder)
NS_IMPL_RELEASE(SummaryFolder)
NS_INTERFACE_MAP_BEGIN(SummaryFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgFolder)
  NS_INTERFACE_MAP_ENTRY_CONDITIONAL(nsIMsgLocalMailFolder, local)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgFolder)
NS_INTERFACE_MAP_END

class SessionStubs : public nsIMsgSearchSession {
 public:
#include "nsIMsgSearchSession_stubs.inc"
};

// Collects the hits an adapter reports.
class FakeSession final : public SessionStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> hits;
  int pauses = 0;
  NS_IMETHOD AddSearchHit(nsIMsgDBHdr* aHdr, nsIMsgFolder*) override {
    nsCString subject;
    aHdr->GetSubject(getter_Copies(subject));
    hits.push_back(std::string(subject));
    return NS_OK;
  }
  NS_IMETHOD PauseSearch() override {
    pauses++;
    return NS_OK;
  }
  NS_IMETHOD ResumeSearch() override {
    resumes++;
    return NS_OK;
  }
  NS_IMETHOD GetWindow(nsIMsgWindow** aWindow) override {
    NS_IF_ADDREF(*aWindow = window);
    return NS_OK;
  }
  int resumes = 0;
  nsCOMPtr<nsIMsgWindow> window;

 private:
  ~FakeSession() override = default;
};
NS_IMPL_ISUPPORTS(FakeSession, nsIMsgSearchSession, nsISupportsWeakReference)

class OfflineSearch : public ::testing::Test {
 protected:
  void SetUp() override { SetUpSearchComponents(); }
};

TEST_F(OfflineSearch, SlicesReportHitsAndCloseTheSummary) {
  nsCOMPtr<FakeDatabase> db = new FakeDatabase();
  for (int i = 0; i < 1000; i++) {
    nsCOMPtr<FakeHdr> h = new FakeHdr();
    // Every tenth subject matches: 0, 10, up to 990, which makes 100 hits with "report 990" last.
    h->subject = (i % 10 == 0 ? "report " : "other ") + std::to_string(i);
    db->hdrs.push_back(nsCOMPtr<nsISupports>(static_cast<nsIMsgDBHdr*>(h.get())));
  }
  nsCOMPtr<SummaryFolder> folder = new SummaryFolder();
  folder->db = db;
  nsCOMPtr<FakeSession> session = new FakeSession();
  nsCOMPtr<nsISupportsArray> terms;
  NS_NewISupportsArray(getter_AddRefs(terms));
  terms->AppendElement(ParseTerm("subject,begins with,report"));
  nsCOMPtr<nsMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(session, nsMsgSearchScope::offlineMail, folder);
  ASSERT_EQ(NS_OK, scope->InitializeAdapter(terms));
  ASSERT_TRUE(scope->mAdapter);
  PRBool done = PR_FALSE;
  // The limit of 100 calls turns a search that never finishes into a failed check instead of a
  // hang.
  for (int slices = 0; !done && slices < 100; slices++) ASSERT_EQ(NS_OK, scope->mAdapter->Search(&done));
  EXPECT_TRUE(done);
  EXPECT_EQ(100u, session->hits.size());
  EXPECT_EQ(std::string("report 990"), session->hits.back());
  // However many slices ran, the summary is closed exactly once.
  EXPECT_EQ(1, db->closes);
}

// A stale summary ends the scope with no hits; a local folder is reparsed
// meanwhile, with the session paused until the reparse ends.
TEST_F(OfflineSearch, OutOfDateSummaryEndsTheScope) {
  struct Case {
    nsresult status;
    bool local;
  } cases[] = {{NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, true},
               {NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, true},
               {NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    nsCOMPtr<SummaryFolder> folder = new SummaryFolder();
    folder->status = c.status;
    folder->local = c.local;
    nsCOMPtr<FakeSession> session = new FakeSession();
    session->window = (new FakeWindow())->AsMsgWindow();
    nsCOMPtr<nsISupportsArray> terms;
    // The list stays empty because the summary fails to open before any term could matter.
    NS_NewISupportsArray(getter_AddRefs(terms));
    nsCOMPtr<nsMsgSearchScopeTerm> scope =
        new nsMsgSearchScopeTerm(session, nsMsgSearchScope::offlineMail, static_cast<nsIMsgFolder*>(folder.get()));
    ASSERT_EQ(NS_OK, scope->InitializeAdapter(terms));
    PRBool done = PR_FALSE;
    EXPECT_EQ(c.status, scope->mAdapter->Search(&done));
    EXPECT_TRUE(session->hits.empty());
    if (!c.local) {
      EXPECT_EQ(0, session->pauses);
      EXPECT_TRUE(folder->reparses.empty());
      // Without a reparse there is no listener to fire, so the checks below don't apply.
      continue;
    }
    EXPECT_EQ(1, session->pauses);
    // An ASSERT, since the lines below index element 0.
    ASSERT_EQ(1u, folder->reparses.size());
    EXPECT_EQ(session->window.get(), folder->reparseWindows[0]);
    EXPECT_EQ(0, session->resumes);
    // Plays the end of the reparse; the resume must come from this call and not earlier.
    folder->reparses[0]->OnStopRunningUrl(nullptr, NS_OK);
    EXPECT_EQ(1, session->resumes) << "the search goes on once the folder is parsed";
  }
}

// NS_OK alone doesn't promise an adapter: types 6 and 9 succeed and leave mAdapter null, while 1,
// 3 and 11 fail outright.
TEST_F(OfflineSearch, AdapterKinds) {
  nsCOMPtr<nsISupportsArray> terms;
  NS_NewISupportsArray(getter_AddRefs(terms));
  struct Case {
    nsMsgSearchScopeValue type;
    nsresult rv;
    bool adapter;
  } cases[] = {{0, NS_OK, true},  {4, NS_OK, true},  {6, NS_OK, false},         {9, NS_OK, false},
               {1, NS_ERROR_FAILURE, false}, {3, NS_ERROR_FAILURE, false}, {11, NS_ERROR_FAILURE, false}};
  for (const Case& c : cases) {
    nsCOMPtr<nsMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(nullptr, c.type, nullptr);
    EXPECT_EQ(c.rv, scope->InitializeAdapter(terms)) << c.type;
    EXPECT_EQ(c.adapter, bool(scope->mAdapter)) << c.type;
  }
  nsCOMPtr<nsMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(nullptr, 0, nullptr);
  nsCOMPtr<nsILocalFile> file;
  // With no folder to ask, the scope reports a null pointer error instead of a file.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, scope->GetMailFile(getter_AddRefs(file)));
}

}  // namespace
