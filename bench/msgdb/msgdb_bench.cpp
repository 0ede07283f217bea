// A folder summary of 100,000 headers with realistic threading: build it,
// commit, reopen cold and enumerate every header, enumerate threads, mark
// all read and commit. Each phase runs in a fresh child process so that it
// is cold (no open database, no warm heap) and so that VmHWM is that
// phase's own peak. The storage engine's own open and walk of the same
// file is the yardstick for the reopen. Beside the goals it checks the
// threading (thread count, every reply under its parent), the unread
// counters, and what one flag change costs inside and outside a batch.
//
//   msgdb_bench [--runs N] [--keep] [--plain-markread]
//     default 3 runs, medians printed; --plain-markread also times mark
//     all read without a batch once (minutes: a commit per header).
#include "../common/BenchUtil.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgThread.h"
#include "nsISimpleEnumerator.h"
#include "nsMailFoundationModule.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Both counts are compiled in, so all phases agree on them without passing them along. kHeaders
// must not be below kThreads, since MakeMessages gives each thread one message before it shares
// out the rest. It is also the divisor of the per-header memory figures and the row count that the
// reopen and engine walks must reach.
const uint32_t kHeaders = 100000;
const uint32_t kThreads = 20000;

using bench::Clock;
using bench::Since;
using bench::StatusKB;


