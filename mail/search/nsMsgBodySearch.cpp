// Body and custom-header matching: the message line source over a folder's
// mail file or a filter's header block.
#include <cstring>

#include "nsBase64.h"
#include "nsIInputStream.h"
#include "nsILineInputStream.h"
#include "nsIMsgDBHdr.h"
#include "nsISeekableStream.h"
#include "nsMsgI18N.h"
#include "nsMsgSearchAdapter.h"
#include "nsMsgSearchTerm.h"
#include "nsMsgUtils.h"

namespace {

// A base64 part is decoded as a whole; past this much it is matched as far
// as it was collected.
const size_t kMaxBase64Collect = 16 * 1024 * 1024;

bool BeginsWithIgnoreCase(const nsCString& aLine, const char* aPrefix) {
  const size_t n = strlen(aPrefix);
  return aLine.size() >= n && !strncasecmp(aLine.get(), aPrefix, n);
}

bool ContainsIgnoreCase(const nsCString& aLine, const char* aNeedle) {
  return aLine.Find(aNeedle, true) != kNotFound;
}

// Raw lines come from ReadRawLine and go through Transform, which tracks the MIME state and either
// delivers a line or eats it. The state carries over from line to line, so a source is good for
// one forward pass over one message.
class nsMsgSearchLineSource {
 public:
  nsMsgSearchLineSource(nsIMsgSearchScopeTerm* aScope, uint32_t aOffset, uint32_t aLineBudget,
                        const char* aHeaders, uint32_t aHeaderSize, bool aFiltering)
      : mLineBudget(aLineBudget), mFiltering(aFiltering && aHeaders) {
    // Filter mode needs a header block. Without one, aFiltering is ignored and the scope's stream
    // is used. If that stream is missing, not seekable or fails to seek, mLines stays null and the
    // first read ends the source. aHeaders is not copied and must outlive this object.
    if (mFiltering) {
      mCursor = aHeaders;
      mBytesLeft = aHeaderSize;
    } else if (aScope) {
      nsCOMPtr<nsIInputStream> stream;
      aScope->GetInputStream(getter_AddRefs(stream));
      nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(stream);
      if (seekable && NS_SUCCEEDED(seekable->Seek(nsISeekableStream::NS_SEEK_SET, aOffset)))
        mLines = do_QueryInterface(stream);
    }
  }
  virtual ~nsMsgSearchLineSource() = default;

  // When true, header lines still update the MIME state but are not delivered.
  // MatchArbitraryHeader clears this before its first read, since the headers are the very lines
  // it wants.
  bool mStripHeaders = true;

  // The next delivered line, or false at the end.
  bool GetNextLine(nsCString& aLine) {
    nsCString raw;
    bool eaten = true;
    bool gotAny = false;
    // One call may consume many raw lines, because headers, boundaries, non-text parts and pieces
    // of base64 are eaten here.
    while (eaten) {
      if (!ReadRawLine(raw)) break;
      gotAny = true;
      eaten = Transform(raw, aLine);
    }
    if (!gotAny) {
      // End of the message: a base64 part of a single-part message is
      // still waiting to be matched.
      if (mBase64Part && !mMultipart && !mCollected.IsEmpty()) {
        mBase64Part = false;
        nsCString decoded = DecodeCollected();
        Transform(decoded, aLine);
        return true;
      }
      return false;
    }
    return !eaten;
  }

 private:
  bool ReadRawLine(nsCString& aLine) {
    aLine.Truncate();
    if (mFiltering) {
      // Lines of the header block are separated by NULs. For "A: 1\0B: 2\0" with size 10, the
      // first call returns "A: 1" and steps over its NUL, leaving 5 bytes. Empty entries are
      // skipped here, so no blank line is delivered in this mode and the end is reached when
      // mBytesLeft is 0.
      while (mBytesLeft > 0 && (*mCursor == '\0' || *mCursor == '\r' || *mCursor == '\n' || *mCursor == ' ')) {
        mCursor++;
        mBytesLeft--;
      }
      if (mBytesLeft == 0) return false;
      size_t len = strnlen(mCursor, mBytesLeft);
      aLine.Assign(mCursor, len);
      mCursor += len;
      mBytesLeft -= len;
      if (mBytesLeft > 0) {
        mCursor++;
        mBytesLeft--;
      }
      return true;
    }
    if (!mLines || mLineBudget == 0) return false;
    PRBool more = PR_FALSE;
    if (NS_FAILED(mLines->ReadLine(aLine, &more))) return false;
    if (!more && aLine.IsEmpty()) return false;
    // Only body lines use up the budget. mPastHeaders is set by Transform after the blank line has
    // been read, so neither that line nor the headers of a later part are counted.
    if (mPastHeaders) mLineBudget--;
    // The last line is still returned. The zeroed budget makes the next call stop without touching
    // the stream.
    if (!more) mLineBudget = 0;
    return true;
  }

