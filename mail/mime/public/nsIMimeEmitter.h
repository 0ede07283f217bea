// What the MIME objects report about a message (headers, attachments,
// body bytes), rendered by one output format into a pipe that feeds the
// MIME stream converter's listener. Emitters are created by contract ID
// NS_MIME_EMITTER_CONTRACTID_PREFIX + format ("text/html", "text/xml",
// "text/plain", "raw").
#pragma once
#include "nsISupports.h"

class nsIURI;
class nsIChannel;
class nsIInputStream;
class nsIOutputStream;
class nsIStreamListener;

#define NS_IMIMEEMITTER_IID {0x4f3c1a52, 0x8d7e, 0x4b19, {0x9a, 0x63, 0x2e, 0x51, 0xc7, 0x08, 0xb4, 0xd1}}
#define NS_MIME_EMITTER_CONTRACTID_PREFIX "@zoduvid.ezu/messenger/mimeemitter;1?type="

class nsIMimeEmitter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMEEMITTER_IID)

  NS_IMETHOD Initialize(nsIURI* aURL, nsIChannel* aChannel, PRInt32 aFormat) = 0;
  NS_IMETHOD Complete() = 0;
  NS_IMETHOD SetPipe(nsIInputStream* aInputStream, nsIOutputStream* aOutStream) = 0;
  NS_IMETHOD SetOutputListener(nsIStreamListener* aListener) = 0;
  NS_IMETHOD GetOutputListener(nsIStreamListener** aListener) = 0;
  NS_IMETHOD StartHeader(PRBool aRootMailHeader, PRBool aHeaderOnly, const char* aMsgID,
                         const char* aOutputCharset) = 0;
  NS_IMETHOD AddHeaderField(const char* aField, const char* aValue) = 0;
  NS_IMETHOD AddAllHeaders(const char* aAllHeaders, PRInt32 aLength) = 0;
  NS_IMETHOD WriteHTMLHeaders() = 0;
  NS_IMETHOD EndHeader() = 0;
  NS_IMETHOD UpdateCharacterSet(const char* aCharset) = 0;
  NS_IMETHOD StartAttachment(const char* aName, const char* aContentType, const char* aUrl,
                             PRBool aIsExternalAttachment) = 0;
  NS_IMETHOD AddAttachmentField(const char* aField, const char* aValue) = 0;
  NS_IMETHOD EndAttachment() = 0;
  NS_IMETHOD EndAllAttachments() = 0;
  NS_IMETHOD StartBody(PRBool aBodyOnly, const char* aMsgID, const char* aOutCharset) = 0;
  NS_IMETHOD WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) = 0;
  NS_IMETHOD EndBody() = 0;
  NS_IMETHOD Write(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) = 0;
  NS_IMETHOD UtilityWrite(const char* aString) = 0;
};

#define NS_DECL_NSIMIMEEMITTER                                                                                   \
  NS_IMETHOD Initialize(nsIURI* aURL, nsIChannel* aChannel, PRInt32 aFormat) override;                          \
  NS_IMETHOD Complete() override;                                                                                \
  NS_IMETHOD SetPipe(nsIInputStream* aInputStream, nsIOutputStream* aOutStream) override;                       \
  NS_IMETHOD SetOutputListener(nsIStreamListener* aListener) override;                                          \
  NS_IMETHOD GetOutputListener(nsIStreamListener** aListener) override;                                         \
  NS_IMETHOD StartHeader(PRBool aRootMailHeader, PRBool aHeaderOnly, const char* aMsgID,                        \
                         const char* aOutputCharset) override;                                                  \
  NS_IMETHOD AddHeaderField(const char* aField, const char* aValue) override;                                   \
  NS_IMETHOD AddAllHeaders(const char* aAllHeaders, PRInt32 aLength) override;                                  \
  NS_IMETHOD WriteHTMLHeaders() override;                                                                        \
  NS_IMETHOD EndHeader() override;                                                                               \
  NS_IMETHOD UpdateCharacterSet(const char* aCharset) override;                                                 \
  NS_IMETHOD StartAttachment(const char* aName, const char* aContentType, const char* aUrl,                     \
                             PRBool aIsExternalAttachment) override;                                            \
  NS_IMETHOD AddAttachmentField(const char* aField, const char* aValue) override;                               \
  NS_IMETHOD EndAttachment() override;                                                                           \
  NS_IMETHOD EndAllAttachments() override;                                                                       \
  NS_IMETHOD StartBody(PRBool aBodyOnly, const char* aMsgID, const char* aOutCharset) override;                 \
  NS_IMETHOD WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) override;                    \
  NS_IMETHOD EndBody() override;                                                                                 \
  NS_IMETHOD Write(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) override;                        \
  NS_IMETHOD UtilityWrite(const char* aString) override;
