// "pop3://user@host:port[/?check]" and "pop://...?uidl=" URLs.
#pragma once
#include "nsCOMPtr.h"
#include "nsIPop3Sink.h"
#include "nsIPop3URL.h"
#include "nsMsgMailNewsUrl.h"
#include "nsStringAPI.h"

#define NS_POP3URL_CID {0xea1b0a11, 0xe6f4, 0x11d2, {0x80, 0x70, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}

class nsPop3URL final : public nsMsgMailNewsUrl, public nsIPop3URL {
 public:
  // Both bases derive from nsISupports, so the class declares its own overrides, which forward to
  // the one count in nsMsgMailNewsUrl.
  NS_DECL_ISUPPORTS_INHERITED
  nsPop3URL() = default;
  NS_IMETHOD GetPop3Sink(nsIPop3Sink** aSink) override;
  NS_IMETHOD SetPop3Sink(nsIPop3Sink* aSink) override;
  NS_IMETHOD GetMessageUri(char** aUri) override;
  NS_IMETHOD SetMessageUri(const char* aUri) override;

 private:
  // Private, so the object must live on the heap and end through Release.
  ~nsPop3URL() override = default;
  // An owning reference: the sink lives at least as long as this URL holds it.
  nsCOMPtr<nsIPop3Sink> mSink;
  nsCString mMessageUri;
};
