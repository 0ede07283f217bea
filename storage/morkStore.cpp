/*
 * Implements the store object: it holds the file, makes atom and row spaces on demand, turns
 * column names and cell values into atoms, and picks the kind of commit that writes changes back.
 * The internal methods take a morkEnv and hand out bare pointers, null for absent or failed. The
 * NS_IMETHODIMP methods wrap them: they empty their out parameters, enter the handle, check the
 * store and pass the caller a reference of its own. A file must be set through OpenStoreFile or
 * CreateStoreFile before streams or commits can work. The two space maps own the spaces; the three
 * atom space pointers are shortcuts into one of them.
 */
#include "morkStore.h"

#include <atomic>
#include <cstring>

#include "morkBuilder.h"
#include "morkFactory.h"
#include "morkFile.h"
#include "morkRow.h"
#include "morkRowObject.h"
#include "morkRowSpace.h"
#include "morkTable.h"
#include "morkThumb.h"

namespace {
// Column names copied from other stores are remembered for this many ids.
constexpr uint32_t morkStore_kMaxCopiedColumns = 4096;

// Serials start at 1, so 0 in mStore_CopiedColumnsFrom matches no store. Relaxed order is enough:
// the number must be unique, but it publishes no other data between threads.
uint64_t NextStoreSerial() {
  static std::atomic<uint64_t> sLast{0};
  return sLast.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

MORK_IMPL_OBJECT_FACE(morkStore, nsIMdbStore, nsIMdbPort, nsIMdbObject)

static const mdbOid kNoneOid = {0, 0xFFFFFFFFu};

morkStore::morkStore(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioNodeHeap, morkFactory* inFactory,
                     nsIMdbHeap* ioPortHeap)
    : morkObject(ev, inUsage, ioNodeHeap, 0),
      mPort_Factory(inFactory),
      mPort_Heap(ioPortHeap),
      mStore_File(nullptr),
      mStore_InStream(nullptr),
      mStore_OutStream(nullptr),
      mStore_Builder(nullptr),
      mStore_OidAtomSpace(nullptr),
      mStore_GroundAtomSpace(nullptr),
      mStore_GroundColumnSpace(nullptr),
      mStore_RowSpaces(ev, morkUsage::kMember(), nullptr, ioPortHeap),
      mStore_AtomSpaces(ev, morkUsage::kMember(), nullptr, ioPortHeap),
      mStore_Zone(ev, morkUsage::kMember(), nullptr, ioPortHeap),
      mStore_Pool(ev, morkUsage::kMember(), nullptr, ioPortHeap),
      mStore_CommitGroupIdentity(0),
      mStore_FirstCommitGroupPos(0),
      mStore_SecondCommitGroupPos(0),
      mStore_TornGroupPos(0),
      mStore_CanDirty(0),
      mStore_CanAutoAssignAtomIdentity(0),
      mStore_CompressRequested(0),
      mStore_CanWriteIncremental(1),
      mStore_NeedFullCommit(0),
      mStore_PackWrittenRows(1),
      mStore_Serial(NextStoreSerial()),
      mStore_CopiedColumnsFrom(0) {
  if (!ev->Good()) return;
  if (!inFactory || !ioPortHeap) {
    ev->NilPointerError();
    return;
  }
  // The tag is set last, once the base and members were built without error and both pointers are
  // present. FromMdbStore tests it, so a store that failed above is turned away there.
  mNode_ClassTag = morkClass_kStore;
}

// A destructor gets no environment, hence the fallback one. A store still open is closed first,
// because its spaces refer to rows and atoms that lie in the zone and pool closed below.
morkStore::~morkStore() {
  morkEnv* ev = morkEnv::Fallback();
  if (IsOpenNode()) CloseNode(ev);
  // Rows and atoms live in the zone until the last weak holder (a row or
  // table object of a caller) is gone.
  mStore_Zone.CloseNode(ev);
  mStore_Pool.CloseNode(ev);
}

// The order matters: the builder works on the input stream and goes before it, and the spaces go
// before the file. The zone and pool stay open here; the destructor closes them.
void morkStore::CloseSelf(morkEnv* ev) {
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<mdb_token>().swap(mStore_CopiedColumns);
  if (mStore_Builder) ForgetBuilder(ev);
  if (mStore_InStream) {
    mStore_InStream->CutStrongRef(ev);
    mStore_InStream = nullptr;
  }
  if (mStore_OutStream) {
    mStore_OutStream->CutStrongRef(ev);
    mStore_OutStream = nullptr;
  }
  mStore_RowSpaces.CloseNode(ev);
  // These pointers hold no reference. They are emptied before the map lets its spaces go, so none
  // is left pointing at a freed space.
  mStore_OidAtomSpace = mStore_GroundAtomSpace = mStore_GroundColumnSpace = nullptr;
  mStore_AtomSpaces.CloseNode(ev);
  // Assigning null drops the store's reference to the file.
  AssignInterface<nsIMdbFile>(nullptr, ev, &mStore_File);
  morkObject::CloseSelf(ev);
}

// The cast checks nothing by itself; the node and class tag tests after it decide. Null gives
// null, and so does a store whose constructor did not reach the end.
morkStore* morkStore::FromMdbStore(nsIMdbPort* ioPort) {
  morkStore* s = static_cast<morkStore*>(ioPort);
  return (s && s->IsNode() && s->mNode_ClassTag == morkClass_kStore) ? s : nullptr;
}

// Tells apart an object that is not a store and a store that is no longer open. The report lands
// in ev, so callers need only return ev->AsErr().
bool morkStore::CanUseStore(morkEnv* ev) const {
  if (!IsStore()) {
    ev->ReportError("non morkStore");
    return false;
  }
  if (!IsOpenNode()) {
    NonOpenNodeError(ev);
    return false;
  }
  return true;
}

// True means that an input stream over the file exists. No builder is made here; LazyGetBuilder
// does that on first need.
bool morkStore::OpenStoreFile(morkEnv* ev, bool inFrozen, nsIMdbFile* ioFile) {
  AssignInterface(ioFile, ev, &mStore_File);
  return LazyGetInStream(ev) != nullptr;
}

// Takes the file but makes no stream yet. A null file gives false without a report, so the caller
// can't rely on ev alone to notice it.
bool morkStore::CreateStoreFile(morkEnv* ev, nsIMdbFile* ioFile) {
  AssignInterface(ioFile, ev, &mStore_File);
  return ev->Good() && mStore_File;
}

morkStream* morkStore::LazyGetInStream(morkEnv* ev) {
  if (mStore_InStream) return mStore_InStream;
  morkFile* file = morkFile::FromMdbFile(mStore_File);
  if (!file) {
    ev->ReportError("nil mStore_File");
    return nullptr;
  }
  morkStream* s = new (*mPort_Heap, ev) morkStream(ev, morkUsage::kHeap(), mPort_Heap, file, 65536, true);
  // Bad() also counts an error from before this call. The half-made stream is dropped, so
  // mStore_InStream is either null or usable, and a later call tries again.
  if (s && ev->Bad()) {
    s->CutStrongRef(ev);
    s = nullptr;
  }
  mStore_InStream = s;
  return s;
}

// Built over the stream of LazyGetInStream, with the same rule: a builder made under an error is
// dropped and not kept. The store owns the one reference until ForgetBuilder, after which the next
// call makes a new builder on the same stream.
morkBuilder* morkStore::LazyGetBuilder(morkEnv* ev) {
  if (mStore_Builder) return mStore_Builder;
  morkStream* stream = LazyGetInStream(ev);
  if (!stream) return nullptr;
  morkBuilder* b =
      new (*mPort_Heap, ev) morkBuilder(ev, morkUsage::kHeap(), mPort_Heap, stream, mPort_Heap, this);
  if (b && ev->Bad()) {
    b->CutStrongRef(ev);
    b = nullptr;
  }
  mStore_Builder = b;
  return b;
}

// The field is emptied before the reference is cut, so code that runs while the builder is torn
// down can't reach it through the store. Calling this with no builder does nothing.
void morkStore::ForgetBuilder(morkEnv* ev) {
  morkBuilder* b = mStore_Builder;
  mStore_Builder = nullptr;
  if (b) b->CutStrongRef(ev);
}

// Finds the atom space of a scope or makes it. The result carries no reference for the caller. New
// spaces are limited to scopes 1 to 0x7F: 0 and 0x80 are both reported and give null.
morkAtomSpace* morkStore::LazyGetAtomSpace(morkEnv* ev, mdb_scope inAtomScope) {
  // Nearly every alias of a file is in the value space: no map look-up.
  if (inAtomScope == morkStore_kValueSpaceScope && mStore_GroundAtomSpace) return mStore_GroundAtomSpace;
  morkAtomSpace* space = mStore_AtomSpaces.GetAtomSpace(ev, inAtomScope);
  if (space || ev->Bad()) return space;
  if (inAtomScope == 0 || inAtomScope > 0x7F) {
    ev->ReportError(inAtomScope ? "SpaceScope() > 0x7F" : "SpaceScope()==0");
    return nullptr;
  }
  space = new (*mPort_Heap, ev)
      morkAtomSpace(ev, morkUsage::kHeap(), inAtomScope, this, mPort_Heap, mPort_Heap);
  if (!space) return nullptr;
  if (ev->Good()) mStore_AtomSpaces.AddNode(ev, inAtomScope, space);
  // The map has its own reference by now, so this cut leaves the map as the owner. If the space
  // was not added, the same cut frees it.
  space->CutStrongRef(ev);
  if (ev->Bad()) return nullptr;
  // Set only after every check has passed, so a shortcut that is not null names a space the map
  // holds.
  if (inAtomScope == morkStore_kValueSpaceScope) mStore_GroundAtomSpace = space;
  else if (inAtomScope == morkStore_kColumnSpaceScope) mStore_GroundColumnSpace = space;
  else if (inAtomScope == morkStore_kOidAtomSpaceScope) mStore_OidAtomSpace = space;
  return space;
}

morkAtomSpace* morkStore::LazyGetOidAtomSpace(morkEnv* ev) {
  return mStore_OidAtomSpace ? mStore_OidAtomSpace : LazyGetAtomSpace(ev, morkStore_kOidAtomSpaceScope);
}
morkAtomSpace* morkStore::LazyGetGroundAtomSpace(morkEnv* ev) {
  return mStore_GroundAtomSpace ? mStore_GroundAtomSpace : LazyGetAtomSpace(ev, morkStore_kValueSpaceScope);
}
morkAtomSpace* morkStore::LazyGetGroundColumnSpace(morkEnv* ev) {
  return mStore_GroundColumnSpace ? mStore_GroundColumnSpace : LazyGetAtomSpace(ev, morkStore_kColumnSpaceScope);
}

// Any scope but 0 is accepted, unlike for atom spaces. Callers that only look must ask
// mStore_RowSpaces directly, since this method adds an empty space for a scope it has not met.
morkRowSpace* morkStore::LazyGetRowSpace(morkEnv* ev, mdb_scope inRowScope) {
  if (!inRowScope) {
    ev->ReportError("zero row scope");
    return nullptr;
  }
  morkRowSpace* space = mStore_RowSpaces.GetRowSpace(ev, inRowScope);
  if (space || ev->Bad()) return space;
  space = new (*mPort_Heap, ev) morkRowSpace(ev, morkUsage::kHeap(), inRowScope, this, mPort_Heap, mPort_Heap);
  if (!space) return nullptr;
  if (ev->Good()) mStore_RowSpaces.AddNode(ev, inRowScope, space);
  space->CutStrongRef(ev);
  return ev->Good() ? space : nullptr;
}

// Reaches the spaces that exist at the time of the call; one made later is not touched by it. The
// inner blocks end the first iterator before the second starts.
void morkStore::SetStoreAndAllSpacesCanDirty(morkEnv* ev, bool inCanDirty) {
  mStore_CanDirty = inCanDirty;
  {
    morkMapIter i(ev, &mStore_RowSpaces);
    mdb_scope k;
    morkRowSpace* s = nullptr;
    for (bool more = i.First(ev, &k, &s); more; more = i.Next(ev, &k, &s)) s->mSpace_CanDirty = inCanDirty;
  }
  {
    morkMapIter i(ev, &mStore_AtomSpaces);
    mdb_scope k;
    morkAtomSpace* s = nullptr;
    for (bool more = i.First(ev, &k, &s); more; more = i.Next(ev, &k, &s)) s->mSpace_CanDirty = inCanDirty;
  }
}

// Gives the token of a name, adding the name if it is new. A single byte below 0x80 is its own
// token: "a" gives 0x61 and no atom. Other names become atoms of the column space, and the atom's
// id is the token. 0 means an empty name or a failure.
mdb_token morkStore::BufToToken(morkEnv* ev, const void* inBuf, uint32_t inSize) {
  const uint8_t* b = static_cast<const uint8_t*>(inBuf);
  if (inSize == 0) return 0;
  if (inSize == 1 && b[0] < 0x80) return b[0];
  morkAtomSpace* space = LazyGetGroundColumnSpace(ev);
  if (!space) return 0;
  morkFarBookAtom key;
  key.InitFarBookAtom(inBuf, inSize, 0, space->SpaceScope(), 0);
  // The miss record goes from the failed look-up to the insertion, so both calls must use the same
  // key, with no change to the space between them.
  morkBodyMiss miss;
  morkBookAtom* atom = space->FindByBody(ev, key, &miss);
  if (atom) return atom->mBookAtom_Id;
  // The old setting is put back whether or not the atom was made. Left at 1, it would make
  // YarnToAtom give ids to cell values too.
  bool canAuto = mStore_CanAutoAssignAtomIdentity;
  mStore_CanAutoAssignAtomIdentity = 1;  // names always get an id
  atom = space->MakeBookAtomCopy(ev, key, &miss);
  mStore_CanAutoAssignAtomIdentity = canAuto;
  if (!atom) return 0;
  // Only a new name gets here; a name already known returned above and leaves the store unchanged.
  MaybeDirtyStore();
  return atom->mBookAtom_Id;
}

// Translates a column token of another store into this store's token, by way of its name. Tokens
// below 0x80 are plain characters and mean the same in both stores; higher ones are atom ids that
// hold only in their own store.
mdb_column morkStore::ColumnFrom(morkEnv* ev, morkStore* ioSource, mdb_column inColumn) {
  if (inColumn < 0x80 || !ioSource) return inColumn;
  // Rows copied from one store to another (a compaction copies every
  // header) carry the same few columns: each name is looked up once.
  if (mStore_CopiedColumnsFrom != ioSource->mStore_Serial) {
    // Serials are compared, not addresses, because a new store may be placed where a freed one was
    // and would then seem to be the old source. One source is remembered at a time, so going back
    // and forth between two empties the list at each change.
    mStore_CopiedColumns.clear();
    mStore_CopiedColumnsFrom = ioSource->mStore_Serial;
  }
  // Slot 0 stands for token 0x80, so source token 0x85 uses slot 5. A slot holding 0 means not
  // looked up yet, as 0 is no valid column here.
  const uint32_t i = inColumn - 0x80;
  if (i < mStore_CopiedColumns.size() && mStore_CopiedColumns[i]) return mStore_CopiedColumns[i];
  char name[512];
  mdbYarn y = {name, 0, sizeof(name) - 1, 0, 0, nullptr};
  ioSource->TokenToString(ev, inColumn, &y);
  mdb_column column = BufToToken(ev, name, y.mYarn_Fill);
  // Failures are not kept, so they are tried again. The limit covers source tokens 0x80 to 0x107F;
  // higher ones still work but go through the name each time. Slots skipped by the resize are
  // filled with 0 and read as unknown.
  if (column && ev->Good() && i < morkStore_kMaxCopiedColumns) {
    if (i >= mStore_CopiedColumns.size()) mStore_CopiedColumns.resize(i + 1, 0);
    mStore_CopiedColumns[i] = column;
  }
  return column;
}

// Maps names as BufToToken does but adds nothing: without a column space, or without the name in
// it, the answer is 0. inName must not be null; the handle method checks that.
mdb_token morkStore::QueryToken(morkEnv* ev, const char* inName) {
  size_t len = std::strlen(inName);
  if (len == 0) return 0;
  if (len == 1 && uint8_t(inName[0]) < 0x80) return uint8_t(inName[0]);
  morkAtomSpace* space = mStore_GroundColumnSpace;
  if (!space) return 0;
  morkFarBookAtom key;
  key.InitFarBookAtom(inName, uint32_t(len), 0, space->SpaceScope(), 0);
  morkBookAtom* atom = space->FindByBody(ev, key);
  return atom ? atom->mBookAtom_Id : 0;
}

// The reverse of BufToToken: a token below 0x80 is turned back into its one character, a higher
// one is looked up by id in the column space.
void morkStore::TokenToString(morkEnv* ev, mdb_token inToken, mdbYarn* outYarn) {
  if (inToken < 0x80) {
    char text[2] = {char(inToken), 0};
    // With no room to write, the yarn says that 0 bytes were filled and 1 is still missing, which
    // is the length of such a name.
    if (!outYarn->mYarn_Buf || !outYarn->mYarn_Size) {
      outYarn->mYarn_Fill = 0;
      outYarn->mYarn_More = 1;
      outYarn->mYarn_Form = 0;
      return;
    }
    ev->TextToYarn(text, outYarn);
    return;
  }
  morkAtomSpace* space = mStore_GroundColumnSpace;
  // A token without an atom, or a store without a column space, reaches GetYarn as a null atom and
  // is not reported as an error here.
  morkBookAtom* atom = space ? space->FindById(ev, inToken) : nullptr;
  morkAtom::GetYarn(atom, outYarn);
}

// The atom is not entered in any space, so a later look-up by body does not find it and equal
// values can each get an atom of their own.
morkAtom* morkStore::MakeAnonAtom(morkEnv* ev, const void* inBuf, uint32_t inSize, mdb_cscode inForm) {
  return mStore_Pool.NewAnonAtom(ev, inBuf, inSize, inForm, &mStore_Zone);
}

// Finds or makes the atom for a cell value. An empty yarn gives null without an error, so a caller
// must ask ev to tell an empty value from a failure.
morkAtom* morkStore::YarnToAtom(morkEnv* ev, const mdbYarn* inYarn) {
  if (!inYarn->mYarn_Fill) return nullptr;
  if (!inYarn->mYarn_Buf) {
    ev->NilPointerError();
    return nullptr;
  }
  morkAtomSpace* space = LazyGetGroundAtomSpace(ev);
  if (!space) return nullptr;
  morkFarBookAtom key;
  key.InitFarBookAtom(inYarn->mYarn_Buf, inYarn->mYarn_Fill, inYarn->mYarn_Form, space->SpaceScope(), 0);
  morkBodyMiss miss;
  morkBookAtom* atom = space->FindByBody(ev, key, &miss);
  // An atom already in the value space is shared even when new ids may not be assigned. The flag
  // below decides only what happens to values not found: an anonymous atom when it is 0, a new
  // book atom otherwise.
  if (atom) return atom;
  if (!mStore_CanAutoAssignAtomIdentity) return MakeAnonAtom(ev, inYarn->mYarn_Buf, inYarn->mYarn_Fill, inYarn->mYarn_Form);
  return space->MakeBookAtomCopy(ev, key, &miss);
}

// The source atom may belong to another store. The yarn refers to that atom's own bytes, so the
// atom must stay alive until YarnToAtom returns. Null, an empty cell, stays null.
morkAtom* morkStore::CopyAtom(morkEnv* ev, const morkAtom* inAtom) {
  if (!inAtom) return nullptr;
  mdbYarn y;
  morkAtom::AliasYarn(inAtom, &y);
  return YarnToAtom(ev, &y);
}

// Finds or makes the space, then leaves the work to the overload that takes the space itself. A
// caller adding many aliases of one scope can fetch the space once and use that overload.
morkBookAtom* morkStore::AddAlias(morkEnv* ev, mdb_scope inAtomScope, mdb_id inAid, const void* inBuf,
                                  uint32_t inSize, mdb_cscode inForm) {
  morkAtomSpace* space = LazyGetAtomSpace(ev, inAtomScope);
  return space ? AddAlias(ev, space, inAid, inBuf, inSize, inForm) : nullptr;
}

// Asks the map and not LazyGetRowSpace, so looking for a row never creates a space. inOid must not
// be null.
morkRow* morkStore::GetRow(morkEnv* ev, const mdbOid* inOid) {
  morkRowSpace* space = mStore_RowSpaces.GetRowSpace(ev, inOid->mOid_Scope);
  return space ? space->mRowSpace_Rows.Get(inOid->mOid_Id) : nullptr;
}

morkRow* morkStore::NewRowWithOid(morkEnv* ev, const mdbOid* inOid) {
  morkRowSpace* space = LazyGetRowSpace(ev, inOid->mOid_Scope);
  return space ? space->NewRowWithOid(ev, inOid) : nullptr;
}

morkRow* morkStore::NewRow(morkEnv* ev, mdb_scope inRowScope) {
  morkRowSpace* space = LazyGetRowSpace(ev, inRowScope);
  return space ? space->NewRow(ev) : nullptr;
}

// The table comes without a reference for the caller; its space holds one. The handle method of
// the same name adds another before handing it out.
morkTable* morkStore::GetTable(morkEnv* ev, const mdbOid* inOid) {
  morkRowSpace* space = mStore_RowSpaces.GetRowSpace(ev, inOid->mOid_Scope);
  return space ? space->FindTableById(ev, inOid->mOid_Id) : nullptr;
}

// A table that already has this id is reused: its kind is overwritten and the meta row argument is
// ignored. The unique mark can be switched on here but not off, since passing false leaves it as
// it is.
morkTable* morkStore::NewTableWithOid(morkEnv* ev, const mdbOid* inOid, mdb_kind inKind, bool inMustBeUnique,
                                      const mdbOid* inOptionalMetaRowOid) {
  morkRowSpace* space = LazyGetRowSpace(ev, inOid->mOid_Scope);
  if (!space) return nullptr;
  morkTable* t = space->FindTableById(ev, inOid->mOid_Id);
  if (!t) t = space->NewTableWithId(ev, inOid->mOid_Id, inKind, inOptionalMetaRowOid);
  if (t) {
    t->mTable_Kind = inKind;
    if (inMustBeUnique) t->SetTableUnique();
  }
  return t;
}

morkTable* morkStore::NewTable(morkEnv* ev, mdb_scope inRowScope, mdb_kind inKind, bool inMustBeUnique,
                               const mdbOid* inOptionalMetaRowOid) {
  morkRowSpace* space = LazyGetRowSpace(ev, inRowScope);
  return space ? space->NewTable(ev, inKind, inMustBeUnique, inOptionalMetaRowOid) : nullptr;
}

morkRow* morkStore::FindRow(morkEnv* ev, mdb_scope inScope, mdb_column inColumn, const mdbYarn* inYarn) {
  // Look only: a space that does not exist holds no rows.
  morkRowSpace* space = mStore_RowSpaces.GetRowSpace(ev, inScope);
  return space ? space->FindRow(ev, inColumn, inYarn) : nullptr;
}

// A store without a morkFile has length 0, the same answer as an empty file.
mdb_fpos morkStore::FileLength(morkEnv* ev) {
  morkFile* file = morkFile::FromMdbFile(mStore_File);
  return file ? file->FileLength(ev) : 0;
}

// Counts all that follows the first commit group's position as waste. With the group at 8000 in a
// file of 10000 bytes, the result is 2000 * 100 / 10000 = 20.
mdb_percent morkStore::PercentOfStoreWasted(morkEnv* ev) {
  uint64_t a = mStore_FirstCommitGroupPos;
  uint64_t b = mStore_SecondCommitGroupPos;
  if (!a && !b) return 0;
  // A first group that starts within the first 512 bytes is taken as the main content if a later
  // one follows. With groups at 100 and 6000 in 10000 bytes the result is 40, where counting from
  // 100 would give 99. A first position of 0 is replaced in the same way.
  if (a < 512 && a < b) a = b;
  uint64_t len = FileLength(ev);
  // Keeps the division from meeting 0 and the unsigned subtraction from wrapping when a position
  // lies at or past the end.
  if (!len || a >= len) return 0;
  return mdb_percent((len - a) * 100 / len);
}

// Collects the outcome of a file replace. Without inWait it returns at once while the replace
// still runs, leaving the outcome to a later call.
void morkStore::TakeReplace(morkEnv* ev, bool inWait, bool inWaitForSyncs) {
  morkFile* file = morkFile::FromMdbFile(mStore_File);
  if (!file || (!inWait && file->ReplaceRunning())) return;
  if (!file->FinishReplace(ev, inWaitForSyncs)) {
    // An appended group would build on content that never reached the file, so this flag makes
    // MakeCommitThumb choose a full rewrite next time.
    mStore_NeedFullCommit = 1;  // the file kept the content before that commit
    SetNodeDirty();
  }
}

morkThumb* morkStore::MakeCommitThumb(morkEnv* ev, bool inCompress) {
  if (!CanUseStore(ev)) return nullptr;
  if (!mStore_File) {
    ev->ReportError("nil mStore_File");
    return nullptr;
  }
  // A replace of the file ends first (the commit must know which file it
  // appends to); flushes of earlier groups may go on.
  TakeReplace(ev, true, false);
  if (ev->Bad()) return nullptr;
  // Appending needs all of these; if one fails, the whole store is written again. The length is
  // read only now, after TakeReplace has settled which file is in place.
  bool incremental = !inCompress && !mStore_NeedFullCommit && mStore_CanWriteIncremental &&
                     FileLength(ev) > morkStore_kIncrementalMinLength;
  // FileLength may have reported an error, and then the choice above means nothing.
  if (ev->Bad()) return nullptr;
  morkThumb* thumb = incremental ? morkThumb::Make_LargeCommit(ev, mPort_Heap, this)
                                 : morkThumb::Make_CompressCommit(ev, mPort_Heap, this);
  // A rewrite the caller asked for lets later commits append again. One chosen for other reasons,
  // such as a short file, leaves the flag alone.
  if (thumb && inCompress) mStore_CanWriteIncremental = 1;
  return thumb;
}

// ----- nsIMdbPort / nsIMdbStore

// Handle methods report a missing pointer argument through the
// environment, like every other failure.
#define STORE_ENTER(mev)   \
  MORK_ENTER_HANDLE(mev);  \
  if (!CanUseStore(ev)) return ev->AsErr()
// Both macros bring ev into scope and can return from the method. Out parameters are therefore
// emptied above them, so the caller finds defined values even when the store can't be used.
#define STORE_ENTER_LOOK(mev)   \
  MORK_ENTER_HANDLE_LOOK(mev);  \
  if (!CanUseStore(ev)) return ev->AsErr()

// Both yarns are set to empty text before the store is checked. The format version stays empty on
// success as well.
NS_IMETHODIMP morkStore::GetPortFilePath(nsIMdbEnv* mev, mdbYarn* outFilePath, mdbYarn* outFormatVersion) {
  MORK_ENTER_HANDLE(mev);
  if (outFormatVersion) ev->TextToYarn("", outFormatVersion);
  if (outFilePath) ev->TextToYarn("", outFilePath);
  if (!CanUseStore(ev)) return ev->AsErr();
  if (!mStore_File) {
    ev->ReportError("nil mStore_File");
    return ev->AsErr();
  }
  if (outFilePath) {
    mdb_bool autoClear = 0;
    // The caller's setting is saved so that it can be put back after the file's own method has run
    // with auto clear off.
    ev->GetAutoClear(&autoClear);
    ev->SetAutoClear(0);  // keep this call's reports
    mStore_File->Path(ev, outFilePath);
    ev->SetAutoClear(autoClear);
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::GetPortFile(nsIMdbEnv* mev, nsIMdbFile** acqFile) {
  if (acqFile) *acqFile = nullptr;
  STORE_ENTER(mev);
  if (!acqFile) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!mStore_File) ev->ReportError("nil mStore_File");
  else {
    // The caller gets its own reference and must release it; the store keeps the one it has.
    mStore_File->AddRef();
    *acqFile = mStore_File;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::TokenToString(nsIMdbEnv* mev, mdb_token inToken, mdbYarn* outTokenName) {
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!outTokenName) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  // Passing ev, a morkEnv, selects the internal overload. Passing mev would call this same method
  // again. The other handle methods that share a name with an internal one depend on this too.
  if (CanUseStore(ev)) TokenToString(ev, inToken, outTokenName);
  return ev->AsErr();
}

// Can add the name and dirty the store. To ask about a name without adding it, use QueryToken.
NS_IMETHODIMP morkStore::StringToToken(nsIMdbEnv* mev, const char* inTokenName, mdb_token* outToken) {
  if (outToken) *outToken = 0;
  MORK_ENTER_HANDLE(mev);
  if (!inTokenName || !outToken) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (CanUseStore(ev)) *outToken = BufToToken(ev, inTokenName, uint32_t(std::strlen(inTokenName)));
  return ev->AsErr();
}

// An unknown name is not an error: the call succeeds and leaves the token at 0.
NS_IMETHODIMP morkStore::QueryToken(nsIMdbEnv* mev, const char* inTokenName, mdb_token* outToken) {
  if (outToken) *outToken = 0;
  MORK_ENTER_HANDLE_LOOK(mev);
  if (!inTokenName || !outToken) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (CanUseStore(ev)) *outToken = QueryToken(ev, inTokenName);
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::HasRow(nsIMdbEnv* mev, const mdbOid* inOid, mdb_bool* outHasRow) {
  if (outHasRow) *outHasRow = 0;
  STORE_ENTER_LOOK(mev);
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (outHasRow) *outHasRow = GetRow(ev, inOid) != nullptr;
  return ev->AsErr();
}

// A row that does not exist gives 0 with success, the same as a row with no uses; HasRow tells the
// two apart.
NS_IMETHODIMP morkStore::GetRowRefCount(nsIMdbEnv* mev, const mdbOid* inOid, mdb_count* outRefCount) {
  if (outRefCount) *outRefCount = 0;
  STORE_ENTER_LOOK(mev);
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  morkRow* row = GetRow(ev, inOid);
  if (row && outRefCount) *outRefCount = row->mRow_GcUses;
  return ev->AsErr();
}

// A missing row is no failure: the result is success with a null row, so callers must test the
// pointer as well as the return value.
NS_IMETHODIMP morkStore::GetRow(nsIMdbEnv* mev, const mdbOid* inOid, nsIMdbRow** acqRow) {
  if (acqRow) *acqRow = nullptr;
  STORE_ENTER_LOOK(mev);
  if (!acqRow) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  morkRow* row = GetRow(ev, inOid);
  if (row) *acqRow = row->AcquireRowObject(ev, this);
  return ev->AsErr();
}

// outRowOid starts as kNoneOid, so a caller can tell no match by the oid alone. Passing null for
// acqRow saves making a row object when only the oid is wanted.
NS_IMETHODIMP morkStore::FindRow(nsIMdbEnv* mev, mdb_scope inRowScope, mdb_column inColumn,
                                 const mdbYarn* inTargetCellValue, mdbOid* outRowOid, nsIMdbRow** acqRow) {
  if (outRowOid) *outRowOid = kNoneOid;
  if (acqRow) *acqRow = nullptr;
  STORE_ENTER_LOOK(mev);
  if (!inTargetCellValue) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  morkRow* row = FindRow(ev, inRowScope, inColumn, inTargetCellValue);
  if (row && ev->Good()) {
    if (outRowOid) *outRowOid = row->mRow_Oid;
    if (acqRow) *acqRow = row->AcquireRowObject(ev, this);
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::HasTable(nsIMdbEnv* mev, const mdbOid* inOid, mdb_bool* outHasTable) {
  if (outHasTable) *outHasTable = 0;
  STORE_ENTER_LOOK(mev);
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (outHasTable) *outHasTable = GetTable(ev, inOid) != nullptr;
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::GetTable(nsIMdbEnv* mev, const mdbOid* inOid, nsIMdbTable** acqTable) {
  if (acqTable) *acqTable = nullptr;
  STORE_ENTER_LOOK(mev);
  if (!acqTable) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  morkTable* t = GetTable(ev, inOid);
  if (t) {
    t->AddRef();
    *acqTable = t;
  }
  return ev->AsErr();
}

// Looks at one table, the one FindTableByKind gives. outTableCount receives the number of rows in
// that table. Each output is optional, and a reference is added only if acqTable is given.
NS_IMETHODIMP morkStore::GetTableKind(nsIMdbEnv* mev, mdb_scope inRowScope, mdb_kind inTableKind,
                                      mdb_count* outTableCount, mdb_bool* outMustBeUnique, nsIMdbTable** acqTable) {
  if (outTableCount) *outTableCount = 0;
  if (outMustBeUnique) *outMustBeUnique = 0;
  if (acqTable) *acqTable = nullptr;
  STORE_ENTER(mev);
  morkRowSpace* space = mStore_RowSpaces.GetRowSpace(ev, inRowScope);
  morkTable* t = space ? space->FindTableByKind(ev, inTableKind) : nullptr;
  if (t) {
    if (outTableCount) *outTableCount = t->GetRowCount();
    if (outMustBeUnique) *outMustBeUnique = t->IsTableUnique();
    if (acqTable) {
      t->AddRef();
      *acqTable = t;
    }
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::GetPortTableCursor(nsIMdbEnv* mev, mdb_scope inRowScope, mdb_kind inTableKind,
                                            nsIMdbPortTableCursor** acqCursor) {
  if (acqCursor) *acqCursor = nullptr;
  STORE_ENTER(mev);
  if (!acqCursor) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  morkPortTableCursor* c = new (*mPort_Heap, ev)
      morkPortTableCursor(ev, morkUsage::kHeap(), mPort_Heap, this, inRowScope, inTableKind);
  if (c) {
    // The reference from construction passes to the caller. If the constructor reported an error,
    // the cursor is released here and the caller keeps null.
    if (ev->Good()) *acqCursor = c;
    else c->CutStrongRef(ev);
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::ShouldCompress(nsIMdbEnv* mev, mdb_percent inPercentWaste, mdb_percent* outActualWaste,
                                        mdb_bool* outShould) {
  if (outActualWaste) *outActualWaste = 0;
  if (outShould) *outShould = 0;
  STORE_ENTER_LOOK(mev);
  mdb_percent waste = PercentOfStoreWasted(ev);
  // Larger thresholds count as 100. The measured waste is never above 99, because the position it
  // counts from is at least 1, so 100 never asks for a compress while 0 always does.
  if (inPercentWaste > 100) inPercentWaste = 100;
  if (outActualWaste) *outActualWaste = waste;
  if (outShould) *outShould = waste >= inPercentWaste;
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::NewTable(nsIMdbEnv* mev, mdb_scope inRowScope, mdb_kind inTableKind,
                                  mdb_bool inMustBeUnique, const mdbOid* inOptionalMetaRowOid,
                                  nsIMdbTable** acqTable) {
  if (acqTable) *acqTable = nullptr;
  STORE_ENTER(mev);
  if (!acqTable) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  morkTable* t = NewTable(ev, inRowScope, inTableKind, inMustBeUnique, inOptionalMetaRowOid);
  if (t && ev->Good()) {
    t->AddRef();
    *acqTable = t;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::NewTableWithOid(nsIMdbEnv* mev, const mdbOid* inOid, mdb_kind inTableKind,
                                         mdb_bool inMustBeUnique, const mdbOid* inOptionalMetaRowOid,
                                         nsIMdbTable** acqTable) {
  if (acqTable) *acqTable = nullptr;
  STORE_ENTER(mev);
  if (!acqTable) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  // An existing table with this oid is returned, not refused, so success does not mean that the
  // table is new.
  morkTable* t = NewTableWithOid(ev, inOid, inTableKind, inMustBeUnique, inOptionalMetaRowOid);
  if (t && ev->Good()) {
    t->AddRef();
    *acqTable = t;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::NewRowWithOid(nsIMdbEnv* mev, const mdbOid* inOid, nsIMdbRow** acqRow) {
  if (acqRow) *acqRow = nullptr;
  STORE_ENTER(mev);
  if (!acqRow) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!inOid) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  morkRow* row = NewRowWithOid(ev, inOid);
  if (row && ev->Good()) *acqRow = row->AcquireRowObject(ev, this);
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::NewRow(nsIMdbEnv* mev, mdb_scope inRowScope, nsIMdbRow** acqRow) {
  if (acqRow) *acqRow = nullptr;
  STORE_ENTER(mev);
  if (!acqRow) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  morkRow* row = NewRow(ev, inRowScope);
  if (!row && ev->Good()) ev->ReportError("no free row id");  // no row is a failure, not success
  if (row && ev->Good()) *acqRow = row->AcquireRowObject(ev, this);
  return ev->AsErr();
}

// Writes nothing; it only enters the handle and returns the state of the environment. Changes wait
// for one of the other commits.
NS_IMETHODIMP morkStore::SmallCommit(nsIMdbEnv* mev) {
  MORK_ENTER_HANDLE(mev);
  return ev->AsErr();
}

// MakeCommitThumb checks the store itself, so the plain handle macro is enough. The thumb may
// still be a full rewrite if appending is ruled out there.
NS_IMETHODIMP morkStore::LargeCommit(nsIMdbEnv* mev, nsIMdbThumb** acqThumb) {
  if (acqThumb) *acqThumb = nullptr;
  MORK_ENTER_HANDLE(mev);
  if (!acqThumb) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  *acqThumb = MakeCommitThumb(ev, false);
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::SessionCommit(nsIMdbEnv* mev, nsIMdbThumb** acqThumb) { return LargeCommit(mev, acqThumb); }

NS_IMETHODIMP morkStore::CompressCommit(nsIMdbEnv* mev, nsIMdbThumb** acqThumb) {
  if (acqThumb) *acqThumb = nullptr;
  MORK_ENTER_HANDLE(mev);
  if (!acqThumb) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  // Set before the thumb is made, and not taken back here if making it fails.
  mStore_CompressRequested = 1;
  *acqThumb = MakeCommitThumb(ev, true);
  return ev->AsErr();
}

// Closing switches the packing of written rows off, and not closing switches it on. The setting
// stays until the next call.
NS_IMETHODIMP morkStore::SetClosingAfterCommit(nsIMdbEnv* mev, mdb_bool inClosing) {
  STORE_ENTER(mev);
  mStore_PackWrittenRows = inClosing ? 0 : 1;
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::SetReplaceInBackground(nsIMdbEnv* mev, mdb_bool inBackground) {
  STORE_ENTER(mev);
  // With no morkFile there is nothing to set, and the call still succeeds.
  if (morkFile* file = morkFile::FromMdbFile(mStore_File)) file->SetReplaceInBackground(inBackground != 0);
  return ev->AsErr();
}

// The strongest wait: it asks for the replace and for the syncs, while a new commit waits for the
// replace alone. If the replace failed, GetIsStoreDirty answers dirty afterwards.
NS_IMETHODIMP morkStore::WaitForReplace(nsIMdbEnv* mev) {
  STORE_ENTER(mev);
  TakeReplace(ev, true, true);
  return ev->AsErr();
}

NS_IMETHODIMP morkStore::GetIsStoreDirty(nsIMdbEnv* mev, mdb_bool* outDirty) {
  // The answer starts as dirty, so a caller that overlooks an error does not take unsaved changes
  // for saved ones.
  if (outDirty) *outDirty = 1;
  STORE_ENTER_LOOK(mev);
  if (!outDirty) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  // A commit of this store still running writes all it holds: nothing can
  // change before it ends.
  morkThumb* unfinished = morkThumb::UnfinishedCommit();
  // The unfinished commit may belong to another store, and then it says nothing about this one.
  if (unfinished && unfinished->mThumb_Store == this) {
    *outDirty = 0;
    return ev->AsErr();
  }
  // Must run before the flags are read: if a replace has ended in failure, this call sets both of
  // them.
  TakeReplace(ev, false, false);  // never waits: the rows in the new file are all there is
  // A failed commit may have left the file behind the store.
  *outDirty = IsNodeDirty() || mStore_NeedFullCommit;
  return ev->AsErr();
}
