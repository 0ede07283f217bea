/*
 * Supplies shared helpers for mail code: text escaping and matching, folder file names, URIs,
 * preferences, subjects, priorities and digests. The functions are free-standing and pass their
 * data through arguments; the one state kept between calls is the flag in
 * CreateServicesForPasswordManager. A folder URI is decoded name by name, run through
 * MsgHashIfNecessary, which builds on MsgStringHash, and joined into a path with ".sbd"
 * directories; FolderUriFromDirInProfile walks from such a path back to a URI. Folder lookups go
 * through RDF resources, where having a parent is what marks a folder as existing. COM objects and
 * allocated strings handed out belong to the caller.
 */
#include "nsMsgUtils.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <string>
#include "nsAtomicFileWriter.h"
#include "nsCOMPtr.h"
#include "nsIURI.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsEscape.h"
#include "nsICategoryManager.h"
#include "nsILocalFile.h"
#include "nsIArray.h"
#include "nsIMimeConverter.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIRDFNode.h"
#include "nsIRDFService.h"
#include "nsINetUtil.h"
#include "nsIPrefBranch.h"
#include "nsIPrefLocalizedString.h"
#include "nsIPrefService.h"
#include "nsIRelativeFilePref.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsIUrlListener.h"
#include "nsMemory.h"
#include "nsMsgFileStream.h"
#include "nsMsgI18N.h"
#include "nsICryptoHash.h"
#include "nsIIOService.h"
#include "nsMsgModifiedUTF7.h"
#include "nsQuotedPrintable.h"
#include "nsServiceManagerUtils.h"

namespace {

// A fixed ASCII set, so the answer does not change with the process locale. The parameter is
// unsigned, hence the casts at the callers: a plain char may be negative.
inline bool IsAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
inline unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Both pointers need aLength readable bytes, since a NUL does not end the comparison. Only A to Z
// are folded, so bytes of multi-byte characters have to match exactly.
bool EqualsIgnoreCaseN(const char* aA, const char* aB, size_t aLength) {
  for (size_t i = 0; i < aLength; i++)
    if (AsciiLower(aA[i]) != AsciiLower(aB[i])) return false;
  return true;
}

// A branch given by the caller is used as it is, so preference names are then relative to that
// branch. Without one, the null prefix asks the service for the root, and names must be written in
// full.
nsresult GetRootBranch(nsIPrefBranch* aBranch, nsCOMPtr<nsIPrefBranch>& aOut) {
  if (aBranch) {
    aOut = aBranch;
    return NS_OK;
  }
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return prefs->GetBranch(nullptr, getter_AddRefs(aOut));
}

// Always adds exactly eight digits, padded with zeros: 1 becomes "00000001". kKeptOfLongName
// counts on that width, and the buffer holds the eight digits and the NUL.
void AppendHash(uint32_t aHash, nsACString& aOut) {
  char hex[9];
  snprintf(hex, sizeof hex, "%08lx", (unsigned long)aHash);
  aOut.append(hex);
}

}  // namespace

// Time.

void PRTime2Seconds(PRTime aPrTime, uint32_t* aSeconds) { *aSeconds = uint32_t(aPrTime / PR_USEC_PER_SEC); }
// Integer division drops the fraction, so 1,999,999 microseconds give 1 second.
void PRTime2Seconds(PRTime aPrTime, int32_t* aSeconds) { *aSeconds = int32_t(aPrTime / PR_USEC_PER_SEC); }
// The value is widened before it is multiplied, so the product is worked out in 64 bits. 5000
// seconds already make 5,000,000,000 microseconds, more than 32 bits can hold.
void Seconds2PRTime(uint32_t aSeconds, PRTime* aPrTime) { *aPrTime = PRTime(aSeconds) * PR_USEC_PER_SEC; }

// Writes the current local time in the layout of an mbox "From " line. The English names come from
// tables, not from strftime, so the text is the same in any locale. Tuesday 5 March at 9:07:02
// gives "Tue Mar 05 09:07:02" followed by the year.
void MsgFormatEnvelopeDate(nsACString& aDate) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  PRExplodedTime t;
  PR_ExplodeTime(PR_Now(), PR_LocalTimeParameters, &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", kDays[t.tm_wday % 7], kMonths[t.tm_month % 12],
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year);
  aDate.assign(buf);
}

// Text.

void MsgStripQuotedPrintable(unsigned char* aSrc) {
  // Decodes in place: the result is not longer than the source, so the caller's buffer serves for
  // both and is ended again with a NUL. The buffer must be writable and NUL-terminated.
  if (!aSrc) return;
  char* text = reinterpret_cast<char*>(aSrc);
  size_t length = strlen(text);
  tw::QPDecodeOptions options;
  // An "=" that does not start a valid escape is kept as text, so a stray one in the body is not
  // lost.
  options.badEscape = tw::QPBadEscape::kKeepEquals;
  size_t out = 0;
  size_t i = tw::QPDecodeRun(text, length, 0, length, text, &out, options);
  // The last one or two characters: only a soft break is dropped there.
  while (i < length) {
    // Drops a closing "=" plus line break. An incomplete escape such as "=4" at the very end does
    // not match and is copied as it stands.
    if (text[i] == '=' && i + 1 < length && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
      i += 2;
      continue;
    }
    text[out++] = text[i++];
  }
  text[out] = '\0';
}

// Strict check: overlong forms, surrogates, values above U+10FFFF and sequences cut off at the end
// all fail. Pure ASCII and the empty string pass. MsgCreatePathStringFromFolderURI relies on it to
// tell names it can decode from those it cannot.
bool MsgIsUTF8(const nsACString& aString) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(aString.data());
  const unsigned char* end = p + aString.size();
  while (p < end) {
    unsigned char c = *p++;
    if (c < 0x80) continue;
    int extra;
    uint32_t cp;
    // C0 and C1 are left out because they could only start overlong forms of ASCII. The mask keeps
    // the payload bits of the lead byte: for C3 A9, 0x03 is shifted by six and joined with 0x29,
    // which gives U+00E9.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Has to come before the loop below, which reads extra bytes without looking at the end again.
    if (end - p < extra) return false;
    for (int i = 0; i < extra; i++) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i] & 0x3F);
    }
    p += extra;
    // The lead byte alone does not rule these out. E0 80 80 comes to 0, an overlong form, and ED
    // A0 80 comes to 0xD800, a surrogate. Two-byte forms need no test here, since starting at C2
    // already keeps them at 0x80 or above.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
  }
  return true;
}

// Turns each run of whitespace into one space and trims both ends: "  a \t b " becomes "a b".
// aResult is cleared before aString is read, so the two must be different objects.
void MsgCompressWhitespace(const nsCString& aString, nsCString& aResult) {
  aResult.clear();
  bool pendingSpace = false;
  for (char c : aString) {
    if (IsAsciiSpace((unsigned char)c)) {
      // A space is only noted here and written when the next visible character arrives. A leading
      // run is dropped because the result is still empty, a trailing run because nothing follows
      // it.
      pendingSpace = !aResult.empty();
      continue;
    }
    if (pendingSpace) aResult.push_back(' ');
    pendingSpace = false;
    aResult.push_back(c);
  }
}

