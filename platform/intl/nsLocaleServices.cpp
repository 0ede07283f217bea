/*
 * Turns locale names into locale objects, and uses ICU to compare strings and to write dates by
 * the rules of a locale. Names from the environment, a caller or an Accept-Language list pass
 * through TW_PosixToLocaleName, and IcuLocaleOf later turns a locale object into the id ICU
 * expects. A collation object owns one ICU collator and guards it with its own lock, because the
 * strength is set anew on each call. The date entry points convert their time to milliseconds and
 * meet in Format, which takes a formatter from a process-wide cache under gDateFormatsLock. A
 * cached entry may also carry a calendar, and then plain numeric dates are written here instead of
 * by ICU.
 */
#include "nsLocaleServices.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "nsMemory.h"

// These four classes are declared in the header; nsLocale is private to this file and gets its own
// line inside the namespace below.
NS_IMPL_ISUPPORTS(nsLocaleService, nsILocaleService)
NS_IMPL_ISUPPORTS(nsCollationFactory, nsICollationFactory)
NS_IMPL_ISUPPORTS(nsCollationICU, nsICollation)
NS_IMPL_ISUPPORTS(nsDateTimeFormat, nsIDateTimeFormat)

namespace {
// An immutable locale object: one name, fixed at construction, answers for each category it knows,
// so a mix such as German dates with English sorting cannot be expressed.
class nsLocale final : public nsILocale {
 public:
  NS_DECL_ISUPPORTS
  explicit nsLocale(const nsAString& aName) : mName(aName) {}
  NS_IMETHOD GetCategory(const nsAString& aCategory, nsAString& aResult) override {
    static const char* const kCategories[] = {NSILOCALE_COLLATE, NSILOCALE_CTYPE, NSILOCALE_MONETARY,
                                              NSILOCALE_NUMERIC, NSILOCALE_TIME,  NSILOCALE_MESSAGE};
    // A category outside this list leaves aResult untouched and returns an error, which
    // IcuLocaleOf takes as a cue to use the environment's locale.
    for (const char* c : kCategories) {
      if (aCategory.EqualsASCII(c)) {
        aResult.Assign(mName);
        return NS_OK;
      }
    }
    return NS_ERROR_NOT_AVAILABLE;
  }

 private:
  // Private, so the object dies through Release and cannot be put on the stack or deleted
  // directly.
  ~nsLocale() override = default;
  nsString mName;
};
NS_IMPL_ISUPPORTS(nsLocale, nsILocale)

nsresult MakeLocale(const nsACString& aName, nsILocale** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The new object starts without a reference; NS_ADDREF adds the one that the caller then owns
  // and must release.
  NS_ADDREF(*aResult = new nsLocale(NS_ConvertUTF8toUTF16(aName)));
  return NS_OK;
}

// The first variable that yields a usable name wins. "C" and "POSIX" convert to an empty name and
// so do not stop the search: LC_ALL=C with LANG=de_DE.UTF-8 gives "de-DE". The environment is read
// on each call; nothing is remembered.
nsCString EnvironmentLocale() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* v : vars) {
    const char* value = getenv(v);
    if (value && *value) {
      nsCString name = TW_PosixToLocaleName(value);
      if (!name.empty()) return name;
    }
  }
  return nsCString("en-US");
}

// The ICU locale id ("de_DE") for a locale object, or the application
// locale when it is null.
nsCString IcuLocaleOf(nsILocale* aLocale, const char* aCategory) {
  nsCString name;
  if (aLocale) {
    nsString value;
    if (NS_SUCCEEDED(aLocale->GetCategory(NS_ConvertASCIItoUTF16(aCategory), value)))
      name = NS_ConvertUTF16toUTF8(value);
  }
  // Covers a null locale, a failed category lookup and an empty name alike, so ICU is given a real
  // name in each case.
  if (name.empty()) name = EnvironmentLocale();
  // Locale objects hold the hyphen form while ICU ids use underscores: "en-US" becomes "en_US".
  // The date cache is keyed on this form too.
  name.ReplaceChar('-', '_');
  return name;
}
}  // namespace

