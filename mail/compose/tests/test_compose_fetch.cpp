// Fetching attachments: the URL fetcher as a component and content
// listener, a cancelled send, a failed fetch asking whether to go on, and
// a stored message of a real local folder through the MIME converter.
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsHeadlessPrompter.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIInterfaceRequestor.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIRDFService.h"
#include "nsIStreamConverter.h"
#include "nsIStreamListener.h"
#include "nsIChannel.h"
#include "nsModule.h"
#include "nsNetUtil.h"
#include "nsIOutputStream.h"
#include "nsIInputStream.h"
#include "nsIURILoader.h"
#include "nsIURLFetcher.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMsgAttachmentHandler.h"
#include "nsMsgDBModule.h"
#include "nsTestEventLoop.h"

using namespace composetest;

namespace {

// A null file gives the marker text "<no file>", so a comparison in a test fails with something
// readable instead of crashing. A path that cannot be opened reads as an empty string, because the
// iterators of a failed stream are at the end at once.
std::string ReadAll(nsIFile* aFile) {
  if (!aFile) return "<no file>";
  nsAutoCString path;
  aFile->GetNativePath(path);
  std::ifstream in(path.get(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each entry becomes "kind|text" in UTF-8, for example "confirm|The attachment T could not be
// included. ...". The rows of FailedFetchAsksWhetherToGoOn each expect a single entry without a
// Reset between them, so they depend on taking the log also emptying it.
std::vector<std::string> HeadlessLog() {
  std::vector<std::string> out;
  for (auto& r : nsHeadlessPrompter::Get()->TakeLog())
    out.push_back(std::string(r.kind) + "|" + std::string(NS_ConvertUTF16toUTF8(r.text)));
  return out;
}

// The disk fills up: writes past aBytes fail (EFBIG) while it lives.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so every file written while the object lives falls
  // under it; keep its scope down to the fetch itself.
  explicit FileSizeLimit(rlim_t aBytes) {
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write returns EFBIG and the code under test sees an ordinary write error. The signal
    // stays ignored after the destructor.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &mOld);
    rlimit limit = mOld;
    // Just the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    limit.rlim_cur = aBytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &mOld); }

 private:
  rlimit mOld;
};

// The starting status is a failure, so a callback that never ran cannot be mistaken for a
// successful fetch.
struct FetchResult {
  bool done = false;
  nsresult status = NS_ERROR_UNEXPECTED;
};

// Fixture for fetches through nsMsgAttachmentHandler. The prompter is one shared object, so it is
// reset before and after each test; otherwise answers queued or questions logged by one test would
// show up in the next.
class Fetch : public ComposeTest {
 protected:
  void SetUp() override {
    ComposeTest::SetUp();
    nsHeadlessPrompter::Get()->Reset();
    io = do_GetService(NS_IOSERVICE_CONTRACTID);
    ASSERT_TRUE(io);
  }
  void TearDown() override {
    nsHeadlessPrompter::Get()->Reset();
    ComposeTest::TearDown();
  }
  // A spec that does not parse marks the test as failed but does not stop it, and the returned
  // pointer is then whatever NewURI left there.
  nsCOMPtr<nsIURI> Url(const std::string& aSpec) {
    nsCOMPtr<nsIURI> url;
    EXPECT_EQ(NS_OK, io->NewURI(nsCString(aSpec.c_str()), nullptr, nullptr, getter_AddRefs(url)));
    return url;
  }
  // Starts the fetch; false when it could not start.
  bool Start(nsMsgAttachmentHandler& aHandler, FetchResult& aResult, nsresult* aStartRv = nullptr) {
    // The callback writes through a reference, so aResult has to stay alive until it has run. A
    // true return says no more than that the fetch has begun; the outcome arrives in aResult once
    // the caller has spun the event loop.
    nsresult rv = aHandler.SnarfAttachment([&aResult](nsresult aStatus) {
      aResult.done = true;
      aResult.status = aStatus;
    });
    // The raw start status is handed out as well, for tests that check which error refused the
    // fetch.
    if (aStartRv) *aStartRv = rv;
    return NS_SUCCEEDED(rv);
  }
  nsCOMPtr<nsIIOService> io;
};

TEST_F(Fetch, FetcherIsAComponentAndItsOwnContentListener) {
  nsCOMPtr<nsIURLFetcher> fetcher = do_CreateInstance(NS_URLFETCHER_CONTRACTID);
  ASSERT_TRUE(fetcher);
  nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(fetcher);
  nsCOMPtr<nsIURIContentListener> content = do_QueryInterface(fetcher);
  nsCOMPtr<nsIInterfaceRequestor> requestor = do_QueryInterface(fetcher);
  ASSERT_TRUE(listener && content && requestor);
  // Asking through GetInterface has to lead to the same object as QueryInterface does, which the
  // pointer comparison checks.
  nsCOMPtr<nsIURIContentListener> asked;
  EXPECT_EQ(NS_OK, requestor->GetInterface(NS_GET_IID(nsIURIContentListener), getter_AddRefs(asked)));
  EXPECT_EQ(content.get(), asked.get());
  nsCOMPtr<nsIWeakReference> weak = do_GetWeakReference(fetcher);
  EXPECT_TRUE(weak);
  // Set to true beforehand, so the check fails if the getter returns NS_OK without writing its
  // result.
  PRBool running = PR_TRUE;
  EXPECT_EQ(NS_OK, fetcher->GetStillRunning(&running));
  EXPECT_FALSE(running);

  // Expected answers for one content type: whether the fetcher takes it, and which type it wants
  // it converted to, null for none.
  struct Row {
    const char* type;
    bool canHandle;
    const char* desired;
  };
  const Row rows[] = {
      {"message/rfc822", true, "text/html"},
      {"MESSAGE/RFC822", true, "text/html"},
      {"text/html", false, nullptr},
      {"application/octet-stream", false, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    // Both questions, CanHandleContent in the first pass and IsPreferred in the second, must give
    // the same answer for a type.
    for (int preferred = 0; preferred < 2; preferred++) {
      // Starts as the opposite of the expected answer, so an out parameter that was never written
      // makes the check fail.
      PRBool can = !r.canHandle;
      char* desired = nullptr;
      if (preferred)
        EXPECT_EQ(NS_OK, content->IsPreferred(r.type, &desired, &can));
      else
        EXPECT_EQ(NS_OK, content->CanHandleContent(r.type, PR_FALSE, &desired, &can));
      EXPECT_EQ(r.canHandle, bool(can));
      EXPECT_EQ(std::string(r.desired ? r.desired : "<none>"), std::string(desired ? desired : "<none>"));
      // The desired type is a string handed over to the caller, who has to free it.
      NS_Free(desired);
    }
  }
  // Without a converter for the type the data goes to the fetcher as it comes.
  for (const char* type : {"text/plain", "multipart/x-mixed-replace", "application/x-unknown-content-type"}) {
    SCOPED_TRACE(type);
    nsCOMPtr<nsIStreamListener> handler;
    // Starts as true for the same reason as above: DoContent has to clear it itself. For
    // multipart/x-mixed-replace this loop also counts on no converter being registered yet.
    // ChannelTypesDecideTheConsumer registers one that stays for the rest of the process, so this
    // test has to run before it.
    PRBool abort = PR_TRUE;
    EXPECT_EQ(NS_OK, content->DoContent(type, PR_TRUE, nullptr, getter_AddRefs(handler), &abort));
    EXPECT_FALSE(abort);
    EXPECT_EQ(listener.get(), handler.get());
  }
}

// A fetch of a file URL ends with the file's bytes and the type the
// channel gives for it (the file channel knows no better than octet-stream).
TEST_F(Fetch, FileUrlGivesBytesAndType) {
  struct Row {
    const char* leaf;
    const char* type;
  };
  const Row rows[] = {{"notes.txt", "application/octet-stream"}, {"page.bin", "application/octet-stream"}};
  std::string data = "line one\r\nline two\r\n";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.leaf);
    std::string src = mTmp + "/" + r.leaf;
    // The temporary stream is closed at the end of this statement, so all the data is on disk
    // before the fetch opens the file.
    std::ofstream(src, std::ios::binary) << data;
    {
      nsMsgAttachmentHandler h;
      h.mURL = Url("file://" + src);
      // A type the caller had set beforehand has to give way to the one the channel reports, so
      // the value here is one that no row expects.
      h.mType = "application/x-callers-own";
      FetchResult result;
      ASSERT_TRUE(Start(h, result));
      ASSERT_TRUE(SpinUntil([&] { return result.done; }));
      EXPECT_EQ(NS_OK, result.status);
      EXPECT_EQ(data, ReadAll(h.mFile));
      EXPECT_EQ(r.type, h.mType);
      EXPECT_TRUE(h.mDone);
    }
    std::remove(src.c_str());
  }
}

// Upper-cases what it passes on: the stand-in for a converter of
// replaced content.
class UpperCaseConverter final : public nsIStreamConverter {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Convert(nsIInputStream*, const char*, const char*, nsISupports*, nsIInputStream**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  // Nothing is converted here. The call just remembers the target; the work happens as the
  // channel's data passes through the listener methods below, so this must come before
  // OnStartRequest.
  NS_IMETHOD AsyncConvertData(const char*, const char*, nsIStreamListener* aListener, nsISupports*) override {
    mTarget = aListener;
    return NS_OK;
  }
  NS_IMETHOD OnStartRequest(nsIRequest* r, nsISupports* c) override { return mTarget->OnStartRequest(r, c); }
  NS_IMETHOD OnDataAvailable(nsIRequest* r, nsISupports* c, nsIInputStream* aStream, uint32_t,
                             uint32_t aCount) override {
    nsCString bytes;
    // Takes aCount bytes, the amount announced for this call, and passes them on changed in a new
    // stream. Each chunk is converted on its own, which works because upper-casing needs no
    // neighbouring bytes.
    NS_ReadInputStreamToString(aStream, bytes, aCount);
    // The cast keeps bytes above 0x7F from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (auto& ch : bytes) ch = char(toupper(static_cast<unsigned char>(ch)));
    nsCOMPtr<nsIInputStream> out;
    NS_NewCStringInputStream(getter_AddRefs(out), bytes);
    return mTarget->OnDataAvailable(r, c, out, 0, uint32_t(bytes.size()));
  }
  NS_IMETHOD OnStopRequest(nsIRequest* r, nsISupports* c, nsresult s) override {
    // The target is told of the end before it is released, and its answer is kept to be returned.
    // After this the converter cannot pass on anything more.
    nsresult rv = mTarget->OnStopRequest(r, c, s);
    mTarget = nullptr;
    return rv;
  }

 private:
  // Private because the object is reference counted: it goes away through Release, not through
  // delete or by leaving a scope.
  ~UpperCaseConverter() = default;
  nsCOMPtr<nsIStreamListener> mTarget;
};
NS_IMPL_ISUPPORTS(UpperCaseConverter, nsIStreamConverter, nsIStreamListener, nsIRequestObserver)
NS_GENERIC_FACTORY_CONSTRUCTOR(UpperCaseConverter)

struct Completion {
  // What one run of the completion callback reported. The size starts at -1 so that "never
  // reported" differs from an empty file's 0.
  bool done = false;
  nsresult status = NS_ERROR_UNEXPECTED;
  std::string type, charset;
  int32_t size = -1;
};
// Global because RecordCompletion is a plain function and its closure argument is taken up by the
// attachment handler. It holds one fetch at a time and is reset before each.
Completion gCompletion;

nsresult RecordCompletion(nsresult aStatus, const char* aType, const char* aCharset, int32_t aSize,
                          const PRUnichar*, void*) {
  gCompletion.done = true;
  gCompletion.status = aStatus;
  // A null string is recorded as "<null>" to keep it apart from an empty one: the rows that expect
  // "" would fail on a null.
  gCompletion.type = aType ? aType : "<null>";
  gCompletion.charset = aCharset ? aCharset : "<null>";
  gCompletion.size = aSize;
  return NS_OK;
}

// What the channel announces decides where the data goes and what the
// completion reports.
TEST_F(Fetch, ChannelTypesDecideTheConsumer) {
  // The tables are static because the component manager may refer to them long after this test
  // body has ended.
  static const nsModuleComponentInfo kConverter[] = {
      {"Upper-case converter", {0x5d1e7a20, 0x0c4b, 0x4f3e, {0x9a, 0x61, 0x27, 0xb8, 0x44, 0x10, 0xe3, 0x5f}},
       NS_ISTREAMCONVERTER_KEY "?from=multipart/x-mixed-replace&to=*/*", UpperCaseConverterConstructor, nullptr,
       nullptr},
  };
  static const nsModuleInfo kModule = {"compose-test-converter", kConverter, NS_MODULE_COUNT(kConverter), nullptr};
  // Being a function static, the registration runs once per process, and a repeated run of the
  // test sees the first result again instead of registering twice.
  static const nsresult registered = NS_RegisterStaticModule(kModule);
  ASSERT_EQ(NS_OK, registered);

  // One channel announcement (type, charset, URL) and the type and bytes that have to come out at
  // the end.
  struct Row {
    const char* name;
    const char* type;
    const char* charset;
    const char* spec;
    const char* expectedType;
    const char* expectedData;
  };
  const Row rows[] = {
      {"plain", "text/plain", "", "file:///n/a.txt", "text/plain", "Some data\n"},
      {"unknown keeps the caller's", "application/x-unknown-content-type", "", "file:///n/a", "", "Some data\n"},
      {"charset", "text/html", "ISO-8859-1", "file:///n/a.html", "text/html", "Some data\n"},
      {"real type in the URL", "text/plain", "", "file:///n/a?part=1&realtype=message/rfc822", "message/rfc822",
       "Some data\n"},
      {"replaced content through its converter", "multipart/x-mixed-replace", "", "file:///n/a",
       "multipart/x-mixed-replace", "SOME DATA\n"},
      {"byte ranges without a converter", "multipart/byteranges", "", "file:///n/a", "multipart/byteranges",
       "Some data\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    nsCOMPtr<nsIFile> file;
    ASSERT_EQ(NS_OK, MakeComposeTempFile("nsmail.tmp", getter_AddRefs(file)));
    nsCOMPtr<nsIOutputStream> out;
    ASSERT_EQ(NS_OK, NS_NewLocalFileOutputStream(getter_AddRefs(out), file, -1, 0600));
    nsCOMPtr<nsIURLFetcher> fetcher = do_CreateInstance(NS_URLFETCHER_CONTRACTID);
    ASSERT_TRUE(fetcher);
    nsMsgAttachmentHandler owner;  // the closure is always the handler
    // Clears the previous row's values; without this the wait below would end at once on the old
    // done flag.
    gCompletion = Completion();
    ASSERT_EQ(NS_OK, fetcher->Initialize(file, out, RecordCompletion, &owner));

    nsresult rv;
    nsCOMPtr<nsIChannel> channel = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
    nsCOMPtr<nsIInputStreamChannel> isc = do_QueryInterface(channel);
    ASSERT_TRUE(channel && isc);
    // The URL is never opened: the bytes come from the string stream set below. It is there for
    // what the fetcher reads out of the URL itself, such as the realtype parameter, which wins
    // over the channel's text/plain.
    isc->SetURI(Url(r.spec));
    nsCOMPtr<nsIInputStream> data;
    NS_NewCStringInputStream(getter_AddRefs(data), nsCString("Some data\n"));
    isc->SetContentStream(data);
    channel->SetContentType(nsCString(r.type));
    channel->SetContentCharset(nsCString(r.charset));
    nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(fetcher);
    ASSERT_EQ(NS_OK, channel->AsyncOpen(listener, nullptr));
    ASSERT_TRUE(SpinUntil([] { return gCompletion.done; }));
    EXPECT_EQ(NS_OK, gCompletion.status);
    EXPECT_EQ(r.expectedType, gCompletion.type);
    EXPECT_EQ(r.charset, gCompletion.charset);
    EXPECT_EQ(r.expectedData, ReadAll(file));
    // The reported size has to match the bytes written: "Some data\n" is 10. The upper-cased row
    // has 10 too, so there it is the comparison of contents that shows the converter ran.
    EXPECT_EQ(int32_t(strlen(r.expectedData)), gCompletion.size);
    file->Remove(PR_FALSE);
  }
}

// An HTML file asked for as plain text becomes plain text in the
// handler's charset, in a file of the handler's own.
TEST_F(Fetch, DesiredPlainTextIsConvertedFromHtml) {
  std::string src = mTmp + "/page.html";
  // \xE9 is a single ISO-8859-1 byte for an accented e and not valid UTF-8 in this place, so
  // finding the same byte in the result shows that the text came out in the handler's charset.
  std::ofstream(src, std::ios::binary) << "<html><body><p>Caf\xE9 <b>au</b> lait</p></body></html>";
  {
    nsMsgAttachmentHandler h;
    h.mURL = Url("file://" + src);
    h.mDesiredType = "text/plain";
    h.mCharset = "ISO-8859-1";
    // An encoding set before the fetch must not outlive the conversion; it is expected to be empty
    // afterwards, like the desired type that has been fulfilled.
    h.mEncoding = "base64";
    FetchResult result;
    ASSERT_TRUE(Start(h, result));
    ASSERT_TRUE(SpinUntil([&] { return result.done; }));
    EXPECT_EQ(NS_OK, result.status);
    std::string text = ReadAll(h.mFile);
    // The words must stand together once the <b> tags are gone, and the check after it makes sure
    // no tag is left anywhere.
    EXPECT_NE(std::string::npos, text.find("Caf\xE9 au lait")) << text;
    EXPECT_EQ(std::string::npos, text.find('<')) << text;
    EXPECT_EQ("text/plain", h.mType);
    EXPECT_TRUE(h.mDesiredType.empty());
    EXPECT_TRUE(h.mEncoding.empty());
    EXPECT_TRUE(h.mDeleteFile);
  }
  std::remove(src.c_str());
}

// A send the user cancelled stops the fetch at its start; the callback
// hears 0x80004004 and no file is left.
TEST_F(Fetch, CancelledSendStopsTheFetch) {
  std::string src = mTmp + "/big.bin";
  std::ofstream(src, std::ios::binary) << std::string(200000, 'x');
  {
    nsMsgAttachmentHandler h;
    h.mURL = Url("file://" + src);
    nsMsgAttachmentSendContext context;
    // The handler asks this function how the send stands; an abort status is how it learns of the
    // cancel.
    context.status = [] { return NS_ERROR_ABORT; };
    h.SetSendContext(std::move(context));
    FetchResult result;
    // The start itself still succeeds. The cancel comes through the callback, so a caller must not
    // take a successful start to mean the send goes on.
    ASSERT_TRUE(Start(h, result));
    ASSERT_TRUE(SpinUntil([&] { return result.done; }));
    EXPECT_EQ(NS_ERROR_ABORT, result.status);
    EXPECT_FALSE(h.mFile);
    // mBogus marks an attachment the user agreed to leave out. A cancelled send is not that case.
    EXPECT_FALSE(h.mBogus);
    EXPECT_TRUE(HeadlessLog().empty());  // a cancel asks nothing
  }
  std::remove(src.c_str());
}

// A handler that goes while its fetch runs (the send was aborted) hears
// nothing more, and its file goes with it.
TEST_F(Fetch, HandlerGoneBeforeTheFetchEnds) {
  std::string src = mTmp + "/large.bin";
  // 4 << 20 is 4194304 bytes, large enough that a few events should not finish the copy before the
  // handler is destroyed.
  std::ofstream(src, std::ios::binary) << std::string(4 << 20, 'z');
  // Declared outside the handler's scope, so a callback that came too late would still write to a
  // live variable and be noticed.
  bool called = false;
  {
    nsMsgAttachmentHandler h;
    h.mURL = Url("file://" + src);
    ASSERT_EQ(NS_OK, h.SnarfAttachment([&called](nsresult) { called = true; }));
    // Let it get going.
    for (int i = 0; i < 3; i++) NS_ProcessNextEvent(nullptr, PR_FALSE);
  }
  // The condition is never true, so the loop runs for its full time limit and gives a late
  // callback the chance to show itself.
  SpinUntil([] { return false; }, 300);
  EXPECT_FALSE(called);
  std::remove(src.c_str());
}

// A fetch that fails asks whether to go on without the attachment: the
// saving modes ask their own question; yes leaves the attachment out, no
// stops the send.
TEST_F(Fetch, FailedFetchAsksWhetherToGoOn) {
  // One failed fetch: the deliver mode, the user's answer, the name and path of the attachment,
  // and the question expected. With an empty real name the question falls back to the URL, shown
  // unescaped: "a%20b.txt" becomes "a b.txt".
  struct Row {
    int32_t mode;
    bool yes;
    const char* realName;
    const char* path;
    const char* question;
  };
  const Row rows[] = {
      {0, true, "Report.pdf", "/r.pdf", "The attachment Report.pdf could not be included. Send the message without it?"},
      {0, false, "", "/a%20b.txt", "The attachment file://TMP/a b.txt could not be included. Send the message without it?"},
      {4, true, "Draft part", "/x", "The attachment Draft part could not be included. Save the message without it?"},
      {5, false, "T", "/x", "The attachment T could not be included. Save the message without it?"},
      {1, true, "Later", "/x", "The attachment Later could not be included. Send the message without it?"},
  };
  // The fetch starts, then the disk is full: it fails part way.
  for (const char* leaf : {"/r.pdf", "/a b.txt", "/x"})
    std::ofstream(mTmp + leaf, std::ios::binary) << std::string(300000, 'a');
  // The source files of 300000 bytes are written before any limit is set, because creating them
  // under the limit of 8192 would fail as well.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.question);
    nsMsgAttachmentHandler h;
    std::string spec = "file://" + mTmp + r.path;
    h.mURL = Url(spec);
    h.mUrlSpec = spec;
    h.mRealName = r.realName;
    nsMsgAttachmentSendContext context;
    context.deliverMode = r.mode;
    context.status = [] { return NS_OK; };
    h.SetSendContext(std::move(context));
    // For a "no" row nothing is queued; the test relies on the prompter declining when it has no
    // answer waiting.
    if (r.yes) nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::OK());
    FetchResult result;
    {
      // The fetch can start and write up to 8192 bytes, then its next write fails. The limit is
      // lifted at the closing brace, before the results are checked.
      FileSizeLimit full(8192);
      ASSERT_TRUE(Start(h, result));
      ASSERT_TRUE(SpinUntil([&] { return result.done; }, 15000));
    }
    // A "yes" turns the failure into success with mBogus set, so the send goes on without the
    // attachment. A "no" turns it into an abort. Either way the handler is done and keeps no file.
    EXPECT_EQ(r.yes ? NS_OK : NS_ERROR_ABORT, result.status);
    EXPECT_EQ(r.yes, h.mBogus);
    EXPECT_TRUE(h.mDone);
    EXPECT_FALSE(h.mFile);
    std::string question = r.question;
    size_t at = question.find("TMP");
    if (at != std::string::npos) question.replace(at, 3, mTmp);
    EXPECT_EQ(std::vector<std::string>{"confirm|" + question}, HeadlessLog());
  }
  for (const char* dir : {"/r.pdf", "/a b.txt", "/x"}) std::filesystem::remove(mTmp + dir);
}

// Without a send context, or once the send has failed, a failed fetch is
// handed on as it is and nobody is asked.
TEST_F(Fetch, FailedFetchWithoutSoundSendAsksNothing) {
  std::ofstream(mTmp + "/f", std::ios::binary) << std::string(300000, 'a');
  // The first pass has no send context at all, the second has one whose send has already failed.
  for (int withContext = 0; withContext < 2; withContext++) {
    SCOPED_TRACE(withContext);
    nsMsgAttachmentHandler h;
    h.mURL = Url("file://" + mTmp + "/f");
    if (withContext) {
      nsMsgAttachmentSendContext context;
      context.status = [] { return NS_ERROR_FAILURE; };
      h.SetSendContext(std::move(context));
    }
    // A yes is queued although no question is expected. If one were asked, the fetch would end in
    // success with mBogus set, and the checks below would catch it.
    nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::OK());
    FetchResult result;
    {
      FileSizeLimit full(8192);
      ASSERT_TRUE(Start(h, result));
      ASSERT_TRUE(SpinUntil([&] { return result.done; }, 15000));
    }
    EXPECT_TRUE(NS_FAILED(result.status));
    // The status has to be the fetch's own error; an abort would mean that a question had been
    // asked and declined.
    EXPECT_NE(NS_ERROR_ABORT, result.status);
    EXPECT_FALSE(h.mBogus);
    EXPECT_TRUE(HeadlessLog().empty());
    // Throws away the unused answer so that it cannot serve the next pass.
    nsHeadlessPrompter::Get()->Reset();
  }
  std::filesystem::remove(mTmp + "/f");
}

// ---- stored messages ----


const char kMessage1[] =
    "From: Ann <ann@example.org>\r\n"
    "To: bob@example.net\r\n"
    "Subject: first\r\n"
    "Message-ID: <one@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "\r\n"
    "Hello Bob\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=\"x.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAwQFBgcICQ==\r\n"
    "--b1--\r\n";
// A message without MIME headers, to go with the multipart one above: both have to come through
// unchanged in content.
const char kMessage2[] =
    "From: Carl <carl@example.org>\r\n"
    "Subject: second\r\n"
    "Message-ID: <two@example.org>\r\n"
    "\r\n"
    "Just text.\r\n";

// One Local Folders account for the whole run, its Inbox a real mbox.
class StoredMessages : public Fetch {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(NS_OK, RegisterModules());
    // Registers the modules in order and stops at the first failure, whose code the static keeps.
    // Like the converter above, this happens once per process, even if the suite is set up again.
    static const nsresult registered = [] {
      nsresult rv = NS_RegisterMorkModule();
      if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgDBModule();
      if (NS_SUCCEEDED(rv)) rv = smtptest::RegisterSession();
      if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailModule();
      if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailLocalModule();
      return rv;
    }();
    ASSERT_EQ(NS_OK, registered);
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tw-compose-fetch-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    sMailDir = tmpl;
    std::ofstream mbox(sMailDir + "/Inbox", std::ios::binary);
    // In an mbox, a line starting with "From " opens each message and a blank line closes it. The
    // envelope line is not part of the message, the blank line does reach the fetched text.
    mbox << "From - Thu Dec 31 12:00:00 2026\r\n" << kMessage1 << "\r\n";
    mbox << "From - Thu Dec 31 12:01:00 2026\r\n" << kMessage2 << "\r\n";
    // Closing flushes the mailbox to disk; the folder code below reads it through its own file
    // handle.
    mbox.close();

    nsresult rv;
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
    ASSERT_TRUE(am);
    nsCOMPtr<nsIMsgIncomingServer> server;
    // User and host name have to agree with the folder URI below, where "Fetch Folders" is written
    // as Fetch%20Folders; otherwise the folder would not be matched to this server.
    ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), NS_LITERAL_CSTRING("Fetch Folders"),
                                              NS_LITERAL_CSTRING("none"), getter_AddRefs(server)));
    nsCOMPtr<nsILocalFile> dir;
    NS_NewNativeLocalFile(nsCString(sMailDir.c_str()), PR_TRUE, getter_AddRefs(dir));
    ASSERT_EQ(NS_OK, server->SetLocalPath(dir));
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    ASSERT_TRUE(rdf);
    nsCOMPtr<nsIRDFResource> resource;
    rdf->GetResource(NS_LITERAL_CSTRING("mailbox://nobody@Fetch%20Folders/Inbox"), getter_AddRefs(resource));
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
    nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(resource);
    ASSERT_TRUE(folder && local);
    nsCOMPtr<nsILocalFile> mboxFile;
    NS_NewNativeLocalFile(nsCString((sMailDir + "/Inbox").c_str()), PR_TRUE, getter_AddRefs(mboxFile));
    folder->SetFilePath(mboxFile);
    nsRefPtr<smtptest::StopListener> listener = new smtptest::StopListener();
    nsCOMPtr<nsIMsgDatabase> db;
    rv = local->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
    // This result means that the summary is being rebuilt from the mailbox in the background. The
    // database can be had only after the listener has heard the end, so it is asked for a second
    // time then. Any other error falls through to the check below.
    if (rv == NS_ERROR_NOT_INITIALIZED) {
      ASSERT_TRUE(SpinUntil([&] { return listener->stopped; }, 15000));
      ASSERT_EQ(NS_OK, listener->exitCode);
      rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
    }
    ASSERT_EQ(NS_OK, rv);
    ASSERT_TRUE(db);
    nsMsgKeyArray keys;
    db->ListAllKeys(&keys);
    // The tests pair sKeys[0] with kMessage1 and sKeys[1] with kMessage2, so the keys have to be
    // in ascending order, which is the order of the messages in the mailbox.
    std::sort(keys.begin(), keys.end());
    ASSERT_EQ(2u, keys.size());
    sKeys.assign(keys.begin(), keys.end());
    sFolder = folder;
  }
  static void TearDownTestSuite() {
    // The folder is shut down and released before its directory is deleted. Clearing the static
    // also keeps the release from waiting until process exit. The checks cover a setup that
    // stopped halfway, since teardown still runs then.
    if (sFolder) sFolder->Shutdown(PR_TRUE);
    sFolder = nullptr;
    if (!sMailDir.empty()) std::filesystem::remove_all(sMailDir);
  }
  // Builds the URI of a single message: the folder's path with the key after "#", under the
  // mailbox-message scheme and not the folder's own mailbox scheme.
  static std::string MessageUri(nsMsgKey aKey) {
    return "mailbox-message://nobody@Fetch%20Folders/Inbox#" + std::to_string(aKey);
  }
  static std::string sMailDir;
  static std::vector<nsMsgKey> sKeys;
  static nsCOMPtr<nsIMsgFolder> sFolder;
};
std::string StoredMessages::sMailDir;
std::vector<nsMsgKey> StoredMessages::sKeys;
nsCOMPtr<nsIMsgFolder> StoredMessages::sFolder;

