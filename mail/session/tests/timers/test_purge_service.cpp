// The purge service on the frozen clock with fake servers, folders, an
// account manager and a search session.
#include <gtest/gtest.h>

#include "ServiceTestFakes.h"
#include "nsClock.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgPurgeService.h"
#include "nsServiceManagerUtils.h"

namespace {

// Base for the fake account manager. The included file sits inside the class body and supplies the
// rest of the interface, so the subclass overrides just the call the tests depend on. The other
// Stubs classes below follow the same pattern.
class AccountManagerStubs : public nsIMsgAccountManager {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgAccountManager_stubs.inc"
 protected:
  // The destructor is protected because the reference count owns the object, and virtual because
  // Release is implemented in this class and deletes subclass objects through it.
  virtual ~AccountManagerStubs() = default;
};
NS_IMPL_ISUPPORTS(AccountManagerStubs, nsIMsgAccountManager)

std::vector<nsCOMPtr<nsIMsgIncomingServer>> gServers;

class AccountManager final : public AccountManagerStubs {
 public:
  // A new array is built from gServers on each call, so servers a test adds between two passes are
  // seen by the second. Their order in gServers gives the index that the purge log prints in
  // brackets. forget hands the array's reference to the caller.
  NS_IMETHOD GetAllServers(nsIArray** aServers) override {
    nsCOMPtr<nsIMutableArray> array;
    NS_NewArray(getter_AddRefs(array));
    for (auto& s : gServers) array->AppendElement(s, PR_FALSE);
    array.forget(aServers);
    return NS_OK;
  }
};
// Defines AccountManagerConstructor, the factory function that the kFakes table names.
NS_GENERIC_FACTORY_CONSTRUCTOR(AccountManager)

class ProtocolInfoStubs : public nsIMsgProtocolInfo {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgProtocolInfo_stubs.inc"
 protected:
  virtual ~ProtocolInfoStubs() = default;
};
// This class is registered as it stands, without a subclass: the tests need a protocol info to
// exist for a server type and set nothing on it.
NS_IMPL_ISUPPORTS(ProtocolInfoStubs, nsIMsgProtocolInfo)
NS_GENERIC_FACTORY_CONSTRUCTOR(ProtocolInfoStubs)

class HdrStubs : public nsIMsgDBHdr {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgDBHdr_stubs.inc"
 protected:
  virtual ~HdrStubs() = default;
};
NS_IMPL_ISUPPORTS(HdrStubs, nsIMsgDBHdr)

char* Dup(const std::string& aText) {
  // The copy includes the terminating zero, hence size + 1, and comes from the XPCOM allocator
  // because the receiver of such an out string frees it there.
  return static_cast<char*>(nsMemory::Clone(aText.c_str(), aText.size() + 1));
}

// A message header with an id and a junk score. A null score stands for a message that was never
// scored and reads back as an empty string, as does any property other than junkscore.
class Hdr final : public HdrStubs {
 public:
  Hdr(const char* aId, const char* aJunkScore) : mId(aId), mScore(aJunkScore) {}
  NS_IMETHOD GetMessageId(char** aId) override {
    *aId = Dup(mId);
    return NS_OK;
  }
  NS_IMETHOD GetSubject(char** aSubject) override {
    *aSubject = Dup("subject of " + mId);
    return NS_OK;
  }
  NS_IMETHOD GetAuthor(char** aAuthor) override {
    *aAuthor = Dup("someone");
    return NS_OK;
  }
  NS_IMETHOD GetStringProperty(const char* aName, char** aValue) override {
    *aValue = Dup(std::string(aName) == "junkscore" && mScore ? mScore : "");
    return NS_OK;
  }
  std::string mId;
  // Borrowed, not copied: the text must outlive the header. The tests pass string literals or
  // null.
  const char* mScore;
};

class SearchValueStubs : public nsIMsgSearchValue {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgSearchValue_stubs.inc"
 protected:
  virtual ~SearchValueStubs() = default;
};
NS_IMPL_ISUPPORTS(SearchValueStubs, nsIMsgSearchValue)

class SearchValue final : public SearchValueStubs {
 public:
  NS_IMETHOD SetAttrib(nsMsgSearchAttribValue aAttrib) override {
    mAttrib = aAttrib;
    return NS_OK;
  }
  NS_IMETHOD SetAge(int32_t aAge) override {
    mAge = aAge;
    return NS_OK;
  }
  // -1 marks a value that was not set, so a forgotten call shows up in the event text of
  // AppendTerm.
  int32_t mAttrib = -1, mAge = -1;
};

class SearchTermStubs : public nsIMsgSearchTerm {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgSearchTerm_stubs.inc"
 protected:
  virtual ~SearchTermStubs() = default;
};
NS_IMPL_ISUPPORTS(SearchTermStubs, nsIMsgSearchTerm)

class SearchTerm final : public SearchTermStubs {
 public:
  NS_IMETHOD GetValue(nsIMsgSearchValue** aValue) override {
    // The same value object is handed out each time, with a reference added for the caller.
    // AppendTerm can therefore read what the service wrote into it.
    NS_ADDREF(*aValue = mValue);
    return NS_OK;
  }
  NS_IMETHOD SetValue(nsIMsgSearchValue* aValue) override {
    // Nothing is stored here. The call just records whether the value handed back is the one
    // GetValue gave out; if it is not, AppendTerm adds "unset" to its event.
    mValueSet = SameCOMIdentity(aValue, static_cast<nsIMsgSearchValue*>(mValue.get()));
    return NS_OK;
  }
  NS_IMETHOD SetAttrib(nsMsgSearchAttribValue aAttrib) override {
    mAttrib = aAttrib;
    return NS_OK;
  }
  NS_IMETHOD SetOp(nsMsgSearchOpValue aOp) override {
    mOp = aOp;
    return NS_OK;
  }
  NS_IMETHOD SetBooleanAnd(PRBool aAnd) override {
    mAnd = aAnd;
    return NS_OK;
  }
  nsRefPtr<SearchValue> mValue = new SearchValue();
  bool mValueSet = false;
  int32_t mAttrib = -1, mOp = -1;
  // An int rather than a bool, so that -1 (not called) differs from 0 (called with false). The
  // expected event contains "and 0".
  int mAnd = -1;
};

class SearchSessionStubs : public nsIMsgSearchSession {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgSearchSession_stubs.inc"
 protected:
  virtual ~SearchSessionStubs() = default;
};
NS_IMPL_ISUPPORTS(SearchSessionStubs, nsIMsgSearchSession)

class SearchSession;
// The session created last, without a reference to it. It stays valid only while someone else
// holds the session. Tests reset it to null and later take null to mean that no new search session
// was created.
SearchSession* gLastSession = nullptr;
// When set, Search reports failure to its caller, as a search that could not start would.
bool gSearchFails = false;

class SearchSession final : public SearchSessionStubs {
 public:
  SearchSession() { gLastSession = this; }
  NS_IMETHOD RegisterListener(nsIMsgSearchNotify* aListener) override {
    mListener = aListener;
    return NS_OK;
  }
  NS_IMETHOD UnregisterListener(nsIMsgSearchNotify*) override {
    // The event lets a test check that the listener is released at the end of a search, and in
    // which order relative to the delete.
    gEvents.push_back("unregistered");
    mListener = nullptr;
    return NS_OK;
  }
  NS_IMETHOD AddScopeTerm(nsMsgSearchScopeValue aScope, nsIMsgFolder* aFolder) override {
    nsCString uri;
    aFolder->GetURI(uri);
    gEvents.push_back("scope " + std::to_string(aScope) + " " + uri.get());
    return NS_OK;
  }
  NS_IMETHOD CreateTerm(nsIMsgSearchTerm** aTerm) override {
    // The session keeps one reference in mTerm and gives the caller another.
    mTerm = new SearchTerm();
    NS_ADDREF(*aTerm = mTerm);
    return NS_OK;
  }
  NS_IMETHOD AppendTerm(nsIMsgSearchTerm* aTerm) override {
    // The cast holds because the terms appended here come from CreateTerm. The event spells out
    // the whole term, for example "term attrib 11 op 13 and 0 value 11 age 30", so one string
    // comparison checks all its settings.
    auto* t = static_cast<SearchTerm*>(aTerm);
    gEvents.push_back("term attrib " + std::to_string(t->mAttrib) + " op " + std::to_string(t->mOp) + " and " +
                      std::to_string(t->mAnd) + " value " + std::to_string(t->mValue->mAttrib) + " age " +
                      std::to_string(t->mValue->mAge) + (t->mValueSet ? "" : " unset"));
    return NS_OK;
  }
  NS_IMETHOD Search(nsIMsgWindow* aWindow) override {
    // No listener is called from here. A started search stays in progress until the test itself
    // calls OnSearchHit and OnSearchDone on mListener, which lets a test run further passes in
    // between.
    gEvents.push_back(std::string("search") + (aWindow ? " window" : ""));
    return gSearchFails ? NS_ERROR_FAILURE : NS_OK;
  }
  nsCOMPtr<nsIMsgSearchNotify> mListener;
  nsRefPtr<SearchTerm> mTerm;
};
NS_GENERIC_FACTORY_CONSTRUCTOR(SearchSession)

const nsModuleComponentInfo kFakes[] = {
    {"purge test account manager", {0x3e9a5c21, 0x77b0, 0x4d1f, {0x8a, 0x40, 0x5b, 0x0d, 0xe2, 0x91, 0x6c, 0x13}},
     NS_MSGACCOUNTMANAGER_CONTRACTID, AccountManagerConstructor, nullptr, nullptr},
    {"purge test pop3 info", {0x3e9a5c22, 0x77b0, 0x4d1f, {0x8a, 0x40, 0x5b, 0x0d, 0xe2, 0x91, 0x6c, 0x13}},
     NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "pop3", ProtocolInfoStubsConstructor, nullptr, nullptr},
    {"purge test imap info", {0x3e9a5c23, 0x77b0, 0x4d1f, {0x8a, 0x40, 0x5b, 0x0d, 0xe2, 0x91, 0x6c, 0x13}},
     NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "imap", ProtocolInfoStubsConstructor, nullptr, nullptr},
    {"purge test search session", {0x3e9a5c24, 0x77b0, 0x4d1f, {0x8a, 0x40, 0x5b, 0x0d, 0xe2, 0x91, 0x6c, 0x13}},
     NS_MSGSEARCHSESSION_CONTRACTID, SearchSessionConstructor, nullptr, nullptr},
};
// Puts the fakes behind the contract ids under which the service looks up its helpers. Protocol
// infos exist for pop3 and imap only; a server of another type, such as "weird", finds none.
const nsModuleInfo kFakeModule = {"purge test fakes", kFakes, NS_MODULE_COUNT(kFakes), nullptr};

nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

// The time that many minutes before now, in the text form the service stores on folders. It uses
// the service's own formatter, so the result can be compared with a stamp directly: Ago(0) is a
// stamp written at this moment.
std::string Ago(int aMinutes) {
  nsCString text;
  MsgFormatPurgeTime(TW_Now() - int64_t(aMinutes) * 60000000LL, text);
  return text.get();
}

// Sets up a purge service with known intervals and no servers. Init is left to the tests: many
// call PerformPurge directly for a single pass, and those about the timer call Init and move the
// clock.
class PurgeTest : public TimerTest {
 protected:
  void SetUp() override {
    // The fixture is built anew for each test, but the module registration lasts for the process,
    // so a static flag keeps it to one time.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFakeModule));
      registered = true;
    }
    TimerTest::SetUp();
    StartLog(PurgeLogModule());
    gServers.clear();
    gLastSession = nullptr;
    gSearchFails = false;
    // The intervals these tests count in, whatever the shipped defaults say.
    Prefs()->SetIntPref("mail.purge.timer_interval", 5);
    Prefs()->SetIntPref("mail.purge.min_delay", 480);
    mRdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    ASSERT_TRUE(mRdf);
    mPurge = new nsMsgPurgeService();
  }
  void TearDown() override {
    mPurge->Shutdown();
    mPurge = nullptr;
    // The RDF service outlives the test. Without this a later test that uses the same URI could be
    // given a folder from an earlier one.
    for (auto& f : mRegistered) mRdf->UnregisterResource(f);
    mRegistered.clear();
    gServers.clear();
    Prefs()->ClearUserPref("mail.purge.min_delay");
    Prefs()->ClearUserPref("mail.purge.timer_interval");
    TimerTest::TearDown();
  }
  // A server with a junk folder that the RDF service finds by its URI.
  nsRefPtr<TestServer> AddServer(const char* aKey, const char* aType = "pop3") {
    nsRefPtr<TestServer> server = new TestServer(aKey, aType);
    std::string base = std::string(aType) + "://" + aKey;
    nsRefPtr<TestFolder> root = new TestFolder(base);
    root->mServer = server.get();
    nsRefPtr<TestFolder> junk = new TestFolder(base + "/Junk", nsMsgFolderFlags::Junk | nsMsgFolderFlags::Mail);
    junk->mParent = root.get();
    junk->mServer = server.get();
    root->mDescendants.push_back(junk.get());
    nsCOMPtr<nsIRDFResource> resource = static_cast<nsIRDFResource*>(junk.get());
    // PR_TRUE lets the new folder replace a resource already registered under the same URI.
    mRdf->RegisterResource(resource, PR_TRUE);
    mRegistered.push_back(resource);
    nsRefPtr<TestSpamSettings> spam = new TestSpamSettings();
    // The spam settings name the junk folder by URI alone, so the service has to find the folder
    // through the registration above.
    spam->mFolderUri = junk->mUri;
    server->mRoot = root.get();
    server->mSpam = spam.get();
    gServers.push_back(server.get());
    return server;
  }
  static TestFolder* Root(TestServer* aServer) { return static_cast<TestFolder*>(aServer->mRoot.get()); }
  static TestFolder* Junk(TestServer* aServer) {
    // Relies on the junk folder being the first descendant. Once a test has inserted a folder
    // before it, this returns that other folder.
    return static_cast<TestFolder*>(Root(aServer)->mDescendants[0].get());
  }
  static TestSpamSettings* Spam(TestServer* aServer) { return static_cast<TestSpamSettings*>(aServer->mSpam.get()); }

