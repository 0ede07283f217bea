#include "nsMsgSendPart.h"
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIMimeConverter.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgCompUtils.h"
#include "nsMsgLineBuffer.h"
#include "nsStringAPI.h"

TW_LAZY_LOG_MODULE(PartLog, "msgcompose")

int WriteEncodedMessageBytes(const char* aData, int32_t aLength, void* aClosure) {
  auto* out = static_cast<nsMsgPartOutput*>(aClosure);
  if (!out || aLength < 0) return -1;
  return NS_SUCCEEDED(out->WriteMessageBytes(aData, uint32_t(aLength))) ? 0 : -1;
}

static nsCOMPtr<nsIMimeConverter> Converter() {
  nsCOMPtr<nsIMimeConverter> conv = do_CreateInstance(NS_MIME_CONVERTER_CONTRACTID);
  return conv;
}

MimeTransferEncoder* NewBase64Encoder(MimeConverterOutputCallback aOutput, void* aClosure) {
  MimeTransferEncoder* enc = nullptr;
  nsCOMPtr<nsIMimeConverter> conv = Converter();
  if (conv && NS_FAILED(conv->CreateBase64Encoder(aOutput, aClosure, &enc))) enc = nullptr;
  return enc;
}

MimeTransferEncoder* NewQuotedPrintableEncoder(MimeConverterOutputCallback aOutput, void* aClosure) {
  MimeTransferEncoder* enc = nullptr;
  nsCOMPtr<nsIMimeConverter> conv = Converter();
  if (conv && NS_FAILED(conv->CreateQuotedPrintableEncoder(aOutput, aClosure, &enc))) enc = nullptr;
  return enc;
}

MimeTransferEncoder* NewUuencodeEncoder(const char* aFileName, MimeConverterOutputCallback aOutput, void* aClosure) {
  MimeTransferEncoder* enc = nullptr;
  nsCOMPtr<nsIMimeConverter> conv = Converter();
  if (conv && NS_FAILED(conv->CreateUuencodeEncoder(aFileName, aOutput, aClosure, &enc))) enc = nullptr;
  return enc;
}

int EncoderWrite(MimeTransferEncoder* aEncoder, const char* aData, int32_t aLength) {
  nsCOMPtr<nsIMimeConverter> conv = Converter();
  PRInt32 written = 0;
  if (!conv || NS_FAILED(conv->EncoderWrite(aEncoder, aData, aLength, &written)) || written < 0) return -1;
  return 0;
}

int EncoderDestroy(MimeTransferEncoder* aEncoder, bool aAbort) {
  nsCOMPtr<nsIMimeConverter> conv = Converter();
  if (!conv) {
    // Still free it: the codec owns no outside resources.
    MimeTransferEncoder_Destroy(aEncoder, true);
    return -1;
  }
  return NS_SUCCEEDED(conv->DestroyEncoder(aEncoder, aAbort)) ? 0 : -1;
}

char* SharedWriteBuffer() {
  static char* buffer = static_cast<char*>(malloc(kSharedWriteBufferSize));
  return buffer;
}

nsMsgOutgoingPart::nsMsgOutgoingPart(nsMsgPartOutput* aOutput, const char* aCharset) : mOutput(aOutput) {
  const char* cs = aCharset && *aCharset ? aCharset : "us-ascii";
  snprintf(mCharset, sizeof mCharset, "%s", cs);
}

nsMsgOutgoingPart::~nsMsgOutgoingPart() {
  if (mEncoder) EncoderDestroy(mEncoder, true);
}

nsresult nsMsgOutgoingPart::SetFile(nsIFile* aFile) {
  mFile = aFile;
  return NS_OK;
}

nsresult nsMsgOutgoingPart::SetBuffer(const char* aText) { return SetBuffer(aText, aText ? uint32_t(strlen(aText)) : 0); }

nsresult nsMsgOutgoingPart::SetBuffer(const char* aText, uint32_t aLength) {
  mText.assign(aText ? aText : "", aText ? aLength : 0);
  mHasText = true;
  return NS_OK;
}

nsresult nsMsgOutgoingPart::TakeBuffer(std::string&& aText) {
  mText = std::move(aText);
  mHasText = true;
  return NS_OK;
}

nsresult nsMsgOutgoingPart::SetType(const char* aType) {
  mHasType = aType != nullptr;
  mType = aType ? aType : "";
  return NS_OK;
}

nsresult nsMsgOutgoingPart::SetOtherHeaders(const char* aLines) {
  mOtherHeaders = aLines ? aLines : "";
  mHasHeaders = true;
  return NS_OK;
}

