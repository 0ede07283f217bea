// LDAP directories in process against a real slapd: a change that renames
// the entry first, deletes, a search stopped while it runs, and a
// replication cancelled, started twice or cancelled before it connects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AbTestUtils.h"
#include "LDAPTestUtils.h"
#include "nsAbLDAPDirectoryQuery.h"
#include "nsDirPrefs.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbDirectoryQuery.h"
#include "nsIAbLDAPAttributeMap.h"
#include "nsIAbLDAPCard.h"
#include "nsIAbLDAPDirectory.h"
#include "nsIAbLDAPReplication.h"
#include "nsIAbManager.h"
#include "nsIAuthPrompt.h"
#include "nsIArray.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsLDAPModule.h"
#include "nsMemory.h"
#include "nsScopedContract.h"
#include "nsScriptedServer.h"
#include "nsServiceManagerUtils.h"
#include "nsSlapdServer.h"
#include "nsThreadUtils.h"
#include "tw_testing.h"

namespace {

// Printed as the reason for the skip by all tests of this program that find NeedSlapd() false.
const char kSkip[] = "slapd is not installed (Debian packages slapd, ldap-utils)";

class StubAuthPrompt : public nsIAuthPrompt {
 public:
#include "nsIAuthPrompt_stubs.inc"
};
class StubWatcher : public nsIWindowWatcher {
 public:
#include "nsIWindowWatcher_stubs.inc"
};

// Answers every password prompt with the user's password.
class PasswordPrompt final : public StubAuthPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD PromptPassword(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, PRUnichar** aPassword,
                            PRBool* aAccepted) override {
    *aAccepted = PR_TRUE;
    *aPassword = NS_strdup(u"wonderland");
    return NS_OK;
  }

 private:
  ~PasswordPrompt() = default;
};
NS_IMPL_ISUPPORTS(PasswordPrompt, nsIAuthPrompt)

class PromptWatcher final : public StubWatcher {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetNewAuthPrompter(nsIDOMWindow*, nsIAuthPrompt** aResult) override {
    // The new object's first reference is the one added here, so the caller is its sole owner and
    // its Release deletes the prompt.
    NS_ADDREF(*aResult = new PasswordPrompt());
    return NS_OK;
  }
  NS_IMETHOD GetWindowByName(const PRUnichar*, nsIDOMWindow*, nsIDOMWindow** aResult) override {
    *aResult = nullptr;
    return NS_OK;
  }

 private:
  ~PromptWatcher() = default;
};
NS_IMPL_ISUPPORTS(PromptWatcher, nsIWindowWatcher)

// Runs the main thread's events until aDone, then until the connections'
// threads have been quiet for a while.
template <typename F>
void SpinUntil(F aDone) {
  // Gives up after 2000 rounds, about 10 seconds when nothing is pending (2000 times 5 ms).
  // Running out of rounds is not reported, so a caller has to check afterwards that what it waited
  // for is there.
  for (int i = 0; i < 2000 && !aDone(); i++) {
    // PR_FALSE keeps the call from blocking, so aDone is looked at again after each event. The
    // sleep happens only when the queue was empty.
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) usleep(5000);
  }
}
void Drain() {
  int quiet = 0;
  // Ends after six empty looks in a row, 6 times 20 ms or about 120 ms of quiet. One event sets
  // the count back to 0, since an answer from another thread often brings more. The limit of 250
  // slices stops a stream of events that does not end.
  for (int slice = 0; slice < 250 && quiet < 6; slice++) {
    if (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
      quiet = 0;
      // Empties the queue before the next look, so a burst of events uses up one slice and not one
      // for each event.
      while (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
      }
    } else {
      quiet++;
      usleep(20000);
    }
  }
}

