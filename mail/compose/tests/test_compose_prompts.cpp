// The compose dialogs and texts: questions and messages by text and by
// number, texts built from the compose bundle, and the send report and
// attachment handler showing theirs through them.
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsHeadlessPrompter.h"
#include "nsIMsgSendReport.h"
#include "nsMsgAttachmentHandler.h"
#include "nsMsgPrompts.h"

using namespace composetest;

namespace {

// Checks the compose prompt helpers by reading back what reaches a prompter. A ScriptedPrompt
// passed in records its calls as kind, title and text, while a null prompt makes the helpers fall
// back to the shared nsHeadlessPrompter, whose log HeadlessLog turns into nearly the same form.
// This base fills in the nsIPrompt methods, so ScriptedPrompt overrides only the two that matter.
// As the headless prompter outlives a test, the fixture resets it on both sides.
class StubPrompt : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};

class ScriptedPrompt final : public StubPrompt {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> shown;
  // Handed back by Confirm exactly as set, so a test can also answer with a value that is neither
  // PR_TRUE nor PR_FALSE.
  PRBool answer = PR_FALSE;
  NS_IMETHOD Alert(const PRUnichar* aTitle, const PRUnichar* aText) override {
    shown.push_back("alert|" + Utf8(aTitle) + "|" + Utf8(aText));
    return NS_OK;
  }
  NS_IMETHOD Confirm(const PRUnichar* aTitle, const PRUnichar* aText, PRBool* aResult) override {
    shown.push_back("confirm|" + Utf8(aTitle) + "|" + Utf8(aText));
    *aResult = answer;
    return NS_OK;
  }
  static std::string Utf8(const PRUnichar* aText) {
    return aText ? std::string(NS_ConvertUTF16toUTF8(nsString(aText))) : "<none>";
  }

 private:
  ~ScriptedPrompt() = default;
};
NS_IMPL_ISUPPORTS(ScriptedPrompt, nsIPrompt)

class ComposePrompts : public ComposeTest {
 protected:
  void SetUp() override {
    ComposeTest::SetUp();
    // Answers or log entries left over from another test would otherwise be taken for this one's.
    nsHeadlessPrompter::Get()->Reset();
    prompt = new ScriptedPrompt();
  }
  void TearDown() override {
    nsHeadlessPrompter::Get()->Reset();
    ComposeTest::TearDown();
  }
  std::vector<std::string> HeadlessLog() {
    std::vector<std::string> out;
    for (auto& r : nsHeadlessPrompter::Get()->TakeLog())
      out.push_back(std::string(r.kind) + "|" + std::string(NS_ConvertUTF16toUTF8(r.title)) + "|" +
                    std::string(NS_ConvertUTF16toUTF8(r.text)));
    return out;
  }
  nsRefPtr<ScriptedPrompt> prompt;
};

std::string U8(const nsString& aText) { return std::string(NS_ConvertUTF16toUTF8(aText)); }
nsString U16(const std::string& aText) { return NS_ConvertUTF8toUTF16(nsCString(aText)); }

TEST_F(ComposePrompts, StatusCodesStandForTheirStringNumbers) {
  struct Row {
    uint32_t value;
    int32_t number;
  };
  // The high half decides. In 0x805530D5 the top bit marks a failure, 0x55 is the module and the
  // low sixteen bits, 0x30D5, are 12501. Rows with 0x54 and 0x56 sit on either side of that module
  // and must come back unchanged.
  const Row rows[] = {
      {0x805530D5u, 12501},  // a mail failure code
      {0x80553139u, 12601},
      {0x005530EFu, 12527},  // a mail success code has the same module
      {12501u, 12501},       // plain numbers pass
      {0u, 0},
      {0x804B0002u, int32_t(0x804B0002u)},  // another module's code stays
      {0x80004005u, int32_t(0x80004005u)},
      {0xC1F30001u, int32_t(0xC1F30001u)},
      {0x80560001u, int32_t(0x80560001u)},  // the next module up
      {0x80540001u, int32_t(0x80540001u)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    // Codes with the top bit set turn negative as int32_t, which is why the expected values in the
    // table are cast the same way.
    EXPECT_EQ(r.number, nsMsgComposeStringNumber(int32_t(r.value)));
  }
}

TEST_F(ComposePrompts, AskByString) {
  PRBool answer = PR_TRUE;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, nsMsgAskBooleanQuestionByString(prompt, nullptr, &answer));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, nsMsgAskBooleanQuestionByString(prompt, u"", &answer));
  // Null and empty questions are refused before the prompt is called.
  EXPECT_TRUE(prompt->shown.empty());

  prompt->answer = PR_TRUE;
  ASSERT_EQ(NS_OK, nsMsgAskBooleanQuestionByString(prompt, u"Go on?", &answer, u"Title"));
  EXPECT_TRUE(answer);
  prompt->answer = PR_FALSE;
  ASSERT_EQ(NS_OK, nsMsgAskBooleanQuestionByString(prompt, u"Go on?", &answer));
  EXPECT_FALSE(answer);
  // Only 1 is a yes.
  prompt->answer = 2;
  ASSERT_EQ(NS_OK, nsMsgAskBooleanQuestionByString(prompt, u"Go on?", &answer));
  // The 2 must not come through as it is, since EXPECT_FALSE would take any non-zero value for
  // true.
  EXPECT_FALSE(answer);
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"confirm|Title|Go on?", "confirm|<none>|Go on?", "confirm|<none>|Go on?"}),
            prompt->shown);
}