nsresult nsMsgOutgoingPart::AppendOtherHeaders(const char* aLines) {
  if (!mHasHeaders) return SetOtherHeaders(aLines);
  if (aLines) mOtherHeaders += aLines;
  return NS_OK;
}

void nsMsgOutgoingPart::SetMimeDeliveryState(nsMsgPartOutput* aOutput) {
  mOutput = aOutput;
  for (auto& child : mChildren) child->SetMimeDeliveryState(aOutput);
}

nsresult nsMsgOutgoingPart::AddChild(nsMsgOutgoingPart* aPart) {
  if (!aPart) return NS_ERROR_INVALID_ARG;
  aPart->mParent = this;
  mChildren.emplace_back(aPart);
  return NS_OK;
}

nsMsgOutgoingPart* nsMsgOutgoingPart::GetChild(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= int32_t(mChildren.size())) return nullptr;
  return mChildren[size_t(aIndex)].get();
}

void nsMsgOutgoingPart::SetEncoder(MimeTransferEncoder* aEncoder) {
  if (mEncoder && mEncoder != aEncoder) EncoderDestroy(mEncoder, true);
  mEncoder = aEncoder;
}

nsresult nsMsgOutgoingPart::WriteBytes(const char* aData, uint32_t aLength) {
  if (!mOutput) return NS_MSG_ERROR_WRITING_FILE;
  return aLength ? mOutput->WriteMessageBytes(aData, aLength) : NS_OK;
}

nsresult nsMsgOutgoingPart::PushBody(const char* aData, uint32_t aLength) {
  if (mEncoder) return EncoderWrite(mEncoder, aData, int32_t(aLength)) == 0 ? NS_OK : NS_MSG_ERROR_WRITING_FILE;
  char* buffer = SharedWriteBuffer();
  if (!buffer) return NS_ERROR_OUT_OF_MEMORY;
  // Line ends become CR LF; the buffer goes out when full, not per line.
  uint32_t used = 0;
  nsresult rv = NS_OK;
  uint32_t i = 0;
  // The next CR and the next LF at or after i, each looked for again only
  // once passed (aLength when there is none).
  int64_t nextCR = -1, nextLF = -1;
  auto next = [&](char aWanted, int64_t& aCached) {
    if (aCached < int64_t(i)) {
      const void* p = memchr(aData + i, aWanted, aLength - i);
      aCached = p ? static_cast<const char*>(p) - aData : int64_t(aLength);
    }
    return uint32_t(aCached);
  };
  while (i < aLength && NS_SUCCEEDED(rv)) {
    char c = aData[i];
    if (c == '\n' && mJustHitCR) {
      mJustHitCR = false;
      i++;
      continue;
    }
    mJustHitCR = false;
    if (c == '\r' || c == '\n') {
      if (used + 2 > kSharedWriteBufferSize) {
        rv = WriteBytes(buffer, used);
        used = 0;
      }
      buffer[used++] = '\r';
      buffer[used++] = '\n';
      mJustHitCR = c == '\r';
      i++;
      continue;
    }
    uint32_t end = std::min(next('\r', nextCR), next('\n', nextLF));
    while (i < end && NS_SUCCEEDED(rv)) {
      // Leaves room for a CR LF.
      if (used >= kSharedWriteBufferSize - 2) {
        rv = WriteBytes(buffer, used);
        used = 0;
        continue;
      }
      uint32_t n = std::min(end - i, kSharedWriteBufferSize - 2 - used);
      memcpy(buffer + used, aData + i, n);
      used += n;
      i += n;
    }
  }
  if (NS_SUCCEEDED(rv)) rv = WriteBytes(buffer, used);
  return rv;
}

// One header with its continuation lines ends at the first CR or LF not
// followed by a space, tab or LF; CR LF counts as one line end.
static size_t HeaderEnd(const std::string& aText, size_t aStart) {
  size_t i = aStart;
  while (i < aText.size()) {
    char c = aText[i];
    if (c != '\r' && c != '\n') {
      i++;
      continue;
    }
    size_t next = i + 1;
    if (c == '\r' && next < aText.size() && aText[next] == '\n') next++;
    if (next >= aText.size() || (aText[next] != ' ' && aText[next] != '\t')) return next;
    i = next;
  }
  return i;
}

