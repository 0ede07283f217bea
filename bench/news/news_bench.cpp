// Time and peak memory of news through a local INN: 1,000 articles of
// 50 KB fetched by id by the nntp-client driver (one process, one
// connection, the article-link path) and by nntplib's article() on one
// connection; 200 posts of 50 KB by the driver (one process each, as it
// posts one article a run) and by nntplib on one connection; then one
// article of 5 MB against one of 50 KB for the driver's peak memory.
// Goals: within 1.2x of nntplib; memory flat in article size.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "nsInnServer.h"
#include "nsScratchDir.h"

namespace {

// The outcome of one child process. The status is its exit code, 127 when the program could not be
// started, or -1 when it ended by a signal, so any value but 0 counts as a failure.
struct Result {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

// A forked child starts its peak memory from this process's memory at the
// fork, so the articles this process fed are let go before any run.
Result Spawn(const std::vector<std::string>& aArgv) {
  Result r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    // Input and output go to /dev/null so that the child's text does not mix with the figures
    // printed here. Its stderr stays open, so error messages still show.
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> argv;
    // The pointers refer to the strings in aArgv, which outlive the exec. The array must end with
    // a null pointer.
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // No PATH search is done, so the first argument must be the path of the program. The call
    // returns only on failure.
    execv(argv[0], argv.data());
    // A plain exit would flush the child's copy of the parent's buffered stdout, printing earlier
    // results twice.
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // Waiting with wait4 gives the usage of this one child. RUSAGE_CHILDREN would give the largest
  // peak of all children so far, hiding a smaller later one.
  wait4(pid, &status, 0, &ru);
  r.seconds = bench::Since(start);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = ru.ru_maxrss;
  return r;
}

// Adds whole lines of 71 bytes until the size is reached, so the body can run slightly over:
// 50,000 asked gives 705 lines, 50,055 bytes.
std::string Body(size_t aBytes, uint64_t aSeed) {
  bench::Rng rng{aSeed};
  std::string body;
  while (body.size() < aBytes) {
    std::string line;
    for (int i = 0; i < 70; ++i) line += char('a' + rng.Below(26));
    // A leading dot has to be doubled on the wire in NNTP, so such lines put that path to work
    // too.
    if (rng.Chance(3)) line[0] = '.';
    body += line + "\n";
  }
  return body;
}

// Takes the id without angle brackets and adds them here. The empty line ends the headers.
std::string Article(const std::string& aId, const std::string& aBody) {
  return "From: bench@example.org\nNewsgroups: tw.test\nSubject: bench\nMessage-ID: <" + aId +
         ">\nDate: Thu, 01 Jan 2026 00:00:00 +0000\n\n" + aBody;
}

}  // namespace

int main() {
  InnServer inn(InnServer::Options{});
  if (!inn.Started()) {
    fprintf(stderr, "news_bench: INN did not start (Debian package inn2): %s\n", inn.Error().c_str());
    return 1;
  }
  std::string dir = tw::MakeScratchDirForRun("news-bench");
  const int kArticles = 1000, kPosts = 200;
  std::vector<std::string> batch;
  for (int i = 0; i < kArticles; ++i) batch.push_back(Article("f" + std::to_string(i) + "@bench.test", Body(50000, i)));
  batch.push_back(Article("small@bench.test", Body(50000, 7777)));
  batch.push_back(Article("huge@bench.test", Body(5000000, 8888)));
  // Feeds the 1,002 articles in parts of 100. The last part holds the two left over, hence the
  // min.
  for (size_t at = 0; at < batch.size(); at += 100) {
    std::vector<std::string> part(batch.begin() + at, batch.begin() + std::min(batch.size(), at + 100));
    if (!inn.AddArticles(part)) {
      fprintf(stderr, "news_bench: rnews failed: %s\n", inn.Error().c_str());
      return 1;
    }
  }
  // The order matters: the strings are freed first, then the vector's own storage, and only then
  // can malloc_trim hand the free pages back to the system.
  batch.clear();
  batch.shrink_to_fit();
  malloc_trim(0);
  std::string port = std::to_string(inn.Port());
  std::vector<std::string> client = {TW_NNTP_CLIENT, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port",
                                     port};

  // Fetch: the driver, then nntplib.
  std::vector<std::string> fetch = client;
  // All ids go into one command line, so a single process fetches them all. The output names
  // repeat after ten, out0 to out9.
  for (int i = 0; i < kArticles; ++i) {
    fetch.push_back("--article");
    fetch.push_back("f" + std::to_string(i) + "@bench.test");
    fetch.push_back("--output");
    fetch.push_back(dir + "/out" + std::to_string(i % 10));
  }
  Result ours = Spawn(fetch);
  std::string script = dir + "/fetch.py";
  // The temporary stream closes at the end of this statement, so the script is fully on disk
  // before Python starts.
  std::ofstream(script) << "import sys, warnings\nwarnings.filterwarnings('ignore')\nimport nntplib\n"
                           "s = nntplib.NNTP('127.0.0.1', int(sys.argv[1]), readermode=True)\n"
                           "for i in range(int(sys.argv[2])):\n"
                           "    s.article('<f%d@bench.test>' % i)\n"
                           "s.quit()\n";
  Result theirs = Spawn({"/usr/bin/python3", script, port, std::to_string(kArticles)});
  printf("fetch %d x 50 KB: nntp-client %.2f s (exit %d, peak %ld KiB), nntplib %.2f s (exit %d, peak %ld KiB), "
         "ratio %.2f (goal <= 1.20)\n",
         kArticles, ours.seconds, ours.status, ours.peakKiB, theirs.seconds, theirs.status, theirs.peakKiB,
         ours.seconds / theirs.seconds);

  // Posts.
  std::string post = dir + "/post.txt";
  auto start = bench::Clock::now();
  long postPeak = 0;
  int postFailures = 0;
  for (int i = 0; i < kPosts; ++i) {
    // The same file is rewritten for each post. Ids begin with p here and with q in the Python
    // script, because a server refuses a Message-ID it already has.
    std::ofstream(post, std::ios::binary) << Article("p" + std::to_string(i) + "@bench.test", Body(50000, 100000 + i));
    std::vector<std::string> args = client;
    args.insert(args.end(), {"--post", post, "--groups", "tw.test"});
    Result r = Spawn(args);
    postPeak = std::max(postPeak, r.peakKiB);
    if (r.status) ++postFailures;
  }
  double oursPost = bench::Since(start);
  std::string postScript = dir + "/post.py";
  // The body is 700 lines of 72 bytes, 50,400 in all, near the size of the driver's posts.
  std::ofstream(postScript) << "import io, sys, random, warnings\nwarnings.filterwarnings('ignore')\nimport nntplib\n"
                               "s = nntplib.NNTP('127.0.0.1', int(sys.argv[1]), readermode=True)\n"
                               "body = ('x' * 70 + '\\r\\n') * 700\n"
                               "for i in range(int(sys.argv[2])):\n"
                               "    art = ('From: bench@example.org\\r\\nNewsgroups: tw.test\\r\\nSubject: b\\r\\n'\n"
                               "           'Message-ID: <q%d@bench.test>\\r\\n\\r\\n' % i) + body\n"
                               "    s.post(io.BytesIO(art.encode()))\n"
                               "s.quit()\n";
  Result theirPost = Spawn({"/usr/bin/python3", postScript, port, std::to_string(kPosts)});
  printf("post %d x 50 KB: nntp-client %.2f s (one process a post, %d failed, peak %ld KiB), nntplib %.2f s "
         "(exit %d, one connection), ratio %.2f (goal <= 1.20)\n",
         kPosts, oursPost, postFailures, postPeak, theirPost.seconds, theirPost.status, oursPost / theirPost.seconds);

  // Memory against article size.
  std::vector<std::string> small = client, huge = client;
  small.insert(small.end(), {"--article", "small@bench.test", "--output", dir + "/small"});
  huge.insert(huge.end(), {"--article", "huge@bench.test", "--output", dir + "/huge"});
  // Spawn waits for its child, so the small fetch ends before the huge one starts.
  Result s = Spawn(small), h = Spawn(huge);
  printf("peak memory: 50 KB article %ld KiB, 5 MB article %ld KiB (exit %d/%d; goal: flat)\n", s.peakKiB,
         h.peakKiB, s.status, h.status);
  return 0;
}
