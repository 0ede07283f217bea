// The vCard object model through an interface.
#pragma once

#include "nsIMsgVCardService.h"

#define NS_MSGVCARDSERVICE_CID {0x3c4ac0da, 0x2cda, 0x4018, {0x95, 0x51, 0xe1, 0x58, 0xb2, 0xe1, 0x22, 0xd3}}

class nsMsgVCardService final : public nsIMsgVCardService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD_(void) FreeVObject(VObject* aObject) override;
  NS_IMETHOD_(VObject*) NextVObjectInList(VObject* aObject) override;
  NS_IMETHOD_(VObject*) ParseVCard(const char* aText, size_t aLength) override;
  // The result is a new copy to be freed with delete[]; null means the node holds no string value.
  NS_IMETHOD_(char*) GetVObjectStringValue(VObject* aObject) override;
  NS_IMETHOD_(VObject*) FindPropertyOf(VObject* aObject, const char* aName) override;
  // aExpandSpaces is accepted but ignored. With a null aBuffer the text is allocated and must be
  // released with free(), not delete[].
  NS_IMETHOD_(char*) WriteVObjects(char* aBuffer, size_t* aLength, VObject* aList, bool aExpandSpaces) override;
  NS_IMETHOD_(VObject*) NextProperty(VObjectIterator* aIterator) override;
  NS_IMETHOD_(void) InitPropertyIterator(VObjectIterator* aIterator, VObject* aObject) override;
  NS_IMETHOD_(bool) MoreProperties(VObjectIterator* aIterator) override;
  // The name is borrowed from the node, so copy it if it must outlive the tree.
  NS_IMETHOD_(const char*) GetVObjectName(VObject* aObject) override;
  NS_IMETHOD_(char*) CopyVObjectValue(VObject* aObject) override;

 private:
  ~nsMsgVCardService() = default;
};