// A file that cannot be read by stat gives -1, so it shows up as a negative size in the results
// instead of ending the phase.
long FileSize(const std::string& aPath) {
  struct stat st;
  return stat(aPath.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// Child results go to the parent as "name=value" lines.
void Result(const char* aName, double aValue) { printf("%s=%.6f\n", aName, aValue); }

// ---------------------------------------------------------------- data

struct Msg {
  // The message's byte offset in an imaginary mbox, so the first message has key 0.
  uint32_t key = 0;
  uint32_t date = 0;
  uint32_t size = 0;
  uint32_t flags = 0;
  uint32_t lines = 0;
  uint32_t thread = 0;     // generator's thread; not stored
  // 0xFFFFFFFF means no parent in this folder. Zero could not serve, as it is the first message's
  // real key. Replies to an absent message keep this value too.
  uint32_t parentKey = 0xFFFFFFFF;
  bool outsideRoot = false;  // first message here of a thread started elsewhere
  std::string id, subject, author, recipients, cc, refs, charset;
};

const char* const kFirst[] = {"Anna",  "Ben",   "Carla", "David",  "Elena", "Frank", "Grace", "Hugo",
                              "Irene", "Jonas", "Karin", "Lukas",  "Maria", "Nils",  "Olga",  "Paul",
                              "Rosa",  "Simon", "Tanja", "Ulrich", "Vera",  "Walter", "Yusuf", "Zoe"};
const char* const kLast[] = {"Albers", "Brandt", "Castillo", "Dimitrov", "Eriksen", "Fischer", "Garcia",
                             "Hoffmann", "Ivanova", "Jensen", "Kowalski", "Lindqvist", "Moreau", "Nakamura",
                             "O'Brien", "Petrov", "Quinn", "Rossi", "Schneider", "Tanaka", "Usman", "Vogel",
                             "Weber", "Xu", "Yilmaz", "Zimmermann"};
const char* const kDomains[] = {"example.org", "mail.example.com", "lists.example.net", "uni-example.edu",
                                "corp.example.co.uk", "example.de"};
const char* const kWords[] = {
    "build",   "failure", "release", "notes",    "meeting",  "agenda",  "proposal", "patch",   "review",
    "crash",   "startup", "memory",  "leak",     "update",   "server",  "config",   "backup",  "schedule",
    "budget",  "draft",   "final",   "question", "about",    "the",     "new",      "old",     "module",
    "support", "request", "invoice", "travel",   "workshop", "minutes", "security", "warning", "plans",
    "design",  "summary", "status",  "weekly",   "report",   "fix",     "broken",   "link",    "password"};

// N is deduced from the array, so a list can grow or shrink without a separate count. Each call
// takes exactly one number from the generator.
template <size_t N>
const char* Pick(const char* const (&aList)[N], std::mt19937& aRng) {
  return aList[aRng() % N];
}

// Thread sizes by preferential attachment: most threads are short, a few
// run long, as on a busy list. Messages arrive interleaved by date; a reply
// hangs from a random earlier message of its thread (usually the latest),
// and its References are its parent's plus the parent's id, trimmed to ten
// ids (first kept) as mail programs do. 3% of threads started outside the
// folder, so their first message here refers to an id that is absent.
std::vector<Msg> MakeMessages() {
  // The seed is fixed because PhaseVerify, in another process, calls this function again to learn
  // what PhaseBuild stored. The order of the draws is part of the data: one draw added or removed
  // changes everything generated after it.
  std::mt19937 rng(20061);
  std::vector<uint32_t> sizes(kThreads, 1), tickets;
  tickets.reserve(kHeaders);
  // One ticket per thread guarantees that no thread is empty.
  for (uint32_t t = 0; t < kThreads; t++) tickets.push_back(t);
  // Each further message draws a ticket and adds one for the same thread, so a thread's chance of
  // growing follows its size: one with 4 messages holds 4 tickets. The sizes add up to kHeaders,
  // 20,000 from the start and 80,000 from this loop.
  for (uint32_t i = kThreads; i < kHeaders; i++) {
    uint32_t t = tickets[rng() % tickets.size()];
    sizes[t]++;
    tickets.push_back(t);
  }

  struct Person {
    std::string display, addr;
  };
  std::vector<Person> people;
  for (int i = 0; i < 1500; i++) {
    std::string first = Pick(kFirst, rng), last = Pick(kLast, rng), dom = Pick(kDomains, rng);
    std::string local = first + "." + last;
    for (auto& c : local) c = char(tolower((unsigned char)c));
    // Drops the apostrophe from the address only: "anna.o'brien" becomes "anna.obrien", while the
    // display name keeps it.
    local.erase(std::remove(local.begin(), local.end(), '\''), local.end());
    // A number on every seventh address tells apart some of the people who drew the same name and
    // domain.
    if (i % 7 == 0) local += std::to_string(i);
    std::string addr = local + "@" + dom;
    // Every fifth person is written "Last, First". That form needs the quotes, because a bare
    // comma separates addresses in a recipient list.
    std::string display = (i % 5 == 0) ? "\"" + last + ", " + first + "\" <" + addr + ">"
                                        : first + " " + last + " <" + addr + ">";
    people.push_back({display, addr});
  }

  // One message to come: t is in seconds after the base date, and index is its place within its
  // thread.
  struct Ev {
    double t;
    uint32_t thread, index;
  };
  std::vector<Ev> events;
  events.reserve(kHeaders);
  // Threads start evenly over two years. Replies follow after gaps averaging six hours, so a
  // thread that starts late can run past the two years.
  std::uniform_real_distribution<double> start(0, 2 * 365 * 86400.0);
  std::exponential_distribution<double> gap(1.0 / (6 * 3600.0));
  for (uint32_t t = 0; t < kThreads; t++) {
    double when = start(rng);
    for (uint32_t j = 0; j < sizes[t]; j++) {
      events.push_back({when, t, j});
      // The 30 seconds added to each gap keep the times within a thread strictly rising, so the
      // sort below cannot swap two of its messages, and a reply is still dated after its parent
      // once times are cut to whole seconds.
      when += 30 + gap(rng);
    }
  }
  // From here on a position in events is the arrival order, and it becomes the index into msgs.
  std::sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) { return a.t < b.t; });

  std::vector<std::string> topics(kThreads);
  std::vector<bool> outside(kThreads);
  for (uint32_t t = 0; t < kThreads; t++) {
    std::string s;
    // Gives three to eight words.
    int n = 3 + rng() % 6;
    for (int w = 0; w < n; w++) s += std::string(w ? " " : "") + Pick(kWords, rng);
    s[0] = char(toupper((unsigned char)s[0]));
    // The number is unique to the thread, so these subjects cannot collide. The others may, and
    // PhaseBuild allows for such equal subjects when it works out the expected thread count.
    if (rng() % 4 == 0) s += " (#" + std::to_string(1000 + t) + ")";
    topics[t] = s;
    outside[t] = rng() % 100 < 3;
  }

  std::vector<std::vector<uint32_t>> members(kThreads);  // message indexes per thread, in arrival order
  std::vector<Msg> msgs(kHeaders);
  // The lognormal shape gives many small messages and a few very large ones.
  std::lognormal_distribution<double> sizeDist(8.3, 1.0);  // median about 4 KB
  uint32_t offset = 0;
  const uint32_t base = 1546300800;  // 2019-01-01
  for (uint32_t i = 0; i < kHeaders; i++) {
    const Ev& e = events[i];
    Msg& m = msgs[i];
    // The key is taken before the size is added: sizes of 5000 and 3000 give keys 0 and 5000, and
    // the next message gets 8000. As no message is smaller than 400 bytes, keys are unique and
    // rise with arrival.
    m.key = offset;
    // The floor is 400 bytes and the cap 20 MB (20 << 20 bytes).
    m.size = std::min<uint32_t>(uint32_t(400 + sizeDist(rng)), 20u << 20);
    offset += m.size;
    m.lines = m.size / 64 + 5;
    m.date = base + uint32_t(e.t);
    char id[96];
    // The message index in the middle makes the id unique whatever the random parts are. The
    // language does not fix the order in which the arguments draw, so ids can differ between
    // compilers, but not between phases, which all run the same binary.
    snprintf(id, sizeof id, "<%08x.%04x%05u@%s>", uint32_t(rng()), uint32_t(rng() & 0xffff), i,
             Pick(kDomains, rng));
    m.id = id;
    const Person& from = people[rng() % people.size()];
    m.author = from.display;
    // Half of the messages go to the one list address, the other half to one to three people.
    if (rng() % 2)
      m.recipients = "Project discussion <dev@lists.example.net>";
    else {
      int n = 1 + rng() % 3;
      for (int r = 0; r < n; r++) m.recipients += (r ? ", " : "") + people[rng() % people.size()].display;
    }
    if (rng() % 5 == 0) m.cc = people[rng() % people.size()].display;
    // Four in ten messages are UTF-8, one in ten is ISO-8859-1, and half have no charset, in which
    // case PhaseBuild does not set one.
    uint32_t c = rng() % 10;
    m.charset = c < 4 ? "UTF-8" : c < 5 ? "ISO-8859-1" : "";
    m.thread = e.thread;
    m.subject = topics[e.thread];  // stored without "Re:"; the flag says it had one
    // Holds only earlier messages of the thread, as the current one is appended after its parent
    // has been chosen. Appending sooner would let a message become its own parent.
    std::vector<uint32_t>& mine = members[e.thread];
    if (!mine.empty()) {
      // Six times in ten the parent is the latest message. Otherwise it is any earlier one, which
      // can be the latest again.
      uint32_t parent = rng() % 10 < 6 ? mine.back() : mine[rng() % mine.size()];
      // The reference stays valid because msgs has its full size from the start and never
      // reallocates.
      const Msg& p = msgs[parent];
      m.parentKey = p.key;
      std::vector<std::string> ids;
      // Splits the parent's references at spaces. With "<a> <b>" the pieces are 0 to 3 and 4 to 7;
      // a then becomes 8, past the end, and the loop stops. An empty string gives no ids.
      for (size_t a = 0, b; a < p.refs.size(); a = b + 1) {
        b = p.refs.find(' ', a);
        if (b == std::string::npos) b = p.refs.size();
        if (b > a) ids.push_back(p.refs.substr(a, b - a));
      }
      ids.push_back(p.id);
      // Keeps the first id and the last nine. With eleven ids this erases just the one at index 1.
      // A parent never has more than ten itself, so there is never more than one to drop.
      if (ids.size() > 10) ids.erase(ids.begin() + 1, ids.end() - 9);
      for (size_t k = 0; k < ids.size(); k++) m.refs += (k ? " " : "") + ids[k];
      m.flags |= nsMsgMessageFlags::HasRe;
    } else if (outside[e.thread]) {
      // Reached at most once per thread, for its first message, since members is no longer empty
      // afterwards. parentKey stays unset because no header in the folder has this id.
      char ext[64];
      snprintf(ext, sizeof ext, "<ext%u.%08x@elsewhere.example>", e.thread, uint32_t(rng()));
      m.refs = ext;
      m.flags |= nsMsgMessageFlags::HasRe;
      m.outsideRoot = true;
    }
    mine.push_back(i);
    // Older mail is mostly read; the newest tenth mostly not.
    bool recent = i > kHeaders * 9 / 10;
    // Read with a chance of 30% among the newest tenth and 92% before that. Replied is drawn only
    // for messages that are read.
    if (rng() % 100 < (recent ? 30u : 92u)) {
      m.flags |= nsMsgMessageFlags::Read;
      if (rng() % 10 == 0) m.flags |= nsMsgMessageFlags::Replied;
    }
    if (rng() % 50 == 0) m.flags |= nsMsgMessageFlags::Marked;
    if (rng() % 12 == 0) m.flags |= nsMsgMessageFlags::Attachment;
  }
  return msgs;
}

// ---------------------------------------------------------------- phases

struct Paths {
  std::string dir, mbox, summary;
};

Paths PathsIn(const std::string& aDir) { return {aDir, aDir + "/Inbox", aDir + "/Inbox.msf"}; }

// Only PhaseBuild passes aCreate as true. The other callers accept nothing but NS_OK, so a success
// code with another meaning also counts as a failed reopen.
nsresult OpenDB(const Paths& aPaths, bool aCreate, nsIMsgDatabase** aDB) {
  nsCOMPtr<nsILocalFile> mbox;
  nsresult rv = NS_NewNativeLocalFile(nsCString(aPaths.mbox.c_str()), true, getter_AddRefs(mbox));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return svc->OpenMailDBFromFile(mbox, aCreate, false, aDB);
}

