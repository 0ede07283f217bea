// Typed values ("@zoduvid.ezu/variant;1"). A variant holds one value of
// the types below and converts it on read where that makes sense:
// numbers to numbers (NS_ERROR_LOSS_OF_SIGNIFICANT_DATA when the value
// does not fit the asked type), numbers and booleans to strings and
// back (a string that is not a whole number gives
// NS_ERROR_CANNOT_CONVERT_DATA), strings between UTF-16, UTF-8 and
// 8-bit (8-bit strings are taken as Latin-1). An empty variant converts
// to nothing. Interfaces convert only to interfaces.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IVARIANT_IID {0x048806e3, 0xcab8, 0x482b, {0xa3, 0xfe, 0x8e, 0xb1, 0x0c, 0x8e, 0x14, 0xfa}}
#define NS_IWRITABLEVARIANT_IID {0x23ae2df5, 0x3679, 0x4bcc, {0xac, 0x42, 0x6b, 0xd8, 0x8e, 0xdd, 0x19, 0x26}}
#define NS_VARIANT_CID {0xea5a1f58, 0xefbf, 0x41ca, {0xa5, 0xcb, 0x5b, 0x92, 0x63, 0xf5, 0x16, 0x3c}}
#define NS_VARIANT_CONTRACTID "@zoduvid.ezu/variant;1"

struct nsIDataType {
  enum : uint16_t {
    VTYPE_INT8 = 0, VTYPE_INT16 = 1, VTYPE_INT32 = 2, VTYPE_INT64 = 3,
    VTYPE_UINT8 = 4, VTYPE_UINT16 = 5, VTYPE_UINT32 = 6, VTYPE_UINT64 = 7,
    VTYPE_FLOAT = 8, VTYPE_DOUBLE = 9, VTYPE_BOOL = 10, VTYPE_CHAR = 11, VTYPE_WCHAR = 12,
    VTYPE_VOID = 13, VTYPE_ID = 14, VTYPE_DOMSTRING = 15, VTYPE_CHAR_STR = 16, VTYPE_WCHAR_STR = 17,
    VTYPE_INTERFACE = 18, VTYPE_INTERFACE_IS = 19, VTYPE_ARRAY = 20, VTYPE_STRING_SIZE_IS = 21,
    VTYPE_WSTRING_SIZE_IS = 22, VTYPE_UTF8STRING = 23, VTYPE_CSTRING = 24, VTYPE_ASTRING = 25,
    VTYPE_EMPTY_ARRAY = 254, VTYPE_EMPTY = 255
  };
};

class nsIVariant : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IVARIANT_IID)
  NS_IMETHOD GetDataType(uint16_t* aType) = 0;
  NS_IMETHOD GetAsInt32(int32_t* aResult) = 0;
  NS_IMETHOD GetAsUint32(uint32_t* aResult) = 0;
  NS_IMETHOD GetAsInt64(int64_t* aResult) = 0;
  NS_IMETHOD GetAsUint64(uint64_t* aResult) = 0;
  NS_IMETHOD GetAsBool(PRBool* aResult) = 0;
  NS_IMETHOD GetAsDouble(double* aResult) = 0;
  NS_IMETHOD GetAsAString(nsAString& aResult) = 0;
  NS_IMETHOD GetAsACString(nsACString& aResult) = 0;
  NS_IMETHOD GetAsAUTF8String(nsACString& aResult) = 0;
  // Allocated copies (NS_Free them).
  NS_IMETHOD GetAsString(char** aResult) = 0;
  NS_IMETHOD GetAsWString(PRUnichar** aResult) = 0;
  NS_IMETHOD GetAsISupports(nsISupports** aResult) = 0;
  // *aIID is an NS_Alloc'ed copy of the interface's IID.
  NS_IMETHOD GetAsInterface(nsIID** aIID, void** aResult) = 0;
};

class nsIWritableVariant : public nsIVariant {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWRITABLEVARIANT_IID)
  // A read-only variant refuses setters with NS_ERROR_OBJECT_IS_IMMUTABLE.
  NS_IMETHOD GetWritable(PRBool* aResult) = 0;
  NS_IMETHOD SetWritable(PRBool aWritable) = 0;
  NS_IMETHOD SetAsInt32(int32_t aValue) = 0;
  NS_IMETHOD SetAsUint32(uint32_t aValue) = 0;
  NS_IMETHOD SetAsInt64(int64_t aValue) = 0;
  NS_IMETHOD SetAsUint64(uint64_t aValue) = 0;
  NS_IMETHOD SetAsBool(PRBool aValue) = 0;
  NS_IMETHOD SetAsDouble(double aValue) = 0;
  NS_IMETHOD SetAsAString(const nsAString& aValue) = 0;
  NS_IMETHOD SetAsACString(const nsACString& aValue) = 0;
  NS_IMETHOD SetAsAUTF8String(const nsACString& aValue) = 0;
  NS_IMETHOD SetAsString(const char* aValue) = 0;
  NS_IMETHOD SetAsWString(const PRUnichar* aValue) = 0;
  NS_IMETHOD SetAsISupports(nsISupports* aValue) = 0;
  NS_IMETHOD SetAsInterface(REFNSIID aIID, void* aValue) = 0;
  NS_IMETHOD SetAsVoid() = 0;
  NS_IMETHOD SetAsEmpty() = 0;
  NS_IMETHOD SetFromVariant(nsIVariant* aValue) = 0;
};

nsresult NS_NewVariant(nsIWritableVariant** aResult);