class Collector final : public nsIAbDirSearchListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnSearchFoundCard(nsIAbCard* aCard) override {
    // The card is stored before the count is compared: with stopAfter 1 the first card is kept and
    // the stop is asked from inside its own callback. The comparison is for equality, so cards
    // that still arrive later do not ask again.
    cards.push_back(aCard);
    if (stopAfter && cards.size() == stopAfter && query) query->StopQuery(1);
    return NS_OK;
  }
  NS_IMETHOD OnSearchFinished(int32_t aResult, const nsAString&) override {
    // A list and not a single value, so that a search reported as finished twice shows up as two
    // entries.
    results.push_back(aResult);
    return NS_OK;
  }
  std::vector<nsCOMPtr<nsIAbCard>> cards;
  std::vector<int32_t> results;
  // 0 turns stopping off, and the search runs to its end.
  size_t stopAfter = 0;
  // Search sets this before the query starts, since the callback above needs it, and clears it
  // once the wait is over.
  nsCOMPtr<nsIAbDirectoryQuery> query;

 private:
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIAbDirSearchListener)

class ModificationWaiter final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char*, const PRUnichar* aData) override {
    // Missing data counts as a failure, as does any text other than "succeeded".
    answers.push_back(aData && nsString(aData).EqualsLiteral("succeeded"));
    return NS_OK;
  }
  std::vector<bool> answers;

 private:
  ~ModificationWaiter() = default;
};
NS_IMPL_ISUPPORTS(ModificationWaiter, nsIObserver)

class Progress final : public nsIWebProgressListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStateChange(nsIWebProgress*, nsIRequest*, uint32_t aFlags, nsresult aStatus) override {
    // Statuses are kept as plain numbers: the tests expect 1 after a complete replication and 0
    // after a cancelled one. A second stop would appear as another entry.
    if (aFlags & nsIWebProgressListener::STATE_STOP) stops.push_back(uint32_t(aStatus));
    if (aFlags & nsIWebProgressListener::STATE_START) starts++;
    return NS_OK;
  }
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t aCur, int32_t, int32_t, int32_t) override {
    progress.push_back(aCur);
    // Cancels from within the service's own progress call, the hardest moment for it, as the
    // replication is then in the middle of its work. The count is recorded first, so a cancel at
    // 10 leaves {10} in progress. The result is stored for the test to check later.
    if (cancelAt && aCur == cancelAt && service) cancelResult = service->CancelReplication(directory);
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }
  std::vector<uint32_t> stops;
  std::vector<int32_t> progress;
  int starts = 0;
  // 0 means no cancel. Any other value needs service and directory set before the replication
  // starts.
  int32_t cancelAt = 0;
  nsresult cancelResult = NS_OK;
  nsCOMPtr<nsIAbLDAPReplicationService> service;
  nsCOMPtr<nsIAbLDAPDirectory> directory;

 private:
  ~Progress() = default;
};
NS_IMPL_ISUPPORTS(Progress, nsIWebProgressListener)

