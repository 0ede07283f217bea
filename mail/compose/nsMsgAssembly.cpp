/*
 * Turns a body and its attachment handlers into a tree of MIME parts. TakeBody() prepares the text
 * beforehand; both BuildMessageTree() overloads then lead to BuildTree(), which wraps the body
 * from the inside out, puts the message headers on the outermost part and last hangs the
 * attachments in with AddAttachmentPart(). Parts are held by unique_ptr until a parent takes them,
 * while raw pointers remember the ones needed later. A failure on the way returns a status and
 * leaves aRoot as it was.
 */
#include "nsMsgAssembly.h"
#include <strings.h>
#include <algorithm>
#include <cstring>
#include "nsIFile.h"
#include "nsMemory.h"
#include "nsMsgAttachmentHandler.h"
#include "nsMsgCompFields.h"
#include "nsMsgCompUtils.h"
#include "nsMsgI18N.h"
#include "nsMsgSendPart.h"

// Stays below the 998 bytes a mail line may have before its CR LF.
static constexpr uint32_t kMaxLine = 990;

// UTF-8 bytes after the first have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, a continuation, while
// the lead byte 0xC3 gives 0xC0.
static bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Copies whole stretches between breaks instead of single bytes. 2000 bytes without a LF are cut
// at offsets 990 and 1980 and come out as lines of 990, 990 and 20 bytes.
std::string BreakLongLines(const char* aText, uint32_t aLength) {
  std::string out;
  if (!aText || !aLength) return out;
  out.reserve(aLength + aLength / kMaxLine + 1);
  uint32_t lineStart = 0;  // first byte of the current output line
  uint32_t copied = 0;
  // Stopping one byte early keeps aText[i + 1] readable, and a text of exactly 990 bytes gets no
  // break after its end.
  for (uint32_t i = 0; i + 1 < aLength; i++) {
    if (aText[i] == '\n') {
      lineStart = i + 1;
      continue;
    }
    if (i + 1 - lineStart < kMaxLine) {
      // Nothing breaks before the line reaches the limit: on to its line
      // feed or to the limit, whichever comes first.
      uint32_t limit = uint32_t(std::min<uint64_t>(uint64_t(lineStart) + kMaxLine - 1, aLength - 1));
      const void* lf = memchr(aText + i, '\n', limit - i);
      // One less than the target, because the loop's i++ then lands exactly on the line feed or
      // the limit.
      i = (lf ? uint32_t(static_cast<const char*>(lf) - aText) : limit) - 1;
      continue;
    }
    // The line ends here anyway.
    if (aText[i + 1] == '\n' || aText[i + 1] == '\r') continue;
    // Break after byte i, unless that splits a character or a CR LF.
    uint32_t cut = i + 1;
    // At least one byte stays on the line, so the loop moves forward even over a run of
    // continuation bytes. With C3 A9 at offsets 989 and 990, cut goes from 990 to 989 and the
    // whole character starts the next line.
    uint32_t floor = lineStart + 1;
    while (cut > floor && IsContinuationByte(static_cast<unsigned char>(aText[cut])) && i + 1 - cut < 4) cut--;
    if (IsContinuationByte(static_cast<unsigned char>(aText[cut]))) cut = i + 1;  // not UTF-8: keep the count
    if (aText[cut] == '\n' && aText[cut - 1] == '\r' && cut - 1 > lineStart) cut--;
    out.append(aText + copied, cut - copied);
    out.push_back('\n');
    copied = cut;
    lineStart = cut;
    // Resumes at the cut: bytes it moved back over belong to the new line and must be counted
    // there.
    i = cut - 1;
  }
  out.append(aText + copied, aLength - copied);
  return out;
}

// Cuts spaces only, so "Hi  " followed by a LF keeps them. aText may be null only with a length of
// zero, as the last byte is read before any null check.
bool TakeBody(const char* aText, uint32_t aLength, std::string& aBody) {
  while (aLength && aText[aLength - 1] == ' ') aLength--;
  if (!aLength) {
    aBody.clear();
    return false;
  }
  aBody = BreakLongLines(aText, aLength);
  return true;
}

// Takes over the generated string and frees it after copying. Null becomes an empty string, which
// is why a caller tests empty() to notice a failed generator.
static std::string Owned(char* aText) {
  std::string s = aText ? aText : "";
  NS_Free(aText);
  return s;
}

