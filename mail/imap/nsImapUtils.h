// Small shared pieces of the IMAP side: message sets to and from key
// lists, the flag-list text of the protocol, and the conversions between
// IMAP folder URIs, message URIs, folder names and local paths. Main
// thread, except the message-set and flag texts (any thread).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "nsError.h"
#include "nsStringAPI.h"

class nsIImapFlagAndUidState;
class nsILocalFile;

// A message set never grows a key list beyond this, whatever the text
// says ("1:4294967295" from a link); a caller may lower it to the
// folder's message count.
constexpr uint32_t kMaxUidRangeKeys = 1000000;
// Above this length a message set is cut after a range, the rest sent
// in further commands.
constexpr size_t kMaxMessageSetLength = 950;
// Folder names deeper than this are skipped.
constexpr uint32_t kMaxFolderDepth = 100;

// "first:last" per run of keys, single keys alone, joined by ",". With a
// flag state a key that follows the previous one on the server extends
// the run, and the text stops once longer than kMaxMessageSetLength;
// *aCount is then the number of keys consumed.
void AllocateImapUidString(const uint32_t* aKeys, uint32_t& aCount, nsIImapFlagAndUidState* aFlagState,
                           nsACString& aResult);
// Keys of a message set ("7:9,12"). False, with aKeys empty, for text that
// is not a sequence set of numbers or that would give more than aMaxKeys
// keys; "*" is refused (no key stands for it here).
bool ParseUidString(std::string_view aText, std::vector<uint32_t>& aKeys, uint32_t aMaxKeys = kMaxUidRangeKeys);
// Whether the text is a sequence set: digits, ",", ":" and "*" only, not empty.
bool IsSequenceSet(std::string_view aText);
void AppendUid(nsACString& aText, uint32_t aUid);
// Search criteria as the search adapter writes them, cut into the lines
// they go out in: every line but the last ends in a literal's "{N}" (its
// CRLF taken off), and the N bytes of that literal start the next line.
// False, with aLines empty, unless CR, LF and "{" outside quotes stand
// only in that literal form after a blank, every byte outside a literal
// is 7-bit and not NUL, each size fits the bytes that follow, and no
// literal holds a NUL.
bool SplitSearchCommand(std::string_view aText, std::vector<std::string>& aLines);
// "\Seen \Answered ..." of the flag bits, in protocol order.
void FlagsToString(nsACString& aText, uint16_t aFlags, uint16_t aSupportedUserFlags);

// "imap:/..." becomes "imap-message:/...".
nsresult CreateImapBaseMessageURI(const nsACString& aFolderUri, nsACString& aResult);
nsresult BuildImapMessageURI(const nsACString& aBase, uint32_t aKey, nsACString& aResult);
// The folder URI, key and (when asked) the part options behind the key.
nsresult ParseImapMessageURI(const nsACString& aUri, nsACString& aFolderUri, uint32_t* aKey, nsACString* aPart);
// The folder's full name below root + user@host + "/".
nsresult ImapURI2FullName(const char* aRoot, const char* aHostName, const char* aUri, nsACString& aName);
// The local file of a folder below its server's directory (made 0700 when
// missing): every segment through the folder-file-name rules, ".sbd"
// after each but the last. A server name never leaves that directory.
nsresult ImapURI2Path(const char* aRoot, const char* aUri, nsILocalFile** aPath);
nsresult ImapFolderPathBelow(nsILocalFile* aServerDir, std::string_view aFullName, nsILocalFile** aPath);
// One name segment as a file name, by the folder-file-name rules (a name
// posing as a summary or subfolder directory is hashed too); NUL refused.
nsresult ImapSafeLeafName(std::string_view aSegment, nsACString& aLeaf);
