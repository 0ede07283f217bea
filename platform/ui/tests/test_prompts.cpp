/*
 * Checks dialogs that are answered by a script instead of a user. A test pushes answers into the
 * shared headless prompter, opens dialogs through the prompt service or a prompter from the window
 * watcher, then takes the log and compares what was asked with what came back. Answers are used up
 * in the order they were pushed, and a dialog that finds none counts as cancelled. The last test
 * registers fake password store components, so that it can follow how the watcher builds an
 * authentication prompter.
 */
#include <gtest/gtest.h>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsHeadlessPrompter.h"
#include "nsIPromptService.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsModule.h"

namespace {

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script and the log live in one shared prompter. An answer left by an earlier test would
    // be used by the first dialog here and shift all later ones, hence a reset both before and
    // after.
    nsHeadlessPrompter::Get()->Reset();
    mService = do_GetService(NS_PROMPTSERVICE_CONTRACTID);
    ASSERT_TRUE(mService);
  }
  void TearDown() override { nsHeadlessPrompter::Get()->Reset(); }
  static void Push(const nsPromptAnswer& aAnswer) { nsHeadlessPrompter::Get()->PushAnswer(aAnswer); }
  // Taking the log also empties it, which lets the table loops expect exactly one record in each
  // round.
  static std::vector<nsPromptRecord> Log() { return nsHeadlessPrompter::Get()->TakeLog(); }

  // Every text a record holds, for hunting leaked secrets.
  static bool RecordMentions(const nsPromptRecord& aRecord, const nsString& aSecret) {
    // A text field added to nsPromptRecord has to be added here too, or a password in it would go
    // unnoticed. The search is for a substring, so a secret inside a longer message is found as
    // well.
    std::vector<nsString> texts = {aRecord.title, aRecord.text, aRecord.realm, aRecord.checkMessage,
                                   aRecord.defaultValue};
    texts.insert(texts.end(), aRecord.choices.begin(), aRecord.choices.end());
    for (const nsString& t : texts)
      if (t.find(aSecret) != nsString::npos) return true;
    return false;
  }

  nsCOMPtr<nsIPromptService2> mService;
};

// An empty answer means that nothing is pushed, so the dialog meets an empty script. The expected
// value is the index of the pressed button, counted from 0.
struct ConfirmExCase {
  const char* name;
  std::optional<nsPromptAnswer> answer;
  uint32_t flags;
  int32_t expected;
};

}  // namespace

TEST_F(PromptTest, ConfirmExButtons) {
  const uint32_t kYesNo = nsIPromptService::STD_YES_NO_BUTTONS;
  // Each button has its own byte of the flags: 1027 is 3 + 4 * 256, a title of 3 for the first
  // button and 4 for the second.
  ASSERT_EQ(1027u, kYesNo);
  // Multiplying a title by a position shifts it into that button's byte, so the sum adds a third
  // button and leaves the first two unchanged.
  const uint32_t kThree = kYesNo + nsIPromptService::BUTTON_TITLE_CANCEL * nsIPromptService::BUTTON_POS_2;
  // A cancel is reported as button 1. That is also the result when the script names a button the
  // dialog lacks, such as 2 with only two buttons or 7 with three.
  const ConfirmExCase kCases[] = {
      {"no script is a cancel", std::nullopt, kYesNo, 1},
      {"OK presses the first", nsPromptAnswer::OK(), kYesNo, 0},
      {"cancel presses the second", nsPromptAnswer::Cancel(), kYesNo, 1},
      {"third button when present", nsPromptAnswer::Button(2), kThree, 2},
      {"no third button: a cancel", nsPromptAnswer::Button(2), kYesNo, 1},
      {"out of range: a cancel", nsPromptAnswer::Button(7), kThree, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.answer) Push(*c.answer);
    // No button has the index -5, so a result that was never written cannot pass for a press.
    int32_t pressed = -5;
    ASSERT_EQ(NS_OK, mService->ConfirmEx(nullptr, u"Title", u"Delete it?", c.flags, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, &pressed));
    EXPECT_EQ(c.expected, pressed);
    auto log = Log();
    // The dialog is recorded even in the case where no answer was scripted.
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("confirmEx", log[0].kind);
    EXPECT_EQ(c.flags, log[0].flags);
    EXPECT_EQ(nsString(u"Delete it?"), log[0].text);
    EXPECT_FALSE(log[0].hasCheck);
  }
}

