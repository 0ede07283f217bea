/*
 * Converts between key lists and message-set text, cuts search text into lines, and maps folder
 * and message URIs to names and local paths. The functions keep no state between calls.
 * ParseNumber is the strict decimal reader behind message sets, literal sizes and URI keys, so a
 * sign, a blank or an overflow fails in all three. ImapURI2Path chains the path work: it looks up
 * the server, takes its directory, gets the folder name from ImapURI2FullName, unescapes it and
 * lets ImapFolderPathBelow add the segments.
 */
#include "nsImapUtils.h"

#include <cstdio>
#include <cstring>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsIURI.h"
#include "nsMsgUtils.h"
#include "nsEscape.h"
#include "nsServiceManagerUtils.h"

namespace {
// aOut is written only on success, so a refused text leaves the caller's value as it was.
bool ParseNumber(std::string_view aDigits, uint32_t& aOut) {
  if (aDigits.empty()) return false;
  uint32_t n = 0;
  for (char c : aDigits) {
    if (c < '0' || c > '9') return false;
    uint32_t d = uint32_t(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With n = 429496729
    // a next digit 5 passes and gives 4294967295, while 6 lowers the bound to 429496728 and is
    // refused.
    if (n > (UINT32_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  aOut = n;
  return true;
}
}  // namespace

void AppendUid(nsACString& aText, uint32_t aUid) {
  char buf[20];
  snprintf(buf, sizeof buf, "%u", aUid);
  aText.Append(buf);
}

// Keys 3, 5, 6, 9 with server UIDs 3, 5, 6, 8, 9 give "3:6,9": the server has nothing between 3
// and 5, but 8 lies between 6 and 9. Without a flag state the same keys give "3,5:6,9".
void AllocateImapUidString(const uint32_t* aKeys, uint32_t& aCount, nsIImapFlagAndUidState* aFlagState,
                           nsACString& aResult) {
  aResult.clear();
  if (!aKeys || !aCount) {
    aCount = 0;
    return;
  }
  int32_t total = 0;
  if (aFlagState) aFlagState->GetNumberOfMessages(&total);
  // The server's next UID after aUid, when the flag state knows it. Its
  // UIDs ascend, and so do the keys as a rule: the walk goes on from where
  // the one before stopped (every slot before it lies below that key), so
  // a set of scattered keys costs one walk, not one for each key.
  int32_t from = 0;
  uint32_t asked = 0;
  auto nextOnServer = [&](uint32_t aUid, uint32_t* aNext) {
    // A key below the last one asked for breaks the ascending order, so the saved slot may lie
    // past it and the walk starts over.
    if (aUid == 0 || aUid < asked) from = 0;
    asked = aUid;
    for (int32_t i = from; i + 1 < total; ++i) {
      uint32_t uid = 0;
      aFlagState->GetUidOfMessage(i, &uid);
      // A higher UID here means aUid is not on the server, so no successor is known. The slot is
      // kept because a later key may still match it.
      if (uid >= aUid) {
        from = i;
        return uid == aUid && NS_SUCCEEDED(aFlagState->GetUidOfMessage(i + 1, aNext));
      }
      from = i + 1;
    }
    return false;
  };
  uint32_t i = 0;
  while (i < aCount) {
    uint32_t first = aKeys[i], last = first;
    uint32_t j = i + 1;
    while (j < aCount) {
      uint32_t next = 0;
      bool follows = aKeys[j] == last + 1 || (aFlagState && nextOnServer(last, &next) && next == aKeys[j]);
      if (!follows) break;
      last = aKeys[j++];
    }
    if (!aResult.empty()) aResult.Append(',');
    AppendUid(aResult, first);
    if (last != first) {
      aResult.Append(':');
      AppendUid(aResult, last);
    }
    i = j;
    // Tested after a whole run is written, so a range is never split and the text may pass the
    // limit by one run. Each call consumes at least one run, so a caller that loops over the
    // remaining keys moves forward.
    if (aFlagState && aResult.size() > kMaxMessageSetLength) break;
  }
  aCount = i;
}

bool IsSequenceSet(std::string_view aText) {
  if (aText.empty()) return false;
  for (char c : aText) {
    if (!((c >= '0' && c <= '9') || c == ',' || c == ':' || c == '*')) return false;
  }
  return true;
}

bool SplitSearchCommand(std::string_view aText, std::vector<std::string>& aLines) {
  aLines.clear();
  std::vector<std::string> lines;
  std::string line;
  bool quoted = false;
  for (size_t i = 0; i < aText.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(aText[i]);
    if (c == 0 || c >= 0x80 || c == '\r' || c == '\n') return false;
    if (quoted) {
      if (c == '\\') {
        // Only an escaped quote or backslash is accepted. The backslash is copied and stepped over
        // here, so the escaped character is added below without being taken for the closing quote.
        if (i + 1 >= aText.size() || (aText[i + 1] != '"' && aText[i + 1] != '\\')) return false;
        line += aText[i++];
      } else if (c == '"') {
        quoted = false;
      }
      line += aText[i];
      continue;
    }
    if (c == '"') quoted = true;
    if (c != '{') {
      line += char(c);
      continue;
    }
    // "{N}" CRLF and N bytes, after a blank; nothing else.
    if (line.empty() || line.back() != ' ') return false;
    size_t close = aText.find('}', i);
    uint32_t size = 0;
    if (close == std::string_view::npos || close - i - 1 > 9 ||
        !ParseNumber(aText.substr(i + 1, close - i - 1), size) || aText.substr(close + 1, 2) != "\r\n") {
      return false;
    }
    size_t start = close + 3;
    // The CRLF was matched just before, so start is at most the text's size and the subtraction
    // cannot wrap.
    if (size > aText.size() - start) return false;
    std::string_view bytes = aText.substr(start, size);
    if (bytes.find('\0') != std::string_view::npos) return false;
    line.append(aText.data() + i, close + 1 - i);
    lines.push_back(std::move(line));
    line.assign(bytes);
    // Jumps over the literal, so its bytes escape the 7-bit and CRLF checks above. "SUBJECT {3}",
    // CRLF, "abc SEEN" gives the lines "SUBJECT {3}" and "abc SEEN". For size 0 this lands on the
    // LF, and the loop's step moves past it.
    i = start + size - 1;
  }
  if (quoted) return false;
  lines.push_back(std::move(line));
  aLines.swap(lines);
  return true;
}

bool ParseUidString(std::string_view aText, std::vector<uint32_t>& aKeys, uint32_t aMaxKeys) {
  aKeys.clear();
  size_t at = 0;
  // "<=" lets an empty last item be seen: "7," and an empty text both reach ParseNumber with no
  // digits and fail.
  while (at <= aText.size()) {
    size_t comma = aText.find(',', at);
    std::string_view item = aText.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    size_t colon = item.find(':');
    uint32_t first = 0, last = 0;
    bool ok = colon == std::string_view::npos
                  ? ParseNumber(item, first)
                  : ParseNumber(item.substr(0, colon), first) && ParseNumber(item.substr(colon + 1), last);
    if (!ok) {
      aKeys.clear();
      return false;
    }
    if (colon == std::string_view::npos) last = first;
    if (last < first) std::swap(first, last);
    // Compare against the room left, so a wide range cannot overflow it.
    if (uint64_t(last) - first >= uint64_t(aMaxKeys) - aKeys.size()) {
      aKeys.clear();
      return false;
    }
    // The 64-bit counter lets a range ending at 4294967295 finish; a 32-bit one would wrap to 0
    // and never pass last.
    for (uint64_t k = first; k <= last; ++k) aKeys.push_back(uint32_t(k));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return true;
}

void FlagsToString(nsACString& aText, uint16_t aFlags, uint16_t aSupportedUserFlags) {
  size_t start = aText.size();
  static const struct {
    uint16_t flag;
    uint16_t needs;
    const char* word;
  } kWords[] = {{0x1, 0, "\\Seen "},          {0x2, 0, "\\Answered "},         {0x4, 0, "\\Flagged "},
                {0x8, 0, "\\Deleted "},       {0x10, 0, "\\Draft "},           {0x20, 0, "\\Recent "},
                {0x40, 0x4000, "$Forwarded "}, {0x80, 0x2000, "$MDNSent "}};
  // Forwarded and MDN-sent are written only when the supported-flags word has their bit: flags
  // 0x41 with support 0x2000 give just "\Seen".
  for (const auto& w : kWords) {
    if ((aFlags & w.flag) && (!w.needs || (aSupportedUserFlags & w.needs))) aText.Append(w.word);
  }
  // Each word brings its own trailing blank. The last is dropped only if a word was added, so text
  // already in aText stays whole.
  if (aText.size() > start) aText.pop_back();
}

nsresult CreateImapBaseMessageURI(const nsACString& aFolderUri, nsACString& aResult) {
  std::string_view uri(aFolderUri);
  if (uri.substr(0, 6) == "imap:/") uri.remove_prefix(6);
  aResult.assign("imap-message:/");
  aResult.append(uri);
  return NS_OK;
}

nsresult BuildImapMessageURI(const nsACString& aBase, uint32_t aKey, nsACString& aResult) {
  aResult.assign(aBase);
  aResult.Append('#');
  AppendUid(aResult, aKey);
  return NS_OK;
}

nsresult ParseImapMessageURI(const nsACString& aUri, nsACString& aFolderUri, uint32_t* aKey, nsACString* aPart) {
  if (!aKey) return NS_ERROR_NULL_POINTER;
  std::string_view uri(aUri);
  // The last "#" is taken, so one inside the folder name stays part of the name.
  size_t hash = uri.rfind('#');
  if (hash == std::string_view::npos) return NS_ERROR_FAILURE;
  size_t end = uri.find_first_of("/?&", hash + 1);
  std::string_view keyText = uri.substr(hash + 1, end == std::string_view::npos ? std::string_view::npos : end - hash - 1);
  uint32_t key = 0;
  if (!ParseNumber(keyText, key)) return NS_ERROR_FAILURE;
  *aKey = key;
  std::string folder(uri.substr(0, hash));
  // Cuts "-message" out of the scheme, turning "imap-message:" into "imap:".
  if (folder.compare(0, 12, "imap-message") == 0) folder.erase(4, 8);
  aFolderUri.assign(folder);
  if (aPart) {
    aPart->clear();
    // The part text keeps its leading separator: behind key 12, "?part=1.2" is returned whole.
    // Options without "part=" leave aPart empty.
    if (end != std::string_view::npos && uri.find("part=", end) != std::string_view::npos)
      aPart->assign(uri.substr(end));
  }
  return NS_OK;
}

nsresult ImapURI2FullName(const char* aRoot, const char* aHostName, const char* aUri, nsACString& aName) {
  if (!aRoot || !aHostName || !aUri) return NS_ERROR_NULL_POINTER;
  std::string_view uri(aUri), root(aRoot);
  if (uri.substr(0, root.size()) != root) return NS_ERROR_FAILURE;
  uri.remove_prefix(root.size());
  size_t host = uri.find(aHostName);
  if (host == std::string_view::npos) return NS_ERROR_FAILURE;
  uri.remove_prefix(host + strlen(aHostName));
  // Searching for the slash also skips a port behind the host name. With nothing after the slash
  // the name is empty and the call still succeeds.
  size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return NS_ERROR_FAILURE;
  aName.assign(uri.substr(slash + 1));
  return NS_OK;
}

nsresult ImapSafeLeafName(std::string_view aSegment, nsACString& aLeaf) {
  // A NUL would cut the name short on its way to the file system.
  if (aSegment.find('\0') != std::string_view::npos) return NS_ERROR_ILLEGAL_VALUE;
  aLeaf.assign(aSegment);
  return MsgHashIfNecessaryCString(aLeaf);
}

nsresult ImapFolderPathBelow(nsILocalFile* aServerDir, std::string_view aFullName, nsILocalFile** aPath) {
  if (!aServerDir || !aPath) return NS_ERROR_NULL_POINTER;
  *aPath = nullptr;
  // AppendNative changes the file object in place, so the work is done on a clone and the caller's
  // directory object stays as it is.
  nsCOMPtr<nsIFile> clone;
  nsresult rv = aServerDir->Clone(getter_AddRefs(clone));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> path = do_QueryInterface(clone);
  if (!path) return NS_ERROR_FAILURE;
  uint32_t depth = 0;
  size_t at = 0;
  while (true) {
    size_t slash = aFullName.find('/', at);
    std::string_view segment = aFullName.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (++depth > kMaxFolderDepth) return NS_ERROR_ILLEGAL_VALUE;
    nsCString leaf;
    rv = ImapSafeLeafName(segment, leaf);
    if (NS_FAILED(rv)) return rv;
    // Added after the file-name rules have run, so hashing cannot alter the suffix. "A/B/C"
    // becomes "A.sbd", "B.sbd", "C".
    if (slash != std::string_view::npos) leaf.Append(".sbd");
    rv = path->AppendNative(leaf);
    if (NS_FAILED(rv)) return rv;
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  path.forget(aPath);
  return NS_OK;
}

nsresult ImapURI2Path(const char* aRoot, const char* aUri, nsILocalFile** aPath) {
  if (!aRoot || !aUri || !aPath) return NS_ERROR_NULL_POINTER;
  *aPath = nullptr;
  if (strcmp(aRoot, "imap:/") && strcmp(aRoot, "imap-message:/")) return NS_ERROR_FAILURE;
  std::string uri(aUri);
  if (uri.compare(0, 12, "imap-message") == 0) uri.erase(4, 8);
  nsresult rv;
  nsCOMPtr<nsIURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(nsCString(uri));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService("@zoduvid.ezu/messenger/account-manager;1", &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = accounts->FindServerByURI(url, PR_FALSE, getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_ERROR_FAILURE;
  nsCOMPtr<nsILocalFile> dir;
  rv = server->GetLocalPath(getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return NS_ERROR_FAILURE;
  PRBool exists = PR_FALSE;
  dir->Exists(&exists);
  if (!exists) {
    rv = dir->Create(nsIFile::DIRECTORY_TYPE, 0700);
    if (NS_FAILED(rv)) return rv;
  }
  nsCString host;
  server->GetHostName(host);
  nsCString fullName;
  // Takes aUri, not the rewritten copy, because the text must begin with aRoot. A URI that yields
  // no folder name gives the server's directory itself.
  if (NS_FAILED(ImapURI2FullName(aRoot, host.get(), aUri, fullName)) || fullName.empty()) {
    dir.forget(aPath);
    return NS_OK;
  }
  // Unescaped before the split, so the NUL check and the file-name rules see the decoded bytes,
  // and a slash that was escaped separates segments too.
  nsCString decoded = NS_UnescapeURL(fullName);
  return ImapFolderPathBelow(dir, decoded, aPath);
}
