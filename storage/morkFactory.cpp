/*
 * Creates what a caller needs to use the engine: files, environments, heaps and stores, plus the
 * module entry that registers the service. A caller gets the factory from the service, makes an
 * environment with MakeEnv and passes it to later calls. Opening an existing store takes two
 * steps: OpenFileStore returns a thumb, and once that is done ThumbToOpenStore turns it into a
 * store; a new store comes directly from CreateNewFileStore. The file and store calls clear their
 * result pointers first, so a failed entry check leaves null or 0 behind.
 */
#include "morkFactory.h"
#include <cstring>
#include "morkFile.h"
#include "morkStore.h"
#include "morkThumb.h"
#include "nsModule.h"
#include "nsMorkModule.h"

MORK_IMPL_OBJECT_FACE(morkFactory, nsIMdbFactory, nsIMdbObject)

nsresult morkObject::ObjectGetMdbFactory(nsIMdbEnv* mev, nsIMdbFactory** acqFactory) {
  if (!acqFactory) return NS_ERROR_NULL_POINTER;
  *acqFactory = nullptr;
  morkEnv* ev = morkEnv::FromMdbEnv(mev);
  if (!ev) return NS_ERROR_INVALID_ARG;
  // An environment may have no factory, as the fallback one does; the result is then null and no
  // error is added.
  if (ev->mEnv_Factory) {
    ev->mEnv_Factory->AddRef();
    *acqFactory = ev->mEnv_Factory;
  }
  return ev->AsErr();
}

morkMallocHeap& morkFactory::FileHeap() {
  static morkMallocHeap sHeap;
  return sHeap;
}

morkMallocHeap& morkFactory::NodeHeap() {
  static morkMallocHeap sHeap;
  return sHeap;
}

// The base gets a null environment because mFactory_Env is a member and does not exist yet. Init
// just stores the factory pointer, so handing over a half-built factory works.
morkFactory::morkFactory(nsIMdbHeap* ioHeap)
    : morkObject(nullptr, morkUsage::kHeap(), ioHeap, 0),
      mFactory_Env(morkUsage::kMember(), &NodeHeap(), this, &NodeHeap()) {
  if (mFactory_Env.Good()) mNode_ClassTag = morkClass_kFactory;
}

// Members outlive the destructor body, so the factory can close itself through its own
// environment.
morkFactory::~morkFactory() {
  if (IsOpenNode()) CloseNode(&mFactory_Env);
}

void morkFactory::CloseSelf(morkEnv* ev) {
  mFactory_Env.CloseNode(&mFactory_Env);
  morkObject::CloseSelf(ev);
}

// Compares the first 33 bytes with the magic line. A shorter file is no match but no error either;
// seek and read failures stay in ev. The file position moves and is not restored.
bool morkFactory::CanOpenMorkTextFile(morkEnv* ev, nsIMdbFile* ioFile) {
  morkFile* file = morkFile::FromMdbFile(ioFile);
  if (!file) {
    ev->NilPointerError();
    return false;
  }
  char buf[256];
  file->FileSeek(ev, 0);
  mdb_size n = ev->Good() ? file->FileRead(ev, buf, sizeof(buf)) : 0;
  if (ev->Bad() || n < MORK_MAGIC_SIZE) return false;
  return std::memcmp(buf, MORK_MAGIC_LINE, MORK_MAGIC_SIZE) == 0;
}

// Declares ev for the method that uses it. The tag test turns away a factory whose constructor did
// not succeed.
#define FACTORY_ENTER(mev)                     \
  MORK_ENTER(mev);                             \
  if (!IsFactory()) {                          \
    ev->ReportError("non morkFactory");        \
    return ev->AsErr();                        \
  }

NS_IMETHODIMP morkFactory::OpenOldFile(nsIMdbEnv* mev, nsIMdbHeap* ioHeap, const char* inFilePath, mdb_bool inFrozen,
                                       nsIMdbFile** acqFile) {
  if (acqFile) *acqFile = nullptr;
  FACTORY_ENTER(mev);
  if (!acqFile) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!ioHeap) ioHeap = &FileHeap();
  *acqFile = morkStdioFile::OpenOldStdioFile(ev, ioHeap, inFilePath, inFrozen);
  return ev->AsErr();
}

NS_IMETHODIMP morkFactory::CreateNewFile(nsIMdbEnv* mev, nsIMdbHeap* ioHeap, const char* inFilePath,
                                         nsIMdbFile** acqFile) {
  if (acqFile) *acqFile = nullptr;
  FACTORY_ENTER(mev);
  if (!acqFile) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!ioHeap) ioHeap = &FileHeap();
  *acqFile = morkStdioFile::CreateNewStdioFile(ev, ioHeap, inFilePath);
  return ev->AsErr();
}

