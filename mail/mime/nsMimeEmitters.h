// The output emitters: raw body bytes, plain text headers and body, the
// XML description of headers and attachments, and the HTML page.
#pragma once
#include "nsIDateTimeFormat.h"
#include "nsIMsgHeaderSink.h"
#include "nsMimeBaseEmitter.h"

#define NS_HTML_MIME_EMITTER_CID {0xf0a8af16, 0xdcce, 0x11d2, {0xa4, 0x11, 0x00, 0x80, 0x5f, 0x61, 0x3c, 0x79}}
#define NS_XML_MIME_EMITTER_CID {0x977e418f, 0xe392, 0x11d2, {0xa2, 0xac, 0x00, 0xa0, 0x24, 0xa7, 0xd1, 0x44}}
#define NS_RAW_MIME_EMITTER_CID {0xf0a8af16, 0xdcff, 0x11d2, {0xa4, 0x11, 0x00, 0x80, 0x5f, 0x61, 0x3c, 0x79}}
#define NS_PLAIN_MIME_EMITTER_CID {0xe8892265, 0x7653, 0x46c5, {0xa2, 0x90, 0x30, 0x71, 0x46, 0x2c, 0x11, 0x2a}}

// Overrides the body alone; headers and attachments are left to the base class.
class nsMimeRawEmitter final : public nsMimeBaseEmitter {
 public:
  NS_IMETHOD WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) override;
};

// Writes each header as soon as AddHeaderField gets it, so EndHeader has only the dividing empty
// line to add.
class nsMimePlainEmitter final : public nsMimeBaseEmitter {
 public:
  NS_IMETHOD StartHeader(PRBool aRootMailHeader, PRBool aHeaderOnly, const char* aMsgID,
                         const char* aOutputCharset) override;
  NS_IMETHOD AddHeaderField(const char* aField, const char* aValue) override;
  NS_IMETHOD EndHeader() override;
  NS_IMETHOD WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) override;
};

// The order of calls matters, since elements are opened in one and closed in another: StartHeader
// opens the message element and only Complete closes it. Attachments must be started and ended in
// between.
class nsMimeXmlEmitter final : public nsMimeBaseEmitter {
 public:
  NS_IMETHOD Complete() override;
  NS_IMETHOD StartHeader(PRBool aRootMailHeader, PRBool aHeaderOnly, const char* aMsgID,
                         const char* aOutputCharset) override;
  NS_IMETHOD AddHeaderField(const char* aField, const char* aValue) override;
  NS_IMETHOD EndHeader() override;
  NS_IMETHOD StartAttachment(const char* aName, const char* aContentType, const char* aUrl,
                             PRBool aIsExternalAttachment) override;
  NS_IMETHOD AddAttachmentField(const char* aField, const char* aValue) override;
  NS_IMETHOD EndAttachment() override;

 private:
  nsresult WriteXMLHeader(const char* aMsgID);
  nsresult WriteXMLTag(const char* aTagName, const char* aValue);
  bool mXMLHeaderStarted = false;
  // Raised by StartAttachment; serves as the attachment's id and, at the end, as the total.
  int32_t mAttachCount = 0;
};

// Headers and attachments go to the message header sink (the object the
// mail URL holds, else its message window's sink); without one they go
// into the page, as when printing.
class nsMimeHtmlDisplayEmitter final : public nsMimeBaseEmitter {
 public:
  NS_IMETHOD EndHeader() override;
  NS_IMETHOD EndAllAttachments() override;
  NS_IMETHOD WriteHTMLHeaders() override;
  NS_IMETHOD StartAttachment(const char* aName, const char* aContentType, const char* aUrl,
                             PRBool aIsExternalAttachment) override;
  NS_IMETHOD AddAttachmentField(const char* aField, const char* aValue) override;
  NS_IMETHOD EndAttachment() override;
  NS_IMETHOD WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) override;
  NS_IMETHOD EndBody() override;

 private:
  nsIMsgHeaderSink* HeaderSink();
  // More than a test: HeaderSink may look up the sink and store it. With mDocHeader unset no
  // lookup is made.
  bool BroadcastHeaders() { return mDocHeader && HeaderSink(); }
  nsresult SendHeaders(nsIMsgHeaderSink* aSink, int32_t aViewMode, bool aFromNewsgroup);

  // True until the first attachment is drawn in the page; later ones get a rule above them.
  bool mFirst = true;
  // Set anew by each StartAttachment; while true, AddAttachmentField and EndAttachment write
  // nothing.
  bool mSkipAttachment = false;
  std::string DisplayDate(const char* aValue);

  // Filled by HeaderSink on demand and null until then, so read it directly only after that call
  // has succeeded.
  nsCOMPtr<nsIMsgHeaderSink> mHeaderSink;
  // Made by the first DisplayDate call that needs it, then reused.
  nsCOMPtr<nsIDateTimeFormat> mDateFormatter;
};
