/*
 * Keeps the error state that engine calls share, along with the character table and small text
 * writers of the store format. A call enters through FromMdbEnv, which turns an interface pointer
 * into a morkEnv and may wipe old reports; errors met on the way go through ReportError, and AsErr
 * gives the last code back. Good and Bad look at the error count alone, so count, code and first
 * text are set and cleared together. Closing releases the handle pool before the destructor frees
 * an owned heap, since the pool was allocated from the slot heap.
 */
#include "morkEnv.h"
#include <cstdio>
#include <cstring>
#include "morkFactory.h"
#include "morkMemory.h"
#include "morkPool.h"
#include "nsHex.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(MorkLog, "Mork")

// Character classes of the text format; see morkCh_k*.
const uint8_t morkCh_Type[256] = {
#define W morkCh_kW
#define D (morkCh_kD | morkCh_kV | morkCh_kX)
#define U (morkCh_kU | morkCh_kV | morkCh_kN | morkCh_kM)
#define UX (morkCh_kU | morkCh_kV | morkCh_kN | morkCh_kM | morkCh_kX)
#define L (morkCh_kL | morkCh_kV | morkCh_kN | morkCh_kM)
#define LX (morkCh_kL | morkCh_kV | morkCh_kN | morkCh_kM | morkCh_kX)
#define V morkCh_kV
#define VM (morkCh_kV | morkCh_kM)
#define VNM (morkCh_kV | morkCh_kN | morkCh_kM)
    // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, W, W, W, 0, W, W, 0, 0,
    // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x20: space ! " # $ % & ' ( ) * + , - . /
    W | V, VM, V, V, 0, V, V, V, V, 0, V, VM, V, VM, V, V,
    // 0x30: 0-9 : ; < = > ?
    D, D, D, D, D, D, D, D, D, D, VNM, V, V, V, V, VM,
    // 0x40: @ A-O
    V, UX, UX, UX, UX, UX, UX, U, U, U, U, U, U, U, U, U,
    // 0x50: P-Z [ \ ] ^ _
    U, U, U, U, U, U, U, U, U, U, U, V, 0, V, V, VNM,
    // 0x60: ` a-o
    V, LX, LX, LX, LX, LX, LX, L, L, L, L, L, L, L, L, L,
    // 0x70: p-z { | } ~ DEL
    L, L, L, L, L, L, L, L, L, L, L, V, V, V, V, W,
#undef W
#undef D
#undef U
#undef UX
#undef L
#undef LX
#undef V
#undef VM
#undef VNM
};

// Fills the slots before the pool is built, because the second constructor passes this environment
// to the pool, which may report into it. The heap and factory pointers are stored without taking a
// reference.
void morkEnv::Init(nsIMdbHeap* ioHeap, morkFactory* ioFactory) {
  mEnv_Factory = ioFactory;
  mEnv_Heap = ioHeap;
  mEnv_ErrorHook = nullptr;
  mEnv_HandlePool = nullptr;
  mEnv_ErrorCount = 0;
  mEnv_WarningCount = 0;
  mEnv_ErrorCode = NS_OK;
  mEnv_DoTrace = 0;
  // Both auto-clear marks are non-zero, so a test has to compare with the On mark; a plain truth
  // test would take Off (0xAA) as set.
  mEnv_AutoClear = morkEnv_kAutoClearOff;
  mEnv_ShouldAbort = 0;
  mEnv_BeVerbose = 0;
  mEnv_OwnsHeap = 0;
  mEnv_FirstError = nullptr;
}

// Failures are reported to ev, not to the new object. A missing argument leaves the class tag
// unset, so IsEnv stays false and MakeEnv can tell that the object is unusable.
morkEnv::morkEnv(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkFactory* ioFactory,
                 nsIMdbHeap* ioSlotHeap)
    : morkObject(ev, inUsage, ioHeap, 0) {
  Init(ioSlotHeap, ioFactory);
  if (!ioFactory || !ioHeap || !ioSlotHeap) {
    ev->NilPointerError();
    return;
  }
  mEnv_HandlePool = new (*ioSlotHeap, ev) morkPool(ev, morkUsage::kHeap(), ioSlotHeap, nullptr);
  if (mEnv_HandlePool && ev->Good()) mNode_ClassTag = morkClass_kEnv;
}

