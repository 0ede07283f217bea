// The signon prompts through the platform's own prompters: what the
// dialogs were shown (titles, check box, pre-filled user, selection list)
// and what the store then holds.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SignonTestUtil.h"
#include "TestChannel.h"
#include "nsIAuthInformation.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsWalletUtils.h"

namespace {

using Logins = std::vector<std::pair<std::string, std::string>>;

// Drives both prompt interfaces against the headless prompter: a test queues answers, calls a
// prompt, then compares the recorded dialogs and the stored logins.
class PromptTest : public SignonTest {
 protected:
  void SetUp() override {
    SignonTest::SetUp();
    SetBool("wallet.crypto", false);
    // With the flag already set no caveat alert appears. An alert would add a record and upset the
    // dialog counts in the other tests.
    SetBool("wallet.caveat", true);  // the caveat has its own test
    nsCOMPtr<nsIWindowWatcher> ww = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    ASSERT_TRUE(ww);
    ASSERT_EQ(NS_OK, ww->GetNewAuthPrompter(nullptr, getter_AddRefs(auth)));
    ASSERT_TRUE(auth);
    nsCOMPtr<nsIPromptFactory> factory = do_GetService(NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID);
    ASSERT_TRUE(factory);
    ASSERT_EQ(NS_OK, factory->GetPrompt(nullptr, NS_GET_IID(nsIAuthPrompt2), getter_AddRefs(auth2)));
    p = nsHeadlessPrompter::Get();
  }
  void Add(const char* aHost, const char16_t* aUser, const char16_t* aPassword) {
    ASSERT_EQ(NS_OK, pm->AddUser(nsCString(aHost), nsString(aUser), nsString(aPassword)));
  }
  // PromptPassword: the password handed out, or "<cancelled>".
  std::string AskPassword(const char16_t* aRealm, uint32_t aSaveMode) {
    PRUnichar* value = nullptr;
    PRBool accepted = PR_FALSE;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_EQ(NS_OK, auth->PromptPassword(u"T", u"Text", aRealm, aSaveMode, &value, &accepted));
    std::string out = accepted && value ? std::string(NS_ConvertUTF16toUTF8(value)) : "<cancelled>";
    // The prompt allocates the string and the caller frees it, after the copy above was made.
    NS_Free(value);
    return out;
  }
  nsCOMPtr<nsIAuthPrompt> auth;
  nsCOMPtr<nsIAuthPrompt2> auth2;
  // A plain pointer to the prompter's shared instance; the fixture does not own it.
  nsHeadlessPrompter* p = nullptr;
};

TEST_F(PromptTest, SavedPasswordIsHandedOutWithoutADialog) {
  Add("imap://fred@mail.example.com", u"", u"s3cret");
  // No answer is queued. The session save mode limits what gets saved, not whether a stored
  // password is used.
  EXPECT_EQ("s3cret", AskPassword(u"imap://fred@mail.example.com", nsIAuthPrompt::SAVE_PASSWORD_FOR_SESSION));
  EXPECT_TRUE(p->TakeLog().empty());
}

TEST_F(PromptTest, PasswordPromptCases) {
  // "tick" is the box state the answer asks for, "expectCheck" is whether the dialog offered a box
  // at all, and "stored" is the full list afterwards.
  struct Case {
    const char* name;
    const char16_t* realm;
    uint32_t saveMode;
    bool tick;
    bool expectCheck;
    Logins stored;
  };
  // Save modes: 0 never, 1 for the session, 2 permanent. A box needs mode 2 and a realm that is
  // not empty; where there is none, the tick in the answer has no effect.
  const Case cases[] = {
      {"session: no box, nothing stored", u"imap://a@h", 1, true, false, {}},
      {"never: no box", u"imap://a@h", 0, true, false, {}},
      {"permanent, ticked: stored", u"imap://a@h", 2, true, true, {{"imap://a@h", ""}}},
      {"permanent, unticked: not stored", u"imap://a@h", 2, false, true, {}},
      {"empty realm: nothing filled in or stored", u"", 2, true, false, {}},
      {"no realm", nullptr, 2, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from an empty store. Otherwise the unticked row would find the password
    // that the row before it saved under the same realm, and no dialog would be shown.
    Si_Unload();
    RemoveFiles();
    p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"typed").WithCheck(c.tick));
    EXPECT_EQ("typed", AskPassword(c.realm, c.saveMode));
    std::vector<nsPromptRecord> log = p->TakeLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("promptPassword", log[0].kind);
    EXPECT_EQ(u"T", log[0].title);
    EXPECT_EQ(c.expectCheck, log[0].hasCheck);
    if (c.expectCheck) {
      EXPECT_EQ(Wallet_Localize("SaveThisPasswordObscured"), log[0].checkMessage);
      // With nothing stored for the realm the box starts unticked, so saving takes an action by
      // the user.
      EXPECT_FALSE(log[0].checkValue);
    }
    EXPECT_EQ(c.stored, List());
  }
}

