/*
 * Turns search terms into the text of one IMAP SEARCH command and passes matching headers back to
 * the search session. ValidateTerms has Encode choose one charset for the whole command, translate
 * each term with EncodeTerm and join the pieces with AppendTree, along the and/or tree the offline
 * matcher uses. The result is kept in mEncoding, from which GetEncoding hands out copies, so
 * ValidateTerms has to succeed first. Pieces are glued together without a separator, so each one
 * begins with a blank of its own.
 */
#include "nsMsgSearchOnlineMail.h"

#include <cstdio>
#include <map>

#include "nsMemory.h"
#include "nsMsgI18N.h"
#include "nsIMsgDBHdr.h"
#include "prtime.h"

NS_IMPL_ADDREF_INHERITED(nsMsgSearchOnlineMail, nsMsgSearchAdapter)
NS_IMPL_RELEASE_INHERITED(nsMsgSearchOnlineMail, nsMsgSearchAdapter)
NS_INTERFACE_MAP_BEGIN(nsMsgSearchOnlineMail)
  NS_INTERFACE_MAP_ENTRY(nsIMsgSearchServerAdapter)
NS_INTERFACE_MAP_END_INHERITING(nsMsgSearchAdapter)

namespace {

// Keys that take a value end in a blank because the value is appended straight after them. NOT,
// OR, HEADER and UNDELETED have none, since what follows them starts with its own blank.
const char kSentBefore[] = " SENTBEFORE ";
const char kBody[] = " BODY ";
const char kCc[] = " CC ";
const char kFrom[] = " FROM ";
const char kNot[] = " NOT";
const char kUndeleted[] = " UNDELETED";
const char kOr[] = " OR";
const char kSentSince[] = " SENTSINCE ";
const char kSubject[] = " SUBJECT ";
const char kTo[] = " TO ";
const char kHeader[] = " HEADER";
const char kText[] = " TEXT ";
const char kKeyword[] = " KEYWORD ";
const char kSentOn[] = " SENTON ";
const char kSeen[] = " SEEN ";
const char kAnswered[] = " ANSWERED ";
const char kUnseen[] = " UNSEEN ";
const char kUnanswered[] = " UNANSWERED ";
const char kCharset[] = " CHARSET ";
const char kSmaller[] = " SMALLER ";
const char kLarger[] = " LARGER ";
const char kNew[] = " NEW ";
const char kOld[] = " OLD SEEN ";
const char kFlagged[] = " FLAGGED ";
const char kUnflagged[] = " UNFLAGGED ";

// PRTime counts microseconds, so a day is 86,400,000,000; the cast keeps the product in 64 bits,
// as it does not fit in 32.
const PRTime kDay = PRTime(86400) * PR_USEC_PER_SEC;

bool IsStringAttrib(nsMsgSearchAttribValue a) {
  using namespace nsMsgSearchAttrib;
  return a == Subject || a == Sender || a == Body || a == To || a == CC || a == ToOrCC || a == AnyText ||
         a == Keywords || (a >= CustomHeader0 && a < kNumMsgSearchAttributes);
}

// Attributes whose values are not text, so they never decide the charset.
bool SkippedForAscii(nsMsgSearchAttribValue a) {
  using namespace nsMsgSearchAttrib;
  return a == Date || a == Priority || a == MsgStatus || a == Attrib10 || a == AgeInDays || a == Attrib12 ||
         a == Size || a == JunkPercent || a == JunkStatus;
}

bool IsAscii(const nsAString& aText) {
  for (const PRUnichar* p = aText.BeginReading(); p < aText.EndReading(); ++p)
    if (*p > 0x7F) return false;
  return true;
}

// RFC 3501 atom characters: what a keyword may be made of.
bool IsAtom(const nsACString& aText) {
  // The loop below would accept an empty string, but an atom needs at least one character.
  if (aText.IsEmpty()) return false;
  for (const char* p = aText.BeginReading(); p < aText.EndReading(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
      case '(':
      case ')':
      case '{':
      case '%':
      case '*':
      case '"':
      case '\\':
      case ']':
        return false;
      default:
        break;
    }
  }
  return true;
}

// A header name as SEARCH quotes it: printable ASCII without the quote,
// the backslash or the colon.
bool IsHeaderName(const nsACString& aName) {
  // An empty name passes this loop, so EncodeTerm rejects it beforehand.
  for (const char* p = aName.BeginReading(); p < aName.EndReading(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == ':') return false;
  }
  return true;
}

// A string value: quoted, with the quote and backslash escaped, while
// every byte fits a quoted string; otherwise a literal, which carries any
// byte but NUL as it is.
nsresult AppendValue(const nsACString& aValue, bool aQuote, nsACString& aOut) {
  // EncodeTerm relies on this error to refuse a term whose text was empty or could not be
  // converted.
  if (aValue.IsEmpty()) return NS_ERROR_NULL_POINTER;
  bool literal = false;
  for (const char* p = aValue.BeginReading(); p < aValue.EndReading(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) return NS_ERROR_INVALID_ARG;
    // The loop goes on after the first such byte, because a NUL later in the value must still be
    // found.
    if (c == '\r' || c == '\n' || c >= 0x80) literal = true;
  }
  if (literal) {
    aOut.Append('{');
    // The count is in bytes of the converted text, not characters: é in UTF-8 gives {2}. A wrong
    // count would make the server misread the rest of the command.
    aOut.AppendInt(int64_t(aValue.Length()));
    aOut.AppendLiteral("}\r\n");
    aOut.Append(aValue);
    return NS_OK;
  }
  // Keywords are what comes unquoted, and EncodeTerm has already checked them with IsAtom.
  if (!aQuote) {
    aOut.Append(aValue);
    return NS_OK;
  }
  aOut.Append('"');
  for (const char* p = aValue.BeginReading(); p < aValue.EndReading(); ++p) {
    if (*p == '\\' || *p == '"') aOut.Append('\\');
    aOut.Append(*p);
  }
  aOut.Append('"');
  return NS_OK;
}

// "%d-%b-%Y" in local time with the English month names, whatever the
// process's locale.
void AppendDate(PRTime aTime, nsACString& aOut) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // PR_ExplodeTime counts months from 0, which matches the table: 5 March 2024 gives 05-Mar-2024.
  PRExplodedTime t;
  PR_ExplodeTime(aTime, PR_LocalTimeParameters, &t);
  char buf[32];
  snprintf(buf, sizeof buf, "%02d-%s-%04d", int(t.tm_mday), kMonths[t.tm_month % 12], int(t.tm_year));
  aOut.Append(buf);
}

