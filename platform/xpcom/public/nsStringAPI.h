// 8-bit (nsCString) and UTF-16 (nsString) strings. Both are the standard
// strings with the member names the components use; the abstract,
// auto and dependent names are the same types.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>
#include "nscore.h"
#include "nsError.h"

// Search results are signed, so compare them with kNotFound and not with the unsigned npos of the
// base.
#define kNotFound -1

// Adds null handling and 32-bit lengths to the standard string. Text may contain zero units,
// because the length is stored and not found by scanning. The base has no virtual destructor, so
// do not delete one of these through a pointer to std::basic_string.
template <class CharT>
class nsTString : public std::basic_string<CharT> {
 public:
  typedef std::basic_string<CharT> base;
  typedef CharT char_type;
  typedef uint32_t size_type;
  using base::base;

  nsTString() = default;
  // A null pointer counts as an empty string here; the standard constructor may not be given null.
  // Not explicit, so a C string converts by itself in a call.
  nsTString(const CharT* aData) : base(aData ? aData : EmptyChars()) {}
  // With null data the length is ignored, so (null, 5) gives an empty string.
  nsTString(const CharT* aData, size_t aLength) : base(aData ? aData : EmptyChars(), aData ? aLength : 0) {}
  nsTString(const CharT* aStart, const CharT* aEnd) : base(aStart, aEnd) {}
  // This and the move form turn results of base operations, such as substr or operator+, back into
  // an nsTString.
  nsTString(const base& aOther) : base(aOther) {}
  nsTString(base&& aOther) : base(std::move(aOther)) {}
  nsTString(std::basic_string_view<CharT> aView) : base(aView) {}

  const CharT* get() const { return this->c_str(); }
  uint32_t Length() const { return uint32_t(this->size()); }
  bool IsEmpty() const { return this->empty(); }
  // Shortens but does not extend; a length beyond the end leaves the text as it is.
  void Truncate(size_t aNewLength = 0) {
    if (aNewLength < this->size()) this->resize(aNewLength);
  }
  // Growing fills the new part with zero units. Call it before writing through BeginWriting, which
  // adds no room itself.
  void SetLength(size_t aLength) { this->resize(aLength); }
  void SetCapacity(size_t aCapacity) { this->reserve(aCapacity); }
  // Not range-checked. An index equal to Length() reads the terminating zero, and a larger one is
  // undefined.
  CharT CharAt(size_t aIndex) const { return (*this)[aIndex]; }
  // First and Last need a non-empty string.
  CharT First() const { return this->front(); }
  CharT Last() const { return this->back(); }
  // These pointers last until the string is next changed, since a change may move the buffer.
  const CharT* BeginReading() const { return this->data(); }
  const CharT* EndReading() const { return this->data() + this->size(); }
  CharT* BeginWriting() { return this->data(); }
  CharT* EndWriting() { return this->data() + this->size(); }

  void Assign(const CharT* aData) { base::assign(aData ? aData : EmptyChars()); }
  void Assign(const CharT* aData, size_t aLength) {
    if (aData) base::assign(aData, aLength);
    else this->clear();
  }
  void Assign(const base& aOther) { base::assign(aOther); }
  void Assign(CharT aChar) { base::assign(1, aChar); }
  void AssignLiteral(const char* aLiteral) { AssignASCII(aLiteral); }
  // Clears before it reads, so aData must not point into this string.
  void AssignASCII(const char* aData) {
    this->clear();
    AppendASCII(aData);
  }
  void AssignASCII(const char* aData, size_t aLength) {
    this->clear();
    AppendASCII(aData, aLength);
  }

