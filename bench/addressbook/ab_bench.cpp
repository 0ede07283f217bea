// A book of 10,000 realistic cards and 50 lists against SQLite holding the
// same cards. Each measured phase runs in a fresh process (this program run
// again with the phase's name), so caches and peaks are its own; the
// enumerate and look-up phases three times each, the median counting:
//   open cold and enumerate reading ten properties a card;
//   1,000 look-ups by address (mixed case, half absent);
//   1,000 added cards, then 1,000 deletions, each committed as an edit is.
//
//   addressbook_bench [DIR]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIAddrDatabase.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsMorkModule.h"
#include "nsXPCOMInit.h"

namespace {

// Builds one address book file and one SQLite file from the same generated cards, then times the
// same work on each. The parent writes both files and shuts the platform down; RunPhase then
// starts this program again for each phase, and Child does the work and prints one result line for
// RunPhase to read. The processes share nothing but the files in the directory and that line.
// Cards are computed again from their index wherever they are needed. The build has to come first,
// and the edit phases after the read phases, because they alter both files.
const int kCards = 10000;
const int kLists = 50;
const int kLookups = 1000;
const int kEdits = 1000;
const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule, NS_RegisterAddressBookModule};
const char* kFirst[] = {"Anna", "Bernd", "Carla", "Dmitri", "Elena", "Farid", "Grete", "Hiro", "Ines", "Jonas",
                        "Kofi", "Lena", "Marek", "Nadia", "Oskar", "Priya", "Quentin", "Rosa", "Sven", "Tomoko"};
const char* kLast[] = {"Albrecht", "Brennan", "Castillo", "Dubois", "Eriksen", "Fischer", "Gallo", "Hansen",
                       "Ivanova", "Jansen", "Kowalski", "Lindqvist", "Moreau", "Nakamura", "Okafor", "Petrov"};
const char* kDomains[] = {"example.com", "mail.example.org", "uni.example.edu", "firma.example.de"};
const char* kCities[] = {"Hamburg", "Lyon", "Osaka", "Toronto", "Porto", "Bergen", "Gdansk"};

struct CardData {
  std::string first, last, display, nick, email, second, work, home, cell, street, city, zip, company, dept, notes;
};