// Joins the leaves' encodings: AND by juxtaposition, OR as "(OR a b)",
// and an AND below an OR in parentheses of its own, since OR takes
// exactly two keys.
void AppendTree(nsMsgSearchExprNode* aRoot, nsACString& aOut) {
  // One entry for each node on the path being written; the vector replaces recursion, so a deep
  // tree does not use up the call stack. The stage is 0 before the left child, 1 before the right
  // one and 2 after that.
  struct Item {
    nsMsgSearchExprNode* node;
    int stage;
    bool grouped;
    uint32_t open;  // where the group's "(" was written
  };
  std::vector<Item> stack{{aRoot, 0, false, 0}};
  while (!stack.empty()) {
    // A push_back may move the vector and invalidate this reference, so the stage is updated
    // before a push and the loop restarts right after it.
    Item& it = stack.back();
    nsMsgSearchExprNode* n = it.node;
    if (n->mTerm) {
      aOut.Append(n->mEncoding);
      stack.pop_back();
      continue;
    }
    // An OR with a single child is written as that child alone.
    const bool isOr = n->mBoolOp == nsMsgSearchBooleanOp::BooleanOR && n->mLeft && n->mRight;
    if (it.stage == 0) {
      it.stage = 1;
      if (isOr) {
        aOut.AppendLiteral(" (OR");
      } else if (it.grouped) {
        aOut.AppendLiteral(" (");
        // Remembers where the first child's leading blank will land, so that it can be removed
        // when the group closes.
        it.open = aOut.Length();
      }
      if (n->mLeft) {
        stack.push_back({n->mLeft.get(), 0, isOr && n->mLeft->mLeft && n->mLeft->mRight, 0});
        continue;
      }
    }
    if (it.stage == 1) {
      it.stage = 2;
      if (n->mRight) {
        stack.push_back({n->mRight.get(), 0, isOr && n->mRight->mLeft && n->mRight->mRight, 0});
        continue;
      }
    }
    if (isOr || it.grouped) {
      // Turns "( FROM" into "(FROM". Subject a, or else from b and to c, comes out as (OR SUBJECT
      // "a" (FROM "b" TO "c")). Inner groups lie after this position, so their own erasures do not
      // shift it.
      if (it.grouped && !isOr && aOut.Length() > it.open && aOut.CharAt(it.open) == ' ') aOut.erase(it.open, 1);
      aOut.Append(')');
    }
    stack.pop_back();
  }
}

}  // namespace

