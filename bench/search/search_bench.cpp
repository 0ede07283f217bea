// Incoming filters: 100 filters of the kinds users write (sender, subject,
// to or cc, custom header, tag, age, size, status) applied to each of
// 100,000 headers of a summary, against one read of the fields those
// filters test; then 10 body-term filters over an mbox against a plain
// line-by-line read of it. Goal for the first: at most 10x the read.
//
//   search_bench [--runs N] [--headers-only]
#include "../common/BenchUtil.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIFileStreams.h"
#include "nsILineInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsISimpleEnumerator.h"
#include "nsMailFoundationModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchModule.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

using bench::Clock;
using bench::Since;

// The included file supplies the bodies of the interface's methods, so the class below overrides
// just the one it wants to answer.
class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};
class BenchFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetCharset(nsACString& r) override {
    r.Assign("UTF-8");
    return NS_OK;
  }

 private:
  // Private because the object is reference counted: it is destroyed through Release, never by a
  // direct delete or on the stack.
  ~BenchFolder() override = default;
};
NS_IMPL_ISUPPORTS(BenchFolder, nsIMsgFolder)

class CountHits final : public nsIMsgFilterHitNotify {
 public:
  NS_DECL_ISUPPORTS
  uint64_t hits = 0;
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter*, nsIMsgWindow*, PRBool* aApplyMore) override {
    // Counts filter matches, not headers. Asking for more filters after each match lets one header
    // add several hits, so a match does not cut the work short.
    hits++;
    *aApplyMore = PR_TRUE;
    return NS_OK;
  }

 private:
  ~CountHits() override = default;
};
NS_IMPL_ISUPPORTS(CountHits, nsIMsgFilterHitNotify)

const char* const kFirst[] = {"Anna", "Ben", "Chloé", "David", "Eva", "Frank", "Greta", "Hugo", "Ines", "Jonas"};
// The array lengths are repeated as plain numbers in the modulo draws below (10 first names, 8
// last names, 4 domains, 14 words, 5 lists, 5 tags). Change a table and its moduli together.
const char* const kLast[] = {"Meyer", "Smith", "Dubois", "Rossi", "Novak", "Kowalski", "García", "Jensen"};
const char* const kDomains[] = {"example.org", "corp.example", "lists.example.net", "mail.example.com"};
const char* const kWords[] = {"meeting", "report", "invoice", "holiday", "release", "budget", "review",
                              "patch",   "status", "lunch",   "update",  "draft",   "plan",   "question"};
const char* const kLists[] = {"dev", "users", "announce", "security", "jobs"};
const char* const kTags[] = {"$label1", "work", "todo", "later", "personal"};

std::string Address(std::mt19937& aRng) {
  std::string first = kFirst[aRng() % 10], last = kLast[aRng() % 8];
  return "\"" + first + " " + last + "\" <" + first.substr(0, 1) + "." + std::to_string(aRng() % 500) + "@" +
         kDomains[aRng() % 4] + ">";
}

std::string Subject(std::mt19937& aRng) {
  // One subject in four starts empty and ends up with four words, the others with five.
  std::string s = (aRng() % 4 == 0) ? "" : std::string(kWords[aRng() % 14]);
  for (int i = 0; i < 4; i++) s += std::string(s.empty() ? "" : " ") + kWords[aRng() % 14];
  // One subject in twenty is wrapped in encoded-word syntax, in which =C3=A9 is the UTF-8 form of
  // é.
  if (aRng() % 20 == 0) s = "=?UTF-8?Q?" + s + "_=C3=A9t=C3=A9?=";
  return s;
}

