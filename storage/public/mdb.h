// The storage engine's handle interfaces: everything outside storage/ reaches
// stores, tables, rows and cells only through these, made by the factory of
// "@zoduvid.ezu/db/mork;1". Every call takes the caller's environment first
// and returns that environment's error code (0 when the call reported no
// error); out pointers are cleared before any work. Main thread only.
#pragma once

#include <cstdint>
#include "nsISupports.h"

// One byte, not C++ bool: an out parameter needs an mdb_bool variable, because the address of a
// bool does not convert to mdb_bool*. The callers test it as zero or nonzero.
typedef uint8_t mdb_bool;
// A token is the number a store gives for a name through StringToToken. Scope, kind, column and
// cscode are plain aliases of it, so the compiler accepts one in place of another and the order of
// arguments has to be checked by hand.
typedef uint32_t mdb_token;
typedef mdb_token mdb_scope;
typedef mdb_token mdb_kind;
typedef mdb_token mdb_column;
typedef mdb_token mdb_cscode;
// Unsigned, so the -1 that marks "none" is held as 0xFFFFFFFF; compare with mdb_id(-1), not with a
// test for less than zero.
typedef uint32_t mdb_id;
typedef uint32_t mdb_count;
typedef uint32_t mdb_size;
typedef uint32_t mdb_fill;
typedef uint32_t mdb_more;
typedef uint32_t mdb_seed;
typedef uint32_t mdb_percent;
typedef uint8_t mdb_priority;
// Signed, while mdb_count is unsigned of the same width. Comparing the two converts the position,
// so -1 turns into 4294967295 and looks larger than any count; test the sign first.
typedef int32_t mdb_pos;     // position of a row in a table or a cell in a row
typedef uint64_t mdb_fpos;   // byte position in a file: 64 bits, stores may exceed 4 GB
typedef nsresult mdb_err;

// The key for do_GetService. NS_RegisterMorkModule has to run before the lookup, as
// MorkTest::SetUp does, or the component manager does not know the name.
#define MORK_CONTRACTID "@zoduvid.ezu/db/mork;1"

struct mdbYarn;
// A plain function pointer with no closure argument: whatever state the callback needs must be
// reachable from the yarn it is given. It returns nothing, so its outcome can only be read from
// the yarn's own fields afterwards.
typedef void (*mdbYarn_mGrow)(mdbYarn* self, mdb_size inNewSize);

// A value crossing the interfaces: the caller's bytes (input) or buffer (output).
struct mdbYarn {
  // The struct has no destructor and frees nothing; whoever supplied the bytes keeps them alive.
  // It is not const, so a caller passing read-only input casts const away, as MorkTest::Set does.
  void* mYarn_Buf;
  // Length of the value in bytes. Read exactly this many and do not look for a terminating nul.
  mdb_fill mYarn_Fill;
  // Room in the buffer, as opposed to bytes used. For input the two are set alike: the value "abc"
  // is passed with fill 3 and size 3.
  mdb_size mYarn_Size;
  mdb_more mYarn_More;
  mdb_cscode mYarn_Form;
  // May be null: the test fixture leaves it so both for input to AddColumn and for the yarn filled
  // by AliasCellYarn.
  mdbYarn_mGrow mYarn_Grow;
};

// One cell as nsIMdbRow::AliasCells gives it: the column and the stored
// bytes, valid until the row or the store changes; an empty value has none.
struct mdbCellAlias {
  mdb_column mCellAlias_Column;
  mdb_fill mCellAlias_Fill;
  // Borrowed from the store, so copy the bytes before any call that changes the row or the store.
  // Look at the fill first, since an empty value has no bytes to point to.
  const void* mCellAlias_Buf;
};

// Object id of a row or table; {0, -1} is "none".
struct mdbOid {
  // Scope comes first in a brace initialiser, as in {aScope, aId}. Both fields are 32-bit
  // unsigned, so swapping them compiles and names a different object.
  mdb_scope mOid_Scope;
  mdb_id mOid_Id;
};

// Ignored by the store; callers pass it all zero.
struct mdbOpenPolicy {
  // Writing "mdbOpenPolicy policy = {};" zeroes this array and both flags, which is how the
  // callers meet the all-zero rule.
  uint8_t mOpenPolicy_ScopePlan[8];
  mdb_bool mOpenPolicy_Lazy;
  mdb_bool mOpenPolicy_Small;
};

// The interfaces refer to each other in circles (a row hands out cells, a cell hands back its
// row), so the names must be known before the first of them is defined.
class nsIMdbEnv;
class nsIMdbFactory;
class nsIMdbFile;
class nsIMdbPort;
class nsIMdbStore;
class nsIMdbThumb;
class nsIMdbCursor;
class nsIMdbTable;
class nsIMdbTableRowCursor;
class nsIMdbPortTableCursor;
class nsIMdbRow;
class nsIMdbRowCellCursor;
class nsIMdbCell;

