/*
 * Reads the text format by recursive descent: ParseMore steps a small state machine whose one
 * large step, ReadContent, picks the reading method by the next byte, and these methods call each
 * other for what nests inside. They share one stream position and hand results to virtual
 * handlers, partly as arguments and partly in members such as mParser_ValueBuf. A group is scanned
 * for its end marker first and then read again from its start, so a group cut short sends no
 * content events. Errors go to the environment, which the loops test, and ParseMore finally closes
 * what is still open.
 */
#include "morkParser.h"
#include <cstring>
#include "morkPlainScan.h"
#include "morkEnv.h"
#include "morkFile.h"
#include "nsHex.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(MorkParseLog, "MorkParse")

using namespace morkPlainScan;

static inline bool IsLineBreak(int c) { return c == '\n' || c == '\r'; }


// The constructor copies these values, so a change reaches readers made afterwards but not one
// that already exists.
MorkReadLimits MorkReadLimits::sCurrent;

// Grows the coil by doubling from at least 64 bytes, so appending byte by byte stays cheap: a
// 64-byte coil asked to hold 200 goes to 128 and then 256. Sizes are 64-bit here, so neither the
// caller's sum nor the doubling wraps.
bool morkParser::CoilReserve(morkEnv* ev, morkCoil* ioCoil, uint64_t inWant) {
  if (inWant <= ioCoil->mBlob_Size && ioCoil->mBuf_Body) return true;
  if (inWant > mParser_Limits.mMaxValueSize) {
    BadFile(ev, "value too large");
    return false;
  }
  uint64_t size = ioCoil->mBlob_Size < 64 ? 64 : ioCoil->mBlob_Size;
  while (size < inWant) size *= 2;
  // The cap cannot cut below inWant, which was checked against the same limit above.
  if (size > mParser_Limits.mMaxValueSize) size = mParser_Limits.mMaxValueSize;
  if (!ioCoil->GrowBody(ev, uint32_t(size))) {
    // GrowBody may have reported its own failure, so a report is added only when the environment
    // is still good.
    if (ev->Good()) ev->OutOfMemoryError();
    return false;
  }
  return true;
}

inline bool morkParser::CoilAppend(morkEnv* ev, morkCoil* ioCoil, uint8_t inByte) {
  if (ioCoil->mBuf_Fill >= ioCoil->mBlob_Size || !ioCoil->mBuf_Body) {
    if (!CoilReserve(ev, ioCoil, uint64_t(ioCoil->mBuf_Fill) + 1)) return false;
  }
  static_cast<uint8_t*>(ioCoil->mBuf_Body)[ioCoil->mBuf_Fill++] = inByte;
  return true;
}

morkParser::morkParser(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStream* ioStream,
                       nsIMdbHeap* ioSlotHeap)
    : morkNode(ev, inUsage, ioHeap),
      mParser_Heap(nullptr),
      mParser_Stream(nullptr),
      mParser_Limits(MorkReadLimits::sCurrent),
      mParser_State(morkParserState::kStart),
      mParser_InPort(0),
      mParser_InDict(0),
      mParser_InCell(0),
      mParser_InMeta(0),
      mParser_InRow(0),
      mParser_InTable(0),
      mParser_InGroup(0),
      mParser_DoMore(1),
      mParser_IsDone(0),
      mParser_IsBroken(0),
      mParser_LineCount(0),
      mParser_LastPos(0),
      mParser_AliasForm(0),
      mParser_ValueCoil(ioSlotHeap),
      mParser_ColumnCoil(ioSlotHeap),
      mParser_ScopeCoil(ioSlotHeap),
      mParser_SpareCoil(ioSlotHeap),
      mParser_GroupContentStartPos(0) {
  if (!ev->Good()) return;
  if (!ioSlotHeap || !ioStream) {
    ev->NilPointerError();
    return;
  }
  mParser_Heap = ioSlotHeap;
  AssignStrongNode(ioStream, ev, &mParser_Stream);
  // The tag is set last. IsParser() tests it, and ParseMore refuses an object whose tag was not
  // set because construction stopped earlier.
  if (ev->Good()) mNode_ClassTag = morkClass_kParser;
}

morkParser::~morkParser() {}

// Lets go of the buffers and the stream reference. Afterwards Here() gives 0, and StartParse
// reports the nil stream instead of using it.
void morkParser::CloseSelf(morkEnv* ev) {
  mParser_ValueCoil.CloseCoil(ev);
  mParser_ColumnCoil.CloseCoil(ev);
  mParser_ScopeCoil.CloseCoil(ev);
  mParser_SpareCoil.CloseCoil(ev);
  mParser_Heap = nullptr;
  AssignStrongNode<morkStream>(nullptr, ev, &mParser_Stream);
}

mdb_fpos morkParser::Here() const { return mParser_Stream ? mParser_Stream->FileTell(nullptr) : 0; }

void morkParser::BadFile(morkEnv* ev, const char* inText) {
  PR_LOG(MorkParseLog(), PR_LOG_DEBUG,
         ("(%p) bad file at byte %llu line %u: %s", static_cast<void*>(this), (unsigned long long)Here(),
          mParser_LineCount + 1, inText));
  ev->ReportError(inText);
}

// Called with the break byte c already read. Returns the first byte after the break, negative at
// the end of the file. That byte is consumed, so the caller has to use it or put it back.
int morkParser::EatLineBreak(morkEnv* ev, int c) {
  // "\r\n" and "\n\r" are one break; "\n\n" are two.
  int next = mParser_Stream->Getc(ev);
  // In "\r\n" the '\n' differs from c and is swallowed. In "\n\n" the second byte equals c and is
  // returned, so the caller meets it as a break of its own.
  if (IsLineBreak(next) && next != c) next = mParser_Stream->Getc(ev);
  ++mParser_LineCount;
  return next;
}

