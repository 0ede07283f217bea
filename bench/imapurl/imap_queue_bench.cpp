// URLs through the IMAP server's connection cache against a local dovecot:
// 100 NOOP URLs placed at once on 5 connections by the imap-url driver
// against Python's imaplib logging in once and sending 100 NOOPs; one URL
// on a new STARTTLS connection against imaplib's connect, STARTTLS, login
// and NOOP. Each side is timed from its own inside: the driver from the
// first placement to the last stop (logins included), imaplib from its
// connect to the last NOOP's answer, so neither process's start, set-up
// or logout counts; the whole processes' wall times are printed beside.
// Beside the goal, imaplib doing the driver's work, five logins at once
// and 20 NOOPs on each, shows what the server's own connection set-up
// costs (dovecot answers new connections one after another).
// Five runs a side in turn, medians compared; peak memory through
// /usr/bin/time, and per idle connection as the peak of five connections
// less the peak of one, over four. Goals: at or ahead of imaplib on both,
// under 512 KiB per idle connection.
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "nsDovecotServer.h"
#include "nsTestCerts.h"

namespace {

struct Run {
  int status = -1;
  double seconds = 0;  // the whole process
  double inside = 0;   // as the process timed itself
  long peakKiB = 0;
};

std::string Quote(const std::string& aText) {
  std::string out = "'";
  for (char c : aText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// aInside: the file the process writes its own time to.
Run Timed(const std::vector<std::string>& aArgv, const std::string& aDir, const std::string& aInside) {
  std::string timing = aDir + "/time";
  std::filesystem::remove(aInside);
  std::string cmd = "TW_BENCH_IMAP_URL_TIMES=" + Quote(aInside) + " /usr/bin/time -f '%e %M' -o " + Quote(timing);
  for (const auto& a : aArgv) cmd += " " + Quote(a);
  cmd += " >/dev/null 2>&1 </dev/null";
  Run r;
  int status = std::system(cmd.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream t(timing);
  std::string line, last;
  while (std::getline(t, line)) last = line;
  sscanf(last.c_str(), "%lf %ld", &r.seconds, &r.peakKiB);
  std::ifstream inside(aInside);
  if (!(inside >> r.inside)) r.status = r.status ? r.status : 1;
  return r;
}

double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

}  // namespace

int main() {
  if (!DovecotServer::ImapInstalled()) {
    fprintf(stderr, "imap_queue_bench: needs the Debian packages dovecot-core and dovecot-imapd\n");
    return 1;
  }
  std::string dir = (std::filesystem::temp_directory_path() / ("imap-queue-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/pw") << "pw\n";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  if (!dc.Started()) {
    fprintf(stderr, "imap_queue_bench: dovecot: %s\n", dc.Error().c_str());
    return 1;
  }
  std::string profile = dir + "/profile";
  std::filesystem::create_directories(profile);
  // The profile trusts the test CA, as a user's would.
  std::string certutil = "certutil -N -d sql:" + profile + " --empty-password >/dev/null 2>&1 && certutil -A -d sql:" +
                         profile + " -n testca -t C,, -i " + TW_GetTestCerts().caCert + " >/dev/null 2>&1";
  if (std::system(certutil.c_str()) != 0) {
    fprintf(stderr, "imap_queue_bench: certutil failed (Debian package libnss3-tools)\n");
    return 1;
  }
  auto driver = [&](const std::string& aSocket, int aMax, int aCount) {
    std::vector<std::string> argv = {TW_IMAP_URL, "--profile", profile, "--host", "127.0.0.1", "--port",
                                     std::to_string(dc.ImapPort()), "--user", "alice", "--password-file",
                                     dir + "/pw", "--socket", aSocket, "--max-connections", std::to_string(aMax),
                                     "run"};
    for (int i = 0; i < aCount; ++i) argv.push_back("noop:INBOX");
    return Timed(argv, dir, dir + "/inside");
  };
  std::string py = dir + "/peer.py";
  std::ofstream(py) << "import imaplib, ssl, sys, time\n"
                       "port, count, tls = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == 'tls'\n"
                       "context = ssl.create_default_context(cafile=sys.argv[4]) if tls else None\n"
                       "start = time.perf_counter()\n"
                       "m = imaplib.IMAP4('127.0.0.1', port)\n"
                       "if tls:\n"
                       "    m.starttls(context)\n"
                       "m.login('alice', 'pw')\n"
                       "for i in range(count):\n"
                       "    m.noop()\n"
                       "inside = time.perf_counter() - start\n"
                       "m.logout()\n"
                       "open(sys.argv[5], 'w').write('%.6f\\n' % inside)\n";
  std::string py5 = dir + "/peer5.py";
  std::ofstream(py5) << "import imaplib, sys, threading, time\n"
                        "port = int(sys.argv[1])\n"
                        "def one():\n"
                        "    m = imaplib.IMAP4('127.0.0.1', port)\n"
                        "    m.login('alice', 'pw')\n"
                        "    for i in range(20):\n"
                        "        m.noop()\n"
                        "    done.append(m)\n"
                        "done = []\n"
                        "threads = [threading.Thread(target=one) for i in range(5)]\n"
                        "start = time.perf_counter()\n"
                        "for t in threads:\n"
                        "    t.start()\n"
                        "for t in threads:\n"
                        "    t.join()\n"
                        "inside = time.perf_counter() - start\n"
                        "for m in done:\n"
                        "    m.logout()\n"
                        "open(sys.argv[2], 'w').write('%.6f\\n' % inside)\n";
  auto peer5 = [&]() {
    return Timed({"/usr/bin/python3", py5, std::to_string(dc.ImapPort()), dir + "/inside"}, dir, dir + "/inside");
  };
  auto peer = [&](int aCount, bool aTls) {
    return Timed({"/usr/bin/python3", py, std::to_string(dc.ImapPort()), std::to_string(aCount), aTls ? "tls" : "plain",
                  TW_GetTestCerts().caCert, dir + "/inside"},
                 dir, dir + "/inside");
  };
  std::vector<double> ours100, theirs100, oursOne, theirsOne, theirsFive;
  std::vector<double> wholeOurs100, wholeTheirs100, wholeOursOne, wholeTheirsOne;
  long peak1 = 0, peak5 = 0;
  int failures = 0;
  for (int run = 0; run < 5; ++run) {
    Run a = driver("plain", 5, 100);
    Run b = peer(100, false);
    Run c = driver("starttls", 1, 1);
    Run d = peer(1, true);
    Run one = driver("plain", 1, 1);
    Run five = peer5();
    failures += five.status != 0;
    theirsFive.push_back(five.inside);
    failures += (a.status != 0) + (b.status != 0) + (c.status != 0) + (d.status != 0) + (one.status != 0);
    ours100.push_back(a.inside);
    theirs100.push_back(b.inside);
    oursOne.push_back(c.inside);
    theirsOne.push_back(d.inside);
    wholeOurs100.push_back(a.seconds);
    wholeTheirs100.push_back(b.seconds);
    wholeOursOne.push_back(c.seconds);
    wholeTheirsOne.push_back(d.seconds);
    peak5 = std::max(peak5, a.peakKiB);
    peak1 = std::max(peak1, one.peakKiB);
  }
  double o100 = Median(ours100), t100 = Median(theirs100), o1 = Median(oursOne), t1 = Median(theirsOne);
  printf("100 noop URLs on 5 connections: imap-url %.4f s, imaplib %.4f s, ratio %.2f (goal <= 1: %s); whole "
         "processes %.3f s, %.3f s\n",
         o100, t100, t100 > 0 ? o100 / t100 : 0, o100 <= t100 ? "met" : "missed", Median(wholeOurs100),
         Median(wholeTheirs100));
  printf("  imaplib on 5 connections at once, 20 NOOPs each: %.4f s\n", Median(theirsFive));
  printf("one URL on a new STARTTLS connection: imap-url %.4f s, imaplib %.4f s, ratio %.2f (goal <= 1: %s); whole "
         "processes %.3f s, %.3f s\n",
         o1, t1, t1 > 0 ? o1 / t1 : 0, o1 <= t1 ? "met" : "missed", Median(wholeOursOne), Median(wholeTheirsOne));
  long perConnection = (peak5 - peak1) / 4;
  printf("peak memory: %ld KiB with 5 connections, %ld KiB with 1; %ld KiB per connection (goal < 512: %s)\n", peak5,
         peak1, perConnection, perConnection < 512 ? "met" : "missed");
  if (failures) printf("runs that failed: %d\n", failures);
  std::filesystem::remove_all(dir);
  return failures ? 1 : 0;
}
