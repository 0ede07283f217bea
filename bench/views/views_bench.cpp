// Message lists over a seeded 100,000-message local folder (threads of 1 to
// 300 messages with References, 5,000 authors, some unread and flagged),
// its summary built once. In one run: open flat by date, open threaded by
// date, sort by subject and by author, expand all, 1,000 added headers;
// beside each the floor (the same fields read from the summary and
// std::sort) and Python's mailbox and email modules over the same mbox.
// Prints times, ratios and memory; goals: each step within 2x of its floor
// and ahead of the oracle, an added header under 1 ms, rows under 16 bytes
// each beyond the summary and its header cache.
//
//   views_bench [--keep]
#include "views_corpus.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDBView.h"
#include "nsIMsgFolder.h"
#include "nsIMsgThread.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"

namespace {

using viewsbench::AllHeaders;
using viewsbench::kMessages;
using viewsbench::MakeMbox;
using viewsbench::Time;

// Also the divisor for the cost of one added header, so the number of headers can change without
// touching the arithmetic.
const uint32_t kAdded = 1000;

struct Step {
  const char* name;
  // All in seconds. An oracle of 0 means there is no such figure, and the table then prints 0 for
  // its ratio.
  double view, floor, oracle;
};

// The floor of a text sort: every header's collation key, then std::sort.
double FloorTextSort(nsIMsgDatabase* aDb, bool aAuthor) {
  // The time includes reading every header and fetching its key, not just the sort.
  return Time([&] {
    std::vector<std::pair<std::string, nsMsgKey>> rows;
    for (auto& hdr : AllHeaders(aDb)) {
      uint8_t* key = nullptr;
      uint32_t len = 0;
      if (aAuthor) hdr->GetAuthorCollationKey(&key, &len);
      else hdr->GetSubjectCollationKey(&key, &len);
      nsMsgKey k = 0;
      hdr->GetMessageKey(&k);
      // The bytes are copied into the string, so the key can be freed right after. A null key
      // counts as empty whatever len says. The message key comes second and settles ties between
      // equal texts.
      rows.emplace_back(std::string(reinterpret_cast<char*>(key), key ? len : 0), k);
      NS_Free(key);
    }
    std::sort(rows.begin(), rows.end());
  });
}

int Run(const std::string& aDir, bool aKeep) {
  std::string mailDir = aDir + "/mail";
  mkdir(mailDir.c_str(), 0700);
  std::string mboxPath = mailDir + "/big";
  double makeSecs = Time([&] { std::ofstream(mboxPath, std::ios::binary) << MakeMbox(); });
  printf("mbox: %u messages written in %.2f s\n", kMessages, makeSecs);

  nsCOMPtr<nsIMsgFolder> root = viewsbench::LocalRoot(mailDir);
  // A null root leaves folder null too, so one test covers both.
  nsCOMPtr<nsIMsgFolder> folder = root ? viewsbench::ChildNamed(root, "big") : nullptr;
  if (!folder) {
    fprintf(stderr, "views_bench: no folder\n");
    return 1;
  }
  nsCOMPtr<nsIMsgDatabase> db;
  double buildSecs = Time([&] { db = viewsbench::BuildSummary(folder); });
  if (!db) {
    fprintf(stderr, "views_bench: no summary\n");
    return 1;
  }
  printf("summary built once in %.2f s\n", buildSecs);

  // The order of the push_back calls below is fixed, because the oracle's figures are filled in
  // later by index.
  std::vector<Step> steps;
  // Taken with the summary already open, so the difference to rssFlat leaves out the summary's own
  // memory.
  long rssBefore = bench::StatusKB("VmRSS");
  auto open = [&](nsMsgViewFlagsTypeValue aFlags, int32_t* aCount) {
    nsCOMPtr<nsIMsgDBView> view = do_CreateInstance(NS_MSGDBVIEW_CONTRACTID_PREFIX "threaded");
    view->Open(folder, nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, aFlags, aCount);
    return view;
  };

  int32_t flatRows = 0;
  nsCOMPtr<nsIMsgDBView> flat;
  double flatSecs = Time([&] { flat = open(0, &flatRows); });
  // Read before the floor runs, whose vector of rows would otherwise be counted as memory of the
  // view.
  long rssFlat = bench::StatusKB("VmRSS");
  double flatFloor = Time([&] {
    std::vector<std::pair<uint32_t, nsMsgKey>> rows;
    for (auto& hdr : AllHeaders(db)) {
      uint32_t date = 0;
      nsMsgKey key = 0;
      hdr->GetDateInSeconds(&date);
      hdr->GetMessageKey(&key);
      // Date first and key second, so messages of the same second sort by key.
      rows.emplace_back(date, key);
    }
    std::sort(rows.begin(), rows.end());
  });
  steps.push_back({"open flat by date", flatSecs, flatFloor, 0});

  // Sorts the view that is already open: this one starts from date order, the author sort after it
  // from subject order.
  double subjectSecs = Time([&] { flat->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending); });
  steps.push_back({"sort by subject", subjectSecs, FloorTextSort(db, false), 0});
  double authorSecs = Time([&] { flat->Sort(nsMsgViewSortType::byAuthor, nsMsgViewSortOrder::ascending); });
  steps.push_back({"sort by author", authorSecs, FloorTextSort(db, true), 0});
  // Closed and released before the next steps, so no flat view is left listening while the
  // threaded view or the first batch of added headers is timed.
  flat->Close();
  flat = nullptr;

