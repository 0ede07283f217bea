/*
 * Cuts incoming bytes into lines in two ways. With pushed data, BufferInput finds CR, LF or CRLF
 * endings, passes lines to a handler and keeps an unfinished tail in the growing byte array until
 * the next piece or FlushLastLine. With pulled data, ReadNextLine fills its own buffer from an
 * input stream and returns one copied line per call. Both refuse lines over m_maxLineLength, so
 * input without line ends cannot grow the buffers without limit.
 */
#include "nsMsgLineBuffer.h"

#include <cstring>
#include "nsIInputStream.h"
#include "nsLog.h"
#include "nsMemory.h"

TW_LAZY_LOG_MODULE(LineBufferLog, "MsgLineBuffer")

// nsByteArray

nsByteArray::nsByteArray() : m_buffer(nullptr), m_bufferSize(0), m_bufferPos(0) {}

nsByteArray::~nsByteArray() { NS_Free(m_buffer); }

nsresult nsByteArray::GrowBuffer(uint32_t aDesiredSize, uint32_t aQuantum) {
  if (m_bufferSize >= aDesiredSize) return NS_OK;
  uint64_t increment = aDesiredSize - m_bufferSize;
  // Grows by at least aQuantum so that small appends do not reallocate each time. From 1024 bytes,
  // a wish for 1100 with a quantum of 1024 gives 2048.
  if (increment < aQuantum) increment = aQuantum;
  uint64_t newSize = uint64_t(m_bufferSize) + increment;
  // Near the 32-bit limit the extra room is dropped and exactly the wanted size is used.
  if (newSize > UINT32_MAX) newSize = aDesiredSize;
  void* grown = NS_Realloc(m_buffer, size_t(newSize));
  if (!grown) return NS_ERROR_OUT_OF_MEMORY;
  m_buffer = static_cast<char*>(grown);
  m_bufferSize = uint32_t(newSize);
  return NS_OK;
}

nsresult nsByteArray::AppendString(const char* aString) {
  return AppendBuffer(aString, aString ? uint32_t(strlen(aString)) : 0);
}

nsresult nsByteArray::AppendBuffer(const char* aBuffer, uint32_t aLength) {
  if (aLength == 0) return NS_OK;
  // Checked first because m_bufferPos + aLength could otherwise wrap and make the buffer look
  // large enough. The stored bytes get no closing NUL.
  if (aLength > UINT32_MAX - m_bufferPos) return NS_ERROR_OUT_OF_MEMORY;
  if (m_bufferSize < m_bufferPos + aLength) {
    nsresult rv = GrowBuffer(m_bufferPos + aLength, 1024);
    if (NS_FAILED(rv)) return rv;
  }
  memcpy(m_buffer + m_bufferPos, aBuffer, aLength);
  m_bufferPos += aLength;
  return NS_OK;
}

// nsMsgLineBuffer

nsMsgLineBuffer::nsMsgLineBuffer(nsMsgLineBufferHandler* aHandler, bool aConvertNewlines)
    : m_handler(aHandler), m_convertNewlines(aConvertNewlines), m_lookingForCRLF(true),
      m_maxLineLength(kMaxLineLength) {}

nsMsgLineBuffer::~nsMsgLineBuffer() = default;

// Lines are silently accepted when neither a handler nor a subclass takes them.
int32_t nsMsgLineBuffer::HandleLine(const char*, uint32_t) { return 0; }

int32_t nsMsgLineBuffer::SendLine(const char* aLine, uint32_t aLength) {
  nsMsgLineBufferHandler* handler = m_handler ? m_handler : this;
  return handler->HandleLine(aLine, aLength);
}

// Sends the buffered line, which must end in CR or LF; otherwise it returns -1 and sends nothing.
// Emptying the buffer is left to the caller.
int32_t nsMsgLineBuffer::ConvertAndSendBuffer() {
  uint32_t length = m_bufferPos;
  if (length == 0) return -1;
  char* buf = m_buffer;
  char last = buf[length - 1];
  if (last != '\r' && last != '\n') return -1;
  if (m_convertNewlines) {
    if (length >= 2 && buf[length - 2] == '\r' && last == '\n') {
      // Rewrites the ending in place: "abc\r\n" is sent as the four bytes "abc\n", and a lone CR
      // becomes an LF.
      buf[length - 2] = '\n';
      length--;
    } else if (last == '\r') {
      buf[length - 1] = '\n';
    }
  }
  return SendLine(buf, length);
}