NS_IMETHODIMP nsMsgSearchOnlineMail::Init(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms) {
  mScope = aScope;
  mSearchTerms = aTerms;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchOnlineMail::ValidateTerms() {
  nsresult rv = nsMsgSearchAdapter::ValidateTerms();
  if (NS_FAILED(rv)) return rv;
  nsString src, dst;
  GetSearchCharsets(src, dst);
  // Cleared before encoding, so that a refused term leaves an empty string and not the command of
  // an earlier call.
  mEncoding.Truncate();
  nsCString command;
  rv = Encode(mSearchTerms, NS_ConvertUTF16toUTF8(dst).get(), command);
  if (NS_SUCCEEDED(rv)) mEncoding = command;
  return rv;
}

NS_IMETHODIMP nsMsgSearchOnlineMail::Search(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }

// The caller owns the copy and frees it with NS_Free, as BuildUrlQueue in the session does.
NS_IMETHODIMP nsMsgSearchOnlineMail::GetEncoding(char** aEncoding) {
  if (!aEncoding) return NS_ERROR_INVALID_ARG;
  *aEncoding = NS_strdup(mEncoding.get());
  return *aEncoding ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgSearchOnlineMail::AddResultElement(nsIMsgDBHdr* aHdr) {
  NS_ENSURE_ARG(aHdr);
  if (!mScope) return NS_ERROR_NOT_INITIALIZED;
  nsCOMPtr<nsIMsgSearchSession> session;
  mScope->GetSearchSession(getter_AddRefs(session));
  nsCOMPtr<nsIMsgFolder> folder;
  mScope->GetFolder(getter_AddRefs(folder));
  if (!session) return NS_ERROR_NOT_INITIALIZED;
  return session->AddSearchHit(aHdr, folder);
}

nsresult nsMsgSearchOnlineMail::Encode(nsISupportsArray* aTerms, const char* aDestCharset, nsCString& aCommand) {
  aCommand.Truncate();
  uint32_t count = 0;
  // A null array counts as no terms, which yields plain SEARCH UNDELETED.
  if (aTerms) aTerms->Count(&count);
  std::vector<nsCOMPtr<nsIMsgSearchTerm>> terms;
  bool ascii = true;
  bool fitsDest = true;
  nsCString dest(aDestCharset ? aDestCharset : "");
  if (dest.IsEmpty()) dest.AssignLiteral("UTF-8");
  // First pass: the command has room for one charset, and it must be known before a value is
  // converted, so the text of the terms is looked at before any is encoded.
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    aTerms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    if (!term) continue;
    terms.push_back(term);
    nsMsgSearchAttribValue attrib = 0;
    term->GetAttrib(&attrib);
    if (SkippedForAscii(attrib)) continue;
    nsCOMPtr<nsIMsgSearchValue> value;
    nsString text;
    if (NS_FAILED(term->GetValue(getter_AddRefs(value))) || !value || NS_FAILED(value->GetStr(text))) continue;
    if (text.IsEmpty() || IsAscii(text)) continue;
    ascii = false;
    // A destination that cannot hold the text would search for "?"s.
    if (fitsDest && !MsgI18NCheckDataInCharsetRange(dest.get(), text.get())) fitsDest = false;
  }
  nsCString charset;
  // With ISO-8859-1 as the destination, café alone is sent in that charset; add a term in Japanese
  // and fitsDest turns false, so both go as UTF-8.
  if (ascii)
    charset.AssignLiteral("us-ascii");
  else
    charset = fitsDest ? dest : nsCString("UTF-8");

  // Keyed by address, which stays valid because the terms vector holds a reference to each. A term
  // listed twice shares one entry.
  std::map<nsIMsgSearchTerm*, nsCString> encodings;
  for (const nsCOMPtr<nsIMsgSearchTerm>& term : terms) {
    nsCString text;
    nsresult rv = EncodeTerm(term, charset.get(), text);
    // One term that cannot be expressed fails the whole command, since leaving it out would change
    // which messages match. The output stays empty.
    if (NS_FAILED(rv)) return rv;
    encodings[term.get()] = text;
  }
  // UNDELETED is joined to the rest by AND even when the root of the tree is an OR, because that
  // OR is a parenthesised key of its own.
  nsCString keys(kUndeleted);
  if (!terms.empty()) {
    // The grouping of the terms is kept: the tree is the one the offline
    // matcher evaluates.
    std::unique_ptr<nsMsgSearchExprNode> tree = nsMsgSearchOfflineMail::BuildExpression(aTerms);
    // Gives the leaves their text from a work list; the visiting order does not matter here, as
    // AppendTree does the ordered walk.
    std::vector<nsMsgSearchExprNode*> pending{tree.get()};
    while (!pending.empty()) {
      nsMsgSearchExprNode* n = pending.back();
      pending.pop_back();
      if (n->mTerm) n->mEncoding = encodings[n->mTerm];
      if (n->mLeft) pending.push_back(n->mLeft.get());
      if (n->mRight) pending.push_back(n->mRight.get());
    }
    if (!tree->IsEmpty()) AppendTree(tree.get(), keys);
  }
  aCommand.AssignLiteral("SEARCH");
  // IMAP wants the charset clause before the search keys, which is why the keys are built apart
  // and added last.
  if (!charset.LowerCaseEqualsLiteral("us-ascii")) {
    aCommand.Append(kCharset);
    aCommand.Append(charset);
  }
  aCommand.Append(keys);
  return NS_OK;
}

nsresult nsMsgSearchOnlineMail::EncodeTerm(nsIMsgSearchTerm* aTerm, const char* aCharset, nsCString& aText) {
  using namespace nsMsgSearchAttrib;
  aText.Truncate();
  NS_ENSURE_ARG(aTerm);
  nsCOMPtr<nsIMsgSearchValue> value;
  nsresult rv = aTerm->GetValue(getter_AddRefs(value));
  if (NS_FAILED(rv)) return rv;
  if (!value) return NS_ERROR_NULL_POINTER;
  nsMsgSearchOpValue op = 0;
  rv = aTerm->GetOp(&op);
  if (NS_FAILED(rv)) return rv;
  nsMsgSearchAttribValue attrib = 0;
  rv = aTerm->GetAttrib(&attrib);
  if (NS_FAILED(rv)) return rv;
  // Dates are negated this way too: Isnt with 5 March 2024 gives NOT SENTON 05-Mar-2024. Status
  // terms return before this is used.
  const bool negate = op == nsMsgSearchOp::DoesntContain || op == nsMsgSearchOp::Isnt;

  const char* key = nullptr;
  nsCString headerKey;
  nsCString valueText;
  bool hasValue = true;
  bool quote = true;
  switch (attrib) {
    case Subject:
      key = kSubject;
      break;
    case Sender:
      key = kFrom;
      break;
    case Body:
      key = kBody;
      break;
    case To:
    // Only the To half is chosen here; the Cc half is added at the end of the function.
    case ToOrCC:
      key = kTo;
      break;
    case CC:
      key = kCc;
      break;
    case AnyText:
      key = kText;
      break;
    case Keywords:
      key = kKeyword;
      quote = false;
      break;
    case Date: {
      PRTime date = 0;
      value->GetDate(&date);
      if (op == nsMsgSearchOp::IsBefore) {
        key = kSentBefore;
      } else if (op == nsMsgSearchOp::Is || op == nsMsgSearchOp::Isnt) {
        key = kSentOn;
      } else if (op == nsMsgSearchOp::IsAfter) {
        key = kSentSince;
        // SENTSINCE includes the day it names, so "after 5 March" has to ask for 6 March.
        // SENTBEFORE excludes its day and needs no shift.
        date += kDay;
      } else {
        return NS_ERROR_INVALID_ARG;
      }
      AppendDate(date, valueText);
      break;
    }
    case AgeInDays: {
      int32_t age = 0;
      value->GetAge(&age);
      // The age is counted back from now: IsGreaterThan with 3, asked on 10 March, becomes
      // SENTBEFORE 7 March.
      PRTime date = PR_Now() - PRTime(age) * kDay;
      if (op == nsMsgSearchOp::IsGreaterThan)
        key = age < 0 ? kSentSince : kSentBefore;
      else if (op == nsMsgSearchOp::IsLessThan)
        key = age < 0 ? kSentBefore : kSentSince;
      else if (op == nsMsgSearchOp::Is)
        key = kSentOn;
      else
        return NS_ERROR_INVALID_ARG;
      AppendDate(date, valueText);
      break;
    }
    case Size: {
      uint32_t kib = 0;
      value->GetSize(&kib);
      // Terms give KiB and IMAP wants bytes. From 4194304 KiB on the product no longer fits in 32
      // bits.
      uint64_t bytes = uint64_t(kib) * 1024;
      if (op == nsMsgSearchOp::IsGreaterThan) {
        key = kLarger;
        // A whole KiB is added so that a partly filled one does not count: more than 10 becomes
        // LARGER 11264, which leaves out a message of 10.5 KiB.
        bytes += 1024;
      } else if (op == nsMsgSearchOp::IsLessThan) {
        key = kSmaller;
      } else {
        return NS_ERROR_INVALID_ARG;
      }
      valueText.AppendInt(int64_t(bytes));
      break;
    }
    case MsgStatus: {
      uint32_t status = 0;
      value->GetStatus(&status);
      const bool is = op == nsMsgSearchOp::Is;
      // The status is compared as a whole, so a value combining several flags ends in the default
      // case and is refused.
      switch (status) {
        case nsMsgMessageFlags::Read:
          key = is ? kSeen : kUnseen;
          break;
        case nsMsgMessageFlags::Replied:
          key = is ? kAnswered : kUnanswered;
          break;
        case nsMsgMessageFlags::Marked:
          key = is ? kFlagged : kUnflagged;
          break;
        case nsMsgMessageFlags::New:
          key = is ? kNew : kOld;
          break;
        default:
          return NS_ERROR_INVALID_ARG;
      }
      aText.Assign(key);
      aText.SetLength(aText.Length() - 1);
      return NS_OK;
    }
    default:
      if (attrib >= CustomHeader0 && attrib < kNumMsgSearchAttributes) {
        nsCString name;
        aTerm->GetArbitraryHeader(name);
        if (name.IsEmpty()) return NS_ERROR_FAILURE;
        if (!IsHeaderName(name)) return NS_ERROR_INVALID_ARG;
        // The name needs no escaping, since IsHeaderName refuses quotes and backslashes. The
        // finished key reads HEADER "X-Foo" "bar".
        headerKey.AssignLiteral(" \"");
        headerKey.Append(name);
        headerKey.AppendLiteral("\" ");
        break;
      }
      return NS_ERROR_INVALID_ARG;
  }

  if (IsStringAttrib(attrib)) {
    nsString text;
    value->GetStr(text);
    nsCString converted;
    // A failed conversion is treated like empty text, so no half-converted value reaches the
    // server.
    if (NS_FAILED(ConvertFromUnicode(aCharset, text, converted))) converted.Truncate();
    // Checked after conversion because the atom rule concerns the bytes that are sent. Empty text
    // is passed over so that AppendValue reports it.
    if (attrib == Keywords && !converted.IsEmpty() && !IsAtom(converted)) return NS_ERROR_INVALID_ARG;
    nsCString appended;
    rv = AppendValue(converted, quote, appended);
    if (NS_FAILED(rv)) return rv;
    valueText = appended;
  } else if (valueText.IsEmpty()) {
    hasValue = false;
  }

  const bool isCustom = !headerKey.IsEmpty();
  // This attribute spans two headers. For x it gives OR TO "x" HEADER CC "x"; when negated neither
  // may match, so it becomes NOT TO "x" NOT HEADER CC "x".
  if (attrib == ToOrCC)
    aText.Append(negate ? kNot : kOr);
  else if (negate)
    aText.Append(kNot);
  if (isCustom) aText.Append(kHeader);
  aText.Append(isCustom ? headerKey.get() : key);
  if (hasValue) aText.Append(valueText);
  if (attrib == ToOrCC) {
    if (negate) aText.Append(kNot);
    aText.Append(kHeader);
    aText.Append(kCc);
    aText.Append(valueText);
  }
  if (!aText.IsEmpty() && aText.Last() == ' ') aText.SetLength(aText.Length() - 1);
  return NS_OK;
}
