/*
 * Records, for each search scope, which operators go with which attributes, and checks lists of
 * search terms against that record. The manager builds a scope's table on first request and keeps
 * it, so callers asking for the same scope share one object and see each other's changes. A table
 * is a grid of bit cells: BuildTable fills the fixed rows, and GetTable then rewrites the custom
 * header rows from the preference each time it is called. Terms are judged by looking up their
 * attribute and operator in the grid, and the lists of attributes and operators come from scanning
 * it.
 */
#include "nsMsgSearchValidity.h"

#include <cstring>

#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {

using namespace nsMsgSearchOp;
namespace A = nsMsgSearchAttrib;

// Operator sets shared by the rows below. Their order carries no meaning, since each entry only
// sets bits in a cell. At namespace scope the arrays behind these lists live as long as the
// program, so passing the lists by value is fine.
const std::initializer_list<int32_t> kStrings = {Contains, DoesntContain, Is, Isnt, BeginsWith, EndsWith};
const std::initializer_list<int32_t> kAddresses = {Contains, DoesntContain, Is,       Isnt,
                                                  BeginsWith, EndsWith,     IsInAB,  IsntInAB};
// Unlike kAddresses, this set has no Is or Isnt, so an exact match on "to or cc" is refused
// wherever this row is used.
const std::initializer_list<int32_t> kToOrCc = {Contains, DoesntContain, BeginsWith, EndsWith, IsInAB, IsntInAB};
const std::initializer_list<int32_t> kBody = {Contains, DoesntContain, Is, Isnt};
const std::initializer_list<int32_t> kDates = {Is, Isnt, IsBefore, IsAfter};
const std::initializer_list<int32_t> kPriority = {Is, IsHigherThan, IsLowerThan};
const std::initializer_list<int32_t> kIsIsnt = {Is, Isnt};
const std::initializer_list<int32_t> kNumbers = {Is, IsGreaterThan, IsLessThan};
const std::initializer_list<int32_t> kTags = {Contains, DoesntContain, Is, Isnt, IsEmpty};
const std::initializer_list<int32_t> kHeaders = {Contains, Is, BeginsWith, EndsWith};
const std::initializer_list<int32_t> kContains = {Contains, DoesntContain};
const std::initializer_list<int32_t> kSizes = {IsGreaterThan, IsLessThan};
const std::initializer_list<int32_t> kDirectory = {Contains, DoesntContain, Is, Isnt, BeginsWith, EndsWith, Op11};

// The rows local mail, local filters and IMAP filters share.
void OfferLocalRows(nsMsgSearchValidityTable* t) {
  t->Offer(A::Subject, kStrings);
  for (int32_t a : {A::Sender, A::To, A::CC}) t->Offer(a, kAddresses);
  t->Offer(A::ToOrCC, kToOrCc);
  t->Offer(A::Date, kDates);
  t->Offer(A::Priority, kPriority);
  t->Offer(A::MsgStatus, kIsIsnt);
  t->Offer(A::AgeInDays, kNumbers);
  t->Offer(A::Keywords, kTags);
}