// A negative status from the handler stops the work at once, and the rest of aData is not looked
// at.
int32_t nsMsgLineBuffer::BufferInput(const char* aData, uint32_t aLength) {
  if (aLength == 0) return 0;
  int32_t status = 0;

  // A CR that ended the previous piece was a lone CR after all.
  if (m_bufferPos > 0 && m_buffer[m_bufferPos - 1] == '\r' && aData[0] != '\n') {
    status = ConvertAndSendBuffer();
    m_bufferPos = 0;
    if (status < 0) return status;
  }

  const char* cur = aData;
  const char* const end = aData + aLength;
  // First CR at or after cur (null: none left); refreshed once cur passes it.
  const char* nextCR = static_cast<const char*>(memchr(cur, '\r', aLength));
  while (cur < end) {
    // Keeping the position avoids scanning the whole remainder for a CR on each line of text that
    // only uses LF.
    if (nextCR && nextCR < cur) nextCR = static_cast<const char*>(memchr(cur, '\r', size_t(end - cur)));
    const char* lf = static_cast<const char*>(memchr(cur, '\n', size_t(end - cur)));
    const char* lineEnd = nullptr;  // one past the terminator
    if (nextCR && (!lf || nextCR < lf)) {
      if (!m_lookingForCRLF) lineEnd = nextCR + 1;
      else if (nextCR + 1 == end) lineEnd = nullptr;  // its LF may come next
      else lineEnd = nextCR[1] == '\n' ? nextCR + 2 : nextCR + 1;
    } else if (lf) {
      lineEnd = lf + 1;
    }
    uint32_t lineLength = uint32_t((lineEnd ? lineEnd : end) - cur);

    // The room left is worked out without going below zero. With a cap of 1000 and 900 bytes
    // buffered, 100 more are accepted and 101 are refused, and the buffered part is dropped.
    if (lineLength > m_maxLineLength - (m_bufferPos < m_maxLineLength ? m_bufferPos : m_maxLineLength)) {
      PR_LOG(LineBufferLog(), PR_LOG_ALWAYS, ("(%p) line over %u bytes refused", this, m_maxLineLength));
      m_bufferPos = 0;
      return int32_t(NS_ERROR_ILLEGAL_INPUT);
    }

    // Whole line inside this piece and nothing to rewrite: hand it over
    // from the caller's data without copying.
    bool needsRewrite = m_convertNewlines && lineEnd && lineEnd[-1] == '\r';
    // A CRLF needs rewriting as well. The length test keeps lineEnd[-2] within this line when the
    // line is a bare LF.
    needsRewrite = needsRewrite || (m_convertNewlines && lineEnd && lineLength >= 2 && lineEnd[-2] == '\r');
    if (m_bufferPos == 0 && lineEnd && !needsRewrite) {
      status = SendLine(cur, lineLength);
      if (status < 0) return status;
      cur = lineEnd;
      continue;
    }

    nsresult rv = GrowBuffer(m_bufferPos + lineLength + 1, 1024);
    if (NS_FAILED(rv)) return int32_t(rv);
    memcpy(m_buffer + m_bufferPos, cur, lineLength);
    m_bufferPos += lineLength;
    cur += lineLength;
    // No line end in this piece: the tail stays buffered for the next call or for FlushLastLine.
    if (!lineEnd) break;
    status = ConvertAndSendBuffer();
    m_bufferPos = 0;
    if (status < 0) return status;
  }
  return 0;
}

// To be called once the input has ended. A held-back CR now counts as a line end; any other
// remainder is sent without a terminator.
int32_t nsMsgLineBuffer::FlushLastLine() {
  if (m_bufferPos == 0) return 0;
  int32_t status;
  if (m_buffer[m_bufferPos - 1] == '\r') status = ConvertAndSendBuffer();
  else status = SendLine(m_buffer, m_bufferPos);
  m_bufferPos = 0;
  return status;
}

// nsMsgLineStreamBuffer