  int32_t threadRows = 0;
  nsCOMPtr<nsIMsgDBView> threaded;
  double threadedSecs = Time([&] { threaded = open(nsMsgViewFlagsType::kThreadedDisplay, &threadRows); });
  double threadedFloor = Time([&] {
    std::vector<std::pair<uint32_t, nsMsgKey>> rows;
    nsCOMPtr<nsISimpleEnumerator> e;
    db->EnumerateThreads(getter_AddRefs(e));
    PRBool more2 = PR_FALSE;
    while (e && NS_SUCCEEDED(e->HasMoreElements(&more2)) && more2) {
      nsCOMPtr<nsISupports> item;
      e->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIMsgThread> thread = do_QueryInterface(item);
      if (!thread) continue;
      uint32_t date = 0;
      nsMsgKey key = 0;
      thread->GetNewestMsgDate(&date);
      // A thread becomes one row from its newest date and the key of its first child. The other
      // messages are not read, as in a list of collapsed threads.
      thread->GetChildKeyAt(0, &key);
      rows.emplace_back(date, key);
    }
    std::sort(rows.begin(), rows.end());
  });
  steps.push_back({"open threaded by date", threadedSecs, threadedFloor, 0});

  double expandSecs = Time([&] { threaded->DoCommand(nsMsgViewCommandType::expandAll); });
  int32_t expandedRows = 0;
  nsCOMPtr<nsITreeView> tv = do_QueryInterface(threaded);
  tv->GetRowCount(&expandedRows);
  double expandFloor = Time([&] {
    std::vector<nsMsgKey> keys;
    nsCOMPtr<nsISimpleEnumerator> e;
    db->EnumerateThreads(getter_AddRefs(e));
    PRBool more2 = PR_FALSE;
    while (e && NS_SUCCEEDED(e->HasMoreElements(&more2)) && more2) {
      nsCOMPtr<nsISupports> item;
      e->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIMsgThread> thread = do_QueryInterface(item);
      // Stays 0 when the item is no thread, so the loop below never touches a null pointer.
      uint32_t n = 0;
      if (thread) thread->GetNumChildren(&n);
      for (uint32_t i = 0; i < n; i++) {
        nsCOMPtr<nsIMsgDBHdr> hdr;
        thread->GetChildHdrAt(int32_t(i), getter_AddRefs(hdr));
        nsMsgKey key = 0;
        // Flags and parent are read and then dropped. Their reading is part of the cost the floor
        // stands for, though only the key is kept.
        uint32_t flags = 0;
        nsMsgKey parent = 0;
        if (hdr) {
          hdr->GetMessageKey(&key);
          hdr->GetFlags(&flags);
          hdr->GetThreadParent(&parent);
        }
        keys.push_back(key);
      }
    }
  });
  steps.push_back({"expand all", expandSecs, expandFloor, 0});
  threaded->Close();
  threaded = nullptr;

