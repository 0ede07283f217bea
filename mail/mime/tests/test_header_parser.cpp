// The address parser: names, mailboxes, quoting and comments as tables,
// the component's operations, the 76-column wrap of reformatted lists, and
// hostile inputs that must stay linear.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgHeaderParser.h"
#include "nsMemory.h"
#include "MimeTestLines.h"
#include "nsMimeCodecModule.h"
#include "nsMsgHeaderParser.h"
#include "nsStringAPI.h"

namespace {

// Checks how address lists are split, quoted, stripped of duplicates and folded, at two levels.
// Parse calls ParseRfc822Addresses directly and unpacks its NUL-separated names and mailboxes into
// Pair values, which the tables compare with what they expect. The Fixture tests go through a
// parser component created by contract ID, and mostly pass the strings it returns to Take, which
// copies and frees them. Results are compared exactly, so spaces and quotes in the expected
// strings matter.
struct Pair {
  std::string name;
  std::string mailbox;
  bool operator==(const Pair& o) const { return name == o.name && mailbox == o.mailbox; }
};
// Lets gtest print a pair readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Pair& p) { return os << "{" << p.name << " | " << p.mailbox << "}"; }

// The one quoting choice is applied to names and mailboxes alike.
std::vector<Pair> Parse(const std::string& aLine, AddressQuoting aQuote = AddressQuoting::kQuoted) {
  nsParsedAddresses list;
  // The loop below relies on this count, not on the strings, to know where the lists end; a count
  // of 0 or less gives an empty result.
  int n = ParseRfc822Addresses(aLine, list, aQuote, aQuote, AddressScope::kAll);
  std::vector<Pair> out;
  size_t pn = 0, pm = 0;
  for (int i = 0; i < n; i++) {
    Pair p;
    // Assigning from a char pointer stops at the next NUL, so this takes one entry of the packed
    // list. For the names "A\0Bee\0", pn goes 0, 2, 6. An empty name still takes one byte, which
    // keeps the two lists in step.
    p.name = list.names.c_str() + pn;
    p.mailbox = list.mailboxes.c_str() + pm;
    pn += p.name.size() + 1;
    pm += p.mailbox.size() + 1;
    out.push_back(p);
  }
  return out;
}

struct ParseCase {
  const char* name;
  std::string line;
  std::vector<Pair> quoted;
};

// Malformed lines have a fixed result here rather than an error: an unclosed comment swallows the
// address after it, and an unclosed angle leaves "A" as the mailbox. A local part holding a space
// or comma comes back quoted, while a name keeps the quotes it came with.
const ParseCase kParseCases[] = {
    {"name and angle address", "John Doe <jd@example.com>", {{"John Doe", "jd@example.com"}}},
    {"bare mailbox and comment", "jd@example.com (John Doe)", {{"John Doe", "jd@example.com"}}},
    {"comma inside comment", "jd@example.com (Doe, John)", {{"Doe, John", "jd@example.com"}}},
    {"quoted name with comma", "\"Doe, John\" <jd@example.com>", {{"\"Doe, John\"", "jd@example.com"}}},
    {"two addresses", "a@x.org, B <b@y.org>", {{"", "a@x.org"}, {"B", "b@y.org"}}},
    {"leading and repeated commas", " ,, a@x.org ,,, b@y.org ,", {{"", "a@x.org"}, {"", "b@y.org"}}},
    {"empty", "", {}},
    {"only separators", " , , ", {}},
    {"white space collapsed", "John \t  Doe   <jd@x.org>", {{"John Doe", "jd@x.org"}}},
    {"comma inside angle", "A <a,b@x.org>", {{"A", "\"a,b\"@x.org"}}},
    {"group syntax stays in mailbox", "team: a@x.org;", {{"", "\"team: a\"@x.org;"}}},
    {"quoted local part kept", "\"a b\"@x.org", {{"", "\"a b\"@x.org"}}},
    {"space in local part quoted", "<a b@x.org>", {{"", "\"a b\"@x.org"}}},
    {"text after angle joins name", "<a@x.org> trailing", {{" trailing", "a@x.org"}}},
    {"nested comment", "a@x.org (one (two) three)", {{"one (two) three", "a@x.org"}}},
    {"unclosed comment eats the rest", "a@x.org (open, b@y.org", {{"", "a@x.org"}}},
    {"unclosed angle", "A <a@x.org, b@y.org", {{"", "A"}}},
    {"UTF-8 name", "J\xc3\xb6rg <j@x.de>", {{"J\xc3\xb6rg", "j@x.de"}}},
    {"escaped quote in name", "\"a \\\"b\\\"\" <a@x.org>", {{"\"a \\\"b\\\"\"", "a@x.org"}}},
};

TEST(HeaderParser, SplitsNamesAndMailboxes) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    EXPECT_EQ(c.quoted, Parse(c.line));
  }
}

