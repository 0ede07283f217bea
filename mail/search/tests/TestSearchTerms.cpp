/*
 * Checks single search terms: how their text form is parsed and written back, and what verdict
 * they give on headers, dates, sizes, priorities, statuses and tags. Most tests walk a table of
 * cases, build a term with ParseTerm from text such as "subject,is,x", call one matcher and
 * compare the result. The address book tests run against fake books, which a fake manager hands
 * out by URI while counting the requests in gDirectoryLookups. The fixture sets the custom header
 * list before each test, because the numbers of custom header attributes follow from their place
 * in that list.
 */
#include <cstdlib>
#include <cstring>

#include <map>
#include <set>

#include "SearchTestUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsMsgSearchTerm.h"
#include "nsMsgSearchUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// The included stubs must cover the whole interface apart from the nsISupports methods, or
// FakeCard could not be created with new.
class CardStubs : public nsIAbCard {
 public:
#include "nsIAbCard_stubs.inc"
};
// Carries no data. FakeBook returns one to say that it knows an address, and null to say that it
// does not.
class FakeCard final : public CardStubs {
 public:
  NS_DECL_ISUPPORTS

 private:
  // Private, so the object can only go away through Release; a FakeCard on the stack would not
  // compile.
  ~FakeCard() override = default;
};
NS_IMPL_ISUPPORTS(FakeCard, nsIAbCard)

class DirectoryStubs : public nsIAbDirectory {
 public:
#include "nsIAbDirectory_stubs.inc"
};
// Kept apart from DirectoryStubs because only a local book has this interface; FakeRemoteBook does
// without it.
class MDBDirectoryStubs : public nsIAbMDBDirectory {
 public:
#include "nsIAbMDBDirectory_stubs.inc"
};

// A local book that knows the addresses it was given (already lower-cased,
// as the book's own lookup does that).
class FakeBook final : public DirectoryStubs, public MDBDirectoryStubs {
 public:
  NS_DECL_ISUPPORTS
  FakeBook(const std::string& aURI, const std::set<std::string>& aAddresses) : mURI(aURI), mAddresses(aAddresses) {}
  NS_IMETHOD GetURI(nsACString& aURI) override {
    aURI.Assign(mURI.c_str());
    return NS_OK;
  }
  // A miss returns NS_OK too, so the caller has to look at the pointer. On a hit the caller owns
  // one reference.
  NS_IMETHOD CardForEmailAddress(const nsACString& aAddress, nsIAbCard** aCard) override {
    std::string address(aAddress);
    for (auto& c : address) c = char(tolower((unsigned char)c));
    *aCard = nullptr;
    // The new card starts without a reference; this one is the caller's.
    if (mAddresses.count(address)) NS_ADDREF(*aCard = new FakeCard());
    return NS_OK;
  }

 private:
  ~FakeBook() override = default;
  std::string mURI;
  // Entries must be lower-case, because only the address asked for is lowered before the lookup.
  std::set<std::string> mAddresses;
};
// Both interfaces are listed, so a holder of the nsIAbDirectory pointer can query for
// nsIAbMDBDirectory and reach the card lookup.
NS_IMPL_ISUPPORTS(FakeBook, nsIAbDirectory, nsIAbMDBDirectory)

// A directory that is not a local book (a remote one has no card lookup).
class FakeRemoteBook final : public DirectoryStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetURI(nsACString& aURI) override {
    aURI.Assign(kURI);
    return NS_OK;
  }
  static constexpr const char* kURI = "divo-abldapdirectory://ldap.example";

 private:
  ~FakeRemoteBook() override = default;
};
// With nsIAbMDBDirectory left out, a query for it fails; that is what marks this directory as one
// without card lookup.
NS_IMPL_ISUPPORTS(FakeRemoteBook, nsIAbDirectory)

const char kPersonalBook[] = "divo-abmdbdirectory://abook.mab";
const char kCollectedBook[] = "divo-abmdbdirectory://history.mab";
// Counts the GetDirectory calls and is not reset between tests, so a test compares it with a value
// saved earlier.
int gDirectoryLookups = 0;