// There is no caller's environment yet, so failures go to the factory's own, which is cleared
// first and again on failure. With a null ioHeap the new environment gets a private heap, which
// its destructor deletes.
NS_IMETHODIMP morkFactory::MakeEnv(nsIMdbHeap* ioHeap, nsIMdbEnv** acqEnv) {
  if (!acqEnv) return NS_ERROR_NULL_POINTER;
  *acqEnv = nullptr;
  if (!IsFactory()) return nsresult(0x800401F8);
  bool ownsHeap = false;
  if (!ioHeap) {
    ioHeap = new (std::nothrow) morkMallocHeap();
    if (!ioHeap) return NS_ERROR_OUT_OF_MEMORY;
    ownsHeap = true;
  }
  morkEnv* fev = &mFactory_Env;
  fev->ClearAllReports();
  // The environment's node memory comes from the factory: its own heap may go first.
  morkEnv* ev = new (NodeHeap(), fev) morkEnv(fev, morkUsage::kHeap(), &NodeHeap(), this, ioHeap);
  // No environment took over the private heap, so it is freed here.
  if (!ev) {
    if (ownsHeap) delete static_cast<morkMallocHeap*>(ioHeap);
    fev->ClearAllReports();
    return NS_ERROR_OUT_OF_MEMORY;
  }
  // Has to be set before the failure path below cuts the reference: the dying environment is what
  // frees the private heap.
  ev->mEnv_OwnsHeap = ownsHeap;
  if (fev->Bad() || !ev->IsEnv()) {
    fev->ClearAllReports();
    ev->CutStrongRef(fev);
    return NS_ERROR_FAILURE;
  }
  *acqEnv = ev;
  return NS_OK;
}

// Works without an environment, as mev is not looked at.
NS_IMETHODIMP morkFactory::MakeHeap(nsIMdbEnv* mev, nsIMdbHeap** acqHeap) {
  if (!acqHeap) return NS_ERROR_NULL_POINTER;
  *acqHeap = new (std::nothrow) morkMallocHeap();
  return *acqHeap ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP morkFactory::CanOpenFilePort(nsIMdbEnv* mev, nsIMdbFile* ioFile, mdb_bool* outCanOpen,
                                           mdbYarn* outFormatVersion) {
  if (outCanOpen) *outCanOpen = 0;
  FACTORY_ENTER(mev);
  if (outFormatVersion) outFormatVersion->mYarn_Fill = 0;
  if (!ioFile || !outCanOpen) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  *outCanOpen = CanOpenMorkTextFile(ev, ioFile);
  return ev->AsErr();
}

NS_IMETHODIMP morkFactory::OpenFilePort(nsIMdbEnv* mev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile,
                                        const mdbOpenPolicy* inOpenPolicy, nsIMdbThumb** acqThumb) {
  if (acqThumb) *acqThumb = nullptr;
  FACTORY_ENTER(mev);
  if (!ioFile || !inOpenPolicy || !acqThumb) ev->NilPointerError();
  return ev->AsErr();
}

// A store is also a port, so this reuses ThumbToOpenStore and passes its reference on. Without
// acqPort the reference is released, or the store would leak.
NS_IMETHODIMP morkFactory::ThumbToOpenPort(nsIMdbEnv* mev, nsIMdbThumb* ioThumb, nsIMdbPort** acqPort) {
  if (acqPort) *acqPort = nullptr;
  nsIMdbStore* store = nullptr;
  nsresult rv = ThumbToOpenStore(mev, ioThumb, &store);
  if (acqPort) *acqPort = store;
  else if (store) store->Release();
  return rv;
}

NS_IMETHODIMP morkFactory::CanOpenFileStore(nsIMdbEnv* mev, nsIMdbFile* ioFile, mdb_bool* outCanOpenAsStore,
                                            mdb_bool* outCanOpenAsPort, mdbYarn* outFormatVersion) {
  if (outCanOpenAsStore) *outCanOpenAsStore = 0;
  if (outCanOpenAsPort) *outCanOpenAsPort = 0;
  FACTORY_ENTER(mev);
  if (outFormatVersion) outFormatVersion->mYarn_Fill = 0;
  if (!ioFile || !outCanOpenAsStore) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  // One test answers both questions: a file with the magic line opens as a store and as a port.
  bool can = CanOpenMorkTextFile(ev, ioFile);
  *outCanOpenAsStore = can;
  if (outCanOpenAsPort) *outCanOpenAsPort = can;
  return ev->AsErr();
}

// Hands back a thumb rather than a store. The environment's heap stands in for a null ioHeap, and
// the store and its thumb share it.
NS_IMETHODIMP morkFactory::OpenFileStore(nsIMdbEnv* mev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile,
                                         const mdbOpenPolicy* inOpenPolicy, nsIMdbThumb** acqThumb) {
  if (acqThumb) *acqThumb = nullptr;
  FACTORY_ENTER(mev);
  if (!ioFile || !inOpenPolicy || !acqThumb) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!ioHeap) ioHeap = ev->mEnv_Heap;
  morkStore* store = new (*ioHeap, ev) morkStore(ev, morkUsage::kHeap(), ioHeap, this, ioHeap);
  if (!store) return ev->AsErr();
  // If the file cannot be opened or no thumb is made, acqThumb stays null and the cut below gives
  // up the creation reference.
  if (ev->Good() && store->OpenStoreFile(ev, false, ioFile)) {
    morkThumb* thumb = morkThumb::Make_OpenFileStore(ev, ioHeap, store);
    if (thumb && ev->Good()) *acqThumb = thumb;
    else if (thumb) thumb->CutStrongRef(ev);
  }
  store->CutStrongRef(ev);  // the thumb holds it now
  return ev->AsErr();
}

