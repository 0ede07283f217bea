// Header download and group list through a local INN, in one run: the
// news-sync driver downloads the overview of 50,000 articles of one group
// (notify off) into a fresh summary, committed, against nntplib's over()
// of the same range on one connection; then the driver lists 100,000
// groups into the subscribe tree and "hostinfo.dat" against nntplib's
// list(). Both sides are whole processes (start-up included); the
// driver's also prints what it got (a line per header, per group).
// Goals: headers/s at least nntplib's, the list within 1.5x, peak memory
// under 64 MB beside the summary.
#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "nsInnServer.h"
#include "nsScratchDir.h"

namespace fs = std::filesystem;

namespace {

int kArticles = 50000;
int kGroups = 100000;
// Articles per thread: each refers to the one before it in its thread.
int kThread = 20;

std::string Article(int aNumber) {
  std::string n = std::to_string(aNumber);
  int parent = (aNumber - 1) % kThread ? aNumber - 1 : aNumber;
  return "From: Poster " + n + " <p" + n + "@bench.test>\nNewsgroups: tw.big\nSubject: header bench article " + n +
         "\nMessage-ID: <h" + n + "@bench.test>\nDate: Thu, 01 Jan 2026 00:00:00 +0000\n" +
         (parent != aNumber ? "References: <h" + std::to_string(parent) + "@bench.test>\n" : std::string()) +
         "\nbody " + n + "\n";
}

long FileKiB(const std::string& aDir, const std::string& aName) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(aDir, ec))
    if (entry.path().filename() == aName) return long(entry.file_size() / 1024);
  return -1;
}

}  // namespace