// Allocator interface (no reference counting of its own).
class nsIMdbHeap {
 public:
  // The block comes back through outBlock because the return value is the status.
  NS_IMETHOD Alloc(nsIMdbEnv* ev, mdb_size inSize, void** outBlock) = 0;
  NS_IMETHOD Free(nsIMdbEnv* ev, void* inBlock) = 0;
  // A heap is no nsISupports and has no AddRef or Release, so nsCOMPtr cannot hold one; whoever
  // keeps a heap pointer has to manage its lifetime explicitly.
  NS_IMETHOD HeapAddStrongRef(nsIMdbEnv* ev) = 0;
  NS_IMETHOD HeapCutStrongRef(nsIMdbEnv* ev) = 0;
  // Lets an implementation be deleted through a pointer to this interface.
  virtual ~nsIMdbHeap() = default;
};

// The IID stands for one exact order of virtual methods. Inserting, removing or moving a method
// shifts the slots of this interface and of those derived from it, so callers must be rebuilt
// together with the engine.
#define NS_IMDBOBJECT_IID \
  {0x97e9536e, 0x825f, 0x4079, {0x97, 0x92, 0xee, 0x38, 0x67, 0xa5, 0xce, 0x17}}
// Common base of files, factories, thumbs, ports, cursors, tables, rows and cells. It carries a
// second set of counting calls beside AddRef and Release from nsISupports; the fixture uses only
// the nsISupports pair, through nsCOMPtr, and mixing the two on one reference makes ownership hard
// to follow.
class nsIMdbObject : public nsISupports {
 public:
  // Ties the IID to the C++ type for templates such as do_QueryInterface. A derived interface
  // without its own accessor would pick up the one of its base, and a query for it would then ask
  // for the wrong interface.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBOBJECT_IID)
  NS_IMETHOD IsFrozen(nsIMdbEnv* ev, mdb_bool* outFrozen) = 0;
  // An "acq" out pointer arrives with a reference the caller owns. Take it over with dont_AddRef,
  // as the fixture does; assigning it to an nsCOMPtr directly would add a second reference and
  // leak the first.
  NS_IMETHOD GetMdbFactory(nsIMdbEnv* ev, nsIMdbFactory** acqFactory) = 0;
  NS_IMETHOD GetWeakRefCount(nsIMdbEnv* ev, mdb_count* outCount) = 0;
  NS_IMETHOD GetStrongRefCount(nsIMdbEnv* ev, mdb_count* outCount) = 0;
  // These four return the resulting count, not a status.
  NS_IMETHOD AddWeakRef(nsIMdbEnv* ev) = 0;
  // The declared type is still nsresult, so a count of 1 compares unequal to NS_OK. Keep these
  // results away from the usual status checks.
  NS_IMETHOD AddStrongRef(nsIMdbEnv* ev) = 0;
  NS_IMETHOD CutWeakRef(nsIMdbEnv* ev) = 0;
  NS_IMETHOD CutStrongRef(nsIMdbEnv* ev) = 0;
  NS_IMETHOD CloseMdbObject(nsIMdbEnv* ev) = 0;
  NS_IMETHOD IsOpenMdbObject(nsIMdbEnv* ev, mdb_bool* outOpen) = 0;
};

#define NS_IMDBERRORHOOK_IID \
  {0x0f09ad90, 0x8208, 0x45c3, {0xbe, 0xba, 0x2d, 0xa5, 0xc8, 0xe4, 0x29, 0x12}}
// Implemented on the caller's side and installed with SetErrorHook. Copy the text if it is needed
// later, as MorkErrorLog does, since only a bare pointer is passed.
class nsIMdbErrorHook : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBERRORHOOK_IID)
  NS_IMETHOD OnErrorString(nsIMdbEnv* ev, const char* inAscii) = 0;
  NS_IMETHOD OnWarningString(nsIMdbEnv* ev, const char* inAscii) = 0;
};

#define NS_IMDBENV_IID \
  {0x80b74c97, 0x79fa, 0x4a95, {0x9f, 0x71, 0x95, 0xf5, 0x0d, 0x80, 0x09, 0x8e}}
