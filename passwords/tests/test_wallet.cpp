// The wallet: logins filled into and saved from pages' forms, personal
// data captured and filled in, its files, the dialogs' texts and bridges.
#include <sys/stat.h>

#include "SignonTestUtil.h"
#include "nsIDOMHTMLDocument.h"
#include "nsIDOMHTMLFormElement.h"
#include "nsIDocShell.h"
#include "nsIDocumentLoader.h"
#include "nsIObserverService.h"
#include "nsIWalletService.h"
#include "nsIWalletViewers.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsWalletCrypto.h"
#include "nsWalletForms.h"
#include "nsWalletTables.h"
#include "nsWalletUtils.h"

namespace {

// Separator of the dialogs' texts, U+0001. An editor text with no values is exactly this one
// character, which is what the tests for "nothing stored" compare against.
const char16_t kBreak[] = u"\x0001";

// A window and the document loaded into it, held together. doc stays the document from that load,
// even if the window shows another one later.
struct Page {
  nsCOMPtr<nsIDOMWindow> window;
  nsCOMPtr<nsIDOMHTMLDocument> doc;
};

// Fixture for the wallet tests. The wallet service, its tables, the prefs and the profile's files
// outlive a single test, so SetUp and TearDown both bring them back to empty. Load opens the
// windows, Set and Value act on form fields by position, Submit triggers the save or capture
// logic, and Dialogs reports what the user would have seen.
class WalletTest : public SignonTest {
 protected:
  // Pending prefill and loaded tables are dropped along with the files, since a value kept in
  // memory could otherwise show up in a test that starts without files. The fixed file name set
  // here is what ValuePath() relies on.
  void SetUp() override {
    SignonTest::SetUp();
    prefs->SetCharPref("wallet.SchemaValueFileName", "wallet-test.w");
    for (const char* name : {"wallet.captureForms", "wallet.enabled", "wallet.crypto.autocompleteoverride"})
      prefs->ClearUserPref(name);
    Wallet_DropPendingPrefill();
    Wallet_FreeTables();
    RemoveWalletFiles();
    wallet = do_GetService(NS_WALLETSERVICE_CONTRACTID);
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use wallet
    // without checking it.
    ASSERT_TRUE(wallet);
    // The caveat is shown once per profile; most cases are past it.
    SetBool("wallet.caveat", true);
  }
  // Closes the windows first, while the fixture is still whole, then clears the wallet's own
  // state. The base fixture is torn down last because everything here is built on it.
  void TearDown() override {
    for (auto& w : windows) w->Close();
    Wallet_DropPendingPrefill();
    Wallet_FreeTables();
    RemoveWalletFiles();
    SignonTest::TearDown();
  }
  static std::string ValuePath() { return Profile() + "/wallet-test.w"; }
  static std::string UrlPath() { return Profile() + "/URL.tbl"; }
  // The error_code overloads report a missing file through ec instead of throwing, so this can run
  // when neither file was ever written.
  static void RemoveWalletFiles() {
    std::error_code ec;
    std::filesystem::remove(ValuePath(), ec);
    std::filesystem::remove(UrlPath(), ec);
  }

  // Opens a fresh window for each call and loads aHTML into it as the content of aURL, with
  // aStatus as the result of the load. Logins are filled during this call: tests read the fields
  // right after it returns, and answers to a dialog the load raises must be queued before it.
  Page Load(const char* aURL, const std::string& aHTML, bool aMessagePane = false, nsresult aStatus = NS_OK) {
    nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    Page page;
    EXPECT_EQ(NS_OK, watcher->OpenWindow(nullptr, aURL, "_blank", "", nullptr, getter_AddRefs(page.window)));
    // Kept so that TearDown can close it; a test that drops its Page does not close the window.
    windows.push_back(page.window);
    nsCOMPtr<nsIDocShell> docShell;
    page.window->GetDocShell(getter_AddRefs(docShell));
    // Loads into the child named messagepane instead of the window's own doc shell. page.window
    // still refers to the outer window.
    if (aMessagePane) {
      nsCOMPtr<nsIDocShellTreeNode> tree = do_QueryInterface(docShell);
      nsCOMPtr<nsIDocShell> pane;
      tree->FindChildWithName(nsString(u"messagepane"), getter_AddRefs(pane));
      docShell = pane;
    }
    nsCOMPtr<nsIDocumentLoader> loader = do_GetService(NS_DOCUMENTLOADER_SERVICE_CONTRACTID);
    EXPECT_EQ(NS_OK, loader->LoadDocument(docShell, nsCString(aURL),
                                          NS_ConvertUTF8toUTF16(nsCString(aHTML.data(), aHTML.size())), aStatus,
                                          getter_AddRefs(page.doc)));
    return page;
  }
  static nsCOMPtr<nsIDOMHTMLFormElement> Form(const Page& aPage, uint32_t aIndex = 0) {
    nsCOMPtr<nsIDOMHTMLFormElement> form;
    aPage.doc->GetFormAt(aIndex, getter_AddRefs(form));
    return form;
  }
  // aIndex counts the form's elements in document order, hidden ones included: in kAddress 0 is
  // the first name, 1 the last name, 2 the e-mail and 3 the hidden field.
  static nsCOMPtr<nsISupports> Element(const Page& aPage, uint32_t aForm, uint32_t aIndex) {
    nsCOMPtr<nsISupports> element;
    Form(aPage, aForm)->GetElementAt(aIndex, getter_AddRefs(element));
    return element;
  }
  // Gives "" both for an empty input and for an element that is not an input, so an index must be
  // right for an expected "" to mean anything.
  static std::string Value(const Page& aPage, uint32_t aForm, uint32_t aIndex) {
    nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(Element(aPage, aForm, aIndex));
    nsString value;
    if (input) input->GetValue(value);
    return NS_ConvertUTF16toUTF8(value);
  }
  // The assertion ends this helper alone, and the calling test runs on. aValue is read up to its
  // first NUL; a value containing one has to be set through SetValue with an explicit length.
  static void Set(const Page& aPage, uint32_t aForm, uint32_t aIndex, const char16_t* aValue) {
    nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(Element(aPage, aForm, aIndex));
    ASSERT_TRUE(input);
    input->SetValue(nsString(aValue));
  }
  // Answers the next dialogs and returns the kinds and texts shown.
  static std::vector<std::string> Dialogs() {
    std::vector<std::string> out;
    // Taking the log also empties it, so each call returns what was shown since the last one.
    // Tests call Dialogs() without using the result to discard earlier messages.
    for (auto& r : nsHeadlessPrompter::Get()->TakeLog())
      out.push_back(std::string(r.kind.get()) + ":" + std::string(NS_ConvertUTF16toUTF8(r.text)));
    return out;
  }
  static std::string Text(const char* aKey) { return NS_ConvertUTF16toUTF8(Wallet_Localize(aKey)); }
  void Submit(const Page& aPage, uint32_t aForm = 0) { ASSERT_EQ(NS_OK, Form(aPage, aForm)->Submit()); }
  // Queues the button for a confirmEx dialog, so it must come before the Submit that raises it. In
  // these tests 0 is Yes and 2 is Never.
  static void Answer(int32_t aButton) { nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::Button(aButton)); }