TEST_F(StoredMessages, MessageComesWholeThroughTheConverter) {
  const char* const messages[] = {kMessage1, kMessage2};
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    nsMsgAttachmentHandler h;
    h.mUri = MessageUri(sKeys[i]);
    FetchResult result;
    nsresult startRv = NS_OK;
    ASSERT_TRUE(Start(h, result, &startRv)) << std::hex << unsigned(startRv);
    ASSERT_TRUE(SpinUntil([&] { return result.done; }, 15000));
    EXPECT_EQ(NS_OK, result.status);
    // The message without its envelope line, as the MIME converter writes
    // it (LF line ends; the part writer makes them CR LF again).
    std::string expected;
    // Drops each CR, so "Just text.\r\n" becomes "Just text.\n"; with the separator added below,
    // the expected text ends in two line feeds.
    for (const char* p = messages[i]; *p; p++)
      if (*p != '\r') expected.push_back(*p);
    expected += "\n";  // the folder's separator line
    std::string got = ReadAll(h.mFile);
    EXPECT_EQ(expected, got);
    EXPECT_EQ("message/rfc822", h.mType);
    EXPECT_TRUE(h.mDeleteFile);
    // The size is that of the converted file with its LF line ends, not the size the message has
    // in the mailbox.
    EXPECT_EQ(int64_t(got.size()), h.mSize);
  }
}