// Generates the messages first, then times adding them and the commit separately, and finally
// reports what the later phases should find. Any failure to create or add returns 3, which makes
// the parent stop.
int PhaseBuild(const Paths& aPaths) {
  std::vector<Msg> msgs = MakeMessages();
  FILE* f = fopen(aPaths.mbox.c_str(), "w");  // the empty folder the summary belongs to
  if (!f) return 3;
  fclose(f);
  // Taken after the messages are generated, so the figure below counts only growth above the peak
  // that generating them left behind.
  long hwm0 = StatusKB("VmHWM"), rss0 = StatusKB("VmRSS");

  auto start = Clock::now();
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = OpenDB(aPaths, true, getter_AddRefs(db));
  if (NS_FAILED(rv) || !db) {
    fprintf(stderr, "create failed: 0x%08x\n", unsigned(rv));
    return 3;
  }
  for (const Msg& m : msgs) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    rv = db->CreateNewHdr(m.key, getter_AddRefs(hdr));
    if (NS_FAILED(rv)) {
      fprintf(stderr, "CreateNewHdr(%u): 0x%08x\n", m.key, unsigned(rv));
      return 3;
    }
    // All fields go on before the header is added, because adding is the step that threads it, and
    // threading works from the id, the references and the subject.
    hdr->SetMessageId(m.id.c_str());
    hdr->SetSubject(m.subject.c_str());
    hdr->SetAuthor(m.author.c_str());
    hdr->SetRecipients(m.recipients.c_str());
    // Cc, references and charset are set only when there is something to store, so most headers
    // have fewer cells than the full set.
    if (!m.cc.empty()) hdr->SetCcList(m.cc.c_str());
    if (!m.refs.empty()) hdr->SetReferences(m.refs.c_str());
    // PRTime counts microseconds. The cast comes first so that the multiplication is done in 64
    // bits; the seconds alone already take up most of 32.
    hdr->SetDate(PRTime(m.date) * PR_USEC_PER_SEC);
    hdr->SetMessageSize(m.size);
    hdr->SetLineCount(m.lines);
    hdr->SetStatusOffset(40 + m.key % 23);
    if (!m.charset.empty()) hdr->SetCharset(m.charset.c_str());
    hdr->SetFlags(m.flags);
    rv = db->AddNewHdrToDB(hdr, true);
    if (NS_FAILED(rv)) {
      fprintf(stderr, "AddNewHdrToDB(%u): 0x%08x\n", m.key, unsigned(rv));
      return 3;
    }
  }
  // The build time ends here, and the commit is timed on its own below.
  double build = Since(start);
  long hwmBuild = StatusKB("VmHWM");

  // Mark the summary current for its (empty) mbox, as a finished parse does.
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  struct stat st;
  stat(aPaths.mbox.c_str(), &st);
  if (info) {
    // Size 0 and the mbox's own modification time describe the file as it is on disk. The date is
    // the reason CopySummary has to preserve file times.
    info->SetFolderSize(0);
    info->SetFolderDate(uint32_t(st.st_mtime));
  }
  start = Clock::now();
  rv = db->Commit(nsMsgDBCommitType::kLargeCommit);
  double commit = Since(start);
  if (NS_FAILED(rv)) fprintf(stderr, "commit: 0x%08x\n", unsigned(rv));
  // The database is closed and released before the summary's size is read.
  db->Close(false);
  db = nullptr;

  Result("build_s", build);
  Result("commit_s", commit);
  // VmHWM is in KB, hence the 1024: growth of 100,000 KB over 100,000 headers is 1024 bytes each.
  Result("build_bytes_per_hdr", double(hwmBuild - hwm0) * 1024 / kHeaders);
  Result("build_rss0_kb", rss0);
  Result("size_after_commit", FileSize(aPaths.summary));
  uint32_t unread = 0;
  // Adds one for each message without the Read flag. The report prints this beside the number
  // PhaseThreads counts from the stored headers.
  for (const Msg& m : msgs) unread += !(m.flags & nsMsgMessageFlags::Read);
  Result("build_unread", unread);
  // Threads expected: one per generated thread, less those whose first
  // message here is a reply to an absent message and finds an earlier
  // thread of the same subject (threading by subject takes it in).
  std::map<std::string, uint32_t> firstOfSubject;
  uint32_t expected = kThreads;
  std::vector<bool> seen(kThreads);
  // Runs in arrival order and looks only at the first message of each thread. If thread B begins
  // with a reply to an absent message and A, with the same subject, is already there, the count
  // drops by one. If B arrives first, both stay.
  for (uint32_t i = 0; i < msgs.size(); i++) {
    const Msg& m = msgs[i];
    if (seen[m.thread]) continue;
    seen[m.thread] = true;
    if (m.outsideRoot && firstOfSubject.count(m.subject)) expected--;
    // emplace keeps an existing entry, which is enough, as only the presence of the subject is
    // tested.
    firstOfSubject.emplace(m.subject, i);
  }
  Result("build_expected_threads", expected);
  return 0;
}

// What the walk in PhaseReopen gathers. The sum depends only on the stored values, so summaries
// built from the same messages give the same checksum.
struct Fields {
  uint64_t sum = 0;
  uint32_t count = 0;
};

