// The send error report: stage records and the dialog per deliver mode.
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgSendReport.h"
#include "nsMsgCompUtils.h"

using namespace composetest;

namespace {

// Takes its nsIPrompt method bodies from the included stubs, so that a derived fake overrides just
// the dialogs it wants to watch. ShownPrompt does this for Alert and Confirm.
class StubPrompt : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};

// Stands in for the user: each Alert or Confirm is recorded and nothing appears on screen. Texts
// are turned into UTF-8 on the way in, so the tests can compare them with plain string literals.
// The number of records is the number of dialogs, which is how the tests prove that nothing was
// shown, or nothing was shown twice.
class ShownPrompt final : public StubPrompt {
 public:
  NS_DECL_ISUPPORTS
  struct Shown {
    std::string kind, title, text;
  };
  std::vector<Shown> shown;
  // What Confirm hands back, yes unless a test changes it. It has to be set before DisplayReport
  // runs, because Confirm reads it during that call.
  PRBool answer = PR_TRUE;
  NS_IMETHOD Alert(const PRUnichar* aTitle, const PRUnichar* aText) override {
    shown.push_back({"alert", NS_ConvertUTF16toUTF8(aTitle), NS_ConvertUTF16toUTF8(aText)});
    return NS_OK;
  }
  NS_IMETHOD Confirm(const PRUnichar* aTitle, const PRUnichar* aText, PRBool* aResult) override {
    shown.push_back({"confirm", NS_ConvertUTF16toUTF8(aTitle), NS_ConvertUTF16toUTF8(aText)});
    *aResult = answer;
    return NS_OK;
  }

 private:
  // Private, so that only Release can destroy the object. Keep it in an nsRefPtr; an instance on
  // the stack does not compile.
  ~ShownPrompt() = default;
};
NS_IMPL_ISUPPORTS(ShownPrompt, nsIPrompt)

class SendReport : public ComposeTest {
 protected:
  // Every test starts with its own report and its own empty prompt. Stage records stick once
  // written, so a report shared between tests would carry one test's errors into the next.
  void SetUp() override {
    ComposeTest::SetUp();
    report = do_CreateInstance(NS_MSGSENDREPORT_CONTRACTID);
    ASSERT_TRUE(report);
    prompt = new ShownPrompt();
  }
  nsCOMPtr<nsIMsgSendErrorReport> report;
  nsRefPtr<ShownPrompt> prompt;
};

// The shipped texts.
const char kSendFailed[] = "Sending the message failed.";
const char kSendingTitle[] = "Sending the message";
const char kGeneric[] = "An unknown error stopped the operation.";
const char kCopyFailed[] = "The message was sent, but the copy into the folder failed.";
// Starts with its own line break because it is put straight behind the finished text. It belongs
// to the question only, not to the alert.
const char kGoBack[] = "\nGo back to the compose window?";

// The last argument of SetError and SetMessage says whether an existing value may be replaced.
// With PR_FALSE the first value wins, with PR_TRUE the new one does.
TEST_F(SendReport, StagesKeepTheirFirstErrorAndMessage) {
  nsCOMPtr<nsIMsgSendStageReport> stage;
  ASSERT_EQ(NS_OK, report->SetCurrentProcess(nsMsgSendStage::kSendMail));
  ASSERT_EQ(NS_OK, report->SetError(nsMsgSendStage::kCurrent, nsresult(0x80553123u), PR_FALSE));
  // Dropped, because 0x80553123 is already stored for this stage.
  ASSERT_EQ(NS_OK, report->SetError(nsMsgSendStage::kCurrent, nsresult(0x80553124u), PR_FALSE));
  ASSERT_EQ(NS_OK, report->GetProcessReport(nsMsgSendStage::kSendMail, getter_AddRefs(stage)));
  nsresult code = NS_OK;
  stage->GetError(&code);
  EXPECT_EQ(nsresult(0x80553123u), code);
  // The stage is named by number here, yet the change is read through the pointer fetched for
  // kSendMail: both lead to the same record.
  report->SetError(2, nsresult(0x80553124u), PR_TRUE);
  stage->GetError(&code);
  EXPECT_EQ(nsresult(0x80553124u), code);
  report->SetMessage(2, NS_LITERAL_STRING("first"), PR_FALSE);
  report->SetMessage(2, NS_LITERAL_STRING("second"), PR_FALSE);
  nsString text;
  stage->GetMessage(text);
  EXPECT_EQ(NS_LITERAL_STRING("first"), text);
  report->SetMessage(2, NS_LITERAL_STRING("second"), PR_TRUE);
  stage->GetMessage(text);
  EXPECT_EQ(NS_LITERAL_STRING("second"), text);
  PRBool proceeded = PR_FALSE;
  // The test has not called SetProceeded, so the flag has to come from the stage having been made
  // current and filled.
  stage->GetProceeded(&proceeded);
  EXPECT_TRUE(proceeded);

  EXPECT_EQ(NS_ERROR_INVALID_ARG, report->SetCurrentProcess(5));
  // -1 means the current stage when passed to SetError, but it cannot itself be made the current
  // stage.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, report->SetCurrentProcess(-1));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, report->SetError(5, NS_ERROR_FAILURE, PR_TRUE));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, report->SetProceeded(-2, PR_TRUE));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, report->GetProcessReport(0, nullptr));

  // Reset clears the records in place. The stage pointer fetched earlier stays valid and now reads
  // NS_OK and not proceeded.
  report->Reset();
  // Both start at -1 so that the zeros checked below can only have come from the getters.
  PRInt32 current = -1, mode = -1;
  report->GetCurrentProcess(&current);
  report->GetDeliveryMode(&mode);
  EXPECT_EQ(0, current);
  EXPECT_EQ(0, mode);
  stage->GetError(&code);
  EXPECT_EQ(NS_OK, code);
  stage->GetProceeded(&proceeded);
  EXPECT_FALSE(proceeded);
}

