// XRE_main: the whole life of the program.
//   1. staged update? ("updates/0/update.status" begins "pending")
//        -> mark "applying", exec the updater; on failure go on
//   2. profile: "-profile DIR" (created when missing), started with the
//        platform; or, the platform running, the one "profiles.ini" of
//        $HOME/.<profile> lists (an old installation's imported when it
//        lists none), else $HOME/.<profile>/default (made on first start)
//   3. profile migrator for a new default profile when the application
//        allows it
//   4. command-line handlers ("-headless": each window opened is printed
//      to standard output), then the main thread's events until idle
//   5. shutdown (preferences saved), exit status 0
#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nsCommandLine.h"
#include "nsHeadlessWindowPrinter.h"
#include "nsComponentManagerUtils.h"
#include "nsIComponentManager.h"
#include "nsINIParser.h"
#include "nsIToolkitProfileService.h"
#include "nsIXULAppInfo.h"
#include "nsIObserver.h"
#include "nsIProfileMigrator.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsThreadUtils.h"
#include "nsToolkitProfileService.h"
#include "nsXPCOMInit.h"
#include "nsXULAppAPI.h"

TW_LAZY_LOG_MODULE(AppLog, "AppRunner")

// ---- executable lookup ----

static nsresult FileForRealPath(const char* aPath, nsILocalFile** aResult) {
  char resolved[PATH_MAX];
  // realpath fails for a path that does not exist, and XRE_GetBinaryPath relies on that to move on
  // to its next candidate. It also follows symbolic links, so the result names the real file and
  // not the link.
  if (!realpath(aPath, resolved)) return NS_ERROR_FAILURE;
  struct stat st;
  if (stat(resolved, &st) != 0) return NS_ERROR_FAILURE;
  return NS_NewNativeLocalFile(nsCString(resolved), PR_TRUE, aResult);
}

// Tries the name as given, then under each PATH directory in order. With PATH "/usr/bin:/opt/t"
// the name "mail" is looked for as "mail", "/usr/bin/mail" and "/opt/t/mail", and the first that
// exists wins.
nsresult XRE_GetBinaryPath(const char* aArgv0, nsILocalFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!aArgv0 || !*aArgv0) return NS_ERROR_FAILURE;
  if (NS_SUCCEEDED(FileForRealPath(aArgv0, aResult))) return NS_OK;
  const char* path = getenv("PATH");
  if (!path) return NS_ERROR_FAILURE;
  // strtok_r writes terminators into the string it splits, and getenv returns the environment's
  // own storage, so the splitting is done on a copy.
  char* copy = strdup(path);
  if (!copy) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = NS_ERROR_FAILURE;
  char* save = nullptr;
  for (char* dir = strtok_r(copy, ":", &save); dir; dir = strtok_r(nullptr, ":", &save)) {
    std::string candidate = std::string(dir) + "/" + aArgv0;
    if (NS_SUCCEEDED(FileForRealPath(candidate.c_str(), aResult))) {
      rv = NS_OK;
      break;
    }
  }
  free(copy);
  return rv;
}

// ---- application data ----

static char* CopyValue(const nsINIParser& aParser, const char* aSection, const char* aKey) {
  nsCString value;
  // A missing key and an empty value both become null, so the checks in XRE_main catch "Name=" as
  // well as a file with no Name line.
  if (NS_FAILED(aParser.GetString(aSection, aKey, value)) || value.IsEmpty()) return nullptr;
  return NS_strdup(value.get());
}

