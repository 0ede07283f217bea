// "@zoduvid.ezu/intl/stringbundle;1": localised texts from properties
// files. A bundle URL is "chrome://PACKAGE/PROVIDER/PATH" (read from the
// application's chrome folder), "file://" + absolute path, or an absolute
// path. Files are UTF-8 "key=value" / "key: value" lines with "#" and "!"
// comments, backslash escapes (\n \t \r \f \\ \uXXXX) and backslash line
// continuations. Bundles are cached per URL until FlushBundles.
//
// Lookups give NS_ERROR_FILE_NOT_FOUND when the file is missing and
// NS_ERROR_FAILURE when the key is; callers supply their own fallback.
// Formatting replaces "%S" with the next parameter, "%N$S" (N = 1..9)
// with parameter N, and "%%" with "%"; a missing parameter becomes the
// empty string. Results are NS_Alloc'ed (NS_Free them).
#pragma once
#include "nsISimpleEnumerator.h"
#include "nsStringAPI.h"

#define NS_ISTRINGBUNDLE_IID {0xf9b48353, 0xef5f, 0x431a, {0xab, 0x2b, 0x4c, 0x83, 0xd9, 0x8c, 0x14, 0xb1}}
#define NS_ISTRINGBUNDLESERVICE_IID {0xd2011f3a, 0xca46, 0x40ea, {0xbb, 0xf9, 0xbc, 0x34, 0xfc, 0x14, 0x70, 0xb6}}
#define NS_IPROPERTYELEMENT_IID {0x48dfe96a, 0x5bb9, 0x4d8c, {0xb8, 0xaa, 0x51, 0x37, 0xa4, 0x0f, 0x3e, 0x5d}}
#define NS_STRINGBUNDLESERVICE_CID {0x4f6aa56b, 0x1512, 0x4aac, {0xad, 0x1d, 0x60, 0x2e, 0x16, 0x91, 0xb1, 0xf7}}
#define NS_STRINGBUNDLE_CONTRACTID "@zoduvid.ezu/intl/stringbundle;1"

// One entry of GetSimpleEnumeration.
class nsIPropertyElement : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROPERTYELEMENT_IID)
  NS_IMETHOD GetKey(nsACString& aKey) = 0;
  NS_IMETHOD GetValue(nsAString& aValue) = 0;
};

class nsIStringBundle : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTRINGBUNDLE_IID)
  // The key is the decimal form of the number ("4000=...").
  NS_IMETHOD GetStringFromID(int32_t aID, PRUnichar** aResult) = 0;
  NS_IMETHOD GetStringFromName(const PRUnichar* aName, PRUnichar** aResult) = 0;
  NS_IMETHOD FormatStringFromID(int32_t aID, const PRUnichar** aParams, uint32_t aLength, PRUnichar** aResult) = 0;
  NS_IMETHOD FormatStringFromName(const PRUnichar* aName, const PRUnichar** aParams, uint32_t aLength,
                                  PRUnichar** aResult) = 0;
  // nsIPropertyElement entries in file order.
  NS_IMETHOD GetSimpleEnumeration(nsISimpleEnumerator** aResult) = 0;
};

class nsIStringBundleService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTRINGBUNDLESERVICE_IID)
  // Always hands out a bundle for a well-formed URL; a missing file shows
  // up as NS_ERROR_FILE_NOT_FOUND from its lookups. NS_ERROR_MALFORMED_URI
  // for a URL of another scheme.
  NS_IMETHOD CreateBundle(const char* aURLSpec, nsIStringBundle** aResult) = 0;
  // Text for a status code (network progress, mail errors): the string
  // whose ID is the code's low 16 bits in the bundle of the code's module,
  // formatted with aStatusArg split at '\n'. NS_ERROR_FAILURE when there is
  // none.
  NS_IMETHOD FormatStatusMessage(nsresult aStatus, const PRUnichar* aStatusArg, PRUnichar** aResult) = 0;
  NS_IMETHOD FlushBundles() = 0;
};

// Convenience for C++ callers: the bundle at aURLSpec through the service.
nsresult NS_GetStringBundle(const char* aURLSpec, nsIStringBundle** aResult);