// Returns a new buffer that the caller releases with NS_Free, or null for null input, a length
// that would overflow, or failed allocation.
char* MsgEscapeHTML(const char* aString) {
  if (!aString) return nullptr;
  size_t len = strlen(aString);
  // The longest replacement, "&quot;", has six characters, so six times the length plus the NUL is
  // enough for any input. The test keeps that product from wrapping round to a small allocation.
  if (len > (SIZE_MAX - 1) / 6) return nullptr;
  char* out = static_cast<char*>(NS_Alloc(len * 6 + 1));
  if (!out) return nullptr;
  char* d = out;
  for (const char* s = aString; *s; s++) {
    const char* rep = nullptr;
    switch (*s) {
      case '"': rep = "&quot;"; break;
      case '&': rep = "&amp;"; break;
      case '\'': rep = "&#39;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
    }
    if (rep) {
      size_t n = strlen(rep);
      memcpy(d, rep, n);
      d += n;
    } else {
      *d++ = *s;
    }
  }
  *d = '\0';
  return out;
}

// UTF-16 counterpart of MsgEscapeHTML with the same replacements and ownership. A negative length
// means the source ends at its first zero unit; with a length given, exactly that many units are
// read and zeros among them are copied.
PRUnichar* MsgEscapeHTML2(const PRUnichar* aSourceBuffer, int32_t aSourceBufferLen) {
  if (!aSourceBuffer) return nullptr;
  if (aSourceBufferLen < 0) {
    aSourceBufferLen = 0;
    while (aSourceBuffer[aSourceBufferLen]) aSourceBufferLen++;
  }
  // The limit is counted in units, not bytes: dividing by the unit size and taking off one leaves
  // room for the terminator.
  if (size_t(aSourceBufferLen) > (SIZE_MAX / sizeof(PRUnichar) - 1) / 6) return nullptr;
  PRUnichar* out = static_cast<PRUnichar*>(NS_Alloc((size_t(aSourceBufferLen) * 6 + 1) * sizeof(PRUnichar)));
  if (!out) return nullptr;
  PRUnichar* d = out;
  for (int32_t i = 0; i < aSourceBufferLen; i++) {
    const char* rep = nullptr;
    switch (aSourceBuffer[i]) {
      case '"': rep = "&quot;"; break;
      case '&': rep = "&amp;"; break;
      case '\'': rep = "&#39;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
    }
    if (rep) {
      while (*rep) *d++ = PRUnichar(*rep++);
    } else {
      *d++ = aSourceBuffer[i];
    }
  }
  *d = 0;
  return out;
}

nsresult IsRFC822HeaderFieldName(const char* aHdr, bool* aResult) {
  NS_ENSURE_ARG_POINTER(aHdr);
  NS_ENSURE_ARG_POINTER(aResult);
  for (const char* p = aHdr; *p; p++) {
    // As a signed char, bytes from 0x80 up are negative, so the single test c <= 32 turns away
    // non-ASCII bytes along with controls and the space.
    signed char c = (signed char)*p;
    if (c <= 32 || c == ':' || c == 127) {
      *aResult = false;
      return NS_OK;
    }
  }
  *aResult = true;
  return NS_OK;
}

// aDest must be null or memory from the NS_Alloc family. The old text is released before the new
// is copied, so aSrc must not point into it. A null aSrc leaves aDest null.
char* MsgStrAllocCopy(char*& aDest, const char* aSrc) {
  NS_Free(aDest);
  aDest = aSrc ? NS_strdup(aSrc) : nullptr;
  return aDest;
}

// Appends to aDest, which may move, so other pointers into the old text are no longer valid
// afterwards. A null aSrc changes nothing, and a null aDest makes this a plain copy. aSrc must not
// point into aDest.
char* MsgStrAllocCat(char*& aDest, const char* aSrc) {
  if (!aSrc) return aDest;
  if (!aDest) return MsgStrAllocCopy(aDest, aSrc);
  size_t oldLen = strlen(aDest), addLen = strlen(aSrc);
  char* grown = static_cast<char*>(NS_Realloc(aDest, oldLen + addLen + 1));
  if (!grown) return nullptr;  // aDest still holds the old text
  // Copies addLen + 1 bytes so that the NUL of aSrc ends the joined text.
  memcpy(grown + oldLen, aSrc, addLen + 1);
  aDest = grown;
  return aDest;
}

namespace {

// The characters of aSet are tried in their order: the position of the
// first one that occurs at all, not the earliest position.
template <class S>
int32_t FindCharInSet(const S& aString, const char* aSet, int32_t aOffset, bool aBackward) {
  if (!aSet) return -1;
  // With the set "/;#" and the text "a;b/c" a forward search gives 3, the place of "/", although
  // ";" stands earlier at 1. Callers that only compare with -1 are not affected by this order.
  for (const char* c = aSet; *c; c++) {
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended when the string
    // holds 16-bit units.
    auto ch = typename S::char_type((unsigned char)*c);
    int32_t pos = aBackward ? aString.RFindChar(ch, aOffset) : aString.FindChar(ch, aOffset);
    if (pos != kNotFound) return pos;
  }
  return -1;
}

}  // namespace

int32_t MsgFindCharInSet(const nsCString& aString, const char* aSet, int32_t aOffset) {
  return FindCharInSet(aString, aSet, aOffset, false);
}
int32_t MsgFindCharInSet(const nsString& aString, const char* aSet, int32_t aOffset) {
  return FindCharInSet(aString, aSet, aOffset, false);
}
int32_t MsgRFindCharInSet(const nsCString& aString, const char* aSet, int32_t aOffset) {
  return FindCharInSet(aString, aSet, aOffset, true);
}
int32_t MsgRFindCharInSet(const nsString& aString, const char* aSet, int32_t aOffset) {
  return FindCharInSet(aString, aSet, aOffset, true);
}

// Finds a whole word in a space-separated list, ignoring ASCII case. For "$label1" in "foo $Label1
// $label10" it reports start 4 and length 7; the longer "$label10" would not match, because the
// next character must be a space or the end. aLength is set even when the keyword is not found, so
// go by the return value or a start of -1.
bool MsgFindKeyword(const nsCString& aKeyword, nsCString& aKeywords, int32_t* aStartOfKeyword, int32_t* aLength) {
  *aStartOfKeyword = -1;
  *aLength = int32_t(aKeyword.size());
  if (aKeyword.empty()) return false;
  size_t n = aKeyword.size();
  for (size_t pos = 0; pos + n <= aKeywords.size(); pos++) {
    if (pos > 0 && aKeywords[pos - 1] != ' ') continue;
    if (!EqualsIgnoreCaseN(aKeywords.data() + pos, aKeyword.data(), n)) continue;
    if (pos + n < aKeywords.size() && aKeywords[pos + n] != ' ') continue;
    *aStartOfKeyword = int32_t(pos);
    return true;
  }
  return false;
}

// An entry matches the host itself or a parent domain of it, ignoring ASCII case. "example.org" is
// found for "mail.example.org", where the character before the tail, at index 4, is a dot, but not
// for "myexample.org", where it is "y".
bool MsgHostDomainIsTrusted(const nsCString& aHost, const nsCString& aTrustedList) {
  size_t start = 0;
  while (start <= aTrustedList.size()) {
    size_t comma = aTrustedList.find(',', start);
    if (comma == nsCString::npos) comma = aTrustedList.size();
    size_t b = start, e = comma;
    while (b < e && IsAsciiSpace((unsigned char)aTrustedList[b])) b++;
    while (e > b && IsAsciiSpace((unsigned char)aTrustedList[e - 1])) e--;
    size_t len = e - b;
    // Empty entries, as from ",," or an empty list, must be skipped: a tail of length zero would
    // compare equal to any host. The length test also keeps the tail pointer inside the host.
    if (len > 0 && len <= aHost.size()) {
      const char* tail = aHost.data() + aHost.size() - len;
      if (EqualsIgnoreCaseN(tail, aTrustedList.data() + b, len) &&
          (len == aHost.size() || aHost[aHost.size() - len - 1] == '.'))
        return true;
    }
    start = comma + 1;
  }
  return false;
}

