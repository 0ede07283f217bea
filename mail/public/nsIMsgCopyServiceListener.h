// Told of the progress of one queued copy or move: OnStartCopy when it
// starts, OnStopCopy exactly once when it ends; the slots between belong
// to the destination folder's reports.
#pragma once

#include <cstdint>
#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGCOPYSERVICELISTENER_IID {0xdfc83e5c, 0xf286, 0x4718, {0x8f, 0xb7, 0xe9, 0x36, 0x82, 0x27, 0xb0, 0x50}}

class nsIMsgCopyServiceListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOPYSERVICELISTENER_IID)
  NS_IMETHOD OnStartCopy() = 0;
  NS_IMETHOD OnProgress(uint32_t aProgress, uint32_t aProgressMax) = 0;
  // The key the copied message got in its destination.
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) = 0;
  // The Message-ID of the message being copied, for destinations that
  // must find it again after the copy.
  NS_IMETHOD GetMessageId(nsACString& aMessageId) = 0;
  NS_IMETHOD OnStopCopy(nsresult aStatus) = 0;
};

#define NS_DECL_NSIMSGCOPYSERVICELISTENER                                \
  NS_IMETHOD OnStartCopy() override;                                     \
  NS_IMETHOD OnProgress(uint32_t aProgress, uint32_t aProgressMax) override; \
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) override;                      \
  NS_IMETHOD GetMessageId(nsACString& aMessageId) override;              \
  NS_IMETHOD OnStopCopy(nsresult aStatus) override;
