// A channel over a URI that does nothing but answer what the prompts ask;
// with aHttp it is an nsIHttpChannel.
#pragma once
#include "nsCOMPtr.h"
#include "nsIHttpChannel.h"
#include "nsIIOService.h"
#include "nsIURI.h"
#include "nsServiceManagerUtils.h"

// Answers the questions a prompt asks of a channel, without any network traffic. The constructor
// parses the URI once, and the getters return it or fixed values, while the setters accept their
// argument and drop it. A test that needs a proxy assigns mProxyHost and mProxyPort directly. The
// object counts its own references and is deleted by the last Release, so it must be made with new
// and held in an nsCOMPtr.
class TestChannel final : public nsIHttpChannel {
 public:
  TestChannel(const char* aSpec, bool aHttp) : mHttp(aHttp) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    // mURI stays null when there is no IO service or the spec does not parse; GetURI then reports
    // failure.
    if (io) io->NewURI(nsCString(aSpec), nullptr, nullptr, getter_AddRefs(mURI));
  }
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aResult) override {
    // The class always derives from nsIHttpChannel, so the list below would grant that interface.
    // Refusing it first makes the object look like a plain channel.
    if (aIID.Equals(NS_GET_IID(nsIHttpChannel)) && !mHttp) {
      *aResult = nullptr;
      return NS_NOINTERFACE;
    }
    return tw::QueryInterfaceList<TestChannel, nsIHttpChannel, nsIChannel, nsIRequest>(this, aIID, aResult);
  }
  NS_IMETHOD_(nsrefcnt) AddRef() override { return ++mRefCnt; }
  NS_IMETHOD_(nsrefcnt) Release() override {
    // The count is copied because mRefCnt no longer exists once the object has deleted itself.
    nsrefcnt n = --mRefCnt;
    if (!n) delete this;
    return n;
  }
  NS_IMETHOD GetName(nsACString& aName) override { return mURI->GetSpec(aName); }
  NS_IMETHOD IsPending(PRBool* aResult) override { *aResult = PR_FALSE; return NS_OK; }
  NS_IMETHOD GetStatus(nsresult* aStatus) override { *aStatus = NS_OK; return NS_OK; }
  NS_IMETHOD Cancel(nsresult) override { return NS_OK; }
  NS_IMETHOD Suspend() override { return NS_OK; }
  NS_IMETHOD Resume() override { return NS_OK; }
  NS_IMETHOD GetLoadGroup(nsILoadGroup** aLoadGroup) override { *aLoadGroup = nullptr; return NS_OK; }
  NS_IMETHOD SetLoadGroup(nsILoadGroup*) override { return NS_OK; }
  NS_IMETHOD GetLoadFlags(nsLoadFlags* aFlags) override { *aFlags = 0; return NS_OK; }
  NS_IMETHOD SetLoadFlags(nsLoadFlags) override { return NS_OK; }
  NS_IMETHOD GetOriginalURI(nsIURI** aURI) override { return GetURI(aURI); }
  NS_IMETHOD SetOriginalURI(nsIURI*) override { return NS_OK; }
  NS_IMETHOD GetURI(nsIURI** aURI) override {
    // Assigns and adds a reference in one step, so the caller owns what it gets. A null mURI
    // leaves *aURI null.
    NS_IF_ADDREF(*aURI = mURI);
    return mURI ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD GetOwner(nsISupports** aOwner) override { *aOwner = nullptr; return NS_OK; }
  NS_IMETHOD SetOwner(nsISupports*) override { return NS_OK; }
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) override {
    *aCallbacks = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor*) override { return NS_OK; }
  NS_IMETHOD GetSecurityInfo(nsISupports** aInfo) override { *aInfo = nullptr; return NS_OK; }
  NS_IMETHOD GetContentType(nsACString& aType) override { aType.clear(); return NS_OK; }
  NS_IMETHOD SetContentType(const nsACString&) override { return NS_OK; }
  NS_IMETHOD GetContentCharset(nsACString& aCharset) override { aCharset.clear(); return NS_OK; }
  NS_IMETHOD SetContentCharset(const nsACString&) override { return NS_OK; }
  // By channel convention -1 means the length is unknown.
  NS_IMETHOD GetContentLength(int32_t* aLength) override { *aLength = -1; return NS_OK; }
  NS_IMETHOD SetContentLength(int32_t) override { return NS_OK; }
  NS_IMETHOD Open(nsIInputStream**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AsyncOpen(nsIStreamListener*, nsISupports*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRequestMethod(nsACString& aMethod) override { aMethod = "GET"; return NS_OK; }
  NS_IMETHOD SetRequestMethod(const nsACString&) override { return NS_OK; }
  // 401 is HTTP's "Unauthorized", the status that leads to a login prompt.
  NS_IMETHOD GetResponseStatus(uint32_t* aStatus) override { *aStatus = 401; return NS_OK; }
  NS_IMETHOD GetProxyHostPort(nsACString& aHost, int32_t* aPort) override {
    aHost = mProxyHost;
    *aPort = mProxyPort;
    return NS_OK;
  }
  nsCString mProxyHost;
  int32_t mProxyPort = -1;

 private:
  ~TestChannel() = default;
  nsAutoRefCnt mRefCnt;
  nsCOMPtr<nsIURI> mURI;
  // Set once in the constructor, since an object's QueryInterface answers must not change during
  // its life.
  bool mHttp;
};
