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
// empty charset or text, or when no encoder can be had. When it cannot and
// aFallbackCharset is given, the "intl.fallbackCharsetList." charsets are
// tried through MsgI18NSaveAsCharset; then the answer is whether one of
// them holds the whole text, and *aFallbackCharset (NS_Alloc'ed or null)
// names the charset that was used.
bool MsgI18NCheckDataInCharsetRange(const char* aCharset, const PRUnichar* aText,
                                    char** aFallbackCharset = nullptr);
// Body text for sending: aContentType "text/html" or "text/plain" (any
// other type fails with NS_ERROR_ILLEGAL_VALUE unless the text is all
// ASCII). *aOutString is NS_Alloc'ed. NS_ERROR_UENC_NOMAPPING (a success
// code) reports characters that could not be represented.
nsresult MsgI18NSaveAsCharset(const char* aContentType, const char* aCharset, const PRUnichar* aInString,
                              char** aOutString, char** aFallbackCharset = nullptr, PRBool* aIsAsciiOnly = nullptr);
// The HTML 4 Latin-1 entity of the character ("&eacute;" for U+00E9);
// NS_ERROR_ILLEGAL_VALUE when it has none.
nsresult MsgI18NConvertToEntity(PRUnichar aCharacter, nsAString& aOutString);
// The localised "intl.accept_languages" as ASCII; "en" when unset. The
// buffer is process-wide and rewritten by each call (main thread).
const char* MsgI18NGetAcceptLanguage();
// A UTF-8 header for sending: with aUseMime, RFC 2047 encoded words of
// aCharset folded at 72 columns by the MIME converter (null when that
// fails); without, the header converted to aCharset (the header itself when
// that fails). NS_Alloc'ed; null for a null header.
char* MsgI18NEncodeMimePartIIStr(const char* aHeader, PRBool aStructured, const char* aCharset,
                                 int32_t aFieldNameLength, PRBool aUseMime);
// The charset a META HTTP-EQUIV Content-Type of the file's head declares
// (at most 64 characters); "" for a directory, a UTF-16/32 value or when
// none is found. The buffer is the calling thread's and is reused.
const char* MsgI18NParseMetaCharset(nsIFile* aFile);
