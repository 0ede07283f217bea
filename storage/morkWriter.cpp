/*
 * Writes a store as Mork text, either whole into a rewrite file or as a group appended to the
 * existing file. Callers repeat WriteMore: each call runs the handler of the current phase, and
 * the handler chooses the next phase. The handlers walk the store's spaces and hand tables and
 * rows to the Put methods, which write the atoms a row needs as a dict ahead of the row and clear
 * dirty flags as they go. Output goes through mWriter_Stream, and mWriter_LineSize, the width of
 * the line so far, decides where lines break. A finished write ends in OnContentDone, a failed one
 * in FailCommit.
 */
#include "morkWriter.h"
#include <array>
#include <cstring>
#include <vector>
#include "morkAtom.h"
#include "morkFactory.h"
#include "morkFile.h"
#include "morkRow.h"
#include "morkRowSpace.h"
#include "morkStore.h"
#include "morkTable.h"
#include "nsHex.h"

// Phases, one per WriteMore, in the order of morkWriterPhase; a clean store
// goes from the first straight to the last. Any error goes to WritingDone
// through FailCommit, which leaves the old file content.

bool morkWriter::sWalkAll = false;
// The budget of one StepFullWalk call, in which a row, a table head or a skipped table costs one.
// It is shared by all writers, and appended commits do not use it.
uint32_t morkWriter::sWorkPerStep = morkWriter_kWorkPerStep;

morkWriter::morkWriter(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStore* ioStore,
                       morkFile* ioFile, nsIMdbHeap* ioSlotHeap)
    : morkNode(ev, inUsage, ioHeap),
      mWriter_Store(nullptr),
      mWriter_File(nullptr),
      mWriter_Bud(nullptr),
      mWriter_Stream(nullptr),
      mWriter_SlotHeap(nullptr),
      mWriter_CommitGroupIdentity(0),
      mWriter_TotalCount(0),
      mWriter_DoneCount(0),
      mWriter_LineSize(0),
      mWriter_MaxIndent(morkWriter_kMaxIndent),
      mWriter_MaxLine(morkWriter_kMaxLine),
      mWriter_DictForm(0),
      mWriter_DictAtomScope('v'),
      mWriter_TableRowScope(0),
      mWriter_RowForm(0),
      mWriter_Phase(morkWriterPhase::kNothingDone),
      mWriter_NeedDirtyAll(0),
      mWriter_Incremental(1),
      mWriter_DidStartDict(0),
      mWriter_DidEndDict(1),
      mWriter_SuppressDirtyRowNewline(0),
      mWriter_DidStartGroup(0),
      mWriter_DidEndGroup(1),
      mWriter_GroupStartPos(0) {
  mWriter_GroupBuf[0] = 0;
  if (!ev->Good()) return;
  if (!ioStore || !ioFile || !ioSlotHeap) {
    ev->NilPointerError();
    return;
  }
  // Held without a use, unlike the file. The writer's owner must keep the store alive for longer
  // than the writer.
  mWriter_Store = ioStore;
  AssignStrongNode(ioFile, ev, &mWriter_File);
  mWriter_SlotHeap = ioSlotHeap;
  // Set last, so a writer that lacks its store, file or heap never gets the tag.
  if (ev->Good()) mNode_ClassTag = morkClass_kWriter;
}

morkWriter::~morkWriter() {}

// The first and last phases have nothing to undo: in kNothingDone no output has been opened, and
// kWritingDone is reached with the stream and the rewrite file already released.
void morkWriter::CloseSelf(morkEnv* ev) {
  // A commit dropped half way leaves the file as it was before it.
  if (mWriter_Store && mWriter_Phase != morkWriterPhase::kNothingDone &&
      mWriter_Phase != morkWriterPhase::kWritingDone)
    FailCommit(ev);
  if (mWriter_Stream) {
    mWriter_Stream->mStream_Dirty = 0;  // an unfinished commit is never flushed on close
    mWriter_Stream->CutStrongRef(ev);
    mWriter_Stream = nullptr;
  }
  if (mWriter_Bud) {
    mWriter_Bud->AbandonRewrite(ev);
    mWriter_Bud->CutStrongRef(ev);
    mWriter_Bud = nullptr;
  }
  AssignStrongNode<morkFile>(nullptr, ev, &mWriter_File);
  mWriter_Store = nullptr;
}

// ----- output primitives
//
// Straight into the stream's buffer: room for a whole token is asked once,
// so a cell costs a few stores rather than a call per byte.

namespace {

// Two digits for each byte value, built at compile time: the pair for 0xA2 (162) sits at 324 and
// 325.
constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (int i = 0; i < 256; ++i) {
    pairs[size_t(2 * i)] = tw::kHexUpper[i >> 4];
    pairs[size_t(2 * i + 1)] = tw::kHexUpper[i & 0xF];
  }
  return pairs;
}();

// Upper-case hex digits of inValue at outBuf (no terminator); their count.
inline uint32_t HexDigits(uint8_t* outBuf, uint32_t inValue) {
  // The digit count comes from the highest set bit; zero is handled apart because __builtin_clz(0)
  // is undefined. Digits are then filled from the right in pairs. For 0x1A2, clz is 23 and n is
  // (35 - 23) / 4 = 3: the loop puts "A2" at offset 1, and the odd digit "1" goes to offset 0.
  uint32_t n = inValue ? (35 - uint32_t(__builtin_clz(inValue))) / 4 : 1;
  uint32_t i = n;
  for (; i >= 2; inValue >>= 8) {
    i -= 2;
    std::memcpy(outBuf + i, &kHexPairs[2 * (inValue & 0xFF)], 2);
  }
  if (i) outBuf[0] = uint8_t(tw::kHexUpper[inValue & 0xF]);
  return n;
}

