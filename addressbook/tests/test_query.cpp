// Query strings, expressions and the engine over a directory of cards.
#include "AbTestUtils.h"
#include "nsAbDirProperty.h"
#include "nsAbQuery.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIAbDirectoryQuery.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"

namespace {

// A directory of fixed cards and children.
class FixedDirectory final : public nsAbDirProperty {
 public:
  // Enumeration follows this order, and so do the addresses in an expected result.
  std::vector<nsCOMPtr<nsIAbCard>> mCards;
  std::vector<nsCOMPtr<nsIAbDirectory>> mChildren;
  // The enumerator is built from the vector at each call, so a test may add cards between two
  // queries.
  NS_IMETHOD GetChildCards(nsISimpleEnumerator** aResult) override {
    std::vector<nsCOMPtr<nsISupports>> items;
    for (auto& c : mCards) items.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(c)));
    return NS_NewArrayEnumerator(aResult, items);
  }
  NS_IMETHOD GetChildNodes(nsISimpleEnumerator** aResult) override {
    std::vector<nsCOMPtr<nsISupports>> items;
    for (auto& c : mChildren) items.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(c)));
    return NS_NewArrayEnumerator(aResult, items);
  }

 private:
  // Private because the object is reference counted: it goes away through Release, and a local
  // variable of this type will not compile.
  ~FixedDirectory() override = default;
};

// Joins the addresses of found cards with commas, in the order they are reported, and keeps the
// last result code. It never clears itself, so a second query on the same collector adds to the
// first one's text.
class Collector final : public nsIAbDirSearchListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnSearchFinished(int32_t aResult, const nsAString&) override {
    mResult = aResult;
    return NS_OK;
  }
  NS_IMETHOD OnSearchFoundCard(nsIAbCard* aCard) override {
    nsString email;
    aCard->GetPrimaryEmail(email);
    mFound += (mFound.empty() ? "" : ",") + AbUTF8(email);
    return NS_OK;
  }
  int32_t mResult = 0;
  std::string mFound;

 private:
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIAbDirSearchListener)

class AbQuery : public AbTest {
 protected:
  // Parses the query, runs it through a new proxy and returns the addresses found. A query that
  // does not parse gives "<parse>", so it cannot pass for one that found nothing. The collector is
  // read as soon as DoQuery returns, so the search must be finished by then. The default limit of
  // -1 means no limit.
  std::string Run(nsIAbDirectory* aDir, const char* aQuery, int32_t aLimit = -1, int32_t* aResult = nullptr,
                  bool aSub = false) {
    nsCOMPtr<nsIAbBooleanExpression> expression;
    if (NS_FAILED(ConvertQueryStringToExpression(aQuery, getter_AddRefs(expression)))) return "<parse>";
    nsCOMPtr<nsIAbDirectoryQueryArguments> args = do_CreateInstance(NS_ABDIRECTORYQUERYARGUMENTS_CONTRACTID);
    args->SetExpression(expression);
    args->SetQuerySubDirectories(aSub);
    nsCOMPtr<nsIAbDirectoryQueryProxy> proxy = do_CreateInstance(NS_ABDIRECTORYQUERYPROXY_CONTRACTID);
    proxy->Initiate();
    Collector* collector = new Collector();
    // A new Collector has a reference count of zero. Without this reference, the last Release
    // during the query would delete it before its result is read.
    nsCOMPtr<nsIAbDirSearchListener> hold(collector);
    // Any value but zero would do: the check after DoQuery shows that the call has written the
    // context.
    int32_t context = 7;
    EXPECT_EQ(NS_OK, proxy->DoQuery(aDir, args, collector, aLimit, 0, &context));
    EXPECT_EQ(0, context);
    if (aResult) *aResult = collector->mResult;
    return collector->mFound;
  }
  nsCOMPtr<nsIAbCard> Card(const char* aEmail, const char* aFirst, const char* aDisplay) {
    nsCOMPtr<nsIAbCard> c = AbNewCard(aFirst, "", aEmail);
    c->SetDisplayName(AbUTF16(aDisplay));
    return c;
  }
};

struct ParseCase {
  const char* query;
  bool ok;
};

