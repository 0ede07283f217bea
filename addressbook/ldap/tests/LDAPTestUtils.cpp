/*
 * Copies each delivered message into a plain record and lets a test wait, with a time limit, until
 * enough requests have ended. Messages can arrive on a connection's thread while the test reads on
 * the main thread, so the records and the count of finals share one lock. The helpers build a
 * spec, turn it into a URL, open a connection from it and attach operations, in that order. They
 * check with EXPECT and still return their object, so a failed step is recorded and the test goes
 * on.
 */
#include "LDAPTestUtils.h"

#include <gtest/gtest.h>

#include "nsComponentManagerUtils.h"
#include "nsLDAPModule.h"
#include "nsMemory.h"
#include "nsTestEventLoop.h"
#include "nsThreadUtils.h"

NS_IMPL_ISUPPORTS(RecordingListener, nsILDAPMessageListener)

NS_IMETHODIMP RecordingListener::OnLDAPMessage(nsILDAPMessage* aMessage) {
  SeenMessage seen;
  aMessage->GetType(&seen.type);
  aMessage->GetErrorCode(&seen.code);
  nsCString text;
  aMessage->GetErrorMessage(text);
  seen.errorMessage = text;
  seen.onMainThread = NS_IsMainThread();
  if (seen.type == nsILDAPMessage::RES_SEARCH_ENTRY) {
    nsCString dn;
    if (NS_SUCCEEDED(aMessage->GetDn(dn))) seen.dn = dn;
    uint32_t n = 0;
    char** names = nullptr;
    if (NS_SUCCEEDED(aMessage->GetAttributes(&n, &names))) {
      for (uint32_t i = 0; i < n; i++) seen.attributes.emplace_back(names[i]);
      // The names were copied into seen, so the array and its strings can go; n must still be the
      // count that came with them.
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, names);
    }
    PRUnichar** values = nullptr;
    if (NS_SUCCEEDED(aMessage->GetValues("cn", &n, &values))) {
      for (uint32_t i = 0; i < n; i++) seen.cnValues.emplace_back(values[i]);
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, values);
    }
  }
  // Taken after the message has been read, so no call into the message runs under the lock.
  std::lock_guard<std::mutex> lock(mLock);
  // Entries and references are steps within a search; other types end a request. Counting and
  // storing under one lock means a waiter that sees the count grow also finds the message.
  if (seen.type != nsILDAPMessage::RES_SEARCH_ENTRY && seen.type != nsILDAPMessage::RES_SEARCH_REFERENCE) mFinals++;
  mMessages.push_back(std::move(seen));
  return NS_OK;
}

NS_IMETHODIMP RecordingListener::OnLDAPInit(nsILDAPConnection*, nsresult aStatus) {
  initStatus = aStatus;
  initDone = true;
  return NS_OK;
}

bool RecordingListener::WaitInit(uint32_t aMs) {
  return SpinUntil([this] { return initDone; }, aMs);
}

// The count runs over the listener's whole life: a second request on the same listener has to wait
// for aFinals 2.
bool RecordingListener::WaitFinal(size_t aFinals, uint32_t aMs) {
  return SpinUntil([this, aFinals] { return Finals() >= aFinals; }, aMs);
}

size_t RecordingListener::Finals() {
  std::lock_guard<std::mutex> lock(mLock);
  return mFinals;
}

std::vector<SeenMessage> RecordingListener::Messages() {
  std::lock_guard<std::mutex> lock(mLock);
  return mMessages;
}

std::string Spec(const char* aScheme, const char* aHost, uint16_t aPort, const std::string& aRest) {
  return std::string(aScheme) + "://" + aHost + ":" + std::to_string(aPort) + "/" + aRest;
}

nsCOMPtr<nsILDAPURL> MakeURL(const std::string& aSpec) {
  EXPECT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<nsILDAPURL> url = do_CreateInstance(NS_LDAPURL_CONTRACTID);
  EXPECT_EQ(NS_OK, url->SetSpec(nsCString(aSpec)));
  return url;
}

// Use a fresh listener for each connection: initDone stays true, so a reused one would end the
// wait at once. The status is left for the caller to check.
nsCOMPtr<nsILDAPConnection> Connect(const std::string& aSpec, RecordingListener* aListener,
                                    const std::string& aBindName, uint32_t aVersion) {
  nsCOMPtr<nsILDAPURL> url = MakeURL(aSpec);
  nsCOMPtr<nsILDAPConnection> conn = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID);
  EXPECT_TRUE(conn);
  EXPECT_EQ(NS_OK, conn->Init(url, nsCString(aBindName), aListener, nullptr, aVersion));
  EXPECT_TRUE(aListener->WaitInit());
  return conn;
}

nsCOMPtr<nsILDAPOperation> NewOperation(nsILDAPConnection* aConnection, nsILDAPMessageListener* aListener) {
  nsCOMPtr<nsILDAPOperation> op = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID);
  EXPECT_TRUE(op);
  EXPECT_EQ(NS_OK, op->Init(aConnection, aListener, nullptr));
  return op;
}

// OpenLDAP 2.5 keeps the BER of a request whose answer it could not decode,
// and the one it read a notice of disconnection into; the client library's
// leaks, not ours (our messages are objects of our own and still counted).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:ldap_send_server_request\nleak:ldap_alloc_ber_with_options\n";
}
// The library has no frame pointers: the slow unwinder names its frames.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