class LDAPOperationsTest : public ::testing::Test {
 protected:
  // One server is shared by all tests of the suite, which therefore see each other's changes: each
  // of them works on entries of its own. Without slapd the pointer stays null and the tests skip.
  static void SetUpTestSuite() {
    if (!SlapdServer::Installed()) return;
    sSlapd = new SlapdServer(std::vector<SlapdServer::User>{{"alice", "wonderland"}});
    if (!sSlapd->Started()) return;
    std::string ldif = "dn: ou=ops,ou=people,dc=example,dc=com\nobjectClass: organizationalUnit\nou: ops\n\n";
    // The replication test expects progress at 10 and 20 and not at 30, so between 20 and 29
    // people must be left when it runs. 25 fits whether or not the delete test has already taken
    // two away; the rename keeps its entry.
    for (int i = 1; i <= 25; i++) {
      std::string n = std::to_string(i);
      ldif += "dn: cn=Ops " + n + ",ou=ops,ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Ops " + n +
              "\nsn: Ops\nmail: ops" + n + "@example.com\n\n";
    }
    sSlapd->Add(ldif);
  }
  static void TearDownTestSuite() {
    // Deleting null does nothing, so this also holds when slapd was not installed.
    delete sSlapd;
    sSlapd = nullptr;
  }
  void SetUp() override {
    AbRegisterModules();
    ASSERT_EQ(NS_OK, NS_RegisterLDAPModule());
    nsCOMPtr<nsIWindowWatcher> watcher = new PromptWatcher();
    // The lambda's own reference keeps the watcher alive after SetUp returns, for as long as the
    // factory exists.
    mFactory = new tw::TestFactory([watcher](nsISupports*, REFNSIID aIID, void** aResult) {
      return watcher->QueryInterface(aIID, aResult);
    });
    static const nsCID kCID = {0x2f0c4a61, 0x93b2, 0x4d7e, {0x8a, 0x1f, 0x60, 0x3e, 0x27, 0xc4, 0x95, 0x0d}};
    mWatcher = std::make_unique<tw::ScopedContract>(kCID, NS_WINDOWWATCHER_CONTRACTID, mFactory);
    mManager = do_GetService(NS_ABMANAGER_CONTRACTID);
    ASSERT_TRUE(mManager);
    mProfile = TW_TestProfileDir();
  }
  void TearDown() override {
    // Comes first, so that events still under way from the connections run while the directories
    // and the window watcher they may use are in place.
    Drain();
    // The records go, so later tests of this program see the servers they made.
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    // The dot closes the id, so a record whose id merely starts with the same characters is left
    // alone.
    for (const auto& id : mMade) prefs->DeleteBranch((id + ".").c_str());
    ReleaseDirServers();
    mWatcher.reset();
  }
  bool NeedSlapd() { return SlapdReady(sSlapd); }
  // Port 0 stands for the shared slapd and reads sSlapd, so NeedSlapd() must have been checked. A
  // test with its own scripted server passes that server's port.
  std::string Base(uint16_t aPort = 0) {
    return "ldap://127.0.0.1:" + std::to_string(aPort ? aPort : sSlapd->Port()) + "/ou=ops,ou=people,dc=example,dc=com";
  }
  nsCOMPtr<nsIAbLDAPDirectory> NewDirectory(const std::string& aName, const std::string& aUrl, bool aBound,
                                            const std::string& aFile = "") {
    nsCString prefId;
    // A non-fatal check, because ASSERT cannot be used in a method that returns a value. The test
    // goes on, and the result can be null after a failure.
    EXPECT_EQ(NS_OK, mManager->NewAddressBook(NS_ConvertUTF8toUTF16(aName.c_str()), nsCString(aUrl.c_str()), 0,
                                              nsCString(), prefId));
    // Remembered so that TearDown can delete the record.
    mMade.push_back(prefId.get());
    nsCOMPtr<nsIAbDirectory> dir;
    // The directory's URI is its scheme followed by the pref id which NewAddressBook has just
    // returned.
    mManager->GetDirectory(nsCString(("divo-abldapdirectory://" + std::string(prefId.get())).c_str()),
                           getter_AddRefs(dir));
    nsCOMPtr<nsIAbLDAPDirectory> ldap = do_QueryInterface(dir);
    EXPECT_TRUE(ldap) << aName;
    // With a DN set, operations log in as alice, and the password comes from PasswordPrompt.
    // Without one the directory is used anonymously, which is enough for reading.
    if (ldap && aBound) ldap->SetAuthDn(nsCString(SlapdServer::UserDN("alice").c_str()));
    if (ldap && !aFile.empty()) ldap->SetReplicationFileName(nsCString(aFile.c_str()));
    return ldap;
  }
  // The cards a search of aDirectory finds, with the query it ran.
  nsRefPtr<Collector> Search(nsIAbLDAPDirectory* aDirectory, const char* aQuery, size_t aStopAfter = 0) {
    // The collector is returned even if the search did not end in time. Its results are then
    // empty, and the caller's check of cards or results has to notice.
    nsRefPtr<Collector> collector = new Collector();
    nsCOMPtr<nsIAbBooleanExpression> expression;
    EXPECT_EQ(NS_OK, ConvertQueryStringToExpression(aQuery, getter_AddRefs(expression)));
    nsCOMPtr<nsIAbLDAPAttributeMap> map;
    aDirectory->GetAttributeMap(getter_AddRefs(map));
    nsCOMPtr<nsIAbDirectoryQueryArguments> arguments = do_CreateInstance(NS_ABDIRECTORYQUERYARGUMENTS_CONTRACTID);
    nsCOMPtr<nsIAbDirectoryQuery> query = do_CreateInstance(NS_ABLDAPDIRECTORYQUERY_CONTRACTID);
    arguments->SetExpression(expression);
    arguments->SetQuerySubDirectories(PR_TRUE);
    arguments->SetTypeSpecificArg(map);
    // Both fields must be set before DoQuery, or the first card could arrive with no query to
    // stop.
    collector->stopAfter = aStopAfter;
    collector->query = query;
    nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(aDirectory);
    int32_t context = 0;
    EXPECT_EQ(NS_OK, query->DoQuery(dir, arguments, collector, 100, 0, &context));
    // DoQuery only starts the search. Cards and the final result are delivered by events, which
    // have to be run here.
    SpinUntil([&] { return !collector->results.empty(); });
    collector->query = nullptr;
    return collector;
  }
  // Runs aChange and waits for the directory's answer.
  bool Change(const std::function<nsresult()>& aChange, size_t aAnswers = 1) {
    nsRefPtr<ModificationWaiter> waiter = new ModificationWaiter();
    nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    // Registered before the change starts, so that a quick answer is not missed.
    observers->AddObserver(waiter, NS_ABLDAP_MODIFICATION_DONE_TOPIC, PR_FALSE);
    nsresult rv = aChange();
    EXPECT_EQ(NS_OK, rv);
    // Waits only if the change was started; after a failure no answer can be expected, and the
    // wait would run to its limit.
    if (NS_SUCCEEDED(rv)) SpinUntil([&] { return waiter->answers.size() >= aAnswers; });
    observers->RemoveObserver(waiter, NS_ABLDAP_MODIFICATION_DONE_TOPIC);
    // The number of answers must match exactly. std::all_of is true for an empty list, so without
    // this comparison a change that was never answered would count as a success.
    return waiter->answers.size() == aAnswers &&
           std::all_of(waiter->answers.begin(), waiter->answers.end(), [](bool b) { return b; });
  }
  // ldapsearch's LDIF for a filter below ou=ops: DN, cn and mail of each
  // entry.
  std::string Oracle(const std::string& aFilter) {
    // Asks the server with a separate program, so the tests do not judge the code by its own
    // reading. Sorting by cn and unwrapped lines make the output comparable as one string; no
    // match gives an empty string.
    std::string scratch = AbScratchDir("ldap-ops-oracle");
    RunResult r = RunProgram("/usr/bin/ldapsearch",
                             {"-x", "-LLL", "-o", "ldif-wrap=no", "-S", "cn", "-H",
                              "ldap://127.0.0.1:" + std::to_string(sSlapd->Port()), "-b", "ou=ops,ou=people,dc=example,dc=com",
                              aFilter, "cn", "mail"},
                             scratch);
    return r.out;
  }