// Opens the summary, then reads seven fields of every header. The clock is not restarted in
// between, so reopen_enum_s includes the open and can be set against the engine phases, which also
// time both together.
int PhaseReopen(const Paths& aPaths) {
  long hwm0 = StatusKB("VmHWM");
  Fields fields;
  auto start = Clock::now();
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = OpenDB(aPaths, false, getter_AddRefs(db));
  double open = Since(start);
  if (rv != NS_OK || !db) {
    fprintf(stderr, "reopen: 0x%08x\n", unsigned(rv));
    return 3;
  }
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  db->EnumerateMessages(getter_AddRefs(hdrs));
  PRBool more = false;
  while (hdrs && NS_SUCCEEDED(hdrs->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    hdrs->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    // An item that is not a header ends the walk early. The count then falls short and the phase
    // returns 4.
    if (!hdr) break;
    nsMsgKey key;
    uint32_t flags, size;
    PRTime date;
    char *subject = nullptr, *author = nullptr, *id = nullptr;
    hdr->GetMessageKey(&key);
    hdr->GetFlags(&flags);
    hdr->GetDate(&date);
    hdr->GetMessageSize(&size);
    hdr->GetSubject(&subject);
    hdr->GetAuthor(&author);
    hdr->GetMessageId(&id);
    // The date is brought back to seconds, and a string that came back null adds nothing.
    fields.sum += key + flags + uint64_t(date / PR_USEC_PER_SEC) + size + (subject ? strlen(subject) : 0) +
                  (author ? strlen(author) : 0) + (id ? strlen(id) : 0);
    // The three getters hand over strings that the caller owns, so they are freed for each header.
    // Without this the peak memory figure would include 300,000 leaked strings.
    NS_Free(subject);
    NS_Free(author);
    NS_Free(id);
    fields.count++;
  }
  // Releasing the enumerator is part of the timed work, as it is for the row cursor in
  // PhaseEngine.
  hdrs = nullptr;
  double total = Since(start);
  // Read while the database is still open, so the peak belongs to the open and the walk and not to
  // closing.
  long hwm = StatusKB("VmHWM");
  Result("reopen_open_s", open);
  Result("reopen_enum_s", total);
  Result("reopen_count", fields.count);
  Result("reopen_checksum", double(fields.sum));
  Result("reopen_bytes_per_hdr", double(hwm - hwm0) * 1024 / kHeaders);
  Result("reopen_rss_after_kb", StatusKB("VmRSS"));
  db->Close(false);
  return fields.count == kHeaders ? 0 : 4;
}

// The engine alone: open the summary and read every cell of every row of
// the messages table. aAlias: cell objects from a row cell cursor, their
// bytes aliased; else each cell copied out by position into one buffer.
int PhaseEngine(const Paths& aPaths, bool aCellCursor) {
  long hwm0 = StatusKB("VmHWM");
  auto start = Clock::now();
  nsresult rv;
  // The engine opens a store in stages: factory, environment, file, then a thumb that does the
  // reading in steps and is finally exchanged for the store. PhaseEngineMarkRead follows the same
  // stages.
  nsCOMPtr<nsIMdbFactoryService> svc = do_GetService(MORK_CONTRACTID, &rv);
  nsCOMPtr<nsIMdbFactory> factory;
  if (svc) svc->GetMdbFactory(getter_AddRefs(factory));
  if (!factory) return 3;
  nsCOMPtr<nsIMdbEnv> env;
  factory->MakeEnv(nullptr, getter_AddRefs(env));
  nsCOMPtr<nsIMdbFile> file;
  factory->OpenOldFile(env, nullptr, aPaths.summary.c_str(), false, getter_AddRefs(file));
  if (!file) return 3;
  mdbOpenPolicy policy;
  memset(&policy, 0, sizeof policy);
  nsCOMPtr<nsIMdbThumb> thumb;
  factory->OpenFileStore(env, nullptr, file, &policy, getter_AddRefs(thumb));
  file = nullptr;
  if (!thumb) return 3;
  mdb_count total = 0, current = 0;
  mdb_bool done = false, broken = false;
  // Each DoMore call does part of the open, so it is repeated until the thumb reports done or
  // broken, or a call fails. Only done yields a store; in the other cases store stays null and the
  // phase returns 3.
  do {
    rv = thumb->DoMore(env, &total, &current, &done, &broken);
  } while (NS_SUCCEEDED(rv) && !done && !broken);
  nsCOMPtr<nsIMdbStore> store;
  if (done) factory->ThumbToOpenStore(env, thumb, getter_AddRefs(store));
  thumb = nullptr;
  if (!store) return 3;
  mdb_token scope = 0;
  // Columns and scopes are known to the store by token, so the name has to be turned into one
  // first. The messages table is then addressed by that scope and id 1.
  store->StringToToken(env, "ns:msg:db:row:scope:msgs:all", &scope);
  mdbOid oid = {scope, 1};
  nsCOMPtr<nsIMdbTable> table;
  store->GetTable(env, &oid, getter_AddRefs(table));
  if (!table) return 3;
  // Open time up to the point where the table is at hand. The clock runs on, so the total below
  // includes it.
  double opened = Since(start);
  nsCOMPtr<nsIMdbTableRowCursor> rows;
  // Position -1 places the cursor before the first row, so that the first NextRow returns it.
  table->GetTableRowCursor(env, -1, getter_AddRefs(rows));
  uint32_t count = 0;
  uint64_t cells = 0, bytes = 0;
  char buf[4096];
  for (;;) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = -1;
    if (NS_FAILED(rows->NextRow(env, getter_AddRefs(row), &pos)) || !row) break;
    if (aCellCursor) {
      nsCOMPtr<nsIMdbRowCellCursor> cc;
      row->GetRowCellCursor(env, -1, getter_AddRefs(cc));
      for (;;) {
        nsCOMPtr<nsIMdbCell> cell;
        mdb_column col = 0;
        mdb_pos cpos = -1;
        if (!cc || NS_FAILED(cc->NextCell(env, getter_AddRefs(cell), &col, &cpos)) || !cell) break;
        mdbYarn y;
        memset(&y, 0, sizeof y);
        cell->AliasYarn(env, &y);
        // Reading the first byte touches the cell's memory as well as its length. An empty cell is
        // not dereferenced, as its buffer pointer may be null.
        bytes += y.mYarn_Fill + (y.mYarn_Fill ? ((const unsigned char*)y.mYarn_Buf)[0] : 0);
        cells++;
      }
    } else {
      mdb_count n = 0;
      row->GetCount(env, &n);
      for (mdb_pos i = 0; i < mdb_pos(n); i++) {
        mdbYarn y;
        memset(&y, 0, sizeof y);
        // The one buffer is reused for every cell. The yarn has no grow function, so a copy is
        // bounded by the buffer's 4096 bytes.
        y.mYarn_Buf = buf;
        y.mYarn_Size = sizeof buf;
        mdb_column col = 0;
        row->SeekCellYarn(env, i, &col, &y);
        bytes += y.mYarn_Fill + (y.mYarn_Fill ? (unsigned char)buf[0] : 0);
        cells++;
      }
    }
    count++;
  }
  rows = nullptr;
  double t = Since(start);
  long hwm = StatusKB("VmHWM");
  // This prefix becomes part of the result names, and main looks them up by their full text, such
  // as engine_cursor_rows.
  const char* tag = aCellCursor ? "engine_cursor" : "engine_seek";
  std::string n(tag);
  Result((n + "_s").c_str(), t);
  Result((n + "_open_s").c_str(), opened);
  Result((n + "_rows").c_str(), count);
  Result((n + "_cells").c_str(), double(cells));
  Result((n + "_bytes_per_hdr").c_str(), double(hwm - hwm0) * 1024 / kHeaders);
  (void)bytes;
  // The table and the store are released here while env, declared before them, is still alive.
  table = nullptr;
  store = nullptr;
  // A walk that misses rows is a failure and not a fast result, so it returns 4.
  return count == kHeaders ? 0 : 4;
}