  nsCOMPtr<nsIWalletService> wallet;
  std::vector<nsCOMPtr<nsIDOMWindow>> windows;
};

const char kLogin[] =
    "<form action='/in'>User <input name=user> Password <input type=password name=pass></form>";

// A login as the form above saves it.
void SaveFormLogin(const char* aKey, const char16_t* aUser, const char16_t* aPassword) {
  std::vector<SignonField> fields;
  nsString u, p;
  // Both values are protected before they go into the fields, the form in which the signon table
  // holds them.
  ASSERT_EQ(NS_OK, Wallet_ProtectValue(nsString(aUser), u));
  ASSERT_EQ(NS_OK, Wallet_ProtectValue(nsString(aPassword), p));
  // The names must equal the input names in kLogin, user and pass, for the login to be filled into
  // that form. The last member marks the password field.
  fields.push_back({nsString(u"user"), u, false});
  fields.push_back({nsString(u"pass"), p, true});
  ASSERT_EQ(NS_OK, Si_PutSignonUser(nsCString(aKey), std::move(fields), true));
}

// ----- login forms -----

TEST_F(WalletTest, ALoginSavedOnSubmitIsFilledOnTheNextLoadOfTheSite) {
  Page page = Load("http://site.example/login", kLogin);
  // Nothing is stored yet, so the load leaves the form empty. This rules out a login left over
  // from another test.
  EXPECT_EQ("", Value(page, 0, 0));
  Set(page, 0, 0, u"fred");
  Set(page, 0, 1, u"s3cret");
  // Queued before the submit, because the question is raised and answered inside Submit.
  Answer(0);  // Yes
  Submit(page);
  auto shown = Dialogs();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ("confirmEx:" + Text("WantToSavePasswordEncrypted?"), shown[0]);
  ASSERT_EQ(1u, List().size());
  EXPECT_EQ("http://site.example", List()[0].first);
  EXPECT_EQ(std::string::npos, ReadFile().find("s3cret"));  // encrypted at rest

  Page again = Load("http://site.example/other", kLogin);
  EXPECT_EQ("fred", Value(again, 0, 0));
  EXPECT_EQ("s3cret", Value(again, 0, 1));
}

