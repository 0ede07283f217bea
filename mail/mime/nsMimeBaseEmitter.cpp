#include "nsMimeBaseEmitter.h"

#include <cctype>
#include <cstring>

#include "mimestrings.h"
#include "nsComponentManagerUtils.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

uint32_t nsMimeRebuffer::IncreaseBuffer(const char* aStorePtr, uint32_t aBufSize) {
  if (!aStorePtr || !aBufSize) return GetSize();
  try {
    mBuf.append(aStorePtr, aBufSize);
  } catch (...) {
    mBuf.clear();
    mBuf.shrink_to_fit();
  }
  return GetSize();
}

uint32_t nsMimeRebuffer::ReduceBuffer(uint32_t aNumBytes) {
  if (aNumBytes == 0) return GetSize();
  if (aNumBytes >= mBuf.size()) {
    mBuf.clear();
    mBuf.shrink_to_fit();
  } else {
    mBuf.erase(0, aNumBytes);
  }
  return GetSize();
}

NS_IMPL_ISUPPORTS(nsMimeBaseEmitter, nsIMimeEmitter, nsIInterfaceRequestor)

nsMimeBaseEmitter::nsMimeBaseEmitter() {
  mUnicodeConverter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->GetIntPref("mail.show_headers", &mHeaderDisplayType);
}

nsMimeBaseEmitter::~nsMimeBaseEmitter() { delete mBufferMgr; }

NS_IMETHODIMP nsMimeBaseEmitter::GetInterface(const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  return QueryInterface(aIID, aResult);
}

