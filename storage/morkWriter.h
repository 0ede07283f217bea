// Writes a store into its file in the text format: a full rewrite into a
// new file that replaces the old one when complete, or an appended
// transaction group holding only what changed since the last commit. One
// phase per step so a commit thumb can report progress.
#pragma once

#include "morkEnv.h"
#include "morkFile.h"
#include "morkMap.h"

#include <vector>

class morkStore;
class morkStream;
class morkFile;
class morkRow;
class morkTable;
class morkAtom;
class morkAtomSpace;
class morkRowSpace;

// The steps of a commit, one per WriteMore.
enum class morkWriterPhase : uint8_t {
  kNothingDone,           // flag everything for a full rewrite, or find the store clean
  kDirtyAllDone,          // make the stream; magic line and group start
  kStoreAtomSpaces,       // the column dict
  kStoreRowSpacesTables,  // tables, then loose rows, each after its dict
  kContentDone,           // group end, or the rewrite replaces the old file
  kWritingDone,
};

#define morkWriter_kStreamBufSize 16384
#define morkWriter_kMaxIndent 66
#define morkWriter_kMaxLine 78
#define morkWriter_kTableMetaCellDepth 4
#define morkWriter_kDictMetaDepth 2
#define morkWriter_kDictAliasDepth 2
#define morkWriter_kRowDepth 2
#define morkWriter_kRowCellDepth 4

// Where a full rewrite's walk of the row spaces stands between steps.
struct morkWalk {
  enum Stage : uint8_t { kSpaceStart, kTables, kLooseRows };
  enum TableStage : uint8_t { kTableDict, kTableHead, kTableRows };
  std::vector<morkRowSpace*> mSpaces;
  std::vector<morkTable*> mTables;
  size_t mSpaceAt = 0, mTableAt = 0;
  uint32_t mRowAt = 0, mSlotAt = 0;
  Stage mStage = kSpaceStart;
  TableStage mTableStage = kTableDict;
  bool mStarted = false;
};

// Rows, tables or slots a step of a full rewrite takes on.
#define morkWriter_kWorkPerStep 2048

class morkWriter final : public morkNode {
 public:
  morkStore* mWriter_Store;  // weak
  morkFile* mWriter_File;    // strong
  morkFile* mWriter_Bud;     // strong; full rewrite only
  morkStream* mWriter_Stream;
  nsIMdbHeap* mWriter_SlotHeap;
  uint32_t mWriter_CommitGroupIdentity;
  char mWriter_GroupBuf[64];
  uint32_t mWriter_TotalCount;
  uint32_t mWriter_DoneCount;
  uint32_t mWriter_LineSize;
  uint32_t mWriter_MaxIndent;
  uint32_t mWriter_MaxLine;
  mdb_cscode mWriter_DictForm;
  mdb_scope mWriter_DictAtomScope;
  mdb_scope mWriter_TableRowScope;
  mdb_cscode mWriter_RowForm;
  morkWriterPhase mWriter_Phase;
  uint8_t mWriter_NeedDirtyAll;
  uint8_t mWriter_Incremental;
  uint8_t mWriter_DidStartDict;
  uint8_t mWriter_DidEndDict;
  uint8_t mWriter_SuppressDirtyRowNewline;
  uint8_t mWriter_DidStartGroup;
  uint8_t mWriter_DidEndGroup;
  mdb_fpos mWriter_GroupStartPos;  // file length before the group was appended
  morkWalk mWriter_Walk;

  morkWriter(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkStore* ioStore, morkFile* ioFile,
             nsIMdbHeap* ioSlotHeap);
  ~morkWriter() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsWriter() const { return IsNode() && mNode_ClassTag == morkClass_kWriter; }

  // Tests only: appended groups walk every table and row as full rewrites do.
  static bool sWalkAll;
  // Tests only: the work of a step of a full rewrite.
  static uint32_t sWorkPerStep;

  bool WriteMore(morkEnv* ev);
  bool IsWritingDone() const { return mWriter_Phase == morkWriterPhase::kWritingDone; }

 private:
  bool OnNothingDone(morkEnv* ev);
  bool OnDirtyAllDone(morkEnv* ev);
  bool OnStoreAtomSpaces(morkEnv* ev);
  bool OnStoreRowSpacesTables(morkEnv* ev);
  bool OnContentDone(morkEnv* ev);
  void FailCommit(morkEnv* ev);
  bool DirtyAll(morkEnv* ev);
  void PutDirtyRow(morkEnv* ev, morkRow* ioRow);

  void IndentAsNeeded(morkEnv* ev, uint32_t inSize, uint32_t inDepth);
  void NewlineIndent(morkEnv* ev, uint32_t inDepth);
  void Newline(morkEnv* ev);
  void PutByte(morkEnv* ev, int c) {
    mWriter_Stream->Putc(ev, c);
    ++mWriter_LineSize;
  }
  void PutString(morkEnv* ev, const char* inText);
  void PutBytes(morkEnv* ev, const char* inText, uint32_t inSize);
  template <size_t N>
  void PutLiteral(morkEnv* ev, const char (&inText)[N]) {
    PutBytes(ev, inText, uint32_t(N - 1));
  }
  void PutHex(morkEnv* ev, uint32_t inValue);
  void PutOid(morkEnv* ev, const mdbOid& inOid, bool inBareInScope);
  void PutOidSpace(morkEnv* ev, const mdbOid& inOid, bool inBareInScope);
  static constexpr uint32_t kMaxOidDigits = 8 + 2 + 8;  // "id:^scope"
  static constexpr uint32_t kMaxCellTail = 24;            // an oid and ")"
  void PutCellHead(morkEnv* ev, const uint8_t (&inCol)[8], uint32_t inColLen, char inSep,
                   const uint8_t (&inTail)[kMaxCellTail], uint32_t inTailLen);
  void PutYarn(morkEnv* ev, const uint8_t* inBytes, uint32_t inSize);
  // The written width, or a width of at least inEnough once it gets there.
  static uint32_t YarnWidth(const uint8_t* inBytes, uint32_t inSize, uint32_t inEnough = UINT32_MAX);

  void StartDict(morkEnv* ev, mdb_scope inScope, mdb_cscode inForm);
  void EndDict(morkEnv* ev);
  void PutDictAtom(morkEnv* ev, morkAtom* ioAtom);
  bool PutRowDict(morkEnv* ev, morkRow* ioRow);
  void PutTableDict(morkEnv* ev, morkTable* ioTable);
  void PutCell(morkEnv* ev, mdb_column inCol, morkAtom* ioAtom, bool inWithVal);
  void PutRowCells(morkEnv* ev, morkRow* ioRow);
  void PutRow(morkEnv* ev, morkRow* ioRow);
  void PutTable(morkEnv* ev, morkTable* ioTable);
  void PutTableHead(morkEnv* ev, morkTable* ioTable);
  void PutTableEnd(morkEnv* ev, morkTable* ioTable);
  bool StepTable(morkEnv* ev, morkTable* ioTable, uint32_t& ioBudget);
  bool StepFullWalk(morkEnv* ev);
  void PutTableChange(morkEnv* ev, morkTable* ioTable);
  void PutRowMember(morkEnv* ev, morkRow* ioRow);
};
