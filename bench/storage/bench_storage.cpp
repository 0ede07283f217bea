// Times the storage engine against SQLite on the same data: 100,000 rows of
// 20 message-header cells. Prints each figure, the ratio to SQLite and the
// goals: open-and-read within 2x of SQLite, an appended 1% commit within
// 1/10 of a full (compress) commit of the same open store, peak memory of
// open-and-read within 3x the file. Open-and-read runs in a fresh process
// (this program run again), so its peak is its own and not a warm parent's.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsMorkModule.h"
#include "nsServiceManagerUtils.h"

namespace {

// Rows are numbered 1 to kRows in both stores, and kCols sets the token array, the SQL column list
// and the cell loops. Later phases derive from kRows: 100000 rows give 1000 changed rows (kRows /
// 100).
constexpr int kRows = 100000;
constexpr int kCols = 20;
// A name's position is the column number that CellValue switches on and that SQLite knows as c0 to
// c19. Main also writes to columns 1 and 6 by number, so moving a name changes which values it
// gets.
const char* const kColNames[kCols] = {"message-id", "subject",  "sender",   "recipients", "date",
                                      "size",       "flags",    "priority", "label",      "statusOfset",
                                      "numLines",   "ccList",   "msgThreadId", "msgOffset", "offlineMsgSize",
                                      "references", "keywords", "junkscore", "threadParent", "ProtoThreadFlags"};

// Derives a cell from row, column and generation alone, so both stores get equal bytes and main
// can rebuild a key without keeping the data. Generation 0 is the first fill, 1 the later change;
// it enters columns 0, 1 and 6. For row 1, column 6 goes from "10001" to "1" and column 1 ends in
// "(draft 1)" instead of "(draft 0)".
std::string CellValue(int aRow, int aCol, int aGeneration) {
  char buf[160];
  switch (aCol) {
    case 0: snprintf(buf, sizeof(buf), "<%08x.%d.%d@mail.example.org>", aRow * 2654435761u, aRow, aGeneration); break;
    case 1: snprintf(buf, sizeof(buf), "Re: Quarterly report number %d for the team (draft %d)", aRow % 5000, aGeneration); break;
    case 2: snprintf(buf, sizeof(buf), "Person %d <person%d@example.com>", aRow % 700, aRow % 700); break;
    case 3: snprintf(buf, sizeof(buf), "list%d@lists.example.net", aRow % 40); break;
    case 4: snprintf(buf, sizeof(buf), "%x", 1600000000 + aRow * 37); break;
    case 5: snprintf(buf, sizeof(buf), "%x", 1000 + (aRow * 131) % 90000); break;
    case 6: snprintf(buf, sizeof(buf), "%x", (aRow + aGeneration) % 2 ? 0x10001 : 1); break;
    case 7: snprintf(buf, sizeof(buf), "%d", aRow % 5); break;
    case 8: snprintf(buf, sizeof(buf), "%d", aRow % 8); break;
    case 9: snprintf(buf, sizeof(buf), "%x", 0x3a); break;
    case 10: snprintf(buf, sizeof(buf), "%x", aRow % 300); break;
    case 11: snprintf(buf, sizeof(buf), "cc%d@example.com, other%d@example.com", aRow % 90, aRow % 33); break;
    case 12: snprintf(buf, sizeof(buf), "%x", aRow / 3 + 1); break;
    case 13: snprintf(buf, sizeof(buf), "%x", aRow * 4096); break;
    case 14: snprintf(buf, sizeof(buf), "%x", (aRow * 977) % 65536); break;
    // Rows 3, 4 and 5 all divide to 1 and share one value, so this column repeats where column 0
    // does not.
    case 15: snprintf(buf, sizeof(buf), "<%08x.%d@mail.example.org>", (aRow / 3) * 2654435761u, aRow / 3); break;
    case 16: snprintf(buf, sizeof(buf), "%s", aRow % 10 ? "" : "$label1 important"); break;
    case 17: snprintf(buf, sizeof(buf), "%d", aRow % 7 ? 0 : 100); break;
    // The unsigned constant makes the whole expression unsigned, as %x expects: row 4 gives "3",
    // row 3 gives "ffffffff".
    case 18: snprintf(buf, sizeof(buf), "%x", aRow % 3 ? aRow - 1 : 0xffffffff); break;
    default: snprintf(buf, sizeof(buf), "%d", aRow % 2); break;
  }
  return buf;
}

// The steady clock does not jump when the system time is set. A reading means something only as
// the difference from another one.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Linux reports ru_maxrss in KiB, the unit of the VmHWM line too, so HighWaterKiB can fall back on
// it without converting.
long PeakKiB() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The peak resident size of this process image. Unlike ru_maxrss it does not
// carry over the peak of the image an exec replaced.
long HighWaterKiB() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return PeakKiB();
  char line[256];
  // -1 means not found yet: it keeps the loop reading and, if the file ends first, leads to
  // PeakKiB. strtol skips blanks and stops at the unit, so "VmHWM:   81234 kB" gives 81234.
  long kib = -1;
  while (kib < 0 && fgets(line, sizeof(line), f))
    if (!strncmp(line, "VmHWM:", 6)) kib = strtol(line + 6, nullptr, 10);
  fclose(f);
  return kib < 0 ? PeakKiB() : kib;
}