  // Null appends nothing, whereas Assign with null empties the string.
  void Append(const CharT* aData) {
    if (aData) base::append(aData);
  }
  void Append(const CharT* aData, size_t aLength) {
    if (aData) base::append(aData, aLength);
  }
  void Append(const base& aOther) { base::append(aOther); }
  void Append(CharT aChar) { this->push_back(aChar); }
  void AppendLiteral(const char* aLiteral) { AppendASCII(aLiteral); }
  // The cast through unsigned char matters for wide strings: byte 0xE9 becomes unit 0x00E9, while
  // a signed char would be sign-extended to 0xFFE9.
  void AppendASCII(const char* aData) {
    if (!aData) return;
    while (*aData) this->push_back(CharT((unsigned char)*aData++));
  }
  void AppendASCII(const char* aData, size_t aLength) {
    for (size_t i = 0; i < aLength; i++) this->push_back(CharT((unsigned char)aData[i]));
  }
  void AppendInt(int32_t aInteger, int aRadix = 10);
  void AppendInt(uint32_t aInteger, int aRadix = 10);
  void AppendInt(int64_t aInteger, int aRadix = 10);
  void AppendInt(uint64_t aInteger, int aRadix = 10);
  // Where int64_t is long, long long is a separate type, and without these two overloads such an
  // argument would be ambiguous.
  void AppendInt(long long aInteger, int aRadix = 10) { AppendInt(int64_t(aInteger), aRadix); }
  void AppendInt(unsigned long long aInteger, int aRadix = 10) { AppendInt(uint64_t(aInteger), aRadix); }

  // A position past the end throws std::out_of_range, as in the base; a position equal to the
  // length appends.
  void Insert(const CharT* aData, size_t aPos) { base::insert(aPos, aData ? aData : EmptyChars()); }
  void Insert(const base& aData, size_t aPos) { base::insert(aPos, aData); }
  void Insert(CharT aChar, size_t aPos) { base::insert(aPos, 1, aChar); }
  // A start past the end does nothing, where erase would throw. The length is cut to what is left:
  // Cut(3, 10) on five units removes two.
  void Cut(size_t aStart, size_t aLength) {
    if (aStart < this->size()) base::erase(aStart, aLength);
  }
  void Replace(size_t aStart, size_t aLength, const base& aWith) { base::replace(aStart, aLength, aWith); }
  void ReplaceChar(CharT aOld, CharT aNew) {
    for (auto& c : *this)
      if (c == aOld) c = aNew;
  }
  void ReplaceChar(const char* aSet, CharT aNew) {
    for (auto& c : *this)
      if (InSet(c, aSet)) c = aNew;
  }
  void ReplaceSubstring(const base& aTarget, const base& aNew) {
    // An empty target is found at each position, so the loop below would insert without end.
    if (aTarget.empty()) return;
    size_t pos = 0;
    while ((pos = this->find(aTarget, pos)) != base::npos) {
      base::replace(pos, aTarget.size(), aNew);
      // Continues after the inserted text, so a replacement that contains the target is not
      // searched again. Replacing a comma by two in "a,b" moves pos from 1 to 3 and stops with
      // "a,,b".
      pos += aNew.size();
    }
  }
  void ReplaceSubstring(const char* aTarget, const char* aNew) {
    nsTString t, n;
    t.AssignASCII(aTarget);
    n.AssignASCII(aNew);
    ReplaceSubstring(t, n);
  }
  void StripChars(const char* aSet) {
    base out;
    for (CharT c : *this)
      if (!InSet(c, aSet)) out.push_back(c);
    base::assign(out);
  }
  void StripChar(CharT aChar) {
    base out;
    for (CharT c : *this)
      if (c != aChar) out.push_back(c);
    base::assign(out);
  }
  // Removes whitespace everywhere, also between words: "a b" becomes "ab".
  void StripWhitespace() { StripChars(" \t\n\r\b\f"); }
  // With aIgnoreQuotes, one surrounding pair of double quotes is dropped and the trimming goes on
  // inside it. The set is then applied to either end as asked.
  void Trim(const char* aSet, bool aLeading = true, bool aTrailing = true, bool aIgnoreQuotes = false) {
    size_t start = 0, end = this->size();
    // The test for two units keeps a single quote mark from counting as both the opening and the
    // closing one.
    if (aIgnoreQuotes && end >= 2 && (*this)[0] == CharT('"') && (*this)[end - 1] == CharT('"')) {
      start = 1;
      end--;
    }
    if (aLeading)
      while (start < end && InSet((*this)[start], aSet)) start++;
    if (aTrailing)
      while (end > start && InSet((*this)[end - 1], aSet)) end--;
    base::assign(this->substr(start, end - start));
  }
  // Turns each inner run of whitespace into one space. True drops the run at that end, false keeps
  // it as one space. A string of blanks alone counts as a trailing run, so aTrailing decides
  // whether it ends up empty or as a single space.
  void CompressWhitespace(bool aLeading = true, bool aTrailing = true) {
    base out;
    bool inSpace = false;
    for (CharT c : *this) {
      if (InSet(c, " \t\n\r\f")) {
        inSpace = true;
      } else {
        // The space is written when the next visible character arrives, which is how a run of any
        // length gives just one.
        if (inSpace && !out.empty()) out.push_back(CharT(' '));
        else if (inSpace && !aLeading) out.push_back(CharT(' '));
        inSpace = false;
        out.push_back(c);
      }
    }
    if (inSpace && !aTrailing) out.push_back(CharT(' '));
    base::assign(out);
  }
  // Changes A to Z and leaves other units alone, whatever the locale, so accented letters and
  // UTF-8 bytes keep their values.
  void ToLowerCase() {
    for (auto& c : *this)
      if (c >= 'A' && c <= 'Z') c = CharT(c + ('a' - 'A'));
  }
  void ToUpperCase() {
    for (auto& c : *this)
      if (c >= 'a' && c <= 'z') c = CharT(c - ('a' - 'A'));
  }