  nsCOMPtr<nsIRDFService> mRdf;
  std::vector<nsCOMPtr<nsIRDFResource>> mRegistered;
  nsRefPtr<nsMsgPurgeService> mPurge;
};

TEST_F(PurgeTest, ZeroOrNonsensePreferencesKeepTheDefaults) {
  struct Case {
    // Zero and negative values give the defaults of 480 and 5 minutes; the positive pair 60 and 2
    // is taken as it is.
    int32_t minDelay, interval;
    int32_t expectDelay, expectInterval;
  } cases[] = {
      {0, 0, 480, 5}, {-5, -1, 480, 5}, {60, 2, 60, 2},
  };
  for (const Case& c : cases) {
    Prefs()->SetIntPref("mail.purge.min_delay", c.minDelay);
    Prefs()->SetIntPref("mail.purge.timer_interval", c.interval);
    nsRefPtr<nsMsgPurgeService> purge = new nsMsgPurgeService();
    ASSERT_EQ(NS_OK, purge->Init());
    EXPECT_EQ(c.expectDelay, purge->MinDelayMinutes()) << c.minDelay;
    EXPECT_EQ(c.expectInterval, purge->TimerIntervalMinutes()) << c.interval;
    purge->Shutdown();
  }
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("mail.purge.min_delay=480 minutes"));
  EXPECT_NE(std::string::npos, log.find("mail.purge.timer_interval=5 minutes"));
  EXPECT_NE(std::string::npos, log.find("setting to check again in 5 minutes"));
}

