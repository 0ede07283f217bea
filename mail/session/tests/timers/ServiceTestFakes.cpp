/*
 * Implements the fake server, folder and spam settings with which the timer tests surround the
 * code they check. Getters hand back public members that a test sets beforehand, while actions
 * such as biff, retention and deletion append a line to gEvents instead of doing any work. The
 * fixture freezes the clock and empties the event list before each test, so event times count in
 * minutes from zero. A test that wants the log text calls StartLog first and LogText afterwards.
 */
#include "ServiceTestFakes.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include "nsClock.h"
#include "nsIArray.h"
#include "nsIMsgDBHdr.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"

std::vector<std::string> gEvents;

NS_IMPL_ISUPPORTS(StubServer, nsIMsgIncomingServer)
NS_IMPL_ISUPPORTS(StubFolder, nsIMsgFolder)
NS_IMPL_ISUPPORTS(StubSpamSettings, nsISpamSettings)

namespace {
// Set in TimerTest::SetUp; until then MinutesSinceStart has no meaningful origin.
int64_t gStart = 0;
}

// The clock counts microseconds, 60000000 to the minute, and the division rounds down: 90 seconds
// give 1.
int64_t MinutesSinceStart() { return (TW_Now() - gStart) / 60000000; }

// The folder has two interface bases, and both must share the one reference count kept in
// StubFolder.
NS_IMPL_ADDREF_INHERITED(TestFolder, StubFolder)
NS_IMPL_RELEASE_INHERITED(TestFolder, StubFolder)
NS_IMETHODIMP TestFolder::QueryInterface(REFNSIID aIID, void** aResult) {
  // Only the RDF side is answered here. nsISupports goes on to StubFolder, so the object has a
  // single identity pointer whichever base is asked.
  if (aIID.Equals(NS_GET_IID(nsIRDFResource)) || aIID.Equals(NS_GET_IID(nsIRDFNode))) {
    AddRef();
    *aResult = static_cast<nsIRDFResource*>(this);
    return NS_OK;
  }
  return StubFolder::QueryInterface(aIID, aResult);
}
NS_IMETHODIMP TestFolder::GetURI(nsACString& aURI) {
  aURI.Assign(mUri.c_str());
  return NS_OK;
}
NS_IMETHODIMP TestFolder::GetFlags(uint32_t* aFlags) {
  *aFlags = mFlags;
  return NS_OK;
}
NS_IMETHODIMP TestFolder::GetParent(nsIMsgFolder** aParent) {
  // Assigns first and then adds a reference if the result is not null; a folder without a parent
  // gives null and still succeeds.
  NS_IF_ADDREF(*aParent = mParent);
  return NS_OK;
}
NS_IMETHODIMP TestFolder::GetServer(nsIMsgIncomingServer** aServer) {
  NS_IF_ADDREF(*aServer = mServer);
  // Unlike a missing parent, a missing server is reported as a failure.
  return mServer ? NS_OK : NS_ERROR_FAILURE;
}
NS_IMETHODIMP TestFolder::ListDescendants(nsISupportsArray* aDescendants) {
  // Appends the list just as the test filled it and does not descend into the folders.
  for (auto& f : mDescendants) aDescendants->AppendElement(f);
  return NS_OK;
}
NS_IMETHODIMP TestFolder::GetStringProperty(const char* aName, nsACString& aValue) {
  if (mPropertyFails) return NS_ERROR_FAILURE;
  std::string name(aName);
  if (name == "LastPurgeTime") aValue.Assign(mLastPurgeTime.c_str());
  else if (name == "curJunkFolderLastPurgeTime") aValue.Assign(mJunkPurgeTime.c_str());
  else return NS_ERROR_FAILURE;
  return NS_OK;
}
NS_IMETHODIMP TestFolder::SetStringProperty(const char* aName, const nsACString& aValue) {
  // Only the junk purge time can be written through the interface; mLastPurgeTime changes only
  // when a test sets it.
  if (std::string(aName) != "curJunkFolderLastPurgeTime") return NS_ERROR_FAILURE;
  mJunkPurgeTime = nsCString(aValue).get();
  gEvents.push_back("stamp " + mUri);
  return NS_OK;
}
NS_IMETHODIMP TestFolder::ApplyRetentionSettings() {
  gEvents.push_back("retention " + mUri);
  // Runs after the event is recorded, so a test can change state in the middle of a purge.
  if (mOnRetention) mOnRetention();
  return NS_OK;
}
// Removes nothing and records the call instead, naming only the flags that were set, for instance
// "delete URI [m1,m2] storage".
NS_IMETHODIMP TestFolder::DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aWindow, PRBool aDeleteStorage,
                                         PRBool aIsMove, nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) {
  uint32_t n = 0;
  aMessages->GetLength(&n);
  std::string ids;
  for (uint32_t i = 0; i < n; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    // An element that is not a message header leaves hdr null and shows up as "?" in the list.
    aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
    char* id = nullptr;
    if (hdr) hdr->GetMessageId(&id);
    ids += std::string(i ? "," : "") + (id ? id : "?");
    // GetMessageId hands over an allocated string, so it is freed once copied.
    nsMemory::Free(id);
  }
  gEvents.push_back("delete " + mUri + " [" + ids + "]" + (aWindow ? " window" : "") +
                    (aDeleteStorage ? " storage" : "") + (aIsMove ? " move" : "") + (aListener ? " listener" : "") +
                    (aAllowUndo ? " undo" : ""));
  return NS_OK;
}
// Compares canonical nsISupports pointers, since the addresses of this object's two bases differ.
NS_IMETHODIMP TestFolder::EqualsNode(nsIRDFNode* aNode, PRBool* aResult) {
  *aResult = SameCOMIdentity(aNode, static_cast<nsIRDFResource*>(this));
  return NS_OK;
}
// Copies size() + 1 bytes to include the terminator; the caller frees the copy.
NS_IMETHODIMP TestFolder::GetValue(char** aValue) {
  *aValue = static_cast<char*>(nsMemory::Clone(mUri.c_str(), mUri.size() + 1));
  return NS_OK;
}
NS_IMETHODIMP TestFolder::GetValueUTF8(nsACString& aValue) {
  aValue.Assign(mUri.c_str());
  return NS_OK;
}
// Lends out the folder's own buffer, which is valid only while the folder lives and mUri is
// unchanged.
NS_IMETHODIMP TestFolder::GetValueConst(const char** aValue) {
  *aValue = mUri.c_str();
  return NS_OK;
}
// The URI is fixed by the constructor, so a later Init is refused.
NS_IMETHODIMP TestFolder::Init(const char*) { return NS_ERROR_ALREADY_INITIALIZED; }
NS_IMETHODIMP TestFolder::EqualsString(const char* aURI, PRBool* aResult) {
  *aResult = mUri == aURI;
  return NS_OK;
}