// Converts by cutting, then checking, then replacing: "de_DE.UTF-8" is cut to "de_DE" and becomes
// "de-DE". Names already in hyphen form pass through unchanged. An empty result means there is no
// usable name, and callers must test for it.
nsCString TW_PosixToLocaleName(const char* aPosix) {
  nsCString name(aPosix ? aPosix : "");
  int32_t cut = name.FindCharInSet(".@");
  // The cut has to come before the comparison below, so that "C.UTF-8" is reduced to "C" and
  // rejected as well.
  if (cut != kNotFound) name.Truncate(size_t(cut));
  if (name.empty() || name.EqualsLiteral("C") || name.EqualsLiteral("POSIX")) return nsCString();
  name.ReplaceChar('_', '-');
  // One character outside ASCII letters, digits and hyphens rejects the whole name, so paths and
  // stray punctuation never become a locale. Digits are needed for regions such as "es-419".
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return nsCString();
  return name;
}

// ---- locale service ----

NS_IMETHODIMP nsLocaleService::NewLocale(const nsAString& aLocale, nsILocale** aResult) {
  nsCString name = TW_PosixToLocaleName(NS_ConvertUTF16toUTF8(aLocale).get());
  // "C", "POSIX" and malformed names are errors here, with no fallback to the environment.
  if (name.empty()) return NS_ERROR_ILLEGAL_VALUE;
  return MakeLocale(name, aResult);
}
// The system and the application locale come from the same source, so the two differ only if the
// environment changes between calls.
NS_IMETHODIMP nsLocaleService::GetSystemLocale(nsILocale** aResult) { return MakeLocale(EnvironmentLocale(), aResult); }
NS_IMETHODIMP nsLocaleService::GetApplicationLocale(nsILocale** aResult) {
  return MakeLocale(EnvironmentLocale(), aResult);
}
NS_IMETHODIMP nsLocaleService::GetLocaleFromAcceptLanguage(const char* aAcceptLanguage, nsILocale** aResult) {
  NS_ENSURE_ARG_POINTER(aAcceptLanguage);
  nsCString list(aAcceptLanguage);
  size_t start = 0;
  // Tags are tried in the order listed and the first usable one is returned; weights are cut off,
  // not compared. "*, de-AT;q=0.8, en" skips "*", since that character fails the name check, then
  // trims the second tag to "de-AT" and returns it. The test is <= so that an empty list or a
  // trailing comma still gives one last, empty tag, which is skipped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    nsCString tag(list.substr(start, comma == nsCString::npos ? nsCString::npos : comma - start));
    int32_t q = tag.FindChar(';');
    if (q != kNotFound) tag.Truncate(size_t(q));
    tag.Trim(" \t");
    nsCString name = TW_PosixToLocaleName(tag.get());
    if (!name.empty() && !name.EqualsLiteral("*")) return MakeLocale(name, aResult);
    if (comma == nsCString::npos) break;
    start = comma + 1;
  }
  return NS_ERROR_FAILURE;
}
NS_IMETHODIMP nsLocaleService::GetLocaleComponentForUserAgent(nsAString& aResult) {
  aResult = NS_ConvertUTF8toUTF16(EnvironmentLocale());
  return NS_OK;
}

// ---- collation ----

NS_IMETHODIMP nsCollationFactory::CreateCollation(nsILocale* aLocale, nsICollation** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // The smart pointer holds the object until it is ready. If Initialize fails, the early return
  // releases it and *aResult stays null; otherwise forget hands that same reference to the caller.
  nsCOMPtr<nsICollation> collation = new nsCollationICU();
  nsresult rv = collation->Initialize(aLocale);
  if (NS_FAILED(rv)) return rv;
  collation.forget(aResult);
  return NS_OK;
}

nsCollationICU::~nsCollationICU() {
  // The pointer is null when Initialize could not open a collator.
  if (mCollator) ucol_close(mCollator);
}

