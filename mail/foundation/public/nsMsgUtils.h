// Free functions shared by all mail code: time, text, folder file names,
// file preferences, priorities, reply prefixes and digests. Stateless
// unless noted; results are status codes unless a value is the answer.
#pragma once

#include <cstdint>
#include <vector>
#include <prtime.h>
#include "MailNewsTypes.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIMsgDatabase;
class nsIMsgFolder;
class nsIURI;
class nsIMutableArray;
class nsILocalFile;
class nsIOutputStream;
class nsIPrefBranch;
class nsISeekableStream;
class nsIUrlListener;

// Time.
void PRTime2Seconds(PRTime aPrTime, uint32_t* aSeconds);
void PRTime2Seconds(PRTime aPrTime, int32_t* aSeconds);
void Seconds2PRTime(uint32_t aSeconds, PRTime* aPrTime);
// "%a %b %d %H:%M:%S %Y" of the current local time, US English (the date
// of an mbox "From " line).
void MsgFormatEnvelopeDate(nsACString& aDate);

// Text.
// Decodes quoted-printable in place: "=XX" (either case) becomes the byte,
// "=" before CR, LF or CRLF goes with the line end, any other "=" stays.
void MsgStripQuotedPrintable(unsigned char* aSrc);
// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool MsgIsUTF8(const nsACString& aString);
// Runs of white space become one blank; both ends are trimmed.
void MsgCompressWhitespace(const nsCString& aString, nsCString& aResult);
// NS_Alloc'ed copies with " & ' < > as entities; null when out of memory.
char* MsgEscapeHTML(const char* aString);
PRUnichar* MsgEscapeHTML2(const PRUnichar* aSourceBuffer, int32_t aSourceBufferLen);
// No byte (as a signed char) <= 32, no ":" and no DEL.
nsresult IsRFC822HeaderFieldName(const char* aHdr, bool* aResult);
// Heap C-string copy and append (NS_Alloc'ed; the old *aDest is freed).
char* MsgStrAllocCopy(char*& aDest, const char* aSrc);
char* MsgStrAllocCat(char*& aDest, const char* aSrc);
// Tries the characters of aSet in their order and answers the position of
// the first one that occurs (from aOffset on; backwards from the end for
// the R forms); -1 when none does.
int32_t MsgFindCharInSet(const nsCString& aString, const char* aSet, int32_t aOffset = 0);
int32_t MsgFindCharInSet(const nsString& aString, const char* aSet, int32_t aOffset = 0);
int32_t MsgRFindCharInSet(const nsCString& aString, const char* aSet, int32_t aOffset = -1);
int32_t MsgRFindCharInSet(const nsString& aString, const char* aSet, int32_t aOffset = -1);
// The keyword as a whole word of a space-separated list, ignoring case.
bool MsgFindKeyword(const nsCString& aKeyword, nsCString& aKeywords, int32_t* aStartOfKeyword,
                    int32_t* aLength);
// True when aHost equals, or ends at a "." with, one of the
// comma-separated domains, ignoring case.
bool MsgHostDomainIsTrusted(const nsCString& aHost, const nsCString& aTrustedList);
// Whether the line, after any leading ">", begins "From ".
bool IsFromLine(const char* aLine, uint32_t aLength);
// Writes the buffer line by line with a ">" before every line that
// IsFromLine accepts.
nsresult MsgWriteFromEscaped(nsIOutputStream* aStream, const char* aBuffer, uint32_t aLength);
// h = 1; h = h * 0x63C63CD9 + 0x9C39C33D + byte, modulo 2^32.
uint32_t MsgStringHash(const void* aData, size_t aLength);

