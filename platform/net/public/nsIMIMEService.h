// "@zoduvid.ezu/mime;1": content types from file extensions and back.
// Types come from a small built-in table, then the system's
// /etc/mime.types; look-ups are case-insensitive.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIURI;

#define NS_IMIMEINFO_IID {0x6e2a7cf8, 0x91c4, 0x4c8e, {0x8d, 0x52, 0x1f, 0x4d, 0x0b, 0x3e, 0x7a, 0x10}}
#define NS_IMIMESERVICE_IID {0x2b3f1c7e, 0x5a0d, 0x4f64, {0x9f, 0x0e, 0x6e, 0x41, 0x26, 0x8c, 0x47, 0x2b}}
#define NS_MIMESERVICE_CONTRACTID "@zoduvid.ezu/mime;1"

class nsIMIMEInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMEINFO_IID)
  NS_IMETHOD GetMIMEType(nsACString& aType) = 0;
  NS_IMETHOD GetPrimaryExtension(nsACString& aExtension) = 0;
  NS_IMETHOD ExtensionExists(const nsACString& aExtension, PRBool* aResult) = 0;
  NS_IMETHOD GetDescription(nsAString& aDescription) = 0;
};

class nsIMIMEService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMESERVICE_IID)
  // Either argument may be empty; an unknown type with a known extension
  // takes the extension's type. Fails when both are unknown.
  NS_IMETHOD GetFromTypeAndExtension(const nsACString& aMIMEType, const nsACString& aFileExt,
                                     nsIMIMEInfo** aResult) = 0;
  // NS_ERROR_NOT_AVAILABLE when the extension is unknown.
  NS_IMETHOD GetTypeFromExtension(const nsACString& aFileExt, nsACString& aType) = 0;
  NS_IMETHOD GetTypeFromURI(nsIURI* aURI, nsACString& aType) = 0;
  NS_IMETHOD GetTypeFromFile(nsIFile* aFile, nsACString& aType) = 0;
  // The usual extension of a type; aFileExt is returned when it is one of
  // the type's extensions. NS_ERROR_NOT_AVAILABLE when none is known.
  NS_IMETHOD GetPrimaryExtension(const nsACString& aMIMEType, const nsACString& aFileExt, nsACString& aResult) = 0;
};
