// Search terms: matchers over header fields, the condition text form and
// its parser.
#include "nsMsgSearchTerm.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIMimeConverter.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgTagService.h"
#include "nsMailDate.h"
#include "nsMemory.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// The cast widens the product to 64 bits: a day is 86,400,000,000 microseconds, which no 32-bit
// integer can hold.
static const PRTime kMicrosecondsPerDay = PRTime(86400) * PR_USEC_PER_SEC;

// Folds in place by adding 32, so É (0xC9) becomes é (0xE9). The multiplication sign 0xD7 lies
// inside the capital range but has no case, and ß (0xDF) lies just past it. Letters beyond
// Latin-1, such as Greek capitals, keep their case. nsMsgSearchFolded::SetUTF8 folds the same set
// on UTF-8 bytes; the two must stay in step, because a text folded one way can be compared with a
// needle folded the other way.
void MsgSearchFoldCase(nsAString& aString) {
  // Latin-1 letters fold too, so "CAFÉ" finds "café".
  for (auto& c : aString) {
    if (c >= 'A' && c <= 'Z') c = PRUnichar(c + 32);
    else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c = PRUnichar(c + 32);
  }
}

// The concrete class is listed next to its interface, so a holder of an nsIMsgSearchTerm can query
// for nsMsgSearchTerm itself.
NS_IMPL_ISUPPORTS(nsMsgSearchTerm, nsIMsgSearchTerm, nsMsgSearchTerm)

nsMsgSearchTerm::nsMsgSearchTerm() = default;
nsMsgSearchTerm::~nsMsgSearchTerm() = default;

// The custom string is kept just for custom header attributes and is dropped for others. aAttrib
// sets the term's attribute, while SetValue takes the value's attribute from aValue, so the two
// can differ. A value that SetValue refuses leaves mValue as it was, and the constructor reports
// nothing.
nsMsgSearchTerm::nsMsgSearchTerm(nsMsgSearchAttribValue aAttrib, nsMsgSearchOpValue aOp, nsIMsgSearchValue* aValue,
                                 PRBool aBooleanAnd, const char* aCustomString)
    : mAttribute(aAttrib), mOperator(aOp), mBooleanAnd(aBooleanAnd) {
  if (IsCustomHeaderAttrib(aAttrib) && aCustomString) {
    mArbitraryHeader.Assign(aCustomString);
    ToLowerCase(mArbitraryHeader);
  }
  if (aValue) SetValue(aValue);
}