// Folder file names.
//
// A name becomes a file in its parent's directory. It is kept unless it
// is unsafe or longer than kMaxFolderFileNameLength; an unsafe name (one
// holding "/", ";", "#", NUL or a control character, beginning with ".",
// empty, or not surviving the round trip through the file-system
// charset) is replaced entirely by MsgStringHash of the name as 8 hex
// digits; an over-long one keeps its first 47 units (46 when the 47th
// would split a surrogate pair, fewer to keep a UTF-8 sequence whole in
// the 8-bit form) followed by the hash. The hash of a UTF-16 name is taken
// over its units as little-endian bytes, on every platform.
const uint32_t kMaxFolderFileNameLength = 55;
nsresult MsgHashIfNecessary(nsAString& aName);
nsresult MsgHashIfNecessaryCString(nsACString& aName);
// The folder's path relative to its server directory: each component of
// the URI path (after the "scheme://server/" part) is unescaped, decoded
// (UTF-8, or modified UTF-7 for aScheme "imap"), hashed as above and the
// components are joined with ".sbd/".
nsresult MsgCreatePathStringFromFolderURI(const char* aFolderURI, nsCString& aPathString,
                                          const nsCString& aScheme);
// The URI of the folder whose file or directory is aLocalPath, found below
// the local directory of one of the account manager's servers (".sbd"
// dropped from the directory names); failure when none holds it.
nsresult FolderUriFromDirInProfile(nsILocalFile* aLocalPath, nsACString& aMailboxUri);
// The sibling file named leaf + ".msf".
nsresult GetSummaryFileLocation(nsILocalFile* aFolderFile, nsILocalFile** aSummaryFile);

// Whether the I/O service is offline (false when it cannot be asked).
PRBool WeAreOffline();
// A read/write stream on the file, created with mode 0664 when missing.
nsresult MsgGetFileStream(nsILocalFile* aFile, nsIOutputStream** aFileStream);
nsresult MsgReopenFileStream(nsILocalFile* aFile, nsIOutputStream* aFileStream);
// Before a message is appended to the folder file aFile, whose end is
// *aEnd and where aStream writes next: a file whose last byte is not a line
// feed (its last message cut off by a crash) gets one first, so the new
// envelope line starts a line of its own; *aEnd then grows by one.
nsresult MsgStartAppendOnFreshLine(nsILocalFile* aFile, nsIOutputStream* aStream, int64_t* aEnd);
nsresult GetSpecialDirectoryWithFileName(const char* aSpecialDirName, const char* aFileName,
                                         nsIFile** aResult);
// A new private temporary (exclusive, 0600, never through a link) in the
// temporary folder, "name.ext" made "name-<pid>-<random>.ext": one left by
// a killed process is known as nobody's at the next start and removed.
nsresult MsgCreateProcessTempFile(const char* aLeafName, nsIFile** aResult);

// Preferences. A null branch means the root branch.
nsresult NewRelativeFilePref(nsILocalFile* aFile, const nsACString& aRelativeToKey, class nsIRelativeFilePref** aResult);
nsresult SetPersistentFilePref(const char* aRelPrefName, const char* aAbsPrefName, nsILocalFile* aFile,
                               nsIPrefBranch* aPrefBranch = nullptr);
nsresult GetPersistentFilePref(const char* aRelPrefName, const char* aAbsPrefName, const char* aDirServiceProp,
                               bool& aGotRelativePref, nsILocalFile** aFile, nsIPrefBranch* aPrefBranch = nullptr);
nsresult GetUnicharPrefWithDefault(nsIPrefBranch* aPrefBranch, const char* aPrefName, const nsAString& aDefValue,
                                   nsAString& aPrefValue);
nsresult GetLocalizedUnicharPrefWithDefault(nsIPrefBranch* aPrefBranch, const char* aPrefName,
                                            const nsAString& aDefValue, nsAString& aPrefValue);

// Escaping through "@zoduvid.ezu/network/util;1".
nsresult MsgEscapeString(const nsACString& aStr, uint32_t aType, nsACString& aResult);
nsresult MsgUnescapeString(const nsACString& aStr, uint32_t aFlags, nsACString& aResult);
nsresult MsgEscapeURL(const nsACString& aStr, uint32_t aFlags, nsACString& aResult);
nsresult MsgDecodeUnescapeURLPath(const nsACString& aPath, nsAString& aResult);
nsresult MsgEscapeEncodeURLPath(const nsAString& aStr, nsACString& aResult);

