// Charset helpers every mail subsystem calls: text between a named charset
// and UTF-16, and the charsets to use for files and outgoing mail. All
// conversion beyond the few charsets handled here goes through the
// platform's converter manager. Main thread (the caches are per process).
#pragma once

#include "nsStringAPI.h"

class nsIFile;

// aIsCharsetCanonical: the name is already a preferred name, so the
// manager's raw lookup (no alias resolution) is used.
// Empty, "us-ascii" and "ISO-8859-1" copy byte by byte; "UTF-8" fails with
// NS_ERROR_UNEXPECTED for malformed input and drops a leading BOM;
// "x-imap4-modified-utf7" is decoded strictly. An unknown charset gives
// the manager's NS_ERROR_UCONV_NOCONV.
nsresult ConvertToUnicode(const char* aCharset, const nsACString& aInString, nsAString& aOutString,
                          bool aIsCharsetCanonical = false);
// Empty, "us-ascii" and "ISO-8859-1" keep the low byte of each unit;
// others replace unmappable characters with "?".
nsresult ConvertFromUnicode(const char* aCharset, const nsAString& aInString, nsACString& aOutString,
                            bool aIsCharsetCanonical = false);

// The platform charset for file names, asked once per process;
// "ISO-8859-1" when unavailable.
const char* MsgI18NFileSystemCharset();
// The platform charset for plain text in files; "ISO-8859-1" when
// unavailable.
void MsgI18NTextFileCharset(nsACString& aCharset);
bool MsgI18NStatefulCharset(const char* aCharset);
bool MsgI18NMultibyteCharset(const char* aCharset);
// Whether every character of aText can be encoded in aCharset; true for an
// empty charset or text, or when no encoder can be had.
bool MsgI18NCheckDataInCharsetRange(const char* aCharset, const PRUnichar* aText);
// The charset a META HTTP-EQUIV Content-Type of the file's head declares
// (at most 64 characters); "" for a directory, a UTF-16/32 value or when
// none is found. The buffer is the calling thread's and is reused.
const char* MsgI18NParseMetaCharset(nsIFile* aFile);
