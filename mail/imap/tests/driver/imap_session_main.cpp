// imap-session --profile DIR --host H --port P --user U --password-file F
//   [--socket plain|starttls|ssl] [--auth METHOD] SCRIPT
// Runs one IMAP connection on a thread of its own: logs in, sends each
// SCRIPT line as a command and prints what the server answered, as the
// main thread's recorders hear it, one tab-separated line per item.
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsICryptoHash.h"
#include "nsIThread.h"
#include "nsAutoLock.h"
#include "nsImapConnection.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Checks the command line, password file and script completely before it creates anything, then
// starts the platform and runs the IMAP session on a second thread while the main thread processes
// events. On the connection thread RunConnection drives the connection, whose callbacks go to
// MainThreadProxy; the proxy carries them to the main thread, where Recorder prints them. The
// order of the output rests on that path: whatever is queued or on its way must be delivered
// before a later line is printed. The result struct carries the outcome back and becomes the
// message on standard error and the exit status.
const char kName[] = "imap-session";

const char kUsage[] =
    "usage: imap-session --profile DIR --host H --port P --user U --password-file F\n"
    "         [--socket plain|starttls|ssl] [--auth plain|login|cram-md5|login-command|ntlm|gssapi] SCRIPT\n"
    "  Logs in (the password is F's first line) and sends each SCRIPT line as one command;\n"
    "  \"state\" prints the flag-and-UID table instead. Prints, tab-separated:\n"
    "    login METHOD CAPS, then per command its data and done LINE OK|NO|BAD:\n"
    "    exists N | recent N | expunge SEQ | code NAME VALUE | capability CAPS\n"
    "    fetch SEQ UID FLAGS KEYWORDS SIZE | data SEQ BYTES SHA256 | envelope SEQ LINE\n"
    "    part UID NUMBER TYPE/SUBTYPE | shell UID valid|invalid | search N... \n"
    "    mailbox NAME DELIM BOXFLAGS | status NAME MESSAGES UNSEEN RECENT UIDNEXT\n"
    "    namespace KIND PREFIX DELIM | rights MAILBOX USER RIGHTS | quota ROOT USED LIMIT\n"
    "    uid INDEX UID FLAGS KEYWORDS ... deleted N (for state); logout at the end.\n"
    "  Exit 0 when every command was answered, 1 on a failure, 2 for bad usage.\n";

// The return value is the exit status: 0 with the text on standard output when help was asked for,
// 2 with it on standard error when the arguments were wrong.
int Usage(bool aAsked = false) {
  fputs(kUsage, aAsked ? stdout : stderr);
  return aAsked ? 0 : 2;
}

// Printable ASCII as it is; the separators and every other byte escaped;
// "-" for nothing, "\x2d" for a value that is "-".
std::string Field(std::string_view aValue) {
  if (aValue.empty()) return "-";
  if (aValue == "-") return "\\x2d";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Read as unsigned so that a byte from 0x80 up gives a table index from 8 to 15: 0xc3 prints as
  // \xc3. With a signed char the shift could give a negative index.
  for (unsigned char c : aValue) {
    switch (c) {
      // Doubling the backslash keeps escapes unambiguous: a tab prints as \t, while a backslash
      // followed by a t prints as \\t.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c >= 0x20 && c <= 0x7e) {
          out += char(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        }
    }
  }
  return out;
}

// aDigits is a minimum width: Hex(0x21, 8) gives 00000021, and a larger value is not cut. Eight
// digits are the most a 32-bit value needs, so the buffer is large enough for the widths used
// here.
std::string Hex(uint32_t aValue, int aDigits) {
  char buf[16];
  snprintf(buf, sizeof buf, "%0*x", aDigits, aValue);
  return buf;
}

// Keeps "not reported" apart from zero: an absent value prints "-", a reported 0 prints 0.
std::string Number(const std::optional<uint32_t>& aValue) { return aValue ? std::to_string(*aValue) : "-"; }

