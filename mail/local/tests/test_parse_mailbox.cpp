// The mailbox parser over small folder files: one message per summary rule
// with the fields it must give, the edges of the file format, and the
// message-state parser used on its own as the IMAP folder uses it.
#include <functional>

#include <gtest/gtest.h>

#include "mbox_test_utils.h"
#include "tw_testing.h"
#include "nsIMsgParseMailMsgState.h"
#include "nsMboxFormat.h"

using namespace mboxtest;

namespace {

// An envelope line of 32 bytes with "-" as the sender. That sender becomes the author when a
// message has neither From nor Sender, as HeaderBlockCap shows.
const char kEnv[] = "From - Mon Jan  1 00:00:00 2024\n";

// PR_FALSE reads a date without a zone as local time. Envelope dates carry no zone, so expected
// values follow the machine's time zone just as the parsed ones should. PRTime counts
// microseconds, hence the division.
uint32_t Seconds(const char* aDate) {
  PRTime t = 0;
  EXPECT_EQ(PR_SUCCESS, PR_ParseTimeString(aDate, PR_FALSE, &t)) << aDate;
  return uint32_t(t / PR_USEC_PER_SEC);
}

// Each test gets a new fixture and thus its own harness, which writes a file, parses it and
// returns the summary as plain entries that can be compared.
class ParseMailboxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RegisterModules()); }
  // The preference outlives the fixture, so it is reset here. Otherwise the header list set by
  // CustomHeaders would reach the tests that run after it.
  void TearDown() override { SetCharPref(PREF_MAIL_CUSTOM_DB_HEADERS, nullptr); }
  // The one entry that a single-message file gives.
  Entry One(const std::string& aMessage, const std::vector<std::string>& aCustom = {}) {
    Summary s = harness.Parse(aMessage, {}, aCustom);
    EXPECT_EQ(1u, s.entries.size()) << aMessage;
    EXPECT_TRUE(s.valid);
    // This function returns a value, so it cannot use ASSERT. With no entry it returns a default
    // one, and the caller's checks then fail without an index out of range.
    return s.entries.empty() ? Entry() : s.entries[0];
  }
  MboxHarness harness{TW_TestProfileDir(), "parse"};
};

// One header block and the check on its entry. The name appears in the trace when a check fails.
struct RuleCase {
  const char* name;
  std::string message;
  std::function<void(const Entry&)> check;
};