void morkParser::SkipLineComment(morkEnv* ev) {
  int c;
  while ((c = mParser_Stream->Getc(ev)) >= 0 && !IsLineBreak(c)) {
  }
  // EatLineBreak reads one byte past the break. It goes back because NextCharSlow fetches its next
  // byte itself.
  if (c >= 0) mParser_Stream->Ungetc(EatLineBreak(ev, c));
}

void morkParser::SkipBlockComment(morkEnv* ev) {
  // Nesting is counted, not recursed, so deep nesting costs nothing.
  uint32_t depth = 1;
  int c = mParser_Stream->Getc(ev);
  while (depth && c >= 0) {
    if (c == '*') {
      c = mParser_Stream->Getc(ev);
      if (c == '/') {
        --depth;
        c = depth ? mParser_Stream->Getc(ev) : 0;
      }
    } else if (c == '/') {
      c = mParser_Stream->Getc(ev);
      if (c == '*') {
        if (++depth > mParser_Limits.mMaxNesting) {
          BadFile(ev, "comments nested too deep");
          return;
        }
        c = mParser_Stream->Getc(ev);
      }
    } else if (IsLineBreak(c)) {
      c = EatLineBreak(ev, c);
    } else {
      c = mParser_Stream->Getc(ev);
    }
  }
  if (depth) BadFile(ev, "EOF before end of comment");
}

// Returns the next significant byte, already consumed, or a negative value at the end of the file
// or after an error. Callers test ev->Good() on a negative result, so that an error already
// reported is not followed by a misleading "unexpected eof".
int morkParser::NextCharSlow(morkEnv* ev) {
  morkStream* s = mParser_Stream;
  int c = s->Getc(ev);
  while (c >= 0 && ev->Good()) {
    if (IsLineBreak(c)) {
      c = EatLineBreak(ev, c);
    } else if (morkCh_IsWhite(c)) {
      c = s->Getc(ev);
    } else if (c == '/') {
      int n = s->Getc(ev);
      if (n == '/') SkipLineComment(ev);
      else if (n == '*') SkipBlockComment(ev);
      else {
        BadFile(ev, "expected / or *");
        return -1;
      }
      c = s->Getc(ev);
    } else if (c == '\\') {
      int n = s->Getc(ev);
      if (IsLineBreak(n)) {
        // The first byte of the continued line goes through the loop like the others, so it may
        // itself be white space or start a comment.
        c = EatLineBreak(ev, n);
      } else {
        BadFile(ev, "expected linebreak");
        return -1;
      }
    } else {
      return c;
    }
  }
  return ev->Good() ? c : -1;
}

// Most tokens follow their predecessor directly: take that byte without the
// loop over white space, comments and continuations.
inline int morkParser::NextChar(morkEnv* ev) {
  morkStream* s = mParser_Stream;
  // With the buffer used up, or a byte that needs the slow loop, the stream is not moved and
  // NextCharSlow starts from the same byte.
  if (s->mStream_At < s->mStream_ReadEnd) {
    int c = *s->mStream_At;
    if (!(morkCh_Type[c] & morkCh_kW) && c != '/' && c != '\\') {
      ++s->mStream_At;
      return ev->Good() ? c : -1;
    }
  }
  return NextCharSlow(ev);
}

// Skips white space before the number but not after it. The byte that ends the digits is consumed
// and returned in outNext, so a caller that has no use for it must put it back. When the file ends
// right after the digits the call fails, yet outHex is set and outNext is negative; ReadGroup uses
// this to recognise a torn tail.
bool morkParser::ReadHex(morkEnv* ev, mdb_id* outHex, int* outNext) {
  *outHex = 0;
  int c = NextChar(ev);
  if (!morkCh_IsHex(c)) {
    if (ev->Good()) BadFile(ev, c < 0 ? "unexpected eof" : "expected hex digit");
    *outNext = c;
    return false;
  }
  morkStream* s = mParser_Stream;
  const uint8_t* p = s->mStream_At;
  // For "1A2:" c is '1' and p starts at 'A'. value goes from 0x1 to 0x1A to 0x1A2, then ':' clears
  // alive and the remaining bytes change nothing. len is 2, so outNext is p[2], the ':', and the
  // stream moves to p + 3. Eight bytes must be readable because the loop looks at eight whatever
  // they are.
  if (s->mStream_ReadEnd - p >= 8) {
    // Up to seven more digits without a branch per digit: where a number
    // ends is hard to predict. Eight or more take the loop below.
    uint32_t value = uint32_t(tw::kHexDigitValue[c]);
    uint32_t alive = 1;
    uint32_t len = 0;
    for (int k = 0; k < 8; ++k) {
      int32_t d = tw::kHexDigitValue[p[k]];
      // alive is updated before value, so the negative table entry of a non-digit never gets into
      // the number.
      alive &= uint32_t(d >= 0);
      value = alive ? (value << 4) | uint32_t(d) : value;
      len += alive;
    }
    if (len < 8) {
      *outHex = value;
      *outNext = p[len];
      s->mStream_At = const_cast<uint8_t*>(p + len + 1);
      return true;
    }
  }
  uint32_t value = 0;
  uint32_t digits = 0;
  int32_t d = tw::kHexDigitValue[c];
  while (d >= 0) {
    // Leading zeros do not count towards the eight digits: "000000012" is read as 0x12.
    if (value || d) ++digits;
    if (digits > 8) {
      // outNext becomes 0 and not negative, so ReadGroup does not mistake this error for the end
      // of the file.
      BadFile(ev, "hex number too long");  // ids and tokens are 32 bits
      *outNext = 0;
      return false;
    }
    value = (value << 4) | uint32_t(d);
    c = s->Getc(ev);
    d = c < 0 ? -1 : tw::kHexDigitValue[c];
  }
  *outHex = value;
  *outNext = c;
  if (c < 0) {
    BadFile(ev, "eof instead of hex");
    return false;
  }
  return true;
}

