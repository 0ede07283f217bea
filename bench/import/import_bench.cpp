// One run, each side in a process of its own (time and peak RSS from
// wait4):
//   a 4.x tree (an Inbox of 100,000 messages, about 1 GB, or 200 MB when
//   the disk is short, and 50 small folders) imported by mail-import, which
//   copies and rebuilds each summary, against cp -r of the tree plus
//   mbox-summary of each mailbox; goal at most 1.1x, memory flat in size;
//   a CSV of 100,000 records imported into a new book against Python's
//   csv.reader with sqlite3 inserting the rows in one transaction; goal at
//   most 1.5x.
//
//   import_bench [DIR]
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

// Runs argv, output to /dev/null; its time and peak RSS.
Run Spawn(const std::vector<std::string>& aArgs) {
  Run r;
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

void WriteMbox(const std::string& aPath, int aCount, size_t aBodyBytes, bench::Rng& aRng) {
  std::ofstream out(aPath, std::ios::binary);
  std::string body;
  for (int i = 0; i < aCount; i++) {
    out << "From sender" << i % 97 << "@example.org Mon Jan  1 00:00:00 2001\n"
        << "From: Sender " << i % 97 << " <sender" << i % 97 << "@example.org>\n"
        << "To: someone@example.net\nSubject: message " << i << "\n"
        << "Date: Mon, 1 Jan 2001 00:00:00 +0000\nMessage-ID: <" << i << "." << aRng.Next() << "@example.org>\n\n";
    body.clear();
    while (body.size() < aBodyBytes) {
      body += "Line of the body with words " + std::to_string(aRng.Below(100000)) + " and more text to fill it.\n";
    }
    out << body << "\n";
  }
}

void Report(const char* aWhat, const Run& aOurs, const Run& aPeer, double aGoal, double aMB) {
  double ratio = aOurs.seconds / aPeer.seconds;
  printf("%s: ours %.2f s (%.0f MB/s, peak %ld MB), peer %.2f s (peak %ld MB): %.2fx, goal %.1fx: %s\n", aWhat,
         aOurs.seconds, aMB / aOurs.seconds, aOurs.peakKB / 1024, aPeer.seconds, aPeer.peakKB / 1024, ratio, aGoal,
         ratio <= aGoal ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string dir = argc > 1 ? argv[1] : (fs::temp_directory_path() / "import-bench").string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct statvfs vfs {};
  statvfs(dir.c_str(), &vfs);
  double freeGB = double(vfs.f_bavail) * vfs.f_frsize / 1e9;
  // The tree, its copy and the imported copy with summaries: about 3.5x.
  size_t bodyBytes = freeGB > 8 ? 10000 : 2000;
  bench::Rng rng{42};

  std::string tree = dir + "/4x";
  fs::create_directories(tree);
  WriteMbox(tree + "/Inbox", 100000, bodyBytes, rng);
  fs::create_directories(tree + "/Inbox.sbd");
  for (int i = 0; i < 50; i++) WriteMbox(tree + "/Inbox.sbd/Folder" + std::to_string(i), 20, 2000, rng);
  double mb = 0;
  std::vector<std::string> boxes;
  for (const auto& e : fs::recursive_directory_iterator(tree))
    if (e.is_regular_file()) {
      mb += double(e.file_size()) / 1e6;
      boxes.push_back(e.path().string());
    }
  printf("tree: %zu mailboxes, %.0f MB\n", boxes.size(), mb);

  Run ours =
      Spawn({TW_MAIL_IMPORT, "--profile", dir + "/profile", "--type", "mail", "--module", "comm4x", "--from", tree});
  if (ours.status != 0) {
    fprintf(stderr, "import_bench: mail-import failed (%d)\n", ours.status);
    return 1;
  }
  fs::remove_all(dir + "/profile");
  auto start = bench::Clock::now();
  Run cp = Spawn({"/bin/cp", "-r", tree, dir + "/copy"});
  long peak = cp.peakKB;
  for (const auto& e : fs::recursive_directory_iterator(dir + "/copy")) {
    if (!e.is_regular_file()) continue;
    Run summary = Spawn({TW_MBOX_SUMMARY, e.path().string()});
    if (summary.status != 0) {
      fprintf(stderr, "import_bench: mbox-summary failed (%d)\n", summary.status);
      return 1;
    }
    peak = std::max(peak, summary.peakKB);
  }
  Run peer;
  peer.seconds = bench::Since(start);
  peer.peakKB = peak;
  Report("4.x mail tree", ours, peer, 1.1, mb);
  fs::remove_all(dir + "/copy");

  // 100,000 records of a dozen fields.
  std::string csv = dir + "/people.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    for (int i = 0; i < 100000; i++)
      out << "First" << i << ",Last" << i % 977 << ",\"Display, " << i << "\",nick" << i % 13 << ",user" << i
          << "@example.org,,+49 40 " << 100000 + i << ",,,,+49 170 " << i << ",\"" << i % 300
          << " Harbour Street\",,Hamburg\n";
  }
  double csvMB = double(fs::file_size(csv)) / 1e6;
  ours = Spawn({TW_MAIL_IMPORT, "--profile", dir + "/profile", "--type", "addressbook", "--module", "text", "--from",
                csv, "--field-map", "+0,+1,+2,+3,+4,+5,+6,+7,+8,+9,+10,+11,+12,+13,"});
  if (ours.status != 0) {
    fprintf(stderr, "import_bench: mail-import of the CSV file failed (%d)\n", ours.status);
    return 1;
  }
  std::string script = dir + "/csv_peer.py";  // not "csv.py": it would shadow the module
  {
    std::ofstream out(script);
    out << "import csv, sqlite3, sys\n"
           "db = sqlite3.connect(sys.argv[2])\n"
           "db.execute('create table cards (' + ','.join('f%d' % i for i in range(14)) + ')')\n"
           "with open(sys.argv[1], newline='', encoding='utf-8') as f, db:\n"
           "    db.executemany('insert into cards values (' + ','.join('?' * 14) + ')',\n"
           "                   (row + [''] * (14 - len(row)) for row in csv.reader(f)))\n";
  }
  peer = Spawn({"/usr/bin/python3", script, csv, dir + "/cards.sqlite"});
  if (peer.status != 0) {
    fprintf(stderr, "import_bench: python3 failed (%d)\n", peer.status);
    return 1;
  }
  Report("CSV address book", ours, peer, 1.5, csvMB);
  fs::remove_all(dir);
  return 0;
}