class ManagerStubs : public nsIAbManager {
 public:
#include "nsIAbManager_stubs.inc"
};
class FakeBookManager final : public ManagerStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDirectory(const nsACString& aURI, nsIAbDirectory** aResult) override {
    // Counted before the URI is examined, so requests for unknown books count as well.
    gDirectoryLookups++;
    *aResult = nullptr;
    std::string uri(aURI);
    // Nothing is cached here: each request makes a new book holding one reference for the caller.
    // If a term asked again for every match, the counter would show it. An unknown URI leaves the
    // result null and returns an error.
    if (uri == kPersonalBook) NS_ADDREF(*aResult = new FakeBook(uri, {"ann@a.example", "bob@b.example"}));
    else if (uri == kCollectedBook) NS_ADDREF(*aResult = new FakeBook(uri, {"carl@c.example"}));
    else if (uri == FakeRemoteBook::kURI) NS_ADDREF(*aResult = new FakeRemoteBook());
    else return NS_ERROR_FAILURE;
    return NS_OK;
  }

 private:
  ~FakeBookManager() override = default;
};
NS_IMPL_ISUPPORTS(FakeBookManager, nsIAbManager)

void RegisterFakeBooks() {
  // Two tests call this function and either may run first or alone, so the flag keeps the class
  // from being registered twice in one process.
  static bool done = false;
  if (done) return;
  done = true;
  static const nsCID kCID = {0x0b6a3e52, 0x7c1d, 0x4e8f, {0x9a, 0x21, 0x5d, 0x3c, 0x6e, 0x70, 0x12, 0x4b}};
  // Code that asks for the address book manager by its contract ID now gets the fake one.
  RegisterFake(kCID, "fake address books", NS_ABMANAGER_CONTRACTID,
               [] { return static_cast<nsISupports*>(new FakeBookManager()); });
}

class SearchTerms : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpSearchComponents();
    // The colon separates two names. Numbering starts at 50, so X-Spam is 50 and x-list is 51. A
    // test that needs another list sets its own, and the next SetUp puts this one back.
    SetCustomHeaders("X-Spam: x-list");
  }
};

// Two words may share one number: "FROM IN AB" and "from" both give 1, so the way back can return
// only "from". A header that is not in the list, like x-other, is still accepted and gets 50.
TEST_F(SearchTerms, AttributeWordsBothWays) {
  struct Case {
    const char* word;
    nsMsgSearchAttribValue id;
    // Null skips the way back, as for the two custom header words.
    const char* back;
  } cases[] = {
      {"subject", 0, "subject"},   {"FROM IN AB", 1, "from"}, {"from", 1, "from"},
      {"to or cc", 8, "to or cc"}, {"tag", 15, "tag"},        {"has attachment status", 46, "has attachment status"},
      {"x-list", 51, nullptr},     {"x-other", 50, nullptr},
  };
  for (const Case& c : cases) {
    // Matches no expected number, so a call that returns NS_OK without writing the id is caught.
    nsMsgSearchAttribValue id = -5;
    EXPECT_EQ(NS_OK, NS_MsgGetAttributeFromString(c.word, &id)) << c.word;
    EXPECT_EQ(c.id, id) << c.word;
    if (c.back) {
      const char* back = nullptr;
      NS_MsgGetStringForAttribute(id, &back);
      EXPECT_STREQ(c.back, back);
    }
  }
  nsMsgSearchAttribValue id;
  // A header field name can hold neither a colon nor a space, so these are refused instead of
  // being taken for an unlisted header.
  EXPECT_EQ(NS_MSG_INVALID_CUSTOM_HEADER, NS_MsgGetAttributeFromString("bad:name", &id));
  EXPECT_EQ(NS_MSG_INVALID_CUSTOM_HEADER, NS_MsgGetAttributeFromString("bad name", &id));
}

