// smtp-send: sends one message file through the real SMTP components.
//
//   smtp-send --profile DIR --host H --port P [--user U --password-file F]
//             [--socket plain|starttls|ssl] [--auth METHOD]
//             --from ADDR --to ADDR[,ADDR...] FILE
//
// Exit 0 when the server accepted the message; 1 with "smtp-send: 0xCODE
// TEXT" on standard error when it did not; 2 for bad usage.
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAuthPrompt.h"
#include "nsIInterfaceRequestor.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIdentity.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsISmtpServer.h"
#include "nsISmtpService.h"
#include "nsISmtpUrl.h"
#include "nsIUrlListener.h"
#include "nsMailModule.h"
#include "nsMsgSessionModule.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"
#include "nsSmtpProtocol.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"
#include "QuietPrompts.h"

namespace {

// Checks the command line, starts the platform on the profile, sends the file and shuts the
// platform down again. The send picks a server entry and an identity, reusing those of earlier
// runs where they match, and ties the two together by the server's key. It then hands file,
// recipients and password to the SMTP service, which works asynchronously, and turns the event
// loop until the URL listener has recorded the stop and its code. Once the service has been asked
// to send, the preferences are saved whatever the outcome, so the next run can find the same
// entries.
const char kUsage[] =
    "usage: smtp-send --profile DIR --host H --port P [--user U --password-file F] "
    "[--socket plain|starttls|ssl] [--auth METHOD] --from ADDR --to ADDR[,ADDR...] FILE\n"
    "Sends the message FILE as it is to the SMTP server H:P for the recipients ADDR; METHOD is one of plain,\n"
    "login, cram-md5, ntlm, msn, gssapi, external.\n"
    "Output: no columns; nothing on standard output. Exit 0 when the server accepted the message, 1 with\n"
    "\"smtp-send: 0xCODE TEXT\" on standard error when it did not, 2 for bad usage.\n";

int Usage(const char* aWhy) {
  fprintf(stderr, "smtp-send: %s\n%s", aWhy, kUsage);
  return 2;
}

// The identity for aEmail that an earlier run left in the profile, else a
// new one: repeated runs do not pile up identities in prefs.js.
nsresult IdentityFor(nsIMsgAccountManager* aAM, const std::string& aEmail, nsIMsgIdentity** aIdentity) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRUint32 count = 0;
  char** names = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetChildList("mail.identity.", &count, &names))) {
    static const std::string kPrefix = "mail.identity.", kSuffix = ".useremail";
    std::string found;
    for (PRUint32 i = 0; i < count; i++) {
      std::string name = names[i];
      // The length test keeps the key between prefix and suffix from being empty and the
      // subtraction below from wrapping: "mail.identity.useremail" has 23 characters, one less
      // than prefix and suffix together, though it ends in the suffix. For
      // "mail.identity.id1.useremail", 27 characters, the key is the 27 - 14 - 10 = 3 characters
      // after the prefix, "id1". Once a match is found, later names are no longer looked at.
      if (found.empty() && name.size() > kPrefix.size() + kSuffix.size() &&
          name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
        char* value = nullptr;
        if (NS_SUCCEEDED(prefs->GetCharPref(names[i], &value)) && value && aEmail == value)
          found = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        NS_Free(value);
      }
      // The loop runs on after a match because every name is a separate allocation to free; the
      // array itself goes after them.
      NS_Free(names[i]);
    }
    NS_Free(names);
    if (!found.empty() && NS_SUCCEEDED(aAM->GetIdentity(nsCString(found.c_str()), aIdentity)) && *aIdentity)
      return NS_OK;
  }
  // Also reached when a matching key was found but the account manager gave no identity for it.
  nsresult rv = aAM->CreateIdentity(aIdentity);
  if (NS_FAILED(rv)) return rv;
  return (*aIdentity)->SetEmail(nsCString(aEmail.c_str()));
}


// Records the end of the URL for the event loop. The flag is kept apart from the code because
// NS_OK is both the initial value and the code of a success.
class Done final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  bool stopped = false;
  nsresult code = NS_OK;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aCode) override {
    stopped = true;
    code = aCode;
    return NS_OK;
  }
 private:
  ~Done() = default;
};
NS_IMPL_ISUPPORTS(Done, nsIUrlListener)

