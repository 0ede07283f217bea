// Posting a large file through nsMsgAsyncWriteProtocol (dot-stuffed, 4 KiB
// writes out of an 8 KiB pipe) to a loopback sink that reads and discards,
// against socat sending the same file to the same sink and against a plain
// write loop. Prints seconds and MB/s of each, the ratios and peak memory.
//
//   post_bench [--mb N] [--dir D]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../common/BenchUtil.h"
#include "nsILocalFile.h"
#include "nsMsgProtocol.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Accepts one connection at a time and counts what arrives until it closes.
class Sink {
 public:
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back for
  // Port(). listen comes before the thread starts, so a client can connect as soon as the
  // constructor returns, even if accept has not run yet.
  Sink() {
    mListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
    listen(mListen, 4);
    mThread = std::thread([this] {
      std::vector<char> buf(256 * 1024);
      for (;;) {
        int fd = accept(mListen, nullptr, nullptr);
        if (fd < 0 || mStop) break;
        for (;;) {
          ssize_t n = read(fd, buf.data(), buf.size());
          if (n <= 0) break;
          received += uint64_t(n);
        }
        close(fd);
        // Raised only after the last read of the connection, so a run that sees this change also
        // sees the final value of received.
        closed++;
      }
    });
  }
  // The thread normally sits in accept. The flag is set first, then the shutdown and a throwaway
  // connection wake it, so it finds mStop true when it returns. The listening descriptor is closed
  // only after the join, while nothing can still be using it.
  ~Sink() {
    mStop = true;
    shutdown(mListen, SHUT_RDWR);
    int poke = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(mPort);
    connect(poke, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    close(poke);
    mThread.join();
    close(mListen);
  }
  uint16_t Port() const { return mPort; }
  // Both counters are written by the sink thread and polled by the runs. Each run zeroes received
  // itself, so runs must follow one another and never overlap.
  std::atomic<uint64_t> received{0};
  std::atomic<int> closed{0};

 private:
  int mListen = -1;
  uint16_t mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

class DiscardingProtocol final : public nsMsgAsyncWriteProtocol {
 public:
  DiscardingProtocol() : nsMsgAsyncWriteProtocol(nullptr) {}
  // The sink never sends a reply, so there is no server dialogue to step through.
  nsresult ProcessProtocolState(nsIURI*, nsIInputStream*, uint32_t, uint32_t) override { return NS_OK; }
};

// Text lines of 20 to 120 bytes, one in ten beginning with ".": the
// stuffing has work to do.
uint64_t Generate(const std::string& aPath, uint64_t aBytes, uint64_t* aStuffed) {
  FILE* f = fopen(aPath.c_str(), "wb");
  if (!f) return 0;
  uint64_t written = 0, dots = 0, seed = 7;
  std::string line;
  while (written < aBytes) {
    // A linear congruential step from a fixed seed, so equal sizes give equal files. The low bits
    // of such a generator repeat quickly, which is why the draws below shift them away.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    size_t len = 20 + size_t((seed >> 33) % 100);
    line.assign(len, 'x');
    // Index 0 is among the blanked positions, so a line starts with a space unless the dot below
    // replaces it.
    for (size_t i = 0; i < len; i += 7) line[i] = ' ';
    if ((seed >> 20) % 10 == 0) {
      line[0] = '.';
      dots++;
    }
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), f);
    written += line.size();
  }
  fclose(f);
  *aStuffed = written + dots + 3;  // and the ".\r\n" that ends it
  // The last line is written whole, so this can exceed the request by up to 120 bytes; callers
  // must compare against the returned size. With 1000 bytes written and 3 dotted lines, *aStuffed
  // is 1006.
  return written;
}

bool HaveSocat() { return system("command -v socat >/dev/null 2>&1") == 0; }

double RunSocat(const std::string& aFile, uint16_t aPort, Sink& aSink, uint64_t aSize) {
  // Taken before the connection exists; the wait below ends when the count moves past it.
  int closedBefore = aSink.closed;
  aSink.received = 0;
  auto start = bench::Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::string to = "TCP:127.0.0.1:" + std::to_string(aPort);
    std::string from = "OPEN:" + aFile + ",rdonly";
    execlp("socat", "socat", "-u", from.c_str(), to.c_str(), (char*)nullptr);
    // _exit skips the stdio flush, so report lines still buffered from the parent are not printed
    // twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  while (aSink.closed == closedBefore) std::this_thread::yield();
  double t = bench::Since(start);
  // The time includes starting the socat process. A bad exit status or a wrong byte count gives -1
  // instead of a time.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && aSink.received == aSize ? t : -1;
}