// Lines that already carry ">" marks count too. Writing one more mark in front of both "From " and
// ">From " keeps them apart, so a reader can undo the quoting by taking off one ">".
bool IsFromLine(const char* aLine, uint32_t aLength) {
  uint32_t i = 0;
  while (i < aLength && aLine[i] == '>') i++;
  // More than four characters must remain, so the five-character comparison stays inside aLength;
  // the line need not be NUL-terminated.
  return aLength - i > 4 && !strncmp(aLine + i, "From ", 5);
}

// The start of aBuffer is treated as the start of a line, so callers should pass whole lines. A
// line split over two calls would have its second half tested as a line of its own.
nsresult MsgWriteFromEscaped(nsIOutputStream* aStream, const char* aBuffer, uint32_t aLength) {
  NS_ENSURE_ARG_POINTER(aStream);
  auto writeAll = [&](const char* aData, uint32_t aCount) -> nsresult {
    while (aCount > 0) {
      uint32_t written = 0;
      nsresult rv = aStream->Write(aData, aCount, &written);
      if (NS_FAILED(rv)) return rv;
      // A stream that accepts nothing yet reports success would otherwise keep this loop running
      // for ever.
      if (written == 0) return NS_ERROR_FAILURE;
      aData += written;
      aCount -= written;
    }
    return NS_OK;
  };
  uint32_t pos = 0;
  while (pos < aLength) {
    const char* nl = static_cast<const char*>(memchr(aBuffer + pos, '\n', aLength - pos));
    // The length includes the newline. A last line without one takes all that is left, so pos
    // reaches aLength and the loop ends.
    uint32_t lineLen = nl ? uint32_t(nl - (aBuffer + pos)) + 1 : aLength - pos;
    if (IsFromLine(aBuffer + pos, lineLen)) {
      nsresult rv = writeAll(">", 1);
      if (NS_FAILED(rv)) return rv;
    }
    nsresult rv = writeAll(aBuffer + pos, lineLen);
    if (NS_FAILED(rv)) return rv;
    pos += lineLen;
  }
  return NS_OK;
}

// The arithmetic wraps at 32 bits by intent of the unsigned type, and an empty input gives the
// start value 1. Folder file names are built from this value, so a change to the start value or
// the constants would make existing folders resolve to other names.
uint32_t MsgStringHash(const void* aData, size_t aLength) {
  const unsigned char* p = static_cast<const unsigned char*>(aData);
  uint32_t h = 1;
  for (size_t i = 0; i < aLength; i++) h = h * 0x63C63CD9u + 0x9C39C33Du + p[i];
  return h;
}

// Folder file names.

namespace {

const char kIllegalFolderChars[] = "/;#";
// Leaves room for the eight digits of AppendHash, so a shortened name comes out at the limit and
// not above it.
const uint32_t kKeptOfLongName = kMaxFolderFileNameLength - 8;

// Whether aName ends with aEnding (lower-case ASCII), ignoring case.
template <class S>
bool EndsWithFold(const S& aName, const char* aEnding) {
  size_t m = strlen(aEnding), n = aName.size();
  if (n < m) return false;
  for (size_t i = 0; i < m; i++) {
    uint32_t c = uint32_t(aName[n - m + i]);
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c != uint32_t((unsigned char)aEnding[i])) return false;
  }
  return true;
}

// True means that no part of the name may be used on disk, and the callers then replace all of it
// with its hash. Works on bytes as well as on UTF-16 units.
template <class S>
bool HasUnsafeShape(const S& aName) {
  if (aName.empty() || aName[0] == '.') return true;  // ".", "..", hidden files
  for (auto c : aName)
    if (uint32_t(c) < 0x20 || uint32_t(c) == 0x7F) return true;  // NUL and control bytes
  // Backup files, and the store's own files: a folder so named would be
  // taken for a state file, skipped at discovery or collide with another
  // folder's summary ("Inbox.msf") or subfolder directory.
  if (aName[aName.size() - 1] == '~') return true;
  static const char* const kReserved[] = {"msgfilterrules.dat", "rules.dat",    "filterlog.html", "junklog.html",
                                          "rulesbackup.dat",    "popstate.dat", "sort.dat",       "mailfilt.log",
                                          "filters.js",         "feeds.rdf",    "feeditems.rdf"};
  // The size test makes this a match of the whole name: "PopState.dat" is reserved,
  // "mypopstate.dat" is not. The endings below apply to a name of any length.
  for (const char* name : kReserved)
    if (aName.size() == strlen(name) && EndsWithFold(aName, name)) return true;
  static const char* const kEndings[] = {".msf", ".sbd", ".snm", ".toc", ".divomsgs"};
  for (const char* ending : kEndings)
    if (EndsWithFold(aName, ending)) return true;
  return MsgFindCharInSet(aName, kIllegalFolderChars) != -1;
}

// Tells whether the name can be written in the file system's charset and read back unchanged. For
// UTF-8 the one obstacle is a surrogate without its partner, so the units are checked directly and
// no conversion is made.
bool SurvivesFileSystemCharset(const nsAString& aName) {
  const char* charset = MsgI18NFileSystemCharset();
  if (!strcasecmp(charset, "UTF-8")) {
    for (size_t i = 0; i < aName.size(); i++) {
      PRUnichar u = aName[i];
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 1 >= aName.size() || aName[i + 1] < 0xDC00 || aName[i + 1] > 0xDFFF) return false;
        // Steps over the low half, which would otherwise be taken for an unpaired one on the next
        // round.
        i++;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return false;
      }
    }
    return true;
  }
  // In other charsets a conversion may succeed and still put a substitute for a character, so only
  // comparing the result of the round trip shows a loss.
  nsCString native;
  nsString back;
  if (NS_FAILED(ConvertFromUnicode(charset, aName, native)) || NS_FAILED(ConvertToUnicode(charset, native, back)))
    return false;
  return back == aName;
}

}  // namespace

// Leaves a usable name alone, shortens one that is merely too long, and replaces an unusable one
// entirely. The length is counted in UTF-16 units. The outcome depends on the name and the file
// system charset, so the same folder finds the same file again.
nsresult MsgHashIfNecessary(nsAString& aName) {
  bool unsafe = HasUnsafeShape(aName) || !SurvivesFileSystemCharset(aName);
  if (!unsafe && aName.size() <= kMaxFolderFileNameLength) return NS_OK;

  // Little-endian units, so a profile's file names do not depend on the
  // machine that made them.
  std::string bytes;
  bytes.reserve(aName.size() * 2);
  for (PRUnichar u : aName) {
    bytes.push_back(char(u & 0xFF));
    bytes.push_back(char(u >> 8));
  }
  nsCString hash;
  // The hash has to be taken from the full name before it is cut or cleared below. Two long names
  // with the same beginning then still differ in their last eight characters.
  AppendHash(MsgStringHash(bytes.data(), bytes.size()), hash);

  if (unsafe) {
    aName.clear();
  } else {
    size_t keep = kKeptOfLongName;
    // If the last unit kept is the first half of a surrogate pair, it is dropped too, and the
    // result is one unit shorter than the limit.
    if (aName[keep - 1] >= 0xD800 && aName[keep - 1] <= 0xDBFF) keep--;
    aName.resize(keep);
  }
  AppendASCIItoUTF16(hash, aName);
  return NS_OK;
}

