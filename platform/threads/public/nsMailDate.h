// Reading the date-time of a mail or news header: the one way mail code
// turns a "Date:" (or envelope, Received, purge or search) text into a time.
//
// An RFC 5322 date-time is read here exactly, its obsolete forms included
// (two- and three-digit years, zone names and military letters, no day of
// week, no seconds, comments and folding anywhere between the tokens).
// Anything else goes to NSPR's PR_ParseTimeString, which reads many more
// forms but makes up the seconds when a time has none.
#pragma once

#include <prtime.h>

#include <cstddef>
#include <string_view>

// The strict reader alone: true and the time (UTC, microseconds since 1970)
// when all of aText is one RFC 5322 date-time, surrounded by nothing but
// white space and comments. Years as RFC 5322 4.3 reads them: two digits
// 00-49 are 20xx, 50-99 19xx, three digits +1900. A zone name the RFC does
// not define counts as not read; the military letters are -0000 as the RFC
// advises.
bool TW_ReadRFC5322DateTime(std::string_view aText, PRTime* aTime);

// The strict reader, else PR_ParseTimeString(aText, aDefaultToGMT): a text
// without a zone is local time unless aDefaultToGMT. A text holding a NUL
// byte, or empty, is not a date.
PRStatus TW_ParseDateTime(std::string_view aText, PRBool aDefaultToGMT, PRTime* aTime);