TEST_F(AbQuery, Grammar) {
  // Spaces, the case of the operator and a comma after the value are accepted, but a fourth field
  // is not: "(a,=,b,)" parses and "(a,=,b,c)" fails. An operator needs at least one operand, a
  // condition needs a known comparison, and nothing may follow the closing bracket.
  const ParseCase cases[] = {
      {"(and(PrimaryEmail,c,smith)(DisplayName,bw,J))", true},
      {"(or (PrimaryEmail, =, x))", true},
      {"(NOT(a,=,b))", true},
      {"(a,=,b,)", true},
      {"(a,=,b)", true},
      {"(and)", false},
      {"()", false},
      {"(and())", false},
      {"(x,zz,y)", false},
      {"(a,=,b,c)", false},
      {"(a,=,b))", false},
      {"(a,,b)", false},
      {"", false},
      {"(xor(a,=,b))", false},
      {"(and(a,=,b)", false},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIAbBooleanExpression> e;
    nsresult rv = ConvertQueryStringToExpression(c.query, getter_AddRefs(e));
    EXPECT_EQ(c.ok, NS_SUCCEEDED(rv)) << c.query;
    if (!c.ok) {
      EXPECT_EQ(NS_ERROR_FAILURE, rv) << c.query;
    }
  }
}

TEST_F(AbQuery, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // Builds a balanced query, for example "(not(not(a,=,b)))" for depth 2, so the depth is the one
  // thing that can make it fail.
  auto nested = [](int aDepth) {
    std::string q;
    for (int i = 0; i < aDepth; i++) q += "(not";
    q += "(a,=,b)";
    for (int i = 0; i < aDepth; i++) q += ")";
    return q;
  };
  nsCOMPtr<nsIAbBooleanExpression> e;
  // The limit lies somewhere from 200 to 299 wrapped levels; the last call shows that a very long
  // input is stopped by that limit too.
  EXPECT_EQ(NS_OK, ConvertQueryStringToExpression(nested(200).c_str(), getter_AddRefs(e)));
  EXPECT_EQ(NS_ERROR_FAILURE, ConvertQueryStringToExpression(nested(300).c_str(), getter_AddRefs(e)));
  EXPECT_EQ(NS_ERROR_FAILURE, ConvertQueryStringToExpression(nested(100000).c_str(), getter_AddRefs(e)));
}

TEST_F(AbQuery, ValuesAreUnescapedAndSpacesDropped) {
  nsCOMPtr<nsIAbBooleanExpression> e;
  // Spaces must be dropped before escapes are decoded. Then "a%20b" keeps its space and "a b"
  // becomes "ab"; in the reverse order both would end as "ab".
  ASSERT_EQ(NS_OK, ConvertQueryStringToExpression("(and(DisplayName,=,a%20b)(Notes,=,a b))", getter_AddRefs(e)));
  nsCOMPtr<nsIMutableArray> operands;
  e->GetExpressions(getter_AddRefs(operands));
  const char* expected[] = {"a b", "ab"};
  for (uint32_t i = 0; i < 2; i++) {
    nsCOMPtr<nsIAbBooleanConditionString> cond;
    operands->QueryElementAt(i, NS_GET_IID(nsIAbBooleanConditionString), getter_AddRefs(cond));
    ASSERT_TRUE(cond);
    PRUnichar* value = nullptr;
    cond->GetValue(&value);
    EXPECT_EQ(expected[i], AbUTF8(nsString(value)));
    // The getter returns an allocated copy that the caller frees.
    NS_Free(value);
  }
}

