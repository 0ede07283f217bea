/*
 * Turns a message's headers, body and attachments into raw bytes, plain text, an XML description
 * or an HTML page. Body bytes go straight to Write, while header and attachment text passes
 * through EscapeHTML before it enters XML or HTML. The HTML emitter looks for a header sink: if
 * there is one, it packs the headers of mHeaderArray into a SinkHeaderList and reports attachments
 * by call; otherwise the base class writes the headers. StartAttachment decides where an
 * attachment goes, and the field and end calls after it follow that choice through
 * mSkipAttachment.
 */
#include "nsMimeEmitters.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <prtime.h>

#include "mimebridge.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsINntpUrl.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsMailDate.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsMsgUtils.h"

// Copies the escaped text and frees the buffer, so callers have nothing to release. Null input
// gives an empty string, and so does a null result: text that could not be escaped is dropped, not
// written as it came.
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

// A null name or value is skipped, but an empty value still gets its line. Subject with the value
// Hello becomes "Subject:", a tab and "Hello".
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

// Writes one field as a header element, its name in upper case and without white space: "Reply To"
// gives the field REPLYTO, and the tag as given is the fallback label. A null or empty value
// writes nothing and still succeeds.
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

// The count is raised before it is written, so attachments get the ids 1, 2, 3, and after the last
// one it is the total that Complete reports. The file name is the first field, left out when null
// or empty.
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

// The total is known only once the attachments are done. The closing tag matches the message
// element that WriteXMLHeader left open.
NS_IMETHODIMP nsMimeXmlEmitter::Complete() {
  char buf[64];
  snprintf(buf, sizeof buf, "<mailattachcount>%d</mailattachcount>", mAttachCount);
  UtilityWrite(buf);
  UtilityWrite("</message>");
  return nsMimeBaseEmitter::Complete();
}

// ---- HTML

nsIMsgHeaderSink* nsMimeHtmlDisplayEmitter::HeaderSink() {
  // A sink once found is kept; while there is none, each call asks again, so a later call may
  // succeed. The pointer returned is borrowed: the emitter holds the reference.
  if (!mHeaderSink && mChannel) {
    nsCOMPtr<nsIURI> uri;
    mChannel->GetURI(getter_AddRefs(uri));
    mHeaderSink = dont_AddRef(MimeHeaderSinkForUrl(uri));
  }
  return mHeaderSink;
}

// Both lists are compared by exact match, so the caller must pass a lower-case name. SendHeaders
// lowers the names from the preference too.
static bool IsShownHeader(const std::string& aLowerName, const std::vector<std::string>& aExtra) {
  static const char* const kShown[] = {"to",         "from",    "cc",         "newsgroups",   "bcc",
                                       "followup-to", "reply-to", "subject",   "organization", "user-agent",
                                       "content-base", "sender",  "date",       "x-mailer",     "content-type",
                                       "message-id", "x-newsreader", "x-mimeole", "references", "in-reply-to"};
  for (const char* h : kShown)
    if (aLowerName == h) return true;
  for (const auto& e : aExtra)
    if (aLowerName == e) return true;
  return false;
}

// A date of today shows as its time only, any other as short date and
// time; never seconds. Unparsable dates stay as they are.
std::string nsMimeHtmlDisplayEmitter::DisplayDate(const char* aValue) {
  PRTime when = 0;
  if (TW_ParseDateTime(aValue, PR_FALSE, &when) != PR_SUCCESS) return aValue;
  if (!mDateFormatter) mDateFormatter = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
  if (!mDateFormatter) return aValue;
  // PRTime counts microseconds and time_t seconds: 1700000000500000 becomes 1700000000.
  time_t then = static_cast<time_t>(when / PR_USEC_PER_SEC);
  time_t now = time(nullptr);
  struct tm thenTm, nowTm;
  localtime_r(&then, &thenTm);
  localtime_r(&now, &nowTm);
  // Compared in local time. The year is needed beside the day of the year, or the same day last
  // year would count as today.
  bool today = thenTm.tm_year == nowTm.tm_year && thenTm.tm_yday == nowTm.tm_yday;
  nsAutoString text;
  if (NS_FAILED(mDateFormatter->FormatTime(nullptr, today ? kDateFormatNone : kDateFormatShort, kTimeFormatNoSeconds,
                                           then, text)) ||
      text.IsEmpty())
    return aValue;
  nsAutoCString utf8;
  CopyUTF16toUTF8(text, utf8);
  return utf8.get();
}

