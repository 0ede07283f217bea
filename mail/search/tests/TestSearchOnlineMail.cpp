// The IMAP server search: terms to the text of one SEARCH command, values
// that need a literal or cannot be sent, hits reported to the session, and
// the commands run against dovecot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "SearchTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsDovecotServer.h"
#include "nsISupportsArray.h"
#include "nsMsgSearchAdapter.h"
#include "nsMsgSearchOnlineMail.h"
#include "nsScratchDir.h"
#include "prtime.h"

namespace {

class OnlineSessionStubs : public nsIMsgSearchSession {
 public:
#include "nsIMsgSearchSession_stubs.inc"
};

class HitSession final : public OnlineSessionStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::pair<std::string, nsIMsgFolder*>> hits;
  NS_IMETHOD AddSearchHit(nsIMsgDBHdr* aHdr, nsIMsgFolder* aFolder) override {
    nsCString subject;
    aHdr->GetSubject(getter_Copies(subject));
    hits.push_back({std::string(subject), aFolder});
    return NS_OK;
  }

 private:
  ~HitSession() override = default;
};
NS_IMPL_ISUPPORTS(HitSession, nsIMsgSearchSession, nsISupportsWeakReference)

class PlainFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS

 private:
  ~PlainFolder() override = default;
};
NS_IMPL_ISUPPORTS(PlainFolder, nsIMsgFolder)

// Terms as the rules file writes them; "(" before the text begins a
// group, ")" after it ends one, '|' before it joins the term by OR.
nsCOMPtr<nsISupportsArray> Terms(const std::vector<std::string>& aTerms) {
  nsCOMPtr<nsISupportsArray> terms;
  NS_NewISupportsArray(getter_AddRefs(terms));
  for (std::string text : aTerms) {
    bool isAnd = true, begins = false, ends = false;
    if (!text.empty() && text[0] == '|') {
      isAnd = false;
      text.erase(0, 1);
    }
    if (!text.empty() && text[0] == '(') {
      begins = true;
      text.erase(0, 1);
    }
    if (!text.empty() && text.back() == ')') {
      ends = true;
      text.pop_back();
    }
    nsCOMPtr<nsIMsgSearchTerm> term = ParseTerm(text.c_str());
    EXPECT_TRUE(term) << text;
    if (!term) continue;
    term->SetBooleanAnd(isAnd);
    term->SetBeginsGrouping(begins);
    term->SetEndsGrouping(ends);
    terms->AppendElement(term);
  }
  return terms;
}

// A term whose string value is set directly (any bytes of UTF-8).
nsCOMPtr<nsISupportsArray> TermWithValue(const char* aText, const std::string& aValue) {
  nsCOMPtr<nsISupportsArray> terms;
  NS_NewISupportsArray(getter_AddRefs(terms));
  nsCOMPtr<nsIMsgSearchTerm> term = ParseTerm(aText);
  EXPECT_TRUE(term) << aText;
  if (!term) return terms;
  nsCOMPtr<nsIMsgSearchValue> value;
  term->GetValue(getter_AddRefs(value));
  // Read as UTF-8, NUL bytes kept.
  nsString wide;
  size_t start = 0;
  while (start <= aValue.size()) {
    size_t nul = aValue.find('\0', start);
    if (nul == std::string::npos) nul = aValue.size();
    wide.Append(NS_ConvertUTF8toUTF16(aValue.substr(start, nul - start).c_str()));
    if (nul < aValue.size()) wide.Append(PRUnichar(0));
    start = nul + 1;
  }
  value->SetStr(wide);
  term->SetValue(value);
  terms->AppendElement(term);
  return terms;
}

std::string Encoded(nsISupportsArray* aTerms, nsresult* aRv = nullptr, const char* aCharset = "UTF-8") {
  nsCString command;
  nsresult rv = nsMsgSearchOnlineMail::Encode(aTerms, aCharset, command);
  if (aRv) *aRv = rv;
  return std::string(command.get(), command.Length());
}

