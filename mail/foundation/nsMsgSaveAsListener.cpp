/*
 * Saves a streamed message to a file line by line. OnDataAvailable opens the file on the first
 * data, appends chunks to mBuffer and has ProcessBuffer cut them into lines; WriteLine filters
 * header lines and adds the chosen line end. OnStopRequest handles the unterminated rest, then
 * flushes and closes. mStreamingLine and mDroppingLine carry the fate of an overlong line from one
 * piece to the next.
 */
#include "nsMsgSaveAsListener.h"

#include <prio.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "nsMsgUtils.h"
#include "nsNetUtil.h"

NS_IMPL_ISUPPORTS(nsMsgSaveAsListener, nsIStreamListener, nsIRequestObserver)

nsMsgSaveAsListener::nsMsgSaveAsListener(nsIFile* aFile, bool aAddDummyEnvelope)
    : mOutputFile(aFile), mAddDummyEnvelope(aAddDummyEnvelope) {}

nsMsgSaveAsListener::~nsMsgSaveAsListener() {
  // Reached with an open stream only if OnStopRequest never closed it, since that method clears
  // the pointer.
  if (mOutputStream) mOutputStream->Close();
}

NS_IMETHODIMP nsMsgSaveAsListener::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

nsresult nsMsgSaveAsListener::Write(const char* aData, uint32_t aLength) {
  while (aLength) {
    uint32_t written = 0;
    nsresult rv = mOutputStream->Write(aData, aLength, &written);
    if (NS_FAILED(rv)) return rv;
    // A stream that accepts nothing yet reports success would otherwise keep this loop running
    // forever.
    if (!written) return NS_ERROR_FAILURE;
    aData += written;
    aLength -= written;
  }
  return NS_OK;
}

nsresult nsMsgSaveAsListener::SetupMsgWriteStream() {
  if (!mOutputFile) return NS_ERROR_NULL_POINTER;
  PRBool exists = PR_FALSE;
  mOutputFile->Exists(&exists);
  if (exists) {
    // An existing file would keep its old permissions when truncated; removing it lets the mode
    // 0600 take effect.
    nsresult rv = mOutputFile->Remove(PR_FALSE);
    if (NS_FAILED(rv)) return rv;
  }
  nsresult rv = NS_NewLocalFileOutputStream(getter_AddRefs(mOutputStream), mOutputFile,
                                            PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0600);
  if (NS_FAILED(rv)) return rv;
  if (!mAddDummyEnvelope) return NS_OK;
  time_t now = time(nullptr);
  char date[64] = "";
  struct tm local;
  localtime_r(&now, &local);
  asctime_r(&local, date);
  size_t len = strlen(date);
  // asctime_r ends its 25 characters with a newline, which would split the envelope line; 24
  // remain.
  if (len && date[len - 1] == '\n') date[--len] = '\0';
  std::string envelope = std::string("From - ") + date + "\n" + "X-Divovid-Status: 0001\n" +
                         "X-Divovid-Status2: 00000000\n";
  return Write(envelope.data(), uint32_t(envelope.size()));
}

namespace {
bool StartsWith(const char* aLine, uint32_t aLength, const char* aPrefix, bool aIgnoreCase) {
  size_t n = strlen(aPrefix);
  if (aLength < n) return false;
  return aIgnoreCase ? strncasecmp(aLine, aPrefix, n) == 0 : memcmp(aLine, aPrefix, n) == 0;
}
}  // namespace

nsresult nsMsgSaveAsListener::WriteLine(const char* aLine, uint32_t aLength, bool aComplete) {
  bool continuing = mStreamingLine || mDroppingLine;
  if (!continuing) {
    // Only an empty line that is not the tail of a longer one ends the headers. If a 9000-byte
    // header was written in pieces and its line end arrives later, the last piece has length 0
    // too, but continuing keeps it out of here.
    if (mInHeaders && aComplete && aLength == 0) mInHeaders = false;
    // Status and envelope lines of the source's own header block would
    // contradict the saved copy; body text is never touched.
    bool drop = mInHeaders && (StartsWith(aLine, aLength, "X-Divovid-Status:", true) ||
                               StartsWith(aLine, aLength, "X-Divovid-Status2:", true) ||
                               StartsWith(aLine, aLength, "From - ", false));
    if (drop) {
      mDroppingLine = !aComplete;
      return NS_OK;
    }
  } else if (mDroppingLine) {
    mDroppingLine = !aComplete;
    return NS_OK;
  }
  nsresult rv;
  // A later piece starts in the middle of a line, so only the first piece is treated as a line
  // start that may need escaping.
  if (!continuing && mAddDummyEnvelope)
    rv = MsgWriteFromEscaped(mOutputStream, aLine, aLength);
  else
    rv = Write(aLine, aLength);
  if (NS_FAILED(rv)) return rv;
  mStreamingLine = !aComplete;
  if (!aComplete) return NS_OK;
  return Write(mLineEnding, uint32_t(strlen(mLineEnding)));
}

