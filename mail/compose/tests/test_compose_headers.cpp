// The top-level header block of outgoing messages and the generated
// identifiers, read back byte for byte and through Python's email package.
#include <ctime>
#include <regex>
#include <set>
#include "ComposePython.h"
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsIMsgComposeUtils.h"
#include "nsINntpService.h"
#include "nsMsgCompFields.h"
#include "nsMsgCompUtils.h"

using namespace composetest;

namespace {

// The news service as the header generator sees it.
class FakeNews final : public nsINntpService {
 public:
  NS_DECL_ISUPPORTS
  static nsresult sStatus;
  // Both statics exist because the factory makes the service object itself and a test never holds
  // it. They last beyond a single test; TearDown resets only sStatus.
  static std::string sLastList;
  NS_IMETHOD GenerateNewsHeaderValsForPosting(const char* aList, char** aGroups, char** aHost) override {
    // The list is recorded before the status is looked at, so a test can see what was asked even
    // when the call is made to fail. On failure the out-parameters stay untouched.
    sLastList = aList ? aList : "<null>";
    if (NS_FAILED(sStatus)) return sStatus;
    *aGroups = NS_strdup(aList);
    *aHost = NS_strdup("news.test");
    return NS_OK;
  }

 private:
  ~FakeNews() = default;
};
NS_IMPL_ISUPPORTS(FakeNews, nsINntpService)
nsresult FakeNews::sStatus = NS_OK;
std::string FakeNews::sLastList;

class NewsFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    // The local reference keeps the new object alive during QueryInterface. If the IID is refused,
    // it is also what destroys the object on return.
    nsCOMPtr<nsINntpService> s = new FakeNews();
    return s->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~NewsFactory() = default;
};
NS_IMPL_ISUPPORTS(NewsFactory, nsIFactory)

bool NewsRegistered() {
  // The lookup is by contract ID, so any registered news service counts, including the fake from
  // an earlier test in the same process.
  nsCOMPtr<nsIComponentRegistrar> reg;
  NS_GetComponentRegistrar(getter_AddRefs(reg));
  PRBool registered = PR_FALSE;
  reg->IsContractIDRegistered(NS_NNTPSERVICE_CONTRACTID, &registered);
  return registered;
}

// Registration outlives the test that asks for it, so the early return makes repeated calls
// harmless. A failed ASSERT leaves only this helper, not the test that called it.
void EnsureNews() {
  if (NewsRegistered()) return;
  // The class ID merely has to be unique; code that wants the service finds it by contract ID.
  static const nsCID kCID = {0x1f0e2c55, 0x8a77, 0x4c39, {0x90, 0x1d, 0x6b, 0x52, 0xe3, 0x0a, 0x7f, 0x14}};
  nsCOMPtr<nsIComponentRegistrar> reg;
  NS_GetComponentRegistrar(getter_AddRefs(reg));
  nsCOMPtr<nsIFactory> factory = new NewsFactory();
  ASSERT_EQ(NS_OK, reg->RegisterFactory(kCID, "fake news", NS_NNTPSERVICE_CONTRACTID, factory));
}

// The pattern takes in the closing CR LF, because Generate replaces the whole line with a fixed
// one. Seconds may go up to 60, which a leap second needs.
const std::regex kDateLine(
    "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) 2[0-9]{3} "
    "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}\r\n");