nsMsgLineStreamBuffer::nsMsgLineStreamBuffer(uint32_t aBufferSize, bool aAllocateNewLines, bool aEatCRLFs,
                                             char aLineToken)
    : m_eatCRLFs(aEatCRLFs), m_allocateNewLines(aAllocateNewLines), m_dataBuffer(nullptr),
      m_dataBufferSize(0), m_startPos(0), m_numBytesInBuffer(0), m_lineToken(aLineToken),
      m_maxLineLength(kMaxLineLength), m_lineCopy(nullptr), m_lineCopySize(0) {
  if (aBufferSize > 0) {
    m_dataBuffer = static_cast<char*>(NS_Alloc(aBufferSize));
    // If the allocation fails the size stays 0, and ReadNextLine can still try to grow the buffer
    // later.
    if (m_dataBuffer) {
      memset(m_dataBuffer, 0, aBufferSize);
      m_dataBufferSize = aBufferSize;
    }
  }
}

nsMsgLineStreamBuffer::~nsMsgLineStreamBuffer() {
  NS_Free(m_dataBuffer);
  NS_Free(m_lineCopy);
}

nsresult nsMsgLineStreamBuffer::GrowBuffer(uint32_t aDesiredSize) {
  // Refuses a size that would cut off unread bytes.
  if (aDesiredSize < m_startPos + m_numBytesInBuffer) return NS_ERROR_INVALID_ARG;
  void* grown = NS_Realloc(m_dataBuffer, aDesiredSize ? aDesiredSize : 1);
  if (!grown) return NS_ERROR_OUT_OF_MEMORY;
  m_dataBuffer = static_cast<char*>(grown);
  m_dataBufferSize = aDesiredSize;
  return NS_OK;
}

void nsMsgLineStreamBuffer::ClearBuffer() {
  m_startPos = 0;
  m_numBytesInBuffer = 0;
}

bool nsMsgLineStreamBuffer::NextLineAvailable() {
  return m_numBytesInBuffer > 0 && memchr(m_dataBuffer + m_startPos, m_lineToken, m_numBytesInBuffer);
}