// Byte version of MsgHashIfNecessary. It measures bytes, hashes them as they are and does not test
// the file system charset, so the two can give different results for one name and should not be
// swapped for each other.
nsresult MsgHashIfNecessaryCString(nsACString& aName) {
  bool unsafe = HasUnsafeShape(aName);
  if (!unsafe && aName.size() <= kMaxFolderFileNameLength) return NS_OK;
  nsCString hash;
  AppendHash(MsgStringHash(aName.data(), aName.size()), hash);
  if (unsafe) {
    aName.clear();
  } else {
    size_t keep = kKeptOfLongName;
    // Do not cut a UTF-8 sequence in two.
    while (keep > 0 && ((unsigned char)aName[keep] & 0xC0) == 0x80) keep--;
    aName.resize(keep);
  }
  aName.append(hash);
  return NS_OK;
}

nsresult MsgCreatePathStringFromFolderURI(const char* aFolderURI, nsCString& aPathString, const nsCString& aScheme) {
  NS_ENSURE_ARG_POINTER(aFolderURI);
  aPathString.clear();
  nsCString uri(aFolderURI);
  size_t start = uri.find("://");
  start = start == nsCString::npos ? 0 : start + 3;
  size_t slash = uri.find('/', start);
  if (slash == nsCString::npos) return NS_OK;  // the server itself
  nsCString path(uri, slash + 1);
  bool imap = aScheme.EqualsLiteral("imap");

  size_t pos = 0;
  bool first = true;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == nsCString::npos) next = path.size();
    nsCString component(path, pos, next - pos);
    pos = next + 1;
    // Only an empty piece at the very end is ignored. One in the middle, as in "a//b", goes on as
    // an empty name and gets the hash "00000001".
    if (component.empty() && next == path.size()) break;  // trailing "/"
    // Unescaping comes after the split at "/", so that an escaped "%2F" stays part of one folder's
    // name. MsgHashIfNecessary then hashes the name because of that slash.
    nsCString unescaped = NS_UnescapeURL(component);
    nsString name;
    nsresult rv = imap ? ConvertToUnicode(MODIFIED_UTF7_CHARSET, unescaped, name)
                       : (MsgIsUTF8(unescaped) ? (CopyUTF8toUTF16(unescaped, name), NS_OK) : NS_ERROR_UNEXPECTED);
    if (NS_FAILED(rv)) {
      // Undecodable names still get a file, by their bytes' hash.
      name.clear();
      // The control character in front makes HasUnsafeShape report true, so such a name is sure to
      // be replaced by a hash.
      AppendASCIItoUTF16(nsCString("\x01"), name);
      name.append(NS_ConvertUTF8toUTF16(unescaped));
    }
    MsgHashIfNecessary(name);
    if (!first) aPathString.append(".sbd/");
    first = false;
    aPathString.append(NS_ConvertUTF16toUTF8(name));
  }
  return NS_OK;
}

// Works on a clone, since setting the leaf name changes the object and aFolderFile must keep
// pointing at the folder. The ending is added to the whole leaf, so "Inbox" gives "Inbox.msf".
// Nothing is created on disk here.
nsresult GetSummaryFileLocation(nsILocalFile* aFolderFile, nsILocalFile** aSummaryFile) {
  NS_ENSURE_ARG_POINTER(aFolderFile);
  NS_ENSURE_ARG_POINTER(aSummaryFile);
  *aSummaryFile = nullptr;
  nsCOMPtr<nsIFile> clone;
  nsresult rv = aFolderFile->Clone(getter_AddRefs(clone));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> summary = do_QueryInterface(clone, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString leaf;
  rv = summary->GetNativeLeafName(leaf);
  if (NS_FAILED(rv)) return rv;
  leaf.append(".msf");
  rv = summary->SetNativeLeafName(leaf);
  if (NS_FAILED(rv)) return rv;
  summary.forget(aSummaryFile);
  return NS_OK;
}

nsresult MsgGetFileStream(nsILocalFile* aFile, nsIOutputStream** aFileStream) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_ENSURE_ARG_POINTER(aFileStream);
  *aFileStream = nullptr;
  // Held by an nsCOMPtr before the file is opened, so a failed InitWithFile releases the object on
  // return.
  nsCOMPtr<nsIOutputStream> stream = new nsMsgFileStream();
  nsresult rv = static_cast<nsMsgFileStream*>(stream.get())->InitWithFile(aFile);
  if (NS_FAILED(rv)) return rv;
  stream.forget(aFileStream);
  return NS_OK;
}

// Takes only streams of the kind MsgGetFileStream makes; for another class the cast gives null and
// the call fails without touching the stream.
nsresult MsgReopenFileStream(nsILocalFile* aFile, nsIOutputStream* aFileStream) {
  nsMsgFileStream* stream = dynamic_cast<nsMsgFileStream*>(aFileStream);
  if (!stream || !aFile) return NS_ERROR_FAILURE;
  return stream->InitWithFile(aFile);
}

// Makes sure that text appended next does not continue an unfinished last line. aEnd is the file's
// length on entry and is raised by one if a newline was written, so offsets the caller derives
// from it stay right. A length of zero or less needs no newline.
nsresult MsgStartAppendOnFreshLine(nsILocalFile* aFile, nsIOutputStream* aStream, int64_t* aEnd) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_ENSURE_ARG_POINTER(aStream);
  NS_ENSURE_ARG_POINTER(aEnd);
  if (*aEnd <= 0) return NS_OK;
  PRFileDesc* fd = nullptr;
  nsresult rv = aFile->OpenNSPRFileDesc(PR_RDONLY, 0, &fd);
  if (NS_FAILED(rv)) return rv;
  char last = 0;
  // Reads the single byte before aEnd through a separate read-only descriptor, which leaves
  // aStream's position alone. If the byte cannot be reached, the length passed in does not fit the
  // file, and that is reported as corruption.
  bool read = PR_Seek64(fd, *aEnd - 1, PR_SEEK_SET) == *aEnd - 1 && PR_Read(fd, &last, 1) == 1;
  PR_Close(fd);
  if (!read) return NS_ERROR_FILE_CORRUPTED;
  if (last == '\n') return NS_OK;
  uint32_t written = 0;
  rv = aStream->Write("\n", 1, &written);
  if (NS_FAILED(rv)) return rv;
  if (written != 1) return NS_ERROR_FAILURE;
  ++*aEnd;
  return NS_OK;
}

