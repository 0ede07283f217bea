// The I/O service: handlers by scheme, file URLs, relative resolution,
// the port policy, the offline switch, file and stream channels and load
// groups.
#include <gtest/gtest.h>

#include <fstream>
#include "nsComponentManagerUtils.h"
#include "nsIChannel.h"
#include "nsIHttpChannel.h"
#include "nsIIOService.h"
#include "nsIInputStreamPump.h"
#include "nsILocalFile.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsISimpleEnumerator.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsModule.h"
#include "nsNetUtil.h"
#include "nsSocketTestUtil.h"
#include "tw_testing.h"

using namespace sockettest;

namespace {

// The service is shared by the tests in this process, so state such as the offline flag has to be
// put back by the test that changes it.
nsCOMPtr<nsIIOService> IO() {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  return io;
}

// A null URI gives an empty string, so a missing result shows up as a failed comparison and not as
// a crash.
std::string Spec(nsIURI* aURI) {
  nsCString s;
  if (aURI) aURI->GetSpec(s);
  return s;
}

std::string WriteTempFile(const std::string& aName, const std::string& aText) {
  // The name goes into the path unescaped, which lets a test create a file whose name has
  // characters special to URLs.
  std::string path = std::string(TW_TestProfileDir()) + "/" + aName;
  // Binary mode keeps "\r\n" as written, so sizes can be compared. The temporary stream is
  // destroyed at the end of the statement, which flushes and closes the file before its path is
  // returned.
  std::ofstream(path, std::ios::binary) << aText;
  return path;
}

// Records a channel's listener calls.
class Listener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports*) override {
    started = true;
    // A strong reference, so the test can still compare the request with its channel after the
    // load has ended.
    request = aRequest;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    std::string buf(aCount, '\0');
    uint32_t n = 0;
    nsresult rv = aStream->Read(&buf[0], aCount, &n);
    // Data may come in several calls, so it is appended, and n rather than aCount says how much
    // was really read.
    data.append(buf, 0, n);
    return rv;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    stopped = true;
    status = aStatus;
    return NS_OK;
  }
  // Tests spin on stopped and look at status afterwards: status starts as NS_OK and says nothing
  // until OnStopRequest has run.
  bool started = false, stopped = false;
  nsresult status = NS_OK;
  nsCOMPtr<nsIRequest> request;
  std::string data;

 private:
  // Private, so that the object dies through Release. Instances must be created with new and held
  // in an nsRefPtr, not placed on the stack.
  ~Listener() = default;
};
// Both interfaces are listed because QueryInterface has to answer for the base,
// nsIRequestObserver, as well as for nsIStreamListener.
NS_IMPL_ISUPPORTS(Listener, nsIStreamListener, nsIRequestObserver)

class GroupObserver final : public nsIRequestObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override {
    ++starts;
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override {
    ++stops;
    return NS_OK;
  }
  // Plain counts over the whole group: one load should leave both at 1, and a request announced
  // twice would show as 2.
  int starts = 0, stops = 0;

 private:
  ~GroupObserver() = default;
};
NS_IMPL_ISUPPORTS(GroupObserver, nsIRequestObserver)

class TopicRecorder final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) override {
    std::string d;
    // Narrows each UTF-16 unit to a char, which is enough for ASCII data such as "offline". Null
    // data is allowed and gives an empty text.
    for (const PRUnichar* p = aData; p && *p; ++p) d += char(*p);
    seen.push_back(std::string(aTopic) + " " + d);
    return NS_OK;
  }
  // One entry per notification, topic and data joined by a space. Since one recorder can watch
  // several topics, the list also shows their order relative to each other.
  std::vector<std::string> seen;

 private:
  ~TopicRecorder() = default;
};
NS_IMPL_ISUPPORTS(TopicRecorder, nsIObserver)

}  // namespace

