/*
 * Exercises nsMsgProtocol and its async-write subclass, largely against a scripted server on the
 * loopback address: posting, timeouts, alerts, connection reuse, cancellation, file ranges,
 * logging and temporary files. RecordingProtocol plays the state machine, collecting the bytes it
 * is handed. MakeUrl ties a URL to a window, prompt and listener that record, so a test loads the
 * URL, spins the event loop until the listener has its stop, and then compares statuses and
 * alerts. The timeout preference and its cached copy outlive a test, so a test that changes them
 * has to reset both.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <prlog.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "nsAtomicFileWriter.h"
#include "MailUrlTestUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgProtocol.h"
#include "nsNetUtil.h"
#include "nsScriptedServer.h"
#include "nsServiceManagerUtils.h"
#include "nsSocketTestUtil.h"
#include "nsTestEventLoop.h"
#include "tw_testing.h"

namespace {

// Records what the state machine is handed; on a reused connection (no
// stream) it sends the next command.
template <class Base>
class RecordingProtocol : public Base {
 public:
  explicit RecordingProtocol(nsIURI* aURL) : Base(aURL) {}
  // Reads until aLength bytes are taken, in slices of at most 4096. A failed or empty read ends
  // the call at once, so the loop cannot spin on a stream that holds less than announced.
  nsresult ProcessProtocolState(nsIURI*, nsIInputStream* aStream, uint32_t, uint32_t aLength) override {
    if (!aStream) {
      reuses++;
      // The "this->" is required: Base is a template parameter, so its members are not found by an
      // unqualified name.
      return this->SendData(nullptr, "NEXT\r\n");
    }
    char buf[4096];
    while (aLength) {
      uint32_t n = 0;
      nsresult rv = aStream->Read(buf, std::min<uint32_t>(aLength, sizeof buf), &n);
      if (NS_FAILED(rv) || !n) return rv;
      received.append(buf, n);
      aLength -= n;
    }
    // Closes from inside the data callback, but only after the data is drained, so received is
    // complete when the stop arrives.
    if (closeOnData) this->CloseSocket();
    return NS_OK;
  }
  nsIRequest* Request() const { return this->m_request; }
  // Falls back to the base's module unless a test sets its own, which lets the logging test pick
  // out its own traffic.
  PRLogModuleInfo* LogModule() override { return logModule ? logModule : Base::LogModule(); }
  std::string received;
  int reuses = 0;
  bool closeOnData = false;
  PRLogModuleInfo* logModule = nullptr;
};
using SyncProtocol = RecordingProtocol<nsMsgProtocol>;
using AsyncProtocol = RecordingProtocol<nsMsgAsyncWriteProtocol>;

nsCOMPtr<nsIPrefBranch> Prefs() { return do_GetService(NS_PREFSERVICE_CONTRACTID); }

// Setting the preference is not enough: the protocol class keeps the value it has read, and that
// copy has to be dropped before the new one counts.
void SetTimeoutPref(int32_t aSeconds) {
  Prefs()->SetIntPref("mailnews.tcptimeout", aSeconds);
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
}

// Holds a reference to each part, so the recorded alerts and events can be read after the load has
// ended.
struct UrlWithWindow {
  nsCOMPtr<nsIMsgMailNewsUrl> url;
  nsCOMPtr<FakeMsgWindow> window;
  nsCOMPtr<RecordingPrompt> prompt;
  nsCOMPtr<RecordingUrlListener> listener;
};

UrlWithWindow MakeUrl(const std::string& aSpec) {
  UrlWithWindow u;
  u.url = NewMailUrl(aSpec.c_str());
  u.window = new FakeMsgWindow();
  u.prompt = new RecordingPrompt();
  u.window->prompt = u.prompt;
  u.url->SetMsgWindow(u.window);
  u.listener = new RecordingUrlListener();
  u.url->RegisterListener(u.listener);
  return u;
}

// CreateUnique may change the name, so the path is read only after it. The caller has to remove
// the file.
nsCOMPtr<nsIFile> WriteScratchFile(const char* aName, const std::string& aData) {
  nsCOMPtr<nsIFile> file;
  NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(file));
  file->AppendNative(nsDependentCString(aName));
  file->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600);
  nsCString path;
  file->GetNativePath(path);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anyone reads it. Binary mode keeps the line ends as given.
  std::ofstream(path.get(), std::ios::binary) << aData;
  return file;
}

// The host appears without its port. Id 104, the timeout, is served by the default branch.
std::string Alert(int aId, const std::string& aHost) {
  // The texts of messenger.properties, with the host filled in.
  switch (aId) {
    case 102:
      return "Failed to connect to server " + aHost + ".";
    case 103:
      return "Could not connect to server " + aHost + "; the connection was refused.";
    default:
      return "Connection to server " + aHost + " timed out.";
  }
}

struct PostCase {
  const char* name;
  std::string file;
  std::string wire;  // what the synchronous post sends; the async one adds ".\r\n"
};

// A bare LF becomes CR LF, a dot is doubled only as the first character of a line, and a last line
// without an end gets one. So "a\n.\n.b" goes out as three full lines, while " x." keeps its
// single dot.
const PostCase kPostCases[] = {
    {"dots", "a\n.\n.b", "a\r\n..\r\n..b\r\n"},
    {"crlf kept", "x\r\n.\r\nend\r\n", "x\r\n..\r\nend\r\n"},
    {"first line dot", ".first\r\nmid\r\n..two\r\n", "..first\r\nmid\r\n...two\r\n"},
    {"no last line end", "Subject: hi\n\nbody", "Subject: hi\r\n\r\nbody\r\n"},
    {"dot mid line", "a.b\n x.\n", "a.b\r\n x.\r\n"},
};

// Returns the file text and appends the matching wire text to aWire, which should be empty at the
// start. Each line begins with a dot, so the wire has two bytes more per line: one dot and one CR.
// 20000 lines make 668890 bytes of file and 708890 on the wire.
std::string ManyDotLines(int aLines, std::string* aWire) {
  std::string file;
  for (int i = 0; i < aLines; i++) {
    std::string line = "." + std::to_string(i) + " some text to fill the pipe";
    file += line + "\n";
    *aWire += "." + line + "\r\n";
  }
  return file;
}

TEST(MsgProtocol, SyncPostIsDotStuffedWithCrlf) {
  std::vector<PostCase> cases(std::begin(kPostCases), std::end(kPostCases));
  std::string bigWire;
  // The order inside the braces matters: initialisers in a braced list are evaluated left to
  // right, so bigWire is filled by the call before it is copied into the case.
  cases.push_back({"big", ManyDotLines(3000, &bigWire), bigWire});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script reads exactly as many bytes as the wire text has, so the expected length is part
    // of the script.
    ScriptedServer srv({"READ " + std::to_string(c.wire.size()), "X"});
    nsCOMPtr<SyncProtocol> proto = new SyncProtocol(nullptr);
    ASSERT_EQ(NS_OK, proto->OpenNetworkSocketWithInfo("127.0.0.1", srv.Port(), nullptr, nullptr, nullptr));
    nsCOMPtr<nsIFile> file = WriteScratchFile("post.eml", c.file);
    EXPECT_EQ(NS_OK, proto->PostMessage(nullptr, file));
    EXPECT_TRUE(srv.Wait());
    EXPECT_EQ(c.wire, srv.Received());
    proto->CloseSocket();
    file->Remove(PR_FALSE);
  }
}

// The stuffer sees the file in pieces of any size: every cut through a
// line, a CR LF or a leading dot gives the same wire text.
TEST(MsgProtocol, DotStufferGivesTheSameTextWhereverThePiecesAreCut) {
  // A lone CR, a lone LF and CR LF each end a line, so "\r\r\n\n." has three line ends before its
  // dot. When a cut falls between CR and LF, the stuffer has to remember the CR, or the LF at the
  // start of the next piece would count as another line.
  const struct {
    const char* file;
    const char* wire;
  } kCases[] = {
      {".a\r\n.\r\nb.c\n..\n", "..a\r\n..\r\nb.c\r\n...\r\n.\r\n"},
      {"x\r.\r\ny", "x\r\n..\r\ny\r\n.\r\n"},
      {"\r\r\n\n.", "\r\n\r\n\r\n..\r\n.\r\n"},
      {"long line without an end", "long line without an end\r\n.\r\n"},
  };
  for (const auto& c : kCases) {
    std::string file = c.file;
    for (size_t cut = 0; cut <= file.size(); cut++) {
      SCOPED_TRACE(c.file + std::string(" cut at ") + std::to_string(cut));
      nsMsgDotStuffer stuffer;
      std::string out;
      stuffer.Append(file.data(), uint32_t(cut), out);
      stuffer.Append(file.data() + cut, uint32_t(file.size() - cut), out);
      // Ends an unfinished last line and adds the "." line that closes the message.
      stuffer.Finish(out);
      EXPECT_EQ(c.wire, out);
    }
  }
}

TEST(MsgProtocol, AsyncPostIsDotStuffedAndTerminated) {
  std::vector<PostCase> cases(std::begin(kPostCases), std::end(kPostCases));
  // An empty file sends only the terminator, with no blank line before it.
  cases.push_back({"empty", "", ""});
  std::string bigWire;
  // Far more than the 8 KiB pipe: the file read has to wait for the socket.
  cases.push_back({"big", ManyDotLines(20000, &bigWire), bigWire});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string wire = c.wire + ".\r\n";
    ScriptedServer srv({"C: MAIL", "READ " + std::to_string(wire.size()), "X"});
    nsCOMPtr<AsyncProtocol> proto = new AsyncProtocol(nullptr);
    ASSERT_EQ(NS_OK, proto->OpenNetworkSocketWithInfo("127.0.0.1", srv.Port(), nullptr, nullptr, nullptr));
    // Queued ahead of the message, so the test also shows that the command and the file go out in
    // that order.
    EXPECT_EQ(NS_OK, proto->SendData(nullptr, "MAIL\r\n"));
    nsCOMPtr<nsIFile> file = WriteScratchFile("post.eml", c.file);
    EXPECT_EQ(NS_OK, proto->PostMessage(nullptr, file));
    // The post goes on after PostMessage has returned, so the event loop has to run until the
    // server's script is done.
    EXPECT_TRUE(SpinUntil([&] { return srv.Finished(); }, 15000));
    EXPECT_EQ("MAIL\r\n" + wire, srv.Received());
    EXPECT_TRUE(srv.Mismatches().empty());
    // Once the terminator is out, the protocol has to have left post mode by itself.
    EXPECT_FALSE(proto->InPostMode());
    proto->CloseSocket();
    file->Remove(PR_FALSE);
  }
}

TEST(MsgProtocol, TimeoutsFollowThePreference) {
  // The read and write timeout equals the preference, and the connect timeout is 60 more: 30 gives
  // 90 and 1 gives 61.
  const struct {
    int32_t pref;
    uint32_t connect, readWrite;
  } cases[] = {{30, 90, 30}, {60, 120, 60}, {1, 61, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pref);
    SetTimeoutPref(c.pref);
    nsCOMPtr<SyncProtocol> proto = new SyncProtocol(nullptr);
    // Opening succeeds whether or not anyone listens, as the refused connection test below also
    // relies on; nothing is sent here.
    ASSERT_EQ(NS_OK, proto->OpenNetworkSocketWithInfo("127.0.0.1", 9, nullptr, nullptr, nullptr));
    uint32_t connect = 0, readWrite = 0;
    ASSERT_EQ(NS_OK, proto->GetSocketTimeouts(&connect, &readWrite));
    EXPECT_EQ(c.connect, connect);
    EXPECT_EQ(c.readWrite, readWrite);
    proto->CloseSocket();
  }
  // With the user value and the cached copy gone, the default of 60 has to show again.
  Prefs()->ClearUserPref("mailnews.tcptimeout");
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
  EXPECT_EQ(60, nsMsgProtocol::ReadTimeoutPref());
}

TEST(MsgProtocol, RefusedConnectionAlertsOnceWithHost) {
  uint16_t port = sockettest::ClosedPort();
  UrlWithWindow u = MakeUrl("pop3://127.0.0.1:" + std::to_string(port));
  nsCOMPtr<SyncProtocol> proto = new SyncProtocol(u.url);
  ASSERT_EQ(NS_OK, proto->OpenNetworkSocket(u.url, nullptr, nullptr));
  ASSERT_EQ(NS_OK, proto->LoadUrl(u.url));
  // Open and load both succeed; the refusal arrives later, as the status of the listener's stop.
  ASSERT_TRUE(SpinUntil([&] { return !u.listener->stops.empty(); }));
  // Comparing whole vectors also proves there was exactly one stop and, below, exactly one alert.
  EXPECT_EQ(std::vector<nsresult>{NS_ERROR_CONNECTION_REFUSED}, u.listener->stops);
  EXPECT_EQ(std::vector<std::string>{Alert(103, "127.0.0.1")}, u.prompt->alerts);
  // Preset to the wrong answer, so a call that left it untouched would fail the check.
  PRBool running = PR_TRUE;
  u.url->GetUrlState(&running);
  EXPECT_FALSE(running);
}

TEST(MsgProtocol, StalledServerTimesOut) {
  SetTimeoutPref(1);
  ScriptedServer srv({"WAIT 4000", "X"});
  UrlWithWindow u = MakeUrl("pop3://127.0.0.1:" + std::to_string(srv.Port()));
  nsCOMPtr<SyncProtocol> proto = new SyncProtocol(u.url);
  ASSERT_EQ(NS_OK, proto->OpenNetworkSocket(u.url, nullptr, nullptr));
  ASSERT_EQ(NS_OK, proto->LoadUrl(u.url));
  // The limit of 3500 is below the server's wait of 4000, so the stop has to come from the
  // client's own one-second timeout and not from the server ending.
  ASSERT_TRUE(SpinUntil([&] { return !u.listener->stops.empty(); }, 3500));
  EXPECT_EQ(std::vector<nsresult>{NS_ERROR_NET_TIMEOUT}, u.listener->stops);
  EXPECT_EQ(std::vector<std::string>{Alert(104, "127.0.0.1")}, u.prompt->alerts);
  Prefs()->ClearUserPref("mailnews.tcptimeout");
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
}

TEST(MsgProtocol, OwnCancellationShowsNothing) {
  ScriptedServer srv({"S: +OK hello", "WAIT 2000", "X"});
  UrlWithWindow u = MakeUrl("pop3://127.0.0.1:" + std::to_string(srv.Port()));
  nsCOMPtr<SyncProtocol> proto = new SyncProtocol(u.url);
  // Has to be set before the load, as the greeting triggers the close. The stop then carries
  // NS_BINDING_ABORTED, which must not raise an alert.
  proto->closeOnData = true;
  ASSERT_EQ(NS_OK, proto->OpenNetworkSocket(u.url, nullptr, nullptr));
  ASSERT_EQ(NS_OK, proto->LoadUrl(u.url));
  ASSERT_TRUE(SpinUntil([&] { return !u.listener->stops.empty(); }));
  EXPECT_EQ("+OK hello\r\n", proto->received);
  EXPECT_EQ(std::vector<nsresult>{NS_BINDING_ABORTED}, u.listener->stops);
  EXPECT_TRUE(u.prompt->alerts.empty());
}

TEST(MsgProtocol, SecondUrlReusesTheOpenConnection) {
  // The second reply waits for NEXT, which RecordingProtocol sends only when it is called without
  // a stream, so the script can finish only if the connection is reused.
  ScriptedServer srv({"S: +OK one", "C: NEXT", "S: +OK two", "WAIT 300", "X"});
  UrlWithWindow first = MakeUrl("pop3://127.0.0.1:" + std::to_string(srv.Port()));
  UrlWithWindow second = MakeUrl("pop3://127.0.0.1:" + std::to_string(srv.Port()) + "/second");
  nsCOMPtr<SyncProtocol> proto = new SyncProtocol(first.url);
  ASSERT_EQ(NS_OK, proto->OpenNetworkSocket(first.url, nullptr, nullptr));
  ASSERT_EQ(NS_OK, proto->LoadUrl(first.url));
  ASSERT_TRUE(SpinUntil([&] { return proto->received == "+OK one\r\n"; }));
  // Holding a reference keeps this address from being given to another request, so the pointer
  // comparison below means what it says.
  nsCOMPtr<nsIRequest> pump = proto->Request();
  ASSERT_TRUE(pump);
  ASSERT_EQ(NS_OK, proto->LoadUrl(second.url));
  // Checked without spinning the loop: the reuse happens inside LoadUrl itself.
  EXPECT_EQ(1, proto->reuses);
  EXPECT_EQ(pump.get(), proto->Request());  // no second pump
  EXPECT_EQ(std::vector<std::string>{"start"}, second.listener->events);
  ASSERT_TRUE(SpinUntil([&] { return proto->received == "+OK one\r\n+OK two\r\n"; }));
  EXPECT_TRUE(srv.Wait());
  EXPECT_TRUE(srv.Mismatches().empty());
  proto->CloseSocket();
}

TEST(MsgProtocol, AsyncOpenRefusesForbiddenPort) {
  UrlWithWindow u = MakeUrl("pop3://127.0.0.1:22");
  nsCOMPtr<SyncProtocol> proto = new SyncProtocol(u.url);
  // The port check comes before the URL is marked as running, so the listener hears neither a
  // start nor a stop.
  EXPECT_EQ(NS_ERROR_PORT_ACCESS_NOT_ALLOWED, proto->AsyncOpen(nullptr, nullptr));
  EXPECT_TRUE(u.listener->events.empty());  // the URL never started
}

TEST(MsgProtocol, FileSocketReadsTheRange) {
  nsCOMPtr<nsIFile> file = WriteScratchFile("mbox", "0123456789abcdefghij");
  nsCString path;
  file->GetNativePath(path);
  UrlWithWindow u = MakeUrl(std::string("mailbox://") + path.get() + "?number=5");
  nsCOMPtr<SyncProtocol> proto = new SyncProtocol(u.url);
  // Offset 5 and length 10 of the twenty bytes give "56789abcde". Reaching the end of the range is
  // a normal stop with NS_OK.
  ASSERT_EQ(NS_OK, proto->OpenFileSocket(u.url, 5, 10));
  ASSERT_EQ(NS_OK, proto->LoadUrl(u.url));
  ASSERT_TRUE(SpinUntil([&] { return !u.listener->stops.empty(); }));
  EXPECT_EQ("56789abcde", proto->received);
  EXPECT_EQ(std::vector<nsresult>{NS_OK}, u.listener->stops);
  EXPECT_TRUE(u.prompt->alerts.empty());
  file->Remove(PR_FALSE);
}

TEST(MsgProtocol, SendDataNeedsAConnectionAndKeepsSecretsOutOfTheLog) {
  nsCOMPtr<SyncProtocol> idle = new SyncProtocol(nullptr);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, idle->SendData(nullptr, "NOOP\r\n"));

  std::string logPath = std::string(TW_TestProfileDir()) + "/protocol.log";
  PRLogModuleInfo* module = PR_NewLogModule("TWProtocolTest");
  // At a lower level the USER line might not be logged, and the search for it below would fail.
  module->level = PR_LOG_DEBUG;
  ASSERT_TRUE(PR_SetLogFile(logPath.c_str()));
  ScriptedServer srv({"C: USER bob", "C: PASS hunter2", "X"});
  nsCOMPtr<AsyncProtocol> proto = new AsyncProtocol(nullptr);
  proto->logModule = module;
  ASSERT_EQ(NS_OK, proto->OpenNetworkSocketWithInfo("127.0.0.1", srv.Port(), nullptr, nullptr, nullptr));
  EXPECT_EQ(NS_OK, proto->SendData(nullptr, "USER bob\r\n"));
  // Suppress affects the log only; the server's script still expects the full line.
  EXPECT_EQ(NS_OK, proto->SendData(nullptr, "PASS hunter2\r\n", nsMsgProtocol::DataLogging::Suppress));
  EXPECT_TRUE(SpinUntil([&] { return srv.Finished(); }));
  EXPECT_TRUE(srv.Mismatches().empty());
  proto->CloseSocket();
  // Flushed and then pointed elsewhere, so the log file is complete before it is read.
  PR_LogFlush();
  PR_SetLogFile("/dev/null");
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  // Proves that logging worked at all; without it, the absence checked next would say nothing.
  EXPECT_NE(std::string::npos, text.str().find("USER bob")) << text.str();
  EXPECT_EQ(std::string::npos, text.str().find("hunter2")) << text.str();
}

TEST(MsgProtocol, TempMessageFileIsPrivateUniqueAndRemoved) {
  // Occupies the plain name, so the protocol has to choose another. It is created, and later
  // removed, only if no such file was there before.
  nsCOMPtr<nsIFile> squatter;
  NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(squatter));
  squatter->AppendNative(nsCString("tempMessage.eml"));
  PRBool existed = PR_FALSE;
  squatter->Exists(&existed);
  if (!existed) squatter->Create(nsIFile::NORMAL_FILE_TYPE, 0644);

  // Declared outside the block because the file is looked for after proto is gone: releasing the
  // protocol is what removes it.
  nsCString path;
  {
    nsCOMPtr<SyncProtocol> proto = new SyncProtocol(nullptr);
    nsCOMPtr<nsIFile> temp, again;
    ASSERT_EQ(NS_OK, proto->GetTempMessageFile(getter_AddRefs(temp)));
    // A second call has to hand out the same file, not create another.
    ASSERT_EQ(NS_OK, proto->GetTempMessageFile(getter_AddRefs(again)));
    PRBool same = PR_FALSE;
    temp->Equals(again, &same);
    EXPECT_TRUE(same);
    PRBool isSquatter = PR_TRUE;
    temp->Equals(squatter, &isSquatter);
    EXPECT_FALSE(isSquatter);  // someone else's file is never reused
    uint32_t mode = 0;
    temp->GetPermissions(&mode);
    EXPECT_EQ(0600u, mode & 0777);
    // Named after its writer, so a file left by a kill is swept at the next start.
    nsCString leaf;
    temp->GetNativeLeafName(leaf);
    EXPECT_EQ(long(getpid()), tw::ProcessTemporaryWriter(leaf.get(), "tempMessage-", ".eml")) << leaf.get();
    temp->GetNativePath(path);
  }
  FILE* f = fopen(path.get(), "r");
  EXPECT_EQ(nullptr, f) << path.get();
  if (f) fclose(f);
  if (!existed) squatter->Remove(PR_FALSE);
}

TEST(MsgProtocol, LoadUrlWithoutConnectionLeavesTheUrlIdle) {
  UrlWithWindow u = MakeUrl("pop3://127.0.0.1:1100");
  nsCOMPtr<SyncProtocol> proto = new SyncProtocol(u.url);
  // Without a prior open the load fails before the URL is started, so no start is reported that
  // would lack its stop.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, proto->LoadUrl(u.url));
  PRBool running = PR_TRUE;
  u.url->GetUrlState(&running);
  EXPECT_FALSE(running);
  EXPECT_TRUE(u.listener->events.empty());
}

TEST(MsgProtocol, ContentTypeDefault) {
  nsCOMPtr<SyncProtocol> proto = new SyncProtocol(nullptr);
  // The default type is returned until one is set.
  nsCString type;
  proto->GetContentType(type);
  EXPECT_STREQ("message/rfc822", type.get());
  proto->SetContentType(nsCString("text/plain"));
  proto->GetContentType(type);
  EXPECT_STREQ("text/plain", type.get());
}

}  // namespace