// The recorders: every call runs on the main thread.
class Recorder : public nsImapConnectionObserver {
 public:
  explicit Recorder(nsImapConnection*& aConn) : mConn(aConn) {}
  // Set by RunConnection right after it prints the login line. Until then Item() drops everything,
  // so that line is the first of the output.
  bool loggedIn = false;
  bool GetNextLine(std::string&) override { return false; }
  // Aborts on a wrong thread, since a call that bypassed the proxy would mix up the order of the
  // lines.
  void Print(const std::string& aLine) {
    if (!NS_IsMainThread()) abort();
    fputs(aLine.c_str(), stdout);
    fputc('\n', stdout);
  }
  void Item(const std::string& aLine) {
    if (loggedIn) Print(aLine);
  }
  // Nothing is printed here; RunConnection takes the alert from the connection and main() reports
  // it on standard error.
  void Alert(int32_t) override {}
  // Nobody is there to ask, so the prompt counts as cancelled and a refused password ends the run.
  bool PromptForPassword(std::string&) override { return false; }
  void AlertUserEventFromServer(std::string_view aText) override { Item("code\tALERT\t" + Field(aText)); }
  void CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) override { Item("capability\t" + Hex(aCaps, 8)); }
  void Exists(uint32_t n) override { Item("exists\t" + std::to_string(n)); }
  void Recent(uint32_t n) override { Item("recent\t" + std::to_string(n)); }
  void Expunge(uint32_t n) override { Item("expunge\t" + std::to_string(n)); }
  void UidValidity(uint32_t n) override { Item("code\tUIDVALIDITY\t" + std::to_string(n)); }
  void Unseen(uint32_t n) override { Item("code\tUNSEEN\t" + std::to_string(n)); }
  void AppendUid(uint32_t n) override { Item("code\tAPPENDUID\t" + std::to_string(n)); }
  void PermanentFlags(uint16_t aSettable, uint16_t aSupported) override {
    Item("code\tPERMANENTFLAGS\t" + Hex(aSettable, 4) + " " + Hex(aSupported, 4));
  }
  // The "-" fills the value column, so every code line has the same three fields.
  void ReadOnly(bool aReadOnly) override { Item(std::string("code\t") + (aReadOnly ? "READ-ONLY" : "READ-WRITE") + "\t-"); }
  // Flags and keywords depend on flagsSeen: when the answer carried none, both print "-", while
  // flags that were sent and are empty print 0000. A UID of 0 stands for one that wasn't given.
  void FetchResponseEnds(const nsImapFetchResult& r) override {
    std::string keywords;
    for (const auto& k : r.keywords) keywords += (keywords.empty() ? "" : " ") + k;
    Item("fetch\t" + std::to_string(r.seq) + "\t" + (r.uid ? std::to_string(r.uid) : "-") + "\t" +
         (r.flagsSeen ? Hex(r.flags, 4) : "-") + "\t" + (r.flagsSeen ? Field(keywords) : "-") + "\t" + Number(r.size));
  }
  // Starts the count and the hash afresh for each message. If the hash object can't be created,
  // the bytes are still counted and the hash field stays empty.
  void BeginMessageData(uint32_t aSeq, uint32_t, uint32_t, bool) override {
    mDataSeq = aSeq;
    mDataBytes = 0;
    mHash = do_CreateInstance(NS_CRYPTO_HASH_CONTRACTID);
    if (mHash) mHash->Init(nsICryptoHash::SHA256);
  }
  // Works on a running count and hash, so the pieces may be cut anywhere: the proxy hands over
  // large blocks, not single lines.
  void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool) override {
    mDataBytes += aLength;
    if (mHash) mHash->Update(reinterpret_cast<const uint8_t*>(aLine), aLength);
  }
  void NormalMessageEndDownload() override {
    nsCString digest;
    if (mHash) mHash->Finish(PR_FALSE, digest);
    std::string hex;
    // The cast to uint8_t stops sign extension: as a plain char, a byte 0xff could widen to
    // ffffffff and print eight digits instead of two.
    for (uint32_t i = 0; i < digest.Length(); ++i) hex += Hex(uint8_t(digest.get()[i]), 2);
    Item("data\t" + std::to_string(mDataSeq) + "\t" + std::to_string(mDataBytes) + "\t" + hex);
    mHash = nullptr;
  }
  // Prints no data line for a message that was broken off; the next BeginMessageData resets the
  // byte count.
  void AbortMessageDownLoad() override { mHash = nullptr; }
  void EnvelopeLine(uint32_t aSeq, std::string_view aLine) override {
    Item("envelope\t" + std::to_string(aSeq) + "\t" + Field(aLine));
  }
  // Parts are listed only for a valid shell. The shell line comes after them, so a reader knows
  // there that the list is complete.
  void BodyShellRead(uint32_t, nsIMAPBodyShell* aShell) override {
    std::string uid = aShell->Uid() ? std::to_string(aShell->Uid()) : "-";
    if (aShell->GetIsValid()) {
      aShell->ForEachPart([&](const nsIMAPBodypart& p) {
        Item("part\t" + uid + "\t" + Field(p.mPartNumber) + "\t" + Field(p.mBodyType + "/" + p.mBodySubType));
      });
    }
    Item("shell\t" + uid + "\t" + (aShell->GetIsValid() ? "valid" : "invalid"));
  }
  // A search without hits still prints its line, with "-" for the numbers.
  void SearchLine(const std::vector<uint32_t>& aNumbers) override {
    std::string numbers;
    for (uint32_t n : aNumbers) numbers += (numbers.empty() ? "" : " ") + std::to_string(n);
    Item("search\t" + Field(numbers));
  }
  // Only the low four flag bits are printed, so 0x14 would appear as 00000004. A zero delimiter
  // becomes an empty field and prints "-".
  void MailboxDiscovered(std::string_view aName, char aDelim, uint32_t aFlags, bool) override {
    Item("mailbox\t" + Field(aName) + "\t" + Field(aDelim ? std::string(1, aDelim) : "") + "\t" + Hex(aFlags & 0xF, 8));
  }
  void StatusResponse(const nsImapStatusResult& s) override {
    Item("status\t" + Field(s.mailbox) + "\t" + Number(s.messages) + "\t" + Number(s.unseen) + "\t" +
         Number(s.recent) + "\t" + Number(s.uidNext));
  }
  void NamespaceFound(int32_t aKind, std::string_view aPrefix, char aDelim) override {
    Item("namespace\t" + std::to_string(aKind) + "\t" + Field(aPrefix) + "\t" +
         Field(aDelim ? std::string(1, aDelim) : ""));
  }
  void RightsFound(std::string_view aBox, std::string_view aUser, std::string_view aRights) override {
    Item("rights\t" + Field(aBox) + "\t" + Field(aUser) + "\t" + Field(aRights));
  }
  void QuotaFound(std::string_view aRoot, uint64_t aUsed, uint64_t aLimit) override {
    Item("quota\t" + Field(aRoot) + "\t" + std::to_string(aUsed) + "\t" + std::to_string(aLimit));
  }
  nsIMAPBodyShellCache* ShellCache() override { return &mCache; }

 private:
  nsImapConnection*& mConn;
  uint32_t mDataSeq = 0;
  uint64_t mDataBytes = 0;
  nsCOMPtr<nsICryptoHash> mHash;
  nsIMAPBodyShellCache mCache;
};