// Custom headers have room for 50 numbers, 50 to 99. X-H49 is the fiftieth name and gets 50 + 49 =
// 99; X-H50 would need 100 and yields the overflow error. Looking up "x-h49" also shows that case
// does not matter.
TEST_F(SearchTerms, CustomHeadersBeyondFiftyOverflow) {
  std::string list;
  for (int i = 0; i < 51; i++) list += "X-H" + std::to_string(i) + ":";
  SetCustomHeaders(list.c_str());
  nsMsgSearchAttribValue id;
  EXPECT_EQ(NS_OK, NS_MsgGetAttributeFromString("x-h49", &id));
  EXPECT_EQ(99, id);
  EXPECT_EQ(NS_MSG_ERROR_CUSTOM_HEADERS_OVERFLOW, NS_MsgGetAttributeFromString("X-H50", &id));
}

TEST_F(SearchTerms, OperatorWords) {
  nsMsgSearchOpValue op;
  EXPECT_EQ(NS_OK, NS_MsgGetOperatorFromString("DOESN'T CONTAIN", &op));
  EXPECT_EQ(1, op);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, NS_MsgGetOperatorFromString("matches", &op));
  const char* w;
  // Numbers without a word must give an error instead of some text; 18 lies just past the last
  // operator, 17.
  for (int bad : {11, 12, 15, 18}) EXPECT_EQ(NS_ERROR_INVALID_ARG, NS_MsgGetStringForOperator(bad, &w));
}

// The name stands for a chosen combination and does not list every flag. 0x10003 holds new,
// replied and read, and "new" wins; 0x1003 holds read, replied and forwarded, and the joint word
// wins over both single ones. 0x5 is read plus flagged, for which there is no word, so the result
// is empty.
TEST_F(SearchTerms, StatusWords) {
  struct Case {
    uint32_t flags;
    const char* word;
  } cases[] = {{0x5, ""}, {0x10003, "new"}, {0x1003, "replied and forwarded"}, {0x1, "read"}, {0x4, "flagged"},
               {0x2, "replied"}, {0x1000, "forwarded"}, {0, ""}};
  for (const Case& c : cases) {
    nsCString w;
    NS_MsgGetUntranslatedStatusName(c.flags, w);
    EXPECT_EQ(std::string(c.word), std::string(w)) << c.flags;
  }
  // The joint word gives 0x2 | 0x1000 and leaves out the read bit, although 0x1003 has the same
  // name.
  EXPECT_EQ(0x1002u, NS_MsgGetStatusValueFromName("replied and forwarded"));
  // An unknown word gives 0, there being no separate error result.
  EXPECT_EQ(0u, NS_MsgGetStatusValueFromName("unread"));
}

// The attribute decides whether a value has a string at all, so SetAttrib has to come before
// GetStr or SetStr. Under Size the string is refused; under Subject it can be read and is empty
// until set.
TEST_F(SearchTerms, ValueStringAccess) {
  nsCOMPtr<nsIMsgSearchValue> v = new nsMsgSearchValueImpl();
  v->SetAttrib(nsMsgSearchAttrib::Size);
  nsString s;
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, v->GetStr(s));
  v->SetAttrib(nsMsgSearchAttrib::Subject);
  EXPECT_EQ(NS_OK, v->GetStr(s));
  EXPECT_TRUE(s.IsEmpty());
  v->SetStr(NS_LITERAL_STRING("caf\u00e9"));
  v->ToString(s);
  EXPECT_EQ(NS_LITERAL_STRING("[nsIMsgSearchValue: caf\u00e9]"), s);
  nsCOMPtr<nsIMsgSearchTerm> term = new nsMsgSearchTerm();
  // The test does not look at what SetAttrib returns for 120; what counts is that the term refuses
  // a value with such an attribute.
  v->SetAttrib(120);
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, term->SetValue(v));
}

// One row for the address and string matchers: a term in text form, the raw header text and the
// verdict.
struct MatchCase {
  const char* condition;
  const char* field;  // what the matcher gets
  bool expected;
};