namespace {

class SinkHeaderList;

// One name or value of a sink's header list, boxed where the list keeps
// it; its references are the list's.
class SinkHeaderString final : public nsISupportsCString {
 public:
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override {
    return tw::QueryInterfaceList<SinkHeaderString, nsISupportsCString, nsISupportsPrimitive>(this, aIID,
                                                                                             aInstancePtr);
  }
  NS_IMETHOD_(nsrefcnt) AddRef() override;
  NS_IMETHOD_(nsrefcnt) Release() override;
  NS_IMETHOD GetType(uint16_t* aType) override {
    NS_ENSURE_ARG_POINTER(aType);
    *aType = TYPE_CSTRING;
    return NS_OK;
  }
  NS_IMETHOD GetData(nsACString& aData) override {
    // The flag decides, not the replacement's length, so a string set to empty data reads back as
    // empty and not as the original text.
    if (mReplaced)
      aData = mReplacement;
    else
      aData.assign(mText);
    return NS_OK;
  }
  NS_IMETHOD SetData(const nsACString& aData) override {
    mReplacement = aData;
    mReplaced = true;
    return NS_OK;
  }
  NS_IMETHOD ToString(char** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    nsCString data;
    GetData(data);
    *aResult = ToNewCString(data);
    return NS_OK;
  }

  // A plain pointer: the string lives inside the list, so a counted one would keep the list alive
  // for ever.
  SinkHeaderList* mList = nullptr;
  std::string_view mText;
  bool mReplaced = false;
  nsCString mReplacement;
};

// Walks the names or the values of a list.
class SinkHeaderEnumerator final : public nsISimpleEnumerator {
 public:
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override {
    return tw::QueryInterfaceList<SinkHeaderEnumerator, nsISimpleEnumerator>(this, aIID, aInstancePtr);
  }
  NS_IMETHOD_(nsrefcnt) AddRef() override;
  NS_IMETHOD_(nsrefcnt) Release() override;
  NS_IMETHOD HasMoreElements(PRBool* aResult) override;
  NS_IMETHOD GetNext(nsISupports** aResult) override;

  SinkHeaderList* mList = nullptr;
  size_t mFirst = 0;  // 0 names, 1 values
  // Counts headers, not strings. Nothing sets it back, so an enumerator can be walked only once.
  size_t mNext = 0;
};

// The headers one call hands to a header sink: their text copied into
// one buffer, the boxed strings and both enumerators kept beside it, so
// a message's headers cost a few allocations, not two per header.
class SinkHeaderList {
 public:
  // The views are cut from the member mText, not from the argument, because a move may leave short
  // text at another address. For From and a@b the spans are (0, 4) and (4, 3), which become
  // strings 0 and 1. Neither the text nor the vector changes size afterwards, so views and
  // pointers into them stay valid.
  SinkHeaderList(std::string aText, const std::vector<std::pair<size_t, size_t>>& aSpans)
      : mText(std::move(aText)), mStrings(aSpans.size()) {
    for (size_t i = 0; i < aSpans.size(); ++i) {
      mStrings[i].mList = this;
      mStrings[i].mText = std::string_view(mText).substr(aSpans[i].first, aSpans[i].second);
    }
    mNames.mList = mValues.mList = this;
    mValues.mFirst = 1;
  }
  nsrefcnt AddRef() { return ++mRefCnt; }
  // The last reference to go, whether on a string or an enumerator, frees everything. The count is
  // set to 1 before the delete so that an AddRef and Release pair during destruction cannot reach
  // zero and delete again.
  nsrefcnt Release() {
    nsrefcnt count = --mRefCnt;
    if (count == 0) {
      mRefCnt = 1;
      delete this;
    }
    return count;
  }
  // Names and values alternate.
  size_t Count() const { return mStrings.size() / 2; }
  SinkHeaderString* String(size_t aIndex) { return &mStrings[aIndex]; }
  SinkHeaderEnumerator* Names() { return &mNames; }
  SinkHeaderEnumerator* Values() { return &mValues; }