// An oid as the reader takes it: "id" in the table's own scope, else
// "id:s" for a one-letter name scope or "id:^hex".
inline uint32_t OidDigits(uint8_t* outBuf, const mdbOid& inOid, bool inBareInScope) {
  uint32_t n = HexDigits(outBuf, inOid.mOid_Id);
  if (inBareInScope) return n;
  outBuf[n++] = ':';
  mdb_scope scope = inOid.mOid_Scope;
  // A scope of 0x80 or more always takes the hex form, so id 0x1F in scope 0x80 gives "1F:^80".
  if (scope < 0x80 && morkCh_IsName(int(scope))) {
    outBuf[n++] = uint8_t(scope);
  } else {
    outBuf[n++] = '^';
    n += HexDigits(outBuf + n, scope);
  }
  return n;
}

}  // namespace

// Adds the size to the line width without looking at the bytes, so the text must hold no line
// break; those go through Newline, which resets the width.
void morkWriter::PutBytes(morkEnv* ev, const char* inText, uint32_t inSize) {
  mWriter_Stream->PutBytes(ev, inText, inSize);
  mWriter_LineSize += inSize;
}

void morkWriter::PutString(morkEnv* ev, const char* inText) { PutBytes(ev, inText, uint32_t(std::strlen(inText))); }

void morkWriter::PutHex(morkEnv* ev, uint32_t inValue) {
  // Eight digits are the most a 32-bit value can need. Room is asked for the worst case, and Wrote
  // then tells the stream how much of it was used.
  uint8_t* p = mWriter_Stream->Room(ev, 8);
  if (!p) return;
  uint32_t n = HexDigits(p, inValue);
  mWriter_Stream->Wrote(p + n);
  mWriter_LineSize += n;
}

void morkWriter::PutOid(morkEnv* ev, const mdbOid& inOid, bool inBareInScope) {
  uint8_t* p = mWriter_Stream->Room(ev, kMaxOidDigits);
  if (!p) return;
  uint32_t n = OidDigits(p, inOid, inBareInScope);
  mWriter_Stream->Wrote(p + n);
  mWriter_LineSize += n;
}

void morkWriter::PutOidSpace(morkEnv* ev, const mdbOid& inOid, bool inBareInScope) {
  uint8_t* p = mWriter_Stream->Room(ev, kMaxOidDigits + 1);
  if (!p) return;
  uint32_t n = OidDigits(p, inOid, inBareInScope);
  p[n++] = ' ';
  mWriter_Stream->Wrote(p + n);
  mWriter_LineSize += n;
}

void morkWriter::Newline(morkEnv* ev) {
  mWriter_Stream->PutLineBreak(ev);
  mWriter_LineSize = 0;
}

void morkWriter::NewlineIndent(morkEnv* ev, uint32_t inDepth) {
  mWriter_LineSize = mWriter_Stream->PutIndent(ev, inDepth);
}

// A piece that ends exactly at mWriter_MaxLine still stays on the line.
void morkWriter::IndentAsNeeded(morkEnv* ev, uint32_t inSize, uint32_t inDepth) {
  if (mWriter_LineSize + inSize > mWriter_MaxLine) NewlineIndent(ev, inDepth);
}

// Measures what PutYarn would write for the bytes, leaving out line continuations. It stops once
// inEnough is reached, so a result of inEnough or more means only "at least that much", while a
// smaller one is exact.
uint32_t morkWriter::YarnWidth(const uint8_t* inBytes, uint32_t inSize, uint32_t inEnough) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < inSize && w < inEnough; ++i) {
    uint8_t c = inBytes[i];
    if (morkCh_IsValue(c)) w += 1;
    else if (c == '$' || c == ')' || c == '\\') w += 2;
    else w += 3;
  }
  return w;
}

// Writes a value with its escapes, in chunks whose worst case is five eighths of the stream's
// buffer. The line width is kept in a local and stored back at the end.
void morkWriter::PutYarn(morkEnv* ev, const uint8_t* inBytes, uint32_t inSize) {
  const char* const kHex = tw::kHexUpper;
  // A byte takes at most five: a continuation, then "$XX".
  constexpr uint32_t kChunk = morkWriter_kStreamBufSize / 8;
  morkStream* s = mWriter_Stream;
  // Checked before each byte, so an escape is never split by a break. A line below this width
  // grows by at most three, to mWriter_MaxLine - 1, which leaves one column for the continuation
  // backslash.
  const uint32_t breakAt = mWriter_MaxLine - 3;
  uint32_t lineSize = mWriter_LineSize;
  for (uint32_t i = 0; i < inSize;) {
    uint32_t chunk = inSize - i < kChunk ? inSize - i : kChunk;
    uint8_t* p = s->Room(ev, chunk * 5);
    if (!p) break;
    for (const uint32_t stop = i + chunk; i < stop; ++i) {
      uint8_t c = inBytes[i];
      if (lineSize >= breakAt) {
        *p++ = '\\';  // the value goes on after the line break
        *p++ = '\n';
        lineSize = 0;
      }
      if (morkCh_IsValue(c)) {
        *p++ = c;
        lineSize += 1;
      } else if (c == '$' || c == ')' || c == '\\') {
        *p++ = '\\';
        *p++ = c;
        lineSize += 2;
      } else {
        *p++ = '$';
        *p++ = uint8_t(kHex[c >> 4]);
        *p++ = uint8_t(kHex[c & 0xF]);
        lineSize += 3;
      }
    }
    s->Wrote(p);
  }
  mWriter_LineSize = lineSize;
}

// ----- dicts

void morkWriter::StartDict(morkEnv* ev, mdb_scope inScope, mdb_cscode inForm) {
  TW_ASSERT(!mWriter_DidStartDict || mWriter_DidEndDict, "a dict starts only after the last one ended");
  if (mWriter_LineSize) Newline(ev);
  PutByte(ev, '<');
  // Scope 'v' with form 0 is the plain case and gets no dict meta. Form 0x6A in scope 'v' adds
  // "(f^6A)" to the opening.
  mdb_scope scope = inScope ? inScope : 'v';
  if (scope != 'v' || inForm) {
    PutLiteral(ev, " <");
    if (scope != 'v') {
      PutLiteral(ev, "(a=");
      uint8_t b = uint8_t(scope);
      PutYarn(ev, &b, 1);
      PutByte(ev, ')');
    }
    if (inForm) {
      PutLiteral(ev, "(f^");
      PutHex(ev, inForm);
      PutByte(ev, ')');
    }
    PutByte(ev, '>');
  }
  // Kept so that PutRowDict can tell whether the next atom still belongs in this dict.
  mWriter_DictAtomScope = scope;
  mWriter_DictForm = inForm;
  mWriter_DidStartDict = 1;
  mWriter_DidEndDict = 0;
}