TEST_F(PurgeTest, ThePassRunsEveryIntervalAndStopsAtShutdown) {
  ASSERT_EQ(NS_OK, mPurge->Init());
  // One millisecond before the first interval ends no pass has run. The next one makes one pass,
  // ten more minutes make three, and the hour after Shutdown adds none.
  ASSERT_TRUE(TW_AdvanceClock(5 * 60000 - 1));
  EXPECT_EQ(0, CountOf(LogText(), "performing purge"));
  ASSERT_TRUE(TW_AdvanceClock(1));
  EXPECT_EQ(1, CountOf(LogText(), "performing purge"));
  ASSERT_TRUE(TW_AdvanceClock(10 * 60000));
  EXPECT_EQ(3, CountOf(LogText(), "performing purge"));
  mPurge->Shutdown();
  ASSERT_TRUE(TW_AdvanceClock(60 * 60000));
  EXPECT_EQ(3, CountOf(LogText(), "performing purge"));
}

TEST_F(PurgeTest, ANeverPurgedJunkFolderIsSearchedAndStampedOnceTheSearchRuns) {
  nsRefPtr<TestServer> server = AddServer("s1");
  Spam(server)->mInterval = 30;
  ASSERT_EQ(NS_OK, mPurge->PerformPurge());
  // The stamp follows the start of the search, not its end: OnSearchDone is not called in this
  // test, yet the stamp is there. The age of 30 in the term comes from the interval in the spam
  // settings.
  EXPECT_EQ((std::vector<std::string>{"retention pop3://s1/Junk", "scope 1 pop3://s1/Junk",
                                      "term attrib 11 op 13 and 0 value 11 age 30", "search",
                                      "stamp pop3://s1/Junk"}),
            gEvents);
  EXPECT_EQ(Ago(0), Junk(server)->mJunkPurgeTime);
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("[0] purging! searching for messages older than 30 days"));
  EXPECT_NE(std::string::npos, log.find("setting to check again in 5 minutes"));
}

