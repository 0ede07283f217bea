// One open database: its row spaces with rows and tables, its atom spaces,
// the mapping between names and tokens, and its file.
#pragma once

#include "morkAtom.h"
#include "morkEnv.h"
#include "morkMap.h"
#include "morkMemory.h"
#include "morkPool.h"

#include <vector>

class morkFactory;
class morkFile;
class morkStream;
class morkBuilder;
class morkRowSpace;
class morkRow;
class morkTable;
class morkThumb;

#define morkStore_kValueSpaceScope 'v'
#define morkStore_kColumnSpaceScope 'c'
#define morkStore_kOidAtomSpaceScope 'a'
#define morkStore_kMetaRowScope 'm'
#define morkStore_kDefaultRowScope 'r'
#define morkStore_kNoneTableKind 'n'
#define morkStore_kKindColumn 'k'
#define morkStore_kStatusColumn 's'
#define morkStore_kFormColumn 'f'
#define morkStore_kAtomScopeColumn 'a'
#define morkStore_kIncrementalMinLength 128

class morkStore final : public morkObject, public nsIMdbStore {
 public:
  morkStore* HandleStore() const override { return const_cast<morkStore*>(this); }
  // port part
  morkFactory* mPort_Factory;  // not counted
  nsIMdbHeap* mPort_Heap;

  nsIMdbFile* mStore_File;  // strong
  morkStream* mStore_InStream;
  morkStream* mStore_OutStream;
  morkBuilder* mStore_Builder;
  morkAtomSpace* mStore_OidAtomSpace;
  morkAtomSpace* mStore_GroundAtomSpace;
  morkAtomSpace* mStore_GroundColumnSpace;
  morkRowSpaceMap mStore_RowSpaces;
  morkAtomSpaceMap mStore_AtomSpaces;
  morkZone mStore_Zone;
  morkPool mStore_Pool;

  uint32_t mStore_CommitGroupIdentity;
  mdb_fpos mStore_FirstCommitGroupPos;
  mdb_fpos mStore_SecondCommitGroupPos;
  // Start of a trailing group that a crash left without its end; the next
  // append cuts the file back to it first. 0 when none.
  mdb_fpos mStore_TornGroupPos;

  uint8_t mStore_CanDirty;
  uint8_t mStore_CanAutoAssignAtomIdentity;
  uint8_t mStore_CompressRequested;
  uint8_t mStore_CanWriteIncremental;
  // Set after a failed commit: the file may lag the store, so the next
  // commit rewrites everything.
  uint8_t mStore_NeedFullCommit;
  // Clear when the store is closed after the commit being written: its
  // rows need not be packed then.
  uint8_t mStore_PackWrittenRows;

  // This store's number, never given to another store in the process.
  const uint64_t mStore_Serial;
  // The columns of the store rows were last copied from (by its number),
  // as this store's tokens; 0 where not yet looked up.
  uint64_t mStore_CopiedColumnsFrom;
  std::vector<mdb_token> mStore_CopiedColumns;

  morkStore(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioNodeHeap, morkFactory* inFactory,
            nsIMdbHeap* ioPortHeap);
  ~morkStore() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsStore() const { return IsNode() && mNode_ClassTag == morkClass_kStore; }
  static morkStore* FromMdbStore(nsIMdbPort* ioPort);
  bool CanUseStore(morkEnv* ev) const;

  bool OpenStoreFile(morkEnv* ev, bool inFrozen, nsIMdbFile* ioFile);
  bool CreateStoreFile(morkEnv* ev, nsIMdbFile* ioFile);
  morkStream* LazyGetInStream(morkEnv* ev);
  morkBuilder* LazyGetBuilder(morkEnv* ev);
  void ForgetBuilder(morkEnv* ev);

  morkAtomSpace* LazyGetOidAtomSpace(morkEnv* ev);
  morkAtomSpace* LazyGetGroundAtomSpace(morkEnv* ev);
  morkAtomSpace* LazyGetGroundColumnSpace(morkEnv* ev);
  morkAtomSpace* LazyGetAtomSpace(morkEnv* ev, mdb_scope inAtomScope);
  morkRowSpace* LazyGetRowSpace(morkEnv* ev, mdb_scope inRowScope);

  void MaybeDirtyStore() {
    if (mStore_CanDirty) SetNodeDirty();
  }
  void SetStoreAndAllSpacesCanDirty(morkEnv* ev, bool inCanDirty);

  // Names and tokens.
  mdb_token BufToToken(morkEnv* ev, const void* inBuf, uint32_t inSize);
  mdb_token QueryToken(morkEnv* ev, const char* inName);
  // This store's token for the column of that name in ioSource.
  mdb_column ColumnFrom(morkEnv* ev, morkStore* ioSource, mdb_column inColumn);
  void TokenToString(morkEnv* ev, mdb_token inToken, mdbYarn* outYarn);

  // A value as a book atom of the value space (found or made); null for an empty value.
  morkAtom* YarnToAtom(morkEnv* ev, const mdbYarn* inYarn);
  morkAtom* CopyAtom(morkEnv* ev, const morkAtom* inAtom);
  morkAtom* MakeAnonAtom(morkEnv* ev, const void* inBuf, uint32_t inSize, mdb_cscode inForm);
  // A dict entry: the value under that id in the atom space.
  morkBookAtom* AddAlias(morkEnv* ev, mdb_scope inAtomScope, mdb_id inAid, const void* inBuf, uint32_t inSize,
                         mdb_cscode inForm);
  morkBookAtom* AddAlias(morkEnv* ev, morkAtomSpace* ioSpace, mdb_id inAid, const void* inBuf, uint32_t inSize,
                         mdb_cscode inForm) {
    bool made = false;
    morkBookAtom* atom = ioSpace->MakeAliasAtom(ev, inAid, inBuf, inSize, inForm, &made);
    if (made) MaybeDirtyStore();
    return atom;
  }