// Does nothing when no dict is open, so callers need not check first.
void morkWriter::EndDict(morkEnv* ev) {
  if (mWriter_DidStartDict && !mWriter_DidEndDict) {
    PutByte(ev, '>');
    mWriter_DidEndDict = 1;
    mWriter_DidStartDict = 0;
  }
}

// Writes one alias, "(id=value)", into the open dict. The caller has already opened a dict of the
// atom's scope and form.
void morkWriter::PutDictAtom(morkEnv* ev, morkAtom* ioAtom) {
  const uint8_t* body = ioAtom->Body();
  uint32_t size = ioAtom->mAtom_Size;
  uint8_t id[8];
  uint32_t idLen = HexDigits(id, ioAtom->AtomId());
  if (mWriter_LineSize > mWriter_MaxIndent) {
    NewlineIndent(ev, morkWriter_kDictAliasDepth);
  } else {
    // Only whether the alias fits the line matters: measured so far only.
    uint32_t fixed = mWriter_LineSize + idLen + 3;
    // The 3 counts "(", "=" and ")". The first test also guards the subtraction, which would wrap
    // around if fixed were past the line's end. Asking YarnWidth for one more than the space left
    // is enough to tell "fits" from "does not fit".
    if (fixed > mWriter_MaxLine || YarnWidth(body, size, mWriter_MaxLine - fixed + 1) > mWriter_MaxLine - fixed)
      NewlineIndent(ev, morkWriter_kDictAliasDepth);
  }
  uint8_t* p = mWriter_Stream->Room(ev, idLen + 2);
  if (!p) return;
  *p++ = '(';
  std::memcpy(p, id, idLen);
  p += idLen;
  *p++ = '=';
  mWriter_Stream->Wrote(p);
  mWriter_LineSize += idLen + 2;
  PutYarn(ev, body, size);
  PutByte(ev, ')');
  // The flag makes sure a shared atom is defined once: later rows that use it find it cleared and
  // refer to the id alone.
  ioAtom->ClearToWrite();
  ++mWriter_DoneCount;
}

// Writes the row's atoms that still need defining and returns whether there were some. The dict is
// left open so that following rows can add to it; the caller ends it before writing a row or
// table.
bool morkWriter::PutRowDict(morkEnv* ev, morkRow* ioRow) {
  bool wrote = false;
  for (uint32_t i = 0; i < ioRow->mRow_Length && ev->Good(); ++i) {
    morkAtom* atom = ioRow->AtomAt(i);
    if (!atom || !atom->IsStoredBook() || !atom->IsToWrite()) continue;
    mdb_scope scope = atom->AtomScope();
    // A dict has one scope and one form, so a change in either closes it and opens another.
    if (!mWriter_DidStartDict || mWriter_DictAtomScope != scope || mWriter_DictForm != atom->mAtom_Form) {
      EndDict(ev);
      StartDict(ev, scope, atom->mAtom_Form);
    }
    PutDictAtom(ev, atom);
    wrote = true;
  }
  return wrote;
}

// Writes the atoms for the rows that PutTable is about to write, so its choice between all rows
// and noted changes must stay the same as the one there. Clean rows are passed over, because only
// their oids will be written.
void morkWriter::PutTableDict(morkEnv* ev, morkTable* ioTable) {
  if (ioTable->MetaRow()) PutRowDict(ev, ioTable->MetaRow());
  bool all = !mWriter_Incremental || ioTable->IsTableRewrite();
  if (all) {
    for (uint32_t i = 0; i < ioTable->GetRowCount() && ev->Good(); ++i) {
      morkRow* r = ioTable->RowAt(i);
      if (r->IsRowDirty()) PutRowDict(ev, r);
    }
  } else {
    for (morkListMember* m = ioTable->FirstChange(); m && ev->Good(); m = m->mListMember_Next) {
      morkRow* r = static_cast<morkTableChange*>(m)->mTableChange_Row;
      if (r && r->IsRowDirty()) PutRowDict(ev, r);
    }
  }
  EndDict(ev);
}

// ----- cells, rows and tables

// "(^" col and inSep, then inTail (id and ")" for an alias cell). The
// copies are of fixed size, into room asked for with their slack.
void morkWriter::PutCellHead(morkEnv* ev, const uint8_t (&inCol)[8], uint32_t inColLen, char inSep,
                             const uint8_t (&inTail)[kMaxCellTail], uint32_t inTailLen) {
  // The 3 counts "(", "^" and the separator. The copies may run past the real lengths into the
  // slack; only n bytes are reported as written, and the next output overwrites the rest.
  uint32_t n = 3 + inColLen + inTailLen;
  uint8_t* p = mWriter_Stream->Room(ev, 3 + sizeof(inCol) + sizeof(inTail));
  if (!p) return;
  *p++ = '(';
  *p++ = '^';
  std::memcpy(p, inCol, sizeof(inCol));
  p += inColLen;
  *p++ = uint8_t(inSep);
  std::memcpy(p, inTail, sizeof(inTail));
  mWriter_Stream->Wrote(p + inTailLen);
  mWriter_LineSize += n;
}