// The storage engine alone, with no database layer: the same change as
// mark-all-read on the message rows only ("flags" gains 0x1), then a large
// commit. Tells whether a slow commit is the engine's or the layer's.
int PhaseEngineMarkRead(const Paths& aPaths) {
  nsresult rv;
  nsCOMPtr<nsIMdbFactoryService> svc = do_GetService(MORK_CONTRACTID, &rv);
  nsCOMPtr<nsIMdbFactory> factory;
  if (svc) svc->GetMdbFactory(getter_AddRefs(factory));
  if (!factory) return 3;
  nsCOMPtr<nsIMdbEnv> env;
  factory->MakeEnv(nullptr, getter_AddRefs(env));
  nsCOMPtr<nsIMdbFile> file;
  factory->OpenOldFile(env, nullptr, aPaths.summary.c_str(), false, getter_AddRefs(file));
  if (!file) return 3;
  mdbOpenPolicy policy;
  memset(&policy, 0, sizeof policy);
  nsCOMPtr<nsIMdbThumb> thumb;
  factory->OpenFileStore(env, nullptr, file, &policy, getter_AddRefs(thumb));
  file = nullptr;
  if (!thumb) return 3;
  mdb_count total = 0, current = 0;
  mdb_bool done = false, broken = false;
  do {
    rv = thumb->DoMore(env, &total, &current, &done, &broken);
  } while (NS_SUCCEEDED(rv) && !done && !broken);
  nsCOMPtr<nsIMdbStore> store;
  if (done) factory->ThumbToOpenStore(env, thumb, getter_AddRefs(store));
  thumb = nullptr;
  if (!store) return 3;
  mdb_token scope = 0, flagsCol = 0;
  store->StringToToken(env, "ns:msg:db:row:scope:msgs:all", &scope);
  store->StringToToken(env, "flags", &flagsCol);
  mdbOid oid = {scope, 1};
  nsCOMPtr<nsIMdbTable> table;
  store->GetTable(env, &oid, getter_AddRefs(table));
  if (!table) return 3;
  // The clock starts once the table is found. Unlike in PhaseEngine, the open is not part of these
  // times.
  auto start = Clock::now();
  nsCOMPtr<nsIMdbTableRowCursor> rows;
  table->GetTableRowCursor(env, -1, getter_AddRefs(rows));
  uint32_t changed = 0;
  char buf[32];
  for (;;) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = -1;
    if (NS_FAILED(rows->NextRow(env, getter_AddRefs(row), &pos)) || !row) break;
    mdbYarn y;
    memset(&y, 0, sizeof y);
    y.mYarn_Buf = buf;
    // One byte is held back for the terminator written after the copy, because strtoul needs a
    // terminated string and a yarn carries only a length.
    y.mYarn_Size = sizeof buf - 1;
    row->GetCellYarn(env, flagsCol, &y);
    buf[y.mYarn_Fill] = 0;
    // Flags are stored as hex text. A cell "10" is read as 0x10 and written back as "11". A row
    // without the cell leaves the yarn empty, which reads as 0.
    uint32_t flags = uint32_t(strtoul(buf, nullptr, 16));
    // Rows already read are left alone, so the commit carries only real changes and the count
    // covers just the rows that were unread.
    if (flags & 1) continue;
    snprintf(buf, sizeof buf, "%x", flags | 1);
    mdbYarn v;
    memset(&v, 0, sizeof v);
    v.mYarn_Buf = buf;
    // The length leaves out the terminator, so that only the digits are stored.
    v.mYarn_Fill = v.mYarn_Size = mdb_fill(strlen(buf));
    row->AddColumn(env, flagsCol, &v);
    changed++;
  }
  rows = nullptr;
  double mark = Since(start);
  auto startCommit = Clock::now();
  store->LargeCommit(env, getter_AddRefs(thumb));
  // done is still true from opening the store. Without this reset the loop below would not run,
  // and the work of the commit, which happens in DoMore, would not be carried out.
  done = broken = false;
  while (thumb && !done && !broken && NS_SUCCEEDED(thumb->DoMore(env, &total, &current, &done, &broken))) {
  }
  thumb = nullptr;
  double commit = Since(startCommit);
  // Then many small commits of one changed row each, as a per-message flag
  // change outside a batch does: their cost should not grow with the store.
  const int kSingles = 100;
  // A fresh cursor, so the single changes start again at the first row.
  table->GetTableRowCursor(env, -1, getter_AddRefs(rows));
  auto startSingles = Clock::now();
  for (int i = 0; i < kSingles; i++) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = -1;
    if (NS_FAILED(rows->NextRow(env, getter_AddRefs(row), &pos)) || !row) break;
    // Each row gets its own value, from 1001 to 1064 in hex for i from 0 to 99.
    snprintf(buf, sizeof buf, "%x", 0x1001 + i);
    mdbYarn v;
    memset(&v, 0, sizeof v);
    v.mYarn_Buf = buf;
    v.mYarn_Fill = v.mYarn_Size = mdb_fill(strlen(buf));
    row->AddColumn(env, flagsCol, &v);
    store->LargeCommit(env, getter_AddRefs(thumb));
    // Reset for every commit, for the same reason as before the large one: the previous loop
    // leaves done set.
    done = broken = false;
    while (thumb && !done && !broken && NS_SUCCEEDED(thumb->DoMore(env, &total, &current, &done, &broken))) {
    }
    thumb = nullptr;
  }
  rows = nullptr;
  Result("engine_single_commit_ms", Since(startSingles) * 1000 / kSingles);
  Result("engine_markread_mark_s", mark);
  Result("engine_markread_commit_s", commit);
  Result("engine_markread_count", changed);
  Result("engine_markread_size", FileSize(aPaths.summary));
  table = nullptr;
  store = nullptr;
  return 0;
}