// One login is stored that would fit, and each row changes a condition of the load, the page's URL
// or the form's action. Both fields must stay empty in every row.
TEST_F(WalletTest, LoadsThatAreNotFilled) {
  SaveFormLogin("http://site.example", u"fred", u"pw");
  struct Case {
    const char* name;
    const char* url;
    std::string html;
    bool messagePane;
    nsresult status;
  } cases[] = {
      {"failed load", "http://site.example/", kLogin, false, NS_ERROR_FAILURE},
      {"a message pane", "http://site.example/", kLogin, true, NS_OK},
      {"a message URL", "mailbox:///tmp/Inbox?number=1", kLogin, false, NS_OK},
      {"a local file", "file:///tmp/page.html", kLogin, false, NS_OK},
      {"a form sending elsewhere", "http://site.example/",
       "<form action='https://evil.example/grab'>User <input name=user><input type=password name=pass></form>",
       false, NS_OK},
      {"another port", "http://site.example/",
       "<form action='http://site.example:8080/in'>User <input name=user><input type=password name=pass></form>",
       false, NS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = Load(c.url, c.html, c.messagePane, c.status);
    EXPECT_EQ("", Value(page, 0, 0));
    EXPECT_EQ("", Value(page, 0, 1));
  }
  // Its own page, by a relative action, is filled.
  Page own = Load("http://site.example/",
                  "<form action='in?x=1'>User <input name=user><input type=password name=pass></form>");
  // The control for the rows above: the same login does fill this form, so their empty fields are
  // not caused by a login that cannot be used. The action in?x=1 resolves to the page's own
  // scheme, host and port.
  EXPECT_EQ("pw", Value(own, 0, 1));
}

// The stored login has values for both fields. The hidden user field stays empty while the visible
// password field beside it is filled, so hiding one field does not stop the rest of the form.
TEST_F(WalletTest, HiddenFieldsAreNeverFilled) {
  std::vector<SignonField> fields;
  fields.push_back({nsString(u"user"), nsString(), false});
  fields.push_back({nsString(u"pass"), nsString(), true});
  nsString u, p;
  ASSERT_EQ(NS_OK, Wallet_ProtectValue(nsString(u"fred"), u));
  ASSERT_EQ(NS_OK, Wallet_ProtectValue(nsString(u"pw"), p));
  fields[0].value = u;
  fields[1].value = p;
  ASSERT_EQ(NS_OK, Si_PutSignonUser(nsCString("http://site.example"), std::move(fields), true));
  Page page = Load("http://site.example/",
                   "<form><input type=hidden name=user><input type=password name=pass></form>");
  EXPECT_EQ("", Value(page, 0, 0));
  EXPECT_EQ("pw", Value(page, 0, 1));
}

// Each row submits a form with Yes ready as the answer and states how many logins must exist
// afterwards. Autocomplete off counts on the field or on the form and in any letter case, as the
// row with OFF shows; the override pref turns that refusal into one saved login.
TEST_F(WalletTest, SubmissionCases) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<const char16_t*> values;
    bool override;
    size_t logins;
  } cases[] = {
      {"two password fields store nothing",
       "<form><input name=u><input type=password name=a><input type=password name=b></form>",
       {u"fred", u"new", u"new"}, false, 0},
      {"autocomplete off on the field", "<form><input name=u><input type=password autocomplete=OFF name=p></form>",
       {u"fred", u"pw"}, false, 0},
      {"autocomplete off on the form", "<form autocomplete=off><input name=u><input type=password name=p></form>",
       {u"fred", u"pw"}, false, 0},
      {"autocomplete off overridden", "<form autocomplete=off><input name=u><input type=password name=p></form>",
       {u"fred", u"pw"}, true, 1},
      {"no user field", "<form><input type=password name=p></form>", {u"pw"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the loaded logins as well as their files, so that a row's count does not include a
    // login saved by the row before.
    Si_Unload();
    RemoveFiles();
    SetBool("wallet.crypto.autocompleteoverride", c.override);
    Page page = Load("http://site.example/", c.html);
    // Values go in by position, so each row lists one value per input in the order of its HTML.
    for (size_t i = 0; i < c.values.size(); i++) Set(page, 0, uint32_t(i), c.values[i]);
    // Given in every row, so a count of 0 means that the form was not accepted, not that the user
    // declined.
    Answer(0);
    Submit(page);
    // A row that raises no question leaves its Yes in the queue. Without the reset the next row
    // would start with a stale answer.
    nsHeadlessPrompter::Get()->Reset();
    EXPECT_EQ(c.logins, List().size());
  }
}

// The user name in the form matches a stored login, so the submit replaces old with new directly.
// No answer is queued and the dialog log must stay empty.
TEST_F(WalletTest, AKnownUserGetsTheNewPasswordWithoutBeingAsked) {
  SaveFormLogin("http://site.example", u"fred", u"old");
  Page page = Load("http://site.example/", kLogin);
  // Discards whatever the load showed, so that the check after the submit covers the submit alone.
  Dialogs();
  Set(page, 0, 0, u"fred");
  Set(page, 0, 1, u"new");
  Submit(page);
  EXPECT_TRUE(Dialogs().empty());
  Page again = Load("http://site.example/", kLogin);
  EXPECT_EQ("new", Value(again, 0, 1));
}

TEST_F(WalletTest, NeverRejectsTheSiteAndNoLaterSubmitAsks) {
  Page page = Load("http://site.example/", kLogin);
  Set(page, 0, 0, u"fred");
  Set(page, 0, 1, u"pw");
  // Never both declines this login and puts the site on the reject list, which the second submit
  // then obeys without any dialog.
  Answer(2);  // Never
  Submit(page);
  Dialogs();
  EXPECT_TRUE(Si_IsRejectedHost(nsCString("http://site.example")));
  EXPECT_TRUE(List().empty());
  Submit(page);
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(WalletTest, ALegacyLoginMovesToTheSitesFullKey) {
  SaveFormLogin("site.example", u"fred", u"pw");
  Page page = Load("http://site.example/", kLogin);
  EXPECT_EQ("pw", Value(page, 0, 1));  // found under the host alone
  Set(page, 0, 1, u"pw2");
  Submit(page);
  auto logins = List();
  // One entry, not two: the old key is gone after the move, so the same user is not listed twice.
  ASSERT_EQ(1u, logins.size());
  EXPECT_EQ("http://site.example", logins[0].first);
}

TEST_F(WalletTest, TwoSavedUsersAskOnceAndThePasswordFollowsTheChoice) {
  SaveFormLogin("http://site.example", u"ann", u"pa");
  SaveFormLogin("http://site.example", u"bob", u"pb");
  // A third under the host alone: one list over both keys.
  SaveFormLogin("site.example", u"cy", u"pc");
  // Picks the second entry of the list. It must be queued before Load, because the choice of user
  // is asked while the page loads.
  nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::Selected(1));
  Page page = Load("http://site.example/", kLogin);
  auto log = nsHeadlessPrompter::Get()->TakeLog();
  // A single dialog settles both fields: the user is chosen once and the password is taken from
  // the same login.
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("select", std::string(log[0].kind.get()));
  EXPECT_EQ(3u, log[0].choices.size());
  // The order of the three users is not fixed by this test, so it reads which one stood at index 1
  // and derives the expected password from that name.
  nsString chosen = log[0].choices[1];
  EXPECT_EQ(NS_ConvertUTF16toUTF8(chosen), Value(page, 0, 0));
  EXPECT_EQ(chosen == u"ann" ? "pa" : chosen == u"bob" ? "pb" : "pc", Value(page, 0, 1));
}

// A form of three password fields and no user field is read as old, new and new again. There is no
// user name to go by, so the user picks the login to change from a list.
TEST_F(WalletTest, APasswordChangeFormChangesTheChosenLogin) {
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("http://a.example"), nsString(u"fred"), nsString(u"old")));
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("http://b.example"), nsString(u"joe"), nsString(u"other")));
  Page page = Load("http://a.example/change",
                   "<form><input type=password name=o><input type=password name=n><input type=password name=c></form>");
  Set(page, 0, 0, u"old");
  Set(page, 0, 1, u"n3w");
  Set(page, 0, 2, u"n3w");
  nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::Selected(0));
  Submit(page);
  auto log = nsHeadlessPrompter::Get()->TakeLog();
  ASSERT_EQ(1u, log.size());
  // The login at b.example is not offered, and its password is checked below to be unchanged. An
  // entry reads as key, colon, user.
  ASSERT_EQ(1u, log[0].choices.size());
  EXPECT_EQ(nsString(u"http://a.example:fred"), log[0].choices[0]);
  EXPECT_EQ("n3w", Find("http://a.example"));
  EXPECT_EQ("other", Find("http://b.example"));
}

