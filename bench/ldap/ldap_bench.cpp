// LDAP search speed against real peers in the same run: ldap-client and
// ldapsearch over all of 10,000 entries (three runs each in turn,
// medians), ldap-client's peak memory for 10,000 entries against 1,000,
// and a one-entry search on a bound connection in this process against
// python3-ldap doing the same.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsILDAPConnection.h"
#include "nsILDAPMessage.h"
#include "nsILDAPOperation.h"
#include "nsILDAPURL.h"
#include "nsLDAPModule.h"
#include "nsScratchDir.h"
#include "nsSlapdServer.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Compares LDAP searches at two levels: whole client programs run as children with their output
// discarded, and one-entry searches made inside this process through the LDAP interfaces. main
// loads slapd and times the child programs first, then starts the platform, which LayerOneEntry
// needs to create its objects. There a Waiter turns the listener's callbacks into blocking waits,
// so one request is in flight at a time. A missed goal is printed but leaves the exit status at 0.
struct Result {
  // -1 stands for a child that did not exit by itself; 127 is what Spawn's child returns when the
  // program could not be executed.
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

Result Spawn(const std::vector<std::string>& aArgv) {
  Result r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    // Discarding the output keeps disk speed out of the timing, though the tools still format
    // every entry. Standard error is left alone, so their messages reach the terminal.
    dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // The usage belongs to this child alone, so each run has its own peak, in KiB on Linux.
  wait4(pid, &status, 0, &ru);
  r.seconds = bench::Since(start);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = ru.ru_maxrss;
  return r;
}

// For an even count this is the upper of the two middle values: with 50 samples, index 25 after
// sorting. Python's statistics.median averages the two instead.
double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

bool Load(SlapdServer& aSlapd, const std::string& aOu, int aCount) {
  // The organizational unit must precede the people below it. The whole LDIF is built in memory
  // and added in one call, before any timing starts.
  std::string ldif = "dn: ou=" + aOu + "," + SlapdServer::Suffix() + "\nobjectClass: organizationalUnit\nou: " + aOu +
                     "\n\n";
  for (int i = 0; i < aCount; i++) {
    std::string n = std::to_string(i);
    ldif += "dn: cn=Person " + n + ",ou=" + aOu + "," + SlapdServer::Suffix() +
            "\nobjectClass: inetOrgPerson\ncn: Person " + n + "\nsn: Surname" + n + "\ngivenName: Given" + n +
            "\nmail: person" + n + "@example.com\ntelephoneNumber: +1 555 " + n +
            "\ndescription: a directory entry for the benchmark, number " + n + "\n\n";
  }
  return aSlapd.Add(ldif);
}

// Records when the one request in flight is over.
class Waiter final : public nsILDAPMessageListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override {
    int32_t type = 0;
    aMessage->GetType(&type);
    // A search sends its entries first and its result last. Returning here keeps mDone false, so
    // Wait goes on until the closing message.
    if (type == nsILDAPMessage::RES_SEARCH_ENTRY) return NS_OK;
    std::lock_guard<std::mutex> lock(mLock);
    // The code is stored before mDone is set, both under the lock, so a woken Wait reads the code
    // that belongs to this request.
    aMessage->GetErrorCode(&mCode);
    mDone = true;
    mWake.notify_all();
    return NS_OK;
  }
  NS_IMETHOD OnLDAPInit(nsILDAPConnection*, nsresult aStatus) override {
    // The status is set ahead of the flag because LayerOneEntry reads mInit as soon as its event
    // loop sees mInitDone.
    mInit = aStatus;
    mInitDone = true;
    return NS_OK;
  }
  // Call this before sending the next request. Without it Wait would return at once on the
  // previous answer; called after sending, it could wipe out an answer that had already come.
  void Reset() {
    std::lock_guard<std::mutex> lock(mLock);
    mDone = false;
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mLock);
    // The predicate covers an answer that arrives before the wait begins, as well as spurious
    // wakeups. Ten seconds without an answer gives false, and so does any LDAP result code other
    // than 0, which is success.
    return mWake.wait_for(lock, std::chrono::seconds(10), [this] { return mDone; }) && mCode == 0;
  }
  bool mInitDone = false;
  nsresult mInit = NS_ERROR_FAILURE;

 private:
  // Private, so the object can be deleted through its reference count but not directly or on the
  // stack.
  ~Waiter() override = default;
  std::mutex mLock;
  std::condition_variable mWake;
  bool mDone = false;
  // Starts as a non-success value, so that 0 can come only from a message.
  int32_t mCode = -1;
};
NS_IMPL_ISUPPORTS(Waiter, nsILDAPMessageListener)

