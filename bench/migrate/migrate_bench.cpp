// One run, each side in a process of its own (time and peak RSS from
// wait4): a generated Dorivozaror profile of 200 POP servers holding
// 10,000 mail files (2 GB, or 400 MB when the disk is short) migrated by
// the migrate driver into a new profile, against cp -a of the profile
// followed by a flush of its file system (sync -f): the migration must have
// every copy on disk before the new prefs.js names them, so the peer does
// the same work; goal at most 1.3x, peak memory under 64 MB whatever the
// size. Also shown: the ratio against cp -a alone, which leaves its copy
// in the page cache.
//
//   migrate_bench [DIR]
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchUtil.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds = -1;
  long peakKB = 0;
  int status = -1;
};

Run Spawn(const std::vector<std::string>& aArgs) {
  Run r;
  sync();  // both sides start with the same dirty pages: none
  auto start = bench::Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    FILE* null = freopen("/dev/null", "w", stdout);
    (void)null;
    std::vector<char*> argv;
    for (const std::string& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.seconds = bench::Since(start);
  r.peakKB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string dir = argc > 1 ? argv[1] : (fs::temp_directory_path() / "migrate-bench").string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct statvfs vfs {};
  statvfs(dir.c_str(), &vfs);
  double freeGB = double(vfs.f_bavail) * vfs.f_frsize / 1e9;
  // The profile and one copy of it at a time: a little over 2x.
  size_t totalBytes = freeGB > 12 ? (size_t(2) << 30) : (size_t(400) << 20);
  const int kServers = 200, kFilesPerServer = 50;
  size_t fileBytes = totalBytes / (kServers * kFilesPerServer);

  std::string home = dir + "/home";
  std::string profile = home + "/.dorivozaror/bench.default";
  fs::create_directories(profile);
  std::ofstream(home + "/.dorivozaror/profiles.ini") << "[Profile0]\nName=bench\nIsRelative=1\nPath=bench.default\n";
  bench::Rng rng{7};
  std::string prefs = "user_pref(\"mail.accountmanager.accounts\", \"";
  std::string servers;
  std::string block;
  while (block.size() < fileBytes) block += "Line of a message body with words " + std::to_string(rng.Below(100000)) + ".\n";
  block.resize(fileBytes);
  for (int s = 0; s < kServers; s++) {
    std::string host = "pop" + std::to_string(s) + ".example.org";
    std::string mail = profile + "/Mail/" + host;
    fs::create_directories(mail);
    for (int f = 0; f < kFilesPerServer; f++) {
      std::ofstream out(mail + "/Folder" + std::to_string(f), std::ios::binary);
      out << "From a@example.org Mon Jan  1 00:00:00 2001\n" << block;
    }
    std::string key = "mail.server.server" + std::to_string(s) + ".";
    servers += "user_pref(\"" + key + "type\", \"pop3\");\n" + "user_pref(\"" + key + "hostname\", \"" + host +
               "\");\n" + "user_pref(\"" + key + "directory\", \"" + mail + "\");\n";
    prefs += (s ? "," : "") + std::string("account") + std::to_string(s);
  }
  std::ofstream(profile + "/prefs.js") << prefs << "\");\n" << servers;
  double mb = 0;
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(profile))
    if (e.is_regular_file()) {
      mb += double(e.file_size()) / 1e6;
      files++;
    }
  printf("profile: %zu files, %.0f MB\n", files, mb);

  Run ours = Spawn({TW_MIGRATE, "--from", home, "--to", dir + "/new", "--type", "dorivozaror"});
  if (ours.status != 0) {
    fprintf(stderr, "migrate_bench: migrate failed (%d)\n", ours.status);
    return 1;
  }
  fs::remove_all(dir + "/new");
  Run peer = Spawn({"/bin/cp", "-a", profile, dir + "/copy"});
  fs::remove_all(dir + "/copy");
  // The peer of the goal: the same copy made durable, as the migration's is.
  Run durable = Spawn({"/bin/sh", "-c", "cp -a \"$0\" \"$1\" && sync -f \"$1\"", profile, dir + "/copy"});
  fs::remove_all(dir + "/copy");
  double ratio = ours.seconds / durable.seconds;
  printf("Dorivozaror profile: ours %.2f s (%.0f MB/s, peak %ld MB), cp -a then sync -f %.2f s (peak %ld MB): %.2fx, "
         "goal 1.3x: %s; memory goal under 64 MB: %s\n",
         ours.seconds, mb / ours.seconds, ours.peakKB / 1024, durable.seconds, durable.peakKB / 1024, ratio,
         ratio <= 1.3 ? "met" : "missed", ours.peakKB < 64 * 1024 ? "met" : "missed");
  printf("against cp -a alone (its copy not yet on disk): %.2f s: %.2fx\n", peer.seconds, ours.seconds / peer.seconds);
  fs::remove_all(dir);
  return 0;
}