TEST_F(SendReport, MailFailureAfterNewsUsesTheNewsPrefix) {
  report->SetDeliveryMode(0);
  // Passing through the news stage before the mail stage is what selects the prefix about the
  // posting that worked. Without this step the text starts with the plain kSendFailed, as the next
  // test shows.
  report->SetCurrentProcess(nsMsgSendStage::kPostNews);
  report->SetCurrentProcess(nsMsgSendStage::kSendMail);
  report->SetError(-1, NS_ERROR_FAILURE, PR_FALSE);
  // A stored message goes on a line of its own below the prefix, in place of a text derived from
  // the error code.
  report->SetMessage(-1, NS_LITERAL_STRING("the server said no"), PR_FALSE);
  nsresult result = NS_OK;
  ASSERT_EQ(NS_OK, report->DisplayReport(prompt, PR_TRUE, PR_TRUE, &result));
  EXPECT_EQ(NS_ERROR_FAILURE, result);
  ASSERT_EQ(1u, prompt->shown.size());
  EXPECT_EQ("alert", prompt->shown[0].kind);
  EXPECT_EQ(kSendingTitle, prompt->shown[0].title);
  EXPECT_EQ("The newsgroup posting worked, but sending the mail failed.\nthe server said no", prompt->shown[0].text);
  // Not twice.
  ASSERT_EQ(NS_OK, report->DisplayReport(prompt, PR_TRUE, PR_TRUE, &result));
  // Still one record: a report that has been displayed does not open a second dialog.
  EXPECT_EQ(1u, prompt->shown.size());
}

TEST_F(SendReport, MailFailureWithoutNewsAndWithoutMessage) {
  report->SetDeliveryMode(0);
  report->SetCurrentProcess(nsMsgSendStage::kSendMail);
  // 0x804B0002: the user stopped it; no text is built for that.
  report->SetError(-1, nsresult(0x804B0002u), PR_FALSE);
  nsresult result = NS_OK;
  report->DisplayReport(prompt, PR_TRUE, PR_TRUE, &result);
  ASSERT_EQ(1u, prompt->shown.size());
  // With neither a stored message nor a text for the code, the generic sentence fills the second
  // line, so the dialog never ends after the prefix.
  EXPECT_EQ(std::string(kSendFailed) + "\n" + kGeneric, prompt->shown[0].text);
}

TEST_F(SendReport, EmptyMessageGetsTheCodesText) {
  report->SetDeliveryMode(0);
  report->SetCurrentProcess(nsMsgSendStage::kBuildMessage);
  // No message is set, but this code has a text of its own, which takes the place of the message.
  report->SetError(-1, nsresult(0x805530DFu), PR_FALSE);
  nsresult result = NS_OK;
  report->DisplayReport(prompt, PR_TRUE, PR_TRUE, &result);
  ASSERT_EQ(1u, prompt->shown.size());
  EXPECT_EQ(std::string(kSendFailed) + "\nThere are no recipients to send the message to.", prompt->shown[0].text);
}