// Folders and headers.
// The folder of the URI (through the RDF service) when it already sits in
// a folder tree, i.e. has a parent; else success with *aFolder null. A
// failed lookup is passed on.
nsresult GetExistingFolder(const nsACString& aFolderURI, nsIMsgFolder** aFolder);
// Makes sure the folder of the URI exists: one the folder tree does not hold
// yet (read from its root first) is created under its parent. Local kinds
// create it at once and tell aListener (may be null) then, with a null URL
// and the result, which is also returned; an IMAP folder hands aListener to
// the URL that creates it. A folder already there is left as it is and the
// listener is not called.
nsresult GetOrCreateFolder(const nsACString& aFolderURI, nsIUrlListener* aListener);
// A new URL object of a message URI's kind ("imap", "mailbox" or "news"
// scheme), given the URI as its spec; NS_ERROR_UNEXPECTED for another kind.
nsresult CreateStartupUrl(const char* aUri, nsIURI** aUrl);
// Appends to aHeaders the header of every key that aDB holds, in order.
nsresult MsgGetHeadersFromKeys(nsIMsgDatabase* aDB, const std::vector<nsMsgKey>& aKeys,
                               nsIMutableArray* aHeaders);

// Messages.
// Strips leading "Re:" / "Re[n]:" forms (and the "mailnews.localizedRe"
// list). aSubject and aLength move past what was stripped. When the
// subject starts with an RFC 2047 encoded word it is decoded through the
// MIME converter first and the stripped, decoded text is handed back in
// *aModifiedSubject (NS_Alloc'ed, else null). Answers whether it stripped.
bool MsgStripRE(const char** aSubject, uint32_t* aLength, char** aModifiedSubject);
// The stripping itself over an explicit prefix list (comma-separated).
bool MsgStripREWithPrefixes(const char** aSubject, uint32_t* aLength, const nsCString& aPrefixes);
nsresult MsgGetPriorityValueString(nsMsgPriorityValue aPriority, nsACString& aOutputString);
nsresult MsgGetPriorityDigitString(nsMsgPriorityValue aPriority, nsACString& aOutputString);
nsresult MsgGetPriorityFromString(const char* aPriority, nsMsgPriorityValue& aOutPriority);
// "@zoduvid.ezu/messenger/messageservice;1?type=" + the URI's scheme.
nsresult GetMessageServiceContractIDForURI(const char* aUri, nsCString& aContractID);
// That message service (a service), and the header of a message URI
// through it.
nsresult GetMessageServiceFromURI(const nsACString& aUri, class nsIMsgMessageService** aMessageService);
nsresult GetMsgDBHdrFromURI(const char* aMsgURI, class nsIMsgDBHdr** aMsgHdr);
// Once per run, creates the services of the category "passwordmanager".
nsresult CreateServicesForPasswordManager();

// Digests (16 bytes out).
nsresult MSGApopMD5(const char* aText, int32_t aTextLen, const char* aPassword, int32_t aPasswordLen,
                    unsigned char* aDigest);
nsresult MSGCramMD5(const char* aText, int32_t aTextLen, const char* aKey, int32_t aKeyLen,
                    unsigned char* aDigest);

// Plain preference reads and writes of a branch: the 8-bit value, and the
// UTF-16 value kept as a supports-string.
nsresult MsgGetCharPref(nsIPrefBranch* aBranch, const char* aName, nsACString& aValue);
nsresult MsgGetUnicharPref(nsIPrefBranch* aBranch, const char* aName, nsAString& aValue);
nsresult MsgSetUnicharPref(nsIPrefBranch* aBranch, const char* aName, const nsAString& aValue);