 private:
  nsAutoRefCnt mRefCnt;
  // Keep this declared before mStrings: members are destroyed in reverse order, so the text
  // outlives the views into it.
  const std::string mText;
  std::vector<SinkHeaderString> mStrings;
  SinkHeaderEnumerator mNames, mValues;
};

// References to the parts are counted on the list, so a sink that keeps a single string keeps the
// whole buffer and both enumerators.
NS_IMETHODIMP_(nsrefcnt) SinkHeaderString::AddRef() { return mList->AddRef(); }
NS_IMETHODIMP_(nsrefcnt) SinkHeaderString::Release() { return mList->Release(); }
NS_IMETHODIMP_(nsrefcnt) SinkHeaderEnumerator::AddRef() { return mList->AddRef(); }
NS_IMETHODIMP_(nsrefcnt) SinkHeaderEnumerator::Release() { return mList->Release(); }

NS_IMETHODIMP SinkHeaderEnumerator::HasMoreElements(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mNext < mList->Count();
  return NS_OK;
}

NS_IMETHODIMP SinkHeaderEnumerator::GetNext(nsISupports** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (mNext >= mList->Count()) return NS_ERROR_FAILURE;
  // Names have even indexes and values odd ones: for the second header, with mNext at 1, the names
  // give string 2 and the values string 3. The reference added next belongs to the caller.
  nsISupportsCString* item = mList->String(2 * mNext++ + mFirst);
  item->AddRef();
  *aResult = item;
  return NS_OK;
}

}  // namespace