// Each case is a file of a single message that isolates one rule. Fallbacks are covered by leaving
// out the preferred header: the author comes from From, then Sender, then the envelope, and the
// recipients come from To, then CC, then Newsgroups, then the author.
TEST_F(ParseMailboxTest, SummaryRules) {
  const std::string env = kEnv;
  const RuleCase cases[] = {
      {"author from From", env + "From: f@x\nSender: s@x\n\n",
       [](const Entry& e) { EXPECT_EQ("f@x", e.author); }},
      {"author from Sender", env + "Sender: s@x\nSubject: a\n\n",
       [](const Entry& e) { EXPECT_EQ("s@x", e.author); }},
      {"author from the envelope", "From env@x Mon Jan  1 00:00:00 2024\nSubject: a\n\n",
       [](const Entry& e) { EXPECT_EQ("env@x", e.author); }},
      {"recipients joined from every To", env + "To: a@x\nSubject: s\nTo: b@x\nCC: c@x\n\n",
       [](const Entry& e) {
         // The two To values are joined in file order although a Subject stands between them. CC
         // stays apart here, because it stands in for the recipients only when there is no To.
         EXPECT_EQ("a@x, b@x", e.recipients);
         EXPECT_EQ("c@x", e.cc);
       }},
      {"recipients from CC", env + "CC: c@x, d@x\n\n", [](const Entry& e) { EXPECT_EQ("c@x, d@x", e.recipients); }},
      {"recipients: the first newsgroup", env + "Newsgroups: comp.a,comp.b\n\n",
       [](const Entry& e) { EXPECT_EQ("comp.a", e.recipients); }},
      {"recipients: the author", env + "From: f@x\n\n", [](const Entry& e) { EXPECT_EQ("f@x", e.recipients); }},
      {"status flags and priority", env + "X-Divovid-Status: 8001\n\n",
       [](const Entry& e) {
         // The four digits hold both values: 0x8001 is 0x8000 plus 0x1, and 0x8000 is 4 shifted
         // left by 13 bits. The priority bits are taken out of the stored flags.
         EXPECT_EQ(0x1u, e.flags);
         EXPECT_EQ(4, e.priority);
       }},
      {"only the first status line counts", env + "X-Divovid-Status: 0001\nX-Divovid-Status: 0002\n\n",
       [](const Entry& e) { EXPECT_EQ(0x1u, e.flags); }},
      {"a three-digit status is ignored", env + "X-Divovid-Status: 003\n\n",
       [](const Entry& e) {
         // With fewer than four digits the whole value is dropped, so neither flags nor priority
         // are taken from the 3.
         EXPECT_EQ(0u, e.flags);
         EXPECT_EQ(nsMsgPriority::none, e.priority);
       }},
      {"a non-hex status digit counts as 0", env + "X-Divovid-Status: 0x01\n\n",
       [](const Entry& e) { EXPECT_EQ(0x1u, e.flags); }},
      {"0x80 and 0x20 never come from the file", env + "X-Divovid-Status: 00a3\n\n",
       [](const Entry& e) { EXPECT_EQ(0x3u, e.flags); }},
      {"status names compared without case", env + "X-DIVOVID-STATUS: 0004\n\n",
       [](const Entry& e) { EXPECT_EQ(0x4u, e.flags); }},
      {"a lower-case x is no status line", env + "x-divovid-status: 0004\n\n",
       [](const Entry& e) { EXPECT_EQ(0u, e.flags); }},
      {"second status line ORed in, label", env + "X-Divovid-Status: 0001\nX-Divovid-Status2: 14000000\n\n",
       [](const Entry& e) {
         // The second line supplies the high bits and the first the low one: 0x14000000 | 0x1. The
         // label agrees with the three bits from bit 25 up, (0x14000000 >> 25) & 7 = 2, and unlike
         // the priority these bits stay in the flags.
         EXPECT_EQ(0x14000001u, e.flags);
         EXPECT_EQ(2u, e.label);
       }},
      {"status offset from the message start", env + "X-Account-Key: account1\nX-Divovid-Status: 0001\n\n",
       [](const Entry& e) { EXPECT_EQ(strlen(kEnv) + strlen("X-Account-Key: account1\n"), e.statusOffset); }},
      {"receipt needed", env + "Disposition-Notification-To: f@x\n\n",
       [](const Entry& e) { EXPECT_EQ(uint32_t(nsMsgMessageFlags::MDNReportNeeded), e.flags); }},
      {"receipt needed (Return-Receipt-To)", env + "Return-Receipt-To: f@x\n\n",
       [](const Entry& e) { EXPECT_EQ(uint32_t(nsMsgMessageFlags::MDNReportNeeded), e.flags); }},
      {"receipt already sent", env + "Disposition-Notification-To: f@x\nX-Divovid-Status2: 00800000\n\n",
       [](const Entry& e) { EXPECT_EQ(uint32_t(nsMsgMessageFlags::MDNReportSent), e.flags); }},
      {"Reply-To kept when it differs", env + "From: f@x\nReply-To: r@x\n\n",
       [](const Entry& e) { EXPECT_EQ("r@x", e.replyTo); }},
      {"Reply-To dropped when it is the author", env + "From: f@x\nReply-To: f@x\n\n",
       [](const Entry& e) { EXPECT_EQ("", e.replyTo); }},
      {"Reply-To without author", env + "Reply-To: r@x\n\n", [](const Entry& e) { EXPECT_EQ("r@x", e.replyTo); }},
      {"reply prefix stripped", env + "Subject: Re: hello\n\n",
       [](const Entry& e) {
         // The prefix is not lost: HasRe records it, so the original subject can be shown again
         // while the stored one is free of it.
         EXPECT_EQ("hello", e.subject);
         EXPECT_EQ(uint32_t(nsMsgMessageFlags::HasRe), e.flags);
       }},
      {"reply prefix inside an encoded word", env + "Subject: =?UTF-8?B?UmU6IGhlbGxv?=\n\n",
       [](const Entry& e) {
         // The encoded word must be decoded before the prefix is looked for, since the prefix is
         // not visible in the raw header. The stored subject is the decoded text.
         EXPECT_EQ("hello", e.subject);
         EXPECT_EQ(uint32_t(nsMsgMessageFlags::HasRe), e.flags);
       }},
      {"Subject written with a space before the colon", env + "Subject : spaced\n\n",
       [](const Entry& e) { EXPECT_EQ("spaced", e.subject); }},
      {"Subject folded", env + "Subject: one\n two\n\n", [](const Entry& e) { EXPECT_EQ("one\n two", e.subject); }},
      {"no Subject", env + "From: f@x\n\n", [](const Entry& e) { EXPECT_EQ("", e.subject); }},
      {"the last Subject wins", env + "Subject: a\nSubject: b\n\n", [](const Entry& e) { EXPECT_EQ("b", e.subject); }},
      {"Message-ID without brackets", env + "Message-ID: <id@x>\n\n",
       [](const Entry& e) { EXPECT_EQ("id@x", e.messageId); }},
      {"Message-ID brackets optional", env + "message-id:   id@x  \n\n",
       [](const Entry& e) { EXPECT_EQ("id@x", e.messageId); }},
      {"generated Message-ID", env + "From: a@example.org\nSubject: hi\n\n",
       [](const Entry& e) { EXPECT_EQ("md5:1034B2FFA87181CB3448FCB939953379", e.messageId); }},
      {"generated Message-ID covers skipped headers", env + "From: a@example.org\nX-Foo: 1\nSubject: hi\n\n",
       [](const Entry& e) { EXPECT_EQ("md5:ACA58FDD316513ADF1EF8D091ECB99D1", e.messageId); }},
      {"Status letters", env + "Status: RO\n\n", [](const Entry& e) { EXPECT_EQ(0x1u, e.flags); }},
      {"Status letters: unread last", env + "Status: RU\n\n", [](const Entry& e) { EXPECT_EQ(0u, e.flags); }},
      {"Status ignored beside the status line", env + "X-Divovid-Status: 0000\nStatus: R\n\n",
       [](const Entry& e) { EXPECT_EQ(0u, e.flags); }},
      {"account key, first only", env + "X-Account-Key: a1\nX-Account-Key: a2\n\n",
       [](const Entry& e) { EXPECT_EQ("a1", e.accountKey); }},
      {"References", env + "In-Reply-To: <b@x>\nReferences: <a@x> <b@x>\n\n",
       [](const Entry& e) { EXPECT_EQ("a@x b@x", e.references); }},
      {"In-Reply-To without References", env + "In-Reply-To: <b@x>\n\n",
       [](const Entry& e) { EXPECT_EQ("b@x", e.references); }},
      {"Date, received defaults to it", env + "Date: Tue, 2 Jan 2024 10:00:00 +0000\n\n",
       [](const Entry& e) {
         // Without Received or Delivery-date the received time takes the value of Date. The entry
         // keeps date in microseconds and dateReceived in seconds.
         EXPECT_EQ(Seconds("Tue, 2 Jan 2024 10:00:00 +0000"), uint32_t(e.date / PR_USEC_PER_SEC));
         EXPECT_EQ(Seconds("Tue, 2 Jan 2024 10:00:00 +0000"), e.dateReceived);
       }},
      {"the last Date wins", env + "Date: Tue, 2 Jan 2024 10:00:00 +0000\nDate: Wed, 3 Jan 2024 10:00:00 +0000\n\n",
       [](const Entry& e) {
         // Date follows the same rule as Subject, where a later line replaces an earlier one.
         // Account key and status line work the other way and keep the first.
         EXPECT_EQ(Seconds("Wed, 3 Jan 2024 10:00:00 +0000"), uint32_t(e.date / PR_USEC_PER_SEC));
       }},
      {"Date without seconds", env + "Date: 01 Jan 2001 00:01+0000\n\n",
       [](const Entry& e) {
         // The zone follows the minutes with no space and the seconds are missing. The value is
         // 978307200, midnight UTC, plus 60.
         EXPECT_EQ(978307260, e.date / PR_USEC_PER_SEC);  // 2001-01-01 00:01:00 UTC
         EXPECT_EQ(978307260u, e.dateReceived);
       }},
      {"Received date without seconds", env + "Received: from a; Mon, 01 Jan 2001 13:45 +0000\n\n",
       [](const Entry& e) { EXPECT_EQ(978356700u, e.dateReceived); }},  // 13:45:00 UTC
      {"envelope date without Date", env + "Subject: a\n\n",
       [](const Entry& e) { EXPECT_EQ(Seconds("Mon Jan  1 00:00:00 2024"), uint32_t(e.date / PR_USEC_PER_SEC)); }},
      {"bad Date: none stored", env + "Date: not a date at all\n\n",
       [](const Entry& e) {
         // A Date that is present but unreadable does not fall back to the envelope, although that
         // holds a good date. The fallback in the case above applies only when Date is absent.
         EXPECT_EQ(0, e.date);
         EXPECT_EQ(0u, e.dateReceived);
       }},
      {"first parsable Received wins",
       env + "Received: from a; garbage\nReceived: from b; Thu, 4 Jan 2024 10:00:00 +0000\n"
             "Received: from c; Fri, 5 Jan 2024 10:00:00 +0000\nDate: Tue, 2 Jan 2024 10:00:00 +0000\n\n",
       [](const Entry& e) { EXPECT_EQ(Seconds("Thu, 4 Jan 2024 10:00:00 +0000"), e.dateReceived); }},
      {"Received date after the last semicolon",
       env + "Received: from a; by b;\n\tThu, 4 Jan 2024 10:00:00 +0000\n\n",
       [](const Entry& e) { EXPECT_EQ(Seconds("Thu, 4 Jan 2024 10:00:00 +0000"), e.dateReceived); }},
      {"Delivery-date", env + "Delivery-date: Sat, 6 Jan 2024 10:00:00 +0000\nDate: Tue, 2 Jan 2024 10:00:00 +0000\n\n",
       [](const Entry& e) { EXPECT_EQ(Seconds("Sat, 6 Jan 2024 10:00:00 +0000"), e.dateReceived); }},
      {"X-Priority", env + "X-Priority: 1 (Highest)\n\n",
       [](const Entry& e) { EXPECT_EQ(nsMsgPriority::highest, e.priority); }},
      {"Priority", env + "Priority: Low\n\n", [](const Entry& e) { EXPECT_EQ(nsMsgPriority::low, e.priority); }},
      {"lower-case x-priority is no priority", env + "x-priority: 1\n\n",
       [](const Entry& e) { EXPECT_EQ(nsMsgPriority::none, e.priority); }},
      {"keywords", env + "X-Divovid-Keys: work later" + std::string(60, ' ') + "\n\n",
       [](const Entry& e) { EXPECT_EQ("work later", e.keywords); }},
      {"charset", env + "Content-Type: text/plain; charset=\"ISO-8859-2\"; format=flowed\n\n",
       [](const Entry& e) {
         // Only the name matters here, so it is compared without regard to case. The quotes and
         // the format parameter after it must not be part of the value.
         nsCString lower(e.charset.c_str());
         lower.ToLowerCase();
         EXPECT_EQ("iso-8859-2", lower) << e.charset;
         EXPECT_EQ(0u, e.flags & nsMsgMessageFlags::Attachment);
       }},
      {"has attachments", env + "Content-Type: Multipart/Mixed; boundary=b\n\n",
       [](const Entry& e) { EXPECT_EQ(uint32_t(nsMsgMessageFlags::Attachment), e.flags); }},
  };
  // The cases use EXPECT, so one that fails does not keep the later ones from running.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(One(c.message));
  }
}