NS_IMETHODIMP morkFactory::ThumbToOpenStore(nsIMdbEnv* mev, nsIMdbThumb* ioThumb, nsIMdbStore** acqStore) {
  if (acqStore) *acqStore = nullptr;
  FACTORY_ENTER(mev);
  morkThumb* thumb = morkThumb::FromMdbThumb(ioThumb);
  if (!thumb || !acqStore) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  // A store read only in part must not get out, so the thumb has to be done and unbroken.
  if (thumb->mThumb_Broken || !thumb->mThumb_Done) {
    ev->ReportError("thumb not done");
    return ev->AsErr();
  }
  morkStore* store = thumb->ThumbToOpenStore(ev);
  if (store && ev->Good()) {
    // Editing is switched on once loading is over; the store is marked clean after that, so it
    // starts without pending changes.
    store->ForgetBuilder(ev);
    store->SetStoreAndAllSpacesCanDirty(ev, true);
    store->mStore_CanAutoAssignAtomIdentity = 1;
    store->SetNodeClean();
    // This reference is the caller's.
    store->AddRef();
    *acqStore = store;
  }
  return ev->AsErr();
}

// Nothing has to be loaded, so no thumb is involved. On success the creation reference itself goes
// to the caller, hence no AddRef as in ThumbToOpenStore; on failure it is cut.
NS_IMETHODIMP morkFactory::CreateNewFileStore(nsIMdbEnv* mev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile,
                                              const mdbOpenPolicy* inOpenPolicy, nsIMdbStore** acqStore) {
  if (acqStore) *acqStore = nullptr;
  FACTORY_ENTER(mev);
  if (!ioFile || !inOpenPolicy || !acqStore) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  if (!ioHeap) ioHeap = ev->mEnv_Heap;
  morkStore* store = new (*ioHeap, ev) morkStore(ev, morkUsage::kHeap(), ioHeap, this, ioHeap);
  if (!store) return ev->AsErr();
  store->SetStoreAndAllSpacesCanDirty(ev, true);
  store->mStore_CanAutoAssignAtomIdentity = 1;
  if (ev->Good() && store->CreateStoreFile(ev, ioFile)) *acqStore = store;
  else store->CutStrongRef(ev);
  return ev->AsErr();
}

// ----- service and module

NS_IMPL_ISUPPORTS(nsMorkFactoryService, nsIMdbFactoryService)

nsMorkFactoryService::~nsMorkFactoryService() {
  if (mFactory) mFactory->Release();
}

// Builds the factory on first use and keeps the creation reference; each caller gets one more, so
// a factory still held by a caller outlives the service.
NS_IMETHODIMP nsMorkFactoryService::GetMdbFactory(nsIMdbFactory** aFactory) {
  if (!aFactory) return NS_ERROR_NULL_POINTER;
  *aFactory = nullptr;
  if (!mFactory) {
    mFactory = new (morkFactory::NodeHeap(), nullptr) morkFactory(&morkFactory::NodeHeap());
    if (!mFactory) return NS_ERROR_OUT_OF_MEMORY;
  }
  mFactory->AddRef();
  *aFactory = mFactory;
  return NS_OK;
}

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMorkFactoryService)

static const nsModuleComponentInfo kMorkComponents[] = {
    {"Mork Factory Service", NS_MORKFACTORYSERVICE_CID, MORK_CONTRACTID, nsMorkFactoryServiceConstructor, nullptr,
     nullptr},
};

// Each service object builds a factory of its own, so having one factory in the process depends on
// callers fetching the component as a service and not as new instances.
nsresult NS_RegisterMorkModule() {
  static const nsModuleInfo kMorkModule = {"nsMorkModule", kMorkComponents, NS_MODULE_COUNT(kMorkComponents),
                                           nullptr};
  return NS_RegisterStaticModule(kMorkModule);
}