TEST_F(StoredMessages, MissingMessageFailsAndLeavesNoFile) {
  // One key lies far past the last message, the other just above the first one's. The near miss
  // must not be rounded to the message beside it.
  for (nsMsgKey key : {nsMsgKey(sKeys[1] + 100000), nsMsgKey(sKeys[0] + 1)}) {
    SCOPED_TRACE(key);
    nsMsgAttachmentHandler h;
    h.mUri = MessageUri(key);
    FetchResult result;
    nsresult startRv = NS_OK;
    // Unlike a disk that fills up midway, a missing message is refused at the start: the error is
    // the return value, and the callback is not called.
    EXPECT_FALSE(Start(h, result, &startRv));
    EXPECT_TRUE(NS_FAILED(startRv));
    EXPECT_FALSE(h.mFile);
    EXPECT_FALSE(result.done);
  }
}

TEST_F(StoredMessages, HandlerGoneBeforeTheFetchEnds) {
  bool called = false;
  {
    nsMsgAttachmentHandler h;
    h.mUri = MessageUri(sKeys[0]);
    // No event is processed before the handler goes, so this covers a fetch dropped right after
    // its start, where the file URL test above lets some events run first.
    ASSERT_EQ(NS_OK, h.SnarfAttachment([&called](nsresult) { called = true; }));
  }
  SpinUntil([] { return false; }, 300);
  EXPECT_FALSE(called);
}

// mUri is meant for stored messages alone. A folder URI with a key, a file URL and an empty string
// are all turned down before any file is made.
TEST_F(StoredMessages, OnlyMessageUrisAreFetched) {
  struct Row {
    const char* uri;
    nsresult expected;
  };
  const Row rows[] = {
      {"mailbox://nobody@Fetch%20Folders/Inbox#1", NS_ERROR_INVALID_ARG},
      {"file:///etc/hostname", NS_ERROR_INVALID_ARG},
      {"", NS_ERROR_INVALID_ARG},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.uri);
    nsMsgAttachmentHandler h;
    h.mUri = r.uri;
    FetchResult result;
    nsresult startRv = NS_OK;
    EXPECT_FALSE(Start(h, result, &startRv));
    EXPECT_EQ(r.expected, startRv);
    EXPECT_FALSE(h.mFile);
  }
}

}  // namespace