// Has its own generator with a fixed seed, so the rules do not shift when the header data changes.
// The groups add up to 30+25+15+10+5+5+5+5 = 100 filters, or 10 for the body set; Run prints both
// counts as literals, so adjust them there too.
std::string Rules(bool aBody) {
  std::mt19937 rng(7);
  std::string text = "version=\"8\"\nlogging=\"no\"\n";
  auto filter = [&](int aIndex, const std::string& aCondition) {
    text += "name=\"filter " + std::to_string(aIndex) + "\"\nenabled=\"yes\"\ntype=\"1\"\n"
            "action=\"Move to folder\"\nactionValue=\"mailbox://nobody@Local%20Folders/F" +
            std::to_string(aIndex) + "\"\ncondition=\"" + aCondition + "\"\n";
  };
  // Runs on across the groups, which keeps each filter's name and target folder distinct.
  int n = 0;
  if (aBody) {
    for (int i = 0; i < 10; i++)
      filter(n++, "AND (body,contains," + std::string(kWords[i]) + " " + std::to_string(rng() % 1000) + ")");
    return text;
  }
  // For i = 1 the pattern is "B.", a number below 500, then "@corp.example", which is the shape
  // Address writes.
  for (int i = 0; i < 30; i++)
    filter(n++, "AND (from,contains," + std::string(kFirst[i % 10]).substr(0, 1) + "." + std::to_string(rng() % 500) +
                    "@" + kDomains[i % 4] + ")");
  // Pairs two neighbouring subject words: i = 0 gives "meeting holiday", i = 1 "report status".
  // Both indexes repeat after 14, so the last 11 filters test the same pairs as the first 11 under
  // other names.
  for (int i = 0; i < 25; i++)
    filter(n++, "AND (subject,contains," + std::string(kWords[i % 14]) + " " + kWords[(i * 5 + 3) % 14] + ")");
  // Two terms joined by AND, so a match needs both the recipient's last name and the sender's
  // domain.
  for (int i = 0; i < 15; i++)
    filter(n++, "AND (to or cc,contains," + std::string(kLast[i % 8]) + ") AND (from,contains," + kDomains[i % 4] +
                    ")");
  // The condition sits inside a quoted value, so the quotes around the header name must reach the
  // file with a backslash. The name is the same as the property Run sets on the headers.
  for (int i = 0; i < 10; i++) filter(n++, "AND (\\\"x-list\\\",is," + std::string(kLists[i % 5]) + ")");
  for (int i = 0; i < 5; i++) filter(n++, "AND (tag,contains," + std::string(kTags[i]) + ")");
  // The limits are 300, 330, 360, 390 and 420 days. Run dates its headers less than 400 days back,
  // so the last limit is tested each time but matches nothing.
  for (int i = 0; i < 5; i++) filter(n++, "AND (age in days,is greater than," + std::to_string(300 + i * 30) + ")");
  for (int i = 0; i < 5; i++) filter(n++, "AND (size,is greater than," + std::to_string(200 + i * 100) + ")");
  // Even i gives "flagged" and odd i "read", so three filters test the one and two the other.
  for (int i = 0; i < 5; i++) filter(n++, std::string("AND (status,is,") + (i % 2 ? "read" : "flagged") + ")");
  return text;
}

nsCOMPtr<nsIMsgFilterList> OpenRules(const std::string& aPath, const std::string& aText) {
  FILE* f = fopen(aPath.c_str(), "w");
  fwrite(aText.data(), 1, aText.size(), f);
  // Closing flushes the text to disk before the filter service opens the same path.
  fclose(f);
  nsCOMPtr<nsIMsgFilterService> service = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(aPath.c_str()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIMsgFilterList> list;
  if (!service || NS_FAILED(service->OpenFilterList(file, nullptr, nullptr, getter_AddRefs(list)))) {
    fprintf(stderr, "cannot open the rules\n");
    exit(2);
  }
  return list;
}

// Expects the mailbox file to exist already; both callers create it empty first. Failure ends the
// program with status 2, so callers may use the result unchecked.
nsCOMPtr<nsIMsgDatabase> OpenDB(const std::string& aMbox) {
  nsCOMPtr<nsILocalFile> mbox;
  NS_NewNativeLocalFile(nsCString(aMbox.c_str()), PR_TRUE, getter_AddRefs(mbox));
  nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> db;
  if (!svc || NS_FAILED(svc->OpenMailDBFromFile(mbox, PR_TRUE, PR_TRUE, getter_AddRefs(db)))) {
    fprintf(stderr, "cannot create the summary\n");
    exit(2);
  }
  return db;
}

// Sorts its own copy, leaving the caller's order alone. An even count yields the upper middle
// value: 1, 2, 3, 4 gives 3. The list must not be empty, which main ensures by raising the run
// count to at least 1.
double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues[aValues.size() / 2];
}