// Null with aPauseForMoreData set means no complete line could be returned yet. A failed read also
// ends that way but leaves its error in aRv, so callers need to look at both. A failing Available
// reports UINT32_MAX as the line length.
char* nsMsgLineStreamBuffer::ReadNextLine(nsIInputStream* aInputStream, uint32_t& aNumBytesInLine,
                                          bool& aPauseForMoreData, nsresult* aRv, bool aAddLineTerminator) {
  aNumBytesInLine = 0;
  aPauseForMoreData = false;
  if (aRv) *aRv = NS_OK;

  char* endOfLine = nullptr;
  if (m_numBytesInBuffer > 0)
    endOfLine = static_cast<char*>(memchr(m_dataBuffer + m_startPos, m_lineToken, m_numBytesInBuffer));

  if (!endOfLine && aInputStream) {
    PRBool nonBlocking = PR_FALSE;
    if (NS_FAILED(aInputStream->IsNonBlocking(&nonBlocking))) nonBlocking = PR_FALSE;
    uint32_t available = 0;
    nsresult rv = aInputStream->Available(&available);
    if (NS_FAILED(rv)) {
      if (aRv) *aRv = rv;
      aNumBytesInLine = UINT32_MAX;
      return nullptr;
    }
    uint32_t toRead = available;
    // A blocking stream may report nothing available and still deliver when read, so half a buffer
    // is asked for.
    if (!nonBlocking && available == 0) toRead = m_dataBufferSize / 2;

    uint32_t freeSpace = m_dataBufferSize - (m_startPos + m_numBytesInBuffer);
    // Equality counts as too small because one byte is kept for the closing NUL. Space already
    // consumed at the front is reclaimed first; the buffer grows only when there is none.
    if (toRead > 0 && toRead >= freeSpace) {
      if (m_startPos > 0) {
        memmove(m_dataBuffer, m_dataBuffer + m_startPos, m_numBytesInBuffer);
        m_startPos = 0;
      } else {
        // Never past the line cap (plus room for the token and the NUL).
        uint64_t wanted = uint64_t(m_dataBufferSize) + 2 * uint64_t(toRead - freeSpace) + 1;
        uint64_t limit = uint64_t(m_maxLineLength) + 2;
        if (limit < m_dataBufferSize) limit = m_dataBufferSize;
        // With 1000 bytes, 900 in use and 300 available, the wish is 1000 + 2 * 200 + 1 = 1401,
        // cut to the limit if that is lower.
        if (wanted > limit) wanted = limit;
        if (wanted > m_dataBufferSize && NS_FAILED(GrowBuffer(uint32_t(wanted)))) {
          if (aRv) *aRv = NS_ERROR_OUT_OF_MEMORY;
          return nullptr;
        }
      }
      freeSpace = m_dataBufferSize - (m_startPos + m_numBytesInBuffer);
    }
    if (toRead > 0 && freeSpace > 1) {
      if (toRead > freeSpace - 1) toRead = freeSpace - 1;
      char* dest = m_dataBuffer + m_startPos + m_numBytesInBuffer;
      uint32_t numRead = 0;
      rv = aInputStream->Read(dest, toRead, &numRead);
      if (NS_FAILED(rv)) {
        numRead = 0;
        // A stream that would block is no error, just a reason to pause.
        if (rv != NS_BASE_STREAM_WOULD_BLOCK && aRv) *aRv = rv;
      }
      if (numRead > toRead) numRead = toRead;  // a stream that overstates
      // NUL bytes are rare: look for them rather than test every byte.
      for (char *p = dest, *end = dest + numRead;
           !m_keepNuls && (p = static_cast<char*>(memchr(p, '\0', size_t(end - p))));)
        *p++ = ' ';
      // Fits because toRead was held to one less than the free space.
      dest[numRead] = '\0';
      m_numBytesInBuffer += numRead;
      // Only the new bytes are searched, as the older ones were already found to hold no token.
      if (numRead > 0) endOfLine = static_cast<char*>(memchr(dest, m_lineToken, numRead));
    }
  }

  if (!endOfLine) {
    if (m_numBytesInBuffer >= m_maxLineLength) {
      PR_LOG(LineBufferLog(), PR_LOG_ALWAYS, ("(%p) stream line over %u bytes refused", this, m_maxLineLength));
      ClearBuffer();
      if (aRv) *aRv = NS_ERROR_ILLEGAL_INPUT;
      return nullptr;
    }
    aPauseForMoreData = true;
    return nullptr;
  }

  char* startOfLine = m_dataBuffer + m_startPos;
  // Counts the token too. With m_eatCRLFs, "abc\r\n" consumes 5 bytes and leaves a length of 3, or
  // 4 once aAddLineTerminator adds an LF.
  uint32_t consumed = uint32_t(endOfLine - startOfLine) + 1;
  uint32_t lineLength = consumed;
  if (m_eatCRLFs) {
    lineLength--;
    if (lineLength > 0 && startOfLine[lineLength - 1] == '\r') lineLength--;
  }
  uint32_t total = lineLength + (aAddLineTerminator ? 1 : 0);

  char* line;
  // An allocated line passes to the caller. Otherwise the line lives in m_lineCopy, which this
  // object owns and the next line overwrites.
  if (m_allocateNewLines) {
    line = static_cast<char*>(NS_Alloc(total + 1));
  } else {
    if (m_lineCopySize < total + 1) {
      void* grown = NS_Realloc(m_lineCopy, total + 1);
      if (grown) {
        m_lineCopy = static_cast<char*>(grown);
        m_lineCopySize = total + 1;
      }
    }
    line = m_lineCopySize >= total + 1 ? m_lineCopy : nullptr;
  }
  // Nothing has been consumed yet, so the same line can still be returned by a later call.
  if (!line) {
    aPauseForMoreData = true;
    return nullptr;
  }
  memcpy(line, startOfLine, lineLength);
  if (aAddLineTerminator) line[lineLength] = '\n';
  line[total] = '\0';
  aNumBytesInLine = total;

  m_numBytesInBuffer -= consumed;
  // An emptied buffer starts again at the front, which makes all of its space free for the next
  // read.
  m_startPos = m_numBytesInBuffer ? m_startPos + consumed : 0;
  return line;
}
