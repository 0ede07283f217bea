// Something in progress that can be cancelled, suspended and resumed
// (a channel, a stream pump). Used on the thread that started it.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IREQUEST_IID {0xb882ad6e, 0xe30d, 0x4951, {0xbe, 0x46, 0x5b, 0x77, 0xaa, 0x20, 0x3a, 0xa1}}

class nsILoadGroup;  // the network part defines it
typedef uint32_t nsLoadFlags;

class nsIRequest : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IREQUEST_IID)
  enum : nsLoadFlags { LOAD_NORMAL = 0, LOAD_BACKGROUND = 1 << 0 };
  NS_IMETHOD GetName(nsACString& aName) = 0;
  NS_IMETHOD IsPending(PRBool* aResult) = 0;
  NS_IMETHOD GetStatus(nsresult* aStatus) = 0;
  // aStatus must be a failure; the observer's OnStopRequest gets it.
  NS_IMETHOD Cancel(nsresult aStatus) = 0;
  // Counted: as many Resume calls as Suspend calls restart the request.
  NS_IMETHOD Suspend() = 0;
  NS_IMETHOD Resume() = 0;
  NS_IMETHOD GetLoadGroup(nsILoadGroup** aLoadGroup) = 0;
  NS_IMETHOD SetLoadGroup(nsILoadGroup* aLoadGroup) = 0;
  NS_IMETHOD GetLoadFlags(nsLoadFlags* aLoadFlags) = 0;
  NS_IMETHOD SetLoadFlags(nsLoadFlags aLoadFlags) = 0;
};
#define NS_DECL_NSIREQUEST                                        \
  NS_IMETHOD GetName(nsACString& aName) override;                 \
  NS_IMETHOD IsPending(PRBool* aResult) override;                 \
  NS_IMETHOD GetStatus(nsresult* aStatus) override;               \
  NS_IMETHOD Cancel(nsresult aStatus) override;                   \
  NS_IMETHOD Suspend() override;                                  \
  NS_IMETHOD Resume() override;                                   \
  NS_IMETHOD GetLoadGroup(nsILoadGroup** aLoadGroup) override;    \
  NS_IMETHOD SetLoadGroup(nsILoadGroup* aLoadGroup) override;     \
  NS_IMETHOD GetLoadFlags(nsLoadFlags* aLoadFlags) override;      \
  NS_IMETHOD SetLoadFlags(nsLoadFlags aLoadFlags) override;