// Writes one cell in one of three shapes: empty for a missing atom, a reference by id for a stored
// book atom, or the value itself. A short book value is also written out, where that is no longer
// than its id.
void morkWriter::PutCell(morkEnv* ev, mdb_column inCol, morkAtom* ioAtom, bool inWithVal) {
  uint8_t col[8];
  uint32_t colLen = HexDigits(col, inCol);
  if (ioAtom && ioAtom->IsAnon() && ioAtom->mAtom_Form != mWriter_RowForm) {
    // Immediate values carry their form through a row meta.
    PutLiteral(ev, "[(f^");
    PutHex(ev, ioAtom->mAtom_Form);
    PutLiteral(ev, ")]");
    mWriter_RowForm = ioAtom->mAtom_Form;
  }
  uint8_t tail[kMaxCellTail] = {')'};
  if (!inWithVal || !ioAtom) {
    IndentAsNeeded(ev, colLen + 4, morkWriter_kRowCellDepth);
    PutCellHead(ev, col, colLen, '=', tail, 1);
    return;
  }
  uint32_t size = ioAtom->mAtom_Size;
  const uint8_t* body = ioAtom->Body();
  if (ioAtom->IsStoredBook()) {
    uint8_t* id = tail;
    uint32_t idLen = HexDigits(id, ioAtom->AtomId());
    mdb_scope scope = ioAtom->AtomScope();
    // The value replaces the id only if it needs no escapes and is no longer. A two-byte plain
    // value with id 0x8A is written as itself, but with id 0x8 it is written as "^8".
    bool inlineOk = scope == 'v' && size <= idLen && YarnWidth(body, size) == size;
    if (mWriter_LineSize > mWriter_MaxIndent) NewlineIndent(ev, morkWriter_kRowCellDepth);
    if (inlineOk) {
      IndentAsNeeded(ev, colLen + size + 4, morkWriter_kRowCellDepth);
      PutCellHead(ev, col, colLen, '=', tail, 0);
      PutYarn(ev, body, size);
      PutByte(ev, ')');
    } else {
      // Ids in scope 'v' stand alone; an atom of another scope needs its scope after the id.
      if (scope != 'v') idLen = OidDigits(id, mdbOid{scope, ioAtom->AtomId()}, false);
      IndentAsNeeded(ev, colLen + idLen + 4, morkWriter_kRowCellDepth);
      id[idLen] = ')';
      PutCellHead(ev, col, colLen, '^', tail, idLen + 1);
    }
    if (ioAtom->IsToWrite()) {
      ioAtom->ClearToWrite();
      ++mWriter_DoneCount;
    }
    return;
  }
  // Widths past a line's length all break the same way.
  uint32_t width = YarnWidth(body, size, mWriter_MaxLine);
  IndentAsNeeded(ev, colLen + width + 4, morkWriter_kRowCellDepth);
  PutLiteral(ev, "(^");
  PutBytes(ev, reinterpret_cast<const char*>(col), colLen);
  // Second chance to break, between the column and "=", for a value that does not fit behind the
  // column.
  IndentAsNeeded(ev, width + 2, morkWriter_kRowCellDepth);
  PutByte(ev, '=');
  PutYarn(ev, body, size);
  PutByte(ev, ')');
}

void morkWriter::PutRowCells(morkEnv* ev, morkRow* ioRow) {
  // The form lasts for one row only. Each row starts from 0, so its first immediate value with
  // another form writes a row meta.
  mWriter_RowForm = 0;
  // If one column is all that changed, only that cell is written. A row marked for rewrite, or a
  // full commit, takes the loop below and writes every cell.
  if (mWriter_Incremental && !ioRow->IsRowRewrite() && ioRow->HasRowDelta()) {
    mdb_column col = ioRow->mRow_DeltaColumn;
    // Found without unpacking: a packed row's value changes in place.
    int32_t at = ioRow->FindColumn(col);
    // A changed column that is no longer in the row is written as a cut too.
    if (ioRow->mRow_DeltaChange == morkChange_kCut || at < 0) {
      // A cut the reader understands: minus, then the column.
      PutLiteral(ev, " -");
      PutCell(ev, col, nullptr, false);
    } else {
      PutCell(ev, col, ioRow->AtomAt(uint32_t(at)), true);
    }
    return;
  }
  for (uint32_t i = 0; i < ioRow->mRow_Length && ev->Good(); ++i)
    PutCell(ev, ioRow->ColumnAt(i), ioRow->AtomAt(i), true);
}

// A dirty row is written with its cells in brackets, a clean one as just its oid and a space. The
// oid is bare, without scope, only inside a table of the same row scope.
void morkWriter::PutRow(morkEnv* ev, morkRow* ioRow) {
  bool inTable = mWriter_TableRowScope != 0;
  bool bare = inTable && ioRow->mRow_Oid.mOid_Scope == mWriter_TableRowScope;
  if (ioRow->IsRowDirty()) {
    // The flag is good for one row: it keeps a row on the line of the dict or table meta just
    // before it.
    if (mWriter_SuppressDirtyRowNewline) mWriter_SuppressDirtyRowNewline = 0;
    else if (mWriter_LineSize) NewlineIndent(ev, inTable ? morkWriter_kRowDepth : 0);
    uint8_t* p = mWriter_Stream->Room(ev, 2 + kMaxOidDigits);
    if (!p) return;
    uint8_t* const from = p;
    *p++ = '[';
    // The minus marks a row that replaces its earlier content, which matters only in an appended
    // commit. A rewritten file has no earlier content.
    if (mWriter_Incremental && ioRow->IsRowRewrite()) *p++ = '-';
    p += OidDigits(p, ioRow->mRow_Oid, bare);
    mWriter_Stream->Wrote(p);
    mWriter_LineSize += uint32_t(p - from);
    PutRowCells(ev, ioRow);
    PutByte(ev, ']');
  } else {
    if (mWriter_LineSize > mWriter_MaxIndent) NewlineIndent(ev, morkWriter_kRowDepth);
    PutOidSpace(ev, ioRow->mRow_Oid, bare);
  }
  // From here on, another table holding the same row writes only its oid, and the pass over loose
  // rows skips it.
  ioRow->SetRowClean();
  if (mWriter_Store->mStore_PackWrittenRows)  // written: packed until changed
    mWriter_Store->mStore_Pool.PackCleanRow(ev, ioRow, &mWriter_Store->mStore_Zone);
  ++mWriter_DoneCount;
}

void morkWriter::PutRowMember(morkEnv* ev, morkRow* ioRow) {
  bool bare = ioRow->mRow_Oid.mOid_Scope == mWriter_TableRowScope;
  if (mWriter_LineSize > mWriter_MaxIndent) NewlineIndent(ev, morkWriter_kRowDepth);
  PutOidSpace(ev, ioRow->mRow_Oid, bare);
}

