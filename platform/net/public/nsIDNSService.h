// Host name lookups. AsyncResolve runs the lookup off the caller's thread
// and calls the listener once, on the given target (the calling thread's
// event queue when null). Resolve blocks the calling thread.
#pragma once
#include <prio.h>
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ICANCELABLE_IID {0xd94ac0a0, 0xbb18, 0x46b8, {0x84, 0x4e, 0x84, 0x15, 0x9f, 0x11, 0x9b, 0x9d}}
#define NS_IDNSRECORD_IID {0x31c9c52e, 0x1100, 0x457d, {0xab, 0xac, 0xd2, 0x72, 0x9e, 0x43, 0xf5, 0x06}}
#define NS_IDNSLISTENER_IID {0x41466a9f, 0xf027, 0x487d, {0xa9, 0x6c, 0xaf, 0x39, 0xe6, 0x29, 0xb0, 0x90}}
#define NS_IDNSSERVICE_IID {0x5c8ec09d, 0xbfbf, 0x4eaf, {0x8a, 0x36, 0x0d, 0x84, 0x05, 0x9b, 0x1f, 0x13}}
#define NS_DNSSERVICE_CONTRACTID "@zoduvid.ezu/network/dns-service;1"

class nsIEventTarget;

class nsICancelable : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICANCELABLE_IID)
  NS_IMETHOD Cancel(nsresult aReason) = 0;
};

class nsIDNSRecord : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDNSRECORD_IID)
  // Needs RESOLVE_CANONICAL_NAME; otherwise the host asked for.
  NS_IMETHOD GetCanonicalName(nsACString& aResult) = 0;
  // Walks the addresses; NS_ERROR_NOT_AVAILABLE past the last one.
  NS_IMETHOD GetNextAddr(uint16_t aPort, PRNetAddr* aAddr) = 0;
  NS_IMETHOD GetNextAddrAsString(nsACString& aResult) = 0;
  NS_IMETHOD HasMore(PRBool* aResult) = 0;
  NS_IMETHOD Rewind() = 0;
};

class nsIDNSListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDNSLISTENER_IID)
  // aRecord is null when aStatus is a failure (NS_ERROR_UNKNOWN_HOST, or
  // the reason given to Cancel).
  NS_IMETHOD OnLookupComplete(nsICancelable* aRequest, nsIDNSRecord* aRecord, nsresult aStatus) = 0;
};
#define NS_DECL_NSIDNSLISTENER \
  NS_IMETHOD OnLookupComplete(nsICancelable* aRequest, nsIDNSRecord* aRecord, nsresult aStatus) override;

class nsIDNSService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDNSSERVICE_IID)
  enum : uint32_t { RESOLVE_BYPASS_CACHE = 1 << 0, RESOLVE_CANONICAL_NAME = 1 << 1 };
  NS_IMETHOD AsyncResolve(const nsACString& aHost, uint32_t aFlags, nsIDNSListener* aListener,
                          nsIEventTarget* aTarget, nsICancelable** aRequest) = 0;
  NS_IMETHOD Resolve(const nsACString& aHost, uint32_t aFlags, nsIDNSRecord** aResult) = 0;
  NS_IMETHOD GetMyHostName(nsACString& aResult) = 0;
};
