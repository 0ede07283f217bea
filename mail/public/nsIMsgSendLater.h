// Sending the messages queued in an identity's Unsent Messages folder
// ("@zoduvid.ezu/messengercompose/sendlater;1"), one after another.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

// Declares the queue sender and its listener as XPCOM interfaces. SendUnsentMessages takes only an
// identity, so a caller first hands over the window with SetMsgWindow and its listener with
// AddListener, and then starts the run. The outcome comes back through OnStopSending.
#define NS_IMSGSENDLATER_IID {0xe15c83e8, 0x1cf4, 0x11d3, {0x8e, 0xf0, 0x00, 0xa0, 0x24, 0xa7, 0xd1, 0x44}}
#define NS_IMSGSENDLATERLISTENER_IID {0x5a3b7c20, 0x8d14, 0x4f0e, {0x9b, 0x61, 0x2c, 0x7e, 0x40, 0xd3, 0x95, 0x1a}}
// The class ID, not an interface ID. It differs from the listener's IID above in a single digit
// (7c21 against 7c20), so a slip when copying names the other one.
#define NS_MSGSENDLATER_CID {0x5a3b7c21, 0x8d14, 0x4f0e, {0x9b, 0x61, 0x2c, 0x7e, 0x40, 0xd3, 0x95, 0x1a}}
#define NS_MSGSENDLATER_CONTRACTID "@zoduvid.ezu/messengercompose/sendlater;1"

class nsIMsgFolder;
class nsIMsgIdentity;
class nsIMsgWindow;

// Told when a run of the queue ends (the only call the sender makes).
class nsIMsgSendLaterListener : public nsISupports {
 public:
  // All four callbacks are pure virtual, so a listener that cares only about the end of a run
  // still has to define the others.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSENDLATERLISTENER_IID)
  NS_IMETHOD OnStartSending(uint32_t aTotalMessageCount) = 0;
  NS_IMETHOD OnProgress(uint32_t aCurrentMessage, uint32_t aTotalMessages) = 0;
  NS_IMETHOD OnStatus(const PRUnichar* aMsg) = 0;
  NS_IMETHOD OnStopSending(nsresult aStatus, const PRUnichar* aMsg, uint32_t aTotalTried, uint32_t aSuccessful) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgSendLaterListener, NS_IMSGSENDLATERLISTENER_IID)

class nsIMsgSendLater : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSENDLATER_IID)
  NS_IMETHOD SendUnsentMessages(nsIMsgIdentity* aIdentity) = 0;
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** aWindow) = 0;
  NS_IMETHOD SetMsgWindow(nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD RemoveListener(nsIMsgSendLaterListener* aListener) = 0;
  NS_IMETHOD AddListener(nsIMsgSendLaterListener* aListener) = 0;
  NS_IMETHOD GetUnsentMessagesFolder(nsIMsgIdentity* aIdentity, nsIMsgFolder** aFolder) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgSendLater, NS_IMSGSENDLATER_IID)