NS_IMETHODIMP nsMimeBaseEmitter::Initialize(nsIURI* aURL, nsIChannel* aChannel, PRInt32 aFormat) {
  mURL = aURL;
  mChannel = aChannel;
  mFormat = aFormat;
  delete mBufferMgr;
  mBufferMgr = new nsMimeRebuffer();
  mTotalWritten = mTotalRead = 0;
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::Complete() {
  // Flush what the pipe has not taken yet; stop when a round moves
  // nothing, so a listener that takes nothing cannot hang us.
  nsresult rv = NS_OK;
  while (mBufferMgr && mBufferMgr->GetSize() > 0) {
    uint32_t before = mBufferMgr->GetSize();
    uint32_t written = 0;
    rv = Write("", 0, &written);
    if (NS_FAILED(rv) || mBufferMgr->GetSize() >= before) break;
  }
  if (mOutListener && mInputStream) {
    uint32_t avail = 0;
    if (NS_SUCCEEDED(mInputStream->Available(&avail)) && avail > 0)
      mOutListener->OnDataAvailable(mChannel, mURL, mInputStream, 0, avail);
  }
  if (mBufferMgr && mBufferMgr->GetSize() > 0) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::SetPipe(nsIInputStream* aInputStream, nsIOutputStream* aOutStream) {
  mInputStream = aInputStream;
  mOutStream = aOutStream;
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::SetOutputListener(nsIStreamListener* aListener) {
  mOutListener = aListener;
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::GetOutputListener(nsIStreamListener** aListener) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aListener = mOutListener);
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::StartHeader(PRBool aRootMailHeader, PRBool, const char*, const char* aOutputCharset) {
  mDocHeader = aRootMailHeader;
  if (!mDocHeader) {
    mEmbeddedHeaderArray.clear();
  } else {
    UpdateCharacterSet(aOutputCharset);
  }
  mCharset = aOutputCharset ? aOutputCharset : "";
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::AddHeaderField(const char* aField, const char* aValue) {
  if (!aField || !aValue) return NS_OK;
  CurrentHeaders().push_back({aField, aValue});
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::AddAllHeaders(const char*, PRInt32) {
  // The headers object reaches the mail URL through SetMimeHeaders once
  // the mail URL interface exists; nothing to hand it to before.
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::EndHeader() { return NS_OK; }

NS_IMETHODIMP nsMimeBaseEmitter::UpdateCharacterSet(const char* aCharset) {
  if (!aCharset || !strcasecmp(aCharset, "US-ASCII") || !strcasecmp(aCharset, "ISO-8859-1") ||
      !strcasecmp(aCharset, "UTF-8") || !mChannel)
    return NS_OK;
  nsAutoCString contentType;
  if (NS_FAILED(mChannel->GetContentType(contentType)) || contentType.IsEmpty()) return NS_OK;
  std::string ct = contentType.get();
  std::string lower = ct;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t cs = lower.find("charset=");
  if (cs == std::string::npos) return NS_OK;
  // Cut at the last space or ';' before "charset=".
  size_t cut = ct.find_last_of(" ;", cs);
  if (cut != std::string::npos) ct.erase(cut);
  mChannel->SetContentType(nsDependentCString(ct.c_str()));
  mChannel->SetContentCharset(nsDependentCString(aCharset));
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::StartAttachment(const char* aName, const char* aContentType, const char* aUrl,
                                                 PRBool aIsExternalAttachment) {
  attachmentInfoType info;
  info.displayName = aName ? aName : "";
  info.contentType = aContentType ? aContentType : "";
  info.urlSpec = aUrl ? aUrl : "";
  info.isExternalAttachment = aIsExternalAttachment;
  mAttachArray.push_back(std::move(info));
  mCurrentAttachment = &mAttachArray.back();
  ++mAttachCount;
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::AddAttachmentField(const char*, const char*) { return NS_OK; }
NS_IMETHODIMP nsMimeBaseEmitter::EndAttachment() {
  mCurrentAttachment = nullptr;
  return NS_OK;
}
NS_IMETHODIMP nsMimeBaseEmitter::EndAllAttachments() { return NS_OK; }
NS_IMETHODIMP nsMimeBaseEmitter::StartBody(PRBool, const char*, const char*) { return NS_OK; }
NS_IMETHODIMP nsMimeBaseEmitter::WriteBody(const char*, PRUint32, PRUint32* aAmountWritten) {
  if (aAmountWritten) *aAmountWritten = 0;
  return NS_OK;
}
NS_IMETHODIMP nsMimeBaseEmitter::EndBody() { return NS_OK; }

nsresult nsMimeBaseEmitter::WriteHelper(const char* aBuf, uint32_t aCount, uint32_t* aCountWritten) {
  *aCountWritten = 0;
  if (!mOutStream) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = mOutStream->Write(aBuf, aCount, aCountWritten);
  if (rv == NS_BASE_STREAM_WOULD_BLOCK) {
    uint32_t avail = 0;
    if (mInputStream && NS_SUCCEEDED(mInputStream->Available(&avail)) && avail > 0 && mOutListener) {
      mOutListener->OnDataAvailable(mChannel, mURL, mInputStream, 0, avail);
      rv = mOutStream->Write(aBuf, aCount, aCountWritten);
    }
  }
  if (rv == NS_BASE_STREAM_WOULD_BLOCK) {
    *aCountWritten = 0;
    rv = NS_OK;  // the rest waits in the rebuffer
  }
  return rv;
}

NS_IMETHODIMP nsMimeBaseEmitter::Write(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) {
  if (!aAmountWritten) return NS_ERROR_NULL_POINTER;
  *aAmountWritten = 0;
  if (!mBufferMgr) mBufferMgr = new nsMimeRebuffer();
  nsresult rv = NS_OK;
  uint32_t written = 0;
  uint32_t needToWrite = mBufferMgr->GetSize();
  if (needToWrite > 0) {
    rv = WriteHelper(mBufferMgr->GetBuffer(), needToWrite, &written);
    mTotalWritten += written;
    mBufferMgr->ReduceBuffer(written);
    *aAmountWritten = written;
    if (mBufferMgr->GetSize() > 0) {
      mBufferMgr->IncreaseBuffer(aBuf, aSize);
      return rv;
    }
  }
  if (aSize == 0) return rv;
  rv = WriteHelper(aBuf, aSize, &written);
  *aAmountWritten = written;
  mTotalWritten += written;
  if (written < aSize) mBufferMgr->IncreaseBuffer(aBuf + written, aSize - written);
  return rv;
}

NS_IMETHODIMP nsMimeBaseEmitter::UtilityWrite(const char* aString) {
  if (!aString) return NS_OK;
  uint32_t written;
  return Write(aString, static_cast<uint32_t>(strlen(aString)), &written);
}

nsresult nsMimeBaseEmitter::UtilityWriteCRLF(const char* aString) {
  nsresult rv = UtilityWrite(aString);
  if (NS_FAILED(rv)) return rv;
  return UtilityWrite("\r\n");
}

bool nsMimeBaseEmitter::EmitThisHeaderForPrefSetting(int32_t aDispType, const char* aField) {
  if (aDispType == 2) return true;
  if (!aField || !*aField) return false;
  static const char* const kMicro[] = {"Subject", "From", "Date"};
  static const char* const kNormal[] = {"Date",       "To",       "Subject",    "Sender",     "Resent-To",
                                        "Resent-Sender", "Resent-From", "Resent-CC", "Reply-To", "References",
                                        "Newsgroups", "Message-ID", "From",       "Followup-To", "CC",
                                        "Organization", "BCC"};
  if (aDispType == 0) {
    for (const char* h : kMicro)
      if (!strcmp(aField, h)) return true;
    return false;
  }
  if (aDispType == 1) {
    for (const char* h : kNormal)
      if (!strcmp(aField, h)) return true;
    return false;
  }
  return true;
}

std::string nsMimeBaseEmitter::LocalizeHeaderName(const char* aHeaderName, const char* aDefaultName) {
  static const struct {
    const char* name;
    int32_t id;
  } kIds[] = {{"DATE", 1007},       {"FROM", 1009},        {"SUBJECT", 1000},    {"TO", 1012},
              {"SENDER", 1008},     {"RESENT-TO", 1005},   {"RESENT-SENDER", 1003}, {"RESENT-FROM", 1004},
              {"RESENT-CC", 1006},  {"REPLY-TO", 1010},    {"REFERENCES", 1016}, {"NEWSGROUPS", 1014},
              {"MESSAGE-ID", 1021}, {"FOLLOWUP-TO", 1015}, {"CC", 1013},         {"ORGANIZATION", 1011},
              {"BCC", 1023}};
  std::string result;
  if (mFormat != nsMimeOutput_nsMimeMessageQuoting && mFormat != nsMimeOutput_nsMimeMessageBodyQuoting) {
    for (const auto& k : kIds) {
      if (!strcmp(aHeaderName, k.name)) {
        char* s = MimeGetStringByID(k.id);
        if (s && strcmp(s, "???")) result = s;
        free(s);
        break;
      }
    }
  }
  if (!result.empty()) return result;
  if (!m_headerStringBundle) {
    nsCOMPtr<nsIStringBundleService> sbs = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    if (sbs) sbs->CreateBundle(MIME_HEADER_URL, getter_AddRefs(m_headerStringBundle));
  }
  if (m_headerStringBundle) {
    nsAutoString key;
    CopyUTF8toUTF16(nsDependentCString(aHeaderName), key);
    PRUnichar* text = nullptr;
    if (NS_SUCCEEDED(m_headerStringBundle->GetStringFromName(key.get(), &text)) && text) {
      nsAutoCString utf8;
      CopyUTF16toUTF8(nsDependentString(text), utf8);
      NS_Free(text);
      return utf8.get();
    }
  }
  return aDefaultName ? aDefaultName : "";
}

const char* nsMimeBaseEmitter::GetHeaderValue(const char* aHeaderName) {
  for (const auto& h : CurrentHeaders())
    if (!strcasecmp(h.name.c_str(), aHeaderName)) return h.value.c_str();
  return nullptr;
}

static std::string EscapeHTML(const char* s) {
  char* e = MsgEscapeHTML(s);
  std::string r = e ? e : "";
  NS_Free(e);
  return r;
}

static std::string UpperNoSpace(const char* s) {
  std::string r;
  for (; *s; ++s)
    if (!isspace(static_cast<unsigned char>(*s))) r += static_cast<char>(toupper(static_cast<unsigned char>(*s)));
  return r;
}

nsresult nsMimeBaseEmitter::WriteHeaderFieldHTML(const char* aField, const char* aValue) {
  if (!aField || !aValue || !EmitThisHeaderForPrefSetting(mHeaderDisplayType, aField)) return NS_OK;
  std::string value = aValue;
  if (mFormat != nsMimeOutput_nsMimeMessageSaveAs && mUnicodeConverter) {
    char* decoded = nullptr;
    mUnicodeConverter->DecodeMimeHeader(aValue, nullptr, false, true, &decoded);
    if (decoded && *decoded) value = decoded;
    NS_Free(decoded);
  }
  bool saveAs = mFormat == nsMimeOutput_nsMimeMessageSaveAs;
  mHTMLHeaders += "<tr><td>";
  mHTMLHeaders += saveAs ? "<b>" : "<div class=\"headerdisplayname\" style=\"display:inline;\">";
  // The name comes from the message too.
  mHTMLHeaders += EscapeHTML(LocalizeHeaderName(UpperNoSpace(aField).c_str(), aField).c_str());
  mHTMLHeaders += ": ";
  mHTMLHeaders += saveAs ? "</b>" : "</div>";
  mHTMLHeaders += EscapeHTML(value.c_str());
  mHTMLHeaders += "</td></tr>";
  return NS_OK;
}

nsresult nsMimeBaseEmitter::WriteHeaderSeparator() { return NS_OK; }

nsresult nsMimeBaseEmitter::WriteHeaderTrailer() {
  mHTMLHeaders += "<br>";
  return NS_OK;
}

NS_IMETHODIMP nsMimeBaseEmitter::WriteHTMLHeaders() {
  if (!mFirstHeaders || (mFormat != nsMimeOutput_nsMimeMessagePrintOutput &&
                         mFormat != nsMimeOutput_nsMimeMessageSaveAs))
    mHTMLHeaders += "<br><hr width=\"90%\" size=4><br>";
  mFirstHeaders = false;
  mHTMLHeaders += "<table border=0 cellspacing=0 cellpadding=0 width=\"100%\" class=\"header-part1\">";
  std::vector<const char*> part1 = {"Subject", "From", "Date"};
  if (mFormat == nsMimeOutput_nsMimeMessageQuoting || mFormat == nsMimeOutput_nsMimeMessageBodyQuoting)
    part1.push_back("To");
  for (const char* h : part1)
    if (const char* v = GetHeaderValue(h)) WriteHeaderFieldHTML(h, v);
  mHTMLHeaders += "</table>";
  static const char* const kPart2[] = {"To", "CC", "BCC", "Newsgroups"};
  bool any = false;
  for (const char* h : kPart2) any = any || GetHeaderValue(h);
  if (any) {
    mHTMLHeaders += "<table border=0 cellspacing=0 cellpadding=0 width=\"100%\" class=\"header-part2\">";
    for (const char* h : kPart2)
      if (const char* v = GetHeaderValue(h)) WriteHeaderFieldHTML(h, v);
    mHTMLHeaders += "</table>";
  }
  if (mHeaderDisplayType == 2) {
    mHTMLHeaders += "<table border=0 cellspacing=0 cellpadding=0 width=\"100%\" class=\"header-part3\">";
    for (const auto& h : CurrentHeaders()) {
      if (h.name.empty() || h.value.empty()) continue;
      const char* n = h.name.c_str();
      if (!strcasecmp(n, "Subject") || !strcasecmp(n, "Date") || !strcasecmp(n, "From") || !strcasecmp(n, "To") ||
          !strcasecmp(n, "CC"))
        continue;
      WriteHeaderFieldHTML(n, h.value.c_str());
    }
    mHTMLHeaders += "</table>";
  }
  WriteHeaderTrailer();
  nsresult rv = UtilityWriteCRLF(mHTMLHeaders.c_str());
  mHTMLHeaders.clear();
  return rv;
}