  int32_t Find(const base& aNeedle, bool aIgnoreCase = false, int32_t aOffset = 0, int32_t aCount = -1) const;
  int32_t Find(const CharT* aNeedle, bool aIgnoreCase = false, int32_t aOffset = 0, int32_t aCount = -1) const {
    return Find(base(aNeedle ? aNeedle : EmptyChars()), aIgnoreCase, aOffset, aCount);
  }
  // An ASCII needle for UTF-16 strings (a template so the char case does
  // not clash with the overload above).
  template <class C = CharT, std::enable_if_t<!std::is_same_v<C, char>, int> = 0>
  int32_t Find(const char* aNeedle, bool aIgnoreCase = false, int32_t aOffset = 0, int32_t aCount = -1) const {
    nsTString n;
    n.AssignASCII(aNeedle);
    return Find(n, aIgnoreCase, aOffset, aCount);
  }
  int32_t RFind(const base& aNeedle, bool aIgnoreCase = false, int32_t aOffset = -1, int32_t aCount = -1) const;
  int32_t RFind(const CharT* aNeedle, bool aIgnoreCase = false, int32_t aOffset = -1, int32_t aCount = -1) const {
    return RFind(base(aNeedle ? aNeedle : EmptyChars()), aIgnoreCase, aOffset, aCount);
  }
  int32_t FindChar(CharT aChar, int32_t aOffset = 0) const {
    // The bounds are checked here, in sight of the search: GCC's link-time
    // optimiser otherwise takes find()'s length for one that can wrap.
    const size_t from = aOffset < 0 ? 0 : size_t(aOffset), length = this->size();
    if (from >= length) return kNotFound;
    const CharT* hit = std::char_traits<CharT>::find(this->data() + from, length - from, aChar);
    // The index counts from the start of the string and not from aOffset: a comma searched from 2
    // in "a,b,c" gives 3.
    return hit ? int32_t(hit - this->data()) : kNotFound;
  }
  // A negative offset starts at the end; otherwise aOffset is the last index examined. A comma
  // searched back from 2 in "a,b,c" gives 1.
  int32_t RFindChar(CharT aChar, int32_t aOffset = -1) const {
    size_t p = this->rfind(aChar, aOffset < 0 ? base::npos : size_t(aOffset));
    return p == base::npos ? kNotFound : int32_t(p);
  }
  int32_t FindCharInSet(const char* aSet, int32_t aOffset = 0) const {
    for (size_t i = aOffset < 0 ? 0 : size_t(aOffset); i < this->size(); i++)
      if (InSet((*this)[i], aSet)) return int32_t(i);
    return kNotFound;
  }
  int32_t RFindCharInSet(const char* aSet, int32_t aOffset = -1) const {
    // Without this, size() - 1 would wrap to a huge index.
    if (this->empty()) return kNotFound;
    size_t i = (aOffset < 0 || size_t(aOffset) >= this->size()) ? this->size() - 1 : size_t(aOffset);
    for (;; i--) {
      if (InSet((*this)[i], aSet)) return int32_t(i);
      // Leaves before i--, because an unsigned index would wrap below zero and the loop has no
      // other end.
      if (i == 0) break;
    }
    return kNotFound;
  }
  bool Equals(const base& aOther) const { return static_cast<const base&>(*this) == aOther; }
  bool Equals(const CharT* aOther) const { return static_cast<const base&>(*this) == (aOther ? aOther : EmptyChars()); }
  bool EqualsLiteral(const char* aLiteral) const { return EqualsASCII(aLiteral); }
  // aData must not be null. Both lengths are compared without strlen: "ab" fails against "abc"
  // when i reaches 2, and "abc" fails against "ab" in the final test, 2 against 3.
  bool EqualsASCII(const char* aData) const {
    size_t i = 0;
    for (; aData[i]; i++)
      if (i >= this->size() || (*this)[i] != CharT((unsigned char)aData[i])) return false;
    return i == this->size();
  }
  // Compares zero bytes too, which the form without a length cannot reach.
  bool EqualsASCII(const char* aData, size_t aLength) const {
    if (aLength != this->size()) return false;
    for (size_t i = 0; i < aLength; i++)
      if ((*this)[i] != CharT((unsigned char)aData[i])) return false;
    return true;
  }
  bool EqualsIgnoreCase(const char* aOther, int32_t aCount = -1) const;
  bool LowerCaseEqualsLiteral(const char* aLiteral) const { return LowerCaseEqualsASCII(aLiteral); }
  bool LowerCaseEqualsASCII(const char* aData) const { return EqualsIgnoreCase(aData); }
  int32_t ToInteger(nsresult* aErrorCode, uint32_t aRadix = 10) const;
  // For callers that keep the status in an int32_t. It holds the nsresult value, so test it as
  // one.
  int32_t ToInteger(int32_t* aErrorCode, uint32_t aRadix = 10) const {
    nsresult rv;
    int32_t v = ToInteger(&rv, aRadix);
    *aErrorCode = int32_t(rv);
    return v;
  }
  int64_t ToInteger64(nsresult* aErrorCode, uint32_t aRadix = 10) const;

