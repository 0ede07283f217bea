// LDAP directories of the address book against real peers in the same run,
// 10,000 entries: abook ldap-search of all entries against ldapsearch of
// the same filter; LDAP completion keystrokes on one bound session against
// python3-ldap searching the same filters on one bound connection; the
// replication against ldapsearch writing LDIF to a file, and its peak
// memory for 10,000 entries against 1,000.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "nsScratchDir.h"
#include "nsSlapdServer.h"

namespace {

// Times the address book's command-line tool and its peers as child processes against one local
// slapd that holds two generated directories. Spawn runs a child and returns its exit status, wall
// time and peak memory in a Result; main gathers these per run and prints medians and ratios. The
// directories must be loaded into slapd and added to the shared profile before a timed command can
// name them. A failed run of the address book tool or ldapsearch turns the exit status to 1, while
// a missed goal just adds MISSED to the printed line.
struct Result {
  // Stays -1 when the child did not exit by itself, for instance when a signal ended it; main
  // counts any nonzero value as a failed run.
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
  std::string out;
};

// aArgv run to its end; standard output to aOut ("" keeps it in memory).
Result Spawn(const std::vector<std::string>& aArgv, const std::string& aOut, const std::string& aDir) {
  Result r;
  // Even output kept in memory goes through a file, so a child with much to print never blocks on
  // a full pipe. Such calls share one spawn.out, truncated each time.
  std::string out = aOut.empty() ? aDir + "/spawn.out" : aOut;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(null, 2);
    // The pointers borrow from the strings in aArgv, which live on in the child's copy of memory
    // until execv replaces it. execv needs the closing null and does not search PATH, so the first
    // argument must be a path.
    std::vector<char*> argv;
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and stdio buffers inherited from the
    // parent; the parent sees status 127.
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // wait4 reports the usage of this one child, so the peak of an earlier, larger child cannot leak
  // into the figure. Linux gives ru_maxrss in KiB.
  wait4(pid, &status, 0, &ru);
  // Taken before the output is read back, so the time covers process start, work and exit but not
  // the reading.
  r.seconds = bench::Since(start);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = ru.ru_maxrss;
  if (aOut.empty()) {
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
  }
  return r;
}

// Sorts its own copy, so the caller's order stays. {3, 1, 2} gives 2; an even count gives the
// upper middle value, and an empty list gives 0.
double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

bool Load(SlapdServer& aSlapd, const std::string& aOu, int aCount) {
  // The parent entry comes first, since a directory server refuses children whose parent does not
  // exist yet.
  std::string ldif = "dn: ou=" + aOu + "," + SlapdServer::Suffix() + "\nobjectClass: organizationalUnit\nou: " + aOu +
                     "\n\n";
  for (int i = 0; i < aCount; i++) {
    std::string n = std::to_string(i);
    ldif += "dn: cn=Person " + n + ",ou=" + aOu + "," + SlapdServer::Suffix() +
            "\nobjectClass: inetOrgPerson\ncn: Person " + n + "\nsn: Surname" + n + "\ngivenName: Given" + n +
            "\nmail: person" + n + "@example.com\ntelephoneNumber: +1 555 " + n + "\n\n";
  }
  return aSlapd.Add(ldif);
}

}  // namespace