// ----- the service's other faces -----

TEST_F(WalletTest, RewriteEmptiesBothFilesAndKeepsTheRejects) {
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("http://a.example"), nsString(u"fred"), nsString(u"pw")));
  ASSERT_EQ(NS_OK, Si_AddRejectHost(nsCString("http://never.example"), true));
  Page page = Load("http://shop.example/", "<form>First name <input name=a></form>");
  Set(page, 0, 0, u"Ann");
  // RequestToCapture reports 0 for captured and 1 for not captured in these tests. Starting at 9
  // makes a status that was never written stand out.
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  // Proves there was something to remove; without it the check for an empty file could pass on a
  // wallet that had stored nothing.
  ASSERT_NE(std::string::npos, ReadFile(ValuePath()).find("name_first"));
  ASSERT_EQ(NS_OK, wallet->RewriteSignonData());
  // The value file is kept with its header line alone, which is a valid file holding no values.
  EXPECT_EQ("#2c\n", ReadFile(ValuePath()));
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(Si_IsRejectedHost(nsCString("http://never.example")));
  // Unloading forces the next List() to read the file again, so this shows that the logins are
  // gone on disk and not just in memory.
  Si_Unload();
  EXPECT_TRUE(List().empty());
}

TEST_F(WalletTest, ShutdownCleanseDeletesTheValueFile) {
  Page page = Load("http://shop.example/", "<form>First name <input name=a></form>");
  Set(page, 0, 0, u"Ann");
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  ASSERT_TRUE(std::filesystem::exists(ValuePath()));
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  // Observers run synchronously, so the file must already be gone when the call returns. The data
  // string selects the cleansing kind of shutdown.
  obs->NotifyObservers(nullptr, "profile-before-change", u"shutdown-cleanse");
  EXPECT_FALSE(std::filesystem::exists(ValuePath()));
}

TEST_F(WalletTest, ALoginSucceededWithoutAURIChangesNothing) {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  // The null subject stands for a login without a URI. With no site to store it under, the
  // password in the data is dropped.
  obs->NotifyObservers(nullptr, "login-succeeded", u"pw");
  EXPECT_TRUE(List().empty());
}

// ----- tables and files -----