// c is the name's first byte, already read. The coil is overwritten from the start, and the byte
// that ends the name is put back for the caller.
bool morkParser::ReadName(morkEnv* ev, int c, morkCoil* ioCoil) {
  ioCoil->mBuf_Fill = 0;
  if (!morkCh_IsName(c)) {
    BadFile(ev, c < 0 ? "unexpected eof" : "not a name char");
    return false;
  }
  while (morkCh_IsMore(c)) {
    if (!CoilAppend(ev, ioCoil, uint8_t(c))) return false;
    c = mParser_Stream->Getc(ev);
  }
  if (c < 0) {
    BadFile(ev, "unexpected eof");
    return false;
  }
  mParser_Stream->Ungetc(c);
  return true;
}

// "1A" gives id 0x1A with scope 0, and "1A:^80" adds scope 0x80. "1A:r" has a one-byte name, whose
// value becomes the scope, here 0x72. "1A:ns" leaves the scope 0 and gives the name through
// mMid_Buf.
bool morkParser::ReadMid(morkEnv* ev, morkMid* outMid, morkCoil* ioScopeCoil) {
  outMid->mMid_Oid.mOid_Scope = 0;
  outMid->mMid_Oid.mOid_Id = 0;
  outMid->mMid_Buf = nullptr;
  int next = 0;
  if (!ReadHex(ev, &outMid->mMid_Oid.mOid_Id, &next)) return false;
  if (next != ':') {
    mParser_Stream->Ungetc(next);
    return true;
  }
  int c = mParser_Stream->Getc(ev);
  if (c == '^') {
    mdb_id scope = 0;
    if (!ReadHex(ev, &scope, &next)) return false;
    mParser_Stream->Ungetc(next);
    outMid->mMid_Oid.mOid_Scope = scope;
    return true;
  }
  if (morkCh_IsName(c)) {
    if (!ReadName(ev, c, ioScopeCoil)) return false;
    if (ioScopeCoil->mBuf_Fill == 1) {
      outMid->mMid_Oid.mOid_Scope = static_cast<uint8_t*>(ioScopeCoil->mBuf_Body)[0];
    } else {
      // This points at the caller's coil and not at a copy, so it holds until another name is read
      // into that coil.
      outMid->mMid_Buf = ioScopeCoil;
    }
    return true;
  }
  BadFile(ev, c < 0 ? "unexpected eof" : "expected name or hex after ':' following ID");
  return false;
}

// Entered behind the '='; reads through the closing ')'. The result is a view in mParser_ValueBuf,
// either into the stream's buffer or into mParser_ValueCoil, so a handler must use or copy it
// before reading goes on.
bool morkParser::ReadValue(morkEnv* ev) {
  morkCoil* coil = &mParser_ValueCoil;
  coil->mBuf_Fill = 0;
  morkStream* s = mParser_Stream;
  for (;;) {
    // Copy a run of plain bytes straight out of the stream's buffer.
    const uint8_t* at = s->mStream_At;
    const uint8_t* end = s->mStream_ReadEnd;
    const uint8_t* p = PlainValueEnd(at, end);
    // The coil has to be empty, since a piece copied earlier must be joined with this one. A run
    // above the size limit falls through to CoilReserve, which refuses it.
    if (p < end && *p == ')' && !coil->mBuf_Fill && uint64_t(p - at) <= mParser_Limits.mMaxValueSize) {
      // A plain value inside the buffer: the event reads it in place (the
      // buffer holds still until the next byte is read).
      mParser_ValueBuf.mBuf_Body = const_cast<uint8_t*>(at);
      mParser_ValueBuf.mBuf_Fill = uint32_t(p - at);
      s->mStream_At = const_cast<uint8_t*>(p + 1);
      return true;
    }
    if (p > at) {
      uint32_t n = uint32_t(p - at);
      if (!CoilReserve(ev, coil, uint64_t(coil->mBuf_Fill) + n)) return false;
      std::memcpy(static_cast<uint8_t*>(coil->mBuf_Body) + coil->mBuf_Fill, at, n);
      coil->mBuf_Fill += n;
      // The stream is moved past the copied run before the Getc below, which may refill the buffer
      // and make at and p stale.
      s->mStream_At = const_cast<uint8_t*>(p);
    }
    int c = s->Getc(ev);
    if (c < 0) break;
    if (c == ')') {
      mParser_ValueBuf.mBuf_Body = coil->mBuf_Body;
      mParser_ValueBuf.mBuf_Fill = coil->mBuf_Fill;
      return true;
    }
    // The byte after '\' loses its special meaning and is stored as it is: "a\)b" yields the three
    // bytes "a)b".
    if (c == '\\') {
      c = s->Getc(ev);
      if (c < 0) break;
      if (IsLineBreak(c)) {
        c = EatLineBreak(ev, c);
        if (c < 0) break;
        // The first byte after a continued line may be special itself. These three go back, so the
        // loop treats them as usual; another byte is stored below.
        if (c == '$' || c == ')' || c == '\\') {
          s->Ungetc(c);
          continue;
        }
      }
    } else if (c == '$') {
      int hi = s->Getc(ev);
      int lo = hi >= 0 ? s->Getc(ev) : -1;
      if (lo < 0) break;
      if (!morkCh_IsHex(hi) || !morkCh_IsHex(lo)) {
        BadFile(ev, "expected hex digit");
        return false;
      }
      c = morkEnv::HexPairToByte(uint8_t(hi), uint8_t(lo));
    }
    if (!CoilAppend(ev, coil, uint8_t(c))) return false;
  }
  BadFile(ev, "unexpected eof");
  return false;
}

// False has two meanings: with a good environment the file ended, with a bad one a wrong byte was
// reported. ReadContent tells them apart by ev->Good().
bool morkParser::MatchPattern(morkEnv* ev, const char* inPattern) {
  for (const char* p = inPattern; *p; ++p) {
    int c = mParser_Stream->Getc(ev);
    if (c != uint8_t(*p)) {
      if (c < 0) return false;  // the caller treats the end as a torn tail
      BadFile(ev, "byte not in expected pattern");
      return false;
    }
  }
  return true;
}