// Median milliseconds of aRuns one-entry searches on one bound connection.
double LayerOneEntry(uint16_t aPort, const std::string& aDN, int aRuns) {
  nsCOMPtr<nsILDAPURL> url = do_CreateInstance(NS_LDAPURL_CONTRACTID);
  url->SetSpec(nsCString("ldap://127.0.0.1:" + std::to_string(aPort) + "/"));
  nsCOMPtr<nsILDAPConnection> conn = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID);
  nsRefPtr<Waiter> waiter = new Waiter();
  if (NS_FAILED(conn->Init(url, nsCString(), waiter, nullptr, 3))) return -1;
  while (!waiter->mInitDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
  if (NS_FAILED(waiter->mInit)) return -1;
  nsCOMPtr<nsILDAPOperation> op = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID);
  op->Init(conn, waiter, nullptr);
  // The bind must be answered before the first search; waiting here also keeps its cost out of the
  // samples.
  if (NS_FAILED(op->SimpleBind(nsCString())) || !waiter->Wait()) return -1;
  std::vector<double> ms;
  for (int i = 0; i < aRuns; i++) {
    waiter->Reset();
    auto start = std::chrono::steady_clock::now();
    // One operation object serves the bind and all searches, initialized again for each request.
    // This call falls inside the timed span.
    op->Init(conn, waiter, nullptr);
    // Scope 0 is the base scope: just the entry at aDN is read, as with SCOPE_BASE in the Python
    // script.
    if (NS_FAILED(op->SearchExt(nsCString(aDN), 0, nsCString("(objectClass=*)"), 0, nullptr, 0, 0)) ||
        !waiter->Wait())
      return -1;
    ms.push_back(bench::Since(start) * 1000);
  }
  return Median(ms);
}

// The same with python3-ldap: the median it prints, in milliseconds.
double PythonOneEntry(uint16_t aPort, const std::string& aDN, int aRuns, const std::string& aDir) {
  std::string script = aDir + "/one.py";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python is started on it.
  std::ofstream(script) << "import ldap, statistics, sys, time\n"
                           "c = ldap.initialize('ldap://127.0.0.1:" << aPort << "')\n"
                           "c.simple_bind_s('', '')\n"
                           "ms = []\n"
                           "for i in range(" << aRuns << "):\n"
                           "    t = time.perf_counter()\n"
                           "    c.search_s('" << aDN << "', ldap.SCOPE_BASE, '(objectClass=*)')\n"
                           "    ms.append((time.perf_counter() - t) * 1000)\n"
                           "print(statistics.median(ms))\n";
  std::string out = aDir + "/one.out";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = -1;
  std::ifstream in(out);
  // The child's exit status is not looked at: a Python run that fails prints no number, and that
  // gives -1 here.
  if (!(in >> ms)) return -1;
  return ms;
}

}  // namespace