int Run(const std::string& aDir, int aRuns, bool aHeadersOnly) {
  const uint32_t kHeaders = 100000;
  // The fixed seed repeats the same draws in each execution, while dates are counted back from the
  // current time so that the age rules keep matching a similar share on any day.
  std::mt19937 rng(42);
  const uint32_t now = uint32_t(time(nullptr));

  // Summary of 100,000 headers.
  std::string inbox = aDir + "/Inbox";
  fclose(fopen(inbox.c_str(), "w"));
  nsCOMPtr<nsIMsgDatabase> db = OpenDB(inbox);
  std::vector<nsCOMPtr<nsIMsgDBHdr>> hdrs;
  hdrs.reserve(kHeaders);
  for (uint32_t i = 0; i < kHeaders; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    // Spaces the keys 3000 apart and starts at 1, so no key is 0; the highest, 299,997,001, still
    // fits 32 bits.
    db->CreateNewHdr(i * 3000 + 1, getter_AddRefs(hdr));
    hdr->SetMessageId(("<" + std::to_string(i) + "@bench.example>").c_str());
    hdr->SetSubject(Subject(rng).c_str());
    hdr->SetAuthor(Address(rng).c_str());
    std::string to = Address(rng);
    if (rng() % 3 == 0) to += ", " + Address(rng);
    hdr->SetRecipients(to.c_str());
    if (rng() % 4 == 0) hdr->SetCcList(Address(rng).c_str());
    // PRTime counts microseconds, so the value is widened before the multiplication; the product
    // would not fit 32 bits.
    hdr->SetDate(PRTime(now - rng() % (400 * 86400)) * PR_USEC_PER_SEC);
    hdr->SetMessageSize(500 + rng() % 600000);
    hdr->SetLineCount(10 + rng() % 200);
    // One third get 0x1, about one in fifteen get 0x4 (a tenth of the rest), and no header gets
    // both.
    hdr->SetFlags(rng() % 3 == 0 ? 0x1 : (rng() % 10 == 0 ? 0x4 : 0));
    if (rng() % 5 == 0) hdr->SetStringProperty("x-list", kLists[rng() % 5]);
    if (rng() % 6 == 0) hdr->SetStringProperty("keywords", kTags[rng() % 5]);
    db->AddNewHdrToDB(hdr, PR_FALSE);
    // Keeping a reference to each header means that neither timed loop has to look headers up in
    // the database.
    hdrs.push_back(hdr);
  }
  nsCOMPtr<nsIMsgFilterList> list = OpenRules(aDir + "/msgFilterRules.dat", Rules(false));
  nsCOMPtr<nsIMsgFolder> folder = new BenchFolder();
  nsCOMPtr<CountHits> hits = new CountHits();

  std::vector<double> readTimes, filterTimes;
  // Collects the lengths and sizes read and is printed at the end, so the baseline's reads have a
  // visible result and cannot be dropped as useless.
  uint64_t checksum = 0;
  for (int run = 0; run < aRuns; run++) {
    auto start = Clock::now();
    for (auto& hdr : hdrs) {
      nsCString s;
      hdr->GetAuthor(getter_Copies(s));
      checksum += s.size();
      hdr->GetSubject(getter_Copies(s));
      checksum += s.size();
      hdr->GetRecipients(getter_Copies(s));
      checksum += s.size();
      hdr->GetCcList(getter_Copies(s));
      checksum += s.size();
      hdr->GetStringProperty("x-list", getter_Copies(s));
      checksum += s.size();
      hdr->GetStringProperty("keywords", getter_Copies(s));
      checksum += s.size();
      hdr->GetCharset(getter_Copies(s));
      PRTime date;
      uint32_t n;
      hdr->GetDate(&date);
      hdr->GetMessageSize(&n);
      checksum += n;
      hdr->GetFlags(&n);
      hdr->GetLabel(&n);
    }
    readTimes.push_back(Since(start));
    // Cleared for each run, so the number printed is that of the last run, not a sum.
    hits->hits = 0;
    start = Clock::now();
    for (auto& hdr : hdrs)
      list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdr, folder, db, nullptr, 0, hits, nullptr, nullptr);
    filterTimes.push_back(Since(start));
  }
  const double read = Median(readTimes), filter = Median(filterTimes);
  printf("headers %u filters 100 hits %llu (checksum %llu)\n", kHeaders, (unsigned long long)hits->hits,
         (unsigned long long)checksum);
  printf("read_us_per_header %.3f\n", read * 1e6 / kHeaders);
  printf("filter_us_per_header %.3f\n", filter * 1e6 / kHeaders);
  // A read of 2 µs and filtering of 12 µs per header print 6.00. The goal is only shown; missing
  // it does not change the exit status.
  printf("ratio %.2f (goal <= 10)\n", filter / read);

  if (aHeadersOnly) {
    db->Close(PR_FALSE);
    return 0;
  }
  // Body terms over an mbox.
  const uint32_t kMessages = 10000;
  std::string body = aDir + "/Body";
  std::vector<std::pair<uint32_t, uint32_t>> where;  // offset, body lines
  {
    FILE* f = fopen(body.c_str(), "w");
    uint32_t offset = 0;
    for (uint32_t i = 0; i < kMessages; i++) {
      std::string msg = "From - Mon Jan  1 00:00:00 2024\nFrom: " + Address(rng) + "\nSubject: " + Subject(rng) +
                        "\nContent-Type: text/plain; charset=UTF-8\n\n";
      uint32_t lines = 20 + rng() % 40;
      for (uint32_t l = 0; l < lines; l++) {
        // Writes a word and a number below 1000, the form the body rules look for. As those use
        // "contains", a rule for "report 51" also matches "report 512".
        for (int w = 0; w < 10; w++) msg += std::string(kWords[rng() % 14]) + " " + std::to_string(rng() % 1000) + " ";
        msg += "\n";
      }
      fwrite(msg.data(), 1, msg.size(), f);
      where.push_back({offset, lines});
      // Runs after the start of this message was recorded, so each entry points at its own "From "
      // line. The total stays below 80 MB, well within 32 bits.
      offset += uint32_t(msg.size());
    }
    fclose(f);
  }
  // The summary belongs to a separate empty file. The message text is reached through the stream
  // on Body that is handed to the filters, not through this file.
  std::string bodyDb = aDir + "/BodyDB";
  fclose(fopen(bodyDb.c_str(), "w"));
  nsCOMPtr<nsIMsgDatabase> bdb = OpenDB(bodyDb);
  std::vector<nsCOMPtr<nsIMsgDBHdr>> bhdrs;
  for (uint32_t i = 0; i < kMessages; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    // The first message lies at offset 0, so the key is the offset plus one to avoid a zero key;
    // the true offset is set separately on the next line.
    bdb->CreateNewHdr(where[i].first + 1, getter_AddRefs(hdr));
    hdr->SetMessageOffset(where[i].first);
    hdr->SetLineCount(where[i].second);
    bdb->AddNewHdrToDB(hdr, PR_FALSE);
    bhdrs.push_back(hdr);
  }
  nsCOMPtr<nsIMsgFilterList> bodyList = OpenRules(aDir + "/bodyRules.dat", Rules(true));
  struct stat st;
  stat(body.c_str(), &st);
  const double mb = double(st.st_size) / (1024 * 1024);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(body.c_str()), PR_TRUE, getter_AddRefs(file));
  std::vector<double> plainTimes, bodyTimes;
  for (int run = 0; run < aRuns; run++) {
    nsCOMPtr<nsIInputStream> in;
    NS_NewLocalFileInputStream(getter_AddRefs(in), file);
    nsCOMPtr<nsILineInputStream> lines = do_QueryInterface(in);
    // The stream is opened before the clock starts, here and in the filter pass, so neither time
    // includes opening the file.
    auto start = Clock::now();
    nsCString line;
    PRBool more = PR_TRUE;
    uint64_t total = 0;
    while (more && NS_SUCCEEDED(lines->ReadLine(line, &more))) total += line.size();
    plainTimes.push_back(Since(start));
    checksum += total;
    in->Close();

    // A fresh stream, because the plain read has used up and closed the previous one. This one
    // serves all the messages of the run.
    NS_NewLocalFileInputStream(getter_AddRefs(in), file);
    hits->hits = 0;
    start = Clock::now();
    for (auto& hdr : bhdrs)
      bodyList->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdr, folder, bdb, nullptr, 0, hits, nullptr, in);
    bodyTimes.push_back(Since(start));
    in->Close();
  }
  const double plain = Median(plainTimes), bodyTime = Median(bodyTimes);
  printf("body messages %u size_mb %.1f filters 10 hits %llu\n", kMessages, mb, (unsigned long long)hits->hits);
  printf("plain_read_mb_per_s %.1f\n", mb / plain);
  printf("body_us_per_message %.1f\n", bodyTime * 1e6 / kMessages);
  printf("body_mb_per_s %.1f (10 filters, each reading the body)\n", mb / bodyTime);
  bdb->Close(PR_FALSE);
  db->Close(PR_FALSE);
  return 0;
}

