// Quoting a message: it is streamed through the MIME converter in a
// quoting mode ("header=quote", "header=quotebody" or "header=only") into
// the caller's stream listener, which receives the decoded text as UTF-8
// (and, when it is a MIME headers listener, the root headers). Main thread.
#pragma once
#include "nsISupports.h"

class nsIChannel;
class nsIStreamListener;
class nsIMsgQuoteListener;

#define NS_MSGQUOTE_CONTRACTID "@zoduvid.ezu/messengercompose/quoting;1"
#define NS_MSGQUOTE_CID {0x1c7abf0c, 0x21f5, 0x11d3, {0x8e, 0xf1, 0x00, 0xa0, 0x24, 0xa7, 0xd1, 0x44}}
#define NS_MSGQUOTELISTENER_CONTRACTID "@zoduvid.ezu/messengercompose/quotinglistener;1"
#define NS_MSGQUOTELISTENER_CID {0x683728ac, 0x88df, 0x11d3, {0x98, 0x9d, 0x00, 0x1f, 0x29, 0x5a, 0x8f, 0x94}}

#define NS_IMSGQUOTE_IID {0xf79b1d55, 0xf546, 0x4ed5, {0x96, 0x5b, 0x4b, 0x5e, 0x7a, 0x3b, 0x28, 0x1e}}
#define NS_IMSGQUOTELISTENER_IID {0x1fe8b3e3, 0x2e41, 0x4fa6, {0x8c, 0x54, 0x2a, 0x1f, 0x44, 0x63, 0x9d, 0x0a}}

class nsIMsgQuote : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGQUOTE_IID)
  // A non-empty aCharset overrides the charsets the message names. A null
  // URI is NS_ERROR_INVALID_ARG.
  NS_IMETHOD QuoteMessage(const char* aMsgURI, PRBool aQuoteHeaders, nsIStreamListener* aListener,
                          const char* aCharset, PRBool aHeadersOnly) = 0;
  NS_IMETHOD GetQuoteListener(nsIMsgQuoteListener** aListener) = 0;
  NS_IMETHOD GetStreamListener(nsIStreamListener** aListener) = 0;
  NS_IMETHOD GetQuoteChannel(nsIChannel** aChannel) = 0;
};

// The URL listener of a quote's stream; it holds its quote weakly.
class nsIMsgQuoteListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGQUOTELISTENER_IID)
  NS_IMETHOD SetMsgQuote(nsIMsgQuote* aQuote) = 0;
  NS_IMETHOD GetMsgQuote(nsIMsgQuote** aQuote) = 0;
};