TEST(IOService, FileURLsRoundTrip) {
  nsCOMPtr<nsIIOService> io = IO();
  ASSERT_TRUE(io);
  // Space, '#' and '%' would each be misread in a URL if left raw: '#' would start a fragment and
  // '%' an escape. They must become %20, %23 and %25 and come back unchanged.
  std::string path = WriteTempFile("a b#c%.txt", "x");
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(path), PR_TRUE, getter_AddRefs(file)));
  nsCOMPtr<nsIURI> uri;
  ASSERT_EQ(NS_OK, io->NewFileURI(file, getter_AddRefs(uri)));
  std::string spec = Spec(uri);
  // Searching backwards from position 0 can match at the start alone, so this is a "starts with"
  // test.
  EXPECT_EQ(0u, spec.rfind("file:///", 0)) << spec;
  EXPECT_NE(std::string::npos, spec.find("a%20b%23c%25.txt")) << spec;
  nsCOMPtr<nsIProtocolHandler> handler;
  ASSERT_EQ(NS_OK, io->GetProtocolHandler("file", getter_AddRefs(handler)));
  nsCOMPtr<nsIFileProtocolHandler> fh = do_QueryInterface(handler);
  ASSERT_TRUE(fh);
  nsCOMPtr<nsIFile> back;
  ASSERT_EQ(NS_OK, fh->GetFileFromURLSpec(nsCString(spec), getter_AddRefs(back)));
  nsCString backPath;
  back->GetNativePath(backPath);
  EXPECT_EQ(path, backPath);
  // Not a local file.
  for (const char* bad : {"http://h/x", "file://otherhost/etc/passwd", "file:///tmp/a%00b", "not a url"}) {
    SCOPED_TRACE(bad);
    // A foreign host is refused rather than ignored, and so is %00, which would put a NUL into the
    // path and end it early for C file functions.
    EXPECT_EQ(NS_ERROR_MALFORMED_URI, fh->GetFileFromURLSpec(nsCString(bad), getter_AddRefs(back)));
  }
}

TEST(IOService, PlainFileSpecsGiveWhatTheParserGives) {
  nsCOMPtr<nsIIOService> io = IO();
  ASSERT_TRUE(io);
  nsCOMPtr<nsIProtocolHandler> handler;
  ASSERT_EQ(NS_OK, io->GetProtocolHandler("file", getter_AddRefs(handler)));
  nsCOMPtr<nsIFileProtocolHandler> fh = do_QueryInterface(handler);
  ASSERT_TRUE(fh);
  // The upper-case scheme always goes through the whole parse; the same
  // path under "file://" must give the same file or the same error.
  struct Case { const char* path; const char* file; };
  // A null file means that the spec must be refused. Dot segments are resolved before unescaping:
  // "a/./b/../c" becomes "a/c", but "%2e%2e" comes out as a literal "..". One trailing slash is
  // dropped ("//tmp//x/" gives "//tmp//x") while doubled slashes inside stay, and ';', '?' and '#'
  // end the path.
  const Case cases[] = {
      {"/tmp/Local%20Folders/Inbox", "/tmp/Local Folders/Inbox"},
      {"/tmp/%C3%A9t%C3%A9/x.sbd/y", "/tmp/\xc3\xa9t\xc3\xa9/x.sbd/y"},
      {"/tmp/raw space/\xc3\xa9", "/tmp/raw space/\xc3\xa9"},
      {"/tmp/a/./b/../c", "/tmp/a/c"},
      {"/tmp/a/..", "/tmp"},
      {"/tmp/.hidden/..x/x.", "/tmp/.hidden/..x/x."},
      {"//tmp//x/", "//tmp//x"},
      {"/", "/"},
      {"/tmp/a;b", "/tmp/a"},
      {"/tmp/a?q=1", "/tmp/a"},
      {"/tmp/a#r", "/tmp/a"},
      {"/tmp/50%25/%2e%2e/x", "/tmp/50%/../x"},
      {"/tmp/x%00y", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const char* scheme : {"file://", "FILE://"}) {
      SCOPED_TRACE(scheme);
      nsCOMPtr<nsIFile> file;
      nsresult rv = fh->GetFileFromURLSpec(nsCString(std::string(scheme) + c.path), getter_AddRefs(file));
      if (!c.file) {
        EXPECT_EQ(NS_ERROR_MALFORMED_URI, rv);
        // A refused spec yields no file to ask for a path, so the loop goes on to the next
        // spelling of the scheme.
        continue;
      }
      ASSERT_EQ(NS_OK, rv);
      nsCString native;
      file->GetNativePath(native);
      EXPECT_EQ(c.file, native);
    }
  }
}

