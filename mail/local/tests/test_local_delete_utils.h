// Helpers of the tests that change local folders: rebuilding a summary
// and reading an mbox back with the summary driver.
#pragma once

#include <algorithm>
#include <filesystem>
#include "RunProgram.h"
#include "nsIAtom.h"
#include "test_local_folder_fixture.h"

namespace lftest {

// The folder's summary, rebuilt from its mbox first when it is missing or
// out of date.
inline nsCOMPtr<nsIMsgDatabase> RebuildSummary(nsIMsgFolder* aFolder, nsIMsgWindow* aWindow) {
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aFolder);
  if (!local) return nullptr;
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = local->GetDatabaseWithReparse(listener, aWindow, getter_AddRefs(db));
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    EXPECT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 20000));
    EXPECT_EQ(NS_OK, listener->status);
    db = nullptr;
    EXPECT_EQ(NS_OK, local->GetDatabaseWOReparse(getter_AddRefs(db)));
  }
  return db;
}

// The number of messages the summary driver lists for a copy of aMbox;
// -1 when it fails.
inline int DriverCount(const std::string& aMbox) {
  static int serial = 0;
  std::string copyDir = std::string(TW_TestProfileDir()) + "/driver-copy-" + std::to_string(++serial);
  std::filesystem::create_directories(copyDir);
  WriteFile(copyDir + "/box", aMbox);
  twtools::RunOptions options;
  options.timeoutSeconds = 60;
  twtools::RunResult run = twtools::Run({TW_MBOX_SUMMARY, "--list", copyDir + "/box"}, options);
  if (run.status != 0) return -1;
  return int(std::count(run.out.begin(), run.out.end(), '\n'));
}

// Counts a folder's "CompactCompleted" events.
class CompactEvents final : public StubFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnItemEvent(nsIMsgFolder*, nsIAtom* aEvent) override {
    nsCString name;
    aEvent->ToUTF8String(name);
    if (name.EqualsLiteral("CompactCompleted")) completed++;
    return NS_OK;
  }
  int completed = 0;

 private:
  ~CompactEvents() = default;
};

}  // namespace lftest