TEST(HeaderParser, UnquotedNames) {
  EXPECT_EQ((std::vector<Pair>{{"Doe, John", "jd@example.com"}}),
            Parse("\"Doe, John\" <jd@example.com>", AddressQuoting::kRaw));
  // Raw names lose the outer quotes and also the backslashes that escaped the inner ones.
  EXPECT_EQ((std::vector<Pair>{{"a \"b\"", "a@x.org"}}), Parse("\"a \\\"b\\\"\" <a@x.org>", AddressQuoting::kRaw));
}

TEST(HeaderParser, NullAndEmpty) {
  nsCOMPtr<nsIMsgHeaderParser> p;
  ASSERT_EQ(NS_OK, NS_NewHeaderParser(getter_AddRefs(p)));
  // Starts at a value the parser would not return here, so the checks below prove that the call
  // wrote it.
  PRInt32 count = 5;
  char* names = nullptr;
  char* boxes = nullptr;
  EXPECT_EQ(NS_OK, p->ParseHeaderAddresses(nullptr, nullptr, &names, &boxes, &count));
  EXPECT_EQ(-1, count);
  EXPECT_EQ(nullptr, names);
  EXPECT_EQ(NS_OK, p->ParseHeaderAddresses(nullptr, "", &names, &boxes, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, boxes);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, p->ExtractHeaderAddressMailboxes(nullptr, "a@b", nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, NS_NewHeaderParser(nullptr));
}

struct Fixture : ::testing::Test {
  void SetUp() override {
    // Must come before do_CreateInstance, which looks the contract ID up among registered
    // components. SetUp runs once for each test, so registering again must also return NS_OK.
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    parser = do_CreateInstance(NS_MSGHEADERPARSER_CONTRACTID);
    ASSERT_TRUE(parser);
  }
  std::string Take(char* s) {
    // Null becomes "<null>", so a test can tell "no string" from an empty one. The copy is made
    // before the original is freed.
    std::string r = s ? s : "<null>";
    NS_Free(s);
    return r;
  }
  nsCOMPtr<nsIMsgHeaderParser> parser;
};

TEST_F(Fixture, PackedLists) {
  char* names = nullptr;
  char* boxes = nullptr;
  PRInt32 count = 0;
  ASSERT_EQ(NS_OK, parser->ParseHeaderAddresses(nullptr, "A <a@x>, b@y (Bee)", &names, &boxes, &count));
  ASSERT_EQ(2, count);
  // Compared by memcmp because a string comparison would stop at the first NUL. The sizes count
  // both terminators: 1+1+3+1 = 6 for the names and 3+1+3+1 = 8 for the mailboxes.
  EXPECT_EQ(0, memcmp(names, "A\0Bee\0", 6));
  EXPECT_EQ(0, memcmp(boxes, "a@x\0b@y\0", 8));
  NS_Free(names);
  NS_Free(boxes);
}

TEST_F(Fixture, Extract) {
  char* out = nullptr;
  EXPECT_EQ(NS_OK, parser->ExtractHeaderAddressMailboxes(nullptr, "A <a@x>, b@y", &out));
  EXPECT_EQ("a@x, b@y", Take(out));
  EXPECT_EQ(NS_OK, parser->ExtractHeaderAddressNames(nullptr, "A <a@x>, b@y", &out));
  // An address without a name is represented by its mailbox.
  EXPECT_EQ("A, b@y", Take(out));
  EXPECT_EQ(NS_OK, parser->ExtractHeaderAddressName(nullptr, "\"Doe, J\" <a@x>, b@y", &out));
  // The single-name call looks at the first address only and returns its name without quotes.
  EXPECT_EQ("Doe, J", Take(out));
  EXPECT_EQ(NS_OK, parser->ExtractHeaderAddressName(nullptr, "b@y", &out));
  EXPECT_EQ("b@y", Take(out));
  EXPECT_EQ(NS_OK, parser->ExtractHeaderAddressName(nullptr, " , ", &out));
  // A list with no address in it still succeeds, but yields null.
  EXPECT_EQ("<null>", Take(out));
  EXPECT_EQ(NS_OK, parser->ExtractHeaderAddressMailboxes(nullptr, "", &out));
  EXPECT_EQ("<null>", Take(out));
}

struct FullCase {
  const char* name;
  const char* display;
  const char* mailbox;
  const char* out;
};

// A space alone does not make a name need quotes, but a comma, period, quote or backslash does,
// and the last two are also escaped. A name already in quotes is not quoted twice. In "@a.b:u v@x"
// the route up to the colon is left alone and only the local part "u v" is quoted. An empty
// mailbox gives null, shown as "<null>".
const FullCase kFullCases[] = {
    {"no name", "", "a@x.org", "a@x.org"},
    {"null name", nullptr, "a@x.org", "a@x.org"},
    {"plain name", "John Doe", "jd@x.org", "John Doe <jd@x.org>"},
    {"comma in name", "Doe, John", "jd@x.org", "\"Doe, John\" <jd@x.org>"},
    {"period in name", "J. Doe", "jd@x.org", "\"J. Doe\" <jd@x.org>"},
    {"space in local part", "", "john doe@x.org", "\"john doe\"@x.org"},
    {"quote in name", "a\"b", "a@x", "\"a\\\"b\" <a@x>"},
    {"backslash in name", "a\\b", "a@x", "\"a\\\\b\" <a@x>"},
    {"already quoted name", "\"A, B\"", "a@x", "\"A, B\" <a@x>"},
    {"empty mailbox", "A", "", "<null>"},
    {"route prefix", "", "@a.b:u v@x", "@a.b:\"u v\"@x"},
};

TEST_F(Fixture, MakeFullAddressString) {
  for (const auto& c : kFullCases) {
    SCOPED_TRACE(c.name);
    char* out = nullptr;
    EXPECT_EQ(NS_OK, parser->MakeFullAddressString(c.display, c.mailbox, &out));
    EXPECT_EQ(c.out, Take(out));
  }
  EXPECT_EQ(NS_ERROR_NULL_POINTER, parser->MakeFullAddressString("a", "b", nullptr));
  PRUnichar* wide = nullptr;
  EXPECT_EQ(NS_OK, parser->MakeFullAddress(u"Doe, J", u"j@x", &wide));
  ASSERT_TRUE(wide);
  EXPECT_EQ(nsString(u"\"Doe, J\" <j@x>"), nsString(wide));
  NS_Free(wide);
}

TEST_F(Fixture, Unquote) {
  char* out = nullptr;
  EXPECT_EQ(NS_OK, parser->UnquotePhraseOrAddr("\"Doe, John\" <j@x>", true, &out));
  // With true, a quoted phrase followed by more text is returned unchanged: without the quotes,
  // its comma would split it into two addresses. With false the quotes go regardless.
  EXPECT_EQ("\"Doe, John\" <j@x>", Take(out));
  EXPECT_EQ(NS_OK, parser->UnquotePhraseOrAddr("\"Doe, John\" <j@x>", false, &out));
  EXPECT_EQ("Doe, John <j@x>", Take(out));
  EXPECT_EQ(NS_OK, parser->UnquotePhraseOrAddr("\"a \\\"b\\\"\"", false, &out));
  EXPECT_EQ("a \"b\"", Take(out));
  EXPECT_EQ(NS_OK, parser->UnquotePhraseOrAddr("plain", true, &out));
  EXPECT_EQ("plain", Take(out));
  // Unfinished quoting must end at the terminator: a lone quote leaves nothing, and in the next
  // case the trailing backslash, with nothing to escape, is dropped.
  EXPECT_EQ(NS_OK, parser->UnquotePhraseOrAddr("\"", true, &out));
  EXPECT_EQ("", Take(out));
  EXPECT_EQ(NS_OK, parser->UnquotePhraseOrAddr("\"x\\", true, &out));
  EXPECT_EQ("x", Take(out));
}

TEST_F(Fixture, RemoveDuplicates) {
  char* out = nullptr;
  EXPECT_EQ(NS_OK, parser->RemoveDuplicateAddresses(nullptr, "A <a@x.org>, B <A@X.ORG>, c@y", nullptr, false, &out));
  // Mailboxes are compared without regard to case or name, and the first one wins, keeping its own
  // name.
  EXPECT_EQ("A <a@x.org>, c@y", Take(out));
  // The third argument lists addresses to leave out as well, so b@y goes although it occurs once.
  EXPECT_EQ(NS_OK, parser->RemoveDuplicateAddresses(nullptr, "a@x, b@y, c@z", "B@Y", false, &out));
  EXPECT_EQ("a@x, c@z", Take(out));
  EXPECT_EQ(NS_OK, parser->RemoveDuplicateAddresses(nullptr, "", "B@Y", false, &out));
  // Empty input gives an empty string and null input gives null, unlike the Extract calls, where
  // empty input gives null.
  EXPECT_EQ("", Take(out));
  EXPECT_EQ(NS_OK, parser->RemoveDuplicateAddresses(nullptr, nullptr, "B@Y", false, &out));
  EXPECT_EQ("<null>", Take(out));
}

TEST_F(Fixture, Reformat) {
  char* out = nullptr;
  EXPECT_EQ(NS_OK, parser->ReformatHeaderAddresses(nullptr, "Doe, John <j@x>", &out));
  EXPECT_EQ("Doe, John <j@x>", Take(out));  // "Doe" is an address of its own
  EXPECT_EQ(NS_OK, parser->ReformatHeaderAddresses(nullptr, "a@x.org,b@y.org", &out));
  EXPECT_EQ("a@x.org, b@y.org", Take(out));
}

// A reformatted list starts in column 10 (after "Reply-To: ") and folds
// with CR LF TAB (column 8) before an address that would end past column
// 76, counting the ", " after it when another follows (and, for a bare
// mailbox, the " <" and ">" it does not get). The fold comes only between
// addresses, so an encoded word in a name is never cut.
TEST_F(Fixture, ReformatWrapsAt76Columns) {
  struct WrapCase {
    const char* name;
    std::vector<std::string> addresses;
  };
  // Builds an address of exactly aLength characters: "N <" and "@x.org>" take 10, so aLength must
  // be at least 10. The lengths in the last case give a first line of 10+30+2+32+2 = 76; the
  // second would reach 8+30+2+35+2 = 77 and so breaks after its first address.
  auto address = [](size_t aLength) { return "N <" + std::string(aLength - 10, 'm') + "@x.org>"; };
  std::vector<WrapCase> cases(4);
  cases[0].name = "plain names";
  cases[1].name = "encoded-word names";
  cases[2].name = "mixed lengths";
  // The first line ends at column 76 with its ", "; the second would end
  // at 77 with the next address and so folds before it.
  cases[3] = {"lines ending at 76 and 77", {address(30), address(32), address(30), address(35), address(20)}};
  for (int i = 0; i < 12; i++) {
    std::string n = std::to_string(i);
    cases[0].addresses.push_back("Person Number " + n + " <person" + n + "@example.com>");
    cases[1].addresses.push_back("=?UTF-8?Q?J=C3=B6rg_M=C3=BCller_" + n + "?= <joerg" + n + "@example.de>");
    // Every third entry is long and the rest are short bare mailboxes, so lines hold different
    // numbers of addresses.
    cases[2].addresses.push_back(i % 3 ? "a" + n + "@x.org" : std::string(30 + i, 'N') + " <n" + n + "@example.org>");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    for (const auto& a : c.addresses) line += (line.empty() ? "" : ", ") + a;
    char* out = nullptr;
    ASSERT_EQ(NS_OK, parser->ReformatHeaderAddresses(nullptr, line.c_str(), &out));
    std::string r = Take(out);

    std::vector<std::string> lines = SplitAtCRLF(r);
    ASSERT_GE(lines.size(), 3u) << r;
    // Unfolded, the list is the addresses joined by ", ": nothing is cut.
    std::string joined;
    for (size_t i = 0; i < lines.size(); i++) {
      if (i > 0) {
        ASSERT_EQ('\t', lines[i][0]) << lines[i];
        // A folded line ends in a bare comma; the line break and tab stand in for the space after
        // it, so one space is put back.
        joined += " " + lines[i].substr(1);
      } else {
        joined += lines[i];
      }
    }
    EXPECT_EQ(line, joined);

    size_t next = 0;  // index of the first address on each line
    for (size_t i = 0; i < lines.size(); i++) {
      SCOPED_TRACE(lines[i]);
      // The text already includes the trailing comma. On later lines the tab is one character but
      // fills 8 columns, hence 8 plus the size less 1.
      size_t endColumn = i == 0 ? 10 + lines[i].size() : 8 + lines[i].size() - 1;
      bool last = i + 1 == lines.size();
      // The added 1 is the space the fold replaced. The first line of the last case ends at column
      // 75 with its comma, so 76 just passes.
      EXPECT_LE(endColumn + (last ? 0 : 1), 76u);  // a folded line's ", " counts
      size_t onLine = 0;
      // Counts the whole addresses on this line, in list order; one cut by a fold would not be
      // found. The break stops before the index passes the end of the list.
      for (size_t pos = 0; (pos = lines[i].find(c.addresses[next + onLine], pos)) != std::string::npos;) {
        pos += c.addresses[next + onLine].size();
        if (++onLine + next == c.addresses.size()) break;
      }
      ASSERT_GT(onLine, 0u);
      next += onLine;
      if (next < c.addresses.size()) {
        // The first address of the next line would not have fitted here.
        const std::string& a = c.addresses[next];
        // A bare mailbox is charged 3 columns for the " <" and ">" it lacks; `more` is the ", "
        // needed when another address follows.
        size_t width = a.size() + (a.back() == '>' ? 0 : 3);
        size_t more = next + 1 < c.addresses.size() ? 2 : 0;
        // Proves that no fold came early. On the second line of the last case, 39+1+35+2 = 77,
        // just over the limit.
        EXPECT_GT(endColumn + 1 + width + more, 76u);
      }
    }
    // The lines together account for all the addresses, none left over.
    EXPECT_EQ(c.addresses.size(), next);
  }
}

TEST_F(Fixture, ReformatUnquoted) {
  PRUnichar* out = nullptr;
  EXPECT_EQ(NS_OK, parser->ReformatUnquotedAddresses(u"a@x.org, b@y.org", &out));
  ASSERT_TRUE(out);
  // Unlike ReformatHeaderAddresses, this joins with a comma and no space.
  EXPECT_EQ(nsString(u"a@x.org,b@y.org"), nsString(out));
  NS_Free(out);
  EXPECT_EQ(NS_OK, parser->ReformatUnquotedAddresses(u"\"Doe, J\" <j@x>, k@y", &out));
  ASSERT_TRUE(out);
  EXPECT_EQ(nsString(u"\"Doe, J\" <j@x>,k@y"), nsString(out));
  NS_Free(out);
}

TEST_F(Fixture, ParseHeadersWithArray) {
  PRUnichar** boxes = nullptr;
  PRUnichar** names = nullptr;
  PRUnichar** fulls = nullptr;
  PRInt32 count = 0;
  ASSERT_EQ(NS_OK, parser->ParseHeadersWithArray(u"\"Doe, J\" <j@x>, =?UTF-8?Q?J=C3=B6rg?= <g@y>, z@z", &boxes,
                                                 &names, &fulls, &count));
  ASSERT_EQ(3, count);
  EXPECT_EQ(nsString(u"j@x"), nsString(boxes[0]));
  EXPECT_EQ(nsString(u"Doe, J"), nsString(names[0]));
  EXPECT_EQ(nsString(u"\"Doe, J\" <j@x>"), nsString(fulls[0]));
  // The names array keeps the encoded word as it came, while the full address beside it is
  // decoded. Likewise "Doe, J" is bare as a name but quoted in its full form.
  EXPECT_EQ(nsString(u"=?UTF-8?Q?J=C3=B6rg?="), nsString(names[1]));
  EXPECT_EQ(nsString(u"J\u00f6rg <g@y>"), nsString(fulls[1]));
  EXPECT_EQ(nsString(u""), nsString(names[2]));
  EXPECT_EQ(nsString(u"z@z"), nsString(fulls[2]));
  // Each array owns `count` strings; the macro frees the strings and then the array itself.
  for (PRUnichar** arr : {boxes, names, fulls}) NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, arr);
}

// Inputs built to make a careless parser quadratic or deep. They run in
// about a second; a quadratic parser would hit the test's time-out.
TEST(HeaderParser, HostileInputsStayLinear) {
  struct Hostile {
    const char* name;
    std::string line;
  };
  std::string many;
  for (int i = 0; i < 100000; i++) many += "\"n" + std::to_string(i) + "\" u" + std::to_string(i) + "@x.org, ";
  std::vector<Hostile> cases = {
      {"100000 addresses with quoted names and no angle", many},
      {"deep comments", std::string(200000, '(') + "a" + std::string(200000, ')')},
      {"many quotes", std::string(400001, '"')},
      {"many angles", std::string(400000, '<')},
      {"10 MB header", std::string(10 << 20, 'a')},
      {"NUL-free junk", std::string(1 << 20, '\\')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nsParsedAddresses list;
    // No result is checked: the case passes if both calls return in time without exhausting the
    // stack.
    ParseRfc822Addresses(c.line, list, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll);
    std::string reformatted;
    ReformatAddressList(c.line, reformatted);
  }
}

}  // namespace