// The connection thread's view of the recorders. Every call runs on the
// main thread in the order made: calls that answer wait for it at once;
// the others are handed over in batches (each waiting until the main
// thread has run it), so a 50,000-message FETCH is not 50,000 trips.
class MainThreadProxy : public nsImapConnectionObserver {
 public:
  explicit MainThreadProxy(Recorder& aReal) : mReal(aReal) {}
  // Main thread: the pieces still on their way are its own events.
  ~MainThreadProxy() override {
    // Pieces posted without waiting refer to this object, so it must not go away while one is
    // pending. The loop runs the main thread's events until the count is 0. Calls still in mQueue
    // are not run here, which is why RunConnection ends each path with Flush() or Call().
    for (;;) {
      {
        // The inner scope gives the monitor back before an event is processed, so the connection
        // thread can take it meanwhile.
        nsAutoMonitor mon(mDataMonitor);
        if (mDataInFlight == 0) break;
      }
      NS_ProcessNextEvent(nullptr, PR_TRUE);
    }
    nsAutoMonitor::DestroyMonitor(mDataMonitor);
  }
  // Runs what is queued, then aCall, and waits for both.
  void Call(std::function<void()> aCall) {
    Post(std::move(aCall));
    Flush();
  }
  void Flush() {
    // Bytes that are still pending go over first; FlushData() also empties mQueue ahead of them,
    // so the queue may be empty afterwards.
    FlushData();
    if (mQueue.empty()) return;
    std::vector<std::function<void()>> batch;
    batch.swap(mQueue);
    // Capturing the local batch by reference works only because the dispatch below waits until the
    // main thread has run it.
    nsCOMPtr<nsIRunnable> r = NS_NewRunnableFunction([&batch] {
      for (auto& f : batch) f();
    });
    // The main thread must be processing events at this point, or the wait would not end; main()
    // does so until the connection thread has finished.
    NS_DispatchToMainThread(r, nsIEventTarget::DISPATCH_SYNC);
  }
  bool GetNextLine(std::string&) override { return false; }
  void Alert(int32_t aId) override { Post([this, aId] { mReal.Alert(aId); }); }
  bool PromptForPassword(std::string& aPassword) override {
    bool ok = false;
    // The lambda writes to the caller's password and to a local, which is possible because Call()
    // returns only after it has run.
    Call([&] { ok = mReal.PromptForPassword(aPassword); });
    return ok;
  }
  void ForgetPassword() override { Post([this] { mReal.ForgetPassword(); }); }
  void AlertUserEventFromServer(std::string_view aText) override {
    // The text is copied because the call runs later, when the buffer behind the view may have
    // changed. The other calls that take views do the same.
    Post([this, t = std::string(aText)] { mReal.AlertUserEventFromServer(t); });
  }
  void ShowFailedCommand(std::string_view aLine) override {
    Post([this, t = std::string(aLine)] { mReal.ShowFailedCommand(t); });
  }
  void CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) override {
    Post([this, aCaps] { mReal.CapabilitiesCommitted(aCaps); });
  }
  void Exists(uint32_t n) override { Post([this, n] { mReal.Exists(n); }); }
  void Recent(uint32_t n) override { Post([this, n] { mReal.Recent(n); }); }
  void Expunge(uint32_t n) override { Post([this, n] { mReal.Expunge(n); }); }
  void UidValidity(uint32_t n) override { Post([this, n] { mReal.UidValidity(n); }); }
  void Unseen(uint32_t n) override { Post([this, n] { mReal.Unseen(n); }); }
  void AppendUid(uint32_t n) override { Post([this, n] { mReal.AppendUid(n); }); }
  void PermanentFlags(uint16_t a, uint16_t b) override { Post([this, a, b] { mReal.PermanentFlags(a, b); }); }
  void ReadOnly(bool a) override { Post([this, a] { mReal.ReadOnly(a); }); }
  void FetchResponseEnds(const nsImapFetchResult& r) override { Post([this, r] { mReal.FetchResponseEnds(r); }); }
  void BeginMessageData(uint32_t a, uint32_t b, uint32_t c, bool d) override {
    Post([this, a, b, c, d] { mReal.BeginMessageData(a, b, c, d); });
  }
  // Gathers lines until 256 KiB are reached, so a large message makes a few trips instead of one
  // for each line.
  void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool) override {
    mPending.append(aLine, aLength);
    if (mPending.size() >= kDataPiece) FlushData();
  }
  void NormalMessageEndDownload() override {
    // The last bytes have to reach the hash before the end of the message closes it.
    FlushData();
    Post([this] { mReal.NormalMessageEndDownload(); });
  }
  void AbortMessageDownLoad() override {
    // Drops the bytes not yet sent, so Post() finds nothing to flush. Pieces already on their way
    // still arrive before the abort and are discarded with the hash.
    mPending.clear();
    Post([this] { mReal.AbortMessageDownLoad(); });
  }
  void EnvelopeLine(uint32_t a, std::string_view b) override {
    Post([this, a, t = std::string(b)] { mReal.EnvelopeLine(a, t); });
  }
  void BodyShellRead(uint32_t a, nsIMAPBodyShell* b) override {
    // The queued call holds a reference of its own, which keeps the shell alive until the main
    // thread has printed it.
    nsCOMPtr<nsIMAPBodyShell> shell = b;
    Post([this, a, shell] { mReal.BodyShellRead(a, shell); });
  }
  void SearchLine(const std::vector<uint32_t>& a) override { Post([this, a] { mReal.SearchLine(a); }); }
  void MailboxDiscovered(std::string_view a, char b, uint32_t c, bool d) override {
    Post([this, t = std::string(a), b, c, d] { mReal.MailboxDiscovered(t, b, c, d); });
  }
  void StatusResponse(const nsImapStatusResult& s) override { Post([this, s] { mReal.StatusResponse(s); }); }
  void NamespaceFound(int32_t a, std::string_view b, char c) override {
    Post([this, a, t = std::string(b), c] { mReal.NamespaceFound(a, t, c); });
  }
  void RightsFound(std::string_view a, std::string_view b, std::string_view c) override {
    Post([this, x = std::string(a), y = std::string(b), z = std::string(c)] { mReal.RightsFound(x, y, z); });
  }
  void QuotaFound(std::string_view a, uint64_t b, uint64_t c) override {
    Post([this, t = std::string(a), b, c] { mReal.QuotaFound(t, b, c); });
  }
  // Goes straight to the recorder, without a trip: only the address of its cache is fetched.
  nsIMAPBodyShellCache* ShellCache() override { return mReal.ShellCache(); }

 private:
  // With one queued call for each message, a FETCH of 50,000 messages comes to 98 trips: 97 full
  // batches of 512 and a rest of 336.
  static constexpr size_t kBatch = 512;
  static constexpr size_t kDataPiece = 256 * 1024;
  void Post(std::function<void()> aCall) {
    // Bytes received before this call must arrive before it, so they are sent off first. This also
    // means that whatever is in mQueue is older than whatever is in mPending.
    FlushData();
    mQueue.push_back(std::move(aCall));
    if (mQueue.size() >= kBatch) Flush();
  }
  // Message bytes go over without waiting, so the main thread digests a
  // piece while this thread reads the next; at most kDataInFlight pieces
  // are on their way, which bounds the memory. The main thread's queue
  // keeps them in order with the batches.
  void FlushData() {
    if (mPending.empty()) return;
    // The queued calls came before the pending bytes, for example the BeginMessageData that starts
    // the hash, and so they must run first.
    if (!mQueue.empty()) {
      std::vector<std::function<void()>> batch;
      batch.swap(mQueue);
      nsCOMPtr<nsIRunnable> r = NS_NewRunnableFunction([&batch] {
        for (auto& f : batch) f();
      });
      NS_DispatchToMainThread(r, nsIEventTarget::DISPATCH_SYNC);
    }
    {
      // Waits while four pieces are under way. The count goes up before the dispatch, so the main
      // thread can't lower it for a piece that was never counted.
      nsAutoMonitor mon(mDataMonitor);
      while (mDataInFlight >= kDataInFlight) mon.Wait(PR_INTERVAL_NO_TIMEOUT);
      ++mDataInFlight;
    }
    // A std::function has to be copyable, so the bytes sit behind a shared pointer: copying the
    // function doesn't copy them, and they live until the piece has been handled.
    auto bytes = std::make_shared<std::string>();
    bytes->swap(mPending);
    // The swap took the buffer away. The extra 1024 bytes leave room for a line that carries the
    // text past the limit without another allocation.
    mPending.reserve(kDataPiece + 1024);
    nsCOMPtr<nsIRunnable> r = NS_NewRunnableFunction([this, bytes] {
      mReal.HandleMessageDownLoadLine(bytes->data(), uint32_t(bytes->size()), false);
      nsAutoMonitor mon(mDataMonitor);
      // The count drops only after the bytes have been hashed, so it covers the piece being worked
      // on. Notify wakes the connection thread if it waits for room.
      --mDataInFlight;
      mon.Notify();
    });
    NS_DispatchToMainThread(r);
  }
  // Four pieces of 256 KiB make about 1 MiB in transit, besides the piece being gathered.
  static constexpr int kDataInFlight = 4;
  PRMonitor* mDataMonitor = nsAutoMonitor::NewMonitor("imap-session-data");  // Protects mDataInFlight.
  int mDataInFlight = 0;
  Recorder& mReal;
  // This buffer and the queue below are used by the connection thread alone and need no lock; the
  // main thread sees only what was swapped out of them.
  std::string mPending;
  std::vector<std::function<void()>> mQueue;
};

