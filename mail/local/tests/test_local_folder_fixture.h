// A local folder tree on a real "none" server of the account manager, in
// a scratch directory of its own per test, with a window whose prompt
// records the alerts it is asked to show.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIDocShell.h"
#include "nsIFolderListener.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsISimpleEnumerator.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"
#include "tw_testing.h"

namespace lftest {

// The included text supplies the interface's methods inside the class body, so a derived prompt
// overrides just those it wants to record.
class StubPrompt : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};

class RecordingPrompt final : public StubPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Alert(const PRUnichar*, const PRUnichar* aText) override {
    // The text is copied into a std::string because the caller's buffer need not outlive the call.
    // nsDependentString expects a terminated, non-null string.
    alerts.push_back(NS_ConvertUTF16toUTF8(nsDependentString(aText)).get());
    return NS_OK;
  }
  // Answers every question with confirmAnswer.
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar* aText, PRBool* aResult) override {
    // The question is recorded whatever the answer will be, so a test can tell "asked and
    // declined" from "not asked".
    questions.push_back(NS_ConvertUTF16toUTF8(nsDependentString(aText)).get());
    *aResult = confirmAnswer;
    return NS_OK;
  }
  std::vector<std::string> alerts;
  std::vector<std::string> questions;
  // Declines unless a test sets it, so a question nobody expected does not let an operation go
  // ahead.
  PRBool confirmAnswer = PR_FALSE;

 private:
  // Private, so the object can only live on the heap and goes away through Release. The same holds
  // for the other recorders here.
  ~RecordingPrompt() = default;
};

class PromptDocShell final : public nsIDocShell {
 public:
  NS_DECL_ISUPPORTS
  explicit PromptDocShell(nsIPrompt* aPrompt) : mPrompt(aPrompt) {}
  // Code that wants to alert the user asks the window for its root doc shell and the shell for
  // nsIPrompt, and so ends at the recording prompt.
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    if (aIID.Equals(NS_GET_IID(nsIPrompt))) {
      // The caller receives a reference of its own and releases it, as with any XPCOM getter.
      NS_ADDREF(mPrompt.get());
      *aResult = mPrompt.get();
      return NS_OK;
    }
    // Other requests succeed only for the interfaces the object itself implements.
    return QueryInterface(aIID, aResult);
  }
  NS_IMETHOD GetDOMWindow(nsIDOMWindow** aWindow) override {
    *aWindow = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetWindowType(nsAString& aType) override {
    aType.Truncate();
    return NS_OK;
  }
  NS_IMETHOD Stop() override { return NS_OK; }
  NS_IMETHOD GetStopCount(uint32_t* aCount) override {
    *aCount = 0;
    return NS_OK;
  }

 private:
  ~PromptDocShell() = default;
  nsCOMPtr<nsIPrompt> mPrompt;
};

class StubFolderListener : public nsIFolderListener {
 public:
#include "nsIFolderListener_stubs.inc"
};

class StubWindow : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

class AlertWindow final : public StubWindow {
 public:
  NS_DECL_ISUPPORTS
  AlertWindow() : prompt(new RecordingPrompt()), mShell(new PromptDocShell(prompt)) {}
  NS_IMETHOD GetRootDocShell(nsIDocShell** aShell) override {
    // Assigns the out parameter and adds the caller's reference in one step.
    NS_ADDREF(*aShell = mShell);
    return NS_OK;
  }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override {
    *aFeedback = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetStopped(PRBool* aStopped) override {
    *aStopped = PR_FALSE;
    return NS_OK;
  }
  const std::vector<std::string>& Alerts() const { return prompt->alerts; }
  // Must stay declared before mShell: members are initialised in the order of declaration, and
  // mShell is built from this pointer.
  nsCOMPtr<RecordingPrompt> prompt;

 private:
  ~AlertWindow() = default;
  nsCOMPtr<nsIDocShell> mShell;
};

class RecordingUrlListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aExitCode) override {
    // Counted rather than flagged, so a test can tell one notification from two. Count and status
    // are set before onStop runs, so the callback already sees them.
    stops++;
    status = aExitCode;
    if (onStop) onStop();
    return NS_OK;
  }
  int stops = 0;
  nsresult status = NS_OK;
  // Runs inside the notification itself. Whatever it captures by reference must still be alive
  // when the stop arrives.
  std::function<void()> onStop;

 private:
  ~RecordingUrlListener() = default;
};