// Each test fills one fields object and turns it into a header block with Generate. What Generate
// returns has a neutral Date line, so whole blocks can be compared; lastDate and lastRaw keep the
// real text for tests that need a valid message or the time itself.
class MessageHeaders : public ComposeTest {
 protected:
  void SetUp() override {
    ComposeTest::SetUp();
    SetStrictHeaderEncoding(false);
    Prefs()->SetBoolPref("mail.strictly_mime_headers", PR_FALSE);
    // This call comes after the preference is written, because with false the preference decides
    // whether encoding is strict.
    SetStrictHeaderEncoding(false);
    // The temporary nsCOMPtr lives until the end of the full expression, by which time fields has
    // taken its own reference.
    fields = static_cast<nsMsgComposeFields*>(
        nsCOMPtr<nsIMsgComposeFields>(do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID)).get());
    ASSERT_TRUE(fields);
  }
  // Preferences, the strict flag and the fake's status are shared by the whole process. Undoing
  // them here works even when a test stops early at a failed ASSERT.
  void TearDown() override {
    Prefs()->ClearUserPref("general.useragent.override");
    Prefs()->ClearUserPref("mail.compose.add_undisclosed_recipients");
    ResetStrictHeaderEncoding();
    FakeNews::sStatus = NS_OK;
    ComposeTest::TearDown();
  }
  // The block with its Date line (checked against the pattern) replaced
  // by "Date\r\n".
  std::string Generate(int32_t aMode, const char* aCharset = "UTF-8", nsresult* aStatus = nullptr) {
    // Starts as an error, so a generator that returns a block without setting the status is
    // caught.
    nsresult status = NS_ERROR_UNEXPECTED;
    char* block = GenerateMessageHeaders(fields, aCharset, aMode, nullptr, &status);
    if (aStatus) *aStatus = status;
    // Failure is turned into a string, so tests can compare it like any other result. lastDate and
    // lastRaw then keep the values of the previous successful call.
    if (!block) return "<null>";
    EXPECT_EQ(NS_OK, status);
    std::string text = Take(block);
    std::smatch m;
    if (!std::regex_search(text, m, kDateLine)) {
      ADD_FAILURE() << "no Date line in " << text;
      return text;
    }
    lastDate = m.str();
    lastRaw = text;
    return text.replace(size_t(m.position()), size_t(m.length()), "Date\r\n");
  }
  void Set(int32_t aIndex, const char* aValue) { ASSERT_EQ(NS_OK, fields->SetHeaderByIndex(aIndex, aValue)); }
  // The Message-ID is fixed so that expected blocks can be written out literally. Receipt headers
  // also depend on it: without one, none are written.
  void Typical() {
    Set(MSG_FROM_HEADER_ID, "Jo <jo@example.org>");
    Set(MSG_TO_HEADER_ID, "a@x.test");
    Set(MSG_SUBJECT_HEADER_ID, "Hello");
    Set(MSG_MESSAGE_ID_HEADER_ID, "<1.2@example.org>");
  }
  nsRefPtr<nsMsgComposeFields> fields;
  std::string lastDate, lastRaw;
};

const char kAgent[] = "User-Agent: Tarnwick/0.1 (X11; 20261231)\r\n";

TEST_F(MessageHeaders, BlockPerDeliverMode) {
  Typical();
  fields->SetReturnReceipt(PR_TRUE);
  fields->SetReceiptHeaderType(2);
  fields->SetDSN(PR_TRUE);
  const std::string top = "Message-ID: <1.2@example.org>\r\n";
  const std::string receipts =
      "Disposition-Notification-To: Jo <jo@example.org>\r\nReturn-Receipt-To: Jo <jo@example.org>\r\n";
  const std::string from = "Date\r\nFrom: Jo <jo@example.org>\r\n";
  // The receipt value is the header type plus one, so type 2 is written as 3. vcard and uuencode
  // stay 0 because they were never set.
  const std::string info = "X-Divovid-Draft-Info: internal/draft; vcard=0; receipt=3; DSN=1; uuencode=0\r\n";
  const std::string rest = std::string(kAgent) + "MIME-Version: 1.0\r\nTo: a@x.test\r\nSubject: Hello\r\n";
  // Modes 0, 1 and 6 carry the receipt headers, and modes 1, 4 and 5 the draft info line, so mode
  // 1 has both. Comparing the full block also fixes the order of the headers and rules out extra
  // ones.
  struct Row {
    int32_t mode;
    std::string expected;
  } rows[] = {
      {0, top + receipts + from + rest},
      {1, top + receipts + from + info + rest},
      {4, top + from + info + rest},
      {5, top + from + info + rest},
      {6, top + receipts + from + rest},
  };
  for (const Row& r : rows) EXPECT_EQ(r.expected, Generate(r.mode)) << "mode " << r.mode;
}

TEST_F(MessageHeaders, ReceiptHeaderTypes) {
  Typical();
  fields->SetReturnReceipt(PR_TRUE);
  for (int type : {0, 1, 2}) {
    fields->SetReceiptHeaderType(type);
    std::string block = Generate(0);
    // Type 0 asks for Disposition-Notification-To only, type 1 for Return-Receipt-To only, and
    // type 2 for both. Each comparison is true for exactly the types that should show the header.
    EXPECT_EQ(type != 1, block.find("Disposition-Notification-To: ") != std::string::npos) << type;
    EXPECT_EQ(type != 0, block.find("Return-Receipt-To: ") != std::string::npos) << type;
  }
  // No Message-ID: no receipt request either.
  Set(MSG_MESSAGE_ID_HEADER_ID, nullptr);
  // Type 2 would write both headers, so finding neither is down to the missing Message-ID.
  fields->SetReceiptHeaderType(2);
  std::string block = Generate(0);
  EXPECT_EQ(std::string::npos, block.find("Receipt")) << block;
  EXPECT_EQ(std::string::npos, block.find("Disposition")) << block;
}

