// ldap-client: a test driver over the LDAP layer, binding through the
// address book's listener base as a directory does.
//
//   ldap-client --profile DIR [--bind-dn DN --password-file F] [--version 2|3]
//               [--size-limit N] COMMAND
//
//   search URL                           entries as LDIF, as they arrive
//   add URL DN ATTR=VALUE...             a repeated ATTR is one modification
//   modify URL DN OP:ATTR[=VALUE]...     OP add, replace or delete
//   delete URL DN
//   rename URL DN NEWRDN [NEWPARENT] [--keep-old-rdn]
//   filter TEMPLATE VALUE [--prefix P] [--suffix S] [--attr A] [--max N]
//   url SPEC                             key TAB value per line
//   parse-dn DN                          rdn, base and names
//
// Exit 0 on result 0; "ldap-client: result N: MESSAGE" for any other result
// and "ldap-client: 0xCODE TEXT" for a failure before any result (exit 1);
// bad usage exits 2.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "nsAbLDAPListenerBase.h"
#include "nsBase64.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsILDAPBERValue.h"
#include "nsILDAPModification.h"
#include "nsILDAPService.h"
#include "nsIPasswordManager.h"
#include "nsIStringBundle.h"
#include "nsLDAPModule.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsWalletModule.h"
#include "nsXPCOMInit.h"