  static SlapdServer* sSlapd;
  nsCOMPtr<nsIFactory> mFactory;
  std::unique_ptr<tw::ScopedContract> mWatcher;
  nsCOMPtr<nsIAbManager> mManager;
  std::string mProfile;
  std::vector<std::string> mMade;
};
SlapdServer* LDAPOperationsTest::sSlapd = nullptr;

// A field that is not set reads as an empty string. The value belongs to the caller and is freed
// once it has been copied.
std::string Text(nsIAbCard* aCard, const char* aField) {
  PRUnichar* value = nullptr;
  aCard->GetCardValue(aField, &value);
  std::string out = value ? AbUTF8(nsDependentString(value)) : std::string();
  if (value) nsMemory::Free(value);
  return out;
}

// A new name renames the entry first, the other changes follow on the
// renamed entry; a name with a comma stays one RDN value; a change that
// keeps the name sends no rename.
TEST_F(LDAPOperationsTest, ModifyRenamesFirstThenChangesTheRenamedEntry) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  nsCOMPtr<nsIAbLDAPDirectory> dir = NewDirectory("OpsWrite", Base(), true);
  nsCOMPtr<nsIAbDirectory> book = do_QueryInterface(dir);
  nsRefPtr<Collector> found = Search(dir, "(or(PrimaryEmail,=,ops1@example.com))");
  ASSERT_EQ(1u, found->cards.size());
  // The card comes from a search and not from scratch, so it carries the DN of the entry that the
  // change has to find.
  nsCOMPtr<nsIAbCard> card = found->cards[0];
  card->SetCardValue("DisplayName", u"Doe, Jane");
  card->SetCardValue("PrimaryEmail", u"jane@example.com");
  // One answer is awaited although the server gets a rename and then a modification: the pair is
  // reported as a single change.
  EXPECT_TRUE(Change([&] { return book->ModifyCard(card); }));
  EXPECT_EQ("dn: cn=Doe\\2C Jane,ou=ops,ou=people,dc=example,dc=com\ncn: Doe, Jane\nmail: jane@example.com\n\n",
            Oracle("(mail=jane@example.com)"));
  // Neither the old name nor the old address may still be found; otherwise the entry was copied,
  // or only half changed.
  EXPECT_EQ("", Oracle("(cn=Ops 1)"));
  EXPECT_EQ("", Oracle("(mail=ops1@example.com)"));

  // Found again, the card carries the server's spelling of its DN; the
  // same name is no rename, only the change.
  found = Search(dir, "(or(PrimaryEmail,=,jane@example.com))");
  ASSERT_EQ(1u, found->cards.size());
  card = found->cards[0];
  card->SetCardValue("PrimaryEmail", u"jane.doe@example.com");
  // Taken just before the change, so that the rename made in the first half of the test is cut off
  // below and cannot be mistaken for a new one.
  std::string before = sSlapd->Log();
  EXPECT_TRUE(Change([&] { return book->ModifyCard(card); }));
  EXPECT_EQ("dn: cn=Doe\\2C Jane,ou=ops,ou=people,dc=example,dc=com\ncn: Doe, Jane\nmail: jane.doe@example.com\n\n",
            Oracle("(cn=Doe, Jane)"));
  std::string after = sSlapd->Log().substr(before.size());
  EXPECT_EQ(std::string::npos, after.find("MODRDN")) << after;
  // Shows that the change did reach the log. Without this, a log that recorded nothing would also
  // pass the check for a missing rename.
  EXPECT_NE(std::string::npos, after.find("MOD dn=")) << after;
}