std::string LocalDay(PRTime aTime) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t seconds = time_t(aTime / PR_USEC_PER_SEC);
  struct tm tm;
  localtime_r(&seconds, &tm);
  char buf[32];
  snprintf(buf, sizeof buf, "%02d-%s-%04d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900);
  return buf;
}

class SearchOnlineMail : public ::testing::Test {
 protected:
  void SetUp() override { SetUpSearchComponents(); }
};

// Each row: the terms and the command; the first rows are the examples
// the adapter was written against.
struct CommandCase {
  const char* name;
  std::vector<std::string> terms;
  const char* command;
  std::vector<int> uids;  // what dovecot answers over the messages below
};

const CommandCase kCommands[] = {
    {"subject", {"subject,contains,foo"}, "SEARCH UNDELETED SUBJECT \"foo\"", {1}},
    {"negated or status", {"from,doesn't contain,bob", "|status,is,read"},
     "SEARCH UNDELETED (OR NOT FROM \"bob\" SEEN)", {2, 3, 4}},
    {"to or cc", {"to or cc,contains,ann"}, "SEARCH UNDELETED OR TO \"ann\" HEADER CC \"ann\"", {1, 2}},
    {"to or cc negated", {"to or cc,doesn't contain,ann"},
     "SEARCH UNDELETED NOT TO \"ann\" NOT HEADER CC \"ann\"", {3, 4}},
    {"size", {"size,is greater than,10"}, "SEARCH UNDELETED LARGER 11264", {3}},
    {"smaller", {"size,is less than,10"}, "SEARCH UNDELETED SMALLER 10240", {1, 2, 4}},
    {"tag bare", {"tag,contains,$label1"}, "SEARCH UNDELETED KEYWORD $label1", {2}},
    {"date after", {"date,is after,05-Mar-2008"}, "SEARCH UNDELETED SENTSINCE 06-Mar-2008", {2, 3}},
    {"date before", {"date,is before,05-Mar-2008"}, "SEARCH UNDELETED SENTBEFORE 05-Mar-2008", {1, 4}},
    {"date on", {"date,is,10-Mar-2008"}, "SEARCH UNDELETED SENTON 10-Mar-2008", {2}},
    {"date not on", {"date,isn't,10-Mar-2008"}, "SEARCH UNDELETED NOT SENTON 10-Mar-2008", {1, 3, 4}},
    {"status never negated", {"status,isn't,read"}, "SEARCH UNDELETED UNSEEN", {1, 3, 4}},
    {"flagged", {"status,is,flagged"}, "SEARCH UNDELETED FLAGGED", {}},
    {"replied", {"status,isn't,replied"}, "SEARCH UNDELETED UNANSWERED", {1, 2, 3, 4}},
    // Every message is recent to the first session that selects the box.
    {"old", {"status,isn't,new"}, "SEARCH UNDELETED OLD SEEN", {}},
    {"body", {"body,contains,needle"}, "SEARCH UNDELETED BODY \"needle\"", {4}},
    {"quote inside", {"subject,contains,say \"hi\""}, "SEARCH UNDELETED SUBJECT \"say \\\"hi\\\"\"", {4}},
    {"custom header", {"\"X-Colour\",contains,teal"}, "SEARCH UNDELETED HEADER \"x-colour\" \"teal\"", {4}},
    {"and", {"subject,contains,foo", "from,contains,bob"},
     "SEARCH UNDELETED SUBJECT \"foo\" FROM \"bob\"", {1}},
    // An AND inside an OR keeps its own parentheses: OR takes two keys.
    {"and then or", {"subject,contains,other", "from,contains,bob", "|from,contains,dave"},
     "SEARCH UNDELETED (OR (SUBJECT \"other\" FROM \"bob\") FROM \"dave\")", {3}},
    // Groups as the user made them.
    {"group", {"subject,contains,foo", "(from,contains,carol", "|from,contains,bob)"},
     "SEARCH UNDELETED SUBJECT \"foo\" (OR FROM \"carol\" FROM \"bob\")", {1}},
};

}  // namespace