TEST_F(SearchTerms, AddressMatchers) {
  // Negative operators need every address to pass; an empty list passes them.
  MatchCase cases[] = {
      {"to,doesn't contain,x", "", true},
      {"to,contains,x", "", false},
      {"from,contains,boss", "Big Boss <b@corp.example>", true},
      {"from,contains,corp.example", "Big Boss <b@corp.example>", true},
      {"to,doesn't contain,bob", "ann@a.example, bob@b.example", false},
      {"to,isn't,ann@a.example", "ann@a.example, bob@b.example", false},
      {"to,is,bob@b.example", "ann@a.example, bob@b.example", true},
      {"from,contains,J\u00fcrgen", "=?ISO-8859-1?Q?J=FCrgen?= <j@x.example>", true},
      {"from,begins with,=?", "=?bad?Q?broken <j@x.example>", true},
  };
  for (const MatchCase& c : cases) {
    auto term = ParseTerm(c.condition);
    // Ends the whole test, because the lines below would call through a null term.
    ASSERT_TRUE(term) << c.condition;
    // Starts as the wrong answer, so a matcher that returns NS_OK without writing its result fails
    // the check.
    PRBool r = !c.expected;
    EXPECT_EQ(NS_OK, term->MatchRfc822String(c.field, "UTF-8", PR_FALSE, &r)) << c.condition;
    EXPECT_EQ(c.expected, bool(r)) << c.condition << " on " << c.field;
  }
}

// Unlike the negative text operators, "isn't in ab" is met by one address that is not in the book:
// ann and zed give true, ann and bob give false. An empty field fails both operators, and so does
// a directory without card lookup, since neither allows a statement about the address.
TEST_F(SearchTerms, AddressBookTerms) {
  RegisterFakeBooks();
  // Only the addresses are looked up, never the display names.
  const std::string personal = std::string(",is in ab,") + kPersonalBook;
  const std::string notPersonal = std::string(",isn't in ab,") + kPersonalBook;
  struct Case {
    std::string condition;
    const char* field;
    bool expected;
  } cases[] = {
      {"from" + personal, "Ann <ANN@a.example>", true},
      {"from" + notPersonal, "Ann <ann@a.example>", false},
      {"from" + personal, "ann@a.example <zed@z.example>", false},
      {"from" + notPersonal, "zed@z.example", true},
      {"to" + personal, "zed@z.example, bob@b.example", true},
      {"to" + notPersonal, "ann@a.example, zed@z.example", true},
      {"to" + notPersonal, "ann@a.example, bob@b.example", false},
      {"to" + personal, "", false},
      {"to" + notPersonal, "", false},
      {std::string("from,is in ab,") + kCollectedBook, "carl@c.example", true},
      {std::string("from,is in ab,") + FakeRemoteBook::kURI, "ann@a.example", false},
      {std::string("from,isn't in ab,") + FakeRemoteBook::kURI, "ann@a.example", false},
  };
  for (const Case& c : cases) {
    // A new term for each case, so no book found for an earlier one carries over.
    auto term = ParseTerm(c.condition.c_str());
    ASSERT_TRUE(term) << c.condition;
    PRBool r = !c.expected;
    EXPECT_EQ(NS_OK, term->MatchRfc822String(c.field, "UTF-8", PR_FALSE, &r)) << c.condition;
    EXPECT_EQ(c.expected, bool(r)) << c.condition << " on " << c.field;
  }

  // A single address through the RFC 2047 matcher; an empty one is in no book.
  auto term = ParseTerm(("from" + personal).c_str());
  ASSERT_TRUE(term);
  PRBool r = PR_FALSE;
  EXPECT_EQ(NS_OK, term->MatchRfc2047String("bob@b.example", nullptr, PR_FALSE, &r));
  EXPECT_TRUE(r);
  EXPECT_EQ(NS_OK, term->MatchRfc2047String("", nullptr, PR_FALSE, &r));
  EXPECT_FALSE(r);

  // A book that cannot be found is an error, not a miss.
  auto lost = ParseTerm("from,is in ab,divo-abmdbdirectory://gone.mab");
  // Parsing succeeds although no such book exists, because the URI is resolved only when the term
  // is matched. The manager's error then has to reach the caller.
  ASSERT_TRUE(lost);
  EXPECT_TRUE(NS_FAILED(lost->MatchRfc822String("ann@a.example", nullptr, PR_FALSE, &r)));
}