TEST_F(PromptTest, DefaultTitles) {
  PRUnichar* value = nullptr;
  PRBool accepted;
  p->PushAnswer(nsPromptAnswer::Cancel());
  // A null title and, in the next call, an empty one are both replaced by a default that depends
  // on the kind of prompt.
  ASSERT_EQ(NS_OK, auth->PromptPassword(nullptr, u"Text", u"r", 2, &value, &accepted));
  p->PushAnswer(nsPromptAnswer::Cancel());
  ASSERT_EQ(NS_OK, auth->Prompt(u"", u"Text", u"r", 2, u"dflt", &value, &accepted));
  EXPECT_FALSE(accepted);
  EXPECT_EQ(nullptr, value);
  std::vector<nsPromptRecord> log = p->TakeLog();
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ(Wallet_Localize("PromptForPassword"), log[0].title);
  EXPECT_EQ(Wallet_Localize("PromptForData"), log[1].title);
  EXPECT_EQ(u"dflt", log[1].defaultValue);
  // If the string lookup gave nothing, both sides of the title comparison would be empty and
  // equal; this rules that out.
  EXPECT_FALSE(log[0].title.empty());
}

TEST_F(PromptTest, UserAndPasswordPromptPrefillsAndForgetsWhenUnticked) {
  Add("news://h", u"ann", u"pw1");
  PRUnichar* user = nullptr;
  PRUnichar* password = nullptr;
  PRBool accepted = PR_FALSE;
  // The answer gives no user or password, so the pre-filled pair is accepted. Only the box is
  // changed.
  p->PushAnswer(nsPromptAnswer::OK().WithCheck(false));
  ASSERT_EQ(NS_OK, auth->PromptUsernameAndPassword(u"T", u"Text", u"news://h", 2, &user, &password, &accepted));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(u"ann", nsString(user));
  EXPECT_EQ(u"pw1", nsString(password));
  NS_Free(user);
  NS_Free(password);
  std::vector<nsPromptRecord> log = p->TakeLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(u"ann", log[0].defaultValue);
  EXPECT_TRUE(log[0].hasCheck);
  // A stored login makes the box start ticked, unlike a first prompt.
  EXPECT_TRUE(log[0].checkValue);
  EXPECT_EQ(Wallet_Localize("SaveTheseValuesObscured"), log[0].checkMessage);
  // Unticking the box removes the stored login, although this same call still handed out "ann" and
  // "pw1".
  EXPECT_TRUE(List().empty());
}

TEST_F(PromptTest, CaveatOnceWithTheFirstSave) {
  SetBool("wallet.caveat", false);
  for (int i = 0; i < 2; i++) {
    p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"typed").WithCheck(true));
    // Two different realms, because a second prompt for "r1" would be answered from the store
    // without a dialog.
    EXPECT_EQ("typed", AskPassword(i ? u"r2" : u"r1", 2));
  }
  std::vector<nsPromptRecord> log = p->TakeLog();
  // Two password dialogs and one alert. The alert sits between them, so it follows the first save
  // and does not come again with the second.
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("alert", log[1].kind);
  EXPECT_EQ(Wallet_Localize("CaveatTitle"), log[1].title);
  EXPECT_EQ(Wallet_Localize("Caveat"), log[1].text);
  EXPECT_NE(kNotFound, log[1].text.FindChar(u'\n'));  // "#" became a line feed
  EXPECT_EQ("promptPassword", log[2].kind);
  // Showing the caveat sets the preference, which keeps it from appearing again.
  EXPECT_TRUE(Wallet_GetBoolPref("wallet.caveat", false));
}

// Builds the object that PromptAuth reads the realm and flags from and writes the user, password
// and domain back into.
nsCOMPtr<nsIAuthInformation> AuthInfo(uint32_t aFlags, const char16_t* aRealm) {
  return NS_NewAuthInformation(aFlags, nsString(aRealm), nsCString("basic"));
}