static nsMsgEncodingOptions OptionsFor(const nsMsgAssemblyInput& aInput) {
  nsMsgEncodingOptions o;
  o.useQuotedPrintable = aInput.useQuotedPrintable;
  if (aInput.fields) {
    PRBool value = PR_FALSE;
    aInput.fields->GetForceMsgEncoding(&value);
    o.forceMsgEncoding = value;
    value = PR_FALSE;
    aInput.fields->GetUuEncodeAttachments(&value);
    o.uuencode = value;
  }
  return o;
}

// An empty body counts as ASCII whatever the fields say, but a forced encoding still turns the
// answer to false. Without fields the answer is true.
static bool BodyIsAsciiOnly(const nsMsgAssemblyInput& aInput) {
  PRBool ascii = PR_TRUE;
  if (aInput.fields) aInput.fields->GetBodyIsAsciiOnly(&ascii);
  if (aInput.bodyText.empty()) ascii = PR_TRUE;
  PRBool force = PR_FALSE;
  if (aInput.fields) aInput.fields->GetForceMsgEncoding(&force);
  return ascii && !force;
}

// A body holding NUL bytes cannot go as 7bit or 8bit: it is encoded as an
// attachment with the same bytes would be, base64 when more than one byte
// in ten is unprintable, else quoted-printable. Null when it has no NUL.
static const char* EncodingForNulBytes(const std::string& aBody) {
  if (aBody.find('\0') == std::string::npos) return nullptr;
  nsMsgAttachmentHandler counts;
  // Pieces of 1 MiB keep the length within int32_t; the counters live in the handler and add up
  // over the calls.
  for (size_t at = 0; at < aBody.size(); at += 1 << 20) {
    size_t n = std::min(aBody.size() - at, size_t(1) << 20);
    counts.AnalyzeDataChunk(aBody.data() + at, int32_t(n));
  }
  // The division rounds down: for 19 bytes the limit is 1, so two unprintable bytes already give
  // base64.
  return uint64_t(counts.mUnprintableCount) > uint64_t(aBody.size()) / 10 ? "base64" : "quoted-printable";
}

// The pointer belongs to aText and is good only as long as that string lives unchanged.
static const char* NullIfEmpty(const std::string& aText) { return aText.empty() ? nullptr : aText.c_str(); }

bool AddAttachmentPart(const nsMsgAssemblyInput& aInput, nsMsgAttachmentHandler* aHandler,
                       nsMsgOutgoingPart* aParent, nsMsgPartOutput* aOutput, nsresult* aStatus) {
  *aStatus = NS_OK;
  // A skipped handler returns false with NS_OK, so a caller must judge failure by *aStatus, not by
  // the return value. mBogus marks an attachment the user agreed to go on without.
  if (aHandler->mSkipped || aHandler->mBogus) return false;
  // PickEncoding() knows this placeholder and replaces it once the encoding is chosen, which is
  // why the headers are generated after it.
  if (aHandler->mType.empty()) aHandler->mType = "application/x-unknown-content-type";
  nsresult rv = aHandler->PickEncoding(aInput.charset, aOutput, OptionsFor(aInput));
  if (rv == NS_MSG_ERROR_WRITING_FILE && aHandler->mFile) {
    // The attachment's own file is gone or unreadable: say which one.
    nsCString path;
    aHandler->mFile->GetNativePath(path);
    aOutput->ReportFileError(NS_MSG_UNABLE_TO_OPEN_FILE, path.get());
    rv = NS_MSG_UNABLE_TO_OPEN_FILE;
  }
  if (NS_FAILED(rv)) {
    *aStatus = rv;
    return false;
  }
  auto part = std::make_unique<nsMsgOutgoingPart>(aOutput);
  part->SetType(aHandler->mType.c_str());
  std::string headers = Owned(GenerateAttachmentHeaders(
      aHandler->mType.c_str(), NullIfEmpty(aHandler->mTypeParam), aHandler->mEncoding.c_str(),
      NullIfEmpty(aHandler->mDescription), NullIfEmpty(aHandler->mMacType), NullIfEmpty(aHandler->mMacCreator),
      NullIfEmpty(aHandler->mRealName), NullIfEmpty(aHandler->mUrlSpec), aInput.digest, nullptr,
      NullIfEmpty(aHandler->mCharset), aInput.charset, BodyIsAsciiOnly(aInput), NullIfEmpty(aHandler->mContentId),
      false));
  if (headers.empty()) {
    *aStatus = NS_ERROR_OUT_OF_MEMORY;
    return false;
  }
  part->SetOtherHeaders(headers.c_str());
  part->SetFile(aHandler->mFile);
  if (MimeTransferEncoder* enc = aHandler->TakeEncoder()) part->SetEncoder(enc);
  if (strcasecmp(aHandler->mType.c_str(), "message/rfc822") == 0 ||
      strcasecmp(aHandler->mType.c_str(), "message/news") == 0)
    part->SetStripSensitiveHeaders(true);
  aParent->AddChild(part.release());
  return true;
}

