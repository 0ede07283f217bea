/*
 * Matches IMAP folder names to namespace records and translates names between the server's
 * delimiter and the canonical '/' form. AddFromPref turns a preference value into records; the
 * lookups scan mList, which owns the records, and hand out raw pointers that are good only while
 * the record stays in the list. List order matters, since ties and defaults are settled by
 * position.
 */
#include "nsImapNamespace.h"

#include <cstring>

namespace {
// Ignores case but wants the whole name: "InBox" passes, "INBOX/a" does not. The cast keeps
// tolower from getting a negative char, which is undefined.
bool IsInbox(std::string_view aName) {
  if (aName.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (char(tolower(static_cast<unsigned char>(aName[i]))) != "inbox"[i]) return false;
  }
  return true;
}
}  // namespace

int32_t nsImapNamespace::MatchLength(const char* aFolderName) const {
  if (!aFolderName) return -1;
  if (mPrefix.empty()) return 0;
  std::string_view name(aFolderName);
  // Case counts here, and substr stops at the name's end, so a short name is simply unequal. With
  // prefix "INBOX.", the name "INBOX.a" gives 6 and "INBOX" gives 5 below.
  if (name.substr(0, mPrefix.size()) == mPrefix) return int32_t(mPrefix.size());
  // The prefix itself without its delimiter, as "INBOX" for "INBOX.".
  if (!name.empty() && mPrefix.size() == name.size() + 1 && std::string_view(mPrefix).substr(0, name.size()) == name)
    return int32_t(name.size());
  return -1;
}

std::vector<std::string> nsImapNamespaceList::ParsePrefixes(std::string_view aText) {
  std::vector<std::string> out;
  if (aText.empty()) return out;
  if (aText.front() != '"') {
    out.emplace_back(aText);
    return out;
  }
  size_t at = 0;
  while (at < aText.size()) {
    // Commas split even inside quotes. For "a","b" the comma is at 3, so the next item starts at
    // 4; a trailing comma adds no empty item.
    size_t comma = aText.find(',', at);
    std::string_view item = aText.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (!item.empty() && item.front() == '"') item.remove_prefix(1);
    if (!item.empty() && item.back() == '"') item.remove_suffix(1);
    out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return out;
}

void nsImapNamespaceList::AddFromPref(std::string_view aText, int32_t aKind) {
  for (const std::string& prefix : ParsePrefixes(aText)) {
    char delimiter = prefix.empty() ? '/' : prefix.back();
    Add(std::make_unique<nsImapNamespace>(aKind, prefix, delimiter, true));
  }
}

uint32_t nsImapNamespaceList::CountOfType(int32_t aKind) const {
  uint32_t n = 0;
  for (const auto& ns : mList) n += ns->GetType() == aKind;
  return n;
}

nsImapNamespace* nsImapNamespaceList::NumberOfType(uint32_t aIndex, int32_t aKind) const {
  for (const auto& ns : mList) {
    if (ns->GetType() != aKind) continue;
    // Counts down over the records of the kind: index 1 skips one match and returns the second.
    if (aIndex-- == 0) return ns.get();
  }
  return nullptr;
}

void nsImapNamespaceList::ClearNamespaces(bool aFromPrefs, bool aFromServer) {
  std::erase_if(mList, [&](const std::unique_ptr<nsImapNamespace>& ns) {
    return ns->GetIsNamespaceFromPrefs() ? aFromPrefs : aFromServer;
  });
}

nsImapNamespace* nsImapNamespaceList::GetDefaultNamespaceOfType(int32_t aKind) const {
  nsImapNamespace* first = nullptr;
  for (const auto& ns : mList) {
    if (ns->GetType() != aKind) continue;
    // A record with an empty prefix beats an earlier one that has a prefix.
    if (ns->GetPrefix().empty()) return ns.get();
    if (!first) first = ns.get();
  }
  return first;
}

nsImapNamespace* nsImapNamespaceList::GetNamespaceForFolder(const char* aFolderName) const {
  if (!aFolderName) return nullptr;
  if (IsInbox(aFolderName)) return GetDefaultNamespaceOfType(kPersonalNamespace);
  nsImapNamespace* best = nullptr;
  int32_t bestLength = -1;
  for (size_t i = mList.size(); i-- > 0;) {
    // An empty prefix scores 0, above the starting -1, so it catches names that no longer prefix
    // fits.
    int32_t length = mList[i]->MatchLength(aFolderName);
    // Walking from the end, only a strictly longer match replaces: on
    // equal lengths the record later in the list wins.
    if (length > bestLength) {
      best = mList[i].get();
      bestLength = length;
    }
  }
  return best;
}

std::string nsImapNamespaceList::ToServerName(std::string_view aCanonical, char aDelimiter) {
  std::string out;
  out.reserve(aCanonical.size());
  if (aDelimiter == '/' || aDelimiter == 0) return std::string(aCanonical);
  // With '.' as delimiter, "a/b^c^^d" becomes "a.b/c^d"; a doubled '^' is taken as a pair before a
  // single one is read as '/'.
  for (size_t i = 0; i < aCanonical.size(); ++i) {
    char c = aCanonical[i];
    if (c == '/') {
      out += aDelimiter;
    } else if (c == '^' && i + 1 < aCanonical.size() && aCanonical[i + 1] == '^') {
      out += '^';
      ++i;
    } else if (c == '^') {
      out += '/';
    } else {
      out += c;
    }
  }
  return out;
}

std::string nsImapNamespaceList::ToCanonicalName(std::string_view aServer, char aDelimiter) {
  if (aDelimiter == '/' || aDelimiter == 0) return std::string(aServer);
  std::string out;
  out.reserve(aServer.size());
  for (char c : aServer) {
    if (c == '^') {
      out += "^^";
    } else if (c == '/') {
      out += '^';
    } else if (c == aDelimiter) {
      out += '/';
    } else {
      out += c;
    }
  }
  return out;
}

std::string nsImapNamespaceList::GetNameWithoutNamespace(const nsImapNamespace& aNamespace,
                                                         std::string_view aCanonicalName) {
  if (IsInbox(aCanonicalName)) return std::string(aCanonicalName);
  // The prefix is in server form, so the name is converted before the comparison and back after
  // it: with "INBOX.", "INBOX/a/b" becomes "INBOX.a.b", then "a.b", then "a/b".
  std::string server = ToServerName(aCanonicalName, aNamespace.GetDelimiter());
  const std::string& prefix = aNamespace.GetPrefix();
  if (!prefix.empty() && server.compare(0, prefix.size(), prefix) == 0) server.erase(0, prefix.size());
  return ToCanonicalName(server, aNamespace.GetDelimiter());
}
