#include <vector>

#include "SearchTestUtils.h"
#include "nsIWeakReference.h"
#include "nsMsgSearchAdapter.h"
#include "nsMsgSearchTerm.h"

namespace {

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
  NS_IMETHOD EnumerateMessages(nsISimpleEnumerator** r) override { return NS_NewArrayEnumerator(r, hdrs); }
  NS_IMETHOD Close(PRBool) override {
    closes++;
    return NS_OK;
  }

 private:
  ~FakeDatabase() override = default;
};
NS_IMPL_ISUPPORTS(FakeDatabase, nsIMsgDatabase)

// A folder whose summary answers with a given status.
class SummaryFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult status = NS_OK;
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDb) override {
    *aInfo = nullptr;
    if (NS_FAILED(status)) {
      *aDb = nullptr;
      return status;
    }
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
NS_IMPL_ISUPPORTS(SummaryFolder, nsIMsgFolder)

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
  for (int slices = 0; !done && slices < 100; slices++) ASSERT_EQ(NS_OK, scope->mAdapter->Search(&done));
  EXPECT_TRUE(done);
  EXPECT_EQ(100u, session->hits.size());
  EXPECT_EQ(std::string("report 990"), session->hits.back());
  EXPECT_EQ(1, db->closes);
}

TEST_F(OfflineSearch, OutOfDateSummaryEndsTheScope) {
  nsCOMPtr<SummaryFolder> folder = new SummaryFolder();
  folder->status = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
  nsCOMPtr<FakeSession> session = new FakeSession();
  nsCOMPtr<nsISupportsArray> terms;
  NS_NewISupportsArray(getter_AddRefs(terms));
  nsCOMPtr<nsMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(session, nsMsgSearchScope::offlineMail, folder);
  ASSERT_EQ(NS_OK, scope->InitializeAdapter(terms));
  PRBool done = PR_FALSE;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, scope->mAdapter->Search(&done));
  EXPECT_TRUE(session->hits.empty());
  EXPECT_EQ(1, session->pauses);
}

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
  EXPECT_EQ(NS_ERROR_NULL_POINTER, scope->GetMailFile(getter_AddRefs(file)));
}

}  // namespace
