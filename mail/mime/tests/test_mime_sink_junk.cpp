// A message its summary scores as junk shows its HTML sanitized when
// "mail.spam.display.sanitize" says so.
#include <gtest/gtest.h>

#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "test_mime_sink_support.h"

namespace {

const char kHtml[] =
    "From: a@example.com\nSubject: offer\nMIME-Version: 1.0\nContent-Type: text/html\n\n"
    "<html><body><p>win</p><form action=\"http://x.example/\"><input name=q></form>"
    "<span onclick=\"steal()\">here</span></body></html>\n";

std::string Page(const std::string& junkScore, bool sanitizePref, int htmlAs = 0) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  EXPECT_TRUE(prefs);
  prefs->SetBoolPref("mail.spam.display.sanitize", sanitizePref);
  prefs->SetIntPref("mailnews.display.html_as", htmlAs);
  MailDisplaySetup setup;
  setup.junkScore = junkScore;
  MailDisplay d = DisplayThroughMailUrl(kHtml, setup);
  prefs->ClearUserPref("mail.spam.display.sanitize");
  prefs->ClearUserPref("mailnews.display.html_as");
  EXPECT_EQ(NS_OK, d.status);
  return d.page;
}

TEST(MimeJunkDisplay, JunkScoreChoosesTheSanitizedDisplay) {
  const std::string usual = Page("", false);
  const std::string sanitized = Page("", false, 3);
  ASSERT_NE(usual, sanitized);  // the fixture shows the difference
  struct {
    const char* score;
    bool pref;
    bool wantSanitized;
  } cases[] = {
      {"100", true, true}, {"51", true, true},   {"50", true, false},
      {"0", true, false},  {"100", false, false}, {"", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("score '") + c.score + "' pref " + (c.pref ? "on" : "off"));
    EXPECT_EQ(c.wantSanitized ? sanitized : usual, Page(c.score, c.pref));
  }
}

TEST(MimeJunkDisplay, ExplicitChoiceStands) {
  // A user who already reads HTML as plain text keeps that for junk too.
  EXPECT_EQ(Page("", false, 1), Page("100", true, 1));
}

}  // namespace
