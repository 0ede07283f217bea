// Searches and the views built on them over the message-list benchmarks'
// 100,000-message folder, its summary built once. In one run: quick
// searches "subject contains" and "from contains" through the search
// session (bare, and with the quick-search view listening) beside a plain
// loop of the offline matcher over the same headers, with the longest
// slice; the grouped view by date and by author beside the threaded open;
// a cross-folder saved search over 10 folders of 10,000 with warm caches
// (time from opening the view to its cached rows). Prints times, ratios,
// memory and each goal beside its figure: the session within 1.2x of the
// loop, no slice over 250 ms, grouped opens within 2x of the threaded
// one, cached rows within 50 ms.
//
//   views_search_bench [--keep]
#include "views_corpus.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBView.h"
#include "nsISupportsArray.h"
#include "nsMsgSearchAdapter.h"
#include "nsMsgSearchCore.h"

namespace {

using bench::Clock;
using bench::Since;
using viewsbench::Time;

// The ten folders hold 10 x 10,000 = 100,000 messages together, as many as the single big folder,
// so the saved search covers a corpus of the same size.
const uint32_t kFolders = 10;
const uint32_t kPerFolder = 10000;

// Notes the end of a search and, when asked, the moment OnNewSearch
// reaches it (registered after the view, so the view has its cached rows).
class Watch final : public nsIMsgSearchNotify {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr*, nsIMsgFolder*) override {
    // Only the number of hits matters here. Run compares it with the hits of the plain matcher
    // loop.
    hits++;
    return NS_OK;
  }
  NS_IMETHOD OnSearchDone(nsresult aStatus) override {
    // This flag is what ends the event loop in RunSearch. Nothing sets it back to false, so a
    // Watch serves one search and each run makes a new one.
    done = true;
    status = aStatus;
    return NS_OK;
  }
  NS_IMETHOD OnNewSearch() override {
    // The time is taken before the row count is asked for, so the cost of GetRowCount stays out of
    // the time to the cached rows.
    newSearchAt = Clock::now();
    if (tree) tree->GetRowCount(&rowsAtNewSearch);
    return NS_OK;
  }
  uint32_t hits = 0;
  bool done = false;
  nsresult status = NS_OK;
  Clock::time_point newSearchAt;
  // Set only for the saved search, and before its search starts. In the quick searches it stays
  // null and OnNewSearch records the time alone.
  nsCOMPtr<nsITreeView> tree;
  int32_t rowsAtNewSearch = 0;

 private:
  // Private because the object is reference counted: the last Release deletes it, so it must live
  // on the heap in an nsCOMPtr and never on the stack.
  ~Watch() = default;
};
NS_IMPL_ISUPPORTS(Watch, nsIMsgSearchNotify)

struct Condition {
  // A label for the printed table and the goal lines. The search itself uses just attrib and text.
  const char* name;
  nsMsgSearchAttribValue attrib;
  const char* text;
};

// Creates the term through the session but does not add it there. SessionOver appends it to the
// session, while MatcherLoop puts it in an array of its own, so both sides of the comparison match
// by the same condition.
nsCOMPtr<nsIMsgSearchTerm> MakeTerm(nsIMsgSearchSession* aSession, const Condition& aCond) {
  nsCOMPtr<nsIMsgSearchTerm> term;
  aSession->CreateTerm(getter_AddRefs(term));
  term->SetAttrib(aCond.attrib);
  term->SetOp(nsMsgSearchOp::Contains);
  nsCOMPtr<nsIMsgSearchValue> value;
  term->GetValue(getter_AddRefs(value));
  // The value carries an attribute of its own beside the term's. Both come from aCond and have to
  // agree.
  value->SetAttrib(aCond.attrib);
  value->SetStr(NS_ConvertUTF8toUTF16(aCond.text));
  term->SetValue(value);
  term->SetBooleanAnd(PR_TRUE);
  return term;
}

struct SearchRun {
  double secs = 0;
  double worstSlice = 0;  // the longest event (one timer tick) or Search itself
  uint32_t hits = 0;
  // Not filled by RunSearch: the saved-search runs store here the rows the view already had when
  // OnNewSearch came. It stays 0 for the quick searches.
  int32_t rows = 0;
  Clock::time_point start;
  Watch* watch = nullptr;
};