// A pure function of the index: every process that calls it with the same i gets the same card. So
// the look-up keys can be worked out in a child without reading either file, and both sides hold
// equal text.
CardData MakeCard(int i) {
  CardData c;
  c.first = kFirst[i % 20];
  // 20 first names times 16 last names give 320 pairs; from there on a number keeps the names
  // distinct. Card 325 takes first name 5 and last name (325 / 20) % 16 = 0 with 325 / 320 = 1
  // added, which gives "Farid Albrecht1".
  c.last = std::string(kLast[(i / 20) % 16]) + (i >= 320 ? std::to_string(i / 320) : "");
  c.display = c.first + " " + c.last;
  // Here and below, a remainder decides which cards leave a field empty: one card in seven has a
  // nickname, one in three a second address, four in five a company.
  c.nick = i % 7 ? "" : c.first.substr(0, 3);
  c.email = c.first + "." + c.last + std::to_string(i) + "@" + kDomains[i % 4];
  c.second = i % 3 ? "" : c.last + std::to_string(i) + "@home.example.net";
  c.work = "+49 40 " + std::to_string(100000 + i * 37 % 900000);
  c.home = i % 2 ? "+49 40 " + std::to_string(200000 + i * 53 % 800000) : "";
  c.cell = i % 4 ? "" : "+49 170 " + std::to_string(3000000 + i);
  c.street = std::to_string(1 + i % 200) + " Harbour Street";
  c.city = kCities[i % 7];
  c.zip = std::to_string(10000 + i % 89999);
  c.company = i % 5 ? "Example Trading " + std::to_string(i % 40) : "";
  c.dept = i % 5 ? "Sales" : "";
  c.notes = i % 10 ? "" : "Met at the fair in " + c.city + "; prefers calls in the morning.";
  return c;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The kernel's peak figure covers the whole life of the process and never falls, so a phase can
// only have its own peak in its own process. Gives -1 when the file can't be opened or has no such
// line.
long HighWaterKiB() {
  FILE* f = fopen("/proc/self/status", "r");
  long kib = -1;
  char line[256];
  while (f && kib < 0 && fgets(line, sizeof line, f))
    if (!strncmp(line, "VmHWM:", 6)) kib = strtol(line + 6, nullptr, 10);
  if (f) fclose(f);
  return kib;
}

// A file that can't be examined counts as 0 bytes.
uint64_t FileSize(const std::string& aPath) {
  struct stat st;
  return stat(aPath.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

nsString W(const std::string& aText) { return NS_ConvertUTF8toUTF16(aText.c_str()); }

std::string LookupAddress(int i) {
  // Half present (primary or second address, case changed), half absent.
  int n = (i * 7919) % kCards;
  // 7919 shares no factor with 10,000, so the look-ups that use a stored card each pick a
  // different one, scattered over the book instead of in file order.
  CardData c = MakeCard(n);
  // Odd i gives an address no card has. Even i takes the primary address, but every fourth i takes
  // the second one if the card has it: i = 12 gives card 95028 % 10000 = 5028, which divides by 3
  // and so has a second address.
  std::string a = i % 2 ? "nobody" + std::to_string(i) + "@absent.example" : (i % 4 == 0 && !c.second.empty() ? c.second : c.email);
  // Changes the case of every third character, so a look-up only succeeds if case is ignored:
  // "Albrecht0@" becomes "AlbRecHt0@". The cast is there because toupper is undefined for negative
  // char values.
  for (size_t k = 0; k < a.size(); k += 3) a[k] = char(toupper(static_cast<unsigned char>(a[k])));
  return a;
}

// ---- the address book ------------------------------------------------------

bool StartPlatform(const std::string& aProfile) {
  TW_SetProductModules(kModules, 2);
  nsPlatformInitOptions options;
  options.mProfileDir = aProfile;
  options.mAppDir = TW_BIN_DIR;
  if (NS_FAILED(TW_InitPlatform(options))) return false;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // The file name here, the one in Book()'s address, the one BuildMork writes and the one main
  // measures have to stay the same, or the phases open a different book from the one that was
  // built.
  prefs->SetCharPref("ldap_2.servers.bench.filename", "bench.mab");
  prefs->SetIntPref("ldap_2.servers.bench.dirType", 2);
  return true;
}

// Returns null when the manager is missing or hands back no directory. The result code isn't
// looked at, so callers must test the pointer.
nsCOMPtr<nsIAbDirectory> Book() {
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  nsCOMPtr<nsIAbDirectory> book;
  if (manager) manager->GetDirectory(nsCString("divo-abmdbdirectory://bench.mab"), getter_AddRefs(book));
  return book;
}

void Fill(nsIAbCard* aCard, const CardData& c) {
  aCard->SetFirstName(W(c.first));
  aCard->SetLastName(W(c.last));
  aCard->SetDisplayName(W(c.display));
  aCard->SetNickName(W(c.nick));
  aCard->SetPrimaryEmail(W(c.email));
  aCard->SetSecondEmail(W(c.second));
  aCard->SetWorkPhone(W(c.work));
  aCard->SetHomePhone(W(c.home));
  aCard->SetCellularNumber(W(c.cell));
  aCard->SetWorkAddress(W(c.street));
  aCard->SetWorkCity(W(c.city));
  aCard->SetWorkZipCode(W(c.zip));
  aCard->SetCompany(W(c.company));
  aCard->SetDepartment(W(c.dept));
  aCard->SetNotes(W(c.notes));
  // A fixed time rather than the clock, so the cards don't differ from run to run. The SQLite
  // table has no column for it.
  aCard->SetLastModifiedDate(1700000000);
}

// Fills the book through the database interface, not through the directory's AddCard that EditMork
// measures. Any failed step returns false, which ends the whole benchmark.
bool BuildMork(const std::string& aProfile) {
  nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString((aProfile + "/bench.mab").c_str()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIAddrDatabase> db;
  if (!service || NS_FAILED(service->Open(file, PR_TRUE, PR_FALSE, getter_AddRefs(db))) || !db) return false;
  for (int i = 0; i < kCards; i++) {
    nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
    Fill(card, MakeCard(i));
    if (NS_FAILED(db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr))) return false;
  }
  for (int l = 0; l < kLists; l++) {
    nsCOMPtr<nsIAbDirectory> list = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
    list->SetIsMailList(PR_TRUE);
    list->SetDirName(W("List " + std::to_string(l)));
    nsCOMPtr<nsIMutableArray> members;
    list->GetAddressLists(getter_AddRefs(members));
    for (int m = 0; m < 20; m++) {
      nsCOMPtr<nsIAbCard> member = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
      // A member carries nothing but the primary address of an existing card. The same formula
      // picks the members in BuildSqlite; change both together. List 2, member 3 is card 2 * 131 +
      // 3 * 17 = 313. The largest value is 49 * 131 + 19 * 17 = 6742, so the remainder doesn't
      // wrap with these constants.
      member->SetPrimaryEmail(W(MakeCard((l * 131 + m * 17) % kCards).email));
      members->AppendElement(member, PR_FALSE);
    }
    if (NS_FAILED(db->CreateMailListAndAddToDB(list, PR_FALSE, nullptr))) return false;
  }
  // Closed only after the last list is in. From here on the file is measured by main and opened by
  // other processes, so nothing may be left in this one.
  db->Close(PR_TRUE);
  db->ForceClosed();
  return true;
}

// Opening the book is part of the measured time, since Child starts its clock before this call.
bool EnumerateMork(long* aCount) {
  nsCOMPtr<nsIAbDirectory> book = Book();
  nsCOMPtr<nsISimpleEnumerator> cards;
  if (!book || NS_FAILED(book->GetChildCards(getter_AddRefs(cards)))) return false;
  PRBool more = PR_FALSE;
  long bytes = 0, n = 0;
  nsString v;
  while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    cards->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIAbCard> c = do_QueryInterface(item);
    // An element that isn't a card fails the phase instead of being skipped, so the count can't
    // come out short unnoticed.
    if (!c) return false;
    // The ten properties have to match the ten columns EnumerateSqlite selects. Adding up the
    // lengths makes use of each value that is read.
    c->GetFirstName(v); bytes += v.size();
    c->GetLastName(v); bytes += v.size();
    c->GetDisplayName(v); bytes += v.size();
    c->GetNickName(v); bytes += v.size();
    c->GetPrimaryEmail(v); bytes += v.size();
    c->GetSecondEmail(v); bytes += v.size();
    c->GetWorkPhone(v); bytes += v.size();
    c->GetHomePhone(v); bytes += v.size();
    c->GetCompany(v); bytes += v.size();
    c->GetNotes(v); bytes += v.size();
    n++;
  }
  *aCount = n;
  // The lengths only serve as a check that something was read: an empty book fails the phase.
  return bytes > 0;
}

bool LookupMork(long* aFound) {
  // The address look-up belongs to a more specific interface, hence the query. A null Book() stays
  // null through it and is caught below.
  nsCOMPtr<nsIAbMDBDirectory> book = do_QueryInterface(Book());
  if (!book) return false;
  long found = 0;
  for (int i = 0; i < kLookups; i++) {
    nsCOMPtr<nsIAbCard> card;
    // An absent address is expected to come back as success with a null card. An error code is no
    // miss; it ends the phase.
    if (NS_FAILED(book->CardForEmailAddress(nsCString(LookupAddress(i).c_str()), getter_AddRefs(card)))) return false;
    if (card) found++;
  }
  *aFound = found;
  return true;
}

bool EditMork() {
  nsCOMPtr<nsIAbDirectory> book = Book();
  if (!book) return false;
  // Keeps the cards that AddCard hands back, not the ones passed in, because the deletions below
  // work on the stored ones.
  std::vector<nsCOMPtr<nsIAbCard>> added;
  for (int i = 0; i < kEdits; i++) {
    nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
    // Indexes 10,000 to 10,999 lie past those used by the build, so none of these cards is in the
    // book yet.
    Fill(card, MakeCard(kCards + i));
    nsCOMPtr<nsIAbCard> stored;
    if (NS_FAILED(book->AddCard(card, getter_AddRefs(stored)))) return false;  // commits
    added.push_back(stored);
  }
  for (auto& card : added) {
    // Each deletion gets an array of one card. Passing all 1,000 at once would measure a single
    // call instead of 1,000 separate changes.
    nsCOMPtr<nsIMutableArray> one = do_CreateInstance(NS_ARRAY_CONTRACTID);
    one->AppendElement(card, PR_FALSE);
    if (NS_FAILED(book->DeleteCards(one))) return false;  // commits
  }
  return true;
}

// ---- SQLite ----------------------------------------------------------------

void Check(int aRc, sqlite3* aDb) {
  if (aRc != SQLITE_OK && aRc != SQLITE_DONE && aRc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(aDb));
    exit(1);
  }
}

sqlite3* SqliteOpen(const std::string& aPath) {
  sqlite3* db = nullptr;
  // SQLite sets the handle even when opening fails, except when memory runs out, so Check can
  // still fetch the message from it.
  Check(sqlite3_open(aPath.c_str(), &db), db);
  // Each change durable when its transaction ends, as the engine's commit is.
  Check(sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db);
  return db;
}

// ?5 and ?6 use the email and second address again, so 15 bound values fill 17 columns. The
// lower-case copies are stored because the look-ups search them through the indexes.
const char* kInsert =
    "INSERT INTO cards(first,last,display,nick,email,second,work,home,cell,street,city,zip,company,dept,notes,"
    "lower_email,lower_second) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,lower(?5),lower(?6))";

// The order of v must follow the column list in kInsert, since values are bound by position,
// starting at 1. Without the reset after the step, the next bind on the same statement would be
// refused.
void InsertCard(sqlite3* aDb, sqlite3_stmt* aSt, const CardData& c) {
  const std::string* v[] = {&c.first, &c.last,  &c.display, &c.nick, &c.email,   &c.second, &c.work, &c.home,
                            &c.cell,  &c.street, &c.city,   &c.zip,  &c.company, &c.dept,   &c.notes};
  for (int k = 0; k < 15; k++) sqlite3_bind_text(aSt, k + 1, v[k]->data(), int(v[k]->size()), SQLITE_TRANSIENT);
  Check(sqlite3_step(aSt), aDb);
  sqlite3_reset(aSt);
}

void BuildSqlite(const std::string& aPath) {
  // The CREATE statements below fail if the tables exist already, so an older file has to go
  // first. A missing file is no error here.
  std::remove(aPath.c_str());
  sqlite3* db = SqliteOpen(aPath);
  Check(sqlite3_exec(db,
                     "CREATE TABLE cards(id INTEGER PRIMARY KEY, first, last, display, nick, email, second, work, "
                     "home, cell, street, city, zip, company, dept, notes, lower_email, lower_second);"
                     "CREATE TABLE lists(id INTEGER PRIMARY KEY, name); CREATE TABLE members(list, card, pos);"
                     "CREATE INDEX by_email ON cards(lower_email); CREATE INDEX by_second ON cards(lower_second);",
                     nullptr, nullptr, nullptr),
        db);
  // One transaction around the whole load. Outside it every insert would be its own transaction
  // with its own wait for the disk.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr), db);
  for (int i = 0; i < kCards; i++) InsertCard(db, st, MakeCard(i));
  sqlite3_finalize(st);
  for (int l = 0; l < kLists; l++) {
    std::string sql = "INSERT INTO lists(id,name) VALUES(" + std::to_string(l + 1) + ",'List " + std::to_string(l) + "')";
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    for (int m = 0; m < 20; m++) {
      // Ids start at 1 in the empty table and follow the insertion order, so card i has id i + 1:
      // list 2, member 3 names card 313 and is written as 314. List ids and positions are counted
      // from 1 in the same way.
      sql = "INSERT INTO members VALUES(" + std::to_string(l + 1) + "," + std::to_string((l * 131 + m * 17) % kCards + 1) +
            "," + std::to_string(m + 1) + ")";
      Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
  }
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

bool EnumerateSqlite(const std::string& aPath, long* aCount) {
  sqlite3* db = SqliteOpen(aPath);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT first,last,display,nick,email,second,work,home,company,notes FROM cards ORDER BY id",
                           -1, &st, nullptr),
        db);
  long n = 0, bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int k = 0; k < 10; k++) {
      // The text is asked for first, so that the byte count on the next line is that of the text
      // form.
      sqlite3_column_text(st, k);
      bytes += sqlite3_column_bytes(st, k);
    }
    n++;
  }
  // Statements are finalized before the close, because sqlite3_close refuses while one is still
  // open.
  sqlite3_finalize(st);
  sqlite3_close(db);
  *aCount = n;
  return bytes > 0;
}