// Returns null for a scope without a case here, which GetTable reports as
// NS_MSG_NO_VALIDITY_TABLE. Custom header rows are left empty, because they depend on a preference
// that can change after the table is built.
nsCOMPtr<nsIMsgSearchValidityTable> BuildTable(nsMsgSearchScopeValue aScope) {
  nsRefPtr<nsMsgSearchValidityTable> t = new nsMsgSearchValidityTable();
  switch (aScope) {
    case nsMsgSearchScope::offlineMail:
      OfferLocalRows(t);
      t->Offer(A::Body, kBody);
      for (int32_t a : {A::JunkScoreOrigin, A::HasAttachmentStatus, A::JunkStatus}) t->Offer(a, kIsIsnt);
      for (int32_t a : {A::Size, A::JunkPercent}) t->Offer(a, kNumbers);
      t->Offer(A::OtherHeader, kHeaders);
      break;
    case nsMsgSearchScope::onlineMailFilter:
      OfferLocalRows(t);
      t->Offer(A::Body, kBody);
      t->Offer(A::Size, kNumbers);
      t->Offer(A::OtherHeader, kStrings);
      break;
    case nsMsgSearchScope::onlineMail:
      for (int32_t a : {A::Subject, A::Sender, A::Body, A::To, A::CC, A::ToOrCC, A::Keywords}) t->Offer(a, kContains);
      t->Offer(A::Date, kDates);
      t->Offer(A::MsgStatus, kIsIsnt);
      t->Offer(A::AgeInDays, kNumbers);
      t->Offer(A::Size, kSizes);
      t->Offer(A::OtherHeader, kHeaders);
      break;
    // Takes the shared local rows but, unlike onlineMailFilter, offers no Body row, and Size can
    // only be compared as greater or less.
    case nsMsgSearchScope::onlineManual:
      OfferLocalRows(t);
      t->Offer(A::Size, kSizes);
      t->Offer(A::OtherHeader, kHeaders);
      break;
    case nsMsgSearchScope::localNews:
      for (int32_t a : {A::Subject, A::Sender, A::OtherHeader}) t->Offer(a, kHeaders);
      t->Offer(A::Body, kBody);
      t->Offer(A::Date, {Is, Isnt, IsAfter});
      // Accepted by the matcher, never offered, so validation refuses it.
      t->SetEnabled(A::Date, IsBefore, PR_TRUE);
      t->Offer(A::MsgStatus, kIsIsnt);
      t->Offer(A::AgeInDays, kNumbers);
      break;
    case nsMsgSearchScope::news:
      for (int32_t a : {A::Subject, A::Sender}) t->Offer(a, kHeaders);
      break;
    case nsMsgSearchScope::newsFilter:
      t->Offer(A::Subject, kStrings);
      t->Offer(A::Sender, kAddresses);
      t->Offer(A::Date, kDates);
      break;
    case nsMsgSearchScope::LDAP:
    case nsMsgSearchScope::LocalAB:
    case nsMsgSearchScope::LocalABAnd:
    case nsMsgSearchScope::LDAPAnd: {
      // Attributes 16-32 are the directory's.
      bool withNames = aScope == nsMsgSearchScope::LDAP || aScope == nsMsgSearchScope::LocalAB;
      // The default has to be a row that is offered: the two "And" scopes leave out 16, so they
      // start from 17.
      t->SetDefaultAttrib(withNames ? 16 : 17);
      // LDAP and LocalAB get all 17 rows; the "And" scopes skip 16 and 22 and get 15.
      for (int32_t a = 16; a <= 32; a++)
        if ((a != 16 && a != 22) || withNames) t->Offer(a, kDirectory);
      break;
    }
    default:
      return nullptr;
  }
  // The returned nsCOMPtr takes its own reference before the local one is dropped, so the new
  // table survives the return.
  return t.get();
}

// Names in "mailnews.customHeaders": pieces split at ':' up to the last
// non-empty one, so that a header's attribute is 50 plus its piece index.
int32_t CountCustomHeaders() {
  // A missing preference service or an unreadable preference counts as no custom headers, which
  // makes SetCustomHeaderRows clear all of their rows.
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCString headers;
  if (!prefs || NS_FAILED(prefs->GetCharPref(NS_MSG_CUSTOM_HEADERS_PREF, getter_Copies(headers)))) return 0;
  headers.StripWhitespace();
  int32_t count = 0, pieces = 0;
  size_t start = 0;
  // The test is <= so that the piece after a final ':' is visited too; start then becomes size + 1
  // and the loop ends. "X-A::X-B:" has four pieces, the second and fourth empty, and gives 3,
  // covering attributes 50 to 52. The empty piece in the middle keeps its number, as it does in
  // NS_MsgGetAttributeFromString; the two must split the text alike or terms would be checked
  // against the wrong row.
  while (start <= headers.size()) {
    size_t end = headers.find(':', start);
    if (end == nsCString::npos) end = headers.size();
    pieces++;
    if (end > start) count = pieces;
    start = end + 1;
  }
  return count;
}

// Brings a cached table in line with the current number of custom headers. With a count of 2, rows
// 50 and 51 accept the four operators and all later rows are cleared. A count larger than the
// table has room for is cut off at its end.
void SetCustomHeaderRows(nsIMsgSearchValidityTable* aTable, int32_t aCount) {
  const int32_t first = nsMsgSearchAttrib::CustomHeader0;
  const int32_t end = nsMsgSearchValidityTable::kAttribs;
  int32_t a = first;
  for (; a < end && a < first + aCount; a++) {
    for (int32_t op : {Contains, DoesntContain, Is, Isnt}) {
      aTable->SetAvailable(a, op, PR_TRUE);
      aTable->SetEnabled(a, op, PR_TRUE);
    }
  }
  // Clearing matters when the preference has shrunk since the last call: without it, a removed
  // header's row would still pass ValidateTerms.
  for (; a < end; a++) {
    for (int32_t op = 0; op < nsMsgSearchValidityTable::kOps; op++) {
      aTable->SetAvailable(a, op, PR_FALSE);
      aTable->SetEnabled(a, op, PR_FALSE);
    }
  }
}

}  // namespace