TEST(IOService, NewURIBySchemeAndRelative) {
  nsCOMPtr<nsIIOService> io = IO();
  nsCOMPtr<nsIURI> base, rel, opaque;
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("file:///x/y/z.txt"), nullptr, nullptr, getter_AddRefs(base)));
  // The base loses "z.txt", leaving /x/y/; ".." takes that to /x/, and "b/c.txt" is added there.
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("../b/c.txt"), nullptr, base, getter_AddRefs(rel)));
  EXPECT_EQ("file:///x/b/c.txt", Spec(rel));
  // A scheme with no handler yet stays an opaque URI.
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("x-later:abc/def"), nullptr, nullptr, getter_AddRefs(opaque)));
  EXPECT_EQ("x-later:abc/def", Spec(opaque));
  // An opaque URI has no path to resolve against, so a relative spec fails even though a base is
  // given.
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, io->NewURI(nsCString("abc"), nullptr, opaque, getter_AddRefs(rel)));
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, io->NewURI(nsCString("no scheme"), nullptr, nullptr, getter_AddRefs(rel)));
  nsCString scheme;
  // Leading spaces are skipped and the scheme is lower-cased, so callers can compare it directly.
  EXPECT_EQ(NS_OK, io->ExtractScheme(nsCString("  IMAP://h/INBOX"), scheme));
  EXPECT_EQ("imap", scheme);
  nsCOMPtr<nsIProtocolHandler> h;
  // NewURI accepted this scheme above, but asking for its handler fails, and so does asking for a
  // channel.
  EXPECT_EQ(NS_ERROR_UNKNOWN_PROTOCOL, io->GetProtocolHandler("x-later", getter_AddRefs(h)));
  EXPECT_EQ(NS_ERROR_UNKNOWN_PROTOCOL, io->GetProtocolHandler("bad scheme", getter_AddRefs(h)));
  nsCOMPtr<nsIChannel> ch;
  EXPECT_EQ(NS_ERROR_UNKNOWN_PROTOCOL, io->NewChannelFromURI(opaque, getter_AddRefs(ch)));
}

TEST(IOService, PortPolicy) {
  nsCOMPtr<nsIIOService> io = IO();
  // Port -1 stands for "none given" and passes. Ports 0 and 70000 lie outside 1 to 65535. Mail
  // ports such as 25 and 143 are refused for a scheme that does not claim them and when no scheme
  // is named.
  struct Case { int32_t port; const char* scheme; bool allowed; } kCases[] = {
      {-1, "file", true}, {80, "file", true}, {8080, nullptr, true}, {25, "file", false}, {25, nullptr, false},
      {143, "x-later", false}, {0, nullptr, false}, {70000, nullptr, false}, {6000, nullptr, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.port);
    // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails the
    // check.
    PRBool ok = !c.allowed;
    // A refused port is still a successful call; the answer is in ok.
    EXPECT_EQ(NS_OK, io->AllowPort(c.port, c.scheme, &ok));
    EXPECT_EQ(c.allowed, bool(ok));
  }
}