TEST_F(ParseMailboxTest, CustomHeaders) {
  // Names are separated by spaces, and the double space must not produce an empty name. The
  // preference has to be set before the parse that should obey it.
  SetCharPref(PREF_MAIL_CUSTOM_DB_HEADERS, "X-Spam-Score List-Id  x-priority");
  // The last argument lists the properties to read back, in lower case. It includes x-other, which
  // is not in the preference, to show that such a header is not stored.
  Entry e = One(std::string(kEnv) + "x-spam-score: 5.5\nLIST-ID: <l.x>\nx-priority: 2\nX-Other: no\n\n",
                {"x-spam-score", "list-id", "x-priority", "x-other"});
  // Names match without regard to case and are stored in lower case, while the values stay as
  // written.
  std::map<std::string, std::string> expected = {{"x-spam-score", "5.5"}, {"list-id", "<l.x>"}, {"x-priority", "2"}};
  EXPECT_EQ(expected, e.custom);
  // Being stored as a custom header does not make the lower-case x-priority count as a priority.
  EXPECT_EQ(nsMsgPriority::none, e.priority);
}

// Keys, sizes and body line counts of a file of several messages.
TEST_F(ParseMailboxTest, KeysSizesAndLines) {
  // The three parts differ in line ends and in how the day is padded. In the last, ">From quoted",
  // "From" without a space and lower-case "from x" all fail the separator test and stay body
  // lines.
  std::string m1 = std::string(kEnv) + "Subject: one\n\nline 1\nline 2\n";
  std::string m2 = "From - Mon Jan 01 00:00:00 2024\r\nSubject: two\r\n\r\nFrom the body\r\nSubject: inner\r\n";
  std::string m3 = std::string(kEnv) + "Subject: three\n\n>From quoted\nFrom\nfrom x\nlast";
  Summary s = harness.Parse(m1 + m2 + m3);
  ASSERT_EQ(4u, s.entries.size());
  // A key is the byte offset of the envelope line, so the first is 0 and each later one is the sum
  // of the sizes before it.
  EXPECT_EQ(0u, s.entries[0].key);
  EXPECT_EQ(m1.size(), s.entries[0].size);
  EXPECT_EQ(2u, s.entries[0].lines);
  EXPECT_EQ(m1.size(), s.entries[1].key);
  // The body line passes the separator test: a message of its own.
  EXPECT_EQ(m2.size() - strlen("From the body\r\nSubject: inner\r\n"), s.entries[1].size);
  EXPECT_EQ(0u, s.entries[1].lines);
  EXPECT_EQ(s.entries[0].date, s.entries[1].date);  // both envelope paddings read alike
  // The word after "From " is read as the envelope's sender, so "From the body" yields the author
  // "the", and the line after it is parsed as a header.
  EXPECT_EQ("the", s.entries[2].author);
  EXPECT_EQ("inner", s.entries[2].subject);
  EXPECT_EQ((m1 + m2).size(), s.entries[3].key);
  EXPECT_EQ(m3.size(), s.entries[3].size);
  // Four body lines, the last of which has no line end and still counts.
  EXPECT_EQ(4u, s.entries[3].lines);
  EXPECT_EQ("three", s.entries[3].subject);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(0u, s.expungedBytes);
}