namespace {

// Goes to stderr with exit code 2 through Usage, but to stdout with exit code 0 when --help is the
// sole argument.
const char kUsage[] =
    "usage: ldap-client --profile DIR [--bind-dn DN --password-file F] [--version 2|3] [--size-limit N] COMMAND\n"
    "  search URL                             entries as LDIF (dn, then name: value or name:: base64)\n"
    "  add URL DN ATTR=VALUE...\n"
    "  modify URL DN OP:ATTR[=VALUE]...       OP is add, replace or delete\n"
    "  delete URL DN\n"
    "  rename URL DN NEWRDN [NEWPARENT] [--keep-old-rdn]\n"
    "  filter TEMPLATE VALUE [--prefix P] [--suffix S] [--attr A] [--max N]\n"
    "  url SPEC                               spec, host, port, dn, scope, filter, attributes, options\n"
    "  parse-dn DN                            rdn, base, names\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Prints a failure and hands back exit code 1, so a caller can return the call itself or pass it
// straight to Finish.
int FailCode(nsresult aCode, const std::string& aText) {
  fprintf(stderr, "ldap-client: 0x%08x %s\n", unsigned(aCode), aText.c_str());
  return 1;
}

// The bundle's text for an LDAP result code.
std::string ResultText(int32_t aCode, const std::string& aServerText) {
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle("chrome://vezoriz/locale/ldap.properties", getter_AddRefs(bundle));
  PRUnichar* text = nullptr;
  // The bundle is keyed by the decimal code, so result 32 looks up the string named "32". A hit
  // yields a buffer that has to be freed here once it is converted to UTF-8.
  if (bundle && NS_SUCCEEDED(bundle->GetStringFromName(NS_ConvertUTF8toUTF16(std::to_string(aCode).c_str()).get(),
                                                       &text)) &&
      text) {
    std::string out = NS_ConvertUTF16toUTF8(nsString(text));
    NS_Free(text);
    return out;
  }
  // Reached when there is no bundle service, no bundle or no string for the code. The server's own
  // message comes next, and a fixed text covers an empty one.
  return aServerText.empty() ? "unknown result" : aServerText;
}

// LDIF's rule: a value is written as it is only when it is safe.
bool SafeValue(const std::string& aValue) {
  // Has to leave first, because back() below needs at least one character.
  if (aValue.empty()) return true;
  unsigned char first = aValue[0];
  if (first == ' ' || first == ':' || first == '<' || aValue.back() == ' ') return false;
  // One byte outside printable ASCII, such as a line break or part of a UTF-8 sequence, sends the
  // whole value to base64: "é" is the bytes c3 a9 and comes out as "w6k=".
  for (unsigned char c : aValue)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Under the name cn, "Ann" gives "cn: Ann", while " x" with its leading space gives "cn:: IHg=".
// The second colon tells the reader to decode.
void PrintLine(const std::string& aName, const std::string& aValue) {
  std::string line = aName;
  if (SafeValue(aValue)) {
    line += ": " + aValue;
  } else {
    nsCString b64;
    NS_Base64Encode(nsCString(aValue), b64);
    line += ":: " + std::string(b64);
  }
  line += "\n";
  fwrite(line.data(), 1, line.size(), stdout);
}

struct Options {
  std::string bindDN;
  std::string password;
  // Kept apart from the password itself, because a password file with an empty first line still
  // counts as a password given.
  bool havePassword = false;
  uint32_t version = 3;
  // Handed to the search as it is; in LDAP a size limit of 0 means the client asks for none.
  int32_t sizeLimit = 0;
};

// Carries one request from the bind to the exit code. OnLDAPMessage passes the bind reply to the
// base class, DoTask sends the command, and the replies to it come back to OnLDAPMessage. Finish
// records the outcome, which RunRequest waits for. The object is reference counted with a private
// destructor, so it must live on the heap behind an nsRefPtr.
class Client final : public nsAbLDAPListenerBase {
 public:
  NS_DECL_ISUPPORTS
  Client(nsILDAPURL* aURL, nsILDAPConnection* aConn, const Options& aOptions, std::vector<std::string> aArgs)
      : nsAbLDAPListenerBase(aURL, aConn, nsCString(aOptions.bindDN), 0), mOptions(aOptions), mArgs(std::move(aArgs)) {}

  // Returns NS_OK whatever happened, since failures are reported through Finish. Entries are
  // printed and the run goes on; a message that is not a bind reply, an entry or a reference is
  // taken as the final result and ends it.
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override {
    int32_t type = -1;
    aMessage->GetType(&type);
    if (type == nsILDAPMessage::RES_BIND) {
      nsresult rv = OnLDAPMessageBind(aMessage);
      if (NS_FAILED(rv)) Finish(FailCode(rv, BindText(rv)));
      return NS_OK;
    }
    if (type == nsILDAPMessage::RES_SEARCH_ENTRY) {
      PrintEntry(aMessage);
      return NS_OK;
    }
    // References to other servers are neither followed nor printed, and the search goes on to its
    // final result.
    if (type == nsILDAPMessage::RES_SEARCH_REFERENCE) return NS_OK;
    int32_t code = 0;
    aMessage->GetErrorCode(&code);
    if (code == 0) return Finish(0), NS_OK;
    nsCString text;
    aMessage->GetErrorMessage(text);
    fprintf(stderr, "ldap-client: result %d: %s\n", code, ResultText(code, text).c_str());
    Finish(1);
    return NS_OK;
  }

  // Written by whichever thread ends the run and polled by the main thread, hence atomic.
  std::atomic<bool> done{false};
  std::atomic<int> exitCode{1};

  nsresult Start() { return Initiate(); }

 protected:
  void InitFailed(bool aCancelled) override {
    // A cancelled password prompt is shown as LDAP result 49, invalid credentials, packed into an
    // nsresult of the LDAP module.
    if (aCancelled) {
      Finish(FailCode(NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, 49), "the password was not given"));
      return;
    }
    // Without a recorded failure a general one is used, so the printed code is still an error.
    // Only codes of the LDAP module carry a result number that BindText can look up; the rest get
    // the fixed text.
    nsresult why = NS_FAILED(mFailure) ? mFailure : NS_ERROR_FAILURE;
    Finish(FailCode(why, NS_ERROR_GET_MODULE(why) == NS_ERROR_MODULE_LDAP ? BindText(why)
                                                                            : "the directory server could not be reached"));
  }

  nsresult DoTask() override;

 public:

 private:
  ~Client() override = default;
  // Keeps the first outcome and ignores later ones. exitCode is stored before done, because the
  // main thread reads it as soon as it sees done. done is set before the empty event is sent: the
  // other way round, the main loop could use up the event, find done still false and block again.
  void Finish(int aCode) {
    if (done) return;
    fflush(stdout);
    exitCode = aCode;
    done = true;
    // Wakes the main thread's loop when this ran on the connection's.
    NS_DispatchToMainThread(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([] {})));
  }
  // Takes the LDAP code back out of the low 16 bits of the nsresult, so a failure generated with
  // 49 gives the text for result 49.
  std::string BindText(nsresult aCode) {
    return ResultText(int32_t(uint32_t(aCode) & 0xffff), "");
  }
  void PrintEntry(nsILDAPMessage* aMessage);
  nsresult Send(nsILDAPOperation* aOp);