// May be called again to change locale: the old collator is closed and replaced under the lock, so
// no comparison can be using it at that moment.
NS_IMETHODIMP nsCollationICU::Initialize(nsILocale* aLocale) {
  std::lock_guard<std::mutex> guard(mLock);
  if (mCollator) ucol_close(mCollator);
  UErrorCode err = U_ZERO_ERROR;
  mCollator = ucol_open(IcuLocaleOf(aLocale, NSILOCALE_COLLATE).get(), &err);
  if (U_FAILURE(err) || !mCollator) {
    // ICU functions do nothing when handed an error code that already holds a failure, so it must
    // be cleared before the second attempt.
    err = U_ZERO_ERROR;
    mCollator = ucol_open("", &err);  // the root order
  }
  return mCollator ? NS_OK : NS_ERROR_FAILURE;
}

// Takes no lock itself: callers must hold mLock, which is not recursive, and keep it until their
// ICU call is done, because the strength stays set on the shared collator.
nsresult nsCollationICU::SetStrength(int32_t aStrength) {
  if (!mCollator) return NS_ERROR_NOT_INITIALIZED;
  UColAttributeValue strength = UCOL_TERTIARY;
  // Written to the collator on each call, even when off; otherwise the setting from an earlier
  // accent-insensitive call would leak into this one.
  UColAttributeValue caseLevel = UCOL_OFF;
  switch (aStrength) {
    case kCollationCaseSensitive:
      strength = UCOL_TERTIARY;
      break;
    case kCollationCaseInsensitiveAscii:
      // Accents count, case does not.
      strength = UCOL_SECONDARY;
      break;
    case kCollationAccentInsenstive:
      // Case counts, accents do not.
      strength = UCOL_PRIMARY;
      // Primary strength alone ignores both case and accents. The extra case level brings case
      // back, so "a" equals "á" but differs from "A".
      caseLevel = UCOL_ON;
      break;
    case kCollationCaseInSensitive:
      strength = UCOL_PRIMARY;
      break;
    default:
      // Returns before the collator is touched, so a bad strength leaves the previous settings in
      // place.
      return NS_ERROR_ILLEGAL_VALUE;
  }
  UErrorCode err = U_ZERO_ERROR;
  ucol_setAttribute(mCollator, UCOL_STRENGTH, strength, &err);
  ucol_setAttribute(mCollator, UCOL_CASE_LEVEL, caseLevel, &err);
  return U_SUCCESS(err) ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsCollationICU::CompareString(int32_t aStrength, const nsAString& aString1, const nsAString& aString2,
                                            int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // One lock spans setting the strength and comparing; if released between them, another thread
  // could switch the strength and this comparison would follow the wrong rules.
  std::lock_guard<std::mutex> guard(mLock);
  nsresult rv = SetStrength(aStrength);
  if (NS_FAILED(rv)) return rv;
  // Lengths are passed explicitly, so the text need not be zero-terminated and may contain zero
  // characters.
  UCollationResult r = ucol_strcoll(mCollator, reinterpret_cast<const UChar*>(aString1.data()),
                                    int32_t(aString1.size()), reinterpret_cast<const UChar*>(aString2.data()),
                                    int32_t(aString2.size()));
  *aResult = r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  return NS_OK;
}

// On success the caller owns *aKey, which comes from NS_Alloc and is released with NS_Free. Keys
// can be compared meaningfully only when made with the same locale and strength. On failure the
// outputs are left null and zero.
NS_IMETHODIMP nsCollationICU::AllocateRawSortKey(int32_t aStrength, const nsAString& aString, uint8_t** aKey,
                                                 uint32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aKey);
  NS_ENSURE_ARG_POINTER(aLength);
  *aKey = nullptr;
  *aLength = 0;
  std::lock_guard<std::mutex> guard(mLock);
  nsresult rv = SetStrength(aStrength);
  if (NS_FAILED(rv)) return rv;
  const UChar* text = reinterpret_cast<const UChar*>(aString.data());
  // A first call without a buffer asks for the size, including the closing zero byte. The lock is
  // held across both calls, so the second one works with the same collator and strength.
  int32_t needed = ucol_getSortKey(mCollator, text, int32_t(aString.size()), nullptr, 0);
  if (needed <= 0) return NS_ERROR_FAILURE;
  uint8_t* key = static_cast<uint8_t*>(NS_Alloc(size_t(needed)));
  if (!key) return NS_ERROR_OUT_OF_MEMORY;
  int32_t written = ucol_getSortKey(mCollator, text, int32_t(aString.size()), key, needed);
  if (written <= 0 || written > needed) {
    NS_Free(key);
    return NS_ERROR_FAILURE;
  }
  // ICU ends the key with a zero byte; callers compare lengths themselves.
  *aKey = key;
  *aLength = uint32_t(written - 1);
  return NS_OK;
}