TEST_F(ParseMailboxTest, LineCountWraps) {
  std::string m = std::string(kEnv) + "Subject: long\n\n";
  // The stored count has 16 bits: 65537 lines leave 65537 - 65536 = 1.
  for (int i = 0; i < 65537; i++) m += "x\n";
  EXPECT_EQ(1u, One(m).lines);
}

TEST_F(ParseMailboxTest, DeletedMessagesCountAsExpungedBytes) {
  // Status 0001 leaves a message in the summary, as other tests show, so it is the 0x8 in 0009
  // that keeps this one out.
  std::string m1 = std::string(kEnv) + "X-Divovid-Status: 0009\nSubject: gone\n\nbody\n";
  std::string m2 = std::string(kEnv) + "Subject: kept\n\nbody\n";
  Summary s = harness.Parse(m1 + m2 + m1);
  ASSERT_EQ(1u, s.entries.size());
  EXPECT_EQ("kept", s.entries[0].subject);
  // The deleted message before it gets no entry, yet its bytes still count in the key, which is a
  // position in the file.
  EXPECT_EQ(m1.size(), s.entries[0].key);
  // Both deleted copies are counted in full, envelope line included, one ahead of the kept message
  // and one behind it.
  EXPECT_EQ(2 * m1.size(), s.expungedBytes);
}

TEST_F(ParseMailboxTest, LinesBeforeTheFirstEnvelopeMakeNoMessage) {
  std::string pre = "Subject: stray\n\nnot a message\n";
  std::string m = std::string(kEnv) + "Subject: real\n\n";
  Summary s = harness.Parse(pre + m);
  ASSERT_EQ(1u, s.entries.size());
  // The stray lines are skipped but not removed from the offset, so the key still points at the
  // real envelope line. The stray Subject must not leak into the message.
  EXPECT_EQ(pre.size(), s.entries[0].key);
  EXPECT_EQ("real", s.entries[0].subject);
}

// The line end is found for each line and not assumed for the file, so the same message is built
// with LF, CRLF and CR.
TEST_F(ParseMailboxTest, FoldingWithEveryLineEnd) {
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(eol);
    std::string m = std::string("From - Mon Jan  1 00:00:00 2024") + eol + "Subject: a" + eol + " b" + eol +
                    "To: x@y" + eol + eol + "body" + eol;
    Entry e = One(m);
    // A folded value keeps the line end between its parts exactly as the file has it, so the
    // expected subject changes with it.
    EXPECT_EQ(std::string("a") + eol + " b", e.subject);
    EXPECT_EQ("x@y", e.recipients);
    EXPECT_EQ(1u, e.lines);
    // The size counts the bytes of the file, so CRLF makes the same message longer by one byte per
    // line.
    EXPECT_EQ(m.size(), e.size);
  }
}

