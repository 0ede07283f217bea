// The LDAP listener base: when it asks for a password, what a cancel or an
// empty answer does, and what each bind result leads to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsAbLDAPListenerBase.h"
#include "nsComponentManagerUtils.h"
#include "nsIAuthPrompt.h"
#include "nsIWindowWatcher.h"
#include "nsLDAPModule.h"
#include "nsMemory.h"
#include "nsScopedContract.h"

namespace {

// The included .inc supplies a body for each interface method, so the scripted prompt below can be
// instantiated although it overrides nothing but PromptPassword.
class StubAuthPrompt : public nsIAuthPrompt {
 public:
#include "nsIAuthPrompt_stubs.inc"
};
class StubWatcher : public nsIWindowWatcher {
 public:
#include "nsIWindowWatcher_stubs.inc"
};
class StubMessage : public nsILDAPMessage {
 public:
#include "nsILDAPMessage_stubs.inc"
};

// A prompt that answers what the test says and records what it was asked.
class ScriptedAuthPrompt final : public StubAuthPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD PromptPassword(const PRUnichar* aTitle, const PRUnichar* aText, const PRUnichar* aRealm,
                            uint32_t aSave, PRUnichar** aPassword, PRBool* aAccepted) override {
    // Null arguments are stored as empty strings, because building a std::u16string from a null
    // pointer is undefined. The three vectors grow together, so index 0 in each of them describes
    // the same prompt.
    realms.emplace_back(aRealm ? aRealm : u"");
    texts.emplace_back(aText ? aText : u"");
    saveModes.push_back(aSave);
    *aAccepted = accept;
    *aPassword = NS_strdup(answer.c_str());
    // A cancel is still NS_OK: it shows in *aAccepted alone. The answer is filled in even when
    // accept is false, so a listener that looked at the password and not at the flag would be
    // caught.
    return NS_OK;
  }
  bool accept = true;
  std::u16string answer;
  std::vector<std::u16string> realms, texts;
  std::vector<uint32_t> saveModes;

 private:
  // Private because the object is reference counted: Release deletes it. Hold it in an nsRefPtr or
  // nsCOMPtr and do not put it on the stack.
  ~ScriptedAuthPrompt() = default;
};
NS_IMPL_ISUPPORTS(ScriptedAuthPrompt, nsIAuthPrompt)

class FakeWatcher final : public StubWatcher {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeWatcher(nsIAuthPrompt* aPrompt) : mPrompt(aPrompt) {}
  NS_IMETHOD GetNewAuthPrompter(nsIDOMWindow*, nsIAuthPrompt** aResult) override {
    // The caller gets its own reference to the shared prompt, so every dialog a listener opens
    // ends up in the same record.
    NS_ADDREF(*aResult = mPrompt);
    return NS_OK;
  }
  // Succeeds without a window, so the listener has to manage with no parent for its dialog.
  NS_IMETHOD GetWindowByName(const PRUnichar*, nsIDOMWindow*, nsIDOMWindow** aResult) override {
    *aResult = nullptr;
    return NS_OK;
  }

 private:
  ~FakeWatcher() = default;
  nsCOMPtr<nsIAuthPrompt> mPrompt;
};
NS_IMPL_ISUPPORTS(FakeWatcher, nsIWindowWatcher)

// A bind result with a given code.
class FakeBind final : public StubMessage {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeBind(int32_t aCode) : mCode(aCode) {}
  NS_IMETHOD GetErrorCode(int32_t* aCode) override {
    *aCode = mCode;
    return NS_OK;
  }
  NS_IMETHOD GetType(int32_t* aType) override {
    *aType = RES_BIND;
    return NS_OK;
  }

 private:
  ~FakeBind() = default;
  int32_t mCode;
};
NS_IMPL_ISUPPORTS(FakeBind, nsILDAPMessage)

class TestListener final : public nsAbLDAPListenerBase {
 public:
  NS_DECL_ISUPPORTS
  TestListener(nsILDAPURL* aURL, nsILDAPConnection* aConn, const char* aLogin)
      : nsAbLDAPListenerBase(aURL, aConn, nsCString(aLogin), 0) {}
  // Passes the message to the bind handling without looking at its type, so these tests reach that
  // code and no other branch.
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override { return OnLDAPMessageBind(aMessage); }
  // Hands over a made-up bind result directly. Neither OnLDAPInit nor a connection is needed
  // first, and the handler's return value goes back to the test.
  nsresult Bind(int32_t aCode) {
    nsRefPtr<FakeBind> m = new FakeBind(aCode);
    return OnLDAPMessageBind(m);
  }
  // Borrowed pointer, with no reference added. Null means that the listener holds no bind
  // operation.
  nsILDAPOperation* Operation() { return mOperation; }
  int failed = 0, cancelled = 0, tasks = 0;

 protected:
  // Each call raises exactly one counter: InitFailed(true) makes cancelled 1 and leaves failed at
  // 0, so a test can tell a user's cancel from a real failure.
  void InitFailed(bool aCancelled) override { (aCancelled ? cancelled : failed)++; }
  nsresult DoTask() override {
    tasks++;
    return NS_OK;
  }

 private:
  ~TestListener() override = default;
};
NS_IMPL_ISUPPORTS(TestListener, nsILDAPMessageListener)

class LDAPListenerBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterLDAPModule());
    mPrompt = new ScriptedAuthPrompt();
    nsCOMPtr<nsIWindowWatcher> watcher = new FakeWatcher(mPrompt);
    // The lambda keeps its own reference to the watcher, which therefore outlives this method;
    // requests made later through the factory are all answered by that one object.
    mFactory = new tw::TestFactory([watcher](nsISupports*, REFNSIID aIID, void** aResult) {
      return watcher->QueryInterface(aIID, aResult);
    });
    static const nsCID kCID = {0x5e1d1c3a, 0x7d43, 0x4b8e, {0x9a, 0x21, 0x3c, 0x55, 0x0b, 0x6e, 0x41, 0x90}};
    mWatcher = std::make_unique<tw::ScopedContract>(kCID, NS_WINDOWWATCHER_CONTRACTID, mFactory);
    mURL = do_CreateInstance(NS_LDAPURL_CONTRACTID);
    ASSERT_EQ(NS_OK, mURL->SetSpec(nsCString("ldap://directory.invalid/o=x")));
    // A connection never initialised: a bind on it is refused, nothing is sent.
    mConn = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID);
  }
  // Kept as the concrete class so that tests can set the answer and read the records, while the
  // listener sees the same object as a plain nsIAuthPrompt.
  nsRefPtr<ScriptedAuthPrompt> mPrompt;
  nsCOMPtr<nsIFactory> mFactory;
  std::unique_ptr<tw::ScopedContract> mWatcher;
  nsCOMPtr<nsILDAPURL> mURL;
  nsCOMPtr<nsILDAPConnection> mConn;
};

TEST_F(LDAPListenerBaseTest, WithoutALoginNothingIsAsked) {
  nsRefPtr<TestListener> l = new TestListener(mURL, mConn, "");
  l->OnLDAPInit(mConn, NS_OK);
  EXPECT_TRUE(mPrompt->realms.empty());
  EXPECT_TRUE(l->Operation() == nullptr);  // the bind was refused: no handle
  // A refused bind arrives as InitFailed(false). With an empty login there was no dialog that
  // could have been cancelled.
  EXPECT_EQ(1, l->failed);
}

TEST_F(LDAPListenerBaseTest, TheLoginIsAskedForUnderTheDirectoryURL) {
  nsRefPtr<TestListener> l = new TestListener(mURL, mConn, "cn=me,o=x");
  mPrompt->answer = u"secret";
  l->OnLDAPInit(mConn, NS_OK);
  ASSERT_EQ(1u, mPrompt->realms.size());
  // The realm must equal the spec given to the URL in SetUp, character for character.
  EXPECT_EQ(u"ldap://directory.invalid/o=x", mPrompt->realms[0]);
  EXPECT_EQ(2u, mPrompt->saveModes[0]);
  // Looks for the host name alone, so the wording of the message around it can change freely.
  EXPECT_NE(std::u16string::npos, mPrompt->texts[0].find(u"directory.invalid"));
}

TEST_F(LDAPListenerBaseTest, ACancelOrAnEmptyAnswerSendsNoBind) {
  struct Case {
    bool accept;
    const char16_t* answer;
  } cases[] = {{false, u"secret"}, {true, u""}};
  // The listener is new in each round, so its counters start at 0. The prompt is shared, so both
  // of its fields have to be set again.
  for (const auto& c : cases) {
    nsRefPtr<TestListener> l = new TestListener(mURL, mConn, "cn=me,o=x");
    mPrompt->accept = c.accept;
    mPrompt->answer = c.answer;
    // For the caller a cancel is no error: the method returns NS_OK and the outcome is told
    // through InitFailed(true).
    EXPECT_EQ(NS_OK, l->OnLDAPInit(mConn, NS_OK));
    EXPECT_EQ(1, l->cancelled);
    EXPECT_EQ(0, l->failed);
    EXPECT_TRUE(l->Operation() == nullptr);
  }
}

TEST_F(LDAPListenerBaseTest, BindResults) {
  nsRefPtr<TestListener> l = new TestListener(mURL, mConn, "");
  // The LDAP code sits in the low part of the nsresult: 32 is 0x20, which gives 0x80590020. A
  // failed bind comes back as this return value, with neither DoTask nor InitFailed called.
  EXPECT_EQ(nsresult(0x80590020), l->Bind(32));
  EXPECT_EQ(0, l->tasks);
  EXPECT_EQ(0, l->failed);
  // The same listener still accepts a success after the failure above, so a failed result must not
  // mark it as bound.
  EXPECT_EQ(NS_OK, l->Bind(0));
  EXPECT_EQ(1, l->tasks);
  // A second result after a successful bind changes nothing.
  EXPECT_EQ(NS_OK, l->Bind(49));
  EXPECT_EQ(NS_OK, l->Bind(0));
  EXPECT_EQ(1, l->tasks);
}

TEST_F(LDAPListenerBaseTest, ARefusedPasswordAsksAgain) {
  nsRefPtr<TestListener> l = new TestListener(mURL, mConn, "cn=me,o=x");
  mPrompt->answer = u"first";
  // LDAP codes 49 (invalid credentials) and 48 (inappropriate authentication) both lead to a new
  // prompt. OnLDAPInit is not called here, so the count holds nothing but the repeated questions:
  // 1, then 2.
  l->Bind(49);
  EXPECT_EQ(1u, mPrompt->realms.size());
  l->Bind(48);
  EXPECT_EQ(2u, mPrompt->realms.size());
}

}  // namespace