  uint32_t Left(nsTString& aResult, size_t aCount) const {
    aResult.assign(this->substr(0, aCount));
    return aResult.Length();
  }
  uint32_t Right(nsTString& aResult, size_t aCount) const {
    // Clamped so that size() - n cannot wrap; asking for more than there is returns the whole
    // string.
    size_t n = aCount > this->size() ? this->size() : aCount;
    aResult.assign(this->substr(this->size() - n));
    return aResult.Length();
  }
  uint32_t Mid(nsTString& aResult, size_t aStart, size_t aCount) const {
    // substr throws for a start past the end, so that case is answered with an empty result.
    if (aStart >= this->size()) aResult.clear();
    else aResult.assign(this->substr(aStart, aCount));
    return aResult.Length();
  }
  // Takes ownership of an NS_Alloc'ed buffer.
  void Adopt(CharT* aData, size_t aLength = size_t(-1));
  bool IsVoid() const { return mIsVoid; }
  // Void tells "no value" apart from an empty text. Setting it also clears the string, so code
  // that ignores the flag reads length 0.
  void SetIsVoid(bool aVoid) {
    mIsVoid = aVoid;
    if (aVoid) this->clear();
  }

 private:
  // A typed empty string, since a plain "" literal would not fit the UTF-16 version.
  static const CharT* EmptyChars() {
    static const CharT kEmpty[1] = {0};
    return kEmpty;
  }
  // The set ends at its terminating zero, so a zero unit is never a member.
  static bool InSet(CharT aChar, const char* aSet) {
    for (const char* p = aSet; *p; p++)
      if (aChar == CharT((unsigned char)*p)) return true;
    return false;
  }
  bool mIsVoid = false;
};

