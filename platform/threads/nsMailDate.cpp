#include "nsMailDate.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

class DateReader {
 public:
  explicit DateReader(std::string_view aText) : mP(aText.data()), mEnd(aText.data() + aText.size()) {}

  bool AtEnd() const { return mP == mEnd; }
  char Peek() const { return mP < mEnd ? *mP : '\0'; }

  // CFWS: white space, line folds and (possibly nested) comments. False
  // for a comment that never closes.
  bool SkipCFWS() {
    int depth = 0;
    while (mP < mEnd) {
      char c = *mP;
      if (depth == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
        ++mP;
      } else if (c == '(') {
        ++depth;
        ++mP;
      } else if (depth > 0 && c == ')') {
        --depth;
        ++mP;
      } else if (depth > 0 && c == '\\') {
        mP += mP + 1 < mEnd ? 2 : 1;
      } else if (depth > 0) {
        ++mP;
      } else {
        break;
      }
    }
    return depth == 0;
  }

  bool Take(char aWanted) {
    if (Peek() != aWanted) return false;
    ++mP;
    return true;
  }

  // Between aMin and aMax digits, as a number; a longer run is refused.
  bool Digits(int aMin, int aMax, int* aValue, int* aCount = nullptr) {
    int n = 0, value = 0;
    while (mP < mEnd && *mP >= '0' && *mP <= '9') {
      if (++n > aMax) return false;
      value = value * 10 + (*mP - '0');
      ++mP;
    }
    if (n < aMin) return false;
    *aValue = value;
    if (aCount) *aCount = n;
    return true;
  }

  // A run of ASCII letters.
  std::string_view Word() {
    const char* start = mP;
    while (mP < mEnd && ((*mP >= 'a' && *mP <= 'z') || (*mP >= 'A' && *mP <= 'Z'))) ++mP;
    return std::string_view(start, size_t(mP - start));
  }

 private:
  const char* mP;
  const char* mEnd;
};

bool SameLetters(std::string_view aWord, const char* aName) {
  size_t n = strlen(aName);
  if (aWord.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if ((aWord[i] | 0x20) != (aName[i] | 0x20)) return false;
  return true;
}

// Index 0-11, or -1.
int MonthIndex(std::string_view aWord) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (SameLetters(aWord, kMonths[i])) return i;
  return -1;
}

bool IsDayName(std::string_view aWord) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (const char* day : kDays)
    if (SameLetters(aWord, day)) return true;
  return false;
}

// The zone names of RFC 5322 4.3 (and "UTC", which means what "UT" does),
// as minutes east of UTC.
bool ZoneNameOffset(std::string_view aWord, int* aMinutes) {
  static const struct {
    const char* name;
    int hours;
  } kZones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"EST", -5}, {"EDT", -4}, {"CST", -6},
                {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const auto& zone : kZones) {
    if (SameLetters(aWord, zone.name)) {
      *aMinutes = zone.hours * 60;
      return true;
    }
  }
  // The military letters were defined with the wrong sign; RFC 5322 takes
  // every one of them (there is no "J") as an unknown zone, -0000.
  if (aWord.size() == 1 && (aWord[0] | 0x20) != 'j') {
    *aMinutes = 0;
    return true;
  }
  return false;
}

bool IsLeapYear(int aYear) { return (aYear % 4 == 0 && aYear % 100 != 0) || aYear % 400 == 0; }

int DaysInMonth(int aYear, int aMonth) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return aMonth == 1 && IsLeapYear(aYear) ? 29 : kDays[aMonth];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar
// (aMonth 0-11).
int64_t DaysFromEpoch(int aYear, int aMonth, int aDay) {
  int64_t y = aYear - (aMonth < 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yearOfEra = y - era * 400;
  int64_t m = aMonth < 2 ? aMonth + 10 : aMonth - 2;  // March is 0
  int64_t dayOfYear = (153 * m + 2) / 5 + aDay - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool TW_ReadRFC5322DateTime(std::string_view aText, PRTime* aTime) {
  DateReader r(aText);
  if (!r.SkipCFWS()) return false;

  // [ day-of-week "," ]: the name only tells what the date already says.
  std::string_view word = r.Word();
  if (!word.empty()) {
    if (!IsDayName(word) || !r.SkipCFWS() || !r.Take(',') || !r.SkipCFWS()) return false;
  }

  int day = 0, year = 0, yearDigits = 0, hour = 0, minute = 0, second = 0;
  if (!r.Digits(1, 2, &day) || !r.SkipCFWS()) return false;
  int month = MonthIndex(r.Word());
  if (month < 0 || !r.SkipCFWS()) return false;
  if (!r.Digits(2, 4, &year, &yearDigits) || !r.SkipCFWS()) return false;
  if (yearDigits == 2) year += year < 50 ? 2000 : 1900;
  else if (yearDigits == 3) year += 1900;

  if (!r.Digits(1, 2, &hour) || !r.SkipCFWS() || !r.Take(':') || !r.SkipCFWS()) return false;
  if (!r.Digits(2, 2, &minute) || !r.SkipCFWS()) return false;
  if (r.Take(':')) {
    if (!r.SkipCFWS() || !r.Digits(2, 2, &second) || !r.SkipCFWS()) return false;
  }

  int zoneMinutes = 0;
  char sign = r.Peek();
  if (sign == '+' || sign == '-') {
    r.Take(sign);
    int zone = 0;
    if (!r.Digits(4, 4, &zone) || zone % 100 > 59) return false;
    zoneMinutes = (zone / 100) * 60 + zone % 100;
    if (sign == '-') zoneMinutes = -zoneMinutes;
  } else if (!ZoneNameOffset(r.Word(), &zoneMinutes)) {
    return false;
  }
  if (!r.SkipCFWS() || !r.AtEnd()) return false;

  // A leap second (60) is kept as the first second of the next minute.
  if (day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) return false;
  int64_t seconds = DaysFromEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  seconds -= int64_t(zoneMinutes) * 60;
  *aTime = PRTime(seconds) * PR_USEC_PER_SEC;
  return true;
}

PRStatus TW_ParseDateTime(std::string_view aText, PRBool aDefaultToGMT, PRTime* aTime) {
  if (aText.empty() || memchr(aText.data(), '\0', aText.size())) return PR_FAILURE;
  if (TW_ReadRFC5322DateTime(aText, aTime)) return PR_SUCCESS;
  std::string text(aText);
  return PR_ParseTimeString(text.c_str(), aDefaultToGMT, aTime);
}