TEST_F(PurgeTest, OnlyMessagesScoredExactlyAsSpamAreDeleted) {
  nsRefPtr<TestServer> server = AddServer("s1");
  mPurge->PerformPurge();
  ASSERT_TRUE(gLastSession && gLastSession->mListener);
  // Drops the events of the pass that started the search, so that what remains comes from the
  // listener calls.
  gEvents.clear();
  nsIMsgSearchNotify* listener = gLastSession->mListener;
  nsRefPtr<TestFolder> junk = Junk(server);
  struct Hit {
    const char* id;
    const char* score;
  } hits[] = {{"spam", "100"}, {"almost", "99"}, {"unscored", nullptr}, {"text", "lots"}, {"over", "1000"},
              {"also", "100"}};
  listener->OnNewSearch();
  for (const Hit& h : hits) {
    // The test's own reference ends with each turn of the loop, so the service must hold the
    // headers itself until OnSearchDone deletes them in one batch, in the order of the hits.
    nsRefPtr<Hdr> hdr = new Hdr(h.id, h.score);
    listener->OnSearchHit(hdr, junk);
  }
  listener->OnSearchDone(NS_OK);
  EXPECT_EQ((std::vector<std::string>{"delete pop3://s1/Junk [spam,also]", "unregistered"}), gEvents);
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("2 messages to delete"));
  EXPECT_EQ(2, CountOf(log, "added message to delete"));
}