// Walks the threads twice, first timed, reading what a thread list needs, then untimed, going
// through every child to compare the stored unread counters with the flags.
int PhaseThreads(const Paths& aPaths) {
  nsCOMPtr<nsIMsgDatabase> db;
  auto start = Clock::now();
  nsresult rv = OpenDB(aPaths, false, getter_AddRefs(db));
  double open = Since(start);
  if (rv != NS_OK || !db) {
    fprintf(stderr, "threads reopen: 0x%08x\n", unsigned(rv));
    return 3;
  }
  // The clock is restarted, so threads_enum_s leaves out the open, unlike reopen_enum_s.
  start = Clock::now();
  nsCOMPtr<nsISimpleEnumerator> threads;
  db->EnumerateThreads(getter_AddRefs(threads));
  PRBool more = false;
  uint32_t count = 0, children = 0, unread = 0, biggest = 0;
  uint64_t sum = 0;
  while (threads && NS_SUCCEEDED(threads->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    threads->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgThread> thread = do_QueryInterface(item);
    if (!thread) break;
    nsMsgKey key;
    uint32_t n = 0, u = 0, flags = 0, newest = 0;
    thread->GetThreadKey(&key);
    thread->GetNumChildren(&n);
    thread->GetNumUnreadChildren(&u);
    thread->GetFlags(&flags);
    thread->GetNewestMsgDate(&newest);
    // A view needs each thread's root to show the collapsed line.
    int32_t rootIndex = -1;
    nsCOMPtr<nsIMsgDBHdr> root;
    thread->GetRootHdr(&rootIndex, getter_AddRefs(root));
    nsMsgKey rootKey = 0;
    // A thread for which no root is returned contributes 0 here and is still counted.
    if (root) root->GetMessageKey(&rootKey);
    sum += key + flags + newest + rootKey;
    children += n;
    unread += u;
    biggest = std::max(biggest, n);
    count++;
  }
  threads = nullptr;
  double t = Since(start);

  // Untimed: each thread's unread counter against its children's flags.
  uint32_t badThreads = 0, realUnread = 0;
  // The first enumerator is used up, so the second pass needs a new one.
  db->EnumerateThreads(getter_AddRefs(threads));
  while (threads && NS_SUCCEEDED(threads->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    threads->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgThread> thread = do_QueryInterface(item);
    if (!thread) break;
    uint32_t n = 0, u = 0, counted = 0;
    thread->GetNumChildren(&n);
    thread->GetNumUnreadChildren(&u);
    for (uint32_t i = 0; i < n; i++) {
      nsCOMPtr<nsIMsgDBHdr> child;
      thread->GetChildHdrAt(int32_t(i), getter_AddRefs(child));
      uint32_t flags = 0;
      if (child) child->GetFlags(&flags);
      // A child that cannot be fetched is not counted as unread, so it can show up as a difference
      // from the thread's counter.
      if (child && !(flags & nsMsgMessageFlags::Read)) counted++;
    }
    realUnread += counted;
    // Counts every thread that differs but prints only the first three. The increment sits behind
    // the &&, so threads that agree do not raise it.
    if (counted != u && badThreads++ < 3) {
      nsMsgKey key = 0;
      thread->GetThreadKey(&key);
      fprintf(stderr, "thread %u: %u children, unread counter %u, unread children %u\n", key, n, u, counted);
    }
  }
  threads = nullptr;
  Result("threads_bad_unread", badThreads);
  Result("threads_real_unread", realUnread);
  Result("threads_open_s", open);
  Result("threads_enum_s", t);
  Result("threads_count", count);
  Result("threads_children", children);
  Result("threads_unread", unread);
  Result("threads_biggest", biggest);
  db->Close(false);
  return 0;
}

// Runs the same steps with or without a batch. Only the result prefix differs, so the two sets of
// figures can be printed side by side.
int PhaseMarkRead(const Paths& aPaths, bool aBatch) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = OpenDB(aPaths, false, getter_AddRefs(db));
  if (rv != NS_OK || !db) {
    fprintf(stderr, "mark-read reopen: 0x%08x\n", unsigned(rv));
    return 3;
  }
  // Taken after the open, so the memory figure covers only what marking and committing add to an
  // open database.
  long hwm0 = StatusKB("VmHWM");
  auto start = Clock::now();
  nsMsgKeyArray marked;
  // In a batch the mail kind keeps one mbox stream open instead of
  // reopening it and committing after every single flag change.
  if (aBatch) db->StartBatch();
  // Fills marked with the keys it changed, and the size of that array is the count reported.
  rv = db->MarkAllRead(&marked);
  // The end of the batch falls inside the marking time, so work put off until then is not hidden.
  if (aBatch) db->EndBatch();
  double mark = Since(start);
  auto startCommit = Clock::now();
  nsresult rv2 = db->Commit(nsMsgDBCommitType::kLargeCommit);
  double commit = Since(startCommit);
  double t = Since(start);
  if (NS_FAILED(rv) || NS_FAILED(rv2)) fprintf(stderr, "mark all read 0x%08x, commit 0x%08x\n", unsigned(rv), unsigned(rv2));
  long hwm = StatusKB("VmHWM");
  db->Close(false);
  db = nullptr;
  std::string n(aBatch ? "markread" : "markread_plain");
  Result((n + "_s").c_str(), t);
  Result((n + "_mark_s").c_str(), mark);
  Result((n + "_commit_s").c_str(), commit);
  Result((n + "_count").c_str(), double(marked.size()));
  Result((n + "_bytes_per_hdr").c_str(), double(hwm - hwm0) * 1024 / kHeaders);
  Result((n + "_size").c_str(), FileSize(aPaths.summary));
  return 0;
}

// One flag change at a time, as a user reading mail does: outside a batch
// the mail kind commits the whole summary after each change.
int PhaseFlagCost(const Paths& aPaths) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = OpenDB(aPaths, false, getter_AddRefs(db));
  if (rv != NS_OK || !db) {
    fprintf(stderr, "flag-cost reopen: 0x%08x\n", unsigned(rv));
    return 3;
  }
  nsMsgKeyArray keys;
  db->ListAllKeys(&keys);
  const size_t kEach = 50;
  // Both loops below need enough keys to work on. This also rules out an empty list, for which the
  // modulo would divide by zero.
  if (keys.size() < 2 * kEach) return 3;
  auto start = Clock::now();
  // The stride of 997 spreads the changes over the folder: with 100,000 keys the indexes run from
  // 0 to 48,853 without repeating.
  for (size_t i = 0; i < kEach; i++) db->MarkMarked(keys[i * 997 % keys.size()], true, nullptr);
  double plain = Since(start);
  // Starting and ending the batch are left out of the time, so the figure is the cost of the
  // changes alone.
  db->StartBatch();
  start = Clock::now();
  // The shift by 13 selects headers the first loop did not touch, as two of its indexes always
  // differ by a multiple of 997.
  for (size_t i = 0; i < kEach; i++) db->MarkMarked(keys[(i * 997 + 13) % keys.size()], true, nullptr);
  double batched = Since(start);
  db->EndBatch();
  Result("flag_plain_ms", plain * 1000 / kEach);
  Result("flag_batch_ms", batched * 1000 / kEach);
  db->Close(false);
  return 0;
}