  Options mOptions;
  std::vector<std::string> mArgs;
};

NS_IMPL_ISUPPORTS(Client, nsILDAPMessageListener)

void Client::PrintEntry(nsILDAPMessage* aMessage) {
  nsCString dn;
  aMessage->GetDn(dn);
  PrintLine("dn", dn);
  uint32_t n = 0;
  char** names = nullptr;
  // If the attribute names cannot be had, the record is just its dn line and the closing blank
  // line.
  if (NS_SUCCEEDED(aMessage->GetAttributes(&n, &names))) {
    for (uint32_t i = 0; i < n; i++) {
      uint32_t count = 0;
      nsILDAPBERValue** values = nullptr;
      // Values are fetched with their lengths, so zero bytes inside them survive. An attribute
      // that cannot be read is left out, and its name is still freed with the array below.
      if (NS_FAILED(aMessage->GetBinaryValues(names[i], &count, &values))) continue;
      for (uint32_t j = 0; j < count; j++) {
        uint32_t length = 0;
        uint8_t* bytes = nullptr;
        values[j]->Get(&length, &bytes);
        PrintLine(names[i], std::string(reinterpret_cast<char*>(bytes), length));
        // Three things are given back here: the bytes from Get, the reference to each value object
        // and, after the loop, the array that held them.
        NS_Free(bytes);
        NS_RELEASE(values[j]);
      }
      NS_Free(values);
    }
    NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, names);
  }
  // A blank line ends an LDIF record.
  fputc('\n', stdout);
}

// Builds one change to one attribute. No values gives an empty array rather than a null one, which
// is the form "delete:mail" takes.
nsCOMPtr<nsILDAPModification> Modification(int32_t aOp, const std::string& aType,
                                           const std::vector<std::string>& aValues) {
  nsCOMPtr<nsILDAPModification> mod = do_CreateInstance(NS_LDAPMODIFICATION_CONTRACTID);
  nsCOMPtr<nsIMutableArray> values;
  NS_NewArray(getter_AddRefs(values));
  for (const auto& v : aValues) {
    nsCOMPtr<nsILDAPBERValue> value = do_CreateInstance(NS_LDAPBERVALUE_CONTRACTID);
    value->Set(uint32_t(v.size()), reinterpret_cast<const uint8_t*>(v.data()));
    values->AppendElement(value, PR_FALSE);
  }
  mod->SetUpModification(aOp, nsCString(aType), values);
  return mod;
}

// The request's own messages come straight on the connection's thread:
// writing them out needs nothing of the main thread, which only waits.
nsresult Client::DoTask() {
  nsresult rv = mOperation->Init(mConnection, this, nullptr);
  if (NS_SUCCEEDED(rv)) rv = Send(mOperation);
  // The failure ends the run through Finish, so NS_OK is returned and the caller is not handed the
  // same error a second time.
  if (NS_FAILED(rv)) Finish(FailCode(rv, "the request could not be sent"));
  return NS_OK;
}