nsresult XRE_CreateAppData(nsILocalFile* aINIFile, nsXREAppData** aAppData) {
  NS_ENSURE_ARG_POINTER(aINIFile);
  NS_ENSURE_ARG_POINTER(aAppData);
  *aAppData = nullptr;
  nsINIParser parser;
  nsresult rv = parser.Init(aINIFile);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> parent;
  rv = aINIFile->GetParent(getter_AddRefs(parent));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsILocalFile> dir = do_QueryInterface(parent);
  NS_ENSURE_TRUE(dir, NS_ERROR_FAILURE);

  // Everything that can return early comes before this allocation, so no error path has a
  // half-filled structure to free.
  auto* data = new nsXREAppData();
  // Zeroing leaves flags at 0 and the pointers null until they are filled in below.
  memset(data, 0, sizeof *data);
  data->size = sizeof *data;
  // Hands the reference over to the structure without another AddRef; XRE_FreeAppData releases it.
  dir.forget(&data->directory);
  data->vendor = CopyValue(parser, "App", "Vendor");
  data->name = CopyValue(parser, "App", "Name");
  data->version = CopyValue(parser, "App", "Version");
  data->buildID = CopyValue(parser, "App", "BuildID");
  data->ID = CopyValue(parser, "App", "ID");
  data->copyright = CopyValue(parser, "App", "Copyright");
  data->profile = CopyValue(parser, "App", "Profile");
  data->minVersion = CopyValue(parser, "Gecko", "MinVersion");
  data->maxVersion = CopyValue(parser, "Gecko", "MaxVersion");
  nsCString migrator;
  if (NS_SUCCEEDED(parser.GetString("XRE", "EnableProfileMigrator", migrator)) &&
      (migrator == "1" || migrator == "true"))
    data->flags |= NS_XRE_ENABLE_PROFILE_MIGRATOR;
  *aAppData = data;
  return NS_OK;
}

// Meant for structures made by XRE_CreateAppData: the strings must come from the NS_ allocator and
// the structure from new, because that is how they are freed here.
void XRE_FreeAppData(nsXREAppData* aAppData) {
  if (!aAppData) return;
  NS_IF_RELEASE(aAppData->directory);
  for (char* s : {aAppData->vendor, aAppData->name, aAppData->version, aAppData->buildID, aAppData->ID,
                  aAppData->copyright, aAppData->profile, aAppData->minVersion, aAppData->maxVersion})
    NS_Free(s);
  delete aAppData;
}

// ---- start-up steps ----