// The names below are aliases, not classes. Overloading on two names of the same width is a
// redefinition, and a dependent string copies its text instead of pointing at the caller's buffer.
typedef nsTString<char> nsCString;
typedef nsTString<PRUnichar> nsString;
typedef nsCString nsACString;
typedef nsCString nsAutoCString;
typedef nsCString nsCAutoString;
typedef nsCString nsDependentCString;
typedef nsCString nsXPIDLCString;
typedef nsCString nsAFlatCString;
typedef nsCString nsPromiseFlatCString;
typedef nsCString nsCSubstring;
typedef nsCString nsCStringContainer;
typedef nsString nsAString;
typedef nsString nsAutoString;
typedef nsString nsDependentString;
typedef nsString nsXPIDLString;
typedef nsString nsAFlatString;
typedef nsString nsSubstring;
typedef nsString nsStringContainer;

// Nothing to flatten: these strings are contiguous and zero-terminated already.
#define PromiseFlatCString(s) (s)
#define PromiseFlatString(s) (s)
// Takes a literal or char array, not a pointer, whose sizeof would be the pointer size. The - 1
// drops the terminating zero.
#define NS_LITERAL_CSTRING(s) nsCString(s, sizeof(s) - 1)
// Joining u"" to the literal makes it UTF-16. For "ab" that is 6 bytes, divided by 2, less the
// terminator: 2 units.
#define NS_LITERAL_STRING(s) nsString(u"" s, sizeof(u"" s) / sizeof(char16_t) - 1)
#define NS_NAMED_LITERAL_CSTRING(n, s) const nsCString n(s, sizeof(s) - 1)
#define NS_NAMED_LITERAL_STRING(n, s) const nsString n(u"" s, sizeof(u"" s) / sizeof(char16_t) - 1)
// A new temporary at each use, so do not keep a pointer taken from it past the statement.
#define EmptyCString() nsCString()
#define EmptyString() nsString()

// Encoding conversions. Invalid UTF-8 becomes U+FFFD; unpaired surrogates
// become U+FFFD in UTF-8.
void CopyUTF16toUTF8(const nsAString& aSource, nsACString& aDest);
void CopyUTF8toUTF16(const nsACString& aSource, nsAString& aDest);
void AppendUTF16toUTF8(const nsAString& aSource, nsACString& aDest);
void AppendUTF8toUTF16(const nsACString& aSource, nsAString& aDest);
void AppendUTF16toUTF8(const PRUnichar* aSource, nsACString& aDest);
void AppendUTF8toUTF16(const char* aSource, nsAString& aDest);
void AppendUTF8toUTF16(const char* aSource, size_t aLength, nsAString& aDest);
// Writes the UTF-16 form of aLength bytes of UTF-8 to aDest, which has room
// for aLength units (never fewer are enough); returns the units written.
size_t ConvertUTF8toUTF16(const char* aSource, size_t aLength, PRUnichar* aDest);
void CopyASCIItoUTF16(const nsACString& aSource, nsAString& aDest);
void AppendASCIItoUTF16(const nsACString& aSource, nsAString& aDest);
void LossyCopyUTF16toASCII(const nsAString& aSource, nsACString& aDest);
void LossyAppendUTF16toASCII(const nsAString& aSource, nsACString& aDest);
bool IsUTF8(const nsACString& aString);
bool IsUTF8(const char* aData, size_t aLength);
bool IsASCII(const nsACString& aString);
bool IsASCII(const nsAString& aString);

