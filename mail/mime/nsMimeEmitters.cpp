#include "nsMimeEmitters.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "nsMemory.h"
#include "nsMsgUtils.h"

static std::string EscapeHTML(const char* s) {
  char* e = MsgEscapeHTML(s ? s : "");
  std::string r = e ? e : "";
  NS_Free(e);
  return r;
}

// ---- raw

NS_IMETHODIMP nsMimeRawEmitter::WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) {
  return Write(aBuf, aSize, aAmountWritten);
}

// ---- plain

NS_IMETHODIMP nsMimePlainEmitter::StartHeader(PRBool aRootMailHeader, PRBool, const char*, const char*) {
  mDocHeader = aRootMailHeader;
  return NS_OK;
}

NS_IMETHODIMP nsMimePlainEmitter::AddHeaderField(const char* aField, const char* aValue) {
  if (!aField || !aValue) return NS_OK;
  std::string line = std::string(aField) + ":\t" + aValue;
  return UtilityWriteCRLF(line.c_str());
}

NS_IMETHODIMP nsMimePlainEmitter::EndHeader() { return UtilityWriteCRLF(""); }

NS_IMETHODIMP nsMimePlainEmitter::WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) {
  return Write(aBuf, aSize, aAmountWritten);
}

// ---- XML

nsresult nsMimeXmlEmitter::WriteXMLHeader(const char* aMsgID) {
  std::string id = EscapeHTML(aMsgID && *aMsgID ? aMsgID : "none");
  UtilityWrite("<?xml version=\"1.0\"?>");
  UtilityWriteCRLF("<?xml-stylesheet href=\"chrome://messagebody/skin/messageBody.css\" type=\"text/css\"?>");
  UtilityWrite("<message id=\"");
  UtilityWrite(id.c_str());
  UtilityWrite("\">");
  mXMLHeaderStarted = true;
  return NS_OK;
}

nsresult nsMimeXmlEmitter::WriteXMLTag(const char* aTagName, const char* aValue) {
  if (!aValue || !*aValue) return NS_OK;
  std::string name;
  for (const char* p = aTagName; *p; ++p)
    if (!isspace(static_cast<unsigned char>(*p))) name += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  // The field name and its label come from the message: escaped as
  // attribute and text.
  UtilityWrite("<header field=\"");
  UtilityWrite(EscapeHTML(name.c_str()).c_str());
  UtilityWrite("\">");
  UtilityWrite("<headerdisplayname>");
  std::string label = LocalizeHeaderName(name.c_str(), aTagName);
  if (label.empty()) label = aTagName;
  UtilityWrite(EscapeHTML(label.c_str()).c_str());
  UtilityWrite(": ");
  UtilityWrite("</headerdisplayname>");
  UtilityWrite(EscapeHTML(aValue).c_str());
  UtilityWrite("</header>");
  return NS_OK;
}

NS_IMETHODIMP nsMimeXmlEmitter::StartHeader(PRBool aRootMailHeader, PRBool, const char* aMsgID, const char*) {
  mDocHeader = aRootMailHeader;
  WriteXMLHeader(aMsgID);
  UtilityWrite("<mailheader>");
  return NS_OK;
}

NS_IMETHODIMP nsMimeXmlEmitter::AddHeaderField(const char* aField, const char* aValue) {
  if (!aField || !aValue) return NS_OK;
  return WriteXMLTag(aField, aValue);
}

NS_IMETHODIMP nsMimeXmlEmitter::EndHeader() { return UtilityWrite("</mailheader>"); }

NS_IMETHODIMP nsMimeXmlEmitter::StartAttachment(const char* aName, const char*, const char*, PRBool) {
  char buf[64];
  ++mAttachCount;
  snprintf(buf, sizeof buf, "<mailattachment id=\"%d\">", mAttachCount);
  UtilityWrite(buf);
  return AddAttachmentField("FILENAME", aName);
}

NS_IMETHODIMP nsMimeXmlEmitter::AddAttachmentField(const char* aField, const char* aValue) {
  return WriteXMLTag(aField, aValue);
}

NS_IMETHODIMP nsMimeXmlEmitter::EndAttachment() { return UtilityWrite("</mailattachment>"); }

NS_IMETHODIMP nsMimeXmlEmitter::Complete() {
  char buf[64];
  snprintf(buf, sizeof buf, "<mailattachcount>%d</mailattachcount>", mAttachCount);
  UtilityWrite(buf);
  UtilityWrite("</message>");
  return nsMimeBaseEmitter::Complete();
}

// ---- HTML

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::EndHeader() {
  if (mDocHeader && mFormat != nsMimeOutput_nsMimeMessageFilterSniffer) {
    UtilityWriteCRLF("<html>");
    UtilityWriteCRLF("<head>");
    if (const char* subject = GetHeaderValue("Subject")) {
      std::string title = "<title>" + EscapeHTML(subject) + "</title>";
      UtilityWriteCRLF(title.c_str());
    }
    UtilityWriteCRLF("<link rel=\"important stylesheet\" href=\"chrome://messagebody/skin/messageBody.css\">");
    UtilityWriteCRLF("</head>");
    UtilityWriteCRLF("<body>");
  }
  return WriteHTMLHeaders();
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::WriteHTMLHeaders() {
  if (mFormat == nsMimeOutput_nsMimeMessageBodyDisplay) mFormat = nsMimeOutput_nsMimeMessagePrintOutput;
  return nsMimeBaseEmitter::WriteHTMLHeaders();
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::StartAttachment(const char* aName, const char* aContentType, const char*,
                                                        PRBool) {
  if (mFormat != nsMimeOutput_nsMimeMessagePrintOutput) {
    mSkipAttachment = true;
    return NS_OK;
  }
  mSkipAttachment = false;
  if (aContentType && (!strcmp(aContentType, "application/x-pkcs7-mime") ||
                       !strcmp(aContentType, "application/x-pkcs7-signature") || !strcmp(aContentType, "text/x-vcard"))) {
    mSkipAttachment = true;
    return NS_OK;
  }
  if (!mFirst) UtilityWrite("<hr width=\"90%\" size=4>");
  mFirst = false;
  UtilityWrite("<center><table border><tr><td>");
  UtilityWrite("<div align=right class=\"headerdisplayname\" style=\"display:inline;\">");
  // A printed attachment name is message text.
  UtilityWrite(EscapeHTML(aName).c_str());
  UtilityWrite("</div></td><td><table border=0>");
  return NS_OK;
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::AddAttachmentField(const char* aField, const char* aValue) {
  if (mSkipAttachment || !aValue || !*aValue || !aField || !strcmp(aField, "X-Divovid-PartURL")) return NS_OK;
  UtilityWrite("<tr><td><div align=right class=\"headerdisplayname\" style=\"display:inline;\">");
  UtilityWrite(EscapeHTML(aField).c_str());
  UtilityWrite(":</div></td><td>");
  UtilityWrite(EscapeHTML(aValue).c_str());
  UtilityWrite("</td></tr>");
  return NS_OK;
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::EndAttachment() {
  if (mSkipAttachment) return NS_OK;
  if (mFormat == nsMimeOutput_nsMimeMessagePrintOutput) UtilityWrite("</table></td></tr></table></center><br>");
  return NS_OK;
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) {
  return Write(aBuf, aSize, aAmountWritten);
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::EndBody() {
  if (mFormat != nsMimeOutput_nsMimeMessageFilterSniffer) {
    UtilityWriteCRLF("</body>");
    UtilityWriteCRLF("</html>");
  }
  return NS_OK;
}
