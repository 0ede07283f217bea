// The account manager's exit clean-up on real local folders: the trash of
// a server that asks for it is emptied, others and every server while
// offline are left alone.
#include "nsIIOService.h"
#include "test_local_delete_utils.h"

namespace lftest {
namespace {

class ExitCleanupTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    MakeDir();
    WriteFile(dir + "/Trash", kThreeMessages);
    trash = Discover("Trash");
    ASSERT_TRUE(trash);
    ASSERT_TRUE(RebuildSummary(trash, window));
    ASSERT_EQ(3u, Keys(RebuildSummary(trash, window)).size());
    trash->SetFlag(nsMsgFolderFlags::Trash);  // the rebuilt summary starts without it
  }
  void TearDown() override {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    if (io) io->SetOffline(PR_FALSE);
    server->SetEmptyTrashOnExit(PR_FALSE);
    trash = nullptr;
    LocalFolderTest::TearDown();
  }
  nsCOMPtr<nsIMsgFolder> trash;
};

TEST_F(ExitCleanupTest, TrashIsEmptiedOnlyWhereAskedAndOnline) {
  struct Case {
    bool emptyOnExit;
    bool offline;
    bool emptied;
  } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.emptyOnExit ? "asked" : "not asked") + (c.offline ? ", offline" : ", online"));
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    ASSERT_TRUE(io);
    ASSERT_EQ(NS_OK, io->SetOffline(c.offline ? PR_TRUE : PR_FALSE));
    ASSERT_EQ(NS_OK, server->SetEmptyTrashOnExit(c.emptyOnExit ? PR_TRUE : PR_FALSE));
    EXPECT_EQ(NS_OK, am->CleanupOnExit());
    EXPECT_EQ(c.emptied ? std::string() : std::string(kThreeMessages), ReadFile(dir + "/Trash"));
  }
}

}  // namespace
}  // namespace lftest
