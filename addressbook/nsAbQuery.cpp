/*
 * Turns the query part of a directory URI into a tree of expressions and conditions, and runs such
 * a tree against the cards of a directory. Text goes through ConvertQueryStringToExpression, which
 * drives a recursive parser; the tree is then put into the query arguments and handed to DoQuery
 * on the proxy. The engine tests cards one at a time, reports matches to the listener as it finds
 * them and descends into child directories on request. Initiate must be called on the proxy before
 * any query. The resource class at the end splits a URI into path and query.
 */
#include "nsAbQuery.h"

#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsISimpleEnumerator.h"
#include "nsITextToSubURI.h"
#include "nsMemory.h"

// Deeper nesting than this is refused rather than recursed into.
static const int kMaxQueryDepth = 256;

NS_IMPL_ISUPPORTS(nsAbBooleanConditionString, nsIAbBooleanConditionString)

NS_IMETHODIMP nsAbBooleanConditionString::GetCondition(int32_t* aCondition) {
  NS_ENSURE_ARG_POINTER(aCondition);
  *aCondition = mCondition;
  return NS_OK;
}
NS_IMETHODIMP nsAbBooleanConditionString::SetCondition(int32_t aCondition) {
  mCondition = aCondition;
  return NS_OK;
}
// An empty name comes back as null with a success code, unlike GetValue, which gives an empty
// string. Both buffers belong to the caller.
NS_IMETHODIMP nsAbBooleanConditionString::GetName(char** aName) {
  NS_ENSURE_ARG_POINTER(aName);
  *aName = mName.IsEmpty() ? nullptr : ToNewCString(mName);
  return NS_OK;
}
NS_IMETHODIMP nsAbBooleanConditionString::SetName(const char* aName) {
  NS_ENSURE_ARG_POINTER(aName);
  mName.Assign(aName);
  return NS_OK;
}
NS_IMETHODIMP nsAbBooleanConditionString::GetValue(PRUnichar** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = ToNewUnicode(mValue);
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}
NS_IMETHODIMP nsAbBooleanConditionString::SetValue(const PRUnichar* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  mValue.Assign(aValue);
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsAbBooleanExpression, nsIAbBooleanExpression)

NS_IMETHODIMP nsAbBooleanExpression::GetOperation(int32_t* aOperation) {
  NS_ENSURE_ARG_POINTER(aOperation);
  *aOperation = mOperation;
  return NS_OK;
}
NS_IMETHODIMP nsAbBooleanExpression::SetOperation(int32_t aOperation) {
  mOperation = aOperation;
  return NS_OK;
}
// Creates the array on first use and hands out the live array, not a copy.
// ConvertQueryStringToExpression relies on this when it appends an operand to what it gets back.
NS_IMETHODIMP nsAbBooleanExpression::GetExpressions(nsIMutableArray** aExpressions) {
  NS_ENSURE_ARG_POINTER(aExpressions);
  if (!mExpressions) {
    mExpressions = do_CreateInstance(NS_ARRAY_CONTRACTID);
    if (!mExpressions) return NS_ERROR_OUT_OF_MEMORY;
  }
  NS_ADDREF(*aExpressions = mExpressions);
  return NS_OK;
}
// The array is shared with the caller, so later changes to it also change this expression.
NS_IMETHODIMP nsAbBooleanExpression::SetExpressions(nsIMutableArray* aExpressions) {
  NS_ENSURE_ARG_POINTER(aExpressions);
  mExpressions = aExpressions;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsAbDirectoryQueryArguments, nsIAbDirectoryQueryArguments)