int Failed(nsISupports* aUrl, nsresult aCode, const std::string& aHost) {
  // Starts as the raw code, so there is something to print if the mapping leaves it alone.
  // Failures before the send pass a null aUrl.
  nsresult shown = aCode;
  nsString text;
  SmtpMapSendError(aUrl, aCode, nsCString(aHost.c_str()), &shown, text);
  fprintf(stderr, "smtp-send: 0x%08X %s\n", unsigned(shown), NS_ConvertUTF16toUTF8(text).get());
  return 1;
}

// An empty string or a port of 0 means the option was not given; main accepts ports from 1 up, so
// 0 cannot come from the user.
struct Args {
  std::string profile, host, user, passwordFile, socket = "plain", auth, from, to, file;
  int port = 0;
};

int Send(const Args& a) {
  // The modules must be registered before the first do_GetService, which finds the components by
  // contract ID.
  nsresult rv = NS_RegisterMimeCodecModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgSessionModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterComposeModule();
  nsCOMPtr<nsISmtpService> svc = do_GetService(NS_SMTPSERVICE_CONTRACTID, &rv);
  if (!svc) return Failed(nullptr, rv, a.host);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (!am) return Failed(nullptr, rv, a.host);

  // The server for this user at this host and port, else a new one.
  nsCOMPtr<nsISmtpServer> server;
  nsCOMPtr<nsISimpleEnumerator> all;
  svc->FindServer(a.user.c_str(), a.host.c_str(), getter_AddRefs(server));
  if (server) {
    PRInt32 port = 0;
    char* u = nullptr;
    server->GetPort(&port);
    server->GetUsername(&u);
    std::string user = u ? u : "";
    NS_Free(u);
    // The entry found is kept only if port and user agree as well. One stored with port 25 is
    // dropped when the run asks for 2525, and a new entry is made. A null user name counts as
    // empty, so an entry without login matches a run without --user.
    if (port != a.port || user != a.user) server = nullptr;
  }
  if (!server) {
    rv = svc->CreateSmtpServer(getter_AddRefs(server));
    if (NS_FAILED(rv)) return Failed(nullptr, rv, a.host);
    server->SetHostname(a.host.c_str());
    server->SetPort(a.port);
    server->SetUsername(a.user.empty() ? nullptr : a.user.c_str());
  }
  // Set on a reused entry too, so this run's --socket decides and not the value an earlier run
  // stored.
  server->SetTrySSL(a.socket == "ssl" ? 3 : a.socket == "starttls" ? 2 : 0);
  // Without --user there is no login, even if --auth was given.
  server->SetAuthMethod(a.user.empty() ? 0 : 1);
  if (!a.auth.empty()) {
    static const struct {
      const char* name;
      uint32_t flag;
      bool secure;
    } kMethods[] = {{"plain", SMTP_AUTH_PLAIN_ENABLED, false},     {"login", SMTP_AUTH_LOGIN_ENABLED, false},
                    {"cram-md5", SMTP_AUTH_CRAM_MD5_ENABLED, true}, {"ntlm", SMTP_AUTH_NTLM_ENABLED, true},
                    {"msn", SMTP_AUTH_MSN_ENABLED, true},           {"gssapi", SMTP_AUTH_GSSAPI_ENABLED, true},
                    {"external", SMTP_AUTH_EXTERNAL_ENABLED, false}};
    // Main has already checked the name, so one row matches. The row decides whether secure
    // authentication is used, the fallback is turned off, and the mechanisms are narrowed to that
    // one flag.
    for (const auto& m : kMethods) {
      if (a.auth != m.name) continue;
      server->SetUseSecAuth(m.secure);
      server->SetTrySecAuth(PR_FALSE);
      SmtpRestrictMechanismsForDriver(m.flag);
    }
  }
  svc->SetDefaultServer(server);
  char* k = nullptr;
  server->GetKey(&k);
  std::string key = k ? k : "";
  NS_Free(k);

  std::string password;
  if (!a.passwordFile.empty()) {
    std::ifstream in(a.passwordFile);
    std::getline(in, password);
    // getline drops the line feed but not a carriage return, so a file holding "abc\r\n" still
    // gives "abc". Lines after the first are ignored.
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }

  nsCOMPtr<nsILocalFile> file;
  // nsILocalFile takes absolute paths, so a relative FILE is resolved against the working
  // directory first.
  NS_NewNativeLocalFile(nsCString(std::filesystem::absolute(a.file).string().c_str()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = IdentityFor(am, a.from, getter_AddRefs(identity));
  // SendMailMessage is given the identity but no server, so the identity has to name the one
  // chosen above.
  if (NS_SUCCEEDED(rv)) rv = identity->SetSmtpServerKey(nsCString(key.c_str()));
  if (NS_FAILED(rv)) return Failed(nullptr, rv, a.host);
  nsRefPtr<QuietPrompts> prompts = new QuietPrompts();
  nsRefPtr<Done> done = new Done();
  nsCOMPtr<nsISupports> url;
  nsCOMPtr<nsIRequest> request;
  rv = svc->SendMailMessage(file, a.to.c_str(), identity, password.c_str(), done, nullptr,
                            static_cast<nsIInterfaceRequestor*>(prompts.get()), PR_TRUE, getter_AddRefs(url),
                            getter_AddRefs(request));
  // A failure with no stop recorded means there is no end to wait for, and the loop below could
  // block forever. If the listener has already been told, its code is used instead.
  if (NS_FAILED(rv) && !done->stopped) {
    nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) prefs->SavePrefFile(nullptr);
    return Failed(url, rv, a.host);
  }
  while (!done->stopped) NS_ProcessNextEvent(nullptr, PR_TRUE);
  // Saved before the result is looked at, so a refused message still leaves its server and
  // identity for the next run.
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->SavePrefFile(nullptr);
  if (NS_FAILED(done->code)) return Failed(url, done->code, a.host);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // Takes the next argument and moves the loop's own index past it. At the end of the line it
    // returns false and leaves aOut as it was.
    auto value = [&](std::string& aOut) {
      if (i + 1 >= argc) return false;
      aOut = argv[++i];
      return true;
    };
    std::string port;
    bool ok = true;
    if (arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--profile") ok = value(a.profile);
    else if (arg == "--host") ok = value(a.host);
    else if (arg == "--port") {
      ok = value(port);
      char* end = nullptr;
      long p = ok ? strtol(port.c_str(), &end, 10) : 0;
      // The order matters: end is null when the value is missing, so ok is tested before it is
      // read. "25x" fails on the rest after the digits, an empty value gives 0, and a number too
      // big for long is clamped by strtol and fails the upper limit.
      if (!ok || *end || p <= 0 || p > 65535) return Usage("bad --port");
      a.port = int(p);
    } else if (arg == "--user") ok = value(a.user);
    else if (arg == "--password-file") ok = value(a.passwordFile);
    else if (arg == "--socket") ok = value(a.socket);
    else if (arg == "--auth") ok = value(a.auth);
    else if (arg == "--from") ok = value(a.from);
    else if (arg == "--to") ok = value(a.to);
    else if (!arg.empty() && arg[0] == '-') return Usage(("unknown option " + arg).c_str());
    else if (a.file.empty()) a.file = arg;
    else return Usage("one message file only");
    if (!ok) return Usage(("missing value after " + arg).c_str());
  }
  if (a.profile.empty() || a.host.empty() || !a.port || a.from.empty() || a.to.empty() || a.file.empty())
    return Usage("--profile, --host, --port, --from, --to and FILE are needed");
  if (a.socket != "plain" && a.socket != "starttls" && a.socket != "ssl") return Usage("bad --socket");
  // The empty first entry lets a run without --auth pass. Keep the names in step with the table in
  // Send: one added here alone would be accepted and then change nothing.
  static const char* kAuth[] = {"", "plain", "login", "cram-md5", "ntlm", "msn", "gssapi", "external"};
  bool known = false;
  for (const char* m : kAuth) known = known || a.auth == m;
  if (!known) return Usage("bad --auth");
  if (!a.passwordFile.empty() && a.user.empty()) return Usage("--password-file needs --user");
  if (!std::filesystem::exists(a.file)) return Usage("no such message file");

  std::error_code ec;
  if (!std::filesystem::exists(a.profile)) {
    // Creates the last directory of the path only, so its parent must exist. The mode keeps the
    // profile to its owner.
    if (mkdir(a.profile.c_str(), 0700) != 0) {
      perror("smtp-send: profile");
      return 2;
    }
  }
  nsPlatformInitOptions options;
  options.mProfileDir = std::filesystem::absolute(a.profile).string().c_str();
  // Resolves links to the real executable, whose directory becomes the application directory. If
  // that fails, the option keeps its default.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "smtp-send: platform start-up failed: 0x%08X\n", unsigned(rv));
    return 2;
  }
  // Send holds its components in local smart pointers, so its references are gone before the
  // platform shuts down.
  int status = Send(a);
  TW_ShutdownPlatform();
  return status;
}