// The services asked for by contract ID above come from registered modules, so this table has to
// be handed over before the platform starts, as main does.
const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule, NS_RegisterMailFoundationModule,
                                      NS_RegisterMimeCodecModule, NS_RegisterMsgDBModule, NS_RegisterMsgSearchModule};

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool headersOnly = false;
  for (int i = 1; i < argc; i++) {
    // ++i consumes the value. Text that is not a number reads as 0 and is raised to 1; a trailing
    // --runs without a value is ignored.
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
    else if (std::string(argv[i]) == "--headers-only") headersOnly = true;
  }
  // mkdtemp replaces the X characters in place, so this has to be a writable array; dir points
  // into it and lives as long as it does.
  char tmpl[] = "/tmp/search-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 2;
  std::string profile = std::string(dir) + "/profile";
  mkdir(profile.c_str(), 0700);
  TW_SetProductModules(kModules, sizeof kModules / sizeof kModules[0]);
  nsPlatformInitOptions options;
  options.mProfileDir = profile.c_str();
  if (NS_FAILED(TW_InitPlatform(options))) {
    fprintf(stderr, "platform start-up failed\n");
    return 2;
  }
  // The databases, lists and headers are locals of Run, so their references are released by the
  // time the platform is shut down below.
  int rc = Run(dir, runs, headersOnly);
  fflush(stdout);
  TW_ShutdownPlatform();
  std::error_code ec;
  // The error_code form reports failure without throwing, so a leftover directory does not alter
  // the exit status.
  std::filesystem::remove_all(dir, ec);
  return rc;
}