// "(f=c)>" sets the form to the code of 'c', 99, and "(f^63)>" sets the same number from hex.
// Whatever fails a test drops to the single error at the end, which is held back when a called
// method has already reported.
void morkParser::ReadDictForm(morkEnv* ev) {
  // After "<" inside an alias entry: "(f=c)>" or "(f^hex)>".
  morkStream* s = mParser_Stream;
  int c = NextChar(ev);
  if (c == '(' && s->Getc(ev) == 'f') {
    c = s->Getc(ev);
    if (c == '=') {
      int form = s->Getc(ev);
      if (form >= 0 && s->Getc(ev) == ')' && NextChar(ev) == '>') {
        mParser_AliasForm = mdb_cscode(form);
        return;
      }
    } else if (c == '^') {
      mdb_id form = 0;
      int next = 0;
      if (ReadHex(ev, &form, &next) && next == ')' && NextChar(ev) == '>') {
        mParser_AliasForm = form;
        return;
      }
    }
  }
  if (ev->Good()) BadFile(ev, "unexpected byte in dict form");
}

void morkParser::ReadAlias(morkEnv* ev) {
  mParser_AliasSpan.mSpan_Start.mPlace_Pos = Here();
  mdb_id id = 0;
  int next = 0;
  if (!ReadHex(ev, &id, &next)) return;
  // ReadHex returns the raw byte behind the digits. White space or a comment there is put back so
  // that NextChar can skip it.
  if (morkCh_IsWhite(next) || next == '/') {
    mParser_Stream->Ungetc(next);
    next = NextChar(ev);
  }
  if (next == '<') {
    ReadDictForm(ev);
    if (ev->Bad()) return;
    next = NextChar(ev);
  }
  if (next != '=') {
    BadFile(ev, next < 0 ? "unexpected eof" : "expected '='");
    return;
  }
  // OnAlias gets only the id and the span as arguments. The handler finds the value in
  // mParser_ValueBuf and the form in mParser_AliasForm, so both must be set before the call.
  if (ReadValue(ev)) {
    morkMid mid;
    mid.mMid_Oid.mOid_Scope = 0;
    mid.mMid_Oid.mOid_Id = id;
    OnAlias(ev, mParser_AliasSpan, mid);
  }
  // The form belongs to this alias alone; without the reset the next one read here would inherit
  // it.
  mParser_AliasForm = 0;
}

// The aliases a writer makes (see morkPlainScan::ScanAliases), each given
// to OnAlias; anything else is left to ReadAlias.
bool morkParser::ReadPlainAliases(morkEnv* ev) {
  struct AliasSink {
    morkParser* mParser;
    morkEnv* mEnv;
    morkStream* mStream;
    // inAt is the '(' and inBytes + inSize the ')'. The span therefore starts right after the '(',
    // the place ReadAlias records too, and the stream stands behind the ')' before the event is
    // sent.
    bool Take(mdb_id inId, const uint8_t* inBytes, uint32_t inSize, const uint8_t* inAt) {
      morkParser* r = mParser;
      r->mParser_AliasSpan.mSpan_Start.mPlace_Pos = mStream->mStream_BufPos + mdb_fpos(inAt + 1 - mStream->mStream_Buf);
      r->mParser_ValueBuf.mBuf_Body = const_cast<uint8_t*>(inBytes);
      r->mParser_ValueBuf.mBuf_Fill = inSize;
      r->mParser_AliasForm = 0;
      mStream->mStream_At = const_cast<uint8_t*>(inBytes + inSize + 1);
      morkMid mid;
      mid.mMid_Oid.mOid_Id = inId;
      r->OnAlias(mEnv, r->mParser_AliasSpan, mid);
      return mEnv->Good();
    }
  };
  AliasSink sink{this, ev, mParser_Stream};
  return ScanAliases(mParser_Stream, mParser_Limits.mMaxValueSize, &mParser_LineCount, sink) && ev->Good();
}

void morkParser::ReadDict(morkEnv* ev) {
  mParser_DictSpan.mSpan_Start.mPlace_Pos = mParser_LastPos = Here();
  OnNewDict(ev, mParser_DictSpan.mSpan_Start);
  mParser_InDict = 1;
  while (ev->Good()) {
    // On false one token is read the general way, after which the plain reader gets another try.
    if (ReadPlainAliases(ev)) continue;
    int c = NextChar(ev);
    if (c == '(') ReadAlias(ev);
    else if (c == '<') ReadMeta(ev, '>');
    else if (c == '>') break;
    else if (c < 0) {
      if (ev->Good()) BadFile(ev, "unexpected eof");
    } else {
      BadFile(ev, "unexpected byte in dict");
    }
  }
  // The loop also leaves on an error, so the subclass gets OnDictEnd for a dict that broke off.
  if (mParser_InDict) {
    mParser_InDict = 0;
    OnDictEnd(ev, mParser_DictSpan);
  }
}

void morkParser::ReadCellForm(morkEnv* ev, int c) {
  // After "(f" inside a meta.
  morkStream* s = mParser_Stream;
  c = s->Getc(ev);
  if (c == '=') {
    int form = s->Getc(ev);
    if (form >= 0 && s->Getc(ev) == ')') {
      OnCellForm(ev, mdb_cscode(form));
      return;
    }
  } else if (c == '^') {
    mdb_id form = 0;
    int next = 0;
    if (ReadHex(ev, &form, &next) && next == ')') {
      OnCellForm(ev, form);
      return;
    }
  }
  if (ev->Good()) BadFile(ev, "unexpected byte in cell form");
}