double RunWriteLoop(const std::string& aFile, uint16_t aPort, Sink& aSink, uint64_t aSize) {
  int closedBefore = aSink.closed;
  aSink.received = 0;
  auto start = bench::Clock::now();
  int in = open(aFile.c_str(), O_RDONLY);
  int out = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(aPort);
  if (in < 0 || connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  std::vector<char> buf(64 * 1024);
  for (ssize_t n; (n = read(in, buf.data(), buf.size())) > 0;)
    for (ssize_t put = 0; put < n;) {
      // A socket may accept less than it was offered, so put advances by what was really taken.
      ssize_t w = write(out, buf.data() + put, size_t(n - put));
      if (w <= 0) return -1;
      put += w;
    }
  close(in);
  // This close gives the sink its end of file; without it the wait below would not finish.
  close(out);
  while (aSink.closed == closedBefore) std::this_thread::yield();
  double t = bench::Since(start);
  return aSink.received == aSize ? t : -1;
}

// Expects the stuffed size, not the file size. The post advances through events on this thread, so
// the loop keeps pumping them without blocking and rechecks the counter each time.
double RunOurs(const std::string& aFile, uint16_t aPort, Sink& aSink, uint64_t aWire) {
  int closedBefore = aSink.closed;
  aSink.received = 0;
  auto start = bench::Clock::now();
  nsRefPtr<DiscardingProtocol> proto = new DiscardingProtocol();
  if (NS_FAILED(proto->OpenNetworkSocketWithInfo("127.0.0.1", aPort, nullptr, nullptr, nullptr))) return -1;
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(aFile.c_str()), PR_TRUE, getter_AddRefs(file));
  if (NS_FAILED(proto->PostMessage(nullptr, file))) return -1;
  while (aSink.received < aWire) NS_ProcessNextEvent(nullptr, PR_FALSE);
  double t = bench::Since(start);
  // The clock has already stopped at the last expected byte, so closing is not timed here, unlike
  // in the other two runs.
  proto->CloseSocket();
  while (aSink.closed == closedBefore) NS_ProcessNextEvent(nullptr, PR_FALSE);
  // The pump loop ends at aWire or more; the exact comparison after the close also catches surplus
  // bytes.
  return aSink.received == aWire ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mb = 100;
  std::string dir = "/tmp";
  // Options are taken in pairs, so a last argument without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--mb") mb = strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--dir") dir = argv[i + 1];
  }
  std::string profile = dir + "/post-bench-profile-" + std::to_string(getpid());
  mkdir(profile.c_str(), 0700);
  nsPlatformInitOptions options;
  options.mProfileDir = profile.c_str();
  if (NS_FAILED(TW_InitPlatform(options))) return 2;
  std::string path = dir + "/post-bench-" + std::to_string(getpid()) + ".eml";
  uint64_t wire = 0;
  uint64_t size = Generate(path, mb * 1000 * 1000, &wire);
  if (!size) return 3;
  // Holds the payload in millions of bytes, not a time: 100 divided by a run of 0.5 s prints 200
  // MB/s.
  double seconds = double(size) / 1e6;
  int rc = 0;
  {
    Sink sink;
    std::vector<char> warm(1 << 20);
    int fd = open(path.c_str(), O_RDONLY);
    // Reads the whole file once so that the first timed run finds it in the page cache like the
    // later ones.
    while (fd >= 0 && read(fd, warm.data(), warm.size()) > 0) {
    }
    if (fd >= 0) close(fd);
    double ours = RunOurs(path, sink.Port(), sink, wire);
    double loop = RunWriteLoop(path, sink.Port(), sink, size);
    printf("posting %.0f MB (%.0f MB on the wire after dot-stuffing):\n", seconds, double(wire) / 1e6);
    printf("  async post:  %.2f s (%.0f MB/s)\n", ours, seconds / ours);
    printf("  write loop:  %.2f s (%.0f MB/s)   post/loop %.2fx\n", loop, seconds / loop, ours / loop);
    if (HaveSocat()) {
      double socat = RunSocat(path, sink.Port(), sink, size);
      printf("  socat:       %.2f s (%.0f MB/s)   post/socat %.2fx\n", socat, seconds / socat, ours / socat);
      if (socat < 0) rc = 1;
    } else {
      printf("  socat:       not installed (Debian package socat)\n");
    }
    // Covers the whole process, so the sink's 256 KiB buffer and the 1 MiB warm-up buffer are
    // included.
    printf("  peak memory %ld MB\n", bench::StatusKB("VmHWM") / 1024);
    if (ours < 0 || loop < 0) rc = 1;
  }
  unlink(path.c_str());
  rmdir(profile.c_str());
  return rc;
}
