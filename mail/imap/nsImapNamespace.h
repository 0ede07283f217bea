// IMAP namespaces (RFC 2342): a host's personal, other users' and public
// name prefixes, each with its hierarchy delimiter, as the account
// preferences give them and as the server's NAMESPACE answer gives them.
// Plain data: the host session list guards every list with its monitor.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "nsImapCore.h"  // the namespace kinds


class nsImapNamespace {
 public:
  nsImapNamespace(int32_t aKind, std::string_view aPrefix, char aDelimiter, bool aFromPrefs)
      : mKind(aKind), mPrefix(aPrefix), mDelimiter(aDelimiter), mFromPrefs(aFromPrefs) {}
  int32_t GetType() const { return mKind; }
  const std::string& GetPrefix() const { return mPrefix; }
  char GetDelimiter() const { return mDelimiter; }
  void SetDelimiter(char aDelimiter) { mDelimiter = aDelimiter; }
  bool GetIsDelimiterFilledIn() const { return mDelimiter != 0 && mDelimiter != '^'; }
  bool GetIsNamespaceFromPrefs() const { return mFromPrefs; }
  bool GetIsNamespaceRootListed() const { return mRootListed; }
  void SetIsNamespaceRootListed(bool aListed) { mRootListed = aListed; }
  // -1 no match; 0 empty prefix; the prefix length when the name begins
  // with it; the name's length when the name is the prefix without its
  // trailing delimiter.
  int32_t MatchLength(const char* aFolderName) const;

 private:
  int32_t mKind;
  std::string mPrefix;
  char mDelimiter;
  bool mFromPrefs;
  bool mRootListed = false;
};

class nsImapNamespaceList {
 public:
  // Prefixes of a preference value: one bare prefix, or "a","b" lists.
  static std::vector<std::string> ParsePrefixes(std::string_view aText);
  // One record per prefix; delimiter its last character, '/' for "".
  void AddFromPref(std::string_view aText, int32_t aKind);
  void Add(std::unique_ptr<nsImapNamespace> aNamespace) { mList.push_back(std::move(aNamespace)); }
  uint32_t Count() const { return uint32_t(mList.size()); }
  uint32_t CountOfType(int32_t aKind) const;
  // Record aIndex (from 0) of all, or of one kind; null past the end.
  nsImapNamespace* At(uint32_t aIndex) const { return aIndex < mList.size() ? mList[aIndex].get() : nullptr; }
  nsImapNamespace* NumberOfType(uint32_t aIndex, int32_t aKind) const;
  void ClearNamespaces(bool aFromPrefs, bool aFromServer);
  nsImapNamespace* GetDefaultNamespaceOfType(int32_t aKind) const;
  // The longest match; on equal lengths the later record wins.
  nsImapNamespace* GetNamespaceForFolder(const char* aFolderName) const;

  // "/" to the delimiter and back; a '/' or '^' of a server name is
  // written '^' and "^^" in canonical form so it survives the round trip.
  static std::string ToServerName(std::string_view aCanonical, char aDelimiter);
  static std::string ToCanonicalName(std::string_view aServer, char aDelimiter);
  static std::string GetNameWithoutNamespace(const nsImapNamespace& aNamespace, std::string_view aCanonicalName);

 private:
  std::vector<std::unique_ptr<nsImapNamespace>> mList;
};
