// The HTML parser: created by class ID, given a content sink, then fed the
// text. Only "text/html" is understood. Text given with aLastCall false is
// kept until the last call, which parses everything at once.
#pragma once
#include "nsIContentSink.h"

#define NS_IPARSER_IID {0x7d4c0a61, 0x1e38, 0x4b92, {0x8f, 0x05, 0xc2, 0x6a, 0x39, 0xe1, 0x74, 0xbd}}
#define NS_PARSER_CID {0x5f1a9c33, 0x6d20, 0x4e87, {0xa4, 0x3b, 0x0e, 0x91, 0x7c, 0x58, 0xd2, 0x46}}

enum nsDTDMode {
  eDTDMode_unknown = 0,
  eDTDMode_quirks,
  eDTDMode_almost_standards,
  eDTDMode_full_standards,
  eDTDMode_autodetect,
  eDTDMode_fragment
};

class nsIParser : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPARSER_IID)

  NS_IMETHOD SetContentSink(nsIContentSink* aSink) = 0;
  NS_IMETHOD GetContentSink(nsIContentSink** aSink) = 0;
  // aKey is unused and may be null. Fails with NS_ERROR_NOT_INITIALIZED
  // without a sink and NS_ERROR_INVALID_ARG for another type; otherwise
  // returns the first failure of the sink, or NS_OK. The source must stay
  // as it is until the last call returns: the sink may not write into it.
  NS_IMETHOD Parse(const nsAString& aSourceBuffer, void* aKey, const nsACString& aMimeType, PRBool aLastCall,
                   nsDTDMode aMode = eDTDMode_autodetect) = 0;
};
