// A news URL. Declared here because the message display asks a message URL
// whether it is one: an article's attachments then name the article by the
// URL's original spec.
#pragma once

#include "nsISupports.h"

class nsINNTPNewsgroupPost;

typedef int32_t nsNewsAction;

#define NS_INNTPURL_IID {0xdeccf6ad, 0x471c, 0x4f4e, {0x84, 0x24, 0x82, 0x8f, 0x42, 0xed, 0x36, 0x31}}

class nsINntpUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INNTPURL_IID)
  NS_IMETHOD GetMessageToPost(nsINNTPNewsgroupPost** aPost) = 0;
  NS_IMETHOD SetMessageToPost(nsINNTPNewsgroupPost* aPost) = 0;
  NS_IMETHOD GetNewsAction(nsNewsAction* aAction) = 0;
  NS_IMETHOD SetNewsAction(nsNewsAction aAction) = 0;
  NS_IMETHOD GetGetOldMessages(PRBool* aGetOld) = 0;
  NS_IMETHOD SetGetOldMessages(PRBool aGetOld) = 0;
};