NS_IMETHODIMP TestServer::GetKey(nsACString& aKey) {
  aKey.Assign(mKey.c_str());
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetType(nsACString& aType) {
  aType.Assign(mType.c_str());
  return NS_OK;
}
// Derived from the key, so servers with different keys have different hosts: "s1" gives
// "s1.example.org".
NS_IMETHODIMP TestServer::GetRealHostName(nsACString& aHost) {
  aHost.Assign((mKey + ".example.org").c_str());
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetDoBiff(PRBool* aValue) {
  *aValue = mDoBiff;
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetBiffMinutes(int32_t* aMinutes) {
  *aMinutes = mMinutes;
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetServerBusy(PRBool* aBusy) {
  *aBusy = mBusy;
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetServerRequiresPasswordForBiff(PRBool* aValue) {
  *aValue = mRequiresPassword;
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetPasswordPromptRequired(PRBool* aValue) {
  *aValue = mPromptRequired;
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetRootMsgFolder(nsIMsgFolder** aFolder) {
  NS_IF_ADDREF(*aFolder = mRoot);
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetRootFolder(nsIMsgFolder** aFolder) { return GetRootMsgFolder(aFolder); }
NS_IMETHODIMP TestServer::PerformBiff(nsIMsgWindow*) {
  // Recorded before the result is returned, so an attempt that a test makes fail still counts as
  // an event.
  gEvents.push_back("biff " + mKey + " at " + std::to_string(MinutesSinceStart()));
  return mBiffResult;
}
NS_IMETHODIMP TestServer::GetSpamSettings(nsISpamSettings** aSettings) {
  // A failing call is kept apart from a server without settings, which succeeds and returns null.
  if (mSpamFails) return NS_ERROR_FAILURE;
  NS_IF_ADDREF(*aSettings = mSpam);
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetCanSearchMessages(PRBool* aValue) {
  *aValue = mCanSearch;
  return NS_OK;
}
NS_IMETHODIMP TestServer::GetSearchScope(int32_t* aScope) {
  *aScope = 1;
  return NS_OK;
}

NS_IMETHODIMP TestSpamSettings::GetLevel(int32_t* aValue) {
  *aValue = mLevel;
  return NS_OK;
}
NS_IMETHODIMP TestSpamSettings::GetPurge(PRBool* aValue) {
  *aValue = mPurge;
  return NS_OK;
}
NS_IMETHODIMP TestSpamSettings::GetPurgeInterval(int32_t* aValue) {
  *aValue = mInterval;
  return NS_OK;
}
NS_IMETHODIMP TestSpamSettings::GetSpamFolderURI(nsACString& aValue) {
  aValue.Assign(mFolderUri.c_str());
  return NS_OK;
}

void TimerTest::SetUp() {
  // The clock must stand still before gStart is read, or the first minutes would be counted from a
  // moving origin.
  TW_FreezeClock();
  gStart = TW_Now();
  gEvents.clear();
}

void TimerTest::TearDown() {
  // Points the logger elsewhere before the file is unlinked, so later messages do not go to a
  // deleted file.
  PR_SetLogFile("/dev/null");
  TW_ThawClock();
  if (!mLogPath.empty()) unlink(mLogPath.c_str());
}

void TimerTest::StartLog(PRLogModuleInfo* aModule) {
  static int sCount = 0;
  // Process id and counter together keep parallel runs, and several logs in one run, from sharing
  // a file.
  mLogPath = "/tmp/tw-timer-test-" + std::to_string(getpid()) + "-" + std::to_string(++sCount) + ".log";
  // Raises the level in code, so the messages appear whatever the environment asks of the logger.
  aModule->level = PR_LOG_DEBUG;
  ASSERT_TRUE(PR_SetLogFile(mLogPath.c_str()));
}

std::string TimerTest::LogText() {
  // Messages may still sit in the logger's buffer, and the file would then read short.
  PR_LogFlush();
  std::ifstream in(mLogPath);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". aWhat must not be empty, as the
// search position would then stay where it is.
int CountOf(const std::string& aText, const std::string& aWhat) {
  int n = 0;
  for (size_t pos = aText.find(aWhat); pos != std::string::npos; pos = aText.find(aWhat, pos + aWhat.size())) ++n;
  return n;
}