// A message whose headers no empty line ends is still entered, closed by
// the next envelope line or the end of the file; an envelope line alone
// makes no entry.
TEST_F(ParseMailboxTest, HeaderBlockWithoutEmptyLine) {
  std::string m1 = std::string(kEnv) + "Subject: no blank\nFrom: a@x\n";
  // The bare envelope line closes the message before it and is itself closed by the next one,
  // without a header in between.
  std::string lone = kEnv;
  std::string m2 = std::string(kEnv) + "Subject: truncated\nFrom: b@x";  // no line end at all
  Summary s = harness.Parse(m1 + lone + m2);
  ASSERT_EQ(2u, s.entries.size());
  EXPECT_EQ("no blank", s.entries[0].subject);
  EXPECT_EQ("a@x", s.entries[0].author);
  EXPECT_EQ(m1.size(), s.entries[0].size);
  EXPECT_EQ("truncated", s.entries[1].subject);
  EXPECT_EQ("b@x", s.entries[1].author);
  EXPECT_EQ((m1 + lone).size(), s.entries[1].key);
  EXPECT_EQ(m2.size(), s.entries[1].size);
  EXPECT_TRUE(s.valid);
  // The 32 bytes of the bare envelope belong to no entry. Counting them as expunged keeps entry
  // sizes plus expunged bytes equal to the file size.
  EXPECT_EQ(lone.size(), s.expungedBytes);

  // The same rule at the end of the file, where no later envelope closes the line, and for a
  // separator with nothing after it.
  EXPECT_EQ(0u, harness.Parse(kEnv).entries.size());
  EXPECT_EQ(0u, harness.Parse("From ").entries.size());
}

TEST_F(ParseMailboxTest, HostileHeaders) {
  // NUL bytes end a value; a lone CR ends a line.
  // (The rest of the line after the NUL runs into the next name.)
  Entry e = One(std::string(kEnv) + "Subject: a" + std::string(1, '\0') + "b\nX-Lost: 1\nFrom: f@x\n\n");
  EXPECT_EQ("a", e.subject);
  EXPECT_EQ("f@x", e.author);
  // With CR alone as the line end, the two in a row are the empty line that ends the headers, and
  // "body" is the one body line.
  e = One("From - Mon Jan  1 00:00:00 2024\rSubject: cr\rFrom: g@x\r\rbody\r");
  EXPECT_EQ("cr", e.subject);
  EXPECT_EQ("g@x", e.author);
  EXPECT_EQ(1u, e.lines);

  // 10,000 To headers all reach the recipients.
  std::string many = kEnv;
  for (int i = 0; i < 10000; i++) many += "To: u" + std::to_string(i) + "@x\n";
  e = One(many + "\n");
  // The first names stand at position 0 and the last is present too, so the joined list keeps its
  // order and is not cut short.
  EXPECT_EQ(0u, e.recipients.find("u0@x, u1@x"));
  EXPECT_NE(std::string::npos, e.recipients.find("u9999@x"));

  // One header line of 10 MB: longer than any line the line buffer keeps.
  std::string big = std::string(kEnv) + "X-Big: " + std::string(10u << 20, 'a') + "\nSubject: after\n\nbody\n";
  e = One(big);
  // The long header must neither swallow the Subject after it nor end the header block, and its
  // bytes all count in the size.
  EXPECT_EQ("after", e.subject);
  EXPECT_EQ(big.size(), e.size);
  EXPECT_EQ(1u, e.lines);

  // A body line of 3 MB that begins like an envelope is one line, not three.
  std::string longBody = std::string(kEnv) + "Subject: b\n\n" + std::string(3u << 20, 'F') + "\nend\n";
  e = One(longBody);
  // The 3 MB line and "end" make two. Counting each piece of the long line would give more.
  EXPECT_EQ(2u, e.lines);
}

// Past 16 MiB a header block ends as at an empty line.
TEST_F(ParseMailboxTest, HeaderBlockCap) {
  // Subject stands well before the cap and From after it, so one message shows what is kept and
  // what is no longer read as a header.
  std::string m = std::string(kEnv) + "Subject: before\n";
  std::string filler = "X-Fill: " + std::string(1000, 'f') + "\n";
  while (m.size() < (17u << 20)) m += filler;
  // The fill lines run to 17 MiB, so this From comes after the cap and must not become the author.
  m += "From: late@x\n\nbody\n";
  Entry e = One(m);
  EXPECT_EQ("before", e.subject);
  EXPECT_EQ("-", e.author);  // past the cap From is a body line: the envelope's sender
  EXPECT_EQ(m.size(), e.size);
  // Each fill line has 1009 bytes, so the 1 MiB between the cap and the end of the filling holds
  // about 1039 of them, and these now count as body lines.
  EXPECT_GT(e.lines, 1000u);
}

