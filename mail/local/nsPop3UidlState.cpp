/*
 * Loads popstate.dat into a list of per-account tables and writes such lists back as text.
 * LoadUidlState does all the parsing and puts the requested account at index 0, even when the file
 * has no block for it; the writers and RelabelUidlsForHost count on that position. Lines that
 * don't parse are dropped on load, so the next write leaves them out of the file. Every write
 * builds the whole text first and replaces the file in one step.
 */
#include "nsPop3UidlState.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "nsAtomicFileWriter.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(Pop3Log, "POP3")

bool Pop3IsValidUidl(std::string_view aUidl) {
  if (aUidl.empty() || aUidl.size() > 70) return false;
  for (unsigned char c : aUidl)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

bool Pop3IsStatusLetter(char aLetter) {
  return aLetter == 'k' || aLetter == 'd' || aLetter == 'b' || aLetter == 'f';
}

void Pop3PutUidl(Pop3UidlTable& aTable, std::string_view aUidl, char aStatus, int32_t aTime) {
  if (!Pop3IsValidUidl(aUidl)) return;
  std::string key(aUidl);
  aTable[key] = Pop3UidlEntry{key, aStatus, aTime};
}

int32_t Pop3Now() {
  time_t now = time(nullptr);
  // Times are stored in 32 bits, so a later clock stays at the maximum and doesn't wrap to a
  // negative time, which would look very old to the age limit.
  return now > INT32_MAX ? INT32_MAX : int32_t(now);
}

namespace {

std::string StatePath(const std::string& aDir) {
  std::string path = aDir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kPop3StateFileName;
}

// Splits off the next token ended by a byte of aDelims; skips leading
// delimiters. Empty when none is left.
std::string_view NextToken(std::string_view& aRest, const char* aDelims) {
  size_t start = aRest.find_first_not_of(aDelims);
  if (start == std::string_view::npos) {
    aRest = {};
    return {};
  }
  aRest.remove_prefix(start);
  size_t end = aRest.find_first_of(aDelims);
  std::string_view tok = aRest.substr(0, end);
  // Drops the one delimiter that ended the token; any further ones are skipped by the next call.
  aRest = end == std::string_view::npos ? std::string_view{} : aRest.substr(end + 1);
  return tok;
}

int32_t ParseTime(std::string_view aField, int32_t aDefault) {
  // A missing time counts as aDefault, which the loader sets to now, so such an entry starts its
  // age afresh. Text without a leading number gives 0, and larger or smaller values are clamped to
  // the 32-bit range.
  if (aField.empty()) return aDefault;
  std::string s(aField);
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 10);
  if (end == s.c_str()) return 0;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

namespace {

// With aSkipFirst the first record's entries are not read: its table is
// about to be replaced.
Pop3UidlHostList LoadUidlState(const std::string& aHost, const std::string& aUser, const std::string& aDir,
                               bool aSkipFirst) {
  Pop3UidlHostList list;
  list.push_back(Pop3UidlHost{aHost, aUser, {}});
  FILE* f = fopen(StatePath(aDir).c_str(), "rb");
  if (!f) return list;

  const int32_t now = Pop3Now();
  long current = -1;  // index into list, -1 = none
  // "host user" -> index into list: a file of many blocks reads in one pass.
  std::unordered_map<std::string, size_t> index;
  // Host tokens from the file hold no space, so the first space of a key divides host from user.
  index.emplace(aHost + ' ' + aUser, 0);
  std::string line;
  bool overlong = false;
  auto handle = [&](std::string_view l) {
    // NUL bytes never belong to the file; a line holding one is dropped.
    if (l.empty() || l[0] == '#' || l.find('\0') != std::string_view::npos) return;
    if (l[0] == '*') {
      std::string_view rest = l.substr(1);
      std::string_view host = NextToken(rest, " \t\r\n");
      // Space is not a delimiter here, so a user name may contain one: "*pop.example.org ann lee"
      // gives the user "ann lee".
      std::string_view user = NextToken(rest, "\t\r\n");
      // Reset before the checks, so that entries under a malformed header are dropped and don't
      // land in the previous account's table.
      current = -1;
      if (host.empty() || user.empty()) return;
      std::string key;
      key.reserve(host.size() + 1 + user.size());
      key.append(host).append(1, ' ').append(user);
      // list.size() is the index the push_back below will fill. A repeated header finds the
      // existing index, and its entries merge into that table, later ones replacing equal UIDLs.
      auto [at, added] = index.emplace(std::move(key), list.size());
      // Other accounts' blocks follow the first record, in file order.
      if (added) list.push_back(Pop3UidlHost{std::string(host), std::string(user), {}});
      current = long(at->second);
      return;
    }
    if (current < 0 || (aSkipFirst && current == 0)) return;
    std::string_view rest = l;
    std::string_view letter = NextToken(rest, " \t\r\n");
    std::string_view uidl = NextToken(rest, " \t\r\n");
    std::string_view when = NextToken(rest, " \t\r\n");
    if (letter.empty() || uidl.empty() || !Pop3IsStatusLetter(letter[0])) return;
    // The record is reached by index because push_back may move the list's elements.
    Pop3PutUidl(list[size_t(current)].table, uidl, letter[0], ParseTime(when, now));
  };
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    std::string_view chunk(buf, n);
    while (!chunk.empty()) {
      size_t eol = chunk.find('\n');
      std::string_view piece = chunk.substr(0, eol);
      if (!overlong) {
        line.append(piece);
        // Clearing the text while overlong stays set keeps memory bounded: the rest of the line is
        // passed over until its newline resets the flag.
        if (line.size() > kPop3StateMaxLine) {
          overlong = true;
          line.clear();
        }
      }
      // The line goes on in the next chunk; what was read so far waits in line.
      if (eol == std::string_view::npos) break;
      if (!overlong) handle(line);
      line.clear();
      overlong = false;
      chunk.remove_prefix(eol + 1);
    }
  }
  // The last line may lack a newline and still counts.
  if (!overlong && !line.empty()) handle(line);
  fclose(f);
  // The first record's order matters; the others are kept in file order.
  return list;
}

void AppendHost(std::string& aOut, const std::string& aHost, const std::string& aUser, const Pop3UidlTable& aTable) {
  // An account without entries gets no block, so emptying its table removes it from the file.
  if (aTable.empty()) return;
  aOut += '*';
  aOut += aHost;
  aOut += ' ';
  aOut += aUser;
  aOut += '\n';
  char num[16];
  for (const auto& [key, e] : aTable) {
    aOut += e.status;
    aOut += ' ';
    aOut += e.uidl;
    snprintf(num, sizeof num, " %d\n", e.receivedAt);
    aOut += num;
  }
}

nsresult WriteState(const std::string& aText, const std::string& aDir) {
  nsresult rv = tw::WriteFileAtomically(StatePath(aDir), aText, 0600, 0600);
  if (NS_FAILED(rv)) PR_LOG(Pop3Log(), PR_LOG_ERROR, ("writing popstate.dat failed: 0x%08x", unsigned(rv)));
  return rv;
}

}  // namespace

Pop3UidlHostList Pop3LoadUidlState(const std::string& aHost, const std::string& aUser, const std::string& aDir) {
  return LoadUidlState(aHost, aUser, aDir, false);
}

std::string Pop3FormatUidlState(const Pop3UidlHostList& aList) {
  std::string out = kPop3StateHeader;
  for (const Pop3UidlHost& host : aList) AppendHost(out, host.host, host.user, host.table);
  return out;
}

nsresult Pop3WriteUidlState(const Pop3UidlHostList& aList, const std::string& aDir) {
  if (aDir.empty()) return NS_ERROR_FILE_NOT_FOUND;
  return WriteState(Pop3FormatUidlState(aList), aDir);
}

nsresult Pop3WriteUidlStateForAccount(const std::string& aHost, const std::string& aUser, const Pop3UidlTable& aTable,
                                      const std::string& aDir) {
  if (aDir.empty()) return NS_ERROR_FILE_NOT_FOUND;
  // Only the other accounts' records are read back; this one's is aTable.
  Pop3UidlHostList list = LoadUidlState(aHost, aUser, aDir, true);
  std::string out = kPop3StateHeader;
  AppendHost(out, aHost, aUser, aTable);
  // Starts at 1 because index 0 is this account's record, left empty by the load and already
  // written from aTable.
  for (size_t i = 1; i < list.size(); i++) AppendHost(out, list[i].host, list[i].user, list[i].table);
  return WriteState(out, aDir);
}

void Pop3MarkOlderForDeletion(Pop3UidlTable& aTable, int32_t aDays, int32_t aNow) {
  if (aDays <= 0) return;
  // 64-bit arithmetic, since 30000 days are 2592000000 seconds, more than an int32_t holds. With
  // aNow 1700000000 and 30 days the limit is 1697408000; an entry received exactly then keeps its
  // letter.
  int64_t limit = int64_t(aNow) - int64_t(aDays) * 86400;
  if (limit < 0) return;
  for (auto& [key, e] : aTable)
    if (e.receivedAt < limit) e.status = 'd';
}

nsresult RelabelUidlsForHost(const char* aHost, const char* aUser, const char* aDir,
                             const std::vector<Pop3UidlRelabel>& aChanges) {
  if (!aHost || !aUser || !aDir) return NS_ERROR_NULL_POINTER;
  Pop3UidlHostList list = Pop3LoadUidlState(aHost, aUser, aDir);
  bool changed = false;
  for (const Pop3UidlRelabel& c : aChanges) {
    auto it = list[0].table.find(c.uidl);
    // UIDLs not in the table are passed over, not added, and an equal letter doesn't count as a
    // change, so neither causes a write.
    if (it != list[0].table.end() && it->second.status != c.status) {
      it->second.status = c.status;
      changed = true;
    }
  }
  return changed ? Pop3WriteUidlState(list, aDir) : NS_OK;
}