NS_IMETHODIMP nsMsgSearchTerm::GetAttrib(nsMsgSearchAttribValue* aAttrib) {
  NS_ENSURE_ARG_POINTER(aAttrib);
  *aAttrib = mAttribute;
  return NS_OK;
}
// Changes the term's attribute alone; mValue keeps its own attribute until SetValue or ParseValue
// sets it.
NS_IMETHODIMP nsMsgSearchTerm::SetAttrib(nsMsgSearchAttribValue aAttrib) {
  mAttribute = aAttrib;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::GetOp(nsMsgSearchOpValue* aOp) {
  NS_ENSURE_ARG_POINTER(aOp);
  *aOp = mOperator;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::SetOp(nsMsgSearchOpValue aOp) {
  mOperator = aOp;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::GetValue(nsIMsgSearchValue** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  // The new object is handed out with one reference, which the caller must release.
  NS_ADDREF(*aValue = new nsMsgSearchValueImpl(mValue));
  return NS_OK;
}

// Copies the one field that belongs to the value's own attribute, not to mAttribute. Text
// attributes fall to the default case and are stored as UTF-8; numeric ones pass through u or go
// straight into mValue.u.
NS_IMETHODIMP nsMsgSearchTerm::SetValue(nsIMsgSearchValue* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  nsMsgSearchAttribValue attrib;
  aValue->GetAttrib(&attrib);
  // Checked before mValue is touched, so a refused value leaves the old one whole.
  if (attrib >= nsMsgSearchAttrib::kNumMsgSearchAttributes) return NS_ERROR_ILLEGAL_VALUE;
  mValue.attribute = attrib;
  mValue.string.Truncate();
  // The folded needle is derived from mValue.string, so whatever changes that string must also
  // clear this flag, or later matches would compare with the old text. ParseValue and
  // ParseFromText do the same.
  mNeedleValid = false;
  uint32_t u = 0;
  switch (attrib) {
    case nsMsgSearchAttrib::Date:
      return aValue->GetDate(&mValue.u.date);
    case nsMsgSearchAttrib::Priority:
      return aValue->GetPriority(&mValue.u.integer);
    case nsMsgSearchAttrib::MsgStatus:
    case nsMsgSearchAttrib::HasAttachmentStatus:
      aValue->GetStatus(&u);
      break;
    case nsMsgSearchAttrib::Attrib10:
      aValue->GetValueForAttrib10(&u);
      break;
    case nsMsgSearchAttrib::AgeInDays:
      return aValue->GetAge(&mValue.u.integer);
    case nsMsgSearchAttrib::Size:
      aValue->GetSize(&u);
      break;
    case nsMsgSearchAttrib::JunkPercent:
      aValue->GetJunkPercent(&u);
      break;
    case nsMsgSearchAttrib::JunkStatus:
      aValue->GetJunkStatus(&u);
      break;
    case nsMsgSearchAttrib::Label:
      aValue->GetLabel(&u);
      break;
    default: {
      nsString str;
      aValue->GetStr(str);
      CopyUTF16toUTF8(str, mValue.string);
      return NS_OK;
    }
  }
  // Reached by the cases that read an unsigned number and break out; the date, priority, age and
  // text cases have returned by now.
  mValue.u.integer = int32_t(u);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchTerm::GetBooleanAnd(PRBool* aAnd) {
  NS_ENSURE_ARG_POINTER(aAnd);
  *aAnd = mBooleanAnd;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::SetBooleanAnd(PRBool aAnd) {
  mBooleanAnd = aAnd != 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::GetArbitraryHeader(nsACString& aHeader) {
  aHeader = mArbitraryHeader;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::SetArbitraryHeader(const nsACString& aHeader) {
  mArbitraryHeader = aHeader;
  // Names are kept in lower case here, in the constructor and in ParseFromText, so a term holds
  // the same spelling however it was made.
  ToLowerCase(mArbitraryHeader);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::GetBeginsGrouping(PRBool* aBegins) {
  NS_ENSURE_ARG_POINTER(aBegins);
  *aBegins = mBeginsGrouping;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::SetBeginsGrouping(PRBool aBegins) {
  mBeginsGrouping = aBegins != 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::GetEndsGrouping(PRBool* aEnds) {
  NS_ENSURE_ARG_POINTER(aEnds);
  *aEnds = mEndsGrouping;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::SetEndsGrouping(PRBool aEnds) {
  mEndsGrouping = aEnds != 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::GetMatchAll(PRBool* aMatchAll) {
  NS_ENSURE_ARG_POINTER(aMatchAll);
  *aMatchAll = mMatchAll;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::SetMatchAll(PRBool aMatchAll) {
  mMatchAll = aMatchAll != 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSearchTerm::GetMatchAllBeforeDeciding(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = MatchAllBeforeDeciding();
  return NS_OK;
}

// Stores the text folded, as UTF-8 bytes where it is valid UTF-8 and otherwise as UTF-16. Both
// forms use the same folding. The narrow form spares the conversion for most comparisons; Wide()
// makes the UTF-16 form later if one is asked for.
void nsMsgSearchFolded::SetUTF8(const char* aText, size_t aLength) {
  mWideValid = false;
  bool ascii = true;
  for (size_t i = 0; i < aLength; i++) {
    if ((unsigned char)aText[i] >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII is valid UTF-8 as it stands, so the full check runs just for text with a high byte.
  if (!ascii && !IsUTF8(aText, aLength)) {
    // What the conversion makes of bad bytes decides the verdicts.
    mHasNarrow = false;
    mNarrow.Truncate();
    mWide.Truncate();
    AppendUTF8toUTF16(nsCString(aText, aLength), mWide);
    MsgSearchFoldCase(mWide);
    mWideValid = true;
    return;
  }
  mHasNarrow = true;
  mNarrow.Assign(aText, aLength);
  // A 128-bit set of the bytes present, filled in the same pass as the folding. A byte is filed
  // under its low seven bits, so 0x61 and 0xE1 share bit 33 of the second word. A set bit
  // therefore means the byte may occur, while a clear bit proves that it does not.
  uint64_t bytes[2] = {0, 0};
  const size_t n = mNarrow.size();
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)mNarrow[i];
    // Folding keeps the length, so it can overwrite mNarrow in place: A becomes a, and the two
    // bytes of É, C3 89, become C3 A9.
    if (c >= 'A' && c <= 'Z') {
      c = (unsigned char)(c + 32);
      mNarrow[i] = char(c);
    } else if (c == 0xC3 && i + 1 < n) {
      // The lead byte is entered here because the index now moves on to the trail byte, which the
      // line after the branches enters. For 0xC3 that is bit 3 of the second word.
      bytes[1] |= uint64_t(1) << (0xC3 & 63);
      // U+00C0-U+00DE but U+00D7 are C3 80-9E; their lower case is 0x20 on.
      c = (unsigned char)mNarrow[++i];
      // 0x97 is the trail byte of the multiplication sign and 0x9F that of ß; both stay as they
      // are.
      if (c <= 0x9E && c != 0x97) {
        c = (unsigned char)(c + 0x20);
        mNarrow[i] = char(c);
      }
    }
    bytes[(c >> 6) & 1] |= uint64_t(1) << (c & 63);
  }
  // The set describes mNarrow after folding. The UTF-16 paths of SetUTF8 and SetWide do not update
  // it, so it means something just while mHasNarrow is true.
  mBytes[0] = bytes[0];
  mBytes[1] = bytes[1];
}

// For text already converted from another charset. The narrow form is dropped, so a comparison
// with this text takes the UTF-16 path in MatchFoldedText.
void nsMsgSearchFolded::SetWide(const nsAString& aText) {
  mHasNarrow = false;
  mNarrow.Truncate();
  mWide = aText;
  MsgSearchFoldCase(mWide);
  mWideValid = true;
}

// Converts on first use and keeps the result until the text is set again. mNarrow is folded
// already and both foldings cover the same letters, so the UTF-16 form needs no folding of its
// own.
const nsString& nsMsgSearchFolded::Wide() {
  if (!mWideValid) {
    mWide.Truncate();
    AppendUTF8toUTF16(mNarrow, mWide);
    mWideValid = true;
  }
  return mWide;
}

// Works on two UTF-8 or two UTF-16 strings alike. A byte search in UTF-8 cannot hit the middle of
// a character, as lead and trail bytes differ, so both forms give the same verdict. An empty
// needle is contained in every text, so Contains then matches and DoesntContain does not.
// Operators not listed match nothing.
template <class S>
static bool CompareFoldedStrings(nsMsgSearchOpValue aOp, const S& aText, const S& aNeedle) {
  switch (aOp) {
    case nsMsgSearchOp::Contains:
      return aText.find(aNeedle) != S::npos;
    case nsMsgSearchOp::DoesntContain:
      return aText.find(aNeedle) == S::npos;
    case nsMsgSearchOp::Is:
      return aText == aNeedle;
    case nsMsgSearchOp::Isnt:
      return aText != aNeedle;
    case nsMsgSearchOp::BeginsWith:
      return StringBeginsWith(aText, aNeedle);
    case nsMsgSearchOp::EndsWith:
      return StringEndsWith(aText, aNeedle);
    case nsMsgSearchOp::IsEmpty:
      return aText.empty();
    default:
      return false;
  }
}

bool nsMsgSearchTerm::MatchFoldedText(nsMsgSearchFolded& aText) {
  // Answered first, as this operator has no use for the needle.
  if (mOperator == nsMsgSearchOp::IsEmpty) return aText.IsEmpty();
  nsMsgSearchFolded& needle = Needle();
  // Both sides must be in the same form. If either one has no UTF-8 form, both are compared as
  // UTF-16.
  if (aText.HasNarrow() && needle.HasNarrow()) return CompareFoldedStrings(mOperator, aText.Narrow(), needle.Narrow());
  return CompareFoldedStrings(mOperator, aText.Wide(), needle.Wide());
}

// Charsets in which ASCII text stands for itself.
static bool AsciiIsItself(const char* aCharset, const char* aText) {
  // With no charset named the answer is true even for high bytes; MatchString then hands the text
  // to SetUTF8 as it is. This also keeps a null charset away from the strcasecmp that follows the
  // call there.
  if (!aCharset || !*aCharset) return true;
  if (MsgI18NStatefulCharset(aCharset)) return false;
  // An escape byte or "~{" can switch a text into a two-byte charset, after which bytes that look
  // like ASCII stand for something else. Such text has to go through the converter.
  for (const char* p = aText; *p; p++)
    if ((unsigned char)*p >= 0x80 || *p == '\x1b' || (*p == '~' && p[1] == '{')) return false;
  return true;
}

// A null string is matched as an empty one. Conversion to UTF-16 is made just when the bytes may
// not be UTF-8: ASCII text in an ASCII-compatible charset, text marked UTF-8 and the IsEmpty test
// all skip it.
nsresult nsMsgSearchTerm::MatchString(const char* aString, const char* aCharset, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  const char* text = aString ? aString : "";
  nsMsgSearchFolded folded;
  if (mOperator != nsMsgSearchOp::IsEmpty && !AsciiIsItself(aCharset, text) && strcasecmp(aCharset, "UTF-8")) {
    nsString wide;
    if (NS_FAILED(ConvertToUnicode(aCharset, nsCString(text), wide)))
      CopyUTF8toUTF16(nsCString(text), wide);  // read what we can rather than miss the message
    folded.SetWide(wide);
  } else {
    folded.SetUTF8(text, strlen(text));
  }
  *aResult = MatchFolded(folded);
  return NS_OK;
}

// The starting value says how entries combine. If it is true, every name and address must match,
// and the first that fails decides; if it is false, one match is enough. With a false start, a
// list of two entries whose first address matches ends there with true. An empty list yields the
// starting value itself.
nsresult nsMsgSearchTerm::MatchFoldedAddresses(std::vector<nsMsgSearchFoldedAddress>& aList, PRBool* aResult) {
  const PRBool start = MatchAllBeforeDeciding();
  PRBool running = start;
  for (size_t i = 0; i < aList.size() && running == start; i++) {
    running = MatchFolded(aList[i].name);
    if (running == start) running = MatchFolded(aList[i].address);
  }
  *aResult = running;
  return NS_OK;
}

// True for a raw high byte or for "=?", which opens an RFC 2047 encoded word. Plain ASCII headers
// thus skip the MIME decoder and its allocation.
static bool NeedsDecoding(const char* aText) {
  for (const char* p = aText; *p; p++)
    if ((unsigned char)*p >= 0x80 || (*p == '=' && p[1] == '?')) return true;
  return false;
}

void MsgSearchFoldHeader(nsIMimeConverter* aConverter, const char* aText, const char* aCharset,
                         PRBool aCharsetOverride, nsMsgSearchFolded& aOut) {
  char* decoded = nullptr;
  if (aConverter && NeedsDecoding(aText))
    aConverter->DecodeMimeHeader(aText, aCharset, aCharsetOverride, PR_FALSE, &decoded);
  // Without a converter, or when the decoder hands back nothing, the raw header is matched
  // instead.
  const char* text = decoded ? decoded : aText;
  aOut.SetUTF8(text, strlen(text));
  // aOut holds its own text by now, so the decoder's buffer can go.
  if (decoded) NS_Free(decoded);
}

// Returns false just when there is no parser. A header that fails to parse, or holds no address,
// returns true with an empty list, which MatchFoldedAddresses answers with its starting value.
bool MsgSearchFoldAddresses(nsIMsgHeaderParser* aParser, nsIMimeConverter* aConverter, const char* aText,
                            const char* aCharset, std::vector<nsMsgSearchFoldedAddress>& aOut) {
  // The entries are overwritten, not cleared: a cache reused over many
  // headers keeps their buffers.
  if (!aParser) {
    aOut.clear();
    return false;
  }
  char* names = nullptr;
  char* addresses = nullptr;
  PRInt32 count = 0;
  nsresult rv = aParser->ParseHeaderAddresses(aCharset, aText, &names, &addresses, &count);
  const bool parsed = NS_SUCCEEDED(rv) && count > 0 && names && addresses;
  // Also shrinks the list, so that entries from a longer earlier header do not take part in this
  // match.
  aOut.resize(parsed ? size_t(count) : 0);
  if (parsed) {
    const char* name = names;
    const char* address = addresses;
    for (PRInt32 i = 0; i < count; i++) {
      MsgSearchFoldHeader(aConverter, name, aCharset, PR_FALSE, aOut[i].name);
      MsgSearchFoldHeader(aConverter, address, aCharset, PR_FALSE, aOut[i].address);
      // The parser packs the strings one after another, each ending in a NUL, so the next begins
      // one past the terminator: after "ann" the pointer moves by 4. Names and addresses run in
      // parallel, and both pointers must advance on each turn.
      name += strlen(name) + 1;
      address += strlen(address) + 1;
    }
  }
  if (names) NS_Free(names);
  if (addresses) NS_Free(addresses);
  return true;
}

// mValue.string holds the URI of the book. The directory stays cached between calls and is dropped
// once its URI no longer equals the value, so SetValue need not know about the cache.
nsresult nsMsgSearchTerm::MatchInAddressBook(const char* aAddress, PRBool* aResult) {
  *aResult = PR_FALSE;
  // The book is looked up once per term; a new value names another book.
  if (mDirectory) {
    nsCString uri;
    if (NS_FAILED(mDirectory->GetURI(uri)) || uri != mValue.string) {
      mDirectory = nullptr;
      mBook = nullptr;
    }
  }
  if (!mDirectory) {
    nsresult rv;
    nsCOMPtr<nsIAbManager> books = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = books->GetDirectory(mValue.string, getter_AddRefs(mDirectory));
    if (NS_FAILED(rv)) return rv;
    // A directory without the card lookup interface leaves mBook null. It stays cached all the
    // same, so it is not fetched again for each address, and the result stays false.
    mBook = do_QueryInterface(mDirectory);
  }
  if (!aAddress || !*aAddress || !mBook) return NS_OK;
  nsCOMPtr<nsIAbCard> card;
  nsresult rv = mBook->CardForEmailAddress(nsDependentCString(aAddress), getter_AddRefs(card));
  if (NS_FAILED(rv)) return rv;
  *aResult = (mOperator == nsMsgSearchOp::IsInAB) == (card != nullptr);
  return NS_OK;
}

// Decodes one header text and matches it. Address book terms need the decoded text as it is, since
// folding belongs to text comparison; other terms go through MsgSearchFoldHeader.
NS_IMETHODIMP nsMsgSearchTerm::MatchRfc2047String(const char* aString, const char* aCharset,
                                                  PRBool aCharsetOverride, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_ARG_POINTER(aString);
  if (!mMimeConverter) mMimeConverter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
  if (UsesAddressBook()) {
    char* decoded = nullptr;
    if (mMimeConverter && NeedsDecoding(aString))
      mMimeConverter->DecodeMimeHeader(aString, aCharset, aCharsetOverride, PR_FALSE, &decoded);
    nsresult rv = MatchInAddressBook(decoded ? decoded : aString, aResult);
    if (decoded) NS_Free(decoded);
    return rv;
  }
  nsMsgSearchFolded folded;
  MsgSearchFoldHeader(mMimeConverter, aString, aCharset, aCharsetOverride, folded);
  *aResult = MatchFolded(folded);
  return NS_OK;
}

// Matches an address list, parsing it on each call; MatchFoldedAddresses applies the same rule to
// a list already parsed and folded. Each entry is tried by name and then by address until one
// differs from the starting value. If the parse fails or finds no address, the result is the
// starting value, and a parse error is returned with it.
NS_IMETHODIMP nsMsgSearchTerm::MatchRfc822String(const char* aString, const char* aCharset,
                                                 PRBool aCharsetOverride, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsresult rv = NS_OK;
  if (!mHeaderParser) {
    mHeaderParser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID, &rv);
    if (!mHeaderParser) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  const PRBool start = MatchAllBeforeDeciding();
  PRBool running = start;
  char* names = nullptr;
  char* addresses = nullptr;
  PRInt32 count = 0;
  rv = mHeaderParser->ParseHeaderAddresses(aCharset, aString, &names, &addresses, &count);
  if (NS_SUCCEEDED(rv) && count > 0 && names && addresses) {
    const char* name = names;
    const char* address = addresses;
    // A book is looked up by address, so the display name is left out for these operators.
    const bool abOnly = mOperator == nsMsgSearchOp::IsInAB || mOperator == nsMsgSearchOp::IsntInAB;
    for (PRInt32 i = 0; i < count && running == start; i++) {
      if (abOnly) {
        rv = MatchInAddressBook(address, &running);
      } else {
        rv = MatchRfc2047String(name, aCharset, aCharsetOverride, &running);
        // The address is tried just when the name has not settled the matter.
        if (running == start) rv = MatchRfc2047String(address, aCharset, aCharsetOverride, &running);
      }
      name += strlen(name) + 1;
      address += strlen(address) + 1;
    }
  }
  if (names) NS_Free(names);
  if (addresses) NS_Free(addresses);
  *aResult = running;
  return rv;
}

// Compares calendar days in local time, not a span of hours: 23:59 and 00:01 two minutes later are
// different days.
static bool SameLocalDay(PRTime aA, PRTime aB) {
  PRExplodedTime a, b;
  PR_ExplodeTime(aA, PR_LocalTimeParameters, &a);
  PR_ExplodeTime(aB, PR_LocalTimeParameters, &b);
  return a.tm_mday == b.tm_mday && a.tm_month == b.tm_month && a.tm_year == b.tm_year;
}

// The value is a point in time. Is and Isnt reduce both sides to their local day, while IsBefore
// compares with the value itself. IsAfter asks for more than 24 hours past it: with a value of 10
// March 00:00, a message of 10 March 15:00 is not after it, but one of 11 March 00:01 is, where no
// clock change falls between.
NS_IMETHODIMP nsMsgSearchTerm::MatchDate(PRTime aTime, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  const PRTime value = mValue.u.date;
  switch (mOperator) {
    case nsMsgSearchOp::Is:
      *aResult = SameLocalDay(aTime, value);
      break;
    case nsMsgSearchOp::Isnt:
      *aResult = !SameLocalDay(aTime, value);
      break;
    case nsMsgSearchOp::IsBefore:
      *aResult = aTime < value;
      break;
    case nsMsgSearchOp::IsAfter:
      *aResult = aTime > value + kMicrosecondsPerDay;
      break;
    default:
      *aResult = PR_FALSE;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchTerm::MatchAge(PRTime aTime, PRBool* aResult) {
  // The clock is read on each call here; MatchAgeAt takes the time as an argument, so a caller can
  // hold it fixed over many messages.
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = MatchAgeAt(aTime, PR_Now());
  return NS_OK;
}

bool nsMsgSearchTerm::MatchAgeAt(PRTime aTime, PRTime aNow) {
  // 64-bit throughout: the age in seconds would wrap 32 bits past 24,855 days.
  const int64_t age = mValue.u.integer;
  // An age of 7 puts the cut-off exactly seven days before aNow. A message from eight days ago is
  // older and meets IsGreaterThan, one from six days ago meets IsLessThan, and one at the very
  // cut-off meets neither.
  const PRTime cutOff = aNow - age * kMicrosecondsPerDay;
  bool older = aTime < cutOff, younger = aTime > cutOff;
  // A negative age puts the cut-off in the future and counts away from now in that direction. With
  // -1, IsGreaterThan finds messages dated more than one day ahead.
  if (age < 0) std::swap(older, younger);
  switch (mOperator) {
    case nsMsgSearchOp::IsGreaterThan:
      return older;
    case nsMsgSearchOp::IsLessThan:
      return younger;
    case nsMsgSearchOp::Is:
      // Any time on the local day of the cut-off counts, since an exact match in microseconds
      // would hardly occur.
      return SameLocalDay(aTime, cutOff);
    default:
      return false;
  }
}

static PRBool CompareNumber(nsMsgSearchOpValue aOp, uint32_t aHave, uint32_t aWant) {
  switch (aOp) {
    case nsMsgSearchOp::IsGreaterThan:
      return aHave > aWant;
    case nsMsgSearchOp::IsLessThan:
      return aHave < aWant;
    case nsMsgSearchOp::Is:
      return aHave == aWant;
    default:
      return PR_FALSE;
  }
}

NS_IMETHODIMP nsMsgSearchTerm::MatchSize(uint32_t aSize, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // Whole kilobytes, rounded down but at least 1: 500 bytes count as 1, and so do 2047, while 3000
  // count as 2. The term's value is in the same unit.
  const uint32_t kb = aSize < 1024 ? 1 : aSize / 1024;
  *aResult = CompareNumber(mOperator, kb, uint32_t(mValue.u.integer));
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchTerm::MatchJunkPercent(uint32_t aJunkPercent, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = CompareNumber(mOperator, aJunkPercent, uint32_t(mValue.u.integer));
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchTerm::MatchLabel(uint32_t aLabel, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  const bool equal = aLabel == uint32_t(mValue.u.integer);
  *aResult = mOperator == nsMsgSearchOp::Is ? equal : !equal;
  return NS_OK;
}

// The value is a mask of flags. Is holds when at least one of its bits is set: mask 0x5 against
// status 0x4 leaves 0x4 and matches. Isnt needs all of them clear. Other operators fail, though
// the result is still filled in.
NS_IMETHODIMP nsMsgSearchTerm::MatchStatus(uint32_t aStatus, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  const uint32_t masked = aStatus & uint32_t(mValue.u.integer);
  switch (mOperator) {
    case nsMsgSearchOp::Is:
      *aResult = masked != 0;
      return NS_OK;
    case nsMsgSearchOp::Isnt:
      *aResult = masked == 0;
      return NS_OK;
    default:
      *aResult = masked != 0;
      return NS_ERROR_FAILURE;
  }
}

NS_IMETHODIMP nsMsgSearchTerm::MatchPriority(nsMsgPriorityValue aPriority, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // A message without a priority is compared as a normal one, so it can meet IsLowerThan or
  // IsHigherThan like any other.
  if (aPriority == nsMsgPriority::none) aPriority = nsMsgPriority::normal;
  switch (mOperator) {
    case nsMsgSearchOp::IsHigherThan:
      *aResult = aPriority > mValue.u.integer;
      return NS_OK;
    case nsMsgSearchOp::IsLowerThan:
      *aResult = aPriority < mValue.u.integer;
      return NS_OK;
    case nsMsgSearchOp::Is:
      *aResult = aPriority == mValue.u.integer;
      return NS_OK;
    default:
      *aResult = PR_FALSE;
      return NS_ERROR_FAILURE;
  }
}

NS_IMETHODIMP nsMsgSearchTerm::MatchJunkStatus(const char* aJunkScore, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The score arrives as text, and just a score of 100 counts as junk. A missing or empty score,
  // or one such as 99, is clean.
  const uint32_t status =
      (aJunkScore && *aJunkScore && atoi(aJunkScore) == 100) ? nsMsgJunkStatus::Junk : nsMsgJunkStatus::Clean;
  const bool equal = status == uint32_t(mValue.u.integer);
  switch (mOperator) {
    case nsMsgSearchOp::Is:
      *aResult = equal;
      return NS_OK;
    case nsMsgSearchOp::Isnt:
      *aResult = !equal;
      return NS_OK;
    default:
      *aResult = equal;
      return NS_ERROR_FAILURE;
  }
}

NS_IMETHODIMP nsMsgSearchTerm::MatchJunkScoreOrigin(const char* aJunkScoreOrigin, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // A missing origin equals nothing, not even an empty value, so Isnt holds for it.
  const bool equal = aJunkScoreOrigin && mValue.string.Equals(aJunkScoreOrigin);
  switch (mOperator) {
    case nsMsgSearchOp::Is:
      *aResult = equal;
      return NS_OK;
    case nsMsgSearchOp::Isnt:
      *aResult = !equal;
      return NS_OK;
    default:
      *aResult = PR_FALSE;
      return NS_ERROR_FAILURE;
  }
}

// Whether aWord occurs in the blank-separated list as a whole word.
static bool ContainsWholeWord(std::string_view aList, std::string_view aWord) {
  if (aWord.empty()) return false;
  size_t from = 0;
  while (true) {
    size_t at = aList.find(aWord, from);
    if (at == std::string_view::npos) return false;
    const size_t end = at + aWord.size();
    // Both neighbours must be a blank or an end of the list, so "work" is not found in "homework"
    // or "workshop".
    if ((at == 0 || aList[at - 1] == ' ') && (end == aList.size() || aList[end] == ' ')) return true;
    // A word without blanks cannot begin inside the rejected hit, because a beginning needs a
    // blank before it, so the whole hit can be skipped.
    from = end;
  }
}

// Contains and DoesntContain look for the word in the raw list. The other operators count just the
// words the tag service knows, so an unknown keyword does not stop a message from having no tags
// or exactly one.
NS_IMETHODIMP nsMsgSearchTerm::MatchKeyword(const char* aKeyword, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!aKeyword || !*aKeyword) {
    *aResult = mOperator != nsMsgSearchOp::Contains && mOperator != nsMsgSearchOp::Is;
    return NS_OK;
  }
  if (mOperator == nsMsgSearchOp::Contains || mOperator == nsMsgSearchOp::DoesntContain) {
    const bool found = ContainsWholeWord(aKeyword, mValue.string);
    *aResult = mOperator == nsMsgSearchOp::Contains ? found : !found;
    return NS_OK;
  }
  nsCString list(aKeyword);
  nsresult rv;
  nsCOMPtr<nsIMsgTagService> tags = do_GetService(NS_MSGTAGSERVICE_CONTRACTID, &rv);
  if (!tags) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  bool lastEqual = false;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(' ', start);
    if (end == nsCString::npos) end = list.size();
    nsCString word(list.substr(start, end - start));
    start = end + 1;
    if (word.IsEmpty()) continue;
    PRBool valid = PR_FALSE;
    rv = tags->IsValidKey(word, &valid);
    if (NS_FAILED(rv)) return rv;
    if (!valid) continue;
    // One valid tag is enough to show that the list is not empty.
    if (mOperator == nsMsgSearchOp::IsEmpty) {
      *aResult = PR_FALSE;
      return NS_OK;
    }
    lastEqual = word == mValue.string;
    // Is means that every valid tag equals the value, so the first other tag settles both Is and
    // Isnt. With value "$label1" and both "$label1" and "$label2" valid, the list "$label1
    // $label2" fails Is and meets Isnt.
    if (!lastEqual) {
      if (mOperator == nsMsgSearchOp::Is) {
        *aResult = PR_FALSE;
        return NS_OK;
      }
      if (mOperator == nsMsgSearchOp::Isnt) {
        *aResult = PR_TRUE;
        return NS_OK;
      }
    }
  }
  // Reached when no valid tag differed from the value. lastEqual is still false if there was no
  // valid tag at all, so Is then fails and Isnt holds.
  switch (mOperator) {
    case nsMsgSearchOp::Is:
      *aResult = lastEqual;
      return NS_OK;
    case nsMsgSearchOp::Isnt:
      *aResult = !lastEqual;
      return NS_OK;
    case nsMsgSearchOp::IsEmpty:
      *aResult = PR_TRUE;
      return NS_OK;
    default:
      *aResult = PR_FALSE;
      return NS_ERROR_FAILURE;
  }
}

// English names whatever the user's language, so a condition written under one locale reads the
// same under another. The index is tm_month, which counts from 0.
static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Else a ")" would end the term, or the reader would drop the blank or quote.
static bool ValueNeedsQuotes(const nsCString& aValue) {
  if (aValue.FindChar(')') != kNotFound) return true;
  return !aValue.IsEmpty() && (aValue[0] == ' ' || aValue[0] == '\t' || aValue[0] == '"');
}

// Writes the part after the second comma; ParseValue reads it back. Which field of mValue is
// written depends on mAttribute, so the value must have been set for that attribute.
nsresult nsMsgSearchTerm::OutputValue(nsACString& aOutput) {
  switch (mAttribute) {
    case nsMsgSearchAttrib::AgeInDays:
    case nsMsgSearchAttrib::Size:
    case nsMsgSearchAttrib::JunkPercent:
    case nsMsgSearchAttrib::JunkStatus:
    case nsMsgSearchAttrib::Label:
      aOutput.AppendInt(mValue.u.integer);
      return NS_OK;
    case nsMsgSearchAttrib::HasAttachmentStatus:
      // The word is fixed: ParseValue ignores it and sets the attachment flag, so the operator
      // alone carries the meaning.
      aOutput.Append("true");
      return NS_OK;
    case nsMsgSearchAttrib::Date: {
      PRExplodedTime t;
      PR_ExplodeTime(mValue.u.date, PR_LocalTimeParameters, &t);
      // The local day, as in "05-Mar-2004"; the time of day is not written.
      AppendPrintf(aOutput, "%02d-%s-%04d", t.tm_mday, kMonths[t.tm_month], t.tm_year);
      return NS_OK;
    }
    case nsMsgSearchAttrib::Priority: {
      nsCString word;
      MsgGetPriorityValueString(mValue.u.integer, word);
      aOutput.Append(word);
      return NS_OK;
    }
    case nsMsgSearchAttrib::MsgStatus: {
      nsCString word;
      NS_MsgGetUntranslatedStatusName(uint32_t(mValue.u.integer), word);
      aOutput.Append(word);
      return NS_OK;
    }
    case nsMsgSearchAttrib::Attrib9:
    case nsMsgSearchAttrib::Attrib10:
    case nsMsgSearchAttrib::Attrib12:
      return NS_OK;
    default: {
      const nsCString& s = mValue.string;
      const bool quote = ValueNeedsQuotes(s);
      if (quote) aOutput.Append('"');
      for (char c : s) {
        if (c == '"') aOutput.Append('\\');
        aOutput.Append(c);
      }
      // A closing quote after a backslash would read as escaped and take
      // the rest of the condition with it.
      if (quote && !s.IsEmpty() && s[s.Length() - 1] == '\\') aOutput.Append(' ');
      if (quote) aOutput.Append('"');
      return NS_OK;
    }
  }
}

// Tells whether the term can be written and read back unchanged. ParseFromText refuses a term that
// fails this test.
bool nsMsgSearchTerm::HasTextForm() {
  if (mMatchAll) return true;
  if (IsCustomHeaderAttrib(mAttribute) && HeaderEndsInBackslash()) {
    // Written bare, so it must hold nothing the term scan or the name
    // reader stops at.
    if (mArbitraryHeader.FindChar(')') != kNotFound || mArbitraryHeader.FindChar(',') != kNotFound) return false;
  }
  if (IsNumericSearchAttrib(mAttribute)) return true;
  const nsCString& s = mValue.string;
  // A quoted value ending in a backslash gets an extra blank from OutputValue and would come back
  // changed. Taking the last character is possible because ValueNeedsQuotes is false for an empty
  // string.
  return !(ValueNeedsQuotes(s) && s[s.Length() - 1] == '\\');
}

bool nsMsgSearchTerm::HeaderEndsInBackslash() const {
  return !mArbitraryHeader.IsEmpty() && mArbitraryHeader[mArbitraryHeader.Length() - 1] == '\\';
}

// Writes attribute, operator and value separated by commas, or just "ALL". The text is built
// aside, so an operator without a name leaves aResult empty rather than half written.
NS_IMETHODIMP nsMsgSearchTerm::GetTermAsString(nsACString& aResult) {
  aResult.Truncate();
  if (mMatchAll) {
    aResult.Assign("ALL");
    return NS_OK;
  }
  nsCString out;
  if (IsCustomHeaderAttrib(mAttribute) && HeaderEndsInBackslash()) {
    out.Append(mArbitraryHeader);  // a quote after it would read as escaped
  } else if (IsCustomHeaderAttrib(mAttribute)) {
    out.Append('"');
    out.Append(mArbitraryHeader);
    out.Append('"');
  } else {
    const char* word = nullptr;
    NS_MsgGetStringForAttribute(mAttribute, &word);
    out.Append(word);
  }
  out.Append(',');
  const char* op = nullptr;
  nsresult rv = NS_MsgGetStringForOperator(mOperator, &op);
  if (NS_FAILED(rv)) return rv;
  out.Append(op);
  out.Append(',');
  OutputValue(out);
  aResult = out;
  return NS_OK;
}

// Only "$label1" .. "$label9" exist; anything else would put a control or
// line-end character into the keywords.
void AppendLabelKeyword(int32_t aLabel, nsACString& aOut) {
  aOut.Append("$label");
  // A single digit is written; a label outside 0 to 9, such as 12, becomes "$label0".
  aOut.Append(char('0' + ((aLabel >= 0 && aLabel <= 9) ? aLabel : 0)));
}

// Reads the text after the second comma according to mAttribute, which must be set first. The
// needle is marked stale up front, as the default case replaces the string.
nsresult nsMsgSearchTerm::ParseValue(const nsACString& aText) {
  const char* text = aText.get();
  mNeedleValid = false;
  switch (mAttribute) {
    case nsMsgSearchAttrib::Date: {
      PRTime t = 0;
      TW_ParseDateTime(aText, PR_FALSE, &t);
      mValue.u.date = t;
      break;
    }
    case nsMsgSearchAttrib::Priority: {
      nsMsgPriorityValue p = nsMsgPriority::notSet;
      MsgGetPriorityFromString(text, p);
      mValue.u.integer = p;
      break;
    }
    case nsMsgSearchAttrib::MsgStatus:
      mValue.u.integer = int32_t(NS_MsgGetStatusValueFromName(text));
      break;
    case nsMsgSearchAttrib::AgeInDays:
    case nsMsgSearchAttrib::Size:
    case nsMsgSearchAttrib::JunkPercent:
    case nsMsgSearchAttrib::JunkStatus:
    case nsMsgSearchAttrib::Label:
      mValue.u.integer = atoi(text);
      break;
    case nsMsgSearchAttrib::HasAttachmentStatus:
      mValue.u.integer = int32_t(nsMsgMessageFlags::Attachment);
      break;
    case nsMsgSearchAttrib::Attrib9:
    case nsMsgSearchAttrib::Attrib10:
    case nsMsgSearchAttrib::Attrib12:
      break;
    default: {
      // Leading blanks are dropped and then one pair of enclosing quotes, so blanks inside the
      // quotes survive. A closing quote is removed just when there was an opening one, and the
      // length check keeps a lone quote from being taken twice.
      size_t start = 0;
      while (start < aText.size() && (aText[start] == ' ' || aText[start] == '\t')) start++;
      size_t end = aText.size();
      if (start < end && aText[start] == '"') {
        start++;
        if (end > start && aText[end - 1] == '"') end--;
      }
      mValue.string.Assign(aText.substr(start, end - start));
    }
  }
  mValue.attribute = mAttribute;
  return NS_OK;
}

// Reads the form GetTermAsString writes: name, operator, value. The fields are filled in as the
// text is read, so after a failure the term may be partly changed and should be discarded.
nsresult nsMsgSearchTerm::ParseFromText(const nsACString& aText) {
  if (aText == "ALL") {
    mMatchAll = true;
    return NS_OK;
  }
  size_t pos = 0;
  while (pos < aText.size() && isspace((unsigned char)aText[pos])) pos++;
  size_t nameStart = pos, nameEnd;
  bool quoted = pos < aText.size() && aText[pos] == '"';
  if (quoted) {
    nameStart = ++pos;
    nameEnd = aText.find('"', nameStart);
    if (nameEnd == nsCString::npos) nameEnd = aText.size();
    // The search for the first comma starts at the closing quote, so a comma inside a quoted
    // header name does not end it. If the closing quote is missing, no comma is found and the text
    // is refused.
    pos = nameEnd;
  } else {
    nameEnd = aText.find(',', nameStart);
    if (nameEnd == nsCString::npos) nameEnd = aText.size();
  }
  nsCString name(aText.substr(nameStart, nameEnd - nameStart));
  // The text form quotes header names: one holding a quote could not be
  // written back. The caller keeps such a filter as it was read.
  if (name.FindChar('"') != kNotFound) return NS_ERROR_INVALID_ARG;
  nsresult rv = NS_MsgGetAttributeFromString(name.get(), &mAttribute);
  if (NS_FAILED(rv)) return rv;
  if (IsCustomHeaderAttrib(mAttribute)) {
    mArbitraryHeader = name;
    ToLowerCase(mArbitraryHeader);
  }
  size_t comma = aText.find(',', pos);
  if (comma == nsCString::npos) return NS_ERROR_INVALID_ARG;
  size_t opStart = comma + 1;
  while (opStart < aText.size() && isspace((unsigned char)aText[opStart])) opStart++;
  size_t second = aText.find(',', opStart);
  nsCString opWord(aText.substr(opStart, second == nsCString::npos ? nsCString::npos : second - opStart));
  rv = NS_MsgGetOperatorFromString(opWord.get(), &mOperator);
  if (NS_FAILED(rv)) return rv;
  // Everything after the second comma is the value, further commas included. Without that comma,
  // as with an operator that needs no value, just the attribute is recorded.
  if (second != nsCString::npos) ParseValue(nsCString(aText.substr(second + 1)));
  else mValue.attribute = mAttribute;

  // Label terms are turned into keyword terms: label 3 becomes the keyword "$label3". The number
  // is saved first, and the step comes before HasTextForm so that the check sees the term as it
  // will be written.
  if (mAttribute == nsMsgSearchAttrib::Label) {
    const int32_t label = mValue.u.integer;
    mAttribute = nsMsgSearchAttrib::Keywords;
    mValue.attribute = nsMsgSearchAttrib::Keywords;
    mValue.string.Truncate();
    AppendLabelKeyword(label, mValue.string);
    mNeedleValid = false;
  }
  // Like a quote in a header name: what could not be written back as read
  // keeps its filter as it was read.
  if (!HasTextForm()) return NS_ERROR_INVALID_ARG;
  return NS_OK;
}
