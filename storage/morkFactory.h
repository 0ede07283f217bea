// The engine's one factory (nsIMdbFactory) and the service that hands it out.
#pragma once

#include "morkEnv.h"
#include "morkMemory.h"

// Makes files, environments, heaps and stores, and keeps an environment of its own for work that
// no caller supplies one for.
class morkFactory final : public morkObject, public nsIMdbFactory {
 public:
  // Takes the reports of MakeEnv and of the factory's own closing.
  morkEnv mFactory_Env;  // member environment

  // Stateless heaps that outlive any factory: files and environments a
  // caller still holds may be freed after the factory is gone.
  static morkMallocHeap& FileHeap();
  static morkMallocHeap& NodeHeap();

  // If the member environment fails, the class tag stays unset and IsFactory returns false.
  explicit morkFactory(nsIMdbHeap* ioHeap);
  ~morkFactory() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsFactory() const { return IsNode() && mNode_ClassTag == morkClass_kFactory; }
  // False can mean a mismatch or a failure; ev->Bad() tells them apart.
  static bool CanOpenMorkTextFile(morkEnv* ev, nsIMdbFile* ioFile);

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD OpenOldFile(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, const char* inFilePath, mdb_bool inFrozen,
                         nsIMdbFile** acqFile) override;
  NS_IMETHOD CreateNewFile(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, const char* inFilePath, nsIMdbFile** acqFile) override;
  // Takes no environment, as it makes the first one. With a null heap the result owns a private
  // heap.
  NS_IMETHOD MakeEnv(nsIMdbHeap* ioHeap, nsIMdbEnv** acqEnv) override;
  NS_IMETHOD MakeHeap(nsIMdbEnv* ev, nsIMdbHeap** acqHeap) override;
  NS_IMETHOD CanOpenFilePort(nsIMdbEnv* ev, nsIMdbFile* ioFile, mdb_bool* outCanOpen,
                             mdbYarn* outFormatVersion) override;
  NS_IMETHOD OpenFilePort(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile, const mdbOpenPolicy* inOpenPolicy,
                          nsIMdbThumb** acqThumb) override;
  NS_IMETHOD ThumbToOpenPort(nsIMdbEnv* ev, nsIMdbThumb* ioThumb, nsIMdbPort** acqPort) override;
  NS_IMETHOD CanOpenFileStore(nsIMdbEnv* ev, nsIMdbFile* ioFile, mdb_bool* outCanOpenAsStore,
                              mdb_bool* outCanOpenAsPort, mdbYarn* outFormatVersion) override;
  // Yields a thumb; the store comes from ThumbToOpenStore when the thumb is done.
  NS_IMETHOD OpenFileStore(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile, const mdbOpenPolicy* inOpenPolicy,
                           nsIMdbThumb** acqThumb) override;
  NS_IMETHOD ThumbToOpenStore(nsIMdbEnv* ev, nsIMdbThumb* ioThumb, nsIMdbStore** acqStore) override;
  NS_IMETHOD CreateNewFileStore(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, nsIMdbFile* ioFile,
                                const mdbOpenPolicy* inOpenPolicy, nsIMdbStore** acqStore) override;
};

// Holds one factory, made on the first request, and shares it between its callers.
class nsMorkFactoryService final : public nsIMdbFactoryService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetMdbFactory(nsIMdbFactory** aFactory) override;
  nsMorkFactoryService() = default;

 private:
  // Private, so the object ends through Release and not through a direct delete.
  ~nsMorkFactoryService() override;
  morkFactory* mFactory = nullptr;  // strong
};

// The exact start of a store file; changing it would make existing files unrecognised.
#define MORK_MAGIC_LINE "// <!-- <mdb:mork:z v=\"1.4\"/> -->"
// Length of the line without its terminator; it has to follow any change of the text.
#define MORK_MAGIC_SIZE 33