namespace {

// Takes one or two dashes and ignores case, so "-headless" and "--Headless" both match. The whole
// rest is compared, so "-headless=1" does not.
bool IsFlagArg(const char* aArg, const char* aName) {
  if (aArg[0] != '-') return false;
  const char* p = aArg + 1;
  if (*p == '-') p++;
  return strcasecmp(p, aName) == 0;
}

nsCString CurrentDirectory() {
  char cwd[PATH_MAX];
  // Falls back to the root, so the result can still be joined with a relative "-profile" path to
  // make an absolute one.
  return getcwd(cwd, sizeof cwd) ? nsCString(cwd) : nsCString("/");
}

nsCString HomeDirectory() {
  const char* home = getenv("HOME");
  // A relative or empty HOME is passed over in favour of the password database. If that has no
  // entry either, the result is empty and XRE_main stops with an error.
  if (home && *home == '/') return nsCString(home);
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? nsCString(pw->pw_dir) : nsCString();
}

// mkdir -p with private permissions; false when the path is not a directory.
bool MakeDirectories(const nsCString& aPath) {
  std::string partial;
  size_t i = 0;
  // Makes each prefix in turn. For "/a/b" the prefixes are "" (skipped), "/a" and "/a/b"; then i
  // is 5, past the length of 4, and the loop ends.
  while (i <= aPath.size()) {
    size_t j = aPath.find('/', i);
    if (j == std::string::npos) j = aPath.size();
    partial = aPath.substr(0, j);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    i = j + 1;
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so this last look decides
  // whether the path really is a directory.
  struct stat st;
  return stat(aPath.get(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadSmallFile(const std::string& aPath, std::string& aOut) {
  FILE* f = fopen(aPath.c_str(), "rb");
  if (!f) return false;
  char buffer[256];
  // Takes at most the first 256 bytes, which is enough for the caller's test of how the text
  // begins; anything after that is dropped.
  size_t n = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  aOut.assign(buffer, n);
  return true;
}

bool WriteSmallFile(const std::string& aPath, const char* aText) {
  FILE* f = fopen(aPath.c_str(), "wb");
  if (!f) return false;
  bool ok = fputs(aText, f) >= 0;
  // fclose stands first so that the file is closed even when fputs failed. Its result counts too,
  // since buffered text may be written only at this point.
  return fclose(f) == 0 && ok;
}

// Replaces this process with the updater when an update is staged.
// Returns only when there is none or the updater could not be started.
void ApplyStagedUpdate(const nsCString& aAppDir, int argc, char* argv[]) {
  std::string updateDir = aAppDir + "/updates/0";
  std::string statusPath = updateDir + "/update.status";
  std::string status;
  if (!ReadSmallFile(statusPath, status) || !status.starts_with("pending")) return;

  std::string updater = aAppDir + "/updater";
  // Checked before the status file is touched, so without an updater the update stays "pending"
  // and is looked at again on the next start.
  if (access(updater.c_str(), X_OK) != 0) {
    PR_LOG(AppLog(), PR_LOG_ERROR, ("update pending but no updater at %s", EscapeForLog(nsCString(updater)).get()));
    return;
  }
  nsCOMPtr<nsILocalFile> binary;
  nsCString appPath;
  if (NS_FAILED(XRE_GetBinaryPath(argv[0], getter_AddRefs(binary))) || NS_FAILED(binary->GetNativePath(appPath)))
    return;
  // Written before the exec because nothing here runs after a successful one. The next start then
  // no longer finds "pending" and does not launch the updater again; if the mark cannot be
  // written, the updater is not started.
  if (!WriteSmallFile(statusPath, "applying\n")) return;

  nsCString cwd = CurrentDirectory();
  // The pointers refer to the local strings above and to argv, so those strings must not be
  // changed between here and execv. The list has to end with a null pointer.
  std::vector<char*> args;
  args.push_back(updater.data());
  args.push_back(updateDir.data());
  char parent[] = "0";
  args.push_back(parent);
  args.push_back(cwd.data());
  args.push_back(appPath.data());
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  // exec replaces the process image and would lose whatever stdio still has buffered.
  fflush(nullptr);
  execv(updater.c_str(), args.data());
  // Reached only when execv failed, since on success it does not return.
  PR_LOG(AppLog(), PR_LOG_ERROR, ("exec of the updater failed: errno %d", errno));
}

class nsProfileStartup final : public nsIProfileStartup {
 public:
  NS_DECL_ISUPPORTS
  explicit nsProfileStartup(nsIFile* aDir) : mDir(aDir) {}
  // Hands out a clone, so the migrator can append to its copy without moving mDir.
  NS_IMETHOD GetDirectory(nsIFile** aDirectory) override { return mDir->Clone(aDirectory); }
  NS_IMETHOD DoStartup() override { return NS_OK; }  // the platform already runs on it

 private:
  ~nsProfileStartup() override = default;
  nsCOMPtr<nsIFile> mDir;
};
NS_IMPL_ISUPPORTS(nsProfileStartup, nsIProfileStartup)

bool HasProfileMigrator() {
  nsCOMPtr<nsIComponentManager> compMgr;
  if (NS_FAILED(NS_GetComponentManager(getter_AddRefs(compMgr))) || !compMgr) return false;
  nsCOMPtr<nsIComponentRegistrar> registrar = do_QueryInterface(compMgr);
  PRBool registered = PR_FALSE;
  // Asks the registrar only, without creating the migrator, so an application that has none
  // registered goes on quietly.
  return registrar && NS_SUCCEEDED(registrar->IsContractIDRegistered(NS_PROFILEMIGRATOR_CONTRACTID, &registered)) &&
         registered;
}

void RunProfileMigrator(const nsCString& aProfileDir) {
  if (!HasProfileMigrator()) return;
  nsCOMPtr<nsIProfileMigrator> migrator = do_CreateInstance(NS_PROFILEMIGRATOR_CONTRACTID);
  nsCOMPtr<nsILocalFile> dir;
  if (!migrator || NS_FAILED(NS_NewNativeLocalFile(aProfileDir, PR_TRUE, getter_AddRefs(dir)))) return;
  nsRefPtr<nsProfileStartup> startup = new nsProfileStartup(dir);
  nsresult rv = migrator->Migrate(startup);  // the result does not change the start
  PR_LOG(AppLog(), PR_LOG_DEBUG, ("profile migrator: 0x%08x", rv));
}

// Without "-profile": the list's default profile, else its first. With no
// list the profiles of an old installation are imported first, once
// ("XRE_IMPORT_PROFILES" tells a program started again that it was tried);
// with none at all "default" is made and listed.
bool ChooseProfile(const nsCString& aDataDir, bool aMayImport, nsCString& aProfileDir, bool& aCreated) {
  TW_SetProfileDataDirectory(aDataDir);
  std::vector<TWListedProfile> list = TW_ReadProfileList(aDataDir);
  if (list.empty() && aMayImport && !getenv("XRE_IMPORT_PROFILES") && HasProfileMigrator()) {
    // Set before the import runs, so that a program started again from within it inherits the
    // variable and does not import a second time.
    setenv("XRE_IMPORT_PROFILES", "1", 1);
    nsCOMPtr<nsIProfileMigrator> migrator = do_GetService(NS_PROFILEMIGRATOR_CONTRACTID);
    nsresult rv = migrator ? migrator->Import() : NS_ERROR_NOT_AVAILABLE;  // the list tells what came of it
    PR_LOG(AppLog(), PR_LOG_DEBUG, ("profile import: 0x%08x", rv));
    // The list is read again whatever rv says, because success is judged by whether profiles are
    // listed now.
    list = TW_ReadProfileList(aDataDir);
  }
  aCreated = false;
  if (!list.empty()) {
    // Starts with the first entry as the fallback. With A and B listed and B marked default, B is
    // taken; with neither marked, A is.
    const TWListedProfile* chosen = &list[0];
    for (const auto& profile : list) {
      if (profile.mDefault) {
        chosen = &profile;
        break;
      }
    }
    aProfileDir = chosen->mDir;
    // A listed profile whose directory has gone gets an empty one again. aCreated stays false, so
    // this alone does not set off the profile migrator.
    return MakeDirectories(aProfileDir);
  }
  aProfileDir = aDataDir + "/default";
  struct stat st;
  // Has to be asked before MakeDirectories, after which the directory exists in either case.
  aCreated = stat(aProfileDir.get(), &st) != 0;
  if (!MakeDirectories(aProfileDir)) return false;
  nsCOMPtr<nsIToolkitProfileService> service = do_GetService(NS_PROFILESERVICE_CONTRACTID);
  nsCOMPtr<nsILocalFile> root;
  nsCOMPtr<nsIToolkitProfile> profile;
  // Listing the new profile is not required for the start: if the service is missing or
  // CreateProfile fails, the directory is still used and the result is true.
  if (service && NS_SUCCEEDED(NS_NewNativeLocalFile(aProfileDir, PR_TRUE, getter_AddRefs(root))))
    service->CreateProfile(root, nullptr, nsCString("default"), getter_AddRefs(profile));
  return true;
}

void ResolveDirectory(nsCString& aDir) {
  char resolved[PATH_MAX];
  // realpath works only on an existing path, so callers make the directory first. On failure the
  // path is left as it was.
  if (realpath(aDir.get(), resolved)) aDir.assign(resolved);
}

}  // namespace

int XRE_main(int argc, char* argv[], const nsXREAppData* aAppData) {
  if (!aAppData || !aAppData->directory) return 1;
  if (!aAppData->name) {
    fprintf(stderr, "Error: App:Name not specified in application.ini\n");
    return 1;
  }
  if (!aAppData->buildID) {
    fprintf(stderr, "Error: App:BuildID not specified in application.ini\n");
    return 1;
  }
  if (!aAppData->minVersion) {
    fprintf(stderr, "Error: Gecko:MinVersion not specified in application.ini\n");
    return 1;
  }
  nsCString appDir;
  if (NS_FAILED(aAppData->directory->GetNativePath(appDir))) return 1;

  // Gets the full, unparsed command line, so the options removed below, such as "-profile", are
  // still passed on to the updater.
  ApplyStagedUpdate(appDir, argc, argv);

  // Start-up options are taken off the line the handlers see.
  std::vector<const char*> rest = {argv[0]};
  nsCString profileArg;
  bool migration = false, headless = false;
  for (int i = 1; i < argc; i++) {
    if (IsFlagArg(argv[i], "profile")) {
      // A value that begins with a dash is taken for the next option and not for a path; a
      // directory with such a name has to be written as "./-name".
      if (i + 1 >= argc || argv[i + 1][0] == '-') {
        fprintf(stderr, "Error: -profile needs the path of a profile directory\n");
        return 1;
      }
      profileArg = argv[++i];
    } else if (IsFlagArg(argv[i], "migration")) {
      migration = true;
    } else if (IsFlagArg(argv[i], "headless")) {
      headless = true;
    } else {
      rest.push_back(argv[i]);
    }
  }

  nsCString cwd = CurrentDirectory();
  nsCString profileDir, dataDir;
  if (!profileArg.IsEmpty()) {
    profileDir = profileArg[0] == '/' ? profileArg : nsCString(cwd + "/" + profileArg);
    if (!MakeDirectories(profileDir)) {
      fprintf(stderr, "Error: cannot create the profile directory %s\n", profileDir.get());
      return 1;
    }
    ResolveDirectory(profileDir);
  } else {
    nsCString home = HomeDirectory();
    if (home.IsEmpty()) {
      fprintf(stderr, "Error: no home directory for the default profile\n");
      return 1;
    }
    nsCString folder;
    if (aAppData->profile) {
      folder.assign(aAppData->profile);
    } else {
      folder.assign(aAppData->name);
      // Only the fallback from the name is lowercased, so "Mail" gives "$HOME/.mail" while a
      // Profile entry is used as written. The cast matters because tolower is undefined for
      // negative char values.
      for (auto& c : folder) c = char(tolower((unsigned char)c));
    }
    dataDir = home + "/." + folder;
  }

  // A named profile starts with the platform; otherwise the platform runs
  // first, since choosing one may need its services.
  nsPlatformInitOptions options;
  // Without "-profile" this is still empty, and the platform then starts with no profile until
  // TW_StartProfile below.
  options.mProfileDir = profileDir;
  options.mAppDir = appDir;
  TW_SetAppInfo(aAppData->name, aAppData->version);
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "Error: the platform did not start (0x%08x)\n", rv);
    return 1;
  }
  bool createdDefault = false;
  if (profileDir.IsEmpty()) {
    bool migrator = aAppData->flags & NS_XRE_ENABLE_PROFILE_MIGRATOR;
    if (!ChooseProfile(dataDir, migrator, profileDir, createdDefault)) {
      fprintf(stderr, "Error: cannot create the profile directory %s\n", profileDir.get());
      // The platform is already running at this point, so leaving early has to shut it down first.
      TW_ShutdownPlatform();
      return 1;
    }
    ResolveDirectory(profileDir);
    rv = TW_StartProfile(profileDir);
    if (NS_FAILED(rv)) {
      fprintf(stderr, "Error: the platform did not start (0x%08x)\n", rv);
      return 1;
    }
  }
  {
    // One line says what runs: the profile and what was registered on it.
    const char* program = strrchr(argv[0], '/');
    program = program ? program + 1 : argv[0];
    TWRegistrationCounts counts = TW_GetRegistrationCounts();
    fprintf(stderr, "%s: started profile %s; registered %zu program modules (%zu modules, %zu contract IDs in all)\n",
            program, profileDir.get(), counts.mProductModules, counts.mModules, counts.mContractIDs);
  }

  // Without a window system the windows opened are shown as text.
  nsCOMPtr<nsIObserver> windowPrinter;
  // Started before the migrator and the command-line handlers, so that windows opened by either
  // are printed as well.
  if (headless) TW_StartHeadlessWindowPrinter(getter_AddRefs(windowPrinter));

  // The application must allow migration in both cases, so "-migration" has no effect without the
  // flag. A new directory named with "-profile" does not set createdDefault, so it is migrated
  // only when "-migration" is given too.
  if ((aAppData->flags & NS_XRE_ENABLE_PROFILE_MIGRATOR) && (createdDefault || migration))
    RunProfileMigrator(profileDir);

  {
    // The block drops the references held here to the command line and its working directory
    // before the event loop and the shutdown.
    nsRefPtr<nsCommandLine> cmdLine = new nsCommandLine();
    nsCOMPtr<nsILocalFile> workingDir;
    NS_NewNativeLocalFile(cwd, PR_TRUE, getter_AddRefs(workingDir));
    cmdLine->Init(int(rest.size()), rest.data(), workingDir, nsICommandLine::STATE_INITIAL_LAUNCH);
    TW_RunCommandLineHandlers(cmdLine);
  }

  // Handlers may only have queued their work, so the events are run until none is left before
  // anything is taken down.
  NS_ProcessPendingEventsUntilIdle();

  TW_StopHeadlessWindowPrinter(windowPrinter);
  // Lets go of the printer while the platform is still up, and not at the end of the function
  // after the shutdown.
  windowPrinter = nullptr;
  TW_ShutdownPlatform();
  return 0;
}
