/*
 * Puts the vCard object functions behind an XPCOM interface, adding null checks where the
 * functions beneath would dereference the pointer. A caller parses text into a list of objects,
 * walks the list and the properties of its nodes, and hands the list head to FreeVObject at the
 * end. The two value getters return new copies to be freed with delete[], whereas names and nodes
 * still belong to the tree and die with it.
 */
#include "nsMsgVCardService.h"

#include <cstring>

#include "nsVCardObj.h"

NS_IMPL_ISUPPORTS1(nsMsgVCardService, nsIMsgVCardService)

NS_IMETHODIMP_(void) nsMsgVCardService::FreeVObject(VObject* aObject) { DeleteVObjectList(aObject); }

NS_IMETHODIMP_(VObject*) nsMsgVCardService::NextVObjectInList(VObject* aObject) {
  return aObject ? aObject->next : nullptr;
}

NS_IMETHODIMP_(VObject*) nsMsgVCardService::ParseVCard(const char* aText, size_t aLength) {
  return ParseVObjectText(aText, aLength);
}

NS_IMETHODIMP_(char*) nsMsgVCardService::GetVObjectStringValue(VObject* aObject) {
  if (!aObject) return nullptr;
  // Wide text is narrowed to one byte per unit, and U+2028 and U+2029 come back as line feed and
  // carriage return.
  if (aObject->valType == VCVT_USTRINGZ) return VObjectToNarrow(aObject->val.ustrs);
  if (aObject->valType == VCVT_STRINGZ && aObject->val.strs) {
    size_t n = strlen(aObject->val.strs);
    char* copy = new char[n + 1];
    memcpy(copy, aObject->val.strs, n + 1);
    return copy;
  }
  return nullptr;
}

NS_IMETHODIMP_(VObject*) nsMsgVCardService::FindPropertyOf(VObject* aObject, const char* aName) {
  return FindVObjectProperty(aObject, aName);
}

// The last argument is unnamed because it has no effect on the output.
NS_IMETHODIMP_(char*) nsMsgVCardService::WriteVObjects(char* aBuffer, size_t* aLength, VObject* aList, bool) {
  return WriteVObjectListText(aBuffer, aLength, aList);
}

NS_IMETHODIMP_(VObject*) nsMsgVCardService::NextProperty(VObjectIterator* aIterator) {
  return aIterator ? NextVObjectProp(aIterator) : nullptr;
}

NS_IMETHODIMP_(void) nsMsgVCardService::InitPropertyIterator(VObjectIterator* aIterator, VObject* aObject) {
  if (aIterator) InitVObjectPropIterator(aIterator, aObject);
}

NS_IMETHODIMP_(bool) nsMsgVCardService::MoreProperties(VObjectIterator* aIterator) {
  return aIterator && MoreVObjectPropIteration(aIterator);
}

NS_IMETHODIMP_(const char*) nsMsgVCardService::GetVObjectName(VObject* aObject) {
  return aObject ? aObject->name : nullptr;
}

// A copy of an 8-bit or raw value, with a zero byte behind it.
NS_IMETHODIMP_(char*) nsMsgVCardService::CopyVObjectValue(VObject* aObject) {
  if (!aObject) return nullptr;
  const char* bytes = nullptr;
  uint32_t count = 0;
  if (aObject->valType == VCVT_STRINGZ && aObject->val.strs) {
    bytes = aObject->val.strs;
    count = uint32_t(strlen(bytes));
  } else if (aObject->valType == VCVT_RAW) {
    // The count comes from the node's "datasize" child. The bytes may hold zeros, so strlen on the
    // copy can fall short of it.
    bytes = VObjectRawValue(aObject, &count);
  }
  if (!bytes) return nullptr;
  char* copy = new char[count + 1];
  memcpy(copy, bytes, count);
  copy[count] = 0;
  return copy;
}
