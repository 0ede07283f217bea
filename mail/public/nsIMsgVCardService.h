// The vCard object model as a service, for the MIME layer's vCard display.
// Objects, properties and parameters are all VObject nodes; the children of
// a node form a circular list through next, and prop is the last of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nsISupports.h"

#define NS_MSGVCARDSERVICE_CONTRACTID "@zoduvid.ezu/addressbook/msgvcardservice;1"

// Value types of a node.
enum : uint16_t {
  VCVT_NOVALUE = 0,
  VCVT_STRINGZ = 1,   // 8-bit zero-terminated, owned
  VCVT_USTRINGZ = 2,  // UCS-2 zero-terminated, owned; LF as U+2028, CR as U+2029
  VCVT_UINT = 3,
  VCVT_ULONG = 4,
  VCVT_RAW = 5,  // owned bytes; their count is the child "datasize"
  VCVT_VOBJECT = 6,
};

struct VObject {
  VObject* next;
  const char* name;
  VObject* prop;
  uint16_t valType;
  union {
    const char* strs;
    const char16_t* ustrs;
    uint32_t i;
    uint32_t l;
    void* any;
    VObject* vobj;
  } val;
};

struct VObjectIterator {
  VObject* start;
  VObject* next;
};

#define NS_IMSGVCARDSERVICE_IID {0x8b6a3a0e, 0x2f4c, 0x4d51, {0x9e, 0x37, 0x6c, 0x1d, 0x52, 0xa8, 0x0b, 0x4f}}

// Strings handed out are freed with delete[] (GetVObjectStringValue,
// CopyVObjectValue) or free() (WriteVObjects).
class nsIMsgVCardService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGVCARDSERVICE_IID)
  NS_IMETHOD_(void) FreeVObject(VObject* aObject) = 0;
  NS_IMETHOD_(VObject*) NextVObjectInList(VObject* aObject) = 0;
  NS_IMETHOD_(VObject*) ParseVCard(const char* aText, size_t aLength) = 0;
  NS_IMETHOD_(char*) GetVObjectStringValue(VObject* aObject) = 0;
  NS_IMETHOD_(VObject*) FindPropertyOf(VObject* aObject, const char* aName) = 0;
  NS_IMETHOD_(char*) WriteVObjects(char* aBuffer, size_t* aLength, VObject* aList, bool aExpandSpaces) = 0;
  NS_IMETHOD_(VObject*) NextProperty(VObjectIterator* aIterator) = 0;
  NS_IMETHOD_(void) InitPropertyIterator(VObjectIterator* aIterator, VObject* aObject) = 0;
  NS_IMETHOD_(bool) MoreProperties(VObjectIterator* aIterator) = 0;
  NS_IMETHOD_(const char*) GetVObjectName(VObject* aObject) = 0;
  NS_IMETHOD_(char*) CopyVObjectValue(VObject* aObject) = 0;
};