// After mark-all-read: every header read, the folder's unread count 0.
int PhaseVerify(const Paths& aPaths) {
  // Runs in its own process after mark-all-read, so it sees what was written to the file and not
  // what the marking process held in memory.
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = OpenDB(aPaths, false, getter_AddRefs(db));
  if (rv != NS_OK || !db) {
    fprintf(stderr, "verify reopen: 0x%08x\n", unsigned(rv));
    return 3;
  }
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  db->EnumerateMessages(getter_AddRefs(hdrs));
  PRBool more = false;
  uint32_t count = 0, unread = 0;
  while (hdrs && NS_SUCCEEDED(hdrs->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    hdrs->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    if (!hdr) break;
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    if (!(flags & nsMsgMessageFlags::Read)) unread++;
    count++;
  }
  hdrs = nullptr;
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  // -1 stays in the report when the folder info cannot be had, which keeps that case apart from a
  // real count of 0.
  int32_t infoUnread = -1, infoTotal = -1;
  if (info) {
    info->GetNumUnreadMessages(&infoUnread);
    info->GetNumMessages(&infoTotal);
  }
  // Every reply whose parent is in the folder must hang from that parent,
  // in the parent's thread.
  std::vector<Msg> msgs = MakeMessages();
  uint32_t wrongParent = 0, wrongThread = 0, replies = 0;
  for (const Msg& m : msgs) {
    // Skips the first message of each thread, including those that reply to a message outside the
    // folder.
    if (m.parentKey == 0xFFFFFFFF) continue;
    replies++;
    nsCOMPtr<nsIMsgDBHdr> hdr, parent;
    db->GetMsgHdrForKey(m.key, getter_AddRefs(hdr));
    db->GetMsgHdrForKey(m.parentKey, getter_AddRefs(parent));
    // The two thread ids start out different, so if neither header is found, the pair counts as
    // being in different threads instead of matching by accident.
    nsMsgKey got = 0, thread = 0, parentThread = 1;
    if (hdr) {
      hdr->GetThreadParent(&got);
      hdr->GetThreadId(&thread);
    }
    if (parent) parent->GetThreadId(&parentThread);
    if (got != m.parentKey && wrongParent++ < 3)
      fprintf(stderr, "header %u: thread parent %u, its parent is %u\n", m.key, got, m.parentKey);
    if (thread != parentThread && wrongThread++ < 3)
      fprintf(stderr, "header %u: thread %u, its parent's thread %u\n", m.key, thread, parentThread);
  }
  // Mismatches are reported as counts and do not fail the phase, so the parent still prints the
  // full report.
  Result("verify_replies", replies);
  Result("verify_wrong_parent", wrongParent);
  Result("verify_wrong_thread", wrongThread);
  Result("verify_count", count);
  Result("verify_unread", unread);
  Result("verify_info_unread", infoUnread);
  Result("verify_info_total", infoTotal);
  db->Close(false);
  return 0;
}

const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule, NS_RegisterMailFoundationModule,
                                      NS_RegisterMimeCodecModule, NS_RegisterMsgDBModule};

// The child's side of the program: starts the platform, runs one phase and shuts down. Phases keep
// their references in local variables, so all of them are released before the shutdown.
int RunPhase(const std::string& aPhase, const std::string& aDir) {
  std::string profile = aDir + "/profile";
  // The result is not looked at because later phases of the same run find the folder already
  // there.
  mkdir(profile.c_str(), 0700);
  // The modules have to be handed over before the platform starts, since the phases get the
  // database and the engine through services they register.
  TW_SetProductModules(kModules, sizeof kModules / sizeof kModules[0]);
  nsPlatformInitOptions options;
  // The option takes a pointer into profile, so that string must outlive the start-up call.
  options.mProfileDir = profile.c_str();
  if (NS_FAILED(TW_InitPlatform(options))) {
    fprintf(stderr, "platform start-up failed\n");
    return 2;
  }
  Paths paths = PathsIn(aDir);
  // Stays 5 when the phase name matches none below. The other exit codes are 2 for a failed
  // start-up, 3 for a phase that could not do its work and 4 for a wrong header count.
  int rc = 5;
  if (aPhase == "build") rc = PhaseBuild(paths);
  else if (aPhase == "reopen") rc = PhaseReopen(paths);
  else if (aPhase == "engine-cursor") rc = PhaseEngine(paths, true);
  else if (aPhase == "engine-seek") rc = PhaseEngine(paths, false);
  else if (aPhase == "engine-markread") rc = PhaseEngineMarkRead(paths);
  else if (aPhase == "threads") rc = PhaseThreads(paths);
  else if (aPhase == "markread") rc = PhaseMarkRead(paths, true);
  else if (aPhase == "markread-plain") rc = PhaseMarkRead(paths, false);
  else if (aPhase == "flag-cost") rc = PhaseFlagCost(paths);
  else if (aPhase == "verify") rc = PhaseVerify(paths);
  // Sends the results into the pipe before the shutdown, so they do not depend on how it goes.
  fflush(stdout);
  TW_ShutdownPlatform();
  return rc;
}

// ---------------------------------------------------------------- parent

typedef std::map<std::string, std::vector<double>> Results;

// Runs this same binary as a child and appends each value it prints to the list under that name,
// so after all runs each list holds one sample per run. Returns false unless the child exits with
// 0.
bool Spawn(const std::string& aSelf, const char* aPhase, const std::string& aDir, Results& aOut) {
  std::string cmd = "'" + aSelf + "' --phase " + aPhase + " '" + aDir + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    // A line without "=" is not a result and is passed on to stderr. Otherwise the "=" is
    // overwritten with a terminator, which turns the start of the line into the name.
    char* eq = strchr(line, '=');
    if (!eq) {
      fputs(line, stderr);
      continue;
    }
    *eq = 0;
    aOut[line].push_back(atof(eq + 1));
  }
  // pclose waits for the child. One killed by a signal has not exited normally and counts as
  // failed too.
  int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "phase %s failed (status %d)\n", aPhase, status);
    return false;
  }
  return true;
}

// Takes a copy because it sorts, and main later prints the samples in run order. 1, 2, 3, 4 gives
// 2.5. An empty list gives NAN, so a value that was never reported prints as nan and not as 0.
double Median(std::vector<double> aV) {
  if (aV.empty()) return NAN;
  std::sort(aV.begin(), aV.end());
  size_t n = aV.size();
  return n % 2 ? aV[n / 2] : (aV[n / 2 - 1] + aV[n / 2]) / 2;
}

// The path goes to rm -rf, so callers pass only the temporary folder made by main and the run
// folders inside it.
void RemoveTree(const std::string& aDir) {
  std::string cmd = "rm -rf '" + aDir + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", aDir.c_str());
}

