// The line reader of a POP3 connection: the mail line stream buffer, plus
// a way to take the start of an overlong message line out of it, so a
// line of any length reaches the sink whole in bounded pieces instead of
// failing the download.
#pragma once
#include <string>
#include "nsMsgLineBuffer.h"

class nsPop3LineReader : public nsMsgLineStreamBuffer {
 public:
  static constexpr uint32_t kPieceSize = 65536;
  nsPop3LineReader() : nsMsgLineStreamBuffer(8192, true, true, '\n') {}
  // When no whole line is buffered and at least kPieceSize bytes of one
  // are, moves them (a trailing CR stays: it may start the line end) into
  // aPiece and answers true.
  bool TakeLongLinePiece(std::string& aPiece);
};