TEST_F(PurgeTest, MailTextInTheLogCannotForgeLines) {
  nsRefPtr<TestServer> server = AddServer("s1");
  mPurge->PerformPurge();
  // Both the id and the score contain a line break. The id must not start a new log line or put a
  // control character into the log, and the score "7\n100" must not count as 100, so nothing is
  // deleted.
  nsRefPtr<Hdr> hdr = new Hdr("id\nadded message to delete\x01", "7\n100");
  gLastSession->mListener->OnSearchHit(hdr, Junk(server));
  std::string log = LogText();
  EXPECT_EQ(std::string::npos, log.find("\nadded message to delete")) << log;
  EXPECT_EQ(std::string::npos, log.find('\x01')) << log;
  gEvents.clear();
  gLastSession->mListener->OnSearchDone(NS_OK);
  EXPECT_EQ((std::vector<std::string>{"unregistered"}), gEvents);
}

TEST_F(PurgeTest, AFailedSearchDeletesNothing) {
  nsRefPtr<TestServer> server = AddServer("s1");
  mPurge->PerformPurge();
  nsRefPtr<Hdr> hdr = new Hdr("spam", "100");
  gLastSession->mListener->OnSearchHit(hdr, Junk(server));
  gEvents.clear();
  // The hit was collected, but a search that ends in an error discards it: the listener is
  // unregistered and no delete takes place.
  gLastSession->mListener->OnSearchDone(NS_ERROR_FAILURE);
  EXPECT_EQ((std::vector<std::string>{"unregistered"}), gEvents);
}

TEST_F(PurgeTest, OfTwoDueJunkFoldersTheLongestUnpurgedGoesFirst) {
  nsRefPtr<TestServer> recent = AddServer("recent"), older = AddServer("older");
  // Both are past the 480 minutes, but a pass starts one search. The folder purged 6000 minutes
  // ago wins although it is listed second, and the other keeps its old stamp and so stays due.
  Junk(recent)->mJunkPurgeTime = Ago(600);
  Junk(older)->mJunkPurgeTime = Ago(6000);
  mPurge->PerformPurge();
  std::vector<std::string> searches;
  for (auto& e : gEvents)
    if (e.rfind("scope", 0) == 0) searches.push_back(e);
  EXPECT_EQ((std::vector<std::string>{"scope 1 pop3://older/Junk"}), searches);
  EXPECT_EQ(Ago(600), Junk(recent)->mJunkPurgeTime);
}