// Replays the noted changes in list order: an addition as the row, a cut as "-" and the oid, a
// move as the row or oid, then "!" and the position in hex. A move to position 26 ends in "!1A".
// If a row was noted twice, the first PutRow leaves it clean and the second entry writes just its
// oid.
void morkWriter::PutTableChange(morkEnv* ev, morkTable* ioTable) {
  for (morkListMember* m = ioTable->FirstChange(); m && ev->Good(); m = m->mListMember_Next) {
    morkTableChange* c = static_cast<morkTableChange*>(m);
    morkRow* r = c->mTableChange_Row;
    if (c->IsAddRowTableChange()) {
      PutRow(ev, r);
    } else if (c->IsCutRowTableChange()) {
      if (mWriter_LineSize > mWriter_MaxIndent) NewlineIndent(ev, morkWriter_kRowDepth);
      PutByte(ev, '-');
      PutRowMember(ev, r);
    } else if (c->IsMoveRowTableChange()) {
      if (r->IsRowDirty()) {
        PutRow(ev, r);
      } else {
        if (mWriter_LineSize > mWriter_MaxIndent) NewlineIndent(ev, morkWriter_kRowDepth);
        // PutOid rather than PutOidSpace, so that the "!" follows the id directly.
        PutOid(ev, r->mRow_Oid, r->mRow_Oid.mOid_Scope == mWriter_TableRowScope);
      }
      PutByte(ev, '!');
      PutHex(ev, uint32_t(c->mTableChange_Pos));
      PutByte(ev, ' ');
    } else {
      ev->ReportError("negative mTableChange_Pos for row move");
    }
  }
}

void morkWriter::PutTableHead(morkEnv* ev, morkTable* ioTable) {
  if (mWriter_LineSize) Newline(ev);
  mdbOid oid;
  ioTable->GetTableOid(ev, &oid);
  PutByte(ev, '{');
  if (mWriter_Incremental && ioTable->IsTableRewrite()) PutByte(ev, '-');
  PutOid(ev, oid, false);
  PutLiteral(ev, " {");
  PutLiteral(ev, "(k^");
  PutHex(ev, ioTable->mTable_Kind);
  PutLiteral(ev, ":c)(s=");
  // The priority is a single digit, so values above 9 are written as 9.
  PutByte(ev, '0' + (ioTable->mTable_Priority > 9 ? 9 : ioTable->mTable_Priority));
  if (ioTable->IsTableUnique()) PutByte(ev, 'u');
  if (ioTable->IsTableVerbose()) PutByte(ev, 'v');
  PutByte(ev, ')');
  // Set before the meta row is written, so that its oid can be bare as well. It stays set until
  // PutTableEnd.
  mWriter_TableRowScope = oid.mOid_Scope;
  if (ioTable->MetaRow()) {
    morkRow* meta = ioTable->MetaRow();
    // Forces the meta row out with all its cells even if it is clean, because the head is written
    // anew each time. PutTableDict wrote its new atoms beforehand.
    meta->SetRowDirty();
    meta->SetRowRewrite();
    mWriter_SuppressDirtyRowNewline = 1;
    PutRow(ev, meta);
  }
  PutByte(ev, '}');
  if (mWriter_LineSize < mWriter_MaxIndent) PutByte(ev, ' ');
}

void morkWriter::PutTableEnd(morkEnv* ev, morkTable* ioTable) {
  PutByte(ev, '}');
  mWriter_TableRowScope = 0;
  ++mWriter_DoneCount;
  // Done last, after the rows or changes have been read for output.
  ioTable->CleanTable(ev);
}

// The dicts come first because the cells refer to atoms by id. StepTable does the same work in
// bounded steps and must write the same text.
void morkWriter::PutTable(morkEnv* ev, morkTable* ioTable) {
  TW_ASSERT(mWriter_TableRowScope == 0, "tables do not nest");
  PutTableDict(ev, ioTable);
  if (ev->Bad()) return;
  TW_ASSERT(!mWriter_DidStartDict, "the table's dicts are closed before the table");
  bool all = !mWriter_Incremental || ioTable->IsTableRewrite();
  PutTableHead(ev, ioTable);
  if (all) {
    for (uint32_t i = 0; i < ioTable->GetRowCount() && ev->Good(); ++i) PutRow(ev, ioTable->RowAt(i));
  } else {
    PutTableChange(ev, ioTable);
  }
  PutTableEnd(ev, ioTable);
}

// ----- phases

bool morkWriter::DirtyAll(morkEnv* ev) {
  morkStore* store = mWriter_Store;
  // The flags set here, on the store, the atom spaces and what the row spaces hold, make the later
  // phases pass over nothing. The sum of what was flagged becomes the total for progress.
  store->SetNodeDirty();
  uint32_t total = 0;
  {
    morkMapIter i(ev, &store->mStore_AtomSpaces);
    mdb_scope k;
    morkAtomSpace* s = nullptr;
    for (bool more = i.First(ev, &k, &s); more; more = i.Next(ev, &k, &s)) {
      total += s->FlagAllAtomsToWrite(ev);
      s->SetNodeDirty();
    }
  }
  {
    morkMapIter i(ev, &store->mStore_RowSpaces);
    mdb_scope k;
    morkRowSpace* s = nullptr;
    for (bool more = i.First(ev, &k, &s); more; more = i.Next(ev, &k, &s)) total += s->FlagAllToWrite(ev);
  }
  mWriter_TotalCount = total;
  return ev->Good();
}

// Settles whether the commit is full or appended. An appended commit of a clean store ends here,
// with the file untouched.
bool morkWriter::OnNothingDone(morkEnv* ev) {
  mWriter_Incremental = !mWriter_NeedDirtyAll;
  if (!mWriter_Incremental) {
    DirtyAll(ev);
    mWriter_Phase = morkWriterPhase::kDirtyAllDone;
  } else if (mWriter_Store->IsNodeDirty()) {
    // The work of an appended commit is not counted ahead; OnContentDone brings the done count to
    // this total.
    mWriter_TotalCount = 1;
    mWriter_Phase = morkWriterPhase::kDirtyAllDone;
  } else {
    mWriter_Phase = morkWriterPhase::kWritingDone;
  }
  return ev->Good();
}

