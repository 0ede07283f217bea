// A thread of a summary: its messages in display order and its counters.
#pragma once

#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

// Gives a summary's thread one interface with two ways to name a message: by position (GetChildAt,
// GetChildKeyAt, RemoveChildAt) or by key or header (GetChild, RemoveChildHdr). Headers come back
// through out parameters, and by the XPCOM rule the caller releases each one it receives. AddChild
// and RemoveChildHdr also take a change announcer; RemoveChildAt takes none.
class nsIDBChangeAnnouncer;
class nsIMsgDBHdr;
class nsISimpleEnumerator;

#define NS_IMSGTHREAD_IID {0x0beb996c, 0x49e1, 0x4d90, {0x9d, 0xdb, 0x76, 0xe7, 0xcc, 0xd1, 0xa5, 0x9d}}

class nsIMsgThread : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGTHREAD_IID)
  NS_IMETHOD GetThreadKey(nsMsgKey* aResult) = 0;
  NS_IMETHOD SetThreadKey(nsMsgKey aKey) = 0;
  NS_IMETHOD GetFlags(uint32_t* aResult) = 0;
  NS_IMETHOD SetFlags(uint32_t aFlags) = 0;
  NS_IMETHOD GetSubject(nsACString& aResult) = 0;
  NS_IMETHOD SetSubject(const nsACString& aSubject) = 0;
  NS_IMETHOD GetNewestMsgDate(uint32_t* aResult) = 0;
  // The date is 32 bits wide and cannot carry a PRTime: 2^32 microseconds are only about 71
  // minutes. Convert before the call.
  NS_IMETHOD SetNewestMsgDate(uint32_t aDate) = 0;
  NS_IMETHOD GetNumChildren(uint32_t* aResult) = 0;
  NS_IMETHOD GetNumUnreadChildren(uint32_t* aResult) = 0;
  NS_IMETHOD AddChild(nsIMsgDBHdr* aChild, nsIMsgDBHdr* aInReplyTo, PRBool aThreadInThread,
                      nsIDBChangeAnnouncer* aAnnouncer) = 0;
  NS_IMETHOD GetChildAt(int32_t aIndex, nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD GetChildKeyAt(int32_t aIndex, nsMsgKey* aResult) = 0;
  NS_IMETHOD GetChild(nsMsgKey aKey, nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD GetChildHdrAt(int32_t aIndex, nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD GetRootHdr(int32_t* aResultIndex, nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD RemoveChildAt(int32_t aIndex) = 0;
  NS_IMETHOD RemoveChildHdr(nsIMsgDBHdr* aChild, nsIDBChangeAnnouncer* aAnnouncer) = 0;
  // Takes no message, so the call cannot tell the thread which child has changed.
  NS_IMETHOD MarkChildRead(PRBool aRead) = 0;
  NS_IMETHOD GetFirstUnreadChild(nsIMsgDBHdr** aResult) = 0;
  NS_IMETHOD EnumerateMessages(nsMsgKey aParent, nsISimpleEnumerator** aResult) = 0;
};