int main() {
  if (!SlapdServer::Installed()) {
    fprintf(stderr, "ldap_bench: needs the Debian packages slapd and ldap-utils\n");
    return 1;
  }
  SlapdServer slapd(std::vector<SlapdServer::User>{});
  if (!slapd.Started()) {
    fprintf(stderr, "ldap_bench: slapd did not start: %s\n", slapd.Error().c_str());
    return 1;
  }
  if (!Load(slapd, "big", 10000) || !Load(slapd, "small", 1000)) {
    fprintf(stderr, "ldap_bench: loading failed: %s\n", slapd.Error().c_str());
    return 1;
  }
  std::string dir = tw::MakeScratchDirForRun("ldap-bench");
  std::string profile = dir + "/profile";
  mkdir(profile.c_str(), 0700);
  std::string host = "ldap://127.0.0.1:" + std::to_string(slapd.Port());
  auto client = [&](const std::string& aOu) {
    // One-level scope leaves out the organizational unit itself, so this matches ldapsearch's "-s
    // one" and covers exactly the 10,000 or 1,000 people.
    return Spawn({TW_LDAP_CLIENT, "--profile", profile, "search", host + "/ou=" + aOu + "," + SlapdServer::Suffix() + "??one"});
  };
  auto ldapsearch = [&](const std::string& aOu) {
    return Spawn({"/usr/bin/ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H", host, "-b",
                  "ou=" + aOu + "," + SlapdServer::Suffix(), "-s", "one"});
  };
  const int kRuns = 3;
  std::vector<double> ours, theirs;
  long peakBig = 0;
  for (int i = 0; i < kRuns; i++) {
    Result a = client("big");
    Result b = ldapsearch("big");
    // A failed search stops the benchmark, since its short time would otherwise flatter the
    // median.
    if (a.status != 0 || b.status != 0) {
      fprintf(stderr, "ldap_bench: a search failed (ldap-client %d, ldapsearch %d)\n", a.status, b.status);
      return 1;
    }
    ours.push_back(a.seconds);
    theirs.push_back(b.seconds);
    // The highest peak of the runs is kept, not the median, because the goal is an upper bound on
    // memory.
    peakBig = std::max(peakBig, a.peakKiB);
  }
  double o = Median(ours), t = Median(theirs);
  printf("ldap-client search of 10,000 entries: %.3f s (median of %d)\n", o, kRuns);
  printf("ldapsearch  search of 10,000 entries: %.3f s (median of %d)\n", t, kRuns);
  printf("ratio ldap-client / ldapsearch: %.2f (goal at most 1.2)%s\n", t > 0 ? o / t : 0,
         t > 0 && o / t <= 1.2 ? "" : " MISSED");
  long peakSmall = 0;
  for (int i = 0; i < kRuns; i++) peakSmall = std::max(peakSmall, client("small").peakKiB);
  printf("ldap-client peak memory: %ld KiB for 10,000 entries, %ld KiB for 1,000: ratio %.2f (goal at most 1.25)%s\n",
         peakBig, peakSmall, peakSmall ? double(peakBig) / peakSmall : 0,
         peakSmall && double(peakBig) / peakSmall <= 1.25 ? "" : " MISSED");

  nsPlatformInitOptions options;
  // The platform in this process gets a profile directory apart from the one the client processes
  // used.
  std::string own = dir + "/own";
  mkdir(own.c_str(), 0700);
  options.mProfileDir = own;
  // The LDAP module has to be registered before LayerOneEntry creates its objects by contract ID.
  if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterLDAPModule())) {
    fprintf(stderr, "ldap_bench: the platform did not start\n");
    return 1;
  }
  // Present in the larger directory, whose people are numbered 0 to 9999.
  std::string dn = "cn=Person 5000,ou=big," + SlapdServer::Suffix();
  const int kOne = 50;
  double layer = LayerOneEntry(slapd.Port(), dn, kOne);
  double python = PythonOneEntry(slapd.Port(), dn, kOne, dir);
  // By now LayerOneEntry has returned and released its connection, operation and listener.
  TW_ShutdownPlatform();
  if (layer < 0 || python < 0) {
    fprintf(stderr, "ldap_bench: the one-entry searches failed (%.3f, %.3f)\n", layer, python);
    return 1;
  }
  // The goal is a difference, not a ratio: 2.0 ms against 0.5 ms meets it with 1.5 ms, though it
  // is four times as long.
  printf("one-entry search on a bound connection: %.3f ms, python3-ldap %.3f ms (median of %d; goal within 5 ms)%s\n",
         layer, python, kOne, layer - python <= 5 ? "" : " MISSED");
  return 0;
}
