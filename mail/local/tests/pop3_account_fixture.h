// A POP3 account's server of the account manager over a scratch directory
// of real local folders.
#pragma once
#include <string>

#include "test_local_folder_fixture.h"

namespace lftest {

class Pop3AccountTest : public LocalFolderTest {
 protected:
  // Host and directory are named after aPrefix and a count of the calls.
  void SetUpAccount(const std::string& aPrefix) {
    static int sCount = 0;
    ++sCount;
    host = aPrefix + std::to_string(sCount) + ".example.org";
    dir = std::string(TW_TestProfileDir()) + "/" + aPrefix + "-" + std::to_string(sCount);
    am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(am);
    ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("alice"), nsCString(host.c_str()),
                                              NS_LITERAL_CSTRING("pop3"), getter_AddRefs(server)));
    nsCOMPtr<nsILocalFile> path;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(dir.c_str()), PR_TRUE, getter_AddRefs(path)));
    ASSERT_EQ(NS_OK, server->SetLocalPath(path));
    ASSERT_EQ(NS_OK, server->GetRootFolder(getter_AddRefs(root)));
    ASSERT_TRUE(root);
  }
};

}  // namespace lftest
