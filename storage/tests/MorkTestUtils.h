// Shared fixture of the storage tests: the factory from the service, one
// environment with auto-clear on and an error hook that keeps the first
// error text, and a scratch directory per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "../tools/morkDumpText.h"
#include "mdb.h"
#include "morkEnv.h"
#include "morkStore.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsMorkModule.h"
#include "nsServiceManagerUtils.h"

class MorkErrorLog final : public nsIMdbErrorHook {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnErrorString(nsIMdbEnv*, const char* aText) override {
    // Keeps the first text only, so follow-on errors do not hide the cause. It stays until
    // OpenStore clears it.
    if (mFirst.empty()) mFirst = aText;
    return NS_OK;
  }
  NS_IMETHOD OnWarningString(nsIMdbEnv*, const char* aText) override {
    // Collected over the whole test; OpenStore does not clear these.
    mWarnings.push_back(aText);
    return NS_OK;
  }
  std::string mFirst;
  std::vector<std::string> mWarnings;

 private:
  // Private, so the object can go away only through Release; one on the stack would not compile.
  ~MorkErrorLog() override = default;
};

enum class CommitKind { kLarge, kSession, kCompress };

// A file that cannot be opened gives an empty string, just like an empty file.
inline std::string ReadFileText(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFileText(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
}

// Has no line end; a test that puts text after it must add one.
#define MORK_MAGIC "// <!-- <mdb:mork:z v=\"1.4\"/> -->"

class MorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before do_GetService, which finds the service through this registration.
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    nsresult rv;
    nsCOMPtr<nsIMdbFactoryService> service = do_GetService(MORK_CONTRACTID, &rv);
    ASSERT_TRUE(service);
    nsIMdbFactory* factory = nullptr;
    ASSERT_EQ(NS_OK, service->GetMdbFactory(&factory));
    mFactory = dont_AddRef(factory);
    // Needs mFactory, so it follows the factory lookup.
    mEnv = MakeEnv();
    char tmpl[] = "/tmp/tw-mork-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, hence a writable array and not a
    // string literal.
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
  }
  void TearDown() override {
    mEnv = nullptr;
    std::error_code ec;
    // The error_code form does not throw. If SetUp stopped before mDir was set, the path is empty
    // and nothing is removed.
    std::filesystem::remove_all(mDir, ec);
  }

  nsCOMPtr<nsIMdbEnv> MakeEnv() {
    nsIMdbEnv* env = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and works only in void
    // functions.
    EXPECT_EQ(NS_OK, mFactory->MakeEnv(nullptr, &env));
    nsCOMPtr<nsIMdbEnv> holder = dont_AddRef(env);
    holder->SetAutoClear(1);
    // Environments made here share one log, so an error in a second one also lands in mFirst.
    holder->SetErrorHook(mLog);
    return holder;
  }

  std::string Path(const std::string& aName) const { return mDir + "/" + aName; }
  morkEnv* Ev() { return morkEnv::FromMdbEnv(mEnv); }

  nsCOMPtr<nsIMdbStore> CreateStore(const std::string& aPath) {
    nsIMdbFile* file = nullptr;
    EXPECT_EQ(NS_OK, mFactory->CreateNewFile(mEnv, nullptr, aPath.c_str(), &file));
    nsCOMPtr<nsIMdbFile> fileHolder = dont_AddRef(file);
    mdbOpenPolicy policy = {};
    nsIMdbStore* store = nullptr;
    EXPECT_EQ(NS_OK, mFactory->CreateNewFileStore(mEnv, nullptr, file, &policy, &store));
    return dont_AddRef(store);
  }

  // The open sequence every caller uses; null with the first error text.
  nsCOMPtr<nsIMdbStore> OpenStore(const std::string& aPath, std::string* aError = nullptr, bool aFrozen = false) {
    // Without this, a failure could be reported with the text of an earlier open.
    mLog->mFirst.clear();
    nsIMdbFile* file = nullptr;
    mFactory->OpenOldFile(mEnv, nullptr, aPath.c_str(), aFrozen, &file);
    // Takes ownership before the checks, so each early return below releases the file.
    nsCOMPtr<nsIMdbFile> fileHolder = dont_AddRef(file);
    auto fail = [&](const char* aWhy) {
      // The hook's text wins; aWhy is used only when nothing was logged.
      if (aError) *aError = mLog->mFirst.empty() ? aWhy : mLog->mFirst;
      return nsCOMPtr<nsIMdbStore>();
    };
    if (!file) return fail("no file");
    mdb_bool canOpen = 0;
    mFactory->CanOpenFilePort(mEnv, file, &canOpen, nullptr);
    if (!canOpen) return fail("not a store file");
    mdbOpenPolicy policy = {};
    nsIMdbThumb* thumb = nullptr;
    mFactory->OpenFileStore(mEnv, nullptr, file, &policy, &thumb);
    nsCOMPtr<nsIMdbThumb> thumbHolder = dont_AddRef(thumb);
    if (!thumb) return fail("no thumb");
    mdb_bool done = 0, broken = 0;
    // A status other than NS_OK is turned into broken, so the loop ends even if the thumb sets
    // neither flag.
    while (!done && !broken)
      if (thumb->DoMore(mEnv, nullptr, nullptr, &done, &broken) != NS_OK) broken = 1;
    if (broken) return fail("broken");
    nsIMdbStore* store = nullptr;
    mFactory->ThumbToOpenStore(mEnv, thumb, &store);
    if (!store) return fail("no store");
    return dont_AddRef(store);
  }

  // "ok" and the canonical dump, or "error: <first error>".
  std::string DumpFile(const std::string& aPath) {
    std::string error;
    nsCOMPtr<nsIMdbStore> store = OpenStore(aPath, &error);
    if (!store) return "error: " + error + "\n";
    return "ok\n" + DumpStoreText(mEnv, store);
  }

  std::string DumpText(const std::string& aText) {
    // The same name on each call: a second DumpText in one test overwrites the first file.
    std::string path = Path("text.mork");
    WriteFileText(path, aText);
    return DumpFile(path);
  }

  nsresult Commit(nsIMdbStore* aStore, CommitKind aKind, uint32_t* aSteps = nullptr) {
    nsIMdbThumb* thumb = nullptr;
    nsresult rv = aKind == CommitKind::kCompress ? aStore->CompressCommit(mEnv, &thumb)
                  : aKind == CommitKind::kSession ? aStore->SessionCommit(mEnv, &thumb)
                                                  : aStore->LargeCommit(mEnv, &thumb);
    // Held before the status check, so a thumb handed out together with an error is still
    // released.
    nsCOMPtr<nsIMdbThumb> holder = dont_AddRef(thumb);
    if (NS_FAILED(rv)) return rv;
    if (!thumb) return NS_ERROR_FAILURE;
    mdb_bool done = 0, broken = 0;
    uint32_t steps = 0;
    while (!done && !broken) {
      rv = thumb->DoMore(mEnv, nullptr, nullptr, &done, &broken);
      ++steps;
      if (NS_FAILED(rv)) break;
    }
    if (aSteps) *aSteps = steps;
    // Broken with rv NS_OK gives NS_ERROR_FAILURE; broken with a failing rv keeps that code; a
    // finished commit returns the last DoMore status.
    return broken ? (NS_FAILED(rv) ? rv : NS_ERROR_FAILURE) : rv;
  }

  mdb_token Token(nsIMdbStore* aStore, const char* aName) {
    mdb_token t = 0;
    EXPECT_EQ(NS_OK, aStore->StringToToken(mEnv, aName, &t));
    return t;
  }

  nsCOMPtr<nsIMdbRow> Row(nsIMdbStore* aStore, mdb_scope aScope, mdb_id aId) {
    mdbOid oid = {aScope, aId};
    nsIMdbRow* row = nullptr;
    EXPECT_EQ(NS_OK, aStore->NewRowWithOid(mEnv, &oid, &row));
    return dont_AddRef(row);
  }

  void Set(nsIMdbRow* aRow, mdb_column aCol, const std::string& aValue) {
    // The yarn borrows aValue's bytes for this call only. The length is passed explicitly, so nul
    // bytes inside the value count.
    mdbYarn y = {const_cast<char*>(aValue.data()), mdb_fill(aValue.size()), mdb_size(aValue.size()), 0, 0,
                 nullptr};
    EXPECT_EQ(NS_OK, aRow->AddColumn(mEnv, aCol, &y));
  }

  std::string Get(nsIMdbRow* aRow, mdb_column aCol) {
    mdbYarn y = {};
    EXPECT_EQ(NS_OK, aRow->AliasCellYarn(mEnv, aCol, &y));
    // Copies the bytes while they are still valid. The empty literal stands in for a null buffer.
    return std::string(static_cast<const char*>(y.mYarn_Buf ? y.mYarn_Buf : ""), y.mYarn_Fill);
  }

  nsCOMPtr<nsIMdbTable> Table(nsIMdbStore* aStore, mdb_scope aScope, mdb_id aId, mdb_kind aKind) {
    mdbOid oid = {aScope, aId};
    nsIMdbTable* table = nullptr;
    EXPECT_EQ(NS_OK, aStore->NewTableWithOid(mEnv, &oid, aKind, 0, nullptr, &table));
    return dont_AddRef(table);
  }

  nsCOMPtr<nsIMdbFactory> mFactory;
  nsCOMPtr<nsIMdbEnv> mEnv;
  // Created with the fixture object, so it exists before SetUp calls MakeEnv, which installs it.
  nsCOMPtr<MorkErrorLog> mLog = new MorkErrorLog();
  std::string mDir;
};
