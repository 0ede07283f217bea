// What a docshell shows: the document last loaded into it, and whether it
// is an application's content (a browser page) or mail's (a message pane).
// The headless build has no layout; the document is its element tree.
#pragma once
#include "nsISupports.h"

#define NS_IDOCSHELLDOCUMENT_IID {0x9c1e3f52, 0x6d0a, 0x4b7e, {0x8f, 0x21, 0x3a, 0x55, 0xc0, 0x19, 0x7e, 0x42}}

class nsIDocShellDocument : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOCSHELLDOCUMENT_IID)
  enum : uint32_t { APP_TYPE_UNKNOWN = 0, APP_TYPE_MAIL = 1 };
  // A window's own docshell is 0; its "messagepane" frame 1.
  NS_IMETHOD GetAppType(uint32_t* aAppType) = 0;
  NS_IMETHOD SetAppType(uint32_t aAppType) = 0;
  // Null until a document was loaded.
  NS_IMETHOD GetDocument(nsISupports** aDocument) = 0;
  NS_IMETHOD SetDocument(nsISupports* aDocument) = 0;
  // Whether its pages may run plug-ins (true until told otherwise; the
  // headless build runs none, it keeps the setting).
  NS_IMETHOD GetAllowPlugins(PRBool* aAllow) = 0;
  NS_IMETHOD SetAllowPlugins(PRBool aAllow) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIDocShellDocument, NS_IDOCSHELLDOCUMENT_IID)
