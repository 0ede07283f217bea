// Test driver: migrates another client's profile into PROFILE as the
// migration wizard does, and prints the notifications.
//
//   migrate --from HOME --to PROFILE --type dorivozaror|ruvarivir|dogbert
//           [--source NAME] [--items N] [--list]
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_fields.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIMailProfileMigrator.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsISupportsPrimitives.h"
#include "nsMailCompsModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

const char kUsage[] =
    "usage: migrate --from HOME --to PROFILE --type dorivozaror|ruvarivir|dogbert\n"
    "               [--source NAME] [--items N] [--list]\n"
    "--list: one source profile a line, as the migrator names it\n"
    "otherwise: items<TAB>0x%x, then TOPIC<TAB>DATA per notification, then result<TAB>0x%08x\n";

const TWModuleRegistrar kModules[] = {NS_RegisterMailCompsModule};

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& aMessage) {
  fprintf(stderr, "migrate: %s\n", aMessage.c_str());
  return 1;
}

std::string UTF8(const nsString& aText) { return std::string(NS_ConvertUTF16toUTF8(aText)); }

class Printer final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) override {
    std::string data = aData ? UTF8(nsString(aData)) : std::string();
    printf("%s\t%s\n", Field(aTopic).c_str(), Field(data.c_str()).c_str());
    fflush(stdout);
    if (!strcmp(aTopic, MIGRATION_ENDED)) {
      mEnded = true;
      mFailed = data == "failed";
    }
    return NS_OK;
  }
  bool mEnded = false;
  bool mFailed = false;

 private:
  ~Printer() = default;
};
NS_IMPL_ISUPPORTS(Printer, nsIObserver)

class Startup final : public nsIProfileStartup {
 public:
  NS_DECL_ISUPPORTS
  explicit Startup(nsIFile* aDir) : mDir(aDir) {}
  NS_IMETHOD GetDirectory(nsIFile** aDirectory) override { return mDir->Clone(aDirectory); }
  NS_IMETHOD DoStartup() override { return NS_OK; }

 private:
  ~Startup() = default;
  nsCOMPtr<nsIFile> mDir;
};
NS_IMPL_ISUPPORTS(Startup, nsIProfileStartup)

struct Options {
  std::string from, to, type, source, items;
  bool haveSource = false, haveItems = false, list = false;
};

bool ParseArgs(int argc, char** argv, Options& aOptions) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    auto value = [&](std::string& aOut, bool aMayBeEmpty) {
      if (i + 1 >= argc || !aOut.empty()) return false;
      aOut = argv[++i];
      return aMayBeEmpty || !aOut.empty();
    };
    if (arg == "--from") {
      if (!value(aOptions.from, false)) return false;
    } else if (arg == "--to") {
      if (!value(aOptions.to, false)) return false;
    } else if (arg == "--type") {
      if (!value(aOptions.type, false)) return false;
    } else if (arg == "--source" && !aOptions.haveSource) {
      if (!value(aOptions.source, true)) return false;
      aOptions.haveSource = true;
    } else if (arg == "--items" && !aOptions.haveItems) {
      if (!value(aOptions.items, false)) return false;
      aOptions.haveItems = true;
    } else if (arg == "--list" && !aOptions.list) {
      aOptions.list = true;
    } else {
      return false;
    }
  }
  if (aOptions.from.empty() || aOptions.to.empty()) return false;
  return aOptions.type == "dorivozaror" || aOptions.type == "ruvarivir" || aOptions.type == "dogbert";
}

bool ParseItems(const std::string& aText, uint16_t& aItems) {
  if (aText.empty() || aText.size() > 5) return false;
  unsigned long value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value > 0xffff) return false;
  aItems = uint16_t(value);
  return true;
}

std::string Absolute(const std::string& aPath) {
  if (aPath[0] == '/') return aPath;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return {};
  return std::string(cwd) + "/" + aPath;
}