// A term keeps the book it found, to spare a lookup per message, but must drop it when its value
// names another URI. Otherwise ann would still be found after the switch.
TEST_F(SearchTerms, AddressBookFollowsTheTermsValue) {
  RegisterFakeBooks();
  auto term = ParseTerm((std::string("from,is in ab,") + kPersonalBook).c_str());
  ASSERT_TRUE(term);
  const int before = gDirectoryLookups;
  PRBool r = PR_FALSE;
  EXPECT_EQ(NS_OK, term->MatchRfc822String("ann@a.example", nullptr, PR_FALSE, &r));
  EXPECT_TRUE(r);
  EXPECT_EQ(NS_OK, term->MatchRfc822String("bob@b.example", nullptr, PR_FALSE, &r));
  EXPECT_TRUE(r);
  EXPECT_EQ(before + 1, gDirectoryLookups);  // the book is looked up once

  // Pointed at another book, the term asks that one.
  static_cast<nsMsgSearchTerm*>(term.get())->mValue.string.Assign(kCollectedBook);
  // False here proves that the first book is no longer asked, since ann is only in that one.
  EXPECT_EQ(NS_OK, term->MatchRfc822String("ann@a.example", nullptr, PR_FALSE, &r));
  EXPECT_FALSE(r);
  EXPECT_EQ(NS_OK, term->MatchRfc822String("carl@c.example", nullptr, PR_FALSE, &r));
  EXPECT_TRUE(r);
  // Four matches against two books make two lookups.
  EXPECT_EQ(before + 2, gDirectoryLookups);
}

// Case is ignored beyond ASCII too. Quotes shield commas and parentheses in the value and are not
// part of it: "a,b" in quotes searches for a,b. "is empty" takes no value, but its text form keeps
// the second comma.
TEST_F(SearchTerms, StringMatchers) {
  MatchCase cases[] = {
      {"subject,contains,HELLO", "say hello", true},  {"subject,is,Say Hello", "say hello", true},
      {"subject,begins with,say", "say hello", true}, {"subject,ends with,hell", "say hello", false},
      {"subject,is empty,", "", true},                {"subject,is empty,", "x", false},
      {"subject,contains,CAF\u00c9", "caf\u00e9", true},
      {"subject,contains,\"a,b\"", "x a,b y", true},  {"subject,contains,\"(now)\"", "do it (now)", true},
  };
  for (const MatchCase& c : cases) {
    auto term = ParseTerm(c.condition);
    ASSERT_TRUE(term) << c.condition;
    PRBool r = !c.expected;
    EXPECT_EQ(NS_OK, term->MatchRfc2047String(c.field, nullptr, PR_FALSE, &r));
    EXPECT_EQ(c.expected, bool(r)) << c.condition;
  }
}

