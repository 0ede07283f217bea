// Times the password store on 500 logins (server-URI keys, empty user,
// SDR-encrypted) against SQLite holding the same rows: the load at first
// use, FindPasswordEntry of the first, middle and last realm against an
// indexed select plus the same decryptions, and AddUser changing one
// password against a committed UPDATE. Goals: find within 1.5x, save
// within 2x.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIPasswordManager.h"
#include "nsIPasswordManagerInternal.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISecretDecoderRing.h"
#include "nsServiceManagerUtils.h"
#include "nsSignonStore.h"
#include "nsWalletModule.h"
#include "nsXPCOMInit.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLogins = 500;

// Keeps the fraction, so calls shorter than a microsecond do not round to zero.
double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
  double median, p99;
};
// Takes its own copy to sort, so the caller's samples keep their order, and needs at least one
// sample. With an even count the median is the upper of the two middle values: 1000 samples give
// v[500] and, for p99, v[990]; 100 samples give v[50] and v[99].
Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// The number is padded to four digits, so keys have one length and sort in numeric order: 7 gives
// user0007. The file, the SQLite rows and the lookups must build their keys here, or they would
// not match.
std::string Key(int i) {
  char buf[64];
  snprintf(buf, sizeof(buf), "imap://user%04d@mail.example.com", i);
  return buf;
}

// Accepts the success code of exec, prepare and bind as well as the two codes a successful step
// returns. Anything else ends the program with 2, the status main also uses for a failed start.
void Check(int aRc, sqlite3* aDb) {
  if (aRc != SQLITE_OK && aRc != SQLITE_DONE && aRc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(aDb));
    exit(2);
  }
}

}  // namespace