nsresult GetSpecialDirectoryWithFileName(const char* aSpecialDirName, const char* aFileName, nsIFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIFile> dir;
  nsresult rv = NS_GetSpecialDirectory(aSpecialDirName, getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  rv = dir->AppendNative(nsCString(aFileName));
  if (NS_FAILED(rv)) return rv;
  dir.forget(aResult);
  return NS_OK;
}

// Preferences.

nsresult NewRelativeFilePref(nsILocalFile* aFile, const nsACString& aRelativeToKey, nsIRelativeFilePref** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIRelativeFilePref> pref = do_CreateInstance(NS_RELATIVEFILEPREF_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  pref->SetFile(aFile);
  pref->SetRelativeToKey(aRelativeToKey);
  pref.forget(aResult);
  return NS_OK;
}

// Stores the place twice, as an absolute path and relative to the profile directory "ProfD". The
// second write is tried even if the first failed; an error of the relative one is returned in
// preference to an error of the absolute one.
nsresult SetPersistentFilePref(const char* aRelPrefName, const char* aAbsPrefName, nsILocalFile* aFile,
                               nsIPrefBranch* aPrefBranch) {
  NS_ENSURE_ARG_POINTER(aRelPrefName);
  NS_ENSURE_ARG_POINTER(aAbsPrefName);
  NS_ENSURE_ARG_POINTER(aFile);
  nsCOMPtr<nsIPrefBranch> branch;
  nsresult rv = GetRootBranch(aPrefBranch, branch);
  if (NS_FAILED(rv)) return rv;
  rv = branch->SetComplexValue(aAbsPrefName, NS_GET_IID(nsILocalFile), aFile);
  nsCOMPtr<nsIRelativeFilePref> relFilePref;
  nsresult relRv = NewRelativeFilePref(aFile, nsCString("ProfD"), getter_AddRefs(relFilePref));
  if (NS_SUCCEEDED(relRv)) relRv = branch->SetComplexValue(aRelPrefName, NS_GET_IID(nsIRelativeFilePref), relFilePref);
  return NS_FAILED(relRv) ? relRv : rv;
}

// Tries the relative preference, then the absolute one, then the directory service, and takes the
// first that yields a file. A null name skips its step. Errors in reading a preference are not
// returned, they only lead on to the next step.
nsresult GetPersistentFilePref(const char* aRelPrefName, const char* aAbsPrefName, const char* aDirServiceProp,
                               bool& aGotRelativePref, nsILocalFile** aFile, nsIPrefBranch* aPrefBranch) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  aGotRelativePref = false;
  nsCOMPtr<nsIPrefBranch> branch;
  nsresult rv = GetRootBranch(aPrefBranch, branch);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsILocalFile> file;
  if (aRelPrefName) {
    nsCOMPtr<nsIRelativeFilePref> relFilePref;
    branch->GetComplexValue(aRelPrefName, NS_GET_IID(nsIRelativeFilePref), getter_AddRefs(relFilePref));
    if (relFilePref) {
      relFilePref->GetFile(getter_AddRefs(file));
      // Set only when the file came from the relative preference. It stays false when the absolute
      // form was used, even though the relative form is then written for the next time.
      if (file) aGotRelativePref = true;
    }
  }
  if (!file && aAbsPrefName) {
    branch->GetComplexValue(aAbsPrefName, NS_GET_IID(nsILocalFile), getter_AddRefs(file));
    if (file && aRelPrefName) {
      // Older profiles only have the absolute form; add the relative one.
      nsCOMPtr<nsIRelativeFilePref> relFilePref;
      if (NS_SUCCEEDED(NewRelativeFilePref(file, nsCString("ProfD"), getter_AddRefs(relFilePref))))
        branch->SetComplexValue(aRelPrefName, NS_GET_IID(nsIRelativeFilePref), relFilePref);
    }
  }
  if (!file && aDirServiceProp) {
    nsCOMPtr<nsIFile> dir;
    rv = NS_GetSpecialDirectory(aDirServiceProp, getter_AddRefs(dir));
    if (NS_FAILED(rv)) return rv;
    file = do_QueryInterface(dir);
  }
  if (!file) return NS_ERROR_FAILURE;
  file.forget(aFile);
  return NS_OK;
}

// A preference that is missing or unreadable still counts as success and gives aDefValue. Failure
// is returned only for a null name or when no branch can be had.
nsresult GetUnicharPrefWithDefault(nsIPrefBranch* aPrefBranch, const char* aPrefName, const nsAString& aDefValue,
                                   nsAString& aPrefValue) {
  NS_ENSURE_ARG(aPrefName);
  nsCOMPtr<nsIPrefBranch> branch;
  nsresult rv = GetRootBranch(aPrefBranch, branch);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISupportsString> str;
  rv = branch->GetComplexValue(aPrefName, NS_GET_IID(nsISupportsString), getter_AddRefs(str));
  if (NS_SUCCEEDED(rv) && str) str->GetData(aPrefValue);
  else aPrefValue = aDefValue;
  return NS_OK;
}

// Like GetUnicharPrefWithDefault, but reads the value as nsIPrefLocalizedString. ToString hands
// over an allocated copy, which must be freed here after it has been assigned.
nsresult GetLocalizedUnicharPrefWithDefault(nsIPrefBranch* aPrefBranch, const char* aPrefName,
                                            const nsAString& aDefValue, nsAString& aPrefValue) {
  NS_ENSURE_ARG(aPrefName);
  nsCOMPtr<nsIPrefBranch> branch;
  nsresult rv = GetRootBranch(aPrefBranch, branch);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPrefLocalizedString> str;
  rv = branch->GetComplexValue(aPrefName, NS_GET_IID(nsIPrefLocalizedString), getter_AddRefs(str));
  PRUnichar* data = nullptr;
  if (NS_SUCCEEDED(rv) && str && NS_SUCCEEDED(str->ToString(&data)) && data) {
    aPrefValue.assign(data);
    NS_Free(data);
  } else {
    aPrefValue = aDefValue;
  }
  return NS_OK;
}

// Escaping.

nsresult MsgEscapeString(const nsACString& aStr, uint32_t aType, nsACString& aResult) {
  nsresult rv;
  nsCOMPtr<nsINetUtil> util = do_GetService(NS_NETUTIL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return util->EscapeString(aStr, aType, aResult);
}

nsresult MsgUnescapeString(const nsACString& aStr, uint32_t aFlags, nsACString& aResult) {
  nsresult rv;
  nsCOMPtr<nsINetUtil> util = do_GetService(NS_NETUTIL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return util->UnescapeString(aStr, aFlags, aResult);
}

nsresult MsgEscapeURL(const nsACString& aStr, uint32_t aFlags, nsACString& aResult) {
  nsresult rv;
  nsCOMPtr<nsINetUtil> util = do_GetService(NS_NETUTIL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return util->EscapeURL(aStr, aFlags, aResult);
}

// The escapes are undone first and the bytes decoded as UTF-8 afterwards, because one character
// may be spread over several escapes: "%C3%A9" is the single character U+00E9.
// MsgEscapeEncodeURLPath takes the two steps in the opposite order.
nsresult MsgDecodeUnescapeURLPath(const nsACString& aPath, nsAString& aResult) {
  nsCString unescaped;
  nsresult rv = MsgUnescapeString(aPath, 0, unescaped);
  if (NS_FAILED(rv)) return rv;
  CopyUTF8toUTF16(unescaped, aResult);
  return NS_OK;
}

nsresult MsgEscapeEncodeURLPath(const nsAString& aStr, nsACString& aResult) {
  return MsgEscapeString(NS_ConvertUTF16toUTF8(aStr), nsINetUtil::ESCAPE_URL_PATH, aResult);
}

// Folders and headers.

// The folder object of the URI, made by the RDF service when it has none.
static nsresult FolderObjectForURI(const nsACString& aFolderURI, nsCOMPtr<nsIMsgFolder>& aFolder) {
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(aFolderURI, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  // A URI can name a resource that is not a folder; the query then fails and its error is
  // returned.
  aFolder = do_QueryInterface(resource, &rv);
  return rv;
}

// An unknown folder is not an error: the result is NS_OK with a null aFolder, so callers have to
// check the pointer as well.
nsresult GetExistingFolder(const nsACString& aFolderURI, nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsCOMPtr<nsIMsgFolder> folder;
  nsresult rv = FolderObjectForURI(aFolderURI, folder);
  if (NS_FAILED(rv)) return rv;
  // A folder object without a parent was only just made by the lookup.
  nsCOMPtr<nsIMsgFolder> parent;
  rv = folder->GetParent(getter_AddRefs(parent));
  if (NS_SUCCEEDED(rv) && parent) folder.forget(aFolder);
  return NS_OK;
}

// Creates the folder's storage only after both the parent test and a search of the server's folder
// tree have failed to find it.
nsresult GetOrCreateFolder(const nsACString& aFolderURI, nsIUrlListener* aListener) {
  nsCOMPtr<nsIMsgFolder> folder;
  nsresult rv = FolderObjectForURI(aFolderURI, folder);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> parent;
  folder->GetParent(getter_AddRefs(parent));
  if (parent) return NS_OK;

  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = folder->GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  if (!server) return NS_ERROR_UNEXPECTED;
  // A folder on disk whose tree has not been read yet has no parent either:
  // reading the tree puts it in its place, and making it again would fail.
  nsCOMPtr<nsIMsgFolder> root;
  server->GetRootFolder(getter_AddRefs(root));
  if (root) {
    nsCOMPtr<nsISimpleEnumerator> children;
    root->GetSubFolders(getter_AddRefs(children));
    nsCOMPtr<nsIMsgFolder> found;
    root->GetChildWithURI(aFolderURI, PR_TRUE, PR_FALSE, getter_AddRefs(found));
    if (found) return NS_OK;
  }

  nsCString type;
  server->GetType(type);
  if (type.EqualsLiteral("imap")) return folder->CreateStorageIfMissing(aListener);
  // Only an imap folder is given the listener itself. Other kinds get null, and the listener is
  // told of start and stop below, once the creation has been checked, so that it receives the
  // final status.
  rv = folder->CreateStorageIfMissing(nullptr);
  if (NS_SUCCEEDED(rv)) {
    // A kind that finds no parent to make it under says nothing.
    nsCOMPtr<nsIMsgFolder> made;
    GetExistingFolder(aFolderURI, getter_AddRefs(made));
    if (!made) rv = NS_ERROR_FAILURE;
  }
  if (aListener) {
    aListener->OnStartRunningUrl(nullptr);
    aListener->OnStopRunningUrl(nullptr, rv);
  }
  return rv;
}

nsresult CreateStartupUrl(const char* aUri, nsIURI** aUrl) {
  NS_ENSURE_ARG_POINTER(aUri);
  NS_ENSURE_ARG_POINTER(aUrl);
  *aUrl = nullptr;
  // The URL kinds live in the protocol folders above this one: by contract.
  const char* contract = nullptr;
  // Compares just the beginning and ignores case, so "mailbox-message:" selects the same kind of
  // URL as "mailbox:". Another scheme gives NS_ERROR_UNEXPECTED.
  if (!strncasecmp(aUri, "imap", 4))
    contract = "@zoduvid.ezu/messenger/imapurl;1";
  else if (!strncasecmp(aUri, "mailbox", 7))
    contract = "@zoduvid.ezu/messenger/mailboxurl;1";
  else if (!strncasecmp(aUri, "news", 4))
    contract = "@zoduvid.ezu/messenger/nntpurl;1";
  if (!contract) return NS_ERROR_UNEXPECTED;
  nsresult rv;
  nsCOMPtr<nsIURI> url = do_CreateInstance(contract, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(nsDependentCString(aUri));
  if (NS_FAILED(rv)) return rv;
  url.forget(aUrl);
  return NS_OK;
}

// Appends the headers in the order of the keys. Keys the database does not hold are passed over,
// so aHeaders can gain fewer entries than there are keys and must not be matched to them by index.
// An error stops the loop and leaves the headers added so far.
nsresult MsgGetHeadersFromKeys(nsIMsgDatabase* aDB, const std::vector<nsMsgKey>& aKeys,
                               nsIMutableArray* aHeaders) {
  NS_ENSURE_ARG_POINTER(aDB);
  NS_ENSURE_ARG_POINTER(aHeaders);
  for (nsMsgKey key : aKeys) {
    PRBool has = PR_FALSE;
    nsresult rv = aDB->ContainsKey(key, &has);
    if (NS_FAILED(rv)) return rv;
    if (!has) continue;
    nsCOMPtr<nsIMsgDBHdr> header;
    rv = aDB->GetMsgHdrForKey(key, getter_AddRefs(header));
    if (NS_FAILED(rv)) return rv;
    if (!header) continue;
    rv = aHeaders->AppendElement(header, PR_FALSE);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// Messages.

bool MsgStripREWithPrefixes(const char** aSubject, uint32_t* aLength, const nsCString& aPrefixes) {
  // The subject is read by its length and need not be NUL-terminated. With the prefix "Re", "Re:
  // Re[2]: Hi" of length 13 first loses "Re:", then "Re[2]:", and ends as "Hi" with length 2.
  if (!aSubject || !*aSubject || !aLength) return false;
  const char* s = *aSubject;
  const char* const end = s + *aLength;
  bool stripped = false;
  for (;;) {
    while (s < end && IsAsciiSpace((unsigned char)*s)) s++;
    bool again = false;
    size_t pos = 0;
    while (!again && pos <= aPrefixes.size()) {
      size_t comma = aPrefixes.find(',', pos);
      if (comma == nsCString::npos) comma = aPrefixes.size();
      size_t len = comma - pos;
      const char* prefix = aPrefixes.data() + pos;
      pos = comma + 1;
      // The subject must be longer than the prefix, which makes the read of *p below valid. The
      // comparison is case-sensitive and uses the list entry as written, so a space after a comma
      // would become part of the prefix.
      if (len == 0 || size_t(end - s) <= len || strncmp(s, prefix, len) != 0) continue;
      const char* p = s + len;
      if (*p == ':') {
        s = p + 1;
        again = true;
      } else if (*p == '[') {
        const char* q = p + 1;
        while (q < end && *q >= '0' && *q <= '9') q++;
        // Needs at least one digit, so "Re[]:" is not a reply mark. The count of remaining bytes
        // is tested before q[0] and q[1] are read.
        if (q > p + 1 && end - q >= 2 && q[0] == ']' && q[1] == ':') {
          s = q + 2;
          again = true;
        }
      }
    }
    if (!again) break;
    stripped = true;
  }
  // The caller's pointer and length change only if a prefix was removed; leading spaces alone are
  // not reported. The new pointer lies inside the old text, so nothing has to be freed.
  if (stripped) {
    *aLength = uint32_t(end - s);
    *aSubject = s;
  }
  return stripped;
}

bool MsgStripRE(const char** aSubject, uint32_t* aLength, char** aModifiedSubject) {
  // Cleared first, so it is non-null afterwards only if a new buffer was made. In that case
  // *aSubject points into that same buffer, and the caller must keep it as long as the subject is
  // in use.
  if (aModifiedSubject) *aModifiedSubject = nullptr;
  if (!aSubject || !*aSubject || !aLength) return false;
  // All four spellings are listed because the matching is case-sensitive. The localized value is
  // added after a comma and may itself be a list.
  nsCString prefixes("Re,RE,re,rE");
  nsString localized;
  if (NS_SUCCEEDED(GetLocalizedUnicharPrefWithDefault(nullptr, "mailnews.localizedRe", nsString(), localized)) &&
      !localized.empty()) {
    prefixes.append(",");
    prefixes.append(NS_ConvertUTF16toUTF8(localized));
  }

  // A subject that starts with an encoded word is stripped in its decoded
  // form, which then belongs to the caller.
  if (aModifiedSubject) {
    const char* s = *aSubject;
    const char* end = s + *aLength;
    while (s < end && IsAsciiSpace((unsigned char)*s)) s++;
    if (end - s >= 2 && s[0] == '=' && s[1] == '?') {
      nsCOMPtr<nsIMimeConverter> converter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
      char* decoded = nullptr;
      if (converter)
        converter->DecodeMimeHeader(nsCString(*aSubject, *aLength).get(), nullptr, PR_FALSE, PR_TRUE, &decoded);
      if (decoded && *decoded) {
        const char* rest = decoded;
        uint32_t restLength = uint32_t(strlen(decoded));
        // If decoding reveals no prefix, the decoded text is thrown away and the undecoded subject
        // is tried below, so the caller keeps its own text.
        if (MsgStripREWithPrefixes(&rest, &restLength, prefixes)) {
          *aModifiedSubject = static_cast<char*>(NS_Alloc(restLength + 1));
          if (*aModifiedSubject) {
            memcpy(*aModifiedSubject, rest, restLength);
            (*aModifiedSubject)[restLength] = '\0';
            *aSubject = *aModifiedSubject;
            *aLength = restLength;
          }
          NS_Free(decoded);
          // When the copy could not be allocated, the subject and length are untouched and the
          // answer is false, as if there had been no prefix.
          return *aModifiedSubject != nullptr;
        }
      }
      NS_Free(decoded);
    }
  }
  return MsgStripREWithPrefixes(aSubject, aLength, prefixes);
}

nsresult MsgGetPriorityValueString(nsMsgPriorityValue aPriority, nsACString& aOutputString) {
  static const char* const kNames[] = {"None", "None", "Lowest", "Low", "Normal", "High", "Highest"};
  // The value is used as the table index, so the entries have to follow the numeric order of
  // nsMsgPriority. With seven entries, highest must not be above 6. Values 0 and 1 both give
  // "None".
  if (aPriority < 0 || aPriority > nsMsgPriority::highest) return NS_ERROR_INVALID_ARG;
  aOutputString.assign(kNames[aPriority]);
  return NS_OK;
}

// The digits run against the enum: the highest priority is "1" and the lowest "5", as in an
// X-Priority header. MsgGetPriorityFromString maps 1 to 5 back to the same values.
nsresult MsgGetPriorityDigitString(nsMsgPriorityValue aPriority, nsACString& aOutputString) {
  static const char* const kDigits[] = {"0", "0", "5", "4", "3", "2", "1"};
  if (aPriority < 0 || aPriority > nsMsgPriority::highest) return NS_ERROR_INVALID_ARG;
  aOutputString.assign(kDigits[aPriority]);
  return NS_OK;
}

nsresult MsgGetPriorityFromString(const char* aPriority, nsMsgPriorityValue& aOutPriority) {
  NS_ENSURE_ARG_POINTER(aPriority);
  static const struct {
    char digit;
    nsMsgPriorityValue value;
  } kDigits[] = {{'1', nsMsgPriority::highest},
                 {'2', nsMsgPriority::high},
                 {'3', nsMsgPriority::normal},
                 {'4', nsMsgPriority::low},
                 {'5', nsMsgPriority::lowest}};
  // A digit anywhere in the text decides before the words are looked at, so "2 (High)" is settled
  // by the "2". If several digits occur, the order of the table counts and not their place in the
  // text.
  for (const auto& d : kDigits) {
    if (strchr(aPriority, d.digit)) {
      aOutPriority = d.value;
      return NS_OK;
    }
  }
  // "Non-urgent" is looked for before "Urgent", which it contains.
  static const struct {
    const char* word;
    nsMsgPriorityValue value;
  } kWords[] = {{"Highest", nsMsgPriority::highest}, {"High", nsMsgPriority::high},
                {"Non-urgent", nsMsgPriority::low},  {"Urgent", nsMsgPriority::high},
                {"Normal", nsMsgPriority::normal},   {"Lowest", nsMsgPriority::lowest},
                {"Low", nsMsgPriority::low}};
  nsCString text(aPriority);
  // Takes the first word contained in the text, ignoring case. "Highest" and "Lowest" therefore
  // have to stand before "High" and "Low", which they contain. Text without a known word ends as
  // normal priority.
  for (const auto& w : kWords) {
    if (text.Find(w.word, true) != kNotFound) {
      aOutPriority = w.value;
      return NS_OK;
    }
  }
  aOutPriority = nsMsgPriority::normal;
  return NS_OK;
}

nsresult GetMessageServiceContractIDForURI(const char* aUri, nsCString& aContractID) {
  NS_ENSURE_ARG_POINTER(aUri);
  std::string_view uri(aUri);
  size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return NS_ERROR_FAILURE;
  std::string_view scheme = uri.substr(0, colon);
  // A file URI that names the message display type in its query is a message stored in a file, and
  // the mailbox service handles it. The "?" must come first, so the same words in the path do not
  // count.
  if (scheme == "file") {
    size_t display = uri.find("application/x-message-display"), query = uri.find('?');
    if (display != std::string_view::npos && query != std::string_view::npos && query < display) scheme = "mailbox";
  }
  static constexpr std::string_view kPrefix = "@zoduvid.ezu/messenger/messageservice;1?type=";
  aContractID.clear();
  aContractID.reserve(kPrefix.size() + scheme.size());
  aContractID.append(kPrefix);
  aContractID.append(scheme);
  return NS_OK;
}

nsresult CreateServicesForPasswordManager() {
  static bool sCreated = false;
  if (sCreated) return NS_OK;
  // Set before the work, so a call that comes in while the services are being started returns at
  // once. The loop runs at most once in a process.
  sCreated = true;
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> entries;
  rv = catMan->EnumerateCategory("passwordmanager", getter_AddRefs(entries));
  if (NS_FAILED(rv) || !entries) return rv;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsISupportsCString> entry = do_QueryInterface(item);
    if (!entry) continue;
    nsCString name;
    entry->GetData(name);
    char* contractID = nullptr;
    if (NS_SUCCEEDED(catMan->GetCategoryEntry("passwordmanager", name.get(), &contractID)) && contractID) {
      // Fetching the service is what creates it. The local pointer is dropped at once, and the
      // service manager keeps its own reference.
      nsCOMPtr<nsISupports> service = do_GetService(contractID);
      NS_Free(contractID);
    }
  }
  return NS_OK;
}

// Without an IO service the answer is PR_FALSE, so callers go on as if online.
PRBool WeAreOffline() {
  nsCOMPtr<nsIIOService> ioService = do_GetService(NS_IOSERVICE_CONTRACTID);
  PRBool offline = PR_FALSE;
  if (ioService) ioService->GetOffline(&offline);
  return offline;
}

// Digests.

nsresult MSGApopMD5(const char* aText, int32_t aTextLen, const char* aPassword, int32_t aPasswordLen,
                    unsigned char* aDigest) {
  // Hashes the text followed directly by the password, as APOP asks, where the text is the
  // server's timestamp banner. aDigest must have room for 16 raw bytes; it is not a hex string and
  // has no NUL.
  NS_ENSURE_ARG_POINTER(aText);
  NS_ENSURE_ARG_POINTER(aPassword);
  NS_ENSURE_ARG_POINTER(aDigest);
  if (aTextLen < 0 || aPasswordLen < 0) return NS_ERROR_INVALID_ARG;
  nsCString data(aText, size_t(aTextLen));
  data.Append(aPassword, size_t(aPasswordLen));
  nsCString digest;
  nsresult rv = NS_ComputeHash(nsICryptoHash::MD5, data, digest);
  NS_ENSURE_SUCCESS(rv, rv);
  // The copy below takes a fixed 16 bytes, so the size is checked before it is made.
  if (digest.Length() != 16) return NS_ERROR_FAILURE;
  memcpy(aDigest, digest.data(), 16);
  return NS_OK;
}

// Keyed variant for CRAM-MD5: aKey is the HMAC key and aText the message, and swapping them gives
// another digest. The output is 16 raw bytes, as in MSGApopMD5.
nsresult MSGCramMD5(const char* aText, int32_t aTextLen, const char* aKey, int32_t aKeyLen, unsigned char* aDigest) {
  NS_ENSURE_ARG_POINTER(aText);
  NS_ENSURE_ARG_POINTER(aKey);
  NS_ENSURE_ARG_POINTER(aDigest);
  if (aTextLen < 0 || aKeyLen < 0) return NS_ERROR_INVALID_ARG;
  nsCString digest;
  nsresult rv = NS_ComputeHMAC(nsICryptoHash::MD5, nsCString(aKey, size_t(aKeyLen)),
                               nsCString(aText, size_t(aTextLen)), digest);
  NS_ENSURE_SUCCESS(rv, rv);
  if (digest.Length() != 16) return NS_ERROR_FAILURE;
  memcpy(aDigest, digest.data(), 16);
  return NS_OK;
}

// On failure aValue keeps what it held, so a caller can put a default there beforehand. Unlike
// GetUnicharPrefWithDefault, this needs a branch and does not fall back to the root.
nsresult MsgGetCharPref(nsIPrefBranch* aBranch, const char* aName, nsACString& aValue) {
  NS_ENSURE_ARG_POINTER(aBranch);
  char* raw = nullptr;
  nsresult rv = aBranch->GetCharPref(aName, &raw);
  if (NS_SUCCEEDED(rv)) aValue.Assign(raw ? raw : "");
  NS_Free(raw);
  return rv;
}

nsresult MsgGetUnicharPref(nsIPrefBranch* aBranch, const char* aName, nsAString& aValue) {
  NS_ENSURE_ARG_POINTER(aBranch);
  nsCOMPtr<nsISupportsString> str;
  nsresult rv = aBranch->GetComplexValue(aName, NS_GET_IID(nsISupportsString), getter_AddRefs(str));
  if (NS_SUCCEEDED(rv)) rv = str->GetData(aValue);
  return rv;
}

// The string is wrapped in an nsISupportsString because the branch takes Unicode values only
// through SetComplexValue. MsgGetUnicharPref reads the same type.
nsresult MsgSetUnicharPref(nsIPrefBranch* aBranch, const char* aName, const nsAString& aValue) {
  NS_ENSURE_ARG_POINTER(aBranch);
  nsresult rv;
  nsCOMPtr<nsISupportsString> str = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  str->SetData(aValue);
  return aBranch->SetComplexValue(aName, NS_GET_IID(nsISupportsString), str);
}

// Finds the first server whose local directory contains the path and rebuilds the folder URI below
// it. For the server directory "/p/Mail/host", the path "/p/Mail/host/Inbox.sbd/Work" gives the
// server's URI plus "/Inbox/Work". The server directory itself, or a path outside all of them,
// ends in NS_ERROR_FAILURE.
nsresult FolderUriFromDirInProfile(nsILocalFile* aLocalPath, nsACString& aMailboxUri) {
  NS_ENSURE_ARG_POINTER(aLocalPath);
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> servers;
  rv = am->GetAllServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return rv;
  nsCString path;
  rv = aLocalPath->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    // A server that cannot be read, or has no usable local path, is passed over so that it does
    // not hide a match further on.
    if (NS_FAILED(servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server)))) continue;
    nsCOMPtr<nsILocalFile> serverDir;
    nsCString serverPath;
    if (NS_FAILED(server->GetLocalPath(getter_AddRefs(serverDir))) || !serverDir ||
        NS_FAILED(serverDir->GetNativePath(serverPath)))
      continue;
    // Below the directory means "dir/" is a prefix: "Mail/host2" is not in "Mail/host".
    if (path.Length() <= serverPath.Length() + 1 || path.compare(0, serverPath.Length(), serverPath) != 0 ||
        path[serverPath.Length()] != '/')
      continue;
    rv = server->GetServerURI(aMailboxUri);
    if (NS_FAILED(rv)) return rv;
    nsCString rest(path.substr(serverPath.Length() + 1));
    size_t start = 0;
    while (start < rest.Length()) {
      size_t slash = rest.find('/', start);
      if (slash == nsCString::npos) slash = rest.Length();
      nsCString part(rest.substr(start, slash - start));
      start = slash + 1;
      // Only a directory name carries ".sbd" on disk; the URI has the bare folder name. A part
      // left empty, from a double slash or a bare ".sbd", adds nothing to the URI.
      if (part.ends_with(".sbd")) part.Truncate(part.Length() - 4);
      if (part.IsEmpty()) continue;
      nsString name;
      CopyUTF8toUTF16(part, name);
      nsCString escaped;
      // Escaped part by part, so the slashes added between the parts stay separators.
      rv = MsgEscapeEncodeURLPath(name, escaped);
      if (NS_FAILED(rv)) return rv;
      aMailboxUri.Append('/');
      aMailboxUri.Append(escaped);
    }
    return NS_OK;
  }
  return NS_ERROR_FAILURE;
}

// Creates the file at once in the system's temporary directory, readable and writable by its owner
// only. The caller gets an existing empty file and has to remove it or see that it is removed.
nsresult MsgCreateProcessTempFile(const char* aLeafName, nsIFile** aResult) {
  NS_ENSURE_ARG_POINTER(aLeafName);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIFile> dir;
  nsresult rv = NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  nsCString dirPath;
  rv = dir->GetNativePath(dirPath);
  if (NS_FAILED(rv)) return rv;
  std::string leaf = aLeafName;
  size_t dot = leaf.rfind('.');
  // Splits the leaf at its last dot, so the varying part goes before the extension: "mail.tmp"
  // gives "mail-" and ".tmp". A name whose only dot comes first, or that has none, is all stem and
  // gets no extension.
  if (dot == 0 || dot == std::string::npos) dot = leaf.size();
  std::string path;
  int fd = -1;
  rv = tw::CreateProcessTemporary(dirPath.get(), leaf.substr(0, dot) + "-", leaf.substr(dot), path, fd, 0600);
  if (NS_FAILED(rv)) return rv;
  // Only the path is handed on, so the descriptor would leak if left open. The file stays on disk
  // and keeps the name taken.
  close(fd);
  nsCOMPtr<nsILocalFile> file;
  rv = NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
  if (NS_FAILED(rv)) {
    // The caller gets no object on this path and could not find the file, so it is deleted here.
    unlink(path.c_str());
    return rv;
  }
  // The local nsCOMPtr gives up its reference on return, so the caller needs one of its own.
  NS_ADDREF(*aResult = file.get());
  return NS_OK;
}