// The error state that other calls receive as their first argument. Its own methods take no such
// argument because they act on the environment itself, and it derives from nsISupports directly,
// not from nsIMdbObject.
class nsIMdbEnv : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBENV_IID)
  NS_IMETHOD GetErrorCount(mdb_count* outCount, mdb_bool* outShouldAbort) = 0;
  NS_IMETHOD GetWarningCount(mdb_count* outCount, mdb_bool* outShouldAbort) = 0;
  NS_IMETHOD GetVerboseFlag(mdb_bool* outVerbose) = 0;
  NS_IMETHOD SetVerboseFlag(mdb_bool inVerbose) = 0;
  NS_IMETHOD GetTraceFlag(mdb_bool* outTrace) = 0;
  NS_IMETHOD SetTraceFlag(mdb_bool inTrace) = 0;
  NS_IMETHOD GetAutoClear(mdb_bool* outAutoClear) = 0;
  // The fixture and the fuzzer both turn this on right after MakeEnv, before the environment is
  // used for a file or store.
  NS_IMETHOD SetAutoClear(mdb_bool inAutoClear) = 0;
  NS_IMETHOD GetErrorHook(nsIMdbErrorHook** acqErrorHook) = 0;
  // Install the hook before opening anything whose error text matters: status codes and null
  // pointers tell that a call failed, while the text goes to the hook.
  NS_IMETHOD SetErrorHook(nsIMdbErrorHook* ioErrorHook) = 0;
  NS_IMETHOD GetHeap(nsIMdbHeap** acqHeap) = 0;
  NS_IMETHOD SetHeap(nsIMdbHeap* ioHeap) = 0;
  NS_IMETHOD ClearErrors() = 0;
  NS_IMETHOD ClearWarnings() = 0;
  NS_IMETHOD ClearErrorsAndWarnings() = 0;
};

#define NS_IMDBFILE_IID \
  {0xbeac04d6, 0xdb09, 0x4a86, {0xae, 0x97, 0xf3, 0x92, 0xc1, 0x31, 0x55, 0x25}}
class nsIMdbFile : public nsIMdbObject {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBFILE_IID)
  NS_IMETHOD Tell(nsIMdbEnv* ev, mdb_fpos* outPos) = 0;
  NS_IMETHOD Seek(nsIMdbEnv* ev, mdb_fpos inPos, mdb_fpos* outPos) = 0;
  NS_IMETHOD Length(nsIMdbEnv* ev, mdb_fpos* outLength) = 0;
  // The number of bytes moved is reported apart from the status, so a caller has to look at both
  // to notice a short transfer.
  NS_IMETHOD Read(nsIMdbEnv* ev, void* outBuf, mdb_size inSize, mdb_size* outActual) = 0;
  // Size comes before position. Both are integers that convert silently, so swapped arguments
  // compile: meaning 16 bytes at offset 4096 but passing (4096, 16) asks for 4096 bytes at offset
  // 16. WriteAt has the same order.
  NS_IMETHOD ReadAt(nsIMdbEnv* ev, void* outBuf, mdb_size inSize, mdb_fpos inPos, mdb_size* outActual) = 0;
  NS_IMETHOD Write(nsIMdbEnv* ev, const void* inBuf, mdb_size inSize, mdb_size* outActual) = 0;
  NS_IMETHOD WriteAt(nsIMdbEnv* ev, const void* inBuf, mdb_size inSize, mdb_fpos inPos, mdb_size* outActual) = 0;
  NS_IMETHOD Flush(nsIMdbEnv* ev) = 0;
  NS_IMETHOD Path(nsIMdbEnv* ev, mdbYarn* outFilePath) = 0;
  NS_IMETHOD SetDelegate(nsIMdbEnv* ev, nsIMdbFile* ioFile) = 0;
  NS_IMETHOD GetDelegate(nsIMdbEnv* ev, nsIMdbFile** acqFile) = 0;
  NS_IMETHOD CompleteRewrite(nsIMdbEnv* ev) = 0;
  NS_IMETHOD AcquireRewriteFile(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, nsIMdbFile** acqFile) = 0;
};

#define NS_IMDBFACTORY_IID \
  {0xf04aa4ab, 0x01fe, 0x4115, {0xa4, 0xa5, 0x68, 0x19, 0xdf, 0xf1, 0x10, 0x3d}}