// Filled in by main() and only read afterwards. An auth of kNone means that --auth was not given
// and the connection picks the method itself.
struct Options {
  std::string profile, host, user, passwordFile, script;
  int32_t port = 0;
  nsImapSocketType socket = nsImapSocketType::kPlain;
  nsImapAuthMethod auth = nsImapAuthMethod::kNone;
};

// The number counts every line of the script file, skipped ones too, so a done line points at the
// place an editor shows.
struct ScriptLine {
  int number;
  std::string text;
};

// Written on the connection thread and read by main() only after that thread has reported its end.
// An alert of 0 means there was none, and then status and text describe the failure.
struct RunResult {
  int exitCode = 0;
  int32_t alert = 0;
  nsresult status = NS_OK;
  std::string text;
};

std::string AlertText(int32_t aId) {
  static const std::map<int32_t, const char*> kTexts = {
      {5035, "the server did not accept the login"},
      {5048, "the server does not speak IMAP4"},
      {5052, "the server could not be found"},
      {5053, "the server refused the connection"},
      {5054, "the connection timed out"},
      {5090, "the server closed the connection"},
      {5093, "the server closed the connection before it answered"},
      {5098, "a secure connection could not be set up"},
      {5099, "the server offers no secure connection"},
      {5100, "out of memory"},
      {5102, "the server offers no secure login method"},
      {5104, "the server does not allow logging in"},
  };
  auto it = kTexts.find(aId);
  // An id without an entry gets a general text; the number is still printed next to it.
  return it == kTexts.end() ? "the connection failed" : it->second;
}