  morkRow* GetRow(morkEnv* ev, const mdbOid* inOid);
  morkRow* NewRowWithOid(morkEnv* ev, const mdbOid* inOid);
  morkRow* NewRow(morkEnv* ev, mdb_scope inRowScope);
  morkTable* GetTable(morkEnv* ev, const mdbOid* inOid);
  morkTable* NewTableWithOid(morkEnv* ev, const mdbOid* inOid, mdb_kind inKind, bool inMustBeUnique,
                             const mdbOid* inOptionalMetaRowOid);
  morkTable* NewTable(morkEnv* ev, mdb_scope inRowScope, mdb_kind inKind, bool inMustBeUnique,
                      const mdbOid* inOptionalMetaRowOid);
  morkRow* FindRow(morkEnv* ev, mdb_scope inScope, mdb_column inColumn, const mdbYarn* inYarn);

  mdb_fpos FileLength(morkEnv* ev);
  mdb_percent PercentOfStoreWasted(morkEnv* ev);
  morkThumb* MakeCommitThumb(morkEnv* ev, bool inCompress);

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD GetPortFilePath(nsIMdbEnv* ev, mdbYarn* outFilePath, mdbYarn* outFormatVersion) override;
  NS_IMETHOD GetPortFile(nsIMdbEnv* ev, nsIMdbFile** acqFile) override;
  NS_IMETHOD TokenToString(nsIMdbEnv* ev, mdb_token inToken, mdbYarn* outTokenName) override;
  NS_IMETHOD StringToToken(nsIMdbEnv* ev, const char* inTokenName, mdb_token* outToken) override;
  NS_IMETHOD QueryToken(nsIMdbEnv* ev, const char* inTokenName, mdb_token* outToken) override;
  NS_IMETHOD HasRow(nsIMdbEnv* ev, const mdbOid* inOid, mdb_bool* outHasRow) override;
  NS_IMETHOD GetRowRefCount(nsIMdbEnv* ev, const mdbOid* inOid, mdb_count* outRefCount) override;
  NS_IMETHOD GetRow(nsIMdbEnv* ev, const mdbOid* inOid, nsIMdbRow** acqRow) override;
  NS_IMETHOD FindRow(nsIMdbEnv* ev, mdb_scope inRowScope, mdb_column inColumn, const mdbYarn* inTargetCellValue,
                     mdbOid* outRowOid, nsIMdbRow** acqRow) override;
  NS_IMETHOD HasTable(nsIMdbEnv* ev, const mdbOid* inOid, mdb_bool* outHasTable) override;
  NS_IMETHOD GetTable(nsIMdbEnv* ev, const mdbOid* inOid, nsIMdbTable** acqTable) override;
  NS_IMETHOD GetTableKind(nsIMdbEnv* ev, mdb_scope inRowScope, mdb_kind inTableKind, mdb_count* outTableCount,
                          mdb_bool* outMustBeUnique, nsIMdbTable** acqTable) override;
  NS_IMETHOD GetPortTableCursor(nsIMdbEnv* ev, mdb_scope inRowScope, mdb_kind inTableKind,
                                nsIMdbPortTableCursor** acqCursor) override;
  NS_IMETHOD ShouldCompress(nsIMdbEnv* ev, mdb_percent inPercentWaste, mdb_percent* outActualWaste,
                            mdb_bool* outShould) override;
  NS_IMETHOD NewTable(nsIMdbEnv* ev, mdb_scope inRowScope, mdb_kind inTableKind, mdb_bool inMustBeUnique,
                      const mdbOid* inOptionalMetaRowOid, nsIMdbTable** acqTable) override;
  NS_IMETHOD NewTableWithOid(nsIMdbEnv* ev, const mdbOid* inOid, mdb_kind inTableKind, mdb_bool inMustBeUnique,
                             const mdbOid* inOptionalMetaRowOid, nsIMdbTable** acqTable) override;
  NS_IMETHOD NewRowWithOid(nsIMdbEnv* ev, const mdbOid* inOid, nsIMdbRow** acqRow) override;
  NS_IMETHOD NewRow(nsIMdbEnv* ev, mdb_scope inRowScope, nsIMdbRow** acqRow) override;
  NS_IMETHOD SmallCommit(nsIMdbEnv* ev) override;
  NS_IMETHOD LargeCommit(nsIMdbEnv* ev, nsIMdbThumb** acqThumb) override;
  NS_IMETHOD SessionCommit(nsIMdbEnv* ev, nsIMdbThumb** acqThumb) override;
  NS_IMETHOD CompressCommit(nsIMdbEnv* ev, nsIMdbThumb** acqThumb) override;
  NS_IMETHOD GetIsStoreDirty(nsIMdbEnv* ev, mdb_bool* outDirty) override;
  NS_IMETHOD SetClosingAfterCommit(nsIMdbEnv* ev, mdb_bool inClosing) override;
  NS_IMETHOD SetReplaceInBackground(nsIMdbEnv* ev, mdb_bool inBackground) override;
  NS_IMETHOD WaitForReplace(nsIMdbEnv* ev) override;
  // Takes in a replace of the file that ran on after its commit: waits for
  // it (inWait) or only looks whether it ended; one that failed leaves the
  // store to be written whole.
  void TakeReplace(morkEnv* ev, bool inWait, bool inWaitForSyncs);
};