// Opening an existing store takes several calls in order: OpenOldFile, CanOpenFilePort,
// OpenFileStore, DoMore on the thumb until it is done, then ThumbToOpenStore. MorkTest::OpenStore
// shows the whole path with a check after each step; each object handed out on the way has to be
// released, also when a later step fails.
class nsIMdbFactory : public nsIMdbObject {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBFACTORY_IID)
  NS_IMETHOD OpenOldFile(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, const char* inFilePath, mdb_bool inFrozen,
                         nsIMdbFile** acqFile) = 0;
  NS_IMETHOD CreateNewFile(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, const char* inFilePath, nsIMdbFile** acqFile) = 0;
  // Takes no environment because this call makes the first one. The callers pass null for the
  // heap.
  NS_IMETHOD MakeEnv(nsIMdbHeap* ioHeap, nsIMdbEnv** acqEnv) = 0;
  NS_IMETHOD MakeHeap(nsIMdbEnv* ev, nsIMdbHeap** acqHeap) = 0;
  // The answer is in outCanOpen. Both open sequences pass null for outFormatVersion when they want
  // only the yes or no.
  NS_IMETHOD CanOpenFilePort(nsIMdbEnv* ev, nsIMdbFile* ioFile, mdb_bool* outCanOpen, mdbYarn* outFormatVersion) = 0;
  NS_IMETHOD OpenFilePort(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile, const mdbOpenPolicy* inOpenPolicy,
                          nsIMdbThumb** acqThumb) = 0;
  NS_IMETHOD ThumbToOpenPort(nsIMdbEnv* ev, nsIMdbThumb* ioThumb, nsIMdbPort** acqPort) = 0;
  NS_IMETHOD CanOpenFileStore(nsIMdbEnv* ev, nsIMdbFile* ioFile, mdb_bool* outCanOpenAsStore,
                              mdb_bool* outCanOpenAsPort, mdbYarn* outFormatVersion) = 0;
  // Gives a thumb and not yet a store; the opening goes on in the thumb's DoMore. The callers
  // decide by whether the thumb is null.
  NS_IMETHOD OpenFileStore(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile, const mdbOpenPolicy* inOpenPolicy,
                           nsIMdbThumb** acqThumb) = 0;
  // Called once DoMore has reported done and not broken. The callers still check the store pointer
  // for null before using it.
  NS_IMETHOD ThumbToOpenStore(nsIMdbEnv* ev, nsIMdbThumb* ioThumb, nsIMdbStore** acqStore) = 0;
  // A new store needs no stepping: the fixture calls CreateNewFile, passes the file here and gets
  // the store at once.
  NS_IMETHOD CreateNewFileStore(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile,
                                const mdbOpenPolicy* inOpenPolicy, nsIMdbStore** acqStore) = 0;
};

#define NS_IMDBFACTORYSERVICE_IID \
  {0x2794d0b7, 0xe740, 0x47a4, {0x91, 0xc0, 0x3e, 0x4f, 0xcb, 0x95, 0xb8, 0x06}}
// The way in: the object found under MORK_CONTRACTID. Its method needs no environment, since
// environments are made by the factory it hands out.
class nsIMdbFactoryService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBFACTORYSERVICE_IID)
  NS_IMETHOD GetMdbFactory(nsIMdbFactory** aFactory) = 0;
};

#define NS_IMDBTHUMB_IID \
  {0x6d3ad7c1, 0xa809, 0x4e74, {0x85, 0x77, 0x49, 0xfa, 0x9a, 0x45, 0x62, 0xfa}}
// A long operation cut into steps that the caller drives. Opening a store and the large, session
// and compress commits all hand one out, and the operation counts as finished only when done is
// set, not when the thumb is received.
class nsIMdbThumb : public nsIMdbObject {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBTHUMB_IID)
  NS_IMETHOD GetProgress(nsIMdbEnv* ev, mdb_count* outTotal, mdb_count* outCurrent, mdb_bool* outDone,
                         mdb_bool* outBroken) = 0;
  // Call it until outDone or outBroken is set, and treat a failing status as the end too, or a
  // loop watching only the flags might not stop. The two counts may be passed as null; GetProgress
  // has the same parameters.
  NS_IMETHOD DoMore(nsIMdbEnv* ev, mdb_count* outTotal, mdb_count* outCurrent, mdb_bool* outDone,
                    mdb_bool* outBroken) = 0;
  NS_IMETHOD CancelAndBreakThumb(nsIMdbEnv* ev) = 0;
};

#define NS_IMDBPORT_IID \
  {0x91997999, 0x938f, 0x417c, {0xa5, 0x40, 0x4f, 0x94, 0x9c, 0x49, 0xc5, 0x52}}