// Valid UTF-8 is folded and compared 8-bit; its verdicts must be those of
// the folded UTF-16, for every operator, with bad bytes on either side.
TEST_F(SearchTerms, FoldedUtf8MatchesLikeUtf16) {
  // Mixes valid text with broken sequences: a stray byte, a cut-off pair, an overlong form and a
  // surrogate. One literal is split before "b" because a hex escape would otherwise take the b as
  // another digit.
  const char* const texts[] = {"",
                               "Plain ASCII",
                               "Caf\xC3\xA9 Cr\xC3\xA8me",
                               "CAF\xC3\x89",
                               "\xC3\x80\xC3\x9E\xC3\x9F\xC3\x97\xC3\xB7\xC3\xBF",
                               "a\xC3\x97" "b",
                               "\xC3\x90\xC3\x98\xC3\x9D",
                               "x\xF0\x9F\x98\x80y",
                               "\xE2\x82\xAC 5 \xC4\x80",
                               "caf\xE9",
                               "\xC3",
                               "\xC3\x28",
                               "\xC0\xAF",
                               "\xED\xA0\x80",
                               "\xEF\xBF\xBD"};
  // Broken and empty needles are included, since the term's own value may be no valid UTF-8
  // either.
  const char* const needles[] = {"caf\xC3\xA9", "CAF\xC3\x89", "\xC3\x97", "\xC3\xB7", "\xC3\x9F", "\xC3\x9E",
                                 "\xC3\xBE", "\xC3\xB0\xC3\xB8", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\xC4\x81",
                                 "caf", "\xE9", "\xC3", "(", "ASCII", "\xEF\xBF\xBD", ""};
  const char* const ops[] = {"contains", "doesn't contain", "is", "isn't", "begins with", "ends with", "is empty"};
  // Without this count the test would pass even if SetUTF8 never kept an 8-bit form and both sides
  // were compared as UTF-16.
  int narrowChecks = 0;
  for (const char* op : ops) {
    for (const char* needle : needles) {
      const std::string condition = std::string("subject,") + op + "," + needle;
      auto term = ParseTerm(condition.c_str());
      ASSERT_TRUE(term) << condition;
      auto* own = static_cast<nsMsgSearchTerm*>(term.get());
      for (const char* text : texts) {
        nsMsgSearchFolded eightBit, wide;
        eightBit.SetUTF8(text, strlen(text));
        wide.SetWide(NS_ConvertUTF8toUTF16(text));
        if (eightBit.HasNarrow()) narrowChecks++;
        EXPECT_EQ(own->MatchFolded(wide), own->MatchFolded(eightBit)) << condition << " on '" << text << "'";
      }
    }
  }
  EXPECT_GT(narrowChecks, 0);
  // The loop above shows only that both forms agree, not that they are right, so these verdicts
  // are fixed. The multiplication and division signs, \xC3\x97 and \xC3\xB7, lie 0x20 apart like a
  // capital and its small letter, yet must not match each other. The same goes for \xC3\x9F and
  // \xC3\xBF.
  struct {
    const char* condition;
    const char* text;
    bool match;
  } const cases[] = {
      {"subject,contains,caf\xC3\xA9", "CAF\xC3\x89", true},
      {"subject,is,\xC3\xA0\xC3\xBE", "\xC3\x80\xC3\x9E", true},
      {"subject,contains,\xC3\xB7", "a\xC3\x97" "b", false},
      {"subject,contains,\xC3\x9F", "STRASSE \xC3\x9F", true},
      {"subject,contains,\xC3\xBF", "\xC3\x9F", false},
  };
  for (const auto& c : cases) {
    auto term = ParseTerm(c.condition);
    ASSERT_TRUE(term) << c.condition;
    nsMsgSearchFolded text;
    text.SetUTF8(c.text, strlen(c.text));
    // Makes sure that the verdict below comes from the 8-bit comparison.
    EXPECT_TRUE(text.HasNarrow()) << c.text;
    EXPECT_EQ(c.match, static_cast<nsMsgSearchTerm*>(term.get())->MatchFolded(text)) << c.condition;
  }
}

TEST_F(SearchTerms, DatesAroundMidnight) {
  // Days are compared in local time. Berlin is an hour ahead of UTC in early March, so one second
  // past midnight on the 6th is still 23:00:01 on the 5th in UTC, and comparing UTC days would
  // fail. tzset makes the C library take up the new zone, which then stays for the rest of the
  // process.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  auto term = ParseTerm("date,is after,05-Mar-2008");
  ASSERT_TRUE(term);
  PRBool r;
  term->MatchDate(LocalTime(2008, 3, 6, 0, 0, 1), &r);
  EXPECT_TRUE(r);
  term->MatchDate(LocalTime(2008, 3, 5, 23, 0, 0), &r);
  EXPECT_FALSE(r);
  // "is" covers the whole local day, from midnight up to but not including the next midnight.
  auto is = ParseTerm("date,is,05-Mar-2008");
  is->MatchDate(LocalTime(2008, 3, 5, 23, 59, 59), &r);
  EXPECT_TRUE(r);
  is->MatchDate(LocalTime(2008, 3, 6, 0, 0, 0), &r);
  EXPECT_FALSE(r);
  nsCString text;
  is->GetTermAsString(text);
  EXPECT_EQ(std::string("date,is,05-Mar-2008"), std::string(text));
}