// Needs neither the collator nor its lock, since the ordering is already encoded in the bytes.
NS_IMETHODIMP nsCollationICU::CompareRawSortKey(const uint8_t* aKey1, uint32_t aLength1, const uint8_t* aKey2,
                                                uint32_t aLength2, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // A null key is accepted when its length is zero, and memcmp is then skipped.
  if ((aLength1 && !aKey1) || (aLength2 && !aKey2)) return NS_ERROR_NULL_POINTER;
  uint32_t common = aLength1 < aLength2 ? aLength1 : aLength2;
  int c = common ? memcmp(aKey1, aKey2, common) : 0;
  // When the shared part is equal, the shorter key sorts first: lengths 3 and 5 with the same
  // first three bytes give -1.
  if (c == 0) c = aLength1 < aLength2 ? -1 : aLength1 > aLength2 ? 1 : 0;
  *aResult = c < 0 ? -1 : c > 0 ? 1 : 0;
  return NS_OK;
}

// ---- date and time ----

namespace {

// Opening a pattern generator and a formatter loads locale data and costs
// far more than formatting; message display formats a date per message.
// One formatter per locale and selectors for the process,
// used under the lock (an ICU formatter is not safe to share unlocked).
std::mutex gDateFormatsLock;

// ICU formats each number of a date through its number formatter, which
// costs most of a call. A pattern of numbers and AM/PM in ASCII digits on
// the Gregorian calendar is written here from the formatter's own calendar
// (so its zone); a pattern that does not check out against ICU on sample
// times keeps ICU.
struct DateField {
  char16_t letter;  // 0: literal text
  int32_t count;
  std::u16string literal;
};
struct DateFormatEntry {
  UDateFormat* fmt = nullptr;
  // Null means ICU formats this entry, whatever fields holds; PrepareFields can give up after
  // filling part of it. The entry owns both fmt and cal, and DateFormatCache::Clear closes them.
  UCalendar* cal = nullptr;  // set when the fields can be written here
  std::vector<DateField> fields;
  std::u16string amPm[2];
};
std::atomic<bool> gDateFieldShortcut{true};

// Splits an ICU pattern into fields and literal text: "dd.MM.yy" becomes d×2, ".", M×2, ".", y×2.
// Returns false for what FormatFields cannot write, such as month or weekday names; aFields may
// then be partly filled.
bool ParseNumericPattern(const std::u16string& aPattern, std::vector<DateField>& aFields) {
  auto literal = [&](char16_t c) {
    // Neighbouring literal characters are merged into one field; a new one starts after a pattern
    // letter or at the beginning.
    if (aFields.empty() || aFields.back().letter) aFields.push_back({0, 0, {}});
    aFields.back().literal += c;
  };
  for (size_t i = 0; i < aPattern.size();) {
    char16_t c = aPattern[i];
    if (c == u'\'') {
      if (i + 1 < aPattern.size() && aPattern[i + 1] == u'\'') {
        literal(c);
        i += 2;
        continue;
      }
      size_t j = i + 1;
      for (;; ++j) {
        // A quote that is never closed rejects the pattern.
        if (j >= aPattern.size()) return false;
        if (aPattern[j] != u'\'') {
          literal(aPattern[j]);
          continue;
        }
        // Inside quoted text a doubled quote stands for one quote character and does not end the
        // text: 'o''clock' gives o'clock.
        if (j + 1 < aPattern.size() && aPattern[j + 1] == u'\'') {
          literal(aPattern[j]);
          ++j;
          continue;
        }
        break;
      }
      i = j + 1;
      continue;
    }
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      size_t j = i;
      while (j < aPattern.size() && aPattern[j] == c) ++j;
      int32_t count = int32_t(j - i);
      // The counts matter because longer runs change the meaning: MM is a number, MMM an
      // abbreviated name. Letters not listed, time zones for example, reject the whole pattern.
      bool numeric = c == u'y' || ((c == u'M' || c == u'd' || c == u'H' || c == u'h' || c == u'K' || c == u'k' ||
                                    c == u'm' || c == u's') &&
                                   count <= 2) ||
                     (c == u'a' && count <= 3);
      if (!numeric) return false;
      aFields.push_back({c, count, {}});
      i = j;
      continue;
    }
    literal(c);
    ++i;
  }
  return true;
}

