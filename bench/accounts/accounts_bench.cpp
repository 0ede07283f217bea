// accounts_bench [--phase NAME DIR]: without arguments writes a profile of
// 50 accounts and 60 identities and runs each phase in a fresh process.
#include <sys/stat.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "nsMailModule.h"
#include "nsMailStandIns.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Times three things on a generated profile: reading prefs.js, loading the accounts with their
// servers, and finding a server by its URI. main writes the profile and then, through Spawn, runs
// its own executable again for each phase of each round. The child runs Phase and prints one
// number in seconds, which Spawn reads back through a pipe. main keeps the smallest of five values
// per phase and reports the load time as a multiple of the plain prefs read.
const int kAccounts = 50;
const int kFinds = 100000;

// The steady clock is not moved by changes to the system time; its value has a meaning only as a
// difference between two calls.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void WriteProfile(const std::string& aProfile) {
  std::ofstream out(aProfile + "/prefs.js");
  std::string list;
  int id = 0;
  for (int i = 1; i <= kAccounts; ++i) {
    std::string a = "account" + std::to_string(i), s = "server" + std::to_string(i);
    list += (i > 1 ? "," : "") + a;
    std::string ids = "id" + std::to_string(++id);
    // Every fifth account gets a second identity: account5 has id5 and id6, so account6 starts at
    // id7. That makes 50 + 10 = 60 in all.
    if (i % 5 == 0) ids += ",id" + std::to_string(++id);
    // Odd accounts are pop3 and even ones imap. The find phase relies on this when it builds its
    // pop URIs.
    out << "user_pref(\"mail.account." << a << ".server\", \"" << s << "\");\n"
        << "user_pref(\"mail.account." << a << ".identities\", \"" << ids << "\");\n"
        << "user_pref(\"mail.server." << s << ".type\", \"" << (i % 2 ? "pop3" : "imap") << "\");\n"
        << "user_pref(\"mail.server." << s << ".hostname\", \"mail" << i << ".example.com\");\n"
        << "user_pref(\"mail.server." << s << ".userName\", \"user" << i << "\");\n"
        << "user_pref(\"mail.server." << s << ".name\", \"Account " << i << "\");\n";
  }
  for (int i = 1; i <= id; ++i)
    out << "user_pref(\"mail.identity.id" << i << ".useremail\", \"user" << i << "@example.com\");\n"
        << "user_pref(\"mail.identity.id" << i << ".fullName\", \"User " << i << "\");\n";
  out << "user_pref(\"mail.accountmanager.accounts\", \"" << list << "\");\n";
}

int Phase(const std::string& aPhase, const std::string& aDir) {
  std::string profile = aDir + "/profile";
  std::string empty = aDir + "/empty";
  nsPlatformInitOptions options;
  // The baseline reads the file itself, so it starts on an empty profile.
  options.mProfileDir = aPhase == "prefs" ? empty.c_str() : profile.c_str();
  if (NS_FAILED(TW_InitPlatform(options))) return 2;
  // The block below closes before TW_ShutdownPlatform, so the references it holds are released
  // while the platform is still up.
  int rc = 0;
  {
    if (aPhase == "prefs") {
      nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
      nsCOMPtr<nsILocalFile> file;
      NS_NewNativeLocalFile(nsCString((profile + "/prefs.js").c_str()), PR_TRUE, getter_AddRefs(file));
      // The clock starts once the service and the file object exist, so the read alone is
      // measured.
      double start = Now();
      prefs->ReadUserPrefs(file);
      printf("%.9f\n", Now() - start);
    } else {
      NS_RegisterMailModule();
      tw::standins::Register(true);
      nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
      // The timed part runs through asking each server for its URI and name, so work put off until
      // then counts as loading.
      double start = Now();
      am->LoadAccounts();
      nsCOMPtr<nsIArray> servers;
      am->GetAllServers(getter_AddRefs(servers));
      uint32_t count = 0;
      servers->GetLength(&count);
      for (uint32_t i = 0; i < count; ++i) {
        nsCOMPtr<nsIMsgIncomingServer> server;
        servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server));
        nsCString uri;
        nsString name;
        server->GetServerURI(uri);
        server->GetPrettyName(name);
      }
      double load = Now() - start;
      // A wrong number of servers gives a non-zero exit status, which makes Spawn discard the
      // printed time.
      if (count != kAccounts) rc = 3;
      if (aPhase == "load") {
        printf("%.9f\n", load);
      } else {
        // Alternate two servers so every call misses the one-entry cache.
        nsCOMPtr<nsIURI> urls[2];
        for (int i = 0; i < 2; ++i) {
          urls[i] = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
          // 2 * i + 1 gives 1 and 3: user1 at mail1 and user3 at mail3, both odd and therefore
          // pop3 accounts in the written profile.
          std::string spec = "pop://user" + std::to_string(2 * i + 1) + "@mail" + std::to_string(2 * i + 1) +
                             ".example.com";
          urls[i]->SetSpec(nsCString(spec.c_str()));
        }
        int found = 0;
        start = Now();
        for (int i = 0; i < kFinds; ++i) {
          nsCOMPtr<nsIMsgIncomingServer> server;
          if (NS_SUCCEEDED(am->FindServerByURI(urls[i & 1], PR_FALSE, getter_AddRefs(server)))) ++found;
        }
        // The average for one lookup, still in seconds; main converts it to microseconds.
        printf("%.9f\n", (Now() - start) / kFinds);
        // A lookup that fails may cost less than one that succeeds, so the time counts only if all
        // of them found a server.
        if (found != kFinds) rc = 4;
      }
    }
  }
  fflush(stdout);
  TW_ShutdownPlatform();
  return rc;
}

double Spawn(const std::string& aSelf, const char* aPhase, const std::string& aDir) {
  std::string cmd = "'" + aSelf + "' --phase " + aPhase + " '" + aDir + "'";
  FILE* p = popen(cmd.c_str(), "r");
  double value = -1;
  if (p && fscanf(p, "%lf", &value) != 1) value = -1;
  int status = p ? pclose(p) : -1;
  // pclose returns 0 only for a child that exited with 0. A measured time is not negative, so -1
  // can stand for any failure.
  return status == 0 ? value : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--phase") return Phase(argv[2], argv[3]);
  char tmpl[] = "/tmp/accounts-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 2;
  std::string base = dir;
  mkdir((base + "/profile").c_str(), 0700);
  mkdir((base + "/empty").c_str(), 0700);
  WriteProfile(base + "/profile");
  // This link leads to the running executable, whatever argv[0] or the working directory may be.
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  // Starting values far above any real time, so the first round replaces them.
  double prefs = 1e9, load = 1e9, find = 1e9;
  // Each round runs all three phases, which spreads a slow spell of the machine over them. The
  // minimum is kept because outside load adds time and does not take it away.
  for (int round = 0; round < 5; ++round) {
    double p = Spawn(self, "prefs", base), l = Spawn(self, "load", base), f = Spawn(self, "find", base);
    if (p < 0 || l < 0 || f < 0) {
      fprintf(stderr, "accounts_bench: a phase failed\n");
      return 1;
    }
    prefs = std::min(prefs, p);
    load = std::min(load, l);
    find = std::min(find, f);
  }
  printf("prefs_read_s %.6f\n", prefs);
  printf("load_accounts_s %.6f\n", load);
  printf("load_ratio %.2f (goal <= 2)\n", load / prefs);
  // Seconds to microseconds: 0.000002 is printed as 2.000. The goals are printed for the reader
  // and do not affect the exit status.
  printf("find_server_by_uri_us %.3f (goal < 5)\n", find * 1e6);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return 0;
}