TEST_F(LDAPOperationsTest, DeleteCardsRemovesEachEntryAndNoOther) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  nsCOMPtr<nsIAbLDAPDirectory> dir = NewDirectory("OpsDelete", Base(), true);
  nsCOMPtr<nsIAbDirectory> book = do_QueryInterface(dir);
  nsRefPtr<Collector> found = Search(dir, "(or(PrimaryEmail,=,ops2@example.com)(PrimaryEmail,=,ops3@example.com))");
  ASSERT_EQ(2u, found->cards.size());
  nsCOMPtr<nsIMutableArray> cards = do_CreateInstance(NS_ARRAY_CONTRACTID);
  // PR_FALSE asks for a strong reference, so the array keeps the cards alive by itself.
  for (auto& c : found->cards) cards->AppendElement(c, PR_FALSE);
  // Two cards give two answers, one for each entry deleted.
  EXPECT_TRUE(Change([&] { return book->DeleteCards(cards); }, 2));
  EXPECT_EQ("", Oracle("(|(mail=ops2@example.com)(mail=ops3@example.com))"));
  // The neighbour must survive, which shows that the delete was not wider than the two cards.
  EXPECT_NE("", Oracle("(mail=ops4@example.com)"));
}

// A stop asked while entries arrive ends the search with result 2 at the
// next message, which is not reported, and the search is abandoned on the
// server.
TEST_F(LDAPOperationsTest, StoppingDuringASearchEndsItStoppedAndAbandonsIt) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  // Wraps an operation in an LDAP message. The length is the operation plus three bytes for the
  // message id: 9 bytes of bind response give 12. Lengths are written as one byte, which in BER
  // holds up to 127, so an operation may have at most 124 bytes.
  auto message = [](int aId, const std::string& aOp) {
    return std::string("\x30", 1) + char(3 + aOp.size()) + std::string("\x02\x01", 2) + char(aId) + aOp;
  };
  auto entry = [&](const std::string& aCn) {
    std::string dn = "cn=" + aCn + ",ou=ops,ou=people,dc=example,dc=com";
    // The sum counts 4 bytes for the attribute name, 2 for the set's header, 2 for the value's
    // header and then the value: "First" gives 4 + 2 + 2 + 5 = 13. The literal is split before
    // "cn" because c is a hex digit and would be read as part of the \x02 escape.
    std::string cn = std::string("\x30", 1) + char(4 + 2 + 2 + aCn.size()) + "\x04\x02" "cn" + "\x31" +
                     char(2 + aCn.size()) + "\x04" + char(aCn.size()) + aCn;
    std::string attrs = std::string("\x30", 1) + char(cn.size()) + cn;
    // Lengths still fit in one byte here: for "First" the DN has 43 bytes and the attributes 17,
    // so the body has 2 + 43 + 17 = 62 and the whole message stays below 127. A much longer name
    // would break this.
    std::string body = "\x04" + std::string(1, char(dn.size())) + dn + attrs;
    return message(2, "\x64" + std::string(1, char(body.size())) + body);
  };
  auto hex = [](const std::string& aBytes) {
    std::string out = "HEX: ";
    char buf[3];
    // Unsigned, so that a byte from 0x80 up prints as its two digits. A negative char would be
    // widened to eight, and the buffer has room for two and the terminator.
    for (unsigned char c : aBytes) {
      snprintf(buf, sizeof buf, "%02x", c);
      out += buf;
    }
    return out;
  };
  // The explicit size of 9 is needed because the bytes contain zeros, where a plain string literal
  // would end. Id 1 answers the bind, id 2 the search.
  std::string bindOk = message(1, std::string("\x61\x07\x0a\x01\x00\x04\x00\x04\x00", 9));
  std::string done = message(2, std::string("\x65\x07\x0a\x01\x00\x04\x00\x04\x00", 9));
  // The pause between the two entries gives the client time to handle the first one and ask for
  // the stop. The second entry is then the message at which the stop takes effect. The search's
  // normal end follows only after one more request from the client, the abandon.
  ScriptedServer server({"BER", hex(bindOk), "BER", hex(entry("First")), "WAIT 200", hex(entry("Second")), "BER",
                         hex(done), "X"});
  nsCOMPtr<nsIAbLDAPDirectory> dir = NewDirectory("OpsStop", Base(server.Port()), false);
  nsRefPtr<Collector> found = Search(dir, "(or(DisplayName,c,s))", 1);
  // Exactly one result, and it says stopped. The single card checked next shows that "Second" was
  // dropped.
  ASSERT_EQ(std::vector<int32_t>{kAbQueryStopped}, found->results);
  ASSERT_EQ(1u, found->cards.size());
  EXPECT_EQ("First", Text(found->cards[0], "DisplayName"));
  // The script has to be finished before the received bytes are examined, or the abandon might not
  // have arrived yet.
  EXPECT_TRUE(server.Wait());
  // The abandon of message 2: [APPLICATION 16] 2.
  EXPECT_NE(std::string::npos, server.Received().find(std::string("\x50\x01\x02", 3)));
  // Leaves time for the late end of the search, which the server still sends. It must not lead to
  // a second result.
  Drain();
  EXPECT_EQ(std::vector<int32_t>{kAbQueryStopped}, found->results);
}

}  // namespace

