// A content-type plug-in of the MIME object parser, created by contract
// ID NS_MIME_CONTENT_TYPE_HANDLER_PREFIX + content type. It hands out the
// class record that parses parts of its type.
#pragma once
#include "nsISupports.h"

struct MimeObjectClass;

#define NS_IMIMECONTENTTYPEHANDLER_IID {0x20ff5a09, 0x6d41, 0x4a8f, {0xb3, 0x1c, 0x57, 0xe4, 0x0a, 0x92, 0xd6, 0x3b}}
#define NS_MIME_CONTENT_TYPE_HANDLER_PREFIX "@zoduvid.ezu/mimecth;1?type="
#define NS_SIMPLEMIMECONVERTERS_CATEGORY "simple-mime-converters"

struct contentTypeHandlerInitStruct {
  bool force_inline_display;
};

class nsIMimeContentTypeHandler : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMECONTENTTYPEHANDLER_IID)

  NS_IMETHOD GetContentType(char** aContentType) = 0;
  NS_IMETHOD CreateContentTypeHandlerClass(const char* aContentType, contentTypeHandlerInitStruct* aInitStruct,
                                           MimeObjectClass** aObjClass) = 0;
};
