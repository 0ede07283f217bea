// Feeds arbitrary bytes to the reader and builder through the factory's
// open sequence; when a store opens, it is rewritten and read again, and
// the two reads must agree. Errors are fine; crashes, hangs and leaks not.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "../../tools/morkDumpText.h"
#include "mdb.h"
#include "morkFactory.h"
#include "nsCOMPtr.h"
#include "nsScratchDir.h"

namespace {

morkFactory* Factory() {
  static morkFactory* sFactory = new (morkFactory::NodeHeap(), nullptr) morkFactory(&morkFactory::NodeHeap());
  return sFactory;
}

std::string TempPath(const char* aTag) {
  static std::string base = [] {
    std::string dir = tw::MakeScratchDirForRun("fuzz-mork");
    return dir.empty() ? std::string("/tmp") : dir;
  }();
  return base + "/" + aTag;
}

nsCOMPtr<nsIMdbStore> Open(nsIMdbEnv* aEnv, const std::string& aPath) {
  nsIMdbFactory* f = Factory();
  nsIMdbFile* file = nullptr;
  f->OpenOldFile(aEnv, nullptr, aPath.c_str(), 0, &file);
  nsCOMPtr<nsIMdbFile> fileHolder = dont_AddRef(file);
  if (!file) return nullptr;
  mdb_bool can = 0;
  f->CanOpenFilePort(aEnv, file, &can, nullptr);
  if (!can) return nullptr;
  mdbOpenPolicy policy = {};
  nsIMdbThumb* thumb = nullptr;
  f->OpenFileStore(aEnv, nullptr, file, &policy, &thumb);
  nsCOMPtr<nsIMdbThumb> thumbHolder = dont_AddRef(thumb);
  if (!thumb) return nullptr;
  mdb_bool done = 0, broken = 0;
  for (int i = 0; i < 1000 && !done && !broken; ++i)
    if (thumb->DoMore(aEnv, nullptr, nullptr, &done, &broken)) broken = 1;
  if (broken || !done) return nullptr;
  nsIMdbStore* store = nullptr;
  f->ThumbToOpenStore(aEnv, thumb, &store);
  return dont_AddRef(store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const std::string kMagic = "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n";
  std::string path = TempPath("in.mork");
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return 0;
  // Most inputs get the magic line so the reader itself is exercised.
  if (aSize && aData[0] != '/') fwrite(kMagic.data(), 1, kMagic.size(), out);
  fwrite(aData, 1, aSize, out);
  fclose(out);

  nsIMdbEnv* rawEnv = nullptr;
  if (Factory()->MakeEnv(nullptr, &rawEnv) != NS_OK) return 0;
  nsCOMPtr<nsIMdbEnv> env = dont_AddRef(rawEnv);
  env->SetAutoClear(1);
  nsCOMPtr<nsIMdbStore> store = Open(env, path);
  if (!store) return 0;
  std::string first = DumpStoreText(env, store);
  nsIMdbThumb* thumb = nullptr;
  store->CompressCommit(env, &thumb);
  nsCOMPtr<nsIMdbThumb> holder = dont_AddRef(thumb);
  mdb_bool done = 0, broken = 0;
  for (int i = 0; thumb && i < 100 && !done && !broken; ++i)
    if (thumb->DoMore(env, nullptr, nullptr, &done, &broken)) broken = 1;
  holder = nullptr;
  store = nullptr;
  if (!done || broken) return 0;
  nsCOMPtr<nsIMdbStore> again = Open(env, path);
  if (!again || DumpStoreText(env, again) != first) abort();  // a rewrite must read back identical
  return 0;
}