// The same summary however the file arrives.
TEST_F(ParseMailboxTest, EverySplitGivesOneSummary) {
  // Mixes the three line ends, a folded header, a quoted "From" and a header block with no empty
  // line, so that a split can fall inside each of these.
  std::string mbox = std::string(kEnv) + "Subject: one\r\nFrom: a@x\r\nTo: b@x\r\n\r\nbody\r\n" +
                     "From - Tue Jan  2 00:00:00 2024\rSubject: two\r\rbody\r\r" + std::string(kEnv) +
                     "X-Divovid-Status: 0001\nSubject: three\n folded\n\nFrom the body\n>From quoted\n" +
                     std::string(kEnv) + "Subject: no blank\n";
  Summary whole = harness.Parse(mbox);
  // "From the body" starts a message of its own, which makes five entries out of four written
  // envelopes.
  ASSERT_EQ(5u, whole.entries.size());
  // Pieces of one byte leave the parser no lookahead at all: each CR arrives without knowing
  // whether an LF follows.
  EXPECT_EQ(whole, harness.Parse(mbox, Pieces(mbox.size(), 1)));
  for (uint32_t k = 1; k < mbox.size(); k++) {
    Summary split = harness.Parse(mbox, {k});
    // ASSERT stops at the first split that differs, because a single mistake would otherwise be
    // reported for a great many values of k.
    ASSERT_EQ(whole, split) << "split at " << k;
  }
}