TEST_F(MessageHeaders, QueuedMessageCarriesReceiptTypePlusOne) {
  Typical();
  fields->SetReturnReceipt(PR_TRUE);
  fields->SetReceiptHeaderType(1);
  fields->SetAttachVCard(PR_TRUE);
  fields->SetUuEncodeAttachments(PR_TRUE);
  // Type 1 becomes receipt=2. The other three flags have the opposite values from the per-mode
  // test, so between them the two tests see both states of each.
  EXPECT_NE(std::string::npos,
            Generate(1).find("X-Divovid-Draft-Info: internal/draft; vcard=1; receipt=2; DSN=0; uuencode=1\r\n"));
}

TEST_F(MessageHeaders, BccOnlyGetsUndisclosedRecipientsWhenSentNotWhenStored) {
  Set(MSG_FROM_HEADER_ID, "jo@example.org");
  Set(MSG_BCC_HEADER_ID, "hidden@x.test");
  // The leading CR LF ties the match to the start of a line, so a header that merely ends in "To:"
  // cannot satisfy it.
  EXPECT_NE(std::string::npos, Generate(0).find("\r\nTo: undisclosed-recipients:;\r\n"));
  EXPECT_NE(std::string::npos, Generate(6).find("\r\nTo: undisclosed-recipients:;\r\n"));
  // A plain search for "To:" would also hit Reply-To or Followup-To. It works because neither is
  // set at this point.
  for (int mode : {1, 4, 5}) EXPECT_EQ(std::string::npos, Generate(mode).find("To:")) << mode;
  Prefs()->SetBoolPref("mail.compose.add_undisclosed_recipients", PR_FALSE);
  EXPECT_EQ(std::string::npos, Generate(0).find("To:"));
  Prefs()->ClearUserPref("mail.compose.add_undisclosed_recipients");
  // Followup-To alone is no recipient; the BCC never shows.
  Set(MSG_FOLLOWUP_TO_HEADER_ID, "a.b");
  // Followup-To is written, yet the placeholder To line stays, so a follow-up group does not count
  // as somebody to send to.
  std::string block = Generate(0);
  EXPECT_NE(std::string::npos, block.find("Followup-To: a.b\r\nTo: undisclosed-recipients:;\r\n")) << block;
  EXPECT_EQ(std::string::npos, block.find("hidden"));
}

