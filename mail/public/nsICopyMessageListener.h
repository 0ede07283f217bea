// The receiving end of a message copy, answered by destination folders:
// the copy-message stream listener feeds it one message's bytes at a time.
#pragma once

#include <cstdint>
#include "MailNewsTypes.h"
#include "nsISupports.h"

// Declares the callbacks that receive a copied message: BeginCopy names the header, CopyData
// brings the bytes between StartMessage and EndMessage, and EndCopy or EndMove reports the
// outcome.
class nsIInputStream;
class nsIMsgDBHdr;

#define NS_ICOPYMESSAGELISTENER_IID {0x53ca78fe, 0xe231, 0x11d2, {0x8a, 0x4d, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xd2}}

class nsICopyMessageListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOPYMESSAGELISTENER_IID)
  NS_IMETHOD BeginCopy(nsIMsgDBHdr* aMessage) = 0;
  NS_IMETHOD StartMessage() = 0;
  // Bytes arrive in slices that need not end at a line break, so keep any partial line for the
  // next call.
  NS_IMETHOD CopyData(nsIInputStream* aStream, int32_t aLength) = 0;
  NS_IMETHOD EndMessage(nsMsgKey aKey) = 0;
  NS_IMETHOD EndCopy(PRBool aCopySucceeded) = 0;
  NS_IMETHOD EndMove(PRBool aMoveSucceeded) = 0;
};

// Repeats the signatures above with override; change both together, or implementers stop
// compiling.
#define NS_DECL_NSICOPYMESSAGELISTENER                                  \
  NS_IMETHOD BeginCopy(nsIMsgDBHdr* aMessage) override;                 \
  NS_IMETHOD StartMessage() override;                                   \
  NS_IMETHOD CopyData(nsIInputStream* aStream, int32_t aLength) override; \
  NS_IMETHOD EndMessage(nsMsgKey aKey) override;                        \
  NS_IMETHOD EndCopy(PRBool aCopySucceeded) override;                   \
  NS_IMETHOD EndMove(PRBool aMoveSucceeded) override;