// Opens the output: a rewrite file for a full commit, otherwise the end of the store's own file.
// Both then go through one stream.
bool morkWriter::OnDirtyAllDone(morkEnv* ev) {
  TW_ASSERT(!mWriter_Stream && !mWriter_Bud, "the stream and the rewrite file are made once, here");
  morkStore* store = mWriter_Store;
  nsIMdbHeap* heap = mWriter_SlotHeap;
  morkFile* target = nullptr;
  if (!mWriter_Incremental) {
    mWriter_Bud = mWriter_File->DoAcquireRewriteFile(ev, heap);
    if (!mWriter_Bud) {
      if (ev->Good()) ev->ReportError("nil mWriter_Bud");
      return false;
    }
    target = mWriter_Bud;
  } else {
    if (store->mStore_TornGroupPos) {
      // Drop the unterminated group a crash left at the end before appending.
      mWriter_File->FileTruncate(ev, store->mStore_TornGroupPos);
      if (ev->Bad()) return false;
      store->mStore_TornGroupPos = 0;
    }
    // Taken before anything is written, as FailCommit cuts the file back to this length.
    mWriter_GroupStartPos = mWriter_File->FileLength(ev);
    mWriter_File->FileSeek(ev, mWriter_GroupStartPos);
    target = mWriter_File;
  }
  if (ev->Bad()) return false;
  mWriter_Stream = new (*heap, ev)
      morkStream(ev, morkUsage::kHeap(), heap, target, morkWriter_kStreamBufSize, false);
  if (!mWriter_Stream || ev->Bad()) return false;
  if (!mWriter_Incremental) {
    PutLiteral(ev, MORK_MAGIC_LINE);
    Newline(ev);
  } else {
    // An appended commit to an empty file has to write the magic line itself.
    if (mWriter_GroupStartPos < morkStore_kIncrementalMinLength && mWriter_GroupStartPos == 0) {
      PutLiteral(ev, MORK_MAGIC_LINE);
      Newline(ev);
    }
    Newline(ev);
    // Taken after the line break, so the noted position is that of the group's opening mark. Only
    // the first two groups are noted; later commits leave both positions alone.
    mdb_fpos pos = mWriter_Stream->FileTell(ev);
    if (!store->mStore_FirstCommitGroupPos) store->mStore_FirstCommitGroupPos = pos;
    else if (!store->mStore_SecondCommitGroupPos) store->mStore_SecondCommitGroupPos = pos;
    // Kept in the buffer because OnContentDone must close the group with the same number.
    morkEnv::WriteHexNumber(mWriter_GroupBuf, mWriter_CommitGroupIdentity);
    PutLiteral(ev, "@$${");
    PutString(ev, mWriter_GroupBuf);
    PutLiteral(ev, "{@");
    Newline(ev);
    mWriter_DidStartGroup = 1;
    mWriter_DidEndGroup = 0;
  }
  mWriter_Phase = morkWriterPhase::kStoreAtomSpaces;
  return ev->Good();
}

// Writes the column names alone. Atoms of other spaces are written by PutRowDict just ahead of the
// rows that use them.
bool morkWriter::OnStoreAtomSpaces(morkEnv* ev) {
  morkAtomSpace* space = mWriter_Store->mStore_GroundColumnSpace;
  if (space && space->IsNodeDirty()) {
    if (space->SpaceScope() >= 0x80) {
      ev->ReportError("column space scope above 0x7F");
      return false;
    }
    bool started = false;
    space->mAtomSpace_AtomAids.ForEachAtom(ev, [&](morkBookAtom* atom) {
      // The walk over atoms has no early exit here, so after an error the remaining atoms are
      // skipped one by one.
      if (!atom->IsToWrite() || ev->Bad()) return;
      // The dict is opened at the first atom that needs writing, so none appears empty. It is
      // opened by hand and leaves mWriter_DidStartDict at 0, so PutRowDict later starts its own.
      if (!started) {
        if (mWriter_LineSize) Newline(ev);
        PutLiteral(ev, "< <(a=c)> // (f=iso-8859-1)");
        NewlineIndent(ev, morkWriter_kDictAliasDepth);
        started = true;
      }
      PutDictAtom(ev, atom);
    });
    if (started) PutLiteral(ev, ">");
    space->SetNodeClean();
  }
  mWriter_Phase = morkWriterPhase::kStoreRowSpacesTables;
  return ev->Good();
}

// A full rewrite walks the spaces, their tables and loose rows as the
// walk below does, in steps of bounded work, so a commit of a large store
// can be spread over several calls. Between them nothing changes the store:
// any other use of it first finishes the commit (morkThumb).
bool morkWriter::StepTable(morkEnv* ev, morkTable* ioTable, uint32_t& ioBudget) {
  morkWalk& w = mWriter_Walk;
  const uint32_t count = ioTable->GetRowCount();
  // Returns true only once the table is complete; otherwise mWriter_Walk holds the stage and row
  // to resume at. The rows are walked twice, for dicts and then for cells, with the head between.
  // Ten rows cost 10 + 1 + 10 = 21 units, so with a budget of 4 in each call the table is done in
  // the sixth.
  if (w.mTableStage == morkWalk::kTableDict) {
    TW_ASSERT(mWriter_TableRowScope == 0, "tables do not nest");
    if (w.mRowAt == 0 && ioTable->MetaRow()) PutRowDict(ev, ioTable->MetaRow());
    for (; w.mRowAt < count && ioBudget && ev->Good(); ++w.mRowAt, --ioBudget) {
      morkRow* r = ioTable->RowAt(w.mRowAt);
      if (r->IsRowDirty()) PutRowDict(ev, r);
    }
    if (w.mRowAt < count || ev->Bad()) return false;
    EndDict(ev);
    w.mTableStage = morkWalk::kTableHead;
  }
  if (w.mTableStage == morkWalk::kTableHead) {
    if (!ioBudget) return false;
    --ioBudget;
    TW_ASSERT(!mWriter_DidStartDict, "the table's dicts are closed before the table");
    PutTableHead(ev, ioTable);
    w.mTableStage = morkWalk::kTableRows;
    w.mRowAt = 0;
  }
  for (; w.mRowAt < count && ioBudget && ev->Good(); ++w.mRowAt, --ioBudget) PutRow(ev, ioTable->RowAt(w.mRowAt));
  if (w.mRowAt < count || ev->Bad()) return false;
  PutTableEnd(ev, ioTable);
  w.mTableStage = morkWalk::kTableDict;
  w.mRowAt = 0;
  return true;
}

