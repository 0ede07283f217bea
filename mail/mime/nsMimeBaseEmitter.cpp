/*
 * Collects a message's headers and attachments and sends output through a pipe to a listener.
 * Header fields gathered between StartHeader and WriteHTMLHeaders are turned into tables in
 * mHTMLHeaders, which go out through UtilityWrite and Write. Write puts bytes in the pipe by way
 * of WriteHelper and leaves the rest to HoldBack, which keeps them in mBufferMgr for the next
 * call. Initialize has to come first for each run, and Complete last, since it flushes what is
 * still held. A write error stays in mWriteFailure and makes later writes fail until Initialize
 * clears it.
 */
#include "nsMimeBaseEmitter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <stdexcept>

#include "mimestrings.h"
#include "nsIMimeHeaders.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsComponentManagerUtils.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

PRLogModuleInfo* MimeLogModule() {
  // A function-local static, so the log module is created at the first call and reused after that.
  static PRLogModuleInfo* sModule = PR_NewLogModule("MIME");
  return sModule;
}

// Returns the size after the call, and that is the only sign of failure: if memory ran out the
// size has not grown, which HoldBack checks.
uint32_t nsMimeRebuffer::IncreaseBuffer(const char* aStorePtr, uint32_t aBufSize) {
  if (!aStorePtr || !aBufSize) return GetSize();
  try {
    mBuf.append(aStorePtr, aBufSize);
  } catch (const std::bad_alloc&) {
    // std::string's append leaves the old bytes as they were.
  } catch (const std::length_error&) {
  }
  return GetSize();
}

// Drops bytes from the front, the ones already written. With 10 bytes held, reducing by 4 keeps
// the last 6; reducing by 10 or more empties the buffer and asks for its memory to be given back.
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
  // The emitter answers for itself only, so this finds just the interfaces that QueryInterface
  // knows.
  if (!aResult) return NS_ERROR_NULL_POINTER;
  return QueryInterface(aIID, aResult);
}

// Readies the emitter for a run: bytes still held from an earlier one are thrown away, the totals
// return to zero and a kept write failure is lifted.
NS_IMETHODIMP nsMimeBaseEmitter::Initialize(nsIURI* aURL, nsIChannel* aChannel, PRInt32 aFormat) {
  mURL = aURL;
  mChannel = aChannel;
  mFormat = aFormat;
  delete mBufferMgr;
  mBufferMgr = new nsMimeRebuffer();
  mTotalWritten = mTotalRead = 0;
  mWriteFailure = NS_OK;
  return NS_OK;
}

// Takes ownership of aBuffer and deletes the present buffer with any bytes in it. The destructor
// or Initialize deletes the new one later.
void nsMimeBaseEmitter::AdoptRebuffer(nsMimeRebuffer* aBuffer) {
  delete mBufferMgr;
  mBufferMgr = aBuffer;
}

// Runs in three steps: push the held bytes into the pipe, offer the listener what the pipe still
// contains, then report anything left in the rebuffer as an error.
NS_IMETHODIMP nsMimeBaseEmitter::Complete() {
  // Flush what the pipe has not taken yet; stop when a round moves
  // nothing, so a listener that takes nothing cannot hang us.
  nsresult rv = mWriteFailure;
  while (NS_SUCCEEDED(rv) && mBufferMgr && mBufferMgr->GetSize() > 0) {
    uint32_t before = mBufferMgr->GetSize();
    uint32_t written = 0;
    // An empty write sends only held bytes. If 100 are pending and a round leaves 40, the loop
    // goes on; if the next also leaves 40, it stops.
    rv = Write("", 0, &written);
    if (mBufferMgr->GetSize() >= before) break;
  }
  // Done even after a failed write, so the listener still gets the bytes that reached the pipe.
  if (mOutListener && mInputStream) {
    uint32_t avail = 0;
    if (NS_SUCCEEDED(mInputStream->Available(&avail)) && avail > 0)
      mOutListener->OnDataAvailable(mChannel, mURL, mInputStream, 0, avail);
  }
  if (NS_SUCCEEDED(rv) && mBufferMgr && mBufferMgr->GetSize() > 0) {
    // Output the listener never took is lost output, not success.
    MIME_LOG(PR_LOG_ERROR, ("(%p) %u bytes of output not taken by the listener", this, mBufferMgr->GetSize()));
    rv = NS_ERROR_ABORT;
  }
  // Keeps the first failure; a later one does not replace it.
  if (NS_FAILED(rv) && NS_SUCCEEDED(mWriteFailure)) mWriteFailure = rv;
  return rv;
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
  // The caller receives a reference of its own and must release it; the result may be null when no
  // listener is set.
  NS_IF_ADDREF(*aListener = mOutListener);
  return NS_OK;
}

