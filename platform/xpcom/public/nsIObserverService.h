// Topic broadcast. Observers are held strongly, or weakly when the
// observer supports weak references and asks for it. Used on the main
// thread; notifying walks a snapshot, so observers may add or remove
// observers while being notified.
#pragma once
#include "nsIObserver.h"
#include "nsISimpleEnumerator.h"

#define NS_IOBSERVERSERVICE_IID {0xd07f5192, 0xe3d1, 0x11d2, {0x8a, 0xcd, 0x00, 0x10, 0x5a, 0x1b, 0x88, 0x60}}
#define NS_OBSERVERSERVICE_CONTRACTID "@zoduvid.ezu/observer-service;1"

// Topics the platform sends.
#define NS_XPCOM_STARTUP_OBSERVER_ID "xpcom-startup"
#define NS_XPCOM_SHUTDOWN_OBSERVER_ID "xpcom-shutdown"
#define NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID "xpcom-shutdown-threads"

class nsIObserverService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOBSERVERSERVICE_IID)
  NS_IMETHOD AddObserver(nsIObserver* aObserver, const char* aTopic, PRBool aOwnsWeak) = 0;
  NS_IMETHOD RemoveObserver(nsIObserver* aObserver, const char* aTopic) = 0;
  NS_IMETHOD NotifyObservers(nsISupports* aSubject, const char* aTopic, const PRUnichar* aSomeData) = 0;
  NS_IMETHOD EnumerateObservers(const char* aTopic, nsISimpleEnumerator** aResult) = 0;
};
