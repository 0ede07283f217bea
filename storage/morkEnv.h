// The environment every engine call takes. It counts errors and warnings,
// keeps the text of each for the error hook and the log, and turns them into
// the result of the interface call: the code of the last error, or 0. An
// environment with errors is "bad" and makes the rest of a call do nothing.
#pragma once

#include "morkNode.h"

class morkFactory;
class morkPool;
class morkPool;

// Private IID through which EnvFromInterface recognises our own environments.
#define MORK_ENV_IMPL_IID \
  {0x1d4f3a60, 0x5b7e, 0x4c21, {0x8e, 0x0a, 0x7c, 0x64, 0x2b, 0x95, 0xd1, 0x03}}

#define morkEnv_kAutoClearOn 0x55
#define morkEnv_kAutoClearOff 0xAA

class morkEnv final : public morkObject, public nsIMdbEnv {
 public:
  static const nsIID& ImplIID() {
    static const nsIID kIID = MORK_ENV_IMPL_IID;
    return kIID;
  }

  morkFactory* mEnv_Factory;  // not counted
  nsIMdbHeap* mEnv_Heap;
  nsIMdbErrorHook* mEnv_ErrorHook;  // not counted
  morkPool* mEnv_HandlePool;        // owned
  uint32_t mEnv_ErrorCount;         // 32 bits: wrapping to 0 would make a bad env good
  uint32_t mEnv_WarningCount;
  nsresult mEnv_ErrorCode;
  uint8_t mEnv_DoTrace;
  uint8_t mEnv_AutoClear;
  uint8_t mEnv_ShouldAbort;
  uint8_t mEnv_BeVerbose;
  uint8_t mEnv_OwnsHeap;
  const char* mEnv_FirstError;  // static text of the first error since the last clear

  morkEnv(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkFactory* ioFactory,
          nsIMdbHeap* ioSlotHeap);
  morkEnv(const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkFactory* ioFactory, nsIMdbHeap* ioSlotHeap);
  ~morkEnv() override;
  void CloseSelf(morkEnv* ev) override;

  bool IsEnv() const { return IsNode() && mNode_ClassTag == morkClass_kEnv; }
  bool Good() const { return mEnv_ErrorCount == 0; }
  bool Bad() const { return mEnv_ErrorCount != 0; }
  nsresult AsErr() const { return mEnv_ErrorCode; }

  void ReportError(const char* inText);
  void ReportWarning(const char* inText);
  void ReportErrorWithCode(const char* inText, uint16_t inCode);
  void NilPointerError() { ReportError("nil pointer"); }
  void NilPointerWarning() { ReportWarning("nil pointer"); }
  void OutOfMemoryError() { ReportError("out of memory"); }
  void StubMethodOnlyError() { ReportError("method is stub only"); }
  void NonEnvError() { ReportError("non morkEnv"); }
  void NewNonEnvError() { ReportError("non-env instance"); }
  void CantMakeWhenBadError() { ReportError("can't make an object when ev->Bad()"); }
  void ReportMissingEnvMember();
  void ClearAllReports();

  char* CopyText(nsIMdbHeap* ioHeap, const char* inText);
  void FreeText(nsIMdbHeap* ioHeap, char* ioText);
  void TextToYarn(const char* inText, mdbYarn* outYarn);

  static uint8_t HexPairToByte(uint8_t inFirst, uint8_t inSecond);
  static uint32_t WriteHexNumber(char* outBuf, uint32_t inValue);  // needs 9 bytes
  static uint32_t WriteOidText(char* outBuf, const mdbOid& inOid);  // needs 19 bytes

