// What the message sender asks of the editor: the objects the document
// embeds, to send them with the message as related parts.
#pragma once
#include "nsISupports.h"

class nsIArray;

#define NS_IEDITORMAILSUPPORT_IID {0x01f789fe, 0x3020, 0x4fae, {0xa6, 0x3d, 0x32, 0x2e, 0x0e, 0x52, 0x04, 0xb9}}

class nsIEditorMailSupport : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IEDITORMAILSUPPORT_IID)
  // A new nsIMutableArray (the caller may change it) of nsIDOMElement, in
  // document order: every img, a body with a "background" attribute, a
  // link and an a with an "href" attribute. Empty before a document is
  // loaded.
  NS_IMETHOD GetEmbeddedObjects(nsIArray** aNodeList) = 0;
};