TEST_F(WalletTest, RecordFormatReadsAndWritesBack) {
  // A record is one name line, then its values, ended by a blank line. One value goes to item2;
  // two or more go to list and leave item2 empty, so name_full with name_first and name_last gives
  // a list of two. FirstName is read as firstname.
  struct Case {
    const char* text;
    const char* item1;
    const char* item2;
    std::vector<const char*> list;
  } cases[] = {
      {"FirstName\nname_first\n\n", "firstname", "name_first", {}},
      {"name_full\nname_first\nname_last\n\n", "name_full", "", {"name_first", "name_last"}},
      {"alone\n\n", "alone", "", {}},
      {"cut\nafter-two", "cut", "after-two", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WalletList list;
    // The last argument says whether the header line is required. These texts have none; the copy
    // written with a header below is read back with it required.
    ASSERT_TRUE(Wallet_ParseRecords(c.text, list, WalletPlacement::kAppend, false));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(c.item1, list[0].item1);
    EXPECT_EQ(c.item2, list[0].item2);
    ASSERT_EQ(c.list.size(), list[0].list.size());
    for (size_t i = 0; i < c.list.size(); i++) EXPECT_EQ(c.list[i], list[0].list[i]);
    nsCString written;
    Wallet_WriteRecords(list, true, written);
    WalletList again;
    ASSERT_TRUE(Wallet_ParseRecords(written, again, WalletPlacement::kAppend, true));
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ(list[0].item1, again[0].item1);
    EXPECT_EQ(list[0].item2, again[0].item2);
    EXPECT_EQ(list[0].list, again[0].list);
  }
  WalletList none;
  // A required header that is absent makes the parse fail as a whole and leaves the list
  // untouched, instead of returning the records it could have read.
  EXPECT_FALSE(Wallet_ParseRecords("name_first\nx\n\n", none, WalletPlacement::kAppend, true));
  EXPECT_TRUE(none.empty());
  WalletList cut;
  // A lone line without a line break yields no record, yet the parse succeeds. The row "cut" above
  // differs: its name line is complete, so the unterminated value after it still counts.
  EXPECT_TRUE(Wallet_ParseRecords("only-one-line", cut, WalletPlacement::kAppend, false));
  EXPECT_TRUE(cut.empty());
}

TEST_F(WalletTest, AValueFileWithoutItsHeaderGivesNoValues) {
  // The same kind of record that is read elsewhere, but without the #2c line in front. The editor
  // must then show an empty wallet.
  WriteFile("name_first\n~QW5u\n\n", ValuePath());
  nsString text;
  ASSERT_EQ(NS_OK, wallet->GetEditorText(text));
  EXPECT_EQ(nsString(kBreak), text);
}

TEST_F(WalletTest, FilesAreWrittenPrivatelyAndObscuredValuesEncryptedOnce) {
  WriteFile("#2c\nname_first\n~QW5u\n\n", ValuePath());
  Page page = Load("http://shop.example/", "<form>First name <input name=a></form>");
  ASSERT_EQ(NS_ERROR_FAILURE, wallet->Prefill(PR_TRUE, page.window));  // direct: no preview
  // The field is filled although Prefill returned a failure code. That code means there is no
  // preview to open, not that nothing was filled.
  EXPECT_EQ("Ann", Value(page, 0, 0));
  std::string file = ReadFile(ValuePath());
  // Reading the obscured value with encryption on also rewrote the file: the old form of the value
  // is gone while the header and the name line remain.
  EXPECT_EQ(std::string::npos, file.find("~QW5u"));
  EXPECT_EQ(0, file.rfind("#2c\nname_first\n", 0));
  struct stat st;
  ASSERT_EQ(0, stat(ValuePath().c_str(), &st));
  // The mask removes the file type bits, leaving the permissions: read and write for the owner and
  // nothing for others.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// The pref may hold a plain file name only. A value with directories or .. in it is replaced by
// another name, and the resulting path stays inside the profile.
TEST_F(WalletTest, AValueFileNameThatIsNoLeafIsReplaced) {
  prefs->SetCharPref("wallet.SchemaValueFileName", "../../etc/outside.w");
  Wallet_FreeTables();
  nsCString path;
  ASSERT_EQ(NS_OK, Wallet_ValueFilePath(path));
  EXPECT_EQ(0, std::string(path).rfind(Profile() + "/", 0));
  EXPECT_EQ(std::string::npos, std::string(path).find(".."));
  // The replacement name is not the one RemoveWalletFiles knows, so the test removes that file
  // itself. A file that does not exist is no error here.
  std::filesystem::remove(std::string(path));
}

// ----- capture and prefill -----

const char kAddress[] =
    "<form>First name <input name=a> Last name <input name=b> E-mail <input name=c>"
    "<input type=hidden name=firstname></form>";

TEST_F(WalletTest, CaptureStatusesAndValuesAtRest) {
  Page page = Load("http://shop.example/a?q=1", kAddress);
  Set(page, 0, 0, u"Ann");
  Set(page, 0, 1, u"Smith");
  uint32_t status = 9;
  // Undoes what SetUp did, so that the first capture has to show the caveat before its own
  // message.
  SetBool("wallet.caveat", false);
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  EXPECT_EQ(0u, status);
  auto shown = Dialogs();
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ("alert:" + Text("Caveat"), shown[0]);
  EXPECT_EQ("alert:" + Text("Captured"), shown[1]);
  std::string file = ReadFile(ValuePath());
  EXPECT_EQ(std::string::npos, file.find("Ann"));
  EXPECT_NE(std::string::npos, file.find("name_last"));
  // The same values a second time: nothing new is stored, so the status is 1 and the message says
  // so. The caveat does not appear again.
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  EXPECT_EQ(1u, status);
  EXPECT_EQ(std::vector<std::string>{"alert:" + Text("NotCaptured")}, Dialogs());
}

TEST_F(WalletTest, AValueFileThatCannotBeWrittenKeepsTheOldOneAndSaysSo) {
  WriteFile("#2c\nname_last\n~U21pdGg=\n\n", ValuePath());
  // With encryption on, an obscured value can be rewritten encrypted when it is read. Off, the
  // stored line keeps its bytes and the file can be compared exactly at the end.
  SetBool("wallet.crypto", false);
  Page page = Load("http://shop.example/", "<form>First name <input name=a></form>");
  Set(page, 0, 0, u"Ann");
  uint32_t status = 9;
  {
    // The file already has 25 bytes and would grow with the new value, so writing it breaks the
    // 16-byte limit. The inner block confines the limit to the capture.
    FileSizeLimit limit(16);
    ASSERT_TRUE(limit.IsSet());
    // The call itself still returns NS_OK. The failed write is reported through the dialog checked
    // below.
    ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  }
  EXPECT_EQ(std::vector<std::string>{"alert:" + Text("UnableToCapture")}, Dialogs());
  EXPECT_EQ("#2c\nname_last\n~U21pdGg=\n\n", ReadFile(ValuePath()));
}

TEST_F(WalletTest, ValuesThatWouldSplitTheFilesAreNotCaptured) {
  // U+0001 divides the dialogs' texts, and line feed and carriage return would break a value
  // across lines of the file. A value holding one of them is refused whole, not stripped.
  for (const char16_t* bad : {u"An\x0001n", u"An\nn", u"An\rn"}) {
    Page page = Load("http://shop.example/", "<form>First name <input name=a></form>");
    Set(page, 0, 0, bad);
    uint32_t status = 9;
    ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
    EXPECT_EQ(1u, status);
    Dialogs();
  }
  nsString text;
  wallet->GetEditorText(text);
  EXPECT_EQ(nsString(kBreak), text);
  // A NUL from the page is no value either.
  Page page = Load("http://shop.example/", "<form>First name <input name=a></form>");
  Set(page, 0, 0, nsString(u"A\0b", 3).c_str());
  nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(Element(page, 0, 0));
  // The length of 3 keeps the NUL inside the value. Set above reads a C string and stops after the
  // A, so this call is the one that puts the tested value in place.
  input->SetValue(nsString(u"A\0b", 3));
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  EXPECT_EQ(1u, status);
}

// Three ways to tell what a field holds: the vcard_name attribute, the label text before it, and
// the field's own name. The first two both lead to name_last, so that schema ends up with two
// values, Card and Label.
TEST_F(WalletTest, SchemasFromCardNamesLabelsAndFieldNames) {
  Page page = Load("http://shop.example/",
                   "<form><input name=q vcard_name='vCard.N.Family'> Last name: <input name=zz>"
                   "<input name=Email_Address></form>");
  Set(page, 0, 0, u"Card");
  Set(page, 0, 1, u"Label");
  Set(page, 0, 2, u"x@example.org");
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  Dialogs();
  Page other = Load("http://other.example/", "<form>Last name <input name=l> <input name=email></form>");
  ASSERT_EQ(NS_OK, wallet->Prefill(PR_FALSE, other.window));
  nsString list;
  ASSERT_EQ(NS_OK, wallet->GetPrefillList(other.window, list));
  std::string text = NS_ConvertUTF16toUTF8(list);
  // Turns the U+0001 separators into bars to compare with a readable string. In it each value is
  // preceded by a number: 2 opens name_last with its two choices, 0 marks the second of them, and
  // 1 opens home_email with its single choice. The page's key ends the list.
  for (auto& c : text)
    if (c == 1) c = '|';
  EXPECT_EQ("|2|name_last|Card|0|name_last|Label|1|home_email|x@example.org|other.example/", text);
}

TEST_F(WalletTest, PrefillPreviewAndItsResult) {
  Page page = Load("http://shop.example/", kAddress);
  Set(page, 0, 0, u"Ann");
  Set(page, 0, 1, u"Smith");
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  Dialogs();
  Page form = Load("http://other.example/f?x=2", kAddress);
  // NS_OK asks the caller to open the preview. Nothing is filled yet; the page stays pending until
  // SetValue brings the result.
  ASSERT_EQ(NS_OK, wallet->Prefill(PR_FALSE, form.window));
  // Until the preview answers, no second prefill.
  EXPECT_EQ(NS_ERROR_FAILURE, wallet->Prefill(PR_FALSE, form.window));
  nsString one;
  // Filling a single element works while the preview is pending, and returns its value after a
  // separator.
  ASSERT_EQ(NS_OK, wallet->PrefillOneElement(form.window, Element(form, 0, 0), one));
  // The literal is split because a hex escape takes in every hex digit that follows: joined, the A
  // of Ann would become part of the escape.
  EXPECT_EQ(nsString(u"\x0001" u"Ann"), one);
  nsCOMPtr<nsIWalletPreview> preview = do_CreateInstance(NS_WALLETPREVIEW_CONTRACTID);
  ASSERT_TRUE(preview);
  PRUnichar* listed = nullptr;
  ASSERT_EQ(NS_OK, preview->GetPrefillValue(&listed));
  EXPECT_NE(std::string::npos, std::string(NS_ConvertUTF16toUTF8(listed)).find("Smith"));
  // The string handed out belongs to the caller, so every successful getter of these bridges is
  // paired with NS_Free.
  NS_Free(listed);
  // Name and value are joined by #*%$ in the fillins part. This result names the first name alone
  // and sets skip to y for the page, so one field is filled and later previews for it are turned
  // off.
  ASSERT_EQ(NS_OK, preview->SetValue(u"|fillins|name_first#*%$Ann|skip|y|url|other.example/f", nullptr));
  EXPECT_EQ("Ann", Value(form, 0, 0));
  EXPECT_EQ("", Value(form, 0, 1));  // not chosen
  EXPECT_EQ("", Value(form, 0, 3));  // hidden
  // The key has neither scheme nor query. Of the two flags the first is "no capture" and the
  // second "no preview", so skip gives ny.
  EXPECT_EQ("other.example/f\nny\n\n", ReadFile(UrlPath()));
  // No preview for that page now: filled at once.
  Page direct = Load("http://other.example/f", kAddress);
  EXPECT_EQ(NS_ERROR_FAILURE, wallet->Prefill(PR_FALSE, direct.window));
  // Without a preview there is no selection, so the last name that was left out before is filled
  // here as well.
  EXPECT_EQ("Smith", Value(direct, 0, 1));
}

TEST_F(WalletTest, APreviewThatNeverAnswersDoesNotBlockLaterPrefills) {
  Page page = Load("http://shop.example/", kAddress);
  Set(page, 0, 0, u"Ann");
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  Page form = Load("http://other.example/", kAddress);
  ASSERT_EQ(NS_OK, wallet->Prefill(PR_FALSE, form.window));
  // The pending prefill belongs to this window. Once it is closed the next Prefill may take its
  // place instead of being refused.
  form.window->Close();
  Page next = Load("http://third.example/", kAddress);
  EXPECT_EQ(NS_OK, wallet->Prefill(PR_FALSE, next.window));
  // The window still open but showing another page: dropped too.
  Page moved = Load("http://fourth.example/", kAddress);
  nsCOMPtr<nsIDocShell> docShell;
  next.window->GetDocShell(getter_AddRefs(docShell));
  nsCOMPtr<nsIDocumentLoader> loader = do_GetService(NS_DOCUMENTLOADER_SERVICE_CONTRACTID);
  nsCOMPtr<nsIDOMHTMLDocument> replaced;
  // Replaces the page in the window that holds the pending prefill. The window is still open, so
  // the check has to compare its current document, not just whether it exists.
  loader->LoadDocument(docShell, nsCString("http://third.example/2"), nsString(u"<p>gone</p>"), NS_OK,
                       getter_AddRefs(replaced));
  EXPECT_EQ(NS_OK, wallet->Prefill(PR_FALSE, moved.window));
}

TEST_F(WalletTest, AResultForAnotherPageFillsNothing) {
  Page page = Load("http://shop.example/", kAddress);
  Set(page, 0, 0, u"Ann");
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  Page form = Load("http://other.example/", kAddress);
  ASSERT_EQ(NS_OK, wallet->Prefill(PR_FALSE, form.window));
  // The url part must name the page whose prefill is pending. Here it names another one, so the
  // result is refused and the field stays empty.
  EXPECT_NE(NS_OK, wallet->SetPrefillResults(nsString(u"|fillins|name_first#*%$Ann|url|evil.example/")));
  EXPECT_EQ("", Value(form, 0, 0));
}

TEST_F(WalletTest, NothingToFillSaysSoOnce) {
  Page form = Load("http://other.example/", kAddress);
  EXPECT_EQ(NS_ERROR_FAILURE, wallet->Prefill(PR_FALSE, form.window));
  // This message tells the case apart from a direct fill, which returns the same failure code.
  EXPECT_EQ(std::vector<std::string>{"alert:" + Text("noPrefills")}, Dialogs());
}

TEST_F(WalletTest, TheCaptureOfferAndItsNever) {
  const char page[] = "<form>First name <input name=a> Last name <input name=b> <input type=submit></form>";
  Page form = Load("http://shop.example/buy", page);
  Set(form, 0, 0, u"Ann");
  Set(form, 0, 1, u"Smith");
  Answer(2);  // Never
  Submit(form);
  auto shown = Dialogs();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("confirmEx:" + Text("WantToCaptureForm?"), shown[0]);
  // Never is stored as yn: the first flag, no capture, is set and previews remain allowed for the
  // page.
  EXPECT_EQ("shop.example/buy\nyn\n\n", ReadFile(UrlPath()));
  Submit(form);
  EXPECT_TRUE(Dialogs().empty());
  nsString list;
  ASSERT_EQ(NS_OK, wallet->GetNocaptureList(list));
  EXPECT_EQ(nsString(u"\x0001" u"shop.example/buy"), list);
  // One filled field is not worth the question.
  Page one = Load("http://shop.example/other", page);
  // A different path, so the Never stored for /buy does not explain the silence. One filled field
  // alone is too little for the offer.
  Set(one, 0, 0, u"Ann");
  Submit(one);
  EXPECT_TRUE(Dialogs().empty());
}

// ----- the dialogs' texts -----

TEST_F(WalletTest, EditorTextAndItsResult) {
  nsString text;
  ASSERT_EQ(NS_OK, wallet->GetEditorText(text));
  EXPECT_EQ(nsString(kBreak), text);
  WriteFile("#2c\nname_first\n~QW5u\n\nname_last\n~U21pdGg=\n~Sm9uZXM=\n\n", ValuePath());
  SetBool("wallet.crypto", false);
  // The first GetEditorText ran before the file existed. Freeing the tables makes the next call
  // read the file instead of the empty state.
  Wallet_FreeTables();
  ASSERT_EQ(NS_OK, wallet->GetEditorText(text));
  std::string shown = NS_ConvertUTF16toUTF8(text);
  for (auto& c : shown)
    if (c == 1) c = '|';
  // After a leading separator come the name and its values, and an empty item closes each record,
  // hence the double bars.
  EXPECT_EQ("|name_first|~QW5u||name_last|~U21pdGg=|~Sm9uZXM=||", shown);
  std::string before = ReadFile(ValuePath());
  struct Case {
    const char16_t* result;
    bool changes;
  } cases[] = {
      {u"Cancel\x0001name_first\x0001~Qg==\x0001\x0001", false},
      {u"OK\x0001name_first\x0001" u"clear text\x0001\x0001", false},
      {u"OK\x0001name_first\x0001~Qg==\nname_last\x0001\x0001", false},
      {u"OK\x0001name_first\x0001~Qg==\x0001\x0001", true},
  };
  // The rows that must leave the file alone are Cancel, a value not in stored form, and a value
  // with a line break in it. The accepted row comes last because the others are compared with the
  // original file. It replaces the whole wallet: name_last is not in its text and is gone
  // afterwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(NS_ConvertUTF16toUTF8(c.result).c_str());
    nsresult rv = wallet->SetEditorText(nsString(c.result));
    if (c.changes) {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_EQ("#2c\nname_first\n~Qg==\n\n", ReadFile(ValuePath()));
    } else {
      EXPECT_EQ(before, ReadFile(ValuePath()));
    }
  }
}

// Numbers are positions in the whole table as shown: a 0, b 1, c 2, d 3. goneC 1 clears b's only
// flag and goneP 2 clears c's, so both entries go; goneP 3 turns d from yy to yn. The numbers out
// of range, the x and the empty item are skipped.
TEST_F(WalletTest, SiteListChangesNameTheListAsShown) {
  WriteFile("a.example/\nyy\n\nb.example/\nyn\n\nc.example/\nny\n\nd.example/\nyy\n\n", UrlPath());
  nsCOMPtr<nsISignonViewer> viewer = do_CreateInstance(NS_SIGNONVIEWER_CONTRACTID);
  ASSERT_TRUE(viewer);
  // Clearing b's capture flag removes it; d's preview flag is d's,
  // whatever b's going does to the positions.
  ASSERT_EQ(NS_OK, viewer->SetValue(u"|goneC|1,99999999999,7,|goneP|3,2,x,|"));
  EXPECT_EQ("a.example/\nyy\n\nd.example/\nyn\n\n", ReadFile(UrlPath()));
  PRUnichar* list = nullptr;
  ASSERT_EQ(NS_OK, viewer->GetNopreviewValue(&list));
  // d is missing here but present in the capture list below, which shows that clearing one flag
  // leaves the other.
  EXPECT_EQ(nsString(u"\x0001" u"a.example/"), nsString(list));
  NS_Free(list);
  ASSERT_EQ(NS_OK, viewer->GetNocaptureValue(&list));
  EXPECT_EQ(nsString(u"\x0001" u"a.example/\x0001" u"d.example/"), nsString(list));
  NS_Free(list);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, viewer->SetValue(nullptr));
}

