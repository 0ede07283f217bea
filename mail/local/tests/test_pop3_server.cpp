// The POP3 incoming server's own state: UIDL letters queued and applied
// to popstate.dat or to the running connection, settings read through
// the server branch, deferral, and the "pop3" protocol information.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mbox_test_utils.h"
#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIPop3IncomingServer.h"
#include "nsIPop3Protocol.h"
#include "nsIPop3Service.h"
#include "nsMemory.h"
#include "nsPop3UidlState.h"
#include "nsServiceManagerUtils.h"

namespace fs = std::filesystem;

namespace {

// Stands in for a live connection: it copies each batch of marks it is handed into a public
// vector, so a test can read exactly what the server passed on.
class RecordingProtocol final : public nsIPop3Protocol {
 public:
  NS_DECL_ISUPPORTS
  std::vector<Pop3UidlMark> marks;
  NS_IMETHOD MarkMessages(const std::vector<Pop3UidlMark>* aMarks) override {
    marks.insert(marks.end(), aMarks->begin(), aMarks->end());
    return NS_OK;
  }
  NS_IMETHOD CheckMessage(const char*, PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }

 private:
  // Private because the object is reference counted: Release deletes it, so it has to live on the
  // heap behind an nsRefPtr and not on the stack.
  ~RecordingProtocol() = default;
};
NS_IMPL_ISUPPORTS(RecordingProtocol, nsIPop3Protocol)

class Pop3Server : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mboxtest::RegisterModules());
    static int n = 0;
    // The process ID keeps parallel test runs apart and the counter keeps the tests of one run
    // apart, so no test finds a popstate.dat left by another.
    dir = fs::temp_directory_path() / ("pop3-server-" + std::to_string(getpid()) + "-" + std::to_string(++n));
    fs::remove_all(dir);
    fs::create_directories(dir);
    nsresult rv;
    server = do_CreateInstance(NS_POP3INCOMINGSERVER_CONTRACTID, &rv);
    ASSERT_TRUE(server) << std::hex << unsigned(rv);
    base = do_QueryInterface(server);
    ASSERT_TRUE(base);
    // A key of its own per test keeps settings stored under one server from showing up in the
    // next.
    base->SetKey(nsCString(("pop3server" + std::to_string(getpid()) + "x" + std::to_string(n)).c_str()));
    base->SetHostName(NS_LITERAL_CSTRING("pop.example.org"));
    base->SetUsername(NS_LITERAL_CSTRING("alice"));
    nsCOMPtr<nsILocalFile> path;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(dir.c_str()), PR_TRUE, getter_AddRefs(path)));
    ASSERT_EQ(NS_OK, base->SetLocalPath(path));
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so base may still be null here.
    if (base) base->ClearAllValues();
    fs::remove_all(dir);
  }
  // Merges into what is on disk: the file is loaded, the given entries are put over it and the
  // whole list is written back, so UIDLs not named here keep their letters. Host and user have to
  // match those given in SetUp, or the server would look at another block.
  void WriteState(const std::vector<std::pair<std::string, char>>& aEntries) {
    Pop3UidlHostList list = Pop3LoadUidlState("pop.example.org", "alice", dir.string());
    for (const auto& [uidl, letter] : aEntries) Pop3PutUidl(list[0].table, uidl, letter, 1000);
    ASSERT_EQ(NS_OK, Pop3WriteUidlState(list, dir.string()));
  }
  // Reads the file afresh on each call, so it shows what was committed and not what the server
  // holds in memory. A UIDL with no entry gives 0.
  char Letter(const std::string& aUidl) {
    Pop3UidlHostList list = Pop3LoadUidlState("pop.example.org", "alice", dir.string());
    auto it = list[0].table.find(aUidl);
    return it == list[0].table.end() ? 0 : it->second.status;
  }
  fs::path dir;
  nsCOMPtr<nsIPop3IncomingServer> server;
  nsCOMPtr<nsIMsgIncomingServer> base;
};

}  // namespace

TEST_F(Pop3Server, QueuedMarksRewritePopstateWithoutAConnection) {
  WriteState({{"A", 'k'}, {"B", 'k'}, {"C", 'd'}});
  struct Case {
    const char* uidl;
    int32_t mark;
    char letter;
  };
  // Marks 1, 2 and 3 stand for the letters 'd', 'f' and 'k'. Each UIDL starts with a different
  // letter from the one expected, C for example going from 'd' to 'k', so a mark that was not
  // applied shows.
  const Case cases[] = {{"A", 1, 'd'}, {"B", 2, 'f'}, {"C", 3, 'k'}};
  // This only queues the marks; the file is rewritten by the MarkMessages call that follows.
  for (const Case& c : cases) ASSERT_EQ(NS_OK, server->AddUidlToMark(c.uidl, c.mark));
  ASSERT_EQ(NS_OK, server->MarkMessages());
  for (const Case& c : cases) EXPECT_EQ(c.letter, Letter(c.uidl)) << c.uidl;
  // The queue was emptied: a second call changes nothing.
  WriteState({{"A", 'k'}});
  ASSERT_EQ(NS_OK, server->MarkMessages());
  // A mark 1 still in the queue would have turned A into 'd' again.
  EXPECT_EQ('k', Letter("A"));
}

