// What a folder tells about its changes: first to its own listeners, then
// to the mail session, which passes each call on to the listeners
// registered with it for that kind of call.
#pragma once

#include <cstdint>
#include "nsISupports.h"

// Declares the callbacks that report folder and message changes, and the mask with which a
// listener chooses which kinds it wants. There are eight callbacks and eight mask bits. Items
// added or removed come with their parent folder; property changes come with an atom naming the
// property plus the old and new value, in a separate method per value type. An event carries only
// the folder and an atom.
class nsIAtom;
class nsIMsgDBHdr;
class nsIMsgFolder;

#define NS_IFOLDERLISTENER_IID {0xae5c0ad4, 0x3022, 0x4e72, {0x99, 0xac, 0x77, 0x59, 0x05, 0xf7, 0x26, 0xc2}}

// One bit per operation below, in slot order: the session's notify mask.
namespace nsIFolderListenerMask {
// Combine bits with |: a listener interested only in items coming and going registers with added |
// removed, 0x1 | 0x2 = 0x3. The enum is unscoped, so the namespace is what keeps plain names such
// as event and all out of the global scope.
enum : uint32_t {
  added = 0x1,
  removed = 0x2,
  propertyChanged = 0x4,
  intPropertyChanged = 0x8,
  boolPropertyChanged = 0x10,
  unicharPropertyChanged = 0x20,
  propertyFlagChanged = 0x40,
  event = 0x80,
  // The eight bits from 0x1 to 0x80 add up to 0xFF. A ninth operation would take 0x100 and this
  // value would have to become 0x1FF, or listeners registered with all would miss it.
  all = 0xFF
};
}  // namespace nsIFolderListenerMask

class nsIFolderListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFOLDERLISTENER_IID)
  // aItem is a subfolder (nsIMsgFolder) or a message header (nsIMsgDBHdr).
  NS_IMETHOD OnItemAdded(nsIMsgFolder* aParentItem, nsISupports* aItem) = 0;
  // Nothing in the call says which of the two kinds aItem is, so query for one interface and treat
  // failure as the other.
  NS_IMETHOD OnItemRemoved(nsIMsgFolder* aParentItem, nsISupports* aItem) = 0;
  // Atoms with the same text are the same object, so compare aProperty by pointer rather than by
  // text.
  NS_IMETHOD OnItemPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, const char* aOldValue,
                                   const char* aNewValue) = 0;
  NS_IMETHOD OnItemIntPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, int32_t aOldValue,
                                      int32_t aNewValue) = 0;
  NS_IMETHOD OnItemBoolPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, PRBool aOldValue,
                                       PRBool aNewValue) = 0;
  NS_IMETHOD OnItemUnicharPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, const PRUnichar* aOldValue,
                                          const PRUnichar* aNewValue) = 0;
  // The item is a message header here, not a folder as in the other property callbacks, and no
  // folder is passed along.
  NS_IMETHOD OnItemPropertyFlagChanged(nsIMsgDBHdr* aItem, nsIAtom* aProperty, uint32_t aOldFlag,
                                       uint32_t aNewFlag) = 0;
  NS_IMETHOD OnItemEvent(nsIMsgFolder* aItem, nsIAtom* aEvent) = 0;
};

// Expand this inside a class that derives from nsIFolderListener; without that base the override
// specifiers don't compile. It has no access label, so the methods take the access in force where
// it is placed.
#define NS_DECL_NSIFOLDERLISTENER                                                                          \
  NS_IMETHOD OnItemAdded(nsIMsgFolder* aParentItem, nsISupports* aItem) override;                        \
  NS_IMETHOD OnItemRemoved(nsIMsgFolder* aParentItem, nsISupports* aItem) override;                      \
  NS_IMETHOD OnItemPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, const char* aOldValue,       \
                                   const char* aNewValue) override;                                      \
  NS_IMETHOD OnItemIntPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, int32_t aOldValue,        \
                                      int32_t aNewValue) override;                                       \
  NS_IMETHOD OnItemBoolPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, PRBool aOldValue,        \
                                       PRBool aNewValue) override;                                       \
  NS_IMETHOD OnItemUnicharPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty,                       \
                                          const PRUnichar* aOldValue, const PRUnichar* aNewValue) override; \
  NS_IMETHOD OnItemPropertyFlagChanged(nsIMsgDBHdr* aItem, nsIAtom* aProperty, uint32_t aOldFlag,        \
                                       uint32_t aNewFlag) override;                                      \
  NS_IMETHOD OnItemEvent(nsIMsgFolder* aItem, nsIAtom* aEvent) override;