TEST_F(WalletTest, TheEditorBridgeReadsAndWritesTheValues) {
  SetBool("wallet.crypto", false);
  nsCOMPtr<nsIWalletEditor> editor = do_CreateInstance(NS_WALLETEDITOR_CONTRACTID);
  ASSERT_TRUE(editor);
  ASSERT_EQ(NS_OK, editor->SetValue(u"OK\x0001name_first\x0001~Qg==\x0001\x0001"));
  PRUnichar* text = nullptr;
  ASSERT_EQ(NS_OK, editor->GetValue(&text));
  // What was saved comes back without the leading OK, starting with the separator.
  EXPECT_EQ(nsString(u"\x0001name_first\x0001~Qg==\x0001\x0001"), nsString(text));
  NS_Free(text);
}

TEST_F(WalletTest, TurningEncryptionOffConvertsTheWalletWithTheLogins) {
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("http://a.example"), nsString(u"fred"), nsString(u"pw")));
  Page page = Load("http://shop.example/", "<form>First name <input name=a></form>");
  Set(page, 0, 0, u"Ann");
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(page.window, &status));
  // The value is stored encrypted at first, so finding the obscured form later proves that a
  // conversion took place.
  ASSERT_EQ(std::string::npos, ReadFile(ValuePath()).find("~QW5u"));
  // Must come before the pref changes: the conversion runs in answer to that change, and both
  // files are read right after it.
  ASSERT_EQ(NS_OK, wallet->WatchCryptoPref(nullptr));
  SetBool("wallet.crypto", false);
  EXPECT_NE(std::string::npos, ReadFile(ValuePath()).find("~QW5u"));  // "Ann" obscured
  EXPECT_NE(std::string::npos, ReadFile().find("~"));
  Wallet_ShutdownCrypto();
}