// The read side of a store.
class nsIMdbPort : public nsIMdbObject {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBPORT_IID)
  NS_IMETHOD GetPortFilePath(nsIMdbEnv* ev, mdbYarn* outFilePath, mdbYarn* outFormatVersion) = 0;
  NS_IMETHOD GetPortFile(nsIMdbEnv* ev, nsIMdbFile** acqFile) = 0;
  NS_IMETHOD TokenToString(nsIMdbEnv* ev, mdb_token inToken, mdbYarn* outTokenName) = 0;
  // The name is a C string and so ends at the first nul. The token comes back in outToken; the
  // return value is only the status.
  NS_IMETHOD StringToToken(nsIMdbEnv* ev, const char* inTokenName, mdb_token* outToken) = 0;
  NS_IMETHOD QueryToken(nsIMdbEnv* ev, const char* inTokenName, mdb_token* outToken) = 0;
  NS_IMETHOD HasRow(nsIMdbEnv* ev, const mdbOid* inOid, mdb_bool* outHasRow) = 0;
  NS_IMETHOD GetRowRefCount(nsIMdbEnv* ev, const mdbOid* inOid, mdb_count* outRefCount) = 0;
  NS_IMETHOD GetRow(nsIMdbEnv* ev, const mdbOid* inOid, nsIMdbRow** acqRow) = 0;
  // Reports the match in two forms, its oid and a row handle; the handle carries a reference to
  // release, the oid does not.
  NS_IMETHOD FindRow(nsIMdbEnv* ev, mdb_scope inRowScope, mdb_column inColumn, const mdbYarn* inTargetCellValue,
                     mdbOid* outRowOid, nsIMdbRow** acqRow) = 0;
  NS_IMETHOD HasTable(nsIMdbEnv* ev, const mdbOid* inOid, mdb_bool* outHasTable) = 0;
  NS_IMETHOD GetTable(nsIMdbEnv* ev, const mdbOid* inOid, nsIMdbTable** acqTable) = 0;
  // Takes a scope and a kind and looks for a table. The methods of the same name on nsIMdbTable
  // and nsIMdbPortTableCursor instead report a kind.
  NS_IMETHOD GetTableKind(nsIMdbEnv* ev, mdb_scope inRowScope, mdb_kind inTableKind, mdb_count* outTableCount,
                          mdb_bool* outMustBeUnique, nsIMdbTable** acqTable) = 0;
  // The scope and kind given here are the pair that the cursor's SetRowScope and SetTableKind
  // change later.
  NS_IMETHOD GetPortTableCursor(nsIMdbEnv* ev, mdb_scope inRowScope, mdb_kind inTableKind,
                                nsIMdbPortTableCursor** acqCursor) = 0;
  NS_IMETHOD ShouldCompress(nsIMdbEnv* ev, mdb_percent inPercentWaste, mdb_percent* outActualWaste,
                            mdb_bool* outShould) = 0;
};

#define NS_IMDBSTORE_IID \
  {0x726618d3, 0xf15b, 0x49b9, {0x9f, 0x4a, 0xef, 0xcc, 0x9d, 0xb5, 0x3d, 0x0d}}
// Extends the port with the calls that create and commit, so a store can be passed wherever a port
// is expected but not the reverse. A method added to nsIMdbPort also moves the slots of this
// interface.
class nsIMdbStore : public nsIMdbPort {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBSTORE_IID)
  NS_IMETHOD NewTable(nsIMdbEnv* ev, mdb_scope inRowScope, mdb_kind inTableKind, mdb_bool inMustBeUnique,
                      const mdbOid* inOptionalMetaRowOid, nsIMdbTable** acqTable) = 0;
  // The caller picks the full oid here, while NewTable takes only a scope. The meta row oid is
  // optional: the fixture passes null, and 0 for inMustBeUnique.
  NS_IMETHOD NewTableWithOid(nsIMdbEnv* ev, const mdbOid* inOid, mdb_kind inTableKind, mdb_bool inMustBeUnique,
                             const mdbOid* inOptionalMetaRowOid, nsIMdbTable** acqTable) = 0;
  NS_IMETHOD NewRowWithOid(nsIMdbEnv* ev, const mdbOid* inOid, nsIMdbRow** acqRow) = 0;
  // Only the scope is given, so the caller learns the id of the new row from its GetOid.
  // NewRowWithOid is for a row whose id is known beforehand.
  NS_IMETHOD NewRow(nsIMdbEnv* ev, mdb_scope inRowScope, nsIMdbRow** acqRow) = 0;
  // Does nothing; the result is the environment's error code.
  NS_IMETHOD SmallCommit(nsIMdbEnv* ev) = 0;
  // This and the next two share one shape: check the status, then the thumb, then drive the thumb
  // to its end. MorkTest::Commit reports a failure if the status is fine but no thumb came back.
  NS_IMETHOD LargeCommit(nsIMdbEnv* ev, nsIMdbThumb** acqThumb) = 0;
  NS_IMETHOD SessionCommit(nsIMdbEnv* ev, nsIMdbThumb** acqThumb) = 0;
  NS_IMETHOD CompressCommit(nsIMdbEnv* ev, nsIMdbThumb** acqThumb) = 0;
  // True when something changed since the store was opened or last committed.
  NS_IMETHOD GetIsStoreDirty(nsIMdbEnv* ev, mdb_bool* outDirty) = 0;
  // Set when the store is closed after its next commit: the rows that
  // commit writes are left as they are in memory instead of being packed
  // for a longer stay. The file is the same either way.
  NS_IMETHOD SetClosingAfterCommit(nsIMdbEnv* ev, mdb_bool inClosing) = 0;
  // Set: a commit that rewrites the whole file (of a megabyte or more)
  // returns once the new content is written beside it; flushing that to
  // disk and renaming it over the file go on off this thread, readers of
  // the file seeing the old content until the rename. A commit that appends
  // returns once its bytes are written, their flush to disk going on the
  // same way. The store's next use of its file waits for them; if they
  // fail, the next commit writes the store whole. Off by default.
  NS_IMETHOD SetReplaceInBackground(nsIMdbEnv* ev, mdb_bool inBackground) = 0;
  // Waits for such a replace; after a failed one the store is dirty again.
  NS_IMETHOD WaitForReplace(nsIMdbEnv* ev) = 0;
};

