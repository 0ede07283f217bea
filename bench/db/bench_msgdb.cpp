// Builds a summary of 100,000 threaded headers, commits it, reopens it cold
// and enumerates headers and threads, marks all read and commits; prints
// each time, the file size and peak memory, and the engine's own open and
// row walk of the same file for comparison.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include "mdb.h"
#include "nsComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgThread.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"

using Clock = std::chrono::steady_clock;

// main takes one folder summary through its whole life in a scratch directory: filled through the
// database interface, committed, reopened, enumerated and marked read. Between stages the database
// is force-closed and its pointer dropped, so each reopening starts from the file with a new
// instance. EngineOpenAndWalk reads that same file through the mdb interfaces alone, which gives
// the floor that the database layer's time is divided by. The times come from Since on a steady
// clock, and the exit status depends on whether the last enumeration saw every header.
static double Since(Clock::time_point aStart) {
  return std::chrono::duration<double>(Clock::now() - aStart).count();
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark for the whole process, so the figure
// printed at the end covers the build, the engine walks and the enumerations together.
static long PeakRssKB() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The second field of statm is the resident page count, turned into kilobytes by the page size:
// with 4096-byte pages, 1000 pages give 4000. Unlike the peak it can fall again, so main can
// subtract two readings. A file that can't be read or parsed gives 0.
static long CurrentRssKB() {
  FILE* f = fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static const uint32_t kCount = 100000;

// Engine only: open the store and walk the messages table reading the
// cells the database layer reads for an enumeration.
static double EngineOpenAndWalk(const std::string& aPath, uint32_t* aRows) {
  // The clock starts before the factory is fetched, so the result includes setting up the engine
  // as well as reading the file.
  auto start = Clock::now();
  nsCOMPtr<nsIMdbFactoryService> svc = do_GetService(MORK_CONTRACTID);
  nsCOMPtr<nsIMdbFactory> factory;
  svc->GetMdbFactory(getter_AddRefs(factory));
  nsCOMPtr<nsIMdbEnv> env;
  factory->MakeEnv(nullptr, getter_AddRefs(env));
  nsCOMPtr<nsIMdbFile> file;
  factory->OpenOldFile(env, nullptr, aPath.c_str(), false, getter_AddRefs(file));
  mdbOpenPolicy policy{};
  nsCOMPtr<nsIMdbThumb> thumb;
  factory->OpenFileStore(env, nullptr, file, &policy, getter_AddRefs(thumb));
  mdb_count total, current;
  mdb_bool done = false, broken = false;
  // Opening proceeds in steps; the loop ends when the thumb reports done or broken, or when a step
  // fails. The store is taken from the thumb only after that.
  while (!done && !broken && NS_SUCCEEDED(thumb->DoMore(env, &total, &current, &done, &broken))) {
  }
  nsCOMPtr<nsIMdbStore> store;
  factory->ThumbToOpenStore(env, thumb, getter_AddRefs(store));
  mdb_token scope, flagsCol, dateCol, subjectCol, threadCol;
  // Names are turned into tokens once, before the walk, so no string lookup is counted against
  // each row.
  store->StringToToken(env, "ns:msg:db:row:scope:msgs:all", &scope);
  store->StringToToken(env, "flags", &flagsCol);
  store->StringToToken(env, "date", &dateCol);
  store->StringToToken(env, "subject", &subjectCol);
  store->StringToToken(env, "msgThreadId", &threadCol);
  mdbOid oid{scope, 1};
  nsCOMPtr<nsIMdbTable> table;
  store->GetTable(env, &oid, getter_AddRefs(table));
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  // Position -1 lies before the first row, so the first NextRow yields row 0.
  table->GetTableRowCursor(env, -1, getter_AddRefs(cursor));
  uint32_t rows = 0;
  size_t bytes = 0;
  for (;;) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos;
    cursor->NextRow(env, getter_AddRefs(row), &pos);
    if (!row) break;
    for (mdb_token col : {flagsCol, dateCol, subjectCol, threadCol}) {
      // The yarn is cleared for each cell, so a cell that fills nothing in adds 0 to the byte
      // count.
      mdbYarn y{};
      row->AliasCellYarn(env, col, &y);
      bytes += y.mYarn_Fill;
    }
    rows++;
  }
  *aRows = rows;
  (void)bytes;
  return Since(start);
}

int main(int argc, char** argv) {
  // The modules must be registered before any contract ID is used, since both the engine factory
  // and the database are created by contract ID.
  if (NS_FAILED(NS_InitXPCOMCore()) || NS_FAILED(NS_RegisterMorkModule()) || NS_FAILED(NS_RegisterMsgDBModule()))
    return 1;
  char tmpl[] = "/tmp/tw-msgdb-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  std::string folderPath = std::string(dir) + "/Inbox";
  std::string summaryPath = folderPath + ".msf";
  fclose(fopen(folderPath.c_str(), "w"));
  nsCOMPtr<nsILocalFile> folder;
  NS_NewNativeLocalFile(nsCString(folderPath.c_str()), true, getter_AddRefs(folder));
  // Read after startup, so that the growth up to rssBuilt leaves out the libraries and registered
  // modules.
  long rssBefore = CurrentRssKB();

  // Build: threads of 1 to 12 messages, replies naming their ancestors.
  auto start = Clock::now();
  nsCOMPtr<nsIMsgDatabase> db = do_CreateInstance(NS_IMAPDB_CONTRACTID);
  db->Open(folder, true, false);
  // The fixed seed makes thread sizes and parents the same on every run, so figures from different
  // runs describe the same data.
  std::mt19937 rng(12345);
  uint32_t key = 1, threads = 0;
  while (key <= kCount) {
    // Sizes run from 1 to 12 and average 6.5, which gives roughly 15,400 threads. The inner loop
    // tests the key as well, so the last thread is cut short at kCount.
    uint32_t size = 1 + rng() % 12;
    std::vector<std::string> ids;
    std::string topic = "Topic number " + std::to_string(threads++) + " about something";
    for (uint32_t i = 0; i < size && key <= kCount; i++, key++) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      db->CreateNewHdr(key, getter_AddRefs(hdr));
      std::string id = "<" + std::to_string(key) + ".bench@example.org>";
      hdr->SetMessageId(id.c_str());
      hdr->SetSubject(topic.c_str());
      hdr->SetAuthor("Some Body <somebody@example.org>");
      hdr->SetRecipients("list@example.org");
      // Messages are one minute apart. The seconds stay within 32 bits (at most 1,206,000,000) and
      // are widened to PRTime before being multiplied into microseconds.
      hdr->SetDate(PRTime(1200000000 + key * 60) * 1000000);
      hdr->SetMessageSize(2000 + key % 5000);
      hdr->SetLineCount(40);
      std::string refs;
      if (!ids.empty()) {
        size_t parent = rng() % ids.size();
        // References hold at most five ids, the parent last: parent 7 gives ids 3 to 7, parent 2
        // gives ids 0 to 2.
        size_t first = parent >= 4 ? parent - 4 : 0;
        for (size_t r = first; r <= parent; r++) refs += ids[r] + " ";
      }
      hdr->SetReferences(refs.c_str());
      hdr->SetFlags(ids.empty() ? 0 : 0x10);
      db->AddNewHdrToDB(hdr, true);
      ids.push_back(id);
    }
  }
  double buildTime = Since(start);
  long rssBuilt = CurrentRssKB();

  start = Clock::now();
  db->Commit(nsMsgDBCommitType::kCompressCommit);
  double commitTime = Since(start);
  // The database is closed and released before stat, so the size is that of the finished file.
  db->ForceClosed();
  db = nullptr;
  struct stat st;
  stat(summaryPath.c_str(), &st);

  // Cold reopen through the database and enumerate every header; the
  // engine's own open and walk of the same file alternate with it, best of
  // three each, so page cache and heap state favour neither.
  uint32_t engineRows = 0;
  // The starting values are larger than any real time, so the first round always replaces them.
  double engineTime = 1e9, openTime = 1e9, enumTime = 1e9;
  uint32_t seen = 0;
  nsresult rv = NS_OK;
  PRBool more = false;
  for (int round = 0; round < 3; round++) {
    // Nothing is open in the first round. The later ones close the previous round's database, and
    // the last one stays open for the thread and mark-read timings below.
    if (db) {
      db->ForceClosed();
      db = nullptr;
    }
    engineTime = std::min(engineTime, EngineOpenAndWalk(summaryPath, &engineRows));
    start = Clock::now();
    db = do_CreateInstance(NS_IMAPDB_CONTRACTID);
    rv = db->Open(folder, false, false);
    double thisOpen = Since(start);
    seen = 0;
    nsCOMPtr<nsISimpleEnumerator> hdrs;
    db->EnumerateMessages(getter_AddRefs(hdrs));
    while (NS_SUCCEEDED(hdrs->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      hdrs->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
      uint32_t flags;
      PRTime date;
      nsMsgKey thread;
      char* subject = nullptr;
      hdr->GetFlags(&flags);
      hdr->GetDate(&date);
      hdr->GetThreadId(&thread);
      hdr->GetSubject(&subject);
      // GetSubject hands over a string the caller must free, so this release is part of the time
      // for each header.
      NS_Free(subject);
      seen++;
    }
    hdrs = nullptr;
    double thisTotal = Since(start);
    // Both times are replaced together, so they come from the same round and their sum is the best
    // total. Taking each minimum separately could print a total that no round reached.
    if (thisTotal < enumTime + openTime) {
      openTime = thisOpen;
      enumTime = thisTotal - thisOpen;
    }
  }

  start = Clock::now();
  nsCOMPtr<nsISimpleEnumerator> threadEnum;
  db->EnumerateThreads(getter_AddRefs(threadEnum));
  uint32_t threadCount = 0, childCount = 0;
  while (NS_SUCCEEDED(threadEnum->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    threadEnum->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgThread> thread = do_QueryInterface(item);
    uint32_t n = 0;
    thread->GetNumChildren(&n);
    childCount += n;
    threadCount++;
  }
  // Releasing the enumerator counts towards the thread time, as it does in the header loop above.
  threadEnum = nullptr;
  double threadTime = Since(start);

  start = Clock::now();
  nsMsgKeyArray marked;
  db->MarkAllRead(&marked);
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  double markTime = Since(start);
  db->ForceClosed();
  db = nullptr;
  struct stat st2;
  stat(summaryPath.c_str(), &st2);

  printf("headers %u in %u threads (open result 0x%08x)\n", seen, threadCount, unsigned(rv));
  printf("build (add and thread)      %8.3f s\n", buildTime);
  printf("commit (compress)           %8.3f s\n", commitTime);
  printf("summary size                %8.1f MB (%.0f bytes a header)\n", st.st_size / 1048576.0,
         double(st.st_size) / kCount);
  printf("reopen cold                 %8.3f s\n", openTime);
  printf("reopen + enumerate headers  %8.3f s\n", enumTime + openTime);
  printf("engine open + row walk      %8.3f s (%u rows)  ratio %.2fx\n", engineTime, engineRows,
         (enumTime + openTime) / engineTime);
  printf("enumerate threads           %8.3f s (%u children)\n", threadTime, childCount);
  printf("mark all read + commit      %8.3f s (%zu marked, file %.1f MB)\n", markTime, marked.size(),
         st2.st_size / 1048576.0);
  printf("memory after build          %8.0f bytes a header\n", double(rssBuilt - rssBefore) * 1024 / kCount);
  printf("peak resident               %8ld KB (%.0f bytes a header)\n", PeakRssKB(),
         double(PeakRssKB()) * 1024 / kCount);
  // Any command-line argument keeps the files. Both are unlinked before rmdir, which removes only
  // an empty directory.
  if (argc < 2) {
    unlink(summaryPath.c_str());
    unlink(folderPath.c_str());
    rmdir(dir);
  }
  NS_ShutdownXPCOMCore();
  return seen == kCount ? 0 : 1;
}
