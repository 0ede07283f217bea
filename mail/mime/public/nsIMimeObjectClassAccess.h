// Hands content-type plug-ins the class records they build on, and the
// object write routine. Created by class ID only.
#pragma once
#include "nsISupports.h"

#define NS_IMIME_OBJECT_CLASS_ACCESS_IID {0xc09edb23, 0xb7af, 0x11d2, {0xb3, 0x5e, 0x52, 0x54, 0x00, 0xe2, 0xd6, 0x3a}}
#define NS_MIME_OBJECT_CLASS_ACCESS_CID {0x403b0540, 0xb7c3, 0x11d2, {0xb3, 0x5e, 0x52, 0x54, 0x00, 0xe2, 0xd6, 0x3a}}

class nsIMimeObjectClassAccess : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIME_OBJECT_CLASS_ACCESS_IID)
  NS_IMETHOD MimeObjectWrite(void* mimeObject, char* data, PRInt32 length, PRBool user_visible_p) = 0;
  NS_IMETHOD GetMimeInlineTextClass(void** ptr) = 0;
  NS_IMETHOD GetMimeLeafClass(void** ptr) = 0;
  NS_IMETHOD GetMimeObjectClass(void** ptr) = 0;
  NS_IMETHOD GetMimeContainerClass(void** ptr) = 0;
  NS_IMETHOD GetMimeMultipartClass(void** ptr) = 0;
  NS_IMETHOD GetMimeMultipartSignedClass(void** ptr) = 0;
};
