// Line reading. A line ends at LF, CRLF or a lone CR; the end is not part
// of aLine. *aMore is false once the stream is exhausted (aLine then holds
// the last, unterminated text, possibly empty).
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ILINEINPUTSTREAM_IID {0xd20d11b9, 0xb900, 0x41f8, {0xb7, 0x9b, 0x36, 0x79, 0x64, 0x61, 0xe6, 0x78}}

class nsILineInputStream : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILINEINPUTSTREAM_IID)
  NS_IMETHOD ReadLine(nsACString& aLine, PRBool* aMore) = 0;
};
#define NS_DECL_NSILINEINPUTSTREAM NS_IMETHOD ReadLine(nsACString& aLine, PRBool* aMore) override;