int main() {
  if (!SlapdServer::Installed()) {
    fprintf(stderr, "abook_ldap_bench: needs the Debian packages slapd and ldap-utils\n");
    return 1;
  }
  SlapdServer slapd(std::vector<SlapdServer::User>{});
  if (!slapd.Started() || !Load(slapd, "big", 10000) || !Load(slapd, "small", 1000)) {
    fprintf(stderr, "abook_ldap_bench: slapd did not start or load: %s\n", slapd.Error().c_str());
    return 1;
  }
  std::string dir = tw::MakeScratchDirForRun("abook-ldap-bench");
  std::string profile = dir + "/profile";
  mkdir(profile.c_str(), 0700);
  std::string host = "ldap://127.0.0.1:" + std::to_string(slapd.Port());
  // The arguments are taken by value so that the program and profile can be put in front. Sharing
  // one profile lets later commands find the directories added earlier.
  auto abook = [&](std::vector<std::string> aArgs, const std::string& aOut = "") {
    aArgs.insert(aArgs.begin(), {TW_ABOOK, "--profile", profile});
    return Spawn(aArgs, aOut, dir);
  };
  auto addDirectory = [&](const std::string& aName, const std::string& aOu) {
    Result r = abook({"add-ldap", aName, host + "/ou=" + aOu + "," + SlapdServer::Suffix() + "??sub?(objectclass=*)",
                      "--max-hits", "10000", "--file", aName + ".mab"});
    // The first output line names the directory in later commands. With no output this is empty,
    // which main takes as failure.
    return r.out.substr(0, r.out.find('\n'));
  };
  std::string big = addDirectory("big", "big"), small = addDirectory("small", "small");
  if (big.empty() || small.empty()) {
    fprintf(stderr, "abook_ldap_bench: the directories could not be added\n");
    return 1;
  }
  const int kRuns = 3;
  int failures = 0;

  // All entries.
  std::vector<double> ours, theirs;
  // The two tools take turns, so a slow spell of the machine tends to hit both.
  for (int i = 0; i < kRuns; i++) {
    Result a = abook({"ldap-search", big, "(and(card:nsIAbCard,=,x))"}, dir + "/search.out");
    Result b = Spawn({"/usr/bin/ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H", host, "-b",
                      "ou=big," + SlapdServer::Suffix(), "(objectclass=inetorgperson)"},
                     dir + "/ldapsearch.out", dir);
    if (a.status || b.status) failures++;
    ours.push_back(a.seconds);
    theirs.push_back(b.seconds);
  }
  double o = Median(ours), t = Median(theirs);
  printf("abook ldap-search of 10,000 entries: %.3f s; ldapsearch: %.3f s (medians of %d)\n", o, t, kRuns);
  // A zero median would divide by zero; it prints ratio 0 and MISSED instead.
  printf("ratio %.2f (goal at most 1.5)%s\n", t > 0 ? o / t : 0, t > 0 && o / t <= 1.5 ? "" : " MISSED");

  // Keystrokes: 50 lookups in one session, less the cost of one.
  const int kKeys = 50;
  std::vector<std::string> many{"ldap-autocomplete", big};
  // Steps of 199 spread the lookups from Person 0 to Person 9751, all within the 10,000 entries.
  for (int i = 0; i < kKeys; i++) many.push_back("Person " + std::to_string(i * 199));
  std::vector<double> perKey;
  for (int i = 0; i < kRuns; i++) {
    Result one = abook({"ldap-autocomplete", big, "Person 1"});
    Result all = abook(many);
    if (one.status || all.status) failures++;
    // Both runs pay for start and bind once, so the difference is 49 lookups: 0.60 s less 0.11 s
    // gives 490 ms, or 10 ms each.
    perKey.push_back((all.seconds - one.seconds) * 1000 / (kKeys - 1));
  }
  std::string script = dir + "/keys.py";
  {
    std::ofstream py(script);
    // Connecting and binding stay outside the timer. "Person 199" becomes
    // (|(cn=Person*199*)(mail=Person*199*)(sn=Person*199*)), and hitting the limit of 100 entries
    // still counts as a finished lookup.
    py << "import ldap, statistics, time\n"
          "c = ldap.initialize('" << host << "')\n"
          "c.simple_bind_s('', '')\n"
          "ms = []\n"
          "for i in range(" << kKeys << "):\n"
          "    v = 'Person ' + str(i * 199)\n"
          "    w = v.split(' ')\n"
          "    f = '(|(cn=%s*%s*)(mail=%s*%s*)(sn=%s*%s*))' % (w[0], w[1], w[0], w[1], w[0], w[1])\n"
          "    t = time.perf_counter()\n"
          "    try:\n"
          "        c.search_ext_s('ou=big," << SlapdServer::Suffix() << "', ldap.SCOPE_SUBTREE, f, ['cn', 'mail'],"
          " sizelimit=100)\n"
          "    except ldap.SIZELIMIT_EXCEEDED:\n"
          "        pass\n"
          "    ms.append((time.perf_counter() - t) * 1000)\n"
          "print(statistics.median(ms))\n";
  }
  Result python = Spawn({"/usr/bin/python3", script}, "", dir);
  double pythonMs = -1;
  // Without a number in the output the value is not positive, so the ratio below prints as 0 with
  // MISSED.
  std::istringstream(python.out) >> pythonMs;
  double key = Median(perKey);
  printf("completion keystroke: %.3f ms (per lookup of %d in one session); python3-ldap %.3f ms (median)\n", key,
         kKeys, pythonMs);
  printf("ratio %.2f (goal at most 1.5)%s\n", pythonMs > 0 ? key / pythonMs : 0,
         pythonMs > 0 && key / pythonMs <= 1.5 ? "" : " MISSED");

  // Replication.
  std::vector<double> rep, ldif;
  long peakBig = 0, peakSmall = 0;
  for (int i = 0; i < kRuns; i++) {
    Result a = abook({"ldap-replicate", big});
    Result b = Spawn({"/usr/bin/ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H", host, "-b",
                      "ou=big," + SlapdServer::Suffix(), "(objectclass=*)"},
                     dir + "/replica.ldif", dir);
    // Run for its peak memory and status; its time is not used.
    Result c = abook({"ldap-replicate", small});
    if (a.status || b.status || c.status) failures++;
    rep.push_back(a.seconds);
    ldif.push_back(b.seconds);
    peakBig = std::max(peakBig, a.peakKiB);
    peakSmall = std::max(peakSmall, c.peakKiB);
  }
  double r = Median(rep), l = Median(ldif);
  printf("abook ldap-replicate of 10,000 entries: %.3f s; ldapsearch to an LDIF file: %.3f s (medians of %d)\n", r, l,
         kRuns);
  printf("ratio %.2f (goal at most 2)%s\n", l > 0 ? r / l : 0, l > 0 && r / l <= 2 ? "" : " MISSED");
  printf("replication peak memory: %ld KiB for 10,000 entries, %ld KiB for 1,000: ratio %.2f\n", peakBig, peakSmall,
         peakSmall ? double(peakBig) / peakSmall : 0);
  if (failures) fprintf(stderr, "abook_ldap_bench: %d runs failed\n", failures);
  return failures ? 1 : 0;
}