// Optional arguments, for looking into one part: articles, groups,
// articles per thread.
int main(int argc, char** argv) {
  if (argc > 1) kArticles = atoi(argv[1]);
  if (argc > 2) kGroups = atoi(argv[2]);
  if (argc > 3) kThread = atoi(argv[3]);
  InnServer::Options options;
  options.groups.push_back("tw.big");
  for (int i = 0; i < kGroups - 1; ++i) {
    char name[64];
    snprintf(name, sizeof name, "bench.h%02d.g%05d", i % 50, i);
    options.groups.push_back(name);
  }
  InnServer inn(options);
  if (!inn.Started()) {
    fprintf(stderr, "news_sync_bench: INN did not start (Debian package inn2): %s\n", inn.Error().c_str());
    return 1;
  }
  std::string dir = tw::MakeScratchDirForRun("news-sync-bench");
  for (int at = 1; at <= kArticles; at += 1000) {
    std::vector<std::string> batch;
    for (int i = at; i < at + 1000 && i <= kArticles; ++i) batch.push_back(Article(i));
    if (!inn.AddArticles(batch)) {
      fprintf(stderr, "news_sync_bench: rnews failed: %s\n", inn.Error().c_str());
      return 1;
    }
  }
  malloc_trim(0);
  std::string port = std::to_string(inn.Port());
  auto sync = [&](const std::string& aProfile, std::vector<std::string> aArgs, const std::string& aOut) {
    std::vector<std::string> argv = {TW_NEWS_SYNC, "--profile", aProfile, "--host", "127.0.0.1", "--port", port};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return bench::RunChild(argv, std::string(), aOut);
  };

  // The account alone, for the memory a run takes whatever it does.
  bench::ChildResult idle = sync(dir + "/idle", {"--subscribe", "tw.big"}, std::string());

  // Headers.
  std::string out = dir + "/headers.out";
  bench::ChildResult ours = sync(dir + "/headers", {"--subscribe", "tw.big", "--download"}, out);
  long lines = 0;
  {
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("header\t", 0) == 0) ++lines;
  }
  long summaryKiB = FileKiB(dir + "/headers", "tw.big.msf");
  // The same run again with nothing new: start-up, the 50,000 lines
  // printed and the shut-down, without the overview.
  bench::ChildResult again = sync(dir + "/headers", {"--download"}, dir + "/again.out");
  std::string script = dir + "/over.py";
  std::ofstream(script) << "import sys, warnings\nwarnings.filterwarnings('ignore')\nimport nntplib\n"
                           "s = nntplib.NNTP('127.0.0.1', int(sys.argv[1]), readermode=True)\n"
                           "resp, count, first, last, name = s.group('tw.big')\n"
                           "resp, overviews = s.over((first, last))\n"
                           "print(len(overviews))\n"
                           "s.quit()\n";
  std::string theirOut = dir + "/over.out";
  bench::ChildResult theirs = bench::RunChild({"/usr/bin/python3", script, port}, std::string(), theirOut);
  std::string theirCount;
  std::ifstream(theirOut) >> theirCount;
  double oursRate = ours.seconds > 0 ? lines / ours.seconds : 0;
  double theirRate = theirs.seconds > 0 ? std::stod(theirCount.empty() ? "0" : theirCount) / theirs.seconds : 0;
  printf("headers %d: news-sync %.2f s, %ld headers (exit %d), %.0f headers/s, peak %ld KiB (idle run %ld KiB, "
         "summary %ld KiB); nntplib over() %.2f s, %s overviews (exit %d), %.0f headers/s, peak %ld KiB; "
         "rate ratio %.2f (goal >= 1.00)\n",
         kArticles, ours.seconds, lines, ours.status, oursRate, ours.peakKiB, idle.peakKiB, summaryKiB, theirs.seconds,
         theirCount.c_str(), theirs.status, theirRate, theirs.peakKiB, theirRate > 0 ? oursRate / theirRate : 0);
  printf("headers: news-sync cpu %.2f s; a second run with nothing new %.2f s (cpu %.2f s, exit %d), so the overview "
         "itself %.2f s, %.0f headers/s; nntplib cpu %.2f s\n",
         ours.cpuSeconds, again.seconds, again.cpuSeconds, again.status, ours.seconds - again.seconds,
         ours.seconds > again.seconds ? lines / (ours.seconds - again.seconds) : 0, theirs.cpuSeconds);
  printf("memory beside the summary: %ld KiB over the idle run, %ld KiB with the summary taken off the peak "
         "(goal < 65536 KiB)\n",
         ours.peakKiB - idle.peakKiB, ours.peakKiB - (summaryKiB > 0 ? summaryKiB : 0));

  // Group list.
  std::string listOut = dir + "/list.out";
  bench::ChildResult list = sync(dir + "/list", {"--list-groups", "--force"}, listOut);
  long groups = 0;
  {
    std::ifstream in(listOut);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("server-group\t", 0) == 0) ++groups;
  }
  long hostinfoKiB = FileKiB(dir + "/list", "hostinfo.dat");
  std::string listScript = dir + "/list.py";
  std::ofstream(listScript) << "import sys, warnings\nwarnings.filterwarnings('ignore')\nimport nntplib\n"
                               "s = nntplib.NNTP('127.0.0.1', int(sys.argv[1]), readermode=True)\n"
                               "resp, groups = s.list()\n"
                               "print(len(groups))\n"
                               "s.quit()\n";
  std::string theirListOut = dir + "/theirlist.out";
  bench::ChildResult theirList = bench::RunChild({"/usr/bin/python3", listScript, port}, std::string(), theirListOut);
  std::string theirGroups;
  std::ifstream(theirListOut) >> theirGroups;
  printf("list %d groups: news-sync %.2f s, %ld groups in the tree (exit %d), hostinfo.dat %ld KiB, peak %ld KiB; "
         "nntplib list() %.2f s, %s groups (exit %d), peak %ld KiB; ratio %.2f (goal <= 1.50)\n",
         kGroups, list.seconds, groups, list.status, hostinfoKiB, list.peakKiB, theirList.seconds,
         theirGroups.c_str(), theirList.status, theirList.peakKiB,
         theirList.seconds > 0 ? list.seconds / theirList.seconds : 0);
  // The reader pauses 50 ms after every 500 groups so the interface can
  // breathe: that much of the time is waiting by design.
  double paused = (kGroups / 500) * 0.05;
  printf("list: news-sync cpu %.2f s, %.2f s of it the pauses every 500 groups, %.2f s without them, ratio %.2f; "
         "nntplib cpu %.2f s\n",
         list.cpuSeconds, paused, list.seconds - paused,
         theirList.seconds > 0 ? (list.seconds - paused) / theirList.seconds : 0, theirList.cpuSeconds);
  return 0;
}