// Serves three kinds of meta, told apart by their end byte: '>' in a dict, ']' in a row and '}' in
// a table. Rows are accepted in the table kind only.
void morkParser::ReadMeta(morkEnv* ev, int inEndByte) {
  mParser_MetaSpan.mSpan_Start.mPlace_Pos = Here();
  OnNewMeta(ev, mParser_MetaSpan.mSpan_Start);
  mParser_InMeta = 1;
  bool inTable = inEndByte == '}';
  while (ev->Good()) {
    int c = NextChar(ev);
    if (c == '(') {
      int f = mParser_Stream->Getc(ev);
      // Directly after '(' an 'f' means a form here. The test must come before ReadCell, which
      // would take the byte as the start of a column name.
      if (f == 'f') ReadCellForm(ev, f);
      else {
        mParser_Stream->Ungetc(f);
        ReadCell(ev);
      }
    } else if (c == inEndByte) {
      break;
    } else if (inTable && (c == '[' || morkCh_IsHex(c))) {
      ReadRow(ev, c);
    } else if (c < 0) {
      if (ev->Good()) BadFile(ev, "unexpected eof");
    } else {
      BadFile(ev, "unexpected byte in meta");
    }
  }
  if (mParser_InMeta) {
    mParser_InMeta = 0;
    OnMetaEnd(ev, mParser_MetaSpan);
  }
}

// Entered behind the '('. "(^80=abc)" sends OnNewCell a mid with id 0x80 and a null name, then
// OnValue with "abc". "(^80^9F)" ends in OnValueMid with id 0x9F instead. A literal column name is
// passed as a buffer with a null mid.
void morkParser::ReadCell(morkEnv* ev) {
  mParser_CellSpan.mSpan_Start.mPlace_Pos = Here();
  int c = NextChar(ev);
  if (c == '^') {
    if (!ReadMid(ev, &mParser_CellMid, &mParser_ScopeCoil)) return;
    mParser_InCell = 1;
    OnNewCell(ev, mParser_CellSpan.mSpan_Start, &mParser_CellMid, nullptr);
  } else {
    if (!ReadName(ev, c, &mParser_ColumnCoil)) return;
    mParser_InCell = 1;
    OnNewCell(ev, mParser_CellSpan.mSpan_Start, nullptr, &mParser_ColumnCoil);
  }
  if (ev->Good()) {
    c = NextChar(ev);
    if (c == '=') {
      if (ReadValue(ev)) OnValue(ev, mParser_CellSpan, mParser_ValueBuf);
    } else if (c == '^') {
      // The value's scope name needs a coil of its own, because mParser_CellMid may still point
      // into mParser_ScopeCoil.
      if (ReadMid(ev, &mParser_ValueMid, &mParser_SpareCoil)) {
        if (NextChar(ev) == ')') OnValueMid(ev, mParser_CellSpan, mParser_ValueMid);
        else if (ev->Good()) BadFile(ev, "expected ')' after cell ^ID value");
      }
    } else if (c == '"' || c == '\'' || c == 'r' || c == 't') {
      BadFile(ev, "cell syntax not yet supported");
    } else if (c < 0) {
      if (ev->Good()) BadFile(ev, "unexpected eof");
    } else {
      BadFile(ev, "unknown cell syntax");
    }
  }
  if (mParser_InCell) {
    mParser_InCell = 0;
    OnCellEnd(ev, mParser_CellSpan);
  }
}

void morkParser::OnPlainCellMid(morkEnv* ev, mdb_column inCol, mdb_id inId) {
  // Starting from a fresh mid drops a scope name that ReadCell may have left in this member.
  mParser_CellMid = morkMid();
  mParser_CellMid.mMid_Oid.mOid_Id = inCol;
  mParser_InCell = 1;
  OnNewCell(ev, mParser_CellSpan.mSpan_Start, &mParser_CellMid, nullptr);
  if (ev->Good()) {
    mParser_ValueMid = morkMid();
    mParser_ValueMid.mMid_Oid.mOid_Id = inId;
    OnValueMid(ev, mParser_CellSpan, mParser_ValueMid);
  }
  mParser_InCell = 0;
  OnCellEnd(ev, mParser_CellSpan);
}

void morkParser::OnPlainCellValue(morkEnv* ev, mdb_column inCol, const morkBuf& inBuf) {
  mParser_CellMid = morkMid();
  mParser_CellMid.mMid_Oid.mOid_Id = inCol;
  mParser_InCell = 1;
  OnNewCell(ev, mParser_CellSpan.mSpan_Start, &mParser_CellMid, nullptr);
  if (ev->Good()) OnValue(ev, mParser_CellSpan, inBuf);
  // As in ReadCell, the cell is closed even when one of its handlers reported an error.
  mParser_InCell = 0;
  OnCellEnd(ev, mParser_CellSpan);
}

void morkParser::OnPlainCells(morkEnv* ev, const morkPlainCell* inCells, uint32_t inCount) {
  for (uint32_t i = 0; i < inCount && ev->Good(); ++i) {
    const morkPlainCell& c = inCells[i];
    // The span is shared by the cell events, so it has to be set before this cell's events go out.
    mParser_CellSpan.mSpan_Start.mPlace_Pos = c.mPos;
    if (c.mId) {
      OnPlainCellMid(ev, c.mCol, c.mId);
    } else {
      mParser_ValueBuf.mBuf_Body = const_cast<uint8_t*>(c.mBytes);
      mParser_ValueBuf.mBuf_Fill = c.mSize;
      OnPlainCellValue(ev, c.mCol, mParser_ValueBuf);
    }
  }
}


// The cells a writer makes, read straight out of the stream's buffer with
// one event each. Anything else, a cell the buffer's end cuts, white space or
// a comment inside it, takes ReadCell from the same byte.
bool morkParser::ReadPlainCell(morkEnv* ev) {
  morkStream* s = mParser_Stream;
  const uint8_t* p = s->mStream_At;
  morkPlainCell cell;
  const uint8_t* close = nullptr;
  if (s->mStream_ReadEnd - p < 4 || *p != '^' ||
      !ScanPlainCell(p, s->mStream_ReadEnd, mParser_Limits.mMaxValueSize, &cell, &close))
    return false;
  mParser_CellSpan.mSpan_Start.mPlace_Pos = s->mStream_BufPos + mdb_fpos(p - s->mStream_Buf);  // as Here() would say
  // This moves the position without reading, so the buffer is not refilled and the value bytes
  // hold for the event below.
  s->mStream_At = const_cast<uint8_t*>(close + 1);
  if (cell.mId) {
    OnPlainCellMid(ev, cell.mCol, cell.mId);
    return true;
  }
  mParser_ValueBuf.mBuf_Body = const_cast<uint8_t*>(cell.mBytes);
  mParser_ValueBuf.mBuf_Fill = cell.mSize;
  OnPlainCellValue(ev, cell.mCol, mParser_ValueBuf);
  return true;
}

