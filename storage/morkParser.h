// Reader of the text file format. It knows nothing of stores: it turns the
// bytes into events (a dict begins, an alias is read, a row begins, a cell
// has a value ...) that a subclass handles. Problems are error texts on the
// environment; the first error stops the reader and closes what is open.
//
//   file     = magic-line content*
//   content  = dict | row | table | group
//   dict     = "<" (dict-meta | alias)* ">"        dict-meta = "<" cell* ">"
//   alias    = "(" hex ["<(f=c)>" | "<(f^hex)>"] "=" value ")"
//   row      = "[" ["-"] mid (row-meta | cell | "-")* "]" ["!" hex]
//   table    = "{" ["-"] mid (table-meta | row | mid | "-")* "}"
//   cell     = "(" ("^" mid | name) ("=" value ")" | "^" mid ")")
//   mid      = hex [":" ("^" hex | name)]
//   group    = "@$${" hex "{@" content* ("@$$}" hex "}@" | "@$$}~~}@")
//   value    = bytes up to ")" with "\" escapes, "$" hex hex, "\" line-break continuations
// White space, "//" line comments, nested "/* */" comments and "\" line
// continuations may stand between tokens.
#pragma once

#include "morkEnv.h"
#include "morkMemory.h"
#include "morkNode.h"

class morkStream;

// The reader's step loop: start -> port (the whole content) -> done, or
// broken on the first error. Done and broken are final.
enum class morkParserState : uint8_t { kStart, kPort, kDone, kBroken };

// What one file may make the reader hold. Past a limit the file is refused
// with an error instead of making the reader allocate without bound: a
// hostile file cannot ask for gigabytes for one value. Tests lower them.
struct MorkReadLimits {
  uint32_t mMaxValueSize = 64u << 20;  // bytes of one value or name
  uint32_t mMaxRowCells = 1u << 20;    // cells of one row
  uint32_t mMaxNesting = 1u << 20;     // depth of nested "/* */" comments (counted, not recursed)

  // What each reader takes when it is made.
  static MorkReadLimits sCurrent;
};

struct morkPlace {
  mdb_fpos mPlace_Pos = 0;
};

struct morkSpan {
  morkPlace mSpan_Start;
};

// The reader's identifier: an oid, or an id with a literal scope name.
struct morkMid {
  mdbOid mMid_Oid = {0, 0};
  const morkBuf* mMid_Buf = nullptr;  // literal scope name, when given
  bool HasSomeId() const { return mMid_Oid.mOid_Id != 0xFFFFFFFFu || mMid_Buf; }
};

// A row cell in the writer's own form, read in place: its value bytes point
// into the stream's buffer and hold only for the event that gets them.
struct morkPlainCell {
  mdb_column mCol;
  mdb_id mId;  // the value's atom id; 0: the bytes are the value
  const uint8_t* mBytes;
  uint32_t mSize;
  mdb_fpos mPos;  // where the cell starts, after its "("
};

class morkParser : public morkNode {
 public:
  nsIMdbHeap* mParser_Heap;
  morkStream* mParser_Stream;
  MorkReadLimits mParser_Limits;
  morkParserState mParser_State;
  uint8_t mParser_InPort;
  uint8_t mParser_InDict;
  uint8_t mParser_InCell;
  uint8_t mParser_InMeta;
  uint8_t mParser_InRow;
  uint8_t mParser_InTable;
  uint8_t mParser_InGroup;
  uint8_t mParser_DoMore;
  uint8_t mParser_IsDone;
  uint8_t mParser_IsBroken;
  uint32_t mParser_LineCount;
  mdb_fpos mParser_LastPos;
  mdb_cscode mParser_AliasForm;
  morkMid mParser_RowMid;
  morkMid mParser_TableMid;
  morkMid mParser_CellMid;
  morkMid mParser_ValueMid;
  morkCoil mParser_ValueCoil;
  morkCoil mParser_ColumnCoil;
  morkCoil mParser_ScopeCoil;
  morkCoil mParser_SpareCoil;
  morkSpan mParser_PortSpan;
  morkSpan mParser_GroupSpan;
  morkSpan mParser_DictSpan;
  morkSpan mParser_AliasSpan;
  morkSpan mParser_MetaSpan;
  morkSpan mParser_TableSpan;
  morkSpan mParser_RowSpan;
  morkSpan mParser_CellSpan;
  mdb_fpos mParser_GroupContentStartPos;

  morkParser(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStream* ioStream,
             nsIMdbHeap* ioSlotHeap);
  ~morkParser() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsParser() const {
    return IsNode() && (mNode_ClassTag == morkClass_kParser || mNode_ClassTag == morkClass_kBuilder);
  }

  mdb_count ParseMore(morkEnv* ev, mdb_fpos* outPos, mdb_bool* outDone, mdb_bool* outBroken);