namespace {

std::vector<std::string> Mabs(const std::string& aDir, const std::string& aPrefix) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(aDir)) {
    std::string leaf = e.path().filename().string();
    // With position 0 rfind tests just the start of the name, so this means "begins with". Sorting
    // below is needed because a directory is listed in no particular order.
    if (leaf.rfind(aPrefix, 0) == 0) names.push_back(leaf);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Cancelled at the tenth card, the replication stops with status 0 and
// the previous replica stays as it was, with no other file; a second start
// while one runs is refused and the first ends whole; a cancel before the
// connection is made ends it at once and nothing happens afterwards.
TEST_F(LDAPOperationsTest, ReplicationCancelAndASecondStart) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  nsCOMPtr<nsIAbLDAPReplicationService> service = do_GetService(NS_ABLDAPREPLICATIONSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  // The filter keeps the ou=ops entry itself out of the replica: it is an organizationalUnit, and
  // only the people count towards progress.
  nsCOMPtr<nsIAbLDAPDirectory> dir = NewDirectory("OpsCopy", Base() + "??sub?(objectclass=inetOrgPerson)", false,
                                                  "opscopy.mab");
  std::string replica = mProfile + "/opscopy.mab";
  // Removes what an earlier run may have left, so that the file read later is known to come from
  // this test.
  std::filesystem::remove(replica);

  // A first run, with a second start refused while it goes on.
  nsRefPtr<Progress> first = new Progress();
  ASSERT_EQ(NS_OK, service->StartReplication(dir, first));
  nsRefPtr<Progress> second = new Progress();
  // The refusal is immediate, and the second listener must not be called at all: below it has
  // neither a start nor a stop.
  EXPECT_EQ(NS_ERROR_FAILURE, service->StartReplication(dir, second));
  SpinUntil([&] { return !first->stops.empty(); });
  EXPECT_EQ(std::vector<uint32_t>{1}, first->stops);
  // Progress is reported at each tenth card. The last few cards, after the twentieth, cause no
  // further call.
  EXPECT_EQ((std::vector<int32_t>{10, 20}), first->progress);
  EXPECT_TRUE(second->stops.empty());
  EXPECT_EQ(0, second->starts);
  // The stop may be reported before all remaining events have run; the file is read as the
  // reference only after they have.
  Drain();
  std::string before = AbReadFile(replica);
  ASSERT_FALSE(before.empty());
  // The prefix also matches temporary or backup files named after the replica, so one name in the
  // list means that nothing was left behind.
  EXPECT_EQ(std::vector<std::string>{"opscopy.mab"}, Mabs(mProfile, "opscopy"));

  // Cancelled at the tenth card.
  nsRefPtr<Progress> cancelled = new Progress();
  // All three fields have to be set before the start, since the cancel is made from inside the
  // progress call.
  cancelled->cancelAt = 10;
  cancelled->service = service;
  cancelled->directory = dir;
  ASSERT_EQ(NS_OK, service->StartReplication(dir, cancelled));
  SpinUntil([&] { return !cancelled->stops.empty(); });
  Drain();
  EXPECT_EQ(NS_OK, cancelled->cancelResult);
  EXPECT_EQ(std::vector<uint32_t>{0}, cancelled->stops);
  EXPECT_EQ(std::vector<int32_t>{10}, cancelled->progress);
  // Compares the whole content: a cancelled run must not touch the earlier replica, not even by
  // writing the same cards anew.
  EXPECT_EQ(before, AbReadFile(replica));
  EXPECT_EQ(std::vector<std::string>{"opscopy.mab"}, Mabs(mProfile, "opscopy"));
  // Nothing runs now: a cancel is refused.
  EXPECT_EQ(NS_ERROR_FAILURE, service->CancelReplication(dir));

  // Cancelled before the connection is made.
  nsRefPtr<Progress> early = new Progress();
  ASSERT_EQ(NS_OK, service->StartReplication(dir, early));
  // No event is run between the start and this call, so the main thread has not yet handled
  // anything from the connection.
  EXPECT_EQ(NS_OK, service->CancelReplication(dir));
  // Drain and not SpinUntil: the stop may already be there, and the point is to let any late event
  // of the abandoned connection do its harm before the checks.
  Drain();
  EXPECT_EQ(std::vector<uint32_t>{0}, early->stops);
  EXPECT_TRUE(early->progress.empty());
  EXPECT_EQ(before, AbReadFile(replica));
  EXPECT_EQ(std::vector<std::string>{"opscopy.mab"}, Mabs(mProfile, "opscopy"));

  // And the service takes the next one.
  nsRefPtr<Progress> again = new Progress();
  // A cancelled run that left the service marked as busy would be refused here, as the second
  // start was above.
  ASSERT_EQ(NS_OK, service->StartReplication(dir, again));
  SpinUntil([&] { return !again->stops.empty(); });
  Drain();
  EXPECT_EQ(std::vector<uint32_t>{1}, again->stops);
  std::filesystem::remove(replica);
}

}  // namespace
