// The DNS service: literals, refused names (which never reach the
// resolver) and cancellation. No lookups leave the machine.
#include <gtest/gtest.h>

#include "nsIDNSService.h"
#include "nsSocketTestUtil.h"

using namespace sockettest;

namespace {
class Listener final : public nsIDNSListener {
 public:
  // Reference counted with a private destructor, so a test holds it in an nsRefPtr and the last
  // Release deletes it; it cannot live on the stack.
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnLookupComplete(nsICancelable*, nsIDNSRecord* aRecord, nsresult aStatus) override {
    // A count rather than a flag, so that a second answer to one request shows up as 2.
    ++calls;
    status = aStatus;
    record = aRecord;
    // Asked inside the callback, because only here does it tell which thread delivered the answer.
    onMain = NS_IsMainThread();
    return NS_OK;
  }
  int calls = 0;
  nsresult status = NS_OK;
  nsCOMPtr<nsIDNSRecord> record;
  bool onMain = false;

 private:
  ~Listener() = default;
};
NS_IMPL_ISUPPORTS(Listener, nsIDNSListener)
}  // namespace

TEST(DNSService, ResolvesLiteralsOnTheCallersThread) {
  nsCOMPtr<nsIDNSService> dns = do_GetService(NS_DNSSERVICE_CONTRACTID);
  ASSERT_TRUE(dns);
  // The bracketed form is how an IPv6 literal stands in a URL; it must give the same address
  // without the brackets.
  struct Case { const char* host; const char* addr; } kCases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"},
                                                                  {"[::1]", "::1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    nsRefPtr<Listener> l = new Listener();
    nsCOMPtr<nsICancelable> req;
    ASSERT_EQ(NS_OK, dns->AsyncResolve(nsCString(c.host), 0, l, nullptr, getter_AddRefs(req)));
    ASSERT_TRUE(SpinUntil([&] { return l->calls > 0; }));
    EXPECT_EQ(1, l->calls);
    EXPECT_TRUE(l->onMain);
    ASSERT_EQ(NS_OK, l->status);
    nsCString a;
    ASSERT_EQ(NS_OK, l->record->GetNextAddrAsString(a));
    EXPECT_EQ(c.addr, a);
    PRBool more = PR_TRUE;
    l->record->HasMore(&more);
    EXPECT_FALSE(more);
    // A literal holds exactly one address, so the second read must fail instead of repeating the
    // first.
    EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, l->record->GetNextAddrAsString(a));
    // The read above used up the only address. Without the rewind GetNextAddr would have nothing
    // left to return.
    l->record->Rewind();
    PRNetAddr addr;
    ASSERT_EQ(NS_OK, l->record->GetNextAddr(143, &addr));
    EXPECT_EQ(143, PR_ntohs(addr.raw.family == PR_AF_INET ? addr.inet.port : addr.ipv6.port));
  }
}

TEST(DNSService, RefusesNamesNoHostCanHave) {
  nsCOMPtr<nsIDNSService> dns = do_GetService(NS_DNSSERVICE_CONTRACTID);
  // The \x01 escape ends at the n, which is no hex digit, so that name holds a single control
  // byte.
  const char* kBad[] = {"", "has space", "a..b", ".lead", "ctl\x01name", "semi;colon"};
  for (const char* host : kBad) {
    SCOPED_TRACE(host);
    nsCOMPtr<nsIDNSRecord> rec;
    EXPECT_EQ(NS_ERROR_UNKNOWN_HOST, dns->Resolve(nsCString(host), 0, getter_AddRefs(rec)));
    EXPECT_FALSE(rec);
    nsRefPtr<Listener> l = new Listener();
    // The asynchronous call itself succeeds even for a refused name; the refusal arrives through
    // the listener, with a null record. A caller that will not cancel may pass null for the
    // request.
    ASSERT_EQ(NS_OK, dns->AsyncResolve(nsCString(host), 0, l, nullptr, nullptr));
    ASSERT_TRUE(SpinUntil([&] { return l->calls > 0; }));
    EXPECT_EQ(NS_ERROR_UNKNOWN_HOST, l->status);
    EXPECT_FALSE(l->record);
  }
  nsCString longName(300, 'a');
  nsCOMPtr<nsIDNSRecord> rec;
  EXPECT_EQ(NS_ERROR_UNKNOWN_HOST, dns->Resolve(longName, 0, getter_AddRefs(rec)));
}

TEST(DNSService, CancelAnswersOnceWithTheReason) {
  nsCOMPtr<nsIDNSService> dns = do_GetService(NS_DNSSERVICE_CONTRACTID);
  nsRefPtr<Listener> l = new Listener();
  nsCOMPtr<nsICancelable> req;
  ASSERT_EQ(NS_OK, dns->AsyncResolve(nsCString("127.0.0.1"), 0, l, nullptr, getter_AddRefs(req)));
  req->Cancel(NS_ERROR_ABORT);
  req->Cancel(NS_ERROR_ABORT);
  ASSERT_TRUE(SpinUntil([&] { return l->calls > 0; }));
  // The condition is never true, so this just runs events for a while and gives a wrong second
  // answer the chance to arrive before the count is checked.
  SpinUntil([] { return false; }, 50);
  EXPECT_EQ(1, l->calls);
  EXPECT_EQ(NS_ERROR_ABORT, l->status);
}
