// A request that delivers the data of one URI, and the load group that
// tracks the requests of one operation.
#pragma once
#include "nsILoadGroup.h"
#include "nsIRequest.h"
#include "nsStringAPI.h"

#define NS_ICHANNEL_IID {0xc63a055a, 0xa676, 0x4e71, {0xbf, 0x3c, 0x6c, 0xfa, 0x11, 0x08, 0x2e, 0xf2}}
#define NS_IINPUTSTREAMCHANNEL_IID {0x274c4d7a, 0x2447, 0x4ceb, {0xa6, 0xab, 0x1d, 0x17, 0xd1, 0x7e, 0x6b, 0x6c}}
#define NS_LOADGROUP_CONTRACTID "@zoduvid.ezu/network/load-group;1"
#define NS_INPUTSTREAMCHANNEL_CONTRACTID "@zoduvid.ezu/network/input-stream-channel;1"

class nsIURI;
class nsIInputStream;
class nsIStreamListener;
class nsIRequestObserver;
class nsIInterfaceRequestor;
class nsISimpleEnumerator;

class nsIChannel : public nsIRequest {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICHANNEL_IID)
  enum : nsLoadFlags {
    LOAD_DOCUMENT_URI = 1 << 16,
    LOAD_RETARGETED_DOCUMENT_URI = 1 << 17,
    LOAD_REPLACE = 1 << 18,
    LOAD_INITIAL_DOCUMENT_URI = 1 << 19,
    LOAD_TARGETED = 1 << 20,
    LOAD_CALL_CONTENT_SNIFFERS = 1 << 21,
  };
  NS_IMETHOD GetOriginalURI(nsIURI** aURI) = 0;
  NS_IMETHOD SetOriginalURI(nsIURI* aURI) = 0;
  NS_IMETHOD GetURI(nsIURI** aURI) = 0;
  NS_IMETHOD GetOwner(nsISupports** aOwner) = 0;
  NS_IMETHOD SetOwner(nsISupports* aOwner) = 0;
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) = 0;
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;
  NS_IMETHOD GetSecurityInfo(nsISupports** aSecurityInfo) = 0;
  NS_IMETHOD GetContentType(nsACString& aType) = 0;
  NS_IMETHOD SetContentType(const nsACString& aType) = 0;
  NS_IMETHOD GetContentCharset(nsACString& aCharset) = 0;
  NS_IMETHOD SetContentCharset(const nsACString& aCharset) = 0;
  // -1 when unknown.
  NS_IMETHOD GetContentLength(int32_t* aLength) = 0;
  NS_IMETHOD SetContentLength(int32_t aLength) = 0;
  // Blocking read of the whole content.
  NS_IMETHOD Open(nsIInputStream** aResult) = 0;
  // aListener hears OnStartRequest, OnDataAvailable..., OnStopRequest on
  // the calling thread, with this channel as the request.
  NS_IMETHOD AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) = 0;
};
#define NS_DECL_NSICHANNEL                                                      \
  NS_IMETHOD GetOriginalURI(nsIURI** aURI) override;                            \
  NS_IMETHOD SetOriginalURI(nsIURI* aURI) override;                             \
  NS_IMETHOD GetURI(nsIURI** aURI) override;                                    \
  NS_IMETHOD GetOwner(nsISupports** aOwner) override;                           \
  NS_IMETHOD SetOwner(nsISupports* aOwner) override;                            \
  NS_IMETHOD GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) override; \
  NS_IMETHOD SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) override;  \
  NS_IMETHOD GetSecurityInfo(nsISupports** aSecurityInfo) override;             \
  NS_IMETHOD GetContentType(nsACString& aType) override;                        \
  NS_IMETHOD SetContentType(const nsACString& aType) override;                  \
  NS_IMETHOD GetContentCharset(nsACString& aCharset) override;                  \
  NS_IMETHOD SetContentCharset(const nsACString& aCharset) override;            \
  NS_IMETHOD GetContentLength(int32_t* aLength) override;                       \
  NS_IMETHOD SetContentLength(int32_t aLength) override;                        \
  NS_IMETHOD Open(nsIInputStream** aResult) override;                           \
  NS_IMETHOD AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) override;


// A channel over a stream someone else made (a message part, a string).
class nsIInputStreamChannel : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINPUTSTREAMCHANNEL_IID)
  NS_IMETHOD SetURI(nsIURI* aURI) = 0;
  NS_IMETHOD GetContentStream(nsIInputStream** aStream) = 0;
  NS_IMETHOD SetContentStream(nsIInputStream* aStream) = 0;
};