// Null means either that no encoder is needed or that memory ran out. *aStatus is written only in
// the second case, so it must be NS_OK beforehand.
static MimeTransferEncoder* EncoderFor(const std::string& aEncoding, nsMsgPartOutput* aOutput, nsresult* aStatus) {
  MimeTransferEncoder* enc = nullptr;
  if (aEncoding == "base64")
    enc = NewBase64Encoder(WriteEncodedMessageBytes, aOutput);
  else if (aEncoding == "quoted-printable")
    enc = NewQuotedPrintableEncoder(WriteEncodedMessageBytes, aOutput);
  else
    return nullptr;
  if (!enc) *aStatus = NS_ERROR_OUT_OF_MEMORY;
  return enc;
}

static nsresult BuildTree(const nsMsgAssemblyInput& aInput, std::string* aTakeBody, nsMsgPartOutput* aOutput,
                          std::unique_ptr<nsMsgOutgoingPart>& aRoot);

nsresult BuildMessageTree(const nsMsgAssemblyInput& aInput, nsMsgPartOutput* aOutput,
                          std::unique_ptr<nsMsgOutgoingPart>& aRoot) {
  return BuildTree(aInput, nullptr, aOutput, aRoot);
}

nsresult BuildMessageTree(nsMsgAssemblyInput&& aInput, nsMsgPartOutput* aOutput,
                          std::unique_ptr<nsMsgOutgoingPart>& aRoot) {
  // The named parameter is an lvalue here: BuildTree() gets a read-only view and a pointer to the
  // same body text. Nothing has moved if it fails.
  return BuildTree(aInput, &aInput.bodyText, aOutput, aRoot);
}