// A file that cannot be examined counts as 0 bytes, just like an empty one.
uint64_t FileSize(const std::string& aPath) {
  struct stat st;
  return stat(aPath.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Holds one open store and what is needed to work on it. Init comes first, then Create or Open,
// which set store and fetch the tokens that ReadAll and main's direct calls use. One object can go
// from Create to Open: the store is replaced while factory and env stay.
struct Mork {
  nsCOMPtr<nsIMdbFactory> factory;
  nsCOMPtr<nsIMdbEnv> env;
  nsCOMPtr<nsIMdbStore> store;
  mdb_scope scope = 0;
  mdb_kind kind = 0;
  mdb_column cols[kCols] = {};

  bool Init() {
    nsresult rv;
    nsCOMPtr<nsIMdbFactoryService> service = do_GetService(MORK_CONTRACTID, &rv);
    if (!service) return false;
    // The out parameter hands back a pointer that already carries a reference. dont_AddRef takes
    // that reference over; counting a second one would leak the object. The other methods here
    // follow the same pattern.
    nsIMdbFactory* f = nullptr;
    service->GetMdbFactory(&f);
    factory = dont_AddRef(f);
    nsIMdbEnv* e = nullptr;
    factory->MakeEnv(nullptr, &e);
    env = dont_AddRef(e);
    env->SetAutoClear(1);
    return env != nullptr;
  }
  // Needs store and env to be set. The tokens come from the store, so Create and Open each ask for
  // them again after replacing it.
  void Tokens() {
    store->StringToToken(env, "ns:msg:db:row:scope:msgs:all", &scope);
    store->StringToToken(env, "ns:msg:db:table:kind:msgs", &kind);
    for (int c = 0; c < kCols; ++c) store->StringToToken(env, kColNames[c], &cols[c]);
  }
  // Takes over the caller's reference and drives the thumb until it is done or broken. A null
  // thumb gives false, so a commit that returned none counts as failed. Any result but NS_OK is
  // turned into broken; otherwise a failing DoMore that sets neither flag would loop forever.
  bool Run(nsIMdbThumb* aThumb) {
    nsCOMPtr<nsIMdbThumb> holder = dont_AddRef(aThumb);
    mdb_bool done = 0, broken = 0;
    while (aThumb && !done && !broken)
      if (aThumb->DoMore(env, nullptr, nullptr, &done, &broken) != NS_OK) broken = 1;
    return aThumb && !broken;
  }
  // Fills a new store row by row and writes it with one compress commit at the end; true means
  // that commit ran through.
  bool Create(const std::string& aPath) {
    nsIMdbFile* file = nullptr;
    factory->CreateNewFile(env, nullptr, aPath.c_str(), &file);
    nsCOMPtr<nsIMdbFile> holder = dont_AddRef(file);
    mdbOpenPolicy policy = {};
    nsIMdbStore* s = nullptr;
    factory->CreateNewFileStore(env, nullptr, file, &policy, &s);
    store = dont_AddRef(s);
    if (!store) return false;
    Tokens();
    // ReadAll asks for the table by this same id, 1 in scope, so the two must agree.
    mdbOid toid = {scope, 1};
    nsIMdbTable* t = nullptr;
    store->NewTableWithOid(env, &toid, kind, 0, nullptr, &t);
    nsCOMPtr<nsIMdbTable> table = dont_AddRef(t);
    for (int r = 1; r <= kRows; ++r) {
      mdbOid oid = {scope, mdb_id(r)};
      nsIMdbRow* row = nullptr;
      store->NewRowWithOid(env, &oid, &row);
      for (int c = 0; c < kCols; ++c) {
        std::string v = CellValue(r, c, 0);
        // The yarn only points at v's bytes, with fill and size both set to their length, so v has
        // to stay alive until AddColumn returns.
        mdbYarn y = {v.data(), mdb_fill(v.size()), mdb_size(v.size()), 0, 0, nullptr};
        row->AddColumn(env, cols[c], &y);
      }
      table->AddRow(env, row);
      // row is a raw pointer, so its reference is given back by hand; otherwise 100000 of them
      // would stay held.
      row->Release();
    }
    nsIMdbThumb* thumb = nullptr;
    // The commit comes back as a thumb whose steps Run carries out, so main's timing of Create
    // includes them.
    store->CompressCommit(env, &thumb);
    return Run(thumb);
  }
  // Opens in two stages: the thumb does its work step by step, and once it is done
  // ThumbToOpenStore turns it into a store. A failure before that leaves the store member as it
  // was.
  bool Open(const std::string& aPath) {
    nsIMdbFile* file = nullptr;
    factory->OpenOldFile(env, nullptr, aPath.c_str(), 0, &file);
    nsCOMPtr<nsIMdbFile> holder = dont_AddRef(file);
    if (!file) return false;
    mdbOpenPolicy policy = {};
    nsIMdbThumb* thumb = nullptr;
    factory->OpenFileStore(env, nullptr, file, &policy, &thumb);
    // Run would release the thumb when it returns, but ThumbToOpenStore still needs it, so the
    // loop is written out here.
    nsCOMPtr<nsIMdbThumb> th = dont_AddRef(thumb);
    mdb_bool done = 0, broken = 0;
    while (thumb && !done && !broken)
      if (thumb->DoMore(env, nullptr, nullptr, &done, &broken) != NS_OK) broken = 1;
    if (!thumb || broken) return false;
    nsIMdbStore* s = nullptr;
    factory->ThumbToOpenStore(env, thumb, &s);
    store = dont_AddRef(s);
    if (!store) return false;
    Tokens();
    return true;
  }
  // Walks the table's cursor until it yields a null row and adds up the cell lengths. The callers
  // take a sum of 0 as a failed read.
  uint64_t ReadAll() {
    uint64_t bytes = 0;
    mdbOid toid = {scope, 1};
    nsIMdbTable* t = nullptr;
    store->GetTable(env, &toid, &t);
    nsCOMPtr<nsIMdbTable> table = dont_AddRef(t);
    nsIMdbTableRowCursor* c = nullptr;
    table->GetTableRowCursor(env, -1, &c);
    nsCOMPtr<nsIMdbTableRowCursor> cursor = dont_AddRef(c);
    for (;;) {
      nsIMdbRow* row = nullptr;
      mdb_pos pos = 0;
      cursor->NextRow(env, &row, &pos);
      if (!row) break;
      for (int col = 0; col < kCols; ++col) {
        // A fresh zeroed yarn per cell means that a call which leaves it untouched adds 0, not the
        // length of the cell before.
        mdbYarn y = {};
        row->AliasCellYarn(env, cols[col], &y);
        bytes += y.mYarn_Fill;
      }
      row->Release();
    }
    return bytes;
  }
};

// Ends the program on any other result. SQLITE_ROW and SQLITE_DONE pass because sqlite3_step
// reports success with them.
void Check(int aRc, sqlite3* aDb) {
  if (aRc != SQLITE_OK && aRc != SQLITE_DONE && aRc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(aDb));
    exit(1);
  }
}

sqlite3* SqliteOpen(const std::string& aPath) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(aPath.c_str(), &db), db);
  return db;
}