TEST_F(AbQuery, ConditionsOverCards) {
  nsCOMPtr<FixedDirectory> dir = new FixedDirectory();
  // Jane has no display name and Bob no first name, which gives the conditions empty values to
  // meet.
  dir->mCards = {Card("john.smith@x.org", "John", "John Smith"), Card("jane@x.org", "Jane", ""),
                 Card("bob@y.org", "", "Bob")};
  struct {
    const char* query;
    const char* found;
  } cases[] = {
      {"(PrimaryEmail,c,SMITH)", "john.smith@x.org"},
      {"(PrimaryEmail,!c,x.org)", "bob@y.org"},
      {"(FirstName,=,jane)", "jane@x.org"},
      {"(FirstName,!=,jane)", "john.smith@x.org"},  // an empty value matches nothing but "does not exist"
      {"(PrimaryEmail,bw,J)", "john.smith@x.org,jane@x.org"},
      {"(PrimaryEmail,ew,Y.ORG)", "bob@y.org"},
      {"(FirstName,lt,jo)", "jane@x.org"},
      {"(FirstName,gt,jane)", "john.smith@x.org"},
      {"(DisplayName,~=,Bob)", ""},
      {"(DisplayName,regex,.*)", ""},
      {"(or(FirstName,=,John)(DisplayName,=,bob))", "john.smith@x.org,bob@y.org"},
      {"(not(PrimaryEmail,c,x.org))", "bob@y.org"},
      {"(card:nsIAbCard,=,x)", ""},
  };
  // For "(FirstName,lt,jo)", jane sorts before jo and john after it, and Bob's empty name is left
  // out, so Jane alone is found. The "~=" and "regex" rows expect an empty string and not
  // "<parse>": both are valid in a query but match no card.
  for (const auto& c : cases) EXPECT_EQ(c.found, Run(dir, c.query)) << c.query;

  // Built by hand: the two types with no query-string token.
  nsCOMPtr<nsIAbBooleanConditionString> cond = do_CreateInstance(NS_BOOLEANCONDITIONSTRING_CONTRACTID);
  cond->SetName("DisplayName");
  // Jane is the one card with an empty display name, so an empty value counts as one that does not
  // exist.
  cond->SetCondition(kAbCondDoesNotExist);
  cond->SetValue(u"");
  nsCOMPtr<nsIAbBooleanExpression> expr = do_CreateInstance(NS_BOOLEANEXPRESSION_CONTRACTID);
  nsCOMPtr<nsIMutableArray> ops;
  expr->GetExpressions(getter_AddRefs(ops));
  ops->AppendElement(cond, PR_FALSE);
  nsCOMPtr<nsIAbDirectoryQueryArguments> args = do_CreateInstance(NS_ABDIRECTORYQUERYARGUMENTS_CONTRACTID);
  args->SetExpression(expr);
  nsCOMPtr<nsIAbDirectoryQueryProxy> proxy = do_CreateInstance(NS_ABDIRECTORYQUERYPROXY_CONTRACTID);
  proxy->Initiate();
  Collector* collector = new Collector();
  nsCOMPtr<nsIAbDirSearchListener> hold(collector);
  int32_t context = 0;
  proxy->DoQuery(dir, args, collector, -1, 0, &context);
  EXPECT_EQ("jane@x.org", collector->mFound);
  // The expression holds this same condition object, so changing it changes the query without
  // building the arguments again.
  cond->SetName("card:nsIAbCard");
  cond->SetCondition(kAbCondExists);
  // The collector appends, so the first query's address must be cleared.
  collector->mFound.clear();
  proxy->DoQuery(dir, args, collector, -1, 0, &context);
  EXPECT_EQ("john.smith@x.org,jane@x.org,bob@y.org", collector->mFound);
}

TEST_F(AbQuery, LimitsFailuresAndSubDirectories) {
  nsCOMPtr<FixedDirectory> dir = new FixedDirectory();
  for (int i = 0; i < 10; i++) dir->mCards.push_back(Card(("m" + std::to_string(i) + "@x").c_str(), "M", ""));
  int32_t result = 0;
  // Cards are taken in directory order, so a limit of 2 ends the search after m0 and m1.
  EXPECT_EQ("m0@x,m1@x", Run(dir, "(FirstName,=,M)", 2, &result));
  EXPECT_EQ(kAbQuerySuccess, result);
  // A limit of zero finds nothing, and that is a success.
  EXPECT_EQ("", Run(dir, "(FirstName,=,M)", 0, &result));
  EXPECT_EQ(kAbQuerySuccess, result);
  // An unknown property ends the query after what was found.
  nsCOMPtr<FixedDirectory> mixed = new FixedDirectory();
  mixed->mCards = {Card("a@x", "M", "")};
  // The first operand is already true, so "or" never reaches the unknown property. In the "and"
  // below, the second operand has to be evaluated, and the query ends in an error.
  EXPECT_EQ("a@x", Run(mixed, "(or(FirstName,=,M)(NoSuchProperty,=,z))", -1, &result));
  EXPECT_EQ(kAbQuerySuccess, result);
  EXPECT_EQ("", Run(mixed, "(and(FirstName,=,M)(NoSuchProperty,=,z))", -1, &result));
  EXPECT_EQ(kAbQueryError, result);
  // Two operands under "not" get through the parser; the fault is reported when a card is tested.
  EXPECT_EQ("", Run(mixed, "(not(FirstName,=,M)(FirstName,=,N))", -1, &result));
  EXPECT_EQ(kAbQueryError, result);
  nsCOMPtr<FixedDirectory> child = new FixedDirectory();
  child->mCards = {Card("child@x", "M", "")};
  mixed->mChildren.push_back(nsCOMPtr<nsIAbDirectory>(child.get()));
  EXPECT_EQ("a@x", Run(mixed, "(FirstName,=,M)", -1, &result, false));
  // The directory's own cards come before those of its children.
  EXPECT_EQ("a@x,child@x", Run(mixed, "(FirstName,=,M)", -1, &result, true));
}

}  // namespace
