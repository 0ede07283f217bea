// The identifiers of outgoing messages offered to other components
// ("@zoduvid.ezu/messengercompose/computils;1"). Out strings are
// NS_Alloc'ed.
#pragma once
#include "nsISupports.h"

#define NS_IMSGCOMPOSEUTILS_IID {0x00b4569a, 0x077e, 0x4236, {0xb9, 0x93, 0x98, 0x0f, 0xd8, 0x2b, 0xb9, 0x48}}
#define NS_MSGCOMPUTILS_CID {0xceb0dca2, 0x5e7d, 0x4204, {0x94, 0xd4, 0x2a, 0xb9, 0x25, 0x92, 0x1f, 0xae}}
#define NS_MSGCOMPUTILS_CONTRACTID "@zoduvid.ezu/messengercompose/computils;1"

class nsIMsgIdentity;

class nsIMsgComposeUtils : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSEUTILS_IID)
  // A multipart boundary starting with twelve hyphens and aPrefix.
  NS_IMETHOD MimeMakeSeparator(const char* aPrefix, char** aResult) = 0;
  // "<...@host>", or null (still NS_OK) when the identity gives no valid
  // host.
  NS_IMETHOD MsgGenerateMessageId(nsIMsgIdentity* aIdentity, char** aResult) = 0;
  // Whether header values are RFC 2047-encoded.
  NS_IMETHOD GetMsgMimeConformToStandard(PRBool* aResult) = 0;
};
