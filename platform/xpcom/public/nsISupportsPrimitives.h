// Boxed values: strings, numbers, booleans and interface pointers as
// nsISupports, for enumerators, observers and complex preferences.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

// QueryInterface decides by ID alone. Two interfaces with the same ID would make it hand out a
// pointer of the wrong type, so each one here needs a value of its own.
#define NS_ISUPPORTSPRIMITIVE_IID {0xd0d4b136, 0x1dd1, 0x11b2, {0x93, 0x71, 0xf0, 0x72, 0x7e, 0xf8, 0x27, 0xc0}}
// From here to NS_ISUPPORTSPRINT64_IID the IDs differ just in their first 32-bit field. A line
// copied to add another type must change that field.
#define NS_ISUPPORTSID_IID {0xd18290a0, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSCSTRING_IID {0xd65ff270, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSSTRING_IID {0xd79dc970, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSPRBOOL_IID {0xddc3b490, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSPRUINT8_IID {0xdec2e4e0, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSPRUINT16_IID {0xdfacb090, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSPRUINT32_IID {0xe01dc470, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSPRUINT64_IID {0xe13567c0, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSPRTIME_IID {0xe2563630, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSPRINT32_IID {0xe36c5250, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSPRINT64_IID {0xe52c0f70, 0x4a1c, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}}
#define NS_ISUPPORTSINTERFACEPOINTER_IID {0x995ea724, 0x1dd1, 0x11b2, {0x98, 0x7b, 0x83, 0xe0, 0x9b, 0x1d, 0x3e, 0xb0}}

// Lets a reader who holds an unknown nsISupports find out what is in it: query for this interface,
// call GetType, then query for the matching box. Since QueryInterfaceList compares exact IDs and
// does not climb to base classes, an implementation has to list this interface as well as its own.
class nsISupportsPrimitive : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUPPORTSPRIMITIVE_IID)
  enum : uint16_t {
    // The numbers are explicit and 16 bits wide to match GetType's out parameter. The tag
    // separates boxes with the same C++ type: nsISupportsPRTime and nsISupportsPRInt64 both carry
    // an int64_t, but their tags are 9 and 13.
    TYPE_ID = 1, TYPE_CSTRING = 2, TYPE_STRING = 3, TYPE_PRBOOL = 4, TYPE_PRUINT8 = 5, TYPE_PRUINT16 = 6,
    TYPE_PRUINT32 = 7, TYPE_PRUINT64 = 8, TYPE_PRTIME = 9, TYPE_CHAR = 10, TYPE_PRINT16 = 11, TYPE_PRINT32 = 12,
    TYPE_PRINT64 = 13, TYPE_FLOAT = 14, TYPE_DOUBLE = 15, TYPE_VOID = 16, TYPE_INTERFACE_POINTER = 17
  };
  NS_IMETHOD GetType(uint16_t* aType) = 0;
};

// _param is how SetData takes the value and _getparam how GetData returns it. Strings use
// references both ways, while scalars go in by value and come out through a pointer. Each class
// redeclares GetIID and so hides the one from nsISupportsPrimitive. The ToString buffer falls
// under the rule in nsMemory.h: the caller frees it with NS_Free.
#define TW_DECLARE_SUPPORTS_PRIMITIVE(_name, _iid, _type, _param, _getparam)  \
  class _name : public nsISupportsPrimitive {                                \
   public:                                                                   \
    NS_DECLARE_STATIC_IID_ACCESSOR(_iid)                                     \
    NS_IMETHOD GetData(_getparam aData) = 0;                                 \
    NS_IMETHOD SetData(_param aData) = 0;                                    \
    NS_IMETHOD ToString(char** aResult) = 0;                                 \
  };

