/*
 * Holds one typed value and converts it on request: text to numbers, numbers to text, between
 * string encodings, and to interfaces of a held object. Setters go through Reset, which refuses a
 * read-only variant and empties the old storage before the new value goes in. The type tag decides
 * which storage field a getter reads. Numeric getters share ReadNumber and then range-check or
 * cast its answer; text getters share ToText, whose common form is UTF-16. SetFromVariant copies
 * another variant by its type tag, reading through public getters and writing through the setters
 * here.
 */
#include "nsVariant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsVariant, nsIWritableVariant, nsIVariant)

nsVariant::nsVariant()
    : mType(nsIDataType::VTYPE_EMPTY), mWritable(true), mInt(0), mUint(0), mDouble(0), mIID(NS_GET_IID(nsISupports)) {}

// Every setter starts here. The writable check comes before any change, so a refused call keeps
// the old value. Clearing all the fields, not just the one in use, means no stale value or
// reference outlives a type change.
nsresult nsVariant::Reset(uint16_t aType) {
  if (!mWritable) return NS_ERROR_OBJECT_IS_IMMUTABLE;
  mType = aType;
  mInt = 0;
  mUint = 0;
  mDouble = 0;
  mWide.clear();
  mNarrow.clear();
  mInterface = nullptr;
  mIID = NS_GET_IID(nsISupports);
  return NS_OK;
}

// Parses a whole decimal number (optionally signed, with surrounding
// spaces) or a floating value; false for anything else.
static bool ParseNumberText(const nsCString& aText, int64_t& aSigned, uint64_t& aUnsigned, double& aDouble,
                            int& aKind) {
  nsCString text(aText);
  text.Trim(" \t\r\n");
  if (text.empty()) return false;
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  // Text without a minus sign is tried as unsigned first, so the range above the int64_t maximum
  // stays exact: "18446744073709551615" is kept as an integer.
  if (text[0] != '-') {
    unsigned long long u = strtoull(start, &end, 10);
    // strtoull reports overflow through errno, hence the reset above. The end check refuses
    // trailing text such as "12abc". A leading plus sign is left to the floating branch, so "+5"
    // becomes the double 5.0.
    if (errno == 0 && end && *end == '\0' && text[0] != '+' && isdigit((unsigned char)text[0])) {
      aUnsigned = u;
      aKind = 1;
      return true;
    }
  } else {
    long long s = strtoll(start, &end, 10);
    if (errno == 0 && end && *end == '\0') {
      aSigned = s;
      aKind = 0;
      return true;
    }
  }
  // Reached by fractions, exponents and integers too large for 64 bits: "18446744073709551616"
  // comes back as a double. errno may still hold ERANGE from the integer attempt, so it must be
  // cleared again.
  errno = 0;
  double d = strtod(start, &end);
  // "1e999" fails on errno; "inf" and "nan" parse without an error and are stopped by isfinite.
  if (errno == 0 && end && *end == '\0' && std::isfinite(d)) {
    aDouble = d;
    aKind = 2;
    return true;
  }
  return false;
}