TEST(IOService, OfflineNotifiesBothTopics) {
  nsCOMPtr<nsIIOService> io = IO();
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsRefPtr<TopicRecorder> rec = new TopicRecorder();
  // The same recorder is added for both topics, so that seen holds one common order.
  obs->AddObserver(rec, NS_IOSERVICE_GOING_OFFLINE_TOPIC, PR_FALSE);
  obs->AddObserver(rec, NS_IOSERVICE_OFFLINE_STATUS_TOPIC, PR_FALSE);
  // Preset to the wrong answer, so the check below also proves that the getter wrote to it.
  PRBool offline = PR_TRUE;
  io->GetOffline(&offline);
  EXPECT_FALSE(offline);
  io->SetOffline(PR_TRUE);
  io->SetOffline(PR_TRUE);  // no change, no news
  io->GetOffline(&offline);
  EXPECT_TRUE(offline);
  // Going back online completes the expected list and also restores the shared service for the
  // tests that follow.
  io->SetOffline(PR_FALSE);
  // Going offline is announced before and after the change, going online just after it. The
  // repeated SetOffline adds nothing, so three entries remain.
  EXPECT_EQ((std::vector<std::string>{"network:offline-about-to-go-offline offline",
                                      "network:offline-status-changed offline", "network:offline-status-changed online"}),
            rec->seen);
  // The observer service outlives this test; without the removal the recorder would stay
  // registered and go on receiving notifications.
  obs->RemoveObserver(rec, NS_IOSERVICE_GOING_OFFLINE_TOPIC);
  obs->RemoveObserver(rec, NS_IOSERVICE_OFFLINE_STATUS_TOPIC);
}

TEST(FileChannel, OpenAndAsyncOpenInALoadGroup) {
  nsCOMPtr<nsIIOService> io = IO();
  std::string text = "From - Mon\r\nSubject: hi\r\n\r\nbody\r\n";
  std::string path = WriteTempFile("msg.eml", text);
  nsCOMPtr<nsIChannel> ch;
  ASSERT_EQ(NS_OK, io->NewChannel(nsCString("file://" + path), nullptr, nullptr, getter_AddRefs(ch)));
  int32_t len = 0;
  ch->GetContentLength(&len);
  // The length is known before the channel is opened: 12 + 13 + 2 + 6 = 33 bytes for the four
  // lines.
  EXPECT_EQ(int32_t(text.size()), len);
  nsCOMPtr<nsIInputStream> in;
  ASSERT_EQ(NS_OK, ch->Open(getter_AddRefs(in)));
  char buf[256];
  uint32_t n = 0;
  ASSERT_EQ(NS_OK, in->Read(buf, sizeof buf, &n));
  EXPECT_EQ(text, std::string(buf, n));

  nsCOMPtr<nsILoadGroup> group = do_CreateInstance(NS_LOADGROUP_CONTRACTID);
  ASSERT_TRUE(group);
  nsRefPtr<GroupObserver> gobs = new GroupObserver();
  group->SetGroupObserver(gobs);
  // The first channel was used up by Open, so the asynchronous load gets a new one.
  ASSERT_EQ(NS_OK, io->NewChannel(nsCString("file://" + path), nullptr, nullptr, getter_AddRefs(ch)));
  // The group is set before AsyncOpen, because the channel joins it while opening.
  ch->SetLoadGroup(group);
  nsRefPtr<Listener> l = new Listener();
  ASSERT_EQ(NS_OK, ch->AsyncOpen(l, nullptr));
  // A channel carries one load at a time; the second call fails and must leave the first
  // undisturbed, as the counts below confirm.
  EXPECT_EQ(NS_ERROR_IN_PROGRESS, ch->AsyncOpen(l, nullptr));
  uint32_t active = 0;
  group->GetActiveCount(&active);
  // No event has run yet, so the channel is in the group from the moment AsyncOpen returns.
  EXPECT_EQ(1u, active);
  ASSERT_TRUE(SpinUntil([&] { return l->stopped; }));
  EXPECT_TRUE(l->started);
  EXPECT_EQ(NS_OK, l->status);
  EXPECT_EQ(text, l->data);
  // The listener must be handed the channel itself, not some inner request that does the reading.
  // The cast puts both pointers on the same interface before their addresses are compared.
  EXPECT_EQ(static_cast<nsIRequest*>(ch.get()), l->request.get());
  group->GetActiveCount(&active);
  EXPECT_EQ(0u, active);
  EXPECT_EQ(1, gobs->starts);
  EXPECT_EQ(1, gobs->stops);

  ASSERT_EQ(NS_OK, io->NewChannel(nsCString("file://" + path + ".missing"), nullptr, nullptr, getter_AddRefs(ch)));
  // A missing file does not stop the channel from being created; the error comes straight from
  // AsyncOpen. The listener is still marked as stopped from the first load, so it could not be
  // waited on here.
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, ch->AsyncOpen(l, nullptr));
}

