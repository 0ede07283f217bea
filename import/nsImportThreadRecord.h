// What a generic import driver shares with its worker thread: flags and
// counters both read without a lock, the logs, and the record's lifetime
// (the last of the two to let go destroys it).
#pragma once

#include <atomic>
#include <functional>

#include "nsCOMPtr.h"
#include "nsIStringBundle.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIThread.h"

class ImportThreadRecord {
 public:
  void AddRef() { mRefCnt.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (mRefCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  std::atomic<bool> driverAlive{true};
  std::atomic<bool> threadAlive{true};
  std::atomic<bool> abort{false};
  std::atomic<bool> fatalError{false};
  std::atomic<uint64_t> currentTotal{0};  // units of the books or mailboxes done
  std::atomic<uint64_t> currentSize{0};   // of the one in hand, 0 between them
  nsCOMPtr<nsISupportsString> successLog;
  nsCOMPtr<nsISupportsString> errorLog;
  nsCOMPtr<nsIStringBundle> bundle;
  nsCOMPtr<nsIThread> thread;

  // Starts aWork on a new thread holding its own reference; false (and no
  // reference kept) when no thread can be had.
  bool StartWorker(std::function<void(ImportThreadRecord*)> aWork);
  // The worker's last act: the logs get their texts on the main thread,
  // the thread object goes there once this event is over, and the
  // worker's reference is let go.
  void WorkerDone(const nsString& aSuccess, const nsString& aError);

 protected:
  virtual ~ImportThreadRecord() = default;

 private:
  std::atomic<int> mRefCnt{0};
};

// Appends aText to a log the front-end owns.
void ImportAppendToLog(nsISupportsString* aLog, const nsString& aText);

// The bytes (or records) of the descriptors of aList whose import flag is
// set; false when none is.
template <class Descriptor>
bool ImportSelectedSize(nsISupportsArray* aList, uint64_t* aTotal) {
  *aTotal = 0;
  bool any = false;
  uint32_t count = 0;
  if (aList) aList->Count(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<Descriptor> item;
    aList->QueryElementAt(i, NS_GET_IID(Descriptor), getter_AddRefs(item));
    if (!item) continue;
    PRBool import = PR_FALSE;
    item->GetImport(&import);
    if (!import) continue;
    uint64_t size = 0;
    item->GetSize(&size);
    *aTotal += size;
    any = true;
  }
  return any;
}

// The driver's GetProgress: 100 without a record or once the worker is
// done, else done * 100 / total given the importer's bytes of the one in hand.
template <class Importer>
int32_t ImportProgress(ImportThreadRecord* aRecord, Importer* aImporter, uint64_t aTotal, bool* aRunning) {
  *aRunning = aRecord && aRecord->threadAlive;
  if (!*aRunning) return 100;
  uint64_t done = 0;
  if (aRecord->currentSize && aImporter && NS_FAILED(aImporter->GetImportProgress(&done))) done = 0;
  done += aRecord->currentTotal;
  return aTotal ? int32_t(double(done) * 100.0 / double(aTotal) > 100.0 ? 100 : double(done) * 100.0 / double(aTotal))
                : 0;
}
