// junk-classify --profile DIR (train-good|train-junk|classify) FILE...
// Puts every FILE (one message; a leading "From " line allowed) into a
// scratch local folder in one append and hands each to the junk classifier
// by its message URI, so it is streamed through the MIME converter into
// the tokenizer as new mail is. train-good and train-junk train on each
// message (from unclassified) and print nothing; classify prints per file
// its path, the junk percent and "junk" or "good", tab-separated. The
// classifier reads DIR's "prefs.js" and "training.dat" (one that does not
// load is kept aside as "training.dat.bak" or a free variant, named on
// stderr, and the classifier starts untrained); "training.dat" is written
// before exit when training changed it. Exit 0; 1 with a message on stderr
// when a FILE or DIR cannot be read (the other files are still done); 2 on
// bad usage.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "junk_local_inbox.h"
#include "nsBayesianFilter.h"
#include "nsCOMPtr.h"
#include "nsScratchDir.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace fs = std::filesystem;

namespace {

const char kName[] = "junk-classify";

const char kUsage[] =
    "usage: junk-classify --profile DIR (train-good|train-junk|classify) FILE...\n"
    "  train-good, train-junk: train on each message; nothing is printed\n"
    "  classify: one line per FILE, tab-separated: PATH PERCENT VERDICT\n"
    "    PERCENT  the junk score, 0 to 100\n"
    "    VERDICT  \"junk\" at or above the junk threshold, else \"good\"\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

void Complain(const std::string& aWhat) { fprintf(stderr, "%s: %s\n", kName, aWhat.c_str()); }

std::string Hex(nsresult aRv) {
  char text[16];
  snprintf(text, sizeof text, "0x%08x", unsigned(aRv));
  return text;
}

// The whole file; false when it cannot be read.
bool ReadWhole(const std::string& aPath, std::string& aOut) {
  std::error_code ec;
  if (!fs::is_regular_file(aPath, ec)) return false;
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  aOut = s.str();
  return true;
}

enum class Command { kTrainGood, kTrainJunk, kClassify };

// The profile's "prefs.js" goes to the scratch profile; present but not
// readable makes the profile unreadable.
bool CopyPrefs(const std::string& aProfile, const std::string& aScratch) {
  const std::string from = aProfile + "/prefs.js";
  std::error_code ec;
  if (!fs::exists(from, ec)) return !ec;
  if (!fs::is_regular_file(from, ec) || access(from.c_str(), R_OK) != 0) return false;
  fs::copy_file(from, aScratch + "/prefs.js", ec);
  return !ec;
}

// A "training.dat" that is there but no file the classifier can open:
// training on would write over what the user trained.
bool TrainingFileUsable(const std::string& aPath) {
  std::error_code ec;
  if (!fs::exists(aPath, ec)) return !ec;
  return fs::is_regular_file(aPath, ec) && access(aPath.c_str(), R_OK) == 0;
}

int Run(Command aCommand, const std::vector<std::string>& aFiles, const std::string& aScratch,
        const std::string& aTrainingFile) {
  int status = 0;
  nsresult rv = junktest::RegisterLocalMailModules();
  if (NS_FAILED(rv)) {
    Complain("registration failed: " + Hex(rv));
    return 1;
  }
  // Every readable file goes into the folder at once; unreadable ones are
  // reported and left out.
  std::vector<std::string> texts;
  std::vector<size_t> readable;
  for (size_t i = 0; i < aFiles.size(); ++i) {
    std::string text;
    if (!ReadWhole(aFiles[i], text)) {
      Complain("cannot read " + aFiles[i]);
      status = 1;
      continue;
    }
    texts.push_back(std::move(text));
    readable.push_back(i);
  }
  junktest::LocalInbox inbox;
  std::vector<std::string> added;
  rv = inbox.OpenWith(aScratch + "/Local Folders", texts, added);
  texts.clear();
  if (NS_FAILED(rv)) {
    Complain("cannot open the scratch folder: " + Hex(rv));
    return 1;
  }
  std::vector<std::string> uris;
  std::vector<size_t> fileOf;
  for (size_t k = 0; k < added.size(); ++k) {
    if (added[k].empty()) {
      Complain("cannot add " + aFiles[readable[k]] + " to the folder");
      status = 1;
      continue;
    }
    uris.push_back(added[k]);
    fileOf.push_back(readable[k]);
  }

  // The classifier on the profile's own training file, with the settings
  // of its preferences.
  nsCOMPtr<nsBayesianFilter> plugin = new nsBayesianFilter();
  rv = plugin->InitWithFile(aTrainingFile);
  if (NS_FAILED(rv)) {
    Complain("no junk classifier: " + Hex(rv));
    return 1;
  }
  if (aCommand == Command::kClassify) {
    std::vector<junktest::Verdict> verdicts;
    junktest::ClassifyMessages(plugin, uris, verdicts);
    for (size_t k = 0; k < uris.size(); ++k) {
      const std::string& file = aFiles[fileOf[k]];
      if (!verdicts[k].reported) {
        Complain("cannot classify " + file);
        status = 1;
        continue;
      }
      printf("%s\t%u\t%s\n", file.c_str(), verdicts[k].percent,
             verdicts[k].classification == nsIJunkMailPlugin::JUNK ? "junk" : "good");
    }
  } else {
    uint32_t cls = aCommand == Command::kTrainGood ? nsIJunkMailPlugin::GOOD : nsIJunkMailPlugin::JUNK;
    for (size_t k = 0; k < uris.size(); ++k) {
      rv = junktest::TrainMessages(plugin, {uris[k]}, cls);
      if (NS_FAILED(rv)) {
        Complain("cannot train on " + aFiles[fileOf[k]] + ": " + Hex(rv));
        status = 1;
      }
    }
  }
  if (plugin->trainingDataDirty() && NS_FAILED(rv = plugin->writeTrainingData())) {
    Complain("cannot write " + aTrainingFile + ": " + Hex(rv));
    status = 1;
  }
  inbox.Close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() < 4 || args[0] != "--profile") return Usage();
  const std::string profile = args[1];
  Command command;
  if (args[2] == "train-good")
    command = Command::kTrainGood;
  else if (args[2] == "train-junk")
    command = Command::kTrainJunk;
  else if (args[2] == "classify")
    command = Command::kClassify;
  else
    return Usage();
  std::vector<std::string> files(args.begin() + 3, args.end());