// Only the root header may change the channel's charset. For an embedded message the previous
// embedded fields are dropped, so that its list starts empty.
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
  // A field without a name or value is skipped and reported as success.
  if (!aField || !aValue) return NS_OK;
  std::vector<headerInfoType>& headers = CurrentHeaders();
  // Room for a usual header block at once, not a regrowth every few fields.
  if (headers.capacity() == 0) headers.reserve(24);
  headers.push_back({aField, aValue});
  return NS_OK;
}

// Hands the raw header block to the URL, for the root message only. A URL that is no mail URL, or
// a headers object that cannot be made, counts as success; a block that fails to parse does not.
NS_IMETHODIMP nsMimeBaseEmitter::AddAllHeaders(const char* aAllHeaders, PRInt32 aAllHeadersSize) {
  if (!mDocHeader) return NS_OK;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mURL);
  if (!mailUrl) return NS_OK;
  nsCOMPtr<nsIMimeHeaders> headers = do_CreateInstance(NS_IMIMEHEADERS_CONTRACTID);
  if (!headers) return NS_OK;
  nsresult rv = headers->Initialize(aAllHeaders, aAllHeadersSize);
  if (NS_FAILED(rv)) return rv;
  return mailUrl->SetMimeHeaders(headers);
}

NS_IMETHODIMP nsMimeBaseEmitter::EndHeader() { return NS_OK; }