// Turns the command line into one LDAP operation. It indexes mArgs without testing its size and
// relies on ValidCommand having passed the same arguments in main.
nsresult Client::Send(nsILDAPOperation* aOp) {
  const std::string& command = mArgs[0];
  if (command == "search") {
    nsCString dn, filter;
    int32_t scope = 0;
    mDirectoryUrl->GetDn(dn);
    mDirectoryUrl->GetFilter(filter);
    mDirectoryUrl->GetScope(&scope);
    uint32_t n = 0;
    char** attrs = nullptr;
    mDirectoryUrl->GetAttributes(&n, &attrs);
    // Base, scope, filter and attributes all come from the URL. The attribute array belongs to
    // this function and is freed only after the call that reads it.
    nsresult rv = aOp->SearchExt(dn, scope, filter, n, const_cast<const char**>(attrs), 0, mOptions.sizeLimit);
    if (attrs) NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, attrs);
    return rv;
  }
  const nsCString dn(mArgs[2]);
  if (command == "delete") return aOp->DeleteExt(dn);
  if (command == "rename") {
    bool keep = false;
    std::vector<std::string> rest;
    // The flag may stand anywhere after the DN, so the other words are gathered first: the new
    // RDN, then perhaps the new parent.
    for (size_t i = 3; i < mArgs.size(); i++) {
      if (mArgs[i] == "--keep-old-rdn") keep = true;
      else rest.push_back(mArgs[i]);
    }
    // rest[0] exists because ValidCommand asks for one or two plain words. The last argument says
    // whether the old RDN is deleted, so it is the reverse of keep.
    return aOp->Rename(dn, nsCString(rest[0]), nsCString(rest.size() > 1 ? rest[1] : ""), keep ? PR_FALSE : PR_TRUE);
  }
  nsCOMPtr<nsIMutableArray> mods;
  NS_NewArray(getter_AddRefs(mods));
  if (command == "add") {
    // The map sorts by name, so order remembers where each attribute was first mentioned. "sn=B
    // cn=A sn=C" becomes sn with B and C, then cn with A.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> values;
    for (size_t i = 3; i < mArgs.size(); i++) {
      // Only the first "=" splits, so "description=a=b" has the value "a=b".
      size_t eq = mArgs[i].find('=');
      std::string type = mArgs[i].substr(0, eq);
      if (!values.count(type)) order.push_back(type);
      values[type].push_back(mArgs[i].substr(eq + 1));
    }
    for (const auto& type : order) mods->AppendElement(Modification(0, type, values[type]), PR_FALSE);
    return aOp->AddExt(dn, mods);
  }
  // modify
  for (size_t i = 3; i < mArgs.size(); i++) {
    const std::string& arg = mArgs[i];
    size_t colon = arg.find(':');
    // "replace:sn=Li" splits at index 7 into "replace" and "sn=Li". Unlike in add, repeated
    // attributes are not merged: each argument becomes its own modification, in the order given.
    std::string op = arg.substr(0, colon), rest = arg.substr(colon + 1);
    size_t eq = rest.find('=');
    std::vector<std::string> values;
    // "add:cn=" carries one empty value and "delete:cn" carries none. Without an "=", eq is npos
    // and substr(0, eq) below yields the whole attribute name.
    if (eq != std::string::npos) values.push_back(rest.substr(eq + 1));
    // Replace is the fallback, which holds only because ValidCommand lets through just these three
    // names.
    int32_t code = op == "add" ? nsILDAPModification::MOD_ADD
                   : op == "delete" ? nsILDAPModification::MOD_DELETE
                                    : nsILDAPModification::MOD_REPLACE;
    mods->AppendElement(Modification(code, rest.substr(0, eq), values), PR_FALSE);
  }
  return aOp->ModifyExt(dn, mods);
}

bool ReadFirstLine(const std::string& aPath, std::string& aLine) {
  std::ifstream in(aPath);
  if (!in) return false;
  std::getline(in, aLine);
  // getline takes off the line feed only, so a file with CRLF line ends would otherwise leave a
  // carriage return in the password. An empty file still succeeds, with an empty line.
  if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
  return true;
}

// Checks the shape of the command before the platform starts. Send and the Run functions index
// their arguments on the strength of it, so a new command needs its rule here as well.
bool ValidCommand(const std::vector<std::string>& a) {
  if (a.empty()) return false;
  const std::string& c = a[0];
  if (c == "search" || c == "url" || c == "parse-dn") return a.size() == 2;
  if (c == "delete") return a.size() == 3;
  if (c == "add" || c == "modify") {
    if (a.size() < 4) return false;
    for (size_t i = 3; i < a.size(); i++) {
      if (c == "add" && a[i].find('=') == std::string::npos) return false;
      if (c == "modify") {
        size_t colon = a[i].find(':');
        // An argument without a colon gets an empty operation name and fails the next test.
        std::string op = a[i].substr(0, colon == std::string::npos ? 0 : colon);
        if (op != "add" && op != "replace" && op != "delete") return false;
        // Add and replace must have an "=" after the colon, though the value may be empty; delete
        // may name the attribute alone.
        if (op != "delete" && a[i].find('=', colon) == std::string::npos) return false;
      }
    }
    return true;
  }
  if (c == "rename") {
    // "rename URL DN cn=New --keep-old-rdn" has one plain word and passes; the flag alone, or
    // three plain words, does not.
    size_t plain = 0;
    for (size_t i = 3; i < a.size(); i++)
      if (a[i] != "--keep-old-rdn") plain++;
    return a.size() >= 4 && plain >= 1 && plain <= 2;
  }
  if (c == "filter") return a.size() >= 3;
  return false;
}