// Lines longer than the line buffer keeps come in pieces; where the
// pieces fall must not change the summary: a line end right at a piece's
// edge, a CR at the edge with its LF after it, an envelope line of 1.5 MiB.
TEST_F(ParseMailboxTest, LongLinesInAnySplit) {
  // "X-Edge: " has 8 characters, so with piece - 9 letters the LF is the last byte of a full
  // piece. "X-CR: " has 6, so with piece - 7 letters the CR is the last byte and its LF opens the
  // next piece.
  const size_t piece = kMaxLineLength;
  std::string mbox = std::string(kEnv) + "X-Edge: " + std::string(piece - 9, 'a') + "\n" + "X-CR: " +
                     std::string(piece - 7, 'b') + "\r\n" + "Subject: after long headers\n\n" +
                     std::string(2 * piece + piece / 2, 'c') + "\nbody\n" + "From " +
                     std::string(piece + piece / 2, 'e') +
                     "\nSubject: after a long envelope\nDate: Tue, 2 Jan 2024 10:00:00 +0000\n\nend\n";
  Summary whole = harness.Parse(mbox);
  ASSERT_EQ(2u, whole.entries.size());
  EXPECT_EQ("after long headers", whole.entries[0].subject);
  // The body line of two and a half pieces counts once, and "body" is the second.
  EXPECT_EQ(2u, whole.entries[0].lines);
  // The envelope line does not fit into one piece, and its remainder must not be taken for a
  // header or for body text of the message before.
  EXPECT_EQ("after a long envelope", whole.entries[1].subject);
  EXPECT_EQ(1u, whole.entries[1].lines);
  // No byte is lost or counted twice where long lines are put together: the two sizes add up to
  // the file.
  EXPECT_EQ(mbox.size(), size_t(whole.entries[0].size) + whole.entries[1].size);
  // One byte more and one byte less than a piece make the edges of the input drift past the edges
  // of the pieces. The other sizes bear no relation to them.
  for (uint32_t size : {uint32_t(piece + 1), uint32_t(piece - 1), 65536u, 777777u, 4093u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(whole, harness.Parse(mbox, Pieces(mbox.size(), size)));
  }
}

TEST_F(ParseMailboxTest, StatusTextsProgressAndLock) {
  std::string m = std::string(kEnv) + "Subject: a\n\n" + std::string(1000, 'x') + "\n";
  harness.Parse(m);  // creates the folder and summary once
  harness.Reset();
  WriteFile(harness.mPath, m + m);
  // The parser is driven by hand here instead of through the harness, because the test needs its
  // own feedback object and a look at the folder's lock.
  nsCOMPtr<TestFolder> folder = new TestFolder(harness.mPath);
  nsCOMPtr<RecordingFeedback> feedback = new RecordingFeedback();
  nsCOMPtr<nsIMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
  url->SetStatusFeedback(feedback);
  nsCOMPtr<nsMsgMailboxParser> parser = new nsMsgMailboxParser(folder);
  // The parser has several interface bases, so the cast has to pick one. The lock is held under
  // this pointer, and MessageStateAlone checks that QueryInterface gives the same identity for the
  // parser.
  nsISupports* holder = static_cast<nsIStreamListener*>(parser.get());
  ASSERT_EQ(NS_OK, folder->AcquireSemaphore(holder));
  ASSERT_EQ(NS_OK, parser->OnStartRequest(nullptr, url));
  ASSERT_EQ(NS_OK, Feed(parser, url, m.data(), uint32_t(m.size()), 0));
  // The last argument is the offset of this data in the file, so the second half begins where the
  // first ended.
  ASSERT_EQ(NS_OK, Feed(parser, url, m.data(), uint32_t(m.size()), uint32_t(m.size())));
  ASSERT_EQ(NS_OK, parser->OnStopRequest(nullptr, url, NS_OK));
  // The test took the lock, but the parser gives it back at the stop. If it did not, the folder
  // would stay locked for later operations.
  EXPECT_EQ(nullptr, folder->mHolder);
  ASSERT_EQ(2u, feedback->mStatus.size());
  EXPECT_EQ(0u, feedback->mStatus[0].find("Building summary file for Inbox")) << feedback->mStatus[0];
  EXPECT_EQ("Done", feedback->mStatus[1]);
  // One step per envelope line, then back to 0 at the stop.
  // The second envelope line arrives with the second half of the file.
  ASSERT_EQ(3u, feedback->mProgress.size());
  EXPECT_EQ(0, feedback->mProgress[0]);
  // The second envelope lies exactly halfway, which is 50 percent. The margin of 5 leaves room for
  // how the position is counted when the step is reported.
  EXPECT_GE(feedback->mProgress[1], 45);
  EXPECT_LE(feedback->mProgress[1], 55);
  EXPECT_EQ(0, feedback->mProgress.back());
  nsCOMPtr<nsIMsgDatabase> db = OpenDB(folder);
  if (db) db->ForceClosed();
}

TEST_F(ParseMailboxTest, FailedParseLeavesSummaryInvalid) {
  std::string m = std::string(kEnv) + "Subject: a\n\n";
  harness.Reset();
  WriteFile(harness.mPath, m);
  nsCOMPtr<TestFolder> folder = new TestFolder(harness.mPath);
  nsCOMPtr<nsIMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
  nsCOMPtr<nsMsgMailboxParser> parser = new nsMsgMailboxParser(folder);
  ASSERT_EQ(NS_OK, parser->OnStartRequest(nullptr, url));
  ASSERT_EQ(NS_OK, Feed(parser, url, m.data(), uint32_t(m.size()), 0));
  // The data arrived whole, and only the stop status reports a failure. That alone must keep the
  // summary from being marked valid.
  parser->OnStopRequest(nullptr, url, NS_ERROR_ABORT);
  nsCOMPtr<nsIMsgDatabase> db = OpenDB(folder);
  Summary s = ReadSummary(db);
  EXPECT_FALSE(s.valid);
  if (db) db->ForceClosed();

  // Not a mail URL as context: refused.
  nsCOMPtr<nsMsgMailboxParser> other = new nsMsgMailboxParser(folder);
  // A folder is a proper object but not a mail URL, so the parser has to refuse it at the start
  // and not fail later while data arrives.
  EXPECT_TRUE(NS_FAILED(other->OnStartRequest(nullptr, static_cast<nsIMsgFolder*>(folder.get()))));
}

// The state machine on its own, fed header lines with a UID as envelope
// position, as the IMAP folder feeds it.
TEST_F(ParseMailboxTest, MessageStateAlone) {
  // Parsing a seed message creates the folder and its summary, which gives the state machine a
  // database to make headers in.
  harness.Parse(std::string(kEnv) + "Subject: seed\n\n");
  nsCOMPtr<nsIMsgDatabase> db = OpenDB(harness.mFolder);
  ASSERT_TRUE(db);
  nsresult rv;
  // Both components are registered; the mailbox parser answers for all its faces.
  nsCOMPtr<nsIStreamListener> listener = do_CreateInstance(NS_MAILBOXPARSER_CONTRACTID, &rv);
  // Created by contract ID and not with new, so this also checks the registration. The error code
  // is printed in hex.
  ASSERT_TRUE(listener) << std::hex << rv;
  nsCOMPtr<nsIDBChangeListener> dbListener = do_QueryInterface(listener);
  nsCOMPtr<nsIMsgParseMailMsgState> parserState = do_QueryInterface(listener);
  nsCOMPtr<nsISupports> identity = do_QueryInterface(parserState);
  EXPECT_TRUE(dbListener);
  EXPECT_TRUE(parserState);
  // COM asks that QueryInterface for nsISupports give the same pointer whichever interface it is
  // asked through. The folder lock depends on that.
  EXPECT_EQ(static_cast<nsISupports*>(listener.get()), identity.get());
  nsCOMPtr<nsIMsgParseMailMsgState> state = do_CreateInstance(NS_PARSEMAILMSGSTATE_CONTRACTID, &rv);
  ASSERT_TRUE(state) << std::hex << rv;
  EXPECT_EQ(NS_OK, state->SetMailDB(db));
  // No envelope line is fed here, so the state and the position have to be set by hand before the
  // first header line.
  EXPECT_EQ(NS_OK, state->SetState(nsIMsgParseMailMsgStateValues::ParseHeadersState));
  EXPECT_EQ(NS_OK, state->SetEnvelopePos(4321));
  const char* lines[] = {"Subject: over imap\r\n", "From: i@x\r\n", "X-Junk: y\r\n", "\r\n"};
  // Each call gets one whole line with its line end. The bare CRLF at the end closes the headers,
  // which creates the message header and moves the state on to the body.
  for (const char* l : lines) EXPECT_EQ(NS_OK, state->ParseAFolderLine(l, uint32_t(strlen(l))));
  int32_t st = 0;
  state->GetState(&st);
  EXPECT_EQ(nsIMsgParseMailMsgStateValues::ParseBodyState, st);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  state->GetNewMsgHdr(getter_AddRefs(hdr));
  ASSERT_TRUE(hdr);
  Entry e = EntryOf(hdr);
  // The position given above serves as the key, so an IMAP message is entered under its UID and
  // not under a file offset.
  EXPECT_EQ(4321u, e.key);
  EXPECT_EQ("over imap", e.subject);
  EXPECT_EQ("i@x", e.author);
  uint32_t pos = 0;
  state->GetEnvelopePos(&pos);
  EXPECT_EQ(4321u, pos);
  EXPECT_EQ(NS_OK, state->FinishHeader());
  EntryOf(hdr);
  uint32_t size = 0;
  hdr->GetMessageSize(&size);
  // The size is the sum of the lines fed: 20 + 11 + 11 + 2 = 44 bytes. It includes the empty line.
  EXPECT_EQ(strlen("Subject: over imap\r\nFrom: i@x\r\nX-Junk: y\r\n\r\n"), size);

  char* block = nullptr;
  int32_t length = 0;
  EXPECT_EQ(NS_OK, state->GetAllHeaders(&block, &length));
  // The block leaves out the empty line, so it is 2 bytes shorter than the message: 42.
  EXPECT_EQ(int32_t(strlen("Subject: over imap\r\nFrom: i@x\r\nX-Junk: y\r\n")), length);
  // In the block the CR of each line is a NUL, which ends the value in place. The text therefore
  // has to be compared by length, since strlen would stop after the first header.
  EXPECT_EQ(std::string("Subject: over imap\0\nFrom: i@x\0\nX-Junk: y\0\n", length), std::string(block, length));
  char* headers = nullptr;
  EXPECT_EQ(NS_OK, state->GetHeaders(&headers));
  // This form gives the CRLF line ends back, although the block it shares its content with holds
  // NULs.
  EXPECT_EQ("Subject: over imap\r\nFrom: i@x\r\nX-Junk: y\r\n", Take(headers));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, state->GetAllHeaders(nullptr, &length));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, state->GetAllHeaders(&block, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, state->GetHeaders(nullptr));

  // Clear forgets both the header and the position, so a state object can be used again without
  // carrying over the last message.
  EXPECT_EQ(NS_OK, state->Clear());
  state->GetNewMsgHdr(getter_AddRefs(hdr));
  EXPECT_FALSE(hdr);
  state->GetEnvelopePos(&pos);
  EXPECT_EQ(0u, pos);
  // Two parses of the same message give the same generated id.
  std::string ids[2];
  // One state object parses the message twice. State and position are set again each time, because
  // Clear has dropped the position.
  for (auto& id : ids) {
    state->Clear();
    state->SetState(nsIMsgParseMailMsgStateValues::ParseHeadersState);
    state->SetEnvelopePos(99);
    for (const char* l : {"From: a@example.org\n", "Subject: hi\n", "\n"})
      state->ParseAFolderLine(l, uint32_t(strlen(l)));
    state->GetNewMsgHdr(getter_AddRefs(hdr));
    ASSERT_TRUE(hdr);
    id = EntryOf(hdr).messageId;
  }
  // The same id as in SummaryRules, where the message came after an envelope line and at another
  // position. So neither of the two enters the generated id, only the header text.
  EXPECT_EQ("md5:1034B2FFA87181CB3448FCB939953379", ids[0]);
  EXPECT_EQ(ids[0], ids[1]);
  db->ForceClosed();
}