// Serves where no other environment exists, as for the factory's member and the fallback; it
// reports to itself and accepts a null factory.
morkEnv::morkEnv(const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkFactory* ioFactory, nsIMdbHeap* ioSlotHeap)
    : morkObject(nullptr, inUsage, ioHeap, 0) {
  Init(ioSlotHeap, ioFactory);
  mEnv_HandlePool = new (*ioSlotHeap, this) morkPool(this, morkUsage::kHeap(), ioSlotHeap, nullptr);
  if (mEnv_HandlePool && Good()) mNode_ClassTag = morkClass_kEnv;
}

// CloseNode has to come first: it releases the pool while its heap still exists. The cast relies
// on MakeEnv setting mEnv_OwnsHeap just for a morkMallocHeap it made itself.
morkEnv::~morkEnv() {
  if (IsOpenNode()) CloseNode(this);
  if (mEnv_OwnsHeap && mEnv_Heap) {
    delete static_cast<morkMallocHeap*>(mEnv_Heap);
    mEnv_Heap = nullptr;
  }
}

void morkEnv::CloseSelf(morkEnv* ev) {
  mEnv_ErrorHook = nullptr;
  if (mEnv_HandlePool) {
    morkPool* pool = mEnv_HandlePool;
    // The slot is emptied before the release, so code run by it finds no dying pool here.
    mEnv_HandlePool = nullptr;
    pool->CutStrongRef(this);
  }
  morkObject::CloseSelf(ev);
}

// Count and code are updated before the hook runs, so a hook that asks the environment finds it
// bad. Later errors overwrite the code but leave the first text.
void morkEnv::ReportError(const char* inText) {
  if (mEnv_ErrorCount != 0xFFFFFFFFu) ++mEnv_ErrorCount;
  mEnv_ErrorCode = NS_ERROR_FAILURE;
  if (!mEnv_FirstError) mEnv_FirstError = inText;
  PR_LOG(MorkLog(), PR_LOG_DEBUG, ("(%p) error: %s", static_cast<void*>(this), inText));
  if (mEnv_ErrorHook) mEnv_ErrorHook->OnErrorString(this, inText);
}

void morkEnv::ReportErrorWithCode(const char* inText, uint16_t inCode) {
  ReportError(inText);
  // Has to follow ReportError, which sets the generic code. inCode fills the low 16 bits under the
  // failure bit: 0x4001 gives 0x80004001. Zero keeps the generic code.
  if (inCode) mEnv_ErrorCode = nsresult(0x80000000u | inCode);
}

void morkEnv::ReportWarning(const char* inText) {
  if (mEnv_WarningCount != 0xFFFFFFFFu) ++mEnv_WarningCount;
  PR_LOG(MorkLog(), PR_LOG_DEBUG, ("(%p) warning: %s", static_cast<void*>(this), inText));
  if (mEnv_ErrorHook) mEnv_ErrorHook->OnWarningString(this, inText);
}

void morkEnv::ReportMissingEnvMember() {
  if (!mEnv_HandlePool) ReportError("nil mEnv_HandlePool");
  else if (!mEnv_Factory) ReportError("nil mEnv_Factory");
  else ReportError("unknown nil env slot");
}

// Trace, verbose and auto-clear are settings rather than reports, and survive.
void morkEnv::ClearAllReports() {
  mEnv_ErrorCount = 0;
  mEnv_WarningCount = 0;
  mEnv_ErrorCode = NS_OK;
  mEnv_ShouldAbort = 0;
  mEnv_FirstError = nullptr;
}

// The copy includes the terminator ("abc" takes 4 bytes) and belongs to the caller, who returns it
// to the same heap. Null means an error was reported.
char* morkEnv::CopyText(nsIMdbHeap* ioHeap, const char* inText) {
  if (!ioHeap || !inText) {
    NilPointerError();
    return nullptr;
  }
  size_t n = std::strlen(inText) + 1;
  void* block = nullptr;
  ioHeap->Alloc(this, mdb_size(n), &block);
  if (!block) {
    OutOfMemoryError();
    return nullptr;
  }
  std::memcpy(block, inText, n);
  return static_cast<char*>(block);
}

void morkEnv::FreeText(nsIMdbHeap* ioHeap, char* ioText) {
  if (!ioHeap) {
    NilPointerError();
    return;
  }
  if (ioText) ioHeap->Free(this, ioText);
}