  // Takes the collected text and leaves mCollected empty. Text that fails to decode is matched as
  // it stands, and line ends become spaces so that the whole part is matched as one line.
  nsCString DecodeCollected() {
    nsCString decoded;
    if (NS_FAILED(NS_Base64Decode(mCollected, decoded))) decoded = mCollected;
    mCollected.Truncate();
    decoded.ReplaceChar("\r\n", ' ');
    return decoded;
  }

  void SniffHeader(const nsCString& aLine) {
    if (BeginsWithIgnoreCase(aLine, "Content-Type:")) {
      if (ContainsIgnoreCase(aLine, "text/html")) {
        mPartIsHtml = true;
      } else if (ContainsIgnoreCase(aLine, "multipart/") || ContainsIgnoreCase(aLine, "message/")) {
        if (mMultipart) mPartIsText = true;
        mMultipart = true;
      } else if (!ContainsIgnoreCase(aLine, "text/")) {
        mPartIsText = false;
      }
    }
    // Tested on every header line until a boundary is found, not just on Content-Type, because the
    // parameter often stands on a folded line of its own.
    if (mMultipart && mBoundary.IsEmpty()) {
      int32_t at = aLine.Find("boundary=", true);
      if (at != kNotFound) {
        // For boundary="xyz" the 9 characters of the name and the opening quote are skipped, the
        // last quote on the line ends the value, and "--xyz" is stored, the form in which
        // separator lines begin.
        size_t start = size_t(at) + 9;
        if (start < aLine.size() && aLine[start] == '"') start++;
        size_t end = aLine.rfind('"');
        if (end == nsCString::npos || end < start) end = aLine.size();
        mBoundary.Assign("--");
        mBoundary.Append(aLine.substr(start, end - start));
      }
    }
    if (BeginsWithIgnoreCase(aLine, "Content-Transfer-Encoding:") && ContainsIgnoreCase(aLine, "base64"))
      mBase64Part = true;
  }

  // Works on one line at a time: "a<b>c" becomes "ac", while a '<' with no '>' after it on the
  // line is kept with the rest of the text.
  void StripHtml(nsCString& aLine) {
    nsCString out;
    size_t i = 0;
    while (i < aLine.size()) {
      if (aLine[i] == '<') {
        size_t close = aLine.find('>', i);
        if (close == nsCString::npos) {
          out.Append(aLine.substr(i));
          break;
        }
        i = close + 1;
      } else {
        out.Append(aLine[i++]);
      }
    }
    aLine = out;
  }

  // Returns whether the line is eaten.
  bool Transform(nsCString& aRaw, nsCString& aOut) {
    if (!mPastHeaders) {
      SniffHeader(aRaw);
      if (aRaw.IsEmpty() || aRaw[0] == '\r' || aRaw[0] == '\n') mPastHeaders = true;
      if (mStripHeaders) return true;
      aOut = aRaw;
      return false;
    }
    // Must come before the text and base64 tests below, which would eat the separator and never
    // leave the part. Being a prefix test, it also accepts the closing "--xyz--".
    if (mMultipart && !mBoundary.IsEmpty() && StringBeginsWith(aRaw, mBoundary)) {
      bool deliver = false;
      if (mBase64Part && mPartIsText) {
        // Cleared before the recursive call, so that the decoded text takes the ordinary path,
        // HTML stripping included, and is not collected again.
        mBase64Part = false;
        nsCString decoded = DecodeCollected();
        Transform(decoded, aOut);
        deliver = true;
      }
      // Has to follow the decoding, since it drops mCollected and the HTML flag that the decoded
      // text depends on.
      ResetPart();
      if (!deliver) aOut.Truncate();
      return !deliver;
    }
    if (!mPartIsText) {
      aOut.Truncate();
      return true;
    }
    if (mBase64Part) {
      if (mCollected.size() + aRaw.size() <= kMaxBase64Collect) mCollected.Append(aRaw);
      return true;
    }
    aOut = aRaw;
    if (mPartIsHtml) StripHtml(aOut);
    return false;
  }

  // Lines after a boundary are part headers again, and a part that names no type counts as text.
  // mMultipart and mBoundary belong to the message and are kept, so the next separator is still
  // recognized.
  void ResetPart() {
    mBase64Part = false;
    mPastHeaders = false;
    mPartIsHtml = false;
    mPartIsText = true;
    mCollected.Truncate();
  }

  uint32_t mLineBudget;
  bool mFiltering;
  const char* mCursor = nullptr;
  uint32_t mBytesLeft = 0;
  nsCOMPtr<nsILineInputStream> mLines;
  bool mPastHeaders = false;
  bool mPartIsHtml = false;
  bool mBase64Part = false;
  bool mMultipart = false;
  bool mPartIsText = true;
  nsCString mBoundary;
  nsCString mCollected;
};

}  // namespace

