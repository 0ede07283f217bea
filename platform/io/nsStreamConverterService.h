// Finds a stream converter for a pair of content types: the converter
// registered for exactly that pair, else one for "*/*" from that type.
#pragma once
#include "nsIStreamConverter.h"

class nsStreamConverterService final : public nsIStreamConverterService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CanConvert(const char* aFromType, const char* aToType, PRBool* aResult) override;
  NS_IMETHOD Convert(nsIInputStream* aFromStream, const char* aFromType, const char* aToType, nsISupports* aCtxt,
                     nsIInputStream** aResult) override;
  NS_IMETHOD AsyncConvertData(const char* aFromType, const char* aToType, nsIStreamListener* aListener,
                              nsISupports* aCtxt, nsIStreamListener** aResult) override;
  nsStreamConverterService() = default;

 private:
  ~nsStreamConverterService() = default;
  nsresult Find(const char* aFromType, const char* aToType, nsIStreamConverter** aResult);
};