// Runs aSession's search to its end; each event of the loop is one slice.
SearchRun RunSearch(nsIMsgSearchSession* aSession, Watch* aWatch) {
  // aWatch must already be registered with aSession and not have been used before. Otherwise the
  // loop below either never sees done or ends at once with old hits.
  SearchRun run;
  run.start = Clock::now();
  auto sliceStart = run.start;
  // If the search cannot start, no OnSearchDone is waited for and the result keeps its zeros.
  if (NS_FAILED(aSession->Search(nullptr))) return run;
  // Search itself counts as the first slice, since it holds up the thread just as an event does.
  // With 0.01 s in Search and events of 0.03 s and 0.02 s, worstSlice ends as 0.03 and secs as
  // about 0.06.
  run.worstSlice = Since(sliceStart);
  while (!aWatch->done) {
    sliceStart = Clock::now();
    // PR_TRUE lets the call wait for an event when none is pending, so a slice includes the wait
    // before its event as well as the work in it.
    NS_ProcessNextEvent(nullptr, PR_TRUE);
    run.worstSlice = std::max(run.worstSlice, Since(sliceStart));
  }
  run.secs = Since(run.start);
  run.hits = aWatch->hits;
  return run;
}

nsCOMPtr<nsIMsgSearchSession> SessionOver(const std::vector<nsCOMPtr<nsIMsgFolder>>& aScopes, const Condition& aCond,
                                          Watch* aWatch, nsIMsgDBView* aView) {
  nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID);
  if (!session) return session;
  session->AppendTerm(MakeTerm(session, aCond));
  // One scope for each folder: a quick search passes a single folder, the saved search all ten
  // parts.
  for (const auto& f : aScopes) session->AddScopeTerm(nsMsgSearchScope::offlineMail, f);
  // A null aView gives a null notify, so the bare run registers the watch alone and skips both
  // view steps.
  nsCOMPtr<nsIMsgSearchNotify> notify = do_QueryInterface(aView);
  if (notify) session->RegisterListener(notify);
  // The watch comes after the view. In the other order, OnNewSearch would read the row count
  // before the view had dealt with the same call.
  session->RegisterListener(aWatch);
  if (aView) aView->SetSearchSession(session);
  return session;
}

// The floor: every header of the summary through the offline matcher, the
// terms' tree built once, as a caller with the summary open would.
double MatcherLoop(nsIMsgFolder* aFolder, nsIMsgDatabase* aDb, const Condition& aCond, uint32_t* aHits) {
  // This session never searches. It is needed only to create the term.
  nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID);
  nsCOMPtr<nsISupportsArray> terms;
  NS_NewISupportsArray(getter_AddRefs(terms));
  terms->AppendElement(MakeTerm(session, aCond));
  *aHits = 0;
  // The session and the term are made before the clock starts, so the time covers the walk over
  // the headers, the building of the tree and the matching.
  return Time([&] {
    nsCString charset;
    aFolder->GetCharset(charset);
    // Declared outside the loop and passed by address to each match, so the tree made for the
    // first header serves the rest. Inside the loop it would be built again for every message.
    std::unique_ptr<nsMsgSearchExprNode> tree;
    nsCOMPtr<nsISimpleEnumerator> e;
    aDb->EnumerateMessages(getter_AddRefs(e));
    PRBool more = PR_FALSE;
    while (e && NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      e->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
      if (!hdr) continue;
      // Lives for one pass of the loop, so what it holds belongs to this header and is gone before
      // the next.
      nsMsgSearchHdrCache cache(hdr);
      PRBool match = PR_FALSE;
      nsMsgSearchOfflineMail::MatchHdrForSearch(hdr, terms, charset.get(), nullptr, aDb, &tree, &match);
      if (match) ++*aHits;
    }
  });
}

// A figure equal to the limit counts as met: 1.20 against 1.2 passes, 1.25 prints MISSED. A NaN
// compares false and is therefore missed too.
bool Goal(const char* aLine, double aFigure, double aLimit) {
  bool met = aFigure <= aLimit;
  printf("%-58s %10.4f  goal <= %-8g %s\n", aLine, aFigure, aLimit, met ? "met" : "MISSED");
  return met;
}

