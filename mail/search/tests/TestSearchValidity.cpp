/*
 * Checks the validity tables, which say for each search scope which operators an attribute offers,
 * against a hand-written copy, and checks that terms are accepted or refused by them. Tables()
 * holds the expected rows, kOps turns their abbreviations into numbers, and the fixture fetches
 * the real tables from the manager. The manager keeps a table once it is built, so tests share the
 * same objects. Custom header rows are brought up to date in GetTable, so the preference has to be
 * set before the table is fetched.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SearchTestUtils.h"
#include "nsIMsgSearchValidity.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "nsMsgSearchAdapter.h"
#include "nsServiceManagerUtils.h"

namespace {

// Operator abbreviations as the tables are usually written.
const std::map<std::string, int32_t> kOps = {
    {"C", 0},   {"DC", 1},  {"Is", 2},  {"Isnt", 3}, {"IE", 4},  {"IB", 5},   {"IA", 6},   {"IH", 7},
    {"IL", 8},  {"BW", 9},  {"EW", 10}, {"op11", 11}, {"GT", 13}, {"LT", 14}, {"AB", 16}, {"NAB", 17}};

// Each attribute in the row offers each of its operators.
struct Row {
  std::vector<int32_t> attribs;
  std::vector<std::string> ops;
};

// Must be complete: a pair that is not listed is expected not to be offered.
struct Expected {
  int32_t scope;
  // The attribute whose operators the table returns when asked for attribute -1.
  int32_t defaultAttrib;
  std::vector<Row> rows;
};

// Both ends are included. Range(17, 32, {22}) gives 15 numbers: 16 less the one skipped.
std::vector<int32_t> Range(int32_t aFirst, int32_t aLast, std::set<int32_t> aSkip = {}) {
  std::vector<int32_t> out;
  for (int32_t a = aFirst; a <= aLast; a++)
    if (!aSkip.count(a)) out.push_back(a);
  return out;
}

const std::vector<std::string> kDirOps = {"C", "DC", "Is", "Isnt", "BW", "EW", "op11"};

// Scopes 6 and 9 are absent because they have no table. Scopes that look alike differ in single
// cells: scope 0 offers "Is" for attribute 13 and scope 3 does not, and attribute 49 has six
// operators in scope 1 but four in scope 0.
std::vector<Expected> Tables() {
  return {
      {0,
       0,
       {{{0}, {"C", "DC", "Is", "Isnt", "BW", "EW"}},
        {{1, 6, 7}, {"C", "DC", "Is", "Isnt", "BW", "EW", "AB", "NAB"}},
        {{8}, {"C", "DC", "BW", "EW", "AB", "NAB"}},
        {{2}, {"C", "DC", "Is", "Isnt"}},
        {{3}, {"Is", "Isnt", "IB", "IA"}},
        {{4}, {"Is", "IH", "IL"}},
        {{5, 44, 46, 47}, {"Is", "Isnt"}},
        {{11, 13, 45}, {"Is", "GT", "LT"}},
        {{15}, {"C", "DC", "Is", "Isnt", "IE"}},
        {{49}, {"C", "Is", "BW", "EW"}}}},
      {1,
       0,
       {{{0}, {"C", "DC", "Is", "Isnt", "BW", "EW"}},
        {{1, 6, 7}, {"C", "DC", "Is", "Isnt", "BW", "EW", "AB", "NAB"}},
        {{8}, {"C", "DC", "BW", "EW", "AB", "NAB"}},
        {{2}, {"C", "DC", "Is", "Isnt"}},
        {{3}, {"Is", "Isnt", "IB", "IA"}},
        {{4}, {"Is", "IH", "IL"}},
        {{5}, {"Is", "Isnt"}},
        {{11, 13}, {"Is", "GT", "LT"}},
        {{15}, {"C", "DC", "Is", "Isnt", "IE"}},
        {{49}, {"C", "DC", "Is", "Isnt", "BW", "EW"}}}},
      {2,
       0,
       {{{0, 1, 2, 6, 7, 8, 15}, {"C", "DC"}},
        {{3}, {"Is", "Isnt", "IB", "IA"}},
        {{5}, {"Is", "Isnt"}},
        {{11}, {"Is", "GT", "LT"}},
        {{13}, {"GT", "LT"}},
        {{49}, {"C", "Is", "BW", "EW"}}}},
      {3,
       0,
       {{{0}, {"C", "DC", "Is", "Isnt", "BW", "EW"}},
        {{1, 6, 7}, {"C", "DC", "Is", "Isnt", "BW", "EW", "AB", "NAB"}},
        {{8}, {"C", "DC", "BW", "EW", "AB", "NAB"}},
        {{3}, {"Is", "Isnt", "IB", "IA"}},
        {{4}, {"Is", "IH", "IL"}},
        {{5}, {"Is", "Isnt"}},
        {{11}, {"Is", "GT", "LT"}},
        {{13}, {"GT", "LT"}},
        {{15}, {"C", "DC", "Is", "Isnt", "IE"}},
        {{49}, {"C", "Is", "BW", "EW"}}}},
      {4,
       0,
       {{{0, 1, 49}, {"C", "Is", "BW", "EW"}},
        {{2}, {"C", "DC", "Is", "Isnt"}},
        {{3}, {"Is", "Isnt", "IA"}},
        {{5}, {"Is", "Isnt"}},
        {{11}, {"Is", "GT", "LT"}}}},
      {5, 0, {{{0, 1}, {"C", "Is", "BW", "EW"}}}},
      {7, 16, {{Range(16, 32), kDirOps}}},
      {8, 16, {{Range(16, 32), kDirOps}}},
      {10,
       0,
       {{{0}, {"C", "DC", "Is", "Isnt", "BW", "EW"}},
        {{1}, {"C", "DC", "Is", "Isnt", "BW", "EW", "AB", "NAB"}},
        {{3}, {"Is", "Isnt", "IB", "IA"}}}},
      {11, 17, {{Range(17, 32, {22}), kDirOps}}},
      {12, 17, {{Range(17, 32, {22}), kDirOps}}},
  };
}

class SearchValidity : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpSearchComponents();
    // Clears the list before a table is fetched, or header rows from an earlier setting would
    // appear as unexpected cells.
    SetCustomHeaders(nullptr);
    manager = do_GetService(NS_MSGSEARCHVALIDITYMANAGER_CONTRACTID);
    ASSERT_TRUE(manager);
  }
  void TearDown() override { SetCustomHeaders(nullptr); }
  // On failure this only records the error and returns null, so a caller that goes on to use the
  // table may have to check it.
  nsCOMPtr<nsIMsgSearchValidityTable> Table(int32_t aScope) {
    nsCOMPtr<nsIMsgSearchValidityTable> t;
    EXPECT_EQ(NS_OK, manager->GetTable(aScope, getter_AddRefs(t)));
    return t;
  }
  std::vector<int32_t> Operators(nsIMsgSearchValidityTable* aTable, int32_t aAttrib) {
    // A value that is no valid answer: the call must write the count even when there are no
    // operators.
    uint32_t count = 99;
    nsMsgSearchOpValue* ops = nullptr;
    EXPECT_EQ(NS_OK, aTable->GetAvailableOperators(aAttrib, &count, &ops));
    std::vector<int32_t> out(ops, ops + count);
    // The array belongs to the caller, who copies it and then frees it with the XPCOM allocator.
    NS_Free(ops);
    return out;
  }
  nsresult Validate(int32_t aScope, std::vector<std::pair<int32_t, int32_t>> aPairs) {
    nsCOMPtr<nsISupportsArray> terms;
    NS_NewISupportsArray(getter_AddRefs(terms));
    for (auto [attrib, op] : aPairs) {
      // Any valid text will do here, as attribute and operator are replaced at once. This way
      // pairs can be tested that no text form could express, such as operator 18 or attribute -2.
      nsCOMPtr<nsIMsgSearchTerm> term = ParseTerm("subject,contains,x");
      term->SetAttrib(attrib);
      term->SetOp(op);
      terms->AppendElement(term);
    }
    return Table(aScope)->ValidateTerms(terms);
  }
  nsCOMPtr<nsIMsgSearchValidityManager> manager;
};

// Reads all 100 * 18 = 1,800 cells of each table, so an operator offered by mistake is found as
// well as a missing one.
TEST_F(SearchValidity, EveryTableCellByCell) {
  for (const Expected& e : Tables()) {
    SCOPED_TRACE("scope " + std::to_string(e.scope));
    std::set<std::pair<int32_t, int32_t>> offered;
    for (const Row& r : e.rows)
      for (int32_t a : r.attribs)
        for (const std::string& op : r.ops) offered.insert({a, kOps.at(op)});
    nsCOMPtr<nsIMsgSearchValidityTable> t = Table(e.scope);
    ASSERT_TRUE(t);
    for (int32_t a = 0; a < 100; a++) {
      for (int32_t op = 0; op < 18; op++) {
        // 7 is neither PR_TRUE nor PR_FALSE, so a getter that leaves its result unwritten shows up
        // in the hidden check, and in the others where the cell should be off.
        PRBool avail = 7, enabled = 7, hidden = 7;
        t->GetAvailable(a, op, &avail);
        t->GetEnabled(a, op, &enabled);
        t->GetValidButNotShown(a, op, &hidden);
        bool want = offered.count({a, op}) > 0;
        // Offline news accepts "is before" on dates without offering it.
        bool wantEnabled = want || (e.scope == 4 && a == 3 && op == 5);
        EXPECT_EQ(want, bool(avail)) << a << "," << op;
        EXPECT_EQ(wantEnabled, bool(enabled)) << a << "," << op;
        EXPECT_EQ(PR_FALSE, hidden) << a << "," << op;
      }
    }
    EXPECT_EQ(Operators(t, e.defaultAttrib), Operators(t, -1)) << "the default attribute";
    // An attribute counts once however many operators it has. The set is also sorted, so the table
    // must list its attributes in ascending order.
    std::set<int32_t> attribs;
    for (auto [a, op] : offered) attribs.insert(a);
    int32_t num = -1;
    t->GetNumAvailAttribs(&num);
    EXPECT_EQ(int32_t(attribs.size()), num);
    uint32_t count = 0;
    nsMsgSearchAttribValue* list = nullptr;
    ASSERT_EQ(NS_OK, t->GetAvailableAttributes(&count, &list));
    EXPECT_EQ(std::vector<int32_t>(attribs.begin(), attribs.end()), std::vector<int32_t>(list, list + count));
    NS_Free(list);
  }
}

TEST_F(SearchValidity, ScopeTypesWithoutTable) {
  // 6 and 9 are gaps between scopes that have tables; the others lie outside their range. The
  // table pointer must stay null along with the error.
  for (int32_t scope : {6, 9, 13, -1, 100}) {
    nsCOMPtr<nsIMsgSearchValidityTable> t;
    EXPECT_EQ(nsresult(0x80550012), manager->GetTable(scope, getter_AddRefs(t))) << scope;
    EXPECT_FALSE(t);
  }
  EXPECT_EQ(NS_ERROR_NULL_POINTER, manager->GetTable(0, nullptr));
  // Built once, kept.
  EXPECT_EQ(Table(2).get(), Table(2).get());
}

TEST_F(SearchValidity, CustomHeaderRowsFollowThePreference) {
  // Two names fill rows 50 and 51 with contains, doesn't contain, is and isn't; the rows from 52
  // up must stay empty.
  SetCustomHeaders("X-Spam: X-List");
  const std::vector<int32_t> four = {0, 1, 2, 3};
  for (int32_t scope : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(scope);
    nsCOMPtr<nsIMsgSearchValidityTable> t = Table(scope);
    PRBool avail = PR_FALSE;
    for (int32_t a : {50, 51}) {
      for (int32_t op : four) {
        t->GetAvailable(a, op, &avail);
        EXPECT_TRUE(avail) << a << "," << op;
        t->GetEnabled(a, op, &avail);
        EXPECT_TRUE(avail) << a << "," << op;
      }
    }
    for (int32_t a = 52; a < 100; a++) {
      for (int32_t op = 0; op < 18; op++) {
        t->GetAvailable(a, op, &avail);
        EXPECT_FALSE(avail) << a;
      }
    }
  }
  // The table for scope 0 already exists and has these rows, so fetching it again has to remove
  // them, not just skip adding new ones.
  SetCustomHeaders(nullptr);
  nsCOMPtr<nsIMsgSearchValidityTable> t = Table(0);
  PRBool avail = PR_TRUE;
  t->GetAvailable(50, 0, &avail);
  EXPECT_FALSE(avail) << "cleared at the next GetTable";
  // News-server tables carry no custom-header rows.
  SetCustomHeaders("X-Spam");
  Table(5)->GetAvailable(50, 0, &avail);
  EXPECT_FALSE(avail);
}

// Attributes 75 and 100 have no row of their own and get the operators of row 49: C, Is, BW and
// EW, or 0, 2, 9 and 10. The value -1 stands for the default attribute, here 0, while -2 gets an
// empty list.
TEST_F(SearchValidity, OperatorsOfRowsAboveTheTable) {
  nsCOMPtr<nsIMsgSearchValidityTable> t = Table(0);
  EXPECT_EQ(std::vector<int32_t>({0, 2, 9, 10}), Operators(t, 75)) << "row 49";
  EXPECT_EQ(std::vector<int32_t>({0, 2, 9, 10}), Operators(t, 100));
  EXPECT_EQ(std::vector<int32_t>({0, 1, 2, 3, 9, 10}), Operators(t, -1));
  EXPECT_TRUE(Operators(t, -2).empty());
}

// One bad pair is enough to refuse the whole list: in the case with three, only the last, operator
// 9 on attribute 47, is not offered. What counts is whether a pair is offered; being enabled does
// not suffice. An empty list is valid, a null one is an error.
TEST_F(SearchValidity, ValidatingTerms) {
  struct Case {
    int32_t scope;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    nsresult rv;
  } cases[] = {
      {1, {{47, 2}}, nsresult(0x80550011)},        // no junk status in local filters
      {0, {{47, 2}}, NS_OK},                       // but in local searches
      {2, {{13, 2}}, nsresult(0x80550011)},        // IMAP size only > and <
      {2, {{13, 13}}, NS_OK},
      {4, {{3, 5}}, nsresult(0x80550011)},         // enabled, not offered
      {0, {{0, 0}, {13, 2}, {47, 9}}, nsresult(0x80550011)},
      {0, {{100, 0}}, nsresult(0x80550011)},       // outside the table
      {0, {{-2, 0}}, nsresult(0x80550011)},
      {0, {{0, 18}}, nsresult(0x80550011)},
      {0, {{0, -1}}, nsresult(0x80550011)},
      {0, {}, NS_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rv, Validate(c.scope, c.pairs)) << c.scope;
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, Table(0)->ValidateTerms(nullptr));
}

// The setters return NS_OK but store nothing, and the getters answer false. In a table stored row
// by row, 18 operators each, the pair {0, 18} would land on {1, 0} without a range check.
TEST_F(SearchValidity, PairsOutsideTheTableAreIgnored) {
  nsCOMPtr<nsIMsgSearchValidityTable> t = Table(5);
  for (auto [a, op] : std::vector<std::pair<int32_t, int32_t>>{{100, 0}, {-2, 0}, {0, 18}, {1000000, 1000000}}) {
    EXPECT_EQ(NS_OK, t->SetAvailable(a, op, PR_TRUE));
    EXPECT_EQ(NS_OK, t->SetEnabled(a, op, PR_TRUE));
    // Starts as true, so the getter has to write false itself.
    PRBool flag = PR_TRUE;
    t->GetAvailable(a, op, &flag);
    EXPECT_FALSE(flag);
    t->GetEnabled(a, op, &flag);
    EXPECT_FALSE(flag);
  }
  int32_t num = 0;
  t->GetNumAvailAttribs(&num);
  // Scope 5 offers attributes 0 and 1; a higher count would mean that one of the writes above got
  // through.
  EXPECT_EQ(2, num);
}

// The offline adapter validates its terms against its table.
TEST_F(SearchValidity, OfflineAdaptersValidateThroughTheTables) {
  // The same date condition passes in scope 0 and fails in scope 4, where the pair is enabled but
  // not offered.
  struct Case {
    int32_t scope;
    const char* condition;
    nsresult rv;
  } cases[] = {{0, "junk status,is,2", NS_OK},
               {4, "junk status,is,2", nsresult(0x80550011)},
               {4, "date,is before,01-Jan-2000", nsresult(0x80550011)},
               {0, "date,is before,01-Jan-2000", NS_OK}};
  for (const Case& c : cases) {
    nsCOMPtr<nsISupportsArray> terms;
    NS_NewISupportsArray(getter_AddRefs(terms));
    terms->AppendElement(ParseTerm(c.condition));
    // Session and folder are null, since checking the terms needs only the scope number.
    nsCOMPtr<nsMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(nullptr, c.scope, nullptr);
    EXPECT_EQ(c.rv, scope->InitializeAdapter(terms)) << c.condition;
  }
}

}  // namespace