NS_IMPL_ISUPPORTS(nsMsgSearchValidityTable, nsIMsgSearchValidityTable)

nsMsgSearchValidityTable::nsMsgSearchValidityTable() { memset(mCells, 0, sizeof(mCells)); }

// Both bits are set because ValidateTerms wants both, while the listing methods look only at
// kAvailable.
void nsMsgSearchValidityTable::Offer(int32_t aAttrib, std::initializer_list<int32_t> aOps) {
  for (int32_t op : aOps) {
    SetAvailable(aAttrib, op, PR_TRUE);
    SetEnabled(aAttrib, op, PR_TRUE);
  }
}

// Changes one bit and leaves the cell's other bits alone. An attribute or operator outside the
// table is ignored and still reported as success.
nsresult nsMsgSearchValidityTable::SetBit(int32_t aAttrib, int32_t aOp, uint16_t aBit, PRBool aFlag) {
  // Terms come from rules files and mail views: never index past the table.
  if (!InRange(aAttrib, aOp)) return NS_OK;
  if (aFlag) mCells[aAttrib][aOp] |= aBit;
  else mCells[aAttrib][aOp] &= uint16_t(~aBit);
  return NS_OK;
}

// A pair outside the table reads as not set rather than as an error, matching the way SetBit
// ignores it.
nsresult nsMsgSearchValidityTable::GetBit(int32_t aAttrib, int32_t aOp, uint16_t aBit, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = InRange(aAttrib, aOp) && (mCells[aAttrib][aOp] & aBit) ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchValidityTable::SetAvailable(int32_t aAttrib, int32_t aOp, PRBool aFlag) {
  return SetBit(aAttrib, aOp, kAvailable, aFlag);
}
NS_IMETHODIMP nsMsgSearchValidityTable::SetEnabled(int32_t aAttrib, int32_t aOp, PRBool aFlag) {
  return SetBit(aAttrib, aOp, kEnabled, aFlag);
}
NS_IMETHODIMP nsMsgSearchValidityTable::SetValidButNotShown(int32_t aAttrib, int32_t aOp, PRBool aFlag) {
  return SetBit(aAttrib, aOp, kValidButNotShown, aFlag);
}
NS_IMETHODIMP nsMsgSearchValidityTable::GetAvailable(int32_t aAttrib, int32_t aOp, PRBool* aResult) {
  return GetBit(aAttrib, aOp, kAvailable, aResult);
}
NS_IMETHODIMP nsMsgSearchValidityTable::GetEnabled(int32_t aAttrib, int32_t aOp, PRBool* aResult) {
  return GetBit(aAttrib, aOp, kEnabled, aResult);
}
NS_IMETHODIMP nsMsgSearchValidityTable::GetValidButNotShown(int32_t aAttrib, int32_t aOp, PRBool* aResult) {
  return GetBit(aAttrib, aOp, kValidButNotShown, aResult);
}

// Succeeds only if every term is acceptable; an empty list passes. A pair is acceptable when it is
// both available and enabled, or when it is marked valid but not shown.
NS_IMETHODIMP nsMsgSearchValidityTable::ValidateTerms(nsISupportsArray* aTerms) {
  NS_ENSURE_ARG(aTerms);
  uint32_t count = 0;
  aTerms->Count(&count);
  // A later good term never resets this, so one bad term anywhere decides the answer.
  nsresult result = NS_OK;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    aTerms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    // -1 lies outside the table, so an element that is not a search term gets an empty cell below
    // and fails the check.
    nsMsgSearchAttribValue attrib = -1;
    nsMsgSearchOpValue op = -1;
    if (term) {
      term->GetAttrib(&attrib);
      term->GetOp(&op);
    }
    const uint16_t cell = InRange(attrib, op) ? mCells[attrib][op] : 0;
    // The local news row for Date with IsBefore shows why both bits are tested: its cell holds
    // only kEnabled (0x1), so offered is false and the term is refused.
    const bool offered = (cell & kAvailable) && (cell & kEnabled);
    if (!offered && !(cell & kValidButNotShown)) result = NS_MSG_SEARCH_NO_SCOPES;
  }
  return result;
}