int RunFilter(const std::vector<std::string>& a) {
  std::string prefix, suffix, attr;
  uint32_t max = 1024;
  for (size_t i = 3; i < a.size(); i++) {
    // Each option takes a value, so a lone last word is bad usage whatever it is. ValidCommand
    // leaves these options unchecked, which is why Usage can still be returned here.
    if (i + 1 >= a.size()) return Usage();
    if (a[i] == "--prefix") prefix = a[++i];
    else if (a[i] == "--suffix") suffix = a[++i];
    else if (a[i] == "--attr") attr = a[++i];
    else if (a[i] == "--max") {
      char* end = nullptr;
      unsigned long n = strtoul(a[++i].c_str(), &end, 10);
      // Refuses an empty number, trailing characters as in "12x", and values that do not fit in 32
      // bits.
      if (!*a[i].c_str() || *end || n > 0xffffffffUL) return Usage();
      max = uint32_t(n);
    } else {
      return Usage();
    }
  }
  nsCOMPtr<nsILDAPService> service = do_GetService(NS_LDAPSERVICE_CONTRACTID);
  if (!service) return FailCode(NS_ERROR_FAILURE, "no LDAP service");
  nsCString filter;
  nsresult rv = service->CreateFilter(max, nsCString(a[1]), nsCString(prefix), nsCString(suffix), nsCString(attr),
                                      nsCString(a[2]), filter);
  if (NS_FAILED(rv)) return FailCode(rv, "the filter is longer than the maximum");
  printf("%s\n", filter.c_str());
  return 0;
}

int RunUrl(const std::string& aSpec) {
  nsCOMPtr<nsILDAPURL> url = do_CreateInstance(NS_LDAPURL_CONTRACTID);
  nsresult rv = url->SetSpec(nsCString(aSpec));
  if (NS_FAILED(rv)) return FailCode(rv, "not an LDAP URL");
  nsCString spec, host, dn, filter;
  int32_t port = 0, scope = 0;
  uint32_t options = 0, n = 0;
  char** attrs = nullptr;
  url->GetSpec(spec);
  url->GetHost(host);
  url->GetPort(&port);
  url->GetDn(dn);
  url->GetScope(&scope);
  url->GetFilter(filter);
  url->GetOptions(&options);
  url->GetAttributes(&n, &attrs);
  std::string joined;
  for (uint32_t i = 0; i < n; i++) joined += (i ? "," : "") + std::string(attrs[i]);
  if (attrs) NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, attrs);
  std::string out = "spec\t" + spec + "\nhost\t" + host + "\nport\t" + std::to_string(port) + "\ndn\t" + dn +
                    "\nscope\t" + std::to_string(scope) + "\nfilter\t" + filter + "\nattributes\t" + joined +
                    "\noptions\t" + std::to_string(options) + "\n";
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int RunParseDn(const std::string& aDn) {
  nsCOMPtr<nsILDAPService> service = do_GetService(NS_LDAPSERVICE_CONTRACTID);
  if (!service) return FailCode(NS_ERROR_FAILURE, "no LDAP service");
  nsCString rdn, base;
  uint32_t n = 0;
  char** names = nullptr;
  nsresult rv = service->ParseDn(aDn.c_str(), rdn, base, &n, &names);
  if (NS_FAILED(rv)) return FailCode(rv, "the DN has no parent");
  std::string joined;
  for (uint32_t i = 0; i < n; i++) joined += (i ? "," : "") + std::string(names[i]);
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, names);
  printf("rdn\t%s\nbase\t%s\nnames\t%s\n", rdn.c_str(), base.c_str(), joined.c_str());
  return 0;
}

