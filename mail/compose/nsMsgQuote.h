// Quoting an original into a composition: the message is streamed
// through the MIME converter in a quoting mode; its text arrives here as
// UTF-8, is collected as UTF-16 a bounded chunk at a time (a character
// split between chunks is kept whole), and its root headers come with the
// end of the stream. At the end the session gets the citation prefix, the
// body and the headers. The listener holds the session weakly.
#pragma once
#include <string>
#include "nsCOMPtr.h"
#include "nsIMimeHeaders.h"
#include "nsIMsgQuote.h"
#include "nsIUrlListener.h"
#include "nsIStreamListener.h"
#include "nsIWeakReference.h"
#include "nsMsgComposeReply.h"

class nsIChannel;
class nsIMsgCompose;

// "@zoduvid.ezu/messengercompose/quoting;1": streams one message into a
// quoting listener.
class nsMsgQuote final : public nsIMsgQuote, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  nsMsgQuote() = default;
  NS_IMETHOD QuoteMessage(const char* aMsgURI, PRBool aQuoteHeaders, nsIStreamListener* aListener,
                          const char* aCharset, PRBool aHeadersOnly) override;
  NS_IMETHOD GetQuoteListener(nsIMsgQuoteListener** aListener) override;
  NS_IMETHOD GetStreamListener(nsIStreamListener** aListener) override;
  NS_IMETHOD GetQuoteChannel(nsIChannel** aChannel) override;

 private:
  ~nsMsgQuote() = default;
  nsCOMPtr<nsIMsgQuoteListener> mQuoteListener;
  nsCOMPtr<nsIStreamListener> mStreamListener;
  nsCOMPtr<nsIChannel> mChannel;
};

// "@zoduvid.ezu/messengercompose/quotinglistener;1": the stream's URL
// listener, linked weakly to its quote.
class nsMsgQuoteListener final : public nsIMsgQuoteListener, public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIURLLISTENER
  nsMsgQuoteListener() = default;
  NS_IMETHOD SetMsgQuote(nsIMsgQuote* aQuote) override;
  NS_IMETHOD GetMsgQuote(nsIMsgQuote** aQuote) override;

 private:
  ~nsMsgQuoteListener() = default;
  nsCOMPtr<nsIWeakReference> mQuote;
};

class nsMsgQuotingListener final : public nsIStreamListener, public nsIMimeHeadersListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_IMETHOD OnHeaders(nsIMimeHeaders* aHeaders) override;

  // aPrefix: the citation line and the line feeds around it.
  nsMsgQuotingListener(nsIMsgCompose* aCompose, const nsString& aPrefix, bool aQuoteOriginal, bool aHeadersOnly);

  // Streams aURI through the converter into this listener: the body with
  // the headers shown (aQuoteHeaders) or the body alone.
  nsresult Start(const std::string& aURI, bool aQuoteHeaders, const std::string& aCharset);
  // A ready quote (a selection as HTML) instead of the stream.
  void SetHtmlToQuote(const std::string& aHTML) { mHtmlToQuote = aHTML; }

  // Bytes taken at once from the stream; a character is never split.
  static const uint32_t kChunk = 4096;

 private:
  ~nsMsgQuotingListener() override = default;
  void AppendUTF8(const char* aData, size_t aLength, bool aFinal);

  nsCOMPtr<nsIWeakReference> mCompose;
  nsCOMPtr<nsIMsgQuote> mQuote;
  nsString mPrefix, mBody;
  std::string mPending;  // the start of a character the next chunk ends
  std::string mHtmlToQuote;
  nsReplyOriginal mOriginal;
  bool mHaveHeaders = false;
  bool mQuoteOriginal;
  bool mHeadersOnly;
  bool mDone = false;
};