int Run(const Options& aOptions, uint16_t aItems) {
  nsCString contract(NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX);
  contract.append(aOptions.type);
  nsresult rv;
  nsCOMPtr<nsIMailProfileMigrator> migrator = do_CreateInstance(contract.c_str(), &rv);
  if (!migrator) return Fail("no migrator for " + aOptions.type);
  nsCOMPtr<nsIArray> profiles;
  rv = migrator->GetSourceProfiles(getter_AddRefs(profiles));
  uint32_t count = 0;
  if (profiles) profiles->GetLength(&count);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupportsString> name;
    profiles->QueryElementAt(i, NS_GET_IID(nsISupportsString), getter_AddRefs(name));
    nsString data;
    if (name) name->GetData(data);
    names.push_back(UTF8(data));
  }
  if (aOptions.list) {
    for (const auto& name : names) printf("%s\n", Field(name.c_str()).c_str());
    return 0;
  }
  std::string source = aOptions.haveSource ? aOptions.source : names.empty() ? std::string() : names[0];
  if (names.empty()) return Fail("no source profile found");
  bool known = false;
  for (const auto& name : names) known = known || name == source;
  if (!known) return Fail("no source profile named " + source);
  NS_ConvertUTF8toUTF16 wide(source.c_str());

  uint16_t available = 0;
  rv = migrator->GetMigrateData(wide.get(), PR_TRUE, &available);
  if (NS_FAILED(rv)) {
    char reason[64];
    snprintf(reason, sizeof reason, "the source cannot be read (0x%08x)", unsigned(rv));
    return Fail(reason);
  }
  printf("items\t0x%x\n", unsigned(available));
  fflush(stdout);

  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsRefPtr<Printer> printer = new Printer();
  for (const char* topic : {MIGRATION_STARTED, MIGRATION_ITEMBEFOREMIGRATE, MIGRATION_ITEMAFTERMIGRATE,
                            MIGRATION_PROGRESS, MIGRATION_ENDED})
    observers->AddObserver(printer, topic, PR_FALSE);
  nsCOMPtr<nsILocalFile> target;
  NS_NewNativeLocalFile(nsCString(aOptions.to), PR_TRUE, getter_AddRefs(target));
  nsRefPtr<Startup> startup = new Startup(target);
  rv = migrator->Migrate(aItems, startup, wide.get());
  if (NS_SUCCEEDED(rv)) {
    while (!printer->mEnded) NS_ProcessNextEvent(nullptr, PR_TRUE);
  }
  printf("result\t0x%08x\n", unsigned(rv));
  fflush(stdout);
  for (const char* topic : {MIGRATION_STARTED, MIGRATION_ITEMBEFOREMIGRATE, MIGRATION_ITEMAFTERMIGRATE,
                            MIGRATION_PROGRESS, MIGRATION_ENDED})
    observers->RemoveObserver(printer, topic);
  if (NS_FAILED(rv)) {
    char reason[64];
    snprintf(reason, sizeof reason, "the migration failed (0x%08x)", unsigned(rv));
    return Fail(reason);
  }
  if (printer->mFailed) return Fail("the migration failed and was undone");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  Options options;
  uint16_t items = 0;
  if (!ParseArgs(argc, argv, options) || (options.haveItems && !ParseItems(options.items, items))) return Usage();
  std::string home = Absolute(options.from), profile = Absolute(options.to);
  if (home.empty() || profile.empty()) return Fail("no working directory");
  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) return Fail("cannot create " + profile);
  char resolved[PATH_MAX];
  if (!realpath(profile.c_str(), resolved)) return Fail("cannot resolve " + profile);
  options.to = resolved;
  setenv("HOME", home.c_str(), 1);
  unsetenv("PROFILE_HOME");

  TW_SetProductModules(kModules, sizeof kModules / sizeof kModules[0]);
  nsPlatformInitOptions init;
  init.mProfileDir = nsCString(options.to);
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    std::string dir(self);
    init.mAppDir = nsCString(dir.substr(0, dir.rfind('/')));
  }
  if (NS_FAILED(TW_InitPlatform(init))) return Fail("the platform did not start");
  int status = Run(options, items);
  TW_ShutdownPlatform();
  return status;
}
