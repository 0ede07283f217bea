// The LDAP connection and the thread that polls its handle for results.
#pragma once
#include <ldap.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "nsCOMPtr.h"
#include "nsIClassInfo.h"
#include "nsIDNSService.h"
#include "nsILDAPConnection.h"
#include "nsILDAPOperation.h"
#include "nsIRunnable.h"
#include "nsIThread.h"
#include "nsIWeakReference.h"

class nsLDAPConnection;
class nsLDAPMessage;
struct nsLDAPTLSState;

// The body of the connection's thread. It holds the connection weakly: a
// pass takes a strong reference under the lock only while the connection
// is still alive, and the last Release clears the pointer under the same
// lock, so the thread never revives a connection being destroyed.
class nsLDAPConnectionRunnable final : public nsIRunnable {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRUNNABLE
  explicit nsLDAPConnectionRunnable(nsLDAPConnection* aConnection) : mConnection(aConnection) {}
  void SetThread(nsIThread* aThread);

 private:
  friend class nsLDAPConnection;
  ~nsLDAPConnectionRunnable() override = default;
  // Wakes the thread's pause when a request is added or the connection dies.
  void Kick();

  std::mutex mLock;
  std::condition_variable mWake;
  bool mKicked = false;           // guarded by mLock
  nsLDAPConnection* mConnection;  // guarded by mLock; cleared when it dies
  nsCOMPtr<nsIThread> mThread;    // guarded by mLock
};

class nsLDAPConnection final : public nsILDAPConnection, public nsSupportsWeakReference, public nsIDNSListener {
 public:
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;
  NS_IMETHOD_(nsrefcnt) AddRef() override;
  NS_IMETHOD_(nsrefcnt) Release() override;
  NS_IMETHOD GetErrorString(PRUnichar** aErrorString) override;
  NS_IMETHOD GetBindName(nsACString& aBindName) override;
  NS_IMETHOD GetClosure(nsISupports** aClosure) override;
  NS_IMETHOD SetClosure(nsISupports* aClosure) override;
  NS_IMETHOD Init(nsILDAPURL* aUrl, const nsACString& aBindName, nsILDAPMessageListener* aMessageListener,
                  nsISupports* aClosure, uint32_t aVersion) override;
  NS_IMETHOD GetLdErrno(nsACString& aMatched, nsACString& aErrString, int32_t* aCode) override;
  NS_DECL_NSIDNSLISTENER

  nsLDAPConnection() = default;

  // For operations and messages.
  LDAP* Handle() const { return mConnectionHandle; }
  int32_t Version() const { return mVersion; }
  // After the server went away or sent garbage: requests answer 0x80590051.
  bool IsDead() const { return mDead; }
  nsresult AddPendingOperation(nsILDAPOperation* aOperation);
  nsresult RemovePendingOperation(nsILDAPOperation* aOperation);
  nsresult InvokeMessageCallback(LDAPMessage* aMsgHandle, nsLDAPMessage* aMsg, bool aRemoveOpFromConnQ);
  // One pass of the thread; false when nothing was pending (the thread
  // then pauses without holding the connection).
  bool PollOnce();

  // Messages of this connection still alive: while too many are, as when
  // a listener answered asynchronously falls behind, the thread reads no
  // more, so they cannot pile up without bound.
  void MessageMade() { mLiveMessages++; }
  void MessageGone() { mLiveMessages--; }

  // Why TLS could not be started, when it could not (NS_OK otherwise).
  nsresult TLSError(nsACString* aMessage);

  static nsIClassInfo* ClassInfo();

 private:
  ~nsLDAPConnection() override;
  void Close();
  friend class nsLDAPConnectionRunnable;
  bool TryAddRef();
  void CheckLDAPOperationResult(int32_t aMsgId, nsILDAPOperation* aOperation);
  // False when nothing more is to be had for the operation now.
  bool CheckOneResult(int32_t aMsgId, nsILDAPOperation* aOperation);
  // Every pending operation gets one final result with aCode.
  void FailPendingOperations(int32_t aCode);
  void WaitForSocket();

  std::atomic<nsrefcnt> mRefCnt{0};
  LDAP* mConnectionHandle = nullptr;
  nsLDAPTLSState* mTLSState = nullptr;  // owned by the handle
  nsCString mBindName;
  nsCOMPtr<nsIThread> mThread;
  std::mutex mPendingLock;
  std::map<int32_t, nsCOMPtr<nsILDAPOperation>> mPendingOperations;  // guarded by mPendingLock
  nsRefPtr<nsLDAPConnectionRunnable> mRunnable;
  int32_t mPort = -1;
  bool mSSL = false;
  std::atomic<int32_t> mVersion{3};
  std::atomic<bool> mDead{false};
  bool mQuietPass = true;  // the thread only
  std::atomic<uint32_t> mLiveMessages{0};
  nsCString mResolvedIP;
  nsCOMPtr<nsILDAPMessageListener> mInitListener;
  nsCOMPtr<nsICancelable> mDNSRequest;
  nsCString mDNSHost;
  nsCOMPtr<nsISupports> mClosure;
};
