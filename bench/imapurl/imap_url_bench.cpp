// Parses a second of IMAP URLs: 1,000,000 texts as the service writes them
// (one of each kind of its rows, in turn), each set on a URL object, which
// parses it. Goal: at least 500,000 parses a second. Prints the time, the
// rate and the peak memory.
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsImapUrl.h"
#include "nsXPCOMInit.h"

int main() {
  std::string profile = (std::filesystem::temp_directory_path() / ("imap-url-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(profile);
  nsPlatformInitOptions options;
  options.mProfileDir = profile.c_str();
  if (NS_FAILED(TW_InitPlatform(options))) {
    fprintf(stderr, "imap_url_bench: the platform could not start\n");
    return 1;
  }
  const std::string base = "imap://alice@mail.example.org:143";
  const std::vector<std::string> tails = {
      "/select>/INBOX",
      "/selectnoop>.INBOX.Lists",
      "/Expunge>/Archive/2026",
      "/folderstatus>/Sent",
      "/header>UID>/INBOX>1:400,402,405:420",
      "/deletemsg>UID>/INBOX>17",
      "/addmsgflags>UID>/INBOX>1:3,7>1",
      "/setmsgflags>SEQUENCE>/Drafts>4>5",
      "/onlinecopy>UID>/INBOX>12:18>/Archive",
      "/onlinemove>UID>/INBOX>5>.INBOX.Old",
      "/create>/Lists/New",
      "/rename>/Lists/Work>/Lists/Old",
      "/delete>/Junk",
      "/subscribe>/Shared",
      "/discoverallboxes",
      "/fetch>UID>/INBOX>42?part=2&type=image/jpeg",
      "/search>UID>/INBOX>SUBJECT \"a>b\" SINCE 1-Jan-2026",
  };
  std::vector<nsCString> specs;
  for (const auto& t : tails) specs.emplace_back(base + t);
  const size_t kParses = 1000000;
  size_t valid = 0;
  auto start = std::chrono::steady_clock::now();
  {
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
    for (size_t i = 0; i < kParses; ++i) {
      uri->SetSpec(specs[i % specs.size()]);
      PRBool ok = PR_FALSE;
      url->GetValidUrl(&ok);
      valid += ok;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  double rate = double(kParses) / seconds;
  printf("imap-url parse: %zu parses in %.3f s, %.0f a second (goal 500000: %s), %zu valid, peak %ld KiB\n", kParses,
         seconds, rate, rate >= 500000 ? "met" : "missed", valid, ru.ru_maxrss);
  TW_ShutdownPlatform();
  std::filesystem::remove_all(profile);
  return 0;
}
