// "@zoduvid.ezu/intl/nslocaleservice;1": locales by name. The system and
// application locale come from LC_ALL, else LC_MESSAGES/LC_COLLATE as
// asked, else LANG ("de_DE.UTF-8" -> "de-DE"); "en-US" when none is set or
// the value is "C"/"POSIX".
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ILOCALE_IID {0xb0221e4f, 0x81fb, 0x45e4, {0xa7, 0x9b, 0xe7, 0x72, 0xc7, 0x51, 0x72, 0x39}}
#define NS_ILOCALESERVICE_IID {0x32e89aaf, 0xaa23, 0x4cd0, {0x90, 0xc7, 0x37, 0xce, 0xd7, 0xec, 0x61, 0xbb}}
#define NS_LOCALESERVICE_CID {0x1c4368b5, 0x9234, 0x4b37, {0x83, 0x85, 0x14, 0x81, 0xac, 0xcc, 0xba, 0x43}}
#define NS_LOCALESERVICE_CONTRACTID "@zoduvid.ezu/intl/nslocaleservice;1"

// Category names of nsILocale::GetCategory.
#define NSILOCALE_COLLATE "NSILOCALE_COLLATE"
#define NSILOCALE_CTYPE "NSILOCALE_CTYPE"
#define NSILOCALE_MONETARY "NSILOCALE_MONETARY"
#define NSILOCALE_NUMERIC "NSILOCALE_NUMERIC"
#define NSILOCALE_TIME "NSILOCALE_TIME"
#define NSILOCALE_MESSAGE "NSILOCALE_MESSAGES"

class nsILocale : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILOCALE_IID)
  // The locale name (BCP 47 form, "en-US") for a category;
  // NS_ERROR_NOT_AVAILABLE for an unknown category.
  NS_IMETHOD GetCategory(const nsAString& aCategory, nsAString& aResult) = 0;
};

class nsILocaleService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILOCALESERVICE_IID)
  // Every category set to aLocale ("en-US", "de_DE", "fr").
  NS_IMETHOD NewLocale(const nsAString& aLocale, nsILocale** aResult) = 0;
  NS_IMETHOD GetSystemLocale(nsILocale** aResult) = 0;
  NS_IMETHOD GetApplicationLocale(nsILocale** aResult) = 0;
  // The first usable tag of an HTTP Accept-Language list ("fr;q=0.8, en").
  NS_IMETHOD GetLocaleFromAcceptLanguage(const char* aAcceptLanguage, nsILocale** aResult) = 0;
  NS_IMETHOD GetLocaleComponentForUserAgent(nsAString& aResult) = 0;
};