bool morkWriter::StepFullWalk(morkEnv* ev) {
  morkStore* store = mWriter_Store;
  morkWalk& w = mWriter_Walk;
  // The spaces are listed once, so that later steps can resume by index instead of keeping a map
  // iterator open between calls.
  if (!w.mStarted) {
    morkMapIter si(ev, &store->mStore_RowSpaces);
    mdb_scope key;
    morkRowSpace* space = nullptr;
    for (bool more = si.First(ev, &key, &space); more && ev->Good(); more = si.Next(ev, &key, &space))
      w.mSpaces.push_back(space);
    w.mStarted = true;
  }
  // At least 1: with a budget of 0 the loop would never run, the phase would never end, and
  // FinishUnfinishedCommit would spin.
  uint32_t budget = sWorkPerStep ? sWorkPerStep : 1;
  while (budget && ev->Good()) {
    // The only way to report completion. If the budget runs out on the last space, one more step
    // is needed to get here.
    if (w.mSpaceAt == w.mSpaces.size()) return true;
    morkRowSpace* space = w.mSpaces[w.mSpaceAt];
    switch (w.mStage) {
      case morkWalk::kSpaceStart: {
        space->SetNodeClean();
        w.mTables.clear();
        morkProbeMapIter ti(ev, &space->mRowSpace_Tables);
        morkTable* t = nullptr;
        for (bool m = ti.First(ev, &t, nullptr); m && ev->Good(); m = ti.Next(ev, &t, nullptr)) w.mTables.push_back(t);
        w.mTableAt = 0;
        w.mStage = morkWalk::kTables;
        --budget;
        break;
      }
      case morkWalk::kTables:
        if (w.mTableAt == w.mTables.size()) {
          w.mStage = morkWalk::kLooseRows;
          w.mSlotAt = 0;
        } else if (!w.mTables[w.mTableAt]->IsTableDirty() && w.mTableStage == morkWalk::kTableDict && !w.mRowAt) {
          // A clean table is passed over only if it has not been started, which the stage and row
          // tests make sure of.
          ++w.mTableAt;
          --budget;
        } else if (StepTable(ev, w.mTables[w.mTableAt], budget)) {
          ++w.mTableAt;
        }
        break;
      case morkWalk::kLooseRows:
        for (; w.mSlotAt < space->mRowSpace_Rows.Slots() && budget && ev->Good(); ++w.mSlotAt, --budget) {
          // The tables have been written by now and their rows set clean, so what is still dirty
          // belongs to none of them.
          morkRow* row = space->mRowSpace_Rows.AtSlot(w.mSlotAt);
          if (row && row->IsRowDirty()) PutDirtyRow(ev, row);
        }
        // Leaves the stage as it is, so the next step goes on from this slot. The lists are tidied
        // only after the whole space is written.
        if (w.mSlotAt < space->mRowSpace_Rows.Slots() || ev->Bad()) break;
        space->mRowSpace_Unlisted = 0;
        space->DropCleanDirtyTables(ev);
        space->DropCleanDirtyRows();
        ++w.mSpaceAt;
        w.mStage = morkWalk::kSpaceStart;
        break;
    }
  }
  return false;
}

// A full rewrite takes one bounded step per call and stays in this phase until the walk ends. An
// appended commit writes all its changes in a single call.
bool morkWriter::OnStoreRowSpacesTables(morkEnv* ev) {
  if (!mWriter_Incremental) {
    if (StepFullWalk(ev)) mWriter_Phase = morkWriterPhase::kContentDone;
    return ev->Good();
  }
  morkStore* store = mWriter_Store;
  morkMapIter si(ev, &store->mStore_RowSpaces);
  mdb_scope key;
  morkRowSpace* space = nullptr;
  for (bool more = si.First(ev, &key, &space); more && ev->Good(); more = si.Next(ev, &key, &space)) {
    space->SetNodeClean();
    // mRowSpace_Unlisted or sWalkAll asks for a walk over the whole maps. Otherwise the space's
    // own lists give the dirty tables and rows, which spares visiting the clean ones.
    if (!mWriter_Incremental || space->mRowSpace_Unlisted || sWalkAll) {
      morkProbeMapIter ti(ev, &space->mRowSpace_Tables);
      morkTable* t = nullptr;
      for (bool m = ti.First(ev, &t, nullptr); m && ev->Good(); m = ti.Next(ev, &t, nullptr))
        if (t->IsTableDirty()) PutTable(ev, t);
      for (uint32_t slot = 0; slot < space->mRowSpace_Rows.Slots() && ev->Good(); ++slot) {
        morkRow* row = space->mRowSpace_Rows.AtSlot(slot);
        if (row && row->IsRowDirty()) PutDirtyRow(ev, row);
      }
      if (ev->Good()) space->mRowSpace_Unlisted = 0;
    } else {
      // The same tables and rows in the same order as the walks above,
      // found from the lists.
      std::vector<morkTable*> tables;
      space->DirtyTablesInMapOrder(ev, &tables);
      for (size_t i = 0; i < tables.size() && ev->Good(); ++i)
        if (tables[i]->IsTableDirty()) PutTable(ev, tables[i]);
      std::vector<morkRow*> rows;
      space->DirtyRowsInMapOrder(ev, &rows);
      for (size_t i = 0; i < rows.size() && ev->Good(); ++i)
        if (rows[i]->IsRowDirty()) PutDirtyRow(ev, rows[i]);
    }
    space->DropCleanDirtyTables(ev);
    space->DropCleanDirtyRows();
  }
  mWriter_Phase = morkWriterPhase::kContentDone;
  return ev->Good();
}