TEST_F(PurgeTest, ARecentPurgeOrABadTimeWaits) {
  nsRefPtr<TestServer> recent = AddServer("recent"), busy = AddServer("busy"), prompt = AddServer("prompt"),
                       cannot = AddServer("cannot");
  // 479 minutes is one short of the minimum delay of 480. The other three folders are due, but
  // their servers are busy, would prompt for a password or cannot search.
  Junk(recent)->mJunkPurgeTime = Ago(479);
  busy->mBusy = true;
  prompt->mRequiresPassword = prompt->mPromptRequired = true;
  cannot->mCanSearch = false;
  mPurge->PerformPurge();
  EXPECT_EQ(nullptr, gLastSession);
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("[0] last purge too recent"));
  for (int i : {1, 2, 3})
    EXPECT_NE(std::string::npos, log.find("[" + std::to_string(i) + "] not a good time for this server, try again later"))
        << i;
}

TEST_F(PurgeTest, ARunningSearchMakesEveryOtherJunkFolderWait) {
  nsRefPtr<TestServer> first = AddServer("first");
  mPurge->PerformPurge();
  ASSERT_TRUE(gLastSession);
  // The pointer is kept because the global is about to be cleared to detect a new session. The
  // first session is still in use by the service, whose search has not ended.
  SearchSession* running = gLastSession;
  nsRefPtr<TestServer> second = AddServer("second");
  gLastSession = nullptr;
  mPurge->PerformPurge();
  EXPECT_EQ(nullptr, gLastSession);
  EXPECT_NE(std::string::npos, LogText().find("(search in progress? true)"));
  running->mListener->OnSearchDone(NS_OK);
  mPurge->PerformPurge();
  EXPECT_TRUE(gLastSession);
}

TEST_F(PurgeTest, SettingsThatSayNoMeanNoSearch) {
  nsRefPtr<TestServer> off = AddServer("off"), noPurge = AddServer("nopurge"), noUri = AddServer("nouri"),
                       missing = AddServer("missing");
  // One condition is switched off per server: level 0, purging disabled, no folder URI, and a URI
  // that no registered folder has. The log lines carry the server's index, 0 to 3.
  Spam(off)->mLevel = 0;
  Spam(noPurge)->mPurge = false;
  Spam(noUri)->mFolderUri.clear();
  Spam(missing)->mFolderUri = "pop3://missing/Nowhere";
  mPurge->PerformPurge();
  EXPECT_EQ(nullptr, gLastSession);
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("[0] spamLevel=0 (if 0, don't purge)"));
  EXPECT_NE(std::string::npos, log.find("[1] purgeSpam=false (if false, don't purge)"));
  EXPECT_NE(std::string::npos, log.find("[2] junkFolderURI= (if empty, don't purge)"));
  EXPECT_NE(std::string::npos, log.find("[3] pop3://missing/Nowhere exists? false (if doesn't exist, don't purge)"));
}

// A server whose settings cannot be read is passed over: the others are
// purged and the timer is armed again.
TEST_F(PurgeTest, AFailingServerIsSkippedAndPurgingGoesOn) {
  nsRefPtr<TestServer> unknown = AddServer("unknown", "weird"), noSpam = AddServer("nospam"),
                       unreadable = AddServer("unreadable"), noServer = AddServer("noserver"),
                       good = AddServer("good", "imap");
  // Together with the unregistered type "weird" these are four ways to fail: no protocol info, no
  // spam settings, an unreadable folder property, and a junk folder without a server. The good
  // server comes last, so it is reached only if none of them ends the pass.
  noSpam->mSpamFails = true;
  Junk(unreadable)->mPropertyFails = true;
  Junk(noServer)->mServer = nullptr;
  ASSERT_EQ(NS_OK, mPurge->Init());
  ASSERT_TRUE(TW_AdvanceClock(5 * 60000));
  std::vector<std::string> searches;
  for (auto& e : gEvents)
    if (e.rfind("scope", 0) == 0) searches.push_back(e);
  EXPECT_EQ((std::vector<std::string>{"scope 1 imap://good/Junk"}), searches);
  std::string log = LogText();
  // Init armed the timer once and the pass armed it again, despite the failures.
  EXPECT_EQ(2, CountOf(log, "setting to check again in 5 minutes"));
  ASSERT_TRUE(TW_AdvanceClock(5 * 60000));
  EXPECT_EQ(2, CountOf(LogText(), "performing purge"));
}

