// One recorded offline change to a message of an IMAP folder.
#pragma once

#include <cstdint>
#include "MailNewsTypes.h"
#include "nsISupports.h"

namespace nsMsgOfflineImapOperationType {
// Each value is a separate bit, so several changes to one message fit in a single mask:
// kFlagsChanged with kAddKeywords is 0x401.
enum : uint32_t {
  kFlagsChanged = 0x1,
  kMsgMoved = 0x2,
  kMsgCopy = 0x4,
  kMoveResult = 0x8,
  kAppendDraft = 0x10,
  kAddedHeader = 0x20,
  kDeletedMsg = 0x40,
  kMsgMarkedDeleted = 0x80,
  kAppendTemplate = 0x100,
  kDeleteAllMsgs = 0x200,
  kAddKeywords = 0x400,
  kRemoveKeywords = 0x800
};
}

// Identifies the interface to QueryInterface. By XPCOM convention a change to the method list
// needs a new value, because callers depend on the method order.
#define NS_IMSGOFFLINEIMAPOPERATION_IID {0x455867ef, 0x9769, 0x475f, {0x87, 0xc8, 0x49, 0x45, 0x34, 0xfc, 0x7a, 0xa0}}

class nsIMsgOfflineImapOperation : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGOFFLINEIMAPOPERATION_IID)
  NS_IMETHOD GetOperation(uint32_t* aResult) = 0;
  NS_IMETHOD SetOperation(uint32_t aOperation) = 0;
  NS_IMETHOD ClearOperation(uint32_t aOperation) = 0;
  NS_IMETHOD GetMessageKey(nsMsgKey* aResult) = 0;
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) = 0;
  // These flags are 16 bits wide, unlike a header's 32-bit flags, so label bits from bit 25
  // upwards do not fit.
  NS_IMETHOD GetFlagOperation(uint16_t* aResult) = 0;
  NS_IMETHOD SetFlagOperation(uint16_t aFlags) = 0;
  NS_IMETHOD GetNewFlags(uint16_t* aResult) = 0;
  NS_IMETHOD SetNewFlags(uint16_t aFlags) = 0;
  // By XPCOM convention a string returned through char** belongs to the caller, who releases it
  // with NS_Free.
  NS_IMETHOD GetDestinationFolderURI(char** aResult) = 0;
  NS_IMETHOD SetDestinationFolderURI(const char* aUri) = 0;
  NS_IMETHOD GetSourceFolderURI(char** aResult) = 0;
  NS_IMETHOD SetSourceFolderURI(const char* aUri) = 0;
  NS_IMETHOD AddKeywordToAdd(const char* aKeyword) = 0;
  NS_IMETHOD AddKeywordToRemove(const char* aKeyword) = 0;
  NS_IMETHOD GetKeywordsToAdd(char** aResult) = 0;
  NS_IMETHOD GetKeywordsToRemove(char** aResult) = 0;
  NS_IMETHOD GetNumberOfCopies(int32_t* aResult) = 0;
  // Copies form a list: one destination box is added per call and read back by index.
  NS_IMETHOD AddMessageCopyOperation(const char* aDestinationBox) = 0;
  NS_IMETHOD GetCopyDestination(int32_t aCopyIndex, char** aResult) = 0;
  NS_IMETHOD GetMsgSize(uint32_t* aResult) = 0;
  NS_IMETHOD SetMsgSize(uint32_t aSize) = 0;
  NS_IMETHOD GetPlayingBack(PRBool* aResult) = 0;
  NS_IMETHOD SetPlayingBack(PRBool aPlayingBack) = 0;
};