NS_IMETHODIMP nsMsgSearchTerm::MatchBody(nsIMsgSearchScopeTerm* aScope, uint32_t aOffset, uint32_t aLength,
                                         const char* aCharset, nsIMsgDBHdr* aMsg, nsIMsgDatabase* aDb,
                                         PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  // aLength is a budget of body lines. For Is and Isnt it becomes the length of the searched text,
  // so "hello" reads at most 5 body lines. An aLength of 0 stays 0 and reads nothing.
  if ((mOperator == nsMsgSearchOp::Is || mOperator == nsMsgSearchOp::Isnt) && aLength)
    aLength = mValue.string.Length();
  nsMsgSearchLineSource source(aScope, aOffset, aLength, nullptr, 0, false);
  // The answer held until some line decides otherwise. If it is false, the first matching line
  // turns it true and ends the loop; if it is true, the first line that yields false ends it. A
  // message without a line to match returns this value.
  const PRBool start = MatchAllBeforeDeciding();
  PRBool running = start;
  nsresult rv = NS_OK;
  const bool decodeQP = !MsgI18NStatefulCharset(aCharset) && mValue.string.FindChar('=') == kNotFound;
  nsCString line, composite;
  while (running == start && source.GetNextLine(line)) {
    bool softBreak = false;
    if (decodeQP) {
      // Looked at before decoding, which rewrites the line in place; the length is then taken
      // again from the terminating NUL.
      softBreak = !line.IsEmpty() && line.Last() == '=';
      MsgStripQuotedPrintable(reinterpret_cast<unsigned char*>(line.BeginWriting()));
      line.SetLength(strlen(line.get()));
      if (softBreak && !line.IsEmpty()) line.SetLength(line.Length() - 1);
    }
    composite.Append(line);
    // The text stays in composite and the next line is appended, so that a word split by a soft
    // break can match.
    if (softBreak) continue;
    if (!composite.IsEmpty() && composite[0] != '\r' && composite[0] != '\n') {
      rv = MatchString(composite.get(), aCharset, &running);
    }
    composite.Truncate();
  }
  // Text is left here only when the last line read ended in a soft break.
  if (running == start && !composite.IsEmpty()) rv = MatchString(composite.get(), aCharset, &running);
  *aResult = running;
  return rv;
}

NS_IMETHODIMP nsMsgSearchTerm::MatchArbitraryHeader(nsIMsgSearchScopeTerm* aScope, uint32_t aOffset,
                                                    uint32_t aLength, const char* aCharset,
                                                    PRBool aCharsetOverride, nsIMsgDBHdr* aMsg,
                                                    nsIMsgDatabase* aDb, const char* aHeaders,
                                                    uint32_t aHeaderSize, PRBool aForFilters, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  const PRBool start = MatchAllBeforeDeciding();
  PRBool running = start;
  nsresult rv = NS_OK;
  if (aMsg) {
    nsCString read;
    const nsCString* stored = &read;
    if (nsMsgSearchHdrCache* cache = nsMsgSearchHdrCache::For(aMsg)) stored = &cache->Property(mArbitraryHeader.get());
    else aMsg->GetStringProperty(mArbitraryHeader.get(), getter_Copies(read));
    // A non-empty stored value decides alone, and the message is not opened.
    if (!stored->IsEmpty()) return MatchRfc2047String(stored->get(), aCharset, aCharsetOverride, aResult);
  }
  nsMsgSearchLineSource source(aScope, aOffset, aLength, aHeaders, aHeaderSize, aForFilters);
  source.mStripHeaders = false;
  nsCString line, current;
  while (source.GetNextLine(line)) {
    if (line.IsEmpty() || line[0] == '\r' || line[0] == '\n') break;
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    size_t valueStart;
    if (!continuation) {
      size_t colon = line.find(':');
      // Kept across iterations, so that a continuation line is tested under the name of the header
      // it belongs to, each such line as a value of its own.
      current.Assign(line.substr(0, colon));
      // In "Subject:  Hi" the colon is at 7, and the steps below move valueStart to 8 and then 10,
      // giving "Hi". A line without a colon ends up with an empty value and is skipped.
      valueStart = colon == nsCString::npos ? line.size() : colon;
    } else {
      valueStart = 1;
    }
    if (!current.EqualsIgnoreCase(mArbitraryHeader.get())) continue;
    if (valueStart < line.size() && line[valueStart] == ':') valueStart++;
    while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) valueStart++;
    nsCString value(line.substr(std::min(valueStart, line.size())));
    value.Trim(" \t\r\n", false, true);
    if (value.IsEmpty()) continue;
    // A repeated header is tried at each occurrence until one gives a result other than start. If
    // the header is absent or always empty, start is the answer.
    PRBool result = start;
    rv = MatchRfc2047String(value.get(), aCharset, aCharsetOverride, &result);
    if (result != start) {
      running = result;
      break;
    }
  }
  *aResult = running;
  return rv;
}
