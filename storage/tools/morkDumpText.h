// The canonical text form of a store's content, shared by the mork-dump
// test driver and the tests: tables sorted by (scope name, id, scope) with their
// rows in table order, then every row that has cells, sorted the same way,
// with its cells sorted by column name. Reaches into the store's spaces to
// enumerate rows, which the handle interfaces do not offer.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>
#include "mdb.h"
#include "morkAtom.h"
#include "morkRow.h"
#include "morkRowSpace.h"
#include "morkStore.h"
#include "morkTable.h"

inline std::string DumpEscape(const uint8_t* aBytes, size_t aSize) {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < aSize; ++i) {
    uint8_t c = aBytes[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c >= 0x20 && c <= 0x7E) out += char(c);
    else {
      snprintf(buf, sizeof(buf), "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

inline std::string DumpTokenName(nsIMdbEnv* aEnv, nsIMdbStore* aStore, mdb_token aToken) {
  if (aToken < 0x80) return std::string(1, char(aToken));
  std::vector<char> buf(4096);
  mdbYarn y = {buf.data(), 0, mdb_size(buf.size()), 0, 0, nullptr};
  aStore->TokenToString(aEnv, aToken, &y);
  return DumpEscape(reinterpret_cast<const uint8_t*>(buf.data()), y.mYarn_Fill);
}

inline std::string DumpHex(uint32_t aValue) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%x", aValue);
  return buf;
}

inline std::string DumpStoreText(nsIMdbEnv* aEnv, nsIMdbStore* aStore) {
  morkStore* store = morkStore::FromMdbStore(aStore);
  morkEnv* ev = morkEnv::FromMdbEnv(aEnv);
  // The scope's token breaks ties: scopes without a name all print as "".
  using Key = std::tuple<std::string, uint32_t, mdb_scope>;
  std::map<Key, std::string> tables;
  std::map<Key, std::string> rows;
  morkMapIter si(ev, &store->mStore_RowSpaces);
  mdb_scope scope = 0;
  morkRowSpace* space = nullptr;
  for (bool more = si.First(ev, &scope, &space); more; more = si.Next(ev, &scope, &space)) {
    std::string scopeName = DumpTokenName(aEnv, aStore, scope);
    morkProbeMapIter ti(ev, &space->mRowSpace_Tables);
    morkTable* t = nullptr;
    for (bool m = ti.First(ev, &t, nullptr); m; m = ti.Next(ev, &t, nullptr)) {
      std::string text = "table " + DumpHex(t->TableId()) + ":" + scopeName + " kind=" +
                         DumpTokenName(aEnv, aStore, t->mTable_Kind) + "\n";
      for (uint32_t i = 0; i < t->GetRowCount(); ++i) {
        morkRow* r = t->RowAt(i);
        text += "  row " + DumpHex(r->mRow_Oid.mOid_Id) + ":" + DumpTokenName(aEnv, aStore, r->mRow_Oid.mOid_Scope) + "\n";
      }
      tables[Key(scopeName, t->TableId(), scope)] = text;
    }
    for (uint32_t slot = 0; slot < space->mRowSpace_Rows.Slots(); ++slot) {
      morkRow* r = space->mRowSpace_Rows.AtSlot(slot);
      if (!r || !r->mRow_Length) continue;
      std::vector<std::pair<std::string, std::string>> cells;
      for (uint32_t i = 0; i < r->mRow_Length; ++i) {
        mdbYarn y;
        morkAtom::AliasYarn(r->AtomAt(i), &y);
        cells.emplace_back(DumpTokenName(aEnv, aStore, r->ColumnAt(i)),
                           DumpEscape(static_cast<const uint8_t*>(y.mYarn_Buf), y.mYarn_Fill));
      }
      std::sort(cells.begin(), cells.end());
      std::string text = "row " + DumpHex(r->mRow_Oid.mOid_Id) + ":" + scopeName + "\n";
      for (auto& c : cells) text += "  " + c.first + "=" + c.second + "\n";
      rows[Key(scopeName, r->mRow_Oid.mOid_Id, scope)] = text;
    }
  }
  std::string out;
  for (auto& t : tables) out += t.second;
  for (auto& r : rows) out += r.second;
  return out;
}

