// Fakes shared by the biff and purge tests: servers, folders, a captured
// log and the frozen clock around each test.
#pragma once

#include <gtest/gtest.h>

#include <prlog.h>
#include <functional>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsISpamSettings.h"
#include "nsIRDFNode.h"

// One list for all fakes, so the order of events across servers and folders can be compared.
extern std::vector<std::string> gEvents;

class StubServer : public nsIMsgIncomingServer {
 public:
  // The reference count lives at this level, so TestServer inherits it and declares none of its
  // own.
  NS_DECL_ISUPPORTS
#include "nsIMsgIncomingServer_stubs.inc"
 protected:
  // Not public, so a fake cannot be put on the stack or deleted directly; it goes away with its
  // last Release.
  virtual ~StubServer() = default;
};

class StubFolder : public nsIMsgFolder {
 public:
  // TestFolder overrides these three methods because its RDF base declares them a second time.
  NS_DECL_ISUPPORTS
#include "nsIMsgFolder_stubs.inc"
 protected:
  virtual ~StubFolder() = default;
};

class StubSpamSettings : public nsISpamSettings {
 public:
  NS_DECL_ISUPPORTS
#include "nsISpamSettings_stubs.inc"
 protected:
  virtual ~StubSpamSettings() = default;
};

// A folder, findable by its URI through the RDF service once registered.
class TestFolder final : public StubFolder, public nsIRDFResource {
 public:
  // Declares AddRef, Release and QueryInterface once for both bases, which would otherwise leave
  // them ambiguous or abstract.
  NS_DECL_ISUPPORTS_INHERITED
  TestFolder(const std::string& aUri, uint32_t aFlags = nsMsgFolderFlags::Mail) : mUri(aUri), mFlags(aFlags) {}
  NS_IMETHOD GetURI(nsACString& aURI) override;
  NS_IMETHOD GetFlags(uint32_t* aFlags) override;
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) override;
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD ListDescendants(nsISupportsArray* aDescendants) override;
  NS_IMETHOD GetStringProperty(const char* aName, nsACString& aValue) override;
  NS_IMETHOD SetStringProperty(const char* aName, const nsACString& aValue) override;
  NS_IMETHOD ApplyRetentionSettings() override;
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aWindow, PRBool aDeleteStorage, PRBool aIsMove,
                            nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) override;
  // nsIRDFResource
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) override;
  NS_IMETHOD GetValue(char** aValue) override;
  NS_IMETHOD GetValueUTF8(nsACString& aValue) override;
  NS_IMETHOD GetValueConst(const char** aValue) override;
  NS_IMETHOD Init(const char* aURI) override;
  NS_IMETHOD EqualsString(const char* aURI, PRBool* aResult) override;

  // Also identifies the folder in gEvents, as in "retention " followed by the URI.
  std::string mUri;
  uint32_t mFlags;
  // Not held: the server holds its root, the root its descendants.
  nsIMsgFolder* mParent = nullptr;
  // While this is null, GetServer fails. Once it is set, the test has to keep the server alive for
  // as long as the folder may be asked for it.
  nsIMsgIncomingServer* mServer = nullptr;
  // These references are strong, so a child must point back only through the raw mParent, or the
  // two would never be freed.
  std::vector<nsCOMPtr<nsIMsgFolder>> mDescendants;
  // Kept as text and returned unparsed, so a test can also supply a value that is not a proper
  // time.
  std::string mLastPurgeTime, mJunkPurgeTime;
  // Makes GetStringProperty fail for every name; writing a property still works.
  bool mPropertyFails = false;
  // Optional: called at the end of ApplyRetentionSettings if a test has set it.
  std::function<void()> mOnRetention;

 private:
  ~TestFolder() override = default;
};

// A server with what biff and purge ask of it.
class TestServer final : public StubServer {
 public:
  TestServer(const char* aKey, const char* aType = "pop3") : mKey(aKey), mType(aType) {}
  NS_IMETHOD GetKey(nsACString& aKey) override;
  NS_IMETHOD GetType(nsACString& aType) override;
  NS_IMETHOD GetRealHostName(nsACString& aHost) override;
  NS_IMETHOD GetDoBiff(PRBool* aValue) override;
  NS_IMETHOD GetBiffMinutes(int32_t* aMinutes) override;
  NS_IMETHOD GetServerBusy(PRBool* aBusy) override;
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) override;
  NS_IMETHOD GetPasswordPromptRequired(PRBool* aValue) override;
  NS_IMETHOD GetRootMsgFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aFolder) override;
  // Ignores the window, records the key and the minute, and returns mBiffResult.
  NS_IMETHOD PerformBiff(nsIMsgWindow* aWindow) override;
  NS_IMETHOD GetSpamSettings(nsISpamSettings** aSettings) override;
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override;
  NS_IMETHOD GetSearchScope(int32_t* aScope) override;

  // The key appears in biff events and is the first part of the host name, so servers used
  // together need different ones.
  std::string mKey, mType;
  int32_t mMinutes = 10;
  // The defaults describe an idle server with biff on that asks for no password, so a test only
  // has to change the condition it is about.
  bool mDoBiff = true, mBusy = false, mRequiresPassword = false, mPromptRequired = false, mCanSearch = true;
  nsresult mBiffResult = NS_OK;
  // The server owns its root folder, whose mServer points back without holding a reference.
  nsCOMPtr<nsIMsgFolder> mRoot;
  nsCOMPtr<nsISpamSettings> mSpam;
  // Takes precedence over mSpam: while it is set, GetSpamSettings fails even if settings are
  // present.
  bool mSpamFails = false;

 private:
  ~TestServer() override = default;
};

// Inherits reference counting unchanged from its stub, as it has just the one interface base.
class TestSpamSettings final : public StubSpamSettings {
 public:
  NS_IMETHOD GetLevel(int32_t* aValue) override;
  NS_IMETHOD GetPurge(PRBool* aValue) override;
  NS_IMETHOD GetPurgeInterval(int32_t* aValue) override;
  NS_IMETHOD GetSpamFolderURI(nsACString& aValue) override;
  // By default purging is on with an interval of 14; mFolderUri stays empty until a test names a
  // folder.
  int32_t mLevel = 100;
  bool mPurge = true;
  int32_t mInterval = 14;
  std::string mFolderUri;
};

// Minutes of the frozen clock since the test began.
int64_t MinutesSinceStart();

// Freezes the clock and sends the named log into a file of its own.
class TimerTest : public ::testing::Test {
 protected:
  // Has to be called before the code under test logs anything that LogText should find. Its
  // assertion ends only StartLog itself, and the test body goes on after a failure.
  void StartLog(PRLogModuleInfo* aModule);
  // Flushes and rereads the whole file each time, so it can be called repeatedly as a test
  // proceeds.
  std::string LogText();
  void SetUp() override;
  void TearDown() override;
  // Empty until StartLog is called, which tells TearDown that there is no file to delete.
  std::string mLogPath;
};

// Meant for use on LogText(), to check how often a message was logged and not just that it was.
int CountOf(const std::string& aText, const std::string& aWhat);