// Writes only the output that matches the returned kind, so callers must look at the kind before
// using a value. Text is parsed anew on each call and the variant keeps its string type.
nsVariant::NumKind nsVariant::ReadNumber(int64_t& aSigned, uint64_t& aUnsigned, double& aDouble,
                                         nsresult& aRv) const {
  aRv = NS_OK;
  switch (mType) {
    case nsIDataType::VTYPE_INT32:
    case nsIDataType::VTYPE_INT64:
    case nsIDataType::VTYPE_BOOL:
      aSigned = mInt;
      return NumKind::kSigned;
    case nsIDataType::VTYPE_UINT32:
    case nsIDataType::VTYPE_UINT64:
      aUnsigned = mUint;
      return NumKind::kUnsigned;
    case nsIDataType::VTYPE_DOUBLE:
      aDouble = mDouble;
      return NumKind::kDouble;
    case nsIDataType::VTYPE_ASTRING:
    case nsIDataType::VTYPE_WCHAR_STR:
    case nsIDataType::VTYPE_CSTRING:
    case nsIDataType::VTYPE_CHAR_STR:
    case nsIDataType::VTYPE_UTF8STRING: {
      // The parser works on bytes, so wide text is converted first. Narrow text is used as stored,
      // whatever its encoding, because the characters of a number are ASCII.
      nsCString text = (mType == nsIDataType::VTYPE_ASTRING || mType == nsIDataType::VTYPE_WCHAR_STR)
                           ? nsCString(NS_ConvertUTF16toUTF8(mWide))
                           : mNarrow;
      int kind = -1;
      if (!ParseNumberText(text, aSigned, aUnsigned, aDouble, kind)) {
        aRv = NS_ERROR_CANNOT_CONVERT_DATA;
        return NumKind::kNone;
      }
      return kind == 0 ? NumKind::kSigned : kind == 1 ? NumKind::kUnsigned : NumKind::kDouble;
    }
    // Empty, void and interface variants have no numeric reading; they are not treated as zero.
    default:
      aRv = NS_ERROR_CANNOT_CONVERT_DATA;
      return NumKind::kNone;
  }
}

// Converts to an integer type T, refusing values that do not fit and
// fractions.
template <class T>
static nsresult FitInteger(int kind, int64_t s, uint64_t u, double d, T* aResult) {
  // The kind codes are those of ParseNumberText: 0 reads s, 1 reads u, and any other value reads
  // d. The result is written only once the value is known to fit.
  typedef std::numeric_limits<T> L;
  if (kind == 0) {
    // Must come before the unsigned comparison below: -1 cast to uint64_t is the largest value and
    // would pass as a valid uint64_t.
    if (s < 0 && !L::is_signed) return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
    if (L::is_signed && (s < int64_t(L::min()) || s > int64_t(L::max()))) return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
    if (!L::is_signed && uint64_t(s) > uint64_t(L::max())) return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
    *aResult = T(s);
    return NS_OK;
  }
  if (kind == 1) {
    // For int32_t, 2147483647 passes and 2147483648 is refused.
    if (u > uint64_t(L::max())) return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
    *aResult = T(u);
    return NS_OK;
  }
  // NaN makes both comparisons false, so isfinite has to catch it before the cast, which would be
  // undefined. The upper bound is max + 1, exclusive: 2147483647.5 still fits int32_t. For
  // int64_t, double(max) already rounds up to 2^63, so 2^63 itself is refused.
  if (!std::isfinite(d) || d < double(L::min()) || d >= double(L::max()) + 1.0)
    return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
  T value = T(d);
  *aResult = value;
  // A fraction is cut toward zero and reported with a success code: 3.7 stores 3, and NS_FAILED
  // does not trigger. Callers that need an exact value must compare the code with NS_OK.
  return double(value) == d ? NS_OK : NS_SUCCESS_LOSS_OF_INSIGNIFICANT_DATA;
}

// Each generated getter reads the stored value in its natural kind, then narrows it. On failure
// the caller's variable is left as it was.
#define TW_VARIANT_GET_INTEGER(_method, _type)                         \
  NS_IMETHODIMP nsVariant::_method(_type* aResult) {                  \
    NS_ENSURE_ARG_POINTER(aResult);                                    \
    int64_t s = 0;                                                     \
    uint64_t u = 0;                                                    \
    double d = 0;                                                      \
    nsresult rv;                                                       \
    NumKind kind = ReadNumber(s, u, d, rv);                            \
    if (NS_FAILED(rv)) return rv;                                      \
    return FitInteger<_type>(kind == NumKind::kSigned ? 0 : kind == NumKind::kUnsigned ? 1 : 2, s, u, d, aResult); \
  }

TW_VARIANT_GET_INTEGER(GetAsInt32, int32_t)
TW_VARIANT_GET_INTEGER(GetAsUint32, uint32_t)
TW_VARIANT_GET_INTEGER(GetAsInt64, int64_t)
TW_VARIANT_GET_INTEGER(GetAsUint64, uint64_t)
#undef TW_VARIANT_GET_INTEGER