void AppendPadded(std::u16string& aOut, int32_t aValue, int32_t aMinDigits) {
  char digits[12];
  int32_t n = 0;
  uint32_t v = uint32_t(aValue);
  // Digits are collected from the last to the first and then written backwards. The loop runs at
  // least once, so 0 yields "0". Padding never cuts: 7 with two digits gives "07", 123 gives
  // "123".
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  for (int32_t i = n; i < aMinDigits; ++i) aOut += u'0';
  while (n) aOut += char16_t(digits[--n]);
}

// Called with gDateFormatsLock held; false leaves the date to ICU.
bool FormatFields(DateFormatEntry& aEntry, double aMillis, std::u16string& aOut) {
  UErrorCode err = U_ZERO_ERROR;
  // Moves the entry's shared calendar to this time, which is why the lock is required.
  ucal_setMillis(aEntry.cal, aMillis, &err);
  if (U_FAILURE(err)) return false;
  aOut.clear();
  for (const DateField& f : aEntry.fields) {
    if (!f.letter) {
      aOut += f.literal;
      continue;
    }
    UCalendarDateFields which = UCAL_YEAR;
    switch (f.letter) {
      case u'y': which = UCAL_YEAR; break;
      case u'M': which = UCAL_MONTH; break;
      case u'd': which = UCAL_DATE; break;
      case u'H': case u'k': which = UCAL_HOUR_OF_DAY; break;
      case u'h': case u'K': which = UCAL_HOUR; break;
      case u'm': which = UCAL_MINUTE; break;
      case u's': which = UCAL_SECOND; break;
      case u'a': which = UCAL_AM_PM; break;
      default: return false;
    }
    int32_t value = ucal_get(aEntry.cal, which, &err);
    // A false return can leave half a date in aOut; IcuFormat replaces the whole string, so the
    // fallback is not affected.
    if (U_FAILURE(err) || value < 0) return false;
    switch (f.letter) {
      case u'a':
        if (value > 1) return false;
        aOut += aEntry.amPm[value];
        continue;
      case u'y':
        // Two letters mean the last two digits, so 2005 gives "05"; other counts are a minimum
        // width, so "y" gives "2005".
        if (f.count == 2) AppendPadded(aOut, value % 100, 2);
        else AppendPadded(aOut, value, f.count);
        continue;
      // ICU counts months from 0, so January needs the added 1.
      case u'M': value += 1; break;
      // The calendar's 12-hour value runs from 0 to 11: h shows 0 as 12, K shows it as it is.
      // Likewise, k shows midnight as 24 and H as 0.
      case u'h': if (value == 0) value = 12; break;
      case u'k': if (value == 0) value = 24; break;
      default: break;
    }
    AppendPadded(aOut, value, f.count);
  }
  return true;
}

bool IcuFormat(UDateFormat* aFmt, double aMillis, std::u16string& aOut) {
  UChar out[256];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = udat_format(aFmt, aMillis, out, 256, nullptr, &err);
  // Exactly 256 characters still fit, because the length is returned and no closing zero is
  // needed. Longer text makes ICU report an overflow, which counts as failure.
  if (U_FAILURE(err) || n < 0 || n > 256) return false;
  aOut.assign(reinterpret_cast<const char16_t*>(out), size_t(n));
  return true;
}

