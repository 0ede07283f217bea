// signon: a test driver over the password manager, on a given profile.
//
//   signon --profile DIR add URI USER PASSWORD-FILE   (the password is the
//                                                     file's first line; "-"
//                                                     is standard input)
//   signon --profile DIR find URI                     prints the password
//   signon --profile DIR remove URI USER
//   signon --profile DIR list                         host TAB user per login
//   signon --help
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "nsCOMPtr.h"
#include "nsIPassword.h"
#include "nsIPasswordManager.h"
#include "nsIPasswordManagerInternal.h"
#include "nsServiceManagerUtils.h"
#include "nsWalletModule.h"
#include "nsXPCOMInit.h"

namespace {

// Runs one password manager command from the shell against a chosen profile. main checks the
// arguments, makes the profile directory if needed and starts the platform, which has to be up
// before Run asks for a service. Run carries out the command, and its result becomes the exit
// status after shutdown: 0 for success, 1 for a failure explained on stderr, 2 for wrong usage.
// Only results and the requested help go to stdout, so scripts can read it directly.
const char kUsage[] =
    "usage: signon --profile DIR add URI USER PASSWORD-FILE | find URI | remove URI USER | list\n"
    "       signon --help\n"
    "PASSWORD-FILE: the password is its first line; \"-\" reads standard input.\n"
    "Output, one line each:\n"
    "  find  the password\n"
    "  list  a login: host, user (separated by a tab; \\, tab, CR and LF written as \\\\, \\t, \\r, \\n)\n"
    "  add and remove print nothing.\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

int Fail(const char* aWhat) {
  fprintf(stderr, "signon: %s\n", aWhat);
  return 1;
}

// Keeps each login on one line with a single real tab. The backslash is doubled so that a user
// name with a typed backslash and t cannot be confused with one holding a tab.
std::string Escape(const std::string& aText) {
  std::string out;
  for (char c : aText) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

bool ReadPassword(const char* aPath, std::string& aPassword) {
  std::string line;
  if (!strcmp(aPath, "-")) {
    // Fails only when nothing was read and the input did not simply end. Empty input therefore
    // counts as an empty password, as an empty file does below.
    if (!std::getline(std::cin, line) && line.empty() && !std::cin.eof()) return false;
  } else {
    std::ifstream in(aPath, std::ios::binary);
    if (!in) return false;
    std::getline(in, line);
  }
  // getline removes the LF only, so "secret" from a file with CRLF line ends would otherwise keep
  // a trailing CR.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  aPassword = line;
  return true;
}

void Wipe(std::string& aText) {
  // Writes through a volatile pointer may not be optimised away, though the string is cleared
  // right after. The loop must run before clear, which sets the size to zero.
  volatile char* p = aText.data();
  for (size_t i = 0; i < aText.size(); i++) p[i] = 0;
  aText.clear();
}

// argv[0] is the command itself, so each count below includes it: "find URI" arrives with argc 2.
int Run(int argc, char** argv) {
  nsCOMPtr<nsIPasswordManager> pm = do_GetService(NS_PASSWORDMANAGER_CONTRACTID);
  nsCOMPtr<nsIPasswordManagerInternal> pmi = do_QueryInterface(pm);
  if (!pm || !pmi) return Fail("no password manager");
  std::string command = argv[0];
  if (command == "add" && argc == 4) {
    std::string password;
    if (!ReadPassword(argv[3], password)) return Fail("cannot read the password file");
    nsString widePassword = NS_ConvertUTF8toUTF16(password.c_str());
    Wipe(password);
    nsresult rv = pm->AddUser(nsCString(argv[1]), NS_ConvertUTF8toUTF16(argv[2]), widePassword);
    // Overwritten before the result is looked at, so the error returns below pass through here
    // too.
    for (auto& c : widePassword) c = 0;
    if (rv == NS_ERROR_INVALID_ARG) return Fail("refused key");
    if (NS_FAILED(rv)) return Fail("the login was not saved");
    return 0;
  }
  if (command == "find" && argc == 2) {
    nsCString host;
    nsString user, password;
    // An empty user and password match any, so this gives the first login stored under exactly
    // this URI.
    if (NS_FAILED(pmi->FindPasswordEntry(nsCString(argv[1]), nsString(), nsString(), host, user, password)))
      return Fail("nothing found");
    NS_ConvertUTF16toUTF8 out(password);
    // Written by length, so a NUL inside the password does not cut it short. Unlike list, nothing
    // is escaped.
    fwrite(out.data(), 1, out.size(), stdout);
    fputc('\n', stdout);
    return 0;
  }
  if (command == "remove" && argc == 3) {
    if (NS_FAILED(pm->RemoveUser(nsCString(argv[1]), NS_ConvertUTF8toUTF16(argv[2])))) return Fail("nothing removed");
    return 0;
  }
  if (command == "list" && argc == 1) {
    nsCOMPtr<nsISimpleEnumerator> logins;
    if (NS_FAILED(pm->GetEnumerator(getter_AddRefs(logins)))) return Fail("cannot list");
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(logins->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(logins->GetNext(getter_AddRefs(item)))) continue;
      nsCOMPtr<nsIPassword> entry = do_QueryInterface(item);
      nsCString host;
      nsString user;
      // A login without a readable host or user is left out of the list without failing the
      // command.
      if (!entry || NS_FAILED(entry->GetHost(host)) || NS_FAILED(entry->GetUser(user))) continue;
      printf("%s\t%s\n", Escape(host).c_str(), Escape(NS_ConvertUTF16toUTF8(user)).c_str());
    }
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  // The least that works is the program name, "--profile", DIR and a command.
  if (argc < 4 || strcmp(argv[1], "--profile")) return Usage();
  std::string profile = argv[2];
  std::error_code ec;
  if (!std::filesystem::exists(profile, ec)) {
    // Mode 0700 keeps other users out of a directory that will hold logins. Only the last path
    // component is made; its parent must exist.
    if (mkdir(profile.c_str(), 0700) != 0) return Fail("cannot make the profile directory");
  }
  profile = std::filesystem::absolute(profile, ec).string();
  static const TWModuleRegistrar kModules[] = {NS_RegisterWalletModule};
  TW_SetProductModules(kModules, 1);
  nsPlatformInitOptions options;
  options.mProfileDir = profile;
  options.mAppDir = std::filesystem::path(argv[0]).parent_path().string();
  char self[4096];
  // readlink adds no terminator, so one byte is kept free for it. When the link cannot be read,
  // the directory taken from argv[0] stands.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) {
    self[n] = 0;
    options.mAppDir = std::filesystem::path(self).parent_path().string();
  }
  if (NS_FAILED(TW_InitPlatform(options))) return Fail("the platform did not start");
  // Run's service pointers are released when it returns, before the platform shuts down.
  int result = Run(argc - 3, argv + 3);
  TW_ShutdownPlatform();
  return result;
}