// The method order in these classes fixes their vtable layout, so callers and implementations must
// be built from the same macro text.
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsCString, NS_ISUPPORTSCSTRING_IID, nsCString, const nsACString&, nsACString&)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsString, NS_ISUPPORTSSTRING_IID, nsString, const nsAString&, nsAString&)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsPRBool, NS_ISUPPORTSPRBOOL_IID, PRBool, PRBool, PRBool*)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsPRUint8, NS_ISUPPORTSPRUINT8_IID, uint8_t, uint8_t, uint8_t*)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsPRUint16, NS_ISUPPORTSPRUINT16_IID, uint16_t, uint16_t, uint16_t*)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsPRUint32, NS_ISUPPORTSPRUINT32_IID, uint32_t, uint32_t, uint32_t*)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsPRUint64, NS_ISUPPORTSPRUINT64_IID, uint64_t, uint64_t, uint64_t*)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsPRTime, NS_ISUPPORTSPRTIME_IID, int64_t, int64_t, int64_t*)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsPRInt32, NS_ISUPPORTSPRINT32_IID, int32_t, int32_t, int32_t*)
TW_DECLARE_SUPPORTS_PRIMITIVE(nsISupportsPRInt64, NS_ISUPPORTSPRINT64_IID, int64_t, int64_t, int64_t*)
#undef TW_DECLARE_SUPPORTS_PRIMITIVE

class nsISupportsInterfacePointer : public nsISupportsPrimitive {
 public:
  // Written out by hand because it carries a second value, the interface ID, beside the pointer,
  // which the macro has no room for.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUPPORTSINTERFACEPOINTER_IID)
  NS_IMETHOD GetData(nsISupports** aData) = 0;
  NS_IMETHOD SetData(nsISupports* aData) = 0;
  // The ID comes back through a pointer to a pointer, so it is an allocated out value that the
  // caller frees with NS_Free.
  NS_IMETHOD GetDataIID(nsID** aIID) = 0;
  NS_IMETHOD SetDataIID(const nsID* aIID) = 0;
  NS_IMETHOD ToString(char** aResult) = 0;
};

// Contract IDs are matched as text. A changed character here must be changed in the registration
// too, or creation by contract ID finds no class.
#define NS_SUPPORTS_CSTRING_CONTRACTID "@zoduvid.ezu/supports-cstring;1"
#define NS_SUPPORTS_STRING_CONTRACTID "@zoduvid.ezu/supports-string;1"
#define NS_SUPPORTS_PRBOOL_CONTRACTID "@zoduvid.ezu/supports-PRBool;1"
#define NS_SUPPORTS_PRUINT8_CONTRACTID "@zoduvid.ezu/supports-PRUint8;1"
#define NS_SUPPORTS_PRUINT16_CONTRACTID "@zoduvid.ezu/supports-PRUint16;1"
#define NS_SUPPORTS_PRUINT32_CONTRACTID "@zoduvid.ezu/supports-PRUint32;1"
#define NS_SUPPORTS_PRUINT64_CONTRACTID "@zoduvid.ezu/supports-PRUint64;1"
#define NS_SUPPORTS_PRTIME_CONTRACTID "@zoduvid.ezu/supports-PRTime;1"
#define NS_SUPPORTS_PRINT32_CONTRACTID "@zoduvid.ezu/supports-PRInt32;1"
#define NS_SUPPORTS_PRINT64_CONTRACTID "@zoduvid.ezu/supports-PRInt64;1"
#define NS_SUPPORTS_INTERFACE_POINTER_CONTRACTID "@zoduvid.ezu/supports-interface-pointer;1"

// Direct constructors (the same classes the contract IDs make).
already_AddRefed<nsISupportsCString> NS_NewSupportsCString(const nsACString& aValue);
// already_AddRefed means the caller receives one reference it owns. Store the result in an
// nsCOMPtr, which takes it over without adding another; a dropped result leaks the object.
already_AddRefed<nsISupportsString> NS_NewSupportsString(const nsAString& aValue);
already_AddRefed<nsISupportsPRBool> NS_NewSupportsPRBool(PRBool aValue);
already_AddRefed<nsISupportsPRUint32> NS_NewSupportsPRUint32(uint32_t aValue);
already_AddRefed<nsISupportsPRInt32> NS_NewSupportsPRInt32(int32_t aValue);
already_AddRefed<nsISupportsInterfacePointer> NS_NewSupportsInterfacePointer(nsISupports* aValue);