// Copies what fits and counts the rest in mYarn_More; no terminator is written. With 10
// characters, a 4-byte buffer and no grow function, Fill is 4 and More is 6. Null text gives an
// empty yarn.
void morkEnv::TextToYarn(const char* inText, mdbYarn* outYarn) {
  if (!outYarn) {
    NilPointerError();
    return;
  }
  uint32_t len = inText ? uint32_t(std::strlen(inText)) : 0;
  // Growing may replace the buffer or fall short, so buffer and size are read again below.
  if (len > outYarn->mYarn_Size && outYarn->mYarn_Grow) (*outYarn->mYarn_Grow)(outYarn, len);
  outYarn->mYarn_Form = 0;
  outYarn->mYarn_More = 0;
  if (!outYarn->mYarn_Buf) {
    outYarn->mYarn_Fill = 0;
    outYarn->mYarn_More = len;
    return;
  }
  uint32_t n = len;
  if (n > outYarn->mYarn_Size) {
    outYarn->mYarn_More = n - outYarn->mYarn_Size;
    n = outYarn->mYarn_Size;
  }
  if (n) std::memcpy(outYarn->mYarn_Buf, inText, n);
  outYarn->mYarn_Fill = n;
}

uint8_t morkEnv::HexPairToByte(uint8_t inFirst, uint8_t inSecond) {
  uint8_t b = 0;
  tw::DecodeHexPair(inFirst, inSecond, &b);
  return b;
}

// Digits come out lowest first, so they are gathered in tmp and reversed: 0x1A3 gives 3, A, 1 and
// then "1A3". The do-while makes 0 print as "0". The returned length leaves out the terminator.
uint32_t morkEnv::WriteHexNumber(char* outBuf, uint32_t inValue) {
  const char* const kDigits = tw::kHexUpper;
  char tmp[8];
  uint32_t n = 0;
  do {
    tmp[n++] = kDigits[inValue & 0xF];
    inValue >>= 4;
  } while (inValue);
  for (uint32_t i = 0; i < n; ++i) outBuf[i] = tmp[n - 1 - i];
  outBuf[n] = 0;
  return n;
}

// A scope below 0x80 that can start a name goes out as itself, any other as ^ and hex: id 0x1F
// gives "1F:r" for scope 'r' and "1F:^80" for scope 0x80. The longest form is 8 + 1 + 1 + 8
// characters and the terminator.
uint32_t morkEnv::WriteOidText(char* outBuf, const mdbOid& inOid) {
  uint32_t n = WriteHexNumber(outBuf, inOid.mOid_Id);
  outBuf[n++] = ':';
  mdb_scope scope = inOid.mOid_Scope;
  if (scope < 0x80 && morkCh_IsName(int(scope))) {
    outBuf[n++] = char(scope);
    outBuf[n] = 0;
  } else {
    outBuf[n++] = '^';
    n += WriteHexNumber(outBuf + n, scope);
  }
  return n;
}

// Asks for the private IID, so a foreign nsIMdbEnv yields null instead of a wrong cast.
morkEnv* morkEnv::FromMdbEnv(nsIMdbEnv* ioEnv) {
  if (!ioEnv) return nullptr;
  void* raw = nullptr;
  if (ioEnv->QueryInterface(ImplIID(), &raw) != NS_OK || !raw) return nullptr;
  morkEnv* ev = static_cast<morkEnv*>(raw);
  // The reference QueryInterface added is the caller's to keep.
  ev->mNode_Uses--;
  // Both counts go down by hand, mirroring the two increments in QueryInterface; the caller needs
  // a reference of its own for the returned pointer to stay valid.
  ev->mNode_Refs--;
  if (!ev->IsEnv()) return nullptr;
  if (ev->mEnv_AutoClear == morkEnv_kAutoClearOn) {
    ev->mEnv_ErrorCount = 0;
    ev->mEnv_WarningCount = 0;
    ev->mEnv_ErrorCode = NS_OK;
    ev->mEnv_FirstError = nullptr;
  }
  return ev;
}

// One environment for the whole process, wiped on each request, so an error left by one user does
// not stop the next one's work. It has no factory, and as a plain pointer holds it, no destructor
// runs at exit.
morkEnv* morkEnv::Fallback() {
  static morkMallocHeap sHeap;
  static morkEnv* sEnv = [] {
    void* block = std::malloc(sizeof(morkEnv));
    return new (block) morkEnv(morkUsage::kGlobal(), &sHeap, nullptr, &sHeap);
  }();
  sEnv->ClearAllReports();
  return sEnv;
}

