// One TCP connection; see nsISocketTransport.h for the contract.
//
// Threads: the state below mLock is shared between the socket thread
// (connect, handshake, async readiness, time-outs) and the stream users
// (any thread). The descriptor is used outside the lock; mFDUsers counts
// those uses and the socket thread closes it only when that count is 0.
#pragma once
#include "nscore.h"
#include <prio.h>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIDNSService.h"
#include "nsIEventTarget.h"
#include "nsIInterfaceRequestor.h"
#include "nsISocketTransport.h"

class nsSocketInputStream;
class nsSocketOutputStream;

class nsSocketTransport final : public nsISocketTransport, public nsIDNSListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSITRANSPORT
  NS_IMETHOD GetHost(nsACString& aHost) override;
  NS_IMETHOD GetPort(int32_t* aPort) override;
  NS_IMETHOD GetPeerAddr(PRNetAddr* aAddr) override;
  NS_IMETHOD GetSelfAddr(PRNetAddr* aAddr) override;
  NS_IMETHOD GetSecurityInfo(nsISupports** aResult) override;
  NS_IMETHOD GetSecurityCallbacks(nsIInterfaceRequestor** aResult) override;
  NS_IMETHOD SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) override;
  NS_IMETHOD IsAlive(PRBool* aResult) override;
  NS_IMETHOD GetTimeout(uint32_t aType, uint32_t* aSeconds) override;
  NS_IMETHOD SetTimeout(uint32_t aType, uint32_t aSeconds) override;
  NS_DECL_NSIDNSLISTENER

  nsSocketTransport(const std::vector<nsCString>& aTypes, const nsACString& aHost, int32_t aPort);

  // Socket thread side.
  int16_t PollFlags();
  PRFileDesc* PollFD() { return mFD; }
  void OnSocketReady(int16_t aOutFlags);
  // Milliseconds until this socket's nearest time-out (PR_UINT32_MAX none);
  // fails the socket when one has passed.
  uint32_t CheckTimeouts(PRIntervalTime aNow);
  bool Detached() const { return mDetached; }
  // Nobody but the socket thread's list holds this transport any more.
  bool Abandoned() const { return mRefCnt == 1; }
  void OnServiceShutdown();

  // Stream side (any thread).
  enum class Dir : uint8_t { kIn = 0, kOut = 1 };
  nsresult StreamRead(char* aBuf, uint32_t aCount, uint32_t* aRead, bool aBlocking);
  nsresult StreamWrite(const char* aBuf, uint32_t aCount, uint32_t* aWritten, bool aBlocking);
  nsresult StreamAvailable(uint32_t* aAvail);
  nsresult StreamAsyncWait(Dir aDir, nsISupports* aStream, nsISupports* aCallback, uint32_t aFlags,
                           nsIEventTarget* aTarget);
  void StreamClosed(Dir aDir, nsresult aReason);
  nsresult Condition();

 private:
  // Moves forward only: idle -> resolving -> connecting (again for each
  // next address) -> handshaking (TLS only) -> connected; any state may go
  // to closed, which is never left.
  enum class State : uint8_t { kIdle, kResolving, kConnecting, kHandshaking, kConnected, kClosed };
  static bool IsAllowedTransition(State aFrom, State aTo);
  void SetState(State aTo);  // under mLock
  ~nsSocketTransport();

  void EnsureConnecting();
  void StartConnect();            // socket thread
  void TryNextAddress();          // socket thread
  void OnTCPConnected();          // socket thread
  void DriveHandshake();          // socket thread
  void OnReady();                 // socket thread
  void Fail(nsresult aReason);    // any thread
  void CloseFDIfUnused();         // socket thread
  void FireCallback(Dir aDir);    // socket thread or failing thread
  void SendStatus(nsresult aStatus, uint64_t aProgress);
  nsresult ErrorFromPR(int32_t aPRError, bool aConnecting);
  // Waits on the calling thread for the connection (blocking streams).
  nsresult WaitForConnected(bool aBlocking);
  // One read or write by aOp on the connected descriptor; a blocking
  // stream polls in slices until aOp stops blocking, the transport fails,
  // or nothing moved for the read/write time-out since aLastProgress.
  // aDone gets aOp's non-negative result.
  nsresult TransferOnce(Dir aDir, bool aBlocking, PRIntervalTime& aLastProgress,
                        const std::function<int32_t(PRFileDesc*)>& aOp, uint32_t* aDone);
  PRFileDesc* AcquireFD();
  void ReleaseFD();
  uint32_t TimeoutSeconds(uint32_t aType) const { return mTimeouts[aType]; }

  const std::vector<nsCString> mTypes;
  const nsCString mHost;
  const int32_t mPort;

  std::mutex mLock;  // Protects everything from here to the end.
  std::condition_variable mStateChanged;
  State mState = State::kIdle;
  nsresult mCondition = NS_OK;
  PRFileDesc* mFD = nullptr;
  int mFDUsers = 0;
  bool mAttached = false;
  bool mDetached = false;
  bool mInClosed = false;
  bool mOutClosed = false;
  std::vector<PRNetAddr> mAddrs;
  size_t mNextAddr = 0;
  PRNetAddr mPeer{};
  nsCOMPtr<nsISupports> mSecInfo;
  nsCOMPtr<nsIInterfaceRequestor> mSecCallbacks;
  nsCOMPtr<nsICancelable> mDNSRequest;
  nsCOMPtr<nsITransportEventSink> mSink;
  nsCOMPtr<nsIEventTarget> mSinkTarget;
  uint32_t mTimeouts[2] = {PR_UINT32_MAX, PR_UINT32_MAX};
  PRIntervalTime mConnectStart = 0;
  struct Wait {
    nsCOMPtr<nsISupports> stream;
    nsCOMPtr<nsISupports> callback;
    nsCOMPtr<nsIEventTarget> target;
    uint32_t flags = 0;
    PRIntervalTime since = 0;
  } mWait[2];
  nsresult mLastError = NS_ERROR_CONNECTION_REFUSED;  // socket thread only
  uint64_t mSent = 0;
  uint64_t mReceived = 0;
};