// Creates the table and fills it; the index on the first column is built
// afterwards and its time returned apart.
double SqliteCreate(const std::string& aPath) {
  // A file kept from an earlier run would already hold the table, and CREATE TABLE would fail.
  unlink(aPath.c_str());
  sqlite3* db = SqliteOpen(aPath);
  std::string ddl = "CREATE TABLE msgs(id INTEGER PRIMARY KEY";
  for (int c = 0; c < kCols; ++c) ddl += ", c" + std::to_string(c) + " TEXT";
  ddl += ")";
  Check(sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr), db);
  // One transaction spans all the inserts; without it each row would be committed on its own.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  std::string ins = "INSERT INTO msgs VALUES(?";
  for (int c = 0; c < kCols; ++c) ins += ",?";
  ins += ")";
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, ins.c_str(), -1, &st, nullptr), db);
  for (int r = 1; r <= kRows; ++r) {
    sqlite3_bind_int(st, 1, r);
    for (int c = 0; c < kCols; ++c) {
      std::string v = CellValue(r, c, 0);
      // Parameters count from 1 and the first is the id, so cell c goes to c + 2: c0 to 2, c19 to
      // 21. SQLITE_TRANSIENT makes SQLite copy the bytes, as v is gone before the step runs.
      sqlite3_bind_text(st, c + 2, v.data(), int(v.size()), SQLITE_TRANSIENT);
    }
    Check(sqlite3_step(st), db);
    // A stepped statement must be reset before it accepts new bindings.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  double t0 = Now();
  Check(sqlite3_exec(db, "CREATE INDEX msgid ON msgs(c0)", nullptr, nullptr, nullptr), db);
  double index = Now() - t0;
  sqlite3_close(db);
  return index;
}