NS_IMETHODIMP morkEnv::QueryInterface(REFNSIID aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // This branch returns the morkEnv pointer itself, not an interface pointer, because FromMdbEnv
  // casts the result straight back.
  if (aIID.Equals(ImplIID())) {
    if (!IsNode()) return NS_NOINTERFACE;
    ++mNode_Uses;
    ++mNode_Refs;
    *aResult = this;
    return NS_OK;
  }
  return tw::QueryInterfaceList<morkEnv, nsIMdbEnv>(this, aIID, aResult);
}

// Either out pointer may be null. The result is NS_OK even for a bad environment: the count is the
// answer.
NS_IMETHODIMP morkEnv::GetErrorCount(mdb_count* outCount, mdb_bool* outShouldAbort) {
  if (outCount) *outCount = mEnv_ErrorCount;
  if (outShouldAbort) *outShouldAbort = mEnv_ShouldAbort;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::GetWarningCount(mdb_count* outCount, mdb_bool* outShouldAbort) {
  if (outCount) *outCount = mEnv_WarningCount;
  if (outShouldAbort) *outShouldAbort = mEnv_ShouldAbort;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::GetVerboseFlag(mdb_bool* outVerbose) {
  if (!outVerbose) return NS_ERROR_NULL_POINTER;
  *outVerbose = mEnv_BeVerbose;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::SetVerboseFlag(mdb_bool inVerbose) {
  mEnv_BeVerbose = inVerbose;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::GetTraceFlag(mdb_bool* outTrace) {
  if (!outTrace) return NS_ERROR_NULL_POINTER;
  *outTrace = mEnv_DoTrace;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::SetTraceFlag(mdb_bool inTrace) {
  mEnv_DoTrace = inTrace;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::GetAutoClear(mdb_bool* outAutoClear) {
  if (!outAutoClear) return NS_ERROR_NULL_POINTER;
  *outAutoClear = mEnv_AutoClear == morkEnv_kAutoClearOn;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::SetAutoClear(mdb_bool inAutoClear) {
  mEnv_AutoClear = inAutoClear ? morkEnv_kAutoClearOn : morkEnv_kAutoClearOff;
  return NS_OK;
}

// The caller gets a counted reference, or null when no hook is set, although the environment holds
// the hook uncounted.
NS_IMETHODIMP morkEnv::GetErrorHook(nsIMdbErrorHook** acqErrorHook) {
  if (!acqErrorHook) return NS_ERROR_NULL_POINTER;
  *acqErrorHook = mEnv_ErrorHook;
  if (mEnv_ErrorHook) mEnv_ErrorHook->AddRef();
  return NS_OK;
}

// Takes no reference, so the hook has to live until it is replaced or the environment closes.
NS_IMETHODIMP morkEnv::SetErrorHook(nsIMdbErrorHook* ioErrorHook) {
  mEnv_ErrorHook = ioErrorHook;
  return NS_OK;
}

// The heap is handed out just when its reference could be taken; otherwise the result is NS_OK
// with a null pointer, which callers have to test.
NS_IMETHODIMP morkEnv::GetHeap(nsIMdbHeap** acqHeap) {
  if (!acqHeap) return NS_ERROR_NULL_POINTER;
  *acqHeap = nullptr;
  if (mEnv_Heap && mEnv_Heap->HeapAddStrongRef(this) == NS_OK) *acqHeap = mEnv_Heap;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::SetHeap(nsIMdbHeap* ioHeap) {
  SlotStrongHeap(ioHeap, this, &mEnv_Heap);
  return NS_OK;
}

// Leaves the warning count as it is.
NS_IMETHODIMP morkEnv::ClearErrors() {
  mEnv_ErrorCount = 0;
  mEnv_ErrorCode = NS_OK;
  mEnv_ShouldAbort = 0;
  mEnv_FirstError = nullptr;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::ClearWarnings() {
  mEnv_WarningCount = 0;
  return NS_OK;
}

NS_IMETHODIMP morkEnv::ClearErrorsAndWarnings() {
  ClearAllReports();
  return NS_OK;
}