nsresult nsMsgOutgoingPart::WriteHeaders(std::string& aSeparator) {
  std::string messageGroup, contentTypeGroup, contentGroup;
  for (size_t pos = 0; pos < mOtherHeaders.size();) {
    size_t end = HeaderEnd(mOtherHeaders, pos);
    const char* h = mOtherHeaders.c_str() + pos;
    size_t len = end - pos;
    if (len >= 13 && strncasecmp(h, "Content-Type:", 13) == 0)
      contentTypeGroup.append(h, len);
    else if (len >= 8 && strncasecmp(h, "Content-", 8) == 0)
      contentGroup.append(h, len);
    else
      messageGroup.append(h, len);
    pos = end;
  }
  nsresult rv = WriteBytes(messageGroup.data(), uint32_t(messageGroup.size()));
  if (NS_FAILED(rv)) return rv;
  if (!mParent) {
    rv = mOutput ? mOutput->BeginCryptoEncapsulation() : NS_MSG_ERROR_WRITING_FILE;
    if (NS_FAILED(rv)) return rv;
  }
  if (contentTypeGroup.empty()) {
    const char* type = mHasType && !mType.empty() ? mType.c_str() : nullptr;
    if (IsTextContentType(type))
      contentTypeGroup = std::string("Content-Type: ") + (type ? type : "text/plain") + "; charset=" + mCharset + "\r\n";
    else
      contentTypeGroup = std::string("Content-Type: ") + (type ? type : "") + "\r\n";
  }
  if (!mChildren.empty()) {
    char* sep = MakeMimeSeparator("");
    if (!sep) return NS_ERROR_OUT_OF_MEMORY;
    aSeparator = sep;
    NS_Free(sep);
    if (!contentTypeGroup.empty() && contentTypeGroup.back() == '\n') contentTypeGroup.pop_back();
    if (!contentTypeGroup.empty() && contentTypeGroup.back() == '\r') contentTypeGroup.pop_back();
    contentTypeGroup += ";\r\n boundary=\"" + aSeparator + "\"\r\n";
  }
  rv = WriteBytes(contentTypeGroup.data(), uint32_t(contentTypeGroup.size()));
  if (NS_SUCCEEDED(rv)) rv = WriteBytes(contentGroup.data(), uint32_t(contentGroup.size()));
  return rv;
}

static bool IsStrippedHeader(const char* aLine, uint32_t aLength) {
  static const char* const kStripped[] = {"From -",
                                          "BCC:",
                                          "FCC:",
                                          "Content-Length:",
                                          "Lines:",
                                          "Status:",
                                          "X-Divovid-Status:",
                                          "X-Divovid-Status2:",
                                          "X-Divovid-Draft-Info:",
                                          "X-Divovid-News-Host:",
                                          "X-Divovid-Keys:",
                                          "X-Account-Key:",
                                          "X-Identity-Key:",
                                          "X-UIDL:",
                                          "X-VM-"};
  for (const char* name : kStripped) {
    size_t n = strlen(name);
    if (aLength >= n && strncasecmp(aLine, name, n) == 0) return true;
  }
  return false;
}

// Reads a forwarded message's header block line by line, whole lines
// however long, and drops the envelope and status headers.
class nsMsgStripHeaderLines final : public nsMsgLineBufferHandler {
 public:
  explicit nsMsgStripHeaderLines(nsMsgOutgoingPart* aPart) : mPart(aPart) {}
  int32_t HandleLine(const char* aLine, uint32_t aLength) override {
    if (mDone) return ToStatus(mPart->PushBody(aLine, aLength));
    uint32_t content = aLength;
    while (content && (aLine[content - 1] == '\r' || aLine[content - 1] == '\n')) content--;
    if (content == 0) {
      mDone = true;
      return ToStatus(mPart->PushBody("\r\n", 2));
    }
    bool continuation = aLine[0] == ' ' || aLine[0] == '\t';
    if (!continuation) mSkipping = IsStrippedHeader(aLine, content);
    if (mSkipping) return 0;
    nsresult rv = mPart->PushBody(aLine, content);
    if (NS_SUCCEEDED(rv)) rv = mPart->PushBody("\r\n", 2);
    return ToStatus(rv);
  }
  bool Done() const { return mDone; }

 private:
  static int32_t ToStatus(nsresult aRv) { return NS_SUCCEEDED(aRv) ? 0 : int32_t(aRv); }
  nsMsgOutgoingPart* mPart;
  bool mDone = false, mSkipping = false;
};