TEST_F(PromptTest, HttpKeyIsHostPortAndRealm) {
  nsCOMPtr<nsIChannel> channel = new TestChannel("http://h.example:8080/x", true);
  nsCOMPtr<nsIAuthInformation> info = AuthInfo(nsIAuthInformation::AUTH_HOST, u"r");
  p->PushAnswer(nsPromptAnswer::OK().WithUser(u"u").WithPassword(u"pw").WithCheck(true));
  PRBool accepted = PR_FALSE;
  ASSERT_EQ(NS_OK, auth2->PromptAuth(channel, 0, info, &accepted));
  EXPECT_TRUE(accepted);
  // The key is host, port and realm; the path "/x" is not part of it.
  EXPECT_EQ((Logins{{"h.example:8080 (r)", "u"}}), List());
  // Asked again for only a password: answered from the store.
  info = AuthInfo(nsIAuthInformation::AUTH_HOST | nsIAuthInformation::ONLY_PASSWORD, u"r");
  // Empties the record of the first prompt, so the check after the next call sees only dialogs
  // from that call.
  p->TakeLog();
  ASSERT_EQ(NS_OK, auth2->PromptAuth(channel, 0, info, &accepted));
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(p->TakeLog().empty());
  nsString password;
  // Even without a dialog the stored password must be filled into the information object.
  info->GetPassword(password);
  EXPECT_EQ(u"pw", password);
  // The default port, and a channel that is not HTTP.
  nsCOMPtr<nsIChannel> plain = new TestChannel("http://h.example/x", true);
  nsCOMPtr<nsIChannel> other = new TestChannel("https://h.example/x", false);
  for (nsIChannel* c : {plain.get(), other.get()}) {
    p->PushAnswer(nsPromptAnswer::OK().WithUser(u"v").WithPassword(u"pw2").WithCheck(true));
    ASSERT_EQ(NS_OK, auth2->PromptAuth(c, 0, AuthInfo(1, u"r"), &accepted));
  }
  Logins logins = List();
  // Sorted by key, and ":80 (" comes before ":8080" because a space sorts before "8". The channel
  // that is not HTTP is keyed by scheme and host, without path or realm.
  ASSERT_EQ(3u, logins.size());
  EXPECT_EQ("h.example:80 (r)", logins[0].first);
  EXPECT_EQ("h.example:8080 (r)", logins[1].first);
  EXPECT_EQ("https://h.example", logins[2].first);
}

TEST_F(PromptTest, ProxyAuthIsKeyedByTheProxy) {
  // Held as the concrete class, since the proxy fields set below are not part of nsIChannel.
  nsRefPtr<TestChannel> channel = new TestChannel("http://h.example/", true);
  channel->mProxyHost = "proxy.example";
  channel->mProxyPort = 3128;
  p->PushAnswer(nsPromptAnswer::OK().WithUser(u"u").WithPassword(u"pw").WithCheck(true));
  PRBool accepted = PR_FALSE;
  // The proxy flag selects the key: the proxy's host and port are used, not h.example and port 80.
  ASSERT_EQ(NS_OK, auth2->PromptAuth(channel, 0, AuthInfo(nsIAuthInformation::AUTH_PROXY, u"r"), &accepted));
  EXPECT_EQ((Logins{{"proxy.example:3128 (r)", "u"}}), List());
}

TEST_F(PromptTest, HttpWithoutRealmIsNeitherFilledNorSaved) {
  // Stored under exactly the key that an empty realm would give. The empty default value further
  // down shows that even this match is not used.
  Add("h.example:80 ()", u"u", u"pw");
  nsCOMPtr<nsIChannel> channel = new TestChannel("http://h.example/", true);
  p->PushAnswer(nsPromptAnswer::OK().WithUser(u"x").WithPassword(u"y"));
  PRBool accepted = PR_FALSE;
  nsCOMPtr<nsIAuthInformation> info = AuthInfo(1, u"");
  ASSERT_EQ(NS_OK, auth2->PromptAuth(channel, 0, info, &accepted));
  std::vector<nsPromptRecord> log = p->TakeLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_FALSE(log[0].hasCheck);
  EXPECT_TRUE(log[0].defaultValue.empty());
  // The login put there at the start is still the only one; the typed "x" was not added.
  EXPECT_EQ((Logins{{"h.example:80 ()", "u"}}), List());
}