bool LookupSqlite(const std::string& aPath, long* aFound) {
  sqlite3* db = SqliteOpen(aPath);
  sqlite3_stmt *byEmail = nullptr, *bySecond = nullptr;
  // lower() is applied to the parameter only. The column already holds lower-case text, so the
  // index on it can be used.
  Check(sqlite3_prepare_v2(db, "SELECT * FROM cards WHERE lower_email=lower(?) LIMIT 1", -1, &byEmail, nullptr), db);
  Check(sqlite3_prepare_v2(db, "SELECT * FROM cards WHERE lower_second=lower(?) LIMIT 1", -1, &bySecond, nullptr), db);
  long found = 0;
  for (int i = 0; i < kLookups; i++) {
    std::string a = LookupAddress(i);
    sqlite3_bind_text(byEmail, 1, a.data(), int(a.size()), SQLITE_TRANSIENT);
    bool hit = sqlite3_step(byEmail) == SQLITE_ROW;
    sqlite3_reset(byEmail);
    // The second address is tried only after the first query misses. An absent address therefore
    // costs two index searches, a primary one just one. With the cards of the build, the 500 even
    // look-ups hit and the 500 odd ones miss.
    if (!hit) {
      sqlite3_bind_text(bySecond, 1, a.data(), int(a.size()), SQLITE_TRANSIENT);
      hit = sqlite3_step(bySecond) == SQLITE_ROW;
      sqlite3_reset(bySecond);
    }
    found += hit;
  }
  sqlite3_finalize(byEmail);
  sqlite3_finalize(bySecond);
  sqlite3_close(db);
  *aFound = found;
  return true;
}