// Decides once per entry whether its dates can be written here. Each early return leaves cal null,
// so the entry stays usable through ICU.
void PrepareFields(DateFormatEntry& aEntry) {
  UChar buf[256];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = udat_toPattern(aEntry.fmt, false, buf, 256, &err);
  if (U_FAILURE(err) || n <= 0 || n > 256) return;
  if (!ParseNumericPattern(std::u16string(reinterpret_cast<const char16_t*>(buf), size_t(n)), aEntry.fields)) return;
  for (int32_t i = 0; i < 2; ++i) {
    err = U_ZERO_ERROR;
    n = udat_getSymbols(aEntry.fmt, UDAT_AM_PMS, i, buf, 256, &err);
    if (U_FAILURE(err) || n < 0 || n > 256) return;
    aEntry.amPm[i].assign(reinterpret_cast<const char16_t*>(buf), size_t(n));
  }
  err = U_ZERO_ERROR;
  // udat_getCalendar returns the formatter's own calendar, so a copy is taken. The copy keeps the
  // time zone, can be moved without disturbing the formatter, and has to be closed separately.
  UCalendar* cal = ucal_clone(udat_getCalendar(aEntry.fmt), &err);
  if (U_FAILURE(err) || !cal) return;
  err = U_ZERO_ERROR;
  const char* type = ucal_getType(cal, &err);
  if (U_FAILURE(err) || !type || strcmp(type, "gregorian")) {
    ucal_close(cal);
    return;
  }
  // Set before the trial because FormatFields reads it, and cleared again on the first mismatch.
  aEntry.cal = cal;
  // Hours on both sides of noon and midnight, one- and two-digit days and
  // months, years of two to four digits, either side of the epoch.
  static const double kSamples[] = {0.0,           -1.0,          3600000.0 * 13 + 61000, 951782400000.0,
                                    1204639509000, 1230767999000, 1700000000000, 1735689600000,
                                    1761955200000, -30610224000000.0, 4102444800000.0, 253402300799000.0};
  // Twelve base times at hours 0, 5, 10, 15 and 20 make 60 comparisons. A locale whose ICU output
  // uses non-ASCII digits fails at the first one and keeps ICU.
  for (double base : kSamples)
    for (int hour = 0; hour < 24; hour += 5) {
      double when = base + hour * 3600000.0;
      std::u16string icu, ours;
      if (!IcuFormat(aEntry.fmt, when, icu) || !FormatFields(aEntry, when, ours) || icu != ours) {
        ucal_close(aEntry.cal);
        aEntry.cal = nullptr;
        return;
      }
    }
}

struct DateFormatCache {
  std::map<std::string, DateFormatEntry> formats;
  void Clear() {
    for (auto& entry : formats) {
      if (entry.second.cal) ucal_close(entry.second.cal);
      udat_close(entry.second.fmt);
    }
    formats.clear();
  }
};
// Never destroyed: a date may still be formatted while statics go away.
DateFormatCache& DateFormats() {
  static DateFormatCache* sCache = new DateFormatCache();
  return *sCache;
}
constexpr size_t kMaxDateFormats = 64;

UDateFormat* OpenDateFormat(const nsCString& aLocale, int32_t aDateSelector, const std::u16string& aSkeleton,
                            const std::u16string& aTimeSkeleton) {
  UErrorCode err = U_ZERO_ERROR;
  UDateTimePatternGenerator* gen = udatpg_open(aLocale.get(), &err);
  if (U_FAILURE(err)) return nullptr;
  auto pattern = [&](const std::u16string& aFrom, std::u16string& aPattern) {
    UChar buf[128];
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = udatpg_getBestPattern(gen, reinterpret_cast<const UChar*>(aFrom.data()), int32_t(aFrom.size()), buf,
                                      128, &e);
    if (U_FAILURE(e) || n <= 0 || n > 128) return false;
    aPattern.assign(reinterpret_cast<const char16_t*>(buf), size_t(n));
    return true;
  };
  std::u16string datePattern, timePattern;
  // An empty skeleton means that half was not asked for and leaves its pattern empty. The
  // generator is closed before the result is tested, so both outcomes release it.
  bool ok = (aSkeleton.empty() || pattern(aSkeleton, datePattern)) &&
            (aTimeSkeleton.empty() || pattern(aTimeSkeleton, timePattern));
  udatpg_close(gen);
  if (!ok) return nullptr;
  // Year-month keeps a numeric form; the pattern generator may drop the
  // leading zero of the month on some locales.
  if (aDateSelector == kDateFormatYearMonth && datePattern.find(u"MM") == std::u16string::npos) datePattern = u"MM/yyyy";
  std::u16string full = datePattern;
  // The space is added only between two non-empty halves: "M/d/yy" and "HH:mm" give "M/d/yy
  // HH:mm".
  if (!datePattern.empty() && !timePattern.empty()) full += u" ";
  full += timePattern;
  err = U_ZERO_ERROR;
  // UDAT_PATTERN in both style positions makes ICU use the given pattern, and the null zone
  // selects ICU's default zone.
  UDateFormat* fmt = udat_open(UDAT_PATTERN, UDAT_PATTERN, aLocale.get(), nullptr, 0,
                               reinterpret_cast<const UChar*>(full.data()), int32_t(full.size()), &err);
  if (U_FAILURE(err)) {
    if (fmt) udat_close(fmt);
    return nullptr;
  }
  return fmt;
}

