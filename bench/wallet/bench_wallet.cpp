// Times the wallet in one run against its peers:
//  - a 1 MB page of 200 login forms, with 500 SDR-encrypted logins saved
//    (one of them the page's), loaded into a window and pre-filled,
//    against libxml2's HTML parser reading the same page (goal <= 2x);
//  - a value file of 10,000 encrypted values loaded and saved, against
//    SQLite reading and writing the same rows with synchronous FULL
//    (goal within 2x).
#include <libxml/HTMLparser.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIDOMHTMLDocument.h"
#include "nsIDOMHTMLFormElement.h"
#include "nsIPrefService.h"
#include "nsIDocShell.h"
#include "nsIDocumentLoader.h"
#include "nsIPrefBranch.h"
#include "nsISecretDecoderRing.h"
#include "nsIWalletService.h"
#include "nsIWindowWatcher.h"
#include "nsServiceManagerUtils.h"
#include "nsSignonStore.h"
#include "nsWalletModule.h"
#include "nsWalletTables.h"
#include "nsXPCOMInit.h"

namespace {

using Clock = std::chrono::steady_clock;
double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's run order stays as it was. Seven runs give the element at
// index 3 and five runs the one at index 2. The list must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Accepts the three codes that mean success for the calls made here: OK from exec and prepare,
// DONE from stepping an INSERT, and ROW. Anything else prints the connection's message and ends
// the process with status 2.
void Check(int aRc, sqlite3* aDb) {
  if (aRc != SQLITE_OK && aRc != SQLITE_DONE && aRc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(aDb));
    exit(2);
  }
}