  std::error_code ec;
  if (!fs::is_directory(profile, ec) || access(profile.c_str(), R_OK | X_OK) != 0) {
    Complain("cannot read the profile " + profile);
    return 1;
  }
  // The scratch profile and folder live in memory where the machine has a
  // memory file system: nothing of them is kept, so nothing need reach the
  // disk (the certificate database the platform makes there syncs a dozen
  // times).
  const std::string made = tw::MakeScratchDir("junk-classify");
  const char* dir = made.empty() ? nullptr : made.c_str();
  if (!dir) {
    perror("junk-classify: mkdtemp");
    return 1;
  }
  // The platform runs on a scratch profile holding a copy of "prefs.js",
  // so that neither the scratch folder's server nor anything else the
  // session writes lands in DIR; only the classifier writes there, its
  // "training.dat".
  const std::string scratch = dir;
  const std::string scratchProfile = scratch + "/profile";
  const std::string trainingFile = profile + "/training.dat";
  fs::create_directory(scratchProfile, ec);
  if (!CopyPrefs(profile, scratchProfile) || !TrainingFileUsable(trainingFile)) {
    Complain("cannot read the profile " + profile);
    fs::remove_all(scratch, ec);
    return 1;
  }

  nsPlatformInitOptions options;
  options.mProfileDir = scratchProfile.c_str();
  auto exe = fs::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  nsresult rv = TW_InitPlatform(options);
  int status = 1;
  if (NS_FAILED(rv)) {
    Complain("platform start-up failed: " + Hex(rv));
  } else {
    status = Run(command, files, scratch, trainingFile);
    fflush(stdout);
    TW_ShutdownPlatform();
  }

  fs::remove_all(scratch, ec);
  return status;
}