std::string DateFormatKey(const nsCString& aLocale, int32_t aDateSelector, int32_t aTimeSelector) {
  std::string key(aLocale.get(), aLocale.Length());
  // The newline cannot occur in a locale name that passed the name check, so the locale and the
  // two selector digits stay apart.
  key += '\n';
  key += char('0' + aDateSelector);
  key += char('0' + aTimeSelector);
  return key;
}

// Called with gDateFormatsLock held.
DateFormatEntry* CachedDateFormat(const nsCString& aLocale, int32_t aDateSelector, int32_t aTimeSelector,
                              const std::u16string& aSkeleton, const std::u16string& aTimeSkeleton) {
  // A formatter keeps the zone it was opened in: ICU's default zone, which
  // ICU itself fixes at its first use.
  std::string key = DateFormatKey(aLocale, aDateSelector, aTimeSelector);
  DateFormatCache& cache = DateFormats();
  auto found = cache.formats.find(key);
  if (found != cache.formats.end()) return &found->second;
  UDateFormat* fmt = OpenDateFormat(aLocale, aDateSelector, aSkeleton, aTimeSkeleton);
  if (!fmt) return nullptr;
  // A full cache is emptied completely rather than trimmed, which closes its formatters and
  // invalidates earlier entry pointers. Callers must therefore not keep an entry after releasing
  // the lock. This comes after the open, so a failed open costs no cached entries.
  if (cache.formats.size() >= kMaxDateFormats) cache.Clear();
  DateFormatEntry& entry = cache.formats[std::move(key)];
  entry.fmt = fmt;
  PrepareFields(entry);
  return &entry;
}

// Called with gDateFormatsLock held.
DateFormatEntry* DateFormatFor(const nsCString& aLocale, int32_t aDateSelector, int32_t aTimeSelector) {
  // A formatter made before needs no skeletons.
  DateFormatCache& cache = DateFormats();
  auto found = cache.formats.find(DateFormatKey(aLocale, aDateSelector, aTimeSelector));
  if (found != cache.formats.end()) return &found->second;
  // Skeletons let ICU pick the locale's own order and separators.
  std::u16string skeleton;
  switch (aDateSelector) {
    case kDateFormatLong: skeleton += u"EEEEMMMMdy"; break;
    case kDateFormatShort: skeleton += u"yyMd"; break;
    case kDateFormatYearMonth: skeleton += u"yyyyMM"; break;
    case kDateFormatWeekday: skeleton += u"EEE"; break;
    default: break;
  }
  std::u16string timeSkeleton;
  switch (aTimeSelector) {
    // In a skeleton, j asks for the hour style the locale prefers, 12 or 24 hours, while HH below
    // insists on 24.
    case kTimeFormatSeconds: timeSkeleton = u"jmmss"; break;
    case kTimeFormatNoSeconds: timeSkeleton = u"jmm"; break;
    case kTimeFormatSecondsForce24Hour: timeSkeleton = u"HHmmss"; break;
    case kTimeFormatNoSecondsForce24Hour: timeSkeleton = u"HHmm"; break;
    default: break;
  }
  return CachedDateFormat(aLocale, aDateSelector, aTimeSelector, skeleton, timeSkeleton);
}

}  // namespace

// Takes effect at the next Format call, even for cached entries, since the flag is tested there
// and not when an entry is prepared.
void TW_SetDateFieldShortcut(bool aOn) { gDateFieldShortcut.store(aOn); }