// A run of plain cells read in one pass over the stream's buffer (see
// morkPlainScan::ScanCells) and handed over in batches.
bool morkParser::ReadPlainCells(morkEnv* ev) {
  constexpr uint32_t kBatch = 64;
  struct BatchSink {
    morkParser* mParser;
    morkEnv* mEnv;
    // The two buffer values are taken once, when the sink is made, so the positions worked out
    // from them are right only for cells in that same buffer.
    mdb_fpos mBufPos;
    const uint8_t* mBuf;
    uint32_t mCount = 0;
    morkPlainCell mBatch[kBatch];
    // In "(^80=)" inAt is the '(' and inAt + 5 the ')', so an empty value still has a pointer into
    // the buffer, with size 0.
    bool Empty(mdb_column inCol, const uint8_t* inAt) { return Take({inCol, 0, inAt + 5, 0, 0}, inAt); }
    bool Id(mdb_column inCol, mdb_id inId, const uint8_t* inAt) { return Take({inCol, inId, nullptr, 0, 0}, inAt); }
    bool Take(const morkPlainCell& inCell, const uint8_t* inAt) {
      // A full batch goes out when one more cell arrives: the 65th cell sends the first 64. The
      // last cells are left for the flush after the scan.
      if (mCount == kBatch) {
        mParser->OnPlainCells(mEnv, mBatch, mCount);
        mCount = 0;
        if (mEnv->Bad()) return false;
      }
      morkPlainCell& cell = mBatch[mCount++];
      cell = inCell;
      // With a buffer that starts at file position 4096 and a '(' at offset 10, the cell's
      // position is 4107, the byte after the '('.
      cell.mPos = mBufPos + mdb_fpos(inAt + 1 - mBuf);
      return true;
    }
  };
  morkStream* s = mParser_Stream;
  BatchSink sink{this, ev, s->mStream_BufPos, s->mStream_Buf};
  bool any = morkPlainScan::ScanCells(s, mParser_Limits.mMaxValueSize, &mParser_LineCount, sink);
  // The remaining cells point into the stream's buffer, so they must be handed over before ReadRow
  // reads on and may refill it.
  if (sink.mCount && ev->Good()) OnPlainCells(ev, sink.mBatch, sink.mCount);
  return any && ev->Good();
}

// c is the byte that led here: '[' for a row with content, or the first hex digit of a bare mid
// that stands for a row without cells. The digit is put back so that ReadMid sees the whole
// number.
void morkParser::ReadRow(morkEnv* ev, int c) {
  mParser_RowSpan.mSpan_Start.mPlace_Pos = mParser_LastPos = Here();
  bool bracketed = c == '[';
  bool cut = false;
  if (bracketed) {
    c = NextChar(ev);
    if (c == '-') cut = true;
    else mParser_Stream->Ungetc(c);
  } else {
    mParser_Stream->Ungetc(c);
  }
  if (!ReadMid(ev, &mParser_RowMid, &mParser_ScopeCoil)) return;
  mParser_InRow = 1;
  // A literal scope name in mParser_RowMid lies in mParser_ScopeCoil, which a cell of this row can
  // overwrite. The handler has to take what it needs of it now.
  OnNewRow(ev, mParser_RowSpan.mSpan_Start, mParser_RowMid, cut);
  if (bracketed) {
    while (ev->Good()) {
      if (ReadPlainCells(ev)) continue;
      c = NextChar(ev);
      if (c == '-') OnMinusCell(ev);
      else if (c == '[') ReadMeta(ev, ']');
      else if (c == '(') {
        if (!ReadPlainCell(ev)) ReadCell(ev);
      } else if (c == ']') break;
      else if (c < 0) {
        if (ev->Good()) BadFile(ev, "unexpected eof");
      } else {
        BadFile(ev, "unexpected byte in row");
      }
    }
  }
  if (ev->Good()) {
    // White space may precede the optional "!pos", so the next significant byte is fetched and put
    // back when it is something else. OnRowPos thus comes before OnRowEnd, while the row is still
    // open.
    c = NextChar(ev);
    if (c == '!') {
      mdb_id pos = 0;
      int next = 0;
      if (ReadHex(ev, &pos, &next)) {
        mParser_Stream->Ungetc(next);
        // The mask drops the top bit, so 0x80000005 arrives as 5.
        OnRowPos(ev, mdb_pos(pos & 0x7FFFFFFF));
      }
    } else {
      mParser_Stream->Ungetc(c);
    }
  }
  if (mParser_InRow) {
    mParser_InRow = 0;
    OnRowEnd(ev, mParser_RowSpan);
  }
}

void morkParser::ReadTable(morkEnv* ev) {
  mParser_TableSpan.mSpan_Start.mPlace_Pos = mParser_LastPos = Here();
  int c = NextChar(ev);
  bool cut = false;
  if (c == '-') cut = true;
  else mParser_Stream->Ungetc(c);
  if (!ReadMid(ev, &mParser_TableMid, &mParser_ScopeCoil)) return;
  mParser_InTable = 1;
  // As with rows, a literal scope name in the mid lasts only until a row or cell inside reads
  // another one.
  OnNewTable(ev, mParser_TableSpan.mSpan_Start, mParser_TableMid, cut);
  while (ev->Good()) {
    c = NextChar(ev);
    // ReadRow is given the byte because it decides between a bracketed row and a bare mid.
    if (c == '[' || morkCh_IsHex(c)) ReadRow(ev, c);
    else if (c == '{') ReadMeta(ev, '}');
    else if (c == '-') OnMinusRow(ev);
    else if (c == '}') break;
    else if (c < 0) {
      if (ev->Good()) BadFile(ev, "unexpected eof");
    } else {
      BadFile(ev, "unexpected byte in table");
    }
  }
  if (mParser_InTable) {
    mParser_InTable = 0;
    OnTableEnd(ev, mParser_TableSpan);
  }
}