TEST_F(PromptTest, DomainIsSplitAndJoined) {
  // The C++ escape stands for one backslash: the stored user name is domain "d", a backslash and
  // user "u".
  Add("h.example:80 (r)", u"d\\u", u"pw");
  nsCOMPtr<nsIChannel> channel = new TestChannel("http://h.example/", true);
  nsCOMPtr<nsIAuthInformation> info = AuthInfo(1 | nsIAuthInformation::NEED_DOMAIN, u"r");
  // The answer leaves the box alone. It started ticked because a login was stored, so the login is
  // kept.
  p->PushAnswer(nsPromptAnswer::OK());
  PRBool accepted = PR_FALSE;
  ASSERT_EQ(NS_OK, auth2->PromptAuth(channel, 0, info, &accepted));
  EXPECT_TRUE(accepted);
  nsString domain, user;
  info->GetDomain(domain);
  info->GetUsername(user);
  EXPECT_EQ(u"d", domain);
  EXPECT_EQ(u"u", user);
  std::vector<nsPromptRecord> log = p->TakeLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_TRUE(log[0].checkValue);
  // The parts were joined again before saving, so the store still holds one login under the full
  // name and no second one for plain "u".
  EXPECT_EQ((Logins{{"h.example:80 (r)", "d\\u"}}), List());
}

// Records "signonSelectUser" and, while a selection is open, what an
// enumerator reports.
class SelectObserver final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  explicit SelectObserver(nsIPasswordManager* aManager) : mManager(aManager) {}
  NS_IMETHOD Observe(nsISupports*, const char*, const PRUnichar* aData) override {
    nsString data(aData ? aData : u"");
    // Recorded before the enumerator is used below. That use sends a nested notification, and the
    // outer one has to come first in the list.
    seen.push_back(NS_ConvertUTF16toUTF8(data));
    if (data == u"suspend") {
      nsCOMPtr<nsISimpleEnumerator> e;
      mManager->GetEnumerator(getter_AddRefs(e));
      nsCOMPtr<nsISupports> item;
      // Asking for a login while the selection is open is answered with an "inUse" notification,
      // which arrives here as a nested call to Observe.
      e->GetNext(getter_AddRefs(item));
    }
    return NS_OK;
  }
  std::vector<std::string> seen;

 private:
  ~SelectObserver() = default;
  // Not counted; the fixture's manager outlives the observer.
  nsIPasswordManager* mManager;
};
NS_IMPL_ISUPPORTS(SelectObserver, nsIObserver)

// While the selection dialog is open another thread saves and finds a
// login; it must not wait for the dialog to close.
class OtherThreadObserver final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  OtherThreadObserver(nsIPasswordManager* aManager, nsIPasswordManagerInternal* aInternal)
      : mManager(aManager), mInternal(aInternal) {}
  NS_IMETHOD Observe(nsISupports*, const char*, const PRUnichar* aData) override {
    // Only "suspend" starts the worker, and it may arrive once per observer: assigning to a
    // std::thread that is still joinable ends the program.
    if (nsString(aData ? aData : u"") != u"suspend") return NS_OK;
    mWorker = std::thread([this] {
      nsresult saved = mManager->AddUser(nsCString("imap://server"), nsString(), nsString(u"srv"));
      nsCString host;
      nsString user, password;
      nsresult found = mInternal->FindPasswordEntry(nsCString("imap://server"), nsString(), nsString(), host, user, password);
      // The lock is taken only after both manager calls, so it covers just the flag and never a
      // wait inside the manager.
      std::lock_guard<std::mutex> g(mLock);
      mDone = NS_SUCCEEDED(saved) && NS_SUCCEEDED(found) && password == u"srv";
      mCond.notify_all();
    });
    std::unique_lock<std::mutex> g(mLock);
    // Waiting gives up the lock so that the worker can set the flag. If the store were held while
    // the dialog is open, this would time out after five seconds and leave false instead of
    // hanging the test.
    doneWhileOpen = mCond.wait_for(g, std::chrono::seconds(5), [this] { return mDone; });
    return NS_OK;
  }
  void Join() {
    // A worker that was blocked during the wait can go on once the dialog has closed, so joining
    // here and not in Observe avoids a deadlock.
    if (mWorker.joinable()) mWorker.join();
  }
  bool doneWhileOpen = false;

 private:
  // Destroying a joinable std::thread ends the program, and the worker also uses this object's
  // members.
  ~OtherThreadObserver() { Join(); }
  nsIPasswordManager* mManager;
  nsIPasswordManagerInternal* mInternal;
  std::thread mWorker;
  std::mutex mLock;
  std::condition_variable mCond;
  bool mDone = false;
};
NS_IMPL_ISUPPORTS(OtherThreadObserver, nsIObserver)

