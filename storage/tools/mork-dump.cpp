// Test driver: opens a store file through the factory and prints its content
// in a canonical form (tables, then rows with cells, each sorted), so tests
// can compare whole stores with expected text. With --edit it first applies
// an edit script through the handle interfaces and commits.
//
//   mork-dump FILE
//   mork-dump FILE --edit SCRIPT --commit session|compress
//   mork-dump --help
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>
#include "mdb.h"
#include "morkDumpText.h"
#include "nsCOMPtr.h"
#include "nsComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsMorkModule.h"
#include "nsServiceManagerUtils.h"

namespace {

// Keeps the text of the first error reported through the environment. Open clears it before
// opening, then uses a non-empty text both as its error message and as a sign of failure; main
// falls back on it when a commit fails.
class FirstErrorHook final : public nsIMdbErrorHook {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnErrorString(nsIMdbEnv*, const char* aText) override {
    // Later reports never replace a kept text, so the cause wins over errors that follow from it.
    // A null or empty report leaves mFirst empty, and the next one with text is kept.
    if (mFirst.empty()) mFirst = aText ? aText : "";
    return NS_OK;
  }
  // Warnings are dropped because Open treats any text in mFirst as a failed open.
  NS_IMETHOD OnWarningString(nsIMdbEnv*, const char*) override { return NS_OK; }
  std::string mFirst;