// Scans raw bytes for the end of group inGid. On return the stream stands
// after the end that was found (or at the start of a following group).
bool morkParser::FindGroupEnd(morkEnv* ev, mdb_id inGid, bool* outSawEnd, bool* outAborted) {
  morkStream* s = mParser_Stream;
  *outSawEnd = false;
  *outAborted = false;
  int c = s->Getc(ev);
  while (c >= 0 && ev->Good()) {
    if (c != '@') {
      // Most of a group is content: skip to the next '@' a buffer at a time.
      const uint8_t* at = s->mStream_At;
      const void* hit = at < s->mStream_ReadEnd ? std::memchr(at, '@', size_t(s->mStream_ReadEnd - at)) : nullptr;
      if (!hit) {
        // Marking the buffer as used up makes Getc go on to the next bytes. The one it returns may
        // be an '@', so it is tested from the top of the loop.
        s->mStream_At = s->mStream_ReadEnd;
        c = s->Getc(ev);
        continue;
      }
      s->mStream_At = static_cast<uint8_t*>(const_cast<void*>(hit)) + 1;
    }
    mdb_fpos atPos = Here() - 1;
    c = s->Getc(ev);
    // c is kept for the next round: in "@@$$}" the second '@' fails this test and then starts the
    // marker itself.
    if (c != '$') continue;
    c = s->Getc(ev);
    if (c != '$') continue;
    c = s->Getc(ev);
    if (c == '}') {
      // The end of the file anywhere in an end marker means the group was
      // cut short: it is skipped like one that never ended.
      c = s->Getc(ev);
      if (c == '~') {
        // The abort end: "~}@", also written as "~~}@".
        c = s->Getc(ev);
        if (c == '~') c = s->Getc(ev);
        if (c == '}') c = s->Getc(ev);
        else if (c >= 0) {
          BadFile(ev, "expected '}' after @$$}id");
          return false;
        }
        if (c == '@') {
          *outSawEnd = *outAborted = true;
          return true;
        }
        if (c < 0) return true;
        BadFile(ev, "expected '@' after @$$}id}");
        return false;
      }
      if (c < 0) return true;
      if (!morkCh_IsHex(c)) {
        BadFile(ev, "expected hex digit");
        return false;
      }
      uint64_t id = 0;
      while (morkCh_IsHex(c)) {
        id = (id << 4) | uint64_t(tw::HexDigitValue(uint8_t(c)));
        // The check runs after each digit, so the 64-bit id never grows past 36 bits and cannot
        // wrap.
        if (id > 0xFFFFFFFFull) {
          BadFile(ev, "hex number too long");
          return false;
        }
        c = s->Getc(ev);
      }
      if (c < 0) return true;
      if (id != inGid) {
        BadFile(ev, "end group id mismatch");
        return false;
      }
      if (c != '}') {
        BadFile(ev, "expected '}' after @$$}id");
        return false;
      }
      c = s->Getc(ev);
      if (c < 0) return true;
      if (c != '@') {
        BadFile(ev, "expected '@' after @$$}id}");
        return false;
      }
      *outSawEnd = true;
      return true;
    }
    // Seeking back to the '@' lets ReadContent meet the opener again and start the new group in
    // the usual way.
    if (c == '{') {
      // A new group begins: this one was cut short and never ended.
      s->FileSeek(ev, atPos);
      *outSawEnd = false;
      *outAborted = true;
      return true;
    }
    if (c < 0) break;
    BadFile(ev, "expected '}' after @$$");
    return false;
  }
  return ev->Good();
}

void morkParser::ReadGroup(morkEnv* ev) {
  morkStream* s = mParser_Stream;
  mdb_fpos atPos = Here() - 4;  // "@$${" was read
  mParser_GroupSpan.mSpan_Start.mPlace_Pos = mParser_LastPos = atPos;
  mdb_id gid = 0;
  int next = 0;
  // A crash can cut the opener itself short: that is a torn tail, not damage.
  int c = NextChar(ev);
  if (c < 0 && ev->Good()) {
    OnGroupSkipped(ev, atPos, 0, false);
    return;
  }
  s->Ungetc(c);
  if (!ReadHex(ev, &gid, &next)) {
    // c is the id's first byte, and a negative next says the file ended among or right after the
    // digits. ReadHex has reported that as an error, so the reports are cleared and the file can
    // still end well with this group skipped.
    if (next < 0 && morkCh_IsHex(c)) {
      ev->ClearAllReports();  // "eof instead of hex" right after the id: torn
      OnGroupSkipped(ev, atPos, gid, false);
    }
    return;
  }
  if (next != '{') {
    BadFile(ev, "expected '{' after @$$id");
    return;
  }
  c = s->Getc(ev);
  if (c < 0) {
    OnGroupSkipped(ev, atPos, gid, false);
    return;
  }
  if (c != '@') {
    BadFile(ev, "expected '@' after @$${id{");
    return;
  }
  mParser_GroupContentStartPos = Here();
  bool sawEnd = false, aborted = false;
  if (!FindGroupEnd(ev, gid, &sawEnd, &aborted)) return;
  if (!sawEnd) {
    OnGroupSkipped(ev, atPos, gid, aborted);  // aborted here: closed by the next group
    return;
  }
  if (aborted) {
    OnGroupSkipped(ev, atPos, gid, true);
    return;
  }
  // Only a group with its matching end gets this far. FindGroupEnd leaves the line count alone, so
  // this second pass does not count the group's lines twice.
  s->FileSeek(ev, mParser_GroupContentStartPos);
  if (ev->Bad()) return;
  TW_ASSERT(!mParser_InGroup, "groups do not nest");
  mParser_InGroup = 1;
  OnNewGroup(ev, mParser_GroupSpan.mSpan_Start, gid);
  ReadContent(ev, true);
  // After an error mParser_InGroup stays set, and CloseOpenConstructs then sends OnGroupAbortEnd
  // in place of the commit.
  if (mParser_InGroup && ev->Good()) {
    mParser_InGroup = 0;
    OnGroupCommitEnd(ev, mParser_GroupSpan);
  }
}