TEST_F(ComposePrompts, WithoutPromptTheWindowWatchersPrompterAsks) {
  PRBool answer = PR_FALSE;
  // Queues an answer for one question only; the second question below finds the queue empty.
  nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::OK());
  ASSERT_EQ(NS_OK, nsMsgAskBooleanQuestionByString(nullptr, u"Send anyway?", &answer, u"T"));
  EXPECT_TRUE(answer);
  ASSERT_EQ(NS_OK, nsMsgAskBooleanQuestionByString(nullptr, u"Send anyway?", &answer));
  EXPECT_FALSE(answer);  // nothing scripted: a cancel
  ASSERT_EQ(NS_OK, nsMsgDisplayMessageByString(nullptr, u"Done.", u"T2"));
  EXPECT_EQ((std::vector<std::string>{"confirm|T|Send anyway?", "confirm||Send anyway?", "alert|T2|Done."}),
            HeadlessLog());
}

TEST_F(ComposePrompts, DisplayByStringAndByNumber) {
  // Displaying differs from asking: a null text gives NS_ERROR_NULL_POINTER instead of
  // NS_ERROR_INVALID_ARG, and an empty text is shown instead of refused.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, nsMsgDisplayMessageByString(prompt, nullptr));
  ASSERT_EQ(NS_OK, nsMsgDisplayMessageByString(prompt, u"", u"Empty"));
  // By number: a status code and its number give the same text.
  ASSERT_EQ(NS_OK, nsMsgDisplayMessageByID(prompt, int32_t(0x805530E0u)));
  // The code above ends in 0x30E0, which is 12512, so both calls look up the same text.
  ASSERT_EQ(NS_OK, nsMsgDisplayMessageByID(prompt, 12512, u"Writing"));
  // A number without text shows nothing.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, nsMsgDisplayMessageByID(prompt, 9999));
  // 0x270F is 9999, so the code fails just as the plain number does.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, nsMsgDisplayMessageByID(prompt, int32_t(0x8055270Fu)));
  EXPECT_EQ((std::vector<std::string>{"alert|Empty|",
                                      "alert|<none>|Writing the message file failed; check the free disk space.",
                                      "alert|Writing|Writing the message file failed; check the free disk space."}),
            prompt->shown);
}

TEST_F(ComposePrompts, AskByNumberTakesTheNumberAsItIs) {
  PRBool answer = PR_FALSE;
  prompt->answer = PR_TRUE;
  ASSERT_EQ(NS_OK, nsMsgAskBooleanQuestionByID(prompt, 12571, &answer, u"Copy"));
  EXPECT_TRUE(answer);
  // 0x8055311B is 12571 as a status code: asking does not read it so.
  answer = PR_TRUE;
  // Taken as a plain number the code has no text, and the question is refused as an empty one is.
  // The answer starts as PR_TRUE to show that the failed call sets it to PR_FALSE.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, nsMsgAskBooleanQuestionByID(prompt, int32_t(0x8055311Bu), &answer));
  EXPECT_FALSE(answer);
  EXPECT_EQ((std::vector<std::string>{"confirm|Copy|Copying the message into the folder failed. Try again?"}),
            prompt->shown);
}