// The pump (platform/io) and the load group (platform/net) must agree on
// one nsILoadGroup: a pump in a group is one of its requests while it runs.
TEST(LoadGroup, APumpInTheGroupIsOneOfItsRequests) {
  nsCOMPtr<nsILoadGroup> group = do_CreateInstance(NS_LOADGROUP_CONTRACTID);
  ASSERT_TRUE(group);
  nsRefPtr<GroupObserver> gobs = new GroupObserver();
  group->SetGroupObserver(gobs);
  nsCOMPtr<nsIInputStream> s;
  ASSERT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(s), nsCString("pumped")));
  nsCOMPtr<nsIInputStreamPump> pump = do_CreateInstance(NS_INPUTSTREAMPUMP_CONTRACTID);
  ASSERT_TRUE(pump);
  // The two -1 values set no start offset and no length, so the stream is read from where it
  // stands to its end.
  ASSERT_EQ(NS_OK, pump->Init(s, -1, -1, 0, 0, PR_FALSE));
  // Init and AsyncRead belong to the pump interface, while the load group is set through
  // nsIRequest on the same object.
  nsCOMPtr<nsIRequest> request = do_QueryInterface(pump);
  ASSERT_TRUE(request);
  // Has to come before AsyncRead, so that the group is known when the pump starts and the count
  // below is already 1.
  ASSERT_EQ(NS_OK, request->SetLoadGroup(group));
  nsRefPtr<Listener> l = new Listener();
  ASSERT_EQ(NS_OK, pump->AsyncRead(l, nullptr));
  uint32_t active = 0;
  group->GetActiveCount(&active);
  EXPECT_EQ(1u, active);
  ASSERT_TRUE(SpinUntil([&] { return l->stopped; }));
  EXPECT_EQ("pumped", l->data);
  group->GetActiveCount(&active);
  EXPECT_EQ(0u, active);
  EXPECT_EQ(1, gobs->starts);
  EXPECT_EQ(1, gobs->stops);
}

TEST(LoadGroup, CancelReachesEveryRequest) {
  nsCOMPtr<nsILoadGroup> group = do_CreateInstance(NS_LOADGROUP_CONTRACTID);
  std::vector<nsRefPtr<Listener>> listeners;
  for (int i = 0; i < 2; ++i) {
    nsCOMPtr<nsIChannel> ch = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID);
    nsCOMPtr<nsIInputStreamChannel> isc = do_QueryInterface(ch);
    ASSERT_TRUE(isc);
    nsCOMPtr<nsIInputStream> s;
    ASSERT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(s), nsCString(std::string(100000, 'q'))));
    isc->SetContentStream(s);
    ch->SetLoadGroup(group);
    // The vector holds the reference that keeps each listener alive for the checks after the loop.
    listeners.push_back(new Listener());
    ASSERT_EQ(NS_OK, ch->AsyncOpen(listeners.back(), nullptr));
  }
  uint32_t active = 0;
  group->GetActiveCount(&active);
  // Both loads are still pending, since nothing has run the event loop since they were opened.
  EXPECT_EQ(2u, active);
  nsCOMPtr<nsISimpleEnumerator> e;
  group->GetRequests(getter_AddRefs(e));
  int count = 0;
  PRBool more = PR_FALSE;
  // Stops on an error as well as at the end, so a failing enumerator cannot loop forever.
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> r;
    e->GetNext(getter_AddRefs(r));
    ++count;
  }
  EXPECT_EQ(2, count);
  EXPECT_EQ(NS_OK, group->Cancel(NS_BINDING_ABORTED));
  // Cancel does not stop the listeners on the spot: OnStopRequest arrives through the event loop,
  // with the status that was given to Cancel.
  ASSERT_TRUE(SpinUntil([&] { return listeners[0]->stopped && listeners[1]->stopped; }));
  for (auto& l : listeners) EXPECT_EQ(NS_BINDING_ABORTED, l->status);
  group->GetActiveCount(&active);
  EXPECT_EQ(0u, active);
}