int main() {
  // mkdtemp overwrites the X's in place, so this has to be a writable array; dir then points into
  // it and stays valid until main ends.
  char tmpl[] = "/tmp/passwords-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 2;
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterWalletModule())) {
    fprintf(stderr, "platform start-up failed\n");
    return 2;
  }
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  prefs->SetBoolPref("signon.rememberSignons", PR_TRUE);
  prefs->SetBoolPref("wallet.crypto", PR_TRUE);
  // This name has to match the bench.s written into the profile directory below, or the store
  // would not read the rows made here.
  prefs->SetCharPref("signon.SignonFileName", "bench.s");
  nsCOMPtr<nsISecretDecoderRing> sdr = do_GetService(NS_SECRETDECODERRING_CONTRACTID);
  nsCOMPtr<nsIPasswordManager> pm = do_GetService(NS_PASSWORDMANAGER_CONTRACTID);
  // One object behind two interfaces: lookups go through pmi, the saves at the end through pm.
  nsCOMPtr<nsIPasswordManagerInternal> pmi = do_QueryInterface(pm);
  if (!sdr || !pm || !pmi) return 2;

  // The same rows for both: the file written once, SQLite filled once.
  std::vector<std::string> users(kLogins), passwords(kLogins);
  std::string file = "#2c\n.\n";
  for (int i = 0; i < kLogins; i++) {
    nsCString u, p;
    // The empty user is encrypted like the password, so a login holds two ciphertexts and the
    // SQLite side has two decryptions to do for a lookup.
    sdr->EncryptString(nsCString(""), u);
    sdr->EncryptString(nsCString("password-" + std::to_string(i)), p);
    users[i] = u;
    passwords[i] = p;
    // One login is six lines: the key, the user field's name, its ciphertext, the password field's
    // name with a leading star, its ciphertext, and a lone dot that ends the block.
    file += Key(i) + "\n\\=username=\\\n" + users[i] + "\n*\\=password=\\\n" + passwords[i] + "\n.\n";
  }
  std::string path = std::string(dir) + "/bench.s";
  FILE* f = fopen(path.c_str(), "w");
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  // Has to stay between writing the file and the timed call below, which is meant to include
  // reading that file.
  Si_Unload();

  nsCString host;
  nsString user, password;
  auto t0 = Clock::now();
  // The user and password passed in are empty, so the key alone selects the login. The time covers
  // this one lookup as well as the load.
  pmi->FindPasswordEntry(nsCString(Key(0)), nsString(), nsString(), host, user, password);
  double load = Micros(Clock::now() - t0);

  // One decryption alone.
  std::vector<double> one;
  // 1000 rounds go through the 500 ciphertexts twice, since i % kLogins starts again at 0 when i
  // is 500.
  for (int i = 0; i < 1000; i++) {
    nsCString plain;
    auto t = Clock::now();
    sdr->DecryptString(nsCString(passwords[i % kLogins]), plain);
    one.push_back(Micros(Clock::now() - t));
  }

  sqlite3* db = nullptr;
  std::string dbPath = std::string(dir) + "/bench.sqlite";
  Check(sqlite3_open(dbPath.c_str(), &db), db);
  // With synchronous=FULL a commit waits for the disk, which sets the price of the timed UPDATEs
  // below. The index lets the SELECT find a key without scanning the table.
  Check(sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE logins(key TEXT, user TEXT, password TEXT);"
                         "CREATE INDEX by_key ON logins(key);",
                     nullptr, nullptr, nullptr),
        db);
  // One transaction around the inserts; without it each of the 500 rows would be a commit of its
  // own and wait for the disk.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* ins;
  Check(sqlite3_prepare_v2(db, "INSERT INTO logins VALUES(?,?,?)", -1, &ins, nullptr), db);
  for (int i = 0; i < kLogins; i++) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once; the string from Key(i) is gone when
    // this statement ends.
    sqlite3_bind_text(ins, 1, Key(i).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, users[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, passwords[i].c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(ins), db);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* sel;
  Check(sqlite3_prepare_v2(db, "SELECT user, password FROM logins WHERE key=?", -1, &sel, nullptr), db);

  printf("passwords bench: %d logins, SDR-encrypted\n", kLogins);
  printf("load at first use            %10.1f us\n", load);
  Stats sdrStats = Summary(one);
  printf("one SDR decryption           %10.1f us median %10.1f us p99\n", sdrStats.median, sdrStats.p99);
  // Positions 0, 250 and 499, so a lookup whose cost grows with the position in the store would
  // show up as rising times.
  const int which[] = {0, kLogins / 2, kLogins - 1};
  const char* names[] = {"first", "middle", "last"};
  for (int w = 0; w < 3; w++) {
    nsCString key(Key(which[w]));
    std::vector<double> ours, theirs;
    for (int i = 0; i < 1000; i++) {
      auto t = Clock::now();
      pmi->FindPasswordEntry(key, nsString(), nsString(), host, user, password);
      ours.push_back(Micros(Clock::now() - t));
      // Both sides are timed in turn within one round, so a slow spell of the machine falls on
      // both sets of samples.
      t = Clock::now();
      sqlite3_bind_text(sel, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(sel) == SQLITE_ROW) {
        nsCString u, p;
        // Decrypting belongs to the timed part because FindPasswordEntry hands back plain text.
        // The column pointers are good only until the statement is stepped or reset, so they are
        // used before the reset below.
        sdr->DecryptString(nsCString((const char*)sqlite3_column_text(sel, 0)), u);
        sdr->DecryptString(nsCString((const char*)sqlite3_column_text(sel, 1)), p);
      }
      // A statement that has returned a row must be reset before it can be bound again in the next
      // round.
      sqlite3_reset(sel);
      theirs.push_back(Micros(Clock::now() - t));
    }
    Stats a = Summary(ours), b = Summary(theirs);
    printf("find %-6s  ours %8.1f us (p99 %8.1f)  sqlite %8.1f us (p99 %8.1f)  ratio %.2fx (goal <= 1.5x)\n",
           names[w], a.median, a.p99, b.median, b.p99, a.median / b.median);
  }
  sqlite3_finalize(sel);

  std::vector<double> ours, theirs;
  sqlite3_stmt* upd;
  Check(sqlite3_prepare_v2(db, "UPDATE logins SET password=? WHERE key=?", -1, &upd, nullptr), db);
  nsCString key(Key(kLogins / 2));
  for (int i = 0; i < 100; i++) {
    // A new value every round, so that a save really changes the stored password; the conversion
    // stays outside the timed part.
    nsString pw = NS_ConvertUTF8toUTF16(("changed-" + std::to_string(i)).c_str());
    auto t = Clock::now();
    pm->AddUser(key, nsString(), pw);
    ours.push_back(Micros(Clock::now() - t));
    t = Clock::now();
    nsCString crypt;
    // AddUser gets plain text, so SQLite's side has to pay for the encryption within its own time
    // too.
    sdr->EncryptString(NS_ConvertUTF16toUTF8(pw), crypt);
    sqlite3_bind_text(upd, 1, crypt.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(upd, 2, key.c_str(), -1, SQLITE_TRANSIENT);
    // No BEGIN is open here, so every step commits by itself before it returns.
    Check(sqlite3_step(upd), db);
    sqlite3_reset(upd);
    theirs.push_back(Micros(Clock::now() - t));
  }
  sqlite3_finalize(upd);
  Stats a = Summary(ours), b = Summary(theirs);
  printf("save one password  ours %8.1f us  sqlite %8.1f us  ratio %.2fx (goal <= 2x)\n", a.median, b.median,
         a.median / b.median);
  // sqlite3_close refuses while statements are open, which is why ins, sel and upd were finalized
  // before.
  sqlite3_close(db);
  TW_ShutdownPlatform();
  std::string rm = std::string("rm -rf ") + dir;
  // The status reflects only whether the directory could be removed; a missed goal shows in the
  // printed ratios alone.
  return system(rm.c_str()) == 0 ? 0 : 1;
}
