// The URL of a mailbox operation: "mailbox://" + escaped file path
// [+ "?" query]. Carries what the mailbox protocol needs to read one
// message, several messages or a whole folder file out of an mbox.
#pragma once

#include <cstdint>

#include "MailNewsTypes.h"
#include "nsISupports.h"

class nsIMsgDBHdr;
class nsIStreamListener;

#define NS_IMAILBOXURL_IID {0x41f5b482, 0x1950, 0x47c7, {0x97, 0x46, 0x84, 0x3e, 0x06, 0xd6, 0x0e, 0x96}}
#define NS_MAILBOXURL_CID {0x250acd77, 0xeb1d, 0x4acd, {0x8e, 0x18, 0x09, 0x2f, 0x4f, 0x4b, 0xea, 0x69}}
#define NS_MAILBOXURL_CONTRACTID "@zoduvid.ezu/messenger/mailboxurl;1"

typedef int32_t nsMailboxAction;

class nsIMailboxUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAILBOXURL_IID)

  enum : nsMailboxAction {
    ActionParseMailbox = 0,
    ActionDisplayMessage = 1,
    ActionCopyMessage = 2,
    ActionMoveMessage = 3,
    ActionSaveMessageToDisk = 4,
    // 5 is not used.
    ActionFetchPart = 6,
  };

  // The listener a parse run feeds the folder file to.
  NS_IMETHOD GetMailboxParser(nsIStreamListener** aParser) = 0;
  // A null value is ignored.
  NS_IMETHOD SetMailboxParser(nsIStreamListener* aParser) = 0;
  // The listener a copy or move streams the messages into.
  NS_IMETHOD GetMailboxCopyHandler(nsIStreamListener** aHandler) = 0;
  // A null value is ignored.
  NS_IMETHOD SetMailboxCopyHandler(nsIStreamListener* aHandler) = 0;
  NS_IMETHOD GetMessageKey(nsMsgKey* aKey) = 0;
  // Appends to the list; when the message key is still nsMsgKey_None the
  // first key of a non-empty list becomes the message key.
  NS_IMETHOD SetMoveCopyMsgKeys(const nsMsgKey* aKeys, uint32_t aCount) = 0;
  // NS_ERROR_INVALID_ARG for a null out pointer, NS_MSG_MESSAGE_NOT_FOUND
  // (0x80550008) for an index past the end.
  NS_IMETHOD GetMoveCopyMsgHdrForIndex(uint32_t aIndex, nsIMsgDBHdr** aHdr) = 0;
  NS_IMETHOD GetNumMoveCopyMsgs(uint32_t* aCount) = 0;
  NS_IMETHOD GetCurMoveCopyMsgIndex(uint32_t* aIndex) = 0;
  NS_IMETHOD SetCurMoveCopyMsgIndex(uint32_t aIndex) = 0;
  NS_IMETHOD GetMessageSize(uint32_t* aSize) = 0;
  NS_IMETHOD SetMessageSize(uint32_t aSize) = 0;
  NS_IMETHOD GetMailboxAction(nsMailboxAction* aAction) = 0;
  NS_IMETHOD SetMailboxAction(nsMailboxAction aAction) = 0;
};
