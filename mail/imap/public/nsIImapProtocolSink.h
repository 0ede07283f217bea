// The part of a connection that the main thread calls when the
// connection ends (through a proxy from the connection thread).
#pragma once
#include "nsISupports.h"

#define NS_IIMAPPROTOCOLSINK_IID {0x4244f18e, 0x44c2, 0x49ab, {0xa5, 0xa5, 0xa1, 0x5b, 0xbf, 0x3e, 0x26, 0xa9}}

class nsIImapProtocolSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPPROTOCOLSINK_IID)
  NS_IMETHOD CloseStreams() = 0;
};