nsresult nsMsgSaveAsListener::ProcessBuffer(bool aAtEnd) {
  size_t pos = 0;
  nsresult rv = NS_OK;
  while (pos < mBuffer.size()) {
    const char* start = mBuffer.data() + pos;
    size_t rest = mBuffer.size() - pos;
    if (mEnding == Ending::Unknown) {
      const char* end = static_cast<const char*>(memchr(start, '\n', rest));
      const char* cr = static_cast<const char*>(memchr(start, '\r', rest));
      if (cr && (!end || cr < end)) {
        // A CR as the last byte decides nothing until the next byte is known. With "ab\r" then
        // "\ncd", the first call keeps all three bytes; the second sees CRLF, writes "ab" and
        // moves past four bytes.
        if (size_t(cr - start) + 1 < rest)
          mEnding = cr[1] == '\n' ? Ending::CRLF : Ending::CR;
        else if (aAtEnd)
          mEnding = Ending::CR;
      } else if (end) {
        mEnding = Ending::LF;
      }
    }
    const char* eol = nullptr;
    uint32_t eolLength = 0;
    if (mEnding == Ending::CR) {
      eol = static_cast<const char*>(memchr(start, '\r', rest));
      eolLength = 1;
    } else if (mEnding != Ending::Unknown) {
      eol = static_cast<const char*>(memchr(start, '\n', rest));
      eolLength = 1;
    }
    if (eol) {
      uint32_t length = uint32_t(eol - start);
      // A CR before the LF belongs to the line end, whatever the first line had.
      if (length && start[length - 1] == '\r') length--;
      rv = WriteLine(start, length, true);
      if (NS_FAILED(rv)) return rv;
      pos += size_t(eol - start) + eolLength;
      continue;
    }
    if (aAtEnd) {
      // The last line had no end: it is still part of the message.
      rv = WriteLine(start, uint32_t(rest), true);
      if (NS_FAILED(rv)) return rv;
      pos = mBuffer.size();
      break;
    }
    if (rest > kLineBufferSize) {
      // Too long to hold: write what is here, keeping a trailing CR back
      // since it may begin the line end.
      uint32_t piece = uint32_t(rest);
      if (start[piece - 1] == '\r') piece--;
      rv = WriteLine(start, piece, false);
      if (NS_FAILED(rv)) return rv;
      pos += piece;
    }
    break;
  }
  // Consumed bytes are erased once per call instead of once per line. Without aAtEnd at most 8192
  // bytes stay behind, so with a 4096-byte chunk added the buffer holds no more than 12288.
  mBuffer.erase(0, pos);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSaveAsListener::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                                                   uint32_t aCount) {
  NS_ENSURE_ARG_POINTER(aStream);
  nsresult rv;
  if (!mStarted) {
    // Set before the attempt, so a failed open is not retried by later calls. Because opening
    // waits for data, an empty message neither creates nor replaces a file.
    mStarted = true;
    rv = SetupMsgWriteStream();
    if (NS_FAILED(rv)) return rv;
  }
  if (!mOutputStream) return NS_ERROR_FAILURE;
  char chunk[4096];
  while (aCount) {
    uint32_t read = 0;
    rv = aStream->Read(chunk, std::min<uint32_t>(aCount, sizeof chunk), &read);
    if (NS_FAILED(rv)) return rv;
    if (!read) break;
    mBuffer.append(chunk, read);
    aCount -= read;
    rv = ProcessBuffer(false);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgSaveAsListener::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  if (!mOutputStream) return NS_OK;
  nsresult rv = NS_OK;
  // After a failed request the buffered rest is discarded, though what was already written stays
  // in the file.
  if (NS_SUCCEEDED(aStatus) && (!mBuffer.empty() || mStreamingLine)) rv = ProcessBuffer(true);
  // The buffer may be empty while a long line is still open; this writes its line end.
  if (mStreamingLine && NS_SUCCEEDED(rv)) rv = WriteLine("", 0, true);
  nsresult flushRv = mOutputStream->Flush();
  nsresult closeRv = mOutputStream->Close();
  mOutputStream = nullptr;
  if (NS_FAILED(rv)) return rv;
  // The earliest failure wins: writing, then flushing, then closing.
  return NS_FAILED(flushRv) ? flushRv : closeRv;
}