nsresult nsMimeHtmlDisplayEmitter::SendHeaders(nsIMsgHeaderSink* aSink, int32_t aViewMode, bool aFromNewsgroup) {
  std::vector<std::string> extra;
  PRBool originalDate = false;
  // Every header goes to the sink in the filter mode and with all headers
  // shown: the extra shown headers matter only otherwise.
  const bool allHeaders = aViewMode == 2 || mFormat == nsMimeOutput_nsMimeMessageFilterSniffer;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) {
    if (NS_FAILED(prefs->GetBoolPref("mailnews.display.original_date", &originalDate))) originalDate = false;
    char* list = nullptr;
    if (!allHeaders && NS_SUCCEEDED(prefs->GetCharPref("mailnews.headers.extraExpandedHeaders", &list)) && list) {
      std::string word;
      // The loop also visits the terminating null, so the last word is stored like those before
      // it. "List-Id  X-Foo" gives list-id and x-foo; the empty word between the two spaces is
      // dropped.
      for (const char* p = list;; ++p) {
        if (*p && *p != ' ') {
          word += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
          continue;
        }
        if (!word.empty()) extra.push_back(word);
        word.clear();
        if (!*p) break;
      }
      NS_Free(list);
    }
  }
  // Offset and length in the text of each name and value, in turn.
  std::string text;
  std::vector<std::pair<size_t, size_t>> spans;
  size_t size = 0;
  // Only an estimate, since skipped headers and rewritten dates change the size. Growth does no
  // harm, as the spans hold offsets and not pointers.
  for (const auto& h : mHeaderArray) size += h.name.size() + h.value.size();
  text.reserve(size);
  spans.reserve(2 * mHeaderArray.size());
  auto add = [&](std::string_view aPiece) {
    spans.emplace_back(text.size(), aPiece.size());
    text.append(aPiece);
  };
  std::string lower;
  for (const auto& h : mHeaderArray) {
    // Name and value are skipped together, which keeps the alternating order that the enumerators
    // rely on.
    if (h.name.empty() || h.value.empty()) continue;
    if (!allHeaders) {
      lower = h.name;
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (!IsShownHeader(lower, extra)) continue;
    }
    add(h.name);
    if (!originalDate && !strcasecmp(h.name.c_str(), "date"))
      add(DisplayDate(h.value.c_str()));
    else
      add(h.value);
  }
  MIME_LOG(PR_LOG_DEBUG, ("(%p) %u headers to the header sink", this, static_cast<unsigned>(spans.size() / 2)));
  SinkHeaderList* headers = new (std::nothrow) SinkHeaderList(std::move(text), spans);
  if (!headers) return NS_ERROR_OUT_OF_MEMORY;
  // A new list has no references yet; these two pointers take the first ones. When they go out of
  // scope the list is freed, unless the sink kept a part of it.
  nsCOMPtr<nsISimpleEnumerator> nameList = headers->Names();
  nsCOMPtr<nsISimpleEnumerator> valueList = headers->Values();
  return aSink->ProcessHeaders(nameList, valueList, aFromNewsgroup);
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::EndHeader() {
  // The page is opened only when mDocHeader is set, and not in the filter mode. The body tag has
  // to be out before WriteHTMLHeaders, which may put the headers into the page.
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
  if (mFormat == nsMimeOutput_nsMimeMessagePrintOutput) return nsMimeBaseEmitter::WriteHTMLHeaders();
  // BroadcastHeaders also stores the sink in mHeaderSink, which the SendHeaders call below relies
  // on.
  if (!BroadcastHeaders()) {
    // With no sink, the print format makes StartAttachment draw attachments in the page instead of
    // dropping them. The change lasts, so later calls take the early return above.
    if (mFormat == nsMimeOutput_nsMimeMessageBodyDisplay) mFormat = nsMimeOutput_nsMimeMessagePrintOutput;
    return nsMimeBaseEmitter::WriteHTMLHeaders();
  }
  mFirstHeaders = false;
  bool fromNewsgroup = false;
  for (const auto& h : mHeaderArray)
    if (!strcasecmp(h.name.c_str(), "Newsgroups")) fromNewsgroup = true;
  // The view mode as this emitter read it when it was made.
  return SendHeaders(mHeaderSink, mHeaderDisplayType, fromNewsgroup);
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::StartAttachment(const char* aName, const char* aContentType, const char* aUrl,
                                                        PRBool aIsExternalAttachment) {
  // The sink gets the whole attachment in one call; the flag silences the AddAttachmentField and
  // EndAttachment calls that follow.
  if (nsIMsgHeaderSink* sink = HeaderSink()) {
    mSkipAttachment = true;
    nsAutoCString uri;
    if (nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(mURL)) {
      // An article is named by the URI it was opened with.
      nsCOMPtr<nsINntpUrl> newsUrl = do_QueryInterface(mURL);
      if (newsUrl)
        msgUrl->GetOriginalSpec(uri);
      else
        msgUrl->GetUri(uri);
    }
    // The sink takes the name as UTF-16. The converter also decodes encoded words in it; without a
    // converter the name is only converted from UTF-8 and encoded words stay as they are.
    nsAutoString name;
    if (mUnicodeConverter)
      mUnicodeConverter->DecodeMimeHeaderToUnicode(aName ? aName : "", nullptr, false, true, name);
    else
      CopyUTF8toUTF16(nsDependentCString(aName ? aName : ""), name);
    return sink->HandleAttachment(aContentType ? aContentType : "", aUrl ? aUrl : "", name.get(), uri.get(),
                                  aIsExternalAttachment);
  }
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
  // The rule separates attachments, so none is drawn above the first. The inner table opened below
  // stays open for the field rows until EndAttachment closes it.
  if (!mFirst) UtilityWrite("<hr width=\"90%\" size=4>");
  mFirst = false;
  UtilityWrite("<center><table border><tr><td>");
  UtilityWrite("<div align=right class=\"headerdisplayname\" style=\"display:inline;\">");
  // A printed attachment name is message text.
  UtilityWrite(EscapeHTML(aName).c_str());
  UtilityWrite("</div></td><td><table border=0>");
  return NS_OK;
}

// Adds a row to the table StartAttachment opened, so it depends on the flag that call left. An
// empty value gives no row.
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

// The sink hears of the end even when the closing tags could not be written; the status returned
// is that of the writing alone.
NS_IMETHODIMP nsMimeHtmlDisplayEmitter::EndBody() {
  nsresult rv = NS_OK;
  if (mFormat != nsMimeOutput_nsMimeMessageFilterSniffer) {
    rv = UtilityWriteCRLF("</body>");
    if (NS_SUCCEEDED(rv)) rv = UtilityWriteCRLF("</html>");
  }
  if (nsIMsgHeaderSink* sink = HeaderSink()) {
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mURL);
    sink->OnEndMsgDownload(mailUrl);
  }
  return rv;
}

NS_IMETHODIMP nsMimeHtmlDisplayEmitter::EndAllAttachments() {
  if (nsIMsgHeaderSink* sink = HeaderSink()) return sink->OnEndAllAttachments();
  return NS_OK;
}
