// The article to post: its file and the RFC 850 header values.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsINNTPNewsgroupPost.h"

// A reference-counted holder whose header accessors are thin wrappers around two shared methods,
// each passing the index of its value.
class nsNNTPNewsgroupPost final : public nsINNTPNewsgroupPost {
 public:
  NS_DECL_ISUPPORTS
  nsNNTPNewsgroupPost() = default;

  // These index mValues, so kHeaderCount must stay last to give the array its size.
  enum Header {
    kRelayVersion, kPostingVersion, kFrom, kDate, kNewsgroups, kSubject, kPath, kReplyTo, kSender,
    kFollowupTo, kDateReceived, kExpires, kControl, kDistribution, kOrganization, kBody, kReferences,
    kHeaderCount
  };

// TW_NEWSPOST_VALUE(From) makes GetFrom and SetFrom, both working on kFrom. A new value therefore
// needs an enumerator spelled k plus the name used here.
#define TW_NEWSPOST_VALUE(Name) \
  NS_IMETHOD Get##Name(char** aValue) override { return GetValue(k##Name, aValue); } \
  NS_IMETHOD Set##Name(const char* aValue) override { return SetValue(k##Name, aValue); }
  TW_NEWSPOST_VALUE(RelayVersion)
  TW_NEWSPOST_VALUE(PostingVersion)
  TW_NEWSPOST_VALUE(From)
  TW_NEWSPOST_VALUE(Date)
  TW_NEWSPOST_VALUE(Subject)
  TW_NEWSPOST_VALUE(Path)
  TW_NEWSPOST_VALUE(ReplyTo)
  TW_NEWSPOST_VALUE(Sender)
  TW_NEWSPOST_VALUE(FollowupTo)
  TW_NEWSPOST_VALUE(DateReceived)
  TW_NEWSPOST_VALUE(Expires)
  TW_NEWSPOST_VALUE(Distribution)
  TW_NEWSPOST_VALUE(Organization)
  TW_NEWSPOST_VALUE(Body)
  TW_NEWSPOST_VALUE(References)
#undef TW_NEWSPOST_VALUE
  NS_IMETHOD GetControl(char** aValue) override { return GetValue(kControl, aValue); }
  // Groups are added one at a time instead of being set as a whole, so this value stays out of the
  // macro list.
  NS_IMETHOD AddNewsgroup(const char* aName) override;
  NS_IMETHOD GetNewsgroups(char** aValue) override { return GetValue(kNewsgroups, aValue); }
  NS_IMETHOD GetIsControl(PRBool* aIsControl) override;
  NS_IMETHOD GetPostMessageFile(nsIFile** aFile) override;
  NS_IMETHOD SetPostMessageFile(nsIFile* aFile) override;

 private:
  // Private, so that the object goes only through Release.
  ~nsNNTPNewsgroupPost() = default;
  nsresult GetValue(Header aWhich, char** aValue);
  nsresult SetValue(Header aWhich, const char* aValue);

  // An empty optional means the value was not set or was cleared.
  std::optional<std::string> mValues[kHeaderCount];
  bool mIsControl = false;
  // Held whenever mFile is read or replaced.
  std::mutex mFileLock;
  nsCOMPtr<nsIFile> mFile;
};