// Runs the whole session on the connection thread and returns at the first failure, with aResult
// filled in. A NO or BAD answer is not a failure: it becomes the word of the done line and the
// script goes on.
void RunConnection(const Options& aOpt, const std::string& aPassword, const std::vector<ScriptLine>& aLines,
                   Recorder& aRecorder, MainThreadProxy& aProxy, RunResult& aResult) {
  nsImapConnectionSettings s;
  s.host = aOpt.host;
  s.port = aOpt.port;
  s.socketType = aOpt.socket;
  s.user = aOpt.user;
  s.password = aPassword;
  s.onlyMethod = aOpt.auth;
  nsImapConnection conn(s, aProxy);
  auto fail = [&](nsresult aStatus, const std::string& aText) {
    // Prints what the server sent before the failure, since nothing after this would deliver it.
    // If the connection raised an alert, its text is preferred to the more general aText.
    aProxy.Flush();
    aResult.exitCode = 1;
    aResult.alert = conn.LastAlert();
    aResult.status = aStatus;
    aResult.text = aResult.alert ? AlertText(aResult.alert) : aText;
  };
  nsresult rv = conn.Connect();
  if (NS_FAILED(rv)) return fail(rv, "the connection could not be opened");
  if (!conn.EstablishSession()) return fail(conn.LastError(), "the login failed");
  eIMAPCapabilityFlags caps = conn.Parser().GetCapabilityFlag();
  const char* method = nsImapAuthMethodName(conn.MethodUsed());
  // Call() first runs what the login queued, while loggedIn is still false, so that is dropped.
  // Setting the flag in the same call as the print leaves no gap between the two.
  aProxy.Call([&] {
    aRecorder.Print(std::string("login\t") + method + "\t" + Hex(caps, 8));
    aRecorder.loggedIn = true;
  });
  for (const ScriptLine& line : aLines) {
    // The match is exact; "State" or " state" would be sent to the server as a command.
    if (line.text == "state") {
      // The table is read on the main thread while this thread waits inside Call(), so no answer
      // can change it halfway. Positions count from 0 there and are printed from 1, and a UID of 0
      // prints as "-".
      aProxy.Call([&] {
        nsImapFlagAndUidState* state = conn.FlagState();
        int32_t count = 0;
        state->GetNumberOfMessages(&count);
        for (int32_t i = 0; i < count; ++i) {
          uint32_t uid = 0;
          uint16_t flags = 0;
          state->GetUidOfMessage(i, &uid);
          state->GetMessageFlags(i, &flags);
          aRecorder.Print("uid\t" + std::to_string(i + 1) + "\t" + (uid ? std::to_string(uid) : "-") + "\t" +
                          Hex(flags, 4) + "\t" + Field(state->KeywordsOf(uid)));
        }
        aRecorder.Print("deleted\t" + std::to_string(state->GetNumberOfDeletedMessages()));
      });
      continue;
    }
    rv = conn.RunCommand(line.text);
    // The connection can be gone even when the command returned success, so both are checked. A
    // failure code is needed in any case, hence NS_ERROR_FAILURE when the connection has none.
    if (NS_FAILED(rv) || !conn.Connected()) {
      return fail(NS_FAILED(conn.LastError()) ? conn.LastError() : NS_ERROR_FAILURE, "the connection was lost");
    }
    // A script line is a complete command, so there is nothing to send when the server asks for
    // more. The connection is closed and no further line is sent.
    if (conn.Parser().WaitingForMoreClientInput()) {
      conn.CloseConnection();
      return fail(NS_ERROR_FAILURE, "the server asked for more of a script line");
    }
    // After an answer that could not be parsed, the position in the stream is unknown, so later
    // answers could not be matched to their commands.
    if (!conn.Parser().ContinueParse()) {
      conn.CloseConnection();
      return fail(NS_ERROR_FAILURE, "the server's answer could not be read");
    }
    const std::string& completion = conn.Parser().LastCompletion();
    size_t blank = completion.find(' ');
    // Takes the word after the tag. In "2 BAD Unknown" the blanks are at 1 and 5, so three
    // characters from position 2 give BAD. With no second blank the length becomes huge and substr
    // stops at the end: "2 OK" gives OK.
    std::string word = blank == std::string::npos ? "" : completion.substr(blank + 1, completion.find(' ', blank + 1) - blank - 1);
    for (char& c : word) c = char(toupper(static_cast<unsigned char>(c)));
    // Only NO and BAD are told apart; any other word, or none, is reported as OK.
    if (word != "NO" && word != "BAD") word = "OK";
    // Waiting here puts a command's data and its done line out before the next command is sent.
    aProxy.Call([&] { aRecorder.Print("done\t" + std::to_string(line.number) + "\t" + word); });
  }
  conn.Logout();
  aProxy.Call([&] { aRecorder.Print("logout"); });
}