NS_IMETHODIMP nsAbDirectoryQueryArguments::GetExpression(nsISupports** aExpression) {
  NS_ENSURE_ARG_POINTER(aExpression);
  NS_IF_ADDREF(*aExpression = mExpression);
  return NS_OK;
}
// Any object is accepted here, but the engine asks it for nsIAbBooleanExpression. A bare condition
// must therefore be wrapped in an expression first, or the query ends with an error at the first
// card.
NS_IMETHODIMP nsAbDirectoryQueryArguments::SetExpression(nsISupports* aExpression) {
  mExpression = aExpression;
  return NS_OK;
}
NS_IMETHODIMP nsAbDirectoryQueryArguments::GetQuerySubDirectories(PRBool* aQuery) {
  NS_ENSURE_ARG_POINTER(aQuery);
  *aQuery = mQuerySubDirectories;
  return NS_OK;
}
NS_IMETHODIMP nsAbDirectoryQueryArguments::SetQuerySubDirectories(PRBool aQuery) {
  mQuerySubDirectories = aQuery;
  return NS_OK;
}
NS_IMETHODIMP nsAbDirectoryQueryArguments::GetTypeSpecificArg(nsISupports** aArg) {
  NS_ENSURE_ARG_POINTER(aArg);
  NS_IF_ADDREF(*aArg = mTypeSpecificArg);
  return NS_OK;
}
NS_IMETHODIMP nsAbDirectoryQueryArguments::SetTypeSpecificArg(nsISupports* aArg) {
  mTypeSpecificArg = aArg;
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Query strings.

namespace {
struct ConditionToken {
  const char* token;
  int32_t type;
};
// Tokens are matched without regard to case. The "exists" and "does not exist" conditions have no
// token, so a query string can't express them; they come from expressions built in code.
const ConditionToken kConditionTokens[] = {{"c", kAbCondContains},      {"!c", kAbCondDoesNotContain},
                                           {"=", kAbCondIs},            {"!=", kAbCondIsNot},
                                           {"bw", kAbCondBeginsWith},   {"ew", kAbCondEndsWith},
                                           {"lt", kAbCondLessThan},     {"gt", kAbCondGreaterThan},
                                           {"~=", kAbCondSoundsLike},   {"regex", kAbCondRegExp}};

// A recursive-descent parser whose cursor, mPos, is shared by all levels of the recursion. Each
// successful ParseExpression leaves it just past the closing parenthesis of what it read.
class QueryParser {
 public:
  explicit QueryParser(const nsCString& aText) : mText(aText) {}

  // Reads either an operator with nested operands or a single condition. In
  // "(and(FirstName,c,Ann)(LastName,=,Lee))" the outer call reads "and", calls itself twice for
  // the two conditions and then expects the last ")". The caller owns the result.
  nsresult ParseExpression(nsISupports** aResult, int aDepth) {
    *aResult = nullptr;
    // The outermost call has depth 0, so 257 levels pass and the next one is refused before it can
    // use more stack.
    if (aDepth > kMaxQueryDepth) return NS_ERROR_FAILURE;
    if (mPos >= mText.size() || mText[mPos] != '(') return NS_ERROR_FAILURE;
    size_t start = ++mPos;
    // The first parenthesis after the opening one tells the two forms apart: "(" means an operator
    // came before it, ")" means the text between is a condition. Nothing in between, as in "()",
    // is an error.
    size_t bracket = mText.find_first_of("()", start);
    if (bracket == nsCString::npos || bracket == start) return NS_ERROR_FAILURE;
    nsresult rv;
    if (mText[bracket] == '(') {
      nsCString name(mText, start, bracket - start);
      int32_t op;
      if (EqualsIgnoreCase(name, nsCString("and"))) op = kAbOpAnd;
      else if (EqualsIgnoreCase(name, nsCString("or"))) op = kAbOpOr;
      else if (EqualsIgnoreCase(name, nsCString("not"))) op = kAbOpNot;
      else return NS_ERROR_FAILURE;
      nsCOMPtr<nsIAbBooleanExpression> expression = do_CreateInstance(NS_BOOLEANEXPRESSION_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      expression->SetOperation(op);
      nsCOMPtr<nsIMutableArray> operands = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
      if (NS_FAILED(rv) || !operands) return NS_ERROR_OUT_OF_MEMORY;
      mPos = bracket;
      // The cursor is on "(" when the loop starts, so an operator has at least one operand. A
      // "not" with two operands is let through here and refused later by MatchExpression.
      while (mPos < mText.size() && mText[mPos] == '(') {
        nsCOMPtr<nsISupports> operand;
        rv = ParseExpression(getter_AddRefs(operand), aDepth + 1);
        if (NS_FAILED(rv)) return rv;
        // PR_FALSE asks the array for a strong reference, which keeps the operand alive after the
        // local pointer goes.
        operands->AppendElement(operand, PR_FALSE);
      }
      if (mPos >= mText.size() || mText[mPos] != ')') return NS_ERROR_FAILURE;
      expression->SetExpressions(operands);
      mPos++;
      // Ownership moves through a raw pointer of the exact type, which then converts to the
      // nsISupports pointer the caller asked for.
      nsIAbBooleanExpression* raw = nullptr;
      expression.forget(&raw);
      *aResult = raw;
      return NS_OK;
    }
    // A condition: name, token, value.
    nsCString fields[3];
    size_t field = 0, p = start;
    for (; p < bracket; p++) {
      if (mText[p] == ',') {
        // The third comma makes field 3. It is accepted as the last character, as in
        // "(LastName,=,Lee,)", while "(LastName,=,Lee,x)" is refused.
        if (++field >= 3) {
          if (p + 1 == bracket) break;  // trailing comma after the value
          return NS_ERROR_FAILURE;
        }
        continue;
      }
      fields[field].push_back(mText[p]);
    }
    int32_t type = -1;
    for (const auto& t : kConditionTokens)
      if (EqualsIgnoreCase(fields[1], nsCString(t.token))) type = t.type;
    // This also catches a condition with too few parts: "(LastName)" leaves the token empty, and
    // no table entry matches that. "(LastName,=)" passes, with an empty value.
    if (type < 0) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIAbBooleanConditionString> condition =
        do_CreateInstance(NS_BOOLEANCONDITIONSTRING_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    condition->SetCondition(type);
    nsCOMPtr<nsITextToSubURI> unescaper = do_GetService(NS_TEXTTOSUBURI_CONTRACTID);
    nsString name, value;
    // Unescaping comes after the split, so a comma or parenthesis in a value must be written as
    // %2C, %28 or %29 to be taken as text. Without the converter service the raw text is used
    // undecoded.
    if (unescaper) {
      PRUnichar* out = nullptr;
      unescaper->UnEscapeAndConvert("UTF-8", fields[0].get(), &out);
      name.Assign(out ? out : u"");
      NS_Free(out);
      out = nullptr;
      unescaper->UnEscapeAndConvert("UTF-8", fields[2].get(), &out);
      value.Assign(out ? out : u"");
      NS_Free(out);
      condition->SetName(NS_ConvertUTF16toUTF8(name).get());
    } else {
      condition->SetName(fields[0].get());
      CopyUTF8toUTF16(fields[2], value);
    }
    condition->SetValue(value.get());
    mPos = bracket + 1;
    nsIAbBooleanConditionString* raw = nullptr;
    condition.forget(&raw);
    *aResult = raw;
    return NS_OK;
  }

  bool AtEnd() const { return mPos == mText.size(); }

 private:
  // A reference, not a copy: the text must outlive the parser and stay unchanged while it runs.
  const nsCString& mText;
  size_t mPos = 0;
};
}  // namespace

nsresult ConvertQueryStringToExpression(const char* aQueryString, nsIAbBooleanExpression** aExpression) {
  NS_ENSURE_ARG_POINTER(aQueryString);
  NS_ENSURE_ARG_POINTER(aExpression);
  *aExpression = nullptr;
  nsCString text(aQueryString);
  // Raw white space may be used freely for layout. A space that belongs to a value has to be
  // written as %20, which survives this step and is decoded by the parser.
  text.StripChars(" \t\n\r\f\v");
  QueryParser parser(text);
  nsCOMPtr<nsISupports> parsed;
  nsresult rv = parser.ParseExpression(getter_AddRefs(parsed), 0);
  if (NS_FAILED(rv)) return rv;
  // Text after the first complete expression is an error, so "(a,c,b)(d,c,e)" is refused and needs
  // an operator around it.
  if (!parser.AtEnd()) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIAbBooleanExpression> expression = do_QueryInterface(parsed);
  if (!expression) {
    // A lone condition: the same as an "and" of that one condition.
    expression = do_CreateInstance(NS_BOOLEANEXPRESSION_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMutableArray> operands;
    rv = expression->GetExpressions(getter_AddRefs(operands));
    if (NS_FAILED(rv)) return rv;
    operands->AppendElement(parsed, PR_FALSE);
  }
  expression.forget(aExpression);
  return NS_OK;
}

// ---------------------------------------------------------------------------
// The engine.

namespace {

// Tests one condition against one property of the card. Failing to read the property is an error
// that ends the query, not a mismatch.
nsresult MatchCondition(nsIAbBooleanConditionString* aCondition, nsIAbCard* aCard, bool* aResult) {
  *aResult = false;
  int32_t type = 0;
  aCondition->GetCondition(&type);
  char* rawName = nullptr;
  aCondition->GetName(&rawName);
  nsCString name(rawName ? rawName : "");
  NS_Free(rawName);
  // This name stands for the card itself, which is there by definition, so "exists" matches and
  // any other condition type does not.
  if (name.EqualsLiteral("card:nsIAbCard")) {
    *aResult = type == kAbCondExists;
    return NS_OK;
  }
  PRUnichar* rawValue = nullptr;
  nsresult rv = aCard->GetCardValue(name.get(), &rawValue);
  if (NS_FAILED(rv)) return rv;
  nsString value(rawValue ? rawValue : u"");
  NS_Free(rawValue);
  // For an empty property the one condition that holds is "does not exist". "Is not Ann" and "does
  // not contain Ann" thus fail on a card with no first name.
  if (value.IsEmpty()) {
    *aResult = type == kAbCondDoesNotExist;
    return NS_OK;
  }
  PRUnichar* rawWanted = nullptr;
  aCondition->GetValue(&rawWanted);
  nsString wanted(rawWanted ? rawWanted : u"");
  NS_Free(rawWanted);
  // Lower-cased copies serve the substring, prefix and suffix tests; the ordering and equality
  // tests use a comparison that ignores case itself.
  nsString lowValue(value), lowWanted(wanted);
  ToLowerCase(lowValue);
  ToLowerCase(lowWanted);
  switch (type) {
    case kAbCondExists: *aResult = true; break;
    case kAbCondDoesNotExist: *aResult = false; break;
    case kAbCondContains: *aResult = lowValue.find(lowWanted) != nsString::npos; break;
    case kAbCondDoesNotContain: *aResult = lowValue.find(lowWanted) == nsString::npos; break;
    case kAbCondIs: *aResult = CompareIgnoreCase(value, wanted) == 0; break;
    case kAbCondIsNot: *aResult = CompareIgnoreCase(value, wanted) != 0; break;
    case kAbCondBeginsWith: *aResult = StringBeginsWith(lowValue, lowWanted); break;
    case kAbCondEndsWith: *aResult = StringEndsWith(lowValue, lowWanted); break;
    // Order is by text, not by number: a value of 10 is less than 9, because the character 1 sorts
    // before 9.
    case kAbCondLessThan: *aResult = CompareIgnoreCase(value, wanted) < 0; break;
    case kAbCondGreaterThan: *aResult = CompareIgnoreCase(value, wanted) > 0; break;
    default: *aResult = false; break;
  }
  return NS_OK;
}

nsresult MatchExpression(nsIAbBooleanExpression* aExpression, nsIAbCard* aCard, bool* aResult, int aDepth) {
  *aResult = false;
  // Expressions built by hand are held to the parser's depth too.
  if (aDepth > kMaxQueryDepth) return NS_ERROR_FAILURE;
  int32_t op = 0;
  aExpression->GetOperation(&op);
  nsCOMPtr<nsIMutableArray> operands;
  nsresult rv = aExpression->GetExpressions(getter_AddRefs(operands));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  operands->GetLength(&count);
  // Refused outright, because "not" has no defined meaning for several operands.
  if (op == kAbOpNot && count > 1) return NS_ERROR_FAILURE;
  bool result = false;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupports> item;
    operands->QueryElementAt(i, NS_GET_IID(nsISupports), getter_AddRefs(item));
    // An operand is either a condition or a nested expression; one that is neither makes the query
    // fail.
    nsCOMPtr<nsIAbBooleanConditionString> condition = do_QueryInterface(item);
    nsCOMPtr<nsIAbBooleanExpression> sub = do_QueryInterface(item);
    bool value = false;
    if (condition) rv = MatchCondition(condition, aCard, &value);
    else if (sub) rv = MatchExpression(sub, aCard, &value, aDepth + 1);
    else rv = NS_ERROR_FAILURE;
    if (NS_FAILED(rv)) return rv;
    // The last operand tested decides. "And" over true, false, true stops at the second with
    // false; "or" over false, true stops at the second with true; "not" flips its one operand.
    // With no operands the result stays false, whatever the operator.
    result = value;
    if (op == kAbOpAnd && !value) break;
    if (op == kAbOpOr && value) break;
    if (op == kAbOpNot) result = !value;
  }
  *aResult = result;
  return NS_OK;
}

// Searches synchronously: by the time DoQuery returns, the matches and the closing
// OnSearchFinished have been delivered. That is why StopQuery has nothing to stop and the context
// ID is just 0.
class nsAbDirectoryQuery final : public nsIAbDirectoryQuery {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD DoQuery(nsIAbDirectory* aDirectory, nsIAbDirectoryQueryArguments* aArguments,
                     nsIAbDirSearchListener* aListener, int32_t aResultLimit, int32_t aTimeOut,
                     int32_t* aContextID) override {
    NS_ENSURE_ARG_POINTER(aDirectory);
    NS_ENSURE_ARG_POINTER(aArguments);
    // One counter is shared by the whole walk, so the limit covers child directories too. A limit
    // of 0 finds nothing, while a negative one counts away from zero and so does not cut the
    // search short.
    int32_t remaining = aResultLimit;
    nsresult rv = Query(aDirectory, aArguments, aListener, &remaining);
    // A failed search is reported to the listener as kAbQueryError; the return value is whatever
    // the listener gives back.
    nsresult result = aListener ? aListener->OnSearchFinished(NS_FAILED(rv) ? kAbQueryError : kAbQuerySuccess,
                                                              nsString())
                                : NS_OK;
    if (aContextID) *aContextID = 0;
    return result;
  }
  NS_IMETHOD StopQuery(int32_t) override { return NS_OK; }

 private:
  ~nsAbDirectoryQuery() = default;

  // Goes through the directory's own cards first, then through its children depth first. Matches
  // are not checked for duplicates, so a card listed both by a book and by one of its lists can be
  // reported twice and counts twice against the limit.
  nsresult Query(nsIAbDirectory* aDirectory, nsIAbDirectoryQueryArguments* aArguments,
                 nsIAbDirSearchListener* aListener, int32_t* aRemaining) {
    if (*aRemaining == 0) return NS_OK;
    nsCOMPtr<nsISimpleEnumerator> cards;
    nsresult rv = aDirectory->GetChildCards(getter_AddRefs(cards));
    // A directory that doesn't implement card listing may still have children worth searching, so
    // that one error is let pass with cards left null.
    if (NS_FAILED(rv) && rv != NS_ERROR_NOT_IMPLEMENTED) return rv;
    PRBool more = PR_FALSE;
    while (cards && NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      rv = cards->GetNext(getter_AddRefs(item));
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
      if (!card) continue;
      nsCOMPtr<nsISupports> raw;
      aArguments->GetExpression(getter_AddRefs(raw));
      nsCOMPtr<nsIAbBooleanExpression> expression = do_QueryInterface(raw, &rv);
      if (!expression) return NS_FAILED(rv) ? rv : NS_ERROR_NO_INTERFACE;
      bool matches = false;
      rv = MatchExpression(expression, card, &matches, 0);
      if (NS_FAILED(rv)) return rv;
      if (!matches) continue;
      (*aRemaining)--;
      if (aListener) {
        // The listener can end the search early by returning a failure.
        rv = aListener->OnSearchFoundCard(card);
        if (NS_FAILED(rv)) return rv;
      }
      if (*aRemaining == 0) return NS_OK;
    }
    PRBool subDirectories = PR_FALSE;
    aArguments->GetQuerySubDirectories(&subDirectories);
    if (!subDirectories || *aRemaining == 0) return NS_OK;
    nsCOMPtr<nsISimpleEnumerator> children;
    rv = aDirectory->GetChildNodes(getter_AddRefs(children));
    // Failing to list the children is taken as having none, so matches found so far still end in
    // success.
    if (NS_FAILED(rv) || !children) return NS_OK;
    while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(children->GetNext(getter_AddRefs(item)))) break;
      nsCOMPtr<nsIAbDirectory> child = do_QueryInterface(item);
      if (!child) continue;
      rv = Query(child, aArguments, aListener, aRemaining);
      if (NS_FAILED(rv)) return rv;
    }
    return NS_OK;
  }
};
NS_IMPL_ISUPPORTS(nsAbDirectoryQuery, nsIAbDirectoryQuery)
}  // namespace

// The proxy also answers as a plain nsIAbDirectoryQuery, so it can stand wherever a query is
// expected.
NS_IMPL_ISUPPORTS(nsAbDirectoryQueryProxy, nsIAbDirectoryQueryProxy, nsIAbDirectoryQuery)

NS_IMETHODIMP nsAbDirectoryQueryProxy::Initiate() {
  // Repeated calls keep the first query object. Until the first call, DoQuery and StopQuery fail
  // with NS_ERROR_NOT_INITIALIZED.
  if (!mInitiated) {
    mDirectoryQuery = new nsAbDirectoryQuery();
    mInitiated = true;
  }
  return NS_OK;
}

NS_IMETHODIMP nsAbDirectoryQueryProxy::DoQuery(nsIAbDirectory* aDirectory, nsIAbDirectoryQueryArguments* aArguments,
                                               nsIAbDirSearchListener* aListener, int32_t aResultLimit,
                                               int32_t aTimeOut, int32_t* aContextID) {
  NS_ENSURE_TRUE(mDirectoryQuery, NS_ERROR_NOT_INITIALIZED);
  return mDirectoryQuery->DoQuery(aDirectory, aArguments, aListener, aResultLimit, aTimeOut, aContextID);
}

NS_IMETHODIMP nsAbDirectoryQueryProxy::StopQuery(int32_t aContextID) {
  NS_ENSURE_TRUE(mDirectoryQuery, NS_ERROR_NOT_INITIALIZED);
  return mDirectoryQuery->StopQuery(aContextID);
}

// ---------------------------------------------------------------------------

NS_IMETHODIMP nsAbDirRDFResource::Init(const char* aURI) {
  nsresult rv = nsRDFResource::Init(aURI);
  if (NS_FAILED(rv)) return rv;
  mURINoQuery.Assign(aURI);
  mIsValidURI = true;
  int32_t query = mURINoQuery.FindChar('?');
  int32_t scheme = mURINoQuery.Find("://");
  // Without "://" the whole string is taken as the path. The 3 skips the separator itself.
  mPath = scheme == kNotFound ? mURINoQuery : Substring(mURINoQuery, size_t(scheme) + 3);
  // A question mark with nothing after it does not make a query URI, and it stays in both the path
  // and mURINoQuery.
  if (query != kNotFound && size_t(query) + 1 < mURINoQuery.size()) {
    // The query must be copied out before the next line cuts it off the string it is read from.
    mQueryString = Substring(mURINoQuery, size_t(query) + 1);
    mURINoQuery.Truncate(size_t(query));
    int32_t pathQuery = mPath.FindChar('?');
    if (pathQuery != kNotFound) mPath.Truncate(size_t(pathQuery));
    mIsQueryURI = true;
  } else {
    mIsQueryURI = false;
  }
  return NS_OK;
}
