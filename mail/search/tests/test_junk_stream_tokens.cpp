// The tokens each kind of message gives on the real road (a local folder,
// the mailbox service, the MIME converter in "filter" mode, the token
// listener), read back from the "training.dat" the junk-classify driver
// writes. Training files and the tokens of every message already trained
// depend on them: the lists are fixed, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "SearchTestUtils.h"
#include "nsBayesianFilter.h"
#include "nsBayesianTokenizer.h"

namespace fs = std::filesystem;

namespace {

// An attachment without a name is listed under its MIME part number.
#define UNNAMED_ATTACHMENT_TOKEN(number) "attachment/filename:part " number "\t1\n"

// One message and what training on it must leave in the good table. The token text is compared as
// one string, so a missing, extra or misplaced line fails the row just as a wrong count does.
struct Shape {
  const char* name;
  const char* message;
  // "token<TAB>count" lines, sorted by token.
  const char* tokens;
};

// The lists follow byte order, not alphabet order: "JA:" sorts before the lower-case words, and
// words starting with a UTF-8 lead byte come last. Counts stay at 1 even where a word stands in
// both the text and the HTML alternative, as "half" does in the second row. When adding a row with
// escaped bytes, mind that a hex escape takes in every hex digit after it: "\xA9" followed by a
// literal "d" needs the string split in two.
const Shape kShapes[] = {
    {"plain text with the common headers",
     "From: Ann Example <ann@example.org>\n"
     "To: bob@example.com\n"
     "Cc: carol@example.net\n"
     "Subject: Lunch on Friday 12\n"
     "Date: Tue, 2 Jan 2007 10:15:00 +0000\n"
     "Message-ID: <1@example.org>\n"
     "X-Mailer: Writer 2.1\n"
     "\n"
     "Shall we meet at noon, Bob? The usual place.\n",
     "bob?\t1\n"
     "date:1/2/07 10:15 am\t1\n"
     "from:ann example <ann@example.org>\t1\n"
     "meet\t1\n"
     "message-id:<1@example.org>\t1\n"
     "noon,\t1\n"
     "place\t1\n"
     "shall\t1\n"
     "subject:friday\t1\n"
     "subject:lunch\t1\n"
     "subject:on\t1\n"
     "the\t1\n"
     "to:bob@example.com\t1\n"
     "usual\t1\n"
     "x-mailer:writer 2.1\t1\n"},
    {"alternative of text and HTML",
     "From: shop@example.com\n"
     "Subject: Spring sale\n"
     "MIME-Version: 1.0\n"
     "Content-Type: multipart/alternative; boundary=\"alt\"\n"
     "\n"
     "--alt\n"
     "Content-Type: text/plain; charset=us-ascii\n"
     "\n"
     "Everything half price\n"
     "--alt\n"
     "Content-Type: text/html; charset=us-ascii\n"
     "\n"
     "<html><body><p>Everything <b>half</b> price &amp; free shipping</p>"
     "<a href=\"http://example.com/sale\">shop now</a></body></html>\n"
     "--alt--\n",
     "attachment/content-type:text/html\t1\n"
     UNNAMED_ATTACHMENT_TOKEN("1.2")
     "content-type/type:multipart/alternative\t1\n"
     "everything\t1\n"
     "free\t1\n"
     "from:shop@example.com\t1\n"
     "half\t1\n"
     "mime-version:1.0\t1\n"
     "now\t1\n"
     "price\t1\n"
     "shipping\t1\n"
     "shop\t1\n"
     "subject:sale\t1\n"
     "subject:spring\t1\n"},
    {"mixed with an alternative and a base64 attachment",
     "From: Seller <seller@example.com>\n"
     "Subject: Your invoice\n"
     "MIME-Version: 1.0\n"
     "Content-Type: multipart/mixed; boundary=\"mix\"\n"
     "\n"
     "--mix\n"
     "Content-Type: multipart/alternative; boundary=\"alt\"\n"
     "\n"
     "--alt\n"
     "Content-Type: text/plain; charset=utf-8\n"
     "\n"
     "Invoice attached\n"
     "--alt\n"
     "Content-Type: text/html; charset=utf-8\n"
     "\n"
     "<p>Invoice <i>attached</i></p>\n"
     "--alt--\n"
     "--mix\n"
     "Content-Type: application/pdf; name=\"Invoice-2007.PDF\"\n"
     "Content-Disposition: attachment; filename=\"Invoice-2007.PDF\"\n"
     "Content-Transfer-Encoding: base64\n"
     "\n"
     "JVBERi0xLjQK\n"
     "--mix--\n",
     "attached\t1\n"
     "attachment/content-type:application/pdf\t1\n"
     "attachment/content-type:text/html\t1\n"
     "attachment/filename:invoice-2007.pdf\t1\n"
     UNNAMED_ATTACHMENT_TOKEN("1.1.2")
     "content-type/type:multipart/mixed\t1\n"
     "from:seller <seller@example.com>\t1\n"
     "invoice\t1\n"
     "mime-version:1.0\t1\n"
     "subject:invoice\t1\n"
     "subject:your\t1\n"},
    {"quoted-printable Latin-1 with an encoded subject",
     "From: =?iso-8859-1?q?Ren=E9?= <rene@example.fr>\n"
     "Subject: =?iso-8859-1?q?Caf=E9_cr=E8me?=\n"
     "MIME-Version: 1.0\n"
     "Content-Type: text/plain; charset=iso-8859-1\n"
     "Content-Transfer-Encoding: quoted-printable\n"
     "\n"
     "Un caf=E9 cr=E8me et une tarte =E0 la cr=E8me, s'il vous pla=EEt.\n",
     "caf\xC3\xA9\t1\n"
     "charset:iso-8859-1\t1\n"
     "content-type/type:text/plain\t1\n"
     "cr\xC3\xA8me\t1\n"
     "from:ren\xC3\xA9 <rene@example.fr>\t1\n"
     "mime-version:1.0\t1\n"
     "pla\xC3\xAEt\t1\n"
     "s'il\t1\n"
     "tarte\t1\n"
     "une\t1\n"
     "vous\t1\n"
     "\xC3\xA0\t1\n"},
    {"base64 UTF-8 Japanese",
     "From: taro@example.jp\n"
     "Subject: =?utf-8?b?5LuK5pel44Gv?=\n"
     "MIME-Version: 1.0\n"
     "Content-Type: text/plain; charset=utf-8\n"
     "Content-Transfer-Encoding: base64\n"
     "\n"
     // "今日はいい天気ですね。カタカナもあります。 hello"
     "5LuK5pel44Gv44GE44GE5aSp5rCX44Gn44GZ44Gt44CC44Kr44K/44Kr44OK44KC44GC44KK44G+\n"
     "44GZ44CCIGhlbGxv\n",
     "JA:\xE3\x80\x82\t1\n"
     "JA:\xE3\x81\xA7\xE3\x81\x99\xE3\x81\xAD\t1\n"
     "JA:\xE3\x81\xAF\xE3\x81\x84\xE3\x81\x84\t1\n"
     "JA:\xE3\x82\x82\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x99\t1\n"
     "JA:\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\t1\n"
     "JA:\xE4\xBB\x8A\xE6\x97\xA5\t1\n"
     "JA:\xE5\xA4\xA9\xE6\xB0\x97\t1\n"
     "charset:utf-8\t1\n"
     "content-type/type:text/plain\t1\n"
     "from:taro@example.jp\t1\n"
     "hello\t1\n"
     "mime-version:1.0\t1\n"},
    {"windows-1251 Russian",
     "From: ivan@example.ru\n"
     "Subject: Privet\n"
     "MIME-Version: 1.0\n"
     "Content-Type: text/plain; charset=windows-1251\n"
     "Content-Transfer-Encoding: 8bit\n"
     "\n"
     "\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0? \xc2\xf1\xb8 \xf5\xee\xf0\xee\xf8\xee.\n",
     "charset:windows-1251\t1\n"
     "content-type/type:text/plain\t1\n"
     "from:ivan@example.ru\t1\n"
     "mime-version:1.0\t1\n"
     "subject:privet\t1\n"
     "\xD0\xB2\xD1\x81\xD1\x91\t1\n"
     "\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0\t1\n"
     "\xD0\xBA\xD0\xB0\xD0\xBA\t1\n"
     "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\t1\n"
     "\xD1\x85\xD0\xBE\xD1\x80\xD0\xBE\xD1\x88\xD0\xBE\t1\n"},
    {"HTML only with a forwarded message",
     "From: fwd@example.org\n"
     "Subject: Fwd: report\n"
     "MIME-Version: 1.0\n"
     "Content-Type: multipart/mixed; boundary=\"out\"\n"
     "\n"
     "--out\n"
     "Content-Type: text/html; charset=us-ascii\n"
     "\n"
     "<div>See below&nbsp;please</div>\n"
     "--out\n"
     "Content-Type: message/rfc822\n"
     "\n"
     "From: inner@example.org\n"
     "Subject: Quarterly report\n"
     "X-Inner: kept\n"
     "\n"
     "Revenue grew nicely this quarter.\n"
     "--out--\n",
     "attachment/content-type:message/rfc822\t1\n"
     "attachment/filename:quarterly report.eml\t1\n"
     "below\t1\n"
     "content-type/type:multipart/mixed\t1\n"
     "from:\t1\n"
     "from:fwd@example.org\t1\n"
     "grew\t1\n"
     "mime-version:1.0\t1\n"
     "nicely\t1\n"
     "org\t1\n"
     "please\t1\n"
     "quarter\t1\n"
     "quarterly\t1\n"
     "report\t1\n"
     "revenue\t1\n"
     "see\t1\n"
     "skip:i 10\t1\n"
     "subject:\t1\n"
     "subject:fwd:\t1\n"
     "subject:report\t1\n"
     "this\t1\n"},
};

// The good table of a "training.dat" as sorted "token<TAB>count" lines.
std::string GoodTokens(const std::string& aFile) {
  // Reading fills both tables. The driver trains with "train-good", so the message's tokens are
  // looked for in the good one and the junk one is left unread.
  Tokenizer good, junk;
  junk::MessageCounts counts;
  // The text returned here can match no list, so a training file that does not parse shows up in
  // the failure output as such and not as an empty table.
  if (!junk::ReadTrainingData(aFile, good, junk, counts)) return "<unreadable file>";
  std::vector<std::string> lines;
  good.forEachToken([&](const Token& aToken) {
    // The word is built from its stored length. A token "meet" seen once becomes "meet", a tab,
    // "1" and a line end, the form used in the table of shapes.
    lines.push_back(std::string(aToken.mWord, aToken.mLength) + "\t" + std::to_string(aToken.mCount) + "\n");
  });
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

TEST(JunkStreamTokens, EachShapeGivesItsTokens) {
  const std::string base = ScratchDir("junk-stream-tokens");
  // A profile left behind by an interrupted run could still hold a "training.dat", and its tokens
  // would mix with those of the new run.
  fs::remove_all(base);
  // The Date header reaches the tokenizer as the display shows it: one
  // zone and locale make it the same on every machine.
  twtools::RunOptions options;
  // The options are handed to each run of the driver, so the limit applies to one message and not
  // to the whole table.
  options.timeoutSeconds = 120;
  // The first shape shows the dependence: "10:15:00 +0000" on 2 Jan 2007 becomes "1/2/07 10:15
  // am", which needs both the UTC zone and the US date format. LC_ALL takes precedence over the
  // other locale variables.
  options.env = {{"TZ", "UTC"}, {"LC_ALL", "en_US.UTF-8"}, {"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", std::nullopt}};
  int index = 0;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    // Each shape trains a profile of its own. With a shared one, words that recur between shapes,
    // such as "mime-version:1.0", would add up and the counts of 1 would no longer hold.
    const std::string profile = base + "/p" + std::to_string(index);
    // The index moves on here, after the profile path has used it, so that profile and message
    // carry the same number: p0 with m0, p1 with m1. Swapping the two lines without moving the
    // increment breaks the pairing.
    const std::string message = base + "/m" + std::to_string(index++);
    fs::create_directories(profile);
    WriteFile(message, shape.message);
    twtools::RunResult run = twtools::Run({TW_JUNK_CLASSIFY, "--profile", profile, "train-good", message}, options);
    // A failed run ends the test at once, since there may be no training file to compare. It also
    // skips the removal at the end, so the scratch directory stays for inspection.
    ASSERT_EQ(0, run.status) << run.err;
    // A mismatch here does not stop the loop: the remaining shapes are still tried, and the
    // scratch directory is removed afterwards.
    EXPECT_EQ(shape.tokens, GoodTokens(ReadFile(profile + "/training.dat")));
  }
  fs::remove_all(base);
}

}  // namespace
