// A real local folder (a "none" server of the account manager over a
// scratch directory) whose mbox the test writes, its summary rebuilt as a
// folder does, and a view opened on it with the headless tree and
// selection attached and fakes of the front end's messenger, window and
// command updater.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsHeadlessTreeBoxObject.h"
#include "nsIDBFolderInfo.h"
#include "nsIMessenger.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDBView.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgThread.h"
#include "nsIMsgWindow.h"
#include "nsISimpleEnumerator.h"
#include "nsITreeSelection.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsMemory.h"
#include "nsMsgDBView.h"
#include "nsMsgViewsModule.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"
#include "tw_testing.h"

namespace viewtest {

class StubMessenger : public nsIMessenger {
 public:
#include "nsIMessenger_stubs.inc"
};

// Records what the view asks to show.
class RecordingMessenger final : public StubMessenger {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenURL(const nsACString& aURL) override {
    opened.push_back(aURL);
    return NS_OK;
  }
  NS_IMETHOD LoadURL(nsIDOMWindow*, const nsACString& aURL) override {
    loaded.push_back(aURL);
    return NS_OK;
  }
  NS_IMETHOD GetNavigateHistory(int32_t* aPos, uint32_t* aCount, char*** aHistory) override {
    *aPos = 0;
    *aCount = 0;
    if (aHistory) *aHistory = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetNavigatePos(int32_t* aPos) override {
    *aPos = 0;
    return NS_OK;
  }
  std::vector<std::string> opened, loaded;

 private:
  ~RecordingMessenger() = default;
};

class StubWindow : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

class QuietWindow final : public StubWindow {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override {
    *aFeedback = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetStopped(PRBool* aStopped) override {
    *aStopped = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetRootDocShell(nsIDocShell** aShell) override {
    *aShell = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetWindowCommands(nsIMsgWindowCommands** aCommands) override {
    *aCommands = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetOpenFolder(nsIMsgFolder*) override { return NS_OK; }

 private:
  ~QuietWindow() = default;
};

class StubUpdater : public nsIMsgDBViewCommandUpdater {
 public:
#include "nsIMsgDBViewCommandUpdater_stubs.inc"
};

class RecordingUpdater final : public StubUpdater {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD UpdateCommandStatus() override {
    statusUpdates++;
    return NS_OK;
  }
  NS_IMETHOD DisplayMessageChanged(nsIMsgFolder*, const nsAString& aSubject, const nsACString&) override {
    subjects.push_back(NS_ConvertUTF16toUTF8(aSubject).get());
    return NS_OK;
  }
  NS_IMETHOD UpdateNextMessageAfterDelete() override {
    nextAfterDelete++;
    return NS_OK;
  }
  int statusUpdates = 0, nextAfterDelete = 0;
  std::vector<std::string> subjects;

 private:
  ~RecordingUpdater() = default;
};

class DoneListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult) override {
    stops++;
    return NS_OK;
  }
  int stops = 0;

 private:
  ~DoneListener() = default;
};

// One message of a test mbox.
struct Msg {
  std::string from = "Alice <alice@example.org>";
  std::string to = "Bob <bob@example.org>";
  std::string subject = "hello";
  std::string date = "Thu, 1 Jan 2026 10:00:00 +0000";
  std::string id;          // Message-ID without brackets; made from the index when empty
  std::string references;  // ids without brackets, space-separated
  std::string status = "0000";  // X-Divovid-Status in hex
  std::string priority;    // X-Priority value
  std::string body = "body\n";
};

std::string MakeMbox(const std::vector<Msg>& aMsgs);
// Offsets of the envelope lines (the message keys).
std::vector<nsMsgKey> EnvelopeOffsets(const std::string& aMbox);

struct Row {
  nsMsgKey key;
  uint32_t flags;
  int32_t level;
  bool operator==(const Row&) const = default;
};

class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Writes the folder file and rebuilds its summary.
  void MakeFolder(const std::vector<Msg>& aMsgs, const char* aName = "msgs");
  // A view of the given type opened on the folder, tree and selection attached.
  nsCOMPtr<nsIMsgDBView> OpenView(const char* aType, nsMsgViewSortTypeValue aSort, nsMsgViewSortOrderValue aOrder,
                                  nsMsgViewFlagsTypeValue aFlags, nsresult* aRv = nullptr);
  void CloseView();

  int32_t RowCount();
  std::vector<Row> Rows();
  std::vector<nsMsgKey> RowKeys();
  std::string Cell(int32_t aRow, const char* aColumn);
  std::vector<std::string> Column(const char* aColumn);
  void Select(std::initializer_list<int32_t> aRows);
  nsCOMPtr<nsIMsgDBHdr> Hdr(nsMsgKey aKey);
  // Adds a header to the summary as new mail does (listeners told).
  nsCOMPtr<nsIMsgDBHdr> AddHeader(nsMsgKey aKey, const char* aSubject, uint32_t aDate, nsMsgKey aParent = nsMsgKey_None,
                                  uint32_t aFlags = 0);
  std::vector<nsTreeBoxCall> TreeCalls() { return tree->TakeCalls(); }

  std::string dir, host, mbox;
  std::vector<nsMsgKey> keys;
  nsCOMPtr<nsIMsgAccountManager> am;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCOMPtr<nsIMsgFolder> root, folder;
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIMsgDBView> view;
  nsCOMPtr<nsITreeView> treeView;
  nsCOMPtr<nsHeadlessTreeBoxObject> tree;
  nsCOMPtr<nsITreeSelection> selection;
  nsCOMPtr<RecordingMessenger> messenger;
  nsCOMPtr<QuietWindow> window;
  nsCOMPtr<RecordingUpdater> updater;
};

}  // namespace viewtest