// A size test: 100,000 inputs sharing seven names, 100,000 options, and a megabyte each of text
// and of a single field name. The one labelled field at index 0 must still be captured and filled.
TEST_F(WalletTest, LargePagesAreCapturedAndFilled) {
  std::string page = "<form>First name <input name=first>";
  for (int i = 0; i < 100000; i++) page += "<input name=f" + std::to_string(i % 7) + ">";
  page += "<select name=s>";
  for (int i = 0; i < 100000; i++) page += "<option>o" + std::to_string(i);
  page += "</select>" + std::string(1 << 20, 'n') + "<input name=\"" + std::string(1 << 20, 'x') + "\"></form>";
  Page form = Load("http://shop.example/", page);
  Set(form, 0, 0, u"Ann");
  uint32_t status = 9;
  ASSERT_EQ(NS_OK, wallet->RequestToCapture(form.window, &status));
  EXPECT_EQ(0u, status);
  Page other = Load("http://other.example/", page);
  EXPECT_EQ(NS_ERROR_FAILURE, wallet->Prefill(PR_TRUE, other.window));
  EXPECT_EQ("Ann", Value(other, 0, 0));
}

TEST_F(WalletTest, BadFilesAndTextsKeepTheFiles) {
  // A 10 MB line in the value file is read as what it is, and kept.
  std::string big = "#2c\nname_first\n~" + std::string(10 << 20, 'Q') + "\n\n";
  WriteFile(big, ValuePath());
  nsString text;
  ASSERT_EQ(NS_OK, wallet->GetEditorText(text));
  EXPECT_GT(text.size(), size_t(10 << 20));
  std::string kept = ReadFile(ValuePath());
  // Compares the start and the size, not every byte: the record must survive, but the stored form
  // of its value may differ.
  EXPECT_TRUE(kept.rfind("#2c\nname_first\n", 0) == 0 && kept.size() > size_t(10 << 20));
  // Texts without their separators or with stray tags change nothing.
  EXPECT_EQ(NS_OK, wallet->SetEditorText(nsString(u"OK")));
  // The text breaks off after a name, without the separators that close a record, so it is refused
  // as a whole.
  EXPECT_NE(NS_OK, wallet->SetEditorText(nsString(u"OK\x0001name_first")));
  // Compared inside EXPECT_TRUE, so a failure does not print two 10 MB strings.
  EXPECT_TRUE(kept == ReadFile(ValuePath()));
  EXPECT_NE(NS_OK, wallet->SetPrefillResults(nsString(u"|fillins||url||skip|")));  // nothing pending

  // 100,000 sites: listed and changed whole.
  std::string urls;
  // Odd sites carry the no-capture flag and even ones the no-preview flag, so each list holds half
  // of them.
  for (int i = 0; i < 100000; i++) urls += "s" + std::to_string(i) + ".example/\n" + (i % 2 ? "yn" : "ny") + "\n\n";
  WriteFile(urls, UrlPath());
  ASSERT_EQ(NS_OK, wallet->GetNocaptureList(text));
  // One separator stands before each listed site, so counting separators counts the 50,000 odd
  // sites.
  EXPECT_EQ(50000, std::count(text.begin(), text.end(), u'\x0001'));
  // s1 and s3 lose no-capture and s0 loses no-preview. Each had that flag alone, so all three
  // entries go and the file starts with s2, s4, s5.
  ASSERT_EQ(NS_OK, wallet->RemoveUrlListEntries(nsString(u"|goneC|1,3,|goneP|0,")));
  std::string after = ReadFile(UrlPath());
  EXPECT_EQ(0, after.rfind("s2.example/\nny\n\ns4.example/\nny\n\ns5.example/\nyn\n\n", 0));

  // A field name that would split the signon file's lines saves nothing.
  Page page = Load("http://site.example/", "<form><input name='a&#10;b'><input type=password name=p></form>");
  Set(page, 0, 0, u"fred");
  Set(page, 0, 1, u"pw");
  // Yes is ready in case the question comes, so the empty list is due to the field name with its
  // line break and not to a refusal.
  Answer(0);
  Submit(page);
  EXPECT_TRUE(List().empty());
}

}  // namespace