// Reads a run of top-level constructs, for the file or for one group. Inside a group it leaves at
// the end marker; outside, the end of the file is the normal way out.
bool morkParser::ReadContent(morkEnv* ev, bool inInsideGroup) {
  while (ev->Good()) {
    int c = NextChar(ev);
    switch (c) {
      case '<':
        ReadDict(ev);
        break;
      case '[':
        ReadRow(ev, c);
        break;
      case '{':
        ReadTable(ev);
        break;
      case '@': {
        mdb_fpos atPos = Here() - 1;
        if (!MatchPattern(ev, "$$")) {
          // A good environment means the file ended within the marker. The id was not reached, so
          // the torn tail is passed on with id 0.
          if (ev->Good()) OnGroupSkipped(ev, atPos, 0, false);
          return false;
        }
        int b = mParser_Stream->Getc(ev);
        if (b == '{') {
          if (inInsideGroup) {
            BadFile(ev, "nested @$${ inside another group");
            return false;
          }
          ReadGroup(ev);
        } else if (b == '}') {
          if (!inInsideGroup) {
            BadFile(ev, "unmatched @$$} outside any group");
            return false;
          }
          // The end was checked by the scan; step over "id}@".
          mdb_id id = 0;
          int next = 0;
          // ReadHex consumes the '}' as the byte after the digits, which leaves the '@' for Getc.
          if (ReadHex(ev, &id, &next) && next == '}') mParser_Stream->Getc(ev);
          return true;
        } else if (b < 0) {
          OnGroupSkipped(ev, atPos, 0, false);
          return false;
        } else {
          BadFile(ev, "expected '{' or '}' after @$$");
          return false;
        }
        break;
      }
      case -1:
        // NextChar returns -1 after an error as well, so the test keeps that error from being
        // followed by a second one.
        if (ev->Good() && inInsideGroup) BadFile(ev, "unexpected eof");
        return false;
      default:
        BadFile(ev, "unexpected byte in ReadContent()");
        return false;
    }
  }
  return false;
}

// Inner constructs are closed before those around them. The methods for cells, metas, dicts, rows
// and tables clear their own flags on leaving, so what is left for this place is chiefly a group
// broken by an error, and the port.
void morkParser::CloseOpenConstructs(morkEnv* ev) {
  if (mParser_InCell) {
    mParser_InCell = 0;
    OnCellEnd(ev, mParser_CellSpan);
  }
  if (mParser_InMeta) {
    mParser_InMeta = 0;
    OnMetaEnd(ev, mParser_MetaSpan);
  }
  if (mParser_InDict) {
    mParser_InDict = 0;
    OnDictEnd(ev, mParser_DictSpan);
  }
  if (mParser_InRow) {
    mParser_InRow = 0;
    OnRowEnd(ev, mParser_RowSpan);
  }
  if (mParser_InTable) {
    mParser_InTable = 0;
    OnTableEnd(ev, mParser_TableSpan);
  }
  if (mParser_InGroup) {
    mParser_InGroup = 0;
    OnGroupAbortEnd(ev, mParser_GroupSpan);
  }
  if (mParser_InPort) {
    mParser_InPort = 0;
    OnPortEnd(ev, mParser_PortSpan);
  }
}

// With a nil stream the state stays kStart. ParseMore tests the environment right after this call
// and moves on to kBroken; without that its loop would not end.
void morkParser::StartParse(morkEnv* ev) {
  if (!mParser_Stream) {
    ev->ReportError("nil mParser_Stream");
    return;
  }
  mParser_Stream->FileSeek(ev, 0);
  mParser_InPort = mParser_InDict = mParser_InCell = mParser_InMeta = 0;
  mParser_InRow = mParser_InTable = mParser_InGroup = 0;
  mParser_LineCount = 0;
  mParser_State = morkParserState::kPort;
}

// One call reads the whole file and returns how far mParser_LastPos moved: a good 1000-byte file
// gives 1000, and a second call gives 0. After an error the position stays where the last dict,
// row, table or group began, so the count ends there.
mdb_count morkParser::ParseMore(morkEnv* ev, mdb_fpos* outPos, mdb_bool* outDone, mdb_bool* outBroken) {
  mdb_fpos startPos = mParser_LastPos;
  if (!IsNode() || !IsParser()) {
    ev->ReportError("non morkParser");
    mParser_IsDone = mParser_IsBroken = 1;
    if (outPos) *outPos = 0;
  } else if (!mParser_IsDone && !mParser_IsBroken) {
    mParser_DoMore = 1;
    while (mParser_DoMore) {
      switch (mParser_State) {
        case morkParserState::kStart:
          StartParse(ev);
          if (ev->Bad()) mParser_State = morkParserState::kBroken;
          break;
        case morkParserState::kPort:
          mParser_InPort = 1;
          OnNewPort(ev, mParser_PortSpan.mSpan_Start);
          ReadContent(ev, false);
          mParser_State = ev->Good() ? morkParserState::kDone : morkParserState::kBroken;
          if (ev->Good()) mParser_LastPos = Here();
          break;
        case morkParserState::kDone:
          mParser_DoMore = 0;
          mParser_IsDone = 1;
          break;
        case morkParserState::kBroken:
          mParser_DoMore = 0;
          mParser_IsBroken = 1;
          mParser_IsDone = 1;
          break;
      }
    }
    TW_ASSERT(mParser_State == morkParserState::kDone || mParser_State == morkParserState::kBroken,
              "the step loop ends done or broken");
    // Needed after success too, because this is where OnPortEnd is sent.
    CloseOpenConstructs(ev);
  }
  if (outPos) *outPos = mParser_LastPos;
  if (outDone) *outDone = mParser_IsDone;
  if (outBroken) *outBroken = mParser_IsBroken;
  return mdb_count(mParser_LastPos - startPos);
}
