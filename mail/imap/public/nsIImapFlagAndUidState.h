// The connection's image of the selected folder: UID and 16-bit flag
// word per message sequence number (index from 0), keywords per UID, the
// deleted count and the supported-user-flags word. The parser fills it
// on the connection thread; the folder reads it on the main thread. Every
// operation is safe from either thread.
#pragma once
#include "nsISupports.h"

#define NS_IIMAPFLAGANDUIDSTATE_IID \
  {0xd4ba3414, 0xfe9e, 0x436b, {0xa0, 0x1b, 0xbd, 0x44, 0x6e, 0x73, 0x7d, 0x04}}

// IMAP message-flag word (16 bits).
typedef uint16_t imapMessageFlagsType;
enum : imapMessageFlagsType {
  kNoImapMsgFlag = 0x0,
  kImapMsgSeen = 0x1,
  kImapMsgAnswered = 0x2,
  kImapMsgFlagged = 0x4,
  kImapMsgDeleted = 0x8,
  kImapMsgDraft = 0x10,
  kImapMsgRecent = 0x20,
  kImapMsgForwarded = 0x40,
  kImapMsgMdnSent = 0x80,
  kImapMsgKeywords = 0x100,
  // Supported-user-flags word.
  kImapMsgLabelFlags = 0x0E00,
  kImapMsgSupportMDNSentFlag = 0x2000,
  kImapMsgSupportForwardedFlag = 0x4000,
  kImapMsgSupportUserFlag = 0x8000
};

class nsIImapFlagAndUidState : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPFLAGANDUIDSTATE_IID)

  NS_IMETHOD GetNumberOfMessages(int32_t* aResult) = 0;
  NS_IMETHOD GetNumberOfRecentMessages(int32_t* aResult) = 0;
  // 0xFFFFFFFF past the last index.
  NS_IMETHOD GetUidOfMessage(int32_t aIndex, uint32_t* aResult) = 0;
  NS_IMETHOD GetMessageFlags(int32_t aIndex, uint16_t* aResult) = 0;
  NS_IMETHOD SetMessageFlags(int32_t aIndex, uint16_t aFlags) = 0;
  // aMsgSeq from 1; NS_ERROR_ILLEGAL_VALUE outside 1..count.
  NS_IMETHOD ExpungeByIndex(uint32_t aMsgSeq) = 0;
  // NS_ERROR_ILLEGAL_VALUE for an index past the cap or a UID that would
  // break the ascending order; nothing is stored then.
  NS_IMETHOD AddUidFlagPair(uint32_t aUid, imapMessageFlagsType aFlags, uint32_t aZeroBasedIndex) = 0;
  // NS_ERROR_ILLEGAL_VALUE when the UID's keywords would pass their cap.
  NS_IMETHOD AddUidCustomFlagPair(uint32_t aUid, const char* aCustomFlag) = 0;
  // Owned copy (NS_Free) or null.
  NS_IMETHOD GetCustomFlags(uint32_t aUid, char** aResult) = 0;
  NS_IMETHOD Reset(PRBool aKeepCount) = 0;
  NS_IMETHOD OrSupportedUserFlags(uint16_t aFlags) = 0;
  NS_IMETHOD ClearCustomFlags(uint32_t aUid) = 0;
};