// When the copy fails after the mail went out, mode 0 asks whether to go back to the compose
// window. Answer 1 keeps the error 0x805530E0 as the result; answer 0 turns it into NS_OK. Mode 6
// asks nothing, shows an alert without kGoBack and keeps the error.
TEST_F(SendReport, CopyFailureAsksInModeZeroOnly) {
  for (int answer : {1, 0}) {
    nsRefPtr<ShownPrompt> p = new ShownPrompt();
    p->answer = answer;
    // Both rounds share one report. Without the reset the second round would find a report that
    // was already displayed.
    report->Reset();
    report->SetDeliveryMode(0);
    report->SetCurrentProcess(nsMsgSendStage::kCopyToFcc);
    report->SetError(-1, nsresult(0x805530E0u), PR_FALSE);
    report->SetMessage(-1, NS_LITERAL_STRING("disk full"), PR_FALSE);
    nsresult result = NS_OK;
    ASSERT_EQ(NS_OK, report->DisplayReport(p, PR_TRUE, PR_TRUE, &result));
    ASSERT_EQ(1u, p->shown.size());
    EXPECT_EQ("confirm", p->shown[0].kind);
    EXPECT_EQ(std::string(kCopyFailed) + "\ndisk full" + kGoBack, p->shown[0].text);
    // Staying away from the compose window: the send counts as done.
    EXPECT_EQ(answer ? nsresult(0x805530E0u) : NS_OK, result);
  }
  report->Reset();
  report->SetDeliveryMode(6);
  report->SetCurrentProcess(nsMsgSendStage::kCopyToFcc2);
  report->SetError(-1, nsresult(0x805530E0u), PR_FALSE);
  report->SetMessage(-1, NS_LITERAL_STRING("disk full"), PR_FALSE);
  nsresult result = NS_OK;
  report->DisplayReport(prompt, PR_TRUE, PR_TRUE, &result);
  ASSERT_EQ(1u, prompt->shown.size());
  EXPECT_EQ("alert", prompt->shown[0].kind);
  EXPECT_EQ(std::string(kCopyFailed) + "\ndisk full", prompt->shown[0].text);
  EXPECT_EQ(nsresult(0x805530E0u), result);
}

// The stage and the error are the same in every row, so title and prefix depend on the deliver
// mode alone. Modes 4 and 7 share the draft texts, and mode 2 gets the ordinary sending texts.
TEST_F(SendReport, TitlesAndPrefixesOfStoredCopies) {
  struct Row {
    int mode;
    const char *title, *prefix;
  } rows[] = {
      {1, "Queueing the message", "The message could not be put in the outbox for later sending."},
      {4, "Saving the draft", "The message could not be saved as a draft."},
      {7, "Saving the draft", "The message could not be saved as a draft."},
      {5, "Saving the template", "The message could not be saved as a template."},
      {2, kSendingTitle, kSendFailed},
  };
  for (const Row& r : rows) {
    nsRefPtr<ShownPrompt> p = new ShownPrompt();
    report->Reset();
    report->SetDeliveryMode(r.mode);
    report->SetCurrentProcess(nsMsgSendStage::kCopyToFcc);
    // No text is built for a missing Drafts folder.
    report->SetError(-1, nsresult(0x805530D7u), PR_FALSE);
    nsresult result = NS_OK;
    report->DisplayReport(p, PR_TRUE, PR_TRUE, &result);
    ASSERT_EQ(1u, p->shown.size()) << r.mode;
    EXPECT_EQ(r.title, p->shown[0].title) << r.mode;
    EXPECT_EQ(std::string(r.prefix) + "\n" + kGeneric, p->shown[0].text) << r.mode;
  }
}

TEST_F(SendReport, AlreadyShownAndSuccessShowNothing) {
  report->SetDeliveryMode(0);
  report->SetCurrentProcess(nsMsgSendStage::kSendMail);
  // This code stands for an error the user has already seen: no dialog opens, but the code still
  // comes back as the result.
  report->SetError(-1, nsresult(0x805530EFu), PR_FALSE);
  nsresult result = NS_OK;
  ASSERT_EQ(NS_OK, report->DisplayReport(prompt, PR_TRUE, PR_TRUE, &result));
  EXPECT_EQ(nsresult(0x805530EFu), result);
  report->Reset();
  report->SetCurrentProcess(nsMsgSendStage::kSendMail);
  ASSERT_EQ(NS_OK, report->DisplayReport(prompt, PR_TRUE, PR_TRUE, &result));
  // The result still held the error from the first call, so NS_OK here shows that success is
  // written out too.
  EXPECT_EQ(NS_OK, result);
  EXPECT_TRUE(prompt->shown.empty());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, report->DisplayReport(prompt, PR_TRUE, PR_TRUE, nullptr));
}

}  // namespace