// With a plain text alternative, one embedded image and one ordinary attachment the result is
// mixed(alternative(plain, related(body, image)), attachment). Layers that are not needed are left
// out, down to a lone body as the top part.
static nsresult BuildTree(const nsMsgAssemblyInput& aInput, std::string* aTakeBody, nsMsgPartOutput* aOutput,
                          std::unique_ptr<nsMsgOutgoingPart>& aRoot) {
  std::string bodyType = aInput.bodyType.empty() ? "text/plain" : aInput.bodyType;
  bool ascii = BodyIsAsciiOnly(aInput);
  std::string bodyEncoding = MsgI18NStatefulCharset(aInput.charset) || ascii ? "7bit"
                             : aInput.useQuotedPrintable                      ? "quoted-printable"
                                                                              : "8bit";
  if (const char* encoding = EncodingForNulBytes(aInput.bodyText)) bodyEncoding = encoding;
  size_t embedded = 0;
  for (auto* h : aInput.handlers) embedded += h->mEmbedded ? 1 : 0;

  // The candidate for the top part, and the part that is the body.
  std::unique_ptr<nsMsgOutgoingPart> candidate, related;
  nsMsgOutgoingPart* mainPart = nullptr;
  auto body = std::make_unique<nsMsgOutgoingPart>(aOutput, aInput.charset);
  body->SetMainPart(true);
  body->SetType(bodyType.c_str());
  // A body that moves in does so last, once nothing reads it any more.
  if (!aTakeBody) body->SetBuffer(aInput.bodyText.data(), uint32_t(aInput.bodyText.size()));
  mainPart = body.get();
  nsMsgOutgoingPart* bodyPart = body.get();  // null once the tree drops it
  if (embedded) {
    related = std::make_unique<nsMsgOutgoingPart>(aOutput, aInput.charset);
    related->SetType("multipart/related");
    related->AddChild(body.release());
    candidate = std::move(related);
  } else {
    candidate = std::move(body);
  }
  // Remembered before further wrapping, since embedded objects belong beside the body that refers
  // to them and not under the later top part.
  nsMsgOutgoingPart* relatedPart = embedded ? candidate.get() : nullptr;

  nsMsgOutgoingPart* plainPart = nullptr;
  if (nsMsgAttachmentHandler* h = aInput.plainText) {
    auto plain = std::make_unique<nsMsgOutgoingPart>(aOutput, aInput.charset);
    plain->SetType("text/plain");
    plain->SetFile(h->mFile);
    // Must be set before PickEncoding(), which spares a main body the base64 rules for type, line
    // endings and multibyte charsets.
    h->mMainBody = true;
    nsresult rv = h->PickEncoding(aInput.charset, aOutput, OptionsFor(aInput));
    if (NS_FAILED(rv)) return rv;
    std::string headers = Owned(GenerateAttachmentHeaders(
        h->mType.c_str(), nullptr, h->mEncoding.c_str(), NullIfEmpty(h->mDescription), NullIfEmpty(h->mMacType),
        NullIfEmpty(h->mMacCreator), nullptr, nullptr, false, nullptr, aInput.charset, aInput.charset, ascii,
        nullptr, true));
    plain->SetOtherHeaders(headers.c_str());
    PRBool alternative = PR_FALSE;
    if (aInput.fields) aInput.fields->GetUseMultipartAlternative(&alternative);
    plainPart = plain.get();
    if (alternative) {
      if (h->mEncoding == "quoted-printable" || h->mEncoding == "base64") plain->SetEncoder(h->TakeEncoder());
      auto alt = std::make_unique<nsMsgOutgoingPart>(aOutput, aInput.charset);
      alt->SetType("multipart/alternative");
      // The plain version goes first: in multipart/alternative the richest form comes last and is
      // preferred by readers.
      alt->AddChild(plain.release());
      alt->AddChild(candidate.release());
      candidate = std::move(alt);
    } else {
      // Plain text only: the HTML and its objects go.
      relatedPart = nullptr;
      bodyPart = nullptr;
      bodyType = "text/plain";
      bodyEncoding = h->mEncoding;
      mainPart = plain.get();
      mainPart->SetMainPart(true);
      // This destroys the former candidate with the body and the related part, hence the pointers
      // to both were cleared above.
      candidate = std::move(plain);
    }
  }

  std::unique_ptr<nsMsgOutgoingPart> top;
  if (aInput.handlers.size() > embedded) {
    top = std::make_unique<nsMsgOutgoingPart>(aOutput, aInput.charset);
    top->SetType(aInput.digest ? "multipart/digest" : "multipart/mixed");
    top->AddChild(candidate.release());
  } else {
    top = std::move(candidate);
  }
  if (top->GetType() && strncasecmp(top->GetType(), "multipart/", 10) == 0)
    top->SetBuffer("This is a multi-part message in MIME format.");

  nsresult rv = NS_OK;
  char* block = GenerateMessageHeaders(aInput.fields, aInput.charset, aInput.deliverMode, nullptr, &rv);
  if (!block) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  std::string messageHeaders = Owned(block);
  // As the top part, the plain text already carries its own part headers; setting instead of
  // appending would lose them.
  if (plainPart == top.get())
    top->AppendOtherHeaders(messageHeaders.c_str());
  else
    top->SetOtherHeaders(messageHeaders.c_str());

  rv = NS_OK;
  MimeTransferEncoder* bodyEncoder = EncoderFor(bodyEncoding, aOutput, &rv);
  if (NS_FAILED(rv)) return rv;
  if (mainPart != plainPart) {
    std::string partHeaders = Owned(GenerateAttachmentHeaders(
        bodyType.c_str(), nullptr, bodyEncoding.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr,
        aInput.charset, aInput.charset, ascii, nullptr, true));
    // After the message headers when the body is the top part.
    mainPart->AppendOtherHeaders(partHeaders.c_str());
  }
  if (bodyEncoder) mainPart->SetEncoder(bodyEncoder);

  for (auto* h : aInput.handlers) {
    nsMsgOutgoingPart* parent = h->mEmbedded ? relatedPart : top.get();
    if (!parent) continue;
    AddAttachmentPart(aInput, h, parent, aOutput, &rv);
    if (NS_FAILED(rv)) return rv;
  }
  // AddAttachmentPart() still asks BodyIsAsciiOnly(), which reads bodyText. Moved out earlier, the
  // body would look empty and pass for ASCII in the attachment headers.
  if (aTakeBody && bodyPart) bodyPart->TakeBuffer(std::move(*aTakeBody));
  aRoot = std::move(top);
  return NS_OK;
}