bool TW_DateFormatWritesFields(const char* aLocale, int32_t aDateSelector, int32_t aTimeSelector) {
  std::lock_guard<std::mutex> guard(gDateFormatsLock);
  // Opens and caches the formatter if needed. The locale goes in as given, without IcuLocaleOf, so
  // it should be in ICU form, such as "de_DE", to share the entry that Format uses.
  DateFormatEntry* entry = DateFormatFor(nsCString(aLocale), aDateSelector, aTimeSelector);
  return entry && entry->cal;
}

nsresult nsDateTimeFormat::Format(nsILocale* aLocale, int32_t aDateSelector, int32_t aTimeSelector, double aMillis,
                                  nsAString& aResult) {
  aResult.clear();
  if (aDateSelector < kDateFormatNone || aDateSelector > kDateFormatWeekday || aTimeSelector < kTimeFormatNone ||
      aTimeSelector > kTimeFormatNoSecondsForce24Hour)
    return NS_ERROR_ILLEGAL_VALUE;
  // Asking for neither date nor time is valid and gives an empty string.
  if (aDateSelector == kDateFormatNone && aTimeSelector == kTimeFormatNone) return NS_OK;
  nsCString locale = IcuLocaleOf(aLocale, NSILOCALE_TIME);
  {
    // The block keeps the lock through formatting, because the entry's formatter and calendar are
    // shared; the clean-up of the result below runs without it.
    std::lock_guard<std::mutex> guard(gDateFormatsLock);
    DateFormatEntry* entry = DateFormatFor(locale, aDateSelector, aTimeSelector);
    if (!entry) return NS_ERROR_FAILURE;
    bool done = entry->cal && gDateFieldShortcut.load(std::memory_order_relaxed) &&
                FormatFields(*entry, aMillis, aResult);
    if (!done && !IcuFormat(entry->fmt, aMillis, aResult)) return NS_ERROR_FAILURE;
  }
  // ICU puts narrow no-break spaces before AM/PM; plain spaces read the
  // same and survive 8-bit mail charsets.
  for (auto& c : aResult)
    if (c == 0x202F || c == 0x00A0) c = ' ';
  return NS_OK;
}

NS_IMETHODIMP nsDateTimeFormat::FormatTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                                           nsTimeFormatSelector aTimeSelector, time_t aTime, nsAString& aResult) {
  return Format(aLocale, aDateSelector, aTimeSelector, double(aTime) * 1000.0, aResult);
}

NS_IMETHODIMP nsDateTimeFormat::FormatTMTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                                             nsTimeFormatSelector aTimeSelector, const struct tm* aTime,
                                             nsAString& aResult) {
  NS_ENSURE_ARG_POINTER(aTime);
  // mktime normalizes the structure it is given, so it works on a copy and the caller's stays
  // unchanged. The fields are read as local time.
  struct tm copy = *aTime;
  time_t t = mktime(&copy);
  if (t == time_t(-1)) return NS_ERROR_ILLEGAL_VALUE;
  return FormatTime(aLocale, aDateSelector, aTimeSelector, t, aResult);
}

NS_IMETHODIMP nsDateTimeFormat::FormatPRTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                                             nsTimeFormatSelector aTimeSelector, PRTime aTime, nsAString& aResult) {
  // PRTime counts microseconds, and the integer division drops the part below a millisecond:
  // 1,500,900 becomes 1500.
  return Format(aLocale, aDateSelector, aTimeSelector, double(aTime / PR_USEC_PER_MSEC), aResult);
}

NS_IMETHODIMP nsDateTimeFormat::FormatPRExplodedTime(nsILocale* aLocale, nsDateFormatSelector aDateSelector,
                                                     nsTimeFormatSelector aTimeSelector, const PRExplodedTime* aTime,
                                                     nsAString& aResult) {
  NS_ENSURE_ARG_POINTER(aTime);
  // The exploded time's own zone offset is used to find the instant; the text is then written in
  // the formatter's zone, which may differ.
  PRTime t = PR_ImplodeTime(aTime);
  return FormatPRTime(aLocale, aDateSelector, aTimeSelector, t, aResult);
}