// Converts in the constructor and owns the result. When used as a temporary, the pointer from
// get() is valid until the end of the statement.
class NS_ConvertUTF16toUTF8 : public nsCString {
 public:
  explicit NS_ConvertUTF16toUTF8(const nsAString& aString) { AppendUTF16toUTF8(aString, *this); }
  explicit NS_ConvertUTF16toUTF8(const PRUnichar* aString) { AppendUTF16toUTF8(aString, *this); }
  NS_ConvertUTF16toUTF8(const PRUnichar* aString, size_t aLength) {
    // Going through nsString makes null data empty and keeps zero units inside aLength.
    AppendUTF16toUTF8(nsString(aString, aLength), *this);
  }
};
class NS_ConvertUTF8toUTF16 : public nsString {
 public:
  explicit NS_ConvertUTF8toUTF16(const nsACString& aString) { AppendUTF8toUTF16(aString, *this); }
  explicit NS_ConvertUTF8toUTF16(const char* aString) { AppendUTF8toUTF16(aString, *this); }
  NS_ConvertUTF8toUTF16(const char* aString, size_t aLength) { AppendUTF8toUTF16(aString, aLength, *this); }
};
class NS_ConvertASCIItoUTF16 : public nsString {
 public:
  explicit NS_ConvertASCIItoUTF16(const nsACString& aString) { AppendASCIItoUTF16(aString, *this); }
  // Widens byte by byte without checking for ASCII, so a UTF-8 sequence comes out as one unit per
  // byte, not as its character.
  explicit NS_ConvertASCIItoUTF16(const char* aString) { AppendASCII(aString); }
  NS_ConvertASCIItoUTF16(const char* aString, size_t aLength) { AppendASCII(aString, aLength); }
};
class NS_LossyConvertUTF16toASCII : public nsCString {
 public:
  explicit NS_LossyConvertUTF16toASCII(const nsAString& aString) { LossyAppendUTF16toASCII(aString, *this); }
  explicit NS_LossyConvertUTF16toASCII(const PRUnichar* aString) {
    LossyAppendUTF16toASCII(nsString(aString), *this);
  }
};
typedef NS_ConvertASCIItoUTF16 NS_ConvertASCIItoUCS2;
typedef NS_LossyConvertUTF16toASCII NS_LossyConvertUCS2toASCII;

// NS_Alloc'ed copies for out parameters.
char* ToNewCString(const nsACString& aSource);
char* ToNewCString(const nsAString& aSource);  // lossy
char* ToNewUTF8String(const nsAString& aSource);
PRUnichar* ToNewUnicode(const nsAString& aSource);
PRUnichar* ToNewUnicode(const nsACString& aSource);  // ASCII widened
PRUnichar* UTF8ToNewUnicode(const nsACString& aSource, uint32_t* aUTF16Count = nullptr);

void ToLowerCase(nsACString& aString);
void ToUpperCase(nsACString& aString);
void ToLowerCase(nsAString& aString);
void ToUpperCase(nsAString& aString);
void ToLowerCase(const nsACString& aSource, nsACString& aDest);
void ToUpperCase(const nsACString& aSource, nsACString& aDest);
void ToLowerCase(const nsAString& aSource, nsAString& aDest);
void ToUpperCase(const nsAString& aSource, nsAString& aDest);

// CharT is deduced from both arguments, so a bare literal does not convert here; wrap it in
// NS_LITERAL_CSTRING or NS_LITERAL_STRING. An empty prefix matches any string.
template <class CharT>
inline bool StringBeginsWith(const nsTString<CharT>& aSource, const nsTString<CharT>& aPrefix) {
  return aSource.size() >= aPrefix.size() && aSource.compare(0, aPrefix.size(), aPrefix) == 0;
}
template <class CharT>
inline bool StringEndsWith(const nsTString<CharT>& aSource, const nsTString<CharT>& aSuffix) {
  // The length test comes first because the subtraction after it would wrap for a suffix longer
  // than the source.
  return aSource.size() >= aSuffix.size() &&
         aSource.compare(aSource.size() - aSuffix.size(), aSuffix.size(), aSuffix) == 0;
}
// ASCII case-insensitive forms.
bool StringBeginsWithIgnoreCase(const nsACString& aSource, const nsACString& aPrefix);
bool StringEndsWithIgnoreCase(const nsACString& aSource, const nsACString& aSuffix);
bool StringBeginsWithIgnoreCase(const nsAString& aSource, const nsAString& aPrefix);
bool StringEndsWithIgnoreCase(const nsAString& aSource, const nsAString& aSuffix);

