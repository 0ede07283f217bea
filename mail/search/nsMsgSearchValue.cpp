// Rules-file words and search values.
#include <cstring>

#include "nsIMsgDBHdr.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgSearchUtils.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// One rules-file word and its attribute. An id may appear under several words, and the first one
// is then the word written back.
struct AttribEntry {
  nsMsgSearchAttribValue id;
  const char* word;
};

// Also the search order both ways: "from" is found before "from in ab".
const AttribEntry kAttribTable[] = {
    {nsMsgSearchAttrib::Subject, "subject"},
    {nsMsgSearchAttrib::Sender, "from"},
    {nsMsgSearchAttrib::Body, "body"},
    {nsMsgSearchAttrib::Date, "date"},
    {nsMsgSearchAttrib::Priority, "priority"},
    {nsMsgSearchAttrib::MsgStatus, "status"},
    {nsMsgSearchAttrib::To, "to"},
    {nsMsgSearchAttrib::CC, "cc"},
    {nsMsgSearchAttrib::ToOrCC, "to or cc"},
    {nsMsgSearchAttrib::AgeInDays, "age in days"},
    {nsMsgSearchAttrib::Label, "label"},
    {nsMsgSearchAttrib::Keywords, "tag"},
    {nsMsgSearchAttrib::Size, "size"},
    {nsMsgSearchAttrib::Sender, "from in ab"},
    {nsMsgSearchAttrib::JunkStatus, "junk status"},
    {nsMsgSearchAttrib::JunkPercent, "junk percent"},
    {nsMsgSearchAttrib::JunkScoreOrigin, "junk score origin"},
    {nsMsgSearchAttrib::HasAttachmentStatus, "has attachment status"},
};

// One rules-file word and its operator.
struct OpEntry {
  nsMsgSearchOpValue id;
  const char* word;
};

// Words are compared whole, so "is" does not catch "is before". No word or id appears twice, which
// makes the order of the rows free, unlike in kAttribTable.
const OpEntry kOpTable[] = {
    {nsMsgSearchOp::Contains, "contains"},
    {nsMsgSearchOp::DoesntContain, "doesn't contain"},
    {nsMsgSearchOp::Is, "is"},
    {nsMsgSearchOp::Isnt, "isn't"},
    {nsMsgSearchOp::IsEmpty, "is empty"},
    {nsMsgSearchOp::IsBefore, "is before"},
    {nsMsgSearchOp::IsAfter, "is after"},
    {nsMsgSearchOp::IsHigherThan, "is higher than"},
    {nsMsgSearchOp::IsLowerThan, "is lower than"},
    {nsMsgSearchOp::BeginsWith, "begins with"},
    {nsMsgSearchOp::EndsWith, "ends with"},
    {nsMsgSearchOp::IsInAB, "is in ab"},
    {nsMsgSearchOp::IsntInAB, "isn't in ab"},
    {nsMsgSearchOp::IsGreaterThan, "is greater than"},
    {nsMsgSearchOp::IsLessThan, "is less than"},
};

// One status word and the message flags it stands for, possibly more than one.
struct StatusEntry {
  const char* word;
  uint32_t flags;
};

// Used only for turning a word into flags. NS_MsgGetUntranslatedStatusName has its own chain of
// tests for the other direction, so a new word has to be added in both places.
const StatusEntry kStatusTable[] = {
    {"read", nsMsgMessageFlags::Read},
    {"replied", nsMsgMessageFlags::Replied},
    {"forwarded", nsMsgMessageFlags::Forwarded},
    {"replied and forwarded", nsMsgMessageFlags::Forwarded | nsMsgMessageFlags::Replied},
    {"new", nsMsgMessageFlags::New},
    {"flagged", nsMsgMessageFlags::Marked},
};

// Custom headers take the ids from CustomHeader0 to the end of the attribute range, so this is how
// many can have an id of their own.
const uint32_t kMaxCustomHeaders = nsMsgSearchAttrib::kNumMsgSearchAttributes - nsMsgSearchAttrib::CustomHeader0;

}  // namespace

