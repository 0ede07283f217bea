// Header dates: RFC 5322 date-times read exactly, the rest through NSPR.
#include <gtest/gtest.h>

#include <prtime.h>

#include <string>

#include "nsMailDate.h"

namespace {

// Formats a PRTime as UTC text down to the second, so the tables below compare as plain strings
// whatever time zone the machine is in.
std::string Utc(PRTime aTime) {
  PRExplodedTime ex;
  PR_ExplodeTime(aTime, PR_GMTParameters, &ex);
  char buf[64];
  PR_FormatTimeUSEnglish(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &ex);
  return buf;
}

// The utc column holds the time after the zone was applied: "12:00 EST" is five hours behind UTC,
// so its row expects 17:00:00.
struct DateCase {
  const char* text;
  const char* utc;
};

// Obsolete forms included; each also agrees with Python's
// email.utils.parsedate_tz where that reads it the RFC's way.
const DateCase kRead[] = {
    {"01 Jan 2001 00:01+0000", "2001-01-01 00:01:00"},
    {"Mon, 01 Jan 2001 13:45 +0000", "2001-01-01 13:45:00"},
    {"1 Jan 49 00:00 GMT", "2049-01-01 00:00:00"},
    {"1 Jan 50 00:00 GMT", "1950-01-01 00:00:00"},
    {"1 Jan 101 00:00 GMT", "2001-01-01 00:00:00"},
    {"Thu, 1 Jan 2004 12:00 EST", "2004-01-01 17:00:00"},
    {"Mon (a)\n , 1 Jan 2001 00:01:30 -0130 (b)", "2001-01-01 01:31:30"},
    {"Tue, 01 Jun 2004 12:34:56 GMT", "2004-06-01 12:34:56"},
    {"1 jun 2004 12:34:56 +0200", "2004-06-01 10:34:56"},
    {"Sun, 31 Dec 2000 23:59 -0800", "2001-01-01 07:59:00"},
    {"Fri, 29 Feb 2008 10:00 PDT", "2008-02-29 17:00:00"},
    {"Wed, 17 Jul 1996 02:23:25 CDT", "1996-07-17 07:23:25"},
    {"29 Feb 2008 10:00:59 Z", "2008-02-29 10:00:59"},
    {"1 Mar 1999 01:02:03 -0000", "1999-03-01 01:02:03"},
    {"Sat, 30 Jun 1990 23:59:60 +0000", "1990-07-01 00:00:00"},
    {"31 Dec 1969 23:59:59 +0000", "1969-12-31 23:59:59"},
    {" 5 May 2010 7:05 MST", "2010-05-05 14:05:00"},
    {"Mon,\r\n 01 Jan 2001 13:45\r\n +0000\r\n", "2001-01-01 13:45:00"},
    {"1 Jan 2001 (new (year) \\) day) 00:01 (at) : (x) 02 +0000", "2001-01-01 00:01:02"},
};

// Each row carries a zone, so TW_ParseDateTime must give the same time even with aDefaultToGMT
// false.
TEST(MailDate, ReadsRFC5322DateTimesToTheSecond) {
  for (const DateCase& c : kRead) {
    PRTime t = 0;
    EXPECT_TRUE(TW_ReadRFC5322DateTime(c.text, &t)) << c.text;
    EXPECT_EQ(c.utc, Utc(t)) << c.text;
    // Cleared so that the second reader cannot pass on the value the first one left behind.
    t = 0;
    EXPECT_EQ(PR_SUCCESS, TW_ParseDateTime(c.text, PR_FALSE, &t)) << c.text;
    EXPECT_EQ(c.utc, Utc(t)) << c.text;
  }
}

// Not RFC 5322 date-times: the strict reader leaves them to NSPR.
TEST(MailDate, LeavesOtherFormsToNSPR) {
  // What keeps the last three rows from the strict reader is a month written in full, a day name
  // written in full, and words after the zone.
  const DateCase kNSPR[] = {
      {"Mon Jan 01 00:00:00 2001", "2001-01-01 00:00:00"},  // the purge service's own
      {"01-Jan-2001", "2001-01-01 00:00:00"},              // a search term's
      {"1 Jan 2001 00:00:00", "2001-01-01 00:00:00"},      // no zone: the caller's default
      {"1 January 2001 00:00:00 GMT", "2001-01-01 00:00:00"},
      {"Monday, 1 Jan 2001 00:00:00 GMT", "2001-01-01 00:00:00"},
      {"1 Jan 2001 00:00:00 GMT trailing words", "2001-01-01 00:00:00"},
  };
  for (const DateCase& c : kNSPR) {
    PRTime t = 0;
    EXPECT_FALSE(TW_ReadRFC5322DateTime(c.text, &t)) << c.text;
    PRTime nspr = 0;
    // NSPR's own answer is the reference for the fallback. The GMT default makes the rows without
    // a zone independent of the machine's local time.
    ASSERT_EQ(PR_SUCCESS, PR_ParseTimeString(c.text, PR_TRUE, &nspr)) << c.text;
    EXPECT_EQ(PR_SUCCESS, TW_ParseDateTime(c.text, PR_TRUE, &t)) << c.text;
    EXPECT_EQ(nspr, t) << c.text;
    EXPECT_EQ(c.utc, Utc(t)) << c.text;
  }
}

// Most rows sit just past a limit: 2001 has no 29 February, hours end at 23, and second 61 fails
// although kRead accepts 23:59:60. Others break the form, such as an unclosed comment, a day name
// without its comma or a one-digit minute.
TEST(MailDate, RefusesWhatIsNoDate) {
  const char* const kBad[] = {
      "32 Jan 2001 00:00 GMT",        "29 Feb 2001 00:00 GMT",          "1 Jan 2001 24:00 GMT",
      "1 Jan 2001 12:60 GMT",         "1 Jan 2001 12:00:61 GMT",        "1 Jan 2001 12:00 +0160",
      "1 Jan 2001 12:00 +100",        "1 Jan 2001 12:00 J",             "1 Jan 2001 12:00 CET",
      "1 Jan 2001 12:00 (GMT",        "Mon 1 Jan 2001 12:00 GMT",       "Xyz, 1 Jan 2001 12:00 GMT",
      "1 Jan 1 12:00 GMT",            "1 Jan 20011 12:00 GMT",          "1 Jan 2001 12:0 GMT",
      "",
  };
  for (const char* text : kBad) {
    // A value no reader would leave by chance: a refused text must not touch the caller's time.
    PRTime t = 12345;
    EXPECT_FALSE(TW_ReadRFC5322DateTime(text, &t)) << text;
    EXPECT_EQ(12345, t) << text;
  }
  PRTime t = 0;
  EXPECT_EQ(PR_FAILURE, TW_ParseDateTime("", PR_TRUE, &t));
}

// A NUL is never cut off: the text is not a date at all.
TEST(MailDate, ANulByteIsNoDate) {
  // The length must be given, as a plain C string would end at the NUL. The 22 characters before
  // it are a valid date-time, so a reader that stopped there would wrongly succeed; NUL and "
  // junk" bring it to 28.
  const std::string text("1 Jan 2001 00:01 +0000\0 junk", 28);
  PRTime t = 7;
  EXPECT_EQ(PR_FAILURE, TW_ParseDateTime(text, PR_TRUE, &t));
  EXPECT_EQ(7, t);
  EXPECT_EQ(PR_FAILURE, TW_ParseDateTime(std::string_view("\0", 1), PR_TRUE, &t));
}

}  // namespace