// Returns a copy, not a view, so the result may outlive aStr. The default length means up to the
// end.
template <class CharT>
inline nsTString<CharT> Substring(const nsTString<CharT>& aStr, size_t aStart, size_t aLength = size_t(-1)) {
  if (aStart >= aStr.size()) return nsTString<CharT>();
  return nsTString<CharT>(aStr.substr(aStart, aLength));
}
template <class CharT>
inline nsTString<CharT> Substring(const CharT* aStart, const CharT* aEnd) {
  return nsTString<CharT>(aStart, aEnd);
}
template <class CharT>
inline nsTString<CharT> StringHead(const nsTString<CharT>& aStr, size_t aCount) {
  return Substring(aStr, 0, aCount);
}
template <class CharT>
inline nsTString<CharT> StringTail(const nsTString<CharT>& aStr, size_t aCount) {
  // For "abcdef" and 2 this copies from index 4 and gives "ef". The test keeps the subtraction
  // from wrapping.
  return aCount >= aStr.size() ? aStr : Substring(aStr, aStr.size() - aCount);
}

// ASCII case-insensitive comparison; < 0, 0, > 0.
int32_t CaseInsensitiveCompare(const char* aA, const char* aB, size_t aLength);
int32_t CompareIgnoreCase(const nsACString& aA, const nsACString& aB);
// UTF-16 comparison lower-casing each code unit below 0x80 (the mail
// code's case-insensitive compare).
int32_t CompareIgnoreCase(const nsAString& aA, const nsAString& aB);
bool EqualsIgnoreCase(const nsACString& aA, const nsACString& aB);
bool EqualsIgnoreCase(const nsAString& aA, const nsAString& aB);

// printf into a string.
class nsPrintfCString : public nsCString {
 public:
  // The attribute counts the hidden this as argument 1, so the format is 2 and the values start at
  // 3.
  explicit nsPrintfCString(const char* aFormat, ...) __attribute__((format(printf, 2, 3)));
};
void AppendPrintf(nsACString& aDest, const char* aFormat, ...) __attribute__((format(printf, 2, 3)));
void AppendVPrintf(nsACString& aDest, const char* aFormat, va_list aArgs);

// getter_Copies(str): a char** / PRUnichar** out parameter whose
// NS_Alloc'ed result is adopted by str.
template <class CharT>
class nsGetterCopies {
 public:
  // Lives as a temporary in the call's argument list. The callee writes to mData, and the string
  // receives it when the temporary is destroyed at the end of the full expression. Code later in
  // the same expression still sees the old string, so test it in the next statement.
  explicit nsGetterCopies(nsTString<CharT>& aStr) : mString(aStr), mData(nullptr) {}
  ~nsGetterCopies();
  operator CharT**() { return &mData; }

 private:
  // A reference, so the string must outlive the temporary.
  nsTString<CharT>& mString;
  CharT* mData;
};
// The result is built directly in the caller's expression. Do not copy one of these: two
// destructors would each hand over the same buffer.
inline nsGetterCopies<char> getter_Copies(nsCString& aString) { return nsGetterCopies<char>(aString); }
inline nsGetterCopies<PRUnichar> getter_Copies(nsString& aString) { return nsGetterCopies<PRUnichar>(aString); }

size_t NS_strlen(const PRUnichar* aString);
int NS_strcmp(const PRUnichar* aA, const PRUnichar* aB);
