// Any popstate.dat: the account asked for comes first, every entry kept is
// a valid UIDL with a status letter, and what is read, written out and
// read again is what was read (each account's entries, accounts in order).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "nsPop3UidlState.h"
#include "nsScratchDir.h"

namespace {

// A directory of this process's own, made for each input and removed
// after it, inside the run's scratch directory.
const std::string& Dir() {
  static std::string dir = [] {
    std::string root = tw::MakeScratchDirForRun("fuzz-popstate");
    if (root.empty()) abort();
    return root + "/state";
  }();
  return dir;
}

void Put(const std::string& aText) {
  FILE* f = fopen((Dir() + "/" + kPop3StateFileName).c_str(), "wb");
  if (!f) abort();
  if (!aText.empty() && fwrite(aText.data(), 1, aText.size(), f) != aText.size()) abort();
  fclose(f);
}

using Entries = std::map<std::string, std::pair<char, int32_t>>;

Entries Sorted(const Pop3UidlTable& aTable) {
  Entries out;
  for (const auto& [key, e] : aTable) {
    if (key != e.uidl || !Pop3IsValidUidl(key) || !Pop3IsStatusLetter(e.status)) abort();
    out[key] = {e.status, e.receivedAt};
  }
  return out;
}

int Check(const uint8_t* aData, size_t aSize);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (mkdir(Dir().c_str(), 0700) != 0) abort();
  int result = Check(aData, aSize);
  unlink((Dir() + "/" + kPop3StateFileName).c_str());
  rmdir(Dir().c_str());
  return result;
}

namespace {

int Check(const uint8_t* aData, size_t aSize) {
  Put(std::string(reinterpret_cast<const char*>(aData), aSize));
  Pop3UidlHostList first = Pop3LoadUidlState("pop.example.com", "alice", Dir());
  if (first.empty() || first[0].host != "pop.example.com" || first[0].user != "alice") abort();
  Put(Pop3FormatUidlState(first));
  Pop3UidlHostList again = Pop3LoadUidlState("pop.example.com", "alice", Dir());
  // Accounts without entries are not written; the others keep their order.
  size_t next = 1;
  if (Sorted(first[0].table) != Sorted(again[0].table)) abort();
  for (size_t i = 1; i < first.size(); i++) {
    if (first[i].table.empty()) continue;
    if (next >= again.size() || again[next].host != first[i].host || again[next].user != first[i].user ||
        Sorted(again[next].table) != Sorted(first[i].table))
      abort();
    next++;
  }
  if (next != again.size()) abort();
  return 0;
}

}  // namespace