  // The engine's environment behind an interface pointer, or null. Clears
  // the reports first when auto-clear is on.
  static morkEnv* FromMdbEnv(nsIMdbEnv* ioEnv);
  // A quiet environment for work that has no caller's environment at hand
  // (a Release from XPCOM code); its reports are dropped.
  static morkEnv* Fallback();

  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aResult) override;
  NS_IMETHOD_(nsrefcnt) AddRef() override { return ObjectAddRef(); }
  NS_IMETHOD_(nsrefcnt) Release() override { return ObjectRelease(); }
  NS_IMETHOD GetErrorCount(mdb_count* outCount, mdb_bool* outShouldAbort) override;
  NS_IMETHOD GetWarningCount(mdb_count* outCount, mdb_bool* outShouldAbort) override;
  NS_IMETHOD GetVerboseFlag(mdb_bool* outVerbose) override;
  NS_IMETHOD SetVerboseFlag(mdb_bool inVerbose) override;
  NS_IMETHOD GetTraceFlag(mdb_bool* outTrace) override;
  NS_IMETHOD SetTraceFlag(mdb_bool inTrace) override;
  NS_IMETHOD GetAutoClear(mdb_bool* outAutoClear) override;
  NS_IMETHOD SetAutoClear(mdb_bool inAutoClear) override;
  NS_IMETHOD GetErrorHook(nsIMdbErrorHook** acqErrorHook) override;
  NS_IMETHOD SetErrorHook(nsIMdbErrorHook* ioErrorHook) override;
  NS_IMETHOD GetHeap(nsIMdbHeap** acqHeap) override;
  NS_IMETHOD SetHeap(nsIMdbHeap* ioHeap) override;
  NS_IMETHOD ClearErrors() override;
  NS_IMETHOD ClearWarnings() override;
  NS_IMETHOD ClearErrorsAndWarnings() override;

 private:
  void Init(nsIMdbHeap* ioHeap, morkFactory* ioFactory);
};

template <class T>
inline void AssignInterface(T* inValue, morkEnv* ev, T** ioSlot) {
  T* old = *ioSlot;
  if (old == inValue) return;
  *ioSlot = nullptr;
  if (old) old->Release();
  if (inValue && ev->Good()) {
    inValue->AddRef();
    *ioSlot = inValue;
  }
}

// Shared character-class table of the text format (reader and writer).
extern const uint8_t morkCh_Type[256];
#define morkCh_kW 0x01  // white space
#define morkCh_kD 0x02  // decimal digit
#define morkCh_kV 0x04  // value byte written unescaped
#define morkCh_kU 0x08  // upper-case letter
#define morkCh_kL 0x10  // lower-case letter
#define morkCh_kX 0x20  // hex digit
#define morkCh_kN 0x40  // name start
#define morkCh_kM 0x80  // name continuation
inline bool morkCh_IsWhite(int c) { return c >= 0 && (morkCh_Type[c & 0xFF] & morkCh_kW); }
inline bool morkCh_IsHex(int c) { return c >= 0 && (morkCh_Type[c & 0xFF] & morkCh_kX); }
inline bool morkCh_IsName(int c) { return c >= 0 && (morkCh_Type[c & 0xFF] & morkCh_kN); }
inline bool morkCh_IsMore(int c) { return c >= 0 && (morkCh_Type[c & 0xFF] & morkCh_kM); }
inline bool morkCh_IsValue(int c) { return c >= 0 && (morkCh_Type[c & 0xFF] & morkCh_kV); }

// The handle pattern's first step: the engine's environment, or a failure
// result when the argument is not one of ours.
#define MORK_ENTER(mev)                   \
  morkEnv* ev = morkEnv::FromMdbEnv(mev); \
  if (!ev) return NS_ERROR_INVALID_ARG

// Entry of a method of a store, table, row, cell or cursor handle: these are
// main-thread objects without locks.
#define MORK_ENTER_HANDLE(mev)                                     \
  TW_ASSERT_OWNING_THREAD(mObject_Owner, __func__);                \
  if (gMorkUnfinishedCommit) morkThumb_FinishUnfinishedCommitOf(HandleStore()); \
  MORK_ENTER(mev)

// The same for methods that only read: they leave a commit that runs over
// several calls running (morkThumb), which changes nothing they read.
#define MORK_ENTER_HANDLE_LOOK(mev)                                \
  TW_ASSERT_OWNING_THREAD(mObject_Owner, __func__);                \
  MORK_ENTER(mev)

// The thread's commit left part-way (a morkThumb), if any.
extern thread_local void* gMorkUnfinishedCommit;
class morkStore;
// Finishes it when it writes inStore (or inStore is unknown).
void morkThumb_FinishUnfinishedCommitOf(morkStore* inStore);
