#include "nsImapFolderRightsTable.h"

#include "nsCOMPtr.h"
#include "nsIImapMailFolderSink.h"
#include "nsIMsgFolder.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"

namespace {

const char kAnyone[] = "anyone";
const char kImapStrings[] = "chrome://messenger/locale/imapMsgs.properties";

// The cached word's bits as rights letters, in the order of the word.
const struct {
  uint32_t bit;
  const char* letters;
} kBitLetters[] = {
    {kImapAclRead, "r"},   {kImapAclStoreSeen, "s"},       {kImapAclWrite, "w"},
    {kImapAclInsert, "i"}, {kImapAclPost, "p"},            {kImapAclCreateSubfolder, "c"},
    {kImapAclDelete, "dt"}, {kImapAclAdminister, "a"},     {kImapAclExpunge, "e"},
};

uint32_t FolderAclFlags(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIImapMailFolderSink> sink = do_QueryInterface(aFolder);
  uint32_t flags = kImapAclUnknown;
  if (!sink || NS_FAILED(sink->GetAclFlags(&flags))) return kImapAclUnknown;
  return flags;
}

std::string Lower(const nsACString& aText) {
  std::string out(aText.BeginReading(), aText.Length());
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

nsImapFolderRightsTable::nsImapFolderRightsTable(nsIMsgFolder* aFolder) : mFolder(aFolder) {
  mRights.reserve(24);
  uint32_t flags = FolderAclFlags(aFolder);
  if (flags == kImapAclUnknown) return;
  nsCString rights;
  for (const auto& b : kBitLetters)
    if (flags & b.bit) rights.Append(b.letters);
  if (rights.IsEmpty()) return;
  std::string key;
  if (Key(nsCString(), key)) mRights[key] = std::string(rights.get(), rights.Length());
}

bool nsImapFolderRightsTable::Key(const nsACString& aUser, std::string& aKey) {
  if (!aUser.IsEmpty()) {
    aKey = Lower(aUser);
    return true;
  }
  nsCString own;
  if (!mFolder || NS_FAILED(mFolder->GetUsername(own)) || own.IsEmpty()) return false;
  aKey = Lower(own);
  return true;
}

bool nsImapFolderRightsTable::IsOwnOrAnyone(const std::string& aKey) {
  if (aKey == kAnyone) return true;
  std::string own;
  return Key(nsCString(), own) && own == aKey;
}

bool nsImapFolderRightsTable::SetRightsForUser(const nsACString& aUser, const nsACString& aRights) {
  std::string key;
  if (!Key(aUser, key)) return false;
  // Each right once: a server repeating letters cannot make an entry grow
  // past the alphabet.
  std::string rights;
  bool seen[256] = {};
  for (const char* p = aRights.BeginReading(); p < aRights.EndReading(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7F || seen[c]) continue;
    seen[c] = true;
    rights += char(c);
  }
  mRights[key] = rights;
  if (IsOwnOrAnyone(key)) RecomputeAclFlags();
  return true;
}

void nsImapFolderRightsTable::RightsForUser(const nsACString& aUser, nsACString& aRights) {
  aRights.Truncate();
  std::string key;
  if (!Key(aUser, key)) return;
  auto it = mRights.find(key);
  if (it != mRights.end()) aRights.Assign(it->second.c_str(), it->second.size());
}

bool nsImapFolderRightsTable::HasRightForUser(const nsACString& aUser, char aRight, bool aDefault) {
  std::string key;
  auto it = mRights.end();
  if (Key(aUser, key)) it = mRights.find(key);
  if (it == mRights.end()) it = mRights.find(kAnyone);
  if (it == mRights.end()) return aDefault;
  return it->second.find(aRight) != std::string::npos;
}

bool nsImapFolderRightsTable::IsShared() { return mRights.size() > 1 || mRights.count(kAnyone); }

bool nsImapFolderRightsTable::HasFullRights() {
  return CanRead() && CanWrite() && CanInsert() && CanAdminister() && CanCreateSubfolder() && CanDelete() &&
         CanLookup() && CanStoreSeen() && CanExpunge() && CanPost();
}

void nsImapFolderRightsTable::RecomputeAclFlags() {
  nsCOMPtr<nsIImapMailFolderSink> sink = do_QueryInterface(mFolder);
  if (!sink) return;
  uint32_t flags = 0;
  if (NS_FAILED(sink->GetAclFlags(&flags)) || flags == kImapAclUnknown) flags = 0;
  const struct {
    uint32_t bit;
    bool granted;
  } bits[] = {
      {kImapAclRead, CanRead()},           {kImapAclStoreSeen, CanStoreSeen()},
      {kImapAclWrite, CanWrite()},         {kImapAclInsert, CanInsert()},
      {kImapAclPost, CanPost()},           {kImapAclCreateSubfolder, CanCreateSubfolder()},
      {kImapAclDelete, CanDelete()},       {kImapAclAdminister, CanAdminister()},
      {kImapAclExpunge, CanExpunge()},
  };
  for (const auto& b : bits) flags = b.granted ? (flags | b.bit) : (flags & ~b.bit);
  sink->SetAclFlags(flags);
}

nsresult nsImapFolderRightsTable::RightsDescription(nsAString& aText) {
  aText.Truncate();
  nsCOMPtr<nsIStringBundle> bundle;
  NS_GetStringBundle(kImapStrings, getter_AddRefs(bundle));
  auto append = [&](int32_t aId) {
    if (!aText.IsEmpty()) aText.AppendLiteral(", ");
    PRUnichar* text = nullptr;
    if (bundle && NS_SUCCEEDED(bundle->GetStringFromID(aId, &text)) && text) {
      aText.Append(text);
      NS_Free(text);
    } else {
      aText.AppendLiteral("[StringID ");
      aText.AppendInt(aId);
      aText.AppendLiteral("?]");
    }
  };
  if (HasFullRights()) {
    append(5073);
    return NS_OK;
  }
  const struct {
    bool granted;
    int32_t id;
  } rights[] = {
      {CanRead(), 5075},   {CanWrite(), 5077},   {CanInsert(), 5078},          {CanLookup(), 5074},
      {CanStoreSeen(), 5076}, {CanDelete(), 5081}, {CanExpunge(), 5085},       {CanCreateSubfolder(), 5080},
      {CanPost(), 5079},   {CanAdminister(), 5082},
  };
  for (const auto& r : rights)
    if (r.granted) append(r.id);
  if (aText.IsEmpty()) append(5083);
  return NS_OK;
}