// A copy of a run's summary and its empty mbox in a sub-folder, for phases
// that must not change the run's own file.
bool CopySummary(const std::string& aFrom, const std::string& aTo) {
  // The copies keep their file names, so PathsIn works on the sub-folder as it does on the run's
  // own.
  mkdir(aTo.c_str(), 0700);
  // -p: the summary is current only for an mbox of the same date.
  std::string cmd = "cp -p '" + aFrom + "/Inbox.msf' '" + aFrom + "/Inbox' '" + aTo + "/'";
  return system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before the options, because --phase is meant for Spawn and the option loop would
  // answer it with the usage text.
  if (argc == 4 && !strcmp(argv[1], "--phase")) return RunPhase(argv[2], argv[3]);

  int runs = 3;
  bool keep = false, plain = false;
  for (int i = 1; i < argc; i++) {
    // Anything atoi cannot read gives 0 and is raised to 1. A --runs at the very end, with no
    // number after it, falls through to the usage message.
    if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--keep")) keep = true;
    else if (!strcmp(argv[i], "--plain-markread")) plain = true;
    else {
      fprintf(stderr, "usage: %s [--runs N] [--keep] [--plain-markread]\n", argv[0]);
      return 1;
    }
  }
  char self[4096];
  // Gives the binary's full path however it was started. readlink does not terminate the string,
  // so one byte is kept free for that.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  // Must be a writable array, as mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/tw-msgdb-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string root = tmpl;

  Results r;
  bool ok = true;
  // Stops after the first run with a failed phase.
  for (int run = 0; run < runs && ok; run++) {
    std::string dir = root + "/run" + std::to_string(run);
    mkdir(dir.c_str(), 0700);
    ok = Spawn(self, "build", dir, r);
    // Alternate which side reads the fresh file first.
    const char* order[2][3] = {{"reopen", "engine-cursor", "engine-seek"}, {"engine-seek", "engine-cursor", "reopen"}};
    // Even runs start with the database, odd runs with the engine. After a failure, ok keeps the
    // remaining phases from starting.
    for (const char* phase : order[run % 2]) ok = ok && Spawn(self, phase, dir, r);
    ok = ok && Spawn(self, "threads", dir, r);
    // Works on a copy because it rewrites flags, which would leave markread nothing to do on the
    // run's own file. The flag-cost phase gets its own copy as it also changes headers.
    ok = ok && CopySummary(dir, dir + "/engine") && Spawn(self, "engine-markread", dir + "/engine", r);
    ok = ok && CopySummary(dir, dir + "/flags") && Spawn(self, "flag-cost", dir + "/flags", r);
    // Without a batch the mail kind commits once per header marked: slow,
    // so measured once and only on request.
    if (ok && plain && run == 0)
      ok = CopySummary(dir, dir + "/plain") && Spawn(self, "markread-plain", dir + "/plain", r);
    // Comes last because it is the one step that changes the run's own summary, and verify depends
    // on it having finished.
    ok = ok && Spawn(self, "markread", dir, r) && Spawn(self, "verify", dir, r);
    // Runs after a failure as well; only --keep leaves the files behind.
    if (!keep) RemoveTree(dir);
    fprintf(stderr, "run %d of %d done\n", run + 1, runs);
  }
  if (!keep) RemoveTree(root);
  else fprintf(stderr, "summaries kept in %s\n", root.c_str());
  if (!ok) return 1;

  // Looking up a name that is not there adds an empty list, for which Median returns NAN.
  auto M = [&](const char* k) { return Median(r[k]); };
  double reopen = M("reopen_enum_s"), cursor = M("engine_cursor_s"), seek = M("engine_seek_s");
  // The faster of the two walks is the yardstick, which makes the goal stricter: 1.2 s against
  // walks of 1.0 and 0.8 gives a ratio of 1.5, not 1.2.
  double engine = std::min(cursor, seek);
  double perHdr = M("reopen_bytes_per_hdr");
  printf("msgdb_bench: %u headers, %d runs, medians; each phase a fresh process\n", kHeaders, runs);
  printf("build (add + thread)            %8.3f s\n", M("build_s"));
  printf("commit                          %8.3f s\n", M("commit_s"));
  printf("summary size after commit       %8.2f MB (%.0f bytes a header)\n", M("size_after_commit") / 1048576,
         M("size_after_commit") / kHeaders);
  printf("reopen (open only)              %8.3f s\n", M("reopen_open_s"));
  printf("reopen + enumerate headers      %8.3f s (%.0f headers)\n", reopen, M("reopen_count"));
  printf("engine open + walk, cell cursor %8.3f s (%.0f rows, %.0f cells)\n", cursor, M("engine_cursor_rows"),
         M("engine_cursor_cells"));
  printf("engine open + walk, seek yarn   %8.3f s (open only %.3f s)\n", seek, M("engine_seek_open_s"));
  printf("threads: open                   %8.3f s\n", M("threads_open_s"));
  printf("enumerate threads (with roots)  %8.3f s (%.0f threads of %.0f expected, %.0f children, largest %.0f)\n",
         M("threads_enum_s"), M("threads_count"), M("build_expected_threads"), M("threads_children"),
         M("threads_biggest"));
  printf("thread unread counters          %.0f wrong (%.0f unread counted, %.0f built)\n", M("threads_bad_unread"),
         M("threads_real_unread"), M("build_unread"));
  printf("mark all read + commit (batch)  %8.3f s (mark %.3f, commit %.3f; %.0f marked)\n", M("markread_s"),
         M("markread_mark_s"), M("markread_commit_s"), M("markread_count"));
  if (!r["markread_plain_s"].empty())
    printf("mark all read + commit (plain)  %8.3f s (mark %.3f, commit %.3f; %.0f marked; file %.2f MB; one run)\n",
           M("markread_plain_s"), M("markread_plain_mark_s"), M("markread_plain_commit_s"),
           M("markread_plain_count"), M("markread_plain_size") / 1048576);
  // The total is the sum of two medians, which need not come from the same run.
  printf("engine: same flags + commit     %8.3f s (change %.3f, commit %.3f; %.0f rows)\n",
         M("engine_markread_mark_s") + M("engine_markread_commit_s"), M("engine_markread_mark_s"),
         M("engine_markread_commit_s"), M("engine_markread_count"));
  printf("engine: one-row large commit    %8.2f ms each\n", M("engine_single_commit_ms"));
  printf("one flag change (MarkMarked)    %8.2f ms outside a batch, %.3f ms inside\n", M("flag_plain_ms"),
         M("flag_batch_ms"));
  printf("summary size after mark read    %8.2f MB\n", M("markread_size") / 1048576);
  printf("peak memory, build              %8.0f bytes a header\n", M("build_bytes_per_hdr"));
  printf("peak memory, reopen+enumerate   %8.0f bytes a header\n", perHdr);
  // Uses the walk that copies cells; the memory of the cell cursor walk is collected but not
  // printed.
  printf("peak memory, engine walk        %8.0f bytes a header\n", M("engine_seek_bytes_per_hdr"));
  printf("peak memory, mark all read      %8.0f bytes a header (above the opened database)\n",
         M("markread_bytes_per_hdr"));
  printf("after mark read: %.0f headers, %.0f unread, folder info %.0f unread of %.0f\n", M("verify_count"),
         M("verify_unread"), M("verify_info_unread"), M("verify_info_total"));
  printf("threading: %.0f replies with their parent here, %.0f with another thread parent, %.0f in another thread\n",
         M("verify_replies"), M("verify_wrong_parent"), M("verify_wrong_thread"));
  // Timings swing on a shared machine: show every sample behind the ratio.
  for (const char* k : {"reopen_enum_s", "engine_seek_s", "engine_cursor_s"}) {
    printf("samples %-16s", k);
    for (double v : r[k]) printf(" %.3f", v);
    printf("\n");
  }
  double ratio = reopen / engine;
  // The goals affect only the printed words. The exit code stays 0 when one is not met, so a
  // script has to read the output.
  printf("reopen+enumerate %.3f s, engine open+walk %.3f s, ratio %.2f (goal 1.5) %s\n", reopen, engine, ratio,
         ratio <= 1.5 ? "met" : "NOT met");
  printf("memory %.0f bytes a header (goal 1024) %s\n", perHdr, perHdr < 1024 ? "met" : "NOT met");
  return 0;
}
