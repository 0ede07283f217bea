// Work that must reach a server or the disk before the program quits:
// components register an nsIMsgShutdownTask as observer of "msg-shutdown".
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgWindow;
class nsIUrlListener;
class nsIWebProgressListener;

#define NS_MSGSHUTDOWNSERVICE_CONTRACTID "@zoduvid.ezu/messenger/msgshutdownservice;1"
#define NS_IMSGSHUTDOWNTASK_IID {0xd1b43428, 0xb631, 0x4629, {0xb6, 0x91, 0xab, 0x0e, 0x01, 0xa2, 0xdb, 0x4b}}
#define NS_IMSGSHUTDOWNSERVICE_IID {0x483c8abb, 0xecf9, 0x48a3, {0xa3, 0x94, 0x2c, 0x60, 0x4b, 0x60, 0x3b, 0xd5}}

class nsIMsgShutdownTask : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSHUTDOWNTASK_IID)
  NS_IMETHOD GetNeedsToRunTask(PRBool* aNeedsToRun) = 0;
  // Starts the work; the task calls aListener's OnStopRunningUrl when done.
  // A failure or *aRunning false means nothing was started.
  NS_IMETHOD DoShutdownTask(nsIUrlListener* aListener, nsIMsgWindow* aWindow, PRBool* aRunning) = 0;
  NS_IMETHOD GetCurrentTaskName(nsAString& aName) = 0;
};

class nsIMsgShutdownService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSHUTDOWNSERVICE_IID)
  NS_IMETHOD GetNumTasks(int32_t* aCount) = 0;
  NS_IMETHOD StartShutdownTasks() = 0;
  NS_IMETHOD CancelShutdownTasks() = 0;
  NS_IMETHOD SetShutdownListener(nsIWebProgressListener* aListener) = 0;
  NS_IMETHOD SetStatusText(const nsAString& aText) = 0;
};