NS_IMETHODIMP nsMimeBaseEmitter::UpdateCharacterSet(const char* aCharset) {
  // For these charsets, or without a channel, the channel's type is left as it is.
  if (!aCharset || !strcasecmp(aCharset, "US-ASCII") || !strcasecmp(aCharset, "ISO-8859-1") ||
      !strcasecmp(aCharset, "UTF-8") || !mChannel)
    return NS_OK;
  nsAutoCString contentType;
  if (NS_FAILED(mChannel->GetContentType(contentType)) || contentType.IsEmpty()) return NS_OK;
  std::string ct = contentType.get();
  // The lower-case copy is for the search only; its positions also fit ct, whose own spelling is
  // what gets set.
  std::string lower = ct;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t cs = lower.find("charset=");
  if (cs == std::string::npos) return NS_OK;
  // Cut at the last space or ';' before "charset=".
  size_t cut = ct.find_last_of(" ;", cs);
  // For "text/html;charset=x" the search finds position 10, the ';' before it is at 9, and
  // "text/html" remains. A type without "charset=" has already returned unchanged.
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
  // Points into mAttachArray itself, so it is taken after push_back and anew for every attachment;
  // EndAttachment sets it to null.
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
// Writes nothing and reports 0 bytes with success, so a subclass that wants the body in its output
// has to override this.
NS_IMETHODIMP nsMimeBaseEmitter::WriteBody(const char*, PRUint32, PRUint32* aAmountWritten) {
  if (aAmountWritten) *aAmountWritten = 0;
  return NS_OK;
}
NS_IMETHODIMP nsMimeBaseEmitter::EndBody() { return NS_OK; }

// Returns NS_OK even when not everything fitted; *aCountWritten tells how much did. Say 5000 bytes
// meet an empty pipe of 4096: the first write takes 4096, the next would block, the listener reads
// the pipe empty, and the last 904 follow.
nsresult nsMimeBaseEmitter::WriteHelper(const char* aBuf, uint32_t aCount, uint32_t* aCountWritten) {
  *aCountWritten = 0;
  if (!mOutStream) return NS_ERROR_NOT_INITIALIZED;
  // A full pipe is drained to the listener and written again, as long as
  // the listener takes something; what is left waits in the rebuffer.
  while (*aCountWritten < aCount) {
    uint32_t n = 0;
    nsresult rv = mOutStream->Write(aBuf + *aCountWritten, aCount - *aCountWritten, &n);
    if (NS_SUCCEEDED(rv)) {
      *aCountWritten += n;
      // A write that succeeds with 0 bytes would otherwise repeat forever.
      if (n == 0) break;
      continue;
    }
    // Any error but a full pipe ends the write, with *aCountWritten still holding what went in
    // before it.
    if (rv != NS_BASE_STREAM_WOULD_BLOCK) return rv;
    uint32_t avail = 0;
    if (!mOutListener || !mInputStream || NS_FAILED(mInputStream->Available(&avail)) || avail == 0) break;
    rv = mOutListener->OnDataAvailable(mChannel, mURL, mInputStream, 0, avail);
    if (NS_FAILED(rv)) return rv;
    uint32_t left = 0;
    // The listener read nothing, so the pipe is as full as before and another try would not end.
    if (NS_FAILED(mInputStream->Available(&left)) || left >= avail) break;
  }
  return NS_OK;
}

// Keeps bytes the pipe did not take. The pipe's back-pressure bounds the
// memory: past kMaxPendingBytes, or when the rebuffer cannot grow, the
// write fails rather than dropping output.
nsresult nsMimeBaseEmitter::HoldBack(const char* aBuf, uint32_t aCount) {
  if (!aCount) return NS_OK;
  uint32_t before = mBufferMgr->GetSize();
  // The min keeps the unsigned subtraction from wrapping. With a limit of 100 and 120 bytes
  // pending it gives 100 - 100 = 0, so every further byte is refused; 100 - 120 would come out as
  // a huge number and let them in.
  if (aCount > kMaxPendingBytes - std::min(before, kMaxPendingBytes)) {
    MIME_LOG(PR_LOG_ERROR, ("(%p) listener does not drain the pipe; %u bytes pending", this, before));
    return mWriteFailure = NS_ERROR_ABORT;
  }
  if (mBufferMgr->IncreaseBuffer(aBuf, aCount) != before + aCount) {
    MIME_LOG(PR_LOG_ERROR, ("(%p) no memory to hold %u bytes of output", this, aCount));
    return mWriteFailure = NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

// Held bytes go first, then the new ones, so output keeps its order. NS_OK means the bytes were
// written or are held; *aAmountWritten counts only what reached the pipe, so a caller must not
// send the difference again.
NS_IMETHODIMP nsMimeBaseEmitter::Write(const char* aBuf, PRUint32 aSize, PRUint32* aAmountWritten) {
  if (!aAmountWritten) return NS_ERROR_NULL_POINTER;
  *aAmountWritten = 0;
  if (NS_FAILED(mWriteFailure)) return mWriteFailure;
  if (!mBufferMgr) mBufferMgr = new nsMimeRebuffer();
  nsresult rv = NS_OK;
  uint32_t written = 0;
  uint32_t needToWrite = mBufferMgr->GetSize();
  if (needToWrite > 0) {
    rv = WriteHelper(mBufferMgr->GetBuffer(), needToWrite, &written);
    mTotalWritten += written;
    mBufferMgr->ReduceBuffer(written);
    *aAmountWritten = written;
    if (NS_FAILED(rv)) return mWriteFailure = rv;
    // Older bytes are still waiting, so the new ones must queue behind them and not go to the pipe
    // directly.
    if (mBufferMgr->GetSize() > 0) return HoldBack(aBuf, aSize);
  }
  if (aSize == 0) return rv;
  rv = WriteHelper(aBuf, aSize, &written);
  *aAmountWritten = written;
  mTotalWritten += written;
  if (NS_FAILED(rv)) return mWriteFailure = rv;
  return HoldBack(aBuf + written, aSize - written);
}

// Sends text up to its NUL, and null counts as nothing to do. The written count is ignored, since
// Write keeps what the pipe did not take.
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

// Type 0 shows the short list, type 1 the longer one, and every other value lets all named fields
// through. The comparison is exact in case, which suits the names WriteHTMLHeaders passes from its
// own lists. Names in the message's spelling come only with type 2, where nothing is compared.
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

// Expects the name in capitals without spaces, as UpperNoSpace makes it. The sources are tried in
// turn: the numbered string, except when quoting, then the header string bundle, and last
// aDefaultName. So a name found in neither source is shown as the message spells it.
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
  // The bundle is created at first need and kept for later names; if that fails, the next call
  // tries again.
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

// Ignores case and returns the first field of that name, or null. The pointer leads into the
// stored headers, so it must not be kept once fields are added or cleared.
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

// Turns "Reply-To" into "REPLY-TO". The casts matter: the ctype functions are undefined for
// negative char values, which bytes above 127 can be.
static std::string UpperNoSpace(const char* s) {
  std::string r;
  for (; *s; ++s)
    if (!isspace(static_cast<unsigned char>(*s))) r += static_cast<char>(toupper(static_cast<unsigned char>(*s)));
  return r;
}

// Appends one table row to mHTMLHeaders and writes nothing itself. A field the display type hides
// is skipped with success.
nsresult nsMimeBaseEmitter::WriteHeaderFieldHTML(const char* aField, const char* aValue) {
  if (!aField || !aValue || !EmitThisHeaderForPrefSetting(mHeaderDisplayType, aField)) return NS_OK;
  std::string value = aValue;
  // Saved output keeps the value as the message encoded it. Elsewhere it is decoded, and the raw
  // value stays if decoding gives nothing.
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
  // Escaped after decoding, not before: an encoded value may decode to "<b>", which must appear as
  // text.
  mHTMLHeaders += EscapeHTML(value.c_str());
  mHTMLHeaders += "</td></tr>";
  return NS_OK;
}

nsresult nsMimeBaseEmitter::WriteHeaderSeparator() { return NS_OK; }

nsresult nsMimeBaseEmitter::WriteHeaderTrailer() {
  mHTMLHeaders += "<br>";
  return NS_OK;
}

// Builds the whole header block in mHTMLHeaders, in up to three tables, and sends it with one call
// at the end.
NS_IMETHODIMP nsMimeBaseEmitter::WriteHTMLHeaders() {
  // The rule is left out only before the first block when printing or saving; in other formats it
  // comes before the first block too.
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
  // Looks first whether any of the four fields is there, so that no empty table is written.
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
      // These fields have had their rows in the tables above, whatever spelling the message uses.
      if (!strcasecmp(n, "Subject") || !strcasecmp(n, "Date") || !strcasecmp(n, "From") || !strcasecmp(n, "To") ||
          !strcasecmp(n, "CC"))
        continue;
      WriteHeaderFieldHTML(n, h.value.c_str());
    }
    mHTMLHeaders += "</table>";
  }
  WriteHeaderTrailer();
  nsresult rv = UtilityWriteCRLF(mHTMLHeaders.c_str());
  // Emptied whether or not the write succeeded, so the next message's block does not start with
  // this one's rows.
  mHTMLHeaders.clear();
  return rv;
}
