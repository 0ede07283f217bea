// The flag-and-UID table of one connection's selected folder. One lock
// (mLock) covers every field, so the connection thread and the main
// thread may use it at once.
#pragma once
#include <unordered_map>
#include <string>
#include <vector>
#include <prlock.h>
#include "nsIImapFlagAndUidState.h"

class nsImapFlagAndUidState final : public nsIImapFlagAndUidState {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS

  // Caps on what a server can make us store.
  static constexpr uint32_t kMaxIndex = 0x3FFFFFFF;
  static constexpr size_t kMaxKeywordBytesPerUid = 64 * 1024;

  explicit nsImapFlagAndUidState(int32_t aCapacityHint, uint16_t aSupportedUserFlags = 0);
  nsImapFlagAndUidState(const nsImapFlagAndUidState& aOther, uint16_t aSupportedUserFlags);
  nsImapFlagAndUidState& operator=(const nsImapFlagAndUidState&) = delete;

  NS_IMETHOD GetNumberOfMessages(int32_t* aResult) override;
  NS_IMETHOD GetNumberOfRecentMessages(int32_t* aResult) override;
  NS_IMETHOD GetUidOfMessage(int32_t aIndex, uint32_t* aResult) override;
  NS_IMETHOD GetMessageFlags(int32_t aIndex, uint16_t* aResult) override;
  NS_IMETHOD SetMessageFlags(int32_t aIndex, uint16_t aFlags) override;
  NS_IMETHOD ExpungeByIndex(uint32_t aMsgSeq) override;
  NS_IMETHOD AddUidFlagPair(uint32_t aUid, imapMessageFlagsType aFlags, uint32_t aZeroBasedIndex) override;
  NS_IMETHOD AddUidCustomFlagPair(uint32_t aUid, const char* aCustomFlag) override;
  NS_IMETHOD GetCustomFlags(uint32_t aUid, char** aResult) override;
  NS_IMETHOD Reset(PRBool aKeepCount) override;
  NS_IMETHOD OrSupportedUserFlags(uint16_t aFlags) override;
  NS_IMETHOD ClearCustomFlags(uint32_t aUid) override;

  // The UID's keywords become aKeywords (whole words, no repeats, within
  // the cap): one step for a FETCH FLAGS list.
  void ReplaceCustomFlags(uint32_t aUid, const std::vector<std::string>& aKeywords);
  // AddUidFlagPair and ReplaceCustomFlags in one step (one FETCH's
  // flags and keywords); the keywords are kept only when the pair was.
  nsresult AddUidFlagPairAndKeywords(uint32_t aUid, imapMessageFlagsType aFlags, uint32_t aZeroBasedIndex,
                                     const std::vector<std::string>& aKeywords);
  int32_t GetNumberOfDeletedMessages();
  uint32_t GetHighestNonDeletedUID();
  bool IsLastMessageUnseen();
  // Binary search; not found: aFoundIt false, flags 0, aIndex the nearest slot.
  imapMessageFlagsType GetMessageFlagsFromUID(uint32_t aUid, bool* aFoundIt, int32_t* aIndex);
  uint16_t GetSupportedUserFlags();
  int32_t Capacity();
  // Copy of the keywords as stored (empty when none); for tests and the driver.
  std::string KeywordsOf(uint32_t aUid);

 private:
  ~nsImapFlagAndUidState() override;
  bool FitsOrder(uint32_t aUid, uint32_t aIndex) const;
  nsresult AddUidFlagPairLocked(uint32_t aUid, imapMessageFlagsType aFlags, uint32_t aZeroBasedIndex);
  void ReplaceCustomFlagsLocked(uint32_t aUid, const std::vector<std::string>& aKeywords);

  PRLock* mLock;  // Protects every field below.
  int32_t mNumberOfMessages = 0;
  int32_t mAllocated = 0;
  int32_t mNumberDeleted = 0;
  std::vector<uint32_t> mUids;
  std::vector<imapMessageFlagsType> mFlags;
  std::unordered_map<uint32_t, std::string> mCustomFlags;
  uint16_t mSupportedUserFlags = 0;
};