nsresult nsMsgOutgoingPart::WriteFileBody() {
  nsAutoCString path;
  mFile->GetNativePath(path);
  FILE* in = fopen(path.get(), "rb");
  if (!in) {
    PR_LOG(PartLog(), PR_LOG_WARNING, ("cannot open part file %s", EscapeForLog(path).get()));
    if (mOutput) mOutput->ReportFileError(NS_MSG_UNABLE_TO_OPEN_TMP_FILE, path.get());
    return NS_MSG_UNABLE_TO_OPEN_TMP_FILE;
  }
  // Blocks of their own: the shared buffer is the body writer's.
  std::unique_ptr<char[]> block(new (std::nothrow) char[kSharedWriteBufferSize]);
  if (!block) {
    fclose(in);
    return NS_ERROR_OUT_OF_MEMORY;
  }
  nsresult rv = NS_OK;
  std::unique_ptr<nsMsgStripHeaderLines> strip;
  std::unique_ptr<nsMsgLineBuffer> lines;
  if (mStripHeaders) {
    strip = std::make_unique<nsMsgStripHeaderLines>(this);
    lines = std::make_unique<nsMsgLineBuffer>(strip.get(), false);
  }
  for (;;) {
    size_t n = fread(block.get(), 1, kSharedWriteBufferSize, in);
    if (n == 0) break;
    if (lines) {
      int32_t status = lines->BufferInput(block.get(), uint32_t(n));
      if (status < 0) rv = nsresult(uint32_t(status));
      if (NS_SUCCEEDED(rv) && strip->Done()) {
        // The rest of a partial line, then plain blocks.
        status = lines->FlushLastLine();
        if (status < 0) rv = nsresult(uint32_t(status));
        lines.reset();
      }
    } else {
      rv = PushBody(block.get(), uint32_t(n));
    }
    if (NS_FAILED(rv) || n < kSharedWriteBufferSize) break;
  }
  if (NS_SUCCEEDED(rv) && ferror(in)) {
    if (mOutput) mOutput->ReportFileError(NS_MSG_UNABLE_TO_OPEN_FILE, path.get());
    rv = NS_MSG_UNABLE_TO_OPEN_FILE;
  }
  if (NS_SUCCEEDED(rv) && lines) {
    // A header block without a blank line.
    int32_t status = lines->FlushLastLine();
    if (status < 0) rv = nsresult(uint32_t(status));
  }
  fclose(in);
  return rv;
}

nsresult nsMsgOutgoingPart::Write() {
  if (mParent && mChildren.empty() && mText.empty() && !mFile && !mMainPart) return NS_MSG_PART_EMPTY;

  if (mMainPart && mFile && mHasType && mType == "text/html") {
    nsAutoCString path;
    mFile->GetNativePath(path);
    if (FILE* in = fopen(path.get(), "rb")) {
      std::string text;
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
      fclose(in);
      SetBuffer(text.data(), uint32_t(text.size()));
    }
  }

  std::string separator;
  nsresult rv = NS_OK;
  bool skipHeaders = mParent && mParent->mHasType && strcasecmp(mParent->mType.c_str(), "multipart/digest") == 0 &&
                     mHasType &&
                     (strcasecmp(mType.c_str(), "message/rfc822") == 0 || strcasecmp(mType.c_str(), "message/news") == 0);
  if (!skipHeaders) {
    rv = WriteHeaders(separator);
    if (NS_FAILED(rv)) return rv;
  } else if (!mChildren.empty()) {
    char* sep = MakeMimeSeparator("");
    if (!sep) return NS_ERROR_OUT_OF_MEMORY;
    separator = sep;
    NS_Free(sep);
  }
  rv = WriteBytes("\r\n", 2);
  if (NS_FAILED(rv)) return rv;
  mFirstBlock = true;
  mNeedsCharset = IsTextContentType(mHasType ? mType.c_str() : nullptr);
  mJustHitCR = false;

  if (!mText.empty())
    rv = PushBody(mText.data(), uint32_t(mText.size()));
  else if (mFile)
    rv = WriteFileBody();
  if (NS_FAILED(rv)) return rv;

  bool needsFinalCrlf = false;
  if (mEncoder) {
    MimeTransferEncoder* enc = mEncoder;
    mEncoder = nullptr;
    if (EncoderDestroy(enc, false) != 0) return NS_MSG_ERROR_WRITING_FILE;
    needsFinalCrlf = !mParent;
  }

  nsresult last = NS_OK;
  for (auto& child : mChildren) {
    if (last != NS_MSG_PART_EMPTY) {
      std::string delim = "\r\n--" + separator + "\r\n";
      rv = WriteBytes(delim.data(), uint32_t(delim.size()));
      if (NS_FAILED(rv)) return rv;
    }
    last = child->Write();
    if (NS_FAILED(last)) return last;
  }
  if (!mChildren.empty()) {
    std::string close = "\r\n--" + separator + "--\r\n";
    rv = WriteBytes(close.data(), uint32_t(close.size()));
  } else if (needsFinalCrlf) {
    rv = WriteBytes("\r\n", 2);
  }
  return rv;
}