std::string Page() {
  std::string page = "<html><head><title>Many forms</title></head><body>\n";
  for (int f = 0; f < 200; f++) {
    page += "<h2>Form " + std::to_string(f) + "</h2><p>";
    // The sentence is 50 bytes long, so each form carries 2,400 bytes of filler and the page
    // 480,000 besides its markup.
    for (int i = 0; i < 48; i++) page += "Some words of text about this form, to read past. ";
    page += "</p>\n<form action='/login" + std::to_string(f) + "'><table><tr><td>User name:</td><td>"
            "<input name=user></td></tr><tr><td>Password:</td><td><input type=password name=pass></td></tr>"
            "</table><input type=submit value='Sign in'></form>\n";
  }
  return page + "</body></html>\n";
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/wallet-bench-XXXXXX";
  // mkdtemp fills in the name inside tmpl, and dir points there until the removal at the end.
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 2;
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  static const TWModuleRegistrar kModules[] = {NS_RegisterWalletModule};
  TW_SetProductModules(kModules, 1);
  char self[4096];
  // readlink writes no terminating zero, hence the byte kept back for it. The program's own
  // directory becomes the application directory: "/opt/b/bench" gives "/opt/b". If the link can't
  // be read, mAppDir keeps its default.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) {
    self[n] = 0;
    options.mAppDir = std::string(self).substr(0, std::string(self).rfind('/'));
  }
  if (NS_FAILED(TW_InitPlatform(options))) {
    fprintf(stderr, "platform start-up failed\n");
    return 2;
  }
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  prefs->SetBoolPref("signon.rememberSignons", PR_TRUE);
  prefs->SetBoolPref("wallet.crypto", PR_TRUE);
  // These two names have to match the files written below into the profile directory.
  prefs->SetCharPref("signon.SignonFileName", "bench.s");
  prefs->SetCharPref("wallet.SchemaValueFileName", "bench.w");
  nsCOMPtr<nsISecretDecoderRing> sdr = do_GetService(NS_SECRETDECODERRING_CONTRACTID);
  nsCOMPtr<nsIWalletService> wallet = do_GetService(NS_WALLETSERVICE_CONTRACTID);
  if (!sdr || !wallet) return 2;

  // 500 logins with the form's field names, one the page's site's.
  std::string signons = "#2c\n.\n";
  for (int i = 0; i < 500; i++) {
    nsCString u, p;
    sdr->EncryptString(nsCString("user" + std::to_string(i)), u);
    sdr->EncryptString(nsCString("password-" + std::to_string(i)), p);
    // Login 250 takes the address the page is loaded under, which is why the check below expects
    // "password-250".
    std::string key = i == 250 ? "http://bench.example" : "http://site" + std::to_string(i) + ".example";
    signons += key + "\nuser\n" + std::string(u) + "\n*pass\n" + std::string(p) + "\n.\n";
  }
  FILE* f = fopen((std::string(dir) + "/bench.s").c_str(), "w");
  fwrite(signons.data(), 1, signons.size(), f);
  fclose(f);
  // The file has been closed, and so completely written, before this call.
  Si_Unload();

  std::string page = Page();
  // Widened outside the timing. The text is ASCII, so it takes two bytes a character here, a
  // little over 1,000,000 in all, while libxml2 gets the one-byte form.
  nsString widePage = NS_ConvertUTF8toUTF16(nsCString(page.data(), page.size()));
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsIDocumentLoader> loader = do_GetService(NS_DOCUMENTLOADER_SERVICE_CONTRACTID);
  std::vector<double> ours, theirs;
  bool filled = false;
  // Each run opens a new window, and only LoadDocument is inside the timing; opening, checking and
  // closing are not. The median below is the fourth smallest of the seven times.
  for (int run = 0; run < 7; run++) {
    nsCOMPtr<nsIDOMWindow> window;
    watcher->OpenWindow(nullptr, "http://bench.example/", "_blank", "", nullptr, getter_AddRefs(window));
    nsCOMPtr<nsIDocShell> docShell;
    window->GetDocShell(getter_AddRefs(docShell));
    auto t = Clock::now();
    nsCOMPtr<nsIDOMHTMLDocument> doc;
    loader->LoadDocument(docShell, nsCString("http://bench.example/"), widePage, NS_OK, getter_AddRefs(doc));
    ours.push_back(Millis(Clock::now() - t));
    nsCOMPtr<nsIDOMHTMLFormElement> form;
    // Form 199 is the last of the 200 and element 1 is its password input, after the user name.
    // Finding the value there right after LoadDocument returns shows that pre-filling had reached
    // the end of the page within the measured time.
    doc->GetFormAt(199, getter_AddRefs(form));
    nsCOMPtr<nsISupports> element;
    if (form) form->GetElementAt(1, getter_AddRefs(element));
    nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element);
    nsString value;
    if (input) input->GetValue(value);
    filled = value == u"password-250";

    window->Close();
    t = Clock::now();
    // The flags keep the parser from reporting errors and from using the network, so the time is
    // that of parsing and building the tree. Freeing the tree comes after the clock is read.
    htmlDocPtr xml = htmlReadMemory(page.data(), int(page.size()), "http://bench.example/", "utf-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    theirs.push_back(Millis(Clock::now() - t));
    xmlFreeDoc(xml);
  }
  printf("wallet bench\n");
  printf("1 MB page, 200 login forms, 500 logins: load and prefill %8.2f ms, libxml2 read %8.2f ms, "
         "ratio %.2fx (goal <= 2x)%s\n",
         Median(ours), Median(theirs), Median(ours) / Median(theirs), filled ? "" : "  [NOT FILLED]");

  // 10,000 encrypted values.
  std::vector<std::string> schemas, values;
  std::string file = "#2c\n";
  for (int i = 0; i < 10000; i++) {
    nsCString v;
    sdr->EncryptString(nsCString("value number " + std::to_string(i)), v);
    // 100 schemas share the 10,000 values, 100 each: schema_0 has values 0, 100 and so on to 9900.
    // In the file, a record is the schema line, the encrypted value and an empty line.
    schemas.push_back("schema_" + std::to_string(i % 100));
    values.push_back(std::string(v));
    file += schemas.back() + "\n" + values.back() + "\n\n";
  }
  std::string valuePath = std::string(dir) + "/bench.w";
  f = fopen(valuePath.c_str(), "w");
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  sqlite3* db = nullptr;
  Check(sqlite3_open((std::string(dir) + "/bench.sqlite").c_str(), &db), db);
  // With synchronous FULL, SQLite waits at a commit until the data has been handed to the disk.
  Check(sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE v(schema TEXT, value TEXT);", nullptr, nullptr,
                     nullptr),
        db);
  std::vector<double> loadOurs, loadTheirs, saveOurs, saveTheirs;
  for (int run = 0; run < 5; run++) {
    // Freeing the tables is kept out of the load time. A wrong count after loading is reported on
    // stderr, but the run goes on.
    Wallet_FreeTables();
    auto t = Clock::now();
    Wallet_LoadTables(true);
    loadOurs.push_back(Millis(Clock::now() - t));
    if (Wallet_Values().size() != 10000) fprintf(stderr, "value file read %zu values\n", Wallet_Values().size());
    t = Clock::now();
    Wallet_SaveValues();
    saveOurs.push_back(Millis(Clock::now() - t));

    t = Clock::now();
    // Deleting and inserting share one transaction, so the table holds 10,000 rows again after
    // each run, and there is one commit to sync instead of one for each row.
    Check(sqlite3_exec(db, "BEGIN; DELETE FROM v;", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* ins;
    Check(sqlite3_prepare_v2(db, "INSERT INTO v VALUES(?,?)", -1, &ins, nullptr), db);
    for (size_t i = 0; i < values.size(); i++) {
      // SQLITE_STATIC makes SQLite use the strings in place, so schemas and values must not change
      // while the statement runs. The length of -1 means up to the terminating zero.
      sqlite3_bind_text(ins, 1, schemas[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 2, values[i].c_str(), -1, SQLITE_STATIC);
      Check(sqlite3_step(ins), db);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    // The commit belongs inside the timing, because the wait for the disk happens here.
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    saveTheirs.push_back(Millis(Clock::now() - t));

    t = Clock::now();
    sqlite3_stmt* sel;
    Check(sqlite3_prepare_v2(db, "SELECT schema, value FROM v", -1, &sel, nullptr), db);
    // The texts are copied because the pointers from sqlite3_column_text end with the next step.
    // The rows are destroyed after the time has been taken.
    std::vector<std::pair<std::string, std::string>> rows;
    while (sqlite3_step(sel) == SQLITE_ROW)
      rows.emplace_back((const char*)sqlite3_column_text(sel, 0), (const char*)sqlite3_column_text(sel, 1));
    sqlite3_finalize(sel);
    loadTheirs.push_back(Millis(Clock::now() - t));
  }
  // Both statements were finalized in each run; sqlite3_close refuses to close a connection that
  // still has one open.
  sqlite3_close(db);
  printf("value file, 10,000 values: load %8.2f ms, sqlite %8.2f ms, ratio %.2fx (goal <= 2x)\n", Median(loadOurs),
         Median(loadTheirs), Median(loadOurs) / Median(loadTheirs));
  printf("value file, 10,000 values: save %8.2f ms, sqlite %8.2f ms, ratio %.2fx (goal <= 2x)\n", Median(saveOurs),
         Median(saveTheirs), Median(saveOurs) / Median(saveTheirs));
  TW_ShutdownPlatform();
  std::string rm = std::string("rm -rf ") + dir;
  // The exit status tells only whether the directory was removed. A missed goal shows in the
  // printed ratios and nowhere else.
  return system(rm.c_str()) == 0 ? 0 : 1;
}