// Decides which half of a value record counts: the number in the union, or the string. An
// attribute not listed here, such as JunkScoreOrigin, is treated as text.
bool IsNumericSearchAttrib(nsMsgSearchAttribValue aAttrib) {
  switch (aAttrib) {
    case nsMsgSearchAttrib::Date:
    case nsMsgSearchAttrib::Priority:
    case nsMsgSearchAttrib::MsgStatus:
    case nsMsgSearchAttrib::Attrib9:
    case nsMsgSearchAttrib::Attrib10:
    case nsMsgSearchAttrib::AgeInDays:
    case nsMsgSearchAttrib::Attrib12:
    case nsMsgSearchAttrib::Size:
    case nsMsgSearchAttrib::JunkPercent:
    case nsMsgSearchAttrib::HasAttachmentStatus:
    case nsMsgSearchAttrib::JunkStatus:
    case nsMsgSearchAttrib::Label:
      return true;
    default:
      return false;
  }
}

nsresult NS_MsgGetAttributeFromString(const char* aString, nsMsgSearchAttribValue* aAttrib) {
  NS_ENSURE_ARG_POINTER(aString);
  NS_ENSURE_ARG_POINTER(aAttrib);
  // The fixed words win over the preference: a custom header named "Subject" still gives the
  // Subject attribute. Case is ignored.
  for (const AttribEntry& e : kAttribTable) {
    if (!strcasecmp(aString, e.word)) {
      *aAttrib = e.id;
      return NS_OK;
    }
  }
  bool legal = false;
  IsRFC822HeaderFieldName(aString, &legal);
  if (!legal) return NS_MSG_INVALID_CUSTOM_HEADER;

  *aAttrib = nsMsgSearchAttrib::CustomHeader0;
  // The result is already CustomHeader0 here, so a missing service or preference returns that id
  // with success.
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCString headers;
  if (!prefs) return NS_OK;
  if (NS_FAILED(prefs->GetCharPref(NS_MSG_CUSTOM_HEADERS_PREF, getter_Copies(headers)))) return NS_OK;
  headers.StripWhitespace();
  uint32_t index = 0;
  // With "X-One: X-Two" in the preference, the blanks are stripped and "x-two" is found at index
  // 1, giving attribute 51.
  size_t start = 0;
  while (start <= headers.size()) {
    size_t end = headers.find(':', start);
    if (end == nsCString::npos) end = headers.size();
    nsCString name(headers.substr(start, end - start));
    if (!name.IsEmpty() && name.EqualsIgnoreCase(aString)) {
      // Tested only on a match, so a preference that is too long is no error by itself; only a
      // name found beyond the limit is refused. The out value is CustomHeader0 by then, so callers
      // must look at the result code.
      if (index >= kMaxCustomHeaders) return NS_MSG_ERROR_CUSTOM_HEADERS_OVERFLOW;
      *aAttrib = nsMsgSearchAttrib::CustomHeader0 + int32_t(index);
      return NS_OK;
    }
    // Empty pieces are counted as well, which keeps this numbering in step with the rows of the
    // validity tables.
    index++;
    start = end + 1;
  }
  return NS_OK;
}

// Sender has two words, and the scan stops at the first, so it is written as "from". A custom
// header id has no word: callers must test the pointer, not just the result. The word is static
// text and must not be freed.
nsresult NS_MsgGetStringForAttribute(nsMsgSearchAttribValue aAttrib, const char** aString) {
  NS_ENSURE_ARG_POINTER(aString);
  *aString = nullptr;
  for (const AttribEntry& e : kAttribTable) {
    if (e.id == aAttrib) {
      *aString = e.word;
      break;
    }
  }
  return NS_OK;
}

// There is no fallback as there is for attributes: an unknown word is an error, and *aOp is left
// as it was.
nsresult NS_MsgGetOperatorFromString(const char* aString, nsMsgSearchOpValue* aOp) {
  NS_ENSURE_ARG_POINTER(aString);
  NS_ENSURE_ARG_POINTER(aOp);
  for (const OpEntry& e : kOpTable) {
    if (!strcasecmp(aString, e.word)) {
      *aOp = e.id;
      return NS_OK;
    }
  }
  return NS_ERROR_INVALID_ARG;
}

