// Completion over 100,000 realistic cards in the personal book: the
// keystrokes "j", "jo", "joh", "john", "john s" (each given the results of
// the one before) and fresh two-letter lookups, milliseconds until the
// listener hears, beside SQLite FTS5 prefix queries ordered by popularity
// and a plain Python scan of the same six fields, all in the same run.
// Goals: a fresh lookup at most 0.25x the Python scan; narrowing at or under
// SQLite FTS; peak memory under 2x the book file.
//
//   autocomplete_bench [FRESH-LOOKUPS]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/BenchUtil.h"
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbDirectory.h"
#include "nsIAbLDIFService.h"
#include "nsIAbManager.h"
#include "nsIAddrDatabase.h"
#include "nsIAutoComplete.h"
#include "nsILocalFile.h"
#include "nsIRDFService.h"
#include "nsISupportsArray.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Draws cards from a seeded generator, writes them as LDIF and as tab-separated text, imports the
// LDIF into a book and times a completion session on it. The same cards then go into an FTS5 table
// in memory, and Python reads the tab-separated file; both are given the same fresh texts, and
// FTS5 the keystrokes too. The order matters for memory: the peak is read after the session's
// lookups and before SQLite loads anything, since both run in this process. Only the Python scan
// runs in another one.
const int kCards = 100000;
const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule, NS_RegisterAddressBookModule,
                                      NS_RegisterMimeCodecModule};
// Jonas and John both answer to "j" and "jo", and "joh" leaves only John, so the keystrokes really
// narrow the result. Smith is the one last name that "john s" can go on to.
const char* kFirst[] = {"Anna", "Bernd", "Carla", "Dmitri", "Elena", "Farid", "Grete", "Hiro", "Ines", "Jonas",
                        "John", "Kofi", "Lena", "Marek", "Nadia", "Oskar", "Priya", "Rosa", "Sven", "Tomoko"};
const char* kLast[] = {"Albrecht", "Brennan", "Castillo", "Dubois", "Eriksen", "Fischer", "Gallo", "Hansen",
                       "Ivanova", "Jansen", "Kowalski", "Lindqvist", "Moreau", "Nakamura", "Smith", "Petrov"};

struct Card {
  std::string nick, display, first, last, email, second;
  int popularity;
};

// Makes four draws from the shared generator. An extra draw, or a change in their order, alters
// this card and every one after it.
Card MakeCard(int i, bench::Rng& rng) {
  Card c;
  c.first = kFirst[rng.Below(20)];
  c.last = std::string(kLast[rng.Below(16)]) + std::to_string(rng.Below(500));
  c.display = c.first + " " + c.last;
  // One card in seven has a nickname: card 14 takes the first three letters and 14 % 13 = 1, for
  // example "Ann1".
  c.nick = i % 7 ? "" : c.first.substr(0, 3) + std::to_string(i % 13);
  c.email = c.first + "." + c.last + std::to_string(i) + "@example.com";
  for (char& ch : c.email) ch = char(tolower(static_cast<unsigned char>(ch)));
  c.second = i % 3 ? "" : "x" + std::to_string(i) + "@home.example.net";
  c.popularity = int(rng.Below(10));
  return c;
}

std::vector<Card> MakeCards() {
  // The fixed seed gives every run the same 100,000 cards, so times from different runs can be
  // compared.
  bench::Rng rng{424242};
  std::vector<Card> cards;
  cards.reserve(kCards);
  for (int i = 0; i < kCards; i++) cards.push_back(MakeCard(i, rng));
  return cards;
}

// Keeps the results and notes the moment they arrive. The callers read both fields straight after
// OnStartLookup returns, so they count on the session calling the listener before that.
class Listener final : public nsIAutoCompleteListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStatus(const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnAutoComplete(nsIAutoCompleteResults* aResults, int32_t) override {
    // The owning pointer keeps the results alive after the callback, so they can be counted and
    // passed on to the next keystroke.
    results = aResults;
    heard = bench::Clock::now();
    return NS_OK;
  }
  nsCOMPtr<nsIAutoCompleteResults> results;
  bench::Clock::time_point heard;

 private:
  // Private because the object is reference counted: Release deletes it, and nobody can put one on
  // the stack or delete it directly.
  ~Listener() = default;
};
NS_IMPL_ISUPPORTS(Listener, nsIAutoCompleteListener)

uint32_t Count(nsIAutoCompleteResults* aResults) {
  nsCOMPtr<nsISupportsArray> items;
  uint32_t n = 0;
  // Null results, a failed call and a missing list all count as 0 items.
  if (aResults && NS_SUCCEEDED(aResults->GetItems(getter_AddRefs(items))) && items) items->Count(&n);
  return n;
}

// A seed of its own keeps these texts independent of the cards. There are 26 * 26 = 676 possible
// pairs, so a text can come up more than once.
std::vector<std::string> FreshTexts(int aCount) {
  bench::Rng rng{777};
  std::vector<std::string> out;
  for (int i = 0; i < aCount; i++) {
    std::string t;
    t += char('a' + rng.Below(26));
    t += char('a' + rng.Below(26));
    out.push_back(t);
  }
  return out;
}

