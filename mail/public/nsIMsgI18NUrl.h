// The charset questions the message display asks of a message URL.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGI18NURL_IID {0xd2ae08d6, 0x492e, 0x4415, {0x94, 0x3b, 0x27, 0xd7, 0xf8, 0x60, 0x28, 0xc1}}

class nsIMsgI18NUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGI18NURL_IID)
  // The charset of the folder that holds the URL's message.
  NS_IMETHOD GetFolderCharset(nsACString& aCharset) = 0;
  NS_IMETHOD GetFolderCharsetOverride(PRBool* aOverride) = 0;
  // Empty when no override was set.
  NS_IMETHOD GetCharsetOverRide(nsACString& aCharset) = 0;
  NS_IMETHOD SetCharsetOverRide(const nsACString& aCharset) = 0;
};