// Unlike NS_MsgGetStringForAttribute, an id without a word is an error, and *aString is then not
// written.
nsresult NS_MsgGetStringForOperator(nsMsgSearchOpValue aOp, const char** aString) {
  NS_ENSURE_ARG_POINTER(aString);
  for (const OpEntry& e : kOpTable) {
    if (e.id == aOp) {
      *aString = e.word;
      return NS_OK;
    }
  }
  return NS_ERROR_INVALID_ARG;
}

// Case matters here, unlike in the attribute and operator lookups: "Read" gives 0.
uint32_t NS_MsgGetStatusValueFromName(const char* aName) {
  if (!aName) return 0;
  for (const StatusEntry& e : kStatusTable)
    if (!strcmp(aName, e.word)) return e.flags;
  return 0;
}

void NS_MsgGetUntranslatedStatusName(uint32_t aFlags, nsACString& aName) {
  using namespace nsMsgMessageFlags;
  aName.Truncate();
  // Other message flags are dropped first, because the last three tests below compare the whole
  // remaining value.
  uint32_t s = aFlags & (Read | Replied | Marked | Forwarded | New);
  // New hides everything else: New with Read and Replied gives "new".
  if (s & New) s = New;
  const char* word = nullptr;
  // Replied and Forwarded are tested as single bits, so Read with Replied gives "replied". The
  // other words need their flag to be the only one left: Read with Marked fits none of them, and
  // the name stays empty.
  if ((s & Replied) && (s & Forwarded)) word = "replied and forwarded";
  else if (s & Forwarded) word = "forwarded";
  else if (s & Replied) word = "replied";
  else if (s == Marked) word = "flagged";
  else if (s == Read) word = "read";
  else if (s == New) word = "new";
  if (word) aName.Assign(word);
}

NS_IMPL_ISUPPORTS(nsMsgSearchValueImpl, nsIMsgSearchValue)