TEST_F(SearchTerms, AgeSizeLabelPriorityStatus) {
  const PRTime now = PR_Now();
  // PRTime counts microseconds; the cast makes the multiplication run in 64 bits.
  const PRTime day = PRTime(86400) * PR_USEC_PER_SEC;
  PRBool r;
  // A negative age lies in the future, and "greater" then means further away from now: three days
  // ahead matches -2, one day ahead does not.
  auto future = ParseTerm("age in days,is greater than,-2");
  future->MatchAge(now + 3 * day, &r);
  EXPECT_TRUE(r);
  future->MatchAge(now + day, &r);
  EXPECT_FALSE(r);
  // 30,000 * 86,400 is 2,592,000,000 seconds, while a signed 32-bit number ends at 2,147,483,647.
  auto old = ParseTerm("age in days,is greater than,30000");
  // 30,000 days is past what 32-bit seconds hold: computed in 64 bits.
  old->MatchAge(now - PRTime(30001) * day, &r);
  EXPECT_TRUE(r);
  old->MatchAge(now - day, &r);
  EXPECT_FALSE(r);

  // The value is in units of 1024 bytes, with the remainder dropped: 2047 bytes count as 1 and
  // 2048 as 2. Anything smaller than one unit, even 0 bytes, counts as 1.
  auto size = ParseTerm("size,is,1");
  for (uint32_t bytes : {0u, 1023u, 1024u, 2047u}) {
    size->MatchSize(bytes, &r);
    EXPECT_TRUE(r) << bytes;
  }
  size->MatchSize(2048, &r);
  EXPECT_FALSE(r);

  auto prio = ParseTerm("priority,is higher than,Normal");
  // A message without a priority must not rank above Normal.
  prio->MatchPriority(nsMsgPriority::none, &r);
  EXPECT_FALSE(r);
  prio->MatchPriority(nsMsgPriority::high, &r);
  EXPECT_TRUE(r);

  auto status = ParseTerm("status,is,read");
  // Other flags do not disturb the match: read plus flagged is still read, although that
  // combination has no status name.
  status->MatchStatus(0x1 | 0x4, &r);
  EXPECT_TRUE(r);
  auto notRead = ParseTerm("status,isn't,read");
  notRead->MatchStatus(0x10000, &r);
  EXPECT_TRUE(r);
}

// Parsing turns a label condition into a tag condition, so the term reports Keywords and never the
// label attribute. Label 3 becomes "$label3"; the numbers -38 and 12 are no labels and fall back
// to "$label0".
TEST_F(SearchTerms, LabelsBecomeTags) {
  struct Case {
    const char* condition;
    const char* value;
  } cases[] = {{"label,is,3", "$label3"}, {"label,is,-38", "$label0"}, {"label,is,12", "$label0"}};
  for (const Case& c : cases) {
    auto term = ParseTerm(c.condition);
    ASSERT_TRUE(term);
    nsMsgSearchAttribValue attrib;
    term->GetAttrib(&attrib);
    EXPECT_EQ(nsMsgSearchAttrib::Keywords, attrib);
    EXPECT_EQ(std::string(c.value), std::string(static_cast<nsMsgSearchTerm*>(term.get())->mValue.string));
  }
}