#define NS_IMDBCURSOR_IID \
  {0xe6b398f2, 0xb437, 0x405e, {0xa0, 0xbb, 0x9f, 0x56, 0x95, 0x33, 0x9e, 0xc1}}
// The base has a position but no call that steps. The plain GetCursor of a table or row returns
// this type, so a caller who wants to walk uses GetTableRowCursor or GetRowCellCursor, which
// return the stepping types directly.
class nsIMdbCursor : public nsIMdbObject {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBCURSOR_IID)
  NS_IMETHOD GetCount(nsIMdbEnv* ev, mdb_count* outCount) = 0;
  NS_IMETHOD GetSeed(nsIMdbEnv* ev, mdb_seed* outSeed) = 0;
  NS_IMETHOD SetPos(nsIMdbEnv* ev, mdb_pos inPos) = 0;
  NS_IMETHOD GetPos(nsIMdbEnv* ev, mdb_pos* outPos) = 0;
  NS_IMETHOD SetCursorFlag(nsIMdbEnv* ev, mdb_bool inFlag) = 0;
  NS_IMETHOD GetCursorFlag(nsIMdbEnv* ev, mdb_bool* outFlag) = 0;
};

#define NS_IMDBTABLEROWCURSOR_IID \
  {0x9fc32f19, 0x0768, 0x4a5e, {0x88, 0x34, 0x1a, 0x97, 0x63, 0x8b, 0x1f, 0x77}}
class nsIMdbTableRowCursor : public nsIMdbCursor {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBTABLEROWCURSOR_IID)
  NS_IMETHOD GetTable(nsIMdbEnv* ev, nsIMdbTable** acqTable) = 0;
  NS_IMETHOD CanHaveDuplicateRows(nsIMdbEnv* ev, mdb_bool* outCanHaveDups) = 0;
  NS_IMETHOD GetUniqueCursor(nsIMdbEnv* ev, nsIMdbTableRowCursor** acqCursor) = 0;
  // Steps by oid and leaves the caller no reference to release; NextRow steps the same way but
  // hands out a row handle. PrevRowOid and PrevRow are the matching pair backwards.
  NS_IMETHOD NextRowOid(nsIMdbEnv* ev, mdbOid* outOid, mdb_pos* outRowPos) = 0;
  NS_IMETHOD NextRow(nsIMdbEnv* ev, nsIMdbRow** acqRow, mdb_pos* outRowPos) = 0;
  NS_IMETHOD PrevRowOid(nsIMdbEnv* ev, mdbOid* outOid, mdb_pos* outRowPos) = 0;
  NS_IMETHOD PrevRow(nsIMdbEnv* ev, nsIMdbRow** acqRow, mdb_pos* outRowPos) = 0;
};

#define NS_IMDBPORTTABLECURSOR_IID \
  {0x269c2fc4, 0x45a4, 0x49a6, {0xb1, 0x1e, 0x9e, 0x9e, 0x0d, 0xad, 0xb2, 0x75}}
class nsIMdbPortTableCursor : public nsIMdbCursor {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBPORTTABLECURSOR_IID)
  NS_IMETHOD GetPort(nsIMdbEnv* ev, nsIMdbPort** acqPort) = 0;
  NS_IMETHOD SetRowScope(nsIMdbEnv* ev, mdb_scope inRowScope) = 0;
  NS_IMETHOD GetRowScope(nsIMdbEnv* ev, mdb_scope* outRowScope) = 0;
  NS_IMETHOD SetTableKind(nsIMdbEnv* ev, mdb_kind inTableKind) = 0;
  NS_IMETHOD GetTableKind(nsIMdbEnv* ev, mdb_kind* outTableKind) = 0;
  // Unlike the row and cell cursors, this gives no position with the item; GetPos from the base
  // interface is the place to ask.
  NS_IMETHOD NextTable(nsIMdbEnv* ev, nsIMdbTable** acqTable) = 0;
};

#define NS_IMDBTABLE_IID \
  {0xacee1fb5, 0x2618, 0x488b, {0xbe, 0x38, 0x27, 0xca, 0x7d, 0x77, 0x2e, 0x2d}}