// Names match in lower case only. For an unknown name aOut keeps its value.
bool ParseAuth(const std::string& aValue, nsImapAuthMethod& aOut) {
  static const std::map<std::string, nsImapAuthMethod> kMethods = {
      {"plain", nsImapAuthMethod::kPlain},      {"login", nsImapAuthMethod::kLogin},
      {"cram-md5", nsImapAuthMethod::kCramMD5}, {"login-command", nsImapAuthMethod::kLoginCommand},
      {"ntlm", nsImapAuthMethod::kNtlm},        {"gssapi", nsImapAuthMethod::kGssapi}};
  auto it = kMethods.find(aValue);
  if (it == kMethods.end()) return false;
  aOut = it->second;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string port, socket, auth;
  bool haveSocket = false, haveAuth = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Arguments are read from left to right, so --help counts only if nothing before it was wrong.
    if (arg == "--help") return Usage(true);
    std::string* target = nullptr;
    if (arg == "--profile") target = &opt.profile;
    else if (arg == "--host") target = &opt.host;
    else if (arg == "--port") target = &port;
    else if (arg == "--user") target = &opt.user;
    else if (arg == "--password-file") target = &opt.passwordFile;
    else if (arg == "--socket") target = &socket, haveSocket = true;
    else if (arg == "--auth") target = &auth, haveAuth = true;
    if (target) {
      // An option at the very end has no value. Otherwise the next argument is taken as it is,
      // even if it begins with a dash, and a repeated option keeps its last value.
      if (i + 1 >= argc) return Usage();
      *target = argv[++i];
      continue;
    }
    if (!arg.empty() && arg[0] == '-') return Usage();
    if (!opt.script.empty()) return Usage();
    opt.script = arg;
  }
  // An empty value counts as missing, so --host "" is refused as well.
  if (opt.profile.empty() || opt.host.empty() || port.empty() || opt.user.empty() || opt.passwordFile.empty() ||
      opt.script.empty()) {
    return Usage();
  }
  // With digits only and at most five of them, the largest value is 99999, so stoi can neither
  // throw nor overflow. The range check below then removes 0 and everything above 65535.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return Usage();
  opt.port = std::stoi(port);
  if (opt.port < 1 || opt.port > 65535) return Usage();
  for (unsigned char c : opt.host) {
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '@') return Usage();
  }
  // The flag tells an option with an empty value from one that wasn't given: --socket "" is bad
  // usage, no --socket means plain. For starttls the type is kAlwaysStartTls; kTryStartTls can't
  // be chosen here.
  if (haveSocket) {
    if (socket == "plain") opt.socket = nsImapSocketType::kPlain;
    else if (socket == "starttls") opt.socket = nsImapSocketType::kAlwaysStartTls;
    else if (socket == "ssl") opt.socket = nsImapSocketType::kSsl;
    else return Usage();
  }
  if (haveAuth && !ParseAuth(auth, opt.auth)) return Usage();

  // Both files are read before the profile directory is made, so a wrong path ends with status 2
  // and leaves nothing behind.
  std::ifstream pwFile(opt.passwordFile, std::ios::binary);
  if (!pwFile) {
    fprintf(stderr, "%s: %s: %s\n", kName, opt.passwordFile.c_str(), strerror(errno));
    return 2;
  }
  std::string password;
  std::getline(pwFile, password);
  // A file with CRLF line ends would otherwise add a carriage return to the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();

  std::ifstream scriptFile(opt.script, std::ios::binary);
  if (!scriptFile) {
    fprintf(stderr, "%s: %s: %s\n", kName, opt.script.c_str(), strerror(errno));
    return 2;
  }
  std::stringstream whole;
  whole << scriptFile.rdbuf();
  std::string text = whole.str();
  std::vector<ScriptLine> lines;
  int number = 0;
  // For "noop\nselect INBOX" the first newline is at 4, which gives "noop" and continues at 5; no
  // newline follows, so the rest is the last line. A final newline adds no empty line, and an
  // empty file gives a session of login and logout only.
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? text.size() : lf + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Runs before comments are skipped, so they are checked too. A carriage return inside a line
    // is refused as well, which keeps one script line one command.
    for (unsigned char c : line) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) {
        fprintf(stderr, "%s: %s: line %d holds a control byte\n", kName, opt.script.c_str(), number);
        return 2;
      }
    }
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    // The line is kept as written, with any leading blanks; they were skipped only to look for the
    // # sign.
    lines.push_back({number, line});
  }

  // Makes one level only, readable by its owner alone. An existing directory is accepted, and its
  // permissions stay as they are.
  if (mkdir(opt.profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: cannot create %s: %s\n", kName, opt.profile.c_str(), strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(opt.profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string().c_str();
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  // If the program's own path can't be found, the application directory keeps its default and the
  // start goes on.
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "%s: 0x%08x the platform could not start\n", kName, unsigned(rv));
    return 1;
  }
  RunResult result;
  {
    // The inner scope destroys the proxy, the recorder and the thread pointer before the platform
    // they rely on is shut down.
    nsImapConnection* conn = nullptr;
    Recorder recorder(conn);
    // Declared after the recorder and so destroyed before it, because pieces still on their way
    // are delivered to the recorder while the proxy's destructor runs.
    MainThreadProxy proxy(recorder);
    // Set and read on the main thread only, through the event posted below, so a plain bool is
    // enough.
    bool finished = false;
    nsCOMPtr<nsIThread> thread;
    rv = NS_NewThread(getter_AddRefs(thread));
    if (NS_SUCCEEDED(rv)) {
      // The references to locals stay valid because main() doesn't leave this scope until finished
      // is set and the thread has been shut down.
      nsCOMPtr<nsIRunnable> body = NS_NewRunnableFunction([&] {
        RunConnection(opt, password, lines, recorder, proxy, result);
        // Posted after RunConnection has returned, so the result is complete by the time the main
        // thread sees the flag.
        nsCOMPtr<nsIRunnable> done = NS_NewRunnableFunction([&] { finished = true; });
        NS_DispatchToMainThread(done);
      });
      rv = thread->Dispatch(body, nsIEventTarget::DISPATCH_NORMAL);
    }
    // Covers both a thread that wasn't created and a dispatch that failed. Waiting for finished
    // would then never end.
    if (NS_FAILED(rv)) {
      result.exitCode = 1;
      result.status = rv;
      result.text = "the connection thread could not start";
    } else {
      while (!finished) NS_ProcessNextEvent(nullptr, PR_TRUE);
      // Waits for the thread to end, so nothing uses the objects of this scope after they are
      // destroyed.
      thread->Shutdown();
    }
  }
  // Puts the recorded lines out before the error message when both streams go to the same place.
  fflush(stdout);
  if (result.exitCode) {
    // An alert prints its decimal number, as in "imap-session: 5035 the server did not accept the
    // login"; any other failure prints its status as eight hex digits.
    if (result.alert) {
      fprintf(stderr, "%s: %d %s\n", kName, result.alert, result.text.c_str());
    } else {
      fprintf(stderr, "%s: 0x%08x %s\n", kName, unsigned(result.status), result.text.c_str());
    }
  }
  TW_ShutdownPlatform();
  return result.exitCode;
}
