// The access-control list the server reported for one IMAP folder: rights
// letters per user, and the folder's own rights as its ACL flag word (kept
// by the folder in its cache and summary). Owned by its folder; main
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "nsStringAPI.h"

class nsIMsgFolder;

// The folder's own rights in its ACL flag word; 0xFFFFFFFF: not known.
enum : uint32_t {
  kImapAclRead = 0x1,
  kImapAclStoreSeen = 0x2,
  kImapAclWrite = 0x4,
  kImapAclInsert = 0x8,
  kImapAclPost = 0x10,
  kImapAclCreateSubfolder = 0x20,
  kImapAclDelete = 0x40,
  kImapAclAdminister = 0x80,
  kImapAclExpunge = 0x200,
  kImapAclUnknown = 0xFFFFFFFF,
};

class nsImapFolderRightsTable {
 public:
  // aFolder answers the server's user name (nsIMsgFolder::GetUsername)
  // and its ACL flag word (nsIImapMailFolderSink); it outlives the table.
  // The own user starts with the rights the cached word grants.
  explicit nsImapFolderRightsTable(nsIMsgFolder* aFolder);

  // An empty user is the server's user. Replaces the user's entry; the
  // own user's and "anyone"'s change the folder's flag word. False when
  // nothing was stored (no server user name).
  bool SetRightsForUser(const nsACString& aUser, const nsACString& aRights);
  void RightsForUser(const nsACString& aUser, nsACString& aRights);
  // A user without an entry has the rights of "anyone"; with neither,
  // aDefault.
  bool HasRightForUser(const nsACString& aUser, char aRight, bool aDefault);

  // The own rights: true while nothing is known.
  bool CanRead() { return Own('r'); }
  bool CanStoreSeen() { return Own('s'); }
  bool CanWrite() { return Own('w'); }
  bool CanInsert() { return Own('i'); }
  bool CanPost() { return Own('p'); }
  bool CanCreateSubfolder() { return Own('c'); }
  bool CanDelete() { return Own('d') || Own('t'); }
  bool CanAdminister() { return Own('a'); }
  bool CanExpunge() { return Own('e') || Own('d'); }
  bool CanLookup() { return Own('l'); }
  // Another user's rights: false while nothing is known.
  bool UserCanRead(const nsACString& aUser) { return Other(aUser, 'r'); }
  bool UserCanStoreSeen(const nsACString& aUser) { return Other(aUser, 's'); }
  bool UserCanWrite(const nsACString& aUser) { return Other(aUser, 'w'); }
  bool UserCanInsert(const nsACString& aUser) { return Other(aUser, 'i'); }
  bool UserCanPost(const nsACString& aUser) { return Other(aUser, 'p'); }
  bool UserCanCreateSubfolder(const nsACString& aUser) { return Other(aUser, 'c'); }
  bool UserCanDelete(const nsACString& aUser) { return Other(aUser, 'd') || Other(aUser, 't'); }
  bool UserCanAdminister(const nsACString& aUser) { return Other(aUser, 'a'); }
  bool UserCanExpunge(const nsACString& aUser) { return Other(aUser, 'e') || Other(aUser, 'd'); }
  bool UserCanLookup(const nsACString& aUser) { return Other(aUser, 'l'); }

  // More than one user, or an entry for "anyone".
  bool IsShared();
  bool HasFullRights();
  uint32_t UserCount() const { return uint32_t(mRights.size()); }
  // Sets and clears the bits of the own rights in the folder's word;
  // other bits stay.
  void RecomputeAclFlags();
  // "Full control" alone, or the granted rights' texts joined by ", ".
  nsresult RightsDescription(nsAString& aText);

 private:
  bool Own(char aRight) { return HasRightForUser(nsCString(), aRight, true); }
  bool Other(const nsACString& aUser, char aRight) { return HasRightForUser(aUser, aRight, false); }
  // The lower-cased key of a user; false for an empty user when the
  // server has no user name.
  bool Key(const nsACString& aUser, std::string& aKey);
  bool IsOwnOrAnyone(const std::string& aKey);

  nsIMsgFolder* mFolder;  // owns the table
  std::unordered_map<std::string, std::string> mRights;
};