  // Added headers: the summary's own cost alone, then with a flat view
  // sorted by date listening.
  auto add = [&](nsMsgKey aFirst) {
    // Both batches run this same code and differ in their first key and in whether a view is open,
    // so the difference of their times is the view's share.
    return Time([&] {
      for (uint32_t i = 0; i < kAdded; i++) {
        nsCOMPtr<nsIMsgDBHdr> hdr;
        db->CreateNewHdr(aFirst + i, getter_AddRefs(hdr));
        hdr->SetSubject("added");
        hdr->SetAuthor("Added <added@bench>");
        // The product is reduced before the base is added, which spreads the dates out of order
        // within 2,000,000 seconds: i = 1 gives an offset of 7919, i = 253 gives 2,003,507 -
        // 2,000,000 = 3507. The cast to PRTime comes before the factor of 1,000,000, since
        // microseconds would overflow 32 bits.
        hdr->SetDate(PRTime(1735689600 + i * 7919 % 2000000) * 1000000);
        std::string id = "added" + std::to_string(aFirst + i) + "@bench";
        hdr->SetMessageId(id.c_str());
        db->AddNewHdrToDB(hdr, PR_TRUE);
      }
    });
  };
  // Runs with no view open. The two first keys lie far more than 1,000 apart, so the batches share
  // neither keys nor message ids.
  double addFloor = add(0x70000000);
  // Opening the view stays outside the timed batch. It also writes flatRows anew, and that is the
  // count printed beside afterAdd.
  flat = open(0, &flatRows);
  double addSecs = add(0x78000000);
  int32_t afterAdd = 0;
  nsCOMPtr<nsITreeView> ftv = do_QueryInterface(flat);
  ftv->GetRowCount(&afterAdd);
  steps.push_back({"1000 added headers", addSecs, addFloor, 0});
  flat->Close();
  flat = nullptr;

  // The oracle over the same mbox.
  std::string cmd = "/usr/bin/python3 " + std::string(TW_SOURCE_DIR) + "/bench/views/views_oracle.py '" + mboxPath + "'";
  double parse = 0, pyDate = 0, pyThreads = 0, pySubject = 0, pyAuthor = 0;
  // If the script cannot run or prints nothing, the figures stay 0 and the run goes on without an
  // oracle.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    int roots = 0;
    if (fscanf(p, "%lf %lf %lf %lf %lf %d", &parse, &pyDate, &pyThreads, &pySubject, &pyAuthor, &roots) != 6)
      parse = 0;
    pclose(p);
  }
  // The opens include the time to parse the mailbox, because the oracle has to read it first. The
  // sorts and the expansion work on messages already parsed and leave it out.
  steps[0].oracle = parse + pyDate;
  steps[1].oracle = pySubject;
  steps[2].oracle = pyAuthor;
  steps[3].oracle = parse + pyThreads;
  steps[4].oracle = pyThreads;

  printf("rows: flat %d, threads %d, expanded %d, flat after adding %d\n", flatRows, threadRows, expandedRows,
         afterAdd);
  printf("%-24s %10s %10s %8s %10s %8s\n", "step", "view s", "floor s", "x floor", "oracle s", "x oracle");
  bool ok = true;
  for (const auto& s : steps) {
    // A floor too short to measure gives 0 instead of a division by zero.
    double ratio = s.floor > 0 ? s.view / s.floor : 0;
    double vsOracle = s.oracle > 0 ? s.view / s.oracle : 0;
    printf("%-24s %10.4f %10.4f %8.2f %10.4f %8.2f\n", s.name, s.view, s.floor, ratio, s.oracle, vsOracle);
    if (ratio > 2) ok = false;
  }
  // Seconds for the batch become milliseconds for one header: 0.5 s with the view and 0.3 s
  // without leave 0.2 s over 1,000 headers, or 0.2 ms each.
  double perAdd = (addSecs - addFloor) / kAdded * 1000;
  printf("added header in the view: %.4f ms beyond the summary's own %.4f ms (goal < 1 ms)%s\n", perAdd,
         addFloor / kAdded * 1000, perAdd < 1 ? "" : "  MISSED");
  // The readings are in KB: a growth of 3,000 KB over 100,000 rows is 30.72 bytes a row. No rows
  // gives 0.
  double bytesPerRow = flatRows ? double(rssFlat - rssBefore) * 1024 / flatRows : 0;
  printf("memory: flat view of %d rows %.1f bytes a row beyond the open summary (RSS, header cache of 8192 "
         "included; goal < 16 plus the cache); peak %ld KB\n",
         flatRows, bytesPerRow, bench::StatusKB("VmHWM"));
  printf("goal of 2x the floor: %s\n", ok ? "met" : "MISSED (see x floor)");
  // The summary is released before the root folder is shut down, and the files are removed only
  // after that.
  db = nullptr;
  root->Shutdown(PR_TRUE);
  if (!aKeep) {
    unlink(mboxPath.c_str());
    // The summary lies beside the mailbox under the same name with .msf added, so it needs an
    // unlink of its own.
    unlink((mboxPath + ".msf").c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return viewsbench::Main(argc, argv, "/tmp/views-bench-XXXXXX", Run); }