 private:
  ~FirstErrorHook() override = default;
};
NS_IMPL_ISUPPORTS(FirstErrorHook, nsIMdbErrorHook)

struct Opened {
  // Members are destroyed in reverse order, so the store and file handles are released before the
  // environment.
  nsCOMPtr<nsIMdbEnv> env;
  nsCOMPtr<nsIMdbFile> file;
  nsCOMPtr<nsIMdbStore> store;
  // Empty exactly when store is set. After a failure env and file may still be held, depending on
  // how far Open got.
  std::string error;
};

// Goes from environment to file, format check, thumb and store, and stops at the first stage that
// yields nothing. Most return codes are ignored: the out values and the hook's text decide, with a
// fixed phrase when the hook has none.
Opened Open(nsIMdbFactory* aFactory, const char* aPath, FirstErrorHook* aHook) {
  Opened o;
  // An edit run opens twice with the same hook; a text left from the first pass would make the
  // second open fail.
  aHook->mFirst.clear();
  nsIMdbEnv* env = nullptr;
  if (aFactory->MakeEnv(nullptr, &env) != NS_OK || !env) {
    o.error = "no environment";
    return o;
  }
  o.env = dont_AddRef(env);
  o.env->SetErrorHook(aHook);
  nsIMdbFile* file = nullptr;
  aFactory->OpenOldFile(o.env, nullptr, aPath, 0, &file);
  o.file = dont_AddRef(file);
  if (!file) {
    o.error = aHook->mFirst.empty() ? "no file" : aHook->mFirst;
    return o;
  }
  mdb_bool canOpen = 0;
  aFactory->CanOpenFilePort(o.env, file, &canOpen, nullptr);
  if (!canOpen) {
    o.error = aHook->mFirst.empty() ? "not a store file" : aHook->mFirst;
    return o;
  }
  mdbOpenPolicy policy = {};
  nsIMdbThumb* thumb = nullptr;
  aFactory->OpenFileStore(o.env, nullptr, file, &policy, &thumb);
  nsCOMPtr<nsIMdbThumb> thumbHolder = dont_AddRef(thumb);
  if (!thumb) {
    o.error = aHook->mFirst.empty() ? "no thumb" : aHook->mFirst;
    return o;
  }
  mdb_bool done = 0, broken = 0;
  // DoMore works in steps, so it is called until the thumb reports done or broken; the guard
  // bounds the loop at 1000000 calls.
  for (int guard = 0; !done && !broken && guard < 1000000; ++guard) {
    if (thumb->DoMore(o.env, nullptr, nullptr, &done, &broken) != NS_OK) broken = 1;
  }
  // A thumb that finished still counts as failed if any error text was reported on the way.
  if (broken || !aHook->mFirst.empty()) {
    o.error = aHook->mFirst.empty() ? "broken" : aHook->mFirst;
    return o;
  }
  nsIMdbStore* store = nullptr;
  aFactory->ThumbToOpenStore(o.env, thumb, &store);
  o.store = dont_AddRef(store);
  if (!store) o.error = aHook->mFirst.empty() ? "no store" : aHook->mFirst;
  return o;
}

// Splits at the first colon only, since scope names may hold colons: "1f:ns:msg" gives ID 0x1f
// (31) and scope "ns:msg". aOid is written only on success.
bool ParseOid(nsIMdbEnv* aEnv, nsIMdbStore* aStore, const std::string& aText, mdbOid* aOid) {
  size_t colon = aText.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string idText = aText.substr(0, colon);
  char* end = nullptr;
  unsigned long id = strtoul(idText.c_str(), &end, 16);
  // A leftover character, as in "1g", rejects the ID. The range check matters where unsigned long
  // is wider than 32 bits: "100000000" would otherwise be cut to 0 by the cast.
  if (!end || *end || id > 0xFFFFFFFFul) return false;
  mdb_token scope = 0;
  if (aStore->StringToToken(aEnv, aText.substr(colon + 1).c_str(), &scope) != NS_OK || !scope) return false;
  aOid->mOid_Id = mdb_id(id);
  aOid->mOid_Scope = scope;
  return true;
}

// Applies the script; returns an error text or "".
std::string ApplyEdits(nsIMdbEnv* aEnv, nsIMdbStore* aStore, const char* aScript) {
  std::ifstream in(aScript);
  if (!in) return "cannot read edit script";
  std::string line;
  int lineNo = 0;
  // Stops at the first bad line. Edits from earlier lines stay in the open store, but main commits
  // only when the whole script succeeded.
  while (std::getline(in, line)) {
    ++lineNo;
    // Skipped lines are still counted, so the number in an error matches the script.
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string verb, a, b, c;
    words >> verb >> a;
    std::string bad = "bad edit line " + std::to_string(lineNo);
    mdbOid first;
    if (!ParseOid(aEnv, aStore, a, &first)) return bad;
    if (verb == "set" || verb == "cut") {
      words >> b;
      mdb_token col = 0;
      if (b.empty() || aStore->StringToToken(aEnv, b.c_str(), &col) != NS_OK) return bad;
      nsIMdbRow* row = nullptr;
      if (verb == "set") aStore->NewRowWithOid(aEnv, &first, &row);
      else aStore->GetRow(aEnv, &first, &row);
      nsCOMPtr<nsIMdbRow> holder = dont_AddRef(row);
      if (!row) return verb == "cut" ? "no row " + a : bad;
      nsresult rv;
      if (verb == "set") {
        // The value is the rest of the line after "set <oid> <column> ".
        size_t pos = line.find(' ');
        pos = line.find(' ', pos + 1);
        pos = line.find(' ', pos + 1);
        // In "set 1:msgs subject a  b" the spaces found are at 3, 10 and 18, so the value starts
        // at 19 and keeps its double space, which reading by words would lose. The fields before
        // it must be separated by single spaces. With no third space the value is empty.
        std::string value = pos == std::string::npos ? std::string() : line.substr(pos + 1);
        // The yarn points into value's own buffer, so value must outlive the AddColumn call.
        mdbYarn y = {value.data(), mdb_fill(value.size()), mdb_size(value.size()), 0, 0, nullptr};
        rv = row->AddColumn(aEnv, col, &y);
      } else {
        rv = row->CutColumn(aEnv, col);
      }
      if (rv != NS_OK) return bad;
    } else if (verb == "add" || verb == "remove") {
      mdbOid rowOid;
      mdb_token kind = 0;
      if (verb == "add") {
        words >> b >> c;
        if (b.empty() || aStore->StringToToken(aEnv, b.c_str(), &kind) != NS_OK) return bad;
      } else {
        // "remove" has no kind field; the row's OID lands in c for both verbs, so the parse below
        // is shared.
        words >> c;
      }
      if (!ParseOid(aEnv, aStore, c, &rowOid)) return bad;
      nsIMdbTable* table = nullptr;
      aStore->GetTable(aEnv, &first, &table);
      // The kind from the script is used only here; when GetTable finds the table, it has no
      // effect.
      if (!table && verb == "add") aStore->NewTableWithOid(aEnv, &first, kind, 0, nullptr, &table);
      nsCOMPtr<nsIMdbTable> tableHolder = dont_AddRef(table);
      if (!table) return verb == "remove" ? "no table " + a : bad;
      nsIMdbRow* row = nullptr;
      if (verb == "add") aStore->NewRowWithOid(aEnv, &rowOid, &row);
      else aStore->GetRow(aEnv, &rowOid, &row);
      nsCOMPtr<nsIMdbRow> holder = dont_AddRef(row);
      if (!row) return "no row " + c;
      nsresult rv = verb == "add" ? table->AddRow(aEnv, row) : table->CutRow(aEnv, row);
      if (rv != NS_OK) return bad;
    } else {
      return bad;
    }
  }
  return "";
}

const char kUsage[] =
    "usage: mork-dump FILE [--edit SCRIPT --commit session|compress]\n"
    "       mork-dump --help\n"
    "Output: \"ok\" and the store's content, or \"error: TEXT\" (exit 1):\n"
    "  table ID:SCOPE kind=KIND  a table, then \"  row ID:SCOPE\" for each of its rows in order\n"
    "  row ID:SCOPE              a row that has cells, then \"  COLUMN=VALUE\" for each, by column name\n"
    "Tables, then rows, sorted by scope and ID; IDs in hex; in names and values \\, LF and bytes\n"
    "outside printable ASCII are written as \\\\, \\n and \\xHH.\n";

// Exit status 2 means bad arguments or failed start-up; 1 means the store could not be opened,
// edited or committed.
int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 && argc != 6) return Usage();
  const char* path = argv[1];
  const char* script = nullptr;
  const char* kind = nullptr;
  if (argc == 6) {
    if (strcmp(argv[2], "--edit") || strcmp(argv[4], "--commit")) return Usage();
    script = argv[3];
    kind = argv[5];
    // Checked before anything is opened, so a mistyped kind leaves the file untouched.
    if (strcmp(kind, "session") && strcmp(kind, "compress")) {
      fprintf(stderr, "commit kind must be session or compress\n");
      return 2;
    }
  }
  if (NS_FAILED(NS_InitXPCOMCore()) || NS_FAILED(NS_RegisterMorkModule())) {
    fprintf(stderr, "platform start-up failed\n");
    return 2;
  }
  int status = 0;
  {
    // The block ends before the final shutdown call, so the service, factory, hook and store
    // handles are released while the platform is still up.
    nsresult rv;
    nsCOMPtr<nsIMdbFactoryService> service = do_GetService(MORK_CONTRACTID, &rv);
    nsIMdbFactory* rawFactory = nullptr;
    if (service) service->GetMdbFactory(&rawFactory);
    nsCOMPtr<nsIMdbFactory> factory = dont_AddRef(rawFactory);
    if (!factory) {
      fprintf(stderr, "no factory\n");
      NS_ShutdownXPCOMCore();
      return 2;
    }
    FirstErrorHook* hook = new FirstErrorHook();
    nsCOMPtr<nsIMdbErrorHook> hookHolder = hook;
    if (script) {
      // This Opened lives only inside the branch, so its handles are gone before the file is
      // opened again for the dump.
      Opened o = Open(factory, path, hook);
      if (!o.store) {
        printf("error: %s\n", o.error.c_str());
        status = 1;
      } else {
        o.env->SetAutoClear(1);
        std::string err = ApplyEdits(o.env, o.store, script);
        if (err.empty()) {
          nsIMdbThumb* thumb = nullptr;
          if (!strcmp(kind, "session")) o.store->SessionCommit(o.env, &thumb);
          else o.store->CompressCommit(o.env, &thumb);
          nsCOMPtr<nsIMdbThumb> holder = dont_AddRef(thumb);
          mdb_bool done = 0, broken = 0;
          while (thumb && !done && !broken)
            if (thumb->DoMore(o.env, nullptr, nullptr, &done, &broken) != NS_OK) broken = 1;
          // Unlike in Open, an error text alone does not fail the commit; it only supplies the
          // message.
          if (!thumb || broken) err = hook->mFirst.empty() ? "commit failed" : hook->mFirst;
        }
        if (!err.empty()) {
          printf("error: %s\n", err.c_str());
          status = 1;
        }

      }
      if (status) {
        NS_ShutdownXPCOMCore();
        return status;
      }
    }
    // After an edit, the dump comes from a fresh open, so it shows what the commit wrote rather
    // than the edited store in memory.
    Opened o = Open(factory, path, hook);
    if (!o.store) {
      printf("error: %s\n", o.error.c_str());
      status = 1;
    } else {
      printf("ok\n");
      fputs(DumpStoreText(o.env, o.store).c_str(), stdout);

    }
    // Also reached when the open failed, where env may be null if MakeEnv gave none.
    if (o.env) o.env->SetErrorHook(nullptr);
  }
  NS_ShutdownXPCOMCore();
  return status;
}