// Many operations come twice, once by oid and once by row handle: HasOid and HasRow, CutOid and
// CutRow, MoveOid and MoveRow. The oid forms spare the caller from acquiring a row first.
class nsIMdbTable : public nsIMdbObject {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBTABLE_IID)
  NS_IMETHOD GetSeed(nsIMdbEnv* ev, mdb_seed* outSeed) = 0;
  NS_IMETHOD GetCount(nsIMdbEnv* ev, mdb_count* outCount) = 0;
  NS_IMETHOD GetPort(nsIMdbEnv* ev, nsIMdbPort** acqPort) = 0;
  NS_IMETHOD GetCursor(nsIMdbEnv* ev, mdb_pos inPos, nsIMdbCursor** acqCursor) = 0;
  NS_IMETHOD GetOid(nsIMdbEnv* ev, mdbOid* outOid) = 0;
  NS_IMETHOD SetTablePriority(nsIMdbEnv* ev, mdb_priority inPrio) = 0;
  NS_IMETHOD GetTablePriority(nsIMdbEnv* ev, mdb_priority* outPrio) = 0;
  NS_IMETHOD GetTableFlag2(nsIMdbEnv* ev, mdb_bool* outFlag) = 0;
  NS_IMETHOD SetTableFlag2(nsIMdbEnv* ev, mdb_bool inFlag) = 0;
  NS_IMETHOD GetTableIsUnique(nsIMdbEnv* ev, mdb_bool* outIsUnique) = 0;
  NS_IMETHOD GetTableKind(nsIMdbEnv* ev, mdb_kind* outTableKind) = 0;
  NS_IMETHOD GetRowScope(nsIMdbEnv* ev, mdb_scope* outRowScope) = 0;
  NS_IMETHOD GetMetaRow(nsIMdbEnv* ev, const mdbOid* inOptionalMetaRowOid, mdbOid* outOid, nsIMdbRow** acqRow) = 0;
  NS_IMETHOD GetTableRowCursor(nsIMdbEnv* ev, mdb_pos inRowPos, nsIMdbTableRowCursor** acqCursor) = 0;
  NS_IMETHOD PosToOid(nsIMdbEnv* ev, mdb_pos inRowPos, mdbOid* outOid) = 0;
  NS_IMETHOD OidToPos(nsIMdbEnv* ev, const mdbOid* inOid, mdb_pos* outPos) = 0;
  NS_IMETHOD PosToRow(nsIMdbEnv* ev, mdb_pos inRowPos, nsIMdbRow** acqRow) = 0;
  NS_IMETHOD RowToPos(nsIMdbEnv* ev, nsIMdbRow* ioRow, mdb_pos* outPos) = 0;
  NS_IMETHOD HasOid(nsIMdbEnv* ev, const mdbOid* inOid, mdb_bool* outHasOid) = 0;
  NS_IMETHOD CutOid(nsIMdbEnv* ev, const mdbOid* inOid) = 0;
  // Hands back the row with a reference to release, which AddRow does not, since there the caller
  // already holds it.
  NS_IMETHOD AddOid(nsIMdbEnv* ev, const mdbOid* inOid, nsIMdbRow** acqRow) = 0;
  NS_IMETHOD AddRow(nsIMdbEnv* ev, nsIMdbRow* ioRow) = 0;
  NS_IMETHOD HasRow(nsIMdbEnv* ev, nsIMdbRow* ioRow, mdb_bool* outHasRow) = 0;
  NS_IMETHOD CutRow(nsIMdbEnv* ev, nsIMdbRow* ioRow) = 0;
  NS_IMETHOD CutAllRows(nsIMdbEnv* ev) = 0;
  // The from position is only a hint, and it stands directly before the target position with the
  // same type, so the two are easy to swap. Read outActualPos for where the row ended up.
  NS_IMETHOD MoveOid(nsIMdbEnv* ev, const mdbOid* inOid, mdb_pos inHintFromPos, mdb_pos inToPos,
                     mdb_pos* outActualPos) = 0;
  NS_IMETHOD MoveRow(nsIMdbEnv* ev, nsIMdbRow* ioRow, mdb_pos inHintFromPos, mdb_pos inToPos,
                     mdb_pos* outActualPos) = 0;
};

#define NS_IMDBROW_IID \
  {0x325ec7a9, 0xe56d, 0x4c8d, {0x9e, 0x6b, 0x2a, 0x40, 0xdf, 0x31, 0x43, 0xd7}}