TEST_F(PromptTest, OtherThreadsAreNotHeldUpByTheSelectionDialog) {
  Add("news://h", u"ann", u"1");
  // The latest user goes to the front, so the dialog lists bob, ann and index 1 below picks ann.
  Add("news://h", u"bob", u"2");
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsRefPtr<OtherThreadObserver> watcher = new OtherThreadObserver(pm, pmi);
  obs->AddObserver(watcher, "signonSelectUser", PR_FALSE);
  p->PushAnswer(nsPromptAnswer::Selected(1));
  // The second answer is for the login dialog that follows the selection; the tick keeps the
  // chosen login stored.
  p->PushAnswer(nsPromptAnswer::OK().WithCheck(true));
  PRUnichar* user = nullptr;
  PRUnichar* password = nullptr;
  PRBool accepted = PR_FALSE;
  ASSERT_EQ(NS_OK, auth->PromptUsernameAndPassword(u"T", u"Text", u"news://h", 2, &user, &password, &accepted));
  obs->RemoveObserver(watcher, "signonSelectUser");
  // The worker has to be finished before the list is read, as it adds a login of its own.
  watcher->Join();
  EXPECT_TRUE(watcher->doneWhileOpen);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(u"ann", nsString(user ? user : u""));
  EXPECT_EQ(u"1", nsString(password ? password : u""));
  NS_Free(user);
  NS_Free(password);
  EXPECT_EQ((Logins{{"imap://server", ""}, {"news://h", "ann"}, {"news://h", "bob"}}), List());
}

TEST_F(PromptTest, SelectionAmongThreeUsers) {
  Add("news://h", u"ann", u"1");
  Add("news://h", u"bob", u"2");
  Add("news://h", u"cid", u"3");  // the list now reads cid, bob, ann
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsRefPtr<SelectObserver> watcher = new SelectObserver(pm);
  obs->AddObserver(watcher, "signonSelectUser", PR_FALSE);
  PRUnichar* user = nullptr;
  PRUnichar* password = nullptr;
  PRBool accepted = PR_FALSE;
  p->PushAnswer(nsPromptAnswer::Selected(2));
  // The login dialog is cancelled after the choice. The order checked below shows that the choice
  // takes effect all the same.
  p->PushAnswer(nsPromptAnswer::Cancel());
  ASSERT_EQ(NS_OK, auth->PromptUsernameAndPassword(u"T", u"Text", u"news://h", 2, &user, &password, &accepted));
  obs->RemoveObserver(watcher, "signonSelectUser");
  // "inUse" falls between the other two because the observer used the enumerator while it handled
  // "suspend".
  EXPECT_EQ((std::vector<std::string>{"suspend", "inUse", "resume"}), watcher->seen);
  std::vector<nsPromptRecord> log = p->TakeLog();
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ("select", log[0].kind);
  EXPECT_EQ(Wallet_Localize("SelectUserTitleLine"), log[0].title);
  EXPECT_EQ(Wallet_Localize("SelectUser"), log[0].text);
  EXPECT_EQ((std::vector<nsString>{u"cid", u"bob", u"ann"}), log[0].choices);
  EXPECT_EQ(u"ann", log[1].defaultValue);
  // The chosen user moves to the front and the others keep their order: cid, bob, ann with index 2
  // chosen gives ann, cid, bob.
  EXPECT_EQ((Logins{{"news://h", "ann"}, {"news://h", "cid"}, {"news://h", "bob"}}), List());
  // The same form again: chosen without a dialog.
  nsCOMPtr<nsIPrompt> prompt = Wallet_GetPrompt(nullptr);
  p->PushAnswer(nsPromptAnswer::Selected(1));
  SignonUser* first = Si_SelectUser(prompt, nsCString("news://h"), nullptr, false, nsString(SIGNON_USERNAME_FIELD), 7);
  ASSERT_TRUE(first);
  log = p->TakeLog();
  ASSERT_EQ(1u, log.size());
  // The dialog offers the order left by the first selection, so index 1 is now cid.
  EXPECT_EQ((std::vector<nsString>{u"ann", u"cid", u"bob"}), log[0].choices);
  EXPECT_EQ((Logins{{"news://h", "cid"}, {"news://h", "ann"}, {"news://h", "bob"}}), List());
  // The arguments are the same as in the call before, including the final 7, and no answer is
  // queued. The earlier choice must come back as the same SignonUser.
  SignonUser* again = Si_SelectUser(prompt, nsCString("news://h"), nullptr, false, nsString(SIGNON_USERNAME_FIELD), 7);
  EXPECT_TRUE(p->TakeLog().empty());
  EXPECT_EQ(first, again);
}

}  // namespace
