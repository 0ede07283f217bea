// Line splitters shared by the protocol readers and parsers.
//
// nsMsgLineBuffer takes data pushed in arbitrary pieces and hands every
// complete line, terminator included, to a handler (the mailbox parsers
// derive from it and are their own handler). nsMsgLineStreamBuffer pulls
// from an input stream and returns one line per call; it never blocks on
// its own account and says "pause for more data" when no whole line is in.
//
// Both cap one line at kMaxLineLength by default: server data longer than
// that without a line end fails the request with NS_ERROR_ILLEGAL_INPUT
// rather than growing without bound. Tests may lower the cap.
//
// Results are int32_t statuses: 0 (or positive) fine, negative stops the
// caller; an nsresult failure cast to int32_t is negative.
#pragma once

#include <cstdint>
#include "nscore.h"
#include "nsError.h"

class nsIInputStream;

const uint32_t kMaxLineLength = 1u << 20;  // 1 MiB: far above any real mail line

// A growable byte buffer, NS_Alloc'ed.
class nsByteArray {
 public:
  nsByteArray();
  virtual ~nsByteArray();
  nsByteArray(const nsByteArray&) = delete;
  nsByteArray& operator=(const nsByteArray&) = delete;

  uint32_t GetSize() const { return m_bufferSize; }
  uint32_t GetBufferPos() const { return m_bufferPos; }
  // Grows by the larger of the shortfall and aQuantum; NS_ERROR_OUT_OF_MEMORY
  // when that fails or would pass 4 GiB.
  nsresult GrowBuffer(uint32_t aDesiredSize, uint32_t aQuantum = 1024);
  nsresult AppendString(const char* aString);
  nsresult AppendBuffer(const char* aBuffer, uint32_t aLength);
  void ResetWritePos() { m_bufferPos = 0; }
  char* GetBuffer() { return m_buffer; }

 protected:
  char* m_buffer;
  uint32_t m_bufferSize;
  uint32_t m_bufferPos;
};

class nsMsgLineBufferHandler : public nsByteArray {
 public:
  // One complete line with its terminator (or, from FlushLastLine, the
  // unterminated rest). Negative stops BufferInput, which returns it.
  virtual int32_t HandleLine(const char* aLine, uint32_t aLineLength) = 0;
};

class nsMsgLineBuffer : public nsMsgLineBufferHandler {
 public:
  // aHandler null: the line buffer is its own handler (a subclass
  // overriding HandleLine).
  nsMsgLineBuffer(nsMsgLineBufferHandler* aHandler, bool aConvertNewlines);
  ~nsMsgLineBuffer() override;

  // Off: CR and LF each end a line. On (the default): LF, CRLF or a lone
  // CR end a line, and a CR at the end of a piece waits for the next one.
  void SetLookingForCRLF(bool aLookForCRLF) { m_lookingForCRLF = aLookForCRLF; }
  void SetMaxLineLength(uint32_t aMax) { m_maxLineLength = aMax; }

  // 0, a handler's negative status, -1 when a line cannot be sent,
  // NS_ERROR_OUT_OF_MEMORY or NS_ERROR_ILLEGAL_INPUT (line over the cap;
  // the partial line is dropped).
  int32_t BufferInput(const char* aData, uint32_t aLength);

  int32_t HandleLine(const char* aLine, uint32_t aLineLength) override;
  // Called once after the last input: hands over whatever is still
  // buffered, every byte of it, as a final line; nothing when empty.
  virtual int32_t FlushLastLine();

 protected:
  int32_t ConvertAndSendBuffer();
  int32_t SendLine(const char* aLine, uint32_t aLength);

  nsMsgLineBufferHandler* m_handler;
  bool m_convertNewlines;
  bool m_lookingForCRLF;
  uint32_t m_maxLineLength;
};

class nsMsgLineStreamBuffer {
 public:
  // aLineToken ends a line (normally '\n'). aEatCRLFs leaves the token and
  // a CR before it out of returned lines. aAllocateNewLines: lines are
  // NS_Alloc'ed copies the caller frees; otherwise they point into this
  // buffer and stay valid until the next call.
  nsMsgLineStreamBuffer(uint32_t aBufferSize, bool aAllocateNewLines, bool aEatCRLFs = true,
                        char aLineToken = '\n');
  virtual ~nsMsgLineStreamBuffer();
  nsMsgLineStreamBuffer(const nsMsgLineStreamBuffer&) = delete;
  nsMsgLineStreamBuffer& operator=(const nsMsgLineStreamBuffer&) = delete;

  // The next line or null. Null with aPauseForMoreData set: wait for more
  // data. Null with *aRv failed: the stream's Available failed
  // (aNumBytesInLine then UINT32_MAX) or a line passed the cap
  // (NS_ERROR_ILLEGAL_INPUT; the buffer is emptied).
  char* ReadNextLine(nsIInputStream* aInputStream, uint32_t& aNumBytesInLine, bool& aPauseForMoreData,
                     nsresult* aRv = nullptr, bool aAddLineTerminator = false);
  bool NextLineAvailable();
  void ClearBuffer();
  nsresult GrowBuffer(uint32_t aDesiredSize);
  void SetMaxLineLength(uint32_t aMax) { m_maxLineLength = aMax; }
  // NUL bytes read are passed on as they came (the caller goes by the
  // line's length) instead of turned into blanks.
  void SetKeepNuls(bool aKeep) { m_keepNuls = aKeep; }

 protected:
  bool m_keepNuls = false;
  bool m_eatCRLFs;
  bool m_allocateNewLines;
  char* m_dataBuffer;
  uint32_t m_dataBufferSize;
  uint32_t m_startPos;
  uint32_t m_numBytesInBuffer;
  char m_lineToken;
  uint32_t m_maxLineLength;
  char* m_lineCopy;  // lines handed out when not allocating new ones
  uint32_t m_lineCopySize;
};
