// A mailto: URL taken apart into the values a new message starts with.
// Out strings are NS_Alloc'ed copies.
#pragma once
#include "nsISupports.h"

#define NS_IMAILTOURL_IID {0x3b7d94a0, 0x6c2e, 0x4f1a, {0x9e, 0x55, 0x21, 0x8a, 0xc4, 0x07, 0xd3, 0x6b}}
#define NS_MAILTOURL_CID {0x05bab5e7, 0x9c7d, 0x11d3, {0x98, 0xa3, 0x00, 0x10, 0x83, 0x01, 0x0e, 0x9b}}
#define NS_MAILTOURL_CONTRACTID "@zoduvid.ezu/messengercompose/mailtourl;1"

class nsIMailtoUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAILTOURL_IID)
  // aFormat: 0, or 1 when an HTML body was given.
  NS_IMETHOD GetMessageContents(char** aToPart, char** aCcPart, char** aBccPart, char** aSubjectPart,
                                char** aBodyPart, char** aHtmlPart, char** aReferencePart, char** aNewsgroupPart,
                                PRInt32* aFormat) = 0;
  NS_IMETHOD GetFromPart(char** aResult) = 0;
  NS_IMETHOD GetFollowUpToPart(char** aResult) = 0;
  NS_IMETHOD GetOrganizationPart(char** aResult) = 0;
  NS_IMETHOD GetReplyToPart(char** aResult) = 0;
  NS_IMETHOD GetPriorityPart(char** aResult) = 0;
  NS_IMETHOD GetNewsHostPart(char** aResult) = 0;
};
