// Locales, collation and date formats over ICU:
// "@zoduvid.ezu/intl/nslocaleservice;1", "@zoduvid.ezu/intl/collation-factory;1",
// "@zoduvid.ezu/intl/datetimeformat;1".
#pragma once
#include <mutex>
#include <unicode/ucol.h>
#include "nsCOMPtr.h"
#include "nsICollation.h"
#include "nsIDateTimeFormat.h"
#include "nsILocaleService.h"

// Refcounted with a private destructor, so an instance has to live on the heap behind a reference;
// a local variable or an outside delete won't compile. It declares no fields, so nothing is kept
// in the object between calls.
class nsLocaleService final : public nsILocaleService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD NewLocale(const nsAString& aLocale, nsILocale** aResult) override;
  NS_IMETHOD GetSystemLocale(nsILocale** aResult) override;
  NS_IMETHOD GetApplicationLocale(nsILocale** aResult) override;
  NS_IMETHOD GetLocaleFromAcceptLanguage(const char* aAcceptLanguage, nsILocale** aResult) override;
  NS_IMETHOD GetLocaleComponentForUserAgent(nsAString& aResult) override;

 private:
  ~nsLocaleService() override = default;
};

class nsCollationFactory final : public nsICollationFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateCollation(nsILocale* aLocale, nsICollation** aResult) override;

 private:
  ~nsCollationFactory() override = default;
};

class nsCollationICU final : public nsICollation {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Initialize(nsILocale* aLocale) override;
  NS_IMETHOD CompareString(int32_t aStrength, const nsAString& aString1, const nsAString& aString2,
                           int32_t* aResult) override;
  NS_IMETHOD AllocateRawSortKey(int32_t aStrength, const nsAString& aString, uint8_t** aKey,
                                uint32_t* aLength) override;
  // Takes no strength because a sort key already has it built in: two keys compare meaningfully
  // only if both were made with the same strength and the same collation rules.
  NS_IMETHOD CompareRawSortKey(const uint8_t* aKey1, uint32_t aLength1, const uint8_t* aKey2, uint32_t aLength2,
                               int32_t* aResult) override;

 private:
  // ICU's C handle doesn't free itself but needs ucol_close, so this destructor can't be defaulted
  // like those of the other classes here.
  ~nsCollationICU() override;
  // Strength is a setting of the collator, not an argument of an ICU comparison. Set it under the
  // same hold of mLock as the comparison or key that relies on it, or another thread could switch
  // it in between.
  nsresult SetStrength(int32_t aStrength);
  std::mutex mLock;  // Protects mCollator (its strength changes per call).
  // Null from construction until a collator is opened, so code using it must allow for an object
  // that was never initialized.
  UCollator* mCollator = nullptr;
};

// The public calls differ in how they take the time, while Format wants milliseconds: time_t 2
// (seconds) and PRTime 2000000 (microseconds) both mean 2000 there.
class nsDateTimeFormat final : public nsIDateTimeFormat {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD FormatTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector, nsTimeFormatSelector aTimeSelector,
                        time_t aTime, nsAString& aResult) override;
  NS_IMETHOD FormatTMTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                          nsTimeFormatSelector aTimeSelector, const struct tm* aTime, nsAString& aResult) override;
  NS_IMETHOD FormatPRTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                          nsTimeFormatSelector aTimeSelector, PRTime aTime, nsAString& aResult) override;
  NS_IMETHOD FormatPRExplodedTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                                  nsTimeFormatSelector aTimeSelector, const PRExplodedTime* aTime,
                                  nsAString& aResult) override;

 private:
  ~nsDateTimeFormat() override = default;
  // aMillis: milliseconds since the epoch.
  nsresult Format(nsILocale* aLocale, int32_t aDateSelector, int32_t aTimeSelector, double aMillis,
                  nsAString& aResult);
};

// Numeric dates are written without ICU's number formatter unless turned
// off (tests compare both ways).
void TW_SetDateFieldShortcut(bool aOn);
// Whether the kept formatter for an ICU locale name and selectors writes
// its fields without ICU (opens it if needed).
bool TW_DateFormatWritesFields(const char* aLocale, int32_t aDateSelector, int32_t aTimeSelector);

// "de_DE.UTF-8@euro" -> "de-DE"; "" for "C"/"POSIX"/empty.
nsCString TW_PosixToLocaleName(const char* aPosix);