  // Events. Each takes the span of its construct.
  virtual void OnNewPort(morkEnv* ev, const morkPlace& inPlace) = 0;
  virtual void OnPortEnd(morkEnv* ev, const morkSpan& inSpan) = 0;
  virtual void OnNewGroup(morkEnv* ev, const morkPlace& inPlace, mdb_id inGid) = 0;
  virtual void OnGroupCommitEnd(morkEnv* ev, const morkSpan& inSpan) = 0;
  virtual void OnGroupAbortEnd(morkEnv* ev, const morkSpan& inSpan) = 0;
  // A group that produced no events: aborted, or cut short at the end of the
  // file (unterminated). Lets the subclass keep its group counter above the
  // id and remember where a torn tail starts.
  virtual void OnGroupSkipped(morkEnv* ev, mdb_fpos inStartPos, mdb_id inGid, bool inTerminated) = 0;
  virtual void OnNewTable(morkEnv* ev, const morkPlace& inPlace, const morkMid& inMid, bool inCutAllRows) = 0;
  virtual void OnTableEnd(morkEnv* ev, const morkSpan& inSpan) = 0;
  virtual void OnNewMeta(morkEnv* ev, const morkPlace& inPlace) = 0;
  virtual void OnMetaEnd(morkEnv* ev, const morkSpan& inSpan) = 0;
  virtual void OnMinusRow(morkEnv* ev) = 0;
  virtual void OnNewRow(morkEnv* ev, const morkPlace& inPlace, const morkMid& inMid, bool inCutAllCols) = 0;
  virtual void OnRowPos(morkEnv* ev, mdb_pos inRowPos) = 0;
  virtual void OnRowEnd(morkEnv* ev, const morkSpan& inSpan) = 0;
  virtual void OnNewDict(morkEnv* ev, const morkPlace& inPlace) = 0;
  virtual void OnDictEnd(morkEnv* ev, const morkSpan& inSpan) = 0;
  virtual void OnAlias(morkEnv* ev, const morkSpan& inSpan, const morkMid& inMid) = 0;
  virtual void OnMinusCell(morkEnv* ev) = 0;
  virtual void OnNewCell(morkEnv* ev, const morkPlace& inPlace, const morkMid* inMid, const morkBuf* inBuf) = 0;
  virtual void OnCellForm(morkEnv* ev, mdb_cscode inCharsetFormat) = 0;
  virtual void OnCellEnd(morkEnv* ev, const morkSpan& inSpan) = 0;
  virtual void OnValue(morkEnv* ev, const morkSpan& inSpan, const morkBuf& inBuf) = 0;
  virtual void OnValueMid(morkEnv* ev, const morkSpan& inSpan, const morkMid& inMid) = 0;
  // A whole row cell in the writer's own form, "(^col^id)" or "(^col=bytes)"
  // with no escapes. The defaults replay the cell's separate events; a
  // subclass may take it in one step.
  virtual void OnPlainCellMid(morkEnv* ev, mdb_column inCol, mdb_id inId);
  virtual void OnPlainCellValue(morkEnv* ev, mdb_column inCol, const morkBuf& inBuf);
  // A run of such cells, in file order. The default takes them one by one.
  virtual void OnPlainCells(morkEnv* ev, const morkPlainCell* inCells, uint32_t inCount);

 protected:
  morkBuf mParser_ValueBuf;  // view of the last value read

  // A run of plain row cells (see morkPlainScan::ScanCells), given to
  // OnPlainCells in batches; a subclass may take them straight instead.
  // True when a cell was read and all is well.
  virtual bool ReadPlainCells(morkEnv* ev);
  // The same for a dict's plain aliases, each given to OnAlias.
  virtual bool ReadPlainAliases(morkEnv* ev);

 private:
  bool CoilAppend(morkEnv* ev, morkCoil* ioCoil, uint8_t inByte);
  bool CoilReserve(morkEnv* ev, morkCoil* ioCoil, uint64_t inWant);
  int NextChar(morkEnv* ev);
  int NextCharSlow(morkEnv* ev);
  bool ReadHex(morkEnv* ev, mdb_id* outHex, int* outNext);
  bool ReadName(morkEnv* ev, int c, morkCoil* ioCoil);
  bool ReadMid(morkEnv* ev, morkMid* outMid, morkCoil* ioScopeCoil);
  bool ReadValue(morkEnv* ev);
  bool MatchPattern(morkEnv* ev, const char* inPattern);
  bool ReadContent(morkEnv* ev, bool inInsideGroup);
  void ReadGroup(morkEnv* ev);
  bool FindGroupEnd(morkEnv* ev, mdb_id inGid, bool* outSawEnd, bool* outAborted);
  void ReadDict(morkEnv* ev);
  void ReadAlias(morkEnv* ev);
  void ReadMeta(morkEnv* ev, int inEndByte);
  void ReadRow(morkEnv* ev, int c);
  void ReadTable(morkEnv* ev);
  void ReadCell(morkEnv* ev);
  bool ReadPlainCell(morkEnv* ev);
  void ReadCellForm(morkEnv* ev, int c);
  void ReadDictForm(morkEnv* ev);
  void CloseOpenConstructs(morkEnv* ev);
  void StartParse(morkEnv* ev);
  void SkipLineComment(morkEnv* ev);
  void SkipBlockComment(morkEnv* ev);
  int EatLineBreak(morkEnv* ev, int c);
  mdb_fpos Here() const;
  void BadFile(morkEnv* ev, const char* inText);
};
