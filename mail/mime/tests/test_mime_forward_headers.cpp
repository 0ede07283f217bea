// The header block an inline forward starts with: the three modes of
// "mail.show_headers", HTML and plain, labels from the display bundle,
// escaping and the headers never shown.
#include <gtest/gtest.h>

#include <string>

#include "mimedrft.h"
#include "mimehdrs.h"
#include "nsCOMPtr.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsServiceManagerUtils.h"

namespace {

// Parses header text into a block that the caller frees. A last line without a newline is taken up
// to the end of the text, and the blank line added afterwards closes the block.
MimeHeaders* Block(const std::string& aText) {
  MimeHeaders* h = MimeHeaders_new();
  size_t pos = 0;
  while (pos < aText.size()) {
    size_t end = aText.find('\n', pos);
    end = end == std::string::npos ? aText.size() : end + 1;
    MimeHeaders_parse_line(aText.data() + pos, int32_t(end - pos), h);
    pos = end;
  }
  MimeHeaders_parse_line("\n", 1, h);
  return h;
}

class ForwardHeaders : public ::testing::Test {
 protected:
  void SetUp() override {
    mPrefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(mPrefs);
  }
  // The preference outlives the test, so it is put back to 1, the normal mode.
  void TearDown() override { mPrefs->SetIntPref("mail.show_headers", 1); }
  // The mode reaches InsertForwardedHeaders only through the preference, so it has to be set
  // before the call. The body is a copy that the call edits in place.
  std::string Forward(int32_t aMode, const std::string& aHeaders, const std::string& aBody, int32_t aFormat) {
    mPrefs->SetIntPref("mail.show_headers", aMode);
    MimeHeaders* h = Block(aHeaders);
    std::string body = aBody;
    InsertForwardedHeaders(&body, h, aFormat, "UTF-8");
    MimeHeaders_free(h);
    return body;
  }
  nsCOMPtr<nsIPrefBranch> mPrefs;
};

// Mixes ordinary headers with awkward ones: a mailbox "From -" line, internal X- headers, a BCC,
// markup in a header name, and a continuation that looks like a Bcc header.
const char kHeaders[] =
    "From - Mon Jan  1 00:00:00 2026\n"
    "X-Account-Key: account1\n"
    "X-Divovid-Status: 0001\n"
    "From: Ann <ann@a.example>\n"
    "To: me@home.example\n"
    "CC: c@c.example\n"
    "BCC: hidden@h.example\n"
    "Subject: =?UTF-8?Q?gr=C3=BC=C3=9Fe?=\n"
    "Date: Thu, 31 Dec 2026 10:20:00 +0000\n"
    "X-Weird<b>: v\n"
    "X-Fold: first\n"
    " Bcc: not a header\n";

TEST_F(ForwardHeaders, PlainModes) {
  // Each mode sets its own order, whatever the message has: micro gives From, Subject, To and CC
  // without a date, normal starts with Subject and Date. The encoded subject appears decoded.
  std::string micro = Forward(0, kHeaders, "the text", kMimeDraftFormatPlain);
  // The literal is split before the "e" because a hex escape takes every hex digit after it, and
  // "\x9fe" would be read as one number.
  EXPECT_EQ("\n\n-------- Original Message --------\nFrom: Ann <ann@a.example>\nSubject: gr\xc3\xbc\xc3\x9f" "e\n"
            "To: me@home.example\nCC: c@c.example\n\nthe text",
            micro);
  std::string normal = Forward(1, kHeaders, "the text", kMimeDraftFormatPlain);
  EXPECT_EQ("\n\n-------- Original Message --------\nSubject: gr\xc3\xbc\xc3\x9f" "e\n"
            "Date: Thu, 31 Dec 2026 10:20:00 +0000\nFrom: Ann <ann@a.example>\nTo: me@home.example\n"
            "CC: c@c.example\n\nthe text",
            normal);
  // Mode 2 shows what the message has, apart from the internal headers and BCC, so it is checked
  // by what must or must not appear rather than as a whole.
  std::string all = Forward(2, kHeaders, "the text", kMimeDraftFormatPlain);
  EXPECT_EQ(std::string::npos, all.find("hidden@h.example")) << all;
  EXPECT_EQ(std::string::npos, all.find("X-Account-Key")) << all;
  EXPECT_EQ(std::string::npos, all.find("X-Divovid")) << all;
  // The mailbox line has no colon of its own; it is shown as a From header whose value starts at
  // the dash.
  EXPECT_NE(std::string::npos, all.find("\nFrom: - Mon Jan  1 00:00:00 2026")) << all;
  EXPECT_NE(std::string::npos, all.find("\nX-Fold: first")) << all;
  EXPECT_EQ(std::string::npos, all.find("\nBcc: not a header")) << "a continuation is no header";
}

TEST_F(ForwardHeaders, HtmlEscapesNamesAndValues) {
  std::string html = Forward(2, kHeaders, "<html><body>kept</body></html>", kMimeDraftFormatHTML);
  // Position 0: the block opens its own document in front of the old body.
  EXPECT_EQ(0u, html.find("<HTML><BODY><BR><BR>-------- Original Message --------<TABLE CELLPADDING=0 CELLSPACING=0 "
                          "BORDER=0 class=\"divo-email-headers-table\">"))
      << html;
  EXPECT_NE(std::string::npos, html.find("<TR><TH VALIGN=BASELINE ALIGN=RIGHT NOWRAP>From: </TH><TD>Ann "
                                         "&lt;ann@a.example&gt;</TD></TR>"))
      << html;
  EXPECT_NE(std::string::npos, html.find("X-Weird&lt;b&gt;: </TH>")) << html;
  // The name X-Weird<b> is the only source of this tag in the input, so a raw one would mean that
  // a name went out unescaped.
  EXPECT_EQ(std::string::npos, html.find("<b>")) << html;
  // Only what follows the old body's "<HTML>" is kept after the block.
  size_t end = html.find("</TABLE>\n<BR><BR>");
  ASSERT_NE(std::string::npos, end);
  // 17 is the length of the searched text: 8 for the closing tag, 1 for the newline and 8 for the
  // two breaks.
  EXPECT_EQ("<body>kept</body></html>", html.substr(end + 17));
}

TEST_F(ForwardHeaders, NothingWithoutBodyOrBlock) {
  // A null body and a null header block are both accepted and change nothing.
  InsertForwardedHeaders(nullptr, nullptr, kMimeDraftFormatPlain, "UTF-8");
  std::string body = "same";
  InsertForwardedHeaders(&body, nullptr, kMimeDraftFormatPlain, "UTF-8");
  EXPECT_EQ("same", body);
}

}  // namespace