bool EditSqlite(const std::string& aPath) {
  sqlite3* db = SqliteOpen(aPath);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr), db);
  std::vector<sqlite3_int64> ids;
  for (int i = 0; i < kEdits; i++) {
    InsertCard(db, st, MakeCard(kCards + i));  // its own transaction
    // Has to be read before the next insert on this connection replaces it.
    ids.push_back(sqlite3_last_insert_rowid(db));
  }
  sqlite3_finalize(st);
  Check(sqlite3_prepare_v2(db, "DELETE FROM cards WHERE id=?", -1, &st, nullptr), db);
  for (auto id : ids) {
    // No transaction is open, so each delete commits by itself, like the inserts above.
    sqlite3_bind_int64(st, 1, id);
    Check(sqlite3_step(st), db);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return true;
}

// ---- driver ----------------------------------------------------------------

struct Measured {
  double seconds = 0;
  long peakKiB = 0;
  // The cards enumerated or the addresses found; the edit and start phases leave it at 0.
  long value = 0;
};

bool RunPhase(const char* aSelf, const std::string& aDir, const char* aPhase, Measured* aOut) {
  // The phase name becomes argv[2], which is what sends main to Child. The command goes through a
  // shell; the quotes keep a directory with spaces in one piece.
  std::string cmd = std::string(aSelf) + " '" + aDir + "' " + aPhase;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  int n = fscanf(p, "%lf %ld %ld", &aOut->seconds, &aOut->peakKiB, &aOut->value);
  int status = pclose(p);
  // Child prints its line even when the phase failed, so three numbers alone prove nothing: the
  // exit status has to be 0 as well. pclose waits for the child, so phases don't overlap.
  return n == 3 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int Child(const std::string& aDir, const std::string& aPhase) {
  std::string profile = aDir + "/profile";
  std::string sqlitePath = aDir + "/bench.sqlite";
  bool mork = aPhase.rfind("mork-", 0) == 0;
  // The platform starts before the clock does. Its start is left out of the seconds but is part of
  // the peak memory, which is why "mork-start" is measured too.
  if (mork && !StartPlatform(profile)) return 1;
  double t0 = Now();
  long value = 0;
  bool ok = false;
  if (aPhase == "mork-start") ok = true;  // the platform alone: the floor under every peak
  else if (aPhase == "mork-enumerate") ok = EnumerateMork(&value);
  else if (aPhase == "mork-lookup") ok = LookupMork(&value);
  else if (aPhase == "mork-edit") ok = EditMork();
  else if (aPhase == "sqlite-enumerate") ok = EnumerateSqlite(sqlitePath, &value);
  else if (aPhase == "sqlite-lookup") ok = LookupSqlite(sqlitePath, &value);
  else if (aPhase == "sqlite-edit") ok = EditSqlite(sqlitePath);
  double dt = Now() - t0;
  printf("%.6f %ld %ld\n", dt, HighWaterKiB(), value);
  // _exit doesn't flush stdio, so without this the result line could be lost in the pipe's buffer.
  // It also skips destructors and the platform's shutdown, neither of which belongs to a phase.
  fflush(stdout);
  _exit(ok ? 0 : 1);
}

void Line(const char* aWhat, const Measured& aMork, const Measured& aSqlite, double aGoal) {
  // The book's time over SQLite's: 0.10 s against 0.04 s is 2.50, which misses a goal of 2. A
  // SQLite time of 0 gives a ratio of 0 instead of a division by zero.
  double ratio = aSqlite.seconds > 0 ? aMork.seconds / aSqlite.seconds : 0;
  printf("%-44s %9.3f s %9.3f s   ratio %5.2f (goal %.0fx)%s\n", aWhat, aMork.seconds, aSqlite.seconds, ratio, aGoal,
         ratio <= aGoal ? "" : "  MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp/addressbook-bench";
  if (argc > 2) return Child(dir, argv[2]);
  std::error_code ec;
  // Everything the directory held is deleted, so DIR must not name one with other contents. The
  // error code overload keeps a failure here from throwing.
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir + "/profile");
  std::string morkPath = dir + "/profile/bench.mab", sqlitePath = dir + "/bench.sqlite";
  {
    if (!StartPlatform(dir + "/profile")) return 1;
    double t0 = Now();
    if (!BuildMork(dir + "/profile")) return 1;
    double morkBuild = Now() - t0;
    t0 = Now();
    BuildSqlite(sqlitePath);
    printf("address book vs SQLite: %d cards, %d lists of 20\n", kCards, kLists);
    printf("%-44s %9.3f s %9.3f s\n", "build (not a goal)", morkBuild, Now() - t0);
    // Shut down before the sizes are taken and before any child opens the same profile.
    TW_ShutdownPlatform();
  }
  // Taken before the edits change the files. The book's size is also what the memory goal is
  // measured against.
  uint64_t morkSize = FileSize(morkPath), sqliteSize = FileSize(sqlitePath);
  printf("%-44s %9.0f KiB %7.0f KiB\n", "file size", morkSize / 1024.0, sqliteSize / 1024.0);
  // Runs parallel to phases: the book's result at an even index, SQLite's right after it, and the
  // bare platform at 6. The Line calls below rely on these positions.
  Measured m[7];
  const char* phases[] = {"mork-enumerate", "sqlite-enumerate", "mork-lookup", "sqlite-lookup",
                          "mork-edit",      "sqlite-edit",      "mork-start"};
  // The phases that leave both files as they are run three times, the two
  // sides in turn, and the median time of each counts (the highest peak):
  // a process started on a processor that has been idle can take half as
  // long again, for either side. The edits change the files: they run once.
  const int kReadPhases = 4, kRounds = 3;
  std::vector<Measured> runs[kReadPhases];
  for (int round = 0; round < kRounds; round++) {
    for (int i = 0; i < kReadPhases; i++) {
      Measured one;
      if (!RunPhase(argv[0], dir, phases[i], &one)) {
        fprintf(stderr, "phase %s failed\n", phases[i]);
        return 1;
      }
      runs[i].push_back(one);
    }
  }
  for (int i = 0; i < kReadPhases; i++) {
    std::vector<double> times;
    for (const Measured& one : runs[i]) {
      times.push_back(one.seconds);
      m[i].peakKiB = std::max(m[i].peakKiB, one.peakKiB);
      m[i].value = one.value;
    }
    std::sort(times.begin(), times.end());
    // With three rounds this is the middle one: 0.9, 0.5 and 0.6 sort to 0.5, 0.6, 0.9 and give
    // 0.6.
    m[i].seconds = times[times.size() / 2];
  }
  for (int i = kReadPhases; i < 7; i++) {
    if (!RunPhase(argv[0], dir, phases[i], &m[i])) {
      fprintf(stderr, "phase %s failed\n", phases[i]);
      return 1;
    }
  }
  printf("%-44s %9s   %9s   (read phases: median of %d fresh processes each)\n", "", "book", "sqlite", kRounds);
  Line("open cold and enumerate, ten properties", m[0], m[1], 2);
  Line("1,000 look-ups by address (half absent)", m[2], m[3], 3);
  Line("1,000 adds then 1,000 deletes, each durable", m[4], m[5], 2);
  printf("cards enumerated %ld / %ld; look-ups found %ld / %ld\n", m[0].value, m[1].value, m[2].value, m[3].value);
  long peak = std::max(m[0].peakKiB, std::max(m[2].peakKiB, m[4].peakKiB));
  // Peaks are in KiB and the size is in bytes, hence the 1024: a peak of 10,240 KiB over a 4 MiB
  // file is 2.50x. The peak includes the libraries and the platform, whose share the next line
  // prints.
  printf("peak memory: enumerate %ld KiB, look-ups %ld KiB, edits %ld KiB; %.2fx the file (goal under 3x)%s\n",
         m[0].peakKiB, m[2].peakKiB, m[4].peakKiB, peak * 1024.0 / double(morkSize),
         peak * 1024.0 < 3.0 * double(morkSize) ? "" : "  MISSED");
  printf("the process before opening the book: %ld KiB (libraries and platform); sqlite enumerate %ld KiB\n",
         m[6].peakKiB, m[1].peakKiB);
  return 0;
}