class nsIMdbRow : public nsIMdbObject {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBROW_IID)
  NS_IMETHOD GetSeed(nsIMdbEnv* ev, mdb_seed* outSeed) = 0;
  NS_IMETHOD GetCount(nsIMdbEnv* ev, mdb_count* outCount) = 0;
  NS_IMETHOD GetPort(nsIMdbEnv* ev, nsIMdbPort** acqPort) = 0;
  NS_IMETHOD GetCursor(nsIMdbEnv* ev, mdb_pos inPos, nsIMdbCursor** acqCursor) = 0;
  NS_IMETHOD GetOid(nsIMdbEnv* ev, mdbOid* outOid) = 0;
  NS_IMETHOD GetRowCellCursor(nsIMdbEnv* ev, mdb_pos inCellPos, nsIMdbRowCellCursor** acqCursor) = 0;
  // The value is passed as a yarn the caller fills; MorkTest::Set gives it a yarn on the stack
  // that points straight into a std::string.
  NS_IMETHOD AddColumn(nsIMdbEnv* ev, mdb_column inColumn, const mdbYarn* inYarn) = 0;
  NS_IMETHOD CutColumn(nsIMdbEnv* ev, mdb_column inColumn) = 0;
  NS_IMETHOD CutAllColumns(nsIMdbEnv* ev) = 0;
  NS_IMETHOD NewCell(nsIMdbEnv* ev, mdb_column inColumn, nsIMdbCell** acqCell) = 0;
  NS_IMETHOD AddCell(nsIMdbEnv* ev, const nsIMdbCell* inCell) = 0;
  NS_IMETHOD GetCell(nsIMdbEnv* ev, mdb_column inColumn, nsIMdbCell** acqCell) = 0;
  NS_IMETHOD EmptyAllCells(nsIMdbEnv* ev) = 0;
  NS_IMETHOD AddRow(nsIMdbEnv* ev, nsIMdbRow* ioSourceRow) = 0;
  NS_IMETHOD SetRow(nsIMdbEnv* ev, nsIMdbRow* ioSourceRow) = 0;
  NS_IMETHOD SetCellYarn(nsIMdbEnv* ev, mdb_column inColumn, const mdbYarn* inYarn) = 0;
  NS_IMETHOD GetCellYarn(nsIMdbEnv* ev, mdb_column inColumn, mdbYarn* outYarn) = 0;
  // Points the yarn at bytes instead of filling a buffer, so the caller can pass a zeroed yarn.
  // The pointer may be null, with fill 0, and the bytes are best copied at once, as MorkTest::Get
  // does.
  NS_IMETHOD AliasCellYarn(nsIMdbEnv* ev, mdb_column inColumn, mdbYarn* outYarn) = 0;
  // ioColumn goes in and comes out: the caller's variable carries the place in the walk, so keep
  // it unchanged from one call to the next.
  NS_IMETHOD NextCellYarn(nsIMdbEnv* ev, mdb_column* ioColumn, mdbYarn* outYarn) = 0;
  NS_IMETHOD SeekCellYarn(nsIMdbEnv* ev, mdb_pos inPos, mdb_column* outColumn, mdbYarn* outYarn) = 0;
  // Every cell in the row's order in one call: up to inMax into outCells,
  // and the row's cell count in outCount (when larger, ask again with room).
  NS_IMETHOD AliasCells(nsIMdbEnv* ev, mdbCellAlias* outCells, mdb_count inMax, mdb_count* outCount) = 0;
};

#define NS_IMDBROWCELLCURSOR_IID \
  {0xd5a48996, 0x400d, 0x4f18, {0x9c, 0x8a, 0xb0, 0xfa, 0xfc, 0x9c, 0xaf, 0x3d}}
class nsIMdbRowCellCursor : public nsIMdbCursor {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBROWCELLCURSOR_IID)
  NS_IMETHOD SetRow(nsIMdbEnv* ev, nsIMdbRow* ioRow) = 0;
  NS_IMETHOD GetRow(nsIMdbEnv* ev, nsIMdbRow** acqRow) = 0;
  NS_IMETHOD GetCurrentCell(nsIMdbEnv* ev, mdb_column* outColumn, mdb_pos* outPos, nsIMdbCell** acqCell) = 0;
  // The out pointers are ordered cell, column, position here but column, position, cell in
  // GetCurrentCell.
  NS_IMETHOD NextCell(nsIMdbEnv* ev, nsIMdbCell** acqCell, mdb_column* outColumn, mdb_pos* outPos) = 0;
};

#define NS_IMDBCELL_IID \
  {0x9aff1475, 0xf858, 0x4475, {0x96, 0x23, 0xdd, 0x6d, 0xd5, 0xbc, 0x97, 0xa3}}
class nsIMdbCell : public nsIMdbObject {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMDBCELL_IID)
  NS_IMETHOD SetYarn(nsIMdbEnv* ev, const mdbYarn* inYarn) = 0;
  NS_IMETHOD GetYarn(nsIMdbEnv* ev, mdbYarn* outYarn) = 0;
  NS_IMETHOD AliasYarn(nsIMdbEnv* ev, mdbYarn* outYarn) = 0;
  NS_IMETHOD GetColumn(nsIMdbEnv* ev, mdb_column* outColumn) = 0;
  NS_IMETHOD GetRow(nsIMdbEnv* ev, nsIMdbRow** acqRow) = 0;
  NS_IMETHOD GetPort(nsIMdbEnv* ev, nsIMdbPort** acqPort) = 0;
  // Rows and tables share the mdbOid type, so the oid alone cannot tell which of them is meant;
  // outIsRow does.
  NS_IMETHOD GetChildOid(nsIMdbEnv* ev, mdbOid* outOid, mdb_bool* outIsRow) = 0;
};