NS_IMETHODIMP nsVariant::GetDataType(uint16_t* aType) {
  NS_ENSURE_ARG_POINTER(aType);
  *aType = mType;
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsBool(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mType == nsIDataType::VTYPE_BOOL) {
    *aResult = mInt != 0;
    return NS_OK;
  }
  // Strings "true"/"false" read as booleans; numbers are true when non-zero.
  if (mType == nsIDataType::VTYPE_ASTRING || mType == nsIDataType::VTYPE_WCHAR_STR ||
      mType == nsIDataType::VTYPE_CSTRING || mType == nsIDataType::VTYPE_CHAR_STR ||
      mType == nsIDataType::VTYPE_UTF8STRING) {
    nsString text;
    // Works for all five string types, as ToText brings each of them to UTF-16 first.
    ToText(text);
    text.Trim(" \t\r\n");
    if (text.LowerCaseEqualsLiteral("true")) {
      *aResult = PR_TRUE;
      return NS_OK;
    }
    if (text.LowerCaseEqualsLiteral("false")) {
      *aResult = PR_FALSE;
      return NS_OK;
    }
  }
  // Text other than the two words must parse as a number: "0" is false, "2" is true and "yes" is a
  // conversion error.
  int64_t s = 0;
  uint64_t u = 0;
  double d = 0;
  nsresult rv;
  NumKind kind = ReadNumber(s, u, d, rv);
  if (NS_FAILED(rv)) return rv;
  *aResult = kind == NumKind::kSigned ? s != 0 : kind == NumKind::kUnsigned ? u != 0 : d != 0.0;
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsDouble(double* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  int64_t s = 0;
  uint64_t u = 0;
  double d = 0;
  nsresult rv;
  // No range check is made for doubles. Integers beyond 2^53 may be rounded: 9007199254740993
  // reads as 9007199254740992, still with NS_OK.
  NumKind kind = ReadNumber(s, u, d, rv);
  if (NS_FAILED(rv)) return rv;
  *aResult = kind == NumKind::kSigned ? double(s) : kind == NumKind::kUnsigned ? double(u) : d;
  return NS_OK;
}

// Common route to text for the string getters and GetAsBool. The result is cleared first, so a
// type that has no text form leaves it empty along with the error.
nsresult nsVariant::ToText(nsAString& aResult) const {
  aResult.clear();
  char buf[64];
  switch (mType) {
    case nsIDataType::VTYPE_INT32:
    case nsIDataType::VTYPE_INT64:
      snprintf(buf, sizeof(buf), "%lld", (long long)mInt);
      aResult.AssignASCII(buf);
      return NS_OK;
    case nsIDataType::VTYPE_UINT32:
    case nsIDataType::VTYPE_UINT64:
      snprintf(buf, sizeof(buf), "%llu", (unsigned long long)mUint);
      aResult.AssignASCII(buf);
      return NS_OK;
    case nsIDataType::VTYPE_BOOL:
      aResult.AssignASCII(mInt ? "true" : "false");
      return NS_OK;
    case nsIDataType::VTYPE_DOUBLE:
      // Seventeen significant digits are enough to read the same double back, at the price of
      // longer text: 0.1 becomes 0.10000000000000001.
      snprintf(buf, sizeof(buf), "%.17g", mDouble);
      aResult.AssignASCII(buf);
      return NS_OK;
    case nsIDataType::VTYPE_ASTRING:
    case nsIDataType::VTYPE_WCHAR_STR:
      aResult.Assign(mWide);
      return NS_OK;
    case nsIDataType::VTYPE_UTF8STRING:
      AppendUTF8toUTF16(mNarrow, aResult);
      return NS_OK;
    case nsIDataType::VTYPE_CSTRING:
    case nsIDataType::VTYPE_CHAR_STR:
      // The unsigned cast keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes U+00E9
      // and not U+FFE9.
      for (char c : mNarrow) aResult.push_back(PRUnichar((unsigned char)c));  // Latin-1
      return NS_OK;
    case nsIDataType::VTYPE_VOID:
      // Void succeeds and is marked on the string, whereas an empty variant falls to the default
      // and fails.
      aResult.SetIsVoid(true);
      return NS_OK;
    default:
      return NS_ERROR_CANNOT_CONVERT_DATA;
  }
}

NS_IMETHODIMP nsVariant::GetAsAString(nsAString& aResult) { return ToText(aResult); }

NS_IMETHODIMP nsVariant::GetAsACString(nsACString& aResult) {
  aResult.clear();
  if (mType == nsIDataType::VTYPE_CSTRING || mType == nsIDataType::VTYPE_CHAR_STR) {
    aResult.Assign(mNarrow);
    return NS_OK;
  }
  // UTF-8 text also takes this way through UTF-16 and is not copied byte for byte. U+00E9 becomes
  // the single byte 0xE9, U+20AC becomes one question mark, and a surrogate pair becomes two.
  nsString text;
  nsresult rv = ToText(text);
  if (NS_FAILED(rv)) return rv;
  // 8-bit strings are Latin-1; characters beyond it cannot be kept.
  for (PRUnichar c : text) aResult.push_back(c < 0x100 ? char(c) : '?');
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsAUTF8String(nsACString& aResult) {
  aResult.clear();
  if (mType == nsIDataType::VTYPE_UTF8STRING) {
    aResult.Assign(mNarrow);
    return NS_OK;
  }
  // Latin-1 bytes have to be re-encoded: a stored 0xE9 comes out as the two bytes C3 A9.
  nsString text;
  nsresult rv = ToText(text);
  if (NS_FAILED(rv)) return rv;
  CopyUTF16toUTF8(text, aResult);
  return NS_OK;
}

// Same conversion as GetAsACString, returned as a newly allocated buffer that the caller must
// free.
NS_IMETHODIMP nsVariant::GetAsString(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString text;
  nsresult rv = GetAsACString(text);
  if (NS_FAILED(rv)) return rv;
  *aResult = ToNewCString(text);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsVariant::GetAsWString(PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsString text;
  nsresult rv = ToText(text);
  if (NS_FAILED(rv)) return rv;
  *aResult = ToNewUnicode(text);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsVariant::GetAsISupports(nsISupports** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (mType != nsIDataType::VTYPE_INTERFACE && mType != nsIDataType::VTYPE_INTERFACE_IS)
    return NS_ERROR_CANNOT_CONVERT_DATA;
  // A stored null interface is a valid value: the caller gets null with NS_OK.
  if (!mInterface) return NS_OK;
  return mInterface->QueryInterface(NS_GET_IID(nsISupports), reinterpret_cast<void**>(aResult));
}

NS_IMETHODIMP nsVariant::GetAsInterface(nsIID** aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aIID);
  NS_ENSURE_ARG_POINTER(aResult);
  *aIID = nullptr;
  *aResult = nullptr;
  if (mType != nsIDataType::VTYPE_INTERFACE && mType != nsIDataType::VTYPE_INTERFACE_IS)
    return NS_ERROR_CANNOT_CONVERT_DATA;
  // The caller receives its own copy of the IID and must free it, and must release the returned
  // interface. Both outputs stay null on failure.
  nsIID* iid = static_cast<nsIID*>(nsMemory::Clone(&mIID, sizeof(nsIID)));
  if (!iid) return NS_ERROR_OUT_OF_MEMORY;
  // With a null interface the IID is still returned, so the type of the null pointer is not lost.
  if (mInterface) {
    nsresult rv = mInterface->QueryInterface(mIID, aResult);
    if (NS_FAILED(rv)) {
      NS_Free(iid);
      return rv;
    }
  }
  *aIID = iid;
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetWritable(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mWritable;
  return NS_OK;
}
// Reset and SetFromVariant enforce this flag, so getters go on working on a read-only variant.
NS_IMETHODIMP nsVariant::SetWritable(PRBool aWritable) {
  // Once read-only, always read-only.
  if (!mWritable && aWritable) return NS_ERROR_FAILURE;
  mWritable = aWritable;
  return NS_OK;
}

// Reset comes first because it clears the fields that the assignment then fills. The _field
// argument is a whole assignment and names the storage that the getters read for that type tag.
#define TW_VARIANT_SET(_method, _argtype, _vtype, _field)  \
  NS_IMETHODIMP nsVariant::_method(_argtype aValue) {       \
    nsresult rv = Reset(nsIDataType::_vtype);               \
    if (NS_FAILED(rv)) return rv;                           \
    _field;                                                 \
    return NS_OK;                                           \
  }

TW_VARIANT_SET(SetAsInt32, int32_t, VTYPE_INT32, mInt = aValue)
TW_VARIANT_SET(SetAsUint32, uint32_t, VTYPE_UINT32, mUint = aValue)
TW_VARIANT_SET(SetAsInt64, int64_t, VTYPE_INT64, mInt = aValue)
TW_VARIANT_SET(SetAsUint64, uint64_t, VTYPE_UINT64, mUint = aValue)
TW_VARIANT_SET(SetAsBool, PRBool, VTYPE_BOOL, mInt = aValue ? 1 : 0)
TW_VARIANT_SET(SetAsDouble, double, VTYPE_DOUBLE, mDouble = aValue)
TW_VARIANT_SET(SetAsAString, const nsAString&, VTYPE_ASTRING, mWide.Assign(aValue))
TW_VARIANT_SET(SetAsACString, const nsACString&, VTYPE_CSTRING, mNarrow.Assign(aValue))
TW_VARIANT_SET(SetAsAUTF8String, const nsACString&, VTYPE_UTF8STRING, mNarrow.Assign(aValue))
TW_VARIANT_SET(SetAsString, const char*, VTYPE_CHAR_STR, mNarrow.Assign(aValue))
TW_VARIANT_SET(SetAsWString, const PRUnichar*, VTYPE_WCHAR_STR, mWide.Assign(aValue))
TW_VARIANT_SET(SetAsISupports, nsISupports*, VTYPE_INTERFACE, mInterface = aValue)
#undef TW_VARIANT_SET

NS_IMETHODIMP nsVariant::SetAsInterface(REFNSIID aIID, void* aValue) {
  // Reset sets mIID back to nsISupports, so the new IID has to be stored after it.
  nsresult rv = Reset(nsIDataType::VTYPE_INTERFACE_IS);
  if (NS_FAILED(rv)) return rv;
  mIID = aIID;
  // The cast from void adjusts nothing, so aValue must really be an XPCOM interface pointer or
  // null. The nsCOMPtr takes its own reference.
  mInterface = static_cast<nsISupports*>(aValue);
  return NS_OK;
}
NS_IMETHODIMP nsVariant::SetAsVoid() { return Reset(nsIDataType::VTYPE_VOID); }
NS_IMETHODIMP nsVariant::SetAsEmpty() { return Reset(nsIDataType::VTYPE_EMPTY); }

// Each case reads into a local before calling a setter, so a failed read leaves the current value
// untouched. A null source empties this variant.
NS_IMETHODIMP nsVariant::SetFromVariant(nsIVariant* aValue) {
  if (!mWritable) return NS_ERROR_OBJECT_IS_IMMUTABLE;
  if (!aValue) return SetAsEmpty();
  // Starts as empty so that a source that does not write its type is copied as an empty variant.
  uint16_t type = nsIDataType::VTYPE_EMPTY;
  aValue->GetDataType(&type);
  switch (type) {
    // Small integers are widened: an INT8 source is stored as INT32, and likewise FLOAT becomes
    // DOUBLE.
    case nsIDataType::VTYPE_INT8:
    case nsIDataType::VTYPE_INT16:
    case nsIDataType::VTYPE_INT32: {
      int32_t v = 0;
      nsresult rv = aValue->GetAsInt32(&v);
      return NS_FAILED(rv) ? rv : SetAsInt32(v);
    }
    case nsIDataType::VTYPE_INT64: {
      int64_t v = 0;
      nsresult rv = aValue->GetAsInt64(&v);
      return NS_FAILED(rv) ? rv : SetAsInt64(v);
    }
    case nsIDataType::VTYPE_UINT8:
    case nsIDataType::VTYPE_UINT16:
    case nsIDataType::VTYPE_UINT32: {
      uint32_t v = 0;
      nsresult rv = aValue->GetAsUint32(&v);
      return NS_FAILED(rv) ? rv : SetAsUint32(v);
    }
    case nsIDataType::VTYPE_UINT64: {
      uint64_t v = 0;
      nsresult rv = aValue->GetAsUint64(&v);
      return NS_FAILED(rv) ? rv : SetAsUint64(v);
    }
    case nsIDataType::VTYPE_FLOAT:
    case nsIDataType::VTYPE_DOUBLE: {
      double v = 0;
      nsresult rv = aValue->GetAsDouble(&v);
      return NS_FAILED(rv) ? rv : SetAsDouble(v);
    }
    case nsIDataType::VTYPE_BOOL: {
      PRBool v = PR_FALSE;
      nsresult rv = aValue->GetAsBool(&v);
      return NS_FAILED(rv) ? rv : SetAsBool(v);
    }
    // All narrow forms end up as CSTRING, so the type tag can differ from the source even though
    // the text is kept.
    case nsIDataType::VTYPE_CSTRING:
    case nsIDataType::VTYPE_CHAR_STR:
    case nsIDataType::VTYPE_CHAR:
    case nsIDataType::VTYPE_STRING_SIZE_IS: {
      nsCString v;
      nsresult rv = aValue->GetAsACString(v);
      return NS_FAILED(rv) ? rv : SetAsACString(v);
    }
    case nsIDataType::VTYPE_UTF8STRING: {
      nsCString v;
      nsresult rv = aValue->GetAsAUTF8String(v);
      return NS_FAILED(rv) ? rv : SetAsAUTF8String(v);
    }
    case nsIDataType::VTYPE_ASTRING:
    case nsIDataType::VTYPE_DOMSTRING:
    case nsIDataType::VTYPE_WCHAR_STR:
    case nsIDataType::VTYPE_WCHAR:
    case nsIDataType::VTYPE_WSTRING_SIZE_IS: {
      nsString v;
      nsresult rv = aValue->GetAsAString(v);
      return NS_FAILED(rv) ? rv : SetAsAString(v);
    }
    case nsIDataType::VTYPE_INTERFACE: {
      nsCOMPtr<nsISupports> v;
      nsresult rv = aValue->GetAsISupports(getter_AddRefs(v));
      return NS_FAILED(rv) ? rv : SetAsISupports(v);
    }
    case nsIDataType::VTYPE_INTERFACE_IS: {
      nsIID* iid = nullptr;
      void* p = nullptr;
      // Returns two things to clean up: an allocated IID and a reference held in a plain void
      // pointer, which no smart pointer will release.
      nsresult rv = aValue->GetAsInterface(&iid, &p);
      if (NS_FAILED(rv)) return rv;
      rv = SetAsInterface(*iid, p);
      // Must follow SetAsInterface, which takes its own reference; releasing earlier could destroy
      // the object. It also runs when the setter fails, so the reference is not leaked.
      if (p) static_cast<nsISupports*>(p)->Release();
      NS_Free(iid);
      return rv;
    }
    case nsIDataType::VTYPE_VOID:
      return SetAsVoid();
    case nsIDataType::VTYPE_EMPTY:
      return SetAsEmpty();
    default:
      return NS_ERROR_CANNOT_CONVERT_DATA;
  }
}

// The new variant is writable and of type VTYPE_EMPTY.
nsresult NS_NewVariant(nsIWritableVariant** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsVariant* v = new (std::nothrow) nsVariant();
  if (!v) return NS_ERROR_OUT_OF_MEMORY;
  // Gives the caller the first reference, which the caller must release.
  NS_ADDREF(*aResult = v);
  return NS_OK;
}