TEST_F(ComposePrompts, BuildMessage) {
  nsString text;
  ASSERT_EQ(NS_OK, nsMsgBuildMessageByID(12520, text));
  EXPECT_EQ("Sending the message failed.", U8(text));
  // Without parameters the markers stay.
  ASSERT_EQ(NS_OK, nsMsgBuildMessageByID(int32_t(0x805530D5u), text));
  EXPECT_EQ("A temporary file (%1$S) could not be opened for writing.", U8(text));
  nsString path = U16("/tmp/x y/nsmail.tmp");
  // One parameter fills the %1$S marker; the space in the path goes through untouched.
  ASSERT_EQ(NS_OK, nsMsgBuildMessageByID(int32_t(0x805530D5u), text, &path));
  EXPECT_EQ("A temporary file (/tmp/x y/nsmail.tmp) could not be opened for writing.", U8(text));
  // Two parameters in their places; a parameter is never read for markers.
  nsString first = U16("550 no %2$S %P1%"), second = U16("<b@x>");
  // The first parameter holds markers of the second. If the result were searched again after an
  // insertion, the end would read "550 no <b@x> <b@x>" instead of keeping them as text.
  ASSERT_EQ(NS_OK, nsMsgBuildMessageByID(12575, text, &first, &second));
  EXPECT_EQ("The mail server refused the recipient <b@x>: 550 no %2$S %P1%", U8(text));
  // A missing text fails and leaves nothing.
  text = U16("stale");
  EXPECT_TRUE(NS_FAILED(nsMsgBuildMessageByID(9999, text, &path)));
  // The stale value is gone, so a caller that overlooks the failure does not show an old message.
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(ComposePrompts, ParameterMarkers) {
  struct Row {
    const char* text;
    const char* p0;
    const char* p1;
    const char* expected;
  };
  // Two spellings count differently: %P0% and %1$S both name the first parameter, %P1% and %2$S
  // the second. "%P1%%P0%%P1%" with a and b gives "bab", so adjacent markers are told apart. A
  // third parameter, a lower-case s or a missing closing percent sign is no marker and stays as
  // text.
  const Row rows[] = {
      {"%P0% and %P1%", "a", "b", "a and b"},
      {"%P1%%P0%%P1%", "a", "b", "bab"},
      {"%P0% stays without a second: %P1%", "a", nullptr, "a stays without a second: %P1%"},
      {"no first: %P0% %1$S, second %P1% %2$S", nullptr, "b", "no first: %P0% %1$S, second b b"},
      {"%P2% %P% %P0 %1$s %3$S", "a", "b", "%P2% %P% %P0 %1$s %3$S"},
      {"tail %P0", "a", "b", "tail %P0"},
      {"%P0%", "%P1%", "x", "%P1%"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // U16 cannot take a null pointer, so a missing parameter becomes an empty string here; the
    // null passed in the next statement is what marks it as missing.
    nsString text = U16(r.text), p0 = U16(r.p0 ? r.p0 : ""), p1 = U16(r.p1 ? r.p1 : "");
    nsMsgReplaceTextParams(text, r.p0 ? &p0 : nullptr, r.p1 ? &p1 : nullptr);
    EXPECT_EQ(r.expected, U8(text));
  }
}

// The send report's dialogs go through the compose prompts: without a
// prompt of its own the window watcher's prompter shows them.
TEST_F(ComposePrompts, SendReportWithoutPromptUsesTheWindowWatcher) {
  nsCOMPtr<nsIMsgSendErrorReport> report = do_CreateInstance(NS_MSGSENDREPORT_CONTRACTID);
  ASSERT_TRUE(report);
  report->SetDeliveryMode(nsMsgDeliverMode::kSaveAsDraft);
  // Set before SetError, which names its stage as kCurrent and so depends on this one.
  report->SetCurrentProcess(nsMsgSendStage::kBuildMessage);
  report->SetError(nsMsgSendStage::kCurrent, NS_ERROR_FAILURE, PR_FALSE);
  nsresult result = NS_OK;
  // The return value only says that the report was displayed; the outcome for the send is in
  // result.
  ASSERT_EQ(NS_OK, report->DisplayReport(nullptr, PR_TRUE, PR_TRUE, &result));
  EXPECT_EQ(NS_ERROR_FAILURE, result);
  auto log = HeadlessLog();
  ASSERT_EQ(1u, log.size());
  // find() returning 0 means the entry starts with this text; what follows the line break is left
  // open.
  EXPECT_EQ(0u, log[0].find("alert|Saving the draft|The message could not be saved as a draft.\n")) << log[0];

  // A failed copy after sending asks; the headless answer decides.
  for (bool goBack : {true, false}) {
    SCOPED_TRACE(goBack);
    // The same report object serves the draft failure and both passes, so it is cleared before the
    // next failure is set up.
    report->Reset();
    report->SetDeliveryMode(nsMsgDeliverMode::kDeliverNow);
    report->SetCurrentProcess(nsMsgSendStage::kCopyToFcc);
    report->SetError(nsMsgSendStage::kCurrent, NS_ERROR_FAILURE, PR_FALSE);
    // With OK queued, the user goes back and result keeps NS_ERROR_FAILURE. With nothing queued
    // the question counts as cancelled and result becomes NS_OK, because the message itself was
    // sent.
    if (goBack) nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::OK());
    ASSERT_EQ(NS_OK, report->DisplayReport(nullptr, PR_TRUE, PR_TRUE, &result));
    EXPECT_EQ(goBack ? NS_ERROR_FAILURE : NS_OK, result);
    log = HeadlessLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(0u, log[0].find("confirm|Sending the message|The message was sent, but the copy into the folder failed."))
        << log[0];
    EXPECT_NE(std::string::npos, log[0].find("Go back to the compose window?"));
  }
}

}  // namespace