// The status offset the parser stores is where the database rewrites the
// digits: marking a parsed message read changes exactly its four digits.
TEST_F(ParseMailboxTest, MarkingReadRewritesOnlyTheStatusDigits) {
  nsCString env, status, status2;
  // The lines come from the functions of nsMboxFormat.h and not from literals, so the parser is
  // checked against the layout those functions write.
  MboxEnvelopeLine(MboxDateForm::kCtime, "\n", env);
  MboxStatusLine(0, "\n", status);
  MboxStatus2Line(0, "\n", status2);
  // Here two headers stand between the envelope and the status line. In the other message the
  // status line follows the envelope directly, so the two offsets differ in kind.
  std::string pop = std::string(env) + "X-Account-Key: account2\nX-UIDL: 0001\n" + std::string(status) +
                    std::string(status2) + kMboxKeysLine + "Subject: popped\n\nFrom body\n";
  nsCString envUS, statusCRLF, status2CRLF;
  MboxEnvelopeLine(MboxDateForm::kUSEnglish, "\r\n", envUS);
  MboxStatusLine(0, "\r\n", statusCRLF);
  MboxStatus2Line(0, "\r\n", status2CRLF);
  std::string sent = std::string(envUS) + std::string(statusCRLF) + std::string(status2CRLF) + kMboxKeysLine +
                     "Subject: sent\r\n\r\nbody\r\n";
  std::string mbox = pop + sent;
  Summary s = harness.Parse(mbox);
  // "From body" in the first message adds no entry: even when read as an envelope it has no
  // headers after it.
  ASSERT_EQ(2u, s.entries.size());
  nsCOMPtr<nsIMsgDatabase> db = OpenDB(harness.mFolder);
  ASSERT_TRUE(db);
  for (const Entry& e : s.entries) {
    // Read again in each round, because the round before has changed the file.
    std::string before = ReadFile(harness.mPath);
    ASSERT_EQ(NS_OK, db->MarkRead(e.key, PR_TRUE, nullptr));
    std::string after = ReadFile(harness.mPath);
    // The digits must be overwritten in place. A file that grew or shrank would make the keys of
    // later messages wrong, and the comparisons below assume equal lengths.
    ASSERT_EQ(before.size(), after.size());
    // The stored offset counts from the envelope line, as in SummaryRules, where it is 32 + 24 =
    // 56. Adding the key gives a file position, and the bias steps from the start of the status
    // line to its value.
    size_t digits = e.key + e.statusOffset + kMboxStatusValueBias;
    EXPECT_EQ("0001", after.substr(digits, 4)) << e;
    // Together with the next check this covers the rest of the file, including the second status
    // line and the other message.
    EXPECT_EQ(before.substr(0, digits), after.substr(0, digits));
    EXPECT_EQ(before.substr(digits + 4), after.substr(digits + 4));
  }
  db->ForceClosed();
}

}  // namespace