TEST_F(Pop3Server, MarksGoToTheRunningConnectionAndNotTheFile) {
  WriteState({{"A", 'k'}});
  nsRefPtr<RecordingProtocol> protocol = new RecordingProtocol();
  ASSERT_EQ(NS_OK, server->SetRunningProtocol(protocol));
  server->AddUidlToMark("A", 1);
  ASSERT_EQ(NS_OK, server->MarkMessages());
  ASSERT_EQ(1u, protocol->marks.size());
  EXPECT_EQ("A", protocol->marks[0].uidl);
  EXPECT_EQ('d', protocol->marks[0].status);
  // With a connection set, the mark reaches its recorder already translated from 1 to 'd', while
  // the letter on disk stays as WriteState left it.
  EXPECT_EQ('k', Letter("A"));
  // Detaches the recorder, so the server does not go on using it after the test.
  server->SetRunningProtocol(nullptr);
}

TEST_F(Pop3Server, SettingsAndOfflineLevel) {
  ASSERT_EQ(NS_OK, server->SetLeaveMessagesOnServer(PR_TRUE));
  PRBool leave = PR_FALSE;
  server->GetLeaveMessagesOnServer(&leave);
  EXPECT_TRUE(leave);
  PRBool value = PR_FALSE;
  // Reads the same setting by its stored name, which proves that the typed setter writes through
  // to "leave_on_server".
  base->GetBoolValue("leave_on_server", &value);
  EXPECT_TRUE(value);
  // A stored -1 reads as 0, while 0 and 10 come back unchanged. The start value -5 is none of the
  // expected results, so a getter that writes nothing fails the check.
  for (auto [stored, read] : {std::pair{-1, 0}, std::pair{0, 0}, std::pair{10, 10}}) {
    base->SetIntValue("offline_support_level", stored);
    int32_t level = -5;
    base->GetOfflineSupportLevel(&level);
    EXPECT_EQ(read, level) << stored;
  }
  uint32_t caps = 0;
  server->GetPop3CapabilityFlags(&caps);
  EXPECT_EQ(0x6aau, caps);
  nsCString store;
  base->GetLocalStoreType(store);
  EXPECT_EQ(std::string("mailbox"), store.get());
}

TEST_F(Pop3Server, DeferralHidesFiling) {
  // The three abilities have to agree, so one of them can answer for all. Each starts as false, so
  // a getter that leaves its result alone counts as a refusal.
  auto canFile = [&] {
    PRBool file = PR_FALSE, create = PR_FALSE, search = PR_FALSE;
    base->GetCanFileMessages(&file);
    base->GetCanCreateFolders(&create);
    base->GetCanSearchMessages(&search);
    EXPECT_EQ(file, create);
    EXPECT_EQ(file, search);
    return bool(file);
  };
  EXPECT_TRUE(canFile());
  ASSERT_EQ(NS_OK, server->SetDeferredToAccount(NS_LITERAL_CSTRING("account-elsewhere")));
  nsCString key;
  server->GetDeferredToAccount(key);
  EXPECT_EQ(std::string("account-elsewhere"), key.get());
  EXPECT_FALSE(canFile());
  // A deferral to an account that is not there has no delivery root.
  nsCOMPtr<nsIMsgFolder> root;
  EXPECT_TRUE(NS_FAILED(base->GetRootMsgFolder(getter_AddRefs(root))));
  EXPECT_EQ(NS_ERROR_FAILURE, base->PerformBiff(nullptr));
  // An empty key ends the deferral, and filing is possible again without a new server object.
  ASSERT_EQ(NS_OK, server->SetDeferredToAccount(EmptyCString()));
  EXPECT_TRUE(canFile());
}

TEST(Pop3ProtocolInfo, Answers) {
  ASSERT_TRUE(mboxtest::RegisterModules());
  nsresult rv;
  nsCOMPtr<nsIMsgProtocolInfo> info = do_GetService(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "pop3", &rv);
  ASSERT_TRUE(info) << std::hex << unsigned(rv);
  int32_t port = 0;
  // The first argument asks for the secure port: 995 for POP3 over TLS, 110 for plain POP3.
  info->GetDefaultServerPort(PR_TRUE, &port);
  EXPECT_EQ(995, port);
  info->GetDefaultServerPort(PR_FALSE, &port);
  EXPECT_EQ(110, port);
  nsIID* iid = nullptr;
  ASSERT_EQ(NS_OK, info->GetServerIID(&iid));
  EXPECT_TRUE(iid->Equals(NS_GET_IID(nsIPop3IncomingServer)));
  // The IID is a copy allocated for the caller, who has to free it.
  NS_Free(iid);
  PRBool b = PR_FALSE;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, info->GetCanDelete(nullptr));
  info->GetCanDelete(&b);
  EXPECT_TRUE(b);
  // One object serves both contract IDs.
  nsCOMPtr<nsIPop3Service> service = do_QueryInterface(info);
  EXPECT_TRUE(service);
}
