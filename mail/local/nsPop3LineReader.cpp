/*
 * Hands out the buffered start of an overlong line, a trailing CR held back, only when the buffer
 * holds no line end.
 */
#include "nsPop3LineReader.h"

#include <cstring>

bool nsPop3LineReader::TakeLongLinePiece(std::string& aPiece) {
  if (m_numBytesInBuffer < kPieceSize) return false;
  const char* start = m_dataBuffer + m_startPos;
  if (memchr(start, m_lineToken, m_numBytesInBuffer)) return false;
  uint32_t take = m_numBytesInBuffer;
  if (start[take - 1] == '\r') take--;
  aPiece.assign(start, take);
  m_numBytesInBuffer -= take;
  m_startPos = m_numBytesInBuffer ? m_startPos + take : 0;
  return true;
}
