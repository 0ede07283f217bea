// The DNS service: PR_GetAddrInfoByName on a few resolver threads (so one
// slow name does not hold up the others), answers posted to the caller's
// target. Literal addresses answer without a lookup.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIDNSService.h"
#include "nsIObserver.h"

class nsDNSRecord final : public nsIDNSRecord {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetCanonicalName(nsACString& aResult) override;
  NS_IMETHOD GetNextAddr(uint16_t aPort, PRNetAddr* aAddr) override;
  NS_IMETHOD GetNextAddrAsString(nsACString& aResult) override;
  NS_IMETHOD HasMore(PRBool* aResult) override;
  NS_IMETHOD Rewind() override;

  nsDNSRecord(const nsACString& aName, std::vector<PRNetAddr> aAddrs) : mName(aName), mAddrs(std::move(aAddrs)) {}
  const std::vector<PRNetAddr>& Addrs() const { return mAddrs; }

 private:
  ~nsDNSRecord() = default;
  nsCString mName;
  std::vector<PRNetAddr> mAddrs;
  size_t mNext = 0;
};

class nsDNSService final : public nsIDNSService, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD AsyncResolve(const nsACString& aHost, uint32_t aFlags, nsIDNSListener* aListener,
                          nsIEventTarget* aTarget, nsICancelable** aRequest) override;
  NS_IMETHOD Resolve(const nsACString& aHost, uint32_t aFlags, nsIDNSRecord** aResult) override;
  NS_IMETHOD GetMyHostName(nsACString& aResult) override;
  NS_DECL_NSIOBSERVER

  static nsDNSService* GetSingleton();  // added reference
  // Blocking lookup shared by Resolve and the resolver thread.
  static nsresult Lookup(const nsACString& aHost, uint32_t aFlags, nsDNSRecord** aResult);

  class Request;

 private:
  nsDNSService() = default;
  ~nsDNSService();
  nsresult Init();
  void Shutdown();
  void ThreadMain();

  std::mutex mLock;  // Protects mQueue and mShutdown.
  std::condition_variable mWake;
  std::deque<nsRefPtr<Request>> mQueue;
  bool mShutdown = false;
  std::vector<std::thread> mThreads;
};