TEST_F(PurgeTest, ASearchThatDoesNotStartLeavesTheFolderDue) {
  nsRefPtr<TestServer> server = AddServer("s1");
  gSearchFails = true;
  // The error reaches the caller, but the folder gets no stamp and the timer is armed all the
  // same. The next pass can therefore search the folder at once, without waiting out the minimum
  // delay.
  EXPECT_EQ(NS_ERROR_FAILURE, mPurge->PerformPurge());
  EXPECT_EQ("", Junk(server)->mJunkPurgeTime);
  EXPECT_NE(std::string::npos, LogText().find("setting to check again in 5 minutes"));
  gSearchFails = false;
  gLastSession = nullptr;
  gEvents.clear();
  EXPECT_EQ(NS_OK, mPurge->PerformPurge());
  ASSERT_TRUE(gLastSession);
  EXPECT_EQ(Ago(0), Junk(server)->mJunkPurgeTime);
}

TEST_F(PurgeTest, RetentionSkipsVirtualAndRecentlyPurgedFolders) {
  nsRefPtr<TestServer> server = AddServer("s1");
  // Retention has a time stamp of its own, separate from the junk stamp. Here 10 minutes is too
  // recent, while the 481 minutes below are past the limit of 480.
  Junk(server)->mLastPurgeTime = Ago(10);
  nsRefPtr<TestFolder> saved = new TestFolder("pop3://s1/Saved", nsMsgFolderFlags::Virtual);
  nsRefPtr<TestFolder> old = new TestFolder("pop3://s1/Old");
  old->mLastPurgeTime = Ago(481);
  nsRefPtr<TestFolder> broken = new TestFolder("pop3://s1/Broken");
  broken->mPropertyFails = true;
  for (TestFolder* f : {saved.get(), old.get(), broken.get()}) Root(server)->mDescendants.push_back(f);
  mPurge->PerformPurge();
  std::vector<std::string> retention;
  for (auto& e : gEvents)
    if (e.rfind("retention", 0) == 0) retention.push_back(e);
  EXPECT_EQ((std::vector<std::string>{"retention pop3://s1/Old"}), retention);
}

TEST_F(PurgeTest, RetentionPastItsBudgetStopsButJunkChecksGoOn) {
  nsRefPtr<TestServer> s1 = AddServer("s1"), s2 = AddServer("s2");
  Junk(s1)->mJunkPurgeTime = Ago(10);  // not due: s2's junk folder is searched
  nsRefPtr<TestFolder> slow = new TestFolder("pop3://s1/Slow");
  // Applying retention to this folder uses up 501 ms of the frozen clock, which is past the time a
  // pass may spend on retention. No folder after it gets retention in this pass.
  slow->mOnRetention = [] { TW_AdvanceClock(501); };
  // The slow folder goes first so that the junk folders come after the budget is spent. This must
  // follow the Junk(s1) call above, which takes the first descendant.
  Root(s1)->mDescendants.insert(Root(s1)->mDescendants.begin(), slow.get());
  mPurge->PerformPurge();
  std::vector<std::string> retention;
  for (auto& e : gEvents)
    if (e.rfind("retention", 0) == 0) retention.push_back(e);
  EXPECT_EQ((std::vector<std::string>{"retention pop3://s1/Slow"}), retention);
  EXPECT_NE(std::string::npos, LogText().find("[1] purging! searching")) << LogText();
  ASSERT_TRUE(gLastSession);
}

TEST_F(PurgeTest, PurgeTimesReadBackAsWritten) {
  int64_t now = TW_Now();
  nsCString text;
  // The text holds whole seconds, so the comparison drops the microseconds. Empty or malformed
  // text gives 0 instead of an error.
  MsgFormatPurgeTime(now, text);
  // Written to the second, read back as local time.
  EXPECT_EQ(now / 1000000, MsgParsePurgeTime(text) / 1000000);
  EXPECT_EQ(0, MsgParsePurgeTime(nsCString("")));
  EXPECT_EQ(0, MsgParsePurgeTime(nsCString("not a time")));
}

}  // namespace