uint64_t SqliteReadAll(const std::string& aPath) {
  sqlite3* db = SqliteOpen(aPath);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT * FROM msgs ORDER BY id", -1, &st, nullptr), db);
  uint64_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int c = 0; c < kCols; ++c) {
      // Result column 0 is the id, hence c + 1. The text is fetched first, so the byte count after
      // it is that of the text form.
      sqlite3_column_text(st, c + 1);
      bytes += uint64_t(sqlite3_column_bytes(st, c + 1));
    }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return bytes;
}

// Runs this program again as "<dir> <aMode>" in a fresh process and reads
// back the time of its work and the peak memory of that whole process.
void MeasuredInFreshProcess(const std::string& aDir, const char* aMode, double* aSeconds, long* aPeakKiB) {
  int fds[2];
  if (pipe(fds) != 0) exit(1);
  pid_t pid = fork();
  // The child makes the pipe its stdout and then replaces its image. It leaves by _exit so that
  // output buffered before the fork is not written twice; execl returns only if it failed.
  if (pid == 0) {
    close(fds[0]);
    if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(1);
    close(fds[1]);
    execl("/proc/self/exe", "storage_bench", aDir.c_str(), aMode, static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end still open, fscanf would wait forever on a child that died without
  // printing.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  int status = 0;
  if (!in || fscanf(in, "%lf %ld", aSeconds, aPeakKiB) != 2) {
    fprintf(stderr, "measurement child failed\n");
    exit(1);
  }
  fclose(in);
  waitpid(pid, &status, 0);
  // The numbers alone are not enough: a child whose read failed still prints them and tells of the
  // failure by its exit status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "measurement child failed\n");
    exit(1);
  }
}

// A ratio above 1 means Mork took longer: 1.5 s against 1.0 s prints 1.50.
void Line(const char* aWhat, double aMork, double aSqlite) {
  printf("%-40s mork %9.3f s   sqlite %9.3f s   ratio %6.2f\n", aWhat, aMork, aSqlite, aMork / aSqlite);
}

}  // namespace