TEST_F(MessageHeaders, DateInAZoneFiveAndAHalfHoursBehind) {
  const char* old = getenv("TZ");
  // Copied at once, since the pointer from getenv may not survive the setenv below.
  std::string saved = old ? old : "";
  // POSIX zone strings count west as positive, so +5:30 here means -0530 in the header. The half
  // hour behind UTC tests the sign handling: rounding -330 minutes down to whole hours would give
  // -6 instead of -5.
  setenv("TZ", "XST+5:30", 1);
  tzset();
  // The clock is read before and after, because the second may change while the block is being
  // made. The Date line has to match one of the two.
  time_t before = time(nullptr);
  Typical();
  Generate(0);
  time_t after = time(nullptr);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // The zone is put back before the first assertion, so a failure cannot leave the process in the
  // wrong zone.
  tzset();
  ASSERT_FALSE(lastDate.empty());
  // The tail is eight characters: a space, the sign, four digits and CR LF.
  EXPECT_EQ(" -0530\r\n", lastDate.substr(lastDate.size() - 8));
  // The wall clock of that zone, in English.
  auto expect = [](time_t t) {
    struct tm u;
    // Moving the time back by 19800 seconds and reading it as UTC gives the zone's wall clock
    // without relying on the zone code under test.
    time_t shifted = t - (5 * 3600 + 30 * 60);
    gmtime_r(&shifted, &u);
    // Own name tables are used because strftime would follow the locale, while the header must be
    // in English.
    static const char* d[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* m[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    snprintf(buf, sizeof buf, "Date: %s, %02d %s %04d %02d:%02d:%02d -0530\r\n", d[u.tm_wday], u.tm_mday,
             m[u.tm_mon], u.tm_year + 1900, u.tm_hour, u.tm_min, u.tm_sec);
    return std::string(buf);
  };
  EXPECT_TRUE(lastDate == expect(before) || lastDate == expect(after)) << lastDate;
}

TEST_F(MessageHeaders, EastOfUtcWithDaylightSaving) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  // +0200 standard plus one hour, summer but for one day half a year from
  // now (a rule ending at the year's end would flip at new year).
  time_t now = time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  // Jn day numbers run from 1 to 365 and skip 29 February, hence the modulo. On 1 January tm_yday
  // is 0, so end is 183 and start 184: summer time begins on day 184, runs across new year and
  // stops on day 183, leaving out one day half a year away.
  const int end = (utc.tm_yday + 182) % 365 + 1;
  const int start = end % 365 + 1;
  // For that date the rule reads AAA-2BBB,J184/0,J183/0. The -2 means two hours east, /0 means
  // midnight, and BBB without an offset is one hour ahead of AAA.
  const std::string rule = "AAA-2BBB,J" + std::to_string(start) + "/0,J" + std::to_string(end) + "/0";
  setenv("TZ", rule.c_str(), 1);
  tzset();
  Typical();
  Generate(0);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // Code that used only the standard offset would write +0200 here.
  EXPECT_EQ(" +0300\r\n", lastDate.substr(lastDate.size() - 8)) << lastDate;
}

TEST_F(MessageHeaders, NonStrictWritesEightBitInTheCharset) {
  Typical();
  // The literal is split before the "e" because a hex escape would otherwise take it in as one
  // more digit.
  Set(MSG_SUBJECT_HEADER_ID, "Gr\xC3\xBC\xC3\x9F" "e");
  // In ISO-8859-1 the two letters are the single bytes FC and DF; in UTF-8 they stay as two bytes
  // each. Neither block uses encoded words.
  EXPECT_NE(std::string::npos, Generate(0, "ISO-8859-1").find("\r\nSubject: Gr\xFC\xDF" "e\r\n"));
  EXPECT_NE(std::string::npos, Generate(0, "UTF-8").find("\r\nSubject: Gr\xC3\xBC\xC3\x9F" "e\r\n"));
}

TEST_F(MessageHeaders, StrictEncodesAndPythonReadsItBack) {
  SetStrictHeaderEncoding(true);
  Set(MSG_FROM_HEADER_ID, "J\xC3\xB6rg M\xC3\xBCller <jorg@example.org>");
  Set(MSG_TO_HEADER_ID, "\xE5\xB1\xB1\xE7\x94\xB0 <yamada@example.jp>, b@x.test");
  Set(MSG_CC_HEADER_ID, "\"Doe, Jo\" <jo@x.test>");
  // Mixes accented, Japanese and plain words and is too long for one line, so decoding must also
  // join the folded pieces without losing or adding a space.
  const std::string subject = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E and a rather long tail of words "
                              "that needs folding across lines";
  Set(MSG_SUBJECT_HEADER_ID, subject.c_str());
  std::string block = Generate(0, "UTF-8");
  for (unsigned char c : block) ASSERT_LT(c, 0x80) << block;
  // Only the charset label is fixed. Whether the encoder picks base64 or quoted-printable is left
  // open.
  EXPECT_NE(std::string::npos, block.find("Subject: =?UTF-8?"));
  // Python gets lastRaw, because the returned block has its Date line replaced by text that is no
  // valid header. The empty line ends the headers.
  auto parsed = ParseWithPython(mTmp + "/strict.eml", lastRaw + "\r\nbody\r\n");
  // If the key is missing, Python gave no parsed message, and the checks below would only compare
  // empty strings.
  ASSERT_TRUE(parsed.count("defects")) << parsed["error"];
  EXPECT_EQ("0", parsed["defects"]);
  EXPECT_EQ(subject, parsed["Subject"]);
  EXPECT_EQ("J\xC3\xB6rg M\xC3\xBCller <jorg@example.org>", parsed["From"]);
  EXPECT_EQ("\xE5\xB1\xB1\xE7\x94\xB0 <yamada@example.jp>, b@x.test", parsed["To"]);
  EXPECT_EQ("\"Doe, Jo\" <jo@x.test>", parsed["CC"]);
}

TEST_F(MessageHeaders, LineBreaksInValuesCannotAddHeaders) {
  Typical();
  // Each CR and each LF becomes one space, so a CR LF pair leaves two, as in "hi  Bcc:", and a
  // lone one leaves a single space.
  Set(MSG_SUBJECT_HEADER_ID, "hi\r\nBcc: evil@x.test\rX-Lone: cr\nX-Lone: lf");
  Set(MSG_TO_HEADER_ID, "a@x.test\r\nBcc: evil2@x.test");
  std::string block = Generate(0);
  EXPECT_NE(std::string::npos, block.find("Subject: hi  Bcc: evil@x.test X-Lone: cr X-Lone: lf\r\n")) << block;
  auto parsed = ParseWithPython(mTmp + "/inject.eml", lastRaw + "\r\nbody\r\n");
  ASSERT_TRUE(parsed.count("defects")) << parsed["error"];
  // The mangled To may well be a bad address list; no header got in.
  EXPECT_EQ(0u, parsed.count("Bcc"));
  // count is used because operator[] would insert the missing key.
  EXPECT_EQ(0u, parsed.count("X-Lone"));
  EXPECT_EQ("hi  Bcc: evil@x.test X-Lone: cr X-Lone: lf", parsed["Subject"]);
  size_t lines = 0;
  for (size_t p = block.find("\r\n"); p != std::string::npos; p = block.find("\r\n", p + 2)) lines++;
  // The seven lines are Message-ID, Date, From, User-Agent, MIME-Version, To and Subject. One more
  // would mean that a value had broken out of its line.
  EXPECT_EQ(7u, lines) << block;
  // Every line break is a CR LF pair.
  for (size_t i = 0; i < block.size(); i++) {
    if (block[i] == '\r') {
      // At the last position block[i + 1] is the string's terminating zero, so a block ending in a
      // bare CR fails here.
      ASSERT_EQ('\n', block[i + 1]) << i;
    }
    if (block[i] == '\n') {
      ASSERT_EQ('\r', block[i - 1]) << i;
    }
  }
}

TEST_F(MessageHeaders, MegabyteSubjectEndsBounded) {
  SetStrictHeaderEncoding(true);
  Typical();
  std::string subject;
  while (subject.size() < (1u << 20)) subject += "\xC3\xA9t\xC3\xA9 word ";
  Set(MSG_SUBJECT_HEADER_ID, subject.c_str());
  std::string block = Generate(0, "UTF-8");
  ASSERT_NE("<null>", block);
  // Folded: no line beyond what SMTP allows.
  size_t start = 0, longest = 0;
  for (size_t p = block.find("\r\n"); p != std::string::npos; p = block.find("\r\n", start)) {
    // The length leaves out the CR LF, which matches how the 998 limit is counted.
    longest = std::max(longest, p - start);
    start = p + 2;
  }
  EXPECT_LE(longest, 998u);
}

TEST_F(MessageHeaders, TenThousandRecipientsFoldAndAllArrive) {
  SetStrictHeaderEncoding(true);
  Typical();
  std::string to;
  for (int i = 0; i < 10000; i++) to += (i ? ", " : "") + std::string("R\xC3\xA9") + std::to_string(i) + " <r" + std::to_string(i) + "@x.test>";
  Set(MSG_TO_HEADER_ID, to.c_str());
  std::string block = Generate(0, "UTF-8");
  size_t count = 0;
  // The From and Message-ID values end in example.org, so this pattern counts only entries of the
  // To header. Addresses have to survive unencoded for the count to reach 10000.
  for (size_t p = block.find("@x.test>"); p != std::string::npos; p = block.find("@x.test>", p + 1)) count++;
  EXPECT_EQ(10000u, count);
  size_t start = 0, longest = 0;
  for (size_t p = block.find("\r\n"); p != std::string::npos; p = block.find("\r\n", start)) {
    longest = std::max(longest, p - start);
    start = p + 2;
  }
  EXPECT_LE(longest, 998u);
}

TEST_F(MessageHeaders, OrganizationReplyToPriorityAndOtherHeaders) {
  Typical();
  Set(MSG_REPLY_TO_HEADER_ID, "list@x.test");
  Set(MSG_ORGANIZATION_HEADER_ID, "Acme");
  Set(MSG_PRIORITY_HEADER_ID, "High");
  Set(MSG_OTHERRANDOMHEADERS_HEADER_ID, "X-One: 1\r\nX-Two: 2\r\n");
  std::string block = Generate(0);
  EXPECT_NE(std::string::npos,
            block.find("From: Jo <jo@example.org>\r\nReply-To: list@x.test\r\nOrganization: Acme\r\nUser-Agent"));
  // The word High is written with its number, as "2 (High)".
  EXPECT_NE(std::string::npos, block.find("Subject: Hello\r\nX-Priority: 2 (High)\r\nX-One: 1\r\nX-Two: 2\r\n"));
  // The extra headers must stand at the very end: X-One begins exactly their combined length
  // before the end of the block.
  EXPECT_EQ(block.size() - strlen("X-One: 1\r\nX-Two: 2\r\n"), block.find("X-One"));
  Set(MSG_PRIORITY_HEADER_ID, "Normal");
  // Normal priority is expressed by leaving the header out.
  EXPECT_EQ(std::string::npos, Generate(0).find("X-Priority"));
}

TEST_F(MessageHeaders, UserAgentOverride) {
  Typical();
  Prefs()->SetCharPref("general.useragent.override", "Custom/1");
  std::string block = Generate(0);
  // The override replaces the whole value after "User-Agent: ", and the line keeps its place
  // before MIME-Version. TearDown clears the preference.
  EXPECT_NE(std::string::npos, block.find("\r\nUser-Agent: Custom/1\r\nMIME-Version: 1.0\r\n")) << block;
}

TEST_F(MessageHeaders, LongReferencesKeepTheFirstAndTheNewest) {
  Typical();
  std::string refs;
  int n = 0;
  while (refs.size() < 2000) refs += (refs.empty() ? "" : " ") + std::string("<id") + std::to_string(n++) + "@x.test>";
  Set(MSG_REFERENCES_HEADER_ID, refs.c_str());
  std::string block = Generate(0);
  size_t at = block.find("References: ");
  ASSERT_NE(std::string::npos, at);
  // 12 is the length of "References: ", so line holds the value alone.
  std::string line = block.substr(at + 12, block.find("\r\n", at) - at - 12);
  EXPECT_LE(line.size(), 985u);
  EXPECT_GT(line.size(), 940u);
  // The first ID names the start of the thread and the last one the message being answered, so the
  // cut has to come from the middle.
  EXPECT_EQ(0u, line.find("<id0@x.test> "));
  std::string lastId = "<id" + std::to_string(n - 1) + "@x.test>";
  EXPECT_EQ(line.size() - lastId.size(), line.rfind(lastId));
  // Whole IDs only, in their order.
  std::regex ids("^(<id[0-9]+@x\\.test> ?)+$");
  // An ID cut in half would break the pattern, so the shortening must work on whole IDs.
  EXPECT_TRUE(std::regex_match(line, ids)) << line;
  EXPECT_NE(std::string::npos, block.find("\r\nIn-Reply-To: " + lastId + "\r\n"));
  // A short one stands as it is.
  Set(MSG_REFERENCES_HEADER_ID, "<a@x> <b@x>");
  block = Generate(0);
  EXPECT_NE(std::string::npos, block.find("References: <a@x> <b@x>\r\nIn-Reply-To: <b@x>\r\n"));
}

TEST_F(MessageHeaders, NewsgroupsNeedTheNewsService) {
  Typical();
  // Blanks, commas and mixtures of both act as one separator, and the ends are trimmed, which
  // gives "a.b,c.d,e.f".
  Set(MSG_NEWSGROUPS_HEADER_ID, " a.b, c.d e.f ");
  nsresult status = NS_OK;
  // The case without a service can be tested only as long as nothing has registered one in this
  // process; otherwise the branch is skipped.
  if (!NewsRegistered()) {
    EXPECT_EQ("<null>", Generate(0, "UTF-8", &status));
    EXPECT_EQ(NS_ERROR_FAILURE, status);
  }
  EnsureNews();
  std::string block = Generate(1);
  // The service receives the list already normalised, not the raw header value.
  EXPECT_EQ("a.b,c.d,e.f", FakeNews::sLastList);
  EXPECT_NE(std::string::npos,
            block.find("MIME-Version: 1.0\r\nNewsgroups: a.b,c.d,e.f\r\nX-Divovid-News-Host: news.test\r\nTo: "));
  for (int mode : {0, 6}) EXPECT_EQ(std::string::npos, Generate(mode).find("News-Host")) << mode;
  // Any code with the top bit set counts as a failure. The generator must pass this one on
  // unchanged instead of replacing it with a general error.
  FakeNews::sStatus = nsresult(0x8055310Au);
  EXPECT_EQ("<null>", Generate(0, "UTF-8", &status));
  EXPECT_EQ(nsresult(0x8055310Au), status);
}

TEST_F(MessageHeaders, NewsgroupsAloneCountAsRecipients) {
  EnsureNews();
  Set(MSG_FROM_HEADER_ID, "jo@example.org");
  Set(MSG_NEWSGROUPS_HEADER_ID, "a.b");
  Set(MSG_BCC_HEADER_ID, "hidden@x.test");
  Set(MSG_FOLLOWUP_TO_HEADER_ID, "\tc.d,  e.f\r\n");
  std::string block = Generate(0);
  // There is no To or Cc, only a Bcc, but the newsgroup is a visible destination and makes the
  // placeholder unnecessary.
  EXPECT_EQ(std::string::npos, block.find("undisclosed")) << block;
  EXPECT_NE(std::string::npos, block.find("Newsgroups: a.b\r\nFollowup-To: c.d,e.f\r\n")) << block;
}

// ---- identifiers ----

TEST_F(MessageHeaders, SeparatorForm) {
  // Twelve hyphens, the prefix, then twelve digits written with two characters each, such as 07,
  // which makes 37 characters in all. With 10^12 possible values, 200 of them should all differ.
  const std::regex form("^-{12}b(0[0-9]){12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; i++) {
    std::string s = Take(MakeMimeSeparator("b"));
    ASSERT_TRUE(std::regex_match(s, form)) << s;
    seen.insert(s);
  }
  EXPECT_EQ(200u, seen.size());
  nsCOMPtr<nsIMsgComposeUtils> utils = do_CreateInstance(NS_MSGCOMPUTILS_CONTRACTID);
  ASSERT_TRUE(utils);
  char* out = nullptr;
  ASSERT_EQ(NS_OK, utils->MimeMakeSeparator("x", &out));
  EXPECT_TRUE(std::regex_match(Take(out), std::regex("^-{12}x(0[0-9]){12}$")));
  // Null is refused for the prefix as well as for the result.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, utils->MimeMakeSeparator(nullptr, &out));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, utils->MimeMakeSeparator("x", nullptr));
}

TEST_F(MessageHeaders, RandomDigitsCoverAllTenValues) {
  unsigned char buf[5000];
  // The buffer is filled with the values 0 to 9, not with the characters '0' to '9'.
  GenerateRandomDigits(buf, sizeof buf);
  int counts[10] = {};
  for (unsigned char b : buf) {
    ASSERT_LE(b, 9);
    counts[b]++;
  }
  // 500 expected each; a broken source (all zero, clock-seeded repeats)
  // fails this by far.
  for (int c : counts) {
    // The standard deviation is about 21, so a distance of 120 from 500 is more than five of them
    // and a sound source practically never trips it.
    EXPECT_GT(c, 380);
    EXPECT_LT(c, 620);
  }
}

TEST_F(MessageHeaders, ContentIdForms) {
  // The part number is followed by two groups of four digits and then by the domain after the "@"
  // of the address. Without an "@", or without an address, a fixed domain takes its place.
  EXPECT_TRUE(std::regex_match(Take(GenerateContentId(3, "jo@example.org")),
                               std::regex("^part3\\.(0[0-9]){4}\\.(0[0-9]){4}@example\\.org$")));
  EXPECT_TRUE(std::regex_match(Take(GenerateContentId(1, "no-at-sign")),
                               std::regex("^part1\\.(0[0-9]){4}\\.(0[0-9]){4}@tarnwick\\.invalid$")));
  EXPECT_TRUE(std::regex_match(Take(GenerateContentId(12, nullptr)),
                               std::regex("^part12\\.(0[0-9]){4}\\.(0[0-9]){4}@tarnwick\\.invalid$")));
}

TEST_F(MessageHeaders, MessageIdHostChoice) {
  const std::regex form("^<[0-9A-F]{1,8}\\.[0-9A-F]{1,8}@([^>]*)>$");
  // A valid host name from the identity wins. If it is empty or malformed, the domain of the
  // address is tried, and if that fails too there is no Message-ID; a null host in a row stands
  // for this last case.
  struct Row {
    const char *fqdn, *email, *host;
  } rows[] = {
      {"mail.example.org", "jo@x.test", "mail.example.org"},
      {"bad host", "jo@x.test", "x.test"},
      {"", "jo@x.test", "x.test"},
      {"", "jo@", nullptr},
      {"", "", nullptr},
      {"bad host", "no-at", nullptr},
      {"", "jo@bad host", nullptr},
  };
  for (const Row& r : rows) {
    nsCOMPtr<nsIMsgIdentity> id = new FakeIdentity(r.fqdn, r.email);
    char* raw = GenerateMessageId(id);
    if (!r.host) {
      // raw is streamed only when the check fails, and then it is not null.
      EXPECT_EQ(nullptr, raw) << r.fqdn << " / " << r.email << ": " << raw;
      NS_Free(raw);
      continue;
    }
    std::string mid = Take(raw);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(mid, m, form)) << mid;
    EXPECT_EQ(r.host, m[1].str());
  }
  EXPECT_FALSE(IsValidHostName(""));
  EXPECT_FALSE(IsValidHostName(nullptr));
  // Letters, digits, hyphen, underscore and dot are accepted, while bytes outside ASCII are
  // refused.
  EXPECT_TRUE(IsValidHostName("a-b_c.d9"));
  EXPECT_FALSE(IsValidHostName("h\xC3\xA9"));
}

