// junk-classify --profile DIR (train-good|train-junk|classify) FILE...
// Appends each FILE (one message; a leading "From " line allowed) to a
// scratch local folder and hands it to the junk classifier by its message
// URI, so it is streamed through the MIME converter into the tokenizer as
// new mail is. train-good and train-junk train on each message (from
// unclassified) and print nothing; classify prints per file its path, the
// junk percent and "junk" or "good", tab-separated. The classifier reads
// DIR's "prefs.js" and "training.dat"; "training.dat" is written back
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
#include "nsAtomicFileWriter.h"
#include "nsCOMPtr.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace fs = std::filesystem;

namespace {

const char kName[] = "junk-classify";

int Usage() {
  fprintf(stderr, "usage: %s --profile DIR (train-good|train-junk|classify) FILE...\n", kName);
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

// The profile's own files the classifier reads. Either present but not
// readable makes the profile unreadable: training on would overwrite what
// the user trained.
bool CopyProfileFile(const std::string& aProfile, const char* aLeaf, const std::string& aScratch,
                     std::string* aBytes) {
  std::string from = aProfile + "/" + aLeaf;
  std::error_code ec;
  if (!fs::exists(from, ec)) return !ec;
  std::string bytes;
  if (!ReadWhole(from, bytes)) return false;
  std::ofstream out(aScratch + "/" + aLeaf, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (aBytes) *aBytes = bytes;
  return bool(out);
}

int Run(Command aCommand, const std::vector<std::string>& aFiles, const std::string& aScratch) {
  int status = 0;
  nsresult rv = junktest::RegisterLocalMailModules();
  if (NS_FAILED(rv)) {
    Complain("registration failed: " + Hex(rv));
    return 1;
  }
  junktest::LocalInbox inbox;
  rv = inbox.Open(aScratch + "/Local Folders");
  if (NS_FAILED(rv)) {
    Complain("cannot open the scratch folder: " + Hex(rv));
    return 1;
  }
  // Every readable file goes into the folder first; unreadable ones are
  // reported and left out.
  std::vector<std::string> uris;
  std::vector<size_t> fileOf;
  for (size_t i = 0; i < aFiles.size(); ++i) {
    std::string text, uri;
    if (!ReadWhole(aFiles[i], text)) {
      Complain("cannot read " + aFiles[i]);
      status = 1;
      continue;
    }
    rv = inbox.Append(text, uri);
    if (NS_FAILED(rv)) {
      Complain("cannot add " + aFiles[i] + " to the folder: " + Hex(rv));
      status = 1;
      continue;
    }
    uris.push_back(uri);
    fileOf.push_back(i);
  }

  nsCOMPtr<nsIJunkMailPlugin> plugin = do_GetService(NS_JUNKMAILPLUGIN_CONTRACTID, &rv);
  if (!plugin) {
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
  // Writes the training data when it changed.
  plugin->Shutdown();
  inbox.Close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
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
  char tmpl[] = "/tmp/junk-classify-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    perror("junk-classify: mkdtemp");
    return 1;
  }
  // The platform runs on a scratch profile holding copies of the two
  // files, so that neither the scratch folder's server nor anything else
  // the session writes lands in DIR; only "training.dat" goes back.
  const std::string scratch = dir;
  const std::string scratchProfile = scratch + "/profile";
  fs::create_directory(scratchProfile, ec);
  std::string trainingBefore;
  bool hadTraining = fs::exists(profile + "/training.dat", ec);
  if (!CopyProfileFile(profile, "prefs.js", scratchProfile, nullptr) ||
      !CopyProfileFile(profile, "training.dat", scratchProfile, &trainingBefore)) {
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
    status = Run(command, files, scratch);
    fflush(stdout);
    TW_ShutdownPlatform();
  }

  std::string trainingAfter;
  bool haveTraining = ReadWhole(scratchProfile + "/training.dat", trainingAfter);
  if (haveTraining && (!hadTraining || trainingAfter != trainingBefore)) {
    rv = tw::WriteFileAtomically(profile + "/training.dat", trainingAfter);
    if (NS_FAILED(rv)) {
      Complain("cannot write " + profile + "/training.dat: " + Hex(rv));
      status = 1;
    }
  }
  fs::remove_all(scratch, ec);
  return status;
}