// The first argument is the directory, the second a mode. The full run goes in a fixed order in
// which phases build on earlier ones: create, measured reads, finds, changes, append, compress. A
// missed goal is printed but does not change the exit code.
int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string morkPath = dir + "/bench-storage.mork";
  std::string sqlitePath = dir + "/bench-storage.sqlite";
  if (NS_FAILED(NS_InitXPCOMCore()) || NS_FAILED(NS_RegisterMorkModule())) return 1;
  // The measured children: print seconds and the process's peak in KiB.
  if (argc > 2 && (!strcmp(argv[2], "measure-mork-read") || !strcmp(argv[2], "measure-sqlite-read"))) {
    bool mork = !strcmp(argv[2], "measure-mork-read");
    Mork m;
    if (mork && !m.Init()) return 1;
    double t0 = Now();
    bool ok = mork ? m.Open(morkPath) && m.ReadAll() > 0 : SqliteReadAll(sqlitePath) > 0;
    double dt = Now() - t0;
    printf("%.6f %ld\n", dt, HighWaterKiB());
    // _exit does not flush stdio, so without this the result line would never reach the parent.
    fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  // "read": only open and read an existing file (for profiling).
  if (argc > 2 && !strcmp(argv[2], "read")) {
    Mork m;
    m.Init();
    double t0 = Now();
    bool ok = m.Open(morkPath) && m.ReadAll() > 0;
    printf("open and read: %.3f s, peak %.1f MB\n", Now() - t0, HighWaterKiB() / 1024.0);
    // The references must go before the shutdown below; the store goes ahead of the env and
    // factory it came from.
    m.store = nullptr;
    m.env = nullptr;
    m.factory = nullptr;
    NS_ShutdownXPCOMCore();
    return ok ? 0 : 1;
  }
  bool keep = argc > 2 && !strcmp(argv[2], "keep");
  {
    printf("storage engine vs SQLite: %d rows x %d cells\n", kRows, kCols);
    // The enclosing block ends this object's life before NS_ShutdownXPCOMCore runs.
    Mork mork;
    if (!mork.Init()) return 1;

    double t0 = Now();
    if (!mork.Create(morkPath)) return 1;
    double morkWrite = Now() - t0;
    // Comes after the time is taken, so letting the store go is not counted as writing.
    mork.store = nullptr;
    t0 = Now();
    double sqliteIndex = SqliteCreate(sqlitePath);
    double sqliteWrite = Now() - t0;
    Line("create and write (sqlite: with its index)", morkWrite, sqliteWrite);

    double morkRead = 0, sqliteRead = 0;
    long morkPeak = 0, sqlitePeak = 0;
    MeasuredInFreshProcess(dir, "measure-mork-read", &morkRead, &morkPeak);
    MeasuredInFreshProcess(dir, "measure-sqlite-read", &sqliteRead, &sqlitePeak);
    Line("open and read every row and cell", morkRead, sqliteRead);

    // This open is not timed. The finds, the changes and both commits that follow all work on this
    // one store.
    if (!mork.Open(morkPath)) return 1;
    const int kFinds = 1000;
    int found = 0;
    auto find = [&](int aFind) {
      // The step never wraps: find 999 reaches 97 * 999 = 96903, which is row 96904. So each find
      // has a row of its own.
      std::string v = CellValue(1 + (aFind * 97) % kRows, 0, 0);
      mdbYarn y = {v.data(), mdb_fill(v.size()), mdb_size(v.size()), 0, 0, nullptr};
      mdbOid oid;
      nsIMdbRow* row = nullptr;
      mork.store->FindRow(mork.env, mork.scope, mork.cols[0], &y, &oid, &row);
      if (row) {
        ++found;
        row->Release();
      }
    };
    // The first find builds the column's index; the ones after use it.
    t0 = Now();
    find(0);
    double morkFirstFind = Now() - t0;
    Line("first find by value (sqlite: CREATE INDEX)", morkFirstFind, sqliteIndex);
    t0 = Now();
    for (int i = 1; i < kFinds; ++i) find(i);
    double morkFind = Now() - t0;
    sqlite3* db = SqliteOpen(sqlitePath);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT id FROM msgs WHERE c0 = ?", -1, &st, nullptr), db);
    t0 = Now();
    for (int i = 1; i < kFinds; ++i) {
      std::string v = CellValue(1 + (i * 97) % kRows, 0, 0);
      sqlite3_bind_text(st, 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) ++found;
      sqlite3_reset(st);
    }
    double sqliteFind = Now() - t0;
    sqlite3_finalize(st);
    char what[64];
    snprintf(what, sizeof(what), "%d finds by value after the first", kFinds - 1);
    Line(what, morkFind, sqliteFind);
    // All 1000 Mork finds and 999 SQLite finds should hit, which makes 1999.
    if (found != 2 * kFinds - 1) printf("  (found %d of %d)\n", found, 2 * kFinds - 1);

    // Change 1% of the rows. The first change after the open builds the
    // index of atom bodies (so equal values share an atom): a one-time cost
    // reported apart, as the first find's index is.
    t0 = Now();
    double morkFirstChange = 0;
    for (int i = 0; i < kRows / 100; ++i) {
      // Gives ids 1, 101, 201 and so on up to 99901, the same rows the UPDATE loop changes.
      mdbOid oid = {mork.scope, mdb_id(1 + i * 100)};
      nsIMdbRow* row = nullptr;
      mork.store->GetRow(mork.env, &oid, &row);
      if (!row) continue;
      std::string v = CellValue(int(oid.mOid_Id), 6, 1);
      mdbYarn y = {v.data(), mdb_fill(v.size()), mdb_size(v.size()), 0, 0, nullptr};
      row->AddColumn(mork.env, mork.cols[6], &y);
      std::string s = CellValue(int(oid.mOid_Id), 1, 1);
      mdbYarn y2 = {s.data(), mdb_fill(s.size()), mdb_size(s.size()), 0, 0, nullptr};
      row->AddColumn(mork.env, mork.cols[1], &y2);
      row->Release();
      // Measured from the same start as morkChange, so it is a part of that figure and not an
      // addition to it.
      if (i == 0) morkFirstChange = Now() - t0;
    }
    double morkChange = Now() - t0;
    t0 = Now();
    nsIMdbThumb* thumb = nullptr;
    mork.store->SessionCommit(mork.env, &thumb);
    if (!mork.Run(thumb)) return 1;
    double morkAppend = Now() - t0;
    t0 = Now();
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    // st was finalized after the finds and is free for reuse. The parameters follow the SQL text:
    // 1 is c6, 2 is c1, 3 is the id.
    Check(sqlite3_prepare_v2(db, "UPDATE msgs SET c6 = ?, c1 = ? WHERE id = ?", -1, &st, nullptr), db);
    for (int i = 0; i < kRows / 100; ++i) {
      int id = 1 + i * 100;
      std::string v = CellValue(id, 6, 1), s = CellValue(id, 1, 1);
      sqlite3_bind_text(st, 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, s.data(), int(s.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, id);
      Check(sqlite3_step(st), db);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    double sqliteUpdate = Now() - t0;
    t0 = Now();
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    double sqliteCommit = Now() - t0;
    Line("change 1% of the rows (sqlite: UPDATEs)", morkChange, sqliteUpdate);
    printf("  of which the first change after open (atom index) %.3f s\n", morkFirstChange);
    Line("commit the 1% (appended group; COMMIT)", morkAppend, sqliteCommit);

    t0 = Now();
    thumb = nullptr;
    mork.store->CompressCommit(mork.env, &thumb);
    if (!mork.Run(thumb)) return 1;
    double morkCompress = Now() - t0;
    t0 = Now();
    // SQLite refuses VACUUM inside a transaction, so it has to come after the COMMIT.
    Check(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), db);
    double sqliteVacuum = Now() - t0;
    sqlite3_close(db);
    Line("compress commit (sqlite: VACUUM)", morkCompress, sqliteVacuum);

    uint64_t morkSize = FileSize(morkPath), sqliteSize = FileSize(sqlitePath);
    printf("file size                                mork %9.1f MB  sqlite %9.1f MB  ratio %6.2f\n",
           morkSize / 1e6, sqliteSize / 1e6, double(morkSize) / double(sqliteSize));
    printf("peak memory of open and read (process)   mork %9.1f MB  sqlite %9.1f MB  ratio %6.2f\n",
           morkPeak / 1024.0, sqlitePeak / 1024.0, double(morkPeak) / double(sqlitePeak ? sqlitePeak : 1));
    double readGoal = morkRead / sqliteRead;
    // An append of 0.05 s against a compress commit of 0.8 s gives 0.0625, which meets the goal of
    // 0.1.
    double appendGoal = morkAppend / morkCompress;
    // The peak is in KiB and the size in bytes, hence the factor: 90000 KiB is 92160000 bytes,
    // 2.30 times a file of 40000000 bytes.
    double memGoal = morkPeak * 1024.0 / double(morkSize);
    printf("goal: open+read within 2x of sqlite       %6.2fx  %s\n", readGoal, readGoal <= 2 ? "met" : "MISSED");
    printf("goal: 1%% append within 1/10 of a full commit %6.3f   %s\n", appendGoal,
           appendGoal <= 0.1 ? "met" : "MISSED");
    printf("goal: peak memory within 3x file size      %6.2fx  %s\n", memGoal, memGoal <= 3 ? "met" : "MISSED");
    mork.store = nullptr;
  }
  NS_ShutdownXPCOMCore();
  // A later run in "read" mode needs the Mork file that "keep" leaves behind.
  if (!keep) {
    unlink(morkPath.c_str());
    unlink(sqlitePath.c_str());
  }
  return 0;
}
