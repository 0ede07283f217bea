// The vCard (and vCalendar) object model: named nodes with typed values,
// the 2.1 style reader and the writer. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nsIMsgVCardService.h"

// Largest value the reader keeps; a longer one drops its property.
inline constexpr size_t kVObjectMaxValue = 16u << 20;

const char* InternName(const char* aName);
void UnInternName(const char* aName);
const char* LookupVObjectName(const char* aName);  // canonical and interned

VObject* NewVObject(const char* aName);
VObject* AddVObjectProperty(VObject* aObject, const char* aName);
VObject* AddVObjectPropertyValue(VObject* aObject, const char* aName, const char* aValue);
VObject* AddVObjectSizedProperty(VObject* aObject, const char* aName, const char* aBytes, uint32_t aCount);
VObject* FindVObjectProperty(VObject* aObject, const char* aName);
void DeleteVObject(VObject* aObject);
void DeleteVObjectList(VObject* aList);

void SetVObjectStringValue(VObject* aObject, const char* aValue);  // copies
void SetVObjectStringValueTakeOver(VObject* aObject, char* aValue);
void SetVObjectUStringValue(VObject* aObject, const char16_t* aValue);  // copies
void SetVObjectUStringValueTakeOver(VObject* aObject, char16_t* aValue);
void SetVObjectIntegerValue(VObject* aObject, uint32_t aValue);
void SetVObjectLongValue(VObject* aObject, uint32_t aValue);
void SetVObjectRawValue(VObject* aObject, const char* aBytes, uint32_t aCount);  // copies
void SetVObjectRawValueTakeOver(VObject* aObject, char* aBytes, uint32_t aCount);
void SetVObjectVObjectValue(VObject* aObject, VObject* aValue);

const char* VObjectStringValue(VObject* aObject);
const char16_t* VObjectUStringValue(VObject* aObject);
uint32_t VObjectIntegerValue(VObject* aObject);
uint32_t VObjectLongValue(VObject* aObject);
const char* VObjectRawValue(VObject* aObject, uint32_t* aCount);
VObject* VObjectVObjectValue(VObject* aObject);

void InitVObjectPropIterator(VObjectIterator* aIter, VObject* aObject);
bool MoreVObjectPropIteration(VObjectIterator* aIter);
VObject* NextVObjectProp(VObjectIterator* aIter);

// New strings the caller frees with delete[].
char* VObjectToNarrow(const char16_t* aText);
char16_t* NarrowToVObjectUString(const char* aText);

// Null when the text does not parse (or off the main thread).
VObject* ParseVObjectText(const char* aText, size_t aLength);
// With a null buffer a new one (free with free()) is made; else aLength is
// its capacity. The length written excludes the terminating zero.
char* WriteVObjectText(char* aBuffer, size_t* aLength, VObject* aObject);
char* WriteVObjectListText(char* aBuffer, size_t* aLength, VObject* aList);

typedef void (*VObjectErrorHandler)(const char* aMessage);
void SetVObjectErrorHandler(VObjectErrorHandler aHandler);