// Writes a row outside a table, so its oid carries the scope. Its dict is closed before the row
// begins.
void morkWriter::PutDirtyRow(morkEnv* ev, morkRow* ioRow) {
  if (PutRowDict(ev, ioRow)) {
    EndDict(ev);
    // After a short dict the row follows on the same line.
    if (mWriter_LineSize < 32) mWriter_SuppressDirtyRowNewline = 1;
  }
  PutRow(ev, ioRow);
}

// Completes the output, and only then updates the store's own state.
bool morkWriter::OnContentDone(morkEnv* ev) {
  morkStore* store = mWriter_Store;
  if (mWriter_LineSize) Newline(ev);
  if (mWriter_Incremental) {
    TW_ASSERT(mWriter_DidStartGroup && !mWriter_DidEndGroup && !mWriter_Bud,
              "an appended commit writes one open group and no rewrite file");
    PutLiteral(ev, "@$$}");
    PutString(ev, mWriter_GroupBuf);
    PutLiteral(ev, "}@");
    Newline(ev);
    mWriter_DidEndGroup = 1;
    // The stream's buffer must reach the file before the sync, which otherwise would miss the end
    // of the group.
    mWriter_Stream->FileFlush(ev);
    if (ev->Good()) mWriter_File->FileSync(ev);
  } else {
    // The rewrite file has to hold everything before DoCompleteRewrite runs.
    mWriter_Stream->FileFlush(ev);
    if (ev->Bad()) return false;
    if (!mWriter_Bud) {
      ev->ReportError("nil mWriter_Bud");
      return false;
    }
    mWriter_Bud->DoCompleteRewrite(ev);
    if (ev->Bad()) return false;
    // The new file holds no commit groups, so positions from the old one no longer apply.
    store->mStore_FirstCommitGroupPos = 0;
    store->mStore_SecondCommitGroupPos = 0;
    store->mStore_TornGroupPos = 0;
  }
  if (ev->Bad()) return false;
  mWriter_Stream->CutStrongRef(ev);
  mWriter_Stream = nullptr;
  if (mWriter_Bud) {
    mWriter_Bud->CutStrongRef(ev);
    mWriter_Bud = nullptr;
  }
  // Not before the output is complete: a store set clean too early would send the next appended
  // commit straight to kWritingDone with nothing written.
  store->SetNodeClean();
  store->mStore_NeedFullCommit = 0;
  mWriter_DoneCount = mWriter_TotalCount;
  mWriter_Phase = morkWriterPhase::kWritingDone;
  return true;
}

void morkWriter::FailCommit(morkEnv* ev) {
  morkStore* store = mWriter_Store;
  // Rows and tables already written were set clean, so an appended commit would leave them out.
  // This flag asks for a full one, and OnContentDone clears it.
  if (store) store->mStore_NeedFullCommit = 1;  // the file may lag the store now
  if (mWriter_Stream) {
    mWriter_Stream->mStream_Dirty = 0;
    mWriter_Stream->CutStrongRef(ev);
    mWriter_Stream = nullptr;
  }
  // Only an open group in the store's own file has to be undone here; a full commit wrote to its
  // rewrite file, which is abandoned below.
  if (mWriter_Incremental && mWriter_DidStartGroup && !mWriter_DidEndGroup) {
    // Cut the file back to where the group began; if that fails, close the
    // group with the abort end so readers skip it.
    morkEnv* quiet = morkEnv::Fallback();
    mWriter_File->FileTruncate(quiet, mWriter_GroupStartPos);
    if (quiet->Bad()) {
      quiet->ClearAllReports();
      static const char kAbort[] = "\n@$$}~~}@\n";
      mWriter_File->FileSeek(quiet, mWriter_File->FileLength(quiet));
      mWriter_File->FileWrite(quiet, kAbort, sizeof(kAbort) - 1);
      mWriter_File->FileFlush(quiet);
    }
    mWriter_DidEndGroup = 1;
  }
  if (mWriter_Bud) {
    mWriter_Bud->AbandonRewrite(morkEnv::Fallback());
    mWriter_Bud->CutStrongRef(ev);
    mWriter_Bud = nullptr;
  }
  mWriter_Phase = morkWriterPhase::kWritingDone;
  TW_ASSERT(!mWriter_Stream && !mWriter_Bud, "a failed commit keeps neither stream nor rewrite file");
}

// Runs one phase step and returns whether it went without error. Callers look at IsWritingDone for
// the end, since a call after it is itself an error.
bool morkWriter::WriteMore(morkEnv* ev) {
  if (!IsWriter()) {
    ev->ReportError("non morkWriter");
    return false;
  }
  if (ev->Bad()) {
    // An error that was there before this call also ends the commit, but FailCommit runs only if
    // the commit is still open.
    if (mWriter_Phase != morkWriterPhase::kWritingDone) {
      ev->ReportError("writing stops on error");
      FailCommit(ev);
    }
    return false;
  }
  if (!mWriter_Store) {
    ev->ReportError("nil mWriter_Store");
    return false;
  }
  if (!mWriter_File) {
    ev->ReportError("nil mWriter_File");
    return false;
  }
  // A stream exists only between these two phases: OnDirtyAllDone makes it, and OnContentDone or
  // FailCommit releases it.
  if (mWriter_Phase > morkWriterPhase::kDirtyAllDone && mWriter_Phase < morkWriterPhase::kWritingDone &&
      !mWriter_Stream) {
    ev->ReportError("nil mWriter_Stream");
    FailCommit(ev);
    return false;
  }
  switch (mWriter_Phase) {
    case morkWriterPhase::kNothingDone:
      OnNothingDone(ev);
      break;
    case morkWriterPhase::kDirtyAllDone:
      OnDirtyAllDone(ev);
      break;
    case morkWriterPhase::kStoreAtomSpaces:
      OnStoreAtomSpaces(ev);
      break;
    case morkWriterPhase::kStoreRowSpacesTables:
      OnStoreRowSpacesTables(ev);
      break;
    case morkWriterPhase::kContentDone:
      OnContentDone(ev);
      break;
    case morkWriterPhase::kWritingDone:
      ev->ReportError("writing is done");
      return false;
  }
  // The one place where an error raised inside a handler is cleaned up, so the handlers can simply
  // return.
  if (ev->Bad()) FailCommit(ev);
  return ev->Good();
}
