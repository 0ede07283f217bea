// Part headers and the shared compose helpers: file name encodings per
// folding mode, base64, cleaning, flowed, HTML to text, temporary files,
// folder URIs and URLs.
#include <sys/stat.h>
#include <fstream>
#include <regex>
#include "ComposePython.h"
#include "ComposeTestUtils.h"
#include "nsIFile.h"
#include "nsIURI.h"
#include "nsMsgCompUtils.h"
#include "nsMsgUtils.h"

using namespace composetest;

namespace {

// Checks the helpers that build MIME part headers, clean header values, name attachments and
// create temporary files, along with folder URI and URL helpers. Results are compared with exact
// text or written to a file and read back by Python's email parser, which shows whether another
// program recovers the same name. The tests steer the helpers through preferences, which outlive a
// single test, so the fixture clears them after each one. File names built in loops have lengths
// chosen to force folding and continuations.
class PartHeaders : public ComposeTest {
 protected:
  // Preferences are shared by the whole process. A test that sets one not listed here must add it,
  // or later tests run with its value. The base fixture is torn down last, after the preferences
  // are back.
  void TearDown() override {
    for (const char* p : {"mail.strictly_mime.parm_folding", "mail.content_disposition_type",
                          "mail.use_content_location_on_send", "mail.label_ascii_only_mail_as_us_ascii",
                          "mailnews.send_plaintext_flowed", "mailnews.disable_format_flowed_for_cjk",
                          "mail.default_sendlater_uri"})
      Prefs()->ClearUserPref(p);
    ResetStrictHeaderEncoding();
    ComposeTest::TearDown();
  }
  // Sets the folding mode before generating, and the mode stays set until TearDown. The URL and
  // content ID are null, so the block holds just type, encoding, description and disposition
  // lines.
  std::string Attachment(int aMode, const char* aName, const char* aType = "application/pdf",
                         const char* aEncoding = "base64", const char* aDescription = nullptr) {
    Prefs()->SetIntPref("mail.strictly_mime.parm_folding", aMode);
    return Take(GenerateAttachmentHeaders(aType, nullptr, aEncoding, aDescription, nullptr, nullptr, aName, nullptr,
                                          false, nullptr, nullptr, "UTF-8", false, nullptr, false));
  }
};

struct Name {
  const char* label;
  std::string utf8;
};

// Each round adds 7 bytes but 6 characters, as the ï takes two bytes. 52 rounds make 364 bytes, so
// the name ends at 368 bytes and 316 characters.
std::string Latin300() {
  std::string name;
  while (name.size() < 360) name += "na\xC3\xAFve ";
  return name + ".bin";
}

std::vector<Name> Names() {
  std::string sixty, long300;
  while (sixty.size() < 120) sixty += "\xC3\xA9";  // 60 characters of é
  // 120 bytes are 60 two-byte characters; with the suffix the name has 64 characters in 124 bytes.
  sixty += ".pdf";
  while (long300.size() < 296) long300 += "abc def ";
  // 37 rounds of 8 bytes already give 296, so this cuts nothing now; it keeps the total at 300 if
  // the repeated text changes.
  long300.resize(296);
  long300 += ".pdf";
  return {{"ascii", "report one.pdf"},
          {"latin1", "caf\xC3\xA9 cr\xC3\xA8me.pdf"},
          {"cjk", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE8\xB3\x87\xE6\x96\x99.txt"},
          {"sixty", sixty},
          {"three-hundred", long300},
          {"three-hundred-latin1", Latin300()}};
}

TEST_F(PartHeaders, EveryModeAndNameReadsBackInPython) {
  // TearDown puts this switch back through ResetStrictHeaderEncoding.
  SetStrictHeaderEncoding(true);
  for (int mode = 0; mode <= 4; mode++) {
    for (const Name& n : Names()) {
      std::string headers = Attachment(mode, n.utf8.c_str());
      SCOPED_TRACE(std::string(n.label) + " mode " + std::to_string(mode) + "\n" + headers);
      // Whatever the mode, the raw block must be pure ASCII; non-ASCII names have to appear
      // encoded.
      for (unsigned char c : headers) ASSERT_LT(c, 0x80);
      // Structure per mode.
      bool hasName = headers.find(";\r\n name=\"") != std::string::npos;
      // Mode 2 leaves the name off Content-Type. The search text starts at the fold, so the
      // "name=" inside "filename=" cannot match.
      EXPECT_EQ(mode != 2, hasName);
      bool rfc2231 = headers.find("filename*") != std::string::npos;
      // Enough for Names() alone, where each non-ASCII name contains the byte C3 or E6. A new name
      // made of other lead bytes would be taken for ASCII here.
      bool ascii = n.utf8.find_first_of("\x80\xC3\xE6") == std::string::npos;
      if (mode >= 2) {
        // An ASCII name may take either form in these modes: a short one fits in a plain filename,
        // a long one may need continuations.
        EXPECT_TRUE(rfc2231 || ascii);
      }
      if (mode < 2) {
        EXPECT_FALSE(rfc2231);
      }
      // No continuation chunk ends inside a %XX triple.
      std::regex chunk("filename\\*[0-9]+\\*=(UTF-8'')?([^;\r]*)");
      for (auto it = std::sregex_iterator(headers.begin(), headers.end(), chunk); it != std::sregex_iterator();
           ++it) {
        // Group 2 is the value without the UTF-8'' prefix, which is optional in the pattern
        // because later chunks don't carry it.
        std::string v = (*it)[2].str();
        // Each byte of such a chunk must be percent-encoded in upper case: "%C3%A9" passes,
        // "%C3%A" or a bare letter fails.
        EXPECT_TRUE(std::regex_match(v, std::regex("^(%[0-9A-F]{2})*$"))) << v;
      }
      // The extra CR LF makes the blank line that ends the headers; without it the body would be
      // read as a header line.
      auto parsed = ParseWithPython(mTmp + "/part.eml", "MIME-Version: 1.0\r\n" + headers + "\r\nAAAA\r\n");
      // Without a "defects" entry the parse itself did not work, and the later comparisons would
      // only show empty names.
      ASSERT_TRUE(parsed.count("defects")) << parsed["error"];
      EXPECT_EQ(n.utf8, parsed["filename"]);
      if (mode != 2) {
        EXPECT_EQ(n.utf8, parsed["param-name"]);
      }
    }
  }
}

// 60 characters are 120 bytes, or 360 once each byte becomes a %XX triple, so the value cannot fit
// on one line.
TEST_F(PartHeaders, SixtyCharacterNameInModeTwo) {
  std::string sixty;
  for (int i = 0; i < 60; i++) sixty += "\xC3\xA9";
  std::string h = Attachment(2, sixty.c_str());
  EXPECT_EQ(0u, h.find("Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: inline;\r\n filename*0*=UTF-8''%C3%A9"))
      << h;
  // Later chunks start straight with a triple; the charset prefix stands in chunk 0 alone.
  EXPECT_NE(std::string::npos, h.find(";\r\n filename*1*=%"));
  // Rules out both a plain filename and a name on Content-Type, as the text ends both parameters.
  EXPECT_EQ(std::string::npos, h.find("name=\""));
  // The value lines stay short.
  size_t start = 0;
  for (size_t p = h.find("\r\n"); p != std::string::npos; p = h.find("\r\n", start)) {
    // The length excludes CR LF; 78 is the line length that mail standards recommend as the limit.
    EXPECT_LE(p - start, 78u) << h.substr(start, p - start);
    start = p + 2;
  }
}

// The three rows cover a name on the disposition line alone, a name on both lines, and escaping.
// In the last, each quote and backslash gets a backslash in front, in both parameters alike.
TEST_F(PartHeaders, ExactBlocks) {
  struct Row {
    int mode;
    const char *name, *type, *expected;
  } rows[] = {
      {2, "notes.pdf", "application/pdf",
       "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: inline;\r\n filename=\"notes.pdf\"\r\n"},
      {0, "notes.pdf", "application/octet-stream",
       "Content-Type: application/octet-stream;\r\n name=\"notes.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;\r\n filename=\"notes.pdf\"\r\n"},
      {3, "a \"b\" \\c.txt", "application/octet-stream",
       "Content-Type: application/octet-stream;\r\n name=\"a \\\"b\\\" \\\\c.txt\"\r\n"
       "Content-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;\r\n filename=\"a \\\"b\\\" \\\\c.txt\"\r\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.expected, Attachment(r.mode, r.name, r.type)) << r.mode;
}

TEST_F(PartHeaders, QuotesAndBackslashesInLongNamesSurviveContinuations) {
  // 2500 rounds of 4 bytes, half of them needing an escape. With so many escapes, a split between
  // a backslash and the character it protects would surface as a changed name.
  std::string name;
  while (name.size() < 10000) name += "q\"b\\";
  for (int mode : {0, 2}) {
    std::string h = Attachment(mode, name.c_str(), "application/octet-stream");
    auto parsed = ParseWithPython(mTmp + "/long.eml", "MIME-Version: 1.0\r\n" + h + "\r\nAAAA\r\n");
    ASSERT_TRUE(parsed.count("filename")) << parsed["error"] << h.substr(0, 400);
    EXPECT_EQ(name, parsed["filename"]) << mode;
  }
}

// A line break inside a name or description would otherwise start a header of its own.
TEST_F(PartHeaders, ControlBytesInNamesAndDescriptionsBecomeSpaces) {
  for (int mode = 0; mode <= 4; mode++) {
    std::string h = Attachment(mode, "evil\r\nContent-Type: text/html\n\x01.txt", "application/octet-stream",
                               "base64", "desc\r\nX-Injected: 1\x7F");
    SCOPED_TRACE(h);
    // Each CR LF ends a line that starts a header or continues one.
    size_t start = 0;
    for (size_t p = h.find("\r\n"); p != std::string::npos; p = h.find("\r\n", start)) {
      std::string line = h.substr(start, p - start);
      // An empty line fails as well, since line[0] is then the terminating NUL; a blank line would
      // end the headers early.
      EXPECT_TRUE(line.rfind("Content-", 0) == 0 || line[0] == ' ' || line[0] == '\t') << line;
      start = p + 2;
    }
    // The words may stay inside a value. What must not happen is that they begin a line, hence the
    // leading LF in the search.
    EXPECT_EQ(std::string::npos, h.find("\nContent-Type: text/html"));
    EXPECT_EQ(std::string::npos, h.find("\nX-Injected"));
    for (char c : h) EXPECT_FALSE((unsigned char)c < 0x20 && c != '\r' && c != '\n' && c != '\t');
    auto parsed = ParseWithPython(mTmp + "/evil.eml", "MIME-Version: 1.0\r\n" + h + "\r\nAAAA\r\n");
    // One space replaces one control byte: CR LF after "evil" gives two spaces, and LF with 0x01
    // before ".txt" gives two more.
    EXPECT_EQ("evil  Content-Type: text/html  .txt", parsed["filename"]) << parsed["error"];
  }
}

TEST_F(PartHeaders, InvalidUtf8NameEndsReadable) {
  // C3 needs a continuation byte, which "(" is not, and FF and FE never occur in UTF-8.
  std::string name = "bad\xC3(\xFF\xFE.bin";
  for (int mode = 0; mode <= 4; mode++) {
    std::string h = Attachment(mode, name.c_str(), "application/octet-stream");
    ASSERT_FALSE(h.empty());
    auto parsed = ParseWithPython(mTmp + "/bad.eml", "MIME-Version: 1.0\r\n" + h + "\r\nAAAA\r\n");
    // How the broken bytes are shown is left open; the readable start and the extension must
    // survive.
    EXPECT_NE(std::string::npos, parsed["filename"].find("bad")) << h;
    EXPECT_NE(std::string::npos, parsed["filename"].find(".bin")) << h;
  }
}

TEST_F(PartHeaders, DispositionRules) {
  // With 2, the type and the name both count: a .txt name makes a PDF an attachment, a text type
  // does the same for a .pdf name, and a PDF under its own extension stays inline.
  Prefs()->SetIntPref("mail.content_disposition_type", 2);
  EXPECT_NE(std::string::npos, Attachment(2, "notes.txt", "application/pdf").find("Disposition: attachment"));
  EXPECT_NE(std::string::npos, Attachment(2, "notes.pdf", "text/plain", "7bit").find("Disposition: attachment"));
  EXPECT_NE(std::string::npos, Attachment(2, "notes.pdf", "application/pdf").find("Disposition: inline"));
  // With 0, the text type is inline and the unknown binary type is an attachment although its name
  // ends in .txt.
  Prefs()->SetIntPref("mail.content_disposition_type", 0);
  EXPECT_NE(std::string::npos,
            Attachment(2, "notes.txt", "application/octet-stream").find("Disposition: attachment"));
  EXPECT_NE(std::string::npos, Attachment(2, "notes.txt", "text/plain", "7bit").find("Disposition: inline"));
  // With 1, even an image, which a reader could show in place, becomes an attachment.
  Prefs()->SetIntPref("mail.content_disposition_type", 1);
  EXPECT_NE(std::string::npos, Attachment(2, "x.png", "image/png").find("Disposition: attachment"));
  // Without a file name: only embedded messages say inline.
  EXPECT_EQ(std::string::npos, Attachment(2, nullptr, "text/plain", "7bit").find("Disposition"));
  // The preference is still 1 here, so an embedded message without a name is inline in spite of
  // it.
  EXPECT_NE(std::string::npos, Attachment(2, nullptr, "message/rfc822", "7bit").find("Disposition: inline\r\n"));
}

TEST_F(PartHeaders, TextCharsetFlowedMacAndIds) {
  // The varying arguments are the ones that shape the Content-Type line. The Mac type and creator
  // stay fixed, so "x-mac" marks the end of the charset part in the checks.
  auto gen = [](const char* aType, const char* aParams, const char* aEncoding, const char* aCharset, bool aAscii,
                bool aMain) {
    return Take(GenerateAttachmentHeaders(aType, aParams, aEncoding, nullptr, "TEXT", "ttxt", nullptr, nullptr,
                                          false, nullptr, aCharset, "UTF-8", aAscii, "part1.x@y", aMain));
  };
  // The flowed label comes with the last argument true, for the main body. There is no file name,
  // so no disposition line appears.
  EXPECT_EQ("Content-Type: text/plain; charset=UTF-8; format=flowed; x-mac-type=\"TEXT\"; x-mac-creator=\"ttxt\"\r\n"
            "Content-Transfer-Encoding: 8bit\r\nContent-ID: <part1.x@y>\r\n",
            gen("text/plain", nullptr, "8bit", "UTF-8", false, true));
  // Parameters that bring their own semicolon are appended untouched; those without one get "; "
  // in front, as the next check shows.
  EXPECT_EQ(0u, gen("text/html", ";a=b", "7bit", "ISO-8859-1", false, true)
                    .find("Content-Type: text/html;a=b; charset=ISO-8859-1; x-mac"));
  EXPECT_EQ(0u, gen("text/html", "a=b", "7bit", "ISO-8859-1", false, false)
                    .find("Content-Type: text/html; a=b; charset=ISO-8859-1; x-mac"));
  // A multibyte charset on an odd text type in base64: no label.
  EXPECT_EQ(0u, gen("text/x-odd", nullptr, "base64", "Shift_JIS", false, false).find("Content-Type: text/x-odd; x-mac"));
  Prefs()->SetBoolPref("mail.label_ascii_only_mail_as_us_ascii", PR_TRUE);
  // With the preference on and the text known to be ASCII, us-ascii replaces the UTF-8 passed in.
  EXPECT_EQ(0u, gen("text/plain", nullptr, "7bit", "UTF-8", true, false).find("Content-Type: text/plain; charset=us-ascii;"));
  Prefs()->SetBoolPref("mailnews.send_plaintext_flowed", PR_FALSE);
  EXPECT_EQ(std::string::npos, gen("text/plain", nullptr, "8bit", "UTF-8", false, true).find("flowed"));
}

TEST_F(PartHeaders, ContentBaseAndLocation) {
  auto gen = [](const char* aUrl) {
    return Take(GenerateAttachmentHeaders("text/html", nullptr, "7bit", nullptr, nullptr, nullptr, nullptr, aUrl,
                                          false, nullptr, "UTF-8", "UTF-8", false, nullptr, false));
  };
  // Local mail and file URLs must not leak into the message; the scheme is matched in any letter
  // case, and text without a scheme is refused too.
  EXPECT_EQ(std::string::npos, gen("mailbox:///a/b").find("Content-Base"));
  EXPECT_EQ(std::string::npos, gen("FILE:///a/b").find("Content-Base"));
  EXPECT_EQ(std::string::npos, gen("no-colon").find("Content-Base"));
  std::string h = gen("http://www.example.org/some/long path/with\ttab/and/more/segments/index.html#frag");
  // The space becomes %20, the tab %09, and the fragment is dropped. The first two pieces hold 38
  // characters each, the opening quote included. Both headers fold at the same points, so the
  // length of the header name does not enter into it.
  const std::string folded = "\"http://www.example.org/some/long%20pa\r\n\tth/with%09tab/and/more/segments/index.\r\n"
                             "\thtml\"\r\n";
  EXPECT_NE(std::string::npos, h.find("Content-Base: " + folded + "Content-Location: " + folded)) << h;
  // With the preference on, Content-Location stands alone.
  Prefs()->SetBoolPref("mail.use_content_location_on_send", PR_TRUE);
  h = gen("http://x.test/a");
  EXPECT_EQ(std::string::npos, h.find("Content-Base"));
  EXPECT_NE(std::string::npos, h.find("Content-Location: \"http://x.test/a\"\r\n"));
}

TEST_F(PartHeaders, QuoteParameterText) {
  // Quote and backslash each gain a backslash, so the result can go between quotes as it is.
  EXPECT_EQ("a\\\"b\\\\c", Take(QuoteParameterText("a\"b\\c", true)));
  // With true a fold is undone: CR LF goes and the space after it stays.
  EXPECT_EQ("a b c", Take(QuoteParameterText("a\r\n b c", true)));
  // A CR that starts no fold is dropped.
  EXPECT_EQ("ab", Take(QuoteParameterText("a\rb", true)));
  EXPECT_EQ("a\n b\\x", Take(QuoteParameterText("a\r\n b\rx", false)));
  // Null in gives null out, so nothing has to be freed.
  EXPECT_EQ(nullptr, QuoteParameterText(nullptr, true));
}

// The type is matched without regard to case. The false rows inside image and application are
// types whose content is text, and the placeholder for an unknown type.
TEST_F(PartHeaders, RequiresBase64) {
  struct Row {
    const char* type;
    bool base64;
  } rows[] = {{"image/gif", true},   {"IMAGE/GIF", true},          {"image/x-xpm", false},
              {"text/plain", false}, {"application/pdf", true},    {"application/x-troff-ms", false},
              {"audio/ogg", true},   {"video/mp4", true},          {"application/x-unknown-content-type", false},
              {nullptr, false},      {"message/rfc822", false},    {"Application/PostScript", false}};
  // The null row needs a substitute label, since streaming a null char pointer is undefined.
  for (const Row& r : rows) EXPECT_EQ(r.base64, RequiresBase64(r.type)) << (r.type ? r.type : "null");
}

TEST_F(PartHeaders, NormalizeHeaderValue) {
  EXPECT_EQ(nullptr, NormalizePlainHeaderValue(""));
  EXPECT_EQ(nullptr, NormalizePlainHeaderValue(nullptr));
  // A value of blanks alone counts as absent, the same as empty or null.
  EXPECT_EQ(nullptr, NormalizePlainHeaderValue(" \t "));
  // LF, CR and CR LF each count as one break and become CR LF TAB, so the value continues its
  // header. Blanks and breaks at both ends are trimmed first, or the result would end in an empty
  // continuation.
  EXPECT_EQ("a\r\n\tb\r\n\tc\r\n\td", Take(NormalizePlainHeaderValue("  a\r\nb\nc\rd  \r\n")));
  // White space after a comma goes in the news form, while the plain form in the next check keeps
  // it.
  EXPECT_EQ("a,b,c", Take(NormalizeNewsHeaderValue("a,  b,\tc")));
  EXPECT_EQ("a, b", Take(NormalizePlainHeaderValue("a, b")));
  // The comma inside the quoted name separates nothing and stays. The run of three blanks shrinks
  // to one, and the separating comma gains a space.
  EXPECT_EQ("\"Doe, Jo\" <jo@x.test>, b@x.test",
            Take(NormalizeAddressHeaderValue("\"Doe, Jo\"   <jo@x.test>,b@x.test")));
}

TEST_F(PartHeaders, CheckRecipientHeaders) {
  auto check = [](const char* from, const char* to, const char* cc, const char* bcc, const char* groups,
                  const char* followup) {
    return CheckRecipientHeaders(from, "", to, cc, bcc, "", groups, followup, "s", "", "", "");
  };
  // Blanks are no sender, and the valid recipient in the same call does not hide that.
  EXPECT_EQ(NS_MSG_COMPOSE_NO_SENDER, check("  ", "a@x", "", "", "", ""));
  EXPECT_EQ(NS_MSG_COMPOSE_NO_SENDER, check(nullptr, "a@x", "", "", "", ""));
  // A followup group is no recipient, and neither are blanks or a null field.
  EXPECT_EQ(NS_MSG_NO_RECIPIENTS, check("me@x", " ", "", nullptr, "", "a.b"));
  EXPECT_EQ(nsresult(0x805530DFu), check("me@x", "", "", "", "", "a.b"));
  // One filled field is enough, be it Bcc with a leading blank or, in the next check, a newsgroup.
  EXPECT_EQ(NS_OK, check("me@x", "", "", " b@x", "", ""));
  EXPECT_EQ(NS_OK, check("me@x", "", "", "", "a.b", ""));
}

TEST_F(PartHeaders, ShouldUseFormatFlowed) {
  // A null charset is accepted and counts as one that allows flowed text.
  EXPECT_TRUE(ShouldUseFormatFlowed(nullptr));
  EXPECT_TRUE(ShouldUseFormatFlowed("utf-8"));
  EXPECT_TRUE(ShouldUseFormatFlowed("ISO-8859-1"));
  // The CJK switch is off by default.
  EXPECT_TRUE(ShouldUseFormatFlowed("Shift_JIS"));
  // Turns flowed off for the CJK charset alone; UTF-8 can carry CJK text too but keeps it.
  Prefs()->SetBoolPref("mailnews.disable_format_flowed_for_cjk", PR_TRUE);
  EXPECT_FALSE(ShouldUseFormatFlowed("Shift_JIS"));
  EXPECT_TRUE(ShouldUseFormatFlowed("UTF-8"));
  // The general switch wins over the charset, whatever that is.
  Prefs()->SetBoolPref("mailnews.send_plaintext_flowed", PR_FALSE);
  EXPECT_FALSE(ShouldUseFormatFlowed(nullptr));
}

TEST_F(PartHeaders, HtmlToPlainText) {
  nsString text;
  EXPECT_EQ(NS_OK, ConvertHtmlToPlainText(text, true));
  EXPECT_TRUE(text.IsEmpty());
  std::string words;
  // Ten words of 6 characters and thirty of 7 make 270 characters, far more than one line holds,
  // so the text has to wrap.
  for (int i = 0; i < 40; i++) words += "word" + std::to_string(i) + " ";
  text = NS_ConvertUTF8toUTF16(("<p>" + words + "</p><script>x()</script>").c_str());
  ASSERT_EQ(NS_OK, ConvertHtmlToPlainText(text, false));
  std::string out = NS_ConvertUTF16toUTF8(text);
  EXPECT_EQ(std::string::npos, out.find("x()"));
  EXPECT_NE(std::string::npos, out.find("word39"));
  size_t start = 0;
  for (size_t p = out.find('\n'); p != std::string::npos; p = out.find('\n', start)) {
    // Counted up to the LF, so a trailing blank or CR would be part of the length.
    EXPECT_LE(p - start, 73u);
    start = p + 1;
  }
  // Without a line break the loop above would never run and the wrapping would go untested.
  EXPECT_NE(std::string::npos, out.find('\n')) << out;
}

TEST_F(PartHeaders, PickAttachmentRealName) {
  // Query and fragment are cut before the escapes are decoded, and a backslash separates like a
  // slash. Mail URLs give no name, and a proposed name beats the one in the URL. The uuencode
  // suffix goes when the encoding is uuencode, unless nothing would remain, as with ".uu". Decoded
  // control bytes become spaces, so %00 cannot cut the name short, and broken escapes such as %zz
  // stay as written.
  struct Row {
    const char *url, *encoding;
    bool uu;
    const char16_t* proposed;
    const char* expected;
  } rows[] = {
      {"file:///home/jo/report%20one.pdf?x=1#y", "base64", false, nullptr, "report one.pdf"},
      {"http://h/a\\b\\c.doc", "base64", false, nullptr, "c.doc"},
      {"mailbox:///x/Inbox?number=1", "base64", false, nullptr, ""},
      {"IMAP://h/x", "base64", false, nullptr, ""},
      {"file:///x", "base64", false, u"Proposed \u00E9.txt", "Proposed \xC3\xA9.txt"},
      {"file:///data.zip.uue", "x-uuencode", true, nullptr, "data.zip"},
      {"file:///data.UU", "uue", true, nullptr, "data"},
      {"file:///.uu", "uue", true, nullptr, ".uu"},
      {"file:///data.uu", "base64", true, nullptr, "data.uu"},
      {"file:///evil%0D%0AX-H:%201.txt", "base64", false, nullptr, "evil  X-H: 1.txt"},
      {"file:///bad%zz%4", "base64", false, nullptr, "bad%zz%4"},
      {"file:///nul%00byte%09.txt", "base64", false, nullptr, "nul byte .txt"},
  };
  for (const Row& r : rows) {
    nsCString name;
    PickAttachmentRealName(name, nsCString(r.url), r.encoding, r.uu, r.proposed);
    // Both sides are made std::string so that the text is compared, not the pointers.
    EXPECT_EQ(std::string(r.expected), std::string(name.get())) << r.url;
  }
  nsCString kept("kept.txt");
  // A name that is already set wins over both the URL and the proposal.
  PickAttachmentRealName(kept, nsCString("file:///other"), "base64", false, u"x");
  EXPECT_STREQ("kept.txt", kept.get());
}

TEST_F(PartHeaders, TemporaryFilesAreUniquePrivateAndOurs) {
  nsCOMPtr<nsIFile> a, b;
  ASSERT_EQ(NS_OK, MakeComposeTempFile(nullptr, getter_AddRefs(a)));
  ASSERT_EQ(NS_OK, MakeComposeTempFile(nullptr, getter_AddRefs(b)));
  nsCString pa, pb;
  a->GetNativePath(pa);
  b->GetNativePath(pb);
  EXPECT_NE(pa, pb);
  // The fixture's directory must be the parent, which shows that the temporary directory setting
  // was followed.
  EXPECT_EQ(0u, std::string(pa.get()).find(mTmp + "/nsmail"));
  struct stat st;
  ASSERT_EQ(0, stat(pa.get(), &st));
  // Readable and writable by the owner alone, since drafts pass through these files.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  char* path = MakeComposeTempFileName("nsemail.eml");
  ASSERT_TRUE(path);
  // The stem of the suggested leaf name is kept at the front of the result.
  EXPECT_EQ(0u, std::string(path).find(mTmp + "/nsemail"));
  EXPECT_EQ(NS_OK, a->Remove(PR_FALSE));
  EXPECT_EQ(NS_OK, b->Remove(PR_FALSE));
  std::remove(path);
  // The path belongs to the caller and is released with NS_Free, after its last use in the remove
  // call.
  NS_Free(path);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MakeComposeTempFile(nullptr, nullptr));
}

TEST_F(PartHeaders, TemporaryFileFailureLeavesNothing) {
  // A TmpD that is a plain file cannot hold one.
  std::string gone = mTmp + "/plain";
  std::ofstream(gone) << "x";
  setenv("TMPDIR", gone.c_str(), 1);
  nsCOMPtr<nsIFile> file;
  nsresult rv = MakeComposeTempFile(nullptr, getter_AddRefs(file));
  // Put back before the checks, so the real directory is in place again whatever they find.
  setenv("TMPDIR", mTmp.c_str(), 1);
  EXPECT_TRUE(NS_FAILED(rv));
  // On failure the out pointer must stay null; a file object for something never created would
  // mislead the caller.
  EXPECT_FALSE(file);
  // The obstacle itself must not be replaced by a directory or deleted.
  EXPECT_TRUE(std::filesystem::is_regular_file(gone));
  setenv("TMPDIR", gone.c_str(), 1);
  char* path = MakeComposeTempFileName(nullptr);
  setenv("TMPDIR", mTmp.c_str(), 1);
  EXPECT_EQ(nullptr, path);
  std::filesystem::remove(gone);
}

TEST_F(PartHeaders, FolderUriFromPrefs) {
  nsCString uri("stale");
  Prefs()->SetCharPref("mail.default_sendlater_uri", "mailbox://nobody@Local Folders/Un sent");
  GetFolderUriFromPrefs(1, nullptr, uri);
  // Spaces are escaped in the result, and the check on the preference below shows that the escaped
  // form is written back too.
  EXPECT_STREQ("mailbox://nobody@Local%20Folders/Un%20sent", uri.get());
  nsCString written;
  MsgGetCharPref(Prefs(), "mail.default_sendlater_uri", written);
  EXPECT_STREQ("mailbox://nobody@Local%20Folders/Un%20sent", written.get());
  Prefs()->SetCharPref("mail.default_sendlater_uri", "");
  GetFolderUriFromPrefs(1, nullptr, uri);
  // An empty preference falls back to a fixed URI and does not leave the previous value in place.
  EXPECT_STREQ("anyfolder://", uri.get());

  nsRefPtr<FakeIdentity> id = new FakeIdentity("", "jo@x.test");
  id->drafts.Assign("mailbox://d");
  id->templates.Assign("mailbox://t");
  id->sent.Assign("mailbox://s");
  // The first argument picks the identity's folder: 4 reads drafts, 5 templates and 0 sent. With
  // 1, above, the preference was read and no identity was needed.
  GetFolderUriFromPrefs(4, id, uri);
  EXPECT_STREQ("mailbox://d", uri.get());
  GetFolderUriFromPrefs(5, id, uri);
  EXPECT_STREQ("mailbox://t", uri.get());
  GetFolderUriFromPrefs(0, id, uri);
  EXPECT_STREQ("mailbox://s", uri.get());
  // With copies to the sent folder switched off, mode 0 gives an empty URI although the identity
  // still names a folder.
  id->doFcc = PR_FALSE;
  GetFolderUriFromPrefs(0, id, uri);
  EXPECT_STREQ("", uri.get());
  // Shows that a missing identity empties the result; a caller's old value must not pass for an
  // answer.
  uri.Assign("stale");
  GetFolderUriFromPrefs(4, nullptr, uri);
  EXPECT_STREQ("", uri.get());
}

TEST_F(PartHeaders, UrlHelpers) {
  // The scheme may be missing, and a port is not part of the host, as the next check shows.
  EXPECT_EQ("www.example.org", Take(GetUrlHostName("www.example.org/a")));
  EXPECT_EQ("h.test", Take(GetUrlHostName("https://h.test:8443/x")));
  nsCOMPtr<nsIURI> uri;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, NewUrlWithDefaultScheme(nullptr, "x"));
  ASSERT_EQ(NS_OK, NewUrlWithDefaultScheme(getter_AddRefs(uri), "example.org/p"));
  nsCString spec;
  uri->GetSpec(spec);
  // Text without a scheme is taken as http. Only the start is compared, leaving room for what the
  // URL parser may append.
  EXPECT_EQ(0u, std::string(spec.get()).find("http://example.org/p"));
  EXPECT_TRUE(IsFileUrl("FILE:///x"));
  // The prefix has to include both slashes.
  EXPECT_FALSE(IsFileUrl("file:/x"));
  EXPECT_FALSE(IsFileUrl(nullptr));
  EXPECT_TRUE(IsTextContentType("Text/HTML"));
  EXPECT_FALSE(IsTextContentType(""));
  EXPECT_FALSE(IsTextContentType(nullptr));
  EXPECT_FALSE(IsTextContentType("image/png"));
}

}  // namespace
