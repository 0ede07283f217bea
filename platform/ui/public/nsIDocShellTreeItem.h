// A docshell's place in its window's tree: chrome or content, the kind of
// application it belongs to, and its parent.
#pragma once
#include "nsISupports.h"

#define NS_IDOCSHELLTREEITEM_IID {0x7d935d63, 0x6d2a, 0x4600, {0xaf, 0xb5, 0x9a, 0x4f, 0x7d, 0x34, 0x60, 0x5a}}

class nsIDocShellTreeItem : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOCSHELLTREEITEM_IID)
  enum : int32_t { typeChrome = 0, typeContent = 1 };
  enum : uint32_t { APP_TYPE_UNKNOWN = 0, APP_TYPE_MAIL = 1, APP_TYPE_EDITOR = 2 };
  NS_IMETHOD GetItemType(int32_t* aType) = 0;
  NS_IMETHOD GetAppType(uint32_t* aAppType) = 0;
  // Null at the root.
  NS_IMETHOD GetParent(nsIDocShellTreeItem** aParent) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIDocShellTreeItem, NS_IDOCSHELLTREEITEM_IID)
