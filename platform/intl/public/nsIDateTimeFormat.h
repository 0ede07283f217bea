// "@zoduvid.ezu/intl/datetimeformat;1": dates and times for display in a
// locale's style (ICU date formats), always in local time. A null locale
// means the application locale. Selectors:
//   date: kDateFormatNone, kDateFormatLong ("Tuesday, March 4, 2008"),
//         kDateFormatShort ("3/4/08"), kDateFormatYearMonth ("03/2008"),
//         kDateFormatWeekday ("Tue");
//   time: kTimeFormatNone, kTimeFormatSeconds ("2:05:09 PM"),
//         kTimeFormatNoSeconds ("2:05 PM"), and the Force24Hour forms.
// Date and time are joined by a space. Unknown selectors give
// NS_ERROR_ILLEGAL_VALUE.
#pragma once
#include <ctime>
#include <prtime.h>
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsILocale;

#define NS_IDATETIMEFORMAT_IID {0x7c58f35d, 0x0eef, 0x4385, {0x83, 0x01, 0xba, 0x1f, 0x5a, 0x3a, 0x6c, 0x00}}
#define NS_DATETIMEFORMAT_CID {0x57a2818f, 0x89ee, 0x473e, {0xa2, 0xb8, 0xe2, 0xdd, 0x8d, 0x0a, 0x43, 0x0f}}
#define NS_DATETIMEFORMAT_CONTRACTID "@zoduvid.ezu/intl/datetimeformat;1"

enum nsDateFormatSelector : int32_t {
  kDateFormatNone = 0,
  kDateFormatLong = 1,
  kDateFormatShort = 2,
  kDateFormatYearMonth = 3,
  kDateFormatWeekday = 4
};

enum nsTimeFormatSelector : int32_t {
  kTimeFormatNone = 0,
  kTimeFormatSeconds = 1,
  kTimeFormatNoSeconds = 2,
  kTimeFormatSecondsForce24Hour = 3,
  kTimeFormatNoSecondsForce24Hour = 4
};

class nsIDateTimeFormat : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDATETIMEFORMAT_IID)
  NS_IMETHOD FormatTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector, nsTimeFormatSelector aTimeSelector,
                        time_t aTime, nsAString& aResult) = 0;
  // aTime's fields are taken as local time (tm_isdst as given).
  NS_IMETHOD FormatTMTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                          nsTimeFormatSelector aTimeSelector, const struct tm* aTime, nsAString& aResult) = 0;
  NS_IMETHOD FormatPRTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                          nsTimeFormatSelector aTimeSelector, PRTime aTime, nsAString& aResult) = 0;
  // The exploded time's own offsets say which instant it is.
  NS_IMETHOD FormatPRExplodedTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                                  nsTimeFormatSelector aTimeSelector, const PRExplodedTime* aTime,
                                  nsAString& aResult) = 0;
};