int RunRequest(const Options& aOptions, const std::vector<std::string>& aArgs) {
  nsCOMPtr<nsILDAPURL> url = do_CreateInstance(NS_LDAPURL_CONTRACTID);
  // The URL is parsed before anything is saved or connected, so a malformed one leaves no password
  // behind.
  nsresult rv = url->SetSpec(nsCString(aArgs[1]));
  if (NS_FAILED(rv)) return FailCode(rv, "not an LDAP URL");
  if (aOptions.havePassword) {
    // Saved for the prompt's realm, so that nothing is asked.
    nsCOMPtr<nsIPasswordManager> pm = do_GetService(NS_PASSWORDMANAGER_CONTRACTID);
    nsCString spec;
    url->GetSpec(spec);
    // Under no user name, as the prompt saves what is typed into it.
    if (!pm || NS_FAILED(pm->AddUser(spec, nsString(), NS_ConvertUTF8toUTF16(aOptions.password.c_str()))))
      return FailCode(NS_ERROR_FAILURE, "the password could not be saved");
  }
  nsCOMPtr<nsILDAPConnection> conn = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID, &rv);
  if (!conn) return FailCode(rv, "no LDAP connection");
  nsRefPtr<Client> client = new Client(url, conn, aOptions, aArgs);
  // The client is started before it is given to the connection as its listener. From then on
  // messages may arrive on the connection's thread while this one waits for done.
  rv = client->Start();
  if (NS_SUCCEEDED(rv)) rv = conn->Init(url, nsCString(aOptions.bindDN), client, nullptr, aOptions.version);
  if (NS_FAILED(rv)) return FailCode(rv, "the directory server could not be reached");
  while (!client->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
  int code = client->exitCode;
  // Both references are dropped before the pending events are run, so that these no longer keep
  // the connection alive.
  client = nullptr;
  conn = nullptr;
  // Let the connection's thread see it is gone and be joined.
  NS_ProcessPendingEvents(nullptr, 200);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  std::string profile;
  Options options;
  std::string passwordFile;
  int i = 1;
  // Stops at the first word without "--", so options after the command, such as --prefix or
  // --keep-old-rdn, are left for the command itself.
  for (; i < argc && !strncmp(argv[i], "--", 2); i++) {
    std::string opt = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (opt == "--profile") profile = value;
    else if (opt == "--bind-dn") options.bindDN = value;
    else if (opt == "--password-file") passwordFile = value;
    else if (opt == "--version") {
      if (value != "2" && value != "3") return Usage();
      options.version = uint32_t(value[0] - '0');
    } else if (opt == "--size-limit") {
      char* end = nullptr;
      long n = strtol(value.c_str(), &end, 10);
      // The upper bound is the largest int32_t, so the cast below cannot change the number.
      if (value.empty() || *end || n < 0 || n > 0x7fffffff) return Usage();
      options.sizeLimit = int32_t(n);
    } else {
      return Usage();
    }
  }
  std::vector<std::string> args(argv + i, argv + argc);
  // A bind DN may come without a password file, but a password file without a bind DN is refused.
  if (profile.empty() || !ValidCommand(args) || (!passwordFile.empty() && options.bindDN.empty())) return Usage();
  if (!passwordFile.empty()) {
    if (!ReadFirstLine(passwordFile, options.password)) {
      fprintf(stderr, "ldap-client: cannot read the password file\n");
      return 2;
    }
    options.havePassword = true;
  }
  std::error_code ec;
  // mkdir makes the last folder only, so its parent must exist. The mode keeps the new profile to
  // its owner.
  if (!std::filesystem::exists(profile, ec) && mkdir(profile.c_str(), 0700) != 0) {
    fprintf(stderr, "ldap-client: cannot make the profile directory\n");
    return 1;
  }
  profile = std::filesystem::absolute(profile, ec).string();
  static const TWModuleRegistrar kModules[] = {NS_RegisterWalletModule, NS_RegisterLDAPModule};
  // The modules are named before TW_InitPlatform, and the Run functions then get the LDAP and
  // password services by contract ID.
  TW_SetProductModules(kModules, 2);
  nsPlatformInitOptions init;
  init.mProfileDir = profile;
  char self[4096];
  // readlink adds no terminator, so one byte is held back for it. If the call fails, mAppDir is
  // left as it was.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) {
    self[n] = 0;
    init.mAppDir = std::filesystem::path(self).parent_path().string();
  }
  if (NS_FAILED(TW_InitPlatform(init))) {
    fprintf(stderr, "ldap-client: the platform did not start\n");
    return 1;
  }
  int result;
  if (args[0] == "filter") result = RunFilter(args);
  else if (args[0] == "url") result = RunUrl(args[1]);
  else if (args[0] == "parse-dn") result = RunParseDn(args[1]);
  else result = RunRequest(options, args);
  // The Run functions have let go of their services by now, as their smart pointers ended with
  // them, so the platform shuts down after the last use.
  fflush(stdout);
  TW_ShutdownPlatform();
  return result;
}