TEST_F(SearchTerms, Keywords) {
  // Keywords outside this list are ignored when matching. "junk $label1" therefore is exactly
  // $label1, and "junk" alone counts as empty. Keywords are compared as whole words, so "homework"
  // does not contain work.
  SetValidTags({"$label1", "$label2", "work"});
  struct Case {
    const char* condition;
    const char* keywords;
    bool expected;
  } cases[] = {
      {"tag,is,$label1", "junk $label1", true},       {"tag,is,$label1", "$label1 $label2", false},
      {"tag,contains,work", "homework", false},       {"tag,contains,work", "home work", true},
      {"tag,doesn't contain,work", "home work", false}, {"tag,isn't,$label1", "$label1 $label2", true},
      {"tag,is empty,", "junk", true},                {"tag,is empty,", "junk work", false},
      {"tag,is,work", "", false},                     {"tag,isn't,work", "", true},
  };
  for (const Case& c : cases) {
    auto term = ParseTerm(c.condition);
    ASSERT_TRUE(term);
    PRBool r = !c.expected;
    term->MatchKeyword(c.keywords, &r);
    EXPECT_EQ(c.expected, bool(r)) << c.condition << " on '" << c.keywords << "'";
  }
}

// Compares the first output with the second, not with the input, so the writer is free to quote
// differently as long as its own text parses back to the same term. The quoted values hold a
// comma, parentheses or a leading space, which would be lost or misread without quotes.
TEST_F(SearchTerms, TextFormRoundTrip) {
  const char* texts[] = {"subject,contains,\"urgent (now)\"", "\"x-list\",is,dev", "status,is,replied",
                         "priority,is lower than,Low", "size,is greater than,100", "from,contains,\"a,b\"",
                         "subject,is,\" lead\"", "ALL"};
  for (const char* t : texts) {
    auto term = ParseTerm(t);
    ASSERT_TRUE(term) << t;
    nsCString out;
    ASSERT_EQ(NS_OK, term->GetTermAsString(out));
    auto again = ParseTerm(out.get());
    ASSERT_TRUE(again) << out.get();
    nsCString out2;
    again->GetTermAsString(out2);
    EXPECT_EQ(std::string(out), std::string(out2)) << t;
  }
  nsresult rv;
  // A failed parse gives a null term and leaves the reason in rv. "subject" alone lacks an
  // operator, while "ALL" above stands by itself.
  EXPECT_FALSE(ParseTerm("subject", &rv));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, rv);
  EXPECT_FALSE(ParseTerm("subject,matches,x", &rv));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, rv);
  nsCOMPtr<nsIMsgSearchTerm> t = new nsMsgSearchTerm();
  t->SetAttrib(0);
  // This operator has no word, so such a term can only be made through the setters, and writing it
  // as text must fail.
  t->SetOp(nsMsgSearchOp::Op11);
  nsCString out;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, t->GetTermAsString(out));
}

// Measures no time; a search whose cost grew with the square of the input would show as a test
// that hardly ends.
TEST_F(SearchTerms, HugeInputsStayLinear) {
  std::string subject(10 * 1024 * 1024, 'a');
  auto term = ParseTerm("subject,contains,needle");
  PRBool r = PR_TRUE;
  EXPECT_EQ(NS_OK, term->MatchRfc2047String(subject.c_str(), nullptr, PR_FALSE, &r));
  EXPECT_FALSE(r);
  std::string to;
  // The negative operator can succeed only after all 100,000 addresses were checked, so there is
  // no early way out.
  for (int i = 0; i < 100000; i++) to += "u" + std::to_string(i) + "@example.org, ";
  auto neg = ParseTerm("to,doesn't contain,nobody");
  EXPECT_EQ(NS_OK, neg->MatchRfc822String(to.c_str(), nullptr, PR_FALSE, &r));
  EXPECT_TRUE(r);
  // 40,000 characters exceed 32,767, the most a signed 16-bit length can hold, so a value cut or
  // miscounted there would show.
  std::string longValue = "subject,contains," + std::string(40000, 'z');
  auto big = ParseTerm(longValue.c_str());
  ASSERT_TRUE(big);
  EXPECT_EQ(40000u, static_cast<nsMsgSearchTerm*>(big.get())->mValue.string.Length());
}

}  // namespace