// Counts rows with at least one available operator. The break keeps a row from being counted once
// per operator.
NS_IMETHODIMP nsMsgSearchValidityTable::GetNumAvailAttribs(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  int32_t count = 0;
  for (int32_t a = 0; a < kAttribs; a++) {
    for (int32_t op = 0; op < kOps; op++) {
      if (mCells[a][op] & kAvailable) {
        count++;
        break;
      }
    }
  }
  *aCount = count;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchValidityTable::GetAvailableAttributes(uint32_t* aCount, nsMsgSearchAttribValue** aAttribs) {
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aAttribs);
  int32_t count = 0;
  GetNumAvailAttribs(&count);
  // The array passes to the caller, who must release it with NS_Free. At least one element is
  // requested, so that an empty table does not ask for zero bytes, for which an allocator may
  // return null.
  auto* out = static_cast<nsMsgSearchAttribValue*>(NS_Alloc(sizeof(nsMsgSearchAttribValue) * (count ? count : 1)));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  uint32_t n = 0;
  for (int32_t a = 0; a < kAttribs; a++) {
    for (int32_t op = 0; op < kOps; op++) {
      // This must stay the same test as in GetNumAvailAttribs, whose count sized the array; a
      // looser one would write past its end.
      if (mCells[a][op] & kAvailable) {
        out[n++] = a;
        break;
      }
    }
  }
  *aCount = n;
  *aAttribs = out;
  return NS_OK;
}

// Lists the available operators of one row in ascending order. Default stands for the table's
// default attribute, and anything above OtherHeader is answered from OtherHeader's row. A negative
// attribute other than Default gives an empty list and success.
NS_IMETHODIMP nsMsgSearchValidityTable::GetAvailableOperators(nsMsgSearchAttribValue aAttrib, uint32_t* aCount,
                                                              nsMsgSearchOpValue** aOps) {
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aOps);
  nsMsgSearchAttribValue row = aAttrib == nsMsgSearchAttrib::Default ? mDefaultAttrib : aAttrib;
  if (row > nsMsgSearchAttrib::OtherHeader) row = nsMsgSearchAttrib::OtherHeader;
  // Sized for the largest possible answer, so the row need not be counted first. The caller owns
  // the array even when the count is 0.
  auto* out = static_cast<nsMsgSearchOpValue*>(NS_Alloc(sizeof(nsMsgSearchOpValue) * kOps));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  uint32_t n = 0;
  if (row >= 0 && row < kAttribs) {
    for (int32_t op = 0; op < kOps; op++)
      if (mCells[row][op] & kAvailable) out[n++] = op;
  }
  *aCount = n;
  *aOps = out;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchValidityTable::SetDefaultAttrib(nsMsgSearchAttribValue aAttrib) {
  mDefaultAttrib = aAttrib;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsMsgSearchValidityManager, nsIMsgSearchValidityManager)

NS_IMETHODIMP nsMsgSearchValidityManager::GetTable(nsMsgSearchScopeValue aScope, nsIMsgSearchValidityTable** aTable) {
  NS_ENSURE_ARG_POINTER(aTable);
  *aTable = nullptr;
  // Read again on each call, so an edited preference takes effect at the next GetTable, also for
  // callers already holding this scope's table.
  const int32_t customHeaders = CountCustomHeaders();
  if (aScope < 0 || aScope >= int32_t(sizeof(mTables) / sizeof(mTables[0]))) return NS_MSG_NO_VALIDITY_TABLE;
  nsCOMPtr<nsIMsgSearchValidityTable>& slot = mTables[aScope];
  // A scope BuildTable does not know leaves the slot null, so it is tried again, and refused
  // again, on the next call.
  if (!slot) slot = BuildTable(aScope);
  if (!slot) return NS_MSG_NO_VALIDITY_TABLE;
  // Scopes numbered above localNews get no custom header rows; theirs stay as BuildTable left
  // them.
  if (aScope <= nsMsgSearchScope::localNews) SetCustomHeaderRows(slot, customHeaders);
  NS_ADDREF(*aTable = slot);
  return NS_OK;
}
