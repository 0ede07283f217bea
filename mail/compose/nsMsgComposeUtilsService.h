// The component over the identifier functions of nsMsgCompUtils.
#pragma once
#include "nsIMsgComposeUtils.h"

class nsMsgComposeUtils final : public nsIMsgComposeUtils {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD MimeMakeSeparator(const char* aPrefix, char** aResult) override;
  NS_IMETHOD MsgGenerateMessageId(nsIMsgIdentity* aIdentity, char** aResult) override;
  NS_IMETHOD GetMsgMimeConformToStandard(PRBool* aResult) override;

 private:
  // Private, so an instance can be deleted only from inside the class, as Release does; a stack
  // object or outside delete won't compile.
  ~nsMsgComposeUtils() = default;
};