// Each entry has to extend the one before, because main hands every lookup the results of the
// previous key.
const char* kKeys[] = {"j", "jo", "joh", "john", "john s"};

// Takes a copy, so sorting leaves the caller's order alone. An empty list gives 0; for an even
// count it is the upper of the two middle values, such as index 100 of 200.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int fresh = argc > 1 ? atoi(argv[1]) : 200;
  // The process id in the name keeps runs at the same time out of each other's files.
  std::string dir = "/tmp/autocomplete-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::vector<Card> cards = MakeCards();
  // The book is filled through the LDIF import, as a user would bring it in.
  std::string ldif = dir + "/cards.ldif", tsv = dir + "/cards.tsv";
  {
    std::ofstream l(ldif, std::ios::binary), t(tsv, std::ios::binary);
    for (const Card& c : cards) {
      l << "dn: cn=" << c.display << ",mail=" << c.email << "\nobjectclass: person\ncn: " << c.display
        << "\ngivenName: " << c.first << "\nsn: " << c.last << "\nmail: " << c.email << "\n";
      // An empty nickname or second address gets no line at all. The blank line written below ends
      // the record.
      if (!c.nick.empty()) l << "xdivovidnickname: " << c.nick << "\n";
      if (!c.second.empty()) l << "divovidsecondemail: " << c.second << "\n";
      l << "\n";
      // Here empty fields are written too, so each column keeps its place: the Python scan takes
      // the first six by position.
      t << c.nick << "\t" << c.display << "\t" << c.first << "\t" << c.last << "\t" << c.email << "\t" << c.second
        << "\t" << c.popularity << "\n";
    }
  }
  TW_SetProductModules(kModules, 3);
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  options.mAppDir = TW_BIN_DIR;
  if (NS_FAILED(TW_InitPlatform(options))) return 1;
  {
    nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
    nsCOMPtr<nsIAbDirectory> root, book;
    manager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root));
    nsCOMPtr<nsISimpleEnumerator> books;
    if (root) root->GetChildNodes(getter_AddRefs(books));
    manager->GetDirectory(nsCString("divo-abmdbdirectory://abook.mab"), getter_AddRefs(book));
    nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(book);
    nsCOMPtr<nsIAddrDatabase> db;
    if (mdb) mdb->GetDatabase(getter_AddRefs(db));
    nsCOMPtr<nsIAbLDIFService> service = do_GetService(NS_ABLDIFSERVICE_CONTRACTID);
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(ldif.c_str()), PR_TRUE, getter_AddRefs(file));
    auto start = bench::Clock::now();
    // A missing manager aside, a gap anywhere in the chain from book to database leaves db null,
    // so this one test covers it. The clock has already started, so the time printed is that of
    // the import alone.
    if (!db || !service || NS_FAILED(service->ImportLDIFFile(db, file, PR_FALSE, nullptr))) {
      fprintf(stderr, "autocomplete_bench: the import failed\n");
      return 1;
    }
    printf("book: %d cards imported from LDIF in %.1f s, file %.1f MB\n", kCards, bench::Since(start),
           double(std::filesystem::file_size(dir + "/abook.mab")) / (1 << 20));
  }
  double bookMB = double(std::filesystem::file_size(dir + "/abook.mab")) / (1 << 20);
  // The high-water mark never falls, so it already contains the peak of the import. The later
  // difference counts only what the lookups need beyond that.
  long before = bench::StatusKB("VmHWM");
  nsCOMPtr<nsIAutoCompleteSession> session = do_CreateInstance("@zoduvid.ezu/autocompleteSession;1?type=addrbook");
  std::vector<double> keyMs;
  nsCOMPtr<nsIAutoCompleteResults> previous;
  // Every key gets a fresh listener, so a time or a result can't be left over from the key before.
  // The first key has no previous results and is a full search.
  for (const char* key : kKeys) {
    nsRefPtr<Listener> l = new Listener();
    nsString text = NS_ConvertUTF8toUTF16(key);
    auto start = bench::Clock::now();
    session->OnStartLookup(text.get(), previous, l);
    // Measured up to the callback, not up to the return of OnStartLookup. Counting the items for
    // the printed line comes after it.
    keyMs.push_back(std::chrono::duration<double, std::milli>(l->heard - start).count());
    printf("  %-7s %8.1f ms  %u items\n", key, keyMs.back(), Count(l->results));
    previous = l->results;
  }
  std::vector<std::string> texts = FreshTexts(fresh);
  std::vector<double> freshMs;
  for (const std::string& t : texts) {
    nsRefPtr<Listener> l = new Listener();
    nsString text = NS_ConvertUTF8toUTF16(t.c_str());
    auto start = bench::Clock::now();
    // Null previous results make each of these a search from the start, not a narrowing.
    session->OnStartLookup(text.get(), nullptr, l);
    freshMs.push_back(std::chrono::duration<double, std::milli>(l->heard - start).count());
  }
  long peak = bench::StatusKB("VmHWM");
  // The session is let go while the platform it came from is still running.
  session = nullptr;
  TW_ShutdownPlatform();

  // SQLite FTS5 over the same six fields, prefix queries by popularity.
  sqlite3* sql = nullptr;
  sqlite3_open(":memory:", &sql);
  // The popularity is stored but not indexed: it can order the matches without being matched
  // itself.
  sqlite3_exec(sql, "CREATE VIRTUAL TABLE c USING fts5(nick, display, first, last, email, second, pop UNINDEXED)",
               nullptr, nullptr, nullptr);
  // One transaction around all inserts saves starting and ending one for each of the 100,000
  // cards.
  sqlite3_exec(sql, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(sql, "INSERT INTO c VALUES (?,?,?,?,?,?,?)", -1, &ins, nullptr);
  for (const Card& c : cards) {
    const std::string* f[] = {&c.nick, &c.display, &c.first, &c.last, &c.email, &c.second};
    for (int k = 0; k < 6; k++) sqlite3_bind_text(ins, k + 1, f[k]->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 7, c.popularity);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
  // Turns a text into an FTS5 prefix query: "jo" becomes "jo"*, and "john s" becomes "john"* AND
  // "s"*. It splits at the first space only, which is enough for kKeys.
  auto ftsQuery = [&](const std::string& aText) {
    std::string q;
    size_t space = aText.find(' ');
    if (space == std::string::npos)
      q = "\"" + aText + "\"*";
    else
      q = "\"" + aText.substr(0, space) + "\"* AND \"" + aText.substr(space + 1) + "\"*";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(sql, "SELECT email FROM c WHERE c MATCH ? ORDER BY pop DESC", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, q.c_str(), -1, SQLITE_TRANSIENT);
    // The clock starts after the statement is prepared and bound, so only finding, ordering and
    // fetching the rows is timed.
    auto start = bench::Clock::now();
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) n++;
    double ms = bench::Since(start) * 1000;
    sqlite3_finalize(st);
    return ms;
  };
  std::vector<double> ftsKeys, ftsFresh;
  for (const char* key : kKeys) ftsKeys.push_back(ftsQuery(key));
  for (const std::string& t : texts) ftsFresh.push_back(ftsQuery(t));
  sqlite3_close(sql);

  // A plain Python scan of the six fields.
  std::string words;
  // Each text ends in a comma, so splitting leaves an empty last piece, which the script drops.
  for (const std::string& t : texts) words += t + ",";
  // Reading the file and lower-casing the fields happen before the script's clock starts. The
  // total is divided by the number of texts, so the one number printed is milliseconds per lookup.
  std::string cmd =
      "/usr/bin/python3 -c 'import sys,time\n"
      "rows=[l.rstrip(\"\\n\").split(\"\\t\") for l in open(sys.argv[1])]\n"
      "rows=[[f.lower() for f in r[:6]] for r in rows]\n"
      "ts=[t for t in sys.argv[2].split(\",\") if t]\n"
      "s=time.perf_counter()\n"
      "for t in ts:\n"
      "  m=[r for r in rows if any(f.startswith(t) for f in r)]\n"
      "print((time.perf_counter()-s)*1000/len(ts))' '" +
      tsv + "' '" + words + "'";
  double pyMs = 0;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (fscanf(p, "%lf", &pyMs) != 1) pyMs = 0;
    pclose(p);
  }

  // Skips the first key, which had no earlier results to narrow. The same is done for SQLite, so
  // both maxima cover the same four texts.
  double narrowMax = *std::max_element(keyMs.begin() + 1, keyMs.end());
  double ftsNarrowMax = *std::max_element(ftsKeys.begin() + 1, ftsKeys.end());
  printf("fresh two-letter lookups (%d): median %.1f ms; SQLite FTS5 median %.2f ms; Python scan %.1f ms a lookup\n",
         fresh, Median(freshMs), Median(ftsFresh), pyMs);
  // With a Python scan of 40 ms, a fresh lookup may take up to 10 ms.
  printf("fresh lookup / Python scan: %.2fx (goal at most 0.25x): %s\n", Median(freshMs) / pyMs,
         Median(freshMs) <= 0.25 * pyMs ? "met" : "missed");
  printf("narrowing (jo .. john s): slowest %.2f ms; SQLite FTS5 slowest %.2f ms (goal at or under): %s\n", narrowMax,
         ftsNarrowMax, narrowMax <= ftsNarrowMax ? "met" : "missed");
  // Both marks are in KB, so dividing by 1024 gives MB: 10,240 KB of growth counts as 10.0 MB.
  double peakMB = double(peak - before) / 1024;
  printf("memory of the lookups: %.1f MB beside a %.1f MB book (goal under 2x): %s\n", peakMB, bookMB,
         peakMB < 2 * bookMB ? "met" : "missed");
  std::filesystem::remove_all(dir);
  return 0;
}