TEST_F(PromptTest, EmptyScriptCancelsWithoutBlocking) {
  // Starts true, so the cancel has to be written and not merely left alone.
  PRBool ok = PR_TRUE;
  EXPECT_EQ(NS_OK, mService->Confirm(nullptr, u"t", u"sure?", &ok));
  EXPECT_FALSE(ok);
  // The value goes in and out: an accepted prompt can put another string in its place. It is
  // therefore allocated with NS_strdup and released with NS_Free, never passed as a literal.
  PRUnichar* value = NS_strdup(u"kept");
  EXPECT_EQ(NS_OK, mService->Prompt(nullptr, u"t", u"name?", &value, nullptr, nullptr, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(nsString(u"kept"), nsString(value));
  NS_Free(value);
  const PRUnichar* items[] = {u"a", u"b"};
  int32_t chosen = -1;
  EXPECT_EQ(NS_OK, mService->Select(nullptr, u"t", u"pick", 2, items, &chosen, &ok));
  EXPECT_FALSE(ok);
  // A cancelled selection leaves the index at -1, so callers should look at ok before using it.
  EXPECT_EQ(-1, chosen);
  EXPECT_EQ(3u, Log().size());
}

TEST_F(PromptTest, ScriptedAnswersAndRecord) {
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  ASSERT_TRUE(watcher);
  nsCOMPtr<nsIPrompt> prompt;
  // This prompter comes from the window watcher and not from mService, yet it draws on the same
  // script and writes to the same log.
  ASSERT_EQ(NS_OK, watcher->GetNewPrompter(nullptr, getter_AddRefs(prompt)));

  Push(nsPromptAnswer::OK());  // an alert takes none: this one is the confirm's
  Push(nsPromptAnswer::OK().WithCheck(true));
  // Four answers serve five dialogs. After the alert, which uses none, the confirm gets the plain
  // OK, the confirm with a checkbox gets the checked one, the prompt gets "Work" and the selection
  // gets index 1.
  Push(nsPromptAnswer::OK().WithValue(u"Work"));
  Push(nsPromptAnswer::Selected(1));

  prompt->Alert(u"Oops", u"Something happened");
  PRBool ok = PR_FALSE;
  prompt->Confirm(u"Q", u"Really?", &ok);
  EXPECT_TRUE(ok);
  PRBool check = PR_FALSE;
  prompt->ConfirmCheck(u"Q", u"Again?", u"Don't ask", &check, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(check);
  PRUnichar* value = NS_strdup(u"New Folder");
  prompt->Prompt(u"Name", u"Folder name:", &value, nullptr, nullptr, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(nsString(u"Work"), nsString(value));
  NS_Free(value);
  const PRUnichar* users[] = {u"ann", u"bob", u"cid"};
  int32_t chosen = -1;
  prompt->Select(u"Users", u"Which?", 3, users, &chosen, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(1, chosen);
  // An empty queue shows that each of the four dialogs took exactly one answer; had the alert
  // taken one, the selection would have been cancelled.
  EXPECT_EQ(0u, nsHeadlessPrompter::Get()->PendingAnswers());

  auto log = Log();
  ASSERT_EQ(5u, log.size());
  EXPECT_EQ("alert", log[0].kind);
  EXPECT_EQ(nsString(u"Something happened"), log[0].text);
  EXPECT_EQ("confirm", log[1].kind);
  EXPECT_EQ("confirmCheck", log[2].kind);
  EXPECT_TRUE(log[2].hasCheck);
  EXPECT_EQ(nsString(u"Don't ask"), log[2].checkMessage);
  // The record shows the dialog as it opened, not as it was answered: the checkbox is still off
  // although the script ticked it. In the same way the prompt's record below holds "New Folder"
  // and not "Work".
  EXPECT_FALSE(log[2].checkValue);
  EXPECT_EQ("prompt", log[3].kind);
  EXPECT_EQ(nsString(u"New Folder"), log[3].defaultValue);
  EXPECT_EQ("select", log[4].kind);
  EXPECT_EQ(3u, log[4].choices.size());
}

TEST_F(PromptTest, PasswordsNeverReachTheRecord) {
  // A password can reach the log in two ways, from the script's answer or from the value the
  // caller filled in beforehand. Each gets its own text so that both can be searched for.
  const nsString kTyped(u"s3cret-typed");
  const nsString kPrefilled(u"s3cret-prefilled");
  Push(nsPromptAnswer::OK().WithUser(u"fred").WithPassword(kTyped));
  Push(nsPromptAnswer::OK().WithPassword(kTyped));

  PRUnichar* user = NS_strdup(u"fr");
  PRUnichar* password = NS_strdup(kPrefilled.get());
  PRBool ok = PR_FALSE;
  mService->PromptUsernameAndPassword(nullptr, u"Login", u"Password for pop://fred@host", &user, &password, nullptr,
                                      nullptr, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(nsString(u"fred"), nsString(user));
  EXPECT_EQ(kTyped, nsString(password));
  // Here password already holds the typed secret from the dialog before, so this call passes it in
  // as the prefilled value as well.
  mService->PromptPassword(nullptr, u"Login", u"Password?", &password, nullptr, nullptr, &ok);
  EXPECT_TRUE(ok);
  NS_Free(user);
  NS_Free(password);

  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsIAuthPrompt> auth;
  ASSERT_EQ(NS_OK, watcher->GetNewAuthPrompter(nullptr, getter_AddRefs(auth)));
  // The third dialog goes through the watcher's authentication prompter, which has its own record
  // kind and also stores a realm and a save mode.
  Push(nsPromptAnswer::OK().WithPassword(kTyped));
  password = NS_strdup(kPrefilled.get());
  auth->PromptPassword(u"Mail", u"Password for imap://fred@host", u"imap://fred@host",
                       nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY, &password, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(kTyped, nsString(password));
  NS_Free(password);

  auto log = Log();
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(nsString(u"fr"), log[0].defaultValue);  // a user name may be shown
  EXPECT_EQ("authPromptPassword", log[2].kind);
  EXPECT_EQ(nsString(u"imap://fred@host"), log[2].realm);
  // The save mode given to the call above is recorded as passed, here as 2.
  EXPECT_EQ(2u, log[2].saveMode);
  for (const auto& r : log) {
    SCOPED_TRACE(r.kind.get());
    EXPECT_FALSE(RecordMentions(r, kTyped));
    EXPECT_FALSE(RecordMentions(r, kPrefilled));
  }
}

TEST_F(PromptTest, PromptAuthFillsTheAuthInformation) {
  struct Case {
    const char* name;
    uint32_t flags;
    const char16_t* wantUser;
    const char16_t* wantDomain;
  };
  const Case kCases[] = {
      {"host", nsIAuthInformation::AUTH_HOST, u"fred", u""},
      {"domain asked", nsIAuthInformation::AUTH_HOST | nsIAuthInformation::NEED_DOMAIN, u"fred", u"CORP"},
      {"only a password", nsIAuthInformation::AUTH_PROXY | nsIAuthInformation::ONLY_PASSWORD, u"", u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIAuthInformation> info = NS_NewAuthInformation(c.flags, nsString(u"Intranet"), nsCString("basic"));
    // Every case gets the same full answer, so the flags alone decide what reaches the
    // authentication information. The domain is stored only with NEED_DOMAIN, and with
    // ONLY_PASSWORD the user name "fred" is dropped and stays empty.
    Push(nsPromptAnswer::OK().WithUser(u"fred").WithPassword(u"pw").WithDomain(u"CORP"));
    PRBool ok = PR_FALSE;
    ASSERT_EQ(NS_OK, mService->PromptAuth(nullptr, nullptr, nsIAuthPrompt2::LEVEL_NONE, info, nullptr, nullptr, &ok));
    EXPECT_TRUE(ok);
    nsString user, password, domain;
    info->GetUsername(user);
    info->GetPassword(password);
    info->GetDomain(domain);
    EXPECT_EQ(nsString(c.wantUser), user);
    EXPECT_EQ(nsString(u"pw"), password);
    EXPECT_EQ(nsString(c.wantDomain), domain);
    auto log = Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("promptAuth", log[0].kind);
    // The flags and the realm were never passed to PromptAuth directly; the record takes them from
    // the authentication information.
    EXPECT_EQ(c.flags, log[0].flags);
    EXPECT_EQ(nsString(u"Intranet"), log[0].realm);
  }
}

namespace {
// Stands in for the password store's prompt: records the dialogs it was
// given, answers nsIAuthPrompt through them.
class FakeSingleSignOn final : public nsIAuthPromptWrapper, public nsIAuthPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetPromptDialogs(nsIPrompt* aDialogs) override {
    // Holds a strong reference to the dialogs. PromptPassword goes straight through it, so this
    // call has to come first.
    mDialogs = aDialogs;
    return NS_OK;
  }
  NS_IMETHOD Prompt(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar*, PRUnichar**,
                    PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, PRUnichar**,
                                       PRUnichar**, PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD PromptPassword(const PRUnichar* aTitle, const PRUnichar* aText, const PRUnichar*, uint32_t,
                            PRUnichar** aPassword, PRBool* aAccepted) override {
    // The realm and the save mode are not passed on, as a plain dialog has no parameter for them.
    // The log therefore shows an ordinary password prompt.
    return mDialogs->PromptPassword(aTitle, aText, aPassword, nullptr, nullptr, aAccepted);
  }
  nsCOMPtr<nsIPrompt> mDialogs;

 private:
  ~FakeSingleSignOn() override = default;
};
NS_IMPL_ISUPPORTS(FakeSingleSignOn, nsIAuthPromptWrapper, nsIAuthPrompt)

// Declines nsIAuthPrompt, as the password store's factory does.
class DecliningFactory final : public nsIPromptFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetPrompt(nsIDOMWindow*, REFNSIID, void** aResult) override {
    // Counts the requests, so the test can tell a factory that was asked and declined from one
    // that was passed over.
    ++gAsked;
    *aResult = nullptr;
    return NS_NOINTERFACE;
  }
  static int gAsked;

 private:
  ~DecliningFactory() override = default;
};
int DecliningFactory::gAsked = 0;
NS_IMPL_ISUPPORTS(DecliningFactory, nsIPromptFactory)

FakeSingleSignOn* gLastSSO = nullptr;
nsresult SSOConstructor(nsISupports*, REFNSIID aIID, void** aResult) {
  nsCOMPtr<nsIAuthPromptWrapper> sso = new FakeSingleSignOn();
  // Does not own the object. After this function returns, the object lives only through the
  // reference handed to the caller, so the pointer is valid just as long as the test keeps its
  // prompter.
  gLastSSO = static_cast<FakeSingleSignOn*>(sso.get());
  // QueryInterface takes a reference for the caller before sso releases its own, so the new object
  // survives the return.
  return sso->QueryInterface(aIID, aResult);
}
nsresult FactoryConstructor(nsISupports*, REFNSIID aIID, void** aResult) {
  nsCOMPtr<nsIPromptFactory> f = new DecliningFactory();
  return f->QueryInterface(aIID, aResult);
}
}  // namespace

TEST_F(PromptTest, AuthPrompterGoesThroughThePasswordStore) {
  // Puts both fakes under the contract IDs where the watcher looks for the password store. The
  // same table serves at the end to remove them by class ID.
  static const nsModuleComponentInfo kInfo[] = {
      {"fake sso", {0x0e5d7a40, 0x61c2, 0x4b7e, {0x8a, 0x13, 0x5f, 0x90, 0x2c, 0x44, 0x71, 0x0b}},
       NS_SINGLESIGNONPROMPT_CONTRACTID, SSOConstructor, nullptr, nullptr},
      {"fake factory", {0x9c3a5e12, 0x7d41, 0x4f0a, {0xb6, 0x2e, 0x18, 0xc7, 0x03, 0x5d, 0x9a, 0x66}},
       NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID, FactoryConstructor, nullptr, nullptr},
  };
  static const nsModuleInfo kModule = {"ui-prompt-test", kInfo, NS_MODULE_COUNT(kInfo), nullptr};
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kModule));

  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsIAuthPrompt> auth;
  ASSERT_EQ(NS_OK, watcher->GetNewAuthPrompter(nullptr, getter_AddRefs(auth)));
  // The factory is asked once and declines, and only the single sign-on wrapper then provides the
  // prompter.
  EXPECT_EQ(1, DecliningFactory::gAsked);
  ASSERT_TRUE(gLastSSO);
  // The fake has two interface bases at different addresses, so the cast selects the one that auth
  // points to.
  EXPECT_EQ(static_cast<nsIAuthPrompt*>(gLastSSO), auth.get());
  // Set only if the watcher called SetPromptDialogs before it returned the wrapper.
  ASSERT_TRUE(gLastSSO->mDialogs);

  // Its dialogs are the scripted ones.
  Push(nsPromptAnswer::OK().WithPassword(u"pw"));
  // Null means that no password is filled in beforehand; the call supplies an allocated string,
  // which is freed below.
  PRUnichar* password = nullptr;
  PRBool ok = PR_FALSE;
  auth->PromptPassword(u"Mail", u"Password?", u"pop://fred@host", nsIAuthPrompt::SAVE_PASSWORD_FOR_SESSION, &password,
                       &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(nsString(u"pw"), nsString(password));
  NS_Free(password);
  auto log = Log();
  ASSERT_EQ(1u, log.size());
  // A prompter without the wrapper would have logged "authPromptPassword". This kind shows that
  // the request went through the fake and on to its dialogs.
  EXPECT_EQ("promptPassword", log[0].kind);
  // auth releases the object when the test ends, so the global must not go on pointing to it.
  gLastSSO = nullptr;

  // Leave the watcher as the other tests expect it.
  nsCOMPtr<nsIComponentRegistrar> reg;
  NS_GetComponentRegistrar(getter_AddRefs(reg));
  // While the fakes stay registered, GetNewAuthPrompter returns the wrapper, and a test that
  // expects an "authPromptPassword" record would fail.
  for (const auto& info : kInfo) EXPECT_EQ(NS_OK, reg->UnregisterFactory(info.mCID, nullptr));
}
