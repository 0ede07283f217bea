// Converters between content types, found by contract ID
// NS_ISTREAMCONVERTER_KEY "?from=" type "&to=" type, and the service that
// finds them.
#pragma once
#include "nsIStreamListener.h"

#define NS_ISTREAMCONVERTER_IID {0x0b6e2c1d, 0x7a43, 0x4f0e, {0x9c, 0x25, 0x61, 0xd8, 0x3b, 0x7e, 0x04, 0xa9}}
#define NS_ISTREAMCONVERTERSERVICE_IID {0x5c1f8e37, 0x24b9, 0x4d6a, {0x8e, 0x10, 0xf3, 0x42, 0x9a, 0x6c, 0xd5, 0x81}}
#define NS_STREAMCONVERTERSERVICE_CONTRACTID "@zoduvid.ezu/streamConverters;1"
#define NS_ISTREAMCONVERTER_KEY "@zoduvid.ezu/streamconv;1"

class nsIInputStream;

class nsIStreamConverter : public nsIStreamListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTREAMCONVERTER_IID)
  // The whole of aFromStream converted at once.
  NS_IMETHOD Convert(nsIInputStream* aFromStream, const char* aFromType, const char* aToType, nsISupports* aCtxt,
                     nsIInputStream** aResult) = 0;
  // Data given to this listener arrives converted at aListener.
  NS_IMETHOD AsyncConvertData(const char* aFromType, const char* aToType, nsIStreamListener* aListener,
                              nsISupports* aCtxt) = 0;
};

class nsIStreamConverterService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTREAMCONVERTERSERVICE_IID)
  NS_IMETHOD CanConvert(const char* aFromType, const char* aToType, PRBool* aResult) = 0;
  NS_IMETHOD Convert(nsIInputStream* aFromStream, const char* aFromType, const char* aToType, nsISupports* aCtxt,
                     nsIInputStream** aResult) = 0;
  // A listener that converts what it is given and passes it to aListener.
  // NS_ERROR_FACTORY_NOT_REGISTERED when no converter handles the pair.
  NS_IMETHOD AsyncConvertData(const char* aFromType, const char* aToType, nsIStreamListener* aListener,
                              nsISupports* aCtxt, nsIStreamListener** aResult) = 0;
};
