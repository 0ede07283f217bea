/*
 * Runs an import on its own thread and winds it down. StartWorker gives the worker a reference,
 * and WorkerDone, called last by the work, delivers the logs and drops it.
 */
#include "nsImportThreadRecord.h"

#include "nsImportProxies.h"
#include "nsThreadUtils.h"

void ImportAppendToLog(nsISupportsString* aLog, const nsString& aText) {
  if (!aLog || aText.IsEmpty()) return;
  nsString old;
  aLog->GetData(old);
  old.Append(aText);
  aLog->SetData(old);
}

bool ImportThreadRecord::StartWorker(std::function<void(ImportThreadRecord*)> aWork) {
  // Taken before the thread exists, since the worker may finish and release before NS_NewThread
  // returns.
  AddRef();  // the worker's hold
  nsCOMPtr<nsIRunnable> work = NS_NewRunnableFunction([this, aWork] { aWork(this); });
  nsCOMPtr<nsIThread> worker;
  if (NS_FAILED(NS_NewThread(getter_AddRefs(worker), work))) {
    threadAlive = false;
    Release();
    return false;
  }
  thread = worker;
  return true;
}

void ImportThreadRecord::WorkerDone(const nsString& aSuccess, const nsString& aError) {
  NS_ImportOnMainThread([&] {
    ImportAppendToLog(successLog, aSuccess);
    ImportAppendToLog(errorLog, aError);
  });
  threadAlive = false;
  // Keeps the record alive for the posted event, because a thread can't shut itself down.
  AddRef();
  nsCOMPtr<nsIRunnable> done = NS_NewRunnableFunction([this] {
    if (thread) thread->Shutdown();
    thread = nullptr;
    Release();
  });
  NS_DispatchToMainThread(done);
  Release();  // the worker's hold
}