TEST_F(SearchOnlineMail, TermsToCommand) {
  for (const CommandCase& c : kCommands) {
    SCOPED_TRACE(c.name);
    nsresult rv = NS_ERROR_FAILURE;
    EXPECT_EQ(std::string(c.command), Encoded(Terms(c.terms), &rv));
    EXPECT_EQ(NS_OK, rv);
  }
}

// A non-ASCII value names the charset and goes as a literal of its bytes
// in that charset; CR and LF make a literal without a charset.
TEST_F(SearchOnlineMail, LiteralsAndCharset) {
  struct Case {
    const char* term;
    std::string value;
    const char* charset;
    std::string command;
  } cases[] = {
      {"subject,contains,x", "Gr\xc3\xbc\xc3\x9f" "e", "UTF-8",
       "SEARCH CHARSET UTF-8 UNDELETED SUBJECT {7}\r\nGr\xc3\xbc\xc3\x9f" "e"},
      {"subject,contains,x", "Gr\xc3\xbc\xc3\x9f" "e", "ISO-8859-1",
       "SEARCH CHARSET ISO-8859-1 UNDELETED SUBJECT {5}\r\nGr\xfc\xdf" "e"},
      // A destination that cannot hold the text is not used.
      {"subject,contains,x", "\xd0\x96", "ISO-8859-1", "SEARCH CHARSET UTF-8 UNDELETED SUBJECT {2}\r\n\xd0\x96"},
      {"subject,contains,x", "foo\r\nt2 DELETE INBOX", "UTF-8",
       "SEARCH UNDELETED SUBJECT {20}\r\nfoo\r\nt2 DELETE INBOX"},
      {"from,contains,x", "a\nb", "UTF-8", "SEARCH UNDELETED FROM {3}\r\na\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    nsresult rv = NS_ERROR_FAILURE;
    EXPECT_EQ(c.command, Encoded(TermWithValue(c.term, c.value), &rv, c.charset));
    EXPECT_EQ(NS_OK, rv);
  }
}

// What SEARCH cannot carry refuses the term, and with it the command.
TEST_F(SearchOnlineMail, Refusals) {
  struct Case {
    const char* term;
    const char* value;  // null: as parsed
    size_t valueLength;
    nsresult rv;
  } cases[] = {
      {"subject,contains,x", "a\0b", 3, NS_ERROR_INVALID_ARG},
      {"tag,contains,x", "two words", 9, NS_ERROR_INVALID_ARG},
      {"tag,contains,x", "back\\slash", 10, NS_ERROR_INVALID_ARG},
      {"tag,contains,x", "q\"", 2, NS_ERROR_INVALID_ARG},
      {"tag,contains,x", "a)", 2, NS_ERROR_INVALID_ARG},
      {"tag,contains,x", "\xc3\xa9", 2, NS_ERROR_INVALID_ARG},
      {"tag,contains,x", "a\r\nb", 4, NS_ERROR_INVALID_ARG},
      {"subject,contains,x", "", 0, NS_ERROR_NULL_POINTER},
      {"priority,is,high", nullptr, 0, NS_ERROR_INVALID_ARG},
      {"date,is empty,05-Mar-2008", nullptr, 0, NS_ERROR_INVALID_ARG},
      {"size,is,10", nullptr, 0, NS_ERROR_INVALID_ARG},
      {"age in days,is before,3", nullptr, 0, NS_ERROR_INVALID_ARG},
      {"status,is,replied", nullptr, 0, NS_OK},
      {"status,is,forwarded", nullptr, 0, NS_ERROR_INVALID_ARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " / " + (c.value ? std::string(c.value, c.valueLength) : ""));
    nsCOMPtr<nsISupportsArray> terms;
    if (c.value) {
      terms = TermWithValue(c.term, std::string(c.value, c.valueLength));
    } else {
      terms = Terms({c.term});
    }
    nsCOMPtr<nsIMsgSearchTerm> extra = ParseTerm("subject,contains,ok");
    terms->AppendElement(extra);
    nsresult rv = NS_OK;
    std::string command = Encoded(terms, &rv);
    EXPECT_EQ(c.rv, rv);
    if (NS_FAILED(c.rv)) {
      EXPECT_EQ("", command);
    }
  }
}

// A custom header without a name cannot be searched, nor one whose name
// would leave its quotes.
TEST_F(SearchOnlineMail, CustomHeaderNames) {
  struct Case {
    const char* name;
    nsresult rv;
  } cases[] = {
      {"", NS_ERROR_FAILURE}, {"X\\", NS_ERROR_INVALID_ARG}, {"X\" A", NS_ERROR_INVALID_ARG},
      {"X:Y", NS_ERROR_INVALID_ARG}, {"X\r\nY", NS_ERROR_INVALID_ARG}, {"List-Id", NS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsISupportsArray> terms = Terms({"\"X-A\",contains,a"});
    nsCOMPtr<nsIMsgSearchTerm> term;
    terms->QueryElementAt(0, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    term->SetArbitraryHeader(nsCString(c.name));
    nsresult rv = NS_OK;
    Encoded(terms, &rv);
    EXPECT_EQ(c.rv, rv);
  }
}

// Sizes past 4 GiB and ages count in 64 bits; an age's day is today's
// minus the age, in local time.
TEST_F(SearchOnlineMail, SizesAndAges) {
  nsCOMPtr<nsISupportsArray> terms = Terms({"size,is greater than,4194304"});
  EXPECT_EQ("SEARCH UNDELETED LARGER 4294968320", Encoded(terms));
  terms = Terms({"size,is less than,4194304"});
  EXPECT_EQ("SEARCH UNDELETED SMALLER 4294967296", Encoded(terms));

  const PRTime day = PRTime(86400) * PR_USEC_PER_SEC;
  struct Case {
    const char* term;
    const char* key;
    int days;
  } cases[] = {
      {"age in days,is greater than,3", "SENTBEFORE", 3},
      {"age in days,is less than,3", "SENTSINCE", 3},
      {"age in days,is,0", "SENTON", 0},
      {"age in days,is greater than,-2", "SENTSINCE", -2},
      {"age in days,is less than,-2", "SENTBEFORE", -2},
      {"age in days,is greater than,40000", "SENTBEFORE", 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    PRTime before = PR_Now();
    std::string command = Encoded(Terms({c.term}));
    PRTime after = PR_Now();
    std::string early = std::string("SEARCH UNDELETED ") + c.key + " " + LocalDay(before - c.days * day);
    std::string late = std::string("SEARCH UNDELETED ") + c.key + " " + LocalDay(after - c.days * day);
    EXPECT_TRUE(command == early || command == late) << command;
  }
}

// ValidateTerms keeps the command for GetEncoding; a refused term leaves
// none, and the search itself never runs locally.
TEST_F(SearchOnlineMail, ValidateKeepsTheCommand) {
  nsRefPtr<nsMsgSearchOnlineMail> adapter = new nsMsgSearchOnlineMail(nullptr, Terms({"subject,contains,foo"}));
  ASSERT_EQ(NS_OK, adapter->ValidateTerms());
  char* encoding = nullptr;
  ASSERT_EQ(NS_OK, adapter->GetEncoding(&encoding));
  EXPECT_STREQ("SEARCH UNDELETED SUBJECT \"foo\"", encoding);
  NS_Free(encoding);
  PRBool done = PR_FALSE;
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, adapter->Search(&done));

  nsRefPtr<nsMsgSearchOnlineMail> refused = new nsMsgSearchOnlineMail(nullptr, Terms({"priority,is,high"}));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, refused->ValidateTerms());
  ASSERT_EQ(NS_OK, refused->GetEncoding(&encoding));
  EXPECT_STREQ("", encoding);
  NS_Free(encoding);
}

// The session makes the adapter for scope type 2 by its contract ID, and
// each header the folder hands back is a hit in the scope's folder.
TEST_F(SearchOnlineMail, RegisteredForScopeTwoAndReportsHits) {
  nsCOMPtr<nsIMsgSearchServerAdapter> made = do_CreateInstance(NS_MSGSEARCHSERVERADAPTER_CONTRACTID_PREFIX "2");
  ASSERT_TRUE(made);
  nsCOMPtr<nsIMsgSearchAdapter> adapter = do_QueryInterface(made);
  ASSERT_TRUE(adapter);
  nsRefPtr<HitSession> session = new HitSession();
  nsRefPtr<PlainFolder> folder = new PlainFolder();
  nsCOMPtr<nsMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(session, nsMsgSearchScope::onlineMail, folder);
  ASSERT_EQ(NS_OK, made->Init(scope, Terms({"subject,contains,foo"})));
  ASSERT_EQ(NS_OK, adapter->ValidateTerms());
  nsCOMPtr<FakeHdr> hdr = new FakeHdr();
  hdr->subject = "foo bar";
  EXPECT_EQ(NS_OK, adapter->AddResultElement(hdr));
  ASSERT_EQ(1u, session->hits.size());
  EXPECT_EQ("foo bar", session->hits[0].first);
  EXPECT_EQ(folder.get(), session->hits[0].second);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, adapter->AddResultElement(nullptr));
}

// The commands as dovecot reads them: the UIDs of each row, a literal
// waited for and sent, and an injected command kept inside its literal.
TEST_F(SearchOnlineMail, CommandsAgainstDovecot) {
  if (!DovecotServer::ImapInstalled()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
    GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  }
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"ann", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  std::string big(12000, 'x');
  const std::string messages[] = {
      "From: bob@example.com\r\nTo: ann@example.com\r\nSubject: foo report\r\n"
      "Date: Tue, 04 Mar 2008 12:00:00 +0000\r\n\r\nhello\r\n",
      "From: carol@example.com\r\nTo: zed@example.com\r\nCc: ann@example.com\r\nSubject: other\r\n"
      "Date: Mon, 10 Mar 2008 12:00:00 +0000\r\n\r\nhi\r\n",
      "From: dave@example.com\r\nTo: zed@example.com\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
      "Date: Thu, 20 Mar 2008 12:00:00 +0000\r\n\r\n" + big + "\r\n",
      "From: eve@example.com\r\nTo: zed@example.com\r\nSubject: say \"hi\" now\r\nX-Colour: teal\r\n"
      "Date: Tue, 01 Jan 2008 12:00:00 +0000\r\n\r\nfind the needle\r\n",
  };
  for (const std::string& m : messages) ASSERT_TRUE(dc.AddMessage("ann", m));

  std::vector<std::pair<std::string, std::string>> rows;  // command, expected line
  rows.push_back({"STORE 2 +FLAGS (\\Seen $label1)", "OK"});
  for (const CommandCase& c : kCommands) {
    std::string expected = "OK";
    for (int uid : c.uids) expected += " " + std::to_string(uid);
    rows.push_back({Encoded(Terms(c.terms)), expected});
  }
  rows.push_back({Encoded(TermWithValue("subject,contains,x", "Gr\xc3\xbc\xc3\x9f" "e")), "OK 3"});
  rows.push_back({Encoded(TermWithValue("subject,contains,x", "Gr\xc3\xbc\xc3\x9f" "e"), nullptr, "ISO-8859-1"),
                  "OK 3"});
  // Sent inside a literal, the second line is text to match, not a command.
  rows.push_back({Encoded(TermWithValue("subject,contains,x", "foo\r\nt99 UID STORE 1:* +FLAGS (\\Deleted)")), "OK"});
  rows.push_back({"SEARCH DELETED", "OK"});

  std::string dir = tw::MakeScratchDir("imap-search");
  ASSERT_FALSE(dir.empty());
  {
    std::ofstream pw(dir + "/pw");
    pw << "pw\n";
    std::ofstream commands(dir + "/commands", std::ios::binary);
    for (const auto& row : rows) commands << row.first << '\0';
  }
  twtools::RunResult r = twtools::Run({"/usr/bin/python3", std::string(TW_SOURCE_DIR) +
                                           "/mail/search/tests/imap_search_run.py", "127.0.0.1",
                                       std::to_string(dc.ImapPort()), "ann", dir + "/pw", dir + "/commands"});
  ASSERT_EQ(0, r.status) << r.err << dc.Log();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(rows.size(), lines.size()) << r.out;
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].second, lines[i]) << rows[i].first;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