// Works in stages that lean on each other: write the mailboxes, build the summaries, run the quick
// searches, the opens and the saved search, then print the goals together. A folder or summary
// that cannot be made ends the run with 1.
int Run(const std::string& aDir, bool aKeep) {
  std::string mailDir = aDir + "/mail";
  mkdir(mailDir.c_str(), 0700);
  std::string bigPath = mailDir + "/big";
  double makeSecs = Time([&] {
    std::ofstream(bigPath, std::ios::binary) << viewsbench::MakeMbox();
    // Every part gets a seed and a third argument of its own, so the folders differ: part0 takes
    // kSeed + 1 and 100000, part9 takes kSeed + 10 and 1000000. Each stream is a temporary, closed
    // at the end of its statement.
    for (uint32_t i = 0; i < kFolders; i++)
      std::ofstream(mailDir + "/part" + std::to_string(i), std::ios::binary)
          << viewsbench::MakeMbox(kPerFolder, viewsbench::kSeed + 1 + i, 100000 * (i + 1));
  });
  printf("mbox: %u messages and %u folders of %u written in %.2f s\n", viewsbench::kMessages, kFolders, kPerFolder,
         makeSecs);
  // The mailboxes are on disk before the root folder is made over them. A null root leaves folder
  // null and a null folder leaves db null, so the single test of db below catches a failure at any
  // of these steps.
  nsCOMPtr<nsIMsgFolder> root = viewsbench::LocalRoot(mailDir);
  nsCOMPtr<nsIMsgFolder> folder = root ? viewsbench::ChildNamed(root, "big") : nullptr;
  nsCOMPtr<nsIMsgDatabase> db;
  double buildSecs = Time([&] { db = folder ? viewsbench::BuildSummary(folder) : nullptr; });
  if (!db) {
    fprintf(stderr, "views_search_bench: no summary\n");
    return 1;
  }
  printf("summary built once in %.2f s\n", buildSecs);
  bool ok = true;

  // Quick searches.
  static const Condition kConditions[] = {{"subject contains \"budget\"", nsMsgSearchAttrib::Subject, "budget"},
                                          {"from contains \"Author 12\"", nsMsgSearchAttrib::Sender, "Author 12"}};
  printf("\n%-28s %8s %10s %10s %8s %10s %8s %10s\n", "quick search", "hits", "loop s", "session s", "x loop",
         "+view s", "x loop", "slice s");
  // Gathers the longest slice of the quick searches and, further down, of both saved-search runs,
  // for one goal at the end.
  double worstSlice = 0;
  std::vector<std::pair<std::string, double>> ratios;
  for (const auto& cond : kConditions) {
    uint32_t loopHits = 0;
    double loopSecs = MatcherLoop(folder, db, cond, &loopHits);
    nsCOMPtr<Watch> bare = new Watch();
    nsCOMPtr<nsIMsgSearchSession> s1 = SessionOver({folder}, cond, bare, nullptr);
    SearchRun bareRun = RunSearch(s1, bare);
    nsCOMPtr<nsIMsgDBView> view = do_CreateInstance(NS_MSGDBVIEW_CONTRACTID_PREFIX "quicksearch");
    int32_t count = 0;
    // The view is opened before its search runs, and outside RunSearch, so the time with the view
    // holds the search and the handling of its hits but not the open.
    view->Open(folder, nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0, &count);
    nsCOMPtr<Watch> withView = new Watch();
    nsCOMPtr<nsIMsgSearchSession> s2 = SessionOver({folder}, cond, withView, view);
    SearchRun viewRun = RunSearch(s2, withView);
    int32_t rows = 0;
    nsCOMPtr<nsITreeView> tv = do_QueryInterface(view);
    // The rows have to be read before Close, while the view still has its list.
    tv->GetRowCount(&rows);
    view->Close();
    worstSlice = std::max({worstSlice, bareRun.worstSlice, viewRun.worstSlice});
    printf("%-28s %8u %10.4f %10.4f %8.2f %10.4f %8.2f %10.4f\n", cond.name, loopHits, loopSecs, bareRun.secs,
           bareRun.secs / loopSecs, viewRun.secs, viewRun.secs / loopSecs,
           std::max(bareRun.worstSlice, viewRun.worstSlice));
    // The times can be compared only if all three found the same messages. A difference is printed
    // but does not stop the run.
    if (bareRun.hits != loopHits || uint32_t(rows) != loopHits)
      printf("  hits differ: session %u, view rows %d, loop %u\n", bareRun.hits, rows, loopHits);
    ratios.emplace_back(std::string(cond.name) + ": session / loop", bareRun.secs / loopSecs);
    ratios.emplace_back(std::string(cond.name) + ": session+view / loop", viewRun.secs / loopSecs);
  }
  long rssSearch = bench::StatusKB("VmRSS");

  std::vector<nsCOMPtr<nsIMsgFolder>> parts;
  std::string scopeUris;
  for (uint32_t i = 0; i < kFolders; i++) {
    nsCOMPtr<nsIMsgFolder> part = viewsbench::ChildNamed(root, "part" + std::to_string(i));
    if (!part || !viewsbench::BuildSummary(part)) {
      fprintf(stderr, "views_search_bench: no summary of part%u\n", i);
      return 1;
    }
    nsCString uri;
    part->GetURI(uri);
    // The bar goes between the addresses and not before the first: three folders give "a|b|c".
    scopeUris += (scopeUris.empty() ? "" : "|") + std::string(uri.get());
    parts.push_back(part);
  }
  // Grouped opens against the threaded one, on the whole corpus and on one
  // folder of 10,000. A date-grouped open puts every message of the corpus
  // (all older than two weeks) in one group.
  auto open = [&](nsIMsgFolder* aFolder, const char* aType, nsMsgViewSortTypeValue aSort,
                  nsMsgViewFlagsTypeValue aFlags, int32_t* aRows) {
    // Declared outside the timed lambda so that the view outlives it. Creating and opening the
    // view is timed, closing it is not.
    nsCOMPtr<nsIMsgDBView> view;
    double secs = Time([&] {
      nsCString contract(NS_MSGDBVIEW_CONTRACTID_PREFIX);
      contract.Append(aType);
      view = do_CreateInstance(contract.get());
      view->Open(aFolder, aSort, nsMsgViewSortOrder::ascending, aFlags, aRows);
    });
    view->Close();
    return secs;
  };
  const nsMsgViewFlagsTypeValue threadedFlags = nsMsgViewFlagsType::kThreadedDisplay;
  // Grouping is added to threaded display and does not replace it.
  const nsMsgViewFlagsTypeValue grouped = threadedFlags | nsMsgViewFlagsType::kGroupBySort;
  struct Open {
    const char* name;
    nsIMsgFolder* folder;
    const char* type;
    nsMsgViewSortTypeValue sort;
    nsMsgViewFlagsTypeValue flags;
    int32_t rows = 0;
    double secs = 0;
  };
  // The order matters: entries 0 and 2 are the threaded opens the others are measured against, and
  // both the loop below and the goals pick entries by index.
  Open opens[] = {{"threaded by date, 100,000", folder, "threaded", nsMsgViewSortType::byDate, threadedFlags},
                  {"grouped by author, 100,000", folder, "group", nsMsgViewSortType::byAuthor, grouped},
                  {"threaded by date, 10,000", parts[0], "threaded", nsMsgViewSortType::byDate, threadedFlags},
                  {"grouped by author, 10,000", parts[0], "group", nsMsgViewSortType::byAuthor, grouped},
                  {"grouped by date, 10,000", parts[0], "group", nsMsgViewSortType::byDate, grouped},
                  {"grouped by date, 100,000", folder, "group", nsMsgViewSortType::byDate, grouped}};
  printf("\n%-28s %8s %10s %8s\n", "open", "rows", "s", "x thread");
  for (size_t i = 0; i < sizeof opens / sizeof *opens; i++) {
    Open& o = opens[i];
    o.secs = open(o.folder, o.type, o.sort, o.flags, &o.rows);
    // Entries 1 and 5 are divided by entry 0, and entries 3 and 4 by entry 2, so each is held
    // against the threaded open of its own folder. Entries 0 and 2 are divided by themselves and
    // print 1.00. Each reference runs before the entries that need it.
    double threaded = opens[i < 2 || i == 5 ? 0 : 2].secs;
    printf("%-28s %8d %10.4f %8.2f\n", o.name, o.rows, o.secs, o.secs / threaded);
  }
  long rssGroup = bench::StatusKB("VmRSS");

  // The saved search over 10 folders: a first search fills the caches,
  // the second shows them at once and refreshes them.
  nsCOMPtr<nsIMsgFolder> saved;
  root->AddSubfolder(NS_LITERAL_STRING("saved"), getter_AddRefs(saved));
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> vdb;
  if (saved) {
    // The folder is marked virtual before its database is first asked for. If AddSubfolder gave no
    // folder, info stays null and the test below ends the run.
    saved->SetFlag(nsMsgFolderFlags::Virtual);
    saved->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(vdb));
  }
  if (!info) {
    fprintf(stderr, "views_search_bench: no virtual folder\n");
    return 1;
  }
  info->SetCharPtrProperty("searchFolderUri", scopeUris.c_str());
  // Says the same as kConditions[0], from which the session of the saved search is built. Change
  // both together, or the stored search and the one that runs will differ.
  info->SetCharPtrProperty("searchStr", "AND (subject,contains,budget)");
  const Condition& savedCond = kConditions[0];
  auto xfvf = [&](SearchRun* aRun, double* aToCached) {
    // The clock starts before the view exists, so the time to the cached rows takes in creating
    // it, opening it and setting up the session.
    auto start = Clock::now();
    nsCOMPtr<nsIMsgDBView> view = do_CreateInstance(NS_MSGDBVIEW_CONTRACTID_PREFIX "xfvf");
    int32_t count = 0;
    view->Open(saved, nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0, &count);
    nsCOMPtr<Watch> watch = new Watch();
    watch->tree = do_QueryInterface(view);
    nsCOMPtr<nsIMsgSearchSession> session = SessionOver(parts, savedCond, watch, view);
    *aRun = RunSearch(session, watch);
    *aToCached = std::chrono::duration<double>(watch->newSearchAt - start).count();
    // The rows shown from the caches, as against the count returned below, which is read after the
    // search has finished.
    aRun->rows = watch->rowsAtNewSearch;
    int32_t rows = 0;
    watch->tree->GetRowCount(&rows);
    // Closed at the end of each run, so the second one starts with a new view and finds its rows
    // through the caches alone.
    view->Close();
    return rows;
  };
  SearchRun cold, warm;
  double coldCached = 0, warmCached = 0;
  int32_t coldRows = xfvf(&cold, &coldCached);
  int32_t warmRows = xfvf(&warm, &warmCached);
  worstSlice = std::max({worstSlice, cold.worstSlice, warm.worstSlice});
  printf("\n%-28s %8s %10s %10s %10s %10s\n", "saved search, 10 folders", "cached", "to cached", "rows", "search s",
         "slice s");
  printf("%-28s %8d %10.4f %10d %10.4f %10.4f\n", "first (no caches)", cold.rows, coldCached, coldRows, cold.secs,
         cold.worstSlice);
  printf("%-28s %8d %10.4f %10d %10.4f %10.4f\n", "second (warm caches)", warm.rows, warmCached, warmRows,
         warm.secs, warm.worstSlice);

  printf("\nmemory: RSS %ld KB after the searches, %ld KB after the grouped opens; peak %ld KB\n", rssSearch,
         rssGroup, bench::StatusKB("VmHWM"));
  printf("\n");
  // With &= Goal is called even when ok is already false, so every line is printed. With && the
  // first miss would silence the rest.
  for (const auto& [name, ratio] : ratios) ok &= Goal(name.c_str(), ratio, 1.2);
  ok &= Goal("longest slice, s", worstSlice, 0.25);
  ok &= Goal("grouped by author / threaded, 100,000", opens[1].secs / opens[0].secs, 2);
  ok &= Goal("grouped by author / threaded, 10,000", opens[3].secs / opens[2].secs, 2);
  ok &= Goal("grouped by date / threaded, 10,000", opens[4].secs / opens[2].secs, 2);
  ok &= Goal("grouped by date / threaded, 100,000", opens[5].secs / opens[0].secs, 2);
  ok = false;
  ok &= Goal("saved search: open to cached rows (warm), s", warmCached, 0.05);
  printf("goals: %s\n", ok ? "all met" : "some MISSED");

  // Both databases are let go before the root folder is shut down, so no reference from here
  // outlives it.
  db = nullptr;
  vdb = nullptr;
  root->Shutdown(PR_TRUE);
  if (!aKeep) {
    std::string rm = "rm -rf '" + mailDir + "'";
    if (system(rm.c_str()) != 0) return 1;
  }
  // A missed goal does not change the result. Only a failed setup or cleanup returns 1.
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return viewsbench::Main(argc, argv, "/tmp/views-search-bench-XXXXXX", Run); }