// A file that cannot be opened reads as an empty string, which lets a wait loop poll a file that
// is yet to appear. Use Exists to tell missing from empty.
inline std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole content. The stream is closed on return, so a folder or child process started
// next finds the text written out.
inline void WriteFile(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
}

// True for a directory as well as a file.
inline bool Exists(const std::string& aPath) {
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0;
}

inline unsigned ModeOf(const std::string& aPath) {
  struct stat st {};
  if (stat(aPath.c_str(), &st) != 0) return 0;
  // The mask drops the file type and keeps the permission, set-id and sticky bits. A missing file
  // gives 0.
  return unsigned(st.st_mode & 07777);
}

// What a reader must never change: the bytes, the size and the time.
struct FileMark {
  std::string bytes;
  // The -1 values stand for a file that could not be examined. A real size is at least 0, so such
  // a mark does not equal that of an existing file, though two marks of missing files are equal.
  off_t size = -1;
  int64_t mtimeNs = -1;
  // Compares every member, so both marks must be taken with the same aWithBytes.
  bool operator==(const FileMark&) const = default;
};
inline FileMark Mark(const std::string& aPath, bool aWithBytes = true) {
  FileMark mark;
  struct stat st {};
  if (stat(aPath.c_str(), &st) != 0) return mark;
  mark.size = st.st_size;
  // Whole nanoseconds, so a rewrite within the same second can show. 1767261600 s becomes
  // 1767261600000000000, well inside 64 signed bits.
  mark.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Reading can at most alter the access time, which the mark does not hold. Pass false for files
  // of several gigabytes.
  if (aWithBytes) mark.bytes = ReadFile(aPath);
  return mark;
}

inline std::string Utf8(const nsAString& aText) { return NS_ConvertUTF16toUTF8(aText).get(); }

// Collects the direct children with a strong reference to each, so the list stays usable if the
// tree changes afterwards. A failure to enumerate looks the same as having no children.
inline std::vector<nsCOMPtr<nsIMsgFolder>> Children(nsIMsgFolder* aFolder) {
  std::vector<nsCOMPtr<nsIMsgFolder>> result;
  nsCOMPtr<nsISimpleEnumerator> e;
  if (NS_FAILED(aFolder->GetSubFolders(getter_AddRefs(e))) || !e) return result;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(item);
    if (child) result.push_back(child);
  }
  return result;
}

inline std::set<std::string> ChildNames(nsIMsgFolder* aFolder) {
  std::set<std::string> names;
  for (const auto& child : Children(aFolder)) {
    nsString name;
    child->GetName(name);
    names.insert(Utf8(name));
  }
  // Being a set, this hides duplicates: two children of one name count once.
  return names;
}

inline nsCOMPtr<nsIMsgFolder> ChildNamed(nsIMsgFolder* aFolder, const char* aName) {
  for (const auto& child : Children(aFolder)) {
    nsString name;
    child->GetName(name);
    // An exact, case-sensitive match among the direct children. Null when there is none.
    if (Utf8(name) == aName) return child;
  }
  return nullptr;
}

// Keys (envelope offsets) of the summary's headers, ascending.
inline std::vector<nsMsgKey> Keys(nsIMsgDatabase* aDb) {
  std::vector<nsMsgKey> keys;
  // A null database gives no keys, so a failed open shows up as a mismatch in the caller's
  // comparison and not as a crash.
  if (aDb) aDb->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  return keys;
}

class LocalFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // gtest calls this once for each derived suite, but the modules belong to the process, so
    // later calls return at once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
  }

  void SetUp() override {
    // The account manager is a service shared by the tests of a process, so each test takes a new
    // number for its host and its directory: the first gets "lf1" and "local-1".
    static std::atomic<int> sCount{0};
    int n = ++sCount;
    host = "lf" + std::to_string(n);
    dir = std::string(TW_TestProfileDir()) + "/local-" + std::to_string(n);
    am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(am);
    ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), nsCString(host.c_str()),
                                              NS_LITERAL_CSTRING("none"), getter_AddRefs(server)));
    nsCOMPtr<nsILocalFile> path;
    // This only names the directory. A test calls MakeDir before it writes files there.
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(dir.c_str()), PR_TRUE, getter_AddRefs(path)));
    ASSERT_EQ(NS_OK, server->SetLocalPath(path));
    ASSERT_EQ(NS_OK, server->GetRootFolder(getter_AddRefs(root)));
    ASSERT_TRUE(root);
    window = new AlertWindow();
  }

  void TearDown() override {
    // TearDown also runs when an assertion stopped SetUp early, so root may still be null.
    if (root) root->Shutdown(PR_TRUE);
  }

  // Creates the tree's top directory and the files given before discovery.
  void MakeDir() { mkdir(dir.c_str(), 0700); }

  // A folder below the root, discovered from the disk.
  nsCOMPtr<nsIMsgFolder> Discover(const char* aName) {
    return ChildNamed(root, aName);
  }

  // The folder's summary, rebuilt from its mbox first when it has none.
  nsCOMPtr<nsIMsgDatabase> Ready(nsIMsgFolder* aFolder) {
    nsCOMPtr<nsIMsgLocalMailFolder> local = Local(aFolder);
    if (!local) return nullptr;
    nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
    nsCOMPtr<nsIMsgDatabase> db;
    nsresult rv = local->GetDatabaseWithReparse(listener, window, getter_AddRefs(db));
    // This code means that a rebuild has started and the listener will be told of its end. Any
    // other result is final, and db is returned as the call left it. After the wait the summary is
    // asked for again, since the first call could not hand it out. The result may be null, so
    // callers check it.
    if (rv == NS_ERROR_NOT_INITIALIZED) {
      SpinUntil([&] { return listener->stops > 0; }, 60000);
      db = nullptr;
      local->GetDatabaseWOReparse(getter_AddRefs(db));
    }
    return db;
  }

  static nsCOMPtr<nsIMsgLocalMailFolder> Local(nsIMsgFolder* aFolder) {
    // Another interface of the same object. Null for a folder that is not a local one.
    nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aFolder);
    return local;
  }

  std::string host, dir;
  nsCOMPtr<nsIMsgAccountManager> am;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCOMPtr<nsIMsgFolder> root;
  nsCOMPtr<AlertWindow> window;
};

// Three messages, with the offsets of their envelope lines.
inline const char kThreeMessages[] =
    "From alice@example.org Thu Jan  1 10:00:00 2026\n"
    "From: Alice <alice@example.org>\n"
    "Subject: one\n"
    "Message-ID: <one@example.org>\n"
    "Date: Thu, 1 Jan 2026 10:00:00 +0000\n"
    "\n"
    "first body\n"
    "\n"
    "From bob@example.org Thu Jan  1 11:00:00 2026\n"
    "From: Bob <bob@example.org>\n"
    "Subject: Re: two\n"
    "Message-ID: <two@example.org>\n"
    "Date: Thu, 1 Jan 2026 11:00:00 +0000\n"
    "\n"
    ">From the body, escaped\n"
    "\n"
    "From carol@example.org Thu Jan  1 12:00:00 2026\n"
    "From: Carol <carol@example.org>\n"
    "Subject: three\n"
    "Message-ID: <three@example.org>\n"
    "Date: Thu, 1 Jan 2026 12:00:00 +0000\n"
    "\n"
    "third body\n";

// Byte offsets of the lines that begin "From " after a line end (or at 0).
inline std::vector<nsMsgKey> EnvelopeOffsets(const std::string& aMbox) {
  std::vector<nsMsgKey> offsets;
  for (size_t at = 0; at < aMbox.size();) {
    // Looks at line starts only, so ">From the body" does not count. For kThreeMessages the result
    // is 0, 173 and 357.
    if (aMbox.compare(at, 5, "From ") == 0) offsets.push_back(nsMsgKey(at));
    size_t nl = aMbox.find('\n', at);
    // A last line without a line end has nothing after it.
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return offsets;
}

}  // namespace lftest
