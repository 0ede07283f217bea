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
#include "nsIStreamListener.h"
#include "nsIWeakReference.h"
#include "nsMsgComposeReply.h"

class nsIMsgCompose;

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
  nsString mPrefix, mBody;
  std::string mPending;  // the start of a character the next chunk ends
  std::string mHtmlToQuote;
  nsReplyOriginal mOriginal;
  bool mHaveHeaders = false;
  bool mQuoteOriginal;
  bool mHeadersOnly;
  bool mDone = false;
};