TEST_F(MessageHeaders, MessageIdsDoNotCollideAndAreNotClockDigits) {
  nsCOMPtr<nsIMsgIdentity> id = new FakeIdentity("h.test", "");
  std::set<std::string> seen;
  bool wideByte = false;
  time_t now = time(nullptr);
  for (int i = 0; i < 2000; i++) {
    std::string mid = Take(GenerateMessageId(id));
    seen.insert(mid);
    size_t dot = mid.find('.');
    // The first number is the time in hexadecimal. Adding 1 skips the "<", and strtoul stops at
    // the dot.
    unsigned long seconds = strtoul(mid.c_str() + 1, nullptr, 16);
    EXPECT_LE(std::labs(long(seconds) - long(now)), 5L);
    uint32_t number = uint32_t(strtoul(mid.c_str() + dot + 1, nullptr, 16));
    // GenerateRandomDigits gives bytes from 0 to 9 only. A number put together from such bytes
    // would never have a byte above 9, so a single larger one shows that the full range is used.
    for (int b = 0; b < 4; b++)
      if (((number >> (8 * b)) & 0xFF) > 9) wideByte = true;
  }
  // Many IDs share the same second, so their being different rests on the second number.
  EXPECT_EQ(2000u, seen.size());
  EXPECT_TRUE(wideByte);
  nsCOMPtr<nsIMsgComposeUtils> utils = do_CreateInstance(NS_MSGCOMPUTILS_CONTRACTID);
  char* out = nullptr;
  ASSERT_EQ(NS_OK, utils->MsgGenerateMessageId(id, &out));
  EXPECT_TRUE(std::regex_match(Take(out), std::regex("^<[0-9A-F]+\\.[0-9A-F]+@h\\.test>$")));
  nsCOMPtr<nsIMsgIdentity> none = new FakeIdentity("", "");
  // An identity without a usable host is no error here: the call succeeds and the result is null.
  // A null identity, by contrast, is refused.
  ASSERT_EQ(NS_OK, utils->MsgGenerateMessageId(none, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, utils->MsgGenerateMessageId(nullptr, &out));
}

TEST_F(MessageHeaders, StrictFlagFollowsTheSender) {
  nsCOMPtr<nsIMsgComposeUtils> utils = do_CreateInstance(NS_MSGCOMPUTILS_CONTRACTID);
  PRBool strict = PR_TRUE;
  SetStrictHeaderEncoding(false);
  utils->GetMsgMimeConformToStandard(&strict);
  EXPECT_FALSE(strict);
  SetStrictHeaderEncoding(true);
  utils->GetMsgMimeConformToStandard(&strict);
  EXPECT_TRUE(strict);
  EXPECT_TRUE(GetStrictHeaderEncoding());
  // false: the preference decides.
  Prefs()->SetBoolPref("mail.strictly_mime_headers", PR_FALSE);
  // The preference is written first and the call follows, the order SetUp uses too.
  SetStrictHeaderEncoding(false);
  EXPECT_FALSE(GetStrictHeaderEncoding());
  // With false passed again, the answer is now true, so false means "no demand for strictness" and
  // cannot turn off what the preference asks for.
  Prefs()->SetBoolPref("mail.strictly_mime_headers", PR_TRUE);
  SetStrictHeaderEncoding(false);
  EXPECT_TRUE(GetStrictHeaderEncoding());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, utils->GetMsgMimeConformToStandard(nullptr));
}

TEST_F(MessageHeaders, TrimWhitespaceInPlace) {
  // An array and not a pointer to a literal, since trimming the end changes the buffer.
  char text[] = " \t\r\nab c\r\n \t";
  char* t = TrimWhitespaceInPlace(text);
  EXPECT_STREQ("ab c", t);
  // The result points into the same buffer, past the four leading blanks, so it must not be freed
  // in place of the original pointer.
  EXPECT_EQ(text + 4, t);
  char empty[] = " \r\n";
  EXPECT_STREQ("", TrimWhitespaceInPlace(empty));
}

}  // namespace