namespace {
// A scheme that untrusted callers may not load.
class DangerousHandler final : public nsIProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetScheme(nsACString& aScheme) override {
    aScheme = "x-danger";
    return NS_OK;
  }
  NS_IMETHOD GetDefaultPort(int32_t* aPort) override {
    *aPort = -1;
    return NS_OK;
  }
  // URI_DANGEROUS_TO_LOAD is what sets this handler apart for NS_CheckLoadURI; URI_NORELATIVE fits
  // NewURI below, which ignores the base.
  NS_IMETHOD GetProtocolFlags(uint32_t* aFlags) override {
    *aFlags = URI_NORELATIVE | URI_DANGEROUS_TO_LOAD;
    return NS_OK;
  }
  NS_IMETHOD NewURI(const nsACString& aSpec, const char*, nsIURI*, nsIURI** aResult) override {
    nsCOMPtr<nsIURI> u = do_CreateInstance(NS_SIMPLEURI_CONTRACTID);
    u->SetSpec(aSpec);
    // Hands the reference over to the caller, who has to release it.
    u.forget(aResult);
    return NS_OK;
  }
  // The test needs the scheme's URIs and flags but loads nothing, so there is no channel to give.
  NS_IMETHOD NewChannel(nsIURI*, nsIChannel**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AllowPort(int32_t, const char*, PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }

 private:
  ~DangerousHandler() = default;
};
NS_IMPL_ISUPPORTS(DangerousHandler, nsIProtocolHandler)
NS_GENERIC_FACTORY_CONSTRUCTOR(DangerousHandler)
const nsModuleComponentInfo kDanger[] = {
    {"test handler", {0x5a1e2b3c, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}},
     NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "x-danger", DangerousHandlerConstructor, nullptr, nullptr}};
// The component manager keeps a pointer to the module record.
const nsModuleInfo kDangerModule = {"test", kDanger, 1, nullptr};
}  // namespace

TEST(IOService, DangerousSchemesOnlyForTrustedCallers) {
  // Must come before NewURI: the handler is found by its contract ID, the protocol prefix plus the
  // scheme, and without it "x-danger:" would become a plain opaque URI like "x-later:" above.
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kDangerModule));
  nsCOMPtr<nsIIOService> io = IO();
  nsCOMPtr<nsIURI> danger, file;
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("x-danger:thing"), nullptr, nullptr, getter_AddRefs(danger)));
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("file:///tmp/x"), nullptr, nullptr, getter_AddRefs(file)));
  // The second argument says whether the caller is trusted. The same URI fails with false and
  // passes with true, while the file URL passes even with false.
  EXPECT_EQ(NS_ERROR_DOM_BAD_URI, NS_CheckLoadURI(danger, false));
  EXPECT_EQ(NS_OK, NS_CheckLoadURI(danger, true));
  EXPECT_EQ(NS_OK, NS_CheckLoadURI(file, false));
}