NS_IMETHODIMP nsMsgSearchValueImpl::GetAttrib(nsMsgSearchAttribValue* aAttrib) {
  NS_ENSURE_ARG_POINTER(aAttrib);
  *aAttrib = mValue.attribute;
  return NS_OK;
}
// Only relabels the value; a string or number already stored stays. Since the string and object
// accessors check the attribute, it should be set before they are used.
NS_IMETHODIMP nsMsgSearchValueImpl::SetAttrib(nsMsgSearchAttribValue aAttrib) {
  mValue.attribute = aAttrib;
  return NS_OK;
}
// The text is kept as UTF-8 and converted on the way in and out. For a numeric attribute the
// string is not the value, so access is refused rather than returning unrelated text.
NS_IMETHODIMP nsMsgSearchValueImpl::GetStr(nsAString& aStr) {
  if (IsNumericSearchAttrib(mValue.attribute)) return NS_ERROR_ILLEGAL_VALUE;
  CopyUTF8toUTF16(mValue.string, aStr);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchValueImpl::SetStr(const nsAString& aStr) {
  if (IsNumericSearchAttrib(mValue.attribute)) return NS_ERROR_ILLEGAL_VALUE;
  CopyUTF16toUTF8(aStr, mValue.string);
  return NS_OK;
}
// The numeric accessors do not check the attribute: priority, status, size, age, label and the
// junk values all share one integer, so the last one set is what each of them reads.
NS_IMETHODIMP nsMsgSearchValueImpl::GetPriority(nsMsgPriorityValue* aPriority) {
  NS_ENSURE_ARG_POINTER(aPriority);
  *aPriority = mValue.u.integer;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchValueImpl::SetPriority(nsMsgPriorityValue aPriority) {
  mValue.u.integer = aPriority;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchValueImpl::GetDate(PRTime* aDate) {
  NS_ENSURE_ARG_POINTER(aDate);
  *aDate = mValue.u.date;
  return NS_OK;
}
// The date shares its storage with the integer, so setting either one overwrites the other.
NS_IMETHODIMP nsMsgSearchValueImpl::SetDate(PRTime aDate) {
  mValue.u.date = aDate;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchValueImpl::GetStatus(uint32_t* aStatus) { return GetInt(aStatus); }
NS_IMETHODIMP nsMsgSearchValueImpl::SetStatus(uint32_t aStatus) { return SetInt(aStatus); }
NS_IMETHODIMP nsMsgSearchValueImpl::GetSize(uint32_t* aSize) { return GetInt(aSize); }
// Passes through a signed 32-bit field and comes back unchanged: 3000000000 is stored as
// -1294967296, and GetSize casts it back to 3000000000.
NS_IMETHODIMP nsMsgSearchValueImpl::SetSize(uint32_t aSize) { return SetInt(aSize); }
NS_IMETHODIMP nsMsgSearchValueImpl::GetValueForAttrib10(uint32_t* aValue) { return GetInt(aValue); }
NS_IMETHODIMP nsMsgSearchValueImpl::SetValueForAttrib10(uint32_t aValue) { return SetInt(aValue); }
// Signed, unlike its neighbours, so a negative number of days reads back as negative.
NS_IMETHODIMP nsMsgSearchValueImpl::GetAge(int32_t* aAge) {
  NS_ENSURE_ARG_POINTER(aAge);
  *aAge = mValue.u.integer;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchValueImpl::SetAge(int32_t aAge) {
  mValue.u.integer = aAge;
  return NS_OK;
}
// The caller receives its own reference and must release it. If no object was set, the result is
// null with success.
NS_IMETHODIMP nsMsgSearchValueImpl::GetObjectValue(nsISupports** aObject) {
  if (mValue.attribute != nsMsgSearchAttrib::Attrib12) return NS_ERROR_ILLEGAL_VALUE;
  NS_ENSURE_ARG_POINTER(aObject);
  NS_IF_ADDREF(*aObject = mValue.object);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchValueImpl::SetObjectValue(nsISupports* aObject) {
  if (mValue.attribute != nsMsgSearchAttrib::Attrib12) return NS_ERROR_ILLEGAL_VALUE;
  // The nsCOMPtr takes a reference to the new object and drops the one it held; passing null just
  // clears it.
  mValue.object = aObject;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchValueImpl::GetLabel(uint32_t* aLabel) { return GetInt(aLabel); }
NS_IMETHODIMP nsMsgSearchValueImpl::SetLabel(uint32_t aLabel) { return SetInt(aLabel); }
NS_IMETHODIMP nsMsgSearchValueImpl::GetJunkStatus(uint32_t* aStatus) { return GetInt(aStatus); }
NS_IMETHODIMP nsMsgSearchValueImpl::SetJunkStatus(uint32_t aStatus) { return SetInt(aStatus); }
NS_IMETHODIMP nsMsgSearchValueImpl::GetJunkPercent(uint32_t* aPercent) { return GetInt(aPercent); }
NS_IMETHODIMP nsMsgSearchValueImpl::SetJunkPercent(uint32_t aPercent) { return SetInt(aPercent); }

// Gives a readable description, not a form to be parsed back. Text values show their string, so a
// subject of "hello" gives "[nsIMsgSearchValue: hello]". Numeric ones show the attribute's number
// and not the value.
NS_IMETHODIMP nsMsgSearchValueImpl::ToString(nsAString& aResult) {
  aResult.AssignLiteral("[nsIMsgSearchValue: ");
  switch (mValue.attribute) {
    // Both of these are numeric too, so they have to be caught before the default branch; they
    // print nothing between the brackets after the prefix.
    case nsMsgSearchAttrib::Attrib9:
    case nsMsgSearchAttrib::HasAttachmentStatus:
      break;
    default:
      if (IsNumericSearchAttrib(mValue.attribute)) {
        aResult.AppendLiteral("type=");
        aResult.AppendInt(mValue.attribute);
      } else {
        AppendUTF8toUTF16(mValue.string, aResult);
      }
  }
  aResult.AppendLiteral("]");
  return NS_OK;
}
