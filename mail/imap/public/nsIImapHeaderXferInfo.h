// The headers a connection hands the folder in one ParseMsgHdrs call: at
// most ten messages, each with its UID, its RFC822.SIZE and the header
// text as the server sent it (CRLF line ends, NULs kept, never cut).
#pragma once
#include "nsISupports.h"

#define NS_IIMAPHEADERINFO_IID {0x4f1d6a7e, 0x2c0b, 0x4e8d, {0x91, 0x3a, 0x6b, 0x52, 0x0e, 0x7c, 0xd4, 0x11}}
#define NS_IIMAPHEADERXFERINFO_IID {0x8a2e51c3, 0x7d94, 0x4b06, {0xa5, 0x1f, 0x3c, 0x68, 0x9e, 0x20, 0x4b, 0x7d}}

class nsIImapHeaderInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPHEADERINFO_IID)
  NS_IMETHOD GetMsgUid(uint32_t* aUid) = 0;
  NS_IMETHOD GetMsgSize(uint32_t* aSize) = 0;
  // Points into the record (valid while it lives); aLength bytes.
  NS_IMETHOD GetMsgHdrs(const char** aHeaders, uint32_t* aLength) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIImapHeaderInfo, NS_IIMAPHEADERINFO_IID)

class nsIImapHeaderXferInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPHEADERXFERINFO_IID)
  NS_IMETHOD GetNumHeaders(int32_t* aCount) = 0;
  NS_IMETHOD GetHeader(int32_t aIndex, nsIImapHeaderInfo** aResult) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIImapHeaderXferInfo, NS_IIMAPHEADERXFERINFO_IID)