TEST(IOService, WebURLsParseButHaveNoChannel) {
  nsCOMPtr<nsIIOService> io = IO();
  nsCOMPtr<nsIURI> uri, rel;
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("http://User@Example.invalid:8080/a/b?q#r"), nullptr, nullptr,
                              getter_AddRefs(uri)));
  nsCString host;
  uri->GetHost(host);
  // The host is lower-cased, but the user name in the spec below keeps its capital.
  EXPECT_EQ("example.invalid", host);
  int32_t port = 0;
  uri->GetPort(&port);
  EXPECT_EQ(8080, port);
  // From /a/b the last segment goes, ".." removes "a", and "/c" remains. The base's query and
  // fragment are not carried over.
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("../c"), nullptr, uri, getter_AddRefs(rel)));
  EXPECT_EQ("http://User@example.invalid:8080/c", Spec(rel));
  nsCOMPtr<nsIChannel> ch;
  ASSERT_EQ(NS_OK, io->NewChannelFromURI(uri, getter_AddRefs(ch)));
  // An http URI yields a channel that also answers to nsIHttpChannel. It is never opened, so the
  // host is not contacted.
  nsCOMPtr<nsIHttpChannel> http = do_QueryInterface(ch);
  EXPECT_TRUE(http);
}

TEST(IOService, DataURLs) {
  // Without a type the result is text/plain in us-ascii, and a given charset is lower-cased.
  // Base64 may lack padding ("YWI" gives "ab"), have too much of it ("YQ===" gives "a") or contain
  // escaped spaces. Refused are data after a '=' and a single leftover character, as in "Y" or the
  // fifth one of "YWJjZ", because its 6 bits do not make a byte.
  struct Case { const char* spec; const char* type; const char* charset; std::string data; nsresult rv; } kCases[] = {
      {"data:,A%20brief%20note", "text/plain", "us-ascii", "A brief note", NS_OK},
      {"data:text/html;charset=UTF-8;base64,PGI+aGk8L2I+", "text/html", "utf-8", "<b>hi</b>", NS_OK},
      {"data:image/png;base64,AAEC", "image/png", "", std::string("\0\1\2", 3), NS_OK},
      {"data:;base64,!!!!", "", "", "", NS_ERROR_MALFORMED_URI},
      {"data:;base64,YWI", "text/plain", "us-ascii", "ab", NS_OK},
      {"data:;base64,YW%20I=", "text/plain", "us-ascii", "ab", NS_OK},
      {"data:;base64,YQ==YWI=", "", "", "", NS_ERROR_MALFORMED_URI},
      {"data:;base64,YQ===", "text/plain", "us-ascii", "a", NS_OK},
      {"data:;base64,YQ==A", "", "", "", NS_ERROR_MALFORMED_URI},
      {"data:;base64,Y", "", "", "", NS_ERROR_MALFORMED_URI},
      {"data:;base64,YQ=", "text/plain", "us-ascii", "a", NS_OK},
      {"data:;base64,YWJjZ", "", "", "", NS_ERROR_MALFORMED_URI},
      {"data:;base64,YQ=A", "", "", "", NS_ERROR_MALFORMED_URI},
      {"data:no comma", "", "", "", NS_ERROR_MALFORMED_URI},
  };
  nsCOMPtr<nsIIOService> io = IO();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsIChannel> ch;
    nsresult rv = io->NewChannel(nsCString(c.spec), nullptr, nullptr, getter_AddRefs(ch));
    EXPECT_EQ(c.rv, rv);
    // Bad data is reported when the channel is created, so the refused cases have nothing more to
    // check.
    if (NS_FAILED(rv)) continue;
    nsCString type, charset;
    ch->GetContentType(type);
    ch->GetContentCharset(charset);
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.charset, charset);
    nsCOMPtr<nsIInputStream> in;
    ASSERT_EQ(NS_OK, ch->Open(getter_AddRefs(in)));
    char buf[64];
    uint32_t n = 0;
    ASSERT_EQ(NS_OK, in->Read(buf, sizeof buf, &n));
    // Built from the count, because the image case starts with a NUL byte.
    EXPECT_EQ(c.data, std::string(buf, n));
  }
}
